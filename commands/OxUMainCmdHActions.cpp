/*
 * Turns rows of the action table into command actions and routes their update, run, undo and redo
 * to the main command handler. A plain or undoable action carries an enum value; its name leads
 * through OxCommandOfKind to a TOxHandlerCommand, whose Can, Run, Undo and Redo do the work. A
 * command gets just the handler and a target, so classes with more input copy it into fields of
 * the handler before they run. Undo data that comes back from Run becomes an undo entry, and
 * Replay later takes it out of that entry for undo and redo.
 */
#include "OxUMainCmdHActions.h"

#include "OxDataModule.h"
#include "OxMainActionTable.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"

#include <memory>

namespace {

// clang-format off
const char* const ActionTypeNames[] = {
    "mcaOpen", "mcaOpenMainDisplay", "mcaOpenAuxDisplay", "mcaOpenMainNewTab", "mcaOpenFloatingWin",
    "mcaOpenExternal", "mcaOpenEditMain", "mcaOpenEditAux", "mcaOpenEditFloating", "mcaOpenCheckedOutFileInExtApp",
    "mcaOpenFile", "mcaSave", "mcaSaveAs", "mcaClose", "mcaCloseAll", "mcaCloseOtherTabs", "mcaTrashEmpty",
    "mcaCut", "mcaCopy", "mcaDeleteNoUndo", "mcaSaveAttachments", "mcaSelectAll", "mcaPageSetup", "mcaPrint",
    "mcaPrintPreview", "mcaEditNodeName", "mcaShowInNavTree", "mcaRefresh", "mcaFindOnPage", "mcaFindNext",
    "mcaReplace", "mcaTextZoom", "mcaOpticalZoom", "mcaEncoding", "mcaHoist", "mcaFullCollapse", "mcaFullExpand",
    "mcaPredItem", "mcaSuccItem", "mcaManCAttribSets", "mcaManCAttribTypes", "mcaLockItems", "mcaUnlockItems",
    "mcaCheckin", "mcaCheckout", "mcaUndoCheckout", "mcaGetContent", "mcaBrowseCheckedOutAndGottenFiles",
    "mcaWorkOffline", "mcaCopyCvItemRefsToClipboard", "mcaReindexItems", "mcaAdvSearch",
    "mcaReportItemsByCAttribSet",
};
// Indexed by the enum value, so the order must be that of TOxMainCmdHUndoableActionType. The
// assertions below compare the number of names only: two swapped names would still build, and each
// action would then run the other's command.
const char* const UndoableActionTypeNames[] = {
    "mcuaNewFolder", "mcuaNewNote", "mcuaNewTask", "mcuaProperties", "mcuaPaste", "mcuaPasteSpecial", "mcuaDelete",
    "mcuaInsertFiles", "mcuaTrashRestore", "mcuaRename", "mcuaSortChildItemsByCaptionAsc",
    "mcuaSortChildItemsByCaptionDesc", "mcuaSeqNrInc", "mcuaSeqNrDec", "mcuaNewLocalRepository",
    "mcuaNewServerRepository", "mcuaAddKeyword",
};
// clang-format on
static_assert(std::size(ActionTypeNames) == OxMainCmdHActionTypeCount);
static_assert(std::size(UndoableActionTypeNames) == OxMainCmdHUndoableActionTypeCount);

// These names serve twice: as the command name looked up in the handler and as the class name that
// OxNewMainCmdHAction compares with a table row.
const QString NewItemFromTemplateCommand = QStringLiteral("TOxMainCmdHNewItemFromTemplateAction");
const QString DragMoveDropCommand = QStringLiteral("TOxMainCmdHDragMoveDropAction");
const QString NewAssnCommand = QStringLiteral("TOxMainCmdHNewAssnAction");
const QString ItemPropertiesCommand = QStringLiteral("TOxMainCmdHItemPropertiesAction");

// The way back from a name to its enum value: the index of the match is the value, so
// "mcaOpenAuxDisplay" at index 2 gives mcaOpenAuxDisplay. The comparison is case-sensitive.
// Without a match type is left as it was, so callers may read it only after true.
template <typename T, size_t N> bool TypeOfName(const char* const (&names)[N], const QString& name, T& type)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i])) {
            type = T(i);
            return true;
        }
    return false;
}

