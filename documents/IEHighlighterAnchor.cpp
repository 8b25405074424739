/*
 * Ties a highlight to a place in the page text by its words and an occurrence number, and draws it
 * there. The free functions turn a stretch of text into such a number and back, both by way of
 * OxFindAnchorText. Paint searches by text unless SetRange has already given a range, wraps the
 * range in the page, lets RecordSpan take anchors from the wrapped pieces, and sets the annotation
 * picture last. Document() may return null, so page work checks for it first.
 */
#include "IEHighlighter.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QRegularExpression>

namespace {

QString Slice(const QString& body, const TOxPageTextRange& range)
{
    // A backwards range is cut to length 0 and gives an empty string; a length of -1 would make
    // mid() run to the end of the body.
    return body.mid(range.Start, qMax(0, range.End - range.Start));
}

// The start of the first case-insensitive match inside the range; -1 when none.
int FindIn(const QString& body, const QString& word, const TOxPageTextRange& range)
{
    if (range.Start < 0 || range.End - range.Start < word.size())
        return -1;
    // Within the range only: a search that runs on to the end of a long page
    // for every candidate makes the whole search quadratic.
    const qsizetype found
        = QStringView(body).mid(range.Start, range.End - range.Start).indexOf(word, 0, Qt::CaseInsensitive);
    return found < 0 ? -1 : range.Start + int(found);
}

} // namespace

// Gives the first word, the last word and how often the last word also turns up in between. "to be
// or not to be" gives "to", "be" and 1, so a search must take the second "be". A count of -1 means
// there is no separate last word: the text is a single word, or blank, and then firstWord is empty
// too.
void SplitAnchorWords(const QString& text, QString& firstWord, QString& lastWord, int& count)
{
    static const QRegularExpression whitespace(QStringLiteral("[\\t\\n\\r ]"));
    QStringList words;
    for (const QString& word : text.split(whitespace)) {
        const QString trimmed = TrimText(word);
        if (!trimmed.isEmpty())
            words.append(trimmed);
    }
    firstWord = words.isEmpty() ? QString() : words.takeFirst();
    if (words.isEmpty()) {
        lastWord.clear();
        count = -1;
        return;
    }
    lastWord = words.takeLast();
    QString middle;
    // The line break keeps the end of one word and the start of the next from looking like the
    // last word together.
    for (const QString& word : words)
        middle += word + QStringLiteral("\r\n");
    count = 0;
    for (int at = middle.indexOf(lastWord, 0, Qt::CaseInsensitive); at >= 0;
         at = middle.indexOf(lastWord, at + 1, Qt::CaseInsensitive))
        ++count;
}

// Narrows range to the first match inside it, ignoring case. Each occurrence of the first word is
// a candidate, even within a longer word; the last word marks the end, and then the whole stretch
// is compared. After a failure range may already have moved, so callers pass a copy.
bool OxFindAnchorText(const QString& body, TOxPageTextRange& range, const QString& text)
{
    if (text.isEmpty())
        return false;
    QString first;
    QString last;
    int count = 0;
    SplitAnchorWords(text, first, last, count);
    if (first.isEmpty())
        return false;
    const QString wanted = TrimText(text);
    const int end = range.End;
    TOxPageTextRange r1 = range;
    for (;;) {
        const int match = FindIn(body, first, r1);
        if (match < 0)
            return false;
        range.Start = match;
        const int matchEnd = match + first.size();
        if (count == -1) {
            range.End = matchEnd;
            return true;
        }
        // The stretch begins and ends with a word, so it equals the text
        // only when it is exactly as long: a last word ending later cannot
        // make a match, and the search for it stays that short.
        const int limit = qMin(end, match + int(wanted.size()));
        r1 = { matchEnd, limit };
        // Passes over occurrences that belong to the text itself. With "to be or not to be"
        // starting at 10, count is 1 and limit 28: the "be" at 13 is skipped, the one at 26 ends
        // at 28, and the 18 characters from 10 are compared.
        for (int occurrence = 1; occurrence <= count + 1; ++occurrence) {
            const int lastMatch = FindIn(body, last, r1);
            if (lastMatch < 0)
                break;
            const int lastEnd = lastMatch + last.size();
            if (occurrence == count + 1) {
                range.End = lastEnd;
                if (QStringView(body).mid(match, lastEnd - match).compare(wanted, Qt::CaseInsensitive) == 0)
                    return true;
            } else {
                r1 = { lastEnd, limit };
            }
        }
        // range.End may hold the end of a failed candidate, so the original end is put back. The
        // next try starts one character on, since a real match may overlap the failed one.
        range = { match, end };
        r1 = { match + 1, end };
    }
}

