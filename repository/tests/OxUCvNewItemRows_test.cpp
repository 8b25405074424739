// The rows of a new item are inserted first and updated only when a row of
// that key is there already. Copied notes must read back whole after a
// restart, an item written again after its first commit must update its rows
// in place, and a refused write must roll the whole commit back.
#include "OxSqlite.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using TNotePtr = std::shared_ptr<TOxCvNoteItem>;

TNotePtr AsNote(const IOxCvItemPtr& item)
{
    return std::dynamic_pointer_cast<TOxCvNoteItem>(item);
}

class NewItemRowsTest : public NoteInfoSvcsTest {
protected:
    TNotePtr NewNote(const IOxCvItemPtr& parent, const QString& caption, const QString& author, quint8 format,
        const QByteArray& content)
    {
        TNotePtr note = AsNote(NewItem(TOxCvNoteItem::ItemTypeCode, parent, caption));
        note->SetAuthor(author);
        note->SetNoteFormat(format);
        note->SetContentFromString(content);
        return note;
    }

    // A copy held by the parent, as a paste makes it.
    TNotePtr CopyInto(const IOxCvItemPtr& parent, const IOxCvItemPtr& source, const QString& caption)
    {
        TNotePtr copy = AsNote(source->Clone(NewGUIDString()));
        parent->GetChildRelationships().AddItem(copy, OxNatureHolding, caption);
        return copy;
    }

    // The captions of the parent's children in the order the item lists them.
    static QStringList ChildCaptions(const IOxCvItemPtr& parent)
    {
        QStringList captions;
        auto it = parent->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        for (it->First(); !it->IsDone(); it->Next())
            captions << it->GetCurrent()->GetCaption();
        return captions;
    }

    IOxCvItemPtr ChildNamed(const IOxCvItemPtr& parent, const QString& caption)
    {
        const auto place = parent->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
        return place ? infoSvcs->GetItem(Session(), place->GetToItemRQId().EntityId) : nullptr;
    }

    // Rows of the item in each of its tables, read in a connection of its own.
    QList<qint64> RowCounts(const QString& itemId)
    {
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        QList<qint64> counts;
        for (const char* table : { "Items", "DocBaseItems", "Notes" }) {
            TOxSqliteStatement count(
                database, QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"Id\" = ?1").arg(QLatin1String(table)));
            count.BindText(1, itemId);
            count.Step();
            counts << count.ColumnInt64(0);
        }
        return counts;
    }

    void Exec(const QString& sql)
    {
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName));
        database.Exec(sql);
    }

    void Reopen() { OpenServices(ManualTiming()); }
};

const QList<qint64> AllRows { 1, 1, 1 };
const QList<qint64> NoRows { 0, 0, 0 };

TEST_F(NewItemRowsTest, CopiedNotesReadBackWholeAfterReopeningAndAreRewrittenInPlace)
{
    const IOxCvItemPtr sources = NewFolder(Root(), QStringLiteral("Sources"));
    struct TSource {
        const char* Caption;
        const char* Author;
        quint8 Format;
        QByteArray Content;
    };
    const QList<TSource> notes = {
        { "Charlie", "Ann", 0, "{\\rtf1 first}" },
        { "alpha", "", 1, "" },
        { "Bravo", "Bob", 2, QByteArray(5000, 'x') },
    };
    for (const TSource& note : notes)
        NewNote(sources, QLatin1String(note.Caption), QLatin1String(note.Author), note.Format, note.Content);
    Commit();

    const IOxCvItemPtr copies = NewFolder(Root(), QStringLiteral("Copies"));
    NewFolder(copies, QStringLiteral("Delta"));
    for (const TSource& note : notes)
        CopyInto(copies, ChildNamed(sources, QLatin1String(note.Caption)), QLatin1String(note.Caption));
    const QStringList orderBefore = ChildCaptions(copies);
    ASSERT_EQ(orderBefore.size(), 4);
    Commit();
    QStringList sourceIds;
    for (const TSource& note : notes)
        sourceIds << ChildNamed(sources, QLatin1String(note.Caption))->GetId();

    const QString copiesId = copies->GetId();
    Reopen();
    const IOxCvItemPtr stored = infoSvcs->GetItem(Session(), copiesId);
    EXPECT_EQ(ChildCaptions(stored), orderBefore);
    for (const TSource& note : notes) {
        SCOPED_TRACE(note.Caption);
        const TNotePtr copy = AsNote(ChildNamed(stored, QLatin1String(note.Caption)));
        ASSERT_TRUE(copy);
        EXPECT_FALSE(sourceIds.contains(copy->GetId()));
        EXPECT_EQ(copy->GetAuthor(), QLatin1String(note.Author));
        EXPECT_EQ(copy->GetNoteFormat(), note.Format);
        EXPECT_EQ(copy->GetContentAsString(), note.Content);
        EXPECT_EQ(RowCounts(copy->GetId()), AllRows);
    }

    // Written again after its first commit: the rows are updated, not doubled,
    // and content not written again stays.
    const TNotePtr copy = AsNote(ChildNamed(stored, QStringLiteral("Charlie")));
    const QString copyId = copy->GetId();
    copy->SetAuthor(QStringLiteral("Carol"));
    copy->SetNoteFormat(3);
    Commit();
    Reopen();
    const TNotePtr rewritten = AsNote(infoSvcs->GetItem(Session(), copyId));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->GetAuthor(), QStringLiteral("Carol"));
    EXPECT_EQ(rewritten->GetNoteFormat(), 3);
    EXPECT_EQ(rewritten->GetContentAsString(), QByteArray("{\\rtf1 first}"));
    EXPECT_EQ(RowCounts(copyId), AllRows);
}

