/*
 * Declares shell services that are stacked on the ones installed before. The base class passes
 * each call straight to FPrevious, and the derived class overrides just those that involve the
 * main command handler, falling back to the same pointer when it cannot answer. A caller therefore
 * talks to one object and need not know which layer replies. The main handler is watched through a
 * QPointer, while the search lists belong to the derived class.
 */
#pragma once

#include "OxUMainCmdH.h"
#include "OxUShellServices.h"

#include <QPointer>

#include <memory>

class TOxSearchResultLists;

// Shell services that keep the ones installed before them and pass on every
// call they do not answer themselves.
class TOxForwardingShellServices : public TOxShellServices {
public:
    // previous must not be null and must outlive this object: it is neither checked nor owned, and
    // each call below uses it directly.
    explicit TOxForwardingShellServices(TOxShellServices* previous)
        : FPrevious(previous)
    {
    }

    // Each call is forwarded by hand. A virtual method added to TOxShellServices with a default
    // body needs a line here too, or the default would run and the previous services would never
    // hear of the call.
    void InitializeCmdHandler(TOxCmdHandlerKind kind) override { FPrevious->InitializeCmdHandler(kind); }
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override { FPrevious->FinalizeCmdHandler(kind); }
    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override { FPrevious->InitializeCmdHandlerViews(kind); }
    bool CmdHandlersCloseQuery() override { return FPrevious->CmdHandlersCloseQuery(); }
    void RefreshCmdHandlersState() override { FPrevious->RefreshCmdHandlersState(); }
    void SuppressIEScriptErrors() override { FPrevious->SuppressIEScriptErrors(); }
    void RestoreIEScriptErrors() override { FPrevious->RestoreIEScriptErrors(); }
    void SetDocFixedStartPage(bool fixed) override { FPrevious->SetDocFixedStartPage(fixed); }
    void SaveHoists() override { FPrevious->SaveHoists(); }
    void LoadHoists() override { FPrevious->LoadHoists(); }
    void OpenItemReferenceUrl(const QString& url, TOxOpenLocationModifier modifier) override
    {
        FPrevious->OpenItemReferenceUrl(url, modifier);
    }
    // The modifier comes before the location here, while OpenRelationship takes the location
    // first; keep to each order when forwarding.
    void Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location) override
    {
        FPrevious->Navigate(url, modifier, location);
    }
    void OpenItemByRQId(const TOxRQId& itemId) override { FPrevious->OpenItemByRQId(itemId); }
    void OpenRelationship(const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier,
        TOxOpenMode mode) override
    {
        FPrevious->OpenRelationship(relshipId, location, modifier, mode);
    }
    void ImportBundlet(const QString& fileName, bool unattended, const TOxRQId& target) override
    {
        FPrevious->ImportBundlet(fileName, unattended, target);
    }
    void CreateAlarmAlerter() override { FPrevious->CreateAlarmAlerter(); }
    void SetAlarmAlerterActive(bool active) override { FPrevious->SetAlarmAlerterActive(active); }
    void RescheduleAlarms() override { FPrevious->RescheduleAlarms(); }
    void FreeAlarmAlerter() override { FPrevious->FreeAlarmAlerter(); }
    void SetAlarmReminderSound(const QString& path) override { FPrevious->SetAlarmReminderSound(path); }
    void SetAlarmAskDismissAll(bool ask) override { FPrevious->SetAlarmAskDismissAll(ask); }
    void UpdateTaskReminder(const std::shared_ptr<IOxCvItem>& task) override { FPrevious->UpdateTaskReminder(task); }
    QString ThesaurusFilePath() const override { return FPrevious->ThesaurusFilePath(); }
    void SetThesaurusFilePath(const QString& path) override { FPrevious->SetThesaurusFilePath(path); }
    void CreateSpellCheckSettings() override { FPrevious->CreateSpellCheckSettings(); }
    void FreeSpellCheckSettings() override { FPrevious->FreeSpellCheckSettings(); }
    void CreateReferenceManager(TOxInfoSvcs* infoSvcs) override { FPrevious->CreateReferenceManager(infoSvcs); }
    bool ShowOptions() override { return FPrevious->ShowOptions(); }
    void SetHighlightsRepositoryId(const QString& repositoryId) override
    {
        FPrevious->SetHighlightsRepositoryId(repositoryId);
    }
    // The callback arrives by value and is moved on, which spares a copy; it is empty here
    // afterwards.
    void StartImporter(std::function<void()> notify) override { FPrevious->StartImporter(std::move(notify)); }
    void DrainImporter(const std::function<void(const QString& text, int dialogType)>& show) override
    {
        FPrevious->DrainImporter(show);
    }
    void StopImporter() override { FPrevious->StopImporter(); }

protected:
    // Not owned; protected so that subclasses can pass on the calls they override but do not
    // answer.
    TOxShellServices* FPrevious;
};

// The command layer's part of the main window's start-up and shut-down: it
// makes, starts and stops the main command handler and asks it the close
// question; everything else goes to the services installed before it.
class TOxCmdShellServices : public TOxForwardingShellServices {
public:
    explicit TOxCmdShellServices(TOxShellServices* previous);
    // Defined in the .cpp file because TOxSearchResultLists is only declared in this header, and
    // the unique_ptr needs the whole type to delete it.
    ~TOxCmdShellServices() override;

    // Null until InitializeCmdHandler has run for the main kind, and again once the handler is
    // deleted. It can still be set after FinalizeCmdHandler, as a handler owned by the window
    // lives as long as the window.
    TOxMainCmdH* MainCmdH() const { return FMainCmdH.data(); }
    // The "Search Result" and "Keyword Results" lists; null before the window is wired.
    TOxSearchResultLists* SearchLists() const { return FSearchLists.get(); }

    // For the main kind the calls belong in the order initialize, initialize views, finalize.
    // Other kinds go to the previous services.
    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override;
    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override;
    bool CmdHandlersCloseQuery() override;
    // The one override that calls the previous services in addition to doing its own part.
    void RefreshCmdHandlersState() override;
    void SaveHoists() override;
    void LoadHoists() override;
    void OpenItemReferenceUrl(const QString& url, TOxOpenLocationModifier modifier) override;
    void OpenItemByRQId(const TOxRQId& itemId) override;
    void OpenRelationship(const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier,
        TOxOpenMode mode) override;

private:
    // Called for a new handler before its Initialize. It makes the search lists too, provided the
    // window has a search box, actions and a pages pane.
    void WireWindow(TOxMainCmdH& handler);

    // A QPointer, because the window usually owns the handler and may delete it first; it then
    // reads as null and calls fall back to FPrevious.
    QPointer<TOxMainCmdH> FMainCmdH;
    // The main handler's "Search Result" and "Keyword Results" lists.
    std::unique_ptr<TOxSearchResultLists> FSearchLists;
};
