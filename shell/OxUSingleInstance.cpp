/*
 * Makes the first start the running instance and lets later starts pass their parameters to it.
 * TryBecomeFirst takes the lock and then listens; ActivateRunningInstance, in the later process,
 * stores the value as "ExeParam", sends kind and flags and waits for "OK". In the running program
 * NewConnection admits the peer, and Serve reads the line, fetches the value and calls OnHandover
 * before it answers. Both sides find each other through SocketPath, so they must work out the same
 * folder.
 */
#include "OxUSingleInstance.h"

#include "OxDMGlobalSettings.h"
#include "OxPlatformRegistry.h"
#include "OxUDebugLog.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Magic = QByteArrayLiteral("CVHANDOVER");
// Ample for a valid message: the 10 letters, a kind of up to 3 digits, flags of up to 10 and three
// separators make 26 bytes.
constexpr int MaxMessage = 256;

// Only a process of our own user may hand anything over.
bool PeerIsOurUser(QLocalSocket* socket)
{
    // The kernel supplies these credentials, not the peer; if they cannot be had, the peer is
    // refused.
    ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

TOxSingleInstance::TOxSingleInstance(TDMLocators& locators, QObject* owner)
    : QObject(owner)
    , FLocators(locators)
{
}

TOxSingleInstance::~TOxSingleInstance()
{
    Release();
}

QString TOxSingleInstance::InstanceFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The user's own temporary folder, never one of that name another user made.
    if (base.isEmpty())
        base = GetTmpDir();
    const QString folder = base + QStringLiteral("/Corvelle");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString TOxSingleInstance::SocketPath()
{
    return InstanceFolder() + QStringLiteral("/instance");
}

bool TOxSingleInstance::TryBecomeFirst()
{
    if (FServer)
        return true;
    // Held locally until it is locked, so a failed try leaves FLock empty.
    auto lock = std::make_unique<QLockFile>(InstanceFolder() + QStringLiteral("/Corvelle v2.0.lock"));
    // Zero turns off expiry by age. Qt's default takes a lock older than 30 seconds as stale, and
    // this one is held for the whole run.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    FLock = std::move(lock);
    const QString path = SocketPath();
    // The lock is ours, so a socket file left there belongs to an ended run.
    QLocalServer::removeServer(path);
    FServer = new QLocalServer(this);
    // Has to be set before listen, which creates the socket with these rights.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A failure is only logged: this process still holds the lock and runs as the first, but later
    // starts cannot reach it.
    if (!FServer->listen(path))
        DebugLog(QStringLiteral("Single instance: cannot listen: ") + FServer->errorString(), 1);
    connect(FServer, &QLocalServer::newConnection, this, &TOxSingleInstance::NewConnection);
    return true;
}

// The socket goes before the lock. In the other order a new start could take the lock and listen
// on the same path, and closing here would then remove its socket file. A second call does
// nothing, so the destructor may follow an explicit Release.
void TOxSingleInstance::Release()
{
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
    if (FLock) {
        FLock->unlock();
        FLock.reset();
    }
}

QByteArray TOxSingleInstance::HandoverMessage(quint8 kind, quint32 flags)
{
    return Magic + '\t' + QByteArray::number(kind) + '\t' + QByteArray::number(flags) + '\n';
}

// kind and flags are written only when the whole message is valid. The kind is checked before it
// is narrowed, as 257 would otherwise pass as 1, and a single unknown flag bit refuses the
// message.
bool TOxSingleInstance::ParseHandoverMessage(const QByteArray& message, quint8& kind, quint32& flags)
{
    if (message.size() > MaxMessage || !message.endsWith('\n'))
        return false;
    const QList<QByteArray> fields = message.chopped(1).split('\t');
    if (fields.size() != 3 || fields[0] != Magic)
        return false;
    bool kindOk = false;
    bool flagsOk = false;
    const uint k = fields[1].toUInt(&kindOk);
    const uint f = fields[2].toUInt(&flagsOk);
    if (!kindOk || !flagsOk || !(k == paNone || (k >= paOpenUrl && k <= paImportBundlet))
        || (f & ~(pfNewTab | pfMinimized)) != 0)
        return false;
    kind = quint8(k);
    flags = f;
    return true;
}

void TOxSingleInstance::NewConnection()
{
    // One signal may stand for several waiting connections.
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsOurUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Serve(socket); });
        // Data that came before readyRead was connected raises no new signal for it, so it is
        // served here.
        if (socket->bytesAvailable() > 0)
            Serve(socket);
    }
}

void TOxSingleInstance::Serve(QLocalSocket* socket)
{
    // The line may come in pieces; wait for the rest unless it is already longer than a message
    // may be.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessage)
            socket->abort();
        return;
    }
    const QByteArray message = socket->readLine(MaxMessage + 1);
    // OnHandover may run an event loop, in which more data must not enter Serve again for this
    // socket.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    quint8 kind = 0;
    quint32 flags = 0;
    if (!ParseHandoverMessage(message, kind, flags)) {
        DebugLog(QStringLiteral("Single instance: refused a malformed hand-over"), 2);
        socket->abort();
        return;
    }
    const QString value = kind == paNone ? QString() : ReadExeParam(FLocators);
    try {
        if (OnHandover)
            OnHandover(kind, flags, value);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Single instance: hand-over failed: ") + QString::fromUtf8(error.what()), 1);
    }
    // Sent even after a failed hand-over, since the other process waits for it without limit: OK
    // means handled, not succeeded.
    socket->write("OK\n");
    socket->flush();
    socket->disconnectFromServer();
}

bool TOxSingleInstance::ActivateRunningInstance(TDMLocators& locators, const TOxParamStruc& params, bool paramsValid)
{
    if (!paramsValid)
        return false;
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(2000))
        return false;
    // Must be stored before the message goes out, because the running program reads it as soon as
    // the message arrives.
    if (!WriteExeParam(locators, params.Param))
        return false;
    socket.write(HandoverMessage(params.Action, params.Flags));
    if (!socket.waitForBytesWritten(2000))
        return false;
    // The running program may open a dialog first: wait for it without limit.
    while (!socket.canReadLine()) {
        // Fails when the running program ends or drops the connection, so a refused message does
        // not wait forever.
        if (!socket.waitForReadyRead(-1))
            return false;
    }
    return socket.readLine() == "OK\n";
}

bool WriteExeParam(TDMLocators& locators, const QString& value)
{
    try {
        TRegistry registry;
        if (!locators.Parameters->OpenRootKey(registry, true))
            return false;
        registry.WriteString(QStringLiteral("ExeParam"), value);
        registry.CloseKey();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A key that does not open or a failing read gives an empty value, so the hand-over still goes on.
QString ReadExeParam(TDMLocators& locators)
{
    QString value;
    try {
        TRegistry registry;
        if (locators.Parameters->OpenRootKey(registry, false))
            registry.ReadString(QStringLiteral("ExeParam"), value);
    } catch (const std::exception&) {
        value.clear();
    }
    return value;
}
#include "moc_OxUSingleInstance.cpp"
