/*
 * Stands in for a database behind the repository interface, so that tests can run record
 * operations, watch them and make them fail. A caller opens a session and passes its handle to the
 * record methods, which work on ordered maps owned by the agent and shared by its sessions. The
 * private row primitives are the common path to those maps, with fault injection and the write log
 * beside them. Change notices and index requests take a second path: they wait in the session
 * while its transaction is open and are handed over once it commits. One lock guards the rows and
 * another the sessions, and handlers are called with the data lock released, so they can call back
 * into the agent.
 */
#pragma once

#include "OxUCvRepository.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A repository agent that keeps its rows in memory, for the item model's
// tests. It keeps the local agent's contract: sessions with handles from 1,
// one transaction per session whose change notices are held in the session's
// change-event queue and delivered after the commit (between OnChangesBegin
// and OnChangesEnd) or dropped at rollback, rollback restoring every row the
// session wrote, upserts that give an empty key a new GUID text, and the
// cascading deletes of items and relationships. Operations that the item
// model does not use raise code 12 "... is not supported by the in-memory
// repository agent".
//
// Rows written by one session are seen by every other session at once, also
// inside an open transaction: there is no isolation between sessions.
class TOxMemRepositoryAgent : public IOxCvRepositoryLocal {
public:
    // An empty repository id makes a new GUID text.
    explicit TOxMemRepositoryAgent(const QString& repositoryId = {});
    // Sessions are held through shared_ptr, which lets TSession stay an incomplete type in this
    // header. With unique_ptr, the code that destroys the session map would need the full
    // definition of TSession.
    ~TOxMemRepositoryAgent() override;

    // Copying is ruled out because an agent owns its locks, its sessions and its rows. A copy
    // would give two stores under one repository id, with session handles that fit just one of
    // them.
    TOxMemRepositoryAgent(const TOxMemRepositoryAgent&) = delete;
    TOxMemRepositoryAgent& operator=(const TOxMemRepositoryAgent&) = delete;

    // ---- For tests ----

    // Every row write and delete in the order made, as "<operation> <key>",
    // e.g. "WriteItemRec {..}", "DeleteRelshipRec {..}"; rolled-back ones stay.
    QStringList GetWriteLog() const;
    // Useful between the set-up of a test and the step it checks, so that the log then compared
    // holds the writes of that step alone.
    void ClearWriteLog();
    // Asked before each row write or delete with the operation name and key;
    // answering true makes the operation raise EOxRepositoryException
    // "Injected fault: <operation> <key>" (code 2) without touching the row.
    void SetWriteFault(const std::function<bool(const QString& operation, const QString& key)>& fault);
    // The transaction belongs to the session, not to the agent: with session 1 inside a
    // transaction and session 2 outside one, the answers differ although both work on the same
    // rows.
    bool InTransaction(qint32 session) const;
    // The index requests handed to the index service (at once, or at commit).
    QList<TOxIndexServiceReq> GetPostedIndexRequests() const;
    // Takes no session because the rows are common to the sessions, so relationships written
    // inside a transaction that is still open are counted too. Comparing the count before and
    // after an item delete shows whether the cascade removed the relationships as well.
    qint32 GetRelationshipCount() const;
    qint32 GetExtensionCount() const;
    // Returns the bytes as a value, so a later write to the same item does not change an array
    // that a test already holds.
    QByteArray GetContent(const QString& itemId) const;

