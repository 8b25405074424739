/*
 * Runs the check and the conversion on real database files made by the release 2.1 fixture, then
 * reads the results back through separate connections. The cases cover the states of the check, a
 * full run, an empty table, a failure inside a batch, a killed process and the folder option. Most
 * expected numbers follow from the fixture's defaults: 250 connections, of which row 5 names a
 * keyword that does not exist, leaving 249 to convert. The interrupted cases finish with a second
 * run and then look for both lost and doubled rows.
 */
#include "OxSqlite.h"
#include "OxUCvLocalSchema.h"
#include "OxUUpgrade210.h"
#include "support/OxRelease21Fixture.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Opens its own connection, so it sees what was committed. The result is -1 when the query gives
// no row, which keeps that apart from a count of 0.
qint64 Count(const QString& folder, const QString& sql)
{
    TOxSqliteDatabase database(OxUpgrade210DatabaseFile(folder), sofReadOnly);
    TOxSqliteStatement statement(database, sql);
    return statement.Step() ? statement.ColumnInt64(0) : -1;
}

quint32 ItemsVersion(const QString& folder)
{
    TOxSqliteDatabase database(OxUpgrade210DatabaseFile(folder), sofReadOnly);
    quint32 version = 0;
    ReadTableVersion(database, QStringLiteral("Items"), version);
    return version;
}

// Each connection whose keyword exists has exactly one keyword extension.
void ExpectEachConnectionOnce(const QString& folder, qint64 expected)
{
    // The three counts work together. If one of 249 connections were converted twice and another
    // missed, the total would still be 249, but the distinct pairs would drop to 248 and the last
    // query would find the missed one.
    EXPECT_EQ(Count(folder,
                  QStringLiteral("SELECT COUNT(*) FROM Extensions e JOIN KeywordExtns k ON k.ExtnId = e.Id "
                                 "WHERE e.ExtnType = 5")),
        expected);
    EXPECT_EQ(Count(folder,
                  QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT e.ItemId, k.KwdId FROM Extensions e "
                                 "JOIN KeywordExtns k ON k.ExtnId = e.Id)")),
        expected);
    EXPECT_EQ(Count(folder,
                  QStringLiteral("SELECT COUNT(*) FROM ItemKeywordCnxns c JOIN KeywordIndex i ON i.Id = c.KwdId "
                                 "WHERE NOT EXISTS (SELECT 1 FROM Extensions e JOIN KeywordExtns k ON k.ExtnId = e.Id "
                                 "WHERE e.ItemId = c.ItemId AND k.KwdId = c.KwdId)")),
        0);
}

} // namespace

TEST(Upgrade210, TheChecksSayWhatTheFolderHolds)
{
    // Each case gets a subfolder named after it, so the databases do not meet.
    QTemporaryDir dir;
    struct Case {
        const char* name;
        TOxRelease21Options options;
        TOxUpgrade210State state;
        const char* message;
    };
    TOxRelease21Options withExtns;
    withExtns.WithKeywordExtns = true;
    TOxRelease21Options at22;
    at22.ItemsMinor = 2;
    TOxRelease21Options noCnxns;
    noCnxns.WithConnectionsTable = false;
    TOxRelease21Options encrypted;
    encrypted.Password = QStringLiteral("tide");
    const Case cases[] = {
        { "ready", {}, u210Ready, "" },
        { "partly", withExtns, u210PartlyUpgraded, "The database already seems to have been partially upgraded.\r\n" },
        { "at 2.2", at22, u210WrongVersion, "The database version (2.2) is not as expected." },
        { "no connections", noCnxns, u210MissingTables, "The folder does not contain the expected database tables." },
        { "encrypted", encrypted, u210Encrypted, "The database is password protected" },
    };
    for (const Case& c : cases) {
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        OxWriteRelease21Repository(folder, c.options);
        const TOxUpgrade210Check check = OxCheckUpgrade210Database(folder);
        EXPECT_EQ(check.State, c.state) << c.name;
        // Messages are compared by their beginning, so a case may give just the first part. An
        // empty text in the table demands an empty message.
        if (*c.message)
            EXPECT_TRUE(check.Message.startsWith(QString::fromUtf8(c.message))) << c.name << check.Message.toStdString();
        else
            EXPECT_TRUE(check.Message.isEmpty()) << c.name;
    }
    // No case makes this folder, so the check stops at the missing file before it opens anything.
    EXPECT_EQ(OxCheckUpgrade210Database(dir.filePath(QStringLiteral("empty"))).State, u210MissingTables);
}

