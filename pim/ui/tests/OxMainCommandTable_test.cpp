// Every command of the main handler's table, in the program as main()
// assembles it: placed where the user reaches it, and enabled in a state
// where its handler answers it, each state reached through the window.
#include "OxDataModule.h"
#include "OxEmailViewTestFixture.h"
#include "OxFormMain.h"
#include "OxFormNoteEditor.h"
#include "OxMainActionTable.h"
#include "OxMainActions.h"
#include "OxPaneTrash.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUDialogsUi.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUNotesCmdH.h"

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QToolBar>

#include <functional>
#include <map>

namespace {

// Adds to the e-mail fixture what the table test needs: the set of commands enabled at one moment,
// and helpers that put items into the tree and select them there.
class MainCommandTableTest : public EmailViewTest {
protected:
    // The three installs precede the base set-up, so that whatever it builds finds them in place.
    void SetUp() override
    {
        InstallCommandsUi();
        InstallDocumentsUi();
        InstallDialogsUi();
        EmailViewTest::SetUp();
    }

    TOxNavTreeView* Tree() { return window->TopNavTree(); }
    // The cast gives null if the tree has a model of another class.
    TOxNavTreeModel* Model() { return qobject_cast<TOxNavTreeModel*>(Tree()->model()); }

    // The main handler's commands enabled now, by the idle-time update.
    QSet<QString> EnabledNow()
    {
        // Pending events are handled first, so that a selection or focus change still in the queue
        // counts in the answers below.
        QApplication::processEvents();
        QSet<QString> enabled;
        for (const TOxMainActionDef& def : OxMainActionTable()) {
            if (def.List != alMainCmdH)
                continue;
            QAction* action = window->Actions()->Action(def.Name);
            // The update is called directly for each action, so the result does not depend on when
            // the program next becomes idle.
            window->Actions()->UpdateAction(action);
            if (action->isEnabled())
                enabled << def.Name;
        }
        return enabled;
    }

