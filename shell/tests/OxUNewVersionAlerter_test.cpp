/*
 * Checks how version texts compare, when a newer version is worth an alert, and how the latest
 * version is fetched and reported from a background thread. A check fetches the text from a local
 * TLS server and weighs it against the running version and the last alert kept in the registry.
 * The registry is redirected into a temporary folder, so alerters within one test share state
 * while tests do not.
 */
#include "OxUNewVersionAlerter.h"

#include "OxPlatformRegistry.h"
#include "OxTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(OxNewVersionNumbers, ParsingAndComparison)
{
    struct TCase {
        const char* Running;
        const char* Latest;
        int Sign; // of running minus latest
    };
    const TCase cases[] = {
        { "2.1", "2.1.0.0", 0 },
        { "2.1", "2.1.300", 0 },   // invalid compares equal, never alerts
        { "2.1beta", "2.1.0.0", 0 }, // the unreadable rest contributes nothing
        { "2.1", "2.2", -1 },
        { "2.2.0.14", "2.2.0.9", 1 },
        { " 2.\t1", "2.1", 0 },
        { "2.1", "", 1 },
        { "255.0", "1.0", 1 }, // a signed difference is still right at the top byte's edge
    };
    for (const auto& c : cases) {
        const int compared = CompareVersionTexts(QString::fromLatin1(c.Running), QString::fromLatin1(c.Latest));
        EXPECT_EQ((compared > 0) - (compared < 0), c.Sign) << c.Running << " vs " << c.Latest;
    }
    bool valid = true;
    VersionTextToNumber("2.1.300", &valid);
    EXPECT_FALSE(valid);
    // Each part takes one byte, the first one highest: 2, 2, 0, 14 become 02 02 00 0E. This is why
    // 300 is not valid as a part.
    EXPECT_EQ(VersionTextToNumber("2.2.0.14"), 0x0202000Eu);
}

// Fixture for the alerter tests. Prepare sets what they share; clock, address and start delay are
// left to the single test.
class NewVersionAlerterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_TRUE(FDir.isValid());
        FRegistry = std::make_unique<TOxScopedEnvironment>(TRegistry::RootEnvironmentVariable, FDir.filePath("registry"));
    }

    // A test authority and a certificate for 127.0.0.1 signed by it.
    bool MakeCertificates()
    {
        // Runs openssl inside the temporary folder, so the bare file names below land there. A
        // program that does not start, takes longer than 30 seconds, crashes or returns an error
        // code counts as failure.
        auto run = [&](const QStringList& args) {
            QProcess process;
            process.setWorkingDirectory(FDir.path());
            process.start(QStringLiteral("openssl"), args);
            return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0;
        };
        // The address goes in as a subject alternative name through this file, because openssl
        // does not copy extensions from a request into the certificate by default.
        QFile ext(FDir.filePath("ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        // Without -nodes openssl would ask for a pass phrase for the new key and wait for input.
        const QStringList ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
        // The order matters: the last command signs server.csr from the second with ca.pem and
        // ca.key from the first. The chain stops at the first failure.
        return run(QStringList { "req", "-x509" } + ec
                   + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Corvelle Test CA",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign" })
            && run(QStringList { "req" } + ec + QStringList { "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1" })
            && run({ "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.pem", "-days", "2", "-extfile", "ext.cnf" });
    }

    // Needs the files from MakeCertificates, so that has to succeed first.
    std::unique_ptr<TOxHttpTestServer> StartTlsServer(const QString& body)
    {
        return std::make_unique<TOxHttpTestServer>(QStringList { "--body", body, "--tls-cert", FDir.filePath("server.pem"),
            "--tls-key", FDir.filePath("server.key") });
    }

    static QString HttpsUrl(const TOxHttpTestServer& server, const QString& path)
    {
        return server.Url(path).replace(QStringLiteral("http://"), QStringLiteral("https://"));
    }

    // The running version is 2.1, so 2.2 counts as newer. The network test answers yes, which
    // keeps the result independent of the machine's connection.
    void Prepare(TOxNewVersionAlerter& alerter)
    {
        alerter.SetRunningVersion(QStringLiteral("2.1"));
        alerter.SetNetworkTest([] { return true; });
        alerter.SetCaFile(FDir.filePath("ca.pem"));
        alerter.SetRegistryPath(QStringLiteral("\\Software\\HLV\\Corvelle\\NewVersionAlert"));
    }

    QTemporaryDir FDir;
    // Declared after FDir and therefore destroyed before it, so the environment is restored while
    // the folder still exists.
    std::unique_ptr<TOxScopedEnvironment> FRegistry;
};

