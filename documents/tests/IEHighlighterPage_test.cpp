/*
 * Checks what happens when a page is taken up: which frames become documents, how a veto and
 * stored highlights are handled, how new styles are named, how the page is packed and when a text
 * selection counts. Pages are fakes built by Doc() from text runs and nested frames, and
 * NewDocument hands them to a highlighter. Where a store is used it is attached before that call,
 * because stored highlights are put into the page while it loads. Each test builds its own
 * objects, so none depends on another.
 */
#include "IEHighlighter.h"
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "support/OxFakeHighlightPage.h"

#include <gtest/gtest.h>

namespace {

using TDoc = std::shared_ptr<TOxFakeHighlightDocument>;

// A page built without runs but with frames acts as a frame set.
TDoc Doc(const QString& url, const QStringList& runs = {}, const QList<IOxHighlightDocumentPtr>& frames = {})
{
    auto doc = std::make_shared<TOxFakeHighlightDocument>(url, runs);
    doc->FrameDocuments = frames;
    return doc;
}

// Reads the URLs in index order, so comparing the list checks both the choice of documents and
// their order.
QStringList TakenUp(TOxHighlighter& highlighter)
{
    QStringList urls;
    for (int i = 0; i < highlighter.Documents().Count(); ++i)
        urls << highlighter.Documents().GetDocument(i)->Document()->Url();
    return urls;
}

// Frame sets are walked depth first and replaced by their frames, so an inner set puts f2 and f3
// after f1. A page with text of its own is taken up itself, and its inline frames are not.
// OnLoadHighlights must come once per document with the matching index.
TEST(OxHighlightPage, DocumentsAreTakenUpPerFrameInFrameOrder)
{
    const QStringList text { QStringLiteral("text") };
    const struct {
        const char* Name;
        TDoc Page;
        QStringList Expected;
    } cases[] = {
        { "no frames", Doc("http://a/", text), { "http://a/" } },
        { "a frame set of two", Doc("http://set/", {}, { Doc("http://f1/", text), Doc("http://f2/", text) }),
            { "http://f1/", "http://f2/" } },
        { "a frame set inside a frame set",
            Doc("http://set/", {},
                { Doc("http://f1/", text),
                    Doc("http://inner/", {}, { Doc("http://f2/", text), Doc("http://f3/", text) }) }),
            { "http://f1/", "http://f2/", "http://f3/" } },
        { "inline frames in a page with text", Doc("http://page/", text, { Doc("http://inline/", text) }),
            { "http://page/" } },
    };
    for (const auto& c : cases) {
        TOxHighlighter highlighter;
        QStringList loaded;
        highlighter.OnLoadHighlights = [&](const QString& url, TOxHighlighter* sender, int docIndex) {
            EXPECT_EQ(sender, &highlighter);
            loaded << QStringLiteral("%1 %2").arg(docIndex).arg(url);
        };
        highlighter.NewDocument(c.Page, c.Page->Url());
        EXPECT_EQ(TakenUp(highlighter), c.Expected) << c.Name;
        EXPECT_EQ(loaded.size(), c.Expected.size()) << c.Name;
        for (int i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(loaded[i], QStringLiteral("%1 %2").arg(i).arg(c.Expected[i])) << c.Name;
            auto sameUrl = Doc(c.Expected[i].toUpper());
            EXPECT_EQ(highlighter.Documents().IndexOfDocument(sameUrl.get()), i) << c.Name;
        }
        auto elsewhere = Doc("http://elsewhere/");
        EXPECT_EQ(highlighter.Documents().IndexOfDocument(elsewhere.get()), -1) << c.Name;
    }
}

// A veto stops the new page from being taken up, but the former page's highlights and documents
// are dropped all the same.
TEST(OxHighlightPage, ANewDocumentVetoedStillClearsTheFormerPage)
{
    TOxMemHighlightStorage store;
    TOxHighlighter highlighter;
    highlighter.HighlightStyles.Add();
    highlighter.Store = &store;
    auto first = Doc("http://example.com/a", { QStringLiteral("some text here") });
    highlighter.NewDocument(first, first->Url());
    first->SelectText(QStringLiteral("text"));
    highlighter.HighlightSelection(nullptr);
    ASSERT_EQ(highlighter.GetHighlightCount(), 1);

    QStringList asked;
    // Attached after the first page is loaded, so it is asked about the second one only. It
    // receives the URL passed to NewDocument, not the one the document reports.
    highlighter.OnNewDocument = [&](const QString& url, bool& continueFlag) {
        asked << url;
        continueFlag = false;
    };
    // Has the same URL and text as the first page, so the stored highlight would appear here if
    // the veto were ignored.
    auto second = Doc("http://example.com/a", { QStringLiteral("some text here") });
    highlighter.NewDocument(second, QStringLiteral("http://location/"));
    EXPECT_EQ(asked, QStringList { "http://location/" });
    EXPECT_EQ(highlighter.GetHighlightCount(), 0);
    EXPECT_EQ(highlighter.Documents().Count(), 0);
    EXPECT_TRUE(second->Spans.isEmpty());
}

// Both stored highlights claim start point 100, so that value cannot order them. Their places in
// the text decide: "first" stands at 4 and "second" at 18.
TEST(OxHighlightPage, EqualStartPointsAreOrderedByPlaceInThePage)
{
    TOxMemHighlightStorage store;
    // Saved in the opposite of the expected order, so the order of saving cannot pass for the
    // right one.
    for (const char* word : { "second", "first" }) {
        TOxHighlightInfo info;
        info.Id = QString::fromUtf8(word);
        info.Text = info.Id;
        info.Instance = 1;
        info.StartPoint = 100;
        store.SaveHighlight(QStringLiteral("http://example.com/a"), info);
    }
    TOxHighlighter highlighter;
    highlighter.HighlightStyles.Add();
    highlighter.Store = &store;
    auto page = Doc("http://example.com/a", { QStringLiteral("the first and the second") });
    highlighter.NewDocument(page, page->Url());
    ASSERT_EQ(highlighter.GetHighlightCount(), 2);
    EXPECT_EQ(highlighter.GetHighlight(0)->Id, QStringLiteral("first"));
    EXPECT_EQ(highlighter.GetHighlight(1)->Id, QStringLiteral("second"));
}

// Renaming a style frees the number in its old caption. With captions 1 and 2 given out and the
// first renamed to "Mine", the next style gets 1 again, although its index is 2.
TEST(OxHighlightPage, NewStylesAndImagesGetTheSmallestFreeNumber)
{
    TOxHighlightStyles styles;
    EXPECT_EQ(styles.Add().Caption, QStringLiteral("OxHighlightStyle1"));
    EXPECT_EQ(styles.GetItem(0).FontColor, OxColorNone);
    EXPECT_EQ(styles.GetItem(0).Color, 0xFFFFFF00);
    EXPECT_EQ(styles.Add().Caption, QStringLiteral("OxHighlightStyle2"));
    styles.Item(0).Caption = QStringLiteral("Mine");
    EXPECT_EQ(styles.Add().Caption, QStringLiteral("OxHighlightStyle1"));
    EXPECT_EQ(styles.GetItem(2).Index, 2);
}

// The packed content must unpack to one HTML text whose head holds a base address, so that
// relative links keep working away from the page.
TEST(OxHighlightPage, PageContentIsTheHtmlWithItsBasePackedOnOneLine)
{
    const QString url = QStringLiteral("http://example.com/a");
    // The accented letter shows that the text is packed as UTF-8.
    const QString body = QStringLiteral("<BODY><P>Text \u00E9</P></BODY>");
    const struct {
        const char* Name;
        QString Url;
        TOxPageHtmlParts Parts;
        QString Expected;
    } cases[] = {
        { "about:blank", QStringLiteral("ABOUT:blank"), { false, false, {}, {}, body }, QString() },
        { "no head", url, { false, false, {}, {}, body },
            "<HTML><HEAD><BASE href=\"" + url + "\"></HEAD>" + body + "</HTML>" },
        { "a head without base", url, { true, false, "<HEAD><TITLE>t</TITLE></HEAD>", "<TITLE>t</TITLE>", body },
            "<HTML><HEAD><BASE href=\"" + url + "\"><TITLE>t</TITLE></HEAD>" + body + "</HTML>" },
        { "a head with its base", url,
            { true, true, "<HEAD><BASE href=\"http://b/\"></HEAD>", "<BASE href=\"http://b/\">", body },
            "<HTML><HEAD><BASE href=\"http://b/\"></HEAD>" + body + "</HTML>" },
    };
    for (const auto& c : cases) {
        auto doc = Doc(c.Url, { QStringLiteral("Text") });
        doc->Html = c.Parts;
        TOxHDocument hdoc(doc, {}, {}, {});
        const QString content = hdoc.GetPageContent();
        // An empty result has nothing to unpack, so the remaining checks are skipped.
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(content.isEmpty()) << c.Name;
            continue;
        }
        EXPECT_FALSE(content.contains(QLatin1Char('\n'))) << c.Name;
        QByteArray html;
        ASSERT_TRUE(DecompressFromBase64(content, html)) << c.Name;
        EXPECT_EQ(QString::fromUtf8(html), c.Expected) << c.Name;
        // Made once: later changes of the page do not show.
        doc->Html.BodyOuterHtml = QStringLiteral("<BODY>changed</BODY>");
        EXPECT_EQ(hdoc.GetPageContent(), content) << c.Name;
    }
}

// A selection counts only if it holds more than blanks and the highlighter is in its normal state.
TEST(OxHighlightPage, TextSelectionIsTextOnlyInTheNormalState)
{
    TOxHighlighter highlighter;
    auto page = Doc("http://example.com/a", { QStringLiteral("some text here") });
    highlighter.NewDocument(page, page->Url());
    EXPECT_FALSE(highlighter.HasTextSelection(0));
    EXPECT_EQ(highlighter.FindSelectedDocument(), -1);
    // Covers just the blank between "some" and "text".
    page->Select(4, 5);
    EXPECT_FALSE(highlighter.HasTextSelection(0));
    page->SelectText(QStringLiteral("text"));
    EXPECT_TRUE(highlighter.HasTextSelection(0));
    EXPECT_EQ(highlighter.FindSelectedDocument(), 0);
    // No new selection is made here; the change of state is enough to turn the answer to false.
    highlighter.StartAutoHighlight();
    EXPECT_FALSE(highlighter.HasTextSelection(0));
}

} // namespace
