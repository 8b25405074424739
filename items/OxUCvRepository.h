#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxObjectList.h"
#include "OxPointerList.h"
#include "OxStreams.h"
#include "OxUObjectPool.h"

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IOxCvRepository;

// Repository error codes, carried as the ErrorCode of EOxRepositoryException
// and answered by SessionCtl.
enum TOxRepositoryError : int {
    reOk = 0,
    reUnspecified = 1,
    reSystemError = 2,
    reNoRepositoryAgent = 3,
    reInvalidSessionHandle = 4,
    reInvalidParameter = 5,
    reNotFound = 6,
    reInvalidHandle = 7,
    reUnableToConnect = 8,
    reCommunicationsFailure = 9,
    reInvalidResponse = 10,
    reAccessDenied = 11,
    reInvalidOperation = 12,
    reInvalidConfiguration = 13,
    reInsufficientBuffer = 14,
};

constexpr int OxMaxRepositoryError = reInsufficientBuffer;

// The summary text of a code, taken modulo 128: "Ok." .. "Insufficient
// buffer.", "Unexpected error" for any other value.
QString RepositoryErrorText(int errorCode);

class EOxRepositoryException : public EOxCvException {
public:
    explicit EOxRepositoryException(const QString& message, int errorCode = reOk);

    // Raises EOxCvException "ErrorCode is not a valid Repository Error value
    // (<code>)" when the code lies outside 0..14.
    TOxRepositoryError GetRepositoryError() const;
};

// Kinds of change that the agents announce (in descriptors and change items).
constexpr quint8 OxReposChangeAdded = 3;
constexpr quint8 OxReposChangeDeleted = 4;
constexpr quint8 OxReposChangeCAttribType = 5;
constexpr quint8 OxReposChangeModified = 6;

// The parent id of a top-level keyword. Any id below 0 means "top level";
// 0 is the id of a keyword that is not stored yet, never a parent.
constexpr qint32 OxTopKeywordParentId = -1;
constexpr bool IsTopKeywordParentId(qint32 parentId)
{
    return parentId < 0;
}

// ---- Records of items ----

struct TOxCvItemRec {
    QString Id;
    quint8 ItemType = 0;
    bool IsEmbedded = false;
    bool HasChildren = false;
    bool HasAttachments = false;
    qint32 ItemFlags = 0;
    quint16 ChildrenSortStyle = 0;
    TOxDateTime CreatedTimestamp;
    TOxDateTime LastModified;
    TOxDateTime LastIndexed;
    QString Category;
    QString Descrip;
    qint32 ImageIndex = 0;
    quint16 DuplicateCaptionsHolding = 0;
    quint16 DuplicateCaptionsReference = 0;
    quint16 DuplicateCaptionsEmbedding = 0;
    QString OwnerId;

    friend bool operator==(const TOxCvItemRec&, const TOxCvItemRec&) = default;
};

// The content itself travels through the content stream operations.
struct TOxCvDocBaseItemRec {
    QString Id;
    qint64 FileSize = 0;
    TOxDateTime FileCreatedDate;
    TOxDateTime FileLastModified;
    TOxDateTime FileLastAccessed;
    QString Author;
    QString AuthorEmail;
    quint16 SelfRating = 0;
    qint32 LastViewDurn = 0;
    qint32 CumViewDurn = 0;
    qint32 NativeAppId = 0;
    QString NativeAppItemId;
    QString ContentFileExtn;
    qint64 ContentSize = 0;

    friend bool operator==(const TOxCvDocBaseItemRec&, const TOxCvDocBaseItemRec&) = default;
};

struct TOxCvFileItemRec {
    QString Id;
    QString Url;
    QString ResolvedUrl;
    QString SourceUrl;
    qint32 FileItemFlags = 0;
    qint32 PopupFlags = 0;
    qint32 BrowserFlags = 0;
    // Encrypted by the caller; stored unchanged.
    QString EncryptedUserName;
    QString EncryptedPassword;
    qint32 OfflineLinksDepth = 0;
    qint64 OfflineWebCacheId = 0;

    friend bool operator==(const TOxCvFileItemRec&, const TOxCvFileItemRec&) = default;
};

struct TOxCvNoteItemRec {
    QString Id;
    qint32 NoteFlags = 0;
    quint8 NoteFormat = 0;

    friend bool operator==(const TOxCvNoteItemRec&, const TOxCvNoteItemRec&) = default;
};

struct TOxCvEmailItemRec {
    QString Id;
    QString MessageId;
    QString FromRaw;
    QString ToRaw;
    QString CCRaw;
    QString BCCRaw;
    TOxDateTime SendTimeStamp;
    TOxDateTime RecvTimeStamp;
    qint16 Importance = 0;
    QString Subject;

    friend bool operator==(const TOxCvEmailItemRec&, const TOxCvEmailItemRec&) = default;
};

struct TOxCvTaskRec {
    QString Id;
    TOxDateTime StartDate;
    TOxDateTime FinishDate;
    TOxDateTime ActualStartDate;
    TOxDateTime ActualFinishDate;
    qint16 Status = 0;
    qint16 Priority = 0;
    qint16 PercentCmpl = 0;
    qint32 TaskFlags = 0;
    QString TaskOwnerName;
    QString TaskOwnerId;

    friend bool operator==(const TOxCvTaskRec&, const TOxCvTaskRec&) = default;
};

// What a list of tasks shows of a task beside its task row.
struct TOxCvTaskListRec {
    QString Id;
    quint8 ItemType = 0;
    // The item's categories, as stored.
    QString Category;
    // The task's holding places in the order of their ids: the item each
    // leads from and its caption.
    QList<TOxRQId> Parents;
    QStringList Captions;
    bool HasRecurrence = false;
    // The alarm items the task embeds, in the order of their relationships' ids.
    QList<TOxRQId> Reminders;

    friend bool operator==(const TOxCvTaskListRec&, const TOxCvTaskListRec&) = default;
};

// A task's reminder as the reminders are loaded: the first alarm item the
// task embeds (in the order of the relationships' ids) with its record, and
// the task's holding places in the order of their ids.
struct TOxCvTaskReminderRec {
    QString TaskId;
    quint8 ItemType = 0;
    qint32 ImageIndex = -1;
    QString AlarmId;
    TOxDateTime AlarmTime;
    TOxDateTime AlarmSnoozeUntil;
    qint32 AlarmFlags = 0;
    QList<TOxRQId> Parents;
    QStringList Captions;

    friend bool operator==(const TOxCvTaskReminderRec&, const TOxCvTaskReminderRec&) = default;
};

struct TOxCvAlarmRec {
    QString Id;
    TOxDateTime AlarmTime;
    TOxDateTime AlarmSnoozeUntil;
    qint32 AlarmFlags = 0;
    qint16 AlarmSeverity = 0;
    QString AlarmSound;
    QString AlarmText;

    friend bool operator==(const TOxCvAlarmRec&, const TOxCvAlarmRec&) = default;
};

struct TOxCvLocalRepositoryItemRec {
    QString Id;
    QString DBDirectory;
    QString TmpDirectory;
    QString LocalWorkDirectory;
    bool Enabled = false;

    friend bool operator==(const TOxCvLocalRepositoryItemRec&, const TOxCvLocalRepositoryItemRec&) = default;
};

struct TOxCvServerRepositoryItemRec {
    QString Id;
    QString HostName;
    qint32 Port = 0;
    QString UserName;
    QString EncryptedPassword;
    QString AuthenticationMethod;
    QString DatabaseName;
    qint32 SvrReposFlags = 0;
    qint32 ConnectTimeout = 0;
    qint32 ReadTimeout = 0;
    QString LocalWorkDirectory;
    bool Enabled = false;

    friend bool operator==(const TOxCvServerRepositoryItemRec&, const TOxCvServerRepositoryItemRec&) = default;
};

struct TOxCvDiscServerRec {
    QString Id;
    QString Host;
    QString Port;
    qint32 DiscServerFlags = 0;
    qint32 DiscServerTimeout = 0;
    QString EncryptedUserName;
    QString EncryptedPassword;
    QString FullName;
    QString Organization;
    QString EmailAddr;
    QString ReplyAddr;
    TOxDateTime SvrLastAccessed;

    friend bool operator==(const TOxCvDiscServerRec&, const TOxCvDiscServerRec&) = default;
};

