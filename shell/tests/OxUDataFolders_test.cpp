/*
 * Checks how the folders of the default repository are chosen, created and remembered.
 * PrepareDefaultRepository works on loaded TOxMainSettings: with no folder stored it proposes one
 * to a callback, and with a stored one it goes on without the callback's consent. It then sees to
 * the work folder and the repository id file, and hands both folders back. The last case covers
 * the helpers for writable folders and portable paths. Each case runs under its own TOxScopedUser,
 * whose paths take the place of the real home.
 */
#include "OxDMGlobalSettings.h"
#include "OxUAppFolders.h"
#include "OxUDataFolders.h"
#include "OxUMainSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty string as an empty one, so an empty result
// alone does not prove that the file exists.
QString ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(OxUDataFolders, FirstStartProposesTheDocumentsFolderAndPreparesIt)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    QString proposed;
    TOxDefaultRepositoryFolders folders;
    // The callback agrees by copying the proposal to chosen and returning true; false would end
    // the start.
    ASSERT_TRUE(PrepareDefaultRepository(
        settings,
        [&proposed](const QString& proposal, QString& chosen) {
            proposed = proposal;
            chosen = proposal;
            return true;
        },
        folders));
    EXPECT_EQ(proposed, user.Path(QStringLiteral("home/Documents/Ra Devovuduv/")));
    EXPECT_TRUE(QFileInfo(folders.DBDirectory).isDir());
    EXPECT_EQ(folders.LocalWorkDirectory, QDir(folders.DBDirectory).filePath(QStringLiteral("WorkDir")));
    EXPECT_TRUE(QFileInfo(folders.LocalWorkDirectory).isDir());
    const QString id = ReadAll(QDir(folders.DBDirectory).filePath(QStringLiteral("RepositoryId.txt")));
    // The form is a brace, 36 upper-case hex digits or hyphens, and a brace, so an id in lower
    // case would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}$")).match(id).hasMatch()) << id.toStdString();

    // Both settings were stored; the next start asks nothing and keeps the id.
    TOxMainSettings reloaded(locators);
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.Value(QStringLiteral("DefaultReposDBDir")), folders.DBDirectory);
    EXPECT_EQ(reloaded.Value(QStringLiteral("DefaultReposLocalWorkDir")), folders.LocalWorkDirectory);
    TOxDefaultRepositoryFolders again;
    // This callback refuses, so success shows that the stored folders were enough.
    ASSERT_TRUE(PrepareDefaultRepository(
        reloaded, [](const QString&, QString&) { return false; }, again));
    EXPECT_EQ(ReadAll(QDir(again.DBDirectory).filePath(QStringLiteral("RepositoryId.txt"))), id);
}

TEST(OxUDataFolders, CancellingTheFolderChoiceEndsTheStart)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    TOxDefaultRepositoryFolders folders;
    EXPECT_FALSE(PrepareDefaultRepository(
        settings, [](const QString&, QString&) { return false; }, folders));
    // The setting has to stay empty, or the next start would take the refused folder as already
    // chosen.
    EXPECT_TRUE(settings.Value(QStringLiteral("DefaultReposDBDir")).isEmpty());
}

TEST(OxUDataFolders, TheRepositoryIdFile)
{
    TOxScopedUser user;
    const QString folder = user.Path(QStringLiteral("db"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("RepositoryId.txt"));
    QString error;
    // An empty file reads as an empty id and is kept for the agent to judge.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(EnsureRepositoryIdFile(folder, error));
    EXPECT_TRUE(ReadAll(path).isEmpty());
    // One that exists but cannot be read is refused, never replaced.
    QFile::remove(path);
    // A directory under the file's name exists but cannot be opened as a file. Unlike permission
    // bits, this also stops a test run as root.
    QDir().mkpath(path);
    EXPECT_FALSE(EnsureRepositoryIdFile(folder, error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());

    TOxScriptedPrompter prompter;
    // The answer is queued first because the message is shown while PrepareDefaultRepository runs.
    prompter.Answer(mrOk);
    TDMLocators locators;
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    settings.SetValue(QStringLiteral("DefaultReposDBDir"), folder);
    TOxDefaultRepositoryFolders folders;
    EXPECT_FALSE(PrepareDefaultRepository(
        settings, [](const QString&, QString&) { return false; }, folders));
    // A refused folder choice would return false as well; the one message and its text show that
    // the id file was the cause.
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("Error reading repository Id file")));
}

TEST(OxUDataFolders, WritableFoldersAndPortablePaths)
{
    TOxScopedUser user;
    EXPECT_FALSE(CanCreateFilesIn(user.Path(QStringLiteral("missing"))));
    EXPECT_TRUE(CanCreateFilesIn(user.Path(QStringLiteral("home"))));
    // Finding out whether files can be created must leave none behind.
    EXPECT_TRUE(QDir(user.Path(QStringLiteral("home"))).entryList(QDir::Files).isEmpty());
    {
        TOxScriptedPrompter prompter;
        prompter.Answer(mrOk);
        EXPECT_FALSE(CheckFolderWritable(user.Path(QStringLiteral("missing"))));
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("You do not have permission to create files")));
    }

    const QString program = user.Path(QStringLiteral("app"));
    SetInstallFolderForTesting(program);
    // A folder below the program's is stored in relative form: app/Data becomes ../Data, while
    // /srv/Data lies elsewhere and stays absolute.
    EXPECT_EQ(PortableDataDirToStore(program + QStringLiteral("/Data"), program), QStringLiteral("../Data"));
    EXPECT_EQ(PortableDataDirToStore(QStringLiteral("/srv/Data"), program), QStringLiteral("/srv/Data"));
    // The sibling folder appx starts with the same characters as app, so comparing bare prefixes
    // without the separator would wrongly make this path relative.
    EXPECT_EQ(PortableDataDirToStore(program + QStringLiteral("x/Data"), program), program + QStringLiteral("x/Data"));
    SetInstallFolderForTesting(QString());

    EXPECT_TRUE(CreateNeededDirectories(user.Path(QStringLiteral("appdata")), user.Path(QStringLiteral("tmp/CvTemp"))));
    EXPECT_TRUE(QFileInfo(user.Path(QStringLiteral("appdata/localization"))).isDir());
}

} // namespace
