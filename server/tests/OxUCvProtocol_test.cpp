/*
 * Pins down the protocol's wire format from single fields up to whole requests and answers.
 * Expected bytes are built by hand with Field and FieldBytes and compared with what the writer
 * produces, or fed through TBytes to the reader. RoundTrip joins writer and reader where only the
 * value matters, and ErrorCodeOf turns a refusal into a number to compare. Both ends of a
 * connection depend on these bytes, so an expectation that has to change here means a changed
 * protocol. The tests share no state beyond the constant Peer and can run in any order.
 */
#include "OxTestSupport.h"
#include "OxUCvCAttributes.h"
#include "OxUCvProtocol.h"

#include <QDateTime>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The server name given to the readers. It is part of their error texts, so the expected messages
// below spell it out.
const QString Peer = QStringLiteral("repo.example");

// Takes the length apart from the payload so that a test can send one that is negative or larger
// than the bytes that follow.
QByteArray FieldBytes(const QByteArray& payload, qint32 length)
{
    char bytes[4];
    qToLittleEndian<qint32>(length, bytes);
    return QByteArray(bytes, 4) + payload;
}

// A well-formed field: four bytes of length, low byte first, then the payload. "{I}" becomes 03 00
// 00 00 7b 49 7d, seven bytes in all.
QByteArray Field(const QByteArray& payload)
{
    return FieldBytes(payload, qint32(payload.size()));
}

// A stream holding bytes, positioned at its start.
struct TBytes {
    // Writing leaves the position at the end, so without going back to the start the reader would
    // find nothing.
    explicit TBytes(const QByteArray& bytes)
    {
        Stream.WriteBuffer(bytes);
        Stream.SetPosition(0);
    }
    TOxMemoryStream Stream;
};

// Bytes behind a stream that is not a memory stream, as a file's would be.
class TPlainStream : public TOxStream {
public:
    explicit TPlainStream(const QByteArray& bytes)
        : FBytes(bytes)
    {
    }
    // Gives fewer bytes than asked for near the end, as a file does: with 3 left, a request for 4
    // returns 3. The position must not lie beyond the end, or the upper bound would be negative.
    qint64 Read(void* buffer, qint64 count) override
    {
        const qint64 n = qBound<qint64>(0, count, FBytes.size() - FPosition);
        std::memcpy(buffer, FBytes.constData() + FPosition, size_t(n));
        FPosition += n;
        return n;
    }
    // Takes no bytes, as the tests only read from this stream.
    qint64 Write(const void*, qint64) override { return 0; }
    // The offset is added to the chosen origin without a check, so from the end it has to be zero
    // or negative.
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override
    {
        FPosition = (origin == soBeginning ? 0 : origin == soEnd ? FBytes.size() : FPosition) + offset;
        return FPosition;
    }

private:
    QByteArray FBytes;
    qint64 FPosition = 0;
};

// Also checks that the reader stops exactly where the writer did. The result starts out
// default-built, so a member that does not travel comes back with its default value.
template <class T> T RoundTrip(const T& value)
{
    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    writer.Field(value);
    stream.SetPosition(0);
    TOxCvFieldReader reader(stream, Peer);
    T result {};
    reader.Field(result);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    return result;
}

// The day is widened before it is multiplied: 45000 days are 3888000000000 ms, far beyond 32 bits.
TOxDateTime When(int day, int ms)
{
    return TOxDateTime::FromMSecs(qint64(day) * TOxDateTime::MSecsPerDay + ms);
}

// Answers -1 when nothing was raised. An exception of another kind passes through and fails the
// test.
int ErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxRepositoryException& error) {
        return error.ErrorCode();
    }
    return -1;
}

// ---- The table ----

TEST(OxUCvProtocolTable, EveryOperationSitsAtItsPlaceWithItsOwnCode)
{
    // An entry must stand at the index of its enum value and carry a code no other entry has. The
    // search by code has to return the address of that very entry, not of an equal copy.
    const QList<TOxCvOpInfo>& ops = OxCvOps();
    ASSERT_EQ(ops.size(), int(TOxCvOp::Count_));
    QSet<qint32> codes;
    for (int i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(int(ops[i].Op), i) << ops[i].Name;
        EXPECT_FALSE(codes.contains(ops[i].Code)) << ops[i].Name << " repeats code " << ops[i].Code;
        codes.insert(ops[i].Code);
        EXPECT_EQ(OxCvOpByCode(ops[i].Code), &ops[i]);
        EXPECT_TRUE(QString::fromLatin1(ops[i].FailureText).startsWith(QLatin1String("Error "))) << ops[i].Name;
    }
    // Codes no operation has: beyond the last, below the first, in a gap.
    for (const qint32 code : { 999, -1, std::numeric_limits<qint32>::min(), 0, 108 })
        EXPECT_EQ(OxCvOpByCode(code), nullptr) << code;
    // These numbers go over the wire, so they are fixed here and not merely compared with the
    // table itself.
    EXPECT_EQ(OxCvOpInfo(TOxCvOp::ReadItemRec).Code, 110);
    EXPECT_EQ(OxCvOpInfo(TOxCvOp::PollChanges).Code, OxCvReqPollChanges);
    EXPECT_EQ(OxCvOpInfo(TOxCvOp::TaskIterNext).Code, OxCvReqTaskIterNext);
}

