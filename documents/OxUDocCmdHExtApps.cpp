/*
 * Opens a file item's content in the desktop's own program and brings what the user saves there
 * back into the item. ExportAndWatch writes stored content to a temporary copy, WatchLinkedFile
 * takes the referenced file as it is, and both hand the path to StartExtAppWatcher, which runs a
 * watcher thread for it. The thread only queues reports; DrainSyncActions takes them up and
 * HandleSyncAction stores the change, then removes the copy or goes on following it through
 * FFollowed and FFollower. StopExtAppWatchers leaves its last reports in that queue, so a drain
 * has to come after it.
 */
#include "OxLocalize.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUShellUtils.h"
#include "OxUSyncActionList.h"
#include "OxUToolsPath.h"
#include "OxUWorkingFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QUrl>
#include <QtDebug>

namespace {

constexpr quint8 OxIndexReqAddContent = 2;

// A watcher's report: the item, its place and the file.
class TExtAppAction : public TOxSyncAction {
public:
    // Serves the messages and the list of followed files; the write-back itself finds the item by
    // Id alone.
    TOxRQId RelshipRQId;
};

// Gives null both for a missing item and for one of another type, so callers need a single test.
// The pointer is borrowed: it is good only while the caller holds the shared_ptr.
IOxCvFileItem* AsFile(const std::shared_ptr<IOxCvItem>& item)
{
    return item && item->GetItemType() == OxItemTypeFile ? dynamic_cast<IOxCvFileItem*>(item.get()) : nullptr;
}

// Taken in UTC, so a change to or from summer time cannot make an untouched file seem newer. A
// file that is gone gives an invalid time, which ExtAppFileChanged tests for.
QDateTime FileTimeUtc(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
}

// Stored content is data: it never becomes a program by being written out.
void MakeNotExecutable(const QString& path)
{
    // This replaces the whole mode, so the rights of group and others go along with the execute
    // bits.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// ReportWriteBackFailure calls this while it is already telling of an error, so a lookup that
// throws must not get out: the file name then stands in for the caption.
QString CaptionOfPlace(const TOxRQId& relshipRQId, const QString& path)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    try {
        relationship = relshipRQId.EntityId.isEmpty() ? nullptr : FindRelship(relshipRQId);
    } catch (const std::exception&) {
        relationship.reset();
    }
    return relationship ? relationship->GetCaption() : QFileInfo(path).fileName();
}

} // namespace

// The limit is copied here, so the running thread need not read it from the handler. The handler
// also goes to the base class as the owner: findChildren on it is how the other methods reach
// these threads.
TOxExtAppWatcherThread::TOxExtAppWatcherThread(TOxDocCmdH& handler, const QString& path, const TOxRQId& itemRQId,
    const TOxRQId& relshipRQId, TOxOpenDocumentThreadList* list)
    : TOxOpenDocumentThread(path, list, &handler)
    , FHandler(handler)
    , FItemRQId(itemRQId)
    , FRelshipRQId(relshipRQId)
    , FLauncherMs(handler.LauncherMs)
{
}

void TOxExtAppWatcherThread::run()
{
    FStartedAt = QDateTime::currentMSecsSinceEpoch();
    TOxOpenDocumentThread::run();
    // With neither a close seen nor a stop asked for, the program never ran. DocumentClosed sets
    // FClosed before anything else, so one run cannot report both an end and a failed start.
    if (!FClosed && !isInterruptionRequested())
        Post(TOxDocCmdH::SyncProgramNotStarted);
}

void TOxExtAppWatcherThread::DocumentClosed()
{
    FClosed = true;
    // A file that no longer exists has nothing to write back, so no report is made of it.
    if (isInterruptionRequested() || !QFileInfo::exists(DocumentPath()))
        return;
    // A program that is gone this soon handed the file to a running instance
    // of itself, which goes on editing it.
    const qint64 ran = QDateTime::currentMSecsSinceEpoch() - FStartedAt;
    // If FLauncherMs were 3000, a program gone after 800 ms would count as handed over and its
    // file be followed further, while one that ran for five minutes would count as ended and its
    // copy be taken back.
    Post(ran < FLauncherMs ? TOxDocCmdH::SyncHandedOver : TOxDocCmdH::SyncProgramEnded);
}

