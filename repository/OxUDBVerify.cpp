/*
 * Checks a repository folder and writes a report of what is sound, damaged, busy or could not be
 * checked. Run holds a shared folder lock while it looks at the id file and then at the database:
 * first the write-ahead log, before any connection exists, then the pages, the text indexes and
 * the counters. Findings pass through Ok, Damaged and Failed, which share one report; the last two
 * also raise the flags that Run turns into its result. The order matters, since opening or closing
 * a connection can alter the log, and damage found early changes how later steps connect.
 */
#include "OxUDBVerify.h"

#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <sqlite3.h>
#include <unistd.h>

namespace {

struct TCounterFile {
    QString FileName;
    // The table and column whose ids the counter hands out: the counter
    // must never be behind the largest stored id, or the next id repeats one.
    QString TableName;
    QString IdColumn;
};

// Both counter checks walk this one list: CheckCounterFiles judges the files alone, CheckDatabase
// compares them with the stored ids. A counter added here is covered by both.
QList<TCounterFile> CounterFiles()
{
    return {
        { TOxCvRepositoryAgentLocal::IndexRequestSeqFileName, QStringLiteral("IndexServiceReqs"),
            QStringLiteral("Id") },
        { TOxCvRepositoryAgentLocal::KIQFModSeqFileName, QStringLiteral("KIQFModifications"), QStringLiteral("ModId") },
        { TOxCvRepositoryAgentLocal::KeywordIndexSeqFileName, QStringLiteral("KeywordIndex"), QStringLiteral("Id") },
        { TOxCvRepositoryAgentLocal::ReferenceFormatFieldSeqFileName, QStringLiteral("ReferenceFormatFields"),
            QStringLiteral("FieldId") },
    };
}

} // namespace

TOxDBVerifier::TOxDBVerifier(const QString& dbDirectory)
    : FDBDirectory(dbDirectory)
{
}

void TOxDBVerifier::Ok(const QString& text)
{
    FReport << QStringLiteral("OK: ") + text;
}

// The flag is read during the run as well as at its end: once it is set, an encrypted database is
// reopened before the later checks on it. Nothing but a new Run clears it, so a later Ok cannot
// hide earlier damage.
void TOxDBVerifier::Damaged(const QString& text)
{
    FReport << QStringLiteral("DAMAGED: ") + text;
    FDamaged = true;
}

// Sorts an engine error into busy or damaged, so that another program's lock is not reported as a
// broken file. Out of memory is read as a failed page only when the database is encrypted; for a
// plain one it falls to the last branch and is reported with SQLite's own message.
void TOxDBVerifier::Failed(const QString& what, const EOxSqliteError& error)
{
    if (error.ErrorCode() == SQLITE_BUSY || error.ErrorCode() == SQLITE_LOCKED) {
        FReport << QStringLiteral("BUSY: %1: the repository is in use; it could not be checked now").arg(what);
        FBusy = true;
    } else if (FEncrypted && error.ErrorCode() == SQLITE_NOMEM) {
        // What SQLite makes of a page that failed its authentication.
        Damaged(QStringLiteral("%1: a page failed its authentication").arg(what));
    } else {
        Damaged(QStringLiteral("%1: %2").arg(what, error.Message()));
    }
}

