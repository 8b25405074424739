/*
 * Tests how the main window's commands find their handler, when they are enabled and what they
 * leave on the undo stack. An action's update asks the main handler, which serves the target
 * itself or passes the command to the handler owning the target's form; executing goes the same
 * way, and undo data returns to the handler that made it. Recording handlers, bare forms and
 * simple views show that path without a real window, over real repositories. Registered handlers,
 * UI hooks and the offline state outlive a single test, so the fixture clears or restores them
 * afterwards.
 */
#include "OxMainActionTable.h"
#include "OxUAppServices.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUDataObject.h"
#include "OxUMCComProcsClipboard.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHActions.h"
#include "OxUNoteFromText.h"
#include "OxUWorkOffline.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxTreeCmdTestSupport.h"

#include <QMimeData>

#include <set>

namespace {

// Another area's handler: answers every forwarded command with true and
// records what reached it, raising on request.
class RecordingCmdH : public TOxBaseCmdH, public IOxNoteFromText {
public:
    QStringList Calls;
    bool Raise = false;
    QObject* LastTarget = nullptr;
    QStringList NoteTexts;
    TOxRQId MadeNote;

    // The call is noted before the throw, so a refused command still shows in Calls and
    // LastTarget. The Can and Update overrides come through here too, so Raise makes the enabling
    // query fail as well as the command.
    bool Record(const char* name, QObject* target)
    {
        Calls << QLatin1String(name);
        LastTarget = target;
        if (Raise)
            throw EOxCvException(QStringLiteral("refused on purpose"), 1);
        return true;
    }
    // With Raise set, Record throws before any undo data is made. Otherwise the caller gets a new
    // object, which is what puts an entry on the undo stack.
    TOxCmdHUndoData* RecordUndoable(const char* name, QObject* target)
    {
        Record(name, target);
        return new TOxCmdHUndoData();
    }

    bool CanOpenFile(QObject* t) override { return Record("CanOpenFile", t); }
    void OpenFile(QObject* t) override { Record("OpenFile", t); }
    bool CanSave(QObject* t) override { return Record("CanSave", t); }
    void Save(QObject* t) override { Record("Save", t); }
    bool CanSaveAs(QObject* t) override { return Record("CanSaveAs", t); }
    void SaveAs(QObject* t) override { Record("SaveAs", t); }
    bool CanCloseView(QObject* t) override { return Record("CanCloseView", t); }
    void CloseView(QObject* t) override { Record("CloseView", t); }
    bool CanSaveAttachments(QObject* t) override { return Record("CanSaveAttachments", t); }
    void SaveAttachments(QObject* t) override { Record("SaveAttachments", t); }
    bool CanSelectAll(QObject* t) override { return Record("CanSelectAll", t); }
    void SelectAll(QObject* t) override { Record("SelectAll", t); }
    bool CanPageSetup(QObject* t) override { return Record("CanPageSetup", t); }
    void PageSetup(QObject* t) override { Record("PageSetup", t); }
    bool CanPrint(QObject* t) override { return Record("CanPrint", t); }
    void Print(QObject* t) override { Record("Print", t); }
    bool CanPrintPreview(QObject* t) override { return Record("CanPrintPreview", t); }
    void PrintPreview(QObject* t) override { Record("PrintPreview", t); }
    bool CanCut(QObject* t) override { return Record("CanCut", t); }
    void Cut(QObject* t) override { Record("Cut", t); }
    bool CanCopy(QObject* t) override { return Record("CanCopy", t); }
    void Copy(QObject* t) override { Record("Copy", t); }
    bool CanFindOnPage(QObject* t) override { return Record("CanFindOnPage", t); }
    void FindOnPage(QObject* t) override { Record("FindOnPage", t); }
    bool UpdateTextZoom(TOxMCAction*, QObject* t) override { return Record("UpdateTextZoom", t); }
    void ExecuteTextZoom(TOxMCAction*, QObject* t) override { Record("ExecuteTextZoom", t); }
    bool UpdateOpticalZoom(TOxMCAction*, QObject* t) override { return Record("UpdateOpticalZoom", t); }
    void ExecuteOpticalZoom(TOxMCAction*, QObject* t) override { Record("ExecuteOpticalZoom", t); }
    bool UpdateEncoding(TOxMCAction*, QObject* t) override { return Record("UpdateEncoding", t); }
    void ExecuteEncoding(TOxMCAction*, QObject* t) override { Record("ExecuteEncoding", t); }
    bool CanPasteSpecial(QObject* t) override { return Record("CanPasteSpecial", t); }
    TOxCmdHUndoData* PasteSpecial(QObject* t) override { return RecordUndoable("PasteSpecial", t); }
    // Undo and redo note just their names without going through Record, so Raise does not touch
    // them and LastTarget keeps the target of the command itself.
    void UndoPasteSpecialCmd(TOxCmdHUndoData&) override { Calls << QStringLiteral("UndoPasteSpecialCmd"); }
    bool CanInsertFiles(QObject* t) override { return Record("CanInsertFiles", t); }
    TOxCmdHUndoData* InsertFiles(QObject* t) override { return RecordUndoable("InsertFiles", t); }
    void UndoInsertFilesCmd(TOxCmdHUndoData&) override { Calls << QStringLiteral("UndoInsertFilesCmd"); }
    void RedoInsertFilesCmd(TOxCmdHUndoData&) override { Calls << QStringLiteral("RedoInsertFilesCmd"); }
    bool CanAddKeyword(QObject* t) override { return Record("CanAddKeyword", t); }
    TOxCmdHUndoData* AddKeyword(QObject* t) override { return RecordUndoable("AddKeyword", t); }

