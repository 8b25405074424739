#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The path of a script of this folder; empty when it cannot be found.
QString OxDiscussionsTestScript(const QString& name);

// The scripted news server nntp_test_server.py on 127.0.0.1, answering as
// the table says (see the script for its keys).
class TOxNntpPythonPeer {
public:
    explicit TOxNntpPythonPeer(const QJsonObject& table = {});
    ~TOxNntpPythonPeer();
    TOxNntpPythonPeer(const TOxNntpPythonPeer&) = delete;
    TOxNntpPythonPeer& operator=(const TOxNntpPythonPeer&) = delete;

    // 0 when it did not start; ErrorText says why.
    quint16 Port() const { return FPort; }
    QString ErrorText() const { return FErrorText; }
    // Every command read so far, in order.
    QStringList Commands();
    // The message ids posted so far.
    QStringList Posted();
    // The article of the message id as the peer serves it (ARTICLE's whole
    // answer); empty when it did not answer.
    QString Article(const QString& messageId) const;
    void Stop();

private:
    QStringList Lines();

    QTemporaryDir FFolder;
    QProcess FProcess;
    QByteArray FPending;
    QStringList FLines;
    QString FErrorText;
    quint16 FPort = 0;
};
