/*
 * Serves small sites from a local HTTP server, turns the loaded page into MIME HTML archives,
 * stops the server and opens the archives to see whether the pictures still show. Page data runs
 * from the browser host through a document snapshot into the live writer, while the second test
 * also gives the raw page text to the text writer. Pictures are told apart by their widths, read
 * back as naturalWidth, where 0 means that one did not load. The order matters: the server has to
 * run until the archives are written and be gone before they are opened, or a picture could come
 * from the network.
 */
#include "OxBrowserHost.h"
#include "OxPageAgent.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUMimeHtmlGenerator.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QJsonArray>
#include <QTest>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

class CaptureEndToEndTest : public TOxBrowserHostTest {
protected:
    // Reads the whole stream whatever its current position, and leaves it at the end.
    static QByteArray ReadAll(TOxStream& stream)
    {
        // The buffer starts uninitialised because ReadBuffer fills it whole. The size passes
        // through int, so the content must fit in that range.
        QByteArray bytes(int(stream.GetSize()), Qt::Uninitialized);
        stream.SetPosition(0);
        stream.ReadBuffer(bytes.data(), bytes.size());
        return bytes;
    }

    // naturalWidth of every image: the top document's, then each reachable frame's.
    QList<QList<int>> ImageWidths()
    {
        // Goes one level deep: frames inside frames are not visited. A frame the agent cannot
        // reach adds no list at all, while a reachable one without images adds an empty list, so
        // the two cases look different in the result.
        QString error;
        const QJsonObject root = OxCollectAndWait(*host, QStringLiteral("images"), &error).toObject();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QList<QList<int>> widths;
        auto add = [&](const QJsonObject& node) {
            QList<int> document;
            for (const QJsonValue& image : node.value(QStringLiteral("result")).toArray())
                document << image.toObject().value(QStringLiteral("naturalWidth")).toInt();
            widths << document;
        };
        add(root);
        for (const QJsonValue& frame : root.value(QStringLiteral("frames")).toArray())
            if (frame.toObject().value(QStringLiteral("reachable")).toBool())
                add(frame.toObject());
        return widths;
    }
};

} // namespace