TEST(OxUCvProtocolTable, FailureTextsNameTheirArgumentsInTheirPlaces)
{
    struct Case {
        TOxCvOp Op;
        QString Text;
        qint64 Int;
        QString Second;
        const char* Expected;
    };
    // The address with "%s" in it has to come out unchanged, which shows that an inserted text is
    // not searched for placeholders again. The -1 shows that a negative number keeps its sign.
    const QList<Case> cases = {
        { TOxCvOp::ReadItemRec, QStringLiteral("{A}"), 0, {}, "Error fetching item Id = \"{A}\" from h." },
        { TOxCvOp::GetItemIdsByType, {}, 7, {}, "Error fetching items of type 7 from h." },
        { TOxCvOp::GetQuickFileKeywords, {}, 12, {}, "Error fetching keyword chunk from h; MidIndex = 12." },
        { TOxCvOp::FindKeywordIndexRec, QStringLiteral("kw"), -1, {},
            "Error getting keyword index record from h. ParentId = -1, Keyword = kw" },
        { TOxCvOp::GetHighlightsOfUrl, QStringLiteral("http://x/%s"), 0, {},
            "Error fetching highlights from repository h for document with URL http://x/%s." },
        { TOxCvOp::CommitTransaction, {}, 0, {}, "Error committing transaction on h." },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxCvFailureMessage(OxCvOpInfo(c.Op), QStringLiteral("h"), c.Text, c.Int, c.Second),
            QStringLiteral("Server repository agent: ") + QString::fromUtf8(c.Expected));
    }
}

TEST(OxUCvProtocolTable, ResultsMapBothWays)
{
    // Several results fold into one error, for example 11006, 11007 and 11008 into 13, and numbers
    // without a meaning of their own, such as 1 and -5, become 2. A result therefore cannot be
    // regained from its error.
    const QList<std::pair<qint32, int>> toError
        = { { 0, 0 }, { 11002, 6 }, { 11003, 5 }, { 11004, 11 }, { 11005, 2 }, { 11006, 13 }, { 11007, 13 },
              { 11008, 13 }, { 11009, 5 }, { 11010, 13 }, { 11011, 13 }, { 11012, 2 }, { 1, 2 }, { -5, 2 } };
    for (const auto& [result, error] : toError)
        EXPECT_EQ(OxCvServerResultToError(result), error) << result;
    // What a server sends for its storage's errors comes back as the same error.
    for (int error : { 0, 2, 5, 6, 11, 13 })
        EXPECT_EQ(OxCvServerResultToError(OxCvErrorToServerResult(error)), error) << error;
    // An error without a result of its own reaches the other side as the general system error.
    EXPECT_EQ(OxCvServerResultToError(OxCvErrorToServerResult(reInvalidOperation)), reSystemError);
}

TEST(OxUCvProtocolTable, ServiceVersions)
{
    // The major number fills the upper 16 bits and the minor number the lower ones: "1.4" is 65536
    // + 4 and "2.4" is 131072 + 4. A third part is ignored, a part that is no number counts as 0,
    // and a text without a dot gives 0 altogether.
    const QList<std::pair<const char*, qint32>> cases = { { "1.4", 65540 }, { "1.4.2", 65540 }, { "1.5", 65541 },
        { "2.4", 131076 }, { "", 0 }, { "14", 0 }, { "1.", 65536 }, { "x.4", 4 }, { "1.y", 65536 } };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(ParseServiceVersion(QString::fromLatin1(text)), version) << text;
}

// ---- The field codec ----

TEST(OxUCvProtocolCodec, FixedFieldsTakeAnyLengthUpToTheirSizeAndReplaceOnlyTheLowBytes)
{
    struct Case {
        QByteArray Bytes;
        qint32 Before;
        qint32 Expected; // -1: refused with code 10
    };
    // The two bytes 34 12 replace only the low half of 0xAABBCCDD, which gives 0xAABB1234, and an
    // empty field leaves 77 as it is. Refused are five bytes for a four-byte value, a negative
    // length, a length beyond the data, and a length that is itself cut short.
    const QList<Case> cases = {
        { Field(QByteArray::fromHex("78563412")), 0, 0x12345678 },
        { Field(QByteArray::fromHex("3412")), qint32(0xAABBCCDD), qint32(0xAABB1234) },
        { Field({}), 77, 77 },
        { Field(QByteArray::fromHex("0102030405")), 0, -1 },
        { FieldBytes({}, -1), 0, -1 },
        { FieldBytes(QByteArray::fromHex("01"), 4), 0, -1 },
        { QByteArray::fromHex("0200"), 0, -1 },
    };
    // Read in place from memory and through any other stream alike; a
    // refused field is skipped, so the field after it reads.
    for (const Case& c : cases) {
        // A field after each one whose length its own bytes hold.
        const bool whole = c.Bytes.size() >= 4 && qFromLittleEndian<qint32>(c.Bytes.constData()) >= 0
            && qFromLittleEndian<qint32>(c.Bytes.constData()) <= c.Bytes.size() - 4;
        // The added field holds 2a, which is 42. It is left out where the length is broken,
        // because then nothing tells where a next field would begin.
        const QByteArray bytes = whole ? c.Bytes + Field(QByteArray::fromHex("2a000000")) : c.Bytes;
        TBytes memory(bytes);
        TPlainStream plain(bytes);
        for (TOxStream* stream : { static_cast<TOxStream*>(&memory.Stream), static_cast<TOxStream*>(&plain) }) {
            TOxCvFieldReader reader(*stream, Peer);
            // Starting from the case's own value makes visible which bytes the reader left
            // untouched.
            qint32 value = c.Before;
            if (c.Expected == -1) {
                EXPECT_EQ(ErrorCodeOf([&] { reader.Field(value); }), reInvalidResponse) << c.Bytes.toHex().data();
            } else {
                reader.Field(value);
                EXPECT_EQ(value, c.Expected) << c.Bytes.toHex().data();
            }
            if (whole) {
                qint32 next = 0;
                reader.Field(next);
                EXPECT_EQ(next, 42) << c.Bytes.toHex().data();
            }
        }
    }
}

