/*
 * Takes a news server entry through creation with a logon, undo and redo, a group subscription
 * with its own undo and redo, a restart and a look at the saved settings, all against an INN
 * server started for the test. Dialogs are handled by a shared list of steps, each pairing a check
 * that recognises a dialog with the action to take on it. Steps are queued and polling is started
 * before the menu entry that opens the dialog, and the test then waits for the list to become
 * empty. Where INN can't be used, the test is skipped with the reason.
 */
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "support/OxInnTree.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class DiscussionServerJourney : public JourneyTest {
protected:
    // INN comes up before the program's own fixture is prepared. Both the skip and a failed start
    // return from here at once, so JourneyTest::SetUp() is not reached and gtest does not run the
    // test body.
    void SetUp() override
    {
        if (const QString why = TOxInnTree::SkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(inn.Start()) << inn.ErrorText().toStdString();
        JourneyTest::SetUp();
    }

    // Selecting everything first makes the typed text replace what the box already holds, such as
    // a preset value. If the box is missing, the ASSERT ends only this helper and the calling step
    // goes on with its next field.
    static void TypeInto(QWidget* dialog, const char* box, const QString& text)
    {
        auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(box));
        ASSERT_NE(edit, nullptr) << box;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // A missing button is recorded as a failure without stopping the step, and the dialog is left
    // as it is.
    static void Press(QWidget* dialog, const QString& caption)
    {
        if (QAbstractButton* button = OxDialogButton(dialog, caption))
            button->click();
        else
            ADD_FAILURE() << "no button " << caption.toStdString();
    }

    // A message box whose text holds the words.
    static std::function<bool(QWidget*)> Message(const QString& words)
    {
        // The words are captured by value because the returned check is used after this call has
        // ended. A dialog that is not a message box gives a null cast and so does not match.
        return [words](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            return box && box->text().contains(words);
        };
    }

    // Returns -1 if the caption has no row, which keeps a missing server apart from one without
    // children, which gives 0. In the latter case the call takes the full three seconds, as it
    // waits for a first child to appear.
    int ChildRows(const QString& caption)
    {
        const QModelIndex row = TreeRow(caption);
        if (!row.isValid())
            return -1;
        qobject_cast<QTreeView*>(Tree())->expand(row);
        // The row is looked up again for each check, since an index kept from before may no longer
        // be valid once the model has changed.
        OxWaitUntil([&] { return Tree()->model()->rowCount(TreeRow(caption)) > 0; }, 3000);
        return Tree()->model()->rowCount(TreeRow(caption));
    }

    // As a member of the fixture the server object outlives the Restart() in the test body, so the
    // same port and logon hold from start to end.
    TOxInnTree inn;
};

