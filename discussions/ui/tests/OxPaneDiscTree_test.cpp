// The discussion tree pane in the assembled window, over a real repository and
// the scripted news server on loopback.
#include "OxMainActions.h"
#include "OxFormPostReader.h"
#include "OxPaneDiscTree.h"
#include "OxPanePostPreview.h"
#include "OxUDiscPreviewLink.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUBaseCmdH.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUQuickTable.h"
#include "support/OxMainWindowTest.h"
#include "support/OxNntpPythonPeer.h"
#include "support/OxRefusingCmdServices.h"

#include <QAction>
#include <QApplication>
#include <QTextBrowser>
#include <QFileInfo>
#include <QPrinter>
#include <QProgressBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

namespace {

QJsonObject Article(int number, const QString& subject, const QString& refs = {})
{
    QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                                  "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n")
                       .arg(subject)
                       .arg(number);
    // References has to go in before the blank line that ends the headers; the leading newline of
    // the "\nBody\n" text added below makes that blank line.
    if (!refs.isEmpty())
        text += QStringLiteral("References: %1\n").arg(refs);
    return QJsonObject { { "number", number }, { "text", text + QStringLiteral("\nBody\n") } };
}

// Three threads, the second with a reply.
QJsonObject SmallGroup()
{
    // Four postings but three top rows: article 3 refers to article 2 and hangs below it. Tests
    // therefore expect 3 where rows are counted and 4 where messages are counted.
    return QJsonObject { { "articles",
        QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")),
            Article(3, QStringLiteral("Re: Second"), QStringLiteral("<2@peer.test>")),
            Article(4, QStringLiteral("Third")) } } };
}

// Fixture for a window with one server and one group. A test starts its peer first, because
// AddGroup needs the port, then calls Start, AddGroup and Open in that order.
class PaneDiscTreeTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    // A server item at the port (enabled unless said) holding "misc.test".
    void AddGroup(quint16 port, bool enabled = true)
    {
        // The caption matters: the test with the disabled server looks for it in the message shown
        // to the user.
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(enabled);
        // The relationship that holds the group under the server is kept in groupPlace, since
        // OpenItem takes the place of an item and not the item itself.
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
    }

    // Opens the group through the command handler, as the window would, and returns the shared
    // tree pane. The check is an EXPECT because ASSERT macros can't be used in a function that
    // returns a value, so callers assert the pointer again. Tests read the status bar right after
    // this call, so they rely on the download being over when OpenItem returns.
    TPaneDiscTree* Open()
    {
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        TPaneDiscTree* pane = DiscCmdH()->TreePane();
        EXPECT_NE(pane, nullptr);
        return pane;
    }

    // Subjects of the top rows only, so replies are left out. Sorting makes the comparison
    // independent of the order in which the pane shows its threads.
    QStringList TopSubjects(TPaneDiscTree* pane)
    {
        QStringList subjects;
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            subjects << pane->Model()->index(row, 0).data().toString();
        subjects.sort();
        return subjects;
    }

    // Looks the posting up in the group's repository, so tests check what was stored and not what
    // the pane shows. The id must name an existing posting; an item of another type ends in
    // std::bad_cast.
    IOxCvDiscPostingItem& Posting(const QString& id)
    {
        auto item = FindItem({ group->GetRepositoryId(), id }, true);
        return dynamic_cast<IOxCvDiscPostingItem&>(*item);
    }

    // The action is updated before it is read, so that the answer fits the present focus and not
    // the last time the window refreshed its actions.
    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }

    // Gives the tree the keyboard focus and makes the row current; the thread commands depend on
    // both. Only top rows are searched, so a reply such as "Re: Second" can't be reached this way.
    // A missing subject is recorded as a failure, but the test goes on with the row that was
    // current before.
    void FocusRow(TPaneDiscTree* pane, const QString& subject)
    {
        pane->Tree()->setFocus();
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            if (pane->Model()->index(row, 0).data().toString() == subject) {
                pane->Tree()->setCurrentIndex(pane->Model()->index(row, 0));
                return;
            }
        ADD_FAILURE() << "no row " << subject.toStdString();
    }

    IOxCvItemPtr server;
    IOxCvItemPtr group;
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

