/*
 * Keeps a set of sorted keyword files in step with changes stored as repository rows, and answers
 * keyword look-ups from those files. Add stores a change as a row, merges it into the sorted list
 * in memory and wakes the merge thread. A run takes the folder's lock file, writes the files anew
 * if that was asked for, reads the rows back and copies the affected files with their changes
 * through a pass. Rows are deleted only after their file has been renamed into place, so an
 * interrupted run can be repeated. FLock guards the file set between look-ups and replacements,
 * while handlers are told of changes and errors through a message window. SetRepository must come
 * before Initialize, and Finalize joins the thread.
 */
#include "OxUKIQuickFileCtlr.h"

#include "OxUCvRepositoryAgent.h"
#include "OxUDebugLog.h"
#include "OxUToolsPath.h"
#include "OxUiThread.h"

#include <QFile>
#include <QLockFile>

#include <algorithm>
#include <chrono>
#include <cstdio>

const QString TOxKIQuickFileCtlr::FolderName = QStringLiteral("KIQuickFiles0");
const QString TOxKIQuickFileCtlr::MergeLockName = QStringLiteral("Merge.lock");

namespace {

// MsgChange carries nothing. MsgError carries a heap-allocated QString in wParam, which its
// receiver must delete, and the error code in lParam.
constexpr int MsgChange = WM_USER + 1;
constexpr int MsgError = WM_USER + 2;

// The display form "Fruit, Apples" finds the stored path "Fruit<TAB>Apples".
QByteArray LookupKey(const QString& keyword)
{
    // FindKeyword sends both the sought path and the stored paths through here, so a stored name
    // that itself contains a comma and a space still equals its display form.
    QString key = keyword;
    key.replace(QStringLiteral(", "), QStringLiteral("\t"));
    return key.toUtf8();
}

// The order of the list in memory. The files are sorted by the same comparison, which is what lets
// one forward pass merge the two.
bool KeywordLess(const TOxKIQFModification& entry, const QString& keyword)
{
    return CompareQuickFileKeywords(entry.FullKeyword, keyword) < 0;
}

} // namespace

// ---- TOxKIQFModificationQueue ----

TOxKIQFModificationQueue::TOxKIQFModificationQueue(TOxKIQuickFileCtlr& owner)
    : FOwner(owner)
{
}

// The row is written before the list is touched, so a failure to write leaves the list as it was.
// The event comes last, when the entry is there to be taken.
void TOxKIQFModificationQueue::Add(qint32 session, TOxKIQFModification modification)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (IOxCvRepositoryLocal* repository = FOwner.GetRepository())
        repository->WriteKIQFModification(session, modification, true);
    Merge(session, std::move(modification));
    FModificationsWaiting.SetEvent();
}

// The caller holds the lock.
void TOxKIQFModificationQueue::Merge(qint32 session, TOxKIQFModification modification)
{
    IOxCvRepositoryLocal* repository = FOwner.GetRepository();
    // The list holds one entry per keyword. A keyword without an entry is inserted at its sorted
    // place; otherwise the new change is combined with the one already waiting.
    auto at = std::lower_bound(FList.begin(), FList.end(), modification.FullKeyword, KeywordLess);
    if (at == FList.end() || CompareQuickFileKeywords(at->FullKeyword, modification.FullKeyword) != 0) {
        FList.insert(at, std::move(modification));
        return;
    }
    const TOxKIQFModification existing = *at;
    const bool newIsAdd = modification.ModType == kiqfAdd;
    if (!newIsAdd && existing.ModType == kiqfAdd) {
        // A removal of what was only added: both cancel out.
        if (repository) {
            repository->DeleteKIQFModification(session, modification.ModId);
            repository->DeleteKIQFModification(session, existing.ModId);
        }
        FList.erase(at);
        return;
    }
    // A removal followed by an add means the record is still in the file: remove "A", then add "A"
    // with another id, becomes one replace of "A". The new row was stored as an add, so it is
    // written again with the changed type.
    if (newIsAdd && existing.ModType != kiqfAdd) {
        modification.ModType = kiqfReplace;
        if (repository)
            repository->WriteKIQFModification(session, modification, false);
    }
    if (repository)
        repository->DeleteKIQFModification(session, existing.ModId);
    *at = std::move(modification);
}

