/*
 * Keeps the main window reachable from a tray icon with a popup menu, and runs two timers: one
 * refreshes the connection panel, the other gives back shortcuts taken away for a tree label edit.
 * The constructor builds the menu before the icon, which borrows it; on a desktop without a tray
 * the menu and the timers exist all the same. Clicks on the check items go to the controller, and
 * its state is copied back into the check marks when the menu is about to show. Closing, hiding
 * and restoring share the window pointer, the real-close flag and the in-tray flag.
 */
#include "OxTrayIcon.h"

#include "OxAutostart.h"
#include "OxDataModule.h"
#include "OxMainWindowServices.h"
#include "OxUDebugLog.h"
#include "OxUPrompt.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>

#include <typeinfo>
#include <unistd.h>

std::function<bool()> TOxTrayIcon::IsTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {

// Falls back from the window's icon to the application's and then to a stock icon of the style,
// since a tray entry needs an image to be seen. A null window starts at the second step.
QIcon TrayIconImage(const QMainWindow* window)
{
    QIcon icon = window ? window->windowIcon() : QIcon();
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon);
    return icon;
}

// The object name is the key by which MenuAction finds the item again, so it must match the name
// used there.
QAction* AddCheckItem(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    return action;
}

} // namespace

TOxTrayIcon::TOxTrayIcon(QMainWindow* window, TOxMainSettings* settings, QObject* parent)
    : QObject(parent ? parent : window)
    , FWindow(window)
    , FAutostart(std::make_unique<TOxAutostart>())
    , FController(settings, *FAutostart)
{
    // _exit ends the process without running destructors, exit handlers or Qt's own shutdown.
    // Being a function object, it can be replaced by one that returns.
    OnEndProcess = [] { ::_exit(0); };
    AddMenu();
    FController.OnError = [](const QString& text) { OxMessageDlg(text, mtError, mbOK); };

    FOfflineTimer.setObjectName(QStringLiteral("OfflineTimer"));
    // 100000 ms, so the first check comes 100 seconds after construction and not at once.
    FOfflineTimer.setInterval(OfflineInterval);
    connect(&FOfflineTimer, &QTimer::timeout, this, &TOxTrayIcon::CheckConnection);
    FOfflineTimer.start();
    // Only set up here; TreeEditStarted starts it and ShortcutsTick stops it.
    FShortcutsTimer.setObjectName(QStringLiteral("tmrShortcuts"));
    FShortcutsTimer.setInterval(ShortcutsInterval);
    connect(&FShortcutsTimer, &QTimer::timeout, this, &TOxTrayIcon::ShortcutsTick);

    // The session ending is a close asked from outside: never into the tray.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { MarkRealClose(); });

    // FIcon stays null when there is no tray, so its users test it first.
    if (IsTrayAvailable()) {
        FIcon = new QSystemTrayIcon(TrayIconImage(window), this);
        FIcon->setObjectName(QStringLiteral("TrayIcon"));
        FIcon->setToolTip(QStringLiteral("Corvelle"));
        FIcon->setContextMenu(FMenu);
        connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is the single click. A desktop may send both reasons for one double click;
            // the second Restore then merely raises the window again.
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                Restore();
        });
        FIcon->show();
    }
}

// Shortcuts still held back by a running edit return to their actions, which can outlive this
// object. The guarded pointers skip actions already deleted, and a menu the window deleted first
// reads as null, which delete accepts.
TOxTrayIcon::~TOxTrayIcon()
{

    for (int i = 0; i < FSavedActions.size(); ++i)
        if (FSavedActions[i])
            FSavedActions[i]->setShortcuts(FSavedShortcuts.value(i));
    // The menu hangs on the window so it shows over it; it goes with the icon.
    delete FMenu.data();
}

void TOxTrayIcon::AddMenu()
{
    FMenu = new QMenu(FWindow);
    FMenu->setObjectName(QStringLiteral("popTaskbar"));
    QAction* open = FMenu->addAction(QStringLiteral("&Open Corvelle"));
    open->setObjectName(QStringLiteral("miTaskbarOpen"));
    FMenu->setDefaultAction(open);
    FMenu->addSeparator();
    QAction* hide = AddCheckItem(FMenu, QStringLiteral("miHideWhenMinimized"), QStringLiteral("Hide when minimized"));
    QAction* onLogin
        = AddCheckItem(FMenu, QStringLiteral("miStartAppOnLogin"), QStringLiteral("Start application on login"));
    QAction* minimized
        = AddCheckItem(FMenu, QStringLiteral("miStartMinimized"), QStringLiteral("Start in a minimized state"));
    QAction* onClose = AddCheckItem(FMenu, QStringLiteral("miMinimizeOnClose"), QStringLiteral("Minimize on close"));
    FMenu->addSeparator();
    QAction* exit = FMenu->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("miTaskBarExit"));

    connect(FMenu, &QMenu::aboutToShow, this, &TOxTrayIcon::UpdateMenu);
    connect(open, &QAction::triggered, this, &TOxTrayIcon::Restore);
    // triggered comes from a user's click and not from setChecked, so UpdateMenu can set the marks
    // without calling the controller back.
    connect(hide, &QAction::triggered, this, [this](bool checked) { FController.HideWhenMinimizedClicked(checked); });
    connect(onClose, &QAction::triggered, this, [this](bool checked) { FController.MinimizeOnCloseClicked(checked); });
    connect(onLogin, &QAction::triggered, this, &TOxTrayIcon::StartItemsClicked);
    connect(minimized, &QAction::triggered, this, &TOxTrayIcon::StartItemsClicked);
    connect(exit, &QAction::triggered, this, &TOxTrayIcon::ExitClicked);
}

