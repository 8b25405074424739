/*
 * Runs real pages in a browser host and checks what comes back about them: snapshots of their
 * resources, trees of their frames, and reports of clicks. Each test writes its pages into a
 * temporary folder, loads one and waits for it, then asks the host for a snapshot or a frame tree
 * through waiting helpers. The frame tree also feeds the iterators and gives the event sinks their
 * source for one particular frame. Clicks are real mouse events sent to the view, so a test first
 * computes where an element lies.
 */
#include "OxBrowserHost.h"
#include "OxDocumentEvents.h"
#include "OxDocumentSnapshotJson.h"
#include "OxTestSupport.h"
#include "OxUBrowserHtmlDocumentIterator.h"
#include "OxUWebBrowserIterator.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

class PageAgentTest : public TOxBrowserHostTest {
protected:
    static QStringList Listed(const std::shared_ptr<TOxDocumentSnapshot>& snapshot)
    {
        // One line per resource: kind, address and, when there is one, type, as in "StyleSheet
        // style.css text/css" beside plain "ImgSrc one.png".
        QStringList listed;
        for (const TOxDocResource& resource : snapshot->Resources)
            listed << OxDocResourceKindName(resource.Kind) + QLatin1Char(' ') + resource.Url
                    + (resource.Type.isEmpty() ? QString() : QLatin1Char(' ') + resource.Type);
        return listed;
    }

    static QStringList Urls(TOxFrameIterator& iterator)
    {
        // Only the last part of each address is kept, because the temporary folder and the
        // server's address are not fixed values a test could compare with.
        QStringList urls;
        for (iterator.First(); !iterator.Eof(); iterator.Next())
            urls << QUrl(iterator.GetCurrent()->Url).fileName();
        return urls;
    }

    // The middle of an element of the top document, or of a frame's document
    // when frame is set, in the view's coordinates.
    QPoint CentreOf(const QString& id, const QString& frame = QString())
    {
        // The script's last expression is its value, a list of x and y. A rectangle inside a frame
        // is measured from that frame's own viewport, so the frame's corner and border width are
        // added. With the frame at 8, a border of 2 and an element at 13 that is 13 wide, x is 8 +
        // 2 + 13 + 6.5 = 29.5, rounded to 30.
        const QString code = frame.isEmpty()
            ? QStringLiteral("var r = document.getElementById('%1').getBoundingClientRect();"
                             "[r.left + r.width / 2, r.top + r.height / 2]")
                  .arg(id)
            : QStringLiteral(
                "var f = document.getElementById('%2'); var o = f.getBoundingClientRect();"
                "var r = f.contentDocument.getElementById('%1').getBoundingClientRect();"
                "[o.left + f.clientLeft + r.left + r.width / 2, o.top + f.clientTop + r.top + r.height / 2]")
                  .arg(id, frame);
        const QVariantList point = OxRunInAgentWorld(*host, code).toList();
        // An unknown id makes the script fail, so no list of two arrives and the answer is the
        // point 0, 0.
        return point.size() == 2 ? QPoint(qRound(point[0].toDouble()), qRound(point[1].toDouble())) : QPoint();
    }
};

} // namespace

