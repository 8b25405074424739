// Locks, check-out, check-in, undo check-out and content to files over the
// two real repositories of CmdTest and their working folders.
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvFileItem.h"
#include "OxUCvLockExtn.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"
#include "OxUndoRedo.h"
#include "support/OxCmdTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Fixture for tests that drive one TOxMainCmdH. A test builds items through the base class,
// commits, runs a command with scripted prompter answers, and then checks three things: the locks
// as saved, the working files on disk, and the messages shown. Helpers hand places round as
// relationship ids, because the commands take those and not item ids.
class LockCmdTest : public CmdTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up before the handler and goes down after it, so the handler
        // never outlives the repositories it works on.
        CmdTest::SetUp();
        handler = std::make_unique<TOxMainCmdH>();
        // Commands such as Checkout and UndoCheckout ask for their nodes through this callback. It
        // reads the member at call time, so a test may change the selection between two commands.
        // Only the relationship list is filled; the other two are left as they came.
        handler->OnGetSelectedNodes = [this](QObject*, QList<TOxRQId>& relships, QList<TOxRQId>&, QList<quint8>&) {
            relships = selection;
            return true;
        };
    }
    void TearDown() override
    {
        handler.reset();
        CmdTest::TearDown();
    }

    // Every id other than the default one maps to the second folder, so this holds just for the
    // two repositories of the fixture.
    QString WorkFolder(const QString& reposId) const
    {
        return temp.filePath(reposId == DefaultId() ? QStringLiteral("w1") : QStringLiteral("w2"));
    }

    // A file item whose content the repository keeps.
    TOxRQId StoredFile(const IOxCvItemPtr& parent, const QString& caption, const QByteArray& content = "text")
    {
        // NewChild hands back the item and, through this pointer, the relationship that places it
        // under the parent. The id returned is the relationship's; use ItemAt to get from it to
        // the item.
        std::shared_ptr<IOxCvRelationship> place;
        auto item = NewChild(parent, OxItemTypeFile, caption, &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetIsContentStored(true);
        file->SetContentFileExtn(QStringLiteral("txt"));
        file->SetContentFromString(content);
        return place->GetRQId();
    }
    // Like StoredFile, but for an item that is given no content. The new item is unsaved until the
    // test calls Commit.
    TOxRQId Child(const IOxCvItemPtr& parent, quint8 type, const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        NewChild(parent, type, caption, &place);
        return place->GetRQId();
    }
    // Follows the place to its item in the main session, so changes made to the result need a
    // Commit before Locks can see them.
    IOxCvItemPtr ItemAt(const TOxRQId& relshipId) { return FindItem(FindRelship(relshipId)->GetToItemRQId()); }

    // The locks a fresh session reads: "<comment>|<working file>" each.
    QStringList Locks(const TOxRQId& relshipId)
    {
        // A context of its own keeps unsaved changes of the main session out of the answer: a lock
        // that was set but not committed does not count here.
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(relshipId.ReposId);
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        auto item = infoSvcs->GetItem(
            session, infoSvcs->GetRelationship(session, relshipId.EntityId)->GetToItemRQId().EntityId);
        QStringList locks;
        // The iterator takes a bit mask of extension types, so the type number is shifted into its
        // bit.
        auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeLock);
        for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
            auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(extensions->GetCurrent());
            // A lock without a working file gives a string ending in the bar, such as "release|",
            // which tells a plain lock from a checked-out file.
            locks << lock->GetComment() + QLatin1Char('|') + lock->GetContentFilePath();
        }
        fresh.CloseAllSessions();
        return locks;
    }
    static std::unique_ptr<TOxRQIdList> List(const QList<TOxRQId>& ids)
    {
        auto list = std::make_unique<TOxRQIdList>();
        for (const TOxRQId& id : ids)
            list->Add(id);
        return list;
    }
    // A lock or check-out run with its comment, committed as the command does.
    bool Lock(const QList<TOxRQId>& ids, bool checkOut, const QString& comment = QStringLiteral("mine"))
    {
        // The comment is queued before the call, since the handler asks for it while it runs.
        prompter.Inputs << comment;
        const bool ok = handler->LockRelshipItems(*List(ids), checkOut);
        // The commit happens after a failed run too, so a test sees whatever locks the handler
        // left behind and not just the outcome of successes.
        CommitMainUpdates();
        return ok;
    }
    // Both flags false means a plain unlock. Questions are answered from the prompter's Answers,
    // which the caller must set first.
    bool Unlock(const QList<TOxRQId>& ids, bool checkIn, bool undoCheckOut)
    {
        const bool ok = handler->UnlockRelshipItems(*List(ids), checkIn, undoCheckOut);
        CommitMainUpdates();
        return ok;
    }
    // The marker for a file that cannot be opened differs from an empty result, so a test can tell
    // a deleted working copy from an emptied one and can name "<missing>" as the expected value.
    static QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QStringList FilesBelow(const QString& folder)
    {
        QStringList files;
        // Hidden and system files are included, so a stray file left by a command shows up in the
        // count.
        QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext())
            files << QDir(folder).relativeFilePath(walk.next());
        // Directory order is not fixed, so the list is sorted before tests compare it with a
        // literal one.
        files.sort();
        return files;
    }

    std::unique_ptr<TOxMainCmdH> handler;
    QList<TOxRQId> selection;
};

