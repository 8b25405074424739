/*
 * Tests document items, by way of notes, against an in-memory repository: pending content,
 * attributes, viewing times, ratings, copies, and the stream and XML forms. Content written to a
 * note first goes to an encrypted pending file in gTempDirectory; a commit copies it into the
 * repository and deletes the file, while a failed commit keeps it for the next one. The tests
 * therefore compare up to three places: what the note answers, what the pending file holds and
 * what FRepo.Agent has stored. ReadBack opens a new context when a test must see the stored state.
 */
#include "OxCvInclude.h"
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvPendingContent.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using TNotePtr = std::shared_ptr<TOxCvNoteItem>;

// The result is null for an item of another class as well as for a null item.
TNotePtr AsNote(const IOxCvItemPtr& item)
{
    return std::dynamic_pointer_cast<TOxCvNoteItem>(item);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, just as an empty file does.
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

// A pending file as this process reads it (on disk it is encrypted).
QByteArray ReadPending(const QString& path)
{
    TOxPendingContentStream stream(path, fmOpenRead | fmShareDenyNone);
    return stream.ReadBytes(stream.GetSize());
}

// Every file below the folder that holds the text in clear (as bytes, or
// as the UTF-16 a note's text could be in).
QStringList FilesHolding(const QString& folder, const QByteArray& text)
{
    const QString utf16 = QString::fromLatin1(text);
    // Each UTF-16 unit takes two bytes, in the byte order of the machine, hence the doubled size.
    const QByteArray wide(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    QStringList found;
    // Hidden and system files and subfolders are searched too, so that clear text cannot go
    // unnoticed under an unusual name.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = ReadFile(path);
        if (bytes.contains(text) || bytes.contains(wide))
            found << path;
    }
    return found;
}

// Every test writes its pending files into a folder of its own.
class DocBaseItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvNoteItemClass();
        ASSERT_TRUE(FTempDir.isValid());
        // gTempDirectory is shared by the whole process. The old value is kept so that TearDown
        // can restore it before the temporary folder is removed.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
    }

    void TearDown() override
    {
        gTempDirectory = FOldTempDirectory;
        // A viewing test installs a function that refers to its fixture. It must be dropped here,
        // before the fixture is destroyed.
        TOxCvDocBaseItem::SetViewingTickSource({});
    }

    TNotePtr NewNote() { return AsNote(FRepo.NewItem(TOxCvNoteItem::ItemTypeCode)); }

    // A note stored with the content.
    TNotePtr StoredNote(const QByteArray& content)
    {
        TNotePtr note = NewNote();
        // This only fills the pending file; the commit that follows moves the content into the
        // repository.
        note->SetContentFromString(content);
        FRepo.Commit();
        return note;
    }

    // The item as another session reads it from the repository.
    TNotePtr ReadBack(const QString& id)
    {
        TOxAllRepositoriesContext& context = FRepo.NewContext();
        return AsNote(FRepo.InfoSvcs->GetItem(context.GetSessionHandle(FRepo.InfoSvcs.get()), id));
    }

    QStringList PendingFiles() const
    {
        // Pending files are recognised by the start of their name, so other files a test puts into
        // the folder are not counted.
        return QDir(FTempDir.path()).entryList({ QStringLiteral("uncomcnt*") }, QDir::Files);
    }

    // Declared before FRepo, so the folder outlives the repository and the items it still holds.
    QTemporaryDir FTempDir;
    QString FOldTempDirectory;
    TOxMemRepositoryFixture FRepo;
};

// ---- Pending content ----

TEST_F(DocBaseItemTest, ContentWrittenGoesToAPrivatePendingFileUntilStored)
{
    TNotePtr note = StoredNote("stored");
    note->SetContentFromString("pending");

    const QString pending = note->GetPendingContentFileName();
    ASSERT_FALSE(pending.isEmpty());
    const QFileInfo info(pending);
    EXPECT_EQ(info.absolutePath(), QFileInfo(FTempDir.path()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("uncomcnt")));
    // Neither the group nor others may read or write the file.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    EXPECT_EQ(ReadPending(pending), QByteArray("pending"));
    EXPECT_FALSE(ReadFile(pending).contains("pending")) << "the file holds the content in clear";
    EXPECT_EQ(note->GetContentAsString(), QByteArray("pending"));
    // Until the commit the repository still answers the old content, while the note already
    // answers the new one.
    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("stored"));
    // Both sizes follow the pending content at once: "pending" has 7 bytes.
    EXPECT_EQ(note->GetContentSize(), 7);
    EXPECT_EQ(note->GetFileSize(), 7);
}

TEST_F(DocBaseItemTest, ContentPendingOnANoteNeverLiesInTheTemporaryFolderInClear)
{
    const QByteArray secret("Quarterly figures of Marigold Holdings, not for release");
    TNotePtr note = NewNote();
    note->SetContentFromString(secret);
    EXPECT_EQ(PendingFiles().size(), 1);
    EXPECT_EQ(FilesHolding(FTempDir.path(), "Marigold"), QStringList());
    EXPECT_EQ(note->GetContentAsString(), secret);

    // Written through the write stream, then changed again before the commit.
    std::unique_ptr<TOxFileStream> stream = note->GetContentWriteStream();
    // The write stream starts empty and does not append to what was pending, so the text is
    // written again in full. The result below holds it once.
    stream->WriteBuffer(secret.constData(), secret.size());
    // The 18 bytes are the text without its closing zero.
    stream->WriteBuffer(" and more Marigold", 18);
    // The stream goes back to the note, which from then on answers the new content.
    note->EndContentWrite(std::move(stream));
    EXPECT_EQ(FilesHolding(FTempDir.path(), "Marigold"), QStringList());
    EXPECT_EQ(note->GetContentAsString(), secret + " and more Marigold");

    FRepo.Commit();
    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), secret + " and more Marigold");
    EXPECT_TRUE(PendingFiles().isEmpty());
}

// A child writes pending content and is killed: its file is unreadable
// without it, and whoever comes next removes it; what a running process
// holds stays.
TEST_F(DocBaseItemTest, LeftoversOfAKilledProcessAreRemovedByTheNextOne)
{
    // Our own pending file exists before the child starts, so the cleanup at the end has both a
    // live and a dead owner to tell apart.
    TNotePtr ours = NewNote();
    ours->SetContentFromString("our own pending words");
    const QString ourFile = ours->GetPendingContentFileName();
    // A leftover of the older kind, in clear.
    const QString older = FTempDir.filePath(QStringLiteral("uncomcntAb12Cd.tmp"));
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an old note in clear");
    }

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Output still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // If the child fails to write content, the name stays empty and only the line end is sent.
        // The parent then fails with a message instead of waiting.
        std::string name;
        try {
            TNotePtr note = NewNote();
            note->SetContentFromString("the killed child's Marigold words");
            name = note->GetPendingContentFileName().toStdString();
        } catch (...) {
        }
        name += '\n';
        if (::write(ready[1], name.data(), name.size()) < 0)
            ::_exit(2);
        // The child stays alive with its content pending until it is killed, so none of its
        // destructors can tidy up the file.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    std::string name;
    char c = 0;
    // Reads up to the line end. The parent has closed its own writing end, so a child that dies
    // early ends the loop as well.
    while (::read(ready[0], &c, 1) == 1 && c != '\n')
        name += c;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the cleanup runs, or its file would still belong to a running
    // process. A wait interrupted by a signal is repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    const QString childFile = QString::fromStdString(name);
    ASSERT_FALSE(childFile.isEmpty()) << "the child wrote nothing";
    ASSERT_TRUE(QFile::exists(childFile));
    EXPECT_NE(childFile, ourFile);
    // The child's file is still there, but its words cannot be found in clear.
    EXPECT_EQ(FilesHolding(FTempDir.path(), "Marigold"), QStringList());

    // What the program does when it starts.
    OxRemoveStalePendingContent(FTempDir.path());
    EXPECT_FALSE(QFile::exists(childFile));
    EXPECT_FALSE(QFile::exists(older));
    // Of the three files only ours is left: the dead child's and the one in clear are gone.
    EXPECT_EQ(PendingFiles(), QStringList { QFileInfo(ourFile).fileName() });
    EXPECT_EQ(QDir(FTempDir.path()).entryList({ QStringLiteral("uncomlck*") }, QDir::Files).size(), 1)
        << "only this process's lock stays";
    EXPECT_EQ(ours->GetContentAsString(), QByteArray("our own pending words"));
}

