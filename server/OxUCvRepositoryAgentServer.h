#pragma once

#include "OxUCvProtocol.h"
#include "OxUCvServices.h"
#include "OxUQMTLSIOHandlerClient.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QTimer;
class TOxLogFile;
class TOxCvRepositoryAgentServer;

// Milliseconds since some fixed point, wrapping after about 49.7 days.
using TOxTickSource = std::function<quint32()>;

// One open session of a server agent and its own transport connection.
class TOxCvRASSessionInfo {
public:
    TOxCvRASSessionInfo(qint32 handle, TOxCvRepositoryAgentServer* agent);
    ~TOxCvRASSessionInfo();

    qint32 Handle;
    TOxCvRepositoryAgentServer* Agent;
    std::unique_ptr<TOxQMTLIOHandlerClient> Transport;
    // Cached by the first GetUserId.
    QString UserId;
    std::atomic<quint32> LastPollTime { 0 };
    // Set by the poll timer on its thread, cleared by a poll on the session's.
    std::atomic<bool> PollDue { false };
    quint8 PollFlag = 1;
    // The progress event of the operation in course, if it takes one.
    TOxReposProgressEvent OnProgress;
    // The relationships of held items, asked for with the items themselves
    // when their folder's were read: whoever reads a folder's items reads
    // theirs next. Each is handed out once, and only while the session has
    // sent nothing but reads and heard of no change since (as if read then).
    std::map<QString, TOxCvRelshipRecArray> PrefetchedRelships;
};

