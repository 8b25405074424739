/*
 * Tests how highlights are anchored in page text and painted as spans. The first group works on
 * plain strings: it splits an anchor into its outer words, finds a numbered occurrence and counts
 * which occurrence a range is. The OxHighlightPaint tests run a highlighter over fake documents,
 * an in-memory store and a timer stepped by hand, so a test can stop halfway through a painting.
 * They store anchors or highlight a selection, load pages with NewDocument and then check spans,
 * images and the ids reported as not found.
 */
#include "IEHighlighter.h"
#include "OxUBlobPacking.h"
#include "support/OxFakeHighlightPage.h"

#include <gtest/gtest.h>

namespace {

// Count is how often the last word occurs between the first and the last word, or -1 when there is
// no second word.
struct SplitCase {
    const char* Text;
    const char* First;
    const char* Last;
    int Count;
};

TEST(OxHighlightAnchorWords, SplitsFirstLastAndCountsTheLastInTheMiddle)
{
    // In the last case the middle is "bar  FOO", and FOO equals the last word "foo" when case is
    // ignored, hence 1. Line breaks and repeated spaces separate words just as one space does.
    const SplitCase cases[] = {
        { "a b c a", "a", "a", 0 },
        { "a b", "a", "b", 0 },
        { "word", "word", "", -1 },
        { "  \t\r\n ", "", "", -1 },
        { "x y x x", "x", "x", 1 },
        // Overlapping occurrences count: "aa" twice in "aaa".
        { "aa aaa aa", "aa", "aa", 2 },
        { "Foo\r\nbar  FOO foo", "Foo", "foo", 1 },
    };
    for (const SplitCase& c : cases) {
        QString first;
        QString last;
        // No case expects 99, so a split that never sets the count fails.
        int count = 99;
        SplitAnchorWords(QString::fromUtf8(c.Text), first, last, count);
        EXPECT_EQ(first, QString::fromUtf8(c.First)) << c.Text;
        EXPECT_EQ(last, QString::fromUtf8(c.Last)) << c.Text;
        EXPECT_EQ(count, c.Count) << c.Text;
    }
}

// Instance counts from 1. Start and End are character offsets with End just past the text, so the
// second "foo" of "foo bar Foo" is 8 to 11.
struct FindCase {
    const char* Body;
    const char* Text;
    int Instance;
    int Start; // -1: not found
    int End;
};

TEST(OxHighlightAnchorWords, FindsTheInstanceIgnoringCaseAndInsideWords)
{
    // Instances 0 and -1 find nothing instead of falling back to the first. A line break in the
    // body does not match a space in the text, so "ONE TWO" is not found in "one\ntwo three". In
    // "abc abc abc" the two matches, 0 to 7 and 4 to 11, share the middle word.
    const FindCase cases[] = {
        { "foo bar Foo", "Foo", 2, 8, 11 },
        { "foo bar Foo", "Foo", 1, 0, 3 },
        { "foo bar Foo", "Foo", 3, -1, 0 },
        { "concatenate", "cat", 1, 3, 6 },
        { "foo bar Foo", "Foo", 0, -1, 0 },
        { "foo bar Foo", "Foo", -1, -1, 0 },
        // The stretch must equal the text: "a x b" is not "a b".
        { "a x b, a b", "a b", 1, 7, 10 },
        // The right occurrence of the last word: "b" once in the middle.
        { "a b b then a b b", "a b b", 2, 11, 16 },
        { "one\ntwo three", "ONE TWO", 1, -1, 0 },
        { "one two three", "two three", 1, 4, 13 },
        // Overlapping occurrences are counted and found alike.
        { "abc abc abc", "abc abc", 2, 4, 11 },
    };
    for (const FindCase& c : cases) {
        TOxPageTextRange found;
        const bool ok = OxFindInstance(QString::fromUtf8(c.Body), QString::fromUtf8(c.Text), c.Instance, found);
        // A Start of -1 expects failure, and the range is then not compared, so the End of such a
        // row means nothing.
        EXPECT_EQ(ok, c.Start >= 0) << c.Body << " / " << c.Text << " #" << c.Instance;
        if (ok && c.Start >= 0)
            EXPECT_EQ(found, (TOxPageTextRange { c.Start, c.End })) << c.Body << " / " << c.Text;
    }
}

TEST(OxHighlightAnchorWords, ALongPageOfTheFirstWordWithoutTheLastAnswersNotFound)
{
    // The body has 400,003 characters and 200,001 places where "a" stands as a word, but no "b". A
    // search that scanned the rest of the page again from each "a" would take far too long here.
    const QString body = QStringLiteral("a ").repeated(200000) + QStringLiteral("a c");
    TOxPageTextRange found;
    EXPECT_FALSE(OxFindInstance(body, QStringLiteral("a b"), 1, found));
    // The range 0 to 3 holds "a a", which is not the text asked for, so there is no instance to
    // count.
    EXPECT_EQ(OxCountInstance(body, QStringLiteral("a b"), { 0, 3 }), -1);
    // The only match is the last three characters, found despite the different case, so it ends
    // exactly at the body's size.
    EXPECT_TRUE(OxFindInstance(body, QStringLiteral("A C"), 1, found));
    EXPECT_EQ(found.End, body.size());
}

TEST(OxHighlightAnchorWords, CountsTheOccurrenceThatCoversTheTarget)
{
    // "foo" occurs at 0, at 8 and, inside "food", at 12. The ranges are therefore instances 1, 2
    // and 3 whichever case the text is given in, and "baz" has none.
    const QString body = QStringLiteral("foo bar Foo food");
    EXPECT_EQ(OxCountInstance(body, QStringLiteral("Foo"), { 8, 11 }), 2);
    EXPECT_EQ(OxCountInstance(body, QStringLiteral("foo"), { 12, 15 }), 3);
    EXPECT_EQ(OxCountInstance(body, QStringLiteral("foo"), { 0, 3 }), 1);
    EXPECT_EQ(OxCountInstance(body, QStringLiteral("baz"), { 0, 3 }), -1);
}

// What painting records and loading finds again must agree: for every
// stretch of words in pages of few distinct words (many repeats), the
// instance counted for it finds that very stretch again.
TEST(OxHighlightAnchorWords, TheCountedInstanceFindsTheSameStretchAgain)
{
    // The words contain one another ("ab" in "abc" and "bab") or differ only in case, so
    // occurrences within words and repeats are frequent.
    const QStringList vocabulary { "ab", "Ab", "b", "abc", "c", "bab" };
    // The fixed seed gives the same pages on every run, so a failure can be repeated.
    quint32 seed = 12345;
    auto next = [&seed](int bound) {
        // Unsigned arithmetic wraps without undefined behaviour. The upper 16 bits are reduced to
        // a value from 0 to bound - 1.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(bound));
    };
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        QStringList words;
        QList<int> starts;
        QString body;
        for (int i = 0; i < 12; ++i) {
            // Noted before the word is appended, so starts[i] is the offset of words[i].
            starts << int(body.size());
            words << vocabulary[next(vocabulary.size())];
            body += words.last() + (next(4) == 0 ? QStringLiteral("\n") : QStringLiteral(" "));
        }
        for (int first = 0; first < words.size(); ++first) {
            // Each word begins stretches of one to four words, fewer near the end of the page.
            for (int last = first; last < qMin(int(words.size()), first + 4); ++last) {
                const TOxPageTextRange target { starts[first], starts[last] + int(words[last].size()) };
                const QString text = body.mid(target.Start, target.End - target.Start);
                const int instance = OxCountInstance(body, text, target);
                // Instances count from 1, so anything lower means that the stretch was not
                // recognised in its own page.
                ASSERT_GE(instance, 1) << body.toStdString() << " / " << text.toStdString();
                TOxPageTextRange found;
                ASSERT_TRUE(OxFindInstance(body, text, instance, found))
                    << body.toStdString() << " / [" << text.toStdString() << "] #" << instance;
                EXPECT_EQ(found, target) << body.toStdString() << " / [" << text.toStdString() << "]";
                ++checked;
            }
        }
    }
    // Twelve words give 9 * 4 + 3 + 2 + 1 = 42 stretches a page, and 40 pages give 1680. The bound
    // shows that the loops really ran.
    EXPECT_GT(checked, 1500);
}

