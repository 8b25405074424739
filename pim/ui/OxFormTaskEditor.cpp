/*
 * Edits one task, either on its own form or inside a tabbed host dialog to which the plug-in lends
 * the form's panels. DlgConfigInitialize loads the task of the assigned relationship into the
 * controls, DlgConfigValidate checks them, DlgConfigUpdate writes them back and commits, and
 * DlgConfigCancel discards what is uncommitted. The change handlers keep dates, status, percentage
 * and reminder in step and report edits through Edited; FLoading mutes them while code, not the
 * user, sets a control. A new recurrence waits in FPendingRecurrence until its dialog is accepted.
 */
#include "OxFormTaskEditor.h"

#include "OxDataModule.h"
#include "OxFormRecurrenceEdit.h"
#include "OxLocalize.h"
#include "OxUAlarmAlerter.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"
#include "OxUTaskEditorPlugIn.h"
#include "OxUTasksCmdH.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

TOxDateTime DateOf(const QDateEdit* edit)
{
    return TOxDateTime::FromDate(edit->date());
}

// Gives null for an empty pointer as well as for an extension of another kind. The result is
// borrowed: the caller's shared pointer has to outlive it.
IOxCvRecurrenceExtn* AsRecurrence(const std::shared_ptr<IOxCvExtension>& extension)
{
    return dynamic_cast<IOxCvRecurrenceExtn*>(extension.get());
}

// A time typed over the whole box starts in its first section: typed over
// the whole text, the box refused the hour's digits and "14:30" kept the old
// hour.
class TOxTypeFromFirstSection : public QObject {
public:
    // The edit is the parent, so the filter is destroyed with it and the creator need not keep the
    // pointer.
    explicit TOxTypeFromFirstSection(QDateTimeEdit* edit)
        : QObject(edit)
        , FEdit(edit)
    {
        edit->installEventFilter(this);
    }

protected:
    // The key is not swallowed: the filter just moves the selection to the first section, and the
    // edit then handles the digit itself. With "08:00" fully selected, typing 1 therefore starts
    // in the hours.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            QLineEdit* line = FEdit->findChild<QLineEdit*>();
            // Keys such as Shift carry no text, so the empty test has to come before at(0). A
            // partial selection is left alone, because the user has then chosen a section already.
            if (!text.isEmpty() && text.at(0).isDigit() && line && line->hasSelectedText()
                && line->selectedText() == line->text())
                FEdit->setSelectedSection(FEdit->sectionAt(0));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDateTimeEdit* FEdit;
};

} // namespace

