/*
 * Puts the document area's services in front of the current ones and gives access to their
 * handler. The static pointer owns them, because SetShellServices receives only a raw pointer.
 */
#include "OxUDocumentsUi.h"

#include "OxFormHtmlEditor.h"
#include "OxUDocShellServices.h"

#include <memory>

namespace {

std::unique_ptr<TOxDocShellServices>& Installed()
{
    static std::unique_ptr<TOxDocShellServices> services;
    return services;
}

} // namespace

void InstallDocumentsUi()
{
    // Once per process: it keeps the services installed before it.
    if (Installed())
        return;
    Installed() = std::make_unique<TOxDocShellServices>(&ShellServices());
    SetShellServices(Installed().get());
    OxInstallHtmlEditorForm();
}

TOxDocCmdH* DocCmdH()
{
    return Installed() ? Installed()->DocCmdH() : nullptr;
}