    // Makes no note but hands back the id in MadeNote. A test that wants to undo the paste must
    // first set it to a place that exists.
    TOxRQId NewNoteFromUnicodeText(const TOxRQId&, const QString& text) override
    {
        NoteTexts << text;
        return MadeNote;
    }
};

// A form of another area, named by the handler kind that owns it.
class AreaForm : public QObject, public IOxCmdHForm {
public:
    explicit AreaForm(TOxCmdHandlerKind kind)
        : Kind(kind)
    {
    }
    TOxCmdHandlerKind OwningCmdHandler() const override { return Kind; }
    TOxCmdHandlerKind Kind;
};

// The window's views as far as the command table reads them: each control's
// form, the active page's form, the selected tree nodes.
class FakeViews : public TOxQuietViews {
public:
    QHash<QObject*, QObject*> Forms;
    QObject* ActivePage = nullptr;
    QList<TOxNavNode*> Selected;

    // A control that was never entered in Forms has no form, and null is returned for it.
    QObject* FormOf(QObject* control) override { return Forms.value(control, nullptr); }
    QObject* ActivePageForm() override { return ActivePage; }
    QList<TOxNavNode*> SelectedNavNodes(QObject*) override { return Selected; }
    // Adds to the selection whatever the flag says; a test that needs a single node has to clear
    // the selection first.
    void SelectNavNode(QObject*, TOxNavNode* node, bool) override { Selected << node; }
    void ClearNavSelection(QObject*) override { Selected.clear(); }
};

// The main handler over two real repositories, with a fake window: one
// control per area form and a control of the main window itself.
class CommandTableTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // The hooks are copied whole before any is replaced, so TearDown can put back those that a
        // test sets later as well, such as the clipboard's.
        savedHooks = CmdUiHooks();
        handler = std::make_unique<TOxMainCmdH>();
        auto owned = std::make_unique<FakeViews>();
        // The handler takes ownership of the views just below. This plain pointer is for the
        // tests' use and is good only until the handler is destroyed.
        views = owned.get();
        handler->SetViews(std::move(owned));
        SetCmdHandler(chkMain, handler.get());
        // The control's form is the same object that the MainWindow hook returns, which makes it a
        // control of the main window and not of an area.
        views->Forms.insert(&mainControl, &mainWindow);
        CmdUiHooks().MainWindow = [this] { return &mainWindow; };
        // The lambda reads the field on each call, so a test can move the focus by assigning to
        // focused at any time.
        CmdUiHooks().FocusedControl = [this] { return focused; };
    }
    void TearDown() override
    {
        // Recorders are mostly locals of a test body and are gone by now, so no registration may
        // be left pointing at them. The loop walks the enum by number and so covers the kinds
        // valued from chkMain to chkHighlights.
        for (int kind = chkMain; kind <= chkHighlights; ++kind)
            SetCmdHandler(TOxCmdHandlerKind(kind), nullptr);
        handler.reset();
        CmdUiHooks() = savedHooks;
        // The offline state is not part of the handler. A test that ends offline would otherwise
        // pass that on to the next one.
        SetWorkingOffline(false);
        CmdTest::TearDown();
    }

    // A control on a form of the area, whose handler is the recorder.
    QObject* AreaControl(TOxCmdHandlerKind kind)
    {
        auto form = std::make_unique<AreaForm>(kind);
        auto control = std::make_unique<QObject>();
        views->Forms.insert(control.get(), form.get());
        // The form is entered as its own form too, so that it can be a target itself, as it is
        // when it stands in the active tab.
        views->Forms.insert(form.get(), form.get());
        QObject* made = control.get();
        // The fixture keeps form and control until it is destroyed itself, so the pointers in the
        // views and in the actions stay good for the whole test. Registering a handler for the
        // area is left to the caller.
        forms.push_back(std::move(form));
        controls.push_back(std::move(control));
        return made;
    }
    int UndoCount() { return AppServices()->UndoCtlr().GetUndoCount(); }

    TOxCmdUiHooks savedHooks;
    std::unique_ptr<TOxMainCmdH> handler;
    FakeViews* views = nullptr;
    QObject mainWindow;
    QObject mainControl;
    QObject* focused = nullptr;
    std::vector<std::unique_ptr<AreaForm>> forms;
    std::vector<std::unique_ptr<QObject>> controls;
};

} // namespace

