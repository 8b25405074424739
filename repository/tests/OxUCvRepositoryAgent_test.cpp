/*
 * Exercises the local repository agent against real folders, files and SQLite databases. A fixture
 * gives each test a closed agent on its own folders; a test opens sessions, gets handles back, and
 * passes them to the calls for transactions, writes, tables, cursors and settings. Failures are
 * compared by the code and message of the repository exception, which RepositoryErrorOf hands
 * back, with -1 for a call that raised nothing. Many tests run a table of cases in one loop, so
 * files that one case leaves in the shared folder are removed or overwritten before the next.
 * Races are provoked with threads that start together, each with its own agent or session.
 */
#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsPath.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Opens the frame's own steps to the tests.
class TestAgent : public TOxCvRepositoryAgentLocal {
public:
    using TOxCvRepositoryAgentLocal::FindSession;
    using TOxCvRepositoryAgentLocal::ReadRepositoryId;
    using TOxCvRepositoryAgentLocal::ReportChange;
    using TOxCvRepositoryAgentLocal::RunWrite;
    using TOxCvRepositoryAgentLocal::SetLastSessionHandle;
};

// The agent is made in SetUp but not opened, so a test can still put its own files into the
// database folder, or change the folders, before the first OpenSession does its work.
class RepositoryAgent : public AgentFoldersTest {
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in. Without this wrapper a failure
        // in MakeFolders would return here and an agent would be set up on folders that were never
        // made.
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        agent = NewAgent();
    }

    // Gives a further closed agent on the same two folders. It shares nothing else with the
    // fixture's agent, so whatever both agree on must have come from the disk.
    std::shared_ptr<TestAgent> NewAgent()
    {
        auto result = std::make_shared<TestAgent>();
        result->SetDBDirectory(dbDir);
        result->SetPrivateDir(privateDir);
        return result;
    }

    // The name comes from the agent's own constant, so the tests look at the very file the agent
    // reads and writes.
    QString IdFile() const { return JoinPath(dbDir, TOxCvRepositoryAgentLocal::RepositoryIdFileName); }

    std::shared_ptr<TestAgent> agent;
};

TEST_F(RepositoryAgent, OpeningAnEmptyFolderMakesTheDatabaseAndTheRepositoryId)
{
    // Setting the two folders does not open anything: the agent reports itself open only after the
    // first OpenSession.
    EXPECT_FALSE(agent->IsServerRepository());
    EXPECT_FALSE(agent->IsOpened());
    const qint32 session = agent->OpenSession();
    EXPECT_TRUE(agent->IsOpened());

    QString fileText;
    ASSERT_TRUE(LoadTextFromFile(IdFile(), fileText));
    // A GUID in its braced form: 32 hex digits, 4 hyphens and 2 braces make 38 characters. The
    // exact length also shows that no line end is written after the id.
    EXPECT_EQ(fileText.length(), 38);
    EXPECT_EQ(agent->GetReposId(), fileText);
    EXPECT_EQ(agent->GetRepositoryId(session), fileText);

    TOxSqliteDatabase& connection = agent->GetSessionDatabase(session, 0).Connection();
    for (int table = 0; table < OxCvTableCount; ++table)
        EXPECT_TRUE(TableExists(connection, LocalSchemaTableName(table))) << LocalSchemaTableName(table).toStdString();
    // SQLite stores the WAL mode in the database file itself, so it holds for later connections
    // too.
    EXPECT_EQ(connection.JournalMode(), QStringLiteral("wal"));

    EXPECT_EQ(agent->GetItemCount(session, false), 0);
    EXPECT_EQ(agent->GetItemCount(session, true), 0);
    EXPECT_EQ(agent->GetRootItemId(session), QStringLiteral("{00702121-2C72-49A2-96F7-ADB9131AE997}"));
    EXPECT_EQ(agent->GetReposVersion(), 131077);
    EXPECT_TRUE(agent->GetUserId(session).isEmpty());
    EXPECT_EQ(agent->GetMaxSearchResults(), 100);
    agent->CloseSession(session);

    // The same folder opens again under the same id.
    auto again = NewAgent();
    // The inner call opens and yields a handle, the outer one closes that handle again. This is
    // the shortest way to run a whole open without leaving a session behind.
    again->CloseSession(again->OpenSession());
    EXPECT_EQ(again->GetReposId(), fileText);
}

TEST_F(RepositoryAgent, BothInterfacesReachTheSameAgent)
{
    const std::shared_ptr<IOxCvRepository> repository = agent;
    // A cast across from one interface to the other, not down a single chain. It works only while
    // the agent's class implements both, and the result shares ownership with the first pointer.
    const auto local = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(repository);
    ASSERT_TRUE(local);
    EXPECT_FALSE(repository->IsServerRepository());
    // Set through one interface and read through the agent: a value of 7 instead of the default
    // 100 shows that both pointers lead to the same object.
    local->SetMaxSearchResults(7);
    EXPECT_EQ(agent->GetMaxSearchResults(), 7);
    const qint32 session = repository->OpenSession();
    EXPECT_EQ(local->GetDBDirectory(), dbDir);
    EXPECT_EQ(repository->GetReposId(), agent->GetReposId());
    repository->CloseSession(session);
}

