#pragma once

#include "OxMainActionTable.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TOxBaseCmdH;
class TOxCmdHUndoData;
class TOxMCAction;

// Puts a command handler behind the main window's actions of one kind: each
// action of the table gets its command action, whose update asks the
// handler's Can operation for the action's command and whose execute runs the
// Do operation; an undoable command's undo data becomes an undo entry that
// comes back to the handler (or the handler that made the data). A failed
// command drops what it left pending and is reported; a failed update
// disables the action.
class TOxCmdHActionHandler : public IOxActionHandler {
public:
    explicit TOxCmdHActionHandler(TOxBaseCmdH* handler);
    ~TOxCmdHActionHandler() override;

    void UpdateAction(const TOxMainActionDef& action, TOxActionState& state) override;
    void ExecuteAction(const TOxMainActionDef& action) override;
    // Hands the item to the command action of an action that carries one.
    void SetActionItemId(const TOxMainActionDef& action, const TOxRQId& itemId) override;

    // The command action made for an action of the table; null for an action
    // whose command the handler base does not know.
    TOxMCAction* CommandAction(const TOxMainActionDef& action);

private:
    QPointer<TOxBaseCmdH> FHandler;
    QHash<QString, TOxMCAction*> FActions;
    std::unique_ptr<QObject> FOwner;
};

// A command action that carries an item, given before it is updated or run
// for it (the template of "Item from Template").
class IOxItemCarryingAction {
public:
    virtual ~IOxItemCarryingAction() = default;
    virtual void SetActionItemId(const TOxRQId& itemId) = 0;
};

// A command of a handler by its name in the action table: its Can and Do
// operations, and for an undoable one its Undo and Redo.
struct TOxHandlerCommand {
    std::function<bool(TOxBaseCmdH&, QObject*)> Can;
    std::function<TOxCmdHUndoData*(TOxBaseCmdH&, QObject*)> Run;
    std::function<void(TOxBaseCmdH&, TOxCmdHUndoData&)> Undo;
    std::function<void(TOxBaseCmdH&, TOxCmdHUndoData&)> Redo;
    // Whether the command shows checked; unset: never.
    std::function<bool(TOxBaseCmdH&, QObject*)> Checked;
};
// The common commands first, then the handler's own undoable and plain
// ones; false when the handler knows no command of that name.
bool OxFindHandlerCommand(TOxBaseCmdH& handler, const QString& name, TOxHandlerCommand& command);

// Makes the command action of a table action that a subsystem built beside
// the handler answers (by the action's class or name), null for any other;
// one factory per handler kind, consulted before the handler's commands.
// The handler is the one whose actions are made.
using TOxCommandActionFactory
    = std::function<TOxMCAction*(const TOxMainActionDef& action, QObject* owner, TOxBaseCmdH* handler)>;
void OxSetCommandActionFactory(TOxActionHandlerKind kind, TOxCommandActionFactory factory);

// The command of an action's operation code ("mcuaDelete" gives "Delete").
QString OxCommandOfKind(const QString& kind);
