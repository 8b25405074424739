#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QCoreApplication;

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

// Runs the event loop of this thread until the condition holds; false when
// the time ran out first.
bool OxWaitUntil(const std::function<bool()>& condition, int patienceMs);

// The standard output of a Python script fed with the input; nothing when
// Python is not installed. A failing script fails the running test.
std::optional<QByteArray> OxRunPython(const QString& script, const QByteArray& input, const QStringList& args = {});
