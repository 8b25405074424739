#include "OxMainCommandsUi.h"


#include "OxFormSelectAppDataDir.h"
#include "OxLocalize.h"
#include "OxUPrompt.h"
#include "OxUndoRedo.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

TOxMainCommandsUi::TOxMainCommandsUi(TOxMainCommands& commands, QWidget* window)
    : QObject(window)
    , FCommands(commands)
    , FWindow(window)
{
    FCommands.OnSelectFolder = [this](const QString& current, QString& chosen) {
        return OxSelectDirectory(FWindow,
            GetLocalizedText(664, QStringLiteral("Select new folder for your core database files")), current, chosen);
    };
    FCommands.OnErrorSound = [] { QApplication::beep(); };
}

void TOxMainCommandsUi::UpdateUndoAction(QAction* action, const TOxUndoController& undo, bool redo)
{
    const TOxMainCommands::TUndoState state = TOxMainCommands::UndoState(undo, redo);
    action->setEnabled(state.Enabled);
    action->setText(state.Caption);
}

void TOxMainCommandsUi::ExecuteUndoAction(TOxUndoController& undo, bool redo)
{
    try {
        if (redo)
            undo.Redo();
        else
            undo.Undo();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}
