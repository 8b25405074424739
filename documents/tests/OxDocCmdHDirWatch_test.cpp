/*
 * Checks what the document handler does when a watched folder reports new files or has
 * disappeared. The fixture makes real files under a temporary folder and passes their paths to the
 * callbacks, which turn them into items below a committed target item. The callbacks act only in
 * the running state, so SetUp saves the application state, switches it to apsRunning, and TearDown
 * puts it back. Results are read back through captions and items, and warnings through the
 * prompter.
 */
#include "OxSqlite.h"
#include "OxUAppServices.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"
#include "support/OxTestPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The folder-watch callbacks as the controller calls them, over a watched
// folder of files the test makes.
class DocCmdHDirWatchTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        QDir().mkpath(dir.filePath(QStringLiteral("watched/sub")));
        host = std::make_unique<TOxDocCmdHTestHost>(dir.filePath(QStringLiteral("tmp")));
        // The state belongs to the shared application services and would leak into later tests, so
        // it is remembered here for TearDown.
        state = AppServices()->GetAppState();
        AppServices()->SetAppState(apsRunning);
    }
    void TearDown() override
    {
        AppServices()->SetAppState(state);
        host.reset();
        CmdTest::TearDown();
    }
    TOxDocCmdH& Handler() { return host->Handler(); }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("watched/") + name);
        QFile file(path);
        // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes reach the disk when file is closed on return, before the handler gets the
        // path. Writing the same name again truncates the old file.
        file.write(bytes);
        return path;
    }
    // The target item of the watch, committed.
    TOxRQId Target()
    {
        std::shared_ptr<IOxCvRelationship> place;
        const auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Inbox"), &place);
        Commit();
        return folder->GetRQId();
    }
    std::shared_ptr<IOxCvFileItem> Child(const TOxRQId& parentId, const QString& caption)
    {
        // Gives null both when the parent has no child of that caption and when the child is not a
        // file item, so callers assert the result first.
        const auto relationship
            = Item(parentId, true)->FindRelationshipByCaption(caption, OxNaturesHolding, OxDirectionsFromItem);
        return relationship ? std::dynamic_pointer_cast<IOxCvFileItem>(Item(relationship->GetToItemRQId(), true))
                            : nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<TOxDocCmdHTestHost> host;
    TOxAppState state = apsCreated;
};

} // namespace

TEST_F(DocCmdHDirWatchTest, FoundFilesBecomeReferencedItemsWithUniqueCaptions)
{
    const TOxRQId target = Target();
    Handler().FolderFilesFound(target, { Write(QStringLiteral("report.pdf"), "%PDF") });
    // The second report.pdf meets a caption already taken and becomes "report.pdf (2)". The batch
    // also mixes in a link file, whose URL= line becomes the item's address, a folder, and a path
    // that was never created.
    Handler().FolderFilesFound(target,
        { Write(QStringLiteral("report.pdf"), "%PDF-2"),
            Write(QStringLiteral("site.url"), "URL=https://site.example/\n"),
            dir.filePath(QStringLiteral("watched/sub")), dir.filePath(QStringLiteral("watched/gone.txt")) });
    // The test commits nothing after the callbacks, so what is found after reopening was committed
    // by the handler itself.
    Reopen();
    EXPECT_EQ(ChildCaptions(target),
        (QStringList { QStringLiteral("report.pdf"), QStringLiteral("report.pdf (2)"), QStringLiteral("site.url"),
            QStringLiteral("sub") }))
        << "a path that is gone is skipped";
    const auto site = Child(target, QStringLiteral("site.url"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->GetUrl(), QStringLiteral("https://site.example/"));
    const auto report = Child(target, QStringLiteral("report.pdf (2)"));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->GetIsContentStored()) << "referred to, never read";
    const auto sub
        = Item(target, true)->FindRelationshipByCaption(QStringLiteral("sub"), OxNaturesHolding, OxDirectionsFromItem);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(ChildCaptions(sub->GetToItemRQId()).isEmpty()) << "a folder item without its contents";
}

TEST_F(DocCmdHDirWatchTest, NothingHappensOutsideTheRunningStateOrWithoutItsParent)
{
    const TOxRQId target = Target();
    const QString file = Write(QStringLiteral("early.txt"), "e");
    // While starting or exiting, neither callback may act: no item is made, no warning is shown
    // and stop keeps its value.
    for (const TOxAppState other : { apsInitialising, apsExiting }) {
        AppServices()->SetAppState(other);
        Handler().FolderFilesFound(target, { file });
        bool stop = false;
        Handler().FolderMissing(dir.filePath(QStringLiteral("gone")), stop);
        EXPECT_FALSE(stop);
    }
    AppServices()->SetAppState(apsRunning);
    // In the running state a parent id that names no item ends the call quietly, without an
    // exception or a message.
    Handler().FolderFilesFound(
        MakeRQId(DefaultId(), QStringLiteral("{00000000-0000-0000-0000-00000000ABCD}")), { file });
    EXPECT_TRUE(ChildCaptions(target).isEmpty());
    EXPECT_TRUE(prompter.Messages.isEmpty());
}

TEST_F(DocCmdHDirWatchTest, ACommitTheRepositoryRefusesDiscardsTheWholeBatch)
{
    const TOxRQId target = Target();
    {
        // The trigger makes each insert into Items fail, so the handler's commit is refused. The
        // inner scope closes this second connection before the handler writes.
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Items\" "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    }
    EXPECT_ANY_THROW(Handler().FolderFilesFound(
        target, { Write(QStringLiteral("one.txt"), "1"), Write(QStringLiteral("two.txt"), "2") }));
    {
        TOxSqliteDatabase database(temp.filePath(QStringLiteral("db1/Repository.db")));
        database.Exec(QStringLiteral("DROP TRIGGER refuse"));
    }
    // With the trigger gone this commit would succeed, so items of the failed batch that were
    // still pending would now appear under the target.
    Commit();
    EXPECT_TRUE(ChildCaptions(target).isEmpty()) << "nothing of the batch is left pending";
}

TEST_F(DocCmdHDirWatchTest, AMissingFolderIsReportedAndTheUserMayStopTheReports)
{
    TOxScriptedPrompter scripted;
    scripted.Answer(mrOk, 1);
    bool stop = false;
    // Goes through the watcher's event instead of calling FolderMissing directly, which also
    // proves that the handler has connected the two.
    Handler().DirWatcher->OnFolderMissing(QStringLiteral("/srv/gone"), stop);
    EXPECT_TRUE(stop);
    ASSERT_EQ(scripted.Asked.size(), 1);
    EXPECT_TRUE(scripted.Asked[0].Text.contains(QStringLiteral("the folder \"/srv/gone\" no longer exists")));
    EXPECT_EQ(scripted.Asked[0].CheckBoxCaption,
        QStringLiteral("Do not alert me to any more of these for the remainder of this session"));
    EXPECT_EQ(scripted.Asked[0].Type, mtWarning);
}
