#include "OxUExchangeUi.h"

#include "OxFormDirWatchers.h"
#include "OxUDirWatcherCtlr.h"
#include "OxUExchangeShellServices.h"
#include "OxUWexfileShellServices.h"

#include <memory>

namespace {

std::unique_ptr<TOxExchangeShellServices>& Installed()
{
    static std::unique_ptr<TOxExchangeShellServices> services;
    return services;
}

} // namespace

void InstallExchangeUi()
{
    // Folder watches: the document handler's controller and its dialogs.
    InstallDirWatcherController();
    OxSetDirWatchersDialog([](IOxDirWatcherController& controller) { OxShowDirWatchersDialog(controller); });
    // Once per process: it keeps the services installed before it.
    if (!Installed()) {
        Installed() = std::make_unique<TOxExchangeShellServices>(&ShellServices());
        SetShellServices(Installed().get());
    }
    // The capture-queue importer, once per process as well.
    static std::unique_ptr<TOxWexfileShellServices> importer;
    if (!importer) {
        importer = std::make_unique<TOxWexfileShellServices>(&ShellServices());
        SetShellServices(importer.get());
    }
}