TEST(OxHighlightAnchorWords, AnnotationImagesAreTheNumberedPicturesOnly)
{
    // Three digits from 000 to 036 with a lower-case ".gif" are accepted; these are both ends of
    // the range and one between.
    for (const char* name : { "000.gif", "017.gif", "036.gif" })
        EXPECT_TRUE(OxIsAnnotationImageName(QString::fromUtf8(name))) << name;
    // Besides the first number past the end, these cover a missing digit, a folder, a trailing
    // quote, an upper-case extension, markup and an empty name. The whole name must match, not
    // just a part of it.
    for (const char* name : { "037.gif", "100.gif", "00.gif", "a.gif", "../000.gif", "000.gif\"", "000.GIF",
             "\"><img src=x onerror=alert(1)>", "" })
        EXPECT_FALSE(OxIsAnnotationImageName(QString::fromUtf8(name))) << name;
}

// A highlighter over one fake page document with an in-memory store.
class OxHighlightPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Style 0 keeps the defaults and style 1 is green. The span style test relies on these two
        // places when it adds its own style as number 2.
        highlighter.HighlightStyles.Add();
        highlighter.HighlightStyles.Add().Color = 0xFF00FF00;
        highlighter.Store = &store;
        highlighter.AnnImagesBasePath = QStringLiteral("/images");
        highlighter.OnTextNotFount = [this](TOxHighlight* h) { notFound << h->Id; };
        auto timer = std::make_unique<TOxManualStepTimer>();
        // The raw pointer is taken before ownership moves to the highlighter, so steps is valid
        // only while the highlighter keeps this timer.
        steps = timer.get();
        highlighter.SetStepTimer(std::move(timer));
    }

    std::shared_ptr<TOxFakeHighlightDocument> Page(const QStringList& runs)
    {
        // The same URL as in StoreAnchor; anchors stored there are loaded only for a page with
        // this address.
        return std::make_shared<TOxFakeHighlightDocument>(QStringLiteral("http://example.com/page"), runs);
    }
    // Highlights the selected text in style 0 and answers the new highlight.
    TOxHighlight* HighlightText(TOxFakeHighlightDocument& page, const QString& text, int occurrence = 1)
    {
        page.SelectText(text, occurrence);
        highlighter.HighlightSelection(nullptr);
        // Takes the last highlight in the list, relying on new ones being appended.
        return highlighter.GetHighlight(highlighter.GetHighlightCount() - 1);
    }
    // Stores a whole-text anchor for the page's URL.
    void StoreAnchor(const QString& id, const QString& text, int instance)
    {
        // Flags and the two parts stay at their defaults, so the anchor is looked up by its whole
        // text and instance.
        TOxHighlightInfo info;
        info.Id = id;
        info.Text = text;
        info.Instance = instance;
        store.SaveHighlight(QStringLiteral("http://example.com/page"), info);
    }

    // Declared before the highlighter and so destroyed after it, because the highlighter holds a
    // pointer to it.
    TOxMemHighlightStorage store;
    TOxHighlighter highlighter;
    TOxManualStepTimer* steps = nullptr;
    QStringList notFound;
};

