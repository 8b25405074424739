// What opening a repository may do to its files: an open that fails changes
// nothing, a log of another database is never written into the file, and
// the encryption tool replaces the database only while nothing else has the
// repository open.
#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"
#include "OxUDBVerify.h"
#include "OxUKIQuickFileCtlr.h"
#include "OxUToolsText.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString Password = QStringLiteral("harbour secret");

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the folder holds, name by name, with each file's bytes.
QMap<QString, QByteArray> FolderBytes(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        files[name] = FileBytes(QDir(folder).filePath(name));
    // SQLite's index of the log is rebuilt from the log at will.
    files.remove(OxRepositoryDatabaseFileName + QStringLiteral("-shm"));
    return files;
}

// Rows in commits of their own by a process that ends without closing the
// database, so that they stay in its write-ahead log.
void CommitAndCrash(const QString& fileName, const QString& sql, int commits)
{
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            auto* db = new TOxSqliteDatabase(fileName, sofReadWrite | sofWal);
            db->Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            for (int i = 0; i < commits; ++i) {
                TOxSqliteStatement insert(*db, sql);
                insert.BindInt64(1, 5000 + i);
                insert.Step();
            }
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

const QString KeywordRowSql = QStringLiteral(
    "INSERT INTO KeywordIndex (Id, Keyword, ParentId, TotalRefCount) VALUES (?1, printf('%0500d', ?1), 0, 0)");
const QString CaptionRowSql
    = QStringLiteral("INSERT INTO WordIndexCaptions (TextId, TextType, TextContent, AdjacentWords) "
                     "VALUES (printf('{%08d}', ?1), 1, printf('caption words %0300d', ?1), '')");

struct TToolRun {
    int ExitCode = -1;
    QByteArray Output;
};

TToolRun RunTool(const char* program, const QString& folder, const QStringList& input)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QString::fromLatin1(program), { folder });
    if (!tool.waitForStarted())
        return {};
    for (const QString& line : input)
        tool.write(line.toUtf8() + '\n');
    tool.closeWriteChannel();
    if (!tool.waitForFinished(120000))
        return {};
    return { tool.exitCode(), tool.readAll() };
}

class RepositoryFilesOnOpen : public LocalAgentTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        fileName = QDir(dbDir).filePath(OxRepositoryDatabaseFileName);
        OpenAgent(KeepQuickFileRows);
        for (int i = 1; i <= 20; ++i)
            WriteItem(i);
        CloseAgent();
    }

    void CloseAgent()
    {
        if (agent && session)
            agent->CloseSession(session);
        session = 0;
        agent.reset();
    }

    void WriteItem(int n)
    {
        TOxCvItemRec rec;
        rec.Id = Guid(n);
        rec.ItemType = 2;
        rec.Descrip = QStringLiteral("Harbour survey %1").arg(n);
        agent->WriteItemRec(session, rec);
    }

    // An agent of the program on the folder, answering the password when asked.
    std::shared_ptr<TOxCvRepositoryAgentLocal> ProgramAgent(const QString& password = Password)
    {
        auto opened = std::make_shared<TOxCvRepositoryAgentLocal>();
        opened->SetDBDirectory(dbDir);
        opened->SetPrivateDir(privateDir);
        // Answered once: a password that does not fit ends the open.
        auto asked = std::make_shared<bool>(false);
        opened->SetOnPassword([password, asked](IOxCvRepository*, qint32, bool& continueFlag, QString& answer) {
            continueFlag = !*asked;
            answer = password;
            *asked = true;
        });
        return opened;
    }

    bool QuickCheckOk(const QString& password = {})
    {
        TOxSqliteDatabase db(fileName, sofReadOnly, password);
        return OxDatabasePassesQuickCheck(db);
    }

    QString fileName;
};

