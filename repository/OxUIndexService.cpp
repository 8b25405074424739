#include "OxUIndexService.h"

#include "OxUCvRepositoryAgent.h"
#include "OxUDebugLog.h"
#include "OxSqliteBackground.h"
#include "OxUIndexContent.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUiThread.h"

#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int MsgLastIndexed = WM_USER + 1;
// Requests stored in one transaction by the queuing thread.
constexpr qsizetype MaxBatch = 200;

std::atomic<TOxIndexService*> GIndexService { nullptr };

// The process's index-request receiver while the service runs; the agents
// hold it only for the moment of a post.
class TOxIndexServiceReceiver : public IOxIndexRequestReceiver {
public:
    explicit TOxIndexServiceReceiver(TOxIndexService& service)
        : FService(service)
    {
    }
    void PostRequest(const TOxIndexServiceReq& request) override { FService.PostRequest(request); }
    qint32 GetNumPendingRequests() override { return FService.GetNumPendingRequests(); }
    bool ServesStoredRequests() const override { return true; }
    void RequestsStored(const QString& repositoryId) override { FService.RequestsStored(repositoryId); }
    qint32 GetMaxRequestText() const override { return FService.MaxContentLength; }

private:
    TOxIndexService& FService;
};

void LogException(const QString& where)
{
    try {
        throw;
    } catch (const Exception& error) {
        DebugLog(where + QStringLiteral(": ") + error.Message(), 2);
    } catch (const std::exception& error) {
        DebugLog(where + QStringLiteral(": ") + QString::fromLocal8Bit(error.what()), 2);
    } catch (...) {
        DebugLog(where + QStringLiteral(": unknown exception"), 2);
    }
}

// The indexer's commits need not wait for the disk: its rows are derived
// and a request whose removal is lost in a crash is only served again. In
// WAL mode the database stays whole either way.
void RelaxDurability(IOxCvRepository& repository, qint32 session)
{
    if (auto* local = dynamic_cast<TOxCvRepositoryAgentLocal*>(&repository)) {
        try {
            local->GetSessionDatabase(session, 0).Connection().Exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        } catch (...) {
            LogException(QStringLiteral("Index service: session set-up"));
        }
    }
}

} // namespace

QString IndexRequestKindText(quint8 reqType)
{
    switch (reqType) {
    case isrAdd:
        return QStringLiteral("Add");
    case isrDelete:
        return QStringLiteral("Delete");
    case isrAddContent:
        return QStringLiteral("Add Content");
    case isrAddDescription:
        return QStringLiteral("Add Description");
    case isrCAttribText:
        return QStringLiteral("Custom Attribute Text");
    case isrReindex:
        return QStringLiteral("Reindex");
    default:
        return QStringLiteral("Other(%1)").arg(reqType);
    }
}

// ---- TOxIndexServiceReqQueue ----

void TOxIndexServiceReqQueue::Attach(const std::shared_ptr<IOxCvRepositoryLocal>& repository)
{
    if (!repository)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    const QString id = repository->GetReposId();
    if (!FindSource(id))
        FSources << TSource { repository, id, true };
}

void TOxIndexServiceReqQueue::Detach(const QString& repositoryId)
{
    std::lock_guard<std::mutex> guard(FLock);
    FSources.removeIf([&](const TSource& source) { return source.Id == repositoryId; });
    // Still stored: served when the repository is registered again.
    FList.removeIf([&](const THeld& held) { return held.Source == repositoryId; });
}

std::shared_ptr<IOxCvRepositoryLocal> TOxIndexServiceReqQueue::GetRepository() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FSources.isEmpty() ? nullptr : FSources.first().Repository;
}

TOxIndexServiceReqQueue::TSource* TOxIndexServiceReqQueue::FindSource(const QString& id)
{
    for (TSource& source : FSources) {
        if (source.Id == id)
            return &source;
    }
    return nullptr;
}

bool TOxIndexServiceReqQueue::HasUnread()
{
    QSet<QString> stored;
    {
        std::lock_guard<std::mutex> guard(FStoredLock);
        stored.swap(FStoredIn);
    }
    for (const QString& id : std::as_const(stored)) {
        if (TSource* source = FindSource(id))
            source->Unread = true;
    }
    return std::any_of(FSources.begin(), FSources.end(), [](const TSource& source) { return source.Unread; });
}

qint32 TOxIndexServiceReqQueue::SessionOf(const TSource& source, qint32 session) const
{
    if (&source == &FSources.first())
        return session;
    return SessionFor ? SessionFor(source.Id) : 0;
}

void TOxIndexServiceReqQueue::Load(qint32 session)
{
    std::lock_guard<std::mutex> guard(FLock);
    for (TSource& source : FSources)
        source.Unread = true;
    // The other repositories' tables are read by the indexing thread.
    Refill(session, true);
    if (!FList.isEmpty() || HasUnread())
        FRequestAvailable.SetEvent();
}

