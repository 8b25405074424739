// The reader window opened from the thread tree of the assembled window, over
// a real repository and the scripted news server on loopback.
#include "OxBrowserHost.h"
#include "OxDataModule.h"
#include "OxDiscussionsLib.h"
#include "OxFormPostEditor.h"
#include "OxFormPostReader.h"
#include "OxItemIcons.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUExceptions.h"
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
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPrinter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

QJsonObject Article(int number, const QString& subject, const QString& refs = {})
{
    QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                                  "Date: Mon, 0%2 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n")
                       .arg(subject)
                       .arg(number);
    // The References line is what hangs a posting under another one. With empty refs the line is
    // left out and the article starts a thread of its own.
    if (!refs.isEmpty())
        text += QStringLiteral("References: %1\n").arg(refs);
    // The headers already end with a line break, so the extra one in front of the body makes the
    // empty line that separates headers from text.
    return QJsonObject { { "number", number }, { "text", text + QStringLiteral("\nBody of %1\n").arg(subject) } };
}

// Newest first in the tree: Third, Second (with its reply), First.
QJsonObject ThreeThreads()
{
    return QJsonObject { { "articles",
        QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")),
            Article(3, QStringLiteral("Re: Second"), QStringLiteral("<2@peer.test>")),
            Article(4, QStringLiteral("Third")) } } };
}

// A small picture as base64 lines of a MIME part.
QString PngBase64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QString text = QString::fromLatin1(bytes.toBase64());
    // The step is 77 because each inserted break takes up a place itself: the first goes in at 76,
    // the next line starts at 77 and its 76 characters end at 153. A text of exactly 76 characters
    // gets no break.
    for (int at = 76; at < text.size(); at += 77)
        text.insert(at, u'\n');
    return text;
}

// An HTML posting with its own picture ("cid:"), a remote picture and
// style sheet, a script, and a text file attached.
QJsonObject HtmlArticle(int number, const QString& elsewhere, const QString& outsideFile)
{
    const QString text = QStringLiteral(
        "From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: Harbour\n"
        "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%1@peer.test>\n"
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n"
        "--outer\nContent-Type: multipart/related; boundary=\"rel\"\n\n"
        "--rel\nContent-Type: text/html; charset=UTF-8\n\n"
        "<html><head><title>static</title><link rel=\"stylesheet\" href=\"%2style.css\">"
        "<meta http-equiv=\"refresh\" content=\"2; url=%2refreshed\"></head>"
        "<body><p>Harbour notice</p><p><a id=\"away\" href=\"%2away\">away</a> "
        "<a id=\"local\" href=\"file:///etc/hostname\">local</a> <a id=\"window\" target=\"_blank\" "
        "href=\"%2window\">window</a> <a id=\"localWindow\" target=\"_blank\" href=\"file:///etc/hostname\">local "
        "window</a></p><img id=\"own\" src=\"cid:pic1@peer.test\">"
        "<img src=\"%2spy.png\"><img id=\"outside\" src=\"%4\"><script>document.title='ran'; new "
        "Image().src='%2ran';</script></body></html>\n"
        "--rel\nContent-Type: image/png; name=\"pic.png\"\nContent-ID: <pic1@peer.test>\n"
        "Content-Transfer-Encoding: base64\n\n%3\n--rel--\n\n"
        "--outer\nContent-Type: text/plain; name=\"notes.txt\"\n"
        "Content-Disposition: attachment; filename=\"notes.txt\"\n\nTide notes\n--outer--\n")
                             .arg(number)
                             .arg(elsewhere, PngBase64(3, 2), QUrl::fromLocalFile(outsideFile).toString());
    return QJsonObject { { "number", number }, { "text", text } };
}

