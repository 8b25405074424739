#include "OxUiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QtDebug>

#include <future>
#include <mutex>
#include <stdexcept>

struct TOxWindowHandle::TOxWindowLink {
    // Held while posting, so that the window cannot be destroyed between the
    // check and the post.
    std::mutex Lock;
    TOxMessageWindow* Window = nullptr;
};

namespace {

constexpr int maxMessageOffset = QEvent::MaxUser - QEvent::User;

TOxMessageWindow::TOxExceptionReporter& ExceptionReporter()
{
    static TOxMessageWindow::TOxExceptionReporter reporter;
    return reporter;
}

QEvent::Type EventTypeOf(int message)
{
    const int offset = message - WM_USER;
    if (offset < 0 || offset > maxMessageOffset)
        throw std::invalid_argument("TOxMessageWindow: message " + std::to_string(message)
            + " is not between WM_USER and WM_USER + " + std::to_string(maxMessageOffset));
    return QEvent::Type(QEvent::User + offset);
}

// The answer a sender waits for. A message dropped unhandled (its window was
// destroyed first) still answers, with 0, so that no sender waits forever.
class TOxMessageReply {
public:
    std::future<qintptr> Future() { return FPromise.get_future(); }

    void SetValue(qintptr value)
    {
        FPromise.set_value(value);
        FAnswered = true;
    }

    void SetException(std::exception_ptr error)
    {
        FPromise.set_exception(error);
        FAnswered = true;
    }

    ~TOxMessageReply()
    {
        if (!FAnswered)
            FPromise.set_value(0);
    }

private:
    std::promise<qintptr> FPromise;
    bool FAnswered = false;
};

class TOxMessageEvent : public QEvent {
public:
    TOxMessageEvent(int message, quintptr wParam, qintptr lParam, std::unique_ptr<TOxMessageReply> reply = {})
        : QEvent(EventTypeOf(message))
        , Message(message)
        , WParam(wParam)
        , LParam(lParam)
        , Reply(std::move(reply))
    {
    }

    const int Message;
    const quintptr WParam;
    const qintptr LParam;
    std::unique_ptr<TOxMessageReply> Reply; // empty for a posted message
};

void ReportPostedException(std::exception_ptr error)
{
    try {
        if (const auto& reporter = ExceptionReporter()) {
            reporter(error);
            return;
        }
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        qWarning("Unhandled exception in a message handler: %s", exception.what());
    } catch (...) {
        qWarning("Unhandled exception in a message handler");
    }
}

} // namespace

TOxWindowHandle::TOxWindowHandle(std::shared_ptr<TOxWindowLink> link)
    : FLink(std::move(link))
{
}

bool TOxWindowHandle::PostMessage(int message, quintptr wParam, qintptr lParam) const
{
    auto event = std::make_unique<TOxMessageEvent>(message, wParam, lParam);
    if (!FLink)
        return false;
    std::lock_guard lock(FLink->Lock);
    if (!FLink->Window)
        return false;
    QCoreApplication::postEvent(FLink->Window, event.release());
    return true;
}

qintptr TOxWindowHandle::SendMessage(int message, quintptr wParam, qintptr lParam) const
{
    EventTypeOf(message);
    if (!FLink)
        return 0;
    std::unique_lock lock(FLink->Lock);
    TOxMessageWindow* window = FLink->Window;
    if (!window)
        return 0;
    if (window->thread() == QThread::currentThread()) {
        // Only this thread could destroy the window, and it is busy here.
        lock.unlock();
        return window->HandleMessage(message, wParam, lParam);
    }
    auto reply = std::make_unique<TOxMessageReply>();
    auto answer = reply->Future();
    QCoreApplication::postEvent(window, new TOxMessageEvent(message, wParam, lParam, std::move(reply)));
    // Never wait while holding the lock: the window's destructor takes it.
    lock.unlock();
    return answer.get();
}

bool TOxWindowHandle::IsWindow() const
{
    if (!FLink)
        return false;
    std::lock_guard lock(FLink->Lock);
    return FLink->Window != nullptr;
}

TOxMessageWindow::TOxMessageWindow(TOxMessageHandler handler, QObject* parent)
    : QObject(parent)
    , FHandler(std::move(handler))
    , FLink(std::make_shared<TOxWindowHandle::TOxWindowLink>())
{
    FLink->Window = this;
}

TOxMessageWindow::~TOxMessageWindow()
{
    {
        std::lock_guard lock(FLink->Lock);
        FLink->Window = nullptr;
    }
    // Messages still queued are dropped now rather than by the base class, so
    // that waiting senders are answered while this object is still whole.
    QCoreApplication::removePostedEvents(this);
}

TOxWindowHandle TOxMessageWindow::Handle() const
{
    return TOxWindowHandle(FLink);
}

bool TOxMessageWindow::PostMessage(int message, quintptr wParam, qintptr lParam) const
{
    return Handle().PostMessage(message, wParam, lParam);
}

qintptr TOxMessageWindow::SendMessage(int message, quintptr wParam, qintptr lParam) const
{
    return Handle().SendMessage(message, wParam, lParam);
}

void TOxMessageWindow::SetExceptionReporter(TOxExceptionReporter reporter)
{
    ExceptionReporter() = std::move(reporter);
}

qintptr TOxMessageWindow::HandleMessage(int message, quintptr wParam, qintptr lParam)
{
    return FHandler ? FHandler(message, wParam, lParam) : 0;
}

bool TOxMessageWindow::event(QEvent* event)
{
    if (event->type() < QEvent::User || event->type() > QEvent::MaxUser)
        return QObject::event(event);
    auto* message = dynamic_cast<TOxMessageEvent*>(event);
    if (!message)
        return QObject::event(event);
    // An exception must not cross the event loop: a sender gets it back, a
    // posted message's goes to the reporter.
    try {
        const qintptr result = HandleMessage(message->Message, message->WParam, message->LParam);
        if (message->Reply)
            message->Reply->SetValue(result);
    } catch (...) {
        if (message->Reply)
            message->Reply->SetException(std::current_exception());
        else
            ReportPostedException(std::current_exception());
    }
    return true;
}
#include "moc_OxUiThread.cpp"
