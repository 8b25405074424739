/*
 * Starts ftp_test_server.py as a child process and collects the commands it logs. The constructor
 * finds the script, checks that python3 can import pyftpdlib and then starts the peer; an early
 * return leaves FPort at 0, which IsRunning reports as not running.
 */
#include "OxFtpTestServer.h"

#include "OxPythonPeer.h"
#include "OxTestSupport.h"

namespace {

constexpr int StartPatienceMs = 10000;

} // namespace

TOxFtpTestServer::TOxFtpTestServer(const QString& rootFolder, TMode mode)
{
    OxEnsureCoreApplication();
    const QString script = OxFindTestScript(
        QString::fromUtf8(__FILE__), QStringLiteral("capture/tests/support"), QStringLiteral("ftp_test_server.py"));
    if (script.isEmpty()) {
        FErrorText = QStringLiteral("ftp_test_server.py not found");
        return;
    }
    QProcess probe;
    // The interpreter the peer runs under, with the system's packages.
    probe.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import pyftpdlib") });
    // waitForFinished is also false when the program could not be started, so a missing
    // interpreter ends here too.
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        FErrorText = QStringLiteral("python3 with pyftpdlib (python3-pyftpdlib) is not installed");
        return;
    }
    QStringList arguments { script, rootFolder };
    if (mode != fmNormal)
        arguments << (mode == fmDiskFull ? QStringLiteral("full") : QStringLiteral("drop"));
    FPort = OxStartPythonPeer(FProcess, arguments, FPending, FErrorText, StartPatienceMs);
}

TOxFtpTestServer::~TOxFtpTestServer()
{
    OxStopPythonPeer(FProcess);
}

QStringList TOxFtpTestServer::Commands()
{
    // Waits at most 100 ms for output. A command logged later turns up in a later call, as
    // FCommands keeps growing.
    FProcess.waitForReadyRead(100);
    FPending += FProcess.readAllStandardOutput();
    qsizetype lineEnd;
    // Takes whole lines only; a line cut off in the pipe stays in FPending until its end arrives.
    while ((lineEnd = FPending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FPending.left(lineEnd)).trimmed();
        FPending.remove(0, lineEnd + 1);
        if (line.startsWith(QLatin1String("CMD ")))
            FCommands << line;
    }
    return FCommands;
}
