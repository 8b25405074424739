// The preview pane beside the thread tree in the assembled window, over a
// real repository and the scripted news server on loopback.
#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxPaneDiscTree.h"
#include "OxPanePostPreview.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvExtension.h"
#include "OxUCvItemCollections.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscPreviewLink.h"
#include "OxUDiscussionsUi.h"
#include "OxUMainWindow.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxMainWindowTest.h"
#include "support/OxNntpPythonPeer.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

namespace {

QJsonObject Article(int number, const QString& subject, const QString& from = QStringLiteral("Bo <bo@peer.test>"))
{
    // Chained arg() calls fill the lowest remaining placeholder, so the subject goes to both %1
    // places, then the number to %2 and the sender to %3, whatever their order in the text. A
    // subject that itself held "%2" would be rewritten by the next call.
    const QString text = QStringLiteral("From: %3\nNewsgroups: misc.test\nSubject: %1\n"
                                        "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n"
                                        "\nBody of %1\n")
                             .arg(subject)
                             .arg(number)
                             .arg(from);
    return QJsonObject { { "number", number }, { "text", text } };
}

// An article of the given MIME headers and body as the peer serves it.
QJsonObject MimeArticle(int number, const QString& subject, const QString& mimeHeaders, const QString& body)
{
    // The MIME headers must end in a newline of their own: the "\n" after %3 then forms the blank
    // line that separates headers from body. Headers and body go in through a single arg() call,
    // so a percent sign inside the headers is not taken for the body's placeholder.
    const QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                                        "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n"
                                        "MIME-Version: 1.0\n%3\n%4\n")
                             .arg(subject)
                             .arg(number)
                             .arg(mimeHeaders, body);
    return QJsonObject { { "number", number }, { "text", text } };
}

QString PngBase64()
{
    // The width matters to the inline picture test, which waits until the page reports a natural
    // width of 24. Change both together.
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded picture can be read from there as soon
    // as save() returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QJsonObject ThreeArticles()
{
    return QJsonObject { { "articles",
        QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")),
            Article(3, QStringLiteral("Third"), QStringLiteral("ann@peer.test")) } } };
}