// The database folder and the private folder are each tried as an empty path and as a path that
// does not exist. An open never makes a missing folder; it raises, and the message quotes the path
// as it was given.
TEST_F(RepositoryAgent, OpenFailuresRaiseCode13AndLeaveTheAgentClosed)
{
    struct Case {
        const char* name;
        QString dbDirectory;
        QString privateDirectory;
        QString message;
    };
    const QString missing = tempDir.filePath(QStringLiteral("missing"));
    const QList<Case> cases = {
        { "empty database folder", QString(), privateDir,
            QStringLiteral("DB Directory \"\" is not initialized or does not exist") },
        { "missing database folder", missing, privateDir,
            QStringLiteral("DB Directory \"%1\" is not initialized or does not exist").arg(missing) },
        { "empty private folder", dbDir, QString(),
            QStringLiteral("Tmp Directory \"\" is not initialized or does not exist") },
        { "missing private folder", dbDir, missing,
            QStringLiteral("Tmp Directory \"%1\" is not initialized or does not exist").arg(missing) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh agent for each case, so the closed state and the session count of 0 checked
        // below belong to this failure alone.
        auto failing = std::make_shared<TOxCvRepositoryAgentLocal>();
        failing->SetDBDirectory(test.dbDirectory);
        failing->SetPrivateDir(test.privateDirectory);
        QString message;
        EXPECT_EQ(RepositoryErrorOf([&] { failing->OpenSession(); }, &message), 13);
        EXPECT_EQ(message, test.message);
        EXPECT_FALSE(failing->IsOpened());
        // The failed open must also take back the session it may have begun, or the count would
        // stay above 0.
        EXPECT_EQ(failing->GetSessionCount(), 0);

        // Mended folders open on the next try.
        failing->SetDBDirectory(dbDir);
        failing->SetPrivateDir(privateDir);
        failing->CloseSession(failing->OpenSession());
        EXPECT_TRUE(failing->IsOpened());
        // The mended open has just written an id file. Removing it lets the next case start
        // without one.
        QFile::remove(IdFile());
    }
}

TEST_F(RepositoryAgent, RepositoryIdFileContents)
{
    struct Case {
        const char* name;
        QString content;
        int errorCode;
        QString id;
    };
    const QString guid = QStringLiteral("{2B1D4A5E-93C6-4F0B-8E1A-7C3D5F6A9B20}");
    // The id is trimmed and then has to be 38 characters long; its form is not looked at, which is
    // why 38 times "x" passes. The GUID without braces has 36 characters and is refused. An empty
    // file is refused as well: only an absent file leads to a new id, because a file that exists
    // may have belonged to stored data.
    const QList<Case> cases = {
        { "braced GUID with a line end", guid + QStringLiteral("\r\n"), -1, guid },
        { "blanks around the id", QStringLiteral("  ") + guid + QStringLiteral(" \t"), -1, guid },
        { "GUID without braces", guid.mid(1, 36), 5, QString() },
        { "38 arbitrary characters", QString(38, QLatin1Char('x')), -1, QString(38, QLatin1Char('x')) },
        { "empty file", QString(), 5, QString() },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Overwrites the file of the case before, so each agent finds exactly this content when it
        // opens.
        ASSERT_TRUE(SaveTextToFile(IdFile(), test.content));
        auto opening = NewAgent();
        QString message;
        const int code = RepositoryErrorOf([&] { opening->CloseSession(opening->OpenSession()); }, &message);
        EXPECT_EQ(code, test.errorCode);
        if (code == 5) {
            EXPECT_EQ(message, QStringLiteral("Invalid repository Id found in file"));
            // The id is checked as part of the open, so a bad one leaves the agent closed, not
            // open without an id.
            EXPECT_FALSE(opening->IsOpened());
        } else {
            EXPECT_EQ(opening->GetReposId(), test.id);
        }
    }
}

TEST_F(RepositoryAgent, AnUnreadableIdFileRaisesAndIsLeftAlone)
{
    // A new id would give every stored item another repository.
    struct Case {
        const char* name;
        // Runs later, inside the loop, because both cases use the same path and could not be
        // prepared side by side.
        std::function<void()> makeUnreadable;
        QString reason;
    };
    const QString guid = QStringLiteral("{2B1D4A5E-93C6-4F0B-8E1A-7C3D5F6A9B20}");
    const QList<Case> cases = {
        { "a folder in its place", [&] { ASSERT_TRUE(QDir().mkpath(IdFile())); },
            QString::fromLocal8Bit(std::strerror(EISDIR)) },
        // The superuser reads any file, whatever its mode: the open runs unprivileged.
        { "no read permission",
            [&] {
                // The assertions in these lambdas leave only the lambda, not the test. The checks
                // after the open are what reveals a preparation that went wrong.
                ASSERT_TRUE(SaveTextToFile(IdFile(), guid));
                // Write permission without read permission: an agent that took the failed read for
                // a missing file would be able to write a new id here, and the test would notice.
                ASSERT_TRUE(QFile::setPermissions(IdFile(), QFileDevice::WriteOwner));
            },
            QStringLiteral("Permission denied") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.makeUnreadable();
        // The steps below change permissions and remove entries, which on POSIX takes ownership of
        // the file or write access to its folder. So the folder is handed over before the
        // privileges are dropped, and after the case has put its file there.
        OxGiveToUnprivilegedUser(tempDir.path());
        OxRunUnprivileged([&] {
            auto opening = NewAgent();
            QString message;
            EXPECT_EQ(RepositoryErrorOf([&] { opening->OpenSession(); }, &message), 2);
            EXPECT_EQ(message,
                QStringLiteral("Error reading the repository id file \"%1\"\r\n%2").arg(IdFile(), test.reason));
            EXPECT_FALSE(opening->IsOpened());
            // The agent must not keep or invent an id when the read fails.
            EXPECT_TRUE(opening->GetReposId().isEmpty());

            // Nothing is written over it, and mended, the folder opens under the id it had.
            if (QFileInfo(IdFile()).isDir()) {
                // The folder case has no old content to compare, so the folder is replaced by a
                // file with the known id. The other case only gets its read permission back and
                // must still hold the id that was there.
                ASSERT_TRUE(QDir(IdFile()).removeRecursively());
                ASSERT_TRUE(SaveTextToFile(IdFile(), guid));
            } else {
                ASSERT_TRUE(QFile::setPermissions(IdFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
                QString kept;
                ASSERT_TRUE(LoadTextFromFile(IdFile(), kept));
                EXPECT_EQ(kept, guid);
            }
            // The same agent tries again, so the failed open must have left no state that blocks a
            // later one.
            opening->CloseSession(opening->OpenSession());
            EXPECT_EQ(opening->GetReposId(), guid);
        });
        QFile::remove(IdFile());
    }
}

TEST_F(RepositoryAgent, ADeletedIdFileGivesANewIdAndAVanishedFolderIsMadeAgain)
{
    const qint32 session = agent->OpenSession();
    const QString first = agent->GetReposId();
    ASSERT_TRUE(QFile::remove(IdFile()));
    // GetRepositoryId goes back to the file, even with a session open, and so makes a new id once
    // the file is gone. The length of 38 shows that the result is an id and not an error text or
    // an empty string.
    const QString second = agent->GetRepositoryId(session);
    EXPECT_NE(second, first);
    EXPECT_EQ(second.length(), 38);
    agent->CloseSession(session);

    // The database folder was removed after Open: asking for the id makes it
    // again with its parents and a new id file in it.
    const QString nested = tempDir.filePath(QStringLiteral("gone/deeper"));
    agent->SetDBDirectory(nested);
    // Handle 0 is never issued, yet it is accepted here: finding the id needs only the database
    // folder. Calls that work on the database, such as GetItemCount, raise code 4 for the same
    // handle.
    const QString third = agent->GetRepositoryId(0);
    EXPECT_TRUE(QFile::exists(JoinPath(nested, TOxCvRepositoryAgentLocal::RepositoryIdFileName)));
    // GetReposId returns what the last GetRepositoryId found, so both stay in step after the
    // folder was changed.
    EXPECT_EQ(agent->GetReposId(), third);

    agent->SetDBDirectory(QString());
    QString message;
    // With no folder set there is no place to make the file in, so the call raises instead of
    // handing out an id that is stored nowhere.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->GetRepositoryId(0); }, &message), 2);
    EXPECT_EQ(message, QStringLiteral("Error discovering Repository Id. DBDirectory is undefined"));
}

// Agents of two processes that open one new folder at once must not give
// it two ids: relationships written under the losing id would count as foreign.
TEST_F(RepositoryAgent, AgentsMakingTheIdFileAtOnceAgreeOnOneId)
{
    constexpr int tries = 100;
    constexpr int threads = 4;
    int disagreements = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Not created here: each try names a folder that does not exist yet, so the agents also
        // compete in making it.
        const QString folder = tempDir.filePath(QStringLiteral("ids/%1").arg(attempt));
        std::vector<std::shared_ptr<TestAgent>> agents;
        for (int t = 0; t < threads; ++t) {
            agents.push_back(std::make_shared<TestAgent>());
            // The private folder is left out because ReadRepositoryId is called directly, without
            // an open that would check it.
            agents.back()->SetDBDirectory(folder);
        }
        // Sized before the threads start. Each thread writes only its own element, so no lock is
        // needed, and the joins below make the results visible to the test's thread.
        std::vector<QString> ids(threads);
        std::atomic<int> ready { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                // A start line: each thread counts itself in and spins until all 4 have arrived.
                // Without it the first thread could finish the file before the last one has
                // started, and nothing would race.
                while (ready.load() < threads) {
                }
                // An exception that leaves a thread's function ends the whole program. Turned into
                // text it cannot equal the stored id, so it is counted as a disagreement and shows
                // up in the message.
                try {
                    ids[size_t(t)] = agents[size_t(t)]->ReadRepositoryId();
                } catch (const EOxRepositoryException& error) {
                    ids[size_t(t)] = QStringLiteral("error: ") + error.Message();
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        QString stored;
        ASSERT_TRUE(LoadTextFromFile(JoinPath(folder, TOxCvRepositoryAgentLocal::RepositoryIdFileName), stored));
        for (const QString& id : ids) {
            if (id != stored) {
                ++disagreements;
                ADD_FAILURE() << "try " << attempt << ": " << id.toStdString() << " against " << stored.toStdString();
                // One report for each try is enough. A second differing id in the same folder
                // would add no new information.
                break;
            }
        }
        // The id file must be the only file in the folder: whatever an agent wrote on the way to
        // it has to be gone, for the agents that lost the race too.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << "no part file is left behind";
        // Stops at the fourth disagreement, so a broken build does not print a hundred similar
        // failures.
        if (disagreements > 3)
            break;
    }
}

// The whole open, from two agents at once on a new folder: the switch to WAL
// of the one must wait for the other instead of failing.
TEST_F(RepositoryAgent, TwoAgentsOpeningOneNewFolderAtOnceBothOpenUnderOneId)
{
    constexpr int tries = 6;
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString folder = tempDir.filePath(QStringLiteral("open/%1").arg(attempt));
        // Unlike ReadRepositoryId, a full open demands an existing database folder and raises code
        // 13 without it, so the folder is made before the race.
        ASSERT_TRUE(QDir().mkpath(folder));
        std::shared_ptr<TestAgent> agents[2] = { std::make_shared<TestAgent>(), std::make_shared<TestAgent>() };
        QString errors[2];
        std::atomic<int> ready { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < 2; ++t) {
            agents[t]->SetDBDirectory(folder);
            agents[t]->SetPrivateDir(privateDir);
            // The index is captured by value, since the loop goes on changing its own variable
            // while the thread runs. The rest is captured by reference and stays alive until the
            // joins.
            workers.emplace_back([&, t] {
                ++ready;
                while (ready.load() < 2) {
                }
                QString message;
                // Any code other than -1 means the open or the close raised. The text is kept for
                // the checks after the joins.
                if (RepositoryErrorOf([&] { agents[t]->CloseSession(agents[t]->OpenSession()); }, &message) != -1)
                    errors[t] = message;
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_TRUE(errors[0].isEmpty()) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].isEmpty()) << errors[1].toStdString();
        EXPECT_EQ(agents[0]->GetReposId(), agents[1]->GetReposId());
    }
}

// A file of another program under the database's name is neither switched to
// WAL nor given the repository's tables nor an id file.
TEST_F(RepositoryAgent, AForeignDatabaseIsRefusedAndLeftAsItIs)
{
    const QString fileName = JoinPath(dbDir, OxRepositoryDatabaseFileName);
    {
        // The inner scope closes this connection before the bytes are read, so the snapshot holds
        // the finished file and no journal is left beside it.
        TOxSqliteDatabase foreign(fileName);
        foreign.Exec(QStringLiteral("CREATE TABLE Customers (Name TEXT); INSERT INTO Customers VALUES ('Ann');"));
    }
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QString message;
    // Refused with code 2, like other database errors. The message must name both the file and the
    // reason, so that a user can tell which file is in the way.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenSession(); }, &message), 2);
    EXPECT_TRUE(message.contains(QStringLiteral("\"%1\"").arg(fileName))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("not a repository database"))) << message.toStdString();
    EXPECT_FALSE(agent->IsOpened());
    // The exact list also rules out "-wal" and "-shm" files, which a switch to WAL would bring,
    // and the id file.
    EXPECT_EQ(QDir(dbDir).entryList(QDir::Files), QStringList { OxRepositoryDatabaseFileName }) << "nothing was added";
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    // Opened read-only, so the check itself cannot change the file. "delete" is SQLite's default
    // journal mode, the one the file was made with.
    TOxSqliteDatabase check(fileName, sofReadOnly);
    EXPECT_EQ(check.JournalMode(), QStringLiteral("delete"));

    // An empty file is a new database, not a foreign one.
    ASSERT_TRUE(QFile::remove(fileName));
    // Opening for writing creates a file of 0 bytes. SQLite treats such a file as a new database,
    // and the agent has to do the same.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_NO_THROW(agent->CloseSession(agent->OpenSession()));
}

// A user can act on a folder, a file and a reason, not on a statement.
TEST_F(RepositoryAgent, EngineErrorsNameTheFileAndTheReasonButNoSql)
{
    const QString fileName = JoinPath(dbDir, OxRepositoryDatabaseFileName);
    struct Case {
        const char* name;
        std::function<void()> action;
        QString expected;
    };
    const QList<Case> cases = {
        { "a full disk",
            [&] {
                const qint32 session = agent->OpenSession();
                TOxSqliteDatabase& connection = agent->GetSessionDatabase(session, 0).Connection();
                // SQLite does not set the limit below the size the file already has, so asking for
                // 1 page freezes the file at its present size. Any write that needs one more page
                // then fails as on a full disk.
                connection.Exec(QStringLiteral("PRAGMA max_page_count = 1"));
                TOxCvItemRec item;
                item.Descrip = QString(400, QLatin1Char('d'));
                // WriteItemRec is expected to throw out of the loop, so the session is closed by a
                // destructor during unwinding. Otherwise it would stay open while the loop below
                // deletes the database file.
                struct TCloser {
                    std::shared_ptr<TestAgent> agent;
                    qint32 session;
                    ~TCloser() { agent->CloseSession(session); }
                } closer { agent, session };
                // The first writes may still fit into free room within existing pages. 100 items
                // with 400 characters each need at least 40,000 bytes, which forces the file to
                // grow at some point.
                for (int i = 0; i < 100; ++i) {
                    // An item written with an empty Id adds a row. Clearing it on each pass makes
                    // sure that the table grows instead of one row being rewritten.
                    item.Id.clear();
                    agent->WriteItemRec(session, item);
                }
            },
            QStringLiteral("Local Repository: the disk that holds \"%1\" is full").arg(fileName) },
        { "a file that is not a database",
            [&] {
                QFile file(fileName);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // 4096 bytes of "x" lack the header that SQLite expects at the start of a
                // database, so the engine rejects the file when it first reads it.
                file.write(QByteArray(4096, 'x'));
                file.close();
                NewAgent()->OpenSession();
            },
            QStringLiteral("Local Repository: the file \"%1\" cannot be used").arg(fileName) },
        { "a folder in the database's place",
            [&] {
                ASSERT_TRUE(QDir().mkpath(fileName));
                NewAgent()->OpenSession();
            },
            QStringLiteral("Local Repository: the file \"%1\" cannot be opened").arg(fileName) },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QString message;
        EXPECT_EQ(RepositoryErrorOf(test.action, &message), 2);
        // Only the start is fixed. What follows is the reason, whose wording may vary.
        EXPECT_TRUE(message.startsWith(test.expected)) << message.toStdString();
        for (const char* sql : { "SELECT", "INSERT", "UPDATE", "PRAGMA", "CREATE" })
            EXPECT_FALSE(message.contains(QLatin1String(sql))) << message.toStdString();
        // Drops the agent of this case, and with it any connection it still holds, before its
        // files are deleted.
        agent = NewAgent();
        QFile::remove(fileName);
        // One case leaves a folder under the database's name, which QFile::remove does not delete.
        // For a plain file this call has nothing to do.
        QDir(fileName).removeRecursively();
        // The side files of WAL go as well. Left behind, they would lie next to the next case's
        // database although they belong to this one.
        QFile::remove(fileName + QStringLiteral("-wal"));
        QFile::remove(fileName + QStringLiteral("-shm"));
    }
}

// A commit is on the disk when it returns, whatever SQLite's build default.
TEST_F(RepositoryAgent, EverySessionSyncsEachCommitToTheDisk)
{
    // Two sessions, because SQLite keeps the synchronous setting for each connection and not in
    // the file: setting it on the first connection alone would leave the second at the default.
    const qint32 first = agent->OpenSession();
    const qint32 second = agent->OpenSession();
    for (const qint32 session : { first, second }) {
        TOxSqliteStatement pragma(
            agent->GetSessionDatabase(session, 0).Connection(), QStringLiteral("PRAGMA synchronous"));
        ASSERT_TRUE(pragma.Step());
        // In WAL mode the next lower level, 1, does not sync the log at each commit, so the last
        // commits could be lost when the power fails.
        EXPECT_EQ(pragma.ColumnInt(0), 2) << "FULL";
    }
}

TEST_F(RepositoryAgent, SessionHandlesCountFromOneAndSkipZeroAndHandlesInUse)
{
    // Open itself works in the first session, handle 1, and closes it.
    const qint32 first = agent->OpenSession();
    const qint32 second = agent->OpenSession();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    agent->CloseSession(second);
    EXPECT_EQ(agent->OpenSession(), 4);

    agent->SetLastSessionHandle(0xFFFFFFFEu);
    // The handle is a signed 32-bit value, so 0xFFFFFFFF comes back as -1 and is cast for the
    // comparison.
    EXPECT_EQ(quint32(agent->OpenSession()), 0xFFFFFFFFu);
    // 0 is never issued; 1 and 3 were closed, 2 is still open.
    EXPECT_EQ(agent->OpenSession(), 1);
    // Handle 2 belongs to the first session, which is still open, so the search goes on to 3.
    EXPECT_EQ(agent->OpenSession(), 3);
    // Open now are 2, 4, 0xFFFFFFFF, 1 and 3.
    EXPECT_EQ(agent->GetSessionCount(), 5);
}

TEST_F(RepositoryAgent, UnknownOrClosedHandlesRaiseCode4)
{
    const qint32 session = agent->OpenSession();
    agent->CloseSession(session);
    QString message;
    // A second close of the same handle is an error and not ignored. A handle that was never
    // issued and handle 0 are treated the same way below.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->CloseSession(session); }, &message), 4);
    EXPECT_EQ(message, QStringLiteral("Local Repository: Invalid handle."));
    EXPECT_EQ(RepositoryErrorOf([&] { agent->StartTransaction(12345); }), 4);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->GetItemCount(0, false); }), 4);
}

TEST_F(RepositoryAgent, OnlyTheCallerThatStartedTheTransactionEndsIt)
{
    const qint32 session = agent->OpenSession();
    TOxDBDatabase& database = agent->GetSessionDatabase(session, 0);

    EXPECT_TRUE(agent->StartTransaction(session));
    // False tells the caller that a transaction was already running and that ending it is not its
    // task. No depth is counted: after two starts the single commit below ends the transaction.
    EXPECT_FALSE(agent->StartTransaction(session));
    EXPECT_TRUE(database.InTransaction());
    agent->CommitTransaction(session);
    EXPECT_FALSE(database.InTransaction());

    EXPECT_TRUE(agent->StartTransaction(session));
    agent->RollbackTransaction(session);
    EXPECT_FALSE(database.InTransaction());

    QString message;
    // Ending a transaction that is not running raises code 12, for commit and rollback alike, with
    // a message that names the attempted action.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->CommitTransaction(session); }, &message), 12);
    EXPECT_EQ(message, QStringLiteral("Attempting to commit a transaction when no transaction is in progress."));
    EXPECT_EQ(RepositoryErrorOf([&] { agent->RollbackTransaction(session); }, &message), 12);
    EXPECT_EQ(message, QStringLiteral("Attempting to rollback a transaction when no transaction is in progress."));
}

TEST_F(RepositoryAgent, SessionCtlAnswersItsResultCodes)
{
    const qint32 session = agent->OpenSession();
    // One call and what it must answer. Results seen here: 0 for done, 5 for input of the wrong
    // size or value, 12 for an unknown option, 14 for a buffer that is too small. A read without a
    // buffer is no error; it returns the needed size, 1 byte for strict detection and 2 for the
    // lock protocol.
    struct Case {
        const char* name;
        qint32 option;
        QByteArray input;
        bool withOutput;
        qint32 outSize;
        qint32 result;
        qint32 sizeAfter;
    };
    const QByteArray yes(1, '\1');
    // The length is given because the second byte is zero and would otherwise end the string. The
    // two bytes form a 16-bit 1 with the low byte first, which reads back as 1 at the end on a
    // little-endian machine.
    const QByteArray one("\1\0", 2);
    const QByteArray two("\2\0", 2);
    const QList<Case> cases = {
        { "read strict detection, no buffer", 1, {}, false, 0, 0, 1 },
        { "read strict detection, no room", 1, {}, true, 0, 14, 1 },
        { "set strict detection", 2, yes, false, 0, 0, 0 },
        { "set strict detection with two bytes", 2, one, false, 0, 5, 0 },
        { "set strict detection without input", 2, {}, false, 0, 5, 0 },
        { "read lock protocol, no buffer", 3, {}, false, 0, 0, 2 },
        { "read lock protocol, one byte of room", 3, {}, true, 1, 14, 2 },
        { "set optimistic locking", 4, one, false, 0, 0, 0 },
        { "set lock protocol 2", 4, two, false, 0, 5, 0 },
        { "set lock protocol with one byte", 4, yes, false, 0, 5, 0 },
        { "option 5", 5, {}, false, 0, 12, 0 },
        { "option 0", 0, {}, false, 0, 12, 0 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A marker pattern. The cases that pass this buffer offer too little room, 0 of 1 byte and
        // 1 of 2, so not even the first byte may be written.
        quint8 buffer[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
        // A copy, because the call takes the size by reference and replaces it with the size it
        // needs.
        qint32 size = test.outSize;
        const qint32 result
            = agent->SessionCtl(session, test.option, test.input.isEmpty() ? nullptr : test.input.constData(),
                qint32(test.input.size()), test.withOutput ? buffer : nullptr, size);
        EXPECT_EQ(result, test.result);
        if (test.option == 1 || test.option == 3) {
            EXPECT_EQ(size, test.sizeAfter);
        }
        EXPECT_EQ(buffer[0], 0xAA);
    }

    // What was set reads back.
    quint8 strict = 0;
    qint32 size = 1;
    EXPECT_EQ(agent->SessionCtl(session, 1, nullptr, 0, &strict, size), 0);
    EXPECT_EQ(strict, 1);
    quint16 protocol = 7;
    size = 2;
    EXPECT_EQ(agent->SessionCtl(session, 3, nullptr, 0, &protocol, size), 0);
    EXPECT_EQ(protocol, 1);
}

TEST_F(RepositoryAgent, SessionsOfTwoThreadsHaveTheirOwnConnections)
{
    // Creates the database and the id first, so the threads race only for sessions and not for the
    // making of the files.
    agent->CloseSession(agent->OpenSession());
    qint32 handles[2] = { 0, 0 };
    TOxSqliteDatabase* connections[2] = { nullptr, nullptr };
    QString names[2];
    std::atomic<int> failures { 0 };
    // Each thread fills only the array places with its own index, and failures are counted in an
    // atomic. The checks stay outside, on the test's thread, after the joins.
    auto work = [&](int i) {
        try {
            handles[i] = agent->OpenSession();
            connections[i] = &agent->GetSessionDatabase(handles[i], 0).Connection();
            names[i] = agent->GetSessionAccessTool(handles[i]).SessionName();
            // The connection answers on its own thread.
            if (agent->GetItemCount(handles[i], false) != 0)
                ++failures;
        } catch (...) {
            ++failures;
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    // Has to come first: after a failed open the places still hold 0 and null, and comparing them
    // would say nothing about the sessions.
    ASSERT_EQ(failures, 0);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(connections[0], connections[1]);
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(agent->GetSessionCount(), 2);
}

TEST_F(RepositoryAgent, APasswordRequestGoesToThePasswordEvent)
{
    const qint32 session = agent->OpenSession();
    // The agent hooks its own handler into the engine session when it opens one. The test calls
    // that handler directly, as the engine would when it needs a password.
    TOxDBSession& engineSession = agent->GetSessionAccessTool(session).Session();
    ASSERT_TRUE(engineSession.OnPassword);

    bool continueOpen = true;
    engineSession.OnPassword(engineSession, continueOpen);
    // With nobody to ask, the handler must switch the flag off; it was set to true before so that
    // the change can be seen.
    EXPECT_FALSE(continueOpen) << "no password event";

    qint32 askedFor = 0;
    // Captured by reference in the event below, so that the later clear() changes the answer
    // without setting a new event.
    QString answer = QStringLiteral("s3cret");
    agent->SetOnPassword([&](IOxCvRepository* from, qint32 handle, bool& goOn, QString& password) {
        EXPECT_EQ(from, agent.get());
        askedFor = handle;
        goOn = true;
        password = answer;
    });
    continueOpen = true;
    engineSession.OnPassword(engineSession, continueOpen);
    EXPECT_TRUE(continueOpen);
    EXPECT_EQ(askedFor, session);
    // An accepted password is added to the engine session's list, where the engine can try it.
    EXPECT_EQ(engineSession.Passwords(), QStringList { QStringLiteral("s3cret") });

    answer.clear();
    continueOpen = true;
    engineSession.OnPassword(engineSession, continueOpen);
    // The event itself still sets its flag to true. The agent overrules it, because an empty text
    // is no password to go on with.
    EXPECT_FALSE(continueOpen) << "an empty password refuses";
}

TEST_F(RepositoryAgent, AWriteOutsideATransactionIsAllOrNothing)
{
    const qint32 session = agent->OpenSession();
    TOxCvRepDBBaseSessionInfo& info = agent->FindSession(session);
    std::vector<quint8> notices;
    // The descriptor arrives with its ownership and is gone when the handler returns, so only its
    // kind is copied out. The order of the entries is the order of delivery.
    agent->SetOnChange([&](IOxCvRepository*, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32) {
        notices.push_back(descriptor->ChangeKind);
    });
    const auto insertCategory = [&](const QString& name) {
        TOxSqliteStatement& statement = info.Statement(QStringLiteral("INSERT INTO Categories VALUES (?1)"));
        statement.BindText(1, name);
        statement.Step();
    };
    const auto categoryCount = [&] {
        TOxSqliteStatement& statement = info.Statement(QStringLiteral("SELECT COUNT(*) FROM Categories"));
        statement.Step();
        return statement.ColumnInt64(0);
    };
    // A new database already has categories in it, so the checks compare with this number instead
    // of with 0.
    const qint64 before = categoryCount();

    // A failure part-way undoes the rows written and drops what was reported.
    EXPECT_THROW(agent->RunWrite(info,
                     [&] {
                         insertCategory(QStringLiteral("First"));
                         agent->ReportChange(info, 0, MakeRQId(agent->GetReposId(), QStringLiteral("{A}")), 0, 3);
                         throw EOxRepositoryException(QStringLiteral("stop"), 5);
                     }),
        EOxRepositoryException);
    EXPECT_EQ(categoryCount(), before);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(info.InTransaction());

    // An engine error is translated and rolled back the same way.
    QString message;
    EXPECT_EQ(RepositoryErrorOf(
                  [&] {
                      agent->RunWrite(info, [&] {
                          insertCategory(QStringLiteral("Second"));
                          // Fails in the engine after a row has gone in. The caller sees code 2
                          // with the repository's own prefix, not the engine's exception.
                          info.Statement(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)")).Step();
                      });
                  },
                  &message),
        2);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Local Repository: ")));
    EXPECT_EQ(categoryCount(), before);

    // Success commits and delivers before it returns.
    agent->RunWrite(info, [&] {
        insertCategory(QStringLiteral("Third"));
        agent->ReportChange(info, 0, MakeRQId(agent->GetReposId(), QStringLiteral("{B}")), 0, 3);
    });
    EXPECT_EQ(categoryCount(), before + 1);
    // Exactly one entry: the notice dropped by the first, failed write must not be delivered
    // together with this one. The 3 is the last argument given to ReportChange.
    EXPECT_EQ(notices, std::vector<quint8> { 3 });
    EXPECT_FALSE(info.InTransaction());
}

TEST_F(RepositoryAgent, AWriteBlockedByAnotherWriterWaitsThenRaises)
{
    const qint32 holder = agent->OpenSession();
    const qint32 writer = agent->OpenSession();
    // 200 ms instead of the normal wait keeps the failing write short.
    agent->GetSessionDatabase(writer, 0).Connection().SetBusyTimeout(200);

    // The holder writes nothing, so the writer below is blocked only if starting a transaction
    // takes the write lock at once.
    ASSERT_TRUE(agent->StartTransaction(holder));
    TOxCvItemRec item;
    QElapsedTimer timer;
    timer.start();
    QString message;
    EXPECT_EQ(RepositoryErrorOf([&] { agent->WriteItemRec(writer, item); }, &message), 2);
    // Less than the 200 ms that were set, which leaves some slack for timers. An immediate refusal
    // would still be far below it.
    EXPECT_GE(timer.elapsed(), 150) << "the lock was waited for";
    EXPECT_TRUE(message.contains(QStringLiteral("locked"))) << message.toStdString();
    // The failed write must not leave the session in a transaction, or the next write would not be
    // one of its own.
    EXPECT_FALSE(agent->GetSessionDatabase(writer, 0).InTransaction());

    // Released while the writer waits: the write goes through.
    agent->GetSessionDatabase(writer, 0).Connection().SetBusyTimeout(10000);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        agent->CommitTransaction(holder);
    });
    TOxCvItemRec second;
    // Besides the check, this catches an exception that would otherwise skip the join, and
    // destroying a thread that was not joined ends the program.
    EXPECT_NO_THROW(agent->WriteItemRec(writer, second));
    release.join();
    // One item, not two: the write that timed out left nothing behind.
    EXPECT_EQ(agent->GetItemCount(writer, false), 1);
}

TEST_F(RepositoryAgent, SessionTablesAndQueries)
{
    const qint32 session = agent->OpenSession();
    TOxDBTable& items = agent->GetSessionTable(session, tnItems);
    EXPECT_EQ(items.TableName, QStringLiteral("Items"));
    EXPECT_TRUE(items.Active());
    // The addresses are compared, so a second request must give the same object and not an equal
    // one.
    EXPECT_EQ(&agent->GetSessionTable(session, tnItems), &items) << "cached";
    // The session has a place for each table of the schema, though only one was asked for. Valid
    // indexes run from 0 to OxCvTableCount - 1, so the count itself is the first one out of range.
    EXPECT_EQ(agent->GetSessionAccessTool(session).Tables().GetCount(), OxCvTableCount);
    EXPECT_THROW(agent->GetSessionTable(session, OxCvTableCount), EListError);
    EXPECT_THROW(agent->GetSessionQuery(session, 1), EListError);
    // A session has one database, at index 0.
    EXPECT_THROW(agent->GetSessionDatabase(session, 1), EListError);

    // A table that is missing on disk comes back closed.
    agent->GetSessionDatabase(session, 0).Connection().Exec(QStringLiteral("DROP TABLE Searches"));
    // This table was not asked for before the drop, so there is no cached open one. The request
    // gives back a closed table and does not raise.
    EXPECT_FALSE(agent->GetSessionTable(session, tnSearches).Active());
    agent->RefreshDatasets(session);
    // Two calls in a row must differ, or two temporary tables could get the same name.
    EXPECT_NE(agent->NextTempTableNumber(), agent->NextTempTableNumber());
}

TEST_F(RepositoryAgent, TableCursorsFilterAndOrderWithBoundValues)
{
    const qint32 session = agent->OpenSession();
    // Reads a cursor to its end and returns the names in order. Sorting by Category makes the
    // results independent of the order in which the rows were stored.
    const auto categories = [&](const TOxRecordFilter& filter, bool descending = false) {
        QStringList found;
        auto cursor = agent->OpenTableCursor(session, tnCategories, filter, QStringLiteral("Category"), descending);
        while (cursor->Next())
            found << cursor->GetValue(QStringLiteral("Category")).toString();
        return found;
    };
    struct Case {
        const char* name;
        TOxFilterOperator op;
        QString value;
        quint8 options;
        QStringList expected;
    };
    // Comparisons respect case unless foCaseInsensitive is set. The values are data and never part
    // of the statement: "%" as a pattern would match every row but finds none, and the text with
    // quotes is looked up as it stands instead of turning the condition into one that is true for
    // all rows.
    const QList<Case> cases = {
        { "equal", fopEqual, QStringLiteral("VIP"), 0, { QStringLiteral("VIP") } },
        { "equal needs the case", fopEqual, QStringLiteral("vip"), 0, {} },
        { "equal without case", fopEqual, QStringLiteral("vip"), foCaseInsensitive, { QStringLiteral("VIP") } },
        { "begins with", fopBeginsWith, QStringLiteral("Ho"), 0,
            { QStringLiteral("Hobbies"), QStringLiteral("Holiday") } },
        { "begins with needs the case", fopBeginsWith, QStringLiteral("ho"), 0, {} },
        { "contains without case", fopContains, QStringLiteral("CUSTOM"), foCaseInsensitive,
            { QStringLiteral("Key Customer") } },
        { "ends with", fopEndsWith, QStringLiteral("ing"), 0, { QStringLiteral("Pending") } },
        { "wildcards are literal", fopContains, QStringLiteral("%"), foCaseInsensitive, {} },
        { "a quote is a value", fopEqual, QStringLiteral("x' OR '1'='1"), 0, {} },
        { "less than", fopLess, QStringLiteral("Competition"), 0, { QStringLiteral("Business") } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TOxRecordFilter filter;
        filter.Add(QStringLiteral("Category"), test.op, test.value);
        filter.Options = test.options;
        EXPECT_EQ(categories(filter), test.expected);
    }
    const QStringList all = categories({}, true);
    // 19 is the number of categories in a new database. Read in descending order, the last name
    // comes first.
    ASSERT_EQ(all.size(), 19);
    EXPECT_EQ(all.first(), QStringLiteral("Work"));

    TOxRecordFilter unknown;
    unknown.Add(QStringLiteral("Caption"), fopEqual, QStringLiteral("x"));
    // Column, table and order names cannot be bound like values, so they are checked against the
    // schema. An unknown one raises code 5 when the cursor is opened, before any row is read.
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenTableCursor(session, tnCategories, unknown, {}, false); }), 5);
    EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenTableCursor(session, 47, {}, {}, false); }), 5);
    EXPECT_EQ(
        RepositoryErrorOf([&] { agent->OpenTableCursor(session, tnCategories, {}, QStringLiteral("Nope"), false); }),
        5);
}