// Builds three holders: title, recurrence info and task controls. The last two can be moved to
// another parent by the plug-in. Signals are connected at the end, so setting up ranges and
// initial states runs no handler.
TFormTaskEditor::TFormTaskEditor(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormTaskEditor"));
    auto* outer = new QVBoxLayout(this);
    // The label starts empty; its text id and default text are kept in FCaptions until
    // InitializeForm writes them.
    const auto caption = [this](QWidget* owner, int id, const QString& text) {
        auto* label = new QLabel(owner);
        FCaptions.append({ label, { id, text } });
        return label;
    };
    const auto dateEdit = [this](QWidget* owner, const QString& name) {
        auto* edit = new QDateEdit(owner);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        // No lower bound on the edit: an earlier stored date would be changed
        // silently; OK refuses a start before the earliest date instead.
        return edit;
    };

    FTitleHolder = new QWidget(this);
    FTitleHolder->setObjectName(QStringLiteral("pnlTitleHolder"));
    auto* title = new QFormLayout(FTitleHolder);
    title->setContentsMargins(0, 0, 0, 0);
    FTitle = new QLineEdit(FTitleHolder);
    FTitle->setObjectName(QStringLiteral("TitleEdit"));
    FTitle->setMaxLength(250);
    title->addRow(caption(FTitleHolder, 0, QStringLiteral("Title:")), FTitle);
    outer->addWidget(FTitleHolder);

    FRecurInfoHolder = new QWidget(this);
    FRecurInfoHolder->setObjectName(QStringLiteral("PnlRecurInfoHolder"));
    auto* recurHolder = new QVBoxLayout(FRecurInfoHolder);
    recurHolder->setContentsMargins(0, 0, 0, 0);
    auto* recurPanel = new QWidget(FRecurInfoHolder);
    recurPanel->setObjectName(QStringLiteral("PnlRecurInfo"));
    auto* recurLayout = new QVBoxLayout(recurPanel);
    FRecurInfo = new QLabel(recurPanel);
    FRecurInfo->setObjectName(QStringLiteral("LblRecurInfo"));
    FRecurInfo->setWordWrap(true);
    // Plain text keeps a description that happens to contain markup characters from being rendered
    // as rich text.
    FRecurInfo->setTextFormat(Qt::PlainText);
    recurLayout->addWidget(FRecurInfo);
    recurHolder->addWidget(recurPanel);
    // Hidden until ShowRecurrenceInfo finds a recurrence. AddPages reads this explicit hidden
    // state when it moves the holder.
    FRecurInfoHolder->hide();
    outer->addWidget(FRecurInfoHolder);

    FTaskControls = new QWidget(this);
    FTaskControls->setObjectName(QStringLiteral("pnlTaskControls"));
    auto* controls = new QFormLayout(FTaskControls);
    FStartDate = dateEdit(FTaskControls, QStringLiteral("StartDateEdit"));
    controls->addRow(caption(FTaskControls, 0, QStringLiteral("Start date:")), FStartDate);
    FFinishDate = dateEdit(FTaskControls, QStringLiteral("FinishDateEdit"));
    controls->addRow(caption(FTaskControls, 0, QStringLiteral("Finish date:")), FFinishDate);
    FPercent = new QSpinBox(FTaskControls);
    FPercent->setObjectName(QStringLiteral("PercentCmplEdit"));
    FPercent->setRange(0, 100);
    // The arrows go 0, 20, 40 and so on, while values in between can still be typed.
    FPercent->setSingleStep(20);
    controls->addRow(caption(FTaskControls, 0, QStringLiteral("% Complete:")), FPercent);
    FStatus = new QComboBox(FTaskControls);
    FStatus->setObjectName(QStringLiteral("StatusEdit"));
    controls->addRow(caption(FTaskControls, 0, QStringLiteral("Status:")), FStatus);
    FPriority = new QComboBox(FTaskControls);
    FPriority->setObjectName(QStringLiteral("PriorityEdit"));
    controls->addRow(caption(FTaskControls, 0, QStringLiteral("Priority:")), FPriority);
    FReminder = new QCheckBox(FTaskControls);
    FReminder->setObjectName(QStringLiteral("ReminderCkBox"));
    FCaptions.append({ FReminder, { 0, QStringLiteral("Reminder:") } });
    auto* reminderRow = new QHBoxLayout;
    FReminderDate = dateEdit(FTaskControls, QStringLiteral("ReminderDateEdit"));
    FReminderTime = new QTimeEdit(FTaskControls);
    FReminderTime->setObjectName(QStringLiteral("ReminderTimeEdit"));
    FReminderTime->setDisplayFormat(QStringLiteral("HH:mm"));
    new TOxTypeFromFirstSection(FReminderTime);
    reminderRow->addWidget(FReminderDate);
    reminderRow->addWidget(FReminderTime);
    controls->addRow(FReminder, reminderRow);
    FOwner = new QLineEdit(FTaskControls);
    FOwner->setObjectName(QStringLiteral("OwnerEdit"));
    FOwner->setMaxLength(100);
    controls->addRow(caption(FTaskControls, 0, QStringLiteral("Owner:")), FOwner);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& name, int id, const QString& text) {
        auto* b = new QPushButton(FTaskControls);
        b->setObjectName(name);
        FCaptions.append({ b, { id, text } });
        buttons->addWidget(b);
        return b;
    };
    FRecurrence = button(QStringLiteral("BtnRecurrence"), 0, QStringLiteral("Recurrence"));
    FDelete = button(QStringLiteral("BtnDelete"), 0, QStringLiteral("&Delete"));
    FSelectInList = button(QStringLiteral("btnSelectInList"), 0, QStringLiteral("Select in List"));
    buttons->addStretch();
    controls->addRow(buttons);
    outer->addWidget(FTaskControls);
    outer->addStretch();
    // Matches the unchecked reminder box. The Select in List button is enabled once
    // DlgConfigInitialize has loaded a task.
    FReminderDate->setEnabled(false);
    FReminderTime->setEnabled(false);
    FSelectInList->setEnabled(false);

    connect(FStartDate, &QDateEdit::dateChanged, this, [this] { StartDateChanged(); });
    connect(FStatus, &QComboBox::currentIndexChanged, this, [this] { StatusChanged(); });
    connect(FPercent, &QSpinBox::valueChanged, this, [this] { PercentChanged(); });
    connect(FReminder, &QCheckBox::toggled, this, [this] { ReminderBoxChanged(); });
    connect(FFinishDate, &QDateEdit::dateChanged, this, [this] { Edited(); });
    connect(FPriority, &QComboBox::currentIndexChanged, this, [this] { Edited(); });
    // A date the user picks counts as set: ReminderBoxChanged then no longer replaces it with the
    // start date, and StartDateChanged includes it when the start moves. Dates set by code under
    // FLoading do not raise the flag here.
    connect(FReminderDate, &QDateEdit::dateChanged, this, [this] {
        if (!FLoading)
            FReminderDateSet = true;
        Edited();
    });
    connect(FReminderTime, &QTimeEdit::timeChanged, this, [this] { Edited(); });
    // textEdited is not emitted by setText, so loading the owner's name does not count as an edit.
    connect(FOwner, &QLineEdit::textEdited, this, [this] { Edited(); });
    connect(FRecurrence, &QPushButton::clicked, this, [this] { EditRecurrence(); });
    connect(FDelete, &QPushButton::clicked, this, [this] { DeleteTask(); });
    connect(FSelectInList, &QPushButton::clicked, this, [this] { SelectInList(); });
}

