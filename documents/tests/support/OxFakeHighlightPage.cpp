/*
 * Keeps a page, its stored highlights and a step timer in memory, so that highlighter tests need
 * no browser or database. Text offsets count through the runs joined end to end, and spans are
 * ranges laid over that text without changing it. Elements live in a map by handle, while a span's
 * handle is worked out from its place in the span list. The storage keeps highlights and page
 * records in maps and dates what is added from its own clock.
 */
#include "support/OxFakeHighlightPage.h"

#include "OxUToolsText.h"

#include <algorithm>

namespace {

// Handles from here up are an index into Spans, so 1000002 is Spans[2]; lower ones are keys of
// FElements. Removing a span shifts those after it, so a span handle holds only until the list
// changes.
constexpr TOxPageElement SpanHandleBase = 1000000;

// Splits at semicolons, then at the first colon of each part, so a value may hold colons itself. A
// repeated property keeps its last value, and the map orders properties by name.
QMap<QString, QString> ParseCss(const QString& cssText)
{
    QMap<QString, QString> style;
    for (const QString& part : cssText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon > 0)
            style.insert(part.left(colon).trimmed(), part.mid(colon + 1).trimmed());
    }
    return style;
}

} // namespace

TOxFakeHighlightDocument::TOxFakeHighlightDocument(const QString& url, const QStringList& runs)
    : PageUrl(url)
{
    // The body must exist before SetRuns, which hangs the paragraphs under it. It gets handle 1,
    // as 0 stands for no parent.
    FBody = AddElement(QStringLiteral("BODY"), 0);
    SetRuns(runs);
}

TOxPageElement TOxFakeHighlightDocument::AddElement(const QString& tag, TOxPageElement parent, const QString& id)
{
    const TOxPageElement handle = FNextElement++;
    TElement element;
    element.Tag = tag;
    element.Id = id;
    element.Parent = parent;
    FElements[handle] = element;
    return handle;
}

void TOxFakeHighlightDocument::AddRun(const QString& text, TOxPageElement element, int top)
{
    Runs.append({ text, element, top });
}

// Spans and images go with the old text they belonged to. With RunTop at 20, the runs "One",
// "*two" and "Three" get the tops 0, 0 and 20.
void TOxFakeHighlightDocument::SetRuns(const QStringList& runs)
{
    Runs.clear();
    Spans.clear();
    Images.clear();
    TOxPageElement paragraph = 0;
    int line = 0;
    for (const QString& run : runs) {
        // A starred run needs a paragraph to sit in; as the very first run it becomes a paragraph
        // itself and keeps its star.
        if (run.startsWith(QLatin1Char('*')) && paragraph != 0) {
            AddRun(run.mid(1), AddElement(QStringLiteral("B"), paragraph), (line - 1) * RunTop);
            continue;
        }
        paragraph = AddElement(QStringLiteral("P"), FBody);
        AddRun(run, paragraph, line++ * RunTop);
    }
}

void TOxFakeHighlightDocument::Select(int start, int end, bool inInput)
{
    SelectionRange = TOxPageTextRange { start, end };
    SelectionInInput = inInput;
}

// The occurrence counts from 1. Each search starts one character after the last hit, so
// overlapping matches count: in "aaa" the second "aa" is at 1.
void TOxFakeHighlightDocument::SelectText(const QString& text, int occurrence)
{
    const QString body = BodyText();
    int at = -1;
    for (int n = 0; n < occurrence; ++n)
        at = body.indexOf(text, at + 1);
    Q_ASSERT(at >= 0);
    Select(at, at + int(text.size()));
}

// No separator goes between runs, which is what makes offsets here agree with the running totals
// in WrapRange, ElementTop and ParentElement.
QString TOxFakeHighlightDocument::BodyText()
{
    QString text;
    for (const TRun& run : Runs)
        text += run.Text;
    return text;
}

