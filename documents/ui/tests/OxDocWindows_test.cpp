/*
 * Exercises floating browser windows and the main window's document commands on two small pages
 * from a loopback server. One fixture supplies the pages and the server, and a second, built on
 * it, adds the real main window with the command and document layers. Page loads, icons and
 * highlight states arrive asynchronously, so the tests wait with time limits before they read
 * them. The current highlight style is state outside any window, so tests that change it set it
 * back to 0.
 */
#include "OxAddressBarWidgets.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDMGlobalSettings.h"
#include "OxDocForms.h"
#include "OxDocHighlightActions.h"
#include "OxEncodingCtlr.h"
#include "OxFavIconCtlr.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormMain.h"
#include "OxHighlightBrowser.h"
#include "OxHighlightStyle.h"
#include "OxMainActions.h"
#include "OxMainCommands.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUDocCmdH.h"
#include "OxUDocHighlights.h"
#include "OxUDocumentsUi.h"
#include "OxUMainCmdH.h"
#include "OxUiTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// Pages of the loopback server: one in Latin-1 with a site icon, one that
// declares UTF-8.
void WritePages(const QString& root)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    // One solid colour, so the tab test can recognise the icon by a single pixel in its middle.
    icon.fill(QColor(20, 160, 60));
    icon.save(root + QStringLiteral("/site.png"));
    QFile latin(root + QStringLiteral("/latin.html"));
    latin.open(QIODevice::WriteOnly);
    // \xe9 is é as a single Latin-1 byte, while the other page writes the same letter as the two
    // UTF-8 bytes \xc3\xa9. Both pages keep to the charset they declare.
    latin.write("<html><head><meta charset=\"iso-8859-1\"><title>Latin page</title>"
                "<link rel=\"icon\" href=\"/files/site.png\"></head><body><p>caf\xe9 au lait</p></body></html>");
    latin.close();
    QFile utf(root + QStringLiteral("/utf.html"));
    utf.open(QIODevice::WriteOnly);
    utf.write("<html><head><meta charset=\"utf-8\"><title>Unicode page</title></head>"
              "<body><p>caf\xc3\xa9 noir</p></body></html>");
}

bool WaitForPage(TFormBrowser* page, const QString& title)
{
    // The title has to appear both in the view and in the highlighter's top document, because the
    // highlight commands work on the latter. The lambda after || runs only when the time is up; it
    // logs which part was missing and returns false.
    return OxWaitUntil(
        [&] {
            TOxHighlightBrowser* highlighter = page->BrowserView()->Highlighter();
            return !page->BrowserView()->IsLoading() && page->BrowserView()->Title() == title
                && highlighter->TopDocument() && highlighter->TopDocument()->Title() == title;
        },
        60000)
        || [&] {
               TOxHighlightBrowser* highlighter = page->BrowserView()->Highlighter();
               qWarning() << "loading" << page->BrowserView()->IsLoading() << "title" << page->BrowserView()->Title()
                          << "top" << (highlighter->TopDocument() ? highlighter->TopDocument()->Title() : "none");
               return false;
           }();
}

// The menu's entries as captions, "*" marking the checked one.
QStringList Entries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
    return entries;
}

// Emits aboutToShow itself, so the menu gets its entries without popping up. The result keeps the
// "*" added by Entries(), which is why expected values end in it; it is empty if nothing is
// checked within 20 seconds.
QString CheckedEntryAfterOpening(QMenu* menu)
{
    Q_EMIT menu->aboutToShow();
    QString checked;
    OxWaitUntil(
        [&] {
            checked = Entries(menu).filter(QStringLiteral("*")).value(0);
            return !checked.isEmpty();
        },
        20000);
    return checked;
}

class DocWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be in the environment before the web engine starts its first process, so it is
        // set ahead of everything else.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(root.isValid());
        WritePages(root.path());
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root.path() });
        ASSERT_TRUE(server->IsRunning());
    }

    QTemporaryDir root;
    // Declared after root and therefore destroyed before it, so the server is gone when its
    // directory is removed.
    std::unique_ptr<TOxHttpTestServer> server;
};