struct TOxCvDiscGroupRec {
    QString Id;
    qint32 MsgIndexLow = 0;
    qint32 MsgIndexHigh = 0;
    qint32 NumUnread = 0;
    qint32 NumDownloaded = 0;
    qint32 SvrMsgLow = 0;
    qint32 SvrMsgHigh = 0;
    qint32 SvrMsgCount = 0;
    qint32 DiscGroupFlags = 0;
    TOxDateTime GroupLastAccessed;
    QString MsgGaps;

    friend bool operator==(const TOxCvDiscGroupRec&, const TOxCvDiscGroupRec&) = default;
};

struct TOxCvDiscPostingRec {
    QString Id;
    QString MsgId;
    qint32 MsgIndex = 0;
    QString FromName;
    QString FromEmail;
    QString Subject;
    TOxDateTime PostDate;
    QString MsgRefs;
    qint32 Size = 0;
    qint32 NumLines = 0;
    qint32 DiscPostFlags = 0;

    friend bool operator==(const TOxCvDiscPostingRec&, const TOxCvDiscPostingRec&) = default;
};

struct TOxCvDirWatcherItemRec {
    QString Id;
    QString DirPath;
    // The folder that receives the files.
    TOxRQId ContentParentItem;
    qint32 DirWatcherFlags = 0;
    QString FileExtensions;

    friend bool operator==(const TOxCvDirWatcherItemRec&, const TOxCvDirWatcherItemRec&) = default;
};

struct TOxCvSearchItemRec {
    QString Id;
    qint32 SearchFlags = 0;
    qint32 TargetItemType = 0;
    // Comma text of repository ids.
    QString TargetReposIds;
    TOxRQId LookInRelship;
    QString SearchTermsXmlString;

    friend bool operator==(const TOxCvSearchItemRec&, const TOxCvSearchItemRec&) = default;
};

struct TOxCAttribTypeItemRec {
    QString Id;
    quint8 ValueType = 0;
    qint32 CAFlags = 0;
    QString RestrictedValues;

    friend bool operator==(const TOxCAttribTypeItemRec&, const TOxCAttribTypeItemRec&) = default;
};

// ---- Records of relationships ----

struct TOxCvRelshipRec {
    QString Id;
    // 0 plain, 1 association, 2 trash.
    quint8 RelationshipType = 0;
    // 0 holding, 1 embedding, 2 reference.
    quint8 RelationshipNature = 0;
    TOxRQId FromItem;
    TOxRQId ToItem;
    QString Caption;
    qint32 SeqNr = 0;
    TOxDateTime CreatedTimestamp;
    TOxDateTime LastModified;
    qint32 RelationshipFlags = 0;

    friend bool operator==(const TOxCvRelshipRec&, const TOxCvRelshipRec&) = default;
};
using TOxCvRelshipRecArray = QList<TOxCvRelshipRec>;

struct TOxCvAssociationRec {
    QString Id;
    qint32 Strength = 0;
    qint16 Direction = 0;
    qint16 LineType = 0;
    qint32 AssnFlags = 0;
    QString DescriptionText;
    TOxRQId FromRelship;
    TOxRQId ToRelship;

    friend bool operator==(const TOxCvAssociationRec&, const TOxCvAssociationRec&) = default;
};

struct TOxCvTrashRelshipRec {
    QString Id;
    TOxRQId OriginalParent;
    TOxRQId OriginalRelship;
    quint8 OriginalContainingRelshipNature = 0;

    friend bool operator==(const TOxCvTrashRelshipRec&, const TOxCvTrashRelshipRec&) = default;
};

// ---- Records of extensions ----

struct TOxCvExtensionRec {
    QString Id;
    // The item that holds the extension, in the same repository.
    QString ItemId;
    quint8 ExtnType = 0;
    TOxDateTime CreatedTimestamp;
    TOxDateTime LastModified;

    friend bool operator==(const TOxCvExtensionRec&, const TOxCvExtensionRec&) = default;
};
using TOxCvExtensionRecArray = QList<TOxCvExtensionRec>;

struct TOxItemCAttribSetTypeExtnRec {
    QString ExtnId;
    // The attribute set item.
    QString SetId;

    friend bool operator==(const TOxItemCAttribSetTypeExtnRec&, const TOxItemCAttribSetTypeExtnRec&) = default;
};

struct TOxItemCAttribValueExtnRec {
    QString ExtnId;
    // The attribute type item.
    QString TypeId;
    // 0 Boolean, 1 integer, 2 string, 3 timestamp, 4 date, 5 time, 6 float, 7 money.
    qint16 ValueType = 0;
    QVariant Value;

    friend bool operator==(const TOxItemCAttribValueExtnRec&, const TOxItemCAttribValueExtnRec&) = default;
};

struct TOxAccessControlExtnRec {
    QString ExtnId;
    qint16 AccessMode = 0;
    qint16 GranteeType = 0;
    QString GranteeId;
    qint32 Permissions = 0;
    qint32 SeqNr = 0;

    friend bool operator==(const TOxAccessControlExtnRec&, const TOxAccessControlExtnRec&) = default;
};
using TOxAccessControlExtnRecArray = QList<TOxAccessControlExtnRec>;

struct TOxLockExtnRec {
    QString ExtnId;
    QString RelshipId;
    QString ContentFilePath;
    QString UserId;
    QString UserName;
    QString Comment;

    friend bool operator==(const TOxLockExtnRec&, const TOxLockExtnRec&) = default;
};

struct TOxKeywordExtnRec {
    QString ExtnId;
    qint32 KwdId = 0;

    friend bool operator==(const TOxKeywordExtnRec&, const TOxKeywordExtnRec&) = default;
};

struct TOxCvRecurrenceExtnRec {
    QString ExtnId;
    qint32 RecurrenceInfo = 0;
    TOxDateTime StartDate;
    TOxDateTime FinishDate;
    qint32 NumOccurrences = 0;

    friend bool operator==(const TOxCvRecurrenceExtnRec&, const TOxCvRecurrenceExtnRec&) = default;
};

// ---- Records of keywords, highlights and other rows ----

// One level of a keyword path. Id 0: not stored yet.
struct TOxKeywordIndexRec {
    qint32 Id = 0;
    QString Keyword;
    qint32 ParentId = OxTopKeywordParentId;

    friend bool operator==(const TOxKeywordIndexRec&, const TOxKeywordIndexRec&) = default;
};

struct TOxKeywordIndexDBRec : TOxKeywordIndexRec {
    // The number of keyword extensions that use the keyword.
    qint32 TotalRefCount = 0;

    friend bool operator==(const TOxKeywordIndexDBRec&, const TOxKeywordIndexDBRec&) = default;
};

struct TOxItemKeywordCnxnRec {
    QString ExtnId;
    QString ItemId;
    qint32 KwdId = 0;
    // Always 0 from the local agent.
    qint16 CnxnFlags = 0;

    friend bool operator==(const TOxItemKeywordCnxnRec&, const TOxItemKeywordCnxnRec&) = default;
};

// A pending change of the keyword quick files.
struct TOxKIQFModification {
    qint32 ModId = 0;
    quint8 ModType = 0;
    qint32 KwdId = 0;
    QString FullKeyword;

    friend bool operator==(const TOxKIQFModification&, const TOxKIQFModification&) = default;
};

struct TOxHighlightRec {
    QString HltId;
    qint32 Instance = 0;
    qint32 Style = 0;
    qint32 HltFlags = 0;
    TOxDateTime CreationDate;
    QString URL;
    QString AnnotImageURL;
    QString HighlightedText;
    QString FirstPartText;
    qint32 FirstPartInstance = 0;
    QString LastPartText;
    qint32 LastPartInstance = 0;
    qint32 StartPoint = 0;
    qint32 EndPoint = 0;
    QString AnnotText;

    friend bool operator==(const TOxHighlightRec&, const TOxHighlightRec&) = default;
};

struct TOxHighlightedDocRec {
    // 0: not stored yet.
    qint32 DocId = 0;
    QString URL;
    QString PageTitle;
    QString PageContent;
    TOxDateTime LastAccessed;
    TOxDateTime LastModified;

    friend bool operator==(const TOxHighlightedDocRec&, const TOxHighlightedDocRec&) = default;
};

struct TOxHighlightedDocSmryRec {
    qint32 DocId = 0;
    QString PageTitle;
    QString URL;

    friend bool operator==(const TOxHighlightedDocSmryRec&, const TOxHighlightedDocSmryRec&) = default;
};

struct TOxReferenceFormatFieldRec {
    // 0: not stored yet.
    qint32 FieldId = 0;
    QString FormatId;
    qint32 Index = 0;
    QString FieldName;
    qint32 FieldType = 0;
    QString FormatString;
    QString DateFormat;
    qint32 Color = 0;
    qint32 FontSize = 0;
    QString FontName;
    qint32 FontStyle = 0;