// Captures a page that mixes what can be archived with two things that cannot, a file: picture and
// a frame of another origin. It checks the errors reported, the parts in the archive, and then the
// page as opened from the archive.
TEST_F(CaptureEndToEndTest, ACapturedPageOpensOfflineWithEveryImageAndNoLocalFile)
{
    // The widths 7, 3, 5 and 6 all differ, so a number in a result names its picture.
    File(QStringLiteral("site/a.png"), OxTestPng(7, 5));
    File(QStringLiteral("site/bg.png"), OxTestPng(3, 3));
    File(QStringLiteral("site/frame1.png"), OxTestPng(5, 4));
    File(QStringLiteral("site/frame2.png"), OxTestPng(6, 2));
    File(QStringLiteral("site/style.css"), "p { color: rgb(1, 2, 3); }\n");
    File(QStringLiteral("site/s.js"), "document.title = 'the script ran';\n");
    File(QStringLiteral("site/frame.html"), "<html><body><img src='frame1.png'><img src='frame2.png'></body></html>");
    // Held by pointer so that the test can stop the server midway with reset().
    auto server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), folder.filePath(QStringLiteral("site")) });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString site = server->Url(QStringLiteral("/files/"));
    // The same server by another name is another origin, out of the agent's reach.
    const QByteArray otherOrigin
        = server->Url(QStringLiteral("/files/frame.html"), QStringLiteral("localhost")).toLatin1();
    // Written after the server has started, because the page has to contain the server's own
    // address for the second frame.
    File(QStringLiteral("site/index.html"),
        "<html><head><meta charset='utf-8'><title>Captured page</title><link rel='stylesheet' href='style.css'>"
        "<script src='s.js'></script></head><body><p id='text'>styled</p><img src='a.png'>"
        "<div style=\"background-image: url('bg.png')\">background</div><img src='file:///etc/passwd'>"
        "<iframe src='frame.html'></iframe><iframe src='"
            + otherOrigin + "'></iframe></body></html>");
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(site + QStringLiteral("index.html"))));
    // The top document gives 7 for a.png and 0 for the file: picture, and frame.html gives 5 and
    // 6. The localhost frame is out of reach and adds no list. The background is no img element,
    // so its 3 does not appear.
    ASSERT_EQ(ImageWidths(), (QList<QList<int>> { { 7, 0 }, { 5, 6 } }));

    QString error;
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    TOxMimeHtmlGenerator writer;
    QStringList reported;
    writer.OnError = [&](TOxMimeHtmlWriter&, TOxMimeHtmlGenError code, const QString& message, bool&) {
        reported << QString::number(code) + QLatin1Char(' ') + message;
    };
    TOxMemoryStream stream;
    writer.Generate(stream, *snapshot);
    // From here on nothing answers at the site's address, so whatever shows later comes from the
    // archive.
    server.reset();
    const QByteArray archive = ReadAll(stream);
    // An ASSERT, since the next lines index both entries. For the second error just the code 2 is
    // fixed, not the wording of its message.
    ASSERT_EQ(reported.size(), 2) << reported.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(reported[0], QStringLiteral("1 file:///etc/passwd"));
    EXPECT_TRUE(reported[1].startsWith(QStringLiteral("2 "))) << reported[1].toStdString();
    // Looks for the part header, not the bare address, which the page's markup may still hold in
    // the iframe's src.
    EXPECT_FALSE(archive.contains("Content-Location: http://localhost"));
    // A passwd file normally has an entry beginning with "root:", so finding that text would mean
    // the file had been read.
    EXPECT_FALSE(archive.contains("root:")) << "a local file went into the archive";
    for (const char* name :
        { "index.html", "a.png", "bg.png", "s.js", "style.css", "frame.html", "frame1.png", "frame2.png" })
        EXPECT_TRUE(archive.contains(("Content-Location: " + site + QLatin1String(name)).toLatin1() + "\r\n")) << name;

    // Offline, from the archive alone.
    ASSERT_TRUE(OxLoadAndWait(*host, File(QStringLiteral("captured.mht"), archive)));
    // The frame of the other origin stands there empty.
    EXPECT_EQ(ImageWidths(), (QList<QList<int>> { { 7, 0 }, { 5, 6 }, {} }));
    // This colour is set in style.css alone, so it shows that the sheet was loaded from the
    // archive and applied.
    EXPECT_EQ(
        OxRunInAgentWorld(*host, QStringLiteral("getComputedStyle(document.getElementById('text')).color")).toString(),
        QStringLiteral("rgb(1, 2, 3)"));
    // s.js would change the title to "the script ran". The page's own title shows that the script
    // left its mark neither on the captured markup nor on the opened archive, though s.js is
    // stored as a part.
    EXPECT_EQ(host->LocationName(), QStringLiteral("Captured page"));
    // A CSS background has no naturalWidth to read, so a new Image asks for the same absolute
    // address. It is kept on window so that the later calls can find it.
    OxRunInAgentWorld(*host,
        QStringLiteral("window.probe = new Image(); window.probe.src = '%1';").arg(site + QStringLiteral("bg.png")));
    // Loading is asynchronous, hence the polling. 3 is the width of bg.png, and a picture that
    // fails to load stays at 0.
    EXPECT_TRUE(OxWaitUntil(
        [&] { return OxRunInAgentWorld(*host, QStringLiteral("window.probe.naturalWidth")).toInt() == 3; }, 20000))
        << "the background image is not in the archive";
}

