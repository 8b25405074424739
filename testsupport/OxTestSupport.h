#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

class QCoreApplication;

// Readable failure output (GoogleTest finds these by argument-dependent lookup).
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QStringList& texts, std::ostream* os);

// The message of the E the action raises, so that a failed check shows what came.
template <typename E> QString OxMessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& error) {
        return error.Message();
    }
    return QStringLiteral("(nothing raised)");
}

// Sets an environment variable for one scope and puts the old value back,
// or unsets it when it was not set before.
class TOxScopedEnvironment {
public:
    TOxScopedEnvironment(const char* name, const QByteArray& value);
    TOxScopedEnvironment(const char* name, const QString& value);
    ~TOxScopedEnvironment();
    TOxScopedEnvironment(const TOxScopedEnvironment&) = delete;
    TOxScopedEnvironment& operator=(const TOxScopedEnvironment&) = delete;

private:
    QByteArray FName;
    bool FWasSet;
    QByteArray FOldValue;
};

// Sets TZ for one scope; tzset() makes the C library see the change at once.
class TOxScopedTimeZone {
public:
    explicit TOxScopedTimeZone(const char* zone);
    ~TOxScopedTimeZone();
    TOxScopedTimeZone(const TOxScopedTimeZone&) = delete;
    TOxScopedTimeZone& operator=(const TOxScopedTimeZone&) = delete;

private:
    std::optional<std::string> FOld;
};

// The one application object of the test program, made on the first call.
QCoreApplication* OxEnsureCoreApplication();

// This test program started again, running only the named test (a disabled
// one, which the ordinary run leaves out) with the variables set beside the
// environment: how a test puts a second process on the same files.
std::unique_ptr<QProcess> OxStartTestChild(const QString& testName,
    const QList<std::pair<const char*, QString>>& variables,
    QProcess::ProcessChannelMode channels = QProcess::MergedChannels);

// Runs the event loop of this thread until the condition holds; false when
// the time ran out first.
bool OxWaitUntil(const std::function<bool()>& condition, int patienceMs);

// The standard output of a Python script fed with the input; nothing when
// Python is not installed. A failing script fails the running test.
std::optional<QByteArray> OxRunPython(const QString& script, const QByteArray& input, const QStringList& args = {});

// Runs a probe of a refused permission as an unprivileged user, so that it
// means something where the tests run as the superuser (as CI does), who may
// read and write any file: as root, in a child process that switches to the
// user "nobody" first; as any other user, directly. Failures inside the probe
// and exceptions out of it fail the calling test. Whatever the probe needs
// must be reachable by that user (OxGiveToUnprivilegedUser); what it changes
// in memory stays in the child.
void OxRunUnprivileged(const std::function<void()>& probe);

// Whether this kernel lets a process advise huge pages for its memory (a
// kernel built without them, or a sandbox that refuses the call, does not).
bool OxHugePagesCanBeAdvised();

// Whether the user OxRunUnprivileged runs as may start the program: a checkout
// under a folder closed to others (root's home) keeps it out, and a test of
// what that user sees skips rather than fails on it. True when the tests do not
// run as root.
bool OxUnprivilegedUserCanRun(const QString& program);

// Gives the path and everything below it to the user OxRunUnprivileged runs
// as, so that its probe can reach the files and change their modes; nothing
// when the tests do not run as root. Symbolic links are changed themselves,
// never followed.
void OxGiveToUnprivilegedUser(const QString& path);