// Fixture for a discussions tree over a scripted server. A test starts a peer, calls Start, then
// AddGroup with the peer's port, then Open for the tree pane; OpenReader and NumUnread build on
// that state.
class FormPostReaderTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    // Adds an enabled server on loopback and one group below it, and keeps them in the fixture's
    // fields. A second call would overwrite those fields, so a test that needs two servers adds
    // the other by hand.
    void AddGroup(quint16 port)
    {
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        // The cast to a reference throws if the item is not a server item, so a wrong item type
        // ends the test here and not at some later null pointer.
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(true);
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
    }

    // Opens the group by its place under the server, not by the item itself. The callers check the
    // returned pane for null before they use it.
    TPaneDiscTree* Open()
    {
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        return DiscCmdH()->TreePane();
    }

    // Double-clicks the top-level row as a user does.
    void OpenRow(TPaneDiscTree* pane, const QString& subject)
    {
        // Only top-level rows are searched, so a reply such as "Re: Second" cannot be opened this
        // way; tests reach it through the reader's own moves. With equal subjects the first row
        // wins.
        for (int row = 0; row < pane->Model()->rowCount(); ++row) {
            const QModelIndex index = pane->Model()->index(row, 0);
            if (index.data().toString() != subject)
                continue;
            // visualRect answers in viewport coordinates, which is why the mouse events go to the
            // viewport and not to the tree widget.
            const QPoint at = pane->Tree()->visualRect(index).center();
            QTest::mouseClick(pane->Tree()->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(pane->Tree()->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        // This records a failure but does not stop the test. OpenReader then returns null if no
        // reader is on screen, and its caller's assertion ends the test.
        ADD_FAILURE() << "no row " << subject.toStdString();
    }

    QList<TFormPostReader*> Readers()
    {
        // Hidden windows are left out, so a reader that has been closed but not yet deleted does
        // not count.
        QList<TFormPostReader*> readers;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* reader = qobject_cast<TFormPostReader*>(widget); reader && reader->isVisible())
                readers << reader;
        return readers;
    }

    // Gives the reader only when exactly one is visible. Null therefore means that none opened or
    // that an earlier one is still on screen, so close the old reader before opening another
    // through this method.
    TFormPostReader* OpenReader(TPaneDiscTree* pane, const QString& subject)
    {
        OpenRow(pane, subject);
        const auto readers = Readers();
        return readers.size() == 1 ? readers.first() : nullptr;
    }

    // Read again from the repository, past the cache.
    int NumUnread() { return dynamic_cast<IOxCvDiscGroupItem&>(*FindItem(group->GetRQId(), true)).GetNumUnread(); }

    // Both items are null until AddGroup has run. NumUnread dereferences group, so it must not be
    // called earlier.
    IOxCvItemPtr server;
    IOxCvItemPtr group;
    // The relationship that places the group under its server, filled in by AddChild. OpenItem
    // takes this, not the group item.
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

// Opens Second from the tree, then walks through the postings with the reader's own commands,
// checking after each move the title, the enabled commands, and that the tree focuses the same
// posting. The unread count falls from 4 to 0 on the way.
TEST_F(FormPostReaderTest, OpeningAnUnreadPostingMarksItReadOnceAndMovesFollowTheTree)
{
    TOxNntpPythonPeer peer(ThreeThreads());
    // Port 0 tells that the scripted server did not come up, and its error text says why.
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    const int before = NumUnread();
    // Opening the group alone marks nothing read: the three roots and the reply are still unread.
    ASSERT_EQ(before, 4);

    OpenRow(pane, QStringLiteral("Second"));
    ASSERT_EQ(Readers().size(), 1);
    TFormPostReader* reader = Readers().first();
    EXPECT_EQ(reader->windowTitle(), QStringLiteral("Second"));
    EXPECT_TRUE(reader->ShownHtml().contains(QLatin1String("Body of Second")));
    EXPECT_EQ(NumUnread(), 3);
    // Opened again: the same window, nothing counted twice.
    OpenRow(pane, QStringLiteral("Second"));
    EXPECT_EQ(Readers().size(), 1);
    EXPECT_EQ(NumUnread(), 3);
    OxSaveScreenshot(reader, QStringLiteral("FormPostReader"));

    // Gives the state of the four moves as a string of marks, so "1010" means that both backward
    // moves are possible and both forward ones are not. It captures the reader variable by
    // reference, so it also serves for the new window assigned further down.
    const auto enabled = [&] {
        QString marks;
        for (TOxDiscNav move : { TOxDiscNav::PrevConversation, TOxDiscNav::NextConversation, TOxDiscNav::PrevArticle,
                 TOxDiscNav::NextArticle })
            marks += reader->NavAction(move)->isEnabled() ? u'1' : u'0';
        return marks;
    };
    // Each step: the move, the posting it shows, the four commands after it
    // (previous and next conversation, previous and next article).
    const struct {
        TOxDiscNav Move;
        const char* Shows;
        const char* Enabled;
    } steps[] = {
        { TOxDiscNav::NextArticle, "Re: Second", "1111" },
        { TOxDiscNav::NextArticle, "First", "1010" },
        // From a root: the deepest last reply of the thread before.
        { TOxDiscNav::PrevArticle, "Re: Second", "1111" },
        { TOxDiscNav::PrevConversation, "Third", "0101" },
        { TOxDiscNav::NextConversation, "Second", "1111" },
    };
    // Second has Third above it and its reply and First below it, so each of the four moves has
    // somewhere to go.
    EXPECT_EQ(enabled(), QStringLiteral("1111"));
    // The steps depend on their order, as each starts from the posting the one before it left on
    // show. The fourth leaves from the reply and lands on Third: previous conversation goes to the
    // thread before, not to the root of its own thread.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Shows);
        reader->NavAction(step.Move)->trigger();
        EXPECT_EQ(reader->windowTitle(), QString::fromUtf8(step.Shows));
        EXPECT_EQ(enabled(), QString::fromLatin1(step.Enabled));
        EXPECT_EQ(pane->GetFocusedPostingId(), reader->ItemRQId().EntityId);
    }
    // Every posting shown was marked read: Second, its reply, First, Third.
    EXPECT_EQ(NumUnread(), 0);

    // Sized and closed with Escape, the next reader opens at that size.
    reader->resize(533, 377);
    // The pointer turns null when the window is destroyed, so the wait below proves that Escape
    // deletes the reader and does not merely hide it. The plain reader pointer must not be used
    // until it is assigned again.
    QPointer<TFormPostReader> closing(reader);
    QApplication::setActiveWindow(reader);
    QTest::keyClick(reader, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 3000));
    reader = OpenReader(pane, QStringLiteral("First"));
    ASSERT_TRUE(reader);
    // The first window is gone by now, so the size must have been kept somewhere outside it.
    EXPECT_EQ(reader->size(), QSize(533, 377));

    // The tree showing no group (or another) disables every move.
    pane->CloseGroup();
    // The commands are brought up to date by hand here, before their state is read.
    reader->UpdateActions();
    EXPECT_EQ(enabled(), QStringLiteral("0000"));
}

