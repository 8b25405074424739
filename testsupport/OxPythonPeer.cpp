/*
 * Starts a Python helper for a test, reads its port from its output, stops it, and finds scripts
 * kept beside the tests. The caller owns the process and the pending buffer.
 */
#include "OxPythonPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

quint16 OxStartPythonPeer(
    QProcess& process, const QStringList& arguments, QByteArray& pending, QString& error, int patienceMs)
{
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    // Unbuffered output: into a pipe, Python could otherwise hold the port line back past the
    // deadline.
    process.setArguments(QStringList { QStringLiteral("-u") } + arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(patienceMs)) {
        error = process.errorString();
        return 0;
    }
    const QDeadlineTimer deadline(patienceMs);
    while (!deadline.hasExpired()) {
        // Looked at before the process state, so a port already read counts even if the peer has
        // ended since.
        const qsizetype lineEnd = pending.indexOf('\n');
        if (lineEnd >= 0) {
            // Text that is no number gives 0. With "40123\nready" the port is 40123 and "ready"
            // stays in pending.
            const quint16 port = quint16(pending.left(lineEnd).trimmed().toUInt());
            pending.remove(0, lineEnd + 1);
            if (port == 0)
                error = QStringLiteral("the peer printed no port");
            return port;
        }
        if (process.state() != QProcess::Running) {
            error = QStringLiteral("the peer ended at start");
            return 0;
        }
        // Short waits let the loop notice an ended peer or the deadline.
        process.waitForReadyRead(100);
        pending += process.readAllStandardOutput();
    }
    error = QStringLiteral("the peer printed no port in time");
    return 0;
}

void OxStopPythonPeer(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString OxFindTestScript(const QString& sourceFile, const QString& folderFromRoot, const QString& name)
{
    const QString sourceFolder = QFileInfo(sourceFile).path();
    QStringList candidates;
    if (QDir::isAbsolutePath(sourceFolder))
        candidates << QDir(sourceFolder).filePath(name);
    QDir folder(QCoreApplication::applicationDirPath());
    // From /a/b/c/bin this tries that folder, then /a/b/c, /a/b and /a.
    for (int level = 0; level < 4; ++level) {
        if (!QDir::isAbsolutePath(sourceFolder))
            candidates << QDir::cleanPath(folder.filePath(sourceFolder + u'/' + name));
        candidates << folder.filePath(folderFromRoot + u'/' + name);
        if (!folder.cdUp())
            break;
    }
    // The first existing candidate wins, so the script beside the source goes before the others.
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}