TOxDBVerifier::TResult TOxDBVerifier::Run()
{
    // Everything a previous run left is cleared, so one verifier can run again and answer only for
    // the latest pass.
    FReport.clear();
    FDamaged = false;
    FBusy = false;
    FEncrypted = false;
    FKeepLog = false;
    // Tested before the lock, because TryLock also answers false for a folder it cannot open, and
    // a missing folder would then be reported as busy.
    if (!QFileInfo(FDBDirectory).isDir()) {
        FReport << QStringLiteral("ERROR: The folder \"%1\" does not exist").arg(FDBDirectory);
        return dvrNotChecked;
    }
    // Not while the encryption tool replaces the database.
    TOxRepositoryFolderLock folderLock;
    if (!folderLock.TryLock(FDBDirectory, TOxRepositoryFolderLock::rlShared)) {
        FReport << QStringLiteral("BUSY: %1").arg(OxRepositoryBeingReplacedText(FDBDirectory));
        return dvrBusy;
    }
    // The text indexes' check needs to write (it changes nothing), and so
    // does SQLite beside the log: a repository that cannot be written is no
    // damage, it cannot be checked.
    const QString fileName = QDir(FDBDirectory).filePath(OxRepositoryDatabaseFileName);
    // A path that does not exist is passed over here, so that a missing database file reaches
    // CheckDatabase and is reported as damage rather than as a lack of rights.
    for (const QString& path : { FDBDirectory, fileName }) {
        if (QFileInfo::exists(path) && ::access(QFile::encodeName(path).constData(), W_OK) != 0) {
            FReport << QStringLiteral("ERROR: The repository cannot be written (\"%1\" is read-only to this user): "
                                      "it was not checked. Check it as a user who can write it; the check changes "
                                      "nothing")
                           .arg(QDir::toNativeSeparators(path));
            return dvrNotChecked;
        }
    }
    CheckIdFile();
    if (!CheckDatabase())
        return dvrNotChecked;
    // Damage outranks busy: if one text index was locked and a counter is behind its table, the
    // answer is dvrDamaged, and the report still holds the BUSY line.
    return FDamaged ? dvrDamaged : FBusy ? dvrBusy : dvrSound;
}

// Before any connection: the first one would recover the log, and the
// last one to close would make what recovery dropped final.
bool TOxDBVerifier::CheckLog(const QString& fileName)
{
    const TOxSqliteLogCheck check = OxSqliteCheckLog(fileName);
    if (!check.Checked) {
        FReport << QStringLiteral("ERROR: The write-ahead log \"%1\" was not checked").arg(check.LogFileName);
        return true;
    }
    if (!check.Damaged()) {
        Ok(QStringLiteral("Write-ahead log (%1 committed transactions)").arg(check.KeptCommits));
        return true;
    }
    Damaged(QStringLiteral("The write-ahead log \"%1\": %2").arg(check.LogFileName, check.Text()));
    FReport << QStringLiteral("ERROR: The database was not opened, so that those transactions stay in the log "
                              "(the program keeps a copy of it when it next opens the repository)");
    return false;
}

void TOxDBVerifier::CheckIdFile()
{
    const QString fileName = QDir(FDBDirectory).filePath(TOxCvRepositoryAgentLocal::RepositoryIdFileName);
    QString text;
    if (!QFileInfo::exists(fileName)) {
        Damaged(QStringLiteral("The repository id file \"%1\" is missing").arg(fileName));
        return;
    }
    // The braces are part of the id, around hex digits in groups of 8-4-4-4-12. The text is
    // trimmed before matching, so a line end after the id does no harm.
    static const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    if (!LoadTextFromFile(fileName, text))
        Damaged(QStringLiteral("The repository id file \"%1\" cannot be read").arg(fileName));
    else if (!guid.match(text.trimmed()).hasMatch())
        Damaged(QStringLiteral("The repository id file \"%1\" holds no repository id").arg(fileName));
    else
        Ok(QStringLiteral("Repository id %1").arg(text.trimmed()));
}

