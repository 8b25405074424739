#include "OxUAdvSearchShellServices.h"

#include "OxDataModule.h"
#include "OxFormAdvSearchInput.h"
#include "OxUCommandsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <memory>

namespace {

// The node selected in the top tree: the user's current location.
TOxRQId CurrentTreeLocation()
{
    TDM1* dm = DM1();
    if (!dm || dm->NavTreeList().Count() == 0)
        return {};
    auto* view = qobject_cast<QAbstractItemView*>(dm->NavTreeList().GetItem(0)->TreeView.data());
    auto* model = view ? qobject_cast<TOxNavTreeModel*>(view->model()) : nullptr;
    if (!model || !view->selectionModel())
        return {};
    const QModelIndex current = view->selectionModel()->currentIndex();
    const TOxNavNode* node = current.isValid() ? model->NodeOf(current) : nullptr;
    return node && node != model->Root() ? node->RelshipId : TOxRQId();
}

} // namespace

TFormAdvSearchInput* OxShowAdvancedSearch(const TOxRQId& savedSearchRelship)
{
    TOxMainCmdH* handler = TOxMainCmdH::Instance();
    TFormAdvSearchInput* form
        = handler ? qobject_cast<TFormAdvSearchInput*>(handler->AdvancedSearchForm.data()) : nullptr;
    if (!form) {
        form = TFormOxBase::Create<TFormAdvSearchInput>();
        form->Session().CurrentLocation = &CurrentTreeLocation;
        if (handler)
            handler->AdvancedSearchForm = form;
    }
    if (TOxCmdShellServices* services = CmdShellServices())
        form->ResultLists = services->SearchLists();
    if (!savedSearchRelship.EntityId.isEmpty()) {
        if (form->isVisible())
            form->hide();
        form->Session().SavedSearchRelship = savedSearchRelship;
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

void TOxAdvSearchShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    FPrevious->InitializeCmdHandler(kind);
    TOxMainCmdH* handler = kind == chkMain ? TOxMainCmdH::Instance() : nullptr;
    if (!handler)
        return;
    handler->OnAdvancedSearch = [] {
        try {
            OxShowAdvancedSearch();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 10);
        }
    };
    handler->OnOpenSearchItem = [](const TOxRQId& relshipId) {
        try {
            OxShowAdvancedSearch(relshipId);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 10);
        }
    };
}

void TOxAdvSearchShellServices::FinalizeCmdHandler(TOxCmdHandlerKind kind)
{
    if (kind == chkMain)
        if (TOxMainCmdH* handler = TOxMainCmdH::Instance())
            if (auto* form = qobject_cast<TFormAdvSearchInput*>(handler->AdvancedSearchForm.data())) {
                // The window goes: the dialog writes a modified saved search back and goes too.
                form->close();
                delete form;
            }
    FPrevious->FinalizeCmdHandler(kind);
}

void InstallAdvSearchUi()
{
    // It keeps the services installed before it.
    static std::unique_ptr<TOxAdvSearchShellServices> installed;
    if (installed)
        return;
    installed = std::make_unique<TOxAdvSearchShellServices>(&ShellServices());
    SetShellServices(installed.get());
}
