/*
 * Builds small SQLite localisation databases in temporary folders and checks how the controller
 * loads them and answers texts. TLocalizationFolder writes the tables and rows; the fixture fills
 * one folder and loads it, leaving the language unset. Results are checked through return values,
 * error codes and exceptions, and several tests make a later load fail to see that the earlier
 * data stays. The last tests reach the texts through free functions that use the application
 * services and fall back to a default.
 */
#include "OxLocalize.h"
#include "OxSqlite.h"
#include "OxUAppServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of LclznTexts, with the text in UTF-8.
struct TTextRow {
    int TId;
    int SubsysId;
    int TextMsgId;
    const char* TextMsg;
    int LangKey;
};

// LangKey 1 is English and 2 is German; French, key 3, has no rows. Row 24 is a text that exists
// but is empty, and row 25 repeats the id of row 21, so tests can tell an empty text from a
// missing one and see which duplicate counts.
const TTextRow kTexts[] = {
    { 1, 0, 0, "", 1 },
    { 2, 0, 1, "Open", 1 },
    { 3, 0, 2, "Close", 1 },
    { 4, 0, 3, "Save", 1 },
    { 5, 1, 0, "", 1 },
    { 6, 1, 1, "Upgrade now", 1 },
    { 20, 0, 0, "", 2 },
    { 21, 0, 1, "Öffnen", 2 },
    // German lacks text 2: text 3 must not slide onto id 2.
    { 23, 0, 3, "Speichern", 2 },
    { 24, 0, 4, "", 2 },
    { 25, 0, 1, "Aufmachen", 2 },
    { 26, 1, 1, "Jetzt aktualisieren", 2 },
};

// A localisation folder with its database, under a name with non-ASCII letters.
class TLocalizationFolder {
public:
    // QTemporaryDir replaces the X characters with a unique ending and removes the folder when
    // this object is destroyed.
    TLocalizationFolder()
        : FDir(QDir::tempPath() + QStringLiteral("/OxLocalize-Übersetzung-XXXXXX"))
    {
    }

    QString Path() const { return FDir.path(); }
    QString DatabaseFile() const { return QDir(Path()).filePath(TOxLocalizationCtlr::DatabaseFileName); }

    // Tests pass a schema of their own to leave tables out. The connection closes at the end of
    // the method, before the file is opened again.
    void CreateTables(const QString& schema = TOxLocalizationCtlr::DatabaseSchema())
    {
        TOxSqliteDatabase db(DatabaseFile());
        db.Exec(schema);
    }

    void Fill()
    {
        CreateTables();
        TOxSqliteDatabase db(DatabaseFile());
        // Joins the inserts in one transaction, where SQLite would otherwise commit each by
        // itself. It is declared after db and so is destroyed before the connection.
        TOxSqliteTransaction transaction(db);
        AddLanguage(db, 1, QStringLiteral("English (US)"));
        AddLanguage(db, 2, QStringLiteral("Deutsch"));
        AddLanguage(db, 3, QStringLiteral("Français"));
        // Stored out of order: positions follow SubsysId, not the rows.
        AddSubsystem(db, 11, 1, QStringLiteral("Upgrade"));
        AddSubsystem(db, 10, 0, QStringLiteral("Corvelle"));
        for (const TTextRow& row : kTexts)
            AddText(db, row);
        transaction.Commit();
    }

    static void AddLanguage(TOxSqliteDatabase& db, int key, const QString& name)
    {
        TOxSqliteStatement insert(
            db, QStringLiteral("INSERT INTO LclznLangs (LangKey, LangName, LangCharset) VALUES (?, ?, 0)"));
        // SQLite numbers its parameters from 1, and the insert is carried out by Step.
        insert.BindInt64(1, key);
        insert.BindText(2, name);
        insert.Step();
    }

