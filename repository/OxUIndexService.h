#pragma once

#include "OxUCvChangeNotices.h"
#include "OxUCvRepository.h"
#include "OxUEvent.h"
#include "OxUIndexPacer.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TOxMessageWindow;
class TOxIndexService;

// Request kinds.
constexpr quint8 isrAdd = 0;
constexpr quint8 isrDelete = 1;
constexpr quint8 isrAddContent = 2;
constexpr quint8 isrAddDescription = 3;
constexpr quint8 isrCAttribText = 4;
// Everything the index holds of one item: the captions of its places, its
// description, content and custom-attribute texts, in one request.
constexpr quint8 isrReindex = 5;

// The text the debug log gives a request kind.
QString IndexRequestKindText(quint8 reqType);

// The persisted queue: every request is stored in the IndexServiceReqs table
// of a registered repository and at most 50 are held in memory; the rest are
// read back in Id order when 10 or fewer remain. The requests a repository's
// own commits cause are stored in its own table, in the transaction of the
// rows that cause them (the agent does it); the first repository attached
// (the default one) also takes what is posted to the service directly. The
// table is what is left to do: a request leaves it only once served. Every
// operation takes the queue lock.
class TOxIndexServiceReqQueue {
public:
    static constexpr int MaxInMemory = 50;
    static constexpr int RefillThreshold = 10;

    // Adds a repository whose table is read; the first one is the default.
    void Attach(const std::shared_ptr<IOxCvRepositoryLocal>& repository);
    void Detach(const QString& repositoryId);
    std::shared_ptr<IOxCvRepositoryLocal> GetRepository() const;
    // The session the indexing thread uses on a repository other than the
    // default one; 0 while there is none.
    std::function<qint32(const QString& repositoryId)> SessionFor;

    void Load(qint32 session);
    // Stores the request (it gets its Id), then holds it in memory when there
    // is room. A failure to store passes on.
    void Add(qint32 session, TOxIndexServiceReq request);
    // The same for several requests, stored in one transaction so that one
    // flush to disk covers them all; when storing fails the requests are
    // added one by one. Answers those not stored because the disk is full.
    QList<TOxIndexServiceReq> AddBatch(qint32 session, const QList<TOxIndexServiceReq>& requests);
    // Rows were committed to a repository's table.
    void Stored(const QString& repositoryId);
    // The oldest request; false when none is held. source is the id of the
    // repository whose table holds it. It is in service until it is put
    // back, removed or forgotten.
    bool Next(qint32 session, TOxIndexServiceReq& request, QString* source = nullptr);
    // Back to the front, still stored (it could not be served now).
    void PutBack(const TOxIndexServiceReq& request, const QString& source);
    void Remove(qint32 session, qint32 requestId, const QString& source = QString());
    // Out of service: its row was deleted by the caller's own transaction,
    // or it stays stored for the next start.
    void Forget(qint32 requestId, const QString& source);
    qint32 Count(qint32 session);

    bool GetOverflow();
    int GetInMemoryCount() const;
    TOxEvent& RequestAvailable() { return FRequestAvailable; }

private:
    struct TSource {
        std::shared_ptr<IOxCvRepositoryLocal> Repository;
        QString Id;
        // Rows may wait in its table that are not held in memory.
        bool Unread = true;
    };
    struct THeld {
        QString Source;
        TOxIndexServiceReq Request;
    };

    // The caller holds the lock.
    void Refill(qint32 session, bool defaultOnly = false);
    void Hold(const TOxIndexServiceReq& request);
    // Takes over the notes of stored rows.
    bool HasUnread();
    TSource* FindSource(const QString& id);
    // The default repository's session, or the indexing thread's on another.
    qint32 SessionOf(const TSource& source, qint32 session) const;

    mutable std::mutex FLock;
    QList<TSource> FSources;
    QList<THeld> FList;
    // The requests being served: they stay stored until they are done and
    // must not be read back meanwhile.
    QList<THeld> FInService;
    void TakeOutOfService(qint32 requestId, const QString& source);
    TOxEvent FRequestAvailable { true, false };
    // Repositories whose commits stored requests since the queue last looked.
    std::mutex FStoredLock;
    QSet<QString> FStoredIn;
};

// One registered repository.
struct TOxRegisteredReposInfo {
    enum TState : quint8 { rsNoSession = 0, rsSessionOpen = 1, rsRemovalRequested = 2, rsSessionReleased = 3 };

