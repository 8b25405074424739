/*
 * Drives the highlighter on real pages in Qt WebEngine, served over loopback, with the highlights
 * in a store in memory. A test writes a page, may store highlights under its address, navigates
 * and waits until the page is taken up; painting can still be going on then. Reading the page and
 * changing it both happen asynchronously, so a test acts inside RefreshThen and refreshes once
 * more before its scripts look at the result. Scripts inspect the document itself, while the store
 * and the highlighter are asked directly. The mouse tests build on the same fixture and send input
 * events to the view.
 */
#include "OxHighlightBrowser.h"
#include "OxPageAgent.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxFakeHighlightPage.h"
#include "support/OxHttpTestServer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A page served over loopback with a highlighter on its host, the
// highlights kept in memory.
class HighlightBrowserTest : public TOxBrowserHostTest {
protected:
    void SetUp() override
    {
        TOxBrowserHostTest::SetUp();
        // The server's root is the folder that File writes to, so a page can be replaced while the
        // server runs and keeps its address.
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), folder.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        browser = new TOxHighlightBrowser(host);
        highlighter().HighlightStyles.Add();
        highlighter().Store = &store;
        highlighter().AnnImagesBasePath = folder.path();
        browser->OnTakenUp = [this](const QString& url, const QString& error) {
            takenUp.append(url);
            // The address is recorded even when taking up failed. The waiting test then goes on at
            // once and shows this error instead of running into its timeout.
            if (!error.isEmpty())
                ADD_FAILURE() << "Taking up the page: " << error.toStdString();
            // A copy: the action may replace itself.
            const std::function<void()> action = whenTakenUp;
            if (action)
                action();
        };
    }

    TOxHighlighter& highlighter() { return browser->Highlighter(); }

    QString Serve(const QString& name, const QByteArray& html)
    {
        // The returned address is also the key under which the store files the page's highlights,
        // so tests pass it on unchanged.
        File(name, html);
        return server->Url(QStringLiteral("/files/") + name);
    }

    // Runs the action and waits until the highlighter took up a page.
    bool TakeUp(const std::function<void()>& action)
    {
        // Counted before the action, so earlier pages do not satisfy the wait, while a page taken
        // up during the action itself still does.
        const int before = takenUp.size();
        action();
        return OxWaitUntil([&] { return takenUp.size() > before; }, 60000);
    }

    bool Show(const QString& url)
    {
        return TakeUp([&] { host->Navigate(QUrl(url)); });
    }

    bool Reload()
    {
        // Goes past the cache, because the tests change the file behind an unchanged address and
        // need the new text.
        return TakeUp([&] { host->Page()->triggerAction(QWebEnginePage::ReloadAndBypassCache); });
    }

    // Reads the page anew, then runs the action; every change sent before
    // has reached the page by then.
    void RefreshThen(const std::function<void()>& action = {}, std::optional<QPoint> point = std::nullopt)
    {
        bool done = false;
        // The callback comes later, out of the event loop that OxWaitUntil keeps running. The
        // action belongs inside it, where the highlighter's picture of the page is fresh. A point
        // given here is the one that FindHighlightAt can answer for afterwards.
        browser->Refresh(
            [&] {
                if (action)
                    action();
                done = true;
            },
            point);
        // A failed assertion leaves only this helper, which must return void for that; the calling
        // test runs on.
        ASSERT_TRUE(OxWaitUntil([&] { return done; }, 30000));
    }

    // Selects the first occurrence of the text in the body's text, across
    // elements too. What the highlighter still sends (a cleared selection
    // after a change) reaches the page first, so it cannot undo this one.
    void Select(const QString& text)
    {
        RefreshThen();
        // Joins all text nodes into one string, finds the text there and maps both offsets back to
        // a node and a place in it. On a border between nodes the start goes to the next node and
        // the end stays in the earlier one. With "quick " before "brown", offset 6 as a start
        // gives "brown" at 0, and as an end gives "quick " at 6. Thus the range takes in no empty
        // piece of a neighbour.
        const QString code = QStringLiteral(
            "(function (text) {"
            "  var nodes = [], walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
            "  for (var node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);"
            "  var all = nodes.map(function (n) { return n.data; }).join('');"
            "  var at = all.indexOf(text);"
            "  if (at < 0) return false;"
            "  function place(offset, end) {"
            "    for (var i = 0; i < nodes.length; ++i) {"
            "      var length = nodes[i].data.length;"
            "      if (offset < length || (end && offset === length)) return [nodes[i], offset];"
            "      offset -= length;"
            "    }"
            "  }"
            "  var from = place(at, false), to = place(at + text.length, true);"
            "  var range = document.createRange();"
            "  range.setStart(from[0], from[1]); range.setEnd(to[0], to[1]);"
            "  document.getSelection().removeAllRanges(); document.getSelection().addRange(range);"
            "  return true;"
            "})(%1)")
                                 .arg(JsString(text));
        // The script answers false when the text is not in the page; the message then names the
        // text that was looked for.
        ASSERT_TRUE(OxRunInAgentWorld(*host, code).toBool()) << text.toStdString();
    }

    static QString JsString(const QString& text)
    {
        QString quoted = text;
        // Backslashes are doubled before the quotes are escaped. The other way round, the
        // backslash put before a quote would itself be doubled and the quote would end the string
        // early. Line breaks are not escaped, so the text has to be a single line.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }

    // The highlight spans' texts in document order, "|" between them.
    QString SpanTexts()
    {
        return OxRunInAgentWorld(*host,
            QStringLiteral("Array.prototype.map.call(document.querySelectorAll('span[id^=\"OXHIGHLIGHT::\"]'),"
                           " function (s) { return s.textContent; }).join('|')"))
            .toString();
    }

    int HighlightedIds()
    {
        // Counts highlights, not spans: all spans of one highlight carry the same id, and the set
        // keeps it once. "quick |brown| fox" is three spans but one highlight.
        return OxRunInAgentWorld(*host,
            QStringLiteral("new Set(Array.prototype.map.call(document.querySelectorAll('span[id^=\"OXHIGHLIGHT::\"]'),"
                           " function (s) { return s.id; })).size"))
            .toInt();
    }

    void Store(const QString& url, const QString& text, const QString& annotation = {}, const QString& image = {})
    {
        TOxHighlightInfo info;
        // Each call makes a new id; with equal ids, HighlightedIds would count two highlights as
        // one.
        info.Id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        info.Text = text;
        info.Instance = 1;
        info.AnnotationText = annotation;
        info.AnnotationImage = image;
        // Writes to the store only and leaves the page alone, so the tests call this before they
        // show the page.
        store.AddHighlight(url, info);
    }

    std::unique_ptr<TOxHttpTestServer> server;
    TOxHighlightBrowser* browser = nullptr;
    TOxMemHighlightStorage store;
    // The addresses in the order in which their pages were taken up; TakeUp waits for this list to
    // grow.
    QStringList takenUp;
    // Runs at the end of OnTakenUp. Tests use it to look at the highlighter at that very moment,
    // before painting in steps can go on.
    std::function<void()> whenTakenUp;
};