TEST(MainCmdHActionTable, EveryCommandHasItsRowWithItsOwnCaptionId)
{
    QHash<int, QStringList> kindsById;
    // Looks a command up by its Kind, or by class name where a row has no Kind, and files it under
    // its caption id. The assertion returns from the lambda alone, so one missing row does not
    // keep the other commands from being checked.
    const auto check = [&kindsById](const QString& kind) {
        const TOxMainActionDef* row = nullptr;
        for (const TOxMainActionDef& def : OxMainActionTable())
            if (def.Kind == kind || (def.Kind.isEmpty() && def.Class == kind))
                row = &def;
        ASSERT_NE(row, nullptr) << kind.toStdString();
        EXPECT_NE(row->CaptionId, 0) << kind.toStdString();
        if (!kindsById.value(row->CaptionId).contains(kind))
            kindsById[row->CaptionId] << kind;
    };
    for (int type = 0; type < OxMainCmdHActionTypeCount; ++type)
        // The encoding actions are made by the encoding menu, one per encoding.
        if (type != mcaEncoding)
            check(OxMainCmdHActionTypeName(TOxMainCmdHActionType(type)));
    for (int type = 0; type < OxMainCmdHUndoableActionTypeCount; ++type)
        check(OxMainCmdHUndoableActionTypeName(TOxMainCmdHUndoableActionType(type)));
    // These go by class name and not by an enum value, so they can match rows whose Kind is empty.
    for (const char* special : { "TOxMainCmdHNewItemFromTemplateAction", "TOxMainCmdHDragMoveDropAction",
             "TOxMainCmdHNewAssnAction", "TOxMainCmdHItemPropertiesAction" })
        check(QLatin1String(special));
    // Only these commands share a text: a shared one reads the same once
    // localised, which the permanent delete and the undoable one must not.
    const QList<QStringList> shared
        = { { "mcaEditNodeName", "mcuaRename" }, { "mcuaProperties", "TOxMainCmdHItemPropertiesAction" } };
    // Lists are equal only in the same order, and the order is that of the checks above: plain
    // actions, undoable ones, then the special classes. That is why "mcaEditNodeName" stands
    // before "mcuaRename" in the allowed pairs; moving one of the loops would break the
    // comparison.
    for (auto it = kindsById.cbegin(); it != kindsById.cend(); ++it)
        if (it.value().size() > 1)
            EXPECT_TRUE(shared.contains(it.value())) << it.value().join(QLatin1Char(' ')).toStdString();
    EXPECT_NE(OxCommandCaptionId(QStringLiteral("mcaDeleteNoUndo")), OxCommandCaptionId(QStringLiteral("mcuaDelete")));

    for (const TOxMainActionDef& def : OxMainActionTable())
        if (def.List == alDocCmdH && def.Kind.startsWith(QLatin1String("doc")))
            EXPECT_NE(def.CaptionId, 0) << def.Name.toStdString();
    // Every member of a family carries the family's id.
    for (const TOxMainActionDef& def : OxMainActionTable())
        if (def.Kind == QLatin1String("mcaOpticalZoom"))
            EXPECT_EQ(def.CaptionId, 752) << def.Name.toStdString();
}

// The actions are asked twice, first with the main handler registered and then after it is gone,
// when an update has to disable them and not fail.
TEST_F(CommandTableTest, ActionsFollowTheirRulesWithAndWithoutTheHandler)
{
    focused = &mainControl;
    TOxMainCmdHUndoableAction note(mcuaNewNote);
    TOxMainCmdHUndoableAction task(mcuaNewTask);
    TOxMainCmdHUndoableAction rename(mcuaRename);
    TOxMainCmdHDragMoveDropAction move;
    for (TOxMCAction* action : std::initializer_list<TOxMCAction*> { &note, &task, &rename, &move })
        action->Update();
    // The fixture registers no handler for notes or tasks, and the two commands that make such
    // items are expected to be off, while renaming is on.
    EXPECT_FALSE(note.GetEnabled());
    EXPECT_FALSE(task.GetEnabled());
    EXPECT_TRUE(rename.GetEnabled());
    // No tree set: the drag-move-drop action has nothing to move.
    EXPECT_FALSE(move.GetEnabled());
    // A bare object will do as the tree: the rule checked here is that one is set.
    QObject tree;
    move.TreeView = &tree;
    move.Update();
    EXPECT_TRUE(move.GetEnabled());

    // Executing a disabled action must be harmless, which the empty undo stack shows.
    note.Execute(true);
    EXPECT_EQ(UndoCount(), 0);

    // The registration is taken back before the handler is destroyed, so that the updates below
    // find no handler at all and never a stale pointer.
    SetCmdHandler(chkMain, nullptr);
    handler.reset();
    rename.Update();
    move.Update();
    EXPECT_FALSE(rename.GetEnabled());
    EXPECT_FALSE(move.GetEnabled());
}

TEST_F(CommandTableTest, AFailingCommandLeavesNothingPendingAndNoUndoEntry)
{
    RecordingCmdH notes;
    SetCmdHandler(chkNotes, &notes);
    focused = AreaControl(chkNotes);
    TOxMainCmdHAction save(mcaSave);
    TOxMainCmdHUndoableAction insert(mcuaInsertFiles);

    // Raise is set before the updates, so the queries throw already. An update has to turn that
    // into a disabled action and not let the exception through.
    notes.Raise = true;
    save.Update();
    insert.Update();
    EXPECT_FALSE(save.GetEnabled());
    EXPECT_FALSE(insert.GetEnabled());

    // A change the command made before it failed is discarded.
    auto root = Root(DefaultId());
    // This change is deliberately not committed: it plays the part of work that the command had
    // begun when it failed.
    NewChild(root, OxItemTypeFolder, QStringLiteral("Half done"));
    insert.Execute(true);
    EXPECT_EQ(UndoCount(), 0);
    EXPECT_FALSE(ChildCaptions(root->GetRQId()).contains(QStringLiteral("Half done")));
    // The second look comes after a commit, because a change that was merely hidden and still
    // pending would be written now and the caption would appear again.
    Commit();
    EXPECT_FALSE(ChildCaptions(root->GetRQId()).contains(QStringLiteral("Half done")));
    // Two updates and one execution failed, yet just one message is expected: failing queries must
    // stay silent, since updates run again and again.
    EXPECT_EQ(prompter.Messages.size(), 1);
}

TEST_F(CommandTableTest, TheItemPropertiesActionEmptiesItsListAndNoUndoDataLeavesTheStack)
{
    focused = &mainControl;
    TOxMainCmdHItemPropertiesAction properties;
    // Constructing the action is enough to make it known under this name, which is how other code
    // can reach it to fill its list.
    EXPECT_EQ(dm->GetControl(OxItemPropertiesActionName), &properties);
    properties.Update();
    EXPECT_FALSE(properties.GetEnabled());
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Edited"), &place);
    Commit();
    // The list takes the id of the place, that is the relationship, and not the id of the item.
    properties.RQIds.Add(place->GetRQId());
    properties.Update();
    ASSERT_TRUE(properties.GetEnabled());
    // The dialog is cancelled: no undo data, nothing on the stack.
    handler->OnShowPropertiesDialog = [](const TOxRQIdList&, quint8) { return false; };
    properties.Execute(true);
    // The list is emptied even though the dialog was cancelled. Otherwise the action would stay
    // enabled and the next use would open the old items again.
    EXPECT_EQ(properties.RQIds.GetCount(), 0);
    EXPECT_EQ(UndoCount(), 0);
    properties.Update();
    EXPECT_FALSE(properties.GetEnabled());
}

