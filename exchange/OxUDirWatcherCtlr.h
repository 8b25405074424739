#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUDocCmdHViews.h"
#include "OxUEvent.h"
#include "OxUObserverChangeCtlr.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class IOxCvItem;
class TOxAllRepositoriesContext;
class TOxDirWatcherController;
class TOxDirWatcherThread;
class TOxInfoSvcs;
class TOxMessageWindow;
class TOxSyncActionList;
class QFileSystemWatcher;
class QTimer;

// One folder watch. The controller's list and the dialogs hold copies.
class TOxDirWatcher {
public:
    TOxRQId WatchRQId;
    QString FolderPath;
    TOxRQId ParentRQId;
    bool AcceptList = false;
    bool IncludeSubfolders = false;
    bool AllowDuplicates = false;
    bool Enabled = false;
    TOxDateTime Created;
    TOxDateTime LastModified;
    // Folders already reported as missing, sorted.
    QStringList ReportedMissing;
    TOxDirWatcherController* Owner = nullptr;
    // What one scan of one folder found.
    QStringList NewPaths;
    QList<TOxRQId> ChangedItems;

    // Sorted without regard to case, without duplicates and without a
    // leading ".".
    QStringList Extensions() const { return FExtensions; }
    void SetExtensions(const QStringList& extensions);
    // Whether a file of the extension (without ".") passes the filter.
    bool TakesExtension(const QString& extension) const;
    qint32 Flags() const;
    void SetFlags(qint32 flags);

    void LoadFromItem(IOxCvItem& item);
    void SaveToItem(IOxCvItem& item) const;
    // Code 104 when the watch item is missing; saving commits the main context.
    void LoadFromRepository(TOxAllRepositoriesContext* context);
    void SaveToRepository(TOxAllRepositoriesContext* context) const;
    void Assign(const TOxDirWatcher& source) { *this = source; }

    // Scans the folder for the parent on the thread, posting what it finds
    // to the UI thread and waiting for it there.
    void Scan(TOxDirWatcherThread& thread, TOxAllRepositoriesContext* context, const QString& folderPath,
        const TOxRQId& parentRQId);

private:
    void CheckFile(TOxDirWatcherThread& thread, TOxAllRepositoriesContext* context, const QString& path,
        const std::shared_ptr<IOxCvItem>& parent);
    void CheckChanged(const std::shared_ptr<IOxCvItem>& fileItem, const QString& path);

    QStringList FExtensions;
};

using TOxDirWatcherList = QList<TOxDirWatcher>;

// The scan thread: its own repositories context, sessions prepared once per
// repository, one cycle each time it is woken.
class TOxDirWatcherThread : public QThread {
public:
    explicit TOxDirWatcherThread(TOxDirWatcherController& controller);
    ~TOxDirWatcherThread() override;

    TOxEvent WakeUp { true, false };
    TOxEvent Answer { true, false };

    bool Terminated() const { return FTerminated.load(); }
    void Terminate() { FTerminated.store(true); }
    TOxDirWatcherController& Controller() { return FController; }
    // The pauses of the scan (the controller's sleeper).
    void Pause(int ms);
    // Adds the action, posts the controller's window and waits for the UI.
    void PostAndWait(int kind, const QString& text, void* data, qint32 value = 0);

protected:
    void run() override;

private:
    void RunCycle(TOxAllRepositoriesContext* context);
    bool PrepareSession(TOxAllRepositoriesContext* context, const QString& repositoryId);
    bool RequestPassword(const QString& prompt, bool& ok, QString& password);

    TOxDirWatcherController& FController;
    std::atomic<bool> FTerminated { false };
    TOxDirWatcher FCopy;
    QStringList FPrepared;
};

// The paths found for one parent, handed to the UI thread.
struct TOxAddFileTopicsInfo {
    TOxRQId ParentRQId;
    QStringList Paths;
};

// Drops the watches whose parent item was erased.
class TOxDWReposObserver : public TOxObsChangeCtlrObserver {
public:
    explicit TOxDWReposObserver(TOxDirWatcherController& controller)
        : FController(controller)
    {
    }
    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;

private:
    TOxDirWatcherController& FController;
};

// The single folder-watch controller: the list of watches under its lock,
// the scan thread, and the channel through which the thread's findings reach
// the UI thread. Live on the UI thread.
class TOxDirWatcherController : public IOxDirWatcherController {
public:
    TOxDirWatcherController();
    ~TOxDirWatcherController() override;

    // IOxDirWatcherController.
    void SetScanIntervalMs(qint64 intervalMs) override { SetScanInterval(intervalMs); }
    qint64 ScanIntervalMs() const override { return FScanInterval; }
    void Start(qint64 delayMs) override;
    void Deactivate() override { SetActive(false); }

    bool Active() const { return FActive; }
    void SetActive(bool active);
    void SetScanInterval(qint64 intervalMs);
    // Code 104 without the "Folder Watches" folder.
    void LoadWatchers();
    // Gives the watch its new RQId.
    bool AddWatcher(TOxDirWatcher& watch);
    bool UpdateWatcher(const TOxDirWatcher& watch);
    bool DeleteWatcher(const TOxRQId& watchRQId);
    void DeleteWatchersOfParent(const TOxRQId& parentRQId);
    void RunAllNow();
    bool IsWatcherActive(const TOxRQId& watchRQId, bool& enabled);
    // A copy of the list, taken under the lock.
    TOxDirWatcherList Watchers();
    bool StopReportingMissing() const { return FStopReportingMissing.load(); }

    // The pauses of the scan thread (500 ms waits excepted, which end on a
    // wake-up): 1000 ms between watches and 100 ms between entries. Tests
    // hold the scan here.
    std::function<void(int ms)> Sleeper;
    // Whether the program is in its running state; the start timer and
    // RunAllNow do nothing outside it.
    std::function<bool()> IsRunning;
    // Told which items' files changed since they were indexed.
    std::function<void(const QList<TOxRQId>& items)> OnItemsChanged;
    // The database password of an encrypted repository the thread opens; by
    // default the main context's prompt.
    std::function<void(TOxInfoSvcs* infoSvcs, const QString& prompt, bool& ok, QString& password)> OnPasswordRequest;
    // How long a change in a watched folder waits before it wakes the scan,
    // so that a file being copied is seen once it is there.
    int ChangeSettleMs = 2000;

    // The hidden window's handler, public for a test to drain.
    void DrainActions();
    TOxDirWatcherThread* Thread() const { return FThread.get(); }

private:
    friend class TOxDirWatcherThread;
    friend class TOxDirWatcher;

    std::shared_ptr<IOxCvItem> WatchesFolder();
    void Wake();
    void WatchFolders();

    std::mutex FLock;
    TOxDirWatcherList FList;
    std::unique_ptr<TOxDirWatcherThread> FThread;
    bool FActive = false;
    std::atomic<bool> FStopReportingMissing { false };
    qint64 FScanInterval = 900000;
    std::unique_ptr<QTimer> FStartTimer;
    std::unique_ptr<QTimer> FScanTimer;
    std::unique_ptr<QTimer> FSettleTimer;
    std::unique_ptr<QFileSystemWatcher> FFolderWatcher;
    std::unique_ptr<TOxDWReposObserver> FObserver;
    std::unique_ptr<TOxSyncActionList> FActions;
    std::unique_ptr<TOxMessageWindow> FWindow;
    bool FDraining = false;
    // The answer slot of the password request.
    QString FAnswerText;
    bool FAnswerOk = false;
};

// Makes every document handler from now on use this controller.
void InstallDirWatcherController();
