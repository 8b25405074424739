/*
 * Checks how credential prompts travel from the calling thread to a handler on the main thread and
 * back, and how accepted proxy credentials are kept. Worker prompts start through PromptOnWorker
 * and block there, while the test processes events on the main thread until the future is ready.
 * Prompts made on the main thread call the handler directly. The fixture creates one manager per
 * test, and most tests install the handler of AnswerWithUrl, which derives its answer from the
 * address and counts its calls. A watchdog aborts the program if a worker stays blocked.
 */
#include "OxPlatformRegistry.h"
#include "OxTestSupport.h"
#include "OxUCryptService.h"
#include "OxUHostInfo.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUToolsEncoding.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int patienceMs = 10000;

// Tests must wait for a worker this way and not with get(): the main thread would block on an
// answer that it has to give itself.
bool ProcessEventsUntil(const std::function<bool()>& condition)
{
    return OxWaitUntil(condition, patienceMs);
}

// Ends the test program when a test waits longer than it may: a worker that
// is never released would otherwise hang the run instead of failing it.
class TWatchdog {
public:
    TWatchdog()
        : FThread([future = FStop.get_future()] {
            // 3 * 10000 ms is 30 seconds, longer than one full wait of a test, so an ordinary
            // timeout is reported as a failure first.
            if (future.wait_for(std::chrono::milliseconds(3 * patienceMs)) == std::future_status::timeout) {
                std::fprintf(stderr, "A waiting worker was not released in time.\n");
                std::abort();
            }
        })
    {
    }
    ~TWatchdog()
    {
        // Ends the thread's wait at once. Joining without it would sit until the timeout and then
        // abort the program.
        FStop.set_value();
        FThread.join();
    }

private:
    // Must be declared before FThread: the thread's initializer takes the future from this
    // promise.
    std::promise<void> FStop;
    std::thread FThread;
};

struct TPromptResult {
    bool Confirmed = false;
    QString UserName;
    QString Password;
    bool Remember = false;
};

// Starts a prompt on a thread of its own. A deferred call would run inside get() on the main
// thread and test nothing. The destructor of the returned future waits for the worker, so a test
// that fails early can still hang here; the watchdog covers that case.
std::future<TPromptResult> PromptOnWorker(TOxNCAuthTargetType target, const QString& url, bool remember = false)
{
    return std::async(std::launch::async, [target, url, remember] {
        TPromptResult result;
        // A known start value: after a cancelled prompt the name must still be this one.
        result.UserName = QStringLiteral("proposed");
        result.Remember = remember;
        result.Confirmed = target == ncattServer
            ? PromptServerCredentials(url, result.UserName, result.Password, true, result.Remember, nullptr)
            : PromptProxyCredentials(url, result.UserName, result.Password, true, result.Remember, nullptr);
        return result;
    });
}

template <typename T> bool IsReady(const std::future<T>& future)
{
    // A wait of zero asks for the state without blocking.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class OxUNetCredentialsMgr : public testing::Test {
public:
    static void SetUpTestSuite() { OxEnsureCoreApplication(); }

    // A second manager cannot exist beside the first, so TearDown has to destroy this one before
    // the next test starts.
    void SetUp() override { FManager = std::make_unique<TOxNetCredentialsMgr>(); }

    void TearDown() override { FManager.reset(); }

    // Answers every prompt with a user name made from the address.
    void AnswerWithUrl()
    {
        FManager->SetOnPromptForCredentials(
            [this](TOxNetCredentialsMgr*, TOxNCAuthTargetType target, const QString& url, QString& userName,
                QString& password, bool, bool& remember, QObject*, bool& continueFlag) {
                // Holds for worker prompts too: the handler runs on the main thread whichever
                // thread asked.
                EXPECT_TRUE(IsMainThread());
                // The flag arrives as true, so a handler that leaves it alone confirms the prompt.
                EXPECT_TRUE(continueFlag);
                ++FPrompts;
                FLastTarget = target;
                userName = url + QStringLiteral("-user");
                password = url + QStringLiteral("-password");
                // Overwrites what the caller asked for, so a test can let the user's choice differ
                // from the proposed one.
                remember = FRememberAnswer;
            });
    }

    // Declared first and therefore destroyed last, so it still guards the release of the other
    // members.
    TWatchdog FWatchdog;
    // Must come before the registry root, which takes its path. In the reverse order of
    // destruction the environment is restored before the folder is deleted.
    QTemporaryDir FFolder;
    // The secrets' settings come from a registry of the test's own.
    TOxScopedEnvironment FRegistryRoot { TRegistry::RootEnvironmentVariable, FFolder.path() };
    std::unique_ptr<TOxNetCredentialsMgr> FManager;
    int FPrompts = 0;
    TOxNCAuthTargetType FLastTarget = ncattServer;
    bool FRememberAnswer = false;
};

