#include "OxUCvRepositoryAgentServer.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUSSPI.h"
#include "support/OxServersTestSupport.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both programs as a user starts them: the authentication server, then the
// repository server relaying to it; the program's agent works in the
// repository. With the data folders moved, the repository server is given
// the relay secret once and keeps it for its next start.
TEST(QuilmarServerPrograms, BothServersRunAsStarted)
{
    OxEnsureCoreApplication();
    TOxQuilmarAPTestHive hive;
    QTemporaryDir folder;
    // No default data folder of the authentication server to fall back on.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("home"))));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    const QString auth = folder.filePath(QStringLiteral("auth"));
    const QString rs = folder.filePath(QStringLiteral("rs"));
    const QString authProgram = QStringLiteral(QUILMAR_AUTH_PROGRAM);
    ASSERT_EQ(OxRunProgram(authProgram, { "--data", auth, "user", "add", "alice" }, "alice-pw\n").ExitCode, 0);
    ASSERT_EQ(OxRunProgram(authProgram, { "--data", auth, "member", "add", "Administrators", "alice" }).ExitCode, 0);
    TOxServerProcess authServer(authProgram, auth);
    ASSERT_TRUE(authServer.IsRunning()) << authServer.ErrorText().toStdString();
    TOxServerProcess rsServer(QStringLiteral(QUILMAR_RS_PROGRAM), rs,
        { QStringLiteral("--auth"), QStringLiteral("127.0.0.1:%1").arg(authServer.Port()),
            QStringLiteral("--relay-secret"), QDir(auth).filePath(OxRelaySecretFileName) });
    ASSERT_TRUE(rsServer.IsRunning()) << rsServer.ErrorText().toStdString();

    const auto lib = OxLoadQuilmarAP();
    TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
        [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    EXPECT_EQ(rsServer.Stop(), 0);
    TOxServerProcess again(QStringLiteral(QUILMAR_RS_PROGRAM), rs,
        { QStringLiteral("--auth"), QStringLiteral("127.0.0.1:%1").arg(authServer.Port()) });
    ASSERT_TRUE(again.IsRunning()) << again.ErrorText().toStdString();
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), again.Port(), QStringLiteral("alice"),
            QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), 2, 10000, 30000);
        const qint32 session = agent->OpenSession();
        ASSERT_NE(session, 0);
        EXPECT_EQ(agent->GetUserId(session).size(), 38);
        ASSERT_TRUE(agent->StartTransaction(session));
        TOxCvItemRec item;
        item.Id = QStringLiteral("{00000000-0000-0000-0000-000000000042}");
        agent->WriteItemRec(session, item);
        agent->CommitTransaction(session);
        TOxCvItemRec read;
        EXPECT_TRUE(agent->ReadItemRec(session, item.Id, read));
        agent->CloseSession(session);
    }
    TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_EQ(authServer.Stop(), 0);
    // The repository server's data is private too.
    EXPECT_EQ(QFileInfo(rs).permissions() & 0x0077, 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(rs).filePath(QStringLiteral("repository/Repository.db"))));
}

} // namespace
