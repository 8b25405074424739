#include "OxUCvRepositoryAgent.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace {

class BulkWriteRows : public LocalAgentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(WatchChanges);
    }
};

// The texts of one row after another through the same kept statements: longer
// and shorter than the row before, in and past ASCII, past the size a
// parameter's buffer keeps.
struct RowTexts {
    const char* Name;
    QString Category;
    QString Descrip;
    QString Caption;
};

QList<RowTexts> RowTextCases()
{
    return {
        { "long", QString(3000, QLatin1Char('c')), QString(512, QLatin1Char('d')), QString(250, QLatin1Char('e')) },
        { "short after long", QStringLiteral("k"), QStringLiteral("short"), QStringLiteral("c") },
        { "empty", QString(), QString(), QString() },
        { "non-ascii", QStringLiteral("Kategorie ä"), QStringLiteral("Grüße, 日本語 \U0001F600"),
            QStringLiteral("Überschrift") },
        { "ascii after non-ascii", QStringLiteral("cat"), QStringLiteral("plain"), QStringLiteral("plain caption") },
        { "at the buffer size", QString(2048, QLatin1Char('f')), QStringLiteral("x"), QStringLiteral("y") },
        { "short again", QStringLiteral("z"), QStringLiteral("zz"), QStringLiteral("zzz") },
    };
}

} // namespace

// Items and relationships written in one transaction, as a bulk command
// writes them, read back whole by a new agent on the same folder.
TEST_F(BulkWriteRows, RowsOfOneTransactionReadBackWholeAfterReopening)
{
    const QList<RowTexts> cases = RowTextCases();
    const TOxDateTime stamp = TOxDateTime::FromDate(QDate(2024, 5, 1), QTime(12, 0, 1, 250));
    QList<TOxCvItemRec> items;
    QList<TOxCvRelshipRec> relships;
    ASSERT_TRUE(agent->StartTransaction(session));
    const QString rootId = agent->GetRootItemId(session);
    for (int i = 0; i < cases.size(); ++i) {
        TOxCvItemRec item;
        item.Id = NewGUIDString();
        item.ItemType = 0;
        item.ItemFlags = 7 + i;
        item.CreatedTimestamp = stamp;
        item.LastModified = TOxDateTime::FromMSecs(stamp.ToMSecs() + i);
        item.Category = cases[i].Category;
        item.Descrip = cases[i].Descrip;
        agent->WriteItemRec(session, item);
        items << item;

        TOxCvRelshipRec relship;
        relship.Id = NewGUIDString();
        relship.FromItem = MakeRQId(reposId, i == 0 ? rootId : items[i - 1].Id);
        relship.ToItem = MakeRQId(reposId, item.Id);
        relship.Caption = cases[i].Caption;
        relship.SeqNr = i;
        relship.CreatedTimestamp = stamp;
        relship.LastModified = stamp;
        agent->WriteRelshipRec(session, relship);
        relships << relship;
    }
    // Rewritten rows go the update's way, between inserts that bind the
    // values the row before them bound.
    for (int i = 1; i < cases.size(); i += 2) {
        items[i].Category = items[i - 1].Category;
        items[i].ItemFlags = items[i - 1].ItemFlags;
        agent->WriteItemRec(session, items[i]);
        relships[i].Caption = relships[i - 1].Caption;
        relships[i].SeqNr = relships[i - 1].SeqNr;
        agent->WriteRelshipRec(session, relships[i]);
    }
    agent->CommitTransaction(session);

    OpenAgent(WatchChanges);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        TOxCvItemRec item;
        ASSERT_TRUE(agent->ReadItemRec(session, items[i].Id, item));
        EXPECT_EQ(item, items[i]);
        TOxCvRelshipRec relship;
        ASSERT_TRUE(agent->ReadRelshipRec(session, relships[i].Id, relship));
        EXPECT_EQ(relship, relships[i]);
    }
}
