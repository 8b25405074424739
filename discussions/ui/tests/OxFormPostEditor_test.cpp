// The post editor reached from the assembled window's discussion commands,
// sending to the scripted news server on loopback.
#include "OxFormPostEditor.h"
#include "OxMainActions.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"
#include "support/OxNntpPythonPeer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

namespace {

QJsonObject Article(int number, const QString& subject)
{
    return QJsonObject { { "number", number },
        { "text",
            QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1\n"
                           "Date: Mon, 0%2 Jan 2024 11:00:00 +0000\nMessage-ID: <%2@peer.test>\n"
                           "References: <root@peer.test>\n\n<b>&amp; Body of %1\n")
                .arg(subject)
                .arg(number) } };
}

QString FetchArticle(quint16 port, const QString& messageId)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000))
        return {};
    socket.readAll();
    socket.write(QStringLiteral("ARTICLE %1\r\n").arg(messageId).toUtf8());
    QByteArray text;
    while (!text.endsWith("\r\n.\r\n") && socket.waitForReadyRead(5000))
        text += socket.readAll();
    return QString::fromUtf8(text);
}

QString Header(const QString& article, const QString& name)
{
    for (const QString& line : article.split(QStringLiteral("\r\n")))
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    return {};
}

class FormPostEditorTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    TPaneDiscTree* OpenGroup(quint16 port)
    {
        server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("Loopback News"));
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(port));
        data.SetEnabled(true);
        data.SetFullName(QStringLiteral("Ann Lee"));
        data.SetEmailAddr(QStringLiteral("ann@example.org"));
        group = AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &groupPlace);
        CommitUpdates();
        DiscCmdH()->OpenItem(groupPlace, olocDefault, olmDefault, omodDefault);
        return DiscCmdH()->TreePane();
    }

    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }

    TFormPostEditor* OpenEditor()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<TFormPostEditor*>(widget); editor && editor->isVisible())
                return editor;
        return nullptr;
    }

    IOxCvItemPtr server;
    IOxCvItemPtr group;
    std::shared_ptr<IOxCvRelationship> groupPlace;
};