TEST_F(DocBaseItemTest, StoreWithoutContentWriteKeepsTheStoredContent)
{
    TNotePtr note = StoredNote("stored");
    // The first store wrote content too. Clearing the log leaves only the writes of the second
    // commit to look at.
    FRepo.Agent->ClearWriteLog();

    note->SetAuthor(QStringLiteral("Ann"));
    FRepo.Commit();

    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("stored"));
    // Each log entry starts with the name of the operation, so the prefix is enough to find a
    // content write.
    for (const QString& write : FRepo.Agent->GetWriteLog()) {
        EXPECT_FALSE(write.startsWith(QStringLiteral("WriteContent"))) << write.toStdString();
    }
    EXPECT_EQ(ReadBack(note->GetId())->GetAuthor(), QStringLiteral("Ann"));
}

TEST_F(DocBaseItemTest, StoreAfterContentWriteReplacesTheContentAndRemovesThePendingFile)
{
    TNotePtr note = StoredNote("stored");
    note->SetContentFromString("replaced");
    const QString pending = note->GetPendingContentFileName();

    FRepo.Commit();

    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("replaced"));
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_TRUE(note->GetPendingContentFileName().isEmpty());
    EXPECT_TRUE(PendingFiles().isEmpty());
    // The commit must also reset the modified state, or the next commit would store the note
    // again.
    EXPECT_FALSE(note->IsModified());
    const TNotePtr readBack = ReadBack(note->GetId());
    EXPECT_EQ(readBack->GetContentAsString(), QByteArray("replaced"));
    EXPECT_EQ(readBack->GetContentSize(), 8);
}

TEST_F(DocBaseItemTest, FailedCommitOfTheContentKeepsStoredAndPendingContent)
{
    TNotePtr note = StoredNote("stored");
    note->SetContentFromString("new content");
    const QString pending = note->GetPendingContentFileName();
    // The function is asked before a write and returns true for the one that is to fail. Here that
    // is the content write alone.
    FRepo.Agent->SetWriteFault(
        [](const QString& operation, const QString&) { return operation == QLatin1String("WriteContent"); });

    EXPECT_THROW(FRepo.Commit(), EOxRepositoryException);

    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("stored"));
    EXPECT_EQ(ReadPending(pending), QByteArray("new content"));
    // The note keeps the same pending file, so the content needs no second writing before the
    // retry.
    EXPECT_EQ(note->GetPendingContentFileName(), pending);
    EXPECT_EQ(note->GetContentAsString(), QByteArray("new content"));
    EXPECT_TRUE(note->IsModified());

    // The next commit succeeds with what was kept.
    FRepo.Agent->SetWriteFault({});
    FRepo.Commit();
    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("new content"));
    EXPECT_FALSE(QFileInfo::exists(pending));
}

TEST_F(DocBaseItemTest, ALaterFailureInTheCommitKeepsThePendingFileForTheNextCommit)
{
    // Registers a plain test item under type 0, which NewItem(0) below creates.
    RegisterMemTestItemClass(0);
    TNotePtr note = StoredNote("stored");
    note->SetContentFromString("new content");
    const QString pending = note->GetPendingContentFileName();
    // The note's content is copied first; the commit fails afterwards.
    const auto later = FRepo.NewItem(0);
    // The fault goes by the key of the later item, so the note's own writes succeed and the commit
    // fails only after them.
    FRepo.Agent->SetWriteFault([&](const QString&, const QString& key) { return key == later->GetId(); });

    EXPECT_THROW(FRepo.Commit(), EOxRepositoryException);

    // The content had been written within the failed commit, yet the repository answers the old
    // one: a commit counts as a whole. The pending file may therefore go only after the whole
    // commit has succeeded.
    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("stored"));
    EXPECT_EQ(note->GetPendingContentFileName(), pending);
    EXPECT_EQ(ReadPending(pending), QByteArray("new content"));
    EXPECT_EQ(note->GetContentAsString(), QByteArray("new content"));

    FRepo.Agent->SetWriteFault({});
    FRepo.Commit();
    EXPECT_EQ(FRepo.Agent->GetContent(note->GetId()), QByteArray("new content"));
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_TRUE(note->GetPendingContentFileName().isEmpty());
    EXPECT_TRUE(PendingFiles().isEmpty());
}

TEST_F(DocBaseItemTest, FreeingAnItemWithPendingContentDeletesTheFileAndKeepsTheStoredContent)
{
    QString id;
    QString pending;
    {
        // The note lives in a block of its own, so that its last reference is dropped before the
        // checks below.
        TNotePtr note = StoredNote("stored");
        id = note->GetId();
        note->SetContentFromString("never stored");
        pending = note->GetPendingContentFileName();
        ASSERT_TRUE(QFileInfo::exists(pending));
        // The queue of changes and the session cache may hold the note as well. Both are emptied,
        // so that leaving the block really destroys it and its pending file.
        FRepo.Discard();
        FRepo.Context->ClearSessionCaches();
    }
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_EQ(FRepo.Agent->GetContent(id), QByteArray("stored"));
}

// An agent whose content write streams take only a few bytes.
class TShortWriteStream : public TOxMemoryStream {
public:
    qint64 Write(const void* buffer, qint64 count) override
    {
        // The stream takes 2 bytes in all. Of the 14 bytes of "second content" the first call
        // takes 2 and a later one 0, without an exception, so the caller must check the count.
        const qint64 room = std::max<qint64>(0, 2 - GetSize());
        return TOxMemoryStream::Write(buffer, std::min(count, room));
    }
};

class TShortWriteAgent : public TOxMemRepositoryAgent {
public:
    std::unique_ptr<TOxStream> OpenContentWriteStream(qint32 session, const QString& id) override
    {
        // With ShortWrites off the agent behaves like its base class, which lets one test store,
        // fail and store again.
        if (!ShortWrites) {
            return TOxMemRepositoryAgent::OpenContentWriteStream(session, id);
        }
        return std::make_unique<TShortWriteStream>();
    }
    void CloseContentWriteStream(qint32 session, std::unique_ptr<TOxStream> stream) override
    {
        // Counts the regular ends of a content write. A cancelled write must not come through
        // here.
        ++ClosedStreams;
        TOxMemRepositoryAgent::CloseContentWriteStream(session, std::move(stream));
    }

    bool ShortWrites = false;
    int ClosedStreams = 0;
};