TEST_F(PaneDiscTreeTest, AGroupOpensAsATabDownloadsItsThreadsAndMarksRowsRead)
{
    TOxNntpPythonPeer peer(SmallGroup());
    // A port of 0 means the peer did not come up; its own error text is then printed with the
    // failure.
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    EXPECT_EQ(TopSubjects(pane), (QStringList { "First", "Second", "Third" }));
    // The message count includes the reply, so it is 4 although the tree has three top rows.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("4 messages, 4 unread."));
    EXPECT_TRUE(pane->isVisible());

    // The thread commands follow the focus into the pane.
    FocusRow(pane, QStringLiteral("Second"));
    EXPECT_TRUE(Enabled(QStringLiteral("actDiscGetNewHeaders")));
    EXPECT_TRUE(Enabled(QStringLiteral("actDiscMarkMsgRead")));
    const QString second = pane->GetFocusedPostingId();
    // Marks the whole thread: "Second" and its reply are two postings, so unread goes from 4 to 2.
    Trigger(QStringLiteral("actDiscMarkConvRead"));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("4 messages, 2 unread."));
    EXPECT_FALSE(Posting(second).GetIsUnread());
    // The reply below, never shown, was marked with its thread.
    TOxQTDiscPostingRecList replies;
    // The reply is taken from the store and not from the model, because its thread has not been
    // opened in the tree.
    pane->Store()->PostingChildren(second, replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(Posting(replies[0]->Id).GetIsUnread());
    // Unlike the thread command, this one touches the focused posting alone, so unread goes from 2
    // to 3 and the reply stays read.
    Trigger(QStringLiteral("actDiscMarkMsgUnread"));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("4 messages, 3 unread."));
    // A picture of the window is saved only when the environment variable names a folder; ordinary
    // runs skip it.
    if (qEnvironmentVariableIsSet("CORVELLE_SCREENSHOT_DIR"))
        window->grab().save(QDir(qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR")).filePath("PaneDiscTree.png"));

    // Nothing new on the server: Get New Messages adds nothing.
    Trigger(QStringLiteral("actDiscGetNewHeaders"));
    EXPECT_EQ(pane->Model()->rowCount(), 3);
    EXPECT_EQ(group->GetId(), pane->GetGroupItemRQId().EntityId);
}

TEST_F(PaneDiscTreeTest, RightAndLeftOpenAThreadFromTheRepositoryAndWalkIt)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    // Rows from the quick table: the reply loads from the repository when its thread opens.
    pane->CloseGroup();
    DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
    FocusRow(pane, QStringLiteral("Second"));
    QTreeView* tree = pane->Tree();
    // A plain QModelIndex is not updated when rows move. It can be used through all the steps
    // because the reply is added below this row and the top rows stay where they are.
    const QModelIndex thread = tree->currentIndex();
    // The thread must announce a child before the reply is loaded, or the view would offer nothing
    // to expand.
    EXPECT_TRUE(pane->Model()->hasChildren(thread));
    EXPECT_TRUE(thread.data(TOxDiscTreeModel::BoldRole).toBool());
    // The first Right opens the thread and stays on it, the second steps down to the reply. The
    // first Left steps back up with the thread still open, and only the second Left closes it.
    const struct {
        Qt::Key Key;
        const char* Focused;
        bool Expanded;
    } steps[] = {
        { Qt::Key_Right, "Second", true },
        { Qt::Key_Right, "Re: Second", true },
        { Qt::Key_Left, "Second", true },
        { Qt::Key_Left, "Second", false },
    };
    for (const auto& step : steps) {
        QTest::keyClick(tree, step.Key);
        EXPECT_EQ(tree->currentIndex().data().toString(), QLatin1String(step.Focused));
        EXPECT_EQ(tree->isExpanded(thread), step.Expanded) << step.Focused;
    }
    // The reply is still loaded after the thread was closed: collapsing hides the row without
    // removing it from the model.
    EXPECT_EQ(pane->Model()->rowCount(thread), 1);
}

