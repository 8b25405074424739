/*
 * Text helpers for QString and QByteArray: searching, trimming, wrapping, number scanning, address
 * checks, id making and hashing. Searches take and return 1-based positions, with 0 for "not
 * found", and convert to 0-based indexes inside. Their public overloads pass through to templates
 * in the unnamed namespace, where a fold functor picks exact or case-blind comparison. The
 * scanners move the caller's position only when they succeed. The mail and host checks share one
 * domain checker. The only state kept between calls is the last id stamp in NewGUIDString.
 */
#include "OxUToolsText.h"

#include "OxStringList.h"
#include "OxUExceptions.h"

#include <cstring>
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kTab = u'\t';

bool IsAsciiLower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool IsAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

QChar AsciiUpper(QChar c)
{
    return IsAsciiLower(c.unicode()) ? QChar(c.unicode() - u'a' + u'A') : c;
}

// Bytes from 128 up lie outside the tested range and pass unchanged, so UTF-8 sequences survive
// the folding.
char AsciiUpper(char c)
{
    return IsAsciiLower(uchar(c)) ? char(c - 'a' + 'A') : c;
}

// Covers every code unit up to 32, so tabs, line ends and NUL count too; 127 and the no-break
// space do not.
bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool IsBlankOrTab(QChar c)
{
    return c.unicode() == kBlank || c.unicode() == kTab;
}

// The skip table has one entry per byte value. Text characters are keyed by
// their low byte: characters that share a key get the smallest of their
// shifts, which is never more than the true shift of any of them.
uint SkipKey(QChar c)
{
    // For example "A" (U+0041) and U+0141 share entry 0x41.
    return c.unicode() & 0xFFu;
}

uint SkipKey(char c)
{
    return uchar(c);
}

struct FoldExact {
    QChar operator()(QChar c) const { return c; }
    char operator()(char c) const { return c; }
};

// Text folds by Unicode, bytes by ASCII only, so "ä" finds "Ä" in a QString but not in a
// QByteArray. Both map one unit to one unit, which keeps positions in the folded and the original
// text the same.
struct FoldUpper {
    QChar operator()(QChar c) const { return c.toUpper(); }
    char operator()(char c) const { return AsciiUpper(c); }
};

// The usable lengths: never more than the data holds, so a caller's
// oversized length cannot make the search read past the end.
template <typename Text> int ClampLength(const Text& data, int length)
{
    // A negative length becomes 0, which the callers treat as nothing to search.
    return int(std::min<qsizetype>(std::max(length, 0), data.size()));
}

// Folds the pattern once up front, so that the search loops need to fold only the text side.
template <typename Text, typename Fold> Text FoldedPrefix(const Text& text, int length, Fold fold)
{
    Text folded = text.left(length);
    for (auto& c : folded)
        c = fold(c);
    return folded;
}

// A Horspool search: the pattern is compared from its last character back, and after a mismatch
// the window moves by the shift of the text character under its last place. Gives the first match
// that begins at or after start; a start below 1 counts as 1.
template <typename Text, typename Fold>
int SearchForward(const Text& text, const Text& pattern, int textLen, int patternLen, int start, Fold fold)
{
    textLen = ClampLength(text, textLen);
    patternLen = ClampLength(pattern, patternLen);
    if (textLen <= 0 || patternLen <= 0 || textLen < start || textLen < patternLen)
        return 0;
    start = std::max(start, 1);

    const Text folded = FoldedPrefix(pattern, patternLen, fold);
    std::array<int, 256> skip;
    skip.fill(patternLen);
    // Later places overwrite earlier ones, so the smallest shift wins: "ABCAB" gives A 1, B 3, C 2
    // and the rest 5. The last character is left out because its shift would be 0 and the search
    // would stand still.
    for (int i = 0; i < patternLen - 1; ++i)
        skip[SkipKey(folded.at(i))] = patternLen - 1 - i;

    // last is the index of the text character under the pattern's last one, so the window ends
    // inside the text as long as last is below textLen.
    for (qsizetype last = OxPosToIndex(start) + patternLen - 1; last < textLen;) {
        qsizetype t = last;
        qsizetype p = patternLen - 1;
        while (p >= 0 && fold(text.at(t)) == folded.at(p)) {
            --t;
            --p;
        }
        // The comparison has run one step past the pattern's front, so the match begins at t + 1.
        if (p < 0)
            return OxIndexToPos(t + 1);
        // The key is the window's last character, folded as the table was, wherever the mismatch
        // occurred. Every shift is at least 1.
        last += skip[SkipKey(fold(text.at(last)))];
    }
    return 0;
}

