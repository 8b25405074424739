/*
 * Runs a private INN news server for tests. Start has a shell script build the tree once, launches
 * innd on it and returns when the server has sent its first bytes; Stop shuts it down and is also
 * called on destruction. innd and ctlinnd are both pointed at the tree through the INNCONF
 * variable, so control commands reach this server and not an installed one. Tests should ask
 * SkipReason before calling Start.
 */
#include "OxInnTree.h"

#include "OxTestSupport.h"
#include "support/OxNntpPythonPeer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

const QString InnBin = QStringLiteral("/usr/lib/news/bin/");

// Port 0 lets the system choose a free port. The probe closes on return, which releases the number
// for innd to bind.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

TOxInnTree::TOxInnTree()
{
    OxEnsureCoreApplication();
}

TOxInnTree::~TOxInnTree()
{
    Stop();
}

QString TOxInnTree::SkipReason()
{
    if (!QFileInfo::exists(InnBin + QStringLiteral("innd")))
        return QStringLiteral("inn2 is not installed (scripts/install-deps.sh installs it)");
    if (geteuid() != 0)
        return QStringLiteral("innd starts only as root (it then runs as news); these tests run as root, as CI does");
    return {};
}

QProcessEnvironment TOxInnTree::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("INNCONF"), FTree + QStringLiteral("/etc/inn.conf"));
    return environment;
}

// FMade is set only after the script succeeds, so a failed build is tried again on the next call,
// while a start after Stop reuses the same tree and port.
bool TOxInnTree::Start()
{
    if (!FMade) {
        if (!FFolder.isValid()) {
            FErrorText = QStringLiteral("no temporary folder");
            return false;
        }
        // news must reach the tree through the folder.
        QFile::setPermissions(FFolder.path(), QFileDevice::Permissions(0x7755));
        FTree = FFolder.filePath(QStringLiteral("inn"));
        FPort = FreePort();
        const QString script = OxDiscussionsTestScript(QStringLiteral("inn_tree.sh"));
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(QStringLiteral("/bin/sh"), { script, FTree, QString::number(FPort), User, Password });
        if (script.isEmpty() || !make.waitForFinished(30000) || make.exitCode() != 0) {
            FErrorText = QStringLiteral("inn_tree.sh failed: ") + QString::fromUtf8(make.readAll());
            return false;
        }
        FMade = true;
    }
    FInnd.setProcessEnvironment(Environment());
    FInnd.setWorkingDirectory(FTree);
    FInnd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f innd stays in the foreground, so FInnd follows the server itself; WaitForListening
    // and Stop rely on its state.
    FInnd.start(InnBin + QStringLiteral("innd"), { QStringLiteral("-f") });
    if (!FInnd.waitForStarted(10000)) {
        FErrorText = QStringLiteral("innd did not start");
        return false;
    }
    return WaitForListening();
}

bool TOxInnTree::WaitForListening()
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), FPort);
        // A connection alone is not enough: the probe also waits for the server's greeting, which
        // shows that it is answering.
        if (probe.waitForConnected(500) && probe.waitForReadyRead(2000)) {
            probe.write("QUIT\r\n");
            probe.waitForBytesWritten(1000);
            return true;
        }
        // Ends the wait early if innd has exited, instead of using up the 20 seconds.
        if (FInnd.state() != QProcess::Running)
            break;
        QThread::msleep(100);
    }
    FErrorText = QStringLiteral("innd did not listen: ") + QString::fromUtf8(FInnd.readAll());
    return false;
}

QString TOxInnTree::Ctlinnd(const QStringList& arguments)
{
    QProcess control;
    control.setProcessEnvironment(Environment());
    control.setProcessChannelMode(QProcess::MergedChannels);
    control.start(InnBin + QStringLiteral("ctlinnd"), arguments);
    control.waitForFinished(20000);
    return QString::fromUtf8(control.readAll()).trimmed();
}

// The comparison works because Ctlinnd trims the trailing line break; any other output counts as
// failure.
bool TOxInnTree::NewGroup(const QString& name)
{
    return Ctlinnd({ QStringLiteral("newgroup"), name, QStringLiteral("y") }) == QStringLiteral("Ok");
}

// Does nothing when innd is not running, so the destructor may follow an explicit Stop. The
// process is killed only if the orderly shutdown takes over ten seconds.
void TOxInnTree::Stop()
{
    if (FInnd.state() == QProcess::NotRunning)
        return;
    Ctlinnd({ QStringLiteral("shutdown"), QStringLiteral("test") });
    if (!FInnd.waitForFinished(10000)) {
        FInnd.kill();
        FInnd.waitForFinished(5000);
    }
}
