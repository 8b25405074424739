/*
 * Turns a text selection into added, changed and removed highlights, and can reverse such an edit
 * and bring it back. RunSelectionAction finds the selected document, opens the action record and
 * hands the selection to MergeSelection or EraseRange, which trim, split or drop the highlights in
 * its way. Changed ranges pass through Reapply, which repaints and stores them or discards a
 * highlight left without text. While FCurrentAction is set, it collects old states and discarded
 * highlights for ToggleHighlightAction. The scans rely on FHighlights being in page order, which
 * is restored when the action ends.
 */
#include "IEHighlighter.h"
#include "IEHighlighterStorage.h"
#include "OxUToolsText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Clears the current action record, the selection and sorts, whatever
// happened in the action.
class TActionScope {
public:
    explicit TActionScope(std::function<void()> end)
        : FEnd(std::move(end))
    {
    }
    ~TActionScope() { FEnd(); }

private:
    std::function<void()> FEnd;
};

} // namespace

// SetRange comes before Paint so that no search by text is made, and StoreHighlight after it,
// because painting fills in the anchors. The highlight goes to the end of the list, out of page
// order until the action sorts it, and callers add it to the action record themselves.
TOxHighlightPtr TOxHighlighter::NewHighlight(const TOxPageTextRange& range, int style, int docIndex)
{
    auto highlight = std::make_shared<TOxHighlight>(this);
    highlight->StyleIndex = style;
    highlight->DocIndex = docIndex;
    if (TOxHDocument* document = FDocuments.GetDocument(docIndex))
        highlight->Text = document->Document()->BodyText().mid(range.Start, range.End - range.Start);
    highlight->SetRange(range);
    highlight->Paint(true);
    FHighlights.push_back(highlight);
    StoreHighlight(highlight.get());
    return highlight;
}

// A snapshot to swap back, not a highlight to paint: the id lets ToggleHighlightAction find the
// live one. The text anchors are left out, since Reapply takes them from the page again.
TOxHighlightPtr TOxHighlighter::CloneHighlight(const TOxHighlight& highlight) const
{
    auto clone = std::make_shared<TOxHighlight>(highlight.FHighlighter);
    clone->Id = highlight.Id;
    clone->StyleIndex = highlight.StyleIndex;
    clone->AnnotationText = highlight.AnnotationText;
    clone->AnnotationImage = highlight.AnnotationImage;
    clone->DocIndex = -1;
    clone->Range = highlight.Range;
    clone->Positioned = highlight.Positioned;
    return clone;
}

void TOxHighlighter::RecordChange(TOxHighlight* highlight)
{
    if (FCurrentAction)
        FCurrentAction->Changed.append(CloneHighlight(*highlight));
}

// Removes the old elements, paints the new range and takes fresh anchors. A highlight left with
// blank text is discarded, so callers must check that it is still in the list before going on with
// it. After a stop request this call stores nothing.
void TOxHighlighter::Reapply(const TOxHighlightPtr& highlight)
{
    RemoveHighlightElements(highlight->DocIndex, highlight->Id);
    highlight->Paint(true);
    if (FStopRequested)
        return;
    const QString text = highlight->RangeText();
    if (TrimText(text).isEmpty() || highlight->NotFound) {
        DiscardHighlight(highlight);
        return;
    }
    highlight->Text = text;
    StoreHighlight(highlight.get());
}

void TOxHighlighter::MoveHighlightStart(const TOxHighlightPtr& highlight, int position)
{
    MoveHighlightRange(highlight, position, highlight->Range.End);
}

void TOxHighlighter::MoveHighlightEnd(const TOxHighlightPtr& highlight, int position)
{
    MoveHighlightRange(highlight, highlight->Range.Start, position);
}

void TOxHighlighter::MoveHighlightRange(const TOxHighlightPtr& highlight, int start, int end)
{
    // Recorded before the change, so that the clone holds the old range.
    RecordChange(highlight.get());
    highlight->Range = { start, end };
    Reapply(highlight);
}

// The Removed list keeps the highlight alive after it leaves FHighlights, so that a toggle can put
// it back.
void TOxHighlighter::DiscardHighlight(const TOxHighlightPtr& highlight)
{
    if (FCurrentAction)
        FCurrentAction->Removed.append(highlight);
    RemoveHighlight(highlight);
}

