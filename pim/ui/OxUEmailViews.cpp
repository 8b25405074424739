/*
 * Shows e-mails in floating windows or docked tabs and connects them to the e-mail handler, which
 * reaches the user interface through callbacks installed here. A show request first looks for a
 * view of the same item and brings it forward; else it makes a form, wires its events, registers
 * it in the floating or the tabbed list, and loads the e-mail. Closing a view takes it off its
 * list through its OnClosed event, so the loops that close views must expect the lists to shrink.
 * The installed callbacks capture this object, and the destructor therefore takes them out again.
 */
#include "OxUEmailViews.h"

#include "OxAttachmentProgress.h"
#include "OxDataModule.h"
#include "OxDocWindows.h"
#include "OxFormCustomZoom.h"
#include "OxFormEmail.h"
#include "OxFormFloatingEmail.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxPageCtrls.h"
#include "OxPanePageCtrls.h"
#include "OxPimTabs.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCmdHooks.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCmdHActions.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

namespace {

// Null when there is no main window or it has no page panes; showing an e-mail then falls back to
// a floating window.
TOxPageControlInfoList* PageControls()
{
    auto* form = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    TPanePageCtrls* pane = form ? form->PanePageCtrls() : nullptr;
    return pane ? &pane->PageControlInfoList() : nullptr;
}

void RequestNavigate(const QUrl& url)
{
    if (TDM1* dm = DM1())
        dm->RequestNavigate(url.toString(), olocFloatingWin, olmDefault, omodDefault);
}

TFormMain* MainForm()
{
    return qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
}

bool IsExiting()
{
    return DM1() && DM1()->IsExiting();
}

// The tab that holds the form, in any page control.
const TOxTabbedItemInfo* TabOf(TOxPageControlInfoList* pages, QObject* form, int& control)
{
    // The caller's control index is meaningful only when a tab is returned.
    int tab = -1;
    if (!pages || !pages->FindTabByForm(form, control, tab))
        return nullptr;
    return pages->GetItem(control).Tabs.GetItem(tab);
}

void SetZoomText(const QString& text)
{
    if (TFormMain* window = MainForm())
        if (auto* button = window->findChild<QToolButton*>(QStringLiteral("BtnOpticalZoom")))
            button->setText(text);
}

} // namespace

