/*
 * Checks that a note's unsaved content does not show up as plain text in the temporary folder when
 * the repository is encrypted. The fixture encrypts the database while the services are closed,
 * points the global temporary path at a folder of its own and opens the services again with the
 * password. The test then searches that folder before and after the commit, and reads the note
 * back through newly opened services.
 */
#include "OxCvInclude.h"
#include "OxSqlite.h"
#include "OxUCvNoteItem.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString Password = QStringLiteral("harbour-Pilot-7");

// An encrypted repository, opened through the services as the program
// opens it; the temporary folder is a folder of the test's own.
class EncryptedPendingContentTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        InfoSvcsTest::SetUp();
        RegisterCvNoteItemClass();
        CloseServices();
        TOxDBCrypt(dbDir).Run(QString(), Password);
        ASSERT_TRUE(OxSqliteFileIsEncrypted(JoinPath(dbDir, OxRepositoryDatabaseFileName)));
        // The temporary path is global to the process, so the old value is kept for TearDown to
        // put back once the base class has finished with the test's folder.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = tempDir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(gTempDirectory));
        ASSERT_NO_FATAL_FAILURE(OpenEncrypted());
    }

    void TearDown() override
    {
        InfoSvcsTest::TearDown();
        gTempDirectory = FOldTempDirectory;
    }

    void OpenEncrypted()
    {
        // Also called in the middle of the test to play a restart, so whatever is open is closed
        // first. The password has to be set before the services are enabled.
        CloseServices();
        agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        infoSvcs = std::make_unique<TOxReposInfoSvcs>(agent, ManualTiming());
        // As the repositories controller hands on the password the user gave.
        infoSvcs->SetPassword(Password);
        infoSvcs->SetEnabled(true);
        context = std::make_unique<TOxAllRepositoriesContext>();
        ASSERT_NE(Session(), 0);
    }

    // The files of the temporary folder that hold the text in clear.
    QStringList TempFilesHolding(const QByteArray& text) const
    {
        QStringList found;
        QDirIterator it(gTempDirectory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << file.fileName();
        }
        return found;
    }

    QString FOldTempDirectory;
};

TEST_F(EncryptedPendingContentTest, ANotesPendingContentNeverLiesInTheTemporaryFolderInClear)
{
    const QByteArray secret("Minutes of the Marigold board: the merger is off");
    auto note = std::dynamic_pointer_cast<TOxCvNoteItem>(
        NewItem(TOxCvNoteItem::ItemTypeCode, Root(), QStringLiteral("Board minutes")));
    ASSERT_TRUE(note);
    note->SetContentFromString(secret);
    ASSERT_FALSE(note->GetPendingContentFileName().isEmpty());
    EXPECT_TRUE(note->GetPendingContentFileName().startsWith(gTempDirectory));
    // One distinctive word is searched for instead of the whole text, so a file holding just a
    // part of the note would be found too.
    EXPECT_EQ(TempFilesHolding("Marigold"), QStringList());
    EXPECT_EQ(note->GetContentAsString(), secret);

    Commit();
    EXPECT_EQ(TempFilesHolding("Marigold"), QStringList());
    const QString id = note->GetId();
    // Lets go of the item before its services are closed, so that the content below comes from the
    // repository and not from this object.
    note.reset();

    // Stored whole, and read back after a restart with the password.
    ASSERT_NO_FATAL_FAILURE(OpenEncrypted());
    auto stored = std::dynamic_pointer_cast<TOxCvNoteItem>(infoSvcs->GetItem(Session(), id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetContentAsString(), secret);
}

} // namespace
