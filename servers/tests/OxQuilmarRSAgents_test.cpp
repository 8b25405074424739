/*
 * Checks the repository agents: one that works on a database folder directly and one that talks to
 * a repository server. The parameterized tests run the same steps over either through the common
 * interface, write in a transaction and compare what comes back. Many of them compare a read of a
 * whole list or folder with reads of one item at a time, which serve as the measure. The tests
 * after them use the server agent alone, for content in each encryption mode, news of other
 * agents' commits, and indexing.
 */
#include "OxUCvRepositoryAgent.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUIndexService.h"
#include "support/OxServersTestSupport.h"

#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Builds an id from a small number, padded with zeros to 12 decimal digits: Guid(42) ends in
// 000000000042. Because of the padding, ids sorted as text are in the order of their numbers,
// which several tests rely on.
QString Guid(int n)
{
    return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'));
}

// The fields a place is read for, a line a place; an agent may leave the
// others unread.
QStringList PlaceFields(const TOxCvRelshipRecArray& recs)
{
    // A place becomes one line of text, its fields joined by bars, so that two lists compare as
    // plain strings and a failure shows which place differs. The caption comes last, so a test can
    // look for it at the end of the line.
    QStringList fields;
    for (const TOxCvRelshipRec& rec : recs)
        fields << QStringList { rec.Id, QString::number(rec.RelationshipNature), RQIdToStr(rec.FromItem),
            RQIdToStr(rec.ToItem), rec.Caption }
                      .join(u'|');
    return fields;
}

// The places of the items read item by item, each item's in id order.
TOxCvRelshipRecArray PlacesOneByOne(IOxCvRepository& agent, qint32 session, const QStringList& items, quint8 natures)
{
    // Gives the order that the list reads are held to: the items as listed, and within an item its
    // places by id. An item listed twice is read twice, and so its places appear twice.
    TOxCvRelshipRecArray all;
    for (const QString& id : items) {
        TOxCvRelshipRecArray own;
        agent.ReadRelshipRecs(session, id, natures, 1, own);
        // Only this item's places are sorted, before they join the rest; sorting the whole list
        // would lose the order of the items.
        std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
        all << own;
    }
    return all;
}

// The server agent logged on to the repository server as alice (an
// administrator) in an encryption mode.
std::shared_ptr<TOxCvRepositoryAgentServer> ServerAgent(TOxRSFixture& rs, quint8 mode)
{
    // Only sets the connection up; each caller opens its own session on the agent it gets, and
    // closes it again.
    auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
    agent->SetConnectionParams(QStringLiteral("127.0.0.1"), rs.Server().Port(), QStringLiteral("alice"),
        QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), mode, 10000, 30000);
    return agent;
}

// The same scenarios over the local agent and over the server agent against
// the real servers: both answer alike.
class QuilmarRSAgentsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // True stands for the server agent. An assertion that fails in here ends SetUp and skips
        // the test body, but TearDown still runs.
        if (GetParam()) {
            FRS = std::make_unique<TOxRSFixture>();
            ASSERT_TRUE(FRS->IsRunning()) << FRS->ErrorText().toStdString();
            FAgent = ServerAgent(*FRS, 1);
        } else {
            auto local = std::make_shared<TOxCvRepositoryAgentLocal>();
            // Both folders are made before the agent is told of them and before a session is
            // opened.
            QDir().mkpath(FFolder.filePath(QStringLiteral("db")));
            QDir().mkpath(FFolder.filePath(QStringLiteral("private")));
            local->SetDBDirectory(FFolder.filePath(QStringLiteral("db")));
            local->SetPrivateDir(FFolder.filePath(QStringLiteral("private")));
            FAgent = local;
        }
        FSession = FAgent->OpenSession();
        ASSERT_NE(FSession, 0);
    }
    void TearDown() override
    {
        // SetUp may have stopped before there was an agent or a session, so both are checked.
        if (FAgent && FSession)
            FAgent->CloseSession(FSession);
        // The agent goes before the server it may be connected to, and for the local agent before
        // the folder that holds its database.
        FAgent.reset();
        FRS.reset();
    }

    // Stays null in the local runs, and tests use that to tell whether there is a server to ask.
    std::unique_ptr<TOxRSFixture> FRS;
    QTemporaryDir FFolder;
    std::shared_ptr<IOxCvRepository> FAgent;
    qint32 FSession = 0;
};