// Three notes are locked in each repository and write access to the default one is then refused.
// Answering No to the first refusal ends the whole run, leaving 3 and 3 locks. Yes to All skips
// the three refused locks without asking again and still unlocks the other repository, leaving 3
// and 0.
TEST_F(LockCmdTest, UnlockingGoesRepositoryByRepositoryAndNoStopsTheRest)
{
    struct {
        const char* Name;
        int Answer;
        bool Result;
        int LocksLeftDefault;
        int LocksLeftOther;
    } const cases[] = {
        { "No in the first group leaves the second", mrNo, false, 3, 3 },
        { "Yes to All skips the refused ones and goes on", mrYesToAll, true, 3, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TOxRQId> places;
        for (int i = 0; i < 3; ++i) {
            // The answer's number in the caption keeps the notes of the two cases apart, as both
            // cases add to the same roots. The two repositories alternate in the list, so grouping
            // them is left to the handler.
            places << Child(Root(DefaultId()), OxItemTypeNote, QStringLiteral("d%1 %2").arg(i).arg(c.Answer));
            places << Child(Root(otherId), OxItemTypeNote, QStringLiteral("o%1 %2").arg(i).arg(c.Answer));
        }
        Commit();
        ASSERT_TRUE(Lock(places, false));
        TOxRQIdList locks;
        for (const TOxRQId& place : places) {
            auto item = ItemAt(place);
            // UnlockOrCheckIn takes the ids of the lock extensions themselves, paired with their
            // repository, unlike UnlockRelshipItems, which takes places.
            locks.Add({ place.ReposId, FindUserLockExtn(item, QString())->GetId() });
        }
        // The default repository's locks are refused: the user may not write there.
        handler->OnCheckItemAccess = [this](const IOxCvItemPtr& item, quint32 rights) {
            // Refuses just one combination: an item of the default repository when the write bit
            // is among the rights asked for. Reading there still works.
            return item->GetRepositoryId() != DefaultId() || (rights & OxAccessWrite) == 0;
        };
        // Messages from the locking step must not count towards the single question expected
        // below.
        prompter.Messages.clear();
        prompter.Answers = { c.Answer };
        EXPECT_EQ(handler->UnlockOrCheckIn(locks, false, false), c.Result);
        CommitMainUpdates();
        EXPECT_EQ(prompter.Messages.size(), 1);
        EXPECT_TRUE(prompter.Messages.value(0).startsWith(QStringLiteral("You do not have permission to unlock")));
        int leftDefault = 0;
        int leftOther = 0;
        // The conditional picks which counter the sum is added to, so one pass over the mixed list
        // fills both.
        for (const TOxRQId& place : places)
            (place.ReposId == DefaultId() ? leftDefault : leftOther) += int(Locks(place).size());
        EXPECT_EQ(leftDefault, c.LocksLeftDefault);
        EXPECT_EQ(leftOther, c.LocksLeftOther);
        // The next case locks notes in the default repository again, which needs write access.
        handler->OnCheckItemAccess = nullptr;
    }
}

TEST_F(LockCmdTest, CheckOutWritesWorkingFilesAndTheUnlockCasesFollowThePart)
{
    // Each case checks two stored files out of a folder, does something to
    // the working copies, then ends the locks.
    struct {
        // A row gives the two flags for Unlock, what happens to the first working copy beforehand,
        // and the state expected afterwards. A "%1" in FirstMessage stands for the working path,
        // which is not known until the round runs.
        const char* Name;
        bool CheckIn;
        bool UndoCheckOut;
        std::function<void(const QString& first)> Touch;
        QList<int> Answers;
        bool Result;
        int Questions;
        QString FirstMessage;
        QByteArray FirstStored;
        QByteArray FirstFileAfter;
        bool FirstStaysLocked;
    } const cases[] = {
        { "plain unlock of two checked-out files warns once", false, false, {}, { mrYes }, true, 1,
            QStringLiteral("Unlocking items which are checked out does NOT check them back in again."), "one", "one",
            false },
        { "warning answered No", false, false, {}, { mrNo }, false, 1, QStringLiteral("Unlocking items"), "one", "one",
            true },
        { "check-in stores the edited copy and makes it read-only", true, false,
            [](const QString& first) {
                // The file closes when the lambda returns, so the new bytes are on disk before the
                // check-in reads them.
                QFile file(first);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("edited");
            },
            {}, true, 0, QString(), "edited", "edited", false },
        { "a working copy made read-only refuses check-in", true, false,
            [](const QString& first) { ASSERT_TRUE(SetFileReadOnly(first, true)); }, {}, false, 1,
            QStringLiteral("Check-in error: Working file \"%1\" is read only."), "one", "one", true },
        { "a missing working copy refuses check-in", true, false,
            [](const QString& first) { ASSERT_TRUE(QFile::remove(first)); }, {}, false, 1,
            QStringLiteral("Check-in error: Working file \"%1\" not found."), "one", "<missing>", true },
        { "undo check-out puts the stored content back read-only", false, true,
            [](const QString& first) {
                // This edit is meant to be thrown away: the expected stored content and the
                // expected file are both "one".
                QFile file(first);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("lost");
            },
            {}, true, 0, QString(), "one", "one", false },
        { "undo check-out of a deleted working copy just unlocks", false, true,
            [](const QString& first) { ASSERT_TRUE(QFile::remove(first)); }, {}, true, 0, QString(), "one", "<missing>",
            false },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::shared_ptr<IOxCvRelationship> folderPlace;
        // The round number gives every case its own folder, and so its own working path. A file
        // left by one case cannot be mistaken for the next one's.
        auto folder
            = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Case %1").arg(++round), &folderPlace);
        const TOxRQId first = StoredFile(folder, QStringLiteral("First"), "one");
        const TOxRQId second = StoredFile(folder, QStringLiteral("Second"), "two");
        Commit();
        // Checking out the folder reaches the files below it, so one call locks the folder and
        // both files with the same comment.
        ASSERT_TRUE(Lock({ folderPlace->GetRQId() }, true, QStringLiteral("editing")));
        const QString firstPath = WorkFolder(DefaultId()) + QStringLiteral("/Case %1/First.txt").arg(round);
        ASSERT_EQ(Locks(first), QStringList { QStringLiteral("editing|") + firstPath });
        ASSERT_EQ(FileBytes(firstPath), QByteArray("one"));
        ASSERT_FALSE(QFileInfo(firstPath).isExecutable());
        // The folder is locked as well, but has no content to write, so its lock carries no path.
        EXPECT_EQ(Locks(folderPlace->GetRQId()), QStringList { QStringLiteral("editing|") });
        // Calling an empty std::function throws, so rows without a change to the file are skipped
        // here.
        if (c.Touch)
            c.Touch(firstPath);

        prompter.Messages.clear();
        prompter.Answers = c.Answers;
        EXPECT_EQ(Unlock({ folderPlace->GetRQId() }, c.CheckIn, c.UndoCheckOut), c.Result);
        EXPECT_EQ(prompter.Messages.size(), c.Questions);
        if (!c.FirstMessage.isEmpty())
            EXPECT_TRUE(
                prompter.Messages.value(0).startsWith(QString(c.FirstMessage).replace(QStringLiteral("%1"), firstPath)))
                << prompter.Messages.value(0).toStdString();
        // Within a group the order is the locks' ids: only the first file's
        // own fate is fixed.
        EXPECT_EQ(Locks(first).size(), c.FirstStaysLocked ? 1 : 0);
        // After a stopped run the second file may or may not have been reached, so its locks are
        // checked for successful runs alone.
        if (c.Result)
            EXPECT_TRUE(Locks(second).isEmpty());
        EXPECT_EQ(
            std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(ItemAt(first)->GetRQId(), true))->GetContentAsString(),
            c.FirstStored);
        EXPECT_EQ(FileBytes(firstPath), c.FirstFileAfter);
        // The read-only state is checked where a check-in or undo has finished with a file that
        // still exists. A plain unlock is not held to it.
        if (c.Result && c.FirstFileAfter != "<missing>" && (c.CheckIn || c.UndoCheckOut))
            EXPECT_TRUE(OxFileIsReadOnly(firstPath));
    }
}

