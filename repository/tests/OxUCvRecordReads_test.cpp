#include "OxTestSupport.h"
#include "OxUCvRecordMapping.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A record read straight from a statement must be the record its row gives:
// the row's getters are the reference for NULLs, stored forms and the kinds
// of each column.
template <class TRec> class RecordStatementReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tempDir.isValid());
        tool = DBAccessToolFactory().CreateTool();
        TOxDBDatabase* database = tool->Databases().GetItem(0);
        database->Directory = tempDir.path();
        database->Open();
        CreateMissingTables(database->Connection());
        query = std::make_unique<TOxDBQuery>(tool.get());
    }

    void TearDown() override
    {
        query.reset();
        tool.reset();
    }

    // A row with its key and, when filled, a value of its stored class in
    // every other column (negative numbers, so money, dates and times of day
    // below zero show too); the other columns NULL where the table allows it.
    QVariant InsertRow(bool filled)
    {
        const int table = TOxRecordMap<TRec>::TableNumber;
        const TOxDBTableDef& def = LocalSchemaTable(table);
        const int keyColumn = KeyColumn(table);
        QStringList names;
        QStringList values;
        for (int column = 0; column < def.Columns.size(); ++column) {
            const TOxDBColumnDef& columnDef = def.Columns[column];
            const bool key = column == keyColumn;
            if (!key && !filled && !columnDef.NotNull)
                continue;
            names << OxSqlName(columnDef.Name);
            switch (columnDef.StoredType()) {
            case sqtInteger:
                values << (key ? QStringLiteral("42") : QStringLiteral("-1234567"));
                break;
            case sqtFloat:
                values << QStringLiteral("-2.5");
                break;
            case sqtBlob:
                values << QStringLiteral("x'00ff10'");
                break;
            default:
                values << (key ? QStringLiteral("'{K}'") : QStringLiteral("'Wert \u00e4\U0001F600'"));
                break;
            }
        }
        TOxSqliteStatement insert(query->Connection(),
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(OxSqlName(def.Name), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
        insert.Step();
        return def.Columns[keyColumn].StoredType() == sqtText ? QVariant(QStringLiteral("{K}")) : QVariant(qint64(42));
    }

    QTemporaryDir tempDir;
    std::unique_ptr<TOxDBAccessTool> tool;
    std::unique_ptr<TOxDBQuery> query;
};

using EveryRecord = ::testing::Types<TOxCvItemRec, TOxCvRelshipRec, TOxCvAssociationRec, TOxCvTrashRelshipRec,
    TOxCvDocBaseItemRec, TOxCvFileItemRec, TOxCAttribTypeItemRec, TOxItemCAttribSetTypeExtnRec,
    TOxItemCAttribValueExtnRec, TOxCvExtensionRec, TOxCvLocalRepositoryItemRec, TOxCvServerRepositoryItemRec,
    TOxAccessControlExtnRec, TOxLockExtnRec, TOxCvEmailItemRec, TOxCvNoteItemRec, TOxDynSiteParamRec,
    TOxCvDirWatcherItemRec, TOxIndexServiceReq, TOxKIQFModification, TOxKeywordIndexDBRec, TOxKeywordIndexRec,
    TOxKeywordExtnRec, TOxHighlightRec, TOxHighlightedDocRec, TOxHighlightedDocSmryRec, TOxReferenceFormatFieldRec,
    TOxCvTaskRec, TOxCvAlarmRec, TOxCvRecurrenceExtnRec, TOxCvDiscServerRec, TOxCvDiscGroupRec, TOxCvDiscPostingRec,
    TOxCvSearchItemRec>;
TYPED_TEST_SUITE(RecordStatementReads, EveryRecord);

TYPED_TEST(RecordStatementReads, GiveTheRecordTheRowGives)
{
    for (const bool filled : { false, true }) {
        SCOPED_TRACE(filled ? "every column filled" : "only the key and the required columns");
        TOxSqliteStatement(this->query->Connection(),
            QStringLiteral("DELETE FROM %1")
                .arg(OxSqlName(LocalSchemaTable(TOxRecordMap<TypeParam>::TableNumber).Name)))
            .Step();
        const QVariant key = this->InsertRow(filled);

        TypeParam direct;
        ASSERT_TRUE(ReadRecByKey(*this->query, key, direct));

        TOxDBRow row(TOxRecordMap<TypeParam>::TableNumber);
        ASSERT_TRUE(ReadRowByKey(*this->query, key, TOxRecordMap<TypeParam>::ReadColumns(), row));
        const TypeParam viaRow = RowToRec<TypeParam>(row);
        EXPECT_TRUE(direct == viaRow);

        // Some of the columns, as the deletes read them: the key alone, and
        // every column but the key.
        const int keyColumn = KeyColumn(TOxRecordMap<TypeParam>::TableNumber);
        QList<int> others = TOxRecordMap<TypeParam>::ReadColumns();
        others.removeAll(keyColumn);
        for (const QList<int>& some : { QList<int> { keyColumn }, others }) {
            TypeParam partial;
            ASSERT_TRUE(ReadRecByKey(*this->query, key, partial, some));
            ASSERT_TRUE(ReadRowByKey(*this->query, key, some, row));
            EXPECT_TRUE(partial == RowToRec<TypeParam>(row)) << some.size() << " columns";
        }
    }
}

// A record read into one that held another row (its texts' blocks taken
// for the new texts) is exactly the new row's; a copy of what it held keeps
// its values.
TYPED_TEST(RecordStatementReads, ReadIntoAHeldRecordGivesOnlyTheNewRow)
{
    const QString table = OxSqlName(LocalSchemaTable(TOxRecordMap<TypeParam>::TableNumber).Name);
    TypeParam reused;
    // The same values as reused, in blocks of their own.
    TypeParam before;
    QVariant key;
    int step = 0;
    for (const bool filled : { true, false, true, true, false }) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        TOxSqliteStatement(this->query->Connection(), QStringLiteral("DELETE FROM %1").arg(table)).Step();
        key = this->InsertRow(filled);
        TypeParam fresh;
        ASSERT_TRUE(ReadRecByKey(*this->query, key, fresh));
        // Every other step a copy shares the texts read before.
        const TypeParam held = step++ % 2 ? reused : TypeParam();
        ASSERT_TRUE(ReadRecByKey(*this->query, key, reused));
        EXPECT_TRUE(reused == fresh);
        if (step % 2 == 0)
            EXPECT_TRUE(held == before);
        before = fresh;
    }
    TOxSqliteStatement(this->query->Connection(), QStringLiteral("DELETE FROM %1").arg(table)).Step();
    EXPECT_FALSE(ReadRecByKey(*this->query, key, reused));
    EXPECT_TRUE(reused == TypeParam());
}