    friend bool operator==(const TOxReferenceFormatFieldRec&, const TOxReferenceFormatFieldRec&) = default;
};

// A dynamic site parameter.
struct TOxDynSiteParamRec {
    QString Id;
    QString BaseURL;
    QString ParamName;

    friend bool operator==(const TOxDynSiteParamRec&, const TOxDynSiteParamRec&) = default;
};
using TOxDynSiteParamRecArray = QList<TOxDynSiteParamRec>;

// A request to the index service.
struct TOxIndexServiceReq {
    // The queue number; 0: not stored yet.
    qint32 Id = 0;
    // 0 add, 1 delete, 2 add content, 3 add description, 4 custom-attribute text.
    quint8 ReqType = 0;
    TOxRQId Entity;
    quint8 EntityType = 0;
    qint32 EntitySubtype = 0;
    QString TextContent;

    friend bool operator==(const TOxIndexServiceReq&, const TOxIndexServiceReq&) = default;
};

struct TOxWordIndexRec {
    // An entity id, optionally extended.
    QString TextId;
    // How many times the text matched; 1 when first added.
    qint32 HitCount = 1;

    friend bool operator==(const TOxWordIndexRec&, const TOxWordIndexRec&) = default;
};

// A repository server's service information, filled only by the server agent's own interface.
struct TOxServiceInfoRec {
    QString RepositoryId;
    // "major.minor", for example "1.4".
    QString ServiceVersion;
    // Major in the high 16 bits, minor in the low 16 bits.
    qint32 ReposVersion = 0;
    // Kept as received; not used.
    qint32 Reserved = 0;

    friend bool operator==(const TOxServiceInfoRec&, const TOxServiceInfoRec&) = default;
};

struct TOxCvReposSearchSimpleCriterium {
    // Search field code 0..33.
    quint8 Field = 0;
    // The custom attribute type when the field is a custom attribute.
    QString CAField;
    // Condition code 0..27.
    quint8 Condition = 0;
    QString Value;

    friend bool operator==(const TOxCvReposSearchSimpleCriterium&, const TOxCvReposSearchSimpleCriterium&) = default;
};

// ---- Result lists ----

// Owns its records; sorted by TextId (case-sensitive, byte order), duplicates accepted.
class TOxWordIndexList : public TOxPointerList<TOxWordIndexRec> {
public:
    TOxWordIndexList();
    ~TOxWordIndexList() override;

    // Binary search; index is the match or the insertion point. Raises
    // EListError "TOxWordIndexList.FindTextId List must be sorted." on an
    // unsorted list.
    virtual bool FindTextId(const QString& textId, int& index) const;

    // Combines by TextId: with second given, the list first becomes a copy of
    // source and the operator is applied with second. Operators: 0 copy, 1 and,
    // 2 or, 3 exclusive or, 4 only the source's records this list lacks,
    // 5 minus. Records taken over are copies: both lists keep owning their own.
    virtual void Assign(const TOxWordIndexList& source, int op, const TOxWordIndexList* second = nullptr);

    // Takes every record of other, in order, leaving it empty.
    virtual void MoveItemsFrom(TOxWordIndexList& other);

    // Adds a heap copy of the record; answers its index.
    int AddCopy(const TOxWordIndexRec& rec);

private:
    bool HoldsTextId(const QString& textId) const;
};

// Owns its records; sorted by Id.
class TOxKeywordIndexRecList : public TOxPointerList<TOxKeywordIndexRec> {
public:
    TOxKeywordIndexRecList();
    ~TOxKeywordIndexRecList() override;

    // Raises EOxRepositoryException "TOxKeywordIndexRecList.FindKwdId: List
    // must be sorted" (code 0) on an unsorted list.
    virtual bool FindKwdId(qint32 kwdId, int& index) const;
};

// Owns its requests, oldest first.
class TOxIndexServiceList : public TOxPointerList<TOxIndexServiceReq> {
public:
    TOxIndexServiceList();
    ~TOxIndexServiceList() override;

    // The newest request; null when empty.
    TOxIndexServiceReq* GetLast() const;
};

// ---- Change descriptors and the change-event queue ----

class TOxCvReposChangeDescriptor {
public:
    explicit TOxCvReposChangeDescriptor(quint8 changeKind = 0);
    virtual ~TOxCvReposChangeDescriptor();

    TOxCvReposChangeDescriptor(const TOxCvReposChangeDescriptor&) = delete;
    TOxCvReposChangeDescriptor& operator=(const TOxCvReposChangeDescriptor&) = delete;

    // Adds one change item (the descriptor owns it) and answers it.
    TOxChangeItem* AddItem(quint8 entityKind, const TOxRQId& entityId, qint32 typeCode, quint8 changeKind,
        const TOxRQId& fromId = {}, const TOxRQId& toId = {}, quint8 nature = 0, quint8 flag = 0);

    quint8 ChangeKind = 0;
    TOxChangeItemList Items;
};

class TOxCvReposChangeDescriptorList : public TOxObjectList<TOxCvReposChangeDescriptor> {
public:
    TOxCvReposChangeDescriptorList();
    ~TOxCvReposChangeDescriptorList() override;
};

// A notice queue names the repository of each id by its position in a small
// table, since nearly every notice names the same repository: the position of
// the id, added when missing; -1 when the table is full (a position is kept
// in a byte). A null id and an empty one keep their own positions, so that a
// notice made again from the table names its ids as they were given.
int OxInternReposId(std::vector<QString>& table, const QString& reposId);

// A notice of one plain change item kept as its values until a descriptor is
// wanted: a queue holds thousands of them at once, and a descriptor of its own
// would cost three heap blocks each. The repository ids are named by position
// in the queue's table.
struct TOxCompactChange {
    // False when the table names no more repositories: the notice is then
    // kept as a descriptor.
    bool Assign(std::vector<QString>& repos, quint8 entityKind, const TOxRQId& entityId, qint32 typeCode,
        quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature, quint8 flag);
    std::unique_ptr<TOxCvReposChangeDescriptor> MakeDescriptor(
        const std::vector<QString>& repos, quint8 descriptorKind) const;

    QString EntityId;
    QString FromId;
    QString ToId;
    qint32 TypeCode = 0;
    quint8 EntityRepos = 0;
    quint8 FromRepos = 0;
    quint8 ToRepos = 0;
    quint8 EntityKind = 0;
    quint8 ChangeKind = 0;
    quint8 Nature = 0;
    quint8 Flag = 0;
};

// The change descriptors of one session held while its transaction is open.
// Every operation takes the queue's own lock: a commit on one thread may drain
// it while changes are added.
class TOxCvReposChangeEventQueue {
public:
    TOxCvReposChangeEventQueue();
    virtual ~TOxCvReposChangeEventQueue();

    TOxCvReposChangeEventQueue(const TOxCvReposChangeEventQueue&) = delete;
    TOxCvReposChangeEventQueue& operator=(const TOxCvReposChangeEventQueue&) = delete;

    int GetCount() const;
    // Takes ownership. A descriptor with exactly one change item is merged with
    // the latest queued one-item descriptor of the same entity by the two
    // change kinds; whatever is merged away is freed. A deletion is never lost:
    // it replaces the queued notice, and cancels it only when that announced
    // the entity as added within this transaction.
    void Add(std::unique_ptr<TOxCvReposChangeDescriptor> descriptor);
    // The same for a one-item descriptor of these values, made only when the
    // queue keeps it: each row of a new item reports it added, and the
    // repeats would be made only to be freed.
    void AddChange(quint8 entityKind, const TOxRQId& entityId, qint32 typeCode, quint8 changeKind,
        const TOxRQId& fromId = {}, const TOxRQId& toId = {}, quint8 nature = 0, quint8 flag = 0);
    // The oldest descriptor, now the caller's; null when empty.
    std::unique_ptr<TOxCvReposChangeDescriptor> ExtractFirst();
    void Clear();

private:
    // A queued notice in the slot store: the caller's descriptor, or the
    // values of a one-item one (most notices of a big transaction are merged
    // or freed before anyone reads them). Slots are linked by position (-1 for none), so
    // that the store keeps no heap block of its own per notice.
    struct TQueuedNotice {
        std::unique_ptr<TOxCvReposChangeDescriptor> Descriptor;
        TOxCompactChange Change;
        // The descriptor's kind, which decides the merge.
        quint8 Kind = 0;
        // Kind "added" that replaced a queued deletion or change: the entity
        // existed before the transaction, so a later deletion must still be
        // announced.
        bool ExistedBefore = false;
        // One-item notices are chained per entity and found through the index.
        bool Indexed = false;
        quint32 Hash = 0;
        // Queue order.
        qint32 Prev = -1;
        qint32 Next = -1;
        // The queued one-item notices of the same entity just before and
        // after this one.
        qint32 Older = -1;
        qint32 Newer = -1;
    };
    // An open-addressing slot of the index; Notice -1 when empty.
    struct TIndexSlot {
        quint32 Hash = 0;
        qint32 Notice = -1;
    };

