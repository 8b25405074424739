/*
 * Joins the document handler to the main window and its browser pages. OxInstallDocWindows is the
 * way in: it sets the lookup of the active page and the factory of the document commands, then
 * hangs closures on the window's menus, tabs, drag events and status panels. The closures find
 * their page when they run, mostly through ActivePage, and hold the handler and window as guarded
 * pointers, so either may be destroyed first. The e-mail views take part through one shared set of
 * hooks, read afresh at each use, so it may be set before or after the installation.
 */
#include "OxDocWindows.h"

#include "OxAddressBarWidgets.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxDocHighlightActions.h"
#include "OxEncodingCtlr.h"
#include "OxFavIconCtlr.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingBrowser.h"
#include "OxFormMain.h"
#include "OxHighlightBrowser.h"
#include "OxHighlightStyle.h"
#include "OxMainActions.h"
#include "OxMainCommands.h"
#include "OxPanePageCtrls.h"
#include "OxUAppServices.h"
#include "OxUCmdHActionHandler.h"
#include "OxUCmdHooks.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUDocCmdHActions.h"
#include "OxUDocHighlights.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdHActions.h"
#include "OxUPrompt.h"

#include <QCursor>
#include <QHash>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QWebEngineView>

namespace {

// A command of the document handler the table names by its operation code.
class TRunAction : public TOxMCAction {
public:
    // Both functions must be callable: they run without a test, and calling an empty std::function
    // throws.
    TRunAction(QObject* owner, std::function<bool()> can, std::function<void()> run)
        : TOxMCAction(owner)
        , FCan(std::move(can))
        , FRun(std::move(run))
    {
    }

protected:
    void DoUpdate(QObject*) override { SetEnabled(FCan()); }
    void DoExecute(QObject*) override { FRun(); }

private:
    std::function<bool()> FCan;
    std::function<void()> FRun;
};

// The page a command of the main window works on: the one holding the
// focus, else the one shown last.
TFormBrowser* ActivePage(TOxDocCmdH* handler)
{
    QObject* focused = CmdUiHooks().FocusedControl ? CmdUiHooks().FocusedControl() : nullptr;
    // The focus usually rests on a child widget deep inside the page, so the search climbs from
    // there; the nearest page wins. Focus outside any page falls through to the handler's own
    // active page.
    for (QObject* at = focused; at; at = at->parent())
        if (auto* page = qobject_cast<TFormBrowser*>(at))
            return page;
    // Callers pass a QPointer, so a destroyed handler arrives here as null and only the focus
    // search can still find a page.
    return handler ? OxFormOf(handler->ActiveBrowserPage()) : nullptr;
}

// The site icons of the main window's browser pages: on their tabs and,
// for the page in front, in the address holder.
class TPageSiteIcons : public QObject {
public:
    // The handler owns this object. Pages are looked up when the current tab changes, and that
    // pass covers every tab, so one opened in the background is hooked at the next switch.
    TPageSiteIcons(TOxDocCmdH* handler, QTabWidget* tabs, TOxAddressBarWidget* address)
        : QObject(handler)
        , FTabs(tabs)
        , FAddress(address)
    {
        if (TOxFavIconCtlr* icons = OxDocFavIconCtlr())
            FCallbackId = icons->RegisterCallback([this](TOxFavIconCtlr* sender, int requestId, int, int,
                                                      int imageIndex) { Arrived(sender, requestId, imageIndex); });
        connect(tabs, &QTabWidget::currentChanged, this, [this] {
            HookPages();
            ShowFrontAddress();
        });
    }
    ~TPageSiteIcons() override
    {
        // The registered closure holds a bare this, so it has to leave the controller before the
        // object is gone. An answer still on its way then finds no callback and is dropped by the
        // controller.
        if (TOxFavIconCtlr* icons = OxDocFavIconCtlr())
            icons->UnregisterCallback(FCallbackId);
    }

private:
    void HookPages()
    {
        if (!FTabs)
            return;
        for (int i = 0; i < FTabs->count(); ++i) {
            auto* page = FTabs->widget(i) ? FTabs->widget(i)->findChild<TFormBrowser*>() : nullptr;
            TOxHighlightBrowser* browser = page && page->BrowserView() ? page->BrowserView()->Highlighter() : nullptr;
            // The property marks a page already connected; without it each tab change would add
            // another loadFinished connection and repeat the icon request. A page that has no host
            // yet is passed over unmarked, so a later change tries it again.
            if (!browser || !browser->Host() || page->property("SiteIconsHooked").toBool())
                continue;
            page->setProperty("SiteIconsHooked", true);
            QPointer<TFormBrowser> watched(page);
            connect(browser->Host()->View(), &QWebEngineView::loadFinished, this, [this, watched] {
                if (watched)
                    Request(watched);
            });
        }
    }

