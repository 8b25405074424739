/*
 * Tests how TOxDBUpgrader walks an XML script of version links over a repository database and what
 * it leaves behind. Each test builds a database at a chosen version in a temporary folder, writes
 * a script, calls NeedsUpgrade or Upgrade, then reads the database again through a connection of
 * its own. Three things are compared: the result or exception, the recorded table versions, and
 * the lock file, which stays after a run that began and failed and goes after one that completed.
 * Setup faults and refused passwords surface as exceptions, while a failing link gives false with
 * a code in ErrorInfo.
 */
#include "OxDBUpgrader.h"
#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"
#include "support/OxLogPairFixtures.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <OxTestSupport.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Packs a version so that plain integer comparison follows version order: 2.5 becomes (2 << 16) |
// 5 = 131077, and 2.10 ranks above 2.9 because the minor part is a number, not decimal digits.
constexpr quint32 V(int major, int minor)
{
    return (quint32(major) << 16) | quint32(minor);
}

// Link 2.1 is at the starting version used by these tests, so it must be skipped. Link 2.2 creates
// UpgradeLog and link 2.5 inserts into it, so running them out of order would fail in SQL.
// NoSuchTable is not in the database the fixture makes, and a run must still succeed with it
// listed. %EXES22% has to be replaced, by nothing or by a PostUpgradeExes element, before the text
// is written out.
const char* ThreeLinkScript = R"(<?xml version="1.0"?>
<VersionLinks>
  <VersionLink versionMajor="2" versionMinor="1">
    <Tables><Table tableName="Items" userVersionMajor="2" userVersionMinor="1"/></Tables>
  </VersionLink>
  <VersionLink versionMajor="2" versionMinor="2">
    <PreUpgradeCommands><Command>CREATE TABLE UpgradeLog (Step TEXT)</Command></PreUpgradeCommands>
    <Tables>
      <Table tableName="Items" userVersionMajor="2" userVersionMinor="2">
        <UpgradeCommands><Command>ALTER TABLE Items ADD COLUMN Added22 INTEGER</Command></UpgradeCommands>
      </Table>
      <Table tableName="NoSuchTable" userVersionMajor="2" userVersionMinor="2"/>
    </Tables>
    <PostUpgradeCommands><Command>INSERT INTO UpgradeLog VALUES ('2.2')</Command></PostUpgradeCommands>
    %EXES22%
  </VersionLink>
  <VersionLink versionMajor="2" versionMinor="5">
    <Tables><Table tableName="Items" userVersionMajor="2" userVersionMinor="5"/></Tables>
    <PostUpgradeCommands><Command>INSERT INTO UpgradeLog VALUES ('2.5')</Command></PostUpgradeCommands>
  </VersionLink>
</VersionLinks>
)";