// Takes the entry with the lowest keyword. Its row stays stored until DeleteApplied, so a stop or
// crash in between loses nothing: the next Reload reads it again.
bool TOxKIQFModificationQueue::Take(TOxKIQFModification& modification)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FList.empty())
        return false;
    modification = std::move(FList.front());
    FList.erase(FList.begin());
    return true;
}

// Deletes the stored row only; an entry still held in the list stays there.
void TOxKIQFModificationQueue::Remove(qint32 session, qint32 modId)
{
    if (IOxCvRepositoryLocal* repository = FOwner.GetRepository())
        repository->DeleteKIQFModification(session, modId);
}

// The rows are read again at the start of every run, so loading them is
// only a matter of waking the thread.
void TOxKIQFModificationQueue::Load(qint32 session)
{
    Reload(session);
    if (GetCount() > 0)
        FModificationsWaiting.SetEvent();
}

void TOxKIQFModificationQueue::Reload(qint32 session)
{
    IOxCvRepositoryLocal* repository = FOwner.GetRepository();
    if (!repository)
        return;
    // The rows are read before the lock is taken. An entry Add puts in the list meanwhile is
    // cleared below, but Add also sets the event, so another run reads the table again.
    QList<TOxKIQFModification> stored;
    repository->LoadKIQFModifications(session, stored);
    // In ModId order a keyword's last change stands for all of its changes:
    // an add writes or updates its record, a remove takes it away, whatever
    // earlier runs that crashed left in the file. The rows it stands for go
    // with it once its file is in place.
    std::lock_guard<std::mutex> guard(FLock);
    FList.clear();
    FCovered.clear();
    for (TOxKIQFModification& modification : stored) {
        auto at = std::lower_bound(FList.begin(), FList.end(), modification.FullKeyword, KeywordLess);
        if (at != FList.end() && CompareQuickFileKeywords(at->FullKeyword, modification.FullKeyword) == 0) {
            // The newest row takes over the ids of those before it. With rows 4 (add), 7 (remove)
            // and 9 (add) for one keyword, 7 first covers 4, then 9 covers 4 and 7, and only 9 is
            // applied.
            QList<qint32> covered = FCovered.take(at->ModId);
            covered << at->ModId;
            FCovered.insert(modification.ModId, covered);
            // An earlier row, or a run that applied it, may have taken the keyword out of the
            // file. A replace would then find no target, whereas an add works whether the record
            // is there or not.
            if (modification.ModType == kiqfReplace)
                modification.ModType = kiqfAdd;
            *at = std::move(modification);
        } else {
            FList.insert(at, std::move(modification));
        }
    }
}

// The ids of the older rows modId stands for, empty when it stands alone. They are handed out
// once, and the caller must see that their rows are deleted too.
QList<qint32> TOxKIQFModificationQueue::TakeCovered(qint32 modId)
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCovered.take(modId);
}

// Empties only the memory. The rows stay stored and come back with the next Reload.
void TOxKIQFModificationQueue::Clear()
{
    std::lock_guard<std::mutex> guard(FLock);
    FList.clear();
    FCovered.clear();
}

int TOxKIQFModificationQueue::GetCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return int(FList.size());
}

QList<TOxKIQFModification> TOxKIQFModificationQueue::GetModifications() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return QList<TOxKIQFModification>(FList.begin(), FList.end());
}

// ---- TOxKIQuickFileCtlr ----

TOxKIQuickFileCtlr::TOxKIQuickFileCtlr()
    : FQueue(*this)
{
}

// The thread uses the members of this object, and destroying a std::thread that is still joinable
// ends the process, so it has to be joined first.
TOxKIQuickFileCtlr::~TOxKIQuickFileCtlr()
{
    Finalize();
}

// Only the pointer is kept: the repository must live until Finalize has joined the merge thread.
void TOxKIQuickFileCtlr::SetRepository(IOxCvRepositoryLocal* repository)
{
    FRepository = repository;
}

IOxCvRepositoryLocal* TOxKIQuickFileCtlr::GetRepository() const
{
    return FRepository.load();
}

