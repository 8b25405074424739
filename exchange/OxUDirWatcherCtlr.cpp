/*
 * Keeps a list of folder watches and, on a low-priority background thread, compares each watched
 * folder with the children of a repository item to find new and changed files. Timers,
 * folder-change signals and explicit requests set the thread's wake event; each wake runs one
 * cycle over the enabled watches. Findings go into an action list that the UI thread empties
 * through a hidden window, calling the handlers and then signalling the answer event the thread
 * waits on. The list of watches is shared under one lock, which is held only for short copies and
 * edits, not during a scan or a repository write.
 */
#include "OxUDirWatcherCtlr.h"

#include "OxUAppServices.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUMCComProcsLookup.h"
#include "OxUSyncActionList.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUiThread.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int MsgDirWatcherActions = WM_USER + 1;

// Each value travels in an action's Kind, which is stored as a quint8, so it must stay below 256.
// Kind also decides the type behind Data: kinds 2 and 3 carry a heap payload, while 1 and 5 use
// Text and Value only.
constexpr int ActionFolderMissing = 1;
constexpr int ActionAddFiles = 2;
constexpr int ActionItemsChanged = 3;
constexpr int ActionPassword = 5;

// An action that frees its payload when it is dropped undelivered.
class TOxDirWatcherAction : public TOxSyncAction {
public:
    ~TOxDirWatcherAction() override
    {
        // Data is untyped, so Kind is the sole guide to the right delete. A new kind with a
        // payload needs its own branch here, since handled actions are freed through this
        // destructor as well.
        if (Kind == ActionAddFiles)
            delete static_cast<TOxAddFileTopicsInfo*>(Data);
        else if (Kind == ActionItemsChanged)
            delete static_cast<QList<TOxRQId>*>(Data);
    }
};

void LogError(const QString& where, const std::exception& error)
{
    DebugLog(QStringLiteral("Folder watches: %1: %2").arg(where, QString::fromUtf8(error.what())), 2);
}

bool Running()
{
    return AppServices() && AppServices()->GetAppState() == apsRunning;
}

// Gives null when there is no controller or it is of another type, so callers have to test the
// result before the first use.
TOxCvRepositoriesController* RepositoriesController()
{
    return dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
}

// A file item's address names the file either as a path or as a file URL;
// both are compared exactly, since two names differing in case are two files.
bool UrlNamesPath(const QString& url, const QString& path)
{
    return url == path || url == QUrl::fromLocalFile(path).toString();
}

// Visits the children in iterator order until the callback returns false. A callback that erases a
// relationship should return false straight after, as DeleteWatcher does, so that the iterator is
// not moved on past an erased entry.
template <class F> void ForEachHoldingChild(IOxCvItem& parent, F&& call)
{
    auto iterator = parent.GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
    for (iterator->First(); !iterator->IsDone(); iterator->Next())
        if (const auto relationship = iterator->GetCurrent())
            if (!call(relationship))
                return;
}

} // namespace

// ---- TOxDirWatcher ----

