/*
 * Puts Qt widgets over the objects that hold the state of the address box, the search box, the
 * page history and the bookmarks. User input arrives through signals or event filters, goes to the
 * object behind the widget, and the widget is then redrawn from that object. Calls out to the
 * window go through function members that may be left unset and are tested before use. The
 * favourites menu and its organize form share one bookmark list, so the menu is rebuilt after the
 * form closes. A separate function sizes the address holder inside its toolbar.
 */
#include "OxAddressBarWidgets.h"

#include "OxUDataObject.h"
#include "OxUDropSource.h"
#include "OxUExceptions.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

std::function<void(const std::exception& error)> OxAddressBarExceptionReport;

void OxReportException(const std::exception& error)
{
    if (OxAddressBarExceptionReport) {
        OxAddressBarExceptionReport(error);
        return;
    }
    // The cast gives null for an exception outside the program's own family; its what() is then
    // read as UTF-8.
    const auto* own = dynamic_cast<const Exception*>(&error);
    OxMessageDlg(own ? own->Message() : QString::fromUtf8(error.what()), mtError, mbOK);
}

// The type is tested before the cast because the event filters pass in events of other kinds too.
// Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
static bool IsEnterKey(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// ---- TOxAddressBarWidget ----

TOxAddressBarWidget::TOxAddressBarWidget(TOxAddressBar& bar, QWidget* parent)
    : QWidget(parent)
    , FBar(bar)
{
    setObjectName(QStringLiteral("pnlUrlHolder"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FIcon = new QToolButton(this);
    FIcon->setObjectName(QStringLiteral("pnlFavIcon"));
    FIcon->setAutoRaise(true);
    // Disabled until the bar allows a drag: eventFilter ignores the mouse on a disabled icon.
    FIcon->setEnabled(false);
    FIcon->installEventFilter(this);
    layout->addWidget(FIcon);
    FBox = new QComboBox(this);
    FBox->setObjectName(QStringLiteral("cbAddressBar"));
    FBox->setEditable(true);
    FBox->setInsertPolicy(QComboBox::NoInsert);
    FBox->setMaxVisibleItems(12);
    FBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box has the focus and passes its keys on to the line edit directly.
    FBox->installEventFilter(this);
    FBox->lineEdit()->installEventFilter(this);
    layout->addWidget(FBox, 1);
    FDropSource = new TOxDropSource(this);
    FDropSource->DropEffects = OxDropEffectBit(oxdeCopy) | OxDropEffectBit(oxdeLink);

    // textEdited comes from the user's typing but not from setEditText, so FillList and
    // ShowPageAddress can set the text without it being taken for an edit.
    connect(FBox->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        FBar.AddressEdited(text);
        UpdateIcon();
    });
    connect(FBox, &QComboBox::activated, this, [this](int index) {
        if (FFilling || index < 0)
            return;
        FBar.AddressChosen(FBox->itemText(index));
        FillList();
    });
    FillList();
}

// Rebuilds the drop-down without losing what the user has typed. Clearing the box, adding items
// and setting index -1 each can change the edit text, so the text is saved first and put back
// last. FFilling makes the activated handler ignore selections in the meantime.
void TOxAddressBarWidget::FillList()
{
    FFilling = true;
    const QString text = FBox->currentText();
    FBox->clear();
    FBox->addItems(FBar.TypedUrls().Ascending());
    FBox->setCurrentIndex(-1);
    FBox->setEditText(text);
    FFilling = false;
}

void TOxAddressBarWidget::UpdateIcon()
{
    FIcon->setEnabled(FBar.IsSiteIconEnabled());
    // Over the enabled icon the cursor says it can be dragged.
    if (FBar.IsSiteIconEnabled())
        FIcon->setCursor(Qt::OpenHandCursor);
    else
        FIcon->unsetCursor();
    if (IconForImage)
        FIcon->setIcon(IconForImage(FBar.SiteIconImage()));
}

void TOxAddressBarWidget::ShowPageAddress(
    const QString& address, int iconImage, const QString& title, const TOxRQId& relshipId)
{
    // The bar takes the new page before UpdateIcon runs, since the icon's picture and enabled
    // state are read back from the bar.
    FBar.ShowPageAddress(address, iconImage, title, relshipId);
    FBox->setEditText(address);
    UpdateIcon();
}

void TOxAddressBarWidget::Go()
{
    FBar.Go(FBox->currentText());
    // Refilled after the call, so that a change it made to the typed addresses shows in the
    // drop-down.
    FillList();
}

// Offers the page's link as a URL shortcut dragged from the icon. Formats left by an earlier drag
// are cleared first. The icon is redrawn once the link has been asked for, also when the link is
// empty and no drag follows.
void TOxAddressBarWidget::StartDrag()
{
    FDropSource->GetDataObject()->ClearFormats();
    const QString link = FBar.SiteIconLink();
    UpdateIcon();
    if (link.isEmpty())
        return;
    SetDataObjectUrlShortcut(FDropSource->GetDataObject(), link, FBar.PageTitle());
    FDropSource->Execute(FIcon);
}

bool TOxAddressBarWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true at the box keeps the key from being passed on to the line edit, which is
    // watched as well, so one key press runs Go once.
    if ((watched == FBox || watched == FBox->lineEdit()) && IsEnterKey(event)) {
        Go();
        return true;
    }
    if (watched == FIcon && FIcon->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress) {
            FPressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
            FPressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            FPressed = false;
        } else if (event->type() == QEvent::MouseMove && FPressed) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // The distance is the sum of both axes: with a start distance of 10, a press at (5, 5)
            // and a move to (11, 9) give 6 + 4 = 10 and start the drag. Shorter moves go on to the
            // icon as usual.
            if ((pos - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
                // Reset before the drag, so that moves arriving during or after it do not start
                // another one without a new press.
                FPressed = false;
                StartDrag();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// The least width, in pixels, that a docked address holder is given.
constexpr int OxUsableAddressWidth = 300;

} // namespace

// Describes the bar's controls as a list of links, measures the space and the bar's own frame, and
// lets OxFitAddressBoxWidth work out what remains for the holder. A floating bar has no window
// edge to fill and gets a fixed width instead.
void OxFitAddressHolder(QToolBar* bar, QWidget* holder)
{
    if (!bar || !holder)
        return;
    if (bar->isFloating()) {
        holder->setFixedWidth(OxFloatingAddressWidth);
        return;
    }
    QList<TOxBarLinkInfo> links;
    // A separator adds no link of its own but marks the next one as the start of a group. For the
    // actions A, separator, B the links are A with false and B with true; two separators in a row
    // count as one.
    bool groupNext = false;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            groupNext = true;
            continue;
        }
        QWidget* widget = bar->widgetForAction(action);
        TOxBarLinkInfo link;
        link.Visible = action->isVisible();
        link.BeginsGroup = std::exchange(groupNext, false);
        // True just when the holder itself was added to the bar; a holder nested in another widget
        // would not be recognised.
        link.IsAddressContainer = widget == holder;
        // Every control reports its width here, a button's with its caption
        // or drop-down arrow as the style draws them.
        if (widget)
            link.Width = widget->sizeHint().width();
        // A button without a picture shows its caption whatever the bar's style.
        link.ShowsCaption = bar->toolButtonStyle() != Qt::ToolButtonIconOnly || action->icon().isNull();
        link.CaptionTextWidth = bar->fontMetrics().horizontalAdvance(action->iconText());
        link.HasDropDownArrow = action->menu() != nullptr;
        links.append(link);
    }
    const bool across = bar->orientation() == Qt::Horizontal;
    // The bar's own size depends on the holder inside it, so the parent's is measured; a bar
    // without a parent has to use its own.
    const QWidget* host = bar->parentWidget() ? bar->parentWidget() : bar;
    const int length = across ? host->width() : host->height();
    // The bar's own frame as this style draws it: its border, handle and
    // margins, and the spacing between its items.
    QStyle* style = bar->style();
    // The spacing is counted once for each link, separators left out. With a frame of 1, an item
    // margin of 2, a handle of 10, a spacing of 4 and five links this gives 2 + 4 + 10 + 20 = 36.
    const int border = style->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, bar) * 2
        + style->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, bar) * 2
        + (bar->isMovable() ? style->pixelMetric(QStyle::PM_ToolBarHandleExtent, nullptr, bar) : 0)
        + style->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, bar) * int(links.size());
    // Where the other controls leave less, the box keeps a width an address
    // can be typed into; the controls after it go to the bar's overflow.
    const int usable = std::max(OxUsableAddressWidth, holder->minimumSizeHint().width());
    // With a minimum hint below 300, a remainder of 180 becomes 300 and one of 640 stays 640.
    const int fitted = std::max(OxFitAddressBoxWidth(length, border, false, links), usable);
    if (fitted != holder->width())
        holder->setFixedWidth(fitted);
}

