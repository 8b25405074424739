/*
 * Starts real python programs on items and checks how TOxDocCmdH follows them: an item's text goes
 * to a copy in the temp folder, a desktop entry opens it, and a save is expected back in the
 * repository. The fixture points the XDG folders into a temporary directory, so that the program
 * comes from there and not from the desktop running the tests. A test that needs a program writes
 * its entry with UseProgram before opening an item. The outcome is then read from shared traces:
 * the files left in the temp folder, the script's start log and the item loaded again.
 */
#include "OxSqlite.h"
#include "OxUCvFileItem.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

// The program of the test's text files: a python3 script whose first
// argument says what it does with the file it is given.
const char* const EditorScript = R"(import os, signal, sys, time
mode, path = sys.argv[1], sys.argv[2]
with open(os.path.join(os.path.dirname(path), "..", "starts.log"), "a") as log:
    log.write(path + "\n")
def save(text):
    with open(path, "a") as f:
        f.write(text)
if mode == "save":
    time.sleep(0.3)
    save(" edited")
    time.sleep(4)
elif mode == "nosave":
    time.sleep(4)
elif mode == "launcher":
    if os.fork() == 0:
        os.setsid()
        time.sleep(1.5)
        save(" from the instance")
        time.sleep(1.5)
        save(" and again")
        os._exit(0)
elif mode == "term":
    def closing(signum, frame):
        save(" saved at close")
        sys.exit(0)
    signal.signal(signal.SIGTERM, closing)
    while True:
        time.sleep(0.1)
)";

// Members are built in the order declared. dir must come first, because the environment variables
// are made from its path, and they are in place before SetUp runs.
class DocCmdHExtAppsTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        // Write does not create parent folders, so they are made here before the files that go
        // into them.
        for (const char* folder : { "tmp", "data/applications", "config", "mimeonly", "user" })
            QDir().mkpath(dir.filePath(QLatin1String(folder)));
        // XDG_DATA_DIRS names only mimeonly, which holds nothing but this link. File types can
        // still be told from the system's MIME data, while the system's own desktop entries stay
        // out of reach.
        QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("mimeonly/mime")));
        // This names the default program for plain text, but the entry itself exists only once a
        // test calls UseProgram.
        Write(dir.filePath(QStringLiteral("config/mimeapps.list")),
            "[Default Applications]\ntext/plain=tester.desktop\n");
        Write(dir.filePath(QStringLiteral("editor.py")), EditorScript);
        host = std::make_unique<TOxDocCmdHTestHost>(dir.filePath(QStringLiteral("tmp")));
        // A program that ends sooner than this handed the file on.
        Handler().LauncherMs = 2500;
    }
    void TearDown() override
    {
        // The host and its handler go while the base fixture is still up.
        host.reset();
        CmdTest::TearDown();
    }

    TOxDocCmdH& Handler() { return host->Handler(); }
    // Replaces what the file held, since WriteOnly truncates. A failed assertion leaves just this
    // helper, not the test that called it.
    void Write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    void UseProgram(const QByteArray& mode)
    {
        // The desktop entry's %f becomes the path of the opened file, so the script gets the mode
        // as its first argument and the path as its second.
        Write(dir.filePath(QStringLiteral("data/applications/tester.desktop")),
            "[Desktop Entry]\nType=Application\nName=Tester\nExec=/usr/bin/python3 -u "
                + dir.filePath(QStringLiteral("editor.py")).toUtf8() + " " + mode + " %f\n");
    }
    // A stored text item under the root, committed.
    IOxCvItemPtr StoredText(const QString& caption, std::shared_ptr<IOxCvRelationship>& place)
    {
        // The caption and the extension together name the exported copy. The text is 8 bytes long,
        // which the size check after a save builds on.
        auto item = NewChild(Root(DefaultId()), OxItemTypeFile, caption, &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetContentFileExtn(QStringLiteral("txt"));
        file->SetIsContentStored(true);
        file->SetContentFromString("original");
        Commit();
        return item;
    }
    // Asks for the item by id again, so that a write-back made meanwhile is seen. The result is
    // null if the item is not a file item.
    std::shared_ptr<IOxCvFileItem> Reloaded(const IOxCvItemPtr& item)
    {
        return std::dynamic_pointer_cast<IOxCvFileItem>(Item(item->GetRQId(), true));
    }
    QStringList TempFiles() const { return QDir(TOxDocCmdH::TempTopicFilesFolder()).entryList(QDir::Files); }
    // The script logs a line before it looks at its mode, so this counts programs begun, not
    // ended. Without a log the count is 0.
    int Starts() const
    {
        QFile log(TOxDocCmdH::TempTopicFilesFolder() + QStringLiteral("/../starts.log"));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
    }

    QTemporaryDir dir;
    TOxScopedEnvironment dataHome { "XDG_DATA_HOME", dir.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment dataDirs { "XDG_DATA_DIRS", dir.filePath(QStringLiteral("mimeonly")) };
    TOxScopedEnvironment configHome { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")) };
    std::unique_ptr<TOxDocCmdHTestHost> host;
};

} // namespace

// The script saves after 0.3 s and ends 4 s later. That is past the 2.5 s of LauncherMs, so its
// end counts as the end of editing and the copy can go.
TEST_F(DocCmdHExtAppsTest, ASaveComesBackWithSizeAndTimeAndTheCopyGoes)
{
    UseProgram("save");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("a/b: c"), place);
    const TOxDateTime before = Reloaded(item)->GetFileLastModified();
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    // The slash and the colon of the caption cannot stay in the file name as they are; both become
    // underscores.
    EXPECT_EQ(TempFiles(), QStringList { QStringLiteral("a_b_ c.txt") });
    const QFileInfo written(TOxDocCmdH::TempTopicFilesFolder() + QStringLiteral("/a_b_ c.txt"));
    EXPECT_FALSE(written.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    EXPECT_FALSE(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup));

    ASSERT_TRUE(OxWaitUntil([&] { return TempFiles().isEmpty(); }, 30000)) << "the copy goes when the program ends";
    const TOxRQId itemId = item->GetRQId();
    // The test's own reference is dropped before the repositories are opened again, so the checks
    // below read what was stored.
    item.reset();
    Reopen();
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true));
    EXPECT_EQ(file->GetContentAsString(), QByteArray("original edited"));
    // 8 bytes of "original" and 7 of " edited".
    EXPECT_EQ(file->GetFileSize(), 15);
    EXPECT_LT(before, file->GetFileLastModified());
}

