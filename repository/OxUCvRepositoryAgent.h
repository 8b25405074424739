#pragma once

#include "OxObjectList.h"
#include "OxPointerList.h"
#include "OxSequence.h"
#include "OxUCvChangeNotices.h"
#include "OxUCvRepository.h"
#include "OxUDBTools.h"
#include "OxUObjectPool.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

class TOxCvRepositoryAgentLocal;

// What a user is told of an engine error: the folder or file and the reason.
// The whole message, with its SQL, goes to the debug log.
QString LocalEngineErrorText(const EOxSqliteError& error);
// The same for a message box: what went wrong and where, begun with a
// capital, and where the details (the statement, the engine's codes) are.
QString OxEngineErrorForUser(const EOxSqliteError& error);

// The keyword quick-file changes a session holds until its transaction ends.
class TOxKIQFModificationList : public TOxPointerList<TOxKIQFModification> {
public:
    TOxKIQFModificationList();
    ~TOxKIQFModificationList() override;
};

// A reader that keeps an engine handle open on its session between calls
// (a content read stream). Any other use of the session releases it first,
// so that the session never works on an old snapshot.
class IOxHeldRead {
public:
    virtual ~IOxHeldRead() = default;
    // Closes the handle; the next read opens it again.
    virtual void ReleaseHeld() = 0;
    // The session goes away: the reader can read no more.
    virtual void SessionClosed() = 0;
};

// One session of the local agent: its own SQLite connection (database 0 of
// its access tool), its statement runner (query 0), its table cache, and what
// its open transaction holds back until commit. Used by one thread at a time.
class TOxCvRepDBBaseSessionInfo {
public:
    TOxCvRepDBBaseSessionInfo(TOxCvRepositoryAgentLocal& agent, std::unique_ptr<TOxDBAccessTool> accessTool);
    ~TOxCvRepDBBaseSessionInfo();

    TOxCvRepDBBaseSessionInfo(const TOxCvRepDBBaseSessionInfo&) = delete;
    TOxCvRepDBBaseSessionInfo& operator=(const TOxCvRepDBBaseSessionInfo&) = delete;

    TOxCvRepositoryAgentLocal& Agent;
    // Never 0; compared unsigned.
    quint32 Handle = 0;
    const std::unique_ptr<TOxDBAccessTool> AccessTool;

    // Held while the session's transaction is open, delivered after its
    // commit in this order, discarded by its rollback.
    TOxCvReposChangeEventQueue ChangeQueue;
    TOxIndexServiceList IndexRequests;
    TOxKIQFModificationList KIQFModifications;
    // Requests for the index service's table, stored just before the commit:
    // one insert after another into one table, not one between every two
    // rows of other tables, whose statements and pages they pushed out of
    // the processor's caches. Each leaves the list once its row is in.
    std::deque<TOxIndexServiceReq, TOxPoolAllocator<TOxIndexServiceReq>> IndexRequestsToStore;
    // Requests or modifications were stored in the open transaction: their
    // receivers are told after its commit.
    bool IndexRequestsStored = false;
    bool KIQFModificationsStored = false;
    // Readers holding a handle open on the connection; not owned.
    QList<IOxHeldRead*> HeldReads;
    void ReleaseHeldReads();
    // The caller's transaction was rolled back by the engine itself (a full
    // disk, an I/O error): writes are refused until the caller ends it.
    bool TransactionLost = false;

    // The places ReadItemsPlaces read, by item, with the natures asked. They
    // hold while the database reads as it did then: the connection's own
    // changes and the data version (which moves on another connection's
    // commit, in this process or another) are what they were. The version
    // is the connection's, as of its last transaction: one is begun for it
    // unless a read of this session ended moments before (FreshReadEnd).
    struct TPlacesRead {
        quint8 Natures = 0;
        TOxCvRelshipRecArray Places;
    };
    QHash<QString, TPlacesRead> PlacesRead;
    qint64 PlacesReadChanges = -1;
    qint64 PlacesReadVersion = -1;
    // The last answer whole, for the same list asked again (a search run
    // again, a list shown again): handed out shared, with no look-up or copy
    // per item. It holds while PlacesRead holds.
    QStringList PlacesLastAsked;
    quint8 PlacesLastNatures = 0;
    TOxCvRelshipRecArray PlacesLastAnswer;
    // When a search's reads on the connection last ended. The places read
    // next in the same user action (the search's results listed) trust the
    // data version as that read left it, once, within OxFreshReadWindow: a
    // commit the search did not see is then no older than the action.
    std::chrono::steady_clock::time_point FreshReadEnd {};

    // Progress of a long operation (the search sets them up).
    qint32 TotalSteps = 0;
    qint32 StepsDone = 0;
    TOxReposProgressEvent ProgressCallback;
    bool Aborted = false;

    TOxDBDatabase& Database() const;
    // Raises EOxSqliteError when the database is not open.
    TOxSqliteDatabase& Connection() const;
    bool InTransaction() const;
    // Query 0, the statement runner of the record operations.
    TOxDBQuery& Query() const;
    // The statement of that SQL text on query 0, prepared once per session and
    // kept: reset, bindings cleared. Asking for the same text again while its
    // rows are still being read starts it over, so a routine that recurses
    // (cascading deletes, path walks) reads its rows into a list first.
    TOxSqliteStatement& Statement(const QString& sql) const;
};

// A batch of ids read with IN: chunks of at most OxReadBatchChunk ids keep
// each statement well under the engine's bound parameters, and a chunk is
// padded with its last id to a power of two of marks (at least 8), so a few
// statement texts serve every list.
constexpr qsizetype OxReadBatchChunk = 512;
// The most items whose places a session keeps (ReadItemsPlaces).
constexpr qsizetype OxPlacesReadLimit = 16384;
// How long after a search's reads the places read next lean on them.
constexpr std::chrono::milliseconds OxFreshReadWindow { 20 };
qsizetype OxReadBatchMarks(qsizetype count);
// "?,?,...": the marks of the ids, bound from 1.
QString OxReadBatchInMarks(qsizetype marks);
void OxBindReadBatch(TOxSqliteStatement& statement, const QStringList& part, qsizetype marks);

