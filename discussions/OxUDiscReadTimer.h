#pragma once

#include "OxUTickSource.h"

#include <QString>

#include <utility>

// The read timer of a shown posting: an unread posting that stays shown for
// the whole interval after it was first handed over is due once. Handing
// over another posting, none, or the same one again stops it; the same one
// does not start it again, so it is not reported this time.
class TOxDiscReadTimer {
public:
    static constexpr quint32 DefaultInterval = 5000;

    explicit TOxDiscReadTimer(TOxTickSource ticks, quint32 interval = DefaultInterval);

    // The posting handed over (empty for none) and whether it is unread;
    // true when it is another posting than the one shown before.
    bool Show(const QString& postingId, bool unread);
    void SetTicks(TOxTickSource ticks) { FTicks = std::move(ticks); }
    void Stop() { FRunning = false; }
    bool Running() const { return FRunning; }
    QString PostingId() const { return FPostingId; }
    // True once when the interval has passed; the timer is then stopped.
    bool Poll();

private:
    TOxTickSource FTicks;
    quint32 FInterval;
    quint32 FStart = 0;
    bool FRunning = false;
    QString FPostingId;
};
