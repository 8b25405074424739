// The agent suites of repository/tests run again over the server agent: the
// repository server and the authentication server on 127.0.0.1 with the
// real package, the authentication server started once for the run and a
// repository server on each test's own folder.
#include "OxUCvRepositoryAgentServer.h"
#include "support/OxAgentTestSupport.h"
#include "support/OxServersTestSupport.h"

#include <QDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

class TOxServerAgentSuiteHost : public IOxAgentSuiteHost {
public:
    explicit TOxServerAgentSuiteHost(TOxRSFixture& rs)
        : FRS(rs)
    {
    }

    std::shared_ptr<IOxCvRepository> OpenAgent(const QString& folder, QString& dbDir, QString& privateDir) override
    {
        const QString data = QDir(folder).filePath(QStringLiteral("rs"));
        if (data != FData) {
            FRS.RestartServer(data);
            FData = data;
        }
        dbDir = QDir(data).filePath(QStringLiteral("repository"));
        privateDir = QDir(data).filePath(QStringLiteral("private"));
        auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
        agent->SetConnectionParams(QStringLiteral("127.0.0.1"), FRS.Server().Port(), QStringLiteral("alice"),
            QStringLiteral("alice-pw"), QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
        return agent;
    }

    void EndTest() override
    {
        FRS.StopServer();
        FData.clear();
    }

private:
    TOxRSFixture& FRS;
    QString FData;
};

} // namespace

int main(int argc, char* argv[])
{
    ::testing::InitGoogleTest(&argc, argv);
    OxEnsureCoreApplication();
    TOxRSFixture rs({ QStringLiteral("alice") }, { QStringLiteral("alice") });
    if (!rs.IsRunning()) {
        std::fprintf(stderr, "servers did not start: %s\n", qPrintable(rs.ErrorText()));
        return 1;
    }
    TOxServerAgentSuiteHost host(rs);
    OxSetAgentSuiteHost(&host);
    const int result = RUN_ALL_TESTS();
    OxSetAgentSuiteHost(nullptr);
    return result;
}
