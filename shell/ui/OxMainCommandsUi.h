#pragma once

#include "OxMainCommands.h"

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;
class TOxNetCredentialsMgr;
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

// The web login dialog for a server or proxy that asks for credentials:
// centred on the anchor control when there is one, else on the desktop.
// True on OK, with the user name, the password and (when offered) the
// remember choice taken back.
bool OxPromptForCredentials(bool proxy, QWidget* anchor, const QString& site, bool showRemember, bool& remember,
    QString& userName, QString& password);
// Makes it the network credentials manager's prompt.
void OxInstallCredentialsPrompt(TOxNetCredentialsMgr& manager);