// Gives each test its own root folder with a database folder and a program folder as siblings, so
// a path such as ../outside leaves the program folder but stays inside the temporary root. The
// helpers open the database in local scopes, which ends their connection before the upgrader works
// on the file.
class DBUpgraderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // paths built on a missing root.
        ASSERT_TRUE(FRoot.isValid());
        FDbDir = FRoot.filePath(QStringLiteral("db"));
        FProgramDir = FRoot.filePath(QStringLiteral("bin"));
        QDir().mkpath(FDbDir);
        QDir().mkpath(FProgramDir);
        FUpgrader.SetDatabaseDir(FDbDir);
        // The tmp folder is named here but not created, unlike the db and bin folders above.
        FUpgrader.TempDir = FRoot.filePath(QStringLiteral("tmp"));
        FUpgrader.DBVersionIndicatorTableName = QStringLiteral("Items");
        FUpgrader.DBUpgradeFilePath = FRoot.filePath(QStringLiteral("UserDBUpgrade.xml"));
        FUpgrader.ProgramFolder = FProgramDir;
        // Records each report as its text, a space and the percentage. A report with empty text
        // therefore shows up as " 100", with a leading space.
        FUpgrader.OnNextVersionProgress = [this](QObject*, const QString& text, quint16 percent) {
            FVersionProgress << QStringLiteral("%1 %2").arg(text).arg(percent);
        };
    }

    // A database whose Items table says it is at the version; encrypted
    // with the password when one is given.
    void MakeDatabase(quint32 itemsVersion, const QString& password = QString())
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName), sofReadWrite | sofCreate, password);
        // Creates the Items table alone, which is enough for the indicator check; tests that need
        // the whole schema call CreateMissingTables without a list instead.
        CreateMissingTables(database, { LocalSchemaTable(tnItems) });
        WriteTableVersion(database, QStringLiteral("Items"), itemsVersion);
    }

    // Opening with WriteOnly truncates the file, so a second call in the same test replaces the
    // earlier script. The function returns void because the ASSERT macros leave it with a plain
    // return.
    void WriteScript(const QString& text)
    {
        QFile file(FUpgrader.DBUpgradeFilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Writes a shell script as the upgrade program. The name is joined to the program folder as it
    // stands, so "../outside" puts the file beside that folder.
    void WriteProgram(const QString& name, const QString& body)
    {
        const QString path = JoinPath(FProgramDir, name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Must be closed before it is run: the buffered text has to reach the disk, and Linux
        // refuses to execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Reads the recorded version through a fresh connection, so the result is what the file holds
    // and not something the upgrader remembers. The value starts at 0, which equals none of the
    // versions the tests expect.
    quint32 ItemsVersion(const QString& password = QString())
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName), sofReadWrite, password);
        quint32 version = 0;
        ReadTableVersion(database, QStringLiteral("Items"), version);
        return version;
    }

    QStringList LogRows(const QString& password = QString())
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName), sofReadWrite, password);
        QStringList rows;
        // A run that stopped before link 2.2 has no UpgradeLog table; that is reported as no rows
        // instead of an SQL error.
        if (!TableExists(database, QStringLiteral("UpgradeLog")))
            return rows;
        // Ordering by rowid returns the steps in the order they were inserted, which is how the
        // tests see the order of the links.
        TOxSqliteStatement statement(database, QStringLiteral("SELECT Step FROM UpgradeLog ORDER BY rowid"));
        while (statement.Step())
            rows << statement.ColumnText(0);
        return rows;
    }

    // The lock lies inside the database folder, so removing that folder also removes the trace of
    // an unfinished run.
    QString LockPath() const { return JoinPath(FDbDir, TOxDBUpgrader::LockFileName); }

    // Declared first and so destroyed last: the upgrader is gone before the temporary folder is
    // deleted.
    QTemporaryDir FRoot;
    QString FDbDir;
    QString FProgramDir;
    TOxDBUpgrader FUpgrader;
    QStringList FVersionProgress;
};

// Starts at 2.1, so link 2.1 is passed over and links 2.2 and 2.5 are applied.
TEST_F(DBUpgraderTest, AnOlderDatabaseGetsTheLaterLinksInOrder)
{
    MakeDatabase(V(2, 1));
    WriteScript(QString::fromLatin1(ThreeLinkScript).replace(QStringLiteral("%EXES22%"), QString()));
    EXPECT_TRUE(FUpgrader.NeedsUpgrade());
    ASSERT_TRUE(FUpgrader.Upgrade());
    // Two links are due, so the first is reported at 0 percent and the second at 50, followed by a
    // closing 100 without text. The minor number is padded to two digits, which turns 2.2 into
    // 2.02.
    EXPECT_EQ(FVersionProgress,
        QStringList({ QStringLiteral("Applying changes for version 2.02 0"),
            QStringLiteral("Applying changes for version 2.05 50"), QStringLiteral(" 100") }));
    EXPECT_EQ(LogRows(), QStringList({ QStringLiteral("2.2"), QStringLiteral("2.5") }));
    EXPECT_EQ(ItemsVersion(), V(2, 5));
    EXPECT_FALSE(QFile::exists(LockPath()));
    EXPECT_FALSE(FUpgrader.NeedsUpgrade());

    // A second run finds every link at or below the database's version.
    FVersionProgress.clear();
    EXPECT_TRUE(FUpgrader.Upgrade());
    EXPECT_TRUE(FVersionProgress.isEmpty());
    // A link applied twice would have added another row, so two rows show that the second run
    // executed no commands.
    EXPECT_EQ(LogRows().size(), 2);
}

