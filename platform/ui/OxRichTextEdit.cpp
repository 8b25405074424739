/*
 * Provides a rich-text editor with its document, HTML and RTF export, a word count and live
 * spelling marks. Pasted and inserted HTML is parsed with the editor's own document as resource
 * provider, so what it refers to is looked up through loadResource, which decodes image data: URLs
 * and reports the rest as refused. Editing methods record the kind of step before they touch the
 * text, so code called during the change already sees the new kind. Both exports walk the
 * document's blocks and fragments, while counting and word-by-word spelling share one word
 * pattern.
 */
#include "OxRichTextEdit.h"

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>

namespace {

// The picture of a data: URL ("data:image/png;base64,..."); null for any other.
QImage ImageOfDataUrl(const QString& url)
{
    // A cheap test on the prefix first, so ordinary names are turned away without decoding. A URL
    // without a comma has no body and also gives a null image.
    if (!url.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return {};
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QString head = url.left(comma);
    const QByteArray body = url.mid(comma + 1).toLatin1();
    // Only a head ending in ";base64" marks a base64 body; otherwise the body is percent-encoded,
    // as data: URLs allow.
    const QByteArray bytes = head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
        ? QByteArray::fromBase64(body)
        : QByteArray::fromPercentEncoding(body);
    return QImage::fromData(bytes);
}

// Goes unescaped into an HTML attribute and an RTF field, so it must stay free of quotes, braces
// and backslashes. The RTF writer also reads it as a zero-terminated string.
const QLatin1String LinkTip("Click here!");

} // namespace

TOxRichTextDocument::TOxRichTextDocument(QObject* parent)
    : QTextDocument(parent)
{
}

// Called by QTextDocument for a resource it does not already hold. The base implementation, which
// can read local files, is deliberately not called.
QVariant TOxRichTextDocument::loadResource(int type, const QUrl& name)
{
    if (type == QTextDocument::ImageResource) {
        const QImage image = ImageOfDataUrl(name.toString());
        if (!image.isNull())
            return image;
    }
    // Reached by an undecodable picture and by requests of other types, such as style sheets. The
    // empty answer leaves the resource missing.
    if (OnResourceRefused)
        OnResourceRefused(name);
    return {};
}

QString OxImageDataUrl(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Works on the text toHtml produces: the walk over the fragments only collects picture names, and
// each name is then replaced in the finished HTML.
QString OxRichTextToHtml(const QTextDocument& document)
{
    QString html = document.toHtml();
    // Pictures the document holds under a name of their own go out as data: URLs.
    QSet<QString> done;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            // One replacement covers every use of a name, so a repeated picture is encoded once.
            // data: URLs are already complete.
            if (name.isEmpty() || name.startsWith(QLatin1String("data:")) || done.contains(name))
                continue;
            done.insert(name);
            const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
            // A resource may be held as an image or as the bytes of an image file, so both forms
            // are tried.
            QImage image = resource.value<QImage>();
            if (image.isNull() && resource.canConvert<QByteArray>())
                image = QImage::fromData(resource.toByteArray());
            // toHtml escapes the name inside the attribute, so the search text must be escaped the
            // same way to match. A picture that cannot be resolved ends with an empty src, and its
            // name does not go out.
            const QString source = QStringLiteral("src=\"") + name.toHtmlEscaped() + QLatin1Char('"');
            html.replace(source,
                image.isNull() ? QStringLiteral("src=\"\"")
                               : QStringLiteral("src=\"") + OxImageDataUrl(image) + QLatin1Char('"'));
        }
    // Matches only real link tags, since toHtml escapes angle brackets in the document's text.
    html.replace(QStringLiteral("<a href=\""),
        QStringLiteral("<a target=\"_blank\" title=\"") + LinkTip + QStringLiteral("\" href=\""));
    return html;
}

// ---- RTF ----

namespace {

// Turns one document into RTF. The body is written first and gathers fonts and colours as it meets
// them; the tables that must precede it are built from those lists afterwards. Output accumulates
// in FBody, so a writer serves a single Write call.
class TRtfWriter {
public:
    explicit TRtfWriter(const QTextDocument& document)
        : FDocument(document)
    {
    }
    QByteArray Write();

private:
    int FontIndex(const QString& family);
    int ColorIndex(const QColor& color);
    void Text(const QString& text);
    void Fragment(const QTextFragment& fragment);
    void Picture(const QTextImageFormat& format);

