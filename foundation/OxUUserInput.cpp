/*
 * Keeps the time of the last key, button, wheel or touch event in one process-wide atomic, written
 * by way of an application event filter and read back as the milliseconds gone by since.
 */
#include "OxUUserInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <atomic>
#include <limits>

namespace {

qint64 NowMsecs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// The clock starts at its first use and so gives no negative times, which leaves -1 free to mean
// that no input was seen.
std::atomic<qint64> LastInput { -1 };

} // namespace

TOxUserInputWatch::TOxUserInputWatch(QObject* owner)
    : QObject(owner)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

TOxUserInputWatch::~TOxUserInputWatch()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool TOxUserInputWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        OxNoteUserInput();
        break;
    default:
        break;
    }
    // Events are only watched; the base class answers false, so they go on to their receivers.
    return QObject::eventFilter(watched, event);
}

void OxNoteUserInput()
{
    LastInput.store(NowMsecs(), std::memory_order_relaxed);
}

qint64 OxMsecsSinceUserInput()
{
    const qint64 last = LastInput.load(std::memory_order_relaxed);
    return last < 0 ? std::numeric_limits<qint64>::max() : NowMsecs() - last;
}

#include "moc_OxUUserInput.cpp"