// Each command is aimed at three kinds of target: a form of every listed area, a control of the
// main window with a page in the active tab, and the same control with no page. The rule number
// says how far the command may go on: 1 stops at the target's form, 2 falls back to the active
// page, 3 goes on from there to the document handler.
TEST_F(CommandTableTest, CommandsReachTheHandlerOfTheFormTheyAimAt)
{
    struct TCase {
        const char* Command;
        int Type;
        bool Undoable;
        // 1, 2, 3: forwarding rule F1, F2, F3.
        int Rule;
        const char* Can;
        const char* Run;
    };
    const TCase cases[] = {
        { "OpenFile", mcaOpenFile, false, 3, "CanOpenFile", "OpenFile" },
        { "Save", mcaSave, false, 2, "CanSave", "Save" },
        { "SaveAs", mcaSaveAs, false, 2, "CanSaveAs", "SaveAs" },
        { "Close", mcaClose, false, 2, "CanCloseView", "CloseView" },
        { "SaveAttachments", mcaSaveAttachments, false, 2, "CanSaveAttachments", "SaveAttachments" },
        { "SelectAll", mcaSelectAll, false, 1, "CanSelectAll", "SelectAll" },
        { "PageSetup", mcaPageSetup, false, 2, "CanPageSetup", "PageSetup" },
        { "Print", mcaPrint, false, 2, "CanPrint", "Print" },
        { "PrintPreview", mcaPrintPreview, false, 2, "CanPrintPreview", "PrintPreview" },
        { "Cut", mcaCut, false, 1, "CanCut", "Cut" },
        { "Copy", mcaCopy, false, 1, "CanCopy", "Copy" },
        { "FindOnPage", mcaFindOnPage, false, 2, "CanFindOnPage", "FindOnPage" },
        { "TextZoom", mcaTextZoom, false, 2, "UpdateTextZoom", "ExecuteTextZoom" },
        { "OpticalZoom", mcaOpticalZoom, false, 2, "UpdateOpticalZoom", "ExecuteOpticalZoom" },
        { "Encoding", mcaEncoding, false, 2, "UpdateEncoding", "ExecuteEncoding" },
        { "PasteSpecial", mcuaPasteSpecial, true, 1, "CanPasteSpecial", "PasteSpecial" },
        { "InsertFiles", mcuaInsertFiles, true, 1, "CanInsertFiles", "InsertFiles" },
        { "AddKeyword", mcuaAddKeyword, true, 2, "CanAddKeyword", "AddKeyword" },
    };
    const TOxCmdHandlerKind areas[] = { chkNotes, chkDocument, chkEmail, chkTasks, chkHighlights, chkDiscussions };
    // The map holds pointers to the recorders because their addresses are registered as handlers
    // and must not move while the map grows.
    std::map<int, std::unique_ptr<RecordingCmdH>> recorders;
    std::map<int, QObject*> areaControls;
    for (TOxCmdHandlerKind kind : areas) {
        recorders[kind] = std::make_unique<RecordingCmdH>();
        SetCmdHandler(kind, recorders[kind].get());
        areaControls[kind] = AreaControl(kind);
    }
    // A new action for each run keeps state from one target out of the next. It is executed
    // whether or not it was enabled, so the counts below also prove that a disabled command does
    // not reach a handler.
    const auto run = [](const TCase& c, QObject* target, bool& enabled) {
        std::unique_ptr<TOxMCAction> action;
        if (c.Undoable)
            action = std::make_unique<TOxMainCmdHUndoableAction>(TOxMainCmdHUndoableActionType(c.Type));
        else
            action = std::make_unique<TOxMainCmdHAction>(TOxMainCmdHActionType(c.Type));
        action->UpdateTarget(target);
        enabled = action->GetEnabled();
        action->ExecuteTarget(target, true);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        // Aimed at a form of each area: that area's handler answers.
        for (TOxCmdHandlerKind kind : areas) {
            RecordingCmdH& recorder = *recorders[kind];
            recorder.Calls.clear();
            bool enabled = false;
            run(c, areaControls[kind], enabled);
            EXPECT_TRUE(enabled) << int(kind);
            // Exactly one query and one command, in this order: the update makes the first call
            // and executing must not ask a second time.
            EXPECT_EQ(recorder.Calls, QStringList({ QLatin1String(c.Can), QLatin1String(c.Run) })) << int(kind);
            EXPECT_EQ(recorder.LastTarget, areaControls[kind]);
        }
        // Aimed at a control of the main window it does not serve: F2 and F3
        // go to the form in the active tab, F1 nowhere.
        RecordingCmdH& email = *recorders[chkEmail];
        email.Calls.clear();
        // The page is the form itself and not a control on it. It resolves because AreaControl
        // enters each form as its own form.
        QObject* page = views->FormOf(areaControls[chkEmail]);
        views->ActivePage = page;
        bool enabled = false;
        run(c, &mainControl, enabled);
        EXPECT_EQ(enabled, c.Rule >= 2);
        // Two calls are the query and the command. With rule 1 neither may arrive, although an
        // active page is there to take them.
        EXPECT_EQ(email.Calls.size(), c.Rule >= 2 ? 2 : 0);
        if (c.Rule >= 2)
            EXPECT_EQ(email.LastTarget, page);
        // No page at all: only F3 goes on, to the document handler.
        views->ActivePage = nullptr;
        // The document recorder was used by the area loop above, so it is cleared before its calls
        // are counted.
        recorders[chkDocument]->Calls.clear();
        run(c, &mainControl, enabled);
        EXPECT_EQ(enabled, c.Rule == 3);
        EXPECT_EQ(recorders[chkDocument]->Calls.size(), c.Rule == 3 ? 2 : 0);
    }
}

