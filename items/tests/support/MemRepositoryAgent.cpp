/*
 * Keeps a whole repository in keyed in-memory tables, so that services can run against it without
 * a database. Typed write and delete methods go through UpsertRow and DeleteRow, which check the
 * session and the injected fault, log the write, record how to undo it and change the table. The
 * typed method then reports a change notice and, for some kinds, an index request. Inside a
 * transaction both are held in the session: a commit hands them out, while a rollback runs the
 * undo log and drops them. FSessionLock guards the session list, FDataLock the tables, logs and
 * handlers, and change handlers are called with neither lock held.
 */
#include "MemRepositoryAgent.h"

#include "OxUToolsText.h"

#include <optional>

namespace {

// Entity kinds as they travel in change notices. EntityItem and EntityRelationship also serve as
// the entity type of index requests.
constexpr quint8 EntityItem = 0;
constexpr quint8 EntityRelationship = 1;
constexpr quint8 EntityExtension = 2;
constexpr quint8 EntityKeyword = 3;
// Rows that report no change notice.
constexpr qint8 NoNotice = -1;

// Values for ReqType of an index request: a written relationship goes out as ReqAdd with its
// caption, a new or changed item description as ReqAddDescription, document content as
// ReqAddContent and a deleted item as ReqDelete.
constexpr quint8 ReqAdd = 0;
constexpr quint8 ReqDelete = 1;
constexpr quint8 ReqAddContent = 2;
constexpr quint8 ReqAddDescription = 3;

// Two overloads let the row templates log and test faults in one way for tables keyed by text and
// by number; key 12 becomes the text "12".
QString KeyText(const QString& key)
{
    return key;
}
QString KeyText(qint32 key)
{
    return QString::number(key);
}

// The content write stream remembers the item it writes for.
class TContentWriteStream : public TOxMemoryStream {
public:
    explicit TContentWriteStream(const QString& itemId)
        : ItemId(itemId)
    {
    }
    // CloseContentWriteStream gets no item id of its own and reads the target from here, so the id
    // is fixed for the life of the stream.
    const QString ItemId;
};

} // namespace

// State of one open session. The session list holds it by shared_ptr, so a call that has already
// looked it up can go on using it even if another thread closes the session meanwhile. The
// transaction flag, the undo log and the held index requests are read and changed under FDataLock.
struct TOxMemRepositoryAgent::TSession {
    qint32 Handle = 0;
    bool InTransaction = false;
    // Restores the rows this session's transaction wrote, newest last.
    std::vector<std::function<void()>> UndoLog;
    // Notices of the open transaction in the order of the writes; CommitTransaction delivers them
    // and RollbackTransaction clears them.
    TOxCvReposChangeEventQueue ChangeQueue;
    // Index requests of the open transaction, moved to FPostedIndexRequests on commit and dropped
    // on rollback.
    QList<TOxIndexServiceReq> HeldIndexRequests;
    bool StrictChangeDetection = false;
    // Takes the values 0 and 1; SessionCtl refuses anything greater.
    quint16 LockProtocol = 0;
};

// An empty id is replaced by a new GUID, so two agents created without an id can be told apart.
// The id goes into every change notice and index request and must stay the same for the life of
// the agent.
TOxMemRepositoryAgent::TOxMemRepositoryAgent(const QString& repositoryId)
    : FRepositoryId(repositoryId.isEmpty() ? NewGUIDString() : repositoryId)
{
}

TOxMemRepositoryAgent::~TOxMemRepositoryAgent() = default;

// ---- For tests ----

QStringList TOxMemRepositoryAgent::GetWriteLog() const
{
    // Each entry is the operation and the key with a space between them, such as "WriteItemRec"
    // followed by the item id. A rollback does not take entries out, so the log tells what was
    // attempted past the fault check and not what is stored now.
    std::lock_guard lock(FDataLock);
    return FWriteLog;
}

void TOxMemRepositoryAgent::ClearWriteLog()
{
    std::lock_guard lock(FDataLock);
    FWriteLog.clear();
}

// The predicate gets the operation name and the key text before a row is written or deleted;
// returning true makes that call throw. An empty function switches the faults off.
void TOxMemRepositoryAgent::SetWriteFault(const std::function<bool(const QString&, const QString&)>& fault)
{
    std::lock_guard lock(FDataLock);
    FWriteFault = fault;
}

// Throws for an unknown handle instead of answering false, and CloseSession relies on that to
// reject a handle that was already closed.
bool TOxMemRepositoryAgent::InTransaction(qint32 session) const
{
    const std::shared_ptr<TSession> info = FindSession(session);
    std::lock_guard lock(FDataLock);
    return info->InTransaction;
}

QList<TOxIndexServiceReq> TOxMemRepositoryAgent::GetPostedIndexRequests() const
{
    // Holds requests queued outside a transaction and those of committed transactions. Requests of
    // a transaction still open do not show up yet.
    std::lock_guard lock(FDataLock);
    return FPostedIndexRequests;
}

qint32 TOxMemRepositoryAgent::GetRelationshipCount() const
{
    std::lock_guard lock(FDataLock);
    return qint32(FRelationships.Rows.size());
}

qint32 TOxMemRepositoryAgent::GetExtensionCount() const
{
    std::lock_guard lock(FDataLock);
    return qint32(FExtensions.Rows.size());
}

// Gives an empty array both for an item without content and for one whose stored content is empty.
// It needs no session and also sees content written by a transaction that is still open.
QByteArray TOxMemRepositoryAgent::GetContent(const QString& itemId) const
{
    std::lock_guard lock(FDataLock);
    const auto it = FContents.Rows.find(itemId);
    return it == FContents.Rows.end() ? QByteArray() : it->second;
}

// ---- Sessions and the row primitives ----

std::shared_ptr<TOxMemRepositoryAgent::TSession> TOxMemRepositoryAgent::FindSession(qint32 session) const
{
    // FSessionLock is released on return, before the callers take FDataLock, so the two locks are
    // not nested and no lock order has to be kept. Many readers call this and ignore the result:
    // the point is the exception for a handle that is not open.
    std::lock_guard lock(FSessionLock);
    const auto it = FSessions.find(session);
    if (it == FSessions.end())
        throw EOxRepositoryException(QStringLiteral("Local Repository: Invalid handle."), reInvalidSessionHandle);
    return it->second;
}

// Throws in every case, which is why callers with a return type have no return statement after it.
// Their output parameters stay as the caller left them.
void TOxMemRepositoryAgent::NotSupported(const char* operation) const
{
    throw EOxRepositoryException(
        QStringLiteral("%1 is not supported by the in-memory repository agent").arg(QLatin1String(operation)),
        reInvalidOperation);
}

// The predicate is copied under the lock and called without it, so a test's predicate may itself
// call methods that take FDataLock, such as GetWriteLog.
void TOxMemRepositoryAgent::CheckFault(const char* operation, const QString& key)
{
    std::function<bool(const QString&, const QString&)> fault;
    {
        std::lock_guard lock(FDataLock);
        fault = FWriteFault;
    }
    const QString name = QLatin1String(operation);
    if (fault && fault(name, key))
        throw EOxRepositoryException(QStringLiteral("Injected fault: %1 %2").arg(name, key), reSystemError);
}

// The caller must already hold FDataLock; UpsertRow and DeleteRow do, which keeps the log in the
// same order as the table changes.
void TOxMemRepositoryAgent::LogWrite(const char* operation, const QString& key)
{
    FWriteLog.append(QLatin1String(operation) + QLatin1Char(' ') + key);
}

// A missing row resets rec to its defaults and returns false, so a caller that reuses a record
// does not see fields of an earlier read.
template <class K, class R>
bool TOxMemRepositoryAgent::ReadRow(qint32 session, const TTable<K, R>& table, const K& key, R& rec)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    const auto it = table.Rows.find(key);
    if (it == table.Rows.end()) {
        rec = R {};
        return false;
    }
    rec = it->second;
    return true;
}

// Inserts or replaces one row and tells whether it was new. The fault check comes before the log
// entry, the undo entry and the table change, so a failed write leaves no trace of itself. The row
// goes straight into the shared table: other sessions see it before the commit, and a transaction
// here means being able to undo, not being hidden.
template <class K, class R>
bool TOxMemRepositoryAgent::UpsertRow(
    qint32 session, TTable<K, R>& table, const K& key, const R& rec, const char* operation, R* previous)
{
    const std::shared_ptr<TSession> info = FindSession(session);
    CheckFault(operation, KeyText(key));
    std::lock_guard lock(FDataLock);
    LogWrite(operation, KeyText(key));
    const auto it = table.Rows.find(key);
    const bool added = it == table.Rows.end();
    // Stays empty for a new row. The undo step uses this to choose between putting the old row
    // back and erasing the new one.
    std::optional<R> old;
    if (!added)
        old = it->second;
    if (info->InTransaction) {
        TTable<K, R>* target = &table;
        // The lambda holds copies of the key and the old row, because the caller's references are
        // gone when a rollback runs. The table is held by pointer, as it is a member that lives as
        // long as the agent. No lock is taken inside: RollbackTransaction already holds FDataLock.
        info->UndoLog.push_back([target, key, old] {
            if (old)
                target->Rows[key] = *old;
            else
                target->Rows.erase(key);
        });
    }
    // For a new row previous is left untouched, so callers have to look at the returned flag
    // before they trust it, as WriteItemRec does with "added || ...".
    if (old && previous)
        *previous = *old;
    table.Rows[key] = rec;
    return added;
}

// Removes one row and tells whether it existed. A missing row is no error: nothing is logged, no
// undo step is added and previous is left alone. That lets the cascading deletes call this for
// rows that may not have been written. The fault check does run first, so an injected fault can
// hit the deletion of a missing row too.
template <class K, class R>
bool TOxMemRepositoryAgent::DeleteRow(
    qint32 session, TTable<K, R>& table, const K& key, const char* operation, R* previous)
{
    const std::shared_ptr<TSession> info = FindSession(session);
    CheckFault(operation, KeyText(key));
    std::lock_guard lock(FDataLock);
    const auto it = table.Rows.find(key);
    if (it == table.Rows.end())
        return false;
    LogWrite(operation, KeyText(key));
    // The copy has to be taken before the erase, since both the undo step and the caller's
    // previous come from it.
    const R old = it->second;
    if (info->InTransaction) {
        TTable<K, R>* target = &table;
        info->UndoLog.push_back([target, key, old] { target->Rows[key] = old; });
    }
    if (previous)
        *previous = old;
    table.Rows.erase(it);
    return true;
}