    static void AddSubsystem(TOxSqliteDatabase& db, int key, int id, const QString& name)
    {
        TOxSqliteStatement insert(
            db, QStringLiteral("INSERT INTO LclznSubsys (SubsysKey, SubsysId, SubsysName) VALUES (?, ?, ?)"));
        insert.BindInt64(1, key);
        insert.BindInt64(2, id);
        insert.BindText(3, name);
        insert.Step();
    }

    static void AddText(TOxSqliteDatabase& db, const TTextRow& row)
    {
        TOxSqliteStatement insert(db,
            QStringLiteral(
                "INSERT INTO LclznTexts (TId, SubsysId, TextMsgId, TextMsg, LangKey) VALUES (?, ?, ?, ?, ?)"));
        insert.BindInt64(1, row.TId);
        insert.BindInt64(2, row.SubsysId);
        insert.BindInt64(3, row.TextMsgId);
        insert.BindText(4, QString::fromUtf8(row.TextMsg));
        insert.BindInt64(5, row.LangKey);
        insert.Step();
    }

    // Opens its own connection, for adding a row after Fill has finished.
    void AddText(const TTextRow& row)
    {
        TOxSqliteDatabase db(DatabaseFile());
        AddText(db, row);
    }

private:
    QTemporaryDir FDir;
};

class OxLocalizeLoaded : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a loaded
    // controller. No language is chosen yet.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.Path()).exists());
        folder.Fill();
        ctlr.SetDBDirectory(folder.Path());
        ASSERT_TRUE(ctlr.Load());
    }

    // Drops the result of GetText, so a missing text and an empty one look alike; tests that need
    // the difference call the controller directly.
    QString Text(int subsys, int id)
    {
        QString text;
        ctlr.GetText(subsys, id, text);
        return text;
    }

    // Declared before the controller, so the folder is removed after the controller is gone.
    TLocalizationFolder folder;
    TOxLocalizationCtlr ctlr;
};

QStringList LanguageNames(const TOxLocalizationCtlr& ctlr)
{
    TOxStringList names;
    // Must vanish from the result: GetLanguageNames has to replace what the list holds, not add to
    // it.
    names.Add(QStringLiteral("left over"));
    ctlr.GetLanguageNames(names);
    return names.ToStringList();
}

} // namespace

