// Hostile e-mails published as a site and opened by a browser that runs the
// site's scripts: every shape that ran script in some browser or slipped past
// some cleaner calls a trap address on the loopback server when it runs.
// The same markup written raw beside the site shows that the trap catches
// what runs in this engine.

#include "OxUCaptureServices.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUExchangeUi.h"
#include "OxUWebSiteWriter.h"
#include "OxUWholeFile.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

struct TTrapVector {
    const char* Name;
    // %1 is the trap's address for this vector.
    const char* Html;
    // Whether this engine runs the markup as it stands (the control).
    bool RunsRaw;
};

const QList<TTrapVector>& TrapVectors()
{
    static const QList<TTrapVector> vectors {
        { "ontoggle", "<details open ontoggle=\"fetch('%1')\"><summary>s</summary>x</details>", true },
        { "autofocus", "<input autofocus onfocus=\"fetch('%1')\">", true },
        { "formfeed", "<img\fsrc=\"nothing.png\"\fonerror=\"fetch('%1')\">", true },
        { "iframe-javascript", "<iframe src=\"javascript:fetch('%1')\"></iframe>", true },
        { "script", "<script>fetch('%1')</script>", true },
        { "svg-onload", "<svg onload=\"fetch('%1')\"></svg>", true },
        { "svg-style", "<svg><style><img src=\"nothing.png\" onerror=\"fetch('%1')\"></style></svg>", true },
        { "noscript-title",
            "<noscript><p title=\"</noscript><img src=nothing.png onerror=fetch('%1')>\"></p></noscript>", true },
        { "math-mglyph",
            "<math><mtext><table><mglyph><style><img src=nothing.png onerror=\"fetch('%1')\"></style></mglyph>"
            "</table></mtext></math>",
            false },
        { "tab-scheme", "<a href=\"jav&#x09;ascript:fetch('%1')\">t</a>", true },
        { "reference-scheme", "<a href=\"&#106;avascript:fetch('%1')\">r</a>", true },
        { "form-button", "<form><button formaction=\"javascript:fetch('%1')\">b</button></form>", true },
        { "body-onload", "<body onload=\"fetch('%1')\"><p>b</p></body>", true },
        { "comment-breakout", "<!--<img src=\"--><img src=nothing.png onerror=\"fetch('%1')\"//\">", true },
    };
    return vectors;
}

// Clicks what would run a script address, then waits until the page has
// drawn twice more and its timers had their turn: handlers the parser queues
// (toggle, focus, a failed picture) have fired by then.
const char* const Settle = R"((function () {
    window.settled = false;
    document.querySelectorAll('a[href], area[href], button').forEach(function (e) {
        if (e.localName == 'button' || !/^https?:$/.test(e.protocol))
            e.click();
    });
    requestAnimationFrame(function () {
        requestAnimationFrame(function () { setTimeout(function () { window.settled = true; }, 200); });
    });
    return true;
})())";

class WebSiteHostileMail : public CmdTest {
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
        EXPECT_TRUE(OxWaitUntil([&] { return done; }, 30000)) << script.toStdString();
        return result;
    }

    // Opens the page and lets it run; false when it never finished loading.
    bool Visit(QWebEngineView& view, const QString& url)
    {
        bool finished = false;
        const QMetaObject::Connection connection
            = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { finished = true; });
        view.load(QUrl(url));
        const bool loaded = OxWaitUntil([&] { return finished; }, 60000);
        QObject::disconnect(connection);
        if (!loaded)
            return false;
        view.setFocus();
        Run(view, QString::fromLatin1(Settle));
        return OxWaitUntil([&] { return Run(view, QStringLiteral("window.settled === true")).toBool(); }, 30000);
    }
};

