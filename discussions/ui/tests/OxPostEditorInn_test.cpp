// Replies written in the post editor against INN on loopback: fetched back
// over NNTP, the attachments decoded by Python's own uudecoder.
#include "OxBrowserHost.h"
#include "OxFormPostEditor.h"
#include "OxFormPostReader.h"
#include "OxMainActions.h"
#include "OxPaneDiscTree.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvServices.h"
#include "OxUDiscPostingStore.h"
#include "OxUCvRelationship.h"
#include "OxUCvItemCollections.h"
#include "OxUCvItem.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "support/OxInnTree.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

namespace {

// One logged-on NNTP conversation with the server, line by line.
class TNntpSession {
public:
    // The greeting is read before the first command, because Command() takes the next line as its
    // answer and an unread greeting would shift the answers by one. USER has to be answered with
    // 381, password wanted, and PASS with 281; another code or a timeout gives false.
    bool Open(quint16 port, const QString& user, const QString& password)
    {
        FSocket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!FSocket.waitForConnected(5000) || !Line().startsWith(u'2')
            || !Command(QStringLiteral("MODE READER")).startsWith(u'2'))
            return false;
        return Command(QStringLiteral("AUTHINFO USER ") + user).startsWith(QLatin1String("381"))
            && Command(QStringLiteral("AUTHINFO PASS ") + password).startsWith(QLatin1String("281"));
    }
    QString Line()
    {
        // A timeout or a lost connection gives a null string, while an empty line from the server
        // gives an empty string that is not null. Block() tells the two apart by that.
        while (!FSocket.canReadLine())
            if (!FSocket.waitForReadyRead(10000))
                return {};
        QByteArray line = FSocket.readLine();
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        return QString::fromUtf8(line);
    }
    // Returns just the status line. After a command with a multi-line answer Block() has to read
    // the rest, or the next Command() would take a text line for its status.
    QString Command(const QString& line)
    {
        FSocket.write((line + QStringLiteral("\r\n")).toUtf8());
        return Line();
    }
    // The lines of a multi-line answer, dots unstuffed.
    QStringList Block()
    {
        QStringList lines;
        // A lone dot ends the answer. The null check keeps a dead connection from looping forever;
        // the lines read so far are then returned.
        for (QString line = Line(); line != QLatin1String("."); line = Line()) {
            if (line.isNull())
                break;
            // The server doubles a leading dot, so "..a" on the wire is ".a" in the article.
            lines << (line.startsWith(QLatin1String("..")) ? line.mid(1) : line);
        }
        return lines;
    }
    // The article may follow only after the server's 340, and 240 means it was accepted. The body
    // goes out as given: it needs CRLF between its lines and no line that starts with a dot, since
    // no dots are doubled here.
    bool Post(const QString& from, const QString& subject, const QString& body)
    {
        if (!Command(QStringLiteral("POST")).startsWith(QLatin1String("340")))
            return false;
        FSocket.write(QStringLiteral("From: %1\r\nNewsgroups: misc.test\r\nSubject: %2\r\n\r\n%3\r\n.\r\n")
                          .arg(from, subject, body)
                          .toUtf8());
        return Line().startsWith(QLatin1String("240"));
    }
    // The newest article of the group, header and body.
    QStringList NewestArticle()
    {
        // A good answer reads "211 5 1 5 misc.test": status, count, lowest number, highest number,
        // name. Field 3 is therefore the newest article. Selecting the group anew on each call
        // picks up articles that arrived since. A failure gives an empty list.
        const QStringList group = Command(QStringLiteral("GROUP misc.test")).split(u' ');
        if (group.size() < 4 || !Command(QStringLiteral("ARTICLE ") + group.at(3)).startsWith(QLatin1String("220")))
            return {};
        return Block();
    }

private:
    QTcpSocket FSocket;
};

