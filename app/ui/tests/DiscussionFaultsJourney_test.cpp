/*
 * Tests the discussion features against a small news server that the test itself starts, including
 * what happens when that server refuses a post or is gone. Each test starts the server first,
 * because the program is then given its port and lists it as "Loopback News". Opening the group
 * fills a thread pane whose rows are compared, with a star behind unread postings. Where the
 * server is dropped before a restart, the rows can come only from what the program stored, and the
 * communication error has to be answered on the way.
 */
#include "OxFormMain.h"
#include "OxFormPostEditor.h"
#include "OxPaneDiscTree.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxNewsJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Builds a server with one group and two articles. The group line follows the NNTP list format of
// name, highest number, lowest number and posting flag, so "misc.test 2 1 y" matches articles 1
// and 2 and allows posting.
std::unique_ptr<TOxNntpPythonPeer> TidesPeer()
{
    return std::make_unique<TOxNntpPythonPeer>(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles",
            QJsonArray { OxNewsArticle(1, QStringLiteral("Tide tables")),
                OxNewsArticle(2, QStringLiteral("Harbour works")) } } });
}

class DiscussionFaultsJourney : public JourneyTest {
protected:
    // Waits for a visible pane that has rows, because a pane can show before its threads are
    // loaded. When the time is up it returns what the last look found: null, or a pane still
    // without rows, which the row comparison then reports.
    TPaneDiscTree* Pane(int patienceMs = 10000)
    {
        TPaneDiscTree* pane = nullptr;
        OxWaitUntil(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane && pane->Model()->rowCount() > 0;
            },
            patienceMs);
        return pane;
    }

    // A trailing star marks an unread posting: "Harbour works*" becomes "Harbour works" once it is
    // read.
    static QStringList Rows(TPaneDiscTree* pane) { return OxDiscPaneRows(pane); }

    void ClickPosting(TPaneDiscTree* pane, const QString& subject)
    {
        // The window is brought to the front first, as the click and the focus set after it are
        // meant for the active window.
        Window().activateWindow();
        QTest::qWaitForWindowActive(&Window());
        // Searches the top-level rows only. The subject is compared without the star that Rows
        // shows.
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() == subject) {
                QTest::mouseClick(
                    pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pane->Tree()->visualRect(index).center());
                // Menu entries about a posting depend on the focus as well as the selection, so
                // the tree receives it explicitly.
                pane->Tree()->setFocus();
                return;
            }
        }
        // Marks the test as failed but lets it run on, so the checks after the call still report
        // what they find.
        ADD_FAILURE() << "no row " << subject.toStdString();
    }

    void OpenGroupFromTree()
    {
        // The group's row is looked up after the server node is expanded, and its position is
        // taken then too, because expanding moves the rows below.
        ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
        const QModelIndex row = TreeRow(QStringLiteral("misc.test"));
        ASSERT_TRUE(row.isValid());
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Lets events queued by the double click run before the caller starts looking for the
        // pane.
        QCoreApplication::processEvents();
    }
};

// The server's node lists its groups in the work area; a double click on the
// group's row opens the group's threads as File > Open does, and after a
// restart Enter on the row does the same.
TEST_F(DiscussionFaultsJourney, AGroupRowOfTheFolderListOpensByDoubleClickAndByEnter)
{
    auto peer = TidesPeer();
    // Port 0 means the server did not start, and ErrorText gives the reason; without a port the
    // program could not be told where to connect.
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer->Port()));

    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
    ASSERT_NO_FATAL_FAILURE(DoubleClickListRow(QStringLiteral("misc.test")));
    TPaneDiscTree* pane = Pane();
    ASSERT_TRUE(pane) << "the group did not open";
    // Both postings are new and carry the star; article 2 stands above article 1.
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables*" }));
    Shot(QStringLiteral("opened by double click"));
    // Back in the server's list, the group opened again comes to the front.
    QTabWidget* tabs = MainTabs();
    ASSERT_TRUE(tabs);
    // The list's tab is found by asking which page contains the list, so neither its position nor
    // its caption matters.
    for (int index = 0; index < tabs->count(); ++index)
        if (tabs->widget(index)->isAncestorOf(List()))
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(index).center());
    // The pane must be hidden first, or the next check would pass without the double click having
    // done anything.
    ASSERT_TRUE(OxWaitUntil([&] { return !pane->isVisible(); }, 5000)) << "the list did not come to the front";
    ASSERT_NO_FATAL_FAILURE(DoubleClickListRow(QStringLiteral("misc.test")));
    // Comparing pointers shows that the pane already open was brought forward and that no second
    // one was made for the group.
    EXPECT_EQ(Pane(), pane) << "the open group did not come to the front";

    // With the server stopped before the restart, the threads shown later must come from the local
    // store.
    peer.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
    const QModelIndex row = ListRow(QStringLiteral("misc.test"));
    ASSERT_TRUE(row.isValid());
    OxClickListRow(List(), row);
    // The answer is arranged before the key press, because the error box appears while the group
    // is opening and would hold everything up.
    AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
    Key(Qt::Key_Return);
    pane = Pane();
    ASSERT_TRUE(pane) << "Enter did not open the group";
    EXPECT_TRUE(DialogsAnswered());
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables*" }));
    Shot(QStringLiteral("opened by Enter"));
}