TEST_F(OxUNetCredentialsMgr, OnlyOneInstance)
{
    try {
        TOxNetCredentialsMgr second;
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("There can only be one instance of TOxNetCredentialsMgr"));
    }
    // The failed construction must not have replaced or cleared the registered instance.
    EXPECT_EQ(TOxNetCredentialsMgr::Instance(), FManager.get());
    FManager.reset();
    EXPECT_EQ(TOxNetCredentialsMgr::Instance(), nullptr);
    QString userName;
    QString password;
    bool remember = false;
    // The free function works without a manager and reports a cancelled prompt.
    EXPECT_FALSE(PromptServerCredentials(QStringLiteral("http://a/"), userName, password, false, remember, nullptr));
}

TEST_F(OxUNetCredentialsMgr, WithoutAHandlerThePromptIsCancelled)
{
    QString userName;
    QString password;
    bool remember = false;
    EXPECT_FALSE(FManager->PromptForServerCredentials(
        QStringLiteral("http://a/"), userName, password, false, remember, nullptr));
    // The same case from a worker: the missing handler must lead to an answer, not leave the
    // thread waiting.
    auto worker = PromptOnWorker(ncattServer, QStringLiteral("http://a/"));
    ASSERT_TRUE(ProcessEventsUntil([&worker] { return IsReady(worker); }));
    EXPECT_FALSE(worker.get().Confirmed);
}

TEST_F(OxUNetCredentialsMgr, MainThreadIsAskedDirectly)
{
    AnswerWithUrl();
    QString userName = QStringLiteral("proposed");
    QString password;
    bool remember = false;
    EXPECT_TRUE(
        FManager->PromptForServerCredentials(QStringLiteral("http://a/"), userName, password, true, remember, nullptr));
    // No events were processed, so the handler must have run inside the call itself.
    EXPECT_EQ(FPrompts, 1);
    EXPECT_EQ(userName, QStringLiteral("http://a/-user"));
    EXPECT_EQ(password, QStringLiteral("http://a/-password"));
}

TEST_F(OxUNetCredentialsMgr, WorkerGetsTheMainThreadsAnswer)
{
    AnswerWithUrl();
    auto worker = PromptOnWorker(ncattServer, QStringLiteral("http://server/"));
    ASSERT_TRUE(ProcessEventsUntil([&worker] { return IsReady(worker); }));
    const TPromptResult result = worker.get();
    EXPECT_TRUE(result.Confirmed);
    EXPECT_EQ(result.UserName, QStringLiteral("http://server/-user"));
    EXPECT_EQ(result.Password, QStringLiteral("http://server/-password"));
    EXPECT_EQ(FLastTarget, ncattServer);
}

TEST_F(OxUNetCredentialsMgr, TwoWorkerPromptsAreServedOneAfterTheOther)
{
    std::atomic<int> open = 0;
    // A plain int is enough, because it is touched on the main thread alone: by the handler and by
    // the check at the end.
    int mostOpen = 0;
    std::atomic<int> started = 0;
    FManager->SetOnPromptForCredentials([&](TOxNetCredentialsMgr*, TOxNCAuthTargetType, const QString& url,
                                            QString& userName, QString& password, bool, bool&, QObject*, bool&) {
        // If the nested event loop let the second prompt in, the handler would be entered again
        // before its decrement and this would record 2.
        mostOpen = std::max(mostOpen, ++open);
        // Like a modal dialog: events go on while the user types, long
        // enough for the other worker's request to arrive if it were sent.
        ProcessEventsUntil([&started] { return started == 2; });
        // Both workers having started does not mean that both requests have been sent; these 50 ms
        // give the second one time to arrive while the first prompt is open.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        userName = url;
        password = url + QStringLiteral("!");
        --open;
    });
    auto first = std::async(std::launch::async, [&started] {
        ++started;
        QString userName;
        QString password;
        bool remember = false;
        const bool confirmed
            = PromptServerCredentials(QStringLiteral("first"), userName, password, false, remember, nullptr);
        return std::make_pair(confirmed, userName + QLatin1Char('/') + password);
    });
    auto second = std::async(std::launch::async, [&started] {
        ++started;
        QString userName;
        QString password;
        bool remember = false;
        const bool confirmed
            = PromptServerCredentials(QStringLiteral("second"), userName, password, false, remember, nullptr);
        return std::make_pair(confirmed, userName + QLatin1Char('/') + password);
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return IsReady(first) && IsReady(second); }));
    EXPECT_EQ(mostOpen, 1);
    // Either worker may be served first, so the test checks just that each receives the answer to
    // its own address.
    EXPECT_EQ(first.get(), std::make_pair(true, QStringLiteral("first/first!")));
    EXPECT_EQ(second.get(), std::make_pair(true, QStringLiteral("second/second!")));
}

