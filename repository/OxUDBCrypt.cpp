#include "OxUDBCrypt.h"

#include "OxUCvLocalSchema.h"
#include "OxUCvRepository.h"
#include "OxUDBTools.h"
#include "OxUKIQuickFileCtlr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const QStringList SideFileSuffixes { QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
    QStringLiteral("-journal") };

void RemoveWithSideFiles(const QString& fileName)
{
    for (const QString& suffix : SideFileSuffixes)
        QFile::remove(fileName + suffix);
}

[[noreturn]] void Fail(const QString& text, int code = reSystemError)
{
    throw EOxRepositoryException(text, code);
}

// Data reaches the disk before the rename makes it the database.
void SyncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        Fail(QStringLiteral("Cannot write \"%1\" to the disk: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    ::close(fd);
}

// The row count of every table, virtual tables left out (their rows live in
// their shadow tables, which are counted).
QMap<QString, qint64> RowCounts(TOxSqliteDatabase& database)
{
    QStringList names;
    {
        TOxSqliteStatement list(database,
            QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                           "ORDER BY name"));
        while (list.Step())
            names << list.ColumnText(0);
    }
    QMap<QString, qint64> counts;
    for (const QString& name : std::as_const(names)) {
        TOxSqliteStatement count(database, QStringLiteral("SELECT count(*) FROM ") + OxSqlName(name));
        counts[name] = count.Step() ? count.ColumnInt64(0) : 0;
    }
    return counts;
}

