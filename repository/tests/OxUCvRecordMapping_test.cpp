/*
 * Checks how records, rows and stored columns map onto each other in a real SQLite file. The
 * fixture opens a database in a temporary folder; the tests write through the mapping functions
 * and read back both as a record and by plain SQL, so that a mistake made alike in writing and
 * reading still shows. A list of cases, filled from Probe, drives the two broad tests, and the
 * others take up single rules such as cutting, hashing, refusal and null columns. Reopen replaces
 * the query and the access tool, so references to either must be fetched again after it.
 */
#include "OxTestSupport.h"
#include "OxUCvRecordMapping.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {

// A database with the 47 tables and a statement runner on it.
class RecordMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tempDir.isValid());
        Open();
    }

    void Open()
    {
        // The directory has to be set before the database is opened, and the query comes last
        // because it is built on the tool. Reopen runs the same steps on a file that already has
        // its tables, whose rows must survive CreateMissingTables.
        tool = DBAccessToolFactory().CreateTool();
        TOxDBDatabase* database = tool->Databases().GetItem(0);
        database->Directory = tempDir.path();
        database->Open();
        CreateMissingTables(database->Connection());
        query = std::make_unique<TOxDBQuery>(tool.get());
    }

    // A new connection on the same file, as after a restart.
    void Reopen()
    {
        // The query was built on the tool's raw pointer, so it goes first. Both must be gone
        // before Open, so that what is read afterwards comes from the file and not over the old
        // connection.
        query.reset();
        tool.reset();
        Open();
    }

    void TearDown() override
    {
        query.reset();
        tool.reset();
    }

    TOxSqliteDatabase& Connection() { return query->Connection(); }

    void Exec(const QString& sql, const QList<QVariant>& values = {})
    {
        // SQLite numbers parameters from 1, hence i + 1. Blobs are bound apart, and other values
        // go through BindKey. A single Step is enough for the statements used here, which return
        // no rows.
        TOxSqliteStatement statement(Connection(), sql);
        for (int i = 0; i < values.size(); ++i) {
            if (values[i].typeId() == QMetaType::QByteArray)
                statement.BindBlob(i + 1, values[i].toByteArray());
            else
                BindKey(statement, i + 1, values[i]);
        }
        statement.Step();
    }

    // The stored value of one column of the row whose key is key, with its
    // storage class.
    QVariant Stored(int table, const QString& column, const QVariant& key, TOxSqliteType* type = nullptr)
    {
        const TOxDBTableDef& def = LocalSchemaTable(table);
        // Reads by SQL instead of through the record mapping, so two columns swapped in both
        // directions of the mapping are still found out. The names go through OxSqlName because a
        // column can be called like an SQL keyword, as Index is.
        TOxSqliteStatement statement(Connection(),
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
                .arg(OxSqlName(column), OxSqlName(def.Name), OxSqlName(def.Columns[KeyColumn(table)].Name)));
        BindKey(statement, 1, key);
        // A missing row is recorded as a failure and answered by an empty value, the same answer
        // as for a stored NULL; type then stays as the caller set it.
        if (!statement.Step()) {
            ADD_FAILURE() << "no row in " << def.Name.toStdString();
            return {};
        }
        if (type)
            *type = statement.ColumnType(0);
        switch (statement.ColumnType(0)) {
        case sqtNull:
            return {};
        case sqtInteger:
            return statement.ColumnInt64(0);
        case sqtFloat:
            return statement.ColumnDouble(0);
        case sqtBlob:
            return statement.ColumnBlob(0);
        default:
            return statement.ColumnText(0);
        }
    }

    // Members are destroyed in reverse order, so the query goes before its tool, and the folder is
    // removed after the database in it has been let go.
    QTemporaryDir tempDir;
    std::unique_ptr<TOxDBAccessTool> tool;
    std::unique_ptr<TOxDBQuery> query;
};

// Values that name their own column: a text column holds its name, an
// integer one a number made from its position, a date-time a day made from
// it. A record filled with them shows by its stored row whether every field
// went to the column of its name. Variant 1 gives other values for the same
// key, to test the update.
struct Probe {
    int Table;
    int Variant = 0;

    // The key is the same in both variants, which makes the second write of a case an update. It
    // has 38 characters, and the tests further down expect a relationship id of 39 to be refused.
    static constexpr const char* TextKey = "{7A1D2F3C-0000-4000-8000-00000000C0DE}";
    static constexpr qint32 IntegerKey = 42;

    const TOxDBTableDef& Def() const { return LocalSchemaTable(Table); }
    int Position(const char* column) const
    {
        const int position = Def().ColumnIndex(QLatin1String(column));
        EXPECT_GE(position, 0) << column;
        return position;
    }
    static QString TextFor(const TOxDBColumnDef& column, int variant)
    {
        // Variant 1 is the name in lower case, so Category becomes category: the same length,
        // another value. The text is cut to the column size beforehand, because the write would
        // cut it too and the record read back would then differ from the one built. A size of 0
        // means no limit.
        const QString text = variant == 0 ? column.Name : column.Name.toLower();
        return column.Size > 0 ? text.left(column.Size) : text;
    }
    // Columns next to each other differ by 3 and the variants by 1, so no number of one variant
    // occurs in the other: position 5 gives 16 and 17, position 6 gives 19 and 20. The result has
    // to fit the narrowest field it is cast to, and a quint8 holds it up to position 84.
    static qint64 IntegerFor(int position, int variant) { return position * 3 + 1 + variant; }
    // Two values cannot name a column, but neighbours differ and each flips between the variants:
    // position 3 is true in variant 0 and false in variant 1.
    static bool BooleanFor(int position, int variant) { return (position + variant) % 2 == 1; }
    static TOxDateTime DateTimeFor(int position, int variant)
    {
        // Position 7 gives 28 January 1997, 07:07:30.120, in variant 0 and 28 February 1997,
        // 07:07:30.121, in variant 1. The position is also the hour, so a date-time column has to
        // lie at position 23 or below to give a valid time.
        return TOxDateTime::FromDate(QDate(1990 + position, 1 + variant, 28), QTime(position, 7, 30, 120 + variant));
    }

    QString T(const char* column) const { return TextFor(Def().Columns[Position(column)], Variant); }
    qint64 I(const char* column) const { return IntegerFor(Position(column), Variant); }
    bool B(const char* column) const { return BooleanFor(Position(column), Variant); }
    TOxDateTime D(const char* column) const { return DateTimeFor(Position(column), Variant); }
    // An RQId whose repository id column is given; the entity id column follows it.
    TOxRQId R(const char* reposColumn) const
    {
        // Relies on the schema placing the entity id column right after the repository id column.
        // A column put between the two would give the pair a wrong second half.
        const int position = Position(reposColumn);
        return MakeRQId(TextFor(Def().Columns[position], Variant), TextFor(Def().Columns[position + 1], Variant));
    }
    QString KeyText() const { return QLatin1String(TextKey); }
    qint32 KeyInteger() const { return IntegerKey; }
    QVariant Key() const
    {
        const TOxDBColumnDef& key = Def().Columns[KeyColumn(Table)];
        // The schema decides the type of the key: a table keyed by a number gets 42 as a qint64,
        // the form in which Stored returns integers, and the others get the text key.
        return key.StoredType() == sqtText ? QVariant(KeyText()) : QVariant(qint64(IntegerKey));
    }
};

// Hides the record type behind functions, so that cases of different types can stand in one list
// and run through one loop. The functions that need a record build it anew from the probe, so no
// record is kept between calls.
struct RoundTripCase {
    const char* Name;
    int Table;
    // Columns the record does not write, and those written but computed.
    QStringList NotWritten;
    // Computed columns are among those written but not among those read, as their values are
    // worked out on writing and have no matching field in the record.
    QStringList Computed;
    // Writes the probe record of the variant; answers whether it was appended.
    std::function<bool(TOxDBQuery&, const Probe&)> Write;
    // Reads the record back and compares it with the probe record.
    std::function<void(TOxDBQuery&, const Probe&)> ReadAndCompare;
    std::function<QList<int>(const Probe&)> WrittenColumns;
    std::function<QList<int>()> ReadColumns;
    // Appends the probe record through a row, and bound from the record.
    std::function<bool(TOxDBQuery&, const Probe&)> InsertThroughRow;
    std::function<bool(TOxDBQuery&, const Probe&)> InsertBound;
};

