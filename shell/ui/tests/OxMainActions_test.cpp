/*
 * Exercises the actions, menus and toolbars of a main window in two settings: a plain window
 * holding a note editor and a browser widget, and a window over a repository with a navigation
 * tree. Recording handlers log what was executed and answer the enabled and checked questions from
 * sets, so a test changes a set and then has the handlers asked again. Handlers run only while a
 * TDM1 exists and is not exiting, which is why tests create one and move its state. Menus are
 * really popped up, because opening is what rebuilds some of them, and are compared as text.
 */
#include "OxDataModule.h"
#include "OxMainActions.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvNoteItem.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUObserverChangeCtlr.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Logs the calls it gets and takes its answers from the two sets, which tests edit directly. An
// action is enabled unless its name is in Disabled, and unchecked unless its name is in Checked.
class TRecordingHandler : public IOxActionHandler {
public:
    void UpdateAction(const TOxMainActionDef& action, TOxActionState& state) override
    {
        state.Enabled = !Disabled.contains(action.Name);
        state.Checked = Checked.contains(action.Name);
    }
    void ExecuteAction(const TOxMainActionDef& action) override
    {
        // The name is logged before the throw, so a failing execution still leaves its trace in
        // Executed.
        Executed << action.Name;
        if (Throw)
            throw std::runtime_error("handler failed");
    }
    void SetActionItemId(const TOxMainActionDef& action, const TOxRQId& itemId) override
    {
        // Many menu entries can share one action and differ in the item id alone, so the id sets
        // the state for the action's name. An id found in Disabled puts the name there too, and
        // the next id that is not listed takes it out again. The entry "all" prevents that removal
        // and so keeps the action off whatever the id.
        ItemIds << action.Name + QLatin1Char(' ') + itemId.EntityId;
        if (Disabled.contains(itemId.EntityId))
            Disabled.insert(action.Name);
        else if (!Disabled.contains(QStringLiteral("all")))
            Disabled.remove(action.Name);
    }
    QStringList ItemIds;
    QStringList Executed;
    QSet<QString> Disabled;
    QSet<QString> Checked;
    bool Throw = false;
};

// The names a menu or bar shows, "|" for a group line, "name=caption" where
// an entry's caption is its own.
QString Describe(const QList<QAction*>& actions)
{
    QStringList parts;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            parts << QStringLiteral("|");
            continue;
        }
        // The link property is looked at before the sub-menu and the object name, so that a link
        // is written with the action it runs and its own caption, as in "actOpenFloating=New
        // Floating &Window".
        const QString link = action->property("OxLinkOf").toString();
        if (!link.isEmpty())
            parts << link + QLatin1Char('=') + action->text();
        else if (action->menu())
            parts << action->menu()->objectName();
        else
            parts << action->objectName();
    }
    return parts.join(QLatin1Char(' '));
}

// Writes table entries in the notation of Describe, so that a definition can be compared with a
// live menu or toolbar as one string. A caption is added just where the table gives an action
// entry its own, as in "actNtInsertFiles=File Attachment...".
QString DescribeEntries(const QList<TOxBarEntry>& items)
{
    QStringList parts;
    for (const TOxBarEntry& entry : items) {
        if (entry.Kind == beSeparator)
            parts << QStringLiteral("|");
        else if (entry.Kind == beAction && !entry.Caption.isEmpty())
            parts << entry.Name + QLatin1Char('=') + entry.Caption;
        else
            parts << entry.Name;
    }
    return parts.join(QLatin1Char(' '));
}

class MainActions : public ::testing::Test {
protected:
    // Leaves the data module out on purpose: a test that needs handlers to run calls StartRunning,
    // and one that wants the state before that simply does not.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FWindow = std::make_unique<QMainWindow>();
        FWindow->resize(1100, 600);
        auto* central = new QWidget(FWindow.get());
        auto* layout = new QVBoxLayout(central);
        FPlain = new QLineEdit(central);
        FPlain->setObjectName(QStringLiteral("plain"));
        FNoteEditor = new QWidget(central);
        // The kind is set on the container while the focus goes to the line edit inside it, so the
        // kind of the focused form has to be found from a child widget.
        TOxMainActions::SetFormKind(FNoteEditor, fkNoteEditor);
        FNoteText = new QLineEdit(FNoteEditor);
        (new QVBoxLayout(FNoteEditor))->addWidget(FNoteText);
        FBrowser = new QWidget(central);
        TOxMainActions::SetFormKind(FBrowser, fkBrowser);
        FBrowserText = new QLineEdit(FBrowser);
        (new QVBoxLayout(FBrowser))->addWidget(FBrowserText);
        layout->addWidget(FPlain);
        layout->addWidget(FNoteEditor);
        layout->addWidget(FBrowser);
        layout->addStretch();
        FWindow->setCentralWidget(central);
        FActions = std::make_unique<TOxMainActions>(FWindow.get(), FDir.path());
        FActions->OnException = [this](const std::exception& error) { Reported << QString::fromUtf8(error.what()); };
        FActions->Install();
    }

    void TearDown() override
    {
        // The actions were built on the window and go before it. The data module is not reset
        // here; as a member it lives until the fixture itself is destroyed, after both of them.
        FActions.reset();
        FWindow.reset();
    }

    void StartRunning()
    {
        FDM = std::make_unique<TDM1>();
        FDM->SetAppState(apsRunning);
    }

    void ShowActive()
    {
        FWindow->show();
        FWindow->activateWindow();
        // Focus and keyboard shortcuts work in an active window, so being visible is not enough
        // for the tests that send keys.
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }

    // Opens a menu as the user does, so that its rules run, and reads it.
    QString Opened(QMenu* menu)
    {
        menu->popup(QPoint(10, 10));
        const QString text = Describe(menu->actions());
        menu->hide();
        return text;
    }

    // Declared first and therefore destroyed last, so the folder is still there while the members
    // below are torn down.
    QTemporaryDir FDir;
    std::unique_ptr<TDM1> FDM;
    std::unique_ptr<QMainWindow> FWindow;
    std::unique_ptr<TOxMainActions> FActions;
    QLineEdit* FPlain = nullptr;
    QWidget* FNoteEditor = nullptr;
    QLineEdit* FNoteText = nullptr;
    QWidget* FBrowser = nullptr;
    QLineEdit* FBrowserText = nullptr;
    QStringList Reported;
};