TEST_F(FormPostEditorTest, AReplyQuotesThePostingAsTextAndReachesTheServerWithItsReferences)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles", QJsonArray { Article(1, QStringLiteral("First")), Article(2, QStringLiteral("Second")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    TPaneDiscTree* pane = OpenGroup(peer.Port());
    ASSERT_TRUE(pane);
    pane->Tree()->setFocus();
    pane->Tree()->setCurrentIndex(QModelIndex());
    EXPECT_TRUE(Enabled(QStringLiteral("actDiscNewPost")));
    EXPECT_FALSE(Enabled(QStringLiteral("actDiscReply")));
    for (int row = 0; row < pane->Model()->rowCount(); ++row)
        if (pane->Model()->index(row, 0).data().toString() == QLatin1String("Second"))
            pane->Tree()->setCurrentIndex(pane->Model()->index(row, 0));
    ASSERT_TRUE(Enabled(QStringLiteral("actDiscReply")));

    Trigger(QStringLiteral("actDiscReply"));
    TFormPostEditor* editor = OpenEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Second"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Re: Second"));
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    EXPECT_EQ(editor->Servers()->currentText(), QStringLiteral("127.0.0.1"));
    const QString quoted = editor->Body()->toPlainText();
    EXPECT_TRUE(quoted.contains(QStringLiteral("Bo [bo@peer.test] wrote:"))) << quoted.toStdString();
    EXPECT_TRUE(quoted.contains(QStringLiteral("> <b>&amp; Body of Second"))) << quoted.toStdString();

    // Two files of one name: the second is refused with the copy error.
    QTemporaryDir files;
    QDir().mkpath(files.filePath("a"));
    QDir().mkpath(files.filePath("b"));
    for (const char* path : { "a/tides.txt", "b/tides.txt" }) {
        QFile file(files.filePath(QString::fromLatin1(path)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(path);
    }
    EXPECT_TRUE(editor->AddAttachment(files.filePath("a/tides.txt")));
    prompter.Answer(mrOk);
    EXPECT_FALSE(editor->AddAttachment(files.filePath("b/tides.txt")));
    EXPECT_EQ(editor->Attachments()->count(), 1);
    const QStringList folders = editor->AttachmentFolders();
    ASSERT_EQ(folders.size(), 1);
    OxSaveScreenshot(editor, QStringLiteral("FormPostEditor"));

    editor->Body()->append(QStringLiteral("Agreed."));
    QPointer<TFormPostEditor> alive(editor);
    editor->SendAction()->trigger();
    QTest::qWait(50);
    ASSERT_EQ(peer.Posted().size(), 1);
    const QString article = FetchArticle(peer.Port(), peer.Posted().first());
    EXPECT_EQ(Header(article, QStringLiteral("Newsgroups")), QStringLiteral("misc.test"));
    EXPECT_EQ(Header(article, QStringLiteral("Subject")), QStringLiteral("Re: Second"));
    EXPECT_TRUE(Header(article, QStringLiteral("References")).endsWith(QStringLiteral("<2@peer.test>")));
    EXPECT_TRUE(article.contains(QStringLiteral("> <b>&amp; Body of Second"))) << article.toStdString();
    EXPECT_TRUE(article.contains(QStringLiteral("begin 666 tides.txt")));
    // The editor closed after sending, and took its attachment folders along.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    for (const QString& folder : folders)
        EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
}

TEST_F(FormPostEditorTest, ANewMessageGoesToTheShownGroupAndAnUnknownGroupSendsNothing)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } },
        { "articles", QJsonArray { Article(1, QStringLiteral("First")) } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    TPaneDiscTree* pane = OpenGroup(peer.Port());
    ASSERT_TRUE(pane);
    // The command follows the focus into the thread tree.
    pane->Tree()->setFocus();
    Trigger(QStringLiteral("actDiscNewPost"));
    TFormPostEditor* editor = OpenEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Message"));
    EXPECT_EQ(editor->Newsgroups()->text(), QStringLiteral("misc.test"));
    editor->Subject()->setText(QStringLiteral("Tides"));
    editor->Body()->setPlainText(QStringLiteral("High water at six."));
    editor->Newsgroups()->setText(QStringLiteral("misc.test, nowhere.x"));
    prompter.Answer(mrOk);
    editor->SendAction()->trigger();
    EXPECT_TRUE(peer.Posted().isEmpty());
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_TRUE(prompter.Asked.last().Text.contains(QStringLiteral("nowhere.x")))
        << prompter.Asked.last().Text.toStdString();
    editor->Newsgroups()->setText(QStringLiteral("misc.test"));
    editor->SendAction()->trigger();
    EXPECT_EQ(peer.Posted().size(), 1);
}

// Text of the server reaches the one-line boxes without line breaks, and
// an item of the wrong kind is refused.
TEST_F(FormPostEditorTest, ServerTextLosesLineBreaksAndWrongItemsAreRefused)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "misc.test 2 1 y" } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    Start();
    ASSERT_TRUE(OpenGroup(peer.Port()));
    std::shared_ptr<IOxCvRelationship> place;
    auto posting = AddChild(group, OxItemTypeDiscPosting, QStringLiteral("Tides"), &place);
    dynamic_cast<IOxCvDiscPostingItem&>(*posting).SetSubject(QStringLiteral("Tides\r\nBcc: all@example.org"));
    dynamic_cast<IOxCvDiscPostingItem&>(*posting).SetMsgId(QStringLiteral("9@peer.test"));
    CommitUpdates();
    std::unique_ptr<TFormPostEditor> editor(TFormOxBase::Create<TFormPostEditor>());
    // The server has no such article: said, and the reply quotes nothing.
    prompter.Answer(mrOk);
    editor->SetReplyTo(place->GetRQId());
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: TidesBcc: all@example.org"));
    EXPECT_FALSE(editor->windowTitle().contains(u'\n'));

    const auto code = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const EOxCvException& error) {
            return error.ErrorCode();
        }
        return 0;
    };
    EXPECT_EQ(code([&] { editor->SetGroup(place->GetRQId()); }), 301);
    EXPECT_EQ(code([&] { editor->SetReplyTo(groupPlace->GetRQId()); }), 301);
    EXPECT_EQ(code([&] { editor->SetGroup(groupPlace->GetRQId()); }), 0);
    // Each set-up made a folder of its own; all go with the editor.
    const QStringList folders = editor->AttachmentFolders();
    EXPECT_EQ(folders.size(), 2);
    editor.reset();
    for (const QString& folder : folders)
        EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString();
}

} // namespace
