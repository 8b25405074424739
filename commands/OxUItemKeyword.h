#pragma once

#include "OxUBaseCmdH.h"

#include <memory>

// A keyword from a text for an item (the handlers' AddKeyword). The undo
// data keeps the item, its type and the keyword's node; Kind tells whether
// the command connected the item, which it does only when the item lacked the
// keyword, so an undo never takes away a keyword the user gave.

// Connects the item to the keyword the text names (trimmed), made when it does
// not exist, and commits; null for a blank text. Raises when the item is gone.
std::unique_ptr<TOxCmdHUndoData> OxAddItemKeyword(const TOxRQId& itemRQId, const QString& text);
// Erases the connection the command made, if it made one.
void OxUndoItemKeyword(TOxCmdHUndoData& undoData);
// Connects the item again (the keyword found or made anew).
void OxRedoItemKeyword(TOxCmdHUndoData& undoData);