// False means that the database could not be examined for want of the right password, which Run
// answers with dvrNotChecked. True means that the outcome is in the flags, even when the checks
// ended early because of damage.
bool TOxDBVerifier::CheckDatabase()
{
    const QString fileName = QDir(FDBDirectory).filePath(OxRepositoryDatabaseFileName);
    // Has to come before the plain test for a missing file, which would also catch this case but
    // say nothing of the log left behind. It also catches an empty database file, which the next
    // test would let through.
    if (OxDatabaseMissingBesideLog(fileName)) {
        Damaged(OxDatabaseMissingBesideLogText(fileName));
        CheckCounterFiles();
        return true;
    }
    if (!QFileInfo(fileName).isFile()) {
        Damaged(QStringLiteral("The database file \"%1\" is missing").arg(fileName));
        CheckCounterFiles();
        return true;
    }
    if (!CheckLog(fileName)) {
        CheckCounterFiles();
        return true;
    }
    // Before the text indexes' connection, whose close would write the log
    // into the file.
    const bool recovering = OxSqliteLogAwaitsRecovery(fileName);
    const bool encrypted = OxSqliteFileIsEncrypted(fileName);
    FEncrypted = encrypted;
    if (encrypted && Password.isEmpty()) {
        FReport << QStringLiteral("ERROR: The database is encrypted: its password is needed");
        return false;
    }
    // Read-only: a check never changes what it checks.
    const auto open
        = [&] { return std::make_unique<TOxSqliteDatabase>(fileName, sofReadOnly, encrypted ? Password : QString()); };
    // A page that fails its authentication leaves its connection failing
    // every later statement: each check after one gets a fresh connection.
    const auto reopenAfterDamage = [&](std::unique_ptr<TOxSqliteDatabase>& database) {
        // The new connection is opened before the old one is let go, and if opening raises, the
        // old one stays in place. No statement made on the old connection may still be alive here,
        // which is why each check keeps its statements in an inner scope.
        if (encrypted && FDamaged)
            database = open();
    };
    std::unique_ptr<TOxSqliteDatabase> database;
    try {
        database = open();
    } catch (const EOxSqliteError& error) {
        // With a key in use, SQLite gives the same error for a wrong password and for a file that
        // is no database, so neither is claimed and no damage is recorded. For a plain file the
        // error goes to Failed and counts as damage.
        if (error.ErrorCode() == SQLITE_NOTADB && encrypted) {
            FReport << QStringLiteral("ERROR: Wrong password, or the file is no database");
            return false;
        }
        Failed(QStringLiteral("The database cannot be opened"), error);
        return true;
    }

    if (recovering) {
        // Stays true when the quick check raises: Failed has then recorded the error, and the log
        // is not blamed without an answer from the check.
        bool fits = true;
        try {
            fits = OxDatabasePassesQuickCheck(*database);
        } catch (const EOxSqliteError& error) {
            Failed(QStringLiteral("Write-ahead log"), error);
        }
        if (!fits) {
            const TOxSqliteKey key = database->DerivedKey();
            if (OxDatabaseWithoutLogPasses(fileName, key, QString())) {
                Damaged(QStringLiteral("The write-ahead log \"%1-wal\" does not belong to this database: with it "
                                       "the database fails its check, without it the database is sound. Both were "
                                       "left as they are; the program sets the log aside when it next opens the "
                                       "repository")
                            .arg(fileName));
                CheckCounterFiles();
                return true;
            }
            // The checks below report the damage; nothing may write the log
            // into the file meanwhile.
            FKeepLog = true;
        }
    }

    try {
        if (encrypted) {
            // Every page's authentication code, page by page.
            TOxSqliteStatement pages(*database, QStringLiteral("PRAGMA cipher_integrity_check"));
            QStringList failures;
            while (pages.Step())
                failures << pages.ColumnText(0);
            if (failures.isEmpty())
                Ok(QStringLiteral("Every page of the encrypted database is authentic"));
            else
                for (const QString& failure : std::as_const(failures))
                    Damaged(QStringLiteral("Encrypted page: %1").arg(failure));
        }

        reopenAfterDamage(database);
        TOxSqliteStatement integrity(*database, QStringLiteral("PRAGMA integrity_check"));
        QStringList problems;
        while (integrity.Step())
            problems << integrity.ColumnText(0);
        if (problems == QStringList { QStringLiteral("ok") })
            Ok(QStringLiteral("Database integrity"));
        else
            for (const QString& problem : std::as_const(problems))
                Damaged(QStringLiteral("Database integrity: %1").arg(problem));
    } catch (const EOxSqliteError& error) {
        // An error in the page check also lands here and skips the integrity check, but the text
        // indexes and counters are still tried.
        Failed(QStringLiteral("Database integrity"), error);
    }

    if (FKeepLog)
        FReport << QStringLiteral("ERROR: The text indexes were not checked: their check could write the damaged log "
                                  "into the database");
    else
        CheckTextIndexes(fileName, encrypted ? Password : QString());

    CheckCounterFiles();
    for (const TCounterFile& counter : CounterFiles()) {
        // Caught per counter, so an error on one table does not keep the others from being
        // compared.
        try {
            reopenAfterDamage(database);
            if (!TableExists(*database, counter.TableName))
                continue;
            // An empty table has no maximum, and coalesce turns that null into 0. Table and column
            // names cannot be bound as parameters, so they are quoted into the text.
            TOxSqliteStatement largest(*database,
                QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2")
                    .arg(OxSqlName(counter.IdColumn), OxSqlName(counter.TableName)));
            const qint64 maxId = largest.Step() ? largest.ColumnInt64(0) : 0;
            QString text;
            const QString path = QDir(FDBDirectory).filePath(counter.FileName);
            // A missing, unreadable or non-numeric file counts as 0. With ids up to 7 in the
            // table, a missing file gives 0 < 7 and is damage, although CheckCounterFiles reported
            // it as not used yet; with an empty table 0 < 0 is false and it passes.
            const qint64 stored
                = QFileInfo::exists(path) && LoadTextFromFile(path, text) ? text.trimmed().toLongLong() : 0;
            // Equal is fine: a counter at 7 passes when the largest id is 7, while one at 6 does
            // not.
            if (stored < maxId)
                Damaged(QStringLiteral("The counter \"%1\" (%2) is behind the largest id in %3 (%4)")
                            .arg(counter.FileName)
                            .arg(stored)
                            .arg(counter.TableName)
                            .arg(maxId));
        } catch (const EOxSqliteError& error) {
            Failed(QStringLiteral("Counter \"%1\"").arg(counter.FileName), error);
        }
    }
    return true;
}