// Expected conditions are reported by a false result and a code: 2 for no folder name, 3 for a
// folder that does not exist, 4 for a missing database or text table. No language names may be
// offered after any of them.
TEST(OxLocalize, LoadReportsWhatIsMissing)
{
    TLocalizationFolder empty;
    TLocalizationFolder onlyLanguages;
    onlyLanguages.CreateTables(
        QStringLiteral("CREATE TABLE LclznLangs (LangKey INTEGER, LangName TEXT, LangCharset INTEGER)"));
    struct Case {
        const char* name;
        QString directory;
        int code;
    };
    const Case cases[] = {
        { "no folder set", QString(), 2 },
        { "blank folder", QStringLiteral("  "), 2 },
        { "missing folder", empty.Path() + QStringLiteral("/absent"), 3 },
        { "folder without the database", empty.Path(), 4 },
        { "database without the text table", onlyLanguages.Path(), 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOxLocalizationCtlr ctlr;
        ctlr.SetDBDirectory(c.directory);
        EXPECT_FALSE(ctlr.Load());
        EXPECT_EQ(ctlr.GetLastError(), c.code);
        EXPECT_EQ(LanguageNames(ctlr), QStringList());
    }
    // SQLite by default creates a missing file on opening, so this shows that a failed load leaves
    // the folder as it was.
    EXPECT_FALSE(QFile::exists(QDir(empty.Path()).filePath(TOxLocalizationCtlr::DatabaseFileName)))
        << "Load created an empty database";
    EXPECT_EQ(TOxLocalizationCtlr::ErrorText(4),
        QStringLiteral("Database tables do not exist in specified database directory"));
}

TEST_F(OxLocalizeLoaded, LanguagesAndSubsystemsComeInTheirOrder)
{
    EXPECT_EQ(ctlr.GetLastError(), 0);
    EXPECT_EQ(LanguageNames(ctlr),
        (QStringList { QStringLiteral("English (US)"), QStringLiteral("Deutsch"), QStringLiteral("Français") }));
    EXPECT_EQ(ctlr.GetSubsystemNames().ToStringList(),
        (QStringList { QStringLiteral("Corvelle"), QStringLiteral("Upgrade") }));
    // Loading does not pick a language by itself.
    EXPECT_EQ(ctlr.GetLanguage(), QString());
}

TEST_F(OxLocalizeLoaded, GetTextAnswersTheTextOrTheReason)
{
    struct Case {
        const char* language;
        int subsys;
        int id;
        bool found;
        const char* text;
        int code;
    };
    // The order matters, because the chosen language lasts from one case to the next: the case
    // without a language must come first. Code 5 means no language, 6 an unknown subsystem and 7 a
    // missing text. German text 4 is found though empty, because its row exists.
    const Case cases[] = {
        { nullptr, 0, 1, false, "", 5 },
        { "English (US)", 0, 1, true, "Open", 0 },
        { "English (US)", 0, 3, true, "Save", 0 },
        { "English (US)", 1, 1, true, "Upgrade now", 0 },
        { "English (US)", 0, 4, false, "", 7 },
        { "English (US)", 0, -1, false, "", 7 },
        { "English (US)", 2, 1, false, "", 6 },
        { "English (US)", -1, 1, false, "", 6 },
        { "Deutsch", 0, 1, true, "Öffnen", 0 },
        { "Deutsch", 0, 2, false, "", 7 },
        { "Deutsch", 0, 3, true, "Speichern", 0 },
        { "Deutsch", 0, 4, true, "", 0 },
        { "Deutsch", 1, 1, true, "Jetzt aktualisieren", 0 },
        { "Français", 0, 1, false, "", 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.language ? c.language : "no language") << " " << c.subsys << "/" << c.id);
        if (c.language)
            ctlr.SetLanguage(QString::fromUtf8(c.language));
        // The old content shows whether a failed lookup clears the output.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(ctlr.GetText(c.subsys, c.id, text), c.found);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_EQ(ctlr.GetLastError(), c.code);
    }
}

TEST_F(OxLocalizeLoaded, PaddedTextHasABlankOnEachSide)
{
    ctlr.SetLanguage(QStringLiteral("English (US)"));
    QString text;
    EXPECT_TRUE(ctlr.GetPaddedText(0, 2, text));
    EXPECT_EQ(text, QStringLiteral(" Close "));
    // The variable still holds the padded text from before; a failure must empty it and not leave
    // two blanks.
    EXPECT_FALSE(ctlr.GetPaddedText(0, 9, text));
    EXPECT_EQ(text, QString());
}

TEST_F(OxLocalizeLoaded, LanguageIsChosenByNameWithoutRegardToCase)
{
    ctlr.SetLanguage(QStringLiteral("english (us)"));
    EXPECT_EQ(ctlr.GetLanguage(), QStringLiteral("English (US)"));
    // Needs case folding beyond ASCII, as Ç has to match ç. The controller then answers with the
    // stored spelling.
    ctlr.SetLanguage(QStringLiteral("FRANÇAIS"));
    EXPECT_EQ(ctlr.GetLanguage(), QStringLiteral("Français"));

    try {
        ctlr.SetLanguage(QStringLiteral("Klingon"));
        FAIL() << "an unknown language was accepted";
    } catch (const EOxLangNotSupported& error) {
        EXPECT_EQ(
            error.Message(), QStringLiteral("TOxLocalizationCtlr.SetLanguage: Language \"Klingon\" is not supported"));
    }
    // The failed choice also drops the language that was set, so the lookup below reports 5
    // instead of giving a French result.
    EXPECT_EQ(ctlr.GetLanguage(), QString());
    QString text;
    EXPECT_FALSE(ctlr.GetText(0, 1, text));
    EXPECT_EQ(ctlr.GetLastError(), 5);
}

