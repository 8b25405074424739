#pragma once

class TFormMain;
class TOxMainCmdH;

// Hands the main window's association list and grid, page tabs, report form
// and locked-items pane to the main handler.
void OxBindMainCmdHPanes(TOxMainCmdH& handler, TFormMain* window);
