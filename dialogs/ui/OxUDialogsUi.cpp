/*
 * Installs the dialogs' services at start-up and sets the string list editor's hook.
 */
#include "OxUDialogsUi.h"

#include "OxUAdvSearchShellServices.h"
#include "OxUAssociationShellServices.h"
#include "OxUCAttribShellServices.h"
#include "OxDocForms.h"
#include "OxFormExtTopicList.h"
#include "OxFormStringListEdit.h"
#include "OxUCmdHooks.h"
#include "OxUItemPropsShellServices.h"
#include "OxURepositoryPropsShellServices.h"
#include "OxUReferenceShellServices.h"

#include <memory>

void InstallDialogsUi()
{
    InstallAdvSearchUi();
    InstallItemPropsShellServices();
    InstallRepositoryPropsShellServices();
    InstallReferenceShellServices();
    // Order counts: these services forward to those installed above and set their callbacks after
    // them.
    InstallCAttribShellServices();
    InstallAssociationShellServices();
    InstallExtTopicList();
    OxListEditorDialog = [](const QString& description, QStringList& words) {
        QWidget* owner = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
        std::unique_ptr<TFormStringListEdit> form(TFormOxBase::Create<TFormStringListEdit>(owner));
        // The unique_ptr owns the form, so closing must not delete it as well; the result is still
        // needed after the close.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->SetDescription(description);
        // The form gets a pointer to the caller's list, which has to outlive the modal run.
        form->Items = &words;
        return form->ShowModal() == mrOk;
    };
}
