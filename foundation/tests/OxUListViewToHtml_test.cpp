/*
 * Renders lists held in memory with TOxListViewToHtml and compares the markup, the images asked
 * for and the files on disk. TFakeList is both the data source and the QObject whose destruction
 * the renderer notices. A test fills its fields, attaches it with SetListView and calls Build, and
 * may change list or renderer and build again. The image files belong to the renderer and go when
 * it does.
 */
#include "OxUListViewToHtml.h"
#include "OxUToolsPath.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A list as plain data; every image is written as a few bytes naming its index.
struct TFakeList : QObject, IOxListViewSource {
    TOxViewStyle Style = vsIcon;
    QStringList Captions;
    QList<int> Images;
    QList<QStringList> SubItems;
    QStringList Columns;
    // Mutable because SaveImage is const in the interface. Each call adds one entry, so a repeated
    // save of the same image would show.
    mutable QStringList Saved;

    TOxViewStyle ViewStyle() const override { return Style; }
    int ItemCount() const override { return int(Captions.size()); }
    QString ItemCaption(int item) const override { return Captions[item]; }
    // Images may be shorter than Captions: an item without an entry gets -1, which stands for no
    // image.
    int ItemImageIndex(int item) const override { return item < Images.size() ? Images[item] : -1; }
    // A row without an entry has no sub-items. SubItem checks no bounds, so a caller has to stay
    // below this count.
    int SubItemCount(int item) const override { return item < SubItems.size() ? int(SubItems[item].size()) : 0; }
    QString SubItem(int item, int subItem) const override { return SubItems[item][subItem]; }
    int SubItemImageIndex(int, int) const override { return -1; }
    int ColumnCount() const override { return int(Columns.size()); }
    QString ColumnCaption(int column) const override { return Columns[column]; }
    TOxColumnAlignment ColumnAlignment(int column) const override
    {
        // One column differs from the rest, so header and cells can be seen to follow their
        // column's alignment.
        return column == 1 ? taRightJustify : taLeftJustify;
    }
    int ColumnImageIndex(int) const override { return -1; }
    bool SaveImage(bool large, int imageIndex, const QString& path) const override
    {
        Saved << QStringLiteral("%1:%2").arg(large ? "large" : "small").arg(imageIndex);
        QFile file(path);
        // An error (-1) and an empty write (0) both count as failure; index 0 still writes one
        // byte, the digit itself.
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(imageIndex)) > 0;
    }
    // Gives the renderer an object whose destruction it can follow; the last test depends on this.
    QObject* SourceObject() override { return this; }
};

QString Build(TOxListViewToHtml& renderer)
{
    // A new string for each build, so no result depends on the text of an earlier one.
    QString html;
    renderer.BuildHtml(html);
    return html;
}

TEST(OxUListViewToHtml, SevenItemsInThreeColumnsGiveThreeRowsAndOneFilePerImage)
{
    TFakeList list;
    // Seven items in three columns make rows of 3, 3 and 1, and the last row is filled up with two
    // empty cells.
    list.Captions = { "a", "b", "c", "d", "e", "f", "g" };
    // Six items have an image but they share three indices: 0 three times, 1 twice, 2 once. The -1
    // item gets no img tag.
    list.Images = { 0, 1, 0, -1, 1, 0, 2 };
    TOxListViewToHtml renderer;
    renderer.SetListView(&list);
    renderer.NumCols = 3;
    renderer.TableAttributes = QStringLiteral("border=\"1\"");
    const QString html = Build(renderer);

    EXPECT_TRUE(html.startsWith(QStringLiteral("<table cols=\"3\" border=\"1\"><tr><td><img src=\"")))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("g</td><td></td><td></td></tr></table>"))) << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("<tr>")), 3);
    EXPECT_EQ(html.count(QStringLiteral("</tr>")), 3);
    EXPECT_EQ(html.count(QStringLiteral("<td></td>")), 2);
    // The icon style asks for large images. They are saved in the order of first use, without
    // repeats.
    EXPECT_EQ(list.Saved, QStringList({ "large:0", "large:1", "large:2" }));
    ASSERT_EQ(renderer.ImageFiles().GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString path = renderer.ImageFiles().GetItem(i)->FilePath;
        EXPECT_EQ(QFileInfo(path).absolutePath(), GetTmpDir());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("Icn")));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".bmp")));
        // Each file is referenced once per item showing its image, so the expected counts are 3, 2
        // and 1.
        EXPECT_EQ(html.count(QStringLiteral("<img src=\"") + path + QStringLiteral("\"/>&nbsp;")),
            list.Images.count(renderer.ImageFiles().GetItem(i)->ImageIndex));
    }
    int position = -1;
    EXPECT_TRUE(renderer.ImageFiles().FindImage(1, position));
    EXPECT_EQ(position, 1);
    EXPECT_FALSE(renderer.ImageFiles().FindImage(7, position));
}