TEST_F(PaneDiscTreeTest, AThousandArticlesOpenWithAGapThatGetMissingMessagesFills)
{
    // The peer makes up 1000 articles itself. The first open takes the newest 300, numbers 701 to
    // 1000, and leaves 700 as a gap.
    TOxNntpPythonPeer peer(QJsonObject { { "generate", 1000 } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    // The download shows its progress in the window's status bar and progress bar.
    QStringList texts;
    int largestMax = 0;
    // The window's own handlers are kept and called from the replacements. Without that the status
    // bar would stay at the text of the first download and the later checks would fail.
    const auto status = pane->OnStatusText;
    const auto progress = pane->OnProgress;
    pane->OnStatusText = [&](const QString& text) {
        texts << text;
        status(text);
    };
    pane->OnProgress = [&](int position, int max) {
        largestMax = std::max(largestMax, max);
        progress(position, max);
    };
    EXPECT_EQ(window->statusBar()->currentMessage(),
        QStringLiteral("300 messages, 300 unread. 700 messages not downloaded."));
    // Article 1000 is the newest, so it is sure to be among the first 300 rows.
    FocusRow(pane, QStringLiteral("Article 1000"));
    Trigger(QStringLiteral("actDiscGetMissingHeaders"));
    // The second batch takes the 300 articles next to the gap's upper end, 401 to 700, so 600 are
    // stored and 400 remain.
    EXPECT_EQ(window->statusBar()->currentMessage(),
        QStringLiteral("600 messages, 600 unread. 400 messages not downloaded."));
    EXPECT_EQ(pane->Model()->rowCount(), 600);
    // Progress counts within the batch, so both the text and the largest maximum end at 300 and
    // not at 600 or 1000.
    EXPECT_TRUE(texts.contains(QStringLiteral("Downloading message 300 of 300"))) << texts.mid(0, 3).join('|').toStdString();
    EXPECT_EQ(largestMax, 300);
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    ASSERT_NE(bar, nullptr);
    // The progress bar has to be hidden again once the download is over.
    EXPECT_FALSE(bar->isVisible());
    // The group keeps its numbers.
    auto& stored = dynamic_cast<IOxCvDiscGroupItem&>(*FindItem(group->GetRQId(), true));
    // The numbers must agree with one another: the gap 1-400 ends just below the low index 401,
    // and 401 to 1000 makes the 600 downloaded.
    EXPECT_EQ(stored.GetMsgGapList().SaveToCommaText(), QStringLiteral("1-400"));
    EXPECT_EQ(stored.GetNumDownloaded(), 600);
    EXPECT_EQ(stored.GetMsgIndexLow(), 401);
    EXPECT_EQ(stored.GetMsgIndexHigh(), 1000);
}

TEST_F(PaneDiscTreeTest, SelectAllAndOpenActOnThePaneRows)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    FocusRow(pane, QStringLiteral("Third"));
    Trigger(QStringLiteral("actSelectAll"));
    // Three ids for four postings: the reply under the unopened "Second" is not part of the
    // selection.
    EXPECT_EQ(pane->GetSelectedPostingIds().size(), 3);
    // Focus is set again so that Open acts on "Third" after the selection of all rows.
    FocusRow(pane, QStringLiteral("Third"));
    Trigger(QStringLiteral("actOpen"));
    // Opened in place beside the thread tree: the preview shows it, no window.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TFormPostReader*>(top) && top->isVisible());
    TPanePostPreview* preview = OxPostPreviewOf(pane);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->SubjectLabel()->text(), QStringLiteral("Third"));
}