TEST_F(LockCmdTest, AFolderCheckOutLocksEveryPlaceAndWritesFilesOnlyForStoredContent)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Project"), &folderPlace);
    auto inner = NewChild(folder, OxItemTypeFolder, QStringLiteral("Inner"));
    // The caption already ends in the content's extension, in other letter case. The expected file
    // is "Report.TXT", so the extension is not added a second time.
    const TOxRQId stored = StoredFile(inner, QStringLiteral("Report.TXT"));
    const TOxRQId note = Child(folder, OxItemTypeNote, QStringLiteral("Memo"));
    std::shared_ptr<IOxCvRelationship> page;
    auto web = NewChild(folder, OxItemTypeFile, QStringLiteral("Page"), &page);
    // This file item has a URL and is not marked as storing content, so it gets a lock but no
    // working file.
    std::dynamic_pointer_cast<IOxCvFileItem>(web)->SetUrl(QStringLiteral("https://example.org/"));
    // The note is held a second time in the inner folder: two places, two locks.
    inner->GetChildRelationships().AddItem(ItemAt(note), OxNatureHolding, QStringLiteral("Memo again"));
    Commit();

    ASSERT_TRUE(Lock({ folderPlace->GetRQId() }, true, QStringLiteral("release")));
    EXPECT_EQ(FilesBelow(WorkFolder(DefaultId())), QStringList { QStringLiteral("Project/Inner/Report.TXT") });
    EXPECT_EQ(Locks(stored),
        QStringList {
            QStringLiteral("release|") + WorkFolder(DefaultId()) + QStringLiteral("/Project/Inner/Report.TXT") });
    // The list has a single entry although the note is reached through two places, and no path
    // because a note has no file to write.
    EXPECT_EQ(Locks(note), QStringList { QStringLiteral("release|") });
    EXPECT_EQ(Locks(page->GetRQId()), QStringList { QStringLiteral("release|") });

    // Locking again reuses the user's own lock: a local repository's locks
    // are all the user's, so nobody else's lock is asked about.
    prompter.Messages.clear();
    ASSERT_TRUE(Lock({ note }, false, QStringLiteral("second thoughts")));
    EXPECT_TRUE(prompter.Messages.isEmpty());
    // The list still has one entry, now with the new comment: the old lock was changed and no
    // second one was added.
    EXPECT_EQ(Locks(note), QStringList { QStringLiteral("second thoughts|") });

    // Unlock collects every lock below the folder.
    prompter.Answers = { mrYes };
    ASSERT_TRUE(Unlock({ folderPlace->GetRQId() }, false, false));
    for (const TOxRQId& place : { stored, note, page->GetRQId(), folderPlace->GetRQId() })
        EXPECT_TRUE(Locks(place).isEmpty());
}

