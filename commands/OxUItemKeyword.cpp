/*
 * Connects a keyword to an item and can undo and redo that. The undo data carries the state
 * between steps: the keyword node, a Kind telling whether the command itself made the connection,
 * and that connection's id in Caption. Undo and redo act only while Kind is KeywordConnected.
 */
#include "OxUItemKeyword.h"

#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvServices.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsLookup.h"

namespace {

// The undo data's Kind when the command connected the item; its Caption is
// then the connection's id.
constexpr quint8 KeywordConnected = 1;

std::shared_ptr<IOxCvExtension> KeywordExtnOf(const std::shared_ptr<IOxCvItem>& item, qint32 kwdId)
{
    // The iterator takes a bit mask of extension types, hence the shift.
    const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get());
            keyword && keyword->GetKwdId() == kwdId)
            return extensions->GetCurrent();
    return nullptr;
}

void ConnectKeyword(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvItem>& item, TOxKeywordIndexNode& node)
{
    // Cleared first, so a keyword the item already had leaves Kind at 0 and undo will not remove
    // it.
    undoData.Kind = 0;
    undoData.Caption.clear();
    if (KeywordExtnOf(item, node.KwdId))
        return;
    node.StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
    // Storing gives back no id here, so the new connection is looked up again to record it.
    if (const auto made = KeywordExtnOf(item, node.KwdId)) {
        undoData.Kind = KeywordConnected;
        undoData.Caption = made->GetId();
    }
}

std::shared_ptr<IOxCvItem> ItemOf(const TOxRQId& itemRQId)
{
    const std::shared_ptr<IOxCvItem> item = FindItem(itemRQId);
    if (!item)
        RaiseItemNotFound(itemRQId);
    return item;
}

// A keyword's row belongs to its repository: committed with its services.
void CommitKeyword(const TOxRQId& itemRQId)
{
    CommitReposUpdates(OpenReposInfoSvcs(itemRQId.ReposId), MainCmdContext());
}

} // namespace

std::unique_ptr<TOxCmdHUndoData> OxAddItemKeyword(const TOxRQId& itemRQId, const QString& text)
{
    // Looked up before the text is checked, so a missing item raises even for blank text; blank
    // text then returns null with nothing created.
    const std::shared_ptr<IOxCvItem> item = ItemOf(itemRQId);
    const QString keyword = text.trimmed();
    if (keyword.isEmpty())
        return nullptr;
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = itemRQId;
    undoData->ItemType = item->GetItemType();
    undoData->KeywordNode = TOxKeywordIndexNode::CreateRoot(MainCmdContext(), OpenReposInfoSvcs(itemRQId.ReposId));
    TOxKeywordIndexNode* node = undoData->KeywordNode->FindOrAddChild(keyword);
    // Must come before ConnectKeyword, which compares the node's KwdId with the item's keywords.
    node->Load();
    ConnectKeyword(*undoData, item, *node);
    CommitKeyword(itemRQId);
    return undoData;
}

void OxUndoItemKeyword(TOxCmdHUndoData& undoData)
{
    if (undoData.Kind != KeywordConnected || !undoData.KeywordNode || undoData.KeywordNode->GetChildCount() == 0)
        return;
    const auto extensions = ItemOf(undoData.RQId)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    // Matches the connection by its own id, and leaves the loop after Erase without advancing the
    // iterator.
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        if (extensions->GetCurrent()->GetId() == undoData.Caption) {
            extensions->GetCurrent()->Erase();
            break;
        }
    CommitMainUpdates();
}

void OxRedoItemKeyword(TOxCmdHUndoData& undoData)
{
    if (undoData.Kind != KeywordConnected || !undoData.KeywordNode || undoData.KeywordNode->GetChildCount() == 0)
        return;
    const std::shared_ptr<IOxCvItem> item = ItemOf(undoData.RQId);
    // Child 0 is the keyword node that OxAddItemKeyword put under this root.
    TOxKeywordIndexNode* node = undoData.KeywordNode->GetChild(0);
    // The undo may have left the keyword without a connection, and so gone:
    // found or made again.
    node->KwdId = 0;
    node->Load();
    // Records the new connection's id, so the next undo erases this one and not the id already
    // erased.
    ConnectKeyword(undoData, item, *node);
    CommitKeyword(undoData.RQId);
    // Connected again by this step or already there: undo takes only its own.
    if (undoData.Caption.isEmpty())
        undoData.Kind = 0;
}