TEST_F(PaneDiscTreeTest, SymbolClicksCycleTheThreadStateOnThePosting)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    FocusRow(pane, QStringLiteral("First"));
    const QString id = pane->GetFocusedPostingId();
    const QRect row = pane->Tree()->visualRect(pane->Tree()->currentIndex());
    // The click needs a y in the symbol panel's own coordinates. The row's centre is mapped from
    // the viewport to the pane, then the panel's top is taken off: a centre at 10 in a viewport 30
    // below the pane's top, with the panel at 20, gives 10 + 30 - 20 = 20.
    const int y = pane->Tree()->viewport()->mapTo(pane, row.center()).y() - pane->SymbolPanel()->y();
    // Starting from neither state, three clicks go to watched, to ignored and back to neither; the
    // two are not set together at any step.
    const struct {
        bool Watched;
        bool Ignored;
    } cycle[] = { { true, false }, { false, true }, { false, false } };
    for (const auto& step : cycle) {
        // An x of 30 falls in the column of the thread state, while the 5 used further down falls
        // in the attachment column.
        QTest::mouseClick(pane->SymbolPanel(), Qt::LeftButton, {}, QPoint(30, y));
        EXPECT_EQ(Posting(id).GetWatched(), step.Watched);
        EXPECT_EQ(Posting(id).GetIgnored(), step.Ignored);
        EXPECT_EQ(pane->IsFocusedThreadWatched(), step.Watched);
    }
    // A click on the attachment column does nothing.
    QTest::mouseClick(pane->SymbolPanel(), Qt::LeftButton, {}, QPoint(5, y));
    // The cycle ended at neither state, so one step too many would show up here as watched.
    EXPECT_FALSE(Posting(id).GetWatched());
}

TEST_F(PaneDiscTreeTest, RowsComeFromTheQuickTableWithTheServerStoppedAndFromTheRepositoryWithoutIt)
{
    // Held by pointer so that the server can be stopped in the middle of the test by resetting it.
    auto peer = std::make_unique<TOxNntpPythonPeer>(SmallGroup());
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    Start();
    AddGroup(peer->Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    // The group is closed before the table file is looked for and changed, so the pane is not
    // showing it meanwhile.
    pane->CloseGroup();
    const QString table = QuickTableFileName(pane->QuickTableFolder(), group->GetId());
    ASSERT_TRUE(QFile::exists(table));
    peer.reset();

    // The cases run in this order on the same file. After "missing" the table has to be written
    // anew, and "version 1" depends on that: it first checks that the file exists and carries
    // version 2.
    const struct {
        const char* Name;
        std::function<void()> Spoil;
    } cases[] = {
        { "kept", [] {} },
        { "missing", [&] { QFile::remove(table); } },
        { "version 1",
            [&] {
                // The same records in a table of the first version.
                QFile file(table);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                QByteArray bytes = file.readAll();
                // Guards the read of byte 6, which holds the version. A failed ASSERT in here
                // leaves the lambda only, and the loop goes on with the case.
                ASSERT_GT(bytes.size(), 6);
                ASSERT_EQ(bytes[6], char(2));
                bytes[6] = char(1);
                // readAll left the position at the end; without going back, the write would append
                // a second copy and leave the old version byte in place.
                file.seek(0);
                file.write(bytes);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Spoil();
        // The stopped server is said once; the rows stay.
        prompter.Answer(mrOk);
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        EXPECT_EQ(TopSubjects(pane), (QStringList { "First", "Second", "Third" }));
        TOxQTDiscPostingRecList rows;
        // Read while the group is still open, so the table has to be back in place by the end of
        // opening. It holds the three top rows; the reply is not among them.
        EXPECT_TRUE(LoadQuickTable(pane->QuickTableFolder(), group->GetId(), rows));
        EXPECT_EQ(rows.size(), 3u);
        pane->CloseGroup();
    }
}

TEST_F(PaneDiscTreeTest, APostingDeletedElsewhereLosesItsRowAndComesBackOnRestore)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    FocusRow(pane, QStringLiteral("Third"));
    const auto third = FindItem({ group->GetRepositoryId(), pane->GetFocusedPostingId() });
    // Moving to the trash works on the place of an item, so the holding relationship between the
    // group and the posting is looked up first.
    const auto place = third->GetParentRelationships().GetIterator(OxNaturesHolding);
    place->First();
    TOxRQIdList places;
    places.Add(place->GetCurrent()->GetRQId());
    TOxRQIdList trash;
    // Fills trash with the ids that RestoreItemsFromTrash takes further down, so the list has to
    // be kept.
    DiscCmdH()->MoveItemsToTrash(places, &trash);
    CommitUpdates();
    // The repository tells its observers after the commit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TopSubjects(pane) == QStringList { "First", "Second" }; }, 5000))
        << TopSubjects(pane).join(',').toStdString();

    TOxRQIdList restored;
    DiscCmdH()->RestoreItemsFromTrash(trash, &restored);
    CommitUpdates();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return TopSubjects(pane) == QStringList { "First", "Second", "Third" }; }, 5000))
        << TopSubjects(pane).join(',').toStdString();
}