TEST_F(DocWindowsTest, FloatingBrowserShowsItsPage)
{
    TFormFloatingBrowser* window = OpenUrlInFloatingBrowser(QStringLiteral("about:blank"));
    ASSERT_TRUE(window);
    // Becomes null when the window is deleted, which lets the end of the test prove that close()
    // destroys it and does not merely hide it.
    QPointer<TFormFloatingBrowser> watched(window);
    ASSERT_TRUE(OxWaitUntil([&] { return window->isVisible(); }, 30000)) << "shown at its first navigation";
    ASSERT_TRUE(OxWaitUntil([&] { return window->windowTitle() == QLatin1String("Blank"); }, 30000));
    // A blank page has no site, so the icon is disabled here; it must be enabled once a page from
    // the server is shown.
    EXPECT_FALSE(window->AddressHolder()->SiteIcon()->isEnabled());
    EXPECT_TRUE(OxFloatingWindows().contains(window));

    // An encrypted page shows the secure image; the next plain page hides it.
    window->DocumentComplete(QUrl(QStringLiteral("https://example.com/")));
    // DocumentComplete() was called directly with an https address, so the secure image is tested
    // without loading an encrypted page.
    EXPECT_TRUE(window->IsSecureImageVisible());
    window->BrowserForm()->NavigateTo(server->Url(QStringLiteral("/files/latin.html")));
    ASSERT_TRUE(WaitForPage(window->BrowserForm(), QStringLiteral("Latin page")));
    EXPECT_FALSE(window->IsSecureImageVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Latin page"));
    EXPECT_EQ(window->AddressHolder()->AddressBox()->currentText(), server->Url(QStringLiteral("/files/latin.html")));
    EXPECT_TRUE(window->AddressHolder()->SiteIcon()->isEnabled());
    // The site icon from the page's link.
    ASSERT_TRUE(
        OxWaitUntil([&] { return window->AddressHolder()->SiteIcon()->property("SiteIconIndex").isValid(); }, 30000));
    // The request in the server's log shows that the icon was fetched from the address in the
    // page's link element.
    EXPECT_TRUE(server->Requests(0, 0).join(u'\n').contains(QLatin1String("/files/site.png")));

    // Back's drop-down lists the pages before, nearest first, and travels.
    window->BrowserForm()->NavigateTo(server->Url(QStringLiteral("/files/utf.html")));
    ASSERT_TRUE(WaitForPage(window->BrowserForm(), QStringLiteral("Unicode page")));
    QMenu* back = window->findChild<QMenu*>(QStringLiteral("ppBrowserBHistory"));
    ASSERT_TRUE(back);
    // The entries are read only after this signal, which stands in for the user opening the
    // drop-down.
    Q_EMIT back->aboutToShow();
    const QStringList titles = Entries(back);
    // The blank page and the Latin page came before the current one, so at least two entries are
    // due, with the Latin page first.
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles.at(0), QStringLiteral("Latin page"));
    back->actions().at(0)->trigger();
    EXPECT_TRUE(WaitForPage(window->BrowserForm(), QStringLiteral("Latin page")));

    // View > Encoding checks the page's charset.
    QMenu* encoding = window->findChild<QMenu*>(QStringLiteral("mEncoding"));
    ASSERT_TRUE(encoding);
    EXPECT_EQ(CheckedEntryAfterOpening(encoding), QStringLiteral("Western European (Windows-1252)*"))
        << "the engine reads a page declared Latin-1 as Windows-1252";
    OxSaveScreenshot(window, QStringLiteral("FormFloatingBrowser"));

    // Shown again in another charset: fetched anew and read in that charset.
    window->EncodingCtlr()->EncodingActions().at(0)->trigger();
    // The helper returns as soon as any entry is checked, which at first may still be the old
    // charset. The outer wait therefore asks again until UTF-8 is the checked one.
    ASSERT_TRUE(
        OxWaitUntil([&] { return CheckedEntryAfterOpening(encoding) == QLatin1String("Unicode (UTF-8)*"); }, 30000));

    window->close();
    EXPECT_TRUE(OxWaitUntil([&] { return !watched; }, 10000));
}