// Follows one broken upgrade through its whole life: the program fails, the lock stays, the next
// runs meet the lock, and a repaired program lets the upgrade complete.
TEST_F(DBUpgraderTest, APostUpgradeProgramGetsTheFolderAsOneArgumentAndItsFailureKeepsTheLock)
{
    MakeDatabase(V(2, 1));
    const QString exes = QStringLiteral("<PostUpgradeExes><Command>upgrade-step</Command></PostUpgradeExes>");
    WriteScript(QString::fromLatin1(ThreeLinkScript).replace(QStringLiteral("%EXES22%"), exes));
    const QString argsFile = FRoot.filePath(QStringLiteral("args.txt"));
    // Saves just its first argument and then fails. Had the folder been passed as a separate
    // argument, the file would lack the path and the comparison below would show it.
    WriteProgram(QStringLiteral("upgrade-step"), QStringLiteral("printf '%s' \"$1\" > '%1'\nexit 1").arg(argsFile));

    // A failing program is reported through the return value and ErrorInfo, not by an exception.
    EXPECT_FALSE(FUpgrader.Upgrade());
    EXPECT_EQ(FUpgrader.ErrorInfo().Code, 3);
    EXPECT_EQ(FUpgrader.ErrorInfo().Text, QStringLiteral("Error running executable file upgrade-step"));
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("-udbdir=") + FDbDir);
    // The link's SQL work was done before the program ran; the next link was not.
    EXPECT_EQ(LogRows(), QStringList({ QStringLiteral("2.2") }));
    QFile lock(LockPath());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    EXPECT_TRUE(lock.readAll().startsWith("Upgrade started by "));

    // The next run notices the unfinished one.
    EXPECT_THROW(FUpgrader.Upgrade(), EOxDBIncompleteUpgradeDetected);
    bool asked = false;
    // The flag arrives as false, so a handler that does nothing declines. Upgrade then returns
    // false instead of throwing, and the lock stays for the next run.
    FUpgrader.OnIncompleteUpgradeDiscovery = [&asked](QObject*, bool& continueFlag) {
        asked = true;
        EXPECT_FALSE(continueFlag);
    };
    EXPECT_FALSE(FUpgrader.Upgrade());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(QFile::exists(LockPath()));

    // Repaired program, user agrees: the run finishes and the lock goes.
    WriteProgram(QStringLiteral("upgrade-step"), QStringLiteral("exit 0"));
    FUpgrader.OnIncompleteUpgradeDiscovery = [](QObject*, bool& continueFlag) { continueFlag = true; };
    EXPECT_TRUE(FUpgrader.Upgrade());
    EXPECT_FALSE(QFile::exists(LockPath()));
}