    static bool MergedAway(quint8 newKind, quint8 queuedKind);
    static quint32 EntityHash(const TOxRQId& id);
    bool IsEntity(const TQueuedNotice& notice, const TOxRQId& entity) const;
    // The index position of the entity's latest notice; -1 when none is queued.
    qint32 FindEntity(const TOxRQId& entity, quint32 hash) const;
    // The index position that names the notice, the latest of its entity.
    qint32 FindIndexOf(qint32 notice) const;
    void InsertIndex(quint32 hash, qint32 notice);
    void EraseIndex(qint32 position);
    // Each takes the index position of the entity's latest queued notice
    // (-1 for none), found once per notice: a big transaction's notices are
    // mostly of entities not queued yet, and each miss probes a run of the index.
    void Merge(TQueuedNotice&& incoming, qint32 position);
    // The entity's position afterwards: -1 when no notice of it is left.
    qint32 RemoveLatest(qint32 notice, qint32 position);
    void Append(TQueuedNotice&& incoming, qint32 position, bool existedBefore = false);
    void ReplaceAt(qint32 notice, TQueuedNotice&& incoming, bool existedBefore = false);
    TQueuedNotice& Slot(qint32 slot);
    const TQueuedNotice& Slot(qint32 slot) const;
    qint32 TakeSlot();
    void Unlink(qint32 notice);
    std::unique_ptr<TOxCvReposChangeDescriptor> TakeDescriptor(TQueuedNotice& notice);
    void Reset();

    mutable std::mutex FLock;
    // Blocks of slots that never move: a store that grew by copying touched
    // twice the memory of a big transaction's notices, and fresh memory costs
    // a page fault for every page.
    static constexpr qint32 OxNoticeBlockSize = 256;
    std::vector<TOxPooledArray<TQueuedNotice>> FBlocks;
    qint32 FSlotCount = 0;
    // The repository ids that value notices name by position; emptied only
    // by Clear.
    std::vector<QString> FRepos;
    // Slots of extracted or merged-away notices, taken again first.
    std::vector<qint32, TOxPoolAllocator<qint32>> FFreeSlots;
    qint32 FFirst = -1;
    qint32 FLast = -1;
    int FCount = 0;
    // The latest queued one-item notice of each entity, the head of a chain
    // through Older, so that a big transaction merges in constant time per
    // notice. Only the latest of an entity is ever merged away and only the
    // oldest of the queue extracted, so notices leave a chain at either end.
    // A power of two in size, at most three quarters full. On the pool, as
    // the slots are: a big transaction's index is fresh memory otherwise.
    std::vector<TIndexSlot, TOxPoolAllocator<TIndexSlot>> FIndex;
    qint32 FIndexCount = 0;
};

// ---- Search criteria ----

class TOxCvReposSearchCriterium;
// The criteria of one group are joined by AND.
using TOxCvReposSearchTermGroup = TOxObjectList<TOxCvReposSearchCriterium>;
// A search expression: its term groups are joined by OR.
using TOxCvReposSearchExpression = TOxObjectList<TOxCvReposSearchTermGroup>;

class TOxCvReposSearchCriterium {
public:
    TOxCvReposSearchCriterium();
    virtual ~TOxCvReposSearchCriterium();

    TOxCvReposSearchCriterium(const TOxCvReposSearchCriterium&) = delete;
    TOxCvReposSearchCriterium& operator=(const TOxCvReposSearchCriterium&) = delete;

    bool IsNested = false;
    // Used when IsNested is false.
    TOxCvReposSearchSimpleCriterium Simple;
    // Used when IsNested is true; owned.
    TOxCvReposSearchExpression Nested;
};
extern template class TOxCustomPointerList<TOxCvReposSearchCriterium>;
extern template class TOxObjectList<TOxCvReposSearchCriterium>;
extern template class TOxCustomPointerList<TOxCvReposSearchTermGroup>;
extern template class TOxObjectList<TOxCvReposSearchTermGroup>;

// ---- Filters that callers hand to an agent ----

// How a filter condition compares a column with its value. Text comparisons
// take the value literally: an agent escapes the wildcards of its engine.
enum TOxFilterOperator : quint8 {
    fopEqual,
    fopNotEqual,
    fopLess,
    fopLessOrEqual,
    fopGreater,
    fopGreaterOrEqual,
    fopContains,
    fopBeginsWith,
    fopEndsWith,
};

// Filter option bits.
constexpr quint8 foCaseInsensitive = 1;
constexpr quint8 foNoPartialCompare = 2;

struct TOxFilterCondition {
    // A column of the record the operation lists, such as "FinishDate".
    QString Field;
    TOxFilterOperator Operator = fopEqual;
    // A text, number, Boolean, QDateTime, QDate or QTime; a null value only
    // with fopEqual or fopNotEqual (the column is empty or not).
    QVariant Value;

    friend bool operator==(const TOxFilterCondition&, const TOxFilterCondition&) = default;
};

// A filter that a caller hands to an agent (task iteration, highlight
// listings): conditions joined by AND, carried as values so that an agent
// binds them and never runs caller text as a query.
class TOxRecordFilter {
public:
    QList<TOxFilterCondition> Conditions;
    quint8 Options = 0;

    bool IsEmpty() const { return Conditions.isEmpty(); }
    TOxRecordFilter& Add(const QString& field, TOxFilterOperator op, const QVariant& value);

    // Raises EOxRepositoryException (code 5) naming the first condition whose
    // field is not among allowedFields (compared exactly), whose operator is
    // unknown or whose value does not suit the operator.
    void Validate(const QStringList& allowedFields) const;

    friend bool operator==(const TOxRecordFilter&, const TOxRecordFilter&) = default;
};

// The columns a filter may name in each listing.
QStringList TaskFilterFields();
QStringList HighlightFilterFields();
QStringList HighlightedDocFilterFields();

// ---- System items ----

// Every repository has these items; the repository engine creates any that is missing.
inline constexpr QLatin1String OxRootItemId { "{00702121-2C72-49A2-96F7-ADB9131AE997}" };
inline constexpr QLatin1String OxAdministrationFolderId { "{030F36AC-1A10-46CD-9268-47468F6F6EBB}" };
inline constexpr QLatin1String OxAttributesFolderId { "{F6B902CD-37BF-49CB-B57B-7AE25ABCDADA}" };
inline constexpr QLatin1String OxAttributeSetsFolderId { "{FA489A0D-AE5D-482D-AA11-49B67FD1EA00}" };
inline constexpr QLatin1String OxTemplatesFolderId { "{341606C3-AA43-4C94-97A7-E71E64E5C52D}" };
inline constexpr QLatin1String OxLockedItemsFolderId { "{F9F8BB69-5AD4-4FCF-B6AC-27525D2206A3}" };
inline constexpr QLatin1String OxSearchesFolderId { "{CE9F19FB-C5A7-4B6F-B76B-DD5EC6EE9333}" };
inline constexpr QLatin1String OxDeletedItemsFolderId { "{92F2709E-C762-498E-B696-623098CBD526}" };
inline constexpr QLatin1String OxReferenceFormatsFolderId { "{1BBB7964-A915-4D3A-814F-838724EA32FA}" };
inline constexpr QLatin1String OxFolderWatchesFolderId { "{ACEC56E0-B846-41C1-85C4-5D4432E880DC}" };
inline constexpr QLatin1String OxUnfiledItemsFolderId { "{9FEC17BE-5F15-44A5-B9DE-9390416B1702}" };

// Exact comparisons with the fixed ids: any of the eleven; the root; the six
// folders whose children the item trees of the navigation, export and
// synchronisation dialogs do not show.
bool IsSystemItemId(const QString& entityId);
bool IsRepositoryRootId(const QString& entityId);
bool IsSpecialFolderId(const QString& entityId);

// ---- The repository interface ----

// The agent's change handler receives every descriptor and owns it.
using TOxReposChangeEvent = std::function<void(
    IOxCvRepository* agent, std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 session)>;
