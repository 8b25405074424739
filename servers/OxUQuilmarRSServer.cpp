#include "OxUQuilmarRSServer.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUDebugLog.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUQuilmarAuthServer.h"
#include "OxUSSPI.h"
#include "OxUSSPQuilmarTypes.h"

#include <QDir>

namespace {

// A result other than success travels as this exception to the answer.
class EOxRSResult : public Exception {
public:
    explicit EOxRSResult(qint32 code, const QString& text = {})
        : Exception(text.isEmpty() ? QString::number(code) : text)
        , Code(code)
    {
    }
    qint32 Code;
};

constexpr qint32 OpServiceInfo = 1;
constexpr qint32 OpFetchUserId = 2;
constexpr qint32 OpPollChanges = 250;

QByteArray ByteField(quint8 value)
{
    return OxQMTLField(QByteArray(1, char(value)));
}

QByteArray TextField(const QString& text)
{
    return OxQMTLField(text.toUtf8());
}

} // namespace

TOxQuilmarRSSession::~TOxQuilmarRSSession() = default;

TOxQuilmarRSServer::TOxQuilmarRSServer(
    TOxQMTLServerSettings settings, const QString& dataFolder, const QString& authHost, quint16 authPort)
    : TOxQMTLServer(std::move(settings))
    , FDataFolder(dataFolder)
    , FAuthHost(authHost)
    , FAuthPort(authPort)
{
    const QString repository = QDir(dataFolder).filePath(QStringLiteral("repository"));
    const QString privateFolder = QDir(dataFolder).filePath(QStringLiteral("private"));
    for (const QString& folder : { repository, privateFolder })
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            throw EOxQuilmarServerError(QStringLiteral("The folder %1 cannot be made.").arg(folder));
    FAgent = std::make_shared<TOxCvRepositoryAgentLocal>();
    FAgent->SetDBDirectory(repository);
    FAgent->SetPrivateDir(privateFolder);
    TOxInfoSvcsTiming timing;
    FInfoSvcs = std::make_unique<TOxReposInfoSvcs>(FAgent, timing);
    FInfoSvcs->SetEnabled(true);
    // Every change reaches the sessions' queues first, then the services
    // that keep the access checks' caches.
    const TOxReposChangeEvent services = FAgent->GetOnChange();
    FAgent->SetOnChange([this, services](IOxCvRepository* agent,
                            std::unique_ptr<TOxCvReposChangeDescriptor> descriptor, qint32 session) {
        QueueChange(*descriptor, session);
        if (services)
            services(agent, std::move(descriptor), session);
    });
    const QString scheme = QString::fromLatin1(TOxSSPQuilmarAuthentication::SchemeName);
    if (!TOxAuthSchemeRegistry::IsRegistered(scheme))
        TOxAuthSchemeRegistry::Register(scheme, [] { return std::make_unique<TOxSSPQuilmarAuthentication>(); });
    SetQuilmarAPClientBrokerFactory([this] { return MakeBroker(); });
    FBroker = MakeBroker();
}

TOxQuilmarRSServer::~TOxQuilmarRSServer()
{
    Stop();
    SetQuilmarAPClientBrokerFactory({});
    FBroker.reset();
    FInfoSvcs.reset();
    FAgent.reset();
}

std::unique_ptr<IOxQuilmarAPClientBroker> TOxQuilmarRSServer::MakeBroker() const
{
    auto broker = std::make_unique<TOxQuilmarAPClientBroker>();
    broker->SetAuthServerHostName(FAuthHost);
    broker->SetAuthServerPort(FAuthPort);
    broker->SetUserName(TOxQuilmarUserStore::RelayUserName);
    QByteArray password = TOxSSPQuilmarSecrets::RelayPassword();
    broker->SetPassword(QString::fromUtf8(password));
    OxSSPWipe(password);
    return broker;
}

std::shared_ptr<TOxQMTLServerSession> TOxQuilmarRSServer::CreateSession(const QString& userName)
{
    TOxSSPQuilmarUserPublicRec user;
    {
        std::lock_guard lock(FBrokerLock);
        if (!FBroker->GetUserByName(userName, user))
            throw EOxQuilmarServerError(QStringLiteral("The authentication server does not know %1.").arg(userName));
    }
    auto session = std::make_shared<TOxQuilmarRSSession>();
    session->UserId = user.UserId;
    session->AgentSession = FAgent->OpenSession();
    session->Context = std::make_unique<TOxAllRepositoriesContext>();
    session->Access = std::make_unique<TOxCvAccessController>(session->Context.get(), FInfoSvcs.get());
    session->Access->SetServerChecks(true);
    std::lock_guard lock(FSessionsLock);
    FSessions.append(session);
    return session;
}