// Covers a relative path that climbs out, an absolute path to an existing program, and a plain
// name with no file behind it. All three must give the same "not found" error.
TEST_F(DBUpgraderTest, ProgramsOutsideTheProgramFolderAreNeverRun)
{
    const QString outside = FRoot.filePath(QStringLiteral("outside"));
    // This program would exit with 0, so if it were run the upgrade would get past it and the
    // expected failure would not appear.
    WriteProgram(QStringLiteral("../outside"), QStringLiteral("exit 0"));
    // Makes sure the outside program really exists; otherwise the first two entries would be
    // turned down just for being absent.
    ASSERT_TRUE(QFile::exists(outside));
    for (const QString& entry : { QStringLiteral("../outside"), outside, QStringLiteral("missing-tool") }) {
        SCOPED_TRACE(entry.toStdString());
        // Each round leaves a lock and a partly upgraded database, so the folder is rebuilt to let
        // the next entry start from 2.1 with no lock.
        QDir(FDbDir).removeRecursively();
        QDir().mkpath(FDbDir);
        MakeDatabase(V(2, 1));
        WriteScript(QString::fromLatin1(ThreeLinkScript)
                        .replace(QStringLiteral("%EXES22%"),
                            QStringLiteral("<PostUpgradeExes><Command>%1</Command></PostUpgradeExes>").arg(entry)));
        EXPECT_FALSE(FUpgrader.Upgrade());
        EXPECT_EQ(FUpgrader.ErrorInfo().Code, 3);
        EXPECT_TRUE(
            FUpgrader.ErrorInfo().Text.startsWith(QStringLiteral("Error: A needed upgrade program was not found: ")));
        EXPECT_TRUE(QFile::exists(LockPath()));
    }
}

// Ahead is recorded at 2.9 while the link brings it to 2.5. Items at 2.1 makes the link due, and
// the conflict must then stop the run with code 2 instead of lowering Ahead.
TEST_F(DBUpgraderTest, ATableAboveItsLinkFailsTheRun)
{
    MakeDatabase(V(2, 1));
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        database.Exec(QStringLiteral("CREATE TABLE Ahead (Id INTEGER)"));
        WriteTableVersion(database, QStringLiteral("Ahead"), V(2, 9));
    }
    WriteScript(QStringLiteral(R"(<VersionLinks>
  <VersionLink versionMajor="2" versionMinor="5"><Tables>
    <Table tableName="Ahead" userVersionMajor="2" userVersionMinor="5"/>
    <Table tableName="Items" userVersionMajor="2" userVersionMinor="5"/>
  </Tables></VersionLink></VersionLinks>)"));
    EXPECT_FALSE(FUpgrader.Upgrade());
    EXPECT_EQ(FUpgrader.ErrorInfo().Code, 2);
    EXPECT_TRUE(QFile::exists(LockPath()));
}

// MakeDatabase is deliberately not called, so there is no version to compare with: NeedsUpgrade
// answers false, and Upgrade still succeeds and clears its lock.
TEST_F(DBUpgraderTest, NoIndicatorTableCompletesAndRemovesTheLock)
{
    WriteScript(QStringLiteral(
        R"(<VersionLinks><VersionLink versionMajor="2" versionMinor="5"><Tables/></VersionLink></VersionLinks>)"));
    EXPECT_FALSE(FUpgrader.NeedsUpgrade());
    EXPECT_TRUE(FUpgrader.Upgrade());
    EXPECT_FALSE(QFile::exists(LockPath()));
    // No database file was made by looking.
    EXPECT_FALSE(QFile::exists(JoinPath(FDbDir, OxRepositoryDatabaseFileName)));
}

