/*
 * Exercises changing a repository's database password and checking the database for damage,
 * through the classes themselves and through the two command line programs. The common fixture
 * writes twenty items through an agent and closes it, so that a test starts from a plain, closed
 * file. Tests then encrypt, damage or lock that file and judge the outcome by its raw bytes, by
 * its rows as sorted text, or by a report. Raw bytes show that a refused run left no trace, while
 * rows show that a completed one kept the content. The order matters throughout: a connection
 * still open makes a password change refuse to run.
 */
#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"
#include "OxUDBVerify.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <csignal>
#include <string>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString OldPassword = QStringLiteral("first secret");
const QString NewPassword = QStringLiteral("second secret");

QByteArray FileBytes(const QString& fileName)
{
    // A file that cannot be opened gives the same empty array as an empty one.
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every row of every table as text, read with the password; raises
// EOxSqliteError when the password does not open the file.
QStringList Rows(const QString& fileName, const QString& password)
{
    TOxSqliteDatabase db(fileName, sofReadOnly, password);
    QStringList tables;
    {
        // Virtual tables are left out by their CREATE text, but the ordinary tables in which a
        // text index keeps its data still pass the filter. A comparison of rows therefore covers
        // the stored index too.
        TOxSqliteStatement list(db,
            QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                           "ORDER BY name"));
        while (list.Step())
            tables << list.ColumnText(0);
    }
    QStringList rows;
    for (const QString& table : std::as_const(tables)) {
        // A table name cannot be bound as a parameter, so it goes into the statement text by way
        // of OxSqlName.
        TOxSqliteStatement all(db, QStringLiteral("SELECT * FROM %1").arg(OxSqlName(table)));
        while (all.Step()) {
            // The table name leads the row, so that equal values in two tables stay distinct.
            QStringList values { table };
            for (int c = 0; c < all.ColumnCount(); ++c)
                values << all.ColumnText(c);
            rows << values.join(QLatin1Char('|'));
        }
    }
    // The SELECT sets no order, and a rewritten file may return rows in another one; sorting makes
    // two lists comparable. Duplicates stay, so a row lost or doubled shows.
    rows.sort();
    return rows;
}

class DBCryptTest : public LocalAgentTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
        // Item n has the id Guid(n) and the text "Harbour survey n"; tests rely on this when they
        // read Guid(7) or search the raw file for "Harbour survey".
        for (int i = 1; i <= 20; ++i) {
            TOxCvItemRec rec;
            rec.Id = Guid(i);
            rec.ItemType = 2;
            rec.Descrip = QStringLiteral("Harbour survey %1").arg(i);
            agent->WriteItemRec(session, rec);
        }
        // Closed before the test begins, as a password change refuses a file that another
        // connection is using.
        CloseAgent();
        fileName = QDir(dbDir).filePath(OxRepositoryDatabaseFileName);
    }

    void CloseAgent()
    {
        // May be called again or with no session open: the zero set below makes the next call skip
        // the closing. The session has to go first, while the agent is still there to close it.
        if (agent && session)
            agent->CloseSession(session);
        session = 0;
        agent.reset();
    }

    // Many rows with their text index, so that a run takes a while.
    void AddWordIndexRows(int count, const QString& password = {})
    {
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal, password);
        // One transaction for all rows makes them a single commit, which keeps thousands of
        // inserts quick.
        TOxSqliteTransaction transaction(db, stkImmediate);
        for (int i = 0; i < count; ++i) {
            TOxSqliteStatement insert(db,
                QStringLiteral("INSERT INTO WordIndexCaptions (TextId, TextType, TextContent, AdjacentWords) "
                               "VALUES (?1, 1, ?2, '')"));
            // Ids from 100000 up stay clear of the items' 1 to 20 and of the 200000 and up that
            // WriteCommitsAndCrash uses.
            insert.BindText(1, Guid(100000 + i));
            insert.BindText(2, QStringLiteral("survey of the northern harbour wall number %1 with soundings").arg(i));
            insert.Step();
        }
        transaction.Commit();
    }

    void Encrypt(const QString& password)
    {
        // The first argument of Run is the current password, left empty here for a plain database,
        // so this works once per test.
        TOxDBCrypt crypt(dbDir);
        crypt.Run(QString(), password);
    }

    // A new agent whose password event answers from the list, one per ask.
    void OpenWithPasswords(QStringList answers)
    {
        asked = 0;
        agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        // The answers are captured by value, since the agent keeps the event after this method has
        // returned.
        agent->SetOnPassword([this, answers](IOxCvRepository*, qint32, bool& continueFlag, QString& password) {
            EXPECT_EQ(FileBytes(fileName), bytesBeforeOpen) << "asked after the file changed";
            // Running out of answers counts as cancelling. With the one answer "wrong", the first
            // ask finds 0 < 1 and gets it; the second finds 1 < 1 false and is cancelled, leaving
            // asked at 2.
            continueFlag = asked < answers.size();
            if (continueFlag)
                password = answers.at(asked);
            ++asked;
        });
        // Taken before OpenSession, because the event compares the file with it at each ask.
        bytesBeforeOpen = FileBytes(fileName);
        session = agent->OpenSession();
    }

    QString fileName;
    QByteArray bytesBeforeOpen;
    // Counts the asks, including one that was cancelled.
    int asked = 0;
};

