/*
 * Gives the main handler its dialogs for new repositories and for the properties of repositories
 * and single files. The callbacks are set when the main handler starts, after the earlier services
 * have run, so the properties dialog found there can be kept as the fallback. Each properties call
 * builds a fresh plug-in for its item type.
 */
#include "OxURepositoryPropsShellServices.h"

#include "OxFormEditItemProperties.h"
#include "OxFormModifyTopic.h"
#include "OxFormRepositoryLocalEdit.h"
#include "OxFormRepositoryServerEdit.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"

#include <memory>

namespace {

// Looked up at each dialog call; null when no hook is set or the object is not a widget.
QWidget* MainWindow()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

} // namespace

void TOxRepositoryPropsShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    FPrevious->InitializeCmdHandler(kind);
    if (kind != chkMain)
        return;
    auto* handler = qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain));
    if (!handler)
        return;
    handler->OnNewLocalRepositoryDialog = [](const TOxRQId& parentId, TOxRQId& relshipId) {
        return OxNewLocalRepositoryDialog(MainWindow(), parentId, relshipId);
    };
    handler->OnNewServerRepositoryDialog = [](const TOxRQId& parentId, TOxRQId& relshipId) {
        // Without the server agent there is nothing to connect through.
        if (!CreateServerRepositoryAgent()) {
            OxMessageDlg(QStringLiteral("Server repositories are not available."), mtInformation, mbOK);
            return false;
        }
        return OxNewServerRepositoryDialog(MainWindow(), parentId, relshipId);
    };
    // A repository item's properties carry the page of its kind; the rest
    // goes to the dialog installed before.
    auto previous = handler->OnShowPropertiesDialog;
    handler->OnShowPropertiesDialog = [previous](const TOxRQIdList& relshipIds, quint8 itemType) {
        if (itemType == OxItemTypeLocalRepository) {
            // Held in a variable because its form is read after the dialog has closed.
            auto plugIn = std::make_shared<TOxLocalRepositoryEditorPlugIn>();
            const bool ok = OxShowItemPropertiesDialog(MainWindow(), relshipIds, plugIn);
            // A restart counts only when the dialog was accepted.
            OxRestartIfRequested(ok && plugIn->Form()->Props().RestartRequested);
            return ok;
        }
        // Several files together skip this page and go to the earlier dialog.
        if (itemType == OxItemTypeFile && relshipIds.GetCount() == 1)
            return OxShowItemPropertiesDialog(MainWindow(), relshipIds, std::make_shared<TOxTopicEditorPlugIn>());
        if (itemType == OxItemTypeServerRepository)
            return OxShowItemPropertiesDialog(
                MainWindow(), relshipIds, std::make_shared<TOxServerRepositoryEditorPlugIn>());
        // With no earlier dialog the answer is false.
        return previous && previous(relshipIds, itemType);
    };
}

void InstallRepositoryPropsShellServices()
{
    // Once per process: it keeps the services installed before it.
    static std::unique_ptr<TOxRepositoryPropsShellServices> installed;
    if (installed)
        return;
    installed = std::make_unique<TOxRepositoryPropsShellServices>(&ShellServices());
    SetShellServices(installed.get());
}