// Tries start places from right to left and gives the last match that begins at or before start. A
// start of 0 means the rightmost place where the pattern fits: for 10 characters and a pattern of
// 3 that is 8.
template <typename Text, typename Fold>
int SearchBackwardIn(const Text& text, const Text& pattern, int textLen, int patternLen, int start, Fold fold)
{
    textLen = ClampLength(text, textLen);
    patternLen = ClampLength(pattern, patternLen);
    if (textLen <= 0 || patternLen <= 0)
        return 0;
    const int lastStart = textLen - patternLen + 1;
    // This also keeps i + p inside the text below. A pattern longer than the text makes lastStart
    // 0 or less, so the loop does not run and the answer is 0.
    if (start == 0 || start > lastStart)
        start = lastStart;

    const Text folded = FoldedPrefix(pattern, patternLen, fold);
    for (qsizetype i = OxPosToIndex(start); i >= 0; --i) {
        if (fold(text.at(i)) != folded.at(0))
            continue;
        qsizetype p = 1;
        while (p < patternLen && fold(text.at(i + p)) == folded.at(p))
            ++p;
        if (p == patternLen)
            return OxIndexToPos(i);
    }
    return 0;
}

template <typename Text, typename Char> int PosInBuffer(const Text& buffer, int length, Char c, int start)
{
    length = ClampLength(buffer, length);
    if (start > length)
        return 0;
    for (qsizetype i = OxPosToIndex(std::max(start, 1)); i < length; ++i) {
        if (buffer.at(i) == c)
            return OxIndexToPos(i);
    }
    return 0;
}

// Looks only at the first count characters, from the last of them backwards.
template <typename Text, typename Char> int LastPosInBuffer(Char c, const Text& buffer, int count)
{
    for (qsizetype i = ClampLength(buffer, count) - 1; i >= 0; --i) {
        if (buffer.at(i) == c)
            return OxIndexToPos(i);
    }
    return 0;
}

// Domain labels of letters, digits and inner hyphens, separated by dots,
// at least two of them. A label may begin with a digit (RFC 1123), but the
// last one may not be all digits, so a dotted IPv4 address is not a name.
bool IsValidDomain(QStringView domain)
{
    // LabelStart holds at the beginning and after each dot, where only a letter or digit may
    // follow. Hyphens may repeat inside a label, but a dot right after one is refused.
    enum { LabelStart, InLabel, AfterHyphen } state = LabelStart;
    // Counts the labels closed by a dot; the last one has no dot and is added in the final test.
    int labels = 0;
    bool labelAllDigits = true;
    for (const QChar c : domain) {
        const bool letterOrDigit = IsAlphaNumChar(c);
        switch (state) {
        case LabelStart:
            if (!letterOrDigit)
                return false;
            labelAllDigits = IsDigitChar(c);
            state = InLabel;
            break;
        case InLabel:
            if (c == u'-')
                state = AfterHyphen;
            else if (c == u'.') {
                ++labels;
                state = LabelStart;
            } else if (letterOrDigit)
                labelAllDigits = labelAllDigits && IsDigitChar(c);
            else
                return false;
            break;
        case AfterHyphen:
            if (letterOrDigit) {
                // A hyphen makes the label more than digits, so "1-2" may stand as the last label.
                labelAllDigits = false;
                state = InLabel;
            } else if (c != u'-')
                return false;
            break;
        }
    }
    return state == InLabel && labels + 1 >= 2 && !labelAllDigits;
}

// Every code unit from 128 up is accepted, so names outside ASCII pass. Controls, the blank and
// the listed separators are not part of an atom.
bool IsAtomChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 128)
        return true;
    if (u <= 32 || u == 127)
        return false;
    return !QStringView(u"\"(),./:;<>@[\\]").contains(c);
}