void TOxQuilmarRSServer::SessionEnded(TOxQMTLServerSession& base)
{
    auto& session = static_cast<TOxQuilmarRSSession&>(base);
    session.Access.reset();
    if (session.Context)
        session.Context->CloseAllSessions();
    session.Context.reset();
    if (session.AgentSession != 0) {
        try {
            FAgent->CloseSession(session.AgentSession);
        } catch (const std::exception&) {
        }
        session.AgentSession = 0;
    }
    std::lock_guard lock(FSessionsLock);
    FSessions.removeIf([&](const std::weak_ptr<TOxQuilmarRSSession>& entry) {
        const auto held = entry.lock();
        return !held || held.get() == &session;
    });
}

void TOxQuilmarRSServer::QueueChange(const TOxCvReposChangeDescriptor& descriptor, qint32 agentSession)
{
    TOxQueuedChange change;
    change.Kind = descriptor.ChangeKind;
    change.Session = agentSession;
    for (int i = 0; i < descriptor.Items.GetCount(); ++i)
        change.Items.append(*descriptor.Items.GetItem(i));
    std::lock_guard lock(FSessionsLock);
    for (const auto& entry : FSessions) {
        if (const auto session = entry.lock()) {
            std::lock_guard changesLock(session->ChangesLock);
            session->Changes.push_back(change);
        }
    }
}

QByteArray TOxQuilmarRSServer::TakeChanges(TOxQuilmarRSSession& session)
{
    std::deque<TOxQueuedChange> changes;
    {
        std::lock_guard lock(session.ChangesLock);
        changes.swap(session.Changes);
    }
    QByteArray answer = OxQMTLIntField(qint32(changes.size()));
    for (const TOxQueuedChange& change : changes) {
        answer += ByteField(change.Kind) + OxQMTLIntField(qint32(change.Items.size()));
        for (const TOxChangeItem& item : change.Items)
            answer += ByteField(item.EntityKind) + TextField(item.EntityId.ReposId) + TextField(item.EntityId.EntityId)
                + OxQMTLIntField(item.TypeCode) + ByteField(item.ChangeKind) + TextField(item.FromId.ReposId)
                + TextField(item.FromId.EntityId) + TextField(item.ToId.ReposId) + TextField(item.ToId.EntityId)
                + ByteField(item.Nature) + ByteField(item.Flag);
        answer += ByteField(change.Session == session.AgentSession ? 1 : 0);
    }
    return answer;
}

void TOxQuilmarRSServer::CheckItemAccess(TOxQuilmarRSSession& session, const QString& itemId, quint32 rights)
{
    quint32 granted = 0;
    if (!session.Access->CheckAccess(itemId, session.UserId, rights, granted))
        throw EOxRSResult(rsrAccessDenied);
}

void TOxQuilmarRSServer::HandleRequest(TOxQMTLServerCall& call)
{
    auto& session = static_cast<TOxQuilmarRSSession&>(call.Session());
    qint32 code = 0;
    try {
        code = call.Request().Int();
        Dispatch(session, code, call);
    } catch (const EOxRSResult& result) {
        call.Answer = OxQMTLIntField(result.Code);
    } catch (const EOxRTLIOException&) {
        throw;
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("QuilmarRS: operation %1 failed: %2").arg(code).arg(QString::fromUtf8(error.what())), 2);
        call.Answer = OxQMTLIntField(rsrSystemError);
    }
}

void TOxQuilmarRSServer::Dispatch(TOxQuilmarRSSession& session, qint32 code, TOxQMTLServerCall& call)
{
    switch (code) {
    case OpServiceInfo:
        call.Answer = OxQMTLIntField(rsrOK) + TextField(FAgent->GetRepositoryId(session.AgentSession))
            + TextField(QString::fromLatin1(ServiceVersion)) + OxQMTLIntField(FAgent->GetReposVersion())
            + OxQMTLIntField(0);
        return;
    case OpFetchUserId:
        call.Answer = OxQMTLIntField(rsrOK) + TextField(session.UserId);
        return;
    case OpPollChanges:
        call.Answer = OxQMTLIntField(rsrOK) + TakeChanges(session);
        return;
    default:
        throw EOxRSResult(rsrUnknownOperation);
    }
}
