/*
 * Turns capture files waiting in a queue folder into file, email, note and task items, on a thread
 * of idle priority. run wakes on a timer or an event and calls ImportQueue, which holds a lock and
 * works through the listed entries one by one. ImportQueueFile checks a capture's header and
 * passes its content to the routine for its item type. That routine builds the item while FHold
 * keeps commits back, then ends in CommitCapture, which writes an import mark before it commits so
 * that a later pass can settle one cut short. Results reach the user as actions in Actions,
 * announced through Notify.
 */
#include "OxUWexfileImporter.h"

#include "OxLocalize.h"
#include "OxStreams.h"
#include "OxUAppFolders.h"
#include "OxUCaptionText.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUDebugLog.h"
#include "OxUDocCmdH.h"
#include "OxUEmailCreators.h"
#include "OxUExceptionsNames.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMSOutlook.h"
#include "OxUNoteCreator.h"
#include "OxUSyncActionList.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <QtEndian>

namespace {

class TOxImporterAction : public TOxSyncAction {
};

QString Text(quint16 id, const char* text)
{
    return GetLocalizedText(id, QString::fromUtf8(text));
}

bool SameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The kind text is joined on outside the replace, so a "%s" that came with a source name in it is
// not filled with the caption.
QString ReportLine(const QString& kindText, const QString& caption)
{
    return kindText + u' ' + Text(1778, "imported as item named \"%s\".").replace(QLatin1String("%s"), caption)
        + QStringLiteral("\r\n");
}

QString Format1(QString text, const QString& a)
{
    return text.replace(text.indexOf(QLatin1String("%s")), 2, a);
}

// Fills the first "%s" with a and the next one with b. The second search starts behind the
// inserted a, so a caption that itself holds "%s" keeps it: with a = "x%s" the search for b's
// place begins after those three characters. A text with only one placeholder leaves b out.
QString Format2(QString text, const QString& a, const QString& b)
{
    text.replace(text.indexOf(QLatin1String("%s")), 2, a);
    const qsizetype second = text.indexOf(QLatin1String("%s"), text.indexOf(a) + a.size());
    if (second >= 0)
        text.replace(second, 2, b);
    return text;
}

// Picks the wanted or the localized default caption first and makes it unique second, so two
// captures without a caption do not end up under the same default name in one folder.
QString UniqueCaption(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, quint16 id, const char* text)
{
    const QString wanted = caption.isEmpty() ? Text(id, text) : caption;
    return MakeChildCaptionUnique(*parent, wanted, OxNaturesHolding, nullptr);
}

// Outlook is not on this system: every look-up raises what a missing Outlook
// raises.
void EnsureOutlook()
{
    GetOutlookVersion();
}

void LogFailure(const QString& prefix, const std::exception& error)
{
    DebugLog(prefix + OxExceptionClassName(error) + u' ' + QString::fromUtf8(error.what()), 3);
}

// Shares ownership with the pointer passed in. The result is null when item is null or its object
// does not also implement IOxCvItem.
template <typename T> std::shared_ptr<IOxCvItem> ItemOf(const std::shared_ptr<T>& item)
{
    return std::dynamic_pointer_cast<IOxCvItem>(item);
}

} // namespace

// Builds the text of one information box: a sentence for one or for several items, a hint, a blank
// line and then the collected report lines. Only the plural text has a "%d" to fill, so a count of
// 1 is worded without a number.
QString OxWexfileSummary(int count, const QString& report)
{
    const QString first = count == 1
        ? Text(1762,
              "An item has been imported from another application and has been placed in a subfolder of \"Unfiled "
              "Items\".")
        : Text(1763,
              "%d items have been imported from other applications and have been placed in a subfolder of "
              "\"Unfiled Items\".")
              .replace(QLatin1String("%d"), QString::number(count));
    return first + QStringLiteral("\r\n")
        + Text(1764, "You can move such imported items to another location in your Knowledge Tree.")
        + QStringLiteral("\r\n\r\n") + report;
}

TOxWexfileImporterThread::TOxWexfileImporterThread()
    : Actions(std::make_unique<TOxSyncActionList>())
{
}

// The thread must have ended before the members go, since run uses the event, the context and the
// action list until it returns. This blocks until the capture being imported is finished.
TOxWexfileImporterThread::~TOxWexfileImporterThread()
{
    Stop();
    wait();
}