// The caller has to name TRec, as it cannot be deduced from a lambda. The closures that use build
// keep a copy of it, because the parameters are gone by the time a case runs. Building twice from
// one probe must give equal records, since ReadAndCompare makes the expected record again.
template <class TRec>
RoundTripCase Case(const char* name, int table, std::function<TRec(const Probe&)> build, QStringList notWritten = {},
    QStringList computed = {})
{
    // Catches a case listed with another table than the one its record maps to, which would take
    // its probe values from the wrong columns.
    EXPECT_EQ(TOxRecordMap<TRec>::TableNumber, table) << name;
    RoundTripCase test;
    test.Name = name;
    test.Table = table;
    test.NotWritten = notWritten;
    test.Computed = computed;
    test.Write = [build](TOxDBQuery& query, const Probe& probe) { return WriteRec(query, build(probe)); };
    test.ReadAndCompare = [build, name](TOxDBQuery& query, const Probe& probe) {
        TRec back;
        ASSERT_TRUE(ReadRecByKey(query, probe.Key(), back)) << name;
        EXPECT_TRUE(back == build(probe)) << name << " variant " << probe.Variant;
    };
    test.WrittenColumns = [build](const Probe& probe) { return RecToRow(build(probe)).Columns(); };
    test.ReadColumns = [] { return TOxRecordMap<TRec>::ReadColumns(); };
    test.InsertThroughRow
        = [build](TOxDBQuery& query, const Probe& probe) { return InsertRowIfNew(query, RecToRow(build(probe))); };
    test.InsertBound = [build](TOxDBQuery& query, const Probe& probe) { return InsertRecIfNew(query, build(probe)); };
    return test;
}

