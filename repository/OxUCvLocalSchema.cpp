/*
 * Describes the tables of the local SQLite database as data and turns that description into SQL.
 * Small builders make column, index and table definitions, BuildLocalSchema lists them, and
 * LocalSchemaTables keeps the one list that the lookups by number and by name share.
 * CreateMissingTables drives the rest: it makes each absent table in a transaction of its own,
 * with its indexes, triggers, seed rows and version row, then brings the tables already present up
 * to date with ensured indexes and a renewed text index. The version functions keep a major and a
 * minor number for each table in a separate table, which has to exist before a version can be
 * stored.
 */
#include "OxUCvLocalSchema.h"

#include "OxPointerList.h"

// Not part of the schema list, so LocalSchemaTableNumber does not find it.
// CreateTableVersionsTable makes it by its own SQL.
const QString OxTableVersionsTableName = QStringLiteral("TableVersions");

namespace {

// The size stays in the definition only: SqlType writes no length, so SQLite itself does not cut
// or refuse a longer text. Names are taken as Latin-1.
TOxDBColumnDef Column(const char* name, TOxDBFieldType type, int size = 0, bool notNull = false)
{
    TOxDBColumnDef column;
    column.Name = QLatin1String(name);
    column.FieldType = type;
    column.Size = size;
    column.NotNull = notNull;
    return column;
}

TOxDBColumnDef VarChar(const char* name, int size)
{
    return Column(name, dftVarChar, size);
}
// Gives the same TEXT column as VarChar with size 512. Only the Whole flag in the definition sets
// it apart, so code that treats such columns differently must look at that flag.
TOxDBColumnDef Address(const char* name)
{
    TOxDBColumnDef column = Column(name, dftVarChar, 512);
    column.Whole = true;
    return column;
}
// Entity and repository ids: the 38-character braced GUID text.
TOxDBColumnDef Id(const char* name)
{
    return Column(name, dftVarChar, 38);
}
// For a key column ColumnDefinition adds NOT NULL by itself. The flag makes a difference for
// columns outside the key, such as SetId and TypeId.
TOxDBColumnDef IdNotNull(const char* name)
{
    return Column(name, dftVarChar, 38, true);
}
TOxDBColumnDef Word(const char* name)
{
    return Column(name, dftWord);
}
TOxDBColumnDef Integer(const char* name)
{
    return Column(name, dftInteger);
}
TOxDBColumnDef LargeInt(const char* name)
{
    return Column(name, dftLargeInt);
}
TOxDBColumnDef Boolean(const char* name)
{
    return Column(name, dftBoolean);
}
// Becomes an INTEGER column, since StoredType has no case of its own for dftTimestamp. SQLite
// therefore compares and indexes these values as numbers.
TOxDBColumnDef Timestamp(const char* name)
{
    return Column(name, dftTimestamp);
}
TOxDBColumnDef Memo(const char* name)
{
    return Column(name, dftMemo);
}

// With noCase the index is built under SQLite's NOCASE collation, which folds ASCII letters only.
// SQLite uses such an index just for comparisons and sorts that ask for the same collation.
TOxDBIndexDef Index(const char* name, const char* column, bool noCase = false)
{
    return TOxDBIndexDef { QLatin1String(name), QLatin1String(column), noCase };
}

// A folder's children in id order, read page by page without sorting the
// whole folder.
TOxDBIndexDef ChildrenInIdOrder()
{
    TOxDBIndexDef index = Index("IndexRelshipFromItemIdId", "FromItemId");
    index.ThenColumns = QStringList { QStringLiteral("Id") };
    // Without this flag only newly created tables would have the index. With it, AddEnsuredIndexes
    // also adds it to a Relationships table that is already in the file.
    index.EnsuredOnOpen = true;
    return index;
}

// The items a folder holds or embeds, read from the index alone: the walk
// down from a look-in folder takes one step per item reached.
TOxDBIndexDef HeldChildren()
{
    TOxDBIndexDef index = Index("IndexRelshipFromItemIdNatureTo", "FromItemId");
    // The order matters: a query that fixes FromItemId and RelationshipNature finds its ToItemId
    // values side by side in the index and need not visit the table rows.
    index.ThenColumns = QStringList { QStringLiteral("RelationshipNature"), QStringLiteral("ToItemId") };
    index.EnsuredOnOpen = true;
    return index;
}

// The number must equal the table's position in BuildLocalSchema's list: LocalSchemaTable uses it
// as a list index, and LocalSchemaTableNumber answers a position. A table appended out of turn
// would shift the lookups of those after it.
TOxDBTableDef Table(int number, const char* name, quint16 minor, QList<TOxDBColumnDef> columns, QStringList primaryKey,
    QList<TOxDBIndexDef> indexes = {}, QStringList textIndexColumns = {})
{
    TOxDBTableDef table;
    table.Number = number;
    table.Name = QLatin1String(name);
    // The major number is shared by all tables, and the minor one is given per table. Items, with
    // minor 5, is thus version 2.5.
    table.MajorVersion = 2;
    table.MinorVersion = minor;
    table.Columns = std::move(columns);
    table.PrimaryKey = std::move(primaryKey);
    table.Indexes = std::move(indexes);
    table.TextIndexColumns = std::move(textIndexColumns);
    return table;
}

// The four word-index tables share one layout; the engine's blob block size
// that told them apart has no meaning in SQLite. Phrases are matched by word
// positions, so the word pairs are neither indexed nor written any more; the
// column stays for files older programs open.
TOxDBTableDef WordIndexTable(int number, const char* name)
{
    // Only TextContent goes into the text index. The key is a text id, so the index joins its rows
    // by SQLite's hidden rowid and not by TextId.
    TOxDBTableDef table
        = Table(number, name, 0, { Id("TextId"), Word("TextType"), Memo("TextContent"), Memo("AdjacentWords") },
            { "TextId" }, {}, { "TextContent" });
    // RenewChangedTextIndex empties the columns named here when it rebuilds the index. Creating
    // the table still includes them.
    table.RetiredColumns = QStringList { QStringLiteral("AdjacentWords") };
    return table;
}

// A value table of one custom-attribute type, keyed by its value extension.
TOxDBTableDef ValueTable(int number, const char* name, TOxDBColumnDef value)
{
    // With ExtnId as the whole key, an extension has at most one row in a given value table.
    return Table(number, name, 0, { IdNotNull("ExtnId"), value }, { "ExtnId" });
}

// Order is part of the contract here, as the list position is the table number. A change to a
// table listed here does not alter files that already hold it, apart from indexes marked
// EnsuredOnOpen and a changed text index definition.
QList<TOxDBTableDef> BuildLocalSchema()
{
    QList<TOxDBTableDef> tables;
    tables << Table(tnItems, "Items", 5,
        { IdNotNull("Id"), Word("ItemType"), Boolean("IsEmbedded"), Boolean("HasChildren"), Boolean("HasAttachments"),
            Integer("ItemFlags"), Word("ChildrenSortStyle"), Timestamp("CreatedTimestamp"), Timestamp("LastModified"),
            Timestamp("LastIndexed"), Memo("Category"), VarChar("Descrip", 512), Integer("ImageIndex"),
            Word("DuplicateCaptionsHolding"), Word("DuplicateCaptionsReference"), Word("DuplicateCaptionsEmbedding"),
            Id("OwnerId") },
        { "Id" },
        { Index("IndexItemType", "ItemType"), Index("IndexItemsCreatedTimestamp", "CreatedTimestamp"),
            Index("IndexItemsLastModified", "LastModified") });
    // Three of the indexes begin with FromItemId. The first serves plain lookups by parent, and
    // the two built by the helpers add the columns that give id order or answer from the index
    // alone.
    tables << Table(tnRelationships, "Relationships", 0,
        { IdNotNull("Id"), Word("RelationshipType"), Word("RelationshipNature"), Id("FromItemReposId"),
            Id("FromItemId"), Id("ToItemReposId"), Id("ToItemId"), VarChar("Caption", 250), Integer("SeqNr"),
            Timestamp("CreatedTimestamp"), Timestamp("LastModified"), Integer("RelationshipFlags") },
        { "Id" },
        { Index("IndexRelationshipNature", "RelationshipNature"), Index("IndexRelshipFromItemId", "FromItemId"),
            Index("IndexRelshipToItemId", "ToItemId"), ChildrenInIdOrder(), HeldChildren() });
    tables << Table(tnAssociations, "Associations", 0,
        { IdNotNull("Id"), Integer("Strength"), Word("Direction"), Word("LineType"), Integer("AssnFlags"),
            Memo("DescriptionText"), Id("FromRelshipReposId"), Id("FromRelshipId"), Id("ToRelshipReposId"),
            Id("ToRelshipId") },
        { "Id" });
    tables << Table(tnTrashRelships, "TrashRelships", 0,
        { IdNotNull("Id"), Id("OriginalParentReposId"), Id("OriginalParentId"), Id("OriginalRelshipReposId"),
            Id("OriginalRelshipId"), Word("OriginalContainingRelshipNature") },
        { "Id" });
    // The empty key list leaves the table without a PRIMARY KEY clause, so the schema does not
    // stop the same category from being stored twice.
    tables << Table(tnCategories, "Categories", 0, { VarChar("Category", 250) }, {});
    // Must directly follow its table, because last() is the table appended just before. The texts
    // go into the first column and only when the table is created, so a category the user deletes
    // does not come back at the next open.
    tables.last().SeedRows = { "Business", "Competition", "Contacts", "Expenses", "Favorites", "Follow-up",
        "Goals/Objectives", "Hobbies", "Holiday", "Ideas", "International", "Key Customer", "Miscellaneous", "Pending",
        "Personal", "Status", "Suppliers", "VIP", "Work" };
    // Both key columns get NOT NULL from ColumnDefinition although neither asks for it. The key
    // compares by exact case, while the index on Category folds it: "Work" and "work" are two keys
    // but equal in a NOCASE search.
    tables << Table(tnItemCategories, "ItemCategories", 0, { Id("ItemId"), VarChar("Category", 250) },
        { "ItemId", "Category" }, { Index("IndexItemId", "ItemId"), Index("IndexCategory", "Category", true) });
    tables << Table(tnDocBaseItems, "DocBaseItems", 0,
        { IdNotNull("Id"), LargeInt("FileSize"), Timestamp("FileCreatedDate"), Timestamp("FileLastModified"),
            Timestamp("FileLastAccessed"), VarChar("Author", 100), VarChar("AuthorEmail", 250), Word("SelfRating"),
            Integer("LastViewDurn"), Integer("CumViewDurn"), Integer("NativeAppId"), VarChar("NativeAppItemId", 250),
            VarChar("ContentFileExtn", 8), LargeInt("ContentSize"), Column("Content", dftBlob) },
        { "Id" },
        { Index("IndexDocBaseFileCreatedDate", "FileCreatedDate"),
            Index("IndexDocBaseFileLastModified", "FileLastModified"),
            Index("IndexDocBaseFileLastAccessed", "FileLastAccessed") });
    tables << Table(tnFileItems, "FileItems", 1,
        { IdNotNull("Id"), Address("Url"), Address("ResolvedUrl"), Address("SourceUrl"), Integer("FileItemFlags"),
            Integer("PopupFlags"), Integer("BrowserFlags"), VarChar("EncryptedUserName", 256),
            VarChar("EncryptedPassword", 256), Integer("OfflineLinksDepth"), LargeInt("OfflineWebCacheId"),
            Integer("HashedUrl"), Integer("HashedResolvedUrl") },
        { "Id" }, { Index("IndexHashedUrl", "HashedUrl"), Index("IndexHashedResolvedUrl", "HashedResolvedUrl") });
    tables << Table(tnCAttribTypes, "CAttribTypes", 1,
        { IdNotNull("Id"), Word("ValueType"), Integer("CAFlags"), Memo("RestrictedValues") }, { "Id" });
    tables << Table(tnItemCAttribSetTypeExtns, "ItemCAttribSetTypeExtns", 0,
        { IdNotNull("ExtnId"), IdNotNull("SetId") }, { "ExtnId" }, { Index("IndexSetId", "SetId") });
    tables << Table(tnItemCAttribValueExtns, "ItemCAttribValueExtns", 0,
        { IdNotNull("ExtnId"), IdNotNull("TypeId"), Word("ValueType") }, { "ExtnId" },
        { Index("IndexTypeId", "TypeId") });
    // The eight value tables differ only in the type of Value. A new attribute type needs its own
    // table number and its entry at that position.
    tables << ValueTable(tnCAttribBooleanVals, "CAttribBooleanVals", Boolean("Value"));
    tables << ValueTable(tnCAttribIntegerVals, "CAttribIntegerVals", Integer("Value"));
    tables << ValueTable(tnCAttribStringVals, "CAttribStringVals", VarChar("Value", 512));
    tables << ValueTable(tnCAttribTimestampVals, "CAttribTimestampVals", Timestamp("Value"));
    tables << ValueTable(tnCAttribDateVals, "CAttribDateVals", Column("Value", dftDate));
    tables << ValueTable(tnCAttribTimeVals, "CAttribTimeVals", Column("Value", dftTime));
    // The only value table with a REAL column. The date, time and money types fall to the default
    // of StoredType and become INTEGER.
    tables << ValueTable(tnCAttribFloatVals, "CAttribFloatVals", Column("Value", dftFloat));
    tables << ValueTable(tnCAttribMoneyVals, "CAttribMoneyVals", Column("Value", dftNumeric));
    tables << Table(tnExtensions, "Extensions", 0,
        { IdNotNull("Id"), Id("ItemId"), Word("ExtnType"), Timestamp("CreatedTimestamp"), Timestamp("LastModified") },
        { "Id" }, { Index("IndexItemId", "ItemId") });
    tables << Table(tnLocalRepositories, "LocalRepositories", 0,
        { IdNotNull("Id"), VarChar("DBDirectory", 512), VarChar("TmpDirectory", 512),
            VarChar("LocalWorkDirectory", 512), Boolean("Enabled") },
        { "Id" });
    tables << Table(tnServerRepositories, "ServerRepositories", 0,
        { IdNotNull("Id"), VarChar("HostName", 250), Integer("Port"), VarChar("UserName", 32),
            VarChar("EncryptedPassword", 256), VarChar("AuthenticationMethod", 64), VarChar("DatabaseName", 250),
            Integer("SvrReposFlags"), Integer("ConnectTimeout"), Integer("ReadTimeout"),
            VarChar("LocalWorkDirectory", 512), Boolean("Enabled") },
        { "Id" });
    tables << Table(tnAccessControlExtns, "AccessControlExtns", 0,
        { IdNotNull("ExtnId"), Word("AccessMode"), Word("GranteeType"), Id("GranteeId"), Integer("Permissions"),
            Integer("SeqNr") },
        { "ExtnId" });
    tables << Table(tnLockExtns, "LockExtns", 0,
        { IdNotNull("ExtnId"), Id("RelshipId"), VarChar("ContentFilePath", 512), Id("UserId"), VarChar("UserName", 32),
            Memo("Comment") },
        { "ExtnId" });
    tables << Table(tnEmails, "Emails", 0,
        { IdNotNull("Id"), VarChar("MessageId", 250), VarChar("FromRaw", 250), Memo("ToRaw"), Memo("CCRaw"),
            Memo("BCCRaw"), Timestamp("SendTimeStamp"), Timestamp("RecvTimeStamp"), Word("Importance"),
            VarChar("Subject", 250) },
        { "Id" });
    tables << Table(tnNotes, "Notes", 0, { IdNotNull("Id"), Integer("NoteFlags"), Integer("NoteFormat") }, { "Id" });
    // Keyless like Categories, and seeded the same way: the eleven captions below are written
    // once, when the table is made.
    tables << Table(tnAssnCaptions, "AssnCaptions", 0, { VarChar("Caption", 250) }, {});
    tables.last().SeedRows = { "For discussions see", "For example see", "contains examples for",
        "contains notes about", "Followup task", "is an example of", "is explained in", "is related to",
        "More details in", "My notes on this topic", "Precedent set by" };
    tables << Table(tnDynSiteParams, "DynSiteParams", 0,
        { IdNotNull("Id"), Address("BaseURL"), VarChar("ParamName", 64) }, { "Id" });
    tables << Table(tnDirWatchers, "DirWatchers", 0,
        { IdNotNull("Id"), VarChar("DirPath", 512), Id("ContentParentItemReposId"), Id("ContentParentItemId"),
            Integer("DirWatcherFlags"), VarChar("FileExtensions", 512) },
        { "Id" });
    // A lone INTEGER key is an alias of the rowid in SQLite even when written as a table
    // constraint. Without AUTOINCREMENT, though, the number of a deleted highest row may be given
    // out again.
    tables << Table(tnIndexServiceReqs, "IndexServiceReqs", 0,
        { Integer("Id"), Integer("ReqType"), Id("EntityReposId"), Id("EntityId"), Word("EntityType"),
            Integer("EntitySubtype"), Memo("TextContent") },
        { "Id" });
    tables << WordIndexTable(tnWordIndexCaptions, "WordIndexCaptions");
    tables << WordIndexTable(tnWordIndexContent, "WordIndexContent");
    tables << WordIndexTable(tnWordIndexDescriptions, "WordIndexDescriptions");
    tables << WordIndexTable(tnWordIndexCAStrings, "WordIndexCAStrings");
    tables << Table(tnKIQFModifications, "KIQFModifications", 0,
        { Integer("ModId"), Word("ModType"), Integer("KwdId"), VarChar("FullKeyword", 512) }, { "ModId" });
    tables << Table(tnKeywordIndex, "KeywordIndex", 0,
        { Integer("Id"), VarChar("Keyword", 250), Integer("ParentId"), Integer("TotalRefCount") }, { "Id" },
        { Index("IndexKeywordParent", "ParentId"), Index("IndexKeyword", "Keyword", true) });
    tables << Table(tnKeywordExtns, "KeywordExtns", 0, { Id("ExtnId"), Integer("KwdId") }, { "ExtnId" },
        { Index("IndexKwdId", "KwdId") });
    // HltId is declared without NotNull and still refuses NULL, because it is the key. The last
    // argument gives this table a text index over HighlightedText, kept by the same triggers as
    // the word-index tables.
    tables << Table(tnHighlights, "Highlights", 0,
        { Id("HltId"), Integer("Instance"), Integer("Style"), Integer("HashedURL"), Integer("HltFlags"),
            Timestamp("CreationDate"), Address("URL"), Address("AnnotImageURL"), Memo("HighlightedText"),
            Memo("FirstPartText"), Integer("FirstPartInstance"), Memo("LastPartText"), Integer("LastPartInstance"),
            Integer("StartPoint"), Integer("EndPoint"), Memo("AnnotText"), VarChar("HltTextForSorting", 128) },
        { "HltId" },
        { Index("IndexHltHshURL", "HashedURL"), Index("IndexHltStyle", "Style"), Index("IndexHltUrl", "URL", true),
            Index("IndexHltAnnotImgUrl", "AnnotImageURL"),
            Index("IndexHltHltTextForSorting", "HltTextForSorting", true),
            Index("IndexHltCreationDate", "CreationDate") },
        { "HighlightedText" });
    // DocId is the schema's one dftAutoInc column. SQLite assigns its numbers and, through
    // AUTOINCREMENT, does not reuse those of deleted rows.
    tables << Table(tnHighlightedDocs, "HighlightedDocs", 0,
        { Column("DocId", dftAutoInc), Timestamp("LastModified"), Timestamp("LastAccessed"), Integer("DocFlags"),
            Integer("HashedURL"), Address("URL"), VarChar("PageTitle", 512), Memo("PageContent") },
        { "DocId" },
        { Index("IndexHPgHshURL", "HashedURL"), Index("IndexHPgLastModified", "LastModified"),
            Index("IndexHPgLastAccessed", "LastAccessed"), Index("IndexHPgURL", "URL", true),
            Index("IndexHPgPageTitle", "PageTitle", true) });
    // The column called Index is an SQL keyword, so statements on this table work only with quoted
    // names, as OxSqlName gives them.
    tables << Table(tnReferenceFormatFields, "ReferenceFormatFields", 0,
        { Integer("FieldId"), Id("FormatId"), Integer("Index"), VarChar("FieldName", 250), Integer("FieldType"),
            Column("FormatString", dftChar, 250), Column("DateFormat", dftChar, 250), Integer("Color"),
            Integer("FontSize"), VarChar("FontName", 250), Integer("FontStyle") },
        { "FieldId" }, { Index("IndexFormatId", "FormatId") });
    tables << Table(tnTasks, "Tasks", 1,
        { Id("Id"), Timestamp("StartDate"), Timestamp("FinishDate"), Timestamp("ActualStartDate"),
            Timestamp("ActualFinishDate"), Word("Status"), Word("Priority"), Word("PercentCmpl"), Integer("TaskFlags"),
            VarChar("TaskOwnerName", 100), Id("TaskOwnerId") },
        { "Id" },
        { Index("IndexTasksPriority", "Priority"), Index("IndexTasksPercentCmpl", "PercentCmpl"),
            Index("IndexTasksStatus", "Status") });
    tables << Table(tnAlarms, "Alarms", 1,
        { Id("Id"), Timestamp("AlarmTime"), Timestamp("AlarmSnoozeUntil"), Integer("AlarmFlags"), Word("AlarmSeverity"),
            Integer("AlarmAlertIndex"), VarChar("AlarmSound", 512), VarChar("AlarmText", 512) },
        { "Id" });
    tables << Table(tnRecurrenceExtns, "RecurrenceExtns", 0,
        { Id("ExtnId"), Integer("RecurrenceInfo"), Timestamp("StartDate"), Timestamp("FinishDate"),
            Integer("NumOccurrences") },
        { "ExtnId" });
    tables << Table(tnDiscussionServers, "DiscussionServers", 0,
        { Id("Id"), VarChar("Host", 250), VarChar("Port", 32), Integer("DiscServerFlags"), Integer("DiscServerTimeout"),
            VarChar("EncryptedUserName", 256), VarChar("EncryptedPassword", 256), VarChar("FullName", 100),
            VarChar("Organization", 100), VarChar("EmailAddr", 250), VarChar("ReplyAddr", 250),
            Timestamp("SvrLastAccessed") },
        { "Id" });
    tables << Table(tnDiscussionGroups, "DiscussionGroups", 0,
        { Id("Id"), Integer("MsgIndexLow"), Integer("MsgIndexHigh"), Integer("NumUnread"), Integer("NumDownloaded"),
            Integer("SvrMsgLow"), Integer("SvrMsgHigh"), Integer("SvrMsgCount"), Integer("DiscGroupFlags"),
            Timestamp("GroupLastAccessed"), VarChar("MsgGaps", 512) },
        { "Id" });
    tables << Table(tnDiscussionPostings, "DiscussionPostings", 0,
        { Id("Id"), VarChar("MsgId", 250), Integer("MsgIndex"), VarChar("FromName", 250), VarChar("FromEmail", 250),
            VarChar("Subject", 250), Timestamp("PostDate"), Memo("MsgRefs"), Integer("Size"), Integer("NumLines"),
            Integer("DiscPostFlags") },
        { "Id" }, { Index("IndexDiscPostMsgId", "MsgId") });
    tables << Table(tnSearches, "Searches", 0,
        { Id("Id"), Integer("SearchFlags"), Integer("TargetItemType"), Id("LookInRelshipReposId"),
            Id("LookInRelshipEntityId"), Memo("TargetReposIds"), Memo("SearchTermsXmlString") },
        { "Id" });
    return tables;
}

// SQLite accepts AUTOINCREMENT only on a single INTEGER PRIMARY KEY column. In a composite key, a
// dftAutoInc column therefore fails this test and becomes a plain INTEGER column.
bool IsSingleAutoIncKey(const TOxDBTableDef& table, const TOxDBColumnDef& column)
{
    return column.FieldType == dftAutoInc && table.PrimaryKey.size() == 1
        && table.PrimaryKey.first().compare(column.Name, Qt::CaseInsensitive) == 0;
}

// Gives, for example, "Id" TEXT NOT NULL for the key of Items, "Descrip" TEXT for a free column,
// and "DocId" INTEGER PRIMARY KEY AUTOINCREMENT for the self-numbering key.
QString ColumnDefinition(const TOxDBTableDef& table, const TOxDBColumnDef& column)
{
    // This form already declares the primary key. CreationStatements runs the same test and then
    // leaves out its table constraint, since SQLite refuses a table with two primary keys.
    if (IsSingleAutoIncKey(table, column))
        return OxSqlName(column.Name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    QString text = OxSqlName(column.Name) + QLatin1Char(' ') + column.SqlType();
    // SQLite lets a key column that is not a rowid hold NULL, and several
    // rows would then share the "same" key; the key columns refuse NULL.
    const bool isKey = table.PrimaryKey.contains(column.Name, Qt::CaseInsensitive);
    if (column.NotNull || isKey)
        text += QStringLiteral(" NOT NULL");
    return text;
}

// ItemId and Category become "ItemId", "Category", quotes included. An empty list gives an empty
// text, so callers check for that before they build a clause around it.
QString QuotedList(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << OxSqlName(name);
    return quoted.join(QStringLiteral(", "));
}

// A string literal for the few places SQLite takes no parameter (FTS5 options).
QString SqlLiteral(const QString& text)
{
    // A quote inside the text is doubled so that it does not end the literal: it's becomes
    // 'it''s'.
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// The prefix stays outside the quotes, as in old."TextContent". Were it quoted along with the
// column, SQLite would look for one column of that whole name.
QString NewColumnList(const QStringList& columns, const QString& prefix)
{
    QStringList values;
    for (const QString& column : columns)
        values << prefix + OxSqlName(column);
    return values.join(QStringLiteral(", "));
}

// The stored texts are already split into index words by our own routine
// (case-folded, NFC, joined by blanks), so the tokenizer must never split
// them further: "ascii" keeps every non-ASCII character and, with "_" added,
// every word character in a word; only the blank parts words. Nothing ranks
// the hits, so the per-row token counts are not kept (columnsize=0).
QString TextIndexCreation(const TOxDBTableDef& table)
{
    // RenewChangedTextIndex compares this text, character by character, with the one SQLite
    // stored. Any edit, even of a blank, makes each existing text index be rebuilt at the next
    // open.
    return QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content=%3, content_rowid='rowid', "
                          "columnsize=0, tokenize=\"ascii tokenchars '_'\")")
        .arg(OxSqlName(table.TextIndexName()), QuotedList(table.TextIndexColumns), SqlLiteral(table.Name));
}

// The full-text index: an FTS5 table over the table's own rows (external
// content, joined by rowid), kept in step by three triggers. FTS5 removes
// a row by the values it indexed, which the triggers give from "old".
QStringList TextIndexStatements(const TOxDBTableDef& table)
{
    // The statements must run in the order given: drops first, then the FTS5 table, then the
    // triggers that write to it. They leave the index empty, which suits a new table; over a table
    // that has rows a 'rebuild' must follow.
    const QString fts = OxSqlName(table.TextIndexName());
    const QString tableName = OxSqlName(table.Name);
    const QString columns = QuotedList(table.TextIndexColumns);
    const QString oldValues = NewColumnList(table.TextIndexColumns, QStringLiteral("old."));
    const QString newValues = NewColumnList(table.TextIndexColumns, QStringLiteral("new."));
    // A column named like the FTS5 table itself carries commands, here 'delete'. A plain DELETE
    // would make FTS5 look the old values up in the content table, where an AFTER trigger finds
    // them already changed or gone.
    const QString removeOld
        = QStringLiteral("INSERT INTO %1(%1, rowid, %2) VALUES('delete', old.rowid, %3);").arg(fts, columns, oldValues);
    const QString addNew
        = QStringLiteral("INSERT INTO %1(rowid, %2) VALUES(new.rowid, %3);").arg(fts, columns, newValues);
    QStringList statements;
    // A text index left behind by a dropped table would index rows that are gone.
    statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(fts);
    // The three suffixes must match those of the CREATE TRIGGER statements below, or the old
    // trigger would stay and the new one fail on its name. One full name is
    // WordIndexContentTextIndexInsert.
    for (const char* event : { "Insert", "Delete", "Update" })
        statements
            << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(OxSqlName(table.TextIndexName() + QLatin1String(event)));
    statements << TextIndexCreation(table);
    statements << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                      .arg(OxSqlName(table.TextIndexName() + QStringLiteral("Insert")), tableName, addNew);
    statements << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                      .arg(OxSqlName(table.TextIndexName() + QStringLiteral("Delete")), tableName, removeOld);
    // The old words leave before the new ones enter, because both entries bear on the same row. In
    // the other order the removal would follow the fresh entry and upset it.
    statements << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 BEGIN %3 %4 END")
                      .arg(OxSqlName(table.TextIndexName() + QStringLiteral("Update")), tableName, removeOld, addNew);
    return statements;
}

void CreateTableVersionsTable(TOxSqliteDatabase& database)
{
    // IF NOT EXISTS lets WriteTableVersion call this each time. NOCASE on the key makes "items"
    // and "Items" share one version row.
    database.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"TableName\" TEXT NOT NULL COLLATE NOCASE, "
                                 "\"MajorVersion\" INTEGER NOT NULL, \"MinorVersion\" INTEGER NOT NULL, "
                                 "PRIMARY KEY (\"TableName\"))")
                      .arg(OxSqlName(OxTableVersionsTableName)));
}

