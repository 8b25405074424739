/*
 * Tests the alert that slides in at the screen corner, the window with more information, and the
 * alerter that links them. The alert works out its position from elapsed ticks at each
 * TimerTick(), so a test sets a counter forward instead of waiting. One timer serves both phases,
 * with a short interval while sliding and the display time while standing.
 */
#include "OxFormNewVersionAlert.h"
#include "OxUPrompt.h"
#include "OxUNewVersionAlerter.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxFormNewVersionAlert, SlidesInAndOutOnItsTicks)
{
    quint32 now = 1000;
    int moreInfo = 0;
    QPointer<TFormNewVersionAlert> alert = TFormOxBase::Create<TFormNewVersionAlert>();
    alert->SetTickSource([&] { return now; });
    const QRect area(0, 0, 1024, 768);
    // Slide time 800 and display time 300000. The alert starts at y 768, just below the area, with
    // its right edge on the area's.
    alert->Setup(800, 300000, [&] { ++moreInfo; }, area);
    EXPECT_EQ(alert->x(), 1024 - alert->width());
    EXPECT_EQ(alert->y(), 768);
    alert->show();
    EXPECT_TRUE(alert->ShowTimer()->isActive());
    EXPECT_EQ(alert->ShowTimer()->interval(), 50);
    // 400 of 800 ticks are half the slide, so half the height shows; an alert 100 high would stand
    // at y 718. The next 400 ticks bring it fully in, and the timer changes to the display time.
    now += 400;
    alert->TimerTick();
    EXPECT_EQ(alert->y(), 768 - alert->height() / 2);
    now += 400;
    alert->TimerTick();
    EXPECT_EQ(alert->y(), 768 - alert->height());
    EXPECT_EQ(alert->ShowTimer()->interval(), 300000);
    OxSaveScreenshot(alert, QStringLiteral("FormNewVersionAlert"));

    auto* button = alert->findChild<QPushButton*>(QStringLiteral("btnMoreInfo"));
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(moreInfo, 1);

    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    EXPECT_EQ(alert->ShowTimer()->interval(), 50);
    now += 800;
    alert->TimerTick();
    QTest::qWait(0);
    // Deferred deletes are delivered by hand, as no event loop is running here that would do it.
    // The QPointer turns null only then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alert.isNull()); // it frees itself when closed
}

TEST(OxFormNewVersionAlert, WithoutAnActionMoreInfoIsDisabled)
{
    std::unique_ptr<TFormNewVersionAlert> alert(TFormOxBase::Create<TFormNewVersionAlert>());
    // The unique_ptr owns this alert, so it must not delete itself on closing as well.
    alert->setAttribute(Qt::WA_DeleteOnClose, false);
    alert->Setup(800, 1000, {}, QRect(0, 0, 800, 600));
    alert->show();
    EXPECT_FALSE(alert->findChild<QPushButton*>(QStringLiteral("btnMoreInfo"))->isEnabled());
}

TEST(OxFormNewVersionMoreInfo, ShowsTheVersionAndNavigatesOnlyWithAnAddress)
{
    TOxNewVersionAlerter alerter;
    QStringList opened;
    alerter.OnNavigateRequest = [&](QObject* sender, const QString& url) {
        EXPECT_EQ(sender, &alerter);
        opened << url;
    };
    std::unique_ptr<TFormNewVersionMoreInfo> form(TFormOxBase::Create<TFormNewVersionMoreInfo>(&alerter));
    form->show();
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("lblVersionInfo"))->text().startsWith("The lastest version available"));
    OxSaveScreenshot(form.get(), QStringLiteral("FormNewVersionMoreInfo"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnVersionDiffs")), Qt::LeftButton);
    // With the download address cleared, the second click opens nothing, and the list keeps the
    // one entry from the first button.
    alerter.SetDownloadUrl(QString());
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnDownload")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("/VersionDiffs.htm"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible()); // hidden, kept for the next alert
}

TEST(OxFormNewVersionAlert, AnAlertOfTheAlerterOpensTheMoreInformationWindow)
{
    QWidget mainWindow;
    auto* alerter = new TOxNewVersionAlerter;
    QPointer<TFormNewVersionMoreInfo> moreInfo = AttachNewVersionWindows(alerter, &mainWindow);
    Q_EMIT alerter->AlertDue();
    TFormNewVersionAlert* alert = mainWindow.findChild<TFormNewVersionAlert*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("btnMoreInfo")), Qt::LeftButton);
    EXPECT_TRUE(moreInfo->isVisible());
    // The information window must go with its alerter, through a deferred delete, although
    // mainWindow is still alive.
    delete alerter;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(moreInfo.isNull());
}

} // namespace
