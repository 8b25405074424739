/*
 * Runs the importer thread between the main window's start and stop calls. StartImporter sets up
 * and starts the thread, DrainImporter empties its action queue on the caller's side, and
 * StopImporter ends and destroys it. Each passes the call to the earlier services first, and a
 * null FImporter means there is nothing to drain or stop.
 */
#include "OxUWexfileShellServices.h"

#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvTaskItem.h"
#include "OxUMSOutlook.h"
#include "OxUSyncActionList.h"
#include "OxUTasksCmdH.h"
#include "OxUWexfileImporter.h"

#include <atomic>

namespace {

// Seconds, copied into a thread when it starts, so a later change leaves a running importer as it
// is.
std::atomic<int> gInterval { 60 };

// Tasks from Outlook task message files, made by the tasks' handler.
void TaskFromMsg(const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString& fileName,
    const QStringList& values, std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship)
{
    // Cleared first, so each early return below hands back a null item; relationship is left
    // untouched on those paths.
    item.reset();
    TOxTasksCmdH* tasks = TOxTasksCmdH::Instance();
    if (!tasks)
        return;
    std::unique_ptr<TOxMsgStorage> storage;
    try {
        storage = TOxMsgStorage::OpenFile(fileName);
    } catch (const std::exception&) {
        // A file that cannot be opened yields no item instead of an exception in the caller.
        return;
    }
    if (!storage)
        return;
    std::shared_ptr<IOxCvTaskItem> task;
    tasks->NewTaskFromMsg(parent, caption, task, relationship, &values, *storage);
    item = std::dynamic_pointer_cast<IOxCvItem>(task);
}

} // namespace

void OxSetWexfileImporterInterval(int seconds)
{
    gInterval.store(seconds);
}

int OxWexfileImporterInterval()
{
    return gInterval.load();
}

TOxWexfileShellServices::~TOxWexfileShellServices()
{
    // Destroying a QThread that still runs ends the process, so an importer nobody stopped is
    // waited for here.
    if (FImporter) {
        FImporter->Stop();
        FImporter->wait();
    }
}

void TOxWexfileShellServices::StartImporter(std::function<void()> notify)
{
    // Passed as a copy, and before the std::move below empties notify.
    FPrevious->StartImporter(notify);
    // A second start keeps the running thread, and its notify is not taken over here.
    if (FImporter)
        return;
    FImporter = std::make_unique<TOxWexfileImporterThread>();
    // The fields are filled before start(), so the new thread finds them complete.
    FImporter->Interval = OxWexfileImporterInterval();
    FImporter->Notify = std::move(notify);
    FImporter->TaskFromMsg = TaskFromMsg;
    FImporter->start(QThread::IdlePriority);
}

void TOxWexfileShellServices::DrainImporter(const std::function<void(const QString& text, int dialogType)>& show)
{
    FPrevious->DrainImporter(show);
    if (!FImporter)
        return;
    while (TOxSyncAction* taken = FImporter->Actions->ExtractFirst()) {
        // Owns the extracted action, so it is freed even when show throws. Actions of other kinds,
        // or with no show given, are dropped.
        std::unique_ptr<TOxSyncAction> action(taken);
        if (action->Kind == OxImporterActionMessage && show)
            show(action->Text, action->Value);
    }
}

void TOxWexfileShellServices::StopImporter()
{
    FPrevious->StopImporter();
    if (!FImporter)
        return;
    FImporter->Stop();
    // The thread must have ended before reset() destroys it; afterwards StartImporter can make a
    // new one.
    FImporter->wait();
    FImporter.reset();
}
