#pragma once

#include "OxSqlite.h"

#include <QList>
#include <QString>
#include <QStringList>

// The 47 tables of a local repository, numbered by their place in the list.
// Every row operation addresses its table by this number.
enum TOxCvTableNumber : int {
    tnItems = 0,
    tnRelationships = 1,
    tnAssociations = 2,
    tnTrashRelships = 3,
    tnCategories = 4,
    tnItemCategories = 5,
    tnDocBaseItems = 6,
    tnFileItems = 7,
    tnCAttribTypes = 8,
    tnItemCAttribSetTypeExtns = 9,
    tnItemCAttribValueExtns = 10,
    tnCAttribBooleanVals = 11,
    tnCAttribIntegerVals = 12,
    tnCAttribStringVals = 13,
    tnCAttribTimestampVals = 14,
    tnCAttribDateVals = 15,
    tnCAttribTimeVals = 16,
    tnCAttribFloatVals = 17,
    tnCAttribMoneyVals = 18,
    tnExtensions = 19,
    tnLocalRepositories = 20,
    tnServerRepositories = 21,
    tnAccessControlExtns = 22,
    tnLockExtns = 23,
    tnEmails = 24,
    tnNotes = 25,
    tnAssnCaptions = 26,
    tnDynSiteParams = 27,
    tnDirWatchers = 28,
    tnIndexServiceReqs = 29,
    tnWordIndexCaptions = 30,
    tnWordIndexContent = 31,
    tnWordIndexDescriptions = 32,
    tnWordIndexCAStrings = 33,
    tnKIQFModifications = 34,
    tnKeywordIndex = 35,
    tnKeywordExtns = 36,
    tnHighlights = 37,
    tnHighlightedDocs = 38,
    tnReferenceFormatFields = 39,
    tnTasks = 40,
    tnAlarms = 41,
    tnRecurrenceExtns = 42,
    tnDiscussionServers = 43,
    tnDiscussionGroups = 44,
    tnDiscussionPostings = 45,
    tnSearches = 46,
};

constexpr int OxCvTableCount = 47;

// Version of the whole database, stamped on Items: major * 65536 + minor.
constexpr quint32 OxCvDatabaseVersion = (2u << 16) | 5u;

// The declared column types of the tables. Each has one stored form:
//   dftWord, dftInteger, dftLargeInt, dftAutoInc  INTEGER
//   dftBoolean                                    INTEGER 0 or 1
//   dftTimestamp, dftDate, dftTime                INTEGER milliseconds since
//       1899-12-30 00:00 (TOxDateTime::ToMSecs), so SQL orders and compares
//       them and a value comes back exact to the millisecond; 0 = not set.
//       A date is the milliseconds of its midnight, a time those of its
//       place in the day.
//   dftFloat                                      REAL
//   dftNumeric (money, 4 decimals)                INTEGER ten-thousandths
//   dftVarChar, dftChar, dftMemo                  TEXT (Size: at most that
//       many characters; the writer cuts longer values)
//   dftBlob                                       BLOB
enum TOxDBFieldType {
    dftWord,
    dftInteger,
    dftLargeInt,
    dftBoolean,
    dftTimestamp,
    dftDate,
    dftTime,
    dftFloat,
    dftNumeric,
    dftVarChar,
    dftChar,
    dftMemo,
    dftBlob,
    dftAutoInc,
};

struct TOxDBColumnDef {
    QString Name;
    TOxDBFieldType FieldType = dftInteger;
    // Characters of a VARCHAR or CHAR column; 0 for the others.
    int Size = 0;
    bool NotNull = false;
    // A web address: stored whole whatever its size, since a cut address
    // names another page and its hash would not match it.
    bool Whole = false;

    // The SQLite storage class that every non-null value of the column has.
    TOxSqliteType StoredType() const;
    // The declared type in CREATE TABLE ("INTEGER", "TEXT", "REAL", "BLOB").
    QString SqlType() const;
};

struct TOxDBIndexDef {
    QString Name;
    QString Column;
    // Case-insensitive key: the index is built with COLLATE NOCASE, and a
    // look-up uses it only when its comparison says COLLATE NOCASE too.
    bool NoCase = false;
    // Key columns after Column.
    QStringList ThenColumns;
    // Made when missing on every open, not only with its table, so
    // repositories made before the index gain it.
    bool EnsuredOnOpen = false;
};