TEST_P(QuilmarRSAgentsTest, RecordsRelationshipsAndHighlights)
{
    IOxCvRepository& agent = *FAgent;
    ASSERT_TRUE(agent.StartTransaction(FSession));
    TOxCvItemRec parent;
    parent.Id = Guid(1);
    parent.Descrip = QStringLiteral("Ünïcode parent");
    agent.WriteItemRec(FSession, parent);
    TOxCvItemRec child;
    child.Id = Guid(2);
    child.ItemType = 1;
    agent.WriteItemRec(FSession, child);
    TOxCvDocBaseItemRec doc;
    // The document record takes the id of the child item, as it describes that same item.
    doc.Id = Guid(2);
    doc.Author = QStringLiteral("Ana");
    // Larger than 4,294,967,295, so a size squeezed into 32 bits on its way would come back wrong.
    doc.FileSize = 5'000'000'000LL;
    agent.WriteDocBaseItemRec(FSession, doc);
    TOxCvRelshipRec relship;
    relship.Id = Guid(3);
    // An end of a relationship is named by repository and item together, as an item id alone does
    // not say where the item lives.
    relship.FromItem = { agent.GetRepositoryId(FSession), parent.Id };
    relship.ToItem = { agent.GetRepositoryId(FSession), child.Id };
    relship.Caption = QStringLiteral("the child");
    agent.WriteRelshipRec(FSession, relship);
    TOxHighlightRec highlight;
    highlight.HltId = Guid(4);
    highlight.URL = QStringLiteral("https://example.org/page");
    highlight.HighlightedText = QStringLiteral("marked words");
    agent.WriteHighlightRec(FSession, highlight);
    agent.CommitTransaction(FSession);

    TOxCvItemRec readParent;
    ASSERT_TRUE(agent.ReadItemRec(FSession, parent.Id, readParent));
    EXPECT_EQ(readParent.Descrip, parent.Descrip);
    TOxCvDocBaseItemRec readDoc;
    ASSERT_TRUE(agent.ReadDocBaseItemRec(FSession, doc.Id, readDoc));
    EXPECT_EQ(readDoc.Author, QStringLiteral("Ana"));
    EXPECT_EQ(readDoc.FileSize, doc.FileSize);
    QStringList ids;
    // The 7 has the bits of natures 0, 1 and 2 set, so the one relationship is found whichever of
    // these it has.
    agent.GetRelshipIds(FSession, parent.Id, 7, 3, ids);
    EXPECT_EQ(ids, QStringList { relship.Id });
    EXPECT_TRUE(agent.HasChildRelships(FSession, parent.Id));
    QList<TOxHighlightRec> highlights;
    agent.GetHighlightsOfUrl(FSession, highlight.URL, highlights);
    ASSERT_EQ(highlights.size(), 1);
    EXPECT_EQ(highlights[0].HighlightedText, highlight.HighlightedText);
    // An id that was not written answers false and raises nothing.
    TOxCvItemRec none;
    EXPECT_FALSE(agent.ReadItemRec(FSession, Guid(99), none));
}

// Items read one after another, as a client reads them, each into a new
// record and into one kept for all: each is exactly what was written, and
// nothing of one item stays in the answer for the next.
TEST_P(QuilmarRSAgentsTest, ItemsReadOneAfterAnotherAreEachWhatWasWritten)
{
    IOxCvRepository& agent = *FAgent;
    struct Step {
        QString Descrip;
        QString Category;
        quint8 ItemType;
    };
    // The order is part of the test: long texts come before short and empty ones, so leftovers of
    // an earlier answer would show. The third text has a character that takes two UTF-16 units,
    // and the fourth item has texts of 200 and 5000 characters.
    const QList<Step> steps = {
        { QStringLiteral("a description long enough for more than one block of sixteen"), QStringLiteral("Work"), 3 },
        { QStringLiteral("shorter"), QString(), 0 },
        { QStringLiteral("caf\u00e9 \U0001F600"), QStringLiteral("Home"), 5 },
        { QString(200, u'x'), QString(5000, u'c'), 1 },
        { QString(), QString(), 0 },
        { QStringLiteral("last"), QStringLiteral("W"), 2 },
    };
    QList<TOxCvItemRec> items;
    ASSERT_TRUE(agent.StartTransaction(FSession));
    for (const Step& step : steps) {
        TOxCvItemRec item;
        item.Id = Guid(100 + int(items.size()));
        item.ItemType = step.ItemType;
        item.Descrip = step.Descrip;
        item.Category = step.Category;
        // The flag alternates and has nothing to do with real children, as no relationships are
        // written here. It must come back as it was written.
        item.HasChildren = items.size() % 2 == 0;
        agent.WriteItemRec(FSession, item);
        items << item;
    }
    agent.CommitTransaction(FSession);

    // Never cleared between reads, so a field that a read fails to set would keep the value of the
    // item before and differ from the fresh record.
    TOxCvItemRec reused;
    // The second round reads the long first item again right after the short last one.
    for (int round = 0; round < 2; ++round) {
        for (const TOxCvItemRec& item : items) {
            SCOPED_TRACE(item.Id.toStdString());
            TOxCvItemRec fresh;
            ASSERT_TRUE(agent.ReadItemRec(FSession, item.Id, fresh));
            EXPECT_EQ(fresh.Id, item.Id);
            EXPECT_EQ(fresh.ItemType, item.ItemType);
            EXPECT_EQ(fresh.HasChildren, item.HasChildren);
            EXPECT_EQ(fresh.Descrip, item.Descrip);
            EXPECT_EQ(fresh.Category, item.Category);
            ASSERT_TRUE(agent.ReadItemRec(FSession, item.Id, reused));
            EXPECT_TRUE(reused == fresh);
            // A read that finds nothing must also leave the record as it was, even straight after
            // one that did find an item.
            TOxCvItemRec none;
            EXPECT_FALSE(agent.ReadItemRec(FSession, Guid(99), none));
            EXPECT_TRUE(none == TOxCvItemRec());
        }
    }
}