// Opens no transaction itself: the caller must hold one, so that the table, its indexes, its seeds
// and its version appear together or not at all.
void CreateTable(TOxSqliteDatabase& database, const TOxDBTableDef& table)
{
    const QStringList statements = table.CreationStatements();
    // Relies on CreationStatements putting one insert per seed row at the very end. Categories has
    // one CREATE TABLE and 19 seeds, so 20 statements, and seedStart is 1: statement 1 binds
    // "Business", statement 19 binds "Work".
    const int seedStart = int(statements.size() - table.SeedRows.size());
    for (int i = 0; i < statements.size(); ++i) {
        // Made one at a time inside the loop, because SQLite can compile an index or an insert
        // only once the table it names exists.
        TOxSqliteStatement statement(database, statements[i]);
        if (i >= seedStart)
            statement.BindText(1, table.SeedRows[i - seedStart]);
        statement.Step();
    }
    WriteTableVersion(database, table.Name, table.Version());
}

// NoCase concerns the leading column only; the ThenColumns keep the default collation. The
// children index gives the column list "FromItemId", "Id". The existence clause is for
// AddEnsuredIndexes, while a fresh table needs none.
QString IndexCreation(const TOxDBTableDef& table, const TOxDBIndexDef& index, bool ifNotExists)
{
    QString columns = OxSqlName(index.Column) + (index.NoCase ? QStringLiteral(" COLLATE NOCASE") : QString());
    for (const QString& column : index.ThenColumns)
        columns += QStringLiteral(", ") + OxSqlName(column);
    return QStringLiteral("CREATE INDEX %1%2 ON %3 (%4)")
        .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), OxSqlName(table.SqlIndexName(index)),
            OxSqlName(table.Name), columns);
}

} // namespace