// The caller holds the lock. Each table is read from its first row, in Id
// order, passing over what is held already and the request being served:
// requests of concurrent commits may reach the table out of Id order.
void TOxIndexServiceReqQueue::Refill(qint32 session, bool defaultOnly)
{
    HasUnread();
    for (TSource& source : FSources) {
        const qint32 wanted = MaxInMemory - qint32(FList.size());
        if (wanted <= 0)
            return;
        if (!source.Unread || (defaultOnly && &source != &FSources.first()))
            continue;
        const qint32 sourceSession = SessionOf(source, session);
        if (sourceSession == 0)
            continue;
        QSet<qint32> held;
        for (const THeld& entry : FList) {
            if (entry.Source == source.Id)
                held.insert(entry.Request.Id);
        }
        for (const THeld& entry : FInService) {
            if (entry.Source == source.Id)
                held.insert(entry.Request.Id);
        }
        QList<TOxIndexServiceReq> rows;
        const qint32 asked = wanted + qint32(held.size());
        source.Repository->LoadIndexRequests(sourceSession, 0, asked, rows);
        qint32 taken = 0;
        for (const TOxIndexServiceReq& row : rows) {
            if (held.contains(row.Id))
                continue;
            if (taken == wanted)
                break;
            FList << THeld { source.Id, row };
            ++taken;
        }
        source.Unread = rows.size() >= asked;
    }
}

void TOxIndexServiceReqQueue::Add(qint32 session, TOxIndexServiceReq request)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!FSources.isEmpty())
        FSources.first().Repository->WriteIndexRequest(session, request);
    Hold(request);
}

QList<TOxIndexServiceReq> TOxIndexServiceReqQueue::AddBatch(qint32 session, const QList<TOxIndexServiceReq>& requests)
{
    QList<TOxIndexServiceReq> unstored;
    if (requests.size() > 1) {
        std::lock_guard<std::mutex> guard(FLock);
        if (FSources.isEmpty()) {
            for (const TOxIndexServiceReq& request : requests)
                Hold(request);
            return unstored;
        }
        if (auto* local = dynamic_cast<TOxCvRepositoryAgentLocal*>(FSources.first().Repository.get())) {
            QList<TOxIndexServiceReq> stored = requests;
            try {
                local->WriteIndexRequests(session, stored);
                for (const TOxIndexServiceReq& request : stored)
                    Hold(request);
                return unstored;
            } catch (...) {
                LogException(QStringLiteral("Index service: storing a batch of requests"));
            }
        }
    }
    for (const TOxIndexServiceReq& request : requests) {
        try {
            Add(session, request);
        } catch (const EOxRepositoryDiskFull&) {
            unstored << request;
        } catch (...) {
            LogException(QStringLiteral("Index service: request not stored"));
        }
    }
    return unstored;
}

// The caller holds the lock. Only the default repository's requests come here.
void TOxIndexServiceReqQueue::Hold(const TOxIndexServiceReq& request)
{
    if (FSources.isEmpty()) {
        // Nothing stores them: memory is all there is.
        if (FList.size() < MaxInMemory) {
            FList << THeld { QString(), request };
            FRequestAvailable.SetEvent();
        }
        return;
    }
    TSource& first = FSources.first();
    if (first.Unread || FList.size() >= MaxInMemory) {
        first.Unread = true;
        FRequestAvailable.SetEvent();
        return;
    }
    FList << THeld { first.Id, request };
    FRequestAvailable.SetEvent();
}

// Called by committing threads, which may hold other locks: it takes only
// a lock of its own, and the next read of the queue takes the note over.
void TOxIndexServiceReqQueue::Stored(const QString& repositoryId)
{
    {
        std::lock_guard<std::mutex> guard(FStoredLock);
        FStoredIn.insert(repositoryId);
    }
    FRequestAvailable.SetEvent();
}

bool TOxIndexServiceReqQueue::Next(qint32 session, TOxIndexServiceReq& request, QString* source)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FList.size() <= RefillThreshold && HasUnread())
        Refill(session);
    if (FList.isEmpty())
        return false;
    FInService << FList.takeFirst();
    request = FInService.last().Request;
    if (source)
        *source = FInService.last().Source;
    return true;
}

// The caller holds the lock.
void TOxIndexServiceReqQueue::TakeOutOfService(qint32 requestId, const QString& source)
{
    FInService.removeIf([&](const THeld& held) { return held.Request.Id == requestId && held.Source == source; });
}

void TOxIndexServiceReqQueue::PutBack(const TOxIndexServiceReq& request, const QString& source)
{
    std::lock_guard<std::mutex> guard(FLock);
    TakeOutOfService(request.Id, source);
    FList.prepend(THeld { source, request });
}