    // The address box follows the page brought to the front.
    void ShowFrontAddress()
    {
        QWidget* front = FTabs ? FTabs->currentWidget() : nullptr;
        auto* page = front ? front->findChild<TFormBrowser*>() : nullptr;
        // A front tab without a browser page leaves the address box as it stands.
        if (FAddress && page)
            FAddress->ShowPageAddress(page->Location(), 12, page->PageTitle(), page->Relship());
    }

    // Runs after each finished load: takes the page's HTML as a snapshot, lets the icon controller
    // find the icon address in it, and notes the request id so that Arrived can find the page
    // again.
    void Request(TFormBrowser* page)
    {
        TOxBrowserHost* host = page->BrowserView()->Highlighter()->Host();
        const QString url = host->View()->url().toString();
        if (url.isEmpty() || url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
            return;
        // The snapshot is handed over through a callback, and by then this object, the page or the
        // controller may be gone or the program may be closing; all of it is checked there before
        // anything is used.
        QPointer<TPageSiteIcons> self(this);
        QPointer<TFormBrowser> watched(page);
        host->TakeSnapshot([self, watched, url](std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString&) {
            TOxFavIconCtlr* icons = OxDocFavIconCtlr();
            if (!self || !watched || !snapshot || !icons || IsProgramExiting())
                return;
            const int id = icons->RequestIcon(self->FCallbackId, url, snapshot->OuterHtml, {}, {}, 0);
            // Entering the page after the request is early enough: the controller delivers even a
            // cached icon by a posted message, so Arrived cannot run before RequestIcon has
            // returned.
            self->FPending.insert(id, watched);
        });
    }

    void Arrived(TOxFavIconCtlr* icons, int requestId, int imageIndex)
    {
        // take removes the entry whatever follows, and gives null for an unknown id or a page
        // closed in the meantime; both end here.
        const QPointer<TFormBrowser> page = FPending.take(requestId);
        // A negative index means there is no picture, and the tab keeps the icon it has.
        if (!page || !FTabs || imageIndex < 0 || !icons->ImageList() || IsProgramExiting())
            return;
        const QIcon icon = icons->ImageList()->Icon(imageIndex);
        // The tab is searched for anew because tabs may have moved or closed since the request;
        // the page is a descendant of the tab's widget, not the widget itself.
        for (int i = 0; i < FTabs->count(); ++i)
            if (FTabs->widget(i) && FTabs->widget(i)->isAncestorOf(page))
                FTabs->setTabIcon(i, icon);
        // Only the page in front at this moment may change the address holder, or a background
        // page's icon would stand beside another page's address.
        if (FAddress && FTabs->currentWidget() && FTabs->currentWidget()->isAncestorOf(page))
            FAddress->SiteIcon()->setIcon(icon);
    }

    static bool IsProgramExiting() { return AppServices() && AppServices()->IsExiting(); }

    QPointer<QTabWidget> FTabs;
    QPointer<TOxAddressBarWidget> FAddress;
    int FCallbackId = 0;
    // Open icon requests by the controller's request id.
    QHash<int, QPointer<TFormBrowser>> FPending;
};

TOxEmailStyleHooks& EmailStyleHooks()
{
    // Made at first use with every hook empty, which is why each reader tests a hook before
    // calling it.
    static TOxEmailStyleHooks hooks;
    return hooks;
}

IOxHighlightPage* FocusedEmailView()
{
    return EmailStyleHooks().FocusedView ? EmailStyleHooks().FocusedView() : nullptr;
}

// The browser page in front of a page control of the window (0 main, 1
// auxiliary); null when that page is no browser.
TFormBrowser* FrontPage(TFormMain* window, int control)
{
    auto* pane = window ? window->findChild<TPanePageCtrls*>() : nullptr;
    // Any control number besides 0 and 1 gives no tabs and so a null page.
    QTabWidget* tabs = !pane ? nullptr : control == 0 ? pane->PgCtlMain() : control == 1 ? pane->PgCtlAux() : nullptr;
    if (!tabs || !tabs->currentWidget())
        return nullptr;
    // The pane is asked first; the search among child widgets serves a tab for which it names no
    // browser form.
    if (auto* form = qobject_cast<TFormBrowser*>(pane->GetActivePageForm(tabs)))
        return form;
    return tabs->currentWidget()->findChild<TFormBrowser*>();
}

// A page whose item keeps the page's content is filed no second time.
bool ContentAlreadyFiled(TOxMainCmdH* main, TFormBrowser* page)
{
    // Without an item id the page belongs to no stored item, so there is nothing it could
    // duplicate.
    if (page->ItemId().EntityId.isEmpty())
        return false;
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(page->ItemId()));
    // An item that is no file item, or does not store its content, does not stop the page from
    // being filed.
    if (!file || !file->GetIsContentStored())
        return false;
    const auto place = page->Relship().EntityId.isEmpty() ? nullptr : FindRelship(page->Relship());
    if (place)
        OxMessageDlg(QStringLiteral("The page content is embedded in an existing topic (%1).").arg(place->GetCaption()),
            mtError, mbOK);
    else if (main->OnErrorBeep)
        main->OnErrorBeep();
    // The drop is refused in both cases; only the notice differs, a message naming the topic when
    // its relationship is found and otherwise a beep.
    return true;
}

// A page's text selection and its tab dragged onto the trees reach the
// main handler through the pages shown here.
void WireTreeDrops(TOxDocCmdH* handler, TFormMain* window)
{
    TOxMainCmdH* main = TOxMainCmdH::Instance();
    if (!main)
        return;
    QPointer<TOxDocCmdH> owner(handler);
    QPointer<TFormMain> shown(window);
    // The page the running text drag came from.
    auto dragPage = std::make_shared<QPointer<TFormBrowser>>();
    // This test and OnGetBrowserSelection share dragPage: each test stores the page or clears the
    // one before, and the selection is then read from it. The shared pointer keeps the cell alive
    // as long as either closure exists.
    main->OnIsBrowserTextDrag = [owner, dragPage](const QMimeData*, QObject* source) {
        TFormBrowser* page = nullptr;
        for (QObject* at = source; at && !page; at = at->parent())
            page = qobject_cast<TFormBrowser*>(at);
        // The drag counts as text only when it starts inside the active page and that page has a
        // selection; a drag from elsewhere gives false.
        const bool fromPage = page && page == ActivePage(owner) && page->Host() && page->Host()->Page()->hasSelection();
        *dragPage = fromPage ? page : nullptr;
        return fromPage;
    };
    main->OnGetBrowserSelection = [owner, dragPage](QString& html, QString& url) {
        // If the last test found no page, or that page has closed since, the active page supplies
        // the selection.
        TFormBrowser* page = *dragPage ? dragPage->data() : ActivePage(owner);
        return page && page->SelectionHtml(html, url);
    };
    main->OnDropBrowserContent = [owner, shown](const std::shared_ptr<IOxCvItem>& parent, int mode) -> TOxRQId {
        TOxMainCmdH* main = TOxMainCmdH::Instance();
        // A dropped tab is named by its page control, so the front page of that control is filed,
        // which need not be the page holding the focus.
        TFormBrowser* page = main ? FrontPage(shown, main->DroppedTabControl) : nullptr;
        if (!owner || !page || ContentAlreadyFiled(main, page))
            return NullRQId;
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        owner->DropBrowserContent(parent, OxBrowserPageViewOf(page), item, place, true, mode);
        // place stays null unless the handler fills it in, and NullRQId then tells the caller that
        // nothing was filed.
        return place ? place->GetRQId() : NullRQId;
    };
}

void WireMainWindow(TOxDocCmdH* handler)
{
    // The main window and its actions must exist by now: otherwise nothing is wired, and nothing
    // here tries again later.
    auto* window = qobject_cast<TFormMain*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr);
    if (!window || !window->Actions())
        return;
    QPointer<TOxDocCmdH> owner(handler);
    if (QMenu* menu = window->Actions()->Menu(QStringLiteral("HStyleMenu"))) {
        auto* styles = new TOxHStyleMenu(handler);
        styles->SetMenu(menu);
        // The router picks between browser page and e-mail view for each choice; the two style
        // closures below hold it and keep it alive.
        auto router = std::make_shared<TOxHighlightStyleRouter>();
        router->SetDocCurrentStyle = [](int styleIndex) { OxSetDocCurrentHighlightStyle(styleIndex); };
        router->BrowserPage = [owner]() -> IOxHighlightPage* {
            // While an e-mail view has the focus no browser page is reported, so the choice goes
            // to the mail instead of a page behind it.
            return FocusedEmailView() ? nullptr : OxHighlightActionPageOf(ActivePage(owner));
        };
        router->SetEmailCurrentStyle = [](int styleIndex) {
            if (EmailStyleHooks().SetCurrentStyle)
                EmailStyleHooks().SetCurrentStyle(styleIndex);
        };
        router->EmailView = []() -> IOxHighlightPage* {
            if (IOxHighlightPage* focused = FocusedEmailView())
                return focused;
            return EmailStyleHooks().ViewInFront ? EmailStyleHooks().ViewInFront() : nullptr;
        };
        styles->Items().OnStyleChanged = [router](const TOxHighlightStyle& style) { router->StyleChosen(style.Index); };
        styles->Items().OnEraserSelected = [router] { router->EraserChosen(); };
        // The styles may change in the options: read each time it opens.
        QObject::connect(menu, &QMenu::aboutToShow, styles, [styles] {
            const QList<TOxHighlightStyle> current = DocHighlights().MasterHighlighter().HighlightStyles.Items();
            // The menu counts as current while it holds one entry more than there are styles: 5
            // styles need 6 entries, and a sixth style makes the next opening load them again.
            if (styles->Items().Entries().size() != current.size() + 1)
                styles->LoadStyles(current);
        });
        styles->LoadStyles(DocHighlights().MasterHighlighter().HighlightStyles.Items());
    }
    if (QMenu* menu = window->Actions()->Menu(QStringLiteral("mEncoding"))) {
        auto* encodings = new TOxEncodingCtlr(handler);
        encodings->SetParentSubItem(menu);
        encodings->OnGetBrowser = [owner]() -> IOxEncodingPage* {
            // A view offered by the e-mail hook goes before the active browser page.
            if (EmailStyleHooks().EncodingPage)
                if (IOxEncodingPage* view = EmailStyleHooks().EncodingPage())
                    return view;
            return OxEncodingPageOf(ActivePage(owner));
        };
        encodings->OnApplyEncoding = [](const QString& charset) { OxRunEncodingCommand(charset); };
    }
    if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("pgCtlMain")))
        new TPageSiteIcons(handler, tabs, window->findChild<TOxAddressBarWidget*>());
    WireTreeDrops(handler, window);
    // A browser page coming to the front shows its pop-up state in the
    // status bar: panel 3 the page's rule, panel 2 a pop-up it blocked.
    if (TOxMainCmdH* main = TOxMainCmdH::Instance())
        main->OnSetPopupIndicators = [](int popupsImage, int blockedImage) {
            IOxDocWindowViews* views = OxDocForms() ? OxDocForms()->WindowViews() : nullptr;
            if (!views)
                return;
            views->SetStatusPanelImage(3, popupsImage);
            views->SetStatusPanelImage(2, blockedImage);
        };
    if (TOxMainCommands* commands = window->Commands()) {
        commands->OnOpenFloatingBrowser = [](const QString& url) { OpenUrlInFloatingBrowser(url); };
        commands->OnCustomZoom = [] {
            // The main handler is looked up when the command runs, so none has to exist while the
            // window is being wired.
            if (TOxMainCmdH* main = TOxMainCmdH::Instance())
                main->ExecuteOpticalZoomCustom(nullptr, TOxMCAction::OfferedTarget());
        };
    }
    // A page of the window's tabs offers the window's page commands, the
    // highlights among them; a floating window puts in its own menu.
    QPointer<TFormMain> shown(window);
    handler->OnBrowserPopup = [shown](IOxBrowserPageView*) {
        if (shown)
            shown->PopupMenu(QStringLiteral("BrowserPopup"), QCursor::pos());
    };
}

} // namespace

