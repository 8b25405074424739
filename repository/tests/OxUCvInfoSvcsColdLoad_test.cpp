#include "OxUToolsText.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QDate>
#include <QMap>

#include <algorithm>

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
                loaded.insert(
                    child, id + QLatin1Char('/') + relship->GetCaption() + QLatin1Char('/') + item->GetDescrip());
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
        written.insert(
            folder->GetId(), parent->GetId() + QLatin1Char('/') + caption + QLatin1Char('/') + folder->GetDescrip());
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

namespace {

TOxCvItemRec FullItemRec(int index)
{
    TOxCvItemRec rec;
    rec.Id = NewGUIDString();
    rec.IsEmbedded = index % 2 == 1;
    rec.HasChildren = index % 3 == 1;
    rec.HasAttachments = index % 2 == 0;
    rec.ItemFlags = 0x40 + index;
    rec.ChildrenSortStyle = quint16(2 + index);
    rec.CreatedTimestamp = TOxDateTime::FromDate(QDate(2023, 1, 2 + index), QTime(8, 30));
    rec.LastModified = TOxDateTime::FromDate(QDate(2024, 3, 4), QTime(9, index));
    rec.LastIndexed = TOxDateTime::FromDate(QDate(2024, 5, 6), QTime(10, 0));
    rec.Category = QStringLiteral("Red,Blue%1").arg(index);
    rec.Descrip = QStringLiteral("Description \u00e9 %1").arg(index);
    rec.ImageIndex = 7 + index;
    rec.DuplicateCaptionsHolding = 1;
    rec.DuplicateCaptionsReference = 2;
    rec.DuplicateCaptionsEmbedding = 3;
    rec.OwnerId = NewGUIDString();
    return rec;
}

void ExpectItemIs(const IOxCvItemPtr& item, const TOxCvItemRec& rec)
{
    ASSERT_TRUE(item);
    SCOPED_TRACE(rec.Descrip.toStdString());
    EXPECT_EQ(item->GetId(), rec.Id);
    EXPECT_EQ(item->GetItemType(), rec.ItemType);
    EXPECT_EQ(item->GetIsEmbedded(), rec.IsEmbedded);
    EXPECT_EQ(item->GetHasChildren(), rec.HasChildren);
    EXPECT_EQ(item->GetHasAttachments(), rec.HasAttachments);
    EXPECT_EQ(item->GetItemFlags(), rec.ItemFlags);
    EXPECT_EQ(item->GetChildrenSortStyle(), rec.ChildrenSortStyle);
    EXPECT_EQ(item->GetCreatedTimestamp(), rec.CreatedTimestamp);
    EXPECT_EQ(item->GetLastModified(), rec.LastModified);
    EXPECT_EQ(item->GetLastIndexed(), rec.LastIndexed);
    EXPECT_EQ(item->GetCategoriesText(), rec.Category);
    EXPECT_EQ(item->GetDescrip(), rec.Descrip);
    EXPECT_EQ(item->GetImageIndex(), rec.ImageIndex);
    EXPECT_EQ(item->GetDuplicateCaptionsHolding(), rec.DuplicateCaptionsHolding);
    EXPECT_EQ(item->GetDuplicateCaptionsReference(), rec.DuplicateCaptionsReference);
    EXPECT_EQ(item->GetDuplicateCaptionsEmbedding(), rec.DuplicateCaptionsEmbedding);
    EXPECT_EQ(item->GetOwnerId(), rec.OwnerId);
}

void ExpectRelationshipIs(const std::shared_ptr<IOxCvRelationship>& relship, const TOxCvRelshipRec& rec)
{
    ASSERT_TRUE(relship);
    SCOPED_TRACE(rec.Caption.toStdString());
    EXPECT_EQ(relship->GetId(), rec.Id);
    EXPECT_EQ(relship->GetRelationshipType(), rec.RelationshipType);
    EXPECT_EQ(relship->GetRelationshipNature(), rec.RelationshipNature);
    EXPECT_EQ(relship->GetFromItemRQId(), rec.FromItem);
    EXPECT_EQ(relship->GetToItemRQId(), rec.ToItem);
    EXPECT_EQ(relship->GetCaption(), rec.Caption);
    EXPECT_EQ(relship->GetSeqNr(), rec.SeqNr);
    EXPECT_EQ(relship->GetCreatedTimestamp(), rec.CreatedTimestamp);
    EXPECT_EQ(relship->GetLastModified(), rec.LastModified);
}

} // namespace