// The program stays open for 4 s and writes nothing. The unchanged modification time shows that
// nothing was written back, which equal text alone would not.
TEST_F(DocCmdHExtAppsTest, NoSaveLeavesTheItemAndDeletesTheCopy)
{
    UseProgram("nosave");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Untouched"), place);
    const TOxDateTime before = Reloaded(item)->GetFileLastModified();
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    ASSERT_TRUE(OxWaitUntil([&] { return TempFiles().isEmpty(); }, 30000));
    auto file = Reloaded(item);
    EXPECT_EQ(file->GetContentAsString(), QByteArray("original"));
    EXPECT_EQ(file->GetFileLastModified(), before);
}

TEST_F(DocCmdHExtAppsTest, TwoOpensOfOneItemStartOneProgram)
{
    UseProgram("nosave");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Once"), place);
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    // The second open has to meet a running program, so the first must have logged its start.
    ASSERT_TRUE(OxWaitUntil([&] { return Starts() == 1; }, 20000));
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    EXPECT_EQ(TempFiles().size(), 1);
    ASSERT_TRUE(OxWaitUntil([&] { return TempFiles().isEmpty(); }, 30000));
    EXPECT_EQ(Starts(), 1);
}

// The item refers to the user's own file by its URL, so WatchLinkedFile follows the original
// instead of a copy. A save then refreshes the stored size and time.
TEST_F(DocCmdHExtAppsTest, AReferencedFileIsIndexedAgainAndKept)
{
    UseProgram("save");
    const QString path = dir.filePath(QStringLiteral("user/report.txt"));
    Write(path, "original");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Report"), &place);
    std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(path);
    Commit();
    const TOxDateTime before = Reloaded(item)->GetFileLastModified();
    ASSERT_TRUE(Handler().WatchLinkedFile(item, place));
    ASSERT_TRUE(OxWaitUntil([&] { return Reloaded(item)->GetFileLastModified() != before; }, 30000));
    EXPECT_TRUE(QFile::exists(path)) << "the user's file stays";
    EXPECT_EQ(Reloaded(item)->GetFileSize(), 15);
    TOxInfoSvcs* svcs = OpenReposInfoSvcs(DefaultId());
    auto agent = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(svcs->GetRepository());
    QList<TOxIndexServiceReq> requests;
    agent->LoadIndexRequests(Main()->GetSessionHandle(svcs), 0, 1000, requests);
    // Only a request of type 2 for this very item counts; others may be waiting in the same list.
    bool queued = false;
    for (const TOxIndexServiceReq& request : std::as_const(requests))
        queued = queued || (request.Entity == item->GetRQId() && request.ReqType == 2);
    EXPECT_TRUE(queued);
}

// The started process forks and ends at once, well inside LauncherMs, while its child goes on in a
// session of its own. The end of the first process must therefore not end the watching.
TEST_F(DocCmdHExtAppsTest, ALauncherThatEndsAtOnceLeavesTheFileFollowedUntilFinalize)
{
    UseProgram("launcher");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Handed"), place);
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    // The child saves about 1.5 s and 3 s after the fork, one on each side of the 2.5 s limit, and
    // both saves have to arrive.
    ASSERT_TRUE(OxWaitUntil(
        [&] { return Reloaded(item)->GetContentAsString() == "original from the instance and again"; }, 30000))
        << Reloaded(item)->GetContentAsString().toStdString();
    EXPECT_EQ(TempFiles().size(), 1) << "kept while the instance may still save";
    EXPECT_EQ(Handler().ExtAppEntries().size(), 1);
    Handler().Finalize();
    EXPECT_TRUE(TempFiles().isEmpty());
}

