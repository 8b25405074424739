#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TOxAutostart;
class TOxMainSettings;

// What the tray menu shows when it opens.
struct TOxTrayMenuState {
    bool StartOnLogin = false;
    bool StartMinimized = false;
    // "Start in a minimized state" only means something with a start on login.
    bool StartMinimizedEnabled = false;
    // The two settings items are shown only while the main settings exist.
    bool SettingsShown = false;
    bool HideWhenMinimized = false;
    bool MinimizeOnClose = false;
};

// The rules of the tray icon and its menu, over the main settings and the
// autostart entry; the tray widget shows what they decide.
class TOxTrayController {
public:
    // settings may be null (before start-up read them).
    TOxTrayController(TOxMainSettings* settings, TOxAutostart& autostart);

    void SetSettings(TOxMainSettings* settings) { FSettings = settings; }

    TOxTrayMenuState MenuState() const;

    // The check items; each stores its setting and saves the main settings.
    // Nothing while the program is exiting.
    void HideWhenMinimizedClicked(bool checked);
    void MinimizeOnCloseClicked(bool checked);
    // One handler for both start items: writes or removes the autostart entry.
    bool StartOnLoginClicked(bool onLogin, bool minimized);

    // "E&xit": before start-up began the process ends at once; otherwise the
    // window closes for real.
    enum TExitKind { ekEndProcess, ekCloseWindow };
    static TExitKind ExitKind();

    // Whether the task-bar entry goes when the program is minimised.
    bool HideOnMinimize() const;
    // The tray icon follows the setting.
    std::function<void(bool hide)> OnHideOnMinimizeChanged;
    // A failure to write the autostart entry; the text is for the user.
    std::function<void(const QString& text)> OnError;

private:
    TOxMainSettings* FSettings;
    TOxAutostart& FAutostart;
};

// The connection state of the status bar: image 1 "Internet", 7
// "Disconnected". Only a change repaints.
class TOxConnectionState {
public:
    static constexpr int ConnectedImage = 1;
    static constexpr int DisconnectedImage = 7;

    int Image() const { return FImage; }
    QString Text() const;
    // Takes the result of a network test; true when the panel must change
    // and be repainted.
    bool Update(bool connected);

private:
    int FImage = ConnectedImage;
};

// The network test of the connection timer: a failing test counts as not
// connected.
bool OxTestNetworkConnected(const std::function<bool()>& probe = {});

// Keeps the clipboard shortcuts away from the window while a tree label is
// edited, and gives them back on the first tick after the edit ended.
class TOxShortcutGuard {
public:
    // The tree being edited; the window saves and clears the shortcuts.
    void EditStarted(QObject* tree);
    enum TTickResult { trWait, trRestore, trStop };
    // One tick of the timer; isEditing asks the remembered tree.
    TTickResult Tick(const std::function<bool(QObject* tree)>& isEditing);
    bool Active() const { return FActive; }
    QObject* Tree() const { return FTree.data(); }

private:
    QPointer<QObject> FTree;
    bool FActive = false;
    bool FHadTree = false;
};
