/*
 * Writes recovery copies of notes with a TOxAutoRcvyCtlr and finds them again by key through the
 * index file it keeps beside them. The first tests share a fixture with a fresh folder and cover
 * names, lost copies, failed writes, file rights and the offer OxCheckRecovery makes through its
 * hooks before a note opens. The later ones build their own controllers: one fills a small volume
 * until nothing more can be written, and one starts two child processes that change the same index
 * at once. The child is a test of its own that runs its body only when started in the matching
 * role.
 */
#include "OxTestSupport.h"
#include "OxTestVolumes.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUNoteContent.h"
#include "support/OxChildProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A stored note's key is its repository id and entity id joined by a comma. Two repositories with
// one entity id give two keys whose copies would want the same file name.
const QString RepoA = QStringLiteral("{0A000000-0000-0000-0000-000000000001}");
const QString RepoB = QStringLiteral("{0B000000-0000-0000-0000-000000000002}");
const QString Entity = QStringLiteral("{E0000000-0000-0000-0000-00000000000E}");

// The same text has to give the same bytes each time, since the tests compare files with a second
// call of this function.
QByteArray Copy(const QString& text)
{
    return OxNoteContentFromHtml(QStringLiteral("<html><body><p>") + text + QStringLiteral("</p></body></html>"));
}

class AutoRcvyTest : public ::testing::Test {
protected:
    // Only the temporary folder exists at this point; the controller creates NoteRecovery itself,
    // which lets a test check the rights it gives it.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        folder = temp.filePath(QStringLiteral("NoteRecovery"));
        ctlr.SetRecoveryDirPath(folder);
    }

    // Writes a copy and returns the path the index gives for its key. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value, so after a failure the
    // test goes on with whatever path it got.
    QString Write(const QString& key, const QString& base, const QString& text)
    {
        EXPECT_TRUE(ctlr.WriteRecoveryCopy(key, base, QStringLiteral("rvf"), Copy(text)));
        QString path;
        EXPECT_TRUE(ctlr.FindRecoveryContentFile(key, path)) << key.toStdString();
        return path;
    }

    // Declared first and therefore destroyed last, so the folder is removed only after the
    // controller is gone.
    QTemporaryDir temp;
    QString folder;
    TOxAutoRcvyCtlr ctlr;
};

// Each row writes copies under the keys in order, then looks the last key up
// under another spelling: the copies' names and whether the look-up finds one.
struct TNamingCase {
    const char* Name;
    QList<QPair<QString, QString>> Writes; // key, base name
    QStringList ExpectedNames;
    // The key asked for, which may be spelled differently from the one written.
    QString LookUp;
    bool Found;
};