// The engine refuses one row of a copy: the commit fails with the engine's
// message, none of the copy's rows stay, and once the refusal is lifted the
// retry writes them all.
TEST_F(NewItemRowsTest, ARefusedRowRollsTheCommitBackAndTheRetryWritesEveryRow)
{
    const TNotePtr source = NewNote(Root(), QStringLiteral("Source"), QStringLiteral("Ann"), 1, "kept");
    Commit();
    const QString sourceId = source->GetId();

    struct TRefusal {
        const char* Name;
        const char* Trigger;
    };
    const QList<TRefusal> refusals = {
        { "document row inserted", "BEFORE INSERT ON \"DocBaseItems\"" },
        { "note row inserted", "BEFORE INSERT ON \"Notes\"" },
        { "document row updated", "BEFORE UPDATE ON \"DocBaseItems\"" },
    };
    for (const TRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        Exec(QStringLiteral("CREATE TRIGGER \"Refuse\" %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(QLatin1String(refusal.Trigger)));
        const bool onUpdate = QByteArray(refusal.Trigger).contains("UPDATE");
        IOxCvItemPtr written;
        if (onUpdate) {
            written = infoSvcs->GetItem(Session(), sourceId);
            AsNote(written)->SetAuthor(QStringLiteral("Refused"));
        } else
            written = CopyInto(Root(), infoSvcs->GetItem(Session(), sourceId), QLatin1String(refusal.Name));
        QString message;
        EXPECT_EQ(RepositoryErrorOf([&] { Commit(); }, &message), reSystemError);
        EXPECT_TRUE(message.contains(QStringLiteral("refused"))) << message.toStdString();
        EXPECT_EQ(RowCounts(written->GetId()), onUpdate ? AllRows : NoRows);

        Exec(QStringLiteral("DROP TRIGGER \"Refuse\""));
        Commit();
        const QString id = written->GetId();
        Reopen();
        const TNotePtr reread = AsNote(infoSvcs->GetItem(Session(), id));
        ASSERT_TRUE(reread);
        EXPECT_EQ(RowCounts(id), AllRows);
        EXPECT_EQ(reread->GetAuthor(), onUpdate ? QStringLiteral("Refused") : QStringLiteral("Ann"));
        EXPECT_EQ(reread->GetContentAsString(), QByteArray("kept"));
    }
}

// A copy is reported new when made and again when placed. Whatever a report
// adds, a force, an erasure, the item back in a dropped cache, must stay.
TEST_F(InfoSvcsTest, ARepeatedNewReportOfAQueuedItemKeepsWhatItAdds)
{
    constexpr int Drop = -1;
    struct TStep {
        int Kind; // a pending kind, or Drop: the session's cache is cleared
        bool Force;
    };
    const struct {
        const char* Name;
        QList<TStep> Steps;
        quint8 Kind;
        quint8 Force;
    } cases[] = {
        { "new twice, forced", { { 0, true }, { 0, true } }, 0, 1 },
        { "the second report forces", { { 0, false }, { 0, true } }, 0, 1 },
        { "a change keeps it new", { { 0, true }, { 2, false } }, 0, 1 },
        { "an erasure wins", { { 0, true }, { 3, false } }, 3, 1 },
        { "reported again after the cache was dropped", { { 0, true }, { Drop, false }, { 0, true } }, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const IOxCvItemPtr item = context->CreateItem(infoSvcs.get(), 0);
        item->SetId(NewGUIDString());
        item->SetLoaded(true);
        for (const TStep& step : c.Steps) {
            if (step.Kind == Drop)
                infoSvcs->ClearSessionCache(Session());
            else
                infoSvcs->AddPendingUpdate(Session(), item, quint8(step.Kind), step.Force);
        }
        const QList<TOxISPendingUpdateInfo> expected { { OxEntityKindItem, item->GetId(), c.Kind, c.Force } };
        EXPECT_EQ(infoSvcs->GetPendingUpdates(Session()), expected);
        EXPECT_EQ(infoSvcs->IsCached(Session(), item->GetId()), c.Kind != 3);
        EXPECT_EQ(infoSvcs->GetItem(Session(), item->GetId()) == item, c.Kind != 3);
        infoSvcs->DiscardPendingUpdates(Session());
    }
}

} // namespace
