#pragma once

#include <QSyntaxHighlighter>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>

// The rich-text layer of the note editor over QTextEdit and QTextDocument.
//
// Its documents come from shared repositories and bundlets, so a document
// never loads what it names: loadResource answers only pictures the document
// holds itself (added resources and data: URLs of images). Pictures leave it
// as data: URLs, so its HTML is whole in itself.

// The kinds of editing step the layer tells its users about (the undo captions).
enum TOxRichTextStepKind {
    rskNone,
    rskTyping,
    rskDelete,
    rskPaste,
    rskFormat,
    rskInsert,
};

class TOxRichTextDocument : public QTextDocument {
    Q_OBJECT

public:
    explicit TOxRichTextDocument(QObject* parent = nullptr);

    // Raised for every picture the document asked for and did not get.
    std::function<void(const QUrl& url)> OnResourceRefused;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// The document's HTML in UTF-8 form: pictures as data: URLs, links carrying
// target and title ("_blank", "Click here!").
QString OxRichTextToHtml(const QTextDocument& document);
// RTF of the document: fonts, bold, italic, underline, strike-out, sizes,
// colours, alignment, links as HYPERLINK fields with the tip "Click here!",
// pictures as PNG.
QByteArray OxRichTextToRtf(const QTextDocument& document);
// A data: URL of the image (PNG).
QString OxImageDataUrl(const QImage& image);
// The words the document's text splits into (letters, digits, apostrophes
// inside a word).
int OxCountWords(const QTextDocument& document);

// The stretches of a paragraph's text (start, length) that live spelling marks.
using TOxSpellMarks = std::function<QList<QPair<int, int>>(const QString& paragraph)>;

// Marks what the spelling walk finds with a red wavy underline.
class TOxSpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    TOxSpellHighlighter(QTextDocument* document, TOxSpellMarks marks);

protected:
    void highlightBlock(const QString& text) override;

private:
    TOxSpellMarks FMarks;
};

class TOxRichTextEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit TOxRichTextEdit(QWidget* parent = nullptr);

    TOxRichTextDocument* RichDocument() const { return FDocument; }

    // The kind of the last editing step.
    TOxRichTextStepKind LastStepKind() const { return FLastStepKind; }
    void SetLastStepKind(TOxRichTextStepKind kind) { FLastStepKind = kind; }

    // Puts HTML in at the cursor as one editing step.
    void InsertHtmlStep(const QString& html);
    // Applies the format to the selection (without one: to what is typed
    // next) as one step.
    void MergeFormatStep(const QTextCharFormat& format);

    // Shifts each style of the selection (without one: what is typed next)
    // by the percent of the line and divides its size by 1.6, truncated, as
    // one step: +50 is superscript, -50 subscript.
    void ShiftBaselineStep(int percent);

    // Live spelling: a highlighter over the check, or none.
    void SetLiveSpelling(std::function<bool(const QString& word)> check);
    // Live spelling over a walk that finds the marks itself (none: off).
    void SetLiveSpellingMarks(TOxSpellMarks marks);
    bool LiveSpelling() const { return FHighlighter != nullptr; }

    // Room between the widget's left edge and the text, outside the
    // document, so that what is stored keeps its own margins.
    void SetTextInset(int left) { setViewportMargins(left, 0, 0, 0); }

    // The link target under the point, empty elsewhere.
    QString LinkAt(const QPoint& point) const;

    // Pasted and dropped data: HTML goes through this hook when set (it
    // answers whether it took the data), then the layer's own handling.
    std::function<bool(const QMimeData* source)> OnInsertMimeData;
    // A left click on a link (no selection made).
    std::function<void(const QString& link)> OnLinkActivated;
    // Adds to the context menu before it shows.
    std::function<void(QMenu* menu)> OnContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TOxRichTextDocument* FDocument;
    TOxSpellHighlighter* FHighlighter = nullptr;
    TOxRichTextStepKind FLastStepKind = rskNone;
};