TEST_F(PageAgentTest, SnapshotOfALivePageListsResourcesByKindAndItsFrames)
{
    // The page itself is a file while /cross comes over http, which is what makes the second frame
    // one of another origin. The server has to live until the snapshot and the walk are done.
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // Of the relative addresses in the page only one.png and sub.html exist. The others must be
    // listed all the same, since the list follows the markup and not what could be loaded.
    File(QStringLiteral("one.png"), OxTestPng(7, 5));
    File(QStringLiteral("sub.html"), "<html><body><img src='one.png'><img src=\"sub.png\"></body></html>");
    // The page mixes in what must stay out of the list: an icon link and a script without a
    // source. The stylesheet link has its rel in mixed case and must still be recognised.
    const QByteArray page
        = "<html><head><meta charset='utf-8'><base href='./'><title>Kinds</title>"
          "<link rel='StyleSheet' href='style.css' type='text/css'><link rel='icon' href='icon.png'>"
          "<script src='a.js' type='text/javascript'></script><script>var inline = 1;</script>"
          "</head><body background='bg.png'><img src='one.png'><img src='two.png'><img src='one.png'>"
          "<table background='t.png'><tr><td background='td.png'>x</td></tr></table>"
          "<input type='image' src='in.png'><div style=\"background-image: url('inline.png')\">d</div>"
          "<object data='o.bin' type='application/x-test extra'></object>"
          "<iframe src='sub.html'></iframe><iframe src='"
        + server.Url(QStringLiteral("/cross")).toLatin1() + "'></iframe></body></html>";
    const QUrl url = File(QStringLiteral("index.html"), page);
    ASSERT_TRUE(OxLoadAndWait(*host, url));

    QString error;
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    EXPECT_EQ(snapshot->Url, url.toString());
    EXPECT_EQ(snapshot->Title, QStringLiteral("Kinds"));
    EXPECT_TRUE(snapshot->HasBody);
    EXPECT_EQ(snapshot->Charset.toLower(), QStringLiteral("utf-8"));
    EXPECT_EQ(snapshot->MimeType, QStringLiteral("text/html"));
    EXPECT_EQ(snapshot->BaseHref, QStringLiteral("./"));
    EXPECT_TRUE(snapshot->OuterHtml.startsWith(QStringLiteral("<html><head>"))) << snapshot->OuterHtml.toStdString();
    EXPECT_TRUE(snapshot->OuterHtml.contains(QStringLiteral("<img src=\"two.png\">")));
    // As written, each element once in document order, the kinds in the
    // writer's order.
    EXPECT_EQ(Listed(snapshot),
        (QStringList { "BodyBackground bg.png", "ImgSrc one.png", "ImgSrc two.png", "ImgSrc one.png",
            "Script a.js text/javascript", "TableBackground t.png", "TdBackground td.png", "InputSrc in.png",
            "InlineStyleBackground url(\"inline.png\")", "ObjectData o.bin application/x-test extra",
            "StyleSheet style.css text/css" }));

    ASSERT_EQ(snapshot->Frames.size(), 2);
    const TOxDocFrame& same = snapshot->Frames[0];
    EXPECT_EQ(same.Url, folder.filePath(QStringLiteral("sub.html")).prepend(QStringLiteral("file://")));
    ASSERT_NE(same.Document, nullptr) << same.Error.toStdString();
    EXPECT_EQ(Listed(same.Document), (QStringList { "ImgSrc one.png", "ImgSrc sub.png" }));
    // A frame that cannot be read keeps its place and its address in the list; a null Document
    // together with Error marks it.
    const TOxDocFrame& cross = snapshot->Frames[1];
    EXPECT_EQ(cross.Url, server.Url(QStringLiteral("/cross")));
    EXPECT_EQ(cross.Document, nullptr);
    EXPECT_TRUE(cross.Error.contains(QStringLiteral("another origin"))) << cross.Error.toStdString();

    // The iterators walk the same tree: frames first, or documents only.
    const TOxBrowserFramePtr root = OxWalkFramesAndWait(*host, &error);
    ASSERT_NE(root, nullptr) << error.toStdString();
    TOxWebBrowserIterator browsers;
    browsers.Root = root;
    browsers.Order = 2;
    EXPECT_EQ(Urls(browsers), (QStringList { "sub.html", "cross", "index.html" }));
    TOxBrowserHtmlDocumentIterator documents;
    documents.Root = root;
    QStringList errors;
    // The handler leaves the last argument as it was passed in, so it does not ask the walk to
    // stop.
    documents.OnError = [&](TOxFrameIterator*, qint32 code, const QString& message, bool&) {
        EXPECT_EQ(code, OxFrameOutOfReach);
        errors << message;
    };
    // The same tree gives three browsers but two documents: the cross frame is dropped here and
    // counted once as an error instead.
    EXPECT_EQ(Urls(documents), (QStringList { "index.html", "sub.html" }));
    EXPECT_EQ(errors.size(), 1);
}

