/*
 * Writes a small release 2.1 database with plain SQL, so that the upgrade is tested against a
 * layout that does not depend on the schema code it uses. The options pick what differs from the
 * default: the row count, the missing keyword, which tables exist, the Items version and a
 * password. Tables and versions come first, then items and connections in one transaction. The
 * target folder must not hold these tables yet, because the CREATE TABLE statements do not allow
 * for existing ones.
 */
#include "OxRelease21Fixture.h"

#include "OxSqlite.h"

#include <QDir>

#include <memory>

// Pads the row to 12 digits, so row 250 gives {00000000-0000-0000-0000-000000000250}, 38
// characters like a real id.
QString OxRelease21ItemId(int row)
{
    return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(row, 12, 10, QLatin1Char('0'));
}

void OxWriteRelease21Repository(const QString& folder, const TOxRelease21Options& options)
{
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("Repository.db"));
    std::unique_ptr<TOxSqliteDatabase> database = options.Password.isEmpty()
        ? std::make_unique<TOxSqliteDatabase>(file)
        : std::make_unique<TOxSqliteDatabase>(file, sofReadWrite | sofCreate, options.Password);
    TOxSqliteDatabase& db = *database;
    db.Exec(QStringLiteral("CREATE TABLE TableVersions (TableName TEXT NOT NULL COLLATE NOCASE, "
                           "MajorVersion INTEGER NOT NULL, MinorVersion INTEGER NOT NULL, PRIMARY KEY (TableName))"));
    db.Exec(QStringLiteral("CREATE TABLE Items (Id VARCHAR(38) NOT NULL PRIMARY KEY, ItemType INTEGER)"));
    db.Exec(QStringLiteral("CREATE TABLE KeywordIndex (Id INTEGER PRIMARY KEY, Keyword VARCHAR(250), "
                           "ParentId INTEGER, TotalRefCount INTEGER)"));
    db.Exec(QStringLiteral("CREATE TABLE Extensions (Id VARCHAR(38) NOT NULL PRIMARY KEY, ItemId VARCHAR(38), "
                           "ExtnType INTEGER, CreatedTimestamp INTEGER, LastModified INTEGER)"));
    db.Exec(QStringLiteral("CREATE INDEX IndexItemId ON Extensions (ItemId)"));
    db.Exec(QStringLiteral("INSERT INTO TableVersions VALUES ('Items', 2, %1), ('KeywordIndex', 2, 0), "
                           "('Extensions', 2, 0)")
                .arg(options.ItemsMinor));
    // Both %1 marks take the same number, so keyword 3 is named 'keyword 3'.
    for (int id = 1; id <= 10; ++id)
        db.Exec(QStringLiteral("INSERT INTO KeywordIndex VALUES (%1, 'keyword %1', 0, 1)").arg(id));
    if (options.WithKeywordExtns) {
        db.Exec(QStringLiteral("CREATE TABLE KeywordExtns (ExtnId VARCHAR(38) PRIMARY KEY, KwdId INTEGER)"));
        db.Exec(QStringLiteral("INSERT INTO TableVersions VALUES ('KeywordExtns', 2, 0)"));
    }
    // Leaves before the rows are written, so Items stays empty as well.
    if (!options.WithConnectionsTable)
        return;
    db.Exec(QStringLiteral("CREATE TABLE ItemKeywordCnxns (ItemId VARCHAR(38), KwdId INTEGER)"));
    db.Exec(QStringLiteral("INSERT INTO TableVersions VALUES ('ItemKeywordCnxns', 2, 0)"));
    // Without one transaction around the loop, each insert would be committed on its own, which is
    // slow for thousands of rows.
    db.Exec(QStringLiteral("BEGIN"));
    TOxSqliteStatement item(db, QStringLiteral("INSERT INTO Items VALUES (?1, 1)"));
    TOxSqliteStatement connection(db, QStringLiteral("INSERT INTO ItemKeywordCnxns VALUES (?1, ?2)"));
    for (int row = 1; row <= options.Connections; ++row) {
        item.Reset();
        item.BindText(1, OxRelease21ItemId(row));
        item.Step();
        connection.Reset();
        connection.BindText(1, OxRelease21ItemId(row));
        // Keywords repeat in a cycle of ten: row 9 gets 10 and row 10 gets 1. The id 999 lies
        // outside the ten that exist. Rows start at 1, so a MissingKeywordRow of 0 matches none.
        connection.BindInt64(2, row == options.MissingKeywordRow ? 999 : (row % 10) + 1);
        connection.Step();
    }
    db.Exec(QStringLiteral("COMMIT"));
}