// Cuts the range at run borders and makes a span for each piece, all under the same id. With runs
// of 6 and 5 characters, the range 3 to 8 gives 3 to 6 and 6 to 8.
QList<TOxPageTextRange> TOxFakeHighlightDocument::WrapRange(
    const TOxPageTextRange& range, const QString& id, const QString& style)
{
    QList<TOxPageTextRange> made;
    int offset = 0;
    for (const TRun& run : Runs) {
        const int runEnd = offset + int(run.Text.size());
        const int start = qMax(offset, range.Start);
        const int end = qMin(runEnd, range.End);
        // Runs outside the range fail start < end; a piece that trims to nothing gets no span
        // either, nor a range in the answer.
        if (start < end && !TrimText(run.Text.mid(start - offset, end - start)).isEmpty()) {
            made.append({ start, end });
            Spans.append({ id, { start, end }, style });
        }
        offset = runEnd;
    }
    return made;
}

void TOxFakeHighlightDocument::RemoveElementsById(const QString& id)
{
    Spans.erase(
        std::remove_if(Spans.begin(), Spans.end(), [&](const TSpan& span) { return span.Id == id; }), Spans.end());
    Images.remove(id);
    // A layer is stored as id, space, path. Matching the space too keeps "a1" from also removing
    // the layer of "a10".
    CursorLayers.removeIf([&](const QString& layer) { return layer.startsWith(id + QLatin1Char(' ')); });
}

void TOxFakeHighlightDocument::RemoveElementsByIdPrefix(const QString& prefix)
{
    Spans.erase(
        std::remove_if(Spans.begin(), Spans.end(), [&](const TSpan& span) { return span.Id.startsWith(prefix); }),
        Spans.end());
    for (const QString& id : Images.keys())
        if (id.startsWith(prefix))
            Images.remove(id);
}

// Measures by the span that comes first in the text, not the one made first; top is written only
// when the answer is true.
bool TOxFakeHighlightDocument::ElementTop(const QString& id, int& top)
{
    const QList<TSpan> spans = SpansOf(id);
    if (spans.isEmpty())
        return false;
    int offset = 0;
    for (const TRun& run : Runs) {
        const int runEnd = offset + int(run.Text.size());
        if (spans.first().Range.Start < runEnd) {
            top = run.Top;
            return true;
        }
        offset = runEnd;
    }
    return false;
}

QList<TOxFakeHighlightDocument::TSpan> TOxFakeHighlightDocument::SpansOf(const QString& elementId) const
{
    QList<TSpan> spans;
    for (const TSpan& span : Spans)
        if (span.Id == elementId)
            spans.append(span);
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Range.Start < b.Range.Start; });
    return spans;
}

// Gives the covered text of each span, without its id, in page order. The body is joined here
// because BodyText is not const.
QStringList TOxFakeHighlightDocument::SpanTexts() const
{
    QList<TSpan> spans = Spans;
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Range.Start < b.Range.Start; });
    QString body;
    for (const TRun& run : Runs)
        body += run.Text;
    QStringList texts;
    for (const TSpan& span : spans)
        texts << body.mid(span.Range.Start, span.Range.End - span.Range.Start);
    return texts;
}

bool TOxFakeHighlightDocument::InsertImage(const QString& id, const QString& source, const QString& title)
{
    if (SpansOf(id).isEmpty())
        return false;
    Images.insert(id, { source, title });
    return true;
}

bool TOxFakeHighlightDocument::Selection(TOxPageTextRange& range, bool& inInput)
{
    if (!SelectionRange)
        return false;
    range = *SelectionRange;
    inInput = SelectionInInput;
    return true;
}

QList<TOxPageElementInfo> TOxFakeHighlightDocument::ElementsAt(const QPoint&)
{
    return ElementsAtPoint;
}

QList<TOxPageElement> TOxFakeHighlightDocument::AllElements()
{
    QList<TOxPageElement> all;
    for (const auto& [handle, element] : FElements)
        all << handle;
    for (int i = 0; i < Spans.size(); ++i)
        all << SpanHandleBase + i;
    return all;
}