void TOxHighlighter::RemoveHighlight(const TOxHighlightPtr& highlight)
{
    // The parameter may refer to the very list entry erased below; this copy keeps the highlight
    // alive to the end.
    const TOxHighlightPtr keep = highlight;
    const int index = IndexOf(keep.get());
    if (index >= 0)
        FHighlights.erase(FHighlights.begin() + index);
    RemoveHighlightElements(keep->DocIndex, keep->Id);
    DeleteStoredHighlight(keep.get());
}

void TOxHighlighter::HighlightSelection(TOxHighlightActionInfo* actionInfo)
{
    HighlightSelectionInStyle(DefaultStyleIndex, actionInfo);
}

void TOxHighlighter::EndSelectionAction(int docIndex)
{
    FCurrentAction = nullptr;
    if ((Options & hoUnselectOnHighlight) != 0)
        if (TOxHDocument* document = FDocuments.GetDocument(docIndex))
            document->Document()->ClearSelection();
    SortHighlights();
}

void TOxHighlighter::RunSelectionAction(TOxHighlightActionInfo* actionInfo, bool highlighting,
    const std::function<void(int docIndex, const TOxPageTextRange& selection)>& action)
{
    const int docIndex = FindSelectedDocument();
    if (docIndex < 0)
        return;
    FCurrentAction = actionInfo;
    // Created before the checks, so that a rejected selection also clears FCurrentAction, which
    // would otherwise go on collecting later edits.
    TActionScope scope([this, docIndex] { EndSelectionAction(docIndex); });
    IOxHighlightDocument* document = FDocuments.GetDocument(docIndex)->Document();
    TOxPageTextRange range;
    bool inInput = false;
    if (!document->Selection(range, inInput) || range.End <= range.Start)
        return;
    if (highlighting && (inInput || TrimText(document->BodyText().mid(range.Start, range.End - range.Start)).isEmpty()))
        return;
    // The record is kept under the canonical URL; the page's own spelling
    // of it would miss the record and undo would not put it back.
    if (actionInfo)
        actionInfo->AddDocumentInfo(DocumentUrl(docIndex));
    action(docIndex, range);
}

void TOxHighlighter::HighlightSelectionInStyle(int style, TOxHighlightActionInfo* actionInfo)
{
    RunSelectionAction(actionInfo, true, [&](int docIndex, const TOxPageTextRange& range) {
        if (MergeSelection(range, docIndex, style))
            return;
        TOxHighlightPtr highlight = NewHighlight(range, style, docIndex);
        if (actionInfo)
            actionInfo->Added.append(highlight);
    });
}

// Makes room for the selection; true means that no new highlight is needed. With a selection of 20
// to 40, a highlight at 10 to 30 is extended if it has the same style and cut to 10 to 20 if not.
// In another style, 10 to 50 is split into 10 to 20 and 40 to 50, 25 to 35 is dropped, and 30 to
// 50 moves its start to 40. One that ends exactly at 20 is left alone.
bool TOxHighlighter::MergeSelection(const TOxPageTextRange& selection, int docIndex, int style)
{
    const int pS = selection.Start;
    const int pE = selection.End;
    for (int i = 0; i < GetHighlightCount();) {
        const TOxHighlightPtr h = FHighlights[i];
        if (h->NotFound || h->DocIndex != docIndex || !h->Positioned) {
            ++i;
            continue;
        }
        const int S = h->Range.Start;
        const int E = h->Range.End;
        const bool sameStyle = h->StyleIndex == style;
        if (S < pS) {
            if (E > pS) {
                if (E < pE) {
                    if (sameStyle) {
                        ExtendHighlight(i, pS, pE);
                        return true;
                    }
                    MoveHighlightEnd(h, pS);
                } else {
                    if (!sameStyle) {
                        SplitHighlight(i, pS, pE);
                        return false;
                    }
                    // Already highlighted in this style: a second highlight
                    // inside the first would overlap it.
                    return true;
                }
            }
        } else {
            // The list is in page order, so no later highlight of this document can reach into the
            // selection.
            if (S >= pE)
                return false;
            if (sameStyle) {
                ExtendHighlight(i, pS, pE);
                return true;
            }
            if (E > pE)
                MoveHighlightStart(h, pE);
            else
                DiscardHighlight(h);
        }
        // After a discard the next highlight has moved into slot i, so the index advances only if
        // h is still there.
        if (i < GetHighlightCount() && FHighlights[i] == h)
            ++i;
    }
    return false;
}