QAction* TOxTrayIcon::MenuAction(const QString& name) const
{
    // An unknown name gives null. The callers in this class use the result unchecked, so renaming
    // an item in AddMenu means renaming it there too.
    return FMenu->findChild<QAction*>(name);
}

void TOxTrayIcon::UpdateMenu()
{
    const TOxTrayMenuState state = FController.MenuState();
    MenuAction(QStringLiteral("miStartAppOnLogin"))->setChecked(state.StartOnLogin);
    QAction* minimized = MenuAction(QStringLiteral("miStartMinimized"));
    minimized->setChecked(state.StartMinimized);
    minimized->setEnabled(state.StartMinimizedEnabled);
    QAction* hide = MenuAction(QStringLiteral("miHideWhenMinimized"));
    QAction* onClose = MenuAction(QStringLiteral("miMinimizeOnClose"));
    hide->setVisible(state.SettingsShown);
    onClose->setVisible(state.SettingsShown);
    hide->setChecked(state.HideWhenMinimized);
    onClose->setChecked(state.MinimizeOnClose);
}

// Both start items come here because the controller takes the two values together. Qt has toggled
// the clicked item before triggered is sent, so isChecked already gives the new value.
void TOxTrayIcon::StartItemsClicked()
{
    QAction* onLogin = MenuAction(QStringLiteral("miStartAppOnLogin"));
    QAction* minimized = MenuAction(QStringLiteral("miStartMinimized"));
    FController.StartOnLoginClicked(onLogin->isChecked(), minimized->isChecked());
    minimized->setEnabled(onLogin->isChecked());
}

void TOxTrayIcon::ExitClicked()
{
    // The icon is hidden by hand on this path because ending the process runs no destructor that
    // would remove it. A failure to hide it is logged and does not stop the exit.
    if (TOxTrayController::ExitKind() == TOxTrayController::ekEndProcess) {
        try {
            if (FIcon)
                FIcon->hide();
        } catch (const std::exception& error) {
            DebugLog(QStringLiteral("Error disabling tray icon. %1. %2")
                         .arg(QString::fromLatin1(typeid(error).name()), QString::fromUtf8(error.what())),
                2);
        }
        OnEndProcess();
        // A replaced OnEndProcess may return; the window must not be closed on top of it.
        return;
    }
    CloseForReal();
}

void TOxTrayIcon::CloseForReal()
{
    // The flag has to be up before close(), which runs the window's close query before it returns.
    MarkRealClose();
    if (FWindow)
        FWindow->close();
}

void TOxTrayIcon::MinimizeToTray()
{
    if (!FWindow || DM1() == nullptr || DM1()->GetAppState() != apsRunning)
        return;
    // The connection checks rest until Restore starts the timer again, whichever way the window is
    // minimised below.
    FOfflineTimer.stop();
    // Without a tray a hidden window could not be found again.
    if (FIcon && FIcon->isVisible() && FController.HideOnMinimize()) {
        // Set only when the window is really hidden; after a normal minimise IsInTray stays false.
        FInTray = true;
        FWindow->hide();
    } else {
        FWindow->showMinimized();
    }
}

void TOxTrayIcon::Restore()
{
    FInTray = false;
    FOfflineTimer.start();
    if (!FWindow)
        return;
    // Only a minimised window is set to normal. One hidden while maximised skips this and comes
    // back maximised through show().
    if (FWindow->isMinimized())
        FWindow->showNormal();
    if (!FWindow->isVisible())
        FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}

void TOxTrayIcon::SetConnectionLabel(QLabel* label)
{
    FConnectionLabel = label;
    // The text is set at once because later ticks write it only when the state has changed. Null
    // detaches the panel.
    if (label)
        label->setText(FConnection.Text());
}

void TOxTrayIcon::CheckConnection()
{
    if (OxMainIsExiting())
        return;
    if (OnUpdateWorkOffline)
        OnUpdateWorkOffline();
    if (!FConnection.Update(OxTestNetworkConnected(NetworkProbe)))
        return;
    if (FConnectionLabel) {
        FConnectionLabel->setText(FConnection.Text());
        // Paints the new text immediately and not on the next pass of the event loop.
        FConnectionLabel->repaint();
    }
}

void TOxTrayIcon::TreeEditStarted(QObject* tree, const QList<QAction*>& clipboardActions)
{
    // An earlier edit may still be waiting; its tick has to run before the lists below are
    // cleared.
    if (FShortcutGuard.Active())
        ShortcutsTick();
    FSavedActions.clear();
    FSavedShortcuts.clear();
    // The two lists run in parallel: shortcut entry i belongs to action entry i. Null actions are
    // left out of both, and the shortcuts are read before they are emptied.
    for (QAction* action : clipboardActions) {
        if (!action)
            continue;
        FSavedActions.append(action);
        FSavedShortcuts.append(action->shortcuts());
        action->setShortcuts({});
    }
    FShortcutGuard.EditStarted(tree);
    FShortcutsTimer.start();
}

void TOxTrayIcon::ShortcutsTick()
{
    if (OxMainIsExiting())
        return;
    // Waiting returns with the timer running, so the guard is asked again 500 ms later. The other
    // two answers reach the stop at the end, and only trRestore gives the shortcuts back.
    switch (FShortcutGuard.Tick(IsTreeEditing)) {
    case TOxShortcutGuard::trWait:
        return;
    case TOxShortcutGuard::trRestore:
        for (int i = 0; i < FSavedActions.size(); ++i)
            if (FSavedActions[i])
                FSavedActions[i]->setShortcuts(FSavedShortcuts.value(i));
        FSavedActions.clear();
        FSavedShortcuts.clear();
        break;
    case TOxShortcutGuard::trStop:
        break;
    }
    FShortcutsTimer.stop();
}
#include "moc_OxTrayIcon.cpp"