// Beyond src: the picture source the browser shows, a style element's
// import and url()s, and an SVG picture by href and by xlink:href.
TEST_F(PageAgentTest, SnapshotListsTheShownSourceStyleElementReferencesAndVectorPictures)
{
    File(QStringLiteral("one.png"), OxTestPng(3, 3));
    File(QStringLiteral("wide.png"), OxTestPng(9, 3));
    // The url inside the style comment is there to be ignored: no.png must not turn up in the
    // list.
    const QUrl url = File(QStringLiteral("index.html"),
        "<html><head><style>/* url(no.png) */ @import url('imp.css'); .a { background: url(el.png) }</style></head>"
        "<body><picture><source srcset='wide.png'><img src='one.png'></picture>"
        "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><image href='v.png'/><image xlink:href='x.png'/></svg>"
        "</body></html>");
    ASSERT_TRUE(OxLoadAndWait(*host, url));
    QString error;
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    // The img gives two entries: its src as written, and the source chosen from the picture
    // element, which is a full address because the browser has resolved it. The import is listed
    // as a stylesheet with the type text/css, although the page names no type.
    EXPECT_EQ(Listed(snapshot),
        (QStringList { "ImgSrc one.png", QStringLiteral("ImgSrc ") + url.resolved(QUrl(QStringLiteral("wide.png"))).toString(),
            "StyleElement url(\"el.png\")", "StyleSheet imp.css text/css", "VectorSrc v.png", "VectorSrc x.png" }));
}

TEST_F(PageAgentTest, CharsetIsEmptyOnlyWhereThePageDeclaresNone)
{
    struct Case {
        QByteArray Head;
        QString Charset;
    };
    // A browser settles on some encoding for every page, so the first row guards against reporting
    // that fallback as if the page had declared it. Both forms of meta declaration count.
    const QList<Case> cases {
        { "", "" },
        { "<meta charset='windows-1252'>", "windows-1252" },
        { "<meta http-equiv='Content-Type' content='text/html; charset=iso-8859-2'>", "iso-8859-2" },
    };
    for (const Case& row : cases) {
        // Each round overwrites the same file and loads it again, so a charset kept from the round
        // before would show as a mismatch.
        ASSERT_TRUE(OxLoadAndWait(*host, File(QStringLiteral("charset.html"), row.Head + "<p>text</p>")));
        QString error;
        const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
        ASSERT_NE(snapshot, nullptr) << error.toStdString();
        EXPECT_EQ(snapshot->Charset.toLower(), row.Charset) << row.Head.toStdString();
    }
}

