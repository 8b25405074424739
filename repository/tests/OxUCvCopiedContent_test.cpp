// Copies of documents over the local agent and the information services: a
// copy's content reaches the repository whole whether it waits for the
// commit in memory or in a pending file, and a process killed in the middle
// of the commit leaves either no copy or every copy with its content.
#include "OxCvInclude.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvPendingContent.h"
#include "OxUToolsText.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using TCopiedNotePtr = std::shared_ptr<TOxCvNoteItem>;

// The result is null when the item is null or not a note, so a caller that cannot be sure of the
// type checks it before use.
TCopiedNotePtr AsCopiedNote(const IOxCvItemPtr& item)
{
    return std::dynamic_pointer_cast<TOxCvNoteItem>(item);
}

// Content that tells where a piece of it went missing or was swapped.
QByteArray CopiedContentOf(const QString& caption, qint64 size)
{
    // Each piece is the caption, a colon and the offset where the piece starts: "small" gives
    // "small:0 ", "small:8 ", "small:16 " and so on. The last piece may run past the size and is
    // cut off by the truncate; size 0 skips the loop and gives empty content.
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray seed = caption.toUtf8() + ':';
    while (bytes.size() < size)
        bytes += seed + QByteArray::number(bytes.size()) + ' ';
    bytes.truncate(size);
    return bytes;
}

// Holding children of the item by caption.
QMap<QString, IOxCvItemPtr> CopiedChildrenOf(const IOxCvItemPtr& parent)
{
    // The caption is the key, so two children with the same caption would leave one entry, the
    // later one. The size checks in the tests rely on the captions being distinct.
    QMap<QString, IOxCvItemPtr> children;
    auto it = parent->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (it->First(); !it->IsDone(); it->Next()) {
        const auto place = it->GetCurrent();
        children.insert(place->GetCaption(),
            parent->GetInfoSvcs()->GetItem(place->GetSessionId(), place->GetToItemRQId().EntityId));
    }
    return children;
}

// The item the parent holds under the caption; null when none.
IOxCvItemPtr CopiedChildNamed(const IOxCvItemPtr& parent, const QString& caption)
{
    // The lookup goes by the holding relationship, not by the item: the caption belongs to the
    // place under the parent.
    const auto place = parent->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
    return place ? parent->GetInfoSvcs()->GetItem(place->GetSessionId(), place->GetToItemRQId().EntityId) : nullptr;
}

class CopiedContentTest : public NoteInfoSvcsTest {
protected:
    // The content set here is pending until the caller commits. The cast is not checked, so the
    // note class has to be registered before this is called.
    TCopiedNotePtr NewNote(const IOxCvItemPtr& parent, const QString& caption, const QByteArray& content)
    {
        TCopiedNotePtr note = AsCopiedNote(NewItem(TOxCvNoteItem::ItemTypeCode, parent, caption));
        note->SetContentFromString(content);
        return note;
    }

    // A copy of the item held by the parent, as a paste makes it.
    TCopiedNotePtr CopyInto(const IOxCvItemPtr& parent, const IOxCvItemPtr& source, const QString& caption)
    {
        // The clone gets an id of its own, which keeps it a separate item from its source. Adding
        // it to the parent comes second, and nothing is stored before the next commit.
        TCopiedNotePtr copy = AsCopiedNote(source->Clone(NewGUIDString()));
        parent->GetChildRelationships().AddItem(copy, OxNatureHolding, caption);
        return copy;
    }

    // Content that waits for a commit in a file shows up here by its name prefix. An empty list
    // means that no pending content is left on disk.
    QStringList PendingFiles() const
    {
        return QDir(pendingDir.path()).entryList({ QStringLiteral("uncomcnt*") }, QDir::Files);
    }

    // The services as after a restart.
    void Reopen() { OpenServices(ManualTiming()); }

};