TEST_F(AutoRcvyTest, KeysAndNamesAsOneTable)
{
    // Ids are compared without regard to case, paths with it. File names are the other way round:
    // Notes and notes are two keys, yet the second copy becomes "notes (2).rvf", so the names also
    // stay apart where case does not count. The key with '=', '%' and a line break shares its
    // beginning with "/home/u/a", so an index that split it at the '=' would mix up the two.
    const QList<TNamingCase> cases = {
        { "one entity id in two repositories",
            { { RepoA + QLatin1Char(',') + Entity, Entity }, { RepoB + QLatin1Char(',') + Entity, Entity } },
            { Entity + QStringLiteral(".rvf"), Entity + QStringLiteral(" (2).rvf") }, RepoB + QLatin1Char(',') + Entity,
            true },
        { "an RQId in another case is the same note", { { RepoA + QLatin1Char(',') + Entity, Entity } },
            { Entity + QStringLiteral(".rvf") }, (RepoA + QLatin1Char(',') + Entity).toLower(), true },
        { "a caption with ':' and '?'", { { QStringLiteral("/home/u/What: now?.txt"), QStringLiteral("What: now?") } },
            { QStringLiteral("What_ now_.rvf") }, QStringLiteral("/home/u/What: now?.txt"), true },
        { "paths differing in case are two files",
            { { QStringLiteral("/home/u/Notes.txt"), QStringLiteral("Notes") },
                { QStringLiteral("/home/u/notes.txt"), QStringLiteral("notes") } },
            { QStringLiteral("Notes.rvf"), QStringLiteral("notes (2).rvf") }, QStringLiteral("/home/u/NOTES.txt"),
            false },
        { "a key holding '=', '%' and a line break",
            { { QStringLiteral("/home/u/a=b%3D\nc.txt"), QStringLiteral("a=b") },
                { QStringLiteral("/home/u/a"), QStringLiteral("a") } },
            { QStringLiteral("a=b.rvf"), QStringLiteral("a.rvf") }, QStringLiteral("/home/u/a=b%3D\nc.txt"), true },
        { "a base name that would leave the folder", { { QStringLiteral("/x/y"), QStringLiteral("../../etc/passwd") } },
            { QStringLiteral(".._.._etc_passwd.rvf") }, QStringLiteral("/x/y"), true },
    };
    for (const TNamingCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // Each row starts with an empty folder. Without this, copies of an earlier row would take
        // the names and the expected ones would get numbers.
        QDir(folder).removeRecursively();
        ctlr.SetRecoveryDirPath(folder);
        QStringList names;
        // The key itself serves as the text, so a copy can be traced back to its key.
        for (const auto& [key, base] : row.Writes)
            names << QFileInfo(Write(key, base, key)).fileName();
        EXPECT_EQ(names, row.ExpectedNames);
        QString path;
        EXPECT_EQ(ctlr.FindRecoveryContentFile(row.LookUp, path), row.Found);
        // Every key still reads back its own copy after the index was read and written again.
        for (const auto& [key, base] : row.Writes) {
            ASSERT_TRUE(ctlr.FindRecoveryContentFile(key, path));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Six characters are enough to tell the two repositories apart: "{0A000" against
            // "{0B000".
            EXPECT_TRUE(file.readAll().contains(key.toHtmlEscaped().toUtf8().left(6)));
            EXPECT_TRUE(QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath());
        }
    }
}

// The file can vanish while its index line stays. The look-up has to check for the file too, or
// the user would be offered a copy that cannot be read.
TEST_F(AutoRcvyTest, ADeletedCopyIsNotOfferedAndItsLineGoesWithDelete)
{
    const QString key = RepoA + QLatin1Char(',') + Entity;
    // Removes the file without the controller knowing, so the line stays behind in the index.
    QFile::remove(Write(key, Entity, QStringLiteral("gone")));
    QString path;
    EXPECT_FALSE(ctlr.FindRecoveryContentFile(key, path));
    bool asked = false;
    TOxRecoveryHooks hooks;
    // Cancelling would also keep the note shut, so an unwanted question would fail both checks
    // below.
    hooks.Ask = [&](const TOxRecoverySide&, const TOxRecoverySide&) {
        asked = true;
        return rcCancel;
    };
    EXPECT_TRUE(OxCheckRecovery(ctlr, key, QStringLiteral("Note"), hooks));
    EXPECT_FALSE(asked);
    // Deleting has to drop the line even though there is no file left to delete.
    ctlr.DeleteRecoveryContent(key);
    QFile index(ctlr.GetIndexFilePath());
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_TRUE(index.readAll().isEmpty());
}

// The new copy must not go straight into the old file: after a failure halfway, the user would
// have neither. The old bytes have to be there unchanged.
TEST_F(AutoRcvyTest, AFailingWriteLeavesTheLastCopyWhole)
{
    const QString key = QStringLiteral("/home/u/Plan.txt");
    const QString path = Write(key, QStringLiteral("Plan"), QStringLiteral("first copy"));
    const QByteArray before = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // The device fails after half of the new copy went out.
    const QByteArray next = Copy(QStringLiteral("second copy, longer than the first one"));
    // This form of the call lets the caller write to the device and report through its result;
    // false means that the copy must not take the old one's place.
    EXPECT_FALSE(ctlr.WriteRecoveryCopy(key, QStringLiteral("Plan"), QStringLiteral("rvf"), [&](QIODevice& device) {
        device.write(next.left(next.size() / 2));
        return false;
    }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The two files are the copy and the index. Hidden files are not listed here, so the index
    // lock does not count.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2)
        << "no temporary file left: " << QDir(folder).entryList(QDir::Files).join(',').toStdString();
}

// Copies hold the text of notes, so the folder is 0700 and both the copy and the index are 0600,
// closed to other users.
TEST_F(AutoRcvyTest, FolderAndFilesArePrivate)
{
    const QString path = Write(QStringLiteral("/home/u/p.txt"), QStringLiteral("p"), QStringLiteral("x"));
    struct stat info { };
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const QString& file : { path, ctlr.GetIndexFilePath() }) {
        // Fatal, because a failed call could leave the values of the previous file in info.
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file.toStdString();
    }
}

// A controller of its own is used, since the fixture's already has a folder. FAIL records the
// failure and returns without throwing, so the handler below sees only the controller's exception.
TEST_F(AutoRcvyTest, WithoutAFolderTheCopyIsRefused)
{
    TOxAutoRcvyCtlr none;
    try {
        none.CreateRecoveryContentFile(QStringLiteral("k"), QStringLiteral("k"), QStringLiteral("rvf"));
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "TOxAutoRcvyCtlr.CreateRecoveryContentFile: RecoveryDirPath is not initialized.");
    }
}