QByteArray Paragraphs(int count, const QString& head = {})
{
    QByteArray html = "<html><body>" + head.toUtf8();
    // The number is padded to three digits so that no entry is the beginning of another: "entry1"
    // would also be found in "entry10", but "entry001" is not in "entry010". This holds up to 1000
    // paragraphs.
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<p>Line %1 holds entry%2 here.</p>").arg(i).arg(i, 3, 10, QLatin1Char('0')).toUtf8();
    return html + "</body></html>";
}

} // namespace

TEST_F(HighlightBrowserTest, AHighlightIsFoundAndPaintedAfterThePageChangedOnTheServer)
{
    const QString url = Serve(QStringLiteral("changing.html"),
        "<html><head><title>Changing</title></head><body><p>Alpha beta gamma.</p>"
        "<p>The quick <b>brown</b> fox jumps.</p></body></html>");
    ASSERT_TRUE(Show(url));
    Select(QStringLiteral("Alpha beta"));
    RefreshThen([&] { highlighter().HighlightSelection(nullptr); });
    // Across three runs: the spans of one highlight, anchored by its parts.
    RefreshThen();
    // The second paragraph starts with the text node "The quick " and ends with " fox jumps.".
    // From offset 4 in the first to offset 4 in the last the range covers "quick ", the bold
    // "brown" and " fox".
    OxRunInAgentWorld(*host,
        QStringLiteral("var r = document.createRange(); var p = document.getElementsByTagName('p')[1];"
                       "r.setStart(p.firstChild, 4); r.setEnd(p.lastChild, 4);"
                       "document.getSelection().removeAllRanges(); document.getSelection().addRange(r); true"));
    RefreshThen([&] { highlighter().HighlightSelection(nullptr); });
    RefreshThen();
    // Both highlights are there in document order, the second one as three spans because each text
    // node needs a span of its own.
    EXPECT_EQ(SpanTexts(), QStringLiteral("Alpha beta|quick |brown| fox"));
    ASSERT_EQ(store.Highlights.size(), 2);

    // Moved into other markup, a paragraph added before it.
    File(QStringLiteral("changing.html"),
        "<html><head><title>Changing</title></head><body><p>A new first paragraph.</p>"
        "<div>Now: <i>alpha</i> BETA gamma.</div><p>Then the quick <b>brown</b> fox jumps again.</p></body></html>");
    // The file now has other markup under the same address, so the stored highlights belong to it
    // and must be searched for in the new text.
    ASSERT_TRUE(Reload());
    RefreshThen();
    // "Alpha beta" is found as "alpha" and " BETA": neither the case of the letters nor the
    // element between the words matters. The second highlight is found although its paragraph
    // moved and its sentence now begins differently.
    EXPECT_EQ(SpanTexts(), QStringLiteral("alpha| BETA|quick |brown| fox"));
    EXPECT_EQ(highlighter().GetHighlightCount(), 2);
}

