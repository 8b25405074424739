/*
 * Puts up two splash windows in turn and follows gFormStartup: it names the newer one, survives
 * the closing of the older one, and is null after HideStartupSplash.
 */
#include "OxFormStartup.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxFormStartup, TheSplashShowsTheVersionAndClearsOnlyItsOwnReference)
{
    QPointer<TFormStartup> first = new TFormStartup;
    QPointer<TFormStartup> second = new TFormStartup;
    EXPECT_EQ(gFormStartup, second.data());
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_TRUE(second->VersionLabel()->text().startsWith(QStringLiteral("Version: ")));
    OxSaveScreenshot(second, QStringLiteral("FormStartup"));
    // The older splash closing leaves the reference to the newer one.
    first->close();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(gFormStartup, second.data());
    HideStartupSplash();
    // No event loop is running here, so a pending deferred delete is delivered by hand before the
    // QPointer is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(gFormStartup, nullptr);
}

} // namespace