TEST_F(NewVersionAlerterTest, AVersionIsAlertedOncePerReminderIntervalUnlessItChanges)
{
    TOxNewVersionAlerter alerter;
    Prepare(alerter);
    TOxDateTime now = TOxDateTime::FromDate(QDate(2026, 5, 1), QTime(12, 0));
    // The clock reads now by reference, so the test moves time forward by changing the variable.
    alerter.SetClock([&] { return now; });

    EXPECT_FALSE(alerter.EvaluateLatestVersion("2.1.0.0"));
    EXPECT_FALSE(alerter.EvaluateLatestVersion("2.1.300"));
    EXPECT_TRUE(alerter.EvaluateLatestVersion("2.2"));
    // Just short of the interval of 30, so the same version stays quiet.
    now = now + 29.9;
    EXPECT_FALSE(alerter.EvaluateLatestVersion("2.2"));
    EXPECT_TRUE(alerter.EvaluateLatestVersion("2.3")); // another version alerts at once
    // The alert for 2.3 started a new interval, and exactly 30 later it is due again: the limit
    // itself counts as due.
    now = now + 30.0;
    EXPECT_TRUE(alerter.EvaluateLatestVersion("2.3")); // due again

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly("\\Software\\HLV\\Corvelle\\NewVersionAlert"));
    QString last;
    double due = 0;
    EXPECT_TRUE(registry.ReadString("LastAlertedVersion", last));
    EXPECT_EQ(last, "2.3");
    EXPECT_TRUE(registry.ReadDateTime("NextAlertDue", due));
    EXPECT_DOUBLE_EQ(due, (now + 30.0).Value());

    // The state survives a new alerter (a restart).
    TOxNewVersionAlerter restarted;
    Prepare(restarted);
    restarted.SetClock([&] { return now + 1.0; });
    EXPECT_FALSE(restarted.EvaluateLatestVersion("2.3"));
}

TEST_F(NewVersionAlerterTest, FetchesOnlyOverHttpsWithACheckedCertificate)
{
    ASSERT_TRUE(MakeCertificates());
    // The blanks and line ends around the number have to be trimmed, since the expected text is
    // exactly "2.2".
    auto server = StartTlsServer(QStringLiteral(" \t2.2\r\n "));
    ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
    TOxNewVersionAlerter alerter;
    Prepare(alerter);

    alerter.SetVersionFileUrl(HttpsUrl(*server, "/Products/cvLatestVersionNum.txt"));
    EXPECT_EQ(alerter.FetchLatestVersion(), "2.2");
    EXPECT_TRUE(alerter.CheckNow());
    EXPECT_EQ(alerter.GetLatestVersion(), "2.2");

    // An authority the system does not know is refused.
    alerter.SetCaFile(QString());
    EXPECT_EQ(alerter.FetchLatestVersion(), "");
    // Restored so that the empty results below have their own cause and not the unknown authority.
    alerter.SetCaFile(FDir.filePath("ca.pem"));

    // Plain HTTP is never asked: a forged answer could otherwise raise an alert.
    TOxHttpTestServer plain(QStringList { "--body", "9.9" });
    ASSERT_TRUE(plain.IsRunning());
    alerter.SetVersionFileUrl(plain.Url("/Products/cvLatestVersionNum.txt"));
    EXPECT_EQ(alerter.FetchLatestVersion(), "");
    // Shows that no request reached the server, which an empty result alone would not tell from a
    // discarded answer.
    EXPECT_TRUE(plain.Requests(0, 200).isEmpty());
    // Nor is a redirect from HTTPS to HTTP followed.
    alerter.SetVersionFileUrl(HttpsUrl(*server, "/redirect/x"));
    EXPECT_EQ(alerter.FetchLatestVersion(), "");

    // No network, a failing status, the program not running: nothing.
    alerter.SetVersionFileUrl(HttpsUrl(*server, "/status/404"));
    EXPECT_EQ(alerter.FetchLatestVersion(), "");
    // A good address again, so first the network test and then the running test is the only reason
    // for an empty result.
    alerter.SetVersionFileUrl(HttpsUrl(*server, "/v.txt"));
    alerter.SetNetworkTest([] { return false; });
    EXPECT_EQ(alerter.FetchLatestVersion(), "");
    alerter.SetNetworkTest([] { return true; });
    alerter.SetIsRunning([] { return false; });
    EXPECT_EQ(alerter.FetchLatestVersion(), "");
}