TEST_F(MainActions, EveryActionOnceWithItsKeyNoKeyBoundTwice)
{
    QHash<QKeySequence, QString> windowKeys;
    for (const TOxMainActionDef& def : OxMainActionTable()) {
        SCOPED_TRACE(def.Name.toStdString());
        // The search covers the whole window, so an action created a second time for some menu or
        // toolbar would raise the count above one.
        const QList<QAction*> named = FWindow->findChildren<QAction*>(def.Name);
        ASSERT_EQ(named.size(), 1);
        QAction* action = named.first();
        EXPECT_EQ(FActions->Action(def.Name), action);
        EXPECT_EQ(action->text(), def.Caption);
        EXPECT_EQ(action->toolTip(), OxActionHintText(def));
        EXPECT_FALSE(action->isEnabled()); // no handler yet
        EXPECT_EQ(action->shortcut(), QKeySequence(def.Shortcut, QKeySequence::PortableText));
        if (!def.Shortcut.isEmpty())
            EXPECT_FALSE(action->shortcut().isEmpty()); // the key text parsed
        EXPECT_EQ(FWindow->actions().contains(action), def.Scope == ssWindow);
    }
    // Everything bound on the window, actions and links alike.
    for (QAction* action : FWindow->findChildren<QAction*>()) {
        // A key limited to a widget and its children may repeat a window key, as Ctrl+F does for
        // rvActionFind1 and actFindOnPage, so such actions stay out of the comparison. What
        // remains must be unique, because Qt runs neither of two actions that answer the same key
        // at once.
        if (action->shortcut().isEmpty() || action->shortcutContext() == Qt::WidgetWithChildrenShortcut)
            continue;
        EXPECT_FALSE(windowKeys.contains(action->shortcut()))
            << action->shortcut().toString().toStdString() << ": " << action->objectName().toStdString() << " and "
            << windowKeys.value(action->shortcut()).toStdString();
        windowKeys.insert(action->shortcut(), action->objectName());
    }
    EXPECT_EQ(windowKeys.value(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))), QStringLiteral("actRedo"));
    EXPECT_EQ(windowKeys.value(QKeySequence(QKeySequence::Delete)), QStringLiteral("actDelete"));
}