TEST_F(RepositoryFilesOnOpen, ALogOfAnotherDatabaseIsNeverWrittenIntoTheFile)
{
    // A copy of the repository goes its own way and crashes with commits in
    // its log; the repository grows another table and closes cleanly. The
    // copy's log beside the repository is what a database restored from a
    // backup finds.
    QTemporaryDir other;
    const QString otherFile = QDir(other.path()).filePath(OxRepositoryDatabaseFileName);
    ASSERT_TRUE(QFile::copy(fileName, otherFile));
    {
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal);
        TOxSqliteTransaction transaction(db, stkImmediate);
        for (int i = 0; i < 300; ++i) {
            TOxSqliteStatement insert(db, CaptionRowSql);
            insert.BindInt64(1, i);
            insert.Step();
        }
        transaction.Commit();
    }
    ASSERT_FALSE(QFile::exists(fileName + QStringLiteral("-wal")));
    ASSERT_NO_FATAL_FAILURE(CommitAndCrash(otherFile, KeywordRowSql, 200));
    const QByteArray foreignLog = FileBytes(otherFile + QStringLiteral("-wal"));
    ASSERT_GT(foreignLog.size(), 0);
    ASSERT_TRUE(QFile::copy(otherFile + QStringLiteral("-wal"), fileName + QStringLiteral("-wal")));
    {
        // What merging it would make of the file.
        QTemporaryDir scratch;
        const QString copy = QDir(scratch.path()).filePath(OxRepositoryDatabaseFileName);
        ASSERT_TRUE(QFile::copy(fileName, copy));
        ASSERT_TRUE(QFile::copy(fileName + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
        TOxSqliteDatabase merged(copy, sofReadOnly);
        ASSERT_FALSE(OxDatabasePassesQuickCheck(merged)) << "the log fits after all: no case";
    }
    const QMap<QString, QByteArray> before = FolderBytes(dbDir);

    const TToolRun verify = RunTool(BRENNICK_PROGRAM, dbDir, {});
    EXPECT_EQ(verify.ExitCode, TOxDBVerifier::dvrDamaged) << verify.Output.toStdString();
    EXPECT_TRUE(verify.Output.contains("does not belong to this database")) << verify.Output.toStdString();
    EXPECT_EQ(FolderBytes(dbDir), before) << "Brennick changed the files";

    const TToolRun encrypt = RunTool(SORVANE_PROGRAM, dbDir, { Password });
    EXPECT_EQ(encrypt.ExitCode, 1) << encrypt.Output.toStdString();
    EXPECT_TRUE(encrypt.Output.contains("write-ahead log")) << encrypt.Output.toStdString();
    EXPECT_EQ(FolderBytes(dbDir), before) << "Sorvane changed the files";

    // The program opens the database without the log, which it keeps aside.
    agent = ProgramAgent();
    session = agent->OpenSession();
    TOxCvItemRec rec;
    EXPECT_TRUE(agent->ReadItemRec(session, Guid(7), rec));
    CloseAgent();
    EXPECT_TRUE(QuickCheckOk());
    const QStringList aside
        = QDir(dbDir).entryList({ OxRepositoryDatabaseFileName + QStringLiteral("-wal.foreign-*") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << QDir(dbDir).entryList().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(FileBytes(QDir(dbDir).filePath(aside.first())), foreignLog);
    EXPECT_EQ(FileBytes(fileName), before.value(OxRepositoryDatabaseFileName));
}

// Every opener refuses an empty or missing database beside a log that holds
// commits, and leaves both as they are.
TEST_F(RepositoryFilesOnOpen, AnEmptyOrMissingDatabaseBesideALogIsDamageAndBothStay)
{
    ASSERT_NO_FATAL_FAILURE(CommitAndCrash(fileName, KeywordRowSql, 20));
    ASSERT_GT(QFileInfo(fileName + QStringLiteral("-wal")).size(), 0);
    const QByteArray database = FileBytes(fileName);
    const QByteArray log = FileBytes(fileName + QStringLiteral("-wal"));

    for (const bool missing : { false, true }) {
        for (const char* opener : { "program", "Sorvane", "Brennick" }) {
            SCOPED_TRACE(std::string(missing ? "missing, " : "empty, ") + opener);
            QFile::remove(fileName + QStringLiteral("-shm"));
            {
                QFile file(fileName);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            }
            if (missing)
                ASSERT_TRUE(QFile::remove(fileName));
            const QMap<QString, QByteArray> before = FolderBytes(dbDir);

            if (QLatin1String(opener) == QLatin1String("program")) {
                auto opened = ProgramAgent();
                QString message;
                EXPECT_EQ(
                    RepositoryErrorOf([&] { opened->CloseSession(opened->OpenSession()); }, &message), reSystemError);
                EXPECT_TRUE(message.contains(QStringLiteral("write-ahead log"))) << message.toStdString();
                EXPECT_TRUE(message.contains(QStringLiteral("Brennick"))) << message.toStdString();
            } else if (QLatin1String(opener) == QLatin1String("Sorvane")) {
                const TToolRun run = RunTool(SORVANE_PROGRAM, dbDir, { Password });
                EXPECT_EQ(run.ExitCode, 1) << run.Output.toStdString();
            } else {
                const TToolRun run = RunTool(BRENNICK_PROGRAM, dbDir, {});
                EXPECT_EQ(run.ExitCode, TOxDBVerifier::dvrDamaged) << run.Output.toStdString();
                EXPECT_TRUE(run.Output.contains("write-ahead log")) << run.Output.toStdString();
            }
            EXPECT_EQ(FolderBytes(dbDir), before);
            EXPECT_EQ(FileBytes(fileName + QStringLiteral("-wal")), log);
        }
    }

    // Put back, the pair opens with every commit of the log.
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(database);
    }
    TOxSqliteDatabase db(fileName, sofReadOnly);
    TOxSqliteStatement count(db, QStringLiteral("SELECT count(*) FROM KeywordIndex WHERE Id >= 5000"));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.ColumnInt(0), 20);
}

// The program's open path beside a running Sorvane, each a process of its
// own: while Sorvane replaces the database the program is refused with a
// message, and nothing it committed is ever lost.
TEST_F(RepositoryFilesOnOpen, AProgramOpeningWhileSorvaneRunsIsRefusedAndLosesNothing)
{
    {
        // Enough rows that the copy takes a while.
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal);
        TOxSqliteTransaction transaction(db, stkImmediate);
        for (int i = 0; i < 2000; ++i) {
            TOxSqliteStatement insert(db, CaptionRowSql);
            insert.BindInt64(1, i);
            insert.Step();
        }
        transaction.Commit();
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(QStringLiteral(SORVANE_PROGRAM), { dbDir });
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(Password.toUtf8() + '\n');
    tool.closeWriteChannel();
    QByteArray progress;
    while (!progress.contains("Copying") && tool.state() != QProcess::NotRunning) {
        tool.waitForReadyRead(20);
        progress += tool.readAllStandardError();
    }
    // Held in the middle of its copy for as long as the program tries.
    const qint64 pid = tool.processId();
    ASSERT_GT(pid, 0) << progress.toStdString();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);

    bool written = false;
    QString message;
    const int error = RepositoryErrorOf(
        [&] {
            agent = ProgramAgent();
            session = agent->OpenSession();
            for (int i = 1001; i <= 1010; ++i)
                WriteItem(i);
            written = true;
        },
        &message);
    CloseAgent();
    ::kill(pid_t(pid), SIGCONT);
    EXPECT_FALSE(written) << "opened while Sorvane replaced the database";
    EXPECT_EQ(error, reInvalidOperation);
    EXPECT_TRUE(message.contains(QStringLiteral("Sorvane"))) << message.toStdString();
    ASSERT_TRUE(tool.waitForFinished(120000));
    progress += tool.readAllStandardError();
    EXPECT_EQ(tool.exitCode(), 0) << progress.toStdString();

    // Whatever was written is in the database Sorvane left, and the program
    // opens it now.
    agent = ProgramAgent();
    session = agent->OpenSession();
    TOxCvItemRec rec;
    EXPECT_TRUE(agent->ReadItemRec(session, Guid(7), rec));
    for (int i = 1001; written && i <= 1010; ++i)
        EXPECT_TRUE(agent->ReadItemRec(session, Guid(i), rec)) << "item " << i << " vanished";
    CloseAgent();
}