// Sizes on both sides of what a copy may hold in memory.
struct TCopiedSize {
    // Serves as the note's caption, as the seed of its content and as the trace in a failure, so
    // it must be unique in the table.
    const char* Name;
    qint64 Size;
    // The expected choice: true when the copy should have no pending file name.
    bool InMemory;
};

// The limit is inclusive: content of exactly ItemLimit bytes still waits in memory, and one byte
// more goes to a file.
const TCopiedSize CopiedSizes[] = {
    { "empty", 0, true },
    { "small", 700, true },
    { "at the limit", TOxPendingContentBytes::ItemLimit, true },
    { "one byte over", TOxPendingContentBytes::ItemLimit + 1, false },
    { "large", 3 * TOxPendingContentBytes::ItemLimit + 17, false },
};

TEST_F(CopiedContentTest, CopiesWaitInMemoryOrAPendingFileAndReadBackWholeAfterReopening)
{
    // The counter covers the whole process, so the test compares with its value at the start and
    // not with zero.
    const qint64 heldBefore = TOxPendingContentBytes::HeldInProcess();
    const IOxCvItemPtr sources = NewFolder(Root(), QStringLiteral("Sources"));
    for (const TCopiedSize& size : CopiedSizes)
        NewNote(sources, QLatin1String(size.Name), CopiedContentOf(QLatin1String(size.Name), size.Size));
    // The sources are committed first, so that the pending files counted later can only come from
    // the copies.
    Commit();
    ASSERT_TRUE(PendingFiles().isEmpty());

    const IOxCvItemPtr copies = NewFolder(Root(), QStringLiteral("Copies"));
    const QMap<QString, IOxCvItemPtr> originals = CopiedChildrenOf(sources);
    int inFiles = 0;
    for (const TCopiedSize& size : CopiedSizes) {
        SCOPED_TRACE(size.Name);
        const QString caption = QLatin1String(size.Name);
        const TCopiedNotePtr copy = CopyInto(copies, originals.value(caption), caption);
        EXPECT_EQ(copy->GetPendingContentFileName().isEmpty(), size.InMemory);
        // Two of the five sizes are over the limit, so two pending files are expected once the
        // loop is done.
        inFiles += size.InMemory ? 0 : 1;
        EXPECT_EQ(copy->GetContentSize(), size.Size);
        EXPECT_EQ(copy->GetContentAsString(), CopiedContentOf(caption, size.Size)) << "read before the commit";
    }
    EXPECT_EQ(PendingFiles().size(), inFiles);
    Commit();
    EXPECT_TRUE(PendingFiles().isEmpty());
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore) << "the memory goes with the commit";

    // The id is taken before the restart, because the stored copies have to be looked up afresh
    // through the reopened services.
    const QString copiesId = copies->GetId();
    Reopen();
    const QMap<QString, IOxCvItemPtr> stored = CopiedChildrenOf(infoSvcs->GetItem(Session(), copiesId));
    ASSERT_EQ(stored.size(), int(std::size(CopiedSizes)));
    for (const TCopiedSize& size : CopiedSizes) {
        SCOPED_TRACE(size.Name);
        const TCopiedNotePtr copy = AsCopiedNote(stored.value(QLatin1String(size.Name)));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetContentSize(), size.Size);
        EXPECT_EQ(copy->GetContentAsString(), CopiedContentOf(QLatin1String(size.Name), size.Size));
    }
}