struct TOxDBTableDef {
    int Number = -1;
    QString Name;
    quint16 MajorVersion = 2;
    quint16 MinorVersion = 0;
    QList<TOxDBColumnDef> Columns;
    // Empty for the two tables without a primary key.
    QStringList PrimaryKey;
    QList<TOxDBIndexDef> Indexes;
    // Columns of the table's full-text index (an FTS5 table kept in step by
    // triggers); empty when the table has none.
    QStringList TextIndexColumns;
    // Columns older versions filled and nothing reads any more: emptied when
    // the text index is renewed, so an upgraded file stops carrying them.
    QStringList RetiredColumns;
    // Rows inserted right after creation, in this order, into the first column.
    QStringList SeedRows;

    quint32 Version() const { return (quint32(MajorVersion) << 16) | MinorVersion; }
    // Position of a column in the row, -1 when the table has none of that name
    // (compared without case, as SQL does).
    int ColumnIndex(const QString& name) const;
    // Index names are global in SQLite, so each carries its table's name:
    // "Items_IndexItemType".
    QString SqlIndexName(const TOxDBIndexDef& index) const;
    // "WordIndexCaptionsTextIndex"; empty when the table has no full-text index.
    // It is an external-content FTS5 table whose rowid is the table's rowid:
    //   SELECT t.TextId FROM WordIndexCaptions t JOIN WordIndexCaptionsTextIndex f
    //     ON f.rowid = t.rowid WHERE WordIndexCaptionsTextIndex MATCH ?
    // A connection that writes such a table needs PRAGMA recursive_triggers
    // (TOxDBDatabase sets it): without it an INSERT OR REPLACE leaves the
    // replaced row's words in the index.
    QString TextIndexName() const;
    // Every statement that creates the table complete, in order: the table,
    // its indexes, its full-text index with its triggers, its seed rows
    // (with "?1" bound to the row's text).
    QStringList CreationStatements() const;
};

// Our own table beside the 47: the user version of each table
// (TableName, MajorVersion, MinorVersion), written in the transaction that
// creates the table and read by the database upgrader.
extern const QString OxTableVersionsTableName;

// The 47 tables in creation order: entry n is table number n.
const QList<TOxDBTableDef>& LocalSchemaTables();
// Raises the list index error for a number outside 0-46.
const TOxDBTableDef& LocalSchemaTable(int tableNumber);
QString LocalSchemaTableName(int tableNumber);
// -1 for a name that is none of the 47 (compared without case).
int LocalSchemaTableNumber(const QString& tableName);

// Identifiers in generated SQL are quoted: "Index" is a column name.
QString OxSqlName(const QString& name);

// Whether a table (or view) of that name exists, compared without case.
bool TableExists(TOxSqliteDatabase& database, const QString& tableName);

// Creates every table of the list that does not exist, in list order, each
// with its indexes, full-text index, seed rows and version row in a
// transaction of its own, so a failure leaves no half-made table: the tables
// made before it stay complete, the failing one is absent, and the next call
// makes it and the rest. An existing table is never changed, except that a
// text index of an older definition is made anew and a missing index that is
// ensured on open is added. The first error
// is raised (EOxSqliteError). Answers the numbers of the tables it made.
// The connection must not be in a transaction.
QList<int> CreateMissingTables(TOxSqliteDatabase& database);
QList<int> CreateMissingTables(TOxSqliteDatabase& database, const QList<TOxDBTableDef>& tables);

// Makes the table's text index anew and refills it when its stored definition
// differs from the current one; CreateMissingTables calls it for every table.
void RenewChangedTextIndex(TOxSqliteDatabase& database, const TOxDBTableDef& table);

// Adds the table's indexes that are ensured on open and missing;
// CreateMissingTables calls it for every table it did not make.
void AddEnsuredIndexes(TOxSqliteDatabase& database, const TOxDBTableDef& table);

// The user version of a table as major * 65536 + minor; false when no
// version is recorded for it.
bool ReadTableVersion(TOxSqliteDatabase& database, const QString& tableName, quint32& version);
void WriteTableVersion(TOxSqliteDatabase& database, const QString& tableName, quint32 version);