TEST_F(OxHighlightPaint, ThreeRunsGiveThreeSpansAndAPartsAnchorFoundAgainAfterReload)
{
    // The selection crosses three runs, so it needs three spans and is anchored by its first and
    // last words instead of one text. The "*" is not part of the page's text: the middle span
    // reads "yy".
    auto page = Page({ QStringLiteral("one xx "), QStringLiteral("*yy"), QStringLiteral(" zz two xx zz") });
    highlighter.NewDocument(page, page->Url());
    TOxHighlight* h = HighlightText(*page, QStringLiteral("xx yy zz"));
    EXPECT_EQ(page->SpanTexts(), (QStringList { "xx ", "yy", " zz" }));
    EXPECT_TRUE(h->HasTextParts());
    EXPECT_EQ(h->Flags, OxHighlightTextParts);
    EXPECT_EQ(h->FirstPart, (TOxHighlightPart { "xx", 1 }));
    EXPECT_EQ(h->LastPart, (TOxHighlightPart { "zz", 1 }));
    const TOxHighlightInfo stored = store.Highlights.value(h->Id).Info;
    EXPECT_EQ(stored.FirstPart, h->FirstPart);
    EXPECT_EQ(stored.LastPart, h->LastPart);

    // The page changed: a paragraph in front, the text moved down.
    auto changed = Page({ QStringLiteral("New zz paragraph xx. "), QStringLiteral("one xx "), QStringLiteral("*yy"),
        QStringLiteral(" zz two") });
    // The new paragraph brings its own "zz" and "xx" in front of the highlighted ones, so each
    // part is now the second occurrence.
    store.Highlights[stored.Id].Info.FirstPart.Instance = 2;
    store.Highlights[stored.Id].Info.LastPart.Instance = 2;
    highlighter.NewDocument(changed, changed->Url());
    ASSERT_EQ(highlighter.GetHighlightCount(), 1);
    EXPECT_EQ(changed->SpanTexts(), (QStringList { "xx ", "yy", " zz" }));
    EXPECT_TRUE(notFound.isEmpty());
}