// Raised before and after a batch of held descriptors is delivered.
using TOxReposNotifyEvent = std::function<void(IOxCvRepository* agent)>;
// Asked when the agent needs a password on behalf of a session; answers
// continueFlag false to refuse.
using TOxReposPasswordEvent
    = std::function<void(IOxCvRepository* agent, qint32 session, bool& continueFlag, QString& password)>;
// Progress of a long operation, percent 0..100; setting abort asks it to stop.
using TOxReposProgressEvent = std::function<void(IOxCvRepository* agent, qint32 percent, bool& abort)>;

// SessionCtl options.
constexpr qint32 scGetStrictChangeDetection = 1;
constexpr qint32 scSetStrictChangeDetection = 2;
constexpr qint32 scGetLockProtocol = 3;
constexpr qint32 scSetLockProtocol = 4;

// Hands out the task rows of a repository in batches.
class IOxTaskRecordIterator {
public:
    virtual ~IOxTaskRecordIterator() = default;

    // Positions on the first row to return.
    virtual void Start() = 0;
    // Appends up to maxCount records to list (when given) and answers how many
    // rows it passed; fewer than maxCount means the end was reached.
    virtual qint32 NextBatch(qint32 maxCount, QList<TOxCvTaskRec>* list) = 0;
};

// One row at a time from a cursor over a table of a local repository.
class IOxCvRecordCursor {
public:
    virtual ~IOxCvRecordCursor() = default;

    // Moves to the next row (the first on the first call); false at the end.
    virtual bool Next() = 0;
    virtual QStringList GetColumnNames() const = 0;
    // The value of a column of the current row; raises code 5 for an unknown column.
    virtual QVariant GetValue(const QString& column) const = 0;
};

// Everything that reads or writes a repository goes through this interface;
// both agents implement it and every thread passes its own session. Unless
// said otherwise: an unknown session raises code 4; a Read answers false (the
// record cleared) when the row is missing; a Write inserts or updates, gives
// an empty key a new key that the caller reads back from the record, and
// announces the change (3 added, 6 changed); a Delete removes the row with its
// dependent rows, announces 4 and ignores a missing row; text lists are
// appended to; failures raise EOxRepositoryException.
class IOxCvRepository {
public:
    virtual ~IOxCvRepository() = default;

    // ---- Agent, events and sessions ----
    virtual QString GetReposId() = 0;
    // Major in the high 16 bits, minor in the low 16 bits.
    virtual qint32 GetReposVersion() = 0;
    virtual bool IsServerRepository() = 0;
    virtual qint32 GetSessionCount() = 0;
    virtual TOxReposChangeEvent GetOnChange() = 0;
    // Without a handler, descriptors are freed.
    virtual void SetOnChange(const TOxReposChangeEvent& handler) = 0;
    virtual TOxReposNotifyEvent GetOnChangesBegin() = 0;
    virtual void SetOnChangesBegin(const TOxReposNotifyEvent& handler) = 0;
    virtual TOxReposNotifyEvent GetOnChangesEnd() = 0;
    // Raised after the batch also when delivery failed.
    virtual void SetOnChangesEnd(const TOxReposNotifyEvent& handler) = 0;
    virtual TOxReposPasswordEvent GetOnPassword() = 0;
    virtual void SetOnPassword(const TOxReposPasswordEvent& handler) = 0;
    // A new session for the calling thread; never 0.
    virtual qint32 OpenSession() = 0;
    virtual void CloseSession(qint32 session) = 0;
    virtual QString GetRepositoryId(qint32 session) = 0;
    // Empty from the local agent.
    virtual QString GetUserId(qint32 session) = 0;
    // True when this call started the transaction; false when one is open
    // already, whose owner commits it.
    virtual bool StartTransaction(qint32 session) = 0;
    // Delivers the held descriptors and index requests after the commit.
    // Without a transaction raises "Attempting to commit a transaction when no
    // transaction is in progress." (code 12).
    virtual void CommitTransaction(qint32 session) = 0;
    // Discards the held descriptors and requests. Without a transaction raises
    // "Attempting to rollback a transaction when no transaction is in
    // progress." (code 12).
    virtual void RollbackTransaction(qint32 session) = 0;
    virtual void RefreshDatasets(qint32 session) = 0;
    // Reads or sets a session option (sc... above); answers 0, or 14 with
    // outSize set to the size needed, 5 for a bad input, 12 for an unknown option.
    virtual qint32 SessionCtl(
        qint32 session, qint32 option, const void* input, qint32 inputSize, void* output, qint32& outSize)
        = 0;
    virtual void PostIndexServiceReq(qint32 session, quint8 reqType, const QString& entityId, quint8 entityType,
        qint32 entitySubtype, const QString& text)
        = 0;
    virtual qint32 GetNumPendingIndexServiceReqs(qint32 session) = 0;
    // documentsOnly: file, e-mail, note and task items, local and server
    // repository items, discussion servers and groups.
    virtual qint32 GetItemCount(qint32 session, bool documentsOnly) = 0;
    virtual QString GetRootItemId(qint32 session) = 0;

