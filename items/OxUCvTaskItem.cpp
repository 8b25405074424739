/*
 * Keeps a task's schedule, state and owner on top of a document item, and moves these values
 * between memory, the repository row, a binary stream and XML. The values are read lazily: the
 * getters and setters first go through LoadTaskIfNeeded, so a first access can reach the
 * repository and raise. Two flags steer this, FTaskLoaded telling that the values are valid and
 * FTaskModified that they still have to be stored. The overrides run the document part first and
 * then add the task part, an order that stream writer and reader must share. Changes made through
 * setters end in SetTaskValue, which stamps the time and notifies.
 */
#include "OxUCvTaskItem.h"

#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

#include <cmath>

namespace {

// Used for writing as well as for finding the element below "Derived", so a changed name would
// leave the tasks in existing export files unfound.
const QString TaskTagName = QStringLiteral("TaskItem");

} // namespace

TOxCvTaskItem::TOxCvTaskItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvDocBaseItem(context, infoSvcs)
{
    FStartDate = TOxDateTime(std::floor(UtcToLocal(NowUtc()).Value()));
    FFinishDate = FStartDate;
    // These two are inherited fields. They are set in the body, after the base constructor has
    // run, so the task's values win over those chosen there.
    FDisplayImageIndex = DefaultDisplayImageIndex;
    FChildrenSortStyle = 1;
}

quint8 TOxCvTaskItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvTaskItem::GetXMLTagName() const
{
    return TaskTagName;
}

// The document part and the task part load separately, so the item counts as loaded when both are.
// A set FTaskLoaded alone is not enough.
bool TOxCvTaskItem::IsLoaded() const
{
    return FTaskLoaded && TOxCvDocBaseItem::IsLoaded();
}

// Passing false makes the next getter read the row again. Passing true declares the present field
// values valid without any read, which lets a new item be used before it has a row.
void TOxCvTaskItem::SetLoaded(bool value)
{
    TOxCvDocBaseItem::SetLoaded(value);
    FTaskLoaded = value;
}

bool TOxCvTaskItem::IsModified() const
{
    return FTaskModified || TOxCvDocBaseItem::IsModified();
}

// May raise, because Load does so when the row is missing. Once FTaskLoaded is set this costs one
// test and leaves the repository alone.
void TOxCvTaskItem::LoadTaskIfNeeded()
{
    if (!FTaskLoaded)
        Load(false);
}

// Shared by Load and ReadFromStream. It marks the values as loaded but leaves FTaskModified to the
// caller, since a row just read is unmodified while streamed values still need storing. The
// record's Id is ignored.
void TOxCvTaskItem::AssignFromTaskRec(const TOxCvTaskRec& rec)
{
    FStartDate = rec.StartDate;
    FFinishDate = rec.FinishDate;
    FActualStartDate = rec.ActualStartDate;
    FActualFinishDate = rec.ActualFinishDate;
    // Status and priority are narrowed to eight bits, so a record value of 258 would arrive as 2.
    FStatus = quint8(rec.Status);
    FPriority = quint8(rec.Priority);
    FPercentCmpl = rec.PercentCmpl;
    FTaskFlags = rec.TaskFlags;
    FTaskOwnerName = rec.TaskOwnerName;
    FTaskOwnerId = rec.TaskOwnerId;
    FTaskLoaded = true;
}

// Takes the fields as they are and does not load. The caller has to make sure that FTaskLoaded is
// set, or the constructor's defaults would end up in the record.
TOxCvTaskRec TOxCvTaskItem::TaskRec() const
{
    TOxCvTaskRec rec;
    rec.Id = FId;
    rec.StartDate = FStartDate;
    rec.FinishDate = FFinishDate;
    rec.ActualStartDate = FActualStartDate;
    rec.ActualFinishDate = FActualFinishDate;
    rec.Status = FStatus;
    rec.Priority = FPriority;
    rec.PercentCmpl = FPercentCmpl;
    rec.TaskFlags = FTaskFlags;
    rec.TaskOwnerName = FTaskOwnerName;
    rec.TaskOwnerId = FTaskOwnerId;
    return rec;
}

