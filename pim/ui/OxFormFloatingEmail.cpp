/*
 * Puts one e-mail view in a separate window and drives it through named actions. An action's
 * trigger runs a command on the current view, and the command's change signal sets the action's
 * enabled and checked state in return. Construction runs in a fixed order: actions, then the bars
 * that look them up by name, then the view, which becomes the target of the bound commands. The
 * current highlight style lives in an e-mail handler shared with other windows, so this window
 * writes its own choice there on each activation. Closing sets a flag that is not cleared again
 * and silences the callbacks.
 */
#include "OxFormFloatingEmail.h"

#include "OxDataModule.h"
#include "OxFormCustomZoom.h"
#include "OxFormEmail.h"
#include "OxHighlightBrowser.h"
#include "OxHighlightStyle.h"
#include "OxLocalize.h"
#include "OxUDocHighlights.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCmdHActions.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHActions.h"
#include "OxUPrompt.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Without a data module the program counts as not exiting, so the window also works before one
// exists.
bool IsExiting()
{
    return DM1() && DM1()->IsExiting();
}

} // namespace

// BuildBars fetches actions by name and AttachView hands the view to the commands already bound,
// so neither can move ahead of BuildActions. AttachView also needs FBars, and its zoom callback
// writes to the button that BuildBars makes.
TFormFloatingEmail::TFormFloatingEmail(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormFloatingEmail"));
    // A window of its own: the desktop lists it apart from the main window.
    setWindowFlags(Qt::Window);
    setSizeGripEnabled(true);
    // Qt must not delete the object on close: whoever holds the window decides when it goes, and
    // OnClosed tells them that it has closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A main window is made a window of its own: it becomes part of this one.
    FBars = new QMainWindow;
    FBars->setParent(this, Qt::Widget);
    FBars->setObjectName(QStringLiteral("Bars"));
    layout->addWidget(FBars);
    BuildActions();
    BuildBars();
    auto* view = TFormOxBase::Create<TFormEmail>(this);
    view->setWindowFlags(Qt::Widget);
    AttachView(view);
    // The commands' states follow the view while the window shows.
    auto* timer = new QTimer(this);
    // About three polls a second. A hidden window skips them, and the menus refresh themselves
    // when they open, so they don't wait for the next tick.
    connect(timer, &QTimer::timeout, this, [this] {
        if (isVisible())
            UpdateActions();
    });
    timer->start(300);
}

// The flag goes up first, so callbacks that still arrive find the window silent. The pointer is
// copied because DetachView clears FView; detaching also takes the view out of FBars, which would
// otherwise delete it as its child. If the view is already gone, the copy is null and the delete
// does nothing.
TFormFloatingEmail::~TFormFloatingEmail()
{
    FClosingDown = true;
    TFormEmail* view = FView;
    DetachView();
    delete view;
}

// The guard that callbacks and event handlers ask before touching the view, the style menu or the
// shared handler, both when this window closes and when the whole program exits.
bool TFormFloatingEmail::Silent() const
{
    return FClosingDown || IsExiting();
}

// Gives null for an unknown name and for actions that have no command behind them, such as
// actClose and actOpticalZoomCustom.
TOxMCAction* TFormFloatingEmail::Command(const QString& name) const
{
    return FCommands.value(name);
}

QToolButton* TFormFloatingEmail::HighlightButton() const
{
    return FStyleMenu->Trigger();
}

// The name is both the object name and the key in FActions, so it must be unique: a second action
// of the same name would replace the first in lookups. Adding the action to the window itself
// keeps its shortcut working while no visible menu or toolbar shows it.
QAction* TFormFloatingEmail::AddAction(const QString& name, const QString& caption, const QString& icon)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!icon.isEmpty())
        action->setIcon(QIcon::fromTheme(icon));
    addAction(action);
    FActions.insert(name, action);
    return action;
}