// The entry sits on the common undo stack, but the data came from the notes handler, so undo and
// redo have to be passed back to that handler and not to the main one.
TEST_F(CommandTableTest, UndoDataOfAnotherHandlerGoesBackToIt)
{
    RecordingCmdH notes;
    SetCmdHandler(chkNotes, &notes);
    focused = AreaControl(chkNotes);
    TOxMainCmdHUndoableAction insert(mcuaInsertFiles);
    insert.Update();
    insert.Execute(true);
    ASSERT_EQ(UndoCount(), 1);
    AppServices()->UndoCtlr().Undo();
    AppServices()->UndoCtlr().Redo();
    // Redo shows up as its own call. A second "InsertFiles" here would mean that the command had
    // been run again from the start.
    EXPECT_EQ(
        notes.Calls, QStringList({ "CanInsertFiles", "InsertFiles", "UndoInsertFilesCmd", "RedoInsertFilesCmd" }));
}

TEST_F(CommandTableTest, FindNextAndReplaceAreTheNotesHandlersOnly)
{
    RecordingCmdH notes;
    RecordingCmdH documents;
    SetCmdHandler(chkNotes, &notes);
    SetCmdHandler(chkDocument, &documents);
    // The recorder has neither command of its own: nothing is enabled.
    TOxMainCmdHAction findNext(mcaFindNext);
    // Being registered under the right kind is not enough: even the recorder standing in the notes
    // handler's place leaves the command disabled.
    findNext.UpdateTarget(AreaControl(chkNotes));
    EXPECT_FALSE(findNext.GetEnabled());
    findNext.UpdateTarget(AreaControl(chkDocument));
    EXPECT_FALSE(findNext.GetEnabled());
}

// With an edit box in focus, cut, copy, paste and select all are answered by the main handler
// through its edit box hooks and not forwarded to an area.
TEST_F(CommandTableTest, EditBoxesCutAndCopyOnlySelectedTextAndPasteOnlyText)
{
    QObject addressEdit;
    bool selection = false;
    bool clipboardText = false;
    QList<int> ran;
    handler->OnFocusedEditBox = [&](QObject* target, bool) { return target == &addressEdit ? &addressEdit : nullptr; };
    handler->OnEditBoxHasSelection = [&](QObject*) { return selection; };
    handler->OnEditBoxCommand = [&](QObject*, TOxMainCmdH::TEditBoxCommand command) { ran << command; };
    handler->OnClipboardHasText = [&] { return clipboardText; };
    qint64 now = 0;
    // The handler reads its time from here, so the test can move the clock on without waiting.
    handler->TickCount = [&now] { return now; };

    struct TState {
        bool Selection;
        bool Text;
        bool Cut;
        bool Copy;
        bool Paste;
        bool SelectAll;
    };
    // Cut and copy follow the selection, paste follows the clipboard's text and select all is on
    // in every state. All four combinations are tried, so a command that looked at the wrong
    // condition would fail in the second or third row.
    const TState states[] = {
        { false, false, false, false, false, true },
        { true, false, true, true, false, true },
        { false, true, false, false, true, true },
        { true, true, true, true, true, true },
    };
    for (const TState& state : states) {
        selection = state.Selection;
        clipboardText = state.Text;
        // The clipboard is asked again only after its 500 ms.
        now += 501;
        bool enabled = false;
        // The return value says whether the target is an edit box at all; whether the command is
        // allowed comes back separately in enabled.
        ASSERT_TRUE(handler->CanEditBoxCommand(&addressEdit, TOxMainCmdH::ebPaste, enabled));
        EXPECT_EQ(enabled, state.Paste);
        EXPECT_EQ(handler->CanCut(&addressEdit), state.Cut);
        EXPECT_EQ(handler->CanCopy(&addressEdit), state.Copy);
        EXPECT_EQ(handler->CanSelectAll(&addressEdit), state.SelectAll);
    }
    // The last state above had both a selection and text, so all four commands are allowed here.
    // The recorded order shows that each one reached the edit box once.
    handler->Cut(&addressEdit);
    handler->Copy(&addressEdit);
    handler->SelectAll(&addressEdit);
    ASSERT_TRUE(handler->RunEditBoxCommand(&addressEdit, TOxMainCmdH::ebPaste));
    EXPECT_EQ(
        ran, QList<int>({ TOxMainCmdH::ebCut, TOxMainCmdH::ebCopy, TOxMainCmdH::ebSelectAll, TOxMainCmdH::ebPaste }));
    // Any other control is no edit box.
    bool enabled = true;
    EXPECT_FALSE(handler->CanEditBoxCommand(&mainControl, TOxMainCmdH::ebCut, enabled));
    EXPECT_FALSE(handler->CanCut(&mainControl));
}

