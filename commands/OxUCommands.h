#pragma once

// Installs the command layer's routines as the item model's command services
// (look-ups in the main context, creation, the unit of work) and the item
// access lists' descriptors. Called once at start, before the main window;
// the UI library's InstallCommandsUi calls it.
void InstallCommandServices();