TEST_F(OxHighlightPaint, AStoredWholeTextAnchorIsFoundByItsInstance)
{
    StoreAnchor(QStringLiteral("{A}"), QStringLiteral("Foo"), 2);
    auto page = Page({ QStringLiteral("foo bar Foo") });
    highlighter.NewDocument(page, page->Url());
    ASSERT_EQ(highlighter.GetHighlightCount(), 1);
    // The "foo" at 0 counts as the first instance although its case differs, which makes the one
    // at 8 the second.
    EXPECT_EQ(highlighter.GetHighlight(0)->Range, (TOxPageTextRange { 8, 11 }));
    EXPECT_EQ(page->SpansOf(OxHighlightElementId(QStringLiteral("{A}"))).size(), 1);
}

TEST_F(OxHighlightPaint, TextNotFoundFiresOncePerPaintingAndIsNotPainted)
{
    // The ids are the instance plus one: {I2} has instance 1, {I1} has 0 and {I0} has -1. The page
    // holds "gone" once, so only {I2} can be painted.
    for (int instance : { 1, 0, -1 })
        StoreAnchor(QStringLiteral("{I%1}").arg(instance + 1), QStringLiteral("gone"), instance);
    StoreAnchor(QStringLiteral("{MISSING}"), QStringLiteral("removed text"), 1);
    auto page = Page({ QStringLiteral("the page has gone on without it") });
    highlighter.NewDocument(page, page->Url());
    // Only the first "gone" is found; instance 0 and -1 never are.
    EXPECT_EQ(notFound, (QStringList { "{I1}", "{I0}", "{MISSING}" }));
    EXPECT_EQ(page->SpanTexts(), (QStringList { "gone" }));
    EXPECT_EQ(highlighter.GetHighlightCount(), 4);
    // Not-found highlights stay in the list and the store; painting again
    // does not look for them again.
    notFound.clear();
    highlighter.PaintAll();
    EXPECT_TRUE(notFound.isEmpty());
    EXPECT_EQ(store.Highlights.size(), 4);
}

TEST_F(OxHighlightPaint, FewerThanTheMinimumPaintAtOnceMorePaintStepByStep)
{
    QStringList words;
    // Two padded digits and the closing "x" keep any word from occurring inside another, as "w1"
    // would in "w10", so instance 1 is right for each.
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("w%1x ").arg(i, 2, 10, QLatin1Char('0'));
    for (int count : { 49, 50 }) {
        // Both containers are emptied so that the second round does not load the first round's
        // anchors as well.
        store.Highlights.clear();
        store.Order.clear();
        for (int i = 0; i < count; ++i)
            StoreAnchor(QStringLiteral("{%1}").arg(i), words[i].trimmed(), 1);
        auto page = Page(words);
        highlighter.NewDocument(page, page->Url());
        // Below SyncMinimum the spans are there when NewDocument returns; from it upwards nothing
        // is painted until the timer steps.
        if (count < highlighter.SyncMinimum) {
            EXPECT_FALSE(highlighter.IsPainting());
            EXPECT_EQ(page->Spans.size(), count);
            continue;
        }
        EXPECT_TRUE(highlighter.IsPainting());
        EXPECT_TRUE(page->Spans.isEmpty());
        steps->Step();
        steps->Step();
        EXPECT_EQ(page->Spans.size(), 1);
        // The first step of the painter takes the spans already in the page off.
        steps->RunAll();
        EXPECT_FALSE(highlighter.IsPainting());
        EXPECT_EQ(page->Spans.size(), count);
    }
}

TEST_F(OxHighlightPaint, ANewPageWhilePaintingStopsTheOldPainting)
{
    QStringList words;
    for (int i = 0; i < 60; ++i) {
        words << QStringLiteral("w%1x ").arg(i, 2, 10, QLatin1Char('0'));
        StoreAnchor(QStringLiteral("{%1}").arg(i), words.last().trimmed(), 1);
    }
    auto first = Page(words);
    highlighter.NewDocument(first, first->Url());
    // Ten steps leave the 60 highlights partly painted, so the second page arrives in the middle
    // of the work.
    for (int i = 0; i < 10; ++i)
        steps->Step();
    const int paintedBefore = int(first->Spans.size());
    EXPECT_GT(paintedBefore, 0);
    // The test still holds the first page, so it can see whether a late step adds spans to it.
    auto second = std::make_shared<TOxFakeHighlightDocument>(
        QStringLiteral("http://example.com/other"), QStringList { QStringLiteral("nothing stored here") });
    highlighter.NewDocument(second, second->Url());
    EXPECT_FALSE(highlighter.IsPainting());
    EXPECT_FALSE(steps->Active);
    // A late step of the old painter does nothing.
    steps->Step();
    EXPECT_EQ(first->Spans.size(), paintedBefore);
    EXPECT_TRUE(second->Spans.isEmpty());
}

