#pragma once

class TOxDiscCmdH;

// Installs the discussions area at start: its handler is made, started and
// stopped with the main window.
void InstallDiscussionsUi();
// The running handler, null outside its life.
TOxDiscCmdH* DiscCmdH();
