/*
 * Answers the main handler's commands, largely by finding another handler and passing the call on.
 * A Can or Update method decides whether a command is available, and the matching run method
 * repeats the same lookup, so the two must resolve their target alike. Some commands first give
 * way to callbacks for a focused edit box, the main handler's own forms or a tab area. The rest
 * keeps the offline state in step with the network, drops references to deleted items and binds
 * command names to member functions.
 */
#include "OxDataModule.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCvItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUWorkOffline.h"

namespace {

// Settings key under which ExecuteTextZoom stores the chosen size as decimal text. A renamed key
// would no longer find a size saved earlier.
const QString KeyBrowserTextZoom = QStringLiteral("BrowserTextZoom");

// The handler's own answer for a command forwarded to another handler: a
// Can that raises makes the command unavailable.
template <typename F> bool Guarded(F&& can)
{
    // Only exceptions derived from std::exception are turned into "unavailable"; anything else
    // thrown still reaches the caller.
    try {
        return can();
    } catch (const std::exception&) {
        return false;
    }
}

// Undo data of a forwarded command names the handler that made it, so that
// its undo and redo go back there.
TOxCmdHUndoData* OwnedBy(TOxCmdHUndoData* undoData, TOxBaseCmdH* handler)
{
    // An owner that is already set stays, so when the called handler has itself forwarded the
    // command, undo goes to the handler named first. Null passes through unchanged.
    if (undoData && !undoData->OwnerCmdH)
        undoData->OwnerCmdH = handler;
    return undoData;
}

} // namespace

// ---- Forwarding ----

TOxBaseCmdH* TOxMainCmdH::ForwardF1(QObject* target)
{
    TOxBaseCmdH* handler = GetCmdHForControl(target);
    // The main handler is never returned as its own forwarding target. Save, for example, would
    // otherwise call Save on the same object again and recurse without end.
    return handler && handler != this ? handler : nullptr;
}

// Tries the handler of the control first and then that of the active page. The target is an in-out
// argument: when the active page answers, it is replaced by that page's form, and callers must
// hand this changed target to the handler. When no handler is found, it keeps its old value.
TOxBaseCmdH* TOxMainCmdH::ForwardF2(QObject*& target)
{
    if (TOxBaseCmdH* handler = ForwardF1(target))
        return handler;
    QObject* form = nullptr;
    TOxBaseCmdH* handler = GetCmdHForActivePage(form);
    if (!handler || handler == this)
        return nullptr;
    target = form;
    return handler;
}

// Adds the documents handler as a last resort. That handler receives the original target, because
// ForwardF2 changes it only when it succeeds.
TOxBaseCmdH* TOxMainCmdH::ForwardF3(QObject*& target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        return handler;
    TOxBaseCmdH* documents = CmdHandler(chkDocument);
    return documents != this ? documents : nullptr;
}

bool TOxMainCmdH::CanOpenFile(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF3(target);
    // The lambda captures the target by reference and so passes on the form that the lookup may
    // have put in its place.
    return handler && Guarded([&] { return handler->CanOpenFile(target); });
}

void TOxMainCmdH::OpenFile(QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF3(target))
        handler->OpenFile(target);
}

bool TOxMainCmdH::CanSave(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    return handler && Guarded([&] { return handler->CanSave(target); });
}

void TOxMainCmdH::Save(QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->Save(target);
}

bool TOxMainCmdH::CanSaveAttachments(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    return handler && Guarded([&] { return handler->CanSaveAttachments(target); });
}

void TOxMainCmdH::SaveAttachments(QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->SaveAttachments(target);
}

bool TOxMainCmdH::CanFindOnPage(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    return handler && Guarded([&] { return handler->CanFindOnPage(target); });
}

void TOxMainCmdH::FindOnPage(QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->FindOnPage(target);
}

bool TOxMainCmdH::CanInsertFiles(QObject* target)
{
    // The lookup stops at the control's own handler. There is no fallback to the active page, so
    // the command is unavailable when the focused control has no handler to take the files.
    TOxBaseCmdH* handler = ForwardF1(target);
    return handler && Guarded([&] { return handler->CanInsertFiles(target); });
}

