#include "OxTestSupport.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDBCrypt.h"
#include "OxUDBTools.h"
#include "support/OxAgentTestSupport.h"

#include <QDir>
#include <QProcess>

#include <future>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

const QString FirstPassword = QStringLiteral("quay lantern");
const QString SecondPassword = QStringLiteral("slate meridian");
constexpr int RowCount = 20;
const char* const ChildFolderVariable = "CORVELLE_KNOWN_KEY_FOLDER";
const char* const ChildPrivateVariable = "CORVELLE_KNOWN_KEY_PRIVATE";
const char* const ChildPasswordVariable = "CORVELLE_KNOWN_KEY_PASSWORD";
constexpr int ChildRefused = 3;

QString Caption(int n)
{
    return QStringLiteral("Tide table %1").arg(n);
}

// Every item the fixture stored, read back whole through the session.
int ItemsReadBack(TOxCvRepositoryAgentLocal& agent, qint32 session)
{
    int whole = 0;
    for (int i = 1; i <= RowCount; ++i) {
        TOxCvItemRec rec;
        if (agent.ReadItemRec(session, Guid(i), rec) && rec.Descrip == Caption(i) && rec.ItemType == 2)
            ++whole;
    }
    return whole;
}

// A repository of RowCount items; each test encrypts it as it needs.
class AgentKnownKeyTest : public AgentFoldersTest {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        auto maker = NewAgent({});
        const qint32 session = maker->OpenSession();
        for (int i = 1; i <= RowCount; ++i) {
            TOxCvItemRec rec;
            rec.Id = Guid(i);
            rec.ItemType = 2;
            rec.Descrip = Caption(i);
            maker->WriteItemRec(session, rec);
        }
        maker->CloseSession(session);
    }

    // An agent whose password event answers from the list, one per ask,
    // counting the asks in `asked`.
    std::shared_ptr<TOxCvRepositoryAgentLocal> NewAgent(QStringList answers)
    {
        auto agent = std::make_shared<TOxCvRepositoryAgentLocal>();
        agent->SetDBDirectory(dbDir);
        agent->SetPrivateDir(privateDir);
        agent->SetOnPassword([this, answers](IOxCvRepository*, qint32, bool& continueFlag, QString& password) {
            std::lock_guard<std::mutex> guard(askedLock);
            continueFlag = asked < answers.size();
            if (continueFlag)
                password = answers.at(asked);
            ++asked;
        });
        return agent;
    }

    int Asked()
    {
        std::lock_guard<std::mutex> guard(askedLock);
        return asked;
    }

    std::mutex askedLock;
    int asked = 0;
};

// Run as a child of ASecondProcessOpensTheRepositoryWithItsPasswordOnly:
// exits with ChildRefused when the password does not open the repository.
TEST(AgentKnownKeyChild, DISABLED_Open)
{
    const QString folder = qEnvironmentVariable(ChildFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child";
    TOxCvRepositoryAgentLocal agent;
    agent.SetDBDirectory(folder);
    agent.SetPrivateDir(qEnvironmentVariable(ChildPrivateVariable));
    const QString password = qEnvironmentVariable(ChildPasswordVariable);
    int asked = 0;
    agent.SetOnPassword([&](IOxCvRepository*, qint32, bool& continueFlag, QString& answer) {
        continueFlag = asked++ == 0;
        answer = password;
    });
    qint32 session = 0;
    try {
        session = agent.OpenSession();
    } catch (const std::exception&) {
        std::_Exit(ChildRefused);
    }
    EXPECT_EQ(ItemsReadBack(agent, session), RowCount);
    agent.CloseSession(session);
}

// The password opens the repository once; every later session of the agent,
// several at once included, opens with the key kept, asks nothing, holds no
// password and reads every row.
TEST_F(AgentKnownKeyTest, LaterSessionsOpenWithTheKeptKeyUnasked)
{
    TOxDBCrypt(dbDir).Run(QString(), FirstPassword);
    auto agent = NewAgent({ FirstPassword });
    const qint32 first = agent->OpenSession();
    EXPECT_EQ(Asked(), 1);
    EXPECT_TRUE(agent->GetSessionAccessTool(first).Session().Passwords().isEmpty());

    std::vector<std::future<int>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::async(std::launch::async, [&agent] {
            const qint32 session = agent->OpenSession();
            const int whole = ItemsReadBack(*agent, session);
            const bool noPassword = agent->GetSessionAccessTool(session).Session().Passwords().isEmpty();
            agent->CloseSession(session);
            return noPassword ? whole : -1;
        }));
    }
    for (auto& other : others)
        EXPECT_EQ(other.get(), RowCount);
    EXPECT_EQ(ItemsReadBack(*agent, first), RowCount);
    EXPECT_EQ(Asked(), 1);
    agent->CloseSession(first);
}