// Ties the two directions together: a trigger runs the command on whatever view is attached at
// that moment, and Changed copies the command's state to the action. The command is filed under
// the action's object name, so that name has to be set beforehand, as AddAction does.
void TFormFloatingEmail::BindCommand(QAction* action, TOxMCAction* command)
{
    FCommands.insert(action->objectName(), command);
    command->SetCaption(action->text());
    connect(action, &QAction::triggered, this, [this, command] {
        if (!Silent() && FView)
            command->ExecuteTarget(FView, true);
    });
    connect(command, &TOxMCAction::Changed, action, [action, command] {
        action->setEnabled(command->GetEnabled());
        // Checkable has to come before checked, since Qt ignores setChecked(true) on an action
        // that isn't checkable. It also sticks: after a command has reported checked once, a later
        // unchecked state clears the mark but leaves the action checkable.
        action->setCheckable(action->isCheckable() || command->GetChecked());
        action->setChecked(command->GetChecked());
    });
}

// Hands the view to the bound commands; what they change comes back to the actions through the
// Changed connections. Without a view the actions keep their last state.
void TFormFloatingEmail::UpdateActions()
{
    if (Silent() || !FView)
        return;
    for (TOxMCAction* command : std::as_const(FCommands))
        command->UpdateTarget(FView);
}

