/*
 * Runs a top-level browser window around one TFormBrowser page, with its own menus, tool bars,
 * style menu, status bar and site icon, and offers the functions that open such windows. The
 * constructor builds the bars and then takes a page through SetBrowserForm, which ties the page's
 * callbacks and the engine's signals to the window and points the commands at the page. User
 * actions go down to the page or its view; address, progress, title and zoom changes come back up.
 * Many handlers ask Silent() first, so that late events do nothing once the window closes or the
 * program exits.
 */
#include "OxFormFloatingBrowser.h"

#include "OxAddressBarWidgets.h"
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxDMGlobalSettings.h"
#include "OxDocForms.h"
#include "OxDocHighlightActions.h"
#include "OxDocWindows.h"
#include "OxEncodingCtlr.h"
#include "OxFavIconCtlr.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxHighlightBrowser.h"
#include "OxHighlightStyle.h"
#include "OxLocalize.h"
#include "OxMainActionTable.h"
#include "OxMainActions.h"
#include "OxPageFetch.h"
#include "OxUAppServices.h"
#include "OxUCmdHooks.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUDocCmdHActions.h"
#include "OxUDocHighlights.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsPaths.h"
#include "OxUMainCmdHActions.h"
#include "OxUToolsPath.h"
#include "OxUiThread.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Without application services the program counts as running, so a window can still be made.
bool IsExiting()
{
    return AppServices() && AppServices()->IsExiting();
}

// Goes from the form through its view and highlighter to the host that gives access to the
// engine's view. A gap at any step gives null, so callers test one pointer only.
TOxBrowserHost* HostOf(TFormBrowser* form)
{
    TOxHighlightBrowser* browser = form && form->BrowserView() ? form->BrowserView()->Highlighter() : nullptr;
    return browser ? browser->Host() : nullptr;
}

// The encoding side of a browser form. The engine cannot change the charset
// of a shown page that declares its own, so a page is fetched again and
// shown from its bytes with the chosen charset.
class TBrowserFormEncodingPage : public QObject, public IOxEncodingPage {
public:
    // The form is the parent, so this object lives as long as the form does.
    explicit TBrowserFormEncodingPage(TFormBrowser* form)
        : QObject(form)
        , FForm(form)
    {
        // OxEncodingPageOf finds the object by this name. The class has no Q_OBJECT, so a search
        // by type would match any QObject; no other direct child of the form may carry the name.
        setObjectName(QStringLiteral("EncodingPage"));
    }

    // A form that is gone or has no view counts as not complete.
    bool IsComplete() override { return FForm && FForm->BrowserView() && !FForm->BrowserView()->IsLoading(); }

    void RequestCharset(std::function<void(const QString&)> answer) override
    {
        // Without an engine the caller still gets its answer, an empty charset, and gets it before
        // this call returns.
        TOxBrowserHost* host = HostOf(FForm);
        if (!host) {
            answer(QString());
            return;
        }
        // The script's result comes later, when the form and this object may be gone; the answer
        // is then dropped. The script runs in a world apart from the page's own scripts, so their
        // variables cannot get in its way.
        QPointer<QObject> self(this);
        host->Page()->runJavaScript(QStringLiteral("document.characterSet"), QWebEngineScript::ApplicationWorld,
            [self, answer](const QVariant& value) {
                if (self)
                    answer(value.toString());
            });
    }

    void ApplyCharset(const QString& charset) override
    {
        TOxBrowserHost* host = HostOf(FForm);
        if (!host)
            return;
        // Taken before the fetch starts, since it serves twice: as the address to fetch and as the
        // base address of the content shown, which keeps the page's relative links working.
        const QUrl url = host->View()->url();
        QPointer<QObject> self(this);
        const auto show = [self, charset, url](const QByteArray& body, bool ok) {
            // A static cast, as the class has no meta-object of its own to check against. A null
            // pointer stays null through it, and the callback then ends without touching a view.
            TBrowserFormEncodingPage* page = static_cast<TBrowserFormEncodingPage*>(self.data());
            TOxBrowserHost* shown = page ? HostOf(page->FForm) : nullptr;
            if (ok && shown)
                shown->View()->setContent(body, QStringLiteral("text/html;charset=") + charset, url);
        };
        // Only local files and web addresses can be fetched again. For another scheme, such as
        // "about:" or "data:", the page is left as it is.
        if (!url.isLocalFile() && url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            return;
        OxFetchPageUrl(this, url, {}, {}, show);
    }

private:
    QPointer<TFormBrowser> FForm;
};

// The travel log of a browser form for the Back and Forward drop-downs.
class TBrowserFormHistory : public IOxPageHistory {
public:
    // Holds a reference to the window's own pointer, not a copy, so that the drop-downs follow
    // when SetBrowserForm exchanges the page. The window's pointer must therefore outlive this
    // object.
    explicit TBrowserFormHistory(QPointer<TFormBrowser>& form)
        : FForm(form)
    {
    }

    QStringList BackTitles() override { return Titles(false); }
    QStringList ForwardTitles() override { return Titles(true); }
    // Steps count from the current entry, negative for back. With 5 entries and the current one at
    // index 2, -2 goes to index 0, while +3 would give 5, which is past the end and does nothing.
    void Travel(int steps) override
    {
        QWebEngineHistory* history = History();
        if (!history)
            return;
        const int target = history->currentItemIndex() + steps;
        if (target >= 0 && target < history->count())
            history->goToItem(history->itemAt(target));
    }

private:
    QWebEngineHistory* History() const
    {
        TOxBrowserHost* host = HostOf(FForm);
        return host ? host->View()->history() : nullptr;
    }
    // Nearest first.
    QStringList Titles(bool forward) const
    {
        QStringList titles;
        QWebEngineHistory* history = History();
        if (!history)
            return titles;
        // With entries A, B, C, D and C current (index 2), back gives B, A and forward gives D.
        // The first title is thus one step away, the second two, which is what Travel needs.
        const int current = history->currentItemIndex();
        if (forward)
            for (int i = current + 1; i < history->count(); ++i)
                titles << history->itemAt(i).title();
        else
            for (int i = current - 1; i >= 0; --i)
                titles << history->itemAt(i).title();
        return titles;
    }

    QPointer<TFormBrowser>& FForm;
};

} // namespace

// Makes the encoding side of a form on the first request and returns the same object afterwards.
// Null for an object that is not a browser form; the form owns the result, so callers do not
// delete it.
IOxEncodingPage* OxEncodingPageOf(QObject* object)
{
    auto* form = qobject_cast<TFormBrowser*>(object);
    if (!form)
        return nullptr;
    if (auto* made
        = form->findChild<TBrowserFormEncodingPage*>(QStringLiteral("EncodingPage"), Qt::FindDirectChildrenOnly))
        return made;
    return new TBrowserFormEncodingPage(form);
}

