#include "OxUPimUi.h"

#include "OxFrmSaveAtt.h"
#include "OxUAttachmentTransfer.h"
#include "OxUPimShellServices.h"

#include <memory>

namespace {

std::unique_ptr<TOxPimShellServices>& Installed()
{
    static std::unique_ptr<TOxPimShellServices> services;
    return services;
}

} // namespace

void InstallPimUi()
{
    // Once per process: it keeps the services installed before it.
    if (Installed())
        return;
    Installed() = std::make_unique<TOxPimShellServices>(&ShellServices());
    SetShellServices(Installed().get());
    // Every "Save Attachments..." of the program asks through this dialog.
    OxSetSaveAttachmentsDialog(OxRunSaveAttachmentsDialog);
}

TOxNotesCmdH* NotesCmdH()
{
    return Installed() ? Installed()->NotesCmdH() : nullptr;
}
