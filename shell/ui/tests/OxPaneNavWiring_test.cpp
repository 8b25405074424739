/*
 * Puts the navigation pane, split view, address bar and search box together in one window and
 * checks that they work through the data module. Requests travel in both directions: the data
 * module shows the split panel through a hook into the split controller, and the address bar sends
 * its address to RequestNavigate, which ends in the test's own list. The fixture sets up
 * repository controller and data module first, and the window is taken down before them.
 */
#include "OxAddressBarWidgets.h"
#include "OxDataModule.h"
#include "OxPaneNav.h"
#include "OxPaneNavSplitView.h"
#include "OxUCvServices.h"
#include "OxUNavTreeView.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A main window put together the way the program's main window places the
// panes: the navigation pane beside the detail area with its split view,
// the address and search boxes on a toolbar, the data module's requests wired.
class MainWindowWiring : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        // The services come first, because the controller is built on them; the data module
        // follows once the controller is registered.
        InfoSvcsTest::SetUp();
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
    }
    void TearDown() override
    {
        // The window goes first because its panes use the data module's trees. The registered
        // controller pointer is cleared while the controller itself is still alive, as the member
        // is destroyed only after TearDown.
        window.reset();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
    std::unique_ptr<QMainWindow> window;
};

TEST_F(MainWindowWiring, ThePanesTakeTheirPlacesAndAnswerTheDataModule)
{
    NewFolder(Root(), QStringLiteral("Inbox"));
    // Committed before the pane loads its top tree, so that Inbox is among the rows counted at the
    // end.
    Commit();
    window = std::make_unique<QMainWindow>();
    QStringList navigated;
    dm->OnNavigateReq
        = [&](const QString& url, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) { navigated.append(url); };

    // The lines of the main window.
    auto* paneNav = new TPaneNav(DM1()->NavTreeList(), DM1()->NavTreeSource());
    // The null check comes first, so the callback can also be asked when there is no data module.
    paneNav->IsExiting = [] { return !DM1() || DM1()->IsExiting(); };
    paneNav->SetTopTree(Root()->GetRQId());
    TOxSplitViewCtlr splitCtlr(nullptr);
    auto* detail = new TPaneSplitView(splitCtlr);
    detail->SetMainArea(new QLabel(QStringLiteral("Main page area")));
    DM1()->OnSplitPanelVisCtrl = [&splitCtlr](QObject*, QObject*, bool value, bool readOnly) {
        return splitCtlr.SplitPanelVisCtrl(value, readOnly);
    };
    auto* navSplitter = new QSplitter(window.get());
    navSplitter->setObjectName(QStringLiteral("NavSplitter"));
    navSplitter->addWidget(paneNav);
    navSplitter->addWidget(detail);
    // Index 1 is the detail area, which takes the extra width when the window grows.
    navSplitter->setStretchFactor(1, 1);
    window->setCentralWidget(navSplitter);
    paneNav->OnRestoreWidth = [navSplitter](int width) {
        // The handle's width is taken off so that both sizes add up to the splitter's width: for
        // 240 in a splitter of 900 the detail area gets 660 less the handle.
        navSplitter->setSizes({ width, navSplitter->width() - width - navSplitter->handleWidth() });
    };

    TOxAddressBar addressBar(&DM1()->NavTreeSource());
    addressBar.OnNavigate = [](const TOxNavRequest& request) {
        DM1()->RequestNavigate(request.Url, request.Location, request.Modifier, request.Mode);
    };
    auto* toolbar = window->addToolBar(QStringLiteral("Address"));
    toolbar->setObjectName(QStringLiteral("MainViewToolbar"));
    auto* urlHolder = new TOxAddressBarWidget(addressBar);
    toolbar->addWidget(urlHolder);
    auto* search = new TOxSearchBoxWidget;
    toolbar->addWidget(search);
    TOxWheelZoomFilter zoomFilter(window.get());

    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Fitted only after the window is exposed, when the toolbar has its real width.
    OxFitAddressHolder(toolbar, urlHolder);
    paneNav->OnRestoreWidth(240);

    EXPECT_FALSE(DM1()->IsSplitViewVisible());
    DM1()->SetSplitViewVisible(true);
    // Gives the event loop time to lay out the panel before its height is read.
    QTest::qWait(20);
    EXPECT_TRUE(detail->Panel()->isVisible());
    EXPECT_GE(detail->Panel()->height(), 200);

    urlHolder->ShowPageAddress(QStringLiteral("http://example.org/"), 0, QStringLiteral("Example"), NullRQId);
    // Go sends the shown address through OnNavigate and the data module to OnNavigateReq, so a
    // single entry proves the whole chain.
    urlHolder->Go();
    EXPECT_EQ(navigated, QStringList({ "http://example.org/" }));
    EXPECT_EQ(paneNav->TopNavTree()->model()->rowCount(), 3); // Administration, Deleted Items, Inbox
    OxSaveScreenshot(window.get(), QStringLiteral("MainWindowPanes"));
}

} // namespace
