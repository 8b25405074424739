/*
 * Covers a browser page's answers to failed loads, the name a server sees, saving a page as shown
 * and searching its text. Pages come from the fixture's test server, and commands are triggered
 * through the page's actions. The fixture's prompter supplies what the user would type and keeps
 * the messages shown, while hooks on the page supply the file name and report the end of a save.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxTestSupport.h"
#include "support/OxBrowserPageTestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

class BrowserPageGapsTest : public BrowserPageTest {
protected:
    // An address on loopback where nothing listens.
    static QString RefusedUrl()
    {
        // Listening without a port number makes the system pick a free one. Closing the probe
        // again leaves a port that was just proven free, so a connection to it is refused.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/files/page.html").arg(port);
    }
};

// Every case starts from a page that loaded, so there is a location for the failure to clear. The
// last case loads properly and shows that the location is not simply emptied each time.
TEST_F(BrowserPageGapsTest, ALoadThatFailsLeavesNoLocation)
{
    const QString start = Served(QStringLiteral("start.html"), "<html><body>start</body></html>");
    const QString other = Served(QStringLiteral("other.html"), "<html><body>other</body></html>");
    struct Case {
        const char* Name;
        QString Url;
        bool Fails;
    };
    const Case cases[] = {
        { "a refused port", RefusedUrl(), true },
        { "a missing page (404)", server->Url(QStringLiteral("/files/missing.html")), true },
        { "a server error (503)", server->Url(QStringLiteral("/once/503/files/other.html")), true },
        { "a page that loads", other, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Show([&] { page->NavigateTo(start); }));
        ASSERT_EQ(page->Location(), start);
        ASSERT_TRUE(Show([&] { page->NavigateTo(c.Url); }));
        // Show may return before the engine has finished, and the location is to be judged only in
        // the settled state.
        ASSERT_TRUE(OxWaitUntil([&] { return !page->BrowserView()->IsLoading(); }, 30000));
        // Nothing the engine reports afterwards brings it back.
        QTest::qWait(300);
        EXPECT_EQ(page->Location(), c.Fails ? QString() : c.Url);
    }
}

TEST_F(BrowserPageGapsTest, ServersSeeTheProgramsName)
{
    ASSERT_TRUE(Show([&] { page->NavigateTo(server->Url(QStringLiteral("/agent"))); }));
    EXPECT_EQ(Text().trimmed(), QStringLiteral("Corvelle 2"));
}

// The second paragraph exists only after the script has run, so finding it in the file proves that
// the current document was saved and not the bytes the server sent.
TEST_F(BrowserPageGapsTest, SaveAsWritesThePageAsShown)
{
    const QString url = Served(QStringLiteral("saved.html"),
        "<html><head><title>Saved: page</title></head><body><p>kept text</p>"
        "<script>document.body.insertAdjacentHTML('beforeend', '<p>added later</p>')</script></body></html>");
    page->Host()->SetPageScriptsEnabled(true);
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    // Saving before the script has added its paragraph would make the check of the file depend on
    // timing.
    ASSERT_TRUE(OxWaitUntil([&] { return Text().contains(QStringLiteral("added later")); }, 20000));
    struct Case {
        const char* Name;
        QString Path;
        bool Ok;
    };
    const Case cases[] = {
        { "into a folder", QDir(site.path()).filePath(QStringLiteral("copy.htm")), true },
        { "into a missing folder", QDir(site.path()).filePath(QStringLiteral("none/copy.htm")), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString suggested;
        page->OnAskSaveFileName = [&](const QString&, const QString& name) {
            suggested = name;
            return c.Path;
        };
        int saves = 0;
        // Starts as the opposite of what is expected, so the check passes only if the hook has
        // really set it.
        bool ok = !c.Ok;
        page->OnSaved = [&](TFormBrowser*, const QString&, bool result) {
            ++saves;
            ok = result;
        };
        // The prompter keeps messages from earlier cases; only the increase counts.
        const int messages = int(prompter.Messages.size());
        page->UpdateActions();
        QAction* save = page->Action(QStringLiteral("actSaveAs"));
        ASSERT_TRUE(save->isEnabled());
        save->trigger();
        ASSERT_TRUE(OxWaitUntil([&] { return saves > 0; }, 30000));
        EXPECT_EQ(ok, c.Ok);
        // The title is "Saved: page"; its colon becomes an underscore and the extension is added.
        EXPECT_EQ(suggested, QStringLiteral("Saved_ page.htm")) << "the title made a file name";
        QFile saved(c.Path);
        if (c.Ok) {
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const QByteArray html = saved.readAll();
            EXPECT_TRUE(html.contains("kept text") && html.contains("added later")) << html.toStdString();
            EXPECT_EQ(prompter.Messages.size(), messages);
        } else {
            // A failed save must leave no file behind and must show exactly one message.
            EXPECT_FALSE(saved.exists());
            EXPECT_EQ(prompter.Messages.size(), messages + 1) << "the user is told";
        }
    }
}

TEST_F(BrowserPageGapsTest, FindOnPageLooksForTheTypedText)
{
    ASSERT_TRUE(Show([&] {
        page->NavigateTo(
            Served(QStringLiteral("find.html"), "<html><body><p>one needle, two Needle</p></body></html>"));
    }));
    // -1 means no answer yet. Zero would not do, as it is the valid result of a search without a
    // match.
    int matches = -1;
    QObject::connect(page->Host()->Page(), &QWebEnginePage::findTextFinished, page.get(),
        [&](const QWebEngineFindTextResult& result) { matches = result.numberOfMatches(); });
    // The text the prompter returns in place of the user's typing, for one question.
    prompter.Inputs = { QStringLiteral("needle") };
    page->UpdateActions();
    page->Action(QStringLiteral("actFindOnPage"))->trigger();
    EXPECT_TRUE(OxWaitUntil([&] { return matches >= 0; }, 20000));
    // Both "needle" and "Needle" count, so the search ignores case.
    EXPECT_EQ(matches, 2);
    EXPECT_EQ(prompter.InputCount, 1);

    // Text the page does not hold is reported rather than passed over in silence.
    matches = -1;
    const int messages = int(prompter.Messages.size());
    prompter.Inputs = { QStringLiteral("haystack") };
    page->Action(QStringLiteral("actFindOnPage"))->trigger();
    // Waits for the result and the message, since either may arrive first. The size is compared
    // with the earlier count because the list is never cleared here.
    EXPECT_TRUE(OxWaitUntil([&] { return matches >= 0 && prompter.Messages.size() > messages; }, 20000));
    EXPECT_EQ(matches, 0);
    ASSERT_EQ(prompter.Messages.size(), messages + 1);
    EXPECT_TRUE(prompter.Messages.last().contains(QStringLiteral("\"haystack\" was not found")))
        << prompter.Messages.last().toStdString();
}

} // namespace