// A span's parent is the element of the run its start falls in, so a span inside a bold run
// answers the B; a start past all the text answers the body. An unknown handle answers 0.
TOxPageElement TOxFakeHighlightDocument::ParentElement(TOxPageElement element)
{
    if (element >= SpanHandleBase) {
        const TSpan& span = Spans.at(int(element - SpanHandleBase));
        int offset = 0;
        for (const TRun& run : Runs) {
            offset += int(run.Text.size());
            if (span.Range.Start < offset)
                return run.Element;
        }
        return FBody;
    }
    const auto found = FElements.find(element);
    return found == FElements.end() ? 0 : found->second.Parent;
}

QString TOxFakeHighlightDocument::TagName(TOxPageElement element)
{
    return element >= SpanHandleBase ? QStringLiteral("SPAN") : FElements[element].Tag;
}

QString TOxFakeHighlightDocument::ElementId(TOxPageElement element)
{
    return element >= SpanHandleBase ? Spans.at(int(element - SpanHandleBase)).Id : FElements[element].Id;
}

QString TOxFakeHighlightDocument::ClassName(TOxPageElement element)
{
    return element >= SpanHandleBase ? QString() : FElements[element].ClassName;
}

void TOxFakeHighlightDocument::SetClassName(TOxPageElement element, const QString& className)
{
    if (element < SpanHandleBase)
        FElements[element].ClassName = className;
}

QString TOxFakeHighlightDocument::StyleValue(TOxPageElement element, const QString& property)
{
    if (element >= SpanHandleBase)
        return ParseCss(Spans.at(int(element - SpanHandleBase)).Style).value(property);
    return FElements[element].Style.value(property);
}

