#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop as the program's own does, with no pause between
// turns, until done answers true or the time is up; answers done(). The
// test library's waits sleep between turns, which would time the sleeps of
// work queued turn by turn rather than the work.
inline bool OxBenchWaitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(0);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}
