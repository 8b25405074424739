/*
 * Checks that a newsgroup opened from the navigation tree shows its threads in the discussion
 * pane, and that read, watch and ignore marks last over a restart. The tests create the server and
 * group through the program's item services instead of its dialogs, and point them at a local peer
 * with three articles in two threads. They then work with the tree, the menus and the pane's rows,
 * and compare row texts, status bar and check marks. Finally the peer is destroyed, the program
 * restarted and the group opened again, with the expected communication error answered on the way.
 */
#include "OxFormMain.h"
#include "OxPaneDiscTree.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxJourney.h"
#include "support/OxNewsJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

QJsonObject Article(int number, const QString& subject, const QString& refs = {})
{
    QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                                  "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n")
                       .arg(subject)
                       .arg(number);
    // The References line has to be added before the blank line that ends the headers; that line
    // comes from the leading newline of the body text in the return below.
    if (!refs.isEmpty())
        text += QStringLiteral("References: %1\n").arg(refs);
    return QJsonObject { { "number", number }, { "text", text + QStringLiteral("\nBody\n") } };
}

// Fixture for both tests. Its helpers find rows by caption or subject, so the names given in
// AddServerWithGroup() and HarbourPeer() must stay the same as those the tests look for.
class DiscussionsJourney : public JourneyTest {
protected:
    // A news server item of the program at the port, holding "misc.test".
    void AddServerWithGroup(quint16 port)
    {
        // The server is placed directly under the root item of the default repository.
        const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
        const auto root = FindItem({ reposId, GetReposRootItemId(reposId) });
        ASSERT_TRUE(root);
        std::shared_ptr<IOxCvItem> server;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeDiscServer, root, QStringLiteral("Loopback News"), server, place);
        // The cast is to a reference, so an item of the wrong type throws std::bad_cast instead of
        // giving a null pointer.
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        std::shared_ptr<IOxCvItem> group;
        // The group's parent is the server just made. The relationship variable is used a second
        // time because neither relationship is read here.
        CreateChildItem(OxItemTypeDiscGroup, server, QStringLiteral("misc.test"), group, place);
        // One commit covers the server, its address and the group, so it comes after all of them
        // are set.
        CommitUpdates();
    }

    // Two threads, one with a reply.
    static std::unique_ptr<TOxNntpPythonPeer> HarbourPeer()
    {
        return std::make_unique<TOxNntpPythonPeer>(QJsonObject { { "articles",
            QJsonArray { Article(1, QStringLiteral("Tide tables")), Article(2, QStringLiteral("Harbour works")),
                Article(3, QStringLiteral("Re: Harbour works"), QStringLiteral("<2@peer.test>")) } } });
    }

    // The group's row lies under the server, so the server is expanded before the group is
    // clicked.
    void OpenGroupFromTree()
    {
        ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
        ASSERT_NO_FATAL_FAILURE(DoubleClickTreeRow(QStringLiteral("misc.test")));
    }

    void DoubleClickTreeRow(const QString& caption)
    {
        const QModelIndex row = TreeRow(caption);
        ASSERT_TRUE(row.isValid()) << caption.toStdString();
        // Brings the row into view first, because the click position is taken from its rectangle
        // in the viewport.
        Tree()->scrollTo(row);
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Lets events queued by the double click be handled before the caller goes on.
        QCoreApplication::processEvents();
    }

    // Returns the shown pane, or null if none appears within the given milliseconds. The tests
    // call it again after a restart instead of keeping the earlier pointer.
    TPaneDiscTree* Pane(int patienceMs = 10000)
    {
        TPaneDiscTree* pane = nullptr;
        QTest::qWaitFor(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane != nullptr;
            },
            patienceMs);
        return pane;
    }

    static QStringList Rows(TPaneDiscTree* pane) { return OxDiscPaneRows(pane); }

    // Looks through the top rows only, so a reply below its thread is not found. The subject is
    // compared in full and without the star that Rows() puts after an unread thread.
    static QPoint RowPoint(TPaneDiscTree* pane, const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() == subject)
                return pane->Tree()->visualRect(index).center();
        }
        // A point outside the viewport, so it lies on no row.
        return { -1, -1 };
    }
};