// An empty value removes the property. A span keeps its style as text, so it is parsed, changed
// and rewritten in name order: setting color to red on "top: 1px" gives "color: red; top: 1px".
void TOxFakeHighlightDocument::SetStyleValue(TOxPageElement element, const QString& property, const QString& value)
{
    if (element >= SpanHandleBase) {
        TSpan& span = Spans[int(element - SpanHandleBase)];
        QMap<QString, QString> style = ParseCss(span.Style);
        if (value.isEmpty())
            style.remove(property);
        else
            style.insert(property, value);
        QStringList parts;
        for (auto it = style.cbegin(); it != style.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + it.value();
        span.Style = parts.join(QStringLiteral("; "));
        return;
    }
    if (value.isEmpty())
        FElements[element].Style.remove(property);
    else
        FElements[element].Style.insert(property, value);
}

// A span answers its text just as it was set, an element a text rebuilt from its map, so spacing
// and order may differ from what SetCssText was given.
QString TOxFakeHighlightDocument::CssText(TOxPageElement element)
{
    if (element >= SpanHandleBase)
        return Spans.at(int(element - SpanHandleBase)).Style;
    QStringList parts;
    const auto& style = FElements[element].Style;
    for (auto it = style.cbegin(); it != style.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value();
    return parts.join(QStringLiteral("; "));
}

void TOxFakeHighlightDocument::SetCssText(TOxPageElement element, const QString& cssText)
{
    if (element >= SpanHandleBase)
        Spans[int(element - SpanHandleBase)].Style = cssText;
    else
        FElements[element].Style = ParseCss(cssText);
}

QString TOxFakeHighlightDocument::Attribute(TOxPageElement element, const QString& name)
{
    return element >= SpanHandleBase ? QString() : FElements[element].Attributes.value(name);
}

void TOxFakeHighlightDocument::SetAttribute(TOxPageElement element, const QString& name, const QString& value)
{
    if (element >= SpanHandleBase)
        return;
    if (value.isEmpty())
        FElements[element].Attributes.remove(name);
    else
        FElements[element].Attributes.insert(name, value);
}

void TOxFakeHighlightDocument::SetMouseHandlersSuppressed(TOxPageElement element, bool suppressed)
{
    if (element < SpanHandleBase)
        FElements[element].Suppressed = suppressed;
}

void TOxFakeHighlightDocument::InsertCursorLayer(const QString& id, const QString& cursorPath)
{
    CursorLayers << id + QStringLiteral(" ") + cursorPath;
}

// Without alignToTop the run's top lands on the lower edge of the view: top 500 with View 400
// scrolls to 100. An id without spans leaves the scroll alone.
void TOxFakeHighlightDocument::ScrollIntoView(const QString& id, bool alignToTop)
{
    int top = 0;
    if (ElementTop(id, top))
        Scroll.setY(alignToTop ? top : top - View);
}

void TOxFakeHighlightDocument::InsertDragBar(
    const QString& url, const QString& title, const QString& iconPath, const TOxDocMargins& margins)
{
    DragBar = TDragBar { url, title, iconPath, margins };
}

// Hands over copies in the order of first storing, each given the caller's docIndex because the
// stored one is 0. The answer is true even when the page has no highlights.
bool TOxMemHighlightStorage::LoadHighlights(const QString& url, TOxHighlighter* highlighter, int docIndex)
{
    for (const QString& id : Order) {
        const TStored& stored = Highlights[id];
        if (stored.Url != url)
            continue;
        TOxHighlightInfo info = stored.Info;
        info.DocIndex = docIndex;
        highlighter->AddLoadedHighlight(info);
    }
    return true;
}

void TOxMemHighlightStorage::AddHighlight(const QString& url, const TOxHighlightInfo& info)
{
    TOxHighlightInfo stored = info;
    // The clock counts in days, so 1.0 / 86400 is one second and each addition is dated later than
    // the one before.
    stored.CreationDate = TOxDateTime(Clock += 1.0 / 86400);
    SaveHighlight(url, stored);
}

// Saving a known id replaces its record but keeps its place in Order. DocIndex is zeroed so that
// stored records compare equal whichever document index they came from.
void TOxMemHighlightStorage::SaveHighlight(const QString& url, const TOxHighlightInfo& info)
{
    if (!Highlights.contains(info.Id))
        Order.append(info.Id);
    TOxHighlightInfo stored = info;
    stored.DocIndex = 0;
    Highlights.insert(info.Id, { url, stored });
}

void TOxMemHighlightStorage::UpdateHighlight(
    const QString& id, const QString& annotationText, const QString& annotationImage)
{
    // Without this check operator[] would create a record that Order does not list.
    if (!Highlights.contains(id))
        return;
    Highlights[id].Info.AnnotationText = annotationText;
    Highlights[id].Info.AnnotationImage = annotationImage;
}

void TOxMemHighlightStorage::DeleteHighlight(const QString& id)
{
    if (!Highlights.contains(id))
        return;
    // The record is taken out first, so the loop below sees only the other highlights.
    const QString url = Highlights.take(id).Url;
    Order.removeAll(id);
    // As the repository does: the page's record goes with its last highlight.
    for (const TStored& stored : Highlights)
        if (stored.Url == url)
            return;
    Docs.remove(url);
}

bool TOxMemHighlightStorage::FindDocument(
    const QString& url, QString& title, QString& content, TOxDateTime& lastAccessed, TOxDateTime& lastModified)
{
    title.clear();
    content.clear();
    if (!Docs.contains(url))
        return false;
    const TDoc& doc = Docs[url];
    title = doc.Title;
    content = doc.Content;
    lastAccessed = doc.LastAccessed;
    lastModified = doc.LastModified;
    return true;
}

void TOxMemHighlightStorage::AddDocument(const QString& url, const QString& title, const QString& content)
{
    const TOxDateTime now(Clock += 1.0 / 86400);
    Docs.insert(url, { title, content, now, now });
}

// Stores the dates as given, without moving the clock, and creates the record if there is none.
void TOxMemHighlightStorage::UpdateDocument(const QString& url, const QString& title, const QString& content,
    const TOxDateTime& lastAccessed, const TOxDateTime& lastModified)
{
    Docs.insert(url, { title, content, lastAccessed, lastModified });
}

// A step ends the run by stopping the timer; the limit bounds one that does not.
int TOxManualStepTimer::RunAll(int limit)
{
    int ran = 0;
    while (Active && ran < limit) {
        Step();
        ++ran;
    }
    return ran;
}