// Article HTML is a stranger's: its script does not run, nothing is loaded
// from elsewhere, its own picture shows, and links go out through the
// navigate request only for network addresses.
TEST_F(FormPostReaderTest, AnHtmlPostingShowsItsOwnPictureAndNothingFromElsewhere)
{
    // Stands in for the outside world. Its port is the address of the remote picture, style sheet,
    // redirection and links in the article, so a connection here means that the page reached out.
    QTcpServer spy;
    ASSERT_TRUE(spy.listen(QHostAddress::LocalHost));
    int asked = 0;
    // Connections are counted, not requests, and each is dropped at once without an answer.
    QObject::connect(&spy, &QTcpServer::newConnection, [&] {
        ++asked;
        delete spy.nextPendingConnection();
    });
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1/").arg(spy.serverPort());
    // A picture on this machine outside the posting's folder.
    QTemporaryDir outside;
    // It must be a valid picture: if it loaded its width would read 5, so a width of 0 later on
    // means that it was kept out.
    QImage(5, 5, QImage::Format_RGB32).save(outside.filePath(QStringLiteral("local.png")));
    // Plain is a day newer than Harbour and so stands above it in the tree. The last check of this
    // test relies on that.
    TOxNntpPythonPeer peer(QJsonObject { { "articles",
        QJsonArray { HtmlArticle(1, elsewhere, outside.filePath(QStringLiteral("local.png"))),
            Article(2, QStringLiteral("Plain")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    // Opened from the search results: the terms are marked under the legend.
    DM1()->SetSearchTerms({ QStringLiteral("harbour") });
    DM1()->OpeningFromSearchResults = true;
    TFormPostReader* reader = OpenReader(pane, QStringLiteral("Harbour"));
    DM1()->OpeningFromSearchResults = false;
    ASSERT_TRUE(reader);
    QUrl followed;
    int follows = 0;
    // The test's own handler records the address. The count also catches a link that is announced
    // twice, which the address alone would not show.
    reader->OnRequestNavigate = [&](const QUrl& url) {
        followed = url;
        ++follows;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->IsComplete(); }, 30000));

    EXPECT_EQ(reader->HeaderBox(prbFrom)->text(), QStringLiteral("Bo"));
    // The article has no Reply-To header, so this box shows the address from the From line, while
    // the From box shows just the name.
    EXPECT_EQ(reader->HeaderBox(prbReplyTo)->text(), QStringLiteral("bo@peer.test"));
    EXPECT_EQ(reader->HeaderBox(prbNewsgroup)->text(), QStringLiteral("misc.test"));
    EXPECT_EQ(reader->HeaderBox(prbSubject)->text(), QStringLiteral("Harbour"));
    EXPECT_FALSE(reader->HeaderBox(prbDate)->text().isEmpty());
    EXPECT_TRUE(reader->AttachmentStrip()->isVisible());
    // One, not two: the picture the page shows through its "cid:" address is a named part as well,
    // but it is not listed as an attachment.
    ASSERT_EQ(reader->Attachments()->count(), 1);
    EXPECT_TRUE(reader->Attachments()->item(0)->text().startsWith(QStringLiteral("notes.txt (")))
        << reader->Attachments()->item(0)->text().toStdString();
    // The attached file's picture is a file item's in the tree.
    EXPECT_EQ(reader->Attachments()->item(0)->icon().pixmap(16, 16).toImage(),
        OxItemIcon(OxItemTypeFile).pixmap(16, 16).toImage());

    // The width stays 0 until the picture is decoded, hence the polling; 3 is the width given to
    // PngBase64 in HtmlArticle. The helper can evaluate script in the page even though the
    // article's own script does not run.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return OxRunInAgentWorld(*reader->Browser(), QStringLiteral("document.getElementById('own').naturalWidth")).toInt()
                == 3;
        },
        10000))
        << "the posting's own picture does not show: " << reader->ShownHtml().toStdString() << " "
        << OxRunInAgentWorld(*reader->Browser(), QStringLiteral("document.getElementById('own').src")).toString().toStdString();
    // The legend may not be in the page yet. The empty object in its place yields an empty text,
    // so the poll goes on instead of failing on a missing element.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return OxRunInAgentWorld(*reader->Browser(),
                QStringLiteral("(document.getElementById('OXWORDSHIGHLIGHTLEGEND') || {}).innerText || ''"))
                .toString()
                .contains(QStringLiteral("These search terms have been highlighted:"));
        },
        10000))
        << "no legend";
    // The next checks expect that nothing happened, so a late load gets some time to show itself
    // first.
    QTest::qWait(300);
    EXPECT_EQ(
        OxRunInAgentWorld(*reader->Browser(), QStringLiteral("document.getElementById('outside').naturalWidth")).toInt(), 0)
        << "a file outside the posting's folder loaded";
    // The article's script would have changed the title to "ran".
    EXPECT_EQ(reader->Browser()->View()->title(), QStringLiteral("static"));
    EXPECT_EQ(asked, 0) << "the page reached elsewhere";
    OxSaveScreenshot(reader, QStringLiteral("FormPostReader"));

    // The article's own redirection is not followed; a clicked link is, but
    // only to the network.
    QTest::qWait(2500);
    EXPECT_TRUE(followed.isEmpty()) << followed.toString().toStdString();
    // An assertion inside a lambda returns from the lambda only, so after a failed click the test
    // still goes on to the checks that follow.
    const auto click = [&](const QString& id) { ASSERT_TRUE(OxClickPageElement(*reader->Browser(), id)) << id.toStdString(); };
    click(QStringLiteral("away"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !followed.isEmpty(); }, 3000));
    EXPECT_EQ(followed, QUrl(elsewhere + QStringLiteral("away")));
    // Emptied after each followed link, so that the next check sees only what its own click
    // brings.
    followed.clear();
    click(QStringLiteral("local"));
    EXPECT_TRUE(followed.isEmpty()) << followed.toString().toStdString();
    // A link asking for a window of its own goes out the same way, once; to
    // a local file it does not.
    click(QStringLiteral("window"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !followed.isEmpty(); }, 3000));
    EXPECT_EQ(followed, QUrl(elsewhere + QStringLiteral("window")));
    followed.clear();
    click(QStringLiteral("localWindow"));
    // Gives a wrongly announced address time to arrive before the checks that expect none.
    QTest::qWait(500);
    EXPECT_TRUE(followed.isEmpty()) << followed.toString().toStdString();
    // One for "away" and one for "window"; the two links to a local file add nothing.
    EXPECT_EQ(follows, 2);
    EXPECT_EQ(reader->Browser()->View()->title(), QStringLiteral("static")) << "the article stays";
    EXPECT_EQ(asked, 0);

    // Select All by focus: the attachment list, else the article.
    reader->activateWindow();
    // The focus decides what Select All and Copy act on, so it is set before each of these
    // commands.
    reader->Attachments()->setFocus();
    reader->Action(QStringLiteral("actSelectAll"))->trigger();
    EXPECT_EQ(reader->Attachments()->selectedItems().size(), 1);
    reader->UpdateActions();
    EXPECT_TRUE(reader->Action(QStringLiteral("actCopy"))->isEnabled());
    EXPECT_TRUE(reader->Action(QStringLiteral("actOpenAttachment"))->isEnabled());
    // File > Properties tells of the document shown.
    reader->UpdateActions();
    // Answers are queued before the command that brings up the box. The prompter's Asked list
    // keeps growing through the test, so this box is entry 0 and the one about the missing folder
    // is entry 1.
    prompter.Answer(mrOk);
    reader->Action(QStringLiteral("actProperties"))->trigger();
    ASSERT_EQ(prompter.Asked.size(), 1);
    // The title comes from the page's own title element, not from the posting's subject, which is
    // Harbour.
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("Title: static\r\nType: HTML Document\r\nSize: ")))
        << prompter.Asked[0].Text.toStdString();

    // Dragged out, the attachment is offered as its file.
    QString attachmentFolder;
    {
        // The caller owns the drag data. The inner scope also closes the attached file before its
        // folder is removed below.
        std::unique_ptr<QMimeData> dragged(reader->AttachmentDragData());
        ASSERT_TRUE(dragged);
        const QList<QUrl> files = dragged->urls();
        ASSERT_EQ(files.size(), 1);
        QFile file(files[0].toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << files[0].toString().toStdString();
        EXPECT_TRUE(file.readAll().startsWith("Tide notes"));
        attachmentFolder = QFileInfo(file).path();
    }
    // Copied, it is written when a paste asks for it: its folder gone by then,
    // the user is told.
    reader->Attachments()->setFocus();
    reader->Action(QStringLiteral("actCopy"))->trigger();
    ASSERT_TRUE(QDir(attachmentFolder).removeRecursively());
    prompter.Answer(mrOk);
    // The clipboard keeps ownership of this object, so it is not deleted here.
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    // Asking for the addresses is the moment the file is written, so the box appears inside this
    // call. The answer for it had to be queued beforehand.
    EXPECT_TRUE(copied->urls().isEmpty());
    ASSERT_EQ(prompter.Asked.size(), 2);
    EXPECT_TRUE(prompter.Asked[1].Text.contains(QStringLiteral("does not exist")))
        << prompter.Asked[1].Text.toStdString();
    reader->Browser()->View()->setFocus();
    reader->Action(QStringLiteral("actSelectAll"))->trigger();
    // The selection in the page arrives some time after the command, so it is polled for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return reader->SelectedArticleText().contains(QStringLiteral("Harbour notice")); }, 5000));
    EXPECT_EQ(reader->ShownPostingRQId(), reader->ItemRQId());

    // Ctrl+F asks for the words and finds them in the article.
    prompter.AnswerInput(QStringLiteral("notice"));
    // The spy must exist before the key is pressed, or the result could come in unobserved.
    QSignalSpy found(reader->Browser()->Page(), &QWebEnginePage::findTextFinished);
    QApplication::setActiveWindow(reader);
    QTest::keyClick(reader, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(prompter.InputPrompts.size(), 1);
    ASSERT_TRUE(found.wait(5000));
    // The word "notice" stands once in the article, in "Harbour notice".
    EXPECT_EQ(found[0][0].value<QWebEngineFindTextResult>().numberOfMatches(), 1);

    // Text sizes: the checked one is the browser's.
    const auto fontSize
        = [&] { return reader->Browser()->Page()->settings()->fontSize(QWebEngineSettings::DefaultFontSize); };
    // The size at the start serves as the yardstick. The checks compare against it and do not
    // depend on particular font sizes.
    const int medium = fontSize();
    reader->Action(QStringLiteral("actTextSizeLargest"))->trigger();
    reader->UpdateActions();
    EXPECT_GT(fontSize(), medium);
    EXPECT_TRUE(reader->Action(QStringLiteral("actTextSizeLargest"))->isChecked());
    EXPECT_FALSE(reader->Action(QStringLiteral("actTextSizeMedium"))->isChecked());
    reader->Action(QStringLiteral("actTextSizeSmallest"))->trigger();
    EXPECT_LT(fontSize(), medium);

    // A posting without attachments hides the strip.
    reader->NavAction(TOxDiscNav::PrevConversation)->trigger();
    EXPECT_EQ(reader->windowTitle(), QStringLiteral("Plain"));
    EXPECT_FALSE(reader->AttachmentStrip()->isVisible());
    EXPECT_EQ(reader->Attachments()->count(), 0);
}

// Save As writes the article as the server sent it; print goes through the
// printer; a body that cannot be had closes the window.
TEST_F(FormPostReaderTest, SavesTheRawArticlePrintsAndClosesWhenABodyCannotBeHad)
{
    TOxNntpPythonPeer peer(ThreeThreads());
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    AddGroup(peer.Port());
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    // A guarded pointer, because this window is expected to delete itself at the end of the test.
    QPointer<TFormPostReader> reader = OpenReader(pane, QStringLiteral("Second"));
    ASSERT_TRUE(reader);

    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("second.nws"));
    reader->SaveArticle(saved);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The script holds plain line feeds, while news articles travel with CR LF line ends and are
    // saved that way. With the breaks replaced, the file must match the article character for
    // character, headers included.
    QString expected = Article(2, QStringLiteral("Second"))["text"].toString();
    expected.replace(u'\n', QStringLiteral("\r\n"));
    EXPECT_EQ(QString::fromLatin1(file.readAll()), expected);

    QPrinter printer;
    // Printing into a PDF file needs no printer, and the result can be recognised by the signature
    // at its start.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.filePath(QStringLiteral("second.pdf")));
    EXPECT_TRUE(reader->PrintTo(&printer));
    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

    // New and Reply Group open editors for the group and for this posting.
    const auto editor = [&](const QString& action) -> TFormPostEditor* {
        // Triggers a command and returns the editor it opened, or null unless the count grew by
        // exactly one.
        const int before = DiscCmdH()->PostEditorCount();
        reader->Action(action)->trigger();
        if (DiscCmdH()->PostEditorCount() != before + 1)
            return nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<TFormPostEditor*>(widget);
                shown && shown->isVisible() && !shown->property("seen").toBool()) {
                // Both editors are open at the same time, so each one found is marked and the next
                // call skips it. On an unmarked window the property is invalid and reads as false.
                shown->setProperty("seen", true);
                return shown;
            }
        return nullptr;
    };
    reader->UpdateActions();
    TFormPostEditor* fresh = editor(QStringLiteral("actNew"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Newsgroups()->text(), QStringLiteral("misc.test"));
    EXPECT_TRUE(fresh->Subject()->text().isEmpty());
    TFormPostEditor* reply = editor(QStringLiteral("actReplyGroup"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Subject()->text(), QStringLiteral("Re: Second"));
    delete fresh;
    delete reply;

    // The reply's body was never fetched and the server is gone.
    peer.Stop();
    // One box tells it: the tree stays on the posting shown, so the preview
    // beside it does not try the same body.
    prompter.Answer(mrOk);
    // A second answer is queued although one box is expected. A surplus box would then be answered
    // too and show up as a count of 2 below.
    prompter.Answer(mrOk);
    reader->NavAction(TOxDiscNav::NextArticle)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.isNull(); }, 5000)) << "the window stays";
    // Leaves time for a second box to turn up before the boxes are counted.
    QTest::qWait(200);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.startsWith(QStringLiteral("An error occurred communicating")));
    EXPECT_EQ(pane->Tree()->currentIndex().data().toString(), QStringLiteral("Second"));
}