// A null handler counts as a command not found, so after true the caller may use both the handler
// and the command without another test.
bool FindMainCommand(const QString& name, TOxMainCmdH* handler, TOxHandlerCommand& command)
{
    return handler && OxFindHandlerCommand(*handler, name, command);
}

} // namespace

QString OxMainCmdHActionTypeName(TOxMainCmdHActionType type)
{
    // A value past the last enumerator gives an empty name instead of a read beyond the array.
    return type < OxMainCmdHActionTypeCount ? QLatin1String(ActionTypeNames[type]) : QString();
}

QString OxMainCmdHUndoableActionTypeName(TOxMainCmdHUndoableActionType type)
{
    return type < OxMainCmdHUndoableActionTypeCount ? QLatin1String(UndoableActionTypeNames[type]) : QString();
}

// ---- Plain commands ----

TOxMainCmdHBaseAction::TOxMainCmdHBaseAction(QObject* owner, TOxMainCmdH* handler)
    : TOxMCAction(owner)
    , FHandler(handler ? handler : TOxMainCmdH::Instance())
{
}

// The fallback is asked once, at construction. If Instance() has nothing to give at that moment
// the action keeps null, and it does not ask again later.
TOxMainCmdHBaseUndoableAction::TOxMainCmdHBaseUndoableAction(QObject* owner, TOxMainCmdH* handler)
    : TOxMCUndoableAction(owner)
    , FHandler(handler ? handler : TOxMainCmdH::Instance())
{
}

TOxMainCmdHAction::TOxMainCmdHAction(TOxMainCmdHActionType type, QObject* owner, TOxMainCmdH* handler)
    : TOxMainCmdHBaseAction(owner, handler)
    , ActionType(type)
{
}

int TOxMainCmdHAction::GetCaptionId() const
{
    // The caption lookup takes the enumerator's own name, such as "mcaCut"; only the command
    // lookup passes it through OxCommandOfKind first.
    return OxCommandCaptionId(OxMainCmdHActionTypeName(ActionType));
}

// Four types have update methods of their own in the handler and bypass the command lookup. The
// others find their command by name and ask its Can. DoExecute makes the same split, so a type
// that gets special treatment in one needs it in the other.
void TOxMainCmdHAction::DoUpdate(QObject* target)
{
    TOxMainCmdH* handler = Handler();
    bool enabled = false;
    try {
        if (!handler)
            enabled = false;
        else if (ActionType == mcaTextZoom)
            enabled = handler->UpdateTextZoom(this, target);
        else if (ActionType == mcaOpticalZoom)
            enabled = handler->UpdateOpticalZoom(this, target);
        else if (ActionType == mcaEncoding)
            enabled = handler->UpdateEncoding(this, target);
        else if (ActionType == mcaWorkOffline)
            enabled = handler->UpdateWorkOffline(this);
        else {
            TOxHandlerCommand command;
            enabled = FindMainCommand(OxCommandOfKind(OxMainCmdHActionTypeName(ActionType)), handler, command)
                && command.Can(*handler, target);
        }
    } catch (const std::exception&) {
        enabled = false;
    }
    SetEnabled(enabled);
}

