/*
 * Checks the file drop and the inactivity alerter on real widgets, by what their callbacks write
 * into local lists. The drop events are built by hand and sent straight to the label, so no drag
 * from the desktop is needed. The alerter has to report the idle phase before the mouse is moved,
 * because the move is what must end that phase.
 */
#include "OxUFileDrop.h"
#include "OxUInactivityAlerter.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxUFileDrop, DroppedFilesPassTheQueryBeforeTheyAreAdded)
{
    QLabel target(QStringLiteral("Drop files here"));
    target.resize(200, 80);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    TOxFileDrop drop;
    drop.SetTarget(&target);
    EXPECT_TRUE(target.acceptDrops());
    QStringList queried;
    QStringList added;
    // Only a file this callback answers true for goes on to OnAddFile, so setup.exe is queried but
    // never added.
    drop.OnFileQuery = [&](const QString& file) {
        queried << file;
        return !file.endsWith(QStringLiteral(".exe"));
    };
    drop.OnAddFile = [&](const QString& file) {
        added << file;
        return true;
    };

    QMimeData mime;
    // The web address stands between the two files, so the test also shows that it is passed over
    // without ending the walk: two names are queried, one is added.
    mime.setUrls({ QUrl::fromLocalFile(QStringLiteral("/home/u/a b.txt")), QUrl(QStringLiteral("https://x.org/y")),
        QUrl::fromLocalFile(QStringLiteral("/home/u/setup.exe")) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(queried, QStringList({ "/home/u/a b.txt", "/home/u/setup.exe" }));
    EXPECT_EQ(added, QStringList({ "/home/u/a b.txt" }));

    // Addresses alone are no file drop.
    QMimeData web;
    web.setUrls({ QUrl(QStringLiteral("https://x.org/y")) });
    QDragEnterEvent webEnter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    // Starts from a refused event, so the check below fails only if a handler accepts it.
    webEnter.ignore();
    QCoreApplication::sendEvent(&target, &webEnter);
    EXPECT_FALSE(webEnter.isAccepted());

    drop.SetTarget(nullptr);
    EXPECT_FALSE(target.acceptDrops());
}

TEST(OxUInactivityAlerterUi, AMouseMoveOverAFormEndsTheIdlePhase)
{
    QLabel form(QStringLiteral("Idle"));
    form.resize(200, 80);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TOxInactivityAlerter alerter;
    QStringList log;
    alerter.AddTrigger(
        &form, 5, [&](int tag) { log << QStringLiteral("inactive %1").arg(tag); }, 30,
        [&](int tag) { log << QStringLiteral("active %1").arg(tag); });
    ASSERT_TRUE(OxWaitUntil([&] { return !log.isEmpty(); }, 5000));
    QTest::mouseMove(&form, QPoint(20, 20));
    QTest::mouseMove(&form, QPoint(40, 30));
    // Compares the first two entries only, so a further idle phase logged by then does no harm.
    EXPECT_EQ(log.mid(0, 2), QStringList({ "inactive 5", "active 5" }));
}

} // namespace