TEST_F(HighlightBrowserTest, FewHighlightsArePaintedAtOnceFiftyInSteps)
{
    // The two counts lie on either side of the limit: 49 highlights are finished when the page is
    // taken up, 50 are still being painted.
    for (const int count : { 49, 50 }) {
        SCOPED_TRACE(count);
        const QString url = Serve(QStringLiteral("many%1.html").arg(count), Paragraphs(count));
        for (int i = 0; i < count; ++i)
            Store(url, QStringLiteral("entry%1").arg(i, 3, 10, QLatin1Char('0')));
        bool paintingWhenTakenUp = false;
        // Has to be read inside the callback; after Show returns, the painting in steps might
        // already be over.
        whenTakenUp = [&] { paintingWhenTakenUp = highlighter().IsPainting(); };
        ASSERT_TRUE(Show(url));
        EXPECT_EQ(paintingWhenTakenUp, count >= 50);
        EXPECT_TRUE(OxWaitUntil([&] { return !highlighter().IsPainting(); }, 60000));
        RefreshThen();
        // Painting in steps must reach the same end as painting at once, with every stored
        // highlight in the page.
        EXPECT_EQ(HighlightedIds(), count);
    }
}

TEST_F(HighlightBrowserTest, ANewPageWhilePaintingStopsTheOldPainting)
{
    // The next page holds the same text and is slow to finish loading: a
    // step of the old painting would mark it meanwhile.
    const QString first = Serve(QStringLiteral("first.html"), Paragraphs(300));
    const QString second
        = Serve(QStringLiteral("second.html"), Paragraphs(300, QStringLiteral("<img src='/sleep/2000'>")));
    // Stored for the first address only. The second page has the same words but no highlights of
    // its own, so a span found there could only come from the old painting.
    for (int i = 0; i < 300; ++i)
        Store(first, QStringLiteral("entry%1").arg(i, 3, 10, QLatin1Char('0')));
    bool painting = false;
    whenTakenUp = [&] {
        painting = highlighter().IsPainting();
        // Cleared before navigating, or the second page's take-up would navigate once more. The
        // callback in SetUp runs a copy, so this assignment does not destroy the function being
        // executed.
        whenTakenUp = {};
        host->Navigate(QUrl(second));
    };
    ASSERT_TRUE(Show(first));
    EXPECT_TRUE(painting);
    // While the next page waits for its image, the old painting would go on
    // there (its own take-up later clears the spans again).
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // Address and paragraph count together show that the second document is in place with
            // all its text, although its image still holds up the end of loading.
            return OxRunInAgentWorld(*host, QStringLiteral("document.URL")).toString() == second
                && OxRunInAgentWorld(*host, QStringLiteral("document.getElementsByTagName('p').length")).toInt() == 300;
        },
        60000));
    // Gives steps of the old painting time to run, if there are any left. The wait has to be over
    // before the image arrives, because the take-up that follows would remove the evidence.
    QTest::qWait(500);
    EXPECT_EQ(HighlightedIds(), 0);
    // Exactly two take-ups, one for each page; the interrupted first page does not report again.
    ASSERT_TRUE(OxWaitUntil([&] { return takenUp.size() == 2; }, 60000));
    EXPECT_EQ(takenUp.last(), second);
    EXPECT_FALSE(highlighter().IsPainting());
    // The highlighter has dropped the first page's 300 highlights as well and not just stopped
    // painting them.
    EXPECT_EQ(highlighter().GetHighlightCount(), 0);
    RefreshThen();
    EXPECT_EQ(host->LocationUrl().toString(), second);
    EXPECT_EQ(HighlightedIds(), 0);
}

