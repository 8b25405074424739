#include "OxURepositoryPropsShellServices.h"

#include "OxFormRepositoryLocalEdit.h"
#include "OxUCmdHooks.h"
#include "OxUMainCmdH.h"

#include <memory>

void TOxRepositoryPropsShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    FPrevious->InitializeCmdHandler(kind);
    if (kind != chkMain)
        return;
    auto* handler = qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain));
    if (!handler)
        return;
    handler->OnNewLocalRepositoryDialog = [](const TOxRQId& parentId, TOxRQId& relshipId) {
        QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
        return OxNewLocalRepositoryDialog(owner, parentId, relshipId);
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
