/*
 * Supplies the repositories and custom attribute sets to choose from, and translates between row
 * numbers and relationship ids. Repositories are filled first, then the sets of one of them. The
 * row methods work on the sets listed last and the repository id kept with them, so row numbers
 * lose their meaning with the next FillSets.
 */
#include "OxUSelectCAttribSet.h"

#include "OxLocalize.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"

#include <algorithm>

void TOxSelectCAttribSetModel::FillDefaultRepository()
{
    FRepositories.clear();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    if (controller)
        FRepositories << TRepository { controller->GetDefaultRepositoryId(),
            GetLocalizedText(1105, QStringLiteral("Core")) };
}

void TOxSelectCAttribSetModel::FillRepositories()
{
    FillDefaultRepository();
    if (FRepositories.isEmpty())
        return;
    // The default repository is the first entry, and the items describing the others are looked up
    // in it, with the repository's id as the entity id.
    const QString defaultId = FRepositories.first().Id;
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        const QString reposId = infoSvcs->GetRepositoryId();
        if (reposId == defaultId)
            continue;
        const auto item = FindItem({ defaultId, reposId });
        QString caption;
        if (item && GetItemCaption(item, caption) && !caption.isEmpty())
            FRepositories << TRepository { reposId, caption };
    }
}

int TOxSelectCAttribSetModel::IndexOfRepository(const QString& reposId) const
{
    for (int i = 0; i < FRepositories.size(); ++i)
        if (FRepositories.at(i).Id == reposId)
            return i;
    return -1;
}

void TOxSelectCAttribSetModel::FillSets(const QString& reposId)
{
    // Both are cleared before the lookup, so a repository that is not found leaves no rows of the
    // previous one. The empty id then makes RowsOfSetRelships answer nothing.
    FSets.clear();
    FSetsReposId.clear();
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = !reposId.isEmpty() && controller ? controller->FindInfoSvcs(reposId) : nullptr;
    if (!infoSvcs)
        return;
    FSetsReposId = reposId;
    TOxCAttribSetTypesMgr sets(MainCmdContext(), infoSvcs);
    sets.Load();
    for (int i = 0; i < sets.GetCount(); ++i) {
        const TOxCAttribSetTypeInfo* info = sets.GetInfo(i);
        FSets << TSet { info->Id, info->Name, info->AttribTypeCount };
    }
    // Names that differ just in case compare as equal; the stable sort keeps them in their loaded
    // order.
    std::stable_sort(FSets.begin(), FSets.end(),
        [](const TSet& a, const TSet& b) { return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0; });
}

QList<int> TOxSelectCAttribSetModel::RowsOfSetRelships(const QStringList& setRelshipIds) const
{
    QList<int> rows;
    if (FSetsReposId.isEmpty())
        return rows;
    for (const QString& relshipId : setRelshipIds) {
        const auto relationship = FindRelship({ FSetsReposId, relshipId });
        if (!relationship)
            continue;
        const QString setId = relationship->GetToItemRQId().EntityId;
        // Two places can lead to the same set, whose row is then listed once. Rows come in the
        // order of the places, not sorted.
        for (int row = 0; row < FSets.size(); ++row)
            if (FSets.at(row).Id == setId && !rows.contains(row))
                rows << row;
    }
    return rows;
}

QStringList TOxSelectCAttribSetModel::SetRelshipIdsOfRows(const QList<int>& rows) const
{
    QStringList ids;
    for (int row : rows) {
        // Rows outside the list, such as -1 for no selection, are skipped, so the answer can be
        // shorter than the input.
        if (row < 0 || row >= FSets.size())
            continue;
        const auto set = FindItem({ FSetsReposId, FSets.at(row).Id });
        const auto holding = set ? GetItemHoldingRelship(set, true) : nullptr;
        if (holding)
            ids << holding->GetRQId().EntityId;
    }
    return ids;
}

QString TOxSelectCAttribSetModel::CheckChoice(bool repositoryChosen, int selectedSets)
{
    if (repositoryChosen && selectedSets > 0)
        return QString();
    return GetLocalizedText(
        1795, QStringLiteral("Please select a custom attribute set, or click on \"Cancel\" to quit."));
}
