/*
 * Connects an item to a keyword as a do, undo and redo step that shares one undo record. Adding
 * builds a keyword node under its own root, connects it to the item and commits. The record keeps
 * that node and the id of the extension made. Undo erases the extension with that id; redo
 * connects through the same node and stores the new id for the next undo.
 */
#include "OxUMCComProcsKeywordText.h"

#include "OxUBaseCmdH.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsLookup.h"

namespace {

// Kind of the undo data when the command connected the item; Caption then
// holds the connection's id.
constexpr quint8 KeywordConnected = 1;

// The item's keyword extension naming the keyword; null when it has none.
std::shared_ptr<IOxCvExtension> KeywordExtnOf(const std::shared_ptr<IOxCvItem>& item, qint32 kwdId)
{
    const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    for (extensions->First(); !extensions->IsDone(); extensions->Next())
        if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get());
            keyword && keyword->GetKwdId() == kwdId)
            return extensions->GetCurrent();
    return nullptr;
}

// Looks for the extension before and after the store step: only one that was missing before and is
// there afterwards counts as made here. Both callers load the node first, since the search goes by
// KwdId.
void ConnectKeyword(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvItem>& item, TOxKeywordIndexNode& node)
{
    undoData.Kind = 0;
    undoData.Caption.clear();
    if (KeywordExtnOf(item, node.KwdId))
        return;
    node.StoreTextKeywordCnxns(item->GetId(), item->GetItemType());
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

// The child count is tested because redo takes child 0 of the stored root.
bool MadeConnection(const TOxCmdHUndoData& undoData)
{
    return undoData.Kind == KeywordConnected && undoData.KeywordNode && undoData.KeywordNode->GetChildCount() > 0;
}

} // namespace

TOxCmdHUndoData* OxAddTextKeyword(const TOxRQId& itemRQId, const QString& text)
{
    const std::shared_ptr<IOxCvItem> item = ItemOf(itemRQId);
    const QString keyword = text.trimmed();
    if (keyword.isEmpty())
        return nullptr;
    TOxInfoSvcs* svcs = OpenReposInfoSvcs(itemRQId.ReposId);
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = itemRQId;
    undoData->ItemType = item->GetItemType();
    undoData->KeywordNode = TOxKeywordIndexNode::CreateRoot(MainCmdContext(), svcs);
    TOxKeywordIndexNode* node = undoData->KeywordNode->FindOrAddChild(keyword);
    node->Load();
    ConnectKeyword(*undoData, item, *node);
    CommitReposUpdates(svcs, MainCmdContext());
    // Until this line the unique_ptr frees the record if loading or committing raises; from here
    // the caller owns it.
    return undoData.release();
}

void OxUndoTextKeyword(TOxCmdHUndoData& undoData)
{
    if (!MadeConnection(undoData))
        return;
    const std::shared_ptr<IOxCvItem> item = ItemOf(undoData.RQId);
    const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
    std::shared_ptr<IOxCvExtension> made;
    for (extensions->First(); !extensions->IsDone() && !made; extensions->Next())
        if (extensions->GetCurrent()->GetId() == undoData.Caption)
            made = extensions->GetCurrent();
    // An extension that is already gone is no error. Kind and Caption stay as they are, so a later
    // redo still runs.
    if (made)
        made->Erase();
    CommitMainUpdates();
}

void OxRedoTextKeyword(TOxCmdHUndoData& undoData)
{
    if (!MadeConnection(undoData))
        return;
    const std::shared_ptr<IOxCvItem> item = ItemOf(undoData.RQId);
    TOxKeywordIndexNode* node = undoData.KeywordNode->GetChild(0);
    // Load starts from 0 instead of the id left by the earlier run.
    node->KwdId = 0;
    node->Load();
    ConnectKeyword(undoData, item, *node);
    CommitMainUpdates();
    // Connected again by this step or already there: undo takes only its own.
    if (undoData.Caption.isEmpty())
        undoData.Kind = 0;
}