TEST_F(WebSiteHostileMail, NothingOfAMailRunsOnThePublishedSite)
{
    const QString site = temp.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(site));
    TOxHttpTestServer server({ QStringLiteral("--root"), site });
    if (!server.IsRunning())
        GTEST_SKIP() << "no HTTP server: " << server.ErrorText().toStdString();
    const auto trap = [&](const TTrapVector& vector, const QString& road) {
        return server.Url(QStringLiteral("/v/%1-%2-ran").arg(QLatin1String(vector.Name), road));
    };

    const IOxCvItemPtr root = Root(DefaultId());
    std::shared_ptr<IOxCvRelationship> place;
    const IOxCvItemPtr top = NewChild(root, OxItemTypeFolder, QStringLiteral("Inbox"), &place);
    QList<IOxCvItemPtr> mails;
    for (const TTrapVector& vector : TrapVectors()) {
        const IOxCvItemPtr mail = NewChild(top, OxItemTypeEmail, QString::fromLatin1(vector.Name));
        auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(mail);
        document->SetContentFileExtn(QStringLiteral("eml"));
        const QByteArray body = QStringLiteral("<html><body><p>Before</p>%1<p>After</p></body></html>")
                                    .arg(QString::fromLatin1(vector.Html).arg(trap(vector, QStringLiteral("site"))))
                                    .toUtf8();
        document->SetContentFromString("Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                                       "Content-Transfer-Encoding: base64\r\n\r\n"
            + body.toBase64() + "\r\n");
        mails << mail;
        // The control: the same markup as a page of its own, not cleaned.
        ASSERT_TRUE(
            OxTryWriteWholeFile(QDir(site).filePath(QStringLiteral("raw-%1.htm").arg(QLatin1String(vector.Name))),
                QStringLiteral("<html><body>%1</body></html>")
                    .arg(QString::fromLatin1(vector.Html).arg(trap(vector, QStringLiteral("raw"))))
                    .toUtf8()));
    }
    Commit();
    TOxWebSiteWriter writer;
    writer.SupportFolder = QStringLiteral(CORVELLE_SOURCE_DIR "/resources/AuxFiles/WebPgExport");
    writer.OutputFolder = site;
    TOxExportSelNode node;
    node.Text = place->GetCaption();
    node.State = OxExportSelSubtree;
    node.Relship = place;
    writer.Selection.push_back(node);
    ASSERT_EQ(writer.ExportWebSite(), 0);

    QWebEngineView view;
    view.resize(800, 600);
    view.show();
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const TTrapVector& vector = TrapVectors()[i];
        const QString page = writer.Links.GetHref(mails[i]->GetRQId());
        ASSERT_FALSE(page.isEmpty()) << vector.Name;
        ASSERT_TRUE(Visit(view, server.Url(QStringLiteral("/files/") + page))) << vector.Name;
        // The harmless text around the vector is shown.
        EXPECT_TRUE(Run(view,
            QStringLiteral("document.body.textContent.indexOf('Before') >= 0 && "
                           "document.body.textContent.indexOf('After') >= 0"))
                        .toBool())
            << vector.Name;
        if (i == 0)
            OxSaveScreenshot(&view, QStringLiteral("WebSite-hostile-mail"));
        if (vector.RunsRaw)
            ASSERT_TRUE(Visit(view, server.Url(QStringLiteral("/files/raw-%1.htm").arg(QLatin1String(vector.Name)))))
                << vector.Name;
    }
    // The raw pages' traps arrive; give each its request's way to the log.
    qsizetype expected = 0;
    for (const TTrapVector& vector : TrapVectors())
        expected += vector.RunsRaw ? 1 : 0;
    const QStringList requests = server.Requests(int(expected), 10000);
    for (const TTrapVector& vector : TrapVectors()) {
        const QString site = QStringLiteral("/v/%1-site-ran").arg(QLatin1String(vector.Name));
        const QString raw = QStringLiteral("/v/%1-raw-ran").arg(QLatin1String(vector.Name));
        EXPECT_FALSE(requests.filter(site).size()) << vector.Name << " ran on the site";
        if (vector.RunsRaw)
            EXPECT_TRUE(requests.filter(raw).size())
                << vector.Name << ": the control never ran, the trap proves nothing";
    }
}

} // namespace
