#pragma once

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

constexpr qint32 OxAlarmFlagActive = 1;

// One alarm (item type 7); in practice the reminder of a task. Reached from
// an IOxCvItem with dynamic_cast. Times are local date-times.
class IOxCvAlarmItem {
public:
    virtual ~IOxCvAlarmItem() = default;

    virtual TOxDateTime GetAlarmTime() = 0;
    virtual void SetAlarmTime(TOxDateTime value) = 0;
    // 0 when not snoozed.
    virtual TOxDateTime GetAlarmSnoozeUntil() = 0;
    virtual void SetAlarmSnoozeUntil(TOxDateTime value) = 0;
    virtual qint16 GetAlarmSeverity() = 0;
    virtual void SetAlarmSeverity(qint16 value) = 0;
    virtual QString GetAlarmSound() = 0;
    virtual void SetAlarmSound(const QString& value) = 0;
    virtual QString GetAlarmText() = 0;
    virtual void SetAlarmText(const QString& value) = 0;
    // Bit 0 of the alarm flags; the other bits are kept as they are.
    virtual bool GetActive() = 0;
    virtual void SetActive(bool value) = 0;
    virtual qint32 GetAlarmFlags() = 0;
};

class TOxCvAlarmItem : public TOxCvItem, public IOxCvAlarmItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeAlarm;
    static constexpr qint32 DefaultDisplayImageIndex = 35;

    // Active, everything else 0 or empty; neither loaded nor modified.
    TOxCvAlarmItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading alarm item from repository. Not Found.
    // Id=\"<id>\"" when the alarm row is missing.
    void Load(bool force) override;
    // Does not set the own loaded flag: callers restoring an alarm set it first.
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    // "Derived"/"AlarmItem" with alarmTime and alarmSeverity always,
    // alarmFlags, alarmSound and alarmText when set; the snooze time is not written.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // The snooze time always becomes 0; a missing alarmFlags gives an
    // inactive alarm; a missing alarmSeverity gives 0 and is reported; an
    // unreadable alarmTime is reported and answers false.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying from item. Source is not an alarm item.".
    // Of the flags only the active bit is copied.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    TOxDateTime GetAlarmTime() override;
    void SetAlarmTime(TOxDateTime value) override;
    TOxDateTime GetAlarmSnoozeUntil() override;
    void SetAlarmSnoozeUntil(TOxDateTime value) override;
    qint16 GetAlarmSeverity() override;
    void SetAlarmSeverity(qint16 value) override;
    QString GetAlarmSound() override;
    void SetAlarmSound(const QString& value) override;
    QString GetAlarmText() override;
    void SetAlarmText(const QString& value) override;
    bool GetActive() override;
    void SetActive(bool value) override;
    qint32 GetAlarmFlags() override;

private:
    void LoadAlarmIfNeeded();
    void AssignFromAlarmRec(const TOxCvAlarmRec& rec);
    template <class T> void SetAlarmValue(T& field, const T& value);

    TOxDateTime FAlarmTime;
    TOxDateTime FAlarmSnoozeUntil;
    qint32 FAlarmFlags = OxAlarmFlagActive;
    qint16 FAlarmSeverity = 0;
    QString FAlarmSound;
    QString FAlarmText;
    bool FAlarmLoaded = false;
    bool FAlarmModified = false;
};

// Registers the alarm class for item type 7 (replacing an earlier class).
void RegisterCvAlarmItemClass();