// Stops at the empty line that ends the header, so a matching line in the body is not taken. The
// name is compared with its case, the first match wins, and a missing field gives a null string.
QString Header(const QStringList& article, const QString& name)
{
    for (const QString& line : article) {
        if (line.isEmpty())
            break;
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    }
    return {};
}

// The framework builds a fresh fixture per test, so each has its own server, window and folder.
// The tests post their articles first; then Start(), OpenGroup(), Reply() and SendAndClose()
// follow in that order.
class PostEditorInnTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A skip or a failed start leaves SetUp() at once and the test body is not run.
        if (const QString why = TOxInnTree::SkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(inn.Start()) << inn.ErrorText().toStdString();
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    // The server item for INN with its logon and identity, the group under it,
    // opened in the thread pane (its headers downloaded).
    TPaneDiscTree* OpenGroup()
    {
        auto server = AddChild(RootItem(), OxItemTypeDiscServer, QStringLiteral("INN"));
        auto& data = dynamic_cast<IOxCvDiscServerItem&>(*server);
        data.SetHost(QStringLiteral("127.0.0.1"));
        data.SetPort(QString::number(inn.Port()));
        data.SetEnabled(true);
        data.SetRequiresLogon(true);
        data.SetUserName(inn.User);
        data.SetPassword(inn.Password);
        // The reply is posted under this identity; the first test looks for the address in the
        // From field.
        data.SetFullName(QStringLiteral("Ann Lee"));
        data.SetEmailAddr(QStringLiteral("ann@example.org"));
        std::shared_ptr<IOxCvRelationship> place;
        AddChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"), &place);
        CommitUpdates();
        DiscCmdH()->OpenItem(place, olocDefault, olmDefault, omodDefault);
        return DiscCmdH()->TreePane();
    }

    // Reply to Group on the row with the subject; the editor it opens.
    TFormPostEditor* Reply(TPaneDiscTree* pane, const QString& subject)
    {
        // Back in the main window once an editor closed.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        // Reply works on the focused posting, so the tree needs the focus in an active window
        // before the action is asked for its state.
        pane->Tree()->setFocus();
        QModelIndex found;
        // Searches top-level rows only, so a reply of the same subject nested under its original
        // is not picked. If several rows fit, the last one wins.
        for (int row = 0; row < pane->Model()->rowCount(); ++row)
            if (pane->Model()->index(row, 0).data().toString().trimmed() == subject)
                found = pane->Model()->index(row, 0);
        if (!found.isValid()) {
            QStringList rows;
            for (int row = 0; row < pane->Model()->rowCount(); ++row)
                rows << pane->Model()->index(row, 0).data().toString();
            ADD_FAILURE() << "no row " << subject.toStdString() << " in " << rows.join('|').toStdString();
            return nullptr;
        }
        pane->Tree()->setCurrentIndex(found);
        QAction* reply = window->Actions()->Action(QStringLiteral("actDiscReply"));
        // UpdateAction() runs in each poll because isEnabled() alone would keep giving the last
        // computed state.
        const bool enabled = QTest::qWaitFor(
            [&] {
                window->Actions()->UpdateAction(reply);
                return reply->isEnabled();
            },
            5000);
        if (!enabled) {
            ADD_FAILURE() << "Reply to Group disabled on " << subject.toStdString() << ", focus "
                          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                          : "none")
                          << ", posting " << pane->GetFocusedPostingId().toStdString();
            return nullptr;
        }
        Trigger(QStringLiteral("actDiscReply"));
        // Takes the first visible editor, so earlier ones must be closed by now. Null also comes
        // back when the body is not ready within 15 seconds.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<TFormPostEditor*>(widget); editor && editor->isVisible())
                return editor->WaitBodyReady(15000) ? editor : nullptr;
        return nullptr;
    }

    // Sends and answers the close question; true once the editor is gone.
    bool SendAndClose(TFormPostEditor* editor)
    {
        // The QPointer turns null when the editor is deleted, which is the sign waited for. The
        // answer is queued before the trigger so that it is there when the question comes up.
        // After true the caller's pointer must not be used.
        QPointer<TFormPostEditor> alive(editor);
        prompter.Answer(mrYes);
        editor->SendAction()->trigger();
        return QTest::qWaitFor([&] { return alive.isNull(); }, 5000);
    }

    TOxInnTree inn;
    QTemporaryDir files;
};