// A folder of more held items than go in one batch of requests comes with
// every one of them, as each reads alone; a held link to an item that is not
// there or lives in another repository brings none.
TEST_P(QuilmarRSAgentsTest, AFolderComesWithAllItsHeldItems)
{
    IOxCvRepository& agent = *FAgent;
    const QString reposId = agent.GetRepositoryId(FSession);
    ASSERT_TRUE(agent.StartTransaction(FSession));
    TOxCvItemRec folder;
    folder.Id = Guid(1000);
    agent.WriteItemRec(FSession, folder);
    QStringList held;
    for (int n = 0; n < 75; ++n) {
        TOxCvItemRec item;
        item.Id = Guid(1001 + n);
        item.Descrip = QStringLiteral("held %1").arg(n);
        agent.WriteItemRec(FSession, item);
        TOxCvRelshipRec relship;
        relship.Id = Guid(2001 + n);
        relship.FromItem = { reposId, folder.Id };
        // Links with an even n leave the repository of their target unset. Such a link means an
        // item of this repository and has to bring it as well.
        relship.ToItem = { n % 2 ? reposId : QString(), item.Id };
        agent.WriteRelshipRec(FSession, relship);
        held << item.Id;
    }
    // The first link names an item that was never written. The second uses the id of an item that
    // exists here but under another repository's id, so matching by item id alone would wrongly
    // bring that item a second time.
    for (const TOxRQId& to : { TOxRQId { reposId, Guid(3000) }, TOxRQId { Guid(3001), Guid(1001) } }) {
        TOxCvRelshipRec relship;
        relship.Id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        relship.FromItem = { reposId, folder.Id };
        relship.ToItem = to;
        agent.WriteRelshipRec(FSession, relship);
    }
    agent.CommitTransaction(FSession);

    QList<TOxCvItemRec> expected;
    for (const QString& id : std::as_const(held)) {
        TOxCvItemRec rec;
        ASSERT_TRUE(agent.ReadItemRec(FSession, id, rec));
        expected << rec;
    }
    TOxCvRelshipRecArray alone;
    // Reading the folder's relationships alone gives the list to compare with. It includes the two
    // links that bring no item, 77 in all.
    agent.ReadRelshipRecs(FSession, folder.Id, 7, 3, alone);
    TOxCvRelshipRecArray relships;
    QList<TOxCvItemRec> children;
    agent.ReadRelshipRecsAndChildren(FSession, folder.Id, relships, children);
    EXPECT_EQ(relships, alone);
    // No order is asked of the children, so they are sorted by id. The expected list is in id
    // order already, since the ids were counted upwards.
    const auto byId = [](const TOxCvItemRec& a, const TOxCvItemRec& b) { return a.Id < b.Id; };
    std::sort(children.begin(), children.end(), byId);
    EXPECT_EQ(children, expected);
    // The session goes on in step after the batches.
    TOxCvItemRec rec;
    // If an answer to the batches had been left unread, this read would get the wrong one. The
    // last item held is number 74, counted from 0.
    ASSERT_TRUE(agent.ReadItemRec(FSession, held.last(), rec));
    EXPECT_EQ(rec.Descrip, QStringLiteral("held 74"));
}