// ---- TOxSearchBoxWidget ----

TOxSearchBoxWidget::TOxSearchBoxWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlSearchHolder"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FBox = new QComboBox(this);
    FBox->setObjectName(QStringLiteral("cbSimpleSearch"));
    FBox->setEditable(true);
    FBox->setInsertPolicy(QComboBox::NoInsert);
    FBox->setMaxVisibleItems(12);
    FBox->setMinimumWidth(120);
    // Box and line edit are both watched, as focus and keys may reach either of them.
    FBox->installEventFilter(this);
    FBox->lineEdit()->installEventFilter(this);
    layout->addWidget(FBox, 1);
    FSimple = new QToolButton(this);
    FSimple->setObjectName(QStringLiteral("btnSimpleSearch"));
    FSimple->setText(QStringLiteral("Search Cv"));
    FSimple->setToolTip(QStringLiteral("Simple Search: Find items in Cv"));
    layout->addWidget(FSimple);
    FWeb = new QToolButton(this);
    FWeb->setObjectName(QStringLiteral("btnWebSearch"));
    FWeb->setText(QStringLiteral("Web Search"));
    FWeb->installEventFilter(this);
    layout->addWidget(FWeb);
    connect(FSimple, &QToolButton::clicked, this, &TOxSearchBoxWidget::SimpleSearch);
    connect(FWeb, &QToolButton::clicked, this, &TOxSearchBoxWidget::WebSearch);
    ShowCore();
}