    // A reference, so the document must outlive the writer.
    const QTextDocument& FDocument;
    QStringList FFonts;
    QList<QColor> FColors;
    QByteArray FBody;
};

// Returns the font's position in FFonts, which is also its number in the font table. Entries are
// only appended, so numbers already written to the body stay valid.
int TRtfWriter::FontIndex(const QString& family)
{
    const QString name = family.isEmpty() ? QStringLiteral("Arial") : family;
    qsizetype index = FFonts.indexOf(name);
    if (index < 0) {
        FFonts << name;
        index = FFonts.size() - 1;
    }
    return int(index);
}

int TRtfWriter::ColorIndex(const QColor& color)
{
    qsizetype index = FColors.indexOf(color);
    if (index < 0) {
        FColors << color;
        index = FColors.size() - 1;
    }
    // Numbered from 1, because the colour table opens with an empty entry 0 for the default
    // colour: the first colour collected becomes \cf1.
    return int(index) + 1;
}

// Escapes text for RTF, so it serves both visible text and link targets. Control characters other
// than tab and newline are dropped, as is the placeholder character that stands for an embedded
// object.
void TRtfWriter::Text(const QString& text)
{
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
            FBody += '\\';
            FBody += char(code);
        } else if (code == QChar::LineSeparator || code == '\n')
            FBody += "\\line ";
        else if (code == '\t')
            FBody += "\\tab ";
        else if (code == QChar::ObjectReplacementCharacter)
            continue;
        else if (code >= 0x20 && code < 0x80)
            FBody += char(code);
        else if (code >= 0x20)
            FBody += "\\u" + QByteArray::number(qint16(code)) + '?';
    }
}

void TRtfWriter::Picture(const QTextImageFormat& format)
{
    const QVariant resource = FDocument.resource(QTextDocument::ImageResource, QUrl(format.name()));
    QImage image = resource.value<QImage>();
    if (image.isNull() && resource.canConvert<QByteArray>())
        image = QImage::fromData(resource.toByteArray());
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The stored pixel size and the displayed size are written separately. A dimension the format
    // leaves unset falls back to the image's own, and 200 pixels shown become 200 * 15 = 3000
    // twips.
    const int width = format.width() > 0 ? int(format.width()) : image.width();
    const int height = format.height() > 0 ? int(format.height()) : image.height();
    // Twips at 96 pixels an inch.
    FBody += "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich"
        + QByteArray::number(image.height()) + "\\picwgoal" + QByteArray::number(width * 15) + "\\pichgoal"
        + QByteArray::number(height * 15) + ' ' + png.toHex() + '}';
}

void TRtfWriter::Fragment(const QTextFragment& fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        Picture(format.toImageFormat());
        return;
    }
    // Opens a group, so the character properties end with its closing brace and do not reach the
    // next fragment. A format without a family yields an empty name, which FontIndex turns into
    // Arial.
    QByteArray open = "{\\f" + QByteArray::number(FontIndex(format.fontFamilies().toStringList().value(0)));
    if (format.fontWeight() >= QFont::Bold)
        open += "\\b";
    if (format.fontItalic())
        open += "\\i";
    if (format.fontUnderline())
        open += "\\ul";
    if (format.fontStrikeOut())
        open += "\\strike";
    // RTF counts sizes in half points, so 10.5 points become \fs21. An unset size reads as 0 and
    // is left out.
    if (format.fontPointSize() > 0)
        open += "\\fs" + QByteArray::number(qRound(format.fontPointSize() * 2));
    if (format.foreground().style() != Qt::NoBrush)
        open += "\\cf" + QByteArray::number(ColorIndex(format.foreground().color()));
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        open += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        open += "\\sub";
    // This space ends the last control word and is not shown; without it, letters or digits of the
    // text would be read as part of that word.
    open += ' ';
    const QString href = format.isAnchor() ? format.anchorHref() : QString();
    if (!href.isEmpty()) {
        FBody += "{\\field{\\*\\fldinst{HYPERLINK \"";
        // Quotes are removed because the target stands in a quoted argument, which a quote would
        // end early.
        Text(QString(href).remove(QLatin1Char('"')));
        // The doubled backslash is RTF's escape for a literal one, so the field instruction reads
        // \o, the switch for the tip. The final }}} closes the text group, the field result and
        // the field.
        FBody += "\" \\\\o \"" + QByteArray(LinkTip.data()) + "\"}}{\\fldrslt" + open;
        Text(fragment.text());
        FBody += "}}}";
        return;
    }
    FBody += open;
    Text(fragment.text());
    FBody += '}';
}