// A group opened from the navigation tree downloads its threads into the
// pane; a thread marked read from the rows' menu stays read after a restart,
// when the rows come from the group's quick table with the server gone.
TEST_F(DiscussionsJourney, AGroupOpenedFromTheTreeShowsItsThreadsAndKeepsTheirReadState)
{
    auto peer = HarbourPeer();
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddServerWithGroup(peer->Port()));

    ASSERT_NO_FATAL_FAILURE(OpenGroupFromTree());
    TPaneDiscTree* pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane";
    // Both threads carry the star because nothing has been read. The status bar counts messages,
    // not threads: one in "Tide tables" and two in "Harbour works" make three.
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables*" }));
    EXPECT_EQ(Window().statusBar()->currentMessage(), QStringLiteral("3 messages, 3 unread."));
    EXPECT_TRUE(TabCaptions().contains(QStringLiteral("Discussions"))) << TabCaptions().join(',').toStdString();
    Shot(QStringLiteral("threads"));

    const QPoint row = RowPoint(pane, QStringLiteral("Tide tables"));
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    ASSERT_NO_FATAL_FAILURE(PopupMenu(pane->Tree()->viewport(), row, QStringLiteral("Mark message as read")));
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables" }));
    // "Tide tables" is a single message, so marking it takes the unread count from 3 to 2, and
    // both that remain are in "Harbour works".
    EXPECT_EQ(Window().statusBar()->currentMessage(), QStringLiteral("3 messages, 2 unread."));
    // Get New Messages from the Actions menu with the rows in front: nothing new.
    pane->Tree()->setFocus();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Get New Messages")));
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables" }));
    // The shown group's node in the tree offers the downloads too.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("misc.test")));
    EXPECT_TRUE(MenuEntries(QStringLiteral("Actions"), true).contains(QStringLiteral("Get New Messages")))
        << MenuEntries(QStringLiteral("Actions"), true).join(',').toStdString();
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
    // The server's node is the counter-check: the entry must depend on the clicked node and not
    // merely on a group being open.
    EXPECT_FALSE(MenuEntries(QStringLiteral("Actions"), true).contains(QStringLiteral("Get New Messages")));

    peer.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
    // Queued just before the double click, as that is the step that tries to reach the missing
    // server.
    AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(DoubleClickTreeRow(QStringLiteral("misc.test")));
    pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane after the restart";
    EXPECT_TRUE(DialogsAnswered());
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables" }));
    EXPECT_EQ(Window().statusBar()->currentMessage(), QStringLiteral("3 messages, 2 unread."));
    Shot(QStringLiteral("after restart"));
}

// Watch and Ignore Conversation show the focused thread's state as their
// check mark in the Actions menu and the rows' menu, and the marks come back
// after a restart.
TEST_F(DiscussionsJourney, WatchAndIgnoreShowTheFocusedThreadsStateAsTheirCheckMark)
{
    auto peer = HarbourPeer();
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddServerWithGroup(peer->Port()));
    ASSERT_NO_FATAL_FAILURE(OpenGroupFromTree());
    TPaneDiscTree* pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane";

    const QString watch = QStringLiteral("Actions > Watch Conversation");
    const QString ignore = QStringLiteral("Actions > Ignore Conversation");
    // A click activates the window as a window manager does (the offscreen
    // platform does not; the error box at a restart leaves it inactive).
    const auto focus = [&](const QString& subject) {
        Window().activateWindow();
        QTest::qWaitForWindowActive(&Window());
        // The position is worked out anew at each call, from the rows as they stand then.
        QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(pane, subject));
        pane->Tree()->setFocus();
    };
    // The marks the menu shows for a thread: watched, ignored.
    const auto marks = [&](const QString& subject) {
        // The focus has to move first, since the check marks follow the focused thread. It also
        // stays there, so a Menu() call right after marks() acts on the thread that marks() was
        // given.
        focus(subject);
        return QList<bool> { MenuChecked(watch), MenuChecked(ignore) };
    };

    EXPECT_EQ(marks(QStringLiteral("Harbour works")), (QList<bool> { false, false }));
    // Acts on "Harbour works", which the marks() call above left focused.
    ASSERT_NO_FATAL_FAILURE(Menu(watch));
    EXPECT_EQ(marks(QStringLiteral("Harbour works")), (QList<bool> { true, false }));
    // Watching one thread must leave the other untouched.
    EXPECT_EQ(marks(QStringLiteral("Tide tables")), (QList<bool> { false, false }));
    ASSERT_NO_FATAL_FAILURE(PopupMenu(pane->Tree()->viewport(), RowPoint(pane, QStringLiteral("Tide tables")),
        QStringLiteral("Ignore Conversation")));
    EXPECT_EQ(marks(QStringLiteral("Tide tables")), (QList<bool> { false, true }));
    // Besides checking that ignoring "Tide tables" left this thread alone, this puts the focus
    // back on "Harbour works" for the Ignore command that follows.
    EXPECT_EQ(marks(QStringLiteral("Harbour works")), (QList<bool> { true, false }));
    // Ignoring the watched thread turns its watch off.
    ASSERT_NO_FATAL_FAILURE(Menu(ignore));
    EXPECT_EQ(marks(QStringLiteral("Harbour works")), (QList<bool> { false, true }));
    // Unticked again, nothing is left on.
    ASSERT_NO_FATAL_FAILURE(Menu(ignore));
    // Both marks are off, so taking the ignore mark away does not bring back the watch it had
    // replaced.
    EXPECT_EQ(marks(QStringLiteral("Harbour works")), (QList<bool> { false, false }));
    // Leaves one thread of each kind for the restart: "Harbour works" watched and "Tide tables"
    // ignored.
    ASSERT_NO_FATAL_FAILURE(Menu(watch));
    Shot(QStringLiteral("marked"));

    peer.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
    AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(DoubleClickTreeRow(QStringLiteral("misc.test")));
    // The lambdas focus and marks hold this variable by reference, so the assignment is enough to
    // make them work on the new pane.
    pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane after the restart";
    EXPECT_TRUE(DialogsAnswered());
    // The first value is the watch mark and the second the ignore mark, so the two threads must
    // come back with opposite pairs; a swap or a loss of either mark would show.
    EXPECT_EQ(marks(QStringLiteral("Harbour works")), (QList<bool> { true, false }));
    EXPECT_EQ(marks(QStringLiteral("Tide tables")), (QList<bool> { false, true }));
}

} // namespace
