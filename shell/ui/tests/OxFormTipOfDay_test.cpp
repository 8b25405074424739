/*
 * Drives the tip strip with a three-tip file written to a temporary folder and counts what its
 * callbacks report. Neither the clock nor the real mouse takes part in hiding: the test calls
 * HideTimerTick itself and answers the mouse question from a local variable. A second form, which
 * loads no tips, must not report one as shown.
 */
#include "OxFormTipOfDay.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(OxFormTipOfDay, PagesWrapAndTheStripHidesUnlessTheMouseRests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("TipResources"));
    QFile tips(dir.filePath("tipsOfDay_en-us.xml"));
    ASSERT_TRUE(tips.open(QIODevice::WriteOnly));
    // The markup inside the first tip is escaped, so an XML reader yields the text "<b>F3</b>",
    // which the browser can then take as HTML.
    tips.write("<tips><tip id=\"1\">Press &lt;b&gt;F3&lt;/b&gt; to search.</tip><tip>Drag items onto keywords.</tip>"
               "<tip>Tips come back from the Help menu.</tip></tips>");
    tips.close();

    std::unique_ptr<TFormTipOfDay> form(TFormOxBase::Create<TFormTipOfDay>());
    int shown = 0;
    int closed = 0;
    QList<bool> startupChanges;
    form->OnTipShown = [&](QObject*) { ++shown; };
    form->OnClose = [&](QObject*) { ++closed; };
    form->OnNoStartupTipChanged = [&](QObject*, bool checked) { startupChanges << checked; };
    bool mouseOver = true;
    form->SetMouseOver([&] { return mouseOver; });
    form->SetResourceFolder(dir.filePath("TipResources"));
    EXPECT_TRUE(form->BaseUrl().startsWith("file:///"));
    EXPECT_TRUE(form->BaseUrl().endsWith("/TipResources/"));
    form->LoadTips(tips.fileName());
    ASSERT_EQ(form->TipCount(), 3);
    EXPECT_EQ(form->Timeout(), 30);
    form->resize(640, 120);
    form->show();
    form->ShowTip(0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(form->HideTimer()->isActive());
    EXPECT_TRUE(form->Browser()->toHtml().contains("F3"));
    OxSaveScreenshot(form.get(), QStringLiteral("FormTipOfDay"));

    auto* next = form->findChild<QPushButton*>(QStringLiteral("btnNextTip"));
    // Three steps over three tips run 0, 1, 2, 0; the single step back from 0 then has to land on
    // 2.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(form->TipIndex(), 0);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnPrevTip")), Qt::LeftButton);
    EXPECT_EQ(form->TipIndex(), 2);

    form->HideTimerTick(); // the mouse rests on the strip
    EXPECT_EQ(closed, 0);
    mouseOver = false;
    form->HideTimerTick();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(form->HideTimer()->isActive());

    // "Show me a tip": never hides.
    form->SetTimeout(-1);
    // The last tick stopped the timer, so a restart by this tip would show in the next check.
    form->NextTip();
    EXPECT_FALSE(form->HideTimer()->isActive());

    QTest::mouseClick(form->findChild<QCheckBox*>(QStringLiteral("chkNoStartupTip")), Qt::LeftButton);
    EXPECT_EQ(startupChanges, QList<bool>({ true }));
}

TEST(OxFormTipOfDay, WithoutTipsNothingShows)
{
    std::unique_ptr<TFormTipOfDay> form(TFormOxBase::Create<TFormTipOfDay>());
    int shown = 0;
    form->OnTipShown = [&](QObject*) { ++shown; };
    form->ShowTip(0);
    form->NextTip();
    EXPECT_EQ(shown, 0);
}

} // namespace
