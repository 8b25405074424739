/*
 * Checks the rules behind the folder watch dialog without a window: which overlaps are refused and
 * with what message, how extensions and the accept flag give a filter mode, and which rows count
 * as edited or deleted. The rows are built in memory by one helper. A row with an id counts as
 * already stored, a row without one as new, and the pending lists depend on that difference.
 */
#include "OxUDirWatcherDlgRules.h"

#include <gtest/gtest.h>

namespace {

TOxDirWatcher Row(const QString& folder, bool subfolders, const QString& id = {})
{
    TOxDirWatcher watch;
    watch.FolderPath = folder;
    watch.IncludeSubfolders = subfolders;
    // With an empty id WatchRQId keeps its default value, which is what makes the row a new one
    // for EditedIds and DeletedIds.
    if (!id.isEmpty())
        watch.WatchRQId = MakeRQId(QStringLiteral("{R}"), id);
    return watch;
}

} // namespace

TEST(DirWatcherDlgRules, OverlappingFoldersAreRefusedWithTheirMessage)
{
    TOxDirWatchersEdit edit;
    // One watch includes its subfolders and the other does not, so "/data/inbox/scans" is refused
    // while "/data/flat/deeper" is allowed.
    edit.Rows << Row(QStringLiteral("/data/inbox"), true) << Row(QStringLiteral("/data/flat"), false);
    struct Case {
        const char* folder;
        // Index of the row left out of the comparison; -1 compares with all rows.
        int skip;
        bool subfolders;
        const char* starts; // empty: allowed
    };
    const Case cases[] = {
        { "/data/inbox", -1, false, "A folder watch already exists for folder \"/data/inbox\"" },
        { "/data/inbox/", -1, false, "A folder watch already exists for folder \"/data/inbox\"" },
        { "/data/inbox/scans", -1, false, "A folder watch already exists for folder \"/data/inbox\" which includes" },
        { "/data", -1, true, "A folder watch already exists for folder \"/data/inbox\" which would be included" },
        { "/data", -1, false, "" },
        { "/data/flat/deeper", -1, false, "" },
        // Names that differ in case are other folders on this system.
        { "/data/Inbox", -1, false, "" },
        // The row itself is skipped when it is the one edited.
        { "/data/inbox", 0, true, "" },
    };
    for (const Case& c : cases) {
        const QString refusal = edit.OverlapRefusal(QString::fromUtf8(c.folder), c.skip, c.subfolders);
        if (*c.starts)
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.starts))) << c.folder << " " << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.isEmpty()) << c.folder << " " << refusal.toStdString();
    }
    EXPECT_TRUE(OxIsSystemRootFolder(QStringLiteral("/")));
    EXPECT_TRUE(OxIsSystemRootFolder(QStringLiteral("//")));
    EXPECT_FALSE(OxIsSystemRootFolder(QStringLiteral("/home")));
}

TEST(DirWatcherDlgRules, FilterModesAndPendingLists)
{
    TOxDirWatcher watch;
    watch.SetExtensions({ QStringLiteral(".PDF"), QStringLiteral("pdf"), QStringLiteral("doc"), QString() });
    // ".PDF" and "pdf" merge into the first spelling without its dot, and the empty entry is
    // dropped. The order ignores case: otherwise "PDF" would come before "doc".
    EXPECT_EQ(watch.Extensions(), (QStringList { QStringLiteral("doc"), QStringLiteral(".PDF").mid(1) }));
    EXPECT_EQ(OxDirWatcherFilterMode(watch), OxDWFilterDeny);
    watch.AcceptList = true;
    EXPECT_EQ(OxDirWatcherFilterMode(watch), OxDWFilterAccept);
    watch.AcceptList = false;
    watch.SetExtensions({});
    EXPECT_EQ(OxDirWatcherFilterMode(watch), OxDWFilterAll);

    TOxDirWatchersEdit edit;
    edit.Rows << Row(QStringLiteral("/a"), false, QStringLiteral("{1}")) << Row(QStringLiteral("/b"), false);
    edit.MarkEdited(0);
    edit.MarkEdited(1);
    EXPECT_EQ(edit.EditedIds(), QStringList { RQIdToStr(edit.Rows[0].WatchRQId) }) << "a new row has no id yet";
    edit.DeleteRows({ 1, 0 });
    EXPECT_TRUE(edit.Rows.isEmpty());
    EXPECT_TRUE(edit.EditedIds().isEmpty());
    EXPECT_EQ(edit.DeletedIds().size(), 1) << "only the stored row is deleted at the controller";
    // No row is left, yet the deletion of "{1}" still has to be sent.
    EXPECT_TRUE(edit.Pending());
}