TEST_F(PageAgentTest, AnArchivesFramesAnswerThroughTheirOwnAgents)
{
    // The two pictures differ in width, 7 and 5, so the sizes read back below tell which part of
    // the archive each document has shown.
    const QByteArray archive = OxTestArchive({
        { "http://site.test/index.html", "text/html; charset=\"utf-8\"",
            "<html><body><img id='top' src='http://site.test/top.png'>"
            "<iframe id='frame' src='http://site.test/sub.html'></iframe></body></html>" },
        { "http://site.test/top.png", "image/png", OxTestPng(7, 3) },
        { "http://site.test/sub.html", "text/html; charset=\"utf-8\"",
            "<html><body><img src='http://site.test/sub.png'><input type='checkbox' id='box'></body></html>" },
        { "http://site.test/sub.png", "image/png", OxTestPng(5, 4) },
    });
    ASSERT_TRUE(OxLoadAndWait(*host, File(QStringLiteral("page.mht"), archive)));

    QString error;
    // The answer nests as the frames do: the value of the top document is in result, and each
    // entry of frames carries its own url, reachable flag, error and result.
    const QJsonObject images = OxCollectAndWait(*host, QStringLiteral("images"), &error).toObject();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonArray top = images.value(QStringLiteral("result")).toArray();
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0].toObject().value(QStringLiteral("naturalWidth")).toInt(), 7);
    const QJsonArray frames = images.value(QStringLiteral("frames")).toArray();
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject frame = frames[0].toObject();
    EXPECT_TRUE(frame.value(QStringLiteral("reachable")).toBool())
        << frame.value(QStringLiteral("error")).toString().toStdString();
    // The frame answers with the address its part has in the archive, not with the path of the
    // archive file.
    EXPECT_EQ(frame.value(QStringLiteral("url")).toString(), QStringLiteral("http://site.test/sub.html"));
    const QJsonArray inner = frame.value(QStringLiteral("result")).toArray();
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].toObject().value(QStringLiteral("naturalWidth")).toInt(), 5);

    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    ASSERT_EQ(snapshot->Frames.size(), 1);
    ASSERT_NE(snapshot->Frames[0].Document, nullptr);
    EXPECT_EQ(Listed(snapshot->Frames[0].Document), QStringList { "ImgSrc http://site.test/sub.png" });

    // Events of the frame reach its sink through the same agents, and only
    // its sink: a click in a frame is no click of the top document.
    const TOxBrowserFramePtr root = OxWalkFramesAndWait(*host, &error);
    ASSERT_NE(root, nullptr) << error.toStdString();
    ASSERT_EQ(root->Frames.size(), 1);
    TOxDocumentEvents frameSink;
    TOxDocumentEvents topSink;
    int frameClicks = 0;
    int topClicks = 0;
    // This sink is connected before it has a handler, while topSink below gets its handler first;
    // both orders have to work.
    frameSink.Connect(host->DocumentEventSource(root->Frames[0]));
    // Each report names the element it happened on, from a frame's agent too.
    TOxDocumentEventInfo frameEvent;
    TOxDocumentEventInfo topEvent;
    frameSink.SetHandler(QStringLiteral("OnClick"), [&](TOxDocumentEvents* sender) {
        EXPECT_EQ(sender, &frameSink);
        // The event is copied while the handler runs, because CurrentEvent is empty again
        // afterwards, as the check on topSink further down shows.
        frameEvent = sender->CurrentEvent();
        ++frameClicks;
    });
    topSink.SetHandler(QStringLiteral("OnClick"), [&](TOxDocumentEvents* sender) {
        topEvent = sender->CurrentEvent();
        ++topClicks;
    });
    topSink.Connect(host->DocumentEventSource(root));
    // An iframe without a size is 300 by 150 inside its border. Going 100 left and 50 up from its
    // middle gives a point 50 from the left and 25 from the top of its content, beside the small
    // picture and the checkbox, so the click lands on the bare page.
    const QPoint frameCorner = CentreOf(QStringLiteral("frame")) - QPoint(100, 50);
    ASSERT_GT(ClickUntil(frameCorner, [&] { return frameClicks > 0; }), 0);
    EXPECT_EQ(topClicks, 0);
    EXPECT_EQ(frameEvent.Type, QStringLiteral("click"));
    EXPECT_TRUE(QStringList({ "HTML", "BODY" }).contains(frameEvent.SrcElementTag))
        << frameEvent.SrcElementTag.toStdString();
    // The clicks in the frame have already shown that the engine takes input, so a single click
    // without retries is enough here.
    QTest::mouseClick(host->View()->focusProxy(), Qt::LeftButton, {}, CentreOf(QStringLiteral("top")));
    EXPECT_TRUE(OxWaitUntil([&] { return topClicks == 1; }, 10000));
    EXPECT_EQ(topEvent.SrcElementId, QStringLiteral("top"));
    EXPECT_EQ(topEvent.SrcElementTag, QStringLiteral("IMG"));
    EXPECT_TRUE(topSink.CurrentEvent().Type.isEmpty());

    // Once disconnected, the frame's clicks reach nobody.
    frameSink.Disconnect();
    const int before = frameClicks;
    QTest::mouseClick(host->View()->focusProxy(), Qt::LeftButton, {}, frameCorner);
    // Nothing signals that a report did not come, so the test gives a late one a second to arrive
    // before it compares the counts.
    QTest::qWait(1000);
    EXPECT_EQ(frameClicks, before);
}

