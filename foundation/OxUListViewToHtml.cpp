/*
 * Turns the contents of a list source into one HTML table string. BuildHtml picks a layout from
 * the view style, then sends captions through EncodeText and image indexes through ImageReference.
 * ImageReference saves an image on its first use and records the file in FImageFiles, so later
 * cells and later builds refer to the same file. The HTML holds only paths, so the files must
 * outlive BuildHtml; they stay until DeleteImageFiles runs, which the destructor calls when
 * CleanupOnDestroy is set.
 */
#include "OxUListViewToHtml.h"

#include "OxUToolsPath.h"
#include "OxUToolsText.h"

#include <QFile>

namespace {

// The rule of the HTML encoder of page capture; that one sits above the
// foundation, which needs it here for item captions.
QString EncodeText(const QString& text)
{
    QString result = TrimText(text);
    // The ampersand must go first, or the entities added below would be escaped again: "<" would
    // end up as "&amp;lt;" instead of "&lt;".
    result.replace(u'&', QStringLiteral("&amp;"));
    result.replace(u'<', QStringLiteral("&lt;"));
    result.replace(u'>', QStringLiteral("&gt;"));
    result.replace(u'"', QStringLiteral("&quot;"));
    result.replace(u'\'', QStringLiteral("&#39;"));
    return result;
}

QString AlignmentText(TOxColumnAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return QStringLiteral("right");
    case taCenter:
        return QStringLiteral("center");
    case taLeftJustify:
        break;
    }
    return QStringLiteral("left");
}

} // namespace

bool TOxImgFileInfoList::FindImage(int imageIndex, int& position) const
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (GetItem(i)->ImageIndex == imageIndex) {
            position = i;
            return true;
        }
    }
    // A failed search still sets the position, to -1, so no old value is left in it.
    position = -1;
    return false;
}

TOxListViewToHtml::TOxListViewToHtml(QObject* owner)
    : QObject(owner)
{
}

TOxListViewToHtml::~TOxListViewToHtml()
{
    // Once the files are gone, HTML built earlier points at missing images. With the flag off they
    // stay on disk.
    if (CleanupOnDestroy)
        DeleteImageFiles();
}

// The source is kept together with a guarded pointer to its object. ListView returns null once
// that object is destroyed, and also when SourceObject gave null.
void TOxListViewToHtml::SetListView(IOxListViewSource* source)
{
    FSource = source;
    FSourceObject = source ? source->SourceObject() : nullptr;
}

void TOxListViewToHtml::DeleteImageFiles()
{
    // ExtractLast takes the record out of the list, so it is freed here. The list ends up empty,
    // and the next BuildHtml saves its images afresh.
    while (TOxImgFileInfo* info = FImageFiles.ExtractLast()) {
        if (QFile::exists(info->FilePath))
            QFile::remove(info->FilePath);
        delete info;
    }
}

// Gives the image tag followed by a non-breaking space, or an empty string for a negative index or
// a failed save. It uses FSource directly, so the caller must have checked ListView first.
QString TOxListViewToHtml::ImageReference(bool large, int imageIndex)
{
    if (imageIndex < 0)
        return {};
    int position = -1;
    QString path;
    if (FImageFiles.FindImage(imageIndex, position)) {
        path = FImageFiles.GetItem(position)->FilePath;
    } else {
        path = CreateUniqueTempFile(GetTmpDir(), QStringLiteral("Icn"), QStringLiteral(".bmp"));
        if (!FSource->SaveImage(large, imageIndex, path)) {
            // Removes the file reserved under the temporary name. Nothing is recorded, so the next
            // use of this index tries again.
            QFile::remove(path);
            return {};
        }
        FImageFiles.Add(new TOxImgFileInfo { imageIndex, path });
    }
    return QStringLiteral("<img src=\"") + EncodeText(path) + QStringLiteral("\"/>&nbsp;");
}

void TOxListViewToHtml::BuildHtml(QString& text)
{
    text.clear();
    IOxListViewSource* source = ListView();
    if (!source)
        return;
    const TOxViewStyle style = source->ViewStyle();
    const int itemCount = source->ItemCount();
    // A report without items still yields a table with its heading row.
    if (itemCount == 0 && style != vsReport)
        return;
    const bool large = style == vsIcon;
    const int columns = style == vsReport ? source->ColumnCount() : (PackItems ? 1 : NumCols);

    text += QStringLiteral("<table cols=\"%1\" ").arg(columns) + TableAttributes + QStringLiteral(">");
    if (style == vsReport) {
        text += QStringLiteral("<tr>");
        for (int column = 0; column < columns; ++column)
            text += QStringLiteral("<th align=\"") + AlignmentText(source->ColumnAlignment(column))
                + QStringLiteral("\">") + ImageReference(false, source->ColumnImageIndex(column))
                + EncodeText(source->ColumnCaption(column)) + QStringLiteral("</th>");
        text += QStringLiteral("</tr>");
        for (int item = 0; item < itemCount; ++item) {
            text += QStringLiteral("<tr>");
            for (int column = 0; column < columns; ++column) {
                QString image;
                QString cellText;
                // Column 0 shows the item itself and column n its sub-item n - 1. With three
                // columns and one sub-item, columns 0 and 1 are filled and column 2 gets an empty
                // cell.
                if (column == 0) {
                    image = ImageReference(false, source->ItemImageIndex(item));
                    cellText = source->ItemCaption(item);
                } else if (column - 1 < source->SubItemCount(item)) {
                    image = ImageReference(false, source->SubItemImageIndex(item, column - 1));
                    cellText = source->SubItem(item, column - 1);
                } else {
                    text += QStringLiteral("<td></td>");
                    continue;
                }
                text += QStringLiteral("<td align=\"") + AlignmentText(source->ColumnAlignment(column))
                    + QStringLiteral("\">") + image + EncodeText(cellText) + QStringLiteral("</td>");
            }
            text += QStringLiteral("</tr>");
        }
    } else if (PackItems) {
        text += QStringLiteral("<tr><td>");
        for (int item = 0; item < itemCount; ++item) {
            if (item > 0)
                text += u' ';
            text += ImageReference(large, source->ItemImageIndex(item)) + EncodeText(source->ItemCaption(item));
        }
        text += QStringLiteral("</td></tr>");
    } else {
        // Counts the free cells of the current row; equal to columns means that a new row is due.
        // With NumCols 3 and four items it goes 3, 2, 1, the third item closes the row and resets
        // it to 3, and the fourth leaves 2. With NumCols at 1 or below each item gets a row of its
        // own.
        int left = columns;
        for (int item = 0; item < itemCount; ++item) {
            if (left == columns)
                text += QStringLiteral("<tr>");
            text += QStringLiteral("<td>") + ImageReference(large, source->ItemImageIndex(item))
                + EncodeText(source->ItemCaption(item)) + QStringLiteral("</td>");
            if (left >= 2) {
                --left;
            } else {
                text += QStringLiteral("</tr>");
                left = columns;
            }
        }
        // Fills up and closes a row left open by the last item: two empty cells in the example
        // above. After a full row left equals columns and nothing is added.
        if (left != columns && left > 0) {
            for (int i = 0; i < left; ++i)
                text += QStringLiteral("<td></td>");
            text += QStringLiteral("</tr>");
        }
    }
    text += QStringLiteral("</table>");
}
#include "moc_OxUListViewToHtml.cpp"
