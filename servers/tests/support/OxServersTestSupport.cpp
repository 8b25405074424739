/*
 * Runs authentication and repository servers for tests, in the test process or as child programs,
 * and talks to them with raw packets. TOxRSFixture joins the pieces: OxRunProgram creates the
 * users, a TOxServerProcess serves their database, and a repository server in the test process is
 * pointed at that child's port. Order matters throughout, because the child's port is known only
 * after it has printed it, and its secrets and keys are read from its data folder before log-ons
 * are relayed. Failures to connect or start are kept as state or return values for the test to
 * check.
 */
#include "OxServersTestSupport.h"

#include "OxPlatformRegistry.h"
#include "OxUCryptService.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

TOxAuthServerFixture::TOxAuthServerFixture()
{
    // The package is configured for this data folder before it is loaded. Settings are only filled
    // here and reach the server in Start, so a test changes them between the two.
    OxEnsureCoreApplication();
    OxConfigureQuilmarAPLocal(DataFolder());
    FLib = OxLoadQuilmarAP();
    TOxAuthSchemeRegistry::Register(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName),
        [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    Settings.TransportPassword = TOxBuiltInSecrets::AuthServerTransportPassword();
    Settings.RequireEncryption = true;
}

TOxAuthServerFixture::~TOxAuthServerFixture()
{
    // The server goes while its scheme is still registered. The library reference and the hive
    // holding the data folder are members declared earlier, so they go after this body.
    FServer.reset();
    TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
}

TOxQuilmarAuthServer& TOxAuthServerFixture::Start()
{
    FServer = std::make_unique<TOxQuilmarAuthServer>(Settings, DataFolder());
    FServer->Start();
    return *FServer;
}

// Needs Start to have run, since the port is taken from the running server.
std::unique_ptr<TOxQuilmarAPClientBroker> TOxAuthServerFixture::Broker(const QString& user, const QByteArray& password)
{
    auto broker = std::make_unique<TOxQuilmarAPClientBroker>();
    broker->SetCacheEnabled(false);
    broker->SetAuthServerHostName(QStringLiteral("127.0.0.1"));
    broker->SetAuthServerPort(FServer->Port());
    broker->SetUserName(user);
    broker->SetPassword(QString::fromUtf8(password));
    return broker;
}

// A failed connection does not throw: FHandler stays null, IsConnected tells so and Send answers
// -1.
TOxRawQMTLClient::TOxRawQMTLClient(const QString& localAddress, quint16 port, const QByteArray& transportPassword)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local {};
    // The local port stays 0 from the initialization, so bind fixes only the address and the
    // system picks a free port.
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, localAddress.toLatin1().constData(), &local.sin_addr);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    // The port goes in network byte order: 65103 is 0xFE4F and is stored as the bytes FE 4F.
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        // No handler has the descriptor yet, so it is closed here, and only if the socket was
        // made.
        if (fd >= 0)
            ::close(fd);
        return;
    }
    FHandler = std::make_unique<TOxQMTLIOHandlerServer>(fd);
    FHandler->SetEncryptionMode(qemAlways);
    FHandler->SetPassword(transportPassword);
    FHandler->InitCrypto();
}

TOxRawQMTLClient::~TOxRawQMTLClient() = default;

qint32 TOxRawQMTLClient::Send(qint32 code, const QByteArray& body, const QByteArray& sessionId, QByteArray* answer)
{
    // All the -1 results leave the caller's answer untouched.
    if (!FHandler)
        return -1;
    FHandler->ResetSendStream();
    FHandler->SendStream().WriteBuffer(body);
    FHandler->SetRequestCode(code);
    // An empty id means no session yet, as during a log-on, and is sent as 16 zero bytes.
    FHandler->SetSessionId(sessionId.isEmpty() ? QByteArray(16, '\0') : sessionId);
    FHandler->BuildPacket();
    if (!FHandler->Send() || !FHandler->Receive())
        return -1;
    FHandler->OpenPacket();
    if (answer) {
        // The body starts 32 bytes into the opened stream: a stream of 52 bytes gives an answer of
        // 20.
        TOxMemoryStream& stream = FHandler->ReceiveStream();
        *answer = QByteArray(stream.Memory() + 32, stream.GetSize() - 32);
    }
    return FHandler->GetResponseCode();
}