    std::shared_ptr<IOxCvRepository> Repository;
    QString RepositoryId;
    // The session UI-thread work uses (given at registration).
    qint32 UISession = 0;
    // The indexing thread's own session; 0 while none.
    qint32 IndexingSession = 0;
    TState State = rsNoSession;
};

// A word-index row a request's handler writes; empty words take the row away.
struct TOxIndexRowWrite {
    qint32 Table = 0;
    QString TextId;
    qint16 TextType = 0;
    QString Words;
};

// What the indexer does for one request; the index service calls it on its
// indexing thread with the request's repository and the indexing session.
class IOxIndexRequestHandler {
public:
    virtual ~IOxIndexRequestHandler() = default;
    // True when the item's content step succeeded (the LastIndexed notice
    // follows). Raises on failure; the request is then dropped.
    virtual bool ServeRequest(
        TOxIndexService& service, IOxCvRepository& repository, qint32 session, const TOxIndexServiceReq& request)
        = 0;
};

// Keeps the word index of every registered local repository up to date in
// the background: a queuing thread stores posted requests, an indexing
// thread serves them one at a time in Id order. One per process; create,
// register and shut down on the UI thread.
//
// Every wait of its threads also wakes on the stop signal, and the indexing
// thread looks at it between document entries and inside converter runs,
// so Shutdown lets it finish the write it is in and then joins it; no thread
// is ever ended by force.
class TOxIndexService : public IOxIndexRequestReceiver {
public:
    enum TState : quint8 { issCreated = 0, issInitialized = 1, issRunning = 2, issShutDown = 3 };

    // Raises "There can only be one instance of a TOxIndexService" while
    // another exists.
    TOxIndexService();
    ~TOxIndexService() override;

    TOxIndexService(const TOxIndexService&) = delete;
    TOxIndexService& operator=(const TOxIndexService&) = delete;

    // The instance of the process; null when none.
    static TOxIndexService* Instance();

    qint32 MaxContentLength = 524288;
    qint32 MinIndexWordLenBinaryFile = 5;
    // Lower case, without the dot.
    QStringList UnindexableFileTypes;
    QString PdfToTextExePath;
    // How long one PDF conversion may take.
    int PdfTimeoutMs = 300000;
    // Off: the thread rests PauseAfterRequestMs after every served request.
    // On: it serves requests back to back and rests only while the user or
    // a foreground commit is busy (for up to PauseAfterRequestMs) or the
    // machine is loaded (TOxIndexPacer).
    bool AdaptivePause = true;
    int PauseAfterRequestMs = 500;
    // How long a request that met a full disk waits before it is tried again.
    int DiskFullRetryMs = 5000;
    // How long Shutdown waits for the indexing thread before it reports that
    // the thread is still finishing its write (and then goes on waiting).
    int ShutdownWaitMs = 30000;
    // The working folder of the indexer's temporary files.
    QString TempFolder;
    // The indexing thread writes the rows of the requests it served in one
    // transaction once this many requests, characters of words or
    // milliseconds since the first have gathered, or the queue is empty.
    int BatchRequests = 200;
    qint64 BatchChars = 65536;
    int BatchMs = 100;

    void SetUnindexableFileTypes(const QStringList& types);
    bool IsUnindexableFileType(const QString& extension) const;

    // Replaces the content extraction (tests and benchmarks).
    void SetRequestHandler(std::shared_ptr<IOxIndexRequestHandler> handler);
    // Replaces what the pacer looks at (tests); before Start.
    void SetPacerSignals(TOxIndexPacer::TSignals signalSources) { FPacer = TOxIndexPacer(std::move(signalSources)); }

    void Initialize(qint32 session);
    void Start();
    void Shutdown();
    TState GetState() const { return FState.load(); }

    void RegisterRepository(const std::shared_ptr<IOxCvRepository>& repository, qint32 uiSession);
    void UnregisterRepository(const QString& repositoryId);
    int GetRegisteredCount() const;

    // From any thread.
    void PostRequest(
        quint8 reqType, const TOxRQId& entity, const QString& text, qint32 entitySubtype, quint8 entityType);
    void PostRequest(const TOxIndexServiceReq& request) override;
    qint32 GetNumPendingRequests() override;
    // A repository's commit stored requests in its table.
    void RequestsStored(const QString& repositoryId);

