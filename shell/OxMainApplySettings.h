#pragma once

class TOxMainSettings;
class TOxSplitViewCtlr;

// The tray icon as the settings switch it; the tray's owner implements it.
class IOxSettingsTray {
public:
    virtual ~IOxSettingsTray() = default;
    virtual bool IsTrayIconEnabled() const = 0;
    // May raise; the caller logs the failure.
    virtual void SetTrayIconEnabled(bool enabled) = 0;
    // A tray that reads "HideOnMinimize" when minimising needs nothing here.
    virtual void SetHideOnMinimize(bool hide) { (void)hide; }
};

// Places the split view (0 off, 1 top, 2 bottom, 3 left, 4 right) and stores
// the placement. splitView must hold the same settings. Switching off clears
// "SplitViewVisible" only when offClearsVisibility is set.
void OxSetSplitViewAlign(
    TOxMainSettings& settings, TOxSplitViewCtlr& splitView, int alignment, bool offClearsVisibility);

// Puts the loaded main settings into effect at start-up: split view, debug
// level, reminders, tray icon and thesaurus, in that order. Without a tray
// (none available) the tray settings are left alone. A failure to switch the
// tray icon goes to the debug log and the remaining settings still apply.
void OxApplyMainSettings(TOxMainSettings& settings, TOxSplitViewCtlr& splitView, IOxSettingsTray* tray);