// Choosing the eraser while auto-highlight is on must switch the highlighter to auto-erase and not
// leave the mode.
TEST_F(DocWindowsTest, EraserChosenInAutoHighlightModeGivesAutoErase)
{
    TFormFloatingBrowser* window = OpenUrlInFloatingBrowser(server->Url(QStringLiteral("/files/utf.html")));
    ASSERT_TRUE(WaitForPage(window->BrowserForm(), QStringLiteral("Unicode page")));
    TOxHighlighter& highlighter = window->BrowserForm()->BrowserView()->Highlighter()->Highlighter();
    QAction* highlight = window->Action(QStringLiteral("actHighlight"));
    // Starts from a real style, because the eraser is kept in the same setting as -1 and would
    // lead to another mode.
    OxSetDocCurrentHighlightStyle(0);
    highlight->trigger();
    // Nothing is selected in the page, so the command turns on auto-highlight and does not mark a
    // passage.
    ASSERT_TRUE(OxWaitUntil([&] { return highlighter.State() == hsAutoHighlight; }, 20000));
    TOxHStyleMenuItems& items = window->StyleMenu()->Items();
    ASSERT_FALSE(items.Entries().isEmpty());
    // Confirms that the eraser is the last entry, since Choose() below takes its position: with n
    // entries that is n - 1.
    ASSERT_TRUE(items.Entries().last().Eraser);
    items.Choose(int(items.Entries().size()) - 1);
    EXPECT_EQ(highlighter.State(), hsAutoErase);
    EXPECT_EQ(OxDocCurrentHighlightStyle(), -1);
    // Put back because the style outlives this window and would otherwise reach the next test as
    // the eraser.
    OxSetDocCurrentHighlightStyle(0);
    window->close();
}

// The real main window with the command and document layers, as the program
// starts it.
class DocWindowsMainTest : public DocWindowsTest {
protected:
    // The order counts: both layers are installed and the default repositories placed before the
    // main window is built, because the window receives the locators at construction.
    void SetUp() override
    {
        DocWindowsTest::SetUp();
        InstallCommandsUi();
        InstallDocumentsUi();
        locators = std::make_unique<TDMLocators>();
        user.PlaceDefaultRepositories(*locators);
        window = std::make_unique<TFormMain>(*locators);
        // An empty handler, so that the window's end-of-process call does nothing to the test
        // program.
        window->OnEndProcess = [](int) {};
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Restarting the timer with 0 brings the work after the start forward to the next event
        // round; the wait below goes on once the timer has stopped.
        window->PostStartTimer().start(0);
        ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 10000));
        handler = qobject_cast<TOxDocCmdH*>(CmdHandler(chkDocument));
        ASSERT_TRUE(handler);
    }
    void TearDown() override
    {
        // Floating windows have no parent that would delete them, so those still open are removed
        // here, ahead of the main window.
        for (QWidget* floating : OxFloatingWindows())
            delete floating;
        // The window was built on a reference to the locators, so it has to be destroyed before
        // them.
        window.reset();
        locators.reset();
    }

    // Enabled at the next update pass, as the idle round runs it.
    bool BecomesEnabled(QAction* action)
    {
        return OxWaitUntil(
            [&] {
                // The enabled state changes only in an update pass, so each round of the wait runs
                // one before it looks.
                window->Actions()->UpdateActions();
                return action->isEnabled();
            },
            10000);
    }

    QAction* Action(const char* name)
    {
        QAction* action = window->Actions()->Action(QLatin1String(name));
        EXPECT_TRUE(action) << name;
        return action;
    }

    // Declared ahead of the locators and the window, so it is destroyed after them.
    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TFormMain> window;
    TOxDocCmdH* handler = nullptr;
};

