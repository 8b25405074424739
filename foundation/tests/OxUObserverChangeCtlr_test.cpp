/*
 * Checks how a process-wide registry passes change notices and update brackets from a topic to the
 * observers registered for it. Most tests register logging observers made by the fixture, drive
 * the registry by topic, and compare the shared log, where the order of lines is the order of
 * calls. Other tests use small observers of their own to look at the passed object, the update
 * depth or the number of refreshes. Observers are held by the test and registered by raw pointer,
 * and their destructors take them out of the registry. Since the registry outlives a test body, it
 * has to be freed before the next test can start without subscriptions.
 */
#include "OxUObserverChangeCtlr.h"

#include <QStringList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

const QString repositoriesContent = QStringLiteral("RepositoriesContent");
const QString focusedCvRelship = QStringLiteral("FocusedCvRelship");

// Writes "<name> <what>" into a shared log; OnChanged runs inside the callback.
class TLoggingObserver : public TOxObsChangeCtlrObserver {
public:
    // The log is borrowed, not owned, and must outlive the observer.
    TLoggingObserver(const QString& name, QStringList* log)
        : FName(name)
        , FLog(log)
    {
    }

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject*) override
    {
        *FLog << QStringLiteral("%1 %2 %3").arg(FName, topic).arg(kind);
        // Calling an empty std::function throws, and most tests set no hook. The log line is
        // written first, so it is there even when the hook throws.
        if (OnChanged)
            OnChanged();
    }

    void BeginUpdate(const QString& topic) override
    {
        // The base class keeps the update depth, so an override that left out this call would make
        // GetUpdateDepth wrong.
        TOxObsChangeCtlrObserver::BeginUpdate(topic);
        *FLog << QStringLiteral("%1 begin").arg(FName);
    }

    void EndUpdate(const QString& topic) override
    {
        TOxObsChangeCtlrObserver::EndUpdate(topic);
        *FLog << QStringLiteral("%1 end").arg(FName);
    }

    std::function<void()> OnChanged;

private:
    QString FName;
    QStringList* FLog;
};

class OxUObserverChangeCtlr : public testing::Test {
protected:
    // Runs after the test body, so observers local to the test are destroyed while the registry
    // still exists. Freeing it here keeps subscriptions and kind sets from reaching the next test.
    void TearDown() override { FreeObsChangeCtlr(); }

    std::unique_ptr<TLoggingObserver> NewObserver(const QString& name)
    {
        return std::make_unique<TLoggingObserver>(name, &FLog);
    }

    // Asks for the registry on each call instead of keeping a pointer, because a pointer kept
    // across FreeObsChangeCtlr would dangle.
    TOxObsChangeCtlr& Registry() { return *GetObsChangeCtlr(); }

    QStringList FLog;
};

} // namespace

TEST_F(OxUObserverChangeCtlr, KindSetsDecideWhoIsCalled)
{
    auto a = NewObserver(QStringLiteral("A"));
    Registry().Register(repositoriesContent, a.get(), OxChangeKinds({ 3 }));
    // Registering the same observer for the same topic again replaces its kinds. It neither merges
    // them to {3, 4} nor adds a second entry, so kind 3 no longer reaches A and kind 4 reaches it
    // once.
    Registry().Register(repositoriesContent, a.get(), OxChangeKinds({ 4 }));
    auto all = NewObserver(QStringLiteral("All"));
    // 0xFF sets bits 0 to 7, so this observer takes every kind that has a bit.
    Registry().Register(repositoriesContent, all.get(), 0xFF);

    struct TCase {
        int Kind;
        QStringList Expected;
    };
    // The last three kinds have no bit in the set, so even the 0xFF observer stays silent. Kind 8
    // must not wrap round to bit 0, nor 255 to bit 7.
    const TCase cases[] = {
        { 3, { "All RepositoriesContent 3" } }, // A's second registration replaced {3}
        { 4, { "All RepositoriesContent 4", "A RepositoriesContent 4" } },
        { 7, { "All RepositoriesContent 7" } },
        { 8, {} },
        { 255, {} },
        { -1, {} },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Kind);
        FLog.clear();
        Registry().Notify(repositoriesContent, testCase.Kind, nullptr);
        EXPECT_EQ(FLog, testCase.Expected);
    }
}