// The reply quotes the article as written, its author with the address, and
// both attachments come back equal through a uudecoder of another make.
TEST_F(PostEditorInnTest, AReplyWithTwoAttachmentsComesBackDecodedEqualAndQuotedAsWritten)
{
    TNntpSession nntp;
    ASSERT_TRUE(nntp.Open(inn.Port(), inn.User, inn.Password));
    // The body holds markup and an entity, so the quoted text shows whether either was interpreted
    // on the way.
    ASSERT_TRUE(nntp.Post(QStringLiteral("Bo Ek <bo@example.net>"), QStringLiteral("Tides"),
        QStringLiteral("<b>&amp; the tide</b>\r\nsecond line")));
    Start();
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane);
    TFormPostEditor* editor = Reply(pane, QStringLiteral("Tides"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->Subject()->text(), QStringLiteral("Re: Tides"));
    const QString quoted = editor->BodyText();
    EXPECT_TRUE(quoted.contains(QStringLiteral("Bo Ek [bo@example.net] wrote:"))) << quoted.toStdString();
    EXPECT_TRUE(quoted.contains(QStringLiteral("> <b>&amp; the tide</b>\n> second line"))) << quoted.toStdString();

    // A binary file of every byte value, and a text file.
    QByteArray binary;
    // Each seventh byte is i % 256, the others are random. As 7 and 256 share no factor, the
    // multiples of 7 from 0 to 1785 run through all 256 values, so 3000 bytes are enough.
    for (int i = 0; i < 3000; ++i)
        binary.append(char(i % 7 == 0 ? i % 256 : QRandomGenerator::global()->bounded(256)));
    // A lone dot and leading dots would end or change an NNTP body if they went out raw.
    const QByteArray text("line one\nline two\n.\n..leading dots\n");
    const QMap<QString, QByteArray> sent { { QStringLiteral("chart.bin"), binary },
        { QStringLiteral("notes.txt"), text } };
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        QFile file(files.filePath(it.key()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
        file.close();
        ASSERT_TRUE(editor->AddAttachment(file.fileName()));
    }
    ASSERT_TRUE(SendAndClose(editor));

    const QStringList article = nntp.NewestArticle();
    ASSERT_FALSE(article.isEmpty());
    EXPECT_EQ(Header(article, QStringLiteral("Subject")), QStringLiteral("Re: Tides"));
    EXPECT_TRUE(Header(article, QStringLiteral("From")).contains(QStringLiteral("ann@example.org")));
    EXPECT_FALSE(Header(article, QStringLiteral("References")).isEmpty());
    EXPECT_TRUE(article.contains(QStringLiteral("> <b>&amp; the tide</b>"))) << article.join('\n').toStdString();

    // Python's binascii decodes every block into a folder of its own.
    QFile saved(files.filePath("article.txt"));
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write(article.join(QLatin1Char('\n')).toUtf8() + '\n');
    saved.close();
    const QString out = files.filePath("decoded");
    QDir().mkpath(out);
    QProcess python;
    // The script is outside a block while name is None. "begin 644 chart.bin" is split at two
    // spaces at most, so a file name with spaces stays whole. A malformed line raises an error,
    // which ends Python with a nonzero code and fails the check below.
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import binascii, os, sys\n"
                           "name = None\n"
                           "for line in open(sys.argv[1], 'rb').read().split(b'\\n'):\n"
                           "    if name is None and line.startswith(b'begin '):\n"
                           "        name, data = line.split(b' ', 2)[2].decode(), b''\n"
                           "    elif name is not None and line == b'end':\n"
                           "        open(os.path.join(sys.argv[2], name), 'wb').write(data)\n"
                           "        name = None\n"
                           "    elif name is not None:\n"
                           "        data += binascii.a2b_uu(line)\n"),
            saved.fileName(), out });
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        QFile decoded(QDir(out).filePath(it.key()));
        ASSERT_TRUE(decoded.open(QIODevice::ReadOnly)) << it.key().toStdString();
        EXPECT_EQ(decoded.readAll(), it.value()) << it.key().toStdString();
    }

    // The reply comes down under the posting it answers and reads in its
    // own window with both files.
    pane->GetNewHeaders();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->Busy(); }, 20000));
    QModelIndex reply;
    for (int row = 0; row < pane->Model()->rowCount() && !reply.isValid(); ++row) {
        const QModelIndex thread = pane->Model()->index(row, 0);
        pane->Tree()->expand(thread);
        for (int child = 0; child < pane->Model()->rowCount(thread); ++child)
            if (pane->Model()->index(child, 0, thread).data().toString().trimmed() == QStringLiteral("Re: Tides"))
                reply = pane->Model()->index(child, 0, thread);
    }
    ASSERT_TRUE(reply.isValid()) << "the reply is not under its posting";
    pane->Tree()->setCurrentIndex(reply);
    const auto posting = pane->Store()->Posting(pane->GetFocusedPostingId());
    ASSERT_TRUE(posting);
    // OpenItem() takes a relationship, so the posting's place under its parent is looked up.
    // First() has to come before IsDone() and GetCurrent().
    const auto places = posting->GetParentRelationships().GetIterator(OxNaturesHolding);
    places->First();
    ASSERT_FALSE(places->IsDone());
    // With the thread pane open the default place is the preview, so a floating window is asked
    // for to get a reader.
    DiscCmdH()->OpenItem(places->GetCurrent(), olocFloatingWin, olmDefault, omodDefault);
    TFormPostReader* reader = DiscCmdH()->FindOpenPostReader(places->GetCurrent()->GetRQId());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->HeaderBox(prbSubject)->text(), QStringLiteral("Re: Tides"));
    EXPECT_TRUE(reader->ShownHtml().contains(QStringLiteral("the tide"))) << reader->ShownHtml().toStdString();
    EXPECT_EQ(reader->Attachments()->count(), 2);
    reader->close();
}