TEST_F(RepositoryFilesOnOpen, SorvaneRefusesARepositoryWhileTheProgramHasASessionOpen)
{
    agent = ProgramAgent();
    session = agent->OpenSession();
    const QMap<QString, QByteArray> before = FolderBytes(dbDir);
    const TToolRun refused = RunTool(SORVANE_PROGRAM, dbDir, { Password });
    EXPECT_EQ(refused.ExitCode, 1) << refused.Output.toStdString();
    EXPECT_TRUE(refused.Output.contains("in use")) << refused.Output.toStdString();
    EXPECT_EQ(FolderBytes(dbDir), before);

    // With no session open it runs, and the program's next session opens
    // the file it left.
    agent->CloseSession(session);
    const TToolRun done = RunTool(SORVANE_PROGRAM, dbDir, { Password });
    EXPECT_EQ(done.ExitCode, 0) << done.Output.toStdString();
    EXPECT_TRUE(OxSqliteFileIsEncrypted(fileName));
    session = agent->OpenSession();
    TOxCvItemRec rec;
    EXPECT_TRUE(agent->ReadItemRec(session, Guid(7), rec));
    CloseAgent();
}

qint32 AddUsedKeyword(TOxCvRepositoryAgentLocal& agent, qint32 session, const QString& text)
{
    TOxKeywordIndexRec keyword;
    keyword.Keyword = text;
    agent.WriteKeywordIndexRec(session, keyword);
    TOxCvItemRec item;
    item.Id = NewGUIDString();
    agent.WriteItemRec(session, item);
    TOxCvExtensionRec extension;
    extension.ItemId = item.Id;
    extension.ExtnType = 5;
    agent.WriteExtensionRec(session, extension);
    TOxKeywordExtnRec carried;
    carried.ExtnId = extension.Id;
    carried.KwdId = keyword.Id;
    agent.WriteKeywordExtnRec(session, carried);
    return keyword.Id;
}

