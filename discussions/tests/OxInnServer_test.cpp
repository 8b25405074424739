// The news client against Debian's INN on loopback: a private tree made for
// each test, started as root (innd becomes news) and stopped with ctlinnd.
#include "OxDiscussionsLib.h"

#include "OxTestSupport.h"
#include "OxUToolsDate.h"
#include "support/OxNntpPythonPeer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Ends in a slash because the program names are appended directly.
const QString InnBin = QStringLiteral("/usr/lib/news/bin/");

// Listening on port 0 lets the system pick an unused port. The probe closes when it goes out of
// scope, which leaves the number free for innd to bind.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Gives each test its own folder, port and innd process, so article numbers start afresh and no
// test sees the posts of another. SetUp builds the tree and starts the server, Aim points a reader
// at it, and TearDown stops it.
class InnServer : public ::testing::Test {
protected:
    // The order matters: the skips come before anything is created, the port is chosen before the
    // script writes it into the tree, and the server starts last. TearDown runs after a skip as
    // well, and Stop then finds no process and returns.
    void SetUp() override
    {
        OxEnsureCoreApplication();
        if (!QFileInfo::exists(InnBin + QStringLiteral("innd")))
            GTEST_SKIP() << "inn2 is not installed (scripts/install-deps.sh installs it)";
        if (geteuid() != 0)
            GTEST_SKIP() << "innd starts only as root (it then runs as news); these tests run as root, as CI does";
        // QTemporaryDir gives access to its owner alone. In the mode set below, Qt's hex digits
        // stand for owner, user, group and others, so 0x7755 adds reading and entering for the
        // last two.
        ASSERT_TRUE(FFolder.isValid());
        // news must reach the tree through the test's folder.
        QFile::setPermissions(FFolder.path(), QFileDevice::Permissions(0x7755));
        Tree = FFolder.filePath(QStringLiteral("inn"));
        Port = FreePort();
        const QString script = OxDiscussionsTestScript(QStringLiteral("inn_tree.sh"));
        ASSERT_FALSE(script.isEmpty());
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(QStringLiteral("/bin/sh"), { script, Tree, QString::number(Port), User, Password });
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAll().toStdString();
        // A fatal failure inside Start only returns from Start itself. As this is the last step of
        // SetUp, nothing more runs on a dead server, and the test body is then left out by
        // GoogleTest.
        Start();
    }

    void TearDown() override { Stop(); }