// Goes through the faults that are thrown to the caller instead of being stored in ErrorInfo: a
// corrupt script, a database newer than the program, a missing script, and settings left unset.
TEST_F(DBUpgraderTest, ScriptAndVersionFaultsRaiseBeforeAnythingChanges)
{
    // The link has no Tables element at all, which counts as corrupt. An empty Tables element, as
    // other tests here use, is accepted.
    const QString noTables
        = QStringLiteral(R"(<VersionLinks><VersionLink versionMajor="2" versionMinor="5"/></VersionLinks>)");
    MakeDatabase(V(2, 5));
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        database.Exec(QStringLiteral("CREATE TABLE Other (Id INTEGER)"));
        WriteTableVersion(database, QStringLiteral("Other"), V(2, 0));
    }
    // The indicator is current, so NeedsUpgrade reads the script's last link.
    WriteScript(noTables);
    EXPECT_THROW(FUpgrader.NeedsUpgrade(), EOxDBUpgraderUpgradeFileCorrupt);
    // Cut off in the middle of a tag, so it is not well-formed XML; it must give the same
    // exception as the well-formed script without Tables.
    WriteScript(QStringLiteral("<VersionLinks><VersionLink"));
    EXPECT_THROW(FUpgrader.NeedsUpgrade(), EOxDBUpgraderUpgradeFileCorrupt);
    QFile::remove(FUpgrader.DBUpgradeFilePath);
    // With Items current, a missing script is no fault and means nothing to do, even though Other
    // stands at 2.0.
    EXPECT_FALSE(FUpgrader.NeedsUpgrade());

    FUpgrader.SetDatabaseDir(FDbDir);
    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        // One minor step above 2.5, the version that was accepted as current above.
        WriteTableVersion(database, QStringLiteral("Items"), V(2, 6));
    }
    EXPECT_THROW(FUpgrader.NeedsUpgrade(), EOxDBUpgraderDBHigherVersion);

    {
        TOxSqliteDatabase database(JoinPath(FDbDir, OxRepositoryDatabaseFileName));
        WriteTableVersion(database, QStringLiteral("Items"), V(2, 1));
    }
    // The script is still missing from the earlier removal. Now Items is at 2.1 and the script is
    // needed, so its absence becomes an error.
    EXPECT_THROW(FUpgrader.Upgrade(), EOxDBUpgraderUpgradeFileMissing);

    TOxDBUpgrader unset;
    // The settings are checked in order: the database folder is missed first, and once it is set
    // Upgrade goes on to ask for TempDir.
    EXPECT_EQ(OxMessageOf<EOxDBUpgraderException>([&] { unset.NeedsUpgrade(); }),
        QStringLiteral("DatabaseDir not specified."));
    unset.SetDatabaseDir(FDbDir);
    EXPECT_EQ(OxMessageOf<EOxDBUpgraderException>([&] { unset.Upgrade(); }), QStringLiteral("TempDir not specified."));
}

// The password handler answers from the list, one answer per ask; past its
// end it refuses.
TEST_F(DBUpgraderTest, AnEncryptedDatabaseIsAskedForAgainAfterAWrongPasswordAndStaysEncrypted)
{
    const QString secret = QStringLiteral("harbour seven");
    MakeDatabase(V(2, 1), secret);
    WriteScript(QString::fromLatin1(ThreeLinkScript).replace(QStringLiteral("%EXES22%"), QString()));
    // Two wrong answers come before the right one, so a single retry would not be enough to open
    // the file.
    const QStringList answers { QStringLiteral("wrong"), QStringLiteral("wrong"), secret };
    int asked = 0;
    FUpgrader.OnPassword = [&](QObject*, QString& password, bool& continueFlag) {
        // Asks 0, 1 and 2 are answered and a fourth would be refused. The counter also rises on a
        // refusal, so a total of 3 proves that no further ask took place.
        continueFlag = asked < answers.size();
        if (continueFlag)
            password = answers.at(asked);
        ++asked;
    };
    EXPECT_TRUE(FUpgrader.NeedsUpgrade());
    EXPECT_EQ(asked, 3);
    ASSERT_TRUE(FUpgrader.Upgrade());
    EXPECT_EQ(asked, 3) << "the password that opened the file is kept for the run";
    EXPECT_EQ(FUpgrader.Password(), secret);
    // The upgrade must write its changes into the encrypted file and not leave a plain copy in its
    // place.
    EXPECT_TRUE(OxSqliteFileIsEncrypted(JoinPath(FDbDir, OxRepositoryDatabaseFileName)));
    EXPECT_EQ(ItemsVersion(secret), V(2, 5));
    EXPECT_EQ(LogRows(secret), QStringList({ QStringLiteral("2.2"), QStringLiteral("2.5") }));
    EXPECT_FALSE(QFile::exists(LockPath()));
}

