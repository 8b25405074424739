/*
 * Puts the shown pages into temporary states and takes them out again: grey emphasis, automatic
 * highlighting or erasing by mouse, and the drag bar, besides scrolling from highlight to
 * highlight. Emphasis and the auto modes share FState and start only from hsNormal. Each records
 * what it changes, in FDimmed or FSelOverrides, and its ending method writes those records back
 * before the state returns to hsNormal. Drag bars lie outside FState: each TOxHDocument keeps its
 * own flag and saved body settings.
 */
#include "IEHighlighter.h"

#include <QtDebug>

namespace {

// The inline style values the emphasis greys and gives back.
const QStringList& DimmedStyleProperties()
{
    // The order matters. DimElement skips the first two entries by index, and
    // TDimmedElement::Styles holds its values in this same order, so EmphasizeNone can pair them
    // by position.
    static const QStringList properties { QStringLiteral("color"), QStringLiteral("filter"),
        QStringLiteral("background-color"), QStringLiteral("border-color"), QStringLiteral("border-top-color"),
        QStringLiteral("border-bottom-color"), QStringLiteral("border-left-color"),
        QStringLiteral("border-right-color") };
    return properties;
}

const QString DimmedText = QStringLiteral("#D8D8D8");
const QString DimmedBackground = QStringLiteral("#F2F2F2");
// A quarter opaque, in grey.
const QString DimmedImageFilter = QStringLiteral("grayscale(1) opacity(0.25)");

bool IsTablePart(const QString& tagName)
{
    const QString tag = tagName.toUpper();
    return tag == QLatin1String("TABLE") || tag == QLatin1String("TR") || tag == QLatin1String("TD");
}

// Margins above 1 pixel go back to their own side; smaller ones stay as the
// bar left them.
QString RestoredMargin(const QString& saved, const QString& current)
{
    // An empty value or one with a unit, such as "10px", fails the conversion and also keeps the
    // current margin.
    bool ok = false;
    const int value = saved.toInt(&ok);
    return (ok && value > 1) ? saved : current;
}

} // namespace

void TOxHighlighter::Emphasize(int style, bool all)
{
    // Greying a page that is already grey would record the grey as the original look, and
    // EmphasizeNone could no longer bring the page back.
    if (FState != hsNormal)
        return;
    FreeSavedStates();
    const QString prefix = OxHighlightIdPrefix + QStringLiteral("::");
    auto marksHighlight = [&](const QString& id) {
        // With all set, an id that holds the prefix anywhere is enough; the style branch needs it
        // at the start, followed by "::" and the highlight's own id.
        if (all)
            return id.contains(OxHighlightIdPrefix);
        if (!id.startsWith(prefix))
            return false;
        // An id that no held highlight answers to counts as unmarked, so its element is greyed
        // too.
        TOxHighlight* highlight = FindHighlightById(id.mid(prefix.size()));
        return highlight && highlight->StyleIndex == style;
    };
    for (int d = 0; d < FDocuments.Count(); ++d) {
        const IOxHighlightDocumentPtr& document = FDocuments.GetDocument(d)->DocumentPtr();
        for (TOxPageElement element : document->AllElements()) {
            bool kept = false;
            // An element is kept when it or an ancestor is a wanted highlight, so markup inside a
            // highlight stays as it is. An element that merely contains one is still greyed.
            // DimElement leaves ids alone, so elements already greyed do not disturb this walk.
            for (TOxPageElement at = element; at != 0 && !kept; at = document->ParentElement(at))
                kept = marksHighlight(document->ElementId(at));
            if (!kept)
                DimElement(document.get(), element);
        }
    }
    // When nothing was greyed the state stays hsNormal, as there is nothing for EmphasizeNone to
    // undo.
    if (!FDimmed.empty())
        SetState(hsEmphasizing);
}

void TOxHighlighter::EmphasizeStyle(int style)
{
    Emphasize(style, false);
}

void TOxHighlighter::EmphasizeAll()
{
    Emphasize(-1, true);
}