void TOxDirWatcher::SetExtensions(const QStringList& extensions)
{
    // For example, ".TXT", " txt ", "." and "pdf" end as "pdf", "TXT": the first spelling of a
    // duplicate is kept, and "." is empty once its dot is gone. Only one leading dot is removed.
    QStringList cleaned;
    for (QString extension : extensions) {
        extension = extension.trimmed();
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (extension.isEmpty())
            continue;
        const bool present = std::any_of(cleaned.cbegin(), cleaned.cend(),
            [&](const QString& e) { return e.compare(extension, Qt::CaseInsensitive) == 0; });
        if (!present)
            cleaned << extension;
    }
    std::sort(cleaned.begin(), cleaned.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FExtensions = cleaned;
}

// The list is either what to take or what to leave out, depending on AcceptList. With "pdf"
// listed, a "PDF" file passes when AcceptList is true and fails when it is false. An empty list
// takes nothing in the first case and everything in the second. A file without an extension can't
// be listed, as SetExtensions drops empty entries, so it passes only when AcceptList is false.
bool TOxDirWatcher::TakesExtension(const QString& extension) const
{
    const bool listed = std::any_of(FExtensions.cbegin(), FExtensions.cend(),
        [&](const QString& e) { return e.compare(extension, Qt::CaseInsensitive) == 0; });
    return listed == AcceptList;
}

qint32 TOxDirWatcher::Flags() const
{
    return (AcceptList ? OxDirWatcherFlagExtnAccept : 0) | (IncludeSubfolders ? OxDirWatcherFlagIncludeSubdirs : 0)
        | (AllowDuplicates ? OxDirWatcherFlagAllowDupTopics : 0) | (Enabled ? OxDirWatcherFlagEnabled : 0);
}

// Overwrites all four switches, so a flag absent from the value turns its switch off. Other bits
// are not kept and will not come back from Flags().
void TOxDirWatcher::SetFlags(qint32 flags)
{
    AcceptList = flags & OxDirWatcherFlagExtnAccept;
    IncludeSubfolders = flags & OxDirWatcherFlagIncludeSubdirs;
    AllowDuplicates = flags & OxDirWatcherFlagAllowDupTopics;
    Enabled = flags & OxDirWatcherFlagEnabled;
}

// Throws std::bad_cast if the item is not a watch item. ReportedMissing, Owner and the scan
// results are left as they were, because the item does not hold them.
void TOxDirWatcher::LoadFromItem(IOxCvItem& item)
{
    auto& watch = dynamic_cast<IOxCvDirWatcherItem&>(item);
    WatchRQId = item.GetRQId();
    FolderPath = watch.GetDirPath();
    ParentRQId = watch.GetDirContentParentItemRQId();
    SetFlags(watch.GetDirWatcherFlags());
    SetExtensions(watch.GetFileExtensions());
    Created = item.GetCreatedTimestamp();
    LastModified = item.GetLastModified();
}

// Only writes the settings into the item; the caller must commit, or discard on failure. The
// timestamps and WatchRQId are read from items but not written back.
void TOxDirWatcher::SaveToItem(IOxCvItem& item) const
{
    auto& watch = dynamic_cast<IOxCvDirWatcherItem&>(item);
    watch.SetDirPath(FolderPath);
    watch.SetDirContentParentItemRQId(ParentRQId);
    watch.SetExtnAccept(AcceptList);
    watch.SetIncludeSubdirs(IncludeSubfolders);
    watch.SetAllowDupTopics(AllowDuplicates);
    watch.SetEnabled(Enabled);
    watch.SetFileExtensions(FExtensions);
}

void TOxDirWatcher::LoadFromRepository(TOxAllRepositoriesContext* context)
{
    const auto item = FindItemInContext(context, WatchRQId);
    if (!item)
        RaiseItemNotFound(WatchRQId);
    LoadFromItem(*item);
}

void TOxDirWatcher::SaveToRepository(TOxAllRepositoriesContext* context) const
{
    const auto item = FindItemInContext(context, WatchRQId);
    if (!item)
        RaiseItemNotFound(WatchRQId);
    // Taken before the try block because both the commit and the discard need it. Discarding on
    // failure keeps half-written settings from going out with a later commit, and the rethrow lets
    // the caller know the save failed.
    TOxInfoSvcs* svcs = item->GetInfoSvcs();
    try {
        SaveToItem(*item);
        CommitReposUpdates(svcs, context);
    } catch (...) {
        DiscardReposUpdates(svcs, context);
        throw;
    }
}

void TOxDirWatcher::CheckChanged(const std::shared_ptr<IOxCvItem>& fileItem, const QString& path)
{
    // A file counts as changed only if it was written strictly after its last indexing; equal
    // times are no change. If the write time can't be read, the file is left alone until a later
    // scan.
    TOxDateTime written;
    if (GetFileLastWriteTime(path, written) && written.Value() > fileItem->GetLastIndexed().Value())
        ChangedItems << fileItem->GetRQId();
}

// Decides whether a file is new, changed or already known. The parent's own children are looked at
// first; a match there ends the search. Failing that, AllowDuplicates takes the file as new even
// if it is held elsewhere, and otherwise the whole repository is searched. So a file held under
// another parent is added again with AllowDuplicates, and merely checked for changes without it.
void TOxDirWatcher::CheckFile(TOxDirWatcherThread& thread, TOxAllRepositoriesContext* context, const QString& path,
    const std::shared_ptr<IOxCvItem>& parent)
{
    Q_UNUSED(thread);
    std::shared_ptr<IOxCvItem> found;
    ForEachHoldingChild(*parent, [&](const std::shared_ptr<IOxCvRelationship>& relationship) {
        const auto child = FindItemInContext(context, relationship->GetToItemRQId());
        auto* file = child && child->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(child.get())
                                                                      : nullptr;
        // A child whose content is stored in the repository does not stand for the file on disk
        // here, even if its address matches.
        if (file && !file->GetIsContentStored() && UrlNamesPath(file->GetUrl(), path)) {
            found = child;
            return false;
        }
        return true;
    });
    if (found) {
        CheckChanged(found, path);
        return;
    }
    if (AllowDuplicates) {
        NewPaths << path;
        return;
    }
    TOxInfoSvcs* svcs = parent->GetInfoSvcs();
    const auto repository = svcs ? svcs->GetRepository() : nullptr;
    QStringList ids;
    if (repository)
        repository->FindFileItemsByUrl(context->FindSessionHandle(svcs), path, ids);
    // Several items may name the same file, and each of them is checked for changes. The path is
    // new only when none of the returned items passes the exact comparison, which includes the
    // case where there is no repository to ask.
    bool held = false;
    for (const QString& id : std::as_const(ids)) {
        const auto item = FindItemInContext(context, MakeRQId(parent->GetRepositoryId(), id));
        auto* file = item ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
        // The repository matches addresses without regard to case.
        if (!file || !UrlNamesPath(file->GetUrl(), path))
            continue;
        held = true;
        CheckChanged(item, path);
    }
    if (!held)
        NewPaths << path;
}

// Handles one folder completely before it goes into the subfolders. NewPaths and ChangedItems
// belong to the watch and are cleared by each recursive call, so they must be handed over before
// the descent; the subfolder names survive because they are in a local list.
void TOxDirWatcher::Scan(TOxDirWatcherThread& thread, TOxAllRepositoriesContext* context, const QString& folderPath,
    const TOxRQId& parentRQId)
{
    TOxDirWatcherController& controller = thread.Controller();
    NewPaths.clear();
    ChangedItems.clear();
    const QFileInfo folderInfo(folderPath);
    if (!folderInfo.isDir()) {
        // A missing folder is reported once per watch, and not at all after the user-side handler
        // has asked to stop. The path is recorded after the wait, and RunCycle carries the record
        // over to the next cycle.
        if (!controller.StopReportingMissing() && !ReportedMissing.contains(folderPath)) {
            thread.PostAndWait(ActionFolderMissing, folderPath, nullptr);
            ReportedMissing << folderPath;
            ReportedMissing.sort();
        }
        return;
    }
    const auto parent = FindItemInContext(context, parentRQId);
    if (!parent)
        return;
    QStringList names;
    ListFiles(IncludeTrailingPathDelimiter(folderPath) + QStringLiteral("*"),
        IncludeSubfolders ? faDirectory : 0, names);
    QStringList folders;
    QStringList files;
    const QString prefix = IncludeTrailingPathDelimiter(folderPath);
    for (const QString& name : std::as_const(names)) {
        const QFileInfo info(prefix + name);
        // A link may lead anywhere: only what lies in the folder is taken.
        if (info.isSymLink())
            continue;
        (info.isDir() ? folders : files) << name;
    }
    folders.sort();
    files.sort();
    QStringList descend;
    // Folders come first, so the index alone tells the two apart: with 2 folders and 3 files,
    // indexes 0 and 1 are folders and 2 to 4 are files. This avoids asking the disk again.
    const QStringList entries = folders + files;
    for (int index = 0; index < entries.size(); ++index) {
        const QString& name = entries[index];
        const QString path = prefix + name;
        if (index < folders.size()) {
            descend << name;
            // A subfolder is new when the parent has no child with its name as caption. Its path
            // goes into the same list as new files, and the extension filter does not apply to it.
            if (!parent->FindRelationshipByCaption(name, OxNaturesHolding, OxDirectionsFromItem))
                NewPaths << path;
        } else if (TakesExtension(QFileInfo(name).suffix())) {
            CheckFile(thread, context, path, parent);
        }
        // The scan works on a copy of the watch, so it asks the controller after each entry
        // whether the real one still exists and is enabled. If not, findings gathered for this
        // folder are thrown away instead of being posted for a watch that was removed or switched
        // off.
        bool enabled = false;
        if (thread.Terminated() || !controller.IsWatcherActive(WatchRQId, enabled) || !enabled) {
            NewPaths.clear();
            ChangedItems.clear();
            return;
        }
        // Spreads the disk and repository work: a folder with 50 entries takes at least 5 seconds
        // with the default sleeper.
        thread.Pause(100);
    }
    // The wait matters, since the handler runs on the UI thread and the descent below looks for
    // the subfolder items again afterwards. The action owns the payload and frees it.
    if (!NewPaths.isEmpty())
        thread.PostAndWait(ActionAddFiles, QString(), new TOxAddFileTopicsInfo { parentRQId, NewPaths });
    if (!ChangedItems.isEmpty()) {
        auto* action = new TOxDirWatcherAction;
        action->Kind = ActionItemsChanged;
        // The payload is a copy because ChangedItems is cleared by the next folder's scan while
        // this action may still be queued.
        action->Data = new QList<TOxRQId>(ChangedItems);
        controller.FActions->Add(action);
    }
    if (TOxInfoSvcs* svcs = parent->GetInfoSvcs())
        if (const qint32 session = context->FindSessionHandle(svcs))
            svcs->ClearSessionCache(session);
    // The parent is looked up again after the cache was cleared, so that children added while the
    // thread waited can be found. A subfolder that still has no item is passed over, as there is
    // no parent for its files.
    for (const QString& name : std::as_const(descend)) {
        if (thread.Terminated())
            return;
        const auto parentAgain = FindItemInContext(context, parentRQId);
        const auto relationship = parentAgain
            ? parentAgain->FindRelationshipByCaption(name, OxNaturesHolding, OxDirectionsFromItem)
            : nullptr;
        if (relationship)
            Scan(thread, context, prefix + name, relationship->GetToItemRQId());
        if (thread.Terminated())
            return;
        thread.Pause(100);
    }
}

// ---- TOxDirWatcherThread ----

TOxDirWatcherThread::TOxDirWatcherThread(TOxDirWatcherController& controller)
    : FController(controller)
{
}

TOxDirWatcherThread::~TOxDirWatcherThread()
{
    // The flag has to be set before the events: a thread woken first would see no termination,
    // reset the event and could wait again without end.
    Terminate();
    WakeUp.SetEvent();
    Answer.SetEvent();
    wait();
}

void TOxDirWatcherThread::Pause(int ms)
{
    if (FController.Sleeper)
        FController.Sleeper(ms);
    else
        QThread::msleep(ms);
}

// Blocks the scan thread until the UI thread has handled the action, so it must not be called on
// the UI thread. The action list takes the action and its data. After termination the answer event
// is left set, so any further call returns at once instead of blocking the shutdown.
void TOxDirWatcherThread::PostAndWait(int kind, const QString& text, void* data, qint32 value)
{
    auto* action = new TOxDirWatcherAction;
    action->Kind = quint8(kind);
    action->Text = text;
    action->Data = data;
    action->Value = value;
    FController.FActions->Add(action);
    FController.FWindow->PostMessage(MsgDirWatcherActions);
    if (Answer.WaitFor(TOxEvent::Infinite) == wrSignaled && !Terminated())
        Answer.ResetEvent();
}

// The answer is read from the controller without a lock. That works because DrainActions writes
// both fields before it signals the event this thread waited for. When the thread was terminated
// meanwhile, the fields are ignored and the request counts as refused.
bool TOxDirWatcherThread::RequestPassword(const QString& prompt, bool& ok, QString& password)
{
    PostAndWait(ActionPassword, prompt, nullptr, ok ? 1 : 0);
    if (Terminated()) {
        ok = false;
        return false;
    }
    password = FController.FAnswerText;
    ok = FController.FAnswerOk;
    return ok;
}

bool TOxDirWatcherThread::PrepareSession(TOxAllRepositoriesContext* context, const QString& repositoryId)
{
    TOxCvRepositoriesController* repositories = RepositoriesController();
    TOxInfoSvcs* svcs = repositories ? repositories->FindInfoSvcs(repositoryId) : nullptr;
    if (!svcs)
        return false;
    // An open session of this thread's context is reused; a new one is opened only if there is
    // none.
    qint32 session = context->FindSessionHandle(svcs);
    if (!session)
        session = svcs->OpenSession(context, 0);
    if (!session)
        return false;
    if (FPrepared.contains(repositoryId))
        return true;
    if (const auto repository = svcs->GetRepository()) {
        qint32 on = 1;
        qint32 outSize = 0;
        // Only a return of 0 marks the repository as prepared, so a failed call is tried again in
        // the next cycle. The scan goes ahead either way.
        if (repository->SessionCtl(session, scSetStrictChangeDetection, &on, sizeof on, nullptr, outSize) == 0) {
            FPrepared << repositoryId;
            FPrepared.sort();
        }
    }
    return true;
}

// Walks the watches by index and takes the lock anew for each one, so the list can be edited on
// the UI thread during a scan. With the watches off, on, off, on, it scans indexes 1 and 3 and
// ends when the index passes the list.
void TOxDirWatcherThread::RunCycle(TOxAllRepositoriesContext* context)
{
    for (int index = 0; !Terminated(); ++index) {
        {
            std::lock_guard<std::mutex> guard(FController.FLock);
            while (index < FController.FList.size() && !FController.FList[index].Enabled)
                ++index;
            if (index >= FController.FList.size())
                return;
            // Scanning a copy lets the lock go before the slow work and before PostAndWait.
            // Holding it there would deadlock, since UI code takes the same lock.
            FCopy = FController.FList[index];
        }
        try {
            const QString repositoryId = FCopy.ParentRQId.ReposId;
            if (PrepareSession(context, repositoryId)) {
                TOxInfoSvcs* svcs = RepositoriesController()->FindInfoSvcs(repositoryId);
                if (const qint32 session = svcs ? context->FindSessionHandle(svcs) : 0)
                    svcs->ClearSessionCache(session);
                FCopy.Scan(*this, context, FCopy.FolderPath, FCopy.ParentRQId);
                // The entry is found by its id, not by the index, because the list may have
                // changed during the scan. Only the missing-folder record is copied back, so that
                // edits made meanwhile to the settings are kept.
                std::lock_guard<std::mutex> guard(FController.FLock);
                for (TOxDirWatcher& watch : FController.FList)
                    if (watch.WatchRQId == FCopy.WatchRQId)
                        watch.ReportedMissing = FCopy.ReportedMissing;
            }
        } catch (const std::exception& error) {
            // An error ends the scan of this watch only; the loop goes on with the next one.
            LogError(FCopy.FolderPath, error);
        } catch (...) {
            DebugLog(QStringLiteral("Folder watches: %1: unknown error").arg(FCopy.FolderPath), 2);
        }
        if (!Terminated())
            Pause(1000);
    }
}

void TOxDirWatcherThread::run()
{
    TOxCvRepositoriesController* repositories = RepositoriesController();
    if (!repositories)
        return;
    TOxAllRepositoriesContext* context = repositories->GetThreadContext();
    // The context belongs to this thread, so its password prompt is passed on to the UI thread
    // instead of being shown from here.
    context->OnPassword
        = [this](TOxInfoSvcs*, const QString& prompt, bool& continueFlag, QString& password, qint32) {
              RequestPassword(prompt, continueFlag, password);
          };
    while (!Terminated()) {
        // The 500 ms limit makes the loop look at the termination flag regularly even when nobody
        // sets the event.
        if (WakeUp.WaitFor(500) != wrSignaled || Terminated())
            continue;
        // Reset before the cycle, not after it: a wake-up that arrives during a scan then stays
        // set and starts another cycle.
        WakeUp.ResetEvent();
        try {
            RunCycle(context);
        } catch (const std::exception& error) {
            LogError(QStringLiteral("cycle"), error);
        } catch (...) {
        }
    }
    FCopy = TOxDirWatcher();
    repositories->ReleaseThreadContext();
}

// ---- TOxDWReposObserver ----

void TOxDWReposObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    TOxObsChangeCtlrObserver::ObjectChanged(topic, kind, change);
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (kind != 4 || !content)
        return;
    // A change may carry a single item, a list or both. Each is handled in its own try block, so a
    // failure with one does not keep the watches of the others.
    QList<TOxChangeItem*> items;
    if (content->ChangeItem)
        items << content->ChangeItem;
    if (content->ChangeItemList)
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            items << content->ChangeItemList->GetItem(i);
    for (TOxChangeItem* item : std::as_const(items)) {
        if (!item || item->EntityKind != 0 || item->ChangeKind != 4 || item->EntityId.EntityId.isEmpty())
            continue;
        try {
            FController.DeleteWatchersOfParent(item->EntityId);
        } catch (const std::exception& error) {
            LogError(QStringLiteral("dropping the watches of an erased item"), error);
        }
    }
}