// The offer before a note opens: what the user is told and asked, what is
// written back, whether the note opens and whether the copy stays.
struct TOfferCase {
    const char* Name;
    // When false, the test overwrites the copy with bytes that are not a note.
    bool CopyReadable;
    bool OriginalReadable;
    // Has no effect in a row where the question is never asked.
    TOxRecoveryChoice Answer;
    bool ExpectAsked;
    bool ExpectProceed;
    bool ExpectWriteBack;
    bool ExpectCopyKept;
    // How many messages go to the user apart from the question.
    int ExpectTold;
};

TEST_F(AutoRcvyTest, TheOfferAsOneTable)
{
    // Choosing a side settles the matter, so the copy goes; cancelling decides nothing, so it
    // stays and the note does not open. An unreadable copy has nothing to offer: the user is told
    // once, and the note opens without a question. An unreadable original is told as well, but the
    // question still comes, as the copy may be all that is left.
    const QList<TOfferCase> cases = {
        { "use original", true, true, rcOriginal, true, true, false, false, 0 },
        { "use recovered", true, true, rcRecovered, true, true, true, false, 0 },
        { "cancel keeps both and the note stays shut", true, true, rcCancel, true, false, false, true, 0 },
        { "an unreadable copy is dropped and the note opens", false, true, rcRecovered, false, true, false, false, 1 },
        { "an unreadable original still offers the copy", true, false, rcRecovered, true, true, true, false, 1 },
    };
    const QString key = RepoA + QLatin1Char(',') + Entity;
    for (const TOfferCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const QString path = Write(key, Entity, QStringLiteral("recovered text"));
        if (!row.CopyReadable) {
            // Opening for writing cuts the file to nothing first, and the end of the block closes
            // it, so the check below finds only these bytes.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("\x01\x02 not a note");
        }
        bool asked = false;
        QByteArray written;
        int told = 0;
        TOxRecoveryHooks hooks;
        // The result of this hook decides whether the original counts as readable, and the Ask
        // hook below sees it as Readable; filling Html alone is not enough.
        hooks.ReadOriginal = [&](TOxRecoverySide& original) {
            original.Html = QStringLiteral("<p>stored</p>");
            return row.OriginalReadable;
        };
        hooks.Ask = [&](const TOxRecoverySide& original, const TOxRecoverySide& recovered) {
            asked = true;
            EXPECT_EQ(original.Readable, row.OriginalReadable);
            EXPECT_TRUE(recovered.Html.contains(QStringLiteral("recovered text")));
            EXPECT_GT(recovered.Size, 0);
            return row.Answer;
        };
        // The hook gets the copy's bytes as they are in the file, not the HTML shown in the
        // question, so they can be compared with what was written.
        hooks.WriteBack = [&](const QByteArray& copy, const TOxRecoverySide&) { written = copy; };
        hooks.Tell = [&](const QString&) { ++told; };
        EXPECT_EQ(OxCheckRecovery(ctlr, key, QStringLiteral("Note"), hooks), row.ExpectProceed);
        EXPECT_EQ(asked, row.ExpectAsked);
        EXPECT_EQ(!written.isEmpty(), row.ExpectWriteBack);
        if (row.ExpectWriteBack)
            EXPECT_EQ(written, Copy(QStringLiteral("recovered text")));
        QString found;
        EXPECT_EQ(ctlr.FindRecoveryContentFile(key, found), row.ExpectCopyKept);
        // Compared before the second check below, which could otherwise add to the count.
        EXPECT_EQ(told, row.ExpectTold);
        // Opened again after a normal close: nothing more is offered.
        if (!row.ExpectCopyKept) {
            asked = false;
            EXPECT_TRUE(OxCheckRecovery(ctlr, key, QStringLiteral("Note"), hooks));
            EXPECT_FALSE(asked);
        }
        // After a cancel the copy is still there and would be carried into the next row, which
        // uses the same key.
        ctlr.DeleteRecoveryContent(key);
    }
}