// Fixture for the preview tests. The order is fixed: a peer must be listening before AddGroup
// stores its port, Start must have run before Open uses the window, and FocusRow and Unread need
// the pane and group that Open and AddGroup leave in the members. StartServing does these steps in
// one call; tests that use a local peer do them by hand.
class PanePostPreviewTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
        // The preview measures reading time with this function instead of a real clock, so a test
        // decides how much time has passed by changing now.
        OxSetPostPreviewTicks([this] { return now; });
    }

    void TearDown() override
    {
        // The installed function holds a pointer to this fixture, so it is taken out before the
        // fixture is destroyed.
        OxSetPostPreviewTicks({});
        MainWindowTest::TearDown();
    }

    // Puts an enabled news server on the loopback address with one group beneath it, and commits
    // both so that the window can find them. The port has to be that of a running peer.
    void AddGroup(quint16 port)
    {
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(true);
        // The relationship that places the group under its server is kept because the group is
        // opened by that relationship, not by its item.
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
    }

    // Opens the group; the preview's clock is the test's.
    TPanePostPreview* Open()
    {
        // Opening the group is what brings up the tree pane, so the pane and its preview can only
        // be fetched after this call.
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        pane = DiscCmdH()->TreePane();
        EXPECT_NE(pane, nullptr);
        TPanePostPreview* preview = OxPostPreviewOf(pane);
        EXPECT_NE(preview, nullptr);
        // Nothing focused: each step below hands the preview a posting anew.
        pane->Tree()->setCurrentIndex(QModelIndex());
        return preview;
    }

    // The window over a peer serving the articles, the group opened; null
    // (with the failure) when the peer does not start.
    TPanePostPreview* StartServing(const QJsonArray& articles)
    {
        // The peer is held by the fixture rather than by this function, since articles are still
        // fetched from it after the preview has been returned.
        served = std::make_unique<TOxNntpPythonPeer>(QJsonObject { { "articles", articles } });
        EXPECT_NE(served->Port(), 0) << served->ErrorText().toStdString();
        // EXPECT_NE records the failure but does not stop, so the null return is what keeps the
        // rest from running against a dead port. Callers have to assert the result before using
        // it.
        if (served->Port() == 0)
            return nullptr;
        Start();
        AddGroup(served->Port());
        return Open();
    }

    // Focuses the row as a click does.
    void FocusRow(const QString& subject)
    {
        pane->Tree()->setFocus();
        // The first top-level row whose text equals the subject wins, so subjects within one test
        // must differ. Making a row current that is already current changes nothing in Qt, which
        // is why tests step to another row before returning to one.
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            if (pane->Model()->index(row, 0).data().toString() == subject) {
                pane->Tree()->setCurrentIndex(pane->Model()->index(row, 0));
                return;
            }
        ADD_FAILURE() << "no row " << subject.toStdString();
    }

    // Moves the clock and lets the pane's own timer look at it.
    void Advance(quint32 ms)
    {
        // Only the test's clock jumps by ms. The real wait stays at a quarter of a second, enough
        // event loop time for the pane's timer to fire and compare the new clock value, so
        // Advance(6000) does not take six seconds.
        now += ms;
        QTest::qWait(250);
    }

    // Answers from the posting's item, looked up by the repository and entity ids, and not from
    // how the tree draws the row.
    bool Unread(const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            if (pane->Model()->index(row, 0).data().toString() == subject) {
                const QString id = pane->Model()->index(row, 0).data(TOxDiscTreeModel::EntityIdRole).toString();
                auto item = FindItem({ group->GetRepositoryId(), id }, true);
                return dynamic_cast<IOxCvDiscPostingItem&>(*item).GetIsUnread();
            }
        ADD_FAILURE() << "no row " << subject.toStdString();
        // Reached only for a subject that has no row. The failure is already recorded, so the
        // value merely ends the function.
        return false;
    }

    // Milliseconds as the preview sees them. Advance alone moves the value on, so time stands
    // still between two calls however long the real steps take.
    quint32 now = 1000;
    std::unique_ptr<TOxNntpPythonPeer> served;
    TPaneDiscTree* pane = nullptr;
    IOxCvItemPtr server;
    // Supplies the repository id that Unread joins with a row's entity id to find the posting.
    IOxCvItemPtr group;
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

// On the test's clock First is shown at 1000 and left at 4000, so it gets three seconds. Third is
// shown from 4000, has three seconds at 7000 and reaches exactly five at 9000, where it turns
// read.
TEST_F(PanePostPreviewTest, APostingShownFiveSecondsIsMarkedReadAndOneLeftEarlierIsNot)
{
    TOxNntpPythonPeer peer(ThreeArticles());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPanePostPreview* preview = Open();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3 messages, 3 unread."));

    FocusRow(QStringLiteral("First"));
    EXPECT_EQ(preview->FromLabel()->text(), QStringLiteral("Bo [bo@peer.test]"));
    EXPECT_EQ(preview->SubjectLabel()->text(), QStringLiteral("First"));
    EXPECT_FALSE(preview->DateLabel()->text().isEmpty());
    EXPECT_TRUE(preview->ReadTimerRunning());
    Advance(3000);
    // Moving on after three seconds leaves it unread.
    FocusRow(QStringLiteral("Third"));
    EXPECT_EQ(preview->FromLabel()->text(), QStringLiteral("ann@peer.test"));
    // By now six seconds have passed since First was focused, but only three of them while it was
    // on show. Time after leaving a posting must not count towards it, and Third must not inherit
    // the time spent on First.
    Advance(3000);
    EXPECT_TRUE(Unread(QStringLiteral("First")));
    EXPECT_TRUE(Unread(QStringLiteral("Third")));
    Advance(2000);
    EXPECT_TRUE(Unread(QStringLiteral("First")));
    EXPECT_FALSE(Unread(QStringLiteral("Third")));
    // Marking the posting read also has to reach the window's unread count, which falls from 3 to
    // 2.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3 messages, 2 unread."));

    // A read posting starts no timer.
    FocusRow(QStringLiteral("Second"));
    // Third is still the current row at this point, so the detour through Second is needed for it
    // to be handed to the preview again.
    FocusRow(QStringLiteral("Third"));
    EXPECT_FALSE(preview->ReadTimerRunning());

    // The same posting handed over again stops the timer for good.
    FocusRow(QStringLiteral("Second"));
    EXPECT_TRUE(preview->ReadTimerRunning());
    // Hands the preview the relationship it already shows, as opposed to another posting, which
    // would start a new timer.
    preview->ShowPosting(preview->PostingRelshipRQId());
    EXPECT_FALSE(preview->ReadTimerRunning());
    // Six seconds is past the five second limit, so a timer that was merely paused or restarted
    // would have marked Second read here.
    Advance(6000);
    EXPECT_TRUE(Unread(QStringLiteral("Second")));
}

