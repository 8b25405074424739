#pragma once

#include "OxCvInclude.h"

#include <QString>

#include <functional>
#include <memory>

class TOxInfoSvcs;
class IOxCvItem;

// The command handlers in the order the main window initialises them.
enum TOxCmdHandlerKind : quint8 {
    chkMain,
    chkDocument,
    chkEmail,
    chkNotes,
    chkTasks,
    chkDiscussions,
    chkHighlights,
};

class EOxImportWizAlreadyExists : public Exception {
public:
    using Exception::Exception;
};

// What the main window's start-up and shut-down call of the subsystems built
// apart from the shell: command handlers, document browser, notes and alarms,
// reference formats, the bundlet import wizard and the capture-queue importer.
// Each subsystem derives from this and installs itself with SetShellServices;
// while nothing is installed every call does nothing, so the start-up runs
// every step in its order.
class TOxShellServices {
public:
    virtual ~TOxShellServices();

    virtual void SuppressIEScriptErrors() { }
    virtual void RestoreIEScriptErrors() { }

    virtual void InitializeCmdHandler(TOxCmdHandlerKind kind) { Q_UNUSED(kind); }
    virtual void FinalizeCmdHandler(TOxCmdHandlerKind kind) { Q_UNUSED(kind); }
    // Sets up a handler's views; part of the localisation pass.
    virtual void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) { Q_UNUSED(kind); }
    // The main handler's close query, which asks the others; true allows the close.
    virtual bool CmdHandlersCloseQuery() { return true; }
    virtual void RefreshCmdHandlersState() { }
    // Whether the document handler opens a fixed start page instead of the
    // command line's URL or the last viewed page.
    virtual void SetDocFixedStartPage(bool fixed) { Q_UNUSED(fixed); }

    virtual void SaveHoists() { }
    virtual void LoadHoists() { }
    virtual void OpenItemReferenceUrl(const QString& url, TOxOpenLocationModifier modifier)
    {
        Q_UNUSED(url);
        Q_UNUSED(modifier);
    }
    virtual void Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location = olocDefault)
    {
        Q_UNUSED(url);
        Q_UNUSED(modifier);
        Q_UNUSED(location);
    }
    virtual void OpenItemByRQId(const TOxRQId& itemId) { Q_UNUSED(itemId); }
    // Opens the item of a list's row (a relationship) where and as asked, as
    // File > Open opens a selected row.
    virtual void OpenRelationship(
        const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
    {
        Q_UNUSED(relshipId);
        Q_UNUSED(location);
        Q_UNUSED(modifier);
        Q_UNUSED(mode);
    }
    // Runs the bundlet import wizard modally; unattended imports below the
    // target without asking. Raises EOxImportWizAlreadyExists while one is open.
    virtual void ImportBundlet(const QString& fileName, bool unattended, const TOxRQId& target)
    {
        Q_UNUSED(fileName);
        Q_UNUSED(unattended);
        Q_UNUSED(target);
    }

    virtual void CreateAlarmAlerter() { }
    virtual void SetAlarmAlerterActive(bool active) { Q_UNUSED(active); }
    // Re-arms the reminder timer after the clock or the time zone changed.
    virtual void RescheduleAlarms() { }
    virtual void FreeAlarmAlerter() { }
    virtual void SetAlarmReminderSound(const QString& path) { Q_UNUSED(path); }
    // Whether dismissing all reminders asks first.
    virtual void SetAlarmAskDismissAll(bool ask) { Q_UNUSED(ask); }
    // Brings a task's reminder in line with the task, as after an import;
    // nothing while no reminders are served.
    virtual void UpdateTaskReminder(const std::shared_ptr<IOxCvItem>& task) { Q_UNUSED(task); }
    // The note editor's thesaurus file; empty while no spell-check pack is there.
    virtual QString ThesaurusFilePath() const { return {}; }
    virtual void SetThesaurusFilePath(const QString& path) { Q_UNUSED(path); }
    virtual void CreateSpellCheckSettings() { }
    virtual void FreeSpellCheckSettings() { }
    virtual void CreateReferenceManager(TOxInfoSvcs* infoSvcs) { Q_UNUSED(infoSvcs); }
    virtual void SetHighlightsRepositoryId(const QString& repositoryId) { Q_UNUSED(repositoryId); }
    // Tools > "Options...": false while no options dialog is installed.
    virtual bool ShowOptions() { return false; }

    // The capture-queue importer: started once the program runs; notify is
    // called on any thread after entries were added to its list.
    virtual void StartImporter(std::function<void()> notify) { Q_UNUSED(notify); }
    // Drains the importer's entries on the UI thread; message entries are
    // shown through show.
    virtual void DrainImporter(const std::function<void(const QString& text, int dialogType)>& show) { Q_UNUSED(show); }
    // Asks the importer to end, wakes it and waits for it.
    virtual void StopImporter() { }
};

// The installed services, or a do-nothing instance while none is installed.
TOxShellServices& ShellServices();
// The caller keeps ownership; null returns to the do-nothing instance.
void SetShellServices(TOxShellServices* services);