void TOxHighlighter::DimElement(IOxHighlightDocument* document, TOxPageElement element)
{
    TDimmedElement saved;
    // The record needs the list's own DocumentPtr rather than the raw pointer passed in;
    // EmphasizeNone skips a record whose document is null.
    for (int d = 0; d < FDocuments.Count(); ++d)
        if (FDocuments.GetDocument(d)->Document() == document)
            saved.Document = FDocuments.GetDocument(d)->DocumentPtr();
    saved.Element = element;
    // All originals are read before the first change below, since clearing the class and setting
    // colours would alter what is read.
    saved.ClassName = document->ClassName(element);
    saved.CssText = document->CssText(element);
    for (const QString& property : DimmedStyleProperties())
        saved.Styles.append(document->StyleValue(element, property));
    document->SetClassName(element, QString());
    document->SetStyleValue(element, QStringLiteral("color"), DimmedText);
    // Starts at 2, after color and filter. Only backgrounds and borders with an inline value are
    // greyed, so an element without an inline border-color is not given one.
    for (int i = 2; i < DimmedStyleProperties().size(); ++i)
        if (!saved.Styles[i].isEmpty())
            document->SetStyleValue(element, DimmedStyleProperties()[i], DimmedBackground);
    const QString tag = document->TagName(element);
    if (IsTablePart(tag)) {
        saved.TableElement = true;
        saved.BorderColorAttribute = document->Attribute(element, QStringLiteral("bordercolor"));
        saved.BgColorAttribute = document->Attribute(element, QStringLiteral("bgcolor"));
        if (!saved.BorderColorAttribute.isEmpty())
            document->SetAttribute(element, QStringLiteral("bordercolor"), DimmedBackground);
        if (!saved.BgColorAttribute.isEmpty())
            document->SetAttribute(element, QStringLiteral("bgcolor"), DimmedBackground);
    } else if (tag.compare(QLatin1String("IMG"), Qt::CaseInsensitive) == 0) {
        // Replaces any inline filter of the image; the old value is already in Styles[1].
        document->SetStyleValue(element, QStringLiteral("filter"), DimmedImageFilter);
    }
    FDimmed.push_back(std::move(saved));
}

void TOxHighlighter::EmphasizeNone()
{
    if (FState != hsEmphasizing)
        return;
    for (const TDimmedElement& saved : FDimmed) {
        IOxHighlightDocument* document = saved.Document.get();
        if (!document)
            continue;
        // The guard is inside the loop, so a failure on one element does not keep the others from
        // being restored.
        try {
            document->SetClassName(saved.Element, saved.ClassName);
            for (int i = 0; i < DimmedStyleProperties().size(); ++i)
                document->SetStyleValue(saved.Element, DimmedStyleProperties()[i], saved.Styles[i]);
            if (saved.TableElement) {
                document->SetAttribute(saved.Element, QStringLiteral("bordercolor"), saved.BorderColorAttribute);
                document->SetAttribute(saved.Element, QStringLiteral("bgcolor"), saved.BgColorAttribute);
            }
            // Comes last so that the inline style text as first read has the final say over the
            // single properties set above.
            document->SetCssText(saved.Element, saved.CssText);
        } catch (const std::exception& error) {
            // A page that refuses the change stays as it is.
            qWarning() << "Ending the emphasis:" << error.what();
        }
    }
    FDimmed.clear();
    SetState(hsNormal);
}

TOxHighlighterMode OxHighlighterModeOf(TOxHighlightState state)
{
    switch (state) {
    case hsAutoHighlight:
        return hlmAutoHighlight;
    case hsAutoErase:
        return hlmAutoErase;
    // Emphasis counts as idle here, like the normal state.
    default:
        return hlmIdle;
    }
}

void TOxHighlighter::StartAutoMode(TOxHighlightState mode)
{
    // Also refuses to start during emphasis or another auto mode, so the links emptied below
    // cannot be recorded a second time with an empty href.
    if (FState != hsNormal)
        return;
    FreeSavedStates();
    for (int d = 0; d < FDocuments.Count(); ++d) {
        const IOxHighlightDocumentPtr& document = FDocuments.GetDocument(d)->DocumentPtr();
        for (TOxPageElement element : document->AllElements()) {
            TSelOverride saved;
            saved.Document = document;
            saved.Element = element;
            document->SetMouseHandlersSuppressed(element, true);
            // Links do not navigate while selecting.
            if (document->TagName(element).compare(QLatin1String("A"), Qt::CaseInsensitive) == 0) {
                // Marks the elements whose href StopAutoMode must write back; without it every
                // other element would be given an href as well.
                saved.Anchor = true;
                saved.Href = document->Attribute(element, QStringLiteral("href"));
                document->SetAttribute(element, QStringLiteral("href"), QString());
            }
            FSelOverrides.push_back(std::move(saved));
        }
    }
    // The layer goes in after the elements were gathered, so it has no record of its own and
    // StopAutoMode simply removes it by id.
    for (int d = 0; d < FDocuments.Count(); ++d) {
        TOxHDocument* document = FDocuments.GetDocument(d);
        if (document->Document()->HasBody())
            document->Document()->InsertCursorLayer(
                OxCursorLayerId, mode == hsAutoHighlight ? document->CursorPath : document->EraseCursorPath);
    }
    if (!FSelOverrides.empty())
        SetState(mode);
}