TEST_F(HighlightBrowserTest, AnnotationsShowTheirTextAsTextAndOnlyTheProgramsImages)
{
    // Holds a quote and a tag, so it comes back whole as the title only if it was set as a value
    // and not put together as markup.
    const QString hostile = QStringLiteral("\"><img src=x onerror=alert(1)>");
    const QString url = Serve(QStringLiteral("notes.html"),
        "<html><body><p>First note here.</p><p>Second note here.</p><p>Third note here.</p></body></html>");
    Store(url, QStringLiteral("First note"), hostile, QStringLiteral("001.gif"));
    // The image is given with a path before its name. No image is shown for it, yet the highlight
    // itself is painted like the others.
    Store(url, QStringLiteral("Second note"), QStringLiteral("elsewhere"), QStringLiteral("../../x/037.gif"));
    Store(url, QStringLiteral("Third note"), QStringLiteral("plain"), QStringLiteral("036.gif"));
    ASSERT_TRUE(Show(url));
    RefreshThen();
    EXPECT_EQ(SpanTexts(), QStringLiteral("First note|Second note|Third note"));
    // Describes each image by its parent's text, its file name and its title. The parent's text is
    // the highlight's, so this also shows that the image sits inside the highlight's span.
    const QStringList images = OxRunInAgentWorld(*host,
        QStringLiteral("Array.prototype.map.call(document.images, function (i) {"
                       "  return i.parentNode.textContent + '#' + i.getAttribute('src').split('/').pop()"
                       "    + '#' + i.getAttribute('title'); }).join('\\n')"))
                                   .toString()
                                   .split(QLatin1Char('\n'));
    // Two images and no third: the tag in the first annotation stayed text, and the second
    // annotation got none.
    EXPECT_EQ(images,
        (QStringList { QStringLiteral("First note#001.gif#") + hostile, QStringLiteral("Third note#036.gif#plain") }));
}

TEST_F(HighlightBrowserTest, EmphasisOnAndOffGivesThePageItsStylesAndClassesBack)
{
    const QString url = Serve(QStringLiteral("styled.html"),
        "<html><head><style>.warm { color: red; }</style></head><body class='page'>"
        "<p class='warm lead' style='color:blue;background-color:#ABCDEF'>Marked words stay.</p>"
        "<div style='border: 1px solid green; font-weight: bold'>Boxed text.</div>"
        "<table bgcolor='#112233' bordercolor='#445566'><tr><td class='cell'>Cell</td></tr></table>"
        "<img src='none.png' style='width: 4px' alt=''><p>Plain.</p></body></html>");
    ASSERT_TRUE(Show(url));
    // Takes down tag, class, inline style and the two colour attributes for the body and all
    // elements in it. Highlight spans are left out, since one is added between the two snapshots
    // and stays there.
    const QString describe
        = QStringLiteral("[document.body].concat(Array.prototype.slice.call(document.body.querySelectorAll('*')))"
                         ".filter(function (e) { return e.id.indexOf('OXHIGHLIGHT') !== 0; })"
                         ".map(function (e) { return [e.tagName, e.getAttribute('class'), e.style.cssText,"
                         " e.getAttribute('bgcolor'), e.getAttribute('bordercolor')].join(' | '); }).join('\\n')");
    const QString before = OxRunInAgentWorld(*host, describe).toString();
    Select(QStringLiteral("Marked words"));
    RefreshThen([&] { highlighter().HighlightSelection(nullptr); });

    RefreshThen([&] { highlighter().EmphasizeAll(); });
    // The state changes along with the call; the page follows later, hence the refresh before its
    // colours are read.
    EXPECT_EQ(highlighter().State(), hsEmphasizing);
    RefreshThen();
    // Reads five things in a row: the paragraph's class, its text colour, the background of the
    // highlight inside it, the table's colour and the image's filter. "no span" appears if the
    // paragraph does not start with a highlight.
    const QString dimmed = OxRunInAgentWorld(*host,
        QStringLiteral("var p = document.getElementsByTagName('p')[0]; var s = p.firstChild;"
                       "[p.className, getComputedStyle(p).color, s.id.indexOf('OXHIGHLIGHT') === 0 ? "
                       "getComputedStyle(s).backgroundColor : 'no span',"
                       " document.getElementsByTagName('table')[0].getAttribute('bgcolor'),"
                       " document.images[0].style.filter].join(' / ')"))
                               .toString();
    // The class is gone and the text is grey, the highlight alone keeps its yellow, the table is
    // pale and the image is faded.
    EXPECT_EQ(
        dimmed, QStringLiteral(" / rgb(216, 216, 216) / rgb(255, 255, 0) / #F2F2F2 / grayscale(1) opacity(0.25)"));

    RefreshThen([&] { highlighter().EmphasizeNone(); });
    RefreshThen();
    // Classes, styles and attributes must match the snapshot made before the highlight existed.
    // Anything that the emphasis saved wrongly or left behind shows up as a difference.
    EXPECT_EQ(OxRunInAgentWorld(*host, describe).toString(), before);
    EXPECT_EQ(SpanTexts(), QStringLiteral("Marked words"));
}