void TFormTaskEditor::InitializeForm()
{
    setWindowTitle(QStringLiteral("Task Details"));
    for (const auto& [control, text] : FCaptions) {
        // Captions without a text id of their own stay as they are.
        const QString localised = text.first ? GetLocalizedText(text.first, text.second) : text.second;
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(localised);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(localised);
    }
    // Clearing and refilling the boxes changes their current index, which would otherwise run
    // StatusChanged and Edited. The former flag is put back rather than cleared, so a call made
    // during loading stays muted afterwards.
    const bool loading = std::exchange(FLoading, true);
    QStringList statuses;
    // The status list has to be in the order of the stored values, because the box index is loaded
    // from and saved as the status itself.
    TOxTasksCmdH::GetStatusTexts(statuses);
    FStatus->clear();
    FStatus->addItems(statuses);
    FPriority->clear();
    // Priorities 0 to 4 are added in order, so that the box index equals the stored priority.
    for (quint8 priority = 0; priority <= 4; ++priority)
        FPriority->addItem(GetTaskPriorityText(priority));
    FLoading = loading;
}

// Common end of the change handlers: marks the form modified and passes the news to the plug-in,
// if one is attached. Silent while code fills the controls.
void TFormTaskEditor::Edited()
{
    if (FLoading)
        return;
    FModified = true;
    if (FPlugIn && FPlugIn->OnModified)
        FPlugIn->OnModified(FPlugIn);
}

// Walks from the relationship to its item and on to the task, anew on each call, so no reference
// to the task is kept between calls. With quiet set, a failed step returns null; otherwise it
// raises an error. The two Raise calls must not return, since the lines after them dereference the
// pointer.
std::shared_ptr<IOxCvTaskItem> TFormTaskEditor::GetTask(bool quiet)
{
    if (FRelshipId == NullRQId) {
        if (quiet)
            return nullptr;
        throw EOxCmdHException(QStringLiteral("TFormTaskEditor: No task assigned"), 300);
    }
    auto relationship = FindRelship(FRelshipId);
    if (!relationship) {
        if (quiet)
            return nullptr;
        RaiseRelshipNotFound(FRelshipId);
    }
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item) {
        if (quiet)
            return nullptr;
        RaiseItemNotFound(relationship->GetToItemRQId());
    }
    // The item type is tested before the cast, so an item of another type gives null here and
    // error 302 when not quiet.
    auto task = item->GetItemType() == OxItemTypeTask ? std::dynamic_pointer_cast<IOxCvTaskItem>(item) : nullptr;
    if (!task && !quiet)
        throw EOxCmdHException(QStringLiteral("Item is not a task."), 302);
    return task;
}

// A recurrence still being created takes precedence over the stored one, and isNew tells the
// caller which of the two it got. Returns null when the quiet lookup finds no task; without quiet,
// GetTask's errors pass through.
std::shared_ptr<IOxCvExtension> TFormTaskEditor::GetRecurrence(bool quiet, bool& isNew)
{
    isNew = FPendingRecurrence != nullptr;
    if (isNew)
        return FPendingRecurrence;
    auto task = GetTask(quiet);
    return task ? GetRecurrenceExtn(std::dynamic_pointer_cast<IOxCvItem>(task)) : nullptr;
}