void TOxIndexServiceReqQueue::Forget(qint32 requestId, const QString& source)
{
    std::lock_guard<std::mutex> guard(FLock);
    TakeOutOfService(requestId, source);
}

void TOxIndexServiceReqQueue::Remove(qint32 session, qint32 requestId, const QString& sourceId)
{
    std::lock_guard<std::mutex> guard(FLock);
    TakeOutOfService(requestId, sourceId);
    if (requestId == 0 || FSources.isEmpty())
        return;
    const TSource* source = sourceId.isEmpty() ? &FSources.first() : FindSource(sourceId);
    if (!source)
        return;
    const qint32 sourceSession = SessionOf(*source, session);
    if (sourceSession != 0)
        source->Repository->DeleteIndexRequest(sourceSession, requestId);
}

// The default repository's table.
qint32 TOxIndexServiceReqQueue::Count(qint32 session)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!FSources.isEmpty())
        return FSources.first().Repository->GetIndexRequestCount(session);
    return qint32(FList.size());
}

bool TOxIndexServiceReqQueue::GetOverflow()
{
    std::lock_guard<std::mutex> guard(FLock);
    return HasUnread();
}

int TOxIndexServiceReqQueue::GetInMemoryCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return int(FList.size());
}

// ---- TOxIndexService ----

TOxIndexService::TOxIndexService()
{
    TOxIndexService* expected = nullptr;
    if (!GIndexService.compare_exchange_strong(expected, this))
        throw Exception(QStringLiteral("There can only be one instance of a TOxIndexService"));
    UnindexableFileTypes = {};
    FHandler = std::make_shared<TOxIndexContentExtractor>();
    FWindow = std::make_unique<TOxMessageWindow>(
        [this](int message, quintptr wParam, qintptr) { return HandleMessage(message, wParam); });
    FUiThread = std::this_thread::get_id();
}

TOxIndexService::~TOxIndexService()
{
    try {
        if (FState != issShutDown)
            Shutdown();
    } catch (...) {
        LogException(QStringLiteral("TOxIndexService"));
    }
    FWindow.reset();
    GIndexService = nullptr;
}

TOxIndexService* TOxIndexService::Instance()
{
    return GIndexService.load();
}

void TOxIndexService::SetUnindexableFileTypes(const QStringList& types)
{
    QStringList lower;
    for (const QString& type : types) {
        const QString entry = type.toLower();
        if (!lower.contains(entry))
            lower << entry;
    }
    lower.sort();
    UnindexableFileTypes = lower;
}

bool TOxIndexService::IsUnindexableFileType(const QString& extension) const
{
    return UnindexableFileTypes.contains(extension, Qt::CaseInsensitive);
}

void TOxIndexService::SetRequestHandler(std::shared_ptr<IOxIndexRequestHandler> handler)
{
    FHandler = std::move(handler);
}

void TOxIndexService::Initialize(qint32 session)
{
    FQueue.SessionFor = [this](const QString& repositoryId) {
        std::shared_ptr<IOxCvRepository> repository;
        qint32 indexingSession = 0;
        return FindIndexingSession(repositoryId, repository, indexingSession) ? indexingSession : 0;
    };
    FQueue.Load(session);
    FQueuingTerminated = false;
    FIndexingTerminated = false;
    FIndexingEnded = false;
    FStartSignal.ResetEvent();
    FQueuingRunning = true;
    FQueuingThread = std::thread([this] { RunQueuingThread(); });
    FIndexingThread = std::thread([this] { RunIndexingThread(); });
    FState = issInitialized;
    FReceiver = std::make_shared<TOxIndexServiceReceiver>(*this);
    SetIndexRequestReceiver(FReceiver);
}

void TOxIndexService::Start()
{
    FStartSignal.SetEvent();
    FState = issRunning;
}

void TOxIndexService::Shutdown()
{
    if (GetIndexRequestReceiver() == FReceiver && FReceiver)
        SetIndexRequestReceiver(nullptr);
    FReceiver.reset();
    StopQueuingThread();
    StopIndexingThread();
    for (;;) {
        QString first;
        {
            std::lock_guard<std::mutex> guard(FServiceLock);
            if (FRepositories.isEmpty())
                break;
            first = FRepositories.first()->RepositoryId;
        }
        UnregisterRepository(first);
    }
    FState = issShutDown;
}

void TOxIndexService::StopQueuingThread()
{
    FQueuingTerminated = true;
    FStartSignal.SetEvent();
    FQueuingWake.SetEvent();
    if (FQueuingThread.joinable())
        FQueuingThread.join();
    FQueuingRunning = false;
}