    // innd and ctlinnd both find their configuration through INNCONF. Both must get this
    // environment, or they would turn to the system's own news server instead of the private tree.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("INNCONF"), Tree + QStringLiteral("/etc/inn.conf"));
        return environment;
    }

    void Start()
    {
        FInnd.setProcessEnvironment(Environment());
        FInnd.setWorkingDirectory(Tree);
        FInnd.setProcessChannelMode(QProcess::MergedChannels);
        // With -f innd stays in the foreground, so FInnd remains tied to the real server and its
        // state tells whether it still runs.
        FInnd.start(InnBin + QStringLiteral("innd"), { QStringLiteral("-f") });
        ASSERT_TRUE(FInnd.waitForStarted(10000));
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), Port);
            // An accepted connection is not enough; the server counts as ready only once its
            // greeting arrives. Otherwise the loop tries again for up to about 20 seconds.
            if (probe.waitForConnected(500) && probe.waitForReadyRead(2000)) {
                probe.write("QUIT\r\n");
                probe.waitForBytesWritten(1000);
                return;
            }
            // A server that has already exited will not start listening, so its output is reported
            // at once instead of after the full wait.
            if (FInnd.state() != QProcess::Running)
                break;
            QThread::msleep(100);
        }
        FAIL() << "innd did not listen: " << FInnd.readAll().toStdString();
    }

    // Returns what the command printed, errors included, and not its exit code. Callers that care
    // compare the text with "Ok"; trimming removes the line end that would spoil this.
    QString Ctlinnd(const QStringList& arguments)
    {
        QProcess control;
        control.setProcessEnvironment(Environment());
        control.setProcessChannelMode(QProcess::MergedChannels);
        control.start(InnBin + QStringLiteral("ctlinnd"), arguments);
        control.waitForFinished(20000);
        return QString::fromUtf8(control.readAll()).trimmed();
    }

    // May be called twice: a test can stop the server midway, and TearDown then returns at the
    // first check. An orderly shutdown gets 10 seconds before the process is killed.
    void Stop()
    {
        if (FInnd.state() == QProcess::NotRunning)
            return;
        Ctlinnd({ QStringLiteral("shutdown"), QStringLiteral("test") });
        if (!FInnd.waitForFinished(10000)) {
            FInnd.kill();
            FInnd.waitForFinished(5000);
        }
    }

    // Only sets the reader up; connecting is left to the caller or to the reader's own calls. All
    // readers aimed in one test share one body folder, so a later reader can find what an earlier
    // one stored.
    void Aim(TOxNNTPNewsReader& reader)
    {
        reader.SetHost(QStringLiteral("127.0.0.1"));
        reader.SetPort(Port);
        reader.SetUserName(User);
        reader.SetPassword(Password);
        reader.SetActiveGroup(QStringLiteral("misc.test"));
        reader.SetBodyStorageLocation(FFolder.filePath(QStringLiteral("bodies")));
        reader.RenderingStyle.SetTempDir(FFolder.filePath(QStringLiteral("pictures")));
        QDir().mkpath(reader.BodyStorageLocation());
    }

    // A message built as the post editor builds it.
    QString Message(TOxNNTPNewsReader& reader, const QString& subject, const QStringList& lines,
        const QString& attachment = QString())
    {
        TOxPost post(&reader);
        post.From = { QStringLiteral("Ann \"A.\" Example"), QStringLiteral("ann@example.org") };
        post.Newsgroups = QStringLiteral("misc.test");
        post.Subject = subject;
        OxPostBody(post).PlainTextBody = std::make_unique<QStringList>(lines);
        if (!attachment.isEmpty())
            OxPostBody(post).AttachFile(attachment);
        // Adds the line with a single dot that ends an article in NNTP. The messages that tests
        // write by hand carry it too.
        return BuildPlainMessage(post) + QStringLiteral(".\r\n");
    }

    // The post of the newest headers whose subject is the one given.
    std::unique_ptr<TOxPost> Find(TOxNNTPNewsReader& reader, const QString& subject)
    {
        // Starting over makes the reader fetch the newest batch again, so posts sent since the
        // last call are found. Callers have disconnected before, so GetNewHeaders has to open the
        // connection itself.
        reader.Reset();
        int missing = 0;
        reader.GetNewHeaders(missing);
        for (const auto& post : reader.Posts()) {
            if (post->Subject == subject) {
                // The caller gets a post of its own with just the header copied, which does not
                // depend on the reader's list when the next search refills it. Without a match the
                // result is null, so callers check it first.
                auto copy = std::make_unique<TOxPost>(&reader);
                copy->AssignHeader(*post);
                return copy;
            }
        }
        return nullptr;
    }

    // Declared before FInnd, so the folder is removed only after the process object is gone.
    QTemporaryDir FFolder;
    QProcess FInnd;
    QString Tree;
    quint16 Port = 0;
    // The script that makes the tree and the readers take the same name and password from here, so
    // both sides agree.
    const QString User = QStringLiteral("ann");
    const QString Password = QStringLiteral("s3cret");
};

} // namespace

TEST_F(InnServer, AThousandPostsComeBackAsTheNewestBatch)
{
    TOxNNTPNewsReader reader;
    Aim(reader);
    reader.Connect();
    // One connection carries all the posts. These 999 and the undated one make 1000 articles,
    // numbered in the order they were sent.
    for (int n = 1; n <= 999; ++n)
        reader.Post(Message(reader, QStringLiteral("Article %1").arg(n), { QStringLiteral("Body %1").arg(n) }));
    // The server dates an article that comes without a date.
    reader.Post(QStringLiteral("From: ann@example.org\r\nNewsgroups: misc.test\r\nSubject: Undated\r\n\r\nx\r\n.\r\n"));
    reader.Disconnect();

    reader.Reset();
    int missing = -1;
    // Only the newest 300 of the 1000 are fetched: 1000 - 300 + 1 = 701 is the first number, and
    // 1000, the undated post, is the last.
    ASSERT_EQ(reader.GetNewHeaders(missing), 300) << reader.LastError;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(reader.Posts().front()->ArticleNo, 701);
    EXPECT_EQ(reader.Posts().front()->Subject, QStringLiteral("Article 701"));
    EXPECT_EQ(reader.Posts().front()->From.Name, QStringLiteral("Ann \"A.\" Example"));
    const TOxPost& undated = *reader.Posts().back();
    EXPECT_EQ(undated.ArticleNo, 1000);
    EXPECT_EQ(undated.Subject, QStringLiteral("Undated"));
    const double now = LocalToUtc(TOxDateTime::FromDateTime(QDateTime::currentDateTime())).Value();
    // Date values count days, so 1.0 / 24 is one hour. Both sides are turned into UTC first, so
    // the local time zone cannot shift the result, and the undated post is held to the same limit.
    for (const auto& post : reader.Posts())
        ASSERT_LT(qAbs(LocalToUtc(post->Date).Value() - now), 1.0 / 24) << post->ArticleNo;

    // The overview's extra fields carry the Xref the server wrote.
    TOxNNTP& connection = reader.Connection();
    reader.Connect();
    QString line;
    // The reader's own handler is kept and put back after the call, because the replacement writes
    // to a local variable by reference and must not outlive it.
    const auto keep = connection.OnXOVERLine;
    connection.OnXOVERLine = [&line](const QString& text, const QString&, qint64, qint64, bool&) { line = text; };
    EXPECT_EQ(connection.ReadOverview(1000, 1000, QString()), 1);
    connection.OnXOVERLine = keep;
    reader.Disconnect();
    const TOxOverviewFields fields = TOxNNTP::ParseOverviewLine(line);
    EXPECT_EQ(fields.ArticleNo, 1000);
    EXPECT_EQ(fields.Extra, QStringLiteral("Xref: test.localdomain misc.test:1000")) << line.toStdString();
}