// One icon controller serves all floating windows. The application object owns it, and the
// QPointer turns null when it is deleted; with no application object left none is made again.
// Callers must therefore test the result, above all in destructors.
TOxFavIconCtlr* OxDocFavIconCtlr()
{
    static QPointer<TOxFavIconCtlr> ctlr;
    if (!ctlr && QCoreApplication::instance()) {
        ctlr = new TOxFavIconCtlr(QCoreApplication::instance(), TOxFavIconCtlr::NewThread());
        ctlr->SetImageList(new TOxIconImageList(ctlr));
    }
    return ctlr;
}

// ---- TFormFloatingBrowser ----

TFormFloatingBrowser::TFormFloatingBrowser()
    : FBars(new QMainWindow(nullptr, Qt::Widget))
{
    setObjectName(QStringLiteral("FormFloatingBrowser"));
    // No parent: a task-bar entry of its own, usable while the main window
    // is minimised.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // Closing deletes the window, so whoever keeps a pointer to it beyond that needs a guarded
    // one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A QMainWindow used as a plain child widget supplies the places for menus, tool bars and
    // status bar; the page becomes its central widget.
    FBars->setObjectName(QStringLiteral("BarManager"));
    FBars->setParent(this);
    layout->addWidget(FBars);
    BuildBars();
    resize(672, 466);
    OxAddFloatingWindow(this);
    // The controller outlives this window and the callback captures it, so the id has to be given
    // back before the window goes. RequestSiteIcon uses the same id to have its answer sent here.
    if (TOxFavIconCtlr* icons = OxDocFavIconCtlr())
        FIconCallbackId = icons->RegisterCallback([this](TOxFavIconCtlr*, int, int, int errorCode, int imageIndex) {
            SiteIconArrived(errorCode, imageIndex);
        });
    // Must come after BuildBars: it points the commands collected there at the page and connects
    // the page's signals to handlers that use the labels and boxes made there.
    SetBrowserForm(new TFormBrowser);
}

TFormFloatingBrowser::~TFormFloatingBrowser()
{
    // Set before anything is taken apart, so that Silent() mutes the events that the teardown
    // itself causes.
    FClosingDown = true;
    if (TOxFavIconCtlr* icons = OxDocFavIconCtlr())
        icons->UnregisterCallback(FIconCallbackId);
    // Detached first: that clears the callbacks and connections into this half-destroyed window
    // and takes the page out of FBars, which would otherwise delete it as its child.
    if (TFormBrowser* form = FBrowserForm) {
        DetachBrowserForm();
        delete form;
    }
}

// True from the moment the window starts closing or the program exits. Queued events, icon answers
// and page callbacks can still arrive then, and their handlers stop here.
bool TFormFloatingBrowser::Silent() const
{
    return FClosingDown || IsExiting();
}

// Makes an action and files it in FActions, where menus, bars and the refresh look it up by name.
// Names must be unique, as a second action of the same name would replace the first in the map.
// Adding it to the window makes its shortcut work even when no menu holds it.
QAction* TFormFloatingBrowser::AddAction(const QString& name, const QString& caption, const QString& icon)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!icon.isEmpty())
        action->setIcon(OxActionIcon(icon));
    addAction(action);
    FActions.insert(name, action);
    return action;
}

// Links an action and a command both ways: a trigger runs the command on the window's current
// page, and the command's Changed copies its state back to the action. The object must be a
// TOxMCAction, as the cast does not check. Joining FCommands lets SetBrowserForm retarget it and
// UpdateCommands refresh it.
void TFormFloatingBrowser::BindCommand(QAction* action, QObject* command)
{
    auto* mc = static_cast<TOxMCAction*>(command);
    FCommands << command;
    connect(action, &QAction::triggered, this, [this, action, mc] {
        if (!Silent() && FBrowserForm)
            mc->ExecuteTarget(FBrowserForm, true);
        // A click toggles a checkable action itself; the mark is the command's
        // (a refused command changed nothing), its next update says what ran.
        if (action->isCheckable())
            action->setChecked(mc->GetChecked());
    });
    connect(mc, &TOxMCAction::Changed, action, [action, mc] {
        action->setEnabled(mc->GetEnabled());
        // An action once checkable stays so. One that starts plain becomes checkable when its
        // command first reports a check mark, and later reports only set or clear that mark.
        action->setCheckable(action->isCheckable() || mc->GetChecked());
        action->setChecked(mc->GetChecked());
    });
}