// A held item's relationships read after its folder's are what a read of
// them alone gives: also after the session wrote one of them, and after
// another session's commit was heard; the server agent asks for them with the
// folder's items and sends nothing more for them.
TEST_P(QuilmarRSAgentsTest, HeldItemsRelationshipsAfterTheirFolders)
{
    IOxCvRepository& agent = *FAgent;
    const QString reposId = agent.GetRepositoryId(FSession);
    int nextId = 9000;
    // Takes the repository and the session to write with, since a later step writes through
    // another session. The ids count up from 9000, so a link written later sorts after the earlier
    // ones.
    const auto link = [&](IOxCvRepository& to, qint32 session, const QString& from, const QString& item) {
        TOxCvRelshipRec relship;
        relship.Id = Guid(nextId++);
        relship.FromItem = { reposId, from };
        relship.ToItem = { reposId, item };
        to.WriteRelshipRec(session, relship);
        return relship.Id;
    };
    ASSERT_TRUE(agent.StartTransaction(FSession));
    TOxCvItemRec folder;
    folder.Id = Guid(8000);
    agent.WriteItemRec(FSession, folder);
    QStringList held;
    for (int n = 0; n < 40; ++n) {
        TOxCvItemRec item;
        item.Id = Guid(8001 + n);
        agent.WriteItemRec(FSession, item);
        link(agent, FSession, folder.Id, item.Id);
        held << item.Id;
    }
    // Items held by the first held item.
    for (int n = 0; n < 3; ++n) {
        TOxCvItemRec item;
        item.Id = Guid(8100 + n);
        agent.WriteItemRec(FSession, item);
        link(agent, FSession, held[0], item.Id);
    }
    agent.CommitTransaction(FSession);
    // Null for the local agent, which has no changes to poll for.
    auto* server = dynamic_cast<TOxCvRepositoryAgentServer*>(FAgent.get());
    // Gives the ids in sorted order, so that the comparisons do not depend on the order of the
    // records.
    const auto ids = [](const TOxCvRelshipRecArray& recs) {
        QStringList list;
        for (const TOxCvRelshipRec& rec : recs)
            list << rec.Id;
        list.sort();
        return list;
    };
    const auto alone = [&](const QString& itemId) {
        TOxCvRelshipRecArray recs;
        agent.ReadRelshipRecs(FSession, itemId, OxNaturesAll, OxDirectionsBoth, recs);
        return ids(recs);
    };
    // The measure is taken before the folder is read for the first time, while nothing can have
    // come along with it.
    QMap<QString, QStringList> expected;
    for (const QString& id : std::as_const(held))
        expected[id] = alone(id);
    // The first held item has the link from the folder and three to items of its own, 4 in all;
    // the second has only the one from the folder.
    ASSERT_EQ(expected[held[0]].size(), 4);
    ASSERT_EQ(expected[held[1]].size(), 1);

    // An assertion that fails in this lambda leaves only the lambda, and the test goes on after
    // it.
    const auto readFolder = [&] {
        TOxCvRelshipRecArray relships;
        QList<TOxCvItemRec> children;
        agent.ReadRelshipRecsAndChildren(FSession, folder.Id, relships, children);
        ASSERT_EQ(children.size(), held.size());
    };
    readFolder();
    // Counted after the folder was read: the 40 reads below must not add a single request, or the
    // server agent did not use what came with the folder.
    const quint64 requests = FRS ? FRS->Server().RequestCount() : 0;
    for (const QString& id : std::as_const(held))
        EXPECT_EQ(alone(id), expected[id]) << id.toStdString();
    if (FRS)
        EXPECT_EQ(FRS->Server().RequestCount(), requests);

    // The session's own write, read inside its transaction.
    readFolder();
    ASSERT_TRUE(agent.StartTransaction(FSession));
    // The folder was read again just before, so there are relationships at hand that this write
    // makes out of date. The link runs from one held item to another and so belongs to the lists
    // of both.
    expected[held[1]] << link(agent, FSession, held[1], held[2]);
    expected[held[2]] << expected[held[1]].last();
    for (const int n : { 1, 2 }) {
        expected[held[n]].sort();
        EXPECT_EQ(alone(held[n]), expected[held[n]]);
    }
    agent.CommitTransaction(FSession);

    // Another session's commit, heard.
    readFolder();
    // This session belongs to the same agent but is another one than the reader's, so the reader
    // has to learn of the commit.
    const qint32 other = agent.OpenSession();
    ASSERT_TRUE(agent.StartTransaction(other));
    expected[held[3]] << link(agent, other, held[3], held[4]);
    agent.CommitTransaction(other);
    agent.CloseSession(other);
    // The server agent hears of the commit at a poll, so the test polls before it reads. The new
    // id is the highest so far, which keeps the expected list sorted without another sort.
    if (server)
        server->PollChanges(FSession);
    EXPECT_EQ(alone(held[3]), expected[held[3]]);
}

