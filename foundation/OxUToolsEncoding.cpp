/*
 * Converts between bytes and their text forms: base64, percent-encoding, Unicode and legacy
 * charsets, plus a keyed stream cipher. AppendGroup does the base64 decoding for the three public
 * decoders, which differ in how they clean the text and limit the output. Both URL encoders pass a
 * byte test to PercentEncode, and DecodeTextBuffer picks its decoder from the answer of DetectBOM.
 * The string forms of the cipher allocate a result and call the buffer loops; DecipherBase64 puts
 * base64 decoding in front. DecodeCharset and EncodeCharset open an ICU converter for each call,
 * so no state lasts between calls.
 */
#include "OxUToolsEncoding.h"

#include "OxUToolsText.h"

#include <QStringDecoder>

#include <memory>
#include <unicode/ucnv.h>

namespace {

// Multiplier and increment of the cipher's state step. Both directions must use the same pair, and
// data enciphered with one pair cannot be read with another.
constexpr quint16 CipherC1 = 52845;
constexpr quint16 CipherC2 = 22719;

const char HexDigits[] = "0123456789ABCDEF";

// Value of a base64 character, -1 outside the alphabet.
int Base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

// Appends the one to three bytes of a group of four characters.
void AppendGroup(QByteArray& target, const QChar* group)
{
    // Four 6-bit values make 24 bits, first character highest: "TWFu" is 19, 22, 5, 46, which
    // gives 0x4D616E, the bytes of "Man".
    quint32 bits = 0;
    // Padding and foreign characters answer -1; without the clamp to 0 its set bits would
    // overwrite the values already gathered.
    for (int i = 0; i < 4; ++i)
        bits = (bits << 6) | quint32(qMax(0, Base64Value(group[i].unicode())));
    target.append(char(bits >> 16));
    if (group[2] == u'=')
        return;
    target.append(char((bits >> 8) & 0xFF));
    if (group[3] == u'=')
        return;
    target.append(char(bits & 0xFF));
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

template <typename KeepByte> QString PercentEncode(const QString& text, KeepByte keep)
{
    const QByteArray bytes = text.toUtf8();
    QString result;
    result.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        // A plain char may be negative, which would break the table index below. The test must
        // keep ASCII bytes only, since a kept byte is appended as one character.
        const auto b = quint8(byte);
        if (keep(b)) {
            result.append(QChar(b));
        } else {
            result.append(u'%');
            result.append(QChar(HexDigits[b >> 4]));
            result.append(QChar(HexDigits[b & 0x0F]));
        }
    }
    return result;
}

bool IsAsciiLetterOrDigit(quint8 b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

QString DecodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

QString Base64EncodeBuffer(const QByteArray& buffer, int lineLength, const QString& lineSeparator)
{
    const QString text = QString::fromLatin1(buffer.toBase64());
    if (lineLength <= 0 || text.size() <= lineLength)
        return text;
    QString result;
    // Room for the separators as well: 100 characters in lines of 76 need one, between a line of
    // 76 and a last one of 24.
    result.reserve(text.size() + (text.size() / lineLength) * lineSeparator.size());
    for (qsizetype start = 0; start < text.size(); start += lineLength) {
        if (start > 0)
            result.append(lineSeparator);
        result.append(QStringView(text).mid(start, lineLength));
    }
    return result;
}

QString Base64EncodeString(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

qsizetype Base64DecodeToBuffer(const QString& text, char* buffer, qsizetype bufferSize)
{
    if (bufferSize <= 0)
        return 0;
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ')
            clean.append(c);
    }
    // Rounds up to the groups needed to fill the buffer: for 4 bytes, two groups are decoded and
    // the copy below cuts their 6 bytes to 4.
    const qsizetype groups = qMin(clean.size() / 4, (bufferSize + 2) / 3);
    QByteArray decoded;
    decoded.reserve(groups * 3);
    for (qsizetype i = 0; i < groups; ++i)
        AppendGroup(decoded, clean.constData() + i * 4);
    const qsizetype copied = qMin(decoded.size(), bufferSize);
    memcpy(buffer, decoded.constData(), size_t(copied));
    return copied;
}

QByteArray Base64DecodeString(const QString& text)
{
    QString clean = text;
    clean.remove(u'\n');
    clean.remove(u'\r');
    // Unlike Base64DecodeToBuffer, a blank or tab inside the text stays and takes a place in its
    // group.
    clean = TrimText(clean);
    QByteArray result;
    if (clean.size() <= 3)
        return result;
    const qsizetype groups = clean.size() / 4;
    result.reserve(groups * 3);
    for (qsizetype i = 0; i < groups; ++i)
        AppendGroup(result, clean.constData() + i * 4);
    return result;
}

QByteArray Base64DecodeGroup(QStringView group)
{
    QByteArray result;
    if (group.size() >= 4)
        AppendGroup(result, group.data());
    return result;
}

QString UrlEncode(const QString& text)
{
    return PercentEncode(text, IsAsciiLetterOrDigit);
}

QString UrlEncodeUtf8(const QString& text)
{
    return PercentEncode(
        text, [](quint8 b) { return IsAsciiLetterOrDigit(b) || b == '-' || b == '.' || b == '_' || b == '~'; });
}

QString UrlDecode(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '+') {
            result.append(' ');
        } else if (c == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 && HexValue(bytes[i + 2]) >= 0) {
            // Works on bytes, so a character split over several escapes is whole before the final
            // UTF-8 reading: "%C3%A9" gives the two bytes of one letter. Skipping both digits
            // keeps "%2541" at "%41".
            result.append(char(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2])));
            i += 2;
        } else {
            result.append(c);
        }
    }
    return QString::fromUtf8(result);
}

