/*
 * Runs the program through mouse and menu against small NNTP peers that serve prepared articles,
 * and checks the toolbar, the editor and the preview of a discussion group. Each test first starts
 * its peer, then the program, then adds a server item at the peer's port, because the port is
 * known only once the peer runs. OpenGroup then yields the thread pane, and clicks on its rows
 * fill the preview or enable the reply tools. Pointers to panes belong to one program run, so
 * after Restart they have to be fetched again.
 */
#include "OxBrowserHost.h"
#include "OxFormMain.h"
#include "OxFormPostEditor.h"
#include "OxPaneDiscTree.h"
#include "OxPanePageCtrls.h"
#include "OxPanePostPreview.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxJourney.h"
#include "support/OxNntpPythonPeer.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Builds one article entry for the peer. The blank line after the Content-Type header ends the
// headers, and the HTML follows as the body. The number serves both as the article's number and in
// its Message-ID, so two articles of one peer need different numbers.
QJsonObject HtmlArticle(int number, const QString& subject, const QString& html)
{
    // The chained arg() calls fill the lowest marker left, so a subject that itself held %1, %2 or
    // %3 would be filled in by the later calls. The HTML goes in last and may hold percent signs.
    return QJsonObject { { "number", number },
        { "text",
            QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                           "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n"
                           "MIME-Version: 1.0\nContent-Type: text/html; charset=UTF-8\n\n%3\n")
                .arg(subject)
                .arg(number)
                .arg(html) } };
}

// Helpers that return a value use EXPECT or give back null, since ASSERT compiles only in
// functions returning void. Callers therefore have to test the returned pointer before using it.
class PostPreviewJourney : public JourneyTest {
protected:
    // Opens the group by a click and a double-click on its tree row, then waits up to ten seconds
    // for a thread pane with at least one row. The wait's result is not looked at: for a group
    // that stays empty the pane is still returned, after the full ten seconds. Null means that no
    // thread pane was shown.
    TPaneDiscTree* OpenGroup(
        const QString& server = QStringLiteral("Loopback News"), const QString& group = QStringLiteral("misc.test"))
    {
        EXPECT_NO_FATAL_FAILURE(ExpandTreeRow(server));
        const QModelIndex row = TreeRow(group);
        EXPECT_TRUE(row.isValid());
        const QPoint at = Tree()->visualRect(row).center();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        TPaneDiscTree* pane = nullptr;
        // The pane is looked up anew in each round, as it may appear, or be filled, only some time
        // after the double-click.
        OxWaitUntil(
            [&] {
                pane = OxFindShown<TPaneDiscTree>(&Window());
                return pane && pane->Model()->rowCount() > 0;
            },
            10000);
        return pane;
    }

