/*
 * Checks which address a floating browser gets for a repository item: the working file when the
 * current user has the item locked and that file exists, otherwise a copy of the stored page
 * written to another path. Each test commits its items first, then arranges files on disk and
 * compares the returned path or the content behind it. Items without a page must throw and leave
 * no window behind.
 */
#include "OxFormFloatingBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvLockExtn.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxItemLockTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class FloatingItemAddressTest : public CmdTest {
protected:
    // A file item whose page is kept in the repository, with its place.
    std::shared_ptr<IOxCvRelationship> StoredPage(const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto file
            = std::dynamic_pointer_cast<IOxCvFileItem>(NewChild(Root(DefaultId()), OxItemTypeFile, caption, &place));
        // The .invalid domain is reserved and never resolves, so the page can come just from the
        // stored content.
        file->SetUrl(QStringLiteral("http://example.invalid/page.html"));
        file->SetContentFromString(QByteArray("<html><body>stored copy</body></html>"));
        file->SetContentFileExtn(QStringLiteral("htm"));
        file->SetIsContentStored(true);
        // Nothing is committed here; the caller does that, after adding a lock or further items.
        return place;
    }
};

TEST_F(FloatingItemAddressTest, CheckedOutItemShowsItsWorkingFile)
{
    auto place = StoredPage(QStringLiteral("Checked out"));
    OxLockForCurrentUser(place);
    Commit();
    const QString working = GetWorkingFilePath(place);
    // The folder may not exist yet, and QFile does not create it.
    QDir().mkpath(QFileInfo(working).path());
    QFile edited(working);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("<html><body>working copy</body></html>");
    edited.close();
    // Both versions exist now, so the result shows that the working file wins.
    EXPECT_EQ(OxFloatingItemAddress(place->GetRQId()), working);

    // Without the working file the stored copy is written out and shown.
    QFile::remove(working);
    const QString written = OxFloatingItemAddress(place->GetRQId());
    // The copy goes elsewhere, so the path where edits belong is not filled with stored content.
    // The test deletes the copy itself at the end.
    EXPECT_NE(written, working);
    QFile copy(written);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("<html><body>stored copy</body></html>"));
    copy.close();
    QFile::remove(written);
}

TEST_F(FloatingItemAddressTest, UnlockedItemShowsTheStoredCopyAndOtherItemsAreRefused)
{
    auto place = StoredPage(QStringLiteral("Not checked out"));
    std::shared_ptr<IOxCvRelationship> notePlace;
    NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("A note"), &notePlace);
    Commit();
    QDir().mkpath(QFileInfo(GetWorkingFilePath(place)).path());
    // A file lies at the working path although the item was never locked; its mere presence must
    // not make it the address shown.
    QFile stale(GetWorkingFilePath(place));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("someone else's working copy");
    stale.close();
    const QString written = OxFloatingItemAddress(place->GetRQId());
    EXPECT_NE(written, GetWorkingFilePath(place));
    QFile::remove(written);

    EXPECT_THROW(OxFloatingItemAddress(notePlace->GetRQId()), std::exception);
    // Counted beforehand so the check after the exception compares against windows already open,
    // whatever their number.
    const int before = int(OxFloatingWindows().size());
    EXPECT_THROW(OpenItemInFloatingBrowser(notePlace->GetRQId()), std::exception);
    EXPECT_EQ(OxFloatingWindows().size(), before) << "no window for an item that is not there";
}

} // namespace
