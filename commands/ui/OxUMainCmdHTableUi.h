#pragma once

class TFormMain;
class TOxMainCmdH;

// What the main handler's command table needs of the real window: the
// clipboard, the "Paste Special" dialog, the focused edit box, the page
// areas' tabs for the close commands.
void OxBindCommandTable(TOxMainCmdH& handler, TFormMain* window);