TEST_F(OxLocalizeLoaded, SeveralRowsForOneIdKeepTheFirst)
{
    // Rows 21 and 25 both give German text 1; the one from row 21 must win.
    ctlr.SetLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(Text(0, 1), QStringLiteral("Öffnen"));
}

TEST_F(OxLocalizeLoaded, AFailedLoadKeepsWhatWasLoaded)
{
    ctlr.SetLanguage(QStringLiteral("Deutsch"));

    // Changing the folder alone discards nothing, and neither does the failed load: text 3 is
    // still answered from the first one.
    ctlr.SetDBDirectory(folder.Path() + QStringLiteral("/absent"));
    EXPECT_FALSE(ctlr.Load());
    EXPECT_EQ(ctlr.GetLastError(), 3);
    EXPECT_EQ(Text(0, 3), QStringLiteral("Speichern"));

    // A text of a subsystem that does not exist stops the load as a whole.
    folder.AddText({ 99, 7, 1, "orphan", 1 });
    ctlr.SetDBDirectory(folder.Path());
    // Only subsystems 0 and 1 exist, so the text for 7 raises an error that names its TId, 99,
    // where a missing folder gives just a code.
    try {
        ctlr.Load();
        FAIL() << "a text of an unknown subsystem was accepted";
    } catch (const EListError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("TOxLocalizationCtlr.Load: Text 99"))) << error.what();
    }
    // The language and the texts survive the exception, so a load must not replace the old data
    // before the new data is complete.
    EXPECT_EQ(ctlr.GetLanguage(), QStringLiteral("Deutsch"));
    EXPECT_EQ(Text(0, 3), QStringLiteral("Speichern"));
    EXPECT_EQ(LanguageNames(ctlr).size(), 3);
}

