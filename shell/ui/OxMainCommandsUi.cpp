/*
 * Gives the main window's commands their screen side and puts the web login dialog behind the
 * credentials manager. The constructor plugs a folder dialog and a beep into the commands object,
 * while two static helpers copy the undo state to an action and run Undo or Redo. The login prompt
 * works on the caller's references: they fill the dialog and are written back only on OK. The
 * installed callback turns that answer into the manager's continue flag.
 */
#include "OxMainCommandsUi.h"

#include "OxFormSelectAppDataDir.h"
#include "OxFormWebLogin.h"
#include "OxLocalize.h"
#include "OxMainWindowServices.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUPrompt.h"
#include "OxUndoRedo.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <memory>

TOxMainCommandsUi::TOxMainCommandsUi(TOxMainCommands& commands, QWidget* window)
    : QObject(window)
    , FCommands(commands)
    , FWindow(window)
{
    // The callback captures this, so the commands may call it only while this object, a child of
    // the window, exists.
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

bool OxPromptForCredentials(bool proxy, QWidget* anchor, const QString& site, bool showRemember, bool& remember,
    QString& userName, QString& password)
{
    std::unique_ptr<TFormWebLogin> form(TFormOxBase::Create<TFormWebLogin>(anchor ? anchor->window() : nullptr));
    form->SetUrl(site);
    form->findChild<QLabel*>(QStringLiteral("dlgDescription"))
        ->setText(proxy
                ? GetLocalizedText(
                    670, QStringLiteral("A web proxy requires you to be authenticated in order to access the webpage."))
                : GetLocalizedText(
                    669, QStringLiteral("The webserver requests authentication before sending the requested page.")));
    form->SetStoreLoginVisible(showRemember);
    form->SetStoreLogin(remember);
    form->SetPassword(password);
    form->SetUserName(userName);
    // Sized before it is centred: CenterOn works from the form's size, and the two descriptions
    // differ in length.
    form->adjustSize();
    // Global coordinates, as a top-level dialog needs for move(). With neither an anchor nor a
    // screen the rectangle stays invalid and the dialog is not moved.
    QRect area;
    if (anchor)
        area = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        form->move(TOxMainWindowServices::CenterOn(area, form->size()));
    // On cancel, userName, password and remember stay as the caller passed them.
    if (form->ShowModal() != mrOk)
        return false;
    password = form->GetPassword();
    userName = form->GetUserName();
    if (showRemember)
        remember = form->GetStoreLogin();
    return true;
}

void OxInstallCredentialsPrompt(TOxNetCredentialsMgr& manager)
{
    manager.SetOnPromptForCredentials(
        [](TOxNetCredentialsMgr*, TOxNCAuthTargetType target, const QString& url, QString& userName, QString& password,
            bool showRemember, bool& rememberChecked, QObject* centreOnControl, bool& continueFlag) {
            // A null or non-widget centreOnControl casts to null, which selects centring on the
            // desktop.
            continueFlag = OxPromptForCredentials(target == ncattProxy, qobject_cast<QWidget*>(centreOnControl), url,
                showRemember, rememberChecked, userName, password);
        });
}
#include "moc_OxMainCommandsUi.cpp"