    // ---- Items and document content ----
    virtual bool ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec) = 0;
    // The records of the items, appended in the order of ids; items not found
    // are left out and an id named twice gives its record twice. This default
    // reads them item by item; an agent that reads a batch in a few
    // statements overrides it.
    virtual void ReadItemRecs(qint32 session, const QStringList& ids, QList<TOxCvItemRec>& recs)
    {
        for (const QString& id : ids) {
            TOxCvItemRec rec;
            if (ReadItemRec(session, id, rec))
                recs << std::move(rec);
        }
    }
    // A changed Descrip queues the description for indexing.
    virtual void WriteItemRec(qint32 session, TOxCvItemRec& rec) = 0;
    // Also removes the item's relationships and extensions.
    virtual void DeleteItemRec(qint32 session, const QString& id) = 0;
    virtual void GetItemIdsByType(qint32 session, quint8 itemType, QStringList& ids) = 0;
    virtual bool ReadDocBaseItemRec(qint32 session, const QString& id, TOxCvDocBaseItemRec& rec) = 0;
    virtual void WriteDocBaseItemRec(qint32 session, TOxCvDocBaseItemRec& rec) = 0;
    virtual void DeleteDocBaseItemRec(qint32 session, const QString& id) = 0;
    // Raises "Local Repository Error on reading DocBaseContent: Record not
    // found. Id = <id>" when there is no content row.
    virtual std::unique_ptr<TOxStream> OpenContentReadStream(qint32 session, const QString& id) = 0;
    virtual void ReleaseContentStream(qint32 session, std::unique_ptr<TOxStream> stream) = 0;
    // A stream that replaces the item's content when it is closed (the row is
    // created when missing).
    virtual std::unique_ptr<TOxStream> OpenContentWriteStream(qint32 session, const QString& id) = 0;
    // Stores the content and queues the item for indexing.
    virtual void CloseContentWriteStream(qint32 session, std::unique_ptr<TOxStream> stream) = 0;
    virtual bool ReadFileItemRec(qint32 session, const QString& id, TOxCvFileItemRec& rec) = 0;
    virtual void WriteFileItemRec(qint32 session, TOxCvFileItemRec& rec) = 0;
    virtual void DeleteFileItemRec(qint32 session, const QString& id) = 0;
    // Ids of file items whose URL or resolved URL has the hash; true when any.
    virtual bool FindFileItemsByUrlHash(qint32 session, qint32 hash, QStringList& ids) = 0;
    virtual bool FindFileItemsByUrl(qint32 session, const QString& url, QStringList& ids) = 0;
    virtual bool FindFileItemsByUrlPrefix(
        qint32 session, const QString& prefix, QStringList& ids, const TOxReposProgressEvent& progress)
        = 0;

    // ---- Relationships ----
    virtual bool ReadRelshipRec(qint32 session, const QString& id, TOxCvRelshipRec& rec) = 0;
    virtual void WriteRelshipRec(qint32 session, TOxCvRelshipRec& rec) = 0;
    virtual void DeleteRelshipRec(qint32 session, const QString& id) = 0;
    // natures: bit n for nature n; directions: bit 0 the relationships leading
    // to the item, bit 1 those leading from it.
    virtual void GetRelshipIds(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids)
        = 0;
    // One page of GetRelshipIds in id order: at most maxCount ids greater
    // than afterId ("" for the first page), appended; fewer only at the end.
    // A page starts after the last id read, so rows added or deleted since
    // shift nothing. This default reads every id; an agent that can read
    // just the page overrides it.
    virtual void GetRelshipIdsPage(qint32 session, const QString& itemId, quint8 natures, quint8 directions,
        const QString& afterId, int maxCount, QStringList& ids)
    {
        QStringList all;
        GetRelshipIds(session, itemId, natures, directions, all);
        all.sort();
        for (const QString& id : all) {
            if (maxCount <= 0)
                break;
            if (id > afterId) {
                ids.append(id);
                --maxCount;
            }
        }
    }
    virtual void ReadRelshipRecs(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs)
        = 0;
    // Every relationship of the item (all natures, both ends), with the items
    // in this repository that its holding relationships lead to: what a
    // folder shown opened reads next. Items not found are left out. This
    // default reads the relationships alone; an agent that can read both in
    // one go overrides it.
    virtual void ReadRelshipRecsAndChildren(
        qint32 session, const QString& itemId, TOxCvRelshipRecArray& relships, QList<TOxCvItemRec>& children)
    {
        children.clear();
        ReadRelshipRecs(session, itemId, 7, 3, relships);
    }
    // One row of a folder read with its links: the link, and where it holds
    // an item of this repository, that item's record and extension ids (else
    // null); the receiver may take them. Row 0 starts the rows again: a read
    // the engine retried hands them over anew.
    using TFolderRow
        = std::function<void(qsizetype row, TOxCvRelshipRec& relship, TOxCvItemRec* child, QStringList* extnIds)>;
    // The rows of ReadRelshipRecsAndChildren handed over one by one as they
    // are read, with each child's extension ids as GetItemsExtensionIds
    // answers them for the kinds: what the caller makes of a row it makes
    // while the row is at hand, not in a second pass over a big folder.
    // False, and no row handed over, when the agent does not read them so
    // (this default).
    virtual bool ReadFolderRows(qint32 session, const QString& itemId, quint32 extnTypes, const TFolderRow& row)
    {
        Q_UNUSED(session);
        Q_UNUSED(itemId);
        Q_UNUSED(extnTypes);
        Q_UNUSED(row);
        return false;
    }
    // The relationships of the natures leading to each of the items (their
    // places), appended item by item in the order of itemIds, each item's in
    // id order: a list of items reads them at once. Each record holds the
    // place's id, nature, both ends and caption; the other fields may be
    // left unread. This default reads them item by item, whole; an agent that
    // reads a batch in a few statements overrides it.
    virtual void ReadItemsPlaces(
        qint32 session, const QStringList& itemIds, quint8 natures, TOxCvRelshipRecArray& recs)
    {
        for (const QString& itemId : itemIds) {
            TOxCvRelshipRecArray places;
            // Direction bit 0: the relationships leading to the item.
            ReadRelshipRecs(session, itemId, natures, 1, places);
            std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
            recs << places;
        }
    }
    // Whether a plain relationship (type 0) leads from the item.
    virtual bool HasChildRelships(qint32 session, const QString& itemId) = 0;
    virtual bool ReadAssociationRec(qint32 session, const QString& id, TOxCvAssociationRec& rec) = 0;
    virtual void WriteAssociationRec(qint32 session, TOxCvAssociationRec& rec) = 0;
    virtual void DeleteAssociationRec(qint32 session, const QString& id) = 0;
    virtual bool ReadTrashRelshipRec(qint32 session, const QString& id, TOxCvTrashRelshipRec& rec) = 0;
    virtual void WriteTrashRelshipRec(qint32 session, TOxCvTrashRelshipRec& rec) = 0;
    virtual void DeleteTrashRelshipRec(qint32 session, const QString& id) = 0;

    // ---- Extensions ----
    virtual bool ReadExtensionRec(qint32 session, const QString& id, TOxCvExtensionRec& rec) = 0;
    // extnTypes: bit n for extension type n.
    virtual void GetExtensionIds(qint32 session, const QString& itemId, quint32 extnTypes, QStringList& ids) = 0;
    // GetExtensionIds of each of the items: one list an item appended to ids
    // in the order of itemIds (empty for an item without extensions or not
    // found; an item named twice gets its list twice), each in id order: a
    // folder's children are read at once. This default reads them item by
    // item; an agent that reads a batch in a few statements overrides it.
    virtual void GetItemsExtensionIds(
        qint32 session, const QStringList& itemIds, quint32 extnTypes, QList<QStringList>& ids)
    {
        ids.reserve(ids.size() + itemIds.size());
        for (const QString& itemId : itemIds) {
            QStringList one;
            GetExtensionIds(session, itemId, extnTypes, one);
            ids << one;
        }
    }
    virtual void ReadExtensionRecs(
        qint32 session, const QString& itemId, quint32 extnTypes, TOxCvExtensionRecArray& recs)
        = 0;
    virtual void WriteExtensionRec(qint32 session, TOxCvExtensionRec& rec) = 0;
    virtual void DeleteExtensionRec(qint32 session, const QString& id) = 0;

    // ---- Categories, association captions and search ----
    virtual void GetCategories(qint32 session, QStringList& categories) = 0;
    virtual void SetCategories(qint32 session, const QStringList& categories) = 0;
    virtual void GetItemCategories(qint32 session, const QString& itemId, QStringList& categories) = 0;
    virtual void SetItemCategories(qint32 session, const QString& itemId, const QStringList& categories) = 0;
    virtual void DeleteItemCategories(qint32 session, const QString& itemId) = 0;
    // Ids of the items that have any of the categories (comma text, compared
    // without regard to case) and the look-in item in one of their parent chains.
    virtual void GetItemsByCategories(qint32 session, const QString& lookInItemId, const QString& categories,
        const TOxReposProgressEvent& progress, QStringList& ids)
        = 0;
    // Fills results with the text ids found and their hit counts; hitsFound is
    // the count before the list is cut to maxResults. Answers 0 when the
    // search completed.
    virtual qint32 SearchItems(qint32 session, bool allItemTypes, quint8 itemType, const QString& lookInItemId,
        const TOxCvReposSearchExpression& criteria, TOxWordIndexList& results, qint32 reserved,
        bool excludeDeletedItems, qint32 maxResults, const TOxReposProgressEvent& progress, qint32& hitsFound)
        = 0;
    virtual void GetAssnCaptions(qint32 session, QStringList& captions) = 0;
    virtual void SetAssnCaptions(qint32 session, const QStringList& captions) = 0;
    virtual void AddAssnCaption(qint32 session, const QString& caption) = 0;
    virtual void DeleteAssnCaption(qint32 session, const QString& caption) = 0;

    // ---- Custom attributes ----
    virtual bool ReadCAttribSetTypeExtnRec(qint32 session, const QString& extnId, TOxItemCAttribSetTypeExtnRec& rec)
        = 0;
    virtual void WriteCAttribSetTypeExtnRec(qint32 session, TOxItemCAttribSetTypeExtnRec& rec) = 0;
    virtual void DeleteCAttribSetTypeExtnRec(qint32 session, const QString& extnId) = 0;
    virtual void GetItemsWithCAttribSet(qint32 session, const QString& setId, QStringList& itemIds) = 0;
    virtual bool ReadCAttribTypeRec(qint32 session, const QString& id, TOxCAttribTypeItemRec& rec) = 0;
    virtual void WriteCAttribTypeRec(qint32 session, TOxCAttribTypeItemRec& rec) = 0;
    virtual void DeleteCAttribTypeRec(qint32 session, const QString& id) = 0;
    virtual bool ReadCAttribValueExtnRec(qint32 session, const QString& extnId, TOxItemCAttribValueExtnRec& rec) = 0;
    // A value type outside 0..7 is refused (code 5).
    virtual void StoreItemCAttribValueExtn(qint32 session, TOxItemCAttribValueExtnRec& rec) = 0;
    virtual void DeleteCAttribValueExtnRec(qint32 session, const QString& extnId) = 0;

    // ---- Item and extension kinds ----
    virtual bool ReadLocalRepositoryRec(qint32 session, const QString& id, TOxCvLocalRepositoryItemRec& rec) = 0;
    virtual void WriteLocalRepositoryRec(qint32 session, TOxCvLocalRepositoryItemRec& rec) = 0;
    virtual void DeleteLocalRepositoryRec(qint32 session, const QString& id) = 0;
    virtual bool ReadServerRepositoryRec(qint32 session, const QString& id, TOxCvServerRepositoryItemRec& rec) = 0;
    virtual void WriteServerRepositoryRec(qint32 session, TOxCvServerRepositoryItemRec& rec) = 0;
    virtual void DeleteServerRepositoryRec(qint32 session, const QString& id) = 0;
    virtual bool ReadEmailRec(qint32 session, const QString& id, TOxCvEmailItemRec& rec) = 0;
    virtual void WriteEmailRec(qint32 session, TOxCvEmailItemRec& rec) = 0;
    virtual void DeleteEmailRec(qint32 session, const QString& id) = 0;
    virtual bool ReadNoteRec(qint32 session, const QString& id, TOxCvNoteItemRec& rec) = 0;
    virtual void WriteNoteRec(qint32 session, TOxCvNoteItemRec& rec) = 0;
    virtual void DeleteNoteRec(qint32 session, const QString& id) = 0;
    virtual bool ReadAccessControlExtnRec(qint32 session, const QString& extnId, TOxAccessControlExtnRec& rec) = 0;
    virtual void WriteAccessControlExtnRec(qint32 session, TOxAccessControlExtnRec& rec) = 0;
    virtual void DeleteAccessControlExtnRec(qint32 session, const QString& extnId) = 0;
    // The entries of the item's access-control extensions, in table order.
    virtual void ReadItemAccessControlRecs(qint32 session, const QString& itemId, TOxAccessControlExtnRecArray& recs)
        = 0;
    virtual bool ReadLockExtnRec(qint32 session, const QString& extnId, TOxLockExtnRec& rec) = 0;
    virtual void WriteLockExtnRec(qint32 session, TOxLockExtnRec& rec) = 0;
    virtual void DeleteLockExtnRec(qint32 session, const QString& extnId) = 0;
    // Every lock extension of the repository.
    virtual void GetLockExtnIds(qint32 session, QStringList& extnIds) = 0;
    // Site parameters make no change notice.
    virtual bool ReadDynSiteParamRec(qint32 session, const QString& id, TOxDynSiteParamRec& rec) = 0;
    virtual void ReadDynSiteParamRecs(qint32 session, TOxDynSiteParamRecArray& recs) = 0;
    virtual void WriteDynSiteParamRec(qint32 session, TOxDynSiteParamRec& rec) = 0;
    virtual void DeleteDynSiteParamRec(qint32 session, const QString& id) = 0;
    virtual bool ReadDirWatcherRec(qint32 session, const QString& id, TOxCvDirWatcherItemRec& rec) = 0;
    virtual void WriteDirWatcherRec(qint32 session, TOxCvDirWatcherItemRec& rec) = 0;
    virtual void DeleteDirWatcherRec(qint32 session, const QString& id) = 0;

    // ---- Keyword index (full keywords are the levels joined by a tab) ----
    virtual qint32 GetQuickFileKeywordCount(qint32 session) = 0;
    // A page of full keywords around position; firstIndex receives the position
    // of the first one. True when all were read.
    virtual bool GetQuickFileKeywords(qint32 session, qint32 position, qint32& firstIndex, QStringList& keywords) = 0;
    virtual bool FindQuickFileKeyword(qint32 session, const QString& fullKeyword, qint32& position) = 0;
    virtual bool FindQuickFileKeywordId(qint32 session, const QString& fullKeyword, qint32& kwdId) = 0;
    virtual bool ReadKeywordIndexRec(qint32 session, qint32 kwdId, TOxKeywordIndexRec& rec) = 0;
    // The child of parentId with that keyword text.
    virtual bool FindKeywordIndexRec(
        qint32 session, qint32 parentId, const QString& keyword, bool ignoreCase, TOxKeywordIndexRec& rec)
        = 0;
    // Id 0 gets a new id (never 0 or -1), written back into the record.
    virtual void WriteKeywordIndexRec(qint32 session, TOxKeywordIndexRec& rec) = 0;
    virtual void DeleteKeywordIndexRec(qint32 session, qint32 kwdId) = 0;
    // The records from the top keyword down to kwdId; false when a keyword of
    // the chain is missing (the list then holds the part found).
    virtual bool GetKeywordPath(qint32 session, qint32 kwdId, QList<TOxKeywordIndexRec>& path) = 0;
    virtual bool ReadKeywordExtnRec(qint32 session, const QString& extnId, TOxKeywordExtnRec& rec) = 0;
    virtual void WriteKeywordExtnRec(qint32 session, TOxKeywordExtnRec& rec) = 0;
    virtual void DeleteKeywordExtnRec(qint32 session, const QString& extnId) = 0;
    // One record per keyword extension that uses the keyword.
    virtual void GetItemKeywordCnxns(qint32 session, qint32 kwdId, QList<TOxItemKeywordCnxnRec>& cnxns) = 0;

    // ---- Highlights (no change notices) ----
    virtual bool ReadHighlightRec(qint32 session, const QString& hltId, TOxHighlightRec& rec) = 0;
    virtual void GetHighlightsOfUrl(qint32 session, const QString& url, QList<TOxHighlightRec>& recs) = 0;
    virtual void WriteHighlightRec(qint32 session, TOxHighlightRec& rec) = 0;
    // Also removes the page's document row with its last highlight.
    virtual void DeleteHighlightRec(qint32 session, const QString& hltId) = 0;
    virtual bool FindHighlightedDoc(qint32 session, const QString& url, bool withContent, TOxHighlightedDocRec& rec)
        = 0;
    virtual void WriteHighlightedDocRec(qint32 session, TOxHighlightedDocRec& rec) = 0;
    // Also removes the highlights of its URL.
    virtual void DeleteHighlightedDocRec(qint32 session, qint32 docId) = 0;
    virtual void FindHighlightedDocsByUrlPrefix(qint32 session, const QString& prefix,
        QList<TOxHighlightedDocSmryRec>& recs, const TOxReposProgressEvent& progress)
        = 0;
    virtual bool ChangeHighlightedDocUrl(qint32 session, qint32 docId, const QString& newUrl) = 0;
    virtual qint32 GetHighlightedDocCount(qint32 session) = 0;
    // Up to count documents from position start in the order chosen (0 none,
    // 1 hashed URL, 2 last modified, 3 last accessed, 4 URL, 5 page title),
    // counted from the end when descending. The filter names columns of
    // HighlightedDocFilterFields.
    virtual void ListHighlightedDocs(qint32 session, qint32 start, qint32 count, bool withContent, qint32 order,
        const TOxRecordFilter& filter, bool descending, QList<TOxHighlightedDocRec>& recs)
        = 0;
    virtual qint32 CountHighlightsOfUrl(qint32 session, const QString& url) = 0;
    // Up to count of the page's highlights after skipping start of them, in
    // the order chosen (0 none, 1 hashed URL, 2 style, 3 URL, 4 annotation
    // image URL, 5 highlighted text for sorting, 6 creation date). The filter
    // names columns of HighlightFilterFields and is joined with AND.
    virtual void ListHighlightsOfUrl(qint32 session, const QString& url, qint32 start, qint32 count, qint32 order,
        const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs)
        = 0;
    virtual qint32 GetHighlightCount(qint32 session) = 0;
    virtual void ListHighlights(qint32 session, qint32 start, qint32 count, qint32 order, const TOxRecordFilter& filter,
        bool descending, QList<TOxHighlightRec>& recs)
        = 0;
    // The count highlights that follow the one keyed anchorId in the order of
    // ListHighlights (those before it when backwards, answered in the order
    // all the same): a page next to one already read, found without reading
    // the rows before it. start is the position of the page's first row,
    // which this default lists from; an agent that can seek to the key
    // overrides it.
    virtual void ListHighlightsNextTo(qint32 session, const QString& anchorId, bool backwards, qint32 start,
        qint32 count, qint32 order, const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs)
    {
        Q_UNUSED(anchorId);
        Q_UNUSED(backwards);
        ListHighlights(session, start, count, order, filter, descending, recs);
    }
    // The number of records the listings give with the filter. Without an
    // override the records are counted by listing them in pages.
    virtual qint32 CountHighlights(qint32 session, const TOxRecordFilter& filter);
    virtual qint32 CountHighlightedDocs(qint32 session, const TOxRecordFilter& filter);

    // ---- Reference format fields (no change notices) ----
    virtual bool ReadReferenceFormatFieldRec(qint32 session, qint32 fieldId, TOxReferenceFormatFieldRec& rec) = 0;
    virtual void GetReferenceFormatFields(
        qint32 session, const QString& formatId, QList<TOxReferenceFormatFieldRec>& recs)
        = 0;
    // FieldId 0 gets a new id.
    virtual void WriteReferenceFormatFieldRec(qint32 session, TOxReferenceFormatFieldRec& rec) = 0;
    virtual void DeleteReferenceFormatFieldRec(qint32 session, qint32 fieldId) = 0;

    // ---- Alarms, tasks, recurrences ----
    virtual bool ReadAlarmRec(qint32 session, const QString& id, TOxCvAlarmRec& rec) = 0;
    virtual void WriteAlarmRec(qint32 session, TOxCvAlarmRec& rec) = 0;
    virtual void DeleteAlarmRec(qint32 session, const QString& id) = 0;
    virtual bool ReadTaskRec(qint32 session, const QString& id, TOxCvTaskRec& rec) = 0;
    // A new task queues an index request for its content.
    virtual void WriteTaskRec(qint32 session, TOxCvTaskRec& rec) = 0;
    virtual void DeleteTaskRec(qint32 session, const QString& id) = 0;
    virtual qint32 GetTaskCount(qint32 session) = 0;
    // The TOxCvTaskListRec of each of the items that exists, in the order of
    // ids: a list of tasks reads a batch of them at once. This default reads
    // them one by one; an agent that reads a batch in a few statements
    // overrides it.
    virtual void ReadTaskListRecs(qint32 session, const QStringList& ids, QList<TOxCvTaskListRec>& recs)
    {
        for (const QString& id : ids) {
            TOxCvItemRec item;
            if (!ReadItemRec(session, id, item))
                continue;
            TOxCvTaskListRec rec;
            rec.Id = item.Id;
            rec.ItemType = item.ItemType;
            rec.Category = item.Category;
            TOxCvRelshipRecArray places;
            // Holding (nature bit 0) relationships leading to the item (direction bit 0).
            ReadRelshipRecs(session, id, 1, 1, places);
            std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
            for (const TOxCvRelshipRec& place : places) {
                rec.Parents << place.FromItem;
                rec.Captions << place.Caption;
            }
            QStringList recurrences;
            GetExtensionIds(session, id, 1u << 4, recurrences);
            rec.HasRecurrence = !recurrences.isEmpty();
            TOxCvRelshipRecArray embedded;
            // Embedding (nature bit 1) relationships leading from the item (direction bit 1).
            ReadRelshipRecs(session, id, 2, 2, embedded);
            std::sort(embedded.begin(), embedded.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
            for (const TOxCvRelshipRec& link : embedded) {
                TOxCvItemRec to;
                // Alarm items are of type 7.
                if (ReadItemRec(session, link.ToItem.EntityId, to) && to.ItemType == 7)
                    rec.Reminders << link.ToItem;
            }
            recs << rec;
        }
    }
    // The reminder of every task row that embeds an alarm item with a stored
    // alarm, in the order of task ids. This default walks the tasks in batches
    // and reads each alarm; an agent that reads them in a few statements
    // overrides it.
    virtual void ReadTaskReminderRecs(qint32 session, QList<TOxCvTaskReminderRec>& recs);
    // Walks the task rows that match the filter (columns of TaskFilterFields),
    // ordered by priority (order 1), percentage completed (2), status (5) or
    // storage order (any other value), from the last row when descending. The
    // iterator uses the session, which must stay open meanwhile.
    virtual std::shared_ptr<IOxTaskRecordIterator> CreateTaskIterator(
        qint32 session, qint32 order, bool descending, const TOxRecordFilter& filter)
        = 0;
    virtual bool ReadRecurrenceExtnRec(qint32 session, const QString& extnId, TOxCvRecurrenceExtnRec& rec) = 0;
    virtual void WriteRecurrenceExtnRec(qint32 session, TOxCvRecurrenceExtnRec& rec) = 0;
    virtual void DeleteRecurrenceExtnRec(qint32 session, const QString& extnId) = 0;

    // ---- Discussions and searches ----
    virtual bool ReadDiscServerRec(qint32 session, const QString& id, TOxCvDiscServerRec& rec) = 0;
    virtual void WriteDiscServerRec(qint32 session, TOxCvDiscServerRec& rec) = 0;
    virtual void DeleteDiscServerRec(qint32 session, const QString& id) = 0;
    virtual bool ReadDiscGroupRec(qint32 session, const QString& id, TOxCvDiscGroupRec& rec) = 0;
    virtual void WriteDiscGroupRec(qint32 session, TOxCvDiscGroupRec& rec) = 0;
    virtual void DeleteDiscGroupRec(qint32 session, const QString& id) = 0;
    virtual bool ReadDiscPostingRec(qint32 session, const QString& id, TOxCvDiscPostingRec& rec) = 0;
    virtual bool FindDiscPostingByMsgId(qint32 session, const QString& msgId, TOxCvDiscPostingRec& rec) = 0;
    // The postings of several message ids, one record an id that has one (the
    // one FindDiscPostingByMsgId finds). Asks one id at a time unless an agent
    // can do better.
    virtual QList<TOxCvDiscPostingRec> FindDiscPostingsByMsgIds(qint32 session, const QStringList& msgIds)
    {
        QList<TOxCvDiscPostingRec> recs;
        for (const QString& msgId : msgIds) {
            TOxCvDiscPostingRec rec;
            if (FindDiscPostingByMsgId(session, msgId, rec))
                recs << std::move(rec);
        }
        return recs;
    }
    virtual void WriteDiscPostingRec(qint32 session, TOxCvDiscPostingRec& rec) = 0;
    virtual void DeleteDiscPostingRec(qint32 session, const QString& id) = 0;
    virtual bool ReadSearchItemRec(qint32 session, const QString& id, TOxCvSearchItemRec& rec) = 0;
    virtual void WriteSearchItemRec(qint32 session, TOxCvSearchItemRec& rec) = 0;
    virtual void DeleteSearchItemRec(qint32 session, const QString& id) = 0;
};