// The storage agent of a server repository: every operation of the
// repository interface is one request to the repository server over the
// session's own secure transport. Make it with std::make_shared on the thread
// whose event loop runs the change-poll timer (the UI thread).
class TOxCvRepositoryAgentServer : public IOxCvRepositoryServer,
                                   public std::enable_shared_from_this<TOxCvRepositoryAgentServer> {
public:
    static constexpr int FailureMemoryMs = 2000;
    static constexpr int PollIntervalMs = 60000;

    TOxCvRepositoryAgentServer();
    ~TOxCvRepositoryAgentServer() override;
    TOxCvRepositoryAgentServer(const TOxCvRepositoryAgentServer&) = delete;
    TOxCvRepositoryAgentServer& operator=(const TOxCvRepositoryAgentServer&) = delete;

    // Tests move time by hand.
    void SetTickSource(const TOxTickSource& ticks);
    quint32 Ticks() const;
    // The poll timer's handler: marks the sessions whose last poll is at
    // least an interval old. Public so that a test can tick.
    void PollTimerTick();
    bool IsPollTimerEnabled() const { return FPollTimerEnabled.load(); }
    // The transport of an open session, for tests and diagnostics.
    TOxQMTLIOHandlerClient& SessionTransport(qint32 session);
    // The transport password every session is keyed with (a setting).
    static QByteArray TransportPassword();

    // ---- IOxCvRepositoryServer / IOxCvRepositoryAgentServer ----
    QString GetHostName() override;
    void SetHostName(const QString& value) override;
    qint32 GetPort() override;
    void SetPort(qint32 value) override;
    QString GetUserName() override;
    void SetUserName(const QString& value) override;
    QString GetPassword() override;
    void SetPassword(const QString& value) override;
    QString GetAuthenticationMethod() override;
    void SetAuthenticationMethod(const QString& value) override;
    QString GetDatabaseName() override;
    void SetDatabaseName(const QString& value) override;
    quint8 GetEncryptTransmission() override;
    void SetEncryptTransmission(quint8 value) override;
    qint32 GetConnectTimeout() override;
    void SetConnectTimeout(qint32 milliseconds) override;
    qint32 GetReadTimeout() override;
    void SetReadTimeout(qint32 milliseconds) override;
    void SetConnectionParams(const QString& hostName, qint32 port, const QString& userName, const QString& password,
        const QString& authenticationMethod, const QString& databaseName, qint32 encryptionMode, qint32 connectTimeout,
        qint32 readTimeout) override;
    void GetServiceInfo(qint32 session, TOxServiceInfoRec& info) override;
    void GetAuthServerInfo(qint32 session, QString& hostName, qint32& port) override;
    void DisconnectSession(qint32 session) override;
    void ReconnectSession(qint32 session) override;
    void Reconnect(qint32 session) override { ReconnectSession(session); }
    bool TestConnection(qint32 session) override;
    quint8 GetSessionPollFlag(qint32 session) override;
    void SetSessionPollFlag(qint32 session, quint8 value) override;

    // ---- Agent, events and sessions ----
    QString GetReposId() override;
    qint32 GetReposVersion() override;
    bool IsServerRepository() override { return true; }
    qint32 GetSessionCount() override;
    TOxReposChangeEvent GetOnChange() override;
    void SetOnChange(const TOxReposChangeEvent& handler) override;
    TOxReposNotifyEvent GetOnChangesBegin() override;
    void SetOnChangesBegin(const TOxReposNotifyEvent& handler) override;
    TOxReposNotifyEvent GetOnChangesEnd() override;
    void SetOnChangesEnd(const TOxReposNotifyEvent& handler) override;
    TOxReposPasswordEvent GetOnPassword() override;
    void SetOnPassword(const TOxReposPasswordEvent& handler) override;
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

    // The change poll of one session (request 250).
    void PollChanges(qint32 session);

    // ---- Items and document content ----
    bool ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec) override;
    void WriteItemRec(qint32 session, TOxCvItemRec& rec) override;
    void DeleteItemRec(qint32 session, const QString& id) override;
    void GetItemIdsByType(qint32 session, quint8 itemType, QStringList& ids) override;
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

    // ---- Relationships ----
    bool ReadRelshipRec(qint32 session, const QString& id, TOxCvRelshipRec& rec) override;
    void WriteRelshipRec(qint32 session, TOxCvRelshipRec& rec) override;
    void DeleteRelshipRec(qint32 session, const QString& id) override;
    void GetRelshipIds(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids) override;
    void ReadRelshipRecs(
        qint32 session, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs) override;
    // The relationships in one request, then the held items' records asked
    // for together (see ReadItemRecs).
    void ReadRelshipRecsAndChildren(qint32 session, const QString& itemId, TOxCvRelshipRecArray& relships,
        QList<TOxCvItemRec>& children) override;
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
    // One id at a time over the wire; an id named twice is asked once.
    QList<TOxCvDiscPostingRec> FindDiscPostingsByMsgIds(qint32 session, const QStringList& msgIds) override;
    void WriteDiscPostingRec(qint32 session, TOxCvDiscPostingRec& rec) override;
    void DeleteDiscPostingRec(qint32 session, const QString& id) override;
    bool ReadSearchItemRec(qint32 session, const QString& id, TOxCvSearchItemRec& rec) override;
    void WriteSearchItemRec(qint32 session, TOxCvSearchItemRec& rec) override;
    void DeleteSearchItemRec(qint32 session, const QString& id) override;

    // The task iterator's requests (405 to 407), on the iterator's session.
    void TaskIteratorFirst(qint32 session, qint32 iteratorId);
    qint32 TaskIteratorNext(qint32 session, qint32 iteratorId, qint32 maxCount, QList<TOxCvTaskRec>* list);
    void TaskIteratorFree(qint32 session, qint32 iteratorId);