// Copies the state of FCore into the widgets; Run and the focus handling call it after each change
// they make to FCore.
void TOxSearchBoxWidget::ShowCore()
{
    // The placeholder is ordinary edit text in the disabled colour. Both colours are read from the
    // box, because the line edit's own palette is the one being changed.
    QPalette palette = FBox->lineEdit()->palette();
    palette.setColor(QPalette::Text,
        FCore.ShowsPlaceholder() ? FBox->palette().color(QPalette::Disabled, QPalette::Text)
                                 : FBox->palette().color(QPalette::Active, QPalette::Text));
    FBox->lineEdit()->setPalette(palette);
    // The items are replaced when the number of entries or the first entry differs. The order of
    // the tests matters: first() is reached only when the counts are equal and above zero, so the
    // history has an entry to return.
    if (FBox->count() != FCore.History().size()
        || (FBox->count() > 0 && FBox->itemText(0) != FCore.History().first())) {
        FBox->clear();
        FBox->addItems(FCore.History());
        FBox->setCurrentIndex(-1);
    }
    // Comes last because refilling the list changes the edit text.
    FBox->setEditText(FCore.Text());
}

// The shared path of both searches: take over the typed text, let FCore prepare it, run the
// search, then tell FCore that it was done. The box is redrawn on each way out, so it shows what
// FCore made of the text.
void TOxSearchBoxWidget::Run(const std::function<void(const QString&)>& search)
{
    // While the placeholder shows, the box holds its wording rather than a query, so the text is
    // not taken over.
    if (!FCore.ShowsPlaceholder())
        FCore.SetText(FBox->currentText());
    if (!FCore.PrepareSearch()) {
        ShowCore();
        return;
    }
    ShowCore();
    try {
        if (search)
            search(FCore.Text());
        // Skipped when the search throws, so a failed search is not reported to FCore as done. The
        // exception is caught here because it must not travel through Qt's signal delivery.
        FCore.Searched();
    } catch (const std::exception& error) {
        OxReportException(error);
    }
    ShowCore();
}

void TOxSearchBoxWidget::SimpleSearch()
{
    Run(OnSimpleSearch);
}

void TOxSearchBoxWidget::WebSearch()
{
    Run(OnWebSearch);
}

