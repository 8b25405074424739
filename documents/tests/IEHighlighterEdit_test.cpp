/*
 * Drives highlight and erase actions on a fake page with an in-memory store and checks the
 * highlights, undo records and events that come out. The fixture ties one highlighter, one store
 * and one page together: a test selects text on the page, lets the highlighter act on that
 * selection, and reads the result back from highlighter, page and store. A record for undo is
 * announced with AddActionInfo and handed to the action; ToggleHighlightAction then undoes it, and
 * a second call redoes it. A table covers the merge and split rules; the other tests cover frames,
 * store errors, page changes and the automatic modes.
 */
#include "IEHighlighter.h"
#include "OxTestSupport.h"
#include "OxUToolsText.h"
#include "support/OxFakeHighlightPage.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Offsets count from here with an exclusive end: "beta" is 6 to 10, "gamma" 11 to 16, "delta" 17
// to 22. A word that also occurs inside an earlier one cannot be picked alone: a search for "eta"
// stops at 7, inside "beta".
const QString PageText = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta");
const QString PageUrl = QStringLiteral("http://example.com/page");

// A highlight made before the action under test. A row must list its marks in page order, because
// the loop takes the highlight at the last index as the one just made when it attaches Note. With
// an empty Note no annotation is set or saved.
struct Mark {
    const char* Text;
    int Style;
    const char* Note;
};

// The marks in Before are applied first, then one action on Selection, and After is what
// Describe() must return.
struct EditCase {
    const char* Name;
    std::vector<Mark> Before;
    // Highlight in Style, or erase when Style is -1.
    const char* Selection;
    int Style;
    // "style:trimmed text:note" per highlight in page order.
    QStringList After;
};

// Everything an action may change: the highlights, the page and the store.
struct Snapshot {
    QStringList Highlights;
    // Rows are sorted as text, so the order in which the page holds its spans does not count.
    QStringList Spans;
    // Only the keys take part in ExpectSame, not the images themselves.
    QMap<QString, TOxFakeHighlightDocument::TImage> Images;
    QMap<QString, TOxMemHighlightStorage::TStored> Stored;
    QMap<QString, TOxMemHighlightStorage::TDoc> Docs;
};

// Gives each test styles 0 and 1 and a page that holds PageText as a single run.
class OxHighlightEdit : public ::testing::Test {
protected:
    // Also called by hand for each row of the merge table, so it must work on a fixture already in
    // use. NewDocument stands last because it loads the highlights the store holds for the page,
    // so Store has to be set by then.
    void SetUp() override
    {
        highlighter.HighlightStyles.Add();
        highlighter.HighlightStyles.Add();
        highlighter.Store = &store;
        highlighter.DefaultImage = QStringLiteral("001.gif");
        page = std::make_shared<TOxFakeHighlightDocument>(PageUrl, QStringList { PageText });
        highlighter.NewDocument(page, PageUrl);
    }

    // Selects the first occurrence of the text. ASSERT_GE returns from this helper only: after a
    // failed lookup the caller carries on with whatever selection the page had.
    void Select(const QString& text)
    {
        const int at = int(PageText.indexOf(text));
        ASSERT_GE(at, 0) << text.toStdString();
        page->Select(at, at + int(text.size()));
    }

    // A negative style means erase. The record may be null for an action that nobody will undo.
    void Apply(const QString& selection, int style, TOxHighlightActionInfo* record)
    {
        Select(selection);
        if (style < 0)
            highlighter.EraseSelection(record);
        else
            highlighter.HighlightSelectionInStyle(style, record);
    }

    // Rows follow the index order of the highlighter. Texts are trimmed so that a blank left at a
    // cut edge, as when "gamma" is taken out of "beta gamma delta", makes no difference to the
    // expected row.
    QStringList Describe()
    {
        QStringList rows;
        for (int i = 0; i < highlighter.GetHighlightCount(); ++i) {
            TOxHighlight* h = highlighter.GetHighlight(i);
            // Text and note go into one arg call, so a "%1" or "%3" inside the text is not taken
            // for a placeholder.
            rows << QStringLiteral("%1:%2:%3").arg(h->StyleIndex).arg(TrimText(h->RangeText()), h->AnnotationText);
        }
        return rows;
    }