// Sorted by handle (unsigned), owning; every access takes Lock().
class TOxCvRepDBBaseSessionList : public TOxObjectList<TOxCvRepDBBaseSessionInfo> {
public:
    TOxCvRepDBBaseSessionList();
    ~TOxCvRepDBBaseSessionList() override;

    std::mutex& Lock() { return FLock; }
    // Binary search; the caller holds the lock.
    TOxCvRepDBBaseSessionInfo* FindHandle(quint32 handle) const;

private:
    std::mutex FLock;
};

// The agent of a local repository: the 47 tables of one SQLite database in
// its database folder, beside "RepositoryId.txt" and the four counter files.
//
// Every engine error (EOxSqliteError) leaves an operation translated into
// EOxRepositoryException with code 2; a write blocked by another
// connection's write lock waits the session's busy timeout and then fails so.
//
// Where each operation is defined:
//   OxUCvRepositoryAgent.cpp   the frame: construction, Open, sessions,
//                              transactions, SessionCtl, events, counters,
//                              item counts, folders, table cursors, the
//                              repository id file.
//   OxUCvChangeNotices.cpp     change notices, index requests and quick-file
//                              modifications: ReportChange, QueueIndexRequest,
//                              QueueKIQFModification and the three flushes.
//   OxUCvAgentItemRecords.cpp  items, relationships, associations and trash
//                              relationships (the operations listed under
//                              "Item and relationship records" below) and the
//                              item-path routines.
//   OxUCvAgentTableRecords.cpp the rows of the item kinds and extension
//                              kinds with a table of their own (the
//                              operations listed under "Per-table records"),
//                              and the task iterator's operation.
//   OxUCvTaskIterator.cpp      the task iterator itself.
//   OxUCvAgentDocRecords.cpp   document content, file items, item categories
//                              and association captions.
//   OxUCvAgentHighlights.cpp   highlights and highlighted documents.
//   OxUCvAgentExtnRecords.cpp  extensions, master categories and custom
//                              attributes with their value tables.
//   OxUCvAgentIndexStorage.cpp index requests, word-index rows and quick-file
//                              modifications.
//   OxUCvAgentKeywords.cpp     keywords, keyword extensions and the
//                              quick-file look-ups.
//   OxUCvAgentPending.cpp      the search (OxUCvAgentTableRecords.cpp), not
//                              built yet: it raises code 12 "<operation> is
//                              not supported yet by the local repository agent".
class TOxCvRepositoryAgentLocal : public IOxCvRepositoryLocal {
    friend class TOxDBTaskRecordIterator;

public:
    // The counter files in the database folder.
    static const QString IndexRequestSeqFileName; // "ISReqSeq.txt"
    static const QString KIQFModSeqFileName; // "KIQFModSeq.txt"
    static const QString KeywordIndexSeqFileName; // "KeywordIndexSeq.txt"
    static const QString ReferenceFormatFieldSeqFileName; // "ReferenceFormatFieldSeq.txt"
    static const QString RepositoryIdFileName; // "RepositoryId.txt"

    // Nothing touches the disk until the first session opens.
    TOxCvRepositoryAgentLocal();
    ~TOxCvRepositoryAgentLocal() override;

    TOxCvRepositoryAgentLocal(const TOxCvRepositoryAgentLocal&) = delete;
    TOxCvRepositoryAgentLocal& operator=(const TOxCvRepositoryAgentLocal&) = delete;

    bool IsOpened() const { return FOpened.load(); }

    // The receiver of the keyword quick-file modifications (the agent's
    // quick-file controller); none drops them. ReleaseQuickFiles frees it.
    void SetQuickFileCtlr(std::unique_ptr<IOxKIQFModificationReceiver> ctlr);
    IOxKIQFModificationReceiver* GetQuickFileCtlr() const;

    // The session's engine objects, for the index service, the quick files
    // and the search. A number outside the lists raises the list index error.
    TOxDBAccessTool& GetSessionAccessTool(qint32 session);
    TOxDBDatabase& GetSessionDatabase(qint32 session, int n);
    TOxDBQuery& GetSessionQuery(qint32 session, int n);
    // The cached table object of a table number (0-46), opened when the
    // table exists, returned closed when it does not.
    TOxDBTable& GetSessionTable(qint32 session, int tableNumber);

    // A new number for naming temporary result tables.
    quint32 NextTempTableNumber();

    // Progress of a session's long operation: (steps done * 100 + step
    // percent) / total steps goes to its callback, whose abort answer is kept.
    void ReportSessionProgress(TOxCvRepDBBaseSessionInfo& session, qint32 stepPercent, bool& abort);