    // A second server item at the port, holding the group.
    static void AddServer(quint16 port, const QString& name, const QString& groupName)
    {
        // The server goes directly under the root item of the default repository, and the group
        // under the server. A failed ASSERT here leaves only this helper, so the caller wraps the
        // call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
        const auto root = FindItem({ reposId, GetReposRootItemId(reposId) });
        ASSERT_TRUE(root);
        std::shared_ptr<IOxCvItem> server;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeDiscServer, root, name, server, place);
        // The reference cast throws std::bad_cast if the new item is no discussion server, so a
        // wrong item type cannot go on unnoticed.
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        std::shared_ptr<IOxCvItem> group;
        CreateChildItem(OxItemTypeDiscGroup, server, groupName, group, place);
        // Comes last, once host, port and group are all set, so that they are committed together.
        CommitUpdates();
    }

    // The title above the split view's pages.
    QString SplitTitle()
    {
        auto* label = Window().findChild<QLabel*>(QStringLiteral("PnSplitTitle"));
        return label ? label->text() : QStringLiteral("(no title)");
    }

    // The caption of the preview's tab, as the user reads it.
    QString PreviewTabText(TPanePostPreview* preview)
    {
        // The tab's page is the preview's parent widget, not the preview itself, so the parent is
        // what indexOf has to look for. It gives -1 when the parent is no page of these tabs.
        QTabWidget* tabs = Window().PanePageCtrls()->PgCtlAux();
        const int index = tabs->indexOf(preview->parentWidget());
        return index < 0 ? QStringLiteral("(not docked)") : tabs->tabText(index);
    }

    // Finds the first top-level row whose text equals the subject exactly. Replies nested below a
    // row are not searched, and an invalid index means no match.
    static QModelIndex Row(TPaneDiscTree* pane, const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            if (pane->Model()->index(row, 0).data().toString() == subject)
                return pane->Model()->index(row, 0);
        return {};
    }

    // Clicks the middle of the row as it lies in the viewport. Nothing is scrolled first, so the
    // row has to be in view.
    static void ClickRow(TPaneDiscTree* pane, const QString& subject)
    {
        const QModelIndex row = Row(pane, subject);
        ASSERT_TRUE(row.isValid()) << "no row " << subject.toStdString();
        QTest::mouseClick(
            pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, pane->Tree()->visualRect(row).center());
    }

    // The shown tool button of the action, wherever the window put it.
    QToolButton* ToolButton(const QString& actionName)
    {
        // Polls for up to five seconds, as the button may show only after its pane does. Buttons
        // are matched by the object name of their default action, not by their caption, and hidden
        // ones are passed over. If several match, the last one found is returned; if none does,
        // null.
        QToolButton* found = nullptr;
        OxWaitUntil(
            [&] {
                for (QToolButton* button : Window().findChildren<QToolButton*>())
                    if (button->isVisible() && button->defaultAction()
                        && button->defaultAction()->objectName() == actionName)
                        found = button;
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Waits for the idle-time update that enables or disables the button.
    static bool ButtonEnabled(QToolButton* button, bool enabled)
    {
        return OxWaitUntil([&] { return button->isEnabled() == enabled; }, 5000);
    }

    // Looks through the top-level windows for a visible editor, for up to five seconds. With two
    // editors open it would return whichever comes last in the list, so the tests close each
    // editor before they open the next.
    static TFormPostEditor* ShownEditor()
    {
        TFormPostEditor* editor = nullptr;
        OxWaitUntil(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* shown = qobject_cast<TFormPostEditor*>(widget); shown && shown->isVisible())
                        editor = shown;
                return editor != nullptr;
            },
            5000);
        return editor;
    }

    // Closed as its window's close button does, its content discarded; gone
    // once closed.
    void CloseEditor(TFormPostEditor* editor)
    {
        // The guarded pointer turns null when the editor is destroyed, which is how the wait below
        // tells a deleted window from one merely hidden. The answer to the question is arranged
        // before close(), because the question comes up while closing.
        QPointer<TFormPostEditor> shown(editor);
        AnswerNextDialog(QStringLiteral("discard its content"), QStringLiteral("Yes"));
        editor->close();
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                // Plain event processing in a local loop does not deliver deferred deletes, so
                // they are sent here. Without this an editor released by deleteLater could stay
                // alive until the wait ran out.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !shown;
            },
            5000));
    }
};