// The interval is given in minutes: "2" gives 2 * 60 * 1000 = 120000 ms. Text that is no number,
// or a negative one, falls back to five minutes, 300000 ms. The switch goes off for "false" in any
// mix of case, while an empty value and "no" leave it on, so an odd setting does not cost the user
// the copies.
TEST(AutoRecoverySettings, IntervalAndSwitch)
{
    EXPECT_EQ(OxAutoRecoveryIntervalMs(QStringLiteral("2")), 120000);
    EXPECT_EQ(OxAutoRecoveryIntervalMs(QStringLiteral("x")), 300000);
    EXPECT_EQ(OxAutoRecoveryIntervalMs(QStringLiteral("-3")), 300000);
    EXPECT_FALSE(OxAutoRecoveryEnabled(QStringLiteral("fALSE")));
    EXPECT_TRUE(OxAutoRecoveryEnabled(QStringLiteral("")));
    EXPECT_TRUE(OxAutoRecoveryEnabled(QStringLiteral("no")));
}

} // namespace

namespace {

QByteArray ReadCopy(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is empty; both would
    // otherwise read the same.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The copies in the folder and the names the index gives for the keys.
QStringList CopiesInFolder(const QString& folder)
{
    // Hidden files are included so that an unfinished write shows up. The index and its lock are
    // taken out, and the rest comes sorted by name, the order the expected lists follow.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QLatin1String(TOxAutoRcvyCtlr::IndexFileName));
    names.removeAll(QLatin1String(TOxAutoRcvyCtlr::IndexLockName));
    return names;
}

} // namespace

// The index of three good copies and each copy stay whole on a full disk, and
// what could not be written is reported rather than left as an empty copy.
TEST(AutoRcvyFullDisk, TheIndexAndTheCopiesStayWholeAndTheFailureIsReported)
{
    // A real small volume is needed to get a genuine lack of space; where it cannot be mounted,
    // the test is skipped.
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(volume.FilePath(QStringLiteral("NoteRecovery")));
    const QStringList keys { QStringLiteral("/home/u/one.txt"), QStringLiteral("/home/u/two.txt"),
        QStringLiteral("/home/u/three.txt") };
    QStringList paths;
    for (const QString& key : keys) {
        ASSERT_TRUE(ctlr.WriteRecoveryCopy(key, QFileInfo(key).baseName(), QStringLiteral("rvf"), Copy(key)));
        QString path;
        ASSERT_TRUE(ctlr.FindRecoveryContentFile(key, path));
        paths << path;
    }
    // Taken before the volume is filled, to compare byte for byte afterwards.
    const QByteArray index = ReadCopy(ctlr.GetIndexFilePath());
    volume.Fill();

    // A copy written again.
    EXPECT_FALSE(ctlr.WriteRecoveryCopy(
        keys[1], QStringLiteral("two"), QStringLiteral("rvf"), Copy(QStringLiteral("a longer second copy"))));
    // A new note's copy, whose index line cannot be written.
    EXPECT_EQ(OxMessageOf<Exception>([&] {
        // The copy written again above only answers false, but here the note has no index line
        // yet. Without one the copy could never be found, so the failure is raised with the file
        // and the system's reason.
        ctlr.WriteRecoveryCopy(QStringLiteral("/home/u/four.txt"), QStringLiteral("four"), QStringLiteral("rvf"),
            Copy(QStringLiteral("four")));
    }),
        QStringLiteral("The note recovery index cannot be written: Cannot create file \"%1\". No space left on device")
            .arg(ctlr.GetIndexFilePath()));

    // The same bytes as before, so the index was neither cut short nor given a line for four.txt.
    EXPECT_EQ(ReadCopy(ctlr.GetIndexFilePath()), index);
    for (int i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].toStdString());
        QString path;
        ASSERT_TRUE(ctlr.FindRecoveryContentFile(keys[i], path));
        // For two.txt this is the first copy, not the longer one that failed.
        EXPECT_EQ(ReadCopy(path), Copy(keys[i]));
    }
    // Neither a four.rvf nor a hidden leftover of the two failed writes may be here.
    EXPECT_EQ(CopiesInFolder(ctlr.RecoveryDirPath()),
        (QStringList { QStringLiteral("one.rvf"), QStringLiteral("three.rvf"), QStringLiteral("two.rvf") }));
}

