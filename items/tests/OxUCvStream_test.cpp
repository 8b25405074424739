/*
 * Pins the byte format and the buffering of the tagged value streams. A value is one tag byte
 * followed by its payload, if it has one; the tests write values into a memory stream, compare the
 * raw bytes and read them back, or feed the reader bytes laid out by hand. The writer holds bytes
 * back until its buffer fills, FlushBuffer is called or it is destroyed. A destroyed reader sets
 * the stream back to the end of the last value it consumed, so the scopes around writers and
 * readers matter.
 */
#include "OxUCvStream.h"

#include <limits>
#include <ostream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// The inner block ends the writer's life before the bytes are taken. Without it the values could
// still sit in the writer's buffer and the result would be empty.
QByteArray Written(const std::function<void(TOxCvStreamWriter&)>& write)
{
    TOxMemoryStream stream;
    {
        TOxCvStreamWriter writer(stream);
        write(writer);
    }
    return stream.Bytes();
}

// A stream over fixed bytes, for reading what a test lays out by hand.
class TBytesStream : public TOxMemoryStream {
public:
    explicit TBytesStream(const QByteArray& bytes)
    {
        WriteBuffer(bytes);
        // Writing leaves the position at the end, so it is set back for the reader.
        SetPosition(0);
    }
};

// Accepts limit bytes, then refuses every write.
class TFailingStream : public TOxMemoryStream {
public:
    explicit TFailingStream(qint64 limit)
        : FLimit(limit)
    {
    }
    qint64 Write(const void* buffer, qint64 count) override
    {
        // With a limit of 10 and an empty stream, a write of 21 bytes is cut to 10; once the limit
        // is reached the room is 0. The caller sees the failure as a short count.
        const qint64 room = qMax<qint64>(0, FLimit - GetSize());
        return TOxMemoryStream::Write(buffer, qMin(count, room));
    }

private:
    qint64 FLimit;
};

struct IntegerCase {
    qint32 value;
    quint8 tag;
    // Size of the whole encoded value, tag byte included.
    int size;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IntegerCase. It makes a failing case show its number instead of raw bytes.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << c.value;
}

class CvStreamIntegerTest : public ::testing::TestWithParam<IntegerCase> { };

TEST_P(CvStreamIntegerTest, SmallestFormAndRoundTrip)
{
    const IntegerCase c = GetParam();
    const QByteArray bytes = Written([&](TOxCvStreamWriter& w) { w.WriteInteger(c.value); });
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(quint8(bytes.at(0)), c.tag);
    TBytesStream stream(bytes);
    TOxCvStreamReader reader(stream);
    EXPECT_EQ(reader.ReadInteger(), c.value);
    // Proves that the reader used up exactly the bytes written, with none left over.
    EXPECT_TRUE(reader.EndOfStream());
}

// Takes both sides of each limit: 127 still fits one payload byte (tag 2, size 2), 128 needs two
// (tag 3, size 3), and 32768 needs four (tag 4, size 5).
INSTANTIATE_TEST_SUITE_P(Boundaries, CvStreamIntegerTest,
    ::testing::Values(IntegerCase { 0, 2, 2 }, IntegerCase { 127, 2, 2 }, IntegerCase { -128, 2, 2 },
        IntegerCase { 128, 3, 3 }, IntegerCase { -129, 3, 3 }, IntegerCase { 32767, 3, 3 },
        IntegerCase { -32768, 3, 3 }, IntegerCase { 32768, 4, 5 }, IntegerCase { -32769, 4, 5 },
        IntegerCase { std::numeric_limits<qint32>::max(), 4, 5 },
        IntegerCase { std::numeric_limits<qint32>::min(), 4, 5 }));

TEST(CvStream, IntegerPayloadIsLittleEndian)
{
    const QByteArray bytes = Written([](TOxCvStreamWriter& w) { w.WriteInteger(0x01020304); });
    // The first 04 is the tag; the payload 04 03 02 01 follows, lowest byte first.
    EXPECT_EQ(bytes, QByteArray::fromHex("0404030201"));
}