// ---- TOxDirWatcherController ----

TOxDirWatcherController::TOxDirWatcherController()
    : FStartTimer(std::make_unique<QTimer>())
    , FScanTimer(std::make_unique<QTimer>())
    , FSettleTimer(std::make_unique<QTimer>())
    , FFolderWatcher(std::make_unique<QFileSystemWatcher>())
    , FObserver(std::make_unique<TOxDWReposObserver>(*this))
    , FActions(std::make_unique<TOxSyncActionList>())
    , FWindow(std::make_unique<TOxMessageWindow>([this](int message, quintptr, qintptr) -> qintptr {
        if (message == MsgDirWatcherActions)
            DrainActions();
        return 0;
    }))
{
    IsRunning = Running;
    OnPasswordRequest = [](TOxInfoSvcs* svcs, const QString& prompt, bool& ok, QString& password) {
        TOxAllRepositoriesContext* main = MainCmdContext();
        if (main && main->OnPassword)
            main->OnPassword(svcs, prompt, ok, password, 0);
        else
            ok = false;
    };
    FStartTimer->setSingleShot(true);
    QObject::connect(FStartTimer.get(), &QTimer::timeout, [this] {
        FStartTimer->stop();
        if (IsRunning && IsRunning())
            SetActive(true);
    });
    QObject::connect(FScanTimer.get(), &QTimer::timeout, [this] { Wake(); });
    FSettleTimer->setSingleShot(true);
    QObject::connect(FSettleTimer.get(), &QTimer::timeout, [this] { Wake(); });
    // Each signal restarts the single-shot timer, so a burst gives one wake-up. With the default
    // of 2000 ms, changes at 0, 500 and 1500 ms wake the scan at 3500 ms.
    QObject::connect(FFolderWatcher.get(), &QFileSystemWatcher::directoryChanged,
        [this](const QString&) { FSettleTimer->start(ChangeSettleMs); });
    GetObsChangeCtlr()->Register(QStringLiteral("RepositoriesContent"), FObserver.get(), OxChangeKinds({ 4 }));
}