// Needs the relationship id to be set first. Errors are shown to the user, not passed on, so the
// caller cannot tell a failed load from a good one by an exception.
void TFormTaskEditor::DlgConfigInitialize()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FLoading = true;
    // Runs on every way out, so neither the wait cursor nor the muted handlers outlast the load.
    const auto restore = qScopeGuard([this] {
        FLoading = false;
        QApplication::restoreOverrideCursor();
    });
    // State left from an earlier load is cleared first; a leftover pending recurrence would
    // otherwise show up for the task loaded now.
    FDeleted = false;
    FCompletedNow = false;
    FModified = false;
    FPendingRecurrence.reset();
    try {
        auto task = GetTask(false);
        auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
        auto relationship = FindRelship(FRelshipId);
        const QString caption = relationship ? relationship->GetCaption() : QString();
        FTitle->setText(caption);
        setWindowTitle(GetLocalizedText(1153, QStringLiteral("Task:")) + QLatin1Char(' ') + caption);

        const QDate today = UtcToLocal(NowUtc()).Date();
        // Missing dates are set on the task itself, not just in the controls: opened on 10 March,
        // an undated task gets 10 March as its start and 11 March as its finish. They remain
        // uncommitted until DlgConfigUpdate.
        if (task->GetStartDate().IsNull())
            task->SetStartDate(TOxDateTime::FromDate(today));
        if (task->GetFinishDate().IsNull())
            task->SetFinishDate(TOxDateTime::FromDate(today.addDays(1)));
        FStartDate->setDate(task->GetStartDate().Date());
        FFinishDate->setDate(task->GetFinishDate().Date());
        // The base from which StartDateChanged measures the user's first change.
        FPreviousStart = FStartDate->date();

        // Status and percentage are loaded while the handlers are muted, so a stored pair appears
        // as it is, without one adjusting the other.
        FStatus->setCurrentIndex(task->GetStatus());
        FPriority->setCurrentIndex(task->GetPriority());
        FOwner->setText(task->GetTaskOwnerName());
        FPercent->setValue(task->GetPercentCmpl());

        TOxTasksCmdH* handler = TOxTasksCmdH::Instance();
        // Without a tasks handler the task is treated as having no reminder.
        auto alarm = handler ? handler->GetTaskReminder(item->GetRQId()) : nullptr;
        FHasReminder = alarm != nullptr;
        // An inactive alarm leaves the box unchecked but still supplies the date and time, and
        // since the date counts as set, ticking the box again brings the old reminder back.
        FReminder->setChecked(alarm && alarm->GetActive());
        FReminderDateSet = alarm != nullptr;
        if (alarm) {
            FReminderDate->setDate(alarm->GetAlarmTime().Date());
            FReminderTime->setTime(alarm->GetAlarmTime().Time());
        } else {
            // Just a proposal: the start date at 08:00. FReminderDateSet stays false, so the date
            // is taken from the start date again when the box is first ticked.
            FReminderDate->setDate(FStartDate->date());
            FReminderTime->setTime(QTime(8, 0));
        }
        // Set here directly because ReminderBoxChanged returns early during loading.
        FReminderDate->setEnabled(FReminder->isChecked());
        FReminderTime->setEnabled(FReminder->isChecked());
        ShowRecurrenceInfo();
        FDelete->setEnabled(true);
        FSelectInList->setEnabled(true);
        setProperty("HelpContext", HelpContext);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TFormTaskEditor::FocusWithError(QWidget* edit)
{
    edit->setFocus();
    if (auto* date = qobject_cast<QDateEdit*>(edit))
        date->selectAll();
}

// Writes nothing to the task. The outcome lies in allow: a wrong date refuses, a reminder in the
// past is left to the user, and an exception also refuses.
void TFormTaskEditor::DlgConfigValidate(bool& allow)
{
    allow = true;
    try {
        // An unchecked box passes a null time, so the date left in the disabled controls plays no
        // part in the check.
        const TOxDateTime reminder = FReminder->isChecked()
            ? TOxDateTime::FromDate(FReminderDate->date(), FReminderTime->time())
            : TOxDateTime();
        const TOxTaskEditorCheck check = OxCheckTaskEditor(DateOf(FStartDate), DateOf(FFinishDate), reminder,
            FStatus->currentIndex() == OxTaskStatusCompleted, UtcToLocal(NowUtc()));
        switch (check) {
        case tecOk:
            break;
        case tecInvalidStart:
        case tecFinishBeforeStart:
            OxMessageDlg(OxTaskEditorCheckText(check), mtError, mbOK);
            FocusWithError(check == tecInvalidStart ? FStartDate : FFinishDate);
            allow = false;
            break;
        case tecAskReminderInPast:
            // This case is a question: OK keeps the past reminder and lets the dialog go on, any
            // other answer sends the user back to the reminder date.
            allow = OxMessageDlg(OxTaskEditorCheckText(check), mtWarning, mbOK | mbCancel) == mrOk;
            if (!allow) {
                if (auto* pages = qobject_cast<QTabWidget*>(FHost ? FHost->findChild<QTabWidget*>() : nullptr))
                    pages->setCurrentIndex(0);
                FReminderDate->setFocus();
            }
            break;
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        allow = false;
    }
}

// Looks for the host's name edit under two object names in turn and falls back to the localised
// "Reminder" text. An edit that is found but blank gives an empty string, which DlgConfigUpdate
// replaces itself.
QString TFormTaskEditor::HostCaption() const
{
    auto* caption = FHost ? FHost->findChild<QLineEdit*>(QStringLiteral("edName")) : nullptr;
    if (!caption && FHost)
        caption = FHost->findChild<QLineEdit*>(QStringLiteral("edtCaption"));
    return caption ? caption->text() : GetLocalizedText(1171, QStringLiteral("Reminder"));
}

// Moves the controls into the task, then brings the reminder alarm in line, commits, and informs
// the tasks handler last. An error on the way is shown and skips the remaining steps, the commit
// included if it was not yet reached.
void TFormTaskEditor::DlgConfigUpdate()
{
    try {
        auto task = GetTask(false);
        auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
        // Read before SetStatus overwrites it, because FCompletedNow needs the change: going from
        // an open status to completed gives true, saving an already completed task again gives
        // false.
        const quint8 oldStatus = task->GetStatus();
        const quint8 status = quint8(FStatus->currentIndex());
        task->SetStartDate(DateOf(FStartDate));
        task->SetFinishDate(DateOf(FFinishDate));
        task->SetStatus(status);
        task->SetPriority(quint8(FPriority->currentIndex()));
        task->SetTaskOwnerName(TrimText(FOwner->text()));
        task->SetPercentCmpl(qint16(FPercent->value()));
        FCompletedNow = status == OxTaskStatusCompleted && oldStatus != OxTaskStatusCompleted;

        TOxTasksCmdH* handler = TOxTasksCmdH::Instance();
        auto alarm = handler ? handler->GetTaskReminder(item->GetRQId()) : nullptr;
        if (FReminder->isChecked()) {
            // An alarm is created only when the task has none; an inactive one from earlier is
            // reused. The new alarm is embedded in the task under a caption made unique among its
            // embedded children.
            if (!alarm) {
                QString caption = HostCaption();
                if (caption.isEmpty())
                    caption = GetLocalizedText(1171, QStringLiteral("Reminder"));
                caption = MakeChildCaptionUnique(*item, caption, OxNaturesEmbedding, nullptr);
                std::shared_ptr<IOxCvItem> alarmItem;
                std::shared_ptr<IOxCvRelationship> embedding;
                CreateChildItemOfType(OxItemTypeAlarm, item, caption, alarmItem, embedding, OxNatureEmbedding);
                alarm = std::dynamic_pointer_cast<IOxCvAlarmItem>(alarmItem);
                FHasReminder = true;
            }
            alarm->SetAlarmTime(TOxDateTime::FromDate(FReminderDate->date(), FReminderTime->time()));
            // A null time clears an earlier snooze, which would refer to the former alarm time.
            alarm->SetAlarmSnoozeUntil(TOxDateTime());
            alarm->SetAlarmSeverity(task->GetPriority());
            // A ticked reminder on a completed task is stored with its date and time but inactive.
            alarm->SetActive(status != OxTaskStatusCompleted);
            task->SetReminderSuspended(false);
        } else if (alarm) {
            // Unticking does not delete the alarm: its pending alert is withdrawn and it is
            // switched off, so its date and time are there at the next load.
            if (TOxAlarmAlerter* alerter = TOxAlarmAlerter::Instance())
                alerter->RemoveReminder(TOxTasksCmdH::ReminderEventId(std::dynamic_pointer_cast<IOxCvItem>(alarm)));
            if (alarm->GetActive()) {
                alarm->SetActive(false);
                alarm->SetAlarmSnoozeUntil(TOxDateTime());
                task->SetReminderSuspended(false);
            }
        }
        // The commit comes before the handler calls, so UpdateReminder and TaskEdited work with
        // saved data.
        CommitMainUpdates();
        if (handler && alarm && alarm->GetActive())
            handler->UpdateReminder(item);
        if (handler)
            handler->TaskEdited(*this);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Allows closing in every case. Discarding also takes back default dates that DlgConfigInitialize
// put on the task.
void TFormTaskEditor::DlgConfigCancel(bool& allow)
{
    FPendingRecurrence.reset();
    DiscardMainUpdates();
    allow = true;
}

// Hands the finish date, the reminder date and the recurrence range to OxShiftTaskDates together
// with the old and new start, then writes the results back when it reports a change.
void TFormTaskEditor::StartDateChanged()
{
    if (FLoading)
        return;
    TOxTaskEditorDates dates;
    dates.Finish = DateOf(FFinishDate);
    // A reminder date that is a mere proposal stays out of the calculation and is not written back
    // below.
    if (FReminderDateSet)
        dates.ReminderDate = DateOf(FReminderDate);
    bool isNew = false;
    // A quiet lookup: a task that has gone in the meantime means no range here, not an exception
    // out of a signal handler.
    auto recurrence = GetRecurrence(true, isNew);
    IOxCvRecurrenceExtn* range = AsRecurrence(recurrence);
    if (range) {
        dates.RangeStart = range->GetStartDate();
        dates.RangeFinish = range->GetFinishDate();
    }
    const TOxDateTime previous = FPreviousStart.isValid() ? TOxDateTime::FromDate(FPreviousStart) : TOxDateTime();
    if (OxShiftTaskDates(dates, previous, DateOf(FStartDate))) {
        // Muted so that the two setDate calls raise no edits of their own; the single Edited at
        // the end reports the whole change.
        FLoading = true;
        FFinishDate->setDate(dates.Finish.Date());
        if (FReminderDateSet)
            FReminderDate->setDate(dates.ReminderDate.Date());
        FLoading = false;
        if (range) {
            // The range setters run only for dates that exist and differ, so an unaffected
            // recurrence is not touched.
            if (!dates.RangeStart.IsNull() && dates.RangeStart != range->GetStartDate())
                range->SetStartDate(dates.RangeStart);
            if (!dates.RangeFinish.IsNull() && dates.RangeFinish != range->GetFinishDate())
                range->SetFinishDate(dates.RangeFinish);
            ShowRecurrenceInfo();
        }
    }
    // Updated even when nothing was shifted, so each change is measured from the date last shown.
    // Going from 1 May to 3 May and then to 4 May passes the pairs 1/3 and 3/4, not 1/4.
    FPreviousStart = FStartDate->date();
    Edited();
}

// The status leads and the percentage follows. The new percentage is set with the handlers muted,
// because PercentChanged would otherwise map it back and could alter the status just chosen.
void TFormTaskEditor::StatusChanged()
{
    if (FLoading)
        return;
    const int percent = OxTaskPercentForStatus(FStatus->currentIndex(), FPercent->value());
    if (percent != FPercent->value()) {
        FLoading = true;
        FPercent->setValue(percent);
        FLoading = false;
    }
    Edited();
}

// Counterpart of StatusChanged: here the percentage leads, and muting keeps StatusChanged from
// replacing the number just entered.
void TFormTaskEditor::PercentChanged()
{
    if (FLoading)
        return;
    const int status = OxTaskStatusForPercent(FPercent->value(), FStatus->currentIndex());
    if (status != FStatus->currentIndex()) {
        FLoading = true;
        FStatus->setCurrentIndex(status);
        FLoading = false;
    }
    Edited();
}

void TFormTaskEditor::ReminderBoxChanged()
{
    if (FLoading)
        return;
    FReminderDate->setEnabled(FReminder->isChecked());
    FReminderTime->setEnabled(FReminder->isChecked());
    // The first tick proposes the current start date; later ticks keep the date there is. The flag
    // is set by hand because the date's own handler ignores changes made under FLoading, and from
    // then on the reminder takes part when the start date moves.
    if (FReminder->isChecked() && !FReminderDateSet) {
        FLoading = true;
        FReminderDate->setDate(FStartDate->date());
        FLoading = false;
        FReminderDateSet = true;
    }
    Edited();
}

// Includes a recurrence that is still pending. The quiet lookup hides the panel when there is no
// task or no recurrence.
void TFormTaskEditor::ShowRecurrenceInfo()
{
    bool isNew = false;
    auto recurrence = GetRecurrence(true, isNew);
    FRecurInfoHolder->setVisible(recurrence != nullptr);
    FRecurInfo->setText(recurrence ? GetRecurrenceDescription(recurrence) : QString());
}

// Opens the recurrence dialog on the pending, the stored or a newly made recurrence, and
// afterwards decides whether it joins the task, is erased or is dropped.
void TFormTaskEditor::EditRecurrence()
{
    try {
        auto task = GetTask(false);
        auto item = std::dynamic_pointer_cast<IOxCvItem>(task);
        bool isNew = false;
        auto recurrence = GetRecurrence(false, isNew);
        if (!recurrence) {
            // The new recurrence starts as daily with interval 1 and no end, with the range dates
            // taken from the controls rather than from the stored task. It is kept as pending and
            // not yet added to the task, so a cancel leaves nothing to remove from it.
            recurrence = item->GetAllReposContext()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeRecurrence);
            recurrence->SetLoaded(true);
            recurrence->SetId(NewGUIDString());
            recurrence->SetItemId(item->GetRQId().EntityId);
            recurrence->SetCreatedTimestamp(NowUtc());
            IOxCvRecurrenceExtn* fields = AsRecurrence(recurrence);
            fields->SetRecurrenceType(OxRecurrenceDaily);
            fields->SetRecurrenceSubtype(0);
            fields->SetInterval(1);
            fields->SetFinishType(OxRecurrenceFinishNever);
            fields->SetStartDate(DateOf(FStartDate));
            fields->SetFinishDate(DateOf(FFinishDate));
            fields->SetNumOccurrences(0);
            FPendingRecurrence = recurrence;
            isNew = true;
        }
        // With a host, the panels are shown in its window, so the dialog takes that window as its
        // parent.
        std::unique_ptr<TFormRecurrenceEdit> dialog(TFormOxBase::Create<TFormRecurrenceEdit>(
            FHost ? static_cast<QWidget*>(FHost.data()) : static_cast<QWidget*>(this)));
        // A new recurrence is handed over as an object because it does not belong to the task yet;
        // an existing one goes by its id.
        if (isNew)
            dialog->SetExtension(recurrence);
        else
            dialog->SetExtnRQId(recurrence->GetRQId());
        const bool ok = dialog->ShowModal() == mrOk;
        dialog.reset();
        // On OK, type "none" means no recurrence: a new one is simply not added, a stored one is
        // erased. On cancel a new one is dropped, while for a stored one the uncommitted changes
        // are discarded. Once added, it is no longer pending, since GetRecurrence then finds it
        // through the task.
        if (ok && isNew) {
            if (AsRecurrence(recurrence)->GetRecurrenceType() != OxRecurrenceNone)
                item->GetExtensions().Add(recurrence);
            FPendingRecurrence.reset();
        } else if (ok) {
            if (AsRecurrence(recurrence)->GetRecurrenceType() == OxRecurrenceNone)
                recurrence->Erase();
            FPendingRecurrence.reset();
        } else if (isNew) {
            FPendingRecurrence.reset();
        } else {
            DiscardMainUpdates();
        }
        ShowRecurrenceInfo();
        if (FPlugIn && FPlugIn->OnModified)
            FPlugIn->OnModified(FPlugIn);
        FModified = true;
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Deletes nothing directly: it raises FDeleted and passes the form to TaskEdited. When the task
// can no longer be found, it skips the question and only closes the dialog.
void TFormTaskEditor::DeleteTask()
{
    if (GetTask(true)) {
        if (OxMessageDlg(GetLocalizedText(1173, QStringLiteral("Are you sure you want to delete this task?")),
                mtConfirmation, mbYes | mbNo)
            != mrYes)
            return;
        // Set before TaskEdited and before the dialog closes: the plug-in's DlgConfigUpdate checks
        // it, and would otherwise write the page back to the deleted task after the mrOk below.
        FDeleted = true;
        // Nothing of the page is written: what it set up for showing goes too.
        FPendingRecurrence.reset();
        DiscardMainUpdates();
        if (TOxTasksCmdH* handler = TOxTasksCmdH::Instance())
            handler->TaskEdited(*this);
    }
    if (FHost)
        FHost->SetModalResult(mrOk);
    else
        SetModalResult(mrOk);
}

// A missing task, handler or callback, a refusal and an exception all lead to the same message.
// Nothing happens while the application is exiting.
void TFormTaskEditor::SelectInList()
{
    if (DM1() && DM1()->IsExiting())
        return;
    auto task = GetTask(true);
    TOxTasksCmdH* handler = TOxTasksCmdH::Instance();
    bool selected = false;
    try {
        selected = task && handler && handler->OnSelectTaskInList
            && handler->OnSelectTaskInList(std::dynamic_pointer_cast<IOxCvItem>(task)->GetRQId());
    } catch (const std::exception&) {
        selected = false;
    }
    if (!selected)
        OxMessageDlg(GetLocalizedText(1179,
                         QStringLiteral("Unable to select task in task list. Please ensure that the checked list of "
                                        "repositories and task filter criteria are not excluding the task.")),
            mtInformation, mbOK);
    // Selecting in the list can bring another window forward, so the editor's window, the host if
    // there is one, is raised again afterwards.
    QWidget* front = FHost ? static_cast<QWidget*>(FHost.data()) : static_cast<QWidget*>(this);
    front->raise();
    front->activateWindow();
    FSelectInList->setFocus();
}

// The back link lets the form's Edited report through this plug-in's OnModified.
TOxTaskEditorPlugIn::TOxTaskEditorPlugIn()
    : FForm(TFormOxBase::Create<TFormTaskEditor>())
{
    FForm->SetPlugIn(this);
}

// The panels may sit in a host's sheet that was destroyed earlier with its children. QPointer is
// null by then, and deleting null does nothing, so no panel is deleted twice.
TOxTaskEditorPlugIn::~TOxTaskEditorPlugIn()
{
    // The lent panels go with the form, wherever they were shown.
    for (const QPointer<QWidget>& panel : FLent)
        delete panel.data();
}

void TOxTaskEditorPlugIn::SetIds(const TOxRQIdList& ids)
{
    FIds.clear();
    for (int i = 0; i < ids.GetCount(); ++i)
        FIds << *ids.GetItem(i);
}

// A null list reaches the base class but leaves the ids taken over earlier in place.
void TOxTaskEditorPlugIn::SetItemIds(const TOxRQIdList* ids)
{
    TOxBaseEditorPlugIn::SetItemIds(ids);
    if (ids)
        SetIds(*ids);
}

// A host of another class becomes null for the form, which then acts as its own window for
// closing, raising and dialogs.
void TOxTaskEditorPlugIn::SetHost(QWidget* host)
{
    TOxBaseEditorPlugIn::SetHost(host);
    FForm->SetHost(qobject_cast<TFormOxBase*>(host));
}

// Wraps the host's event so that the form can fire it without knowing its type. The event is
// captured by value, and an empty one is ignored on each call.
void TOxTaskEditorPlugIn::SetOnModified(const TModifiedEvent& event)
{
    TOxBaseEditorPlugIn::SetOnModified(event);
    OnModified = [this, event](TOxTaskEditorPlugIn*) {
        if (event)
            event(this);
    };
}

// Adds the task page only for a single id; with none or several the control is left as it was. The
// id has to reach the form before DlgConfigInitialize, which looks the task up by it.
void TOxTaskEditorPlugIn::AddPages(QTabWidget* pageControl)
{
    if (!pageControl || !OneId())
        return;
    FForm->SetRelshipId(FIds.first());
    FForm->DlgConfigInitialize();
    auto* sheet = new QWidget(pageControl);
    sheet->setObjectName(QStringLiteral("tsTask"));
    sheet->setProperty("HelpContext", TFormTaskEditor::HelpContext);
    auto* layout = new QVBoxLayout(sheet);
    for (QWidget* panel : { FForm->RecurInfoHolder(), FForm->TaskControls() }) {
        // setParent hides a widget, so the state is read first and restored after. isHidden is
        // asked, not isVisible, because a panel of a form that is not on screen counts as not
        // visible even when it was never hidden. The recurrence panel thus stays hidden for a task
        // without one.
        const bool visible = !panel->isHidden();
        panel->setParent(sheet);
        panel->setVisible(visible);
        layout->addWidget(panel);
        // Remembered for the destructor, since the form is no longer the panels' parent.
        FLent << panel;
    }
    layout->addStretch();
    pageControl->setCurrentIndex(pageControl->addTab(sheet, GetLocalizedText(1152, QStringLiteral("Task"))));
}

// Without exactly one task there is no page to check, so the host may go on.
bool TOxTaskEditorPlugIn::DlgConfigValidate()
{
    bool allow = true;
    if (OneId())
        FForm->DlgConfigValidate(allow);
    return allow;
}

// After DeleteTask the host still closes with mrOk and may ask for the update; a deleted task is
// skipped here.
void TOxTaskEditorPlugIn::DlgConfigUpdate()
{
    if (OneId() && !FForm->Deleted())
        FForm->DlgConfigUpdate();
}

// The form discards its uncommitted changes only when it edits a single task; otherwise the answer
// is simply yes.
void TOxTaskEditorPlugIn::DlgConfigCancel(bool& allow)
{
    allow = true;
    if (OneId())
        FForm->DlgConfigCancel(allow);
}
#include "moc_OxFormTaskEditor.cpp"