TEST(OxUListViewToHtml, NoColumnsOrOneGiveOneItemPerRowAndPackedItemsShareOneCell)
{
    TFakeList list;
    list.Style = vsList;
    list.Captions = { " a ", "b", "c" };
    TOxListViewToHtml renderer;
    renderer.SetListView(&list);
    for (const int columns : { 0, 1 }) {
        renderer.NumCols = columns;
        // The cols attribute repeats the number given, even 0, while the rows are the same for
        // both. The blank before the bracket is there with no table attributes set, and the
        // caption " a " is trimmed.
        EXPECT_EQ(Build(renderer),
            QStringLiteral("<table cols=\"%1\" ><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr></table>")
                .arg(columns));
    }
    // NumCols is still 1 from the loop; packing puts all items into one cell, separated by blanks.
    renderer.PackItems = true;
    EXPECT_EQ(Build(renderer), QStringLiteral("<table cols=\"1\" ><tr><td>a b c</td></tr></table>"));
}

TEST(OxUListViewToHtml, TheReportStyleWritesAHeaderAndEncodesTheTexts)
{
    TFakeList list;
    list.Style = vsReport;
    list.Columns = { "Name", "Size <KB>" };
    TOxListViewToHtml renderer;
    renderer.SetListView(&list);
    EXPECT_EQ(Build(renderer),
        QStringLiteral("<table cols=\"2\" ><tr><th align=\"left\">Name</th><th align=\"right\">Size &lt;KB&gt;</th>"
                       "</tr></table>"))
        << "an empty report still has its header";

    list.Captions = { "a<b & \"c\" 'd'", "short" };
    // The second row has no sub-item for the second column and gets an empty cell without an align
    // attribute.
    list.SubItems = { { "12" }, {} };
    EXPECT_EQ(Build(renderer),
        QStringLiteral("<table cols=\"2\" ><tr><th align=\"left\">Name</th><th align=\"right\">Size &lt;KB&gt;</th>"
                       "</tr><tr><td align=\"left\">a&lt;b &amp; &quot;c&quot; &#39;d&#39;</td>"
                       "<td align=\"right\">12</td></tr><tr><td align=\"left\">short</td><td></td></tr></table>"));
}

TEST(OxUListViewToHtml, NothingWithoutAListOrItemsAndTheFilesGoWithTheRenderer)
{
    TOxListViewToHtml orphan;
    EXPECT_EQ(Build(orphan), QString());

    QString path;
    {
        auto list = std::make_unique<TFakeList>();
        list->Captions = { "a" };
        list->Images = { 4 };
        TOxListViewToHtml renderer;
        renderer.SetListView(list.get());
        // Changed after SetListView: the renderer reads the list at build time, not when it is
        // attached.
        list->Captions.clear();
        EXPECT_EQ(Build(renderer), QString()) << "no items outside the report style";
        list->Captions = { "a" };
        Build(renderer);
        ASSERT_EQ(renderer.ImageFiles().GetCount(), 1);
        path = renderer.ImageFiles().GetItem(0)->FilePath;
        EXPECT_TRUE(QFile::exists(path));
        // The renderer outlives its list here, so the calls below would use a dangling pointer if
        // it did not notice the destruction.
        list.reset();
        EXPECT_EQ(renderer.ListView(), nullptr) << "a destroyed list is forgotten";
        EXPECT_EQ(Build(renderer), QString());
    }
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