// The thread looks at the stop signal between requests, between the entries
// of a document and while a converter runs, so it ends after the write it is
// in. It is joined, never abandoned: a thread left running could write to a
// repository after it was closed.
void TOxIndexService::StopIndexingThread()
{
    FIndexingTerminated = true;
    FStartSignal.SetEvent();
    FIndexingWake.SetEvent();
    FStopSignal.SetEvent();
    if (!FIndexingThread.joinable())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ShutdownWaitMs);
    while (!FIndexingEnded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!FIndexingEnded)
        DebugLog(QStringLiteral("Index service: waiting for the indexing thread to finish its write"), 1);
    FIndexingThread.join();
}

// ---- Registration ----

TOxRegisteredReposInfo* TOxIndexService::FindEntry(const QString& repositoryId)
{
    for (qsizetype i = FRepositories.size() - 1; i >= 0; --i) {
        if (FRepositories[i]->RepositoryId == repositoryId)
            return FRepositories[i].get();
    }
    return nullptr;
}

void TOxIndexService::RegisterRepository(const std::shared_ptr<IOxCvRepository>& repository, qint32 uiSession)
{
    if (!repository)
        return;
    const QString id = repository->GetReposId();
    {
        std::lock_guard<std::mutex> guard(FServiceLock);
        if (FindEntry(id))
            return;
        auto entry = std::make_shared<TOxRegisteredReposInfo>();
        entry->Repository = repository;
        entry->RepositoryId = id;
        entry->UISession = uiSession;
        FRepositories << entry;
    }
    // Every local repository keeps the requests of its own commits.
    FQueue.Attach(std::dynamic_pointer_cast<IOxCvRepositoryLocal>(repository));
}

// Waits for the indexing thread to let go of the repository's session, but
// only while that thread runs: one not started yet or already ended holds
// no session of it.
void TOxIndexService::UnregisterRepository(const QString& repositoryId)
{
    bool askThread = false;
    {
        std::lock_guard<std::mutex> guard(FServiceLock);
        TOxRegisteredReposInfo* entry = FindEntry(repositoryId);
        if (!entry)
            return;
        if (FIndexingStarted && !FIndexingEnded) {
            entry->State = TOxRegisteredReposInfo::rsRemovalRequested;
            FRemovalPending = true;
            askThread = true;
        } else {
            FRepositories.removeIf([&](const auto& e) { return e.get() == entry; });
        }
    }
    if (askThread) {
        FSessionsReleased.ResetEvent();
        FIndexingWake.SetEvent();
        FStopSignal.SetEvent();
        while (FSessionsReleased.WaitFor(50) != wrSignaled) {
            if (FIndexingEnded)
                break;
        }
        std::shared_ptr<TOxRegisteredReposInfo> removed;
        {
            std::lock_guard<std::mutex> guard(FServiceLock);
            for (qsizetype i = FRepositories.size() - 1; i >= 0; --i) {
                if (FRepositories[i]->RepositoryId == repositoryId) {
                    removed = FRepositories.takeAt(i);
                    break;
                }
            }
        }
        // A thread that ended meanwhile closed its sessions on its way out.
        if (removed && removed->IndexingSession != 0) {
            try {
                removed->Repository->CloseSession(removed->IndexingSession);
            } catch (...) {
                LogException(QStringLiteral("UnregisterRepository"));
            }
        }
    }
    FQueue.Detach(repositoryId);
}

int TOxIndexService::GetRegisteredCount() const
{
    std::lock_guard<std::mutex> guard(FServiceLock);
    return int(FRepositories.size());
}

// ---- Posting ----

void TOxIndexService::PostRequest(
    quint8 reqType, const TOxRQId& entity, const QString& text, qint32 entitySubtype, quint8 entityType)
{
    DebugLog(QStringLiteral("Posted Index Service Request. Req type = %1 Entity Type = %2 Entity ReposId = %3 "
                            "Entity Id = %4")
                 .arg(IndexRequestKindText(reqType))
                 .arg(entityType)
                 .arg(entity.ReposId, entity.EntityId),
        4);
    if (!FQueuingRunning)
        return;
    TOxIndexServiceReq request;
    request.ReqType = reqType;
    request.Entity = entity;
    request.EntityType = entityType;
    request.EntitySubtype = entitySubtype;
    request.TextContent = text.left(MaxContentLength);
    {
        std::lock_guard<std::mutex> guard(FIncomingLock);
        FIncoming << request;
    }
    FQueuingWake.SetEvent();
}

void TOxIndexService::RequestsStored(const QString& repositoryId)
{
    FQueue.Stored(repositoryId);
    FIndexingWake.SetEvent();
}

void TOxIndexService::PostRequest(const TOxIndexServiceReq& request)
{
    PostRequest(request.ReqType, request.Entity, request.TextContent, request.EntitySubtype, request.EntityType);
}

