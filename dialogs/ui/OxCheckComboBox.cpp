/*
 * Keeps the texts and check marks in a QStandardItemModel and paints the closed box from them, not
 * from the combo's current item. A changed item repaints the box and is passed on as
 * ChecksChanged.
 */
#include "OxCheckComboBox.h"

#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

TOxCheckComboBox::TOxCheckComboBox(QWidget* parent)
    : QComboBox(parent)
    , FItems(new QStandardItemModel(this))
{
    setModel(FItems);
    connect(FItems, &QStandardItemModel::itemChanged, this, [this] {
        update();
        Q_EMIT ChecksChanged();
    });
}

void TOxCheckComboBox::SetItems(const QStringList& texts)
{
    // With the model's signals blocked, a refill sends no ChecksChanged; the update() at the end
    // repaints instead.
    const QSignalBlocker blocker(FItems);
    FItems->clear();
    for (const QString& text : texts) {
        auto* item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        FItems->appendRow(item);
    }
    update();
}

int TOxCheckComboBox::Count() const
{
    return FItems->rowCount();
}

QString TOxCheckComboBox::ItemText(int item) const
{
    return FItems->item(item)->text();
}

// The item must lie between 0 and Count() - 1: outside that range the model returns null, which is
// dereferenced here.
bool TOxCheckComboBox::Checked(int item) const
{
    return FItems->item(item)->checkState() == Qt::Checked;
}

void TOxCheckComboBox::SetChecked(int item, bool checked)
{
    FItems->item(item)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QList<bool> TOxCheckComboBox::CheckStates() const
{
    QList<bool> states;
    for (int i = 0; i < Count(); ++i)
        states << Checked(i);
    return states;
}

void TOxCheckComboBox::showPopup()
{
    Q_EMIT PopupOpening();
    QComboBox::showPopup();
}

void TOxCheckComboBox::hidePopup()
{
    QComboBox::hidePopup();
    Q_EMIT CloseUp();
}

void TOxCheckComboBox::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStringList checked;
    for (int i = 0; i < Count(); ++i)
        if (Checked(i))
            checked << ItemText(i);
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Replaces the current item's text set by initStyleOption: with "A" and "C" checked and the
    // default delimiter, "A,C" is drawn.
    option.currentText = checked.isEmpty() ? EmptySelectionText : checked.join(Delimiter);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

#include "moc_OxCheckComboBox.cpp"