TEST_F(DocBaseItemTest, FailedCopyOfThePendingFileCancelsTheWriteAndKeepsThePendingFile)
{
    RegisterMemTestItemClass(0);
    auto agent = std::make_shared<TShortWriteAgent>();
    TOxInfoSvcsTiming timing;
    timing.StartCleaner = false;
    // The fixture's repository has an agent of its own, so this test builds its services and
    // context by hand around the special agent.
    TOxReposInfoSvcs infoSvcs(agent, timing);
    infoSvcs.SetEnabled(true);
    TOxAllRepositoriesContext context;
    const qint32 session = context.GetSessionHandle(&infoSvcs);
    {
        // The inner block releases the note before the sessions are closed at the end.
        TNotePtr note = AsNote(context.CreateItem(&infoSvcs, TOxCvNoteItem::ItemTypeCode));
        note->SetLoaded(true);
        note->SetId(NewGUIDString());
        // Queues the note as new, so that the commit below writes it.
        note->NotifyChanged(OxChangeKindNew, true);
        note->SetContentFromString("first content");
        infoSvcs.CommitPendingUpdates(session);
        ASSERT_EQ(agent->GetContent(note->GetId()), QByteArray("first content"));
        // The successful first commit has already closed a stream, so only the difference from
        // here on counts.
        const int closedBefore = agent->ClosedStreams;

        note->SetContentFromString("second content");
        const QString pending = note->GetPendingContentFileName();
        agent->ShortWrites = true;
        // The error of the copy itself comes through, not a repository exception as in the tests
        // above.
        EXPECT_THROW(infoSvcs.CommitPendingUpdates(session), EWriteError);

        // Closing the stream would have finished the write with 2 bytes. The unchanged count shows
        // that it was given up instead, and the old content stays.
        EXPECT_EQ(agent->ClosedStreams, closedBefore);
        EXPECT_EQ(agent->GetContent(note->GetId()), QByteArray("first content"));
        EXPECT_EQ(ReadPending(pending), QByteArray("second content"));
        EXPECT_EQ(note->GetContentAsString(), QByteArray("second content"));

        agent->ShortWrites = false;
        infoSvcs.CommitPendingUpdates(session);
        EXPECT_EQ(agent->GetContent(note->GetId()), QByteArray("second content"));
        EXPECT_FALSE(QFileInfo::exists(pending));
    }
    context.CloseAllSessions();
}

// ---- Content operations ----

TEST_F(DocBaseItemTest, ContentWriteBooksSizesAndTime)
{
    TNotePtr note = StoredNote("12345");
    // An old date is set first, so that the check below proves that clearing the content sets a
    // new one.
    note->SetFileLastModified(TOxDateTime(1.0));

    const TOxDateTime before = NowUtc();
    note->ClearContent();

    EXPECT_EQ(note->GetContentSize(), 0);
    EXPECT_EQ(note->GetFileSize(), 0);
    // Date values count days, so 1.0 / 86400 allows for one second of rounding.
    EXPECT_GE(note->GetFileLastModified().Value(), before.Value() - 1.0 / 86400);
    EXPECT_TRUE(note->GetContentAsString().isEmpty());
    // Clearing is a write like any other: an empty pending file exists, and the commit replaces
    // the stored content with nothing.
    EXPECT_TRUE(QFileInfo::exists(note->GetPendingContentFileName()));
    FRepo.Commit();
    EXPECT_TRUE(FRepo.Agent->GetContent(note->GetId()).isEmpty());
}

TEST_F(DocBaseItemTest, WriteStreamAndEndContentWrite)
{
    TNotePtr note = StoredNote("old");
    std::unique_ptr<TOxFileStream> stream = note->GetContentWriteStream();
    stream->WriteBuffer(QByteArray("written through the stream"));
    note->EndContentWrite(std::move(stream));

    // The size is known once the stream has been handed back: the text has 26 bytes.
    EXPECT_EQ(note->GetContentSize(), 26);
    EXPECT_EQ(note->GetContentAsString(), QByteArray("written through the stream"));
}

TEST_F(DocBaseItemTest, SetContentFromStreamTakesCountBytesFromThePositionOrTheWholeStream)
{
    TNotePtr note = NewNote();
    TOxMemoryStream source;
    source.WriteBuffer(QByteArray("0123456789"));

    source.SetPosition(3);
    // A count above zero reads from the current position: 4 bytes from position 3 are "3456".
    note->SetContentFromStream(source, 4);
    EXPECT_EQ(note->GetContentAsString(), QByteArray("3456"));

    source.SetPosition(7);
    // A count of zero means the whole stream from its start, so the position 7 set before has no
    // effect.
    note->SetContentFromStream(source, 0);
    EXPECT_EQ(note->GetContentAsString(), QByteArray("0123456789"));
}

TEST_F(DocBaseItemTest, SetContentFromAShortStreamRaisesAndKeepsTheContent)
{
    TNotePtr note = StoredNote("kept");
    TOxMemoryStream source;
    source.WriteBuffer(QByteArray("abc"));
    source.SetPosition(0);

    // The source has 3 bytes where 10 are asked for.
    EXPECT_THROW(note->SetContentFromStream(source, 10), EReadError);

    EXPECT_EQ(note->GetContentAsString(), QByteArray("kept"));
    EXPECT_EQ(note->GetContentSize(), 4);
    // The half-filled pending file is removed on failure, so the note goes back to its stored
    // content and size.
    EXPECT_TRUE(PendingFiles().isEmpty());
}

TEST_F(DocBaseItemTest, ContentToAndFromFiles)
{
    const QString path = FTempDir.filePath(QStringLiteral("document.bin"));
    // The content is longer than 64 KB, and steps of 7 run through all 256 byte values, zero
    // included. A copy that stops at a zero byte or after one block would show.
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 7);
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TNotePtr note = NewNote();
    note->SetContentFromFile(path);
    FRepo.Commit();

    const QString copy = FTempDir.filePath(QStringLiteral("copy.bin"));
    // The copy is made from another session, so the bytes have passed through the repository and
    // not only through the pending file.
    ReadBack(note->GetId())->SaveContentToFile(copy);
    EXPECT_EQ(ReadFile(copy), bytes);
}

TEST_F(DocBaseItemTest, ContentOperationsWithoutInfoSvcsRaiseCode2)
{
    // The note is made without a context and without services, so there is nowhere to read content
    // from.
    TOxCvNoteItem note(nullptr, nullptr);
    try {
        note.GetContentStream();
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reSystemError);
        EXPECT_EQ(error.Message(), QStringLiteral("Error: InfoSvcs is unassigned."));
    }
}

// ---- Attributes ----

TEST_F(DocBaseItemTest, GetterLoadsTheRowOnceAndMissingRowRaisesCode6)
{
    TNotePtr note = StoredNote("x");
    note->SetAuthor(QStringLiteral("Bob"));
    FRepo.Commit();

    TNotePtr readBack = ReadBack(note->GetId());
    // Fetching the item does not read its document row yet; the first getter does.
    EXPECT_FALSE(readBack->IsLoaded());
    EXPECT_EQ(readBack->GetAuthor(), QStringLiteral("Bob"));
    EXPECT_TRUE(readBack->IsLoaded());
    // With the row gone, a second answer can come only from the values already loaded.
    FRepo.Agent->DeleteDocBaseItemRec(FRepo.Session(), note->GetId());
    EXPECT_EQ(readBack->GetAuthor(), QStringLiteral("Bob"));

    // The item itself is still stored, so a new session gets an object. The missing document row
    // is reported by the first getter.
    TNotePtr orphan = ReadBack(note->GetId());
    try {
        orphan->GetAuthor();
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reNotFound);
        EXPECT_EQ(error.Message(),
            QStringLiteral("Error loading DocBaseItem from repository. Not Found. Id=\"%1\"").arg(note->GetId()));
    }
}