    // Copies everything by value, so later actions cannot alter a snapshot taken earlier.
    Snapshot Take()
    {
        Snapshot s;
        s.Highlights = Describe();
        for (const auto& span : page->Spans)
            s.Spans
                << QStringLiteral("%1 %2-%3 %4").arg(span.Id).arg(span.Range.Start).arg(span.Range.End).arg(span.Style);
        std::sort(s.Spans.begin(), s.Spans.end());
        s.Images = page->Images;
        s.Stored = store.Highlights;
        // Creation dates are blanked so that two otherwise equal states do not differ by the
        // moment they were made.
        for (auto& stored : s.Stored)
            stored.Info.CreationDate = TOxDateTime();
        s.Docs = store.Docs;
        return s;
    }

    // Uses EXPECT throughout, so a single run shows each part that differs and not just the first.
    void ExpectSame(const Snapshot& a, const Snapshot& b, const char* when)
    {
        EXPECT_EQ(a.Highlights, b.Highlights) << when;
        EXPECT_EQ(a.Spans, b.Spans) << when;
        EXPECT_EQ(a.Images.keys(), b.Images.keys()) << when;
        EXPECT_TRUE(a.Stored == b.Stored) << when;
        EXPECT_EQ(a.Docs.keys(), b.Docs.keys()) << when;
        for (const QString& url : a.Docs.keys()) {
            // value() yields a default record for a URL that b lacks, so the loop can go on after
            // the key comparison above has failed.
            EXPECT_EQ(a.Docs[url].Title, b.Docs.value(url).Title) << when;
            EXPECT_EQ(a.Docs[url].LastModified.Value(), b.Docs.value(url).LastModified.Value()) << when;
        }
    }

    // No two highlights share a character, and each has its spans.
    void ExpectNoOverlap(const char* name)
    {
        QList<TOxPageTextRange> ranges;
        for (int i = 0; i < highlighter.GetHighlightCount(); ++i) {
            TOxHighlight* h = highlighter.GetHighlight(i);
            ranges << h->Range;
            EXPECT_FALSE(page->SpansOf(h->ElementId()).isEmpty()) << name;
        }
        // Once the ranges are sorted by start, comparing direct neighbours is enough to find an
        // overlap.
        std::sort(ranges.begin(), ranges.end(),
            [](const TOxPageTextRange& a, const TOxPageTextRange& b) { return a.Start < b.Start; });
        // Equality is allowed because End is exclusive: a highlight may begin exactly where the
        // one before it ends.
        for (int i = 1; i < ranges.size(); ++i)
            EXPECT_LE(ranges[i - 1].End, ranges[i].Start) << name;
    }

    TOxMemHighlightStorage store;
    TOxHighlighter highlighter;
    std::shared_ptr<TOxFakeHighlightDocument> page;
};