// A forced load reads the row again and replaces task values that were changed but not stored.
// Without force, values already present are kept.
void TOxCvTaskItem::Load(bool force)
{
    TOxCvDocBaseItem::Load(force);
    if (!force && FTaskLoaded)
        return;
    // Read into a local record first, so a missing row raises before any task field has changed.
    TOxCvTaskRec rec;
    if (!RequireRepository()->ReadTaskRec(GetSessionId(), FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading task item from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    AssignFromTaskRec(rec);
    FTaskModified = false;
}

void TOxCvTaskItem::Store(bool force)
{
    // Has to be asked before the base class stores the item, because storing can change the answer
    // and a new task would then pass for an old one.
    const bool wasStored = IsStored();
    TOxCvDocBaseItem::Store(force);
    // A new task gets its row even when none of its values was set; a row
    // never read is never written, not even when forced.
    if (!FTaskLoaded || (!force && !FTaskModified && wasStored))
        return;
    // Reached when the values are loaded and the store is forced, the values are modified or the
    // item is new. A stored, unmodified task without force has already returned.
    TOxCvTaskRec rec = TaskRec();
    RequireRepository()->WriteTaskRec(GetSessionId(), rec);
    // Cleared after the write, so a write that raises leaves the flag set and the next Store tries
    // again.
    FTaskModified = false;
}

// The order and the kinds of the ten values are the format: nothing in the stream names them.
// ReadFromStream has to be changed together with this.
void TOxCvTaskItem::WriteToStream(TOxStream& stream)
{
    TOxCvDocBaseItem::WriteToStream(stream);
    // Without this, an item that was never read would send the constructor's defaults.
    LoadTaskIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteDateTime(FStartDate);
    writer.WriteDateTime(FFinishDate);
    writer.WriteDateTime(FActualStartDate);
    writer.WriteDateTime(FActualFinishDate);
    writer.WriteInteger(FStatus);
    writer.WriteInteger(FPriority);
    writer.WriteInteger(FPercentCmpl);
    writer.WriteInteger(FTaskFlags);
    writer.WriteString(FTaskOwnerName);
    writer.WriteString(FTaskOwnerId);
    writer.FlushBuffer();
}

// The values are gathered in a record and assigned together, so a stream that breaks off midway
// leaves the task fields as they were. The base part has been read by then.
void TOxCvTaskItem::ReadFromStream(TOxStream& stream)
{
    TOxCvDocBaseItem::ReadFromStream(stream);
    TOxCvTaskRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.StartDate = reader.ReadDateTime();
        rec.FinishDate = reader.ReadDateTime();
        rec.ActualStartDate = reader.ReadDateTime();
        rec.ActualFinishDate = reader.ReadDateTime();
        rec.Status = qint16(reader.ReadInteger());
        rec.Priority = qint16(reader.ReadInteger());
        rec.PercentCmpl = qint16(reader.ReadInteger());
        rec.TaskFlags = reader.ReadInteger();
        rec.TaskOwnerName = reader.ReadString();
        rec.TaskOwnerId = reader.ReadString();
        reader.FinishReading();
    }
    AssignFromTaskRec(rec);
    // The values came from the stream and not from the repository row, so the next Store has to
    // write them.
    FTaskModified = true;
}

void TOxCvTaskItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Tested before anything is copied: a source of another type raises and leaves this item
    // unchanged.
    auto* task = source.AsTaskItem();
    if (task == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying from item. Source is not a task item"), reInvalidParameter);
    TOxCvDocBaseItem::CopyFields(source, newId);
    // Marks the copied values as valid. Otherwise the next getter would load the row and replace
    // them.
    FTaskLoaded = true;
    FStartDate = task->GetStartDate();
    FFinishDate = task->GetFinishDate();
    FActualStartDate = task->GetActualStartDate();
    FActualFinishDate = task->GetActualFinishDate();
    FStatus = task->GetStatus();
    FPriority = task->GetPriority();
    FPercentCmpl = task->GetPercentCmpl();
    // Builds the flags anew from bit 0. Source flags 5 give 1 here, and source flags 4 give 0.
    FTaskFlags = task->GetReminderSuspended() ? OxTaskFlagReminderSuspended : 0;
    FTaskOwnerName = task->GetTaskOwnerName();
    FTaskOwnerId = task->GetTaskOwnerId();
    FTaskModified = true;
}

bool TOxCvTaskItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    QDomElement docElement;
    // When the document part fails, the caller still gets the element as far as it came, and no
    // task element is added.
    if (!TOxCvDocBaseItem::WriteXML(element, docElement, exportCtl, recursive)) {
        outElement = docElement;
        return false;
    }
    QDomElement task = OxAddDerivedElement(docElement, TaskTagName);
    outElement = task;
    LoadTaskIfNeeded();
    // A date that is not set gets no attribute. ReadXML turns a missing attribute back into an
    // unset date, so the round trip holds.
    const auto writeDate = [&task](const QString& name, TOxDateTime value) {
        if (!value.IsNull())
            task.setAttribute(name, OxXMLDateTimeText(value));
    };
    writeDate(QStringLiteral("startDate"), FStartDate);
    writeDate(QStringLiteral("finishDate"), FFinishDate);
    writeDate(QStringLiteral("actualStartDate"), FActualStartDate);
    writeDate(QStringLiteral("actualFinishDate"), FActualFinishDate);
    task.setAttribute(QStringLiteral("status"), QString::number(FStatus));
    task.setAttribute(QStringLiteral("priority"), QString::number(FPriority));
    task.setAttribute(QStringLiteral("percentCmpl"), QString::number(FPercentCmpl));
    task.setAttribute(QStringLiteral("taskFlags"), QString::number(FTaskFlags));
    if (!FTaskOwnerName.isEmpty())
        task.setAttribute(QStringLiteral("ownerName"), FTaskOwnerName);
    if (!FTaskOwnerId.isEmpty())
        task.setAttribute(QStringLiteral("ownerId"), FTaskOwnerId);
    return true;
}

