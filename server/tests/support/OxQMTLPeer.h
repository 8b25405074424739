#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs qmtl_peer.py (beside this file) on 127.0.0.1 with a script of steps
// for one test and stops it when destroyed. See the script's head for the
// steps and for the lines it records.
class TOxQMTLPeer {
public:
    TOxQMTLPeer(const QJsonArray& steps, const QByteArray& password);
    ~TOxQMTLPeer();
    TOxQMTLPeer(const TOxQMTLPeer&) = delete;
    TOxQMTLPeer& operator=(const TOxQMTLPeer&) = delete;

    bool IsRunning() const { return FPort != 0; }
    QString ErrorText() const { return FErrorText; }
    quint16 Port() const { return FPort; }

    // The records of one kind ("PACKET", "PAYLOAD", "CLOSED") so far, waiting
    // up to patienceMs until there are at least minCount.
    QList<QJsonObject> Records(const QString& kind, int minCount = 0, int patienceMs = 10000);

    // Script steps.
    static QJsonObject Packet(
        qint32 code, const QByteArray& body = {}, bool encrypted = false, const QByteArray& session = {});
    static QJsonObject Raw(const QByteArray& bytes);
    // Reads one packet and answers with the replies.
    static QJsonObject Receive(const QJsonArray& replies = {}, bool closeAfter = false);

private:
    void ReadOutput();

    QTemporaryDir FFolder;
    QProcess FProcess;
    QByteArray FPending;
    QList<QPair<QString, QJsonObject>> FRecords;
    quint16 FPort = 0;
    QString FErrorText;
};

// The pattern the peer sends as payload content: byte i is i % 251.
QByteArray OxPeerPattern(qint64 size);
// A body field: int32 count and the bytes.
QByteArray OxField(const QByteArray& bytes);
QByteArray OxIntField(qint32 value);