// Common path of the kinds whose write needs nothing beyond the row and a plain notice. The key
// field is passed as a member pointer because some records call it Id and others ExtnId. An empty
// key gets a new GUID, which the caller finds in its own record afterwards. NoNotice stores the
// row silently.
template <class R>
void TOxMemRepositoryAgent::WriteKeyedRec(qint32 session, TTable<QString, R>& table, R& rec, QString R::*key,
    const char* operation, qint8 entityKind, qint32 entityType)
{
    if ((rec.*key).isEmpty())
        rec.*key = NewGUIDString();
    const bool added = UpsertRow(session, table, rec.*key, rec, operation);
    if (entityKind != NoNotice)
        ReportChange(
            session, quint8(entityKind), rec.*key, entityType, added ? OxReposChangeAdded : OxReposChangeModified);
}

// Reports a deletion only if a row was really there, so deleting twice gives one notice.
template <class R>
void TOxMemRepositoryAgent::DeleteKeyedRec(qint32 session, TTable<QString, R>& table, const QString& key,
    const char* operation, qint8 entityKind, qint32 entityType)
{
    if (DeleteRow(session, table, key, operation) && entityKind != NoNotice)
        ReportChange(session, quint8(entityKind), key, entityType, OxReposChangeDeleted);
}

// ---- Change notices and index requests ----

void TOxMemRepositoryAgent::ReportChange(qint32 session, quint8 entityKind, const QString& entityId, qint32 entityType,
    quint8 changeKind, const TOxRQId& fromId, const TOxRQId& toId, quint8 nature)
{
    // Inside a transaction the notice is queued, outside it goes to the handler before the write
    // call returns. The handler is copied under the lock and called without it, so it may read
    // from or write to the agent.
    const std::shared_ptr<TSession> info = FindSession(session);
    TOxReposChangeEvent onChange;
    bool held = false;
    {
        std::lock_guard lock(FDataLock);
        onChange = FOnChange;
        held = info->InTransaction;
    }
    // Without a handler the change is dropped and not queued. A handler set later in the same
    // transaction therefore receives just the changes made after it was set.
    if (!onChange)
        return;
    auto descriptor = std::make_unique<TOxCvReposChangeDescriptor>(changeKind);
    descriptor->AddItem(entityKind, MakeRQId(FRepositoryId, entityId), entityType, changeKind, fromId, toId, nature, 0);
    if (held)
        info->ChangeQueue.Add(std::move(descriptor));
    else
        onChange(this, std::move(descriptor), session);
}

void TOxMemRepositoryAgent::QueueIndexRequest(qint32 session, quint8 reqType, const QString& entityId,
    quint8 entityType, qint32 entitySubtype, const QString& text)
{
    // Builds the request and puts it with the session's held ones during a transaction, or
    // directly with the posted ones. FPostedIndexRequests is a plain record of what was asked for;
    // the FIndexRequests table, which LoadIndexRequests pages through, is filled separately by
    // WriteIndexRequest.
    const std::shared_ptr<TSession> info = FindSession(session);
    TOxIndexServiceReq req;
    req.ReqType = reqType;
    req.Entity = MakeRQId(FRepositoryId, entityId);
    req.EntityType = entityType;
    req.EntitySubtype = entitySubtype;
    req.TextContent = text;
    std::lock_guard lock(FDataLock);
    if (info->InTransaction)
        info->HeldIndexRequests.append(req);
    else
        FPostedIndexRequests.append(req);
}

void TOxMemRepositoryAgent::FlushChangeEvents(qint32 session, TSession& info)
{
    // With nothing queued, the begin and end handlers are not called either, so an empty commit is
    // silent.
    if (info.ChangeQueue.GetCount() == 0)
        return;
    // The three handlers are copied once for the whole batch; replacing one while the batch runs
    // takes effect with the next batch. This keeps begin and end paired.
    TOxReposChangeEvent onChange;
    TOxReposNotifyEvent onBegin;
    TOxReposNotifyEvent onEnd;
    {
        std::lock_guard lock(FDataLock);
        onChange = FOnChange;
        onBegin = FOnChangesBegin;
        onEnd = FOnChangesEnd;
    }
    if (onBegin)
        onBegin(this);
    // If a change handler throws, the end handler is still called before the exception goes on, so
    // a listener that started a batch also gets to finish it.
    try {
        // The queue is emptied in order of the writes, even when no change handler is set.
        // Ownership of each descriptor passes to the handler.
        while (std::unique_ptr<TOxCvReposChangeDescriptor> descriptor = info.ChangeQueue.ExtractFirst())
            if (onChange)
                onChange(this, std::move(descriptor), session);
    } catch (...) {
        if (onEnd)
            onEnd(this);
        throw;
    }
    if (onEnd)
        onEnd(this);
}

void TOxMemRepositoryAgent::FlushIndexRequests(TSession& info)
{
    // Appending at the end keeps the requests of one transaction together and in the order they
    // were made, after those of transactions committed earlier.
    std::lock_guard lock(FDataLock);
    FPostedIndexRequests.append(info.HeldIndexRequests);
    info.HeldIndexRequests.clear();
}

// ---- Agent, events and sessions ----

QString TOxMemRepositoryAgent::GetReposId()
{
    return FRepositoryId;
}

qint32 TOxMemRepositoryAgent::GetReposVersion()
{
    // The major number sits in the upper 16 bits and the minor in the lower: (2 << 16) | 5 is
    // 131077, or 2.5.
    return (2 << 16) | 5;
}

bool TOxMemRepositoryAgent::IsServerRepository()
{
    return false;
}

qint32 TOxMemRepositoryAgent::GetSessionCount()
{
    std::lock_guard lock(FSessionLock);
    return qint32(FSessions.size());
}

TOxReposChangeEvent TOxMemRepositoryAgent::GetOnChange()
{
    std::lock_guard lock(FDataLock);
    return FOnChange;
}

// Takes the lock under which ReportChange and FlushChangeEvents copy the handlers, so a handler
// can be exchanged while other threads write.
void TOxMemRepositoryAgent::SetOnChange(const TOxReposChangeEvent& handler)
{
    std::lock_guard lock(FDataLock);
    FOnChange = handler;
}

TOxReposNotifyEvent TOxMemRepositoryAgent::GetOnChangesBegin()
{
    std::lock_guard lock(FDataLock);
    return FOnChangesBegin;
}

void TOxMemRepositoryAgent::SetOnChangesBegin(const TOxReposNotifyEvent& handler)
{
    std::lock_guard lock(FDataLock);
    FOnChangesBegin = handler;
}

TOxReposNotifyEvent TOxMemRepositoryAgent::GetOnChangesEnd()
{
    std::lock_guard lock(FDataLock);
    return FOnChangesEnd;
}

void TOxMemRepositoryAgent::SetOnChangesEnd(const TOxReposNotifyEvent& handler)
{
    std::lock_guard lock(FDataLock);
    FOnChangesEnd = handler;
}

TOxReposPasswordEvent TOxMemRepositoryAgent::GetOnPassword()
{
    std::lock_guard lock(FDataLock);
    return FOnPassword;
}

void TOxMemRepositoryAgent::SetOnPassword(const TOxReposPasswordEvent& handler)
{
    std::lock_guard lock(FDataLock);
    FOnPassword = handler;
}

qint32 TOxMemRepositoryAgent::OpenSession()
{
    auto info = std::make_shared<TSession>();
    // One lock spans the choice of the handle and its insertion, so two threads cannot pick the
    // same one. At the largest qint32 the counter goes to 0 instead of overflowing, the loop
    // rejects 0 and the next round tries 1, then 2 if 1 is still open.
    std::lock_guard lock(FSessionLock);
    // Handles grow from 1; after a wrap they skip 0 and every handle in use.
    do
        FLastHandle = FLastHandle == std::numeric_limits<qint32>::max() ? 0 : FLastHandle + 1;
    while (FLastHandle == 0 || FSessions.count(FLastHandle) != 0);
    info->Handle = FLastHandle;
    FSessions[info->Handle] = info;
    return info->Handle;
}

void TOxMemRepositoryAgent::CloseSession(qint32 session)
{
    // Closing a connection rolls its open transaction back.
    if (InTransaction(session))
        RollbackTransaction(session);
    // The entry is erased last because RollbackTransaction has to find the session by its handle.
    std::lock_guard lock(FSessionLock);
    FSessions.erase(session);
}

QString TOxMemRepositoryAgent::GetRepositoryId(qint32 session)
{
    FindSession(session);
    return FRepositoryId;
}

QString TOxMemRepositoryAgent::GetUserId(qint32)
{
    return {};
}

// Returns false if the session already has a transaction. There is no nesting count, so just the
// caller that got true should commit or roll back; otherwise an inner user would end the outer
// one's transaction.
bool TOxMemRepositoryAgent::StartTransaction(qint32 session)
{
    const std::shared_ptr<TSession> info = FindSession(session);
    std::lock_guard lock(FDataLock);
    if (info->InTransaction)
        return false;
    info->InTransaction = true;
    return true;
}

// Ends the transaction and then publishes what it held back: first the change notices, then the
// index requests. Since the rows were written as the calls came in, nothing is copied here.
// Committing without a transaction throws.
void TOxMemRepositoryAgent::CommitTransaction(qint32 session)
{
    const std::shared_ptr<TSession> info = FindSession(session);
    {
        std::lock_guard lock(FDataLock);
        if (!info->InTransaction)
            throw EOxRepositoryException(
                QStringLiteral("Attempting to commit a transaction when no transaction is in progress."),
                reInvalidOperation);
        // Cleared before the notices go out, so a write that a change handler makes through this
        // session counts as outside the transaction and is reported at once, not added to the
        // queue being emptied. With the undo log gone, the rows are final from here on.
        info->InTransaction = false;
        info->UndoLog.clear();
    }
    FlushChangeEvents(session, *info);
    FlushIndexRequests(*info);
}

// Puts the tables back as they were before the transaction and forgets its notices and index
// requests, so listeners hear nothing of it. The write log and the counters for new numeric ids
// keep their values.
void TOxMemRepositoryAgent::RollbackTransaction(qint32 session)
{
    const std::shared_ptr<TSession> info = FindSession(session);
    std::lock_guard lock(FDataLock);
    if (!info->InTransaction)
        throw EOxRepositoryException(
            QStringLiteral("Attempting to rollback a transaction when no transaction is in progress."),
            reInvalidOperation);
    // Runs from newest to oldest. If a row went from A to B to C, the log holds "restore A" and
    // "restore B"; backwards the row ends as A, while running forwards would leave it at B.
    for (auto it = info->UndoLog.rbegin(); it != info->UndoLog.rend(); ++it)
        (*it)();
    info->UndoLog.clear();
    info->InTransaction = false;
    info->ChangeQueue.Clear();
    info->HeldIndexRequests.clear();
}