// The copy is of the content as it was when copied; a commit called off
// keeps it for the retry; a discarded copy gives its memory back.
TEST_F(CopiedContentTest, ACopyKeepsItsContentThroughLaterChangesACancelledCommitAndADiscard)
{
    const qint64 heldBefore = TOxPendingContentBytes::HeldInProcess();
    const TCopiedNotePtr source = NewNote(Root(), QStringLiteral("Minutes"), "as copied");
    Commit();

    TCopiedNotePtr copy = CopyInto(Root(), source, QStringLiteral("Minutes copy"));
    EXPECT_GT(TOxPendingContentBytes::HeldInProcess(), heldBefore);
    // The source changes while its copy still waits for the commit. The copy must hold bytes of
    // its own, or it would read back the new text.
    source->SetContentFromString("changed after the copy");
    // The callback says go on as long as done is below total. With a total of 2 it agrees at 0 and
    // 1 and calls the commit off at 2, so the refusal comes at the end of the work, not at its
    // start.
    infoSvcs->CommitPendingUpdates(
        Session(), [](TOxInfoSvcs*, bool& go, qint32 total, qint32 done) { go = done < total; });
    EXPECT_FALSE(IsStored(copy->GetId())) << "the commit was called off";
    EXPECT_EQ(copy->GetContentAsString(), QByteArray("as copied"));

    // The retry needs no new copy or content: the same pending updates are committed, the copy
    // with the old text and the source with the new one.
    Commit();
    const QString copyId = copy->GetId();
    const QString sourceId = source->GetId();
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore);

    // Copied again and discarded.
    TCopiedNotePtr dropped = CopyInto(Root(), source, QStringLiteral("Dropped copy"));
    EXPECT_GT(TOxPendingContentBytes::HeldInProcess(), heldBefore);
    const QString droppedId = dropped->GetId();
    // The test's own pointer goes before the discard and the clearing of the caches, so that it
    // does not keep the copy and its bytes alive. The id was saved above for the last check.
    dropped.reset();
    infoSvcs->DiscardPendingUpdates(Session());
    context->ClearSessionCaches();
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore);

    Reopen();
    EXPECT_EQ(AsCopiedNote(infoSvcs->GetItem(Session(), copyId))->GetContentAsString(), QByteArray("as copied"));
    EXPECT_EQ(AsCopiedNote(infoSvcs->GetItem(Session(), sourceId))->GetContentAsString(),
        QByteArray("changed after the copy"));
    EXPECT_FALSE(IsStored(droppedId));
}

// The agent keeps a piece of 256 KiB in memory before it writes to a file:
// content on both sides of it, written in uneven pieces, with a write that
// goes back over what is there and one from beyond the end.
TEST_F(CopiedContentTest, TheAgentStoresContentWrittenOnEitherSideOfWhatItHoldsInMemory)
{
    constexpr qint64 Piece = 256 * 1024;
    // Sizes just below, at and just above the piece, the smallest ones, and one that spans several
    // pieces without being a multiple.
    const qint64 sizes[] = { 0, 1, Piece - 1, Piece, Piece + 1, 3 * Piece + 5 };
    const qint32 session = agent->OpenSession();
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        const QString id = NewGUIDString();
        QByteArray expected = CopiedContentOf(QStringLiteral("written"), size);
        std::unique_ptr<TOxStream> stream = agent->OpenContentWriteStream(session, id);
        // The step does not divide the piece: the writes start at 0, 70001, 140002 and 210003, so
        // in the largest content the fourth one crosses 262144.
        for (qint64 at = 0; at < size; at += 70001)
            stream->WriteBuffer(expected.constData() + at, std::min<qint64>(70001, size - at));
        // Four bytes from the middle must lie inside the content, or the overwrite would lengthen
        // it. Sizes 0 and 1 are too short for that and skip this step.
        if (size > 8) {
            stream->SetPosition(size / 2);
            stream->WriteBuffer("OVER", 4);
            expected.replace(size / 2, 4, "OVER");
        }
        // Starting three bytes past the end leaves a gap that must read back as zeros, so the
        // total grows by 7. For Piece - 1 the gap itself lies across the boundary.
        stream->SetPosition(size + 3);
        stream->WriteBuffer("tail", 4);
        expected += QByteArray(3, '\0') + "tail";
        EXPECT_EQ(stream->GetSize(), expected.size());
        agent->CloseContentWriteStream(session, std::move(stream));

        std::unique_ptr<TOxStream> read = agent->OpenContentReadStream(session, id);
        // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of kilobytes of
        // content.
        EXPECT_TRUE(read->ReadBytes(read->GetSize()) == expected);
        agent->ReleaseContentStream(session, std::move(read));
    }
    agent->CloseSession(session);
}