// Installs the handler's callbacks, the page lookup, the style hooks and the action factory. What
// is added here and uses this object must also be cleared in the destructor, or it would be called
// on a destroyed object.
TOxEmailViews::TOxEmailViews(TOxEmailCmdH& handler)
    : FHandler(&handler)
{
    handler.OnShowView = [this](const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location) {
        const TOxRQId itemId = relationship->GetToItemRQId();
        TOxPageControlInfoList* pages = location == olocFloatingWin ? nullptr : PageControls();
        // No page controls means a floating window, either because one was asked for or because
        // there is no main window to dock in.
        if (!pages) {
            const int index = FindFloatingView(itemId);
            if (index >= 0) {
                TFormFloatingEmail* window = FFloating.at(index);
                // A minimised window is restored first, since show and activateWindow alone would
                // leave it minimised.
                if (window->isMinimized())
                    window->showNormal();
                window->show();
                window->activateWindow();
                return;
            }
            auto* window = TFormOxBase::Create<TFormFloatingEmail>();
            // A closed window goes: its page must not outlive the browser profile.
            window->OnClosed = [this](TFormFloatingEmail* sender) {
                FFloating.removeAll(sender);
                sender->deleteLater();
            };
            window->EmailView()->OnRequestNavigate = RequestNavigate;
            window->EmailView()->OnStatusText
                = [window](TFormEmail*, const QString& text) { window->Bars()->statusBar()->showMessage(text); };
            // Registered before the e-mail loads, so the window can already be found by OnClosed
            // and the close loops.
            FFloating.append(window);
            window->EmailView()->ShowEmail(relationship->GetRQId());
            window->setWindowTitle(relationship->GetCaption());
            window->show();
            return;
        }
        const int wanted = location == olocAuxPgCtl ? 1 : 0;
        // Search covers the tabs of both page controls: an e-mail open in the main area and now
        // wanted in the auxiliary one is moved, not opened twice.
        if (TFormEmail* open = FindTabbedView(itemId)) {
            OxShowFormTabAt(pages, open, location);
            return;
        }
        auto* view = TFormOxBase::Create<TFormEmail>();
        WireEmailForm(view);
        FTabbed.append(view);
        pages->GetItem(wanted).DockFormInNewTab(view, relationship->GetRQId(), true, true, itemId);
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        // The caption goes to the tab that is active after docking, shortened to the main
        // handler's limit, or to 38 when there is no main handler.
        if (QObject* sheet
            = pages->GetItem(wanted).ActiveTab() ? pages->GetItem(wanted).ActiveTab()->Sheet.data() : nullptr)
            pages->GetItem(wanted).PageControl->SetPageCaption(
                sheet, ShortenTabCaption(relationship->GetCaption(), main ? main->MaxTabCaptionLength() : 38));
        view->ShowEmail(relationship->GetRQId());
        view->show();
        if (wanted == 1 && main && main->OnSetSplitViewTitle) {
            // Qt reads a single ampersand in such texts as a shortcut marker, so it is doubled:
            // "R&D" becomes "R&&D".
            QString title = relationship->GetCaption();
            main->OnSetSplitViewTitle(title.replace(u'&', QStringLiteral("&&")));
        }
        if (wanted == 1)
            if (TDM1* dm = DM1())
                dm->SetSplitViewVisible(true);
    };
    handler.OnCloseViews = [this](const TOxRQIdList& itemIds) { CloseViews(itemIds); };
    handler.OnAttachmentProgress = [](const std::function<void(const TOxAttachmentProgress& progress)>& work) {
        OxRunWithAttachmentProgress(QApplication::activeWindow(), work);
    };
    handler.OnCloseQuery = [this] { return CloseQuery(); };
    handler.OnCloseAllViews = [this] { CloseAll(); };

    // The commands reach the view of the control; zoom, text size and
    // encoding else the view in front in the main page area.
    handler.OnViewCommand = [this](QObject* control, TOxEmailViewCommand command, TOxMCAction* action, bool run) {
        TFormEmail* view = GetEmailForm(control);
        if (!view && (command == evcTextZoom || command == evcOpticalZoom || command == evcEncoding))
            view = GetEmailPage(0);
        if (!view)
            return false;
        // With run false this is only a question: the answer says whether the command could run,
        // and nothing is changed. With run true the result says that a view took the command, not
        // that it succeeded.
        if (!run)
            return view->CanRunCommand(command, control, action);
        view->RunCommand(command, control, action);
        return true;
    };
    handler.OnCustomZoom = [this](QObject* control) {
        TFormEmail* view = GetEmailForm(control);
        if (!view)
            view = GetEmailPage(0);
        // The dialog needs a view whose page is complete; until then the command does nothing.
        if (!view || !view->IsComplete())
            return;
        std::unique_ptr<TFormCustomZoom> dialog(TFormOxBase::Create<TFormCustomZoom>());
        dialog->SetBrowser(view);
        // The button takes the view's zoom after the dialog was accepted, so a zoom of 125 shows
        // as "125%".
        if (dialog->ShowModal() == mrOk)
            SetZoomText(QString::number(view->OpticalZoom()) + u'%');
    };
    handler.OnKeywordSource = [](QObject* control, TOxRQId& itemRQId, QString& text) {
        TFormEmail* view = GetEmailForm(control);
        if (!view)
            return false;
        // A selection in the address bar is no keyword.
        for (QObject* at = GetActiveControl(); at; at = at->parent())
            if (at->objectName() == QLatin1String("cbAddressBar"))
                return false;
        itemRQId = view->ItemRQId();
        return view->KeywordText(control, text);
    };
    OxSetEmailPageLookup([this](int pageControl) -> QObject* { return GetEmailPage(pageControl); });
    TOxEmailStyleHooks styleHooks;
    styleHooks.SetCurrentStyle = [this](int styleIndex) {
        if (FHandler)
            FHandler->HighlightStyleIndex = styleIndex;
    };
    // Unlike ViewInFront, this goes by the keyboard focus, so it also finds a view in a floating
    // window. Both leave out a view that is closing.
    styleHooks.FocusedView = []() -> IOxHighlightPage* {
        TFormEmail* view = GetEmailForm(GetActiveControl());
        return view && !view->IsClosing() ? view->HighlightPage() : nullptr;
    };
    styleHooks.ViewInFront = [this]() -> IOxHighlightPage* {
        TFormEmail* view = GetEmailPage(0);
        return view && !view->IsClosing() ? view->HighlightPage() : nullptr;
    };
    styleHooks.EncodingPage = [this]() -> IOxEncodingPage* {
        TFormEmail* view = CommandView();
        return view && !view->IsClosing() ? view : nullptr;
    };
    OxSetEmailStyleHooks(std::move(styleHooks));
    OxSetCommandActionFactory(ahEmailCmdH, [](const TOxMainActionDef& action, QObject* owner, TOxBaseCmdH*) {
        // Null for a class that is not one of the e-mail highlight commands, hence the check
        // before the caption is set.
        TOxMCAction* made = OxNewEmailHighlightAction(action.Class, action.Kind, owner);
        if (made)
            made->SetCaption(action.Caption);
        return made;
    });
}

