/*
 * Tests the byte searches and a family of streams: a growing memory buffer, a buffered device
 * stream, an adapter over a byte stream interface and a file stream. The device stream is driven
 * by callbacks: OnFill appends bytes when a reader needs more, and OnFlush takes the unread bytes
 * when enough have gathered or an update bracket closes. Helpers feed prepared chunks into it and
 * turn whole contents, line lists and error messages into values that one comparison can check. A
 * small in-memory byte stream with a switchable failure stands behind the adapter.
 */
#include "OxStreams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Stops at zero as well as at a negative result. The chunk holds seven bytes, so longer content
// takes several reads.
QByteArray ReadAll(TOxStream& stream)
{
    QByteArray all;
    char chunk[7];
    qint64 n;
    while ((n = stream.Read(chunk, sizeof chunk)) > 0)
        all.append(chunk, n);
    return all;
}

// Hands out one prepared chunk per fill request, then nothing.
struct ChunkFeeder {
    // Taken from the front, one per fill. An empty entry uses up a fill without adding bytes,
    // which plays a device that has nothing to give.
    QByteArrayList chunks;
    int calls = 0;

    void Attach(TOxDeviceStream& stream)
    {
        // The lambda keeps a pointer to this feeder, so the feeder must stay where it is for as
        // long as the stream may ask for a fill.
        stream.OnFill = [this](TOxDeviceStream& s) {
            ++calls;
            if (!chunks.isEmpty())
                s.WriteBuffer(chunks.takeFirst());
        };
    }
};

// An empty line is still a line; the loop ends when ReadLine returns false.
QByteArrayList ReadAllLines(TOxDeviceStream& stream)
{
    QByteArrayList lines;
    QByteArray line;
    while (stream.ReadLine(line))
        lines.append(line);
    return lines;
}

// Catches E and what derives from it; an exception of another type passes through and fails the
// test. When nothing is thrown, the marker text makes the comparison fail with a readable reason.
template <typename E, typename F> QString MessageOf(F&& action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("<no exception>");
}

} // namespace