TEST_F(OxUObserverChangeCtlr, TheMostRecentSubscriberIsCalledFirst)
{
    auto a = NewObserver(QStringLiteral("A"));
    auto b = NewObserver(QStringLiteral("B"));
    // Kind 6 is the one both sets share, so a single notice shows the order of the two.
    Registry().Register(repositoriesContent, a.get(), OxChangeKinds({ 3, 4, 6 }));
    Registry().Register(repositoriesContent, b.get(), OxChangeKinds({ 6 }));

    Registry().Notify(repositoriesContent, 6, nullptr);
    Registry().BeginUpdate(repositoriesContent);
    Registry().EndUpdate(repositoriesContent);
    // The end of an update goes round in the same order as its begin, B before A, and is not
    // mirrored like nested scopes.
    EXPECT_EQ(FLog,
        (QStringList { "B RepositoriesContent 6", "A RepositoriesContent 6", "B begin", "A begin", "B end", "A end" }));
}

TEST_F(OxUObserverChangeCtlr, TopicsAreExactNames)
{
    auto a = NewObserver(QStringLiteral("A"));
    Registry().Register(focusedCvRelship, a.get(), OxChangeKinds({ 2 }));
    // Differs from the registered topic only in case, which is enough for no match. The unknown
    // and the null topic below are likewise ignored, without an error.
    Registry().Notify(QStringLiteral("focusedcvrelship"), 2, nullptr);
    Registry().Notify(QStringLiteral("Unknown"), 2, nullptr);
    Registry().BeginUpdate(QStringLiteral("Unknown"));
    Registry().Notify(QString(), 2, nullptr);
    EXPECT_TRUE(FLog.isEmpty());

    TOxObsChangeFocusedCvRelship change;
    change.RelshipId = MakeRQId(QStringLiteral("{R}"), QStringLiteral("{E}"));
    TOxRQId seen;
    // Copies the id out of the change object, which shows that the object given to Notify reaches
    // the observer with its dynamic type intact.
    class TFocusObserver : public TOxObsChangeCtlrObserver {
    public:
        explicit TFocusObserver(TOxRQId* seen)
            : FSeen(seen)
        {
        }
        void ObjectChanged(const QString&, int, TOxObsChangeObject* change) override
        {
            // The cast gives null for another type of change and for a null change, so such
            // notices leave the target untouched.
            if (auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change))
                *FSeen = focused->RelshipId;
        }

    private:
        TOxRQId* FSeen;
    } focus(&seen);
    Registry().Register(focusedCvRelship, &focus, OxChangeKinds({ 2 }));
    Registry().Notify(focusedCvRelship, 2, &change);
    EXPECT_EQ(seen, change.RelshipId);
    // A is still registered for the topic, so this one notice reaches both observers. The single
    // log line also confirms that the earlier misses left nothing behind.
    EXPECT_EQ(FLog, QStringList { "A FocusedCvRelship 2" });
}

TEST_F(OxUObserverChangeCtlr, ADestroyedObserverLeavesEveryTopic)
{
    auto a = NewObserver(QStringLiteral("A"));
    auto b = NewObserver(QStringLiteral("B"));
    Registry().Register(repositoriesContent, a.get(), OxChangeKinds({ 3 }));
    Registry().Register(focusedCvRelship, a.get(), OxChangeKinds({ 2 }));
    Registry().Register(focusedCvRelship, b.get(), OxChangeKinds({ 2 }));
    // A was registered for two topics and is destroyed without an Unregister. Its destructor must
    // clear both entries, or the notices below would call through a dangling pointer.
    a.reset();

    Registry().Notify(repositoriesContent, 3, nullptr);
    Registry().Notify(focusedCvRelship, 2, nullptr);
    EXPECT_EQ(FLog, QStringList { "B FocusedCvRelship 2" });

    // Unregister takes no topic: it drops the observer as a whole. The log keeps its one line from
    // before, so a size of 1 means that B was not called again.
    Registry().Unregister(b.get());
    Registry().Notify(focusedCvRelship, 2, nullptr);
    EXPECT_EQ(FLog.size(), 1);
}