void TOxWexfileImporterThread::Stop()
{
    // The flag is set before the event. The other way round the thread could wake, find the flag
    // still clear, run a pass and then wait a whole interval before it noticed the stop.
    FTerminated.store(true);
    WakeEvent.SetEvent();
}

// Sleeper, when set, takes the place of the real sleep, so the caller can decide how the time
// between captures passes.
void TOxWexfileImporterThread::Pause(int ms)
{
    if (Sleeper)
        Sleeper(ms);
    else
        QThread::msleep(ms);
}

// The repository context is fetched and released on this thread, around the whole loop. Without a
// repositories controller of the expected type the thread ends at once and imports nothing.
void TOxWexfileImporterThread::run()
{
    setPriority(QThread::IdlePriority);
    TOxCvRepositoriesController* repositories = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!repositories)
        return;
    ReposContext = repositories->GetThreadContext();
    while (!Terminated()) {
        // Interval is in seconds: 30 waits up to 30000 ms, and a negative value counts as 0. A
        // timeout and a signal both lead to a pass. The event is reset before the pass, so a
        // signal that arrives while the pass runs starts another one right after it.
        if (WakeEvent.WaitFor(quint32(qMax(0, Interval)) * 1000) == wrSignaled)
            WakeEvent.ResetEvent();
        if (Terminated())
            break;
        // An exception that left run would end the whole program, so a failed pass is dropped here
        // and the next wake-up tries again.
        try {
            ImportQueue();
        } catch (...) {
        }
    }
    // Cleared before the release so that no member keeps pointing at a context this thread has
    // given back.
    ReposContext = nullptr;
    repositories->ReleaseThreadContext();
}

// Queues the text for the user interface instead of showing it, as the importer runs on a thread
// of its own. Notify is called after Add, so whoever it wakes finds the action in the list, and it
// runs on the calling thread.
void TOxWexfileImporterThread::PostErrorMessage(const QString& text)
{
    auto* action = new TOxImporterAction;
    action->Kind = OxImporterActionMessage;
    action->Value = OxImporterDialogError;
    action->Text = text;
    Actions->Add(action);
    if (Notify)
        Notify();
}

void TOxWexfileImporterThread::PostInfoMessage(const QString& text)
{
    auto* action = new TOxImporterAction;
    action->Kind = OxImporterActionMessage;
    action->Value = OxImporterDialogInformation;
    action->Text = text;
    Actions->Add(action);
    if (Notify)
        Notify();
}

