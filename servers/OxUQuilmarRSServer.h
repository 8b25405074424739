#pragma once

#include "OxUQMTLServer.h"

#include <QList>
#include <QString>

#include "OxCvInclude.h"

#include <deque>
#include <memory>
#include <mutex>

class IOxQuilmarAPClientBroker;
class TOxAllRepositoriesContext;
class TOxCvAccessController;
class TOxCvRepositoryAgentLocal;
class TOxReposInfoSvcs;

// One change as a poll hands it out.
struct TOxQueuedChange {
    quint8 Kind = 0;
    QList<TOxChangeItem> Items;
    // The agent session that made it.
    qint32 Session = 0;
};

// A client session of the repository server: its user, a session of the
// local agent, the changes not yet polled and the access checks in a
// repositories context of its own.
class TOxQuilmarRSSession : public TOxQMTLServerSession {
public:
    ~TOxQuilmarRSSession() override;

    QString UserId;
    qint32 AgentSession = 0;
    std::mutex ChangesLock;
    std::deque<TOxQueuedChange> Changes;
    std::unique_ptr<TOxAllRepositoriesContext> Context;
    std::unique_ptr<TOxCvAccessController> Access;
};

// Server result codes of the repository protocol.
enum : qint32 {
    rsrOK = 0,
    rsrNotFound = 11002,
    rsrInvalidParameter = 11003,
    rsrAccessDenied = 11004,
    rsrSystemError = 11005,
    rsrUnknownOperation = 11012,
};

// The repository server: a local repository served to logged-on users, one
// local-agent session per client session. Log-ons are relayed to the
// authentication server by the security package's forwarding; the user's id
// and group memberships come from that server.
class TOxQuilmarRSServer : public TOxQMTLServer {
public:
    static constexpr quint16 DefaultPort = 65100;
    static constexpr char ServiceVersion[] = "1.4";
    // Content above this size is refused before it is received.
    qint64 UploadLimit = qint64(2) * 1024 * 1024 * 1024;

    // The repository lives in <dataFolder>/repository; the authentication
    // server answers on authHost:authPort.
    TOxQuilmarRSServer(TOxQMTLServerSettings settings, const QString& dataFolder, const QString& authHost,
        quint16 authPort);
    ~TOxQuilmarRSServer() override;

    TOxCvRepositoryAgentLocal& Agent() { return *FAgent; }
    // A broker of the authentication server logged on as the relay user.
    std::unique_ptr<IOxQuilmarAPClientBroker> MakeBroker() const;

protected:
    std::shared_ptr<TOxQMTLServerSession> CreateSession(const QString& userName) override;
    void HandleRequest(TOxQMTLServerCall& call) override;
    void SessionEnded(TOxQMTLServerSession& session) override;

private:
    void Dispatch(TOxQuilmarRSSession& session, qint32 code, TOxQMTLServerCall& call);
    void QueueChange(const TOxCvReposChangeDescriptor& descriptor, qint32 agentSession);
    QByteArray TakeChanges(TOxQuilmarRSSession& session);
    // Raises the access-denied result unless the user holds the rights.
    void CheckItemAccess(TOxQuilmarRSSession& session, const QString& itemId, quint32 rights);

    QString FDataFolder;
    QString FAuthHost;
    quint16 FAuthPort;
    std::shared_ptr<TOxCvRepositoryAgentLocal> FAgent;
    std::unique_ptr<TOxReposInfoSvcs> FInfoSvcs;
    std::unique_ptr<IOxQuilmarAPClientBroker> FBroker;
    std::mutex FBrokerLock;
    std::mutex FSessionsLock;
    QList<std::weak_ptr<TOxQuilmarRSSession>> FSessions;
};
