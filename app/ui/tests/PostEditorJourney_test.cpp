/*
 * Runs one journey through the program's own window against a local news peer: a message is
 * written, given a file, posted and looked for again after a restart. The fixture's helpers work
 * through the tree and the menu and return null when nothing showed in time, so the test asserts
 * on each result before using it. The peer is created before the program starts and lives until
 * the test body ends, which lets the second session read the posting back from the same server.
 * Pointers into the window do not carry over the restart, so the pane is fetched anew.
 */
#include "OxBrowserHost.h"
#include "OxFormMain.h"
#include "OxFormPostEditor.h"
#include "OxPaneDiscTree.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class PostEditorJourney : public JourneyTest {
protected:
    // The group opened from the navigation tree; its thread pane.
    TPaneDiscTree* OpenGroup()
    {
        ExpandTreeRow(QStringLiteral("Loopback News"));
        const QModelIndex row = TreeRow(QStringLiteral("misc.test"));
        if (!row.isValid())
            return nullptr;
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The result of the wait is dropped because the pointer tells the same: each poll assigns
        // it, and it is still null if ten seconds pass without a pane.
        TPaneDiscTree* pane = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane != nullptr;
            },
            10000);
        return pane;
    }

    // Takes the top-level rows only, so a reply nested under a posting is not listed. The trimming
    // matters because the test looks for a whole entry, not for a part of one.
    static QStringList Subjects(TPaneDiscTree* pane)
    {
        QStringList subjects;
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            subjects << pane->Model()->index(row, 0).data().toString().trimmed();
        return subjects;
    }

    // File > New > New Message..., then the editor that shows.
    TFormPostEditor* NewMessage()
    {
        Menu(QStringLiteral("File > New > New Message..."));
        TFormPostEditor* editor = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // The editor is a window of its own, so it is sought among the top-level widgets
                // and not below the main window. Hidden ones are passed over; with two visible the
                // last one found would win, so one at most should be open.
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* shown = qobject_cast<TFormPostEditor*>(widget); shown && shown->isVisible())
                        editor = shown;
                return editor != nullptr;
            },
            5000);
        return editor;
    }

    // Removed with the fixture after the test body, so the dropped file outlasts both the drop and
    // the sending.
    QTemporaryDir files;
};

// A new message written from a subscribed group's pane: a subject and body
// typed, a file dropped from a file manager, sent from the editor's tool bar.
// Closing the edited editor asks first; after a restart the posting shows in
// the group and the next editor opens where this one was.
TEST_F(PostEditorJourney, ANewMessageWithADroppedFileIsPostedAndShowsInItsGroupAfterARestart)
{
    // The group line follows the form of an NNTP active list: highest number 1, lowest number 1,
    // and y for posting allowed. It has to agree with the single article numbered 1 below.
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 1 1 y" } },
        { "articles",
            QJsonArray { QJsonObject { { "number", 1 },
                { "text",
                    QStringLiteral(
                        "From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: Tide tables\n"
                        "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n\nLow water.\n") } } } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer.Port()));
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane";
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
        pane->Tree()->visualRect(pane->Model()->index(0, 0)).center());

    TFormPostEditor* editor = NewMessage();
    ASSERT_TRUE(editor) << "no post editor";
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Message"));
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    // The body is a web page that loads on its own time; keys typed before it is ready could be
    // lost.
    ASSERT_TRUE(editor->WaitBodyReady(15000));
    QTest::mouseClick(editor->Subject(), Qt::LeftButton);
    Type(QStringLiteral("Harbour hours"));
    // Tab goes from the subject into the body.
    Key(Qt::Key_Tab);
    // The page places its caret once the focus reaches it: a round trip to
    // the page after the focus lets the keys land behind the caret.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Body()->View()->hasFocus(); }, 5000));
    editor->BodyText();
    Type(QStringLiteral("Open at six."));
    // The page handles keys outside this process, so the text turns up late and is read again on
    // each poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->BodyText().contains(QStringLiteral("Open at six.")); }, 10000))
        << editor->BodyText().toStdString();
    // Compared in full and only now, after the body was typed, which shows that none of the body's
    // keys landed in the subject.
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Harbour hours"));

    const QString chart = files.filePath(QStringLiteral("chart.txt"));
    {
        // The inner block closes the file, so its content is on disk before the drop names it.
        QFile file(chart);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("high 06:10\nlow 12:25\n");
    }
    // A web engine view takes its input through an inner widget, its focus proxy, so the drop is
    // aimed there.
    ASSERT_TRUE(Drop(editor->Body()->View()->focusProxy(), FileManagerDrag({ chart })));
    // Fatal, because item(0) of an empty list is null and the next line reads its text.
    ASSERT_EQ(editor->Attachments()->count(), 1);
    EXPECT_EQ(editor->Attachments()->item(0)->text(), QStringLiteral("chart.txt"));
    editor->setGeometry(QRect(150, 120, 760, 590));
    QTest::qWait(50);
    // Read back instead of assumed to be 760 by 590, since the window system or the layout may
    // settle on another size.
    const QSize placed = editor->size();
    OxSaveScreenshot(editor, QStringLiteral("PostEditorJourney-editor"));

    // Closing the edited editor asks; No keeps it with what was written.
    AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("No"));
    editor->close();
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_TRUE(editor->isVisible());

    // Sending destroys the editor. The guarded pointer turns null then, while the plain one must
    // not be used after the click.
    QPointer<TFormPostEditor> alive(editor);
    QToolButton* send = nullptr;
    // For a bar without the send action widgetForAction gives null, and the cast passes null on,
    // so only the bar holding the action sets the button.
    for (QToolBar* bar : editor->findChildren<QToolBar*>())
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(editor->SendAction())))
            send = button;
    ASSERT_TRUE(send);
    // Sending closes the editor too and brings up the same question, so the answer is set before
    // the click.
    AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("Yes"));
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(DialogsAnswered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    ASSERT_EQ(peer.Posted().size(), 1);
    const QString article = peer.Article(peer.Posted().first());
    EXPECT_TRUE(article.contains(QStringLiteral("Subject: Harbour hours"))) << article.toStdString();
    EXPECT_TRUE(article.contains(QStringLiteral("Open at six.")));
    // The opening line of a uuencoded file, with its mode and name: the attachment travels inside
    // the article's text.
    EXPECT_TRUE(article.contains(QStringLiteral("begin 666 chart.txt")));

    ASSERT_NO_FATAL_FAILURE(Restart());
    pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane after the restart";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Subjects(pane).contains(QStringLiteral("Harbour hours")); }, 10000))
        << Subjects(pane).join('|').toStdString();
    Shot(QStringLiteral("after restart"));

    // The next editor opens where the last one was closed.
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
        pane->Tree()->visualRect(pane->Model()->index(0, 0)).center());
    QPointer<TFormPostEditor> next = NewMessage();
    ASSERT_TRUE(next);
    // Only width and height are compared; the position 150, 120 is not checked.
    EXPECT_EQ(next->size(), placed);
    AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("Yes"));
    next->close();
    EXPECT_TRUE(DialogsAnswered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return next.isNull(); }, 5000));
}

} // namespace