QByteArray TRtfWriter::Write()
{
    for (QTextBlock block = FDocument.begin(); block.isValid(); block = block.next()) {
        // \pard resets paragraph properties, so alignment and indent do not carry over from the
        // block before; left alignment then needs no word of its own.
        FBody += "\\pard";
        switch (block.blockFormat().alignment() & Qt::AlignHorizontal_Mask) {
        case Qt::AlignHCenter:
            FBody += "\\qc";
            break;
        case Qt::AlignRight:
            FBody += "\\qr";
            break;
        case Qt::AlignJustify:
            FBody += "\\qj";
            break;
        default:
            break;
        }
        // Each list level indents by 360 twips, a quarter of an inch: level 2 gives \li720.
        if (block.textList())
            FBody += "\\li" + QByteArray::number(360 * block.textList()->format().indent()) + " \\bullet\\tab";
        FBody += ' ';
        for (auto it = block.begin(); !it.atEnd(); ++it)
            Fragment(it.fragment());
        // Written between blocks only, so the text does not end with an extra empty paragraph.
        if (block.next().isValid())
            FBody += "\\par\n";
    }
    QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    // \deff0 names font 0, so the table needs an entry even when the document has no text.
    if (FFonts.isEmpty())
        FFonts << QStringLiteral("Arial");
    for (int i = 0; i < FFonts.size(); ++i) {
        head += "{\\f" + QByteArray::number(i) + "\\fnil ";
        // A semicolon ends a table entry, and braces or backslashes would be read as markup, so
        // these and non-ASCII characters are left out of the name.
        for (const QChar c : FFonts.at(i))
            if (c.unicode() >= 0x20 && c.unicode() < 0x80 && c != QLatin1Char(';') && c != QLatin1Char('{')
                && c != QLatin1Char('}') && c != QLatin1Char('\\'))
                head += char(c.unicode());
        head += ";}";
    }
    head += "}{\\colortbl ;";
    for (const QColor& color : FColors)
        head += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) + "\\blue"
            + QByteArray::number(color.blue()) + ';';
    head += "}\n";
    return head + FBody + "}\n";
}

