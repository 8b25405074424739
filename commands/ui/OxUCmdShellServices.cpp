/*
 * Connects the main command handler to the main window and answers the shell calls that concern
 * it. InitializeCmdHandler makes the handler, keeps it in FMainCmdH, wires it through WireWindow
 * and only then starts it; FinalizeCmdHandler stops it and drops the search lists. In between, the
 * close, hoist and open calls go to that handler, or to FPrevious while there is none. Callbacks
 * that reach the window or the handler hold a QPointer, since either can be gone by the time one
 * runs.
 */
#include "OxUCmdShellServices.h"

#include "OxAddressBarWidgets.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxPaneNav.h"
#include "OxPanePageCtrls.h"
#include "OxUAppFolders.h"
#include "OxUCmdHooks.h"
#include "OxUDebugLog.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHPanesUi.h"
#include "OxUMainCmdHTableUi.h"
#include "OxUMainCmdHViews.h"
#include "OxUMiscWidgets.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUPropsCommandsUi.h"
#include "OxUSearchCommandsUi.h"
#include "OxUTreeEditCommandsUi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTabWidget>
#include <QToolTip>

#include <typeinfo>

namespace {

// The selected nodes of a navigation tree view: the target when it is one,
// else the top tree.
bool SelectedNodes(QObject* target, QList<TOxRQId>& relships, QList<TOxRQId>& items, QList<quint8>& types)
{
    auto* view = qobject_cast<QAbstractItemView*>(target);
    TDM1* dm = DM1();
    // A target that is no navigation tree falls back to entry 0 of the data module's tree list;
    // the count is tested first because the list can be empty.
    if ((!view || !qobject_cast<TOxNavTreeModel*>(view->model())) && dm && dm->NavTreeList().Count() > 0)
        view = qobject_cast<QAbstractItemView*>(dm->NavTreeList().GetItem(0)->TreeView.data());
    auto* model = view ? qobject_cast<TOxNavTreeModel*>(view->model()) : nullptr;
    // False means no tree was found at all; a tree with nothing selected still gives true, with
    // the lists left as they came in.
    if (!model || !view->selectionModel())
        return false;
    QModelIndexList selected = view->selectionModel()->selectedRows();
    // The selection model makes no promise about order, so the indexes are sorted. QModelIndex
    // compares the row within the parent first: row 1 under one folder comes before row 2 under
    // another, wherever the folders stand.
    std::sort(selected.begin(), selected.end());
    for (const QModelIndex& index : selected) {
        const TOxNavNode* node = model->NodeOf(index);
        if (!node || node == model->Root())
            continue;
        relships << node->RelshipId;
        items << node->ItemId;
        // Negative types are left out, so types can be shorter than items and must not be paired
        // with it by position: nodes of type 4, -1 and 7 give three items but two types.
        if (node->ItemType >= 0)
            types << quint8(node->ItemType);
    }
    return true;
}

} // namespace

TOxCmdShellServices::TOxCmdShellServices(TOxShellServices* previous)
    : TOxForwardingShellServices(previous)
{
}

TOxCmdShellServices::~TOxCmdShellServices()
{
    // The QPointer is null when the window has already deleted the handler, and deleting null does
    // nothing. This runs before FSearchLists is destroyed, as members go after the destructor's
    // body.
    delete FMainCmdH.data();
}