// The script saves only when SIGTERM reaches it. Finalize therefore has to let it end and take the
// text back before deleting the copy.
TEST_F(DocCmdHExtAppsTest, ASaveWhileFinalizeClosesTheProgramIsStored)
{
    UseProgram("term");
    // Only the program's own run counts here: a short launcher's time will do.
    Handler().LauncherMs = 300;
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Closing"), place);
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    // Past the launcher's time, so the program is the one editing.
    ASSERT_TRUE(OxWaitUntil([&] { return Starts() == 1; }, 20000));
    // This sleeps 400 ms. The start is logged before the script sets its SIGTERM handler, so the
    // pause gives it time for that too.
    QThread::msleep(Handler().LauncherMs + 100);
    Handler().Finalize();
    auto file = Reloaded(item);
    EXPECT_EQ(file->GetContentAsString(), QByteArray("original saved at close"));
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(DocCmdHExtAppsTest, CloseQueryListsRunningProgramsAndRefusesWhileTheyRun)
{
    UseProgram("term");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Listed"), place);
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    ASSERT_TRUE(OxWaitUntil([&] { return Handler().ExtAppEntries().size() == 1; }, 20000));
    EXPECT_FALSE(Handler().CloseQuery()) << "OK with the program still running";
    ASSERT_EQ(host->Forms.ExtTopicLists.size(), 1);
    EXPECT_EQ(host->Forms.ExtTopicLists[0].value(0).ItemRQId, item->GetRQId());
    // The script loops until it gets SIGTERM, so it is ended here.
    Handler().Finalize();
}

TEST_F(DocCmdHExtAppsTest, AWriteBackTheRepositoryRefusesIsReportedAndTheFileKept)
{
    UseProgram("save");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Refused"), place);
    {
        // The item is committed already, so the trigger meets the write-back and not the creation.
        // The block closes this second connection before the program starts.
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"Items\" WHEN NEW.\"Id\" = '%1' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                          .arg(item->GetId()));
    }
    prompter.Answers = { mrOk };
    ASSERT_TRUE(Handler().ExportAndWatch(item, place));
    ASSERT_TRUE(OxWaitUntil([&] { return !prompter.Messages.isEmpty(); }, 30000));
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("\"Refused\""))) << prompter.Messages[0].toStdString();
    ASSERT_EQ(TempFiles(), QStringList { QStringLiteral("Refused.txt") }) << "the edit is not lost";
    QFile kept(TOxDocCmdH::TempTopicFilesFolder() + QStringLiteral("/Refused.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("original edited"));
}

TEST_F(DocCmdHExtAppsTest, AWorkingFileShownElsewhereIsTakenBackButNeverDeleted)
{
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Checked out"), place);
    const QString working = dir.filePath(QStringLiteral("user/Checked out.txt"));
    Write(working, "changed in the working copy");
    QFile file(working);
    // ReadWrite keeps the text just written, where WriteOnly would empty it; setFileTime needs an
    // open file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A minute ahead makes the file newer than the item, which was stored only moments ago.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    Handler().ExtAppFileChanged(item, working);
    EXPECT_TRUE(QFile::exists(working));
    EXPECT_EQ(Reloaded(item)->GetContentAsString(), QByteArray("changed in the working copy"));
}

TEST_F(DocCmdHExtAppsTest, WithoutAProgramTheUserIsToldAndTheCopyGoes)
{
    // Neither a default nor an entry is left, as UseProgram is not called either.
    QFile::remove(dir.filePath(QStringLiteral("config/mimeapps.list")));
    std::shared_ptr<IOxCvRelationship> place;
    auto item = StoredText(QStringLiteral("Orphan"), place);
    // Asked whether to see it in a page instead, the user declines.
    prompter.Answers = { mrNo };
    EXPECT_FALSE(Handler().ExportAndWatch(item, place));
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("Orphan.txt"))) << prompter.Messages[0].toStdString();
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_EQ(Starts(), 0);
}

TEST_F(DocCmdHExtAppsTest, AFileTheDesktopWouldRunOpensOnlyWhenTheUserAgrees)
{
    UseProgram("nosave");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Script"), &place);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    file->SetContentFileExtn(QStringLiteral("sh"));
    file->SetIsContentStored(true);
    file->SetContentFromString("#!/bin/sh\ntouch ran\n");
    Commit();
    prompter.Answers = { mrNo };
    // A No to the question must leave no trace: no copy, and no entry among the programs followed.
    EXPECT_FALSE(Handler().ExportAndWatch(item, place));
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("run"))) << prompter.Messages[0].toStdString();
    EXPECT_TRUE(TempFiles().isEmpty());
    EXPECT_TRUE(Handler().ExtAppEntries().isEmpty());
}
