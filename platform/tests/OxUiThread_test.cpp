/*
 * Exercises message windows whose posted and sent messages must reach their handler on the
 * application's thread, whichever thread they come from. The tests run on that thread, so a posted
 * message stays queued until the test waits in OxWaitUntil or processes events, and a worker's
 * send stays blocked for as long. Most windows use the fixture's recorder, which notes the calls
 * for later comparison. The remaining tests cover what a handle does once its window is gone,
 * which message numbers are accepted, and where a handler's exception ends up.
 */
#include "OxTestSupport.h"
#include "OxUiThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Upper limit for the waits that should succeed, unlike the 50 ms wait further down that is
// expected to time out.
constexpr int patienceMs = 10000;

struct TReceived {
    int Message;
    quintptr WParam;
    qintptr LParam;
    bool OnWindowThread;
};

class OxUiThread : public testing::Test {
public:
    // The recorder compares its thread with the application's, so the application must exist
    // before a test runs.
    static void SetUpTestSuite() { OxEnsureCoreApplication(); }

protected:
    // The reporter is static and outlives a test. Clearing it keeps a later test from calling a
    // lambda that refers to a finished test's locals.
    void TearDown() override { TOxMessageWindow::SetExceptionReporter({}); }

    // The handler captures the fixture and answers 0. That is also the answer of a send that found
    // no window, so tests check FReceived as well as the result.
    TOxMessageWindow::TOxMessageHandler Recorder()
    {
        return [this](int message, quintptr wParam, qintptr lParam) {
            FReceived.push_back(
                { message, wParam, lParam, QThread::currentThread() == QCoreApplication::instance()->thread() });
            return qintptr(0);
        };
    }

    // Has no lock: the handler is expected to fill it on the same thread that the assertions read
    // it from.
    std::vector<TReceived> FReceived;
};

} // namespace

TEST_F(OxUiThread, PostedMessagesArriveInOrderOnTheWindowsThread)
{
    TOxMessageWindow window(Recorder());
    const TOxWindowHandle handle = window.Handle();
    std::thread worker([handle] {
        // Two message numbers alternate, so the order must hold across numbers too. Index 7 posts
        // WM_USER + 2 with 7 and -7; the negative value also checks that the sign survives.
        for (int index = 0; index < 50; ++index)
            handle.PostMessage(WM_USER + 1 + index % 2, quintptr(index), -index);
    });
    worker.join();
    EXPECT_TRUE(FReceived.empty()) << "posting must not run the handler at once";

    // Fatal on failure, because the loop below indexes 50 entries.
    ASSERT_TRUE(OxWaitUntil([this] { return FReceived.size() == 50; }, patienceMs));
    for (int index = 0; index < 50; ++index) {
        EXPECT_EQ(FReceived[index].Message, WM_USER + 1 + index % 2);
        EXPECT_EQ(FReceived[index].WParam, quintptr(index));
        EXPECT_EQ(FReceived[index].LParam, -index);
        EXPECT_TRUE(FReceived[index].OnWindowThread);
    }
}

TEST_F(OxUiThread, SubclassesHandleMessagesThemselves)
{
    class TCounter : public TOxMessageWindow {
    public:
        int Total = 0;

    protected:
        qintptr HandleMessage(int message, quintptr wParam, qintptr) override
        {
            // Only WM_USER + 7 counts, so the 100 posted with WM_USER + 8 leaves the total at 5
            // and the later send of 2 answers 7.
            Total += message == WM_USER + 7 ? int(wParam) : 0;
            return Total;
        }
    };
    TCounter window;
    window.PostMessage(WM_USER + 7, 5);
    window.PostMessage(WM_USER + 8, 100);
    ASSERT_TRUE(OxWaitUntil([&window] { return window.Total == 5; }, patienceMs));
    EXPECT_EQ(window.Total, 5);
    EXPECT_EQ(window.SendMessage(WM_USER + 7, 2), 7) << "a send on the window's thread runs at once";
}