TOxDirWatcherController::~TOxDirWatcherController()
{
    // The start timer goes first so that it can't activate the controller again. The thread must
    // then be stopped while the list, the actions and the window it uses still exist.
    FStartTimer.reset();
    SetActive(false);
    if (TOxObsChangeCtlr* changes = ExistingObsChangeCtlr())
        changes->Unregister(FObserver.get());
}

// A failed load is logged and does not prevent activation. A delay of zero or less activates at
// once, without asking IsRunning; a longer one is cut to the largest int, about 24.8 days.
void TOxDirWatcherController::Start(qint64 delayMs)
{
    try {
        LoadWatchers();
    } catch (const std::exception& error) {
        LogError(QStringLiteral("loading the watches"), error);
    }
    if (delayMs <= 0)
        SetActive(true);
    else
        FStartTimer->start(int(std::min<qint64>(delayMs, std::numeric_limits<int>::max())));
}

// Turning on starts the thread and the timers but does not wake a scan: without a folder change or
// RunAllNow, the first one comes after a full interval, 15 minutes by default. Turning off blocks
// until the thread has ended.
void TOxDirWatcherController::SetActive(bool active)
{
    if (active == FActive)
        return;
    FActive = active;
    if (active) {
        if (!FThread) {
            FThread = std::make_unique<TOxDirWatcherThread>(*this);
            FThread->start(QThread::IdlePriority);
        }
        FScanTimer->start(int(std::min<qint64>(FScanInterval, std::numeric_limits<int>::max())));
        WatchFolders();
        return;
    }
    FScanTimer->stop();
    FSettleTimer->stop();
    if (!FFolderWatcher->directories().isEmpty())
        FFolderWatcher->removePaths(FFolderWatcher->directories());
    if (!FThread)
        return;
    // The thread runs at idle priority, and the caller is about to wait for it, so it is raised to
    // let it finish sooner on a busy machine.
    if (FThread->isRunning())
        FThread->setPriority(QThread::NormalPriority);
    FThread->Terminate();
    FThread->WakeUp.SetEvent();
    FThread->Answer.SetEvent();
    FThread->wait();
    FThread.reset();
}

