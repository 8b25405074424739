// The preview pane beside the thread tree in the assembled window, over a
// real repository and the scripted news server on loopback.
#include "OxBrowserHost.h"
#include "OxPaneDiscTree.h"
#include "OxPanePostPreview.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscPreviewLink.h"
#include "OxUDiscussionsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"
#include "support/OxNntpPythonPeer.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

namespace {

QJsonObject Article(int number, const QString& subject, const QString& from = QStringLiteral("Bo <bo@peer.test>"))
{
    const QString text = QStringLiteral("From: %3\nNewsgroups: misc.test\nSubject: %1\n"
                                        "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n"
                                        "\nBody of %1\n")
                             .arg(subject)
                             .arg(number)
                             .arg(from);
    return QJsonObject { { "number", number }, { "text", text } };
}

QJsonObject ThreeArticles()
{
    return QJsonObject { { "articles",
        QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")),
            Article(3, QStringLiteral("Third"), QStringLiteral("ann@peer.test")) } } };
}

class PanePostPreviewTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
        OxSetPostPreviewTicks([this] { return now; });
    }

    void TearDown() override
    {
        OxSetPostPreviewTicks({});
        MainWindowTest::TearDown();
    }

    void AddGroup(quint16 port)
    {
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(true);
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
    }

    // Opens the group; the preview's clock is the test's.
    TPanePostPreview* Open()
    {
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        pane = DiscCmdH()->TreePane();
        EXPECT_NE(pane, nullptr);
        TPanePostPreview* preview = OxPostPreviewOf(pane);
        EXPECT_NE(preview, nullptr);
        // Nothing focused: each step below hands the preview a posting anew.
        pane->Tree()->setCurrentIndex(QModelIndex());
        return preview;
    }

    // Focuses the row as a click does.
    void FocusRow(const QString& subject)
    {
        pane->Tree()->setFocus();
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
        now += ms;
        QTest::qWait(250);
    }

    bool Unread(const QString& subject)
    {
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            if (pane->Model()->index(row, 0).data().toString() == subject) {
                const QString id = pane->Model()->index(row, 0).data(TOxDiscTreeModel::EntityIdRole).toString();
                auto item = FindItem({ group->GetRepositoryId(), id }, true);
                return dynamic_cast<IOxCvDiscPostingItem&>(*item).GetIsUnread();
            }
        ADD_FAILURE() << "no row " << subject.toStdString();
        return false;
    }

    quint32 now = 1000;
    TPaneDiscTree* pane = nullptr;
    IOxCvItemPtr server;
    IOxCvItemPtr group;
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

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
    Advance(3000);
    EXPECT_TRUE(Unread(QStringLiteral("First")));
    EXPECT_TRUE(Unread(QStringLiteral("Third")));
    Advance(2000);
    EXPECT_TRUE(Unread(QStringLiteral("First")));
    EXPECT_FALSE(Unread(QStringLiteral("Third")));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("3 messages, 2 unread."));

    // A read posting starts no timer.
    FocusRow(QStringLiteral("Second"));
    FocusRow(QStringLiteral("Third"));
    EXPECT_FALSE(preview->ReadTimerRunning());

    // The same posting handed over again stops the timer for good.
    FocusRow(QStringLiteral("Second"));
    EXPECT_TRUE(preview->ReadTimerRunning());
    preview->ShowPosting(preview->PostingRelshipRQId());
    EXPECT_FALSE(preview->ReadTimerRunning());
    Advance(6000);
    EXPECT_TRUE(Unread(QStringLiteral("Second")));
}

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

    const auto code = [&](const TOxRQId& relship) {
        try {
            preview->ShowPosting(relship);
            preview->GetPosting(false);
        } catch (const EOxCvException& error) {
            return error.ErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(code(NullRQId), 300);
    // The group's own relationship holds no posting.
    EXPECT_EQ(code(groupPlace->GetRQId()), 301);
    EXPECT_EQ(code({ group->GetRepositoryId(), QStringLiteral("{no-such-relationship}") }), 105);
}

// Article HTML is a stranger's: its script does not run, nothing is loaded
// from elsewhere, and its links are not followed in the pane.
TEST_F(PanePostPreviewTest, AnHtmlPostingRunsNoScriptAndLoadsNothingFromElsewhere)
{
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
    QJsonObject first = articles[0].toObject();
    first["text"] = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: First\n"
                                   "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: <1@peer.test>\n"
                                   "MIME-Version: 1.0\nContent-Type: text/html; charset=UTF-8\n\n"
                                   "<html><head><title>static</title></head><body><p>Harbour notice</p>"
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
    QSignalSpy loaded(preview->Browser()->View(), &QWebEngineView::loadFinished);
    FocusRow(QStringLiteral("First"));
    ASSERT_TRUE(preview->ShownHtml().contains(QLatin1String("Harbour notice")));
    ASSERT_TRUE(loaded.wait(30000));
    QTest::qWait(300);
    EXPECT_EQ(preview->Browser()->View()->title(), QStringLiteral("static"));
    EXPECT_EQ(asked, 0) << "the page reached elsewhere";
    OxSaveScreenshot(window.get(), QStringLiteral("PanePostPreview"));

    // A link of the article goes out through the request, not in the pane.
    preview->Browser()->Navigate(QUrl(elsewhere + QStringLiteral("away")));
    QTest::qWait(300);
    EXPECT_EQ(followed, QUrl(elsewhere + QStringLiteral("away")));
    EXPECT_EQ(asked, 0);
}

} // namespace
