#pragma once

#include "OxUCmdShellServices.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailViews.h"
#include "OxUNotesCmdH.h"
#include "OxUSpellCheckSettings.h"

#include <memory>

// Reminders and tasks.
#include "OxSoundPlayer.h"
#include "OxUAlarmAlerter.h"
#include "OxUTasksCmdH.h"

// The notes area's part of the main window's start-up and shut-down: the
// notes handler, the spell-check settings and the thesaurus file; the rest
// goes to the services installed before.
class TOxPimShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;
    ~TOxPimShellServices() override;

    TOxNotesCmdH* NotesCmdH() const { return FNotesCmdH.data(); }
    // E-mail: the handler and its views.
    TOxEmailCmdH* EmailCmdH() const { return FEmailCmdH.data(); }
    TOxEmailViews* EmailViews() const { return FEmailViews.get(); }

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override;
    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override;
    void CreateSpellCheckSettings() override;
    void FreeSpellCheckSettings() override;
    QString ThesaurusFilePath() const override;
    void SetThesaurusFilePath(const QString& path) override;

    // Reminders and tasks: the alarm alerter, its sound player and window,
    // and the tasks handler.
    TOxAlarmAlerter* AlarmAlerter() const { return FAlarmAlerter.get(); }
    TOxTasksCmdH* TasksCmdH() const { return FTasksCmdH.data(); }
    void CreateAlarmAlerter() override;
    void SetAlarmAlerterActive(bool active) override;
    void RescheduleAlarms() override;
    void FreeAlarmAlerter() override;
    void SetAlarmReminderSound(const QString& path) override;
    void SetAlarmAskDismissAll(bool ask) override;
    void UpdateTaskReminder(const std::shared_ptr<IOxCvItem>& task) override;
    // "miViewRemindersClick".
    void ShowRemindersWindow();

private:
    bool InitializeTasksCmdH(TOxCmdHandlerKind kind);
    bool FinalizeTasksCmdH(TOxCmdHandlerKind kind);
    // Tasks pane and navigation pane.
    static void InstallTasksViews(TOxTasksCmdH& handler);

    std::unique_ptr<IOxSoundPlayer> FSoundPlayer;
    std::unique_ptr<TOxAlarmAlerter> FAlarmAlerter;
    QPointer<TOxTasksCmdH> FTasksCmdH;

    QPointer<TOxNotesCmdH> FNotesCmdH;
    std::unique_ptr<TOxSpellCheckSettings> FSpellSettings;
    QString FThesaurusFilePath;
    // E-mail.
    QPointer<TOxEmailCmdH> FEmailCmdH;
    std::unique_ptr<TOxEmailViews> FEmailViews;
};