// The value is kept even while inactive, and SetActive uses it at the next start.
void TOxDirWatcherController::SetScanInterval(qint64 intervalMs)
{
    FScanInterval = intervalMs;
    if (FThread)
        FScanTimer->setInterval(int(std::min<qint64>(intervalMs, std::numeric_limits<int>::max())));
}

std::shared_ptr<IOxCvItem> TOxDirWatcherController::WatchesFolder()
{
    TOxCvRepositoriesCtlr* repositories = GetRepositoriesCtlr();
    const TOxRQId id = MakeRQId(repositories ? repositories->GetDefaultRepositoryId() : QString(),
        QString(OxFolderWatchesFolderId));
    const auto folder = repositories ? FindItem(id) : nullptr;
    if (!folder)
        RaiseItemNotFound(id);
    return folder;
}

// The new list is built without the lock and swapped in as a whole. If the watches folder is
// missing, the exception leaves the current list untouched; a single watch that can't be read is
// logged and left out.
void TOxDirWatcherController::LoadWatchers()
{
    const auto folder = WatchesFolder();
    TOxDirWatcherList loaded;
    ForEachHoldingChild(*folder, [&](const std::shared_ptr<IOxCvRelationship>& relationship) {
        try {
            const auto item = FindItem(relationship->GetToItemRQId());
            if (item && item->GetItemType() == OxItemTypeDirWatcher) {
                TOxDirWatcher watch;
                watch.LoadFromItem(*item);
                watch.Owner = this;
                loaded << watch;
            }
        } catch (const std::exception& error) {
            LogError(QStringLiteral("loading a watch"), error);
        }
        return true;
    });
    {
        std::lock_guard<std::mutex> guard(FLock);
        FList = loaded;
    }
    WatchFolders();
}