TEST_F(DBCryptTest, AgentAsksAgainAfterAWrongPasswordAndOpensWithTheRightOne)
{
    Encrypt(OldPassword);
    ASSERT_TRUE(OxSqliteFileIsEncrypted(fileName));

    // The agent's opening session asks three times; the session it then
    // opens for the caller opens with the key the password gave, unasked.
    OpenWithPasswords({ QStringLiteral("wrong"), QStringLiteral(" first secret"), OldPassword, OldPassword });
    // The second answer differs from the right password only by a leading space, so three asks
    // show that passwords are not trimmed. The fourth answer is spare: a needless further ask
    // would be answered and show as a count of 4.
    EXPECT_EQ(asked, 3);
    TOxCvItemRec rec;
    ASSERT_TRUE(agent->ReadItemRec(session, Guid(7), rec));
    EXPECT_EQ(rec.Descrip, QStringLiteral("Harbour survey 7"));

    // Writes go on encrypted.
    rec.Descrip = QStringLiteral("Harbour survey seven");
    agent->WriteItemRec(session, rec);
    // Closed first, so that what follows reads the file as the agent left it.
    CloseAgent();
    EXPECT_TRUE(Rows(fileName, OldPassword).join(QLatin1Char('\n')).contains(QStringLiteral("Harbour survey seven")));
    // The items' descriptions all hold these words, so a page of them written in the clear would
    // be found here.
    EXPECT_FALSE(FileBytes(fileName).contains("Harbour survey"));
}

TEST_F(DBCryptTest, AgentRefusesTheRepositoryWhenNoPasswordFits)
{
    Encrypt(OldPassword);
    const QByteArray before = FileBytes(fileName);

    const struct {
        const char* Name;
        QStringList Answers;
        // Includes the ask that was cancelled, hence 1 for an empty list. An empty password also
        // gives 1: it ends the attempt at once, while a wrong one leads to another ask.
        int Asked;
    } cases[] = {
        { "prompt cancelled", {}, 1 },
        { "wrong, then cancelled", { QStringLiteral("wrong") }, 2 },
        { "empty password", { QString() }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QString message;
        EXPECT_EQ(RepositoryErrorOf([&] { OpenWithPasswords(c.Answers); }, &message), reSystemError);
        EXPECT_TRUE(message.contains(QStringLiteral("Access denied"))) << message.toStdString();
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(FileBytes(fileName), before);
        // Drops the agent that failed to open before the next case. The session is still 0,
        // because the exception left OpenWithPasswords before the assignment.
        agent.reset();
    }

    // Without a password event nothing is asked and nothing opens.
    agent = std::make_shared<TOxCvRepositoryAgentLocal>();
    agent->SetDBDirectory(dbDir);
    agent->SetPrivateDir(privateDir);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenSession(); }), reSystemError);
    EXPECT_EQ(FileBytes(fileName), before);
}