// Shows a posting first, so that the empty labels afterwards prove clearing and not just a pane
// that was never filled. It then checks both ways GetPosting reports a problem: null when passed
// true, an exception with an error code when passed false.
TEST_F(PanePostPreviewTest, ClearingEmptiesThePaneAndGetPostingSaysWhatIsWrong)
{
    TOxNntpPythonPeer peer(ThreeArticles());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPanePostPreview* preview = Open();
    ASSERT_TRUE(preview);
    FocusRow(QStringLiteral("First"));
    ASSERT_FALSE(preview->SubjectLabel()->text().isEmpty());
    ASSERT_TRUE(preview->GetPosting(false));

    preview->ShowPosting(NullRQId);
    EXPECT_TRUE(preview->FromLabel()->text().isEmpty());
    EXPECT_TRUE(preview->DateLabel()->text().isEmpty());
    EXPECT_TRUE(preview->SubjectLabel()->text().isEmpty());
    EXPECT_TRUE(preview->ShownHtml().isEmpty());
    EXPECT_EQ(preview->Attachments()->count(), 0);
    EXPECT_FALSE(preview->ReadTimerRunning());
    EXPECT_EQ(preview->GetPosting(true), nullptr);

    // Runs both calls inside one try, so the code is returned whichever of them throws; 0 means
    // that neither did.
    const auto code = [&](const TOxRQId& relship) {
        try {
            preview->ShowPosting(relship);
            preview->GetPosting(false);
        } catch (const EOxCvException& error) {
            return error.ErrorCode();
        }
        return 0;
    };
    // The codes tell the cases apart: 300 when nothing is shown, 301 when the relationship exists
    // but leads to something other than a posting, and 105 when the repository has no such
    // relationship.
    EXPECT_EQ(code(NullRQId), 300);
    // The group's own relationship holds no posting.
    EXPECT_EQ(code(groupPlace->GetRQId()), 301);
    EXPECT_EQ(code({ group->GetRepositoryId(), QStringLiteral("{no-such-relationship}") }), 105);
}

