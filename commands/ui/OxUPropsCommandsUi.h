#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUMainCmdH.h"

#include <functional>

// Whether an operation applies to the selected items only or to their
// subfolders and child items too; false when cancelled. Asks with the form
// the dialogs install, else with a message box.
bool OxQueryApplyToChildItems(const QString& operation, bool plural, bool& includeChildren);
inline std::function<bool(const QString& operation, bool plural, bool& includeChildren)> OxQueryApplyToChildItemsForm;

// Puts the opening of a disabled repository's properties and the re-index
// command behind the main handler; the association dialogs come from the
// dialogs layer.
void OxBindPropsCommands(TOxMainCmdH& handler, QWidget* window);
