/*
 * Fills the item picker's tree, opens it at a preselected relationship and decides which nodes may
 * be opened or chosen. FSource looks up stored items and relationships, and FModel builds its
 * nodes from it. The caller sets the public fields before Initialize, since they shape the tree,
 * then tests nodes with CanExpand and Validate. Update writes the choice back into
 * SelectedRelshipRQId, the field that also carried the preselection in.
 */
#include "OxKOBrowserCore.h"

#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsPaths.h"

namespace {

constexpr int RelshipNotFoundCode = 105;

// The range check comes first because shifting a 32-bit value by a negative count or by 32 and
// more is undefined. With the default mask type 10 is accepted and type 7 is not.
bool TypeIn(quint32 types, qint32 type)
{
    return type >= 0 && type <= 31 && (types & (1u << type)) != 0;
}

} // namespace

TOxKOBrowserCore::TOxKOBrowserCore(TOxAllRepositoriesContext* context)
    : FSource(context)
{
    FModel.SetSource(&FSource);
}

void TOxKOBrowserCore::Initialize()
{
    // Cleared first, so that an early return or an exception leaves no node of an earlier fill
    // behind.
    FPreselected = nullptr;
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxRQId topItemId;
    QString topCaption = QStringLiteral("All folders");
    if (RootRelshipRQId == NullRQId) {
        topItemId = MakeRQId(controller ? controller->GetDefaultRepositoryId() : QString(), OxRootItemId);
    } else {
        const auto relship = FSource.FindRelship(RootRelshipRQId);
        if (!relship) {
            throw EOxCmdHException(
                QStringLiteral("The relationship could not be found. RQId = ") + RQIdToStr(RootRelshipRQId),
                RelshipNotFoundCode);
        }
        topItemId = relship->GetToItemRQId();
        topCaption = relship->GetCaption();
    }
    // Checked before the tree is filled, so a missing root raises its error instead of showing an
    // empty tree.
    if (!FSource.FindItem(topItemId))
        RaiseItemNotFound(topItemId);

    if (ShowRootNode)
        FModel.PopulateNavTreeWithTopNode(RootRelshipRQId, topItemId, topCaption);
    else
        FModel.PopulateNavTree(topItemId);

    if (SelectedRelshipRQId == NullRQId)
        return;
    QList<TOxRQId> path = PreselectionPath();
    if (path.isEmpty())
        return;
    // The path starts below the top item. When that item has a node of its own, its relationship
    // has to lead the path.
    if (ShowRootNode)
        path.prepend(RootRelshipRQId);
    FPreselected = FModel.EnsureNavNodePath(path, true);
    FModel.SelectNode(FPreselected);
}

// The steps below the top of the tree down to the preselected relationship:
// the first of its paths from the default repository's root (across the
// repository items) that does not pass "Deleted Items"; empty when there is
// none or it does not lead through the root relationship.
QList<TOxRQId> TOxKOBrowserCore::PreselectionPath()
{
    TOxCvRelshipPathList paths;
    // A failure while looking for the path only costs the preselection; the tree stays usable.
    try {
        const auto selected = FSource.FindRelship(SelectedRelshipRQId);
        if (!selected)
            return {};
        BuildRelshipPaths(selected, paths);
        RemoveDeletedItemsPaths(paths);
    } catch (const std::exception&) {
        return {};
    }
    if (paths.GetCount() == 0)
        return {};
    const auto first = paths.GetPath(0);
    QList<TOxRQId> path;
    for (int step = 0; step < first->GetCount(); ++step)
        path.append(first->GetItem(step)->GetRQId());
    if (RootRelshipRQId == NullRQId)
        return path;
    // For a path A, B, C and root B the step is 1 and mid(2) leaves C. With C as the root nothing
    // is left below it, so the result is empty.
    const qsizetype rootStep = path.indexOf(RootRelshipRQId);
    // The root relationship itself is no node below the top.
    if (rootStep >= 0 && rootStep + 1 < path.size())
        return path.mid(rootStep + 1);
    return {};
}

bool TOxKOBrowserCore::CanExpand(const TOxNavNode* node)
{
    if (!node || node->ItemType == OxItemTypeDiscGroup || node->ItemId.EntityId == OxDeletedItemsFolderId)
        return false;
    return FSource.FindItem(node->ItemId) != nullptr;
}

bool TOxKOBrowserCore::IsAcceptable(const TOxNavNode* node)
{
    // Exclusion compares the entity id without the repository, and it comes before AnyItemType, so
    // an excluded item is refused even when any type goes.
    if (!node || node == FModel.Root() || ExcludedItemIds.contains(node->ItemId.EntityId))
        return false;
    if (AnyItemType)
        return true;
    return TypeIn(ItemTypes, node->ItemType) && FSource.FindItem(node->ItemId) != nullptr;
}

void TOxKOBrowserCore::Validate(const TOxNavNode* node)
{
    // IsAcceptable refuses these two cases as well; testing them here first gives "nothing
    // selected" its own message.
    if (!node || node == FModel.Root())
        throw EOxCmdHException(QStringLiteral("Please select an item."), 300);
    if (!IsAcceptable(node))
        throw EOxCmdHException(QStringLiteral("The selected item cannot be chosen here."), 300);
}

// Nothing is checked here, so Validate has to come first if the node may be unacceptable.
void TOxKOBrowserCore::Update(const TOxNavNode* node)
{
    SelectedRelshipRQId = node && node != FModel.Root() ? node->RelshipId : NullRQId;
}
