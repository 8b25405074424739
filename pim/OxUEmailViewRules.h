#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class IOxCvEmailItem;

// What the e-mail view shows and how it sizes its header, without a screen:
// the form applies these.

enum TOxEmailHeaderRow { ehrFrom, ehrSent, ehrTo, ehrCC, ehrBCC, ehrImportance, ehrSubject, ehrAttachments };

struct TOxEmailHeaderField {
    TOxEmailHeaderRow Row;
    QString Label;
    QString Value;
    bool Visible = true;
};

// The header rows in order with their localised labels; BCC hidden when
// empty, importance shown only for low and high, attachments only with
// captions. Sent is the local date and time, "Unknown" when not set.
QList<TOxEmailHeaderField> OxEmailHeaderFields(IOxCvEmailItem& item, const QStringList& attachmentCaptions);

// A memo row: lines (at least 1, at most 6 count) × (font height + 2) + 4 +
// twice the border.
int OxEmailHeaderRowHeight(int lines, int fontHeight, int borderWidth);
// The rows the attachment entries take when they wrap at the list's width.
int OxEmailAttachmentFlowRows(const QList<int>& entryWidths, int listWidth, int spacing = 8);
// 26 without rows, else rows × 18 + 8, at most 3 rows counted.
int OxEmailAttachmentRowHeight(int rows);

// The body as the page the browser shows: UTF-8 with a matching meta tag
// whatever the message's own charset; a text body made HTML with the subject
// as title, a fixed-width font and tab stops every 8 characters.
QByteArray OxEmailBodyPage(
    const QString& contentType, const QString& charset, const QByteArray& body, const QString& subject);

// Save as: HTML for the extensions htm and html in any case, else text.
bool OxEmailSaveAsHtml(const QString& path);
// The rows a printout and the text form show: From, BCC, Importance and
// Subject when not empty, Sent unless unknown, To and CC always, Attachments
// with entries (its value the captions' comma text: a caption with a blank,
// comma or double quote quoted, ", " between).
QList<TOxEmailHeaderField> OxEmailPrintedFields(
    const QList<TOxEmailHeaderField>& fields, const QStringList& attachmentCaptions);
// One line per printed field, label TAB value.
QString OxEmailTextHeader(const QList<TOxEmailHeaderField>& fields, const QStringList& attachmentCaptions);
// The HTML block above a printed or saved body: the user's name, a rule and
// one table row per printed field, everything HTML-encoded; the attachments
// as a table of their captions.
QString OxEmailPrintHeader(
    const QList<TOxEmailHeaderField>& fields, const QStringList& attachmentCaptions, const QString& userName);
// The page with the header block (and two breaks) just after the body's
// start tag; empty when the page has no body tag.
QString OxEmailPageWithHeader(const QString& page, const QString& header);
// The text sizes (0 smallest to 4 largest) as the engine's default font size.
int OxEmailTextSizeFontSize(int size);
