/*
 * Runs http_test_server.py as a child process, builds addresses on it and gathers its request log;
 * a separate function makes certificates with openssl. The constructor looks up the script and
 * starts the peer. Requests pumps the child's output through ReadOutput, which adds to FRequests,
 * so the log grows over the server's life and is not emptied by reading it.
 */
#include "OxHttpTestServer.h"

#include "OxPythonPeer.h"
#include "OxTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const ScriptName = "http_test_server.py";
constexpr int StartPatienceMs = 10000;

} // namespace

QString TOxHttpTestServer::ScriptPath()
{
    // With ccache's base folder the compiler may see this file by a path
    // relative to the build folder, so try it against the folders above the
    // test program too.
    const QString sourceFolder = QFileInfo(QString::fromUtf8(__FILE__)).path();
    QStringList candidates;
    if (QDir::isAbsolutePath(sourceFolder))
        candidates << QDir(sourceFolder).filePath(QLatin1String(ScriptName));
    QDir folder(QCoreApplication::applicationDirPath());
    // Looks in the program's folder and up to three folders above it. The first candidate that
    // exists wins, so an absolute source folder goes before these.
    for (int level = 0; level < 4; ++level) {
        if (!QDir::isAbsolutePath(sourceFolder))
            candidates << QDir::cleanPath(folder.filePath(sourceFolder + u'/' + QLatin1String(ScriptName)));
        candidates << folder.filePath(QStringLiteral("capture/tests/support/") + QLatin1String(ScriptName));
        if (!folder.cdUp())
            break;
    }
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}

TOxHttpTestServer::TOxHttpTestServer(const QStringList& arguments)
{
    OxEnsureCoreApplication();
    const QString script = ScriptPath();
    if (script.isEmpty()) {
        FErrorText = QStringLiteral("%1 not found").arg(QLatin1String(ScriptName));
        return;
    }
    FPort = OxStartPythonPeer(FProcess, QStringList { script } + arguments, FPending, FErrorText, StartPatienceMs);
}

TOxHttpTestServer::~TOxHttpTestServer()
{
    OxStopPythonPeer(FProcess);
}

QString TOxHttpTestServer::Url(const QString& path, const QString& host) const
{
    // The path is filled in last, so an escape in it such as "%20" is not taken for a place
    // marker.
    return QStringLiteral("http://%1:%2%3").arg(host).arg(FPort).arg(path);
}

void TOxHttpTestServer::ReadOutput()
{
    FPending += FProcess.readAllStandardOutput();
    qsizetype lineEnd;
    // Only finished lines are taken; the rest waits in FPending for the next read.
    while ((lineEnd = FPending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FPending.left(lineEnd)).trimmed();
        FPending.remove(0, lineEnd + 1);
        if (line.startsWith(QLatin1String("REQUEST ")))
            FRequests << line;
    }
}

QStringList TOxHttpTestServer::Requests(int minCount, int patienceMs)
{
    const QDeadlineTimer deadline(patienceMs);
    ReadOutput();
    // Every line of an answered request is in the pipe already (the server
    // logs before it answers): take what is there without waiting, since a
    // test polling here between events would hold the browser engine up at
    // every pass, then wait while too few came.
    while (FProcess.state() == QProcess::Running && FProcess.waitForReadyRead(0))
        ReadOutput();
    // Waits in slices of 50 ms so that the deadline and a server that has stopped are both
    // noticed. The list may then hold fewer than minCount lines, so callers check its size. With
    // minCount 0 this loop is not entered.
    while (FRequests.size() < minCount && !deadline.hasExpired() && FProcess.state() == QProcess::Running) {
        FProcess.waitForReadyRead(50);
        ReadOutput();
    }
    return FRequests;
}

bool OxMakeTestCertificates(const QString& folder)
{
    // Runs in the folder, so the file names below are relative to it. A missing openssl, a run
    // over 30 seconds and a nonzero exit code all give false.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    QFile extensions(QDir(folder).filePath(QStringLiteral("ext.cnf")));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    // Closed before openssl runs, so that the text is on disk when "-extfile" reads it.
    extensions.close();
    const QStringList key { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    // The order matters: the last command signs server.csr from the second with ca.pem and ca.key
    // from the first, and && stops at the first failure. "-nodes" leaves the keys without a
    // passphrase, so openssl doesn't stop to ask for one.
    return run(QStringList { "req", "-x509" } + key
               + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Corvelle Test CA",
                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign" })
        && run(QStringList { "req" } + key
            + QStringList { "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1" })
        && run({ "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "ext.cnf" });
}
