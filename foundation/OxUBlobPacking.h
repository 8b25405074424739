#pragma once

#include "OxStreams.h"
#include "OxUExceptions.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The packed blob: the 36-character tag in ASCII followed by a zlib stream
// (RFC 1950) of the whole content. Bundlet files, packed item content and
// binary settings values are stored in this form, so it must not change.
inline constexpr char OxPackedBlobTag[] = "9D7617C3-B6C9-4C1A-B4BD-83FFEC80A6FA";
inline constexpr int OxPackedBlobTagLength = 36;

enum TOxCompressionLevel { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// Called with the chunks done so far and the chunks expected (8192 bytes a
// chunk); setting continueWork to false stops after the current chunk.
using TOxPackProgressEvent = std::function<void(qint64 position, qint64 total, bool& continueWork)>;

class ECompressionError : public Exception {
public:
    using Exception::Exception;
};

// Damaged or incomplete zlib data.
class EDecompressionError : public Exception {
public:
    using Exception::Exception;
};

// The unpacked data would pass the limit the caller set.
class EDecompressionLimitError : public EDecompressionError {
public:
    using EDecompressionError::EDecompressionError;
};

// The progress callback stopped the work. The target then holds only part
// of the result, which the caller must not keep as if it were complete.
class EPackCancelled : public Exception {
public:
    using Exception::Exception;
};

// Passed as maxOutput: no limit. Give a limit whenever the packed data comes
// from outside, so that a small file cannot unpack to fill the disk.
inline constexpr qint64 OxNoOutputLimit = -1;

// Both streams start at position 0; the target receives the tag and the zlib
// stream and is cut off behind them. Raises EPackCancelled when stopped.
void CompressStream(
    TOxStream& source, TOxStream& target, TOxCompressionLevel level, const TOxPackProgressEvent& progress = nullptr);
// Both streams start at position 0. A source without the tag (in any letter
// case) leaves the target untouched and answers false. Otherwise inflates
// into the target, cuts it off behind the data and answers true. Raises
// EDecompressionError for damaged or incomplete data, EDecompressionLimitError
// when more than maxOutput bytes would come out, and EPackCancelled when stopped.
bool DecompressStream(TOxStream& source, TOxStream& target, const TOxPackProgressEvent& progress = nullptr,
    qint64 maxOutput = OxNoOutputLimit);
// True when the file exists and begins with the tag. A file that exists but
// cannot be opened raises EFOpenError.
bool IsCompressedFile(const QString& fileName);
// Does nothing for a missing file; otherwise DecompressStream and its answer.
bool DecompressFileToStream(const QString& fileName, TOxStream& target, const TOxPackProgressEvent& progress = nullptr,
    qint64 maxOutput = OxNoOutputLimit);

// With compress: the packed blob at the default level as one base64 line.
// Without: Base64EncodeStreamLines of the raw stream.
QString EncodeStreamToText(TOxStream& stream, bool compress);
// The reverse of EncodeStreamToText. Answers false when part of the text
// could not be decoded or, with compress, when it held no packed blob.
bool DecodeTextToStream(const QString& text, bool compress, TOxStream& target, qint64 maxOutput = OxNoOutputLimit);
// The base64 text of the packed blob of the bytes at the default level; with
// a line length above 0 cut into lines joined by CR LF.
QString CompressToBase64(const QByteArray& bytes, int lineLength = 0);
// False, with an empty output, when the decoded text is no packed blob.
// Damaged zlib data raises as in DecompressStream.
bool DecompressFromBase64(const QString& text, QByteArray& output, qint64 maxOutput = OxNoOutputLimit);

// Base64 of the whole source in lines of 60 characters, each full line
// followed by CR LF, and a final "=" behind everything. Appends to the target.
void Base64EncodeStreamLines(TOxStream& source, TOxStream& target);
// Decodes what Base64EncodeStreamLines wrote (line breaks, padding and the
// final "=" are accepted) and appends it to the target. A run between line
// breaks that holds no valid group start is dropped and the answer is false.
bool Base64DecodeStreamLines(TOxStream& source, TOxStream& target);

// Quoted-printable (RFC 2045) with soft line breaks at column 73 at the
// latest; an escape is never split. The text forms work on UTF-8.
QByteArray QuotedPrintableEncode(const QByteArray& bytes);
QString QuotedPrintableEncode(const QString& text);
// Raises EConvertError for an escape that is not two hexadecimal digits.
QByteArray QuotedPrintableDecode(const QByteArray& text);
QString QuotedPrintableDecode(const QString& text);

// Uuencoding of the whole stream without "begin" and "end" lines.
QByteArray UUEncodeStream(TOxStream& stream);
QByteArray UUDecodeText(const QByteArray& text);

// The header with every RFC 2047 encoded word ("=?charset?b|q|u?text?=")
// decoded and the text around them kept; blanks between two words go. The
// bytes are in the first word's charset (a word in another is recoded to it).
// False when there is no well-formed word.
bool DecodeEncodedWord(const QByteArray& header, QString& charset, QByteArray& decoded);
// The same as text, each word converted from its own charset; text outside
// the words is read as UTF-8 (else Windows-1252).
QString DecodeEncodedWords(const QByteArray& header);