TEST_F(DBCryptTest, EncryptChangeAndDecryptKeepEveryRow)
{
    AddWordIndexRows(300);
    const QStringList original = Rows(fileName, QString());
    // Guards the comparisons below, which would prove little if the index rows were missing from
    // the list.
    ASSERT_GT(original.size(), 300);

    QList<TOxDBCrypt::TPhase> phases;
    TOxDBCrypt crypt(dbDir);
    // Progress is called repeatedly within a phase, so a phase is noted only when it differs from
    // the last one. A phase entered twice would still appear twice and fail the comparison.
    crypt.OnProgress = [&](TOxDBCrypt::TPhase phase, int) {
        if (phases.isEmpty() || phases.last() != phase)
            phases << phase;
        // True lets the run go on; false cancels it, as RefusedRunsLeaveTheDatabaseAsItWas does.
        return true;
    };
    crypt.Run(QString(), OldPassword);
    EXPECT_EQ(phases,
        (QList<TOxDBCrypt::TPhase> {
            TOxDBCrypt::dcpCopying, TOxDBCrypt::dcpVerifying, TOxDBCrypt::dcpReplacing, TOxDBCrypt::dcpDone }));
    EXPECT_TRUE(OxSqliteFileIsEncrypted(fileName));
    EXPECT_EQ(Rows(fileName, OldPassword), original);

    crypt.OnProgress = nullptr;
    crypt.Run(OldPassword, NewPassword);
    // Reading the rows under the new password would not show that the old one stopped working, so
    // this is tested by itself.
    EXPECT_THROW(Rows(fileName, OldPassword), EOxSqliteError);
    EXPECT_EQ(Rows(fileName, NewPassword), original);

    // An empty new password turns the file back into a plain one.
    crypt.Run(NewPassword, QString());
    EXPECT_FALSE(OxSqliteFileIsEncrypted(fileName));
    EXPECT_EQ(Rows(fileName, QString()), original);
    EXPECT_FALSE(QFile::exists(crypt.NewFileName()));

    // The agent opens the decrypted repository without asking.
    OpenWithPasswords({});
    // With no answers to give, an ask would have been cancelled and the opening would have failed.
    EXPECT_EQ(asked, 0);
}

TEST_F(DBCryptTest, RefusedRunsLeaveTheDatabaseAsItWas)
{
    Encrypt(OldPassword);
    const QByteArray before = FileBytes(fileName);
    TOxDBCrypt crypt(dbDir);

    // A password that does not fit and a missing password for an encrypted file are told apart by
    // their error codes.
    EXPECT_EQ(RepositoryErrorOf([&] { crypt.Run(QStringLiteral("wrong"), NewPassword); }), reAccessDenied);
    EXPECT_EQ(RepositoryErrorOf([&] { crypt.Run(QString(), NewPassword); }), reInvalidParameter);

    // Cancels when verifying begins, which is after the copying. The copy has been written by
    // then, so the check for the new file at the end covers its removal.
    crypt.OnProgress = [](TOxDBCrypt::TPhase phase, int) { return phase != TOxDBCrypt::dcpVerifying; };
    EXPECT_EQ(RepositoryErrorOf([&] { crypt.Run(OldPassword, NewPassword); }), reInvalidOperation);

    // A reader elsewhere keeps the file in use.
    crypt.OnProgress = nullptr;
    {
        TOxSqliteDatabase reader(fileName, sofReadOnly, OldPassword);
        TOxSqliteTransaction read(reader);
        TOxSqliteStatement count(reader, QStringLiteral("SELECT count(*) FROM Items"));
        // SQLite takes the read lock of a deferred transaction with the first read, not at its
        // beginning. Without this step the file would not be in use yet and Run could go through.
        ASSERT_TRUE(count.Step());
        EXPECT_EQ(RepositoryErrorOf([&] { crypt.Run(OldPassword, NewPassword); }), reInvalidOperation);
    }

    // Compared once after all four refusals and outside the block above, when the reader is gone.
    EXPECT_EQ(FileBytes(fileName), before);
    EXPECT_FALSE(QFile::exists(crypt.NewFileName()));
    EXPECT_NO_THROW(Rows(fileName, OldPassword));
}

