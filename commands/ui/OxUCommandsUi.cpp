/*
 * Joins the command layer to the Qt desktop. InstallCommandsUi puts the command shell services on
 * top of the installed ones and fills the hook table through which the core reaches focus, keys,
 * cursor, clipboard and main window without knowing widgets. The other functions turn command
 * actions into QActions and supply hover defaults. The services live in a function's static
 * variable, so they are made at most once and last until the process ends.
 */
#include "OxUCommandsUi.h"

#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxFormExceptionInfo.h"
#include "OxMainActions.h"
#include "OxUCmdHooks.h"
#include "OxUCmdShellServices.h"
#include "OxUCommands.h"
#include "OxUDropSource.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsNodes.h"
#include "OxUMiscWidgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>

#include <memory>

namespace {

QObject* MainWindow()
{
    // Asked for hundreds of times while a big folder's children are
    // decorated: the walk over every top-level widget is done again only
    // when the window found last is gone or no longer the main one.
    static QPointer<QMainWindow> found;
    // The QPointer clears itself when the window is deleted; the other two tests catch a window
    // that was given a parent or renamed.
    if (found && found->isWindow() && found->objectName() == QLatin1String("FormMain"))
        return found.data();
    found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget);
            window && window->objectName() == QLatin1String("FormMain")) {
            found = window;
            return window;
        }
    return nullptr;
}

std::unique_ptr<TOxCmdShellServices>& InstalledServices()
{
    static std::unique_ptr<TOxCmdShellServices> services;
    return services;
}

} // namespace

TOxCmdShellServices* CmdShellServices()
{
    return InstalledServices().get();
}

void InstallCommandsUi()
{
    InstallCommandServices();
    // Once per process: it keeps the services installed before it.
    std::unique_ptr<TOxCmdShellServices>& services = InstalledServices();
    if (!services) {
        // The argument is evaluated before SetShellServices runs, so it names the older services.
        // Without the test above, a second call would stack another layer on this one.
        services = std::make_unique<TOxCmdShellServices>(&ShellServices());
        SetShellServices(services.get());
    }
    TOxCmdUiHooks& hooks = CmdUiHooks();
    hooks.FocusedControl = [] { return static_cast<QObject*>(GetActiveControl()); };
    // QWidget::window gives the widget itself when it is a top-level window, so a form passed in
    // comes back unchanged.
    hooks.OwnerForm = [](QObject* control) -> QObject* {
        auto* widget = qobject_cast<QWidget*>(control);
        return widget ? widget->window() : nullptr;
    };
    hooks.MainWindow = &MainWindow;
    // Asks the system for the keys held right now; keyboardModifiers would give the state as of
    // the last event received.
    hooks.KeyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    hooks.MouseButtons = [] { return QGuiApplication::mouseButtons(); };
    // Qt stacks override cursors, so each begin needs its own end, also on error paths, or the
    // wait cursor stays.
    hooks.BeginBusyCursor = [] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); };
    hooks.EndBusyCursor = [] { QGuiApplication::restoreOverrideCursor(); };
    hooks.ShowErrorDetails = [](const QString& summary, const QString& details) { ShowErrorDialog(summary, details); };
    hooks.SetActionHandler = [](TOxActionHandlerKind kind, IOxActionHandler* handler) {
        TDM1* dm = DM1();
        auto* actions = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr;
        if (actions)
            actions->SetHandler(kind, handler);
    };
    hooks.SetClipboardData = [](TOxDataObject* data) {
        // With a plain QCoreApplication there is no clipboard; false tells the caller that nothing
        // was set.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        OxSetClipboardDataObject(data);
        return true;
    };
    hooks.GetClipboardData = []() -> const QMimeData* {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        return app ? QGuiApplication::clipboard()->mimeData() : nullptr;
    };
}

QAction* OxMakeQAction(TOxMCAction* action, QObject* parent)
{
    auto* made = new QAction(parent);
    // Copies the whole state on each change. An empty hint is replaced by the caption.
    auto sync = [made, action] {
        made->setText(action->GetCaption());
        made->setToolTip(action->GetHint().isEmpty() ? action->GetCaption() : action->GetHint());
        made->setEnabled(action->GetEnabled());
        made->setVisible(action->GetVisible());
        // Checkable is set first, as Qt ignores setChecked on an action that is not checkable.
        // Once an action has been checked it stays checkable, so it can show the unchecked state
        // later.
        made->setCheckable(action->GetChecked() || made->isCheckable());
        made->setChecked(action->GetChecked());
    };
    sync();
    // Both connections name the other object as context, so they end when either one is deleted
    // and the captured pointers are not used after that.
    QObject::connect(action, &TOxMCAction::Changed, made, sync);
    QObject::connect(made, &QAction::triggered, action, [action] { action->Execute(true); });
    return made;
}

void LoadDesktopAutoExpandSettings(int& delay, int& width, int& height)
{
    // The desktop names no hover time; the press-and-hold time is the
    // nearest it has, and a start of a drag its hover distance.
    const QStyleHints* hints = QGuiApplication::styleHints();
    // One distance serves as width and height: a drag distance of 10 gives defaults of 10 by 10.
    // Without style hints all defaults are 0.
    const int distance = hints ? hints->startDragDistance() : 0;
    LoadAutoExpandSettings(TDMLocators::Instance(), hints ? hints->mousePressAndHoldInterval() : 0, distance, distance,
        delay, width, height);
}
