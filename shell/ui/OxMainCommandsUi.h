#pragma once

#include "OxMainCommands.h"

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;
class TOxUndoController;

// The screen side of the main window's own commands: the folder dialog, the
// error sound, and the undo and redo actions whose captions follow the
// undo controller.
class TOxMainCommandsUi : public QObject {
    Q_OBJECT

public:
    TOxMainCommandsUi(TOxMainCommands& commands, QWidget* window);

    // Keeps the action's enabled state and caption in step with the stacks;
    // redo false for Undo.
    static void UpdateUndoAction(QAction* action, const TOxUndoController& undo, bool redo);
    // Runs Undo or Redo; a failure is shown, the program continues.
    static void ExecuteUndoAction(TOxUndoController& undo, bool redo);

private:
    TOxMainCommands& FCommands;
    QPointer<QWidget> FWindow;
};