TEST_F(HighlightBrowserTest, EachFrameOfAFrameSetIsADocumentOfItsOwn)
{
    const QString left
        = Serve(QStringLiteral("left.html"), "<html><body><p>Shared words on the left.</p></body></html>");
    const QString right
        = Serve(QStringLiteral("right.html"), "<html><body><p>Shared words on the right.</p></body></html>");
    const QString url = Serve(QStringLiteral("frames.html"),
        "<html><frameset cols='50%,50%'><frame src='left.html'><frame src='right.html'></frameset></html>");
    // Both frames contain the words but only the right one's address has a stored highlight, so
    // the marks must follow the address and not the text.
    Store(right, QStringLiteral("Shared words"));
    ASSERT_TRUE(Show(url));
    // Only the two frames count as documents, in the order of the page; the page with the frame
    // set is none of them.
    ASSERT_EQ(highlighter().Documents().Count(), 2);
    EXPECT_EQ(highlighter().DocumentUrl(1), right);
    RefreshThen();
    // Counts the highlight spans in each frame, left before right, so "0,1" means one in the right
    // frame only.
    const QString marked = QStringLiteral(
        "Array.prototype.map.call(document.getElementsByTagName('frame'), function (f) {"
        "  return f.contentDocument.querySelectorAll('span[id^=\"OXHIGHLIGHT::\"]').length; }).join(',')");
    EXPECT_EQ(OxRunInAgentWorld(*host, marked).toString(), QStringLiteral("0,1"));

    // A selection in the left frame becomes a highlight of that frame's page.
    OxRunInAgentWorld(*host,
        QStringLiteral("var d = document.getElementsByTagName('frame')[0].contentDocument;"
                       "var r = d.createRange(); var t = d.getElementsByTagName('p')[0].firstChild;"
                       "r.setStart(t, 0); r.setEnd(t, 6); d.getSelection().addRange(r); true"));
    RefreshThen([&] { highlighter().HighlightSelection(nullptr); });
    RefreshThen();
    EXPECT_EQ(OxRunInAgentWorld(*host, marked).toString(), QStringLiteral("1,1"));
    ASSERT_EQ(store.Highlights.size(), 2);
    // Order lists the stored ids as they were added, so its last one belongs to the new highlight;
    // it must be filed under the frame's address, not the outer page's.
    EXPECT_EQ(store.Highlights.value(store.Order.last()).Url, left);
}

TEST_F(HighlightBrowserTest, TheHighlightUnderAPointIsFoundAfterARefreshAtThatPoint)
{
    const QString url = Serve(
        QStringLiteral("point.html"), "<html><body><p id='plain'>Plain start. Marked middle.</p></body></html>");
    Store(url, QStringLiteral("Marked middle"));
    ASSERT_TRUE(Show(url));
    RefreshThen();
    // Gives the middle of the element's box, rounded to whole pixels, in the coordinates that
    // Refresh and FindHighlightAt take.
    const auto centreOf = [&](const QString& selector) {
        const QVariantList point = OxRunInAgentWorld(*host,
            QStringLiteral("var r = document.querySelector('%1').getBoundingClientRect();"
                           "[r.left + r.width / 2, r.top + r.height / 2]")
                .arg(selector))
                                       .toList();
        return QPoint(qRound(point.value(0).toDouble()), qRound(point.value(1).toDouble()));
    };
    const QPoint onSpan = centreOf(QStringLiteral("span[id^=\"OXHIGHLIGHT::\"]"));
    // The body's margin.
    const QPoint offSpan(2, 2);
    TOxHighlight* found = nullptr;
    // The point goes to both calls: the refresh asks the page what lies there, and the lookup in
    // document 0 then uses that answer.
    RefreshThen([&] { found = highlighter().FindHighlightAt(0, onSpan); }, onSpan);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Text, QStringLiteral("Marked middle"));
    // Only the point the refresh asked about is known.
    EXPECT_EQ(highlighter().FindHighlightAt(0, onSpan + QPoint(1, 0)), nullptr);
    // The pointer still holds the highlight found before, so the null below must come from this
    // second lookup.
    RefreshThen([&] { found = highlighter().FindHighlightAt(0, offSpan); }, offSpan);
    EXPECT_EQ(found, nullptr);
}