bool TOxIndexService::IsIdle()
{
    {
        std::lock_guard<std::mutex> guard(FIncomingLock);
        if (!FIncoming.isEmpty() || FIncomingInHand != 0)
            return false;
    }
    {
        // An indexed item whose LastIndexed time is not stored yet is work still to do.
        std::lock_guard<std::mutex> guard(FIndexedLock);
        if (!FIndexed.isEmpty())
            return false;
    }
    return !FServing && FQueue.GetInMemoryCount() == 0 && !FQueue.GetOverflow() && !FQueuingWake.IsSet();
}

qint32 TOxIndexService::GetNumPendingRequests()
{
    std::shared_ptr<IOxCvRepository> repository;
    qint32 uiSession = 0;
    {
        std::lock_guard<std::mutex> guard(FServiceLock);
        if (FRepositories.isEmpty())
            return 0;
        repository = FRepositories.first()->Repository;
        uiSession = FRepositories.first()->UISession;
    }
    if (std::this_thread::get_id() == FUiThread && uiSession != 0)
        return FQueue.Count(uiSession);
    const qint32 session = repository->OpenSession();
    qint32 count = 0;
    try {
        count = FQueue.Count(session);
    } catch (...) {
        repository->CloseSession(session);
        throw;
    }
    repository->CloseSession(session);
    return count;
}

// ---- The queuing thread ----

void TOxIndexService::RunQueuingThread()
{
    // Its waits for the write lock are no sign of a busy foreground.
    OxSqliteMarkThreadBackground();
    FStartSignal.WaitFor();
    if (FQueuingTerminated)
        return;
    std::shared_ptr<IOxCvRepository> repository;
    {
        std::lock_guard<std::mutex> guard(FServiceLock);
        if (!FRepositories.isEmpty())
            repository = FRepositories.first()->Repository;
    }
    if (!repository)
        return;
    qint32 session = 0;
    try {
        session = repository->OpenSession();
    } catch (...) {
        LogException(QStringLiteral("Index service queuing thread"));
        return;
    }
    while (!FQueuingTerminated) {
        FQueuingWake.WaitFor();
        if (FQueuingTerminated)
            break;
        FQueuingWake.ResetEvent();
        // What arrived meanwhile is stored in batches: one flush to disk for
        // many requests keeps the write lock free for the user's commits.
        while (!FQueuingTerminated) {
            QList<TOxIndexServiceReq> batch;
            {
                std::lock_guard<std::mutex> guard(FIncomingLock);
                const qsizetype take = std::min<qsizetype>(FIncoming.size(), MaxBatch);
                batch = FIncoming.mid(0, take);
                FIncoming.remove(0, take);
                FIncomingInHand = take;
            }
            if (batch.isEmpty())
                break;
            QList<TOxIndexServiceReq> unstored;
            try {
                unstored = FQueue.AddBatch(session, batch);
            } catch (...) {
                LogException(QStringLiteral("Index service: requests not stored"));
            }
            {
                // A full disk loses nothing: the requests wait their turn again.
                std::lock_guard<std::mutex> guard(FIncomingLock);
                FIncomingInHand = 0;
                FIncoming = unstored + FIncoming;
            }
            FIndexingWake.SetEvent();
            if (!unstored.isEmpty()) {
                DebugLog(QStringLiteral("Index service: the disk is full; %1 requests wait").arg(unstored.size()), 1);
                FStopSignal.WaitFor(quint32(DiskFullRetryMs));
            }
        }
    }
    try {
        repository->CloseSession(session);
    } catch (...) {
    }
}

// ---- The indexing thread ----

bool TOxIndexService::FindIndexingSession(
    const QString& repositoryId, std::shared_ptr<IOxCvRepository>& repository, qint32& session)
{
    std::lock_guard<std::mutex> guard(FServiceLock);
    TOxRegisteredReposInfo* entry = FindEntry(repositoryId);
    if (!entry)
        return false;
    if (entry->State == TOxRegisteredReposInfo::rsNoSession) {
        entry->IndexingSession = entry->Repository->OpenSession();
        entry->State = TOxRegisteredReposInfo::rsSessionOpen;
        RelaxDurability(*entry->Repository, entry->IndexingSession);
        qint32 outSize = 0;
        qint32 on = 1;
        try {
            entry->Repository->SessionCtl(
                entry->IndexingSession, scSetStrictChangeDetection, &on, sizeof on, nullptr, outSize);
        } catch (...) {
            LogException(QStringLiteral("Index service: strict change detection"));
            return false;
        }
    }
    if (entry->State != TOxRegisteredReposInfo::rsSessionOpen)
        return false;
    repository = entry->Repository;
    session = entry->IndexingSession;
    return true;
}