// Reads hexadecimal digits from index i while they fit below the limit.
template <typename Value>
Value ReadHex(const QString& text, qsizetype& i, int& digitCount, Value limit, const char* overflowMessage)
{
    Value value = 0;
    digitCount = 0;
    for (; i < text.size(); ++i) {
        // The index in the digit text is the digit's value; lower-case digits are accepted through
        // the upper-casing.
        const int digit = QStringView(u"0123456789ABCDEF").indexOf(AsciiUpper(text.at(i)));
        if (digit < 0)
            break;
        // Tested before the shift, while no bit is lost yet. With a 32-bit limit the bound is
        // 0x0FFFFFFF, so FFFFFFFF is read in full and a ninth digit raises. Leading zeros never
        // raise, so digitCount may exceed 8.
        if (value > (limit >> 4))
            throw EOverflow(QString::fromLatin1(overflowMessage));
        value = Value(value << 4) | Value(digit);
        ++digitCount;
    }
    return value;
}

} // namespace

bool IsAlphaNumChar(QChar c)
{
    return IsAlphaChar(c) || IsDigitChar(c);
}

bool IsAlphaChar(QChar c)
{
    return IsAsciiUpper(c.unicode()) || IsAsciiLower(c.unicode());
}

bool IsDigitChar(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool IsHexDigitUpper(QChar c)
{
    return IsDigitChar(c) || (c.unicode() >= u'A' && c.unicode() <= u'F');
}

// Looks at the characters and not at their order, so "1-2" and "1.2.3" answer true as well; an
// empty text answers false.
bool IsNumericString(const QString& text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return IsDigitChar(c) || c == u'.' || c == u'-'; });
}

int IntMin(int a, int b)
{
    return std::min(a, b);
}

int IntMax(int a, int b)
{
    return std::max(a, b);
}

// Reverses the byte order: 0x11223344 becomes 0x44332211.
quint32 SwapBytes32(quint32 value)
{
    return qbswap(value);
}

int CountSetBits(quint32 value)
{
    return std::popcount(value);
}

int SearchBM(const QString& text, const QString& pattern, int textLen, int patternLen, int start)
{
    return SearchForward(text, pattern, textLen, patternLen, start, FoldExact());
}

int SearchBM(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start)
{
    return SearchForward(text, pattern, textLen, patternLen, start, FoldExact());
}

int SearchBMNoCase(const QString& text, const QString& pattern, int textLen, int patternLen, int start)
{
    return SearchForward(text, pattern, textLen, patternLen, start, FoldUpper());
}

int SearchBMNoCase(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start)
{
    return SearchForward(text, pattern, textLen, patternLen, start, FoldUpper());
}

int SearchBackward(const QString& text, const QString& pattern, int textLen, int patternLen, int start)
{
    return SearchBackwardIn(text, pattern, textLen, patternLen, start, FoldExact());
}

int SearchBackward(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start)
{
    return SearchBackwardIn(text, pattern, textLen, patternLen, start, FoldExact());
}

int SearchBackwardNoCase(const QString& text, const QString& pattern, int textLen, int patternLen, int start)
{
    return SearchBackwardIn(text, pattern, textLen, patternLen, start, FoldUpper());
}

int SearchBackwardNoCase(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start)
{
    return SearchBackwardIn(text, pattern, textLen, patternLen, start, FoldUpper());
}

// endPos limits where the match begins, not where it ends: "ab" in "abab" is found at 3 for endPos
// 3, although it reaches to 4, and at 1 for endPos 2.
int LastPosStr(const QString& pattern, const QString& text, int endPos)
{
    if (pattern.isEmpty() || endPos < 1)
        return 0;
    const qsizetype from = std::min(OxPosToIndex(endPos), text.size() - pattern.size());
    // lastIndexOf treats a negative start as "from the end".
    if (from < 0)
        return 0;
    return OxIndexToPos(text.lastIndexOf(pattern, from));
}

// An empty pattern is answered here because indexOf would find it at index 0 and so report a
// match.
int PosStr(const QString& pattern, const QString& text)
{
    return pattern.isEmpty() ? 0 : OxIndexToPos(text.indexOf(pattern));
}

