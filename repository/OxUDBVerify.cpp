#include "OxUDBVerify.h"

#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBTools.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <sqlite3.h>

namespace {

struct TCounterFile {
    QString FileName;
    // The table and column whose ids the counter hands out: the counter
    // must never be behind the largest stored id, or the next id repeats one.
    QString TableName;
    QString IdColumn;
};

QList<TCounterFile> CounterFiles()
{
    return {
        { TOxCvRepositoryAgentLocal::IndexRequestSeqFileName, QStringLiteral("IndexServiceReqs"), QStringLiteral("Id") },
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

void TOxDBVerifier::Damaged(const QString& text)
{
    FReport << QStringLiteral("DAMAGED: ") + text;
    FDamaged = true;
}

TOxDBVerifier::TResult TOxDBVerifier::Run()
{
    FReport.clear();
    FDamaged = false;
    if (!QFileInfo(FDBDirectory).isDir()) {
        FReport << QStringLiteral("ERROR: The folder \"%1\" does not exist").arg(FDBDirectory);
        return dvrNotChecked;
    }
    CheckIdFile();
    if (!CheckDatabase())
        return dvrNotChecked;
    return FDamaged ? dvrDamaged : dvrSound;
}

void TOxDBVerifier::CheckIdFile()
{
    const QString fileName = QDir(FDBDirectory).filePath(TOxCvRepositoryAgentLocal::RepositoryIdFileName);
    QString text;
    if (!QFileInfo::exists(fileName)) {
        Damaged(QStringLiteral("The repository id file \"%1\" is missing").arg(fileName));
        return;
    }
    static const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    if (!LoadTextFromFile(fileName, text))
        Damaged(QStringLiteral("The repository id file \"%1\" cannot be read").arg(fileName));
    else if (!guid.match(text.trimmed()).hasMatch())
        Damaged(QStringLiteral("The repository id file \"%1\" holds no repository id").arg(fileName));
    else
        Ok(QStringLiteral("Repository id %1").arg(text.trimmed()));
}

bool TOxDBVerifier::CheckDatabase()
{
    const QString fileName = QDir(FDBDirectory).filePath(OxRepositoryDatabaseFileName);
    if (!QFileInfo(fileName).isFile()) {
        Damaged(QStringLiteral("The database file \"%1\" is missing").arg(fileName));
        CheckCounterFiles();
        return true;
    }
    const bool encrypted = OxSqliteFileIsEncrypted(fileName);
    if (encrypted && Password.isEmpty()) {
        FReport << QStringLiteral("ERROR: The database is encrypted: its password is needed");
        return false;
    }
    std::unique_ptr<TOxSqliteDatabase> database;
    try {
        // Read-only: a check never changes what it checks.
        database = std::make_unique<TOxSqliteDatabase>(fileName, sofReadOnly, encrypted ? Password : QString());
    } catch (const EOxSqliteError& error) {
        if (error.ErrorCode() == SQLITE_NOTADB && encrypted) {
            FReport << QStringLiteral("ERROR: Wrong password, or the file is no database");
            return false;
        }
        Damaged(QStringLiteral("The database cannot be opened: %1").arg(error.Message()));
        return true;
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
        Damaged(QStringLiteral("Database integrity: %1").arg(error.Message()));
    }

    CheckTextIndexes(fileName, encrypted ? Password : QString());

    CheckCounterFiles();
    for (const TCounterFile& counter : CounterFiles()) {
        try {
            if (!TableExists(*database, counter.TableName))
                continue;
            TOxSqliteStatement largest(*database,
                QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2")
                    .arg(OxSqlName(counter.IdColumn), OxSqlName(counter.TableName)));
            const qint64 maxId = largest.Step() ? largest.ColumnInt64(0) : 0;
            QString text;
            const QString path = QDir(FDBDirectory).filePath(counter.FileName);
            const qint64 stored = QFileInfo::exists(path) && LoadTextFromFile(path, text) ? text.trimmed().toLongLong() : 0;
            if (stored < maxId)
                Damaged(QStringLiteral("The counter \"%1\" (%2) is behind the largest id in %3 (%4)")
                            .arg(counter.FileName)
                            .arg(stored)
                            .arg(counter.TableName)
                            .arg(maxId));
        } catch (const EOxSqliteError& error) {
            Damaged(QStringLiteral("Counter \"%1\": %2").arg(counter.FileName, error.Message()));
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
        Damaged(QStringLiteral("Text indexes: %1").arg(error.Message()));
        return;
    }
    TOxSqliteTransaction transaction(*database);
    // The text indexes the schema knows, never names read from the file.
    for (const TOxDBTableDef& table : LocalSchemaTables()) {
        const QString index = table.TextIndexName();
        if (index.isEmpty())
            continue;
        try {
            if (!TableExists(*database, index))
                continue;
            const QString name = OxSqlName(index);
            TOxSqliteStatement check(*database,
                QStringLiteral("INSERT INTO %1(%1, rank) VALUES('integrity-check', 1)").arg(name));
            check.Step();
            Ok(QStringLiteral("Text index %1").arg(index));
        } catch (const EOxSqliteError& error) {
            Damaged(QStringLiteral("Text index %1: %2").arg(index, error.Message()));
        }
    }
}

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
        if (!number || value < 0 || value > std::numeric_limits<qint32>::max())
            Damaged(QStringLiteral("The counter file \"%1\" holds no valid number").arg(path));
        else
            Ok(QStringLiteral("Counter \"%1\" at %2").arg(counter.FileName).arg(value));
    }
}
