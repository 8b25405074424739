#pragma once

class TOxDocCmdH;

// Installs the document area at start, after InstallCommandsUi: the
// document handler is made, started and stopped with the main window, and
// addresses the window navigates to open in its browser pages; floating
// editor windows host the HTML editor.
void InstallDocumentsUi();
// The running document handler, null outside its life.
TOxDocCmdH* DocCmdH();
