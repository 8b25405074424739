// A commit that fails part-way puts every update it wrote back into the
// queue, forced. The retry must write each class level only where that level
// was read: an object fetched after a restart and touched only in a base
// field keeps every row of its own.
#include "OxSqlite.h"
#include "OxStreams.h"
#include "OxUAppServices.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvLockExtn.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvReferenceFormatItem.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvSearchItem.h"
#include "OxUCvTaskItem.h"
#include "OxUDBTools.h"
#include "OxUKeywordIndexNode.h"
#include "OxUToolsPath.h"
#include "support/OxAgentItemTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

TOxDateTime D(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

// The cast is to a reference, so an object that lacks the interface throws std::bad_cast and the
// test fails there. The item itself must not be null. The reference owns nothing, which is why the
// cases below first keep the pointer in a local when they set several values.
template <class T> T& As(const IOxCvItemPtr& item)
{
    return dynamic_cast<T&>(*item);
}

template <class T> T& As(const IOxCvExtensionPtr& extension)
{
    return dynamic_cast<T&>(*extension);
}

// One class under test, given as functions so that both tests can run the same steps over it. make
// and change capture the fixture, so a Case must not be kept beyond the test that asked for it.
struct Case {
    const char* name;
    // Makes the object with its own values away from their defaults and
    // answers its id; the caller commits.
    std::function<QString()> make;
    bool extension;
    // Changes a value of the object's own level; none where a change would
    // bring further rows along.
    std::function<void(const QString& id)> change;
};

// Both tests walk the list from Cases() and compare dumps of the database taken before and after.
// The fixture adds beforehand what the cases need: two attribute types, a set made from one of
// them, and a stored value that the first test can turn bad to make a commit fail.
class RetriedCommitTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        RegisterCvNoteItemClass();
        RegisterCvFileItemClass();
        RegisterCvEmailItemClass();
        RegisterCvTaskItemClass();
        RegisterCvAlarmItemClass();
        RegisterCvSearchItemClass();
        RegisterCvReferenceFormatItemClass();
        RegisterCvDirWatcherItemClass();
        RegisterCvCAttribClasses();
        RegisterCvDiscServerItemClass();
        RegisterCvDiscGroupItemClass();
        RegisterCvDiscPostingItemClass();
        RegisterCvRepositoryItemClasses();
        RegisterCvAccessControlExtnClass();
        RegisterCvLockExtnClass();
        RegisterCvRecurrenceExtnClass();
        RegisterCvKeywordExtnClass();
        AgentItemTest::SetUp();
        appServices = std::make_unique<TOxAppServices>();

        TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
        integerType = types.Add(QStringLiteral("Count"), cavtInteger, false, QString())->GetId();
        textType = types.Add(QStringLiteral("Colour"), cavtText, true, QStringLiteral("red,blue"))->GetId();
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        TOxCAttribTypeInfoList infos;
        auto* info = new TOxCAttribTypeInfo;
        info->Id = textType;
        info->Name = QStringLiteral("Colour");
        infos.Add(info);
        attributeSet = sets.Add(QStringLiteral("Looks"), infos)->GetId();
        // The update the agent will refuse: an integer value of its own item.
        refused = AddExtension(NewChild(Root(), OxItemTypeFolder, QStringLiteral("Counted")), OxExtnTypeCAttribValue);
        auto& value = As<IOxCvItemCAttribValueExtn>(refused);
        value.SetCAttribTypeId(integerType);
        value.SetValueType(cavtInteger);
        value.SetValue(5);
        // The good value has to be stored before the cases start. Each round of the first test
        // spoils it and puts 5 back, so its row is the same in the dumps before and after.
        Commit();
    }

    void TearDown() override
    {
        appServices.reset();
        AgentItemTest::TearDown();
    }

    IOxCvExtensionPtr AddExtension(const IOxCvItemPtr& item, quint8 extnType)
    {
        const IOxCvExtensionPtr extension = NewExtension(extnType);
        item->GetExtensions().Add(extension);
        return extension;
    }

    // Every row of every table as text, but the index's queues and words.
    // LastModified and the items' descriptions are left out: they are what
    // the touch changes.
    QStringList StoredRows()
    {
        // A connection of its own, opened read-only, sees what has been committed and nothing
        // still waiting in the agent's session. A dump therefore shows the last Commit that
        // succeeded, not the state of the objects in memory.
        TOxSqliteDatabase database(JoinPath(dbDir, OxRepositoryDatabaseFileName), sofReadOnly);
        QStringList tables;
        {
            // The names come from the schema, so a table added later is compared without a change
            // here.
            TOxSqliteStatement list(database,
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                               "AND name NOT LIKE 'WordIndex%' AND name NOT IN ('IndexServiceReqs', "
                               "'KIQFModifications') ORDER BY name"));
            while (list.Step())
                tables << list.ColumnText(0);
        }
        QStringList rows;
        for (const QString& table : std::as_const(tables)) {
            TOxSqliteStatement select(database, QStringLiteral("SELECT * FROM %1").arg(OxSqlName(table)));
            while (select.Step()) {
                QStringList values;
                for (int column = 0; column < select.ColumnCount(); ++column) {
                    const QString name = select.ColumnName(column);
                    if (name == QStringLiteral("LastModified")
                        || (table == QStringLiteral("Items") && name == QStringLiteral("Descrip")))
                        continue;
                    // NULL gets a word of its own so that it differs from an empty text: NULL
                    // gives Name=NULL and an empty text gives Name= with nothing after it. Blobs
                    // become hex, since their bytes need not be readable text.
                    const QString value = select.ColumnType(column) == sqtNull ? QStringLiteral("NULL")
                        : select.ColumnType(column) == sqtBlob ? QString::fromLatin1(select.ColumnBlob(column).toHex())
                                                               : select.ColumnText(column);
                    values << name + QLatin1Char('=') + value;
                }
                rows << table + QStringLiteral(": ") + values.join(QStringLiteral(", "));
            }
        }
        // The SELECT states no order, and SQLite may hand back rewritten rows in another one.
        // Sorting lets the second test compare two dumps directly.
        rows.sort();
        return rows;
    }

    // Gives the rows of the first list that the second lacks, one to a line, and an empty string
    // when there are none. A changed row shows up both ways: with A=1 before and A=2 after,
    // Missing(before, after) names the old row and Missing(after, before) the new one, so the
    // tests ask twice. It looks for presence, not number, so repeated equal rows count as one.
    static std::string Missing(const QStringList& from, const QStringList& in)
    {
        QStringList missing;
        for (const QString& row : from)
            if (!in.contains(row))
                missing << row;
        return missing.join(QLatin1Char('\n')).toStdString();
    }

    IOxCvItemPtr Holder() { return NewChild(Root(), OxItemTypeFolder); }
    IOxCvExtensionPtr Extension(const QString& id) { return infoSvcs->GetExtension(Session(), id); }
    // The object's own undo stream, as the current session has the object.
    void WriteToStream(const Case& c, const QString& id, TOxStream& stream)
    {
        if (c.extension)
            Extension(id)->WriteToStream(stream);
        else
            Get(id)->WriteToStream(stream);
    }

    // One object of every item and extension class with a row of its own.
    QList<Case> Cases()
    {
        // Building the list creates nothing in the repository; the functions run later, one case
        // at a time. Values must differ from what a new object holds: if a level that was never
        // read were written, its defaults would replace these values and the dump would show it. A
        // value left at its default would hide that.
        return {
            { "note",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeNote, QStringLiteral("Note"));
                    As<IOxCvNoteItem>(item).SetNoteFormat(1);
                    As<IOxCvDocBaseItem>(item).SetAuthor(QStringLiteral("Ann"));
                    return item->GetId();
                },
                false, [this](const QString& id) { As<IOxCvNoteItem>(Get(id)).SetNoteFormat(0); } },
            { "web page",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeFile, QStringLiteral("Page"));
                    As<IOxCvFileItem>(item).SetUrl(QStringLiteral("https://example.org/a"));
                    As<IOxCvFileItem>(item).SetSourceUrl(QStringLiteral("https://example.org/"));
                    As<IOxCvDocBaseItem>(item).SetSelfRating(4);
                    return item->GetId();
                },
                false,
                [this](const QString& id) {
                    As<IOxCvFileItem>(Get(id)).SetUrl(QStringLiteral("https://example.org/b"));
                } },
            { "e-mail",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeEmail, QStringLiteral("Mail"));
                    As<IOxCvEmailItem>(item).SetSubject(QStringLiteral("Minutes"));
                    As<IOxCvEmailItem>(item).SetFromRaw(QStringLiteral("Ann <ann@example.org>"));
                    As<IOxCvEmailItem>(item).SetImportance(2);
                    return item->GetId();
                },
                false, [this](const QString& id) { As<IOxCvEmailItem>(Get(id)).SetSubject(QStringLiteral("Other")); } },
            { "task",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeTask, QStringLiteral("Task"));
                    auto& task = As<IOxCvTaskItem>(item);
                    task.SetStartDate(D(2024, 3, 4));
                    task.SetFinishDate(D(2024, 3, 29));
                    task.SetStatus(OxTaskStatusInProgress);
                    task.SetPriority(3);
                    task.SetPercentCmpl(40);
                    task.SetTaskOwnerName(QStringLiteral("Zoë"));
                    task.SetTaskOwnerId(QStringLiteral("{OWNER}"));
                    return item->GetId();
                },
                false, [this](const QString& id) { As<IOxCvTaskItem>(Get(id)).SetPriority(1); } },
            { "alarm",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeAlarm, QStringLiteral("Alarm"));
                    auto& alarm = As<IOxCvAlarmItem>(item);
                    alarm.SetAlarmTime(D(2024, 5, 6, 7, 30));
                    alarm.SetAlarmText(QStringLiteral("Call back"));
                    alarm.SetAlarmSeverity(2);
                    alarm.SetAlarmSound(QStringLiteral("bell.wav"));
                    return item->GetId();
                },
                false,
                [this](const QString& id) { As<IOxCvAlarmItem>(Get(id)).SetAlarmText(QStringLiteral("Never mind")); } },
            { "saved search",
                [this] {
                    const IOxCvItemPtr item
                        = NewChild(Get(QString(OxSearchesFolderId)), OxItemTypeSearch, QStringLiteral("Recent"));
                    auto& search = As<IOxCvSearchItem>(item);
                    search.SetTargetItemType(OxItemTypeNote);
                    search.SetTargetReposIds({ reposId });
                    search.SetSearchTermsXml(QStringLiteral("<SearchTerms><Group/></SearchTerms>"));
                    return item->GetId();
                },
                false,
                [this](const QString& id) {
                    As<IOxCvSearchItem>(Get(id)).SetSearchTermsXml(QStringLiteral("<SearchTerms/>"));
                } },
            { "reference format",
                [this] {
                    const IOxCvItemPtr item = NewChild(
                        Get(QString(OxReferenceFormatsFolderId)), OxItemTypeReferenceFormat, QStringLiteral("Harvard"));
                    // The field is filled before AddField because std::move gives it away: the
                    // local pointer is empty afterwards. With no change function, this case takes
                    // part only in the first test.
                    auto field = std::make_unique<TOxReferenceFormatField>();
                    field->SetValues(0, 0, QStringLiteral("Author"), OxRefFieldAuthor, QStringLiteral("%s. "),
                        QString(), 0x20000000, 10, QStringLiteral("Serif"), 0x2);
                    As<IOxCvReferenceFormatItem>(item).AddField(std::move(field));
                    return item->GetId();
                },
                false, nullptr },
            { "folder watch",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeDirWatcher, QStringLiteral("Inbox"));
                    auto& watch = As<IOxCvDirWatcherItem>(item);
                    watch.SetDirPath(QStringLiteral("/home/ann/inbox"));
                    watch.SetFileExtensions({ QStringLiteral("txt"), QStringLiteral("md") });
                    watch.SetIncludeSubdirs(true);
                    return item->GetId();
                },
                false,
                [this](
                    const QString& id) { As<IOxCvDirWatcherItem>(Get(id)).SetDirPath(QStringLiteral("/elsewhere")); } },
            { "attribute type", [this] { return textType; }, false,
                [this](const QString& id) {
                    // This case makes nothing of its own: its id is the text type stored in SetUp.
                    // The attribute value case uses the same type, so the undo test has to bring
                    // red,blue back before going on to it.
                    As<IOxCAttribTypeItem>(Get(id)).SetRestrictedValues(QStringLiteral("green"));
                } },
            { "discussion server",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeDiscServer, QStringLiteral("News"));
                    auto& server = As<IOxCvDiscServerItem>(item);
                    server.SetHost(QStringLiteral("news.example.org"));
                    server.SetPort(QStringLiteral("563"));
                    server.SetUserName(QStringLiteral("reader"));
                    server.SetPassword(QStringLiteral("s3cret"));
                    server.SetRequiresLogon(true);
                    return item->GetId();
                },
                false,
                [this](const QString& id) {
                    As<IOxCvDiscServerItem>(Get(id)).SetHost(QStringLiteral("other.example.org"));
                } },
            { "discussion group",
                [this] {
                    // The group is made inside a server of its own, but only the group's id is
                    // returned. The server is stored by the same Commit and then left alone, so
                    // its rows must stay as they are too.
                    const IOxCvItemPtr server = NewChild(Root(), OxItemTypeDiscServer, QStringLiteral("Server"));
                    const IOxCvItemPtr item = NewChild(server, OxItemTypeDiscGroup, QStringLiteral("comp.lang"));
                    auto& group = As<IOxCvDiscGroupItem>(item);
                    group.SetMsgIndexLow(10);
                    group.SetMsgIndexHigh(90);
                    group.SetSvrMsgCount(80);
                    // Two gaps that do not touch, 20 to 30 and 40 to 41, both within the index
                    // range 10 to 90.
                    group.GetMsgGapList().AddRange(20, 30);
                    group.GetMsgGapList().AddRange(40, 41);
                    return item->GetId();
                },
                false, [this](const QString& id) { As<IOxCvDiscGroupItem>(Get(id)).SetMsgIndexHigh(99); } },
            { "discussion posting",
                [this] {
                    const IOxCvItemPtr group = NewChild(Root(), OxItemTypeDiscGroup, QStringLiteral("comp.os"));
                    const IOxCvItemPtr item = NewChild(group, OxItemTypeDiscPosting, QStringLiteral("Question"));
                    auto& posting = As<IOxCvDiscPostingItem>(item);
                    posting.SetMsgId(QStringLiteral("<q1@example.org>"));
                    posting.SetMsgIndex(12);
                    posting.SetSubject(QStringLiteral("Why?"));
                    posting.SetFromName(QStringLiteral("Ann"));
                    posting.SetPostDate(D(2023, 1, 2, 3, 4));
                    return item->GetId();
                },
                false,
                [this](
                    const QString& id) { As<IOxCvDiscPostingItem>(Get(id)).SetSubject(QStringLiteral("Changed")); } },
            { "local repository",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeLocalRepository, QStringLiteral("Archive"));
                    auto& repository = As<IOxCvLocalRepositoryItem>(item);
                    repository.SetDBDirectory(QStringLiteral("/data/archive/db"));
                    repository.SetTmpDirectory(QStringLiteral("/data/archive/tmp"));
                    return item->GetId();
                },
                false,
                [this](const QString& id) {
                    As<IOxCvLocalRepositoryItem>(Get(id)).SetDBDirectory(QStringLiteral("/elsewhere"));
                } },
            { "server repository",
                [this] {
                    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeServerRepository, QStringLiteral("Shared"));
                    auto& repository = As<IOxCvServerRepositoryItem>(item);
                    repository.SetHostName(QStringLiteral("db.example.org"));
                    repository.SetPort(3050);
                    repository.SetDatabaseName(QStringLiteral("shared"));
                    return item->GetId();
                },
                false,
                [this](const QString& id) {
                    As<IOxCvServerRepositoryItem>(Get(id)).SetHostName(QStringLiteral("other.example.org"));
                } },
            { "attribute set membership",
                [this] {
                    const IOxCvExtensionPtr extension = AddExtension(Holder(), OxExtnTypeCAttribSetType);
                    As<IOxCvItemCAttribSetTypeExtn>(extension).SetCAttribSetTypeId(attributeSet);
                    return extension->GetId();
                },
                true,
                [this](const QString& id) {
                    As<IOxCvItemCAttribSetTypeExtn>(Extension(id)).SetCAttribSetTypeId(QStringLiteral("{OTHER}"));
                } },
            { "attribute value",
                [this] {
                    const IOxCvExtensionPtr extension = AddExtension(Holder(), OxExtnTypeCAttribValue);
                    auto& value = As<IOxCvItemCAttribValueExtn>(extension);
                    // The type allows red and blue. make stores blue and change goes to red, so
                    // both values are on the type's list.
                    value.SetCAttribTypeId(textType);
                    value.SetValueType(cavtText);
                    value.SetValue(QStringLiteral("blue"));
                    return extension->GetId();
                },
                true,
                [this](const QString& id) {
                    As<IOxCvItemCAttribValueExtn>(Extension(id)).SetValue(QStringLiteral("red"));
                } },
            { "access-control entry",
                [this] {
                    const IOxCvExtensionPtr extension = AddExtension(Holder(), OxExtnTypeAccessControl);
                    auto& entry = As<IOxCvAccessControlExtn>(extension);
                    entry.SetAccessMode(1);
                    entry.SetGranteeType(2);
                    entry.SetGranteeId(QStringLiteral("{GRANTEE}"));
                    entry.SetPermissions(7);
                    entry.SetSeqNr(3);
                    return extension->GetId();
                },
                true, [this](const QString& id) { As<IOxCvAccessControlExtn>(Extension(id)).SetPermissions(1); } },
            { "lock",
                [this] {
                    const IOxCvExtensionPtr extension = AddExtension(Holder(), OxExtnTypeLock);
                    auto& lock = As<IOxCvLockExtn>(extension);
                    lock.SetUserId(QStringLiteral("{USER}"));
                    lock.SetUserName(QStringLiteral("Ann"));
                    lock.SetComment(QStringLiteral("editing"));
                    lock.SetContentFilePath(QStringLiteral("/tmp/edit.html"));
                    return extension->GetId();
                },
                true,
                [this](const QString& id) { As<IOxCvLockExtn>(Extension(id)).SetComment(QStringLiteral("done")); } },
            { "recurrence",
                [this] {
                    const IOxCvExtensionPtr extension = AddExtension(Holder(), OxExtnTypeRecurrence);
                    auto& recurrence = As<IOxCvRecurrenceExtn>(extension);
                    // The values agree with each other: monthly on the 15th from 15 January to 15
                    // December 2024 makes 12 occurrences.
                    recurrence.SetRecurrenceType(OxRecurrenceMonthly);
                    recurrence.SetDayOfMonth(15);
                    recurrence.SetStartDate(D(2024, 1, 15));
                    recurrence.SetFinishDate(D(2024, 12, 15));
                    recurrence.SetNumOccurrences(12);
                    return extension->GetId();
                },
                true, [this](const QString& id) { As<IOxCvRecurrenceExtn>(Extension(id)).SetNumOccurrences(3); } },
            { "keyword",
                [this] {
                    const IOxCvItemPtr item = Holder();
                    // This extension is not added by hand; storing the connection between a
                    // keyword and the folder puts it on the item. Orchard contains no tab, the
                    // separator given, so the path is a single keyword and GetChild(0) is its
                    // node. The subtree is stored first, so the keyword is there before the folder
                    // is tied to it.
                    auto root = TOxKeywordIndexNode::CreateRoot(context.get(), infoSvcs.get());
                    root->AddKeywordPath(QStringLiteral("Orchard"), QStringLiteral("\t"));
                    root->StoreSubtree();
                    root->GetChild(0)->StoreTextKeywordCnxns(item->GetId(), OxItemTypeFolder);
                    // The mask has one bit per extension type, so shifting 1 by the type number
                    // lets only keyword extensions through.
                    const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
                    extensions->First();
                    // With no extension there is no current one to ask. The empty id then stops
                    // the test at its check on id.isEmpty().
                    return extensions->IsDone() ? QString() : extensions->GetCurrent()->GetId();
                },
                true, nullptr },
        };
    }

    std::unique_ptr<TOxAppServices> appServices;
    QString integerType;
    QString textType;
    QString attributeSet;
    // Belongs to the session SetUp ran in. After Reopen only its id is used, and the first test
    // fetches the extension anew by that id.
    IOxCvExtensionPtr refused;
};