TEST(OxStreams, FindBytesLooksOnlyInsideTheWindow)
{
    // AB starts at 2 and at 6. The window runs from start up to, but not including, end, and the
    // answer counts from the beginning of the buffer: a search from 3 gives 6, not 3.
    const QByteArray buffer("xxABxxABx");
    struct Case {
        const char* pattern;
        qint64 end;
        qint64 start;
        qint64 expected;
    };
    const Case cases[] = {
        { "AB", 9, 0, 2 },
        { "AB", 9, 3, 6 },
        { "AB", 7, 3, -1 }, // the second occurrence straddles the window's end
        { "AB", 8, 2, 2 },
        { "xxABxxABxy", 9, 0, -1 }, // longer than the window
        { "AB", 3, 2, -1 }, // window of one byte
        { "", 9, 0, -1 },
        { "ABx", 9, 0, 2 },
        { "ABx", 9, 3, 6 },
        { "ABxx", 9, 3, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 [%2,%3)").arg(c.pattern).arg(c.start).arg(c.end).toStdString());
        EXPECT_EQ(FindBytes(c.pattern, buffer.constData(), qint64(strlen(c.pattern)), c.end, c.start), c.expected);
    }
}

TEST(OxStreams, FindBytesBackwardFindsTheLastOccurrenceWithinLength)
{
    // The CR LF pairs start at 1 and 4. The last argument is the length searched, and a pair must
    // lie wholly within it: with 5 bytes the LF at offset 5 is outside, so the answer is 1.
    const QByteArray buffer("a\r\nb\r\nc\r");
    EXPECT_EQ(FindBytesBackward("\r\n", buffer.constData(), 2, buffer.size()), 4);
    EXPECT_EQ(FindBytesBackward("\r\n", buffer.constData(), 2, 5), 1);
    EXPECT_EQ(FindBytesBackward("\r\n", buffer.constData(), 2, 2), -1);
    EXPECT_EQ(FindBytesBackward("zz", buffer.constData(), 2, buffer.size()), -1);
    EXPECT_EQ(FindBytesBackward("\r\n", buffer.constData(), 2, 1), -1);
}

TEST(OxMemoryStream, CapacityGrowsInBlocksAndShrinksOnlyWhenAsked)
{
    TOxMemoryStream stream;
    stream.WriteBuffer(QByteArray(10, 'a'));
    // Capacity is rounded up to multiples of 8192: 10 bytes take one block, and the 20000 bytes
    // further down take three, which makes 24576.
    EXPECT_EQ(stream.GetCapacity(), 8192);
    EXPECT_EQ(stream.GetSize(), 10);

    stream.SetSize2(65536, false);
    EXPECT_EQ(stream.GetCapacity(), 65536);
    // The second argument says whether spare capacity is given back. With false the size drops to
    // 100 and the memory stays.
    stream.SetSize2(100, false);
    EXPECT_EQ(stream.GetCapacity(), 65536);
    EXPECT_EQ(stream.GetSize(), 100);

    stream.SetSize2(65536, false);
    stream.SetSize2(100, true);
    EXPECT_EQ(stream.GetCapacity(), 8192);
    // Even a size of 0 keeps one block; Clear below is what brings the capacity to 0 and the
    // pointer to null.
    stream.SetSize2(0, true);
    EXPECT_EQ(stream.GetCapacity(), 8192);

    stream.SetSize(20000);
    EXPECT_EQ(stream.GetCapacity(), 24576);
    // SetSize gives spare blocks back, as SetSize2 does with true.
    stream.SetSize(1);
    EXPECT_EQ(stream.GetCapacity(), 8192);

    stream.Clear();
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
}

TEST(OxMemoryStream, ShrinkingMovesAPositionBeyondTheEndToTheEnd)
{
    TOxMemoryStream stream;
    stream.WriteBuffer(QByteArray("0123456789"));
    EXPECT_EQ(stream.GetPosition(), 10);
    stream.SetSize2(4, true);
    EXPECT_EQ(stream.GetPosition(), 4);
    // A position that still lies inside the new size must stay where it is.
    stream.SetPosition(1);
    stream.SetSize(3);
    EXPECT_EQ(stream.GetPosition(), 1);
    EXPECT_EQ(stream.Bytes(), QByteArray("012"));
}

TEST(OxMemoryStream, RefusesANegativeSize)
{
    TOxMemoryStream stream;
    EXPECT_EQ(MessageOf<EStreamError>([&] { stream.SetSize2(-5, true); }),
        QStringLiteral("TOxMemoryStream.SetSize2: New size has an invalid value (-5)"));
}

TEST(OxMemoryStream, ReadsAndWritesAtThePosition)
{
    TOxMemoryStream stream;
    stream.WriteBuffer(QByteArray("hello world"));
    // The text has 11 bytes, so this moves to 6. The six bytes written there replace "world" and
    // extend the stream by one.
    stream.Seek(-5, soEnd);
    stream.WriteBuffer(QByteArray("WORLD!"));
    EXPECT_EQ(stream.Bytes(), QByteArray("hello WORLD!"));

    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadBytes(5), QByteArray("hello"));
    EXPECT_EQ(stream.Seek(1, soCurrent), 6);
    // ReadBytes returns what is left when fewer bytes remain than asked for, and an empty array at
    // the end.
    EXPECT_EQ(stream.ReadBytes(100), QByteArray("WORLD!"));
    EXPECT_EQ(stream.ReadBytes(1), QByteArray());

    char byte;
    // A negative position can be set, but reading there gives 0 bytes, and so does a negative
    // count.
    stream.SetPosition(-1);
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(&byte, -1), 0);
}

TEST(OxMemoryStream, WritingPastTheEndFillsTheGapWithZeros)
{
    TOxMemoryStream stream;
    stream.SetSize2(8192, false);
    // Leaves old x bytes in the spare capacity when the size then drops to 2 without giving memory
    // back. The write at 6 has to clear bytes 2 to 5, or those old bytes would show up in the gap.
    std::memset(stream.Memory(), 'x', 8192);
    stream.SetSize2(2, false);
    stream.SetPosition(6);
    stream.WriteBuffer(QByteArray("end"));
    EXPECT_EQ(stream.Bytes(), QByteArray("xx\0\0\0\0end", 9));
}

