/*
 * Checks the browser host with real pages, written to files or served by a local test server. The
 * base fixture supplies the host, the form around it and a folder; a test sets the host's
 * handlers, loads a page and compares what the handlers recorded with what the document holds,
 * read by scripts in the agent's world. The engine works asynchronously, so expected results are
 * waited for. Where nothing must happen, some tests pause briefly first, to give an unwanted event
 * time to show.
 */
#include "OxBrowserHost.h"
#include "OxTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

class BrowserHostTest : public TOxBrowserHostTest {
protected:
    void SetUp() override
    {
        // The base class must be set up first, because the next line already uses the host.
        TOxBrowserHostTest::SetUp();
        host->OnException = [this](const std::exception& error) { reported << QString::fromUtf8(error.what()); };
    }

    QUrl Page(const QString& name, const QByteArray& html) { return File(name, html); }

    QStringList reported;
};

} // namespace

// A refused navigation must leave the first page in place and still end with a completion, while
// an exception from a title handler must come out only through OnException.
TEST_F(BrowserHostTest, HandlerCancelsNavigationAndWhatHandlersRaiseIsReported)
{
    const QUrl first = Page(QStringLiteral("first.html"), "<title>First</title><p>first</p>");
    const QUrl second = Page(QStringLiteral("second.html"), "<title>Second</title><p>second</p>");
    QList<QUrl> asked;
    host->OnBeforeNavigate2
        = [&](TOxBrowserHost*, const QUrl& url, QWebEnginePage::NavigationType, bool isMainFrame, bool& cancel) {
              asked << url;
              // Only the main frame's move to the second page is refused, so the first load passes
              // the same handler.
              cancel = isMainFrame && url == second;
          };
    // A handler that raises neither stops the browser nor reaches it.
    host->OnTitleChange = [](TOxBrowserHost*, const QString& title) {
        throw std::runtime_error(("title handler failed at " + title).toStdString());
    };
    QList<QUrl> locations;
    host->OnLocationChange = [&](TOxBrowserHost*, const QUrl& url) { locations << url; };
    QList<bool> completed;
    host->OnDocumentComplete = [&](TOxBrowserHost*, const QUrl&, bool ok) { completed << ok; };
    ASSERT_TRUE(OxLoadAndWait(*host, first));

    // The refused load ends with ok false, which makes the completions true, false. The location
    // handler is not called again, so its list keeps the single first address.
    EXPECT_FALSE(OxLoadAndWait(*host, second, 20000));
    EXPECT_TRUE(asked.contains(second));
    EXPECT_EQ(host->LocationUrl(), first);
    EXPECT_EQ(locations, QList<QUrl> { first });
    EXPECT_EQ(completed, (QList<bool> { true, false }));
    EXPECT_EQ(
        OxRunInAgentWorld(*host, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("first"));

    // The report is waited for and searched for among the others, since its time of arrival and
    // their number are not fixed.
    EXPECT_TRUE(OxWaitUntil([&] { return reported.contains(QStringLiteral("title handler failed at First")); }, 10000))
        << reported.join(QLatin1Char('|')).toStdString();
    // Without the handler the same address loads, which shows that the refusal came from the
    // handler and not from the page.
    host->OnBeforeNavigate2 = nullptr;
    ASSERT_TRUE(OxLoadAndWait(*host, second));
    EXPECT_EQ(host->LocationName(), QStringLiteral("Second"));
    EXPECT_EQ(locations.last(), second);
}

TEST_F(BrowserHostTest, MovingToAnotherWindowKeepsThePageAndWhatWasTyped)
{
    ASSERT_TRUE(OxLoadAndWait(*host, Page(QStringLiteral("form.html"), "<input id='field' autofocus>")));
    int loads = 0;
    // Counting starts after the first load, so any count above zero means that a move between
    // windows reloaded the page.
    QObject::connect(host->Page(), &QWebEnginePage::loadStarted, [&] { ++loads; });
    host->activateWindow();
    host->View()->setFocus();
    OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('field').focus()"));
    // The view passes its focus to an inner widget, and key events have to be sent to that one.
    ASSERT_NE(host->View()->focusProxy(), nullptr);
    QTest::keyClicks(host->View()->focusProxy(), QStringLiteral("typed value"));
    const QString read = QStringLiteral("document.getElementById('field').value");
    // Keys travel to the page asynchronously; moving the host before the text has arrived would
    // test nothing.
    ASSERT_TRUE(
        OxWaitUntil([&] { return OxRunInAgentWorld(*host, read).toString() == QLatin1String("typed value"); }, 20000));

    QWidget other;
    other.resize(500, 400);
    new QVBoxLayout(&other);
    // Adding the host to this layout takes it out of the form and makes the other window its
    // parent.
    other.layout()->addWidget(host);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Gives a reload caused by the move time to start before the value and the count are checked.
    QTest::qWait(200);
    EXPECT_EQ(OxRunInAgentWorld(*host, read).toString(), QStringLiteral("typed value"));
    EXPECT_EQ(loads, 0);
    OxSaveScreenshot(&other, QStringLiteral("BrowserHostMoved"));

    // And back, after the first window has gone out of sight.
    form->hide();
    // The host changes parent while the form is hidden, so this move also covers a page that is
    // out of sight for a while.
    form->layout()->addWidget(host);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(OxRunInAgentWorld(*host, read).toString(), QStringLiteral("typed value"));
    EXPECT_EQ(loads, 0);
}

TEST_F(BrowserHostTest, PageScriptsSeeNeitherTheChannelNorTheAgent)
{
    // The probe has to run as a script of the page itself. If it did not, the paragraph would
    // still say "not run" and the comparison would fail, so the test cannot pass just because
    // scripts are off.
    host->SetPageScriptsEnabled(true);
    ASSERT_TRUE(OxLoadAndWait(*host,
        Page(QStringLiteral("probe.html"),
            "<body><p id='probe'>not run</p><script>"
            "document.getElementById('probe').textContent = [typeof qt, typeof QWebChannel, "
            "typeof window.__oxCorvelleAgent, typeof corvelleAgentBridge].join(' ');"
            "</script></body>")));
    EXPECT_EQ(OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('probe').textContent")).toString(),
        QStringLiteral("undefined undefined undefined undefined"));
    // The agent's own world has them, and answers.
    EXPECT_EQ(OxRunInAgentWorld(
                  *host, QStringLiteral("typeof qt.webChannelTransport + ' ' + typeof window.__oxCorvelleAgent"))
                  .toString(),
        QStringLiteral("object object"));
    QString error;
    EXPECT_NE(OxSnapshotAndWait(*host, &error), nullptr) << error.toStdString();
}

TEST_F(BrowserHostTest, PageScriptsAreOffUnlessSwitchedOn)
{
    // No setting is touched before the load, so this checks the host's default. The reading script
    // still works, as it runs in the agent's world and not among the page's own scripts.
    ASSERT_TRUE(OxLoadAndWait(*host,
        Page(QStringLiteral("script.html"),
            "<body><p id='probe'>not run</p><script>document.getElementById('probe').textContent = 'ran';</script>"
            "</body>")));
    EXPECT_EQ(OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('probe').textContent")).toString(),
        QStringLiteral("not run"));
}

TEST_F(BrowserHostTest, AnUnknownCertificateIsRefused)
{
    // The certificate is made for this test in its own folder, so no authority known to the engine
    // stands behind it.
    ASSERT_TRUE(OxMakeTestCertificates(folder.path()));
    TOxHttpTestServer server({ QStringLiteral("--body"), QStringLiteral("<p>secret</p>"), QStringLiteral("--tls-cert"),
        folder.filePath(QStringLiteral("server.pem")), QStringLiteral("--tls-key"),
        folder.filePath(QStringLiteral("server.key")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // The server's address is given with http; only the scheme is exchanged, the port stays.
    const QUrl url(server.Url(QStringLiteral("/page")).replace(QLatin1String("http://"), QLatin1String("https://")));
    QList<QUrl> refused;
    // The handler returns nothing and so can only record the refusal, not lift it.
    host->OnCertificateError = [&](TOxBrowserHost*, const QUrl& where, const QString&) { refused << where; };
    EXPECT_FALSE(OxLoadAndWait(*host, url));
    EXPECT_EQ(refused, QList<QUrl> { url });
    // The connection must end before any request is sent, so the server has seen none. The check
    // below makes sure that its text did not reach the document either.
    EXPECT_TRUE(server.Requests(0, 0).isEmpty());
    EXPECT_FALSE(OxRunInAgentWorld(*host, QStringLiteral("document.documentElement.outerHTML"))
                     .toString()
                     .contains(QStringLiteral("secret")));
}

TEST_F(BrowserHostTest, TheBrowsersEditingKeysComeBeforeTheFormsShortcuts)
{
    int selectAll = 0;
    int other = 0;
    auto* selectAllAction = new QAction(form.get());
    // This shortcut competes with the browser for Ctrl+A, while Ctrl+K below stands for a key the
    // browser leaves alone.
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    QObject::connect(selectAllAction, &QAction::triggered, [&] { ++selectAll; });
    auto* otherAction = new QAction(form.get());
    otherAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(otherAction, &QAction::triggered, [&] { ++other; });
    form->addActions({ selectAllAction, otherAction });
    ASSERT_TRUE(OxLoadAndWait(*host, Page(QStringLiteral("text.html"), "<p>all of this text</p>")));
    form->activateWindow();
    host->View()->setFocus();
    // The keys go straight to the inner widget, so the test waits until that widget exists and has
    // the focus.
    ASSERT_TRUE(
        OxWaitUntil([&] { return host->View()->focusProxy() && host->View()->focusProxy()->hasFocus(); }, 10000));

    QTest::keyClick(host->View()->focusProxy(), Qt::Key_A, Qt::ControlModifier);
    // The selection is made in the page's process and shows up later; once it is there, the form's
    // action must not have been triggered.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            return OxRunInAgentWorld(*host, QStringLiteral("String(window.getSelection())")).toString()
                == QLatin1String("all of this text");
        },
        10000));
    EXPECT_EQ(selectAll, 0);
    // Keys the browser does not take still reach the form.
    QTest::keyClick(host->View()->focusProxy(), Qt::Key_K, Qt::ControlModifier);
    // No wait is needed here: the shortcut has fired by the time keyClick returns.
    EXPECT_EQ(other, 1);
}

// A new window is announced with the address it asks for and whether the
// user asked for it, and none opens: a link's target clicked, and a script's
// window at load (scripts and their windows switched on).
TEST_F(BrowserHostTest, ANewWindowIsAnnouncedWithItsAddressAndNotOpened)
{
    // Both openers name this page by a relative address, so it must lie in the same folder as they
    // do.
    const QUrl second = Page(QStringLiteral("second.html"), "<p>second</p>");
    struct TCase {
        const char* Name;
        const char* Body;
        bool Scripts;
        QWebEnginePage::WebWindowType Type;
        bool UserInitiated;
    };
    // The type follows from how the window is asked for: a link with a _blank target gives a tab,
    // a window.open with a size gives a dialog.
    const TCase cases[] = {
        { "a link's target", "<a href='second.html' target='_blank' style='display:block;width:200px;height:50px'>away</a>",
            false, QWebEnginePage::WebBrowserTab, true },
        { "a script at load", "<p>opener</p><script>window.open('second.html', '', 'width=300,height=200')</script>",
            true, QWebEnginePage::WebDialog, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        host->SetPageScriptsEnabled(c.Scripts);
        // The host is shared by both cases, so each sets the two switches itself and does not
        // depend on what the case before left.
        host->Page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, c.Scripts);
        struct TAsked {
            QWebEnginePage::WebWindowType Type;
            QUrl Url;
            bool UserInitiated;
        };
        QList<TAsked> asked;
        host->OnNewWindow2 = [&](TOxBrowserHost*, QWebEnginePage::WebWindowType type, const QUrl& url,
                                 bool userInitiated) { asked.append({ type, url, userInitiated }); };
        // The flag becomes a digit in the name, giving opener-0.html and opener-1.html, so each
        // case loads an address of its own.
        const QUrl opener = Page(QStringLiteral("opener-%1.html").arg(c.Scripts), QByteArray("<body style='margin:0'>") + c.Body + "</body>");
        ASSERT_TRUE(OxLoadAndWait(*host, opener));
        // The body has no margin and the link is a block of 200 by 50 pixels, so the point (20,
        // 20) lies inside it.
        if (c.UserInitiated)
            ASSERT_GT(ClickUntil(QPoint(20, 20), [&] { return !asked.isEmpty(); }), 0);
        ASSERT_TRUE(OxWaitUntil([&] { return !asked.isEmpty(); }, 30000));
        EXPECT_EQ(asked.first().Type, c.Type);
        EXPECT_EQ(asked.first().Url, second);
        EXPECT_EQ(asked.first().UserInitiated, c.UserInitiated);
        // A second announcement would need a moment to arrive; after this pause exactly one must
        // be there and the opener must still be shown.
        QTest::qWait(200);
        EXPECT_EQ(asked.size(), 1);
        EXPECT_EQ(host->LocationUrl(), opener);
        // The handler refers to this round's list, so it is removed before the list goes out of
        // scope.
        host->OnNewWindow2 = nullptr;
    }
}