// Sets the handler's callbacks in stages: those that can do without a window first, then those
// that need a TFormMain, last the search box. It must run before the handler's Initialize, so that
// the callbacks are in place when it starts.
void TOxCmdShellServices::WireWindow(TOxMainCmdH& handler)
{
    handler.OnGetSelectedNodes = &SelectedNodes;
    OxBindPropsCommands(handler, qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr));

    // Null when there is no main window or it is of another class; the beep, clipboard and hint
    // callbacks below are set all the same.
    auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    OxBindCommandTable(handler, form);
    handler.OnErrorBeep = [] { PlayBeep(0); };
    handler.OnClipboardHasText = [] {
        const QMimeData* data = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
        return data && data->hasText();
    };
    handler.OnShowNavNodeHint = [](QObject* view, const QString& hint) {
        auto* tree = qobject_cast<QWidget*>(view);
        if (!tree)
            return;
        // The hint is also stored on the widget, so an empty one has to clear it there too; hiding
        // the popup alone would let the old text return on the next hover.
        tree->setToolTip(hint);
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), hint, tree);
    };
    if (form) {
        handler.SetViews(std::make_unique<TOxMainCmdHViews>(form));
        OxBindTreeEditCommands(handler, form);
        OxBindMainCmdHPanes(handler, form);
        QPointer<TFormMain> shown = form;
        // Without a window or pages pane the answer is true, so multiple rows count as the
        // default.
        handler.OnGetMultipleTabRows
            = [shown] { return !shown || !shown->PanePageCtrls() || shown->PanePageCtrls()->MultipleTabRows(); };
        handler.OnSetMultipleTabRows = [shown](bool multiple) {
            if (shown && shown->PanePageCtrls())
                shown->PanePageCtrls()->SetMultipleTabRows(multiple);
        };
        QPointer<TOxMainCmdH> main = &handler;
        // Result lists are told from other item lists by their window title alone, so a change of
        // that title has to be made here as well.
        handler.OnIsSearchResultList = [](QObject* view) {
            auto* list = qobject_cast<TFormCvItemList*>(view);
            return list && list->windowTitle() == QStringLiteral("Search Result");
        };
        if (TPanePageCtrls* pages = form->PanePageCtrls()) {
            // A page coming to the front: the viewing time moves to its item.
            pages->OnPageControlPageChange = [main](TPanePageCtrls* pane, QTabWidget* control) {
                if (!main)
                    return;
                try {
                    TOxPageControlInfoList& info = pane->PageControlInfoList();
                    // The info list looks page areas up by their IOxPageControl interface, hence
                    // the cast across from the tab widget. An area it does not hold gives a
                    // negative index and is ignored.
                    const int index = info.IndexOfControl(dynamic_cast<IOxPageControl*>(control));
                    if (index < 0)
                        return;
                    main->PageControlPageChange(
                        info.GetItem(index).GetActiveItemRQId(), info.GetItem(index).GetActiveForm());
                } catch (const std::exception& error) {
                    DebugLog(QStringLiteral("PanePageCtrlsPageControlPageChange Exception: Class=%1, Msg=%2")
                                 .arg(QString::fromUtf8(typeid(error).name()), QString::fromUtf8(error.what())),
                        3);
                    ShowExceptionMessage(error);
                }
            };
        }
        if (TPaneNav* nav = form->PaneNav()) {
            OxWireNavTreeView(handler, form->TopNavTree());
            // The callback set earlier is kept and runs first, so wiring the handler does not
            // displace other work on new hoist views. If the window is wired again, the older
            // callback stays in the chain and its handler pointer is null once that handler is
            // gone.
            auto created = nav->OnHoistViewCreated;
            nav->OnHoistViewCreated = [main, created](TOxNavTreeView* view) {
                if (created)
                    created(view);
                if (main)
                    OxWireNavTreeView(*main, view);
            };
            nav->OnOpenNode = [main](TOxNavTreeView*, TOxNavNode* node) {
                if (!main)
                    return;
                try {
                    main->OpenNavNode(node, QApplication::keyboardModifiers());
                } catch (const std::exception& error) {
                    ShowExceptionMessage(error);
                }
            };
        }
    }
    auto* box = form ? form->findChild<TOxSearchBoxWidget*>() : nullptr;
    // Without a search box, actions or pages pane FSearchLists stays null. A null form also stops
    // here, because box is then null and the later tests are not reached.
    if (!box || !form->Actions() || !form->PanePageCtrls())
        return;
    FSearchLists = std::make_unique<TOxSearchResultLists>();
    QPointer<TFormMain> window = form;
    QPointer<TOxMainCmdH> main = &handler;
    FSearchLists->OnDock = [window](TFormCvItemList* list, int imageIndex, bool aux) {
        return window && window->PanePageCtrls() && OxDockResultList(*window->PanePageCtrls(), list, aux, imageIndex);
    };
    // The open location is passed as text: "AUX" for the auxiliary area, otherwise an empty
    // string, also once the handler is gone.
    FSearchLists->ListOpenLocation
        = [main] { return main && main->ListOpenLocationAux() ? QStringLiteral("AUX") : QString(); };
    FSearchLists->OnShowSplitView = [] {
        if (TDM1* dm = DM1())
            dm->SetSplitViewVisible(true);
    };
    FSearchLists->DataFolder = [] { return GetDataFolder(); };
    // The services are looked up when a link is followed, not now, so the call goes to whichever
    // are installed at that time.
    OxBindSearchBox(*form->Actions(), *box, form, *FSearchLists, form->Locators(),
        [](const QString& url) { ShellServices().Navigate(url, olmDefault); });
}

