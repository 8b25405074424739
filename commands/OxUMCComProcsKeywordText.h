#pragma once

#include "OxCvInclude.h"

class QString;
class TOxCmdHUndoData;

// A keyword from a text (a selection, a header line) connected to an item:
// the trimmed text as a top-level keyword, found or added in the index. The
// undo data remembers only a connection the command made, so that undo never
// takes away a keyword the item had before. An empty text gives no undo data
// and changes nothing; an item that is gone raises the not-found error.
TOxCmdHUndoData* OxAddTextKeyword(const TOxRQId& itemRQId, const QString& text);
void OxUndoTextKeyword(TOxCmdHUndoData& undoData);
void OxRedoTextKeyword(TOxCmdHUndoData& undoData);