// Each row must match After, return to the earlier snapshot on undo and to the later one on redo.
// In the row that splits an annotated highlight, 6 to 22 in style 1 loses 11 to 16 to style 0; the
// head "beta" keeps the note, and the tail "delta" becomes a highlight without one.
TEST_F(OxHighlightEdit, EveryMergeRuleKeepsHighlightsApartAndUndoesExactly)
{
    // The rows add up to these rules: another style gives way where the selection covers it, the
    // same style joins, and a join takes over the one annotation there is. Two annotated
    // highlights of one style stay apart: the first grows to "beta gamma delta" and the second is
    // cut back to "epsilon".
    const EditCase cases[] = {
        { "grow over the end", { { "beta gamma", 0, "" } }, "gamma delta", 0, { "0:beta gamma delta:" } },
        { "grow over the start", { { "gamma delta", 0, "" } }, "beta gamma", 0, { "0:beta gamma delta:" } },
        { "replace two of another style", { { "beta", 1, "" }, { "delta", 1, "" } }, "beta gamma delta", 0,
            { "0:beta gamma delta:" } },
        { "split keeping the annotation on the head", { { "beta gamma delta", 1, "note" } }, "gamma", 0,
            { "1:beta:note", "0:gamma:", "1:delta:" } },
        { "extend over another style reaching past", { { "beta", 0, "" }, { "delta epsilon", 1, "" } },
            "beta gamma delta", 0, { "0:beta gamma delta:", "1:epsilon:" } },
        { "annotated neighbours are not joined", { { "beta", 0, "one" }, { "delta epsilon", 0, "two" } },
            "beta gamma delta", 0, { "0:beta gamma delta:one", "0:epsilon:two" } },
        { "neighbours of one style are joined", { { "beta", 0, "" }, { "delta epsilon", 0, "" } }, "beta gamma delta",
            0, { "0:beta gamma delta epsilon:" } },
        { "the annotated neighbour takes the join", { { "beta", 0, "" }, { "delta epsilon", 0, "two" } },
            "beta gamma delta", 0, { "0:beta gamma delta epsilon:two" } },
        { "a swallowed annotated highlight takes the place", { { "beta", 0, "" }, { "gamma", 0, "note" } },
            "beta gamma delta", 0, { "0:beta gamma delta:note" } },
        { "another style's head is cut back", { { "beta gamma", 1, "" } }, "gamma delta", 0,
            { "1:beta:", "0:gamma delta:" } },
        { "another style's tail is cut back", { { "gamma delta", 1, "" } }, "beta gamma", 0,
            { "0:beta gamma:", "1:delta:" } },
        { "inside one of the same style changes nothing", { { "beta gamma delta", 0, "note" } }, "gamma", 0,
            { "0:beta gamma delta:note" } },
        { "erase inside splits", { { "beta gamma delta", 0, "note" } }, "gamma", -1, { "0:beta:note", "0:delta:" } },
        { "erase across the start", { { "beta gamma", 0, "" } }, "alpha beta", -1, { "0:gamma:" } },
        { "erase across the end", { { "beta gamma", 0, "" } }, "gamma delta", -1, { "0:beta:" } },
        { "erase over removes", { { "beta", 0, "" }, { "delta", 1, "" } }, "alpha beta gamma delta epsilon", -1, {} },
        { "erase next to a highlight leaves it", { { "beta", 0, "" } }, "gamma", -1, { "0:beta:" } },
    };
    for (const EditCase& c : cases) {
        // All rows use the same URL, so the store is emptied before SetUp; otherwise the
        // highlights of the row before would be loaded again. The styles are cleared because SetUp
        // adds two more on each call.
        store = TOxMemHighlightStorage();
        highlighter.HighlightStyles.Clear();
        SetUp();
        for (const Mark& mark : c.Before) {
            Apply(QString::fromUtf8(mark.Text), mark.Style, nullptr);
            TOxHighlight* h = highlighter.GetHighlight(highlighter.GetHighlightCount() - 1);
            if (*mark.Note) {
                // Set and saved before the snapshot, so the note belongs to the state that undo
                // has to bring back.
                h->SetAnnotationText(QString::fromUtf8(mark.Note));
                highlighter.SaveAnnotation(h);
            }
        }
        const Snapshot before = Take();
        // Lives to the end of this pass, past both toggles, which work from what it recorded.
        auto record = std::make_unique<TOxHighlightActionInfo>(&highlighter);
        highlighter.AddActionInfo(record.get());
        Apply(QString::fromUtf8(c.Selection), c.Style, record.get());
        EXPECT_EQ(Describe(), c.After) << c.Name;
        ExpectNoOverlap(c.Name);
        // The action drops the selection even where it changes no highlight.
        EXPECT_FALSE(page->SelectionRange.has_value()) << c.Name;
        const Snapshot after = Take();
        // The record must be empty exactly when the highlights are unchanged, as in the rows
        // "inside one of the same style" and "erase next to a highlight". The toggles below must
        // then have no effect either.
        EXPECT_EQ(record->IsEmpty(), before.Highlights == after.Highlights) << c.Name;

        highlighter.ToggleHighlightAction(record.get());
        ExpectSame(Take(), before, c.Name);
        highlighter.ToggleHighlightAction(record.get());
        ExpectSame(Take(), after, c.Name);
    }
}

