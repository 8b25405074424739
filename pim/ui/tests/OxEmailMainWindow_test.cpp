// The e-mail handler in the assembled main window: installed by InstallPimUi,
// its views opened in the page areas and in floating windows.
#include "OxFormEmail.h"
#include "OxFormFloatingEmail.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxStreams.h"
#include "OxUCaptureServices.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCreators.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPimUi.h"
#include "OxUShellServices.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Runs the e-mail handler against a real main window: messages are built from raw text, opened in
// the auxiliary area, the main area and floating windows, and then looked up in the page list or
// among the application's top-level widgets. The fixture first lets the base class set up and then
// installs the capture services and the PIM user interface, which the test needs before it starts
// the window.
class EmailWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in, so the macro is needed to stop
        // here when the base set-up fails.
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallCaptureServices();
        InstallPimUi();
    }

    std::shared_ptr<IOxCvRelationship> Email(const QString& subject)
    {
        TOxMemoryStream stream;
        // The blank line ends the header. The subject doubles as the expected window title later
        // on.
        stream.WriteBuffer(("Subject: " + subject + "\r\n\r\nbody of " + subject + "\r\n").toUtf8());
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(RootItem(), {}, item, relationship, stream);
        CommitContextUpdates(RootItem()->GetAllReposContext());
        return relationship;
    }

    static QList<TFormFloatingEmail*> OpenFloating()
    {
        QList<TFormFloatingEmail*> windows;
        // topLevelWidgets also lists hidden windows, so visibility is checked to leave out those
        // that are closed but not yet destroyed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<TFormFloatingEmail*>(widget); window && window->isVisible())
                windows.append(window);
        return windows;
    }
};

TEST_F(EmailWindowTest, TabsMoveToTheMainAreaAndDeletingClosesOnlyItsFloatingWindow)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TOxEmailCmdH* handler = TOxEmailCmdH::Instance();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(CmdHandler(chkEmail), handler);

    const auto first = Email(QStringLiteral("First"));
    handler->OpenItem(first, olocAuxPgCtl, olmDefault, omodDefault);
    TOxPageControlInfoList& pages = window->PanePageCtrls()->PageControlInfoList();
    int control = -1;
    int tab = -1;
    ASSERT_TRUE(pages.FindTabByItemRQId(first->GetToItemRQId(), control, tab));
    EXPECT_EQ(control, 1);
    // Opening the same item in the other area must move its tab: the same lookup now reports
    // control 0 instead of 1.
    handler->OpenItem(first, olocMainPgCtl, olmDefault, omodDefault);
    ASSERT_TRUE(pages.FindTabByItemRQId(first->GetToItemRQId(), control, tab));
    EXPECT_EQ(control, 0);
    // The last tab of the main area (a trailing "New Tab" page stays after
    // it), and its page is the active one.
    EXPECT_EQ(tab, pages.GetItem(0).Tabs.GetCount() - 1);
    IOxPageControl* main = pages.GetItem(0).PageControl;
    // The position in the tab list is turned into a page index through the tab's sheet, because
    // the page control can hold pages the list does not count.
    EXPECT_EQ(main->ActivePageIndex(), main->IndexOfPage(pages.GetItem(0).Tabs.GetItem(tab)->Sheet.data()));

    const auto second = Email(QStringLiteral("Second"));
    const auto third = Email(QStringLiteral("Third"));
    handler->OpenItem(second, olocFloatingWin, olmDefault, omodDefault);
    handler->OpenItem(third, olocFloatingWin, olmDefault, omodDefault);
    // Opening again shows the window there is.
    handler->OpenItem(second, olocFloatingWin, olmDefault, omodDefault);
    // Three calls but two windows, as the second message was opened twice.
    ASSERT_EQ(OpenFloating().size(), 2);

    TOxRQIdList doomed;
    doomed.Add(third->GetToItemRQId());
    // Asking the handler about the deletion is enough to close the third message's window; the
    // second one's must stay.
    EXPECT_TRUE(handler->QueryDeleteItems(doomed, false));
    const QList<TFormFloatingEmail*> left = OpenFloating();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->EmailView()->ItemRQId(), second->GetToItemRQId());
    EXPECT_EQ(left.first()->windowTitle(), QStringLiteral("Second"));

    // Before the main window closes the floating windows are asked and closed.
    EXPECT_TRUE(handler->CloseQuery());
    EXPECT_TRUE(OpenFloating().isEmpty());
}

} // namespace