    TOxIndexServiceReqQueue& GetQueue() { return FQueue; }
    // Nothing posted waits and the indexing thread serves nothing.
    bool IsIdle();
    // The stop signal the extraction looks at.
    bool Terminated() const { return FIndexingTerminated.load(); }

    // For the request handler, on the indexing thread: a row of the request
    // being served. It is written with the batch the request is in, in one
    // transaction with the request's removal from its table.
    void WriteWordIndexRow(qint32 table, const QString& textId, qint16 textType, const QString& words);
    void DeleteWordIndexRow(qint32 table, const QString& textId);

    // Called on the UI thread after an item's LastIndexed was stored (the
    // indexing thread stamps it in the transaction of the item's rows).
    std::function<void(const TOxRQId& item)> OnLastIndexedStored;
    // Called on the indexing thread after each request left the queue.
    std::function<void(const TOxIndexServiceReq& request, bool served)> OnRequestDone;

private:
    void RunQueuingThread();
    void RunIndexingThread();
    // A request served and not yet written.
    struct TBatchEntry {
        TOxIndexServiceReq Request;
        QString Source;
        std::shared_ptr<IOxCvRepository> Repository;
        qint32 Session = 0;
        QList<TOxIndexRowWrite> Rows;
        // It reached the handler, which did not raise.
        bool Served = false;
        // Its content step succeeded: the LastIndexed notice follows.
        bool Indexed = false;
        // Its item's LastIndexed time was written with its rows.
        bool Stamped = false;
        bool Written = false;
        // Out of the queue.
        bool Done = false;
        // Its table is in the repository its rows go to.
        bool RemovedWithRows() const { return Repository && !Source.isEmpty() && Source == Request.Entity.ReposId; }
    };

    void ServeOne(qint32 ownSession, TOxIndexServiceReq& request, const QString& source);
    void RestAfterRequest(qint32 ownSession, qint64 servedMs);
    TOxIndexPacer FPacer;
    bool BatchIsFull() const;
    // False when the disk was full: the requests were put back.
    bool CommitBatch(qint32 ownSession);
    bool FindIndexingSession(
        const QString& repositoryId, std::shared_ptr<IOxCvRepository>& repository, qint32& session);
    void ReleaseSessions();
    void StopQueuingThread();
    void StopIndexingThread();
    qintptr HandleMessage(int message, quintptr wParam);
    void NoteIndexed(const TOxRQId& item);
    TOxRegisteredReposInfo* FindEntry(const QString& repositoryId);

    std::atomic<TState> FState { issCreated };
    std::shared_ptr<IOxIndexRequestHandler> FHandler;
    TOxIndexServiceReqQueue FQueue;

    mutable std::mutex FServiceLock;
    QList<std::shared_ptr<TOxRegisteredReposInfo>> FRepositories;
    TOxEvent FSessionsReleased { true, false };

    // The queuing thread and its incoming requests.
    std::thread FQueuingThread;
    std::mutex FIncomingLock;
    QList<TOxIndexServiceReq> FIncoming;
    // Requests taken from FIncoming and not yet in the queue (under FIncomingLock).
    qsizetype FIncomingInHand = 0;
    TOxEvent FQueuingWake { true, false };
    std::atomic<bool> FQueuingTerminated { false };
    std::atomic<bool> FQueuingRunning { false };

    // The indexing thread.
    std::thread FIndexingThread;
    TOxEvent FIndexingWake { true, false };
    std::atomic<bool> FIndexingTerminated { false };
    std::atomic<bool> FRemovalPending { false };
    std::atomic<bool> FIndexingEnded { true };
    std::atomic<bool> FIndexingStarted { false };
    std::atomic<bool> FServing { false };
    // The indexing thread's own.
    QList<TBatchEntry> FBatch;
    qint64 FBatchChars = 0;
    QElapsedTimer FBatchTimer;
    TBatchEntry* FCurrent = nullptr;
    // Threads are made at Initialize and run from Start.
    TOxEvent FStartSignal { true, false };

    // Cut short the pause after a request: set by stops and removals.
    TOxEvent FStopSignal { true, false };

    // Items whose LastIndexed times were stored since the UI thread was last
    // told: one message for all of them.
    std::mutex FIndexedLock;
    QList<TOxRQId> FIndexed;

    std::unique_ptr<TOxMessageWindow> FWindow;
    std::thread::id FUiThread;
    std::shared_ptr<IOxIndexRequestReceiver> FReceiver;
};