// Both frames hold the same text, so offsets alone cannot tell their highlights apart. Growing to
// 6 to 22 in frame0 must absorb that frame's "beta" but not frame1's "gamma", although 11 to 16
// lies inside the new range.
TEST_F(OxHighlightEdit, GrowingInOneFrameLeavesTheHighlightsOfAnotherAlone)
{
    auto frame0
        = std::make_shared<TOxFakeHighlightDocument>(QStringLiteral("http://example.com/f0"), QStringList { PageText });
    auto frame1
        = std::make_shared<TOxFakeHighlightDocument>(QStringLiteral("http://example.com/f1"), QStringList { PageText });
    auto frameSet = std::make_shared<TOxFakeHighlightDocument>(PageUrl, QStringList());
    // The frame set has no text of its own, so just its two frames are taken up as documents.
    frameSet->FrameDocuments = { frame0, frame1 };
    highlighter.NewDocument(frameSet, PageUrl);
    ASSERT_EQ(highlighter.Documents().Count(), 2);
    // The action names no document; the highlighter has to find the frame by its selection.
    auto mark = [&](TOxFakeHighlightDocument& frame, const QString& text) {
        frame.SelectText(text);
        highlighter.HighlightSelectionInStyle(0, nullptr);
    };
    mark(*frame1, QStringLiteral("gamma"));
    mark(*frame0, QStringLiteral("beta"));
    // In page order the other frame's "gamma" stands right after "beta".
    mark(*frame0, QStringLiteral("beta gamma delta"));
    EXPECT_EQ(frame0->SpanTexts(), QStringList { "beta gamma delta" });
    EXPECT_EQ(frame1->SpanTexts(), QStringList { "gamma" });
    EXPECT_EQ(highlighter.GetHighlightCount(), 2);
}

// A store that refuses to write, as one without an open repository does.
class RefusingStorage : public TOxMemHighlightStorage {
public:
    // Throws before the base class is reached, so a refused highlight is not stored.
    void AddHighlight(const QString& url, const TOxHighlightInfo& info) override
    {
        if (Refuse)
            throw EOxHighlighterError(QStringLiteral("not available"));
        TOxMemHighlightStorage::AddHighlight(url, info);
    }
    // Refuses from the start; a test clears this to let writes through again.
    bool Refuse = true;
};

// The exception must reach the caller, but only after the selection is dropped and the record is
// no longer the one being filled.
TEST_F(OxHighlightEdit, AStoreErrorReachesTheCallerAfterTheActionIsClosed)
{
    RefusingStorage refusing;
    highlighter.Store = &refusing;
    TOxHighlightActionInfo failed(&highlighter);
    highlighter.AddActionInfo(&failed);
    Select(QStringLiteral("gamma"));
    EXPECT_THROW(highlighter.HighlightSelection(&failed), EOxHighlighterError);
    EXPECT_FALSE(page->SelectionRange.has_value());

    // The failed action's record is no longer the current one.
    refusing.Refuse = false;
    // The failed action may have left entries before the throw, so the later count is compared
    // with this one and not with zero.
    const qsizetype recorded = failed.Added.size() + failed.Changed.size() + failed.Removed.size();
    // Has no record of its own, so its changes would show up in the failed record if that were
    // still current.
    Apply(QStringLiteral("gamma delta"), 0, nullptr);
    EXPECT_EQ(failed.Added.size() + failed.Changed.size() + failed.Removed.size(), recorded);
}

// One page serves all rows because none of them may change it. Besides making no highlight, the
// action must leave no document entry in the record.
TEST_F(OxHighlightEdit, SelectionsThatAreNoTextChangeNothing)
{
    // Select(5, 6) covers just the blank between "alpha" and "beta"; the extra true in the row
    // before marks a selection inside an input box.
    const struct {
        const char* Name;
        std::function<void(TOxFakeHighlightDocument&)> Prepare;
    } cases[] = {
        { "no selection", [](TOxFakeHighlightDocument& p) { p.ClearSelection(); } },
        { "in an input box", [](TOxFakeHighlightDocument& p) { p.Select(0, 5, true); } },
        { "only spaces", [](TOxFakeHighlightDocument& p) { p.Select(5, 6); } },
    };
    for (const auto& c : cases) {
        c.Prepare(*page);
        TOxHighlightActionInfo record(&highlighter);
        highlighter.HighlightSelection(&record);
        EXPECT_EQ(highlighter.GetHighlightCount(), 0) << c.Name;
        EXPECT_TRUE(record.IsEmpty()) << c.Name;
        EXPECT_TRUE(record.Documents.isEmpty()) << c.Name;
    }
}

