#pragma once

#include "OxCvInclude.h"
#include "OxUMainCmdH.h"

class TFormMain;

// Puts the delete, trash and rename parts of the window behind the main
// handler: the progress dialog, the focused edit box, the trash pane and the
// tree's in-place editor (the repository dialogs come with the dialogs).
void OxBindTreeEditCommands(TOxMainCmdH& handler, TFormMain* window);