TEST_F(OxUiThread, PostingToADestroyedWindowFailsQuietly)
{
    auto window = std::make_unique<TOxMessageWindow>(Recorder());
    const TOxWindowHandle handle = window->Handle();
    EXPECT_TRUE(handle.IsWindow());
    EXPECT_TRUE(handle.PostMessage(WM_USER + 1));
    window.reset(); // drops the message still queued

    EXPECT_FALSE(handle.IsWindow());
    EXPECT_FALSE(handle.PostMessage(WM_USER + 1));
    EXPECT_EQ(handle.SendMessage(WM_USER + 1), 0);
    // Gives a message that outlived its window the chance to reach the recorder before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FReceived.empty());

    const TOxWindowHandle empty;
    EXPECT_FALSE(empty.IsWindow());
    EXPECT_FALSE(empty.PostMessage(WM_USER + 1));
}

// The accepted numbers run up to WM_USER + 64535 inclusive; one below WM_USER and one past the top
// throw at the call itself.
TEST_F(OxUiThread, MessagesOutsideTheUserRangeAreRefused)
{
    TOxMessageWindow window(Recorder());
    EXPECT_THROW(window.PostMessage(WM_USER - 1), std::invalid_argument);
    EXPECT_THROW(window.PostMessage(WM_USER + 64536), std::invalid_argument);
    EXPECT_THROW(window.SendMessage(WM_USER - 1), std::invalid_argument);
    EXPECT_TRUE(window.PostMessage(WM_USER + 64535));
    ASSERT_TRUE(OxWaitUntil([this] { return FReceived.size() == 1; }, patienceMs));
}

TEST_F(OxUiThread, SendFromAWorkerWaitsForTheHandlersResult)
{
    // The -1 for a wrong thread makes the expected 40 + 2 = 42 prove both the thread and the
    // returned value.
    TOxMessageWindow window([](int message, quintptr wParam, qintptr lParam) -> qintptr {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return -1;
        if (message == WM_USER + 3)
            throw std::runtime_error("refused by the handler");
        return qintptr(wParam) + lParam;
    });
    const TOxWindowHandle handle = window.Handle();

    auto sum = std::async(std::launch::async, [handle] { return handle.SendMessage(WM_USER + 2, 40, 2); });
    // Polls with a zero wait instead of calling get() directly: the handler needs this thread, so
    // blocking here would leave both threads waiting.
    ASSERT_TRUE(
        OxWaitUntil([&sum] { return sum.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, patienceMs));
    EXPECT_EQ(sum.get(), 42);

    auto refused = std::async(std::launch::async, [handle] { return handle.SendMessage(WM_USER + 3); });
    ASSERT_TRUE(OxWaitUntil(
        [&refused] { return refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, patienceMs));
    EXPECT_THROW(refused.get(), std::runtime_error);
}

// Whether the send is still queued when the window goes or arrives after it
// (the worker is not synchronised with the destruction), the sender gets 0
// back and the handler never runs.
TEST_F(OxUiThread, ASenderIsAnsweredWhenTheWindowGoesAwayFirst)
{
    auto window = std::make_unique<TOxMessageWindow>(Recorder());
    const TOxWindowHandle handle = window->Handle();
    // Declared before the future, whose destructor waits for the worker, so the worker's reference
    // stays valid even if an assertion leaves early.
    std::promise<void> sending;
    auto answer = std::async(std::launch::async, [handle, &sending] {
        sending.set_value();
        return handle.SendMessage(WM_USER + 1, 1);
    });
    sending.get_future().wait();
    // This thread processes no events, so the send cannot be handled meanwhile.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    window.reset();
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(patienceMs)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(FReceived.empty());
}

TEST_F(OxUiThread, ExceptionsOfPostedMessagesGoToTheReporter)
{
    std::vector<std::string> reported;
    TOxMessageWindow::SetExceptionReporter([&reported](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            reported.push_back(exception.what());
        }
    });
    int handled = 0;
    TOxMessageWindow window([&handled](int message, quintptr, qintptr) -> qintptr {
        // Counted before the throw, so the failing message is included in the 2 awaited below.
        ++handled;
        if (message == WM_USER + 1)
            throw std::runtime_error("drain failed");
        return 0;
    });
    window.PostMessage(WM_USER + 1);
    window.PostMessage(WM_USER + 2);
    ASSERT_TRUE(OxWaitUntil([&handled] { return handled == 2; }, patienceMs))
        << "a failed message stopped the next one";
    EXPECT_EQ(reported, std::vector<std::string> { "drain failed" });
}