// An apostrophe joins letters only from inside: "don't" is one word, the closing mark of "dogs'"
// stays outside, and "well-known" makes two. The Unicode option lets \w match letters beyond
// ASCII. The pattern is built once, on first use.
const QRegularExpression& WordPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[\\w]+(?:['’][\\w]+)*"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

QByteArray OxRichTextToRtf(const QTextDocument& document)
{
    return TRtfWriter(document).Write();
}

int OxCountWords(const QTextDocument& document)
{
    int count = 0;
    auto it = WordPattern().globalMatch(document.toPlainText());
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// ---- Live spelling ----

TOxSpellHighlighter::TOxSpellHighlighter(QTextDocument* document, TOxSpellMarks marks)
    : QSyntaxHighlighter(document)
    , FMarks(std::move(marks))
{
}

// Qt calls this with the text of one block, and the marks are offsets into that block. setFormat
// affects display only, so the underlines enter neither the document's formats nor its exports.
void TOxSpellHighlighter::highlightBlock(const QString& text)
{
    if (!FMarks)
        return;
    for (const auto& [start, length] : FMarks(text)) {
        QTextCharFormat mark;
        mark.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        mark.setUnderlineColor(Qt::red);
        setFormat(start, length, mark);
    }
}

// ---- The editor ----

TOxRichTextEdit::TOxRichTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , FDocument(new TOxRichTextDocument(this))
{
    // The document is a child of the editor and is deleted with it. Spelling and HTML insertion
    // use FDocument directly, so it has to remain the editor's document.
    setDocument(FDocument);
    setAcceptRichText(true);
    // Keeps typed text as typed; automatic formatting could turn a leading asterisk into a list.
    setAutoFormatting(QTextEdit::AutoNone);
}

void TOxRichTextEdit::InsertHtmlStep(const QString& html)
{
    FLastStepKind = rskInsert;
    QTextCursor cursor = textCursor();
    // The edit block makes the removal of a selection and the insertion a single undo step.
    cursor.beginEditBlock();
    cursor.insertFragment(QTextDocumentFragment::fromHtml(html, FDocument));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void TOxRichTextEdit::MergeFormatStep(const QTextCharFormat& format)
{
    FLastStepKind = rskFormat;
    // Without a selection the change is for what is typed next; the word
    // under the caret (the one just typed) keeps its format.
    mergeCurrentCharFormat(format);
}

// Computes a new format for every run in the selection before changing any. At 12 points, +50
// gives a superscript at offset 50 and int(12 / 1.6) = 7 points; a second +50 gives offset 100 and
// 4 points.
void TOxRichTextEdit::ShiftBaselineStep(int percent)
{
    FLastStepKind = rskFormat;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const qreal documentSize = document()->defaultFont().pointSizeF();
    const auto shifted = [&](const QTextCharFormat& old) {
        // Starts empty and holds only what the shift changes, so merging it leaves bold, colour
        // and links alone.
        QTextCharFormat format;
        const qreal offset = old.baselineOffset() + percent;
        format.setBaselineOffset(offset);
        // The stored HTML keeps only the alignment: it carries the shift's direction.
        if (offset > 0) {
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            format.setSuperScriptBaseline(offset);
        } else if (offset < 0) {
            format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            // The subscript baseline is a depth, so an offset of -50 is stored as 50.
            format.setSubScriptBaseline(-offset);
        } else {
            format.setVerticalAlignment(QTextCharFormat::AlignNormal);
        }
        const qreal size = old.fontPointSize() > 0 ? old.fontPointSize() : documentSize;
        // The lower limit of 1 keeps very small text from being truncated to size 0.
        format.setFontPointSize(qMax(1, int(size / 1.6)));
        return format;
    };
    // Each run keeps its own style: collect first, the changes split runs.
    QList<QPair<QPair<int, int>, QTextCharFormat>> runs;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the run to the selection: with 5 to 12 selected, a fragment from 8 to 18 gives
            // 8 to 12. With no selection the range is empty and no run is collected.
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            if (from < to)
                runs.append({ { from, to }, shifted(fragment.charFormat()) });
        }
    // Edit blocks belong to the document, so the merges made through the other cursors below join
    // this one undo step. They change no characters, so the collected positions stay valid.
    cursor.beginEditBlock();
    for (const auto& run : runs) {
        QTextCursor part(document());
        part.setPosition(run.first.first);
        part.setPosition(run.first.second, QTextCursor::KeepAnchor);
        part.mergeCharFormat(run.second);
    }
    cursor.endEditBlock();
    // Without a selection the shift is for what is typed next, as a format
    // change is; the word just typed stays as it is.
    if (runs.isEmpty())
        mergeCurrentCharFormat(shifted(currentCharFormat()));
}

void TOxRichTextEdit::SetLiveSpelling(std::function<bool(const QString& word)> check)
{
    if (!check) {
        SetLiveSpellingMarks({});
        return;
    }
    // Wraps the word check as a marks function over a whole paragraph: if only "teh" is refused in
    // "teh cat", the result is the single mark (0, 3).
    SetLiveSpellingMarks([check = std::move(check)](const QString& paragraph) {
        QList<QPair<int, int>> marks;
        auto it = WordPattern().globalMatch(paragraph);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (!check(match.captured()))
                marks.append({ int(match.capturedStart()), int(match.capturedLength()) });
        }
        return marks;
    });
}

void TOxRichTextEdit::SetLiveSpellingMarks(TOxSpellMarks marks)
{
    // Deleting the old highlighter also clears its underlines. The pointer must then become null,
    // since LiveSpelling reports on it.
    delete FHighlighter;
    FHighlighter = nullptr;
    if (marks)
        FHighlighter = new TOxSpellHighlighter(FDocument, std::move(marks));
}

QString TOxRichTextEdit::LinkAt(const QPoint& point) const
{
    return anchorAt(point);
}

// The kind is set before the base class edits the text. Keys without text, such as the arrows,
// leave it unchanged, and a paste made inside the base call ends as rskPaste because
// insertFromMimeData runs later.
void TOxRichTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        FLastStepKind = rskDelete;
    else if (!event->text().isEmpty())
        FLastStepKind = rskTyping;
    QTextEdit::keyPressEvent(event);
}

bool TOxRichTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // The base class accepts text and HTML but not a bare picture, so without this an image alone
    // could not be pasted or dropped.
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

// Tries the hook, then a picture, HTML and plain text, and stops at the first that works. Data
// offering both a picture and HTML therefore goes in as the picture, while an image that is null
// falls through to the other forms.
void TOxRichTextEdit::insertFromMimeData(const QMimeData* source)
{
    FLastStepKind = rskPaste;
    if (OnInsertMimeData && OnInsertMimeData(source))
        return;
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            // The data: URL serves as the picture's name, so the stored HTML carries the picture
            // itself and the export has nothing to replace.
            textCursor().insertImage(image.isNull() ? QImage() : image, OxImageDataUrl(image));
            return;
        }
    }
    if (source->hasHtml()) {
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.insertFragment(QTextDocumentFragment::fromHtml(source->html(), FDocument));
        cursor.endEditBlock();
        setTextCursor(cursor);
        return;
    }
    if (source->hasText()) {
        textCursor().insertText(source->text());
        return;
    }
}

void TOxRichTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base class handles the release, but reported after it, when the selection is
    // settled: dragging across a link's text selects it and does not activate the link.
    const QString link = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    QTextEdit::mouseReleaseEvent(event);
    if (!link.isEmpty() && OnLinkActivated && !textCursor().hasSelection())
        OnLinkActivated(link);
}

void TOxRichTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The caller owns the standard menu. exec returns only once the menu closes, and the menu is
    // then deleted, so the hook must not keep the pointer.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (OnContextMenu)
        OnContextMenu(menu.get());
    menu->exec(event->globalPos());
}
#include "moc_OxRichTextEdit.cpp"
