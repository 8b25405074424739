/*
 * Tests Base64, percent coding, byte order marks and a keyed byte cipher, mostly by running tables
 * of inputs against expected results. Base64 output is also compared with Python's own module, and
 * the cipher with fixed vectors, so an encoder and decoder that share the same mistake cannot pass
 * by agreeing with each other. SampleBytes feeds both the Base64 and the cipher tests with
 * repeatable binary data.
 */
#include "OxTestSupport.h"
#include "OxUToolsEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Takes ints so that values above 0x7F need no casts, and keeps zero bytes, at which a QByteArray
// built from a plain literal would stop.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int v : values)
        result.append(char(v));
    return result;
}

// Deterministic bytes covering all 256 values.
QByteArray SampleBytes(qsizetype size)
{
    QByteArray result(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform,
        // and a shorter sample is a prefix of a longer one.
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods. The first state is 0xD3DC167E, which gives the byte 0xDC.
        result[i] = char(state >> 16);
    }
    return result;
}

} // namespace

TEST(OxUToolsEncodingBase64, EncodesOneLine)
{
    // The last row reaches both symbols outside letters and digits: FB FF BF splits into the
    // six-bit values 62, 63, 62, 63, which are "+/+/".
    const struct {
        QByteArray input;
        QString expected;
    } cases[] = {
        { QByteArray(), QString() },
        { "a", "YQ==" },
        { "ab", "YWI=" },
        { "abc", "YWJj" },
        { Bytes({ 0xFB, 0xFF, 0xBF }), "+/+/" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64EncodeString(c.input), c.expected);
        EXPECT_EQ(Base64EncodeBuffer(c.input), c.expected);
    }
    // 70000 bytes make 23334 groups of three, the last one padded, and 23334 * 4 = 93336
    // characters.
    EXPECT_EQ(Base64EncodeString(QByteArray(70000, 'x')).size(), 93336);
}

TEST(OxUToolsEncodingBase64, CutsLinesWithTheSeparatorBetweenThem)
{
    // 65 bytes make 22 groups, so 88 characters, cut into 64 and 24.
    const QString sixtyFive = Base64EncodeBuffer(SampleBytes(65), 64, QStringLiteral("\r\n"));
    const QStringList lines = sixtyFive.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 64);
    EXPECT_EQ(lines[1].size(), 24);

    // 48 bytes fill one line of 64 characters exactly, and no separator may follow it.
    const QString fortyEight = Base64EncodeBuffer(SampleBytes(48), 64, QStringLiteral("\r\n"));
    EXPECT_EQ(fortyEight.size(), 64);
    EXPECT_FALSE(fortyEight.contains(u'\r'));

    // A line length of 0 turns wrapping off, so the separator passed here goes unused.
    EXPECT_EQ(Base64EncodeBuffer(SampleBytes(10), 0, QStringLiteral("\r\n")), Base64EncodeString(SampleBytes(10)));
}

TEST(OxUToolsEncodingBase64, MatchesPythonBase64Module)
{
    // 57 bytes fill a 76-character line exactly, so 56, 57 and 58 test both sides of the first
    // break. The small lengths go through the padding cases.
    const QList<int> lengths { 0, 1, 2, 3, 4, 5, 44, 45, 46, 56, 57, 58, 100, 999, 70000 };
    QStringList args;
    for (const int length : lengths)
        args << QString::number(length);
    const QByteArray data = SampleBytes(70000);
    // Python reads the full sample once and slices a prefix for each argument, printing pairs of
    // one-line and wrapped text in the order of the lengths.
    const QString script = QStringLiteral(
        "import base64, json, sys\n"
        "data = sys.stdin.buffer.read()\n"
        "out = []\n"
        "for n in map(int, sys.argv[1:]):\n"
        "    out.append([base64.b64encode(data[:n]).decode(), base64.encodebytes(data[:n]).decode()])\n"
        "print(json.dumps(out))\n");
    const auto output = OxRunPython(script, data, args);
    if (!output)
        GTEST_SKIP() << "python3 is not installed";
    const QJsonArray results = QJsonDocument::fromJson(*output).array();
    // Stops the test here on a mismatch, since the loop below pairs results and lengths by index.
    ASSERT_EQ(results.size(), lengths.size());
    for (int i = 0; i < lengths.size(); ++i) {
        const QByteArray input = data.left(lengths[i]);
        const QString oneLine = results[i].toArray()[0].toString();
        QString wrapped = results[i].toArray()[1].toString();
        EXPECT_EQ(Base64EncodeString(input), oneLine) << lengths[i];
        // Python ends every line, the last one too, with LF; ours puts the separator only between lines.
        if (wrapped.endsWith(u'\n'))
            wrapped.chop(1);
        EXPECT_EQ(Base64EncodeBuffer(input, 76, QStringLiteral("\n")), wrapped) << lengths[i];
        EXPECT_EQ(Base64DecodeString(oneLine), input) << lengths[i];
        EXPECT_EQ(Base64DecodeString(wrapped), input) << lengths[i];
    }
}

