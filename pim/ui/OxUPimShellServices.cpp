/*
 * Creates, registers and shuts down the command handlers for e-mail, tasks and notes, and owns the
 * spell-check settings, the alarm alerter and its sound player. A handler kind it does not manage
 * goes on to FPrevious, while the alarm and spell-check calls do their own part first and are then
 * passed on as well. Handlers are held by QPointer because the main window may own and free them,
 * whereas the alerter, player, settings and e-mail views are held by unique_ptr. Initialization
 * registers a handler before calling its Initialize; finalization calls Finalize, takes the
 * handler out of the registry and frees it only if it has no parent.
 */
#include "OxUPimShellServices.h"

#include "OxDMGlobalSettings.h"
#include "OxPaneNotes.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUCmdHooks.h"
#include "OxUSpellCheckSettings.h"
#include "OxXMLStore.h"

#include <QCoreApplication>
#include <QtDebug>

// Reminders and tasks.
#include "OxFormAlarmAlerter.h"
#include "OxFormMain.h"
#include "OxItemIcons.h"
#include "OxMainActions.h"
#include "OxSoundPlayer.h"
#include "OxFormOptions.h"
#include "OxFormNoteEditor.h"
#include "OxNoteSpellDialogs.h"
#include "OxUAlarmAlerter.h"
#include "OxUMiscWidgets.h"
#include "OxUTasksCmdH.h"

// Tasks pane and navigation pane.
#include "OxDataModule.h"
#include "OxUMCComProcsLookup.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

TOxPimShellServices::~TOxPimShellServices()
{
    // The QPointer is null if the main window has already freed the handler, and deleting null
    // does nothing, so no second delete can happen here.
    delete FNotesCmdH.data();
    // E-mail: windows left at the program's exit are not freed without an
    // application object.
    if (!QCoreApplication::instance())
        (void)FEmailViews.release();
    // The views were built on a reference to the e-mail handler, so they go before the handler is
    // deleted on the next line.
    FEmailViews.reset();
    delete FEmailCmdH.data();
    delete FTasksCmdH.data();
    // Freed at process exit without FreeAlarmAlerter (a test's window): a
    // window cannot go after the application object.
    if (FAlarmAlerter && !QCoreApplication::instance())
        (void)FAlarmAlerter->TakeWindow().release();
}