void TOxMemRepositoryAgent::RefreshDatasets(qint32 session)
{
    // Readers take the rows straight from the tables, so there is nothing to refresh and just the
    // handle is checked.
    FindSession(session);
}

// Reads or sets a session option. For the two read options a null output asks for the needed size,
// which comes back in outSize with reOk. A buffer that is too small gives reInsufficientBuffer and
// the needed size: reading the lock protocol with outSize 1 sets it to 2 and writes nothing. Bad
// parameters and unknown options come back as codes, but an unknown session handle throws.
qint32 TOxMemRepositoryAgent::SessionCtl(
    qint32 session, qint32 option, const void* input, qint32 inputSize, void* output, qint32& outSize)
{
    const std::shared_ptr<TSession> info = FindSession(session);
    std::lock_guard lock(FDataLock);
    switch (option) {
    case scGetStrictChangeDetection:
        if (output != nullptr && outSize < 1) {
            outSize = 1;
            return reInsufficientBuffer;
        }
        outSize = 1;
        if (output != nullptr)
            *static_cast<quint8*>(output) = info->StrictChangeDetection ? 1 : 0;
        return reOk;
    case scSetStrictChangeDetection:
        // The size must be exactly one byte, and any value other than 0 switches the option on.
        if (input == nullptr || inputSize != 1)
            return reInvalidParameter;
        info->StrictChangeDetection = *static_cast<const quint8*>(input) != 0;
        return reOk;
    case scGetLockProtocol:
        if (output != nullptr && outSize < 2) {
            outSize = 2;
            return reInsufficientBuffer;
        }
        outSize = 2;
        if (output != nullptr)
            *static_cast<quint16*>(output) = info->LockProtocol;
        return reOk;
    case scSetLockProtocol: {
        // The input has to be exactly one quint16. The value is checked before it is stored, so a
        // refused call leaves the old protocol in force.
        if (input == nullptr || inputSize != 2)
            return reInvalidParameter;
        const quint16 value = *static_cast<const quint16*>(input);
        if (value > 1)
            return reInvalidParameter;
        info->LockProtocol = value;
        return reOk;
    }
    default:
        return reInvalidOperation;
    }
}

void TOxMemRepositoryAgent::PostIndexServiceReq(qint32 session, quint8 reqType, const QString& entityId,
    quint8 entityType, qint32 entitySubtype, const QString& text)
{
    // Takes the same way as the requests the agent makes itself, so inside a transaction it is
    // held until the commit.
    QueueIndexRequest(session, reqType, entityId, entityType, entitySubtype, text);
}

qint32 TOxMemRepositoryAgent::GetNumPendingIndexServiceReqs(qint32 session)
{
    FindSession(session);
    // Posted requests are recorded and not worked off here, so the answer is 0 even when
    // GetPostedIndexRequests returns some.
    return 0;
}

// Without documentsOnly it counts item records. With it, it adds up the rows of eight kind tables
// and does not look at the items, so an item whose kind record was not written yet is missing from
// the sum. Postings, alarms, searches and directory watchers do not count as documents here.
qint32 TOxMemRepositoryAgent::GetItemCount(qint32 session, bool documentsOnly)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    if (!documentsOnly)
        return qint32(FItems.Rows.size());
    return qint32(FFileItems.Rows.size() + FLocalRepositories.Rows.size() + FServerRepositories.Rows.size()
        + FEmails.Rows.size() + FNotes.Rows.size() + FTasks.Rows.size() + FDiscServers.Rows.size()
        + FDiscGroups.Rows.size());
}

QString TOxMemRepositoryAgent::GetRootItemId(qint32)
{
    // A constant shared by every session, so the handle is not checked.
    return OxRootItemId;
}

// ---- Items and document content ----

bool TOxMemRepositoryAgent::ReadItemRec(qint32 session, const QString& id, TOxCvItemRec& rec)
{
    return ReadRow(session, FItems, id, rec);
}

// Stores the item and reports it on each write, but asks for indexing just when the item is new or
// its description changed. Saving an item with another field changed gives one notice and no index
// request. The stored copy comes from UpsertRow and means something only when added is false.
void TOxMemRepositoryAgent::WriteItemRec(qint32 session, TOxCvItemRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    TOxCvItemRec stored;
    const bool added = UpsertRow(session, FItems, rec.Id, rec, "WriteItemRec", &stored);
    ReportChange(session, EntityItem, rec.Id, rec.ItemType, added ? OxReposChangeAdded : OxReposChangeModified);
    if (added || stored.Descrip != rec.Descrip)
        QueueIndexRequest(session, ReqAddDescription, rec.Id, EntityItem, -1, rec.Descrip);
}

// Deletes an item with everything that hangs on it: its kind rows, its relationships, its
// categories and its extensions. Children can follow through DeleteRelshipRec, which may call back
// into this method. If the item row is already gone, the notice and the kind rows are skipped but
// the rest is still cleaned up.
void TOxMemRepositoryAgent::DeleteItemRec(qint32 session, const QString& id)
{
    // The stored record supplies the item type, which can no longer be read once the row is
    // deleted and which decides the kind tables to clear.
    TOxCvItemRec stored;
    if (DeleteRow(session, FItems, id, "DeleteItemRec", &stored)) {
        ReportChange(session, EntityItem, id, stored.ItemType, OxReposChangeDeleted);
        QueueIndexRequest(session, ReqDelete, id, EntityItem, stored.ItemType);
        DeleteItemKindRows(session, id, stored.ItemType);
    }
    // The ids are gathered first and deleted after the lock is released, because DeleteRelshipRec
    // takes the lock itself and changes the table being walked.
    QStringList relshipIds;
    {
        std::lock_guard lock(FDataLock);
        for (const auto& [key, rec] : FRelationships.Rows)
            if (rec.FromItem.EntityId == id || rec.ToItem.EntityId == id)
                relshipIds.append(key);
    }
    // A nested delete may already have removed some of these; DeleteRow then finds nothing. This
    // also ends cycles: if A holds B and B holds A, deleting A removes the first link, B follows
    // and removes the second link, and the nested delete of A finds neither a row nor a link.
    for (const QString& relshipId : relshipIds)
        DeleteRelshipRec(session, relshipId);
    DeleteItemCategories(session, id);
    DeleteItemExtensions(session, id);
}

// Clears the rows that belong to one item type. The document types 1, 2, 3 and 10 have a base row
// with content besides their own row. Each delete reports for itself, so a file item (type 1) with
// its rows complete gives three deletion notices for the same id: type 1 from the item, -1 from
// the base row and 1 from the file row. Listeners must accept the repeats.
void TOxMemRepositoryAgent::DeleteItemKindRows(qint32 session, const QString& itemId, quint8 itemType)
{
    switch (itemType) {
    case 1:
        DeleteDocBaseItemRec(session, itemId);
        DeleteFileItemRec(session, itemId);
        break;
    case 2:
        DeleteDocBaseItemRec(session, itemId);
        DeleteNoteRec(session, itemId);
        break;
    case 3:
        DeleteDocBaseItemRec(session, itemId);
        DeleteTaskRec(session, itemId);
        break;
    case 4:
        DeleteDiscServerRec(session, itemId);
        break;
    case 5:
        DeleteDiscGroupRec(session, itemId);
        break;
    case 6:
        DeleteDiscPostingRec(session, itemId);
        break;
    case 7:
        DeleteAlarmRec(session, itemId);
        break;
    case 8: {
        // The fields are copied into a list first, since deleting them changes the table they come
        // from.
        QList<TOxReferenceFormatFieldRec> fields;
        GetReferenceFormatFields(session, itemId, fields);
        for (const TOxReferenceFormatFieldRec& field : fields)
            DeleteReferenceFormatFieldRec(session, field.FieldId);
        break;
    }
    case 10:
        DeleteDocBaseItemRec(session, itemId);
        DeleteEmailRec(session, itemId);
        break;
    case 11: {
        DeleteCAttribTypeRec(session, itemId);
        // Deleting a custom attribute type also removes its values from the items that carry them.
        // Going through DeleteExtensionRec removes the extension and its value row together and
        // reports both.
        QStringList valueExtnIds;
        {
            std::lock_guard lock(FDataLock);
            for (const auto& [key, rec] : FCAttribValueExtns.Rows)
                if (rec.TypeId == itemId)
                    valueExtnIds.append(key);
        }
        for (const QString& extnId : valueExtnIds)
            DeleteExtensionRec(session, extnId);
        break;
    }
    case 12: {
        // Deleting an attribute set removes the extensions that attach it to items, in the same
        // two steps: gather under the lock, delete without it.
        QStringList setExtnIds;
        {
            std::lock_guard lock(FDataLock);
            for (const auto& [key, rec] : FCAttribSetTypeExtns.Rows)
                if (rec.SetId == itemId)
                    setExtnIds.append(key);
        }
        for (const QString& extnId : setExtnIds)
            DeleteExtensionRec(session, extnId);
        break;
    }
    case 13:
        DeleteLocalRepositoryRec(session, itemId);
        break;
    case 14:
        DeleteServerRepositoryRec(session, itemId);
        break;
    case 15:
        DeleteDirWatcherRec(session, itemId);
        break;
    case 16:
        DeleteSearchItemRec(session, itemId);
        break;
    // Types without a table of their own have nothing more to delete.
    default:
        break;
    }
}

void TOxMemRepositoryAgent::GetItemIdsByType(qint32 session, quint8 itemType, QStringList& ids)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    // Adds to ids without clearing it, so a caller can collect several types in one list.
    for (const auto& [key, rec] : FItems.Rows)
        if (rec.ItemType == itemType)
            ids.append(key);
}

bool TOxMemRepositoryAgent::ReadDocBaseItemRec(qint32 session, const QString& id, TOxCvDocBaseItemRec& rec)
{
    return ReadRow(session, FDocBaseItems, id, rec);
}

void TOxMemRepositoryAgent::WriteDocBaseItemRec(qint32 session, TOxCvDocBaseItemRec& rec)
{
    // The base record does not tell which document type it belongs to, hence the type -1 in the
    // notice.
    WriteKeyedRec(session, FDocBaseItems, rec, &TOxCvDocBaseItemRec::Id, "WriteDocBaseItemRec", EntityItem, -1);
}