bool TOxCvTaskItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement docElement;
    if (!TOxCvDocBaseItem::ReadXML(element, docElement, importCtl)) {
        outElement = docElement;
        return false;
    }
    // Without the document element (reported already) the task's element is
    // missing too: one report is enough.
    const QDomElement task
        = docElement.isNull() ? QDomElement() : OxReadDerivedElement(docElement, TaskTagName, importCtl);
    // A null element is possible here and reading goes on: it has no attributes, so the dates
    // become unset and the other values take their defaults without further reports.
    outElement = task;
    FTaskLoaded = true;
    // Both arrays go by the same index and the loop runs to 4, so a further date needs an entry in
    // each and a higher bound.
    TOxDateTime* const dates[] = { &FStartDate, &FFinishDate, &FActualStartDate, &FActualFinishDate };
    const QString dateNames[] = { QStringLiteral("startDate"), QStringLiteral("finishDate"),
        QStringLiteral("actualStartDate"), QStringLiteral("actualFinishDate") };
    for (int i = 0; i < 4; ++i) {
        TOxDateTime value;
        if (task.hasAttribute(dateNames[i]) && !TryIsoStrToDateTime(task.attribute(dateNames[i]), value)) {
            // The control object is optional. Without one the bad date goes unreported but still
            // ends the reading with false.
            if (importCtl != nullptr)
                importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, dateNames[i]);
            return false;
        }
        *dates[i] = value;
    }
    TOxXMLAttributeReader reader(task, importCtl);
    FStatus = quint8(reader.ReadInteger(QStringLiteral("status")));
    FPriority = quint8(reader.ReadInteger(QStringLiteral("priority")));
    FPercentCmpl = qint16(reader.ReadInteger(QStringLiteral("percentCmpl")));
    FTaskFlags = reader.ReadInteger(QStringLiteral("taskFlags"));
    FTaskOwnerName = reader.ReadString(QStringLiteral("ownerName"));
    FTaskOwnerId = reader.ReadString(QStringLiteral("ownerId"));
    reader.ReportProblems();
    FTaskModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