// A wrong password is refused every time and never opens a later session;
// the right one after it does, and its key serves the sessions after.
TEST_F(AgentKnownKeyTest, AWrongPasswordIsRefusedAndNotKept)
{
    TOxDBCrypt(dbDir).Run(QString(), FirstPassword);
    const struct {
        const char* Name;
        QStringList Answers;
        bool Opens;
        int Asked;
    } cases[] = {
        { "wrong only", { SecondPassword }, false, 2 },
        { "wrong, then right", { SecondPassword, FirstPassword }, true, 2 },
        { "right with a blank after it", { FirstPassword + QLatin1Char(' ') }, false, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        asked = 0;
        auto agent = NewAgent(c.Answers);
        if (!c.Opens) {
            EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenSession(); }), reSystemError);
            EXPECT_EQ(Asked(), c.Asked);
            // Asked again, and refused again: nothing was kept from the try.
            EXPECT_EQ(RepositoryErrorOf([&] { agent->OpenSession(); }), reSystemError);
            EXPECT_GT(Asked(), c.Asked);
            continue;
        }
        const qint32 session = agent->OpenSession();
        EXPECT_EQ(Asked(), c.Asked);
        const qint32 later = agent->OpenSession();
        EXPECT_EQ(ItemsReadBack(*agent, later), RowCount);
        EXPECT_EQ(Asked(), c.Asked);
        agent->CloseSession(later);
        agent->CloseSession(session);
    }
}

// After a change of password the kept key fits the new file no longer: the
// agent asks again, the old password is refused and the new one opens.
TEST_F(AgentKnownKeyTest, AChangedPasswordDropsTheKeptKey)
{
    TOxDBCrypt(dbDir).Run(QString(), FirstPassword);
    auto agent = NewAgent({ FirstPassword, FirstPassword, SecondPassword });
    agent->CloseSession(agent->OpenSession());
    ASSERT_EQ(Asked(), 1);

    TOxDBCrypt(dbDir).Run(FirstPassword, SecondPassword);
    const qint32 session = agent->OpenSession();
    EXPECT_EQ(Asked(), 3);
    EXPECT_EQ(ItemsReadBack(*agent, session), RowCount);
    agent->CloseSession(agent->OpenSession());
    EXPECT_EQ(Asked(), 3);
    agent->CloseSession(session);

    // Decrypted: the plain file opens without a key or a password.
    TOxDBCrypt(dbDir).Run(SecondPassword, QString());
    const qint32 plain = agent->OpenSession();
    EXPECT_EQ(ItemsReadBack(*agent, plain), RowCount);
    EXPECT_EQ(Asked(), 3);
    agent->CloseSession(plain);
}

// Nothing of the key leaves the process: another process opens the
// repository with its password, and a wrong one is refused there.
TEST_F(AgentKnownKeyTest, ASecondProcessOpensTheRepositoryWithItsPasswordOnly)
{
    TOxDBCrypt(dbDir).Run(QString(), FirstPassword);
    auto agent = NewAgent({ FirstPassword });
    const qint32 session = agent->OpenSession();
    for (const auto& [password, exitCode] :
        { std::pair { FirstPassword, 0 }, std::pair { SecondPassword, ChildRefused } }) {
        SCOPED_TRACE(password.toStdString());
        const auto child = OxStartTestChild(QStringLiteral("AgentKnownKeyChild.DISABLED_Open"),
            { { ChildFolderVariable, dbDir }, { ChildPrivateVariable, privateDir },
                { ChildPasswordVariable, password } });
        ASSERT_TRUE(child->waitForFinished(180000));
        EXPECT_EQ(child->exitCode(), exitCode) << child->readAll().toStdString();
    }
    EXPECT_EQ(ItemsReadBack(*agent, session), RowCount);
    agent->CloseSession(session);
}

} // namespace