// Article HTML is a stranger's: its script does not run, nothing is loaded
// from elsewhere, and its links are not followed in the pane.
TEST_F(PanePostPreviewTest, AnHtmlPostingRunsNoScriptAndLoadsNothingFromElsewhere)
{
    // Stands in for the outside world. Each connection to it is counted and dropped at once, so
    // asked staying at 0 means that none of the page's addresses was contacted.
    QTcpServer spy;
    ASSERT_TRUE(spy.listen(QHostAddress::LocalHost));
    int asked = 0;
    QObject::connect(&spy, &QTcpServer::newConnection, [&] {
        ++asked;
        delete spy.nextPendingConnection();
    });
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/").arg(spy.serverPort());
    QJsonObject table = ThreeArticles();
    QJsonArray articles = table["articles"].toArray();
    // Qt's JSON values are copies, so the changed article has to be put back into the array and
    // the array back into the table before the peer is made.
    QJsonObject first = articles[0].toObject();
    // Each %1 becomes an address on the listening server with its own path. The page tries a timed
    // redirection, a picture, a style sheet and a script; the script would also change the title
    // from "static" to "ran", so it is noticed even if its request never leaves.
    first["text"] = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: First\n"
                                   "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n"
                                   "MIME-Version: 1.0\nContent-Type: text/html; charset=UTF-8\n\n"
                                   "<html><head><title>static</title>"
                                   "<meta http-equiv=\"refresh\" content=\"1; url=%1refreshed\"></head>"
                                   "<body><p>Harbour notice</p><p><a id=\"away\" href=\"%1away\">away</a> "
                                   "<a id=\"local\" href=\"file:///etc/hostname\">local</a></p>"
                                   "<img src=\"%1spy.png\"><link rel=\"stylesheet\" href=\"%1style.css\">"
                                   "<script>document.title='ran'; new Image().src='%1ran';</script>"
                                   "</body></html>\n")
                        .arg(elsewhere);
    articles[0] = first;
    table["articles"] = articles;
    TOxNntpPythonPeer peer(table);
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPanePostPreview* preview = Open();
    ASSERT_TRUE(preview);
    QUrl followed;
    preview->OnRequestNavigate = [&](const QUrl& url) { followed = url; };
    // Created before the row is focused, since a load that finished before the spy existed would
    // be missed and the wait below would time out.
    QSignalSpy loaded(preview->Browser()->View(), &QWebEngineView::loadFinished);
    FocusRow(QStringLiteral("First"));
    ASSERT_TRUE(preview->ShownHtml().contains(QLatin1String("Harbour notice")));
    ASSERT_TRUE(loaded.wait(30000));
    // Leaves time for requests that trail behind the end of loading before the count is read.
    QTest::qWait(300);
    EXPECT_EQ(preview->Browser()->View()->title(), QStringLiteral("static"));
    EXPECT_EQ(asked, 0) << "the page reached elsewhere";
    OxSaveScreenshot(window.get(), QStringLiteral("PanePostPreview"));

    // The article's own redirection goes nowhere; a clicked link goes out
    // through the request, not in the pane, but only to the network.
    QTest::qWait(1500);
    // The redirection is due one second after loading. The waits add up to 1800 ms, so it has had
    // its chance by now.
    EXPECT_TRUE(followed.isEmpty()) << followed.toString().toStdString();
    const auto click = [&](const QString& id) { ASSERT_TRUE(OxClickPageElement(*preview->Browser(), id)) << id.toStdString(); };
    click(QStringLiteral("away"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !followed.isEmpty(); }, 3000));
    EXPECT_EQ(followed, QUrl(elsewhere + QStringLiteral("away")));
    followed.clear();
    click(QStringLiteral("local"));
    EXPECT_TRUE(followed.isEmpty()) << followed.toString().toStdString();
    // Still 0 after the click on "away": the link was passed to OnRequestNavigate, and the pane
    // itself fetched nothing.
    EXPECT_EQ(asked, 0);
}