TEST_F(RepositoryAgent, TableCursorsReadStoredFormsBack)
{
    const qint32 session = agent->OpenSession();
    TOxDBDatabase& database = agent->GetSessionDatabase(session, 0);
    // A leap day with a fraction of 345 ms, so a lossy conversion of the date or of the
    // milliseconds shows up in the comparison.
    const TOxDateTime when = TOxDateTime::FromDate(QDate(2024, 2, 29), QTime(13, 45, 12, 345));
    // Written past the agent so that the stored forms are known exactly: 1 for a true flag, an
    // integer count of milliseconds for a time, 0 for a time that is not set.
    TOxSqliteStatement insert(database.Connection(),
        QStringLiteral(
            "INSERT INTO Items (Id, ItemType, IsEmbedded, CreatedTimestamp, LastModified) VALUES (?1, 3, 1, ?2, 0)"));
    insert.BindText(1, QStringLiteral("{X}"));
    insert.BindInt64(2, when.ToMSecs());
    insert.Step();

    TOxRecordFilter filter;
    // The filter gets a date and time while the column holds an integer, so the value must be
    // converted to the stored form before it is bound. "Greater or equal" finds the row at exactly
    // this instant; the plain "greater" further down must not.
    filter.Add(QStringLiteral("CreatedTimestamp"), fopGreaterOrEqual, when.ToDateTime());
    auto cursor = agent->OpenTableCursor(session, tnItems, filter, {}, false);
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->GetValue(QStringLiteral("Id")), QVariant(QStringLiteral("{X}")));
    // The flag has to come back as a boolean, not as the number 1 that is stored.
    EXPECT_EQ(cursor->GetValue(QStringLiteral("IsEmbedded")), QVariant(true));
    EXPECT_EQ(cursor->GetValue(QStringLiteral("CreatedTimestamp")).toDateTime(), when.ToDateTime());
    EXPECT_FALSE(cursor->GetValue(QStringLiteral("LastModified")).isValid()) << "0 is not set";
    EXPECT_EQ(RepositoryErrorOf([&] { cursor->GetValue(QStringLiteral("Nope")); }), 5);
    EXPECT_FALSE(cursor->Next());

    TOxRecordFilter later;
    later.Add(QStringLiteral("CreatedTimestamp"), fopGreater, when.ToDateTime());
    EXPECT_FALSE(agent->OpenTableCursor(session, tnItems, later, {}, false)->Next());
}

