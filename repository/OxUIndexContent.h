#pragma once

#include "OxUIndexService.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Word-index content tables and the content kinds' text types.
constexpr qint16 OxContentTypeFile = 1;
constexpr qint16 OxContentTypeNote = 2;
constexpr qint16 OxContentTypeDiscPosting = 6;
constexpr qint16 OxContentTypeEmail = 10;

// The indexer's work for one request: the text of an item's description, a
// relationship's caption, an item's custom-attribute strings or an item's
// content, reduced to index words and pairs and written as one row of a
// word-index table. It reads stored and local content only: a file item
// whose content is not stored and whose address is on the web is not
// fetched.
class TOxIndexContentExtractor : public IOxIndexRequestHandler {
public:
    bool ServeRequest(TOxIndexService& service, IOxCvRepository& repository, qint32 session,
        const TOxIndexServiceReq& request) override;
};

// What the extraction needs of the service while it reads one document.
struct TOxIndexTextLimits {
    qint32 MaxContentLength = 524288;
    qint32 MinIndexWordLenBinaryFile = 5;
    // The most bytes of one document held in memory for a reader that needs
    // it whole (MIME messages); the rest of a larger one goes unread.
    qint64 MaxParsedBytes = 32 * 1024 * 1024;
    QString PdfToTextExePath;
    int PdfTimeoutMs = 300000;
    // Asked between steps and between the blocks of a document; true ends
    // the document at once.
    std::function<bool()> Terminated;
};

class TOxStream;

// The text of one local file by its content type (matched by its beginning)
// or extension (lower case, without the dot), by the first rule that fits:
// HTML, XML, plain text by its byte-order mark, PDF through the converter,
// RTF, Word, Excel and PowerPoint files through catdoc's converters (their
// binary words when a converter fails),
// OpenXML and OpenDocument packages, MIME messages and MIME-HTML, Outlook
// messages, and the words of any other file. Documents are read in blocks
// and no further than their text needs (MaxContentLength characters), never
// whole into memory. Raises when the extractor fails; the caller logs and
// goes on.
QString ExtractFileText(
    const QString& path, const QString& contentType, const QString& extension, const TOxIndexTextLimits& limits);
// The same rules for a document read from its position in the stream (stored
// content); PDF and packages are not among them, the Office converters read
// a temporary copy.
QString ExtractStreamText(
    TOxStream& source, const QString& contentType, const QString& extension, const TOxIndexTextLimits& limits);
// True for the kinds whose converter reads a file of its own.
bool ExtractionNeedsFile(const QString& contentType, const QString& extension);

// Runs of the ASCII letters and digits; a single zero byte after a word
// character is skipped, so 16-bit text gives its words too. Words shorter
// than minLength are dropped; each word is followed by a blank.
// The file is read in blocks; terminated is asked between them.
QString BinaryFileWords(
    const QString& path, int minLength, qint64 maxChars, const std::function<bool()>& terminated = {});
QString BinaryWords(const QByteArray& bytes, int minLength, qint64 maxChars);
// The text of an RTF document: control words and destinations left out.
QString RtfToPlainText(const QByteArray& rtf);
// The text parts of a MIME document, depth first, each followed by a blank.
QString MimePartsText(const QByteArray& message);
// The body text of a MIME message.
QString MimeBodyText(const QByteArray& message);
// The string properties of an Outlook message that the index reads.
QString MsgText(const QByteArray& message);

// The PDF converter: "pdftotext" in the program folder's "Binaries" when it
// is there, else the system's one found on PATH. Empty, with a line in the
// debug log saying that PDF files go unindexed, when there is neither.
QString FindPdfToTextProgram(const QString& programFolder);

// The extension, without the dot, of the last path segment of the address
// ("://" addresses) or of a local file name; empty when it has none.
QString IndexUrlExtension(const QString& url);