TEST_F(InnServer, ArticlesComeBackEqualAndThenFromTheStore)
{
    QTemporaryDir files;
    QByteArray jpg("\xFF\xD8\xFF\xE0", 4);
    // Together with the first four this makes 5004 bytes. 31 and 256 have no common factor, so all
    // byte values occur and a loss in any encoding would show.
    for (int i = 0; i < 5000; ++i)
        jpg += char(i * 31 + 7);
    const QString path = files.filePath(QStringLiteral("photo.jpg"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpg);
    }
    // A MIME message as Python's mail library writes it, with a picture
    // named by its Content-ID.
    QProcess python;
    // The picture is added to the HTML alternative, payload 1, which turns that part into
    // multipart/related inside multipart/alternative. With -c the path arrives as sys.argv[1], and
    // line ends become CRLF as NNTP expects.
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys\n"
                           "from email.message import EmailMessage\n"
                           "m = EmailMessage()\n"
                           "m['From'] = 'Bob <bob@example.org>'\n"
                           "m['Newsgroups'] = 'misc.test'\n"
                           "m['Subject'] = 'Related'\n"
                           "m.set_content('plain')\n"
                           "m.add_alternative('<p>See</p><img src=\"cid:pic@example.org\">', subtype='html')\n"
                           "m.get_payload()[1].add_related(open(sys.argv[1], 'rb').read(), 'image', 'jpeg', "
                           "cid='<pic@example.org>', filename='pic.jpg')\n"
                           "sys.stdout.write(m.as_string().replace('\\n', '\\r\\n'))\n"),
            path });
    ASSERT_TRUE(python.waitForFinished(20000));
    const QString mime = QString::fromUtf8(python.readAllStandardOutput());
    ASSERT_TRUE(mime.contains(QStringLiteral("multipart/related"))) << mime.toStdString();

    TOxNNTPNewsReader reader;
    Aim(reader);
    // A line with a lone dot would end the article early, and lines that start with a dot are
    // doubled on the wire. All of them must come back exactly as typed.
    const QStringList lines { QStringLiteral("First"), QStringLiteral("."), QStringLiteral(".."),
        QStringLiteral(".x"), QStringLiteral("Last") };
    reader.Connect();
    reader.Post(Message(reader, QStringLiteral("Dots"), lines, path));
    reader.Post(mime + QStringLiteral("\r\n.\r\n"));
    reader.Disconnect();

    std::unique_ptr<TOxPost> dots = Find(reader, QStringLiteral("Dots"));
    ASSERT_TRUE(dots);
    ASSERT_TRUE(reader.GetArticle(*dots)) << reader.LastError;
    // Compares just the first five lines, since the built message adds empty lines after the text.
    EXPECT_EQ(OxPostBody(*dots).PlainTextBody->mid(0, lines.size()), lines);
    ASSERT_EQ(OxPostBody(*dots).Attachments.size(), 1);
    EXPECT_EQ(OxPostBody(*dots).Attachments[0]->GetBody(), jpg);
    EXPECT_EQ(OxPostBody(*dots).HtmlRendering->join(QString()).count(QStringLiteral("<img")), 1);

    std::unique_ptr<TOxPost> related = Find(reader, QStringLiteral("Related"));
    ASSERT_TRUE(related);
    ASSERT_TRUE(reader.GetArticle(*related));
    ASSERT_TRUE(OxPostBody(*related).HtmlBody);
    const QString html = OxPostBody(*related).HtmlBody->join(u'\n');
    EXPECT_FALSE(html.contains(QStringLiteral("cid:"))) << html.toStdString();
    // TempDir ends in a slash, so the folder named after the message id can be appended directly.
    const QString saved = reader.RenderingStyle.TempDir() + OxMessageIdFileName(related->MessageId)
        + QStringLiteral("/pic.jpg");
    // The folder name can hold percent signs from escaping, so the address must be compared in
    // fully encoded form.
    EXPECT_TRUE(html.contains(QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded))) << html.toStdString();
    QFile picture(saved);
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), jpg);

    // With the server gone, the article can come only from the body folder. The new reader has
    // nothing in memory; the copied header supplies the message id by which the stored body is
    // found.
    Stop();
    TOxNNTPNewsReader later;
    Aim(later);
    TOxPost again(&later);
    again.AssignHeader(*dots);
    ASSERT_TRUE(later.GetArticle(again));
    EXPECT_EQ(OxPostBody(again).PlainTextBody->mid(0, lines.size()), lines);
    EXPECT_EQ(OxPostBody(again).Attachments[0]->GetBody(), jpg);
}

