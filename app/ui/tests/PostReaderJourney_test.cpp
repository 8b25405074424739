/*
 * Follows one posting through its own reader window: opened from the thread pane, its attachment
 * dragged out, the next article shown, the article saved to disk and answered by shortcut. A
 * loopback NNTP peer serves the two articles, and a server item at its port leads the program to
 * them. The second half restarts the program and checks that the read marks and the window's size
 * were kept. The steps build on one another: the article saved and answered is the one that Next
 * article led to.
 */
#include "OxBrowserHost.h"
#include "OxFormMain.h"
#include "OxFormPostEditor.h"
#include "OxFormPostReader.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

QString ArticleText(int number, const QString& subject)
{
    return QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                          "Date: Mon, 0%2 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n\nLow water at %2.\n")
        .arg(subject)
        .arg(number);
}

// The same with a text file attached.
QString ArticleWithFile(int number, const QString& subject)
{
    // Each "--part" line opens a part whose own headers end at a blank line, and "--part--" closes
    // the message. The first part is the text shown, the second the attached file. The body line
    // must stay as in ArticleText, since the test looks for it in the reader.
    return QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                          "Date: Mon, 0%2 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=\"part\"\n\n--part\nContent-Type: text/plain\n\n"
                          "Low water at %2.\n--part\nContent-Type: text/plain; name=\"chart.txt\"\n"
                          "Content-Disposition: attachment; filename=\"chart.txt\"\n\nChart of the works\n--part--\n")
        .arg(subject)
        .arg(number);
}

class PostReaderJourney : public JourneyTest {
protected:
    // Creates the server under the repository's root and the group under the server, then commits
    // both. Their names have to match the rows that OpenGroup looks for in the tree.
    void AddServerWithGroup(quint16 port)
    {
        const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
        const auto root = FindItem({ reposId, GetReposRootItemId(reposId) });
        ASSERT_TRUE(root);
        std::shared_ptr<IOxCvItem> server;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeDiscServer, root, QStringLiteral("Loopback News"), server, place);
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        std::shared_ptr<IOxCvItem> group;
        CreateChildItem(OxItemTypeDiscGroup, server, QStringLiteral("misc.test"), group, place);
        CommitUpdates();
    }

    // The group double-clicked in the navigation tree; its thread pane.
    TPaneDiscTree* OpenGroup()
    {
        // Returns null when the group has no tree row or no thread pane shows within ten seconds.
        // A pane that is shown but still empty when the time is up is returned all the same.
        ExpandTreeRow(QStringLiteral("Loopback News"));
        const QModelIndex row = TreeRow(QStringLiteral("misc.test"));
        if (!row.isValid())
            return nullptr;
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        TPaneDiscTree* pane = nullptr;
        QTest::qWaitFor(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane != nullptr && pane->Model()->rowCount() > 0;
            },
            10000);
        return pane;
    }

    // Double-clicks the thread row; the reader window that shows.
    static TFormPostReader* OpenRow(TPaneDiscTree* pane, const QString& subject)
    {
        // Searches the top-level rows for the exact subject and opens the first match. The wait
        // then takes any visible reader among the top-level windows, so no other reader should be
        // open when this is called.
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() != subject)
                continue;
            const QPoint at = pane->Tree()->visualRect(index).center();
            QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            TFormPostReader* reader = nullptr;
            QTest::qWaitFor(
                [&] {
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (auto* shown = qobject_cast<TFormPostReader*>(widget); shown && shown->isVisible())
                            reader = shown;
                    return reader != nullptr;
                },
                5000);
            return reader;
        }
        // ASSERT cannot be used in a function that returns a pointer, so the failure is recorded
        // here and the caller stops at the null.
        ADD_FAILURE() << "no row " << subject.toStdString();
        return nullptr;
    }

    // Opens the reader's menu from its menu bar and clicks the entry.
    static void ReaderMenu(TFormPostReader* reader, const QString& menuName, const QString& entry)
    {
        // The menu is found by its object name, such as "miFile", not by the title shown in the
        // menu bar; the entry is given by its text.
        OxClickMenuEntry(reader, reader->findChild<QMenu*>(menuName), entry);
    }
};