TEST(OxLocalize, ADatabaseErrorRaisesAndKeepsWhatWasLoaded)
{
    TLocalizationFolder good;
    good.Fill();
    TOxLocalizationCtlr ctlr;
    ctlr.SetDBDirectory(good.Path());
    ASSERT_TRUE(ctlr.Load());
    ctlr.SetLanguage(QStringLiteral("English (US)"));

    // Has the language and text tables, so the load goes past the answer 4 and fails with an
    // exception on the missing subsystem table.
    TLocalizationFolder noSubsystems;
    noSubsystems.CreateTables(
        QStringLiteral("CREATE TABLE LclznLangs (LangKey INTEGER, LangName TEXT, LangCharset INTEGER);"
                       "CREATE TABLE LclznTexts (TId INTEGER, SubsysId INTEGER, TextMsgId INTEGER,"
                       " TextMsg TEXT, LangKey INTEGER);"));
    TLocalizationFolder garbage;
    QFile file(garbage.DatabaseFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes do not form an SQLite header, so the file exists but cannot be read as a
    // database. It is closed before the load to get the bytes written.
    file.write(QByteArray(2048, 'z'));
    file.close();

    // Both failures hit the same controller in turn, and after each the English texts must still
    // be there.
    for (const QString& directory : { noSubsystems.Path(), garbage.Path() }) {
        SCOPED_TRACE(directory.toStdString());
        ctlr.SetDBDirectory(directory);
        EXPECT_THROW(ctlr.Load(), EOxLocalization);
        QString text;
        EXPECT_TRUE(ctlr.GetText(0, 2, text));
        EXPECT_EQ(text, QStringLiteral("Close"));
    }
}

TEST_F(OxLocalizeLoaded, ReloadKeepsTheLanguageWhileItExists)
{
    ctlr.SetLanguage(QStringLiteral("deutsch"));
    // The language was given in lower case, and after the reload it is still selected under its
    // stored name.
    ASSERT_TRUE(ctlr.Load());
    EXPECT_EQ(ctlr.GetLanguage(), QStringLiteral("Deutsch"));
    EXPECT_EQ(Text(0, 1), QStringLiteral("Öffnen"));

    {
        // The block ends the statement and then the connection before the controller loads again.
        TOxSqliteDatabase db(folder.DatabaseFile());
        TOxSqliteStatement remove(db, QStringLiteral("DELETE FROM LclznLangs WHERE LangName = ?"));
        remove.BindText(1, QStringLiteral("Deutsch"));
        remove.Step();
    }
    // The German texts remain without their language, and the load accepts that, unlike a text
    // whose subsystem is missing. The selection is cleared because its name is gone.
    ASSERT_TRUE(ctlr.Load());
    EXPECT_EQ(ctlr.GetLanguage(), QString());
    EXPECT_EQ(LanguageNames(ctlr), (QStringList { QStringLiteral("English (US)"), QStringLiteral("Français") }));
}

TEST(OxLocalizedText, DefaultsWithoutApplicationServices)
{
    // The test needs the absence of a services object. OxLocalizeLoaded runs earlier by default,
    // so the one created there must have left no pointer behind.
    ASSERT_EQ(AppServices(), nullptr);
    EXPECT_EQ(GetLocalizedText(1, QStringLiteral("Open")), QStringLiteral("Open"));
    // The default comes back as given, without the blanks that a found text would get.
    EXPECT_EQ(GetLocalizedPaddedText(1, QStringLiteral("Open")), QStringLiteral("Open"));
}

TEST_F(OxLocalizeLoaded, ProgramTextsComeFromTheApplicationServices)
{
    // Brings its own controller, so the fixture contributes just the filled folder. The free
    // functions find this object without being handed it.
    TOxAppServices services;
    services.LclznCtlr().SetDBDirectory(folder.Path());
    ASSERT_TRUE(services.LclznCtlr().Load());

    struct Case {
        const char* language;
        int subsysId;
        int id;
        const char* expected;
        const char* expectedPadded;
    };
    // As above, the case without a language must stay first. Whatever cannot be found yields the
    // unpadded default, and so does an empty text: German text 4 counts as found in GetText but
    // gives the default here.
    const Case cases[] = {
        { nullptr, 0, 1, "default", "default" },
        { "English (US)", 0, 1, "Open", " Open " },
        { "English (US)", 0, 0, "default", "default" },
        { "English (US)", 0, 99, "default", "default" },
        { "English (US)", 0, -3, "default", "default" },
        { "English (US)", 1, 1, "Upgrade now", " Upgrade now " },
        { "English (US)", 5, 1, "default", "default" },
        { "Deutsch", 0, 2, "default", "default" },
        { "Deutsch", 0, 4, "default", "default" },
        { "Deutsch", 0, 3, "Speichern", " Speichern " },
    };
    const QString defaultText = QStringLiteral("default");
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << (c.language ? c.language : "no language") << " " << c.subsysId << "/" << c.id);
        if (c.language)
            services.LclznCtlr().SetLanguage(QString::fromUtf8(c.language));
        // The free functions take no subsystem, so it has to be set on the services before each
        // lookup.
        services.SetLclznSubsysId(c.subsysId);
        EXPECT_EQ(GetLocalizedTextEx(c.id, defaultText), QString::fromUtf8(c.expected));
        EXPECT_EQ(GetLocalizedPaddedTextEx(c.id, defaultText), QString::fromUtf8(c.expectedPadded));
    }

    // The loop ends with German selected, so the language has to be set again for the English
    // results below.
    services.SetLclznSubsysId(0);
    services.LclznCtlr().SetLanguage(QStringLiteral("English (US)"));
    // The short form takes the id as an unsigned 16-bit number.
    EXPECT_EQ(GetLocalizedText(quint16(0x10002), defaultText), QStringLiteral("Close"));
    // The value is 65538. Cut to 16 bits it becomes 2, the text Close, while this form keeps it
    // whole and finds nothing.
    EXPECT_EQ(GetLocalizedTextEx(0x10002, defaultText), defaultText);
    EXPECT_EQ(GetLocalizedPaddedText(3, defaultText), QStringLiteral(" Save "));
}
