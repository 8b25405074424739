/*
 * Keeps undo and redo stacks whose entries know the list holding them through FOwner, which Notify
 * maintains, and leave that list when deleted. Undo moves an entry to the redo stack and then runs
 * it through RunEntry; Redo does the reverse. While the group on top of the undo stack is open,
 * new entries go into its innermost open group and Undo takes single entries out of it. A
 * destroyed target deletes its actions, so entries can vanish between calls and even during a
 * walk.
 */
#include "OxUndoRedo.h"

#include <algorithm>
#include <vector>

namespace {

// Keeps a group from being freed while it is walked, even when a target
// destroyed meanwhile empties it.
class TWalkHold {
public:
    explicit TWalkHold(int& depth)
        : FDepth(depth)
    {
        ++FDepth;
    }
    ~TWalkHold() { --FDepth; }
    TWalkHold(const TWalkHold&) = delete;
    TWalkHold& operator=(const TWalkHold&) = delete;

private:
    int& FDepth;
};

IOxUndoTarget* UndoTargetOf(TOxBasicUndoAction* action)
{
    return dynamic_cast<IOxUndoTarget*>(action->GetTarget());
}

} // namespace

TOxUndoEntry::~TOxUndoEntry()
{
    // Kept in a local, as FOwner may be cleared when the entry leaves the list. Deleting the group
    // runs this destructor again for the group: an action alone in closed group B, itself alone in
    // closed group A, frees B and then A. The climb stops at the stack, whose AsGroup is null.
    TOxUndoList* owner = FOwner;
    if (!owner)
        return;
    owner->Extract(this);
    TOxUndoGroup* group = owner->AsGroup();
    if (group && group->GetCount() == 0 && !group->Open && !group->IsHeld())
        delete group;
}

TOxUndoList::TOxUndoList()
    : TOxObjectList<TOxUndoEntry>(true)
{
}

TOxUndoList::~TOxUndoList()
{
    // Done here and not left to the base destructor, by which time Notify would no longer reach
    // this class's override.
    Clear();
}

void TOxUndoList::Notify(TOxUndoEntry* entry, TListNotification action)
{
    // An entry that another list has already taken over keeps that owner when this list lets go of
    // it.
    if (action == lnAdded)
        entry->FOwner = this;
    else if (entry->FOwner == this)
        // Cleared before an owned entry is deleted, so that its destructor does
        // not look for itself in this list again.
        entry->FOwner = nullptr;
    TOxObjectList<TOxUndoEntry>::Notify(entry, action);
}

TOxUndoGroup::TOxUndoGroup(const QString& caption)
{
    Caption = caption;
}

TOxUndoGroup::~TOxUndoGroup()
{
    // Set before Clear, so that a member deleting itself meanwhile does not free this group a
    // second time.
    FDestroying = true;
    Clear();
}

void TOxUndoGroup::PushObject(TOxUndoEntry* entry)
{
    if (!Open)
        throw Exception(QStringLiteral("TOxUndoGroup.PushObject: Attempt to push an undo object to a closed group."));
    Add(entry);
}

TOxUndoEntry* TOxUndoGroup::PopObject()
{
    if (!Open)
        throw Exception(QStringLiteral("TOxUndoGroup.PopObject: Attempt to pop an undo object from a closed group."));
    TOxUndoEntry* last = Top();
    if (!last)
        return nullptr;
    if (TOxUndoGroup* nested = last->AsGroup(); nested && nested->Open)
        return nested->PopObject();
    return ExtractLast();
}

TOxUndoGroup* TOxUndoGroup::InnermostOpenGroup()
{
    TOxUndoGroup* group = this;
    for (;;) {
        TOxUndoEntry* last = group->Top();
        TOxUndoGroup* nested = last ? last->AsGroup() : nullptr;
        if (!nested || !nested->Open)
            return group;
        group = nested;
    }
}

TOxBasicUndoAction::TOxBasicUndoAction(const QString& caption)
{
    Caption = caption;
}

TOxBasicUndoAction::~TOxBasicUndoAction()
{
    // Otherwise a target destroyed later would run the lambda on a freed action.
    QObject::disconnect(FTargetWatch);
}

void TOxBasicUndoAction::SetTarget(QObject* target)
{
    if (target == FTarget)
        return;
    QObject::disconnect(FTargetWatch);
    FTarget = target;
    if (target)
        FTargetWatch = QObject::connect(target, &QObject::destroyed, [this] {
            // The signal comes from QObject's own destructor, when the target's derived part is
            // already gone, so the target is forgotten and not called. Nothing may touch the
            // action after the delete.
            FTarget = nullptr;
            delete this;
        });
}

void TOxUndoController::RunEntry(TOxUndoEntry* entry, bool undo)
{
    if (TOxBasicUndoAction* action = entry->AsAction()) {
        IOxUndoTarget* target = UndoTargetOf(action);
        // A target without the interface only moves between the stacks.
        if (target && undo)
            target->Undo(action);
        else if (target)
            target->Redo(action);
        return;
    }
    TOxUndoGroup* group = entry->AsGroup();
    if (!group)
        return;
    TWalkHold hold(group->FWalkDepth);
    // A copy, because a target may destroy others while it runs, and their actions then delete
    // themselves out of the group.
    std::vector<TOxUndoEntry*> members(group->begin(), group->end());
    if (undo)
        std::reverse(members.begin(), members.end());
    for (TOxUndoEntry* member : members)
        // A member whose target was destroyed by an earlier one has left the group.
        if (group->IndexOf(member) >= 0)
            RunEntry(member, undo);
}

