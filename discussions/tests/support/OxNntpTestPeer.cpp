/*
 * Plays the server end of news connections for a client under test. The constructor starts the
 * thread and waits until run has opened a free local port; run then takes one connection after
 * another and hands each to the script as a session of blocking calls. The lines a session reads
 * go into FReceived, which the thread shares with the test through FLock.
 */
#include "OxNntpTestPeer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

TOxNntpPeerSession::TOxNntpPeerSession(QTcpSocket& socket, QStringList& received, QMutex& lock)
    : FSocket(socket)
    , FReceived(received)
    , FLock(lock)
{
}

void TOxNntpPeerSession::Send(const QByteArray& bytes)
{
    if (FSocket.state() != QAbstractSocket::ConnectedState)
        return;
    FSocket.write(bytes);
    while (FSocket.bytesToWrite() > 0 && FSocket.waitForBytesWritten(5000)) {
    }
}

QByteArray TOxNntpPeerSession::ReadLine(int patienceMs)
{
    // One deadline covers all the waits, so a client sending single bytes cannot stretch the
    // patience.
    const QDeadlineTimer deadline(patienceMs);
    while (!FSocket.canReadLine()) {
        if (deadline.hasExpired() || FSocket.state() != QAbstractSocket::ConnectedState)
            return {};
        FSocket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    QByteArray line = FSocket.readLine();
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    QMutexLocker locker(&FLock);
    FReceived.append(QString::fromLatin1(line));
    return line;
}

QList<QByteArray> TOxNntpPeerSession::ReadBlock(int patienceMs)
{
    QList<QByteArray> lines;
    const QDeadlineTimer deadline(patienceMs);
    for (;;) {
        if (deadline.hasExpired())
            return lines;
        const QByteArray line = ReadLine(int(qMax<qint64>(1, deadline.remainingTime())));
        if (line == ".")
            return lines;
        lines.append(line);
    }
}

// Keys match case-sensitively and the first hit wins, so "LIST ACTIVE" must stand before "LIST" in
// the table.
void TOxNntpPeerSession::Serve(const QList<QPair<QByteArray, QByteArray>>& replies)
{
    for (;;) {
        const QByteArray command = ReadLine();
        if (command.isEmpty() || command.compare("Quit", Qt::CaseInsensitive) == 0)
            return;
        QByteArray reply = "500 What?\r\n";
        for (const auto& [key, answer] : replies) {
            if (command.startsWith(key)) {
                reply = answer;
                break;
            }
        }
        Send(reply);
    }
}

void TOxNntpPeerSession::Close()
{
    FSocket.disconnectFromHost();
    if (FSocket.state() != QAbstractSocket::UnconnectedState)
        FSocket.waitForDisconnected(2000);
}

TOxNntpTestPeer::TOxNntpTestPeer(TOxNntpPeerScript script, int connections)
    : FScript(std::move(script))
    , FConnections(connections)
{
    std::future<quint16> port = FPortPromise.get_future();
    start();
    // Blocks until run has set the promise; 0 means that listening failed.
    FPort = port.get();
}

TOxNntpTestPeer::~TOxNntpTestPeer()
{
    Finish(15000);
    // Destroying a QThread that still runs aborts the program, so a script that hangs is ended by
    // force.
    if (!isFinished()) {
        terminate();
        wait();
    }
}

bool TOxNntpTestPeer::Finish(int patienceMs)
{
    return wait(QDeadlineTimer(patienceMs));
}

QStringList TOxNntpTestPeer::Received() const
{
    QMutexLocker locker(&FLock);
    return FReceived;
}

void TOxNntpTestPeer::run()
{
    // Server and sockets are made here, not in the constructor, because they must belong to the
    // thread that waits on them.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        FPortPromise.set_value(0);
        return;
    }
    FPortPromise.set_value(server.serverPort());
    for (int i = 0; i < FConnections; ++i) {
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket* socket = server.nextPendingConnection();
        if (!socket)
            return;
        TOxNntpPeerSession session(*socket, FReceived, FLock);
        FScript(session);
        session.Close();
        delete socket;
    }
}