TFormEmail* TOxEmailViews::GetEmailForm(QObject* control)
{
    // Starts with the control itself, so passing the view works as well as passing a child. A null
    // control gives null.
    for (QObject* at = control; at; at = at->parent())
        if (auto* view = qobject_cast<TFormEmail*>(at))
            return view;
    return nullptr;
}

// Finds the view a command applies to, in order: the view around the offered target; the main
// area's front view if the target belongs to the e-mail handler; nothing if it belongs to another
// handler than the main one; else the view of the active page, provided the e-mail handler owns
// that page.
TFormEmail* TOxEmailViews::CommandView() const
{
    QObject* target = TOxMCAction::OfferedTarget();
    if (TFormEmail* view = GetEmailForm(target))
        return view;
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (!main || !FHandler)
        return nullptr;
    TOxBaseCmdH* owner = main->GetCmdHForControl(target);
    if (owner == FHandler.data())
        return GetEmailPage(0);
    if (owner && owner != main)
        return nullptr;
    QObject* form = nullptr;
    return main->GetCmdHForActivePage(form) == FHandler.data() ? GetEmailForm(form) : nullptr;
}

TFormEmail* TOxEmailViews::GetEmailPage(int pageControl) const
{
    TOxPageControlInfoList* pages = PageControls();
    // Only 0 (main) and 1 (auxiliary) are accepted. A front page that holds another kind of form
    // gives null through the cast.
    if (!pages || pageControl < 0 || pageControl > 1)
        return nullptr;
    return qobject_cast<TFormEmail*>(pages->GetItem(pageControl).GetActiveForm());
}

void TOxEmailViews::WireEmailForm(TFormEmail* view)
{
    view->OnRequestNavigate = RequestNavigate;
    view->OnClosed = [this](TFormEmail* sender) {
        FTabbed.removeAll(sender);
        // The main handler must not keep naming this item as the viewed one after its view has
        // closed; another item stays as it is.
        if (TOxMainCmdH* main = TOxMainCmdH::Instance())
            if (main->ViewedDocItem() == sender->ItemRQId())
                main->SetViewedDocItem(NullRQId);
        // The tab goes without asking, once the view is through.
        int control = -1;
        if (const TOxTabbedItemInfo* tab = TabOf(PageControls(), sender, control))
            if (QObject* sheet = tab->Sheet.data())
                if (TOxMainCmdH* main = TOxMainCmdH::Instance())
                    main->PostCloseTabSheet(sheet);
    };
    view->OnStatusText = [](TFormEmail* sender, const QString& text) {
        int control = -1;
        TOxPageControlInfoList* pages = PageControls();
        const TOxTabbedItemInfo* tab = TabOf(pages, sender, control);
        // A tab in the background must not overwrite the status text of the one in front. Both
        // pointers refer to the same page control's list, so comparing them is enough.
        if (!tab || pages->GetItem(control).ActiveTab() != tab)
            return;
        if (auto* bar = DM1() ? qobject_cast<QStatusBar*>(DM1()->GetControl(QStringLiteral("StatusBar"))) : nullptr)
            bar->showMessage(text);
    };
    view->OnZoomChanged = [](TFormEmail* sender) { SetZoomText(QString::number(sender->OpticalZoom()) + u'%'); };
    view->OnContextPopup = [](TFormEmail*, const QPoint& globalPoint) {
        TFormMain* window = MainForm();
        QMenu* popup
            = window && window->Actions() ? window->Actions()->Menu(QStringLiteral("EmailBrowserPopup")) : nullptr;
        // The menu belongs to the main window and is not opened while the application exits.
        if (popup && !IsExiting())
            popup->popup(globalPoint);
    };
    view->OnHighlighterAutoSelect = [](TFormEmail*) {
        TFormMain* window = MainForm();
        if (QAction* action
            = window && window->Actions() ? window->Actions()->Action(QStringLiteral("actEmailHighlight")) : nullptr)
            action->trigger();
    };
}