    // Adds a child and waits until the tree shows it. The node is looked up by the relationship's
    // id, not the item's, because a node stands for one place of an item. The result may be null,
    // so callers assert it; the relationship is handed out on request.
    TOxNavNode* Place(const IOxCvItemPtr& parent, quint8 type, const QString& caption,
        std::shared_ptr<IOxCvRelationship>* place = nullptr)
    {
        std::shared_ptr<IOxCvRelationship> made;
        AddChild(parent, type, caption, &made);
        if (place)
            *place = made;
        return WaitForNode(made->GetRQId());
    }
    void Select(TOxNavNode* node)
    {
        Focus(Tree());
        // The old selection is cleared before the new node is selected, so one state's selection
        // cannot leak into the next. With null the tree keeps the focus and has nothing selected.
        Tree()->selectionModel()->clearSelection();
        if (node)
            SelectNode(node);
        QApplication::processEvents();
    }
};

// The test has two halves. The first collects what menus and toolbars offer and compares the
// commands left over with a fixed list. The second brings the window into a series of states,
// records the enabled commands in each, and then checks the rows against those records. Every
// command it covers must have either a row or an exemption, so a new table entry fails here until
// it gets one.
TEST_F(MainCommandTableTest, EveryMainCommandHasItsPlaceInTheWindowAndAStateThatEnablesIt)
{
    // Where the user reaches an action: a menu, a toolbar or its key.
    QSet<QAction*> placed;
    // The lambda is held in a std::function because it calls itself for submenus. An entry that
    // opens a submenu is added as well as the entries inside it.
    const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* entry : menu->actions()) {
            placed << entry;
            if (entry->menu())
                walk(entry->menu());
        }
    };
    for (const QList<TOxMenuDef>* menus : { &OxMainMenuTable(), &OxSubMenuTable(), &OxPopupMenuTable() })
        for (const TOxMenuDef& def : *menus)
            if (QMenu* menu = window->Actions()->Menu(def.Name))
                walk(menu);
    // A toolbar button can carry a drop-down menu, whose entries count as places too.
    for (const TOxToolbarDef& def : OxToolbarTable())
        if (QToolBar* bar = window->Actions()->Toolbar(def.Name))
            for (QAction* entry : bar->actions()) {
                placed << entry;
                if (entry->menu())
                    walk(entry->menu());
            }
    // An entry counts when it is the action itself or a link to it, that is, when its "OxLinkOf"
    // property holds the action's object name. Links are separate QAction objects, so comparing
    // pointers alone would miss them.
    const auto sameCommand = [&placed](QAction* action) {
        for (QAction* entry : placed)
            if (entry == action || entry->property("OxLinkOf").toString() == action->objectName())
                return true;
        return false;
    };
    QStringList unreachable;
    for (const TOxMainActionDef& def : OxMainActionTable()) {
        // Standard actions are left out here and again in the closing check, so they need neither
        // a place nor a row.
        if (def.List != alMainCmdH || def.Class == QLatin1String("TOxMCStdAction"))
            continue;
        QAction* action = window->Actions()->Action(def.Name);
        ASSERT_NE(action, nullptr) << def.Name.toStdString();
        // Added to the window, so that its key works with the menus hidden.
        EXPECT_TRUE(window->actions().contains(action)) << def.Name.toStdString();
        // A shortcut alone makes a command reachable, which is why the check above that the action
        // belongs to the window matters.
        if (!sameCommand(action) && action->shortcut().isEmpty())
            unreachable << def.Name;
    }
    // The program runs these itself: an edited relationship handed to the
    // item-properties action (a disabled repository opened, a task's
    // properties), drags that move, the templates' entries, in-place
    // renames, "Open" of the main display by the tree's double click; the
    // note editor's pop-up places "Insert Files...", and the tree's pop-up
    // appends the checked-out file's entry for one node.
    const QStringList byCode = { "actOpenInMainDisplay", "actNewNote", "actNewTask", "actItemProperties", "actRename",
        "actNewItemFromTemplate", "actDragMoveDrop", "actInsertFiles", "actCopyCvItemRefsToClipboard",
        "actOpenCheckedOutFileInExtApp" };
    // The lists are compared exactly and in table order. The test therefore fails both when a
    // command loses its last place and when one of these gains a place or a key.
    EXPECT_EQ(unreachable, byCode);
    // Direct children are the top-level menus; submenus are not opened separately. The short wait
    // lets a menu paint before its picture is taken.
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        QTest::qWait(50);
        OxSaveScreenshot(menu, QStringLiteral("MainMenu_") + menu->objectName());
        menu->hide();
    }

    // The states, each reached as the user reaches it.
    const IOxCvItemPtr root = RootItem();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    TOxNavNode* folder = Place(root, OxItemTypeFolder, QStringLiteral("Folder"), &folderPlace);
    ASSERT_NE(folder, nullptr);
    std::shared_ptr<IOxCvRelationship> firstPlace;
    std::shared_ptr<IOxCvRelationship> secondPlace;
    // "First" is added before "Second", and the sequence commands depend on that order: the rows
    // expect actSeqNrInc with the first child and actSeqNrDec with the second.
    AddChild(FindItem(folderPlace->GetToItemRQId()), OxItemTypeNote, QStringLiteral("First"), &firstPlace);
    AddChild(FindItem(folderPlace->GetToItemRQId()), OxItemTypeNote, QStringLiteral("Second"), &secondPlace);
    std::shared_ptr<IOxCvRelationship> notePlace;
    TOxNavNode* note = Place(root, OxItemTypeNote, QStringLiteral("A note"), &notePlace);
    ASSERT_NE(note, nullptr);
    std::shared_ptr<IOxCvRelationship> otherPlace;
    TOxNavNode* other = Place(root, OxItemTypeNote, QStringLiteral("Another note"), &otherPlace);
    ASSERT_NE(other, nullptr);
    const auto mail = Capture(Message(BodyHtml, "utf-8", true));
    // A captured page: a file item whose stored content is a page archive.
    std::shared_ptr<IOxCvRelationship> pagePlace;
    auto page = std::dynamic_pointer_cast<IOxCvFileItem>(
        AddChild(root, OxItemTypeFile, QStringLiteral("A stored page"), &pagePlace));
    ASSERT_NE(page, nullptr);
    page->SetContentFromString(OxTestArchive({ { QStringLiteral("http://capture.invalid/page.html"),
        QStringLiteral("text/html; charset=utf-8"), QByteArray("<html><body><p>page</p></body></html>") } }));
    page->SetContentFileExtn(QStringLiteral("mht"));
    page->SetIsContentStored(true);
    // The content, extension and stored flag are set after the item was added, so they are
    // committed before the test waits for its node.
    CommitMainUpdates();
    TOxNavNode* pageNode = WaitForNode(pagePlace->GetRQId());
    ASSERT_NE(pageNode, nullptr);

    // The states are stored as functions and run later, each on top of what earlier ones left
    // behind. The map sorts them by name, so the sequence comes from the separate array "order"
    // below. They capture by reference and use the nodes and relationships declared above, which
    // live until the test ends.
    std::map<std::string, std::function<void()>> states;
    states["nothing selected"] = [&] { Select(nullptr); };
    states["a note in the tree"] = [&] { Select(note); };
    states["a folder in the tree"] = [&] { Select(folder); };
    states["a folder's first child"] = [&] {
        // The folder is expanded before the child's node is waited for, since the child lies below
        // it in the tree.
        Tree()->expand(Model()->IndexOf(folder));
        Select(WaitForNode(firstPlace->GetRQId()));
    };
    states["a folder's second child"] = [&] {
        Tree()->expand(Model()->IndexOf(folder));
        Select(WaitForNode(secondPlace->GetRQId()));
    };
    // The copy needs the note selected, while pasting is checked with nothing selected, so the
    // selection is dropped after the copy.
    states["a note copied, the tree's root"] = [&] {
        Select(note);
        Trigger(QStringLiteral("actCopy"));
        Select(nullptr);
    };
    states["a note locked"] = [&] {
        // The lock goes on the other note, and "A note" stays unlocked for the states that open it
        // later.
        Select(other);
        // The answer is given before the command is triggered, because the prompt comes up while
        // the command runs.
        prompter.AnswerInput(QStringLiteral("Reading it"));
        Trigger(QStringLiteral("actLockItems"));
    };
    states["a note open in its editor"] = [&] {
        Select(note);
        Trigger(QStringLiteral("actOpen"));
        auto* notes = dynamic_cast<TOxNotesCmdH*>(CmdHandler(chkNotes));
        // The editor is looked up by the id of the item, not of its place in the tree. The handler
        // may be null if the cast fails, and the assertion then catches that along with a missing
        // editor.
        TFormNoteEditor* editor = notes ? notes->GetOpenNoteEditor(notePlace->GetToItemRQId()) : nullptr;
        ASSERT_NE(editor, nullptr);
        Focus(editor->NoteEditor());
    };
    // Two open notes give actCloseOtherTabs a tab to close and actPredItem and actSuccItem a
    // neighbour to move to.
    states["two notes opened in turn"] = [&] {
        Select(note);
        Trigger(QStringLiteral("actOpen"));
        Select(other);
        Trigger(QStringLiteral("actOpen"));
        auto* notes = dynamic_cast<TOxNotesCmdH*>(CmdHandler(chkNotes));
        TFormNoteEditor* editor = notes ? notes->GetOpenNoteEditor(otherPlace->GetToItemRQId()) : nullptr;
        ASSERT_NE(editor, nullptr);
        Focus(editor->NoteEditor());
    };
    states["an e-mail with attachments in front"] = [&] {
        TFormEmail* view = OpenInTab(mail);
        ASSERT_NE(view, nullptr);
        // The focus goes to the browser's view, as the rows for the zoom commands and for saving
        // attachments expect the message to be the active part.
        Focus(view->Browser()->View());
    };
    states["a deleted note in the trash pane"] = [&] {
        // This state really deletes "Second", so it must come after the state that selects it as
        // the folder's second child.
        Select(WaitForNode(secondPlace->GetRQId()));
        prompter.Answer(mrYes);
        Trigger(QStringLiteral("actDelete"));
        // The trash is found by its fixed item id within the root's repository. The relationship
        // that holds this item then leads to its node in the tree.
        auto trash = FindItem({ root->GetRQId().ReposId, QString(OxDeletedItemsFolderId) });
        Select(WaitForNode(GetItemHoldingRelship(trash, false)->GetRQId()));
        Trigger(QStringLiteral("actOpen"));
        TPaneTrash* pane = window->TrashPane();
        ASSERT_NE(pane, nullptr);
        QAbstractItemView* grid = pane->findChild<QAbstractItemView*>();
        ASSERT_NE(grid, nullptr);
        // The rows may arrive after the pane opens, so the test waits up to five seconds for one
        // before making it current.
        ASSERT_TRUE(OxWaitUntil([&] { return grid->model()->rowCount() > 0; }, 5000));
        Focus(grid);
        grid->setCurrentIndex(grid->model()->index(0, 0));
    };
    states["a stored page in the tree"] = [&] { Select(pageNode); };
    states["a stored page checked out"] = [&] {
        Select(pageNode);
        prompter.AnswerInput(QStringLiteral("Editing it"));
        Trigger(QStringLiteral("actCheckout"));
        // The checkout counts as finished once the working file exists on disk. The page is then
        // selected again, so that the commands are judged with it selected in the tree.
        ASSERT_TRUE(OxWaitUntil([&] { return QFileInfo(GetWorkingFilePath(pagePlace)).isFile(); }, 5000));
        Select(pageNode);
    };
    states["a word selected in an open note"] = [&] {
        Select(note);
        Trigger(QStringLiteral("actOpen"));
        auto* notes = dynamic_cast<TOxNotesCmdH*>(CmdHandler(chkNotes));
        TFormNoteEditor* editor = notes ? notes->GetOpenNoteEditor(notePlace->GetToItemRQId()) : nullptr;
        ASSERT_NE(editor, nullptr);
        Focus(editor->NoteEditor());
        QTest::keyClicks(editor->NoteEditor(), QStringLiteral("keyword"));
        // Shift+Home selects from the caret back to the start of the line. That yields just
        // "keyword" if nothing stood before the typed text, which the assertion below confirms.
        // The typing changes the note, and this state comes last in the order.
        QTest::keyClick(editor->NoteEditor(), Qt::Key_Home, Qt::ShiftModifier);
        ASSERT_EQ(editor->NoteEditor()->textCursor().selectedText(), QStringLiteral("keyword"));
    };

    // Pairs a command with one state in which it must be enabled. It may be enabled in others as
    // well; the state's text must match a key of the map above exactly.
    struct TRow {
        const char* Command;
        const char* State;
    };
    // clang-format off
    const TRow rows[] = {
        { "actClose", "a note open in its editor" },
        { "actOpen", "a note in the tree" },
        { "actCloseAll", "a note open in its editor" },
        { "actCloseOtherTabs", "two notes opened in turn" },
        { "actCopy", "a note in the tree" },
        { "actCut", "a note in the tree" },
        { "actEditNodeName", "a note in the tree" },
        { "actHoist", "a folder in the tree" },
        { "actOpenInAuxDisplay", "a note in the tree" },
        { "actOpenEditInAuxDisplay", "a note in the tree" },
        { "actOpenEditMain", "a note in the tree" },
        { "actOpenFile", "a note open in its editor" },
        { "actOpenInMainDisplay", "a note in the tree" },
        { "actOpenMainNewTab", "a note in the tree" },
        { "actRefresh", "a note in the tree" },
        { "actSave", "a note open in its editor" },
        { "actSaveAs", "a note open in its editor" },
        { "actShowInNavTree", "a deleted note in the trash pane" },
        { "actDelete", "a note in the tree" },
        { "actDeleteNoUndo", "a note in the tree" },
        { "actNewFolder", "a folder in the tree" },
        { "actPaste", "a note copied, the tree's root" },
        { "actProperties", "a note in the tree" },
        { "actTrashRestore", "a deleted note in the trash pane" },
        { "actTrashEmpty", "a deleted note in the trash pane" },
        { "actSortChildItemsByCaptionAsc", "a folder in the tree" },
        { "actSortChildItemsByCaptionDesc", "a folder in the tree" },
        { "actSeqNrInc", "a folder's first child" },
        { "actSeqNrDec", "a folder's second child" },
        { "actNewLocalRepository", "nothing selected" },
        { "actNewServerRepository", "nothing selected" },
        { "actPasteSpecial", "a note copied, the tree's root" },
        { "actFullCollapse", "a folder in the tree" },
        { "actFullExpand", "a folder in the tree" },
        { "actLockItems", "a note in the tree" },
        { "actUnlockItems", "a note locked" },
        { "actCheckin", "a note in the tree" },
        { "actCheckout", "a note in the tree" },
        { "actUndoCheckout", "a note in the tree" },
        { "actGetContent", "a note in the tree" },
        { "actSelectAll", "a note in the tree" },
        { "actPrint", "a note open in its editor" },
        { "actPrintPreview", "a note open in its editor" },
        { "actPageSetup", "a note open in its editor" },
        { "actInsertFiles", "a note open in its editor" },
        { "actSaveAttachments", "an e-mail with attachments in front" },
        { "actWorkOffline", "nothing selected" },
        { "actAdvSearch", "nothing selected" },
        { "actTextZoomLargest", "an e-mail with attachments in front" },
        { "actTextZoomLarge", "an e-mail with attachments in front" },
        { "actTextZoomMedium", "an e-mail with attachments in front" },
        { "actTextZoomSmall", "an e-mail with attachments in front" },
        { "actTextZoomSmallest", "an e-mail with attachments in front" },
        { "actCopyCvItemRefsToClipboard", "a note in the tree" },
        { "actFindOnPage", "a note open in its editor" },
        { "actFindNext", "a note open in its editor" },
        { "actReplace", "a note open in its editor" },
        { "actPredItem", "two notes opened in turn" },
        { "actSuccItem", "two notes opened in turn" },
        { "actNewAssociation", "a note in the tree" },
        { "actReindexItems", "a note in the tree" },
        { "actRptItemCAttribVals", "a note in the tree" },
        { "actBrowseCheckedOutAndGottenFiles", "a note in the tree" },
        { "actOpticalZoomIn", "an e-mail with attachments in front" },
        { "actOpticalZoomOut", "an e-mail with attachments in front" },
        { "actOpticalZoom400", "an e-mail with attachments in front" },
        { "actOpticalZoom200", "an e-mail with attachments in front" },
        { "actOpticalZoom150", "an e-mail with attachments in front" },
        { "actOpticalZoom125", "an e-mail with attachments in front" },
        { "actOpticalZoom100", "an e-mail with attachments in front" },
        { "actOpticalZoom75", "an e-mail with attachments in front" },
        { "actOpticalZoom50", "an e-mail with attachments in front" },
        { "actOpenFloating", "a stored page in the tree" },
        { "actOpenEditFloating", "a stored page in the tree" },
        { "actOpenExternal", "a stored page in the tree" },
        { "actOpenCheckedOutFileInExtApp", "a stored page checked out" },
        { "actAddKeyword", "a word selected in an open note" },
    };
    // clang-format on
    // Answered by the program only when it hands them their subject (see
    // byCode above), or by nothing until a later issue builds their
    // dialogs: the custom attribute dialogs. The main
    // handler's own New Note and New Task stay disabled in every state: new
    // notes and tasks come from the notes' and tasks' handlers' own actions.
    const QSet<QString> exempt = { "actItemProperties", "actRename", "actNewItemFromTemplate", "actDragMoveDrop",
        "actManCAttribSets", "actManCAttribTypes", "actNewNote", "actNewTask" };

    // Each state once, in the order that keeps the earlier ones valid.
    const char* const order[]
        = { "nothing selected", "a note in the tree", "a folder in the tree", "a folder's first child",
              "a folder's second child", "a note copied, the tree's root", "a note locked", "a note open in its editor",
              "two notes opened in turn", "an e-mail with attachments in front", "a deleted note in the trash pane",
              "a stored page in the tree", "a stored page checked out", "a word selected in an open note" };
    // Each state runs once and its enabled commands are kept, so the many rows can be checked
    // without reaching any state again. For example, { "actCopy", "a note in the tree" } becomes a
    // lookup in that state's set.
    std::map<std::string, QSet<QString>> enabledIn;
    for (const char* state : order) {
        SCOPED_TRACE(state);
        // A failed assertion inside a state's function leaves that function alone. This wrapper
        // turns it into the end of the test, since later states build on earlier ones. A name
        // without a function makes at() throw instead of adding an empty entry.
        ASSERT_NO_FATAL_FAILURE(states.at(state)());
        enabledIn[state] = EnabledNow();
    }
    // These two are checked against every recorded state, because their exemption below would
    // otherwise let them be enabled unnoticed.
    for (const auto& [state, enabled] : enabledIn)
        for (const char* never : { "actNewNote", "actNewTask" })
            EXPECT_FALSE(enabled.contains(QLatin1String(never))) << never << " is enabled with " << state;
    // Advanced Search needs no selection.
    for (const auto& [state, enabled] : enabledIn)
        EXPECT_TRUE(enabled.contains(QStringLiteral("actAdvSearch"))) << "disabled with " << state;
    QSet<QString> covered;
    for (const TRow& row : rows) {
        covered << QLatin1String(row.Command);
        // A state that was never run is caught here, before operator[] could add an empty set for
        // it and make the command look disabled.
        ASSERT_TRUE(enabledIn.count(row.State)) << row.State;
        if (enabledIn[row.State].contains(QLatin1String(row.Command)))
            continue;
        // The failure text names the states in which the command was enabled, which shows whether
        // the row names the wrong state or the command is enabled nowhere.
        QStringList where;
        for (const auto& [state, enabled] : enabledIn)
            if (enabled.contains(QLatin1String(row.Command)))
                where << QString::fromStdString(state);
        ADD_FAILURE() << row.Command << " is disabled with " << row.State
                      << "; enabled with: " << where.join(QStringLiteral(", ")).toStdString();
    }
    // The two flags must differ, so a command is either covered or exempt, but not both. actCopy
    // has a row and no exemption and passes; actNewNote has an exemption and no row and passes
    // too. A new command with neither gives false on both sides and fails, as does one with both.
    // Being run by code is a separate matter: actOpenInMainDisplay is in that list and still has a
    // row.
    for (const TOxMainActionDef& def : OxMainActionTable())
        if (def.List == alMainCmdH && def.Class != QLatin1String("TOxMCStdAction"))
            EXPECT_TRUE(covered.contains(def.Name) != exempt.contains(def.Name))
                << def.Name.toStdString() << ": one state, or an exemption";
}

} // namespace