void TOxMemRepositoryAgent::DeleteDocBaseItemRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FDocBaseItems, id, "DeleteDocBaseItemRec", EntityItem, -1);
    // Content goes with its base row, as OpenContentReadStream refuses an id without one. This
    // deletion gives no notice of its own.
    DeleteRow(session, FContents, id, "DeleteContent");
}

// Returns a new stream filled with the stored bytes, so content written later does not change a
// stream that is already open. An id without a base row throws reNotFound, while a base row
// without content gives an empty stream.
std::unique_ptr<TOxStream> TOxMemRepositoryAgent::OpenContentReadStream(qint32 session, const QString& id)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    if (FDocBaseItems.Rows.count(id) == 0)
        throw EOxRepositoryException(
            QStringLiteral("Local Repository Error on reading DocBaseContent: Record not found. Id = ") + id,
            reNotFound);
    auto stream = std::make_unique<TOxMemoryStream>();
    const auto it = FContents.Rows.find(id);
    if (it != FContents.Rows.end() && !it->second.isEmpty())
        stream->WriteBuffer(it->second);
    // Writing left the position at the end; without this the reader would get no data.
    stream->SetPosition(0);
    return stream;
}

// The stream is passed by value and destroyed with the parameter, so releasing it needs no further
// step.
void TOxMemRepositoryAgent::ReleaseContentStream(qint32 session, std::unique_ptr<TOxStream>)
{
    FindSession(session);
}

// Nothing is stored until CloseContentWriteStream gets the stream back. A caller that drops the
// stream leaves the old content as it was, and an id without a base row is accepted at this point.
std::unique_ptr<TOxStream> TOxMemRepositoryAgent::OpenContentWriteStream(qint32 session, const QString& id)
{
    FindSession(session);
    return std::make_unique<TContentWriteStream>(id);
}

// Stores the written bytes as the item's whole content, replacing the old. The stream must come
// from OpenContentWriteStream: a null pointer or another stream type makes the cast give null and
// the call throw before anything is changed.
void TOxMemRepositoryAgent::CloseContentWriteStream(qint32 session, std::unique_ptr<TOxStream> stream)
{
    auto* content = dynamic_cast<TContentWriteStream*>(stream.get());
    if (content == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("CloseContentWriteStream: the stream was not opened by OpenContentWriteStream"),
            reInvalidParameter);
    // Content needs a base row to be readable, so a missing one is created with just the id set.
    // It is written with UpsertRow directly and gives no change notice; the write log shows
    // "WriteDocBaseItemRec" before "WriteContent".
    bool hasRow = false;
    {
        std::lock_guard lock(FDataLock);
        hasRow = FDocBaseItems.Rows.count(content->ItemId) != 0;
    }
    if (!hasRow) {
        TOxCvDocBaseItemRec rec;
        rec.Id = content->ItemId;
        UpsertRow(session, FDocBaseItems, rec.Id, rec, "WriteDocBaseItemRec");
    }
    UpsertRow(session, FContents, content->ItemId, content->Bytes(), "WriteContent");
    QueueIndexRequest(session, ReqAddContent, content->ItemId, EntityItem, -1);
}

bool TOxMemRepositoryAgent::ReadFileItemRec(qint32 session, const QString& id, TOxCvFileItemRec& rec)
{
    return ReadRow(session, FFileItems, id, rec);
}

// Asks for the content to be indexed when the file item is new or its Url differs from the stored
// one. Other changes give a notice alone. The comparison is case-sensitive, unlike the searches by
// Url below.
void TOxMemRepositoryAgent::WriteFileItemRec(qint32 session, TOxCvFileItemRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    TOxCvFileItemRec stored;
    const bool added = UpsertRow(session, FFileItems, rec.Id, rec, "WriteFileItemRec", &stored);
    ReportChange(session, EntityItem, rec.Id, 1, added ? OxReposChangeAdded : OxReposChangeModified);
    if (added || stored.Url != rec.Url)
        QueueIndexRequest(session, ReqAddContent, rec.Id, EntityItem, 1);
}

void TOxMemRepositoryAgent::DeleteFileItemRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FFileItems, id, "DeleteFileItemRec", EntityItem, 1);
}

bool TOxMemRepositoryAgent::FindFileItemsByUrlHash(qint32, qint32, QStringList&)
{
    NotSupported("FindFileItemsByUrlHash");
}

bool TOxMemRepositoryAgent::FindFileItemsByUrl(qint32 session, const QString& url, QStringList& ids)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    const QString wanted = url.toLower();
    bool found = false;
    // A row matches by its Url or by its ResolvedUrl, ignoring case. For "about:blank" the
    // ResolvedUrl is left out, so a row whose own address differs but which resolved to the blank
    // page is not returned. Matches are added to ids, and the result speaks of this call alone.
    for (const auto& [key, rec] : FFileItems.Rows)
        if (rec.Url.toLower() == wanted
            || (url != QLatin1String("about:blank") && rec.ResolvedUrl.toLower() == wanted)) {
            ids.append(key);
            found = true;
        }
    return found;
}

bool TOxMemRepositoryAgent::FindFileItemsByUrlPrefix(
    qint32 session, const QString& prefix, QStringList& ids, const TOxReposProgressEvent&)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    const QString wanted = prefix.toLower();
    bool found = false;
    // Compares the Url alone; a prefix that fits just the ResolvedUrl does not match here, unlike
    // in FindFileItemsByUrl.
    for (const auto& [key, rec] : FFileItems.Rows)
        if (rec.Url.toLower().startsWith(wanted)) {
            ids.append(key);
            found = true;
        }
    return found;
}

// ---- Relationships ----

bool TOxMemRepositoryAgent::ReadRelshipRec(qint32 session, const QString& id, TOxCvRelshipRec& rec)
{
    return ReadRow(session, FRelationships, id, rec);
}

// The notice carries both ends and the nature, so a listener can tell which items are affected
// without reading the record. The caption is sent for indexing on every write, changed or not.
void TOxMemRepositoryAgent::WriteRelshipRec(qint32 session, TOxCvRelshipRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    const bool added = UpsertRow(session, FRelationships, rec.Id, rec, "WriteRelshipRec");
    ReportChange(session, EntityRelationship, rec.Id, rec.RelationshipType,
        added ? OxReposChangeAdded : OxReposChangeModified, rec.FromItem, rec.ToItem, rec.RelationshipNature);
    QueueIndexRequest(session, ReqAdd, rec.Id, EntityRelationship, rec.RelationshipType, rec.Caption);
}

// Deletes a relationship with its association and trash rows, and then the child item if this was
// its last holding or embedding link. The ends and the nature come from the stored copy, as the
// row is gone by the time they are needed.
void TOxMemRepositoryAgent::DeleteRelshipRec(qint32 session, const QString& id)
{
    TOxCvRelshipRec stored;
    const bool deleted = DeleteRow(session, FRelationships, id, "DeleteRelshipRec", &stored);
    if (deleted)
        ReportChange(session, EntityRelationship, id, stored.RelationshipType, OxReposChangeDeleted, stored.FromItem,
            stored.ToItem, stored.RelationshipNature);
    // These run even if the main row was missing, so leftover kind rows of that id are cleared as
    // well.
    DeleteAssociationRec(session, id);
    DeleteTrashRelshipRec(session, id);
    if (!deleted || stored.RelationshipNature > 1)
        return;
    // A child left without a holding or embedding parent goes with its link.
    TOxCvRelshipRecArray parents;
    // Looks for links of nature 0 or 1 (bits 0b011) that have the child at their "to" end (0b01).
    // The deleted link is no longer in the table and does not count itself. With parents X and Y,
    // deleting X's link finds Y's and keeps the child; deleting Y's finds none, and the child goes
    // with its own links in turn.
    ReadRelshipRecs(session, stored.ToItem.EntityId, 0b011, 0b01, parents);
    if (parents.isEmpty())
        DeleteItemRec(session, stored.ToItem.EntityId);
}

// Tests a record against two bit sets. In natures bit n stands for nature n, and both an empty and
// a full set accept every nature, including values above 2. In directions 0b10 means that the item
// is the "from" end and 0b01 that it is the "to" end. So natures 0b100 with directions 0b11 finds
// links of nature 2 at either end. The caller holds FDataLock.
bool TOxMemRepositoryAgent::RelshipMatches(
    const TOxCvRelshipRec& rec, const QString& itemId, quint8 natures, quint8 directions) const
{
    const quint8 natureSet = natures & 0b111;
    if (natureSet != 0 && natureSet != 0b111
        && (rec.RelationshipNature > 2 || (natureSet & (1 << rec.RelationshipNature)) == 0))
        return false;
    return ((directions & 0b10) != 0 && rec.FromItem.EntityId == itemId)
        || ((directions & 0b01) != 0 && rec.ToItem.EntityId == itemId);
}

void TOxMemRepositoryAgent::GetRelshipIds(
    qint32 session, const QString& itemId, quint8 natures, quint8 directions, QStringList& ids)
{
    // Uses the filter of ReadRelshipRecs, including its exception for empty directions, but adds
    // to ids where that method clears its list.
    TOxCvRelshipRecArray recs;
    ReadRelshipRecs(session, itemId, natures, directions, recs);
    for (const TOxCvRelshipRec& rec : recs)
        ids.append(rec.Id);
}

void TOxMemRepositoryAgent::ReadRelshipRecs(
    qint32 session, const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs)
{
    FindSession(session);
    // Without a direction no record could match, so this is treated as a caller's mistake. It
    // throws before recs is cleared.
    if ((directions & 0b11) == 0)
        throw EOxRepositoryException(
            QStringLiteral("Error filtering item relationships: RelationshipEnds is empty"), reInvalidParameter);
    recs.clear();
    std::lock_guard lock(FDataLock);
    for (const auto& [key, rec] : FRelationships.Rows)
        if (RelshipMatches(rec, itemId, natures, directions))
            recs.append(rec);
}

// Goes by relationship type 0 with the item at the "from" end, and not by the nature that
// DeleteRelshipRec uses to decide about children.
bool TOxMemRepositoryAgent::HasChildRelships(qint32 session, const QString& itemId)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    for (const auto& [key, rec] : FRelationships.Rows)
        if (rec.FromItem.EntityId == itemId && rec.RelationshipType == 0)
            return true;
    return false;
}

bool TOxMemRepositoryAgent::ReadAssociationRec(qint32 session, const QString& id, TOxCvAssociationRec& rec)
{
    return ReadRow(session, FAssociations, id, rec);
}

