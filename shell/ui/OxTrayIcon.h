#pragma once

#include "OxTray.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMainWindow;
#include <QMenu>
class QSystemTrayIcon;
class TOxAutostart;
class TOxMainSettings;

// The main window's tray icon with its menu, the connection timer with its
// status-bar panel, the shortcut timer of tree label edits and the close
// flag. Where the desktop has no tray, minimising stays a normal minimise.
class TOxTrayIcon : public QObject {
    Q_OBJECT

public:
    static constexpr int OfflineInterval = 100000;
    static constexpr int ShortcutsInterval = 500;

    TOxTrayIcon(QMainWindow* window, TOxMainSettings* settings, QObject* parent = nullptr);
    ~TOxTrayIcon() override;

    TOxTrayController& Controller() { return FController; }
    QMenu* Menu() const { return FMenu; }
    QSystemTrayIcon* Icon() const { return FIcon; }
    // popTaskbar's items by their names.
    QAction* MenuAction(const QString& name) const;
    // Whether the desktop shows tray icons; tests decide.
    static std::function<bool()> IsTrayAvailable;

    // The close flag: set, the next close of the window is a real close and
    // not a minimise to the tray. The window's close query reads one flag:
    // the window hands the icon that flag, else the icon keeps its own.
    void SetRealCloseFlag(bool* flag) { FRealClosePtr = flag ? flag : &FRealClose; }
    bool IsRealClose() const { return *FRealClosePtr; }
    void MarkRealClose() { *FRealClosePtr = true; }
    void ClearRealClose() { *FRealClosePtr = false; }
    // Marks the close as real and closes the window.
    void CloseForReal();

    // The close query decided to minimise (only in application state 2):
    // into the tray when there is one, else a normal minimise.
    void MinimizeToTray();
    void Restore();
    bool IsInTray() const { return FInTray; }

    // The connection panel of the status bar and one tick of its timer.
    void SetConnectionLabel(QLabel* label);
    void CheckConnection();
    QTimer& OfflineTimer() { return FOfflineTimer; }
    std::function<bool()> NetworkProbe;
    // Brings actWorkOffline's check mark in line with the system.
    std::function<void()> OnUpdateWorkOffline;

    // A tree label edit began: the four clipboard actions give up their
    // shortcuts until the first tick after the edit ended.
    void TreeEditStarted(QObject* tree, const QList<QAction*>& clipboardActions);
    std::function<bool(QObject* tree)> IsTreeEditing;
    QTimer& ShortcutsTimer() { return FShortcutsTimer; }
    void ShortcutsTick();

    // The tray's "E&xit" before start-up began: the process ends at once.
    std::function<void()> OnEndProcess;

    // Fills the menu's check marks as on opening it.
    void UpdateMenu();

private:
    void AddMenu();
    void StartItemsClicked();
    void ExitClicked();

    QPointer<QMainWindow> FWindow;
    std::unique_ptr<TOxAutostart> FAutostart;
    TOxTrayController FController;
    QPointer<QMenu> FMenu;
    QSystemTrayIcon* FIcon = nullptr;
    QTimer FOfflineTimer;
    QTimer FShortcutsTimer;
    TOxConnectionState FConnection;
    QPointer<QLabel> FConnectionLabel;
    TOxShortcutGuard FShortcutGuard;
    QList<QPointer<QAction>> FSavedActions;
    QList<QList<QKeySequence>> FSavedShortcuts;
    bool FRealClose = false;
    bool* FRealClosePtr = &FRealClose;
    bool FInTray = false;
};
