// The FTP client against pyftpdlib on loopback.

#include "OxFtpClient.h"
#include "support/OxFtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        server = std::make_unique<TOxFtpTestServer>(root.path());
        if (!server->IsRunning())
            GTEST_SKIP() << server->ErrorText().toStdString();
    }

    void Connect(const QString& user = QStringLiteral("ann"),
        const QString& password = QString::fromLatin1(TOxFtpTestServer::WriterPassword))
    {
        client.Connect(QStringLiteral("127.0.0.1"), server->Port(), user, password);
    }

    QTemporaryDir root;
    QTemporaryDir local;
    std::unique_ptr<TOxFtpTestServer> server;
    TOxFtpClient client;
};

// The walk of ChangeDirPath over a server holding "a/b": which paths can be
// entered, and the current folder is the same after each.
TEST_F(FtpClientTest, ChangeDirPathTestsAPathAndStaysPut)
{
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/b")));
    ASSERT_NO_THROW(Connect());
    EXPECT_EQ(client.CurrentDir(), QStringLiteral("/"));
    client.ChangeDir(QStringLiteral("a"));
    struct Case {
        const char* path;
        bool exists;
    };
    const Case cases[] = {
        { "/", true },
        { "", true },
        { "b", true },
        { "/a/b", true },
        { "..", true },
        { "../a//b/", true },
        { "/b", false },
        { "c", false },
        { "b/c/d", false },
        { "/a/b/..", true },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        EXPECT_EQ(client.ChangeDirPath(QString::fromLatin1(test.path)), test.exists);
        EXPECT_EQ(client.CurrentDir(), QStringLiteral("/a"));
    }
}

// A nested folder that does not exist yet is made part by part, and a file
// sent into it lands there whole; a second send replaces it.
TEST_F(FtpClientTest, MakeDirPathMakesEachMissingPartAndFilesGoIntoIt)
{
    ASSERT_NO_THROW(Connect());
    client.MakeDirPath(QStringLiteral("site/a/b"));
    EXPECT_EQ(client.CurrentDir(), QStringLiteral("/"));
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("site/a/b"))).exists());
    EXPECT_TRUE(client.ChangeDirPath(QStringLiteral("site/a/b")));
    // Made again: nothing to do.
    EXPECT_NO_THROW(client.MakeDirPath(QStringLiteral("/site/a/b")));

    const QString path = local.filePath(QStringLiteral("page.htm"));
    for (const QByteArray& bytes : { QByteArray(200000, 'x'), QByteArray("<p>short</p>") }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        client.ChangeDir(QStringLiteral("site/a/b"));
        client.StoreFile(path, QStringLiteral("page one.htm"));
        client.ChangeDirUp();
        EXPECT_EQ(client.CurrentDir(), QStringLiteral("/site/a"));
        client.ChangeDir(QStringLiteral("/"));
        QFile landed(root.filePath(QStringLiteral("site/a/b/page one.htm")));
        ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
        EXPECT_EQ(landed.readAll(), bytes);
    }
}

// What the server refuses comes back as an error with its reply code, and
// no error text holds the password.
TEST_F(FtpClientTest, RefusalsRaiseWithTheReplyCode)
{
    const QString wrong = QStringLiteral("not-the-harbour-word");
    try {
        Connect(QStringLiteral("ann"), wrong);
        FAIL() << "a wrong password connected";
    } catch (const EOxFtpError& error) {
        EXPECT_EQ(error.ReplyCode(), 530);
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(wrong)) << error.what();
    }
    EXPECT_FALSE(client.Connected());
    for (const QString& command : server->Commands())
        EXPECT_FALSE(command.contains(wrong) || command.contains(QLatin1String(TOxFtpTestServer::WriterPassword)))
            << command.toStdString();

    ASSERT_NO_THROW(Connect(QStringLiteral("reader"), QString::fromLatin1(TOxFtpTestServer::ReaderPassword)));
    try {
        client.MakeDirPath(QStringLiteral("site/a"));
        FAIL() << "a reader made a folder";
    } catch (const EOxFtpError& error) {
        EXPECT_EQ(error.ReplyCode(), 550) << error.what();
    }
    EXPECT_EQ(client.CurrentDir(), QStringLiteral("/"));
    const QString path = local.filePath(QStringLiteral("x.htm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    EXPECT_THROW(client.StoreFile(path, QStringLiteral("x.htm")), EOxFtpError);
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("x.htm"))));

    TOxFtpClient nobody;
    try {
        // A port where nothing listens: the server's own, after it is gone.
        const quint16 port = server->Port();
        server.reset();
        nobody.Connect(QStringLiteral("127.0.0.1"), port, QStringLiteral("ann"), wrong);
        FAIL() << "connected to nothing";
    } catch (const EOxFtpError& error) {
        EXPECT_EQ(error.ReplyCode(), 0) << error.what();
    }
}

