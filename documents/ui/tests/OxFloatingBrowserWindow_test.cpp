/*
 * Runs floating browser windows together with the assembled main window, its tabs, its settings
 * and a repository of stored items. Pages come from the test server, and changes to items are
 * committed before a window opens them. The tests check what crosses between windows: a scripted
 * window that becomes a tab, a pop-up block set in one window and obeyed in others, a favourite
 * added in one and opened in another, and a keyword taken from a selection. Menus are refreshed by
 * emitting aboutToShow before their actions are read, and page state is polled because it changes
 * asynchronously.
 */
#include "OxAddressBar.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxUCommandsUi.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxFloatingWindowsTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The assembled main window; a page whose script opens a window.
class FloatingWindowMainTest : public TOxFloatingWindowsTest {
protected:
    void SetUp() override
    {
        TOxFloatingWindowsTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // tested here before the server is used.
        if (HasFatalFailure())
            return;
        Served(QStringLiteral("target.html"), "<html><head><title>Target</title></head><body>target</body></html>");
        opener = Served(QStringLiteral("opener.html"),
            "<html><head><title>Opener</title></head><body><script>window.open('target.html')</script></body></html>");
    }
    QTabWidget* MainTabs() const { return window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain")); }
    // The pages in the main area's tabs.
    QList<TFormBrowser*> TabPages() const
    {
        // Tabs without a browser form in them are skipped, so the list can be shorter than the tab
        // count.
        QList<TFormBrowser*> pages;
        for (int i = 0; i < MainTabs()->count(); ++i)
            if (auto* page = MainTabs()->widget(i)->findChild<TFormBrowser*>())
                pages << page;
        return pages;
    }
    // A floating browser showing the page, its page running scripts.
    TFormFloatingBrowser* FloatingOn(const QString& title, const QString& url)
    {
        // Uses EXPECT because the fatal assertions can only be used in functions returning void. A
        // null window is returned as null, but a page that fails to show its title still returns
        // its window with the failure recorded.
        TFormFloatingBrowser* floating = OpenUrlInFloatingBrowser(url);
        EXPECT_TRUE(floating);
        if (!floating)
            return nullptr;
        // Set after the first address was given to the window, so it is there for the pages the
        // tests navigate to later.
        floating->BrowserForm()->Host()->SetPageScriptsEnabled(true);
        EXPECT_TRUE(Shows(floating->BrowserForm(), title));
        return floating;
    }
    // The menu's action as it stands when the menu opens.
    static QAction* Opened(QMenu* menu, const std::function<bool(QAction*)>& match)
    {
        // The menu updates itself on this signal, so actions are searched only afterwards. Callers
        // look an action up again for each opening instead of relying on an earlier state. The
        // result is null when nothing matches.
        Q_EMIT menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (match(action))
                return action;
        return nullptr;
    }

    QString opener;
};

TEST_F(FloatingWindowMainTest, AScriptsWindowEndsInATabUntilBlockPopupsIsChecked)
{
    // A page without a script, used as a neutral start and later to leave the blocked page.
    const QString blank = Served(QStringLiteral("blank.html"), "<html><head><title>Blank</title></head></html>");
    TFormBrowser* page = OxFormOf(handler->Navigate(blank));
    ASSERT_TRUE(Shows(page, QStringLiteral("Blank")));
    page->Host()->SetPageScriptsEnabled(true);

    // A window without features: its hidden floating browser hands the
    // address to a new tab and goes.
    page->NavigateTo(opener);
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The original page is excluded, so only a separate tab titled Target ends the wait.
            for (TFormBrowser* shown : TabPages())
                if (shown != page && shown->BrowserView()->Title() == QLatin1String("Target"))
                    return true;
            return false;
        },
        60000));
    // The tab can show its page before the hidden window is gone, so the disappearance gets its
    // own wait.
    EXPECT_TRUE(OxWaitUntil([] { return OxFloatingWindows().isEmpty(); }, 10000));
    EXPECT_TRUE(Shows(page, QStringLiteral("Opener"))) << "the opener stays";
    EXPECT_FALSE(page->PopupBlocked());

    // "Block Popups" of a floating window sets the master blocking...
    TFormFloatingBrowser* floating = FloatingOn(QStringLiteral("Blank"), blank);
    ASSERT_TRUE(floating);
    QMenu* tools = floating->findChild<QMenu*>(QStringLiteral("miTools"));
    ASSERT_TRUE(tools);
    QAction* block = Opened(tools, [](QAction* a) { return a->objectName() == QLatin1String("actBlockPopups"); });
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->isChecked());
    block->trigger();
    EXPECT_TRUE(handler->MasterPopupsBlocked());
    // Lower-cased before comparing, so the stored spelling of the boolean does not matter.
    EXPECT_EQ(handler->Settings.GetValue(QStringLiteral("MasterPopupsBlocked")).toLower(), QStringLiteral("true"));

    // ... which stops the windows of the floating page, shown in its status bar,
    const int tabs = MainTabs()->count();
    floating->BrowserForm()->NavigateTo(opener);
    ASSERT_TRUE(OxWaitUntil([&] { return floating->BrowserForm()->PopupBlocked(); }, 30000));
    auto* indicator = floating->findChild<QLabel*>(QStringLiteral("StatusPanel2"));
    ASSERT_TRUE(indicator);
    EXPECT_FALSE(indicator->toolTip().isEmpty());
    // ... and those of the pages in tabs.
    page->NavigateTo(opener);
    ASSERT_TRUE(OxWaitUntil([&] { return page->PopupBlocked(); }, 30000));
    // A window that must not appear cannot be waited for, so half a second is allowed for a
    // wrongly permitted one to turn up before counting.
    QTest::qWait(500);
    EXPECT_EQ(MainTabs()->count(), tabs);
    // The one window left is the floating browser opened above; a second would be an unblocked
    // pop-up.
    EXPECT_EQ(OxFloatingWindows().size(), 1);
    // The main status bar follows the tab in front: another page clears the
    // blocked pop-up's image, the blocking page brings it back.
    const auto blockedImage = [&] {
        // A missing panel gives -2, which differs from the -1 expected for a cleared image, so it
        // cannot pass for one.
        auto* panel = window->findChild<QLabel*>(QStringLiteral("StatusPanel2"));
        return panel ? panel->property("ImageIndex").toInt() : -2;
    };
    // Clicks the centre of the first matching tab, so the switch goes through the same events as a
    // user's click. Tabs without a browser form are passed over, and false means that no tab
    // matched.
    const auto clickTabOf = [&](const std::function<bool(TFormBrowser*)>& which) {
        for (int i = 0; i < MainTabs()->count(); ++i)
            if (auto* shown = MainTabs()->widget(i)->findChild<TFormBrowser*>(); shown && which(shown)) {
                QTest::mouseClick(MainTabs()->tabBar(), Qt::LeftButton, {}, MainTabs()->tabBar()->tabRect(i).center());
                return true;
            }
        return false;
    };
    // Any tab other than the blocking page will do, such as the Target tab opened at the start.
    ASSERT_TRUE(clickTabOf([&](TFormBrowser* shown) { return shown != page; }));
    EXPECT_TRUE(OxWaitUntil([&] { return blockedImage() == -1; }, 5000)) << blockedImage();
    ASSERT_TRUE(clickTabOf([&](TFormBrowser* shown) { return shown == page; }));
    EXPECT_TRUE(OxWaitUntil([&] { return blockedImage() == 3; }, 5000)) << blockedImage();

    // Unchecked again, the indicator clears with the next page.
    block = Opened(tools, [](QAction* a) { return a->objectName() == QLatin1String("actBlockPopups"); });
    // The action is fetched again after a new opening, so this checks the state the menu shows and
    // not the one left by the trigger.
    EXPECT_TRUE(block->isChecked());
    block->trigger();
    EXPECT_FALSE(handler->MasterPopupsBlocked());
    floating->BrowserForm()->NavigateTo(blank);
    ASSERT_TRUE(Shows(floating->BrowserForm(), QStringLiteral("Blank")));
    EXPECT_TRUE(indicator->toolTip().isEmpty());
}