TEST(CvStream, TextFormsByByteLength)
{
    // The header is the tag plus the length: one length byte with tag 6, four with tag 12. The
    // length counts UTF-8 bytes, not characters, so 255 is the last that fits the short form.
    struct {
        QString text;
        quint8 tag;
        int headerSize;
    } cases[] = {
        { QString(), 6, 2 },
        { QString(255, QLatin1Char('a')), 6, 2 },
        { QString(256, QLatin1Char('a')), 12, 5 },
        // 128 two-byte characters are 256 bytes: the long form.
        { QString(128, QChar(0x00E9)), 12, 5 },
        { QStringLiteral("Über \u4E2D\u6587"), 6, 2 },
        { QString(5000, QLatin1Char('x')), 12, 5 },
    };
    for (const auto& c : cases) {
        const QByteArray bytes = Written([&](TOxCvStreamWriter& w) { w.WriteString(c.text); });
        // Cut to 20 characters so that a failure does not print the 5000-character text.
        SCOPED_TRACE(c.text.left(20).toStdString());
        EXPECT_EQ(quint8(bytes.at(0)), c.tag);
        EXPECT_EQ(bytes.size(), c.headerSize + c.text.toUtf8().size());
        TBytesStream stream(bytes);
        TOxCvStreamReader reader(stream);
        // A null QString equals an empty one, so the first case holds even if an empty text comes
        // back.
        EXPECT_EQ(reader.ReadString(), c.text);
    }
}

TEST(CvStream, BooleansAndDateTimes)
{
    const TOxDateTime when(45123.123456789);
    const QByteArray bytes = Written([&](TOxCvStreamWriter& w) {
        w.WriteBoolean(true);
        w.WriteBoolean(false);
        w.WriteDateTime(when);
        w.WriteDateTime(TOxDateTime());
    });
    // Tags 9 and 8 are the booleans themselves, with no payload; hex 11 opens the date, which
    // takes eight more bytes.
    EXPECT_EQ(bytes.left(3), QByteArray::fromHex("090811"));
    EXPECT_EQ(bytes.size(), 2 + 9 + 9);
    TBytesStream stream(bytes);
    TOxCvStreamReader reader(stream);
    EXPECT_TRUE(reader.ReadBoolean());
    EXPECT_FALSE(reader.ReadBoolean());
    // Compared for exact equality, since the value must come back without any rounding.
    EXPECT_EQ(reader.ReadDateTime().Value(), when.Value());
    EXPECT_TRUE(reader.ReadDateTime().IsNull());
}

