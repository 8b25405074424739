#pragma once

#include "OxUndoRedo.h"

#include <QAction>

class TOxBasicUndoAction;

// The kinds of the notes handler's undoable actions.
enum TOxNotesCmdHUndoableActionType {
    ntuaNewNote,
    ntuaInsertFiles,
    ntuaDropFiles,
    ntuaEditorChange,
    ntuaDelete,
};

// One of the notes handler's undoable actions: its undo steps come back to
// it, and it hands them to the handler by its type. Does nothing when the
// notes handler is gone.
class TOxNotesCmdHUndoableAction : public QAction, public IOxUndoTarget {
    Q_OBJECT

public:
    TOxNotesCmdHUndoableAction(TOxNotesCmdHUndoableActionType type, const QString& caption, QObject* parent);

    TOxNotesCmdHUndoableActionType ActionType() const { return FType; }
    // The caption's text id (0 for none).
    static int CaptionTextId(TOxNotesCmdHUndoableActionType type);

    // Enabled for the target control as the handler's Can operation says.
    bool Update(QObject* target);
    // Runs the handler's operation on the target; its undo data becomes a
    // step of this action.
    void Execute(QObject* target);

    void Undo(TOxBasicUndoAction* action) override;
    void Redo(TOxBasicUndoAction* action) override;

private:
    void Run(TOxBasicUndoAction* action, bool undo);

    TOxNotesCmdHUndoableActionType FType;
};