// The tool as the main program starts it, passwords on its input.
class DBCryptToolTest : public DBCryptTest {
protected:
    void StartTool(QProcess& tool, const QString& folder, const QStringList& passwords)
    {
        // The folder is the only argument. Each password is one input line, so an empty string
        // arrives as a blank line, which the tool treats differently from input that has ended.
        tool.start(QStringLiteral(SORVANE_PROGRAM), { folder });
        ASSERT_TRUE(tool.waitForStarted());
        for (const QString& password : passwords)
            tool.write(password.toUtf8() + '\n');
        // Gives the tool its end of input; with too few passwords it would otherwise go on waiting
        // for a line.
        tool.closeWriteChannel();
    }
};

// A stage of the run to kill it in; each runs as a case of its own, so
// that the three runs go side by side.
class DBCryptToolKill : public DBCryptToolTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(DBCryptToolKill, KilledAtAnyPointLeavesOldOrNewPasswordAndEveryRow)
{
    const QString killAt = QString::fromLatin1(GetParam());
    AddWordIndexRows(8000);
    Encrypt(OldPassword);
    // Read after encrypting, so the list also shows that the password opens the file before the
    // tool starts.
    const QStringList original = Rows(fileName, OldPassword);

    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    ASSERT_NO_FATAL_FAILURE(StartTool(tool, dbDir, { OldPassword, NewPassword }));
    bool killed = false;
    QByteArray seen;
    while (!killed && tool.state() != QProcess::NotRunning) {
        // This watches standard output, the default read channel, while progress comes on standard
        // error. Its result is therefore ignored, and it serves as a wait of at most 50 ms between
        // looks.
        tool.waitForReadyRead(50);
        // Gathered over all reads, since a stage name may arrive in two pieces. For the copying
        // stage "Copying 0%" alone is not enough; "Copying 0%" followed by "Copying 3%" holds the
        // word twice and is.
        seen += tool.readAllStandardError();
        // "Copying 0%" comes before anything is written; wait for the copy to be under way.
        const bool reached = killAt == QLatin1String("Copying")
            ? seen.contains("Copying ") && !seen.endsWith("Copying 0%\n") && seen.count("Copying ") > 1
            : seen.contains(killAt.toUtf8());
        const qint64 pid = tool.processId();
        // Never 0 or below: that would signal the test's own process group.
        if (reached && pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            // SIGKILL cannot be caught, so the tool had no chance to tidy up and its files stay as
            // they were at that moment.
            killed = true;
        }
    }
    // The process must be gone before the file is opened below. The result is ignored, as it is
    // false for a tool that already ended within the loop.
    tool.waitForFinished();
    // Replacing is a rename and two syncs: the run may well end before
    // the kill lands, which must leave the folder as sound as a kill.
    if (killAt != QLatin1String("Replacing"))
        EXPECT_TRUE(killed) << seen.toStdString();

    QStringList rows;
    // Which password fits depends on whether the new file had taken the old one's place. If
    // neither does, the second call raises and the test fails.
    try {
        rows = Rows(fileName, OldPassword);
    } catch (const EOxSqliteError&) {
        rows = Rows(fileName, NewPassword);
    }
    EXPECT_EQ(rows, original);

    // A later run cleans up after the killed one and completes.
    const QString current = [&] {
        // Only whether Rows raises matters here; its result is dropped.
        try {
            Rows(fileName, OldPassword);
            return OldPassword;
        } catch (const EOxSqliteError&) {
            return NewPassword;
        }
    }();
    QProcess again;
    // A third password, different from both, so that opening with it proves this run replaced the
    // file.
    ASSERT_NO_FATAL_FAILURE(StartTool(again, dbDir, { current, QStringLiteral("third secret") }));
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    EXPECT_EQ(Rows(fileName, QStringLiteral("third secret")), original);
    EXPECT_FALSE(QFile::exists(fileName + QStringLiteral(".new")));
}

// Each value serves twice: as the text awaited in the tool's standard error and as the name of the
// case. A new stage must match what the tool prints and consist of letters and digits, which is
// what GoogleTest accepts in a name.
INSTANTIATE_TEST_SUITE_P(Stages, DBCryptToolKill, ::testing::Values("Copying", "Verifying", "Replacing"),
    [](const ::testing::TestParamInfo<const char*>& stage) { return std::string(stage.param); });

