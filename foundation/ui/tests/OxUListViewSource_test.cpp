/*
 * Renders a tree widget and an icon-mode list to HTML through a list view source and checks the
 * markup and the image files written beside it. The widget supplies captions, alignment and view
 * mode, while the pictures come from the source's image lists, picked by the index each item holds
 * under OxImageIndexRole. Those lists therefore have to be filled before BuildHtml runs.
 */
#include "OxUListViewSource.h"

#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTreeWidget>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

QPixmap Swatch(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

TEST(OxUListViewSource, AnAttachmentListBecomesATableWithItsIconFiles)
{
    QTreeWidget attachments;
    attachments.setColumnCount(2);
    attachments.setHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Size") });
    attachments.headerItem()->setTextAlignment(1, Qt::AlignRight);
    const QStringList names = { "report <draft>.pdf", "photo.jpg", "notes.pdf" };
    // Rows 0 and 2 share image 0, so three rows must lead to two image files, not three.
    const QList<int> images = { 0, 1, 0 };
    for (int i = 0; i < names.size(); ++i) {
        auto* item = new QTreeWidgetItem(&attachments, { names[i], QStringLiteral("%1 KB").arg(10 * (i + 1)) });
        // This index picks the picture for the HTML; the icon set after it is what the widget
        // itself paints.
        item->setData(0, OxImageIndexRole, images[i]);
        item->setIcon(0, QIcon(Swatch(images[i] == 0 ? Qt::red : Qt::blue)));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    attachments.resize(320, 120);
    attachments.setColumnWidth(0, 220);
    OxSaveScreenshot(&attachments, QStringLiteral("ListViewSource_Report"));

    auto* source = new TOxListViewSource(&attachments);
    source->SmallImages = { Swatch(Qt::red), Swatch(Qt::blue) };
    TOxListViewToHtml renderer;
    renderer.SetListView(source);
    QString html;
    renderer.BuildHtml(html);

    EXPECT_TRUE(html.contains(QStringLiteral("<th align=\"right\">Size</th>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("report &lt;draft&gt;.pdf</td><td align=\"right\">10 KB</td>")));
    ASSERT_EQ(renderer.ImageFiles().GetCount(), 2);
    const QImage red(renderer.ImageFiles().GetItem(0)->FilePath, "BMP");
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.pixelColor(3, 3), QColor(Qt::red));
    // The masked permissions must come out empty: neither the group nor other users may read an
    // image file.
    EXPECT_EQ(QFile::permissions(renderer.ImageFiles().GetItem(0)->FilePath) & (QFile::ReadOther | QFile::ReadGroup),
        QFile::Permissions());
}

TEST(OxUListViewSource, AnIconListTakesItsLargeImages)
{
    QListWidget list;
    list.setViewMode(QListView::IconMode);
    for (const char* caption : { "a", "b", "c", "d" }) {
        auto* item = new QListWidgetItem(QString::fromLatin1(caption), &list);
        // All four items name image 0, so a single file is expected for them.
        item->setData(OxImageIndexRole, 0);
    }
    auto* source = new TOxListViewSource(&list);
    // SmallImages stays empty here, so the green file can only come from the large images.
    source->LargeImages = { Swatch(Qt::green) };
    TOxListViewToHtml renderer;
    renderer.SetListView(source);
    // Four items in two columns make the two table rows counted below.
    renderer.NumCols = 2;
    QString html;
    renderer.BuildHtml(html);
    EXPECT_EQ(source->ViewStyle(), vsIcon);
    EXPECT_EQ(html.count(QStringLiteral("<tr>")), 2);
    ASSERT_EQ(renderer.ImageFiles().GetCount(), 1);
    EXPECT_EQ(QImage(renderer.ImageFiles().GetItem(0)->FilePath, "BMP").pixelColor(1, 1), QColor(Qt::green));
}

} // namespace
