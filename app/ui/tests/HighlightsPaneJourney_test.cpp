#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using HighlightsPaneJourney = JourneyTest;

// The top-level windows the program shows besides its main window.
QStringList OtherWindows(QWidget* main)
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != main && widget->isVisible() && !widget->inherits("QMenu") && !widget->inherits("QToolTip")
            && !widget->inherits("QSplashScreen") && widget->objectName() != QLatin1String("TFormStartup"))
            names << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') + widget->objectName();
    return names;
}

// The Highlights button of the navigation pane: its filters sit in the pane,
// no window of their own, and its list in a tab among the others; All
// Folders brings the tree back and hides the filters.
TEST_F(HighlightsPaneJourney, TheHighlightsPaneIsDocked)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QStringList before = OtherWindows(&Window());
    QToolButton* highlights = OxShownToolButton(&Window(), QStringLiteral("Highlights"));
    ASSERT_NE(highlights, nullptr);
    QTest::mouseClick(highlights, Qt::LeftButton);
    QTest::qWait(100);
    Shot(QStringLiteral("highlights pane"));
    EXPECT_EQ(OtherWindows(&Window()), before) << "a pane opened a window of its own";
    QWidget* filters = Window().findChild<QWidget*>(QStringLiteral("panHDocumentViewFilters"));
    ASSERT_NE(filters, nullptr);
    EXPECT_TRUE(filters->isVisible());
    EXPECT_EQ(filters->window(), &Window());
    // Its list opens in a tab before the "+" button.
    EXPECT_TRUE(TabCaptions().contains(QStringLiteral("Highlights")));
    EXPECT_EQ(TabCaptions().value(TabCaptions().size() - 1), QStringLiteral("+"))
        << TabCaptions().join(QLatin1Char('|')).toStdString();

    QToolButton* folders = OxShownToolButton(&Window(), QStringLiteral("All Folders"));
    ASSERT_NE(folders, nullptr);
    QTest::mouseClick(folders, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_FALSE(filters->isVisible()) << "the filters stayed after switching panes";
    EXPECT_TRUE(Tree()->isVisible());
    Shot(QStringLiteral("folders again"));
}

} // namespace