void TOxDBVerifier::CheckTextIndexes(const QString& fileName, const QString& password)
{
    // FTS5's own check compares each index with the rows it was made from.
    // It is written as an INSERT, so it needs a writable connection; it
    // changes nothing, and the transaction around it is rolled back anyway.
    std::unique_ptr<TOxSqliteDatabase> database;
    try {
        database = std::make_unique<TOxSqliteDatabase>(fileName, sofReadWrite, password);
    } catch (const EOxSqliteError& error) {
        Failed(QStringLiteral("Text indexes"), error);
        return;
    }
    // The write lock once for all of them: while another program writes,
    // that is one wait and one answer.
    std::unique_ptr<TOxSqliteTransaction> transaction;
    try {
        // Declared after the connection, so it is destroyed first, while the connection it rolls
        // back on still exists.
        transaction = std::make_unique<TOxSqliteTransaction>(*database, stkImmediate);
    } catch (const EOxSqliteError& error) {
        Failed(QStringLiteral("Text indexes"), error);
        return;
    }
    // The text indexes the schema knows, never names read from the file.
    for (const TOxDBTableDef& table : LocalSchemaTables()) {
        const QString index = table.TextIndexName();
        if (index.isEmpty())
            continue;
        // Caught per index, so one that fails does not hide the state of the rest.
        try {
            if (!TableExists(*database, index))
                continue;
            const QString name = OxSqlName(index);
            // FTS5 takes commands through a column named like the table itself, hence the name
            // used twice. The rank of 1 asks for the comparison with the content rows even when
            // they are kept in another table.
            TOxSqliteStatement check(
                *database, QStringLiteral("INSERT INTO %1(%1, rank) VALUES('integrity-check', 1)").arg(name));
            // A mismatch comes back as an error, not as a row, so reaching the next line means
            // that the index passed.
            check.Step();
            Ok(QStringLiteral("Text index %1").arg(index));
        } catch (const EOxSqliteError& error) {
            Failed(QStringLiteral("Text index %1").arg(index), error);
        }
    }
}

// Needs no connection, so it also runs where the database is missing or must not be opened.
void TOxDBVerifier::CheckCounterFiles()
{
    for (const TCounterFile& counter : CounterFiles()) {
        const QString path = QDir(FDBDirectory).filePath(counter.FileName);
        if (!QFileInfo::exists(path)) {
            Ok(QStringLiteral("Counter \"%1\" not used yet").arg(counter.FileName));
            continue;
        }
        QString text;
        bool number = false;
        qint64 value = -1;
        if (LoadTextFromFile(path, text))
            value = text.trimmed().toLongLong(&number);
        // Read as 64 bits but held to the 32-bit range: 2147483647 passes, and 2147483648 parses
        // yet is refused. A file that cannot be read leaves number false and ends here too.
        if (!number || value < 0 || value > std::numeric_limits<qint32>::max())
            Damaged(QStringLiteral("The counter file \"%1\" holds no valid number").arg(path));
        else
            Ok(QStringLiteral("Counter \"%1\" at %2").arg(counter.FileName).arg(value));
    }
}
