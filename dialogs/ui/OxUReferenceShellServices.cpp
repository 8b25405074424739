/*
 * Links the reference manager and the options dialog to the shell. The previous services run
 * first, then each override adds its part: the main handler's folder dialog is chained, and a
 * manager is created, initialized and handed to the document handler as its citation builder. Menu
 * and folder callbacks look the manager up through its instance when they run, so they hold no
 * pointer across a re-creation. The options dialog reports its values through a callback that
 * changes the live window and handlers.
 */
#include "OxUReferenceShellServices.h"

#include "OxFormMain.h"
#include "OxFormOptions.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxFormManageReferenceFormats.h"
#include "OxMainActions.h"
#include "OxUCmdHooks.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUDocCmdHViews.h"
#include "OxUMCComProcsLookup.h"
#include "OxUOptions.h"
#include "OxUReferenceManager.h"
#include "OxSoundPlayer.h"
#include "OxTrayIcon.h"
#include "OxUBaseCmdH.h"
#include "OxUMainWindow.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace {

// Null when no hook is set or the hooked object is not a widget, so callers must cope with having
// no window.
QWidget* MainWindowWidget()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

// The document handler's citations in the active format; nothing once the
// manager is gone.
class TOxManagerCitations : public IOxCitationBuilder {
public:
    explicit TOxManagerCitations(TOxReferenceManager* manager)
        : FManager(manager)
    {
    }

    QString BuildCitationHtml(const TOxCitationRequest& request) override
    {
        if (!FManager)
            return {};
        return FManager->BuildCitationHtml(nullptr, request.DivId, request.Author, request.Title,
            request.PublicationDate, request.AccessDate, request.Url, true);
    }

    // Also false while a living manager is not initialized, so a builder installed after a failed
    // start does not offer citations.
    bool CanBuildCitations() const override { return FManager && FManager->IsInitialized(); }

private:
    // Becomes null by itself when the manager is deleted, while the document handler may still
    // hold this builder.
    QPointer<TOxReferenceManager> FManager;
};

// Does nothing without a manager. Exceptions are shown here so that they do not leave the menu or
// tree callback that called it.
void ShowManageFormats()
{
    if (TOxReferenceManager* manager = TOxReferenceManager::Instance()) {
        try {
            manager->ShowManageFormats();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    }
}

} // namespace

void TOxReferenceShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    // The earlier services go first, so that a folder dialog they install is already there to be
    // captured below.
    FPrevious->InitializeCmdHandler(kind);
    if (kind != chkMain)
        return;
    auto* handler = dynamic_cast<TOxMainCmdH*>(CmdHandler(chkMain));
    if (!handler)
        return;
    // Other system folders keep the dialogs installed before.
    auto previous = handler->OnShowSystemFolderDialog;
    handler->OnShowSystemFolderDialog
        = [previous](const QString& folderId, const std::shared_ptr<IOxCvRelationship>& relationship) {
              if (folderId == OxReferenceFormatsFolderId) {
                  ShowManageFormats();
                  return;
              }
              // An empty std::function would throw when called, so an unhandled folder with no
              // earlier dialog is passed over.
              if (previous)
                  previous(folderId, relationship);
          };
}

void TOxReferenceShellServices::FinalizeCmdHandler(TOxCmdHandlerKind kind)
{
    // The manager works in the main context, which goes after the handlers.
    if (kind == chkMain)
        delete TOxReferenceManager::Instance();
    FPrevious->FinalizeCmdHandler(kind);
}

void TOxReferenceShellServices::CreateReferenceManager(TOxInfoSvcs* infoSvcs)
{
    FPrevious->CreateReferenceManager(infoSvcs);
    // Without services no manager can be made, and one that already exists is left alone.
    if (!infoSvcs)
        return;
    // A window made again in the same process starts a manager of its own.
    delete TOxReferenceManager::Instance();
    QWidget* window = MainWindowWidget();
    auto* manager = new TOxReferenceManager(infoSvcs, window);
    // The callback is kept by the manager it captures. The parent window is looked up at each call
    // instead of being captured.
    manager->OnShowManageFormats = [manager] { OxShowManageReferenceFormats(MainWindowWidget(), *manager); };
    try {
        manager->Initialize();
    } catch (const std::exception& error) {
        // The program runs on without citations; the user is told why.
        ShowExceptionMessage(error);
    }
    // The builder is installed even if Initialize threw; CanBuildCitations then answers from the
    // manager's own state.
    if (TOxDocCmdH* documents = TOxDocCmdH::Instance())
        documents->CitationBuilder = std::make_shared<TOxManagerCitations>(manager);
    if (auto* form = qobject_cast<TFormMain*>(window); form && form->Actions())
        form->Actions()->SetItemHandler(QStringLiteral("miManageReferenceFormatsClick"), [] { ShowManageFormats(); });
}