// The places of a list of items read at once are the places each item's own
// read gives, item by item in the list's order, for each choice of natures:
// more items than one statement took, an item with no place, one held in two
// folders whose places were written against their id order, one whose other
// place was deleted, one placed in the deleted items, one whose id JSON must
// escape, and links of a nature not asked for left out.
TEST_P(QuilmarRSAgentsTest, ThePlacesOfAListAreThoseOfEachItem)
{
    IOxCvRepository& agent = *FAgent;
    const QString reposId = agent.GetRepositoryId(FSession);
    ASSERT_TRUE(agent.StartTransaction(FSession));
    TOxCvItemRec folder;
    folder.Id = Guid(5000);
    agent.WriteItemRec(FSession, folder);
    int nextRelship = 7000;
    // An id of 0 means the next free number from 7000 on; another value sets the id by hand.
    const auto link = [&](const QString& from, const QString& to, quint8 nature, int id = 0) {
        TOxCvRelshipRec relship;
        relship.Id = Guid(id != 0 ? id : nextRelship++);
        relship.FromItem = { reposId, from };
        relship.ToItem = { reposId, to };
        relship.RelationshipNature = nature;
        // Takes the last four characters of the id, closing brace included: id 7001 gives the
        // caption "place 001}".
        relship.Caption = QStringLiteral("place %1").arg(relship.Id.right(4));
        agent.WriteRelshipRec(FSession, relship);
        return relship.Id;
    };
    QStringList items;
    QString deletedPlace;
    for (int n = 0; n < 530; ++n) {
        TOxCvItemRec item;
        item.Id = Guid(5001 + n);
        agent.WriteItemRec(FSession, item);
        // Put in front each time, so the list runs against the id order and an answer sorted by id
        // over all items would not match.
        items.prepend(item.Id);
        switch (n) {
        case 0: // no place
            break;
        case 1: // held twice, embedded once, referred to once
            link(folder.Id, item.Id, 0);
            link(Guid(5002 + n), item.Id, 0);
            link(folder.Id, item.Id, 1);
            link(folder.Id, item.Id, 2);
            // Written last of this item's places but with the lowest id, so the order of writing
            // and the order of the ids differ.
            link(Guid(5003 + n), item.Id, 0, 6999);
            break;
        case 2: // in the deleted items
            link(QString(OxDeletedItemsFolderId), item.Id, 0);
            break;
        case 3:
            link(folder.Id, item.Id, 0);
            // Item 3 gets a second place only to lose it again before the commit; the one in the
            // folder remains.
            deletedPlace = link(Guid(5001), item.Id, 0);
            break;
        default:
            link(folder.Id, item.Id, 0);
        }
    }
    TOxCvItemRec odd;
    // Holds quotation marks, a backslash and a real tab, the kinds of character that JSON writes
    // with an escape.
    odd.Id = QStringLiteral("{odd \"id\" \\ with\ta tab}");
    agent.WriteItemRec(FSession, odd);
    link(folder.Id, odd.Id, 0);
    items.insert(3, odd.Id);
    agent.DeleteRelshipRec(FSession, deletedPlace);
    agent.CommitTransaction(FSession);
    // An item named twice, the second time in another statement.
    items.insert(520, items.at(5));

    // For natures 0 and 1, the item without a place gives 0, the one held several times 4, the 528
    // others 1 each, the odd one 1, and the item named twice 1 more: 534, which is 530 + 3 + 1.
    // Nature 2 adds the one reference, and asked for alone it gives just that one.
    const struct {
        quint8 Natures;
        qsizetype Places;
    } cases[] = { { (1u << 0) | (1u << 1), 530 + 3 + 1 }, { (1u << 0) | (1u << 1) | (1u << 2), 530 + 4 + 1 },
        { 1u << 2, 1 } };
    for (const auto& c : cases) {
        TOxCvRelshipRecArray read;
        agent.ReadItemsPlaces(FSession, items, c.Natures, read);
        EXPECT_EQ(read.size(), c.Places) << int(c.Natures);
        EXPECT_EQ(PlaceFields(read), PlaceFields(PlacesOneByOne(agent, FSession, items, c.Natures))) << int(c.Natures);
        EXPECT_FALSE(std::any_of(read.begin(), read.end(), [&](const auto& r) { return r.Id == deletedPlace; }));
    }
    TOxCvRelshipRecArray none;
    // One item exists but has no place, the other id was never written; neither adds anything to
    // the answer.
    agent.ReadItemsPlaces(FSession, { Guid(5001), Guid(9999) }, (1u << 0) | (1u << 1), none);
    EXPECT_TRUE(none.isEmpty());
}