// A listed encoding is a command of its window: it reaches the page through
// the document handler, as the window's other commands do.
void OxRunEncodingCommand(const QString& charset, QObject* target)
{
    // A temporary action on the stack carries the choice. The charset must be attached before the
    // update and the execution, since both work on this one object.
    TOxMainCmdHAction command(mcaEncoding);
    TOxDocCmdH::SetActionCharset(&command, charset);
    if (!target)
        target = command.GetTarget(TOxMCAction::OfferedTarget());
    // The enabled state is settled for this very target first; GetEnabled below then decides
    // whether the command runs at all.
    command.UpdateTarget(target);
    if (command.GetEnabled())
        command.ExecuteTarget(target, true);
}

void OxSetEmailStyleHooks(TOxEmailStyleHooks hooks)
{
    // Replaces the whole set: a hook left empty in the new one is switched off.
    EmailStyleHooks() = std::move(hooks);
}

void OxInstallDocWindows(TOxDocCmdH* handler)
{
    QPointer<TOxDocCmdH> owner(handler);
    OxSetActiveBrowserPageLookup([owner]() -> QObject* { return ActivePage(owner); });
    OxSetCommandActionFactory(
        ahDocCmdH, [owner](const TOxMainActionDef& action, QObject* parent, TOxBaseCmdH*) -> TOxMCAction* {
            // Makers are tried in turn, each null passing the definition on: the highlight
            // actions, then the floating browser by its name, then the general document actions.
            TOxMCAction* made = OxNewDocHighlightAction(action.Class, action.Kind, parent);
            if (!made && action.Name == QLatin1String("actDocNewFloatingBrowser"))
                made = new TRunAction(
                    parent, [] { return true; },
                    [owner] {
                        // The page is read before the new window exists, because that window could
                        // take the focus and become the active page itself.
                        TFormBrowser* page = ActivePage(owner);
                        if (TFormFloatingBrowser* window = NewFloatingBrowser()) {
                            const QString url = page ? page->ShownUrl() : QString();
                            window->BrowserForm()->NavigateTo(url.isEmpty() ? QStringLiteral("about:blank") : url);
                        }
                    });
            // Only actions made here need the caption set; the general maker gets the whole
            // definition.
            if (made)
                made->SetCaption(action.Caption);
            return made ? made : OxNewDocCmdHAction(action, parent);
        });
    WireMainWindow(handler);
}
