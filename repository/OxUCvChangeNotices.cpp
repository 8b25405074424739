/*
 * Carries the side effects of repository writes to their listeners: change events to the agent's
 * handlers, index requests to the process-wide receiver, and keyword modifications to the
 * quick-file controller. Outside a transaction an entry goes out, or is stored, at once. Inside
 * one it is held in the session, except that a modification for a controller reading stored ones
 * is written straight away. After the commit the flush methods empty the session's queues, while
 * the discard method drops what is held. Two session flags remember that rows were stored, so that
 * the receivers are told of them after the commit.
 */
#include "OxUCvChangeNotices.h"

#include "OxUCvLocalSchema.h"
#include "OxUCvRecordMapping.h"
#include "OxUCvRepositoryAgent.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

namespace {

std::mutex& IndexRequestReceiverLock()
{
    static std::mutex lock;
    return lock;
}

// Callers must hold IndexRequestReceiverLock while they use the returned reference, since it is
// the shared slot itself.
std::shared_ptr<IOxIndexRequestReceiver>& IndexRequestReceiver()
{
    static std::shared_ptr<IOxIndexRequestReceiver> receiver;
    return receiver;
}

// Runs one step of a delivery; keeps the first error and lets the rest run.
template <class F> void RunKeepingFirstError(std::exception_ptr& firstError, F&& step)
{
    try {
        step();
    } catch (...) {
        if (!firstError)
            firstError = std::current_exception();
    }
}

} // namespace

void SetIndexRequestReceiver(std::shared_ptr<IOxIndexRequestReceiver> receiver)
{
    std::lock_guard<std::mutex> guard(IndexRequestReceiverLock());
    // A receiver replaced here may be destroyed under the lock if this was its last owner, so its
    // destructor must not call these accessors: the mutex is not recursive.
    IndexRequestReceiver() = std::move(receiver);
}

std::shared_ptr<IOxIndexRequestReceiver> GetIndexRequestReceiver()
{
    std::lock_guard<std::mutex> guard(IndexRequestReceiverLock());
    // The copy keeps the receiver alive for the caller after the lock is released, even if the
    // entry is cleared meanwhile.
    return IndexRequestReceiver();
}

void TOxCvRepositoryAgentLocal::ReportChange(TOxCvRepDBBaseSessionInfo& session, quint8 entityKind,
    const TOxRQId& entity, qint32 entityType, quint8 changeKind, const TOxRQId& firstRelated,
    const TOxRQId& secondRelated, quint8 nature, quint8 flag)
{
    // With no handler set the row is not queued, so a handler set later in the same transaction
    // does not hear of it.
    if (session.InTransaction()) {
        // Held for the commit: whether anyone listens is all it needs to know
        // now, without a copy of the handler for every row.
        if (HasOnChange())
            session.ChangeQueue.AddChange(
                entityKind, entity, entityType, changeKind, firstRelated, secondRelated, nature, flag);
        return;
    }
    const TOxReposChangeEvent handler = GetOnChange();
    if (!handler)
        return;
    auto descriptor = std::make_unique<TOxCvReposChangeDescriptor>(changeKind);
    descriptor->AddItem(entityKind, entity, entityType, changeKind, firstRelated, secondRelated, nature, flag);
    // Sent at once with a single item and without the begin and end events; whatever the handler
    // raises reaches the writer.
    handler(this, std::move(descriptor), qint32(session.Handle));
}

void TOxCvRepositoryAgentLocal::QueueIndexRequest(TOxCvRepDBBaseSessionInfo& session, quint8 reqKind,
    const TOxRQId& entity, quint8 entityType, qint32 entitySubtype, const QString& text)
{
    const std::shared_ptr<IOxIndexRequestReceiver> receiver = GetIndexRequestReceiver();
    if (!receiver)
        return;
    if (receiver->ServesStoredRequests()) {
        // The text is cut only on this path: with a limit of 100, a text of 250 characters keeps
        // its first 100. Requests posted directly carry the whole text and id 0.
        TOxIndexServiceReq request { NextIndexRequestId(), reqKind, entity, entityType, entitySubtype,
            text.left(receiver->GetMaxRequestText()) };
        if (session.InTransaction()) {
            CheckTransactionNotLost(session);
            session.IndexRequestsToStore.push_back(std::move(request));
            return;
        }
        // Outside the caller's transaction this is one of its own, whose
        // commit tells the receiver.
        RunWrite(session, [&] { StoreIndexRequest(session, request); });
        return;
    }
    auto request = std::make_unique<TOxIndexServiceReq>(
        TOxIndexServiceReq { 0, reqKind, entity, entityType, entitySubtype, text });
    if (session.InTransaction())
        session.IndexRequests.Add(request.release());
    else
        receiver->PostRequest(*request);
}

// The request is changed in place: if id 7 is taken, it leaves here with the id under which it was
// finally inserted.
void TOxCvRepositoryAgentLocal::StoreIndexRequest(TOxCvRepDBBaseSessionInfo& session, TOxIndexServiceReq& request)
{
    // A drawn id is nearly always free, so the write is one insert that
    // yields to a stored row; a taken id draws the next.
    while (!InsertRecIfNew(session.Query(), request))
        request.Id = NextIndexRequestId();
    session.IndexRequestsStored = true;
}

