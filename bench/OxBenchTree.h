#pragma once

// The folder tree the repository and server benchmarks store and load: one
// top folder, then folders of up to BranchWidth children, leaves last, in the
// order written (a parent before its children).
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUToolsText.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

struct TreeNode {
    QString Id;
    int Parent = -1;
};

inline QList<TreeNode> MakeTree(int count)
{
    constexpr int BranchWidth = 110;
    QList<TreeNode> nodes;
    nodes.reserve(count);
    nodes << TreeNode { NewGUIDString(), -1 };
    for (int i = 1; i < count; ++i)
        nodes << TreeNode { NewGUIDString(), (i - 1) / BranchWidth };
    return nodes;
}

// Loads the held tree below the item through the services; answers the items read.
inline int LoadTree(TOxInfoSvcs& infoSvcs, qint32 session, const QString& topId)
{
    int loaded = 0;
    QStringList pending { topId };
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        const std::shared_ptr<IOxCvItem> item = infoSvcs.GetItem(session, id);
        if (!item)
            continue;
        ++loaded;
        QStringList relships;
        infoSvcs.GetItemRelshipIds(session, id, relships);
        for (const QString& relshipId : std::as_const(relships)) {
            const std::shared_ptr<IOxCvRelationship> relship = infoSvcs.GetRelationship(session, relshipId);
            if (relship && relship->GetRelationshipNature() == 0 && relship->GetFromItemRQId().EntityId == id)
                pending << relship->GetToItemRQId().EntityId;
        }
    }
    return loaded;
}

// Makes the tree's items below the root as pending updates of the session and
// commits them in one transaction; answers the top item's holding link and
// the seconds the commit took.
inline std::shared_ptr<IOxCvRelationship> StoreTree(TOxInfoSvcs& infoSvcs, TOxAllRepositoriesContext& context,
    qint32 session, const QList<TreeNode>& tree, double& commitSeconds)
{
    const std::shared_ptr<IOxCvItem> root = infoSvcs.GetItem(session, OxRootItemId);
    const TOxDateTime stamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0));
    std::shared_ptr<IOxCvRelationship> topLink;
    QList<std::shared_ptr<IOxCvItem>> items;
    items.reserve(tree.size());
    for (int i = 0; i < tree.size(); ++i) {
        const std::shared_ptr<IOxCvItem> item = context.CreateItem(&infoSvcs, 0);
        item->SetLoaded(true);
        item->SetId(tree[i].Id);
        item->NotifyChanged(0, true);
        item->SetCreatedTimestamp(stamp);
        item->SetDescrip(QStringLiteral("Folder number %1").arg(i));
        const std::shared_ptr<IOxCvItem>& parent = tree[i].Parent < 0 ? root : items[tree[i].Parent];
        const std::shared_ptr<IOxCvRelationship> link
            = parent->GetChildRelationships().AddItem(item, 0, QStringLiteral("Item %1").arg(i));
        if (i == 0)
            topLink = link;
        items << item;
    }
    QElapsedTimer commit;
    commit.start();
    infoSvcs.CommitPendingUpdates(session);
    commitSeconds = double(commit.nsecsElapsed()) / 1e9;
    return topLink;
}
