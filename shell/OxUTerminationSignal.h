#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM (the desktop session or a service manager ending the
// program) into a call on the UI thread: the handler only writes a byte to a
// pipe, which a socket notifier reads in the event loop. One per process.
class TOxTerminationSignal : public QObject {
    Q_OBJECT

public:
    // Raises EOSError when the pipe cannot be made or one exists.
    explicit TOxTerminationSignal(QObject* parent = nullptr);
    ~TOxTerminationSignal() override;

    std::function<void()> OnTerminate;

    // True from the signal on, before the event loop has seen it: work that
    // runs inside the UI thread's own waits ends early on it.
    static bool Requested();

private:
    void Read();

    int FPipe[2] = { -1, -1 };
    QSocketNotifier* FNotifier = nullptr;
};