// Answers the queue folder, making it if needed, or an empty string after posting the reason.
// DataFolder, when set, replaces the application's data folder. As ImportQueue asks anew on each
// pass, a lasting failure is reported on each pass too.
QString TOxWexfileImporterThread::GetWexfileQueueDirPath()
{
    QString data;
    const bool found = DataFolder ? DataFolder(data) : GetAppFolder(afkDataFolder, data, true);
    if (!found || data.isEmpty()) {
        PostErrorMessage(Text(1780, "Error getting Application Data directory.") + QStringLiteral("\r\n")
            + QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    const QString queue = JoinPath(data, OxWexfileQueueFolderName);
    if (!QFileInfo(queue).isDir() && !ForceDirectories(queue, true)) {
        PostErrorMessage(QStringLiteral("TOxWexfileItemWexfiler.GetWexfileQueueDirPath: ")
            + Format1(Text(1781, "Error creating directory \"%s\"."), queue) + QStringLiteral("\r\n")
            + QString::fromLocal8Bit(strerror(errno)));
        return {};
    }
    return queue;
}

// Chooses a free path in the folder for failed captures and creates that folder, but moves
// nothing; ImportQueue does the rename later. If "a.dat" is taken the answer is "a.dat.2", then
// "a.dat.3", so an earlier kept capture is not overwritten.
QString TOxWexfileImporterThread::KeepFailed(const QString& path)
{
    const QString failed = JoinPath(FQueueFolder, OxWexfileFailedFolderName);
    ForceDirectories(failed, true);
    QString target = JoinPath(failed, QFileInfo(path).fileName());
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = JoinPath(failed, QFileInfo(path).fileName() + QStringLiteral(".%1").arg(n));
    return target;
}

// Runs one pass over the queue. For each entry the order is fixed: import and commit, take the
// entry off the list, remove or keep the file, remove the mark, then tell the user. Each step
// leaves enough behind for a later pass to finish the work if the program ends in between.
void TOxWexfileImporterThread::ImportQueue()
{
    if (!TOxDocCmdH::Instance())
        return;
    FQueueFolder = GetWexfileQueueDirPath();
    if (FQueueFolder.isEmpty() || !QFileInfo(FQueueFolder).isDir())
        return;
    // Another importer (a second instance of the program) at work on the
    // queue: its pass covers this one's.
    std::unique_ptr<TOxFileLock> importing;
    try {
        importing = std::make_unique<TOxFileLock>(
            JoinPath(FQueueFolder, OxWexfileImportLockName), JoinPath(FQueueFolder, OxWexfileListName), 0);
    } catch (const std::exception&) {
        return;
    }
    TOxWexfileList list(FQueueFolder);
    // Must come before the first entry is read, since AlreadyImported drops a mark that does not
    // fit the entry at hand. If settling fails, the pass ends with the queue's entries still
    // listed.
    try {
        SettleImportMark(list);
    } catch (...) {
        return;
    }
    list.RemoveStaleFiles(OxWexfileStaleSecs);
    int count = 0;
    QString report;
    QString entry = list.PeekQueueEntry();
    while (!Terminated() && !entry.isEmpty()) {
        // An entry whose name is not accepted gets an empty path. It is neither imported nor
        // looked up on disk, but it still goes off the list, so it cannot block the entries behind
        // it.
        const bool safe = IsSafeQueueEntry(entry);
        const QString path = safe ? JoinPath(FQueueFolder, entry) : QString();
        bool done = false;
        try {
            // A capture whose commit went through before the program ended
            // is only taken off the list.
            done = safe && AlreadyImported(entry);
        } catch (...) {
            // The repository cannot tell now: the entry waits for a pass that
            // can.
            break;
        }
        try {
            // These members carry the outcome of one entry from the import routines back to this
            // loop and are reset for each entry. The target path is chosen before the import
            // because ImportQueueFile names it in the log.
            FEntry = entry;
            FKeep = false;
            FKeptText.clear();
            FKeptPath = safe ? KeepFailed(path) : QString();
            bool imported = false;
            if (!done) {
                try {
                    imported = safe && ImportQueueFile(path, report);
                } catch (...) {
                }
            }
            // Taken off the list before anything else goes: a capture whose
            // entry stays is recognised by its mark.
            if (!list.RemoveQueueEntry(entry)) {
                // The item is stored although its entry could not be removed, so it is still
                // counted for the summary below. The mark stays too, and the next pass then finds
                // the entry already imported and does not make a second item.
                if (imported)
                    ++count;
                break;
            }
            if (imported)
                ++count;
            // Only a regular file of the queue folder itself is ever touched.
            bool kept = false;
            if (safe && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()) {
                if (FKeep && !imported)
                    kept = QFile::rename(path, FKeptPath);
                else
                    QFile::remove(path);
            } else if (safe && QFileInfo(path).isSymLink()) {
                // Removes the link itself and leaves the file it points to alone.
                QFile::remove(path);
            }
            // The mark goes after the file, because SettleImportMark needs it to know that a file
            // no longer listed belongs to a stored item.
            RemoveImportMark(FQueueFolder);
            // Told only now, since the text has to say whether the rename worked. If the entry
            // could not be taken off the list this point is not reached, and the capture is tried
            // again without a message.
            if (FKeep && !imported && !FKeptText.isEmpty())
                PostErrorMessage(FKeptText
                    + (kept ? Format1(QStringLiteral("\r\nThe capture was kept in \"%s\"."), FKeptPath)
                            : QStringLiteral("\r\nThe capture could not be kept.")));
            // Long queues are reported in batches: 23 imported captures give summaries of 10, 10
            // and 3, the last one after the loop.
            if (count >= 10) {
                PostInfoMessage(OxWexfileSummary(count, report));
                report.clear();
                count = 0;
            }
        } catch (...) {
        }
        if (!Terminated())
            Pause(100);
        // Asked again because a stop may come during the pause. The old entry then stays in the
        // variable, but the loop tests the flag first and ends.
        if (!Terminated())
            entry = list.PeekQueueEntry();
    }
    if (count > 0)
        PostInfoMessage(OxWexfileSummary(count, report));
}

// Tells whether the marked item really reached the repository. Sessions are refreshed and caches
// cleared first, so the answer comes from stored data and not from what this context remembers.
// Without a context it answers false.
bool TOxWexfileImporterThread::MarkedItemStored(const TOxWexfileImportMark& mark)
{
    if (!ReposContext)
        return false;
    ReposContext->RefreshSessions();
    ReposContext->ClearSessionCaches();
    return FindItemInContext(ReposContext, TOxRQId { mark.ReposId, mark.EntityId }, true) != nullptr;
}

// True only when the mark names this entry and its item is stored. A mark for this entry without a
// stored item means the commit did not go through, so the mark is dropped and the capture is
// imported afresh. A mark for another entry is dropped as well.
bool TOxWexfileImporterThread::AlreadyImported(const QString& entry)
{
    TOxWexfileImportMark mark;
    if (!ReadImportMark(FQueueFolder, mark))
        return false;
    if (TrimText(mark.Entry).compare(TrimText(entry), Qt::CaseInsensitive) == 0 && MarkedItemStored(mark))
        return true;
    RemoveImportMark(FQueueFolder);
    return false;
}

// Clears up after a pass that was cut short, before new work begins. If the marked entry is still
// listed the mark is left for AlreadyImported to judge; otherwise the entry's leftover file is
// removed, provided its item is stored, and the mark goes in either case.
void TOxWexfileImporterThread::SettleImportMark(const TOxWexfileList& list)
{
    // Only an importer rewrites the list and the mark, under the lock this
    // pass holds: their whole-file writes' new files are what a killed one
    // left.
    const QStringList left = QDir(FQueueFolder).entryList(
        { QStringLiteral(".") + OxWexfileListName + QStringLiteral(".new-*"),
            QStringLiteral(".") + OxWexfileImportMarkName + QStringLiteral(".new-*") },
        QDir::Files | QDir::Hidden | QDir::System);
    // The names begin with a dot, which is why hidden files are included in the listing above.
    for (const QString& name : left)
        QFile::remove(JoinPath(FQueueFolder, name));
    TOxWexfileImportMark mark;
    if (!ReadImportMark(FQueueFolder, mark))
        return;
    const QString entry = TrimText(mark.Entry);
    for (const QString& line : list.Lines())
        if (TrimText(line).compare(entry, Qt::CaseInsensitive) == 0)
            return;
    // The entry left the list after its commit, and the program ended before
    // its file did.
    const QString path = JoinPath(FQueueFolder, entry);
    if (IsSafeQueueEntry(entry) && QFileInfo(path).isFile() && !QFileInfo(path).isSymLink() && MarkedItemStored(mark))
        QFile::remove(path);
    RemoveImportMark(FQueueFolder);
}

// Ends the import of one capture and is the only place where its item is committed. The mark is
// written first: if the program ends before the commit, the marked id is not found and the capture
// is imported again; if it ends after, the id is found and no duplicate is made. FHold must be
// released before the commit, as it would hold this one back too.
void TOxWexfileImporterThread::CommitCapture(const std::shared_ptr<IOxCvItem>& item)
{
    const TOxRQId id = item->GetRQId();
    WriteImportMark(FQueueFolder, { FEntry, id.ReposId, id.EntityId });
    FHold.reset();
    CommitContextUpdates(ReposContext);
}

// Checks one capture and hands it to the routine for its type; true means that an item was
// committed. On false the file's fate depends on FKeep: unless KeepAndTell was called, ImportQueue
// deletes the capture.
bool TOxWexfileImporterThread::ImportQueueFile(const QString& path, QString& report)
{
    try {
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 8)
            return false;
        TOxWexfileHeader header;
        const TOxWexfileCheck check = CheckWexfileHeader(file, header);
        // Shown in the tree, the boxes and the log: no control characters, no
        // direction overrides, no endless text.
        header.Caption = OxCleanCaptionText(header.Caption);
        // Of the failed checks only content that runs past the end of the file is worth keeping.
        // With a content offset of 200, a named length of 5000 and a file of 3000 bytes, the
        // message says 5000 named and 2800 held. An offset beyond the end counts as 0 held.
        if (check != wfcGood) {
            // A capture that names more content than it holds is kept: what
            // it holds may still be recovered by hand.
            if (check == wfcContentBeyondEnd) {
                DebugLog(QStringLiteral("ImportQueueFile: content of \"%1\" ends early; kept in \"%2\".")
                             .arg(path, FKeptPath),
                    3);
                KeepAndTell(header, QStringLiteral("EReadError"),
                    QStringLiteral("The capture is incomplete: it names %1 bytes of content and holds %2.")
                        .arg(header.ContentLength)
                        .arg(qMax<qint64>(0, file.size() - header.ContentOffset)));
            }
            return false;
        }
        // Closed before the stream opens the same file again, so that this handle is not in the
        // way of the stream's share mode.
        file.close();
        TOxFileStream stream(path, fmOpenRead | fmShareDenyWrite);
        stream.SetPosition(header.ContentOffset);
        // The context lives as long as the thread, so it is brought up to date before each
        // capture; otherwise folders and captions changed elsewhere since the last one could be
        // missed.
        if (ReposContext) {
            ReposContext->RefreshSessions();
            ReposContext->ClearSessionCaches();
        }
        // Whatever a kind's routines commit on the way waits for its one
        // commit; what no commit took is dropped.
        FHold.emplace();
        // Covers each way out of the type routines, including a plain return of false. FHold is
        // still set only if CommitCapture has not released it, and then the pending changes are
        // discarded so that they cannot slip into the next capture's commit.
        const auto dropped = qScopeGuard([this] {
            if (FHold) {
                FHold.reset();
                DiscardContextUpdates(ReposContext);
            }
        });
        switch (header.ItemType) {
        case 1:
            return ImportFileItem(header, stream, report);
        case 10:
            return ImportEmailItem(header, stream, report);
        case 3:
            return ImportTaskItem(header, stream, report);
        case 2:
            return ImportNoteItem(header, stream, report);
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

// Posts the error at once and leaves FKeep alone, for cases where the import goes on afterwards,
// such as a note whose Outlook look-up failed but whose content is in the capture.
void TOxWexfileImporterThread::PostEntryError(const TOxWexfileHeader& header, const std::exception& error)
{
    PostEntryError(header, OxExceptionClassName(error), QString::fromUtf8(error.what()));
}

namespace {

QString EntryErrorText(const TOxWexfileHeader& header, const QString& className, const QString& message)
{
    return Format2(Text(1782, "Error importing item named \"%s\" from %s."), header.Caption, header.SrcApp)
        + QStringLiteral("\r\n") + className + u' ' + message;
}

} // namespace

void TOxWexfileImporterThread::PostEntryError(
    const TOxWexfileHeader& header, const QString& className, const QString& message)
{
    PostErrorMessage(EntryErrorText(header, className, message));
}

// Marks the capture to be kept and stores the text without posting it. ImportQueue posts it once
// the file has been moved, with the path or the failure to keep it added. A second call for the
// same entry replaces the first text.
void TOxWexfileImporterThread::KeepAndTell(
    const TOxWexfileHeader& header, const QString& className, const QString& message)
{
    FKeep = true;
    FKeptText = EntryErrorText(header, className, message);
}

// Gives the folder the new item goes into, or throws. Call it before the item is made: while FHold
// is released, a commit takes whatever is pending in the context, which would include a half-built
// item.
std::shared_ptr<IOxCvItem> TOxWexfileImporterThread::Parent()
{
    // The day's folders are committed on their own, as another thread may
    // make them at the same moment.
    const bool held = FHold.has_value();
    FHold.reset();
    auto parent = GetTodaysUnfiledFolder(ReposContext);
    if (held)
        FHold.emplace();
    if (!parent)
        throw Exception(QStringLiteral("Today's folder under \"Unfiled Items\" cannot be made."));
    return parent;
}

// Makes a file item in one of three forms: with stored content, as a reference to an Outlook item,
// or as a plain URL. The last form is checked before anything is created. Exceptions end in
// discarded changes and a kept capture.
bool TOxWexfileImporterThread::ImportFileItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report)
{
    try {
        const bool outlook = SameText(header.SrcApp, "Outlook");
        if (!header.HasContent() && !outlook) {
            // The scheme needs at least two letters because a path such as "C:/docs/a.txt" parses
            // as a URL with the scheme "c" and would otherwise pass as absolute.
            const QUrl url(header.SrcRef, QUrl::StrictMode);
            if (!url.isValid() || url.isRelative() || url.scheme().size() < 2)
                throw Exception(QStringLiteral("The address \"%1\" is not an absolute URL.").arg(header.SrcRef));
        }
        const auto parent = Parent();
        const QString caption = UniqueCaption(parent, header.Caption, 1765, "Untitled File");
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> relationship;
        TOxDocCmdH::Instance()->NewWebDocumentItem(
            parent, caption, item, relationship, header.HasContent() ? QString() : header.SrcRef);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        if (!file)
            throw Exception(QStringLiteral("No file item was made."));
        TOxInfoSvcs* svcs = item->GetInfoSvcs();
        // The content is stored in the item, so the URL is cleared and the reference from the
        // header is not used. Content of length 0 still makes an item, with its content cleared.
        if (header.HasContent()) {
            file->SetUrl(QString());
            file->SetIsContentStored(true);
            file->SetContentFileExtn(SafeContentExtn(header.ContentFileExtn));
            // One commit with the content: a copy that fails leaves no
            // empty item behind.
            if (header.ContentLength > 0)
                file->SetContentFromStream(stream, header.ContentLength);
            else
                file->ClearContent();
            CommitCapture(item);
            report += ReportLine(Format1(Text(1768, "File content from %s"), header.SrcApp), caption);
            return true;
        }
        file->SetNativeAppId(outlook ? 1 : 0);
        if (outlook) {
            file->SetNativeAppItemId(header.SrcRef);
            try {
                EnsureOutlook();
            } catch (const std::exception& error) {
                // The item already exists in the context at this point but is not committed.
                // Discarding it leaves the repository as it was, and the capture is kept so the
                // reference is not lost.
                DiscardReposUpdates(svcs, ReposContext);
                LogFailure(QStringLiteral("ImportFileItem Exception accessing Outlook. "), error);
                KeepAndTell(header, OxExceptionClassName(error), QString::fromUtf8(error.what()));
                return false;
            }
        }
        CommitCapture(item);
        report += ReportLine(outlook ? Format1(Text(1767, "File reference from %s"), header.SrcApp)
                                     : Format2(Text(1766, "File reference (%s) from %s"), header.SrcRef, header.SrcApp),
            caption);
        return true;
    } catch (const std::exception& error) {
        LogFailure(QStringLiteral("ImportFileItem Exception "), error);
        DiscardContextUpdates(ReposContext);
        KeepAndTell(header, OxExceptionClassName(error), QString::fromUtf8(error.what()));
        return false;
    }
}

// Makes a note from the capture's content; a reference to Outlook is only looked up, and its
// failure is reported without stopping the import. AuxParam gives the format: 0 is plain text in
// the system's local 8-bit encoding, 1 is RTF passed on as raw bytes, and other values make
// nothing.
bool TOxWexfileImporterThread::ImportNoteItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report)
{
    try {
        if (!header.SrcRef.isEmpty()) {
            try {
                EnsureOutlook();
            } catch (const std::exception& error) {
                LogFailure(QStringLiteral("ImportNoteItem Exception accessing Outlook. "), error);
                PostEntryError(header, error);
            }
        }
        // Without Outlook no note is ever found, so a reference makes nothing.
        if (!header.HasContent())
            return false;
        if (header.AuxParam != 0 && header.AuxParam != 1)
            return false;
        const qint64 length = qMin<qint64>(quint32(header.ContentLength), header.ContentLength);
        QByteArray bytes(length, Qt::Uninitialized);
        // The whole content is read before the folder and the note are made, so a short read
        // creates nothing; the exception leads to a kept capture.
        if (length > 0 && stream.Read(bytes.data(), length) != length)
            throw Exception(QStringLiteral("The note's content ends early."));
        const auto parent = Parent();
        const QString caption = UniqueCaption(parent, header.Caption, 1771, "Untitled Note");
        std::shared_ptr<IOxCvNoteItem> note;
        std::shared_ptr<IOxCvRelationship> relationship;
        if (header.AuxParam == 0)
            NewNoteFromText(parent, caption, note, relationship, false, QString::fromLocal8Bit(bytes));
        else
            NewNoteFromRtf(parent, caption, note, relationship, false, bytes);
        if (!note)
            throw Exception(QStringLiteral("No note was made."));
        note->SetNativeAppId(1);
        CommitCapture(ItemOf(note));
        report += ReportLine(Format1(Text(1777, "Note content from %s"), header.SrcApp), caption);
        return true;
    } catch (const std::exception& error) {
        LogFailure(QStringLiteral("ImportNoteItem Exception "), error);
        DiscardContextUpdates(ReposContext);
        KeepAndTell(header, OxExceptionClassName(error), QString::fromUtf8(error.what()));
        return false;
    }
}

namespace {

// A new empty file in "CvTemp" of the temporary folder, or empty.
QString NewTempFile(const QString& name, const QString& extension)
{
    const QString folder = JoinPath(GetTmpDir(), QStringLiteral("CvTemp"));
    if (!ForceDirectories(folder, true))
        return {};
    return CreateUniqueFile(folder, name, extension);
}

// Copies exactly length bytes from the stream's current position, in blocks of at most 65536:
// 150000 bytes go as 65536, 65536 and 18928. It throws when the stream runs out or a write falls
// short, which leaves a partial file for the caller to remove.
void CopyContent(TOxStream& stream, qint64 length, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot write \"%1\".").arg(path));
    QByteArray block(1 << 16, Qt::Uninitialized);
    qint64 left = length;
    while (left > 0) {
        const qint64 read = stream.Read(block.data(), qMin<qint64>(left, block.size()));
        if (read <= 0)
            throw Exception(QStringLiteral("The capture's content ends early."));
        if (out.write(block.constData(), read) != read)
            throw Exception(QStringLiteral("Cannot write \"%1\".").arg(path));
        left -= read;
    }
}

} // namespace

