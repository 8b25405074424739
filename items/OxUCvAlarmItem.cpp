/*
 * Keeps an alarm's own values as a level on top of the base item, in a repository row of their own
 * and with their own loaded and modified flags. Getters and setters read that row at first use; a
 * setter that changes a value marks the level modified, and Store writes the row later. The
 * stream, XML and copy paths fill the fields without reading the row and mark them loaded as well
 * as modified, because Store passes over a level that is not loaded. In these paths the base class
 * does its part before the alarm values are touched.
 */
#include "OxUCvAlarmItem.h"

#include "OxUCvRepository.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {

const QString AlarmTagName = QStringLiteral("AlarmItem");

} // namespace

TOxCvAlarmItem::TOxCvAlarmItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
    FDisplayImageIndex = DefaultDisplayImageIndex;
}

quint8 TOxCvAlarmItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvAlarmItem::GetXMLTagName() const
{
    return AlarmTagName;
}

bool TOxCvAlarmItem::IsLoaded() const
{
    // Both levels must be loaded; an alarm whose base part alone was read still answers false.
    return FAlarmLoaded && TOxCvItem::IsLoaded();
}

void TOxCvAlarmItem::SetLoaded(bool value)
{
    // With true, the getters return the fields as they stand and read no row. With false, the next
    // getter reads the row again and replaces values not yet stored.
    TOxCvItem::SetLoaded(value);
    FAlarmLoaded = value;
}

bool TOxCvAlarmItem::IsModified() const
{
    return FAlarmModified || TOxCvItem::IsModified();
}

void TOxCvAlarmItem::LoadAlarmIfNeeded()
{
    // Tests this level's flag, not IsLoaded(), so a base part that is not loaded does not by
    // itself cause a read here.
    if (!FAlarmLoaded)
        Load(false);
}

// Leaves the modified flag to the caller: Load clears it after this call, ReadFromStream sets it.
void TOxCvAlarmItem::AssignFromAlarmRec(const TOxCvAlarmRec& rec)
{
    FAlarmTime = rec.AlarmTime;
    FAlarmSnoozeUntil = rec.AlarmSnoozeUntil;
    FAlarmFlags = rec.AlarmFlags;
    FAlarmSeverity = rec.AlarmSeverity;
    FAlarmSound = rec.AlarmSound;
    FAlarmText = rec.AlarmText;
    FAlarmLoaded = true;
}

void TOxCvAlarmItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FAlarmLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvAlarmRec rec;
    // The row goes into a local record, so a missing one leaves the alarm fields and both flags as
    // they were.
    if (!repository->ReadAlarmRec(session, FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading alarm item from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    AssignFromAlarmRec(rec);
    FAlarmModified = false;
}

void TOxCvAlarmItem::Store(bool force)
{
    // Asked before the base class stores the item, while a new alarm can still be told from a
    // stored one. An unforced store of a loaded, unmodified alarm writes the row when this is
    // false and returns early when it is true.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A new alarm gets its row even when none of its values was set; a row
    // never read is never written, not even when forced.
    if (!FAlarmLoaded || (!force && !FAlarmModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvAlarmRec rec;
    rec.Id = FId;
    rec.AlarmTime = FAlarmTime;
    rec.AlarmSnoozeUntil = FAlarmSnoozeUntil;
    rec.AlarmFlags = FAlarmFlags;
    rec.AlarmSeverity = FAlarmSeverity;
    rec.AlarmSound = FAlarmSound;
    rec.AlarmText = FAlarmText;
    repository->WriteAlarmRec(session, rec);
    // Cleared only after the write, so that a write that throws leaves the alarm due for the next
    // store.
    FAlarmModified = false;
}

void TOxCvAlarmItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    // Without this, an alarm not yet read would put its default values into the stream. The order
    // of the writes below must match the reads in ReadFromStream.
    LoadAlarmIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteDateTime(FAlarmTime);
    writer.WriteDateTime(FAlarmSnoozeUntil);
    writer.WriteInteger(FAlarmFlags);
    writer.WriteInteger(FAlarmSeverity);
    writer.WriteString(FAlarmSound);
    writer.WriteString(FAlarmText);
    writer.FlushBuffer();
}

void TOxCvAlarmItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // Read into a record first: a stream that fails halfway leaves the alarm fields unchanged.
    TOxCvAlarmRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.AlarmTime = reader.ReadDateTime();
        rec.AlarmSnoozeUntil = reader.ReadDateTime();
        rec.AlarmFlags = reader.ReadInteger();
        rec.AlarmSeverity = qint16(reader.ReadInteger());
        rec.AlarmSound = reader.ReadString();
        rec.AlarmText = reader.ReadString();
        reader.FinishReading();
    }
    // The restored values are this level's now: loading would overwrite
    // them, and a level not loaded is never written.
    AssignFromAlarmRec(rec);
    // The restored values may differ from the row, so the next Store has to write them.
    FAlarmModified = true;
}

void TOxCvAlarmItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Checked before the base class copies anything, so a wrong source leaves this item unchanged.
    auto* alarm = dynamic_cast<IOxCvAlarmItem*>(&source);
    if (alarm == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying from item. Source is not an alarm item."), reInvalidParameter);
    TOxCvItem::CopyFields(source, newId);
    FAlarmLoaded = true;
    FAlarmTime = alarm->GetAlarmTime();
    FAlarmSnoozeUntil = alarm->GetAlarmSnoozeUntil();
    // Source flags 5 become 1 here, and 4 become 0.
    FAlarmFlags = alarm->GetActive() ? OxAlarmFlagActive : 0;
    FAlarmSeverity = alarm->GetAlarmSeverity();
    FAlarmSound = alarm->GetAlarmSound();
    FAlarmText = alarm->GetAlarmText();
    FAlarmModified = true;
}