TEST_F(OxUNetCredentialsMgr, ShutdownReleasesAWaitingWorker)
{
    AnswerWithUrl();
    // Nobody runs the event loop: the prompt is never answered.
    auto waiting = PromptOnWorker(ncattServer, QStringLiteral("http://never/"));
    // The timeout shows that the worker is really blocked in its prompt. Without this pause
    // Shutdown might run first, and the test would cover only a prompt made afterwards.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The release must come from this call alone, since no events are processed before the check
    // below.
    FManager->Shutdown();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(patienceMs)), std::future_status::ready);
    const TPromptResult result = waiting.get();
    EXPECT_FALSE(result.Confirmed);
    EXPECT_EQ(result.UserName, QStringLiteral("proposed"));

    // The stale request no longer reaches the handler, and later prompts are
    // cancelled at once.
    QCoreApplication::processEvents();
    EXPECT_EQ(FPrompts, 0);
    // The main thread just waits here without processing events, so the cancellation cannot depend
    // on it.
    auto later = PromptOnWorker(ncattServer, QStringLiteral("http://later/"));
    ASSERT_EQ(later.wait_for(std::chrono::milliseconds(patienceMs)), std::future_status::ready);
    EXPECT_FALSE(later.get().Confirmed);
}

TEST_F(OxUNetCredentialsMgr, DestroyingTheManagerReleasesAWaitingWorker)
{
    AnswerWithUrl();
    auto waiting = PromptOnWorker(ncattProxy, QStringLiteral("http://proxy/"));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // The destructor has to release the worker by itself, without a preceding Shutdown.
    FManager.reset();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(patienceMs)), std::future_status::ready);
    EXPECT_FALSE(waiting.get().Confirmed);
}

TEST_F(OxUNetCredentialsMgr, AFailingDialogCountsAsCancelled)
{
    // The exception is thrown on the main thread while the worker waits. It has to be caught there
    // and turned into a cancelled answer, or the worker would not be released.
    FManager->SetOnPromptForCredentials(
        [](TOxNetCredentialsMgr*, TOxNCAuthTargetType, const QString&, QString&, QString&, bool, bool&, QObject*,
            bool&) { throw Exception(QStringLiteral("the dialog failed")); });
    bool reported = false;
    TOxMessageWindow::SetExceptionReporter([&reported](std::exception_ptr) { reported = true; });
    auto worker = PromptOnWorker(ncattServer, QStringLiteral("http://a/"));
    ASSERT_TRUE(ProcessEventsUntil([&worker] { return IsReady(worker); }));
    EXPECT_FALSE(worker.get().Confirmed);
    EXPECT_TRUE(reported);
    // The reporter is static and refers to a local variable of this test, so it must be removed
    // before the test returns.
    TOxMessageWindow::SetExceptionReporter({});
}

TEST_F(OxUNetCredentialsMgr, RememberedProxyCredentialsAreStoredEncryptedAndLoadBack)
{
    AnswerWithUrl();
    FRememberAnswer = true;
    QStringList stored;
    int changes = 0;
    FManager->SetOnStoreCredentials([&stored](TOxNetCredentialsMgr*, const QString& userName, const QString& password) {
        stored = QStringList { userName, password };
    });
    FManager->SetOnProxyCredentialsChanged([&changes](TOxNetCredentialsMgr*) { ++changes; });

    QString userName;
    QString password;
    bool remember = true;
    ASSERT_TRUE(
        FManager->PromptForProxyCredentials(QStringLiteral("proxy"), userName, password, true, remember, nullptr));
    EXPECT_EQ(FManager->GetProxyUserName(), QStringLiteral("proxy-user"));
    EXPECT_EQ(FManager->GetProxyPassword(), QStringLiteral("proxy-password"));
    // One accepted prompt changes name and password together and is announced once.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(stored.size(), 2);
    for (const QString& text : stored) {
        // Both plain values begin with this word, so finding it would mean that a value was stored
        // readable.
        EXPECT_FALSE(text.contains(QLatin1String("proxy")));
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        // At least 72 bytes after decoding, although the two plain values have just 10 and 14
        // characters.
        EXPECT_GE(Base64DecodeString(text).size(), 64 + 8);
    }

    // The old manager must go first. A plain assignment would construct the new one while the old
    // still exists, and that constructor would throw.
    FManager.reset();
    FManager = std::make_unique<TOxNetCredentialsMgr>();
    FManager->SetOnLoadCredentials([&stored](TOxNetCredentialsMgr*, QString& userName, QString& password) {
        userName = stored.at(0);
        password = stored.at(1);
    });
    FManager->LoadCredentials();
    // The new manager has seen no prompt, so these values can come only from decrypting the stored
    // texts.
    EXPECT_EQ(FManager->GetProxyUserName(), QStringLiteral("proxy-user"));
    EXPECT_EQ(FManager->GetProxyPassword(), QStringLiteral("proxy-password"));
}

