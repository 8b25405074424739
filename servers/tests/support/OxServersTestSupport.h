#pragma once

#include "OxUQMTLServer.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUQuilmarRSServer.h"
#include "support/OxQuilmarAPTestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

class TOxQuilmarAPClientBroker;
class TOxSSPILib;

// An authentication server inside the test process on 127.0.0.1, port 0,
// over the real package: the test's own hive and state folders, the package
// configured for the server's user database, the client scheme "QuilmarAP"
// registered for the test's clients. Users are added before or after Start.
class TOxAuthServerFixture {
public:
    TOxAuthServerFixture();
    ~TOxAuthServerFixture();

    QString DataFolder() const { return FHive.Path(QStringLiteral("auth")); }
    TOxQMTLServerSettings Settings;
    // Makes the server (its store prepared) and starts it.
    TOxQuilmarAuthServer& Start();
    TOxQuilmarAuthServer& Server() { return *FServer; }
    TOxQuilmarUserStore& Store() { return FServer->Store(); }
    QString AddUser(const QString& name, const QByteArray& password) { return Store().AddUser(name, password); }

    // A broker of the test logged on as the user, caches off.
    std::unique_ptr<TOxQuilmarAPClientBroker> Broker(const QString& user, const QByteArray& password);

    TOxQuilmarAPTestHive& Hive() { return FHive; }

private:
    TOxQuilmarAPTestHive FHive;
    std::shared_ptr<TOxSSPILib> FLib;
    std::unique_ptr<TOxQuilmarAuthServer> FServer;
};

// A QMTL client of the test's own over a plain socket bound to a local
// address of its choice (127.0.0.2 reaches a server on 127.0.0.1 as another
// peer): raw packets, every one encrypted.
class TOxRawQMTLClient {
public:
    TOxRawQMTLClient(const QString& localAddress, quint16 port, const QByteArray& transportPassword);
    ~TOxRawQMTLClient();
    bool IsConnected() const { return FHandler != nullptr; }

    // Sends one packet; the answer's transport code (-1 when none came) and
    // body.
    qint32 Send(qint32 code, const QByteArray& body, const QByteArray& sessionId, QByteArray* answer = nullptr);
    // A whole "QuilmarAP" log-on over the package; the session id, empty
    // when refused.
    QByteArray Logon(const QByteArray& user, const QByteArray& password);
    QByteArray LastSessionId() const;
    TOxQMTLIOHandlerServer& Handler() { return *FHandler; }

private:
    std::unique_ptr<TOxQMTLIOHandlerServer> FHandler;
};

// A server program started as a child: "serve" with --data and --listen
// 127.0.0.1:0 and the extra arguments; Port() is read from its first line.
class TOxServerProcess {
public:
    TOxServerProcess(const QString& program, const QString& dataFolder, const QStringList& extra = {});
    ~TOxServerProcess();
    bool IsRunning() const { return FPort != 0; }
    quint16 Port() const { return FPort; }
    QString ErrorText() const { return FError; }
    // SIGTERM, then the exit code (-1 when it did not end).
    int Stop();
    // SIGKILL, as a crash or a power cut ends it.
    void Kill();

private:
    QProcess FProcess;
    quint16 FPort = 0;
    QString FError;
};

// A repository server inside the test process over an authentication
// server program started as a child, both on 127.0.0.1 port 0: the users are
// made through the program's command line first, "alice" an administrator;
// the test's package relays log-ons to the child.
class TOxRSFixture {
public:
    // Each user's password is the name followed by "-pw". The preparation,
    // when given, gets the repository folder before the server opens it.
    explicit TOxRSFixture(
        const QStringList& users = { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol") },
        const QStringList& administrators = { QStringLiteral("alice") },
        const std::function<void(const QString& repositoryFolder)>& prepare = {});
    ~TOxRSFixture();
    bool IsRunning() const { return FAuth && FAuth->IsRunning() && FServer; }
    QString ErrorText() const { return FError; }

    TOxQuilmarRSServer& Server() { return *FServer; }
    // A new repository server on a data folder of the caller's, over the
    // same authentication server, its settings and the server changed as
    // given before it starts; Stop ends it.
    void RestartServer(const QString& dataFolder, const std::function<void(TOxQMTLServerSettings&)>& change = {},
        const std::function<void(TOxQuilmarRSServer&)>& beforeStart = {});
    void StopServer() { FServer.reset(); }
    // Ends the authentication server program (an outage).
    void StopAuth() { FAuth->Stop(); }
    QString AuthData() const { return FHive.Path(QStringLiteral("auth")); }
    quint16 AuthPort() const { return FAuth ? FAuth->Port() : 0; }
    QString RSData() const { return FHive.Path(QStringLiteral("rs")); }
    // A raw client of the test, logged on as the user.
    std::unique_ptr<TOxRawQMTLClient> Client(const QString& user, QByteArray& session);

private:
    TOxQuilmarAPTestHive FHive;
    std::unique_ptr<TOxServerProcess> FAuth;
    std::shared_ptr<TOxSSPILib> FLib;
    std::unique_ptr<TOxQuilmarRSServer> FServer;
    QString FError;
};

// Gives the test process the keys of an authentication program's user
// database (made at its first start in its own hive), so that the test reads
// that database as the program does.
void OxUseAuthProgramKeys(const QString& authData);

// Runs a server program to its end with the arguments and standard input.
struct TOxProgramRun {
    int ExitCode = -1;
    QByteArray Output;
    QByteArray Errors;
};
TOxProgramRun OxRunProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {});
