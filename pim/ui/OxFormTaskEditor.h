#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUItemPropsPlugIn.h"

#include <QDate>
#include <QPointer>

#include <functional>
#include <memory>

class IOxCvExtension;
class IOxCvTaskItem;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class TOxTaskEditorPlugIn;

// The controls of the "Task" page: dates, percent, status, priority, owner,
// reminder and recurrence of one task. Only its panels are lent to the
// properties dialog; every change stays pending until DlgConfigUpdate
// commits it or DlgConfigCancel discards it.
class TFormTaskEditor : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormTaskEditor(QWidget* parent = nullptr);

    static constexpr int HelpContext = 109;

    QWidget* TaskControls() const { return FTaskControls; }
    QWidget* RecurInfoHolder() const { return FRecurInfoHolder; }
    void SetPlugIn(TOxTaskEditorPlugIn* plugIn) { FPlugIn = plugIn; }
    // The dialog the page is lent to: its caption field names a new
    // reminder, and Delete closes it.
    void SetHost(TFormOxBase* host) { FHost = host; }
    const TOxRQId& RelshipId() const { return FRelshipId; }
    void SetRelshipId(const TOxRQId& relshipId) { FRelshipId = relshipId; }

    bool Modified() const { return FModified; }
    void SetModified(bool modified) { FModified = modified; }
    bool Deleted() const { return FDeleted; }
    // The edit made the task completed (its status became 5 from another).
    bool CompletedNow() const { return FCompletedNow; }

    // quiet: null instead of code 300 (no task assigned), the not-found
    // errors and code 302 (not a task).
    std::shared_ptr<IOxCvTaskItem> GetTask(bool quiet);
    // The recurrence made here and not attached yet, else the task's.
    std::shared_ptr<IOxCvExtension> GetRecurrence(bool quiet, bool& isNew);

    void DlgConfigInitialize();
    void DlgConfigValidate(bool& allow);
    void DlgConfigUpdate();
    void DlgConfigCancel(bool& allow);

    // The buttons' work, reached by their clicks.
    void EditRecurrence();
    void DeleteTask();
    void SelectInList();

protected:
    void InitializeForm() override;

private:
    void Edited();
    void StartDateChanged();
    void StatusChanged();
    void PercentChanged();
    void ReminderBoxChanged();
    void ShowRecurrenceInfo();
    void FocusWithError(QWidget* edit);
    QString HostCaption() const;

    TOxTaskEditorPlugIn* FPlugIn = nullptr;
    QPointer<TFormOxBase> FHost;
    TOxRQId FRelshipId;
    bool FLoading = false;
    bool FModified = false;
    bool FDeleted = false;
    bool FCompletedNow = false;
    bool FHasReminder = false;
    // Whether the reminder date edit shows a date of the task's own.
    bool FReminderDateSet = false;
    QDate FPreviousStart;
    std::shared_ptr<IOxCvExtension> FPendingRecurrence;

    QWidget* FTitleHolder;
    QLineEdit* FTitle;
    QWidget* FRecurInfoHolder;
    QLabel* FRecurInfo;
    QWidget* FTaskControls;
    QDateEdit* FStartDate;
    QDateEdit* FFinishDate;
    QSpinBox* FPercent;
    QComboBox* FStatus;
    QComboBox* FPriority;
    QCheckBox* FReminder;
    QDateEdit* FReminderDate;
    QTimeEdit* FReminderTime;
    QLineEdit* FOwner;
    QPushButton* FRecurrence;
    QPushButton* FDelete;
    QPushButton* FSelectInList;
    QList<QPair<QWidget*, QPair<int, QString>>> FCaptions;
};

// The tasks handler's plug-in of the item-properties dialog: a "Task" page
// when the dialog edits exactly one id.
class TOxTaskEditorPlugIn : public TOxBaseEditorPlugIn {
public:
    TOxTaskEditorPlugIn();
    ~TOxTaskEditorPlugIn() override;

    void SetIds(const TOxRQIdList& ids);
    void SetItemIds(const TOxRQIdList* ids) override;
    void SetHost(TFormOxBase* host) { FForm->SetHost(host); }
    void SetHost(QWidget* host) override;
    bool GetModified() const { return FForm->Modified(); }
    bool GetModified() override { return FForm->Modified(); }
    void SetModified(bool modified) override { FForm->SetModified(modified); }
    void SetOnModified(const TModifiedEvent& event) override;
    // Adds the page to the dialog's page control and makes it the active one.
    void AddPages(QTabWidget* pageControl) override;
    bool DlgConfigValidate() override;
    // Nothing once the page deleted the task.
    void DlgConfigUpdate() override;
    void DlgConfigCancel(bool& allow) override;
    bool IsTaskDeleted() const { return FForm->Deleted(); }
    TFormTaskEditor* Form() const { return FForm.get(); }
    // An edit of one of the controls.
    std::function<void(TOxTaskEditorPlugIn* plugIn)> OnModified;

private:
    bool OneId() const { return FIds.size() == 1; }

    std::unique_ptr<TFormTaskEditor> FForm;
    // The panels while lent to a dialog's page, which may go first.
    QList<QPointer<QWidget>> FLent;
    QList<TOxRQId> FIds;
};