// Each round stores an object, reopens the repository, touches the object, makes one commit fail
// and repeats it. The cases share one repository, so the rows of earlier cases are in the dumps as
// well and must survive the later rounds. An ASSERT that fails ends the whole test, while an
// EXPECT lets the remaining cases run.
TEST_F(RetriedCommitTest, ARetryAfterAFailedCommitKeepsTheRowsOfLevelsNeverRead)
{
    const TOxDateTime stamp = D(2030, 1, 2, 3, 4);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString id = c.make();
        ASSERT_FALSE(id.isEmpty());
        Commit();
        // The test depends on this step. Without it the session could still have the object make
        // filled in, with its own level at hand, and the retry would have the right values to
        // write everywhere.
        Reopen();
        const QStringList before = StoredRows();

        const QString description = QStringLiteral("touched ") + QLatin1String(c.name);
        // The touch uses setters of the base interfaces and no As cast. A call on the object's own
        // interface could read in its level, and the state to be tested would be gone.
        if (c.extension)
            Extension(id)->SetLastModified(stamp);
        else
            Get(id)->SetDescrip(description);
        const IOxCvExtensionPtr refusedAgain = Extension(refused->GetId());
        auto& value = As<IOxCvItemCAttribValueExtn>(refusedAgain);
        // Text in a value of integer kind makes the agent throw inside Commit, while the touch of
        // this case is waiting in the same commit.
        value.SetValue(QStringLiteral("abc"));
        EXPECT_ANY_THROW(Commit()) << "the agent refuses the value";
        // Back to the 5 that SetUp stored, so the second Commit can go through, the row equals its
        // earlier self, and the next round starts from a good value.
        value.SetValue(5);
        // The object under test has not been touched since the failure, so its change can come
        // only from the updates put back into the queue.
        ASSERT_NO_THROW(Commit());

        const QStringList after = StoredRows();
        EXPECT_EQ(Missing(before, after), std::string()) << "rows lost or changed";
        EXPECT_EQ(Missing(after, before), std::string()) << "rows written instead";
        if (c.extension) {
            // The dumps leave out the columns the touch writes, so a retry that dropped the update
            // would pass both comparisons above. The record read straight from the agent closes
            // that gap.
            TOxCvExtensionRec rec;
            ASSERT_TRUE(agent->ReadExtensionRec(session, id, rec));
            EXPECT_EQ(rec.LastModified, stamp) << "the touch itself is stored";
        } else {
            TOxCvItemRec rec;
            ASSERT_TRUE(agent->ReadItemRec(session, id, rec));
            EXPECT_EQ(rec.Descrip, description) << "the touch itself is stored";
        }
    }
}