// Declining is not an error: with No to All the call returns true, asks once for the two items,
// locks neither and leaves both read-only.
TEST_F(LockCmdTest, ReadOnlyItemsAreAskedAboutOnceWithNoToAll)
{
    QList<TOxRQId> places;
    for (const char* caption : { "A", "B" }) {
        places << Child(Root(DefaultId()), OxItemTypeNote, QLatin1String(caption));
        ItemAt(places.last())->SetReadOnly(true);
    }
    Commit();
    prompter.Answers = { mrNoToAll };
    ASSERT_TRUE(Lock(places, false));
    EXPECT_EQ(prompter.Messages.size(), 1);
    for (const TOxRQId& place : places) {
        EXPECT_TRUE(Locks(place).isEmpty());
        EXPECT_TRUE(FindItem(ItemAt(place)->GetRQId(), true)->GetReadOnly());
    }
}

TEST_F(LockCmdTest, WorkingPathsAreCheckedBeforeAnythingTouchesTheDisk)
{
    // The caption that gives a working path of exactly the length.
    auto captionFor = [this](int length) {
        // The fixed parts are the working folder, the slash and ".txt". With a folder of 40
        // characters and a length of 260, room is 260 - 40 - 5 = 215, and 40 + 1 + 215 + 4 gives
        // 260 again. The longest accepted path is 260, so 261 must shrink by 1 and 270 by 10.
        const int room = length - int(WorkFolder(DefaultId()).size()) - int(QStringLiteral("/.txt").size());
        return QString(room, QLatin1Char('x'));
    };
    struct {
        QString Folder;
        QString Caption;
        bool Accepted;
        QString Message;
    } const cases[] = {
        { QString(), captionFor(260), true, QString() },
        { QString(), captionFor(261), false, QStringLiteral("reduce path by 1 characters.") },
        { QString(), captionFor(270), false, QStringLiteral("reduce path by 10 characters.") },
        { QString(), QStringLiteral("a:b"), false, QStringLiteral("objecting to the part called \"a:b.txt\"") },
        { QString(), QStringLiteral("a/../../x"), false,
            QStringLiteral("objecting to the part called \"a/../../x.txt\"") },
        { QString(), QStringLiteral("bell\x07"), false,
            QStringLiteral("objecting to the part called \"bell\x07.txt\"") },
        { QStringLiteral(".."), QStringLiteral("f"), false, QStringLiteral("objecting to the part called \"..\"") },
        // Double quotes go before the check, so they cannot hide a "..".
        { QStringLiteral("\"..\""), QStringLiteral("f"), false, QStringLiteral("objecting to the part called \"..\"") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Folder + QLatin1Char('/') + c.Caption).toStdString());
        auto parent = Root(DefaultId());
        std::shared_ptr<IOxCvRelationship> top;
        if (!c.Folder.isEmpty())
            parent = NewChild(parent, OxItemTypeFolder, c.Folder, &top);
        std::shared_ptr<IOxCvRelationship> place;
        auto item = NewChild(parent, OxItemTypeFile, c.Caption, &place);
        // Remembers the highest relationship made for this row, the folder's if there is one and
        // the file's otherwise, so that one erase at the end takes the row's items out of the
        // root.
        if (!top)
            top = place;
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetIsContentStored(true);
        file->SetContentFileExtn(QStringLiteral("txt"));
        file->SetContentFromString("x");
        Commit();
        // Check-out and getting content are two ways to the disk, and both must refuse the same
        // paths.
        for (const bool checkOut : { true, false }) {
            prompter.Messages.clear();
            // Both passes start from an empty working folder, so the file count below belongs to
            // the current pass. The folder itself is deleted too and has to be made again.
            QDir(WorkFolder(DefaultId())).removeRecursively();
            QDir().mkpath(WorkFolder(DefaultId()));
            if (checkOut) {
                EXPECT_EQ(Lock({ place->GetRQId() }, true), c.Accepted);
                prompter.Answers = { mrYes };
                // Ends the lock so the second pass starts without one. A plain unlock leaves the
                // working file where it is, so an accepted path still counts as one file. The
                // message checked below is the first since the clearing, which comes from the
                // check-out.
                Unlock({ place->GetRQId() }, false, false);
            } else {
                handler->GetContentToFiles(*List({ place->GetRQId() }), false);
            }
            EXPECT_EQ(FilesBelow(WorkFolder(DefaultId())).size(), c.Accepted ? 1 : 0);
            EXPECT_EQ(FilesBelow(temp.path()).filter(QStringLiteral("/x.txt")).size(), 0);
            if (!c.Accepted) {
                // Stops the test before the first message is indexed if there is none.
                ASSERT_GE(prompter.Messages.size(), 1);
                EXPECT_TRUE(
                    prompter.Messages[0].startsWith(checkOut ? QStringLiteral("Error checking out content to file")
                                                             : QStringLiteral("Error getting content to file")));
                EXPECT_TRUE(prompter.Messages[0].contains(c.Message)) << prompter.Messages[0].toStdString();
            }
        }
        FindRelship(top->GetRQId())->Erase();
        Commit();
    }
}