int PosChar(QChar c, const QString& text)
{
    return OxIndexToPos(text.indexOf(c));
}

int PosCharEx(const QString& text, QChar c, int start)
{
    return PosInBuffer(text, int(text.size()), c, start);
}

int PosCharInBuffer(const QString& buffer, int length, QChar c, int start)
{
    return PosInBuffer(buffer, length, c, start);
}

int PosCharInBuffer(const QByteArray& buffer, int length, char c, int start)
{
    return PosInBuffer(buffer, length, c, start);
}

int LastPosChar(QChar c, const QString& text)
{
    return OxIndexToPos(text.lastIndexOf(c));
}

int LastPosCharIn(QChar c, const QString& buffer, int count)
{
    return LastPosInBuffer(c, buffer, count);
}

int LastPosCharIn(char c, const QByteArray& buffer, int count)
{
    return LastPosInBuffer(c, buffer, count);
}

int PosWide(const QString& pattern, const QString& text)
{
    return PosStr(pattern, text);
}

int CountChar(QChar c, const QString& text, bool caseSensitive)
{
    if (caseSensitive)
        return int(text.count(c, Qt::CaseSensitive));
    const QChar upper = c.toUpper();
    return int(std::count_if(text.begin(), text.end(), [upper](QChar t) { return t.toUpper() == upper; }));
}