// The subject of a reply as the server keeps it: "Re:" in that case is
// kept, any other case gets the prefix.
TEST_F(PostEditorInnTest, ReplySubjectsAsTheServerKeepsThem)
{
    const struct {
        const char* original;
        const char* reply;
    } cases[] = { { "Re: Moorings", "Re: Moorings" }, { "RE: Buoys", "Re: RE: Buoys" }, { "Charts", "Re: Charts" } };
    TNntpSession nntp;
    ASSERT_TRUE(nntp.Open(inn.Port(), inn.User, inn.Password));
    // The originals are all posted before OpenGroup(), since no later download is made in this
    // test.
    for (const auto& c : cases)
        ASSERT_TRUE(nntp.Post(
            QStringLiteral("Bo <bo@example.net>"), QString::fromLatin1(c.original), QStringLiteral("About it.")));
    Start();
    TPaneDiscTree* pane = OpenGroup();
    ASSERT_TRUE(pane);
    for (const auto& c : cases) {
        TFormPostEditor* editor = Reply(pane, QString::fromLatin1(c.original));
        ASSERT_TRUE(editor) << c.original;
        EXPECT_EQ(editor->Subject()->text(), QString::fromLatin1(c.reply));
        // The editor has to be gone before the next round, since Reply() takes the first visible
        // one. By then the reply is also the newest article on the server.
        ASSERT_TRUE(SendAndClose(editor)) << c.original;
        EXPECT_EQ(Header(nntp.NewestArticle(), QStringLiteral("Subject")), QString::fromLatin1(c.reply));
    }
}

} // namespace
