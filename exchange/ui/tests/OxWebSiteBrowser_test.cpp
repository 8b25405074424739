// A written site served over HTTP on loopback and shown by Qt WebEngine, as
// a visitor's browser shows it: the tree's buttons open and close levels,
// links fill the main frame, and nothing of an e-mail runs.

#include "OxStreams.h"
#include "OxUCaptureServices.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUExchangeUi.h"
#include "OxUWebSiteWriter.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class WebSiteBrowserTest : public CmdTest {
protected:
    void SetUp() override
    {
        // The engine refuses to start as root with its sandbox.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        CmdTest::SetUp();
        InstallCaptureServices();
        OxInstallSiteHooks();
    }
    void TearDown() override
    {
        OxSiteHooks() = {};
        CmdTest::TearDown();
    }

    QVariant Run(QWebEngineView& view, const QString& script)
    {
        QVariant result;
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000)) << script.toStdString();
        return result;
    }

    // Waits until the script answers true; a loaded machine starts the engine slowly.
    bool WaitFor(QWebEngineView& view, const QString& script, int patienceMs = 30000)
    {
        return QTest::qWaitFor([&] { return Run(view, script).toBool(); }, patienceMs);
    }
};

TEST_F(WebSiteBrowserTest, TheSiteWorksInABrowser)
{
    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr top = NewChild(root, OxItemTypeFolder, QStringLiteral("Trips <b>&"), &place);
    const IOxCvItemPtr sub = NewChild(top, OxItemTypeFolder, QStringLiteral("Sub"));
    NewChild(sub, OxItemTypeTask, QStringLiteral("Call"));
    const IOxCvItemPtr mail = NewChild(top, OxItemTypeEmail, QStringLiteral("Weather"));
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(mail);
    document->SetContentFileExtn(QStringLiteral("eml"));
    document->SetContentFromString("Subject: Weather\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                                   "\r\n<html><body onload=\"document.title='ran'\"><p id=\"calm\">Calm</p>"
                                   "<script>document.title='ran'</script>"
                                   "<img src=\"nothing.png\" onerror=\"document.title='ran'\"></body></html>\r\n");
    Commit();
    TOxWebSiteWriter writer;
    writer.SupportFolder = QStringLiteral(CORVELLE_SOURCE_DIR "/resources/AuxFiles/WebPgExport");
    writer.OutputFolder = temp.filePath(QStringLiteral("site"));
    TOxExportSelNode node;
    node.Text = place->GetCaption();
    node.State = OxExportSelSubtree;
    node.Relship = place;
    writer.Selection.push_back(node);
    ASSERT_EQ(writer.ExportWebSite(), 0);
    const QString mailPage = writer.Links.GetHref(mail->GetRQId());
    ASSERT_FALSE(mailPage.isEmpty());

    TOxHttpTestServer server({ QStringLiteral("--root"), writer.OutputFolder });
    if (server.Port() == 0)
        GTEST_SKIP() << "no HTTP server: " << server.ErrorText().toStdString();
    QWebEngineView view;
    view.resize(900, 500);
    view.show();
    view.load(QUrl(server.Url(QStringLiteral("/files/index.htm"))));
    const QString tree = QStringLiteral("top.frames['NavAndDisplay'].frames['CvNavTree'].document");
    const QString main = QStringLiteral("top.frames['NavAndDisplay'].frames['CvMainView'].document");
    ASSERT_TRUE(WaitFor(view, QStringLiteral("!!(%1 && %1.getElementById('node.1'))").arg(tree), 90000));

    // The caption is text, not markup.
    EXPECT_EQ(Run(view, tree + QStringLiteral(".getElementById('node.1').querySelector('.NavTreeNodeText').textContent")).toString(),
        QStringLiteral("Trips <b>&"));
    EXPECT_FALSE(Run(view, QStringLiteral("!!%1.querySelector('#node\\\\.1 b')").arg(tree)).toBool());
    // Every icon is a picture the browser could draw.
    EXPECT_TRUE(WaitFor(view,
        QStringLiteral("Array.from(%1.images).every(function(i) { return i.complete && i.naturalWidth == 16; })")
            .arg(tree)));
    // The level below opens and closes with its button.
    const QString children = tree + QStringLiteral(".getElementById('node.1Nodes').style.display");
    EXPECT_EQ(Run(view, children).toString(), QStringLiteral("none"));
    Run(view, tree + QStringLiteral(".getElementById('node.1ECBtn').click()"));
    EXPECT_EQ(Run(view, children).toString(), QStringLiteral("block"));
    EXPECT_TRUE(Run(view, tree + QStringLiteral(".getElementById('node.1ECBtn').src.endsWith('images/btnCollapse.bmp')"))
                    .toBool());
    Run(view, tree + QStringLiteral(".getElementById('node.1.1ECBtn').click()"));
    // A link fills the main frame: the task's page with its eight rows.
    Run(view, tree + QStringLiteral(".querySelector('a.NavTreeNodeUrl').click()"));
    EXPECT_TRUE(WaitFor(view, main + QStringLiteral(".querySelectorAll('tr').length == 8")));
    OxSaveScreenshot(&view, QStringLiteral("WebSite-browser"));
    Run(view, tree + QStringLiteral(".getElementById('node.1ECBtn').click()"));
    EXPECT_EQ(Run(view, children).toString(), QStringLiteral("none"));

    // The e-mail's page shows the message and runs none of it.
    view.load(QUrl(server.Url(QStringLiteral("/files/") + mailPage)));
    ASSERT_TRUE(WaitFor(view, QStringLiteral("!!document.getElementById('calm')")));
    QTest::qWait(500);
    EXPECT_NE(Run(view, QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
}

} // namespace
