/*
 * Carries SIGTERM from the signal handler to OnTerminate through a pipe. The handler sets
 * GRequested and writes a byte, and the notifier then calls Read in the event loop. The handler
 * can reach only globals, hence one watcher at a time.
 */
#include "OxUTerminationSignal.h"

#include "OxUExceptions.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int GWriteEnd = -1;
volatile sig_atomic_t GRequested = 0;
struct sigaction GPrevious { };

void HandleSignal(int)
{
    // The interrupted code may be about to check errno, which write can change.
    const int saved = errno;
    GRequested = 1;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing more is needed.
    [[maybe_unused]] const ssize_t written = ::write(GWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

TOxTerminationSignal::TOxTerminationSignal(QObject* parent)
    : QObject(parent)
{
    if (GWriteEnd != -1)
        throw EOSError(QStringLiteral("The termination signal is watched already"), EBUSY);
    // Non-blocking at both ends: the handler must never wait on a full pipe, and the loop in Read
    // ends when the pipe is empty.
    if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EOSError(QStringLiteral("Cannot create the termination signal's pipe"), errno);
    GWriteEnd = FPipe[1];
    // A window made again in the same process starts without the last one's request.
    GRequested = 0;
    struct sigaction action { };
    action.sa_handler = HandleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &GPrevious);
    FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
}

TOxTerminationSignal::~TOxTerminationSignal()
{
    // The old handler comes back first, so no signal writes to a closed descriptor.
    sigaction(SIGTERM, &GPrevious, nullptr);
    GWriteEnd = -1;
    delete FNotifier;
    ::close(FPipe[0]);
    ::close(FPipe[1]);
}

bool TOxTerminationSignal::Requested()
{
    return GRequested != 0;
}

void TOxTerminationSignal::Read()
{
    char buffer[16];
    // Emptied completely, so several signals waiting together make one call.
    while (::read(FPipe[0], buffer, sizeof buffer) > 0) { }
    if (OnTerminate)
        OnTerminate();
}
#include "moc_OxUTerminationSignal.cpp"