void TOxCmdShellServices::InitializeCmdHandler(TOxCmdHandlerKind kind)
{
    if (kind != chkMain) {
        FPrevious->InitializeCmdHandler(kind);
        return;
    }
    // The window owns the handler: it goes with the window's components.
    QObject* window = CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr;
    auto* handler = new TOxMainCmdH(window);
    // Set before wiring and starting, so that shell calls made during either already reach this
    // handler instead of FPrevious.
    FMainCmdH = handler;
    WireWindow(*handler);
    handler->Initialize();
}

void TOxCmdShellServices::FinalizeCmdHandler(TOxCmdHandlerKind kind)
{
    if (kind != chkMain) {
        FPrevious->FinalizeCmdHandler(kind);
        return;
    }
    TOxMainCmdH* handler = FMainCmdH.data();
    if (!handler)
        return;
    // The handler is finalized while the search lists still exist. With a parent it lives on after
    // this, and FMainCmdH keeps answering calls until the window deletes it.
    handler->Finalize();
    FSearchLists.reset();
    // A handler made while there was no main window has no parent that would delete it.
    if (!handler->parent())
        delete handler;
}

void TOxCmdShellServices::InitializeCmdHandlerViews(TOxCmdHandlerKind kind)
{
    // The main kind also goes to the previous services when no handler has been made. A top tree
    // that was there at wiring time is passed to OxWireNavTreeView a second time here.
    if (kind == chkMain && FMainCmdH) {
        // The top tree may have been made after the handler.
        if (auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr))
            OxWireNavTreeView(*FMainCmdH, form->TopNavTree());
        FMainCmdH->InitializeViews();
    } else
        FPrevious->InitializeCmdHandlerViews(kind);
}

bool TOxCmdShellServices::CmdHandlersCloseQuery()
{
    // The handler's answer is final; the previous services are asked only when there is no
    // handler.
    if (FMainCmdH)
        return FMainCmdH->CloseQuery();
    return FPrevious->CmdHandlersCloseQuery();
}

void TOxCmdShellServices::RefreshCmdHandlersState()
{
    // Here both sides run, whether or not a handler exists: first the command layer's refresh,
    // then the previous services.
    CmdHandlersRefreshState();
    FPrevious->RefreshCmdHandlersState();
}

void TOxCmdShellServices::SaveHoists()
{
    if (FMainCmdH)
        FMainCmdH->SaveHoists();
    else
        FPrevious->SaveHoists();
}

void TOxCmdShellServices::LoadHoists()
{
    if (FMainCmdH)
        FMainCmdH->LoadHoists();
    else
        FPrevious->LoadHoists();
}

void TOxCmdShellServices::OpenItemReferenceUrl(const QString& url, TOxOpenLocationModifier modifier)
{
    if (!FMainCmdH) {
        FPrevious->OpenItemReferenceUrl(url, modifier);
        return;
    }
    try {
        FMainCmdH->OpenItemReferenceUrl(url, olocDefault, modifier);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Goes from the relationship to the item it points to, and from the item's type to the handler
// that opens it. Errors on the way are shown and do not reach the caller.
void TOxCmdShellServices::OpenRelationship(
    const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode)
{
    if (!FMainCmdH) {
        FPrevious->OpenRelationship(relshipId, location, modifier, mode);
        return;
    }
    try {
        auto relationship = FindRelship(relshipId);
        // The two Raise calls have to throw, as the lines after them use the pointers without
        // another test; the catch below shows the message.
        if (!relationship)
            RaiseRelshipNotFound(relshipId);
        auto item = FindItem(relationship->GetToItemRQId());
        if (!item)
            RaiseItemNotFound(relationship->GetToItemRQId());
        // The handler of the item's kind opens it, as for a selected row.
        if (TOxBaseCmdH* handler = FMainCmdH->GetCmdHForItemType(item->GetItemType()))
            handler->OpenItem(relationship, location, modifier, mode);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TOxCmdShellServices::OpenItemByRQId(const TOxRQId& itemId)
{
    if (!FMainCmdH) {
        FPrevious->OpenItemByRQId(itemId);
        return;
    }
    try {
        FMainCmdH->OpenItemByRQId(itemId);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}
