#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUDebugLog.h"
#include "OxUHttpFetch.h"
#include "support/OxHttpTestServer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Fixture = QStringLiteral("Corvelle HTTP test fixture\n");
const QString UserName = QStringLiteral("reader");
const QString Password = QStringLiteral("s3cret-pass");
const QString AuthArgument = UserName + u':' + Password;

TOxDateTime FixtureDate()
{
    return TOxDateTime::FromDateTime(QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC));
}

class HttpFetchTest : public ::testing::Test {
protected:
    // The loopback server must never be reached through a proxy of the environment.
    TOxScopedEnvironment FNoProxy { "no_proxy", QByteArray("*") };
    TOxScopedEnvironment FHttpProxy { "http_proxy", QByteArray() };
};

struct SizeAndDate {
    bool Ok = false;
    qint64 Size = -7;
    TOxDateTime Date = TOxDateTime(-7.0);
};

SizeAndDate Ask(TOxHttpSizeAndDateRequest& request)
{
    SizeAndDate answer;
    answer.Ok = HttpGetSizeAndDate(request, answer.Size, answer.Date);
    return answer;
}

TOxHttpSizeAndDateRequest RequestFor(const QString& url)
{
    TOxHttpSizeAndDateRequest request;
    request.Url = url;
    return request;
}

TEST_F(HttpFetchTest, HeadAnswersContentLengthAndLastModified)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpSizeAndDateRequest request = RequestFor(server.Url(QStringLiteral("/files/report.pdf")));
    const SizeAndDate answer = Ask(request);
    EXPECT_TRUE(answer.Ok);
    EXPECT_EQ(answer.Size, Fixture.toUtf8().size());
    EXPECT_EQ(answer.Date, FixtureDate());
    EXPECT_FALSE(request.ServerCredentialsEntered);
    EXPECT_EQ(server.Requests(1),
        QStringList { QStringLiteral("REQUEST HEAD 127.0.0.1:%1 /files/report.pdf auth=none "
                                     "proxy-auth=none")
                          .arg(server.Port()) });
}

TEST_F(HttpFetchTest, MissingLastModifiedGivesZeroDateAndSucceeds)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpSizeAndDateRequest request = RequestFor(server.Url(QStringLiteral("/nodate/a.txt")));
    const SizeAndDate answer = Ask(request);
    EXPECT_TRUE(answer.Ok);
    EXPECT_EQ(answer.Size, Fixture.toUtf8().size());
    EXPECT_TRUE(answer.Date.IsNull());
}

TEST_F(HttpFetchTest, FailuresAnswerFalseAndLeaveTheValues)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    quint16 closedPort = 0;
    {
        TOxHttpTestServer stopped;
        ASSERT_TRUE(stopped.IsRunning());
        closedPort = stopped.Port();
    }
    const QStringList urls {
        server.Url(QStringLiteral("/status/404")),
        server.Url(QStringLiteral("/status/500")),
        // A 401 without a prompt to ask.
        server.Url(QStringLiteral("/status/401")),
        QStringLiteral("http://127.0.0.1:%1/a.txt").arg(closedPort),
        // Only http and https are spoken.
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("ftp://127.0.0.1:%1/a.txt").arg(server.Port()),
        QStringLiteral("not an address"),
        QString(),
    };
    for (const QString& url : urls) {
        TOxHttpSizeAndDateRequest request = RequestFor(url);
        const SizeAndDate answer = Ask(request);
        EXPECT_FALSE(answer.Ok) << url.toStdString();
        EXPECT_EQ(answer.Size, -7) << url.toStdString();
        EXPECT_EQ(answer.Date, TOxDateTime(-7.0)) << url.toStdString();
    }
}

TEST_F(HttpFetchTest, RedirectsAreFollowedOverHttpOnly)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpFetch fetch;
    fetch.SetUrl(server.Url(QStringLiteral("/redirect-same/ok.txt")));
    const TOxHttpResponse followed = fetch.Head();
    EXPECT_TRUE(followed.Completed);
    EXPECT_EQ(followed.StatusCode, 200);
    // The headers are those of the final response, not of the redirect.
    EXPECT_EQ(followed.Header("content-length"), QByteArray::number(Fixture.toUtf8().size()));
    EXPECT_FALSE(followed.HasHeader("Location"));
    EXPECT_EQ(server.Requests(2).size(), 2);

    fetch.SetUrl(server.Url(QStringLiteral("/redirect-file")));
    const TOxHttpResponse refused = fetch.Head();
    EXPECT_FALSE(refused.Completed);
    EXPECT_FALSE(refused.ErrorText.isEmpty());
    TOxHttpSizeAndDateRequest request = RequestFor(server.Url(QStringLiteral("/redirect-file")));
    EXPECT_FALSE(Ask(request).Ok);
}

