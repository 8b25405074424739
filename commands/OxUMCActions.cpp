/*
 * Runs commands as actions under one count of running commands for the whole process. UpdateTarget
 * decides whether an action is enabled, while ExecuteTarget, Undo and Redo hold the count for as
 * long as they work. Each of them first offers a hook, which can set handled and so take the place
 * of the matching Do method. CreateUndoAction files undo data with this action as its target,
 * which is how an entry's undo and redo come back here.
 */
#include "OxUMCActions.h"

#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUBaseCmdH.h"
#include "OxUCmdHooks.h"

#include <atomic>

namespace {

// A count and not a flag, because commands nest: an outer and an inner command make 2, and when
// the inner one ends the 1 left still means busy. Atomic, so steps from different threads are not
// lost.
std::atomic<int> gRunning { 0 };

// Leaves the serializer also when the command raises.
struct TSerialized {
    TSerialized() { TOxActionSerializer::Enter(); }
    ~TSerialized() { TOxActionSerializer::Leave(); }
    TSerialized(const TSerialized&) = delete;
    TSerialized& operator=(const TSerialized&) = delete;
};

bool ProgramRunning()
{
    TOxAppServices* services = AppServices();
    return services && services->GetAppState() == apsRunning;
}

} // namespace

void TOxActionSerializer::Enter()
{
    ++gRunning;
}

void TOxActionSerializer::Leave()
{
    --gRunning;
}

bool TOxActionSerializer::IsBusy()
{
    return gRunning.load() > 0;
}

TOxMCAction::TOxMCAction(QObject* owner)
    : QObject(owner)
{
}

TOxMCAction::~TOxMCAction() = default;

void TOxMCAction::SetTargetComponent(QObject* component)
{
    FTargetComponent = component;
}

QObject* TOxMCAction::GetTarget(QObject* offered) const
{
    return FTargetComponent ? FTargetComponent.data() : offered;
}

QObject* TOxMCAction::OfferedTarget()
{
    const TOxCmdUiHooks& hooks = CmdUiHooks();
    QObject* focused = hooks.FocusedControl ? hooks.FocusedControl() : nullptr;
    if (focused)
        return focused;
    return hooks.MainWindow ? hooks.MainWindow() : nullptr;
}

bool TOxMCAction::HandlesTarget(QObject* target) const
{
    Q_UNUSED(target);
    return true;
}

void TOxMCAction::UpdateTarget(QObject* target)
{
    // Tested before the hook, so a hook cannot enable an action while a command runs. The action
    // stays disabled until a later update finds the program idle.
    if (!ProgramRunning() || TOxActionSerializer::IsBusy()) {
        SetEnabled(false);
        return;
    }
    bool handled = false;
    if (OnBeforeUpdate)
        OnBeforeUpdate(this, handled);
    if (!handled)
        DoUpdate(target);
}

bool TOxMCAction::ExecuteTarget(QObject* target, bool userStarted)
{
    // The user reaches a command only through an enabled action, but a key
    // press can arrive while a command's dialog runs its own event loop.
    if (userStarted && TOxActionSerializer::IsBusy())
        return false;
    // Must come after the busy test, or the action would count itself and refuse every user start.
    // The result is true even when the hook handled the command; false means refused only.
    TSerialized serialized;
    bool handled = false;
    if (OnBeforeExecute)
        OnBeforeExecute(this, handled);
    if (!handled)
        DoExecute(target);
    return true;
}

void TOxMCAction::Localize()
{
    const int id = GetCaptionId();
    if (id == 0)
        return;
    SetCaption(GetLocalizedTextEx(id, FCaption));
    SetHint(GetLocalizedTextEx(id, FHint));
}

void TOxMCAction::SetEnabled(bool enabled)
{
    if (FEnabled == enabled)
        return;
    FEnabled = enabled;
    Q_EMIT Changed();
}

void TOxMCAction::SetChecked(bool checked)
{
    if (FChecked == checked)
        return;
    FChecked = checked;
    Q_EMIT Changed();
}

void TOxMCAction::SetVisible(bool visible)
{
    if (FVisible == visible)
        return;
    FVisible = visible;
    Q_EMIT Changed();
}

void TOxMCAction::SetCaption(const QString& caption)
{
    if (FCaption == caption)
        return;
    FCaption = caption;
    Q_EMIT Changed();
}

void TOxMCAction::SetHint(const QString& hint)
{
    if (FHint == hint)
        return;
    FHint = hint;
    Q_EMIT Changed();
}

TOxBasicUndoAction* TOxMCUndoableAction::CreateUndoAction(
    std::unique_ptr<TOxCmdHUndoData> undoData, const QString& caption)
{
    TOxAppServices* services = AppServices();
    if (!services)
        return nullptr;
    auto* entry = new TOxBasicUndoAction(caption.isEmpty() ? GetCaption() : caption);
    entry->SetTarget(this);
    // Read before the next line, which moves the undo data away and leaves the pointer null.
    // Without data the context is 0.
    entry->Context = undoData ? undoData->UndoContext : 0;
    entry->SetUndoData(std::move(undoData));
    services->UndoCtlr().AddAction(entry);
    return entry;
}

void TOxMCUndoableAction::Undo(TOxBasicUndoAction* entry)
{
    // An undo counts as a running command too, so other actions update to disabled meanwhile.
    // There is no busy test here: it nests if a command is under way.
    TSerialized serialized;
    bool handled = false;
    if (OnBeforeUndo)
        OnBeforeUndo(this, entry, handled);
    if (!handled)
        DoUndo(entry);
}

void TOxMCUndoableAction::Redo(TOxBasicUndoAction* entry)
{
    TSerialized serialized;
    bool handled = false;
    if (OnBeforeRedo)
        OnBeforeRedo(this, entry, handled);
    if (!handled)
        DoRedo(entry);
}
#include "moc_OxUMCActions.cpp"