// A cursor that held its statement open between rows pinned the session's
// snapshot: the session missed other sessions' commits and could not write.
TEST_F(RepositoryAgent, AnOpenCursorLetsItsSessionSeeOtherCommitsAndWrite)
{
    const qint32 reader = agent->OpenSession();
    const qint32 other = agent->OpenSession();
    // A write that is blocked by the open cursor then fails after 200 ms instead of holding up the
    // test.
    agent->GetSessionDatabase(reader, 0).Connection().SetBusyTimeout(200);
    auto cursor = agent->OpenTableCursor(reader, tnCategories, {}, QStringLiteral("Category"), false);
    // One row is read and the cursor stays in use: the state in which a statement left open would
    // hold the old snapshot.
    ASSERT_TRUE(cursor->Next());
    const QString first = cursor->GetValue(QStringLiteral("Category")).toString();

    TOxCvItemRec committed;
    agent->WriteItemRec(other, committed);
    EXPECT_EQ(agent->GetItemCount(reader, false), 1) << "the other session's commit is seen";
    TOxCvItemRec own;
    // The write comes after another session's commit. In WAL mode a connection still on an older
    // snapshot could not write at this point, however long it waited.
    EXPECT_NO_THROW(agent->WriteItemRec(reader, own));
    EXPECT_EQ(agent->GetItemCount(other, false), 2);

    // The cursor goes on where it was.
    QStringList rest;
    while (cursor->Next())
        rest << cursor->GetValue(QStringLiteral("Category")).toString();
    // 19 categories less the one read before the writes. None is repeated or lost by the commits
    // in between.
    EXPECT_EQ(rest.size(), 18);
    EXPECT_LT(first, rest.first());
}

