#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUMainCmdH.h"

// Whether an operation applies to the selected items only or to their
// subfolders and child items too; false when cancelled.
bool OxQueryApplyToChildItems(const QString& operation, bool plural, bool& includeChildren);

// Puts the opening of a disabled repository's properties and the re-index
// command behind the main handler; the association dialogs come from the
// dialogs layer.
void OxBindPropsCommands(TOxMainCmdH& handler, QWidget* window);
