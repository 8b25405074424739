// The tasks handler's part of the window: showing the tasks pane and the
// navigation pane, and the command pairs whose target lies in the pane.
#include "OxDataModule.h"
#include "OxFormTasksNavPane.h"
#include "OxLocalize.h"
#include "OxPageAreas.h"
#include "OxPageCtrls.h"
#include "OxPaneTasks.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUTasksCmdH.h"

#include <QLayout>
#include <QTabWidget>

namespace {

// Opens the tasks pane and its navigation pane on demand and routes window commands to the tasks
// pane that the command's target belongs to. The panes are reached through stored pointers that
// are cast again on each use, so a closed pane reads as null. Editing commands accept only targets
// inside the pane, while page setup and printing also accept a target whose owner form is the
// pane. Each command comes as a Can query and an action, and the action checks again, so calling
// it without the query does no harm. Both deletes meet in one helper that hands the selection to
// the main handler.
bool ListOpensInAuxArea()
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    return main && main->ListOpenLocationAux();
}

} // namespace

TPaneTasks* TOxTasksCmdH::TasksPane() const
{
    // A null pointer passes through the cast as null, so callers need a single check for both "no
    // pane" and "another type".
    return qobject_cast<TPaneTasks*>(FTasksPane.data());
}

TFormTasksNavPane* TOxTasksCmdH::NavPane() const
{
    return qobject_cast<TFormTasksNavPane*>(FNavPane.data());
}

void TOxTasksCmdH::ShowTasksPane()
{
    TDM1* dm = DM1();
    auto* navPage = dm ? qobject_cast<QWidget*>(dm->GetControl(QStringLiteral("TasksPage"))) : nullptr;
    if (!navPage)
        return;
    const bool aux = ListOpensInAuxArea();
    // Remembered before the creation below, because the pane exists in either case afterwards and
    // only an older one needs its tab activated.
    const bool existed = !FTasksPane.isNull();
    if (!existed) {
        auto* pane = TFormOxBase::Create<TPaneTasks>();
        FTasksPane = pane;
        pane->GridPopupMenu = GridPopupMenu;
        OxDockIntoNewTab(OxPageArea(aux), pane, GetLocalizedText(1181, QStringLiteral("Tasks")));
        pane->Initialize();
        // Matters when the tasks pane is created again while the navigation pane is still there:
        // the new list has to take over the filters already set. On the very first call there is
        // no navigation pane yet and this is skipped.
        if (TFormTasksNavPane* navigation = NavPane())
            navigation->ApplyFiltersReported();
    }
    if (!FNavPane) {
        auto* navigation = TFormOxBase::Create<TFormTasksNavPane>();
        FNavPane = navigation;
        // The callback looks the pane up at each call instead of holding a pointer, so it follows
        // a pane that was closed and created again. Both callbacks capture this handler, which
        // must outlive them, and both are set before LoadSettings runs.
        navigation->TasksPane = [this] { return TasksPane(); };
        navigation->OnShowTasksPane = [this] { ShowTasksPane(); };
        OxDockIntoNavPage(navPage, navigation);
        navigation->show();
        navigation->LoadSettings();
    }
    // The area is asked from the pane itself: the list location setting only decides where a new
    // pane goes, and an existing one may sit elsewhere.
    QTabWidget* area = OxPageAreaOf(TasksPane());
    if (existed)
        OxActivateTabOf(area, TasksPane());
    if (area && area->objectName() == QLatin1String("pgCtlAux")) {
        try {
            dm->SetSplitViewVisible(true);
        } catch (const std::exception&) {
            // A window without a split view shows the pane where it is.
        }
    }
}

void TOxTasksCmdH::FinalizePanes()
{
    if (TPaneTasks* pane = TasksPane())
        pane->Finalize();
}

void TOxTasksCmdH::InitializeViews()
{
    if (TFormTasksNavPane* navigation = NavPane())
        navigation->Localize();
    if (TPaneTasks* pane = TasksPane())
        pane->Localize();
}

TPaneTasks* TOxTasksCmdH::PaneOf(QObject* target) const
{
    auto* control = qobject_cast<QWidget*>(target);
    TPaneTasks* pane = TasksPane();
    // isAncestorOf is false for the widget itself, hence the separate comparison. A target that is
    // no widget, or null, gives null.
    return control && pane && (control == pane || pane->isAncestorOf(control)) ? pane : nullptr;
}

bool TOxTasksCmdH::CanOpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    TOxRQId taskId;
    TPaneTasks* pane = PaneOf(target);
    // The id is only fetched to learn whether a task has the focus; a pane with selected rows but
    // no focused task does not qualify.
    return CanOpenItem(nullptr, location, modifier, mode) && pane && pane->GetFocusedTaskId(taskId);
}