void TOxHighlighter::StopAutoMode()
{
    if (FState != hsAutoHighlight && FState != hsAutoErase)
        return;
    // Undoes StartAutoMode from its records: handlers first, then the links' targets. The records
    // are then dropped, so a later start begins with an empty list.
    for (const TSelOverride& saved : FSelOverrides) {
        saved.Document->SetMouseHandlersSuppressed(saved.Element, false);
        if (saved.Anchor)
            saved.Document->SetAttribute(saved.Element, QStringLiteral("href"), saved.Href);
    }
    FSelOverrides.clear();
    for (int d = 0; d < FDocuments.Count(); ++d)
        FDocuments.GetDocument(d)->Document()->RemoveElementsById(OxCursorLayerId);
    SetState(hsNormal);
}

void TOxHighlighter::MouseDown(int)
{
    if (FState == hsAutoHighlight || FState == hsAutoErase)
        FDocuments.MouseDownSeen = true;
}

void TOxHighlighter::MouseUp(int)
{
    // A release counts only after a press seen during an auto mode; one that was pressed before
    // the mode began does nothing.
    if (!FDocuments.MouseDownSeen)
        return;
    // Clears the flag on every way out, the early return and an exception from the handler or the
    // selection calls included. Otherwise the next stray release would act again.
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } clear { FDocuments.MouseDownSeen };
    bool done = false;
    // The handler can set done to take over the selection. FState is tested again after it, so a
    // handler that ends the auto mode also prevents the default action.
    if (OnAutoSelect)
        OnAutoSelect(this, FState, done);
    if (done)
        return;
    if (FState == hsAutoHighlight)
        HighlightSelection(nullptr);
    else if (FState == hsAutoErase)
        EraseSelection(nullptr);
}

bool TOxHighlighter::FindNavigationTarget(int docIndex, bool next, int& scrollTo)
{
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!document || !document->Document()->HasBody())
        return false;
    IOxHighlightDocument* page = document->Document();
    const int top = page->ScrollTop();
    const int view = page->ViewHeight();
    const int o = BrwOffset;
    // The bottom edge is unknown without a scrolling element.
    if (!BrwShowAtTop && view <= 0)
        return false;
    // Takes the first highlight that qualifies in list order, walked backwards for the previous
    // one, and not the nearest by distance. The result therefore relies on FHighlights following
    // the order of the page.
    const int count = GetHighlightCount();
    for (int k = 0; k < count; ++k) {
        TOxHighlight* h = FHighlights[next ? k : count - 1 - k].get();
        int y = 0;
        if (h->NotFound || h->DocIndex != docIndex || !page->ElementTop(h->ElementId(), y))
            continue;
        // With top 100, view 600 and offset 20, the next highlight must lie below 120 when shown
        // at the top, or below 680 when shown at the bottom. One at 900 then scrolls to 880 or
        // 320. The comparisons are strict, so the highlight just scrolled to is not picked again.
        const bool beyond = next ? (BrwShowAtTop ? top < y - o : top + view < y + o)
                                 : (BrwShowAtTop ? y - o < top : y + o < top + view);
        if (beyond) {
            scrollTo = BrwShowAtTop ? y - o : y + o - view;
            return true;
        }
    }
    return false;
}

bool TOxHighlighter::GotoNextHighlight(int docIndex)
{
    int scrollTo = 0;
    if (!FindNavigationTarget(docIndex, true, scrollTo))
        return false;
    FDocuments.GetDocument(docIndex)->Document()->SetScrollTop(scrollTo);
    return true;
}

bool TOxHighlighter::GotoPrevHighlight(int docIndex)
{
    int scrollTo = 0;
    if (!FindNavigationTarget(docIndex, false, scrollTo))
        return false;
    FDocuments.GetDocument(docIndex)->Document()->SetScrollTop(scrollTo);
    return true;
}