TEST_F(HighlightBrowserTest, TheDragBarIsMadeOfElementsAndTakenOutKeepingTheScrollPosition)
{
    // Long enough to scroll. The title contains a quote and a tag, which the bar has to show as
    // plain text on its image.
    const QString url = Serve(QStringLiteral("long.html"),
        Paragraphs(200).replace("<html>", "<html><head><title>\"><img src=x onerror=alert(1)></title></head>"));
    ASSERT_TRUE(Show(url));
    highlighter().DragIcon = folder.filePath(QStringLiteral("drag.gif"));
    // Child count, text length, margin and image count of the body: putting the bar in changes the
    // body, and taking it out has to restore all four.
    const QString describe = QStringLiteral(
        "[document.body.children.length, document.body.textContent.length, getComputedStyle(document.body).margin,"
        " document.images.length].join(' | ')");
    const QString before = OxRunInAgentWorld(*host, describe).toString();
    OxRunInAgentWorld(*host, QStringLiteral("document.scrollingElement.scrollTop = 900; true"));
    RefreshThen([&] { highlighter().ToggleDragBar(); });
    RefreshThen();
    // The bar links to the page's address, holds a single image and carries the title unchanged; a
    // title read as markup would have added a second image.
    EXPECT_EQ(OxRunInAgentWorld(*host,
                  QStringLiteral("var b = document.getElementById('CvDragger'); var i = b.getElementsByTagName('img');"
                                 "[b.getElementsByTagName('a')[0].getAttribute('href'), i.length,"
                                 " i[0].getAttribute('title'), !!document.getElementById('CvScroller'),"
                                 " !!document.getElementById('cCvMargin')].join(' | ')"))
                  .toString(),
        url + QStringLiteral(" | 1 | \"><img src=x onerror=alert(1)> | true | true"));

    RefreshThen([&] { highlighter().ToggleDragBar(); });
    RefreshThen();
    EXPECT_FALSE(highlighter().DragBarShown());
    EXPECT_EQ(OxRunInAgentWorld(*host, describe).toString(), before);
    // The offset was set before the bar went in, so it has to survive both putting the bar in and
    // taking it out.
    EXPECT_EQ(OxRunInAgentWorld(*host, QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 900);
}

TEST_F(HighlightBrowserTest, LinksDoNotOpenInTheAutoModesAndComeBackAfter)
{
    const QString other = Serve(QStringLiteral("other.html"), "<html><body><p>Elsewhere.</p></body></html>");
    const QString url = Serve(QStringLiteral("links.html"),
        "<html><body><p>Read <a id='go' href='other.html' class='x'>the other page</a> now.</p></body></html>");
    highlighter().CursorPath = folder.filePath(QStringLiteral("pen.cur"));
    ASSERT_TRUE(Show(url));
    // Four fields: the link's address, whether the cursor layer exists, whether that layer uses
    // the given cursor file, and the body's text, which must stay the same throughout.
    const QString describe
        = QStringLiteral("var a = document.getElementById('go'); var layer = document.getElementById('%1');"
                         "[a.getAttribute('href'), !!layer, layer ? layer.style.cursor.indexOf('pen.cur') >= 0 : false,"
                         " document.body.textContent].join(' | ')")
              .arg(OxCursorLayerId);
    const QString before = OxRunInAgentWorld(*host, describe).toString();
    RefreshThen([&] { highlighter().StartAutoHighlight(); });
    EXPECT_EQ(highlighter().State(), hsAutoHighlight);
    RefreshThen();
    // The first field is empty because the link has no address while the mode is on: a missing
    // attribute joins as nothing.
    EXPECT_EQ(
        OxRunInAgentWorld(*host, describe).toString(), QStringLiteral(" | true | true | Read the other page now."));
    // A click made by script goes straight to the link, past the layer above it, so this checks
    // the link itself and not just the cover.
    OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('go').click(); true"));
    RefreshThen();
    EXPECT_EQ(host->LocationUrl().toString(), url);

    RefreshThen([&] { highlighter().StopAutoMode(); });
    RefreshThen();
    EXPECT_EQ(OxRunInAgentWorld(*host, describe).toString(), before);
    // Makes sure that the snapshot being compared really had a link address and no layer;
    // otherwise the equality above would prove little.
    EXPECT_TRUE(before.startsWith(QStringLiteral("other.html | false")));
    // The same click that did nothing in the mode now loads the other page, so the wait for a
    // take-up has to succeed.
    EXPECT_TRUE(
        TakeUp([&] { OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('go').click(); true")); }));
    EXPECT_EQ(host->LocationUrl().toString(), other);
}

TEST_F(HighlightBrowserTest, ExtendingAHighlightThenUndoAndRedoOnTheRealPage)
{
    const QString url
        = Serve(QStringLiteral("edit.html"), "<html><body><p>The quick brown fox jumps over it.</p></body></html>");
    ASSERT_TRUE(Show(url));
    Select(QStringLiteral("quick brown"));
    RefreshThen([&] { highlighter().HighlightSelection(nullptr); });
    // Grows the first highlight by the rest of the selection.
    Select(QStringLiteral("brown fox jumps"));
    // Records what the call changes so that it can be taken back later. Other tests pass null
    // because they undo nothing. It is used by both toggles below and must live that long.
    TOxHighlightActionInfo action(&highlighter());
    RefreshThen([&] { highlighter().HighlightSelection(&action); });
    RefreshThen();
    // The selection overlaps the highlight by "brown". The old span stays as it is and only the
    // rest, " fox jumps", gets a new span under the same id.
    EXPECT_EQ(SpanTexts(), QStringLiteral("quick brown| fox jumps"));
    EXPECT_EQ(HighlightedIds(), 1);
    ASSERT_EQ(store.Highlights.size(), 1);
    // The stored text grew as well: one record that covers both spans, not a second one beside the
    // first.
    EXPECT_EQ(store.Highlights.first().Info.Text, QStringLiteral("quick brown fox jumps"));

    // The same call undoes the first time and redoes the second, using the one recorded action.
    highlighter().ToggleHighlightAction(&action);
    RefreshThen();
    EXPECT_EQ(SpanTexts(), QStringLiteral("quick brown"));
    highlighter().ToggleHighlightAction(&action);
    RefreshThen();
    EXPECT_EQ(SpanTexts(), QStringLiteral("quick brown| fox jumps"));
    EXPECT_EQ(store.Highlights.first().Info.Text, QStringLiteral("quick brown fox jumps"));
}

namespace {

// Pages used with the mouse: points are the view's, read from the page.
class HighlightBrowserMouseTest : public HighlightBrowserTest {
protected:
    // A point on the first or last letter of the text (in one text node).
    QPoint TextPoint(const QString& text, bool atEnd)
    {
        // Puts a range around a single letter, the first or the last of the text, and returns a
        // point one pixel inside its outer edge at half height. In "Alpha beta gamma delta
        // epsilon." the word "gamma" starts at 11, so its end is measured on the letter at 15. A
        // text split over several nodes is not found.
        const QVariantList point = OxRunInAgentWorld(*host,
            QStringLiteral("(function (text, atEnd) {"
                           "  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                           "  for (var node = walker.nextNode(); node; node = walker.nextNode()) {"
                           "    var at = node.data.indexOf(text);"
                           "    if (at < 0) continue;"
                           "    var r = document.createRange(), offset = atEnd ? at + text.length - 1 : at;"
                           "    r.setStart(node, offset); r.setEnd(node, offset + 1);"
                           "    var box = r.getBoundingClientRect();"
                           "    return [atEnd ? box.right - 1 : box.left + 1, box.top + box.height / 2];"
                           "  }"
                           "  return [];"
                           "})(%1, %2)")
                .arg(JsString(text), atEnd ? QStringLiteral("true") : QStringLiteral("false")))
                                       .toList();
        // An empty answer, for a text that was not found, turns into the point 0, 0.
        return QPoint(qRound(point.value(0).toDouble()), qRound(point.value(1).toDouble()));
    }

    QPoint CentreOf(const QString& selector)
    {
        const QVariantList point = OxRunInAgentWorld(*host,
            QStringLiteral("var r = document.querySelector(%1).getBoundingClientRect();"
                           "[r.left + r.width / 2, r.top + r.height / 2]")
                .arg(JsString(selector)))
                                       .toList();
        return QPoint(qRound(point.value(0).toDouble()), qRound(point.value(1).toDouble()));
    }

    // Selects from the first text's start to the last one's end by dragging
    // the mouse, again until done holds (the engine takes input only once
    // its first frame is up).
    bool DragOver(const QString& first, const QString& last, const std::function<bool()>& done)
    {
        // Pending changes to the page are let through first, because a new span or image could
        // move the text after it was measured.
        RefreshThen();
        const QPoint from = TextPoint(first, false);
        const QPoint to = TextPoint(last, true);
        // The web view takes its mouse input in the widget that it names as focus proxy, so events
        // sent to the view itself would not do.
        QWidget* input = host->View()->focusProxy();
        for (int round = 0; round < 4; ++round) {
            QTest::mousePress(input, Qt::LeftButton, {}, from);
            // A drag is a move in which no button changes while the left one is held, so the event
            // is built by hand with exactly these two values.
            QMouseEvent move(
                QEvent::MouseMove, QPointF(to), input->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(input, &move);
            QTest::mouseRelease(input, Qt::LeftButton, {}, to);
            // Each of the four rounds waits up to five seconds. The condition is called many times
            // and should only look, not change anything.
            if (OxWaitUntil(done, 5000))
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(HighlightBrowserMouseTest, AMouseSelectionIsHighlightedThenErasedInTheAutoModes)
{
    const QString url
        = Serve(QStringLiteral("mouse.html"), "<html><body><p>Alpha beta gamma delta epsilon.</p></body></html>");
    ASSERT_TRUE(Show(url));

    RefreshThen([&] { highlighter().StartAutoHighlight(); });
    ASSERT_EQ(highlighter().State(), hsAutoHighlight);
    // Nothing asks for a highlight here: releasing the mouse in this mode must create it, and the
    // store shows when that has happened.
    ASSERT_TRUE(
        DragOver(QStringLiteral("beta"), QStringLiteral("gamma"), [&] { return store.Highlights.size() == 1; }));
    EXPECT_EQ(store.Highlights.first().Info.Text, QStringLiteral("beta gamma"));
    RefreshThen();
    EXPECT_EQ(SpanTexts(), QStringLiteral("beta gamma"));

    // One mode is ended before the other is started, both on the same reading of the page.
    RefreshThen([&] {
        highlighter().StopAutoMode();
        highlighter().StartAutoErase();
    });
    ASSERT_EQ(highlighter().State(), hsAutoErase);
    // The drag covers "gamma delta" but only "gamma" is highlighted, so "beta" is left, perhaps
    // with the blank behind it, which is trimmed off. The store is checked for being empty first,
    // since it has no first entry then.
    ASSERT_TRUE(DragOver(QStringLiteral("gamma"), QStringLiteral("delta"), [&] {
        return !store.Highlights.isEmpty() && store.Highlights.first().Info.Text.trimmed() == QStringLiteral("beta");
    }));
    // Erasing a part shortens the highlight; it neither removes it nor splits off another.
    EXPECT_EQ(highlighter().GetHighlightCount(), 1);
    RefreshThen();
    EXPECT_EQ(SpanTexts().trimmed(), QStringLiteral("beta"));
}

TEST_F(HighlightBrowserMouseTest, AClickOnAnAnnotationImageReachesItsHighlight)
{
    File(QStringLiteral("001.gif"), OxTestPng(16, 16));
    // SetUp points this path at a local folder, from which a page loaded over http may not show
    // images. Here the image has to load, so it comes from the same server.
    highlighter().AnnImagesBasePath = server->Url(QStringLiteral("/files"));
    const QString url = Serve(QStringLiteral("annotated.html"),
        "<html><body><p>Plain words first.</p><p>Noted words here.</p><p>Other noted text.</p></body></html>");
    Store(url, QStringLiteral("Noted words"), QStringLiteral("Remember this"), QStringLiteral("001.gif"));
    Store(url, QStringLiteral("Other noted"));
    QStringList clicked;
    highlighter().OnClickAnnotation = [&](TOxHighlight* highlight) { clicked << highlight->Text; };
    highlighter().OnDblClickAnnotation = [&](TOxHighlight* highlight) { clicked << "double " + highlight->Text; };
    ASSERT_TRUE(Show(url));
    RefreshThen();
    // Before the image has arrived it does not have its size, and the point measured below would
    // miss it. A width of 16 shows that the test image itself was loaded.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return OxRunInAgentWorld(
                       *host, QStringLiteral("document.images.length ? document.images[0].naturalWidth : 0"))
                       .toInt()
                == 16;
        },
        30000));
    const QPoint image = CentreOf(QStringLiteral("img"));
    // The click is repeated until the handler was reached, as the view may not take input right
    // after the page appears.
    ASSERT_GT(ClickUntil(image, [&] { return !clicked.isEmpty(); }), 0);
    EXPECT_EQ(clicked, QStringList { "Noted words" });

    // Highlighted text carries the highlight's id as well but is no
    // annotation; the image's click comes after it, in order.
    QWidget* input = host->View()->focusProxy();
    // Clicks on the text of a highlight without and of one with an annotation, then on the image.
    QTest::mouseClick(input, Qt::LeftButton, {}, TextPoint(QStringLiteral("Other noted"), false));
    QTest::mouseClick(input, Qt::LeftButton, {}, TextPoint(QStringLiteral("Noted words"), true));
    QTest::mouseClick(input, Qt::LeftButton, {}, image);
    ASSERT_TRUE(OxWaitUntil([&] { return clicked.size() == 2; }, 10000));
    // One entry from the first click and one from the image. Had the text of "Other noted" counted
    // as an annotation, its name would stand in second place.
    EXPECT_EQ(clicked, (QStringList { "Noted words", "Noted words" }));
    // Two presses close in time make the engine's double click.
    ulong timestamp = 1000000000;
    // The events get their own times, 20 milliseconds apart, so the double click does not depend
    // on how fast the test runs.
    for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
             QEvent::MouseButtonRelease }) {
        const bool down = type == QEvent::MouseButtonPress;
        // The held buttons must be empty on release, as the left one is no longer down by then.
        QMouseEvent event(type, QPointF(image), input->mapToGlobal(QPointF(image)), Qt::LeftButton,
            down ? Qt::LeftButton : Qt::NoButton, {});
        event.setTimestamp(timestamp += 20);
        QApplication::sendEvent(input, &event);
    }
    // Waits for the entry itself and not for a number of entries, because the first of the two
    // presses may report a single click as well.
    ASSERT_TRUE(OxWaitUntil([&] { return clicked.contains(QStringLiteral("double Noted words")); }, 10000));
    // The double click comes last, after whatever single click its first press caused.
    EXPECT_EQ(clicked.last(), QStringLiteral("double Noted words"));
}