TEST_F(OxUNetCredentialsMgr, SamePasswordStoredTwiceGivesTwoTextsThatBothLoad)
{
    AnswerWithUrl();
    FRememberAnswer = true;
    QList<QStringList> stored;
    FManager->SetOnStoreCredentials([&stored](TOxNetCredentialsMgr*, const QString& userName, const QString& password) {
        stored.append(QStringList { userName, password });
    });
    // Each load consumes the oldest stored pair, so the two rounds below read both pairs and leave
    // the list empty. A third load would call first() on an empty list.
    FManager->SetOnLoadCredentials([&stored](TOxNetCredentialsMgr*, QString& userName, QString& password) {
        userName = stored.first().at(0);
        password = stored.first().at(1);
        stored.removeFirst();
    });
    QString userName;
    QString password;
    bool remember = true;
    ASSERT_TRUE(FManager->PromptForProxyCredentials(QStringLiteral("p"), userName, password, true, remember, nullptr));
    // The accepted prompt has already stored once; this stores the same values again.
    FManager->StoreCredentials();
    ASSERT_EQ(stored.size(), 2);
    // Equal plain values must not give equal texts, or the stored data would reveal that they are
    // the same.
    EXPECT_NE(stored.at(0), stored.at(1));
    for (int round = 0; round < 2; ++round) {
        FManager->LoadCredentials();
        EXPECT_EQ(FManager->GetProxyPassword(), QStringLiteral("p-password"));
    }
}

TEST_F(OxUNetCredentialsMgr, WorkerProxyAnswerIsStoredOnTheMainThread)
{
    AnswerWithUrl();
    FRememberAnswer = true;
    bool storedOnMain = false;
    bool changedOnMain = false;
    FManager->SetOnStoreCredentials(
        [&storedOnMain](TOxNetCredentialsMgr*, const QString&, const QString&) { storedOnMain = IsMainThread(); });
    FManager->SetOnProxyCredentialsChanged([&changedOnMain](TOxNetCredentialsMgr*) { changedOnMain = IsMainThread(); });
    auto worker = PromptOnWorker(ncattProxy, QStringLiteral("http://proxy/"), true);
    // Waits for all three conditions, because the worker can have its answer before the main
    // thread has run the store and change handlers.
    ASSERT_TRUE(ProcessEventsUntil([&] { return IsReady(worker) && storedOnMain && changedOnMain; }));
    EXPECT_TRUE(worker.get().Confirmed);
    EXPECT_EQ(FLastTarget, ncattProxy);
    EXPECT_EQ(FManager->GetProxyUserName(), QStringLiteral("http://proxy/-user"));
}

TEST_F(OxUNetCredentialsMgr, UnrememberedProxyAnswerChangesNothing)
{
    AnswerWithUrl();
    // The caller passes true below, but the handler answers false, and the answer decides.
    FRememberAnswer = false;
    int stores = 0;
    FManager->SetOnStoreCredentials([&stores](TOxNetCredentialsMgr*, const QString&, const QString&) { ++stores; });
    QString userName;
    QString password;
    bool remember = true;
    EXPECT_TRUE(
        FManager->PromptForProxyCredentials(QStringLiteral("proxy"), userName, password, true, remember, nullptr));
    EXPECT_FALSE(remember);
    EXPECT_EQ(stores, 0);
    // The prompt was confirmed and the caller has the credentials, yet the manager keeps none of
    // them.
    EXPECT_TRUE(FManager->GetProxyUserName().isEmpty());
}

TEST_F(OxUNetCredentialsMgr, AValueThatDoesNotDecryptLoadsEmpty)
{
    TOxCryptService service;
    // The same password the manager decrypts with, so that the user name made here is one it can
    // load.
    service.SetPassword(TOxBuiltInSecrets::ProxyCredentialsPassword());
    service.Init();
    QString goodUser;
    QString signature;
    ASSERT_TRUE(
        service.EncryptStringToBase64(QStringLiteral("someone"), smNewSalt, 64, spSaltBehind, goodUser, signature));
    // One readable value and one that the service did not produce, in the same load.
    FManager->SetOnLoadCredentials([&goodUser](TOxNetCredentialsMgr*, QString& userName, QString& password) {
        userName = goodUser;
        password = QStringLiteral("bm55WUThB4C1mDMcDP==");
    });
    FManager->LoadCredentials();
    // The two values are decrypted separately: the bad password becomes empty without an exception
    // and without taking the user name with it.
    EXPECT_EQ(FManager->GetProxyUserName(), QStringLiteral("someone"));
    EXPECT_TRUE(FManager->GetProxyPassword().isEmpty());
}

} // namespace