// A stored page whose item hides Flash says so in the status bar with a
// picture that means something and a hint, not a bare square.
TEST_F(FloatingWindowMainTest, APageThatHidesFlashSaysSoInTheStatusBar)
{
    const auto place = AddStoredPage(
        QStringLiteral("Stored"), "<html><head><title>Stored</title></head><body>stored</body></html>");
    // Its item asks for Flash to be hidden; a new item shows it.
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(place->GetToItemRQId()));
    // The item must start with Flash shown, otherwise hiding it below would change nothing and the
    // test would prove little.
    ASSERT_TRUE(file && file->GetFlashAnimEnabled());
    file->SetFlashAnimEnabled(false);
    // Committed before the item is opened, so that the page is shown with the changed setting.
    CommitMainUpdates();
    handler->OpenItem(place, olocMainPgCtl, olmDefault, omodDefault);
    QLabel* panel = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            panel = window->findChild<QLabel*>(QStringLiteral("StatusPanel4"));
            // The panel is looked up on every poll and kept in the outer variable, which the
            // checks after the wait then use.
            return panel && panel->property("ImageIndex").toInt() == 5;
        },
        30000));
    OxSaveScreenshot(window.get(), QStringLiteral("StatusBarFlashHidden"));
    EXPECT_EQ(panel->toolTip(), QStringLiteral("Flash animations are hidden on this page"));
    // The style's stop icon is the bare square meant above. Both are compared as images of their
    // pixels, with the icon drawn at 16 by 16.
    EXPECT_NE(panel->pixmap().toImage(),
        QApplication::style()->standardIcon(QStyle::SP_MediaStop).pixmap(16, 16).toImage());
}

