#include "OxUExchangeShellServices.h"

#include "OxFormDirWatchers.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"

void TOxExchangeShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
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
              if (folderId == OxFolderWatchesFolderId) {
                  TOxDocCmdH* documents = TOxDocCmdH::Instance();
                  if (documents && documents->DirWatcher)
                      OxShowDirWatchersDialog(*documents->DirWatcher);
                  return;
              }
              if (previous)
                  previous(folderId, relationship);
          };
}