void TOxMemRepositoryAgent::WriteAssociationRec(qint32 session, TOxCvAssociationRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    const bool added = UpsertRow(session, FAssociations, rec.Id, rec, "WriteAssociationRec");
    // The notice states nature 2, which WriteKeyedRec has no parameter for; that is why this
    // method does not use it. The ends are left empty, as the association record is stored apart
    // from the relationship record that has them.
    ReportChange(session, EntityRelationship, rec.Id, 1, added ? OxReposChangeAdded : OxReposChangeModified, {}, {}, 2);
}

void TOxMemRepositoryAgent::DeleteAssociationRec(qint32 session, const QString& id)
{
    if (DeleteRow(session, FAssociations, id, "DeleteAssociationRec"))
        ReportChange(session, EntityRelationship, id, 1, OxReposChangeDeleted, {}, {}, 2);
}

bool TOxMemRepositoryAgent::ReadTrashRelshipRec(qint32 session, const QString& id, TOxCvTrashRelshipRec& rec)
{
    return ReadRow(session, FTrashRelships, id, rec);
}

void TOxMemRepositoryAgent::WriteTrashRelshipRec(qint32 session, TOxCvTrashRelshipRec& rec)
{
    WriteKeyedRec(
        session, FTrashRelships, rec, &TOxCvTrashRelshipRec::Id, "WriteTrashRelshipRec", EntityRelationship, 2);
}

void TOxMemRepositoryAgent::DeleteTrashRelshipRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FTrashRelships, id, "DeleteTrashRelshipRec", EntityRelationship, 2);
}

// ---- Extensions ----

bool TOxMemRepositoryAgent::ReadExtensionRec(qint32 session, const QString& id, TOxCvExtensionRec& rec)
{
    return ReadRow(session, FExtensions, id, rec);
}

void TOxMemRepositoryAgent::GetExtensionIds(qint32 session, const QString& itemId, quint32 extnTypes, QStringList& ids)
{
    TOxCvExtensionRecArray recs;
    ReadExtensionRecs(session, itemId, extnTypes, recs);
    for (const TOxCvExtensionRec& rec : recs)
        ids.append(rec.Id);
}

// Bits 0 to 5 of extnTypes select the extension types and an empty set selects every type. The
// mask 1u << 2, or 4, finds just type 2. Types from 6 up come back only with the empty set, since
// they have no bit; the test against 6 also comes before the shift.
void TOxMemRepositoryAgent::ReadExtensionRecs(
    qint32 session, const QString& itemId, quint32 extnTypes, TOxCvExtensionRecArray& recs)
{
    FindSession(session);
    recs.clear();
    const quint32 typeSet = extnTypes & 0b111111;
    std::lock_guard lock(FDataLock);
    for (const auto& [key, rec] : FExtensions.Rows)
        if (rec.ItemId == itemId && (typeSet == 0 || (rec.ExtnType < 6 && (typeSet & (1u << rec.ExtnType)) != 0)))
            recs.append(rec);
}

void TOxMemRepositoryAgent::WriteExtensionRec(qint32 session, TOxCvExtensionRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    const bool added = UpsertRow(session, FExtensions, rec.Id, rec, "WriteExtensionRec");
    // The owning item is sent as the "from" id, so a listener can find the item whose extension
    // list has changed. The detail rows of an extension report without it.
    ReportChange(session, EntityExtension, rec.Id, rec.ExtnType, added ? OxReposChangeAdded : OxReposChangeModified,
        MakeRQId(FRepositoryId, rec.ItemId));
}

// Deletes the extension and then the detail row that its stored type points to; both are kept
// under the same id. With a detail row present the listener gets two deletion notices for that id,
// the first of them with the owning item. An unknown id ends the call without touching the detail
// tables.
void TOxMemRepositoryAgent::DeleteExtensionRec(qint32 session, const QString& id)
{
    TOxCvExtensionRec stored;
    if (!DeleteRow(session, FExtensions, id, "DeleteExtensionRec", &stored))
        return;
    ReportChange(
        session, EntityExtension, id, stored.ExtnType, OxReposChangeDeleted, MakeRQId(FRepositoryId, stored.ItemId));
    switch (stored.ExtnType) {
    case 0:
        DeleteCAttribSetTypeExtnRec(session, id);
        break;
    case 1:
        DeleteCAttribValueExtnRec(session, id);
        break;
    case 2:
        DeleteAccessControlExtnRec(session, id);
        break;
    case 3:
        DeleteLockExtnRec(session, id);
        break;
    case 4:
        DeleteRecurrenceExtnRec(session, id);
        break;
    case 5:
        DeleteKeywordExtnRec(session, id);
        break;
    default:
        break;
    }
}

void TOxMemRepositoryAgent::DeleteItemExtensions(qint32 session, const QString& itemId)
{
    // Works on a copy of the records, because each DeleteExtensionRec changes the table they come
    // from.
    TOxCvExtensionRecArray recs;
    ReadExtensionRecs(session, itemId, 0, recs);
    for (const TOxCvExtensionRec& rec : recs)
        DeleteExtensionRec(session, rec.Id);
}

// ---- Categories, association captions and search ----

void TOxMemRepositoryAgent::GetCategories(qint32 session, QStringList& categories)
{
    // The whole category list is one row under key 0, so SetCategories replaces it as a unit and a
    // rollback restores it as a unit. The association captions are kept in the same way.
    QStringList stored;
    ReadRow(session, FCategories, 0, stored);
    categories.append(stored);
}

void TOxMemRepositoryAgent::SetCategories(qint32 session, const QStringList& categories)
{
    UpsertRow(session, FCategories, 0, categories, "SetCategories");
}

void TOxMemRepositoryAgent::GetItemCategories(qint32 session, const QString& itemId, QStringList& categories)
{
    QStringList stored;
    ReadRow(session, FItemCategories, itemId, stored);
    categories.append(stored);
}

void TOxMemRepositoryAgent::SetItemCategories(qint32 session, const QString& itemId, const QStringList& categories)
{
    // An empty list deletes the row instead of storing an empty one. Both read back the same, but
    // no empty rows pile up, and clearing an item that has no categories leaves no entry in the
    // write log.
    if (categories.isEmpty())
        DeleteItemCategories(session, itemId);
    else
        UpsertRow(session, FItemCategories, itemId, categories, "SetItemCategories");
}

void TOxMemRepositoryAgent::DeleteItemCategories(qint32 session, const QString& itemId)
{
    DeleteRow(session, FItemCategories, itemId, "DeleteItemCategories");
}

void TOxMemRepositoryAgent::GetItemsByCategories(
    qint32, const QString&, const QString&, const TOxReposProgressEvent&, QStringList&)
{
    NotSupported("GetItemsByCategories");
}

qint32 TOxMemRepositoryAgent::SearchItems(qint32, bool, quint8, const QString&, const TOxCvReposSearchExpression&,
    TOxWordIndexList&, qint32, bool, qint32, const TOxReposProgressEvent&, qint32&)
{
    NotSupported("SearchItems");
}

void TOxMemRepositoryAgent::GetAssnCaptions(qint32 session, QStringList& captions)
{
    QStringList stored;
    ReadRow(session, FAssnCaptions, 0, stored);
    captions.append(stored);
}

void TOxMemRepositoryAgent::SetAssnCaptions(qint32 session, const QStringList& captions)
{
    UpsertRow(session, FAssnCaptions, 0, captions, "SetAssnCaptions");
}

void TOxMemRepositoryAgent::AddAssnCaption(qint32 session, const QString& caption)
{
    QStringList stored;
    ReadRow(session, FAssnCaptions, 0, stored);
    // A caption that differs just in case counts as present: with "See also" stored, adding "see
    // also" writes nothing and logs nothing, and the first spelling stays.
    if (stored.contains(caption, Qt::CaseInsensitive))
        return;
    stored.append(caption);
    UpsertRow(session, FAssnCaptions, 0, stored, "AddAssnCaption");
}

void TOxMemRepositoryAgent::DeleteAssnCaption(qint32 session, const QString& caption)
{
    QStringList stored;
    ReadRow(session, FAssnCaptions, 0, stored);
    // Removes every entry that is equal when case is ignored, and writes the list back just if one
    // was removed.
    if (stored.removeIf([&](const QString& entry) { return entry.compare(caption, Qt::CaseInsensitive) == 0; }) > 0)
        UpsertRow(session, FAssnCaptions, 0, stored, "DeleteAssnCaption");
}

// ---- Custom attributes ----

bool TOxMemRepositoryAgent::ReadCAttribSetTypeExtnRec(
    qint32 session, const QString& extnId, TOxItemCAttribSetTypeExtnRec& rec)
{
    return ReadRow(session, FCAttribSetTypeExtns, extnId, rec);
}

void TOxMemRepositoryAgent::WriteCAttribSetTypeExtnRec(qint32 session, TOxItemCAttribSetTypeExtnRec& rec)
{
    WriteKeyedRec(session, FCAttribSetTypeExtns, rec, &TOxItemCAttribSetTypeExtnRec::ExtnId,
        "WriteCAttribSetTypeExtnRec", EntityExtension, 0);
}

void TOxMemRepositoryAgent::DeleteCAttribSetTypeExtnRec(qint32 session, const QString& extnId)
{
    DeleteKeyedRec(session, FCAttribSetTypeExtns, extnId, "DeleteCAttribSetTypeExtnRec", EntityExtension, 0);
}

void TOxMemRepositoryAgent::GetItemsWithCAttribSet(qint32 session, const QString& setId, QStringList& itemIds)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    // The attribute row names the set but not the item, which is looked up in the extension record
    // of the same id. Attribute rows without an extension record are skipped. An item that carries
    // the set through two extensions is listed twice.
    for (const auto& [key, rec] : FCAttribSetTypeExtns.Rows) {
        if (rec.SetId != setId)
            continue;
        const auto extension = FExtensions.Rows.find(key);
        if (extension != FExtensions.Rows.end())
            itemIds.append(extension->second.ItemId);
    }
}

bool TOxMemRepositoryAgent::ReadCAttribTypeRec(qint32 session, const QString& id, TOxCAttribTypeItemRec& rec)
{
    return ReadRow(session, FCAttribTypes, id, rec);
}

void TOxMemRepositoryAgent::WriteCAttribTypeRec(qint32 session, TOxCAttribTypeItemRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    const bool added = UpsertRow(session, FCAttribTypes, rec.Id, rec, "WriteCAttribTypeRec");
    // A change to an existing type is reported with a kind of its own instead of "modified", so a
    // listener can tell a changed attribute definition from an ordinary item change.
    ReportChange(session, EntityItem, rec.Id, 11, added ? OxReposChangeAdded : OxReposChangeCAttribType);
}