QByteArray WideToUtf8(const QString& text)
{
    return text.toUtf8();
}

TOxBOMKind DetectBOM(const QByteArray& buffer)
{
    const auto size = buffer.size();
    if (size < 2)
        return bomNone;
    const auto b = [&buffer](qsizetype i) { return quint8(buffer[i]); };
    if (size >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF)
        return bomUtf8;
    if (b(0) == 0xFE && b(1) == 0xFF)
        return bomUtf16BE;
    // The UTF-32 mark begins with the UTF-16 one, so the longer must be ruled out first. UTF-16
    // text whose first character is U+0000 is therefore taken as UTF-32.
    if (b(0) == 0xFF && b(1) == 0xFE)
        return (size >= 4 && b(2) == 0 && b(3) == 0) ? bomUtf32LE : bomUtf16LE;
    if (size >= 4 && b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF)
        return bomUtf32BE;
    return bomNone;
}

QString DecodeTextBuffer(const QByteArray& buffer)
{
    const QByteArrayView bytes(buffer);
    switch (DetectBOM(buffer)) {
    case bomUtf8:
        // DetectBOM names a kind only when its whole mark is present, so the slices here stay
        // within the buffer.
        return QString::fromUtf8(bytes.sliced(3));
    case bomUtf16BE:
        return DecodeWith(QStringConverter::Utf16BE, bytes.sliced(2));
    case bomUtf16LE:
        return DecodeWith(QStringConverter::Utf16LE, bytes.sliced(2));
    case bomUtf32BE:
        return DecodeWith(QStringConverter::Utf32BE, bytes.sliced(4));
    case bomUtf32LE:
        return DecodeWith(QStringConverter::Utf32LE, bytes.sliced(4));
    case bomNone:
        break;
    }
    return QString::fromUtf8(buffer);
}

QString DecodeUtf8OrWindows1252(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder converts only when its result is assigned to a QString, so the error query must
    // come after this line. Being stateless, it also counts a sequence cut off at the end as an
    // error.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // 0x80..0x9F differ from Latin-1; the five unassigned codes stay as they are.
    static const char16_t high[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };
    // A single invalid sequence sends the whole text through the fallback; the first attempt, with
    // its replacement characters, is dropped.
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = quint8(c);
        text.append(QChar(b >= 0x80 && b <= 0x9F ? high[b - 0x80] : char16_t(b)));
    }
    return text;
}

