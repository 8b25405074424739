/*
 * Answers the HTML renderer's questions about a list by reading the view's model at each call,
 * without keeping a copy. Items are the rows under the view's root index, and Cell turns an item
 * and column into a model index for the item methods. The view is held by a QPointer, so once it
 * or its model is gone the counts are 0 and cells read as empty.
 */
#include "OxUListViewSource.h"

#include <QAbstractItemView>
#include <QListView>

TOxListViewSource::TOxListViewSource(QAbstractItemView* view)
    : QObject(view)
    , FView(view)
{
}

// An invalid index yields an invalid QVariant, which the callers turn into an empty text or image
// index -1.
QModelIndex TOxListViewSource::Cell(int item, int column) const
{
    if (!FView || !FView->model())
        return {};
    return FView->model()->index(item, column, FView->rootIndex());
}

// A view that is no QListView, or one already gone, fails the cast and counts as report. The
// small-icon flag takes precedence over the view's own mode.
TOxViewStyle TOxListViewSource::ViewStyle() const
{
    const auto* list = qobject_cast<const QListView*>(FView.data());
    if (!list)
        return vsReport;
    if (FSmallIcons)
        return vsSmallIcon;
    return list->viewMode() == QListView::IconMode ? vsIcon : vsList;
}

int TOxListViewSource::ItemCount() const
{
    return FView && FView->model() ? FView->model()->rowCount(FView->rootIndex()) : 0;
}

QString TOxListViewSource::ItemCaption(int item) const
{
    return Cell(item, 0).data(Qt::DisplayRole).toString();
}

int TOxListViewSource::ItemImageIndex(int item) const
{
    const QVariant value = Cell(item, 0).data(OxImageIndexRole);
    return value.isValid() ? value.toInt() : -1;
}

// Column 0 is the caption, so five columns give four sub-items, and sub-item 0 is column 1. The
// lower limit keeps a model without columns from giving -1.
int TOxListViewSource::SubItemCount(int item) const
{
    Q_UNUSED(item);
    return FView && FView->model() ? std::max(0, FView->model()->columnCount(FView->rootIndex()) - 1) : 0;
}

QString TOxListViewSource::SubItem(int item, int subItem) const
{
    return Cell(item, subItem + 1).data(Qt::DisplayRole).toString();
}

int TOxListViewSource::SubItemImageIndex(int item, int subItem) const
{
    const QVariant value = Cell(item, subItem + 1).data(OxImageIndexRole);
    return value.isValid() ? value.toInt() : -1;
}

int TOxListViewSource::ColumnCount() const
{
    return FView && FView->model() ? FView->model()->columnCount(FView->rootIndex()) : 0;
}

// The header methods use the view and model unchecked: call them only with a column below
// ColumnCount(), which is 0 when either is missing.
QString TOxListViewSource::ColumnCaption(int column) const
{
    return FView->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The value combines flags, so single bits are tested: right with vertical centre is 0x82 and
// matches AlignRight, 0x2. A header without an alignment gives 0, hence left.
TOxColumnAlignment TOxListViewSource::ColumnAlignment(int column) const
{
    const int alignment = FView->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
    if (alignment & Qt::AlignRight)
        return taRightJustify;
    if (alignment & Qt::AlignHCenter)
        return taCenter;
    return taLeftJustify;
}

int TOxListViewSource::ColumnImageIndex(int column) const
{
    const QVariant value = FView->model()->headerData(column, Qt::Horizontal, OxImageIndexRole);
    return value.isValid() ? value.toInt() : -1;
}

// An image index of -1, meaning no image, ends here with false, as does a file that can't be
// written.
bool TOxListViewSource::SaveImage(bool large, int imageIndex, const QString& path) const
{
    const QList<QPixmap>& images = large ? LargeImages : SmallImages;
    if (imageIndex < 0 || imageIndex >= images.size())
        return false;
    return images[imageIndex].save(path, "BMP");
}
#include "moc_OxUListViewSource.cpp"