// Compares both the list of files and the bytes of the database before and after, so a new lock, a
// side file or a rewritten page would each be noticed.
TEST_F(DBUpgraderTest, ARefusedPasswordEndsTheUpgradeWithoutTouchingTheFolder)
{
    const QString secret = QStringLiteral("harbour seven");
    MakeDatabase(V(2, 1), secret);
    WriteScript(QString::fromLatin1(ThreeLinkScript).replace(QStringLiteral("%EXES22%"), QString()));
    const QString fileName = JoinPath(FDbDir, OxRepositoryDatabaseFileName);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QStringList folderBefore = QDir(FDbDir).entryList(QDir::Files);

    struct TCase {
        const char* Name;
        bool HasHandler;
        bool Continue;
        QString Password;
    };
    // The cancelled case hands over the correct password with the flag false, so the flag must
    // win. The empty case says continue without giving a password, and that has to count as a
    // refusal too.
    const TCase cases[] = {
        { "no password handler", false, false, {} },
        { "cancelled", true, false, secret },
        { "empty password", true, true, {} },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the handler from the previous round, which the case without a handler depends on.
        FUpgrader.OnPassword = nullptr;
        if (c.HasHandler)
            FUpgrader.OnPassword = [&c](QObject*, QString& password, bool& continueFlag) {
                password = c.Password;
                continueFlag = c.Continue;
            };
        EXPECT_THROW(FUpgrader.NeedsUpgrade(), EOxDBUpgraderAccessDenied);
        EXPECT_THROW(FUpgrader.Upgrade(), EOxDBUpgraderAccessDenied);
        EXPECT_FALSE(QFile::exists(LockPath())) << "a refused password leaves no unfinished upgrade behind";
        EXPECT_EQ(QDir(FDbDir).entryList(QDir::Files), folderBefore);
        // Opened again in each round so that the bytes come from the file as it is now.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
    // Opening with the real password shows that the file is still usable and still at its old
    // version.
    EXPECT_EQ(ItemsVersion(secret), V(2, 1));
}

// The link for 2.5 lists no tables, so nothing raises Items from 2.4. The run must notice this
// after the links are done and fail with code 4, not report success.
TEST_F(DBUpgraderTest, AScriptThatLeavesTheDatabaseBelowTheProgramsVersionFailsTheRun)
{
    MakeDatabase(V(2, 4));
    WriteScript(QStringLiteral(
        R"(<VersionLinks><VersionLink versionMajor="2" versionMinor="5"><Tables/></VersionLink></VersionLinks>)"));
    EXPECT_FALSE(FUpgrader.Upgrade());
    EXPECT_EQ(FUpgrader.ErrorInfo().Code, 4);
    EXPECT_EQ(FUpgrader.ErrorInfo().Text,
        QStringLiteral("The database upgrade file does not bring table Items to version 2.05."));
    EXPECT_TRUE(QFile::exists(LockPath())) << "the upgrade did not finish";
    EXPECT_EQ(ItemsVersion(), V(2, 4));
}

// The script the program ships, on a whole repository whose version record
// was lowered: one run raises it, and the next start finds nothing to do.
TEST_F(DBUpgraderTest, TheShippedScriptBringsALoweredRepositoryToTheProgramsVersionOnce)
{
    FUpgrader.DBUpgradeFilePath = QStringLiteral(CORVELLE_SOURCE_DIR "/repository/UserDBUpgrade.xml");
    // Splits the packed version the way V joins it: the high 16 bits are the major number and the
    // low 16 the minor, so 131077 gives 2 and 5.
    FUpgrader.ApplicationDBVersionMajor = quint16(OxCvDatabaseVersion >> 16);
    FUpgrader.ApplicationDBVersionMinor = quint16(OxCvDatabaseVersion & 0xffff);
    const QString fileName = JoinPath(FDbDir, OxRepositoryDatabaseFileName);
    // Collects the recorded version of every table in the local schema, with 0 as the starting
    // value, so that two states of the repository can be compared as whole maps.
    const auto tableVersions = [&fileName] {
        TOxSqliteDatabase database(fileName, sofReadWrite);
        QMap<QString, quint32> versions;
        for (const TOxDBTableDef& table : LocalSchemaTables()) {
            quint32 version = 0;
            ReadTableVersion(database, table.Name, version);
            versions.insert(table.Name, version);
        }
        return versions;
    };
    // A stand-in for the release 2.1 upgrade program, which the script names.
    const QString argsFile = FRoot.filePath(QStringLiteral("upgrade210-args.txt"));
    // Writes one line per argument and appends, so the file gathers the calls of all rounds. A
    // path split into two arguments would show up as an extra line.
    WriteProgram(QStringLiteral("upgrade210"), QStringLiteral("printf '%s\\n' \"$@\" >> '%1'\nexit 0").arg(argsFile));
    // From 2.4 the upgrade210 program is not due; from 2.1 and from 2.0 it runs once each. That
    // makes the two lines expected in the arguments file at the end.
    for (const quint32 lowered : { V(2, 4), V(2, 1), V(2, 0) }) {
        SCOPED_TRACE(FormatDBVersion(lowered).toStdString());
        QDir(FDbDir).removeRecursively();
        QDir().mkpath(FDbDir);
        {
            TOxSqliteDatabase database(fileName, sofReadWrite | sofCreate);
            CreateMissingTables(database);
        }
        const QMap<QString, quint32> made = tableVersions();
        ASSERT_EQ(made.value(QStringLiteral("Items")), OxCvDatabaseVersion);
        {
            TOxSqliteDatabase database(fileName, sofReadWrite);
            // Lowers just the recorded version; the tables keep their current columns. The shipped
            // script must therefore cope with changes that are already there.
            WriteTableVersion(database, QStringLiteral("Items"), lowered);
        }

        EXPECT_TRUE(FUpgrader.NeedsUpgrade());
        ASSERT_TRUE(FUpgrader.Upgrade()) << FUpgrader.ErrorInfo().Text.toStdString();
        // Equality of the whole map shows that Items is back at its old version and that no other
        // table's record was moved.
        EXPECT_EQ(tableVersions(), made);
        EXPECT_FALSE(QFile::exists(LockPath()));

        // The next start: a new upgrader over the same folder asks nothing.
        TOxDBUpgrader next;
        next.SetDatabaseDir(FDbDir);
        next.TempDir = FUpgrader.TempDir;
        // Both occurrences of %1 are replaced by the single arg call, since arg fills every place
        // marker with the lowest number.
        next.DBVersionIndicatorTableName = QStringLiteral("Items");
        next.DBUpgradeFilePath = FUpgrader.DBUpgradeFilePath;
        next.ApplicationDBVersionMajor = FUpgrader.ApplicationDBVersionMajor;
        next.ApplicationDBVersionMinor = FUpgrader.ApplicationDBVersionMinor;
        EXPECT_FALSE(next.NeedsUpgrade());
    }
    EXPECT_EQ(FormatDBVersion(V(2, 5)), QStringLiteral("2.05"));
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Below 2.2 only, with the folder as one argument.
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("-udbdir=%1\n-udbdir=%1\n").arg(FDbDir));
}