// The sizes are compared first, so memcmp reads equally many bytes from both. Nothing is
// normalised: a composed and a decomposed accent differ.
bool SameStrExact(const QString& a, const QString& b)
{
    // As raw code units: Qt's equality walks them one by one, and ids are
    // compared by the thousand. A text shared by both is not compared.
    return a.size() == b.size()
        && (a.constData() == b.constData()
            || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

// Takes the first token off the text and leaves what follows the delimiter: "a;b;c" gives "a" and
// leaves "b;c". Without a delimiter in it, or with an empty delimiter, the whole text is the token
// and the text becomes empty. "a;" also leaves an empty text, so a loop that runs until the text
// is empty does not see the last, empty token.
QString CutToken(QString& text, const QString& delimiter, bool ignoreCase)
{
    qsizetype at = -1;
    if (!delimiter.isEmpty()) {
        // ASCII upper-casing keeps the length, so the index holds for the original.
        at = ignoreCase ? UpperCaseAscii(text).indexOf(UpperCaseAscii(delimiter)) : text.indexOf(delimiter);
    }
    QString token;
    if (at < 0) {
        token = text;
        text.clear();
    } else {
        token = text.left(at);
        text = text.mid(at + delimiter.size());
    }
    return token;
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The
// list's former content is replaced.
void SplitToList(const QString& text, QChar separator, QStringList& list)
{
    list = text.split(separator, Qt::KeepEmptyParts);
}

void SplitToList(const QString& text, QChar separator, TOxStringList& list)
{
    list.Clear();
    for (const QString& part : text.split(separator, Qt::KeepEmptyParts))
        list.Add(part);
}

// Changes a to z only and never the length; CutToken relies on that to use an index from the
// upper-cased copy in the original.
QString UpperCaseAscii(const QString& text)
{
    QString result = text;
    for (auto& c : result)
        c = AsciiUpper(c);
    return result;
}

QString LowerCaseAscii(const QString& text)
{
    QString result = text;
    for (auto& c : result) {
        if (IsAsciiUpper(c.unicode()))
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return result;
}

QString TrimText(const QString& text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && IsControlOrBlank(text.at(first)))
        ++first;
    // Stopping at first keeps the length from going negative when the text is all blanks; the
    // result is then empty.
    while (end > first && IsControlOrBlank(text.at(end - 1)))
        --end;
    return text.mid(first, end - first);
}

// Removes just these four characters, a narrower set than TrimText and CollapseWhitespace use; a
// form feed, for one, stays.
QString RemoveWhitespace(const QString& text)
{
    QString result = text;
    result.removeIf([](QChar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; });
    return result;
}

// The blank for a run is written only when another character follows. A leading run therefore
// leaves one blank and a trailing run leaves nothing: "\t a \n b  " gives " a b".
QString CollapseWhitespace(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        if (IsControlOrBlank(c)) {
            inRun = true;
            continue;
        }
        if (inRun)
            result += QChar(kBlank);
        inRun = false;
        result += c;
    }
    return result;
}

QString ReplaceChar(const QString& text, QChar oldChar, QChar newChar)
{
    QString result = text;
    return result.replace(oldChar, newChar);
}

QString InsertEvery(const QString& text, int runLength, const QString& separator)
{
    // A run length of 0 would never advance the loop below.
    if (runLength <= 0)
        return text;
    QString result;
    // The separator goes between runs only, and the last run may be shorter: "ABCDE" with 2 and
    // "-" gives "AB-CD-E".
    for (qsizetype i = 0; i < text.size(); i += runLength) {
        if (i > 0)
            result += separator;
        result += text.mid(i, runLength);
    }
    return result;
}

QString CenterText(const QString& text, int width)
{
    if (text.size() >= width)
        return text;
    const qsizetype padding = width - text.size();
    // An odd blank goes to the right: "ab" in width 5 gets one blank before it and two after it.
    const qsizetype left = padding / 2;
    return QString(left, QChar(kBlank)) + text + QString(padding - left, QChar(kBlank));
}

// Shortens from the middle, so the beginning and the end stay readable. The width is in whatever
// unit textWidth measures, and the text is measured again after each cut because characters may
// differ in width. A text that measures 0 or less gives an empty result.
QString EllipsizeText(const QString& text, const std::function<int(const QString&)>& textWidth, int width)
{
    const QString dots = QStringLiteral("...");
    int current = textWidth(text);
    if (current <= 0)
        return QString();
    QString left = text.left(text.size() / 2);
    QString right = text.mid(left.size());
    QString result = text;
    while (current > width) {
        // Once both halves are gone nothing more can be cut; the dots alone
        // are the shortest answer even where they do not fit.
        if (left.isEmpty() && right.isEmpty())
            break;
        const qint64 excess = current - width;
        const qint64 length = left.size() + right.size();
        // The share of characters that matches the excess width, rounded up. For 20 characters
        // measuring 100 with 60 allowed, it is 8.
        const qint64 cut = (length * excess + current - 1) / current;
        // Three more make room for the dots, and each half loses half of the sum: 8 + 3 gives 5 a
        // side. At least one character goes in every round, so the loop ends.
        const qsizetype k = std::max<qint64>(cut + 3, 2) / 2;
        left.chop(k);
        right.remove(0, k);
        result = left + dots + right;
        current = textWidth(result);
        // The next round would divide by this measure.
        if (current <= 0)
            break;
    }
    return result;
}

// Cuts the text into segments that end with a line break or a break character and starts a new
// line only between segments, so a longer word is never split.
QString WrapTextEx(const QString& text, const QString& lineBreak, const QString& breakChars, int maxCol)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    // The column where the next character of the current line goes.
    qsizetype column = 1;
    qsizetype segmentStart = 0;
    while (segmentStart < text.size()) {
        qsizetype i = segmentStart;
        bool endsWithLineBreak = false;
        bool endsWithBreakChar = false;
        while (i < text.size()) {
            // The line break is tested before the break characters, so it is taken whole even if
            // one of its characters is also a break character.
            if (!lineBreak.isEmpty() && QStringView(text).mid(i).startsWith(lineBreak)) {
                i += lineBreak.size();
                endsWithLineBreak = true;
                break;
            }
            if (breakChars.contains(text.at(i))) {
                ++i;
                endsWithBreakChar = true;
                break;
            }
            ++i;
        }
        const QStringView segment = QStringView(text).mid(segmentStart, i - segmentStart);
        segmentStart = i;

        if (endsWithLineBreak) {
            // A break already in the text is kept, and counting restarts on the new line.
            result += segment;
            column = 1;
            continue;
        }
        // The closing break character is not counted, so a blank may hang over the edge. For "aaa
        // bbb ccc" with maxCol 8, "bbb " begins at column 5 and its text ends at 7, so it fits;
        // "ccc" would end at 11 and moves to a new line.
        const qsizetype lastTextColumn = column + segment.size() - (endsWithBreakChar ? 1 : 0) - 1;
        // At column 1 a segment is placed even when it is too long, since a break before it would
        // only add an empty line.
        if (lastTextColumn < maxCol || column == 1) {
            result += segment;
            column += segment.size();
        } else {
            result += lineBreak;
            result += segment;
            column = 1 + segment.size();
        }
    }
    return result;
}

// A hyphen or blank stays at the end of the line it closes. Only the CR LF pair restarts the
// column count; a lone LF counts as an ordinary character.
QString WrapTextLines(const QString& text, int maxCol)
{
    return WrapTextEx(text, QStringLiteral("\r\n"), QStringLiteral("\t -"), maxCol);
}

QString EscapePercents(const QString& text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text.at(i);
        if (text.at(i) != u'%')
            continue;
        result += QChar(u'%');
        // A pair that is already doubled is taken as one, so a second call changes nothing: "5%
        // %%" becomes "5%% %%" and stays so.
        if (i + 1 < text.size() && text.at(i + 1) == u'%')
            ++i;
    }
    return result;
}

