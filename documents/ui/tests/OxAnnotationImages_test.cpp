// The program's page highlighter shows each annotation's picture and the
// page tools' pictures on the page: a web page over http, a page's file and a
// stored page's archive alike.
#include "OxAnnotationImages.h"
#include "OxHighlightBrowser.h"
#include "OxPageAgent.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxFakeHighlightPage.h"
#include "support/OxHttpTestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Before the application object, as the program's start does.
const bool SchemeRegistered = [] {
    OxRegisterAnnotationImageScheme();
    return true;
}();

class AnnotationImagesTest : public TOxBrowserHostTest {
protected:
    void SetUp() override
    {
        (void)SchemeRegistered;
        TOxBrowserHostTest::SetUp();
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), folder.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        // The highlighter as the program puts it on a page; the highlights
        // come from memory instead of the repository.
        browser = OxAttachPageHighlighter(host);
        browser->Highlighter().Store = &store;
        browser->OnTakenUp = [this](const QString&, const QString&) { ++takenUp; };
    }

    bool Show(const QUrl& url)
    {
        const int before = takenUp;
        host->Navigate(url);
        return OxWaitUntil([&] { return takenUp > before; }, 60000);
    }

    // The natural width of the page's annotation picture; 0 while it has
    // none or the picture did not load.
    int PictureWidth()
    {
        return OxRunInAgentWorld(*host,
            QStringLiteral("(function () { var i = document.querySelector('img[id^=\"OXHIGHLIGHT::\"]');"
                           " return i && i.complete ? i.naturalWidth : 0; })()"))
            .toInt();
    }

    std::unique_ptr<TOxHttpTestServer> server;
    TOxHighlightBrowser* browser = nullptr;
    TOxMemHighlightStorage store;
    int takenUp = 0;
};

// Web pages get the pictures under the program's scheme, files from a
// folder, and a stored page's archive, which loads nothing from outside it,
// each picture inline; only the program's own pictures by their bare names.
TEST(AnnotationImages, EachKindOfPageGetsThePicturesWhereItMayLoadThem)
{
    EXPECT_EQ(OxAnnotationImagesBasePath(QUrl(QStringLiteral("https://example.org/a.html"))),
        QStringLiteral("corvelle-annotation:"));
    EXPECT_EQ(OxAnnotationImagesBasePath(QUrl(QStringLiteral("http://example.org/a.mht"))),
        QStringLiteral("corvelle-annotation:"));
    EXPECT_TRUE(OxAnnotationImagesBasePath(QUrl::fromLocalFile(QStringLiteral("/tmp/a.html")))
                    .startsWith(QLatin1String("file:///")));
    for (const char* archive : { "/tmp/a.mht", "/tmp/b.MHTML" })
        EXPECT_EQ(
            OxAnnotationImagesBasePath(QUrl::fromLocalFile(QString::fromLatin1(archive))), QStringLiteral("data:"))
            << archive;

    QFile picture(QStringLiteral(":/annotations/013.gif"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(OxAnnotationImagePageSource(QStringLiteral("data:/013.gif")),
        QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(picture.readAll().toBase64()));
    for (const char* tool : { OxHighlightCursorImage, OxEraseCursorImage, OxDragIconImage }) {
        const QString source = OxAnnotationImagePageSource(QStringLiteral("data:/") + QLatin1String(tool));
        EXPECT_TRUE(source.startsWith(QLatin1String("data:image/png;base64,"))) << tool;
        const QImage drawn = QImage::fromData(QByteArray::fromBase64(source.section(QLatin1Char(','), 1).toLatin1()));
        // Cursors the engine takes (at most 128 pixels), the icon a line's height.
        EXPECT_EQ(drawn.width(), tool == OxDragIconImage ? 16 : 32) << tool;
    }
    for (const char* refused : { "data:/037.gif", "data:/../x/passwd", "data:/", "data:/drag-icon.gif" })
        EXPECT_TRUE(OxAnnotationImagePageSource(QString::fromLatin1(refused)).isEmpty()) << refused;
    EXPECT_EQ(OxAnnotationImagePageSource(QStringLiteral("corvelle-annotation:/013.gif")),
        QStringLiteral("corvelle-annotation:/013.gif"));
}

TEST_F(AnnotationImagesTest, EachKindOfPageShowsTheAnnotationsPictureAndThePageTools)
{
    const QByteArray html = "<html><body><p>Plain words first.</p><p>Noted words here.</p></body></html>";
    const QUrl file = File(QStringLiteral("stored.html"), html);
    File(QStringLiteral("served.html"), html);
    const QUrl served(server->Url(QStringLiteral("/files/served.html")));
    const QUrl archive = File(QStringLiteral("stored.mht"),
        OxTestArchive({ { QStringLiteral("http://127.0.0.1:9/stored.html"), QStringLiteral("text/html"), html } }));
    TOxHighlighter& highlighter = browser->Highlighter();
    // In this order: in one view, a file page right after an archive (or the
    // other way round) comes without the page's agent in this engine.
    for (const QUrl& url : { archive, served, file }) {
        SCOPED_TRACE(url.toString().toStdString());
        TOxHighlightInfo info;
        info.Id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        info.Text = QStringLiteral("Noted words");
        info.Instance = 1;
        info.AnnotationText = QStringLiteral("Remember this");
        info.AnnotationImage = QStringLiteral("007.gif");
        store.AddHighlight(url.toString(), info);
        ASSERT_TRUE(Show(url));
        ASSERT_TRUE(OxWaitUntil([&] { return highlighter.GetHighlightCount() == 1; }, 30000))
            << "the highlight was not painted";
        EXPECT_TRUE(OxWaitUntil([&] { return PictureWidth() == 16; }, 30000)) << "the picture did not show";

        bool done = false;
        browser->Refresh([&] {
            highlighter.ToggleDragBar();
            highlighter.StartAutoHighlight();
            done = true;
        });
        ASSERT_TRUE(OxWaitUntil([&] { return done; }, 30000));
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                return OxRunInAgentWorld(*host,
                           QStringLiteral("var d = document.getElementById('CvDragger');"
                                          " var i = d ? d.getElementsByTagName('img')[0] : null;"
                                          " i && i.complete ? i.naturalWidth : 0"))
                           .toInt()
                    == 16;
            },
            30000))
            << "the drag bar shows a broken picture";
        const QString cursor = OxRunInAgentWorld(
            *host, QStringLiteral("document.getElementById('%1').style.cursor").arg(OxCursorLayerId))
                                   .toString();
        EXPECT_TRUE(cursor.contains(QLatin1String(OxHighlightCursorImage))
            || cursor.startsWith(QLatin1String("url(\"data:image/png;base64,")))
            << cursor.left(80).toStdString();
        // The engine draws the loaded pictures a moment later.
        QTest::qWait(800);
        OxSaveScreenshot(form.get(), QStringLiteral("AnnotationImages-") + QFileInfo(url.path()).suffix());
        done = false;
        browser->Refresh([&] {
            highlighter.StopAutoMode();
            highlighter.ToggleDragBar();
            done = true;
        });
        ASSERT_TRUE(OxWaitUntil([&] { return done; }, 30000));
    }
}

} // namespace
