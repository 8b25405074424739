#pragma once

class TOxDocCmdH;

// Puts the document windows behind the document handler: the highlight
// commands and the floating-browser commands of the main window's table,
// the main window's highlight-style and Encoding menus over its browser
// pages, and the opening of addresses in floating browsers.
void OxInstallDocWindows(TOxDocCmdH* handler);
