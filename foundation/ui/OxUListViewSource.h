#pragma once

#include "OxUListViewToHtml.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>

class QAbstractItemView;

// The role under which a list's cells and column headers name their image
// in the image lists (an int; none below 0).
constexpr int OxImageIndexRole = Qt::UserRole + 0x4F01;

// A list view as the HTML renderer reads it: the rows of its model are the
// items, column 0 their captions and the further columns their sub-items; a
// list view in icon mode is the icon style, another list view the list style,
// a tree or table view the report style.
class TOxListViewSource : public QObject, public IOxListViewSource {
    Q_OBJECT

public:
    explicit TOxListViewSource(QAbstractItemView* view);

    QList<QPixmap> LargeImages;
    QList<QPixmap> SmallImages;
    // The small-icon style cannot be told from the view.
    void SetSmallIconStyle(bool small) { FSmallIcons = small; }

    TOxViewStyle ViewStyle() const override;
    int ItemCount() const override;
    QString ItemCaption(int item) const override;
    int ItemImageIndex(int item) const override;
    int SubItemCount(int item) const override;
    QString SubItem(int item, int subItem) const override;
    int SubItemImageIndex(int item, int subItem) const override;
    int ColumnCount() const override;
    QString ColumnCaption(int column) const override;
    TOxColumnAlignment ColumnAlignment(int column) const override;
    int ColumnImageIndex(int column) const override;
    bool SaveImage(bool large, int imageIndex, const QString& path) const override;
    QObject* SourceObject() override { return this; }

private:
    QModelIndex Cell(int item, int column) const;

    QPointer<QAbstractItemView> FView;
    bool FSmallIcons = false;
};