TEST_F(PaneDiscTreeTest, DeletingRowsFromThePaneMovesTheirPostingsAwayAndUndoBringsThemBack)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    FocusRow(pane, QStringLiteral("First"));
    const QString first = pane->GetFocusedPostingId();
    // Delete asks for confirmation; the answer has to be waiting before the action is triggered.
    prompter.Answer(mrYes);
    Trigger(QStringLiteral("actDelete"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TopSubjects(pane) == QStringList { "Second", "Third" }; }, 5000))
        << TopSubjects(pane).join(',').toStdString();
    // The row is gone from the group, yet the store still finds the posting by its id. Undo needs
    // it to exist.
    EXPECT_TRUE(pane->Store()->Posting(first)) << "kept in Deleted Items";
    AppServices()->UndoCtlr().Undo();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return TopSubjects(pane) == QStringList { "First", "Second", "Third" }; }, 5000))
        << TopSubjects(pane).join(',').toStdString();
}

TEST_F(PaneDiscTreeTest, ABodyFetchedMakesTheAttachedFilesItemsOfThePostingAndFailuresAreTold)
{
    QJsonObject table = SmallGroup();
    QJsonArray articles = table["articles"].toArray();
    QJsonObject first = articles[0].toObject();
    first["text"] = first["text"].toString().replace(QStringLiteral("\nBody\n"),
        QStringLiteral("\nSee the table.\nbegin 644 tides.txt\n12&EG:\"!W871E<B P-CHQ,@H \n`\nend\n"));
    // Qt's JSON values are copies, so the changed article is put back into the array and the array
    // into the table; otherwise the peer would serve the old text.
    articles[0] = first;
    table["articles"] = articles;
    auto peer = std::make_unique<TOxNntpPythonPeer>(table);
    ASSERT_NE(peer->Port(), 0) << peer->ErrorText().toStdString();
    Start();
    AddGroup(peer->Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    FocusRow(pane, QStringLiteral("First"));
    const auto item = pane->Store()->Posting(pane->GetFocusedPostingId());
    // Fetches the body through the pane's reader and turns the encoded file in it into a child
    // item of the posting.
    ASSERT_TRUE(DiscCmdH()->GetAndParsePostingBody(item, &pane->NewsReader()));
    EXPECT_TRUE(Posting(item->GetId()).GetHasAttachments());
    const auto children = FindItem(item->GetRQId(), true)->GetChildRelationships().GetIterator(OxNaturesHolding);
    children->First();
    ASSERT_FALSE(children->IsDone());
    EXPECT_EQ(children->GetCurrent()->GetCaption(), QStringLiteral("tides.txt"));
    const auto file = std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(children->GetCurrent()->GetToItemRQId(), true));
    ASSERT_TRUE(file);
    // The size is that of the decoded file, not of the encoded lines in the article.
    EXPECT_EQ(file->GetFileSize(), 17);
    EXPECT_EQ(file->GetContentFileExtn(), QStringLiteral("txt"));
    // A second fetch reads the stored body and makes no second file.
    ASSERT_TRUE(DiscCmdH()->GetAndParsePostingBody(item, &pane->NewsReader()));
    // Still one child after the second parse; a fetch that added its files again would give 2.
    EXPECT_EQ(FindItem(item->GetRQId(), true)->GetChildCount(), 1);

    // An article the server does not have, and a server gone.
    auto gone = AddChild(group, OxItemTypeDiscPosting, QStringLiteral("Gone"));
    // No article of the peer has this Message-ID, so the server answers but can't deliver it.
    dynamic_cast<IOxCvDiscPostingItem&>(*gone).SetMsgId(QStringLiteral("gone@peer.test"));
    CommitUpdates();
    // Not focused: the preview would fetch its body.
    QString secondId;
    for (int row = 0; row < pane->Model()->rowCount(); ++row)
        if (pane->Model()->index(row, 0).data().toString() == QLatin1String("Second"))
            secondId = pane->Model()->index(row, 0).data(TOxDiscTreeModel::EntityIdRole).toString();
    const auto second = pane->Store()->Posting(secondId);
    ASSERT_TRUE(second);
    // The order matters: the missing article needs a running server, and the second case stops it
    // for good.
    const struct {
        const char* Name;
        std::shared_ptr<IOxCvItem> Posting;
        bool StopServer;
        const char* Told;
    } failures[] = {
        { "missing article", gone, false, "Error getting article from the discussion server." },
        { "server gone", second, true, "An error occurred communicating with the discussion server." },
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.Name);
        if (f.StopServer) {
            peer.reset();
            // Drops the connection the reader may still hold, so the next fetch has to connect
            // again and finds nobody listening.
            pane->NewsReader().Disconnect();
        }
        prompter.Answer(mrOk);
        EXPECT_FALSE(DiscCmdH()->GetAndParsePostingBody(f.Posting, &pane->NewsReader()));
        ASSERT_FALSE(prompter.Asked.isEmpty());
        // Only the start of the message is compared, which leaves room for details after it.
        EXPECT_TRUE(prompter.Asked.last().Text.startsWith(QLatin1String(f.Told))) << prompter.Asked.last().Text.toStdString();
    }
}