void TFormFloatingBrowser::BuildBars()
{
    // Page commands on this window's own page.
    const auto plain = [this](const QString& name, const QString& caption, const QString& icon,
                           std::function<void(QWebEngineView*)> run) {
        QAction* action = AddAction(name, caption, icon);
        // The host is looked up at each trigger, not while building: no page exists yet at that
        // time, and a later one may take its place.
        connect(action, &QAction::triggered, this, [this, run] {
            if (TOxBrowserHost* host = HostOf(FBrowserForm); host && !Silent())
                run(host->View());
        });
        return action;
    };
    plain(QStringLiteral("actBack"), QStringLiteral("&Back"), QStringLiteral("go-previous"),
        [](QWebEngineView* view) { view->back(); });
    plain(QStringLiteral("actForward"), QStringLiteral("&Forward"), QStringLiteral("go-next"),
        [](QWebEngineView* view) { view->forward(); });
    // With Ctrl held, the page's complete refresh.
    QAction* refresh
        = AddAction(QStringLiteral("actRefresh"), QStringLiteral("&Refresh"), QStringLiteral("view-refresh"));
    connect(refresh, &QAction::triggered, this, [this] {
        if (Silent() || !FBrowserForm)
            return;
        // The key is read as it is at this moment, so the one command serves both the menu and the
        // tool button.
        const bool completely = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
        // The page's actions are brought up to date first, because triggering a disabled QAction
        // does nothing and a stale state would swallow the command.
        FBrowserForm->UpdateActions();
        if (QAction* own
            = FBrowserForm->Action(completely ? QStringLiteral("actRefreshCompletely") : QStringLiteral("actRefresh")))
            own->trigger();
    });
    QAction* home = AddAction(QStringLiteral("actGoHome"), QStringLiteral("Go &Home"), QStringLiteral("go-home"));
    connect(home, &QAction::triggered, this, [this] {
        if (Silent() || !FBrowserForm)
            return;
        FBrowserForm->UpdateActions();
        if (QAction* own = FBrowserForm->Action(QStringLiteral("actGoHome")))
            own->trigger();
    });
    plain(QStringLiteral("actStop"), QStringLiteral("&Stop"), QStringLiteral("process-stop"),
        [](QWebEngineView* view) { view->stop(); });
    QAction* close = AddAction(QStringLiteral("actClose"), QStringLiteral("&Close"), QStringLiteral("window-close"));
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction* newFloating = AddAction(QStringLiteral("actNewFloatingBrowser"), QStringLiteral("New &Floating Browser"));
    // The new window opens what the engine shows now, for a stored page the file it is shown from.
    // No window comes back while the program exits, hence the test.
    connect(newFloating, &QAction::triggered, this, [this] {
        if (!Silent() && FBrowserForm)
            if (TFormFloatingBrowser* window = NewFloatingBrowser())
                window->BrowserForm()->NavigateTo(FBrowserForm->ShownUrl());
    });

    // The highlight commands, bound to this window's page.
    const struct {
        const char* Name;
        const char* Caption;
        const char* Class;
        const char* Kind;
    } highlights[] = {
        { "actHighlight", "Highlight Selection", "TOxDocCmdHHighlight", "" },
        { "actDeleteHighlight", "Delete Highlight", "TOxDocCmdHDeleteHighlight", "" },
        { "actDeleteAnnotation", "Delete Annotation", "TOxDocCmdHDeleteAnn", "" },
        { "actEditAnnotation", "Edit Annotation...", "TOxDocCmdHEditAnnotation", "" },
        { "actEmphasisNone", "None", "TOxDocCmdHEmphasisAction", "eaNone" },
        { "actEmphasisAll", "All Styles", "TOxDocCmdHEmphasisAction", "eaAll" },
        { "actEmphasisCurrent", "Current Highlight Style", "TOxDocCmdHEmphasisAction", "eaCurrent" },
    };
    // Each row makes an action and a command owned by this window, and files the action for the
    // menus below. Kind tells the three emphasis rows apart, as they share one class, and is empty
    // for the others.
    for (const auto& row : highlights) {
        QAction* action = AddAction(QString::fromLatin1(row.Name), QString::fromLatin1(row.Caption));
        TOxMCAction* command
            = OxNewDocHighlightAction(QString::fromLatin1(row.Class), QString::fromLatin1(row.Kind), this);
        command->SetCaption(action->text());
        BindCommand(action, command);
    }
    FActions.value(QStringLiteral("actHighlight"))->setIcon(OxActionIcon(QStringLiteral("format-text-highlight")));

    // Menus.
    QMenuBar* menus = FBars->menuBar();
    menus->setObjectName(QStringLiteral("Menu"));
    // Builds a menu from action names, an empty name standing for a separator. The names are
    // looked up at once, so an action has to be in FActions before a menu lists it. The commands
    // are refreshed each time the menu opens.
    const auto addMenu = [this](QWidget* into, const QString& name, const QString& caption, const QStringList& items) {
        auto* menu = new QMenu(caption, into);
        menu->setObjectName(name);
        for (const QString& item : items)
            item.isEmpty() ? (void)menu->addSeparator() : menu->addAction(FActions.value(item));
        connect(menu, &QMenu::aboutToShow, this, &TFormFloatingBrowser::UpdateCommands);
        return menu;
    };
    QMenu* file = addMenu(menus, QStringLiteral("miFile"), GetLocalizedText(544, QStringLiteral("File")),
        { QStringLiteral("actNewFloatingBrowser"), {} });
    menus->addMenu(file);
    QMenu* edit = addMenu(menus, QStringLiteral("miEdit"), GetLocalizedText(545, QStringLiteral("&Edit")), {});
    menus->addMenu(edit);
    QMenu* view = addMenu(menus, QStringLiteral("miView"), GetLocalizedText(546, QStringLiteral("&View")),
        { QStringLiteral("actBack"), QStringLiteral("actForward"), QStringLiteral("actStop"),
            QStringLiteral("actRefresh"), QStringLiteral("actGoHome"), {} });
    menus->addMenu(view);
    QMenu* encoding = view->addMenu(GetLocalizedText(780, QStringLiteral("Encoding")));
    encoding->setObjectName(QStringLiteral("mEncoding"));
    FZoomMenu = view->addMenu(QStringLiteral("&Zoom"));
    FZoomMenu->setObjectName(QStringLiteral("pumZoom"));
    for (int percent : { 400, 200, 150, 125, 100, 75, 50 }) {
        QAction* zoom = AddAction(QStringLiteral("actOpticalZoom%1").arg(percent), QStringLiteral("%1%").arg(percent));
        // The engine takes a factor, so 150 becomes 1.5 and 100 becomes 1.0. The view is set
        // directly, past the page form, so the zoom button is updated by hand.
        connect(zoom, &QAction::triggered, this, [this, percent] {
            if (TOxBrowserHost* host = HostOf(FBrowserForm); host && !Silent()) {
                host->View()->setZoomFactor(percent / 100.0);
                ZoomChanged();
            }
        });
        FZoomMenu->addAction(zoom);
    }
    QMenu* tools = addMenu(menus, QStringLiteral("miTools"), GetLocalizedText(549, QStringLiteral("&Tools")), {});
    // The place of this call matters. It puts entries above the percentages already in FZoomMenu
    // and makes actNextHighlight and actPrevHighlight, which the Highlighter menu below lists.
    // Close is added after it and so stays at the end of the File menu.
    BuildPageCommands(file, edit, view, tools);
    file->addSeparator();
    file->addAction(FActions.value(QStringLiteral("actClose")));
    BuildFavorites();
    menus->addMenu(FFavoritesMenu);
    menus->addMenu(tools);
    QMenu* highlighter = addMenu(menus, QStringLiteral("miHighlighter"), QStringLiteral("Highlighter"),
        { QStringLiteral("actHighlight"), QStringLiteral("actDeleteHighlight"), QStringLiteral("actEditAnnotation"),
            QStringLiteral("actDeleteAnnotation"), {}, QStringLiteral("actNextHighlight"),
            QStringLiteral("actPrevHighlight") });
    QMenu* emphasis = addMenu(highlighter, QStringLiteral("miEmphasize"),
        GetLocalizedText(562, QStringLiteral("Emphasize Highlights")),
        { QStringLiteral("actEmphasisNone"), QStringLiteral("actEmphasisAll"), QStringLiteral("actEmphasisCurrent") });
    highlighter->addMenu(emphasis);
    menus->addMenu(highlighter);

    // The style menu of the Highlight button.
    auto* styleMenu = new QMenu(this);
    styleMenu->setObjectName(QStringLiteral("HStyleMenu"));
    FStyleMenu = new TOxHStyleMenu(this);
    FStyleMenu->SetMenu(styleMenu);
    // A choice in the style menu goes to the router by the style's index. The router asks for the
    // page only when it needs one, so it works on the page the window has then, not on the one it
    // had when the bars were built.
    FStyleRouter = std::make_unique<TOxHighlightStyleRouter>();
    FStyleRouter->SetDocCurrentStyle = [](int styleIndex) { OxSetDocCurrentHighlightStyle(styleIndex); };
    FStyleRouter->BrowserPage = [this]() -> IOxHighlightPage* { return OxHighlightActionPageOf(FBrowserForm); };
    FStyleMenu->Items().OnStyleChanged = [this](const TOxHighlightStyle& style) {
        if (!Silent())
            FStyleRouter->StyleChosen(style.Index);
    };
    FStyleMenu->Items().OnEraserSelected = [this] {
        if (!Silent())
            FStyleRouter->EraserChosen();
    };

    // Bars.
    QToolBar* standard = FBars->addToolBar(QStringLiteral("Standard"));
    standard->setObjectName(QStringLiteral("Standard"));
    standard->addActions({ FActions.value(QStringLiteral("actBack")), FActions.value(QStringLiteral("actForward")),
        FActions.value(QStringLiteral("actStop")), FActions.value(QStringLiteral("actRefresh")) });
    // Both drop-downs share this one travel log, which reads the engine's history when asked and
    // keeps no list that could go stale.
    FHistory = std::make_unique<TBrowserFormHistory>(FBrowserForm);
    for (const auto& [name, forward] :
        { std::pair { QStringLiteral("actBack"), false }, std::pair { QStringLiteral("actForward"), true } }) {
        auto* history = new TOxHistoryMenu(forward, this);
        history->setObjectName(forward ? QStringLiteral("ppBrowserFHistory") : QStringLiteral("ppBrowserBHistory"));
        // Null once the window is silent, so that a menu opened late finds no page to ask.
        history->ActivePage = [this]() -> IOxPageHistory* { return Silent() ? nullptr : FHistory.get(); };
        // The tool bar makes the button when the action is added, so this has to follow
        // addActions. With the menu on the button's arrow, a plain click still goes a single step.
        if (auto* button = qobject_cast<QToolButton*>(standard->widgetForAction(FActions.value(name)))) {
            button->setMenu(history);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    standard->addSeparator();
    standard->addAction(FActions.value(QStringLiteral("actHighlight")));
    if (auto* trigger
        = qobject_cast<QToolButton*>(standard->widgetForAction(FActions.value(QStringLiteral("actHighlight"))))) {
        trigger->setMenu(styleMenu);
        trigger->setPopupMode(QToolButton::MenuButtonPopup);
        FStyleMenu->SetTrigger(trigger);
    }
    QToolBar* navigation = FBars->addToolBar(QStringLiteral("Navigation"));
    navigation->setObjectName(QStringLiteral("Navigation"));
    FAddressHolder = new TOxAddressBarWidget(FAddressBar, navigation);
    FAddressHolder->setObjectName(QStringLiteral("pnlUrlHolder"));
    navigation->addWidget(FAddressHolder);
    QAction* go
        = AddAction(QStringLiteral("actGo"), GetLocalizedText(580, QStringLiteral("Go")), QStringLiteral("go-jump"));
    navigation->addAction(go);
    connect(go, &QAction::triggered, FAddressHolder, &TOxAddressBarWidget::Go);
    // A floating bar gives the address holder its fixed width.
    connect(navigation, &QToolBar::topLevelChanged, this, [this, navigation] {
        if (!Silent())
            OxFitAddressHolder(navigation, FAddressHolder);
    });
    // A typed address leaves the item the page showed, so the relationship is cleared before
    // navigating; otherwise the new page would pass for that item's. A blank address is ignored.
    FAddressBar.OnNavigate = [this](const TOxNavRequest& request) {
        if (!Silent() && FBrowserForm && !request.Url.trimmed().isEmpty()) {
            FBrowserForm->SetRelship({});
            FBrowserForm->NavigateTo(request.Url);
        }
    };

    // Status bar: text, progress, three icon panels, secure image, on-line state, zoom.
    QStatusBar* status = FBars->statusBar();
    status->setObjectName(QStringLiteral("StatusBar"));
    FStatusText = new QLabel(status);
    FStatusText->setObjectName(QStringLiteral("StatusText"));
    FStatusText->setMinimumWidth(200);
    status->addWidget(FStatusText, 1);
    FProgress = new QProgressBar(status);
    FProgress->setObjectName(QStringLiteral("ProgressBar"));
    FProgress->setMaximumWidth(150);
    FProgress->hide();
    status->addPermanentWidget(FProgress);
    // Makes StatusPanel2 to StatusPanel4. Only the first is remembered, as the place for the
    // blocked pop-up sign that PopupBlocked sets and UrlChanged clears.
    for (int panel = 2; panel <= 4; ++panel) {
        auto* icon = new QLabel(status);
        icon->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        icon->setFixedWidth(20);
        status->addPermanentWidget(icon);
        if (panel == 2)
            FPopupPanel = icon;
    }
    FSecureImage = new TOxSecureProtocolImage(status);
    FSecureImage->setObjectName(QStringLiteral("ImgSecureProtocol"));
    status->addPermanentWidget(FSecureImage);
    auto* online = new QLabel(QStringLiteral("Internet"), status);
    online->setObjectName(QStringLiteral("StatusOnline"));
    online->setMinimumWidth(120);
    status->addPermanentWidget(online);
    FZoomButton = new TOxZoomButton(status);
    FZoomButton->setObjectName(QStringLiteral("btnOpticalZoom"));
    FZoomButton->SetZoomMenu(FZoomMenu);
    FZoomButton->ShowPercent(100);
    status->addPermanentWidget(FZoomButton);

    QAction* statusBar = AddAction(QStringLiteral("actStatusBar"), QStringLiteral("Status Bar"));
    statusBar->setCheckable(true);
    statusBar->setChecked(true);
    connect(statusBar, &QAction::toggled, status, &QWidget::setVisible);
    view->addAction(statusBar);

    // The controller fills the Encoding menu and asks for the page's encoding side when it needs
    // it. A chosen charset comes back through OnApplyEncoding and runs as a command on the current
    // page.
    FEncodingCtlr = new TOxEncodingCtlr(this);
    FEncodingCtlr->SetParentSubItem(encoding);
    FEncodingCtlr->OnGetBrowser
        = [this]() -> IOxEncodingPage* { return Silent() ? nullptr : OxEncodingPageOf(FBrowserForm); };
    FEncodingCtlr->OnApplyEncoding = [this](const QString& charset) {
        if (!Silent() && FBrowserForm)
            OxRunEncodingCommand(charset, FBrowserForm);
    };
}

// Adds the page's own commands and the document handler's to menus made by BuildBars. FZoomMenu
// with its percentages and the actions actBack, actForward and actRefresh must exist already, as
// the zoom entries and the context menu are built on them.
void TFormFloatingBrowser::BuildPageCommands(QMenu* file, QMenu* edit, QMenu* view, QMenu* tools)
{
    // Commands the page serves itself: each runs the page's action of that
    // name (with its tag) and is enabled as the page's action is.
    struct TPageCommand {
        const char* Name;
        const char* Caption;
        const char* PageAction;
        int Tag;
        const char* Shortcut;
    };
    const auto make = [this](const TPageCommand& row) {
        QAction* action = AddAction(QLatin1String(row.Name), QString::fromUtf8(row.Caption));
        if (*row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        const QString pageAction = QLatin1String(row.PageAction);
        const int tag = row.Tag;
        // RefreshPageCommands finds the page's action by this property and copies its state. The
        // tag tells rows apart that share one page action: the five text sizes run actTextZoom
        // with 4 down to 0, and the zoom steps run actOpticalZoom with 1 and -1.
        action->setProperty("PageAction", pageAction);
        action->setProperty("tag", tag);
        connect(action, &QAction::triggered, this, [this, pageAction, tag] {
            if (Silent() || !FBrowserForm)
                return;
            QAction* target = FBrowserForm->Action(pageAction);
            if (!target)
                return;
            // Several rows share the page's action, so it still carries the tag of the row used
            // last. The new tag must be in place before the trigger.
            target->setProperty("tag", tag);
            FBrowserForm->UpdateActions();
            target->trigger();
            // Zoom rows run through here too, so the zoom button is refreshed after each command,
            // which costs nothing for the others.
            ZoomChanged();
        });
        return action;
    };
    const TPageCommand fileRows[] = {
        { "actPageSetup", "Page Set&up...", "actPageSetup", 0, "" },
        { "actPrint", "&Print", "actPrint", 0, "Ctrl+P" },
        { "actPrintPreview", "Print Pre&view", "actPrintPreview", 0, "" },
        { "actSaveAs", "Save &As...", "actSaveAs", 0, "" },
        { "actProperties", "Propert&ies...", "actProperties", 0, "" },
    };
    for (const TPageCommand& row : fileRows)
        file->addAction(make(row));
    const TPageCommand editRows[] = {
        { "actCut", "Cu&t", "actCut", 0, "Ctrl+X" },
        { "actCopy", "&Copy", "actCopy", 0, "Ctrl+C" },
        { "actPaste", "&Paste", "actPaste", 0, "Ctrl+V" },
        { "actSelectAll", "Select &All", "actSelectAll", 0, "Ctrl+A" },
        { "actFindOnPage", "&Find on page", "actFindOnPage", 0, "Ctrl+F" },
    };
    for (const TPageCommand& row : editRows)
        edit->addAction(make(row));
    view->addAction(make({ "actViewSource", "View Source", "actViewSource", 0, "" }));
    QMenu* sizes = view->addMenu(GetLocalizedText(779, QStringLiteral("Text Si&ze")));
    sizes->setObjectName(QStringLiteral("miTextSize"));
    const TPageCommand sizeRows[] = {
        { "actTextZoomLargest", "Lar&gest", "actTextZoom", 4, "" },
        { "actTextZoomLarge", "&Large", "actTextZoom", 3, "" },
        { "actTextZoomMedium", "&Medium", "actTextZoom", 2, "" },
        { "actTextZoomSmall", "&Small", "actTextZoom", 1, "" },
        { "actTextZoomSmallest", "Sm&allest", "actTextZoom", 0, "" },
    };
    for (const TPageCommand& row : sizeRows)
        sizes->addAction(make(row));
    // Each insertion goes before the entry now at that index: Zoom In before 400%, Zoom Out before
    // 400% now at index 1, the separator before 400% now at index 2. The menu then reads In, Out,
    // separator, 400% and on down to 50%.
    FZoomMenu->insertAction(
        FZoomMenu->actions().value(0), make({ "actOpticalZoomIn", "Zoom &In", "actOpticalZoom", 1, "Ctrl+=" }));
    FZoomMenu->insertAction(
        FZoomMenu->actions().value(1), make({ "actOpticalZoomOut", "Zoom &Out", "actOpticalZoom", -1, "Ctrl+-" }));
    FZoomMenu->insertSeparator(FZoomMenu->actions().value(2));
    // Any percentage, asked in the program's dialog; enabled as the page's zoom.
    QAction* custom = AddAction(QStringLiteral("actOpticalZoomCustom"), QStringLiteral("&Custom..."));
    custom->setProperty("PageAction", QStringLiteral("actOpticalZoom"));
    // The dialog sets the zoom itself; the button changes only when the dialog reports that a
    // value was taken.
    connect(custom, &QAction::triggered, this, [this] {
        if (!Silent() && FBrowserForm && OxDocForms() && OxDocForms()->ShowCustomZoom(FBrowserForm))
            ZoomChanged();
    });
    FZoomMenu->addSeparator();
    FZoomMenu->addAction(custom);
    // The page's context menu offers these.
    make({ "actSavePictureAs", "Save P&icture As...", "actSavePictureAs", 0, "" });
    make({ "actSaveTargetAs", "Save &Target As...", "actSaveTargetAs", 0, "" });
    // Enabled states and the text size mark depend on what the page shows and has selected, so
    // they are fetched anew each time one of these menus opens.
    for (QMenu* menu : { file, edit, view, sizes, FZoomMenu })
        connect(menu, &QMenu::aboutToShow, this, &TFormFloatingBrowser::RefreshPageCommands);

    // The page's context menu.
    FBrowserPopup = new QMenu(this);
    FBrowserPopup->setObjectName(QStringLiteral("BrowserPopup"));
    // An empty name stands for a separator. The two save commands above are in no other menu; they
    // are made first so that this lookup finds them.
    for (const char* name : { "actBack", "actForward", "actRefresh", "", "actSavePictureAs", "actSaveTargetAs", "",
             "actCopy", "actSelectAll", "", "actViewSource", "actPrint", "actProperties" })
        *name ? (void)FBrowserPopup->addAction(FActions.value(QLatin1String(name)))
              : (void)FBrowserPopup->addSeparator();

    // The document handler's commands of the main window's table, bound to this page.
    const struct {
        const char* Name;
        const char* Row;
        const char* Caption;
    } documentRows[] = {
        { "actNewTabbedBrowser", "", "New &Tabbed Browser" },
        { "actOpenLinkInNewTabbedBrowser", "actDocOpenLinkInNewTabbedBrowser", "Open Link in New Tabbed Browser" },
        { "actOpenLinkInNewBackgroundTabbedBrowser", "actDocOpenLinkInNewBackgroundTabbedBrowser",
            "Open Link in New &Background Tabbed Browser" },
        { "actOpenLinkInNewFloatingBrowser", "actDocOpenLinkInNewFloatingBrowser",
            "Open Link in New Floating Browser" },
        { "actCopyHyperlink", "actDocCopyHyperlink", "Copy Hyperlink" },
        { "actNextHighlight", "actDocNextHighlight", "Next Highlight" },
        { "actPrevHighlight", "actDocPrevHighlight", "Previous Highlight" },
        { "actHighlightWords", "actDocHighlightWords", "Temporarily Highlight Words..." },
        { "actAddCurrentPage", "actDocNewTopicFromCurBwsrPage", "Add current page to my items collection" },
    };
    // A row with a name in the main window's table gets a command made from that definition and
    // bound to this page. The first row names none and stays a bare action; it is connected by
    // hand below.
    for (const auto& row : documentRows) {
        QAction* action = AddAction(QLatin1String(row.Name), QString::fromUtf8(row.Caption));
        if (const TOxMainActionDef* def = *row.Row ? OxFindMainAction(QLatin1String(row.Row)) : nullptr)
            if (TOxMCAction* command = OxNewDocCmdHAction(*def, this))
                BindCommand(action, command);
    }
    // Unlike the main window's, this one copies the page it is on.
    connect(FActions.value(QStringLiteral("actNewTabbedBrowser")), &QAction::triggered, this, [this] {
        if (TOxDocCmdH* handler = TOxDocCmdH::Instance(); handler && !Silent() && FBrowserForm)
            handler->NewTabbedBrowserFromPage(FBrowserForm);
    });
    // Index 1 is the separator right after New Floating Browser, so the two commands for new pages
    // stand together at the top.
    file->insertAction(file->actions().value(1), FActions.value(QStringLiteral("actNewTabbedBrowser")));
    tools->addAction(FActions.value(QStringLiteral("actHighlightWords")));
    tools->addAction(FActions.value(QStringLiteral("actAddCurrentPage")));
    // The entry that was first, Back, stays the anchor. Each link command goes in just before it,
    // so the four keep the order of the list, and the separator then parts them from Back.
    QAction* first = FBrowserPopup->actions().value(0);
    for (const char* name : { "actOpenLinkInNewTabbedBrowser", "actOpenLinkInNewBackgroundTabbedBrowser",
             "actOpenLinkInNewFloatingBrowser", "actCopyHyperlink" })
        FBrowserPopup->insertAction(first, FActions.value(QLatin1String(name)));
    FBrowserPopup->insertSeparator(first);
    connect(FBrowserPopup, &QMenu::aboutToShow, this, &TFormFloatingBrowser::UpdateCommands);

    QAction* keyword = AddAction(QStringLiteral("actAddKeyword"), QStringLiteral("Add keyword for this item"));
    BindCommand(keyword, new TOxMainCmdHUndoableAction(mcuaAddKeyword, this));
    tools->addAction(keyword);
    // The program's one offline state: the check mark follows it whichever window switched it.
    QAction* offline = AddAction(QStringLiteral("actWorkOffline"), QStringLiteral("Work Offline"));
    offline->setCheckable(true);
    BindCommand(offline, new TOxMainCmdHAction(mcaWorkOffline, this));
    file->addSeparator();
    file->addAction(offline);
    QAction* popups
        = AddAction(QStringLiteral("actBlockPopups"), GetLocalizedText(626, QStringLiteral("Block Popups")));
    popups->setCheckable(true);
    tools->addAction(popups);
    // The setting belongs to the document handler and can be changed elsewhere, so the mark is
    // read each time the menu opens.
    connect(tools, &QMenu::aboutToShow, this, [popups] {
        const TOxDocCmdH* handler = TOxDocCmdH::Instance();
        popups->setChecked(handler && handler->MasterPopupsBlocked());
    });
    // Uses triggered, which only a user's choice sends. With toggled, setting the mark as the menu
    // opens would write the setting back.
    connect(popups, &QAction::triggered, this, [](bool checked) {
        if (TOxDocCmdH* handler = TOxDocCmdH::Instance())
            handler->SetMasterPopupsBlocked(checked);
    });
}

// Has each bound command work out its state for the current page; the result reaches the visible
// action through the Changed connection made in BindCommand.
void TFormFloatingBrowser::UpdateCommands()
{
    if (Silent() || !FBrowserForm)
        return;
    for (QObject* command : std::as_const(FCommands))
        static_cast<TOxMCAction*>(command)->UpdateTarget(FBrowserForm);
}

void TFormFloatingBrowser::RefreshPageCommands()
{
    if (!FBrowserForm || Silent())
        return;
    // The page brings its own actions up to date first, as their enabled states are copied below.
    FBrowserForm->UpdateActions();
    for (QAction* action : std::as_const(FActions)) {
        const QString pageAction = action->property("PageAction").toString();
        // Actions without the property, such as Back or the highlight commands, are not the page's
        // and keep their state.
        if (pageAction.isEmpty())
            continue;
        QAction* target = FBrowserForm->Action(pageAction);
        // A page that has no action of that name leaves the command disabled.
        action->setEnabled(target && target->isEnabled());
        // The five size commands point at the same page action, so the mark goes to the one whose
        // tag equals the current size: at size 2 that is Medium.
        if (pageAction == QLatin1String("actTextZoom")) {
            action->setCheckable(true);
            action->setChecked(action->property("tag").toInt() == FBrowserForm->TextZoom());
        }
    }
}

// Builds the Favorites menu over FBookmarks. The stored list is shared by the windows: it is read
// again whenever the menu opens and saved on each change, so a window's change shows in another at
// its next opening.
void TFormFloatingBrowser::BuildFavorites()
{
    auto* menu = new TOxBookmarksMenu(FBookmarks, this);
    menu->setTitle(GetLocalizedText(550, QStringLiteral("F&avorites")));
    FFavoritesMenu = menu;
    menu->OnOpen = [this](const QString& url) {
        if (!Silent() && FBrowserForm) {
            FBrowserForm->SetRelship({});
            FBrowserForm->NavigateTo(url);
        }
    };
    menu->CurrentPage = [this]() -> std::pair<QString, QString> {
        if (!FBrowserForm)
            return {};
        // Takes the page's own address, not the one the engine shows, so a stored page is
        // remembered by its item's address and not by the file its content happens to be in.
        return { FBrowserForm->PageUrl(), FBrowserForm->PageTitle() };
    };
    menu->OnChanged = [this] {
        if (TDMLocators* locators = TDMLocators::Instance())
            OxSaveBrowserLists(*locators, nullptr, &FBookmarks);
    };
    // Another window may have changed them meanwhile.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (TDMLocators* locators = TDMLocators::Instance()) {
            // Emptied before loading, so that nothing of the former list can remain. Without
            // TDMLocators the list in memory stays, and the menu is rebuilt from that.
            FBookmarks = TOxBookmarks();
            OxLoadBrowserLists(*locators, nullptr, &FBookmarks);
        }
        menu->Rebuild();
    });
}