// A picture sent inside the article ("cid:") shows in the pane; reached
// from the search results the article marks the search terms under the
// legend, reached from the tree it does not.
TEST_F(PanePostPreviewTest, AnInlinePictureShowsAndSearchTermsAreMarkedOnlyWhenReachedFromResults)
{
    // A file that really exists and holds a valid picture, so a width of 0 later on means it was
    // kept out and not that it was missing or broken. The block closes the file, which puts its
    // bytes on disk before the page asks for it.
    const QUrl outside = QUrl::fromLocalFile(QDir(QDir::tempPath()).filePath(QStringLiteral("outside.png")));
    {
        QFile file(outside.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64(PngBase64().toLatin1()));
    }
    // The placeholders are filled by number, not by position: %1 is the picture data near the end
    // and %2 the outside address further up. The Content-ID in angle brackets has to match the
    // name after "cid:" for the page to find the picture.
    const QString related
        = QStringLiteral("--b1\nContent-Type: text/html; charset=UTF-8\n\n"
                         "<html><body><p>Chart of the harbour</p><img id=\"chart\" src=\"cid:chart@peer.test\">"
                         "<img id=\"outside\" src=\"%2\"></body></html>\n"
                         "--b1\nContent-Type: image/png; name=\"chart.png\"\nContent-Transfer-Encoding: base64\n"
                         "Content-ID: <chart@peer.test>\n\n%1\n--b1--")
              .arg(PngBase64(), outside.toString());
    TPanePostPreview* preview
        = StartServing(QJsonArray { MimeArticle(1, QStringLiteral("Chart"),
                                        QStringLiteral("Content-Type: multipart/related; boundary=\"b1\"\n"), related),
            Article(2, QStringLiteral("Harbour dues")) });
    ASSERT_TRUE(preview);
    TOxBrowserHost& browser = *preview->Browser();
    // Gives an empty string while the page has no legend element, so the same call serves to wait
    // for the legend and to prove its absence.
    const auto legend = [&] {
        return OxRunInAgentWorld(browser,
            QStringLiteral("var l = document.getElementById('OXWORDSHIGHLIGHTLEGEND'); l ? l.textContent : ''"))
            .toString();
    };

    DM1()->SetSearchTerms({ QStringLiteral("harbour") });
    // The flag has to be up only while the row is being focused. It is lowered before the article
    // has finished loading, and the legend still appears, so the preview must take note of it on
    // being handed the posting.
    DM1()->OpeningFromSearchResults = true;
    FocusRow(QStringLiteral("Chart"));
    DM1()->OpeningFromSearchResults = false;
    ASSERT_TRUE(OxWaitUntil([&] { return preview->IsComplete(); }, 30000));
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            // An image's natural width is 0 until it has loaded, so 24 shows that the picture
            // arrived and was decoded, not just that its element exists.
            return OxRunInAgentWorld(browser, QStringLiteral("document.getElementById('chart').naturalWidth")).toInt()
                == 24;
        },
        15000))
        << "the inline picture did not load";
    // A local file outside the posting's own folder stays out.
    EXPECT_EQ(OxRunInAgentWorld(browser, QStringLiteral("document.getElementById('outside').naturalWidth")).toInt(), 0);
    ASSERT_TRUE(OxWaitUntil([&] { return !legend().isEmpty(); }, 30000));
    EXPECT_TRUE(legend().contains(QStringLiteral("These search terms have been highlighted:")));
    EXPECT_TRUE(legend().contains(QStringLiteral("harbour")));
    // The marks stay: nothing loads the article again.
    QTest::qWait(500);
    EXPECT_FALSE(legend().isEmpty());
    OxSaveScreenshot(window.get(), QStringLiteral("PanePostPreview-search-terms"));

    // The search terms are still set and this article's words contain "Harbour" too. The lowered
    // flag is the only reason for no legend to appear.
    FocusRow(QStringLiteral("Harbour dues"));
    ASSERT_TRUE(OxWaitUntil([&] { return preview->IsComplete(); }, 30000));
    QTest::qWait(500);
    EXPECT_TRUE(legend().isEmpty());
    DM1()->SetSearchTerms({});
}

