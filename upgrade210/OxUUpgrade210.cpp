/*
 * Checks whether a folder's database can go from Items 2.1 to 2.2, and converts its keyword
 * connections into extension rows. The check hands back a state and a message, and the conversion
 * does not run it, so a caller has to check first. Conversion writes an Extensions row and a
 * KeywordExtns row that share one id. Progress lives in the database alone: rows already written
 * tell a later run what to skip, and the Items version moves last, so an unfinished run still
 * reads as 2.1.
 */
#include "OxUUpgrade210.h"

#include "OxSqlite.h"
#include "OxStringList.h"
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUGetOpts.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Counts connections looked at, skipped ones included. An interruption loses at most one batch of
// this size.
constexpr int BatchRows = 100;
// Written to new rows and also used to look for earlier ones. If the two uses differed, a rerun
// would add every extension again.
constexpr int KeywordExtnType = 5;

const QString ItemsTable = QStringLiteral("Items");

} // namespace

QString OxUpgrade210DatabaseFile(const QString& folder)
{
    return QDir(folder).filePath(OxRepositoryDatabaseFileName);
}

// The tests run from cheapest to most specific and stop at the first that fails. State starts as
// u210MissingTables, so the returns for a missing file or table set just the message.
TOxUpgrade210Check OxCheckUpgrade210Database(const QString& folder)
{
    TOxUpgrade210Check check;
    const QString file = OxUpgrade210DatabaseFile(folder);
    const QString missing = QStringLiteral("The folder does not contain the expected database tables.");
    if (!QFileInfo(file).isFile()) {
        check.Message = missing;
        return check;
    }
    // The open below passes no password, so an encrypted file has to be turned away first.
    if (OxSqliteFileIsEncrypted(file)) {
        check.State = u210Encrypted;
        check.Message = QStringLiteral("The database is password protected; it cannot be upgraded here.");
        return check;
    }
    // Read-write: a run killed in a batch leaves a journal that opening rolls back.
    TOxSqliteDatabase database(file, sofReadWrite);
    for (const QString table : { ItemsTable, QStringLiteral("ItemKeywordCnxns"), QStringLiteral("Extensions") })
        if (!TableExists(database, table)) {
            check.Message = missing;
            return check;
        }
    // The major version sits in the upper 16 bits and the minor in the lower: 2.1 is 2 * 65536 + 1
    // = 131073. The comparison is for equality, so a database already at 2.2 is refused too.
    ReadTableVersion(database, ItemsTable, check.Version);
    if (check.Version != OxUpgrade210FromVersion) {
        check.State = u210WrongVersion;
        check.Message = QStringLiteral("The database version (%1.%2) is not as expected.")
                            .arg(check.Version >> 16)
                            .arg(check.Version & 0xffff);
        return check;
    }
    // Reached only while Items still says 2.1, so the table's presence means no earlier run got as
    // far as the version stamp.
    if (TableExists(database, QStringLiteral("KeywordExtns"))) {
        check.State = u210PartlyUpgraded;
        check.Message = QStringLiteral(
            "The database already seems to have been partially upgraded.\r\nDo you want to continue?");
        return check;
    }
    check.State = u210Ready;
    return check;
}