void TOxIndexService::ReleaseSessions()
{
    std::lock_guard<std::mutex> guard(FServiceLock);
    FStopSignal.ResetEvent();
    for (const std::shared_ptr<TOxRegisteredReposInfo>& entry : FRepositories) {
        if (entry->State != TOxRegisteredReposInfo::rsRemovalRequested)
            continue;
        if (entry->IndexingSession != 0) {
            try {
                entry->Repository->CloseSession(entry->IndexingSession);
            } catch (...) {
                LogException(QStringLiteral("Index service: releasing a session"));
            }
            entry->IndexingSession = 0;
        }
        entry->State = TOxRegisteredReposInfo::rsSessionReleased;
    }
    FRemovalPending = false;
    FSessionsReleased.SetEvent();
}

// Serves one request into the batch: the handler reads and extracts with no
// lock held, and what it writes waits for the batch's transaction.
void TOxIndexService::ServeOne(qint32 ownSession, TOxIndexServiceReq& request, const QString& source)
{
    QElapsedTimer served;
    served.start();
    TBatchEntry entry;
    entry.Request = request;
    entry.Source = source;
    FCurrent = &entry;
    bool raised = false;
    try {
        if (FindIndexingSession(request.Entity.ReposId, entry.Repository, entry.Session) && FHandler) {
            entry.Served = true;
            entry.Indexed = FHandler->ServeRequest(*this, *entry.Repository, entry.Session, request);
        }
    } catch (const EOxRepositoryDiskFull&) {
        FCurrent = nullptr;
        // Kept, and tried again once there may be room; what was served
        // before it is written first.
        LogException(QStringLiteral("Index service: request %1 waits for disk space").arg(request.Id));
        FQueue.PutBack(request, source);
        if (CommitBatch(ownSession) && !Terminated())
            FStopSignal.WaitFor(quint32(DiskFullRetryMs));
        return;
    } catch (...) {
        raised = true;
        entry.Served = false;
        entry.Indexed = false;
        entry.Rows.clear();
        LogException(QStringLiteral("Index service: request %1 (%2) dropped")
                         .arg(request.Id)
                         .arg(IndexRequestKindText(request.ReqType)));
    }
    FCurrent = nullptr;
    // A request cut short by the shutdown stays stored and is served again
    // at the next start; indexing the same entity twice does no harm.
    if (Terminated() && !raised) {
        FQueue.Forget(request.Id, source);
        return;
    }
    if (FBatch.isEmpty())
        FBatchTimer.start();
    for (const TOxIndexRowWrite& row : std::as_const(entry.Rows))
        FBatchChars += row.Words.size();
    FBatch << std::move(entry);
    if (!raised && !Terminated())
        RestAfterRequest(ownSession, served.elapsed());
}

void TOxIndexService::RestAfterRequest(qint32 ownSession, qint64 servedMs)
{
    FPacer.Adaptive = AdaptivePause;
    FPacer.PauseMs = PauseAfterRequestMs;
    const int rest = FPacer.RestAfter(servedMs);
    if (rest <= 0)
        return;
    if (!AdaptivePause) {
        CommitBatch(ownSession);
        FStopSignal.WaitFor(quint32(rest));
        return;
    }
    // The batch waits too: its commit would take the lock the foreground
    // may be waiting for.
    if (!FPacer.ForegroundBusy()) {
        FStopSignal.WaitFor(quint32(rest));
        return;
    }
    QElapsedTimer rested;
    rested.start();
    constexpr qint64 LookEveryMs = 20;
    while (!Terminated() && rested.elapsed() < rest && FPacer.ForegroundBusy())
        FStopSignal.WaitFor(quint32(std::min<qint64>(LookEveryMs, rest - rested.elapsed())));
}

bool TOxIndexService::BatchIsFull() const
{
    return !FBatch.isEmpty()
        && (FBatch.size() >= BatchRequests || FBatchChars >= BatchChars || FBatchTimer.elapsed() >= BatchMs);
}

void TOxIndexService::WriteWordIndexRow(qint32 table, const QString& textId, qint16 textType, const QString& words)
{
    if (!FCurrent)
        throw EOxRepositoryException(
            QStringLiteral("Word-index rows are written only while a request is served"), reInvalidOperation);
    FCurrent->Rows << TOxIndexRowWrite { table, textId, textType, words };
}

void TOxIndexService::DeleteWordIndexRow(qint32 table, const QString& textId)
{
    WriteWordIndexRow(table, textId, 0, QString());
}

