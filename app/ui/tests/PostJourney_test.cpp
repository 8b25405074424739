/*
 * Follows a reply from the previewed posting through the editor to a local news peer, and back
 * into the thread tree after a restart. Opening the group and waiting for its pane are separate
 * steps, taken in that order in both sessions. The peer outlives the restart, so the reply seen in
 * the second session comes from what the first one posted.
 */
#include "OxBrowserHost.h"
#include "OxFormMain.h"
#include "OxFormPostEditor.h"
#include "OxPaneDiscTree.h"
#include "OxPanePostPreview.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxJourney.h"
#include "support/OxNewsJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

class PostJourney : public JourneyTest {
protected:
    // Returns nothing because fatal assertions need a void function. A failed one ends only this
    // helper, so the test wraps the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void OpenGroup()
    {
        ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Loopback News")));
        const QModelIndex row = TreeRow(QStringLiteral("misc.test"));
        ASSERT_TRUE(row.isValid());
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }

    // Polls for up to ten seconds, as the pane need not be up when the clicks return; null means
    // that it never showed.
    TPaneDiscTree* Pane()
    {
        TPaneDiscTree* pane = nullptr;
        QTest::qWaitFor(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane != nullptr;
            },
            10000);
        return pane;
    }

    // Lists each thread's subject followed by its direct replies, these marked by two leading
    // spaces: "Tide tables", then "  Re: Tide tables". Deeper replies are left out.
    static QStringList Subjects(TPaneDiscTree* pane)
    {
        QStringList subjects;
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            subjects << index.data().toString();
            // Children may be loaded on demand. Without this fetch rowCount(index) could be 0 and
            // the replies would be missed.
            if (pane->Model()->canFetchMore(index))
                pane->Model()->fetchMore(index);
            for (int child = 0; child < pane->Model()->rowCount(index); ++child)
                subjects << QStringLiteral("  ") + pane->Model()->index(child, 0, index).data().toString();
        }
        return subjects;
    }

    // Clicks the first top-level row whose text equals the subject exactly. A missing row is
    // reported as a non-fatal failure, so the test carries on after it.
    static void ClickRow(TPaneDiscTree* pane, const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() == subject) {
                QTest::mouseClick(
                    pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pane->Tree()->visualRect(index).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << subject.toStdString();
    }
};

// A posting clicked in the thread tree shows in the preview beside it; Reply
// to Group from the Actions menu opens the editor with the posting quoted,
// and the reply sent shows under the posting after a restart.
TEST_F(PostJourney, AReplyWrittenFromThePreviewedPostingReachesTheServerAndShowsAfterARestart)
{
    // Highest number 2, lowest number 1, posting allowed, matching the two articles. The second
    // one gives the reply a wrong thread it could end up in, so the checks on the subject mean
    // something.
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles",
            QJsonArray { OxNewsArticle(1, QStringLiteral("Tide tables")),
                OxNewsArticle(2, QStringLiteral("Harbour works")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer.Port()));
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    TPaneDiscTree* pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane";

    ClickRow(pane, QStringLiteral("Tide tables"));
    auto* preview = OxFindShown<TPanePostPreview>(&Window());
    ASSERT_TRUE(preview) << "no preview pane";
    EXPECT_EQ(preview->SubjectLabel()->text(), QStringLiteral("Tide tables"));
    EXPECT_EQ(preview->FromLabel()->text(), QStringLiteral("Bo [bo@peer.test]"));
    Shot(QStringLiteral("preview"));

    pane->Tree()->setFocus();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > Reply to Group")));
    TFormPostEditor* editor = nullptr;
    // The assertion on the wait also guards the lines below, which use the editor without another
    // null check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<TFormPostEditor*>(widget); shown && shown->isVisible())
                    editor = shown;
            return editor != nullptr;
        },
        5000));
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Tide tables"));
    // The quoted text is read from a web page, so the page has to be ready first.
    ASSERT_TRUE(editor->WaitBodyReady(15000));
    EXPECT_TRUE(editor->BodyText().contains(QStringLiteral("> Low water at 1.")));
    editor->Body()->View()->setFocus();
    // Moves the caret behind the quoted posting; otherwise the reply could be typed into or above
    // the quote.
    Key(Qt::Key_End, Qt::ControlModifier);
    Type(QStringLiteral("Thanks, noted."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->BodyText().contains(QStringLiteral("Thanks, noted.")); }, 10000));
    Shot(QStringLiteral("editor"));
    // Set before the trigger, because the question comes up while the editor closes after sending.
    AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("Yes"));
    editor->SendAction()->trigger();
    // Checked without a wait: the article is expected to have reached the peer by the time
    // trigger() returns.
    ASSERT_EQ(peer.Posted().size(), 1);

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(OpenGroup());
    // The earlier pane went with the first session's window, so the pointer is replaced before it
    // is used again.
    pane = Pane();
    ASSERT_TRUE(pane) << "no discussion pane after the restart";
    // The two leading spaces are part of the match: a reply standing as a thread of its own would
    // be listed without them and fail here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Subjects(pane).contains(QStringLiteral("  Re: Tide tables")); }, 10000))
        << Subjects(pane).join('|').toStdString();
    Shot(QStringLiteral("after restart"));
}

} // namespace