// Actions > Mark message as read marks the selected posting read, and it
// stays read after a restart.
TEST_F(DiscussionFaultsJourney, MarkMessageAsReadFromTheActionsMenuKeepsThePostingRead)
{
    auto peer = TidesPeer();
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer->Port()));
    ASSERT_NO_FATAL_FAILURE(OpenGroupFromTree());
    TPaneDiscTree* pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane";
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works*", "Tide tables*" }));

    // Without a posting chosen the entry is there but not offered.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
    // The plain call lists the entries whether or not they can be chosen; passing true leaves the
    // enabled ones. The pair shows that the entry is present but disabled while the server node is
    // selected.
    EXPECT_TRUE(MenuEntries(QStringLiteral("Actions")).contains(QStringLiteral("Mark message as read")))
        << MenuEntries(QStringLiteral("Actions")).join(',').toStdString();
    EXPECT_FALSE(MenuEntries(QStringLiteral("Actions"), true).contains(QStringLiteral("Mark message as read")));

    ClickPosting(pane, QStringLiteral("Harbour works"));
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Mark message as read")));
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works", "Tide tables*" }));
    // The pane started with two unread postings, so marking one leaves one unread; the status bar
    // has to follow along with the row.
    EXPECT_EQ(Window().statusBar()->currentMessage(), QStringLiteral("2 messages, 1 unread."));
    Shot(QStringLiteral("marked read"));

    peer.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    // Opening the group now tries the stopped server, so the answer to its error box must be in
    // place first.
    AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(OpenGroupFromTree());
    pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane after the restart";
    EXPECT_TRUE(DialogsAnswered());
    // The missing star on Harbour works can come only from stored state, as no server is there to
    // ask.
    EXPECT_EQ(Rows(pane), (QStringList { "Harbour works", "Tide tables*" }));
}

// A post to a group the server does not carry is refused with what happened
// in words; the exception's type and code wait under Show Details, and
// nothing reaches the server.
TEST_F(DiscussionFaultsJourney, ARefusedPostIsToldInWordsWithTheCodeInTheDetails)
{
    auto peer = TidesPeer();
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer->Port()));
    ASSERT_NO_FATAL_FAILURE(OpenGroupFromTree());
    TPaneDiscTree* pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane";
    // The focus in the pane makes New Message apply to this group, which the check of the
    // prefilled newsgroups field confirms.
    pane->Tree()->setFocus();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > New Message...")));
    TFormPostEditor* editor = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The editor is a window of its own and not a child of the main window, so it is
            // searched for among the application's top-level widgets.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<TFormPostEditor*>(widget); shown && shown->isVisible())
                    editor = shown;
            return editor != nullptr;
        },
        5000));
    // The body loads after the window appears, so the fields are used only once it reports ready.
    ASSERT_TRUE(editor->WaitBodyReady(15000));
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    editor->Newsgroups()->setFocus();
    // End moves the cursor behind the prefilled name, so the field reads "misc.test,
    // no.such.group": one group the server has and one it lacks.
    Key(Qt::Key_End);
    Type(QStringLiteral(", no.such.group"));
    editor->Subject()->setFocus();
    Type(QStringLiteral("Spring tides"));

    QString said, details;
    // Both texts are copied while the box is open, before OK closes it.
    AnswerNextDialog(QStringLiteral("not a known group"), QStringLiteral("OK"), [&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_TRUE(box);
        said = box->text();
        details = box->detailedText();
    });
    QToolButton* send = nullptr;
    // The button is recognised by the action it carries and not by its caption, and it must be
    // visible to be clicked.
    for (QToolButton* button : editor->findChildren<QToolButton*>())
        if (button->isVisible() && button->defaultAction() == editor->SendAction())
            send = button;
    ASSERT_TRUE(send) << "no Send button";
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(said, QStringLiteral("The group \"no.such.group\" is not a known group on the discussion server."));
    // The code appears in decimal and in hexadecimal: 0x564 is 5 * 256 + 6 * 16 + 4 = 1380.
    EXPECT_EQ(details, QStringLiteral("Type = EOxCmdHException, ErrorCode = 1380 (0x00000564)"));
    // One unknown group stops the whole post, so misc.test must not have received it either.
    EXPECT_TRUE(peer->Posted().isEmpty());
    // The editor stays with what was written.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Spring tides"));
    // Closed from its frame, as the window manager's button does.
    AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("Yes"));
    // A QPointer turns null when its object is deleted, which makes the deletion testable without
    // touching a dead pointer.
    const QPointer<TFormPostEditor> closing = editor;
    editor->close();
    EXPECT_TRUE(DialogsAnswered());
    // The program's own loop deletes it; the test's waits do not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
}