TEST_F(DocWindowsMainTest, MainWindowCommandsActOnTheBrowserPageInATab)
{
    TFormBrowser* page = OxFormOf(handler->Navigate(server->Url(QStringLiteral("/files/latin.html"))));
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("Latin page")));
    // The page's site icon on its tab.
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain"));
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            // The middle pixel is compared with the colour WritePages() gave the icon, so a
            // default icon does not pass for the site's own.
            const QImage shown = tabs->tabIcon(tabs->currentIndex()).pixmap(16, 16).toImage();
            return !shown.isNull() && shown.pixelColor(8, 8) == QColor(20, 160, 60);
        },
        30000));
    TOxHighlighter& highlighter = page->BrowserView()->Highlighter()->Highlighter();

    // Highlight Selection without a selection switches auto-highlight on.
    OxSetDocCurrentHighlightStyle(0);
    QAction* highlight = Action("actDocHighlight");
    // The command becomes available only through an update pass, so triggering it without this
    // wait could do nothing.
    ASSERT_TRUE(BecomesEnabled(highlight));
    highlight->trigger();
    ASSERT_TRUE(OxWaitUntil([&] { return highlighter.State() == hsAutoHighlight; }, 20000));

    // "HStyleMenu": the eraser turns it into auto-erase.
    QMenu* styles = window->Actions()->Menu(QStringLiteral("HStyleMenu"));
    ASSERT_TRUE(styles);
    // Lets the menu bring its entries up to date before they are searched, as opening it would.
    Q_EMIT styles->aboutToShow();
    QAction* eraser = nullptr;
    // The eraser is found by its caption, so this test does not depend on its position in the
    // menu.
    for (QAction* entry : styles->actions())
        if (entry->text() == TOxHStyleMenuItems::EraserCaption)
            eraser = entry;
    ASSERT_TRUE(eraser);
    eraser->trigger();
    EXPECT_EQ(highlighter.State(), hsAutoErase);
    OxSetDocCurrentHighlightStyle(0);

    // View > Encoding checks the page's charset.
    QMenu* encoding = window->Actions()->Menu(QStringLiteral("mEncoding"));
    ASSERT_TRUE(encoding);
    EXPECT_EQ(CheckedEntryAfterOpening(encoding), QStringLiteral("Western European (Windows-1252)*"));
}

TEST_F(DocWindowsMainTest, FloatingBrowsersOpenFromTheMainWindow)
{
    TFormBrowser* page = OxFormOf(handler->Navigate(server->Url(QStringLiteral("/files/utf.html"))));
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("Unicode page")));
    QAction* open = Action("actDocNewFloatingBrowser");
    ASSERT_TRUE(BecomesEnabled(open));
    open->trigger();
    // The list holds no window of an earlier test, because TearDown() deletes them, so the one
    // entry must be the window just opened.
    ASSERT_EQ(OxFloatingWindows().size(), 1);
    auto* floating = qobject_cast<TFormFloatingBrowser*>(OxFloatingWindows().first());
    ASSERT_TRUE(floating);
    // No address was passed to the command: the new window has to take over the page shown in the
    // main window.
    ASSERT_TRUE(WaitForPage(floating->BrowserForm(), QStringLiteral("Unicode page")));
    EXPECT_TRUE(floating->isVisible());
    EXPECT_FALSE(floating->parentWidget()) << "a window of its own";
    // The window stays usable while the main window is minimised.
    window->showMinimized();
    EXPECT_TRUE(floating->isVisible());
    window->showNormal();

    // The main commands' web pages open in a floating browser.
    ASSERT_TRUE(window->Commands()->OnOpenFloatingBrowser);

    // A page script's window without features ends in a tab of the main
    // window, and its hidden window closes.
    TFormFloatingBrowser* hidden = NewFloatingBrowserDispatch();
    // The hidden window is expected to delete itself, so it is watched through a pointer that
    // turns null.
    QPointer<TFormFloatingBrowser> watched(hidden);
    const QString address = server->Url(QStringLiteral("/files/latin.html"));
    // The second argument says whether the script asked for window features; false sends the page
    // to a tab, true below keeps it in a window.
    hidden->NewWindowRequested(QUrl(address), false);
    // Deletions requested with deleteLater() wait for a suitable event loop level, which a polling
    // test may not reach, so each round delivers them itself.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !watched;
        },
        10000));
    // The tab opens asynchronously, and until then the first page is still the active one. The
    // wait therefore asks for an active page that is a different one.
    EXPECT_TRUE(OxWaitUntil(
        [&] { return OxFormOf(handler->ActiveBrowserPage()) && OxFormOf(handler->ActiveBrowserPage()) != page; },
        10000));
    EXPECT_TRUE(WaitForPage(OxFormOf(handler->ActiveBrowserPage()), QStringLiteral("Latin page")));
    // One with features gets a visible window.
    TFormFloatingBrowser* popup = NewFloatingBrowserDispatch();
    popup->NewWindowRequested(QUrl(address), true);
    // No wait is needed: the window must be visible as soon as the request returns, before its
    // page has loaded.
    EXPECT_TRUE(popup->isVisible());
}

} // namespace