void TOxTasksCmdH::OpenSelection(
    QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (!CanOpenSelection(target, location, modifier, mode))
        return;
    TOxRQId taskId;
    // PaneOf cannot be null here, since CanOpenSelection has just found a pane for the same
    // target.
    PaneOf(target)->GetFocusedTaskId(taskId);
    auto task = FindItem(taskId);
    if (!task)
        RaiseItemNotFound(taskId);
    // Without a holding relationship, or with no editor hooked up, the command ends silently; only
    // a missing item raises an error.
    if (auto holding = GetItemHoldingRelship(task, false); holding && OnEditTaskProperties)
        OnEditTaskProperties(holding);
}

// A docked pane is no window of its own, so the form that owns the target is
// the pane the target lies in, or the pane when it floats as a window.
TPaneTasks* TOxTasksCmdH::OwnerPane(QObject* target) const
{
    if (auto* pane = qobject_cast<TPaneTasks*>(GetOwnerForm(target)))
        return pane;
    return PaneOf(target);
}

bool TOxTasksCmdH::CanPageSetup(QObject* target)
{
    return OwnerPane(target) != nullptr;
}

void TOxTasksCmdH::PageSetup(QObject* target)
{
    if (TPaneTasks* pane = OwnerPane(target))
        pane->PageSetup();
}

bool TOxTasksCmdH::CanPrint(QObject* target)
{
    return OwnerPane(target) != nullptr;
}

void TOxTasksCmdH::Print(QObject* target)
{
    if (TPaneTasks* pane = OwnerPane(target))
        pane->Print();
}

bool TOxTasksCmdH::CanPrintPreview(QObject* target)
{
    return OwnerPane(target) != nullptr;
}

void TOxTasksCmdH::PrintPreview(QObject* target)
{
    if (TPaneTasks* pane = OwnerPane(target))
        pane->PrintPreview();
}

bool TOxTasksCmdH::CanShowProperties(QObject* target)
{
    return CanDelete(target);
}

TOxCmdHUndoData* TOxTasksCmdH::ShowProperties(QObject* target)
{
    TPaneTasks* pane = PaneOf(target);
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (!pane || !main)
        return nullptr;
    TOxRQIdList relshipIds;
    pane->GetSelectedRelshipIds(relshipIds);
    // An empty selection gives null, which leaves the caller without undo data.
    return relshipIds.GetCount() > 0 ? main->EditRelshipItemProperties(relshipIds) : nullptr;
}

bool TOxTasksCmdH::CanSelectAll(QObject* target)
{
    return PaneOf(target) != nullptr;
}

void TOxTasksCmdH::SelectAll(QObject* target)
{
    if (TPaneTasks* pane = PaneOf(target))
        pane->SelectAll();
}

bool TOxTasksCmdH::CanDelete(QObject* target)
{
    TPaneTasks* pane = PaneOf(target);
    return pane && pane->HasSelectedTasks();
}

TOxCmdHUndoData* TOxTasksCmdH::Delete(QObject* target)
{
    TOxCmdHUndoData* undoData = nullptr;
    DeleteSelectedTasks(target, true, undoData);
    return undoData;
}

bool TOxTasksCmdH::CanDeleteNoUndo(QObject* target)
{
    return CanDelete(target);
}

void TOxTasksCmdH::DeleteNoUndo(QObject* target)
{
    TOxCmdHUndoData* undoData = nullptr;
    DeleteSelectedTasks(target, false, undoData);
    // Undo data handed back in spite of withUndo being false belongs to this method; deleting null
    // is harmless.
    delete undoData;
}

bool TOxTasksCmdH::CanRefresh(QObject* target)
{
    return PaneOf(target) != nullptr;
}

void TOxTasksCmdH::Refresh(QObject* target)
{
    if (TPaneTasks* pane = PaneOf(target))
        pane->RefreshList();
}

bool TOxTasksCmdH::DeleteSelectedTasks(QObject* target, bool withUndo, TOxCmdHUndoData*& undoData)
{
    // Cleared first so that each early return leaves the caller with null, which Delete passes on
    // as its result.
    undoData = nullptr;
    TPaneTasks* pane = PaneOf(target);
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (!pane || !main)
        return false;
    TOxRQIdList relshipIds;
    pane->GetSelectedRelshipIds(relshipIds);
    if (relshipIds.GetCount() == 0)
        return false;
    // The main handler commits what it deleted (or drops it) and empties the
    // undo history for a delete without undo.
    return main->DeleteTreeItems(relshipIds, withUndo, undoData, true);
}
