#pragma once

#include "OxDateTime.h"
#include "OxUTimedEvents.h"

#include <functional>
#include <memory>

// A timer the test steps: Tick runs what a QTimer's timeout would.
class TOxManualEventTimer : public IOxEventTimer {
public:
    void SetInterval(int ms) override { FInterval = ms; }
    int Interval() const override { return FInterval; }
    void SetEnabled(bool enabled) override { FEnabled = enabled; }
    bool Enabled() const override { return FEnabled; }
    // Only while enabled, as a real timer.
    void Tick()
    {
        if (FEnabled && OnTick)
            OnTick();
    }

private:
    int FInterval = 0;
    bool FEnabled = false;
};

// A UTC clock moved by hand, starting at a fixed moment.
struct TOxTestClock {
    TOxDateTime Now = TOxDateTime::FromDate(QDate(2026, 3, 10), QTime(9, 0));
    std::function<TOxDateTime()> Function()
    {
        return [this] { return Now; };
    }
    void AdvanceMs(qint64 ms) { Now = TOxDateTime::FromMSecs(Now.ToMSecs() + ms); }
};

constexpr double OxMsInDays(double ms)
{
    return ms / 86400000.0;
}