void EncipherBuffer(const char* source, char* target, qsizetype count, quint16 key)
{
    quint16 state = key;
    for (qsizetype i = 0; i < count; ++i) {
        // The high byte of the state masks the data, and the enciphered byte feeds the next state.
        // With key 0x1234, 0x41 becomes 0x53 and the state 0xDE3A, so the next mask is 0xDE.
        const auto out = quint8(quint8(source[i]) ^ (state >> 8));
        target[i] = char(out);
        // Unsigned 32-bit arithmetic holds the largest product; the cast then keeps the low 16
        // bits.
        state = quint16((quint32(out) + state) * CipherC1 + CipherC2);
    }
}

void DecipherBuffer(const char* source, char* target, qsizetype count, quint16 key)
{
    quint16 state = key;
    for (qsizetype i = 0; i < count; ++i) {
        // Read before the target is written, because the state needs the enciphered byte even when
        // both buffers are the same.
        const auto in = quint8(source[i]);
        target[i] = char(in ^ (state >> 8));
        state = quint16((quint32(in) + state) * CipherC1 + CipherC2);
    }
}

QByteArray EncipherString(const QByteArray& bytes, quint16 key)
{
    QByteArray result(bytes.size(), Qt::Uninitialized);
    EncipherBuffer(bytes.constData(), result.data(), bytes.size(), key);
    return result;
}

QByteArray DecipherString(const QByteArray& bytes, quint16 key)
{
    QByteArray result(bytes.size(), Qt::Uninitialized);
    DecipherBuffer(bytes.constData(), result.data(), bytes.size(), key);
    return result;
}

QByteArray DecipherBase64(const QString& text, quint16 key, qsizetype maxLength)
{
    QByteArray work = Base64DecodeString(text);
    // Cutting before deciphering is harmless to the rest: each byte depends only on the key and
    // the bytes before it.
    if (maxLength >= 0 && work.size() > maxLength)
        work.truncate(maxLength);
    char* data = work.data();
    DecipherBuffer(data, data, work.size(), key);
    return work;
}

namespace {

struct TConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

TConverter OpenConverter(const QString& charset)
{
    const QByteArray name = charset.trimmed().toLatin1();
    // An empty name counts as an unknown charset and never reaches ICU.
    if (name.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    TConverter converter(ucnv_open(name.constData(), &status));
    return U_SUCCESS(status) ? std::move(converter) : TConverter();
}

} // namespace

QString DecodeCharset(const QByteArray& bytes, const QString& charset, bool* ok)
{
    const TConverter converter = OpenConverter(charset);
    // Reports only whether the charset opened: it stays true for empty input and for a conversion
    // that fails later.
    if (ok)
        *ok = bool(converter);
    if (!converter || bytes.isEmpty())
        return {};
    // Every byte gives at most two UTF-16 units, plus what a flush may add.
    std::u16string target(size_t(bytes.size()) * 2 + 16, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(
        converter.get(), target.data(), int32_t(target.size()), bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar*>(target.data()), length);
}

QByteArray EncodeCharset(const QString& text, const QString& charset, bool* ok)
{
    const TConverter converter = OpenConverter(charset);
    if (ok)
        *ok = bool(converter);
    if (!converter || text.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // First pass with no target, only to measure. The overflow status is the expected answer here,
    // so the check below lets it through.
    const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, source, int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    QByteArray target(needed, '\0');
    // ICU calls do nothing when handed a failed status, so the overflow of the measuring pass must
    // be cleared.
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    // The target has no room for a terminating zero; ICU reports that as a warning, which still
    // counts as success.
    ucnv_fromUChars(converter.get(), target.data(), needed, source, int32_t(text.size()), &status);
    return U_SUCCESS(status) ? target : QByteArray();
}
