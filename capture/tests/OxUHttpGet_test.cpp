/*
 * Runs the HTTP fetch functions against a local server and checks what the caller gets back: the
 * body, the headers, the error code and the error text. Each test starts its own
 * TOxHttpTestServer, whose arguments choose how it answers, and stops early if the server isn't
 * running. Requests are built by Params and then adjusted field by field. Where the number or
 * content of requests matters, the test reads the server's request log and counts lines with
 * Count, so credentials are judged by what reached the server and not just by the result.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCryptEngine.h"
#include "OxUHttpFetch.h"
#include "support/OxHttpTestServer.h"
#include "support/OxOpensslCommand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString UserName = QStringLiteral("reader");
const QString Password = QStringLiteral("s3cret-pass");
// The "user:password" form handed to the server after --auth or --proxy-auth. It is built from the
// same two constants the tests send, so the server and the client can't drift apart.
const QString AuthArgument = UserName + u':' + Password;
constexpr quint32 AccessDenied = 0x80070005u;

// The framework makes a new fixture for each test, so these settings are in place before the test
// body starts. They keep a proxy configured on the machine from standing between the test and its
// local server.
class HttpGetTest : public ::testing::Test {
protected:
    // The star exempts all hosts from proxying. A test that wants a proxy has to override this
    // value as well as naming the proxy.
    TOxScopedEnvironment FNoProxy { "no_proxy", QByteArray("*") };
    TOxScopedEnvironment FHttpProxy { "http_proxy", QByteArray() };
    TOxScopedEnvironment FHttpsProxy { "https_proxy", QByteArray() };
};

// Sets the address alone and leaves the other fields at their defaults, so a request carries no
// credentials, callbacks or body limit of the test's own until the test adds them.
TOxHttpGetParams Params(const QString& url)
{
    TOxHttpGetParams params;
    params.Url = url;
    return params;
}

// Counts matching lines, not matches: a line holding the part twice adds one. The match is a plain
// substring, which is why callers write "/get " with the closing space; without it a longer path
// such as "/getter" would count too.
int Count(const QStringList& lines, const QString& part)
{
    int count = 0;
    for (const QString& line : lines)
        count += line.contains(part) ? 1 : 0;
    return count;
}

TEST_F(HttpGetTest, BodyTypeAndStatusAnswers)
{
    TOxHttpTestServer server({ QStringLiteral("--body"), QStringLiteral("<html>x</html>") });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    QString contentType;
    QByteArray body;
    ASSERT_TRUE(HttpGetToString(Params(server.Url(QStringLiteral("/a.html"))), contentType, body));
    EXPECT_EQ(body, QByteArray("<html>x</html>"));
    EXPECT_EQ(contentType, QStringLiteral("text/plain; charset=utf-8"));

    // The five bytes of "kept:" are in the stream before the call. HttpGet must write after them,
    // so the size is 5 plus the 14 bytes of "<html>x</html>", 19 in all.
    TOxMemoryStream stream;
    stream.WriteBuffer(QByteArray("kept:"));
    ASSERT_TRUE(HttpGet(Params(server.Url(QStringLiteral("/b"))), contentType, stream));
    EXPECT_EQ(stream.GetSize(), 5 + 14);

    // 204 is a success code in HTTP, yet it has to fail here like 404 and 500.
    for (const int status : { 404, 500, 204 }) {
        // A non-empty start value, so that an empty body afterwards proves the failing call
        // cleared it.
        body = "untouched";
        EXPECT_FALSE(HttpGetToString(Params(server.Url(QStringLiteral("/status/%1").arg(status))), contentType, body))
            << status;
        EXPECT_TRUE(body.isEmpty());
        // An unwanted status is no network error: the code stays 0 and the status is found in the
        // error text instead.
        EXPECT_EQ(OxGetLastError(), 0u) << status;
        EXPECT_TRUE(HttpGetLastErrorText().contains(QString::number(status)));
    }
}

TEST_F(HttpGetTest, HeadersWithAndWithoutContentTypeAndDate)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxWebHeaders headers;
    ASSERT_TRUE(HttpGetHeaders(Params(server.Url(QStringLiteral("/x.png"))), headers));
    EXPECT_TRUE(headers.HasContentType);
    // The bare type is expected here, without the charset part that HttpGetToString keeps in the
    // test above.
    EXPECT_EQ(headers.ContentType, QStringLiteral("text/plain"));
    EXPECT_TRUE(headers.HasLastModified);
    EXPECT_EQ(headers.LastModified, QStringLiteral("Tue, 15 Nov 1994 08:12:31 GMT"));
    EXPECT_FALSE(headers.HasETag);

    // Without Content-Type: HttpGet says "text/html", the headers the type of the extension.
    ASSERT_TRUE(HttpGetHeaders(Params(server.Url(QStringLiteral("/notype/x.png"))), headers));
    // The same headers object held true after the first call, so the flag must be reset by each
    // call. It tells whether the server sent a type; ContentType alone can't, because it is filled
    // in from ".png" here.
    EXPECT_FALSE(headers.HasContentType);
    EXPECT_EQ(headers.ContentType, QStringLiteral("image/png"));
    QString contentType;
    QByteArray body;
    ASSERT_TRUE(HttpGetToString(Params(server.Url(QStringLiteral("/notype/x.png"))), contentType, body));
    EXPECT_EQ(contentType, QStringLiteral("text/html"));

    // Both start values differ from the expected results, so the call has to write the size and
    // also null the date when the server sends none.
    qint64 size = -1;
    TOxDateTime date(5.0);
    ASSERT_TRUE(HttpGetSizeAndDate(Params(server.Url(QStringLiteral("/nodate/a"))), size, date));
    EXPECT_TRUE(date.IsNull());
    EXPECT_GT(size, 0);
}

TEST_F(HttpGetTest, ChallengesAreAnsweredABoundedNumberOfTimes)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    int asked = 0;
    TOxHttpGetParams params = Params(server.Url(QStringLiteral("/get")));
    // This callback never gives up: it returns true with a wrong password each time. Only the
    // limit inside the fetch can end the exchange.
    params.OnServerCredentials = [&](const QString&, QString& user, QString& pass, bool, void*, bool&, void*) {
        ++asked;
        user = UserName;
        pass = QStringLiteral("wrong");
        return true;
    };
    QString contentType;
    QByteArray body;
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(OxGetLastError(), AccessDenied);
    EXPECT_LE(Count(server.Requests(6), QStringLiteral("/get ")), OxHttpGetAttempts);

    // The same params go on to the header request, so the endless callback is still in place for
    // the second limit.
    params.Url = server.Url(QStringLiteral("/head"));
    TOxWebHeaders headers;
    EXPECT_FALSE(HttpGetHeaders(params, headers));
    EXPECT_EQ(OxGetLastError(), AccessDenied);
    EXPECT_LE(Count(server.Requests(100), QStringLiteral("/head ")), OxHttpGetHeadersAttempts);
    // Together with the line above this requires OxHttpGetHeadersAttempts to be at least 50.
    // Lowering the constant below that breaks the test.
    EXPECT_GE(Count(server.Requests(), QStringLiteral("/head ")), 50);

    // True with an empty user ends the call.
    asked = 0;
    params.Url = server.Url(QStringLiteral("/empty"));
    params.OnServerCredentials = [&](const QString&, QString& user, QString&, bool, void*, bool&, void*) {
        ++asked;
        user.clear();
        return true;
    };
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(OxGetLastError(), AccessDenied);

    // Right credentials: sent only after the challenge.
    params = Params(server.Url(QStringLiteral("/right")));
    // The params were built anew, so no callback is left over and the two fields are the sole
    // source of credentials.
    params.UserName = UserName;
    params.Password = Password;
    ASSERT_TRUE(HttpGetToString(params, contentType, body));
    const QStringList right = server.Requests();
    // Exactly one bare request and one with credentials: sending them at once would give no
    // "auth=none" line, and repeating a request would raise one of the counts.
    EXPECT_EQ(Count(right, QStringLiteral("/right auth=none")), 1);
    EXPECT_EQ(Count(right, QStringLiteral("/right auth=ok")), 1);
}

TEST_F(HttpGetTest, ProxyChallengeAnsweredThroughTheCallback)
{
    TOxHttpTestServer proxy({ QStringLiteral("--proxy-auth"), AuthArgument });
    ASSERT_TRUE(proxy.IsRunning()) << proxy.ErrorText().toStdString();
    // The fixture's star would bypass the proxy, so it has to be emptied for this test.
    TOxScopedEnvironment noProxy("no_proxy", QByteArray());
    TOxScopedEnvironment httpProxy("http_proxy", proxy.Url(QString()));

    bool remember = false;
    int asked = 0;
    // Names under ".invalid" are reserved and never resolve, so a successful fetch must have gone
    // through the proxy.
    TOxHttpGetParams params = Params(QStringLiteral("http://files.example.invalid/p.txt"));
    // The callback's keep flag comes back through this pointer, so the variable must live until
    // the call has returned.
    params.ProxyRemember = &remember;
    params.OnProxyCredentials = [&](const QString&, QString& user, QString& pass, bool, void*, bool& keep, void*) {
        ++asked;
        user = UserName;
        pass = Password;
        keep = true;
        return true;
    };
    QString contentType;
    QByteArray body;
    ASSERT_TRUE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(remember);
    const QStringList requests = proxy.Requests(2);
    EXPECT_EQ(Count(requests, QStringLiteral("proxy-auth=none")), 1);
    EXPECT_EQ(Count(requests, QStringLiteral("proxy-auth=ok")), 1);
}

TEST_F(HttpGetTest, CredentialsNeverCrossToAnotherHostOrScheme)
{
    TOxHttpTestServer server(
        { QStringLiteral("--auth"), AuthArgument, QStringLiteral("--redirect-host"), QStringLiteral("localhost") });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    TOxHttpGetParams params = Params(server.Url(QStringLiteral("/redirect/elsewhere.txt")));
    params.UserName = UserName;
    params.Password = Password;
    int asked = 0;
    // Declines if asked, but the point is the counter: it must still be 0 after a redirect to a
    // host that challenges.
    params.OnServerCredentials = [&](const QString&, QString&, QString&, bool, void*, bool&, void*) {
        ++asked;
        return false;
    };
    QString contentType;
    QByteArray body;
    // The other host challenges too, but nobody is asked for it and nothing is sent to it.
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(asked, 0);
    const QStringList requests = server.Requests(3);
    for (const QString& line : requests)
        if (line.contains(QLatin1String(" localhost:")))
            EXPECT_TRUE(line.contains(QLatin1String("auth=none"))) << line.toStdString();
    // Guards the loop above, which would pass without checking anything if the redirect had never
    // been followed.
    EXPECT_GE(Count(requests, QStringLiteral(" localhost:")), 1);
    // Credentials in the address wait for the challenge like any others.
    const QStringList before = server.Requests();
    QString withUser = server.Url(QStringLiteral("/inurl"));
    // The two constants hold no character with a meaning in an address, so they can go in without
    // percent-encoding.
    withUser.replace(QLatin1String("http://"), QStringLiteral("http://%1:%2@").arg(UserName, Password));
    ASSERT_TRUE(HttpGetToString(Params(withUser), contentType, body));
    // Cuts off the lines logged before this fetch, so the counts below cover its two requests
    // alone.
    const QStringList after = server.Requests(before.size() + 2).mid(before.size());
    EXPECT_EQ(Count(after, QStringLiteral("/inurl auth=none")), 1);
    EXPECT_EQ(Count(after, QStringLiteral("/inurl auth=ok")), 1);

    // A redirect to file:// is refused.
    EXPECT_FALSE(HttpGetToString(Params(server.Url(QStringLiteral("/redirect-file"))), contentType, body));
}

TEST_F(HttpGetTest, ABodyOverTheLimitStopsWithNothingKept)
{
    TOxHttpTestServer server({ QStringLiteral("--body"), QString(5000, u'x') });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxHttpGetParams params = Params(server.Url(QStringLiteral("/big")));
    params.MaxBodyBytes = 1000;
    TOxMemoryStream stream;
    QString contentType;
    EXPECT_FALSE(HttpGet(params, contentType, stream));
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_TRUE(HttpGetLastErrorText().contains(QLatin1String("limit"))) << HttpGetLastErrorText().toStdString();
    // A body exactly as long as the limit is accepted. The stream is the one from the refused
    // call, so a size of 5000 also shows that nothing was left in it.
    params.MaxBodyBytes = 5000;
    EXPECT_TRUE(HttpGet(params, contentType, stream));
    EXPECT_EQ(stream.GetSize(), 5000);
}

TEST_F(HttpGetTest, TlsWithATestAuthority)
{
    SKIP_WITHOUT_OPENSSL();
    // Declared before the server so that it is destroyed after it: the certificate files stay in
    // place while the server runs. They must also be written before the server gets their paths.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(OxMakeTestCertificates(folder.path()));
    TOxHttpTestServer server({ QStringLiteral("--body"), QStringLiteral("secure"), QStringLiteral("--tls-cert"),
        folder.filePath(QStringLiteral("server.pem")), QStringLiteral("--tls-key"),
        folder.filePath(QStringLiteral("server.key")) });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxHttpGetParams params
        = Params(server.Url(QStringLiteral("/s")).replace(QLatin1String("http://"), QLatin1String("https://")));
    QString contentType;
    QByteArray body;
    // Unknown authority: refused, with the network code of a bad certificate.
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(OxGetLastError(), 12169u);
    params.CaFile = folder.filePath(QStringLiteral("ca.pem"));
    ASSERT_TRUE(HttpGetToString(params, contentType, body)) << HttpGetLastErrorText().toStdString();
    EXPECT_EQ(body, QByteArray("secure"));
    // No readable store of authorities: said so, not taken for a bad server.
    params.CaFile = folder.filePath(QStringLiteral("missing.pem"));
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    // A different code from the 12169 above, so a caller can tell a local setup problem from a
    // rejected certificate.
    EXPECT_EQ(OxGetLastError(), 12045u);
    EXPECT_TRUE(HttpGetLastErrorText().contains(QLatin1String("certificate authorities"))) << HttpGetLastErrorText().toStdString();
}

TEST_F(HttpGetTest, UserAgentIsTheSetting)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // Has to be read before the setter below replaces the default.
    EXPECT_TRUE(GetDefaultUserAgent().contains(QLatin1String("QtWebEngine")));
    SetDefaultUserAgent(QStringLiteral("Test Agent/1"));
    QString contentType;
    QByteArray body;
    ASSERT_TRUE(HttpGetToString(Params(server.Url(QStringLiteral("/agent"))), contentType, body));
    EXPECT_EQ(body, QByteArray("Test Agent/1"));
    TOxHttpGetParams params = Params(server.Url(QStringLiteral("/agent")));
    // An agent set in the params wins over the default, which is still "Test Agent/1" at this
    // point.
    params.UserAgent = QStringLiteral("Own/2");
    ASSERT_TRUE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(body, QByteArray("Own/2"));
    // The default outlives the test, so a text with "QtWebEngine" is put back; otherwise the first
    // check would fail when the tests are repeated in one process.
    SetDefaultUserAgent(
        QString::fromLatin1("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 "
                            "Chrome/102.0.5005.177 Safari/537.36"));
}

} // namespace

#include "OxUNetCredentialsMgr.h"

namespace {

TEST_F(HttpGetTest, StandardCallbackAsksTheCredentialsManager)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), AuthArgument });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxHttpGetParams params = Params(server.Url(QStringLiteral("/managed")));
    params.OnServerCredentials = OxServerCredentialsCallback;
    QString contentType;
    QByteArray body;
    // Without a manager nobody can answer.
    EXPECT_FALSE(HttpGetToString(params, contentType, body));
    EXPECT_EQ(OxGetLastError(), AccessDenied);

    // Creating the manager is enough for the callback to find it, as nothing is passed to the
    // params. The refusal above therefore has to be tested before this line.
    TOxNetCredentialsMgr manager;
    int asked = 0;
    manager.SetOnPromptForCredentials([&](TOxNetCredentialsMgr*, TOxNCAuthTargetType, const QString&, QString& user,
                                          QString& pass, bool, bool&, QObject*, bool& continueFlag) {
        ++asked;
        user = UserName;
        pass = Password;
        // Tells the manager to go on with the user and password filled in here; one prompt must be
        // enough for the fetch.
        continueFlag = true;
    });
    ASSERT_TRUE(HttpGetToString(params, contentType, body)) << HttpGetLastErrorText().toStdString();
    EXPECT_EQ(asked, 1);
}

} // namespace
