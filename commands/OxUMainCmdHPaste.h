#pragma once

#include "OxInterfaceList.h"
#include "OxUCvRelationship.h"

#include <QMimeData>

#include <memory>

class IOxCvItem;
class TOxCmdHUndoData;
struct TOxNavNode;

// The relationships from the top level down to the node.
QList<TOxRQId> OxNavNodePath(TOxNavNode* node);

// The undo data's DataObject of a move: the relationships it erased, in
// the order of the new ones in RQIds, so each reversal can swap them back.
class TOxErasedRelshipsData : public QMimeData {
public:
    TOxInterfaceList<IOxCvRelationship> Relships;
};

// Null when the undo data carries no erased relationships.
TOxErasedRelshipsData* ErasedRelshipsOf(const TOxCmdHUndoData& undoData);

// A repository item stands for the root of the repository it names;
// any other item for itself.
std::shared_ptr<IOxCvItem> RootIfRepositoryItem(const std::shared_ptr<IOxCvItem>& item);

// One parent's order before a sort: its children sort style and descending flag.
struct TOxChildItemSortInfo {
    TOxRQId ItemId;
    quint16 SortStyle = 0;
    bool Descending = false;
};

// A parent's child relationships in order before and after a reordering
// command: undo and redo put back exactly the order they name.
struct TOxSiblingOrders {
    TOxRQId ParentId;
    QList<TOxRQId> Before;
    QList<TOxRQId> After;
};