// A case sets the fields of its record by the names of their columns. A field added to a record
// needs a line here as well: left at its default, it would not put the probe value into its
// column, and the round trip test would report that column.
QList<RoundTripCase> RoundTripCases()
{
    QList<RoundTripCase> cases;
    cases << Case<TOxCvItemRec>("Items", tnItems, [](const Probe& p) {
        TOxCvItemRec r;
        r.Id = p.KeyText();
        r.ItemType = quint8(p.I("ItemType"));
        r.IsEmbedded = p.B("IsEmbedded");
        r.HasChildren = p.B("HasChildren");
        r.HasAttachments = p.B("HasAttachments");
        r.ItemFlags = qint32(p.I("ItemFlags"));
        r.ChildrenSortStyle = quint16(p.I("ChildrenSortStyle"));
        r.CreatedTimestamp = p.D("CreatedTimestamp");
        r.LastModified = p.D("LastModified");
        r.LastIndexed = p.D("LastIndexed");
        r.Category = p.T("Category");
        r.Descrip = p.T("Descrip");
        r.ImageIndex = qint32(p.I("ImageIndex"));
        r.DuplicateCaptionsHolding = quint16(p.I("DuplicateCaptionsHolding"));
        r.DuplicateCaptionsReference = quint16(p.I("DuplicateCaptionsReference"));
        r.DuplicateCaptionsEmbedding = quint16(p.I("DuplicateCaptionsEmbedding"));
        r.OwnerId = p.T("OwnerId");
        return r;
    });
    cases << Case<TOxCvRelshipRec>("Relationships", tnRelationships, [](const Probe& p) {
        TOxCvRelshipRec r;
        r.Id = p.KeyText();
        r.RelationshipType = quint8(p.I("RelationshipType"));
        r.RelationshipNature = quint8(p.I("RelationshipNature"));
        r.FromItem = p.R("FromItemReposId");
        r.ToItem = p.R("ToItemReposId");
        r.Caption = p.T("Caption");
        r.SeqNr = qint32(p.I("SeqNr"));
        r.CreatedTimestamp = p.D("CreatedTimestamp");
        r.LastModified = p.D("LastModified");
        r.RelationshipFlags = qint32(p.I("RelationshipFlags"));
        return r;
    });
    cases << Case<TOxCvAssociationRec>("Associations", tnAssociations, [](const Probe& p) {
        TOxCvAssociationRec r;
        r.Id = p.KeyText();
        r.Strength = qint32(p.I("Strength"));
        r.Direction = qint16(p.I("Direction"));
        r.LineType = qint16(p.I("LineType"));
        r.AssnFlags = qint32(p.I("AssnFlags"));
        r.DescriptionText = p.T("DescriptionText");
        r.FromRelship = p.R("FromRelshipReposId");
        r.ToRelship = p.R("ToRelshipReposId");
        return r;
    });
    cases << Case<TOxCvTrashRelshipRec>("TrashRelships", tnTrashRelships, [](const Probe& p) {
        TOxCvTrashRelshipRec r;
        r.Id = p.KeyText();
        r.OriginalParent = p.R("OriginalParentReposId");
        r.OriginalRelship = p.R("OriginalRelshipReposId");
        r.OriginalContainingRelshipNature = quint8(p.I("OriginalContainingRelshipNature"));
        return r;
    });
    // Content has no field in this record and is therefore listed as not written.
    // AWriteLeavesTheContentBlobAlone shows what depends on that.
    cases << Case<TOxCvDocBaseItemRec>("DocBaseItems", tnDocBaseItems,
        [](const Probe& p) {
            TOxCvDocBaseItemRec r;
            r.Id = p.KeyText();
            // The added bit makes the value too large for a 32-bit integer but leaves the low 16
            // bits alone, so the round trip test can still find the column's number there. At
            // position 1 the value would be 1099511627776 + 4, and masking it with 0xffff gives 4.
            r.FileSize = p.I("FileSize") + (qint64(1) << 40);
            r.FileCreatedDate = p.D("FileCreatedDate");
            r.FileLastModified = p.D("FileLastModified");
            r.FileLastAccessed = p.D("FileLastAccessed");
            r.Author = p.T("Author");
            r.AuthorEmail = p.T("AuthorEmail");
            r.SelfRating = quint16(p.I("SelfRating"));
            r.LastViewDurn = qint32(p.I("LastViewDurn"));
            r.CumViewDurn = qint32(p.I("CumViewDurn"));
            r.NativeAppId = qint32(p.I("NativeAppId"));
            r.NativeAppItemId = p.T("NativeAppItemId");
            r.ContentFileExtn = p.T("ContentFileExtn");
            r.ContentSize = p.I("ContentSize") + (qint64(1) << 41);
            return r;
        },
        { "Content" });
    // The two hashes are worked out from Url and ResolvedUrl, so their values cannot be told from
    // their positions. FileItemUrlHashesAreComputed checks them instead.
    cases << Case<TOxCvFileItemRec>("FileItems", tnFileItems,
        [](const Probe& p) {
            TOxCvFileItemRec r;
            r.Id = p.KeyText();
            r.Url = p.T("Url");
            r.ResolvedUrl = p.T("ResolvedUrl");
            r.SourceUrl = p.T("SourceUrl");
            r.FileItemFlags = qint32(p.I("FileItemFlags"));
            r.PopupFlags = qint32(p.I("PopupFlags"));
            r.BrowserFlags = qint32(p.I("BrowserFlags"));
            r.EncryptedUserName = p.T("EncryptedUserName");
            r.EncryptedPassword = p.T("EncryptedPassword");
            r.OfflineLinksDepth = qint32(p.I("OfflineLinksDepth"));
            r.OfflineWebCacheId = p.I("OfflineWebCacheId") + (qint64(1) << 50);
            return r;
        },
        {}, { "HashedUrl", "HashedResolvedUrl" });
    cases << Case<TOxCAttribTypeItemRec>("CAttribTypes", tnCAttribTypes, [](const Probe& p) {
        TOxCAttribTypeItemRec r;
        r.Id = p.KeyText();
        r.ValueType = quint8(p.I("ValueType"));
        r.CAFlags = qint32(p.I("CAFlags"));
        r.RestrictedValues = p.T("RestrictedValues");
        return r;
    });
    cases << Case<TOxItemCAttribSetTypeExtnRec>(
        "ItemCAttribSetTypeExtns", tnItemCAttribSetTypeExtns, [](const Probe& p) {
            TOxItemCAttribSetTypeExtnRec r;
            r.ExtnId = p.KeyText();
            r.SetId = p.T("SetId");
            return r;
        });
    cases << Case<TOxItemCAttribValueExtnRec>("ItemCAttribValueExtns", tnItemCAttribValueExtns, [](const Probe& p) {
        TOxItemCAttribValueExtnRec r;
        r.ExtnId = p.KeyText();
        r.TypeId = p.T("TypeId");
        r.ValueType = qint16(p.I("ValueType"));
        return r;
    });
    cases << Case<TOxCvExtensionRec>("Extensions", tnExtensions, [](const Probe& p) {
        TOxCvExtensionRec r;
        r.Id = p.KeyText();
        r.ItemId = p.T("ItemId");
        r.ExtnType = quint8(p.I("ExtnType"));
        r.CreatedTimestamp = p.D("CreatedTimestamp");
        r.LastModified = p.D("LastModified");
        return r;
    });
    cases << Case<TOxCvLocalRepositoryItemRec>("LocalRepositories", tnLocalRepositories, [](const Probe& p) {
        TOxCvLocalRepositoryItemRec r;
        r.Id = p.KeyText();
        r.DBDirectory = p.T("DBDirectory");
        r.TmpDirectory = p.T("TmpDirectory");
        r.LocalWorkDirectory = p.T("LocalWorkDirectory");
        r.Enabled = p.B("Enabled");
        return r;
    });
    cases << Case<TOxCvServerRepositoryItemRec>("ServerRepositories", tnServerRepositories, [](const Probe& p) {
        TOxCvServerRepositoryItemRec r;
        r.Id = p.KeyText();
        r.HostName = p.T("HostName");
        r.Port = qint32(p.I("Port"));
        r.UserName = p.T("UserName");
        r.EncryptedPassword = p.T("EncryptedPassword");
        r.AuthenticationMethod = p.T("AuthenticationMethod");
        r.DatabaseName = p.T("DatabaseName");
        r.SvrReposFlags = qint32(p.I("SvrReposFlags"));
        r.ConnectTimeout = qint32(p.I("ConnectTimeout"));
        r.ReadTimeout = qint32(p.I("ReadTimeout"));
        r.LocalWorkDirectory = p.T("LocalWorkDirectory");
        r.Enabled = p.B("Enabled");
        return r;
    });
    cases << Case<TOxAccessControlExtnRec>("AccessControlExtns", tnAccessControlExtns, [](const Probe& p) {
        TOxAccessControlExtnRec r;
        r.ExtnId = p.KeyText();
        r.AccessMode = qint16(p.I("AccessMode"));
        r.GranteeType = qint16(p.I("GranteeType"));
        r.GranteeId = p.T("GranteeId");
        r.Permissions = qint32(p.I("Permissions"));
        r.SeqNr = qint32(p.I("SeqNr"));
        return r;
    });
    cases << Case<TOxLockExtnRec>("LockExtns", tnLockExtns, [](const Probe& p) {
        TOxLockExtnRec r;
        r.ExtnId = p.KeyText();
        r.RelshipId = p.T("RelshipId");
        r.ContentFilePath = p.T("ContentFilePath");
        r.UserId = p.T("UserId");
        r.UserName = p.T("UserName");
        r.Comment = p.T("Comment");
        return r;
    });
    cases << Case<TOxCvEmailItemRec>("Emails", tnEmails, [](const Probe& p) {
        TOxCvEmailItemRec r;
        r.Id = p.KeyText();
        r.MessageId = p.T("MessageId");
        r.FromRaw = p.T("FromRaw");
        r.ToRaw = p.T("ToRaw");
        r.CCRaw = p.T("CCRaw");
        r.BCCRaw = p.T("BCCRaw");
        r.SendTimeStamp = p.D("SendTimeStamp");
        r.RecvTimeStamp = p.D("RecvTimeStamp");
        r.Importance = qint16(p.I("Importance"));
        r.Subject = p.T("Subject");
        return r;
    });
    cases << Case<TOxCvNoteItemRec>("Notes", tnNotes, [](const Probe& p) {
        TOxCvNoteItemRec r;
        r.Id = p.KeyText();
        r.NoteFlags = qint32(p.I("NoteFlags"));
        r.NoteFormat = quint8(p.I("NoteFormat"));
        return r;
    });
    cases << Case<TOxDynSiteParamRec>("DynSiteParams", tnDynSiteParams, [](const Probe& p) {
        TOxDynSiteParamRec r;
        r.Id = p.KeyText();
        r.BaseURL = p.T("BaseURL");
        r.ParamName = p.T("ParamName");
        return r;
    });
    cases << Case<TOxCvDirWatcherItemRec>("DirWatchers", tnDirWatchers, [](const Probe& p) {
        TOxCvDirWatcherItemRec r;
        r.Id = p.KeyText();
        r.DirPath = p.T("DirPath");
        r.ContentParentItem = p.R("ContentParentItemReposId");
        r.DirWatcherFlags = qint32(p.I("DirWatcherFlags"));
        r.FileExtensions = p.T("FileExtensions");
        return r;
    });
    cases << Case<TOxIndexServiceReq>("IndexServiceReqs", tnIndexServiceReqs, [](const Probe& p) {
        TOxIndexServiceReq r;
        // This table has an integer key, so the case asks for KeyInteger. Key picks the same 42 by
        // the column type in the schema, and the two must agree or the row written would not be
        // found again.
        r.Id = p.KeyInteger();
        r.ReqType = quint8(p.I("ReqType"));
        r.Entity = p.R("EntityReposId");
        r.EntityType = quint8(p.I("EntityType"));
        r.EntitySubtype = qint32(p.I("EntitySubtype"));
        r.TextContent = p.T("TextContent");
        return r;
    });
    cases << Case<TOxKIQFModification>("KIQFModifications", tnKIQFModifications, [](const Probe& p) {
        TOxKIQFModification r;
        r.ModId = p.KeyInteger();
        r.ModType = quint8(p.I("ModType"));
        r.KwdId = qint32(p.I("KwdId"));
        r.FullKeyword = p.T("FullKeyword");
        return r;
    });
    cases << Case<TOxKeywordIndexDBRec>("KeywordIndex", tnKeywordIndex, [](const Probe& p) {
        TOxKeywordIndexDBRec r;
        r.Id = p.KeyInteger();
        r.Keyword = p.T("Keyword");
        r.ParentId = qint32(p.I("ParentId"));
        r.TotalRefCount = qint32(p.I("TotalRefCount"));
        return r;
    });
    // A second record type on the KeywordIndex table, one without the count. The tests delete the
    // table's rows before each case, so the row of the first type is not in its way.
    cases << Case<TOxKeywordIndexRec>("KeywordIndex without the reference count", tnKeywordIndex,
        [](const Probe& p) {
            TOxKeywordIndexRec r;
            r.Id = p.KeyInteger();
            r.Keyword = p.T("Keyword");
            r.ParentId = qint32(p.I("ParentId"));
            return r;
        },
        { "TotalRefCount" });
    cases << Case<TOxKeywordExtnRec>("KeywordExtns", tnKeywordExtns, [](const Probe& p) {
        TOxKeywordExtnRec r;
        r.ExtnId = p.KeyText();
        r.KwdId = qint32(p.I("KwdId"));
        return r;
    });
    cases << Case<TOxHighlightRec>("Highlights", tnHighlights,
        [](const Probe& p) {
            TOxHighlightRec r;
            r.HltId = p.KeyText();
            r.Instance = qint32(p.I("Instance"));
            r.Style = qint32(p.I("Style"));
            r.HltFlags = qint32(p.I("HltFlags"));
            r.CreationDate = p.D("CreationDate");
            r.URL = p.T("URL");
            r.AnnotImageURL = p.T("AnnotImageURL");
            r.HighlightedText = p.T("HighlightedText");
            r.FirstPartText = p.T("FirstPartText");
            r.FirstPartInstance = qint32(p.I("FirstPartInstance"));
            r.LastPartText = p.T("LastPartText");
            r.LastPartInstance = qint32(p.I("LastPartInstance"));
            r.StartPoint = qint32(p.I("StartPoint"));
            r.EndPoint = qint32(p.I("EndPoint"));
            r.AnnotText = p.T("AnnotText");
            return r;
        },
        {}, { "HashedURL", "HltTextForSorting" });
    // DocFlags is written although no field of the record supplies it.
    // HighlightedDocumentsGetTheirIdAndComputedColumns expects a write to set it to 0.
    cases << Case<TOxHighlightedDocRec>("HighlightedDocs", tnHighlightedDocs,
        [](const Probe& p) {
            TOxHighlightedDocRec r;
            r.DocId = p.KeyInteger();
            r.URL = p.T("URL");
            r.PageTitle = p.T("PageTitle");
            r.PageContent = p.T("PageContent");
            r.LastAccessed = p.D("LastAccessed");
            r.LastModified = p.D("LastModified");
            return r;
        },
        {}, { "DocFlags", "HashedURL" });
    cases << Case<TOxReferenceFormatFieldRec>("ReferenceFormatFields", tnReferenceFormatFields, [](const Probe& p) {
        TOxReferenceFormatFieldRec r;
        r.FieldId = p.KeyInteger();
        r.FormatId = p.T("FormatId");
        // Index is an SQL keyword, so this field makes the round trip only if the statements built
        // for the table quote the column's name.
        r.Index = qint32(p.I("Index"));
        r.FieldName = p.T("FieldName");
        r.FieldType = qint32(p.I("FieldType"));
        r.FormatString = p.T("FormatString");
        r.DateFormat = p.T("DateFormat");
        r.Color = qint32(p.I("Color"));
        r.FontSize = qint32(p.I("FontSize"));
        r.FontName = p.T("FontName");
        r.FontStyle = qint32(p.I("FontStyle"));
        return r;
    });
    cases << Case<TOxCvTaskRec>("Tasks", tnTasks, [](const Probe& p) {
        TOxCvTaskRec r;
        r.Id = p.KeyText();
        r.StartDate = p.D("StartDate");
        r.FinishDate = p.D("FinishDate");
        r.ActualStartDate = p.D("ActualStartDate");
        r.ActualFinishDate = p.D("ActualFinishDate");
        r.Status = qint16(p.I("Status"));
        r.Priority = qint16(p.I("Priority"));
        r.PercentCmpl = qint16(p.I("PercentCmpl"));
        r.TaskFlags = qint32(p.I("TaskFlags"));
        r.TaskOwnerName = p.T("TaskOwnerName");
        r.TaskOwnerId = p.T("TaskOwnerId");
        return r;
    });
    cases << Case<TOxCvAlarmRec>("Alarms", tnAlarms,
        [](const Probe& p) {
            TOxCvAlarmRec r;
            r.Id = p.KeyText();
            r.AlarmTime = p.D("AlarmTime");
            r.AlarmSnoozeUntil = p.D("AlarmSnoozeUntil");
            r.AlarmFlags = qint32(p.I("AlarmFlags"));
            r.AlarmSeverity = qint16(p.I("AlarmSeverity"));
            r.AlarmSound = p.T("AlarmSound");
            r.AlarmText = p.T("AlarmText");
            return r;
        },
        { "AlarmAlertIndex" });
    cases << Case<TOxCvRecurrenceExtnRec>("RecurrenceExtns", tnRecurrenceExtns, [](const Probe& p) {
        TOxCvRecurrenceExtnRec r;
        r.ExtnId = p.KeyText();
        r.RecurrenceInfo = qint32(p.I("RecurrenceInfo"));
        r.StartDate = p.D("StartDate");
        r.FinishDate = p.D("FinishDate");
        r.NumOccurrences = qint32(p.I("NumOccurrences"));
        return r;
    });
    cases << Case<TOxCvDiscServerRec>("DiscussionServers", tnDiscussionServers, [](const Probe& p) {
        TOxCvDiscServerRec r;
        r.Id = p.KeyText();
        r.Host = p.T("Host");
        // Port is text in this table, while ServerRepositories keeps its Port as an integer, so
        // the two cases take it from different probe functions.
        r.Port = p.T("Port");
        r.DiscServerFlags = qint32(p.I("DiscServerFlags"));
        r.DiscServerTimeout = qint32(p.I("DiscServerTimeout"));
        r.EncryptedUserName = p.T("EncryptedUserName");
        r.EncryptedPassword = p.T("EncryptedPassword");
        r.FullName = p.T("FullName");
        r.Organization = p.T("Organization");
        r.EmailAddr = p.T("EmailAddr");
        r.ReplyAddr = p.T("ReplyAddr");
        r.SvrLastAccessed = p.D("SvrLastAccessed");
        return r;
    });
    cases << Case<TOxCvDiscGroupRec>("DiscussionGroups", tnDiscussionGroups, [](const Probe& p) {
        TOxCvDiscGroupRec r;
        r.Id = p.KeyText();
        r.MsgIndexLow = qint32(p.I("MsgIndexLow"));
        r.MsgIndexHigh = qint32(p.I("MsgIndexHigh"));
        r.NumUnread = qint32(p.I("NumUnread"));
        r.NumDownloaded = qint32(p.I("NumDownloaded"));
        r.SvrMsgLow = qint32(p.I("SvrMsgLow"));
        r.SvrMsgHigh = qint32(p.I("SvrMsgHigh"));
        r.SvrMsgCount = qint32(p.I("SvrMsgCount"));
        r.DiscGroupFlags = qint32(p.I("DiscGroupFlags"));
        r.GroupLastAccessed = p.D("GroupLastAccessed");
        r.MsgGaps = p.T("MsgGaps");
        return r;
    });
    cases << Case<TOxCvDiscPostingRec>("DiscussionPostings", tnDiscussionPostings, [](const Probe& p) {
        TOxCvDiscPostingRec r;
        r.Id = p.KeyText();
        r.MsgId = p.T("MsgId");
        r.MsgIndex = qint32(p.I("MsgIndex"));
        r.FromName = p.T("FromName");
        r.FromEmail = p.T("FromEmail");
        r.Subject = p.T("Subject");
        r.PostDate = p.D("PostDate");
        r.MsgRefs = p.T("MsgRefs");
        r.Size = qint32(p.I("Size"));
        r.NumLines = qint32(p.I("NumLines"));
        r.DiscPostFlags = qint32(p.I("DiscPostFlags"));
        return r;
    });
    cases << Case<TOxCvSearchItemRec>("Searches", tnSearches, [](const Probe& p) {
        TOxCvSearchItemRec r;
        r.Id = p.KeyText();
        r.SearchFlags = qint32(p.I("SearchFlags"));
        r.TargetItemType = qint32(p.I("TargetItemType"));
        r.TargetReposIds = p.T("TargetReposIds");
        r.LookInRelship = p.R("LookInRelshipReposId");
        r.SearchTermsXmlString = p.T("SearchTermsXmlString");
        return r;
    });
    return cases;
}