// A posting double-clicked in the thread tree shows in a reader window; Next
// article moves on, File > Save As writes the article as received; after a
// restart both postings are read and the window opens as it was left.
TEST_F(PostReaderJourney, APostingOpenedInItsWindowIsReadSavedAndKeepsItsPlace)
{
    TOxNntpPythonPeer peer(QJsonObject { { "articles",
        QJsonArray { QJsonObject { { "number", 1 }, { "text", ArticleText(1, QStringLiteral("Tide tables")) } },
            QJsonObject { { "number", 2 }, { "text", ArticleWithFile(2, QStringLiteral("Harbour works")) } } } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(AddServerWithGroup(peer.Port()));
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane";

    // A guarded pointer, because the window's destruction is itself checked twice below: after the
    // restart and after File > Close.
    QPointer<TFormPostReader> reader = OpenRow(pane, QStringLiteral("Harbour works"));
    ASSERT_TRUE(reader) << "no reader window";
    EXPECT_EQ(reader->HeaderBox(prbSubject)->text(), QStringLiteral("Harbour works"));
    EXPECT_TRUE(reader->ShownHtml().contains(QStringLiteral("Low water at 2.")));

    // The attachment pressed and moved with the mouse leaves as its file.
    QListWidget* strip = reader->Attachments();
    // The strip may fill after the window has shown, so both its single entry and its visibility
    // are waited for before the mouse is used on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->count() == 1 && strip->isVisible(); }, 5000));
    const QPoint from = strip->visualItemRect(strip->item(0)).center();
    // Qt counts a press and move as a drag only beyond the start distance. Twice that distance is
    // clearly past it: a distance of 10 gives a move of 20 pixels.
    OxPressAndMove(strip->viewport(), from, from + QPoint(QApplication::startDragDistance() * 2, 0));
    // A QDrag is a child of its source widget, so it can be found under the strip and its data
    // read without dropping it anywhere.
    const QList<QDrag*> drags = strip->findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1);
    const QList<QUrl> dragged = drags.first()->mimeData()->urls();
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(QFileInfo(dragged.first().toLocalFile()).fileName(), QStringLiteral("chart.txt"));
    QFile chart(dragged.first().toLocalFile());
    ASSERT_TRUE(chart.open(QIODevice::ReadOnly));
    EXPECT_EQ(chart.readAll().trimmed(), "Chart of the works");

    // Next article from the reader's tool bar.
    auto* bar = reader->findChild<QToolBar*>(QStringLiteral("ToolBar"));
    ASSERT_TRUE(bar);
    // This is the button that the tool bar made for the action; it would be null if the action
    // were not on the bar. The click goes to the button, so the bar's own wiring is tested too.
    QWidget* next = bar->widgetForAction(reader->NavAction(TOxDiscNav::NextArticle));
    ASSERT_TRUE(next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->isEnabled(); }, 3000));
    QTest::mouseClick(next, Qt::LeftButton);
    // The step leads from article 2 to article 1, so next here does not mean the next higher
    // number. The thread pane's current row has to move along with the reader.
    EXPECT_EQ(reader->HeaderBox(prbSubject)->text(), QStringLiteral("Tide tables"));
    EXPECT_EQ(pane->Tree()->currentIndex().data().toString(), QStringLiteral("Tide tables"));

    // File > Save As, the name typed into the file chooser.
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("tides.nws"));
    // The list of steps is shared with the poller. The guard empties it however the test ends,
    // also on a failed ASSERT, so no step is left waiting for a later dialog.
    auto steps = std::make_shared<QList<TOxDialogStep>>();
    const auto stopPolling = qScopeGuard([steps] { steps->clear(); });
    *steps << TOxDialogStep { [](QWidget* dialog) { return qobject_cast<QFileDialog*>(dialog) != nullptr; },
        [saved](QWidget* chooser) {
            // This is the object name of the input field in Qt's own file dialog. A native chooser
            // has no such child widget, and the step would fail here.
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            // Typing goes wrong if the chooser loses the focus meanwhile, so the field is compared
            // with the full path and retyped up to five times. Selecting the text first makes each
            // try replace the last one. Return is pressed even if the fifth try failed; the
            // missing file then shows it.
            for (int attempt = 0; attempt < 5 && name->text() != saved; ++attempt) {
                QApplication::setActiveWindow(chooser);
                name->setFocus();
                QTest::qWaitFor([name] { return name->hasFocus(); }, 2000);
                name->selectAll();
                QTest::keyClicks(name, saved);
                QTest::qWait(300);
            }
            QTest::keyClick(name, Qt::Key_Return);
        } };
    // Polling starts before the menu entry is clicked, so that the chooser finds its answer
    // waiting when it opens.
    OxPollDialogSteps(steps, QStringLiteral("PostReaderJourney-"));
    ASSERT_NO_FATAL_FAILURE(ReaderMenu(reader, QStringLiteral("miFile"), QStringLiteral("Save As...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saved); }, 10000)) << "nothing saved";
    // Zero means that each step met its dialog. The file alone would not show that.
    EXPECT_EQ(OxDialogStepsMissed(*steps), 0);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // NNTP sends lines ending in CR and LF, and the article is to be saved as received. The
    // expected text therefore gets its bare line feeds replaced before the comparison.
    EXPECT_EQ(QString::fromLatin1(file.readAll()),
        ArticleText(1, QStringLiteral("Tide tables")).replace(u'\n', QStringLiteral("\r\n")));
    Shot(QStringLiteral("reader"));

    // Ctrl+G answers the posting shown.
    QApplication::setActiveWindow(reader);
    // With the focus in the article view, as after reading, the shortcut still has to reach the
    // reader window.
    reader->Browser()->setFocus();
    QTest::keyClick(reader, Qt::Key_G, Qt::ControlModifier);
    TFormPostEditor* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* shown = qobject_cast<TFormPostEditor*>(widget); shown && shown->isVisible())
                    editor = shown;
            return editor != nullptr;
        },
        5000))
        << "no editor";
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Tide tables"));
    AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("Yes"));
    editor->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); }, 3000));

    // The user sizes the window and leaves the program with it open.
    reader->resize(611, 433);
    // Lets the window system and the event loop carry the new size through before the program is
    // ended.
    QTest::qWait(100);

    ASSERT_NO_FATAL_FAILURE(Restart());
    // The pointer is null only if the reader was really destroyed with the first run and not just
    // hidden.
    EXPECT_TRUE(reader.isNull()) << "the window outlived the program";
    pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane after the restart";
    // Both count as read: "Harbour works" was opened by double-click and "Tide tables" through
    // Next article. The status text arrives some time after the group opens, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Window().statusBar()->currentMessage() == QStringLiteral("2 messages, 0 unread."); }, 10000))
        << Window().statusBar()->currentMessage().toStdString();
    reader = OpenRow(pane, QStringLiteral("Harbour works"));
    ASSERT_TRUE(reader) << "no reader window after the restart";
    // The size set before the restart has to come back on a new window, even though it shows a
    // different posting than the one last read.
    EXPECT_EQ(reader->size(), QSize(611, 433));
    Shot(QStringLiteral("after restart"));
    ASSERT_NO_FATAL_FAILURE(ReaderMenu(reader, QStringLiteral("miFile"), QStringLiteral("Close")));
    // Close has to destroy the window, not only hide it, for the guarded pointer to become null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.isNull(); }, 5000)) << "the window stays";
}

} // namespace