    // ---- Agent, events and sessions (the frame) ----
    QString GetReposId() override;
    qint32 GetReposVersion() override;
    bool IsServerRepository() override;
    qint32 GetSessionCount() override;
    TOxReposChangeEvent GetOnChange() override;
    void SetOnChange(const TOxReposChangeEvent& handler) override;
    TOxReposNotifyEvent GetOnChangesBegin() override;
    void SetOnChangesBegin(const TOxReposNotifyEvent& handler) override;
    TOxReposNotifyEvent GetOnChangesEnd() override;
    void SetOnChangesEnd(const TOxReposNotifyEvent& handler) override;
    TOxReposPasswordEvent GetOnPassword() override;
    void SetOnPassword(const TOxReposPasswordEvent& handler) override;
    // Whether later sessions open with the key the first password gave
    // (the default), or each session asks for its password: a server whose
    // clients each have to give it turns the keeping off. Off also forgets
    // the key kept.
    void SetKeepsKey(bool keeps);
    // A secret of the key the encrypted file opened with, for what is kept
    // beside the repository (TOxSqliteKey::KeyedSecret); empty for a plain
    // repository, or before a session opened it.
    QByteArray KeyedSecret(const QByteArray& label) const;
    qint32 OpenSession() override;
    void CloseSession(qint32 session) override;
    QString GetRepositoryId(qint32 session) override;
    QString GetUserId(qint32 session) override;
    bool StartTransaction(qint32 session) override;
    void CommitTransaction(qint32 session) override;
    void RollbackTransaction(qint32 session) override;
    void RefreshDatasets(qint32 session) override;
    qint32 SessionCtl(
        qint32 session, qint32 option, const void* input, qint32 inputSize, void* output, qint32& outSize) override;
    void PostIndexServiceReq(qint32 session, quint8 reqType, const QString& entityId, quint8 entityType,
        qint32 entitySubtype, const QString& text) override;
    qint32 GetNumPendingIndexServiceReqs(qint32 session) override;
    qint32 GetItemCount(qint32 session, bool documentsOnly) override;
    QString GetRootItemId(qint32 session) override;
    QString GetDBDirectory() override;
    void SetDBDirectory(const QString& folder) override;
    QString GetPrivateDir() override;
    void SetPrivateDir(const QString& folder) override;
    void ReleaseQuickFiles() override;
    qint32 GetMaxSearchResults() override;
    void SetMaxSearchResults(qint32 value) override;
    std::unique_ptr<IOxCvRecordCursor> OpenTableCursor(qint32 session, qint32 tableNumber,
        const TOxRecordFilter& filter, const QString& orderColumn, bool descending) override;

    // A condition as SQL: Sql with "?" parameters, Values their values in order.
    struct TOxSqlCondition {
        QString Sql;
        QList<QVariant> Values;
    };
    // A caller's filter over a table of the schema: its conditions joined by
    // AND (empty Sql for an empty filter), every value bound and in the
    // stored form of its column, text patterns with their LIKE wildcards
    // escaped. A field that is not among allowedFields, or not a column of
    // the table, raises code 5.
    static TOxSqlCondition BuildRecordFilter(
        int tableNumber, const TOxRecordFilter& filter, const QStringList& allowedFields);
    // Binds the values of a condition to parameters firstParameter, ...
    static void BindConditionValues(
        TOxSqliteStatement& statement, const QList<QVariant>& values, int firstParameter = 1);

