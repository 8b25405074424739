#pragma once

#include "OxUndoRedo.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TOxCmdHUndoData;

// Counts the commands running in the process, nested ones included: while it
// is busy every command action shows as disabled.
class TOxActionSerializer {
public:
    static void Enter();
    static void Leave();
    static bool IsBusy();
};

// A command of a handler as the screen reaches it: asked whether it may run
// (enabled only while the program runs and no command is running), run under
// the serializer, on a fixed target or on the control the screen offers.
// The command UI library makes a QAction of it for a form; the main window's
// own actions reach theirs through IOxActionHandler.
class TOxMCAction : public QObject {
    Q_OBJECT

public:
    explicit TOxMCAction(QObject* owner = nullptr);
    ~TOxMCAction() override;

    // Set handled to skip the action's own update or execution.
    std::function<void(TOxMCAction* sender, bool& handled)> OnBeforeExecute;
    std::function<void(TOxMCAction* sender, bool& handled)> OnBeforeUpdate;

    QObject* GetTargetComponent() const { return FTargetComponent; }
    // A fixed target: the action works on it whatever has the focus; when it
    // is destroyed the action goes back to the offered target.
    void SetTargetComponent(QObject* component);
    QObject* GetTarget(QObject* offered) const;
    // What the screen offers: the focused control, else its form, else the
    // main window.
    static QObject* OfferedTarget();
    bool HandlesTarget(QObject* target) const;

    void UpdateTarget(QObject* target);
    // A command the user starts (key, menu, button) is refused while another
    // runs; commands run from inside a command nest. False when refused.
    bool ExecuteTarget(QObject* target, bool userStarted = false);
    // The same on the offered target.
    void Update() { UpdateTarget(GetTarget(OfferedTarget())); }
    bool Execute(bool userStarted) { return ExecuteTarget(GetTarget(OfferedTarget()), userStarted); }

    // 0: the caption is not localised.
    virtual int GetCaptionId() const { return 0; }
    // Caption and hint from the text of the caption id, each keeping its own
    // text when the tables have none.
    virtual void Localize();

    bool GetEnabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    bool GetChecked() const { return FChecked; }
    void SetChecked(bool checked);
    bool GetVisible() const { return FVisible; }
    void SetVisible(bool visible);
    QString GetCaption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QString GetHint() const { return FHint; }
    void SetHint(const QString& hint);
    int Tag = 0;

Q_SIGNALS:
    // The state or texts changed.
    void Changed();

protected:
    virtual void DoUpdate(QObject* target) { Q_UNUSED(target); }
    virtual void DoExecute(QObject* target) { Q_UNUSED(target); }

private:
    QPointer<QObject> FTargetComponent;
    bool FEnabled = true;
    bool FChecked = false;
    bool FVisible = true;
    QString FCaption;
    QString FHint;
};

// An action whose command answers undo data: the data becomes an entry of
// the undo controller whose undo and redo come back to this action.
class TOxMCUndoableAction : public TOxMCAction, public IOxUndoTarget {
    Q_OBJECT

public:
    using TOxMCAction::TOxMCAction;

    std::function<void(TOxMCUndoableAction* sender, TOxBasicUndoAction* entry, bool& handled)> OnBeforeUndo;
    std::function<void(TOxMCUndoableAction* sender, TOxBasicUndoAction* entry, bool& handled)> OnBeforeRedo;

    // Null when there is no undo controller (the data is dropped). An empty
    // caption takes the action's.
    TOxBasicUndoAction* CreateUndoAction(std::unique_ptr<TOxCmdHUndoData> undoData, const QString& caption = {});

    void Undo(TOxBasicUndoAction* entry) override;
    void Redo(TOxBasicUndoAction* entry) override;

protected:
    virtual void DoUndo(TOxBasicUndoAction* entry) { Q_UNUSED(entry); }
    virtual void DoRedo(TOxBasicUndoAction* entry) { Q_UNUSED(entry); }
};

// The event-only forms that forms put in their own action lists.
class TOxMCStdAction : public TOxMCAction {
    Q_OBJECT

public:
    using TOxMCAction::TOxMCAction;
    void Localize() override { }
};

class TOxMCStdUndoableAction : public TOxMCUndoableAction {
    Q_OBJECT

public:
    using TOxMCUndoableAction::TOxMCUndoableAction;
    void Localize() override { }
};