// New Message and Reply to Group from the discussion toolbar and the rows'
// pop-up menu, each enabled where it applies.
TEST_F(PostPreviewJourney, NewMessageAndReplyAreReachedFromTheToolbarAndTheRowsMenu)
{
    // The group line has the form of the NNTP active list: name, highest number, lowest number,
    // and y for posting allowed. "misc.test 2 1 y" thus fits articles 1 and 2; a further article
    // needs a higher first number.
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles",
            QJsonArray { HtmlArticle(1, QStringLiteral("Tide tables"), QStringLiteral("<p>Low water</p>")),
                HtmlArticle(2, QStringLiteral("Harbour works"), QStringLiteral("<p>Closed</p>")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer.Port()));
    // No group shown yet: both are there and disabled.
    ASSERT_TRUE(MenuEntries(QStringLiteral("Actions")).contains(QStringLiteral("Reply to Group")));
    // With true the list holds the enabled entries only. Reply to Group was found in the full list
    // just before, so its absence here means that it is disabled, not missing.
    const QStringList enabled = MenuEntries(QStringLiteral("Actions"), true);
    EXPECT_FALSE(enabled.contains(QStringLiteral("New Message..."))) << enabled.join(u'|').toStdString();
    EXPECT_FALSE(enabled.contains(QStringLiteral("Reply to Group")));
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane";
    pane->Tree()->setFocus();

    QToolButton* newPost = ToolButton(QStringLiteral("actDiscNewPost"));
    QToolButton* reply = ToolButton(QStringLiteral("actDiscReply"));
    ASSERT_TRUE(newPost && reply) << "no discussion tools";
    EXPECT_TRUE(ButtonEnabled(newPost, true));
    // No row focused yet: nothing to reply to.
    Shot(QStringLiteral("discussion tools"));

    QTest::mouseClick(newPost, Qt::LeftButton);
    TFormPostEditor* editor = ShownEditor();
    ASSERT_TRUE(editor) << "New Message opened no editor";
    // The open group is filled in as the newsgroup, while the subject stays empty because a new
    // message answers no posting.
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    EXPECT_TRUE(editor->Subject()->text().isEmpty());
    CloseEditor(editor);

    ASSERT_NO_FATAL_FAILURE(ClickRow(pane, QStringLiteral("Harbour works")));
    // The click on the row enables the button with a delay, so the test waits for it; a mouse
    // click on a button still disabled would do nothing.
    ASSERT_TRUE(ButtonEnabled(reply, true));
    QTest::mouseClick(reply, Qt::LeftButton);
    editor = ShownEditor();
    ASSERT_TRUE(editor) << "Reply to Group opened no editor";
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Harbour works"));
    CloseEditor(editor);

    // The rows' pop-up menu.
    const QPoint at = pane->Tree()->visualRect(Row(pane, QStringLiteral("Tide tables"))).center();
    // Moves the current row from "Harbour works" to "Tide tables", so the subject checked below
    // shows that the pop-up's command answers the row under the pointer and not the one replied to
    // before.
    QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const QStringList entries = PopupEntries(pane->Tree()->viewport(), at);
    EXPECT_TRUE(entries.contains(QStringLiteral("Reply to Group"))) << entries.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(PopupMenu(pane->Tree()->viewport(), at, QStringLiteral("Reply to Group")));
    editor = ShownEditor();
    ASSERT_TRUE(editor) << "the pop-up's Reply to Group opened no editor";
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Tide tables"));
    CloseEditor(editor);
    // New Message from the Actions menu with the same group.
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Actions > New Message...")));
    editor = ShownEditor();
    ASSERT_TRUE(editor) << "Actions > New Message opened no editor";
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    CloseEditor(editor);
}

