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

// Runs work as one event of a running event loop, as the program runs a
// user's action: what the program does between turns (a held read let go)
// happens as it would there.
inline void OxBenchInTurn(const std::function<void()>& work)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        work();
        // After what the work posted, as the loop would run it next.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
}