TEST(OxStream, ShortReadsAndWritesRaise)
{
    TOxMemoryStream stream;
    stream.WriteBuffer(QByteArray("abc"));
    stream.SetPosition(0);
    char buffer[4];
    // Read may return less than asked for; ReadBuffer turns a short read into an exception. Here
    // three bytes are there and four are wanted.
    EXPECT_EQ(MessageOf<EReadError>([&] { stream.ReadBuffer(buffer, 4); }), QStringLiteral("Stream read error"));

    TOxMemoryStream target;
    // Nothing can be written at a negative position, and WriteBuffer reports that as an error.
    target.SetPosition(-1);
    EXPECT_EQ(
        MessageOf<EWriteError>([&] { target.WriteBuffer(QByteArray("x")); }), QStringLiteral("Stream write error"));
}

TEST(OxStream, CopyFromWithoutCountCopiesTheWholeSource)
{
    TOxMemoryStream source;
    QByteArray content;
    for (int i = 0; i < 100000; ++i)
        content.append(char('a' + i % 26));
    source.WriteBuffer(content);

    TOxMemoryStream whole;
    // A count of 0 means the whole source from its beginning: its position is at the end after the
    // write, and yet all bytes arrive. A positive count, as in the next case, copies from the
    // current position.
    EXPECT_EQ(whole.CopyFrom(source, 0), 100000);
    EXPECT_EQ(whole.Bytes(), content);

    source.SetPosition(10);
    TOxMemoryStream part;
    EXPECT_EQ(part.CopyFrom(source, 5), 5);
    EXPECT_EQ(part.Bytes(), content.mid(10, 5));

    // One byte is left from here, so a request for two raises instead of copying less.
    source.SetPosition(99999);
    TOxMemoryStream tooMuch;
    EXPECT_THROW(tooMuch.CopyFrom(source, 2), EReadError);
}