// Fills FActions and FCommands from two tables plus a few single entries. The names are used again
// as plain strings in BuildBars and InitializeForm, so a renamed row has to be renamed there too.
void TFormFloatingEmail::BuildActions()
{
    // The highlight commands, on this window's view.
    const struct {
        const char* Name;
        const char* Caption;
        const char* Class;
        const char* Kind;
    } highlights[] = {
        { "actEmailHighlight", "Highlight Selection", "TOxEmailCmdHHighlight", "" },
        { "actEmailDeleteHighlight", "Delete Highlight", "TOxEmailCmdHDeleteHighlight", "" },
        { "actEmailDeleteAnn", "Delete Annotation", "TOxEmailCmdHDeleteAnn", "" },
        { "actEmailEditAnnotation", "Edit Annotation", "TOxEmailCmdHEditAnnotation", "" },
        { "actEmailHltEmphasisNone", "None", "TOxEmailCmdHEmphasisAction", "eaNone" },
        { "actEmailHltEmphasisAll", "All Styles", "TOxEmailCmdHEmphasisAction", "eaAll" },
        { "actEmailHltEmphasisCurrent", "Current Highlight Style", "TOxEmailCmdHEmphasisAction", "eaCurrent" },
    };
    // Class and Kind choose the command to create; Kind is empty except for the three emphasis
    // choices, which share one class.
    for (const auto& row : highlights)
        BindCommand(AddAction(QString::fromLatin1(row.Name), QString::fromLatin1(row.Caption)),
            OxNewEmailHighlightAction(QString::fromLatin1(row.Class), QString::fromLatin1(row.Kind), this));

    // The view's commands, through the handlers as the main window's run.
    const struct {
        const char* Name;
        const char* Caption;
        TOxMainCmdHActionType Type;
        // The command's argument. Text zoom runs from 0 for smallest to 4 for largest. Optical
        // zoom mixes two forms: 1 and -1 for zooming in and out, and whole percentages such as 150
        // for a fixed level.
        int Tag;
        const char* Icon;
    } forwarded[] = {
        { "actCopy", "&Copy", mcaCopy, 0, "edit-copy" },
        { "actSelectAll", "Select All", mcaSelectAll, 0, "edit-select-all" },
        { "actFindOnPage", "&Find on Page...", mcaFindOnPage, 0, "edit-find" },
        { "actPrint", "&Print", mcaPrint, 0, "document-print" },
        { "actPrintPreview", "Print Pre&view", mcaPrintPreview, 0, "document-print-preview" },
        { "actPageSetup", "Page Set&up...", mcaPageSetup, 0, "document-page-setup" },
        { "actTextZoomLargest", "Lar&gest", mcaTextZoom, 4, "" },
        { "actTextZoomLarge", "&Large", mcaTextZoom, 3, "" },
        { "actTextZoomMedium", "&Medium", mcaTextZoom, 2, "" },
        { "actTextZoomSmall", "&Small", mcaTextZoom, 1, "" },
        { "actTextZoomSmallest", "Sm&allest", mcaTextZoom, 0, "" },
        { "actOpticalZoomIn", "Zoom &In", mcaOpticalZoom, 1, "zoom-in" },
        { "actOpticalZoomOut", "Zoom &Out", mcaOpticalZoom, -1, "zoom-out" },
        { "actOpticalZoom400", "400%", mcaOpticalZoom, 400, "" },
        { "actOpticalZoom200", "200%", mcaOpticalZoom, 200, "" },
        { "actOpticalZoom150", "150%", mcaOpticalZoom, 150, "" },
        { "actOpticalZoom125", "125%", mcaOpticalZoom, 125, "" },
        { "actOpticalZoom100", "100%", mcaOpticalZoom, 100, "" },
        { "actOpticalZoom75", "75%", mcaOpticalZoom, 75, "" },
        { "actOpticalZoom50", "50%", mcaOpticalZoom, 50, "" },
    };
    for (const auto& row : forwarded) {
        QAction* action
            = AddAction(QString::fromLatin1(row.Name), QString::fromUtf8(row.Caption), QString::fromLatin1(row.Icon));
        // The window is the parent of the command, which therefore lives as long as the action it
        // is bound to.
        auto* command = new TOxMainCmdHAction(row.Type, this);
        command->Tag = row.Tag;
        BindCommand(action, command);
    }
    // These lookups are used without a null check, so the names must match rows of the table
    // above.
    Action(QStringLiteral("actCopy"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    Action(QStringLiteral("actSelectAll"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    Action(QStringLiteral("actFindOnPage"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    Action(QStringLiteral("actOpticalZoomIn"))->setShortcut(QKeySequence(QStringLiteral("Ctrl++")));
    Action(QStringLiteral("actOpticalZoomOut"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+-")));
    // Window scope lets Ctrl+C here act on this window's view while another window can use the
    // same keys for its own. The actions added below have no shortcut, so they can come after the
    // loop.
    for (QAction* action : std::as_const(FActions))
        action->setShortcutContext(Qt::WindowShortcut);

    BindCommand(AddAction(QStringLiteral("actAddKeyword"), QStringLiteral("Add keyword for this item")),
        new TOxMainCmdHUndoableAction(mcuaAddKeyword, this));

    // Close and the custom zoom have no command, so UpdateActions leaves them alone and they stay
    // enabled. That is why the custom zoom handler checks by itself that a fully loaded view is
    // there.
    QAction* close = AddAction(QStringLiteral("actClose"), QStringLiteral("&Close"), QStringLiteral("window-close"));
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction* custom = AddAction(QStringLiteral("actOpticalZoomCustom"), QStringLiteral("&Custom..."));
    connect(custom, &QAction::triggered, this, [this] {
        if (Silent() || !FView || !FView->IsComplete())
            return;
        std::unique_ptr<TFormCustomZoom> dialog(TFormOxBase::Create<TFormCustomZoom>(this));
        dialog->SetBrowser(FView);
        // The button shows the zoom read back from the view after the dialog is accepted; a
        // cancelled dialog leaves the text as it was.
        if (dialog->ShowModal() == mrOk)
            FZoomButton->setText(QString::number(FView->OpticalZoom()) + u'%');
    });
}

// Builds the menus, toolbar and status bar from actions that must exist by now. Members used
// later, such as FZoomMenu, FStyleMenu, FZoomButton and FBrowserPopup, are set here, before any
// view is attached.
void TFormFloatingEmail::BuildBars()
{
    // An empty name stands for a separator. The File list, for example, gives three actions, a
    // separator and then Close. Menus and toolbars have separate separator calls, hence the casts.
    const auto actions = [this](QWidget* into, const QStringList& names) {
        for (const QString& name : names) {
            if (!name.isEmpty())
                into->addAction(Action(name));
            else if (auto* menu = qobject_cast<QMenu*>(into))
                menu->addSeparator();
            else if (auto* toolbar = qobject_cast<QToolBar*>(into))
                toolbar->addSeparator();
        }
    };
    // Creates and fills the menu but doesn't hang it anywhere; the caller adds the result to its
    // bar or parent menu. Each menu refreshes the command states just before it opens.
    const auto addMenu
        = [this, actions](QWidget* into, const QString& name, const QString& caption, const QStringList& names) {
              auto* menu = new QMenu(caption, into);
              menu->setObjectName(name);
              actions(menu, names);
              connect(menu, &QMenu::aboutToShow, this, &TFormFloatingEmail::UpdateActions);
              return menu;
          };

    // "Menu": hidden until the user shows it.
    QMenuBar* bar = FBars->menuBar();
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setVisible(false);
    bar->addMenu(addMenu(bar, QStringLiteral("miFile"), QStringLiteral("&File"),
        { QStringLiteral("actPageSetup"), QStringLiteral("actPrintPreview"), QStringLiteral("actPrint"), {},
            QStringLiteral("actClose") }));
    bar->addMenu(addMenu(bar, QStringLiteral("miEdit"), QStringLiteral("&Edit"),
        { QStringLiteral("actCopy"), QStringLiteral("actSelectAll"), {}, QStringLiteral("actFindOnPage") }));
    QMenu* view = addMenu(bar, QStringLiteral("miView"), QStringLiteral("&View"), {});
    bar->addMenu(view);
    // Left empty here, because its entries switch the toolbar and the menu bar and the toolbar is
    // made further down.
    QMenu* toolbars = addMenu(view, QStringLiteral("miToolbars"), QStringLiteral("Toolbars"), {});
    view->addMenu(toolbars);
    view->addMenu(addMenu(view, QStringLiteral("miTextSize"), QStringLiteral("Text Si&ze"),
        { QStringLiteral("actTextZoomLargest"), QStringLiteral("actTextZoomLarge"), QStringLiteral("actTextZoomMedium"),
            QStringLiteral("actTextZoomSmall"), QStringLiteral("actTextZoomSmallest") }));
    // One menu serves two places: the View menu and the zoom button in the status bar, which is
    // why it is kept in a member.
    FZoomMenu = addMenu(view, QStringLiteral("pumZoom"), QStringLiteral("&Zoom"),
        { QStringLiteral("actOpticalZoomIn"), QStringLiteral("actOpticalZoomOut"), {},
            QStringLiteral("actOpticalZoom400"), QStringLiteral("actOpticalZoom200"),
            QStringLiteral("actOpticalZoom150"), QStringLiteral("actOpticalZoom125"),
            QStringLiteral("actOpticalZoom100"), QStringLiteral("actOpticalZoom75"), QStringLiteral("actOpticalZoom50"),
            {}, QStringLiteral("actOpticalZoomCustom") });
    view->addMenu(FZoomMenu);
    bar->addMenu(
        addMenu(bar, QStringLiteral("miInsert"), QStringLiteral("Insert"), { QStringLiteral("actAddKeyword") }));

    // The style menu of the Highlight button.
    auto* styleMenu = new QMenu(this);
    styleMenu->setObjectName(QStringLiteral("HStyleMenu"));
    FStyleMenu = new TOxHStyleMenu(this);
    FStyleMenu->SetMenu(styleMenu);
    // The image numbers are only keys: the style menu passes them back through ImageForIndex,
    // which turns them into icons.
    FStyleMenu->Items().EraserImageIndex = EraserImage;
    FStyleMenu->ImageForIndex = [this](int image) { return ImageForIndex(image); };
    FStyleRouter = std::make_unique<TOxHighlightStyleRouter>();
    // The style goes to the handler instance of the moment, looked up on each call; without a
    // handler the choice stays in this window's menu until the next activation.
    FStyleRouter->SetEmailCurrentStyle = [](int styleIndex) {
        if (TOxEmailCmdH* handler = TOxEmailCmdH::Instance())
            handler->HighlightStyleIndex = styleIndex;
    };
    // Gives null when there is no view or it is closing, so the router gets no page from a view on
    // its way out.
    FStyleRouter->EmailView
        = [this]() -> IOxHighlightPage* { return FView && !FView->IsClosing() ? FView->HighlightPage() : nullptr; };
    FStyleMenu->Items().OnStyleChanged = [this](const TOxHighlightStyle& style) {
        if (!Silent())
            StyleChanged(style.Index);
    };
    FStyleMenu->Items().OnEraserSelected = [this] {
        if (!Silent())
            FStyleRouter->EraserChosen();
    };

    // "Standard".
    QToolBar* standard = FBars->addToolBar(QStringLiteral("Standard"));
    standard->setObjectName(QStringLiteral("Standard"));
    actions(standard,
        { QStringLiteral("actPrintPreview"), QStringLiteral("actPrint"), {}, QStringLiteral("actFindOnPage"),
            QStringLiteral("actCopy"), QStringLiteral("actEmailHighlight") });
    // The toolbar makes the button when the action is added, so it can be looked up only after the
    // call above. With MenuButtonPopup the button's face triggers the highlight action and its
    // arrow opens the style menu.
    if (auto* trigger
        = qobject_cast<QToolButton*>(standard->widgetForAction(Action(QStringLiteral("actEmailHighlight"))))) {
        trigger->setObjectName(QStringLiteral("btnEmailHighlight"));
        trigger->setMenu(styleMenu);
        trigger->setPopupMode(QToolButton::MenuButtonPopup);
        FStyleMenu->SetTrigger(trigger);
    }
    for (QToolBar* toolbar : { standard }) {
        QAction* shown = toolbar->toggleViewAction();
        shown->setText(toolbar->objectName());
        toolbars->addAction(shown);
    }
    // Starts unchecked, which matches the menu bar hidden above; from then on its toggle sets the
    // bar's visibility.
    auto* showMenu = new QAction(QStringLiteral("Menu"), toolbars);
    showMenu->setObjectName(QStringLiteral("actShowMenu"));
    showMenu->setCheckable(true);
    toolbars->addAction(showMenu);
    connect(showMenu, &QAction::toggled, bar, &QWidget::setVisible);

    // The status bar's zoom button pops the zoom menu up below itself.
    QStatusBar* status = FBars->statusBar();
    status->setObjectName(QStringLiteral("StatusBar"));
    FZoomButton = new QToolButton(status);
    FZoomButton->setObjectName(QStringLiteral("BtnOpticalZoom"));
    FZoomButton->setText(QStringLiteral("100%"));
    FZoomButton->setAutoRaise(true);
    connect(FZoomButton, &QToolButton::clicked, this, [this] {
        if (Silent())
            return;
        UpdateActions();
        FZoomMenu->popup(FZoomButton->mapToGlobal(QPoint(0, FZoomButton->height())));
    });
    status->addPermanentWidget(FZoomButton);

    // The body's context menu.
    FBrowserPopup = new QMenu(this);
    FBrowserPopup->setObjectName(QStringLiteral("BrowserPopup"));
    actions(FBrowserPopup,
        { QStringLiteral("actAddKeyword"), {}, QStringLiteral("actSelectAll"), QStringLiteral("actCopy"), {},
            QStringLiteral("actPrint"), {}, QStringLiteral("actEmailHighlight"),
            QStringLiteral("actEmailDeleteHighlight"), QStringLiteral("actEmailEditAnnotation") });
    FBrowserPopup->addMenu(addMenu(FBrowserPopup, QStringLiteral("miEmphasize"), QStringLiteral("Emphasize Highlights"),
        { QStringLiteral("actEmailHltEmphasisNone"), QStringLiteral("actEmailHltEmphasisAll"),
            QStringLiteral("actEmailHltEmphasisCurrent") }));
    connect(FBrowserPopup, &QMenu::aboutToShow, this, &TFormFloatingEmail::UpdateActions);
}

// Each text set while building is passed along as the default for its id. Menus are found by
// object name anywhere below this window, so the bars must already be built. Actions with commands
// get a further pass through Localize.
void TFormFloatingEmail::InitializeForm()
{
    const struct {
        const char* Name;
        int Id;
    } actionTexts[] = { { "actPageSetup", 693 }, { "actPrintPreview", 695 }, { "actFindOnPage", 696 },
        { "actClose", 714 }, { "actTextZoomSmallest", 600 }, { "actTextZoomSmall", 601 }, { "actTextZoomMedium", 602 },
        { "actTextZoomLarge", 603 }, { "actTextZoomLargest", 604 } };
    for (const auto& row : actionTexts)
        if (QAction* action = Action(QLatin1String(row.Name)))
            action->setText(GetLocalizedText(row.Id, action->text()));
    const struct {
        const char* Name;
        int Id;
    } menuTexts[] = { { "miToolbars", 556 }, { "miFile", 544 }, { "miEdit", 545 }, { "miView", 546 },
        { "miInsert", 554 }, { "miTextSize", 779 } };
    for (const auto& row : menuTexts)
        if (auto* menu = findChild<QMenu*>(QLatin1String(row.Name)))
            menu->setTitle(GetLocalizedText(row.Id, menu->title()));
    for (TOxMCAction* command : std::as_const(FCommands))
        command->Localize();
}

// Until a style image has been drawn the plain theme icon stands in for it, and a theme without an
// eraser falls back to a standard icon. Any other number gives an empty icon.
QIcon TFormFloatingEmail::ImageForIndex(int image) const
{
    if (image == StyleImage)
        return FStyleImage.isNull() ? QIcon::fromTheme(QStringLiteral("format-text-highlight")) : QIcon(FStyleImage);
    if (image == EraserImage) {
        const QIcon eraser = QIcon::fromTheme(QStringLiteral("draw-eraser"));
        return eraser.isNull() ? style()->standardIcon(QStyle::SP_DialogDiscardButton) : eraser;
    }
    return {};
}

// Redraws FStyleImage in the style's colour. An index outside the list gives yellow: with five
// styles that is -1 as well as 5.
void TFormFloatingEmail::DrawStyleImage(int styleIndex)
{
    const QList<TOxHighlightStyle> styles = DocHighlights().MasterHighlighter().HighlightStyles.Items();
    const QColor color = styleIndex >= 0 && styleIndex < styles.size() ? QColor::fromRgba(styles.at(styleIndex).Color)
                                                                       : QColor(Qt::yellow);
    FStyleImage
        = OxHighlightButtonImage(QIcon::fromTheme(QStringLiteral("format-text-highlight")).pixmap(16, 16), color);
}

// Runs when the user picks a style. The router applies it first; the image must then be redrawn
// before the icons are set, because ImageForIndex returns the pixmap as last drawn.
void TFormFloatingEmail::StyleChanged(int styleIndex)
{
    FStyleRouter->StyleChosen(styleIndex);
    DrawStyleImage(styleIndex);
    // A button that shows the eraser keeps it here. The property is unset until the window is
    // first shown or activated, and then reads as 0, which matches neither image.
    if (FStyleMenu->Trigger() && FStyleMenu->Trigger()->property("ImageIndex").toInt() == StyleImage)
        FStyleMenu->Trigger()->setIcon(ImageForIndex(StyleImage));
    Action(QStringLiteral("actEmailHighlight"))
        ->setIcon(ImageForIndex(FStyleMenu->Items().CurrentChoice() < 0 ? EraserImage : StyleImage));
}

// Makes this window's choice the current one again, since another window may have written its own
// to the shared handler in the meantime.
void TFormFloatingEmail::Activated()
{
    if (Silent())
        return;
    const int choice = FStyleMenu->Items().CurrentChoice();
    TOxEmailCmdH* handler = TOxEmailCmdH::Instance();
    if (handler)
        handler->HighlightStyleIndex = choice;
    // One entry of the menu is not a style, so six entries mean five styles.
    const int styleCount = int(FStyleMenu->Items().Entries().size()) - 1;
    const std::optional<int> image = TOxHighlightStyleRouter::ButtonImage(choice, styleCount, StyleImage, EraserImage);
    // No image for this choice means the button and the view's default style stay as they are; the
    // handler has already been given the choice.
    if (!image)
        return;
    if (*image == StyleImage) {
        DrawStyleImage(choice);
        // The view takes the style for its next highlight; a selection is
        // left alone (activating a window changes no text).
        if (FView && !FView->IsClosing())
            FView->HighlightPage()->SetDefaultStyle(choice);
    }
    if (FStyleMenu->Trigger()) {
        // StyleChanged reads this property later to learn whether the button shows a style or the
        // eraser, so it has to change together with the icon.
        FStyleMenu->Trigger()->setProperty("ImageIndex", *image);
        FStyleMenu->Trigger()->setIcon(ImageForIndex(*image));
    }
    Action(QStringLiteral("actEmailHighlight"))->setIcon(ImageForIndex(*image));
}

void TFormFloatingEmail::changeEvent(QEvent* event)
{
    TFormOxBase::changeEvent(event);
    // Qt sends this event on losing activation as well as on gaining it; the second test keeps the
    // gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Activated();
}

// The styles are loaded on the first show rather than at construction. A show while silent returns
// before the flag is set, so it doesn't use up that one load.
void TFormFloatingEmail::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    if (FStylesLoaded || Silent())
        return;
    FStylesLoaded = true;
    // Loading comes first, as the current choice read on the next line refers to the loaded
    // entries.
    FStyleMenu->LoadStyles(DocHighlights().MasterHighlighter().HighlightStyles.Items());
    DrawStyleImage(FStyleMenu->Items().CurrentChoice());
    if (FStyleMenu->Trigger()) {
        FStyleMenu->Trigger()->setProperty("ImageIndex", StyleImage);
        FStyleMenu->Trigger()->setIcon(ImageForIndex(StyleImage));
    }
}

// ---- The view ----

void TFormFloatingEmail::SetView(TFormEmail* view)
{
    DetachView();
    if (view)
        AttachView(view);
}

void TFormFloatingEmail::AttachView(TFormEmail* view)
{
    // Expects the former view to be detached already, because setCentralWidget would delete a
    // central widget still in place. The new view becomes a child of FBars.
    FView = view;
    FBars->setCentralWidget(view);
    view->show();
    // The view's callback and the queued close may both run after the window is gone, so they hold
    // a guarded pointer. A view closed by FormClose finds FClosingDown set and queues no second
    // close.
    QPointer<TFormFloatingEmail> self(this);
    // A view closed from inside closes its window, once the view is through.
    view->OnClosed = [self](TFormEmail*) {
        if (self && !self->FClosingDown)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->close();
            });
    };
    // Goes through the action, so a selection made in highlighter mode takes the same path as a
    // click on the button.
    view->OnHighlighterAutoSelect = [this](TFormEmail*) {
        if (!Silent())
            Action(QStringLiteral("actEmailHighlight"))->trigger();
    };
    view->OnContextPopup = [this](TFormEmail*, const QPoint& globalPoint) {
        if (Silent())
            return;
        UpdateActions();
        FBrowserPopup->popup(globalPoint);
    };
    view->OnZoomChanged = [this](TFormEmail* sender) {
        if (!Silent())
            FZoomButton->setText(QString::number(sender->OpticalZoom()) + u'%');
    };
    for (TOxMCAction* command : std::as_const(FCommands))
        command->SetTargetComponent(view);
}

// Undoes AttachView. The callbacks hold this window's pointer, so they must be cleared before the
// view goes on living elsewhere or is deleted.
void TFormFloatingEmail::DetachView()
{
    if (!FView)
        return;
    FView->OnClosed = nullptr;
    FView->OnHighlighterAutoSelect = nullptr;
    FView->OnContextPopup = nullptr;
    FView->OnZoomChanged = nullptr;
    for (TOxMCAction* command : std::as_const(FCommands))
        command->SetTargetComponent(nullptr);
    // Taking the widget out hands its ownership back, whereas replacing it would delete it.
    if (FBars->centralWidget() == FView)
        FBars->takeCentralWidget();
    FView = nullptr;
}

void TFormFloatingEmail::FormClose()
{
    // A repeated close ends here, so the view isn't closed again and OnClosed is called once at
    // most.
    if (FClosingDown) {
        hide();
        return;
    }
    // Set before the view is closed, because the view's OnClosed may fire during that call and
    // tests this flag.
    FClosingDown = true;
    TFormOxBase::FormClose();
    if (FView && !FView->IsClosing())
        FView->close();
    // Comes last, so nothing here touches the window after its listener has run.
    if (OnClosed)
        OnClosed(this);
}
#include "moc_OxFormFloatingEmail.cpp"