// Observers C, B, A registered in that order are called A, B, C. What the
// first one called (A) does to the subscriptions during its callback decides
// who is called after it, in this notification and in the next.
TEST_F(OxUObserverChangeCtlr, SubscriptionsChangedDuringANotification)
{
    // One row: what A does in its callback, who is called in that same notification, and who is
    // called in the following one.
    struct TCase {
        const char* Name;
        // B comes both as a pointer and as its owner, because destroying it needs the unique_ptr.
        // After bOwner.reset() the plain pointer b is dangling and must not be used.
        std::function<void(TOxObsChangeCtlr&, TLoggingObserver* a, TLoggingObserver* b, TLoggingObserver* c,
            std::unique_ptr<TLoggingObserver>& bOwner, TLoggingObserver* late)>
            DuringA;
        QStringList Expected;
        QStringList ExpectedNext;
    };
    const TCase cases[] = {
        { "A leaves", [](auto& registry, auto* a, auto*, auto*, auto&, auto*) { registry.Unregister(a); },
            { "A", "B", "C" }, { "B", "C" } },
        { "A removes B", [](auto& registry, auto*, auto* b, auto*, auto&, auto*) { registry.Unregister(b); },
            { "A", "C" }, { "A", "C" } },
        { "A destroys B", [](auto&, auto*, auto*, auto*, auto& bOwner, auto*) { bOwner.reset(); }, { "A", "C" },
            { "A", "C" } },
        { "A removes C, already called ones stay",
            [](auto& registry, auto*, auto*, auto* c, auto&, auto*) { registry.Unregister(c); }, { "A", "B" },
            { "A", "B" } },
        { "A subscribes a new observer",
            [](auto& registry, auto*, auto*, auto*, auto&, auto* late) {
                // An observer added during a notification waits for the next one. There it goes
                // first, being the most recent subscriber.
                registry.Register(repositoriesContent, late, OxChangeKinds({ 3 }));
            },
            { "A", "B", "C" }, { "Late", "A", "B", "C" } },
        { "A leaves and comes back",
            [](auto& registry, auto* a, auto*, auto*, auto&, auto*) {
                // Coming back makes A the most recent subscriber. It is not called a second time
                // in the running notification and stays first in the next.
                registry.Unregister(a);
                registry.Register(repositoriesContent, a, OxChangeKinds({ 3 }));
            },
            { "A", "B", "C" }, { "A", "B", "C" } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        QStringList calls;
        // The name is captured by value, since the parameter ends with this call. The list is
        // captured by reference and is declared before the observers that hold these hooks.
        auto record = [&calls](const QString& name) { return [&calls, name] { calls << name; }; };
        auto c = NewObserver(QStringLiteral("C"));
        auto b = NewObserver(QStringLiteral("B"));
        auto a = NewObserver(QStringLiteral("A"));
        auto late = NewObserver(QStringLiteral("Late"));
        c->OnChanged = record(QStringLiteral("C"));
        b->OnChanged = record(QStringLiteral("B"));
        late->OnChanged = record(QStringLiteral("Late"));
        // Limits the action to the first notification. Otherwise the second one would repeat it
        // and ExpectedNext would not show the effect of a single change.
        bool first = true;
        a->OnChanged = [&] {
            calls << QStringLiteral("A");
            if (first) {
                first = false;
                testCase.DuringA(Registry(), a.get(), b.get(), c.get(), b, late.get());
            }
        };
        for (auto* observer : { c.get(), b.get(), a.get() })
            Registry().Register(repositoriesContent, observer, OxChangeKinds({ 3 }));

        Registry().Notify(repositoriesContent, 3, nullptr);
        EXPECT_EQ(calls, testCase.Expected);
        calls.clear();
        Registry().Notify(repositoriesContent, 3, nullptr);
        EXPECT_EQ(calls, testCase.ExpectedNext);
        // Frees the registry while this row's observers still exist. Their destructors then find
        // none to leave, and the next row starts with a new one.
        FreeObsChangeCtlr();
    }
}

TEST_F(OxUObserverChangeCtlr, AnObserversExceptionPassesOnAndLeavesTheRegistryWhole)
{
    auto a = NewObserver(QStringLiteral("A"));
    auto b = NewObserver(QStringLiteral("B"));
    Registry().Register(repositoriesContent, a.get(), OxChangeKinds({ 3 }));
    Registry().Register(repositoriesContent, b.get(), OxChangeKinds({ 3 }));
    // B registered last and so runs first. It removes A while the notification is under way and
    // then throws, so the registry has to deal with a removal and an unwinding stack at once.
    b->OnChanged = [&] {
        Registry().Unregister(a.get());
        throw Exception(QStringLiteral("refresh failed"));
    };
    EXPECT_THROW(Registry().Notify(repositoriesContent, 3, nullptr), Exception);
    // Without the throwing hook, the next notice shows what is left: B is still subscribed and A
    // stays removed.
    b->OnChanged = nullptr;
    FLog.clear();
    Registry().Notify(repositoriesContent, 3, nullptr);
    EXPECT_EQ(FLog, QStringList { "B RepositoriesContent 3" });
}

TEST_F(OxUObserverChangeCtlr, UpdateDepthNeverDropsBelowZero)
{
    TOxObsChangeCtlrObserver observer;
    // An end without a begin leaves the depth at 0. At -1, the next begin would only bring it back
    // to 0 and the burst would go unnoticed.
    observer.EndUpdate(repositoriesContent);
    EXPECT_EQ(observer.GetUpdateDepth(), 0);
    // An empty kind set matches no change notice, yet the update brackets still arrive, because
    // they are not filtered by kind.
    Registry().Register(repositoriesContent, &observer, 0);
    Registry().BeginUpdate(repositoriesContent);
    Registry().BeginUpdate(repositoriesContent);
    EXPECT_EQ(observer.GetUpdateDepth(), 2);
    // Three ends follow two begins: the depth goes 2, 1, 0 and then stays at 0.
    Registry().EndUpdate(repositoriesContent);
    Registry().EndUpdate(repositoriesContent);
    Registry().EndUpdate(repositoriesContent);
    EXPECT_EQ(observer.GetUpdateDepth(), 0);
}

// The refresh an observer of the update bracket owes: deferred while a burst
// runs, done once at its end.
TEST_F(OxUObserverChangeCtlr, ObserversRefreshOnceAfterABurst)
{
    class TTree : public TOxObsChangeCtlrObserver {
    public:
        int Refreshes = 0;
        bool RefreshDue = false;
        void ObjectChanged(const QString&, int, TOxObsChangeObject*) override
        {
            // Inside a bracket a change only leaves a mark. Outside one it refreshes at once, as
            // no later EndUpdate would do it.
            if (GetUpdateDepth() > 0)
                RefreshDue = true;
            else
                ++Refreshes;
        }
        void EndUpdate(const QString& topic) override
        {
            // The base call has to come first because it lowers the depth. Read before it, the
            // depth at the outermost end would still be 1 and the refresh would be missed.
            TOxObsChangeCtlrObserver::EndUpdate(topic);
            if (GetUpdateDepth() == 0 && RefreshDue) {
                // Cleared so that a later burst without changes does not refresh again.
                RefreshDue = false;
                ++Refreshes;
            }
        }
    } tree;
    Registry().Register(repositoriesContent, &tree, OxChangeKinds({ 3, 4, 6 }));
    TOxChangeItemList changes;
    TOxObsChangeRepositoryContent content;
    // The content holds a plain pointer to the list, so the list is declared first and outlives
    // it.
    content.ChangeItemList = &changes;
    Registry().BeginUpdate(repositoriesContent);
    // Five notices at depth 1 set the same flag five times, and the one end turns them into a
    // single refresh.
    for (int index = 0; index < 5; ++index)
        Registry().Notify(repositoriesContent, 6, &content);
    Registry().EndUpdate(repositoriesContent);
    EXPECT_EQ(tree.Refreshes, 1);
    Registry().Notify(repositoriesContent, 3, &content);
    EXPECT_EQ(tree.Refreshes, 2);
}

TEST_F(OxUObserverChangeCtlr, TheRegistryIsOnePerProcessUntilFreed)
{
    TOxObsChangeCtlr* first = GetObsChangeCtlr();
    EXPECT_EQ(GetObsChangeCtlr(), first);
    // This lookup returns the registry without creating one, which is why it gives null after the
    // free below.
    EXPECT_EQ(ExistingObsChangeCtlr(), first);

    auto a = NewObserver(QStringLiteral("A"));
    first->Register(repositoriesContent, a.get(), OxChangeKinds({ 3 }));
    FreeObsChangeCtlr();
    EXPECT_EQ(ExistingObsChangeCtlr(), nullptr);
    a.reset(); // no registry left to leave

    // The getter creates a new registry here. The old subscription went with the old one, so
    // nothing is called although the topic and kind match.
    GetObsChangeCtlr()->Notify(repositoriesContent, 3, nullptr);
    EXPECT_TRUE(FLog.isEmpty()) << "a new registry starts without subscriptions";
}

TEST(OxChangeKinds, BuildsTheBitSet)
{
    // Checked while compiling, so the function must stay constexpr. Kind n sets bit n: {3, 4}
    // gives 8 + 16 = 0x18, and 0 to 6 give 127 = 0x7F.
    static_assert(OxChangeKinds({}) == 0);
    static_assert(OxChangeKinds({ 3, 4 }) == 0x18);
    static_assert(OxChangeKinds({ 0, 1, 2, 3, 4, 5, 6 }) == 0x7F);
    static_assert(OxChangeKinds({ 8, -1 }) == 0, "kinds outside 0 to 7 have no bit");
}
