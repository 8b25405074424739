/*
 * Sets the main handler's two association callbacks once the earlier services have initialized it.
 * Each callback creates its dialog on the main window, runs it modally and reports by its return
 * value whether the user confirmed.
 */
#include "OxUAssociationShellServices.h"

#include "OxFormNewAssociation.h"
#include "OxUCmdHooks.h"
#include "OxUMainCmdH.h"

#include <memory>

namespace {

// Null when no hook is set or the hook gives no widget; the dialog then has no parent.
QWidget* Owner()
{
    return qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

} // namespace

void TOxAssociationShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    FPrevious->InitializeCmdHandler(kind);
    if (kind != chkMain)
        return;
    auto* handler = qobject_cast<TOxMainCmdH*>(CmdHandler(chkMain));
    if (!handler)
        return;
    handler->OnShowNewAssociationDialog
        = [](const TOxRQId& fromItemId, const QString& fromCaption, TOxNewAssociationValues& values) {
              std::unique_ptr<TFormNewAssociation> form(TFormOxBase::Create<TFormNewAssociation>(Owner()));
              form->FromItemRQId = fromItemId;
              form->SetFromItemCaption(fromCaption);
              // On anything but OK the caller's values stay untouched, so they may be read only
              // after true.
              if (form->ShowModal() != mrOk)
                  return false;
              values.ToItemId = form->ToItemRQId;
              values.Caption = form->AssnCaption;
              values.Strength = form->AssnStrength;
              values.Direction = quint8(form->AssnDirection);
              values.Description = form->AssnDescription;
              return true;
          };
    handler->OnShowModifyAssociationDialog = [](const TOxRQId& associationId) {
        std::unique_ptr<TFormModifyAssociation> form(TFormOxBase::Create<TFormModifyAssociation>(Owner()));
        form->AssociationRQId = associationId;
        // OK alone is not enough: a form that failed to initialize also counts as not changed.
        return form->ShowModal() == mrOk && !form->InitializationFailed;
    };
}

void InstallAssociationShellServices()
{
    // Once per process: it keeps the services installed before it.
    static std::unique_ptr<TOxAssociationShellServices> installed;
    // Keeps a second call from destroying the object that the services chain points at.
    if (installed)
        return;
    installed = std::make_unique<TOxAssociationShellServices>(&ShellServices());
    SetShellServices(installed.get());
}