// An undo reads the saved stream into the object the session has, which after
// a restart has read only its base row: the restored level is written whole.
TEST_F(RetriedCommitTest, AnUndoIntoAnObjectFetchedAfterARestartStoresWhatItRestores)
{
    for (const Case& c : Cases()) {
        // An empty std::function tests as false, which skips the reference format and the keyword.
        if (!c.change)
            continue;
        SCOPED_TRACE(c.name);
        const QString id = c.make();
        ASSERT_FALSE(id.isEmpty());
        Commit();
        Reopen();
        TOxMemoryStream saved;
        // The stream is taken from the object as fetched after Reopen and before the change, so it
        // holds the values that the undo is to bring back.
        WriteToStream(c, id, saved);
        const QStringList before = StoredRows();
        c.change(id);
        Commit();
        // Guards the comparison at the end: if the change never reached a compared column, the
        // rows would match even when the undo stored nothing.
        ASSERT_NE(StoredRows(), before) << "the change is stored";

        // Drops the object that change worked on, whose own level was in memory. The undo then
        // meets one with just its base row read.
        Reopen();
        // Writing left the position at the end; from there the read would find no data.
        saved.SetPosition(0);
        if (c.extension)
            Extension(id)->ReadFromStream(saved);
        else
            Get(id)->ReadFromStream(saved);
        Commit();
        const QStringList after = StoredRows();
        // For the web page the row holds the address ending in a, then b, then a again. If the
        // restored level were not written, the row with a would be reported here and the row with
        // b by the comparison below.
        EXPECT_EQ(Missing(before, after), std::string()) << "rows not restored";
        EXPECT_EQ(Missing(after, before), std::string()) << "rows left changed";
    }
}

} // namespace