// The thread is started last, when the folder path, the files and the queue are ready for it. A
// corrupt file does not raise here but leads to a rebuild on the merge thread. Called again while
// the thread runs, this repeats the preparation and starts no second thread.
void TOxKIQuickFileCtlr::Initialize(qint32 session)
{
    IOxCvRepositoryLocal* repository = GetRepository();
    if (!repository)
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFileCtlr.Initialize: Repository not assigned."));
    try {
        std::lock_guard<std::mutex> guard(FLock);
        FSet.DirPath = JoinPath(repository->GetDBDirectory(), FolderName);
        // Files written under another key (or none, before the repository
        // was encrypted) are written anew from the rows, and so are files
        // made now while keyword rows exist (a new repository has none).
        const bool made = FSet.Initialize();
        if (!FSet.FirstRecordsReadable())
            FRebuildWanted = true;
        if (made && !FRebuildWanted) {
            if (auto* agent = dynamic_cast<TOxCvRepositoryAgentLocal*>(repository)) {
                QList<QPair<qint32, QString>> keywords;
                QList<qint32> modIds;
                agent->ReadQuickFileKeywords(session, keywords, modIds);
                FRebuildWanted = !keywords.isEmpty();
            }
        }
    } catch (const EOxKIQFCorruptFile&) {
        // The merge thread writes the files anew.
        FRebuildWanted = true;
    }
    FQueue.Load(session);
    if (FRebuildWanted)
        FQueue.ModificationsWaiting().SetEvent();
    if (!FThread.joinable()) {
        // Finalize leaves the flag set; without this reset a thread started after it would end at
        // once.
        FTerminated = false;
        FThread = std::thread([this] { RunMergeThread(); });
    }
}

// The flag is set before the event, because the thread looks at it as soon as it wakes. A merge
// pass already begun is still completed, so this may wait for one file to be copied; changes not
// yet taken stay stored for the next start.
void TOxKIQuickFileCtlr::Finalize()
{
    if (!FThread.joinable())
        return;
    FTerminated = true;
    FQueue.ModificationsWaiting().SetEvent();
    FThread.join();
}

void TOxKIQuickFileCtlr::AddModification(const TOxKIQFModification& modification)
{
    TOxKIQFModification added = modification;
    // An id left over from another row must not pass for that of the row stored now.
    added.ModId = 0;
    WithSession([&](qint32 session) { FQueue.Add(session, added); });
}

void TOxKIQuickFileCtlr::AddModification(quint8 modType, const QString& fullKeyword, qint32 kwdId)
{
    TOxKIQFModification modification;
    modification.ModType = modType;
    modification.FullKeyword = fullKeyword;
    modification.KwdId = kwdId;
    AddModification(modification);
}

// For rows that were stored without passing through Add: waking the thread is enough, since each
// run reads the table.
void TOxKIQuickFileCtlr::ModificationsStored()
{
    FQueue.ModificationsWaiting().SetEvent();
}

// Takes neither FLock nor FHandlerLock, so the look-ups may call it while they hold FLock. The
// flag precedes the event so that the woken run sees it.
void TOxKIQuickFileCtlr::RequestRebuild()
{
    FRebuildWanted = true;
    FQueue.ModificationsWaiting().SetEvent();
}

// Looks at the state in memory first and only then asks the repository, whose table may hold rows
// the list does not.
bool TOxKIQuickFileCtlr::HasPendingWork(qint32 session)
{
    if (FQueue.GetCount() > 0 || FBusy || FRebuildWanted || FQueue.ModificationsWaiting().IsSet())
        return true;
    IOxCvRepositoryLocal* repository = GetRepository();
    return repository && repository->GetKIQFModificationCount(session) > 0;
}