// Gives the positions in ascending order. The callers compare whole lists, so the mapping has to
// report its columns in the order of the schema too. A name the table lacks removes nothing here,
// and the comparison then fails over the column that was meant.
QList<int> ColumnsBut(int table, const QStringList& names)
{
    QList<int> columns;
    const TOxDBTableDef& def = LocalSchemaTable(table);
    for (int i = 0; i < def.Columns.size(); ++i) {
        if (!names.contains(def.Columns[i].Name))
            columns << i;
    }
    return columns;
}

// Every record type goes to its table and back unchanged (also through a new
// connection), each field lands in the column of its name in its stored form,
// and a second write updates.
TEST_F(RecordMapping, EveryRecordTypeRoundTripsThroughItsTable)
{
    for (const RoundTripCase& test : RoundTripCases()) {
        SCOPED_TRACE(test.Name);
        const TOxDBTableDef& def = LocalSchemaTable(test.Table);
        // The first write must append, so no row with the probe key may be left, whatever stood in
        // the table before.
        Exec(QStringLiteral("DELETE FROM %1").arg(OxSqlName(def.Name)));

        // No column may be left out silently: the written ones are the whole table but for
        // NotWritten, and the ones read lack the computed columns as well.
        EXPECT_EQ(test.WrittenColumns(Probe { test.Table }), ColumnsBut(test.Table, test.NotWritten));
        EXPECT_EQ(test.ReadColumns(), ColumnsBut(test.Table, test.NotWritten + test.Computed));

        for (int variant = 0; variant < 2; ++variant) {
            const Probe probe { test.Table, variant };
            // Both variants have the same key, so variant 0 appends the row and variant 1 updates
            // it. Since variant 1 changes the values, a column missing from the update would keep
            // its old one and show in the loop below.
            EXPECT_EQ(test.Write(*query, probe), variant == 0) << "appended on the first write only";
            test.ReadAndCompare(*query, probe);
            Reopen();
            // Read once more over the new connection, so a value that had not reached the file
            // would be missed here. The query is dereferenced anew, as Reopen has replaced the
            // object.
            test.ReadAndCompare(*query, probe);

            for (int column = 0; column < def.Columns.size(); ++column) {
                const TOxDBColumnDef& columnDef = def.Columns[column];
                if (test.NotWritten.contains(columnDef.Name) || test.Computed.contains(columnDef.Name))
                    continue;
                SCOPED_TRACE(columnDef.Name.toStdString());
                TOxSqliteType type = sqtNull;
                const QVariant stored = Stored(test.Table, columnDef.Name, probe.Key(), &type);
                EXPECT_EQ(type, columnDef.StoredType());
                // The key column holds the probe key and not a value made from its name or
                // position, so the rules below do not fit it.
                if (column == KeyColumn(test.Table)) {
                    EXPECT_EQ(stored, probe.Key());
                    continue;
                }
                // A boolean is stored as 1 or 0 and a date-time as its milliseconds, so both are
                // compared as integers. The expected value is made from the column's own position,
                // so a field that went to its neighbour's column is found even if reading has the
                // same swap and the record came back equal.
                switch (columnDef.FieldType) {
                case dftVarChar:
                case dftChar:
                case dftMemo:
                    EXPECT_EQ(stored.toString(), Probe::TextFor(columnDef, variant));
                    break;
                case dftBoolean:
                    EXPECT_EQ(stored.toLongLong(), Probe::BooleanFor(column, variant) ? 1 : 0);
                    break;
                case dftTimestamp:
                    EXPECT_EQ(stored.toLongLong(), Probe::DateTimeFor(column, variant).ToMSecs());
                    break;
                case dftLargeInt:
                    // The 64-bit probes carry a high bit to show they are not cut to 32.
                    EXPECT_EQ(stored.toLongLong() & 0xffff, Probe::IntegerFor(column, variant));
                    // A value cut to 32 bits would keep the right low bits and pass the line
                    // above, but it fails here.
                    EXPECT_GT(stored.toLongLong(), qint64(1) << 32);
                    break;
                default:
                    EXPECT_EQ(stored.toLongLong(), Probe::IntegerFor(column, variant));
                    break;
                }
            }
        }
        EXPECT_TRUE(DeleteRowByKey(*query, test.Table, Probe { test.Table }.Key()));
        EXPECT_FALSE(DeleteRowByKey(*query, test.Table, Probe { test.Table }.Key()));
    }
}