TEST(Upgrade210, ConnectionsBecomeKeywordExtensionsStampedOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("db"));
    OxWriteRelease21Repository(folder);
    // The callback also runs for the connection that is skipped, hence 250 steps for 249
    // conversions.
    int steps = 0;
    const TOxUpgrade210Counts counts = OxConvertKeywordConnections(folder, [&](int, int) { ++steps; });
    EXPECT_EQ(counts.Rows, 250);
    EXPECT_EQ(counts.Converted, 249);
    EXPECT_EQ(counts.MissingKeywords, 1) << "skipped but counted";
    EXPECT_EQ(steps, 250);
    ExpectEachConnectionOnce(folder, 249);
    EXPECT_EQ(Count(folder, QStringLiteral("SELECT COUNT(DISTINCT CreatedTimestamp) FROM Extensions")), 1);
    EXPECT_EQ(Count(folder, QStringLiteral("SELECT COUNT(*) FROM Extensions WHERE CreatedTimestamp <> LastModified")), 0);
    // A GUID in braces has 32 hex digits, 4 hyphens and 2 braces, 38 characters, which is the
    // declared width of the Id column.
    EXPECT_EQ(Count(folder, QStringLiteral("SELECT COUNT(*) FROM Extensions WHERE length(Id) <> 38")), 0);
    EXPECT_EQ(ItemsVersion(folder), OxUpgrade210ToVersion);
    EXPECT_EQ(Count(folder, QStringLiteral("SELECT COUNT(*) FROM ItemKeywordCnxns")), 250) << "never changed";

    // The table as a new repository makes it.
    QTemporaryDir fresh;
    {
        TOxSqliteDatabase database(fresh.filePath(QStringLiteral("new.db")));
        CreateMissingTables(database, LocalSchemaTables());
    }
    // Joins the SQL of the table and of its indexes, since sqlite_master lists both under the same
    // tbl_name. Sorting by name keeps the order of creation out of the comparison, and
    // group_concat leaves out automatic indexes, whose sql is NULL.
    auto schema = [](const QString& file) {
        TOxSqliteDatabase database(file, sofReadOnly);
        TOxSqliteStatement statement(database,
            QStringLiteral("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master WHERE tbl_name = "
                           "'KeywordExtns' ORDER BY name)"));
        return statement.Step() ? statement.ColumnText(0) : QString();
    };
    EXPECT_EQ(schema(OxUpgrade210DatabaseFile(folder)), schema(fresh.filePath(QStringLiteral("new.db"))));

    // Another reader of the file sees the rows.
    QProcess python;
    // The path travels as an argument, not inside the script, so its characters need no quoting.
    // After -c it arrives as sys.argv[1].
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); print(c.execute('select count(*) "
                           "from KeywordExtns k join Extensions e on e.Id=k.ExtnId where e.ExtnType=5').fetchone()[0])"),
            OxUpgrade210DatabaseFile(folder) });
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("249"));
}

// The loop has nothing to do here, yet the table must still be created and the version stamped, or
// the wizard would offer the same database again.
TEST(Upgrade210, AnEmptyTableStillUpgrades)
{
    QTemporaryDir dir;
    TOxRelease21Options options;
    options.Connections = 0;
    OxWriteRelease21Repository(dir.path(), options);
    EXPECT_EQ(OxConvertKeywordConnections(dir.path()).Rows, 0);
    EXPECT_EQ(Count(dir.path(), QStringLiteral("SELECT COUNT(*) FROM KeywordExtns")), 0);
    EXPECT_EQ(ItemsVersion(dir.path()), OxUpgrade210ToVersion);
}