// Writes the content to a temporary message file, as TaskFromMsg works from a path. Without
// content, without that hook or without a temporary file it answers false and the capture is not
// kept.
bool TOxWexfileImporterThread::ImportTaskItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report)
{
    // Declared outside the try so that the handler can still remove the file when the copy or the
    // task creation throws.
    QString temp;
    try {
        if (!header.SrcRef.isEmpty()) {
            try {
                EnsureOutlook();
            } catch (const std::exception& error) {
                LogFailure(QStringLiteral("ImportTaskItem Exception accessing Outlook. "), error);
                PostEntryError(header, error);
            }
        }
        if (!header.HasContent() || !TaskFromMsg)
            return false;
        temp = NewTempFile(QStringLiteral("OLTask"), QStringLiteral("msg"));
        if (temp.isEmpty())
            return false;
        CopyContent(stream, header.ContentLength, temp);
        const auto parent = Parent();
        const QString caption = UniqueCaption(parent, header.Caption, 1770, "Untitled Task");
        std::shared_ptr<IOxCvItem> task;
        std::shared_ptr<IOxCvRelationship> relationship;
        TaskFromMsg(parent, caption, temp, {}, task, relationship);
        QFile::remove(temp);
        // A file that is no message makes nothing, silently.
        if (!task)
            return false;
        CommitCapture(task);
        report += ReportLine(Format1(Text(1775, "Task content from %s"), header.SrcApp), caption);
        return true;
    } catch (const std::exception& error) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        DebugLog(QStringLiteral("ImportTaskItem Exception %1, %2")
                     .arg(OxExceptionClassName(error), QString::fromUtf8(error.what())),
            3);
        DiscardContextUpdates(ReposContext);
        KeepAndTell(header, OxExceptionClassName(error), QString::fromUtf8(error.what()));
        return false;
    }
}

