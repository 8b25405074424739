/*
 * Drives a floating browser window against real pages that a local HTTP server hands out from a
 * temporary folder. Each test writes its pages, opens a window on one, and waits for the expected
 * title before touching anything, since loading runs asynchronously. One test follows a script's
 * sized window.open into a second floating window. The other triggers the window's menu actions
 * and reads the results back from the page form. The print preview is watched and closed by a
 * timer while the triggering call is still running.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDocHighlightActions.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxTestSupport.h"
#include "OxUiTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class FloatingPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt WebEngine reads this variable when it starts its processes, so it has to be set
        // before a test creates the first browser window.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(root.isValid());
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root.path() });
        ASSERT_TRUE(server->IsRunning());
    }
    // Runs before the fixture's members are destroyed, so the windows go while the server and its
    // folder still exist.
    void TearDown() override
    {
        for (QWidget* floating : OxFloatingWindows())
            delete floating;
    }
    // Writes the page into the server's root and returns its address. The file is closed when the
    // function returns, so the content is on disk before a caller can load the address.
    QString Served(const QString& name, const QByteArray& html)
    {
        QFile file(QDir(root.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        return server->Url(QStringLiteral("/files/") + name);
    }
    // Polls until the page has both the title and a non-empty address. A window that has no page
    // form yet counts as not ready, and the result is false when the time runs out.
    static bool Shows(TFormFloatingBrowser* window, const QString& title)
    {
        return OxWaitUntil(
            [&] {
                TFormBrowser* page = window->BrowserForm();
                return page && page->Host()->View()->title() == title && !page->Host()->View()->url().isEmpty();
            },
            60000);
    }

    // Declared before the server, so it is destroyed after it and the folder outlasts the process
    // serving it.
    QTemporaryDir root;
    std::unique_ptr<TOxHttpTestServer> server;
};

TEST_F(FloatingPageTest, AScriptsSizedWindowOpensAFloatingBrowserOfThatSize)
{
    // The opener's script asks for target.html while the opener loads, so the target has to exist
    // first. The relative name resolves beside the opener, under /files/.
    Served(QStringLiteral("target.html"), "<html><head><title>Target</title></head><body>target</body></html>");
    const QString opener = Served(QStringLiteral("opener.html"),
        "<html><head><title>Opener</title></head><body>"
        "<script>window.open('target.html', '', 'width=320,height=240')</script></body></html>");
    TFormFloatingBrowser* window = NewFloatingBrowser();
    ASSERT_TRUE(window);
    // Scripts are switched on before navigating because the inline script runs during the load.
    window->BrowserForm()->Host()->SetPageScriptsEnabled(true);
    // As the document handler answers with pop-ups allowed.
    window->BrowserForm()->PopupContext = [] { return TOxPopupContext(); };
    window->BrowserForm()->NavigateTo(opener);
    ASSERT_TRUE(Shows(window, QStringLiteral("Opener")));
    TFormFloatingBrowser* popup = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // Takes a window other than the opener. One that is not a floating browser casts to
            // null, so the wait goes on.
            for (QWidget* floating : OxFloatingWindows())
                if (floating != window)
                    popup = qobject_cast<TFormFloatingBrowser*>(floating);
            return popup != nullptr;
        },
        30000));
    ASSERT_TRUE(Shows(popup, QStringLiteral("Target")));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(window->isVisible()) << "the opener stays";
    // The requested size is compared with the page form, not the outer window with its menus and
    // frame. The tolerance of 2 lets widths from 318 to 322 pass.
    EXPECT_NEAR(popup->BrowserForm()->width(), 320, 2);
    EXPECT_NEAR(popup->BrowserForm()->height(), 240, 2);
}

TEST_F(FloatingPageTest, TheWindowsMenusRunItsPagesOwnCommands)
{
    const QString url = Served(QStringLiteral("page.html"),
        "<html><head><title>Page</title></head><body><p "
        "style='page-break-after:always'>one</p><p>two</p></body></html>");
    TFormFloatingBrowser* window = OpenUrlInFloatingBrowser(url);
    ASSERT_TRUE(window);
    ASSERT_TRUE(Shows(window, QStringLiteral("Page")));
    // The title can arrive before the load ends, so the end of loading is awaited separately.
    ASSERT_TRUE(OxWaitUntil([&] { return !window->BrowserForm()->BrowserView()->IsLoading(); }, 30000));
    TFormBrowser* page = window->BrowserForm();

    // Text sizes and zoom steps.
    window->Action(QStringLiteral("actTextZoomLargest"))->trigger();
    EXPECT_EQ(page->TextZoom(), 4);
    window->Action(QStringLiteral("actOpticalZoomIn"))->trigger();
    // One step in takes the zoom from 100 to 110, and the step out below must bring it back to
    // exactly 100.
    EXPECT_EQ(page->OpticalZoom(), 110);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("btnOpticalZoom"))->property("text").toString(),
        QStringLiteral("110%"));
    window->Action(QStringLiteral("actOpticalZoomOut"))->trigger();
    EXPECT_EQ(page->OpticalZoom(), 100);

    // The File menu's entries follow the page's own.
    QMenu* file = window->findChild<QMenu*>(QStringLiteral("miFile"));
    ASSERT_TRUE(file);
    // Emitted by hand so that the menu's update runs without opening a popup that would block the
    // test.
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(window->Action(QStringLiteral("actPrintPreview"))->isEnabled());
    EXPECT_TRUE(window->Action(QStringLiteral("actProperties"))->isEnabled());

    // Print Preview shows the page's two sheets.
    // The preview renders each sheet at the printer's full resolution: small
    // sheets keep that quick.
    page->SetPageLayout(QPageLayout(QPageSize(QPageSize::A8), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5)));
    int pages = 0;
    auto* timer = new QTimer(window);
    // Started before the action is triggered: the count is checked right after trigger() returns,
    // so the timer has to do its work while the dialog is running.
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        QPrintPreviewDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QPrintPreviewDialog*>(widget); found && found->isVisible())
                dialog = found;
        auto* preview = dialog ? dialog->findChild<QPrintPreviewWidget*>() : nullptr;
        // Closing too early would record a partial count, so each tick passes until printing is
        // over and at least two sheets exist.
        if (!preview || page->IsPrinting() || preview->pageCount() < 2)
            return;
        pages = preview->pageCount();
        timer->stop();
        dialog->reject();
    });
    timer->start(50);
    window->Action(QStringLiteral("actPrintPreview"))->trigger();
    EXPECT_EQ(pages, 2);
    OxSaveScreenshot(window, QStringLiteral("FormFloatingBrowserMenus"));
}

} // namespace