// Each kind of field as it goes on the wire: its length, then its bytes
// little-endian; texts in UTF-8, however long and whatever they hold.
TEST(OxUCvProtocolCodec, EveryKindOfFieldHasItsBytes)
{
    // Each case gets a fresh stream, so the result holds the bytes of that one write and nothing
    // else.
    const auto bytesOf = [](const std::function<void(TOxCvFieldWriter&)>& write) {
        TOxMemoryStream stream;
        TOxCvFieldWriter writer(stream);
        write(writer);
        return stream.Bytes();
    };
    const QString ascii256(256, QLatin1Char('a'));
    const QString ascii257(257, QLatin1Char('b'));
    // 256 characters but 257 bytes, since the accent takes two in UTF-8. A length counted in
    // characters would be one short.
    const QString lateAccent = QString(255, QLatin1Char('c')) + QStringLiteral("é");
    // Half of a surrogate pair has no UTF-8 form of its own. The writer has to put out the same
    // bytes for it as QString::toUtf8 does.
    const QString loneSurrogate = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    struct Case {
        const char* Name;
        std::function<void(TOxCvFieldWriter&)> Write;
        QByteArray Expected;
    };
    // The negative numbers show two's complement with the low byte first: -2 in 16 bits is FFFE
    // and goes out as fe ff. A date-time travels as a double, so 2.25 has the same bytes as the
    // plain number would.
    const QList<Case> cases = {
        { "false", [](auto& w) { w.Field(false); }, Field(QByteArray::fromHex("00")) },
        { "true", [](auto& w) { w.Field(true); }, Field(QByteArray::fromHex("01")) },
        { "byte", [](auto& w) { w.Field(quint8(0xFE)); }, Field(QByteArray::fromHex("fe")) },
        { "int16", [](auto& w) { w.Field(qint16(-2)); }, Field(QByteArray::fromHex("feff")) },
        { "uint16", [](auto& w) { w.Field(quint16(0xBEEF)); }, Field(QByteArray::fromHex("efbe")) },
        { "int32", [](auto& w) { w.Field(qint32(-0x12345678)); }, Field(QByteArray::fromHex("88a9cbed")) },
        { "uint32", [](auto& w) { w.Field(quint32(0xCAFEBABE)); }, Field(QByteArray::fromHex("bebafeca")) },
        { "int64", [](auto& w) { w.Field(qint64(0x0102030405060708)); },
            Field(QByteArray::fromHex("0807060504030201")) },
        { "double", [](auto& w) { w.Field(1.5); }, Field(QByteArray::fromHex("000000000000f83f")) },
        { "date-time", [](auto& w) { w.Field(TOxDateTime(2.25)); }, Field(QByteArray::fromHex("0000000000000240")) },
        { "money",
            [](auto& w) {
                // Currency takes the amount already multiplied by 10000, so this is -1. In 64 bits
                // that ends in D8F0, hence f0 d8 and then six bytes of ff.
                qint64 scaled = -10000;
                w.Currency(scaled);
            },
            Field(QByteArray::fromHex("f0d8ffffffffffff")) },
        { "empty text", [](auto& w) { w.Field(QString()); }, Field({}) },
        { "ascii text", [](auto& w) { w.Field(QStringLiteral("{I}")); }, Field("{I}") },
        { "256 ascii", [&](auto& w) { w.Field(ascii256); }, Field(QByteArray(256, 'a')) },
        { "257 ascii", [&](auto& w) { w.Field(ascii257); }, Field(QByteArray(257, 'b')) },
        { "accent at the end", [&](auto& w) { w.Field(lateAccent); }, Field(QByteArray(255, 'c') + "\xC3\xA9") },
        { "lone surrogate", [&](auto& w) { w.Field(loneSurrogate); }, Field(loneSurrogate.toUtf8()) },
        { "bytes", [](auto& w) { w.Field(QByteArray("\0\x80", 2)); }, Field(QByteArray("\0\x80", 2)) },
        { "text list",
            [](auto& w) {
                // The number of texts is a four-byte field with its own length in front, followed
                // by one field for each text.
                w.Field(QStringList { QStringLiteral("a"), QStringLiteral("ü") });
            },
            Field(QByteArray::fromHex("02000000")) + Field("a") + Field("\xC3\xBC") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(c.Write).toHex(), c.Expected.toHex()) << c.Name;
}

TEST(OxUCvProtocolCodec, TextsUpTo131072BytesAreRead)
{
    // 131072 is the last length accepted and one byte more is refused. Length 0 has to replace
    // "old" by an empty text, not leave it standing.
    for (const qint32 length : { 0, 131072, 131073 }) {
        TBytes bytes(Field(QByteArray(length, 'a')) + Field(QByteArray("next")));
        TOxCvFieldReader reader(bytes.Stream, Peer);
        QString text = QStringLiteral("old");
        if (length <= OxCvMaxTextField) {
            reader.Field(text);
            EXPECT_EQ(text.size(), length);
        } else {
            EXPECT_EQ(OxMessageOf<EOxRepositoryException>([&] { reader.Field(text); }),
                QStringLiteral("Server repository agent: Invalid message received from server repo.example."));
            // The refused field is skipped, so the next one reads.
            reader.Field(text);
            EXPECT_EQ(text, QStringLiteral("next"));
        }
    }
}

TEST(OxUCvProtocolCodec, TextsAreUtf8)
{
    // The last character lies outside the first 65536 code points: two units in a QString, but one
    // sequence of four bytes in UTF-8, so the pair must be put together on writing and split on
    // reading.
    EXPECT_EQ(RoundTrip(QStringLiteral("Zoë € 𝄞")), QStringLiteral("Zoë € 𝄞"));
    TOxMemoryStream stream;
    TOxCvFieldWriter(stream).Field(QStringLiteral("é"));
    EXPECT_EQ(stream.Bytes(), Field(QByteArray("\xC3\xA9")));
}

TEST(OxUCvProtocolCodec, ListsRefuseCountsTheAnswerCannotHold)
{
    // Only the 5 bytes of one field follow the count, while 1000 texts would need at least 4000
    // bytes for their lengths alone. The count has to be refused before the list is touched, so
    // "kept" is still in it.
    for (const qint32 count : { -1, 1000 }) {
        TBytes bytes(Field(QByteArray::fromRawData(reinterpret_cast<const char*>(&count), 4)) + Field("a"));
        TOxCvFieldReader reader(bytes.Stream, Peer);
        QStringList list { QStringLiteral("kept") };
        EXPECT_EQ(ErrorCodeOf([&] { reader.Field(list); }), reInvalidResponse);
        EXPECT_EQ(list, QStringList { QStringLiteral("kept") });
    }
}

TEST(OxUCvProtocolCodec, RecordsKeepWhatWasReadBeforeAFault)
{
    TOxCvTaskRec sent;
    sent.Id = QStringLiteral("{T}");
    sent.StartDate = When(45000, 1);
    TOxMemoryStream whole;
    TOxCvFieldWriter(whole).Field(sent);
    // Cut after the Id and the start date: the rest is missing.
    TBytes cut(whole.Bytes().left(4 + 3 + 4 + 8));
    // The 19 bytes kept are 7 for the Id field and 12 for the date field, so the reader finds not
    // even a length for the third one. The values set here tell emptied members from untouched
    // ones.
    TOxCvTaskRec rec;
    rec.TaskOwnerName = QStringLiteral("stale text");
    rec.Priority = 3;
    TOxCvFieldReader reader(cut.Stream, Peer);
    EXPECT_EQ(ErrorCodeOf([&] { reader.Field(rec); }), reInvalidResponse);
    EXPECT_EQ(rec.Id, sent.Id);
    EXPECT_EQ(rec.StartDate, sent.StartDate);
    EXPECT_TRUE(rec.TaskOwnerName.isEmpty()) << "texts are emptied before a record is read";
    EXPECT_EQ(rec.Priority, 3) << "other fields keep their value until read";
}

TEST(OxUCvProtocolCodec, RecordsRoundTrip)
{
    TOxCvItemRec item;
    item.Id = QStringLiteral("{I}");
    item.ItemType = 9;
    item.IsEmbedded = true;
    item.HasAttachments = true;
    // The values sit at edges: -2 needs its sign kept, 0xFFFF fills 16 bits, and 86399999 is the
    // last millisecond of a day, which careless rounding would push into the next.
    item.ItemFlags = -2;
    item.ChildrenSortStyle = 0xFFFF;
    item.CreatedTimestamp = When(40000, 123);
    item.LastModified = When(45000, 86399999);
    item.Category = QStringLiteral("a,b");
    item.Descrip = QStringLiteral("d");
    item.ImageIndex = 5;
    item.DuplicateCaptionsEmbedding = 2;
    item.OwnerId = QStringLiteral("{O}");
    EXPECT_EQ(RoundTrip(item), item);

    TOxCvRelshipRec relship;
    relship.Id = QStringLiteral("{R}");
    relship.RelationshipNature = 2;
    // Both ends have two different parts each, so parts or ends exchanged on the way would fail
    // the comparison.
    relship.FromItem = MakeRQId(QStringLiteral("{P}"), QStringLiteral("{F}"));
    relship.ToItem = MakeRQId(QStringLiteral("{Q}"), QStringLiteral("{T}"));
    relship.SeqNr = 4;
    EXPECT_EQ(RoundTrip(relship), relship);

    TOxCvDiscServerRec server;
    server.Id = QStringLiteral("{D}");
    server.Port = QStringLiteral("119");
    server.DiscServerTimeout = 30;
    server.SvrLastAccessed = When(44000, 0);
    // The time-out stays behind and comes back as 0. It is put back before the comparison, which
    // then covers all the other members.
    TOxCvDiscServerRec back = RoundTrip(server);
    EXPECT_EQ(back.DiscServerTimeout, 0) << "the time-out is not carried";
    back.DiscServerTimeout = 30;
    EXPECT_EQ(back, server);

    TOxCvSearchItemRec search;
    search.Id = QStringLiteral("{S}");
    search.LookInRelship = MakeRQId(QStringLiteral("{P}"), QStringLiteral("{L}"));
    search.TargetReposIds = QStringLiteral("{P},{Q}");
    search.SearchTermsXmlString = QStringLiteral("<SearchTerms/>");
    EXPECT_EQ(RoundTrip(search), search);

    TOxCAttribTypeItemRec type;
    type.Id = QStringLiteral("{C}");
    type.ValueType = 7;
    type.CAFlags = 1;
    EXPECT_EQ(RoundTrip(type), type);

    TOxHighlightedDocRec doc;
    doc.DocId = 42;
    // 70000 is more than a 16-bit length can tell, yet below the 131072 bytes a text field may
    // hold.
    doc.PageContent = QString(70000, QLatin1Char('x'));
    EXPECT_EQ(RoundTrip(doc), doc);
}

// A body is read where its array holds it, and an answer written straight
// into its array gives the bytes a memory stream would.
TEST(OxUCvProtocolCodec, ByteArrayStreamsReadInPlaceAndWriteTheSameBytes)
{
    TOxCvItemRec item;
    item.Id = QStringLiteral("{I}");
    item.Descrip = QStringLiteral("d\u00e9j\u00e0");
    item.CreatedTimestamp = When(40000, 123);
    TOxMemoryStream memory;
    TOxCvFieldWriter(memory).Field(item);
    TOxCvBytesStream out;
    TOxCvFieldWriter(out).Field(item);
    // Take hands over the array and leaves the stream empty, which the size of 0 confirms.
    const QByteArray body = out.Take();
    EXPECT_EQ(body, memory.Bytes());
    EXPECT_EQ(out.GetSize(), 0);

    TOxCvBytesStream in(body);
    EXPECT_EQ(in.Memory(), body.constData()) << "the bytes are shared, not copied";
    TOxCvItemRec back;
    TOxCvFieldReader(in, Peer).Field(back);
    EXPECT_EQ(back, item);
    // Reading in place must still move the position, so that whatever follows the record could be
    // read next.
    EXPECT_EQ(in.GetPosition(), in.GetSize());

    // Writing over shared bytes leaves the caller's array as it was; a write
    // past the end leaves zeros in the gap.
    in.SetPosition(body.size() + 2);
    in.WriteBuffer("xy", 2);
    EXPECT_EQ(body, memory.Bytes());
    EXPECT_EQ(in.Take(), memory.Bytes() + QByteArray(2, '\0') + "xy");
}

// An answer written into the block the last one left: exactly its own bytes,
// whatever the block held, and an array sharing the block keeps its bytes.
TEST(OxUCvProtocolCodec, AnAnswerWrittenIntoAKeptBlockIsExactlyItsOwnBytes)
{
    TOxCvItemRec item;
    item.Id = QStringLiteral("{I}");
    item.Descrip = QStringLiteral("short");
    TOxMemoryStream memory;
    TOxCvFieldWriter(memory).Field(item);
    const QByteArray expected = memory.Bytes();
    struct Case {
        const char* Name;
        QByteArray Block;
        bool Held;
    };
    // The larger block has to lose its old tail of x, the smaller one has to grow, and the shared
    // one has to be left alone because another array still looks at it.
    const QList<Case> cases = {
        { "a null block", QByteArray(), false },
        { "a larger block", QByteArray(4 * expected.size(), 'x'), false },
        { "a smaller block", QByteArray(3, 'x'), false },
        { "a larger block shared", QByteArray(4 * expected.size(), 'x'), true },
    };
    for (const Case& c : cases) {
        QByteArray block = c.Block;
        // Copying the case only shares its bytes. Detaching gives this block a single owner, so
        // that writing in place is possible at all; the held copy is taken after it and so shares
        // the block on purpose.
        block.detach();
        const QByteArray held = c.Held ? block : QByteArray();
        const char* before = block.constData();
        TOxCvBytesStream out;
        out.WriteInto(std::move(block));
        // Less than the answer needs, as the Id and Descrip fields alone take 7 and 9 bytes. The
        // reservation may not act as a limit, nor clear the way for old bytes to show.
        out.Reserve(16);
        TOxCvFieldWriter(out).Field(item);
        const QByteArray answer = out.Take();
        EXPECT_EQ(answer, expected) << c.Name;
        if (c.Held)
            EXPECT_EQ(held, c.Block) << c.Name;
        else if (c.Block.size() > expected.size())
            EXPECT_EQ(answer.constData(), before) << c.Name << ": the block is written in, not replaced";
    }
}

// A text read into a value already holding one: exactly the new text, and
// another copy sharing the value's block keeps its own.
TEST(OxUCvProtocolCodec, ATextReadIntoAValueThatHoldsOneIsExactlyTheNewText)
{
    struct Case {
        QString Before;
        QByteArray Sent;
        bool Held;
    };
    // A shorter text after a longer one must leave no tail. The accented text is 6 bytes but 4
    // characters, so the final size is not the field's length, and the zero byte inside shows that
    // the length decides where a text ends.
    const QList<Case> cases = {
        { QStringLiteral("a longer text before"), "short", false },
        { QStringLiteral("a longer text before"), "short", true },
        { QStringLiteral("short"), "a longer text than before", false },
        { QStringLiteral("ascii before"), "d\xC3\xA9j\xC3\xA0", false },
        { QStringLiteral("something"), "", false },
        { QString(), "x", false },
        { QStringLiteral("nul inside"), QByteArray("a\0b", 3), false },
    };
    for (const Case& c : cases) {
        QString value = c.Before;
        // The data of a literal is constant and cannot be written over. Detaching gives the value
        // a block of its own, the only case in which reuse in place could go wrong; held then
        // shares that block.
        value.detach();
        const QString held = c.Held ? value : QString();
        TBytes bytes(Field(c.Sent));
        TOxCvFieldReader(bytes.Stream, Peer).Field(value);
        EXPECT_EQ(value, QString::fromUtf8(c.Sent)) << c.Before.toStdString();
        EXPECT_EQ(value.size(), QString::fromUtf8(c.Sent).size()) << c.Before.toStdString();
        if (c.Held)
            EXPECT_EQ(held, c.Before);
    }
}

// A text written from a literal is read as it is: writing it never turns the
// caller's constant into a copy of its own, which threads sharing the
// constant would race on.
TEST(OxUCvProtocolCodec, WritingALiteralLeavesItAsItWas)
{
    const QString literal = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    // constData gives the address without detaching, so this look at the string does not cause the
    // copy that the test wants to rule out.
    const QChar* before = literal.constData();
    TOxMemoryStream stream;
    TOxCvFieldWriter(stream).Field(literal);
    EXPECT_EQ(literal.constData(), before);
    EXPECT_EQ(stream.Bytes(), Field(literal.toUtf8()));
}

// ---- Custom-attribute values ----

TEST(OxUCvProtocolCodec, CustomAttributeValuesTravelByTheirType)
{
    struct Case {
        qint16 Type;
        QVariant Value;
        QVariant Expected;
    };
    // 45296789 ms are 12:34:56.789, a time that loses its last digits if it goes through a text of
    // whole seconds.
    const TOxDateTime stamp = When(45123, 45296789);
    // Value and Expected differ where the type changes on the way: dates and times come back as
    // TOxDateTime, 13:14:15 being 47655000 ms after midnight. An empty text comes back as no value
    // at all, just like a value that was never set.
    const QList<Case> cases = {
        { cavtBoolean, true, true },
        { cavtInteger, -12, -12 },
        { cavtText, QStringLiteral("t"), QStringLiteral("t") },
        // Sent from the value: the milliseconds and the exact day survive.
        { cavtDateTime, QVariant::fromValue(stamp), QVariant::fromValue(stamp) },
        { cavtDateTime, QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15, 250)),
            QVariant::fromValue(TOxDateTime::FromDateTime(QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15, 250)))) },
        { cavtDate, QDate(2001, 2, 3), QVariant::fromValue(TOxDateTime::FromDate(QDate(2001, 2, 3))) },
        { cavtTime, QTime(13, 14, 15), QVariant::fromValue(TOxDateTime::FromMSecs(47655000)) },
        // A text in the fixed form is read as that form, whatever the locale.
        { cavtDate, QStringLiteral("2001-02-03"), QVariant::fromValue(TOxDateTime::FromDate(QDate(2001, 2, 3))) },
        { cavtFloat, 0.1, 0.1 },
        { cavtMoney, 12.3456, 12.3456 },
        { cavtInteger, QVariant(), QVariant() },
        { cavtText, QString(), QVariant() },
    };
    for (const Case& c : cases) {
        TOxItemCAttribValueExtnRec rec;
        rec.ExtnId = QStringLiteral("{X}");
        rec.TypeId = QStringLiteral("{Y}");
        rec.ValueType = c.Type;
        rec.Value = c.Value;
        const TOxItemCAttribValueExtnRec back = RoundTrip(rec);
        EXPECT_EQ(back.ExtnId, rec.ExtnId);
        EXPECT_EQ(back.ValueType, c.Type);
        EXPECT_EQ(back.Value, c.Expected) << "type " << c.Type << " " << c.Value.toString().toStdString();
    }
}

