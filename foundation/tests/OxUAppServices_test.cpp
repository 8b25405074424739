/*
 * Tests the object that holds the program-wide services: its single registration, its application
 * state, the private folders it makes and the start of localisation. AppServices reports the
 * living instance, so each test keeps its instance in a scope that ends before another one is
 * made. The localisation tests prepare a data folder first, with WriteLocalization or with
 * deliberately unusable content, and then check the answer of StartLocalization together with the
 * language and text that result. A start with no usable database must end in built-in texts, not
 * in an error.
 */
#include "OxLocalize.h"
#include "OxSqlite.h"
#include "OxUAppServices.h"
#include "OxUExceptions.h"
#include "OxUndoRedo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Gives the permission bits, or -1 when the path cannot be examined, a value that no real mode
// has.
int ModeOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// An application data folder whose localisation database knows two languages.
void WriteLocalization(const QString& appDataDir)
{
    // SQLite creates a missing database file but not a missing folder, so the folders come first.
    TOxAppServices::CreateNeededDirectories(appDataDir);
    const QString folder = QDir(appDataDir).filePath(TOxAppServices::LocalizationFolderName);
    TOxSqliteDatabase db(QDir(folder).filePath(TOxLocalizationCtlr::DatabaseFileName));
    db.Exec(TOxLocalizationCtlr::DatabaseSchema());
    // The texts below are stored for subsystem 0, the one a new TOxAppServices starts with.
    db.Exec(QStringLiteral("INSERT INTO LclznSubsys (SubsysKey, SubsysId, SubsysName) VALUES (1, 0, 'Corvelle')"));
    const struct {
        int key;
        const char* name;
        const char* text;
    } languages[] = { { 1, "English (US)", "Open" }, { 2, "Deutsch", "Öffnen" } };
    // Each language gets an empty text 0 and a real text 1; the tests ask for text 1, which is
    // "Open" or "Öffnen".
    for (const auto& language : languages) {
        // A new statement is prepared for each language, so no bound value or finished step is
        // left over. Parameters are numbered from 1.
        TOxSqliteStatement addLanguage(db, QStringLiteral("INSERT INTO LclznLangs (LangKey, LangName) VALUES (?, ?)"));
        addLanguage.BindInt64(1, language.key);
        addLanguage.BindText(2, QString::fromUtf8(language.name));
        addLanguage.Step();
        for (int id = 0; id <= 1; ++id) {
            TOxSqliteStatement addText(db,
                QStringLiteral("INSERT INTO LclznTexts (SubsysId, TextMsgId, TextMsg, LangKey) VALUES (0, ?, ?, ?)"));
            addText.BindInt64(1, id);
            addText.BindText(2, id == 0 ? QString() : QString::fromUtf8(language.text));
            addText.BindInt64(3, language.key);
            addText.Step();
        }
    }
}

} // namespace

TEST(OxUAppServices, OneInstanceIsReachableWhileItLives)
{
    // This also fails if an earlier test in the same process left an instance registered.
    EXPECT_EQ(AppServices(), nullptr);
    {
        TOxAppServices services;
        EXPECT_EQ(AppServices(), &services);
        try {
            TOxAppServices second;
            FAIL() << "a second instance was made";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("There can only be one instance of TOxAppServices."));
        }
        EXPECT_EQ(AppServices(), &services) << "the refused second instance unregistered the first";
    }
    // The end of the scope must clear the registration; otherwise AppServices would return a
    // dangling pointer and the next instance would be refused.
    EXPECT_EQ(AppServices(), nullptr);
    TOxAppServices again;
    EXPECT_EQ(AppServices(), &again);
}

TEST(OxUAppServices, StartsCreatedWithTheProgramSubsystemAndAnUnlimitedUndo)
{
    TOxAppServices services;
    EXPECT_EQ(services.GetAppState(), apsCreated);
    EXPECT_EQ(services.GetLclznSubsysId(), 0);
    EXPECT_EQ(services.UndoCtlr().GetMaxUndoSize(), 0);
    EXPECT_EQ(services.LclznCtlr().GetLanguage(), QString());

    // The stored numbers are fixed as 0, 1, 2 and 4, with 3 left out, so renumbering the states
    // shows up here. Exiting is true for the last state alone.
    const struct {
        TOxAppState state;
        int stored;
        bool exiting;
    } cases[] = {
        { apsCreated, 0, false },
        { apsInitialising, 1, false },
        { apsRunning, 2, false },
        { apsExiting, 4, true },
    };
    for (const auto& c : cases) {
        services.SetAppState(c.state);
        EXPECT_EQ(int(services.GetAppState()), c.stored);
        EXPECT_EQ(services.IsExiting(), c.exiting) << c.stored;
    }
}