// Gives the 1-based number by which OxFindInstance finds the target again, or -1 if no occurrence
// covers it. In "the cat the dog", text "the" and target 8 to 11 pass over the match at 0 and
// return 2.
int OxCountInstance(const QString& body, const QString& text, const TOxPageTextRange& target)
{
    const int needed = QString(text).remove(QStringLiteral("\r\n")).size();
    TOxPageTextRange r { 0, int(body.size()) };
    for (int n = 1;; ++n) {
        TOxPageTextRange found = r;
        if (!OxFindAnchorText(body, found, text))
            return -1;
        const int overlap = qMin(found.End, target.End) - qMax(found.Start, target.Start);
        if (overlap >= needed)
            return n;
        r = { found.Start + 1, int(body.size()) };
    }
}

// Only a true result makes found valid: with too few occurrences it is left at the last one
// reached.
bool OxFindInstance(const QString& body, const QString& text, int instance, TOxPageTextRange& found)
{
    found = { 0, 0 };
    if (instance < 1)
        return false;
    // Each search starts one character after the last match's start, as the
    // counting does: going on from its end instead would skip overlapping
    // occurrences, and a highlight counted among them would never be found.
    int from = 0;
    for (int n = 0; n < instance; ++n) {
        TOxPageTextRange r { from, int(body.size()) };
        if (!OxFindAnchorText(body, r, text))
            return false;
        found = r;
        from = r.Start + 1;
    }
    return !Slice(body, found).isEmpty();
}

// Accepts 000.gif to 036.gif. The pattern alone would also let 037.gif to 039.gif through, hence
// the check of the number.
bool OxIsAnnotationImageName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^0[0-3][0-9]\\.gif$"));
    if (!pattern.match(name).hasMatch())
        return false;
    return name.left(3).toInt() <= 36;
}