TOxEmailViews::~TOxEmailViews()
{
    OxSetEmailPageLookup({});
    OxSetEmailStyleHooks({});
    OxSetCommandActionFactory(ahEmailCmdH, {});
    // The handler may be gone before this object, and its callbacks with it.
    if (FHandler) {
        FHandler->OnShowView = nullptr;
        FHandler->OnCloseViews = nullptr;
        FHandler->OnAttachmentProgress = nullptr;
        FHandler->OnCloseQuery = nullptr;
        FHandler->OnCloseAllViews = nullptr;
        FHandler->OnViewCommand = nullptr;
        FHandler->OnCustomZoom = nullptr;
        FHandler->OnKeywordSource = nullptr;
    }
    for (const QPointer<TFormFloatingEmail>& window : FFloating)
        if (window && !window->parent())
            delete window.data();
}

int TOxEmailViews::FindFloatingView(const TOxRQId& itemRQId) const
{
    // Searches from the newest window back. The index holds only until the list changes, so
    // callers use it at once.
    for (int i = int(FFloating.size()) - 1; i >= 0; --i)
        if (FFloating.at(i) && FFloating.at(i)->EmailView()->ItemRQId() == itemRQId)
            return i;
    return -1;
}

QList<TFormFloatingEmail*> TOxEmailViews::FloatingViews() const
{
    QList<TFormFloatingEmail*> windows;
    for (const QPointer<TFormFloatingEmail>& window : FFloating)
        if (window)
            windows.append(window.data());
    return windows;
}

TFormEmail* TOxEmailViews::FindTabbedView(const TOxRQId& itemRQId) const
{
    // Entries whose view was destroyed are null and are passed over.
    for (const QPointer<TFormEmail>& view : FTabbed)
        if (view && view->ItemRQId() == itemRQId)
            return view.data();
    return nullptr;
}

void TOxEmailViews::CloseViews(const TOxRQIdList& itemIds)
{
    for (int i = 0; i < itemIds.GetCount(); ++i) {
        const TOxRQId& id = *itemIds.GetItem(i);
        const int index = FindFloatingView(id);
        if (index >= 0) {
            // Taken off the list before closing, so OnClosed finds nothing left to remove. The
            // QPointer turns null if closing already destroyed the window, and deleting null does
            // nothing; a pending deleteLater is dropped with the object.
            QPointer<TFormFloatingEmail> window = FFloating.takeAt(index);
            window->close();
            delete window.data();
        }
        if (TFormEmail* view = FindTabbedView(id))
            view->close();
    }
}

bool TOxEmailViews::CloseQuery()
{
    // Runs from the end because a closed window leaves the list through OnClosed; the lower
    // indexes still to come stay valid.
    for (int i = int(FFloating.size()) - 1; i >= 0; --i) {
        QPointer<TFormFloatingEmail> window = FFloating.at(i);
        if (!window)
            continue;
        window->show();
        // The first refusal stops the query. Windows closed before it stay closed, and tabbed
        // views are not asked here.
        if (!window->close())
            return false;
    }
    return true;
}

void TOxEmailViews::CloseAll()
{
    for (int i = int(FFloating.size()) - 1; i >= 0; --i)
        if (QPointer<TFormFloatingEmail> window = FFloating.value(i)) {
            window->close();
            delete window.data();
        }
    FFloating.clear();
    // Tabbed views are closed but not deleted here; OnClosed takes them off the list and posts the
    // closing of their tabs. Going backwards keeps the remaining indexes valid.
    for (int i = int(FTabbed.size()) - 1; i >= 0; --i)
        if (FTabbed.at(i))
            FTabbed.at(i)->close();
}