// Word, integer, boolean, date, time, timestamp, numeric and self-numbering fields all reach the
// default. A new field type would silently become an integer too unless it gets its own case.
TOxSqliteType TOxDBColumnDef::StoredType() const
{
    switch (FieldType) {
    case dftFloat:
        return sqtFloat;
    case dftVarChar:
    case dftChar:
    case dftMemo:
        return sqtText;
    case dftBlob:
        return sqtBlob;
    default:
        return sqtInteger;
    }
}

QString TOxDBColumnDef::SqlType() const
{
    switch (StoredType()) {
    case sqtFloat:
        return QStringLiteral("REAL");
    case sqtText:
        return QStringLiteral("TEXT");
    case sqtBlob:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("INTEGER");
    }
}

// Ignores case, as SQLite does for column names, and answers -1 when there is no such column, so
// the result needs a check before it is used as an index.
int TOxDBTableDef::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < Columns.size(); ++i) {
        if (Columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Index names are unique across a whole SQLite database, and IndexItemId occurs in both
// ItemCategories and Extensions. The prefix keeps them apart: ItemCategories_IndexItemId and
// Extensions_IndexItemId.
QString TOxDBTableDef::SqlIndexName(const TOxDBIndexDef& index) const
{
    return Name + QLatin1Char('_') + index.Name;
}

// Empty for a table without text columns. Callers must test TextIndexColumns first, or they would
// build statements on an empty name.
QString TOxDBTableDef::TextIndexName() const
{
    return TextIndexColumns.isEmpty() ? QString() : Name + QStringLiteral("TextIndex");
}

// Answers the statements in running order: table, indexes, text index with its triggers, seeds.
// Seeds have to stay last, since CreateTable finds them by counting from the end; coming after the
// triggers, they would also be indexed in a table that has both.
QStringList TOxDBTableDef::CreationStatements() const
{
    QStringList definitions;
    bool keyInColumn = false;
    for (const TOxDBColumnDef& column : Columns) {
        definitions << ColumnDefinition(*this, column);
        keyInColumn = keyInColumn || IsSingleAutoIncKey(*this, column);
    }
    // Skipped when the column definition already holds the key, and for keyless tables, where an
    // empty PRIMARY KEY () would be a syntax error.
    if (!PrimaryKey.isEmpty() && !keyInColumn)
        definitions << QStringLiteral("PRIMARY KEY (%1)").arg(QuotedList(PrimaryKey));

    QStringList statements;
    statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(OxSqlName(Name), definitions.join(QStringLiteral(", ")));
    for (const TOxDBIndexDef& index : Indexes)
        statements << IndexCreation(*this, index, false);
    if (!TextIndexColumns.isEmpty())
        statements << TextIndexStatements(*this);
    if (!SeedRows.isEmpty() && !Columns.isEmpty()) {
        const QString insert
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (?1)").arg(OxSqlName(Name), OxSqlName(Columns.first().Name));
        // The same text is repeated for each row, with ?1 left open. Whoever runs the list must
        // bind the seed values in SeedRows order.
        for (int i = 0; i < SeedRows.size(); ++i)
            statements << insert;
    }
    return statements;
}

// Built on the first call and kept until the program ends, so references into it stay valid. C++
// guards the first call against several threads, and nobody can change the list through the const
// reference.
const QList<TOxDBTableDef>& LocalSchemaTables()
{
    static const QList<TOxDBTableDef> tables = BuildLocalSchema();
    return tables;
}

// Numbers start at 0. One outside the list goes to OxRaiseListIndexError before the list is
// touched.
const TOxDBTableDef& LocalSchemaTable(int tableNumber)
{
    const QList<TOxDBTableDef>& tables = LocalSchemaTables();
    if (tableNumber < 0 || tableNumber >= tables.size())
        OxRaiseListIndexError(tableNumber);
    return tables[tableNumber];
}

QString LocalSchemaTableName(int tableNumber)
{
    return LocalSchemaTable(tableNumber).Name;
}

// The reverse of LocalSchemaTable: answers the list position for a name in any case, or -1 for an
// unknown table.
int LocalSchemaTableNumber(const QString& tableName)
{
    const QList<TOxDBTableDef>& tables = LocalSchemaTables();
    for (int i = 0; i < tables.size(); ++i) {
        if (tables[i].Name.compare(tableName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Quotes any name so that keywords and odd characters can serve as identifiers. A double quote
// inside is doubled: a"b becomes "a""b". For text values use SqlLiteral or a bound parameter
// instead.
QString OxSqlName(const QString& name)
{
    QString doubled = name;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// A view counts as well, because SQLite keeps tables and views in one name space and creating a
// table over a view's name would fail. The comparison ignores case, as SQLite does for these
// names.
bool TableExists(TOxSqliteDatabase& database, const QString& tableName)
{
    TOxSqliteStatement statement(database,
        QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE"));
    statement.BindText(1, tableName);
    return statement.Step();
}

QList<int> CreateMissingTables(TOxSqliteDatabase& database)
{
    return CreateMissingTables(database, LocalSchemaTables());
}

// Answers the numbers of the tables this call made. One that another connection made in the
// meantime is not in the answer and is handled in the second loop like any older table. With a
// transaction per table, a failure keeps the tables finished before it.
QList<int> CreateMissingTables(TOxSqliteDatabase& database, const QList<TOxDBTableDef>& tables)
{
    if (!TableExists(database, OxTableVersionsTableName)) {
        TOxSqliteTransaction transaction(database, stkImmediate);
        CreateTableVersionsTable(database);
        transaction.Commit();
    }
    QList<int> created;
    for (const TOxDBTableDef& table : tables) {
        // Looked up before any transaction begins, so opening a complete file does not wait for
        // the write lock.
        if (TableExists(database, table.Name))
            continue;
        TOxSqliteTransaction transaction(database, stkImmediate);
        // Another connection may have made it while this one waited for the lock.
        if (TableExists(database, table.Name))
            continue;
        CreateTable(database, table);
        transaction.Commit();
        // Noted only after the commit, so the list names no table whose creation was undone.
        created << table.Number;
    }
    // Tables made above already have every index and the current text index from
    // CreationStatements, so only the older ones are brought up to date here.
    for (const TOxDBTableDef& table : tables) {
        if (created.contains(table.Number))
            continue;
        AddEnsuredIndexes(database, table);
        if (!table.TextIndexColumns.isEmpty())
            RenewChangedTextIndex(database, table);
    }
    return created;
}

// Goes by the index name alone and does not compare columns. An index whose columns change
// therefore needs a new name, or existing files would keep the old one.
void AddEnsuredIndexes(TOxSqliteDatabase& database, const TOxDBTableDef& table)
{
    auto exists = [&](const TOxDBIndexDef& index) {
        TOxSqliteStatement statement(
            database, QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1"));
        statement.BindText(1, table.SqlIndexName(index));
        return statement.Step();
    };
    for (const TOxDBIndexDef& index : table.Indexes) {
        // Looked up first: an open that finds it writes nothing.
        if (!index.EnsuredOnOpen || exists(index))
            continue;
        TOxSqliteTransaction transaction(database, stkImmediate);
        // Another connection may have added the index between the lookup and this lock. IF NOT
        // EXISTS then makes the statement do nothing instead of failing.
        database.Exec(IndexCreation(table, index, true));
        transaction.Commit();
    }
}

// A text index made with another definition (an older tokenizer) is made
// anew and filled again from its table's rows.
void RenewChangedTextIndex(TOxSqliteDatabase& database, const TOxDBTableDef& table)
{
    // Call it only for a table that has text index columns, as CreateMissingTables does. The usual
    // open ends at the first comparison and writes nothing.
    const QString expected = TextIndexCreation(table);
    // Answers an empty text when the index does not exist. That differs from the expected one, so
    // a missing index is built by the same path as an outdated one.
    auto current = [&] {
        TOxSqliteStatement statement(
            database, QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1"));
        statement.BindText(1, table.TextIndexName());
        return statement.Step() ? statement.ColumnText(0) : QString();
    };
    if (current() == expected)
        return;
    TOxSqliteTransaction transaction(database, stkImmediate);
    // Asked again under the write lock: another connection may have renewed the index while this
    // one waited, and a second rebuild would be wasted work.
    if (current() == expected)
        return;
    // The retired columns are emptied between the old triggers' drop and the
    // new index's creation, so no trigger sees the change.
    const QStringList statements = TextIndexStatements(table);
    // The drops of the index and of its three triggers come first, so this is position 4. It is
    // found by its text, so that further statements may be added before it.
    const qsizetype creation = statements.indexOf(expected);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (i == creation) {
            // The condition passes over rows that are already empty, and over NULL, for which <>
            // is not true. Only rows with something to clear are rewritten.
            for (const QString& column : table.RetiredColumns)
                database.Exec(QStringLiteral("UPDATE %1 SET %2 = '' WHERE %2 <> ''")
                                  .arg(OxSqlName(table.Name), OxSqlName(column)));
        }
        database.Exec(statements[i]);
    }
    const QString fts = OxSqlName(table.TextIndexName());
    // The new FTS5 table knows nothing of rows stored before its triggers. 'rebuild' reads them
    // all from the content table, and within the same transaction, so no other connection sees a
    // half-filled index.
    database.Exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(fts));
    transaction.Commit();
}

// False means that no version is known, because either the versions table or the row is missing;
// version is then 0.
bool ReadTableVersion(TOxSqliteDatabase& database, const QString& tableName, quint32& version)
{
    version = 0;
    if (!TableExists(database, OxTableVersionsTableName))
        return false;
    TOxSqliteStatement statement(database,
        QStringLiteral("SELECT \"MajorVersion\", \"MinorVersion\" FROM %1 WHERE \"TableName\" = ?1")
            .arg(OxSqlName(OxTableVersionsTableName)));
    statement.BindText(1, tableName);
    if (!statement.Step())
        return false;
    // Major goes into the upper 16 bits and minor into the lower: 2 and 5 give 2 * 65536 + 5 =
    // 131077. The masks keep a stored number above 65535 from spilling into the other half.
    version = (quint32(statement.ColumnInt64(0) & 0xffff) << 16) | quint32(statement.ColumnInt64(1) & 0xffff);
    return true;
}

// Inserts the row or, when the table already has one, replaces both numbers in it; "excluded" is
// SQLite's name for the row that could not be inserted. The versions table is made first if need
// be.
void WriteTableVersion(TOxSqliteDatabase& database, const QString& tableName, quint32 version)
{
    CreateTableVersionsTable(database);
    TOxSqliteStatement statement(database,
        QStringLiteral("INSERT INTO %1 (\"TableName\", \"MajorVersion\", \"MinorVersion\") VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (\"TableName\") DO UPDATE SET \"MajorVersion\" = excluded.\"MajorVersion\", "
                       "\"MinorVersion\" = excluded.\"MinorVersion\"")
            .arg(OxSqlName(OxTableVersionsTableName)));
    statement.BindText(1, tableName);
    // Undoes the packing of ReadTableVersion: 131077 is stored as 2 and 5.
    statement.BindInt64(2, version >> 16);
    statement.BindInt64(3, version & 0xffff);
    statement.Step();
}