TEST(CvStream, WrongKindRaisesReadError)
{
    // The first four cases hold a well-formed value of another kind, for example 0205, the integer
    // 5, read as text. The last one has a tag that SkipValue does not accept.
    struct {
        QByteArray bytes;
        std::function<void(TOxCvStreamReader&)> read;
    } cases[] = {
        { QByteArray::fromHex("0600"), [](TOxCvStreamReader& r) { r.ReadInteger(); } },
        { QByteArray::fromHex("0205"), [](TOxCvStreamReader& r) { r.ReadString(); } },
        { QByteArray::fromHex("0205"), [](TOxCvStreamReader& r) { r.ReadBoolean(); } },
        { QByteArray::fromHex("09"), [](TOxCvStreamReader& r) { r.ReadDateTime(); } },
        { QByteArray::fromHex("0700"), [](TOxCvStreamReader& r) { r.SkipValue(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        TBytesStream stream(c.bytes);
        TOxCvStreamReader reader(stream);
        EXPECT_THROW(c.read(reader), EReadError);
    }
}

TEST(CvStream, TruncatedOrDamagedValuesRaiseReadError)
{
    // In turn: no tag at all, three of four integer bytes, a text claiming five bytes with three
    // present, and a date with four of eight bytes.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray::fromHex("04010203"),
        QByteArray::fromHex("0605616263"),
        QByteArray::fromHex("1100000000"),
        // A long text claiming 2 GB in a stream of a few bytes.
        QByteArray::fromHex("0cffffff7f6162"),
        QByteArray::fromHex("0cffffffff6162"),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        TBytesStream stream(bytes);
        TOxCvStreamReader reader(stream);
        EXPECT_THROW(reader.SkipValue(), EReadError);
    }
}

TEST(CvStream, SkipValueSkipsWholePayloads)
{
    const QByteArray bytes = Written([](TOxCvStreamWriter& w) {
        w.WriteInteger(5);
        w.WriteInteger(-300);
        w.WriteInteger(1 << 20);
        w.WriteBoolean(true);
        w.WriteString(QStringLiteral("short"));
        w.WriteString(QString(300, QLatin1Char('L')));
        w.WriteDateTime(TOxDateTime(1.5));
        w.WriteInteger(42);
    });
    TBytesStream stream(bytes);
    TOxCvStreamReader reader(stream);
    // Skips the seven values before 42. They differ in form and length, so one wrongly measured
    // payload would make the next tag be read from the wrong place.
    for (int i = 0; i < 7; ++i) {
        reader.SkipValue();
    }
    EXPECT_EQ(reader.NextValue(), svtInt8);
    EXPECT_EQ(reader.ReadInteger(), 42);
    EXPECT_TRUE(reader.EndOfStream());
}

// Each class level reads with a reader of its own: the first reader reads
// ahead a whole buffer, yet the second must start right after the values
// the first consumed.
TEST(CvStream, FreedReaderRewindsToLastValueConsumed)
{
    TOxMemoryStream stream;
    {
        // Destroyed before the child writer starts, so that its bytes come first in the stream.
        TOxCvStreamWriter parent(stream);
        parent.WriteString(QStringLiteral("parent"));
        parent.WriteInteger(7);
    }
    {
        TOxCvStreamWriter child(stream);
        for (int i = 0; i < 600; ++i) {
            child.WriteInteger(i * 1000);
        }
        child.WriteString(QStringLiteral("child end"));
    }
    const qint64 size = stream.GetSize();
    stream.SetPosition(0);
    {
        TOxCvStreamReader parent(stream);
        EXPECT_EQ(parent.ReadString(), QStringLiteral("parent"));
        EXPECT_EQ(parent.ReadInteger(), 7);
    }
    // Tag, length byte and six letters for the text, then two bytes for the integer 7: 10 in all.
    EXPECT_EQ(stream.GetPosition(), 1 + 1 + 6 + 2);
    {
        TOxCvStreamReader child(stream);
        for (int i = 0; i < 600; ++i) {
            ASSERT_EQ(child.ReadInteger(), i * 1000);
        }
        EXPECT_EQ(child.ReadString(), QStringLiteral("child end"));
    }
    EXPECT_EQ(stream.GetPosition(), size);
}

TEST(CvStream, WriterAppendsAtStreamPositionAndFlushesOnOverflow)
{
    TOxMemoryStream stream;
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(1);
    // The two bytes of the first integer are still in the buffer.
    EXPECT_EQ(stream.GetSize(), 0);
    for (int i = 0; i < 600; ++i) {
        writer.WriteInteger(1000);
    }
    // Buffered bytes reached the stream once the buffer was full, no more.
    EXPECT_GT(stream.GetSize(), TOxCvStreamWriter::BufferSize - 4);
    EXPECT_LE(stream.GetSize(), TOxCvStreamWriter::BufferSize);
    writer.FlushBuffer();
    // Two bytes for the 1, then three for each of the 600 values of 1000.
    EXPECT_EQ(stream.GetSize(), 2 + 600 * 3);
}

TEST(CvStream, WriteErrorsReachTheCaller)
{
    TFailingStream stream(10);
    {
        TOxCvStreamWriter writer(stream);
        writer.WriteString(QStringLiteral("more than ten bytes"));
        // The text needs 21 bytes, tag and length included, and 10 fit. The writer is destroyed
        // right after this, outside the expectation, so its destructor must not raise the error a
        // second time.
        EXPECT_THROW(writer.FlushBuffer(), EWriteError);
    }
    auto writeAndFree = [] {
        TFailingStream failing(3);
        // Nothing is flushed by hand here, so the error comes out of the writer's destructor. That
        // works only while the destructor is declared as allowed to throw; otherwise the program
        // would terminate.
        TOxCvStreamWriter writer(failing);
        writer.WriteString(QStringLiteral("more than three bytes"));
    };
    EXPECT_THROW(writeAndFree(), EWriteError);
    // While another exception unwinds, the writer drops its rest quietly.
    auto failWhileBuffered = [] {
        TFailingStream failing(0);
        TOxCvStreamWriter writer(failing);
        writer.WriteInteger(1);
        // The writer still holds two bytes the stream will refuse. An exception leaving its
        // destructor during this unwinding would terminate the program, so the first failure must
        // arrive alone.
        throw std::runtime_error("first failure");
    };
    EXPECT_THROW(failWhileBuffered(), std::runtime_error);
}

} // namespace