// E-mail and tasks are dealt with first and return, then foreign kinds go to FPrevious; what
// remains below is the start of the notes handler alone.
void TOxPimShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    // E-mail.
    if (kind == chkEmail) {
        // The main window becomes the handler's parent. Without one the handler has no parent, and
        // FinalizeCmdHandler has to delete it.
        QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
        auto* handler = new TOxEmailCmdH(window);
        FEmailCmdH = handler;
        FEmailViews = std::make_unique<TOxEmailViews>(*handler);
        // The views go with the handler (the main window frees it).
        QObject::connect(handler, &QObject::destroyed, [this] { FEmailViews.reset(); });
        SetCmdHandler(chkEmail, handler);
        handler->Initialize();
        return;
    }
    if (InitializeTasksCmdH(kind))
        return;
    if (kind != chkNotes) {
        FPrevious->InitializeCmdHandler(kind);
        return;
    }
    // The settings of the "Main" key the note editors follow.
    if (TDMLocators* locators = TDMLocators::Instance())
        WithUserSettings(*locators, false, [](TOxXMLStore& store) {
            TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("Main"), false);
            if (!key)
                return;
            // The interval may be stored as text or as a number. Both reads are tried and the
            // number is read last, so it wins if both succeed; a stored 10 becomes "10" and goes
            // through the same conversion as the text.
            QString value;
            if (key->TryReadString(QStringLiteral("SaveAutorecoveryEnabled"), value))
                OxAutoRecoverySettings().Enabled = OxAutoRecoveryEnabled(value);
            if (key->TryReadString(QStringLiteral("SaveAutorecoveryInterval"), value))
                OxAutoRecoverySettings().IntervalMs = OxAutoRecoveryIntervalMs(value);
            int minutes = 0;
            if (key->TryReadInteger(QStringLiteral("SaveAutorecoveryInterval"), minutes))
                OxAutoRecoverySettings().IntervalMs = OxAutoRecoveryIntervalMs(QString::number(minutes));
        });
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxNotesCmdH(window);
    FNotesCmdH = handler;
    SetCmdHandler(chkNotes, handler);
    handler->Initialize();
    // A thesaurus path set before this handler existed was only kept in FThesaurusFilePath, so it
    // is handed to the new pane here. This needs PaneNotes, which is why it follows Initialize.
    handler->PaneNotes()->SetThesaurusFilePath(FThesaurusFilePath);
    // The options dialog reaches the checker's options and the open editors.
    QPointer<TOxNotesCmdH> notes = handler;
    // These two hooks are static and can outlive the handler, so they hold it by QPointer and test
    // it on each call. False tells the caller that no spelling options were shown.
    TFormOptions::ShowSpellingOptions = [notes](QWidget* parent) {
        if (!notes || !notes->PaneNotes())
            return false;
        std::unique_ptr<TFormNoteSpellConfig> config(
            TFormOxBase::Create<TFormNoteSpellConfig>(*notes->PaneNotes(), parent));
        config->ShowModal();
        return true;
    };
    TFormOptions::ApplyAutoRecovery = [notes](bool enabled, int intervalMs) {
        // The shared settings change even when the notes handler is gone; the open editors are
        // updated in addition when it is alive.
        OxAutoRecoverySettings() = { enabled, intervalMs };
        if (notes)
            for (TFormNoteEditor* editor : notes->NoteEditors())
                editor->SetAutoRecovery(enabled, intervalMs);
    };
}

void TOxPimShellServices::FinalizeCmdHandler(TOxCmdHandlerKind kind)
{
    // E-mail.
    if (kind == chkEmail) {
        TOxEmailCmdH* handler = FEmailCmdH.data();
        if (!handler)
            return;
        // Closes the views.
        handler->Finalize();
        // Another handler may have been registered for this kind in the meantime, so the entry is
        // cleared only if it still names this one.
        if (CmdHandler(chkEmail) == handler)
            SetCmdHandler(chkEmail, nullptr);
        // The views refer to the handler and are freed first. If the handler is deleted below, its
        // destroyed signal resets the pointer again, which is harmless on an empty unique_ptr.
        FEmailViews.reset();
        if (!handler->parent())
            delete handler;
        return;
    }
    if (FinalizeTasksCmdH(kind))
        return;
    if (kind != chkNotes) {
        FPrevious->FinalizeCmdHandler(kind);
        return;
    }
    TOxNotesCmdH* handler = FNotesCmdH.data();
    if (!handler)
        return;
    handler->Finalize();
    if (CmdHandler(chkNotes) == handler)
        SetCmdHandler(chkNotes, nullptr);
    if (!handler->parent())
        delete handler;
}

// A notes or tasks kind whose handler does not exist here also falls through to FPrevious.
void TOxPimShellServices::InitializeCmdHandlerViews(TOxCmdHandlerKind kind)
{
    if (kind == chkNotes && FNotesCmdH)
        FNotesCmdH->InitializeViews();
    else if (kind == chkTasks && FTasksCmdH)
        FTasksCmdH->InitializeViews();
    else
        FPrevious->InitializeCmdHandlerViews(kind);
}

void TOxPimShellServices::CreateSpellCheckSettings()
{
    // The settings object is made once and kept, but loaded again on every call. If its
    // constructor throws, the pointer stays null and the next call tries again.
    if (!FSpellSettings) {
        try {
            FSpellSettings = std::make_unique<TOxSpellCheckSettings>();
        } catch (const std::exception& error) {
            qWarning() << error.what();
        }
    }
    if (FSpellSettings)
        if (TDMLocators* locators = TDMLocators::Instance())
            FSpellSettings->Load(*locators);
    FPrevious->CreateSpellCheckSettings();
}