TEST_F(DBCryptToolTest, InputThatEndsEarlyChangesNothingAnEmptyLineDecrypts)
{
    Encrypt(OldPassword);
    const QByteArray before = FileBytes(fileName);
    const struct {
        const char* Name;
        QStringList Input;
        // 2 stands for input that ended before both passwords were read, 1 for a change that was
        // tried and refused.
        int ExitCode;
    } cases[] = {
        { "no input", {}, 2 },
        { "only the current password", { OldPassword }, 2 },
        { "wrong current password", { QStringLiteral("wrong"), NewPassword }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QProcess tool;
        ASSERT_NO_FATAL_FAILURE(StartTool(tool, dbDir, c.Input));
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), c.ExitCode) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(FileBytes(fileName), before);
    }

    QProcess tool;
    // Sends the current password and then a blank line. The second password is thus given but
    // empty, which decrypts, unlike the case above where it is missing.
    ASSERT_NO_FATAL_FAILURE(StartTool(tool, dbDir, { OldPassword, QString() }));
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_FALSE(OxSqliteFileIsEncrypted(fileName));
}

TEST_F(DBCryptToolTest, FullDiskLosesNothing)
{
    AddWordIndexRows(3000);
    const QStringList original = Rows(fileName, QString());
    const qint64 size = QFileInfo(fileName).size();

    QProcess tool;
    // Writing past the limit fails as on a full disk (EFBIG, not a signal).
    tool.setChildProcessModifier([size] {
        ::signal(SIGXFSZ, SIG_IGN);
        // This runs in the child between fork and exec, and both the limit and the ignored signal
        // outlast exec, so they bind the tool and not the test. The limit applies to each file:
        // for a database of 4,000,000 bytes the copy fails at 2,000,000, well before it is
        // complete.
        const rlimit limit { rlim_t(size / 2), rlim_t(size / 2) };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_NO_FATAL_FAILURE(StartTool(tool, dbDir, { NewPassword }));
    ASSERT_TRUE(tool.waitForFinished(120000));
    // The database is plain, so the new password alone is enough input. 1 means the change itself
    // failed; 2 would mean that the tool had wanted another line.
    EXPECT_EQ(tool.exitCode(), 1) << tool.readAllStandardError().toStdString();
    EXPECT_FALSE(OxSqliteFileIsEncrypted(fileName));
    EXPECT_EQ(Rows(fileName, QString()), original);
    EXPECT_FALSE(QFile::exists(fileName + QStringLiteral(".new")));
}

class DBVerifyTest : public DBCryptTest { };

TEST_F(DBVerifyTest, ReportsWhatIsDamaged)
{
    AddWordIndexRows(50);
    const struct {
        const char* Name;
        // Gets the copied folder and the database file in it, and must change nothing outside
        // them.
        std::function<void(const QString& folder, const QString& file)> Damage;
        TOxDBVerifier::TResult Result;
        QString Reported;
    } cases[] = {
        { "sound", [](const QString&, const QString&) {}, TOxDBVerifier::dvrSound, QStringLiteral("OK: Text index") },
        { "id file missing",
            [](const QString& folder, const QString&) {
                QFile::remove(QDir(folder).filePath(TOxCvRepositoryAgentLocal::RepositoryIdFileName));
            },
            TOxDBVerifier::dvrDamaged, QStringLiteral("repository id file") },
        { "counter file garbage",
            [](const QString& folder, const QString&) {
                QFile file(QDir(folder).filePath(TOxCvRepositoryAgentLocal::KeywordIndexSeqFileName));
                // WriteOnly empties the file first, so the word replaces the number instead of
                // following it.
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("twelve");
            },
            TOxDBVerifier::dvrDamaged, QStringLiteral("holds no valid number") },
        { "counter behind its table",
            [](const QString&, const QString& file) {
                TOxSqliteDatabase db(file);
                // The row brings its own id and goes straight into the table, so the counter file
                // does not move and falls behind 40.
                db.Exec(QStringLiteral("INSERT INTO KeywordIndex (Id, Keyword, ParentId, TotalRefCount) "
                                       "VALUES (40, 'k', 0, 0)"));
            },
            TOxDBVerifier::dvrDamaged, QStringLiteral("is behind the largest id in KeywordIndex") },
        { "text index out of step with its rows",
            [](const QString&, const QString& file) {
                TOxSqliteDatabase db(file);
                // Words for a row that does not exist, written past the triggers.
                db.Exec(QStringLiteral("INSERT INTO WordIndexCaptionsTextIndex (rowid, TextContent) "
                                       "VALUES (999999, 'ghost words')"));
            },
            TOxDBVerifier::dvrDamaged, QStringLiteral("Text index WordIndexCaptionsTextIndex:") },
        { "plain file with a damaged header",
            [](const QString&, const QString& file) {
                QFile database(file);
                // ReadWrite keeps the content, so only the first 16 bytes change. They hold the
                // text by which SQLite knows its files.
                ASSERT_TRUE(database.open(QIODevice::ReadWrite));
                database.write(QByteArray(16, 'x'));
            },
            TOxDBVerifier::dvrDamaged, QStringLiteral("DAMAGED: Database integrity") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each case keeps one damage from showing in the next; the folder goes at
        // the end of the round.
        QTemporaryDir copyDir;
        for (const QString& name : QDir(dbDir).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(dbDir).filePath(name), QDir(copyDir.path()).filePath(name)));
        c.Damage(copyDir.path(), QDir(copyDir.path()).filePath(OxRepositoryDatabaseFileName));

        TOxDBVerifier verifier(copyDir.path());
        EXPECT_EQ(verifier.Run(), c.Result);
        const QString report = verifier.Report().join(QLatin1Char('\n'));
        EXPECT_TRUE(report.contains(c.Reported)) << report.toStdString();
        // The plain file with a damaged header is the case at stake: it no longer looks like a
        // plain database, yet must not be reported as one that needs a password.
        EXPECT_FALSE(report.contains(QStringLiteral("password"))) << report.toStdString();
    }
}

// Rows written in commits of their own by a process that ends without
// closing the database, so that they are still in its write-ahead log.
void WriteCommitsAndCrash(const QString& fileName, int commits)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child holds a copy of the running test program, so no exception may leave this block
        // and carry on with the tests there.
        try {
            // Deliberately not deleted. Closing the last connection would move the log into the
            // database and remove it; _exit skips destructors too.
            auto* db = new TOxSqliteDatabase(fileName, sofReadWrite | sofWal);
            // Without this SQLite would move the log into the database by itself once it had grown
            // enough.
            db->Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            for (int i = 0; i < commits; ++i) {
                // No transaction is open, so each insert is a commit of its own and adds at least
                // one frame to the log.
                TOxSqliteStatement insert(*db,
                    QStringLiteral("INSERT INTO WordIndexCaptions (TextId, TextType, TextContent, AdjacentWords) "
                                   "VALUES (?1, 1, 'late words', '')"));
                insert.BindText(1, Guid(200000 + i));
                insert.Step();
            }
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Fails only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DBVerifyTest, ADamagedLogIsReportedWithTheCommitsRecoveryWouldDropATornTailIsSound)
{
    ASSERT_NO_FATAL_FAILURE(WriteCommitsAndCrash(fileName, 40));
    const QString logName = fileName + QStringLiteral("-wal");
    // Read before another connection opens the database, as recovery and closing may alter or
    // remove the log.
    const QByteArray sound = FileBytes(logName);
    // SQLite's log begins with a header of 32 bytes, with the page size as a big-endian number at
    // offset 8. Frames follow, each a header of 24 bytes and one page. With pages of 4096 bytes a
    // frame takes 4120, so a log of 206032 bytes holds (206032 - 32) / 4120 = 50 frames.
    const int pageSize = int(qFromBigEndian<quint32>(sound.constData() + 8));
    const int frames = int((sound.size() - 32) / (24 + pageSize));
    ASSERT_GT(frames, 40);
    // Frames count from 1: with pages of 4096 bytes, frame 1 starts at 32 and frame 2 at 4152.
    const auto frameAt = [&](int frame) { return 32 + qsizetype(frame - 1) * (24 + pageSize); };

    const struct {
        const char* Name;
        // The 24 passes over the frame's header and the 300 lands inside its page, so the frame's
        // checksum no longer fits. Recovery stops at the first such frame. In the middle that
        // drops sound commits behind it; at the end nothing follows, as after a write cut short.
        qsizetype FlipAt;
        TOxDBVerifier::TResult Result;
        QString Reported;
    } cases[] = {
        { "a page in the middle", frameAt(frames / 2) + 24 + 300, TOxDBVerifier::dvrDamaged,
            QStringLiteral("recovery would drop") },
        { "the last frame (torn)", frameAt(frames) + 24 + 300, TOxDBVerifier::dvrSound,
            QStringLiteral("OK: Write-ahead log") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir copyDir;
        for (const QString& name : QDir(dbDir).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(dbDir).filePath(name), QDir(copyDir.path()).filePath(name)));
        const QString copyLog = QDir(copyDir.path()).filePath(OxRepositoryDatabaseFileName) + QStringLiteral("-wal");
        // Starts from the sound bytes in each case, so exactly one bit differs.
        QByteArray log = sound;
        log[c.FlipAt] = char(log[c.FlipAt] ^ 0x04);
        {
            QFile file(copyLog);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(log);
        }

        TOxDBVerifier verifier(copyDir.path());
        EXPECT_EQ(verifier.Run(), c.Result);
        const QString report = verifier.Report().join(QLatin1Char('\n'));
        EXPECT_TRUE(report.contains(c.Reported)) << report.toStdString();
        if (c.Result == TOxDBVerifier::dvrDamaged)
            EXPECT_EQ(FileBytes(copyLog), log) << "the check changed the log";
    }
}

// The program's own path after a crash: the agent's first connection finds
// the damage, keeps the log and tells before SQLite's recovery drops the
// commits; the repository then opens with what recovery kept.
TEST_F(DBVerifyTest, TheAgentKeepsAndTellsADamagedLogBeforeItsFirstConnection)
{
    ASSERT_NO_FATAL_FAILURE(WriteCommitsAndCrash(fileName, 40));
    const QString logName = fileName + QStringLiteral("-wal");
    QByteArray log = FileBytes(logName);
    const int pageSize = int(qFromBigEndian<quint32>(log.constData() + 8));
    const int frames = int((log.size() - 32) / (24 + pageSize));
    // Here the frame index counts from 0, so this hits frame frames / 2 + 1. With 50 frames of
    // 4120 bytes the byte is 32 + 25 * 4120 + 24 + 300 = 103356.
    log[32 + qsizetype(frames / 2) * (24 + pageSize) + 24 + 300] ^= 0x04;
    {
        QFile file(logName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(log);
    }

    QList<TOxSqliteDamagedLog> told;
    // Must be set before OpenAgent, whose first connection is the one that tells. The comparison
    // inside shows that the log is still untouched at that moment.
    OxSqliteSetDamagedLogHandler([&](const TOxSqliteDamagedLog& damaged) {
        EXPECT_EQ(FileBytes(logName), log) << "told after recovery";
        told << damaged;
    });
    OpenAgent(0);
    TOxCvItemRec rec;
    // Item 7 was stored in SetUp, before the process that crashed, so losing late commits must not
    // affect it.
    EXPECT_TRUE(agent->ReadItemRec(session, Guid(7), rec));
    const qint32 second = agent->OpenSession();
    agent->CloseSession(second);
    // The handler refers to local variables and is not tied to the agent, so it is cleared before
    // they go. Only EXPECT is used until here, since a failing ASSERT would return with the
    // handler still set.
    OxSqliteSetDamagedLogHandler({});

    ASSERT_EQ(told.size(), 1) << "told once, for the first connection only";
    EXPECT_GT(told.first().Check.LostCommits, 0);
    // The kept copy must hold the log as it was before recovery, flipped bit included.
    EXPECT_EQ(FileBytes(told.first().CopyFileName), log);
}

TEST_F(DBVerifyTest, ABusyRepositoryIsNotCalledDamaged)
{
    AddWordIndexRows(50);
    TOxSqliteDatabase writer(fileName, sofReadWrite | sofWal);
    // Stays open to the end of the test, so that both the verifier and the tool meet the write
    // lock.
    TOxSqliteTransaction writing(writer, stkImmediate);
    writer.Exec(QStringLiteral("UPDATE Items SET Descrip = 'being written' WHERE rowid = 1"));

    // Each waits out its busy timeout before it gives up: side by side, the
    // two waits take the time of one.
    QProcess tool;
    tool.start(QStringLiteral(BRENNICK_PROGRAM), { dbDir });
    ASSERT_TRUE(tool.waitForStarted());
    tool.closeWriteChannel();

    TOxDBVerifier verifier(dbDir);
    EXPECT_EQ(verifier.Run(), TOxDBVerifier::dvrBusy);
    const QString report = verifier.Report().join(QLatin1Char('\n'));
    EXPECT_TRUE(report.contains(QStringLiteral("BUSY: Text indexes"))) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("DAMAGED"))) << report.toStdString();

    ASSERT_TRUE(tool.waitForFinished(60000));
    const QByteArray output = tool.readAllStandardOutput();
    // 3 stands for busy, apart from the 1 for damage and the 2 for a wrong password in the next
    // test.
    EXPECT_EQ(tool.exitCode(), 3) << output.toStdString();
    EXPECT_TRUE(output.contains("could not be checked now; try again")) << output.toStdString();
    EXPECT_FALSE(output.contains("damaged")) << output.toStdString();
}

TEST_F(DBVerifyTest, ToolReportsADamagedTextIndexOfAnEncryptedRepository)
{
    AddWordIndexRows(50);
    // The tool refuses to encrypt a damaged database, so the damage comes after.
    Encrypt(OldPassword);
    {
        TOxSqliteDatabase db(fileName, sofReadWrite, OldPassword);
        // Written through a connection that has the password, so the pages are encrypted properly
        // and only the index content is wrong. That is why the report below calls every page
        // authentic and the text index damaged.
        db.Exec(QStringLiteral("DELETE FROM WordIndexCaptionsTextIndex_data WHERE id > 10"));
    }

    // Returns the exit code and hands the output back by reference. It uses EXPECT because ASSERT
    // works only in functions that return nothing.
    const auto check = [&](const QString& password, QByteArray& output) {
        QProcess tool;
        tool.start(QStringLiteral(BRENNICK_PROGRAM), { dbDir });
        EXPECT_TRUE(tool.waitForStarted());
        tool.write(password.toUtf8() + '\n');
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(60000));
        output = tool.readAllStandardOutput();
        return tool.exitCode();
    };
    QByteArray output;
    EXPECT_EQ(check(QStringLiteral("wrong"), output), 2);
    EXPECT_TRUE(output.contains("could not be checked")) << output.toStdString();

    EXPECT_EQ(check(OldPassword, output), 1);
    EXPECT_TRUE(output.contains("DAMAGED: Text index WordIndexCaptionsTextIndex")) << output.toStdString();
    EXPECT_TRUE(output.contains("OK: Every page of the encrypted database is authentic")) << output.toStdString();
    EXPECT_TRUE(output.contains("The repository is damaged.")) << output.toStdString();
}

TEST_F(DBVerifyTest, FlippedByteInAnEncryptedPageIsReportedAsDamage)
{
    AddWordIndexRows(200);
    Encrypt(OldPassword);
    QByteArray bytes = FileBytes(fileName);
    // The middle of the file lies well past its beginning, so the password still fits and the
    // fault is met in a later page. In a file of 409600 bytes it is byte 204800.
    const qsizetype at = bytes.size() / 2;
    bytes[at] = char(bytes[at] ^ 0x40);
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TOxDBVerifier verifier(dbDir);
    // Set before Run, as the verifier has no one to ask.
    verifier.Password = OldPassword;
    EXPECT_EQ(verifier.Run(), TOxDBVerifier::dvrDamaged);
    const QString report = verifier.Report().join(QLatin1Char('\n'));
    EXPECT_TRUE(report.contains(QStringLiteral("DAMAGED: Encrypted page"))) << report.toStdString();
    // A page that fails authentication has to be told as damage and not under an unrelated error.
    EXPECT_FALSE(report.contains(QStringLiteral("out of memory"))) << report.toStdString();
}

} // namespace