// Every column of the items and relationships written comes back through the
// one query that caches a folder's links and the items it holds, as through
// single reads: set, empty and NULL columns alike, and the links that end at
// the folder as well as those that start there.
TEST_F(InfoSvcsColdLoadTest, AFolderReadColdGivesEveryColumnWritten)
{
    const QString reposId = agent->GetReposId();
    TOxCvItemRec folder = FullItemRec(0);
    folder.Descrip = QStringLiteral("The folder");
    QList<TOxCvItemRec> children;
    for (int i = 1; i <= 3; ++i)
        children << FullItemRec(i);
    // Empty texts are stored as they are written; the agent writes no NULLs
    // for them, so one child is written with its optional columns cleared.
    children[2].Category.clear();
    children[2].Descrip.clear();
    children[2].OwnerId.clear();
    QList<TOxCvRelshipRec> links;
    const auto link = [&](const QString& from, const QString& to, quint8 nature, int seqNr) {
        TOxCvRelshipRec rec;
        rec.Id = NewGUIDString();
        rec.RelationshipNature = nature;
        rec.FromItem = MakeRQId(reposId, from);
        rec.ToItem = MakeRQId(reposId, to);
        rec.Caption = QStringLiteral("Link %1").arg(seqNr);
        rec.SeqNr = seqNr;
        rec.CreatedTimestamp = TOxDateTime::FromDate(QDate(2022, 6, 7), QTime(11, seqNr));
        rec.LastModified = TOxDateTime::FromDate(QDate(2022, 8, 9), QTime(12, seqNr));
        rec.RelationshipFlags = 0;
        links << rec;
    };
    link(OxRootItemId, folder.Id, OxNatureHolding, 1);
    for (int i = 0; i < children.size(); ++i)
        link(folder.Id, children[i].Id, OxNatureHolding, 10 + i);
    // A reference from the folder holds nothing: its item is not read with the links.
    link(folder.Id, children[0].Id, OxNatureReference, 20);
    {
        const qint32 writer = agent->OpenSession();
        agent->StartTransaction(writer);
        agent->WriteItemRec(writer, folder);
        for (TOxCvItemRec& child : children)
            agent->WriteItemRec(writer, child);
        for (TOxCvRelshipRec& rec : links)
            agent->WriteRelshipRec(writer, rec);
        agent->CommitTransaction(writer);
        agent->CloseSession(writer);
    }

    for (const bool throughTheFolder : { true, false }) {
        SCOPED_TRACE(throughTheFolder ? "through the folder's links" : "one by one");
        OpenServices(ManualTiming());
        const qint32 session = Session();
        if (throughTheFolder) {
            QStringList ids;
            infoSvcs->GetItemRelshipIds(session, folder.Id, ids);
            QStringList expected;
            for (const TOxCvRelshipRec& rec : std::as_const(links))
                expected << rec.Id;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ids, expected);
            EXPECT_TRUE(infoSvcs->IsRelshipIdListCached(session, folder.Id));
            // The held items came with the links; the folder itself did not.
            for (const TOxCvItemRec& child : std::as_const(children))
                EXPECT_TRUE(infoSvcs->IsCached(session, child.Id));
            EXPECT_FALSE(infoSvcs->IsCached(session, folder.Id));
        }
        ExpectItemIs(infoSvcs->GetItem(session, folder.Id), folder);
        for (const TOxCvItemRec& child : std::as_const(children))
            ExpectItemIs(infoSvcs->GetItem(session, child.Id), child);
        for (const TOxCvRelshipRec& rec : std::as_const(links))
            ExpectRelationshipIs(infoSvcs->GetRelationship(session, rec.Id), rec);
    }
}

