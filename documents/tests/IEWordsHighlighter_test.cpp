/*
 * Runs the term highlighter against in-memory documents instead of a live browser. The fakes
 * answer with preset text, word breaks and child frames, and record the marks and legends they
 * receive. The highlighter gets its top document from a fake browser and reaches further ones
 * through FrameDocument. The usual test builds a document, runs the highlighter through TWordsRun,
 * which also collects the reported errors, and then reads what was recorded. FindMatches is also
 * tested by itself, as a static function on plain text.
 */
#include "IEWordsHighlighter.h"
#include "OxUExceptions.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

// A document as the agent answers one: text, frames and what was done to it.
class TWordsFakeDocument : public IOxWordsDocument {
public:
    QString FUrl = QStringLiteral("http://page/");
    bool FHtml = true;
    bool FBody = true;
    bool FFrameset = false;
    QString FText;
    // Offsets into FText where a word ends although no separator stands there.
    QList<int> FBreaks;
    // A non-empty value describes a frameset laid out in rows; left empty, the frameset counts as
    // columns and FWidths decides where the legend goes.
    QString FRows;
    // Runs parallel to FFrames, since AddFrame appends to both. Adding to one list alone would
    // shift the widths against the frames.
    QList<int> FWidths;
    // Held through pointers so that a frame keeps its address when the vector grows. The raw
    // pointers handed out by AddFrame stay valid for as long as this document lives.
    std::vector<std::unique_ptr<TWordsFakeDocument>> FFrames;
    // Frames whose document raises (another origin).
    QList<int> FUnreachable;
    // The present state, which RemoveLegend resets. FLegendsAdded counts additions over the whole
    // life of the fake, so a legend that was replaced still shows there.
    bool FLegend = false;
    int FLegendsAdded = 0;
    TOxWordsLegend FLastLegend;
    // A half-open range of FText: End is the offset after the last marked character, so End -
    // Start is the length.
    struct TMark {
        int Start;
        int End;
        int Color;
    };
    QList<TMark> FMarks;

    // Builds a child with a body and no frameset, and keeps ownership of it; the returned pointer
    // is for setting the child up further or checking it later.
    TWordsFakeDocument* AddFrame(const QString& text, int width = 100)
    {
        auto frame = std::make_unique<TWordsFakeDocument>();
        frame->FUrl = FUrl + QString::number(FFrames.size());
        frame->FText = text;
        FWidths << width;
        FFrames.push_back(std::move(frame));
        return FFrames.back().get();
    }
    QStringList MarkedWords() const
    {
        QStringList words;
        for (const TMark& mark : FMarks)
            words << FText.mid(mark.Start, mark.End - mark.Start);
        return words;
    }

    QString Url() const override { return FUrl; }
    bool IsHtmlDocument() const override { return FHtml; }
    bool HasBodyElement() const override { return FBody; }
    bool IsFrameset() const override { return FFrameset; }
    QString Text() const override { return FText; }
    QList<int> Breaks() const override { return FBreaks; }
    int FrameCount() const override { return int(FFrames.size()); }
    // An index listed in FUnreachable raises before the frame is looked up, so the frame can exist
    // and keep its own record while the highlighter cannot get at it.
    IOxWordsDocument* FrameDocument(int index) override
    {
        if (FUnreachable.contains(index))
            throw Exception(QStringLiteral("The frame's document is of another origin"));
        return FFrames.at(index).get();
    }
    QString FramesetRows() const override { return FRows; }
    QList<int> FrameWidths() const override { return FWidths; }
    // Recording leaves FText as it is, so offsets of earlier marks stay valid. Nothing clears the
    // list, and repeated runs add to it.
    void Mark(int start, int end, int colorIndex) override { FMarks.append({ start, end, colorIndex }); }
    bool HasLegend() const override { return FLegend; }
    // FLastLegend and FLegendsAdded are kept, so a test can still inspect a legend after its
    // removal.
    void RemoveLegend() override { FLegend = false; }
    void AddLegend(const TOxWordsLegend& legend) override
    {
        FLegend = true;
        ++FLegendsAdded;
        FLastLegend = legend;
    }
};

