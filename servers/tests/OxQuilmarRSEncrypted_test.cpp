#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUDBCrypt.h"
#include "support/OxServersTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString DatabasePassword = QStringLiteral("db secret");

// A repository server whose database is encrypted with DatabasePassword
// before the server opens it.
std::unique_ptr<TOxRSFixture> EncryptedServer()
{
    return std::make_unique<TOxRSFixture>(
        QStringList { QStringLiteral("alice") }, QStringList { QStringLiteral("alice") }, [](const QString& folder) {
            QTemporaryDir privateDir;
            auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
            agent->SetDBDirectory(folder);
            agent->SetPrivateDir(privateDir.path());
            agent->CloseSession(agent->OpenSession());
            agent.reset();
            TOxDBCrypt(folder).Run(QString(), DatabasePassword);
        });
}

int RepositoryErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxRepositoryException& error) {
        return error.ErrorCode();
    }
    return 0;
}

TOxRepositoryValues ServerValues(quint16 port)
{
    TOxRepositoryValues values;
    values.IsServer = true;
    values.HostName = QStringLiteral("127.0.0.1");
    values.Port = port;
    values.UserName = QStringLiteral("alice");
    values.Password = QStringLiteral("alice-pw");
    values.AuthenticationMethod = QStringLiteral("QuilmarAP");
    values.SvrReposFlags = 1;
    values.ReadTimeout = 30000;
    return values;
}

// The server asks the client for the database's password (callback 1000)
// when the client's first request opens the database; the program answers
// through the repositories controller's password handler, which asks the
// user. A wrong answer is asked again, a refusal is access denied, and the
// program's further sessions take the cached password without asking.
TEST(QuilmarRSEncryptedDatabase, PasswordIsAskedThroughTheControllersHandler)
{
    OxEnsureCoreApplication();
    const auto rs = EncryptedServer();
    ASSERT_TRUE(rs->IsRunning()) << rs->ErrorText().toStdString();
    SetServerRepositoryAgentFactory([] { return std::make_shared<TOxCvRepositoryAgentServer>(); });
    struct TCase {
        const char* Name;
        // Each answer of the user in turn; empty is Cancel.
        QStringList Answers;
        bool Opens;
    };
    const TCase cases[] = {
        { "cancel", { QString() }, false },
        { "wrong, then cancel", { QStringLiteral("wrong"), QString() }, false },
        { "wrong, then right", { QStringLiteral("wrong"), DatabasePassword }, true },
        { "right", { DatabasePassword }, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxCvRepositoriesController controller;
        int asked = 0;
        controller.OnPassword = [&](const QString&, bool& continueFlag, QString& password) {
            const QString answer = c.Answers.value(asked++);
            continueFlag = !answer.isEmpty();
            password = answer;
        };
        if (!c.Opens) {
            try {
                controller.AddRepository(ServerValues(rs->Server().Port()));
                ADD_FAILURE() << "the repository opened";
            } catch (const EOxRepositoryException& error) {
                EXPECT_EQ(error.ErrorCode(), reAccessDenied) << error.Message().toStdString();
            }
            EXPECT_EQ(asked, c.Answers.size());
            continue;
        }
        const QString id = controller.AddRepository(ServerValues(rs->Server().Port()));
        EXPECT_EQ(asked, c.Answers.size());
        TOxInfoSvcs* infoSvcs = controller.FindInfoSvcs(id);
        ASSERT_NE(infoSvcs, nullptr);
        // A new session of the program reaches a new server session, which
        // opens the database again: the cached password answers.
        const std::shared_ptr<IOxCvRepository> agent = infoSvcs->GetRepository();
        const qint32 session = agent->OpenSession();
        ASSERT_TRUE(agent->StartTransaction(session));
        TOxCvItemRec item;
        item.Id = QStringLiteral("{00000000-0000-0000-0000-0000000000%1}").arg(asked + 10);
        item.Descrip = QString::fromLatin1(c.Name);
        agent->WriteItemRec(session, item);
        agent->CommitTransaction(session);
        TOxCvItemRec back;
        ASSERT_TRUE(agent->ReadItemRec(session, item.Id, back));
        EXPECT_EQ(back.Descrip, item.Descrip);
        agent->CloseSession(session);
        EXPECT_EQ(asked, c.Answers.size()) << "the user is asked once";
    }
    SetServerRepositoryAgentFactory({});
}

// A client that gives no password gets access denied, the request's
// answer; the database is never opened for it, and the server stays
// serving others. Once another client's password opened the database, a
// client without one is still refused.
TEST(QuilmarRSEncryptedDatabase, AClientWithoutAHandlerIsRefused)
{
    OxEnsureCoreApplication();
    const auto rs = EncryptedServer();
    ASSERT_TRUE(rs->IsRunning()) << rs->ErrorText().toStdString();
    auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
    agent->SetConnectionParams(QStringLiteral("127.0.0.1"), rs->Server().Port(), QStringLiteral("alice"),
        QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
    try {
        agent->OpenSession();
        ADD_FAILURE() << "the session opened";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reAccessDenied) << error.Message().toStdString();
    }
    auto second = std::make_shared<TOxCvRepositoryAgentServer>();
    second->SetConnectionParams(QStringLiteral("127.0.0.1"), rs->Server().Port(), QStringLiteral("alice"),
        QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), 0, 10000, 30000);
    int asked = 0;
    second->SetOnPassword([&](IOxCvRepository*, qint32, bool& continueFlag, QString& password) {
        ++asked;
        continueFlag = true;
        password = DatabasePassword;
    });
    const qint32 session = second->OpenSession();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(second->GetRepositoryId(session).isEmpty());
    auto third = std::make_shared<TOxCvRepositoryAgentServer>();
    third->SetConnectionParams(QStringLiteral("127.0.0.1"), rs->Server().Port(), QStringLiteral("alice"),
        QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
    EXPECT_EQ(RepositoryErrorCodeOf([&] { third->OpenSession(); }), reAccessDenied);
    second->CloseSession(session);
}

} // namespace