TEST_F(MainActions, KeysRunTheirActionsWithTheMenusClosed)
{
    StartRunning();
    TRecordingHandler main;
    TRecordingHandler notes;
    FActions->SetHandler(ahMainCmdH, &main);
    FActions->SetHandler(ahNotesCmdH, &notes);
    // Gives the editor's keys their reach. F7 pressed in the plain field therefore runs nothing,
    // while the same key in the editor's text runs rvActionAddictSpell31.
    FActions->AttachNoteEditor(FNoteEditor);
    ShowActive();

    FPlain->setFocus();
    QTest::keyClick(FPlain, Qt::Key_F5);
    QTest::keyClick(FPlain, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(FPlain, Qt::Key_F7); // the editor's key, outside the editor
    EXPECT_EQ(main.Executed, QStringList({ "actRefresh", "actSeqNrInc" }));
    EXPECT_TRUE(notes.Executed.isEmpty());

    FNoteText->setFocus();
    QTest::keyClick(FNoteText, Qt::Key_F7);
    QTest::keyClick(FNoteText, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(notes.Executed, QStringList({ "rvActionAddictSpell31", "rvActionFontBold1" }));
    // A key of both the window and the editor: the editor's, while it has the focus.
    QTest::keyClick(FNoteText, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(notes.Executed.last(), QStringLiteral("rvActionFind1"));
    // The unchanged list shows that the window's own Ctrl+F did not run along with the editor's.
    EXPECT_EQ(main.Executed, QStringList({ "actRefresh", "actSeqNrInc" }));
    FPlain->setFocus();
    QTest::keyClick(FPlain, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(main.Executed.last(), QStringLiteral("actFindOnPage"));
    EXPECT_EQ(notes.Executed.last(), QStringLiteral("rvActionFind1"));
    // After the round through the editor the window action must hold its key again, or at least
    // never have lost it for good.
    EXPECT_EQ(FActions->Action(QStringLiteral("actFindOnPage"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));

    // A disabled action takes no key.
    main.Disabled.insert(QStringLiteral("actRefresh"));
    // Editing the set does not touch the QAction by itself; this call has the handlers answer
    // anew.
    FActions->UpdateActions();
    main.Executed.clear();
    QTest::keyClick(FPlain, Qt::Key_F5);
    EXPECT_TRUE(main.Executed.isEmpty());
    EXPECT_TRUE(Reported.isEmpty());
}

TEST_F(MainActions, HandlersDecideAndTheExitingProgramRunsNothing)
{
    TRecordingHandler main;
    TRecordingHandler window;
    FActions->SetHandler(ahMainCmdH, &main);
    FActions->SetHandler(ahMainWindow, &window);
    QAction* refresh = FActions->Action(QStringLiteral("actRefresh"));
    QAction* zoom = FActions->Action(QStringLiteral("actTextZoomLarge"));
    QAction* custom = FActions->Action(QStringLiteral("actOpticalZoomCustom"));
    QAction* reply = FActions->Action(QStringLiteral("actDiscReply"));

    // No data module yet: still exiting as far as handlers go.
    EXPECT_FALSE(refresh->isEnabled());
    // Qt ignores trigger() on a disabled action, so it is enabled by hand; otherwise the empty log
    // would not show that the missing data module is what stops the handler.
    refresh->setEnabled(true);
    refresh->trigger();
    EXPECT_TRUE(main.Executed.isEmpty());

    StartRunning();
    main.Checked.insert(QStringLiteral("actTextZoomLarge"));
    FActions->UpdateActions();
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(zoom->isChecked());
    EXPECT_TRUE(custom->isEnabled());
    EXPECT_FALSE(reply->isEnabled()); // the discussions handler is not there
    refresh->trigger();
    custom->trigger();
    // Each action reaches the handler of its own kind: the zoom command belongs to ahMainWindow
    // and must not appear in the log of ahMainCmdH.
    EXPECT_EQ(main.Executed, QStringList { "actRefresh" });
    EXPECT_EQ(window.Executed, QStringList { "actOpticalZoomCustom" });

    // A link with its own caption runs the action it stands for.
    QMenu* view = FActions->Menu(QStringLiteral("mView"));
    QAction* floating = nullptr;
    for (QAction* action : view->actions())
        if (action->property("OxLinkOf").toString() == QLatin1String("actOpenFloating"))
            floating = action;
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->text(), QStringLiteral("New Floating &Window"));
    // A link carries no key, since the same key on the action and on its link would be bound twice
    // in one window.
    EXPECT_TRUE(floating->shortcut().isEmpty());
    floating->trigger();
    EXPECT_EQ(main.Executed.last(), QStringLiteral("actOpenFloating"));
    main.Disabled.insert(QStringLiteral("actOpenFloating"));
    FActions->UpdateActions();
    // Disabling is done under the action's name, and the link has to follow it without being asked
    // about separately.
    EXPECT_FALSE(floating->isEnabled());

    // A handler's error is reported, not thrown through the event loop.
    main.Throw = true;
    // An exception must not leave a slot through Qt's event delivery, so it has to be caught on
    // the way and end up in OnException. The text arrives there unchanged.
    refresh->trigger();
    EXPECT_EQ(Reported, QStringList { "handler failed" });
    main.Throw = false;

    // The window's own buttons: off until their handler is given.
    QAction* exitItem = FActions->Item(QStringLiteral("miFileExit"));
    ASSERT_NE(exitItem, nullptr);
    EXPECT_FALSE(exitItem->isEnabled());
    int exits = 0;
    // The item is found as "miFileExit" but its handler is given under "miFileExitClick". Setting
    // it enables the item at once, with no call to UpdateActions.
    FActions->SetItemHandler(QStringLiteral("miFileExitClick"), [&] { ++exits; });
    EXPECT_TRUE(exitItem->isEnabled());
    exitItem->trigger();
    EXPECT_EQ(exits, 1);

    FDM->SetAppState(apsExiting);
    main.Executed.clear();
    window.Executed.clear();
    refresh->trigger();
    custom->trigger();
    exitItem->trigger();
    // With the name in Disabled, asking the handler would turn the action off. That it stays
    // enabled below proves that UpdateActions does not ask while the program is exiting.
    main.Disabled.insert(QStringLiteral("actRefresh"));
    FActions->UpdateActions();
    EXPECT_TRUE(main.Executed.isEmpty());
    EXPECT_TRUE(window.Executed.isEmpty());
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(refresh->isEnabled()); // not asked while exiting

    FDM->SetAppState(apsRunning);
    FActions->SetHandler(ahMainCmdH, nullptr);
    // Taking the handler away disables its actions immediately; nothing here calls UpdateActions
    // after the change.
    EXPECT_FALSE(refresh->isEnabled());
}

TEST_F(MainActions, MenusFollowTheFocusedForm)
{
    StartRunning();
    ShowActive();
    QMenu* insert = FActions->Menu(QStringLiteral("mInsert"));
    QMenu* format = FActions->Menu(QStringLiteral("mFormat"));
    QMenu* table = FActions->Menu(QStringLiteral("mTable"));

    // The browser offers no formatting and no tables, so both menus come up empty, and their
    // titles must already be disabled from the change of focus.
    FBrowserText->setFocus();
    EXPECT_EQ(Opened(format), QString());
    EXPECT_EQ(Opened(table), QString());
    // Their titles say so before they open.
    EXPECT_FALSE(format->menuAction()->isEnabled());
    EXPECT_FALSE(table->menuAction()->isEnabled());
    EXPECT_TRUE(insert->menuAction()->isEnabled());
    EXPECT_EQ(Opened(insert), QStringLiteral("actAddKeyword"));

    FNoteText->setFocus();
    EXPECT_TRUE(format->menuAction()->isEnabled());
    EXPECT_TRUE(table->menuAction()->isEnabled());
    // The expected text is built from the table for the same form kind, so it follows changes to
    // the table; the fixed beginnings and endings around it pin down a few entries by name.
    EXPECT_EQ(Opened(insert), DescribeEntries(OxRebuiltMenuEntries(QStringLiteral("mInsert"), fkNoteEditor)));
    EXPECT_TRUE(Opened(insert).startsWith(QStringLiteral("actNtInsertFiles=File Attachment... rvActionInsertFile1")));
    EXPECT_EQ(Opened(table), DescribeEntries(OxRebuiltMenuEntries(QStringLiteral("mTable"), fkNoteEditor)));
    EXPECT_EQ(FActions->Menu(QStringLiteral("mTableInsert"))->actions().size(), 6);
    const QString noteFormat = Opened(format);
    EXPECT_TRUE(noteFormat.startsWith(QStringLiteral("rvActionFontEx1 rvActionFontBold1")));
    EXPECT_TRUE(noteFormat.endsWith(QStringLiteral("| actNtSuperscript actNtSubscript")));

    // Back in a plain control of the window: only the keyword entry, and the
    // note editor's entries are gone, not added to.
    FPlain->setFocus();
    EXPECT_EQ(Opened(insert), QStringLiteral("actAddKeyword"));
    EXPECT_EQ(Opened(format), QString());

    FWindow->setFocus();
    FPlain->clearFocus();
    // From here on the form kind comes from this callback and no longer from the real focus. The
    // kind fkNone leaves the menu empty, whereas a plain control of the window still gets the
    // keyword entry.
    FActions->FocusedFormKind = [] { return fkNone; };
    EXPECT_EQ(Opened(insert), QString());

    // While exiting the menu is left as it was.
    FActions->FocusedFormKind = [] { return fkHtmlEditor; };
    FDM->SetAppState(apsExiting);
    // The menu is still empty from the round with fkNone. Were it rebuilt now, the entries for
    // fkHtmlEditor would appear, as they do once the state is back to running.
    EXPECT_EQ(Opened(insert), QString());
    FDM->SetAppState(apsRunning);
    EXPECT_EQ(Opened(insert),
        QStringLiteral("actDocInsertHyperlink actDocInsertPicture=&Picture... actDocInsertHR | actAddKeyword"));
}

TEST_F(MainActions, ViewToolbarsCopyTheFormsToolbars)
{
    StartRunning();
    QToolBar* mainBar = FActions->Toolbar(QStringLiteral("MainViewToolbar"));
    QToolBar* auxBar = FActions->AuxViewToolbar();
    auto* address = new QLineEdit;
    address->setObjectName(QStringLiteral("address"));
    // There is one address widget for both view toolbars, so each update has to move it to the bar
    // that shows a browser; its parent tells where it went.
    FActions->SetContainerWidget(QStringLiteral("miBwsrAddressBar"), address);
    QList<QToolBar*> fitted;
    FActions->OnFitAddressBox = [&](QToolBar* bar) { fitted << bar; };

    EXPECT_TRUE(mainBar->actions().isEmpty());
    // The first kind fills the main bar and the last one the second bar. The second bar is shown
    // when the flag is set and the two kinds differ, so the later call with fkBrowser twice hides
    // it in spite of the flag.
    FActions->UpdateViewToolbars(fkHtmlEditor, true, fkBrowser);
    EXPECT_EQ(Describe(mainBar->actions()), Describe(FActions->Toolbar(QStringLiteral("HtmlEditToolbar"))->actions()));
    EXPECT_EQ(
        Describe(auxBar->actions()), DescribeEntries(OxFindToolbarDef(QStringLiteral("DocBrowserToolbar"))->Items));
    EXPECT_FALSE(auxBar->isHidden());
    EXPECT_EQ(fitted, (QList<QToolBar*> { mainBar, auxBar }));
    // The one address box went to the bar that shows it; each bar has its own font lists.
    EXPECT_EQ(address->parentWidget(), auxBar);
    // One list belongs to the Html toolbar itself and one to its copy in the main view bar. The
    // copy's is the last, and it has to arrive already filled and with a current size.
    EXPECT_EQ(FActions->Combos(QStringLiteral("actDocFontSize")).size(), 2);
    QComboBox* size = FActions->Combos(QStringLiteral("actDocFontSize")).last();
    EXPECT_EQ(size->currentText(), QStringLiteral("3 (12 pt)"));
    EXPECT_EQ(size->count(), 7);
    // The back button keeps its history drop-down in the copy.
    auto* back = qobject_cast<QToolButton*>(auxBar->widgetForAction(FActions->Action(QStringLiteral("actDocBack"))));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->menu(), FActions->Menu(QStringLiteral("ppBrowserBHistory")));

    FActions->UpdateViewToolbars(fkBrowser, true, fkBrowser);
    EXPECT_TRUE(auxBar->isHidden());
    EXPECT_EQ(address->parentWidget(), mainBar);
    EXPECT_EQ(FActions->Combos(QStringLiteral("actDocFontSize")).size(), 1); // the copy's list went with it

    FActions->UpdateViewToolbars(fkBrowser, true, fkNoteEditor);
    EXPECT_FALSE(auxBar->isHidden());
    EXPECT_TRUE(Describe(auxBar->actions()).startsWith(QStringLiteral("rvActionFontEx1 miNtFontName miNtFontSize")));

    FDM->SetAppState(apsExiting);
    // Even after ForgetViewToolbars an update while exiting must change nothing, so the address
    // box keeps the parent it got from the last update before that.
    FActions->ForgetViewToolbars();
    FActions->UpdateViewToolbars(fkDiscPane, false, fkNone);
    EXPECT_EQ(address->parentWidget(), mainBar);
}

TEST_F(MainActions, ToolbarLayoutRoundTripThroughItsFile)
{
    ShowActive();
    QToolBar* standard = FActions->Toolbar(QStringLiteral("StandardToolbar"));
    QToolBar* search = FActions->Toolbar(QStringLiteral("SimpleSearchToolbar"));
    EXPECT_EQ(FWindow->toolBarArea(search), Qt::TopToolBarArea);
    EXPECT_FALSE(FActions->LoadLayout()); // no file yet
    // Two changes are made, one bar hidden and one moved to the left, so that the file has to
    // carry both visibility and position.
    standard->hide();
    FWindow->addToolBar(Qt::LeftToolBarArea, search);
    ASSERT_TRUE(FActions->SaveLayout());
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("MainBarManagerSettings.ini"))));

    // The second window shares the folder and reads what the first one wrote. It is declared
    // before its actions, so the actions are destroyed first, in the same order as in TearDown.
    QMainWindow second;
    TOxMainActions actions(&second, FDir.path());
    // The toolbars must exist before a layout can be applied to them, so Install comes ahead of
    // LoadLayout.
    actions.Install();
    second.show();
    ASSERT_TRUE(actions.LoadLayout());
    EXPECT_TRUE(actions.Toolbar(QStringLiteral("StandardToolbar"))->isHidden());
    EXPECT_EQ(second.toolBarArea(actions.Toolbar(QStringLiteral("SimpleSearchToolbar"))), Qt::LeftToolBarArea);
    EXPECT_FALSE(actions.Toolbar(QStringLiteral("HtmlEditToolbar"))->isHidden());

    // A layout that is not one leaves the bars as they are.
    QFile file(FDir.filePath(QStringLiteral("MainBarManagerSettings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Section and keys are in place, but the state is one that LoadLayout must refuse. It has to
    // return false and leave the bars where Install put them, not apply a part of it.
    file.write("[MainBarManager]\nVersion=1\nState=AAECAwQFBgc=\n");
    file.close();
    QMainWindow third;
    TOxMainActions fresh(&third, FDir.path());
    fresh.Install();
    third.show();
    EXPECT_FALSE(fresh.LoadLayout());
    EXPECT_FALSE(fresh.Toolbar(QStringLiteral("StandardToolbar"))->isHidden());
    EXPECT_EQ(third.toolBarArea(fresh.Toolbar(QStringLiteral("SimpleSearchToolbar"))), Qt::TopToolBarArea);
}

TEST_F(MainActions, ToolbarListShowsTheListedBars)
{
    QMenu* list = FActions->Menu(QStringLiteral("mViewToolbars"));
    ASSERT_NE(list, nullptr);
    list->popup(QPoint(10, 10));
    QStringList titles;
    for (QAction* action : list->actions())
        titles << action->text();
    list->hide();
    // The whole list is compared, so a further bar or another order fails as well as a missing
    // title.
    EXPECT_EQ(titles, QStringList({ "Standard Tools", "SimpleSearchTool", "Html Editor Tools", "Email Tools" }));
}

TEST_F(MainActions, WindowWithMenusAndToolbars)
{
    StartRunning();
    TRecordingHandler handler;
    // One handler serves five kinds, so whatever the window runs ends up in a single log.
    for (TOxActionHandlerKind kind : { ahMainCmdH, ahDocCmdH, ahNotesCmdH, ahDiscCmdH, ahMainWindow })
        FActions->SetHandler(kind, &handler);
    handler.Disabled = { QStringLiteral("actPaste"), QStringLiteral("actDocStop") };
    FActions->UpdateActions();
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search Pattern"));
    FActions->SetContainerWidget(QStringLiteral("cbSimpleSearch"), search);
    auto* address = new QLineEdit(QStringLiteral("https://example.org/"));
    FActions->SetContainerWidget(QStringLiteral("miBwsrAddressBar"), address);
    FActions->SetContainerWidget(QStringLiteral("miMenuAnim"), new QLabel(QStringLiteral("  ")));
    FActions->UpdateViewToolbars(fkBrowser, false, fkNone);
    // Hides the bars that belong to single forms. The loop below then expects three visible ones,
    // the view toolbar, which shows the browser's buttons, and the standard and search bars.
    FActions->HideFormToolbars();
    FWindow->resize(1700, 500);
    ShowActive();
    EXPECT_EQ(FWindow->menuBar()->actions().size(), 10);
    for (const TOxToolbarDef& bar : OxToolbarTable())
        EXPECT_EQ(FActions->Toolbar(bar.Name)->isVisible(),
            bar.Name == QLatin1String("MainViewToolbar") || bar.Name == QLatin1String("StandardToolbar")
                || bar.Name == QLatin1String("SimpleSearchToolbar"))
            << bar.Name.toStdString();
    EXPECT_EQ(address->parentWidget(), FActions->Toolbar(QStringLiteral("MainViewToolbar")));
    EXPECT_EQ(search->parentWidget(), FActions->Toolbar(QStringLiteral("SimpleSearchToolbar")));
    // The search bar's entry keeps the action's caption with a hint of its own.
    QAction* advanced = FActions->Toolbar(QStringLiteral("SimpleSearchToolbar"))->actions().first();
    EXPECT_EQ(advanced->text(), QStringLiteral("Advanced Search..."));
    // The entry is an action of its own: its longer hint must not spill over to actAdvSearch,
    // whose hint is checked next, and yet triggering it runs actAdvSearch.
    EXPECT_EQ(advanced->toolTip(), QStringLiteral("Advanced Search: Find items in Cv"));
    EXPECT_EQ(
        FActions->Action(QStringLiteral("actAdvSearch"))->toolTip(), QStringLiteral("Find items in your repository"));
    advanced->trigger();
    EXPECT_EQ(handler.Executed, QStringList { "actAdvSearch" });
    OxSaveScreenshot(FWindow.get(), QStringLiteral("MainActionsWindow"));

    QMenu* file = FActions->Menu(QStringLiteral("mFile"));
    file->popup(FWindow->mapToGlobal(QPoint(0, 20)));
    // A pop-up has to be on the screen before it is grabbed, or the picture could be taken ahead
    // of its first painting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    OxSaveScreenshot(file, QStringLiteral("MainActionsFileMenu"));
    file->hide();
    QMenu* popup = FActions->Menu(QStringLiteral("BrowserPopup"));
    popup->popup(FWindow->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    OxSaveScreenshot(popup, QStringLiteral("MainActionsBrowserPopup"));
    popup->hide();
}

// The repositories controller of the test: its one open repository.
// The window over a real repository, its navigation tree registered with the
// data module as the main window does.
class MainActionsOverRepository : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        // The item classes are registered ahead of the base SetUp, after which infoSvcs can be
        // used to build the controller.
        RegisterCvNoteItemClass();
        RegisterCvDiscServerItemClass();
        RegisterCvDiscGroupItemClass();
        RegisterCvDiscPostingItemClass();
        InfoSvcsTest::SetUp();
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        // The global receives a plain pointer while the fixture keeps ownership, so TearDown has
        // to clear it before the controller is destroyed.
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
        dm->SetAppState(apsRunning);
        window = std::make_unique<QMainWindow>();
        actions = std::make_unique<TOxMainActions>(window.get(), QString());
        actions->OnException = [this](const std::exception& error) { reported << QString::fromUtf8(error.what()); };
        actions->Install();
        actions->SetHandler(ahMainCmdH, &handler);
        // The same handler takes the main and the discussion commands, so both kinds of entry in
        // the tree's pop-up are logged together.
        actions->SetHandler(ahDiscCmdH, &handler);
    }

    void TearDown() override
    {
        // The order matters. The view goes with the window and reads a model that is held by a
        // record in the data module's list, so the window goes before dm. The global controller is
        // cleared next, and the base class, whose infoSvcs the others work on, comes last.
        actions.reset();
        window.reset();
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    // Shows the tree with what was committed so far.
    void ShowTree()
    {
        // The record ties root, model and view together and is handed to the data module's list,
        // through which the actions can find the tree. The fixture keeps plain pointers to view
        // and model, valid until TearDown. Call this after Commit, because the tree is populated
        // here from what is stored.
        auto* rec = new TOxNavTreeRec;
        rec->RootItemId = Root()->GetRQId();
        rec->TreeModel = std::make_unique<TOxNavTreeModel>();
        rec->TreeModel->SetSource(&dm->NavTreeSource());
        view = new TOxNavTreeView(rec->TreeModel.get(), window.get());
        rec->TreeView = view;
        dm->NavTreeList().Add(rec);
        rec->TreeModel->PopulateNavTree(rec->RootItemId);
        model = rec->TreeModel.get();
        window->setCentralWidget(view);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view->setFocus();
    }

    void Select(const QStringList& captions)
    {
        // Looks at the top-level rows of the model alone. A caption without a row there selects
        // nothing and raises no failure, and an empty list just clears the selection.
        view->selectionModel()->clearSelection();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (captions.contains(index.data().toString()))
                view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QString Opened(QMenu* menu)
    {
        menu->popup(QPoint(10, 10));
        // The text is taken while the menu is open, since entries appended on opening are removed
        // again when it closes.
        const QString text = Describe(menu->actions());
        menu->hide();
        return text;
    }

    // Captions and state of the template menu, sub-menus in brackets.
    static QString Templates(QMenu* menu)
    {
        // A sub-menu is written with its own entries and gets no "(off)" mark even when disabled,
        // and an empty one gives "Name []".
        QStringList parts;
        for (QAction* action : menu->actions()) {
            QString part = action->text();
            if (action->menu())
                part += QLatin1String(" [") + Templates(action->menu()) + QLatin1Char(']');
            else if (!action->isEnabled())
                part += QLatin1String(" (off)");
            parts << part;
        }
        return parts.join(QLatin1String(", "));
    }

    QString OpenTemplates()
    {
        QMenu* menu = actions->Menu(QStringLiteral("mNewFromTemplate"));
        menu->popup(QPoint(10, 10));
        const QString text = Templates(menu);
        menu->hide();
        return text;
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<TOxMainActions> actions;
    // The actions keep a pointer to this handler. As a later member it would be destroyed before
    // them, so TearDown resets the actions explicitly.
    TRecordingHandler handler;
    TOxNavTreeView* view = nullptr;
    TOxNavTreeModel* model = nullptr;
    QStringList reported;
};

TEST_F(MainActionsOverRepository, NavTreePopupGainsTheEntryOfTheOneSelectedNodeWhileOpen)
{
    NewItem(4, Root(), QStringLiteral("News Server"));
    NewFolder(Root(), QStringLiteral("Plain"));
    Commit();
    ShowTree();
    QMenu* popup = actions->Menu(QStringLiteral("NavTreePopup"));
    // Read without opening the menu, so it holds the fixed entries and serves as the base for the
    // comparisons below.
    const QString plain = Describe(popup->actions());
    EXPECT_TRUE(plain.endsWith(QStringLiteral("| actProperties")));

    Select({ QStringLiteral("Deleted Items") });
    EXPECT_EQ(Opened(popup), plain + QStringLiteral(" | actTrashEmpty"));
    EXPECT_EQ(Describe(popup->actions()), plain); // gone once closed
    Select({ QStringLiteral("News Server") });
    EXPECT_EQ(Opened(popup), plain + QStringLiteral(" | actDiscNewsgroups"));
    Select({ QStringLiteral("Plain") });
    EXPECT_EQ(Opened(popup), plain);
    // Either node alone adds an entry, but two selected nodes must add neither.
    Select({ QStringLiteral("News Server"), QStringLiteral("Deleted Items") });
    EXPECT_EQ(Opened(popup), plain);

    // Chosen from the pop-up, the appended entry still runs after it closed.
    Select({ QStringLiteral("News Server") });
    popup->popup(QPoint(10, 10));
    // QMenu hides itself before it triggers the chosen entry. The appended action must therefore
    // outlive the closing although the menu no longer lists it, or a real choice by the user would
    // be lost.
    QAction* newsgroups = popup->actions().last();
    popup->hide();
    newsgroups->trigger();
    EXPECT_EQ(handler.Executed, QStringList { "actDiscNewsgroups" });

    // Outside the tree nothing is appended.
    Select({ QStringLiteral("Deleted Items") });
    auto* other = new QLineEdit(window.get());
    other->show();
    // The selection in the tree stays as it is and just the focus moves, so the missing entry
    // shows that the focus counts as well.
    other->setFocus();
    EXPECT_EQ(Opened(popup), plain);
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(MainActionsOverRepository, ItemFromTemplateOffersTheRepositorysTemplates)
{
    const IOxCvItemPtr templates = infoSvcs->GetItem(Session(), OxTemplatesFolderId);
    ASSERT_NE(templates, nullptr);
    // Entries come in the order of their relationships' sequence numbers.
    std::shared_ptr<IOxCvRelationship> links[5];
    const IOxCvItemPtr letter = NewItem(2, templates, QStringLiteral("Letter"), &links[0]);
    const IOxCvItemPtr projects = NewFolder(templates, QStringLiteral("Projects"), &links[1]);
    NewItem(2, projects, QStringLiteral("Plan"), &links[2]);
    NewFolder(projects, QStringLiteral("Empty"), &links[3]);
    // A discussion group with postings is a template, not a folder of them.
    const IOxCvItemPtr group = NewItem(5, templates, QStringLiteral("Group"), &links[4]);
    NewItem(6, group, QStringLiteral("Posting"));
    // The numbers count within one parent. Letter 1, Projects 2 and Group 3 keep their order of
    // creation, while Plan 2 and Empty 1 swap theirs, so the sub-menu must read "Empty, Plan".
    const int seqNrs[5] = { 1, 2, 2, 1, 3 };
    for (int i = 0; i < 5; ++i)
        links[i]->SetSeqNr(seqNrs[i]);
    Commit();
    // Makes sure that the group really has children once stored; without them, its showing as a
    // plain entry and not as a sub-menu would prove nothing.
    ASSERT_TRUE(infoSvcs->GetItem(Session(), group->GetId(), true)->GetHasChildren());
    ShowTree();

    // No node selected: the tree's root names the repository.
    handler.Disabled.insert(letter->GetId());
    const QString offered = OpenTemplates();
    EXPECT_EQ(offered, QStringLiteral("Letter (off), Projects [Empty, Plan], Group")) << offered.toStdString();
    // Filled anew each time: nothing doubles.
    EXPECT_EQ(OpenTemplates(), offered);

    QMenu* menu = actions->Menu(QStringLiteral("mNewFromTemplate"));
    menu->popup(QPoint(10, 10));
    // Position 1 is Projects, and Plan is the last entry in it because of its higher sequence
    // number.
    QAction* plan = menu->actions().at(1)->menu()->actions().last();
    ASSERT_EQ(plan->text(), QStringLiteral("Plan"));
    menu->hide();
    handler.Executed.clear();
    // Opening the menu has already sent the ids of the entries to the handler. With the log
    // cleared, an id found after the click must come from the click itself, which has to name its
    // item anew because the entries share one action.
    handler.ItemIds.clear();
    plan->trigger();
    EXPECT_EQ(handler.Executed, QStringList { "actNewItemFromTemplate" });
    ASSERT_FALSE(handler.ItemIds.isEmpty());
    // The log holds the action name, a blank and the id, so everything after the first blank is
    // the id.
    const QString planId = handler.ItemIds.last().section(QLatin1Char(' '), 1);
    EXPECT_EQ(infoSvcs->GetItem(Session(), planId)->GetItemType(), 2);

    // One selected node works the same; two say nothing about the repository.
    Select({ QStringLiteral("Deleted Items") });
    EXPECT_EQ(OpenTemplates(), offered);
    // Two selected nodes do not settle which repository is meant, so the menu is not filled again
    // and still shows the result of the previous opening.
    Select({ QStringLiteral("Deleted Items"), QStringLiteral("Administration") });
    EXPECT_EQ(OpenTemplates(), offered); // left unchanged
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(MainActionsOverRepository, ItemFromTemplateReportsAMissingTemplatesFolder)
{
    const IOxCvItemPtr templates = infoSvcs->GetItem(Session(), OxTemplatesFolderId);
    NewItem(2, templates, QStringLiteral("Letter"));
    Commit();
    ShowTree();
    // Fills the menu once while the folder exists, so that there are earlier entries to keep when
    // the next opening fails.
    ASSERT_EQ(OpenTemplates(), QStringLiteral("Letter"));
    // The folder's row is gone from the file, as in a damaged or foreign repository.
    const qint32 raw = agent->OpenSession();
    // The row is deleted through the agent in a session of its own, past infoSvcs, which therefore
    // does not learn of it.
    ASSERT_TRUE(agent->StartTransaction(raw));
    agent->DeleteItemRec(raw, OxTemplatesFolderId);
    agent->CommitTransaction(raw);
    agent->CloseSession(raw);
    // Without this the folder could still be answered from a session cache, and the opening below
    // would find nothing wrong.
    infoSvcs->ClearAllSessionCaches();
    EXPECT_EQ(OpenTemplates(), QStringLiteral("Letter")); // the earlier entries stay
    // One failed opening gives one report through OnException; the message must also name the
    // folder's id, so that the reader can tell what is missing.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.first().contains(QStringLiteral("could not be found"))) << reported.first().toStdString();
    EXPECT_TRUE(reported.first().contains(QString(OxTemplatesFolderId)));
}

} // namespace