// Puts exactly one blank after each comma, a final one included: "a,b,   c" gives "a, b, c". Only
// blanks are swallowed; a tab after the comma stays.
QString NormalizeCommaSpacing(const QString& text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text.at(i);
        if (text.at(i) != u',')
            continue;
        result += QChar(kBlank);
        while (i + 1 < text.size() && text.at(i + 1) == kBlank)
            ++i;
    }
    return result;
}

// Wraps the text in single quotes and doubles those inside: it's becomes 'it''s'. No other
// character is changed.
QString SqlQuote(const QString& text)
{
    QString inner = text;
    inner.replace(QChar(u'\''), QStringLiteral("''"));
    return QChar(u'\'') + inner + QChar(u'\'');
}

// Moves pos over blanks and tabs, but not over line ends. A pos below 1 counts as 1; at the end of
// the text it stops one past the last character.
void SkipBlanks(const QString& text, int& pos)
{
    qsizetype i = OxPosToIndex(std::max(pos, 1));
    while (i < text.size() && IsBlankOrTab(text.at(i)))
        ++i;
    pos = OxIndexToPos(i);
}

// Works on a copy of pos, so the caller's pos stays where it was when no digit is found or the
// number is too large. The digit count includes leading zeros but not the sign: "  -042" from 1
// gives -42, three digits and pos 7.
bool ScanInt(const QString& text, int& pos, int& value, int& digitCount, bool allowMinus)
{
    int scanPos = pos;
    SkipBlanks(text, scanPos);
    qsizetype i = OxPosToIndex(scanPos);
    const bool negative = allowMinus && i < text.size() && text.at(i) == u'-';
    if (negative)
        ++i;
    // The negative side reaches one further, to 2147483648, so the smallest int can be scanned;
    // the magnitude needs 64 bits for that.
    const qint64 limit = negative ? -qint64(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    qint64 magnitude = 0;
    digitCount = 0;
    value = 0;
    for (; i < text.size() && IsDigitChar(text.at(i)); ++i) {
        magnitude = magnitude * 10 + (text.at(i).unicode() - u'0');
        // Checked at every digit, so a long run of digits cannot wrap the
        // accumulator back into range.
        if (magnitude > limit)
            throw EOverflow(QStringLiteral("Error scanning number. Number will not fit in a signed integer variable"));
        ++digitCount;
    }
    if (digitCount == 0)
        return false;
    value = int(negative ? -magnitude : magnitude);
    pos = OxIndexToPos(i);
    return true;
}

// Skips blanks as ScanInt does, but knows no sign or prefix: "0x1F" gives 0 with one digit and
// leaves pos at the "x".
bool ScanHex(const QString& text, int& pos, quint32& value, int& digitCount)
{
    int scanPos = pos;
    SkipBlanks(text, scanPos);
    qsizetype i = OxPosToIndex(scanPos);
    value = ReadHex<quint32>(text, i, digitCount, std::numeric_limits<quint32>::max(),
        "Error scanning number. Number will not fit in a 32-bit variable");
    if (digitCount == 0)
        return false;
    pos = OxIndexToPos(i);
    return true;
}

// Reads from the very first character without skipping blanks and ignores whatever follows the
// digits. A digitCount of 0 tells "no digits" from a real zero.
quint64 ScanHexInt64(const QString& text, int& digitCount)
{
    qsizetype i = 0;
    return ReadHex<quint64>(text, i, digitCount, std::numeric_limits<quint64>::max(),
        "Error scanning number. Number will not fit in a 64-bit variable");
}

QString FormatByteSize(qint64 byteCount)
{
    if (byteCount < 1000)
        return QStringLiteral("%1 Bytes").arg(byteCount);
    // Rounds up, so a started unit counts in full: 1025 bytes are 2 KB.
    const auto roundedUp = [byteCount](qint64 unit) { return byteCount / unit + (byteCount % unit != 0 ? 1 : 0); };
    const qint64 kilobytes = roundedUp(1024);
    // The unit changes at 1000, not 1024, which keeps the number to three digits: 1022976 bytes
    // are 999 KB, one byte more shows as 1 MB.
    if (kilobytes < 1000)
        return QStringLiteral("%1 KB").arg(kilobytes);
    return QStringLiteral("%1 MB").arg(roundedUp(1048576));
}

QString InsertThousandSeparators(const QString& digits)
{
    const QString separator = QLocale().groupSeparator();
    // A sign stays in front of the digits instead of counting as one.
    const qsizetype signLength = digits.startsWith(u'-') || digits.startsWith(u'+') ? 1 : 0;
    QString result = digits;
    // Working from the right keeps the places still to come valid after each insertion: "-1234567"
    // gets separators at 5 and then at 2, giving "-1,234,567" with a comma as separator. The text
    // must be whole digits, as a decimal part would be grouped too.
    for (qsizetype at = result.size() - 3; at > signLength; at -= 3)
        result.insert(at, separator);
    return result;
}

// Undoes InsertThousandSeparators only while the default locale has the same separator as when the
// text was made.
QString RemoveThousandSeparators(const QString& text)
{
    const QString separator = QLocale().groupSeparator();
    QString result = text;
    if (!separator.isEmpty())
        result.remove(separator);
    return result;
}

QString RemoveCurrencySymbol(const QString& text)
{
    const QString symbol = QLocale().currencySymbol();
    QString result = text;
    if (!symbol.isEmpty())
        result.remove(symbol);
    return result;
}

// A quick test, looser than IsValidEmailAddress: any text beginning with "mailto:" passes.
// Otherwise there must be exactly one "@", followed by a letter, digit or underscore, with a dot
// somewhere after that.
bool IsMailAddress(const QString& text)
{
    if (text.startsWith(QLatin1String("MAILTO:"), Qt::CaseInsensitive))
        return true;
    if (text.count(u'@') != 1)
        return false;
    const qsizetype at = text.indexOf(u'@');
    if (at + 1 >= text.size())
        return false;
    const QChar next = text.at(at + 1);
    return (IsAlphaNumChar(next) || next == u'_') && text.indexOf(u'.', at + 1) >= 0;
}

// Walks the part before the "@" as words joined by dots, each an atom or a quoted text, and hands
// the rest to IsValidDomain at the first "@" outside quotes. A text that ends before such an "@"
// is refused.
bool IsValidEmailAddress(const QString& text)
{
    enum { WordStart, InAtom, InQuoted, AfterBackslash, AfterQuote, AfterDot } state = WordStart;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (state) {
        // Both states demand a word next, which refuses a leading dot, two dots in a row and a dot
        // right before the "@".
        case WordStart:
        case AfterDot:
            if (c == u'"')
                state = InQuoted;
            else if (IsAtomChar(c))
                state = InAtom;
            else
                return false;
            break;
        case InAtom:
        case AfterQuote:
            if (c == u'@')
                return IsValidDomain(QStringView(text).mid(i + 1));
            // After a closing quote only a dot or the "@" may follow.
            if (c == u'.')
                state = AfterDot;
            else if (state == AfterQuote || !IsAtomChar(c))
                return false;
            break;
        case InQuoted:
            if (c == u'"')
                state = AfterQuote;
            else if (c == u'\\')
                state = AfterBackslash;
            else if (c == u'\r')
                return false;
            break;
        // Whatever follows a backslash is taken as it is, so an escaped quote does not end the
        // quoted text.
        case AfterBackslash:
            state = InQuoted;
            break;
        }
    }
    return false;
}