// What the reader raises to the window that opens it.
TEST_F(FormPostReaderTest, ShowingRaisesItsErrorsToTheOpener)
{
    // Each case calls ShowPosting directly, without the tree, and expects an exception with a
    // given code and text. The places are built first: sound ones, and ones with a link missing
    // above the posting.
    Start();
    // Adds a posting under whatever parent is given, group or not, and returns its place, which is
    // what ShowPosting needs.
    const auto posting = [&](const IOxCvItemPtr& parent) {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = AddChild(parent, OxItemTypeDiscPosting, QStringLiteral("Post"), &place);
        dynamic_cast<IOxCvDiscPostingItem&>(*item).SetMsgId(QStringLiteral("<p@peer.test>"));
        CommitUpdates();
        return place;
    };
    // Numbers the servers so that their names differ.
    int servers = 0;
    // The port is stored as text, so "abc" is accepted here and fails only when the reader turns
    // it into a number.
    const auto serverWithPort = [&](const QString& port) {
        auto made = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("News %1").arg(++servers));
        dynamic_cast<IOxCvDiscServerItem&>(*made).SetHost(QStringLiteral("127.0.0.1"));
        dynamic_cast<IOxCvDiscServerItem&>(*made).SetPort(port);
        CommitUpdates();
        return made;
    };
    const auto inGroupOf = [&](const IOxCvItemPtr& parent) {
        return posting(AddChild(parent, OxItemTypeDiscGroup, QStringLiteral("misc.test")));
    };
    const auto blocked
        = posting(AddChild(serverWithPort(QStringLiteral("119")), OxItemTypeDiscGroup, QStringLiteral("a.b")));
    // A file where the posting's attachment folder goes.
    const QString blocker = JoinPaths(
        gTempDirectory, { QStringLiteral("TempAttFiles"), FindRelship(blocked->GetRQId())->GetToItemRQId().EntityId });
    QDir().mkpath(QFileInfo(blocker).path());
    // Opening for writing creates an empty file, and the temporary object closes it at the end of
    // the statement. No directory can be made where a file of that name exists.
    QFile(blocker).open(QIODevice::WriteOnly);

    const struct {
        const char* Name;
        std::shared_ptr<IOxCvRelationship> Place;
        // Empties gTempDirectory for the length of this case.
        bool NoTempFolder;
        // 0 stands for the conversion error, which is caught by its own handler and has no code to
        // compare.
        int Code;
        // The start of the message for command errors, but the whole message for the conversion
        // error.
        const char* Text;
    } cases[] = {
        { "port not a number", inGroupOf(serverWithPort(QStringLiteral("abc"))), false, 0,
            "'abc' is not a valid integer value" },
        { "group without server", inGroupOf(RootItem()), false, 104,
            "OxFormPostReader: Error, unable to get discussion server item." },
        { "posting without group", posting(RootItem()), false, 104,
            "OxFormPostReader: Error unable to get Discussion Group Item for posting." },
        { "no temporary folder", inGroupOf(serverWithPort(QStringLiteral("119"))), true, 101,
            "OxFormPostReader: Error, gTempDirectory is not specified." },
        { "attachment folder taken", blocked, false, 10001, "OxFormPostReader: Error creating directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new reader for each case, so nothing is carried over from the failure before.
        std::unique_ptr<TFormPostReader> reader(TFormOxBase::Create<TFormPostReader>());
        const QString kept = gTempDirectory;
        if (c.NoTempFolder)
            gTempDirectory.clear();
        try {
            reader->ShowPosting(c.Place->GetRQId());
            ADD_FAILURE() << "nothing raised";
        } catch (const EOxCmdHException& error) {
            EXPECT_EQ(error.ErrorCode(), c.Code);
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QString::fromUtf8(c.Text))) << error.what();
        } catch (const EConvertError& error) {
            EXPECT_EQ(c.Code, 0);
            EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(c.Text));
        }
        // Put back before the next case, because the directory is shared by the whole program and
        // the later case needs it.
        gTempDirectory = kept;
        // After a failed showing the reader must not claim to hold the posting.
        EXPECT_EQ(reader->ItemRQId(), NullRQId);
    }
}