bool TOxDirWatcherController::AddWatcher(TOxDirWatcher& watch)
{
    const auto folder = WatchesFolder();
    TOxInfoSvcs* svcs = folder->GetInfoSvcs();
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    try {
        const QString caption
            = MakeChildCaptionUnique(*folder, MakeValidFileName(watch.FolderPath), OxNaturesHolding, nullptr);
        CreateChildItem(OxItemTypeDirWatcher, folder, caption, item, relationship);
        relationship->SetHidden(true);
        watch.SaveToItem(*item);
        CommitReposUpdates(svcs, MainCmdContext());
    } catch (...) {
        DiscardReposUpdates(svcs, MainCmdContext());
        throw;
    }
    // Read back from the committed item, so that the entry has the id and timestamps the
    // repository gave it. The list is touched only after the commit, so a failed one adds nothing.
    TOxDirWatcher stored;
    stored.LoadFromItem(*item);
    stored.Owner = this;
    {
        std::lock_guard<std::mutex> guard(FLock);
        FList << stored;
    }
    watch.WatchRQId = stored.WatchRQId;
    WatchFolders();
    return true;
}

bool TOxDirWatcherController::UpdateWatcher(const TOxDirWatcher& watch)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (TOxDirWatcher& entry : FList)
            if (entry.WatchRQId == watch.WatchRQId) {
                const QStringList reported = entry.ReportedMissing;
                entry = watch;
                entry.Owner = this;
                entry.LastModified = NowUtc();
                if (entry.FolderPath == watch.FolderPath && watch.ReportedMissing.isEmpty())
                    entry.ReportedMissing = reported;
                found = true;
                break;
            }
    }
    if (found)
        watch.SaveToRepository(MainCmdContext());
    WatchFolders();
    return found;
}