TEST(OxUCvProtocolCodec, MoneyIsTheAmountTimes10000)
{
    TOxItemCAttribValueExtnRec rec;
    rec.ValueType = cavtMoney;
    // 12.3456 has no exact double, yet it must arrive as exactly 123456, which is 1E240 in
    // hexadecimal and 40 e2 01 on the wire.
    rec.Value = 12.3456;
    TOxMemoryStream stream;
    TOxCvFieldWriter(stream).Field(rec);
    EXPECT_TRUE(stream.Bytes().endsWith(Field(QByteArray::fromHex("40e2010000000000"))));
}

// A text that is no value of its type would be sent as 0 and stored so.
TEST(OxUCvProtocolCodec, ATextThatIsNoValueOfItsTypeIsRefusedBeforeItIsWritten)
{
    struct Case {
        quint8 Type;
        const char* Text;
    };
    // Some of these would pass a lenient conversion: the date is in a local form instead of the
    // fixed one, and "1,5 kg" starts with digits.
    for (const Case& c : { Case { cavtDate, "01.03.2020 10:00" }, Case { cavtDateTime, "tomorrow" },
             Case { cavtInteger, "twelve" }, Case { cavtFloat, "1,5 kg" }, Case { cavtMoney, "ten" } }) {
        TOxItemCAttribValueExtnRec rec;
        rec.ValueType = c.Type;
        rec.Value = QString::fromLatin1(c.Text);
        TOxMemoryStream stream;
        try {
            TOxCvFieldWriter(stream).Field(rec);
            ADD_FAILURE() << c.Text << " was written";
        } catch (const EOxRepositoryException& error) {
            EXPECT_EQ(error.ErrorCode(), reInvalidParameter) << c.Text;
        }
        // The check has to come before the first field of the record, not just before the value,
        // or the stream would keep half a record that the other end cannot read.
        EXPECT_EQ(stream.GetSize(), 0) << c.Text;
    }
}