// The last argument of GetContentToFiles decides about copies that already exist: false leaves
// them alone, true replaces one that is older than the stored content.
TEST_F(LockCmdTest, GettingContentMirrorsTheTreeReadOnlyAndRefreshesOnlyWhenAskedAndOlder)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Docs"), &folderPlace);
    const TOxRQId top = StoredFile(folder, QStringLiteral("Top"), "top");
    auto sub = NewChild(folder, OxItemTypeFolder, QStringLiteral("Sub"));
    const TOxRQId deep = StoredFile(sub, QStringLiteral("Deep"), "deep");
    Commit();
    const QString work = WorkFolder(DefaultId());
    handler->GetContentToFiles(*List({ folderPlace->GetRQId() }), false);
    EXPECT_EQ(FilesBelow(work), (QStringList { QStringLiteral("Docs/Sub/Deep.txt"), QStringLiteral("Docs/Top.txt") }));
    EXPECT_EQ(FileBytes(work + QStringLiteral("/Docs/Sub/Deep.txt")), QByteArray("deep"));
    EXPECT_TRUE(OxFileIsReadOnly(work + QStringLiteral("/Docs/Top.txt")));
    EXPECT_FALSE(QFileInfo(work + QStringLiteral("/Docs/Top.txt")).permissions() & QFile::ExeOwner);
    // Getting content is no check-out: it writes files but sets no locks.
    EXPECT_TRUE(Locks(top).isEmpty());

    // The stored content changes and is newer than the copy.
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(ItemAt(top));
    document->SetContentFromString("newer");
    TOxDateTime written;
    ASSERT_TRUE(GetFileLastWriteTime(work + QStringLiteral("/Docs/Top.txt"), written));
    // The stored time is derived from the copy's own, one whole day later, so the comparison does
    // not depend on how fast the test runs.
    document->SetFileLastModified(TOxDateTime(written.Value() + 1));
    Commit();
    handler->GetContentToFiles(*List({ folderPlace->GetRQId() }), false);
    // The copy is older than the stored content, yet without the refresh flag it keeps its old
    // bytes.
    EXPECT_EQ(FileBytes(work + QStringLiteral("/Docs/Top.txt")), QByteArray("top"));
    // The copy is read-only at this point, and the refresh must still be able to replace it.
    handler->GetContentToFiles(*List({ folderPlace->GetRQId() }), true);
    EXPECT_EQ(FileBytes(work + QStringLiteral("/Docs/Top.txt")), QByteArray("newer"));
    // The copy carries the item's last-write time (its creation time cannot be set here).
    TOxDateTime copied;
    ASSERT_TRUE(GetFileLastWriteTime(work + QStringLiteral("/Docs/Top.txt"), copied));
    // The tolerance is 1/86400 of a day, one second, as file times may be kept in coarser steps
    // than the item's.
    EXPECT_NEAR(copied.Value(), written.Value() + 1, 1.0 / 86400);
    EXPECT_TRUE(OxFileIsReadOnly(work + QStringLiteral("/Docs/Top.txt")));

    // A writable copy (a check-out's) is asked about; No stops the run.
    ASSERT_TRUE(SetFileReadOnly(work + QStringLiteral("/Docs/Sub/Deep.txt"), false));
    prompter.Messages.clear();
    prompter.Answers = { mrYes };
    // Just the one file is asked for, so the single message can only be about it.
    handler->GetContentToFiles(*List({ deep }), true);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("Error getting item \"Deep\".")));
}