void TOxPimShellServices::FreeSpellCheckSettings()
{
    FSpellSettings.reset();
    FPrevious->FreeSpellCheckSettings();
}

QString TOxPimShellServices::ThesaurusFilePath() const
{
    // A running pane's own path comes first, then the path last set here, and the system's en_US
    // thesaurus only when that path is empty.
    if (FNotesCmdH)
        return FNotesCmdH->PaneNotes()->ThesaurusFilePath();
    return FThesaurusFilePath.isEmpty() ? TOxThesaurus::SystemThesaurusPath(QStringLiteral("en_US"))
                                        : FThesaurusFilePath;
}

void TOxPimShellServices::SetThesaurusFilePath(const QString& path)
{
    // The path is kept even when a pane takes it at once, so that a notes handler made later
    // starts with it too.
    FThesaurusFilePath = path;
    if (FNotesCmdH)
        FNotesCmdH->PaneNotes()->SetThesaurusFilePath(path);
}

// Reminders and tasks.

namespace {

TFormMain* MainForm()
{
    return qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

} // namespace

void TOxPimShellServices::CreateAlarmAlerter()
{
    // The setup runs only while no alerter exists, so a repeated call does not replace the window
    // or the callbacks; it just goes on to FPrevious.
    if (!FAlarmAlerter) {
        try {
            FSoundPlayer = std::make_unique<TOxSoundPlayer>();
        } catch (const std::exception& error) {
            // Without a player reminders beep.
            qWarning() << error.what();
        }
        FAlarmAlerter = std::make_unique<TOxAlarmAlerter>();
        // A reminder's picture is its item's as the tree shows it: the handlers
        // hand the alerter the item's type.
        TFormAlarmAlerter::SetImageProvider([](int itemType) { return OxItemIcon(itemType); });
        // The raw pointer is used to set OwnerWindow and then given to the alerter, which owns the
        // window from SetWindow on.
        auto* alerterWindow = TFormOxBase::Create<TFormAlarmAlerter>(*FAlarmAlerter);
        // The main form is looked up at each call instead of being captured, so the alerter's
        // window does not keep a pointer to a form that may be gone.
        alerterWindow->OwnerWindow = [] { return static_cast<QWidget*>(MainForm()); };
        FAlarmAlerter->SetWindow(std::unique_ptr<IOxAlarmAlerterWindow>(alerterWindow));
        FAlarmAlerter->SetSoundPlayer(FSoundPlayer.get());
        FAlarmAlerter->ReminderSoundPath = QStringLiteral("alarm-clock-elapsed");
        FAlarmAlerter->OnBeep = [] { PlayBeep(0); };
        FAlarmAlerter->OnUserPrefChanged = [](TOxAlarmAlerter*, int pref, const QString& value) {
            TFormMain* form = MainForm();
            if (pref != OxAlarmPrefAskConfOnDismissAll || !form)
                return;
            // The value is saved only if it differs from the stored one without regard to case, so
            // "True" over "true" causes no write of the settings.
            TOxMainSettings& settings = form->Core().Settings();
            const QString name = QStringLiteral("AskConfAlmAlertDismissAll");
            if (settings.Value(name).compare(value, Qt::CaseInsensitive) == 0)
                return;
            settings.SetValue(name, value);
            settings.SaveSettings();
        };
        if (TFormMain* form = MainForm())
            form->Actions()->SetItemHandler(QStringLiteral("miViewRemindersClick"), [this] { ShowRemindersWindow(); });
    }
    FPrevious->CreateAlarmAlerter();
}

void TOxPimShellServices::SetAlarmAlerterActive(bool active)
{
    if (FAlarmAlerter)
        FAlarmAlerter->SetActive(active);
    FPrevious->SetAlarmAlerterActive(active);
}

void TOxPimShellServices::RescheduleAlarms()
{
    if (FAlarmAlerter)
        FAlarmAlerter->Pending().Reschedule();
    FPrevious->RescheduleAlarms();
}

void TOxPimShellServices::FreeAlarmAlerter()
{
    // The alerter was given a bare pointer to the sound player, so it must be freed before the
    // player.
    FAlarmAlerter.reset();
    FSoundPlayer.reset();
    FPrevious->FreeAlarmAlerter();
}

void TOxPimShellServices::SetAlarmReminderSound(const QString& path)
{
    // The desktop's alarm sound stands in for an empty setting.
    if (FAlarmAlerter && !path.isEmpty())
        FAlarmAlerter->ReminderSoundPath = path;
    FPrevious->SetAlarmReminderSound(path);
}

void TOxPimShellServices::SetAlarmAskDismissAll(bool ask)
{
    if (FAlarmAlerter) {
        // Restoring the setting is no change of the user's.
        auto report = std::move(FAlarmAlerter->OnUserPrefChanged);
        FAlarmAlerter->SetAskConfOnDismissAll(ask);
        FAlarmAlerter->OnUserPrefChanged = std::move(report);
    }
    FPrevious->SetAlarmAskDismissAll(ask);
}

void TOxPimShellServices::UpdateTaskReminder(const std::shared_ptr<IOxCvItem>& task)
{
    if (FAlarmAlerter && FTasksCmdH)
        FTasksCmdH->UpdateReminder(task);
    FPrevious->UpdateTaskReminder(task);
}

void TOxPimShellServices::ShowRemindersWindow()
{
    if (FAlarmAlerter && FAlarmAlerter->Window())
        FAlarmAlerter->Window()->ShowRestored();
}

// The result tells InitializeCmdHandler whether the kind was dealt with: false sends it on to the
// notes and FPrevious branches.
bool TOxPimShellServices::InitializeTasksCmdH(TOxCmdHandlerKind kind)
{
    if (kind != chkTasks)
        return false;
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxTasksCmdH(window);
    FTasksCmdH = handler;
    SetCmdHandler(chkTasks, handler);
    handler->Initialize();
    InstallTasksViews(*handler);
    return true;
}

bool TOxPimShellServices::FinalizeTasksCmdH(TOxCmdHandlerKind kind)
{
    if (kind != chkTasks)
        return false;
    TOxTasksCmdH* handler = FTasksCmdH.data();
    // A missing tasks handler still gives true, because the kind belongs here and must not be
    // passed on to FPrevious.
    if (!handler)
        return true;
    handler->Finalize();
    if (CmdHandler(chkTasks) == handler)
        SetCmdHandler(chkTasks, nullptr);
    if (!handler->parent())
        delete handler;
    return true;
}

// The tasks pane's pop-up menu and the navigation bar's Tasks buttons.
void TOxPimShellServices::InstallTasksViews(TOxTasksCmdH& handler)
{
    TDM1* dm = DM1();
    // The menu is optional: without a data module, or if its control is not a TOxMainActions, the
    // handler's GridPopupMenu is left as it was.
    if (auto* actions = dm ? qobject_cast<TOxMainActions*>(dm->GetControl(QStringLiteral("MainActions"))) : nullptr)
        handler.GridPopupMenu = actions->Menu(QStringLiteral("TasksGridPopup"));
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    if (!window)
        return;
    // The handler is the context object of the connection, so Qt drops the connection when the
    // handler dies and the captured reference is not used after that. A button that is not found
    // is skipped.
    for (const char* name : { "btnNavLarge2", "btnNavSmall2" })
        if (auto* button = window->findChild<QAbstractButton*>(QLatin1String(name)))
            QObject::connect(button, &QAbstractButton::clicked, &handler, [&handler] {
                // The exception is caught inside the slot because Qt does not support exceptions
                // that leave a slot and pass through its event loop.
                try {
                    handler.ShowTasksPane();
                } catch (const std::exception& error) {
                    ShowExceptionMessage(error);
                }
            });
}