// A list's places read again follow every change made since: by this
// session, inside its transaction and after its rollback, by another session
// and by another agent on the same repository (as another process would).
TEST_P(QuilmarRSAgentsTest, PlacesReadAgainFollowTheChanges)
{
    IOxCvRepository& agent = *FAgent;
    const QString reposId = agent.GetRepositoryId(FSession);
    // Returns the whole record, so that a test can change the caption and write the same
    // relationship again.
    const auto link = [&](IOxCvRepository& by, qint32 session, int id, int from, int to, quint8 nature) {
        TOxCvRelshipRec relship;
        relship.Id = Guid(id);
        relship.FromItem = { reposId, Guid(from) };
        relship.ToItem = { reposId, Guid(to) };
        relship.RelationshipNature = nature;
        relship.Caption = QStringLiteral("place %1").arg(id);
        by.WriteRelshipRec(session, relship);
        return relship;
    };
    ASSERT_TRUE(agent.StartTransaction(FSession));
    for (int n : { 100, 101, 1, 2, 3 }) {
        TOxCvItemRec item;
        item.Id = Guid(n);
        agent.WriteItemRec(FSession, item);
    }
    TOxCvRelshipRec renamed = link(agent, FSession, 200, 100, 1, 0);
    link(agent, FSession, 201, 100, 2, 0);
    link(agent, FSession, 202, 101, 2, 0);
    link(agent, FSession, 203, 101, 3, 2);
    agent.CommitTransaction(FSession);

    // Item 1 has one place (200), item 2 has two (201 and 202) and item 3 none of these natures,
    // as 203 is of nature 2. With item 2 listed again that makes 1 + 2 + 0 + 2 = 5.
    const QStringList items { Guid(1), Guid(2), Guid(3), Guid(2) };
    const quint8 natures = (1u << 0) | (1u << 1);
    // Reads item by item at each call, so the measure follows every change just as the list read
    // has to.
    const auto expected = [&] { return PlaceFields(PlacesOneByOne(agent, FSession, items, natures)); };
    const auto read = [&] {
        TOxCvRelshipRecArray places;
        agent.ReadItemsPlaces(FSession, items, natures, places);
        return PlaceFields(places);
    };
    // Item 3 is only referred to; item 2, named twice, has its places twice.
    ASSERT_EQ(read().size(), 5);
    // The same list again with nothing changed in between: whatever was kept from the first read
    // must give the same answer.
    EXPECT_EQ(read(), expected()) << "read again";
    {
        // Kept and new items in one list, the new ones between the kept.
        const QStringList mixed { Guid(2), Guid(100), Guid(1), Guid(101), Guid(2) };
        TOxCvRelshipRecArray places;
        agent.ReadItemsPlaces(FSession, mixed, natures, places);
        EXPECT_EQ(PlaceFields(places), PlaceFields(PlacesOneByOne(agent, FSession, mixed, natures))) << "kept and new";
        // The two folders have no places themselves, so the count is 2 + 0 + 1 + 0 + 2.
        EXPECT_EQ(places.size(), 5);
    }

    renamed.Caption = QStringLiteral("renamed");
    // Written outside a transaction that the test opened, with an id that exists, so it replaces
    // the record and the number of places stays the same.
    agent.WriteRelshipRec(FSession, renamed);
    EXPECT_EQ(read(), expected()) << "renamed by this session";

    ASSERT_TRUE(agent.StartTransaction(FSession));
    // Gives item 1 a second place of nature 1, so 5 becomes 6 while the transaction is open. The
    // rollback has to bring back 5, so places read inside the transaction may not be kept beyond
    // it.
    link(agent, FSession, 204, 101, 1, 1);
    EXPECT_EQ(read(), expected()) << "added in this session's transaction";
    EXPECT_EQ(read().size(), 6);
    agent.RollbackTransaction(FSession);
    EXPECT_EQ(read(), expected()) << "after the rollback";
    EXPECT_EQ(read().size(), 5);

    const qint32 other = agent.OpenSession();
    ASSERT_NE(other, 0);
    // Item 3 gets its first place of these natures, so an earlier answer of no places for it must
    // not be kept either.
    link(agent, other, 205, 100, 3, 0);
    EXPECT_EQ(read(), expected()) << "added by another session";
    // Item 2 loses a place and is listed twice, so two lines go: the list falls from 6 to 4.
    agent.DeleteRelshipRec(other, Guid(202));
    EXPECT_EQ(read(), expected()) << "deleted by another session";
    agent.CloseSession(other);

    std::shared_ptr<IOxCvRepository> second;
    if (GetParam()) {
        second = ServerAgent(*FRS, 1);
    } else {
        // A second local agent on the same two folders, which shares nothing with the first but
        // the files.
        auto local = std::make_shared<TOxCvRepositoryAgentLocal>();
        local->SetDBDirectory(FFolder.filePath(QStringLiteral("db")));
        local->SetPrivateDir(FFolder.filePath(QStringLiteral("private")));
        second = local;
    }
    const qint32 secondSession = second->OpenSession();
    ASSERT_NE(secondSession, 0);
    renamed.Caption = QStringLiteral("renamed elsewhere");
    second->WriteRelshipRec(secondSession, renamed);
    second->CloseSession(secondSession);
    EXPECT_EQ(read(), expected()) << "renamed by another agent";
    // Item 1 leads the list and has only place 200 left, so the new caption must be at the end of
    // the first line. This check does not lean on the one-by-one read, which could be out of date
    // in the same way.
    EXPECT_TRUE(read().first().endsWith(QStringLiteral("renamed elsewhere")));
}