TEST_F(LockCmdTest, AFolderThatCannotBeMadeStopsTheCheckOut)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Blocked"), &folderPlace);
    const TOxRQId file = StoredFile(folder, QStringLiteral("Inside"));
    Commit();
    // A plain file where the folder should be: no user, root included, can
    // make the folder.
    QFile blocker(WorkFolder(DefaultId()) + QStringLiteral("/Blocked"));
    // Opening for writing creates the file, and an empty one is enough to occupy the name.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Lock({ file }, true));
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].startsWith(
        QStringLiteral("Error creating folder \"%1/Blocked\".").arg(WorkFolder(DefaultId()))));
    // The failed check-out leaves no lock behind, so the item is not held by a working file that
    // was never written.
    EXPECT_TRUE(Locks(file).isEmpty());
}

// The question comes from the UndoCheckout command: UnlockRelshipItems with the undo flag ran
// without one in the cases above. This test therefore goes through the selection and not through
// Unlock.
TEST_F(LockCmdTest, UndoCheckOutAnsweredNoChangesNothing)
{
    const TOxRQId file = StoredFile(Root(DefaultId()), QStringLiteral("Kept"));
    Commit();
    ASSERT_TRUE(Lock({ file }, true));
    const QString path = WorkFolder(DefaultId()) + QStringLiteral("/Kept.txt");
    QFile edited(path);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("my work");
    // Closing writes the buffered bytes out, so the later comparison sees the edit.
    edited.close();
    selection = { file };
    prompter.Messages.clear();
    prompter.Answers = { mrNo };
    handler->UndoCheckout(nullptr);
    EXPECT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(FileBytes(path), QByteArray("my work"));
    EXPECT_EQ(Locks(file).size(), 1);
}