TEST(OxUAppServices, CreatesTheFoldersPrivateToTheUser)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither "data" nor the folder below it exists, so the parent's mode is tested too; the
    // umlaut shows that names outside ASCII reach the disk properly.
    const QString appData = root.filePath(QStringLiteral("data/Corvelle Ü"));
    TOxAppServices::CreateNeededDirectories(appData);
    const QString localization = QDir(appData).filePath(QStringLiteral("localization"));
    EXPECT_TRUE(QFileInfo(localization).isDir());
    for (const QString& folder : { root.filePath(QStringLiteral("data")), appData, localization })
        EXPECT_EQ(ModeOf(folder), 0700) << folder.toStdString();

    // Folders that exist are used as they are.
    ASSERT_EQ(::chmod(QFile::encodeName(appData).constData(), 0750), 0);
    TOxAppServices::CreateNeededDirectories(appData);
    // The mode set by the user stays at 0750 and is not put back to 0700.
    EXPECT_EQ(ModeOf(appData), 0750);
}

TEST(OxUAppServices, AFolderThatCannotBeMadeRaises)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile file(root.filePath(QStringLiteral("plain file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The three paths are a plain file where the folder should be, a folder below that file, and
    // an empty path.
    for (const QString& appData : { file.fileName(), file.fileName() + QStringLiteral("/below"), QString() }) {
        try {
            TOxAppServices::CreateNeededDirectories(appData);
            ADD_FAILURE() << "made " << appData.toStdString();
        } catch (const EOSError& error) {
            EXPECT_NE(error.ErrorCode(), 0);
            // The empty path has no name that the message could contain, so just the error code is
            // checked for it.
            if (!appData.isEmpty()) {
                EXPECT_TRUE(error.Message().contains(file.fileName())) << error.what();
            }
        }
    }
}

TEST(OxUAppServices, StartLocalizationSelectsTheLanguageOfTheSetting)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString appData = root.filePath(QStringLiteral("Corvelle"));
    WriteLocalization(appData);

    // An empty setting picks English (US). "deutsch" finds "Deutsch" regardless of case, yet the
    // answer keeps the spelling that was passed in. An unknown language is answered unchanged too,
    // but leaves no language selected, so the caller's own text is returned.
    const struct {
        const char* setting;
        const char* answer;
        const char* language;
        const char* text;
    } cases[] = {
        { "", "English (US)", "English (US)", "Open" },
        { "deutsch", "deutsch", "Deutsch", "Öffnen" },
        { "Klingon", "Klingon", "", "built-in" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Declared inside the loop so that it is gone before the next round; a second living
        // instance would raise.
        TOxAppServices services;
        EXPECT_EQ(services.StartLocalization(appData, QString::fromUtf8(c.setting)), QString::fromUtf8(c.answer));
        EXPECT_EQ(services.LclznCtlr().GetDBDirectory(), QDir(appData).filePath(QStringLiteral("localization")));
        EXPECT_EQ(services.LclznCtlr().GetLanguage(), QString::fromUtf8(c.language));
        EXPECT_EQ(GetLocalizedText(1, QStringLiteral("built-in")), QString::fromUtf8(c.text));
    }
}

TEST(OxUAppServices, StartLocalizationNeverStopsTheStart)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString withoutTexts = root.filePath(QStringLiteral("empty"));
    TOxAppServices::CreateNeededDirectories(withoutTexts);
    const QString broken = root.filePath(QStringLiteral("broken"));
    TOxAppServices::CreateNeededDirectories(broken);
    // The file has the right name but its bytes do not form an SQLite database, so opening or
    // reading it has to fail.
    QFile garbage(QDir(broken).filePath(QStringLiteral("localization/") + TOxLocalizationCtlr::DatabaseFileName));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(1024, '\x7f'));
    // Closing writes out the buffered bytes before the services try to read the file.
    garbage.close();

    // The cases run from folders without a database, over an unreadable database, to a folder that
    // does not exist. Each gives the default language as its answer while none is really selected.
    for (const QString& appData : { withoutTexts, broken, root.filePath(QStringLiteral("never made")) }) {
        SCOPED_TRACE(appData.toStdString());
        TOxAppServices services;
        EXPECT_EQ(services.StartLocalization(appData, QString()), QStringLiteral("English (US)"));
        EXPECT_EQ(services.LclznCtlr().GetLanguage(), QString());
        EXPECT_EQ(GetLocalizedText(1, QStringLiteral("built-in")), QStringLiteral("built-in"));
    }
}