TEST(PendingContentBytes, TakesWhatFitsAndNothingOfASourceThatEndsEarly)
{
    const qint64 heldBefore = TOxPendingContentBytes::HeldInProcess();
    TOxMemoryStream source;
    source.WriteBuffer(QByteArray("0123456789"));
    // Writing left the position at the end, and TryRead reads from the current position.
    source.SetPosition(0);
    TOxPendingContentBytes bytes;
    // The source has only ten bytes, so a false answer instead of an exception shows that the
    // limit is checked before any reading.
    EXPECT_FALSE(bytes.TryRead(source, TOxPendingContentBytes::ItemLimit + 1));
    EXPECT_EQ(source.GetPosition(), 0) << "nothing read when it does not fit";
    // Eleven bytes fit the limit but the source ends after ten. The failed read must leave neither
    // bytes nor a count behind.
    EXPECT_THROW(bytes.TryRead(source, 11), EReadError);
    EXPECT_FALSE(bytes.IsSet());
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore);
    // The position is set anew after the failed read; eight bytes from offset 2 are exactly the
    // rest of the source.
    source.SetPosition(2);
    ASSERT_TRUE(bytes.TryRead(source, 8));
    EXPECT_EQ(bytes.Bytes(), QByteArray("23456789"));
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore + 8);
    // The move hands over the bytes together with their share of the counter: the total stays at 8
    // more than before, neither doubled nor dropped, until Clear.
    TOxPendingContentBytes moved = std::move(bytes);
    EXPECT_FALSE(bytes.IsSet());
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore + 8);
    moved.Clear();
    EXPECT_EQ(TOxPendingContentBytes::HeldInProcess(), heldBefore);
}

// ---- A copy killed in its commit ----

constexpr int CopiedKilledCount = 300;

QString CopiedSourceCaption(int n)
{
    // Padding to three digits, as in "Source 007", makes the order of captions in a map the order
    // of the numbers.
    return QStringLiteral("Source %1").arg(n, 3, 10, QLatin1Char('0'));
}

// Mostly small notes, now and then one too big to wait in memory.
qint64 CopiedSourceSize(int n)
{
    // Six of the 300 notes are big: 7, 57, 107, 157, 207 and 257. The others run from 100 to 11163
    // bytes, and no two of them have the same size, so swapped content shows.
    return n % 50 == 7 ? TOxPendingContentBytes::ItemLimit + 1000 + n : 100 + 37 * n;
}

class CopiedContentCrash : public CopiedContentTest {
protected:
    // The child gets the parent's own directories and so works on the same database. The parent
    // closes its services before calling this.
    std::unique_ptr<QProcess> StartChild(const QString& folderCaption)
    {
        return OxStartTestChild(QStringLiteral("CopiedContentChild.Run"), QStringLiteral("copy"),
            { { QStringLiteral("dbdir"), dbDir }, { QStringLiteral("privatedir"), privateDir },
                { QStringLiteral("tempdir"), pendingDir.path() }, { QStringLiteral("folder"), folderCaption } });
    }
};

// The child's part: copies every source note into a new folder and commits.
class CopiedContentChild : public CopiedContentTest {
protected:
    void SetUp() override
    {
        // In an ordinary run there is no role, and the skip keeps the body of the test from
        // running.
        if (OxTestChildRole().isEmpty())
            GTEST_SKIP() << "runs only in a child process of the copy crash test";
        RegisterCvNoteItemClass();
        RegisterCvFolderItemClass();
        oldTempDirectory = gTempDirectory;
        // Set before the services open, so that the child's pending files go to the directory the
        // parent named.
        gTempDirectory = OxTestChildArg(QStringLiteral("tempdir"));
        dbDir = OxTestChildArg(QStringLiteral("dbdir"));
        privateDir = OxTestChildArg(QStringLiteral("privatedir"));
        OpenServices(ManualTiming());
    }
};