private:
    // What an operation's failure text names besides the host.
    struct TFailArgs {
        // No member initialisers: clang cannot use them in the default
        // arguments below, which the enclosing class declares.
        TFailArgs()
            : Int(0)
        {
        }
        TFailArgs(const QString& text, qint64 number = 0, const QString& second = {})
            : Text(text)
            , Int(number)
            , Second(second)
        {
        }
        QString Text;
        qint64 Int;
        QString Second;
    };

    TOxCvRASSessionInfo& FindSession(qint32 handle);
    // Writes the request, performs it and reads the answer. False when the
    // operation accepts "not found" and the server answered it (nothing read).
    template <TOxCvOp Op>
    bool Call(qint32 handle, typename TOxCvShape<Op>::Request& request, typename TOxCvShape<Op>::Answer& answer,
        const TFailArgs& args = {});
    template <TOxCvOp Op> bool Call(qint32 handle, const TFailArgs& args = {});
    // The repository error code of performing the request in the send stream;
    // the answer's fields follow in the receive stream when it is 0.
    int Perform(TOxCvRASSessionInfo& session);
    [[noreturn]] void RaiseFailure(
        TOxCvRASSessionInfo& session, const TOxCvOpInfo& info, int code, const TFailArgs& args);
    // Runs an operation that takes a progress event; false when the event
    // aborted before anything was sent.
    bool WithProgress(
        TOxCvRASSessionInfo& session, const TOxReposProgressEvent& progress, const std::function<void()>& operation);
    void ServerCallback(TOxCvRASSessionInfo& session);
    void PollIfDue(qint32 handle);
    void PollAfterCommit(qint32 handle);
    void SetPollTimerEnabled(bool enabled);
    template <TOxCvOp Op, class R> bool ReadRecord(qint32 session, const QString& id, R& rec);
    // The items found of these ids, in their order. The protocol reads one
    // item a request, so the requests go out a batch at a time, each batch in
    // one write and its answers read after it: one wait for a batch, not one
    // for each item. An item the batch could not read is asked for alone;
    // one that fails that way is left out, to fail when it is asked for.
    void ReadItemRecs(qint32 session, const QStringList& ids, QList<TOxCvItemRec>& recs);
    // The same, with each item's relationships (all natures, both ways) asked
    // for in the same batches and kept for the session's next read of them.
    void ReadItemRecs(qint32 session, const QStringList& ids, QList<TOxCvItemRec>& recs, bool withRelships);
    static constexpr size_t MaxPrefetchedRelships = 4096;
    template <TOxCvOp Op, class R> void StoreRecord(qint32 session, R& rec, QString& storedId);
    template <TOxCvOp Op> void Erase(qint32 session, const QString& id);
    template <TOxCvOp Op, class Request>
    void ReadTextList(qint32 session, Request& request, QStringList& ids, const TFailArgs& args = {});
    template <TOxCvOp Op>
    void ListChunk(qint32 session, TOxCvChunkRequest& request, qint32 order, const TOxRecordFilter& filter,
        typename TOxCvShape<Op>::Answer& answer);

    mutable std::mutex FSettingsLock;
    QString FRepositoryId;
    QString FHostName;
    qint32 FPort = 0;
    QString FUserName;
    QString FPassword;
    QString FDatabaseName;
    quint8 FEncryptTransmission = 0;
    QString FAuthenticationMethod;
    qint32 FReposVersion = 0;
    std::atomic<qint32> FConnectTimeout { 20000 };
    std::atomic<qint32> FReadTimeout { 60000 };

    mutable std::mutex FSessionsLock;
    std::map<qint32, std::unique_ptr<TOxCvRASSessionInfo>> FSessions;
    std::atomic<qint32> FLastHandle { 0 };

    // The open-failure memory.
    std::mutex FFailureLock;
    bool FFailed = false;
    quint32 FFailureTime = 0;
    std::exception_ptr FFailure;

    mutable std::mutex FEventsLock;
    TOxReposChangeEvent FOnChange;
    TOxReposNotifyEvent FOnChangesBegin;
    TOxReposNotifyEvent FOnChangesEnd;
    TOxReposPasswordEvent FOnPassword;

    TOxTickSource FTicks;
    std::unique_ptr<QTimer> FPollTimer;
    std::atomic<bool> FPollTimerEnabled { false };
    // Keeps the process's transport log while this agent lives.
    std::shared_ptr<TOxLogFile> FTransportLog;
};

// The repositories controller makes its server agents through this factory;
// the program installs it at start.
void InstallServerRepositoryAgentFactory();