void TOxCvRepositoryAgentLocal::StoreHeldIndexRequests(TOxCvRepDBBaseSessionInfo& session)
{
    // A request leaves only once stored: a commit tried again after a failed
    // one stores the rest, never one twice.
    while (!session.IndexRequestsToStore.empty()) {
        // With three requests held and the second failing, the first is already gone and a retry
        // starts at the second.
        StoreIndexRequest(session, session.IndexRequestsToStore.front());
        session.IndexRequestsToStore.pop_front();
    }
}

void TOxCvRepositoryAgentLocal::QueueKIQFModification(
    TOxCvRepDBBaseSessionInfo& session, quint8 modType, qint32 kwdId, const QString& fullKeyword)
{
    std::shared_ptr<IOxKIQFModificationReceiver> ctlr;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        ctlr = FQuickFileCtlr;
    }
    if (!ctlr)
        return;
    auto modification = std::make_unique<TOxKIQFModification>();
    modification->ModType = modType;
    modification->KwdId = kwdId;
    modification->FullKeyword = fullKeyword;
    if (ctlr->ReadsStoredModifications()) {
        // Unlike stored index requests, the row is written now even inside a transaction. The flag
        // is set only after the write succeeds, for FlushKIQFModifications to act on.
        RunWrite(session, [&] {
            StoreKIQFModification(session, *modification);
            session.KIQFModificationsStored = true;
        });
        return;
    }
    if (session.InTransaction())
        session.KIQFModifications.Add(modification.release());
    else
        ctlr->AddModification(*modification);
}

// The database commit is done when this runs: whatever one receiver raises,
// every held entry still goes out or is freed, so that a later rollback of
// the session can never discard work of this committed transaction.
void TOxCvRepositoryAgentLocal::DeliverHeldSideEffects(TOxCvRepDBBaseSessionInfo& session)
{
    // Each flush finishes its own queue before it raises. If the first and third both fail, the
    // second still runs and the caller sees only the first's error.
    std::exception_ptr firstError;
    RunKeepingFirstError(firstError, [&] { FlushChangeEvents(session); });
    RunKeepingFirstError(firstError, [&] { FlushIndexRequests(session); });
    RunKeepingFirstError(firstError, [&] { FlushKIQFModifications(session); });
    if (firstError)
        std::rethrow_exception(firstError);
}

void TOxCvRepositoryAgentLocal::FlushChangeEvents(TOxCvRepDBBaseSessionInfo& session)
{
    if (session.ChangeQueue.GetCount() == 0)
        return;
    std::exception_ptr firstError;
    if (const TOxReposNotifyEvent begin = GetOnChangesBegin())
        RunKeepingFirstError(firstError, [&] { begin(this); });
    const TOxReposChangeEvent handler = GetOnChange();
    // The entry leaves the queue before the handler runs, so one that raises is not delivered
    // again; without a handler the descriptor is simply freed.
    while (std::unique_ptr<TOxCvReposChangeDescriptor> descriptor = session.ChangeQueue.ExtractFirst()) {
        if (handler)
            RunKeepingFirstError(firstError, [&] { handler(this, std::move(descriptor), qint32(session.Handle)); });
    }
    // Sent even when the begin event or a row's handler raised.
    if (const TOxReposNotifyEvent end = GetOnChangesEnd())
        RunKeepingFirstError(firstError, [&] { end(this); });
    if (firstError)
        std::rethrow_exception(firstError);
}

void TOxCvRepositoryAgentLocal::FlushIndexRequests(TOxCvRepDBBaseSessionInfo& session)
{
    const std::shared_ptr<IOxIndexRequestReceiver> receiver = GetIndexRequestReceiver();
    std::exception_ptr firstError;
    // The exchange comes first so that the flag falls even without a receiver or when the call
    // raises. Five stored requests still make one call.
    if (std::exchange(session.IndexRequestsStored, false) && receiver)
        RunKeepingFirstError(firstError, [&] { receiver->RequestsStored(GetReposId()); });
    while (TOxIndexServiceReq* held = session.IndexRequests.ExtractFirst()) {
        // Owns the raw pointer released by QueueIndexRequest, so the request is freed whether it
        // is posted, refused or has no receiver.
        const std::unique_ptr<TOxIndexServiceReq> request(held);
        if (receiver)
            RunKeepingFirstError(firstError, [&] { receiver->PostRequest(*request); });
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

void TOxCvRepositoryAgentLocal::FlushKIQFModifications(TOxCvRepDBBaseSessionInfo& session)
{
    std::shared_ptr<IOxKIQFModificationReceiver> ctlr;
    {
        std::lock_guard<std::mutex> guard(FQuickFileLock);
        ctlr = FQuickFileCtlr;
    }
    std::exception_ptr firstError;
    if (std::exchange(session.KIQFModificationsStored, false) && ctlr)
        RunKeepingFirstError(firstError, [&] { ctlr->ModificationsStored(); });
    while (TOxKIQFModification* held = session.KIQFModifications.ExtractFirst()) {
        const std::unique_ptr<TOxKIQFModification> modification(held);
        if (ctlr)
            RunKeepingFirstError(firstError, [&] { ctlr->AddModification(*modification); });
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

void TOxCvRepositoryAgentLocal::DiscardHeldSideEffects(TOxCvRepDBBaseSessionInfo& session)
{
    session.ChangeQueue.Clear();
    session.IndexRequests.Clear();
    session.IndexRequestsToStore.clear();
    session.KIQFModifications.Clear();
    // Left set, the flags would make the next flush announce stored rows when there may be none.
    session.IndexRequestsStored = false;
    session.KIQFModificationsStored = false;
}