TEST_F(PaneDiscTreeTest, APostingPrintsWithoutRunningItsScriptsOrLoadingFromElsewhere)
{
    // Stands in for the outside world: it listens on a free loopback port and counts each
    // connection, closing it at once.
    QTcpServer spy;
    ASSERT_TRUE(spy.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&spy, &QTcpServer::newConnection, [&] {
        ++asked;
        delete spy.nextPendingConnection();
    });
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/").arg(spy.serverPort());
    QJsonObject table = SmallGroup();
    QJsonArray articles = table["articles"].toArray();
    QJsonObject first = articles[0].toObject();
    // An image, a stylesheet and a script all point at the spy; arg() fills in its address at
    // every %1. Any one of them being loaded would raise the count.
    first["text"] = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: First\n"
                                   "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n"
                                   "MIME-Version: 1.0\nContent-Type: text/html; charset=UTF-8\n\n"
                                   "<html><body><p>Harbour notice</p><img src=\"%1spy.png\">"
                                   "<link rel=\"stylesheet\" href=\"%1style.css\">"
                                   "<script>new Image().src='%1ran';</script></body></html>\n")
                        .arg(elsewhere);
    articles[0] = first;
    table["articles"] = articles;
    TOxNntpPythonPeer peer(table);
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    FocusRow(pane, QStringLiteral("First"));
    const auto item = pane->Store()->Posting(pane->GetFocusedPostingId());
    QTemporaryDir out;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.filePath(QStringLiteral("post.pdf")));
    // -1 means not finished; the callback sets 1 for success and 0 for failure, so the wait ends
    // either way and the next check tells them apart.
    int result = -1;
    DiscCmdH()->PrintPostingTo(item, &printer, {}, [&](bool ok) { result = ok ? 1 : 0; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result >= 0; }, 30000));
    EXPECT_EQ(result, 1);
    EXPECT_GT(QFileInfo(out.filePath(QStringLiteral("post.pdf"))).size(), 0);
    // Keeps the event loop running a little longer, so that a connection made late is still
    // counted. The count covers the preview of the focused posting as well as the printing.
    QTest::qWait(200);
    EXPECT_EQ(asked, 0) << "the page reached elsewhere";
}

