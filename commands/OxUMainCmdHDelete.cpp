#include "OxUMainCmdH.h"

bool TOxMainCmdH::DeleteTreeItems(const TOxRQIdList& relshipIds, bool undoable, TOxCmdHUndoData*& undoData, bool ask)
{
    Q_UNUSED(relshipIds);
    Q_UNUSED(undoable);
    Q_UNUSED(ask);
    undoData = nullptr;
    return false;
}
