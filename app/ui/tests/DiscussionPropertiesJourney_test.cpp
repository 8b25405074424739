/*
 * Drives the main window through the Properties dialogs of a newsgroup and of one posting, and
 * checks that a description typed into each is still there after a restart. A local NNTP peer
 * supplies a single article, and the group is opened from the tree to get a pane with that posting
 * in it. For each item the test first gives it the focus, then a helper queues the answer for the
 * coming dialog and chooses the menu entry. After the restart the same route is taken with a
 * helper that only reads and cancels, and the pane is looked up anew.
 */
#include "OxFormMain.h"
#include "OxPaneDiscTree.h"
#include "OxTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

class DiscussionPropertiesJourney : public JourneyTest {
protected:
    // File > Properties... on what has the focus, the description typed
    // into the dialog titled after the item.
    void DescribeByProperties(const QString& caption, const QString& description)
    {
        // The answer must be queued before the menu entry below opens the dialog. An ASSERT inside
        // the lambda returns from the lambda alone, not from this method.
        AnswerNextDialog(caption + QStringLiteral(" Properties"), QStringLiteral("OK"), [description](QWidget* dialog) {
            auto* box = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription"));
            ASSERT_TRUE(box);
            box->setFocus();
            // The keys go in at the cursor and nothing is cleared first, so the box ends up equal
            // to the description only if it was empty before.
            QTest::keyClicks(box, description);
        });
        ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
        ASSERT_TRUE(DialogsAnswered());
    }

    // The description the item's Properties show, the dialog cancelled.
    QString DescriptionShown(const QString& caption)
    {
        // This text stays if the dialog or its box is not found, so such a case can't pass for an
        // empty description.
        QString shown = QStringLiteral("<no dialog>");
        AnswerNextDialog(caption + QStringLiteral(" Properties"), QStringLiteral("Cancel"), [&](QWidget* dialog) {
            if (auto* box = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memDescription")))
                shown = box->toPlainText();
        });
        // EXPECT is used here because gtest's ASSERT macros return without a value and so can't
        // stand in a method that returns a string.
        EXPECT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Properties...")));
        EXPECT_TRUE(DialogsAnswered());
        return shown;
    }

    // Waits up to ten seconds for a shown pane with at least one row. If time runs out, the last
    // pane seen is returned even when it has no rows yet; null means that no pane was found.
    TPaneDiscTree* OpenGroup()
    {
        EXPECT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
        const QModelIndex row = TreeRow(QStringLiteral("misc.test"));
        EXPECT_TRUE(row.isValid());
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        TPaneDiscTree* pane = nullptr;
        OxWaitUntil(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane && pane->Model()->rowCount() > 0;
            },
            10000);
        return pane;
    }

    // The posting's row in the group's thread rows, clicked.
    void FocusPosting(TPaneDiscTree* pane, int row)
    {
        // Properties acts on what has the focus, and a widget has the keyboard focus only while
        // its window is active, so activation comes before the click.
        Window().activateWindow();
        QTest::qWaitForWindowActive(&Window());
        const QModelIndex index = pane->Model()->index(row, 0);
        QTest::mouseClick(
            pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pane->Tree()->visualRect(index).center());
        pane->Tree()->setFocus();
    }
};

// File > Properties... on a newsgroup and on a posting opens the item's
// dialog; what the user writes there is kept across a restart.
TEST_F(DiscussionPropertiesJourney, AGroupAndAPostingShowTheirPropertiesAndKeepTheirChanges)
{
    const QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: Tide tables\n"
                                        "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n\nBody\n");
    auto peer = std::make_unique<TOxNntpPythonPeer>(
        QJsonObject { { "articles", QJsonArray { QJsonObject { { "number", 1 }, { "text", text } } } } });
    // Port 0 is taken as a peer that did not start.
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OxAddLoopbackNewsServer(peer->Port());

    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane);
    // The group's node is clicked again so that Properties acts on the group, not on the pane that
    // was just opened.
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("misc.test")));
    ASSERT_NO_FATAL_FAILURE(DescribeByProperties(QStringLiteral("misc.test"), QStringLiteral("Harbour talk")));
    FocusPosting(pane, 0);
    ASSERT_NO_FATAL_FAILURE(DescribeByProperties(QStringLiteral("Tide tables"), QStringLiteral("Spring tides")));
    Shot(QStringLiteral("described"));

    // With the peer gone, the descriptions read below can't come from a new download.
    peer.reset();
    ASSERT_NO_FATAL_FAILURE(Restart());
    // Opening the group now tries a server that no longer answers, so the reply to the error box
    // is queued before OpenGroup().
    AnswerNextDialog(QStringLiteral("error occurred communicating"), QStringLiteral("OK"));
    pane = OpenGroup();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(DialogsAnswered());
    ASSERT_NO_FATAL_FAILURE(ClickTreeRow(QStringLiteral("misc.test")));
    EXPECT_EQ(DescriptionShown(QStringLiteral("misc.test")), QStringLiteral("Harbour talk"));
    FocusPosting(pane, 0);
    EXPECT_EQ(DescriptionShown(QStringLiteral("Tide tables")), QStringLiteral("Spring tides"));
}

} // namespace