// The list entry goes first, so a scan in progress notices at its next entry and stops. The result
// tells only whether the list held the watch; the repository is searched in either case.
bool TOxDirWatcherController::DeleteWatcher(const TOxRQId& watchRQId)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (int i = 0; i < FList.size(); ++i)
            if (FList[i].WatchRQId == watchRQId) {
                FList.removeAt(i);
                found = true;
                break;
            }
    }
    WatchFolders();
    const auto folder = WatchesFolder();
    TOxInfoSvcs* svcs = folder->GetInfoSvcs();
    try {
        ForEachHoldingChild(*folder, [&](const std::shared_ptr<IOxCvRelationship>& relationship) {
            if (relationship->GetToItemRQId() != watchRQId)
                return true;
            relationship->Erase();
            return false;
        });
        CommitReposUpdates(svcs, MainCmdContext());
    } catch (...) {
        DiscardReposUpdates(svcs, MainCmdContext());
        throw;
    }
    return found;
}

void TOxDirWatcherController::DeleteWatchersOfParent(const TOxRQId& parentRQId)
{
    // The lock covers just the search, because DeleteWatcher takes the same non-recursive mutex.
    // Each round starts afresh, since the delete shifts the indexes, and it removes one entry, so
    // the loop ends.
    while (true) {
        TOxRQId watchRQId;
        {
            std::lock_guard<std::mutex> guard(FLock);
            for (int i = int(FList.size()) - 1; i >= 0; --i)
                if (FList[i].ParentRQId == parentRQId) {
                    watchRQId = FList[i].WatchRQId;
                    break;
                }
        }
        if (watchRQId == NullRQId)
            return;
        DeleteWatcher(watchRQId);
    }
}