// Grows a highlight over the selection and absorbs those it meets. If it starts too late, its
// start is moved first and a second call handles the end. The index is looked up again in each
// round, because changes shift or remove list entries.
void TOxHighlighter::ExtendHighlight(int index, int selStart, int selEnd)
{
    TOxHighlightPtr h = FHighlights[index];
    for (;;) {
        if (!(h->Range.Start <= selStart)) {
            MoveHighlightStart(h, selStart);
            const int at = IndexOf(h.get());
            if (at >= 0 && h->Range.End < selEnd)
                ExtendHighlight(at, selStart, selEnd);
            return;
        }
        index = IndexOf(h.get());
        if (index < 0)
            return;
        const int next = NextInDocument(index);
        if (next < 0) {
            MoveHighlightEnd(h, selEnd);
            return;
        }
        const TOxHighlightPtr n = FHighlights[next];
        if (n->Range.Start > selEnd) {
            MoveHighlightEnd(h, selEnd);
            return;
        }
        if (n->Range.End <= selEnd) {
            // When only the absorbed highlight has an annotation, it takes over h's range and h
            // goes instead, so the annotation survives.
            if (!n->AnnotationText.isEmpty() && h->AnnotationText.isEmpty()) {
                MoveHighlightRange(n, h->Range.Start, h->Range.End);
                DiscardHighlight(h);
                h = n;
            } else {
                DiscardHighlight(n);
            }
            continue;
        }
        // Here n reaches past the selection. With a selection of 20 to 40, h at 10 to 25 and n at
        // 35 to 50 join into 10 to 50; if the styles differ or both have annotations, they end up
        // as 10 to 40 and 40 to 50.
        if (n->StyleIndex == h->StyleIndex && JoinHighlights(h, n))
            return;
        MoveHighlightEnd(h, selEnd);
        MoveHighlightStart(n, selEnd);
        return;
    }
}

// The list is in page order across all frames: a highlight of another frame
// may stand between two of one document, and its offsets mean nothing here.
int TOxHighlighter::NextInDocument(int index) const
{
    const int docIndex = FHighlights[index]->DocIndex;
    for (int i = index + 1; i < GetHighlightCount(); ++i) {
        const TOxHighlight* h = FHighlights[i].get();
        if (h->DocIndex == docIndex && h->Positioned && !h->NotFound)
            return i;
    }
    return -1;
}

// Keeps the highlight that has the annotation, and refuses when both have one, since one would be
// lost. The other is discarded before Reapply, so its elements are off the page when the joined
// range is painted.
bool TOxHighlighter::JoinHighlights(const TOxHighlightPtr& first, const TOxHighlightPtr& second)
{
    if (!second->AnnotationText.isEmpty() && !first->AnnotationText.isEmpty())
        return false;
    TOxHighlightPtr kept;
    if (!second->AnnotationText.isEmpty()) {
        RecordChange(second.get());
        second->Range.Start = first->Range.Start;
        DiscardHighlight(first);
        kept = second;
    } else {
        RecordChange(first.get());
        first->Range.End = second->Range.End;
        DiscardHighlight(second);
        kept = first;
    }
    Reapply(kept);
    return true;
}

// Cuts the selection out of a highlight: 10 to 50 without 20 to 40 leaves 10 to 20 and a new
// highlight at 40 to 50. The original becomes the head and keeps its annotation. A blank tail is
// not created, as when the highlight ends where the selection does.
void TOxHighlighter::SplitHighlight(int index, int selStart, int selEnd)
{
    const TOxHighlightPtr h = FHighlights[index];
    TOxHDocument* document = FDocuments.GetDocument(h->DocIndex);
    const TOxPageTextRange tail { selEnd, h->Range.End };
    if (document && !TrimText(document->Document()->BodyText().mid(tail.Start, tail.End - tail.Start)).isEmpty()) {
        TOxHighlightPtr added = NewHighlight(tail, h->StyleIndex, h->DocIndex);
        if (FCurrentAction)
            FCurrentAction->Added.append(added);
    }
    MoveHighlightEnd(h, selStart);
}

