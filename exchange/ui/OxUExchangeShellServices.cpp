/*
 * Ties the import and export wizards and the folder-watch dialog to the main window.
 * InitializeCmdHandler passes the call on and then, for the main handler only, sets the two menu
 * handlers, queues the report of unfinished imports and wraps the callback that opens system
 * folders. ImportBundlet is the other way into the import wizard and is answered here without
 * passing it on.
 */
#include "OxUExchangeShellServices.h"

#include "OxFormDirWatchers.h"
#include "OxFormMain.h"
#include "OxFormWizExport.h"
#include "OxFormWizImport.h"
#include "OxMainActions.h"
#include "OxUCmdHooks.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUImportRun.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QTimer>

void TOxExchangeShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    // The earlier services go first, so a folder dialog callback they set is already there to be
    // captured below.
    FPrevious->InitializeCmdHandler(kind);
    if (kind != chkMain)
        return;
    // The wizards behind File > Import/Export.
    if (auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr)) {
        form->Actions()->SetItemHandler(QStringLiteral("miImportWizardClick"), [] {
            try {
                OxShowImportWizard(QString(), false, TOxRQId());
            } catch (const EOxImportWizAlreadyExists&) {
                // The one open already is in front.
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
            }
        });
        form->Actions()->SetItemHandler(QStringLiteral("miExportWizardClick"), [] {
            try {
                OxShowExportWizard();
            } catch (const std::exception& error) {
                ShowExceptionMessage(error);
            }
        });
    }
    // An import killed before its end is told at the next start, once the
    // window is up.
    QTimer::singleShot(0, [] {
        // This runs from the event loop, and Qt does not support exceptions leaving a handler
        // called there, so errors are shown here.
        try {
            for (const QString& message : OxTakeUnfinishedImports(OxUnfinishedImportsFolder()))
                OxMessageDlg(message, mtWarning, mbOK);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    // A null handler and one of another type both end in null here, and the folder callback then
    // stays as it was.
    auto* handler = dynamic_cast<TOxMainCmdH*>(CmdHandler(chkMain));
    if (!handler)
        return;
    // Other system folders keep the dialogs installed before.
    auto previous = handler->OnShowSystemFolderDialog;
    handler->OnShowSystemFolderDialog
        = [previous](const QString& folderId, const std::shared_ptr<IOxCvRelationship>& relationship) {
              if (folderId == OxFolderWatchesFolderId) {
                  TOxDocCmdH* documents = TOxDocCmdH::Instance();
                  if (documents && documents->DirWatcher)
                      OxShowDirWatchersDialog(*documents->DirWatcher);
                  // The watches folder counts as answered even without a document handler or
                  // watcher; the previous callback is not asked.
                  return;
              }
              // The captured callback may be empty, so it is tested before the call.
              if (previous)
                  previous(folderId, relationship);
          };
}

void TOxExchangeShellServices::ImportBundlet(const QString& fileName, bool unattended, const TOxRQId& target)
{
    // Unlike the menu handler, nothing is caught here: the exception for a wizard already open
    // reaches the caller.
    OxShowImportWizard(fileName, unattended, target);
}