// Returns true once the dialog has been shown, even if it was cancelled, because the values take
// effect in OnApplied and not through the result. If the form or either handler is absent, the
// earlier services answer.
bool TOxReferenceShellServices::ShowOptions()
{
    auto* form = qobject_cast<TFormMain*>(MainWindowWidget());
    TOxMainCmdH* commands = TOxMainCmdH::Instance();
    TOxDocCmdH* documents = TOxDocCmdH::Instance();
    if (!form || !commands || !documents)
        return FPrevious->ShowOptions();
    TFormOptions dialog(form->Core().Settings(), commands->Settings, documents->Settings, form);
    dialog.Localize();
    dialog.PopupsBlocked = documents->MasterPopupsBlocked();
    dialog.OnCurrentRelship = [form] {
        TPanePageCtrls* pages = form->PanePageCtrls();
        return pages ? pages->PageControlInfoList().GetItem(0).GetActiveRelshipRQId() : NullRQId;
    };
    // Most settings are compared with their earlier values so that only a real change touches the
    // window. The handlers are looked up again and tested here, separately from the check made
    // before the dialog opened.
    dialog.OnApplied = [form](const TOxOptionsValues& values, const TOxOptionsValues& before) {
        TOxMainCmdH* commands = TOxMainCmdH::Instance();
        TOxDocCmdH* documents = TOxDocCmdH::Instance();
        // The order must match the SplitViewAlign values, which index this array and so must lie
        // in 0 to 4. A value of 2 gives "miViewSplitViewBottom", whose action is then triggered as
        // if chosen from the menu.
        static const char* const sides[] = { "Off", "Top", "Bottom", "Left", "Right" };
        if (values.SplitViewAlign != before.SplitViewAlign && form->Actions())
            if (QAction* place = form->Actions()->Item(
                    QStringLiteral("miViewSplitView") + QLatin1String(sides[values.SplitViewAlign])))
                place->trigger();
        if (documents && values.PopupsBlocked != before.PopupsBlocked)
            documents->SetMasterPopupsBlocked(values.PopupsBlocked);
        if (TPanePageCtrls* pages = form->PanePageCtrls(); pages && pages->MultipleTabRows() != values.MultipleTabRows)
            pages->SetMultipleTabRows(values.MultipleTabRows);
        if (commands && values.MaxTabCaptionLength != before.MaxTabCaptionLength)
            commands->RefreshTabCaptions();
        if (values.DistanceUnit != before.DistanceUnit) {
            // The editors read the unit from the stored settings.
            form->Core().Settings().SaveSettings();
            CmdHandlersMeasureUnitsChanged();
        }
        // The hook may be unset. It takes milliseconds while the dialog holds minutes, so 10
        // becomes 600000.
        if (TFormOptions::ApplyAutoRecovery
            && (values.AutoRecovery != before.AutoRecovery || values.AutoRecoveryMins != before.AutoRecoveryMins))
            TFormOptions::ApplyAutoRecovery(values.AutoRecovery, values.AutoRecoveryMins * 60000);
        if (values.MinimizeToTray != before.MinimizeToTray && form->TrayIcon() && form->TrayIcon()->Icon())
            form->TrayIcon()->Icon()->setVisible(values.MinimizeToTray);
        // These go through the installed services and not FPrevious, so services layered on top of
        // this one receive them too.
        ShellServices().SetHighlightsRepositoryId(values.HighlightsRepositoryId);
        ShellServices().SetAlarmReminderSound(values.ReminderSoundPath);
        ShellServices().SetAlarmAskDismissAll(values.AskDismissAll);
        ShellServices().SetThesaurusFilePath(values.ThesaurusFilePath.trimmed());
        if (documents && documents->DirWatcher && values.ScanIntervalChanged)
            documents->DirWatcher->SetScanIntervalMs(OxScanIntervalMs(values.ScanIntervalMins));
        if (documents)
            documents->SaveSettings();
        if (TOxBaseCmdH* notes = CmdHandler(chkNotes))
            notes->SaveSettings();
    };
    dialog.OnPlaySound = [](const QString& path) {
        // One player for the run; a desktop without sound plays nothing.
        static std::unique_ptr<TOxSoundPlayer> player;
        try {
            if (!player)
                player = std::make_unique<TOxSoundPlayer>();
            // If making the player throws, the pointer stays empty and the next request tries
            // again.
            return player->PlayFile(path);
        } catch (const std::exception&) {
            return false;
        }
    };
    dialog.ShowModal();
    return true;
}

void InstallReferenceShellServices()
{
    // Once per process: it keeps the services installed before it.
    static std::unique_ptr<TOxReferenceShellServices> installed;
    if (installed)
        return;
    // The current services must be taken before the replacement below; afterwards ShellServices()
    // would return this object and it would forward to itself.
    installed = std::make_unique<TOxReferenceShellServices>(&ShellServices());
    SetShellServices(installed.get());
}
