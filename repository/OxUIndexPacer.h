#pragma once

#include <QtGlobal>

#include <functional>

// How long the indexing thread rests after a request. A fixed pause after
// every request leaves a backlog of thousands of requests for hours on a
// machine that could index them in a minute; so by default the thread goes
// on at once while nothing else wants the database or the processor, and
// rests while the foreground is busy: the user's input or a foreground
// connection's wait for the write lock within the last QuietMs, or a machine
// whose processors are all taken.
class TOxIndexPacer {
public:
    // What the pacer looks at; each answers from any thread.
    struct TSignals {
        std::function<qint64()> MsecsSinceUserInput;
        std::function<qint64()> MsecsSinceLockWait;
        std::function<bool()> MachineLoaded;
    };

    // The program's own: the user's input, the foreground's lock waits and
    // the machine's load average.
    TOxIndexPacer();
    explicit TOxIndexPacer(TSignals signalSources);

    // Off: the fixed pause after every request.
    bool Adaptive = true;
    // The fixed pause; in adaptive mode the longest rest before the next
    // request, so that the backlog moves even while the user works.
    int PauseMs = 500;
    // How long the foreground must have been quiet.
    int QuietMs = 250;

    bool ForegroundBusy() const;
    // How long to rest after a request that took servedMs (wall time) to
    // serve: a busy foreground gets up to PauseMs, a loaded machine as long
    // again as the request took (half the processor), otherwise nothing.
    int RestAfter(qint64 servedMs) const;

private:
    TSignals FSignals;
};

// True while the load average exceeds the processors the process may use:
// the indexer then takes no more than its share.
bool OxMachineLoaded();