TEST(OxUCvProtocolCodec, UnknownValueTypesAreRefusedOnBothEnds)
{
    TOxItemCAttribValueExtnRec rec;
    // 9 is none of the known value types. It is refused only because a value is present; the same
    // record without one is written further down.
    rec.ValueType = 9;
    rec.Value = 1;
    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    try {
        writer.Field(rec);
        ADD_FAILURE() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(
            error.Message(), QStringLiteral("StoreItemCAttribValueExtn: Invalid custom attribute value seen (9)"));
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
    }
    EXPECT_EQ(stream.GetSize(), 0) << "nothing is written";

    rec.Value = QVariant();
    writer.Field(rec); // without a value the type is not looked at
    // The writer will not produce a record with an unknown type and a value, so one is put
    // together. The last five bytes are the field saying that no value follows; it is replaced by
    // one holding 1, and a four-byte value is added.
    QByteArray bytes = stream.Bytes();
    bytes.chop(5);
    bytes += Field(QByteArray(1, 1)) + Field(QByteArray::fromHex("01000000"));
    TBytes in(bytes);
    TOxCvFieldReader reader(in.Stream, Peer);
    TOxItemCAttribValueExtnRec back;
    EXPECT_EQ(OxMessageOf<EOxRepositoryException>([&] { reader.Field(back); }),
        QStringLiteral("Invalid Invalid custom attribute value (9) received from server repository repo.example."));
}