void TOxMainCmdHAction::DoExecute(QObject* target)
{
    TOxMainCmdH* handler = Handler();
    if (!handler)
        return;
    try {
        switch (ActionType) {
        case mcaTextZoom:
            handler->ExecuteTextZoom(this, target);
            return;
        case mcaOpticalZoom:
            handler->ExecuteOpticalZoom(this, target);
            return;
        case mcaEncoding:
            handler->ExecuteEncoding(this, target);
            return;
        case mcaWorkOffline:
            handler->WorkOffline();
            return;
        default:
            break;
        }
        TOxHandlerCommand command;
        // Run has one signature for plain and undoable commands, so undo data may come back here
        // as well. A plain action makes no undo entry, and the temporary unique_ptr frees the data
        // at once.
        if (FindMainCommand(OxCommandOfKind(OxMainCmdHActionTypeName(ActionType)), handler, command))
            std::unique_ptr<TOxCmdHUndoData>(command.Run(*handler, target));
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

// ---- Undoable commands ----

bool TOxMainCmdHBaseUndoableAction::FindCommand(
    const QString& name, TOxMainCmdH*& handler, TOxHandlerCommand& command) const
{
    // Set even when the lookup then fails, so it is the return value, not the handler, that tells
    // whether a command was found.
    handler = Handler();
    return FindMainCommand(name, handler, command);
}

// The lookup is inside the try as well, so a std::exception from it or from Can ends in a disabled
// action and does not reach the code that asked for the update.
void TOxMainCmdHBaseUndoableAction::UpdateFromCommand(const QString& name, QObject* target)
{
    bool enabled = false;
    try {
        TOxMainCmdH* handler = nullptr;
        TOxHandlerCommand command;
        enabled = FindCommand(name, handler, command) && command.Can(*handler, target);
    } catch (const std::exception&) {
        enabled = false;
    }
    SetEnabled(enabled);
}

void TOxMainCmdHBaseUndoableAction::RunUndoable(const QString& name, QObject* target)
{
    TOxMainCmdH* handler = nullptr;
    TOxHandlerCommand command;
    try {
        if (!FindCommand(name, handler, command))
            return;
        // Run returns a raw pointer that the caller owns. Holding it from the first moment frees
        // the data on the early return and when a later line throws.
        std::unique_ptr<TOxCmdHUndoData> undoData(command.Run(*handler, target));
        // No undo data: nothing was done that could be undone (a cancelled
        // dialog, nothing selected).
        if (!undoData)
            return;
        // A command that was forwarded may have entered its handler already, as
        // TOxMainCmdH::PasteSpecial does; that entry must stay. This has to happen before the data
        // is moved away, because Replay chooses the receiver by it.
        if (!undoData->OwnerCmdH)
            undoData->OwnerCmdH = handler;
        CreateUndoAction(std::move(undoData));
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

// Runs the command's Undo or Redo step on the data kept in the entry. A null entry, data of
// another type, an unknown command or a command without the wanted step ends quietly with nothing
// done.
void TOxMainCmdHBaseUndoableAction::Replay(const QString& name, TOxBasicUndoAction* entry, bool undo)
{
    TOxMainCmdH* handler = nullptr;
    TOxHandlerCommand command;
    auto* undoData = entry ? dynamic_cast<TOxCmdHUndoData*>(entry->GetUndoData()) : nullptr;
    if (!undoData || !FindCommand(name, handler, command))
        return;
    const auto& step = undo ? command.Undo : command.Redo;
    if (!step)
        return;
    // Undo data that another handler made goes back to that handler.
    TOxBaseCmdH* owner = undoData->OwnerCmdH ? undoData->OwnerCmdH.data() : handler;
    try {
        step(*owner, *undoData);
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

TOxMainCmdHUndoableAction::TOxMainCmdHUndoableAction(
    TOxMainCmdHUndoableActionType type, QObject* owner, TOxMainCmdH* handler)
    : TOxMainCmdHBaseUndoableAction(owner, handler)
    , ActionType(type)
{
}

int TOxMainCmdHUndoableAction::GetCaptionId() const
{
    return OxCommandCaptionId(OxMainCmdHUndoableActionTypeName(ActionType));
}

void TOxMainCmdHUndoableAction::DoUpdate(QObject* target)
{
    switch (ActionType) {
    case mcuaNewNote:
    case mcuaNewTask:
        // The notes and tasks handlers make these through their own actions.
        SetEnabled(false);
        return;
    case mcuaRename:
        // Whether anything is renamed is the handler's decision.
        SetEnabled(Handler() != nullptr);
        return;
    default:
        // The remaining types are enabled by the Can of the command with their name.
        UpdateFromCommand(OxCommandOfKind(OxMainCmdHUndoableActionTypeName(ActionType)), target);
    }
}

void TOxMainCmdHUndoableAction::DoExecute(QObject* target)
{
    // DoUpdate disables these two types; the test here also covers a run that was not preceded by
    // an update.
    if (ActionType == mcuaNewNote || ActionType == mcuaNewTask)
        return;
    RunUndoable(OxCommandOfKind(OxMainCmdHUndoableActionTypeName(ActionType)), target);
}

void TOxMainCmdHUndoableAction::DoUndo(TOxBasicUndoAction* entry)
{
    // True picks the command's Undo step; DoRedo passes false for its Redo step.
    Replay(OxCommandOfKind(OxMainCmdHUndoableActionTypeName(ActionType)), entry, true);
}

void TOxMainCmdHUndoableAction::DoRedo(TOxBasicUndoAction* entry)
{
    Replay(OxCommandOfKind(OxMainCmdHUndoableActionTypeName(ActionType)), entry, false);
}

// ---- Commands with more input ----

int TOxMainCmdHNewItemFromTemplateAction::GetCaptionId() const
{
    return OxCommandCaptionId(NewItemFromTemplateCommand);
}

void TOxMainCmdHNewItemFromTemplateAction::DoUpdate(QObject* target)
{
    // Can receives only the handler and the target, so the template must be in the handler's field
    // before the command is asked. DoExecute writes the field again, since another action may have
    // updated in between.
    if (TOxMainCmdH* handler = Handler())
        handler->NewItemTemplateRQId = TemplateRQId;
    UpdateFromCommand(NewItemFromTemplateCommand, target);
}

void TOxMainCmdHNewItemFromTemplateAction::DoExecute(QObject* target)
{
    TOxMainCmdH* handler = Handler();
    if (!handler)
        return;
    handler->NewItemTemplateRQId = TemplateRQId;
    RunUndoable(NewItemFromTemplateCommand, target);
    // RunUndoable catches the command's std::exception, so this line is reached after a failed run
    // too, and the template does not carry over into the next command.
    handler->NewItemTemplateRQId = NullRQId;
}

void TOxMainCmdHNewItemFromTemplateAction::DoUndo(TOxBasicUndoAction* entry)
{
    Replay(NewItemFromTemplateCommand, entry, true);
}

void TOxMainCmdHNewItemFromTemplateAction::DoRedo(TOxBasicUndoAction* entry)
{
    Replay(NewItemFromTemplateCommand, entry, false);
}

int TOxMainCmdHDragMoveDropAction::GetCaptionId() const
{
    return OxCommandCaptionId(DragMoveDropCommand);
}

void TOxMainCmdHDragMoveDropAction::DoUpdate(QObject*)
{
    // TreeView is a QPointer: when the tree is destroyed it turns null and the action is disabled
    // by itself.
    SetEnabled(Handler() && TreeView);
}

void TOxMainCmdHDragMoveDropAction::DoExecute(QObject*)
{
    TOxMainCmdH* handler = Handler();
    if (!handler || !TreeView)
        return;
    // The tree travels as the target; the dragged node, its new parent and the position go through
    // the handler's fields and must be there before the run.
    handler->DragMoveDropNode = Node;
    handler->DragMoveDropParentNode = ParentNode;
    handler->DragMoveDropIndex = Index;
    RunUndoable(DragMoveDropCommand, TreeView);
    // Both are raw pointers that do not notice when their node is deleted, so the handler must not
    // keep them beyond the run. The index is a plain number and can stay.
    handler->DragMoveDropNode = nullptr;
    handler->DragMoveDropParentNode = nullptr;
}

void TOxMainCmdHDragMoveDropAction::DoUndo(TOxBasicUndoAction* entry)
{
    Replay(DragMoveDropCommand, entry, true);
}

void TOxMainCmdHDragMoveDropAction::DoRedo(TOxBasicUndoAction* entry)
{
    Replay(DragMoveDropCommand, entry, false);
}

int TOxMainCmdHNewAssnAction::GetCaptionId() const
{
    return OxCommandCaptionId(NewAssnCommand);
}

void TOxMainCmdHNewAssnAction::DoUpdate(QObject* target)
{
    UpdateFromCommand(NewAssnCommand, target);
}

void TOxMainCmdHNewAssnAction::DoExecute(QObject* target)
{
    TOxMainCmdH* handler = Handler();
    if (!handler)
        return;
    // The handler resets it when the command has read it.
    if (!(TargetRelshipRQId == NullRQId))
        handler->NewAssnTargetRelshipRQId = TargetRelshipRQId;
    // Cleared before the run, so a target serves one run only, whether the command succeeds or
    // fails. The next run without a new target leaves the handler's field alone.
    TargetRelshipRQId = NullRQId;
    RunUndoable(NewAssnCommand, target);
}

void TOxMainCmdHNewAssnAction::DoUndo(TOxBasicUndoAction* entry)
{
    Replay(NewAssnCommand, entry, true);
}

void TOxMainCmdHNewAssnAction::DoRedo(TOxBasicUndoAction* entry)
{
    Replay(NewAssnCommand, entry, false);
}

TOxMainCmdHItemPropertiesAction::TOxMainCmdHItemPropertiesAction(QObject* owner, TOxMainCmdH* handler)
    : TOxMainCmdHBaseUndoableAction(owner, handler)
{
    // Without a data module the action is still made, just not registered under the name.
    if (TDM1* dm = DM1())
        dm->SetControl(OxItemPropertiesActionName, this);
}

int TOxMainCmdHItemPropertiesAction::GetCaptionId() const
{
    return OxCommandCaptionId(ItemPropertiesCommand);
}

// Ids from either place are enough: those set on this action or those already waiting in the
// handler. The target plays no part and the command's Can is not asked.
void TOxMainCmdHItemPropertiesAction::DoUpdate(QObject*)
{
    TOxMainCmdH* handler = Handler();
    SetEnabled(handler && (RQIds.GetCount() > 0 || handler->ItemPropertiesRQIds.GetCount() > 0));
}

void TOxMainCmdHItemPropertiesAction::DoExecute(QObject* target)
{
    TOxMainCmdH* handler = Handler();
    // The ids are added to the handler's list, so ones that wait there already take part in the
    // same run. Without a handler they are dropped below and nothing runs.
    if (handler)
        for (int i = 0; i < RQIds.GetCount(); ++i)
            handler->ItemPropertiesRQIds.Add(*RQIds.GetItem(i));
    // Emptied also when the command fails, so a stale list never runs again.
    RQIds.Clear();
    if (handler)
        RunUndoable(ItemPropertiesCommand, target);
}

void TOxMainCmdHItemPropertiesAction::DoUndo(TOxBasicUndoAction* entry)
{
    Replay(ItemPropertiesCommand, entry, true);
}

void TOxMainCmdHItemPropertiesAction::DoRedo(TOxBasicUndoAction* entry)
{
    Replay(ItemPropertiesCommand, entry, false);
}

TOxMCAction* OxNewMainCmdHAction(const TOxMainActionDef& action, QObject* owner, TOxBaseCmdH* handler)
{
    // qobject_cast gives null for a null pointer too, so a missing handler and one of another
    // class end the same way.
    auto* main = qobject_cast<TOxMainCmdH*>(handler);
    if (!main)
        return nullptr;
    TOxMCAction* made = nullptr;
    if (action.Class == QLatin1String("TOxMainCmdHAction")) {
        TOxMainCmdHActionType type;
        // A kind that is not in the array leaves made null, so the row gives no action even though
        // its class is known.
        if (TypeOfName(ActionTypeNames, action.Kind, type))
            made = new TOxMainCmdHAction(type, owner, main);
    } else if (action.Class == QLatin1String("TOxMainCmdHUndoableAction")) {
        TOxMainCmdHUndoableActionType type;
        if (TypeOfName(UndoableActionTypeNames, action.Kind, type))
            made = new TOxMainCmdHUndoableAction(type, owner, main);
    } else if (action.Class == NewItemFromTemplateCommand)
        made = new TOxMainCmdHNewItemFromTemplateAction(owner, main);
    else if (action.Class == DragMoveDropCommand)
        made = new TOxMainCmdHDragMoveDropAction(owner, main);
    else if (action.Class == NewAssnCommand)
        made = new TOxMainCmdHNewAssnAction(owner, main);
    else if (action.Class == ItemPropertiesCommand)
        made = new TOxMainCmdHItemPropertiesAction(owner, main);
    if (!made)
        return nullptr;
    // The caption names the undo entries: without the accelerator and dots.
    QString caption = action.Caption;
    // QString::remove changes the string in place and takes out every occurrence: "Save &As..."
    // becomes "Save As".
    caption.remove(QLatin1Char('&'));
    made->SetCaption(caption.remove(QStringLiteral("...")));
    made->SetHint(OxActionHintText(action));
    made->Tag = action.Tag;
    return made;
}
#include "moc_OxUMainCmdHActions.cpp"
