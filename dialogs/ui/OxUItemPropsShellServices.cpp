/*
 * Routes the main handler's properties command to the item properties dialog, with the main window
 * as owner.
 */
#include "OxUItemPropsShellServices.h"

#include "OxFormEditItemProperties.h"
#include "OxUCmdHooks.h"

#include <QPointer>

#include <memory>

void TOxItemPropsShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    FPrevious->InitializeCmdHandler(kind);
    if (kind != chkMain)
        return;
    // Looked up after the earlier services have run; without a main handler there is nothing to
    // wire.
    auto* handler = qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain));
    if (!handler)
        return;
    // The second argument is ignored, so the dialog opens the same way for each of its values.
    handler->OnShowPropertiesDialog = [](const TOxRQIdList& relshipIds, quint8) {
        QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
        return OxShowItemPropertiesDialog(owner, relshipIds);
    };
}

void InstallItemPropsShellServices()
{
    // Once per process: it keeps the services installed before it.
    static std::unique_ptr<TOxItemPropsShellServices> installed;
    if (installed)
        return;
    installed = std::make_unique<TOxItemPropsShellServices>(&ShellServices());
    SetShellServices(installed.get());
}