// A site's files go over the one login: no new control connection per file,
// each file whole.
TEST_F(FtpClientTest, ManyFilesGoOverOneLogin)
{
    ASSERT_NO_THROW(Connect());
    client.MakeDirPath(QStringLiteral("site"));
    client.ChangeDir(QStringLiteral("site"));
    QList<QByteArray> sent;
    for (int i = 0; i < 40; ++i) {
        const QString path = local.filePath(QStringLiteral("n%1.htm").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        sent << QByteArray(100 + i * 997, char('a' + i % 26));
        file.write(sent.last());
        file.close();
        client.StoreFile(path, QFileInfo(path).fileName());
    }
    client.Disconnect();
    for (int i = 0; i < 40; ++i) {
        QFile landed(root.filePath(QStringLiteral("site/n%1.htm").arg(i)));
        ASSERT_TRUE(landed.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(landed.readAll(), sent[i]) << i;
    }
    const QStringList commands = server->Commands();
    EXPECT_EQ(commands.filter(QRegularExpression(QStringLiteral("^CMD USER "))).size(), 1)
        << commands.join(u'\n').toStdString();
    EXPECT_EQ(commands.filter(QRegularExpression(QStringLiteral("^CMD STOR "))).size(), 40);
}

// A server whose disk fills, and one that drops the connection while a file
// is being stored: the send raises with a text that says which file and
// why, in the server's words where it gave any.
TEST_F(FtpClientTest, AFullDiskOrADroppedConnectionFailsTheSend)
{
    struct Case {
        const char* name;
        TOxFtpTestServer::TMode mode;
        int reply;
        const char* says;
    };
    const Case cases[] = {
        // pyftpdlib's own words on a failed write.
        { "full disk", TOxFtpTestServer::fmDiskFull, 426, "(426 None; transfer aborted.)" },
        { "dropped connection", TOxFtpTestServer::fmDropOnStore, -1, "Sending \"/big.htm\"" },
    };
    const QString path = local.filePath(QStringLiteral("big.htm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Past the full disk's 4096 bytes, yet whole in the socket's buffer: the
    // server's refusal comes back as its reply. (A large file meets the data
    // connection closed under it: "Send failure", no reply read.)
    file.write(QByteArray(20000, 'x'));
    file.close();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir hostileRoot;
        TOxFtpTestServer hostile(hostileRoot.path(), test.mode);
        ASSERT_TRUE(hostile.IsRunning()) << hostile.ErrorText().toStdString();
        TOxFtpClient sender;
        ASSERT_NO_THROW(sender.Connect(QStringLiteral("127.0.0.1"), hostile.Port(), QStringLiteral("ann"),
            QString::fromLatin1(TOxFtpTestServer::WriterPassword)));
        try {
            sender.StoreFile(path, QStringLiteral("big.htm"));
            FAIL() << "the send was taken as done";
        } catch (const EOxFtpError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.contains(QLatin1String(test.says))) << error.what();
            EXPECT_TRUE(text.startsWith(QLatin1String("Sending \"/big.htm\""))) << error.what();
            if (test.reply >= 0)
                EXPECT_EQ(error.ReplyCode(), test.reply) << error.what();
            EXPECT_FALSE(text.contains(QLatin1String(TOxFtpTestServer::WriterPassword)));
        }
    }
}

} // namespace