TEST_F(LockCmdTest, ALockPathOutsideTheWorkingFolderIsNeverTouched)
{
    const TOxRQId file = StoredFile(Root(DefaultId()), QStringLiteral("Moved"));
    Commit();
    ASSERT_TRUE(Lock({ file }, true));
    // A shared repository's row names a file elsewhere.
    const QString outside = temp.filePath(QStringLiteral("precious.txt"));
    QFile precious(outside);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    auto lock = std::dynamic_pointer_cast<IOxCvLockExtn>(FindUserLockExtn(ItemAt(file), QString()));
    // The lock now points outside the working folder, and the commit makes that the saved state
    // the handler has to deal with.
    lock->SetContentFilePath(outside);
    Commit();
    for (const bool checkIn : { true, false }) {
        prompter.Messages.clear();
        // The first pass is a check-in, the second an undo check-out. Both can use the same lock
        // because a refusal leaves it in place.
        EXPECT_FALSE(Unlock({ file }, checkIn, !checkIn));
        EXPECT_EQ(FileBytes(outside), QByteArray("keep me"));
        EXPECT_EQ(Locks(file).size(), 1);
        // The stored content is still StoredFile's default, so the check-in did not take in the
        // outside file.
        EXPECT_EQ(
            std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(ItemAt(file)->GetRQId(), true))->GetContentAsString(),
            QByteArray("text"));
    }
}

