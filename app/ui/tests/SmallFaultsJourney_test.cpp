#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxItemListModel.h"
#include "OxPaneNav.h"
#include "OxTestSupport.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUMainSettings.h"
#include "OxUNavTreeList.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using SmallFaultsJourney = JourneyTest;

// Whether the menu bar's title opens its menu (a greyed title does not).
bool MenuTitleEnabled(TFormMain& window, const QString& caption)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->text().remove(QLatin1Char('&')) == caption)
            return action->isEnabled();
    return false;
}

// How far the centre of one window lies from the centre of another.
int CentreDistance(const QWidget* form, const QWidget* owner)
{
    return (form->frameGeometry().center() - owner->frameGeometry().center()).manhattanLength();
}

// Tools > Edit User Profile...: the keys a user types go into the first
// name, which the profile keeps, after a restart too.
TEST_F(SmallFaultsJourney, TheProfileDialogTakesTheFirstNameFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QString focused;
    AnswerNextDialog(QStringLiteral("User Profile Editor"), QStringLiteral("OK"), [&](QWidget* dialog) {
        // The dialog's own focus: a loaded machine may not have activated it yet.
        QWidget* focus = dialog->focusWidget();
        focused = focus ? focus->objectName() : QString();
        if (focus) {
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(focus, QStringLiteral("Ada"));
        }
    });
    // No e-mail address in this profile: the dialog asks whether to go on.
    AnswerNextDialog(QStringLiteral("appears to be invalid"), QStringLiteral("Yes"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Edit User Profile...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(focused, QStringLiteral("EdFirstName"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    QString shown;
    AnswerNextDialog(QStringLiteral("User Profile Editor"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
        if (auto* first = dialog->findChild<QLineEdit*>(QStringLiteral("EdFirstName")))
            shown = first->text();
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Tools > Edit User Profile...")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(shown, QStringLiteral("Ada"));
}

// A password-protected repository: a wrong password is said to be wrong and
// asked for again, the prompt shows over the window, the right one opens it.
TEST_F(SmallFaultsJourney, AWrongPasswordIsSaidAndAskedAgain)
{
    const QString secret = QStringLiteral("harbour seven");
    // The user's repository, protected with a password before this start.
    {
        TOxCvRepositoryAgentLocal agent;
        agent.SetDBDirectory(DbFolder);
        QDir().mkpath(user.Path(QStringLiteral("private")));
        agent.SetPrivateDir(user.Path(QStringLiteral("private")));
        agent.CloseSession(agent.OpenSession());
    }
    TOxDBCrypt(DbFolder).Run(QString(), secret);

    QStringList prompts;
    QList<int> offCentre;
    const auto typePassword = [&](const QString& password) {
        return [&, password](QWidget* dialog) {
            prompts << dialog->objectName();
            offCentre << CentreDistance(dialog, &Window());
            if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("edPassword")))
                QTest::keyClicks(field, password);
        };
    };
    AnswerNextDialog(QString(), QStringLiteral("Ok"), typePassword(QStringLiteral("low water")));
    AnswerNextDialog(QStringLiteral("not correct"), QStringLiteral("OK"));
    AnswerNextDialog(QString(), QStringLiteral("Ok"), typePassword(secret));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(prompts, QStringList({ "FormGetPassword", "FormGetPassword" }));
    for (int distance : offCentre)
        EXPECT_LE(distance, 4) << "the prompt is not over the window";
    EXPECT_TRUE(MessagesShown().join(QLatin1Char('\n')).contains(QStringLiteral("not correct")))
        << MessagesShown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TreeRow(QStringLiteral("Administration")).isValid()) << "the repository did not open";
    Shot(QStringLiteral("opened"));
}

// View > Reminders Window shows the reminders over the main window, not in
// a corner of the screen.
TEST_F(SmallFaultsJourney, TheRemindersWindowShowsOverTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Window().move(40, 30);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("View > Reminders Window")));
    QWidget* reminders = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("FormAlarmAlerter") && widget->isVisible())
                    reminders = widget;
            return reminders != nullptr;
        },
        5000));
    EXPECT_LE(CentreDistance(reminders, &Window()), 4)
        << "at " << reminders->x() << "," << reminders->y() << " over a window at " << Window().x() << ","
        << Window().y();
    reminders->close();
}