// Called on the watcher thread, so it touches no item and shows no dialog. The list takes over the
// action, and DrainSyncActions frees it. It is added before the drain is asked for, so that the
// drain finds it.
void TOxExtAppWatcherThread::Post(quint8 kind)
{
    auto* action = new TExtAppAction;
    action->Kind = kind;
    action->Id = FItemRQId;
    action->RelshipRQId = FRelshipRQId;
    action->Text = DocumentPath();
    FHandler.SyncActions().Add(action);
    FHandler.PostSyncActions();
}

QString TOxDocCmdH::TempTopicFilesFolder()
{
    return QDir(GetTmpDir()).filePath(QStringLiteral("TempTopicFiles"));
}

// Decides whether a file may be deleted. Canonical paths make a temporary folder reached through a
// link compare equal. Only files directly in the folder match, and since just the parent is
// resolved, the file itself may already be gone. A missing folder gives an empty path, which must
// not equal another empty one.
bool TOxDocCmdH::IsOwnTempFile(const QString& path) const
{
    const QString folder = QFileInfo(TempTopicFilesFolder()).canonicalFilePath();
    return !folder.isEmpty() && QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == folder;
}

bool TOxDocCmdH::MakeTempContentFile(const std::shared_ptr<IOxCvItem>& item, const QString& name, QString& path)
{
    path.clear();
    IOxCvFileItem* file = AsFile(item);
    if (!file)
        return false;
    const QString folder = TempTopicFilesFolder();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString base = MakeValidFileName(name);
    if (base.isEmpty())
        base = QStringLiteral("tmpFile");
    const QString extension = file->GetContentFileExtn();
    // A caption that names the file with its extension ("notes.log") keeps it once.
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // With the extension "log", the caption "notes.log" becomes the base "notes" and the suffix
    // ".log" is added back once. A caption that is nothing but ".log" is left whole, so the base
    // is never emptied here.
    if (!suffix.isEmpty() && base.size() > suffix.size() && base.endsWith(suffix, Qt::CaseInsensitive))
        base.chop(suffix.size());
    path = CreateUniqueFile(folder, base, suffix);
    if (path.isEmpty())
        return false;
    MakeNotExecutable(path);
    return true;
}

bool TOxDocCmdH::ExportContentToFile(const std::shared_ptr<IOxCvItem>& item, const QString& name, QString& path)
{
    IOxCvFileItem* file = AsFile(item);
    if (!file || !file->GetIsContentStored() || !MakeTempContentFile(item, name, path))
        return false;
    try {
        file->SaveContentToFile(path);
    } catch (const std::exception&) {
        QFile::remove(path);
        return false;
    }
    // Set again after the write, so the mode holds however SaveContentToFile produced the file.
    MakeNotExecutable(path);
    QFile written(path);
    // The copy gets the item's own modification time, the mark ExtAppFileChanged compares with. An
    // item changed at 10:00 gives a copy of 10:00; closed without a save it is not newer and
    // nothing is stored, saved at 10:05 it is. ReadWrite opens the file without emptying it, and
    // setFileTime needs it open.
    if (written.open(QIODevice::ReadWrite))
        written.setFileTime(file->GetFileLastModified().ToDateTime(Qt::UTC), QFileDevice::FileModificationTime);
    return true;
}