QByteArray TOxRawQMTLClient::LastSessionId() const
{
    return FHandler ? FHandler->GetSessionId() : QByteArray();
}

// Two round trips on one connection: the first token brings back a challenge, and the token made
// from that challenge brings the session id. Any refusal on the way gives an empty id.
QByteArray TOxRawQMTLClient::Logon(const QByteArray& user, const QByteArray& password)
{
    const std::shared_ptr<TOxSSPILib> lib = TOxSSPILib::Acquire();
    TOxSSPISecurityPkg package(lib, "QuilmarAP");
    TOxSSPICredentials credentials(package, {}, password, user, SECPKG_CRED_OUTBOUND, {});
    TOxSSPIClientContext context(credentials);
    TOxSSPIBufferDesc output(lib);
    // The first step has no input and only produces the opening token.
    context.Step(nullptr, output);
    QByteArray answer;
    qint32 code = Send(qtcAuthenticate, OxQMTLField("QuilmarAP " + output.Items(0).Bytes().toBase64()), {}, &answer);
    if (code != qtcAuthRequired)
        return {};
    // The field begins after the first 4 bytes of the answer. Its first 10 characters are the
    // scheme name and a space, "QuilmarAP ", and the rest is the challenge in Base64.
    TOxQMTLFieldReader lines(answer.mid(4));
    const QByteArray challenge = QByteArray::fromBase64(lines.Field(8192).mid(10));
    TOxSSPIBufferDesc input(lib);
    auto buffer = std::make_unique<TOxSSPIBuffer>(lib, uint32_t(challenge.size()), SECBUFFER_TOKEN);
    std::memcpy(buffer->Memory(), challenge.constData(), size_t(challenge.size()));
    input.Add(std::move(buffer));
    // Only a denial stops here. In any other state the second token still has to be sent, and the
    // server's reply to it decides the log-on.
    if (context.Step(&input, output) == scsDenied)
        return {};
    code = Send(qtcAuthenticate, OxQMTLField("QuilmarAP " + output.Items(0).Bytes().toBase64()), {});
    return code == qtcDone ? LastSessionId() : QByteArray();
}

TOxServerProcess::TOxServerProcess(const QString& program, const QString& dataFolder, const QStringList& extra)
{
    // Error output is kept apart so that it cannot mix with the line the port is read from.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(program,
        QStringList { QStringLiteral("--data"), dataFolder, QStringLiteral("serve"), QStringLiteral("--listen"),
            QStringLiteral("127.0.0.1:0") }
            + extra);
    if (!FProcess.waitForStarted(30000)) {
        FError = FProcess.errorString();
        return;
    }
    QByteArray line;
    // Output may come in pieces, so it is gathered up to a line end. The short waits let the loop
    // notice a child that exits without printing one.
    while (!line.contains('\n') && FProcess.state() == QProcess::Running) {
        FProcess.waitForReadyRead(1000);
        line += FProcess.readAllStandardOutput();
    }
    const qsizetype colon = line.lastIndexOf(':');
    FPort = colon > 0 ? quint16(line.mid(colon + 1).trimmed().toUInt()) : 0;
    if (!FPort)
        FError = QString::fromUtf8(line + FProcess.readAllStandardError());
}

TOxServerProcess::~TOxServerProcess()
{
    // A child still running at the end of a test is killed; one already ended by Stop or Kill is
    // left alone.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(30000);
    }
}

