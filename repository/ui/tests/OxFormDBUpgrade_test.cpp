#include "OxFormDBUpgrade.h"
#include "OxSqlite.h"
#include "OxUAppFolders.h"
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

class DBUpgradeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FDbDir = FRoot.filePath(QStringLiteral("db"));
        QDir().mkpath(FDbDir);
        QDir().mkpath(FRoot.filePath(QStringLiteral("bin")));
        SetInstallFolderForTesting(FRoot.filePath(QStringLiteral("bin")));
        QFile script(OxUserDBUpgradeFilePath());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(R"(<VersionLinks>
  <VersionLink versionMajor="2" versionMinor="2"><Tables>
    <Table tableName="Items" userVersionMajor="2" userVersionMinor="2">
      <UpgradeCommands><Command>ALTER TABLE Items ADD COLUMN Added22 INTEGER</Command></UpgradeCommands>
    </Table></Tables></VersionLink>
  <VersionLink versionMajor="2" versionMinor="5"><Tables>
    <Table tableName="Items" userVersionMajor="2" userVersionMinor="5"/></Tables></VersionLink>
</VersionLinks>)");
    }
    void TearDown() override { SetInstallFolderForTesting(QString()); }

    void MakeDatabase(quint32 version)
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        CreateMissingTables(database, { LocalSchemaTable(tnItems) });
        WriteTableVersion(database, QStringLiteral("Items"), version);
    }

    quint32 ItemsVersion()
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        quint32 version = 0;
        ReadTableVersion(database, QStringLiteral("Items"), version);
        return version;
    }

    QTemporaryDir FRoot;
    TOxScopedEnvironment FTmp { "TMPDIR", FRoot.filePath(QStringLiteral("tmp")) };
    QString FDbDir;
};

TEST_F(DBUpgradeDialogTest, AnOlderDatabaseIsUpgradedAfterTheWarning)
{
    MakeDatabase((2u << 16) | 1u);
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    bool dialogShown = false;
    OxWhenModal([&dialogShown] {
        auto* form = qobject_cast<TFormDBUpgrade*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Database version check and upgrade"));
        ASSERT_TRUE(OxWaitUntil([form] { return form->State() != TFormDBUpgrade::stNotRun; }, 20000));
        dialogShown = true;
        EXPECT_EQ(form->State(), TFormDBUpgrade::stCompleted);
        EXPECT_TRUE(form->CloseButton()->isEnabled());
        EXPECT_EQ(form->InfoLabel()->text(),
            QStringLiteral("The upgrade of your personal database has completed successfully"));
        EXPECT_EQ(form->findChild<QProgressBar*>(QStringLiteral("ProgressBarOverall"))->value(), 100);
        OxSaveScreenshot(form, QStringLiteral("FormDBUpgrade"));
        QTest::mouseClick(form->CloseButton(), Qt::LeftButton);
    });
    QString password = QStringLiteral("stale");
    EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(password.isEmpty());
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(FDbDir));
    EXPECT_EQ(ItemsVersion(), (2u << 16) | 5u);
    EXPECT_FALSE(QFile::exists(JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt"))));
}

TEST_F(DBUpgradeDialogTest, ACurrentDatabaseOpensWithoutAQuestion)
{
    MakeDatabase((2u << 16) | 5u);
    TOxScriptedPrompter prompter;
    QString password;
    EXPECT_TRUE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_TRUE(prompter.Asked.isEmpty());
}

TEST_F(DBUpgradeDialogTest, CancelAtTheWarningChangesNothing)
{
    MakeDatabase((2u << 16) | 1u);
    TOxScriptedPrompter prompter;
    prompter.Answer(mrCancel);
    QString password;
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    EXPECT_EQ(ItemsVersion(), (2u << 16) | 1u);
    EXPECT_FALSE(QFile::exists(JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt"))));
}

TEST_F(DBUpgradeDialogTest, AFailedRunClosesWithAbortAndAHigherVersionIsRefused)
{
    MakeDatabase((2u << 16) | 1u);
    {
        QFile lock(JoinPath(FDbDir, QStringLiteral("DBUpgradeLock.txt")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk); // the warning
    prompter.Answer(mrNo); // continue after an unfinished upgrade?
    OxWhenModal([] {
        auto* form = qobject_cast<TFormDBUpgrade*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(OxWaitUntil([form] { return form->State() != TFormDBUpgrade::stNotRun; }, 20000));
        EXPECT_EQ(form->State(), TFormDBUpgrade::stFailed);
        EXPECT_EQ(form->InfoLabel()->styleSheet(), QStringLiteral("color: red;"));
        QTest::keyClick(form, Qt::Key_Escape);
    });
    QString password;
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    ASSERT_EQ(prompter.Asked.size(), 2);
    EXPECT_TRUE(prompter.Asked[1].Text.startsWith(QStringLiteral("Error: a previous attempt at database upgrade")));
    EXPECT_EQ(ItemsVersion(), (2u << 16) | 1u);

    MakeDatabase((2u << 16) | 6u);
    prompter.Answer(mrOk);
    EXPECT_FALSE(CheckAndUpgradeDatabase(FDbDir, password));
    ASSERT_EQ(prompter.Asked.size(), 3);
    EXPECT_TRUE(prompter.Asked[2].Text.startsWith(QStringLiteral("ERROR: Database version checks")));
}

} // namespace
