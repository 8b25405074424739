/*
 * Runs real logons from the client handler through the package to a Python server in another
 * process, and runs the registration script against the registry. The fixture registers the
 * scheme, starts the peer and points the handler at its port; a test then sets the user's password
 * and sends a request. Each logon is judged from both ends: by what the handler reports and by the
 * lines the peer prints.
 */
#include "OxPlatformRegistry.h"
#include "OxPythonPeer.h"
#include "OxUAppFolders.h"
#include "OxUCryptService.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUSSPI.h"
#include "support/OxQuilmarAPTestSupport.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The program's handler logs on to a server that checks the response in
// Python, with the scheme registered the way the program registers it.
class QuilmarAPEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        TRegistry registry(TRegRootKey::LocalMachine);
        ASSERT_TRUE(registry.OpenKey(SecurityProvidersKey, true));
        // The library is listed in capitals behind another entry and a blank, so the registration
        // below succeeds only if the list is split and trimmed and file names are compared
        // ignoring case.
        registry.WriteString(SecurityProvidersValue, QStringLiteral("kerberos.so, LIBQUILMARAP.SO"));
        SetInstallFolderForTesting(QFileInfo(QStringLiteral(QUILMARAP_LIBRARY)).path());
        TOxSSPILib::SetLibraryPath(QString());
        ASSERT_TRUE(RegisterQuilmarAPAuthentication());

        const QByteArray transport = TOxBuiltInSecrets::AuthServerTransportPassword();
        // Both passwords travel as hex digits, so any byte survives the command line. The peer
        // gets the same transport password as the handler below; with two different ones the logon
        // would not be reached.
        FPort = OxStartPythonPeer(FPeer,
            { QStringLiteral(QUILMARAP_PEER_DIR "/quilmarap_peer.py"), QStringLiteral("--qmtl-dir"),
                QStringLiteral(QMTL_PEER_DIR), QStringLiteral("--password-hex"), QString::fromLatin1(transport.toHex()),
                QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--user-password-hex"),
                QString::fromLatin1(QByteArray("s3cret").toHex()) },
            FPending, FError, 10000);
        ASSERT_NE(FPort, 0) << FError.toStdString();
        FHandler.SetRemoteHost(QStringLiteral("127.0.0.1"));
        FHandler.SetRemotePort(FPort);
        FHandler.SetEncryptionMode(qemAlways);
        FHandler.SetPassword(transport);
        FHandler.InitCrypto();
        FHandler.SetUserName(QStringLiteral("alice"));
    }

    void TearDown() override
    {
        OxStopPythonPeer(FPeer);
        SetInstallFolderForTesting(QString());
    }

    void Request()
    {
        FHandler.ResetSendStream();
        FHandler.Write("hello", 5);
        FHandler.Request();
    }

    // The peer's lines after the port, waiting for one that begins with prefix.
    QString PeerLine(const QString& prefix)
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // The buffer is only added to, never consumed: it starts with whatever came in along
            // with the port line, and a later call can still find a line an earlier one passed
            // over.
            FPending += FPeer.readAllStandardOutput();
            for (const QByteArray& line : FPending.split('\n'))
                if (line.startsWith(prefix.toUtf8()))
                    return QString::fromUtf8(line.trimmed());
            // A short wait, so that the deadline is looked at again even when the peer stays
            // silent.
            FPeer.waitForReadyRead(50);
        }
        // An empty text after ten seconds fails the caller's comparison instead of hanging the
        // test.
        return {};
    }

    TOxQuilmarAPTestHive FHive;
    QProcess FPeer;
    QByteArray FPending;
    QString FError;
    quint16 FPort = 0;
    TOxQMTLIOHandlerClient FHandler;
};

TEST_F(QuilmarAPEndToEndTest, LogsOnWithTheRightPassword)
{
    FHandler.SetAuthPassword(QStringLiteral("s3cret"));
    Request();
    EXPECT_EQ(FHandler.GetLastTransportCode(), qtcDone);
    EXPECT_EQ(PeerLine(QStringLiteral("AUTH")), QStringLiteral("AUTH ok alice"));
    EXPECT_EQ(PeerLine(QStringLiteral("REQUEST")), QStringLiteral("REQUEST"));
}

TEST_F(QuilmarAPEndToEndTest, WrongPasswordIsAccessDenied)
{
    FHandler.SetAuthPassword(QStringLiteral("guess"));
    EXPECT_EQ(OxMessageOf<Exception>([this] { Request(); }), QStringLiteral("Authentication failed: access denied"));
    EXPECT_EQ(PeerLine(QStringLiteral("AUTH")), QStringLiteral("AUTH denied alice"));
}

// The registration script lists the package beside the others and takes it
// out again; the program then offers the scheme, and then not.
TEST(QuilmarAPRegistration, ScriptListsAndRemovesThePackage)
{
    TOxQuilmarAPTestHive hive;
    TRegistry registry(TRegRootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(SecurityProvidersKey, true));
    registry.WriteString(SecurityProvidersValue, QStringLiteral("kerberos.so"));
    const QString programFolder = QFileInfo(QStringLiteral(QUILMARAP_LIBRARY)).path();
    SetInstallFolderForTesting(programFolder);
    // The script adds twice and then removes: the second pass must leave one entry, not two, and
    // the third must leave the other package's entry as it was.
    for (const bool remove : { false, false, true }) {
        QStringList arguments;
        if (remove)
            arguments << QStringLiteral("--remove");
        arguments << programFolder;
        EXPECT_EQ(QProcess::execute(QStringLiteral(REGISTER_SCRIPT), arguments), 0);
        QString listing;
        // The script is a process of its own, so this reads back what another process wrote under
        // the key opened above.
        ASSERT_TRUE(registry.ReadString(SecurityProvidersValue, listing));
        EXPECT_EQ(listing, remove ? QStringLiteral("kerberos.so") : QStringLiteral("kerberos.so, libQuilmarAP.so"));
        EXPECT_EQ(OxQuilmarAPIsInstalled(), !remove);
    }
    SetInstallFolderForTesting(QString());
}

} // namespace