// The records of a list of items read at once are those each item's own read
// gives, in the list's order: more items than one statement takes, ids not
// found left out, an id named twice read twice.
TEST_P(QuilmarRSAgentsTest, TheRecordsOfAListAreThoseOfEachItem)
{
    IOxCvRepository& agent = *FAgent;
    ASSERT_TRUE(agent.StartTransaction(FSession));
    QStringList ids;
    for (int n = 0; n < 530; ++n) {
        TOxCvItemRec item;
        item.Id = Guid(6001 + n);
        // Type, flag and category repeat in cycles of 4, 7 and 5, so that neighbouring records
        // differ in more than their ids.
        item.ItemType = quint8(n % 4);
        item.Descrip = QStringLiteral("item %1").arg(n);
        item.ItemFlags = (n % 7) == 0 ? 1 : 0;
        item.Category = QStringLiteral("c%1").arg(n % 5);
        agent.WriteItemRec(FSession, item);
        ids.prepend(item.Id);
    }
    agent.DeleteItemRec(FSession, Guid(6010));
    agent.CommitTransaction(FSession);
    // An unknown id goes near the front, and the first id is named again at position 520, far from
    // its first mention.
    ids.insert(3, Guid(9999));
    ids.insert(520, ids.at(0));

    QList<TOxCvItemRec> expected;
    // The expected list is made by single reads in the same order; an id that is not found adds
    // nothing to it.
    for (const QString& id : std::as_const(ids)) {
        TOxCvItemRec rec;
        if (agent.ReadItemRec(FSession, id, rec))
            expected << rec;
    }
    QList<TOxCvItemRec> read;
    agent.ReadItemRecs(FSession, ids, read);
    // Of the 530 items one was deleted and one is named twice; the unknown id does not count.
    EXPECT_EQ(read.size(), 530 - 1 + 1);
    EXPECT_EQ(read, expected);
    QList<TOxCvItemRec> none;
    // With only a deleted and an unknown id the answer is an empty list.
    agent.ReadItemRecs(FSession, { Guid(6010), Guid(9999) }, none);
    EXPECT_TRUE(none.isEmpty());
}

// 250 tasks come in batches of 100, 100, 50 and 0, in the local agent's order.
TEST_P(QuilmarRSAgentsTest, TaskIterationInBatches)
{
    IOxCvRepository& agent = *FAgent;
    ASSERT_TRUE(agent.StartTransaction(FSession));
    for (int i = 0; i < 250; ++i) {
        // 97 and 250 have no common factor, so each number from 1 to 250 comes exactly once, but
        // scattered: 1, 98, 195, 42 and so on. The order of writing is thus not the order of the
        // ids.
        const int n = 1 + (i * 97) % 250;
        TOxCvItemRec item;
        item.Id = Guid(n);
        item.ItemType = 3;
        agent.WriteItemRec(FSession, item);
        TOxCvTaskRec task;
        task.Id = Guid(n);
        // Only three priorities for 250 tasks, so many tasks tie and their order among themselves
        // matters too.
        task.Priority = qint16(n % 3);
        agent.WriteTaskRec(FSession, task);
    }
    agent.CommitTransaction(FSession);

    // Starts the iterator and takes batches until one is empty, noting the size of each and the
    // ids in the order they come. The limit of 10 batches keeps an iterator that never runs dry
    // from looping for ever.
    const auto walk = [](IOxTaskRecordIterator& iterator, QStringList& ids) {
        QList<qint32> counts;
        iterator.Start();
        qint32 count;
        do {
            QList<TOxCvTaskRec> tasks;
            count = iterator.NextBatch(100, &tasks);
            counts << count;
            for (const TOxCvTaskRec& task : tasks)
                ids << task.Id;
        } while (count > 0 && counts.size() < 10);
        return counts;
    };
    QStringList ids;
    EXPECT_EQ(walk(*agent.CreateTaskIterator(FSession, 1, false, {}), ids), (QList<qint32> { 100, 100, 50, 0 }));
    EXPECT_EQ(agent.GetTaskCount(FSession), 250);
    if (FRS) {
        // The server works on a local agent of its own. Walking that agent directly, with a
        // session opened for it, gives the order that the ids fetched over the connection have to
        // match.
        TOxCvRepositoryAgentLocal& local = FRS->Server().Agent();
        const qint32 session = local.OpenSession();
        QStringList localIds;
        walk(*local.CreateTaskIterator(session, 1, false, {}), localIds);
        local.CloseSession(session);
        EXPECT_EQ(ids, localIds);
    }
}