// Words selected with the mouse in the previewed article become the posting's keyword
// from Insert > Add keyword for this item; undo takes it away, redo puts it
// back, and after a restart the keyword index finds the posting under it.
TEST_F(PostPreviewJourney, WordsSelectedInThePreviewBecomeAKeywordTheIndexListsAfterARestart)
{
    // The word stands in a span of its own with an id, so that the script below can find its
    // place, and its large type gives the mouse a wide target.
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 1 1 y" } },
        { "articles",
            QJsonArray { HtmlArticle(1, QStringLiteral("Beacons"),
                QStringLiteral("<p>Lights along the coast:</p><p><span id=\"word\" "
                               "style=\"font-size:40px\">Lighthouse</span></p>")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer.Port()));
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane";
    ASSERT_NO_FATAL_FAILURE(ClickRow(pane, QStringLiteral("Beacons")));
    auto* preview = OxFindShown<TPanePostPreview>(&Window());
    ASSERT_TRUE(preview) << "no preview pane";
    // The page loads asynchronously. Its layout can be measured, and the word found by its id,
    // only once the article is complete.
    ASSERT_TRUE(OxWaitUntil([&] { return preview->IsComplete(); }, 30000));
    const TOxRQId posting = preview->ShownPostingRQId();
    ASSERT_NE(posting, NullRQId);
    // Looks the posting up again at each call and steps through its extensions, filtered to
    // keywords by the bit mask. The waits below can therefore follow the count from 1 to 0 on undo
    // and back to 1 on redo.
    const auto keywordCount = [&] {
        int count = 0;
        const auto extensions = FindItem(posting, true)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            ++count;
        return count;
    };

    // Where the word lies, read from the page; the double-click is the user's.
    const QStringList place = OxRunInAgentWorld(*preview->Browser(),
        QStringLiteral("var r = document.getElementById('word').getBoundingClientRect();"
                       "Math.round(r.left + 30) + ',' + Math.round(r.top + r.height / 2)"))
                                  .toString()
                                  .split(u',');
    // The script answers "x,y". An empty answer splits into a single part, so this check also
    // stops the test when the script gave nothing.
    ASSERT_EQ(place.size(), 2);
    // A web view takes its input through its focus proxy, the child widget that draws the page.
    // Mouse events sent to the view itself would not reach the article.
    QWidget* keys = preview->Browser()->View()->focusProxy();
    ASSERT_TRUE(keys);
    keys->setFocus();
    // Dragged across the word from its left edge past its end.
    const QPoint start(place[0].toInt() - 28, place[1].toInt());
    // The script gave the left edge plus 30, so minus 28 starts the drag 2 pixels inside the word.
    // With the left edge at 8 it answers 38, the press is at 10, and ten steps of 30 end at 310.
    // Page coordinates serve directly as widget coordinates, which needs an unzoomed page.
    QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(keys, start + QPoint(step * 30, 0), 20);
    QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier, start + QPoint(300, 0), 20);
    // The selection comes back from the page with a delay, hence the wait. The text is trimmed
    // because a drag past the word's end may take white space along.
    ASSERT_TRUE(
        OxWaitUntil([&] { return preview->SelectedArticleText().trimmed() == QLatin1String("Lighthouse"); }, 10000))
        << preview->SelectedArticleText().toStdString() << " at " << place.join(u',').toStdString();
    Shot(QStringLiteral("words selected in the preview"));

    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Insert > Add keyword for this item")));
    ASSERT_TRUE(OxWaitUntil([&] { return keywordCount() == 1; }, 5000));
    // The undo entry's text goes on with the name of the command, so it is found by its first word
    // and then used in full as the menu path.
    const QStringList edit = MenuEntries(QStringLiteral("Edit"), true);
    QString undo;
    for (const QString& entry : edit)
        if (entry.startsWith(QStringLiteral("Undo")))
            undo = entry;
    ASSERT_FALSE(undo.isEmpty()) << edit.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > ") + undo));
    EXPECT_TRUE(OxWaitUntil([&] { return keywordCount() == 0; }, 5000));
    // The Edit menu is read again, since the undo has just changed its entries and the earlier
    // list no longer holds.
    QString redo;
    for (const QString& entry : MenuEntries(QStringLiteral("Edit"), true))
        if (entry.startsWith(QStringLiteral("Redo")))
            redo = entry;
    ASSERT_FALSE(redo.isEmpty());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("Edit > ") + redo));
    EXPECT_TRUE(OxWaitUntil([&] { return keywordCount() == 1; }, 5000));

    ASSERT_NO_FATAL_FAILURE(Restart());
    const QStringList found = OxKeywordResults(&Window(), QStringLiteral("Lighthouse"));
    // A result line has fields parted by '|'. The subject must equal a whole field, so a longer
    // text that merely contains "Beacons" does not count.
    ASSERT_EQ(found.size(), 1) << found.join(u'/').toStdString();
    EXPECT_TRUE(found.first().split(u'|').contains(QStringLiteral("Beacons"))) << found.first().toStdString();
    Shot(QStringLiteral("posting under its keyword after restart"));
}

} // namespace