// Polls until the list is empty, no run is on and the event is clear; false when the time is up
// first. True does not prove that everything was applied: a failed run clears the list and leaves
// its rows stored, which HasPendingWork would still report.
bool TOxKIQuickFileCtlr::WaitIdle(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (FQueue.GetCount() > 0 || FBusy || FQueue.ModificationsWaiting().IsSet()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- The merge thread ----

// Its session is opened for each run of work and closed after it, so an
// idle repository holds no connection for it.
void TOxKIQuickFileCtlr::RunMergeThread()
{
    while (!FTerminated) {
        FQueue.ModificationsWaiting().WaitFor();
        if (FTerminated)
            break;
        // Raised before the event is reset, so that the two are not both clear while a run is
        // about to start.
        FBusy = true;
        // Reset before the work, not after it: a change that arrives during the run sets the event
        // again and gets a run of its own.
        FQueue.ModificationsWaiting().ResetEvent();
        try {
            // An exception that left the thread function would end the process. A failed run is
            // reported instead, and the thread waits for the next wake-up.
            WithSession([&](qint32 session) { ProcessQueue(session); });
        } catch (const Exception& error) {
            ReportError(3, error.Message());
        } catch (const std::exception& error) {
            ReportError(3, QString::fromLocal8Bit(error.what()));
        }
        FBusy = false;
        // The notice follows failed runs as well, and is left out while stopping.
        if (!FTerminated) {
            std::lock_guard<std::mutex> guard(FHandlerLock);
            if (FWindow && FOnChange)
                FWindow->PostMessage(MsgChange);
        }
    }
}

namespace {

// One pass over one file: the records of the source, merged with the
// modifications that fall into it, go to "New", which then replaces it.
class TOxKIQFPass {
public:
    // The target has the same name whichever file is merged, so only one pass may be open at a
    // time. The source's count is noted here for the comparison in Finish.
    TOxKIQFPass(TOxKIQuickFileSet& set, int fileIndex)
        : FSet(set)
        , FSource(set, TOxKIQuickFileSet::QuickFileName(fileIndex), fileIndex)
        , FTarget(set, TOxKIQuickFileSet::NewFileName, fileIndex)
        , FFileIndex(fileIndex)
    {
        FSource.EnsureExists();
        FSource.Open(TOxKIQuickFile::omRead);
        FSourceCount = FSource.GetKeywordCount();
        FTarget.Open(TOxKIQuickFile::omWrite);
    }

    int FileIndex() const { return FFileIndex; }

    // False for a replace whose keyword is not there.
    bool Apply(const TOxKIQFModification& modification)
    {
        // One step of a merge with a single record of look-ahead. Calls must come in rising
        // keyword order, because the source is only read forwards. With A, C and E in the source,
        // adding B writes A, reads C into FPending, writes B and leaves C waiting for the next
        // call.
        const QByteArray keyword = modification.FullKeyword.toUtf8();
        if (!FHasPending)
            FHasPending = Read(FPending);
        while (FHasPending && CompareQuickFileKeywords(FPending.FullKeyword.toUtf8(), keyword) < 0) {
            Write(FPending);
            FHasPending = Read(FPending);
        }
        const bool present = FHasPending && CompareQuickFileKeywords(FPending.FullKeyword.toUtf8(), keyword) == 0;
        if (!present) {
            // Without a matching record an add writes a new one, and a remove has nothing left to
            // do and counts as done. That is what allows a change to be applied a second time
            // after an interrupted run.
            if (modification.ModType == kiqfAdd) {
                TOxKIQFKwdRec rec { 0, modification.KwdId, QuickFileKeywordLevel(modification.FullKeyword),
                    modification.FullKeyword };
                Write(rec);
            }
            return modification.ModType != kiqfReplace;
        }
        if (modification.ModType == kiqfRemove) {
            // Its descendants follow it directly and go with it.
            const quint16 level = FPending.Level;
            // Skips the record and the deeper ones behind it: removing "Fruit" also drops
            // "Fruit<TAB>Apples". The first record of the same or a higher level stays in FPending
            // for the next call.
            do
                FHasPending = Read(FPending);
            while (FHasPending && FPending.Level > level);
            return true;
        }
        // An add and a replace do the same to a record that exists, so repeating an add updates it
        // and makes no duplicate.
        FPending.KwdId = modification.KwdId;
        FPending.Level = QuickFileKeywordLevel(modification.FullKeyword);
        FPending.FullKeyword = modification.FullKeyword;
        Write(FPending);
        FHasPending = false;
        return true;
    }

    // Writes the rest, then replaces the source under the controller lock:
    // the new file is complete on disk before it is renamed over the old one,
    // so a crash at any point leaves one whole file under the name. True
    // when the source held as many records as its count said.
    bool Finish(std::mutex& lock, const std::function<void(const QString&)>& beforeReplace)
    {
        // The pending record precedes what is still unread in the source and must be written
        // first. This copying runs without the controller lock, so look-ups go on in the old file
        // meanwhile.
        if (FHasPending)
            Write(FPending);
        while (Read(FPending))
            Write(FPending);
        FHasPending = false;
        // Both files are closed before the rename, since Windows can refuse to replace a file that
        // is open.
        FSource.Close();
        if (!FTarget.FinishWrite(FCount))
            throw EOxKIQFException(QStringLiteral("TOxKIQFThread: Error writing ") + FTarget.GetPath());
        FTarget.Close();
        const QString newPath = FTarget.GetPath();
        {
            std::lock_guard<std::mutex> guard(lock);
            if (beforeReplace)
                beforeReplace(newPath);
            FSet.RenameNewOver(FFileIndex);
            // Set under the same lock as the rename, so no look-up pairs the new file with the old
            // count.
            FSet.GetQuickFile(FFileIndex).SetCachedKeywordCount(FCount);
        }
        return FSourceRead == FSourceCount;
    }

    // The modifications applied in this pass.
    QList<qint32> ModIds;

    // Closes both files without the rename, so the source keeps its name and content.
    void Abandon()
    {
        FSource.Close();
        FTarget.Close();
    }

private:
    bool Read(TOxKIQFKwdRec& rec)
    {
        const bool read = FSource.ReadRecord(rec);
        if (read)
            ++FSourceRead;
        return read;
    }

    void Write(TOxKIQFKwdRec& rec)
    {
        if (!FTarget.WriteRecord(rec))
            throw EOxKIQFException(QStringLiteral("TOxKIQFThread: Error writing ") + FTarget.GetPath());
        ++FCount;
    }

    TOxKIQuickFileSet& FSet;
    TOxKIQuickFile FSource;
    TOxKIQuickFile FTarget;
    int FFileIndex;
    qint32 FSourceCount = 0;
    qint32 FSourceRead = 0;
    qint32 FCount = 0;
    // The source record read but not yet written; it has meaning only while FHasPending is true.
    TOxKIQFKwdRec FPending;
    bool FHasPending = false;
};

} // namespace

bool TOxKIQuickFileCtlr::LockFolder(QLockFile& lock)
{
    // A merge may take long: only a holder that died leaves a stale lock.
    lock.setStaleLockTime(0);
    // Each try lasts at most 200 ms, so a stop is noticed while another process holds the lock.
    // False means stopping; a failure other than a held lock raises.
    while (!lock.tryLock(200)) {
        if (FTerminated)
            return false;
        if (lock.error() != QLockFile::LockFailedError)
            throw EOxKIQFException(
                QStringLiteral("TOxKIQFThread: Cannot lock ") + JoinPath(FSet.DirPath, MergeLockName));
    }
    return true;
}

// The rows are deleted in one transaction once their file is in place.
void TOxKIQuickFileCtlr::DeleteApplied(qint32 session, const QList<qint32>& modIds)
{
    if (modIds.isEmpty())
        return;
    IOxCvRepositoryLocal* repository = GetRepository();
    // Only a transaction begun here is committed or rolled back; one that was already open is left
    // to whoever began it.
    const bool started = repository->StartTransaction(session);
    try {
        for (const qint32 modId : modIds)
            repository->DeleteKIQFModification(session, modId);
        if (started)
            repository->CommitTransaction(session);
    } catch (...) {
        if (started)
            repository->RollbackTransaction(session);
        throw;
    }
}

// The files written anew from the keyword rows; the modifications those rows
// already hold (read in the same transaction) are then deleted.
void TOxKIQuickFileCtlr::Rebuild(qint32 session)
{
    auto* agent = dynamic_cast<TOxCvRepositoryAgentLocal*>(GetRepository());
    if (!agent)
        return;
    QList<QPair<qint32, QString>> keywords;
    QList<qint32> modIds;
    agent->ReadQuickFileKeywords(session, keywords, modIds);
    // With no keywords and no waiting changes there is work only if the files still hold records,
    // which then have to be emptied.
    if (keywords.isEmpty() && modIds.isEmpty()) {
        std::lock_guard<std::mutex> guard(FLock);
        if (FSet.GetTotalKeywordCount() == 0)
            return;
    }
    std::array<QList<TOxKIQFKwdRec>, TOxKIQuickFileSet::FileCount> files;
    for (const auto& [kwdId, path] : keywords) {
        // A row with an empty path belongs to no file and is left out.
        if (!path.isEmpty())
            files[size_t(TOxKIQuickFileSet::GetQFIndex(path))]
                << TOxKIQFKwdRec { 0, kwdId, QuickFileKeywordLevel(path), path };
    }
    for (int i = 0; i < TOxKIQuickFileSet::FileCount && !FTerminated; ++i) {
        QList<TOxKIQFKwdRec>& records = files[size_t(i)];
        std::stable_sort(records.begin(), records.end(), [](const TOxKIQFKwdRec& a, const TOxKIQFKwdRec& b) {
            return CompareQuickFileKeywords(a.FullKeyword, b.FullKeyword) < 0;
        });
        // The lock is taken for one file at a time, after sorting, so a look-up waits for one
        // replacement at most and not for the whole rebuild.
        std::lock_guard<std::mutex> guard(FLock);
        FSet.ReplaceFile(i, records);
    }
    // After a stop part-way some files may lack the changes, so the modification rows must stay.
    if (FTerminated)
        return;
    DebugLog(QStringLiteral("Keyword quick files rebuilt from %1 keywords").arg(keywords.size()), 2);
    DeleteApplied(session, modIds);
}

void TOxKIQuickFileCtlr::ProcessQueue(qint32 session)
{
    // Held until this method returns, on every path, so processes sharing the folder do not merge
    // at the same time. The rebuild comes before Reload because it deletes the rows it has
    // covered, which are then not merged a second time.
    QLockFile folderLock(JoinPath(FSet.DirPath, MergeLockName));
    if (!LockFolder(folderLock))
        return;
    // Another process may have replaced files and applied rows meanwhile.
    try {
        std::lock_guard<std::mutex> guard(FLock);
        if (FSet.Initialize())
            FRebuildWanted = true;
    } catch (const EOxKIQFCorruptFile&) {
        FRebuildWanted = true;
    }
    // The flag is cleared before the work, so a request made during the rebuild is kept for
    // another run. On failure it is set again without the event, so the retry waits for the next
    // wake-up.
    if (FRebuildWanted.exchange(false)) {
        try {
            Rebuild(session);
        } catch (...) {
            FRebuildWanted = true;
            throw;
        }
    }
    FQueue.Reload(session);
    std::unique_ptr<TOxKIQFPass> pass;
    QString previous;
    TOxKIQFModification modification;
    // A pass whose file turned out damaged: the files are written anew.
    const auto finish = [&] {
        // The file is put in place first and the rows are deleted after it. A crash between the
        // two only makes the next run apply the same changes again.
        const bool whole = pass->Finish(FLock, BeforeReplaceHook);
        const QList<qint32> applied = pass->ModIds;
        pass.reset();
        DeleteApplied(session, applied);
        if (!whole)
            RequestRebuild();
    };
    try {
        while (!FTerminated && FQueue.Take(modification)) {
            try {
                const int fileIndex = TOxKIQuickFileSet::GetQFIndex(modification.FullKeyword);
                // A pass serves one file and rising keywords only. Add may slip in an entry while
                // the pass runs: if "Berry" is done and "Banana" arrives for the same file, its
                // place has been passed, so this pass is finished and a new one started. An equal
                // keyword needs a new pass too, as its record may already be written.
                if (pass
                    && (pass->FileIndex() != fileIndex
                        || CompareQuickFileKeywords(modification.FullKeyword, previous) <= 0))
                    finish();
                if (!pass)
                    pass = std::make_unique<TOxKIQFPass>(FSet, fileIndex);
                if (!pass->Apply(modification)) {
                    DebugLog(QStringLiteral("ERROR TOxKIQFThread.ProcessSglMod Target keyword for modification "
                                            "\"%1\" not found")
                                 .arg(modification.FullKeyword),
                        1);
                    ReportError(2, modification.FullKeyword);
                }
                // A replace without a target is noted here as well: it has been reported, and its
                // row is deleted with the others rather than tried again. The covered ids go
                // along, or older changes to the keyword would return at the next Reload.
                pass->ModIds << modification.ModId << FQueue.TakeCovered(modification.ModId);
                previous = modification.FullKeyword;
            } catch (const EOxKIQFEmptyKeyword&) {
                ReportError(1, QString());
                // Nothing can ever apply it.
                DeleteApplied(session, QList<qint32> { modification.ModId } << FQueue.TakeCovered(modification.ModId));
            } catch (const Exception& error) {
                // A pass that failed half-way is dropped; its file stays as it
                // was and its rows stay for the next run.
                if (pass) {
                    pass->Abandon();
                    pass.reset();
                }
                // The remaining entries are dropped from memory only, and their rows are read
                // again by the next run. A corrupt file asks for that run at once; other failures
                // leave it to the next wake-up.
                FQueue.Clear();
                if (dynamic_cast<const EOxKIQFCorruptFile*>(&error))
                    RequestRebuild();
                ReportError(3, error.Message());
                return;
            }
            if (!FTerminated)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Also reached when stopping: the changes already applied are brought into the file and
        // not thrown away.
        if (pass)
            finish();
    } catch (...) {
        if (pass)
            pass->Abandon();
        throw;
    }
}

// ---- Reports to the handlers' thread ----

void TOxKIQuickFileCtlr::EnsureWindow()
{
    // Made once, at the first SetOnChange or SetOnError, whose lock covers it. Until then nothing
    // is reported.
    if (FWindow)
        return;
    FWindow = std::make_unique<TOxMessageWindow>(
        [this](int message, quintptr wParam, qintptr lParam) { return HandleMessage(message, wParam, lParam); });
}

void TOxKIQuickFileCtlr::SetOnChange(const TOxChangeHandler& handler)
{
    std::lock_guard<std::mutex> guard(FHandlerLock);
    FOnChange = handler;
    EnsureWindow();
}

void TOxKIQuickFileCtlr::SetOnError(const TOxErrorHandler& handler)
{
    std::lock_guard<std::mutex> guard(FHandlerLock);
    FOnError = handler;
    EnsureWindow();
}

// Code 1 stands for an empty keyword, 2 for a replace whose target is missing (the text is the
// keyword) and 3 for another failure (the text is its message).
void TOxKIQuickFileCtlr::ReportError(int errorCode, const QString& text)
{
    std::lock_guard<std::mutex> guard(FHandlerLock);
    if (!FWindow || !FOnError)
        return;
    // The message can carry only numbers, so the text travels as a pointer. HandleMessage owns it
    // once the message is posted; if posting fails it is deleted here.
    auto* copy = new QString(text);
    if (!FWindow->PostMessage(MsgError, quintptr(copy), errorCode))
        delete copy;
}

qintptr TOxKIQuickFileCtlr::HandleMessage(int message, quintptr wParam, qintptr lParam)
{
    if (message == MsgError) {
        // Takes over the text, which is thus freed even when no handler is set by now.
        const std::unique_ptr<QString> text(reinterpret_cast<QString*>(wParam));
        TOxErrorHandler handler;
        {
            // The handler is copied under the lock and called outside it, so it may itself call
            // SetOnError or SetOnChange, which take the same non-recursive lock.
            std::lock_guard<std::mutex> guard(FHandlerLock);
            handler = FOnError;
        }
        if (handler)
            handler(this, int(lParam), *text);
    } else if (message == MsgChange) {
        TOxChangeHandler handler;
        {
            std::lock_guard<std::mutex> guard(FHandlerLock);
            handler = FOnChange;
        }
        if (handler)
            handler(this);
    }
    return 0;
}

// ---- Look-ups ----

qint32 TOxKIQuickFileCtlr::GetTotalKeywordCount()
{
    std::lock_guard<std::mutex> guard(FLock);
    try {
        return FSet.GetTotalKeywordCount();
    } catch (const EOxKIQFCorruptFile&) {
        // The caller still gets the error; the rebuild only helps later calls.
        RequestRebuild();
        throw;
    }
}

// Reads the keyword's file from its start and counts. The position runs over all files in order:
// with 10 and 4 records in the first two files, the third record of the next one is at 10 + 4 + 2
// = 16. For a keyword not found in a readable file it is the place where the keyword would stand.
bool TOxKIQuickFileCtlr::FindKeyword(const QString& fullKeyword, TOxKIQFKwdRec& rec, qint32& position)
{
    position = 0;
    if (fullKeyword.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(FLock);
    const QByteArray key = LookupKey(fullKeyword);
    const int fileIndex = TOxKIQuickFileSet::GetQFIndex(fullKeyword);
    TOxKIQuickFile& file = FSet.GetQuickFile(fileIndex);
    try {
        for (int i = 0; i < fileIndex; ++i)
            position += FSet.GetQuickFile(i).GetKeywordCount();
        if (!file.Open(TOxKIQuickFile::omRead))
            return false;
    } catch (const EOxKIQFException&) {
        // A damaged file makes the look-up answer "not found" and raises nothing; the position may
        // then be incomplete.
        RequestRebuild();
        return false;
    }
    bool found = false;
    // Stays true only when the records run out. Leaving the loop early says nothing about the
    // count, so the check below must not be made then.
    bool ended = true;
    qint32 read = 0;
    TOxKIQFKwdRec record;
    while (file.ReadRecord(record)) {
        ++read;
        const int order = CompareQuickFileKeywords(LookupKey(record.FullKeyword), key);
        // The records are sorted, so the first greater one proves that the keyword is absent.
        if (order > 0) {
            ended = false;
            break;
        }
        if (order == 0) {
            rec = record;
            found = true;
            ended = false;
            break;
        }
        ++position;
    }
    // A file that ends before its count does is damaged.
    if (ended && read != file.GetKeywordCount())
        RequestRebuild();
    file.Close();
    return found;
}

bool TOxKIQuickFileCtlr::FindKeywordPosition(const QString& fullKeyword, qint32& position)
{
    TOxKIQFKwdRec rec;
    return FindKeyword(fullKeyword, rec, position);
}

bool TOxKIQuickFileCtlr::FindKeywordId(const QString& fullKeyword, qint32& kwdId)
{
    TOxKIQFKwdRec rec;
    qint32 position = 0;
    const bool found = FindKeyword(fullKeyword, rec, position);
    kwdId = found ? rec.KwdId : 0;
    return found;
}

bool TOxKIQuickFileCtlr::GetKeywordsAround(
    qint32 position, QStringList& keywords, qint32& firstIndex, QList<TOxKIIdObj>* objects)
{
    // Held throughout, so the counts and the records read come from the same files.
    std::lock_guard<std::mutex> guard(FLock);
    QList<qint32> counts;
    qint32 total = 0;
    for (int i = 0; i < TOxKIQuickFileSet::FileCount; ++i) {
        counts << FSet.GetQuickFile(i).GetKeywordCount();
        total += counts.last();
    }
    // A position equal to the total is allowed: it is what FindKeyword gives for a keyword behind
    // the last one, and the only valid one when the files are empty.
    if (position < 0 || position > total) {
        throw EOxKIQFException(
            QStringLiteral("TOxKIQuickFileCtlr.CalcChunkBoundaries Sought midpoint is out of range of available data"));
    }
    // Half a page goes before the position, less near the beginning and more near the end, to keep
    // the page full. Were PageSize 100 with 1000 keywords, position 980 would have 20 left, so
    // back is 80 and the page is 900 to 999; position 10 would give 0 to 99.
    qint32 back = std::min(position, PageSize / 2);
    if (total - position <= PageSize / 2)
        back = std::min(position, PageSize - (total - position));
    const qint32 start = position - back;
    const qint32 number = std::min(PageSize, total - start);
    firstIndex = start;

    int startFile = 0;
    qint32 startOffset = start;
    // An offset equal to a file's count is the first record of the next file, so empty files are
    // passed over too. With counts 10, 0 and 5, start 12 becomes offset 2 in the third file.
    while (startFile < TOxKIQuickFileSet::FileCount - 1 && startOffset >= counts[startFile]) {
        startOffset -= counts[startFile];
        ++startFile;
    }
    int endFile = startFile;
    qint32 endOffset = startOffset + number;
    // The end offset is exclusive and may equal the count, hence "greater than" here. With counts
    // 10 and 5, four records from 8 end at 12, which is offset 2 in the second file: 8 and 9 come
    // from the first, 0 and 1 from the second.
    while (endFile < TOxKIQuickFileSet::FileCount - 1 && endOffset > counts[endFile]) {
        endOffset -= counts[endFile];
        ++endFile;
    }
    if (endOffset > counts[endFile]) {
        throw EOxKIQFException(
            QStringLiteral("TOxKIQuickFileCtlr.CalcChunkBoundaries KeywordCount Corrupt in QuickFiles."));
    }
    DebugLog(QStringLiteral("MidIndex = %1: StartQFIndex = %2, Offset = %3, EndQFIndex = %4, Offset = %5")
                 .arg(position)
                 .arg(startFile)
                 .arg(startOffset)
                 .arg(endFile)
                 .arg(endOffset),
        4);
    for (int i = startFile; i <= endFile; ++i) {
        const qint32 from = i == startFile ? startOffset : 0;
        const qint32 to = i == endFile ? endOffset : counts[i];
        // Empty stretches are not read. When a later file fails, keywords may already hold entries
        // from the earlier ones, so the caller must not use them after a false answer.
        if (to - from > 0 && !FSet.GetQuickFile(i).ReadRange(from, to - from, keywords, objects))
            return false;
    }
    return true;
}