// Every column of the row whose key is key as the file holds it: its storage
// class and its bytes (a float's bits), so that values SQL calls equal but
// stored otherwise (1 and 1.0, '' and NULL, text and a blob) differ.
QList<QByteArray> StoredBytes(TOxSqliteDatabase& connection, int table, const QVariant& key)
{
    const TOxDBTableDef& def = LocalSchemaTable(table);
    TOxSqliteStatement statement(connection,
        QStringLiteral("SELECT * FROM %1 WHERE %2 = ?1")
            .arg(OxSqlName(def.Name), OxSqlName(def.Columns[KeyColumn(table)].Name)));
    BindKey(statement, 1, key);
    QList<QByteArray> row;
    // An empty list means that there is no row. A row that exists gives one entry for each column,
    // NULLs included.
    if (!statement.Step())
        return row;
    for (int column = 0; column < statement.ColumnCount(); ++column) {
        // The class stands first, so NULL and an empty text differ although nothing follows the
        // colon in either. It is read before the value, because SQLite leaves a column's type
        // undefined once a conversion has taken place.
        QByteArray value = QByteArray::number(int(statement.ColumnType(column))) + ':';
        switch (statement.ColumnType(column)) {
        case sqtNull:
            break;
        case sqtInteger:
            value += QByteArray::number(statement.ColumnInt64(column));
            break;
        case sqtFloat: {
            const double number = statement.ColumnDouble(column);
            // Taking the bits keeps 0.0 and -0.0 apart, which a comparison of the numbers would
            // call equal.
            value += QByteArray(reinterpret_cast<const char*>(&number), sizeof number).toHex();
            break;
        }
        default:
            value += statement.ColumnBlob(column).toHex();
            break;
        }
        row << value;
    }
    return row;
}

// A record bound straight to its insert leaves the row the record's row
// leaves, for every record type, and answers alike whether it appended.
TEST_F(RecordMapping, ARecordBoundToItsInsertStoresTheRowItsRowStores)
{
    for (const RoundTripCase& test : RoundTripCases()) {
        SCOPED_TRACE(test.Name);
        const TOxDBTableDef& def = LocalSchemaTable(test.Table);
        const Probe probe { test.Table };
        Exec(QStringLiteral("DELETE FROM %1").arg(OxSqlName(def.Name)));
        // The row path serves as the reference. The bound insert is first tried with variant 1
        // while that row stands, so anything it overwrote would change the bytes. Then the table
        // is emptied and variant 0 is bound, which must leave the same bytes as the row did.
        EXPECT_TRUE(test.InsertThroughRow(*query, probe));
        const QList<QByteArray> throughRow = StoredBytes(Connection(), test.Table, probe.Key());
        ASSERT_FALSE(throughRow.isEmpty());
        EXPECT_FALSE(test.InsertBound(*query, Probe { test.Table, 1 })) << "a row of its key is kept";
        EXPECT_EQ(StoredBytes(Connection(), test.Table, probe.Key()), throughRow);

        Exec(QStringLiteral("DELETE FROM %1").arg(OxSqlName(def.Name)));
        EXPECT_TRUE(test.InsertBound(*query, probe));
        EXPECT_EQ(StoredBytes(Connection(), test.Table, probe.Key()), throughRow);
    }
}

// Members of every kind a column takes, for mappings made on the tables
// that hold such values.
struct TEdgeRec {
    QString Id;
    QString Text;
    QByteArray Bytes;
    double Number = 0;
    qint64 Large = 0;
    qint32 Small = 0;
    bool Flag = false;
    TOxDateTime When;
    TOxRQId Link;
};