// ---- Criteria, changes, filters ----

TEST(OxUCvProtocolCodec, CriteriaKeepTheirGroupsAndNesting)
{
    // Builds two groups: the first holds a simple criterion and a nested one, whose own expression
    // has a single group with one criterion; the second is empty.
    TOxCvReposSearchExpression criteria;
    auto* group = new TOxCvReposSearchTermGroup;
    auto* simple = new TOxCvReposSearchCriterium;
    simple->Simple = { 3, QStringLiteral("{CA}"), 4, QStringLiteral("v") };
    group->Add(simple);
    auto* nested = new TOxCvReposSearchCriterium;
    nested->IsNested = true;
    auto* inner = new TOxCvReposSearchTermGroup;
    auto* innerFactor = new TOxCvReposSearchCriterium;
    innerFactor->Simple = { 1, {}, 2, QStringLiteral("w") };
    inner->Add(innerFactor);
    nested->Nested.Add(inner);
    group->Add(nested);
    criteria.Add(group);
    // A group without criteria must arrive as a group with count 0. Leaving it out would change
    // the number of groups.
    criteria.Add(new TOxCvReposSearchTermGroup);

    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    OxCvWriteCriteria(writer, criteria);
    stream.SetPosition(0);
    TOxCvFieldReader reader(stream, Peer);
    TOxCvReposSearchExpression back;
    OxCvReadCriteria(reader, back);
    // The counts are asserted because the lines below index into these groups; a wrong count has
    // to stop the test before that.
    ASSERT_EQ(back.GetCount(), 2);
    ASSERT_EQ(back.GetItem(0)->GetCount(), 2);
    EXPECT_EQ(back.GetItem(1)->GetCount(), 0);
    EXPECT_EQ(back.GetItem(0)->GetItem(0)->Simple, simple->Simple);
    const TOxCvReposSearchCriterium& backNested = *back.GetItem(0)->GetItem(1);
    ASSERT_TRUE(backNested.IsNested);
    ASSERT_EQ(backNested.Nested.GetCount(), 1);
    EXPECT_EQ(backNested.Nested.GetItem(0)->GetItem(0)->Simple, innerFactor->Simple);
}