// The attachment list's commands: what each is enabled for, Open through the
// desktop, Copy and the drag offering the files as written, Select All.
TEST_F(PanePostPreviewTest, AttachmentCommandsOpenCopyAndDragTheFilesTheListShows)
{
    // Three parts, of which only the two marked as attachments belong in the list; the text part
    // is the article itself, hence the count of 2 below.
    const QString mixed = QStringLiteral(
        "--m1\nContent-Type: text/plain; charset=UTF-8\n\nTides attached.\n"
        "--m1\nContent-Type: text/plain; name=\"tide.txt\"\nContent-Disposition: attachment; filename=\"tide.txt\"\n\n"
        "High water 06:12\n"
        "--m1\nContent-Type: text/plain; name=\"wind.txt\"\nContent-Disposition: attachment; filename=\"wind.txt\"\n\n"
        "West 4\n--m1--");
    TPanePostPreview* preview = StartServing(QJsonArray { MimeArticle(
        1, QStringLiteral("Tables"), QStringLiteral("Content-Type: multipart/mixed; boundary=\"m1\"\n"), mixed) });
    ASSERT_TRUE(preview);
    FocusRow(QStringLiteral("Tables"));
    QListWidget* list = preview->Attachments();
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("tide.txt (")));
    EXPECT_TRUE(list->isVisibleTo(preview));

    struct Case {
        int Selected; // rows selected from the top
        bool Open, SelectAll, Copy, Save;
    };
    // Open needs exactly one selected entry and Copy at least one, while Select All and Save
    // Attachments do not depend on the selection.
    const Case cases[]
        = { { 0, false, true, false, true }, { 1, true, true, true, true }, { 2, false, true, true, true } };
    for (const Case& c : cases) {
        // Selecting a row adds to what is selected already, so each case starts from none.
        list->clearSelection();
        for (int row = 0; row < c.Selected; ++row)
            list->item(row)->setSelected(true);
        EXPECT_EQ(preview->CanRunCommand(ppcOpen, list), c.Open) << c.Selected;
        EXPECT_EQ(preview->CanRunCommand(ppcSelectAll, list), c.SelectAll) << c.Selected;
        EXPECT_EQ(preview->CanRunCommand(ppcCopy, list), c.Copy) << c.Selected;
        EXPECT_EQ(preview->CanRunCommand(ppcSaveAttachments, list), c.Save) << c.Selected;
    }
    QStringList captions;
    for (QAction* entry : preview->AttachmentMenu()->actions())
        captions << entry->text();
    EXPECT_EQ(captions, (QStringList { "&Open", "Save Attachments...", "Select &All", "&Copy" }));

    // Returns an empty string when the file cannot be opened, so a missing file fails the
    // comparison. Trimming removes line ends around the text, which are not what is being checked.
    const auto fileText = [](const QUrl& url) {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    list->clearSelection();
    list->item(0)->setSelected(true);
    QStringList opened;
    // Catches the target that would otherwise go to the desktop and reports it as opened. The hook
    // refers to a local list, so it is removed right after the command.
    SetShellOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    preview->RunCommand(ppcOpen, list);
    SetShellOpenHook({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(fileText(QUrl::fromLocalFile(opened.first())), QStringLiteral("High water 06:12"));

    std::unique_ptr<TOxDataObject> dragged = preview->AttachmentDragData();
    ASSERT_TRUE(dragged);
    ASSERT_EQ(dragged->urls().size(), 1);
    EXPECT_EQ(fileText(dragged->urls().first()), QStringLiteral("High water 06:12"));

    preview->RunCommand(ppcSelectAll, list);
    EXPECT_EQ(list->selectedItems().size(), 2);
    preview->RunCommand(ppcCopy, list);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    QStringList texts;
    for (const QUrl& url : copied->urls())
        texts << fileText(url);
    // The order in which the clipboard lists the files is not part of the check.
    texts.sort();
    EXPECT_EQ(texts, (QStringList { "High water 06:12", "West 4" }));

    // Nothing selected: no drag.
    list->clearSelection();
    EXPECT_FALSE(preview->AttachmentDragData());

    // A left-button move from the first entry onto the second drags the
    // entry out: the list's own drag-selection never sees the move.
    const QPoint from = list->visualItemRect(list->item(0)).center();
    const QPoint onto = list->visualItemRect(list->item(1)).center();
    OxPressAndMove(list->viewport(), from, onto);
    // Had the list taken the move for a drag-selection, the second entry would have been selected
    // along with the first.
    EXPECT_EQ(list->selectedItems().size(), 1);
}

// The article's own commands: Copy and Find once it has loaded, Select All
// and Copy taking its words, a link asking for a new window opened in a
// browser window of its own, and F1 opening the help.
TEST_F(PanePostPreviewTest, TheArticleIsCopiedSearchedAndItsNewWindowLinksGoToABrowserWindow)
{
    // With no margin and a block of 300 by 120 pixels, the first link covers the point (40, 40)
    // that is clicked below. Changing the style means choosing that point again.
    const QString html = QStringLiteral(
        "<html><body style=\"margin:0\"><a id=\"away\" target=\"_blank\" href=\"http://127.0.0.1:9/tides\" "
        "style=\"display:block;width:300px;height:120px\">Tide tables</a><p>Lighthouse</p>"
        "<a id=\"local\" target=\"_blank\" href=\"file:///etc/hostname\">local</a></body></html>");
    TPanePostPreview* preview = StartServing(QJsonArray {
        MimeArticle(1, QStringLiteral("Links"), QStringLiteral("Content-Type: text/html; charset=UTF-8\n"), html) });
    ASSERT_TRUE(preview);
    QWidget* article = preview->Browser()->View();
    EXPECT_FALSE(preview->CanRunCommand(ppcFindOnPage, article));
    FocusRow(QStringLiteral("Links"));
    ASSERT_TRUE(OxWaitUntil([&] { return preview->IsComplete(); }, 30000));
    EXPECT_TRUE(preview->CanRunCommand(ppcFindOnPage, article));
    EXPECT_TRUE(preview->CanRunCommand(ppcSelectAll, article));
    EXPECT_FALSE(preview->CanRunCommand(ppcCopy, article)) << "nothing selected yet";
    EXPECT_FALSE(preview->CanRunCommand(ppcSaveAttachments, article));

    // A web view passes its keyboard focus to an inner widget, so focus, clicks and keys are sent
    // to the focus proxy and not to the view.
    article->focusProxy()->setFocus();
    preview->RunCommand(ppcSelectAll, article);
    // The page reports its selection some time after the command, so Copy becomes available only
    // after a wait.
    ASSERT_TRUE(OxWaitUntil([&] { return preview->CanRunCommand(ppcCopy, article); }, 10000));
    EXPECT_TRUE(preview->SelectedArticleText().contains(QStringLiteral("Lighthouse")));
    // Emptied first, so that the word found afterwards can only come from this Copy.
    QApplication::clipboard()->clear();
    preview->RunCommand(ppcCopy, article);
    EXPECT_TRUE(
        OxWaitUntil([] { return QApplication::clipboard()->text().contains(QStringLiteral("Lighthouse")); }, 10000));

    // The answer has to be in place before the command runs, because the command asks for the
    // search text while it is running.
    prompter.AnswerInput(QStringLiteral("Lighthouse"));
    preview->RunCommand(ppcFindOnPage, article);
    EXPECT_EQ(prompter.InputPrompts, QStringList { QStringLiteral("Find what:") });

    // The window's navigation request stands for the browser window it opens.
    auto opens = DM1()->OnNavigateReq;
    QStringList requested;
    DM1()->OnNavigateReq = [&](const QString& url, TOxOpenLocation location, TOxOpenLocationModifier, TOxOpenMode) {
        // Joins address and location in one string, so the single comparison below checks both
        // where the link leads and that it asks for a floating window.
        requested << url + (location == olocFloatingWin ? QStringLiteral(" floating") : QString());
    };
    QWidget* keys = article->focusProxy();
    ASSERT_TRUE(keys);
    QTest::mouseClick(keys, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_TRUE(OxWaitUntil([&] { return !requested.isEmpty(); }, 10000));
    // One to a local file goes nowhere.
    ASSERT_TRUE(OxClickPageElement(*preview->Browser(), QStringLiteral("local")));
    QTest::qWait(500);
    DM1()->OnNavigateReq = opens;
    // Exactly one entry: the web link was requested once and the link to a local file added
    // nothing.
    EXPECT_EQ(requested, QStringList { QStringLiteral("http://127.0.0.1:9/tides floating") });

    QStringList help;
    SetShellOpenHook([&](const QString& target) {
        help << QFileInfo(target).fileName();
        return true;
    });
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_F1);
    // The page hands back the keys it does not use later.
    EXPECT_TRUE(OxWaitUntil([&] { return !help.isEmpty(); }, 10000));
    SetShellOpenHook({});
    EXPECT_EQ(preview->property("helpContext").toInt(), TPanePostPreview::HelpContext);
}

// A keyword from the words selected in the article: offered only for a
// selection with words in it; undo takes it off the posting and redo puts it
// back, each read from the repository.
TEST_F(PanePostPreviewTest, SelectedWordsBecomeTheShownPostingsKeywordWithUndoAndRedo)
{
    // The first paragraph has blanks around its word, and the second holds nothing but blanks,
    // most of them non-breaking ones. Selecting the second is a real selection for the page, yet
    // it must not count as a keyword.
    const QString html = QStringLiteral("<html><body><p id=\"word\">  Lighthouse </p><p id=\"blank\">&nbsp; &nbsp;</p>"
                                        "</body></html>");
    TPanePostPreview* preview = StartServing(QJsonArray {
        MimeArticle(1, QStringLiteral("Beacons"), QStringLiteral("Content-Type: text/html; charset=UTF-8\n"), html) });
    ASSERT_TRUE(preview);
    TOxDiscCmdH* handler = DiscCmdH();
    QWidget* article = preview->Browser()->View();
    EXPECT_FALSE(handler->CanAddKeyword(article)) << "no posting shown";
    FocusRow(QStringLiteral("Beacons"));
    ASSERT_TRUE(OxWaitUntil([&] { return preview->IsComplete(); }, 30000));
    const TOxRQId posting = preview->ShownPostingRQId();
    ASSERT_NE(posting, NullRQId);
    // Reads the posting's keyword ids from its item anew on each call, so the counts follow what
    // undo and redo did. The iterator takes a mask with one bit per extension type, and First has
    // to be called before IsDone.
    const auto keywords = [&] {
        QList<qint32> ids;
        const auto extensions = FindItem(posting, true)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            ids << dynamic_cast<IOxCvKeywordExtn&>(*extensions->GetCurrent()).GetKwdId();
        return ids;
    };
    // Drops the earlier selection before adding the new range, then waits, because the view learns
    // of the page's selection later than the script ends.
    const auto select = [&](const QString& id) {
        OxRunInAgentWorld(*preview->Browser(),
            QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.getElementById('%1'));"
                           "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); 0")
                .arg(id));
        return OxWaitUntil([&] { return preview->Browser()->Page()->hasSelection(); }, 10000);
    };

    EXPECT_FALSE(handler->CanAddKeyword(article)) << "nothing selected";
    ASSERT_TRUE(select(QStringLiteral("blank")));
    EXPECT_FALSE(handler->CanAddKeyword(article)) << "only blanks selected";
    ASSERT_TRUE(select(QStringLiteral("word")));
    ASSERT_TRUE(handler->CanAddKeyword(article));
    // The pane's other controls ask about it as well: the target's parents count.
    EXPECT_TRUE(handler->CanAddKeyword(preview->SubjectLabel()));
    EXPECT_FALSE(handler->CanAddKeyword(pane->Tree())) << "the tree is no posting view";

    // The caller owns the undo data. The same object serves undo and then redo, so it has to live
    // until both have run.
    std::unique_ptr<TOxCmdHUndoData> undo(handler->AddKeyword(article));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->OwnerCmdH, handler);
    ASSERT_EQ(keywords().size(), 1);
    handler->UndoAddKeywordCmd(*undo);
    EXPECT_TRUE(keywords().isEmpty());
    // The keyword left without items is made again.
    handler->RedoAddKeywordCmd(*undo);
    // Only the number of keywords is compared, not the id, since redo has to create the keyword
    // anew.
    EXPECT_EQ(keywords().size(), 1);
}

} // namespace