// At least two labels are required, so a bare "localhost" is refused.
bool IsValidHostName(const QString& text)
{
    return IsValidDomain(text);
}

// The milliseconds since 1970 of a new id, in its first 48 bits, then a
// count that keeps the ids of one process rising within a millisecond: a
// repository's keys are B-tree indexes, and a random key lands on a random
// page, so a large repository read and wrote a page of every index for every
// new item. The other 62 bits are random, which keeps ids unique between
// processes and machines (the layout of a version 7 UUID).
QString NewGUIDString()
{
    // Shared by all threads: the upper bits hold milliseconds, the lower 12 the count within one.
    static std::atomic<quint64> lastStamp { 0 };
    const auto nowMs = quint64(QDateTime::currentMSecsSinceEpoch()) & ((quint64(1) << 48) - 1);
    quint64 stamp = lastStamp.load(std::memory_order_relaxed);
    quint64 next = 0;
    // Always above the last stamp, even when the clock stands still or is set back; after 4096 ids
    // in one millisecond the count carries into the time. A failed exchange reloads stamp and
    // tries again, so no two threads get the same value.
    do
        next = std::max(stamp + 1, nowMs << 12);
    while (!lastStamp.compare_exchange_weak(stamp, next, std::memory_order_relaxed));
    quint64 random = QRandomGenerator::system()->generate64();
    std::array<quint8, 16> bytes {};
    const quint64 ms = next >> 12;
    // Highest byte first, so that the order of the texts follows the time.
    for (int i = 0; i < 6; ++i)
        bytes[size_t(i)] = quint8(ms >> (40 - 8 * i));
    // The version digit 7 shares this byte with the upper four bits of the count; the next byte
    // holds the lower eight.
    bytes[6] = quint8(0x70 | ((next >> 8) & 0x0F));
    bytes[7] = quint8(next);
    bytes[8] = quint8(0x80 | (random & 0x3F));
    // Drops the whole byte just used, though only 6 bits of it went in; the 56 left fill the last
    // seven bytes.
    random >>= 8;
    for (size_t i = 9; i < 16; ++i, random >>= 8)
        bytes[i] = quint8(random);
    // Written here rather than by QUuid's text and a Unicode upper-casing:
    // bulk commands make an id per row, and those two cost most of it.
    static constexpr char digits[] = "0123456789ABCDEF";
    // 32 digits, four hyphens and two braces; the characters start out uninitialised, so each one
    // must be written below.
    QString text(38, Qt::Uninitialized);
    QChar* out = text.data();
    *out++ = u'{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        const quint8 byte = bytes[size_t(i)];
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0x0F]);
    }
    *out = u'}';
    return text;
}

bool IsGUIDString(const QString& text)
{
    constexpr qsizetype kBracedLength = 38;
    // Only the braced form is accepted; the parser alone would also take a text without braces.
    if (text.size() != kBracedLength || !text.startsWith(u'{') || !text.endsWith(u'}'))
        return false;
    if (!QUuid::fromString(text).isNull())
        return true;
    // The parser answers the nil GUID for both a failure and the nil text itself.
    return text.mid(1, kBracedLength - 2) == QLatin1String("00000000-0000-0000-0000-000000000000");
}

// Multiplies before the exclusive-or, which is FNV-1 and not FNV-1a; swapping the two steps
// changes every hash. Passing the result for one block as startValue for the next gives the hash
// of both joined, and an empty buffer returns startValue.
quint32 HashFNV1(const QByteArray& buffer, int length, quint32 startValue)
{
    quint32 hash = startValue;
    for (qsizetype i = 0; i < ClampLength(buffer, length); ++i) {
        hash *= 16777619u;
        // Without the uchar cast, a byte from 128 up could be sign-extended and flip the upper 24
        // bits where char is signed.
        hash ^= uchar(buffer.at(i));
    }
    return hash;
}
