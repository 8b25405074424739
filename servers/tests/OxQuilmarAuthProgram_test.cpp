#include "OxUCryptService.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPI.h"
#include "support/OxServersTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class QuilmarAuthProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        // The program keeps its own hive in its data folder; ours only
        // serves the test's client.
        FLib = OxLoadQuilmarAP();
        TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
            [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    }
    void TearDown() override
    {
        TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
    }

    TOxProgramRun Run(const QStringList& words, const QByteArray& input = {})
    {
        return OxRunProgram(
            QStringLiteral(QUILMAR_AUTH_PROGRAM), QStringList { QStringLiteral("--data"), Data() } + words, input);
    }
    QString Data() const { return FFolder.filePath(QStringLiteral("auth")); }

    TOxQuilmarAPTestHive FHive;
    QTemporaryDir FFolder;
    std::shared_ptr<TOxSSPILib> FLib;
};

TEST_F(QuilmarAuthProgramTest, UsersGroupsAndMembersFromTheCommandLine)
{
    struct TStep {
        QStringList Words;
        QByteArray Input;
        int ExitCode;
        const char* Error;
    };
    const QList<TStep> steps {
        { { "user", "add", "alice" }, "alice pw \n", 0, "" },
        { { "user", "add", "Alice" }, "other\n", 1, "already exists" },
        { { "user", "add", "dave" }, "\n", 1, "empty password" },
        { { "group", "add", "Staff" }, {}, 0, "" },
        { { "member", "add", "Administrators", "alice" }, {}, 0, "" },
        { { "member", "add", "Nobody", "alice" }, {}, 1, "no group Nobody" },
        { { "member", "add", "Staff", "nobody" }, {}, 1, "no user nobody" },
        { { "user", "remove", "alice" }, {}, 2, "usage" },
    };
    for (const TStep& step : steps) {
        const TOxProgramRun run = Run(step.Words, step.Input);
        EXPECT_EQ(run.ExitCode, step.ExitCode) << step.Words.join(u' ').toStdString() << run.Errors.constData();
        EXPECT_TRUE(run.Errors.contains(step.Error)) << run.Errors.constData();
    }

    // Private data: the folder 0700, the settings 0600.
    EXPECT_EQ(QFileInfo(Data()).permissions() & 0x0077, 0);
    EXPECT_EQ(QFile::permissions(QDir(Data()).filePath(QStringLiteral("server.ini"))),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    TOxServerProcess server(QStringLiteral(QUILMAR_AUTH_PROGRAM), Data());
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    TOxQuilmarAPClientBroker broker;
    broker.SetCacheEnabled(false);
    broker.SetAuthServerHostName(QStringLiteral("127.0.0.1"));
    broker.SetAuthServerPort(server.Port());
    broker.SetUserName(QStringLiteral("alice"));
    // The password as typed: its blanks stay.
    broker.SetPassword(QStringLiteral("alice pw "));
    const QString aliceId = broker.GetCurrentUserId();
    EXPECT_TRUE(broker.IsAdministrator(aliceId));
    TOxSSPQuilmarGroupRec staff;
    ASSERT_TRUE(broker.GetGroupByName(QStringLiteral("Staff"), staff));
    EXPECT_FALSE(broker.IsGroupMember(staff.GroupId, aliceId));
    broker.Disconnect();
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