// Every file beside the database, below the folder, that holds the text.
QStringList FilesHolding(const QString& folder, const QByteArray& text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (FileBytes(path).contains(text))
            found << path;
    }
    return found;
}

TEST_F(RepositoryFilesOnOpen, KeywordsOfAnEncryptedRepositoryAreNeverKeptInClearBesideIt)
{
    const auto lookUp = [&](TOxCvRepositoryAgentLocal& opened, qint32 openSession, const QString& keyword) {
        auto* ctlr = dynamic_cast<TOxKIQuickFileCtlr*>(opened.GetQuickFileCtlr());
        qint32 id = 0;
        const bool found = ctlr
            && OxWaitUntil(
                [&] { return !ctlr->HasPendingWork(openSession) && ctlr->FindKeywordId(keyword, id); }, 60000);
        return found ? id : 0;
    };
    // Plain first: the files hold the keyword as they always did.
    qint32 zanzibar = 0;
    {
        auto opened = ProgramAgent();
        const qint32 openSession = opened->OpenSession();
        zanzibar = AddUsedKeyword(*opened, openSession, QStringLiteral("Zanzibar harbour"));
        EXPECT_EQ(lookUp(*opened, openSession, QStringLiteral("Zanzibar harbour")), zanzibar);
        opened->CloseSession(openSession);
    }
    EXPECT_FALSE(FilesHolding(dbDir, "Zanzibar harbour").isEmpty());

    const TToolRun encrypt = RunTool(SORVANE_PROGRAM, dbDir, { Password });
    ASSERT_EQ(encrypt.ExitCode, 0) << encrypt.Output.toStdString();
    EXPECT_EQ(FilesHolding(dbDir, "Zanzibar harbour"), QStringList());

    qint32 zebra = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "after encrypting" : "after a restart");
        auto opened = ProgramAgent();
        const qint32 openSession = opened->OpenSession();
        if (run == 0)
            zebra = AddUsedKeyword(*opened, openSession, QStringLiteral("Zebra crossing"));
        EXPECT_EQ(lookUp(*opened, openSession, QStringLiteral("Zebra crossing")), zebra);
        EXPECT_EQ(lookUp(*opened, openSession, QStringLiteral("Zanzibar harbour")), zanzibar);
        opened->CloseSession(openSession);
    }
    EXPECT_EQ(FilesHolding(dbDir, "Zebra crossing"), QStringList());
    EXPECT_EQ(FilesHolding(dbDir, "Zanzibar harbour"), QStringList());
    EXPECT_EQ(FilesHolding(privateDir, "Zebra crossing"), QStringList());
}

// A transaction of 300 keywords: each counter file is replaced, flushed to
// disk, a few times while the write lock is held, not once per id.
TEST_F(RepositoryFilesOnOpen, AKeywordTransactionReplacesEachCounterFileAFewTimesNotOncePerId)
{
    agent = ProgramAgent();
    session = agent->OpenSession();
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dbDir).constData(), IN_MOVED_TO), 0);
    ASSERT_TRUE(agent->StartTransaction(session));
    QList<qint32> ids;
    for (int n = 0; n < 300; ++n)
        ids << AddUsedKeyword(*agent, session, QStringLiteral("Mooring %1").arg(n));
    agent->CommitTransaction(session);

    QMap<QString, int> replaced;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                ++replaced[QString::fromUtf8(event->name)];
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    ::close(watch);
    for (const QString& counter :
        { TOxCvRepositoryAgentLocal::KeywordIndexSeqFileName, TOxCvRepositoryAgentLocal::KIQFModSeqFileName }) {
        EXPECT_GT(replaced.value(counter), 0) << counter.toStdString();
        EXPECT_LE(replaced.value(counter), 4) << counter.toStdString();
    }
    // Every id once, and Brennick finds no counter behind its table.
    EXPECT_EQ(QSet<qint32>(ids.begin(), ids.end()).size(), 300);
    CloseAgent();
    TOxDBVerifier verifier(dbDir);
    EXPECT_EQ(verifier.Run(), TOxDBVerifier::dvrSound) << verifier.Report().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RepositoryFilesOnOpen, BrennickCallsARepositoryItCannotWriteUncheckedNotDamaged)
{
    OxGiveToUnprivilegedUser(tempDir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dbDir).constData(), 0555), 0);
    OxRunUnprivileged([&] {
        TOxDBVerifier verifier(dbDir);
        EXPECT_EQ(verifier.Run(), TOxDBVerifier::dvrNotChecked);
        const QString report = verifier.Report().join(QLatin1Char('\n'));
        EXPECT_TRUE(report.contains(QStringLiteral("cannot be written"))) << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("DAMAGED"))) << report.toStdString();
    });
    ::chmod(QFile::encodeName(dbDir).constData(), 0755);
}

} // namespace
