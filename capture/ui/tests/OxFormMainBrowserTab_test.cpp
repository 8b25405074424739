/*
 * Shows a web archive in a tab of the real main window, moves the tab to the split view and checks
 * that the live page survives. The fixture builds the window and waits for its start work before
 * each test; the test then compares the page's state before and after the move. Text typed into
 * the page is the key evidence, because a reload would lose it.
 */
#include "OxBrowserHost.h"
#include "OxCvInclude.h"
#include "OxDMGlobalSettings.h"
#include "OxFormBase.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUMainSettings.h"
#include "support/OxBrowserTestSupport.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <OxUiTestSupport.h>
#include <support/OxMainContextCmdServices.h>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// The real main window with a page archive shown in a tab of its work area.
class FormMainBrowserTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locators = std::make_unique<TDMLocators>();
        // The repositories are placed before the window is built on the same locators.
        user.PlaceDefaultRepositories(*locators);
        window = std::make_unique<TFormMain>(*locators);
        // Replaces the end handler with one that does nothing, before anything can close the
        // window.
        window->OnEndProcess = [](int) {};
        window->resize(1000, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Fires the start timer at the next turn of the event loop, then waits up to 10 seconds
        // for it to become inactive, so that start work does not run into the middle of a test.
        window->PostStartTimer().start(0);
        ASSERT_TRUE(OxWaitUntil([&] { return !window->PostStartTimer().isActive(); }, 10000));
    }
    // Runs even when an assertion in SetUp has failed, hence the check for a missing window. The
    // window goes before the locators it was built on.
    void TearDown() override
    {
        if (window && !window->HasExited())
            window->close();
        window.reset();
        locators.reset();
    }

    // First member, so destroyed last, after the window and the locators that use its directories.
    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    // The command layer's look-ups, which the program's command layer installs.
    TOxMainContextCmdServices lookups;
    std::unique_ptr<TFormMain> window;
};

} // namespace

TEST_F(FormMainBrowserTabTest, AnArchiveInATabKeepsItsPageWhenTheTabMovesToTheSplitView)
{
    // The image is 9 pixels wide and stored in the archive under the address the page names; a
    // natural width of 9 later proves that it was loaded.
    const QUrl archive = OxWriteTestFile(user.Path(QStringLiteral("pages")), QStringLiteral("page.mht"),
        OxTestArchive({
            { "http://site.test/page.html", "text/html; charset=\"utf-8\"",
                "<html><head><title>Archived page</title></head><body><img src='http://site.test/a.png'>"
                "<input id='field'></body></html>" },
            { "http://site.test/a.png", "image/png", OxTestPng(9, 6) },
        }));
    TPanePageCtrls* pages = window->PanePageCtrls();
    ASSERT_NE(pages, nullptr);

    // Not deleted here: once docked, the form is a descendant of the main window, which deletes it
    // as its Qt child.
    auto* form = TFormOxBase::Create<TFormOxBase>();
    form->setWindowTitle(QStringLiteral("Archived page"));
    auto* host = new TOxBrowserHost(form);
    (new QVBoxLayout(form))->addWidget(host);
    const TOxRQId itemId = MakeRQId(QStringLiteral("{R}"), QStringLiteral("{Archived}"));
    pages->PageControlInfoList().GetItem(0).DockFormInNewTab(form, itemId, true, true, itemId);
    ASSERT_TRUE(OxLoadAndWait(*host, archive));
    // One expression gathers the typed text, the image width and the title, so the same string can
    // be compared before and after the move.
    const QString state = QStringLiteral(
        "document.getElementById('field').value + ' ' + document.images[0].naturalWidth + ' ' + document.title");
    OxRunInAgentWorld(*host, QStringLiteral("document.getElementById('field').value = 'typed before the move'"));
    ASSERT_EQ(OxRunInAgentWorld(*host, state).toString(), QStringLiteral("typed before the move 9 Archived page"));
    // Connected only after the first load has finished, so any count above zero means that the
    // move loaded the page again.
    int loads = 0;
    QObject::connect(host->Page(), &QWebEnginePage::loadStarted, [&] { ++loads; });

    // The split view shown, the tab moved into it.
    window->Actions()->Item(QStringLiteral("miViewSplitViewBottom"))->trigger();
    ASSERT_TRUE(window->SplitViewHolder()->isVisible());
    int control = -1;
    int tab = -1;
    // Looks up where the tab is now, since MoveTab needs its index; the second look-up must find
    // the same form in control 1.
    ASSERT_TRUE(pages->PageControlInfoList().FindTabByForm(form, control, tab));
    ASSERT_EQ(control, 0);
    pages->MoveTab(0, 1, 0, tab);
    ASSERT_TRUE(pages->PageControlInfoList().FindTabByForm(form, control, tab));
    EXPECT_EQ(control, 1);
    EXPECT_TRUE(window->SplitViewHolder()->isAncestorOf(host));
    EXPECT_EQ(pages->PgCtlAux()->currentWidget()->isAncestorOf(host), true);
    ASSERT_TRUE(OxWaitUntil([&] { return host->isVisible(); }, 5000));

    // Gives a late reload time to start; without the wait, the checks below could pass before it
    // happened.
    QTest::qWait(300);
    EXPECT_EQ(OxRunInAgentWorld(*host, state).toString(), QStringLiteral("typed before the move 9 Archived page"));
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(host->LocationUrl(), archive);
    OxSaveScreenshot(window.get(), QStringLiteral("FormMainArchiveInSplitView"));
}