    // ---- IOxCvRepository: agent, events and sessions ----
    QString GetReposId() override;
    qint32 GetReposVersion() override;
    bool IsServerRepository() override;
    qint32 GetSessionCount() override;
    TOxReposChangeEvent GetOnChange() override;
    // There is room for one handler, so setting a second replaces the first. A caller that wants
    // to keep the earlier handler has to fetch it with GetOnChange and call it from the new one.
    void SetOnChange(const TOxReposChangeEvent& handler) override;
    TOxReposNotifyEvent GetOnChangesBegin() override;
    void SetOnChangesBegin(const TOxReposNotifyEvent& handler) override;
    TOxReposNotifyEvent GetOnChangesEnd() override;
    void SetOnChangesEnd(const TOxReposNotifyEvent& handler) override;
    TOxReposPasswordEvent GetOnPassword() override;
    void SetOnPassword(const TOxReposPasswordEvent& handler) override;
    // The handle returned here is the key to the rest of the interface: transactions, held notices
    // and held index requests are kept per handle.
    qint32 OpenSession() override;
    void CloseSession(qint32 session) override;
    QString GetRepositoryId(qint32 session) override;
    QString GetUserId(qint32 session) override;
    // Covers this session alone. Other sessions see the rows at once but hear of them later: if
    // session 1 writes an item in a transaction, session 2 can read it straight away, while the
    // notice comes after the commit. After a rollback no notice comes, although session 2 may have
    // read the row.
    bool StartTransaction(qint32 session) override;
    // The transaction has to be over before the held notices go out. ReportChange holds notices
    // while a transaction is open, so a write made by a handler during delivery would otherwise be
    // queued again instead of being reported.
    void CommitTransaction(qint32 session) override;
    // Each row has to return to its state before the transaction's first write to it, not before
    // the last. A row that held 1 and was written as 2 and then 3 must end as 1, a row added in
    // the transaction must go, and a deleted one must come back.
    void RollbackTransaction(qint32 session) override;
    void RefreshDatasets(qint32 session) override;
    qint32 SessionCtl(
        qint32 session, qint32 option, const void* input, qint32 inputSize, void* output, qint32& outSize) override;
    void PostIndexServiceReq(qint32 session, quint8 reqType, const QString& entityId, quint8 entityType,
        qint32 entitySubtype, const QString& text) override;
    qint32 GetNumPendingIndexServiceReqs(qint32 session) override;
    qint32 GetItemCount(qint32 session, bool documentsOnly) override;
    QString GetRootItemId(qint32 session) override;