TOxUndoController::TOxUndoController() = default;

TOxUndoController::~TOxUndoController()
{
    Clear();
}

void TOxUndoController::PushOnto(TOxUndoList& stack, TOxUndoEntry* entry)
{
    // Redo comes through here too: an entry undone inside an open group goes back into the
    // innermost open group and not beside it.
    TOxUndoEntry* top = stack.Top();
    TOxUndoGroup* group = top ? top->AsGroup() : nullptr;
    if (group && group->Open)
        group->InnermostOpenGroup()->PushObject(entry);
    else
        stack.Add(entry);
}

TOxUndoGroup* TOxUndoController::TopGroup(const QString& message) const
{
    TOxUndoEntry* top = FUndoStack.Top();
    TOxUndoGroup* group = top ? top->AsGroup() : nullptr;
    if (!group)
        throw Exception(message);
    return group;
}

void TOxUndoController::AddAction(TOxBasicUndoAction* action)
{
    // With a limit of 3, a stack of 3 loses its oldest entry and the new one makes 3 again. Inside
    // an open group nothing is dropped, as the action joins the top entry and the count stays the
    // same.
    if (FMaxUndoSize > 0) {
        TOxUndoEntry* top = FUndoStack.Top();
        TOxUndoGroup* group = top ? top->AsGroup() : nullptr;
        if (!group || !group->Open)
            while (FUndoStack.GetCount() >= FMaxUndoSize)
                FUndoStack.Delete(0);
    }
    PushOnto(FUndoStack, action);
    FRedoStack.Clear();
}

void TOxUndoController::BeginUndoGroup(const QString& caption)
{
    auto* group = new TOxUndoGroup(caption);
    group->Open = true;
    PushOnto(FUndoStack, group);
    FRedoStack.Clear();
}

void TOxUndoController::EndUndoGroup()
{
    TOxUndoGroup* top
        = TopGroup(QStringLiteral("TOxUndoController.EndUndoGroup: Attempting to close a non-existent group"));
    if (!top->Open)
        return;
    TOxUndoGroup* group = top->InnermostOpenGroup();
    group->Open = false;
    if (group->GetCount() == 0)
        delete group;
}

void TOxUndoController::CancelUndoGroup()
{
    TOxUndoGroup* top
        = TopGroup(QStringLiteral("TOxUndoController.CancelUndoGroup: Attempting to cancel a non-existent group"));
    if (top->Open)
        delete top->InnermostOpenGroup();
}

void TOxUndoController::Undo()
{
    TOxUndoEntry* top = FUndoStack.Top();
    if (!top)
        return;
    TOxUndoEntry* taken = nullptr;
    TOxUndoGroup* group = top->AsGroup();
    if (group && group->Open)
        taken = group->PopObject();
    else
        taken = FUndoStack.ExtractLast();
    // An open group with nothing in it yet holds Undo up: entries below it are not reached until
    // it is closed or cancelled.
    if (!taken)
        return;
    // Moved before it runs, so the entry has an owner throughout and lies on the redo stack even
    // if the target throws.
    PushOnto(FRedoStack, taken);
    RunEntry(taken, true);
}

void TOxUndoController::Redo()
{
    TOxUndoEntry* taken = FRedoStack.ExtractLast();
    if (!taken)
        return;
    PushOnto(FUndoStack, taken);
    RunEntry(taken, false);
}

QString TOxUndoController::GetUndoCaption() const
{
    TOxUndoEntry* top = FUndoStack.Top();
    if (!top)
        return {};
    TOxUndoGroup* group = top->AsGroup();
    if (!group || !group->Open)
        return top->Caption;
    TOxUndoEntry* last = group->InnermostOpenGroup()->Top();
    return last ? last->Caption : QString();
}

QString TOxUndoController::GetRedoCaption() const
{
    TOxUndoEntry* top = FRedoStack.Top();
    return top ? top->Caption : QString();
}

void TOxUndoController::Clear()
{
    FUndoStack.Clear();
    FRedoStack.Clear();
}

int TOxUndoController::NewContext()
{
    // Counts from 1, so 0 keeps its meaning of no context.
    return ++FContextCounter;
}

namespace {

void CollectContext(const TOxUndoList& list, int context, std::vector<TOxBasicUndoAction*>& found)
{
    for (int index = list.GetCount() - 1; index >= 0; --index) {
        TOxUndoEntry* entry = list.GetItem(index);
        if (TOxUndoGroup* group = entry->AsGroup())
            CollectContext(*group, context, found);
        else if (TOxBasicUndoAction* action = entry->AsAction(); action && action->Context == context)
            found.push_back(action);
    }
}

} // namespace

void TOxUndoController::PurgeContext(int context)
{
    // Actions without a context carry 0; purging by 0 would take ordinary
    // commands' actions with it.
    if (context == 0)
        return;
    // Collected first: freeing an action may free the closed groups it
    // empties, which a walk in progress would still stand in. Actions
    // themselves are never freed that way, so the collected ones stay valid.
    std::vector<TOxBasicUndoAction*> found;
    CollectContext(FUndoStack, context, found);
    CollectContext(FRedoStack, context, found);
    // Each delete takes the action out of its list; of two actions alone in a closed group, the
    // first leaves the group standing and the second frees it.
    for (TOxBasicUndoAction* action : found)
        delete action;
}