bool TOxSearchBoxWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FBox || watched == FBox->lineEdit()) {
        // The placeholder is taken away before the user types. The event is not consumed, so the
        // box still gets its focus.
        if (event->type() == QEvent::FocusIn && FCore.ShowsPlaceholder()) {
            FCore.Focused();
            ShowCore();
        } else if (IsEnterKey(event)) {
            SimpleSearch();
            return true;
        }
    } else if (watched == FWeb && event->type() == QEvent::ToolTip) {
        // The hint is set just before the button handles the same event and shows it, so the
        // provider's name is asked for anew each time.
        const QString provider = WebSearchProviderName ? WebSearchProviderName() : QString();
        FWeb->setToolTip(OxWebSearchHint(provider));
    }
    return QWidget::eventFilter(watched, event);
}

// ---- TOxHistoryMenu ----

TOxHistoryMenu::TOxHistoryMenu(bool forward, QWidget* parent)
    : QMenu(parent)
    , FForward(forward)
{
    setObjectName(QStringLiteral("miHistory"));
    // Filled at each opening, so the entries belong to the page active at that moment; an unset
    // ActivePage passes null to Open. An entry's position in Titles() is the index handed to
    // Choose, so the two must keep the same order.
    connect(this, &QMenu::aboutToShow, this, [this] {
        clear();
        FDropDown.Open(FForward, ActivePage ? ActivePage() : nullptr);
        const QStringList titles = FDropDown.Titles();
        for (int i = 0; i < titles.size(); ++i)
            connect(addAction(titles.at(i)), &QAction::triggered, this, [this, i] { FDropDown.Choose(i); });
    });
    // A chosen entry is triggered after the menu hid: the list goes after that.
    connect(this, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            // Closing now would take the list away from under the menu on screen.
            if (isVisible())
                return; // opened again meanwhile
            FDropDown.Close();
            clear();
        });
    });
}

// ---- TOxBookmarksMenu ----

TOxBookmarksMenu::TOxBookmarksMenu(TOxBookmarks& bookmarks, QWidget* parent)
    : QMenu(parent)
    , FBookmarks(bookmarks)
{
    setObjectName(QStringLiteral("mFavorites"));
    setTitle(QStringLiteral("F&avorites"));
    Rebuild();
}

// Builds the menu from nothing: the two fixed commands, then one entry for each bookmark, with a
// separator when there are any. Call it after a change to the bookmarks, as the menu does not
// watch them.
void TOxBookmarksMenu::Rebuild()
{
    clear();
    QAction* add = addAction(QStringLiteral("Add to Favorites..."));
    add->setObjectName(QStringLiteral("miAddToFavorites"));
    connect(add, &QAction::triggered, this, [this] {
        // The page is asked for when the command is chosen. Without CurrentPage the address is
        // empty and AddCurrentPage returns at once.
        const auto page = CurrentPage ? CurrentPage() : std::pair<QString, QString>();
        AddCurrentPage(page.first, page.second);
    });
    QAction* organize = addAction(QStringLiteral("Organize Favorites..."));
    organize->setObjectName(QStringLiteral("miOrganizeFavorites"));
    connect(organize, &QAction::triggered, this, &TOxBookmarksMenu::Organize);
    if (!FBookmarks.Items().isEmpty())
        addSeparator();
    for (const TOxBookmark& bookmark : FBookmarks.Items()) {
        QAction* entry = addAction(TOxBookmarks::MenuCaption(bookmark));
        entry->setToolTip(bookmark.Url);
        // The entry keeps its own copy, since the loop's reference is gone by the time the entry
        // is chosen.
        const QString url = bookmark.Url;
        connect(entry, &QAction::triggered, this, [this, url] {
            if (OnOpen)
                OnOpen(url);
        });
    }
}

// A blank address, a cancelled prompt or a refusal by Add ends this with the bookmarks, the owner
// and the menu untouched. The page's title is the name suggested in the prompt.
void TOxBookmarksMenu::AddCurrentPage(const QString& url, const QString& title)
{
    if (url.trimmed().isEmpty())
        return;
    QString name = title;
    if (!OxInputQuery(QStringLiteral("Add to Favorites"), QStringLiteral("Name:"), name))
        return;
    if (!FBookmarks.Add(name, url))
        return;
    if (OnChanged)
        OnChanged();
    Rebuild();
}