    // ---- Items and document content ----
    bool ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec) override;
    // The record is passed by non-const reference because a new key is handed back in it. Writing
    // a record with an empty id adds a row and fills in the id; writing the same record again then
    // updates that row instead of adding a second one.
    void WriteItemRec(qint32 session, TOxCvItemRec& rec) override;
    // An item is spread over several tables, so the delete has to reach further than the base row:
    // to the row of its kind, its extensions and its relationships. DeleteItemKindRows and
    // DeleteItemExtensions cover the first two.
    void DeleteItemRec(qint32 session, const QString& id) override;
    void GetItemIdsByType(qint32 session, quint8 itemType, QStringList& ids) override;
    bool ReadDocBaseItemRec(qint32 session, const QString& id, TOxCvDocBaseItemRec& rec) override;
    void WriteDocBaseItemRec(qint32 session, TOxCvDocBaseItemRec& rec) override;
    void DeleteDocBaseItemRec(qint32 session, const QString& id) override;
    // The caller owns the returned stream until it gives it back through ReleaseContentStream.
    std::unique_ptr<TOxStream> OpenContentReadStream(qint32 session, const QString& id) override;
    void ReleaseContentStream(qint32 session, std::unique_ptr<TOxStream> stream) override;
    std::unique_ptr<TOxStream> OpenContentWriteStream(qint32 session, const QString& id) override;
    // Takes the stream by value, so the caller has to move it in and is left with a null pointer.
    // Hand the stream back here instead of letting the unique_ptr destroy it, because this call is
    // where the agent gets the written stream back.
    void CloseContentWriteStream(qint32 session, std::unique_ptr<TOxStream> stream) override;
    bool ReadFileItemRec(qint32 session, const QString& id, TOxCvFileItemRec& rec) override;
    void WriteFileItemRec(qint32 session, TOxCvFileItemRec& rec) override;
    void DeleteFileItemRec(qint32 session, const QString& id) override;
    bool FindFileItemsByUrlHash(qint32 session, qint32 hash, QStringList& ids) override;
    bool FindFileItemsByUrl(qint32 session, const QString& url, QStringList& ids) override;
    bool FindFileItemsByUrlPrefix(
        qint32 session, const QString& prefix, QStringList& ids, const TOxReposProgressEvent& progress) override;

    // ---- Relationships ----
    bool ReadRelshipRec(qint32 session, const QString& id, TOxCvRelshipRec& rec) override;
    void WriteRelshipRec(qint32 session, TOxCvRelshipRec& rec) override;
    // Association and trash records lie in tables of their own beside the relationships, so the
    // cascade has to remove them as separate rows. Otherwise they would stay behind under the id
    // of a relationship that is gone.
    void DeleteRelshipRec(qint32 session, const QString& id) override;
    void GetRelshipIds(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids) override;
    void ReadRelshipRecs(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs) override;
    bool HasChildRelships(qint32 session, const QString& itemId) override;
    bool ReadAssociationRec(qint32 session, const QString& id, TOxCvAssociationRec& rec) override;
    void WriteAssociationRec(qint32 session, TOxCvAssociationRec& rec) override;
    void DeleteAssociationRec(qint32 session, const QString& id) override;
    bool ReadTrashRelshipRec(qint32 session, const QString& id, TOxCvTrashRelshipRec& rec) override;
    void WriteTrashRelshipRec(qint32 session, TOxCvTrashRelshipRec& rec) override;
    void DeleteTrashRelshipRec(qint32 session, const QString& id) override;

    // ---- Extensions ----
    bool ReadExtensionRec(qint32 session, const QString& id, TOxCvExtensionRec& rec) override;
    void GetExtensionIds(qint32 session, const QString& itemId, quint32 extnTypes, QStringList& ids) override;
    void ReadExtensionRecs(
        qint32 session, const QString& itemId, quint32 extnTypes, TOxCvExtensionRecArray& recs) override;
    void WriteExtensionRec(qint32 session, TOxCvExtensionRec& rec) override;
    void DeleteExtensionRec(qint32 session, const QString& id) override;

    // ---- Categories, association captions and search ----
    void GetCategories(qint32 session, QStringList& categories) override;
    // Takes the whole list, which is stored as one value. To add a single category, a caller has
    // to read the list, extend it and write it back; two sessions doing so at once can lose one of
    // the additions.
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

    // ---- Custom attributes ----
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

    // ---- Item and extension kinds ----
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
    // Takes no item id, so it looks at the lock extensions of the whole repository, not at those
    // of one item.
    void GetLockExtnIds(qint32 session, QStringList& extnIds) override;
    bool ReadDynSiteParamRec(qint32 session, const QString& id, TOxDynSiteParamRec& rec) override;
    void ReadDynSiteParamRecs(qint32 session, TOxDynSiteParamRecArray& recs) override;
    void WriteDynSiteParamRec(qint32 session, TOxDynSiteParamRec& rec) override;
    void DeleteDynSiteParamRec(qint32 session, const QString& id) override;
    bool ReadDirWatcherRec(qint32 session, const QString& id, TOxCvDirWatcherItemRec& rec) override;
    void WriteDirWatcherRec(qint32 session, TOxCvDirWatcherItemRec& rec) override;
    void DeleteDirWatcherRec(qint32 session, const QString& id) override;

    // ---- Keyword index ----
    qint32 GetQuickFileKeywordCount(qint32 session) override;
    bool GetQuickFileKeywords(qint32 session, qint32 position, qint32& firstIndex, QStringList& keywords) override;
    bool FindQuickFileKeyword(qint32 session, const QString& fullKeyword, qint32& position) override;
    bool FindQuickFileKeywordId(qint32 session, const QString& fullKeyword, qint32& kwdId) override;
    bool ReadKeywordIndexRec(qint32 session, qint32 kwdId, TOxKeywordIndexRec& rec) override;
    bool FindKeywordIndexRec(
        qint32 session, qint32 parentId, const QString& keyword, bool ignoreCase, TOxKeywordIndexRec& rec) override;
    // The keyword id is a number, so the GUID rule for empty text keys does not apply here; new
    // numbers come from the counter kept beside the keyword table.
    void WriteKeywordIndexRec(qint32 session, TOxKeywordIndexRec& rec) override;
    void DeleteKeywordIndexRec(qint32 session, qint32 kwdId) override;
    bool GetKeywordPath(qint32 session, qint32 kwdId, QList<TOxKeywordIndexRec>& path) override;
    bool ReadKeywordExtnRec(qint32 session, const QString& extnId, TOxKeywordExtnRec& rec) override;
    void WriteKeywordExtnRec(qint32 session, TOxKeywordExtnRec& rec) override;
    void DeleteKeywordExtnRec(qint32 session, const QString& extnId) override;
    void GetItemKeywordCnxns(qint32 session, qint32 kwdId, QList<TOxItemKeywordCnxnRec>& cnxns) override;

    // ---- Highlights ----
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
    void ListHighlights(qint32 session, qint32 start, qint32 count, qint32 order, const TOxRecordFilter& filter,
        bool descending, QList<TOxHighlightRec>& recs) override;

    // ---- Reference format fields ----
    bool ReadReferenceFormatFieldRec(qint32 session, qint32 fieldId, TOxReferenceFormatFieldRec& rec) override;
    void GetReferenceFormatFields(
        qint32 session, const QString& formatId, QList<TOxReferenceFormatFieldRec>& recs) override;
    void WriteReferenceFormatFieldRec(qint32 session, TOxReferenceFormatFieldRec& rec) override;
    void DeleteReferenceFormatFieldRec(qint32 session, qint32 fieldId) override;

    // ---- Alarms, tasks, recurrences ----
    bool ReadAlarmRec(qint32 session, const QString& id, TOxCvAlarmRec& rec) override;
    void WriteAlarmRec(qint32 session, TOxCvAlarmRec& rec) override;
    void DeleteAlarmRec(qint32 session, const QString& id) override;
    bool ReadTaskRec(qint32 session, const QString& id, TOxCvTaskRec& rec) override;
    void WriteTaskRec(qint32 session, TOxCvTaskRec& rec) override;
    void DeleteTaskRec(qint32 session, const QString& id) override;
    qint32 GetTaskCount(qint32 session) override;
    // The iterator is shared between its holders and lives until the last one lets go, unlike the
    // cursor of OpenTableCursor, which has a single owner.
    std::shared_ptr<IOxTaskRecordIterator> CreateTaskIterator(
        qint32 session, qint32 order, bool descending, const TOxRecordFilter& filter) override;
    bool ReadRecurrenceExtnRec(qint32 session, const QString& extnId, TOxCvRecurrenceExtnRec& rec) override;
    void WriteRecurrenceExtnRec(qint32 session, TOxCvRecurrenceExtnRec& rec) override;
    void DeleteRecurrenceExtnRec(qint32 session, const QString& extnId) override;

    // ---- Discussions and searches ----
    bool ReadDiscServerRec(qint32 session, const QString& id, TOxCvDiscServerRec& rec) override;
    void WriteDiscServerRec(qint32 session, TOxCvDiscServerRec& rec) override;
    void DeleteDiscServerRec(qint32 session, const QString& id) override;
    bool ReadDiscGroupRec(qint32 session, const QString& id, TOxCvDiscGroupRec& rec) override;
    void WriteDiscGroupRec(qint32 session, TOxCvDiscGroupRec& rec) override;
    void DeleteDiscGroupRec(qint32 session, const QString& id) override;
    bool ReadDiscPostingRec(qint32 session, const QString& id, TOxCvDiscPostingRec& rec) override;
    bool FindDiscPostingByMsgId(qint32 session, const QString& msgId, TOxCvDiscPostingRec& rec) override;
    void WriteDiscPostingRec(qint32 session, TOxCvDiscPostingRec& rec) override;
    void DeleteDiscPostingRec(qint32 session, const QString& id) override;
    bool ReadSearchItemRec(qint32 session, const QString& id, TOxCvSearchItemRec& rec) override;
    void WriteSearchItemRec(qint32 session, TOxCvSearchItemRec& rec) override;
    void DeleteSearchItemRec(qint32 session, const QString& id) override;

    // ---- IOxCvRepositoryLocal ----
    QString GetDBDirectory() override;
    // The rows live in memory whatever folder is set here; the text is kept so that it can be read
    // back.
    void SetDBDirectory(const QString& folder) override;
    QString GetPrivateDir() override;
    void SetPrivateDir(const QString& folder) override;
    void ReleaseQuickFiles() override;
    qint32 GetMaxSearchResults() override;
    void SetMaxSearchResults(qint32 value) override;
    // The caller is the sole owner of the cursor, which goes away with the returned unique_ptr.
    std::unique_ptr<IOxCvRecordCursor> OpenTableCursor(qint32 session, qint32 tableNumber,
        const TOxRecordFilter& filter, const QString& orderColumn, bool descending) override;
    qint32 LoadIndexRequests(qint32 session, qint32 firstId, qint32 count, QList<TOxIndexServiceReq>& reqs) override;
    qint32 GetIndexRequestCount(qint32 session) override;
    // Works on request rows that have numeric ids, a store separate from the list that
    // GetPostedIndexRequests gives to tests.
    void WriteIndexRequest(qint32 session, TOxIndexServiceReq& req) override;
    void DeleteIndexRequest(qint32 session, qint32 reqId) override;
    bool ReadWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId, qint16& textType, QString& text,
        QString& adjacentWords) override;
    void WriteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId, qint16 textType,
        const QString& text, const QString& adjacentWords) override;
    // The streams are passed by reference, so the caller keeps ownership, in contrast to the
    // content streams that are moved into the agent.
    void WriteWordIndexRowFromStreams(qint32 session, qint32 tableNumber, const QString& textId, qint16 textType,
        TOxStream& textStream, TOxStream& adjacentWordsStream) override;
    void DeleteWordIndexRow(qint32 session, qint32 tableNumber, const QString& textId) override;
    void LoadKIQFModifications(qint32 session, QList<TOxKIQFModification>& mods) override;
    qint32 GetKIQFModificationCount(qint32 session) override;
    void WriteKIQFModification(qint32 session, TOxKIQFModification& mod, bool flush) override;
    void DeleteKIQFModification(qint32 session, qint32 modId) override;