TEST_F(HttpFetchTest, ServerCredentialsAreSentAndChecked)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpSizeAndDateRequest right = RequestFor(server.Url(QStringLiteral("/a.txt")));
    right.ServerUserName = UserName;
    right.ServerPassword = Password;
    EXPECT_TRUE(Ask(right).Ok);
    EXPECT_FALSE(right.ServerCredentialsEntered);
    EXPECT_TRUE(server.Requests(1).last().contains(QLatin1String("auth=ok")));

    TOxHttpSizeAndDateRequest wrong = RequestFor(server.Url(QStringLiteral("/a.txt")));
    wrong.ServerUserName = UserName;
    wrong.ServerPassword = QStringLiteral("guess");
    EXPECT_FALSE(Ask(wrong).Ok);

    TOxHttpSizeAndDateRequest none = RequestFor(server.Url(QStringLiteral("/a.txt")));
    EXPECT_FALSE(Ask(none).Ok);
}

TEST_F(HttpFetchTest, PromptedCredentialsAreUsedAndReported)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpSizeAndDateRequest request = RequestFor(server.Url(QStringLiteral("/a.txt")));
    int prompts = 0;
    request.OnPromptServerCredentials = [&](const QString& url, QString& userName, QString& password) {
        ++prompts;
        EXPECT_EQ(url, request.Url);
        userName = UserName;
        password = Password;
        return true;
    };
    const SizeAndDate answer = Ask(request);
    EXPECT_TRUE(answer.Ok);
    EXPECT_EQ(answer.Size, Fixture.toUtf8().size());
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(request.ServerCredentialsEntered);
    EXPECT_EQ(request.ServerUserName, UserName);
    EXPECT_EQ(request.ServerPassword, Password);
    EXPECT_FALSE(request.ProxyCredentialsEntered);
}

TEST_F(HttpFetchTest, PromptsThatGiveNothingUsefulEndTheRequest)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    struct Case {
        const char* Name;
        bool Answer;
        QString UserName;
        QString Password;
    };
    const Case cases[] = {
        { "cancelled", false, UserName, Password },
        { "empty user name", true, QString(), QStringLiteral("x") },
        { "always wrong", true, UserName, QStringLiteral("guess") },
    };
    for (const Case& c : cases) {
        TOxHttpSizeAndDateRequest request = RequestFor(server.Url(QStringLiteral("/a.txt")));
        int prompts = 0;
        request.OnPromptServerCredentials = [&](const QString&, QString& userName, QString& password) {
            ++prompts;
            userName = c.UserName;
            password = c.Password;
            return c.Answer;
        };
        EXPECT_FALSE(Ask(request).Ok) << c.Name;
        // A user who keeps typing a wrong password is asked a bounded number of times.
        EXPECT_GE(prompts, 1) << c.Name;
        EXPECT_LE(prompts, 10) << c.Name;
        EXPECT_EQ(request.ServerCredentialsEntered, c.Answer && !c.UserName.isEmpty()) << c.Name;
    }
}

TEST_F(HttpFetchTest, CredentialsFollowARedirectOnTheSameHostOnly)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpSizeAndDateRequest sameHost = RequestFor(server.Url(QStringLiteral("/redirect-same/a.txt")));
    sameHost.ServerUserName = UserName;
    sameHost.ServerPassword = Password;
    EXPECT_TRUE(Ask(sameHost).Ok);
    const QStringList sameHostRequests = server.Requests(2);
    ASSERT_GE(sameHostRequests.size(), 2);
    EXPECT_TRUE(sameHostRequests.last().contains(QLatin1String("/a.txt auth=ok")))
        << sameHostRequests.last().toStdString();

    // 127.0.0.1 redirects to localhost: the same machine, another host name.
    TOxHttpSizeAndDateRequest otherHost = RequestFor(server.Url(QStringLiteral("/redirect/b.txt")));
    otherHost.ServerUserName = UserName;
    otherHost.ServerPassword = Password;
    EXPECT_FALSE(Ask(otherHost).Ok);
    const QStringList requests = server.Requests(sameHostRequests.size() + 2);
    QStringList toOtherHost;
    for (const QString& line : requests)
        if (line.contains(QStringLiteral(" localhost:%1 ").arg(server.Port())))
            toOtherHost << line;
    ASSERT_FALSE(toOtherHost.isEmpty()) << requests.join(u'\n').toStdString();
    for (const QString& line : toOtherHost)
        EXPECT_TRUE(line.contains(QLatin1String("auth=none"))) << line.toStdString();
}

