#pragma once

#include "OxUBaseCmdH.h"

// The discussion handler's undoable "NewServer" (a server under the node
// selected in a navigation tree, through the server dialog) and
// "EditDiscGroups" (the subscription dialog of the one selected server):
// false for any other command.
bool OxDiscFindServerCommand(TOxBaseCmdH& handler, const QString& command, TOxOwnUndoableCommand& found);
// The item-properties dialog of discussion servers (item type 4) with the
// server's own pages; false for other types.
bool OxDiscEditItemProperties(const TOxRQIdList& relshipIds, quint8 itemType, TOxCmdHUndoData*& undoData);
// Runs the server page and the subscription dialog for the two commands,
// unless other dialogs were set before.
void OxDiscInstallServerDialogs();
