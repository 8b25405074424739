/*
 * Starts the running test program again as a child limited to one test, and lets the two talk.
 * Role and arguments travel down as environment variables, and lines on the child's standard
 * output travel back up.
 */
#include "OxChildProcessTestSupport.h"

#include "OxTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cstdio>

namespace {

const char* const RoleVariable = "CORVELLE_TEST_CHILD";

// An argument named "dir" travels as CORVELLE_TEST_CHILD_DIR. Names that differ only in case share
// one variable.
QByteArray ArgVariable(const QString& name)
{
    return "CORVELLE_TEST_CHILD_" + name.toUpper().toUtf8();
}

} // namespace

QString OxTestChildRole()
{
    return qEnvironmentVariable(RoleVariable);
}

QString OxTestChildArg(const QString& name)
{
    return qEnvironmentVariable(ArgVariable(name).constData());
}

std::unique_ptr<QProcess> OxStartTestChild(
    const QString& testName, const QString& role, const QMap<QString, QString>& args)
{
    OxEnsureCoreApplication();
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RoleVariable), role);
    for (auto arg = args.cbegin(); arg != args.cend(); ++arg)
        environment.insert(QString::fromUtf8(ArgVariable(arg.key())), arg.value());
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        { QStringLiteral("--gtest_filter=") + testName, QStringLiteral("--gtest_brief=1") });
    return child;
}

bool OxWaitForChildLine(QProcess& child, const QByteArray& line, int patienceMs)
{
    QDeadlineTimer deadline(patienceMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        // Output can arrive in pieces, so it is collected and searched again as a whole. What is
        // read here is consumed: a later call does not see these lines again.
        seen += child.readAllStandardOutput();
        if (seen.split('\n').contains(line))
            return true;
        if (child.state() == QProcess::NotRunning)
            return false;
        // Waits in slices of at most 200 ms, so the child's state is checked again between them.
        child.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    }
    return false;
}

void OxTellParent(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output to a pipe is normally block-buffered; without the flush the parent could
    // wait for a line still held here.
    std::fflush(stdout);
}
