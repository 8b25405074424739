#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class LocalRepositoryJourney : public JourneyTest { };

// File > New > Local Repository asks for the name and the folder, offers to
// make the missing folder and shows the new repository in the tree; the next
// start opens it again.
TEST_F(LocalRepositoryJourney, ANewLocalRepositoryIsMadeInItsOwnFolderAndStaysAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QString folder = user.DataHome() + QStringLiteral("/archive");
    AnswerNextDialog(QStringLiteral("New Local Repository"), QStringLiteral("Ok"), [&](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("edRepName"))->setText(QStringLiteral("Archive"));
        dialog->findChild<QLineEdit*>(QStringLiteral("edDBDir"))->setText(folder);
    });
    AnswerNextDialog(QStringLiteral("does not exist"), QStringLiteral("Yes"));
    ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Local Repository")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_TRUE(TreeRow(QStringLiteral("Archive")).isValid());
    Shot(QStringLiteral("local repository added"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/WorkDir")).isDir());

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(TreeRow(QStringLiteral("Archive")).isValid());
    Shot(QStringLiteral("after the restart"));
}

} // namespace