// Highlighting also rewrites what the store keeps about the page itself, so undo and redo must
// swap that record along with the highlights.
TEST_F(OxHighlightEdit, UndoPutsTheHighlightedDocumentRecordBack)
{
    // The page spells its URL otherwise than the store keeps it.
    page = std::make_shared<TOxFakeHighlightDocument>(
        QStringLiteral("HTTP://Example.com/dir/../page"), QStringList { PageText });
    highlighter.NewDocument(page, page->Url());
    Apply(QStringLiteral("beta"), 0, nullptr);
    // The store uses the normal form as its key: scheme and host in lower case and "dir/.."
    // resolved, which gives PageUrl.
    ASSERT_TRUE(store.Docs.contains(PageUrl));
    // A title that differs from the page's own lets the old record be told from the one the next
    // action writes.
    store.Docs[PageUrl].Title = QStringLiteral("As it was");
    const TOxMemHighlightStorage::TDoc was = store.Docs[PageUrl];
    TOxHighlightActionInfo record(&highlighter);
    highlighter.AddActionInfo(&record);
    Apply(QStringLiteral("delta"), 1, &record);
    ASSERT_EQ(record.Documents.size(), 1);
    EXPECT_NE(store.Docs[PageUrl].Title, was.Title);
    const TOxMemHighlightStorage::TDoc made = store.Docs[PageUrl];
    highlighter.ToggleHighlightAction(&record);
    EXPECT_TRUE(store.Docs[PageUrl] == was);
    highlighter.ToggleHighlightAction(&record);
    EXPECT_TRUE(store.Docs[PageUrl] == made);
}

// Undo records refer to highlights of the page they were made on, so loading another page must
// release them or cut them off.
TEST_F(OxHighlightEdit, ANewPageFreesTheUndoRecordsOfTheFormerPage)
{
    std::vector<std::unique_ptr<TOxHighlightActionInfo>> undoStack;
    for (const char* word : { "beta", "delta" }) {
        auto record = std::make_unique<TOxHighlightActionInfo>(&highlighter);
        TOxHighlightActionInfo* raw = record.get();
        // The callback destroys the record it belongs to, so a caller must not use the record
        // afterwards. The raw pointer stays valid when the unique_ptr is moved into the stack,
        // because the move does not relocate the record.
        record->FreeUndoAction
            = [&undoStack, raw] { std::erase_if(undoStack, [raw](const auto& kept) { return kept.get() == raw; }); };
        highlighter.AddActionInfo(raw);
        Apply(QString::fromUtf8(word), 0, raw);
        undoStack.push_back(std::move(record));
    }
    // A record whose owner does not free it is cut off instead.
    TOxHighlightActionInfo orphan(&highlighter);
    highlighter.AddActionInfo(&orphan);
    Apply(QStringLiteral("zeta"), 0, &orphan);

    auto next = std::make_shared<TOxFakeHighlightDocument>(
        QStringLiteral("http://example.com/next"), QStringList { PageText });
    highlighter.NewDocument(next, next->Url());
    EXPECT_TRUE(undoStack.empty());
    EXPECT_EQ(orphan.Highlighter(), nullptr);
    // Toggling a record that was cut off must leave the new page untouched.
    highlighter.ToggleHighlightAction(&orphan);
    EXPECT_TRUE(next->Spans.isEmpty());
}

// While the mode is on, links lose their href and are suppressed, and a cursor layer lies over the
// page. Leaving the mode must undo all three.
TEST_F(OxHighlightEdit, AutoEraseErasesOnMouseUpAndLinksDoNotOpen)
{
    const TOxPageElement link = page->AddElement(QStringLiteral("A"), page->Body());
    page->Element(link).Attributes.insert(QStringLiteral("href"), QStringLiteral("http://elsewhere/"));
    highlighter.Documents().GetDocument(0)->EraseCursorPath = QStringLiteral("erase.cur");
    Apply(QStringLiteral("beta gamma"), 0, nullptr);
    QList<TOxHighlightState> states;
    // Attached after the first highlight is made, so the list holds the state changes of the auto
    // mode alone.
    highlighter.OnStateChange = [&](TOxHighlighter*, TOxHighlightState state) { states << state; };

    highlighter.StartAutoErase();
    EXPECT_EQ(highlighter.State(), hsAutoErase);
    EXPECT_EQ(OxHighlighterModeOf(highlighter.State()), hlmAutoErase);
    EXPECT_TRUE(page->Attribute(link, QStringLiteral("href")).isEmpty());
    EXPECT_TRUE(page->Element(link).Suppressed);
    EXPECT_EQ(page->CursorLayers, (QStringList { OxCursorLayerId + QStringLiteral(" erase.cur") }));
    EXPECT_EQ(highlighter.FindHighlightAt(0, {}), nullptr);

    // Selected once for both attempts: the ignored MouseUp must leave the selection in place for
    // the real click. It spans 0 to 22 and so covers the whole highlight at 6 to 16, which is
    // removed and not split.
    Select(QStringLiteral("alpha beta gamma delta"));
    highlighter.MouseUp(0); // no mouse down seen: nothing
    EXPECT_EQ(highlighter.GetHighlightCount(), 1);
    highlighter.MouseDown(0);
    highlighter.MouseUp(0);
    EXPECT_EQ(highlighter.GetHighlightCount(), 0);

    highlighter.StopAutoMode();
    EXPECT_EQ(highlighter.State(), hsNormal);
    EXPECT_EQ(page->Attribute(link, QStringLiteral("href")), QStringLiteral("http://elsewhere/"));
    EXPECT_FALSE(page->Element(link).Suppressed);
    EXPECT_TRUE(page->CursorLayers.isEmpty());
    EXPECT_EQ(states, (QList<TOxHighlightState> { hsAutoErase, hsNormal }));
}