bool TOxHighlighter::AnyHighlightBeyond(int docIndex, bool below)
{
    TOxHDocument* document = FDocuments.GetDocument(docIndex);
    if (!document || !document->Document()->HasBody())
        return false;
    IOxHighlightDocument* page = document->Document();
    // The line a highlight must pass: the top edge plus the offset, or the
    // bottom edge less it.
    const int edge = BrwShowAtTop ? page->ScrollTop() + BrwOffset : page->ScrollTop() + page->ViewHeight() - BrwOffset;
    // Uses the comparison of FindNavigationTarget solved for y, so a highlight exactly on the edge
    // counts for neither direction. One hit is enough, so list order plays no part.
    for (const TOxHighlightPtr& h : FHighlights) {
        int y = 0;
        if (h->NotFound || h->DocIndex != docIndex || !page->ElementTop(h->ElementId(), y))
            continue;
        if (below ? y > edge : y < edge)
            return true;
    }
    return false;
}

bool TOxHighlighter::CanGotoNextHighlight(int docIndex)
{
    return AnyHighlightBeyond(docIndex, true);
}

bool TOxHighlighter::CanGotoPrevHighlight(int docIndex)
{
    return AnyHighlightBeyond(docIndex, false);
}

void TOxHighlighter::ToggleDragBar()
{
    // This flag is the state wanted for all documents; a document that fails is logged and the
    // rest still follow.
    FDragBarShown = !FDragBarShown;
    for (int d = 0; d < FDocuments.Count(); ++d) {
        try {
            if (FDragBarShown)
                FDocuments.GetDocument(d)->ShowDragBar();
            else
                FDocuments.GetDocument(d)->HideDragBar();
        } catch (const std::exception& error) {
            qWarning() << "Drag bar:" << error.what();
        }
    }
}

void TOxHDocument::SaveBodySettings()
{
    FSavedBody = FDocument->BodySettings();
    FBodySaved = true;
}

void TOxHDocument::RestoreBodySettings()
{
    if (!FBodySaved)
        return;
    // Saved settings are written back once; a second call without a new save changes nothing.
    FDocument->SetBodySettings(FSavedBody);
    FBodySaved = false;
}

void TOxHDocument::ShowDragBar()
{
    if (!FDocument->HasBody() || FDragBarShown)
        return;
    // The page has a bar that this object does not count as shown. Any saved settings go back
    // before SaveBodySettings reads the body again, or the bar's zero margins and "no" scrolling
    // would be saved as the page's own.
    if (FDocument->HasDragBar()) {
        FDocument->RemoveDragBar();
        RestoreBodySettings();
    }
    if (FDocument->InNonScrollingFrame())
        return;
    SaveBodySettings();
    TOxBodySettings settings = FSavedBody;
    settings.Scroll = QStringLiteral("no");
    settings.Margins = { QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0") };
    FDocument->SetBodySettings(settings);
    // The bar receives the page's own margins, as the body's were just set to zero.
    FDocument->InsertDragBar(FDocument->Url(), FDocument->Title(), DragIcon, FSavedBody.Margins);
    FDragBarShown = true;
}

void TOxHDocument::HideDragBar()
{
    if (!FDragBarShown)
        return;
    // Read before the bar goes and set again at the very end, once the body has its scrolling and
    // margins back.
    const int top = FDocument->ScrollTop();
    const int left = FDocument->ScrollLeft();
    FDocument->RemoveDragBar();
    if (FDocument->HasBody()) {
        // Starts from the present settings instead of writing FSavedBody back whole, so other
        // changes made while the bar was shown survive. A saved margin of "15" returns, while a
        // saved "1" leaves the present "0".
        TOxBodySettings settings = FDocument->BodySettings();
        settings.Scroll = FSavedBody.Scroll;
        settings.OnResize = FSavedBody.OnResize;
        settings.OnScroll = FSavedBody.OnScroll;
        const TOxDocMargins& saved = FSavedBody.Margins;
        settings.Margins.LeftMargin = RestoredMargin(saved.LeftMargin, settings.Margins.LeftMargin);
        settings.Margins.TopMargin = RestoredMargin(saved.TopMargin, settings.Margins.TopMargin);
        settings.Margins.RightMargin = RestoredMargin(saved.RightMargin, settings.Margins.RightMargin);
        settings.Margins.BottomMargin = RestoredMargin(saved.BottomMargin, settings.Margins.BottomMargin);
        FDocument->SetBodySettings(settings);
        FDocument->SetScrollTop(top);
        FDocument->SetScrollLeft(left);
    }
    FDragBarShown = false;
}