TEST_F(DocBaseItemTest, SettingTheCurrentValueChangesNothing)
{
    TNotePtr note = StoredNote("x");
    note->SetAuthor(QStringLiteral("Ann"));
    note->SetFileCreatedDate(TOxDateTime(40000.5));
    FRepo.Commit();
    const TOxDateTime stamp = TOxDateTime(1234.0);
    // A fixed time is stored, so that any change that updates it can be seen below.
    note->SetLastModified(stamp);
    FRepo.Commit();
    ASSERT_FALSE(note->IsModified());

    note->SetAuthor(QStringLiteral("Ann"));
    note->SetFileCreatedDate(TOxDateTime(40000.5));
    // The rating was never set, so 0 is its current value.
    note->SetSelfRating(0);
    EXPECT_FALSE(note->IsModified());
    EXPECT_EQ(note->GetLastModified(), stamp);

    // Texts compare case-sensitively.
    note->SetAuthor(QStringLiteral("ann"));
    EXPECT_TRUE(note->IsModified());
    EXPECT_NE(note->GetLastModified(), stamp);
}

// ---- Viewing clock ----

class DocBaseViewingTest : public DocBaseItemTest {
protected:
    void SetUp() override
    {
        DocBaseItemTest::SetUp();
        // The clock reads FTick, so a test decides how much time passes and never has to wait. The
        // base class drops this function again in TearDown.
        TOxCvDocBaseItem::SetViewingTickSource([this] { return FTick; });
    }
    // Counts milliseconds in 32 unsigned bits and so may wrap around.
    quint32 FTick = 1000;
};

TEST_F(DocBaseViewingTest, StopViewingBooksWholeSecondsAndCumulates)
{
    TNotePtr note = StoredNote("x");
    note->SetCumViewDurn(10);
    FRepo.Commit();

    note->StartViewing();
    // Starting sets the time of the last access but does not mark the note as changed; the booking
    // in StopViewing does.
    EXPECT_FALSE(note->IsModified());
    EXPECT_NE(note->GetFileLastAccessed().Value(), 0);
    // 2999 milliseconds are 2 whole seconds; the rest is dropped. The total goes from 10 to 12.
    FTick += 2999;
    note->StopViewing();

    EXPECT_EQ(note->GetLastViewDurn(), 2);
    EXPECT_EQ(note->GetCumViewDurn(), 12);
    EXPECT_TRUE(note->IsModified());

    // The clock is stopped now: a second stop books nothing.
    FTick += 5000;
    note->StopViewing();
    EXPECT_EQ(note->GetCumViewDurn(), 12);
}

TEST_F(DocBaseViewingTest, StopViewingWithoutStartChangesNothing)
{
    // The clock was never started, so there is no time to book and the note stays unchanged.
    TNotePtr note = StoredNote("x");
    note->StopViewing();
    EXPECT_EQ(note->GetLastViewDurn(), 0);
    EXPECT_FALSE(note->IsModified());
}

TEST_F(DocBaseViewingTest, TheTickCounterMayWrapDuringAViewing)
{
    TNotePtr note = StoredNote("x");
    // The counter stands 0x1000, or 4096, ticks before its wrap. Stopping at 3000 makes 7096
    // ticks, thus 7 seconds, which comes out right only if the difference is taken unsigned.
    FTick = 0xFFFFF000u;
    note->StartViewing();
    FTick = 3000;
    note->StopViewing();
    EXPECT_EQ(note->GetLastViewDurn(), qint32((0x1000u + 3000u) / 1000u));
}

// ---- Aggregates ----

TEST_F(DocBaseItemTest, RatingIsTheRoundedMeanOfRatedDocumentsBelow)
{
    const IOxCvItemPtr root = FRepo.Root();
    const IOxCvItemPtr folder = FRepo.NewFolder(root, QStringLiteral("Docs"));
    TNotePtr top = AsNote(FRepo.NewChild(folder, TOxCvNoteItem::ItemTypeCode, QStringLiteral("Top")));
    TNotePtr unrated = AsNote(FRepo.NewChild(folder, TOxCvNoteItem::ItemTypeCode, QStringLiteral("Unrated")));
    const IOxCvItemPtr sub = FRepo.NewFolder(folder, QStringLiteral("Sub"));
    TNotePtr deep = AsNote(FRepo.NewChild(sub, TOxCvNoteItem::ItemTypeCode, QStringLiteral("Deep")));
    FRepo.Commit();

    // With nothing rated the answer is 0.
    EXPECT_EQ(top->GetRating(), 0u);
    top->SetSelfRating(3);
    deep->SetSelfRating(4);
    top->SetCumViewDurn(5);
    unrated->SetCumViewDurn(7);
    deep->SetCumViewDurn(11);

    // A note holding nothing answers its own values.
    EXPECT_EQ(top->GetRating(), 3u);
    EXPECT_EQ(top->GetTotalViewDurn(), 5);

    // Through a document at the top of the walk.
    unrated->GetChildRelationships().AddItem(sub, OxNatureHolding, QStringLiteral("Sub"));
    // The note has no rating of its own and is left out of the mean, so the 4 of the deep note
    // stands alone.
    EXPECT_EQ(unrated->GetRating(), 4u);
    // Durations are added up, with the note's own 7 included.
    EXPECT_EQ(unrated->GetTotalViewDurn(), 7 + 11);
}

TEST_F(DocBaseItemTest, RatingRoundsHalfUp)
{
    const IOxCvItemPtr root = FRepo.Root();
    TNotePtr top = AsNote(FRepo.NewChild(root, TOxCvNoteItem::ItemTypeCode, QStringLiteral("Top")));
    TNotePtr a = AsNote(FRepo.NewChild(top, TOxCvNoteItem::ItemTypeCode, QStringLiteral("A")));
    TNotePtr b = AsNote(FRepo.NewChild(top, TOxCvNoteItem::ItemTypeCode, QStringLiteral("B")));
    // The third note is unrated and must not count as a zero: the mean of 3 and 4 is 3.5 and
    // rounds to 4, while 7 over three notes would round to 2.
    AsNote(FRepo.NewChild(top, TOxCvNoteItem::ItemTypeCode, QStringLiteral("C")));
    a->SetSelfRating(3);
    b->SetSelfRating(4);
    EXPECT_EQ(top->GetRating(), 4u);
}

// ---- Copying ----