// The Hoists block shows, with its whole title and room for its line, at
// the window's usual size and at a small one, also with no hoist made.
TEST_F(SmallFaultsJourney, TheHoistsBlockIsNotASliver)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    for (const QSize size : { QSize(1280, 850), QSize(800, 600) }) {
        SCOPED_TRACE(size.width());
        Window().resize(size);
        QTest::qWait(200);
        auto* holder = Window().findChild<QWidget*>(QStringLiteral("PnlHoistsHolder"));
        ASSERT_NE(holder, nullptr);
        QLabel* title = nullptr;
        for (QLabel* label : holder->findChildren<QLabel*>())
            if (label->text() == QLatin1String("Hoists"))
                title = label;
        ASSERT_NE(title, nullptr);
        // Seen in the window, not only laid out.
        EXPECT_TRUE(title->isVisible()) << "no Hoists block shows";
        EXPECT_TRUE(Window().rect().contains(QRect(title->mapTo(&Window(), QPoint(0, 0)), title->size())))
            << "the Hoists title lies outside the window";
        EXPECT_GE(title->height(), title->sizeHint().height()) << "the title is cut";
        auto* tabs = Window().findChild<QWidget*>(QStringLiteral("PgCtlHoists"));
        EXPECT_TRUE(tabs->isVisible());
        EXPECT_GE(tabs->height(), title->fontMetrics().lineSpacing()) << "no room under the title";
        // Its hint, wrapped in the column's width, shows whole.
        const QRect hint = tabs->fontMetrics().boundingRect(tabs->rect().adjusted(4, 4, -4, -4),
            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, TOxHoistTabs::EmptyText);
        EXPECT_LE(hint.bottom(), tabs->rect().bottom()) << "the hint is cut";
        Shot(QStringLiteral("hoists at ") + QString::number(size.width()));
    }
    // The next start shows it as well.
    ASSERT_NO_FATAL_FAILURE(Restart());
    QTest::qWait(200);
    bool shown = false;
    for (QLabel* label : Window().findChildren<QLabel*>())
        if (label->text() == QLatin1String("Hoists"))
            shown = label->isVisible();
    EXPECT_TRUE(shown) << "no Hoists block after a restart";
}

// Help > About Corvelle...: no "Created" alone.
TEST_F(SmallFaultsJourney, AboutShowsNoEmptyCreatedLine)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QString created;
    bool createdShown = false;
    AnswerNextDialog(QStringLiteral("About"), QStringLiteral("Close"), [&](QWidget* dialog) {
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbCreated"))) {
            created = label->text();
            createdShown = label->isVisible();
        }
    });
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Help > About Corvelle...")));
    ASSERT_TRUE(DialogsAnswered());
    if (createdShown)
        EXPECT_GT(created.trimmed().size(), QStringLiteral("Created").size()) << created.toStdString();
}

// Format and Table hold entries only in the note editor: with the tree
// focused their titles are greyed rather than opening empty menus.
TEST_F(SmallFaultsJourney, FormatAndTableAreGreyedOutsideTheEditor)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Moon phases")));
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Moon phases")));
    QTest::qWait(700);
    EXPECT_FALSE(MenuTitleEnabled(Window(), QStringLiteral("Format")));
    EXPECT_FALSE(MenuTitleEnabled(Window(), QStringLiteral("Table")));
    Shot(QStringLiteral("tree focused"));

    // The note editor's own entries are the main actions' unit tests'.
}

// The system folders show icons of their own in the tree and in the list of
// the folder that holds them: no mail icon for Templates and Searches, no
// page for Administration.
TEST_F(SmallFaultsJourney, SystemFoldersShowTheirOwnIcons)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Administration")));
    const struct {
        const char* Caption;
        const char* Icon;
    } folders[] = { { "Templates", "folder-templates" }, { "Searches", "folder-saved-search" } };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.Caption);
        const QModelIndex row = ListRow(QString::fromLatin1(folder.Caption));
        ASSERT_TRUE(row.isValid());
        const QModelIndex icon = row.sibling(row.row(), TOxCvItemListDataSource::colItemImageIndex);
        EXPECT_EQ(icon.data(TOxCvItemListDataSource::IconNameRole).toString(), QLatin1String(folder.Icon));
    }
    Shot(QStringLiteral("administration listed"));
    const QModelIndex admin = TreeRow(QStringLiteral("Administration"));
    EXPECT_EQ(admin.data(TOxNavTreeModel::IconNameRole).toString(), QStringLiteral("preferences-system"));
}

} // namespace
