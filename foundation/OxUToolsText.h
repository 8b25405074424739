#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>

class TOxStringList;

// Positions in these routines are 1-based with 0 for "not found", because
// callers hand them from one routine to the next. The conversion to Qt's
// 0-based indexes happens only through these two helpers.
constexpr qsizetype OxPosToIndex(int pos)
{
    return qsizetype(pos) - 1;
}

constexpr int OxIndexToPos(qsizetype index)
{
    return index < 0 ? 0 : int(index + 1);
}

// Character and number tests. Letters and digits mean ASCII ones only.
bool IsAlphaNumChar(QChar c);
bool IsAlphaChar(QChar c);
bool IsDigitChar(QChar c);
bool IsHexDigitUpper(QChar c);
bool IsNumericString(const QString& text);
int IntMin(int a, int b);
int IntMax(int a, int b);
quint32 SwapBytes32(quint32 value);
int CountSetBits(quint32 value);

// Searches. The lengths limit the part of the text and pattern that takes
// part (they are clamped to the real sizes); the start is where the search
// begins. The no-case forms fold with QChar::toUpper for text and with ASCII
// upper-casing for bytes, so that multi-byte sequences never match by accident.
int SearchBM(const QString& text, const QString& pattern, int textLen, int patternLen, int start);
int SearchBM(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start);
int SearchBMNoCase(const QString& text, const QString& pattern, int textLen, int patternLen, int start);
int SearchBMNoCase(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start);
// A start of 0 searches from the end.
int SearchBackward(const QString& text, const QString& pattern, int textLen, int patternLen, int start);
int SearchBackward(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start);
int SearchBackwardNoCase(const QString& text, const QString& pattern, int textLen, int patternLen, int start);
int SearchBackwardNoCase(const QByteArray& text, const QByteArray& pattern, int textLen, int patternLen, int start);

// The same over the whole text and pattern.
inline int SearchBM(const QString& text, const QString& pattern, int start = 1)
{
    return SearchBM(text, pattern, int(text.size()), int(pattern.size()), start);
}
inline int SearchBM(const QByteArray& text, const QByteArray& pattern, int start = 1)
{
    return SearchBM(text, pattern, int(text.size()), int(pattern.size()), start);
}
inline int SearchBMNoCase(const QString& text, const QString& pattern, int start = 1)
{
    return SearchBMNoCase(text, pattern, int(text.size()), int(pattern.size()), start);
}
inline int SearchBMNoCase(const QByteArray& text, const QByteArray& pattern, int start = 1)
{
    return SearchBMNoCase(text, pattern, int(text.size()), int(pattern.size()), start);
}

// The last occurrence beginning at or before the end position.
int LastPosStr(const QString& pattern, const QString& text, int endPos);
// An empty pattern is never found.
int PosStr(const QString& pattern, const QString& text);
int PosChar(QChar c, const QString& text);
int PosCharEx(const QString& text, QChar c, int start);
int PosCharInBuffer(const QString& buffer, int length, QChar c, int start);
int PosCharInBuffer(const QByteArray& buffer, int length, char c, int start);
int LastPosChar(QChar c, const QString& text);
int LastPosCharIn(QChar c, const QString& buffer, int count);
int LastPosCharIn(char c, const QByteArray& buffer, int count);
int PosWide(const QString& pattern, const QString& text);
int CountChar(QChar c, const QString& text, bool caseSensitive);
bool SameStrExact(const QString& a, const QString& b);

// Cutting, case and blanks.
QString CutToken(QString& text, const QString& delimiter, bool ignoreCase);
void SplitToList(const QString& text, QChar separator, QStringList& list);
// Adds through the list's Add, so a sorted list applies its duplicate rule.
void SplitToList(const QString& text, QChar separator, TOxStringList& list);
QString UpperCaseAscii(const QString& text);
QString LowerCaseAscii(const QString& text);
QString TrimText(const QString& text);
QString RemoveWhitespace(const QString& text);
QString CollapseWhitespace(const QString& text);
QString ReplaceChar(const QString& text, QChar oldChar, QChar newChar);
QString InsertEvery(const QString& text, int runLength, const QString& separator);
QString CenterText(const QString& text, int width);
// textWidth measures a text in pixels (QFontMetrics::horizontalAdvance in the UI).
QString EllipsizeText(const QString& text, const std::function<int(const QString&)>& textWidth, int width);
// breakChars holds each break character once.
QString WrapTextEx(const QString& text, const QString& lineBreak, const QString& breakChars, int maxCol);
QString WrapTextLines(const QString& text, int maxCol);
QString EscapePercents(const QString& text);
QString NormalizeCommaSpacing(const QString& text);
QString SqlQuote(const QString& text);

// Scanning at a 1-based position that moves past what was read. When nothing
// is read the position stays where it was.
void SkipBlanks(const QString& text, int& pos);
// Raises EOverflow when the number does not fit in a signed 32-bit value.
bool ScanInt(const QString& text, int& pos, int& value, int& digitCount, bool allowMinus);
// Raises EOverflow when the number does not fit in 32 bits.
bool ScanHex(const QString& text, int& pos, quint32& value, int& digitCount);
// Reads from the first character; raises EOverflow beyond 64 bits.
quint64 ScanHexInt64(const QString& text, int& digitCount);

// Formatting. The separators and currency are those of the default QLocale.
QString FormatByteSize(qint64 byteCount);
QString InsertThousandSeparators(const QString& digits);
QString RemoveThousandSeparators(const QString& text);
QString RemoveCurrencySymbol(const QString& text);

// Validators and identifiers.
bool IsMailAddress(const QString& text);
bool IsValidEmailAddress(const QString& text);
bool IsValidHostName(const QString& text);
QString NewGUIDString();
bool IsGUIDString(const QString& text);
quint32 HashFNV1(const QByteArray& buffer, int length, quint32 startValue);
