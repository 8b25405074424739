/*
 * Checks how carrying and dropping keywords moves TotalRefCount, and what the agent then reports
 * to its quick-file controller. The first fixture swaps in a receiver that logs each report as
 * text, so a test builds keywords parent first, carries them on new items, and compares the log
 * with counts read from the database file. The log is cleared between steps, so that a comparison
 * covers the last step alone. The second fixture keeps the controller the agent started and waits
 * for it to go idle before looking keywords up.
 */
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUKIQuickFileCtlr.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Logs a call as type, keyword id and path, so that a first use of B below A, with id 2, reads "0
// 2 A/B". The list belongs to the fixture and is held by reference, so it must outlive the calls.
class LoggingQuickFiles : public IOxKIQFModificationReceiver {
public:
    explicit LoggingQuickFiles(QStringList& log)
        : FLog(log)
    {
    }
    void AddModification(const TOxKIQFModification& modification) override
    {
        // Type 0 arrives when a keyword comes into use and 1 when it goes. The path is copied
        // first because replace() works in place and the modification is const.
        FLog << QStringLiteral("%1 %2 %3")
                    .arg(modification.ModType)
                    .arg(modification.KwdId)
                    .arg(QString(modification.FullKeyword).replace(QLatin1Char('\t'), QLatin1Char('/')));
    }

private:
    QStringList& FLog;
};

class AgentKeywords : public AgentSuiteTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside MakeFolders returns only from MakeFolders; the wrapper ends SetUp
        // as well.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(WatchChanges);
        // Without a local agent there is nothing to attach to and mods stays empty, which is why
        // the tests that expect entries in it begin with OX_LOCAL_AGENT_ONLY.
        if (agent.Local())
            agent.Local()->SetQuickFileCtlr(std::make_unique<LoggingQuickFiles>(mods));
    }

    void OnChangeItem(const TOxChangeItem& item) override
    {
        if (item.EntityKind == 3)
            keywordNotices << QStringLiteral("%1 %2").arg(item.ChangeKind).arg(item.EntityId.EntityId);
    }

    // Returns the id that the write puts into the record. The parent need not exist: one test
    // passes an id without a row on purpose.
    qint32 Keyword(const QString& text, qint32 parentId = OxTopKeywordParentId)
    {
        TOxKeywordIndexRec rec;
        rec.Keyword = text;
        rec.ParentId = parentId;
        agent->WriteKeywordIndexRec(session, rec);
        return rec.Id;
    }

    // A keyword extension of a new item.
    QString Carry(qint32 kwdId)
    {
        TOxCvItemRec item;
        item.Id = NewGUIDString();
        agent->WriteItemRec(session, item);
        TOxCvExtensionRec extension;
        extension.ItemId = item.Id;
        extension.ExtnType = 5;
        agent->WriteExtensionRec(session, extension);
        // The keyword record takes the id that WriteExtensionRec left in the extension, so the id
        // returned here serves DeleteKeywordExtnRec and DeleteExtensionRec alike.
        TOxKeywordExtnRec rec;
        rec.ExtnId = extension.Id;
        rec.KwdId = kwdId;
        agent->WriteKeywordExtnRec(session, rec);
        return rec.ExtnId;
    }

    // Reads through a connection of its own, so it sees committed changes only. 0 means the row is
    // there but unused, -1 that there is no row.
    qint32 RefCount(qint32 kwdId)
    {
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        TOxSqliteStatement statement(database, QStringLiteral("SELECT TotalRefCount FROM KeywordIndex WHERE Id = ?1"));
        statement.BindInt64(1, kwdId);
        return statement.Step() ? qint32(statement.ColumnInt64(0)) : -1;
    }

    QStringList mods;
    QStringList keywordNotices;
};

TEST_F(AgentKeywords, FirstUseAddsThePathOnceAndLastUseRemovesItWithTheRow)
{
    OX_LOCAL_AGENT_ONLY("follows the local quick-file controller's calls");
    const qint32 a = Keyword(QStringLiteral("A"));
    const qint32 b = Keyword(QStringLiteral("B"), a);
    const QString first = Carry(b);
    const QString second = Carry(b);
    EXPECT_EQ(RefCount(b), 2);
    // The second Carry takes the count from 1 to 2 and logs nothing; only the step from 0 to 1 is
    // reported.
    EXPECT_EQ(mods, QStringList { QStringLiteral("0 %1 A/B").arg(b) });
    EXPECT_EQ(keywordNotices, QStringList { QStringLiteral("3 %1").arg(b) });

    mods.clear();
    // The count falls from 2 to 1, so B is still in use and no removal may be logged.
    agent->DeleteKeywordExtnRec(session, first);
    EXPECT_TRUE(mods.isEmpty());
    // Deletes the extension itself, not its keyword record: that record must go with it and give
    // up the last use.
    agent->DeleteExtensionRec(session, second);
    // A, used by nothing and left without children, goes too.
    EXPECT_EQ(mods, (QStringList { QStringLiteral("1 %1 A/B").arg(b), QStringLiteral("1 %1 A").arg(a) }));
    EXPECT_EQ(RefCount(b), -1) << "the row went with its last use";
    EXPECT_EQ(RefCount(a), -1);
    TOxKeywordExtnRec gone;
    EXPECT_FALSE(agent->ReadKeywordExtnRec(session, second, gone));
}