namespace {

// The item's LastIndexed time, in the caller's transaction; false when the
// item is gone. A stamp that cannot be written costs only the stamp: the
// rows stay.
bool StampLastIndexed(IOxCvRepository& repository, qint32 session, const QString& itemId, const TOxDateTime& now)
{
    try {
        TOxCvItemRec rec;
        if (!repository.ReadItemRec(session, itemId, rec))
            return false;
        rec.LastIndexed = now;
        repository.WriteItemRec(session, rec);
        return true;
    } catch (const EOxRepositoryDiskFull&) {
        throw;
    } catch (...) {
        LogException(QStringLiteral("Index service: storing LastIndexed of %1").arg(itemId));
    }
    return false;
}

// The rows of the entries, the LastIndexed times of the items whose content
// step succeeded and the removal of those whose request is stored in the
// same repository, in one transaction of the session.
template <class TEntry> void WriteEntries(IOxCvRepository& repository, qint32 session, const QList<TEntry*>& entries)
{
    auto* local = dynamic_cast<IOxCvRepositoryLocal*>(&repository);
    if (!local)
        throw EOxRepositoryException(
            QStringLiteral("The index service serves local repositories only"), reInvalidOperation);
    const TOxDateTime now = NowUtc();
    const bool started = repository.StartTransaction(session);
    try {
        for (TEntry* entry : entries) {
            for (const TOxIndexRowWrite& row : entry->Rows) {
                if (row.Words.trimmed().isEmpty())
                    local->DeleteWordIndexRow(session, row.Table, row.TextId);
                else
                    local->WriteWordIndexRow(session, row.Table, row.TextId, row.TextType, row.Words, QString());
            }
            entry->Stamped
                = entry->Indexed && StampLastIndexed(repository, session, entry->Request.Entity.EntityId, now);
            if (entry->RemovedWithRows())
                local->DeleteIndexRequest(session, entry->Request.Id);
        }
        if (started)
            repository.CommitTransaction(session);
    } catch (...) {
        if (started)
            repository.RollbackTransaction(session);
        throw;
    }
}

// The indexing sessions do not flush their commits, so the log holds what
// they wrote until some commit flushes it: a user's commit, which flushes
// while it holds the write lock, would carry all of it. Flushed here, out of
// the lock, the user's commit flushes little more than its own pages.
void FlushLog(IOxCvRepository& repository)
{
    if (auto* local = dynamic_cast<TOxCvRepositoryAgentLocal*>(&repository))
        OxFlushRepositoryLog(local->GetDBDirectory());
}

} // namespace

// One short transaction per repository for the whole batch: a user's commit
// waits behind one write, never behind the reading and extraction, and the
// rows, the LastIndexed stamp and the removal of a request are committed
// together (stamped apart, in the UI session, which flushes every commit to
// disk, the write lock would be held through one more flush per batch), so a
// kill at any moment leaves each request either done or still stored. A batch that
// fails is written again one request at a time, so one bad request is
// dropped alone; a full disk puts them all back.
bool TOxIndexService::CommitBatch(qint32 ownSession)
{
    if (FBatch.isEmpty())
        return true;
    QList<TBatchEntry> batch;
    batch.swap(FBatch);
    FBatchChars = 0;

    // Writes the group in one transaction, else each entry alone; false on a full disk.
    const auto write = [&](IOxCvRepository& repository, qint32 session, const QList<TBatchEntry*>& group) {
        try {
            WriteEntries(repository, session, group);
            for (TBatchEntry* entry : group)
                entry->Written = true;
            return true;
        } catch (const EOxRepositoryDiskFull&) {
            LogException(QStringLiteral("Index service: %1 requests wait for disk space").arg(batch.size()));
            return false;
        } catch (...) {
            LogException(QStringLiteral("Index service: writing a batch of %1 requests").arg(group.size()));
        }
        for (TBatchEntry* entry : group) {
            try {
                WriteEntries(repository, session, QList<TBatchEntry*> { entry });
                entry->Written = true;
            } catch (const EOxRepositoryDiskFull&) {
                return false;
            } catch (...) {
                LogException(QStringLiteral("Index service: request %1 (%2) dropped")
                                 .arg(entry->Request.Id)
                                 .arg(IndexRequestKindText(entry->Request.ReqType)));
                entry->Served = false;
                entry->Indexed = false;
            }
        }
        return true;
    };

    bool diskFull = false;
    QList<TBatchEntry*> pending;
    for (TBatchEntry& entry : batch) {
        if (entry.Repository)
            pending << &entry;
    }
    while (!pending.isEmpty() && !diskFull) {
        IOxCvRepository* repository = pending.first()->Repository.get();
        const qint32 session = pending.first()->Session;
        QList<TBatchEntry*> group;
        QList<TBatchEntry*> rest;
        for (TBatchEntry* entry : std::as_const(pending))
            (entry->Repository.get() == repository && entry->Session == session ? group : rest) << entry;
        pending = rest;
        diskFull = !write(*repository, session, group);
        FlushLog(*repository);
        for (TBatchEntry* entry : std::as_const(group)) {
            if (entry->Written && entry->RemovedWithRows()) {
                entry->Done = true;
                FQueue.Forget(entry->Request.Id, entry->Source);
            }
        }
    }
    for (qsizetype i = batch.size() - 1; i >= 0; --i) {
        TBatchEntry& entry = batch[i];
        if (entry.Done)
            continue;
        if (diskFull) {
            FQueue.PutBack(entry.Request, entry.Source);
            continue;
        }
        // Stored elsewhere than its rows, or not served at all: it leaves
        // its table only once its rows are in.
        try {
            FQueue.Remove(ownSession, entry.Request.Id, entry.Source);
        } catch (...) {
            LogException(QStringLiteral("Index service: removing request %1").arg(entry.Request.Id));
        }
        entry.Done = true;
    }
    for (const TBatchEntry& entry : std::as_const(batch)) {
        if (!entry.Done)
            continue;
        if (entry.Stamped && entry.Written)
            NoteIndexed(entry.Request.Entity);
        if (OnRequestDone)
            OnRequestDone(entry.Request, entry.Served);
    }
    if (diskFull && !Terminated())
        FStopSignal.WaitFor(quint32(DiskFullRetryMs));
    return !diskFull;
}