TEST_F(FloatingWindowMainTest, AFavouriteAddedInOneWindowOpensInAnother)
{
    const QString target = server->Url(QStringLiteral("/files/target.html"));
    TFormFloatingBrowser* first = FloatingOn(QStringLiteral("Target"), target);
    ASSERT_TRUE(first);
    QAction* add = Opened(
        first->FavoritesMenu(), [](QAction* a) { return a->objectName() == QLatin1String("miAddToFavorites"); });
    ASSERT_TRUE(add);
    // The answer is set before the trigger, because adding the favourite asks for its name during
    // that call. Exactly one prompt is expected.
    prompter.AnswerInput(QStringLiteral("My target"));
    add->trigger();
    ASSERT_EQ(prompter.InputPrompts.size(), 1);

    // Another window reads the favourites when its menu opens; the entry
    // shows its page there and leaves the item the window showed.
    std::shared_ptr<IOxCvRelationship> place;
    // The place receives the relationship that puts the item under the root, and its id is what
    // the second window is opened with.
    auto item = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("An item"), &place);
    std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(
        Served(QStringLiteral("item.html"), "<html><head><title>Item</title></head></html>"));
    CommitMainUpdates();
    TFormFloatingBrowser* second = OpenItemInFloatingBrowser(place->GetRQId());
    ASSERT_TRUE(second);
    ASSERT_TRUE(Shows(second->BrowserForm(), QStringLiteral("Item")));
    // The window is tied to the item at first. After the favourite is opened the same call must
    // give an empty id, which shows that the page no longer belongs to the item.
    EXPECT_EQ(second->BrowserForm()->Relship(), place->GetRQId());
    QAction* entry
        = Opened(second->FavoritesMenu(), [&](QAction* a) { return a->text() == QLatin1String("My target"); });
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->toolTip(), target);
    entry->trigger();
    ASSERT_TRUE(Shows(second->BrowserForm(), QStringLiteral("Target")));
    EXPECT_EQ(second->BrowserForm()->Relship(), TOxRQId());
    // Opening the favourite in the second window must leave the first one on its own page.
    EXPECT_EQ(first->BrowserForm()->PageUrl(), target);
}

TEST_F(FloatingWindowMainTest, AddKeywordForThisItemTakesTheSelectedWord)
{
    std::shared_ptr<IOxCvRelationship> place;
    auto item = AddChild(RootItem(), OxItemTypeFile, QStringLiteral("Zoo page"), &place);
    std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(Served(QStringLiteral("zoo.html"),
        "<html><head><title>Zoo</title></head><body><p>The <b id='word'>Zebra</b> sleeps.</p></body></html>"));
    CommitMainUpdates();
    TFormFloatingBrowser* floating = OpenItemInFloatingBrowser(place->GetRQId());
    ASSERT_TRUE(floating);
    TFormBrowser* page = floating->BrowserForm();
    ASSERT_TRUE(Shows(page, QStringLiteral("Zoo")));
    QAction* keyword = floating->Action(QStringLiteral("actAddKeyword"));
    ASSERT_TRUE(keyword);
    QMenu* tools = floating->findChild<QMenu*>(QStringLiteral("miTools"));
    ASSERT_TRUE(tools);
    Q_EMIT tools->aboutToShow();
    EXPECT_FALSE(keyword->isEnabled()) << "nothing selected";

    // Page scripts are not switched on in this test, so the selection is made through the helper.
    // The range covers only the contents of the bold element, leaving out the words around it.
    OxRunInAgentWorld(*page->Host(),
        QStringLiteral("var range = document.createRange();"
                       " range.selectNodeContents(document.getElementById('word'));"
                       " getSelection().removeAllRanges(); getSelection().addRange(range); true"));
    // The selection is made in the page's process and reaches the view later, so it is polled.
    ASSERT_TRUE(OxWaitUntil([&] { return page->Host()->View()->selectedText() == QLatin1String("Zebra"); }, 20000));
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The action's state is refreshed when the menu opens, so the signal is sent again on
            // each poll; waiting alone could leave a stale state.
            Q_EMIT tools->aboutToShow();
            return keyword->isEnabled();
        },
        20000));
    keyword->trigger();

    // The item, read back from its repository, has the keyword.
    auto root = TOxKeywordIndexNode::CreateRoot(MainCmdContext(), OpenReposInfoSvcs(place->GetRQId().ReposId));
    // Having this node does not prove that the item got the keyword. The proof is the comparison
    // of its id with the ids read from the item.
    TOxKeywordIndexNode* node = root->FindOrAddChild(QStringLiteral("Zebra"));
    node->Load();
    QList<qint32> ids;
    // The argument is a bit mask with only the keyword type's bit set, so the iterator is asked
    // for that type alone.
    const auto extensions = FindItem(place->GetToItemRQId(), true)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        if (auto* extension = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get()))
            ids << extension->GetKwdId();
    // Whole lists are compared, so a missing, extra or duplicate keyword fails as well as a wrong
    // one.
    EXPECT_EQ(ids, QList<qint32> { node->KwdId });
}

} // namespace
