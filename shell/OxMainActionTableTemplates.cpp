/*
 * Turns a repository's templates folder into a tree of menu entries. The repository id leads to
 * its services and a session, and a recursive walk then reads one folder per call, with the
 * session and the set of folders on the current path shared between levels. A missing repository
 * or folder raises an error, while a standard exception below that point costs only the child
 * being read.
 */
#include "OxMainActionTableTemplates.h"

#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"

#include <QSet>

#include <algorithm>
#include <functional>

QString OxTemplateRepositoryId(const TOxRQId& itemId, int itemType)
{
    // The entity id of a repository item is the id of the repository it names.
    if (itemType == 13 || itemType == 14)
        return itemId.EntityId;
    return itemId.ReposId;
}

QList<TOxTemplateMenuEntry> OxCollectTemplates(TOxAllRepositoriesContext* context, const QString& repositoryId)
{
    const TOxRQId folderId = MakeRQId(repositoryId, OxTemplatesFolderId);
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(repositoryId) : nullptr;
    // The raise has to leave the function, since both pointers are used below without another
    // test.
    if (!infoSvcs || !context)
        RaiseItemNotFound(folderId);
    const qint32 session = context->GetSessionHandle(infoSvcs);
    if (!infoSvcs->GetItem(session, folderId.EntityId))
        RaiseItemNotFound(folderId);

    // Folders already on the way down: a holding loop in damaged data ends there.
    QSet<QString> onPath;
    std::function<QList<TOxTemplateMenuEntry>(const QString&)> collect = [&](const QString& parentId) {
        QList<TOxTemplateMenuEntry> entries;
        onPath.insert(parentId);
        QStringList relshipIds;
        infoSvcs->GetItemRelshipIds(session, parentId, relshipIds);
        // Gathered first and sorted afterwards; relationships with equal sequence numbers keep the
        // order in which their ids came.
        QList<std::shared_ptr<IOxCvRelationship>> holding;
        for (const QString& relshipId : relshipIds) {
            const auto relship = infoSvcs->GetRelationship(session, relshipId);
            // The from-side test keeps the walk going down: a relationship in which this folder is
            // the held item is dropped.
            if (relship && relship->GetRelationshipType() == 0 && relship->GetRelationshipNature() == OxNatureHolding
                && relship->GetFromItemRQId().EntityId == parentId)
                holding.append(relship);
        }
        // The relationships' own order: their sequence numbers, which moving
        // an item up or down changes.
        std::stable_sort(
            holding.begin(), holding.end(), [](const auto& a, const auto& b) { return a->GetSeqNr() < b->GetSeqNr(); });
        for (const auto& relship : holding) {
            // One bad template leaves the others offered.
            try {
                const TOxRQId childId = relship->GetToItemRQId();
                const auto child = infoSvcs->GetItem(session, childId.EntityId);
                if (!child)
                    continue;
                TOxTemplateMenuEntry entry;
                entry.Caption = relship->GetCaption();
                entry.ItemType = child->GetItemType();
                entry.ItemId = child->GetRQId();
                // If A holds B and B holds A, the walk from A lists B as a sub-menu and A below it
                // as a plain entry without children.
                entry.IsSubMenu = child->GetHasChildren() && entry.ItemType != 5 && !onPath.contains(childId.EntityId);
                if (entry.IsSubMenu)
                    entry.Children = collect(childId.EntityId);
                entries.append(entry);
            } catch (const std::exception& error) {
                DebugLog(QStringLiteral("Template skipped: ") + QString::fromUtf8(error.what()), 2);
            }
        }
        // Only ancestors count, so a folder finished here can be a sub-menu again under another
        // parent.
        onPath.remove(parentId);
        return entries;
    };
    return collect(folderId.EntityId);
}
