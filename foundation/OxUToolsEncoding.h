#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Transport forms of bytes: base64, percent-encoding, byte-order marks and a
// keyed byte-stream cipher. None of the routines keeps state.

// Base64 with the RFC 4648 alphabet and "=" padding.

// With a line length above 0 the text is cut into lines of that length with
// the separator between them (never after the last line).
QString Base64EncodeBuffer(
    const QByteArray& buffer, int lineLength = 0, const QString& lineSeparator = QStringLiteral("\r\n"));
// One line.
QString Base64EncodeString(const QByteArray& bytes);
// Ignores TAB, LF, CR and blanks, decodes whole groups of four characters and
// copies at most bufferSize bytes into the buffer. Answers the number of
// bytes copied, so the caller never reads past what was written.
qsizetype Base64DecodeToBuffer(const QString& text, char* buffer, qsizetype bufferSize);
// Ignores CR and LF anywhere and blanks at both ends; a trailing group of
// fewer than four characters is ignored.
QByteArray Base64DecodeString(const QString& text);
// Four characters give three bytes, or one when the third is "=" and two when
// the fourth is "="; a character outside the alphabet counts as 0. Fewer
// than four characters give nothing.
QByteArray Base64DecodeGroup(QStringView group);

// Percent-encoding. The text is taken as its UTF-8 bytes.

// Every byte other than an ASCII letter or digit becomes "%XX".
QString UrlEncode(const QString& text);
// Every byte outside the RFC 3986 unreserved set (A-Z a-z 0-9 - . _ ~) becomes "%XX".
QString UrlEncodeUtf8(const QString& text);
// One pass: "%XX" becomes its byte, "+" a blank; a decoded byte is never
// decoded again. A "%" not followed by two hexadecimal digits stays as it
// is. The decoded bytes are read as UTF-8.
QString UrlDecode(const QString& text);

QByteArray WideToUtf8(const QString& text);

// Byte-order marks.
enum TOxBOMKind {
    bomNone = 0,
    bomUtf8 = 1, // EF BB BF
    bomUtf16BE = 2, // FE FF
    bomUtf16LE = 3, // FF FE
    bomUtf32BE = 4, // 00 00 FE FF
    bomUtf32LE = 5, // FF FE 00 00
};

TOxBOMKind DetectBOM(const QByteArray& buffer);
// The text of a buffer by its byte-order mark (dropped from the result);
// without a mark the bytes are taken as UTF-8.
QString DecodeTextBuffer(const QByteArray& buffer);

// 8-bit text of unknown origin: UTF-8 when the bytes are valid UTF-8, else
// Windows-1252 (the code page such text was most often written in).
QString DecodeUtf8OrWindows1252(const QByteArray& bytes);

// Legacy character sets of outside data (web pages, MIME parts), through
// ICU's converters. The charset is a name as pages and mail give it
// ("windows-1251", "Shift_JIS", "iso-2022-jp", "utf-8"). ok tells whether the
// charset is known; an unknown one converts nothing (an empty result).
// Undecodable bytes become U+FFFD; characters the charset lacks become its
// substitute byte.
QString DecodeCharset(const QByteArray& bytes, const QString& charset, bool* ok = nullptr);
QByteArray EncodeCharset(const QString& text, const QString& charset, bool* ok = nullptr);

// The byte-stream cipher of the Type 1 font format, with the 16-bit key as
// the initial state. Source and target may be the same buffer.
void EncipherBuffer(const char* source, char* target, qsizetype count, quint16 key);
void DecipherBuffer(const char* source, char* target, qsizetype count, quint16 key);
QByteArray EncipherString(const QByteArray& bytes, quint16 key);
QByteArray DecipherString(const QByteArray& bytes, quint16 key);
// Base64-decodes the text and deciphers at most maxLength of its bytes
// (all of them when maxLength is negative).
QByteArray DecipherBase64(const QString& text, quint16 key, qsizetype maxLength = -1);
