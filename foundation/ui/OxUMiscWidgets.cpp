/*
 * Gathers small helpers around Qt widgets: laying out a list view's icons, finding the control
 * that commands should act on, beeping, and showing a line of text in an empty list. The active
 * control depends on two remembered widgets that a focusChanged handler keeps up to date.
 * OxWatchActiveControl connects that handler once, and GetActiveControl reads what it stored.
 * TOxResizeWatch calls a function on each resize of a widget, which the empty-list label uses to
 * keep its width.
 */
#include "OxUMiscWidgets.h"

#include "OxUMisc.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPointer>

#include <atomic>

TOxTreeList::TOxTreeList(QWidget* parent)
    : QTreeView(parent)
{
}

// The signal comes first, so that listeners can still adjust the tree before it is drawn.
void TOxTreeList::paintEvent(QPaintEvent* event)
{
    Q_EMIT BeforePaint(this);
    QTreeView::paintEvent(event);
}

// Answers the number of rows the items take: 0 without a view, model or items, and 1 outside icon
// mode, where the view's settings are left alone. Otherwise OxFlowItems computes it from the
// caption widths, the presence of an icon and the viewport's width.
int FlowListViewItems(QListView* view, int horizontalSpacing, int verticalSpacing)
{
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model || model->rowCount(view->rootIndex()) == 0)
        return 0;
    if (view->viewMode() != QListView::IconMode)
        return 1;
    const QFontMetrics metrics = view->fontMetrics();
    const int imageWidth = view->iconSize().width();
    QList<TOxFlowItem> items;
    const int count = model->rowCount(view->rootIndex());
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = model->index(row, view->modelColumn(), view->rootIndex());
        items.append({ metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
            !index.data(Qt::DecorationRole).isNull() });
    }
    const TOxFlowLayout layout
        = OxFlowItems(items, imageWidth, horizontalSpacing, verticalSpacing, view->viewport()->width());
    // The list view flows its items itself once told to wrap; the count of
    // rows is ours, for callers that size the view by it.
    view->setUpdatesEnabled(false);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setSpacing(horizontalSpacing / 2);
    view->setUpdatesEnabled(true);
    return layout.RowCount;
}

namespace {

// A QPointer turns null when its widget is destroyed, so a remembered control can't dangle.
QPointer<QWidget>& FocusBeforeMenuBar()
{
    static QPointer<QWidget> widget;
    return widget;
}

// The last window other than a modal dialog or a popup that held the focus.
QPointer<QWidget>& LastWorkWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void OxWatchActiveControl()
{
    static bool watching = false;
    // Without an application there is nothing to connect to. The flag stays false then, so a later
    // call can still connect.
    if (watching || !qApp)
        return;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
        // Stored only on the way into a menu bar from another control. Moving from one menu bar to
        // another keeps the control first remembered.
        if (qobject_cast<QMenuBar*>(now) && old && !qobject_cast<QMenuBar*>(old))
            FocusBeforeMenuBar() = old;
        // When focus leaves the program, now is null and the last window stays remembered.
        if (now && !now->window()->isModal() && now->window()->windowType() != Qt::Popup)
            LastWorkWindow() = now->window();
    });
}

// While a menu bar has the focus, the answer is the control that had it before, provided both are
// in the same window. An edit field thus stays the active control while its window's menu is open.
QWidget* GetActiveControl()
{
    OxWatchActiveControl();
    QWidget* focus = QApplication::focusWidget();
    // When a dialog or a page's engine leaves no window active, the control
    // the user last clicked in stays the window's own focus widget; judging
    // from no control at all would grey every command until a restart.
    QWidget* window = LastWorkWindow();
    // Used only when there is neither a focus widget nor an active window. An active window
    // without a focused control still answers null.
    if (!focus && !QApplication::activeWindow() && window && window->isVisible())
        focus = window->focusWidget();
    QWidget* before = FocusBeforeMenuBar();
    if (qobject_cast<QMenuBar*>(focus) && before && before->window() == focus->window())
        return before;
    return focus;
}

QWidget* FindParentForm(QWidget* control)
{
    return control ? control->window() : nullptr;
}

bool IsMouseOverControl(const QWidget* control)
{
    if (!control)
        return false;
    const QPoint point = control->mapFromGlobal(QCursor::pos());
    // Both edges are inclusive: a control 100 wide covers 0 to 99. Only the rectangle is tested,
    // so a window lying over the control makes no difference.
    return point.x() >= 0 && point.x() <= control->width() - 1 && point.y() >= 0 && point.y() <= control->height() - 1;
}

bool IsPrimaryMouseButtonDown()
{
    // Qt reports the primary button as the left one whatever the hand setting.
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

namespace {
std::atomic<int> BeepsPlayed { 0 };
}

void PlayBeep(int kind)
{
    Q_UNUSED(kind);
    ++BeepsPlayed;
    QApplication::beep();
}

int PlayedBeepCount()
{
    return BeepsPlayed;
}
#include "moc_OxUMiscWidgets.cpp"

// Belongs to owner, not to the watched widget, and the callback stops when owner is destroyed.
// Whatever the callback captures must live as long as owner.
TOxResizeWatch::TOxResizeWatch(QWidget* watched, QObject* owner, std::function<void()> resized)
    : QObject(owner)
    , FResized(std::move(resized))
{
    watched->installEventFilter(this);
}

bool TOxResizeWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && FResized)
        FResized();
    // The base answer is false, so the widget still receives its resize event.
    return QObject::eventFilter(watched, event);
}

// The label is a child of the viewport, which owns it. Set the model before calling: the label
// follows the signals of the model present now.
QLabel* OxAddEmptyListLine(QAbstractItemView* view, const QString& text)
{
    auto* empty = new QLabel(text, view->viewport());
    empty->setObjectName(QStringLiteral("lblEmptyList"));
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty->setContentsMargins(6, 6, 6, 6);
    empty->setForegroundRole(QPalette::PlaceholderText);
    // Lets clicks and drops on the text reach the list underneath.
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto follow = [view, empty] {
        empty->setVisible(view->model() && view->model()->rowCount() == 0);
        // The text wraps, so a narrower viewport needs a taller label.
        empty->resize(view->viewport()->width(), empty->heightForWidth(view->viewport()->width()));
    };
    if (QAbstractItemModel* model = view->model()) {
        // With the label as context object, the connections end when it is destroyed, and follow
        // never runs on a dead label.
        QObject::connect(model, &QAbstractItemModel::modelReset, empty, follow);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, empty, follow);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, empty, follow);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, empty, follow);
    }
    new TOxResizeWatch(view->viewport(), empty, follow);
    // Sets visibility and size at once, as no signal may come for a while.
    follow();
    return empty;
}
