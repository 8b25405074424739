#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <functional>
#include <future>

class QTcpSocket;

// The server side of one connection, as a script sees it: blocking calls on
// the peer's own thread.
class TOxNntpPeerSession {
public:
    explicit TOxNntpPeerSession(QTcpSocket& socket, QStringList& received, QMutex& lock);

    void Send(const QByteArray& bytes);
    void SendLine(const QByteArray& line) { Send(line + "\r\n"); }
    // The next line from the client without its line end; empty when the
    // client went away or stayed silent for the patience.
    QByteArray ReadLine(int patienceMs = 10000);
    // Reads lines up to the one holding only "." (returned without it), raw.
    QList<QByteArray> ReadBlock(int patienceMs = 10000);
    // Answers commands from a table: the reply (raw bytes) of the first key
    // the command starts with, "500 What?" for none; ends at "Quit" or when
    // the client goes away.
    void Serve(const QList<QPair<QByteArray, QByteArray>>& replies);
    void Close();

private:
    QTcpSocket& FSocket;
    QStringList& FReceived;
    QMutex& FLock;
};

using TOxNntpPeerScript = std::function<void(TOxNntpPeerSession&)>;

// A news server on 127.0.0.1 at a free port that plays one script for each
// connection it accepts, on its own thread, and records every line it read.
class TOxNntpTestPeer : public QThread {
public:
    explicit TOxNntpTestPeer(TOxNntpPeerScript script, int connections = 1);
    ~TOxNntpTestPeer() override;

    quint16 Port() const { return FPort; }
    QStringList Received() const;
    // Waits for the scripts to finish.
    bool Finish(int patienceMs = 10000);

protected:
    void run() override;

private:
    TOxNntpPeerScript FScript;
    int FConnections;
    quint16 FPort = 0;
    std::promise<quint16> FPortPromise;
    mutable QMutex FLock;
    QStringList FReceived;
};