// A rewrite that names another keyword used to leave both counts as they
// were: the old keyword could never go, the new one went while in use.
TEST_F(AgentKeywords, RewritingAnExtensionWithAnotherKeywordMovesTheCount)
{
    OX_LOCAL_AGENT_ONLY("follows the local quick-file controller's calls");
    const qint32 red = Keyword(QStringLiteral("Red"));
    const qint32 blue = Keyword(QStringLiteral("Blue"));
    const QString extnId = Carry(red);
    mods.clear();

    // The same extension id with another keyword makes this a rewrite, not a second use.
    TOxKeywordExtnRec rec { extnId, blue };
    agent->WriteKeywordExtnRec(session, rec);
    EXPECT_EQ(RefCount(blue), 1);
    EXPECT_EQ(RefCount(red), -1);
    // The new keyword is added before the old one is removed.
    EXPECT_EQ(mods, (QStringList { QStringLiteral("0 %1 Blue").arg(blue), QStringLiteral("1 %1 Red").arg(red) }));

    // One delete brings Blue from 1 to 0, so the rewrite counted it exactly once.
    agent->DeleteKeywordExtnRec(session, extnId);
    EXPECT_EQ(RefCount(blue), -1);
}

TEST_F(AgentKeywords, AParentStaysWhileAKeywordBelowItIsInUse)
{
    OX_LOCAL_AGENT_ONLY("follows the local quick-file controller's calls");
    const qint32 fruit = Keyword(QStringLiteral("Fruit"));
    const qint32 apples = Keyword(QStringLiteral("Apples"), fruit);
    const QString fruitUse = Carry(fruit);
    const QString applesUse = Carry(apples);
    mods.clear();

    agent->DeleteKeywordExtnRec(session, fruitUse);
    // Fruit's own count went from 1 to 0, yet its row must stay because Apples names it as parent.
    EXPECT_EQ(RefCount(fruit), 0) << "kept for Apples";
    EXPECT_TRUE(mods.isEmpty()) << "removing Fruit from the quick files would remove Fruit/Apples too";
    QList<TOxKeywordIndexRec> path;
    EXPECT_TRUE(agent->GetKeywordPath(session, apples, path));

    // Apples goes first, which leaves Fruit unused and childless, so the same delete removes it
    // too; the log keeps that order, child before parent.
    agent->DeleteKeywordExtnRec(session, applesUse);
    EXPECT_EQ(RefCount(apples), -1);
    EXPECT_EQ(RefCount(fruit), -1) << "goes with its last child";
    EXPECT_EQ(mods,
        (QStringList { QStringLiteral("1 %1 Fruit/Apples").arg(apples), QStringLiteral("1 %1 Fruit").arg(fruit) }));
}

TEST_F(AgentKeywords, KeywordRowsAndPaths)
{
    TOxKeywordIndexRec top;
    top.Keyword = QStringLiteral("Travel");
    agent->WriteKeywordIndexRec(session, top);
    EXPECT_NE(top.Id, 0);
    EXPECT_NE(top.Id, -1);
    EXPECT_EQ(RefCount(top.Id), 0);

    const qint32 child = Keyword(QStringLiteral("Italy"), top.Id);
    TOxKeywordIndexRec found;
    // The flag decides whether case is ignored: "ITALY" finds "Italy" with true and nothing with
    // false.
    EXPECT_TRUE(agent->FindKeywordIndexRec(session, top.Id, QStringLiteral("ITALY"), true, found));
    EXPECT_EQ(found.Id, child);
    EXPECT_FALSE(agent->FindKeywordIndexRec(session, top.Id, QStringLiteral("ITALY"), false, found));

    QList<TOxKeywordIndexRec> path;
    ASSERT_TRUE(agent->GetKeywordPath(session, child, path));
    ASSERT_EQ(path.size(), 2);
    // The path runs from the top keyword down to the one asked for.
    EXPECT_EQ(path[0].Keyword, QStringLiteral("Travel"));

    // A missing parent: false with what was found.
    const qint32 orphan = Keyword(QStringLiteral("Lost"), 999999);
    path.clear();
    EXPECT_FALSE(agent->GetKeywordPath(session, orphan, path));
    EXPECT_EQ(path.size(), 1);

    // A parent chain that loops ends instead of running forever.
    const qint32 x = Keyword(QStringLiteral("X"));
    const qint32 y = Keyword(QStringLiteral("Y"), x);
    // Rewrites X with Y as its parent while Y already has X as its own, so the walk up from Y goes
    // Y, X, Y and never reaches the top.
    TOxKeywordIndexRec loop { x, QStringLiteral("X"), y };
    agent->WriteKeywordIndexRec(session, loop);
    path.clear();
    EXPECT_FALSE(agent->GetKeywordPath(session, y, path));
    mods.clear();
    // This is Y's first use, which would log an addition if Y had a path to the top.
    Carry(y);
    EXPECT_TRUE(mods.isEmpty()) << "a looping path is no path";
}