TEST(OxDeviceStream, ReadLineJoinsLinesSplitAcrossFills)
{
    struct Case {
        const char* name;
        QByteArray terminator;
        QByteArrayList chunks;
        QByteArrayList lines;
    };
    // Each chunk arrives in a fill of its own, so the stream must hold back a partial terminator
    // until the next fill decides: "ab\r" and "\ncd" give two lines, while "a\r" and "b\r\n" give
    // one line with a CR inside. Text without a terminator at the end of the data is still a line,
    // but a closing terminator adds no empty one. A fill that brings nothing counts as the end of
    // the data, so "late" is not read.
    const Case cases[] = {
        { "terminator split after CR", "\r\n", { "ab\r", "\ncd" }, { "ab", "cd" } },
        { "lines in one fill", "\r\n", { "one\r\ntwo\r\n" }, { "one", "two" } },
        { "empty lines", "\r\n", { "\r\n\r\nx" }, { "", "", "x" } },
        { "CR not followed by LF", "\r\n", { "a\r", "b\r\n" }, { "a\rb" } },
        { "data ends after CR", "\r\n", { "a\r" }, { "a\r" } },
        { "line spread over fills", "\r\n", { "ab", "cd", "e\r\nf" }, { "abcde", "f" } },
        { "long terminator split twice", "--END--", { "x--E", "ND", "--y" }, { "x", "y" } },
        { "false start of terminator", "--END--", { "a--EN", "Db--END--" }, { "a--ENDb" } },
        { "empty fill before data", "\r\n", { "", "late\r\n" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOxDeviceStream stream;
        stream.LineTerminator = c.terminator;
        // The feeder gets its own copy of the list, so taking chunks from it leaves the table
        // unchanged.
        ChunkFeeder feeder { c.chunks };
        feeder.Attach(stream);
        EXPECT_EQ(ReadAllLines(stream), c.lines);
    }
}

TEST(OxDeviceStream, ReadLineWithoutDataLeavesTheLineEmpty)
{
    TOxDeviceStream stream;
    // Starts with old text to show that ReadLine clears its argument even when it returns false.
    QByteArray line("stale");
    EXPECT_FALSE(stream.ReadLine(line));
    EXPECT_TRUE(line.isEmpty());
}

TEST(OxDeviceStream, ReadingCompactsOnceTheReadOffsetReachesTheThreshold)
{
    TOxDeviceStream stream;
    stream.WriteBuffer(QByteArray(40000, 'z'));
    char piece[1000];
    qint64 total = 0;
    bool compacted = false;
    while (total < 40000) {
        const qint64 before = stream.GetReadOffset();
        ASSERT_EQ(stream.Read(piece, 100), 100);
        total += 100;
        // Reading moves the offset forward, so a drop means that the consumed bytes were removed
        // from the front. With steps of 100 the offset goes from 32700 to 32800 and skips 32768
        // itself.
        if (stream.GetReadOffset() < before) {
            EXPECT_EQ(total, 32800); // the first read that took the offset to 32768 or beyond
            compacted = true;
        }
    }
    EXPECT_TRUE(compacted);
    // The 7200 bytes read after the compaction stay below the threshold, so the offset is not
    // reset again, even though no unread bytes remain.
    EXPECT_EQ(stream.GetReadOffset(), 40000 - 32800);
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST(OxDeviceStream, SeeksOnlyWithinTheUnreadBytes)
{
    TOxDeviceStream empty;
    EXPECT_EQ(MessageOf<EStreamError>([&] { empty.Seek(1, soBeginning); }),
        QStringLiteral("Unable to seek to the specified position."));

    TOxDeviceStream stream;
    stream.WriteBuffer(QByteArray("0123456789"));
    char two[2];
    stream.ReadBuffer(two, 2);
    EXPECT_EQ(stream.GetSize(), 8);
    // Positions count from the first unread byte. Two of the ten bytes are consumed, so the end is
    // at 8 and 0 to 8 are the positions a seek accepts, both included.
    EXPECT_EQ(stream.Seek(0, soEnd), 8);
    EXPECT_EQ(stream.Seek(-8, soEnd), 0);
    EXPECT_EQ(stream.Seek(3, soCurrent), 3);
    // The position is 3, so this would lead to -1, before the first unread byte.
    EXPECT_THROW(stream.Seek(-4, soCurrent), EStreamError);
    EXPECT_THROW(stream.Seek(9, soBeginning), EStreamError);
    EXPECT_THROW(stream.Seek(1, soEnd), EStreamError);
    // Reading consumes from the first unread byte, whatever the position.
    EXPECT_EQ(stream.ReadBytes(3), QByteArray("234"));
}

TEST(OxDeviceStream, SetSizeCountsFromTheFirstUnreadByte)
{
    TOxDeviceStream stream;
    stream.WriteBuffer(QByteArray("abcdef"));
    stream.Skip(2);
    // After the skip "cdef" is unread. A size of 2 keeps "cd": the cut is made at the tail, and
    // the two consumed bytes do not count.
    stream.SetSize(2);
    EXPECT_EQ(stream.GetSize(), 2);
    EXPECT_EQ(ReadAll(stream), QByteArray("cd"));
    EXPECT_EQ(MessageOf<EStreamError>([&] { stream.SetSize(-1); }), QStringLiteral("Invalid stream size (-1)"));
}

TEST(OxDeviceStream, WritingUpToTheThresholdFlushesTheUnreadBytes)
{
    TOxDeviceStream stream;
    stream.FlushThreshold = 10;
    QByteArrayList flushed;
    stream.OnFlush = [&](TOxDeviceStream& s) {
        // The stream goes to the first unread byte before it calls the handler.
        EXPECT_EQ(s.GetPosition(), 0);
        // What the handler reads is consumed, which is why the stream is empty after the flush.
        flushed.append(s.ReadBytes(s.GetSize()));
    };
    stream.WriteBuffer(QByteArray("12345"));
    EXPECT_TRUE(flushed.isEmpty());
    // Reaching the threshold is enough here: 5 bytes stay in the buffer, 5 more make 10 and are
    // flushed at once.
    stream.WriteBuffer(QByteArray("67890"));
    EXPECT_EQ(flushed, QByteArrayList { "1234567890" });
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(OxDeviceStream, UpdateBracketsFlushOnceAtTheOutermostEnd)
{
    TOxDeviceStream stream;
    int flushes = 0;
    stream.OnFlush = [&](TOxDeviceStream& s) {
        ++flushes;
        s.Skip(s.GetSize());
    };
    stream.BeginUpdate();
    stream.BeginUpdate();
    stream.WriteLine("a");
    // Closes the inner bracket. The depth is still 1, so the written line stays in the buffer.
    stream.EndUpdate();
    EXPECT_EQ(flushes, 0);
    stream.EndUpdate();
    EXPECT_EQ(flushes, 1);
    stream.EndUpdate(); // unbalanced: ignored
    EXPECT_EQ(flushes, 1);
}

TEST(OxDeviceStream, FailingFlushRestoresThePositionAndLeavesTheBracket)
{
    TOxDeviceStream stream;
    stream.WriteBuffer(QByteArray("abc"));
    // The handler runs with the position at 0, so the reader's position of 1 has to be put back
    // even when the handler throws.
    stream.Seek(1, soBeginning);
    stream.OnFlush = [](TOxDeviceStream&) { throw EStreamError(QStringLiteral("peer gone")); };
    stream.BeginUpdate();
    EXPECT_THROW(stream.EndUpdate(), EStreamError);
    EXPECT_EQ(stream.GetPosition(), 1);
    // With no handler set, the next bracket can close without raising again.
    stream.OnFlush = nullptr;
    stream.BeginUpdate();
    stream.EndUpdate(); // the depth went back to 0 despite the failure
}

TEST(OxDeviceStream, BeginFillReservesRoomAndEndFillGivesBackTheUnusedPart)
{
    TOxDeviceStream stream;
    stream.WriteBuffer(QByteArray("ab"));
    // Returns room for 100 bytes behind the unread data, to be written directly. EndFill must then
    // be told how many were not used: 100 - 4 = 96, which leaves 2 + 4 = 6 unread bytes.
    char* room = stream.BeginFill(100);
    std::memcpy(room, "cdef", 4);
    stream.EndFill(96);
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(QByteArray(stream.GetReadPointer(), 6), QByteArray("abcdef"));
    stream.EndFill(1000); // no more than is unread
    EXPECT_EQ(stream.GetSize(), 0);

    EXPECT_EQ(MessageOf<EStreamError>([&] { stream.BeginFill(-3); }),
        QStringLiteral("TOxDeviceStream.BeginFill: aCount has an invalid value (-3)"));
}

TEST(OxDeviceStream, EndFillFlushesAboveTheThreshold)
{
    TOxDeviceStream stream;
    stream.FlushThreshold = 4;
    int flushes = 0;
    stream.OnFlush = [&](TOxDeviceStream& s) {
        ++flushes;
        s.Skip(s.GetSize());
    };
    // With a threshold of 4, these four bytes do not flush and the fifth one does. This differs
    // from WriteBuffer, which already flushes on reaching the threshold.
    std::memcpy(stream.BeginFill(4), "abcd", 4);
    stream.EndFill(0);
    EXPECT_EQ(flushes, 0); // the threshold must be exceeded
    std::memcpy(stream.BeginFill(1), "e", 1);
    stream.EndFill(0);
    EXPECT_EQ(flushes, 1);
}

TEST(OxDeviceStream, IntegersAndStringsInBothByteOrders)
{
    TOxDeviceStream stream;
    stream.WriteInteger(0x01020304, false);
    stream.WriteInteger(0x01020304, true);
    // The flag false puts the least significant byte first, true the most significant one, so the
    // two halves mirror each other. The length is given because the literal holds raw bytes.
    EXPECT_EQ(QByteArray(stream.GetReadPointer(), 8), QByteArray("\x04\x03\x02\x01\x01\x02\x03\x04", 8));
    EXPECT_EQ(stream.ReadInteger(false), 0x01020304);
    EXPECT_EQ(stream.ReadInteger(true), 0x01020304);

    stream.WriteString("text", true);
    stream.WriteString("", false);
    // A string is stored as a four-byte length and its bytes: 4 + 4 for "text" and 4 + 0 for the
    // empty one.
    EXPECT_EQ(stream.GetSize(), 12);
    EXPECT_EQ(stream.ReadString(true), QByteArray("text"));
    EXPECT_EQ(stream.ReadString(false), QByteArray());

    // A negative length reads as an empty string, and its four bytes are consumed like those of a
    // normal length.
    stream.WriteInteger(-7, false);
    EXPECT_EQ(stream.ReadString(false), QByteArray());

    char three[3];
    stream.WriteBuffer("abc", 3);
    stream.ReadBuffer(three, 3);
    // Nothing is left to read at this point, so an integer cannot be completed.
    EXPECT_THROW(stream.ReadInteger(false), EReadError);
}

TEST(OxDeviceStream, AStringLongerThanTheDataRaisesWithoutTakingItsLengthOnTrust)
{
    TOxDeviceStream stream;
    // The length field claims 2147483647 bytes while five follow, so the read has to end in an
    // error and not in a string of the claimed size.
    stream.WriteInteger(0x7FFFFFFF, false);
    stream.WriteBuffer(QByteArray("short"));
    EXPECT_THROW(stream.ReadString(false), EReadError);
}

TEST(OxDeviceStream, StringListsRoundTripWithAndWithoutCount)
{
    const QByteArrayList lines { "first", "", "third" };
    TOxDeviceStream stream;
    stream.WriteStrings(lines, true, true);
    QByteArrayList read;
    // A count of -1 tells ReadStrings to take the number of lines from the stream, where it stands
    // ahead of them. The last argument is the byte order of that number.
    stream.ReadStrings(read, -1, true);
    EXPECT_EQ(read, lines);

    stream.WriteStrings(lines, false, false);
    QByteArrayList two { "kept" };
    // An explicit count reads just that many lines and appends them to what the list already
    // holds. "third" and its two-byte terminator stay unread, which makes the 7 bytes checked
    // below.
    stream.ReadStrings(two, 2, false);
    EXPECT_EQ(two, (QByteArrayList { "kept", "first", "" }));
    EXPECT_EQ(stream.GetSize(), 7);
}

TEST(OxDeviceStream, ReadStringsStopsAtTheEndOfTheData)
{
    // A count read from the data may ask for far more lines than it holds.
    const struct {
        QByteArray Tail;
        QByteArrayList Expected;
    } cases[] = {
        { "", {} },
        { "only\r\n", { "only" } },
        { "one\r\n\r\nlast", { "one", "", "last" } },
    };
    // The loop must end with the data and not with the count. A last line without a terminator is
    // still delivered, and an empty tail gives no line at all.
    for (const auto& c : cases) {
        TOxDeviceStream stream;
        stream.WriteInteger(1'000'000, true);
        stream.WriteBuffer(c.Tail);
        QByteArrayList read;
        stream.ReadStrings(read, -1, true);
        EXPECT_EQ(read, c.Expected) << c.Tail.constData();
        EXPECT_EQ(stream.GetSize(), 0);
    }
}

TEST(OxDeviceStream, PeekFillsButDoesNotConsume)
{
    TOxDeviceStream stream;
    ChunkFeeder feeder { { "xyz" } };
    feeder.Attach(stream);
    char two[2];
    // The stream is empty, so Peek asks for a fill first. It then copies without consuming, so all
    // three bytes remain unread.
    EXPECT_EQ(stream.Peek(two, 2), 2);
    EXPECT_EQ(QByteArray(two, 2), QByteArray("xy"));
    EXPECT_EQ(stream.GetSize(), 3);
    // A negative count comes back as it was given, and the unread bytes stay as they are.
    EXPECT_EQ(stream.Peek(two, -1), -1);
    EXPECT_EQ(stream.Read(two, -2), -2);
    EXPECT_EQ(ReadAll(stream), QByteArray("xyz"));
}

TEST(OxDeviceStream, FillKeepsTheReadersPosition)
{
    TOxDeviceStream stream;
    stream.WriteBuffer(QByteArray("ab"));
    stream.SetPosition(1);
    ChunkFeeder feeder { { "cd" } };
    feeder.Attach(stream);
    // The feeder appends through WriteBuffer, which moves the position, so Fill has to set it back
    // to 1 afterwards.
    stream.Fill();
    EXPECT_EQ(stream.GetSize(), 4);
    EXPECT_EQ(stream.GetPosition(), 1);
}

TEST(OxDeviceStream, WriteStreamCopiesTheWholeSource)
{
    TOxMemoryStream source;
    source.WriteBuffer(QByteArray("payload"));
    TOxDeviceStream stream;
    // The source's position is at its end after the write above, so the copy has to start from the
    // beginning of the source.
    stream.WriteStream(source);
    EXPECT_EQ(ReadAll(stream), QByteArray("payload"));
}

namespace {

// A byte stream over memory that can be told to fail.
class FakeByteStream : public IOxByteStream {
public:
    QByteArray data;
    qint64 position = 0;
    // While this is not bssOk, the four calls return it and leave data and position untouched.
    TOxByteStreamStatus failWith = bssOk;

    TOxByteStreamStatus Read(void* buffer, qint64 count, qint64& countRead) override
    {
        countRead = 0;
        if (failWith != bssOk)
            return failWith;
        // Limits the request to what is left: with 4 bytes and position 1, a request for 10 gives
        // 3. Past the end the difference is negative, and max turns it into 0.
        countRead = std::max<qint64>(0, std::min(count, data.size() - position));
        std::memcpy(buffer, data.constData() + position, size_t(countRead));
        position += countRead;
        return bssOk;
    }
    TOxByteStreamStatus Write(const void* buffer, qint64 count, qint64& countWritten) override
    {
        countWritten = 0;
        if (failWith != bssOk)
            return failWith;
        // Grows the data when the write passes its end; a write that lies within it keeps the
        // size.
        if (position + count > data.size())
            data.resize(position + count);
        std::memcpy(data.data() + position, buffer, size_t(count));
        position += count;
        countWritten = count;
        return bssOk;
    }
    TOxByteStreamStatus Seek(qint64 offset, TOxSeekOrigin origin, qint64& newPosition) override
    {
        if (failWith != bssOk)
            return failWith;
        // The last branch is the end origin, where a negative offset moves back into the data.
        position = origin == soBeginning ? offset : origin == soCurrent ? position + offset : data.size() + offset;
        newPosition = position;
        return bssOk;
    }
    TOxByteStreamStatus SetSize(qint64 newSize) override
    {
        if (failWith != bssOk)
            return failWith;
        data.resize(newSize);
        return bssOk;
    }
};

} // namespace

TEST(OxIStreamAdapter, ForwardsToTheByteStream)
{
    // The test keeps a share of the byte stream, so it can look at the bytes behind the adapter.
    auto bytes = std::make_shared<FakeByteStream>();
    TOxIStreamAdapter adapter(bytes);
    adapter.WriteBuffer(QByteArray("hello"));
    EXPECT_EQ(adapter.GetSize(), 5);
    // Cuts "hello" to "hell". Reading up to 10 bytes from position 1 then gives the three that are
    // left.
    adapter.SetSize(4);
    adapter.SetPosition(1);
    EXPECT_EQ(adapter.ReadBytes(10), QByteArray("ell"));
    EXPECT_EQ(bytes->data, QByteArray("hell"));
}

TEST(OxIStreamAdapter, FailuresAnswerMinusOneOrRaise)
{
    EXPECT_EQ(
        MessageOf<Exception>([] { TOxIStreamAdapter adapter(nullptr); }), QStringLiteral("IStream is not assigned."));

    auto bytes = std::make_shared<FakeByteStream>();
    bytes->data = "abc";
    TOxIStreamAdapter adapter(bytes);
    char buffer[3];
    // Read and Write answer -1 for each of these states. Seek and SetSize below raise instead,
    // with a text that depends on the status.
    for (TOxByteStreamStatus status : { bssAccessDenied, bssInvalidPointer, bssReverted, bssWriteFault, bssFailed }) {
        SCOPED_TRACE(int(status));
        bytes->failWith = status;
        EXPECT_EQ(adapter.Read(buffer, 3), -1);
        EXPECT_EQ(adapter.Write(buffer, 3), -1);
    }
    bytes->failWith = bssAccessDenied;
    EXPECT_EQ(MessageOf<EStreamError>([&] { adapter.Seek(0, soBeginning); }),
        QStringLiteral("Error seeking on IStream. Access denied."));
    bytes->failWith = bssReverted;
    EXPECT_EQ(MessageOf<EStreamError>([&] { adapter.SetSize(0); }),
        QStringLiteral("Error setting size of IStream. The object has been invalidated by a revert operation."));
    // The byte stream still fails here, so Read answers -1, and ReadBuffer treats that like a
    // short read.
    EXPECT_THROW(adapter.ReadBuffer(buffer, 1), EReadError);
}

TEST(OxFileStream, CreatesWritesAndReopens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name holds a letter outside ASCII. The check with stat encodes it through
    // QFile::encodeName, so it finds the file only if the stream encoded the name the same way.
    const QString path = dir.filePath(QStringLiteral("daten-ä.bin"));
    {
        TOxFileStream stream(path, 0600, fmCreate);
        stream.WriteBuffer(QByteArray("0123456789"));
        // The position was 10 and is pulled back to the new end at 4, so the X lands right behind
        // "0123" and the file ends up with 5 bytes.
        stream.SetSize(4);
        EXPECT_EQ(stream.GetPosition(), 4);
        stream.WriteBuffer(QByteArray("X"));
    }
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask keeps the nine permission bits, so the file type bits in st_mode do not disturb the
    // comparison.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TOxFileStream reader(path, fmOpenRead);
    EXPECT_EQ(reader.GetSize(), 5);
    EXPECT_EQ(ReadAll(reader), QByteArray("0123X"));

    // Creating again replaces the content.
    TOxFileStream replaced(path, fmCreate);
    // The reader above is still open here; opened without a share flag, it does not keep the new
    // stream out.
    EXPECT_EQ(replaced.GetSize(), 0);
}

TEST(OxFileStream, OpenAndCreateErrorsNameTheFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TOxFileStream stream(missing, fmOpenRead); }),
        QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing));
    // Creating makes the file but not the folders above it, so a missing folder is a create error.
    const QString inMissingFolder = dir.filePath(QStringLiteral("no/such.txt"));
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TOxFileStream stream(inMissingFolder, fmCreate); }),
        QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(inMissingFolder));
}