// The edges of each kind, written through a row and bound from the record:
// the same stored bytes, or the same refusal.
TEST_F(RecordMapping, EdgeValuesBoundFromTheRecordStoreAsThroughARow)
{
    using R = TEdgeRec;
    // Text goes to Author and to the shorter ContentFileExtn alike, so one value meets two
    // different limits in a single insert.
    const TOxRecordColumns<R> docs(tnDocBaseItems,
        { OxColumn<R, &R::Id>("Id"), OxColumn<R, &R::Large>("FileSize"), OxColumn<R, &R::When>("FileCreatedDate"),
            OxColumn<R, &R::Text>("Author"), OxColumn<R, &R::Text>("ContentFileExtn"),
            OxColumn<R, &R::Bytes>("Content") });
    // Descrip is limited to 512 units while Category has no size, so a text of 600 letters is cut
    // in the first and stays whole in the second.
    const TOxRecordColumns<R> items(tnItems,
        { OxColumn<R, &R::Id>("Id"), OxColumn<R, &R::Small>("ItemFlags"), OxColumn<R, &R::Flag>("IsEmbedded"),
            OxColumn<R, &R::Text>("Descrip"), OxColumn<R, &R::Text>("Category") });
    const TOxRecordColumns<R> relships(tnRelationships,
        { OxColumn<R, &R::Id>("Id"), OxColumn<R, &R::Link>("ToItemReposId"), OxColumn<R, &R::Text>("Caption") });
    // The attribute value tables used here share the columns ExtnId and Value, so their mappings
    // differ in the table and in the member behind Value.
    const auto valueTable = [](int table, auto member) {
        return TOxRecordColumns<R>(table, { OxColumn<R, &R::Id>("ExtnId"), member });
    };
    const TOxRecordColumns<R> floats = valueTable(tnCAttribFloatVals, OxColumn<R, &R::Number>("Value"));
    const TOxRecordColumns<R> money = valueTable(tnCAttribMoneyVals, OxColumn<R, &R::Number>("Value"));
    const TOxRecordColumns<R> dates = valueTable(tnCAttribDateVals, OxColumn<R, &R::When>("Value"));
    const TOxRecordColumns<R> times = valueTable(tnCAttribTimeVals, OxColumn<R, &R::When>("Value"));
    const TOxRecordColumns<R> booleans = valueTable(tnCAttribBooleanVals, OxColumn<R, &R::Flag>("Value"));

    const auto rec = [](std::function<void(R&)> fill) {
        R r;
        r.Id = QStringLiteral("{EDGE}");
        fill(r);
        return r;
    };
    // A character outside the basic plane, which takes two UTF-16 units. After 511 letters it
    // makes 513 units, so a cut at 512 falls between its halves.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const TOxDateTime beforeEpoch = TOxDateTime::FromDate(QDate(1931, 3, 4), QTime(17, 45, 3, 999));
    struct TCase {
        const char* Name;
        const TOxRecordColumns<R>* Columns;
        int Table;
        R Rec;
    };
    const TCase cases[] = {
        { "null texts and an empty blob", &docs, tnDocBaseItems, rec([](R&) {}) },
        { "empty texts", &docs, tnDocBaseItems, rec([](R& r) {
             r.Text = QStringLiteral("");
             r.Bytes = QByteArray("");
         }) },
        { "a blob with zeros", &docs, tnDocBaseItems, rec([](R& r) { r.Bytes = QByteArray("\0\1\xff\0", 4); }) },
        { "text cut by the shorter column", &docs, tnDocBaseItems,
            rec([](R& r) { r.Text = QStringLiteral("a-long-extension"); }) },
        { "the largest integer", &docs, tnDocBaseItems,
            rec([](R& r) { r.Large = std::numeric_limits<qint64>::max(); }) },
        { "the least integer", &docs, tnDocBaseItems, rec([](R& r) { r.Large = std::numeric_limits<qint64>::min(); }) },
        { "a time before 1970", &docs, tnDocBaseItems, rec([&](R& r) { r.When = beforeEpoch; }) },
        { "a negative 32-bit integer and true", &items, tnItems, rec([](R& r) {
             r.Small = -2;
             r.Flag = true;
         }) },
        { "a cut inside a surrogate pair", &items, tnItems,
            rec([&](R& r) { r.Text = QString(511, QLatin1Char('x')) + emoji; }) },
        { "text longer than its column", &items, tnItems, rec([](R& r) { r.Text = QString(600, QLatin1Char('d')); }) },
        { "an id pair", &relships, tnRelationships,
            rec([](R& r) { r.Link = MakeRQId(QStringLiteral("{REPOS}"), QStringLiteral("{TO}")); }) },
        { "an empty id pair", &relships, tnRelationships, rec([](R&) {}) },
        { "a float", &floats, tnCAttribFloatVals, rec([](R& r) { r.Number = -0.1; }) },
        { "a float without a fraction", &floats, tnCAttribFloatVals, rec([](R& r) { r.Number = 3.0; }) },
        { "a negative zero", &floats, tnCAttribFloatVals, rec([](R& r) { r.Number = -0.0; }) },
        { "money rounded", &money, tnCAttribMoneyVals, rec([](R& r) { r.Number = 12.345678; }) },
        { "negative money", &money, tnCAttribMoneyVals, rec([](R& r) { r.Number = -0.00005; }) },
        { "a date before 1970", &dates, tnCAttribDateVals, rec([&](R& r) { r.When = beforeEpoch; }) },
        { "a time of day before 1970", &times, tnCAttribTimeVals, rec([&](R& r) { r.When = beforeEpoch; }) },
        { "false", &booleans, tnCAttribBooleanVals, rec([](R&) {}) },
    };
    const auto clear
        = [&](int table) { Exec(QStringLiteral("DELETE FROM %1").arg(OxSqlName(LocalSchemaTable(table).Name))); };
    // The bound path: the query supplies the statement for this table and the columns the mapping
    // writes, so BindTo has to bind just those. The reset guard ends with the call, also when
    // BindTo throws in the refused cases further down, so it does not outlast the use of the
    // statement.
    const auto insertBound = [&](const TCase& test) {
        TOxSqliteStatement& statement
            = query->StatementToBindWhole(InsertRowIfNewStatementKey(test.Table, test.Columns->WrittenColumns()));
        TOxStatementReset use(statement);
        test.Columns->BindTo(test.Rec, statement);
        statement.Step();
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        ASSERT_TRUE(test.Columns->BindsDirectly());
        clear(test.Table);
        TOxDBRow row(test.Table);
        test.Columns->ToRow(test.Rec, row);
        ASSERT_TRUE(InsertRowIfNew(*query, row));
        // The row path is again the reference, and the comparison asks that the two agree, not
        // which value is right. That matters for -0.00005, which is half of a ten-thousandth:
        // rounding it either way would do, as long as both paths do the same.
        const QList<QByteArray> throughRow = StoredBytes(Connection(), test.Table, test.Rec.Id);
        ASSERT_FALSE(throughRow.isEmpty());
        clear(test.Table);
        insertBound(test);
        EXPECT_EQ(StoredBytes(Connection(), test.Table, test.Rec.Id), throughRow);
    }

    // The entity id has 39 characters, one more than a relationship's id columns are expected to
    // take. Money is stored in ten-thousandths, and 1e300 times 10000 is far beyond the 9.2e18 or
    // so that 64 bits hold; not-a-number has no integer to stand for it.
    const TCase refused[] = {
        { "an id longer than its column", &relships, tnRelationships,
            rec([](R& r) { r.Link = MakeRQId(QStringLiteral("{REPOS}"), QString(39, QLatin1Char('T'))); }) },
        { "money beyond 64 bits", &money, tnCAttribMoneyVals, rec([](R& r) { r.Number = 1e300; }) },
        { "money that is no number", &money, tnCAttribMoneyVals,
            rec([](R& r) { r.Number = std::numeric_limits<double>::quiet_NaN(); }) },
    };
    for (const TCase& test : refused) {
        SCOPED_TRACE(test.Name);
        clear(test.Table);
        TOxDBRow row(test.Table);
        for (const bool bound : { false, true }) {
            try {
                // Getting past this line means that nothing was thrown. The refusal has to come
                // before a row is stored: ToRow runs without an insert, and insertBound has to
                // throw before its Step, which is why the table must still be empty after both.
                bound ? insertBound(test) : test.Columns->ToRow(test.Rec, row);
                ADD_FAILURE() << (bound ? "bound" : "through a row");
            } catch (const EOxRepositoryException& error) {
                EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
            }
        }
        EXPECT_TRUE(StoredBytes(Connection(), test.Table, test.Rec.Id).isEmpty());
    }
}

// A declared column the table does not have is refused when the mapping is
// made, not skipped at every write.
TEST_F(RecordMapping, AColumnNameTheTableLacksIsRefused)
{
    using R = TOxCvNoteItemRec;
    // NoteFlag lacks the final s of the column NoteFlags. Constructing the mapping must throw by
    // itself, with no record or statement involved.
    EXPECT_THROW(TOxRecordColumns<R>(tnNotes, { OxColumn<R, &R::Id>("Id"), OxColumn<R, &R::NoteFlags>("NoteFlag") }),
        EInvalidOperation);
}

TEST_F(RecordMapping, AMissingRowReadsFalseAndClearsTheRecord)
{
    // Filled beforehand, because a fresh record would compare equal even if the read had left it
    // untouched.
    TOxCvItemRec rec;
    rec.Id = QStringLiteral("stale");
    rec.ItemFlags = 9;
    EXPECT_FALSE(ReadRecByKey(*query, QStringLiteral("{NOT-THERE}"), rec));
    EXPECT_TRUE(rec == TOxCvItemRec());
}

TEST_F(RecordMapping, NullColumnsReadAsEmptyValues)
{
    // Naming Id alone leaves the other columns without a value. The record read must then equal a
    // default one that carries the id, so a NULL has to turn into the default of its field.
    Exec(QStringLiteral("INSERT INTO Items (Id) VALUES (?1)"), { QStringLiteral("{A}") });
    TOxCvItemRec item;
    ASSERT_TRUE(ReadRecByKey(*query, QStringLiteral("{A}"), item));
    TOxCvItemRec expected;
    expected.Id = QStringLiteral("{A}");
    EXPECT_TRUE(item == expected);

    // A keyword whose parent was never written is a top-level one, not the
    // "not stored yet" id 0.
    Exec(QStringLiteral("INSERT INTO KeywordIndex (Id, Keyword) VALUES (5, 'Top')"));
    TOxKeywordIndexRec keyword;
    ASSERT_TRUE(ReadRecByKey(*query, qint64(5), keyword));
    EXPECT_EQ(keyword.Keyword, QStringLiteral("Top"));
    EXPECT_TRUE(IsTopKeywordParentId(keyword.ParentId));
}