class TWordsFakeBrowser : public IOxWordsBrowser {
public:
    IOxWordsDocument* FDocument = nullptr;
    IOxWordsDocument* Document() override { return FDocument; }
};

// Lends its browser and an error handler to a highlighter. Both refer back to this object, so the
// highlighter must not be executed again through them once the run has been destroyed.
struct TWordsRun {
    TWordsFakeBrowser browser;
    QList<std::pair<int, QString>> errors;

    // Sets the browser and handler anew on each call, so one run can execute several times; errors
    // then accumulate over the calls. The handler leaves the abort flag alone, which lets the
    // highlighter go on after a report.
    void Execute(TOxWordsHighlighter& highlighter, IOxWordsDocument* document)
    {
        browser.FDocument = document;
        highlighter.Browser = &browser;
        highlighter.OnError = [this](TOxWordsHighlighter&, int code, const QString& message, bool&) {
            errors.append({ code, message });
        };
        highlighter.Execute();
    }
};

TEST(OxWordsHighlighter, TermsAreSortedWithoutCaseAndTakeTheColoursInThatOrder)
{
    TOxWordsHighlighter highlighter;
    // "alpha" and "ALPHA" differ in case alone and count as one term, which keeps the spelling
    // given first.
    highlighter.SetHighlightWords({ QStringLiteral("Beta"), QStringLiteral("alpha"), QStringLiteral("ALPHA") });
    EXPECT_EQ(highlighter.HighlightWords(), QStringList({ QStringLiteral("alpha"), QStringLiteral("Beta") }));

    TWordsFakeDocument page;
    page.FText = QStringLiteral("beta Alpha");
    highlighter.ShowLegend = true;
    highlighter.LegendText = QStringLiteral("These search terms have been highlighted:");
    TWordsRun run;
    run.Execute(highlighter, &page);
    ASSERT_EQ(page.FMarks.size(), 2);
    // Marks arrive term by term, not in text order: "alpha" is recorded first with start 5,
    // although "beta" stands at 0 in the page.
    EXPECT_EQ(page.FMarks[0].Color, 0); // alpha first
    EXPECT_EQ(page.FMarks[0].Start, 5);
    EXPECT_EQ(page.FMarks[1].Color, 1);
    ASSERT_EQ(page.FLastLegend.Entries.size(), 2);
    // The last field is the count. It stays -1 here because ShowOccurrenceCount was not switched
    // on.
    EXPECT_EQ(page.FLastLegend.Entries[0],
        (TOxWordsLegendEntry { QStringLiteral("alpha"), QStringLiteral("black"), QStringLiteral("#ffff66"), -1 }));
    EXPECT_EQ(page.FLastLegend.Entries[1],
        (TOxWordsLegendEntry { QStringLiteral("Beta"), QStringLiteral("black"), QStringLiteral("#a0ffff"), -1 }));
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST(OxWordsHighlighter, TheNinthTermTakesTheFirstColoursAgain)
{
    QStringList words;
    QString text;
    // Produces nine three-letter words, "aaa" to "iii". They are already in sorted order, so mark
    // number i belongs to term number i.
    for (char c = 'a'; c <= 'i'; ++c) {
        words << QString(3, QLatin1Char(c));
        text += QString(3, QLatin1Char(c)) + QLatin1Char(' ');
    }
    TOxWordsHighlighter highlighter;
    highlighter.SetHighlightWords(words);
    TWordsFakeDocument page;
    page.FText = text;
    TWordsRun run;
    run.Execute(highlighter, &page);
    ASSERT_EQ(page.FMarks.size(), 9);
    // There are eight colour pairs, so the term at index 8 gets 8 % 8 = 0, the same as the first.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(page.FMarks[i].Color, i % 8) << i;
    EXPECT_STREQ(OxWordsHighlightColors[7].BackgroundColor, "#990099");
}

TEST(OxWordsHighlighter, MatchesWholeWordsOrWordStarts)
{
    struct Case {
        const char* Term;
        QString Text;
        QStringList Marked;
    };
    // With "mark*" the hits are the starts of "marker" and "Markup" and the last word. "bookmark"
    // is passed over because a letter precedes its "mark". Just the four typed letters are
    // returned, in the case the text has them.
    const QString text = QStringLiteral("marker, Markup and bookmark; mark.");
    const QList<Case> cases {
        { "mark*", text, { QStringLiteral("mark"), QStringLiteral("Mark"), QStringLiteral("mark") } },
        { "mark", text, { QStringLiteral("mark") } },
        { "*", text, {} },
        // Letters of other scripts and digits are word characters.
        { "straße", QStringLiteral("Straße straßen äSTRASSE"), { QStringLiteral("Straße") } },
        { "bar*", QStringLiteral("éBar 2bar bar9"), { QStringLiteral("bar") } },
        { "na", QStringLiteral("ñna na"), { QStringLiteral("na") } },
        // A block boundary ends a word: "foo" ends its paragraph before "bar".
        { "foo", QStringLiteral("foobar"), { QStringLiteral("foo") } },
        { "foobar", QStringLiteral("foobar"), {} },
    };
    for (const Case& c : cases) {
        // The break at 3 applies to the "foobar" text alone. It lets "foo" match as a whole word
        // and keeps the term "foobar" from matching across the boundary.
        const QList<int> breaks = c.Text == QLatin1String("foobar") ? QList<int> { 3 } : QList<int> {};
        QStringList marked;
        // The terms are narrow literals and may hold letters such as "ß", so they are decoded as
        // UTF-8 before the search.
        for (const auto& [start, end] : TOxWordsHighlighter::FindMatches(c.Text, breaks, QString::fromUtf8(c.Term)))
            marked << c.Text.mid(start, end - start);
        EXPECT_EQ(marked, c.Marked) << c.Term << " in " << c.Text.toStdString();
    }
}

TEST(OxWordsHighlighter, AStarAloneCountsNothingAndTheLegendShowsIt)
{
    TOxWordsHighlighter highlighter;
    highlighter.SetHighlightWords({ QStringLiteral("*"), QStringLiteral("mark*") });
    highlighter.ShowLegend = true;
    highlighter.ShowOccurrenceCount = true;
    TWordsFakeDocument page;
    page.FText = QStringLiteral("marker Markup bookmark mark");
    TWordsRun run;
    run.Execute(highlighter, &page);
    // Count takes the index of the sorted list, in which "*" comes before "mark*". The 3 is made
    // up of "marker", "Markup" and "mark".
    EXPECT_EQ(highlighter.Count(0), 0);
    EXPECT_EQ(highlighter.Count(1), 3);
    ASSERT_EQ(page.FLastLegend.Entries.size(), 2);
    EXPECT_EQ(page.FLastLegend.Entries[0].Term, QStringLiteral("*"));
    EXPECT_EQ(page.FLastLegend.Entries[0].Count, 0);
    EXPECT_EQ(page.FLastLegend.Entries[1].Term, QStringLiteral("mark*"));
    EXPECT_EQ(page.FLastLegend.Entries[1].Count, 3);
}

TEST(OxWordsHighlighter, TwoRunsLeaveOneLegend)
{
    TOxWordsHighlighter highlighter;
    highlighter.SetHighlightWords({ QStringLiteral("word") });
    highlighter.ShowLegend = true;
    TWordsFakeDocument page;
    page.FText = QStringLiteral("a word");
    TWordsRun run;
    run.Execute(highlighter, &page);
    run.Execute(highlighter, &page);
    EXPECT_TRUE(page.FLegend);
    // The counter shows that both runs added a legend, while the flag above tells that one is in
    // place at the end.
    EXPECT_EQ(page.FLegendsAdded, 2);
    // Each run's legend replaced the one before (the agent removes it first).
    EXPECT_EQ(page.FMarks.size(), 2);
}

TEST(OxWordsHighlighter, AnEmptyListStillGetsALegendOfItsText)
{
    TOxWordsHighlighter highlighter;
    highlighter.ShowLegend = true;
    highlighter.LegendText = QStringLiteral("These words have been highlighted:");
    TWordsFakeDocument page;
    // The page starts out with a legend, as if left by an earlier run, and the run must still add
    // its own.
    page.FLegend = true;
    TWordsRun run;
    run.Execute(highlighter, &page);
    EXPECT_EQ(page.FLegendsAdded, 1);
    EXPECT_EQ(page.FLastLegend.Text, QStringLiteral("These words have been highlighted:"));
    EXPECT_TRUE(page.FLastLegend.Entries.isEmpty());
}

TEST(OxWordsHighlighter, FramesetsPutTheLegendIntoTheFirstRowOrTheWidestColumn)
{
    struct Case {
        const char* Name;
        QString Rows;
        QList<int> Widths;
        int LegendFrame;
    };
    // Rows win over widths: the first case has its wider frame at index 1, yet the legend goes to
    // 0. Among columns of equal width the earlier one is taken, so 100, 300, 300 gives index 1.
    // Widths of 0 give no candidate at all.
    const QList<Case> cases {
        { "rows", QStringLiteral("50%,50%"), { 100, 300 }, 0 },
        { "columns", QString(), { 100, 300, 300 }, 1 },
        { "columns of no width", QString(), { 0, 0 }, -1 },
    };
    for (const Case& c : cases) {
        TWordsFakeDocument top;
        top.FBody = false;
        top.FFrameset = true;
        top.FRows = c.Rows;
        for (int width : c.Widths)
            top.AddFrame(QStringLiteral("a term here"), width);
        TOxWordsHighlighter highlighter;
        highlighter.SetHighlightWords({ QStringLiteral("term") });
        highlighter.ShowLegend = true;
        TWordsRun run;
        run.Execute(highlighter, &top);
        for (int i = 0; i < int(top.FFrames.size()); ++i) {
            EXPECT_EQ(top.FFrames[i]->FLegendsAdded, i == c.LegendFrame ? 1 : 0) << c.Name << " frame " << i;
            EXPECT_EQ(top.FFrames[i]->FMarks.size(), 1) << c.Name;
        }
        // The count is summed over the frames: three columns holding "term" once each give 3.
        EXPECT_EQ(highlighter.Count(0), int(c.Widths.size())) << c.Name;
        EXPECT_EQ(run.errors.size(), c.LegendFrame < 0 ? 1 : 0) << c.Name;
        // Finding no frame for the legend is reported as code 18, but the frames have been marked
        // all the same, as the loop above checks.
        if (c.LegendFrame < 0)
            EXPECT_EQ(run.errors[0].first, 18);
    }
}

TEST(OxWordsHighlighter, NestedFramesetsAreDescendedToABody)
{
    TWordsFakeDocument top;
    top.FBody = false;
    top.FFrameset = true;
    top.FRows = QStringLiteral("*,*");
    // The outer frameset has rows, so its first frame is chosen. That frame is itself a frameset
    // without rows, so the choice goes on by width inside it, and 90 beats 10.
    TWordsFakeDocument* inner = top.AddFrame(QString());
    inner->FBody = false;
    inner->FFrameset = true;
    TWordsFakeDocument* narrow = inner->AddFrame(QStringLiteral("term"), 10);
    TWordsFakeDocument* wide = inner->AddFrame(QStringLiteral("term"), 90);
    TOxWordsHighlighter highlighter;
    highlighter.SetHighlightWords({ QStringLiteral("term") });
    highlighter.ShowLegend = true;
    TWordsRun run;
    run.Execute(highlighter, &top);
    EXPECT_EQ(wide->FLegendsAdded, 1);
    EXPECT_EQ(narrow->FLegendsAdded, 0);
    EXPECT_EQ(highlighter.Count(0), 2);
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST(OxWordsHighlighter, AFrameOutOfReachIsReportedAndTheRestMarked)
{
    TWordsFakeDocument top;
    top.FBody = false;
    top.FFrameset = true;
    top.FRows = QStringLiteral("*,*,*");
    top.AddFrame(QStringLiteral("term"));
    top.AddFrame(QStringLiteral("term"));
    top.AddFrame(QStringLiteral("term"));
    // The middle frame fails, so the test shows that marking continues past a failure and not
    // merely up to it.
    top.FUnreachable = { 1 };
    TOxWordsHighlighter highlighter;
    highlighter.SetHighlightWords({ QStringLiteral("term") });
    highlighter.ShowLegend = true;
    TWordsRun run;
    run.Execute(highlighter, &top);
    EXPECT_EQ(top.FFrames[0]->FMarks.size(), 1);
    EXPECT_EQ(top.FFrames[2]->FMarks.size(), 1);
    EXPECT_EQ(highlighter.Count(0), 2);
    EXPECT_EQ(top.FFrames[0]->FLegendsAdded, 1);
    // Once while old legends are removed, once while marking: never raised.
    ASSERT_EQ(run.errors.size(), 2);
    for (const auto& [code, message] : run.errors) {
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Exception when processing frame.\r\n")));
    }
}

TEST(OxWordsHighlighter, ReportsAndStops)
{
    struct Case {
        const char* Name;
        bool Browser;
        bool Document;
        bool Html;
        bool Body;
        int Code;
    };
    // The conditions are checked from the outside in: browser, document, HTML, then body. Flags
    // after the failing one do not matter, as with "no document", where the page is never handed
    // over.
    const QList<Case> cases {
        { "no browser", false, false, false, false, 13 },
        { "no document", true, false, false, false, 14 },
        { "not HTML", true, true, false, true, 15 },
        { "neither body nor frameset", true, true, true, false, 3 },
    };
    for (const Case& c : cases) {
        TWordsFakeDocument page;
        page.FHtml = c.Html;
        page.FBody = c.Body;
        page.FText = QStringLiteral("term");
        TOxWordsHighlighter highlighter;
        highlighter.SetHighlightWords({ QStringLiteral("term") });
        QList<int> codes;
        highlighter.OnError = [&codes](TOxWordsHighlighter&, int code, const QString& message, bool&) {
            codes << code;
            EXPECT_FALSE(message.isEmpty());
        };
        TWordsFakeBrowser browser;
        browser.FDocument = c.Document ? &page : nullptr;
        highlighter.Browser = c.Browser ? &browser : nullptr;
        highlighter.Execute();
        ASSERT_FALSE(codes.isEmpty()) << c.Name;
        // The first code is the one that matters; further reports after it are allowed by this
        // check.
        EXPECT_EQ(codes.first(), c.Code) << c.Name;
        EXPECT_TRUE(page.FMarks.isEmpty()) << c.Name;
    }
}

TEST(OxWordsHighlighter, AbortFromTheHandlerStopsTheTermsAndTheLegend)
{
    TWordsFakeDocument top;
    top.FBody = false;
    top.FFrameset = true;
    top.FRows = QStringLiteral("*,*");
    top.AddFrame(QStringLiteral("alpha beta"));
    top.AddFrame(QStringLiteral("alpha beta"));
    // Frame 0 raises and the handler answers by setting abort. Frame 1 is reachable and holds both
    // terms, so its empty mark list shows that the work ended there.
    top.FUnreachable = { 0 };
    TOxWordsHighlighter highlighter;
    highlighter.SetHighlightWords({ QStringLiteral("alpha"), QStringLiteral("beta") });
    highlighter.ShowLegend = false;
    highlighter.OnError = [](TOxWordsHighlighter&, int, const QString&, bool& abort) { abort = true; };
    TWordsFakeBrowser browser;
    browser.FDocument = &top;
    highlighter.Browser = &browser;
    highlighter.Execute();
    EXPECT_TRUE(top.FFrames[1]->FMarks.isEmpty());
    EXPECT_EQ(top.FFrames[1]->FLegendsAdded, 0);
}

} // namespace