TOxCmdHUndoData* TOxMainCmdH::InsertFiles(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF1(target);
    // Null means that nothing can be undone. Otherwise the caller gets the undo data with the
    // forwarding handler entered as its owner, unless an owner was already named.
    return handler ? OwnedBy(handler->InsertFiles(target), handler) : nullptr;
}

bool TOxMainCmdH::CanAddKeyword(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    return handler && Guarded([&] { return handler->CanAddKeyword(target); });
}

TOxCmdHUndoData* TOxMainCmdH::AddKeyword(QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    return handler ? OwnedBy(handler->AddKeyword(target), handler) : nullptr;
}

// ---- Commands the main handler's own forms run ----

namespace {

// The return value says whether an own form claimed the command, and only then does the enabled
// flag count. One callback serves both the query and the execution, told apart by the run flag.
// The flag is cleared first, so a form that claims a command without setting it leaves the command
// disabled.
bool OwnFormCommand(TOxMainCmdH& main, QObject* target, const char* command, bool run, bool& enabled)
{
    enabled = false;
    return main.OnOwnFormCommand && main.OnOwnFormCommand(target, QLatin1String(command), run, enabled);
}

} // namespace

// Generates a Can method and its run method from one name. For SaveAs these are CanSaveAs and
// SaveAs, and the own form is asked for the text "SaveAs", so the method names and the command
// text can't drift apart. A command claimed by an own form is not forwarded, even when that form
// reports it as disabled.
#define OX_OWN_FORM_OR_F2(Name)                                                                                        \
    bool TOxMainCmdH::Can##Name(QObject* target)                                                                       \
    {                                                                                                                  \
        bool enabled = false;                                                                                          \
        if (OwnFormCommand(*this, target, #Name, false, enabled))                                                      \
            return enabled;                                                                                            \
        TOxBaseCmdH* handler = ForwardF2(target);                                                                      \
        return handler && Guarded([&] { return handler->Can##Name(target); });                                         \
    }                                                                                                                  \
    void TOxMainCmdH::Name(QObject* target)                                                                            \
    {                                                                                                                  \
        bool enabled = false;                                                                                          \
        if (OwnFormCommand(*this, target, #Name, true, enabled))                                                       \
            return;                                                                                                    \
        if (TOxBaseCmdH* handler = ForwardF2(target))                                                                  \
            handler->Name(target);                                                                                     \
    }

OX_OWN_FORM_OR_F2(SaveAs)
OX_OWN_FORM_OR_F2(PageSetup)
OX_OWN_FORM_OR_F2(Print)
OX_OWN_FORM_OR_F2(PrintPreview)

#undef OX_OWN_FORM_OR_F2

// ---- Edit boxes, select all ----

bool TOxMainCmdH::CanEditBoxCommand(QObject* target, TEditBoxCommand command, bool& enabled)
{
    enabled = false;
    QObject* box = OnFocusedEditBox ? OnFocusedEditBox(target, command == ebPaste) : nullptr;
    // False means that no edit box is concerned and the caller may try other routes. True with the
    // enabled flag false is a final answer: the box has the focus, but the command can't run in it
    // now.
    if (!box)
        return false;
    switch (command) {
    case ebSelectAll:
        enabled = true;
        break;
    case ebCut:
    case ebCopy:
        // Without the selection callback, cut and copy stay disabled.
        enabled = OnEditBoxHasSelection && OnEditBoxHasSelection(box);
        break;
    case ebPaste:
        enabled = ClipboardHasText();
        break;
    }
    return true;
}

bool TOxMainCmdH::RunEditBoxCommand(QObject* target, TEditBoxCommand command)
{
    QObject* box = OnFocusedEditBox ? OnFocusedEditBox(target, command == ebPaste) : nullptr;
    if (!box)
        return false;
    // The command counts as handled once a box has the focus, even with no callback to carry it
    // out. It therefore never falls through to the handler behind the box.
    if (OnEditBoxCommand)
        OnEditBoxCommand(box, command);
    return true;
}

bool TOxMainCmdH::CanSelectAll(QObject* target)
{
    bool enabled = false;
    // The order is edit box, own form, navigation tree, then the control's handler. SelectAll
    // follows the same order; if the two differed, the command could be enabled for one place and
    // run in another.
    if (CanEditBoxCommand(target, ebSelectAll, enabled) || OwnFormCommand(*this, target, "SelectAll", false, enabled))
        return enabled;
    // A navigation tree settles the question by itself. A missing model or an empty top level
    // disables the command instead of passing it on.
    if (TOxNavTreeRec* rec = NavTreeRecOfView(target))
        return rec->TreeModel && !rec->TreeModel->Root()->Children.isEmpty();
    TOxBaseCmdH* handler = ForwardF1(target);
    return handler && Guarded([&] { return handler->CanSelectAll(target); });
}

void TOxMainCmdH::SelectAll(QObject* target)
{
    bool enabled = false;
    if (RunEditBoxCommand(target, ebSelectAll) || OwnFormCommand(*this, target, "SelectAll", true, enabled))
        return;
    if (TOxNavTreeRec* rec = NavTreeRecOfView(target)) {
        if (!FViews || !rec->TreeModel)
            return;
        // The level of the first selected node, else the top level.
        const QList<TOxNavNode*> selected = FViews->SelectedNavNodes(rec->TreeView);
        // With a node selected below folder A, the children of A are selected; with nothing
        // selected, or with a node that has no parent, the children of the root are. Only this one
        // level is selected, not the nodes beneath it.
        TOxNavNode* parent
            = selected.isEmpty() || !selected.first()->Parent ? rec->TreeModel->Root() : selected.first()->Parent;
        for (TOxNavNode* node : parent->Children)
            FViews->SelectNavNode(rec->TreeView, node, false);
        return;
    }
    if (TOxBaseCmdH* handler = ForwardF1(target))
        handler->SelectAll(target);
}

// ---- Find next and replace of the notes handler ----

namespace {

bool NotesCommand(TOxMainCmdH& main, QObject*& target, const QString& name, TOxHandlerCommand& command)
{
    TOxBaseCmdH* handler = main.ForwardF2(target);
    // Succeeds only when the resolved handler is the notes handler itself. That is why the callers
    // can run the command on CmdHandler(chkNotes) and still reach the handler that was checked.
    // The target may have become the active page's form by then.
    return handler && handler == CmdHandler(chkNotes) && OxFindHandlerCommand(*handler, name, command);
}

} // namespace

bool TOxMainCmdH::CanFindNext(QObject* target)
{
    TOxHandlerCommand command;
    return NotesCommand(*this, target, QStringLiteral("FindNext"), command)
        && Guarded([&] { return command.Can(*CmdHandler(chkNotes), target); });
}

void TOxMainCmdH::FindNext(QObject* target)
{
    TOxHandlerCommand command;
    // Run hands over undo data, which is deleted at once, so a search leaves nothing to undo.
    // Deleting null is harmless when it returns none.
    if (NotesCommand(*this, target, QStringLiteral("FindNext"), command))
        delete command.Run(*CmdHandler(chkNotes), target);
}

bool TOxMainCmdH::CanReplace(QObject* target)
{
    TOxHandlerCommand command;
    return NotesCommand(*this, target, QStringLiteral("Replace"), command)
        && Guarded([&] { return command.Can(*CmdHandler(chkNotes), target); });
}

void TOxMainCmdH::Replace(QObject* target)
{
    TOxHandlerCommand command;
    // The undo data is dropped here too, so this route leaves no entry that could take the
    // replacement back.
    if (NotesCommand(*this, target, QStringLiteral("Replace"), command))
        delete command.Run(*CmdHandler(chkNotes), target);
}

// ---- Zoom and encoding ----

bool TOxMainCmdH::UpdateTextZoom(TOxMCAction* action, QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    const bool enabled = handler && Guarded([&] { return handler->UpdateTextZoom(action, target); });
    // The state is set on both outcomes, so an action enabled for the previous page doesn't stay
    // enabled when the current one has no handler.
    action->SetEnabled(enabled);
    return enabled;
}

void TOxMainCmdH::ExecuteTextZoom(TOxMCAction* action, QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    if (!handler)
        return;
    handler->ExecuteTextZoom(action, target);
    // New pages open at the size chosen last.
    if (action->Tag != FBrowserTextZoom) {
        // Choosing the current size again skips this block and writes no settings. Without a
        // handler the method has already returned, so a size that was not passed to a page is not
        // remembered either.
        FBrowserTextZoom = action->Tag;
        Settings.SetValue(KeyBrowserTextZoom, QString::number(FBrowserTextZoom));
        SaveSettings();
    }
}

bool TOxMainCmdH::UpdateOpticalZoom(TOxMCAction* action, QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    const bool enabled = handler && Guarded([&] { return handler->UpdateOpticalZoom(action, target); });
    action->SetEnabled(enabled);
    return enabled;
}

void TOxMainCmdH::ExecuteOpticalZoom(TOxMCAction* action, QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->ExecuteOpticalZoom(action, target);
}

void TOxMainCmdH::ExecuteOpticalZoomCustom(QObject* sender, QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->ExecuteOpticalZoomCustom(sender, target);
}

bool TOxMainCmdH::UpdateEncoding(TOxMCAction* action, QObject* target)
{
    TOxBaseCmdH* handler = ForwardF2(target);
    const bool enabled = handler && Guarded([&] { return handler->UpdateEncoding(action, target); });
    action->SetEnabled(enabled);
    return enabled;
}

void TOxMainCmdH::ExecuteEncoding(TOxMCAction* action, QObject* target)
{
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->ExecuteEncoding(action, target);
}

// ---- Work offline ----

bool TOxMainCmdH::UpdateWorkOffline(TOxMCAction* action)
{
    bool offline = IsWorkingOfflineCached();
    if (!offline) {
        // Going offline by itself needs both a lost network and the setting that allows it. The
        // mark in OfflineSetByProgram lets a later call tell this state from one the user chose.
        if (!IsNetworkConnectedCached() && SetWinOfflineOnNWDisc()) {
            OfflineSetByProgram = true;
            SetWorkingOffline(true);
            FOfflineStamp = -1;
            offline = true;
        }
    } else if (OfflineSetByProgram && IsNetworkConnectedCached()) {
        // Only an offline state set by the program ends when the network returns. One chosen by
        // the user stays, because WorkOffline clears the mark.
        OfflineSetByProgram = false;
        SetWorkingOffline(false);
        FOfflineStamp = -1;
        offline = false;
    }
    // The check mark doubles as the last state shown, so the trees are refreshed on a change and
    // not on each update.
    if (offline != action->GetChecked() && SetWinOfflineOnNWDisc()) {
        action->SetChecked(offline);
        RefreshNavTrees();
    }
    action->SetEnabled(true);
    return true;
}

void TOxMainCmdH::WorkOffline()
{
    // The current state is read without the cache, since toggling a stale value could set the
    // state that already holds.
    SetWorkingOffline(!IsWorkingOffline());
    // The user decides from now on; the next update reads the new state.
    OfflineSetByProgram = false;
    FOfflineStamp = -1;
    RefreshNavTrees();
}

// ---- Tabs ----

namespace {

// The chosen tab: the one whose context menu is open, else the active one.
int ChosenTab(const TOxMainCmdH::TTabArea& area, int menuIndex)
{
    // With five tabs, a menu index of 2 picks tab 2, while -1 or 5 lies outside the range and
    // yields the active tab. The result can be negative when the area has no active tab, so
    // CanCloseView and CloseView test for that.
    return menuIndex >= 0 && menuIndex < area.Count ? menuIndex : area.Active;
}

} // namespace

bool TOxMainCmdH::CanCloseView(QObject* target)
{
    TTabArea area;
    // A tab area that claims the target gives the final answer; the handlers are asked only when
    // no area does.
    if (OnGetTabArea && OnGetTabArea(target, area))
        return ChosenTab(area, TabMenuIndex) >= 0;
    TOxBaseCmdH* handler = ForwardF2(target);
    return handler && Guarded([&] { return handler->CanCloseView(target); });
}

void TOxMainCmdH::CloseView(QObject* target)
{
    TTabArea area;
    if (OnGetTabArea && OnGetTabArea(target, area)) {
        const int chosen = ChosenTab(area, TabMenuIndex);
        if (chosen >= 0 && OnCloseAreaTab)
            OnCloseAreaTab(area.Area, chosen);
        // Returns even if no tab was closed, so that a command meant for the tab area doesn't
        // close a view through another handler.
        return;
    }
    if (TOxBaseCmdH* handler = ForwardF2(target))
        handler->CloseView(target);
}

bool TOxMainCmdH::CanCloseAll(QObject* target)
{
    TTabArea area;
    return OnGetTabArea && OnGetTabArea(target, area) && area.Count > 0;
}

void TOxMainCmdH::CloseAll(QObject* target)
{
    TTabArea area;
    if (!OnGetTabArea || !OnGetTabArea(target, area) || !OnCloseAreaTab)
        return;
    // From the last tab back; a form that refuses keeps itself and the tabs
    // before it.
    for (int index = area.Count - 1; index >= 0; --index)
        if (!OnCloseAreaTab(area.Area, index))
            return;
}

bool TOxMainCmdH::CanCloseOtherTabs(QObject* target)
{
    TTabArea area;
    return OnGetTabArea && OnGetTabArea(target, area) && area.Count > 1;
}

void TOxMainCmdH::CloseOtherTabs(QObject* target)
{
    TTabArea area;
    if (!OnGetTabArea || !OnGetTabArea(target, area) || !OnCloseAreaTab)
        return;
    // The index is fixed before the loop and stays right because tabs close from the end. With
    // four tabs and tab 1 chosen, the loop closes 3 and 2, skips 1 and closes 0. Counting upwards
    // would shift the chosen tab while the loop still compares against its old index.
    const int chosen = ChosenTab(area, TabMenuIndex);
    for (int index = area.Count - 1; index >= 0; --index)
        if (index != chosen && !OnCloseAreaTab(area.Area, index))
            return;
}

// ---- Deleted items ----

void TOxMainCmdH::ItemsDeleted(const TOxRQIdList& itemIds, bool permanently)
{
    TOxBaseCmdH::ItemsDeleted(itemIds, permanently);
    if (!(LastClickedRelship == NullRQId)) {
        // Starts as true, so the remembered relationship is dropped when it can't be found as well
        // as when its item is among the deleted ones. It is kept only when it is found and leads
        // to an item outside the list.
        bool reset = true;
        try {
            if (auto relship = FindRelship(LastClickedRelship, false)) {
                const TOxRQId itemId = relship->GetToItemRQId();
                reset = itemIds.IndexOf(itemId) >= 0;
            }
        } catch (const std::exception&) {
            reset = true;
        }
        if (reset)
            LastClickedRelship = NullRQId;
    }
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!controller)
        return;
    for (int i = 0; i < itemIds.GetCount(); ++i) {
        const TOxRQId* id = itemIds.GetItem(i);
        if (!id)
            continue;
        // The try block covers a single item, so a failed lookup or removal doesn't keep the
        // remaining repositories from being removed.
        try {
            auto item = FindItem(*id, false);
            if (item
                && (item->GetItemType() == OxItemTypeLocalRepository
                    || item->GetItemType() == OxItemTypeServerRepository))
                controller->RemoveRepository(id->EntityId);
        } catch (const std::exception&) {
        }
    }
}

// ---- Binding ----

bool TOxMainCmdH::FindMemberCommand(const QList<TMemberCommand>& entries, const QString& command,
    std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    // The name must match exactly, including case. When no entry matches, both output functions
    // are left untouched.
    for (const TMemberCommand& entry : entries) {
        if (command != QLatin1String(entry.Name))
            continue;
        // The member pointers are copied into the functions, so the entry list need not outlive
        // the call. The handler itself is captured as a plain pointer and must outlive both
        // functions.
        can = [this, test = entry.Can](QObject* target) { return Guarded([&] { return (this->*test)(target); }); };
        run = [this, step = entry.Run](QObject* target) { (this->*step)(target); };
        return true;
    }
    return false;
}

bool TOxMainCmdH::FindTableCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    // Built once and shared by all instances, which works because the entries hold member pointers
    // and no object. A name missing here makes the lookup return false.
    static const QList<TMemberCommand> entries = {
        { "CloseAll", &TOxMainCmdH::CanCloseAll, &TOxMainCmdH::CloseAll },
        { "CloseOtherTabs", &TOxMainCmdH::CanCloseOtherTabs, &TOxMainCmdH::CloseOtherTabs },
        { "FindNext", &TOxMainCmdH::CanFindNext, &TOxMainCmdH::FindNext },
        { "Replace", &TOxMainCmdH::CanReplace, &TOxMainCmdH::Replace },
        { "ReportItemsByCAttribSet", &TOxMainCmdH::CanReportItemsByCAttribSet, &TOxMainCmdH::ReportItemsByCAttribSet },
    };
    return FindMemberCommand(entries, command, can, run);
}
