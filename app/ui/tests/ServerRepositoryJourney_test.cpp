#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvServices.h"
#include "OxUNavTreeList.h"
#include "support/OxJourney.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace {

const QString ServerRepositoryId = QStringLiteral("{5E7A1C2B-0D4F-4B6E-9C3A-7F1E2D3C4B5A}");

// A repository server that lets the user log on and then answers every read
// as it answers a user without rights on the repository: "Access denied.".
class TDenyingServerAgent : public TOxCvRepositoryAgentServer {
public:
    qint32 OpenSession() override
    {
        ++FOpen;
        return ++FLast;
    }
    void CloseSession(qint32) override { --FOpen; }
    qint32 GetSessionCount() override { return FOpen; }
    void GetServiceInfo(qint32, TOxServiceInfoRec& info) override
    {
        info.RepositoryId = ServerRepositoryId;
        info.ServiceVersion = QStringLiteral("1.4");
    }
    QString GetRepositoryId(qint32) override { return ServerRepositoryId; }
    QString GetReposId() override { return ServerRepositoryId; }
    QString GetRootItemId(qint32) override { Deny(); }
    bool ReadItemRec(qint32, const QString&, TOxCvItemRec&) override { Deny(); }
    void GetItemIdsByType(qint32, quint8, QStringList&) override { Deny(); }
    qint32 GetItemCount(qint32, bool) override { Deny(); }

private:
    [[noreturn]] static void Deny() { throw EOxRepositoryException(QStringLiteral("Access denied."), reAccessDenied); }

    std::atomic<qint32> FOpen { 0 };
    std::atomic<qint32> FLast { 0 };
};

class ServerRepositoryJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        SetServerRepositoryAgentFactory([] { return std::make_shared<TDenyingServerAgent>(); });
    }
    void TearDown() override
    {
        JourneyTest::TearDown();
        SetServerRepositoryAgentFactory({});
    }
};

// File > New > Server Repository offers the port the repository server
// listens on by default; the repository made with it refuses every read, and
// the user's own folders stay in the tree beside it, also after a restart,
// when the start opens it again.
TEST_F(ServerRepositoryJourney, ARepositoryThatRefusesEveryReadLeavesTheOthersFoldersShown)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Folder"), QStringLiteral("Kept folder")));

    QString offeredPort;
    const QString work = user.DataHome() + QStringLiteral("/work");
    QDir().mkpath(work);
    AnswerNextDialog(QStringLiteral("New Server Repository"), QStringLiteral("Ok"), [&](QWidget* dialog) {
        if (auto* port = dialog->findChild<QLineEdit*>(QStringLiteral("edPort")))
            offeredPort = port->text();
        if (auto* host = dialog->findChild<QLineEdit*>(QStringLiteral("edHostName")))
            host->setText(QStringLiteral("127.0.0.1"));
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edUserName")))
            name->setText(QStringLiteral("ann"));
        if (auto* folder = dialog->findChild<QLineEdit*>(QStringLiteral("edLclWorkDir")))
            folder->setText(work);
    });
    // The new repository's folder list, shown at once, says why it is empty:
    // "Access denied.".
    AnswerNextDialog(QStringLiteral("Error"), QStringLiteral("Ok"));
    ClickTreeBelowRows();
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > New > Server Repository")));
    ASSERT_TRUE(DialogsAnswered());
    EXPECT_EQ(offeredPort, QStringLiteral("65102"));
    EXPECT_TRUE(TreeRow(QStringLiteral("New Server Repository")).isValid());
    Shot(QStringLiteral("server repository added"));
    EXPECT_TRUE(TreeRow(QStringLiteral("Kept folder")).isValid()) << "the user's own folder left the tree";

    ASSERT_NO_FATAL_FAILURE(Restart());
    Shot(QStringLiteral("after the restart"));
    EXPECT_TRUE(TreeRow(QStringLiteral("Kept folder")).isValid()) << "the user's own folder left the tree";
    // The repository it cannot read is drawn unavailable.
    const QModelIndex server = TreeRow(QStringLiteral("New Server Repository"));
    ASSERT_TRUE(server.isValid());
    EXPECT_EQ(server.data(TOxNavTreeModel::OverlayRole).toInt(), OxNavOverlayUnavailable);
    EXPECT_TRUE(DialogsAnswered());
}

} // namespace