    // ---- Item and relationship records (OxUCvAgentItemRecords.cpp) ----
    bool ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec) override;
    // A statement per 512 items.
    void ReadItemRecs(qint32 session, const QStringList& ids, QList<TOxCvItemRec>& recs) override;
    void WriteItemRec(qint32 session, TOxCvItemRec& rec) override;
    void DeleteItemRec(qint32 session, const QString& id) override;
    void GetItemIdsByType(qint32 session, quint8 itemType, QStringList& ids) override;
    bool ReadRelshipRec(qint32 session, const QString& id, TOxCvRelshipRec& rec) override;
    void WriteRelshipRec(qint32 session, TOxCvRelshipRec& rec) override;
    void DeleteRelshipRec(qint32 session, const QString& id) override;
    void GetRelshipIds(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids) override;
    // Keyset paging over the index of the From end and the id: a page of a
    // folder's children costs the page, not the folder.
    void GetRelshipIdsPage(qint32 session, const QString& itemId, quint8 natures, quint8 directions,
        const QString& afterId, int maxCount, QStringList& ids) override;
    void ReadRelshipRecs(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs) override;
    // A few statements for the whole list.
    void ReadItemsPlaces(
        qint32 session, const QStringList& itemIds, quint8 natures, TOxCvRelshipRecArray& recs) override;
    // One statement: the relationships joined with the items they hold.
    void ReadRelshipRecsAndChildren(
        qint32 session, const QString& itemId, TOxCvRelshipRecArray& relships, QList<TOxCvItemRec>& children) override;
    // The same statement, each held item's extension ids read beside it.
    bool ReadFolderRows(qint32 session, const QString& itemId, quint32 extnTypes, const TFolderRow& row) override;
    bool HasChildRelships(qint32 session, const QString& itemId) override;
    bool ReadAssociationRec(qint32 session, const QString& id, TOxCvAssociationRec& rec) override;
    void WriteAssociationRec(qint32 session, TOxCvAssociationRec& rec) override;
    void DeleteAssociationRec(qint32 session, const QString& id) override;
    bool ReadTrashRelshipRec(qint32 session, const QString& id, TOxCvTrashRelshipRec& rec) override;
    void WriteTrashRelshipRec(qint32 session, TOxCvTrashRelshipRec& rec) override;
    void DeleteTrashRelshipRec(qint32 session, const QString& id) override;
    // Relationship selection as SQL over Relationships. natures: bit n for
    // nature n, none or all three meaning every nature; ends: bit 0 the
    // relationships leading to the item, bit 1 those leading from it. An
    // empty end set raises code 5 "Error filtering item relationships:
    // RelationshipEnds is empty".
    static TOxSqlCondition BuildRelshipFilter(const QString& itemId, quint8 natures, quint8 ends);
    // Every path from a root (an item without holding or embedding parent)
    // down to the item: the root first, the item last. The list is cleared
    // first; a path stops at an item already on it.
    void GetItemPaths(qint32 session, const QString& itemId, QList<QStringList>& paths);
    // The paths that pass through viaId.
    void GetItemPathsThrough(qint32 session, const QString& itemId, const QString& viaId, QList<QStringList>& paths);
    // Removes every path whose entry below the root is the Deleted Items folder.
    static void DropDeletedItemsPaths(QList<QStringList>& paths);
    bool HasPathOutsideDeletedItems(qint32 session, const QString& itemId);

    // ---- Per-table records (OxUCvAgentTableRecords.cpp) ----
    bool ReadLocalRepositoryRec(qint32 session, const QString& id, TOxCvLocalRepositoryItemRec& rec) override;
    void WriteLocalRepositoryRec(qint32 session, TOxCvLocalRepositoryItemRec& rec) override;
    void DeleteLocalRepositoryRec(qint32 session, const QString& id) override;
    bool ReadServerRepositoryRec(qint32 session, const QString& id, TOxCvServerRepositoryItemRec& rec) override;
    void WriteServerRepositoryRec(qint32 session, TOxCvServerRepositoryItemRec& rec) override;
    void DeleteServerRepositoryRec(qint32 session, const QString& id) override;
    bool ReadEmailRec(qint32 session, const QString& id, TOxCvEmailItemRec& rec) override;
    void WriteEmailRec(qint32 session, TOxCvEmailItemRec& rec) override;
    void DeleteEmailRec(qint32 session, const QString& id) override;
    bool ReadNoteRec(qint32 session, const QString& id, TOxCvNoteItemRec& rec) override;
    void WriteNoteRec(qint32 session, TOxCvNoteItemRec& rec) override;
    void DeleteNoteRec(qint32 session, const QString& id) override;
    bool ReadAccessControlExtnRec(qint32 session, const QString& extnId, TOxAccessControlExtnRec& rec) override;
    void WriteAccessControlExtnRec(qint32 session, TOxAccessControlExtnRec& rec) override;
    void DeleteAccessControlExtnRec(qint32 session, const QString& extnId) override;
    void ReadItemAccessControlRecs(qint32 session, const QString& itemId, TOxAccessControlExtnRecArray& recs) override;
    bool ReadLockExtnRec(qint32 session, const QString& extnId, TOxLockExtnRec& rec) override;
    void WriteLockExtnRec(qint32 session, TOxLockExtnRec& rec) override;
    void DeleteLockExtnRec(qint32 session, const QString& extnId) override;
    void GetLockExtnIds(qint32 session, QStringList& extnIds) override;
    bool ReadDynSiteParamRec(qint32 session, const QString& id, TOxDynSiteParamRec& rec) override;
    void ReadDynSiteParamRecs(qint32 session, TOxDynSiteParamRecArray& recs) override;
    void WriteDynSiteParamRec(qint32 session, TOxDynSiteParamRec& rec) override;
    void DeleteDynSiteParamRec(qint32 session, const QString& id) override;
    bool ReadDirWatcherRec(qint32 session, const QString& id, TOxCvDirWatcherItemRec& rec) override;
    void WriteDirWatcherRec(qint32 session, TOxCvDirWatcherItemRec& rec) override;
    void DeleteDirWatcherRec(qint32 session, const QString& id) override;
    bool ReadReferenceFormatFieldRec(qint32 session, qint32 fieldId, TOxReferenceFormatFieldRec& rec) override;
    void GetReferenceFormatFields(
        qint32 session, const QString& formatId, QList<TOxReferenceFormatFieldRec>& recs) override;
    void WriteReferenceFormatFieldRec(qint32 session, TOxReferenceFormatFieldRec& rec) override;
    void DeleteReferenceFormatFieldRec(qint32 session, qint32 fieldId) override;
    bool ReadAlarmRec(qint32 session, const QString& id, TOxCvAlarmRec& rec) override;
    void WriteAlarmRec(qint32 session, TOxCvAlarmRec& rec) override;
    void DeleteAlarmRec(qint32 session, const QString& id) override;
    bool ReadTaskRec(qint32 session, const QString& id, TOxCvTaskRec& rec) override;
    void WriteTaskRec(qint32 session, TOxCvTaskRec& rec) override;
    void DeleteTaskRec(qint32 session, const QString& id) override;
    qint32 GetTaskCount(qint32 session) override;
    void ReadTaskListRecs(qint32 session, const QStringList& ids, QList<TOxCvTaskListRec>& recs) override;
    void ReadTaskReminderRecs(qint32 session, QList<TOxCvTaskReminderRec>& recs) override;
    std::shared_ptr<IOxTaskRecordIterator> CreateTaskIterator(
        qint32 session, qint32 order, bool descending, const TOxRecordFilter& filter) override;
    bool ReadRecurrenceExtnRec(qint32 session, const QString& extnId, TOxCvRecurrenceExtnRec& rec) override;
    void WriteRecurrenceExtnRec(qint32 session, TOxCvRecurrenceExtnRec& rec) override;
    void DeleteRecurrenceExtnRec(qint32 session, const QString& extnId) override;
    bool ReadDiscServerRec(qint32 session, const QString& id, TOxCvDiscServerRec& rec) override;
    void WriteDiscServerRec(qint32 session, TOxCvDiscServerRec& rec) override;
    void DeleteDiscServerRec(qint32 session, const QString& id) override;
    bool ReadDiscGroupRec(qint32 session, const QString& id, TOxCvDiscGroupRec& rec) override;
    void WriteDiscGroupRec(qint32 session, TOxCvDiscGroupRec& rec) override;
    void DeleteDiscGroupRec(qint32 session, const QString& id) override;
    bool ReadDiscPostingRec(qint32 session, const QString& id, TOxCvDiscPostingRec& rec) override;
    bool FindDiscPostingByMsgId(qint32 session, const QString& msgId, TOxCvDiscPostingRec& rec) override;
    QList<TOxCvDiscPostingRec> FindDiscPostingsByMsgIds(qint32 session, const QStringList& msgIds) override;
    void WriteDiscPostingRec(qint32 session, TOxCvDiscPostingRec& rec) override;
    void DeleteDiscPostingRec(qint32 session, const QString& id) override;
    bool ReadSearchItemRec(qint32 session, const QString& id, TOxCvSearchItemRec& rec) override;
    void WriteSearchItemRec(qint32 session, TOxCvSearchItemRec& rec) override;
    void DeleteSearchItemRec(qint32 session, const QString& id) override;

    // ---- Documents, categories, extensions, custom attributes, search, keywords, highlights, queues ----
    bool ReadDocBaseItemRec(qint32 session, const QString& id, TOxCvDocBaseItemRec& rec) override;
    void WriteDocBaseItemRec(qint32 session, TOxCvDocBaseItemRec& rec) override;
    void DeleteDocBaseItemRec(qint32 session, const QString& id) override;
    std::unique_ptr<TOxStream> OpenContentReadStream(qint32 session, const QString& id) override;
    void ReleaseContentStream(qint32 session, std::unique_ptr<TOxStream> stream) override;
    std::unique_ptr<TOxStream> OpenContentWriteStream(qint32 session, const QString& id) override;
    void CloseContentWriteStream(qint32 session, std::unique_ptr<TOxStream> stream) override;
    bool ReadFileItemRec(qint32 session, const QString& id, TOxCvFileItemRec& rec) override;
    void WriteFileItemRec(qint32 session, TOxCvFileItemRec& rec) override;
    void DeleteFileItemRec(qint32 session, const QString& id) override;
    bool FindFileItemsByUrlHash(qint32 session, qint32 hash, QStringList& ids) override;
    bool FindFileItemsByUrl(qint32 session, const QString& url, QStringList& ids) override;
    bool FindFileItemsByUrlPrefix(
        qint32 session, const QString& prefix, QStringList& ids, const TOxReposProgressEvent& progress) override;
    bool ReadExtensionRec(qint32 session, const QString& id, TOxCvExtensionRec& rec) override;
    void GetExtensionIds(qint32 session, const QString& itemId, quint32 extnTypes, QStringList& ids) override;
    void GetItemsExtensionIds(
        qint32 session, const QStringList& itemIds, quint32 extnTypes, QList<QStringList>& ids) override;
    void ReadExtensionRecs(
        qint32 session, const QString& itemId, quint32 extnTypes, TOxCvExtensionRecArray& recs) override;
    void WriteExtensionRec(qint32 session, TOxCvExtensionRec& rec) override;
    void DeleteExtensionRec(qint32 session, const QString& id) override;
    void GetCategories(qint32 session, QStringList& categories) override;
    void SetCategories(qint32 session, const QStringList& categories) override;
    void GetItemCategories(qint32 session, const QString& itemId, QStringList& categories) override;
    void SetItemCategories(qint32 session, const QString& itemId, const QStringList& categories) override;
    void DeleteItemCategories(qint32 session, const QString& itemId) override;
    void GetItemsByCategories(qint32 session, const QString& lookInItemId, const QString& categories,
        const TOxReposProgressEvent& progress, QStringList& ids) override;
    qint32 SearchItems(qint32 session, bool allItemTypes, quint8 itemType, const QString& lookInItemId,
        const TOxCvReposSearchExpression& criteria, TOxWordIndexList& results, qint32 reserved,
        bool excludeDeletedItems, qint32 maxResults, const TOxReposProgressEvent& progress, qint32& hitsFound) override;
    void GetAssnCaptions(qint32 session, QStringList& captions) override;
    void SetAssnCaptions(qint32 session, const QStringList& captions) override;
    void AddAssnCaption(qint32 session, const QString& caption) override;
    void DeleteAssnCaption(qint32 session, const QString& caption) override;
    bool ReadCAttribSetTypeExtnRec(qint32 session, const QString& extnId, TOxItemCAttribSetTypeExtnRec& rec) override;
    void WriteCAttribSetTypeExtnRec(qint32 session, TOxItemCAttribSetTypeExtnRec& rec) override;
    void DeleteCAttribSetTypeExtnRec(qint32 session, const QString& extnId) override;
    void GetItemsWithCAttribSet(qint32 session, const QString& setId, QStringList& itemIds) override;
    bool ReadCAttribTypeRec(qint32 session, const QString& id, TOxCAttribTypeItemRec& rec) override;
    void WriteCAttribTypeRec(qint32 session, TOxCAttribTypeItemRec& rec) override;
    void DeleteCAttribTypeRec(qint32 session, const QString& id) override;
    bool ReadCAttribValueExtnRec(qint32 session, const QString& extnId, TOxItemCAttribValueExtnRec& rec) override;
    void StoreItemCAttribValueExtn(qint32 session, TOxItemCAttribValueExtnRec& rec) override;
    void DeleteCAttribValueExtnRec(qint32 session, const QString& extnId) override;
    qint32 GetQuickFileKeywordCount(qint32 session) override;
    bool GetQuickFileKeywords(qint32 session, qint32 position, qint32& firstIndex, QStringList& keywords) override;
    bool FindQuickFileKeyword(qint32 session, const QString& fullKeyword, qint32& position) override;
    bool FindQuickFileKeywordId(qint32 session, const QString& fullKeyword, qint32& kwdId) override;
    bool ReadKeywordIndexRec(qint32 session, qint32 kwdId, TOxKeywordIndexRec& rec) override;
    bool FindKeywordIndexRec(
        qint32 session, qint32 parentId, const QString& keyword, bool ignoreCase, TOxKeywordIndexRec& rec) override;
    void WriteKeywordIndexRec(qint32 session, TOxKeywordIndexRec& rec) override;
    void DeleteKeywordIndexRec(qint32 session, qint32 kwdId) override;
    bool GetKeywordPath(qint32 session, qint32 kwdId, QList<TOxKeywordIndexRec>& path) override;
    // What the keyword quick files hold when they are written anew: the full
    // path of every keyword in use, with the ids of the quick-file
    // modifications those rows already show (read in one transaction).
    void ReadQuickFileKeywords(qint32 session, QList<QPair<qint32, QString>>& keywords, QList<qint32>& modIds);
    bool ReadKeywordExtnRec(qint32 session, const QString& extnId, TOxKeywordExtnRec& rec) override;
    void WriteKeywordExtnRec(qint32 session, TOxKeywordExtnRec& rec) override;
    void DeleteKeywordExtnRec(qint32 session, const QString& extnId) override;
    void GetItemKeywordCnxns(qint32 session, qint32 kwdId, QList<TOxItemKeywordCnxnRec>& cnxns) override;
    bool ReadHighlightRec(qint32 session, const QString& hltId, TOxHighlightRec& rec) override;
    void GetHighlightsOfUrl(qint32 session, const QString& url, QList<TOxHighlightRec>& recs) override;
    void WriteHighlightRec(qint32 session, TOxHighlightRec& rec) override;
    void DeleteHighlightRec(qint32 session, const QString& hltId) override;
    bool FindHighlightedDoc(qint32 session, const QString& url, bool withContent, TOxHighlightedDocRec& rec) override;
    void WriteHighlightedDocRec(qint32 session, TOxHighlightedDocRec& rec) override;
    void DeleteHighlightedDocRec(qint32 session, qint32 docId) override;
    void FindHighlightedDocsByUrlPrefix(qint32 session, const QString& prefix, QList<TOxHighlightedDocSmryRec>& recs,
        const TOxReposProgressEvent& progress) override;
    bool ChangeHighlightedDocUrl(qint32 session, qint32 docId, const QString& newUrl) override;
    qint32 GetHighlightedDocCount(qint32 session) override;
    void ListHighlightedDocs(qint32 session, qint32 start, qint32 count, bool withContent, qint32 order,
        const TOxRecordFilter& filter, bool descending, QList<TOxHighlightedDocRec>& recs) override;
    qint32 CountHighlightsOfUrl(qint32 session, const QString& url) override;
    void ListHighlightsOfUrl(qint32 session, const QString& url, qint32 start, qint32 count, qint32 order,
        const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs) override;
    qint32 GetHighlightCount(qint32 session) override;
    qint32 CountHighlights(qint32 session, const TOxRecordFilter& filter) override;
    qint32 CountHighlightedDocs(qint32 session, const TOxRecordFilter& filter) override;
    void ListHighlights(qint32 session, qint32 start, qint32 count, qint32 order, const TOxRecordFilter& filter,
        bool descending, QList<TOxHighlightRec>& recs) override;
    void ListHighlightsNextTo(qint32 session, const QString& anchorId, bool backwards, qint32 start, qint32 count,
        qint32 order, const TOxRecordFilter& filter, bool descending, QList<TOxHighlightRec>& recs) override;
    qint32 LoadIndexRequests(qint32 session, qint32 firstId, qint32 count, QList<TOxIndexServiceReq>& reqs) override;
    // Stores new requests (Id 0) in one transaction, their ids drawn in one
    // reservation before the write lock is taken (OxUCvAgentIndexBatch.cpp).
    void WriteIndexRequests(qint32 session, QList<TOxIndexServiceReq>& reqs);
    qint32 GetIndexRequestCount(qint32 session) override;
    void WriteIndexRequest(qint32 session, TOxIndexServiceReq& req) override;
    void DeleteIndexRequest(qint32 session, qint32 reqId) override;
    bool ReadWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId, qint16& textType, QString& text,
        QString& adjacentWords) override;
    void WriteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId, qint16 textType,
        const QString& text, const QString& adjacentWords) override;
    void WriteWordIndexRowFromStreams(qint32 session, qint32 tableNumber, const QString& textId, qint16 textType,
        TOxStream& textStream, TOxStream& adjacentWordsStream) override;
    void DeleteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId) override;
    void LoadKIQFModifications(qint32 session, QList<TOxKIQFModification>& mods) override;
    qint32 GetKIQFModificationCount(qint32 session) override;
    void WriteKIQFModification(qint32 session, TOxKIQFModification& mod, bool flush) override;
    void DeleteKIQFModification(qint32 session, qint32 modId) override;