TEST_F(AgentKeywords, ItemsCarryingAKeyword)
{
    const qint32 kwd = Keyword(QStringLiteral("Blue"));
    const QString extnId = Carry(kwd);
    // Carry hands back only the extension's id, so the extension is read again for the item that
    // the expected connection names.
    TOxCvExtensionRec extension;
    ASSERT_TRUE(agent->ReadExtensionRec(session, extnId, extension));
    QList<TOxItemKeywordCnxnRec> cnxns;
    agent->GetItemKeywordCnxns(session, kwd, cnxns);
    ASSERT_EQ(cnxns.size(), 1);
    EXPECT_EQ(cnxns[0], (TOxItemKeywordCnxnRec { extnId, extension.ItemId, kwd, 0 }));
}

TEST_F(AgentKeywords, ARolledBackTransactionChangesNeitherCountsNorQuickFiles)
{
    const qint32 kwd = Keyword(QStringLiteral("Blue"));
    ASSERT_TRUE(agent->StartTransaction(session));
    Carry(kwd);
    // The receiver may hear of a use only once it is committed: an entry logged at the write would
    // still be in mods, since a rollback cannot take it back.
    agent->RollbackTransaction(session);
    EXPECT_EQ(RefCount(kwd), 0);
    EXPECT_TRUE(mods.isEmpty());
}

// The real controller, started by the agent, answers the look-ups once its
// merge thread has applied what the commits handed it.
class AgentQuickFiles : public LocalAgentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
    }
    // Dereferences the cast unchecked, so a test must first assert, as the one below does, that
    // the agent's controller is of this type.
    TOxKIQuickFileCtlr& Ctlr() { return *dynamic_cast<TOxKIQuickFileCtlr*>(agent->GetQuickFileCtlr()); }
};

TEST_F(AgentQuickFiles, KeywordsInUseAreFoundThroughTheRepository)
{
    ASSERT_NE(dynamic_cast<TOxKIQuickFileCtlr*>(agent->GetQuickFileCtlr()), nullptr);
    TOxKeywordIndexRec fruit { 0, QStringLiteral("Fruit"), OxTopKeywordParentId };
    agent->WriteKeywordIndexRec(session, fruit);
    TOxKeywordIndexRec apples { 0, QStringLiteral("Apples"), fruit.Id };
    agent->WriteKeywordIndexRec(session, apples);
    // The extension id starts empty and the write fills it in; the delete further down relies on
    // it.
    TOxKeywordExtnRec use { QString(), apples.Id };
    agent->WriteKeywordExtnRec(session, use);
    ASSERT_TRUE(Ctlr().WaitIdle(10000));

    // Only Apples is carried. Fruit is merely its parent and does not count.
    EXPECT_EQ(agent->GetQuickFileKeywordCount(session), 1);
    qint32 kwdId = 0;
    // The look-up takes the path in lower case with a comma between the parts, while the listing
    // below returns it as stored, with a tab.
    EXPECT_TRUE(agent->FindQuickFileKeywordId(session, QStringLiteral("fruit, apples"), kwdId));
    EXPECT_EQ(kwdId, apples.Id);
    qint32 first = -1;
    QStringList page;
    EXPECT_TRUE(agent->GetQuickFileKeywords(session, 0, first, page));
    EXPECT_EQ(page, QStringList { QStringLiteral("Fruit\tApples") });

    agent->DeleteKeywordExtnRec(session, use.ExtnId);
    ASSERT_TRUE(Ctlr().WaitIdle(10000));
    EXPECT_EQ(agent->GetQuickFileKeywordCount(session), 0);
    EXPECT_FALSE(QFile::exists(JoinPaths(dbDir, { TOxKIQuickFileCtlr::FolderName, QStringLiteral("New") })));
}

} // namespace