void TOxMemRepositoryAgent::DeleteCAttribTypeRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FCAttribTypes, id, "DeleteCAttribTypeRec", EntityItem, 11);
}

bool TOxMemRepositoryAgent::ReadCAttribValueExtnRec(
    qint32 session, const QString& extnId, TOxItemCAttribValueExtnRec& rec)
{
    return ReadRow(session, FCAttribValueExtns, extnId, rec);
}

void TOxMemRepositoryAgent::StoreItemCAttribValueExtn(qint32 session, TOxItemCAttribValueExtnRec& rec)
{
    // The type number is in the low seven bits and may be 0 to 7; the top bit is let through as it
    // is. So 0x83 gives 3 and is accepted, while 0x08 and 0x88 both give 8 and throw. The check
    // runs before an id is assigned, so a refused record is unchanged.
    if ((rec.ValueType & 0x7F) > 7)
        throw EOxRepositoryException(
            QStringLiteral("Unknown custom attribute value type (%1)").arg(rec.ValueType), reInvalidParameter);
    WriteKeyedRec(session, FCAttribValueExtns, rec, &TOxItemCAttribValueExtnRec::ExtnId, "StoreItemCAttribValueExtn",
        EntityExtension, 1);
}

void TOxMemRepositoryAgent::DeleteCAttribValueExtnRec(qint32 session, const QString& extnId)
{
    DeleteKeyedRec(session, FCAttribValueExtns, extnId, "DeleteCAttribValueExtnRec", EntityExtension, 1);
}

// ---- Item and extension kinds ----

bool TOxMemRepositoryAgent::ReadLocalRepositoryRec(qint32 session, const QString& id, TOxCvLocalRepositoryItemRec& rec)
{
    return ReadRow(session, FLocalRepositories, id, rec);
}

void TOxMemRepositoryAgent::WriteLocalRepositoryRec(qint32 session, TOxCvLocalRepositoryItemRec& rec)
{
    // The item type numbers given to these notices are the ones DeleteItemKindRows switches on,
    // here 13. A new kind needs the same number in both places.
    WriteKeyedRec(
        session, FLocalRepositories, rec, &TOxCvLocalRepositoryItemRec::Id, "WriteLocalRepositoryRec", EntityItem, 13);
}

void TOxMemRepositoryAgent::DeleteLocalRepositoryRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FLocalRepositories, id, "DeleteLocalRepositoryRec", EntityItem, 13);
}

bool TOxMemRepositoryAgent::ReadServerRepositoryRec(
    qint32 session, const QString& id, TOxCvServerRepositoryItemRec& rec)
{
    return ReadRow(session, FServerRepositories, id, rec);
}

void TOxMemRepositoryAgent::WriteServerRepositoryRec(qint32 session, TOxCvServerRepositoryItemRec& rec)
{
    WriteKeyedRec(session, FServerRepositories, rec, &TOxCvServerRepositoryItemRec::Id, "WriteServerRepositoryRec",
        EntityItem, 14);
}

void TOxMemRepositoryAgent::DeleteServerRepositoryRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FServerRepositories, id, "DeleteServerRepositoryRec", EntityItem, 14);
}

bool TOxMemRepositoryAgent::ReadEmailRec(qint32 session, const QString& id, TOxCvEmailItemRec& rec)
{
    return ReadRow(session, FEmails, id, rec);
}

void TOxMemRepositoryAgent::WriteEmailRec(qint32 session, TOxCvEmailItemRec& rec)
{
    WriteKeyedRec(session, FEmails, rec, &TOxCvEmailItemRec::Id, "WriteEmailRec", EntityItem, 10);
}

void TOxMemRepositoryAgent::DeleteEmailRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FEmails, id, "DeleteEmailRec", EntityItem, 10);
}

bool TOxMemRepositoryAgent::ReadNoteRec(qint32 session, const QString& id, TOxCvNoteItemRec& rec)
{
    return ReadRow(session, FNotes, id, rec);
}

void TOxMemRepositoryAgent::WriteNoteRec(qint32 session, TOxCvNoteItemRec& rec)
{
    WriteKeyedRec(session, FNotes, rec, &TOxCvNoteItemRec::Id, "WriteNoteRec", EntityItem, 2);
}

void TOxMemRepositoryAgent::DeleteNoteRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FNotes, id, "DeleteNoteRec", EntityItem, 2);
}

bool TOxMemRepositoryAgent::ReadAccessControlExtnRec(
    qint32 session, const QString& extnId, TOxAccessControlExtnRec& rec)
{
    return ReadRow(session, FAccessControlExtns, extnId, rec);
}

void TOxMemRepositoryAgent::WriteAccessControlExtnRec(qint32 session, TOxAccessControlExtnRec& rec)
{
    WriteKeyedRec(session, FAccessControlExtns, rec, &TOxAccessControlExtnRec::ExtnId, "WriteAccessControlExtnRec",
        EntityExtension, 2);
}

void TOxMemRepositoryAgent::DeleteAccessControlExtnRec(qint32 session, const QString& extnId)
{
    DeleteKeyedRec(session, FAccessControlExtns, extnId, "DeleteAccessControlExtnRec", EntityExtension, 2);
}

void TOxMemRepositoryAgent::ReadItemAccessControlRecs(
    qint32 session, const QString& itemId, TOxAccessControlExtnRecArray& recs)
{
    TOxCvExtensionRecArray extensions;
    // The mask 1u << 2 picks extension type 2. The lock is taken after this call, because
    // ReadExtensionRecs takes it itself. An extension that lost its detail row in between, or has
    // none yet, is left out of recs.
    ReadExtensionRecs(session, itemId, 1u << 2, extensions);
    recs.clear();
    std::lock_guard lock(FDataLock);
    for (const TOxCvExtensionRec& extension : extensions) {
        const auto it = FAccessControlExtns.Rows.find(extension.Id);
        if (it != FAccessControlExtns.Rows.end())
            recs.append(it->second);
    }
}

bool TOxMemRepositoryAgent::ReadLockExtnRec(qint32 session, const QString& extnId, TOxLockExtnRec& rec)
{
    return ReadRow(session, FLockExtns, extnId, rec);
}

void TOxMemRepositoryAgent::WriteLockExtnRec(qint32 session, TOxLockExtnRec& rec)
{
    WriteKeyedRec(session, FLockExtns, rec, &TOxLockExtnRec::ExtnId, "WriteLockExtnRec", EntityExtension, 3);
}

void TOxMemRepositoryAgent::DeleteLockExtnRec(qint32 session, const QString& extnId)
{
    DeleteKeyedRec(session, FLockExtns, extnId, "DeleteLockExtnRec", EntityExtension, 3);
}

void TOxMemRepositoryAgent::GetLockExtnIds(qint32 session, QStringList& extnIds)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    // Lists the locks of the whole repository, not those of one item, and adds to extnIds without
    // clearing it.
    for (const auto& [key, rec] : FLockExtns.Rows)
        extnIds.append(key);
}

bool TOxMemRepositoryAgent::ReadDynSiteParamRec(qint32 session, const QString& id, TOxDynSiteParamRec& rec)
{
    return ReadRow(session, FDynSiteParams, id, rec);
}

void TOxMemRepositoryAgent::ReadDynSiteParamRecs(qint32 session, TOxDynSiteParamRecArray& recs)
{
    FindSession(session);
    recs.clear();
    std::lock_guard lock(FDataLock);
    for (const auto& [key, rec] : FDynSiteParams.Rows)
        recs.append(rec);
}

void TOxMemRepositoryAgent::WriteDynSiteParamRec(qint32 session, TOxDynSiteParamRec& rec)
{
    // These parameters are neither item, relationship nor extension, so writing and deleting them
    // gives no change notice.
    WriteKeyedRec(session, FDynSiteParams, rec, &TOxDynSiteParamRec::Id, "WriteDynSiteParamRec", NoNotice, 0);
}

void TOxMemRepositoryAgent::DeleteDynSiteParamRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FDynSiteParams, id, "DeleteDynSiteParamRec", NoNotice, 0);
}

bool TOxMemRepositoryAgent::ReadDirWatcherRec(qint32 session, const QString& id, TOxCvDirWatcherItemRec& rec)
{
    return ReadRow(session, FDirWatchers, id, rec);
}

void TOxMemRepositoryAgent::WriteDirWatcherRec(qint32 session, TOxCvDirWatcherItemRec& rec)
{
    WriteKeyedRec(session, FDirWatchers, rec, &TOxCvDirWatcherItemRec::Id, "WriteDirWatcherRec", EntityItem, 15);
}

void TOxMemRepositoryAgent::DeleteDirWatcherRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FDirWatchers, id, "DeleteDirWatcherRec", EntityItem, 15);
}

// ---- Keyword index ----

qint32 TOxMemRepositoryAgent::GetQuickFileKeywordCount(qint32)
{
    NotSupported("GetQuickFileKeywordCount");
}

bool TOxMemRepositoryAgent::GetQuickFileKeywords(qint32, qint32, qint32&, QStringList&)
{
    NotSupported("GetQuickFileKeywords");
}

bool TOxMemRepositoryAgent::FindQuickFileKeyword(qint32, const QString&, qint32&)
{
    NotSupported("FindQuickFileKeyword");
}

bool TOxMemRepositoryAgent::FindQuickFileKeywordId(qint32, const QString&, qint32&)
{
    NotSupported("FindQuickFileKeywordId");
}

bool TOxMemRepositoryAgent::ReadKeywordIndexRec(qint32 session, qint32 kwdId, TOxKeywordIndexRec& rec)
{
    // The table keeps a richer record than callers get: the assignment to rec copies just the base
    // part, so the reference count kept for internal use does not come along.
    TOxKeywordIndexDBRec stored;
    const bool found = ReadRow(session, FKeywordIndex, kwdId, stored);
    rec = stored;
    return found;
}

bool TOxMemRepositoryAgent::FindKeywordIndexRec(
    qint32 session, qint32 parentId, const QString& keyword, bool ignoreCase, TOxKeywordIndexRec& rec)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    const Qt::CaseSensitivity sensitivity = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // More than one parent id can stand for the top level, so two ids that both do are taken as
    // equal even if their values differ. The first match is returned, and without a match rec is
    // reset.
    for (const auto& [key, stored] : FKeywordIndex.Rows)
        if ((stored.ParentId == parentId || (IsTopKeywordParentId(parentId) && IsTopKeywordParentId(stored.ParentId)))
            && stored.Keyword.compare(keyword, sensitivity) == 0) {
            rec = stored;
            return true;
        }
    rec = TOxKeywordIndexRec {};
    return false;
}