// White space is dropped before the characters are grouped in fours, so a group may span a line
// break. An incomplete last group yields nothing: "YWJjYQ" gives only "abc". Characters outside
// the alphabet are not skipped but count as zero bits, hence three zero bytes for "!!!!".
TEST(OxUToolsEncodingBase64, DecodesStringIgnoringLineBreaksAndPartialGroups)
{
    const struct {
        QString input;
        QByteArray expected;
    } cases[] = {
        { "", QByteArray() },
        { "YWJ", QByteArray() },
        { "  YWJj  ", "abc" },
        { "YW\r\nJj\nYQ==", "abca" },
        { "YWJjYQ", "abc" },
        { "YWI=", "ab" },
        { "YQ==", "a" },
        { "!!!!", Bytes({ 0, 0, 0 }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64DecodeString(c.input), c.expected) << c.input.toStdString();
}

// A "=" in third place ends the group after one byte, whatever the fourth character is, and fewer
// than four characters give no bytes.
TEST(OxUToolsEncodingBase64, DecodesGroups)
{
    EXPECT_EQ(Base64DecodeGroup(u"YWJj"), QByteArray("abc"));
    EXPECT_EQ(Base64DecodeGroup(u"YWI="), QByteArray("ab"));
    EXPECT_EQ(Base64DecodeGroup(u"YQ=="), QByteArray("a"));
    EXPECT_EQ(Base64DecodeGroup(u"YQ=j"), QByteArray("a"));
    EXPECT_EQ(Base64DecodeGroup(u"YW"), QByteArray());
}

TEST(OxUToolsEncodingBase64, DecodeToBufferNeverAnswersMoreThanItCopied)
{
    char buffer[16] = {};
    EXPECT_EQ(Base64DecodeToBuffer(QStringLiteral(" YW\tJj\r\nZGVm "), buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), QByteArray("abcdef"));

    char small[4] = {};
    // The text holds nine bytes, but the buffer takes four, so copying stops inside the second
    // group. The answer is the count copied, not the size needed.
    EXPECT_EQ(Base64DecodeToBuffer(QStringLiteral("YWJjZGVmZ2hp"), small, sizeof small), 4);
    // The explicit length matters, as the full buffer has no room for a terminating zero.
    EXPECT_EQ(QByteArray(small, 4), QByteArray("abcd"));

    EXPECT_EQ(Base64DecodeToBuffer(QStringLiteral("YWJj"), small, 0), 0);
}

// Decoding is a single pass: "%2541" turns into "%41" and is not decoded again. In "%%41" the
// first "%" stays and scanning resumes at the very next character, which finds "%41". Escapes are
// collected as UTF-8 bytes, so "%C3%A9" becomes one character.
TEST(OxUToolsEncodingPercent, Decodes)
{
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        { "%2541", "%41" },
        { "a%2Bb", "a+b" },
        { "a+b", "a b" },
        { "a%2fb%2F", "a/b/" },
        { "%C3%A9t%C3%A9", QString::fromUtf8("\xC3\xA9t\xC3\xA9") },
        // A "%" without two hexadecimal digits stays as it is.
        { "100%", "100%" },
        { "%4", "%4" },
        { "%zz", "%zz" },
        { "%4g1", "%4g1" },
        { "%%41", "%A" },
        { "50%+off", "50% off" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecode(c.input), c.expected) << c.input.toStdString();
}

// Both encoders escape the UTF-8 bytes of the text and write a space as "%20", not "+". They
// differ on "-", "_", "." and "~", which UrlEncode escapes and UrlEncodeUtf8 leaves alone.
TEST(OxUToolsEncodingPercent, Encodes)
{
    const struct {
        QString input;
        QString plain;
        QString utf8;
    } cases[] = {
        { "a b/c", "a%20b%2Fc", "a%20b%2Fc" },
        { "a-b_c.d~e", "a%2Db%5Fc%2Ed%7Ee", "a-b_c.d~e" },
        { QString::fromUtf8("\xC3\xA9"), "%C3%A9", "%C3%A9" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncode(c.input), c.plain) << c.input.toStdString();
        EXPECT_EQ(UrlEncodeUtf8(c.input), c.utf8) << c.input.toStdString();
        EXPECT_EQ(UrlDecode(c.plain), c.input);
    }
    EXPECT_EQ(WideToUtf8(QString::fromUtf8("\xE2\x82\xAC")), QByteArray("\xE2\x82\xAC"));
}

// The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to be
// tried first. With only three bytes, FF FE 00, the answer is still UTF-16LE. A cut-off mark such
// as EF BB counts as none.
TEST(OxUToolsEncodingBOM, DetectsMarks)
{
    const struct {
        QByteArray input;
        TOxBOMKind expected;
    } cases[] = {
        { QByteArray(), bomNone },
        { Bytes({ 0xFF }), bomNone },
        { Bytes({ 0xEF, 0xBB }), bomNone },
        { Bytes({ 0xEF, 0xBB, 0xBF }), bomUtf8 },
        { Bytes({ 0xFE, 0xFF, 0x00, 0x41 }), bomUtf16BE },
        { Bytes({ 0xFF, 0xFE }), bomUtf16LE },
        { Bytes({ 0xFF, 0xFE, 0x41, 0x00 }), bomUtf16LE },
        { Bytes({ 0xFF, 0xFE, 0x00 }), bomUtf16LE },
        { Bytes({ 0xFF, 0xFE, 0x00, 0x00 }), bomUtf32LE },
        { Bytes({ 0x00, 0x00, 0xFE, 0xFF }), bomUtf32BE },
        { QByteArray("plain"), bomNone },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectBOM(c.input), c.expected) << c.input.toHex().toStdString();
}

TEST(OxUToolsEncodingBOM, DecodesTextByItsMark)
{
    // Beyond Latin-1 and beyond the basic plane, so that no form can pass by dropping bytes.
    const QString text = QString::fromUtf8("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E");
    const struct {
        QStringConverter::Encoding encoding;
        QByteArray mark;
    } cases[] = {
        { QStringConverter::Utf8, Bytes({ 0xEF, 0xBB, 0xBF }) },
        { QStringConverter::Utf16BE, Bytes({ 0xFE, 0xFF }) },
        { QStringConverter::Utf16LE, Bytes({ 0xFF, 0xFE }) },
        { QStringConverter::Utf32BE, Bytes({ 0x00, 0x00, 0xFE, 0xFF }) },
        { QStringConverter::Utf32LE, Bytes({ 0xFF, 0xFE, 0x00, 0x00 }) },
    };
    for (const auto& c : cases) {
        // A new encoder for each row keeps converter state from carrying over. By default it
        // writes no mark, so the mark is put in front by hand below.
        QStringEncoder encoder(c.encoding);
        const QByteArray body = encoder.encode(text);
        EXPECT_EQ(DecodeTextBuffer(c.mark + body), text) << c.mark.toHex().toStdString();
    }
    // Without a mark the bytes are read as UTF-8.
    EXPECT_EQ(DecodeTextBuffer(text.toUtf8()), text);
    EXPECT_EQ(DecodeTextBuffer(QByteArray()), QString());
}

// Each byte is XORed with the high byte of a 16-bit key, and the resulting cipher byte goes into
// the next key. For 4711, which is 0x1267, "S" gives 0x53 ^ 0x12 = 0x41; the next key is (0x41 +
// 4711) * 52845 + 22719 modulo 65536 = 0x7A47, so "e" gives 0x65 ^ 0x7A = 0x1F.
TEST(OxUToolsEncodingCipher, MatchesTheKnownKeystream)
{
    // Computed with the Type 1 font cipher (c1 52845, c2 22719) outside this code.
    EXPECT_EQ(EncipherString("Secret password!", 4711).toHex(), QByteArray("411dd5c78527c0cd157f639ed7aca83f"));
    EXPECT_EQ(EncipherString(QByteArray(4, '\0'), 55665).toHex(), QByteArray("d9d66f63"));
    EXPECT_EQ(DecipherBase64(QStringLiteral("QR/oYcMUE/4NHZe7Ds+Dnv=="), 4711), QByteArray("Secret password!"));
    // The third argument limits the clear text to its first six bytes.
    EXPECT_EQ(DecipherBase64(QStringLiteral("QR/oYcMUE/4NHZe7Ds+Dnv=="), 4711, 6), QByteArray("Secret"));
}

TEST(OxUToolsEncodingCipher, RoundTripsInPlaceAndEmpty)
{
    const QByteArray clear = SampleBytes(1000);
    for (const quint16 key : { quint16(0), quint16(1), quint16(4711), quint16(0xFFFF) }) {
        QByteArray buffer = clear;
        // Non-const data() detaches the copy from clear, which would otherwise share its storage
        // and be overwritten too.
        char* data = buffer.data();
        // Source and destination are the same memory. As the next key depends on the cipher byte,
        // deciphering has to use that byte before the clear one replaces it.
        EncipherBuffer(data, data, buffer.size(), key);
        // Compares whole buffers, because keys 0 and 1 have a zero high byte and leave the first
        // byte unchanged.
        EXPECT_NE(buffer, clear);
        DecipherBuffer(data, data, buffer.size(), key);
        EXPECT_EQ(buffer, clear) << key;
        EXPECT_EQ(DecipherString(EncipherString(clear, key), key), clear);
    }
    EXPECT_EQ(EncipherString(QByteArray(), 5), QByteArray());
    EXPECT_EQ(DecipherString(QByteArray(), 5), QByteArray());
    EXPECT_EQ(DecipherBase64(QString(), 5), QByteArray());
}