TEST_F(OxHighlightPaint, AHighlightMadeWhilePaintingIsNotPaintedTwice)
{
    QStringList words;
    for (int i = 0; i < 60; ++i) {
        words << QStringLiteral("w%1x ").arg(i, 2, 10, QLatin1Char('0'));
        StoreAnchor(QStringLiteral("{%1}").arg(i), words.last().trimmed(), 1);
    }
    words << QStringLiteral("fresh text");
    auto page = Page(words);
    highlighter.NewDocument(page, page->Url());
    steps->Step();
    steps->Step();
    // Made after only two steps, while the painter still has most of its list ahead. The new
    // highlight is now in that list too and must be passed over.
    TOxHighlight* made = HighlightText(*page, QStringLiteral("fresh"));
    const QString id = made->ElementId();
    steps->RunAll();
    EXPECT_EQ(page->SpansOf(id).size(), 1);
    // The 60 stored highlights and the new one, with one span each.
    EXPECT_EQ(page->Spans.size(), 61);
}

TEST_F(OxHighlightPaint, SpanStyleLeavesTheTextColourAloneWithoutAFontColour)
{
    TOxHighlightStyle& bold = highlighter.HighlightStyles.Add();
    bold.Color = 0xFFFF0000;
    // White is a font colour like any other and is written out. Styles 0 and 1 set none, so their
    // attributes have no color entry and the page's own text colour stays.
    bold.FontColor = 0xFFFFFFFF;
    bold.Bold = true;
    bold.Italic = true;
    bold.LineStyle = 2;
    TOxHighlight h(&highlighter);
    const struct {
        int Style;
        const char* Expected;
    } cases[] = {
        { 0, "background-color: #FFFF00" },
        { 1, "background-color: #00FF00" },
        { 2,
            "background-color: #FF0000; color: #FFFFFF; font-weight: bold; font-style: italic; text-decoration: "
            "line-through" },
    };
    for (const auto& c : cases) {
        h.StyleIndex = c.Style;
        EXPECT_EQ(h.GetStyleAttributes(), QString::fromUtf8(c.Expected));
    }
    // Only styles 0 to 2 exist here, so 3 is the first index past the end and must throw.
    h.StyleIndex = 3;
    EXPECT_THROW(h.GetStyleAttributes(), EOxHighlighterError);
}

TEST_F(OxHighlightPaint, AnnotationImageShowsOnlyProgramPicturesAndTextAsText)
{
    auto page = Page({ QStringLiteral("some annotated text") });
    highlighter.NewDocument(page, page->Url());
    TOxHighlight* h = HighlightText(*page, QStringLiteral("annotated"));
    const QString id = h->ElementId();
    const QString hostile = QStringLiteral("\"><img src=x onerror=alert(1)>");
    // Annotation text and an accepted picture name are both needed for an image to show; the steps
    // below take away one and then the other.
    h->AnnotationImage = QStringLiteral("003.gif");
    h->SetAnnotationText(hostile);
    ASSERT_TRUE(page->Images.contains(id));
    EXPECT_EQ(page->Images[id].Source, QStringLiteral("/images/003.gif"));
    // The markup comes back character for character as the title, so it is held as text.
    EXPECT_EQ(page->Images[id].Title, hostile);

    h->SetAnnotationImage(hostile);
    // The text is still set, but the refused name takes the image off the page instead of leaving
    // the earlier picture there.
    EXPECT_FALSE(page->Images.contains(id));
    h->SetAnnotationImage(QStringLiteral("036.gif"));
    EXPECT_EQ(page->Images[id].Source, QStringLiteral("/images/036.gif"));
    h->SetAnnotationText(QString());
    EXPECT_FALSE(page->Images.contains(id));
}

TEST_F(OxHighlightPaint, StoredImageNamesLoseTheirFolder)
{
    TOxHighlightInfo info;
    info.Id = QStringLiteral("{B}");
    info.Text = QStringLiteral("text");
    info.Instance = 1;
    info.AnnotationText = QStringLiteral("note");
    // Loading cuts this down to "005.gif". With the folder left on, the name would not be one of
    // the numbered pictures and no image would show.
    info.AnnotationImage = QStringLiteral("C:\\Program Files\\images\\005.gif");
    store.SaveHighlight(QStringLiteral("http://example.com/page"), info);
    auto page = Page({ QStringLiteral("some text") });
    highlighter.NewDocument(page, page->Url());
    EXPECT_EQ(highlighter.GetHighlight(0)->AnnotationImage, QStringLiteral("005.gif"));
    EXPECT_EQ(
        page->Images.value(OxHighlightElementId(QStringLiteral("{B}"))).Source, QStringLiteral("/images/005.gif"));
}

} // namespace