TEST_F(LockCmdTest, ACheckOutSurvivesARestartAndIsCheckedInAfterIt)
{
    const TOxRQId file = StoredFile(Root(otherId), QStringLiteral("Thesis"), "chapter 1");
    Commit();
    selection = { file };
    TOxUndoController& undo = AppServices()->UndoCtlr();
    // Puts one entry on the undo list, so the count of 0 after the check-out shows that the
    // command cleared it.
    undo.AddAction(new TOxBasicUndoAction(QStringLiteral("earlier")));
    prompter.Inputs << QStringLiteral("writing");
    // No Commit follows: the command has to save its lock itself, or it would be gone after
    // Reopen.
    handler->Checkout(nullptr);
    EXPECT_EQ(undo.GetUndoCount(), 0);
    const QString path = WorkFolder(otherId) + QStringLiteral("/Thesis.txt");
    ASSERT_EQ(FileBytes(path), QByteArray("chapter 1"));

    // The handler goes before the repositories are reopened, in the same order as in TearDown.
    handler.reset();
    Reopen();
    handler = std::make_unique<TOxMainCmdH>();
    // The callback belonged to the old handler, so the new one needs its own before Checkin can
    // find the selection.
    handler->OnGetSelectedNodes = [this](QObject*, QList<TOxRQId>& relships, QList<TOxRQId>&, QList<quint8>&) {
        relships = selection;
        return true;
    };
    ASSERT_EQ(Locks(file), QStringList { QStringLiteral("writing|") + path });
    QFile edited(path);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("chapter 1 and 2");
    edited.close();
    handler->Checkin(nullptr);
    EXPECT_TRUE(Locks(file).isEmpty());
    EXPECT_TRUE(OxFileIsReadOnly(path));
    // Reading after another reopen shows that the check-in saved the new content and did not just
    // change it in memory.
    Reopen();
    EXPECT_EQ(
        std::dynamic_pointer_cast<IOxCvDocBaseItem>(ItemAt(file))->GetContentAsString(), QByteArray("chapter 1 and 2"));
}

TEST_F(LockCmdTest, BrowsingOpensTheNearestExistingFolderOfTheWorkingFile)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Not yet"), &folderPlace);
    const TOxRQId file = StoredFile(folder, QStringLiteral("Later"));
    Commit();
    QStringList opened;
    // Takes the place of the shell and records the folder asked for. Returning true reports the
    // folder as opened.
    SetShellOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    selection = { file };
    ASSERT_TRUE(handler->CanBrowseCheckedOutAndGottenFiles(nullptr));
    // "Not yet" does not exist on disk at this point, so the nearest existing folder is the
    // working folder itself. GetContent then makes the folder, and the second browse opens it.
    handler->BrowseCheckedOutAndGottenFiles(nullptr);
    handler->GetContent(nullptr);
    handler->BrowseCheckedOutAndGottenFiles(nullptr);
    // The hook refers to a local variable of this test, so it must be gone before the test
    // returns.
    SetShellOpenHook(nullptr);
    EXPECT_EQ(opened, (QStringList { WorkFolder(DefaultId()), WorkFolder(DefaultId()) + QStringLiteral("/Not yet") }));
    selection = { file, folderPlace->GetRQId() };
    // Browsing is offered for the single file above but not for a selection of two nodes.
    EXPECT_FALSE(handler->CanBrowseCheckedOutAndGottenFiles(nullptr));
}

} // namespace