TEST(OxUCvProtocolCodec, ChangeEventsCarryTheirItemsAndOwnership)
{
    TOxCvReposChangeDescriptor change(OxReposChangeModified);
    // The first item fills in both ends and the nature, the second leaves them at their defaults.
    // Together they show that each item reads exactly its own fields and leaves the next one where
    // it should start.
    change.AddItem(1, MakeRQId(QStringLiteral("{P}"), QStringLiteral("{R}")), 0, OxReposChangeAdded,
        MakeRQId(QStringLiteral("{P}"), QStringLiteral("{F}")), MakeRQId(QStringLiteral("{P}"), QStringLiteral("{T}")),
        2, 0);
    change.AddItem(0, MakeRQId(QStringLiteral("{P}"), QStringLiteral("{I}")), 5, OxReposChangeModified);
    TOxMemoryStream stream;
    TOxCvFieldWriter writer(stream);
    OxCvWriteChange(writer, change, true);
    stream.SetPosition(0);
    TOxCvFieldReader reader(stream, Peer);
    TOxCvReposChangeDescriptor back;
    // Starts as false, so the true expected below can only come from the stream.
    bool own = false;
    OxCvReadChange(reader, back, own);
    EXPECT_TRUE(own);
    EXPECT_EQ(back.ChangeKind, OxReposChangeModified);
    ASSERT_EQ(back.Items.GetCount(), 2);
    const TOxChangeItem& first = *back.Items.GetItem(0);
    EXPECT_EQ(first.EntityKind, 1);
    EXPECT_EQ(first.EntityId.EntityId, QStringLiteral("{R}"));
    EXPECT_EQ(first.ChangeKind, OxReposChangeAdded);
    EXPECT_EQ(first.FromId.EntityId, QStringLiteral("{F}"));
    EXPECT_EQ(first.ToId.EntityId, QStringLiteral("{T}"));
    EXPECT_EQ(first.Nature, 2);
    EXPECT_EQ(back.Items.GetItem(1)->TypeCode, 5);
}

TEST(OxUCvProtocolCodec, FilterTextsCarryConditionsAsValues)
{
    // One condition for each kind of value, one of them empty. The quote and the SQL words in the
    // first have to come back as plain text, and the date-time has to keep its 6 milliseconds.
    TOxRecordFilter filter;
    filter.Add(QStringLiteral("TaskOwnerName"), fopContains, QStringLiteral("'; DROP TABLE Tasks; --"))
        .Add(QStringLiteral("FinishDate"), fopLess, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)))
        .Add(QStringLiteral("Status"), fopNotEqual, qlonglong(5))
        .Add(QStringLiteral("StartDate"), fopEqual, QVariant())
        .Add(QStringLiteral("Flag"), fopEqual, true)
        .Add(QStringLiteral("D"), fopGreater, QDate(2020, 5, 6))
        .Add(QStringLiteral("T"), fopGreater, QTime(7, 8, 9))
        .Add(QStringLiteral("F"), fopGreater, 2.5);
    filter.Options = foCaseInsensitive;
    // The options are not taken from the text but handed over beside it, so they have to be passed
    // again for the filters to be equal.
    const TOxRecordFilter back = OxRecordFilterFromText(OxRecordFilterToText(filter), filter.Options);
    EXPECT_EQ(back, filter);
    EXPECT_TRUE(OxRecordFilterToText(TOxRecordFilter()).isEmpty());
    EXPECT_TRUE(OxRecordFilterFromText({}, 0).IsEmpty());

    // Broken in turn: the JSON itself, an object or a number where a condition list belongs, an
    // unknown operator, an unknown value type, and values that do not fit their type. Each must
    // raise, since a condition silently dropped would let more records through.
    for (const char* text : { "{", "{}", "[1]", R"([{"f":"a","o":99,"t":"n"}])", R"([{"f":"a","o":0,"t":"x"}])",
             R"([{"f":"a","o":0,"t":"i","v":"1x"}])", R"([{"f":"a","o":0,"t":"dt","v":"never"}])" }) {
        EXPECT_EQ(ErrorCodeOf([&] { OxRecordFilterFromText(QString::fromLatin1(text), 0); }), reInvalidParameter)
            << text;
    }
}

// ---- Bodies ----

