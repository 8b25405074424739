/*
 * Checks three behaviours of floating windows: the offline switch shared with the main window, the
 * shortcut dragged from the site icon, and the address box of the HTML editor window. The tests
 * are table-driven, with a named trace so that a failure tells which case it was. Outside
 * influences are replaced by hooks: a fixed network answer, a clock the test moves itself, and a
 * drag that is recorded instead of run. The offline cases build on each other and depend on their
 * order.
 */
#include "OxAddressBarWidgets.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormHtmlEditor.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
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
    // The clock hook captures this fixture, so the hooks are cleared before it goes. The offline
    // state belongs to the whole program and is reset too, so that the next test starts online.
    // The base clean-up comes last.
    void TearDown() override
    {
        if (TOxMainCmdH* main = TOxMainCmdH::Instance()) {
            main->TickCount = nullptr;
            main->OnIsNetworkConnected = nullptr;
        }
        SetWorkingOffline(false);
        TOxFloatingWindowsTest::TearDown();
    }

    // The time reported through the TickCount hook. It stands still unless the test advances it.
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
        // Each look moves the clock on by 10000, so the first is taken at 10000 and the second at
        // 20000, and no answer is reused from the look before.
        now += 10000;
        Q_EMIT file->aboutToShow();
        EXPECT_TRUE(offline->isEnabled());
        return offline->isChecked();
    };

    EXPECT_FALSE(marked());
    // Offline is the state expected after the switch, for the program and for the mark alike.
    struct TStep {
        const char* Name;
        std::function<void()> Switch;
        bool Offline;
    };
    // Each step starts from the state the former one left: online, then offline, online, offline,
    // online, and still online after the refused switch.
    const TStep steps[] = {
        { "this window", [&] { offline->trigger(); }, true },
        { "this window again", [&] { offline->trigger(); }, false },
        { "the main window",
            [&] {
                // The main window's actions are refreshed first, because the switches before this
                // one were made from the floating window.
                window->Actions()->UpdateActions();
                mainOffline->trigger();
            },
            true },
        { "outside any window", [] { SetWorkingOffline(false); }, false },
        { "refused while another command runs",
            [&] {
                // The trigger falls between Enter and Leave, as if another command were running.
                // It must be ignored, so the state stays online; Leave then lets later commands
                // run.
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

TEST_F(FloatingGaps2Test, TheSiteIconDragsAShortcutOfTheShownAddressUnderThePagesCurrentTitle)
{
    const QString first
        = Served(QStringLiteral("first.html"), "<html><head><title>First page</title></head><body>1</body></html>");
    const QString second
        = Served(QStringLiteral("second.html"), "<html><head><title>Second page</title></head><body>2</body></html>");
    TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(first);
    ASSERT_TRUE(floating);
    TFormBrowser* page = floating->BrowserForm();
    ASSERT_TRUE(Shows(page, QStringLiteral("First page")));
    // The mouse events below are sent to a widget of this window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));

    struct TDragged {
        QString Url;
        QStringList Names;
    };
    QList<TDragged> dragged;
    // Records what the drag would carry instead of running it.
    floating->AddressHolder()->DropSource()->RunDrag = [&](QMimeData* data, Qt::DropActions) {
        TDragged one;
        one.Url = data->text();
        // Reads the file names offered in the drag data, which would name the shortcut file where
        // it is dropped.
        GetFileGroupDescriptorNamesW(data, one.Names);
        dragged << one;
        // Reports a completed link to the caller, as a real drop could.
        return Qt::LinkAction;
    };
    QToolButton* icon = floating->AddressHolder()->SiteIcon();
    // Moves 37 pixels sideways with the button down, from x 3 to x 40, well past Qt's usual
    // distance for starting a drag. The list is emptied first, so each case sees only its own
    // drag.
    const auto drag = [&] {
        dragged.clear();
        QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseMove(icon, QPoint(40, 3));
        QTest::mouseRelease(icon, Qt::LeftButton, {}, QPoint(40, 3));
    };

    struct TCase {
        const char* Name;
        QString Url;
        QString Title;
        bool Drags;
    };
    const TCase cases[] = {
        { "the first page", first, QStringLiteral("First page"), true },
        // Its title arrives after its address: never the former page's.
        { "a page navigated to", second, QStringLiteral("Second page"), true },
        { "the blank page", QStringLiteral("about:blank"), {}, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first case is already on screen, so only the later ones navigate.
        if (page->PageUrl() != c.Url) {
            page->NavigateTo(c.Url);
            ASSERT_TRUE(OxWaitUntil(
                [&] {
                    // Waits for the load, the address and the title together, as they do not
                    // change at the same moment. The blank page has no title to wait for, so its
                    // address is enough.
                    return !page->BrowserView()->IsLoading() && page->PageUrl() == c.Url
                        && (c.Title.isEmpty() || page->PageTitle() == c.Title);
                },
                60000));
        }
        drag();
        if (!c.Drags) {
            // With no page to link to, the icon is disabled and the same mouse movement must
            // record nothing.
            EXPECT_FALSE(icon->isEnabled());
            EXPECT_TRUE(dragged.isEmpty());
            continue;
        }
        ASSERT_EQ(dragged.size(), 1);
        EXPECT_EQ(dragged.first().Url, c.Url);
        // The expected name is built from this case's title, so a title left over from the former
        // page would fail here.
        EXPECT_EQ(dragged.first().Names, QStringList { OxShortcutFileName(c.Title) });
    }
}

TEST_F(FloatingGaps2Test, TheEditorsUrlBoxShowsTheEditedItemsAddressForReadingOnly)
{
    struct TCase {
        const char* Name;
        QString Source;
        QString Shown;
    };
    // The first source has two spaces before the address and one after it, which must not appear
    // in the box. The second has no address, so the box stays empty.
    const TCase cases[] = {
        { "a captured page", QStringLiteral("  http://capture.invalid/article.html "),
            QStringLiteral("http://capture.invalid/article.html") },
        { "an item without a source address", {}, {} },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto place
            = AddStoredPage(QString::fromLatin1(c.Name), "<html><body><p>text</p></body></html>", c.Source);
        QPointer<TFormFloatingHtmlEditor> editorWindow = OpenItemInFloatingHtmlEditor(place->GetRQId());
        ASSERT_TRUE(editorWindow);
        auto* editor = dynamic_cast<TFormHtmlEditor*>(editorWindow->Editor());
        ASSERT_TRUE(editor);
        // Both conditions are needed: the page must have loaded and the editor must have finished
        // its own work before the box is read.
        ASSERT_TRUE(OxWaitUntil([&] { return !editor->IsLoading() && !editor->IsBusy(); }, 60000));

        QComboBox* box = editorWindow->AddressBox();
        ASSERT_TRUE(box);
        auto* toolbar = editorWindow->findChild<QToolBar*>(QStringLiteral("MainToolbar"));
        ASSERT_TRUE(toolbar);
        EXPECT_EQ(box->parentWidget(), toolbar);
        auto* label = toolbar->findChild<QLabel*>(QStringLiteral("lblUrl"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("URL:"));
        EXPECT_EQ(box->currentText(), c.Shown);
        // Typing changes nothing.
        ASSERT_TRUE(box->lineEdit());
        // The keys go straight to the line edit, so a box that accepted input would now contain
        // the typed text.
        QTest::keyClicks(box->lineEdit(), QStringLiteral("typed"));
        EXPECT_EQ(box->currentText(), c.Shown);
    }
}

} // namespace