// Id 0 asks for a new number, which the caller finds in rec. An existing row is read first and
// just its base part replaced, so that writing a keyword keeps the extra fields of the stored
// record, which the caller's type cannot carry. The lock is released before UpsertRow, which takes
// it itself.
void TOxMemRepositoryAgent::WriteKeywordIndexRec(qint32 session, TOxKeywordIndexRec& rec)
{
    FindSession(session);
    TOxKeywordIndexDBRec stored;
    {
        std::lock_guard lock(FDataLock);
        if (rec.Id == 0)
            rec.Id = ++FLastKeywordId;
        const auto it = FKeywordIndex.Rows.find(rec.Id);
        if (it != FKeywordIndex.Rows.end())
            stored = it->second;
    }
    static_cast<TOxKeywordIndexRec&>(stored) = rec;
    const bool added = UpsertRow(session, FKeywordIndex, rec.Id, stored, "WriteKeywordIndexRec");
    ReportChange(
        session, EntityKeyword, QString::number(rec.Id), -1, added ? OxReposChangeAdded : OxReposChangeModified);
}

void TOxMemRepositoryAgent::DeleteKeywordIndexRec(qint32 session, qint32 kwdId)
{
    if (DeleteRow(session, FKeywordIndex, kwdId, "DeleteKeywordIndexRec"))
        ReportChange(session, EntityKeyword, QString::number(kwdId), -1, OxReposChangeDeleted);
}

// Follows the parent ids upwards and puts each record in front, so the path runs from the top
// keyword down to kwdId: for 7 with parent 3 at the top level it is 3, 7. A top-level id gives an
// empty path and true. A missing parent gives false and leaves the part found so far in path.
bool TOxMemRepositoryAgent::GetKeywordPath(qint32 session, qint32 kwdId, QList<TOxKeywordIndexRec>& path)
{
    FindSession(session);
    path.clear();
    std::lock_guard lock(FDataLock);
    qint32 id = kwdId;
    // A damaged chain that comes back on itself ends the path.
    while (!IsTopKeywordParentId(id) && path.size() <= qsizetype(FKeywordIndex.Rows.size())) {
        const auto it = FKeywordIndex.Rows.find(id);
        if (it == FKeywordIndex.Rows.end())
            return false;
        path.prepend(it->second);
        id = it->second.ParentId;
    }
    // A sound chain has at most one entry per row and ends at the top. A closed loop stops at one
    // entry more than there are rows and gives false: two keywords that are each other's parent
    // add three entries.
    return IsTopKeywordParentId(id);
}

bool TOxMemRepositoryAgent::ReadKeywordExtnRec(qint32 session, const QString& extnId, TOxKeywordExtnRec& rec)
{
    return ReadRow(session, FKeywordExtns, extnId, rec);
}

// Stores the link from an extension to a keyword and keeps the keyword's TotalRefCount in step. A
// new link adds 1. Moving a link from keyword 3 to keyword 8 takes 1 from the first and gives 1 to
// the second, and rewriting it with the same keyword changes no count.
void TOxMemRepositoryAgent::WriteKeywordExtnRec(qint32 session, TOxKeywordExtnRec& rec)
{
    if (rec.ExtnId.isEmpty())
        rec.ExtnId = NewGUIDString();
    TOxKeywordExtnRec previous;
    const bool added = UpsertRow(session, FKeywordExtns, rec.ExtnId, rec, "WriteKeywordExtnRec", &previous);
    // The counts are changed with UpsertRow, so a rollback takes them back together with the link.
    // They appear in the write log as "WriteKeywordIndexRec" but give no keyword notice. A keyword
    // without an index row is skipped.
    const auto adjustRefCount = [&](qint32 kwdId, qint32 delta) {
        TOxKeywordIndexDBRec keyword;
        if (ReadRow(session, FKeywordIndex, kwdId, keyword)) {
            keyword.TotalRefCount += delta;
            UpsertRow(session, FKeywordIndex, kwdId, keyword, "WriteKeywordIndexRec");
        }
    };
    if (added)
        adjustRefCount(rec.KwdId, 1);
    else if (previous.KwdId != rec.KwdId) {
        adjustRefCount(previous.KwdId, -1);
        adjustRefCount(rec.KwdId, 1);
    }
    ReportChange(session, EntityExtension, rec.ExtnId, 5, added ? OxReposChangeAdded : OxReposChangeModified);
}

void TOxMemRepositoryAgent::DeleteKeywordExtnRec(qint32 session, const QString& extnId)
{
    TOxKeywordExtnRec stored;
    if (!DeleteRow(session, FKeywordExtns, extnId, "DeleteKeywordExtnRec", &stored))
        return;
    // The counterpart of the count made on writing. The keyword id comes from the stored link, as
    // the row is already deleted, and the early return above prevents a second delete from
    // counting down again.
    TOxKeywordIndexDBRec keyword;
    if (ReadRow(session, FKeywordIndex, stored.KwdId, keyword)) {
        keyword.TotalRefCount -= 1;
        UpsertRow(session, FKeywordIndex, stored.KwdId, keyword, "WriteKeywordIndexRec");
    }
    ReportChange(session, EntityExtension, extnId, 5, OxReposChangeDeleted);
}

void TOxMemRepositoryAgent::GetItemKeywordCnxns(qint32 session, qint32 kwdId, QList<TOxItemKeywordCnxnRec>& cnxns)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    for (const auto& [key, rec] : FKeywordExtns.Rows) {
        if (rec.KwdId != kwdId)
            continue;
        TOxItemKeywordCnxnRec cnxn;
        cnxn.ExtnId = key;
        cnxn.KwdId = kwdId;
        // A link whose extension record is missing is still returned, with an empty ItemId,
        // whereas GetItemsWithCAttribSet leaves such rows out.
        const auto extension = FExtensions.Rows.find(key);
        if (extension != FExtensions.Rows.end())
            cnxn.ItemId = extension->second.ItemId;
        cnxns.append(cnxn);
    }
}

// ---- Highlights ----

bool TOxMemRepositoryAgent::ReadHighlightRec(qint32, const QString&, TOxHighlightRec&)
{
    // The highlight calls raise reInvalidOperation before looking at the session, so even a closed
    // handle gets this error and not the one for an invalid handle.
    NotSupported("ReadHighlightRec");
}

void TOxMemRepositoryAgent::GetHighlightsOfUrl(qint32, const QString&, QList<TOxHighlightRec>&)
{
    NotSupported("GetHighlightsOfUrl");
}

void TOxMemRepositoryAgent::WriteHighlightRec(qint32, TOxHighlightRec&)
{
    NotSupported("WriteHighlightRec");
}

void TOxMemRepositoryAgent::DeleteHighlightRec(qint32, const QString&)
{
    NotSupported("DeleteHighlightRec");
}

bool TOxMemRepositoryAgent::FindHighlightedDoc(qint32, const QString&, bool, TOxHighlightedDocRec&)
{
    NotSupported("FindHighlightedDoc");
}

void TOxMemRepositoryAgent::WriteHighlightedDocRec(qint32, TOxHighlightedDocRec&)
{
    NotSupported("WriteHighlightedDocRec");
}

void TOxMemRepositoryAgent::DeleteHighlightedDocRec(qint32, qint32)
{
    NotSupported("DeleteHighlightedDocRec");
}

void TOxMemRepositoryAgent::FindHighlightedDocsByUrlPrefix(
    qint32, const QString&, QList<TOxHighlightedDocSmryRec>&, const TOxReposProgressEvent&)
{
    NotSupported("FindHighlightedDocsByUrlPrefix");
}

bool TOxMemRepositoryAgent::ChangeHighlightedDocUrl(qint32, qint32, const QString&)
{
    NotSupported("ChangeHighlightedDocUrl");
}

qint32 TOxMemRepositoryAgent::GetHighlightedDocCount(qint32)
{
    NotSupported("GetHighlightedDocCount");
}

void TOxMemRepositoryAgent::ListHighlightedDocs(
    qint32, qint32, qint32, bool, qint32, const TOxRecordFilter&, bool, QList<TOxHighlightedDocRec>&)
{
    NotSupported("ListHighlightedDocs");
}

qint32 TOxMemRepositoryAgent::CountHighlightsOfUrl(qint32, const QString&)
{
    NotSupported("CountHighlightsOfUrl");
}

void TOxMemRepositoryAgent::ListHighlightsOfUrl(
    qint32, const QString&, qint32, qint32, qint32, const TOxRecordFilter&, bool, QList<TOxHighlightRec>&)
{
    NotSupported("ListHighlightsOfUrl");
}

qint32 TOxMemRepositoryAgent::GetHighlightCount(qint32)
{
    NotSupported("GetHighlightCount");
}

void TOxMemRepositoryAgent::ListHighlights(
    qint32, qint32, qint32, qint32, const TOxRecordFilter&, bool, QList<TOxHighlightRec>&)
{
    NotSupported("ListHighlights");
}

// ---- Reference format fields ----

bool TOxMemRepositoryAgent::ReadReferenceFormatFieldRec(qint32 session, qint32 fieldId, TOxReferenceFormatFieldRec& rec)
{
    return ReadRow(session, FReferenceFormatFields, fieldId, rec);
}

void TOxMemRepositoryAgent::GetReferenceFormatFields(
    qint32 session, const QString& formatId, QList<TOxReferenceFormatFieldRec>& recs)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    // Adds to recs without clearing it; DeleteItemKindRows passes an empty list and so gets
    // exactly the fields of one format.
    for (const auto& [key, rec] : FReferenceFormatFields.Rows)
        if (rec.FormatId == formatId)
            recs.append(rec);
}

void TOxMemRepositoryAgent::WriteReferenceFormatFieldRec(qint32 session, TOxReferenceFormatFieldRec& rec)
{
    // Field id 0 asks for a new number, counted up under the lock and returned in rec. A rollback
    // removes the row but does not give the number back. Fields are written and deleted without a
    // change notice.
    if (rec.FieldId == 0) {
        std::lock_guard lock(FDataLock);
        rec.FieldId = ++FLastReferenceFormatFieldId;
    }
    UpsertRow(session, FReferenceFormatFields, rec.FieldId, rec, "WriteReferenceFormatFieldRec");
}

void TOxMemRepositoryAgent::DeleteReferenceFormatFieldRec(qint32 session, qint32 fieldId)
{
    DeleteRow(session, FReferenceFormatFields, fieldId, "DeleteReferenceFormatFieldRec");
}

// ---- Alarms, tasks, recurrences ----

