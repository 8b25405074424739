#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using TaskJourney = JourneyTest;

// New > Task, its title typed in the tree, its Properties answered with OK:
// the title the user typed is the task's, after a restart too.
TEST_F(TaskJourney, TheTitleTypedInTheTreeStays)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Shot(QStringLiteral("started"));
    ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Task")));
    ASSERT_TRUE(WaitForRenameEditor()) << "the new task is not in rename mode";
    Shot(QStringLiteral("renaming"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("Buy tide tables"));
    QString shownInDialog;
    AnswerNextDialog(QString(), QStringLiteral("OK"), [&](QWidget* dialog) {
        // The name on the General page (the Task page is the one in front).
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edName")))
            shownInDialog = name->text();
    });
    Key(Qt::Key_Return);
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(shownInDialog, QStringLiteral("Buy tide tables"));
    ASSERT_TRUE(TreeRow(QStringLiteral("Buy tide tables")).isValid());
    Shot(QStringLiteral("named"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(TreeRow(QStringLiteral("Buy tide tables")).isValid());
    EXPECT_FALSE(TreeRow(QStringLiteral("New Task"), 500).isValid());
    Shot(QStringLiteral("after restart"));
}

} // namespace