bool TOxCvAlarmItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    QDomElement alarm = OxAddDerivedElement(element, AlarmTagName);
    outElement = alarm;
    LoadAlarmIfNeeded();
    alarm.setAttribute(QStringLiteral("alarmTime"), OxXMLDateTimeText(FAlarmTime));
    // Flags of 0 are left out, and ReadXML takes the missing attribute as an inactive alarm.
    if (FAlarmFlags != 0)
        alarm.setAttribute(QStringLiteral("alarmFlags"), QString::number(FAlarmFlags));
    // Written even when 0, because ReadXML reports an element without it.
    alarm.setAttribute(QStringLiteral("alarmSeverity"), QString::number(FAlarmSeverity));
    if (!FAlarmSound.isEmpty())
        alarm.setAttribute(QStringLiteral("alarmSound"), FAlarmSound);
    if (!FAlarmText.isEmpty())
        alarm.setAttribute(QStringLiteral("alarmText"), FAlarmText);
    return true;
}

bool TOxCvAlarmItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    if (!TOxCvItem::ReadXML(element, outElement, importCtl))
        return false;
    const QDomElement alarm = OxReadDerivedElement(element, AlarmTagName, importCtl);
    outElement = alarm;
    FAlarmLoaded = true;
    FAlarmSnoozeUntil = TOxDateTime();
    TOxDateTime alarmTime;
    const QString timeName = QStringLiteral("alarmTime");
    // A missing time is accepted and leaves the default date-time; only text that is present but
    // cannot be parsed ends the import of this alarm.
    if (alarm.hasAttribute(timeName) && !TryIsoStrToDateTime(alarm.attribute(timeName), alarmTime)) {
        if (importCtl != nullptr)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, timeName);
        return false;
    }
    FAlarmTime = alarmTime;
    TOxXMLAttributeReader reader(alarm, importCtl);
    FAlarmFlags = reader.ReadInteger(QStringLiteral("alarmFlags"));
    // Every element the system writes carries the severity; one without it
    // is damaged, but its alarm is still worth importing.
    FAlarmSeverity = qint16(reader.ReadInteger(QStringLiteral("alarmSeverity"), 0, true));
    FAlarmSound = reader.ReadString(QStringLiteral("alarmSound"));
    FAlarmText = reader.ReadString(QStringLiteral("alarmText"));
    reader.ReportProblems();
    if (importCtl != nullptr && FInfoSvcs != nullptr)
        importCtl->TaskAndAlarmRQIds.Add(GetRQId());
    FAlarmModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

template <class T> void TOxCvAlarmItem::SetAlarmValue(T& field, const T& value)
{
    // The field parameter is the member itself, so loading first makes the comparison run against
    // the stored value and keeps a later load from overwriting the new one. An equal value changes
    // no flag or time and notifies nobody.
    LoadAlarmIfNeeded();
    if (field == value)
        return;
    field = value;
    FAlarmModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

TOxDateTime TOxCvAlarmItem::GetAlarmTime()
{
    LoadAlarmIfNeeded();
    return FAlarmTime;
}

void TOxCvAlarmItem::SetAlarmTime(TOxDateTime value)
{
    SetAlarmValue(FAlarmTime, value);
}

TOxDateTime TOxCvAlarmItem::GetAlarmSnoozeUntil()
{
    LoadAlarmIfNeeded();
    return FAlarmSnoozeUntil;
}

void TOxCvAlarmItem::SetAlarmSnoozeUntil(TOxDateTime value)
{
    SetAlarmValue(FAlarmSnoozeUntil, value);
}

qint16 TOxCvAlarmItem::GetAlarmSeverity()
{
    LoadAlarmIfNeeded();
    return FAlarmSeverity;
}

void TOxCvAlarmItem::SetAlarmSeverity(qint16 value)
{
    SetAlarmValue(FAlarmSeverity, value);
}

QString TOxCvAlarmItem::GetAlarmSound()
{
    LoadAlarmIfNeeded();
    return FAlarmSound;
}

void TOxCvAlarmItem::SetAlarmSound(const QString& value)
{
    SetAlarmValue(FAlarmSound, value);
}

QString TOxCvAlarmItem::GetAlarmText()
{
    LoadAlarmIfNeeded();
    return FAlarmText;
}

void TOxCvAlarmItem::SetAlarmText(const QString& value)
{
    SetAlarmValue(FAlarmText, value);
}

qint32 TOxCvAlarmItem::GetAlarmFlags()
{
    LoadAlarmIfNeeded();
    return FAlarmFlags;
}

bool TOxCvAlarmItem::GetActive()
{
    return (GetAlarmFlags() & OxAlarmFlagActive) != 0;
}

void TOxCvAlarmItem::SetActive(bool value)
{
    // Only bit 0 changes: flags 6 become 7 when switched on, and 7 become 6 when switched off.
    // GetAlarmFlags loads the row first, so the other bits are the stored ones.
    const qint32 flags = value ? (GetAlarmFlags() | OxAlarmFlagActive) : (GetAlarmFlags() & ~OxAlarmFlagActive);
    SetAlarmValue(FAlarmFlags, flags);
}

void RegisterCvAlarmItemClass()
{
    RegisterCvItemClass<TOxCvAlarmItem>(TOxCvAlarmItem::ItemTypeCode);
}