QString IntegrityCheck(TOxSqliteDatabase& database)
{
    TOxSqliteStatement check(database, QStringLiteral("PRAGMA integrity_check"));
    QStringList lines;
    while (check.Step())
        lines << check.ColumnText(0);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TOxDBCrypt::TOxDBCrypt(const QString& dbDirectory)
    : FDBDirectory(dbDirectory)
{
}

QString TOxDBCrypt::FileName() const
{
    return QDir(FDBDirectory).filePath(OxRepositoryDatabaseFileName);
}

QString TOxDBCrypt::NewFileName() const
{
    return FileName() + QStringLiteral(".new");
}

QString TOxDBCrypt::PhaseText(TPhase phase)
{
    switch (phase) {
    case dcpCopying:
        return QStringLiteral("Copying");
    case dcpVerifying:
        return QStringLiteral("Verifying");
    case dcpReplacing:
        return QStringLiteral("Replacing");
    case dcpDone:
        return QStringLiteral("Done");
    }
    return QString();
}

bool TOxDBCrypt::Report(TPhase phase, int percent)
{
    return !OnProgress || OnProgress(phase, percent);
}

void TOxDBCrypt::Run(const QString& oldPassword, const QString& newPassword)
{
    const QString fileName = FileName();
    const QString newFileName = NewFileName();
    if (!QFileInfo(fileName).isFile())
        Fail(QStringLiteral("No repository database in \"%1\"").arg(FDBDirectory), reNotFound);
    if (OxSqliteFileIsEncrypted(fileName) == oldPassword.isEmpty())
        Fail(oldPassword.isEmpty() ? QStringLiteral("The database is encrypted: its password is needed")
                                   : QStringLiteral("The database is not encrypted"),
            reInvalidParameter);
    // Held to the last rename: a program that opened the repository in
    // between would write into the file the rename makes disappear.
    TOxRepositoryFolderLock folderLock;
    if (!folderLock.TryLock(FDBDirectory, TOxRepositoryFolderLock::rlExclusive))
        Fail(QStringLiteral("The repository is in use: close the program that uses it first"), reInvalidOperation);
    if (OxDatabaseMissingBesideLog(fileName))
        Fail(OxDatabaseMissingBesideLogText(fileName));
    // What an interrupted run left is never a database anyone uses.
    RemoveWithSideFiles(newFileName);
    if (OxSqliteLogAwaitsRecovery(fileName)) {
        // Checked through a connection that reads only, which never writes
        // the log into the file: a log that does not fit stays as it was.
        bool fits = false;
        try {
            TOxSqliteDatabase reader(fileName, sofReadOnly, oldPassword);
            fits = OxDatabasePassesQuickCheck(reader);
        } catch (const EOxSqliteError& error) {
            if (error.ErrorCode() == SQLITE_NOTADB)
                Fail(QStringLiteral("Wrong password, or \"%1\" is no database").arg(fileName), reAccessDenied);
            Fail(error.Message());
        }
        if (!fits)
            Fail(QStringLiteral("The database fails its check with its write-ahead log (the log may belong to another "
                                "database); nothing was changed. Have the repository checked with Brennick"));
    }

    QMap<QString, qint64> counts;
    qint64 sourceSize = 0;
    try {
        auto source = std::make_unique<TOxSqliteDatabase>(fileName, sofReadWrite | sofCreate, oldPassword);
        // (Create: ATTACH makes the new file with the flags of this connection.)
        source->SetBusyTimeout(0);
        {
            // Everything into the file and the log emptied; a reader or
            // writer elsewhere makes this busy and the run stops here.
            TOxSqliteStatement checkpoint(*source, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            if (checkpoint.Step() && checkpoint.ColumnInt(0) != 0)
                Fail(QStringLiteral("The repository is in use: close the program that uses it first"),
                    reInvalidOperation);
        }
        counts = RowCounts(*source);
        sourceSize = QFileInfo(fileName).size();

        if (!Report(dcpCopying, 0))
            Fail(QStringLiteral("Cancelled"), reInvalidOperation);
        bool cancelled = false;
        source->SetProgressHandler(2000, [&] {
            const qint64 written = QFileInfo(newFileName).size();
            const int percent = sourceSize > 0 ? int(qMin<qint64>(100, written * 100 / sourceSize)) : 0;
            cancelled = !Report(dcpCopying, percent * 80 / 100);
            return cancelled;
        });
        {
            TOxSqliteStatement attach(*source, QStringLiteral("ATTACH DATABASE ?1 AS target KEY ?2"));
            attach.BindText(1, newFileName);
            attach.BindText(2, newPassword);
            attach.Step();
        }
        try {
            TOxSqliteStatement exportAll(*source, QStringLiteral("SELECT sqlcipher_export('target')"));
            exportAll.Step();
        } catch (const EOxSqliteError&) {
            source->SetProgressHandler(0, {});
            if (cancelled)
                Fail(QStringLiteral("Cancelled"), reInvalidOperation);
            throw;
        }
        source->SetProgressHandler(0, {});
        source->Exec(QStringLiteral("DETACH DATABASE target"));
        // Closing the last connection checkpoints and removes the log, so
        // no log of the old file is left to be read against the new one.
        source.reset();
        for (const QString& suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
            if (QFileInfo::exists(fileName + suffix) && QFileInfo(fileName + suffix).size() > 0)
                Fail(QStringLiteral("The repository is in use: close the program that uses it first"),
                    reInvalidOperation);
        }

        if (!Report(dcpVerifying, 80))
            Fail(QStringLiteral("Cancelled"), reInvalidOperation);
        {
            TOxSqliteDatabase written(newFileName, sofReadWrite | sofWal, newPassword);
            const QString integrity = IntegrityCheck(written);
            if (integrity != QLatin1String("ok"))
                Fail(QStringLiteral("The new database failed its integrity check: %1").arg(integrity));
            if (RowCounts(written) != counts)
                Fail(QStringLiteral("The new database does not hold the same rows as the old one"));
            written.Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        if (QFileInfo::exists(newFileName + QStringLiteral("-wal")))
            Fail(QStringLiteral("The new database kept a write-ahead log"));
        SyncPath(newFileName, false);

        if (!Report(dcpReplacing, 95))
            Fail(QStringLiteral("Cancelled"), reInvalidOperation);
        QFile::remove(fileName + QStringLiteral("-wal"));
        QFile::remove(fileName + QStringLiteral("-shm"));
        if (std::rename(QFile::encodeName(newFileName).constData(), QFile::encodeName(fileName).constData()) != 0)
            Fail(QStringLiteral("Cannot replace \"%1\": %2")
                     .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
        SyncPath(FDBDirectory, true);
        // The keyword quick files were written for the old key (or in clear);
        // the program writes them anew from the rows when it opens.
        QDir(QDir(FDBDirectory).filePath(TOxKIQuickFileCtlr::FolderName)).removeRecursively();
    } catch (const EOxSqliteError& error) {
        RemoveWithSideFiles(newFileName);
        if (error.ErrorCode() == SQLITE_NOTADB)
            Fail(QStringLiteral("Wrong password, or \"%1\" is no database").arg(fileName), reAccessDenied);
        Fail(error.Message());
    } catch (...) {
        RemoveWithSideFiles(newFileName);
        throw;
    }
    Report(dcpDone, 100);
}
