#include "OxTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

TOxScopedEnvironment::TOxScopedEnvironment(const char* name, const QByteArray& value)
    : FName(name)
    , FWasSet(qEnvironmentVariableIsSet(name))
    , FOldValue(qgetenv(name))
{
    qputenv(name, value);
}

TOxScopedEnvironment::TOxScopedEnvironment(const char* name, const QString& value)
    : TOxScopedEnvironment(name, value.toUtf8())
{
}

TOxScopedEnvironment::~TOxScopedEnvironment()
{
    if (FWasSet)
        qputenv(FName.constData(), FOldValue);
    else
        qunsetenv(FName.constData());
}

TOxScopedTimeZone::TOxScopedTimeZone(const char* zone)
{
    if (const char* old = std::getenv("TZ"))
        FOld = old;
    setenv("TZ", zone, 1);
    tzset();
}

TOxScopedTimeZone::~TOxScopedTimeZone()
{
    if (FOld)
        setenv("TZ", FOld->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

QCoreApplication* OxEnsureCoreApplication()
{
    // Qt keeps referring to argc and argv for as long as the application lives.
    static int argc = 1;
    static char name[] = "corvelle_test";
    static char* argv[] = { name, nullptr };
    // Kept to the end of the program: its suites share it, and objects a test
    // leaves behind may still refer to it.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

bool OxWaitUntil(const std::function<bool()>& condition, int patienceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > patienceMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::optional<QByteArray> OxRunPython(const QString& script, const QByteArray& input, const QStringList& args)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        return std::nullopt;
    QProcess process;
    process.start(python, QStringList { QStringLiteral("-c"), script } + args);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}