// Makes an email from a temporary copy of the content. The source application, not the file
// extension, decides how it is read: "Outlook" as a message storage, all others as EML. The
// extension only names the temporary file, with "msg" or "eml" when the header gives no usable
// one.
bool TOxWexfileImporterThread::ImportEmailItem(const TOxWexfileHeader& header, TOxStream& stream, QString& report)
{
    DebugLog(QStringLiteral("ImportEmailItem begin. SrcApp=%1, SrcRef=%2, Caption=%3")
                 .arg(header.SrcApp, header.SrcRef, header.Caption),
        4);
    const bool outlook = SameText(header.SrcApp, "Outlook");
    QString temp;
    bool made = false;
    try {
        if (!header.SrcRef.isEmpty() && outlook) {
            try {
                EnsureOutlook();
            } catch (const std::exception& error) {
                LogFailure(QStringLiteral("ImportEmailItem Exception accessing Outlook. "), error);
                PostEntryError(header, error);
            }
        }
        if (header.HasContent()) {
            QString extension = SafeContentExtn(header.ContentFileExtn);
            if (extension.isEmpty())
                extension = outlook ? QStringLiteral("msg") : QStringLiteral("eml");
            temp = NewTempFile(QStringLiteral("CvSEMail"), extension);
            if (temp.isEmpty()) {
                DebugLog(
                    QStringLiteral("ImportEmailItem: Error creating directory \"%1\", %2.")
                        .arg(JoinPath(GetTmpDir(), QStringLiteral("CvTemp")), QString::fromLocal8Bit(strerror(errno))),
                    2);
                return false;
            }
            CopyContent(stream, header.ContentLength, temp);
            const auto parent = Parent();
            IOxCvEmailItemPtr item;
            std::shared_ptr<IOxCvRelationship> relationship;
            QString caption;
            // What the creators tell (attachments left out, one that failed)
            // goes into the report under the item's line.
            QStringList notices;
            const TOxEmailReport told = [&](const QString& text, TOxEmailReportKind) { notices << text; };
            if (outlook) {
                std::unique_ptr<TOxMsgStorage> storage;
                try {
                    storage = TOxMsgStorage::OpenFile(temp);
                } catch (const std::exception& error) {
                    DebugLog(QStringLiteral("ImportEmailItem: Error opening storage file %1")
                                 .arg(QString::fromUtf8(error.what())),
                        3);
                }
                // If the storage could not be opened, item stays null: nothing is committed, the
                // temporary file is removed and the method answers false.
                if (storage) {
                    DebugLog(QStringLiteral("ImportEmailItem: Creating new email item with content"), 4);
                    caption = UniqueCaption(parent, MakeValidFileName(header.Caption), 1769, "Untitled Email");
                    NewEmailFromStorage(parent, caption, item, relationship, {}, *storage, told);
                    // Read back because the report line should show the caption the item really
                    // has, which the creator may have set differently.
                    if (relationship)
                        caption = relationship->GetCaption();
                }
            } else {
                TOxFileStream eml(temp, fmOpenRead | fmShareDenyWrite);
                NewEmailFromEml(parent, QString(), item, relationship, eml, told);
                if (item && relationship) {
                    // The capture's caption, else the subject the creator
                    // gave, else the kind's own default; made a file name,
                    // as a message's caption becomes one when it is opened.
                    caption = MakeValidFileName(header.Caption);
                    if (caption.isEmpty() && !MakeValidFileName(item->GetSubject().trimmed()).isEmpty())
                        caption = relationship->GetCaption();
                    if (caption.isEmpty())
                        caption = Text(1769, "Untitled Email");
                    // The email is already a child of parent here, so it is passed along to be
                    // left out of the comparison; otherwise its own caption could count as taken.
                    caption = MakeChildCaptionUnique(*parent, caption, OxNaturesHolding, ItemOf(item).get());
                    relationship->SetCaption(caption);
                }
            }
            // Report lines are added only after the commit has gone through, so the summary does
            // not name an item that was rolled back.
            if (item) {
                CommitCapture(ItemOf(item));
                report += ReportLine(Format1(Text(1773, "Email content from %s"), header.SrcApp), caption);
                for (const QString& notice : notices)
                    report += notice + QStringLiteral("\r\n");
                made = true;
            }
            // The storage and the EML stream belong to the inner blocks and are closed by now,
            // which Windows needs before it deletes the file. Clearing the name tells the handler
            // below that nothing is left to remove.
            QFile::remove(temp);
            temp.clear();
        }
    } catch (const std::exception& error) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        DebugLog(QStringLiteral("ImportEmailItem Exception %1, %2")
                     .arg(OxExceptionClassName(error), QString::fromUtf8(error.what())),
            3);
        DiscardContextUpdates(ReposContext);
        KeepAndTell(header, OxExceptionClassName(error), QString::fromUtf8(error.what()));
        made = false;
    }
    DebugLog(QStringLiteral("ImportEmailItem end."), 4);
    return made;
}