TEST_F(DocBaseItemTest, CloneCopiesAttributesAndContent)
{
    TNotePtr note = StoredNote("content to copy");
    note->SetAuthor(QStringLiteral("Ann"));
    note->SetNativeAppItemId(QStringLiteral("entry-1"));
    FRepo.Commit();

    // An empty id asks Clone to choose a new one.
    TNotePtr copy = AsNote(note->Clone(QString()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->GetId(), note->GetId());
    EXPECT_EQ(copy->GetAuthor(), QStringLiteral("Ann"));
    EXPECT_EQ(copy->GetNativeAppItemId(), QStringLiteral("entry-1"));
    EXPECT_EQ(copy->GetContentSize(), 15);
    // The copy is already queued by Clone, so one commit stores both its attributes and its
    // content.
    FRepo.Commit();
    EXPECT_EQ(FRepo.Agent->GetContent(copy->GetId()), QByteArray("content to copy"));
}

// A new copy of empty content has nothing to write; a stored one still
// gets its content replaced, even by nothing.
TEST_F(DocBaseItemTest, CopiesReadBackWithTheSourcesContentAndEmptyContentIsNotWrittenToANewCopy)
{
    // Nothing, a single byte and 300 KB are each copied in two ways: into a new clone and over a
    // note that has content.
    for (const QByteArray& content : { QByteArray(), QByteArray("x"), QByteArray(300 * 1024, 'c') }) {
        SCOPED_TRACE(content.size());
        TNotePtr source = StoredNote(content);
        TNotePtr stored = StoredNote("stored before");
        FRepo.Agent->ClearWriteLog();

        TNotePtr copy = AsNote(source->Clone(QString()));
        ASSERT_TRUE(copy);
        stored->CopyContent(*source);
        FRepo.Commit();

        const QStringList log = FRepo.Agent->GetWriteLog();
        // The two filters leave the content writes for the id of the new copy: none for empty
        // content, otherwise exactly one.
        EXPECT_EQ(log.filter(QStringLiteral("WriteContent")).filter(copy->GetId()).size(), content.isEmpty() ? 0 : 1);
        for (const TNotePtr& written : { copy, stored }) {
            const TNotePtr readBack = ReadBack(written->GetId());
            ASSERT_TRUE(readBack);
            EXPECT_EQ(readBack->GetContentAsString(), content);
            EXPECT_EQ(readBack->GetContentSize(), content.size());
        }
        // Here even empty content must arrive, or the note would keep "stored before".
        EXPECT_EQ(FRepo.Agent->GetContent(stored->GetId()), content);
    }
    EXPECT_TRUE(PendingFiles().isEmpty());
}

TEST_F(DocBaseItemTest, CopyErrors)
{
    TNotePtr note = StoredNote("x");
    const IOxCvItemPtr folder = FRepo.NewFolder(FRepo.Root(), QStringLiteral("F"));

    try {
        // A folder is no document, so it has no such fields to copy.
        note->CopyFields(*folder, NewGUIDString());
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
    }
    try {
        note->CopyContent(*folder);
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
        EXPECT_EQ(error.Message(), QStringLiteral("Error copying DocBaseItem content. Source is not a DocBaseItem"));
    }
    // An item fresh from CreateItem has no id until one is set, unlike the notes from NewNote.
    TNotePtr noId = AsNote(FRepo.Context->CreateItem(FRepo.InfoSvcs.get(), TOxCvNoteItem::ItemTypeCode));
    try {
        noId->CopyContent(*note);
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reSystemError);
        EXPECT_EQ(error.Message(), QStringLiteral("Error copying DocBaseItem. Destination has no Id"));
    }

    // From itself: nothing happens, no pending file.
    note->CopyContent(*note);
    EXPECT_TRUE(note->GetPendingContentFileName().isEmpty());
}

// ---- Stream form ----

struct TStreamCase {
    const char* Name;
    QByteArray Content;
    qint64 FileSize;
};

class DocBaseStreamTest : public DocBaseItemTest, public ::testing::WithParamInterface<TStreamCase> { };

TEST_P(DocBaseStreamTest, WriteAllThenReadAllRestoresAttributesAndContent)
{
    const TStreamCase& param = GetParam();
    TNotePtr note = StoredNote(param.Content);
    note->SetAuthor(QStringLiteral("Zoë"));
    note->SetAuthorEmail(QStringLiteral("zoe@example.org"));
    note->SetSelfRating(5);
    note->SetCumViewDurn(100000);
    note->SetNativeAppId(1);
    note->SetNativeAppItemId(QStringLiteral("000000ABCDEF"));
    note->SetFileCreatedDate(TOxDateTime(45000.25));
    note->SetNoteFormat(OxNoteFormatRTF);
    // The file size is an attribute of its own and need not match the content, so it is overridden
    // only after the content has been stored.
    if (param.FileSize != 0) {
        note->SetFileSize(param.FileSize);
    }
    FRepo.Commit();

    TOxMemoryStream stream;
    note->WriteAllToStream(stream);

    // A second repository that has never seen the note, so each value found there must come from
    // the stream.
    TOxMemRepositoryFixture target;
    TNotePtr restored = AsNote(target.Context->CreateItem(target.InfoSvcs.get(), TOxCvNoteItem::ItemTypeCode));
    stream.SetPosition(0);
    restored->ReadAllFromStream(stream);

    // The reader must take exactly what the writer wrote, or whatever follows in a longer stream
    // would be misread.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    EXPECT_EQ(restored->GetId(), note->GetId());
    EXPECT_EQ(restored->GetAuthor(), QStringLiteral("Zoë"));
    EXPECT_EQ(restored->GetAuthorEmail(), QStringLiteral("zoe@example.org"));
    EXPECT_EQ(restored->GetSelfRating(), 5);
    EXPECT_EQ(restored->GetCumViewDurn(), 100000);
    EXPECT_EQ(restored->GetNativeAppId(), 1);
    EXPECT_EQ(restored->GetNativeAppItemId(), QStringLiteral("000000ABCDEF"));
    EXPECT_EQ(restored->GetFileCreatedDate(), TOxDateTime(45000.25));
    EXPECT_EQ(restored->GetNoteFormat(), OxNoteFormatRTF);
    // The extension was not set anywhere; it follows from the note format.
    EXPECT_EQ(restored->GetContentFileExtn(), QStringLiteral("rtf"));
    EXPECT_EQ(restored->GetContentAsString(), param.Content);
    EXPECT_EQ(restored->GetContentSize(), param.Content.size());
    // A restored note counts as changed, which is why the commit below stores it with its content.
    EXPECT_TRUE(restored->IsModified());
    target.Commit();
    EXPECT_EQ(target.Agent->GetContent(note->GetId()), param.Content);
}

// The small content is given with its length because it has a zero byte inside. The last row has
// one byte of content but a file size of 5,000,000,000, which 32 bits cannot hold.
INSTANTIATE_TEST_SUITE_P(Contents, DocBaseStreamTest,
    ::testing::Values(TStreamCase { "Empty", QByteArray(), 0 }, TStreamCase { "Small", QByteArray("a\0b\r\n", 5), 0 },
        TStreamCase { "Large", QByteArray(70000, 'x'), 0 },
        TStreamCase { "HugeFileSize", QByteArray("x"), qint64(5) * 1000 * 1000 * 1000 }),
    [](const ::testing::TestParamInfo<TStreamCase>& info) { return std::string(info.param.Name); });

TEST_F(DocBaseItemTest, ANoteNeverStoredStreamsEmptyContent)
{
    TNotePtr note = NewNote();
    TOxMemoryStream stream;
    note->WriteAllToStream(stream);
    // The stream ends with the content block: the tag 0x13, which is 19, and eight zero bytes for
    // a 64-bit size of 0. No content follows.
    EXPECT_TRUE(stream.Bytes().endsWith(QByteArray("\x13\0\0\0\0\0\0\0\0", 9)));
}