void TOxDirWatcherController::RunAllNow()
{
    if (!IsRunning || !IsRunning())
        return;
    SetActive(true);
    if (FThread)
        FThread->WakeUp.SetEvent();
}

// Called from the scan thread. A deleted watch gives false for both the result and enabled, while
// a disabled one gives true with enabled false.
bool TOxDirWatcherController::IsWatcherActive(const TOxRQId& watchRQId, bool& enabled)
{
    std::lock_guard<std::mutex> guard(FLock);
    for (const TOxDirWatcher& watch : std::as_const(FList))
        if (watch.WatchRQId == watchRQId) {
            enabled = watch.Enabled;
            return true;
        }
    enabled = false;
    return false;
}

TOxDirWatcherList TOxDirWatcherController::Watchers()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FList;
}

void TOxDirWatcherController::Wake()
{
    if (FActive && FThread)
        FThread->WakeUp.SetEvent();
}

// Rebuilds the set of observed folders from nothing. Call it with the lock released, as Watchers()
// takes it. Only the watched folders themselves are added, so a change deeper down waits for the
// next scan that something else starts. Two watches on one folder share a single entry.
void TOxDirWatcherController::WatchFolders()
{
    if (!FFolderWatcher->directories().isEmpty())
        FFolderWatcher->removePaths(FFolderWatcher->directories());
    if (!FActive)
        return;
    QStringList folders;
    for (const TOxDirWatcher& watch : Watchers())
        if (watch.Enabled && QFileInfo(watch.FolderPath).isDir() && !folders.contains(watch.FolderPath))
            folders << watch.FolderPath;
    if (!folders.isEmpty())
        FFolderWatcher->addPaths(folders);
}

void TOxDirWatcherController::DrainActions()
{
    // A handler may run its own event loop, for instance for a password dialog, and so get here
    // again. The outer loop picks up whatever was added meanwhile.
    if (FDraining)
        return;
    FDraining = true;
    while (TOxSyncAction* taken = FActions->ExtractFirst()) {
        std::unique_ptr<TOxSyncAction> action(taken);
        try {
            switch (action->Kind) {
            case ActionFolderMissing: {
                bool stop = false;
                if (OnFolderMissing)
                    OnFolderMissing(action->Text, stop);
                // Nothing sets this back to false, so it silences missing-folder reports of all
                // watches for the controller's lifetime.
                if (stop)
                    FStopReportingMissing.store(true);
                break;
            }
            case ActionAddFiles: {
                const auto* info = static_cast<TOxAddFileTopicsInfo*>(action->Data);
                if (OnFolderFilesFound && info)
                    OnFolderFilesFound(info->ParentRQId, info->Paths);
                break;
            }
            case ActionItemsChanged: {
                const auto* items = static_cast<QList<TOxRQId>*>(action->Data);
                if (OnItemsChanged && items)
                    OnItemsChanged(*items);
                break;
            }
            case ActionPassword: {
                // Clears the previous answer, so that an old password can't be handed out for a
                // new request.
                FAnswerText.clear();
                bool ok = action->Value != 0;
                if (OnPasswordRequest)
                    OnPasswordRequest(nullptr, action->Text, ok, FAnswerText);
                else
                    ok = false;
                FAnswerOk = ok;
                break;
            }
            default:
                break;
            }
        } catch (const std::exception& error) {
            LogError(QStringLiteral("handling a finding"), error);
        } catch (...) {
        }
        // Reached even when a handler threw, because the scan thread waits without a time limit.
        // Changed items are left out: the thread does not wait for them, and a signal now would
        // end its next wait before that action was handled.
        if (action->Kind != ActionItemsChanged && FThread)
            FThread->Answer.SetEvent();
    }
    FDraining = false;
}

void InstallDirWatcherController()
{
    // The factory builds a fresh controller on each call and gives ownership to the caller;
    // nothing is created at the time of installing.
    OxSetDirWatcherFactory([]() -> std::unique_ptr<IOxDirWatcherController> {
        return std::make_unique<TOxDirWatcherController>();
    });
}
