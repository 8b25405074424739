/*
 * Watches the realtime clock through a timerfd and a QSocketNotifier, so OnClockChanged is called
 * from the event loop, and each read arms the timer again for the next change.
 */
#include "OxUClockChangeSignal.h"

#include "OxUExceptions.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

TOxClockChangeSignal::TOxClockChangeSignal(QObject* parent)
    : QObject(parent)
{
    FTimer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (FTimer < 0)
        throw EOSError(QStringLiteral("Cannot create the clock-change timer"), errno);
    Arm();
    FNotifier = new QSocketNotifier(FTimer, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
}

TOxClockChangeSignal::~TOxClockChangeSignal()
{
    // The notifier must go before its descriptor is closed, or it would still be watching a closed
    // one.
    delete FNotifier;
    ::close(FTimer);
}

void TOxClockChangeSignal::Arm()
{
    // An absolute expiry far in the future: only a set clock wakes it.
    struct itimerspec spec { };
    spec.it_value.tv_sec = INT32_MAX;
    ::timerfd_settime(FTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TOxClockChangeSignal::Read()
{
    uint64_t expirations = 0;
    const ssize_t read = ::read(FTimer, &expirations, sizeof expirations);
    const bool changed = read < 0 && errno == ECANCELED;
    // Armed before the callback runs, so a clock set during it is noticed too.
    Arm();
    if (changed && OnClockChanged)
        OnClockChanged();
}