// Exit code 255 must be treated like the exit code 1 used earlier: error code 3 and a lock that
// stays.
TEST_F(DBUpgraderTest, TheShippedScriptFailsWhenTheRelease21UpgradeFails)
{
    FUpgrader.DBUpgradeFilePath = QStringLiteral(CORVELLE_SOURCE_DIR "/repository/UserDBUpgrade.xml");
    MakeDatabase(V(2, 1));
    WriteProgram(QStringLiteral("upgrade210"), QStringLiteral("exit 255"));
    EXPECT_FALSE(FUpgrader.Upgrade());
    EXPECT_EQ(FUpgrader.ErrorInfo().Code, 3);
    EXPECT_EQ(FUpgrader.ErrorInfo().Text, QStringLiteral("Error running executable file upgrade210"));
    EXPECT_TRUE(QFile::exists(LockPath())) << "the next start knows the upgrade is unfinished";
}

// The start-up check is the first to open a repository: a log that does not
// belong to its file is refused before any connection that could write it
// into the file, and nothing in the folder changes.
TEST_F(DBUpgraderTest, ALogThatIsNotTheFilesOwnIsRefusedWithTheFolderLeftAsItWas)
{
    WriteScript(QString::fromLatin1(ThreeLinkScript).replace(QStringLiteral("%EXES22%"), QString()));
    const QString fileName = JoinPath(FDbDir, OxRepositoryDatabaseFileName);
    // Make spoils the pair of database and log and tells whether it managed to. Says is the part
    // of the error message that identifies the fault, so being refused for another reason does not
    // pass.
    struct TCase {
        const char* Name;
        std::function<bool()> Make;
        const char* Says;
    };
    const TCase cases[] = {
        { "an empty file beside a log", [&] { return OxPutLogBesideEmptyFile(fileName); },
            "is empty but its write-ahead log" },
        { "no file beside a log", [&] { return OxPutLogBesideEmptyFile(fileName, true); },
            "is missing but its write-ahead log" },
        { "a log of another database", [&] { return OxPutForeignLogBeside(fileName); },
            "fails its check with its write-ahead log" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case alters the database and its log, so the folder is built anew before the next
        // one.
        QDir(FDbDir).removeRecursively();
        QDir().mkpath(FDbDir);
        MakeDatabase(V(2, 1));
        ASSERT_TRUE(c.Make());
        const QMap<QString, QByteArray> before = OxFolderBytes(FDbDir);
        // Both entry points are tried on the same spoiled folder. This works because the first
        // call must leave it byte for byte as it was, which is checked before the second.
        for (const bool upgrade : { false, true }) {
            try {
                upgrade ? FUpgrader.Upgrade() : FUpgrader.NeedsUpgrade();
                // Reached just when the call returned without throwing, which means the mismatched
                // pair was accepted.
                ADD_FAILURE() << (upgrade ? "Upgrade" : "NeedsUpgrade") << " took the pair";
            } catch (const EOxDBUpgraderException& error) {
                EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(c.Says))) << error.what();
            }
            EXPECT_EQ(OxFolderBytes(FDbDir), before) << "the folder was changed";
        }
    }
}

