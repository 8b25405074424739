/*
 * Shows highlight styles as custom-drawn entries in a menu and mirrors the choice on a trigger
 * button. TOxHStyleMenu owns the item list and wraps each item in a widget action whose control
 * paints from that list by index; triggering the action passes the index to Choose. The list
 * reaches the trigger only through the callbacks set in the constructor. Because the controls keep
 * a reference to the list, the TOxHStyleMenu object must outlive them. TOxBarButton is independent
 * of this and draws itself pressed according to its action's check mark.
 */
#include "OxHighlightStyle.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QWidgetAction>

QPixmap OxHighlightButtonImage(const QPixmap& image, const QColor& color)
{
    QPixmap copy(16, 16);
    copy.fill(Qt::transparent);
    QPainter painter(&copy);
    // The aspect ratio is kept and the result sits at the top left: a 32 by 16 image becomes 16 by
    // 8 and leaves the lower half transparent.
    painter.drawPixmap(0, 0, image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Both corners of this QRect are inclusive, so the band covers columns 1 to 15 and rows 12 to
    // 15.
    painter.fillRect(QRect(QPoint(1, 12), QPoint(15, 15)), color);
    return copy;
}

namespace {

const char StyleEntryProperty[] = "oxHStyleEntry";

QColor FromArgb(quint32 argb)
{
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would drop:
    // 0x80FF0000 stays a half-transparent red.
    return QColor::fromRgba(argb);
}

// One entry of the style menu: a sample of the style, its caption, and a
// mark on the current one.
class TOxBarHStyleControl : public QWidget {
public:
    TOxBarHStyleControl(TOxHStyleMenuItems& items, int entry, QAction* action)
        : FItems(items)
        , FEntry(entry)
        , FAction(action)
    {
        setMouseTracking(true);
        setMinimumSize(150, 24);
        setObjectName(QStringLiteral("HStyleEntry%1").arg(entry));
    }

protected:
    void enterEvent(QEnterEvent*) override
    {
        FHot = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        FHot = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The embedded widget handles the click itself, so it has to trigger the action and then
        // close the nearest enclosing menu.
        FAction->trigger();
        for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(widget)) {
                menu->close();
                break;
            }
    }
    void paintEvent(QPaintEvent*) override
    {
        const QRect area = rect();
        // ClearStyles empties the list before it deletes the actions, so a control can exist for a
        // moment without its entry.
        if (area.isEmpty() || FEntry >= FItems.Entries().size())
            return;
        const TOxHStyleMenuItems::TEntry& entry = FItems.Entries().at(FEntry);
        const bool current = FItems.IsCurrent(FEntry);
        QPainter painter(this);
        if (FHot)
            painter.fillRect(area, palette().color(QPalette::Highlight).lighter(170));
        const QColor shadow = palette().color(QPalette::Mid);
        const QColor highlight = palette().color(QPalette::Highlight);
        if (!entry.Eraser) {
            // Inclusive corners give a sample of 19 by 19 pixels, which fits the minimum height of
            // 24 and ends before the caption at 24.
            const QRect sample(QPoint(area.left() + 2, area.top() + 2), QPoint(area.left() + 20, area.top() + 20));
            painter.fillRect(sample, FromArgb(entry.Style.Color));
            QFont font = painter.font();
            font.setBold(entry.Style.Bold);
            font.setItalic(entry.Style.Italic);
            // Line style 1 underlines and 2 strikes out; other values draw neither.
            font.setUnderline(entry.Style.LineStyle == 1);
            font.setStrikeOut(entry.Style.LineStyle == 2);
            painter.save();
            painter.setFont(font);
            painter.setPen(FromArgb(entry.Style.FontColor));
            painter.drawText(sample, Qt::AlignCenter, QStringLiteral("ab"));
            painter.restore();
            painter.setPen(highlight);
            painter.drawRect(sample);
        } else if (!FAction->icon().isNull()) {
            FAction->icon().paint(&painter, QRect(area.left() + 3, area.top() + 3, 16, 16));
        }
        const QRect caption(area.left() + 24, area.top(), area.width() - 24, area.height());
        // Under the mouse the box is left out, since its fill would cover the hover colour.
        if (current && !FHot) {
            painter.fillRect(caption, palette().color(QPalette::Button));
            painter.setPen(shadow);
            painter.drawRect(caption.adjusted(0, 0, -1, -1));
        }
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(caption.adjusted(7, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, entry.Style.Caption);
        if (current) {
            painter.setPen(FHot ? highlight : shadow);
            const int middle = area.top() + area.height() / 2;
            // Draws a solid triangle pointing left from five vertical lines. In a 150 by 24
            // control the right edge is 149 and the middle 12, so the lines run from x 140, one
            // pixel high, to x 144, from y 8 to 16.
            for (int i = 0; i <= 4; ++i) {
                const int x = area.right() - 9 + i;
                painter.drawLine(x, middle - i, x, middle + i);
            }
        }
    }

private:
    TOxHStyleMenuItems& FItems;
    int FEntry;
    QAction* FAction;
    bool FHot = false;
};

} // namespace

TOxHStyleMenu::TOxHStyleMenu(QObject* owner)
    : QObject(owner)
{
    FItems.GetTriggerImage = [this] { return TriggerImage(); };
    FItems.SetTriggerImage = [this](int image) { SetTriggerImage(image); };
    FItems.ProcessMessages = [] { QApplication::processEvents(); };
}

bool TOxHStyleMenu::IsStyleEntry(const QAction* action)
{
    return action && action->property(StyleEntryProperty).toBool();
}

int TOxHStyleMenu::TriggerImage() const
{
    // Without a trigger the index is -1; a trigger whose property was never set gives 0.
    return FTrigger ? FTrigger->property("ImageIndex").toInt() : -1;
}

void TOxHStyleMenu::SetTriggerImage(int image)
{
    if (!FTrigger)
        return;
    FTrigger->setProperty("ImageIndex", image);
    const QIcon icon = ImageForIndex ? ImageForIndex(image) : QIcon();
    FTrigger->setIcon(icon);
    // A tool button takes its icon from its default action again whenever that action changes, so
    // the action needs the same icon.
    if (QAction* action = FTrigger->defaultAction())
        action->setIcon(icon);
}

void TOxHStyleMenu::ClearStyles()
{
    FItems.ClearStyles();
    if (!FMenu)
        return;
    // actions() returns a copy of the list, so entries can be removed during the loop. Deleting a
    // widget action also deletes its control.
    for (QAction* action : FMenu->actions())
        if (IsStyleEntry(action)) {
            FMenu->removeAction(action);
            delete action;
        }
}

void TOxHStyleMenu::LoadStyles(const QList<TOxHighlightStyle>& styles)
{
    // The old entries go first, since their indices refer to the list about to be replaced.
    ClearStyles();
    FItems.LoadStyles(styles);
    if (!FMenu)
        return;
    for (int entry = 0; entry < FItems.Entries().size(); ++entry) {
        const bool eraser = FItems.Entries().at(entry).Eraser;
        if (eraser) {
            QAction* separator = FMenu->addSeparator();
            // The separator is tagged too; otherwise ClearStyles would leave it behind and each
            // reload would add another.
            separator->setProperty(StyleEntryProperty, true);
        }
        auto* action = new QWidgetAction(FMenu);
        action->setProperty(StyleEntryProperty, true);
        action->setText(FItems.Entries().at(entry).Style.Caption);
        // The control paints this icon in place of a colour sample, and draws none if it is null.
        if (eraser && ImageForIndex)
            action->setIcon(ImageForIndex(FItems.EraserImageIndex));
        action->setDefaultWidget(new TOxBarHStyleControl(FItems, entry, action));
        connect(action, &QAction::triggered, this, [this, entry] { FItems.Choose(entry); });
        FMenu->addAction(action);
    }
}

// ---- TOxBarButton ----

TOxBarButton::TOxBarButton(QWidget* parent)
    : QToolButton(parent)
{
}

void TOxBarButton::SetAction(QAction* action)
{
    // Drops the connection made below for the former action, whose changes would otherwise keep
    // updating this button.
    if (FAction)
        disconnect(FAction, nullptr, this, nullptr);
    FAction = action;
    setDefaultAction(action);
    if (action)
        connect(action, &QAction::changed, this, [this] { SetForceDown(FAction->isChecked()); });
    // Takes over the check mark at once, as changed is emitted only on a later change. With a null
    // action the previous state stays.
    GetForceDown();
}

bool TOxBarButton::GetForceDown()
{
    // Repaints only when the stored state differs from the action's check mark.
    if (FAction && FAction->isChecked() != FForceDown) {
        FForceDown = FAction->isChecked();
        update();
    }
    return FForceDown;
}

void TOxBarButton::SetForceDown(bool forceDown)
{
    FForceDown = forceDown;
    update();
}

void TOxBarButton::paintEvent(QPaintEvent* event)
{
    if (!FForceDown) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The pressed look comes from the style option alone; the button's real down and checked
    // states are untouched.
    option.state |= QStyle::State_Sunken | QStyle::State_On;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
#include "moc_OxHighlightStyle.cpp"