void TOxHighlighter::EraseSelection(TOxHighlightActionInfo* actionInfo)
{
    RunSelectionAction(
        actionInfo, false, [this](int docIndex, const TOxPageTextRange& range) { EraseRange(docIndex, range); });
}

// Treats overlaps as MergeSelection does for a different style; a highlight that spans the whole
// range is split, and that ends the scan.
void TOxHighlighter::EraseRange(int docIndex, const TOxPageTextRange& range)
{
    const int pS = range.Start;
    const int pE = range.End;
    for (int i = 0; i < GetHighlightCount();) {
        const TOxHighlightPtr h = FHighlights[i];
        if (!h->Positioned || h->DocIndex != docIndex) {
            ++i;
            continue;
        }
        if (h->Range.Start < pS) {
            if (h->Range.End > pS) {
                if (h->Range.End < pE) {
                    MoveHighlightEnd(h, pS);
                } else {
                    SplitHighlight(i, pS, pE);
                    return;
                }
            }
        } else {
            if (h->Range.Start >= pE)
                return;
            if (h->Range.End > pE)
                MoveHighlightStart(h, pE);
            else
                DiscardHighlight(h);
        }
        if (i < GetHighlightCount() && FHighlights[i] == h)
            ++i;
    }
}

// Undoes the action or redoes it, and turns the record round so that the next call does the
// opposite. Added highlights become Removed, Changed ones trade state with their clones, and
// Removed ones are painted again and become Added. The lists are walked backwards, so the last
// edit is reversed first.
void TOxHighlighter::ToggleHighlightAction(TOxHighlightActionInfo* actionInfo)
{
    if (!actionInfo || actionInfo->FHighlighter != this)
        return;
    // The records as they are now, read before this toggle stores anything:
    // the next toggle puts back exactly these.
    QList<std::optional<TOxDocumentInfo>> current;
    if (Store) {
        for (const TOxDocumentInfo& before : actionInfo->Documents) {
            TOxDocumentInfo now;
            now.Url = before.Url;
            if (Store->FindDocument(now.Url, now.Title, now.Content, now.LastAccessed, now.LastModified))
                current.append(now);
            else
                current.append(std::nullopt);
        }
    }
    QList<TOxHighlightPtr> keptAside;
    for (qsizetype i = actionInfo->Added.size() - 1; i >= 0; --i) {
        const TOxHighlightPtr h = actionInfo->Added[i];
        RemoveHighlight(h);
        keptAside.append(h);
    }
    actionInfo->Added.clear();
    for (qsizetype i = actionInfo->Changed.size() - 1; i >= 0; --i) {
        TOxHighlight* clone = actionInfo->Changed[i].get();
        const TOxHighlightPtr h = Shared(FindHighlightById(clone->Id));
        if (!h)
            continue;
        // Swapping leaves the state from before this toggle in the clone, ready for the next one.
        std::swap(h->StyleIndex, clone->StyleIndex);
        std::swap(h->AnnotationText, clone->AnnotationText);
        std::swap(h->AnnotationImage, clone->AnnotationImage);
        std::swap(h->Range, clone->Range);
        Reapply(h);
    }
    // A highlight changed twice holds two clones; the next toggle must swap
    // them back in the opposite order, or a redo ends at the middle state.
    std::reverse(actionInfo->Changed.begin(), actionInfo->Changed.end());
    for (qsizetype i = actionInfo->Removed.size() - 1; i >= 0; --i) {
        const TOxHighlightPtr h = actionInfo->Removed[i];
        AddAndPaintHighlight(h);
        actionInfo->Added.append(h);
    }
    // The order is reversed here: with A and B added, the list is now B, A, and the next toggle,
    // walking backwards, brings back A first.
    actionInfo->Removed = keptAside;
    if (!Store)
        return;
    // Runs after the highlight changes, so that the old records are written last. An entry whose
    // record did not exist before the toggle is dropped; going backwards keeps the entries still
    // to come in step with current.
    for (qsizetype i = actionInfo->Documents.size() - 1; i >= 0; --i) {
        TOxDocumentInfo& before = actionInfo->Documents[i];
        Store->UpdateDocument(before.Url, before.Title, before.Content, before.LastAccessed, before.LastModified);
        if (current[i])
            before = *current[i];
        else
            actionInfo->Documents.removeAt(i);
    }
}