using ItemRowInserts = RecordStatementReads<TOxCvItemRec>;

// An insert that meets the key leaves the stored row whole and says so, so
// that the writer updates instead; a new key is appended.
TEST_F(ItemRowInserts, AnInsertIfNewLeavesAStoredRowAlone)
{
    TOxCvItemRec first;
    first.Id = QStringLiteral("{K}");
    first.ItemType = 2;
    first.Descrip = QStringLiteral("first");
    EXPECT_TRUE(InsertRowIfNew(*query, RecToRow(first)));

    TOxCvItemRec second = first;
    second.ItemType = 3;
    second.Descrip = QStringLiteral("second");
    EXPECT_FALSE(InsertRowIfNew(*query, RecToRow(second)));
    TOxCvItemRec back;
    ASSERT_TRUE(ReadRecByKey(*query, first.Id, back));
    EXPECT_TRUE(back == first);

    second.Id = QStringLiteral("{L}");
    EXPECT_TRUE(InsertRowIfNew(*query, RecToRow(second)));
    ASSERT_TRUE(ReadRecByKey(*query, second.Id, back));
    EXPECT_TRUE(back == second);
}

} // namespace

namespace {

using ItemReadsAgain = RecordStatementReads<TOxCvItemRec>;

// Item after item read into one record, as the server answers them: each
// comes back exactly as written whatever the texts held before it.
TEST_F(ItemReadsAgain, EachItemComesBackAsWritten)
{
    struct Step {
        const char* Descrip;
        const char* Category;
        const char* OwnerId;
    };
    const Step steps[] = {
        { "a description long enough for more than one block of sixteen", "Work", "{USER-1}" },
        { "shorter", "", "{USER-1}" },
        { "caf\u00e9 \U0001F600", "Work", "" },
        { "", "", "" },
        { "a description long enough for more than one block of sixteen, and longer still", "x", "{U}" },
    };
    TOxCvItemRec reused;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Descrip);
        TOxCvItemRec item;
        item.Id = QStringLiteral("{ITEM-%1}").arg(++n);
        item.ItemType = quint8(n);
        item.Descrip = QString::fromUtf8(step.Descrip);
        item.Category = QString::fromUtf8(step.Category);
        item.OwnerId = QString::fromUtf8(step.OwnerId);
        ASSERT_TRUE(InsertRowIfNew(*query, RecToRow(item)));
        ASSERT_TRUE(ReadRecByKey(*query, item.Id, reused));
        EXPECT_TRUE(reused == item);
        EXPECT_EQ(reused.Descrip, item.Descrip);
    }
    EXPECT_FALSE(ReadRecByKey(*query, QStringLiteral("{NOT-THERE}"), reused));
    EXPECT_TRUE(reused == TOxCvItemRec());
}

} // namespace