// File > New > Discussion Server makes a server for INN with its logon,
// undone and redone; Edit > Newsgroups lists INN's groups and subscribes one; undo takes the
// subscription back and redo brings it again; after a restart the group is
// under the server and the dialog shows it subscribed.
TEST_F(DiscussionServerJourney, AServerForINNAndAGroupSubscribedFromTheMenus)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The list is shared between the test, which adds steps to it in several rounds, and the
    // polling that works through it.
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    // Empties the list however the test ends, also when an ASSERT returns early. Later steps
    // capture local variables by reference and must not run once those are gone.
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    const QString shots = QStringLiteral("DiscussionServerJourney-");
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormServerProperties")), [this](QWidget* dialog) {
        TypeInto(dialog, "edCaption", QStringLiteral("Loopback News"));
        TypeInto(dialog, "edFullName", QStringLiteral("Ann Example"));
        TypeInto(dialog, "edEmailAddress", QStringLiteral("ann@example.org"));
        // The host is typed as a URL on purpose: the last part of the test expects the saved box
        // to read just "localhost".
        TypeInto(dialog, "edHostName", QStringLiteral("news://localhost/"));
        TypeInto(dialog, "edPort", QString::number(inn.Port()));
        dialog->findChild<QCheckBox*>(QStringLiteral("chkRequiresLogon"))->click();
        TypeInto(dialog, "edAccountName", inn.User);
        TypeInto(dialog, "edPassword", inn.Password);
        Press(dialog, QStringLiteral("Ok"));
    } };
    *steps << TOxDialogStep { Message(QStringLiteral("does not appear to be valid")),
        [](QWidget* box) { Press(box, QStringLiteral("Yes")); } };
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormVerifyPassword")), [this](QWidget* dialog) {
        // The same password as in the first dialog, so that the two entries agree.
        TypeInto(dialog, "edPassword", inn.Password);
        Press(dialog, QStringLiteral("Ok"));
    } };
    // Polling has to be running before the menu entry is chosen, because the three dialogs follow
    // from that one command.
    OxPollDialogSteps(steps, shots);
    ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Discussion Server...")));
    // The steps still in the list are the dialogs that did not come, so their number goes into the
    // message.
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << steps->size() << " dialogs were not reached";
    ASSERT_TRUE(TreeRow(QStringLiteral("Loopback News")).isValid());
    Shot(QStringLiteral("server made"));
    // The new server is undone into "Deleted Items" and redone from there.
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ClickTreeRow(QStringLiteral("Loopback News"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Undo Discussion Server")));
    EXPECT_TRUE(OxWaitUntil([&] { return !TreeRow(QStringLiteral("Loopback News"), 200).isValid(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Redo Discussion Server")));
    ASSERT_TRUE(TreeRow(QStringLiteral("Loopback News")).isValid());

    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormEditDiscGroups")), [](QWidget* dialog) {
        auto* all = dialog->findChild<QListWidget*>(QStringLiteral("AllList"));
        ASSERT_TRUE(all);
        // The whole name has to match, so a longer group name that merely contains "misc.test" is
        // not taken.
        const QList<QListWidgetItem*> found = all->findItems(QStringLiteral("misc.test"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // visualItemRect() gives viewport coordinates, and for an item scrolled out of sight they
        // lie outside the viewport, where the clicks below would miss it.
        all->scrollToItem(found[0]);
        const QPoint at = all->visualItemRect(found[0]).center();
        QTest::mouseClick(all->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(all->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The item is searched for again at each check instead of reusing found[0], so the check
        // does not depend on the same item object surviving the subscription. The state is read
        // from the accessible description.
        EXPECT_TRUE(OxWaitUntil([&] { return all->findItems(QStringLiteral("misc.test"), Qt::MatchExactly).value(0)->data(Qt::AccessibleDescriptionRole) == QStringLiteral("subscribed"); }, 3000))
            << "a double click subscribes";
        Press(dialog, QStringLiteral("Ok"));
    } };
    OxPollDialogSteps(steps, shots);
    // The window is in front again, as a window manager brings it back.
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ClickTreeRow(QStringLiteral("Loopback News"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Newsgroups")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000)) << steps->size() << " dialogs were not reached";
    // Exactly one child shows that the chosen group was added and none of the other groups INN
    // offers.
    EXPECT_EQ(ChildRows(QStringLiteral("Loopback News")), 1);
    EXPECT_TRUE(TreeRow(QStringLiteral("misc.test")).isValid());

    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ClickTreeRow(QStringLiteral("Loopback News"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Undo Newsgroups")));
    // The row may go some time after the command returns, so its absence is polled for up to five
    // seconds.
    EXPECT_TRUE(OxWaitUntil([&] { return !TreeRow(QStringLiteral("misc.test"), 200).isValid(); }, 5000))
        << "undo leaves the group subscribed";
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > Redo Newsgroups")));
    EXPECT_EQ(ChildRows(QStringLiteral("Loopback News")), 1);

    ASSERT_NO_FATAL_FAILURE(Restart());
    // ChildRows() expands the server itself, so the test does not rely on the tree remembering its
    // expanded rows over the restart.
    EXPECT_EQ(ChildRows(QStringLiteral("Loopback News")), 1);
    EXPECT_TRUE(TreeRow(QStringLiteral("misc.test")).isValid());
    Shot(QStringLiteral("group under the server after the restart"));

    // The dialog, opened from the tree's pop-up menu, shows it subscribed.
    bool subscribed = false;
    *steps << TOxDialogStep { OxDialogNamed(QStringLiteral("FormEditDiscGroups")), [&](QWidget* dialog) {
        auto* sub = dialog->findChild<QListWidget*>(QStringLiteral("SubList"));
        // The flag starts as false and turns true only if the list exists, holds one entry and
        // that entry is the group, so a stray second subscription fails too.
        subscribed = sub && sub->count() == 1 && sub->item(0)->text() == QStringLiteral("misc.test");
        // Cancel keeps this look at the dialog from changing the subscription.
        Press(dialog, QStringLiteral("Cancel"));
    } };
    OxPollDialogSteps(steps, shots);
    ClickTreeRow(QStringLiteral("Loopback News"));
    // visualRect() is relative to the viewport, so the pop-up menu is asked for on the viewport
    // and not on the tree itself.
    auto* tree = Tree();
    ASSERT_NO_FATAL_FAILURE(
        PopupMenu(tree->viewport(), tree->visualRect(TreeRow(QStringLiteral("Loopback News"))).center(),
            QStringLiteral("Newsgroups")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000));
    EXPECT_TRUE(subscribed);

    // File > Properties shows the server's own pages with what was saved.
    QString host, account;
    // These start with values that fail the checks on page and host below, so a page or host box
    // that is not found can't go unnoticed.
    bool serverPage = false;
    *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Properties")), [&](QWidget* dialog) {
        serverPage = dialog->findChild<QWidget*>(QStringLiteral("tsServerInfo")) != nullptr;
        if (auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("edHostName")))
            host = box->text();
        if (auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("edAccountName")))
            account = box->text();
        Press(dialog, QStringLiteral("Cancel"));
    } };
    OxPollDialogSteps(steps, shots);
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    ClickTreeRow(QStringLiteral("Loopback News"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
    ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 10000));
    EXPECT_TRUE(serverPage);
    EXPECT_EQ(host, QStringLiteral("localhost"));
    EXPECT_EQ(account, inn.User);
    EXPECT_TRUE(DialogsAnswered());
}

} // namespace
