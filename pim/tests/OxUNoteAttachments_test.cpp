// A note's attachments over real repositories: made from files, read back
// after a restart, the walk that stops at a missing file, and both deletes.
#include "OxUBaseCmdH.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUNoteAttachments.h"
#include "support/OxCmdTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The least that makes TOxBaseCmdH concrete, since OxDeleteNoteAttachments needs a handler to work
// through.
class TAttachTestCmdH : public TOxBaseCmdH {
public:
    TAttachTestCmdH()
        : TOxBaseCmdH(nullptr)
    {
    }
    int GetActionHandlerKind() const override { return 0; }
    QString GetCmdHName() const override { return QStringLiteral("AttachTest"); }
};

class NoteAttachmentsTest : public CmdTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp only returns from that function; this wrapper stops
        // here too, before the repositories are used.
        ASSERT_NO_FATAL_FAILURE(CmdTest::SetUp());
        note = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Holder"));
        Commit();
        noteId = note->GetRQId();
    }

    // The file is closed and flushed when the local QFile is destroyed on return, so callers can
    // attach it at once.
    QString File(const QString& name, const QByteArray& bytes)
    {
        QFile file(temp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QStringList Attached() { return ChildCaptions(noteId, OxNaturesEmbedding); }

    // Whether the repository file still holds the item's row.
    bool ItemRowExists(const TOxRQId& itemId)
    {
        // A context of its own looks the item up in a new session, independent of the objects the
        // test already holds.
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(itemId.ReposId);
        const bool found = infoSvcs->GetItem(fresh.GetSessionHandle(infoSvcs), itemId.EntityId) != nullptr;
        fresh.CloseAllSessions();
        return found;
    }

    IOxCvItemPtr note;
    // Kept as a value so the note can be fetched again after Reopen, without relying on the
    // earlier pointer.
    TOxRQId noteId;
};

TEST_F(NoteAttachmentsTest, AttachmentsKeepNameBytesExtensionAndSurviveARestart)
{
    // Two dots and an upper-case ending: the extension is what follows the last dot, with its case
    // kept.
    const QString path = File(QStringLiteral("report.final.PDF"), "%PDF-1 bytes");
    TOxRQIdList result;
    QList<TOxNoteAttachment> added;
    OxAttachNoteFiles(note, { path }, &result, [&](const TOxNoteAttachment& made) { added << made; });
    Commit();
    ASSERT_EQ(result.GetCount(), 1);
    ASSERT_EQ(added.size(), 1);
    Reopen();
    const QList<TOxNoteAttachment> read = OxNoteAttachments(Item(noteId, true));
    ASSERT_EQ(read.size(), 1);
    // The result list holds the ids of the relationships that place the files under the note, not
    // the ids of the file items.
    EXPECT_EQ(read.first().Relationship->GetRQId(), *result.GetItem(0));
    EXPECT_EQ(read.first().Relationship->GetCaption(), QStringLiteral("report.final.PDF"));
    EXPECT_EQ(read.first().Relationship->GetRelationshipNature(), OxNatureEmbedding);
    EXPECT_EQ(read.first().Document->GetContentFileExtn(), QStringLiteral("PDF"));
    EXPECT_EQ(read.first().Document->GetContentAsString(), "%PDF-1 bytes");
    EXPECT_EQ(read.first().Document->GetFileSize(), 12);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(read.first().Document);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->GetIsContentStored());
    // Compared in whole seconds, so a difference below a second between the stored time and the
    // file system does not matter.
    EXPECT_EQ(read.first().Document->GetFileLastModified().ToDateTime(Qt::UTC).toSecsSinceEpoch(),
        QFileInfo(path).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(OxAttachmentEntryCaption(read.first()), QStringLiteral("report.final.PDF (12 Bytes)"));
}

TEST_F(NoteAttachmentsTest, AMissingFileEndsTheWalkAndKeepsTheEarlierOnes)
{
    const QStringList files = { File(QStringLiteral("one.txt"), "1"), File(QStringLiteral("two.txt"), "2"),
        File(QStringLiteral("three.txt"), "3") };
    // Removed after all three were created, so the walk succeeds once, fails on the second and
    // never gets to the third, although that file exists.
    QFile::remove(files.at(1));
    TOxRQIdList result;
    EXPECT_EQ(ErrorCodeOf([&] { OxAttachNoteFiles(note, files, &result, {}); }), 102);
    // The error does not undo the attachment already made; committing afterwards stores "one.txt".
    Commit();
    EXPECT_EQ(result.GetCount(), 1);
    EXPECT_EQ(Attached(), QStringList({ QStringLiteral("one.txt") }));
}

TEST_F(NoteAttachmentsTest, DeleteWithAListGoesToTheTrashAndWithoutLeavesNoRow)
{
    TOxRQIdList made;
    QList<TOxRQId> itemIds;
    // The ids of the file items are collected in the callback because the result list gives only
    // relationship ids, and the row check needs the items. Both lists follow the order of the
    // files, so index 0 is keep.txt in each.
    OxAttachNoteFiles(note, { File(QStringLiteral("keep.txt"), "k"), File(QStringLiteral("gone.txt"), "g") }, &made,
        [&](const TOxNoteAttachment& attachment) { itemIds << attachment.Relationship->GetToItemRQId(); });
    Commit();
    TAttachTestCmdH handler;
    TOxRQIdList trash;
    OxDeleteNoteAttachments(&handler, { *made.GetItem(0) }, &trash);
    Commit();
    EXPECT_EQ(trash.GetCount(), 1);
    EXPECT_TRUE(ItemRowExists(itemIds.at(0)));
    // With nullptr in place of a trash list the item's row itself must go. In both variants the
    // file disappears from the note's attachments.
    OxDeleteNoteAttachments(&handler, { *made.GetItem(1) }, nullptr);
    Commit();
    EXPECT_TRUE(Attached().isEmpty());
    EXPECT_FALSE(ItemRowExists(itemIds.at(1)));
}

TEST(NoteAttachableFiles, OnlyLocalRegularFilesAreTaken)
{
    QTemporaryDir temp;
    QFile file(temp.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Of the five paths only the first is absolute, existing and regular. /dev/null exists but is
    // a device, and temp.path() is a folder.
    EXPECT_EQ(OxAttachableFiles({ file.fileName(), temp.path(), QStringLiteral("relative.txt"),
                  temp.filePath(QStringLiteral("missing")), QStringLiteral("/dev/null") }),
        QStringList({ file.fileName() }));
}

} // namespace