void TOxIndexService::RunIndexingThread()
{
    struct TEndedGuard {
        TOxIndexService& Service;
        ~TEndedGuard() { Service.FIndexingEnded = true; }
    } endedGuard { *this };

    OxSqliteMarkThreadBackground();
    FStartSignal.WaitFor();
    if (FIndexingTerminated)
        return;
    std::shared_ptr<IOxCvRepository> repository;
    {
        std::lock_guard<std::mutex> guard(FServiceLock);
        if (!FRepositories.isEmpty())
            repository = FRepositories.first()->Repository;
    }
    if (!repository)
        return;
    // Not idle priority: the thread holds the database's one write lock while
    // it writes a row, and a thread that gets no processor time while holding
    // it makes every commit of the user wait (the converters it starts do run
    // at idle priority).
    qint32 ownSession = 0;
    try {
        ownSession = repository->OpenSession();
        RelaxDurability(*repository, ownSession);
    } catch (...) {
        LogException(QStringLiteral("Index service indexing thread"));
        return;
    }
    FIndexingStarted = true;
    if (FQueue.RequestAvailable().IsSet())
        FIndexingWake.SetEvent();
    while (!FIndexingTerminated) {
        FIndexingWake.WaitFor();
        if (FIndexingTerminated)
            break;
        FIndexingWake.ResetEvent();
        if (FRemovalPending)
            ReleaseSessions();
        if (!FQueue.RequestAvailable().IsSet())
            continue;
        FQueue.RequestAvailable().ResetEvent();
        while (!FIndexingTerminated) {
            if (FRemovalPending) {
                CommitBatch(ownSession);
                ReleaseSessions();
            }
            TOxIndexServiceReq request;
            QString source;
            bool taken = false;
            FServing = true;
            try {
                taken = FQueue.Next(ownSession, request, &source);
            } catch (...) {
                LogException(QStringLiteral("Index service: reading the queue"));
            }
            if (taken)
                ServeOne(ownSession, request, source);
            if (!taken || BatchIsFull() || Terminated())
                CommitBatch(ownSession);
            FServing = !FBatch.isEmpty();
            if (!taken)
                break;
        }
    }
    CommitBatch(ownSession);
    // Leaves no session of its own behind on any repository.
    {
        std::lock_guard<std::mutex> guard(FServiceLock);
        for (const std::shared_ptr<TOxRegisteredReposInfo>& entry : FRepositories) {
            if (entry->IndexingSession != 0) {
                try {
                    entry->Repository->CloseSession(entry->IndexingSession);
                } catch (...) {
                }
                entry->IndexingSession = 0;
            }
            entry->State = entry->State == TOxRegisteredReposInfo::rsRemovalRequested
                ? TOxRegisteredReposInfo::rsSessionReleased
                : TOxRegisteredReposInfo::rsNoSession;
        }
    }
    FSessionsReleased.SetEvent();
    try {
        repository->CloseSession(ownSession);
    } catch (...) {
    }
}

// ---- The UI thread's part ----

void TOxIndexService::NoteIndexed(const TOxRQId& item)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(FIndexedLock);
        post = FIndexed.isEmpty();
        FIndexed << item;
    }
    if (post && FWindow)
        FWindow->PostMessage(MsgLastIndexed);
}

qintptr TOxIndexService::HandleMessage(int message, quintptr)
{
    if (message != MsgLastIndexed)
        return 0;
    QList<TOxRQId> items;
    {
        std::lock_guard<std::mutex> guard(FIndexedLock);
        items.swap(FIndexed);
    }
    if (FState != issRunning || !OnLastIndexedStored)
        return 0;
    for (const TOxRQId& item : std::as_const(items)) {
        try {
            OnLastIndexedStored(item);
        } catch (...) {
            LogException(QStringLiteral("Index service: LastIndexed notice"));
        }
    }
    return 0;
}