TEST_F(NewVersionAlerterTest, TheThreadAlertsOnTheUiThreadAndStopsPromptly)
{
    ASSERT_TRUE(MakeCertificates());
    auto server = StartTlsServer(QStringLiteral("2.2"));
    ASSERT_TRUE(server->IsRunning());
    {
        TOxNewVersionAlerter alerter;
        Prepare(alerter);
        alerter.SetStartupCheckDelay(0);
        alerter.SetVersionFileUrl(HttpsUrl(*server, "/v.txt"));
        int alerts = 0;
        // Connected without a receiver object, the lambda runs in the thread that emits the
        // signal, so the check inside shows where AlertDue was emitted.
        QObject::connect(&alerter, &TOxNewVersionAlerter::AlertDue, [&] {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            ++alerts;
        });
        alerter.Start();
        ASSERT_TRUE(OxWaitUntil([&] { return alerts == 1; }, 10000));
        EXPECT_EQ(alerter.GetLatestVersion(), "2.2");
        EXPECT_TRUE(alerter.Stop());
    }
    {
        // A request the server holds for 30 s is abandoned when the alerter stops.
        TOxNewVersionAlerter alerter;
        Prepare(alerter);
        alerter.SetStartupCheckDelay(0);
        alerter.SetVersionFileUrl(HttpsUrl(*server, "/sleep/30000"));
        // The server also counted the requests of the first block, so the wait below is for one
        // more than this. Only then is Stop sure to meet a request under way.
        const int before = server->Requests().size();
        alerter.Start();
        ASSERT_GE(server->Requests(before + 1, 10000).size(), before + 1);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(alerter.Stop());
        EXPECT_LT(timer.elapsed(), TOxNewVersionAlerter::StopTimeoutMs);
    }
}

TEST_F(NewVersionAlerterTest, DefaultsAndTheAddressSetting)
{
    TOxNewVersionAlerter alerter;
    // The first two are two minutes and one day when counted in milliseconds; 30 is the interval
    // the reminder test steps through.
    EXPECT_EQ(alerter.StartupCheckDelay(), 120000u);
    EXPECT_EQ(alerter.CheckInterval(), 86400000u);
    EXPECT_EQ(alerter.ReminderInterval(), 30u);
    EXPECT_TRUE(alerter.VersionFileUrl().startsWith("https://"));
    EXPECT_TRUE(alerter.VersionFileUrl().endsWith("/Products/cvLatestVersionNum.txt"));
    EXPECT_TRUE(alerter.DownloadUrl().endsWith("/downloads/software.shtm"));

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\HLV\\Corvelle\\NewVersionAlert", true));
    registry.WriteString("VersionFileUrl", "https://mirror.test/v.txt");
    // Created after the value is written and without Prepare, so it has to find the setting under
    // its default registry path.
    TOxNewVersionAlerter configured;
    EXPECT_EQ(configured.VersionFileUrl(), "https://mirror.test/v.txt");
}

} // namespace