TEST_F(PageAgentTest, DocumentEventsReportWithoutCancellingThePagesAction)
{
    File(QStringLiteral("box.html"), "<html><body><input type='checkbox' id='box'></body></html>");
    ASSERT_TRUE(OxLoadAndWait(*host,
        File(QStringLiteral("framed.html"),
            "<html><body><p>top</p><iframe id='frame' src='box.html'></iframe></body></html>")));
    QString error;
    const TOxBrowserFramePtr root = OxWalkFramesAndWait(*host, &error);
    ASSERT_NE(root, nullptr) << error.toStdString();
    ASSERT_EQ(root->Frames.size(), 1);

    // The form's way: any record of the frame goes first, one stays.
    TOxHookedDocEventsList hooked;
    QStringList seen;
    for (int round = 0; round < 2; ++round) {
        // In the first round the list is empty and nothing is deleted. In the second the record of
        // the same frame is found and removed before its successor is added, which leaves a count
        // of 1 and a single live connection.
        if (const int index = hooked.IndexOfDocument(*root->Frames[0]); index >= 0)
            hooked.Delete(index);
        auto record = std::make_unique<TOxHookedDocEvents>();
        record->Browser = root->Frames[0];
        record->Events->Connect(host->DocumentEventSource(record->Browser));
        // Each handler keeps its own copy of the name but shares seen by reference, so the list
        // shows the order in which the events came.
        for (const QString& handler : { QStringLiteral("OnMouseDown"), QStringLiteral("OnClick") })
            record->Events->SetHandler(handler, [&seen, handler](TOxDocumentEvents*) { seen << handler; });
        // The list takes over the record, and with it the event sink; deleting or clearing the
        // entry is what ends the reports.
        hooked.Add(std::move(record));
    }
    EXPECT_EQ(hooked.Count(), 1);

    const QString checked
        = QStringLiteral("document.getElementById('frame').contentDocument.getElementById('box').checked");
    ASSERT_FALSE(OxRunInAgentWorld(*host, checked).toBool());
    const QPoint box = CentreOf(QStringLiteral("box"), QStringLiteral("frame"));
    // ClickUntil may click up to four times before the first report is in, so the checks below
    // work with the number of clicks made and not with one.
    const int clicks = ClickUntil(box, [&] { return seen.contains(QStringLiteral("OnClick")); });
    ASSERT_GT(clicks, 0);
    EXPECT_EQ(seen.mid(0, 2), (QStringList { "OnMouseDown", "OnClick" }));
    // One record, one report per click; the page's own action went through.
    EXPECT_TRUE(OxWaitUntil([&] { return seen.count(QStringLiteral("OnClick")) == clicks; }, 10000));
    // Once the counts agree, a short wait lets a surplus report show itself; two connections to
    // the frame would push the count past the clicks.
    QTest::qWait(300);
    EXPECT_EQ(seen.count(QStringLiteral("OnClick")), clicks);
    const bool checkedNow = OxRunInAgentWorld(*host, checked).toBool();
    // Every click toggles the box, which starts unchecked: after 1 or 3 clicks it is checked,
    // after 2 or 4 it is not.
    EXPECT_EQ(checkedNow, clicks % 2 == 1);

    hooked.Clear();
    seen.clear();
    QTest::mouseClick(host->View()->focusProxy(), Qt::LeftButton, {}, box);
    // The box changing state proves that the click reached the page. Only then does an empty seen
    // mean that the cleared list no longer listens.
    EXPECT_TRUE(OxWaitUntil([&] { return OxRunInAgentWorld(*host, checked).toBool() != checkedNow; }, 10000));
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(PageAgentTest, AFramesetsFramesAreWalkedAndSnapshotted)
{
    File(QStringLiteral("left.html"), "<html><body><img src='l.png'></body></html>");
    File(QStringLiteral("right.html"), "<html><body><p>right</p></body></html>");
    ASSERT_TRUE(OxLoadAndWait(*host,
        File(QStringLiteral("frameset.html"),
            "<html><frameset cols='50%,50%'><frame src='left.html'><frame src=right.html></frameset></html>")));
    QString error;
    const TOxBrowserFramePtr root = OxWalkFramesAndWait(*host, &error);
    ASSERT_NE(root, nullptr) << error.toStdString();
    TOxWebBrowserIterator browsers;
    browsers.Root = root;
    browsers.Order = 2;
    // Elements of the old frame kind are walked like iframes, in the order of the markup and here
    // ahead of the frameset page that holds them.
    EXPECT_EQ(Urls(browsers), (QStringList { "left.html", "right.html", "frameset.html" }));

    // A frameset document counts as one with a body.
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    EXPECT_TRUE(snapshot->HasBody);
    ASSERT_EQ(snapshot->Frames.size(), 2);
    // The Document pointer is asserted before use, because a frame that could not be read has none
    // and Listed dereferences what it gets.
    ASSERT_NE(snapshot->Frames[0].Document, nullptr);
    EXPECT_EQ(Listed(snapshot->Frames[0].Document), QStringList { "ImgSrc l.png" });
}
