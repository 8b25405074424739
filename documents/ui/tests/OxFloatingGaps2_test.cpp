#include "OxAddressBarWidgets.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormHtmlEditor.h"
#include "OxMainActions.h"
#include "OxUClipFormats.h"
#include "OxUCvFileItem.h"
#include "OxUDataObject.h"
#include "OxUDropSource.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUWorkOffline.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxFloatingWindowsTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class FloatingGaps2Test : public TOxFloatingWindowsTest {
protected:
    void TearDown() override
    {
        if (TOxMainCmdH* main = TOxMainCmdH::Instance()) {
            main->TickCount = nullptr;
            main->OnIsNetworkConnected = nullptr;
        }
        SetWorkingOffline(false);
        TOxFloatingWindowsTest::TearDown();
    }

    qint64 now = 0;
};

TEST_F(FloatingGaps2Test, WorkOfflineSwitchesTheProgramAndItsMarkFollowsWhicheverWindowSwitched)
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    ASSERT_TRUE(main);
    // A network that stays up: only the user switches.
    main->OnIsNetworkConnected = [] { return true; };
    main->TickCount = [this] { return now; };
    TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(
        Served(QStringLiteral("offline.html"), "<html><head><title>Offline</title></head><body>o</body></html>"));
    ASSERT_TRUE(floating);
    ASSERT_TRUE(Shows(floating->BrowserForm(), QStringLiteral("Offline")));
    QAction* offline = floating->Action(QStringLiteral("actWorkOffline"));
    ASSERT_TRUE(offline);
    QMenu* file = floating->findChild<QMenu*>(QStringLiteral("miFile"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->actions().contains(offline));
    QAction* mainOffline = window->Actions()->Action(QStringLiteral("actWorkOffline"));
    ASSERT_TRUE(mainOffline);
    // The mark as the File menu shows it, past the state's cache.
    const auto marked = [&] {
        now += 10000;
        Q_EMIT file->aboutToShow();
        EXPECT_TRUE(offline->isEnabled());
        return offline->isChecked();
    };

    EXPECT_FALSE(marked());
    struct TStep {
        const char* Name;
        std::function<void()> Switch;
        bool Offline;
    };
    const TStep steps[] = {
        { "this window", [&] { offline->trigger(); }, true },
        { "this window again", [&] { offline->trigger(); }, false },
        { "the main window",
            [&] {
                window->Actions()->UpdateActions();
                mainOffline->trigger();
            },
            true },
        { "outside any window", [] { SetWorkingOffline(false); }, false },
        { "refused while another command runs",
            [&] {
                TOxActionSerializer::Enter();
                offline->trigger();
                TOxActionSerializer::Leave();
            },
            false },
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Switch();
        EXPECT_EQ(IsWorkingOffline(), step.Offline);
        EXPECT_EQ(marked(), step.Offline);
    }
}

} // namespace