TEST_F(RecordMapping, DateTimesAreExactMillisecondsThatOrderInSql)
{
    // Two times on 29 December 1899 and one in 1850 show whether early dates still sort forwards,
    // with 06:00 before 18:00. The two times of 2024 lie one millisecond apart, so rounding to
    // anything coarser would merge them.
    const QList<TOxDateTime> times = {
        TOxDateTime(),
        TOxDateTime::FromDate(QDate(1899, 12, 29), QTime(6, 0)),
        TOxDateTime::FromDate(QDate(1899, 12, 29), QTime(18, 0)),
        TOxDateTime::FromDate(QDate(1850, 1, 1), QTime(23, 59, 59, 999)),
        TOxDateTime::FromDate(QDate(2024, 2, 29), QTime(13, 45, 12, 345)),
        TOxDateTime::FromDate(QDate(2024, 2, 29), QTime(13, 45, 12, 346)),
        TOxDateTime::FromDate(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
    };
    for (int i = 0; i < times.size(); ++i) {
        TOxCvItemRec rec;
        rec.Id = QStringLiteral("{%1}").arg(i);
        rec.CreatedTimestamp = times[i];
        WriteRec(*query, rec);
        TOxCvItemRec back;
        ASSERT_TRUE(ReadRecByKey(*query, rec.Id, back));
        EXPECT_EQ(back.CreatedTimestamp.ToMSecs(), times[i].ToMSecs()) << i;
        EXPECT_EQ(back.CreatedTimestamp.Date(), times[i].Date()) << i;
        EXPECT_EQ(back.CreatedTimestamp.Time(), times[i].Time()) << i;
    }
    EXPECT_EQ(Stored(tnItems, QStringLiteral("CreatedTimestamp"), QStringLiteral("{0}")), QVariant(qint64(0)));

    QList<int> expectedOrder;
    for (int i = 0; i < times.size(); ++i)
        expectedOrder << i;
    // The expected order goes by calendar date and then by time of day, not by ToMSecs, so a
    // mistake in the conversion to milliseconds cannot hide in both lists.
    std::stable_sort(expectedOrder.begin(), expectedOrder.end(), [&](int a, int b) {
        return times[a].Date() != times[b].Date() ? times[a].Date() < times[b].Date()
                                                  : times[a].Time() < times[b].Time();
    });
    TOxSqliteStatement statement(Connection(), QStringLiteral("SELECT Id FROM Items ORDER BY CreatedTimestamp"));
    QList<int> sqlOrder;
    // Each id is the index of its time in braces, so {3} without its first and last character
    // gives 3.
    while (statement.Step())
        sqlOrder << statement.ColumnText(0).mid(1).chopped(1).toInt();
    EXPECT_EQ(sqlOrder, expectedOrder);
}

TEST_F(RecordMapping, TextLongerThanItsColumnIsCutAndIdsAreRefused)
{
    TOxCvItemRec rec;
    rec.Id = QStringLiteral("{LONG}");
    rec.Descrip = QString(600, QLatin1Char('d'));
    rec.Category = QString(100000, QLatin1Char('c'));
    WriteRec(*query, rec);
    TOxCvItemRec back;
    ASSERT_TRUE(ReadRecByKey(*query, rec.Id, back));
    EXPECT_EQ(back.Descrip, rec.Descrip.left(512));
    EXPECT_EQ(back.Category, rec.Category) << "a memo has no size";

    // A cut never leaves half of a character outside the basic plane.
    TOxDBRow row(tnItems);
    // The edge value test shows that both ways of writing treat this text alike; here the result
    // itself is given. It has 511 units, one short of the column's 512, because the character goes
    // as a whole.
    row.SetText(11, QString(511, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(row.Text(11), QString(511, QLatin1Char('x')));

    TOxCvRelshipRec relship;
    // An id is refused and not cut, since a shortened id would no longer match the entity it
    // names.
    relship.Id = QString(39, QLatin1Char('I'));
    try {
        RecToRow(relship);
        ADD_FAILURE() << "an id longer than its column was taken";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
    }
    relship.Id = QStringLiteral("{R}");
    relship.ToItem = MakeRQId(QStringLiteral("{REPOS}"), QString(40, QLatin1Char('T')));
    EXPECT_THROW(RecToRow(relship), EOxRepositoryException);
}

TEST_F(RecordMapping, ASetterOrGetterOfTheWrongTypeIsRefused)
{
    TOxDBRow row(tnItems);
    // The positions are those of Items: 0 is the text key, 1 an integer and 11 a text. The table
    // has 17 columns, so 17 is the first position past its end.
    EXPECT_THROW(row.SetText(1, QStringLiteral("folder")), EInvalidOperation);
    EXPECT_THROW(row.SetInteger(0, 1), EInvalidOperation);
    EXPECT_THROW(row.SetBoolean(5, true), EInvalidOperation);
    EXPECT_THROW(row.SetDateTime(11, TOxDateTime(1.0)), EInvalidOperation);
    EXPECT_THROW(row.Integer(11), EInvalidOperation);
    EXPECT_THROW(row.SetInteger(17, 1), EInvalidOperation) << "no such column";
    EXPECT_FALSE(row.Carries(1));
    EXPECT_EQ(row.Integer(1), 0) << "a column not carried reads empty";
}

TEST_F(RecordMapping, AWriteLeavesTheContentBlobAlone)
{
    TOxCvDocBaseItemRec rec;
    rec.Id = QStringLiteral("{DOC}");
    rec.Author = QStringLiteral("First");
    EXPECT_TRUE(WriteRec(*query, rec));
    // The blob is put in by SQL, past the record. The second WriteRec updates the row, and if
    // Content were among the columns of that update, changing the author would wipe the stored
    // content.
    Exec(QStringLiteral("UPDATE DocBaseItems SET Content = ?1 WHERE Id = '{DOC}'"),
        { QVariant(QByteArray("stored content")) });
    rec.Author = QStringLiteral("Second");
    EXPECT_FALSE(WriteRec(*query, rec));
    EXPECT_EQ(Stored(tnDocBaseItems, QStringLiteral("Content"), rec.Id), QVariant(QByteArray("stored content")));
    EXPECT_EQ(Stored(tnDocBaseItems, QStringLiteral("Author"), rec.Id), QVariant(QStringLiteral("Second")));
}

TEST_F(RecordMapping, FileItemUrlHashesAreComputed)
{
    struct TCase {
        const char* Id;
        QString Url;
        QString ResolvedUrl;
    };
    // The rows have an empty Url, equal URLs, different URLs and an empty ResolvedUrl, so a hash
    // taken from the wrong one of the two fields shows.
    const TCase cases[] = {
        { "{EMPTY-URL}", QString(), QStringLiteral("http://Example.org/page/") },
        { "{SAME}", QStringLiteral("/home/u/Notes/a.txt"), QStringLiteral("/home/u/Notes/a.txt") },
        { "{OTHER}", QStringLiteral("http://example.org/a"), QStringLiteral("http://example.org/b") },
        { "{RESOLVED-EMPTY}", QStringLiteral("http://example.org/a"), QString() },
    };
    for (const TCase& row : cases) {
        TOxCvFileItemRec rec;
        rec.Id = QString::fromLatin1(row.Id);
        rec.Url = row.Url;
        rec.ResolvedUrl = row.ResolvedUrl;
        WriteRec(*query, rec);
        EXPECT_EQ(Stored(tnFileItems, QStringLiteral("HashedUrl"), rec.Id), QVariant(qint64(HashUrl(row.Url))))
            << row.Id;
        EXPECT_EQ(Stored(tnFileItems, QStringLiteral("HashedResolvedUrl"), rec.Id),
            QVariant(qint64(HashUrl(row.ResolvedUrl))))
            << row.Id;
    }
    // An empty URL hashes to 0, so the rows above with an empty field hold the number 0 and not
    // NULL.
    EXPECT_EQ(HashUrl(QString()), 0);
    EXPECT_NE(HashUrl(QStringLiteral("http://example.org/a")), HashUrl(QStringLiteral("http://example.org/b")));
}

// The hashes are stored and looked up by value: what repositories hold must
// still be found, whatever the way the hash is worked out.
TEST_F(RecordMapping, UrlHashesKeepTheirStoredValues)
{
    // The hash is a signed 32-bit number, so negative values are in order. The inputs cover upper
    // case, trailing slashes, letters outside ASCII and backslashes, and the one made of slashes
    // alone has a hash other than the 0 of an empty URL. If a value here has to change, the hashes
    // already stored no longer match.
    const struct {
        QString Url;
        qint32 Hash;
    } cases[] = {
        { QStringLiteral("http://example.org/a"), -321961037 },
        { QStringLiteral("HTTP://Example.ORG/Path/"), -545276437 },
        { QStringLiteral("file:///tmp/tree/folder050/file0042.txt"), 2008658753 },
        { QStringLiteral("///"), -2128831035 },
        { QStringLiteral("http://\u4f8b\u3048.jp/\u00e4/"), -1404029998 },
        { QStringLiteral("about:blank"), -1581500632 },
        { QStringLiteral("C:\\Dir\\File.TXT//"), -62238019 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashUrl(c.Url), c.Hash) << qPrintable(c.Url);
}

TEST_F(RecordMapping, HighlightedDocumentsGetTheirIdAndComputedColumns)
{
    TOxHighlightedDocRec fresh;
    fresh.URL = QStringLiteral("http://example.org/a");
    fresh.LastModified = TOxDateTime::FromDate(QDate(2020, 5, 1), QTime(8, 0));
    fresh.LastAccessed = TOxDateTime::FromDate(QDate(2021, 6, 2), QTime(9, 0));
    fresh.PageContent = QStringLiteral("<p>page</p>");
    // The new id has to be taken from this answer, as the record handed in keeps its DocId of 0.
    const qint64 assigned = InsertRow(*query, RecToRow(fresh));
    EXPECT_GT(assigned, 0) << "DocId 0 leaves the id to the database";

    TOxHighlightedDocRec back;
    ASSERT_TRUE(ReadRecByKey(*query, assigned, back));
    EXPECT_EQ(back.DocId, assigned);
    EXPECT_EQ(back.LastModified, fresh.LastModified);
    EXPECT_EQ(back.LastAccessed, fresh.LastAccessed);
    EXPECT_EQ(back.PageContent, fresh.PageContent);

    // back still holds the page from the read before, so an empty PageContent shows that a read
    // clears the fields whose columns it leaves out.
    ASSERT_TRUE(ReadRecByKey(*query, assigned, back, TOxRecordMap<TOxHighlightedDocRec>::ReadColumnsWithoutContent()));
    EXPECT_TRUE(back.PageContent.isEmpty());
    EXPECT_EQ(back.URL, fresh.URL);

    TOxHighlightedDocSmryRec summary;
    ASSERT_TRUE(ReadRecByKey(*query, assigned, summary));
    EXPECT_EQ(summary.DocId, assigned);
    EXPECT_EQ(summary.URL, fresh.URL);

    TOxHighlightedDocRec seven = fresh;
    seven.DocId = 7;
    // A row with flags 5 and no hash is there beforehand, so WriteRec updates it. The update must
    // write the computed columns too: the flags go from 5 to 0, and the hash is filled in from the
    // URL.
    Exec(QStringLiteral("INSERT INTO HighlightedDocs (DocId, DocFlags) VALUES (7, 5)"));
    EXPECT_FALSE(WriteRec(*query, seven));
    EXPECT_EQ(Stored(tnHighlightedDocs, QStringLiteral("DocFlags"), qint64(7)), QVariant(qint64(0)));
    EXPECT_EQ(Stored(tnHighlightedDocs, QStringLiteral("HashedURL"), qint64(7)), QVariant(qint64(HashUrl(fresh.URL))));
}

TEST_F(RecordMapping, HighlightSortTextIsTrimmedAndCut)
{
    TOxHighlightRec rec;
    rec.HltId = QStringLiteral("{HLT}");
    rec.URL = QStringLiteral("http://example.org/");
    // Five blank characters lead. The trimmed text has 12 + 200 = 212 characters, so the cut to
    // 128 keeps First words, a space and 116 times w. Cutting before trimming would leave 123.
    rec.HighlightedText = QStringLiteral(" \r\n\t First words ") + QString(200, QLatin1Char('w'));
    WriteRec(*query, rec);
    const QString sortText = Stored(tnHighlights, QStringLiteral("HltTextForSorting"), rec.HltId).toString();
    EXPECT_EQ(sortText, TrimText(rec.HighlightedText).left(128));
    EXPECT_TRUE(sortText.startsWith(QStringLiteral("First words")));
    EXPECT_EQ(Stored(tnHighlights, QStringLiteral("HashedURL"), rec.HltId), QVariant(qint64(HashUrl(rec.URL))));
}

TEST_F(RecordMapping, AlarmSoundAndTextKeepTheirColumnsAndTheAlertIndexStaysNull)
{
    TOxCvAlarmRec rec;
    rec.Id = QStringLiteral("{ALARM}");
    rec.AlarmSound = QStringLiteral("/usr/share/sounds/bell.oga");
    rec.AlarmText = QStringLiteral("Call back");
    WriteRec(*query, rec);
    rec.AlarmText = QStringLiteral("Call back now");
    // This second write updates the row, so the columns are checked after an insert and an update.
    // Sound and text differ, so an exchange of the two would show.
    WriteRec(*query, rec);
    EXPECT_EQ(Stored(tnAlarms, QStringLiteral("AlarmSound"), rec.Id), QVariant(rec.AlarmSound));
    EXPECT_EQ(Stored(tnAlarms, QStringLiteral("AlarmText"), rec.Id), QVariant(rec.AlarmText));
    TOxSqliteType type = sqtInteger;
    Stored(tnAlarms, QStringLiteral("AlarmAlertIndex"), rec.Id, &type);
    EXPECT_EQ(type, sqtNull);
}

TEST_F(RecordMapping, CustomAttributeValuesKeepTheirStoredForms)
{
    // 13:45:12.345 is 49512345 milliseconds after midnight. A date is stored as the milliseconds
    // of its midnight and a time as this number alone, so one moment gives a different stored
    // value for each of the three kinds.
    const TOxDateTime moment = TOxDateTime::FromDate(QDate(2024, 2, 29), QTime(13, 45, 12, 345));
    const qint64 midnight = TOxDateTime::FromDate(QDate(2024, 2, 29)).ToMSecs();
    const qint64 timeOfDay = QTime(13, 45, 12, 345).msecsSinceStartOfDay();
    struct Case {
        const char* name;
        int valueType;
        QVariant value;
        // What plain SQL must find in the Value column, while readBack is what CAttribValueFromRow
        // must answer. The two differ for money, where 12345.6789 is stored as the integer
        // 123456789.
        QVariant stored;
        QVariant readBack;
    };
    // Money is kept in ten-thousandths: 0.1 + 0.2 lies slightly above 0.3 in binary, is stored as
    // 3000 and reads back as 0.3. The date and time kinds also take Qt's own types, which must
    // give the same stored number as a TOxDateTime.
    const QList<Case> cases = {
        { "Boolean", 0, true, qint64(1), true },
        { "integer", 1, -7, qint64(-7), qint32(-7) },
        { "string", 2, QStringLiteral("Grün"), QStringLiteral("Grün"), QStringLiteral("Grün") },
        { "long string", 2, QString(600, QLatin1Char('s')), QString(512, QLatin1Char('s')),
            QString(512, QLatin1Char('s')) },
        { "empty string", 2, QVariant(), QVariant(), QString() },
        { "timestamp", 3, QVariant::fromValue(moment), moment.ToMSecs(), QVariant::fromValue(moment) },
        { "timestamp from QDateTime", 3, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 12, 345)), moment.ToMSecs(),
            QVariant::fromValue(moment) },
        { "date", 4, QVariant::fromValue(moment), midnight, QVariant::fromValue(TOxDateTime::FromMSecs(midnight)) },
        { "date from QDate", 4, QDate(2024, 2, 29), midnight, QVariant::fromValue(TOxDateTime::FromMSecs(midnight)) },
        { "time", 5, QVariant::fromValue(moment), timeOfDay, QVariant::fromValue(TOxDateTime::FromMSecs(timeOfDay)) },
        { "time from QTime", 5, QTime(13, 45, 12, 345), timeOfDay,
            QVariant::fromValue(TOxDateTime::FromMSecs(timeOfDay)) },
        { "float", 6, 3.25, 3.25, 3.25 },
        { "money", 7, 12345.6789, qint64(123456789), 12345.6789 },
        { "money rounded to ten-thousandths", 7, 0.1 + 0.2, qint64(3000), 0.3 },
        { "negative money", 7, -42.5, qint64(-425000), -42.5 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const int table = CAttribValueTable(test.valueType);
        // The value tables are numbered one after the other in the order of the value types, from
        // Boolean at 0 to money at 7. A table number put between them would break this.
        ASSERT_EQ(table, tnCAttribBooleanVals + test.valueType);
        const QString extnId = QStringLiteral("{%1}").arg(QLatin1String(test.name));
        WriteRow(*query, CAttribValueToRow(extnId, test.valueType, test.value));
        EXPECT_EQ(Stored(table, QStringLiteral("Value"), extnId), test.stored);
        TOxDBRow row(table);
        ASSERT_TRUE(ReadRowByKey(*query, extnId, AllColumns(table), row));
        EXPECT_EQ(CAttribValueFromRow(row), test.readBack);
    }

    // Type 8 is the first past the known ones: the lookup answers -1, while building a row throws.
    // A value that does not convert to its type is refused as well, instead of being stored as
    // some default.
    EXPECT_EQ(CAttribValueTable(8), -1);
    EXPECT_THROW(CAttribValueToRow(QStringLiteral("{X}"), 8, 1), EOxRepositoryException);
    EXPECT_THROW(CAttribValueToRow(QStringLiteral("{X}"), 1, QStringLiteral("abc")), EOxRepositoryException);
    EXPECT_THROW(CAttribValueToRow(QStringLiteral("{X}"), 3, QStringLiteral("tomorrow")), EOxRepositoryException);
}

TEST_F(RecordMapping, UpdateOfAMissingRowChangesNothing)
{
    TOxCvNoteItemRec note;
    note.Id = QStringLiteral("{NOTE}");
    EXPECT_FALSE(UpdateRow(*query, RecToRow(note)));
    EXPECT_FALSE(RowExists(*query, tnNotes, note.Id));
    EXPECT_TRUE(WriteRec(*query, note));
    EXPECT_TRUE(RowExists(*query, tnNotes, note.Id));
    // The values equal those already stored, so the answer tells that a row was found, not that
    // something in it changed.
    EXPECT_TRUE(UpdateRow(*query, RecToRow(note)));
}

TEST_F(RecordMapping, TablesWithoutASingleKeyColumnAreRefused)
{
    // Reading, updating and deleting by key need one column to search by, so KeyColumn throws for
    // these two tables instead of picking a column that could match several rows.
    EXPECT_THROW(KeyColumn(tnCategories), EInvalidOperation);
    EXPECT_THROW(KeyColumn(tnItemCategories), EInvalidOperation);
    EXPECT_EQ(KeyColumn(tnHighlights), 0);
}

} // namespace
