/*
 * Checks which copy of a checked-out page the editor reads and writes: the content stored in the
 * item or the working file on disk. The fixture commits a locked item whose text is "stored copy";
 * a test may then put an archive with "working copy" at the working path, so the text shown tells
 * the source. The editor is opened without a main window, the text is made bold, and Save() is
 * called directly. Afterwards the file and the item are read separately to see where the edit
 * went.
 */
#include "OxBrowserHost.h"
#include "OxFormHtmlEditor.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsPaths.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxEditorTestSupport.h"
#include "support/OxItemLockTestSupport.h"
#include "support/OxPythonMimeReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

// A stored page checked out by the current user, edited in the editor.
class EditorWorkingFileTest : public CmdTest {
protected:
    // The editor is released first, so that it does not outlive what the base fixture set up.
    void TearDown() override
    {
        editor.reset();
        CmdTest::TearDown();
    }
    // The text is put into the page as it is, without escaping, so it must be valid HTML.
    static QByteArray Archive(const QByteArray& text)
    {
        return OxTestArchive(
            { { QStringLiteral("http://capture.invalid/page.html"), QStringLiteral("text/html; charset=utf-8"),
                "<html><head><title>Page</title></head><body><p id='t'>" + text + "</p></body></html>" } });
    }
    std::shared_ptr<IOxCvRelationship> CheckedOutPage(const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto file
            = std::dynamic_pointer_cast<IOxCvFileItem>(NewChild(Root(DefaultId()), OxItemTypeFile, caption, &place));
        file->SetContentFromString(Archive("stored copy"));
        file->SetContentFileExtn(QStringLiteral("mht"));
        file->SetIsContentStored(true);
        // Content and lock are both set before the single commit below.
        OxLockForCurrentUser(place);
        Commit();
        return place;
    }
    void Open(const TOxRQId& relshipId)
    {
        editor = OxOpenInEditor(relshipId);
        ASSERT_TRUE(editor) << "the page never loaded";
    }
    QString Text() { return OxRunInAgentWorld(*editor->Host(), QStringLiteral("document.body.innerText")).toString(); }
    // Gives an empty array for an archive that cannot be read or has no parts, so a bad save shows
    // up as a failed text check and not as an access beyond the list.
    static QByteArray PageOf(const QByteArray& archive)
    {
        const TOxPythonMimeMessage read = OxReadMimeWithPython(archive);
        return read.Read && !read.Parts.isEmpty() ? read.Parts[0].Payload : QByteArray();
    }

    std::unique_ptr<TFormHtmlEditor> editor;
};

TEST_F(EditorWorkingFileTest, ACheckedOutItemIsEditedAndSavedInItsWorkingFile)
{
    // Shown is the text expected on opening; wrapped in <b> it is also what the save must write.
    struct Case {
        const char* Name;
        bool Working;
        bool BareLineFeeds;
        const char* Shown;
    };
    const Case cases[] = {
        { "a working file", true, false, "working copy" },
        { "a working file with bare line feeds", true, true, "working copy" },
        { "no working file, the stored copy", false, false, "stored copy" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto place = CheckedOutPage(QLatin1String(c.Name));
        const QString working = GetWorkingFilePath(place);
        ASSERT_FALSE(working.isEmpty());
        QDir().mkpath(QFileInfo(working).path());
        // Removes a file already at the path, so that the last row really starts without a working
        // file.
        QFile::remove(working);
        if (c.Working) {
            QByteArray bytes = Archive("working copy");
            if (c.BareLineFeeds)
                bytes.replace("\r\n", "\n");
            // The file is closed at the end of this block, which writes out its buffer before the
            // editor reads it.
            QFile file(working);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        Open(place->GetRQId());
        ASSERT_TRUE(editor);
        EXPECT_TRUE(Text().contains(QLatin1String(c.Shown))) << Text().toStdString();
        // Only the unaltered working file is loaded from its own path. With bare line feeds the
        // editor shows the same text from another path, yet the save must still reach the working
        // file.
        EXPECT_EQ(editor->ContentPath() == working, c.Working && !c.BareLineFeeds);

        OxRunInAgentWorld(*editor->Host(),
            QStringLiteral(
                "(function () { var r = document.createRange(); r.selectNodeContents("
                "document.getElementById('t')); getSelection().removeAllRanges(); getSelection().addRange(r);"
                " })()"));
        editor->ExecuteCommand(QStringLiteral("Bold"));
        ASSERT_TRUE(editor->Save());

        const QByteArray stored = PageOf(
            std::dynamic_pointer_cast<IOxCvFileItem>(Item(place->GetToItemRQId(), true))->GetContentAsString());
        QFile file(working);
        const QByteArray saved = c.Working && file.open(QIODevice::ReadOnly) ? PageOf(file.readAll()) : QByteArray();
        const QByteArray bolded = "<b>" + QByteArray(c.Shown) + "</b>";
        // With a working file, the bold text is there and the item keeps "stored copy" without
        // bold. Without one, the item takes the edit and the save must not create a file.
        if (c.Working) {
            EXPECT_TRUE(saved.contains(bolded)) << saved.toStdString();
            EXPECT_TRUE(stored.contains("stored copy") && !stored.contains("<b>")) << "the item waits for its check-in";
        } else {
            EXPECT_TRUE(stored.contains(bolded)) << stored.toStdString();
            EXPECT_FALSE(QFileInfo::exists(working));
        }
        // Closed here and not in TearDown(), so that the next check sees what closing does to the
        // file and the next row gets a new editor.
        editor.reset();
        if (c.Working)
            EXPECT_TRUE(QFileInfo::exists(working)) << "closing keeps the working file";
    }
}

// The working file is replaced in one step: where that step fails, the old
// file stays whole at its path and the save says why.
TEST_F(EditorWorkingFileTest, AWorkingFileThatCannotBeReplacedStaysWhole)
{
    const auto place = CheckedOutPage(QStringLiteral("Locked working file"));
    const QString working = GetWorkingFilePath(place);
    QDir().mkpath(QFileInfo(working).path());
    // Kept to compare the file byte for byte after the failed save.
    const QByteArray before = Archive("working copy");
    {
        QFile file(working);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
    }
    Open(place->GetRQId());
    OxRunInAgentWorld(*editor->Host(),
        QStringLiteral("(function () { var r = document.createRange(); r.selectNodeContents("
                       "document.getElementById('t')); getSelection().removeAllRanges(); getSelection().addRange(r);"
                       " })()"));
    editor->ExecuteCommand(QStringLiteral("Bold"));

    // Even the superuser can neither rename over nor remove an immutable file.
    if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), working }) != 0)
        GTEST_SKIP() << "the file system here keeps no immutable flag (chattr +i)";
    // The flag is taken off right after the save and before the checks, so that a failing one
    // cannot leave behind a file that cannot be deleted.
    const bool saved = editor->Save();
    QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), working });
    EXPECT_FALSE(saved);
    EXPECT_TRUE(editor->LastSaveError().startsWith(QStringLiteral("The working file %1 could not be replaced").arg(working)))
        << editor->LastSaveError().toStdString();
    QFile file(working);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    const QString name = QFileInfo(working).fileName();
    // Hidden files are listed too, as a temporary file may begin with a dot. The working file's
    // own name is taken out, then names containing it, such as the name with a suffix, count as
    // leftovers.
    QStringList beside = QDir(QFileInfo(working).path()).entryList(QDir::Files | QDir::Hidden);
    beside.removeAll(name);
    EXPECT_TRUE(beside.filter(name).isEmpty()) << "nothing left beside it: " << beside.join(u',').toStdString();
}

} // namespace