// Batches continue after the last row read, in the order asked for, with
// equal and NULL order values spread over batch boundaries.
TEST_F(RepositoryAgent, ACursorReadInBatchesGivesEveryRowOnceInOrder)
{
    const qint32 session = agent->OpenSession();
    TOxSqliteDatabase& connection = agent->GetSessionDatabase(session, 0).Connection();
    connection.Exec(QStringLiteral("DELETE FROM Categories"));
    TOxSqliteStatement insert(connection, QStringLiteral("INSERT INTO Categories (Category) VALUES (?1)"));
    // Every seventh row, from 0 to 294, is NULL: 43 rows. The other 257 share the 40 values c00 to
    // c39, so row 41 gets c01 as row 1 did. Equal values lie far apart in the table and form long
    // runs once sorted, which puts batch limits inside such runs.
    for (int i = 0; i < 300; ++i) {
        // A statement that has been stepped must be reset before SQLite accepts new values for it.
        insert.Reset();
        if (i % 7 == 0)
            insert.BindNull(1);
        else
            insert.BindText(1, QStringLiteral("c%1").arg(i % 40, 2, 10, QLatin1Char('0')));
        insert.Step();
    }
    struct Case {
        const char* name;
        QString order;
        bool descending;
        QString sqlOrder;
    };
    // The order that the cursor must match, written as plain SQL. Values are not unique, so the
    // rowid decides among equals, and it runs in the same direction as the value. SQLite puts NULL
    // before all values, hence first when ascending and last when descending.
    const QList<Case> cases = {
        { "by rowid", QString(), false, QStringLiteral("rowid") },
        { "by rowid descending", QString(), true, QStringLiteral("rowid DESC") },
        { "by value", QStringLiteral("Category"), false, QStringLiteral("Category, rowid") },
        { "by value descending", QStringLiteral("Category"), true, QStringLiteral("Category DESC, rowid DESC") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QStringList expected;
        // One plain statement reads all rows without batches and serves as the reference. NULL
        // becomes a visible text so that it can be compared in a list.
        TOxSqliteStatement select(
            connection, QStringLiteral("SELECT ifnull(Category, '<null>') FROM Categories ORDER BY ") + test.sqlOrder);
        while (select.Step())
            expected << select.ColumnText(0);
        QStringList found;
        auto cursor = agent->OpenTableCursor(session, tnCategories, {}, test.order, test.descending);
        while (cursor->Next()) {
            const QVariant value = cursor->GetValue(QStringLiteral("Category"));
            found << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        }
        // Comparing the whole lists catches a row that is skipped, repeated or out of place at a
        // batch limit.
        EXPECT_EQ(found, expected);
    }
}

TEST_F(RepositoryAgent, FreeingTheAgentClosesItsSessions)
{
    agent->OpenSession();
    agent->OpenSession();
    // Watches the agent without owning it. The fixture holds the only other pointer, so after the
    // reset the agent must be gone; a session that kept a shared pointer to its agent would form a
    // cycle and keep both alive.
    std::weak_ptr<TestAgent> watch = agent;
    agent.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