TEST_F(DocBaseItemTest, FileSizeBeyond32BitsIsStreamedWithTag19)
{
    TNotePtr note = StoredNote("x");
    note->SetFileSize(std::numeric_limits<qint64>::max());
    TOxMemoryStream stream;
    note->WriteToStream(stream);
    // The number follows its tag with the lowest byte first, so the largest qint64 reads as seven
    // times ff and then 7f.
    EXPECT_TRUE(stream.Bytes().contains(QByteArray("\x13\xff\xff\xff\xff\xff\xff\xff\x7f", 9)));

    TOxMemRepositoryFixture target;
    TNotePtr restored = AsNote(target.Context->CreateItem(target.InfoSvcs.get(), TOxCvNoteItem::ItemTypeCode));
    stream.SetPosition(0);
    restored->ReadFromStream(stream);
    EXPECT_EQ(restored->GetFileSize(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

// The stream of a note without its content block, then the given bytes.
QByteArray StreamWithContentBlock(TOxCvNoteItem& note, const QByteArray& block)
{
    TOxMemoryStream stream;
    // WriteToStream leaves the content block out, unlike WriteAllToStream, so a test can append a
    // block of its own.
    note.WriteToStream(stream);
    stream.WriteBuffer(block);
    return stream.Bytes();
}

TEST_F(DocBaseItemTest, ContentSizeTagsOfEveryIntegerWidthAreRead)
{
    TNotePtr note = StoredNote("abc");
    // The size 3 is given in 1, 2, 4 and 8 bytes, lowest byte first, under the tags 2, 3, 4 and
    // 19. The text "abc" is added separately because its letters are hex digits and would be read
    // as part of the escape before them.
    const QByteArray cases[] = {
        QByteArray("\x02\x03", 2) + "abc",
        QByteArray("\x03\x03\x00", 3) + "abc",
        QByteArray("\x04\x03\x00\x00\x00", 5) + "abc",
        QByteArray("\x13\x03\x00\x00\x00\x00\x00\x00\x00", 9) + "abc",
    };
    for (const QByteArray& block : cases) {
        TOxMemoryStream stream;
        stream.WriteBuffer(StreamWithContentBlock(*note, block));
        stream.SetPosition(0);
        TOxMemRepositoryFixture target;
        TNotePtr restored = AsNote(target.Context->CreateItem(target.InfoSvcs.get(), TOxCvNoteItem::ItemTypeCode));
        restored->ReadAllFromStream(stream);
        EXPECT_EQ(restored->GetContentAsString(), QByteArray("abc")) << block.toHex().toStdString();
    }
}

TEST_F(DocBaseItemTest, BadContentBlocksRaiseAndBookNothing)
{
    struct TCase {
        QByteArray Block;
        QString Message;
    };
    // Each block breaks one rule: an unknown tag, too few bytes for the announced size, a size
    // whose four ff bytes are -1 as a signed number, and an end within the size itself.
    const TCase cases[] = {
        { QByteArray("\x07\x03", 2), QStringLiteral("Error, unexpected value type seen in stream (7)") },
        // Announces 10 bytes, brings 3.
        { QByteArray("\x02\x0a", 2) + "abc", QStringLiteral("Stream read error") },
        { QByteArray("\x04\xff\xff\xff\xff", 5), QStringLiteral("Error, negative content size seen in stream (-1)") },
        // Ends inside the size.
        { QByteArray("\x13\x01\x00", 3), QStringLiteral("Stream read error") },
    };
    for (const TCase& test : cases) {
        TNotePtr note = StoredNote("kept");
        TOxMemoryStream stream;
        stream.WriteBuffer(StreamWithContentBlock(*note, test.Block));
        stream.SetPosition(0);
        // The item itself is the target, as an undo would do it.
        EXPECT_EQ(OxMessageOf<Exception>([&] { note->ReadAllFromStream(stream); }), test.Message)
            << test.Block.toHex().toStdString();
        // The stored content is replaced only after the whole block has been read, so a failure
        // leaves no pending file and the sizes stay at 4.
        EXPECT_TRUE(note->GetPendingContentFileName().isEmpty());
        EXPECT_EQ(note->GetContentSize(), 4);
        EXPECT_EQ(note->GetFileSize(), 4);
        EXPECT_EQ(note->GetContentAsString(), QByteArray("kept"));
    }
    EXPECT_TRUE(PendingFiles().isEmpty());
}

// ---- XML form ----

class DocBaseXmlTest : public DocBaseItemTest {
protected:
    void SetUp() override
    {
        // The base class must set up the temporary folder and register the note class first.
        DocBaseItemTest::SetUp();
        ASSERT_TRUE(FImportDir.isValid());
        FItemsElement = FDocument.createElement(QStringLiteral("Items"));
        FDocument.appendChild(FItemsElement);
        FImport.ContentFolder = FImportDir.path();
        // Each error is recorded and answered with "go on", so a test can check the kinds reported
        // and their order.
        FImport.OnError = [this](qint32 kind, const std::exception*, const QDomNode&, const QString&, qint32,
                              TOxExpImpControlObject&) {
            FErrorKinds.append(kind);
            return OxExpImpAnswerGoOn;
        };
    }

    QDomElement Export(TOxCvNoteItem& note, qint32 flags)
    {
        TOxExportControlObject control;
        control.Flags = flags;
        control.ItemsElement = FItemsElement;
        QDomElement element = FDocument.createElement(QStringLiteral("CvItem"));
        // The item element is attached below the Items element before the note writes itself into
        // it.
        FItemsElement.appendChild(element);
        QDomElement out;
        EXPECT_TRUE(note.WriteXML(element, out, &control, false));
        EXPECT_EQ(out.tagName(), QStringLiteral("NoteItem"));
        // The caller gets the outer CvItem element, which Import takes as its input. The element
        // handed out by WriteXML is only checked by name.
        return element;
    }

    TNotePtr Import(QDomElement& element, bool* result = nullptr)
    {
        // The import goes into a new note, so its values can come only from the element.
        TNotePtr note = NewNote();
        QDomElement out;
        const bool read = note->ReadXML(element, out, &FImport);
        if (result) {
            *result = read;
        } else {
            // A caller that does not ask for the result expects success.
            EXPECT_TRUE(read);
        }
        return note;
    }

    static QDomElement DocElement(const QDomElement& item)
    {
        // The document's attributes lie two levels below the item, under Derived. If a level is
        // missing the result is a null element.
        return item.firstChildElement(QStringLiteral("Derived")).firstChildElement(QStringLiteral("DocBaseItem"));
    }

    QDomDocument FDocument;
    QDomElement FItemsElement;
    QTemporaryDir FImportDir;
    TOxImportControlObject FImport;
    QList<qint32> FErrorKinds;
};

TEST_F(DocBaseXmlTest, WritesEachAttributeUnderItsRule)
{
    TNotePtr note = StoredNote("body");
    note->SetAuthor(QStringLiteral("Ann"));
    note->SetSelfRating(4);
    note->SetCumViewDurn(30);
    note->SetFileCreatedDate(TOxDateTime(44000.5));

    // Without flags the rating and the viewing time are left out although both are set.
    QDomElement plain = DocElement(Export(*note, 0));
    EXPECT_EQ(plain.attribute(QStringLiteral("author")), QStringLiteral("Ann"));
    EXPECT_EQ(plain.attribute(QStringLiteral("fileSize")), QStringLiteral("4"));
    EXPECT_EQ(plain.attribute(QStringLiteral("contentSize")), QStringLiteral("4"));
    EXPECT_EQ(plain.attribute(QStringLiteral("contentFileExtn")), QStringLiteral("rvf"));
    // The value counts days, and its half is noon.
    EXPECT_EQ(plain.attribute(QStringLiteral("fileCreatedDate")), QStringLiteral("2020-06-18 12:00:00"));
    // The first two are missing for want of the option, the others because they were never set.
    for (const char* absent : { "selfRating", "cumViewDurn", "lastViewDurn", "authorEmail", "nativeAppId",
             "nativeAppItemId", "fileLastAccessed" }) {
        EXPECT_FALSE(plain.hasAttribute(QLatin1String(absent))) << absent;
    }
    const QDomElement content = plain.firstChildElement(QStringLiteral("Content"));
    EXPECT_EQ(content.attribute(QStringLiteral("encoding")), QStringLiteral("base64"));
    EXPECT_EQ(content.attribute(QStringLiteral("compressed")), QStringLiteral("False"));
    TOxMemoryStream decoded;
    // The content travels as base64 text; decoded without unpacking it must give the original
    // bytes.
    ASSERT_TRUE(DecodeTextToStream(content.text(), false, decoded));
    EXPECT_EQ(decoded.Bytes(), QByteArray("body"));

    QDomElement withOptions
        = DocElement(Export(*note, OxExpImpFlagRatings | OxExpImpFlagViewingDurations | OxExpImpFlagCompress));
    EXPECT_EQ(withOptions.attribute(QStringLiteral("selfRating")), QStringLiteral("4"));
    EXPECT_EQ(withOptions.attribute(QStringLiteral("cumViewDurn")), QStringLiteral("30"));
    // The option alone is not enough: the last viewing time is still zero and so is not written.
    EXPECT_FALSE(withOptions.hasAttribute(QStringLiteral("lastViewDurn")));
    EXPECT_EQ(withOptions.firstChildElement(QStringLiteral("Content")).attribute(QStringLiteral("compressed")),
        QStringLiteral("True"));
}

TEST_F(DocBaseXmlTest, EmptyContentWritesNoContentElement)
{
    TNotePtr note = StoredNote("x");
    // The cleared content is only pending. The export must go by it and not by the "x" still
    // stored.
    note->ClearContent();
    const QDomElement doc = DocElement(Export(*note, 0));
    EXPECT_FALSE(doc.hasAttribute(QStringLiteral("contentSize")));
    EXPECT_TRUE(doc.firstChildElement(QStringLiteral("Content")).isNull());
}

TEST_F(DocBaseXmlTest, ContentIsImportedIntoANamedFileOfTheContentFolder)
{
    // Both the plain and the packed form must bring back the same bytes.
    for (const bool compress : { false, true }) {
        QByteArray bytes(5000, '\0');
        for (int i = 0; i < bytes.size(); ++i) {
            bytes[i] = char(i % 251);
        }
        TNotePtr note = StoredNote(bytes);
        note->SetAuthor(QStringLiteral("Ann"));
        note->SetSelfRating(2);
        QDomElement element = Export(*note, compress ? OxExpImpFlagCompress : 0);

        // The last caption of the path names the content file, so the path is filled before each
        // import. The list of files is emptied so that only one entry is expected.
        FImport.CaptionPath.Clear();
        FImport.CaptionPath.Add(QStringLiteral("Top"));
        FImport.CaptionPath.Add(QStringLiteral("Meeting: 1/2"));
        FImport.Files.Clear();
        TNotePtr imported = Import(element);

        EXPECT_EQ(imported->GetAuthor(), QStringLiteral("Ann"));
        // Ratings only with the import option.
        EXPECT_EQ(imported->GetSelfRating(), 0);
        // Empty until the importer loads the file.
        EXPECT_EQ(imported->GetContentSize(), 0);
        ASSERT_EQ(FImport.Files.GetCount(), 1);
        const TOxImpFileInfo* info = FImport.Files.GetItem(0);
        // Characters that do not belong in a file name are replaced: the colon and the slash of
        // "Meeting: 1/2" become underscores. The path kept in the entry below still has them.
        EXPECT_TRUE(info->FileName.startsWith(QStringLiteral("Meeting_ 1_2"))) << info->FileName.toStdString();
        EXPECT_TRUE(info->FileName.endsWith(QStringLiteral(".rvf")));
        EXPECT_EQ(info->OriginalPath, QStringLiteral("Top/Meeting: 1/2"));
        EXPECT_EQ(info->ItemType, TOxCvNoteItem::ItemTypeCode);
        EXPECT_TRUE(SameRQId(info->ItemRQId, imported->GetRQId()));
        // The content lies unpacked in the folder, ready to be loaded as a file.
        EXPECT_EQ(ReadFile(QDir(FImportDir.path()).filePath(info->FileName)), bytes);
    }
    EXPECT_TRUE(FErrorKinds.isEmpty());
}

TEST_F(DocBaseXmlTest, TwoImportsOfOneCaptionGetTwoFiles)
{
    TNotePtr note = StoredNote("abc");
    QDomElement element = Export(*note, 0);
    // Taken as it is, this caption would name the parent folder. The file must still get a usable
    // name inside the content folder.
    FImport.CaptionPath.Add(QStringLiteral(".."));
    Import(element);
    Import(element);
    ASSERT_EQ(FImport.Files.GetCount(), 2);
    // The same caption twice must not overwrite the first file.
    EXPECT_NE(FImport.Files.GetItem(0)->FileName, FImport.Files.GetItem(1)->FileName);
    for (int i = 0; i < 2; ++i) {
        const QString path = QDir(FImportDir.path()).filePath(FImport.Files.GetItem(i)->FileName);
        EXPECT_TRUE(IsPathInDir(FImportDir.path(), path)) << path.toStdString();
        EXPECT_EQ(ReadFile(path), QByteArray("abc"));
    }
}

TEST_F(DocBaseXmlTest, AnExtensionThatClimbsOutStaysInTheContentFolder)
{
    TNotePtr note = StoredNote("abc");
    QDomElement element = Export(*note, 0);
    // The extension is read from the document and becomes part of the file name, so its slashes
    // must not be taken as folders.
    DocElement(element).setAttribute(QStringLiteral("contentFileExtn"), QStringLiteral("x/../../escaped"));
    FImport.CaptionPath.Add(QStringLiteral("note"));
    Import(element);
    ASSERT_EQ(FImport.Files.GetCount(), 1);
    const QString fileName = FImport.Files.GetItem(0)->FileName;
    EXPECT_FALSE(fileName.contains(QLatin1Char('/')));
    // The one file lies directly in the content folder.
    EXPECT_EQ(QDir(FImportDir.path()).entryList(QDir::Files), QStringList { fileName });
}

TEST_F(DocBaseXmlTest, ImportOptionsBringRatingsAndDurations)
{
    TNotePtr note = StoredNote("x");
    note->SetSelfRating(3);
    note->SetLastViewDurn(8);
    note->SetCumViewDurn(9);
    QDomElement element = Export(*note, OxExpImpFlagRatings | OxExpImpFlagViewingDurations);
    // The option is needed on both sides: the export must write the values and the import must
    // accept them.
    FImport.Flags = OxExpImpFlagRatings | OxExpImpFlagViewingDurations;
    TNotePtr imported = Import(element);
    EXPECT_EQ(imported->GetSelfRating(), 3);
    EXPECT_EQ(imported->GetLastViewDurn(), 8);
    EXPECT_EQ(imported->GetCumViewDurn(), 9);
}

TEST_F(DocBaseXmlTest, ContentEncodingMustBeExactlyBase64)
{
    TNotePtr note = StoredNote("abc");
    QDomElement element = Export(*note, 0);
    // Only the capital letter differs from what the export writes, which is enough to be refused.
    DocElement(element)
        .firstChildElement(QStringLiteral("Content"))
        .setAttribute(QStringLiteral("encoding"), QStringLiteral("Base64"));

    bool result = true;
    Import(element, &result);

    EXPECT_FALSE(result);
    // The precise error comes first, then a second one for the element that could not be read
    // because of it.
    EXPECT_EQ(FErrorKinds, (QList<qint32> { OxExpImpErrorContentEncoding, OxExpImpErrorUnreadable }));
    EXPECT_EQ(FImport.Files.GetCount(), 0);
}

TEST_F(DocBaseXmlTest, PackedContentLargerThanAnnouncedIsRefusedAndLeavesNoFile)
{
    // A million equal letters pack into very little, so the length of the packed text does not
    // show how much comes out of it.
    TNotePtr note = StoredNote(QByteArray(1 << 20, 'a'));
    QDomElement element = Export(*note, OxExpImpFlagCompress);
    // The announced size is the limit for unpacking, and here it is far below the real 1048576
    // bytes.
    DocElement(element).setAttribute(QStringLiteral("contentSize"), QStringLiteral("1000"));

    bool result = true;
    Import(element, &result);

    EXPECT_FALSE(result);
    EXPECT_EQ(FErrorKinds, (QList<qint32> { OxExpImpErrorContentFile, OxExpImpErrorUnreadable }));
    // What had been unpacked up to the limit is deleted again.
    EXPECT_TRUE(QDir(FImportDir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(DocBaseXmlTest, AllContentOfAnImportSharesOneBudget)
{
    QStringList messages;
    FImport.OnError = [&](qint32 kind, const std::exception* error, const QDomNode&, const QString&, qint32,
                          TOxExpImpControlObject&) {
        FErrorKinds.append(kind);
        // The messages are needed as well in this test, so the handler of the fixture is replaced
        // by one that keeps them.
        const auto* own = dynamic_cast<const Exception*>(error);
        messages.append(own ? own->Message() : QString());
        return OxExpImpAnswerGoOn;
    };
    for (const qint32 flags : { qint32(0), OxExpImpFlagCompress }) {
        SCOPED_TRACE(flags);
        FErrorKinds.clear();
        messages.clear();
        // Each import takes 600 bytes: 1500 becomes 900, then 300, and the third import no longer
        // fits. The packed form is charged with the unpacked size too.
        FImport.ContentBudget = 1500;
        TNotePtr note = StoredNote(QByteArray(600, 'a'));
        QDomElement element = Export(*note, flags);
        // The second round finds the files of the first still there, so only the difference
        // counts.
        const int before = int(QDir(FImportDir.path()).entryList(QDir::Files).size());

        bool result = false;
        Import(element, &result);
        EXPECT_TRUE(result);
        Import(element, &result);
        EXPECT_TRUE(result);
        EXPECT_EQ(FImport.ContentBudget, 300);
        Import(element, &result);
        EXPECT_FALSE(result);
        EXPECT_EQ(FErrorKinds, (QList<qint32> { OxExpImpErrorContentFile, OxExpImpErrorUnreadable }));
        ASSERT_FALSE(messages.isEmpty());
        // The message names the folder, so that a user can tell where the room ran out.
        EXPECT_TRUE(messages.first().contains(FImportDir.path())) << messages.first().toStdString();
        // The two accepted imports leave a file each; the refused one leaves none.
        EXPECT_EQ(QDir(FImportDir.path()).entryList(QDir::Files).size(), before + 2);
    }

    // Unset, the budget is the free space of the content folder. Other
    // programs write and delete beside us, so only the volume's size bounds it.
    const qint64 total = QStorageInfo(FImportDir.path()).bytesTotal();
    // A negative budget means that none has been set; the first import that needs it fills it in.
    FImport.ContentBudget = -1;
    FErrorKinds.clear();
    TNotePtr note = StoredNote("small");
    QDomElement element = Export(*note, 0);
    Import(element);
    EXPECT_GT(FImport.ContentBudget, 0);
    EXPECT_LT(FImport.ContentBudget, total);
}

TEST_F(DocBaseXmlTest, UndecodableContentIsReportedAsKind7)
{
    TNotePtr note = StoredNote("abc");
    QDomElement element = Export(*note, OxExpImpFlagCompress);
    QDomElement content = DocElement(element).firstChildElement(QStringLiteral("Content"));
    // Only the text is exchanged. The element still calls its content compressed, so the import
    // tries to unpack something that is not packed.
    content.firstChild().setNodeValue(QStringLiteral("bm90IGEgcGFja2VkIGJsb2I="));

    bool result = true;
    Import(element, &result);

    EXPECT_FALSE(result);
    EXPECT_EQ(FErrorKinds, (QList<qint32> { OxExpImpErrorContentFile, OxExpImpErrorUnreadable }));
}

TEST_F(DocBaseXmlTest, UnreadableDateFailsTheElementBeforeTheLaterAttributes)
{
    TNotePtr note = StoredNote("abc");
    note->SetAuthor(QStringLiteral("Ann"));
    QDomElement element = Export(*note, 0);
    // The export writes a date with a time; this one lacks the time.
    DocElement(element).setAttribute(QStringLiteral("fileCreatedDate"), QStringLiteral("2020-06-18"));

    bool result = true;
    TNotePtr imported = Import(element, &result);

    EXPECT_FALSE(result);
    EXPECT_EQ(FErrorKinds, QList<qint32> { OxExpImpErrorUnreadable });
    // The date is read before the author, and reading stops at the first failure, so the author is
    // never reached.
    EXPECT_TRUE(imported->GetAuthor().isEmpty());
}

TEST_F(DocBaseXmlTest, MissingClassElementIsReportedAndGivesDefaults)
{
    TNotePtr note = StoredNote("abc");
    QDomElement element = Export(*note, 0);
    // With Derived goes everything that belongs to the document and the note, content included.
    element.removeChild(element.firstChildElement(QStringLiteral("Derived")));

    bool result = false;
    TNotePtr imported = Import(element, &result);

    // The item counts as read all the same. One error is reported and the note keeps its default
    // values.
    EXPECT_TRUE(result);
    EXPECT_EQ(FErrorKinds, QList<qint32> { OxExpImpErrorUnreadable });
    EXPECT_TRUE(imported->GetAuthor().isEmpty());
    EXPECT_EQ(imported->GetNoteFormat(), OxNoteFormatRTF);
    EXPECT_EQ(FImport.Files.GetCount(), 0);
}

TEST_F(DocBaseXmlTest, MissingImageIndexIsReportedAndTheDocumentIsStillRead)
{
    TNotePtr note = StoredNote("abc");
    note->SetAuthor(QStringLiteral("Ann"));
    QDomElement element = Export(*note, 0);
    // This attribute belongs to the item itself and not to the document part below it. Its absence
    // is reported once, and reading goes on to the author and the content.
    element.removeAttribute(QStringLiteral("imageIndex"));

    TNotePtr imported = Import(element);

    EXPECT_EQ(FErrorKinds, QList<qint32> { OxExpImpErrorUnreadable });
    EXPECT_EQ(imported->GetAuthor(), QStringLiteral("Ann"));
    EXPECT_EQ(FImport.Files.GetCount(), 1);
}

} // namespace
