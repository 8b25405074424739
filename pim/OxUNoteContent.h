#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The stored form of a note and the files a note editor opens. No widget:
// the creators run on the importer's thread too.
//
// A note item keeps format 1 and the extension "rvf"; its content is the
// rich-text layer's HTML in UTF-8, marked with
// <meta name="corvelle-note" content="1">, its pictures inside as data: URLs.
// A note of format 0 holds RTF (or, as older bundlets have it, plain text).

// Note load types.
constexpr quint8 OxNoteLoadRVF = 0;
constexpr quint8 OxNoteLoadRTF = 1;
constexpr quint8 OxNoteLoadAnsiText = 2;
constexpr quint8 OxNoteLoadUnicodeText = 3;
constexpr quint8 OxNoteLoadAutoText = 4;
constexpr quint8 OxNoteLoadCustom = 5;
constexpr quint8 OxNoteLoadHTML = 6;
constexpr quint8 OxNoteLoadConverter = 7;

// The stored content made from HTML: the marker put into its head, UTF-8.
QByteArray OxNoteContentFromHtml(const QString& html);
// HTML of plain text: each line a paragraph, nothing in it read as markup.
QString OxNoteHtmlFromText(const QString& text);
// HTML of RTF through the RTF reader (pictures as data: URLs); false when the
// bytes are no RTF.
bool OxNoteHtmlFromRtf(const QByteArray& rtf, QString& html);
// Whether the bytes are the stored form (the marker within their head).
bool OxIsNoteContent(const QByteArray& bytes);

// What an editor shows of stored content.
struct TOxNoteContentHtml {
    bool Ok = false;
    QString Html;
};
// Format 1: the stored form; format 0: RTF, or text when it holds no RTF; any
// other format, or format 1 bytes that are not the stored form: not Ok.
// Empty content is an empty note.
TOxNoteContentHtml OxNoteContentToHtml(const QByteArray& bytes, quint8 noteFormat);

// ---- Text files ----

// The editor pack's test for Unicode text: an even, non-zero size and a
// UTF-16 byte-order mark in either order, or a zero byte among the up to 500
// bytes that follow the first two.
bool OxIsUnicodeTextFile(const QByteArray& bytes);
// Type 2: UTF-8 (a BOM dropped), else the legacy decoder (windows-1252);
// type 3: UTF-16 (LE unless a BOM says BE).
QString OxDecodeNoteText(const QByteArray& bytes, quint8 loadType);
// Lines longer than the width are broken at their last blank before it.
QString OxWrapTextLines(const QString& text, int width = 80);
// Type 2: UTF-8; type 3: UTF-16LE with its BOM; both wrapped at 80.
QByteArray OxEncodeNoteText(const QString& text, quint8 loadType);

// ---- The open-file dialog ----

// The filters in order, each with its load type.
struct TOxNoteFileFilter {
    QString Filter;
    quint8 LoadType;
};
QList<TOxNoteFileFilter> BuildOpenFilter();
// The load type of a filter index (1-based, as the dialog counts); 0xFF for none.
quint8 FilterIndexToType(const QList<TOxNoteFileFilter>& filters, int filterIndex);
// The load type of a file by its extension (HTML for htm/html, RTF, RVF,
// autodetected text for the rest).
quint8 NoteLoadTypeOfPath(const QString& path);

// ---- Automatic links ----

// A mail address, or (lower-cased) a beginning of http://, ftp://, file://,
// gopher://, mailto://, https://, news:, telnet:, wais:, www. or ftp.;
// "mailto:" in any case too.
bool IsUrlText(const QString& word);
// The word before the caret that would become a link: from the character
// after the last blank before the caret up to the caret; empty when the
// caret offset is below 2 or the word does not qualify.
QString AutoLinkWord(const QString& blockText, int caret);
// A link target the editor may follow or write: refuses "javascript:" and "data:".
bool OxIsFollowableLink(const QString& target);