private:
    // State of one open session, such as the notices and index requests held for its transaction.
    // It is only declared here, so code that looks inside it needs the full definition first.
    struct TSession;
    // Gives the row primitives one shape to work on. K is deduced from both the table and the key
    // argument, so the key must have exactly the table's key type: a string literal passed for a
    // QString key does not compile.
    template <class K, class R> struct TTable {
        // The map is ordered by key, not by time of insertion. Text keys sort by character, so
        // "A10" comes before "A9", while numeric keys sort by value, 9 before 10. Erasing a row
        // makes iterators to it invalid, so a loop that deletes should collect the keys first or
        // step past the row before erasing it.
        std::map<K, R> Rows;
    };

    // Returns a shared_ptr by value, so the session object stays alive for the caller even if
    // another thread closes the session and removes it from the map meanwhile.
    std::shared_ptr<TSession> FindSession(qint32 session) const;
    // Must leave by an exception on every path, since returning from a noreturn function is
    // undefined behaviour. In exchange, a method with a result can end with this call and needs no
    // dummy return value.
    [[noreturn]] void NotSupported(const char* operation) const;

    // Row primitives; each takes the data lock for itself only, so that change
    // handlers never run under it.
    template <class K, class R> bool ReadRow(qint32 session, const TTable<K, R>& table, const K& key, R& rec);
    // True when the row was added. An empty key must have been filled by the caller.
    template <class K, class R>
    bool UpsertRow(
        qint32 session, TTable<K, R>& table, const K& key, const R& rec, const char* operation, R* previous = nullptr);
    // True when a row was deleted; previous receives it.
    template <class K, class R>
    bool DeleteRow(qint32 session, TTable<K, R>& table, const K& key, const char* operation, R* previous = nullptr);
    // Shared write path for records with a text key. The member pointer says which field of R
    // holds the key, so one template serves record types whose key fields have different names,
    // and it can put a new GUID into that field before UpsertRow gets the key. entityKind is
    // signed here but unsigned in ReportChange, where -1 would arrive as 255, so a negative value
    // must not be passed on.
    template <class R>
    void WriteKeyedRec(qint32 session, TTable<QString, R>& table, R& rec, QString R::*key, const char* operation,
        qint8 entityKind, qint32 entityType);
    // Counterpart of WriteKeyedRec for deletes. The key comes as a plain value because no record
    // is at hand, so the member pointer is not needed.
    template <class R>
    void DeleteKeyedRec(qint32 session, TTable<QString, R>& table, const QString& key, const char* operation,
        qint8 entityKind, qint32 entityType);

    // Has to run before the row is changed, because an injected fault promises that the row is
    // untouched. If it ran afterwards, a failed write outside a transaction would stay in the
    // table with nothing to undo it.
    void CheckFault(const char* operation, const QString& key);
    void LogWrite(const char* operation, const QString& key);
    // Change notices and index requests: held while the session's transaction
    // is open, else handed over at once.
    void ReportChange(qint32 session, quint8 entityKind, const QString& entityId, qint32 entityType, quint8 changeKind,
        const TOxRQId& fromId = {}, const TOxRQId& toId = {}, quint8 nature = 0);
    // Takes the same values as PostIndexServiceReq, but text may be left out when a request needs
    // none.
    void QueueIndexRequest(qint32 session, quint8 reqType, const QString& entityId, quint8 entityType,
        qint32 entitySubtype, const QString& text = {});
    // Calls handlers that may use the agent again, so neither lock should be held during the
    // calls. The handler may also close the session, and the reference to info stays valid only as
    // long as the caller keeps its shared_ptr from FindSession.
    void FlushChangeEvents(qint32 session, TSession& info);
    void FlushIndexRequests(TSession& info);
    // The type selects the table of the item's kind, and the caller has to supply it. It is lost
    // once the base row is gone, unless it was read beforehand or taken from the previous row that
    // DeleteRow hands back.
    void DeleteItemKindRows(qint32 session, const QString& itemId, quint8 itemType);
    // An extension can have a row in the general extension table and another in the table of its
    // kind, such as locks or access control. Both must go, or a repository-wide listing such as
    // GetLockExtnIds would still find extensions of a deleted item.
    void DeleteItemExtensions(qint32 session, const QString& itemId);
    // Keeps the test for item, natures and directions in one place, so that listing ids and
    // reading whole records can pick the same relationships for the same arguments.
    bool RelshipMatches(const TOxCvRelshipRec& rec, const QString& itemId, quint8 natures, quint8 directions) const;

    // Fixed at construction, so it can be read without a lock.
    const QString FRepositoryId;
    // Recursive, so a method that holds it for a longer step can still call a row primitive, which
    // locks it again on the same thread. It is mutable because const methods have to lock it too.
    mutable std::recursive_mutex FDataLock;
    // Not recursive: a method that holds it must not call another one that locks it, as a second
    // lock on the same thread is undefined behaviour.
    mutable std::mutex FSessionLock;
    std::map<qint32, std::shared_ptr<TSession>> FSessions;
    // Starts at 0, so that raising it before use gives 1 as the first handle.
    qint32 FLastHandle = 0;

    TOxReposChangeEvent FOnChange;
    TOxReposNotifyEvent FOnChangesBegin;
    TOxReposNotifyEvent FOnChangesEnd;
    TOxReposPasswordEvent FOnPassword;
    // Empty until a test sets it. Calling an empty std::function throws std::bad_function_call, so
    // it has to be tested before each call.
    std::function<bool(const QString&, const QString&)> FWriteFault;
    QStringList FWriteLog;
    QList<TOxIndexServiceReq> FPostedIndexRequests;
    QString FDBDirectory;
    QString FPrivateDir;
    qint32 FMaxSearchResults = 100;

    TTable<QString, TOxCvItemRec> FItems;
    TTable<QString, TOxCvDocBaseItemRec> FDocBaseItems;
    // Content is kept apart from the document record, so reading or writing the record does not
    // carry the bytes along.
    TTable<QString, QByteArray> FContents;
    TTable<QString, TOxCvFileItemRec> FFileItems;
    TTable<QString, TOxCvRelshipRec> FRelationships;
    TTable<QString, TOxCvAssociationRec> FAssociations;
    TTable<QString, TOxCvTrashRelshipRec> FTrashRelships;
    TTable<QString, TOxCvExtensionRec> FExtensions;
    // A list for the whole repository, stored as a single row under an int key. As a table it can
    // go through the same row primitives as the records, so a rollback can restore the old list in
    // one piece.
    TTable<int, QStringList> FCategories;
    // One row per item, with that item's whole category list as its value, so changing one
    // category means writing the list again.
    TTable<QString, QStringList> FItemCategories;
    TTable<int, QStringList> FAssnCaptions;
    TTable<QString, TOxItemCAttribSetTypeExtnRec> FCAttribSetTypeExtns;
    TTable<QString, TOxCAttribTypeItemRec> FCAttribTypes;
    TTable<QString, TOxItemCAttribValueExtnRec> FCAttribValueExtns;
    TTable<QString, TOxCvLocalRepositoryItemRec> FLocalRepositories;
    TTable<QString, TOxCvServerRepositoryItemRec> FServerRepositories;
    TTable<QString, TOxCvEmailItemRec> FEmails;
    TTable<QString, TOxCvNoteItemRec> FNotes;
    TTable<QString, TOxAccessControlExtnRec> FAccessControlExtns;
    TTable<QString, TOxLockExtnRec> FLockExtns;
    TTable<QString, TOxDynSiteParamRec> FDynSiteParams;
    TTable<QString, TOxCvDirWatcherItemRec> FDirWatchers;
    // The stored type differs from the TOxKeywordIndexRec that the interface passes, so reads and
    // writes have to convert between the two. A field added to one needs its place in that
    // conversion, or it is lost on the way.
    TTable<qint32, TOxKeywordIndexDBRec> FKeywordIndex;
    // Last number given out, kept outside the table. Taking the next id from the counter and not
    // from the row count avoids reuse: with ids 1, 2 and 3 and row 2 deleted, the count plus one
    // would give 3 again.
    qint32 FLastKeywordId = 0;
    TTable<QString, TOxKeywordExtnRec> FKeywordExtns;
    TTable<qint32, TOxReferenceFormatFieldRec> FReferenceFormatFields;
    qint32 FLastReferenceFormatFieldId = 0;
    TTable<QString, TOxCvAlarmRec> FAlarms;
    TTable<QString, TOxCvTaskRec> FTasks;
    TTable<QString, TOxCvRecurrenceExtnRec> FRecurrenceExtns;
    TTable<QString, TOxCvDiscServerRec> FDiscServers;
    TTable<QString, TOxCvDiscGroupRec> FDiscGroups;
    TTable<QString, TOxCvDiscPostingRec> FDiscPostings;
    TTable<QString, TOxCvSearchItemRec> FSearches;
    // Keyed by number, so going through the map yields requests by rising id, which suits
    // LoadIndexRequests with its first id and count.
    TTable<qint32, TOxIndexServiceReq> FIndexRequests;
    qint32 FLastIndexRequestId = 0;
};