// Two servers on one host: a posting of the second comes from the second,
// not from the port the reader used for the first.
TEST_F(FormPostReaderTest, APostingOfAnotherServerOnTheSameHostIsFetchedFromThatServer)
{
    TOxNntpPythonPeer first(ThreeThreads());
    TOxNntpPythonPeer second(QJsonObject { { "articles",
        QJsonArray { Article(7, QStringLiteral("Other one")), Article(8, QStringLiteral("Other two")) } } });
    ASSERT_NE(first.Port(), 0) << first.ErrorText().toStdString();
    ASSERT_NE(second.Port(), 0) << second.ErrorText().toStdString();
    Start();
    AddGroup(first.Port());
    // Built by hand because AddGroup would replace the fixture's group, which Open still needs for
    // the first server.
    auto other = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Other News"));
    dynamic_cast<IOxCvDiscServerItem&>(*other).SetHost(QStringLiteral("127.0.0.1"));
    dynamic_cast<IOxCvDiscServerItem&>(*other).SetPort(QString::number(second.Port()));
    dynamic_cast<IOxCvDiscServerItem&>(*other).SetEnabled(true);
    std::shared_ptr<IOxCvRelationship> otherGroup;
    AddChild(other, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &otherGroup);
    CommitUpdates();
    TPaneDiscTree* pane = Open();
    ASSERT_TRUE(pane);
    // Showing a posting of the first server makes the reader use that server's port before it is
    // given one of the second.
    TFormPostReader* reader = OpenReader(pane, QStringLiteral("Second"));
    ASSERT_TRUE(reader);

    DiscCmdH()->OpenItem(otherGroup, olocDefault, olmDefault, omodDefault);
    // Makes sure that the pane has really changed to the second group. The pane names the group
    // item, so the item is looked up from its place.
    ASSERT_EQ(pane->GetGroupItemRQId(), FindRelship(otherGroup->GetRQId())->GetToItemRQId());
    // Not the focused row: its body has not been fetched by the preview.
    QString id;
    for (int row = 0; row < pane->Model()->rowCount(); ++row)
        if (pane->Model()->index(row, 0).data().toString() == QStringLiteral("Other one"))
            id = pane->Model()->index(row, 0).data(TOxDiscTreeModel::EntityIdRole).toString();
    ASSERT_FALSE(id.isEmpty());
    // ShowPosting wants a place and not an item, so the posting's holding relationships are asked
    // for and the first one is taken.
    const auto places = pane->Store()->Posting(id)->GetParentRelationships().GetIterator(OxNaturesHolding);
    places->First();
    ASSERT_FALSE(places->IsDone());
    // Queued in case an error box appears, so that it is answered and counted; the last check
    // expects none.
    prompter.Answer(mrOk);
    reader->ShowPosting(places->GetCurrent()->GetRQId());
    // This text exists on the second server alone.
    EXPECT_TRUE(reader->ShownHtml().contains(QStringLiteral("Body of Other one")));
    EXPECT_EQ(prompter.Asked.size(), 0);
}

} // namespace