int TOxServerProcess::Stop()
{
    FProcess.terminate();
    // A child that outlasts the wait is left running for Kill or the destructor. One ended by a
    // crash also gives -1 below.
    if (!FProcess.waitForFinished(60000))
        return -1;
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

void TOxServerProcess::Kill()
{
    FProcess.kill();
    FProcess.waitForFinished(30000);
}

TOxProgramRun OxRunProgram(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    // Starts with exit code -1, which is what the caller gets, with no output, when the program
    // does not start or runs out of time.
    TOxProgramRun run;
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    // Ends the program's standard input, so that one reading to the end does not wait forever.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = process.readAllStandardOutput();
    run.Errors = process.readAllStandardError();
    return run;
}

void OxUseAuthProgramKeys(const QString& authData)
{
    QByteArray table;
    QByteArray column;
    {
        // Points the registry root at the program's hive for this block only. The two Store calls
        // must stay outside it, or the keys would go back to that hive instead of the test's own.
        const TOxScopedEnvironment hive(TRegistry::RootEnvironmentVariable, QDir(authData).filePath("registry"));
        table = TOxSSPQuilmarSecrets::TablePassword();
        column = TOxSSPQuilmarSecrets::ColumnKey();
    }
    TOxSSPQuilmarSecrets::Store(TOxSSPQuilmarSecrets::TablePasswordValue, table);
    TOxSSPQuilmarSecrets::Store(TOxSSPQuilmarSecrets::ColumnKeyValue, column);
}

TOxRSFixture::TOxRSFixture(const QStringList& users, const QStringList& administrators,
    const std::function<void(const QString& repositoryFolder)>& prepare)
{
    OxEnsureCoreApplication();
    // The data folder is made as the server program makes it, so that the
    // program may be run on it too.
    TOxServerDataFolder(QStringLiteral("QuilmarRS"), RSData())
        .Prepare(QStringLiteral("127.0.0.1:%1").arg(TOxQuilmarRSServer::DefaultPort));
    const QString program = QStringLiteral(QUILMAR_AUTH_PROGRAM);
    const QStringList data { QStringLiteral("--data"), AuthData() };
    for (const QString& user : users) {
        // The password goes in as one line of standard input: "alice" gets "alice-pw". A failed
        // run adds to FError and the remaining users are still tried.
        const TOxProgramRun run
            = OxRunProgram(program, data + QStringList { "user", "add", user }, (user + "-pw\n").toUtf8());
        if (run.ExitCode != 0)
            FError += QString::fromUtf8(run.Errors);
    }
    for (const QString& user : administrators)
        OxRunProgram(program, data + QStringList { "member", "add", "Administrators", user });
    // Started after the command line runs, so the accounts and memberships exist before it serves.
    FAuth = std::make_unique<TOxServerProcess>(program, AuthData());
    if (!FAuth->IsRunning()) {
        FError += FAuth->ErrorText();
        // FServer stays null, so IsRunning is false and ErrorText holds the reason.
        return;
    }
    OxConfigureQuilmarAPRelay(QStringLiteral("127.0.0.1"), FAuth->Port());
    OxUseRelaySecretFile(QDir(AuthData()).filePath(OxRelaySecretFileName));
    OxUseAuthProgramKeys(AuthData());
    FLib = OxLoadQuilmarAP();
    if (prepare) {
        const QString folder = QDir(RSData()).filePath(QStringLiteral("repository"));
        QDir().mkpath(folder);
        prepare(folder);
    }
    RestartServer(RSData());
}

void TOxRSFixture::RestartServer(const QString& dataFolder, const std::function<void(TOxQMTLServerSettings&)>& change,
    const std::function<void(TOxQuilmarRSServer&)>& beforeStart)
{
    // The old server is released first, so two are never open on the same folder when a test
    // restarts on it.
    FServer.reset();
    TOxQMTLServerSettings settings;
    settings.TransportPassword = OxRepositoryServerTransportPassword();
    // The change is made before the server is built from the settings; beforeStart gets the built
    // server before it starts.
    if (change)
        change(settings);
    FServer = std::make_unique<TOxQuilmarRSServer>(settings, dataFolder, QStringLiteral("127.0.0.1"), FAuth->Port());
    if (beforeStart)
        beforeStart(*FServer);
    FServer->Start();
}

TOxRSFixture::~TOxRSFixture()
{
    // The repository server ends while the authentication child still runs. The child is a member
    // and is killed after this body, before the hive with its data folder goes.
    FServer.reset();
    TOxAuthSchemeRegistry::Unregister(QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName));
}

std::unique_ptr<TOxRawQMTLClient> TOxRSFixture::Client(const QString& user, QByteArray& session)
{
    auto client = std::make_unique<TOxRawQMTLClient>(
        QStringLiteral("127.0.0.1"), FServer->Port(), OxRepositoryServerTransportPassword());
    // Relies on the fixture's password rule, name plus "-pw". A refused log-on leaves the session
    // empty, but the connected client is still returned.
    session = client->Logon(user.toUtf8(), (user + QStringLiteral("-pw")).toUtf8());
    return client;
}
