#pragma once

class QAction;
class QObject;
class TOxMCAction;

// Installs the command layer at start, before the main window: its services
// (InstallCommandServices) and the screen hooks the core asks for the focused
// control, its window, the keys, the busy cursor, the "Error" dialog and the
// main window's action table.
void InstallCommandsUi();
// The services InstallCommandsUi installed; null before.
class TOxCmdShellServices* CmdShellServices();

// A QAction that shows a command action's state and texts and runs it when
// the user triggers it; owned by parent.
QAction* OxMakeQAction(TOxMCAction* action, QObject* parent);

// The desktop's hover values for the auto-expansion of tree nodes under a
// drag, replaced by the user's settings (LoadAutoExpandSettings).
void LoadDesktopAutoExpandSettings(int& delay, int& width, int& height);