TEST_F(HttpFetchTest, ProxyCredentialsGoToTheProxy)
{
    TOxHttpTestServer proxy({ QStringLiteral("--proxy-auth"), AuthArgument });
    ASSERT_TRUE(proxy.IsRunning()) << proxy.ErrorText().toStdString();
    TOxScopedEnvironment noProxy("no_proxy", QByteArray());
    TOxScopedEnvironment httpProxy("http_proxy", proxy.Url(QString()));
    const QString url = QStringLiteral("http://files.example.invalid/a.txt");

    TOxHttpSizeAndDateRequest given = RequestFor(url);
    given.ProxyUserName = UserName;
    given.ProxyPassword = Password;
    EXPECT_TRUE(Ask(given).Ok);
    EXPECT_TRUE(
        proxy.Requests(1).last().contains(QLatin1String("files.example.invalid /a.txt auth=none proxy-auth=ok")))
        << proxy.Requests().last().toStdString();

    TOxHttpSizeAndDateRequest prompted = RequestFor(url);
    int prompts = 0;
    prompted.OnPromptProxyCredentials = [&](const QString&, QString& userName, QString& password) {
        ++prompts;
        userName = UserName;
        password = Password;
        return true;
    };
    EXPECT_TRUE(Ask(prompted).Ok);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(prompted.ProxyCredentialsEntered);
    EXPECT_FALSE(prompted.ServerCredentialsEntered);
    EXPECT_EQ(prompted.ProxyPassword, Password);

    TOxHttpSizeAndDateRequest missing = RequestFor(url);
    EXPECT_FALSE(Ask(missing).Ok);
}

TEST_F(HttpFetchTest, TimeOutEndsAHangingRequest)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxHttpFetch fetch;
    fetch.SetUrl(server.Url(QStringLiteral("/sleep/5000")));
    fetch.SetTimeoutMs(300);
    const TOxHttpResponse response = fetch.Head();
    EXPECT_FALSE(response.Completed);
    EXPECT_FALSE(response.ErrorText.isEmpty());
}

TEST_F(HttpFetchTest, NoSecretReachesTheDebugLog)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    QTemporaryDir stateHome;
    ASSERT_TRUE(stateHome.isValid());
    TOxScopedEnvironment state("XDG_STATE_HOME", stateHome.path());
    CreateDebugLog(9);

    const struct {
        QString Url;
        QString Password;
    } cases[] = {
        { QStringLiteral("http://urluser:url-secret@127.0.0.1:%1/status/500?token=query-secret").arg(server.Port()),
            Password },
        { QStringLiteral("http://127.0.0.1:%1/a.txt?token=query-secret").arg(server.Port()),
            QStringLiteral("server-secret") },
        { QStringLiteral("http://urluser:url-secret@127.0.0.1:1/a.txt?token=query-secret"), Password },
    };
    for (const auto& c : cases) {
        TOxHttpSizeAndDateRequest request = RequestFor(c.Url);
        request.ServerUserName = UserName;
        request.ServerPassword = c.Password;
        request.ProxyUserName = UserName;
        request.ProxyPassword = QStringLiteral("proxy-secret");
        EXPECT_FALSE(Ask(request).Ok) << c.Url.toStdString();
    }
    FreeDebugLog();

    QByteArray logged;
    QDirIterator files(stateHome.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        logged += file.readAll();
    }
    EXPECT_TRUE(logged.contains("status 500")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("status 401")) << logged.toStdString();
    for (const QString& secret : { QStringLiteral("url-secret"), QStringLiteral("query-secret"),
             QStringLiteral("server-secret"), QStringLiteral("proxy-secret"), QStringLiteral("urluser"), Password })
        EXPECT_FALSE(logged.contains(secret.toUtf8())) << secret.toStdString();
}

TEST(HttpUrlForLog, DropsUserInformationQueryAndFragment)
{
    const struct {
        QString Url;
        QString Logged;
    } cases[] = {
        { QStringLiteral("http://user:pw@host.example:8080/a/b.txt?key=1#top"),
            QStringLiteral("http://host.example:8080/a/b.txt") },
        { QStringLiteral("https://host.example/"), QStringLiteral("https://host.example/") },
        { QStringLiteral("no address at all"), QStringLiteral("(address)") },
        { QString(), QStringLiteral("(address)") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpUrlForLog(c.Url), c.Logged) << c.Url.toStdString();
}

TEST_F(HttpFetchTest, InstalledServicesAnswerThroughTheInterface)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    InstallCaptureServices();
    ASSERT_NE(GetCaptureServices(), nullptr);
    TOxHttpSizeAndDateRequest request = RequestFor(server.Url(QStringLiteral("/a.txt")));
    qint64 size = 0;
    TOxDateTime date;
    EXPECT_TRUE(GetCaptureServices()->HttpGetSizeAndDate(request, size, date));
    EXPECT_EQ(size, Fixture.toUtf8().size());
    EXPECT_EQ(date, FixtureDate());
    RemoveCaptureServices();
    EXPECT_EQ(GetCaptureServices(), nullptr);
}

} // namespace
