#pragma once

#include "OxUCvDocBaseItem.h"

// Task states; a task is open while its status is below OxTaskStatusCancelled.
constexpr quint8 OxTaskStatusNotStarted = 0;
constexpr quint8 OxTaskStatusInProgress = 1;
constexpr quint8 OxTaskStatusBlocked = 2;
constexpr quint8 OxTaskStatusDeferred = 3;
constexpr quint8 OxTaskStatusCancelled = 4;
constexpr quint8 OxTaskStatusCompleted = 5;

constexpr quint8 OxTaskPriorityNormal = 2;

// Bit 0 of the task flags: the reminder of a completed task is switched off.
constexpr qint32 OxTaskFlagReminderSuspended = 1;

// A task (item type 3): a document item with a schedule and a state. Dates
// are local date-times. The item holds the values only; the tasks handler
// keeps status and percentage in step.
class IOxCvTaskItem : public virtual IOxCvDocBaseItem {
public:
    virtual TOxDateTime GetStartDate() = 0;
    virtual void SetStartDate(TOxDateTime value) = 0;
    virtual TOxDateTime GetFinishDate() = 0;
    virtual void SetFinishDate(TOxDateTime value) = 0;
    virtual TOxDateTime GetActualStartDate() = 0;
    virtual void SetActualStartDate(TOxDateTime value) = 0;
    virtual TOxDateTime GetActualFinishDate() = 0;
    virtual void SetActualFinishDate(TOxDateTime value) = 0;
    virtual quint8 GetStatus() = 0;
    virtual void SetStatus(quint8 value) = 0;
    virtual quint8 GetPriority() = 0;
    virtual void SetPriority(quint8 value) = 0;
    virtual qint16 GetPercentCmpl() = 0;
    virtual void SetPercentCmpl(qint16 value) = 0;
    virtual QString GetTaskOwnerName() = 0;
    virtual void SetTaskOwnerName(const QString& value) = 0;
    virtual QString GetTaskOwnerId() = 0;
    virtual void SetTaskOwnerId(const QString& value) = 0;
    virtual bool GetReminderSuspended() = 0;
    virtual void SetReminderSuspended(bool value) = 0;
    // Every bit, also those without an operation of their own.
    virtual qint32 GetTaskFlags() = 0;
};

class TOxCvTaskItem : public TOxCvDocBaseItem, public virtual IOxCvTaskItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeTask;
    static constexpr qint32 DefaultDisplayImageIndex = 34;

    // Start and finish today's local date at midnight, status 0, priority 2,
    // children sorted by caption; neither loaded nor modified.
    TOxCvTaskItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    IOxCvTaskItem* AsTaskItem() override { return this; }
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    // Raises code 6 "Error loading task item from repository. Not Found.
    // Id=\"<id>\"" when the task row is missing.
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    // Below the document element "Derived"/"TaskItem": the dates when set,
    // status, priority, percentCmpl and taskFlags always, the owner when set.
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // Absent values read as 0 or empty (not the constructor's defaults). An
    // unreadable date is reported (kind 3) and answers false; the dates
    // before it are taken, nothing after it.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    // Raises code 5 "Error copying from item. Source is not a task item". Of
    // the flags only the reminder-suspended bit is copied.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    TOxDateTime GetStartDate() override;
    void SetStartDate(TOxDateTime value) override;
    TOxDateTime GetFinishDate() override;
    void SetFinishDate(TOxDateTime value) override;
    TOxDateTime GetActualStartDate() override;
    void SetActualStartDate(TOxDateTime value) override;
    TOxDateTime GetActualFinishDate() override;
    void SetActualFinishDate(TOxDateTime value) override;
    quint8 GetStatus() override;
    void SetStatus(quint8 value) override;
    quint8 GetPriority() override;
    void SetPriority(quint8 value) override;
    qint16 GetPercentCmpl() override;
    void SetPercentCmpl(qint16 value) override;
    QString GetTaskOwnerName() override;
    void SetTaskOwnerName(const QString& value) override;
    QString GetTaskOwnerId() override;
    void SetTaskOwnerId(const QString& value) override;
    bool GetReminderSuspended() override;
    void SetReminderSuspended(bool value) override;
    qint32 GetTaskFlags() override;

private:
    void LoadTaskIfNeeded();
    void AssignFromTaskRec(const TOxCvTaskRec& rec);
    TOxCvTaskRec TaskRec() const;
    template <class T> void SetTaskValue(T& field, const T& value);

    TOxDateTime FStartDate;
    TOxDateTime FFinishDate;
    TOxDateTime FActualStartDate;
    TOxDateTime FActualFinishDate;
    quint8 FStatus = OxTaskStatusNotStarted;
    quint8 FPriority = OxTaskPriorityNormal;
    qint16 FPercentCmpl = 0;
    qint32 FTaskFlags = 0;
    QString FTaskOwnerName;
    QString FTaskOwnerId;
    bool FTaskLoaded = false;
    bool FTaskModified = false;
};

// Registers the task class for item type 3 (replacing an earlier class).
void RegisterCvTaskItemClass();
