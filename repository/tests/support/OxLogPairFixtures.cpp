/*
 * Builds mismatched pairs of a database file and a "-wal" log for tests, and reads a folder back
 * as bytes for comparison. A forked child commits rows and ends without closing its database, so
 * that they stay in the log; the two builders then put that log beside another file. They answer
 * false when a needed copy, child run or log did not come about.
 */
#include "OxLogPairFixtures.h"

#include "OxSqlite.h"
#include "OxUDBTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows in commits of their own by a process that ends without closing the
// database, so that they stay in its log.
bool CommitAndCrash(const QString& fileName, int commits)
{
    // The database is opened only in the child, since a SQLite connection must not be carried
    // across a fork.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            // Never deleted: closing the last connection would checkpoint the log into the file
            // and remove it.
            auto* db = new TOxSqliteDatabase(fileName, sofReadWrite | sofCreate | sofWal);
            db->Exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            db->Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS CopyRows (Id INTEGER, Body TEXT)"));
            // No transaction is opened, so each insert is a commit. The body is the number padded
            // with zeros to 500 characters, so 200 commits write about 100,000 characters.
            for (int i = 0; i < commits; ++i) {
                TOxSqliteStatement insert(
                    *db, QStringLiteral("INSERT INTO CopyRows VALUES (?1, printf('%0500d', ?1))"));
                insert.BindInt64(1, i);
                insert.Step();
            }
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal and the exit code 1 from the catch both count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool OxPutForeignLogBeside(const QString& fileName)
{
    // A table both go on from: the file's rows in it move to new pages,
    // which the copy fills with rows of its own.
    {
        // The block closes the database before the copy below, which takes the main file alone.
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal);
        db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS OwnRows (Id INTEGER, Body TEXT)"));
        db.Exec(QStringLiteral("INSERT INTO OwnRows VALUES (0, 'first')"));
    }
    QTemporaryDir other;
    const QString otherFile = QDir(other.path()).filePath(QFileInfo(fileName).fileName());
    if (!QFile::copy(fileName, otherFile))
        return false;
    {
        TOxSqliteDatabase db(fileName, sofReadWrite | sofWal);
        TOxSqliteTransaction transaction(db, stkImmediate);
        // Ids 1 to 299 with 300 characters each, about 90,000 in all, make the table outgrow the
        // pages it shares with the copy.
        for (int i = 1; i < 300; ++i) {
            TOxSqliteStatement insert(db, QStringLiteral("INSERT INTO OwnRows VALUES (?1, printf('%0300d', ?1))"));
            insert.BindInt64(1, i);
            insert.Step();
        }
        transaction.Commit();
    }
    // A missing log has size 0 here too; a longer one would mean that rows are not in the file
    // yet.
    if (QFileInfo(fileName + QStringLiteral("-wal")).size() > 0 || !CommitAndCrash(otherFile, 200))
        return false;
    // QFile::copy does not overwrite, so an old log would make the copy below fail.
    QFile::remove(fileName + QStringLiteral("-wal"));
    QFile::remove(fileName + QStringLiteral("-shm"));
    if (QFileInfo(otherFile + QStringLiteral("-wal")).size() == 0
        || !QFile::copy(otherFile + QStringLiteral("-wal"), fileName + QStringLiteral("-wal")))
        return false;
    // Merged on a scratch copy, the pair must be malformed: else it is no case.
    QTemporaryDir scratch;
    const QString merged = QDir(scratch.path()).filePath(QFileInfo(fileName).fileName());
    if (!QFile::copy(fileName, merged)
        || !QFile::copy(fileName + QStringLiteral("-wal"), merged + QStringLiteral("-wal")))
        return false;
    TOxSqliteDatabase check(merged, sofReadOnly);
    // Inverted: failing the quick check is what makes the fixture usable.
    return !OxDatabasePassesQuickCheck(check);
}

bool OxPutLogBesideEmptyFile(const QString& fileName, bool removeFile)
{
    QTemporaryDir other;
    const QString otherFile = QDir(other.path()).filePath(QFileInfo(fileName).fileName());
    if (!CommitAndCrash(otherFile, 20))
        return false;
    QFile::remove(fileName + QStringLiteral("-wal"));
    QFile::remove(fileName + QStringLiteral("-shm"));
    QFile::remove(fileName);
    // Opening for writing creates the file with zero bytes.
    if (!removeFile) {
        QFile empty(fileName);
        if (!empty.open(QIODevice::WriteOnly))
            return false;
    }
    return QFile::copy(otherFile + QStringLiteral("-wal"), fileName + QStringLiteral("-wal"))
        && QFileInfo(fileName + QStringLiteral("-wal")).size() > 0;
}

QMap<QString, QByteArray> OxFolderBytes(const QString& folder)
{
    // The map is sorted by name, so two snapshots compare directly whatever the order of listing.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (!name.endsWith(QStringLiteral("-shm")))
            files[name] = FileBytes(QDir(folder).filePath(name));
    return files;
}