namespace {

// The preview's caption, its tab and the title above it name the posting
// shown; a group without postings opened in the pane empties the preview,
// and nothing there names the other group's posting any more.
TEST_F(PostPreviewJourney, ThePreviewsCaptionFollowsTheShownPostingAndGoesWithAnotherGroup)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 1 1 y" } },
        { "articles", QJsonArray { HtmlArticle(1, QStringLiteral("Tide tables"), QStringLiteral("<p>Low</p>")) } } });
    // This peer serves a group without any article, so opening it leaves the thread pane with no
    // rows.
    TOxNntpPythonPeer other(QJsonObject { { "group", "misc.other" }, { "articles", QJsonArray {} } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    ASSERT_NE(other.Port(), 0) << other.ErrorText().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OxAddLoopbackNewsServer(peer.Port()));
    ASSERT_NO_FATAL_FAILURE(AddServer(other.Port(), QStringLiteral("Other News"), QStringLiteral("misc.other")));

    // What the user reads about the preview once it shows the subject.
    TPanePostPreview* preview = nullptr;
    // Waits until the subject label shows the given text, then reads four places in this order:
    // label, window title, tab and split title. The last three are not waited for, so they have to
    // change together with the label. After a timeout the texts are returned as they stand, so the
    // comparison shows what differs; without a preview the list is empty. The pane is looked up in
    // each round, which lets the lambda work after a restart too.
    const auto captionsNaming = [&](const QString& subject) {
        OxWaitUntil(
            [&] {
                preview = OxFindShown<TPanePostPreview>(&Window());
                return preview && preview->SubjectLabel()->text() == subject;
            },
            10000);
        if (!preview)
            return QStringList();
        return QStringList { preview->SubjectLabel()->text(), preview->windowTitle(), PreviewTabText(preview),
            SplitTitle() };
    };
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane) << "no discussion pane";
    ASSERT_NO_FATAL_FAILURE(ClickRow(pane, QStringLiteral("Tide tables")));
    const QString tide = QStringLiteral("Tide tables");
    EXPECT_EQ(captionsNaming(tide), (QStringList { tide, tide, tide, tide }));
    Shot(QStringLiteral("caption of the posting"));

    ASSERT_NO_FATAL_FAILURE(ExpandTreeRow(QStringLiteral("Other News")));
    // OpenGroup is not used here, because it waits for rows and this group never gets any. The
    // group opens in the pane already shown, so that pane's model has to run empty.
    const QPoint at = Tree()->visualRect(TreeRow(QStringLiteral("misc.other"))).center();
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(OxWaitUntil([&] { return pane->Model()->rowCount() == 0; }, 10000));
    const QString preview0 = QStringLiteral("Preview");
    // With no posting shown, the window title and the tab fall back to "Preview", while the
    // subject label and the split title become empty.
    EXPECT_EQ(captionsNaming(QString()), (QStringList { QString(), preview0, preview0, QString() }));
    Shot(QStringLiteral("caption after another group"));

    // After a restart the group's posting is named again when shown.
    ASSERT_NO_FATAL_FAILURE(Restart());
    // The old pane went with the program's first run, so the pointer is set anew before the row is
    // clicked.
    pane = OpenGroup();
    ASSERT_TRUE(pane);
    ASSERT_NO_FATAL_FAILURE(ClickRow(pane, tide));
    EXPECT_EQ(captionsNaming(tide), (QStringList { tide, tide, tide, tide }));
}

} // namespace