// Runs each parameterized test twice and ends its name in Local for false and Server for true, so
// a failure tells which agent it concerns.
INSTANTIATE_TEST_SUITE_P(LocalAndServer, QuilmarRSAgentsTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Server" : "Local"; });

// Contents of 0, 8193 bytes and 5 MiB go up and come back alike in every
// encryption mode.
TEST(QuilmarRSContent, ContentsInEveryMode)
{
    // One server serves all three modes; each mode gets its own agent and session.
    TOxRSFixture rs;
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    for (quint8 mode : { quint8(0), quint8(1), quint8(2) }) {
        const auto agent = ServerAgent(rs, mode);
        const qint32 session = agent->OpenSession();
        // The sizes are nothing at all, one byte more than 8192, and 5 MiB.
        for (const qint64 size : { qint64(0), qint64(8193), qint64(5 * 1024 * 1024) }) {
            const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
            // The bytes are filled by a rule that runs through all 256 values before it repeats,
            // so a lost or shifted piece shows. For mode 0, byte 9 is 279 & 0xFF = 23. The mode is
            // added in, so contents of different modes differ at each position.
            QByteArray content(size, '\0');
            for (qint64 i = 0; i < size; ++i)
                content[i] = char((i * 31 + mode) & 0xFF);
            ASSERT_TRUE(agent->StartTransaction(session));
            TOxCvItemRec item;
            item.Id = id;
            item.ItemType = 1;
            agent->WriteItemRec(session, item);
            TOxCvDocBaseItemRec doc;
            doc.Id = id;
            agent->WriteDocBaseItemRec(session, doc);
            // The item and its document record are written before the content that belongs to
            // them, all in one transaction.
            std::unique_ptr<TOxStream> write = agent->OpenContentWriteStream(session, id);
            write->WriteBuffer(content);
            // The stream goes back to the agent to be closed, and this comes before the commit so
            // that the content is part of it.
            agent->CloseContentWriteStream(session, std::move(write));
            agent->CommitTransaction(session);

            std::unique_ptr<TOxStream> read = agent->OpenContentReadStream(session, id);
            // For the empty content too, a stream must open and report a size of 0.
            EXPECT_EQ(read->GetSize(), size) << int(mode);
            EXPECT_EQ(read->ReadBytes(read->GetSize()), content) << int(mode) << " " << size;
            agent->ReleaseContentStream(session, std::move(read));
        }
        agent->CloseSession(session);
    }
}

// Two agents see each other's commits at their polls, their own ones with
// their session's handle.
TEST(QuilmarRSContent, TwoAgentsSeeEachOthersCommits)
{
    TOxRSFixture rs;
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    const auto first = ServerAgent(rs, 1);
    const auto second = ServerAgent(rs, 1);
    const qint32 firstSession = first->OpenSession();
    const qint32 secondSession = second->OpenSession();
    // Each entry pairs the id of a changed entity with the session the agent named for the change.
    QList<std::pair<QString, qint32>> seen;
    second->SetOnChange([&](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> change, qint32 session) {
        for (int i = 0; i < change->Items.GetCount(); ++i)
            seen.append({ change->Items.GetItem(i)->EntityId.EntityId, session });
    });
    // Takes in whatever the server had to tell before the test began, and drops it, so that only
    // the commits below are looked at.
    second->PollChanges(secondSession);
    seen.clear();

    ASSERT_TRUE(first->StartTransaction(firstSession));
    TOxCvItemRec item;
    item.Id = Guid(7);
    first->WriteItemRec(firstSession, item);
    first->CommitTransaction(firstSession);
    // The second agent learns of the first one's commit only when it polls. The change comes with
    // session 0, as it was made by none of its own sessions.
    second->PollChanges(secondSession);
    EXPECT_TRUE(seen.contains(std::pair { item.Id, 0 }));

    seen.clear();
    ASSERT_TRUE(second->StartTransaction(secondSession));
    item.Id = Guid(8);
    second->WriteItemRec(secondSession, item);
    second->CommitTransaction(secondSession);
    // No poll is called for here: the commit itself has to bring the change, this time with the
    // handle of the session that made it.
    EXPECT_TRUE(seen.contains(std::pair { item.Id, secondSession })) << "own change after the commit's poll";
    first->CloseSession(firstSession);
    second->CloseSession(secondSession);
}

} // namespace

namespace {

// The repository server indexes what its clients commit.
TEST(QuilmarRSContent, CommittedItemsAreIndexed)
{
    TOxRSFixture rs;
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    // Guards served, which the index service's callback fills while the test's waiting check reads
    // it.
    std::mutex lock;
    QStringList served;
    // Called for each index request that is done; the id of its entity is noted whether or not the
    // flag reports success.
    rs.Server().IndexService().OnRequestDone = [&](const TOxIndexServiceReq& request, bool) {
        std::lock_guard guard(lock);
        served << request.Entity.EntityId;
    };
    const auto agent = ServerAgent(rs, 1);
    const qint32 session = agent->OpenSession();
    ASSERT_TRUE(agent->StartTransaction(session));
    TOxCvItemRec item;
    item.Id = Guid(11);
    agent->WriteItemRec(session, item);
    // The request is posted inside the transaction, together with the item whose text it carries.
    agent->PostIndexServiceReq(session, isrCAttribText, item.Id, 0, 1, QStringLiteral("zebra words"));
    agent->CommitTransaction(session);
    // Indexing goes on after the commit has returned, so the test waits for the item's id to turn
    // up. The session stays open until then.
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            std::lock_guard guard(lock);
            return served.contains(item.Id);
        },
        30000));
    agent->CloseSession(session);
}

} // namespace