TEST(OxUCvProtocolBodies, ARequestIsItsCodeThenItsFieldsAndReadsBackOnTheServer)
{
    TOxCvShape<TOxCvOp::GetRelshipIds>::Request request;
    request.First = QStringLiteral("{I}");
    request.Second = 5;
    request.Third = 2;
    TOxMemoryStream stream;
    OxCvWriteRequest<TOxCvOp::GetRelshipIds>(stream, request);
    // The code is a full four-byte field, 8f being 143, while the second and third members take
    // one byte each.
    EXPECT_EQ(stream.Bytes(),
        Field(QByteArray::fromHex("8f000000")) + Field("{I}") + Field(QByteArray(1, 5)) + Field(QByteArray(1, 2)));

    stream.SetPosition(0);
    qint32 code = 0;
    // The code is read first, by a reader of its own, because it decides which request type
    // follows. That reader may take no byte beyond its field, as OxCvReadRequest goes on from the
    // stream's position.
    TOxCvFieldReader(stream, Peer).Field(code);
    ASSERT_NE(OxCvOpByCode(code), nullptr);
    EXPECT_EQ(OxCvOpByCode(code)->Op, TOxCvOp::GetRelshipIds);
    TOxCvShape<TOxCvOp::GetRelshipIds>::Request read;
    OxCvReadRequest<TOxCvOp::GetRelshipIds>(stream, Peer, read);
    EXPECT_EQ(read.First, request.First);
    EXPECT_EQ(read.Second, 5);
    EXPECT_EQ(read.Third, 2);
}

TEST(OxUCvProtocolBodies, AnAnswerCarriesItsFieldsOnlyAfterResult0)
{
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer answer;
    answer.Found = true;
    answer.Rec.Id = QStringLiteral("{I}");
    TOxMemoryStream ok;
    OxCvWriteAnswer<TOxCvOp::ReadItemRec>(ok, OxCvResultOk, answer);
    TOxMemoryStream refused;
    OxCvWriteAnswer<TOxCvOp::ReadItemRec>(refused, OxCvResultNotFound, answer);
    // The answer passed in was filled, yet only the result goes out: 2afa is 11002.
    EXPECT_EQ(refused.Bytes(), Field(QByteArray::fromHex("fa2a0000")));

    // Skips the result field, four bytes of length and four of value, because OxCvReadAnswer
    // expects the result to have been read already.
    ok.SetPosition(4 + 4);
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer back;
    OxCvReadAnswer<TOxCvOp::ReadItemRec>(ok, Peer, back);
    EXPECT_TRUE(back.Found);
    EXPECT_EQ(back.Rec, answer.Rec);
}

TEST(OxUCvProtocolBodies, ConditionalAnswersReadWhatTheirResultAnnounces)
{
    // SessionCtl: result 0 with output, 0 without, 14, any other.
    struct CtlCase {
        bool WantOutput;
        QByteArray Bytes;
        quint8 Result;
        QByteArray Output;
        qint32 Size;
    };
    // After 0 come the output bytes if output was wanted, otherwise a size. After 14 comes a size
    // even though output was wanted, here 20 in hexadecimal, which is 32. After 12 nothing
    // follows.
    const QList<CtlCase> ctlCases = {
        { true, Field(QByteArray(1, 0)) + Field("out"), 0, "out", 0 },
        { false, Field(QByteArray(1, 0)) + Field(QByteArray::fromHex("04000000")), 0, {}, 4 },
        { true, Field(QByteArray(1, 14)) + Field(QByteArray::fromHex("20000000")), 14, {}, 32 },
        { true, Field(QByteArray(1, 12)), 12, {}, 0 },
    };
    for (const CtlCase& c : ctlCases) {
        TBytes in(c.Bytes);
        TOxCvSessionCtlAnswer answer;
        // The wish is not part of the answer's bytes, so the caller has to set it before reading;
        // the same result 0 is read in two ways depending on it.
        answer.WantOutput = c.WantOutput;
        OxCvReadAnswer<TOxCvOp::SessionCtl>(in.Stream, Peer, answer);
        EXPECT_EQ(answer.Result, c.Result);
        EXPECT_EQ(answer.Output, c.Output);
        EXPECT_EQ(answer.Size, c.Size);
        // Reading to the exact end shows that no field was left over and none was expected in
        // vain.
        EXPECT_EQ(in.Stream.GetPosition(), in.Stream.GetSize());
    }

    // SearchItems: a search result other than 0 carries nothing more.
    TBytes failed(Field(QByteArray::fromHex("05000000")) + Field("garbage"));
    // The extra field would make no valid result list, so trying to read it would show up as an
    // error or as results.
    TOxCvSearchAnswer search;
    OxCvReadAnswer<TOxCvOp::SearchItems>(failed.Stream, Peer, search);
    EXPECT_EQ(search.SearchResult, 5);
    EXPECT_TRUE(search.Results.isEmpty());

    // The task iterator's next chunk: the count alone when no records are wanted.
    TOxCvTaskIterNextAnswer next;
    next.Tasks = { TOxCvTaskRec { .Id = QStringLiteral("{A}") }, TOxCvTaskRec { .Id = QStringLiteral("{B}") } };
    next.Count = 2;
    TOxMemoryStream out;
    TOxCvFieldWriter writer(out);
    // Writes the fields without a result in front, which is the place where OxCvReadAnswer starts.
    next.Fields(writer);
    for (const bool want : { true, false }) {
        // Both rounds read the same bytes, records included. Without the wish the reader takes the
        // count of 2 and leaves the list empty.
        out.SetPosition(0);
        TOxCvTaskIterNextAnswer back;
        back.WantRecords = want;
        OxCvReadAnswer<TOxCvOp::TaskIterNext>(out, Peer, back);
        EXPECT_EQ(back.Count, 2);
        EXPECT_EQ(back.Tasks.size(), want ? 2 : 0);
    }
}

} // namespace