TEST(OxFileStream, SharingModesKeepOutConflictingOpeners)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.txt"));
    {
        // Creates an empty file and closes it at the end of the scope, so the openers below meet
        // just one another.
        TOxFileStream create(path, fmCreate);
    }
    {
        // Held open for the whole scope, while the streams made inside the checks close again at
        // the end of their statement.
        TOxFileStream exclusive(path, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(TOxFileStream(path, fmOpenRead | fmShareDenyWrite), EFOpenError);
        // An opener that denies nothing gets in even beside an exclusive one, so the modes
        // restrict just those who ask for a restriction themselves.
        EXPECT_NO_THROW(TOxFileStream(path, fmOpenRead | fmShareDenyNone));
    }
    {
        TOxFileStream reader(path, fmOpenRead | fmShareDenyWrite);
        // Two readers that both deny writing get along; the next opener wants to write and is kept
        // out.
        EXPECT_NO_THROW(TOxFileStream(path, fmOpenRead | fmShareDenyWrite));
        EXPECT_THROW(TOxFileStream(path, fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
    }
    // The earlier streams ended with their scopes and gave up their hold on the file, so exclusive
    // access works again.
    EXPECT_NO_THROW(TOxFileStream(path, fmOpenReadWrite | fmShareExclusive));
}