void TOxBookmarksMenu::Organize()
{
    std::unique_ptr<TFormOrganizeFavorites> form(
        TFormOxBase::Create<TFormOrganizeFavorites>(FBookmarks, parentWidget()));
    // The form can delete but not add or rename, so comparing the counts is enough to tell whether
    // anything changed.
    const int before = int(FBookmarks.Items().size());
    form->ShowModal();
    if (FBookmarks.Items().size() != before && OnChanged)
        OnChanged();
    Rebuild();
}

// ---- TFormOrganizeFavorites ----

TFormOrganizeFavorites::TFormOrganizeFavorites(TOxBookmarks& bookmarks, QWidget* parent)
    : TFormOxBase(parent)
    , FBookmarks(bookmarks)
{
    setObjectName(QStringLiteral("FormOrganizeFavorites"));
    auto* layout = new QHBoxLayout(this);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lstFavorites"));
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(FList, 1);
    auto* buttons = new QVBoxLayout;
    auto* remove = new QPushButton(QStringLiteral("&Delete"), this);
    remove->setObjectName(QStringLiteral("btnDelete"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(remove, &QPushButton::clicked, this, &TFormOrganizeFavorites::DeleteSelected);
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    resize(420, 260);
}

void TFormOrganizeFavorites::InitializeForm()
{
    setWindowTitle(QStringLiteral("Organize Favorites"));
    Fill();
}

// Row n of the list is bookmark n of Items(). DeleteSelected relies on this, so the list must not
// be sorted or filtered.
void TFormOrganizeFavorites::Fill()
{
    FList->clear();
    for (const TOxBookmark& bookmark : FBookmarks.Items()) {
        auto* item = new QListWidgetItem(bookmark.Title, FList);
        item->setToolTip(bookmark.Url);
    }
}

void TFormOrganizeFavorites::DeleteSelected()
{
    QList<int> rows;
    for (const QModelIndex& index : FList->selectionModel()->selectedRows())
        rows.append(index.row());
    // Highest row first, because each removal moves the later bookmarks up. For rows 1 and 3,
    // removing 1 first would turn 3 into 2, and the second call would hit the wrong bookmark.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        FBookmarks.Remove(row);
    Fill();
}

// ---- TOxZoomButton ----

TOxZoomButton::TOxZoomButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("btnOpticalZoom"));
    setAutoRaise(true);
    ShowPercent(100);
    // The menu is opened at a screen position, hence mapToGlobal. Without a menu a click does
    // nothing.
    connect(this, &QToolButton::clicked, this, [this] {
        if (FMenu)
            FMenu->popup(mapToGlobal(rect().bottomLeft()));
    });
}

// Changes the caption alone; the zoom itself is set elsewhere.
void TOxZoomButton::ShowPercent(int percent)
{
    setText(QStringLiteral("%1%").arg(percent));
}

// ---- TOxSecureProtocolImage ----

TOxSecureProtocolImage::TOxSecureProtocolImage(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("ImgSecureProtocol"));
    setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));
    setToolTip(QStringLiteral("Secure connection"));
    hide();
}

bool TOxSecureProtocolImage::Control(int icon, TOxStatusIconCtl control, bool value)
{
    // isHidden() tells whether the image itself was hidden, whereas isVisible() is also false
    // while its window is not on screen and would misreport the state then.
    bool visible = !isHidden();
    const bool known = icon == OxSecureStatusIcon;
    const bool answer = OxControlStatusIcon(icon, control, value, visible);
    // A request for another icon must leave this image as it is.
    if (known)
        setVisible(visible);
    return answer;
}

// ---- TOxWheelZoomFilter ----

TOxWheelZoomFilter::TOxWheelZoomFilter(QWidget* window)
    : QObject(window)
{
    // The window is also the filter's parent, so the filter is deleted with it.
    window->installEventFilter(this);
}

bool TOxWheelZoomFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || watched != parent())
        return QObject::eventFilter(watched, event);
    // The window sees the wheel only when no control below it took it.
    auto* wheel = static_cast<QWheelEvent*>(event);
    const TOxZoomStep step
        = OxWheelZoomStep(wheel->modifiers().testFlag(Qt::ControlModifier), false, wheel->angleDelta().y());
    if (step != zsNone && OnZoom)
        OnZoom(step);
    // Also done when no zoom step came out, so a plain wheel turn ends at the window too.
    wheel->accept();
    return true;
}
#include "moc_OxAddressBarWidgets.cpp"