// The field must be a member of this object. Loading comes before the comparison: with a stored
// status of 5 and the default 0 in memory, setting 0 would otherwise look like no change and be
// lost. An equal value leaves flag, time stamp and listeners alone.
template <class T> void TOxCvTaskItem::SetTaskValue(T& field, const T& value)
{
    LoadTaskIfNeeded();
    if (field == value)
        return;
    field = value;
    FTaskModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

// Not const, like the other value getters, because the first call may load the row and raise when
// it is missing.
TOxDateTime TOxCvTaskItem::GetStartDate()
{
    LoadTaskIfNeeded();
    return FStartDate;
}

void TOxCvTaskItem::SetStartDate(TOxDateTime value)
{
    SetTaskValue(FStartDate, value);
}

TOxDateTime TOxCvTaskItem::GetFinishDate()
{
    LoadTaskIfNeeded();
    return FFinishDate;
}

void TOxCvTaskItem::SetFinishDate(TOxDateTime value)
{
    SetTaskValue(FFinishDate, value);
}

TOxDateTime TOxCvTaskItem::GetActualStartDate()
{
    LoadTaskIfNeeded();
    return FActualStartDate;
}

void TOxCvTaskItem::SetActualStartDate(TOxDateTime value)
{
    SetTaskValue(FActualStartDate, value);
}

TOxDateTime TOxCvTaskItem::GetActualFinishDate()
{
    LoadTaskIfNeeded();
    return FActualFinishDate;
}

void TOxCvTaskItem::SetActualFinishDate(TOxDateTime value)
{
    SetTaskValue(FActualFinishDate, value);
}

quint8 TOxCvTaskItem::GetStatus()
{
    LoadTaskIfNeeded();
    return FStatus;
}

// Changes the status alone: with 40 percent done, setting OxTaskStatusCompleted leaves the
// percentage at 40.
void TOxCvTaskItem::SetStatus(quint8 value)
{
    SetTaskValue(FStatus, value);
}

quint8 TOxCvTaskItem::GetPriority()
{
    LoadTaskIfNeeded();
    return FPriority;
}

void TOxCvTaskItem::SetPriority(quint8 value)
{
    SetTaskValue(FPriority, value);
}

qint16 TOxCvTaskItem::GetPercentCmpl()
{
    LoadTaskIfNeeded();
    return FPercentCmpl;
}

void TOxCvTaskItem::SetPercentCmpl(qint16 value)
{
    SetTaskValue(FPercentCmpl, value);
}

QString TOxCvTaskItem::GetTaskOwnerName()
{
    LoadTaskIfNeeded();
    return FTaskOwnerName;
}

void TOxCvTaskItem::SetTaskOwnerName(const QString& value)
{
    SetTaskValue(FTaskOwnerName, value);
}

QString TOxCvTaskItem::GetTaskOwnerId()
{
    LoadTaskIfNeeded();
    return FTaskOwnerId;
}

void TOxCvTaskItem::SetTaskOwnerId(const QString& value)
{
    SetTaskValue(FTaskOwnerId, value);
}

qint32 TOxCvTaskItem::GetTaskFlags()
{
    LoadTaskIfNeeded();
    return FTaskFlags;
}

bool TOxCvTaskItem::GetReminderSuspended()
{
    return (GetTaskFlags() & OxTaskFlagReminderSuspended) != 0;
}

// Combines the bit with the loaded flags, so the other bits survive: 6 becomes 7 when switching
// on, and 7 becomes 6 when switching off. An unchanged result ends in SetTaskValue without a
// modification.
void TOxCvTaskItem::SetReminderSuspended(bool value)
{
    const qint32 flags
        = value ? (GetTaskFlags() | OxTaskFlagReminderSuspended) : (GetTaskFlags() & ~OxTaskFlagReminderSuspended);
    SetTaskValue(FTaskFlags, flags);
}

void RegisterCvTaskItemClass()
{
    // Uses the same constant that GetItemType answers, so the registered type and the type an item
    // reports cannot drift apart.
    RegisterCvItemClass<TOxCvTaskItem>(TOxCvTaskItem::ItemTypeCode);
}