// The offline state is moved by the action's update alone: nothing is executed here. Each step
// changes the setting and the network, lets the cached answers run out, updates and compares the
// state with the check mark.
TEST_F(CommandTableTest, WorkOfflineFollowsTheNetworkOnlyWhileTheSettingAllows)
{
    handler->Initialize();
    bool connected = true;
    qint64 now = 0;
    handler->OnIsNetworkConnected = [&connected] { return connected; };
    handler->TickCount = [&now] { return now; };
    TOxMainCmdHAction action(mcaWorkOffline);
    focused = &mainControl;

    struct TStep {
        const char* Setting;
        bool Connected;
        bool Offline;
        bool Checked;
    };
    // The cached answers are asked again after 5000 ms at most.
    const auto update = [&](const TStep& step) {
        handler->Settings.SetValue(QStringLiteral("SetWinOfflineOnNWDisc"), QLatin1String(step.Setting));
        connected = step.Connected;
        // One millisecond past the limit, so the new network state is really asked for and not
        // taken from the step before.
        now += 5001;
        action.Update();
        EXPECT_TRUE(action.GetEnabled());
        EXPECT_EQ(IsWorkingOffline(), step.Offline) << step.Setting << step.Connected;
        EXPECT_EQ(action.GetChecked(), step.Checked) << step.Setting << step.Connected;
    };
    // "False": a lost network changes nothing, not even the check mark.
    update({ "False", false, false, false });
    // Offline is set directly and not through the action. With the setting at "False" the update
    // has to leave that alone and also leave the action unchecked.
    SetWorkingOffline(true);
    update({ "False", false, true, false });
    SetWorkingOffline(false);
    // Allowed: the network goes, the program goes offline; it comes back,
    // the program goes online again.
    update({ "True", false, true, true });
    // This flag tells a switch made by the program from one made by the user. It is what allows
    // the next step to go online again by itself.
    EXPECT_TRUE(handler->OfflineSetByProgram);
    update({ "True", true, false, false });
    // Gone again, and the program exits while offline: it leaves online.
    update({ "True", false, true, true });
    // Without this the offline state set by the program would remain after its end, although the
    // user never asked for it.
    handler->Finalize();
    EXPECT_FALSE(IsWorkingOffline());
}

// The network is connected all the time, so going offline here can come from the user's command
// alone and there is no lost connection whose return could undo it.
TEST_F(CommandTableTest, TheUserSwitchesOfflineAndTheProgramDoesNotSwitchBack)
{
    qint64 now = 0;
    handler->OnIsNetworkConnected = [] { return true; };
    handler->TickCount = [&now] { return now; };
    TOxMainCmdHAction action(mcaWorkOffline);
    focused = &mainControl;
    action.Execute(true);
    EXPECT_TRUE(IsWorkingOffline());
    action.Update();
    EXPECT_TRUE(action.GetChecked());
    // 6000 ms is more than the 5000 ms for which answers are kept, so the network is asked again
    // and reports a connection. The user's choice must still hold.
    now += 6000;
    action.Update();
    EXPECT_TRUE(IsWorkingOffline());
    // The same command switches back: executing it a second time clears both the state and the
    // check mark.
    action.Execute(true);
    action.Update();
    EXPECT_FALSE(IsWorkingOffline());
    EXPECT_FALSE(action.GetChecked());
}

// The commands work by tab index through two hooks, one describing the tab area and one closing a
// tab, so no tab widget is needed.
TEST_F(CommandTableTest, CloseCommandsWorkOnTheChosenTabAndStopAtARefusal)
{
    struct TCase {
        const char* Name;
        int Type;
        int Count;
        int Active;
        int MenuIndex;
        int Refusing;
        QList<int> Asked;
        bool Enabled;
    };
    // A MenuIndex of -1 means that no tab's menu is open and the active tab counts; otherwise the
    // menu's tab goes before it. A Refusing of -1 means that every tab agrees to close.
    const TCase cases[] = {
        { "close the active tab", mcaClose, 3, 1, -1, -1, { 1 }, true },
        { "close from the tab's menu", mcaClose, 3, 1, 2, -1, { 2 }, true },
        { "close the only tab", mcaClose, 1, 0, -1, -1, { 0 }, true },
        { "close all, last first", mcaCloseAll, 3, 0, -1, -1, { 2, 1, 0 }, true },
        { "close all stops at a refusal", mcaCloseAll, 4, 0, -1, 2, { 3, 2 }, true },
        { "close the others", mcaCloseOtherTabs, 3, 1, -1, -1, { 2, 0 }, true },
        { "close the others of the menu's tab", mcaCloseOtherTabs, 3, 1, 0, -1, { 2, 1 }, true },
        { "no others to close", mcaCloseOtherTabs, 1, 0, -1, -1, {}, false },
    };
    QObject tabControl;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QList<int> asked;
        // Any other target is no tab area. The count stays the same however many tabs are closed,
        // so the asked indices show the order that the command itself chose.
        handler->OnGetTabArea = [&](QObject* target, TOxMainCmdH::TTabArea& area) {
            if (target != &tabControl)
                return false;
            area = { 0, c.Count, c.Active };
            return true;
        };
        handler->OnCloseAreaTab = [&](int, int index) {
            // The index is noted before the answer, so the tab that refuses is in the list too.
            // With four tabs and tab 2 refusing, 3 and 2 are asked, and 1 and 0 are left alone.
            asked << index;
            return index != c.Refusing;
        };
        handler->TabMenuIndex = c.MenuIndex;
        TOxMainCmdHAction action(TOxMainCmdHActionType(c.Type));
        action.UpdateTarget(&tabControl);
        EXPECT_EQ(action.GetEnabled(), c.Enabled);
        if (c.Enabled)
            action.ExecuteTarget(&tabControl);
        // Tabs are taken from the highest index down, so closing one does not shift those still to
        // come: with three tabs and 1 kept, 2 goes first and 0 after it.
        EXPECT_EQ(asked, c.Asked);
    }
}