// Every kind of picture a page names (PNG, GIF, SVG, a srcset, a picture's
// source, backgrounds of a style element and of a sheet) shows from the
// archive alone, with the server stopped, whichever writer made it.
TEST_F(CaptureEndToEndTest, EveryKindOfPictureShowsOfflineFromBothWriters)
{
    // A 3 x 2 GIF, one colour.
    const QByteArray gif = QByteArray::fromHex("47494638396103000200800000ff000000000021f90401000000002c00000000"
                                               "030002000002028451003b");
    File(QStringLiteral("site/a.png"), OxTestPng(7, 5));
    File(QStringLiteral("site/b.gif"), gif);
    File(QStringLiteral("site/c.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='4'><rect width='9' height='4' fill='red'/></svg>");
    // naturalWidth is corrected for density: one.png gives 11 at 1x, and two.png gives 22 / 2 = 11
    // at 2x. The expected 11 therefore holds whichever candidate the screen picks.
    File(QStringLiteral("site/one.png"), OxTestPng(11, 2));
    File(QStringLiteral("site/two.png"), OxTestPng(22, 4));
    // 13 shows that the source element was used, since the fallback would give 1.
    File(QStringLiteral("site/source.png"), OxTestPng(13, 3));
    File(QStringLiteral("site/fallback.png"), OxTestPng(1, 1));
    File(QStringLiteral("site/style-bg.png"), OxTestPng(4, 4));
    File(QStringLiteral("site/sheet-bg.png"), OxTestPng(6, 6));
    File(QStringLiteral("site/sheet.css"), ".sheet { background-image: url('sheet-bg.png'); }\n");
    // Kept in a variable because the text writer must receive the same bytes that the server
    // delivers.
    const QByteArray page = "<html><head><meta charset='utf-8'><title>Pictures</title>"
                            "<style>.styled { background-image: url('style-bg.png'); }</style>"
                            "<link rel='stylesheet' href='sheet.css'></head><body>"
                            "<img src='a.png'><img src='b.gif'><img src='c.svg'>"
                            "<img srcset='one.png 1x, two.png 2x'>"
                            "<picture><source srcset='source.png' type='image/png'><img src='fallback.png'></picture>"
                            "<div class='styled'>a</div><div class='sheet'>b</div></body></html>";
    File(QStringLiteral("site/index.html"), page);
    auto server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), folder.filePath(QStringLiteral("site")) });
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    const QString site = server->Url(QStringLiteral("/files/"));
    const QString pageUrl = site + QStringLiteral("index.html");

    // naturalWidth of every picture once each has loaded or failed.
    const auto widths = [&] {
        // The count of 5 keeps the check from passing while the document is still being parsed, as
        // every() is true for an empty list. The picture element counts once, through its img.
        // complete also becomes true for a picture that failed, which then reads as 0.
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                return OxRunInAgentWorld(*host,
                    QStringLiteral("document.images.length == 5 && Array.from(document.images).every(i => i.complete)"))
                    .toBool();
            },
            10000));
        return OxRunInAgentWorld(
            *host, QStringLiteral("Array.from(document.images).map(i => i.naturalWidth).join(' ')"))
            .toString();
    };
    // The live page's archive.
    ASSERT_TRUE(OxLoadAndWait(*host, QUrl(pageUrl)));
    // The baseline: unless the live page shows all five, the same comparison offline would say
    // nothing about the archives.
    ASSERT_EQ(widths(), QStringLiteral("7 3 9 11 13")) << "the page itself did not show every picture";
    QString error;
    const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
    ASSERT_NE(snapshot, nullptr) << error.toStdString();
    TOxMimeHtmlGenerator live;
    TOxMemoryStream liveStream;
    live.Generate(liveStream, *snapshot);
    // The text's archive.
    TOxMimeHtmlGenerator2 text;
    // The page's bytes do not carry their own address, and names such as a.png are relative, so
    // the writer needs Url to resolve them to site + "a.png".
    text.Url = pageUrl;
    TOxMemoryStream textStream;
    text.Generate(textStream, page);
    const QList<QPair<QString, QByteArray>> archives { { QStringLiteral("live"), ReadAll(liveStream) },
        { QStringLiteral("text"), ReadAll(textStream) } };
    // Stopped after both archives are written, since the text writer starts from the markup alone
    // and has to get the pictures from the server.
    server.reset();

    for (const auto& [writer, archive] : archives) {
        SCOPED_TRACE(writer.toStdString());
        ASSERT_TRUE(OxLoadAndWait(*host, File(writer + QStringLiteral(".mht"), archive)));
        EXPECT_EQ(widths(), QStringLiteral("7 3 9 11 13"));
        // The backgrounds: a picture asked for by its address loads from the
        // archive.
        for (const char* name : { "style-bg.png", "sheet-bg.png" }) {
            // Each name gets a new Image, so the width of the previous probe cannot satisfy the
            // wait below.
            OxRunInAgentWorld(*host,
                QStringLiteral("window.probe = new Image(); window.probe.src = '%1';").arg(site + QLatin1String(name)));
            EXPECT_TRUE(OxWaitUntil(
                [&] { return OxRunInAgentWorld(*host, QStringLiteral("window.probe.naturalWidth")).toInt() > 0; },
                10000))
                << name << " is not in the archive";
        }
    }
}