// The user is told why the posting could not be made, not that the server
// could not be reached; what came before it is stored and counted, and the
// refused article comes with the next download.
TEST_F(PaneDiscTreeTest, APostingThatCannotBeMadeIsToldAndFetchedAgainLater)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    // Declared outside the block because the pane is used after the refusal has been lifted.
    TPaneDiscTree* pane = nullptr;
    {
        // The refusal lasts as long as this object. It must be gone before the second download,
        // which has to create the same posting.
        TOxRefusingCmdServices refusing;
        refusing.RefusedCaptions << QStringLiteral("Re: Second");
        prompter.Answer(mrOk);
        const int asked = prompter.Asked.size();
        pane = Open();
        ASSERT_TRUE(pane);
        // Exactly one message: the download stops at the refused article and does not go on to
        // complain about others.
        ASSERT_EQ(prompter.Asked.size(), asked + 1);
        EXPECT_TRUE(prompter.Asked.last().Text.contains(QStringLiteral("Error creating new item. Access denied.")))
            << prompter.Asked.last().Text.toStdString();
    }
    // "Third" is article 4 and comes after the refused article 3, so it is not there yet either.
    EXPECT_EQ(TopSubjects(pane), (QStringList { "First", "Second" }));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("2 messages, 2 unread."));
    auto& stored = dynamic_cast<IOxCvDiscGroupItem&>(*FindItem(group->GetRQId(), true));
    EXPECT_EQ(stored.GetNumDownloaded(), 2);
    // The high index stays at 2, the last article stored. Had it moved to 4, the next download
    // would start after the refused article and miss it.
    EXPECT_EQ(stored.GetMsgIndexHigh(), 2);

    FocusRow(pane, QStringLiteral("Second"));
    const int asked = prompter.Asked.size();
    Trigger(QStringLiteral("actDiscGetNewHeaders"));
    // The second download brings articles 3 and 4 without a message, and the total goes from 2 to
    // 4.
    EXPECT_EQ(prompter.Asked.size(), asked);
    EXPECT_EQ(TopSubjects(pane), (QStringList { "First", "Second", "Third" }));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("4 messages, 4 unread."));
}

TEST_F(PaneDiscTreeTest, GroupsWithoutAUsableServerShowNoDownload)
{
    TOxNntpPythonPeer peer(SmallGroup());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    // An imported server is not connected to; the user is told with its caption.
    AddGroup(peer.Port(), false);
    prompter.Answer(mrOk);
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_TRUE(prompter.Asked.last().Text.contains(QStringLiteral("\"Loopback News\""))) << prompter.Asked.last().Text.toStdString();
    EXPECT_EQ(pane->Model()->rowCount(), 0);
    EXPECT_TRUE(peer.Commands().isEmpty());

    // A group outside any server.
    std::shared_ptr<IOxCvRelationship> loose;
    // Placed directly under the root, this group has no server item above it from which a host
    // could be taken.
    AddChild(RootItem(), OxItemTypeDiscGroup, QStringLiteral("misc.loose"), &loose);
    prompter.Answer(mrOk);
    DiscCmdH()->OpenItem(loose, olocDefault, olmDefault, omodDefault);
    EXPECT_EQ(prompter.Asked.last().Text,
        QStringLiteral("No discussion server could be found for the specified discussion group."));
    // The same pane is used again, so it must not keep rows of another group when opening fails.
    EXPECT_EQ(pane->Model()->rowCount(), 0);
    EXPECT_FALSE(Enabled(QStringLiteral("actDiscGetNewHeaders")));
}

TEST_F(PaneDiscTreeTest, SetUpFailsWithItsCodeWhenAFolderCannotBeMade)
{
    Start();
    QString discussions;
    ASSERT_TRUE(GetAppFolder(afkDiscussions, discussions, true));
    // Each blocked folder has its own message, so the two cases show which step of SetUp failed.
    const struct {
        const char* Blocked;
        const char* Message;
    } cases[] = {
        { "newsmsgs", "OxPaneDiscTree: Error creating discussion posting directory." },
        { "QuickTables", "OxPaneDiscTree: Error creating discussion posting quick table directory." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Blocked);
        // Starts from an empty folder each time. The file left by the first case would otherwise
        // make the second fail at "newsmsgs" before it got to "QuickTables".
        QDir(discussions).removeRecursively();
        QDir().mkpath(discussions);
        // A file where the folder should be.
        QFile blocker(QDir(discussions).filePath(QLatin1String(c.Blocked)));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Made outside the window and owned here, so that SetUp can be called directly and its
        // exception caught.
        std::unique_ptr<TPaneDiscTree> pane(TFormOxBase::Create<TPaneDiscTree>());
        try {
            pane->SetUp();
            ADD_FAILURE() << "no error";
        } catch (const EOxCvException& error) {
            EXPECT_EQ(error.ErrorCode(), 300);
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QLatin1String(c.Message))) << error.what();
        }
    }
    // Removes the last blocking file, so that nothing run later finds a file where it needs a
    // folder.
    QDir(discussions).removeRecursively();
}

} // namespace
