#pragma once

class TDMLocators;

// How long and how far a drag may hover over a collapsed tree node before
// it expands: the desktop's hover time, never below 1500 ms (1500 when it
// cannot tell), and its hover size (10 pixels when it cannot tell); values
// under "AutoExpandDelay", "AutoExpandWidth" and "AutoExpandHeight" of the
// user-interface settings replace them.
void LoadAutoExpandSettings(TDMLocators* locators, int desktopHoverMs, int desktopHoverWidth, int desktopHoverHeight,
    int& delay, int& width, int& height);

// The cursor a dragged page tab shows.
enum TOxTabDragCursor { tdcDefault, tdcDrag, tdcCopy, tdcLink };
// Refused: the default; over anything but a tree: the drag cursor; over a
// tree: copy while Ctrl is held without Shift, else link.
TOxTabDragCursor OxTabDragCursor(bool accepted, bool overTreeView, bool ctrl, bool shift);