// The handler's done flag decides: when it is set, the highlighter leaves the selection to the
// form; otherwise it makes the highlight itself.
TEST_F(OxHighlightEdit, AutoHighlightLeavesTheStepToAFormThatTakesIt)
{
    highlighter.StartAutoHighlight();
    ASSERT_EQ(highlighter.State(), hsAutoHighlight);
    bool formTakesIt = true;
    highlighter.OnAutoSelect = [&](TOxHighlighter*, TOxHighlightState state, bool& done) {
        EXPECT_EQ(state, hsAutoHighlight);
        done = formTakesIt;
    };
    // The case taken by the form runs first, so the count is still 0 there and becomes 1 only in
    // the second pass. The handler sees each new value through its reference to formTakesIt.
    for (bool takes : { true, false }) {
        formTakesIt = takes;
        Select(QStringLiteral("gamma"));
        highlighter.MouseDown(0);
        highlighter.MouseUp(0);
        EXPECT_EQ(highlighter.GetHighlightCount(), takes ? 0 : 1);
    }
}

// Clicks arrive with an element id and must be traced back to a highlight. An id of the right form
// but with no such highlight, and one of another form, raise no event.
TEST_F(OxHighlightEdit, AnnotationClicksReachTheHighlightersEvents)
{
    Apply(QStringLiteral("gamma"), 0, nullptr);
    TOxHighlight* h = highlighter.GetHighlight(0);
    QStringList events;
    highlighter.OnClickAnnotation = [&](TOxHighlight* clicked) { events << "click " + clicked->Id; };
    highlighter.OnDblClickAnnotation = [&](TOxHighlight* clicked) { events << "double " + clicked->Id; };
    highlighter.AnnotationClicked(h->ElementId(), false);
    highlighter.AnnotationClicked(h->ElementId(), true);
    highlighter.AnnotationClicked(QStringLiteral("OXHIGHLIGHT::{unknown}"), false);
    highlighter.AnnotationClicked(QStringLiteral("something"), false);
    EXPECT_EQ(events, (QStringList { "click " + h->Id, "double " + h->Id }));
}

// The search passes over elements without a highlight id and stops at one that has both such an id
// and a background colour. The prefix counts only at the beginning, so "myOXHIGHLIGHT::x" does not
// match.
TEST_F(OxHighlightEdit, FindHighlightAtWalksUpToTheColouredHighlightElement)
{
    Apply(QStringLiteral("gamma"), 0, nullptr);
    TOxHighlight* h = highlighter.GetHighlight(0);
    const struct {
        QList<TOxPageElementInfo> Chain;
        TOxHighlight* Expected;
    } cases[] = {
        { { { "", "" }, { h->ElementId(), "#FFFF00" }, { "body", "" } }, h },
        // The image shares the id but has no background of its own.
        { { { h->ElementId(), "" }, { "x", "" } }, nullptr },
        { { { "myOXHIGHLIGHT::x", "#FFF" } }, nullptr },
        { {}, nullptr },
    };
    for (const auto& c : cases) {
        page->ElementsAtPoint = c.Chain;
        EXPECT_EQ(highlighter.FindHighlightAt(0, { 5, 5 }), c.Expected);
    }
}

} // namespace