TOxUpgrade210Counts OxConvertKeywordConnections(
    const QString& folder, const std::function<void(int done, int total)>& step)
{
    TOxUpgrade210Counts counts;
    const qint64 now = NowUtc().ToMSecs();
    TOxSqliteDatabase database(OxUpgrade210DatabaseFile(folder), sofReadWrite);
    database.SetBusyTimeout(10000);
    // Each batch reaches the disk before the next begins.
    database.Exec(QStringLiteral("PRAGMA synchronous = FULL"));
    // Created before the first batch begins, so rolling back a batch leaves the table in place and
    // the check then reports u210PartlyUpgraded.
    if (!TableExists(database, QStringLiteral("KeywordExtns")))
        CreateMissingTables(database, { LocalSchemaTable(tnKeywordExtns) });

    struct TConnection {
        QString ItemId;
        qint64 KeywordId;
    };
    // Reading the whole list first means no read cursor on the connections stays open across the
    // batch commits, and it gives step its total.
    QList<TConnection> connections;
    {
        TOxSqliteStatement read(database, QStringLiteral("SELECT ItemId, KwdId FROM ItemKeywordCnxns ORDER BY rowid"));
        while (read.Step())
            connections << TConnection { read.ColumnText(0), read.ColumnInt64(1) };
    }
    TOxSqliteStatement keyword(database, QStringLiteral("SELECT 1 FROM KeywordIndex WHERE Id = ?1"));
    // Matches the item and keyword pair through both tables. It also sees rows of the batch still
    // open, so a pair listed twice is converted once and then counted as AlreadyConverted.
    TOxSqliteStatement converted(database,
        QStringLiteral("SELECT 1 FROM Extensions e JOIN KeywordExtns k ON k.ExtnId = e.Id "
                       "WHERE e.ItemId = ?1 AND e.ExtnType = ?2 AND k.KwdId = ?3 LIMIT 1"));
    TOxSqliteStatement addExtension(database,
        QStringLiteral("INSERT INTO Extensions (Id, ItemId, ExtnType, CreatedTimestamp, LastModified) "
                       "VALUES (?1, ?2, ?3, ?4, ?4)"));
    TOxSqliteStatement addKeyword(database, QStringLiteral("INSERT INTO KeywordExtns (ExtnId, KwdId) VALUES (?1, ?2)"));
    const bool hasKeywordIndex = TableExists(database, QStringLiteral("KeywordIndex"));

    auto transaction = std::make_unique<TOxSqliteTransaction>(database, stkImmediate);
    for (const TConnection& connection : std::as_const(connections)) {
        bool exists = false;
        if (hasKeywordIndex) {
            keyword.Reset();
            keyword.BindInt64(1, connection.KeywordId);
            exists = keyword.Step();
            keyword.Reset();
        }
        if (!exists) {
            ++counts.MissingKeywords;
        } else {
            converted.Reset();
            converted.BindText(1, connection.ItemId);
            converted.BindInt64(2, KeywordExtnType);
            converted.BindInt64(3, connection.KeywordId);
            const bool already = converted.Step();
            converted.Reset();
            if (already) {
                ++counts.AlreadyConverted;
            } else {
                // One id joins the two rows, and both inserts fall in the same transaction, so an
                // extension is not committed without its keyword.
                const QString id = NewGUIDString();
                addExtension.Reset();
                addExtension.BindText(1, id);
                addExtension.BindText(2, connection.ItemId);
                addExtension.BindInt64(3, KeywordExtnType);
                addExtension.BindInt64(4, now);
                addExtension.Step();
                addKeyword.Reset();
                addKeyword.BindText(1, id);
                addKeyword.BindInt64(2, connection.KeywordId);
                addKeyword.Step();
                ++counts.Converted;
            }
        }
        ++counts.Rows;
        // With 250 connections this commits after 100 and 200, and the last 50 wait for the commit
        // after the loop. Commit has to come first, because the new transaction is built before
        // the assignment destroys the old one.
        if (counts.Rows % BatchRows == 0) {
            transaction->Commit();
            transaction = std::make_unique<TOxSqliteTransaction>(database, stkImmediate);
        }
        if (step)
            step(counts.Rows, int(connections.size()));
    }
    transaction->Commit();
    transaction.reset();
    // Stamped after the last batch is committed. If the run stops between the two, the next one
    // finds the rows converted and just adds the stamp.
    WriteTableVersion(database, ItemsTable, OxUpgrade210ToVersion);
    return counts;
}

QString OxUpgrade210FolderOption(const QStringList& arguments, QString* error)
{
    TOxGetOpts reader;
    TOxStringList values;
    const bool read = reader.Parse(arguments, { { QStringLiteral("udbdir"), oakRequired } }, nullptr, &values);
    if (error)
        *error = reader.LastError();
    if (!read)
        return {};
    return values.GetValue(QStringLiteral("udbdir"));
}