// The cache keeps its entries in blocks of its own. An entry dropped lets go
// of its object, and the place it leaves serves the next object cached
// without disturbing the entries still there; an emptied cache fills again.
TEST_F(InfoSvcsColdLoadTest, ADroppedEntryLetsGoOfItsObjectAndItsPlaceServesAnother)
{
    constexpr int folderCount = 700;
    const IOxCvItemPtr top = NewFolder(Root(), QStringLiteral("Top"));
    QStringList ids;
    for (int i = 0; i < folderCount; ++i) {
        const IOxCvItemPtr folder = NewFolder(top, QStringLiteral("Folder %1").arg(i));
        folder->SetDescrip(QStringLiteral("Description %1").arg(i));
        ids << folder->GetId();
    }
    Commit();
    const QString topId = top->GetId();

    OpenServices(ManualTiming());
    const qint32 session = Session();
    QStringList relships;
    infoSvcs->GetItemRelshipIds(session, topId, relships);
    ASSERT_EQ(relships.size(), folderCount + 1);
    QList<IOxCvItemPtr> kept;
    QList<std::weak_ptr<IOxCvItem>> dropped;
    for (int i = 0; i < folderCount; ++i) {
        const IOxCvItemPtr item = infoSvcs->GetItem(session, ids[i]);
        ASSERT_TRUE(item);
        if (i % 2 == 0)
            kept << item;
        else
            dropped << item;
    }
    clock.Advance(200000);
    for (const IOxCvItemPtr& item : std::as_const(kept))
        infoSvcs->GetItem(session, item->GetId());
    clock.Advance(150000);
    // Only the items looked at again stay.
    ASSERT_TRUE(infoSvcs->RemoveIdleEntries(session));
    EXPECT_EQ(infoSvcs->GetCachedObjectCount(session), kept.size());
    for (int i = 0; i < dropped.size(); ++i)
        EXPECT_TRUE(dropped[i].expired()) << i;

    for (int i = 0; i < folderCount; ++i) {
        SCOPED_TRACE(i);
        const IOxCvItemPtr item = infoSvcs->GetItem(session, ids[i]);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->GetId(), ids[i]);
        EXPECT_EQ(item->GetDescrip(), QStringLiteral("Description %1").arg(i));
        if (i % 2 == 0)
            EXPECT_EQ(item, kept[i / 2]) << "an entry kept is the same object";
        else
            dropped[i / 2] = item;
    }

    kept.clear();
    infoSvcs->ClearSessionCache(session);
    EXPECT_EQ(infoSvcs->GetCachedObjectCount(session), 0);
    for (const std::weak_ptr<IOxCvItem>& item : std::as_const(dropped))
        EXPECT_TRUE(item.expired());
    infoSvcs->GetItemRelshipIds(session, topId, relships, true);
    for (int i = 0; i < folderCount; ++i)
        EXPECT_EQ(infoSvcs->GetItem(session, ids[i])->GetDescrip(), QStringLiteral("Description %1").arg(i));
}

// Items asked for as a list come as each one asked alone: every column of
// those read cold, the cached object (with a change not yet committed) for
// those already read, null for an id not found or empty, and each read item
// cached.
TEST_F(InfoSvcsColdLoadTest, ItemsAskedForAsAListAreThoseAskedForAlone)
{
    QList<TOxCvItemRec> recs;
    for (int i = 0; i < 600; ++i)
        recs << FullItemRec(i % 20);
    {
        const qint32 writer = agent->OpenSession();
        agent->StartTransaction(writer);
        for (TOxCvItemRec& rec : recs)
            agent->WriteItemRec(writer, rec);
        agent->CommitTransaction(writer);
        agent->CloseSession(writer);
    }
    OpenServices(ManualTiming());
    const qint32 session = Session();
    const IOxCvItemPtr warm = infoSvcs->GetItem(session, recs[5].Id);
    ASSERT_TRUE(warm);
    warm->SetDescrip(QStringLiteral("changed, not committed"));

    QStringList ids;
    for (const TOxCvItemRec& rec : std::as_const(recs))
        ids << rec.Id;
    ids.insert(2, NewGUIDString());
    ids << QString() << recs[7].Id;
    const QList<IOxCvItemPtr> items = infoSvcs->GetItems(session, ids);
    ASSERT_EQ(items.size(), ids.size());
    EXPECT_FALSE(items[2]);
    EXPECT_FALSE(items[items.size() - 2]);
    EXPECT_EQ(items[5 + 1], warm);
    EXPECT_EQ(warm->GetDescrip(), QStringLiteral("changed, not committed"));
    EXPECT_EQ(items.last(), items[7 + 1]);
    for (int i = 0; i < recs.size(); ++i) {
        const IOxCvItemPtr& item = items[i < 2 ? i : i + 1];
        if (i != 5)
            ExpectItemIs(item, recs[i]);
        EXPECT_EQ(infoSvcs->GetItem(session, recs[i].Id), item);
    }
}
