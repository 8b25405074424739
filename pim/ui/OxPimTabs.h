#pragma once

#include "OxCvInclude.h"

class QObject;
class TOxPageControlInfoList;

// Brings the tab showing form to the front of the page area the location
// asks for (the auxiliary one, else the main one), moving it there first
// through the main window's panes when it sits in the other. False when no
// tab shows the form.
bool OxShowFormTabAt(TOxPageControlInfoList* pages, QObject* form, TOxOpenLocation location);