protected:
    // ---- For the record operations ----

    // The session of a handle; code 4 "Local Repository: Invalid handle."
    // when no open session has it. Looked up under the session-list lock, used
    // outside it.
    TOxCvRepDBBaseSessionInfo& FindSession(qint32 session);

    // An entity of this repository.
    TOxRQId MakeEntityRQId(const QString& entityId);

    // Runs a read; an engine error leaves it as EOxRepositoryException (code 2).
    template <class F> auto RunRead(F&& work) -> decltype(work());

    // Runs a write of one or more rows. Inside the session's transaction it
    // just runs. Outside one it runs in a transaction of its own, so that a
    // cascade never stops half-way: the write lock is taken first (another
    // connection's lock is waited for, retrying until the session's busy
    // timeout, then code 2 is raised), the work is committed and what it
    // reported delivered; any error rolls it back and discards what it
    // reported.
    template <class F> auto RunWrite(TOxCvRepDBBaseSessionInfo& session, F&& work) -> decltype(work());

public:
    [[noreturn]] static void RaiseEngineError(const EOxSqliteError& error);

protected:
    // An engine error of a write in the caller's transaction. When the engine
    // has rolled that transaction back by itself, what it held is discarded
    // and the session remembers the loss until the caller ends the transaction.
    [[noreturn]] void RaiseWriteError(TOxCvRepDBBaseSessionInfo& session, const EOxSqliteError& error);
    // Code 2 for a write in a transaction the engine has rolled back.
    static void CheckTransactionNotLost(const TOxCvRepDBBaseSessionInfo& session);
    // Code 12 "<operation> is not supported yet by the local repository agent".
    [[noreturn]] static void RaiseNotSupported(const char* operation);

    // ---- Side effects of the row operations (OxUCvChangeNotices.cpp) ----

    // Whether OnChange is set.
    bool HasOnChange() const;
    // Makes a change descriptor with one change item, when OnChange is set:
    // held in the session's queue inside a transaction, else delivered at once.
    void ReportChange(TOxCvRepDBBaseSessionInfo& session, quint8 entityKind, const TOxRQId& entity, qint32 entityType,
        quint8 changeKind, const TOxRQId& firstRelated = {}, const TOxRQId& secondRelated = {}, quint8 nature = 0,
        quint8 flag = 0);
    // Held inside a transaction, else posted at once; dropped when there is
    // no index service.
    void QueueIndexRequest(TOxCvRepDBBaseSessionInfo& session, quint8 reqKind, const TOxRQId& entity, quint8 entityType,
        qint32 entitySubtype, const QString& text);
    // The caption row of the item the holding place leads to is made anew.
    void QueueItemCaptionsRequest(TOxCvRepDBBaseSessionInfo& info, const TOxCvRelshipRec& place);

    // The places of the items read from the database, item by item in the
    // list's order, each item's in id order.
    void ReadPlacesOf(TOxCvRepDBBaseSessionInfo& info, const QStringList& itemIds, quint8 natures,
        std::vector<TOxCvRelshipRecArray>& places);

    // ---- Erasing items and relationships (OxUCvAgentItemRecords.cpp) ----

    // What erasing an item needs to know of it, read beforehand with the
    // relationship that led to it. An erase only deletes, so what it lacked
    // then it still lacks at its turn; what it had is looked at again then.
    struct TOxItemEraseFacts {
        qint32 ItemType = -1; // -1: no row
        bool OtherHolders = true; // held by a relationship besides the one read
        bool HasCategories = true;
        bool HasExtensions = true;
    };
    // A relationship read before its row is deleted, with the facts of the
    // item at its To end.
    struct TOxRelshipToErase {
        TOxCvRelshipRec Rec;
        TOxItemEraseFacts ToItem;
    };
    static QList<TOxRelshipToErase> ReadRelshipsToErase(TOxCvRepDBBaseSessionInfo& info, const QString& itemId);
    // Deletes the item's rows and what hangs on them; facts null when
    // nothing was read beforehand.
    void EraseItem(TOxCvRepDBBaseSessionInfo& info, qint32 session, const QString& id, const TOxItemEraseFacts* facts);
    // What goes with a relationship whose row is gone (stored: the row as it
    // was, null when there was none): its notice, the row of its kind, and
    // the item it held once nothing else holds it.
    void RelshipRowDeleted(TOxCvRepDBBaseSessionInfo& info, qint32 session, const QString& id,
        const TOxCvRelshipRec* stored, const TOxItemEraseFacts* toItem);
    // Held inside a transaction, else handed over at once; dropped when the
    // agent has no quick-file controller.
    void QueueKIQFModification(
        TOxCvRepDBBaseSessionInfo& session, quint8 modType, qint32 kwdId, const QString& fullKeyword);

    // After the database commit. Each list is delivered whole, whatever
    // another list or one receiver raises, so nothing the committed
    // transaction produced stays held; the first error is raised afterwards.
    void DeliverHeldSideEffects(TOxCvRepDBBaseSessionInfo& session);
    void FlushChangeEvents(TOxCvRepDBBaseSessionInfo& session);
    void FlushIndexRequests(TOxCvRepDBBaseSessionInfo& session);
    void FlushKIQFModifications(TOxCvRepDBBaseSessionInfo& session);
    // After a rollback.
    void DiscardHeldSideEffects(TOxCvRepDBBaseSessionInfo& session);

    // ---- Keyword reference counts (OxUCvAgentKeywords.cpp) ----
    QList<TOxKeywordIndexRec> AdjustKeywordRefCount(
        TOxCvRepDBBaseSessionInfo& info, qint32 kwdId, qint32 delta, bool& found, qint32& newCount);
    void KeywordCameIntoUse(TOxCvRepDBBaseSessionInfo& info, qint32 kwdId);
    void KeywordsWentOutOfUse(TOxCvRepDBBaseSessionInfo& info, const QList<TOxKeywordIndexRec>& deleted);

    // ---- New ids from the counter files ----
    qint32 NextIndexRequestId();
    qint32 NextKIQFModificationId();
    // The request's row, under a new id when its own is taken.
    void StoreIndexRequest(TOxCvRepDBBaseSessionInfo& session, TOxIndexServiceReq& request);
    // The requests held for the open transaction, in the order they came.
    void StoreHeldIndexRequests(TOxCvRepDBBaseSessionInfo& session);
    // Stores a modification in the session's transaction; a new one gets an
    // id above every row waiting (OxUCvAgentIndexStorage.cpp).
    void StoreKIQFModification(TOxCvRepDBBaseSessionInfo& info, TOxKIQFModification& mod);
    qint32 NextKeywordIndexId();
    qint32 NextReferenceFormatFieldId();

    // ---- Deletes that a cascading item delete calls ----
    void DeleteItemExtensions(qint32 session, const QString& itemId);
    // Every field row of a reference format.
    void DeleteReferenceFormatFields(qint32 session, const QString& formatId);
    void DeleteCAttribTypeValues(qint32 session, const QString& typeId);
    void DeleteCAttribSetValues(qint32 session, const QString& setId);
    void DeleteCAttribSetExtnsOfSet(qint32 session, const QString& setId);
    // A value extension's own row and typed row, announced as the owner's
    // (empty when its Extensions row is gone).
    void DeleteCAttribValueRows(TOxCvRepDBBaseSessionInfo& info, const QString& extnId, const TOxRQId& owner);
    // The number of rows of a table of the schema.
    qint32 GetTableRecordCount(qint32 session, int tableNumber);

    // Until those rows are built: nothing to delete ends quietly, a row of
    // the key in the table raises the not-supported error.
    void RequireNoRowsYet(
        qint32 session, int tableNumber, const char* column, const QString& key, const char* operation);

    // ---- The frame's steps ----

    // Opens the agent on first use, then a session; answers its handle.
    virtual qint32 CreateSessionInfo();
    // Called for every new session before it is listed; does nothing here.
    virtual void AfterOpen(TOxCvRepDBBaseSessionInfo& session);
    // Reads the repository id file, making one with a new id when missing;
    // a file that exists but cannot be read raises code 2.
    virtual QString ReadRepositoryId();
    // The next handle: never 0, never one still in use.
    quint32 NewSessionHandle();
    // The handle counter's value; tests move it near the wrap-around.
    void SetLastSessionHandle(quint32 handle);