bool TOxMemRepositoryAgent::ReadAlarmRec(qint32 session, const QString& id, TOxCvAlarmRec& rec)
{
    return ReadRow(session, FAlarms, id, rec);
}

void TOxMemRepositoryAgent::WriteAlarmRec(qint32 session, TOxCvAlarmRec& rec)
{
    WriteKeyedRec(session, FAlarms, rec, &TOxCvAlarmRec::Id, "WriteAlarmRec", EntityItem, 7);
}

void TOxMemRepositoryAgent::DeleteAlarmRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FAlarms, id, "DeleteAlarmRec", EntityItem, 7);
}

bool TOxMemRepositoryAgent::ReadTaskRec(qint32 session, const QString& id, TOxCvTaskRec& rec)
{
    return ReadRow(session, FTasks, id, rec);
}

void TOxMemRepositoryAgent::WriteTaskRec(qint32 session, TOxCvTaskRec& rec)
{
    if (rec.Id.isEmpty())
        rec.Id = NewGUIDString();
    const bool added = UpsertRow(session, FTasks, rec.Id, rec, "WriteTaskRec");
    ReportChange(session, EntityItem, rec.Id, 3, added ? OxReposChangeAdded : OxReposChangeModified);
    // A task is sent for content indexing when it is created; later writes give just the change
    // notice.
    if (added)
        QueueIndexRequest(session, ReqAddContent, rec.Id, EntityItem, 3);
}

void TOxMemRepositoryAgent::DeleteTaskRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FTasks, id, "DeleteTaskRec", EntityItem, 3);
}

qint32 TOxMemRepositoryAgent::GetTaskCount(qint32 session)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    return qint32(FTasks.Rows.size());
}

std::shared_ptr<IOxTaskRecordIterator> TOxMemRepositoryAgent::CreateTaskIterator(
    qint32, qint32, bool, const TOxRecordFilter&)
{
    NotSupported("CreateTaskIterator");
}

bool TOxMemRepositoryAgent::ReadRecurrenceExtnRec(qint32 session, const QString& extnId, TOxCvRecurrenceExtnRec& rec)
{
    return ReadRow(session, FRecurrenceExtns, extnId, rec);
}

void TOxMemRepositoryAgent::WriteRecurrenceExtnRec(qint32 session, TOxCvRecurrenceExtnRec& rec)
{
    WriteKeyedRec(
        session, FRecurrenceExtns, rec, &TOxCvRecurrenceExtnRec::ExtnId, "WriteRecurrenceExtnRec", EntityExtension, 4);
}

void TOxMemRepositoryAgent::DeleteRecurrenceExtnRec(qint32 session, const QString& extnId)
{
    DeleteKeyedRec(session, FRecurrenceExtns, extnId, "DeleteRecurrenceExtnRec", EntityExtension, 4);
}

// ---- Discussions and searches ----

bool TOxMemRepositoryAgent::ReadDiscServerRec(qint32 session, const QString& id, TOxCvDiscServerRec& rec)
{
    return ReadRow(session, FDiscServers, id, rec);
}

void TOxMemRepositoryAgent::WriteDiscServerRec(qint32 session, TOxCvDiscServerRec& rec)
{
    WriteKeyedRec(session, FDiscServers, rec, &TOxCvDiscServerRec::Id, "WriteDiscServerRec", EntityItem, 4);
}

void TOxMemRepositoryAgent::DeleteDiscServerRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FDiscServers, id, "DeleteDiscServerRec", EntityItem, 4);
}

bool TOxMemRepositoryAgent::ReadDiscGroupRec(qint32 session, const QString& id, TOxCvDiscGroupRec& rec)
{
    return ReadRow(session, FDiscGroups, id, rec);
}

void TOxMemRepositoryAgent::WriteDiscGroupRec(qint32 session, TOxCvDiscGroupRec& rec)
{
    WriteKeyedRec(session, FDiscGroups, rec, &TOxCvDiscGroupRec::Id, "WriteDiscGroupRec", EntityItem, 5);
}

void TOxMemRepositoryAgent::DeleteDiscGroupRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FDiscGroups, id, "DeleteDiscGroupRec", EntityItem, 5);
}

bool TOxMemRepositoryAgent::ReadDiscPostingRec(qint32 session, const QString& id, TOxCvDiscPostingRec& rec)
{
    return ReadRow(session, FDiscPostings, id, rec);
}

bool TOxMemRepositoryAgent::FindDiscPostingByMsgId(qint32 session, const QString& msgId, TOxCvDiscPostingRec& rec)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    // Searches row by row, as the table is keyed by item id and not by message id. The comparison
    // is case-sensitive, and rec is reset if nothing matches.
    for (const auto& [key, stored] : FDiscPostings.Rows)
        if (stored.MsgId == msgId) {
            rec = stored;
            return true;
        }
    rec = TOxCvDiscPostingRec {};
    return false;
}

void TOxMemRepositoryAgent::WriteDiscPostingRec(qint32 session, TOxCvDiscPostingRec& rec)
{
    WriteKeyedRec(session, FDiscPostings, rec, &TOxCvDiscPostingRec::Id, "WriteDiscPostingRec", EntityItem, 6);
}

void TOxMemRepositoryAgent::DeleteDiscPostingRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FDiscPostings, id, "DeleteDiscPostingRec", EntityItem, 6);
}

bool TOxMemRepositoryAgent::ReadSearchItemRec(qint32 session, const QString& id, TOxCvSearchItemRec& rec)
{
    return ReadRow(session, FSearches, id, rec);
}

void TOxMemRepositoryAgent::WriteSearchItemRec(qint32 session, TOxCvSearchItemRec& rec)
{
    WriteKeyedRec(session, FSearches, rec, &TOxCvSearchItemRec::Id, "WriteSearchItemRec", EntityItem, 16);
}

void TOxMemRepositoryAgent::DeleteSearchItemRec(qint32 session, const QString& id)
{
    DeleteKeyedRec(session, FSearches, id, "DeleteSearchItemRec", EntityItem, 16);
}

// ---- IOxCvRepositoryLocal ----

QString TOxMemRepositoryAgent::GetDBDirectory()
{
    std::lock_guard lock(FDataLock);
    return FDBDirectory;
}

void TOxMemRepositoryAgent::SetDBDirectory(const QString& folder)
{
    // The folder is just remembered for GetDBDirectory; no directory is created or opened, since
    // the rows live in memory. The same holds for the private directory.
    std::lock_guard lock(FDataLock);
    FDBDirectory = folder;
}

QString TOxMemRepositoryAgent::GetPrivateDir()
{
    std::lock_guard lock(FDataLock);
    return FPrivateDir;
}

void TOxMemRepositoryAgent::SetPrivateDir(const QString& folder)
{
    std::lock_guard lock(FDataLock);
    FPrivateDir = folder;
}

// The quick file keyword calls raise an error, so there are no files to release and the call does
// nothing.
void TOxMemRepositoryAgent::ReleaseQuickFiles()
{
}

qint32 TOxMemRepositoryAgent::GetMaxSearchResults()
{
    std::lock_guard lock(FDataLock);
    return FMaxSearchResults;
}

void TOxMemRepositoryAgent::SetMaxSearchResults(qint32 value)
{
    std::lock_guard lock(FDataLock);
    FMaxSearchResults = value;
}

std::unique_ptr<IOxCvRecordCursor> TOxMemRepositoryAgent::OpenTableCursor(
    qint32, qint32, const TOxRecordFilter&, const QString&, bool)
{
    NotSupported("OpenTableCursor");
}

qint32 TOxMemRepositoryAgent::LoadIndexRequests(
    qint32 session, qint32 firstId, qint32 count, QList<TOxIndexServiceReq>& reqs)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    // Paging starts with the row firstId itself and goes on in table order. With 0, or with an id
    // that no longer exists, it starts from the beginning, so a caller can get rows again that it
    // has already seen. A count of 0 or less loads nothing, and an empty table gives 0.
    auto it = firstId == 0 ? FIndexRequests.Rows.begin() : FIndexRequests.Rows.find(firstId);
    if (it == FIndexRequests.Rows.end())
        it = FIndexRequests.Rows.begin();
    qint32 loaded = 0;
    for (; it != FIndexRequests.Rows.end() && loaded < count; ++it, ++loaded)
        reqs.append(it->second);
    return loaded;
}

qint32 TOxMemRepositoryAgent::GetIndexRequestCount(qint32 session)
{
    FindSession(session);
    std::lock_guard lock(FDataLock);
    return qint32(FIndexRequests.Rows.size());
}

void TOxMemRepositoryAgent::WriteIndexRequest(qint32 session, TOxIndexServiceReq& req)
{
    // Id 0 asks for a new number, returned in req; any other id replaces the row stored under it.
    if (req.Id == 0) {
        std::lock_guard lock(FDataLock);
        req.Id = ++FLastIndexRequestId;
    }
    UpsertRow(session, FIndexRequests, req.Id, req, "WriteIndexRequest");
}

void TOxMemRepositoryAgent::DeleteIndexRequest(qint32 session, qint32 reqId)
{
    DeleteRow(session, FIndexRequests, reqId, "DeleteIndexRequest");
}

bool TOxMemRepositoryAgent::ReadWordIndexRow(qint32, qint32, const QString&, qint16&, QString&, QString&)
{
    // The word index and the calls for its pending modifications are not kept in memory and raise
    // the same error as the highlight calls, without checking the session.
    NotSupported("ReadWordIndexRow");
}

void TOxMemRepositoryAgent::WriteWordIndexRow(qint32, qint32, const QString&, qint16, const QString&, const QString&)
{
    NotSupported("WriteWordIndexRow");
}

void TOxMemRepositoryAgent::WriteWordIndexRowFromStreams(qint32, qint32, const QString&, qint16, TOxStream&, TOxStream&)
{
    NotSupported("WriteWordIndexRowFromStreams");
}

void TOxMemRepositoryAgent::DeleteWordIndexRow(qint32, qint32, const QString&)
{
    NotSupported("DeleteWordIndexRow");
}

void TOxMemRepositoryAgent::LoadKIQFModifications(qint32, QList<TOxKIQFModification>&)
{
    NotSupported("LoadKIQFModifications");
}

qint32 TOxMemRepositoryAgent::GetKIQFModificationCount(qint32)
{
    NotSupported("GetKIQFModificationCount");
}

void TOxMemRepositoryAgent::WriteKIQFModification(qint32, TOxKIQFModification&, bool)
{
    NotSupported("WriteKIQFModification");
}

void TOxMemRepositoryAgent::DeleteKIQFModification(qint32, qint32)
{
    NotSupported("DeleteKIQFModification");
}