TEST_F(CopiedContentChild, Run)
{
    const IOxCvItemPtr sources = CopiedChildNamed(Root(), QStringLiteral("Sources"));
    ASSERT_TRUE(sources);
    const QMap<QString, IOxCvItemPtr> originals = CopiedChildrenOf(sources);
    ASSERT_EQ(originals.size(), CopiedKilledCount);
    const IOxCvItemPtr copies = NewFolder(Root(), OxTestChildArg(QStringLiteral("folder")));
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        CopyInto(copies, it.value(), it.key());
    // Sent when all copies are pending and none is stored, so the parent's delay counts from the
    // start of the commit.
    OxTellParent("committing");
    Commit();
    OxTellParent("committed");
    // Keeps the process alive after a commit that finished early, so that the parent's kill ends
    // it in every round instead of an orderly shutdown.
    QThread::sleep(600);
}

TEST_F(CopiedContentCrash, ACopyKilledInItsCommitLeavesNoCopyOrEveryCopyWhole)
{
    const IOxCvItemPtr sources = NewFolder(Root(), QStringLiteral("Sources"));
    for (int n = 0; n < CopiedKilledCount; ++n)
        NewNote(sources, CopiedSourceCaption(n), CopiedContentOf(CopiedSourceCaption(n), CopiedSourceSize(n)));
    Commit();
    CloseServices();

    // At once, soon, and somewhere in the time such a commit takes.
    const int delays[] = { 0, 30, 120, int(QRandomGenerator::global()->bounded(600)) };
    // Rounds whose copy was stored complete. Their notes stay in the database and count in the
    // later rounds.
    int whole = 0;
    for (int round = 0; round < int(std::size(delays)); ++round) {
        // Puts the delay into a failure message, which is the only place where the random one can
        // be read.
        SCOPED_TRACE(delays[round]);
        const QString folderCaption = QStringLiteral("Copies %1").arg(round);
        const std::unique_ptr<QProcess> child = StartChild(folderCaption);
        ASSERT_TRUE(OxWaitForChildLine(*child, "committing", 180000)) << child->readAllStandardError().toStdString();
        QThread::msleep(delays[round]);
        child->kill();
        // The child must be gone before the services open the same database again.
        ASSERT_TRUE(child->waitForFinished(30000));

        Reopen();
        const IOxCvItemPtr folder = CopiedChildNamed(Root(), folderCaption);
        if (!folder) {
            // No copy at all: no note beyond the sources and the copies of earlier rounds.
            const qint32 probe = agent->OpenSession();
            QStringList notes;
            // The agent lists notes by type, whether or not a folder holds them, so a note stored
            // without its folder is found too. After one whole round, for example, 600 are
            // expected.
            agent->GetItemIdsByType(probe, TOxCvNoteItem::ItemTypeCode, notes);
            agent->CloseSession(probe);
            EXPECT_EQ(notes.size(), CopiedKilledCount * (1 + whole));
        } else {
            ++whole;
            const QMap<QString, IOxCvItemPtr> copies = CopiedChildrenOf(folder);
            ASSERT_EQ(copies.size(), CopiedKilledCount);
            int damaged = 0;
            for (int n = 0; n < CopiedKilledCount; ++n) {
                const TCopiedNotePtr copy = AsCopiedNote(copies.value(CopiedSourceCaption(n)));
                // Damaged notes are counted, so a bad round reports one number instead of up to
                // 300 separate failures.
                if (!copy || copy->GetContentAsString() != CopiedContentOf(CopiedSourceCaption(n), CopiedSourceSize(n)))
                    ++damaged;
            }
            EXPECT_EQ(damaged, 0);
        }
        // Closed again for the next round's child, which opens the same database.
        CloseServices();
    }
}

} // namespace