TEST_F(InnServer, GroupListsAndNewGroups)
{
    TOxNNTPNewsReader reader;
    Aim(reader);
    TOxNewsgroups groups;
    reader.GetNewsgroups(groups);
    // GetNewsgroups is judged by LastError, so it is checked before the list; an empty list alone
    // would not tell a failure from a server without groups.
    ASSERT_EQ(reader.LastError, 0);
    bool found = false;
    for (int i = 0; i < groups.Count(); ++i) {
        if (groups.Items(i).Name == u"misc.test") {
            found = true;
            EXPECT_TRUE(groups.Items(i).PostingAllowed);
        }
    }
    EXPECT_TRUE(found);

    // One hour back in UTC, early enough that the group created next counts as new.
    const TOxDateTime before = LocalToUtc(TOxDateTime::FromDateTime(QDateTime::currentDateTime())) - 1.0 / 24;
    ASSERT_EQ(Ctlinnd({ QStringLiteral("newgroup"), QStringLiteral("alt.fresh.group"), QStringLiteral("y") }),
        QStringLiteral("Ok"));
    TOxNNTP& connection = reader.Connection();
    reader.Connect();
    // Both the recent date and the zero date must list the fresh group and nothing else.
    for (const TOxDateTime date : { before, TOxDateTime(0) }) {
        QStringList list;
        connection.ListNewGroups(true, QString(), list, date);
        ASSERT_EQ(list.size(), 1) << list.join(u'|').toStdString();
        EXPECT_TRUE(list[0].startsWith(QStringLiteral("alt.fresh.group "))) << list[0].toStdString();
    }
    // INN takes four-digit years; the zero date went as 1970, not as a refusal.
    EXPECT_TRUE(connection.FourDigitYears);
    reader.Disconnect();

    // A client that has not logged on meets 480 at GROUP, logs on and asks again.
    TOxNNTP client;
    client.Host = QStringLiteral("127.0.0.1");
    client.Port = Port;
    client.Connect(5000);
    // The name is set only after Connect, so the connection opens without logging on and GROUP has
    // to trigger it. Reply 211 then means that the group was selected on the second try.
    client.Username = User;
    client.Password = Password;
    client.SelectGroup(QStringLiteral("misc.test"));
    EXPECT_EQ(client.LastReplyCode(), 211);
    client.Password = QStringLiteral("wrong");
    client.Disconnect();
    // Cleared before connecting again for the same reason: the wrong password must be met at
    // GROUP, inside the try block, and not in Connect.
    client.Username.clear();
    client.Connect(5000);
    client.Username = User;
    try {
        client.SelectGroup(QStringLiteral("misc.test"));
        // Records a failure without throwing, so the handler below cannot mistake it for the
        // expected refusal, reply 481.
        ADD_FAILURE() << "a wrong password logged on";
    } catch (const EIdReplyRFCError& error) {
        EXPECT_EQ(error.ErrorCode(), 481);
    }
    client.Disconnect();
}
