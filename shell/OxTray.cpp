/*
 * Holds the decisions behind the tray menu, the connection image and the return of shortcuts after
 * a tree edit. The menu state is gathered from two stores, the autostart entry and the main
 * settings, and each click handler writes back to the store its option came from. The connection
 * state and the shortcut guard are small state machines that tell their caller through return
 * values when to act.
 */
#include "OxTray.h"

#include "OxAutostart.h"
#include "OxDataModule.h"
#include "OxMainWindowServices.h"
#include "OxUHostInfo.h"
#include "OxUMainSettings.h"

namespace {

const QString HideOnMinimizeName = QStringLiteral("HideOnMinimize");
const QString MinimizeOnCloseName = QStringLiteral("MinimizeOnClose");

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool SettingTrue(const TOxMainSettings& settings, const QString& name)
{
    // Any stored text other than "true", in whatever letter case, counts as off.
    return settings.Value(name).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

TOxTrayController::TOxTrayController(TOxMainSettings* settings, TOxAutostart& autostart)
    : FSettings(settings)
    , FAutostart(autostart)
{
}

TOxTrayMenuState TOxTrayController::MenuState() const
{
    TOxTrayMenuState state;
    bool onLogin = false;
    bool minimized = false;
    // The two values are taken over only after a successful read; otherwise the state keeps its
    // defaults.
    if (FAutostart.Read(onLogin, minimized)) {
        state.StartOnLogin = onLogin;
        state.StartMinimized = minimized;
    }
    state.StartMinimizedEnabled = state.StartOnLogin;
    state.SettingsShown = FSettings != nullptr;
    if (FSettings) {
        state.HideWhenMinimized = SettingTrue(*FSettings, HideOnMinimizeName);
        state.MinimizeOnClose = SettingTrue(*FSettings, MinimizeOnCloseName);
    }
    return state;
}

bool TOxTrayController::HideOnMinimize() const
{
    return FSettings && SettingTrue(*FSettings, HideOnMinimizeName);
}

void TOxTrayController::HideWhenMinimizedClicked(bool checked)
{
    if (OxMainIsExiting() || !FSettings)
        return;
    FSettings->SetValue(HideOnMinimizeName, BoolText(checked));
    FSettings->SaveSettings();
    // Called after the value is stored, so a listener that asks HideOnMinimize gets the new
    // answer.
    if (OnHideOnMinimizeChanged)
        OnHideOnMinimizeChanged(checked);
}

void TOxTrayController::MinimizeOnCloseClicked(bool checked)
{
    if (OxMainIsExiting() || !FSettings)
        return;
    FSettings->SetValue(MinimizeOnCloseName, BoolText(checked));
    FSettings->SaveSettings();
}

bool TOxTrayController::StartOnLoginClicked(bool onLogin, bool minimized)
{
    QString error;
    // Starting minimized is written only together with starting on login: a call with false and
    // true stores false and false.
    if (FAutostart.Write(onLogin, onLogin && minimized, &error))
        return true;
    if (OnError)
        OnError(QStringLiteral("Error writing startup options to the registry") + QStringLiteral("\n") + error);
    return false;
}

TOxTrayController::TExitKind TOxTrayController::ExitKind()
{
    return DM1() == nullptr || DM1()->GetAppState() == apsCreated ? ekEndProcess : ekCloseWindow;
}

QString TOxConnectionState::Text() const
{
    return FImage == ConnectedImage ? QStringLiteral("Internet") : QStringLiteral("Disconnected");
}

bool TOxConnectionState::Update(bool connected)
{
    const int image = connected ? ConnectedImage : DisconnectedImage;
    // True is answered only for a changed image, so repeated equal results need no redraw.
    if (image == FImage)
        return false;
    FImage = image;
    return true;
}

bool OxTestNetworkConnected(const std::function<bool()>& probe)
{
    // A probe that throws counts as disconnected; an empty one gives way to IsNetworkConnected.
    try {
        return probe ? probe() : IsNetworkConnected();
    } catch (...) {
        return false;
    }
}

void TOxShortcutGuard::EditStarted(QObject* tree)
{
    FTree = tree;
    // Remembered apart from FTree, which is null both when no tree was given and when the tree has
    // since been destroyed; Tick restores only in the second case.
    FHadTree = tree != nullptr;
    FActive = true;
}

// Meant to be called repeatedly after EditStarted: trWait while the edit runs, trRestore once when
// it ends, then trStop. Without an isEditing function the edit counts as ended.
TOxShortcutGuard::TTickResult TOxShortcutGuard::Tick(const std::function<bool(QObject* tree)>& isEditing)
{
    if (!FActive)
        return trStop;
    if (FTree.isNull()) {
        // A tree destroyed during its edit still owes the window its shortcuts.
        FActive = false;
        const bool restore = FHadTree;
        FHadTree = false;
        return restore ? trRestore : trStop;
    }
    if (isEditing && isEditing(FTree.data()))
        return trWait;
    FTree = nullptr;
    FHadTree = false;
    FActive = false;
    return trRestore;
}