// The local agent's own operations (the server agent has none of them).
// Callers tell the two kinds apart with dynamic_pointer_cast.
class IOxCvRepositoryLocal : public virtual IOxCvRepository {
public:
    virtual QString GetDBDirectory() = 0;
    // Affects sessions opened later.
    virtual void SetDBDirectory(const QString& folder) = 0;
    virtual QString GetPrivateDir() = 0;
    virtual void SetPrivateDir(const QString& folder) = 0;
    // Stops the keyword quick-file controller and drops its reference to the agent.
    virtual void ReleaseQuickFiles() = 0;
    // 100 at first; a word-index search stops after ten times that many texts.
    virtual qint32 GetMaxSearchResults() = 0;
    virtual void SetMaxSearchResults(qint32 value) = 0;
    // Stands in for the database-engine accessors: a read cursor over one
    // table of the session (tables numbered as the local schema). The filter
    // and the order column must name columns of that table (code 5
    // otherwise); the agent binds the values.
    virtual std::unique_ptr<IOxCvRecordCursor> OpenTableCursor(
        qint32 session, qint32 tableNumber, const TOxRecordFilter& filter, const QString& orderColumn, bool descending)
        = 0;
    // Appends up to count stored requests from firstId on, continuing at the
    // next higher id when firstId no longer exists (0: from the first);
    // answers how many.
    virtual qint32 LoadIndexRequests(qint32 session, qint32 firstId, qint32 count, QList<TOxIndexServiceReq>& reqs) = 0;
    virtual qint32 GetIndexRequestCount(qint32 session) = 0;
    // Id 0 gets the next id of the request sequence. Flushed to disk at once.
    virtual void WriteIndexRequest(qint32 session, TOxIndexServiceReq& req) = 0;
    virtual void DeleteIndexRequest(qint32 session, qint32 reqId) = 0;
    // tableNumber: one of the four word-index tables. False with both texts
    // empty when the row is missing.
    virtual bool ReadWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId, qint16& textType,
        QString& text, QString& adjacentWords)
        = 0;
    virtual void WriteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId, qint16 textType,
        const QString& text, const QString& adjacentWords)
        = 0;
    virtual void WriteWordIndexRowFromStreams(qint32 session, qint32 tableNumber, const QString& textId,
        qint16 textType, TOxStream& textStream, TOxStream& adjacentWordsStream)
        = 0;
    virtual void DeleteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId) = 0;
    // Every stored modification in id order.
    virtual void LoadKIQFModifications(qint32 session, QList<TOxKIQFModification>& mods) = 0;
    virtual qint32 GetKIQFModificationCount(qint32 session) = 0;
    // ModId 0 gets the next id of the modification sequence.
    virtual void WriteKIQFModification(qint32 session, TOxKIQFModification& mod, bool flush) = 0;
    virtual void DeleteKIQFModification(qint32 session, qint32 modId) = 0;
};