QString OxColorText(quint32 color)
{
    return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString OxHighlightElementId(const QString& highlightId)
{
    return OxHighlightIdPrefix + QStringLiteral("::") + highlightId;
}

IOxHighlightDocument* TOxHighlight::Document() const
{
    TOxHDocument* document = FHighlighter->Documents().GetDocument(DocIndex);
    return document ? document->Document() : nullptr;
}

QString TOxHighlight::RangeText() const
{
    IOxHighlightDocument* document = Document();
    return (document && Positioned) ? Slice(document->BodyText(), Range) : QString();
}

void TOxHighlight::SetRange(const TOxPageTextRange& range)
{
    Range = range;
    Positioned = true;
}

bool TOxHighlight::FindByText()
{
    // Set first, so that each early return leaves the highlight marked as not found. The callback
    // runs only after a body was really searched, not when the document or its body is missing.
    NotFound = true;
    IOxHighlightDocument* document = Document();
    if (!document || !document->HasBody())
        return false;
    TOxPageTextRange found;
    if (OxFindInstance(document->BodyText(), Text, Instance, found)) {
        SetRange(found);
        NotFound = false;
        return true;
    }
    if (FHighlighter->OnTextNotFount)
        FHighlighter->OnTextNotFount(this);
    return false;
}

// The range runs from the start of the first piece to the end of the last: pieces at 10 to 15 and
// 40 to 46 give 10 to 46.
bool TOxHighlight::FindByTextParts()
{
    NotFound = true;
    IOxHighlightDocument* document = Document();
    if (!document || !document->HasBody())
        return false;
    const QString body = document->BodyText();
    TOxPageTextRange first;
    TOxPageTextRange last;
    // Parts found in the wrong order would make a range that runs backwards:
    // that is text not found, never a highlight over whatever lies between.
    if (OxFindInstance(body, FirstPart.Text, FirstPart.Instance, first)
        && OxFindInstance(body, LastPart.Text, LastPart.Instance, last) && first.Start < last.End) {
        SetRange({ first.Start, last.End });
        NotFound = false;
        return true;
    }
    if (FHighlighter->OnTextNotFount)
        FHighlighter->OnTextNotFount(this);
    return false;
}

// Throws when the style index is out of range. Paint calls this before WrapRange, so the page is
// not wrapped by then.
QString TOxHighlight::GetStyleAttributes() const
{
    const TOxHighlightStyles& styles = FHighlighter->HighlightStyles;
    if (StyleIndex < 0 || StyleIndex >= styles.Count())
        throw EOxHighlighterError(
            QStringLiteral("An attemp has been made to access a Highlight Style that does not exist."));
    const TOxHighlightStyle& style = styles.GetItem(StyleIndex);
    QString text = QStringLiteral("background-color: ") + OxColorText(style.Color);
    // Without a font colour of its own the text keeps the page's colour;
    // forcing white made it unreadable on the light highlight colours.
    if ((style.FontColor & 0xFF000000) != 0)
        text += QStringLiteral("; color: ") + OxColorText(style.FontColor);
    if (style.Bold)
        text += QStringLiteral("; font-weight: bold");
    if (style.Italic)
        text += QStringLiteral("; font-style: italic");
    if (style.LineStyle == 1)
        text += QStringLiteral("; text-decoration: underline");
    else if (style.LineStyle == 2)
        text += QStringLiteral("; text-decoration: line-through");
    return text;
}

// Learns from one wrapped piece how to find the highlight again. The first piece with visible text
// sets Instance and both parts; each later one sets the parts flag and overwrites the last part,
// so the final piece wins. A repaint leaves the recorded anchors alone.
void TOxHighlight::RecordSpan(const QString& body, const TOxPageTextRange& span)
{
    const QString text = TrimText(Slice(body, span));
    if (text.isEmpty() || FRepainting)
        return;
    if (FFirstPieceDone) {
        Flags |= OxHighlightTextParts;
        LastPart.Text = text;
        // Only the range is kept here. Paint counts the occurrence once, after the final piece,
        // because each count searches the body from its start.
        FLastPartRange = span;
        return;
    }
    Flags &= ~OxHighlightTextParts;
    Instance = OxCountInstance(body, text, span);
    if (Instance == -1)
        NotFound = true;
    FFirstPieceDone = true;
    FirstPart = { text, Instance };
    LastPart = { text, Instance };
}

void TOxHighlight::Paint(bool isNew)
{
    if (FHighlighter->StopRequested())
        return;
    if (!Positioned) {
        if (HasTextParts())
            FindByTextParts();
        else
            FindByText();
        if (NotFound)
            return;
    }
    IOxHighlightDocument* document = Document();
    if (!document)
        return;
    struct TRepaintingReset {
        bool& Flag;
        ~TRepaintingReset() { Flag = false; }
    } reset { FRepainting };
    FRepainting = !isNew;
    QString imageName;
    // Without annotation text the name stays empty, and SetAnnotationImage then clears the stored
    // name and any picture on the page.
    if (!AnnotationText.isEmpty()) {
        imageName = TrimText(AnnotationImage);
        if (imageName.isEmpty())
            imageName = TrimText(FHighlighter->DefaultImage);
    }
    // Otherwise the first piece of this paint would be taken for a later piece of the previous
    // one.
    if (isNew)
        FFirstPieceDone = false;
    const QString style = GetStyleAttributes();
    const QList<TOxPageTextRange> spans = document->WrapRange(Range, ElementId(), style);
    const QString body = document->BodyText();
    for (const TOxPageTextRange& span : spans)
        RecordSpan(body, span);
    if (FHighlighter->StopRequested())
        return;
    if (HasTextParts() && !FRepainting)
        LastPart.Instance = OxCountInstance(body, LastPart.Text, FLastPartRange);
    if ((HasTextParts() && FirstPart.Instance >= 0) || (!HasTextParts() && Instance >= 0))
        SetAnnotationImage(imageName);
}

int TOxHighlight::GetStartPoint()
{
    IOxHighlightDocument* document = Document();
    int top = 0;
    if (!document || !document->ElementTop(ElementId(), top))
        return 0;
    return top;
}

void TOxHighlight::SetAnnotationImage(const QString& name)
{
    AnnotationImage = name;
    IOxHighlightDocument* document = Document();
    if (!document)
        return;
    const QString id = ElementId();
    const bool hasImage = document->HasImage(id);
    // Names come from shared repositories and imported bundlets: only the
    // program's own pictures become an image source.
    const QString trimmed = TrimText(name);
    const bool usable = OxIsAnnotationImageName(trimmed);
    if (AnnotationText.isEmpty() || !usable) {
        if (hasImage)
            document->RemoveImage(id);
        return;
    }
    const QString source = JoinPath(FHighlighter->AnnImagesBasePath, trimmed);
    if (hasImage)
        document->SetImageSource(id, source);
    else
        document->InsertImage(id, source, AnnotationText);
}

void TOxHighlight::SetAnnotationText(const QString& text)
{
    // Must be set before SetAnnotationImage runs, which reads it to choose between removing and
    // inserting the picture.
    AnnotationText = text;
    if (text.isEmpty()) {
        SetAnnotationImage(QString());
        return;
    }
    IOxHighlightDocument* document = Document();
    if (document && document->HasImage(ElementId()))
        document->SetImageTitle(ElementId(), text);
    else
        SetAnnotationImage(AnnotationImage.isEmpty() ? FHighlighter->DefaultImage : AnnotationImage);
}

// Leaves a gap beside the element. With alignToTop, a position of 500 and a margin of 20 become
// 480, so the element sits 20 below the top edge. ScrollTop is read after ScrollIntoView because
// the margin applies to the position that call reached.
void TOxHighlight::ScrollIntoView(bool alignToTop, int margin)
{
    IOxHighlightDocument* document = Document();
    int top = 0;
    if (!document || !document->ElementTop(ElementId(), top))
        return;
    document->ScrollIntoView(ElementId(), alignToTop);
    const int scrollTop = document->ScrollTop();
    document->SetScrollTop(alignToTop ? scrollTop - margin : scrollTop + margin);
    document->SetScrollLeft(document->ScrollLeft() - margin);
}
