#pragma once

#include <QComboBox>
#include <QStringList>

class QStandardItemModel;

// A combo box of checkable items whose text is the checked items' texts
// joined by the delimiter (or the empty-selection text).
class TOxCheckComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TOxCheckComboBox(QWidget* parent = nullptr);

    void SetItems(const QStringList& texts);
    int Count() const;
    QString ItemText(int item) const;
    bool Checked(int item) const;
    void SetChecked(int item, bool checked);
    QList<bool> CheckStates() const;
    QString Delimiter = QStringLiteral(",");
    QString EmptySelectionText;

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void PopupOpening();
    void CloseUp();
    void ChecksChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStandardItemModel* FItems;
};
