/*
 * Works out how long the indexing thread rests after a request. RestAfter tests the fixed mode,
 * then a busy foreground, then a loaded machine, and the first that holds sets the rest. The
 * default signals include OxMachineLoaded, whose last answer is shared by its callers under a
 * lock.
 */
#include "OxUIndexPacer.h"

#include "OxSqliteBackground.h"
#include "OxUUserInput.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <thread>

TOxIndexPacer::TOxIndexPacer()
    : TOxIndexPacer(TSignals { OxMsecsSinceUserInput, OxSqliteMsecsSinceForegroundLockWait, OxMachineLoaded })
{
}

TOxIndexPacer::TOxIndexPacer(TSignals signalSources)
    : FSignals(std::move(signalSources))
{
}

bool TOxIndexPacer::ForegroundBusy() const
{
    // A signal left empty counts as quiet.
    return (FSignals.MsecsSinceUserInput && FSignals.MsecsSinceUserInput() < QuietMs)
        || (FSignals.MsecsSinceLockWait && FSignals.MsecsSinceLockWait() < QuietMs);
}

int TOxIndexPacer::RestAfter(qint64 servedMs) const
{
    if (!Adaptive)
        return std::max(PauseMs, 0);
    if (ForegroundBusy())
        return std::max(PauseMs, 0);
    // With PauseMs 500, a request of 80 ms rests 80, one of 900 rests 500 and one of 0 rests 1.
    if (FSignals.MachineLoaded && FSignals.MachineLoaded())
        return int(std::clamp<qint64>(servedMs, 1, std::max(PauseMs, 1)));
    return 0;
}

namespace {

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    // hardware_concurrency may return 0, hence the floor of one.
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

} // namespace

bool OxMachineLoaded()
{
    // The load average moves slowly; it is read once a second at most.
    static std::mutex lock;
    static QElapsedTimer lastRead;
    static bool loaded = false;
    std::lock_guard<std::mutex> guard(lock);
    if (lastRead.isValid() && lastRead.elapsed() < 1000)
        return loaded;
    lastRead.start();
    // With 4 processors a load of 5.0 is not loaded, 5.1 is; a failed reading counts as not
    // loaded.
    double load = 0;
    // The indexer itself counts in the load: one more than the processors.
    loaded = getloadavg(&load, 1) == 1 && load > UsableProcessors() + 1;
    return loaded;
}