// Exchanges the window's page. The former page is only detached, not deleted, so the caller has to
// take care of it; the window deletes the page it still has when it is destroyed itself. Null
// leaves the window without a page, and the same page again changes nothing.
void TFormFloatingBrowser::SetBrowserForm(TFormBrowser* form)
{
    if (form == FBrowserForm)
        return;
    if (FBrowserForm)
        DetachBrowserForm();
    FBrowserForm = form;
    if (!form)
        return;
    // Takes the page out of wherever it was. A widget is hidden when its parent changes, which is
    // why show() follows once it is in place.
    form->setParent(nullptr);
    FBars->setCentralWidget(form);
    form->show();
    // The commands were bound before this page existed, or for another one, and need it as their
    // target now.
    for (QObject* command : FCommands)
        static_cast<TOxMCAction*>(command)->SetTargetComponent(form);
    // These callbacks capture the window, so DetachBrowserForm has to clear each one set here. A
    // callback added here needs its line there as well.
    form->OnPopupBlocked = [this](TFormBrowser*) {
        if (!Silent())
            PopupBlocked();
    };
    form->OnOpticalZoomChange = [this](TFormBrowser*) { ZoomChanged(); };
    // The site icon drags the page under its current title, which comes after its address.
    form->OnTitleChange = [this](TFormBrowser*, const QString& title) {
        if (!Silent())
            FAddressBar.SetPageTitle(title);
    };
    form->OnContextPopup = [this](TFormBrowser*, const QPoint&) {
        if (Silent())
            return;
        // Refreshed before the menu is filled with life: the page's commands take the state of the
        // place clicked, and the menu's own aboutToShow then does the same for the bound commands.
        RefreshPageCommands();
        FBrowserPopup->popup(QCursor::pos());
    };
    TOxBrowserHost* host = HostOf(form);
    if (!host)
        return;
    QWebEngineView* view = host->View();
    connect(view, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        // A stored page shows under its item's address, not its file's.
        const QString own = FBrowserForm ? FBrowserForm->ItemAddress(url) : QString();
        UrlChanged(own.isEmpty() ? url.toString() : own);
    });
    connect(view, &QWebEngineView::loadStarted, this, [this] { ProgressChanged(0, 100); });
    connect(view, &QWebEngineView::loadProgress, this, [this](int progress) { ProgressChanged(progress, 100); });
    // Comes after a failed load too, and the flag is not looked at, so the progress bar also goes
    // away when a page could not be reached.
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool) {
        DocumentComplete(view->url());
        DocumentFullyLoaded();
    });
    connect(view, &QWebEngineView::titleChanged, this, &TFormFloatingBrowser::TitleChanged);
    connect(view->page(), &QWebEnginePage::linkHovered, this, &TFormFloatingBrowser::StatusText);
    // When the page is deleted from elsewhere, its window goes with it. The close is queued
    // because the page is still being destroyed at this moment.
    connect(form, &QObject::destroyed, this, [this] {
        if (!FClosingDown)
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

// Undoes SetBrowserForm: connections, callbacks, command targets and the place in the window. The
// page itself lives on and can be given to another owner.
void TFormFloatingBrowser::DetachBrowserForm()
{
    TFormBrowser* form = FBrowserForm;
    if (!form)
        return;
    // Drops the connection to destroyed as well, so deleting the page after this no longer closes
    // the window.
    disconnect(form, nullptr, this, nullptr);
    form->OnPopupBlocked = nullptr;
    form->OnOpticalZoomChange = nullptr;
    form->OnTitleChange = nullptr;
    form->OnContextPopup = nullptr;
    if (TOxBrowserHost* host = HostOf(form)) {
        disconnect(host->View(), nullptr, this, nullptr);
        disconnect(host->View()->page(), nullptr, this, nullptr);
    }
    for (QObject* command : FCommands)
        static_cast<TOxMCAction*>(command)->SetTargetComponent(nullptr);
    // Taking the widget hands it back undeleted. Left in place, it would be deleted by the next
    // setCentralWidget.
    if (FBars->centralWidget() == form)
        FBars->takeCentralWidget();
    FBrowserForm = nullptr;
}

void TFormFloatingBrowser::UrlChanged(const QString& url)
{
    if (Silent())
        return;
    // A window made to show itself stays hidden until its page has an address, so no empty window
    // appears. Only the first address does this; later ones do not bring back a hidden window.
    if (ShowOnNavigation && !FNavigated && !isVisible())
        show();
    FNavigated = true;
    // A new page: what was refused before is no longer its news.
    FPopupPanel->clear();
    FPopupPanel->setToolTip(QString());
    QComboBox* box = FAddressHolder->AddressBox();
    // The title passed here can still be the former page's, as a page's title follows its address;
    // OnTitleChange puts the right one in later. The relationship goes along so that the address
    // is known as an item's.
    if (box->currentText() != url)
        FAddressBar.ShowPageAddress(url, 12, FBrowserForm ? FBrowserForm->PageTitle() : QString(),
            FBrowserForm ? FBrowserForm->Relship() : TOxRQId {});
    FAddressHolder->ShowPageAddress(url, 12, FBrowserForm ? FBrowserForm->PageTitle() : QString(),
        FBrowserForm ? FBrowserForm->Relship() : TOxRQId {});
    // An empty or blank page has no site, so there is nothing to drag or to show an icon for.
    const bool iconEnabled = !url.isEmpty() && url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) != 0;
    FAddressBar.SetSiteIconEnabled(iconEnabled);
    FAddressHolder->SiteIcon()->setEnabled(iconEnabled);
}

void TFormFloatingBrowser::ProgressChanged(int progress, int maximum)
{
    if (Silent())
        return;
    // The bar shows only while something is left to load: 40 of 100 shows it, 100 of 100 hides it,
    // and so does a maximum of 0.
    FProgress->setVisible(progress < maximum && maximum > 0);
    // A negative progress widens the range downwards, -1 of 100 giving -1 to 100, because the bar
    // ignores a value outside its range.
    FProgress->setRange(std::min(0, progress), maximum);
    FProgress->setValue(progress);
}

void TFormFloatingBrowser::DocumentComplete(const QUrl& url)
{
    if (Silent())
        return;
    FSecureImage->Control(
        OxSecureStatusIcon, url.toString().startsWith(QLatin1String("https://")) ? sicOn : sicOff, false);
}

bool TFormFloatingBrowser::IsSecureImageVisible() const
{
    // Asks for the image's own state. isVisible() would also be false while the window itself is
    // not shown.
    return !FSecureImage->isHidden();
}

void TFormFloatingBrowser::DocumentFullyLoaded()
{
    if (Silent())
        return;
    FProgress->hide();
    if (FBrowserForm)
        RequestSiteIcon();
}

void TFormFloatingBrowser::RequestSiteIcon()
{
    TOxBrowserHost* host = HostOf(FBrowserForm);
    TOxFavIconCtlr* icons = OxDocFavIconCtlr();
    if (!host || !icons)
        return;
    // The address is taken now, together with the request for the page's content, and goes with it
    // to the icon controller. Blank pages are not asked for.
    const QString url = host->View()->url().toString();
    if (url.isEmpty() || url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return;
    QPointer<TFormFloatingBrowser> self(this);
    host->TakeSnapshot([self, url, icons = QPointer<TOxFavIconCtlr>(icons)](
                           std::shared_ptr<TOxDocumentSnapshot> snapshot, const QString&) {
        // The snapshot arrives later, when the window or the controller may be gone, the window
        // may be closing, or no snapshot could be made. Each case ends the request without an
        // answer.
        if (!self || self->Silent() || !icons || !snapshot)
            return;
        // Credentials of an item are not handed to the icon's address.
        icons->RequestIcon(self->FIconCallbackId, url, snapshot->OuterHtml, {}, {}, 0);
    });
}

void TFormFloatingBrowser::SiteIconArrived(int errorCode, int imageIndex)
{
    Q_UNUSED(errorCode);
    TOxFavIconCtlr* icons = OxDocFavIconCtlr();
    // An index below 0 means that no icon came, and the one shown before stays. The error code
    // adds nothing to that decision.
    if (IsExiting() || FClosingDown || !icons || !icons->ImageList() || imageIndex < 0)
        return;
    FAddressHolder->SiteIcon()->setIcon(icons->ImageList()->Icon(imageIndex));
    FAddressHolder->SiteIcon()->setProperty("SiteIconIndex", imageIndex);
}

void TFormFloatingBrowser::TitleChanged(const QString& title)
{
    // An empty title is passed over, so the caption keeps its last text instead of going blank
    // between pages.
    if (Silent() || title.isEmpty())
        return;
    const bool blank = title.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
    setWindowTitle(blank ? GetLocalizedText(152, QStringLiteral("Blank")) : title);
}

// The sign stays until UrlChanged clears it at the next address. The caller has already asked
// Silent().
void TFormFloatingBrowser::PopupBlocked()
{
    FPopupPanel->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning")).pixmap(16, 16));
    FPopupPanel->setToolTip(QStringLiteral("Pop-up blocked"));
}

// The engine sends an empty text when the pointer leaves a link, which clears the label again.
void TFormFloatingBrowser::StatusText(const QString& text)
{
    if (!Silent())
        FStatusText->setText(text);
}

void TFormFloatingBrowser::ZoomChanged()
{
    // The percentage is read back from the page, not passed in, so the button shows what applies
    // whichever command changed it.
    if (!Silent() && FBrowserForm)
        FZoomButton->ShowPercent(FBrowserForm->ZoomPercent());
}

// Decides what becomes of a window that a script opened. With size or bars asked for, this window
// shows itself and loads the address; otherwise the address goes to a new tab of the main window
// and this window is closed and deleted unseen.
void TFormFloatingBrowser::NewWindowRequested(const QUrl& url, bool featuresSet, const QRect& geometry)
{
    if (Silent())
        return;
    if (featuresSet) {
        // Both layouts are activated first because a window never shown has not placed its widgets
        // yet, and the sizes used below would not match.
        if (geometry.width() > 0 && geometry.height() > 0 && FBrowserForm) {
            // The page gets the size the script asked for; the bars come on top.
            layout()->activate();
            FBars->layout()->activate();
            // The difference between window and page is what the bars take. With a window of 672 x
            // 466 around a page of 660 x 380, that is 12 x 86; a request for 400 x 300 then makes
            // the window 412 x 386.
            resize(geometry.size() + (size() - FBrowserForm->size()));
            // A position of 0, 0 counts as not asked for and leaves the placing to the window
            // system; 0, 50 moves the window.
            if (!geometry.topLeft().isNull())
                move(geometry.topLeft());
        }
        show();
        if (FBrowserForm)
            FBrowserForm->NavigateTo(url.toString());
        return;
    }
    if (TOxDocCmdH* handler = qobject_cast<TOxDocCmdH*>(CmdHandler(chkDocument)))
        handler->Navigate(url.toString(), olocMainPgCtl, olmNewTab);
    // A window never shown is not closed by the window system.
    close();
    // Harmless if closing has already scheduled the deletion, as an object is deleted only once.
    deleteLater();
}

void TFormFloatingBrowser::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (Silent())
        return;
    // Loaded at each showing, so the menu has the styles as they are then and not as they were
    // when the window was made.
    FStyleMenu->LoadStyles(DocHighlights().MasterHighlighter().HighlightStyles.Items());
}

// The event comes both when the window gains the front and when it loses it, so isActiveWindow()
// picks out the first case.
void TFormFloatingBrowser::changeEvent(QEvent* event)
{
    TFormOxBase::changeEvent(event);
    // The document area's current style follows the window in front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !Silent())
        OxSetDocCurrentHighlightStyle(FStyleMenu->Items().CurrentChoice());
}

// Silences the window at the close, not only in the destructor: the deletion that follows is
// deferred, and icons or page events could arrive in between.
void TFormFloatingBrowser::closeEvent(QCloseEvent* event)
{
    if (!FClosingDown) {
        FClosingDown = true;
        if (TOxFavIconCtlr* icons = OxDocFavIconCtlr())
            icons->UnregisterCallback(FIconCallbackId);
    }
    TFormOxBase::closeEvent(event);
    // Comes after the base class, so the close goes through whatever was set there.
    event->accept();
}

// ---- Opening ----

namespace {

// Makes a hidden window with an empty page, or null while the program exits, which callers have to
// test. With showOnNavigation it appears at its page's first address; without it, somebody else
// has to show it.
TFormFloatingBrowser* CreateWindow(bool showOnNavigation)
{
    if (IsExiting())
        return nullptr;
    auto* window = TFormOxBase::Create<TFormFloatingBrowser>();
    window->ShowOnNavigation = showOnNavigation;
    return window;
}

} // namespace

TFormFloatingBrowser* NewFloatingBrowser()
{
    return CreateWindow(true);
}

// For a window whose fate is still open: it stays hidden even when its page navigates, until
// NewWindowRequested shows it or passes the address on.
TFormFloatingBrowser* NewFloatingBrowserDispatch()
{
    return CreateWindow(false);
}

TFormFloatingBrowser* OpenUrlInFloatingBrowser(const QString& url)
{
    TFormFloatingBrowser* window = CreateWindow(true);
    if (window)
        window->BrowserForm()->NavigateTo(url);
    return window;
}

// Finds what to load for an item. Without stored content it is the item's URL; with stored content
// it is the user's working file if the user holds the lock and the file exists, else a fresh
// temporary copy of the content.
QString OxFloatingItemAddress(const TOxRQId& relshipId)
{
    const std::shared_ptr<IOxCvRelationship> relationship = FindRelshipInContext(MainCmdContext(), relshipId);
    const std::shared_ptr<IOxCvItem> item = relationship ? FindItem(relationship->GetToItemRQId()) : nullptr;
    auto* file = dynamic_cast<IOxCvFileItem*>(item.get());
    // Relies on this call not returning, as the file is used right after it. The error names the
    // item, or the relationship when that itself was not found.
    if (!file)
        RaiseItemNotFound(relationship ? relationship->GetToItemRQId() : relshipId);
    if (!file->GetIsContentStored())
        return file->GetUrl().trimmed();
    bool lockedByUser = false;
    // A lock held by somebody else does not count; such an item is shown from its stored content.
    if (IsItemLocked(item, GetReposUserId(item), lockedByUser) && lockedByUser) {
        const QString working = GetWorkingFilePath(relationship);
        if (QFileInfo(working).isFile())
            return working;
    }
    QString path = CreateTempFileName(GetTmpDir(), QStringLiteral("page"));
    const QString extension = file->GetContentFileExtn().isEmpty() ? QStringLiteral("htm") : file->GetContentFileExtn();
    // The last four characters are cut off, so the temporary name must end in a dot and three
    // letters: "page1.tmp" with the extension "pdf" becomes "page1.pdf". The extension tells the
    // engine what kind of file it loads, and "htm" stands in when the item has none.
    const QString named = path.left(path.size() - 4) + QLatin1Char('.') + extension;
    // If the renaming fails, the content is saved under the first name.
    if (QFile::rename(path, named))
        path = named;
    file->SaveContentToFile(path);
    return path;
}

TFormFloatingBrowser* OpenItemInFloatingBrowser(const TOxRQId& relshipId)
{
    if (IsExiting())
        return nullptr;
    // Worked out before the window is made, so that an item that cannot be found raises its error
    // without leaving an empty window behind.
    const QString address = OxFloatingItemAddress(relshipId);
    TFormFloatingBrowser* window = CreateWindow(true);
    // Set before navigating, since UrlChanged reads the relationship when the page's address
    // arrives.
    window->BrowserForm()->SetRelship(relshipId);
    window->BrowserForm()->NavigateTo(address);
    return window;
}
#include "moc_OxFormFloatingBrowser.cpp"