TEST(Upgrade210, AFailureKeepsTheCommittedBatchesAndARerunConvertsNothingTwice)
{
    QTemporaryDir dir;
    OxWriteRelease21Repository(dir.path());
    {
        // The trigger is stored in the file, so it also fires for the connection the conversion
        // opens itself. Item 250 lies in the third batch, after two commits.
        TOxSqliteDatabase database(OxUpgrade210DatabaseFile(dir.path()));
        database.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Extensions WHEN NEW.ItemId = '%1' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused at row 250'); END")
                          .arg(OxRelease21ItemId(250)));
    }
    EXPECT_ANY_THROW(OxConvertKeywordConnections(dir.path()));
    // Rows 1 to 200 less the one without a keyword; 201 to 250 rolled back.
    EXPECT_EQ(Count(dir.path(), QStringLiteral("SELECT COUNT(*) FROM KeywordExtns")), 199);
    EXPECT_EQ(Count(dir.path(), QStringLiteral("SELECT COUNT(*) FROM Extensions")), 199);
    EXPECT_EQ(ItemsVersion(dir.path()), OxUpgrade210FromVersion);
    // The version is still 2.1 while KeywordExtns exists, which is how the check recognises an
    // interrupted run.
    EXPECT_EQ(OxCheckUpgrade210Database(dir.path()).State, u210PartlyUpgraded);
    {
        TOxSqliteDatabase database(OxUpgrade210DatabaseFile(dir.path()));
        database.Exec(QStringLiteral("DROP TRIGGER refuse"));
    }
    const TOxUpgrade210Counts counts = OxConvertKeywordConnections(dir.path());
    // The rerun visits all 250 rows again: 199 are found converted, 50 from the lost batch are
    // added and row 5 is skipped once more.
    EXPECT_EQ(counts.AlreadyConverted, 199);
    EXPECT_EQ(counts.Converted, 50);
    ExpectEachConnectionOnce(dir.path(), 249);
    EXPECT_EQ(ItemsVersion(dir.path()), OxUpgrade210ToVersion);
}

// Kills a converting child process after a random delay and lets a second run finish the work. The
// 3000 connections make 30 batches, so the kill can land before, inside or between batches, or
// after the end. Whatever the moment, 2999 connections must end up converted.
TEST(Upgrade210, AConversionKilledAtAnyMomentIsFinishedByTheNextRun)
{
    QTemporaryDir dir;
    for (int round = 0; round < 4; ++round) {
        const QString folder = dir.filePath(QStringLiteral("db%1").arg(round));
        TOxRelease21Options options;
        options.Connections = 3000;
        OxWriteRelease21Repository(folder, options);
        // The child leaves through _exit on both paths. A normal return would run the destructor
        // of dir in the child and delete the folder the parent is still using.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                OxConvertKeywordConnections(folder);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        // The delay is in microseconds, from 5 to just under 400 milliseconds.
        QThread::usleep(QRandomGenerator::global()->bounded(5000, 400000));
        kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure the child is gone, and its file locks with it, before the database is
        // opened here. Until then its process id stays reserved, so the kill cannot hit another
        // process even if the child had already ended.
        waitpid(child, &status, 0);
        const TOxUpgrade210Check check = OxCheckUpgrade210Database(folder);
        if (check.State == u210WrongVersion) {
            // It finished before the kill.
            EXPECT_EQ(ItemsVersion(folder), OxUpgrade210ToVersion);
        } else {
            // Covers both u210Ready, when the kill came before KeywordExtns existed, and
            // u210PartlyUpgraded.
            OxConvertKeywordConnections(folder);
        }
        ExpectEachConnectionOnce(folder, 2999);
        EXPECT_EQ(ItemsVersion(folder), OxUpgrade210ToVersion);
    }
}

// Shows which spellings reach the option: a value after an equals sign, after a colon or as the
// next argument, and a shortened name. Upper case is refused as unknown, and a stray argument in
// front does no harm.
TEST(Upgrade210, TheFolderOptionIsReadAsTheOptionReaderDoes)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    struct Case {
        QStringList arguments;
        QString expected;
    };
    const QList<Case> cases {
        { { QStringLiteral("-udbdir=") + folder }, folder },
        { { QStringLiteral("-udbdir:") + folder }, folder },
        { { QStringLiteral("/udbdir"), folder }, folder },
        { { QStringLiteral("-udb=") + folder }, folder },
        { { QStringLiteral("-UDBDIR=") + folder }, QString() },
        { { QStringLiteral("stray"), QStringLiteral("-udbdir=") + folder }, folder },
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(OxUpgrade210FolderOption(c.arguments, &error), c.expected) << c.arguments.join(' ').toStdString();
        if (c.expected.isEmpty())
            EXPECT_TRUE(error.contains(QStringLiteral("Unknown option"))) << error.toStdString();
    }
}