// A process that writes and removes copies of its own notes beside another.
TEST(AutoRcvyTwoProcesses, ChildWritesAndRemovesCopies)
{
    if (OxTestChildRole() != QLatin1String("indexer"))
        GTEST_SKIP() << "runs as a child of TheIndexKeepsTheLinesOfBoth";
    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(OxTestChildArg(QStringLiteral("folder")));
    const QString tag = OxTestChildArg(QStringLiteral("tag"));
    // Six keys come round again and again, and the tag keeps them apart from the other child's, so
    // the children share nothing but the folder and the index.
    const auto key = [&](int n) { return QStringLiteral("/home/u/%1 %2.txt").arg(tag).arg(n % 6); };
    for (int round = 0; round < 300; ++round) {
        ctlr.WriteRecoveryCopy(key(round), QStringLiteral("%1 %2").arg(tag).arg(round % 6), QStringLiteral("rvf"),
            Copy(key(round)));
        // Every fourth round removes the copy written one round earlier: round 3 removes number 2,
        // round 7 number 0, round 11 number 4. The index thus both loses and gains lines while the
        // other child works on it.
        if (round % 4 == 3)
            ctlr.DeleteRecoveryContent(key(round - 1));
    }
    // Writes all six once more, so the end state is known whatever the removals took away.
    for (int n = 0; n < 6; ++n)
        ctlr.WriteRecoveryCopy(key(n), QStringLiteral("%1 %2").arg(tag).arg(n), QStringLiteral("rvf"), Copy(key(n)));
    OxTellParent("done");
}

TEST(AutoRcvyTwoProcesses, TheIndexKeepsTheLinesOfBoth)
{
    // The children run the same program, so this test must not start further ones from inside a
    // child.
    if (!OxTestChildRole().isEmpty())
        GTEST_SKIP();
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("NoteRecovery"));
    std::vector<std::unique_ptr<QProcess>> children;
    // Both are started before the first is waited for, otherwise they would run one after the
    // other and never meet at the index.
    for (const QString tag : { QStringLiteral("left"), QStringLiteral("right") })
        children.push_back(OxStartTestChild(QStringLiteral("AutoRcvyTwoProcesses.ChildWritesAndRemovesCopies"),
            QStringLiteral("indexer"), { { QStringLiteral("folder"), folder }, { QStringLiteral("tag"), tag } }));
    for (const std::unique_ptr<QProcess>& child : children)
    {
        ASSERT_TRUE(OxWaitForChildLine(*child, "done", 120000)) << child->readAllStandardError().toStdString();
        child->waitForFinished(30000);
    }

    // A new controller knows nothing but the index on disk. If one child had written back an
    // outdated index, lines of the other would be missing here.
    TOxAutoRcvyCtlr ctlr;
    ctlr.SetRecoveryDirPath(folder);
    QStringList expected;
    for (const QString tag : { QStringLiteral("left"), QStringLiteral("right") })
        for (int n = 0; n < 6; ++n) {
            const QString key = QStringLiteral("/home/u/%1 %2.txt").arg(tag).arg(n);
            QString path;
            EXPECT_TRUE(ctlr.FindRecoveryContentFile(key, path)) << key.toStdString();
            EXPECT_EQ(ReadCopy(path), Copy(key));
            // Left comes before right and the numbers rise, so the list is already in the order of
            // the sorted folder listing.
            expected << QStringLiteral("%1 %2.rvf").arg(tag).arg(n);
        }
    // No copy without its line.
    EXPECT_EQ(CopiesInFolder(folder), expected);
}