// The entries are worked out from the data object alone through a call on the class, so neither a
// tree nor the clipboard takes part.
TEST_F(CommandTableTest, PasteSpecialListsTheFormatsUnderTheProgramsNames)
{
    const TOxRQId place = MakeRQId(DefaultId(), QStringLiteral("{A0000000-0000-0000-0000-000000000001}"));
    struct TCase {
        const char* Name;
        quint32 Effect;
        bool Unicode;
        QStringList Entries;
    };
    // The entry for links depends on the preferred effect: it appears where that includes
    // DROPEFFECT_LINK and is missing for a plain copy or a move. Unicode text is listed in
    // addition to the plain text, after it.
    const TCase cases[] = {
        { "copied items", DROPEFFECT_COPY | DROPEFFECT_LINK, false,
            { "Cv Items", "Links to Cv Items (multiparenting)", "Text" } },
        { "cut items", DROPEFFECT_MOVE, false, { "Cv Items", "Text" } },
        { "items and Unicode text", DROPEFFECT_COPY, true, { "Cv Items", "Text", "Unicode Text" } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxDataObject data;
        SetDataObjectItemRefs(&data, { place }, GetClipboardFormatId(CFSTR_CVITEMS), { place }, { CF_TEXT });
        // The program's own formats that paste special does not list.
        SetDataObjectItemTypes(&data, 1u << OxItemTypeFolder);
        // This format tells the receiver whether the items were copied, cut or may be linked. It
        // steers the list without being an entry in it.
        SetDataObjectBuffer(&data, GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT), OxDwordBytes(c.Effect));
        if (c.Unicode)
            SetDataObjectBuffer(&data, CF_UNICODETEXT, OxWideTextBytes(QStringLiteral("x")));
        QStringList names;
        for (const TOxMainCmdH::TPasteSpecialInfo& entry : TOxMainCmdH::PasteSpecialEntries(&data))
            names << entry.Name;
        EXPECT_EQ(names, c.Entries);
    }
}