// Declining removes an exported copy, as nothing will use it. Accepting keeps it, because the page
// shows that very file.
void TOxDocCmdH::OfferPageForFile(const QString& path)
{
    const QString question = QStringLiteral("No program on this desktop is set up to open \"%1\".\r\n"
                                            "Do you want to see it in a page here instead?")
                                 .arg(QFileInfo(path).fileName());
    if (OxMessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) {
        if (IsOwnTempFile(path))
            QFile::remove(path);
        return;
    }
    const QString address = QUrl::fromLocalFile(path).toString();
    // Opening an item, its page is the item's; else a page of its own.
    if (FOpening && FOpening->Item) {
        ShowUrlForItem(address);
    } else {
        Navigate(address, olocMainPgCtl, olmNewTab);
    }
}

// True means that a program has the file or is being started for it; a failed start is reported
// later through the queue. False means that nothing was started, and an exported copy the user
// declined is already gone.
bool TOxDocCmdH::StartExtAppWatcher(const QString& path, const TOxRQId& itemRQId, const TOxRQId& relshipRQId)
{
    // One program per file: no desktop lets us raise another program's
    // windows, so a second request starts nothing.
    if (FFollowed.contains(path))
        return true;
    // A finished thread stays a child until its deleteLater runs, so isFinished keeps it from
    // blocking a new start.
    const auto threads = findChildren<TOxExtAppWatcherThread*>();
    for (TOxExtAppWatcherThread* thread : threads)
        if (!thread->isFinished() && thread->DocumentPath() == path)
            return true;
    if (OxOpenCommandFor(path).isEmpty()) {
        // Handed to the desktop's opener, the file would open nowhere and
        // nothing would be said: the user hears so and may see it here.
        OfferPageForFile(path);
        return false;
    }
    if (OxDesktopWouldRun(path)) {
        const QString question = QStringLiteral("\"%1\" is a file the desktop would run as a program rather than "
                                                "open.\r\nDo you want to run it?")
                                     .arg(QFileInfo(path).fileName());
        if (OxMessageDlg(question, mtWarning, mbYes | mbNo) != mrYes) {
            if (IsOwnTempFile(path))
                QFile::remove(path);
            return false;
        }
    }
    auto* thread = new TOxExtAppWatcherThread(*this, path, itemRQId, relshipRQId, &FWatchers);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

bool TOxDocCmdH::ExportAndWatch(
    const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship)
{
    // An item already open in its program is not written out a second time.
    QString path = ExtAppPathOfItem(item->GetRQId());
    // When ExtAppPathOfItem gave a path, the export is passed over and StartExtAppWatcher finds
    // that file already in use. Writing it out anew would make a second copy whose edits compete
    // with the first.
    if (path.isEmpty() && !ExportContentToFile(item, relationship ? relationship->GetCaption() : QString(), path))
        return false;
    if (!StartExtAppWatcher(path, item->GetRQId(), relationship ? relationship->GetRQId() : NullRQId))
        return false;
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->SetViewedDocItem(item->GetRQId());
    return true;
}

bool TOxDocCmdH::WatchLinkedFile(
    const std::shared_ptr<IOxCvItem>& item, const std::shared_ptr<IOxCvRelationship>& relationship)
{
    IOxCvFileItem* file = AsFile(item);
    if (!file)
        return false;
    // The item's address may be a plain path or a file URL. The watcher needs the path form, since
    // paths are compared as strings and opened as files.
    QString path = file->GetUrl();
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        path = UrlToFilePath(path);
    if (!StartExtAppWatcher(path, item->GetRQId(), relationship ? relationship->GetRQId() : NullRQId))
        return false;
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->SetViewedDocItem(item->GetRQId());
    return true;
}

// Every write-back passes through here. Commits may throw, and the callers catch that; as the
// removal comes last, a failed commit leaves the edited file in place.
void TOxDocCmdH::ExtAppFileChanged(const std::shared_ptr<IOxCvItem>& item, const QString& path, bool keepFile)
{
    IOxCvFileItem* file = AsFile(item);
    if (!file || path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QDateTime written = FileTimeUtc(path);
    const TOxDateTime writtenAt = TOxDateTime::FromDateTime(written);
    if (written.isValid() && file->GetFileLastModified() < writtenAt) {
        const bool stored = file->GetIsContentStored();
        if (stored)
            file->SetContentFromFile(path);
        // Storing the file's own time makes a second report of the same save do nothing, because
        // the item is then no longer older than the file.
        file->SetFileLastModified(writtenAt);
        const qint64 size = QFileInfo(path).size();
        if (size != file->GetFileSize())
            file->SetFileSize(size);
        CommitContextUpdates(item->GetAllReposContext());
        if (!stored) {
            // The word index follows the changed file.
            TOxInfoSvcs* svcs = item->GetInfoSvcs();
            auto agent = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(svcs ? svcs->GetRepository() : nullptr);
            if (agent) {
                TOxIndexServiceReq request;
                request.ReqType = OxIndexReqAddContent;
                request.Entity = item->GetRQId();
                request.EntityType = item->GetItemType();
                agent->WriteIndexRequest(item->GetAllReposContext()->GetSessionHandle(svcs), request);
            }
        }
    }
    // Only the program's own copies go; a working file or a referenced file
    // belongs to the user.
    if (file->GetIsContentStored() && !keepFile && IsOwnTempFile(path))
        QFile::remove(path);
}

// Followed files are looked at first, then running watchers. A watcher counts only when it holds
// an exported copy, not when it has the user's own file open.
QString TOxDocCmdH::ExtAppPathOfItem(const TOxRQId& itemRQId) const
{
    for (auto it = FFollowed.cbegin(); it != FFollowed.cend(); ++it)
        if (it.value().ItemRQId == itemRQId)
            return it.key();
    const auto threads = findChildren<TOxExtAppWatcherThread*>();
    for (TOxExtAppWatcherThread* thread : threads)
        if (!thread->isFinished() && thread->ItemRQId() == itemRQId && IsOwnTempFile(thread->DocumentPath()))
            return thread->DocumentPath();
    return {};
}

QList<TOxExtAppEntry> TOxDocCmdH::ExtAppEntries() const
{
    QList<TOxExtAppEntry> entries;
    FWatchers.ForEach([&entries](TOxOpenDocumentThread* thread) {
        // The cast relies on FWatchers holding nothing but TOxExtAppWatcherThread objects.
        auto* watcher = static_cast<TOxExtAppWatcherThread*>(thread);
        entries.append({ watcher->DocumentPath(), watcher->ItemRQId(), watcher->RelshipRQId() });
    });
    for (auto it = FFollowed.cbegin(); it != FFollowed.cend(); ++it)
        entries.append({ it.key(), it.value().ItemRQId, it.value().RelshipRQId });
    return entries;
}

// Blocks the calling thread until each watcher has ended. Leaving the list comes before the end of
// the thread, hence the second wait. No events are handled meanwhile, so a pending deleteLater
// cannot free a thread between findChildren and wait.
void TOxDocCmdH::StopExtAppWatchers()
{
    FWatchers.ForEach([](TOxOpenDocumentThread* thread) { thread->RequestClose(); });
    // The threads leave the list once their write-back is queued.
    while (FWatchers.Count() > 0)
        QThread::msleep(20);
    const auto threads = findChildren<TOxExtAppWatcherThread*>();
    for (TOxExtAppWatcherThread* thread : threads)
        thread->wait();
}

void TOxDocCmdH::HandleSyncAction(quint8 kind, const TOxRQId& itemRQId, const QString& path, const TOxRQId& relshipRQId)
{
    if (kind == SyncProgramNotStarted) {
        OxMessageDlg(QStringLiteral("No program could be started to open \"%1\".").arg(QFileInfo(path).fileName()),
            mtError, mbOK);
        if (IsOwnTempFile(path))
            QFile::remove(path);
        return;
    }
    try {
        std::shared_ptr<IOxCvItem> item = FindItem(itemRQId);
        if (!AsFile(item))
            return;
        // What was saved before the hand-over is stored first, with the copy kept; only then does
        // the following begin.
        ExtAppFileChanged(item, path, kind == SyncHandedOver);
        if (kind == SyncHandedOver)
            FollowHandedOverFile(itemRQId, path, relshipRQId);
    } catch (const std::exception& error) {
        ReportWriteBackFailure(relshipRQId, path, error);
    }
}

void TOxDocCmdH::ReportWriteBackFailure(const TOxRQId& relshipRQId, const QString& path, const std::exception& error)
{
    // The edit is not lost: the file stays where the program saved it.
    try {
        // Half-made changes are dropped first, or a later commit could store them. Should that
        // fail as well, the user must still learn where the edit is.
        DiscardContextUpdates(MainCmdContext());
    } catch (const std::exception&) {
    }
    // The three texts go in with one arg call, so a "%2" inside a caption is not taken for a
    // placeholder.
    OxMessageDlg(QStringLiteral("The changes to \"%1\" could not be stored: %2\r\nThe edited file is kept as \"%3\".")
                     .arg(CaptionOfPlace(relshipRQId, path), QString::fromUtf8(error.what()), path),
        mtError, mbOK);
}

void TOxDocCmdH::FollowHandedOverFile(const TOxRQId& itemRQId, const QString& path, const TOxRQId& relshipRQId)
{
    FFollowed.insert(path, { itemRQId, relshipRQId });
    if (!FFollower) {
        FFollower = std::make_unique<QFileSystemWatcher>();
        connect(FFollower.get(), &QFileSystemWatcher::fileChanged, this,
            [this](const QString& changed) { FollowedFileChanged(changed); });
    }
    // QFileSystemWatcher refuses a path it already watches, so a repeated hand-over only renews
    // the entry in FFollowed.
    if (!FFollower->files().contains(path))
        FFollower->addPath(path);
}

void TOxDocCmdH::FollowedFileChanged(const QString& path)
{
    const auto found = FFollowed.constFind(path);
    if (found == FFollowed.cend())
        return;
    // A copy, because the write-back or its error dialog may let other code change FFollowed and
    // leave the iterator pointing at nothing.
    const TFollowed followed = found.value();
    try {
        ExtAppFileChanged(FindItem(followed.ItemRQId), path, true);
    } catch (const std::exception& error) {
        ReportWriteBackFailure(followed.RelshipRQId, path, error);
    }
    // A save through a new file leaves the watch on nothing: put it back.
    if (FFollower && QFileInfo::exists(path) && !FFollower->files().contains(path))
        FFollower->addPath(path);
}

void TOxDocCmdH::TakeBackFollowedFiles()
{
    // The list is emptied and the watcher dropped before the first write-back, so removing the
    // copies raises no fileChanged. Each file has its own try, so one failure does not keep the
    // others from being stored.
    const auto followed = FFollowed;
    FFollowed.clear();
    FFollower.reset();
    for (auto it = followed.cbegin(); it != followed.cend(); ++it) {
        try {
            ExtAppFileChanged(FindItem(it.value().ItemRQId), it.key(), false);
        } catch (const std::exception& error) {
            ReportWriteBackFailure(it.value().RelshipRQId, it.key(), error);
        }
    }
}

void TOxDocCmdH::DrainSyncActions()
{
    // A dialog shown by HandleSyncAction runs an event loop, in which another drain may be asked
    // for. That inner call returns at once, and the outer loop takes the new actions in their
    // order.
    if (FDraining)
        return;
    FDraining = true;
    try {
        while (TOxSyncAction* taken = FSyncActions->ExtractFirst()) {
            std::unique_ptr<TOxSyncAction> action(taken);
            auto* report = dynamic_cast<TExtAppAction*>(action.get());
            HandleSyncAction(
                action->Kind, action->Id.value_or(NullRQId), action->Text, report ? report->RelshipRQId : NullRQId);
        }
    } catch (const std::exception& error) {
        qWarning() << "The write-backs could not be drained:" << error.what();
    }
    FDraining = false;
}
