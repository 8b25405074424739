#pragma once

#include "OxObjectList.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>

class TOxBasicUndoAction;
class TOxUndoGroup;
class TOxUndoList;

// What a target implements to undo and redo the actions it made. The
// controller finds it on the action's target object.
class IOxUndoTarget {
public:
    virtual ~IOxUndoTarget() = default;
    virtual void Undo(TOxBasicUndoAction* action) = 0;
    virtual void Redo(TOxBasicUndoAction* action) = 0;
};

// Base of the data a command attaches to its undo action; the action owns it.
class TOxUndoData {
public:
    virtual ~TOxUndoData() = default;
};

// An entry of an undo or redo stack: an action or a group. Deleting an entry
// takes it out of the list that holds it first; when that list is a group left
// empty and closed, the group goes too, and so on upwards.
class TOxUndoEntry {
public:
    TOxUndoEntry(const TOxUndoEntry&) = delete;
    TOxUndoEntry& operator=(const TOxUndoEntry&) = delete;
    virtual ~TOxUndoEntry();

    // The stack or group holding the entry, null while nobody holds it.
    TOxUndoList* GetOwner() const noexcept { return FOwner; }
    virtual TOxUndoGroup* AsGroup() { return nullptr; }
    virtual TOxBasicUndoAction* AsAction() { return nullptr; }

    // Shown after Undo or Redo in the menu.
    QString Caption;

protected:
    TOxUndoEntry() = default;

private:
    friend class TOxUndoList;
    TOxUndoList* FOwner = nullptr;
};

// A stack or a group: an owning list that keeps the entries' owner up to date.
class TOxUndoList : public TOxObjectList<TOxUndoEntry> {
public:
    TOxUndoList();
    ~TOxUndoList() override;
    virtual TOxUndoGroup* AsGroup() { return nullptr; }

protected:
    void Notify(TOxUndoEntry* entry, TListNotification action) override;
};

// Related actions that undo and redo as one entry. While open, new actions
// and groups nest into it.
class TOxUndoGroup : public TOxUndoEntry, public TOxUndoList {
public:
    explicit TOxUndoGroup(const QString& caption = {});
    ~TOxUndoGroup() override;

    TOxUndoGroup* AsGroup() override { return this; }

    // Appends; a closed group refuses.
    void PushObject(TOxUndoEntry* entry);
    // Takes the last entry out, from the innermost open group below this one;
    // null when that group is empty. A closed group refuses.
    TOxUndoEntry* PopObject();
    // This group or the innermost open group nested at its end.
    TOxUndoGroup* InnermostOpenGroup();

    bool Open = false;

private:
    friend class TOxUndoEntry;
    friend class TOxUndoController;
    // Not freed when it runs empty while it is being destroyed or walked.
    bool IsHeld() const noexcept { return FDestroying || FWalkDepth > 0; }

    bool FDestroying = false;
    int FWalkDepth = 0;
};

// One undoable step of a command. Its target is the object that undoes and
// redoes it; when the target is destroyed the action deletes itself (and so
// leaves its stack), so that no stack ever calls a target that is gone.
class TOxBasicUndoAction : public TOxUndoEntry {
public:
    explicit TOxBasicUndoAction(const QString& caption = {});
    ~TOxBasicUndoAction() override;

    TOxBasicUndoAction* AsAction() override { return this; }

    QObject* GetTarget() const noexcept { return FTarget; }
    void SetTarget(QObject* target);
    TOxUndoData* GetUndoData() const noexcept { return FUndoData.get(); }
    void SetUndoData(std::unique_ptr<TOxUndoData> data) { FUndoData = std::move(data); }

    // The number from TOxUndoController::NewContext that PurgeContext removes
    // by; 0 when none was given.
    qint32 Context = 0;

private:
    QObject* FTarget = nullptr;
    QMetaObject::Connection FTargetWatch;
    std::unique_ptr<TOxUndoData> FUndoData;
};

// The program's undo and redo stacks, used on the UI thread only. Entries are
// actions or nested groups; the stacks own them. Targets must not change the
// controller from inside their Undo and Redo.
class TOxUndoController {
public:
    TOxUndoController();
    TOxUndoController(const TOxUndoController&) = delete;
    TOxUndoController& operator=(const TOxUndoController&) = delete;
    ~TOxUndoController();

    // Takes the action over; clears the redo stack.
    void AddAction(TOxBasicUndoAction* action);
    void BeginUndoGroup(const QString& caption);
    // Closes the innermost open group; an empty group is freed.
    void EndUndoGroup();
    // Frees the innermost open group with all it holds.
    void CancelUndoGroup();
    void Undo();
    void Redo();
    QString GetUndoCaption() const;
    QString GetRedoCaption() const;
    int GetUndoCount() const { return FUndoStack.GetCount(); }
    int GetRedoCount() const { return FRedoStack.GetCount(); }
    void Clear();
    int NewContext();
    // Frees every action of that context in both stacks, inside groups too.
    void PurgeContext(int context);

    // Above 0, the undo stack keeps fewer entries than this; 0 means no limit.
    int GetMaxUndoSize() const noexcept { return FMaxUndoSize; }
    void SetMaxUndoSize(int size) { FMaxUndoSize = size; }

private:
    void PushOnto(TOxUndoList& stack, TOxUndoEntry* entry);
    // The group on top of the undo stack; raises the message when there is none.
    TOxUndoGroup* TopGroup(const QString& message) const;
    // A group's members run last to first for undo, first to last for redo.
    static void RunEntry(TOxUndoEntry* entry, bool undo);

    TOxUndoList FUndoStack;
    TOxUndoList FRedoStack;
    int FMaxUndoSize = 0;
    int FContextCounter = 0;
};
