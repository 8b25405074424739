/*
 * Checks the pixmaps used as drag cursors. Ids 111, 112, 113 and 117 must give four different 32
 * by 32 images, 114 must give a null pixmap, and a prepared QDrag must carry the first three for
 * copy, move and link.
 */
#include "OxUDropSource.h"

#include <QDrag>
#include <QImage>
#include <QObject>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(OxDragCursorPixmap, EachEffectHasItsOwnArrowWithTheTipAtTheTopLeft)
{
    const QList<int> ids = { 111, 112, 113, 117 };
    QList<QImage> images;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const QImage image = OxDragCursorPixmap(id).toImage();
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_GT(qAlpha(image.pixel(0, 0)), 0) << "the tip is the hot spot";
        EXPECT_EQ(qAlpha(image.pixel(31, 0)), 0) << "the rest shows through";
        for (const QImage& other : images)
            EXPECT_NE(image, other);
        images << image;
    }
    EXPECT_TRUE(OxDragCursorPixmap(114).isNull());
    // Equal cache keys mean that both calls return the same pixmap data, so the second call did
    // not draw a new image.
    EXPECT_EQ(OxDragCursorPixmap(113).cacheKey(), OxDragCursorPixmap(113).cacheKey()) << "drawn once";
}

TEST(OxDragCursorPixmap, ADragShowsTheCopyMoveAndLinkCursors)
{
    QObject source;
    QDrag drag(&source);
    OxSetDragCursors(&drag);
    EXPECT_EQ(drag.dragCursor(Qt::CopyAction).toImage(), OxDragCursorPixmap(111).toImage());
    EXPECT_EQ(drag.dragCursor(Qt::MoveAction).toImage(), OxDragCursorPixmap(112).toImage());
    EXPECT_EQ(drag.dragCursor(Qt::LinkAction).toImage(), OxDragCursorPixmap(113).toImage());
}
