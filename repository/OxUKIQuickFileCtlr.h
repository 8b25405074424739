#pragma once

#include "OxUCvChangeNotices.h"
#include "OxUCvRepository.h"
#include "OxUEvent.h"
#include "OxUKIQuickFiles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TOxMessageWindow;
class TOxKIQuickFileCtlr;

// Modification kinds.
constexpr quint8 kiqfAdd = 0;
constexpr quint8 kiqfRemove = 1;
constexpr quint8 kiqfReplace = 2;

// The pending modifications, sorted by full keyword (without case) and
// merged as they come, each one also stored in KIQFModifications so that
// none is lost when the program ends. Every operation takes the queue lock.
class TOxKIQFModificationQueue {
public:
    explicit TOxKIQFModificationQueue(TOxKIQuickFileCtlr& owner);

    // Stores the modification (it gets its ModId), merges it into the list
    // and sets the event.
    void Add(qint32 session, TOxKIQFModification modification);
    // The first modification; false when the list is empty.
    bool Take(TOxKIQFModification& modification);
    void Remove(qint32 session, qint32 modId);
    // Every stored row in table order, without merging.
    void Load(qint32 session);
    // The list again from the table alone, which is what is left to apply;
    // one entry per keyword.
    void Reload(qint32 session);
    // The rows of earlier changes of its keyword that the entry stands for.
    QList<qint32> TakeCovered(qint32 modId);
    // Forgets the list; the rows stay for the next run.
    void Clear();
    int GetCount() const;
    QList<TOxKIQFModification> GetModifications() const;

    TOxEvent& ModificationsWaiting() { return FModificationsWaiting; }

private:
    void Merge(qint32 session, TOxKIQFModification modification);

    TOxKIQuickFileCtlr& FOwner;
    mutable std::mutex FLock;
    std::vector<TOxKIQFModification> FList;
    QHash<qint32, QList<qint32>> FCovered;
    TOxEvent FModificationsWaiting { true, false };
};

// Keeps a repository's keyword quick files in step with its KeywordIndex
// table: modifications are queued and a merge thread of its own applies
// them, one sequential pass per file, replacing each file atomically. Answers
// the keyword look-ups of the keyword index pane.
//
// The KIQFModifications rows are the work left to do: a merge run reads
// them under the folder's lock file (one merge at a time per folder, in any
// number of processes) and deletes a row only once its file is in place, so
// a crash at any moment leaves it to the next run. Files that disagree with
// themselves or with the keyword rows are written anew from the rows.
class TOxKIQuickFileCtlr : public IOxKIQFModificationReceiver {
public:
    static constexpr qint32 PageSize = 4096;
    static const QString FolderName; // "KIQuickFiles0"

    using TOxChangeHandler = std::function<void(TOxKIQuickFileCtlr* sender)>;
    using TOxErrorHandler = std::function<void(TOxKIQuickFileCtlr* sender, int errorCode, const QString& text)>;

    TOxKIQuickFileCtlr();
    // Stops the merge thread.
    ~TOxKIQuickFileCtlr() override;

    TOxKIQuickFileCtlr(const TOxKIQuickFileCtlr&) = delete;
    TOxKIQuickFileCtlr& operator=(const TOxKIQuickFileCtlr&) = delete;

    // Not counted: the agent owns the controller.
    void SetRepository(IOxCvRepositoryLocal* repository);
    IOxCvRepositoryLocal* GetRepository() const;

    // Creates the folder and files, loads the stored modifications and starts
    // the merge thread.
    void Initialize(qint32 session);
    // Stops the merge thread after the modification it is applying.
    void Finalize();

    void AddModification(const TOxKIQFModification& modification) override;
    void AddModification(quint8 modType, const QString& fullKeyword, qint32 kwdId);
    bool ReadsStoredModifications() const override { return true; }
    // Rows were committed: the merge thread reads them.
    void ModificationsStored() override;

    // The files disagree with the keyword rows: the merge thread writes them
    // anew from the rows.
    void RequestRebuild();
    // Something stored waits or the merge thread is at work; the session is
    // the caller's, on the controller's repository.
    bool HasPendingWork(qint32 session);
    static const QString MergeLockName; // "Merge.lock"

    qint32 GetTotalKeywordCount();
    bool FindKeyword(const QString& fullKeyword, TOxKIQFKwdRec& rec, qint32& position);
    bool FindKeywordPosition(const QString& fullKeyword, qint32& position);
    bool FindKeywordId(const QString& fullKeyword, qint32& kwdId);
    // Up to 4096 keywords around the position; true when all were read.
    bool GetKeywordsAround(
        qint32 position, QStringList& keywords, qint32& firstIndex, QList<TOxKIIdObj>* objects = nullptr);

    // Set on the thread that is to run them (the UI thread); they get the
    // thread's posted messages: the change after each merge run, errors 1
    // (empty keyword), 2 (keyword to replace not found) and 3 (exception).
    void SetOnChange(const TOxChangeHandler& handler);
    void SetOnError(const TOxErrorHandler& handler);

    TOxKIQFModificationQueue& GetQueue() { return FQueue; }
    TOxKIQuickFileSet& GetQuickFileSet() { return FSet; }
    // Waits until the merge thread has nothing left to apply.
    bool WaitIdle(int timeoutMs);
    // Runs after a file's new version is written and before it replaces
    // the old one; tests raise in it to stand for a crash there.
    std::function<void(const QString& newPath)> BeforeReplaceHook;

    // A session for work of the controller's own, closed after the work.
    template <class F> void WithSession(F&& work);

private:
    void RunMergeThread();
    void ProcessQueue(qint32 session);
    // The folder's lock file, waited for while the thread runs; false when stopped.
    bool LockFolder(class QLockFile& lock);
    void Rebuild(qint32 session);
    void DeleteApplied(qint32 session, const QList<qint32>& modIds);
    void ReportError(int errorCode, const QString& text);
    void EnsureWindow();
    qintptr HandleMessage(int message, quintptr wParam, qintptr lParam);

    TOxKIQFModificationQueue FQueue;
    // Guards file replacement and the look-ups.
    std::mutex FLock;
    TOxKIQuickFileSet FSet;
    std::atomic<IOxCvRepositoryLocal*> FRepository { nullptr };

    std::thread FThread;
    std::atomic<bool> FTerminated { false };
    std::atomic<bool> FBusy { false };
    std::atomic<bool> FRebuildWanted { false };

    std::mutex FHandlerLock;
    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxChangeHandler FOnChange;
    TOxErrorHandler FOnError;
};

template <class F> void TOxKIQuickFileCtlr::WithSession(F&& work)
{
    IOxCvRepositoryLocal* repository = FRepository.load();
    if (!repository)
        return;
    const qint32 session = repository->OpenSession();
    try {
        work(session);
    } catch (...) {
        repository->CloseSession(session);
        throw;
    }
    repository->CloseSession(session);
}
