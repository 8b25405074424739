/*
 * Brings the advanced search dialog and the keyword index pane into the main window. When the main
 * handler starts, the services installed before run first; then the handler's search callbacks are
 * set, the navigation pane's page change is wrapped and the result lists get their popup menu. The
 * dialog is made on the first request and the pane on the first visit to its page, so start-up
 * makes neither. At the end the order is reversed: dialog and pane are destroyed before the
 * earlier services finalize.
 */
#include "OxUAdvSearchShellServices.h"

#include "OxDataModule.h"
#include "OxFormAdvSearchInput.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxPaneKwdIndexLookup.h"
#include "OxPaneNav.h"
#include "OxUCmdHooks.h"
#include "OxUCommandsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUSearchCommandsUi.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <memory>

namespace {

// The node selected in the top tree: the user's current location.
TOxRQId CurrentTreeLocation()
{
    TDM1* dm = DM1();
    // Every failed step down to the node ends in a default-constructed id, which stands for no
    // location.
    if (!dm || dm->NavTreeList().Count() == 0)
        return {};
    auto* view = qobject_cast<QAbstractItemView*>(dm->NavTreeList().GetItem(0)->TreeView.data());
    auto* model = view ? qobject_cast<TOxNavTreeModel*>(view->model()) : nullptr;
    if (!model || !view->selectionModel())
        return {};
    const QModelIndex current = view->selectionModel()->currentIndex();
    const TOxNavNode* node = current.isValid() ? model->NodeOf(current) : nullptr;
    // The root node counts as no location too.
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
        // The session gets the function, not its result, so the location is read from the tree
        // when the session asks for it.
        form->Session().CurrentLocation = &CurrentTreeLocation;
        if (handler)
            handler->AdvancedSearchForm = form;
    }
    // Set on each call, not just on creation, so a dialog kept from earlier gets the lists the
    // services hold now.
    if (TOxCmdShellServices* services = CmdShellServices())
        form->ResultLists = services->SearchLists();
    // An empty entity id is the plain command: the session's saved search stays as it was.
    // Otherwise the hide has to come before the assignment, while the session still names the
    // search that is to be written back.
    if (!savedSearchRelship.EntityId.isEmpty()) {
        if (form->isVisible())
            form->hide();
        form->Session().SavedSearchRelship = savedSearchRelship;
    }
    form->show();
    // For a dialog that is already visible show() changes nothing; these two calls bring it to the
    // front.
    form->raise();
    form->activateWindow();
    return form;
}

void TOxAdvSearchShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    // The earlier services go first, so the callbacks set below replace theirs. For kinds other
    // than chkMain the forwarding is all that happens.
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
    WireKeywordPage();
    WireResultListMenus();
}

void TOxAdvSearchShellServices::WireResultListMenus()
{
    auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TOxSearchResultLists* lists = CmdShellServices() ? CmdShellServices()->SearchLists() : nullptr;
    if (!form || !lists)
        return;
    // The lists keep the callback, so it holds a guarded pointer that turns null when the window
    // is destroyed.
    QPointer<TFormMain> window = form;
    // Both lists show the result list's menu: the same commands apply to their rows.
    const auto popup = [window](QObject*, const QPoint& position, bool& handled) {
        if (!window)
            return;
        window->PopupMenu(QStringLiteral("SearchResultsPopup"), position);
        handled = true;
    };
    lists->OnSearchResultsPopup = popup;
    lists->OnKeywordResultsPopup = popup;
}

void TOxAdvSearchShellServices::WireKeywordPage()
{
    auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPaneNav* nav = form ? form->PaneNav() : nullptr;
    if (!nav)
        return;
    QPointer<TPaneNav> shownNav = nav;
    QPointer<TFormMain> window = form;
    // The callback already set is kept and called first for every page, so earlier listeners go on
    // working.
    auto before = nav->OnPageChanged;
    // Capturing this relies on the services object living in a static of InstallAdvSearchUi.
    nav->OnPageChanged = [this, before, shownNav, window](TPaneNav::TNavPage page) {
        if (before)
            before(page);
        // A page change before the application runs is passed on but builds nothing; the pane is
        // then made by a later change to the page.
        if (page != TPaneNav::KeywordIndexPage || !shownNav || !window || !DM1() || DM1()->GetAppState() != apsRunning)
            return;
        try {
            if (!FKeywordPane) {
                // The window owns the pane; its back panel goes into the page.
                auto* pane = TFormOxBase::Create<TPaneKwdIndexLookup>(window.data());
                QWidget* holder = shownNav->KwdIndexLookupHolder();
                // The holder keeps its layout, so a pane made again after an earlier one was
                // destroyed reuses it.
                if (!holder->layout()) {
                    auto* layout = new QVBoxLayout(holder);
                    layout->setContentsMargins(0, 0, 0, 0);
                }
                holder->layout()->addWidget(pane->BackPanel());
                // The list takes the place of the empty page's hint.
                if (holder->parentWidget())
                    for (QWidget* hint : holder->parentWidget()->findChildren<QWidget*>(
                             QStringLiteral("lblEmptyPageHint"), Qt::FindDirectChildrenOnly))
                        hint->hide();
                pane->IsPageActive
                    = [shownNav] { return shownNav && shownNav->ActivePage() == TPaneNav::KeywordIndexPage; };
                pane->Initialize();
                // Set after Initialize, so a pane whose Initialize threw is not taken for a
                // finished one.
                FKeywordPane = pane;
            }
            if (TOxCmdShellServices* services = CmdShellServices())
                FKeywordPane->ResultLists = services->SearchLists();
            // Runs on every visit to the page, not just when the pane is made.
            FKeywordPane->LoadIfNeeded();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 110);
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
    // Deleting null does nothing, so a pane that was never opened needs no test.
    if (kind == chkMain)
        delete FKeywordPane.data();
    FPrevious->FinalizeCmdHandler(kind);
}

void InstallAdvSearchUi()
{
    // It keeps the services installed before it.
    static std::unique_ptr<TOxAdvSearchShellServices> installed;
    // Without this test a second call would destroy the first services object while the chain
    // still points at it.
    if (installed)
        return;
    installed = std::make_unique<TOxAdvSearchShellServices>(&ShellServices());
    SetShellServices(installed.get());
}
