#pragma once

// The channel from worker threads to the UI thread. Worker threads never touch
// a form or the objects the UI thread owns; they hand their results over (as
// a rule by adding to a synchronised action list) and then post a message to
// a message window of the owner, whose handler runs on the UI thread and
// drains what was handed over. Posting never blocks; sending waits until the
// handler has run on the window's thread and returns its result.
//
// A message window is a QObject living on the thread that created it (the UI
// thread for every owner of the program); messages are WM_USER + n and travel
// as posted events of type QEvent::User + n. Workers keep a TOxWindowHandle,
// which stays safe to post to after the window is gone: the post then fails
// instead of reaching freed memory.

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

// The first message number of our own; messages are WM_USER + n, n from 0 to 64535.
constexpr int WM_USER = 0x0400;

class TOxMessageWindow;

// What a worker keeps to reach a message window: copyable, usable from any
// thread, and harmless once the window is destroyed.
class TOxWindowHandle {
public:
    TOxWindowHandle() = default;

    // Queues the message for the window's thread; false when the window is
    // gone (or the handle is empty). Raises std::invalid_argument for a message
    // outside WM_USER + 0 .. WM_USER + 64535.
    bool PostMessage(int message, quintptr wParam = 0, qintptr lParam = 0) const;
    // Runs the window's handler on its thread and returns its result; an
    // exception of the handler passes on to the caller. Called on the window's
    // own thread it runs the handler directly. Answers 0 when the window is gone
    // or is destroyed before it handled the message. The window's thread must
    // not be waiting for the caller meanwhile, or both wait forever.
    qintptr SendMessage(int message, quintptr wParam = 0, qintptr lParam = 0) const;
    bool IsWindow() const;

    friend bool operator==(const TOxWindowHandle& left, const TOxWindowHandle& right)
    {
        return left.FLink == right.FLink;
    }

private:
    friend class TOxMessageWindow;
    struct TOxWindowLink;
    explicit TOxWindowHandle(std::shared_ptr<TOxWindowLink> link);

    std::shared_ptr<TOxWindowLink> FLink;
};

// A hidden window of an owner: create it on the thread that is to handle the
// messages, give it a handler or derive from it and override HandleMessage.
class TOxMessageWindow : public QObject {
    Q_OBJECT

public:
    using TOxMessageHandler = std::function<qintptr(int message, quintptr wParam, qintptr lParam)>;
    // Receives what a handler of a posted message raised; nobody waits for a
    // posted message, so it cannot pass on to a caller.
    using TOxExceptionReporter = std::function<void(std::exception_ptr error)>;

    explicit TOxMessageWindow(TOxMessageHandler handler = {}, QObject* parent = nullptr);
    ~TOxMessageWindow() override;

    TOxWindowHandle Handle() const;
    bool PostMessage(int message, quintptr wParam = 0, qintptr lParam = 0) const;
    qintptr SendMessage(int message, quintptr wParam = 0, qintptr lParam = 0) const;

    // Set before messages arrive; replacing it while the window is in use is a race.
    void SetHandler(TOxMessageHandler handler) { FHandler = std::move(handler); }

    // Process-wide, set once at start-up by the shell (which shows the message);
    // without one the error is written as a warning.
    static void SetExceptionReporter(TOxExceptionReporter reporter);

protected:
    // Runs on the window's thread. The default calls the handler and answers 0
    // without one.
    virtual qintptr HandleMessage(int message, quintptr wParam, qintptr lParam);

    bool event(QEvent* event) override;

private:
    friend class TOxWindowHandle;

    TOxMessageHandler FHandler;
    std::shared_ptr<TOxWindowHandle::TOxWindowLink> FLink;
};
