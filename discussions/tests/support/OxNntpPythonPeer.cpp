/*
 * Drives a Python news server as a child process for tests. The constructor writes the article
 * table to a JSON file and starts the script with it; the script's standard output then serves as
 * a log, from which Lines, Commands and Posted pick what they need. Article instead asks the
 * server directly over its own connection.
 */
#include "OxNntpPythonPeer.h"

#include "OxPythonPeer.h"
#include "OxTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>

namespace {

const char* const ScriptName = "nntp_test_server.py";

} // namespace

QString OxDiscussionsTestScript(const QString& name)
{
    return OxFindTestScript(QString::fromUtf8(__FILE__), QStringLiteral("discussions/tests/support"), name);
}

TOxNntpPythonPeer::TOxNntpPythonPeer(const QJsonObject& table)
{
    OxEnsureCoreApplication();
    const QString script = OxDiscussionsTestScript(QLatin1String(ScriptName));
    if (script.isEmpty()) {
        FErrorText = QStringLiteral("%1 not found").arg(QLatin1String(ScriptName));
        return;
    }
    const QString tablePath = FFolder.filePath(QStringLiteral("table.json"));
    QFile file(tablePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(table).toJson()) < 0) {
        FErrorText = QStringLiteral("cannot write ") + tablePath;
        return;
    }
    // Closing flushes the table to disk before the script starts and opens it.
    file.close();
    FPort = OxStartPythonPeer(FProcess, { script, tablePath }, FPending, FErrorText, 10000);
}

TOxNntpPythonPeer::~TOxNntpPythonPeer()
{
    Stop();
}

void TOxNntpPythonPeer::Stop()
{
    OxStopPythonPeer(FProcess);
}

// Reads until the output has been quiet for 50 ms, then moves complete lines to FLines. An
// unfinished tail stays in FPending for the next call. The result holds all lines so far, not just
// new ones, and so do Commands and Posted.
QStringList TOxNntpPythonPeer::Lines()
{
    while (FProcess.state() == QProcess::Running && FProcess.waitForReadyRead(50))
        FPending += FProcess.readAllStandardOutput();
    FPending += FProcess.readAllStandardOutput();
    const qsizetype end = FPending.lastIndexOf('\n');
    if (end >= 0) {
        for (const QByteArray& line : FPending.left(end).split('\n'))
            FLines << QString::fromUtf8(line);
        FPending.remove(0, end + 1);
    }
    return FLines;
}

QStringList TOxNntpPythonPeer::Commands()
{
    QStringList commands;
    for (const QString& line : Lines())
        if (line.startsWith(QStringLiteral("> ")))
            commands << line.mid(2);
    return commands;
}

QString TOxNntpPythonPeer::Article(const QString& messageId) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), FPort);
    if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000))
        return {};
    // The greeting is read and dropped so that it does not end up in the returned text.
    socket.readAll();
    socket.write(QStringLiteral("ARTICLE %1\r\n").arg(messageId).toUtf8());
    QByteArray text;
    // A multi-line answer ends with a lone dot. A one-line refusal has none, so the loop then ends
    // when five seconds pass without data or the connection closes, and the refusal is returned.
    while (!text.endsWith("\r\n.\r\n") && socket.waitForReadyRead(5000))
        text += socket.readAll();
    return QString::fromUtf8(text);
}

QStringList TOxNntpPythonPeer::Posted()
{
    QStringList ids;
    for (const QString& line : Lines())
        if (line.startsWith(QStringLiteral("POSTED ")))
            ids << line.mid(7);
    return ids;
}
