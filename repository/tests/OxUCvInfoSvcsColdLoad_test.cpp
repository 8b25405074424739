#include "support/OxInfoSvcsTestSupport.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

class InfoSvcsColdLoadTest : public InfoSvcsTest {
protected:
    // The held tree below the item, read through the services as the tree
    // view reads it: child id -> parent id, caption and description.
    QMap<QString, QString> LoadTree(const QString& topId)
    {
        const qint32 session = Session();
        QMap<QString, QString> loaded;
        QStringList pending { topId };
        while (!pending.isEmpty()) {
            const QString id = pending.takeLast();
            QStringList relships;
            infoSvcs->GetItemRelshipIds(session, id, relships);
            for (const QString& relshipId : std::as_const(relships)) {
                const auto relship = infoSvcs->GetRelationship(session, relshipId);
                if (!relship) {
                    ADD_FAILURE() << "relationship " << relshipId.toStdString() << " not found";
                    continue;
                }
                if (relship->GetRelationshipNature() != OxNatureHolding || relship->GetFromItemRQId().EntityId != id)
                    continue;
                const QString child = relship->GetToItemRQId().EntityId;
                const IOxCvItemPtr item = infoSvcs->GetItem(session, child);
                if (!item) {
                    ADD_FAILURE() << "item " << child.toStdString() << " not found";
                    continue;
                }
                // Cached once: asked again, the same object.
                EXPECT_EQ(infoSvcs->GetItem(session, child), item);
                loaded.insert(child, id + QLatin1Char('/') + relship->GetCaption() + QLatin1Char('/') + item->GetDescrip());
                pending << child;
            }
        }
        return loaded;
    }
};

} // namespace

// More objects than a session's caches start with buckets for: the caches
// grow while the tree loads, after a restart and again after they were emptied.
TEST_F(InfoSvcsColdLoadTest, ATreeReadColdAfterARestartIsTheTreeWritten)
{
    constexpr int folderCount = 2200;
    constexpr int branchWidth = 30;
    const IOxCvItemPtr top = NewFolder(Root(), QStringLiteral("Top"));
    QList<IOxCvItemPtr> folders { top };
    QMap<QString, QString> written;
    for (int i = 1; i <= folderCount; ++i) {
        const IOxCvItemPtr& parent = folders[(i - 1) / branchWidth];
        const QString caption = QStringLiteral("Folder %1").arg(i);
        const IOxCvItemPtr folder = NewFolder(parent, caption);
        folder->SetDescrip(QStringLiteral("Description %1").arg(i));
        written.insert(folder->GetId(), parent->GetId() + QLatin1Char('/') + caption + QLatin1Char('/') + folder->GetDescrip());
        folders << folder;
    }
    Commit();
    const QString topId = top->GetId();
    folders.clear();

    OpenServices(ManualTiming());
    EXPECT_EQ(LoadTree(topId), written);
    EXPECT_GT(infoSvcs->GetCachedObjectCount(Session()), 2 * folderCount);

    infoSvcs->ClearSessionCache(Session());
    EXPECT_EQ(infoSvcs->GetCachedObjectCount(Session()), 0);
    EXPECT_FALSE(infoSvcs->IsRelshipIdListCached(Session(), topId));
    EXPECT_EQ(LoadTree(topId), written);
}