private:
    // The extension kinds 0 to 5 the mask asks for, in order; empty when it
    // asks for none of them, which selects every kind.
    static QList<qint64> ExtensionKindsAsked(quint32 extnTypes);
    // The read, write and delete of a per-table record (OxUCvAgentTableRecords.cpp):
    // the record's key is the field key points to; the notice says which
    // change descriptor a write or delete makes.
    struct TOxTableNotice;
    template <class TRec> bool ReadTableRec(qint32 session, const QVariant& key, TRec& rec);
    template <class TRec>
    void WriteTableRec(qint32 session, TRec& rec, QString TRec::*key, const TOxTableNotice& notice);
    template <class TRec> void DeleteTableRec(qint32 session, const QString& key, const TOxTableNotice& notice);

    void Open();
    // Makes the keyword quick-file controller when none was given, and starts it.
    void StartQuickFiles(qint32 session);
    void HandleSessionPassword(TOxDBSession& engineSession, bool& continueOpen);
    void KeepKey(const TOxSqliteKey& key);
    void BeginOwnTransaction(TOxCvRepDBBaseSessionInfo& session);
    void CommitOwnTransaction(TOxCvRepDBBaseSessionInfo& session);
    void RollbackOwnTransaction(TOxCvRepDBBaseSessionInfo& session) noexcept;
    // Ids drawn from a counter file a run at a time (DrawRunId).
    struct TOxIdRun {
        std::mutex Lock;
        qint64 Next = 0;
        qint64 End = 0;
        qint64 Length = 0;
    };
    qint32 DrawRunId(TOxSequence& sequence, TOxIdRun& run);
    void HoldRepositoryLock();
    void ReleaseRepositoryLock();

    std::atomic<qint32> FMaxSearchResults { 100 };

    mutable std::mutex FEventLock;
    TOxReposChangeEvent FOnChange;
    TOxReposNotifyEvent FOnChangesBegin;
    TOxReposNotifyEvent FOnChangesEnd;
    TOxReposPasswordEvent FOnPassword;
    // The key the repository's encrypted file opened with, so later sessions
    // neither derive it again nor ask for the password.
    mutable std::mutex FKeyLock;
    TOxSqliteKey FKey;
    bool FKeepsKey = true;

    std::atomic<quint32> FSessionHandleCounter { 0 };
    std::atomic<quint32> FTempTableCounter { 0 };

    TOxSequence FIndexRequestSeq;
    TOxIdRun FIndexRequestIds;
    TOxSequence FKIQFModSeq;
    TOxIdRun FKIQFModIds;
    TOxSequence FKeywordIndexSeq;
    TOxIdRun FKeywordIndexIds;
    TOxSequence FReferenceFormatFieldSeq;
    TOxIdRun FReferenceFormatFieldIds;

    mutable std::mutex FQuickFileLock;
    std::shared_ptr<IOxKIQFModificationReceiver> FQuickFileCtlr;

    mutable std::mutex FFolderLock;
    QString FRepositoryId;
    QString FDBDirectory;
    QString FPrivateDir;

    // Open runs once at a time; the thread that runs it opens its own session
    // inside it without running it again.
    std::recursive_mutex FOpenLock;
    std::atomic<bool> FOpened { false };
    // Shared while any session of the agent is open.
    std::mutex FRepositoryLockGuard;
    int FRepositoryLockUsers = 0;
    TOxRepositoryFolderLock FRepositoryLock;
    bool FOpening = false;

    // Serialises the repository id file.
    std::mutex FRepositoryIdLock;

    std::unique_ptr<TOxCvRepDBBaseSessionList> FSessions;
};

template <class F> auto TOxCvRepositoryAgentLocal::RunRead(F&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const EOxSqliteError& error) {
        RaiseEngineError(error);
    }
}

template <class F>
auto TOxCvRepositoryAgentLocal::RunWrite(TOxCvRepDBBaseSessionInfo& session, F&& work) -> decltype(work())
{
    CheckTransactionNotLost(session);
    if (session.InTransaction()) {
        try {
            return work();
        } catch (const EOxSqliteError& error) {
            RaiseWriteError(session, error);
        }
    }
    BeginOwnTransaction(session);
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            CommitOwnTransaction(session);
        } else {
            auto result = work();
            CommitOwnTransaction(session);
            return result;
        }
    } catch (const EOxSqliteError& error) {
        RollbackOwnTransaction(session);
        RaiseEngineError(error);
    } catch (...) {
        RollbackOwnTransaction(session);
        throw;
    }
}
