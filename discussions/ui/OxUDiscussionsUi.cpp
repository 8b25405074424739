/*
 * Puts a link into the chain of shell services that serves the discussion kind itself and forwards
 * other kinds to the services installed before it. Initialising makes, registers and starts the
 * command handler; finalising stops and unregisters it. A QPointer follows the handler, so
 * DiscCmdH gives null once it has been destroyed.
 */
#include "OxUDiscussionsUi.h"

#include "OxUCmdHooks.h"
#include "OxUCmdShellServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscServerCommands.h"

#include <QPointer>

#include <memory>

namespace {

// Makes the discussion handler for the main window and passes the rest on.
class TOxDiscShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;
    // The pointer is null if the parent window has already destroyed the handler, and deleting
    // null does nothing.
    ~TOxDiscShellServices() override { delete FCmdH.data(); }

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override
    {
        if (kind != chkDiscussions) {
            FPrevious->InitializeCmdHandler(kind);
            return;
        }
        QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
        OxDiscInstallServerDialogs();
        auto* handler = new TOxDiscCmdH(window);
        FCmdH = handler;
        // Registered before Initialize, so that a lookup by kind made during it finds the handler.
        SetCmdHandler(chkDiscussions, handler);
        handler->Initialize();
    }

    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override
    {
        if (kind != chkDiscussions) {
            FPrevious->FinalizeCmdHandler(kind);
            return;
        }
        TOxDiscCmdH* handler = FCmdH.data();
        if (!handler)
            return;
        handler->Finalize();
        // Clears the slot only while it still holds this handler, not a different one set since.
        if (CmdHandler(chkDiscussions) == handler)
            SetCmdHandler(chkDiscussions, nullptr);
        // A handler with a parent is left for that parent to delete.
        if (!handler->parent())
            delete handler;
    }

    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override
    {
        if (kind == chkDiscussions && FCmdH)
            FCmdH->InitializeViews();
        else
            FPrevious->InitializeCmdHandlerViews(kind);
    }

    QPointer<TOxDiscCmdH> FCmdH;
};

std::unique_ptr<TOxDiscShellServices>& Installed()
{
    static std::unique_ptr<TOxDiscShellServices> services;
    return services;
}

} // namespace

void InstallDiscussionsUi()
{
    // Once per process: it keeps the services installed before it.
    if (Installed())
        return;
    Installed() = std::make_unique<TOxDiscShellServices>(&ShellServices());
    SetShellServices(Installed().get());
}

TOxDiscCmdH* DiscCmdH()
{
    return Installed() ? Installed()->FCmdH.data() : nullptr;
}