// Test Connection in the server's Properties answers in a box titled after
// the button and wide enough for that title, for a server that answers and
// for one that is gone.
TEST_F(DiscussionFaultsJourney, TestConnectionAnswersInABoxWhoseTitleFits)
{
    auto peer = TidesPeer();
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer->Port()));
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });

    // The order matters: the first turn needs the running server, and the second stops it for
    // good.
    for (const bool serverUp : { true, false }) {
        SCOPED_TRACE(serverUp ? "server up" : "server gone");
        if (!serverUp)
            peer.reset();
        // The steps write to these locals by reference, so the list must be empty before the turn
        // ends; the wait below sees to that.
        QString title, text;
        int width = 0, titleNeeds = 0;
        *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Properties")), [](QWidget* dialog) {
                                     QWidget* page = dialog->findChild<QWidget*>(QStringLiteral("tsServerInfo"));
                                     ASSERT_TRUE(page);
                                     // A dialog can hold several tab widgets. indexOf gives -1 for
                                     // those that do not contain the page, so only the right one
                                     // is clicked.
                                     for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>())
                                         if (const int index = tabs->indexOf(page); index >= 0)
                                             QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                                                 tabs->tabBar()->tabRect(index).center());
                                     ASSERT_TRUE(page->isVisible());
                                     QAbstractButton* test = OxDialogButton(dialog, QStringLiteral("Test Connection"));
                                     ASSERT_TRUE(test);
                                     // The steps that follow are already queued, because this
                                     // click opens a box from inside the running step.
                                     QTest::mouseClick(test, Qt::LeftButton);
                                 } };
        // The server page's check doubts a bare address before the test.
        *steps << TOxDialogStep { [](QWidget* dialog) {
                                     auto* box = qobject_cast<QMessageBox*>(dialog);
                                     return box && box->text().contains(QStringLiteral("does not appear to be valid"));
                                 },
            [](QWidget* box) { OxClickDialogButton(box, QStringLiteral("Yes")); } };
        *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Test Connection")), [&](QWidget* box) {
                                     title = box->windowTitle();
                                     // The text stays empty if the box is of another kind, and the
                                     // comparison below then fails.
                                     if (auto* message = qobject_cast<QMessageBox*>(box))
                                         text = message->text();
                                     width = box->width();
                                     // The title is measured in bold because a window frame may
                                     // draw it that way, which takes more room than the box's own
                                     // font.
                                     QFont bold = box->font();
                                     bold.setBold(true);
                                     // The frame's icon and buttons beside the bold title.
                                     titleNeeds = QFontMetrics(bold).horizontalAdvance(title) + 100;
                                     // Width and title are taken before this click, since the box
                                     // is gone afterwards.
                                     OxClickDialogButton(box, QStringLiteral("OK"));
                                 } };
        *steps << TOxDialogStep { OxDialogTitled(QStringLiteral("Properties")),
            [](QWidget* dialog) { OxClickDialogButton(dialog, QStringLiteral("Cancel")); } };
        // Polling starts anew in each turn, as the list was emptied by the turn before.
        OxPollDialogSteps(steps, QStringLiteral("DiscussionFaultsJourney-TestConnection-"));
        Window().activateWindow();
        QTest::qWaitForWindowActive(&Window());
        ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("Loopback News")));
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
        // A leftover count tells how far the chain of dialogs came before it stopped.
        ASSERT_TRUE(OxWaitUntil([&] { return steps->isEmpty(); }, 15000))
            << steps->size() << " dialogs were not reached";
        EXPECT_EQ(title, QStringLiteral("Test Connection"));
        EXPECT_EQ(text, serverUp ? QStringLiteral("Connection OK") : QStringLiteral("Connection failed"));
        // The 100 pixels stand for the frame's own parts: a bold title 130 pixels wide asks for a
        // box of at least 230.
        EXPECT_GE(width, titleNeeds);
    }
}

} // namespace