// Another program's address, as an address bar's copy (text alone) or a
// browser's copied link (a URI list with its text) gives it, is offered as
// the address ahead of its text and pastes as a link; other text, a page's
// copy and a file manager's list are offered as they are.
TEST_F(CommandTableTest, PasteSpecialOffersAnotherProgramsAddressAsALink)
{
    QObject treeView;
    auto* rec = new TOxNavTreeRec();
    rec->RootItemId = Root(DefaultId())->GetRQId();
    rec->TreeView = &treeView;
    // Makes the bare object known as a navigation tree with the repository's root as its top item,
    // so that a paste aimed at it has a place to put the link.
    dm->NavTreeList().Add(rec);
    const QString address = QStringLiteral("http://127.0.0.1:9/tides.html");
    struct TCase {
        const char* Name;
        std::function<void(QMimeData&)> Fill;
        QStringList Entries;
        QString Made;
    };
    // Made is the caption expected under the root. Each colon and slash of the address turns into
    // an underscore, so the three signs after "http" become "___", while dots stay. An empty Made
    // means that the case checks the offered names alone.
    const TCase cases[] = {
        { "an address bar's copy", [&](QMimeData& data) { data.setText(address); },
            { "UniformResourceLocatorW", "Text" }, "http___127.0.0.1_9_tides.html" },
        { "a copied link",
            [&](QMimeData& data) {
                data.setUrls({ QUrl(QStringLiteral("http://127.0.0.1:9/ferries.html")) });
                data.setText(QStringLiteral("http://127.0.0.1:9/ferries.html"));
            },
            { "UniformResourceLocatorW", "Text" }, "http___127.0.0.1_9_ferries.html" },
        { "words around an address", [&](QMimeData& data) { data.setText(QStringLiteral("Tides at ") + address); },
            { "Text" }, {} },
        { "a page's copy",
            [&](QMimeData& data) {
                data.setHtml(QStringLiteral("<b>High</b> water"));
                data.setText(QStringLiteral("High water"));
            },
            { "HTML Format", "Text" }, {} },
        { "a file manager's copy",
            [&](QMimeData& data) { data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/tides.txt")) }); },
            { "List of Files" }, {} },
    };
    TOxMainCmdHUndoableAction pasteSpecial(mcuaPasteSpecial);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto data = std::make_unique<QMimeData>();
        c.Fill(*data);
        // The hook is set again for each case because it refers to that case's own clipboard data,
        // which ends with the loop pass.
        CmdUiHooks().GetClipboardData = [&data]() -> const QMimeData* { return data.get(); };
        QStringList offered;
        // The names are noted before the answer, so they can be checked even when the dialog is
        // refused. Index 0 picks the address, and false cancels the paste for lists that begin
        // with something else.
        handler->OnShowPasteSpecialDialog = [&offered](const QStringList& names, int& chosen) {
            offered = names;
            chosen = 0;
            // Only the address is pasted here.
            return names.first() == QLatin1String("UniformResourceLocatorW");
        };
        pasteSpecial.UpdateTarget(&treeView);
        // The command has to be enabled for every case, the plain text, the page and the file list
        // included: what is offered is settled only when it runs.
        ASSERT_TRUE(pasteSpecial.GetEnabled());
        pasteSpecial.ExecuteTarget(&treeView, true);
        EXPECT_EQ(offered, c.Entries);
        if (!c.Made.isEmpty())
            EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(c.Made))
                << ChildCaptions(Root(DefaultId())->GetRQId()).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(CommandTableTest, PasteSpecialOfTextMakesANoteKeepingEveryCharacter)
{
    RecordingCmdH notes;
    SetCmdHandler(chkNotes, &notes);
    QObject treeView;
    auto* rec = new TOxNavTreeRec();
    rec->RootItemId = Root(DefaultId())->GetRQId();
    rec->TreeView = &treeView;
    dm->NavTreeList().Add(rec);
    std::shared_ptr<IOxCvRelationship> place;
    // A real, committed folder serves as the note that the recorder claims to have made, since
    // undoing the paste needs something in the repository that it can move.
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Made note"), &place);
    Commit();
    notes.MadeNote = place->GetRQId();

    // The euro sign and the check mark lie outside Latin-1, so the text would come out changed if
    // it passed through such an encoding on the way to the note.
    const QString text = QStringLiteral("Price 5 € ✓ done");
    // The undo entries live as long as their action.
    TOxMainCmdHUndoableAction pasteSpecial(mcuaPasteSpecial);
    struct TCase {
        const char* Name;
        bool Unicode;
    };
    // The same text goes in once as UTF-16 bytes and once as Qt's own text. The name offered
    // differs, but the note must receive identical characters both times.
    for (const TCase c : { TCase { "Unicode text", true }, TCase { "text", false } }) {
        SCOPED_TRACE(c.Name);
        auto data = std::make_unique<QMimeData>();
        if (c.Unicode)
            data->setData(QStringLiteral("text/plain;charset=utf-16"), OxWideTextBytes(text));
        else
            data->setText(text);
        CmdUiHooks().GetClipboardData = [&data]() -> const QMimeData* { return data.get(); };
        QStringList offered;
        handler->OnShowPasteSpecialDialog = [&offered](const QStringList& names, int& chosen) {
            offered = names;
            chosen = 0;
            return true;
        };
        pasteSpecial.UpdateTarget(&treeView);
        ASSERT_TRUE(pasteSpecial.GetEnabled());
        // Cleared for each pass, so the comparison below also shows that one paste asks for one
        // note.
        notes.NoteTexts.clear();
        pasteSpecial.ExecuteTarget(&treeView, true);
        EXPECT_EQ(offered, QStringList { c.Unicode ? QStringLiteral("Unicode Text") : QStringLiteral("Text") });
        EXPECT_EQ(notes.NoteTexts, QStringList { text });
    }
    // Each note made is one undo entry; its undo moves it to "Deleted Items".
    ASSERT_EQ(UndoCount(), 2);
    AppServices()->UndoCtlr().Undo();
    EXPECT_FALSE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Made note")));
    // Both entries refer to the same place, as the recorder returned the same id twice, so one
    // undo takes the caption from the root and one redo brings it back.
    AppServices()->UndoCtlr().Redo();
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Made note")));
}

// A text size does two things: it is passed on to the handler of the page and it is remembered by
// the main handler for pages opened later.
TEST_F(CommandTableTest, TheTextSizeChosenIsKeptForNewPages)
{
    RecordingCmdH documents;
    SetCmdHandler(chkDocument, &documents);
    QObject* page = AreaControl(chkDocument);
    TOxMainCmdHAction largest(mcaTextZoom);
    // The action's Tag carries the size it stands for. The same 4 must come back from the handler
    // and, as text, from the settings.
    largest.Tag = 4;
    largest.UpdateTarget(page);
    ASSERT_TRUE(largest.GetEnabled());
    largest.ExecuteTarget(page, true);
    EXPECT_EQ(handler->GetBrowserTextZoom(), 4);
    EXPECT_EQ(handler->Settings.GetValue(QStringLiteral("BrowserTextZoom")), QStringLiteral("4"));
    EXPECT_EQ(documents.Calls, QStringList({ "UpdateTextZoom", "ExecuteTextZoom" }));
}

// Nothing is deleted in this test: ItemsDeleted is called directly with the ids, and what the
// handler lets go of is checked.
TEST_F(CommandTableTest, DeletedItemsForgetTheLastClickedPlaceAndCloseTheirRepositories)
{
    std::shared_ptr<IOxCvRelationship> kept;
    std::shared_ptr<IOxCvRelationship> gone;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Kept"), &kept);
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Gone"), &gone);
    Commit();
    // The other repository has an item in the default one whose entity id is the repository's own
    // id. That is how a deleted item leads to the repository that has to be closed.
    const TOxRQId otherItem = MakeRQId(DefaultId(), otherId);
    ASSERT_TRUE(FindItem(otherItem));

    struct TCase {
        const char* Name;
        TOxRQId Clicked;
        QList<TOxRQId> Deleted;
        bool Reset;
    };
    // The clicked place is a relationship while the deleted ids are items, so the handler has to
    // compare the place's target. In the last case no item is named at all, and the place is
    // forgotten because it cannot be found.
    const TCase cases[] = {
        { "another item deleted", kept->GetRQId(), { gone->GetToItemRQId() }, false },
        { "the clicked place's item deleted", gone->GetRQId(), { gone->GetToItemRQId() }, true },
        { "the clicked place gone", MakeRQId(DefaultId(), QStringLiteral("{C0000000-0000-0000-0000-000000000003}")), {},
            true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set anew for each case, since a case that resets it would otherwise leave the next one
        // nothing to lose.
        handler->LastClickedRelship = c.Clicked;
        TOxRQIdList deleted;
        for (const TOxRQId& id : c.Deleted)
            deleted.Add(id);
        handler->ItemsDeleted(deleted, false);
        EXPECT_EQ(handler->LastClickedRelship == NullRQId, c.Reset);
    }
    // The repository has to be open beforehand, or the null found after the call would prove
    // nothing.
    ASSERT_NE(controller->FindInfoSvcs(otherId), nullptr);
    TOxRQIdList repositoryItem;
    repositoryItem.Add(otherItem);
    handler->ItemsDeleted(repositoryItem, true);
    EXPECT_EQ(controller->FindInfoSvcs(otherId), nullptr);
}
