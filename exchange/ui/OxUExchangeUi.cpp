#include "OxUExchangeUi.h"

#include "OxFormDirWatchers.h"
#include "OxUDirWatcherCtlr.h"

void InstallExchangeUi()
{
    // Folder watches: the document handler's controller and its dialogs.
    InstallDirWatcherController();
    OxSetDirWatchersDialog([](IOxDirWatcherController& controller) { OxShowDirWatchersDialog(controller); });
}