// The file's own log, left by a crash, is no reason to refuse: what it holds
// counts.
TEST_F(DBUpgraderTest, TheFilesOwnLogLeftByACrashIsReadWithIt)
{
    WriteScript(QString::fromLatin1(ThreeLinkScript).replace(QStringLiteral("%EXES22%"), QString()));
    // The main file says 2.5, which needs no upgrade. The 2.1 is written to the log alone, so the
    // true answer at the end can come from nowhere but the log.
    MakeDatabase(V(2, 5));
    const QString fileName = JoinPath(FDbDir, OxRepositoryDatabaseFileName);
    // The crash is imitated in a child process, because a connection that closes normally would
    // move the log into the database and remove it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Allocated with new and not deleted, so no destructor closes the connection. The _exit
        // call below then ends the process without cleanup, which leaves the log on disk.
        auto* db = new TOxSqliteDatabase(fileName, sofReadWrite | sofWal);
        // Switches off automatic checkpoints so that the committed version stays in the log and is
        // not copied into the main file.
        db->Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        WriteTableVersion(*db, QStringLiteral("Items"), V(2, 1));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child left a log with content; without one the final check would say
    // nothing about reading it.
    ASSERT_GT(QFileInfo(fileName + QStringLiteral("-wal")).size(), 0);
    EXPECT_TRUE(FUpgrader.NeedsUpgrade()) << "the version the log holds was not read";
}

} // namespace
