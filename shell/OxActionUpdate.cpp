/*
 * Runs action updates when the event loop is about to wait, limits how often they happen, and
 * keeps an association list in step with repository changes. RunIdle asks OnIdle first and calls
 * OnUpdateActions only if done is still true. TOxActionUpdateController installs itself as OnIdle
 * and holds done false until its interval has passed, asking the hook to wake the loop for the
 * rest. TOxAssnListObserver is independent of both: it turns change notices into calls of its
 * optional callbacks.
 */
#include "OxActionUpdate.h"

#include "OxMainWindowServices.h"
#include "OxUDebugLog.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QThread>

TOxAppIdleHook::TOxAppIdleHook(QObject* parent)
    : QObject(parent)
{
    // The timer only wakes the event loop; the round runs when it is about
    // to wait again, as for any other message.
    FRetry.setSingleShot(true);
    // A coarse timer may fire some percent early, and the round would then find the interval not
    // yet over and have to wait again.
    FRetry.setTimerType(Qt::PreciseTimer);
}

void TOxAppIdleHook::Attach()
{
    // Without a dispatcher in this object's thread nothing is connected, so Attach has to come
    // once the thread has one.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (dispatcher)
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TOxAppIdleHook::RunIdle);
}

void TOxAppIdleHook::RetryIn(int milliseconds)
{
    // The earliest wake wins: with 80 ms left, a call for 50 restarts the timer and a call for 100
    // changes nothing.
    if (!FRetry.isActive() || FRetry.remainingTime() > milliseconds)
        FRetry.start(qMax(0, milliseconds));
}

void TOxAppIdleHook::RunIdle()
{
    // The update pass may run a nested event loop (a handler that asks).
    if (FInRound)
        return;
    FInRound = true;
    // Called by the event loop, which no exception may cross: a failing
    // update is logged and the next round tries again.
    try {
        // Starts true, so that without an OnIdle handler the actions are updated in each round.
        bool done = true;
        if (OnIdle)
            OnIdle(this, done);
        if (done && OnUpdateActions)
            OnUpdateActions();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("Action update failed: %1").arg(QString::fromUtf8(error.what())), 2);
    } catch (...) {
        DebugLog(QStringLiteral("Action update failed"), 2);
    }
    // Reached after a caught exception too; otherwise one failure would stop all later rounds.
    FInRound = false;
}

// The earlier handler is copied before the body replaces it. The new one holds this object's
// address, so the controller must not outlive the hook.
TOxActionUpdateController::TOxActionUpdateController(TOxAppIdleHook& hook, TOxTickSource ticks)
    : FHook(hook)
    , FOldIdle(hook.OnIdle)
    , FTicks(ticks ? std::move(ticks) : TOxTickSource(&TOxActionUpdateController::MonotonicTicks))
{
    FHook.OnIdle = [this](QObject* sender, bool& done) { AppIdle(sender, done); };
}

TOxActionUpdateController::~TOxActionUpdateController()
{
    // Puts back the handler found at construction, so controllers stacked on one hook must go in
    // reverse order.
    FHook.OnIdle = FOldIdle;
}

quint32 TOxActionUpdateController::MonotonicTicks()
{
    // Milliseconds cut to 32 bits, which wrap after about 49.7 days.
    return quint32(QDeadlineTimer::current().deadline());
}

void TOxActionUpdateController::AppIdle(QObject* sender, bool& done)
{
    // The earlier handler runs in each round, even one held back below, but its done value is
    // overwritten.
    if (FOldIdle)
        FOldIdle(sender, done);
    const quint32 now = FTicks();
    // Unsigned difference: right across the wrap of the 32-bit count.
    const quint32 elapsed = now - FLastUpdate;
    // With an interval of 100 and 30 elapsed, the update is held back and the loop woken in 70 ms.
    if (elapsed < FInterval) {
        done = false;
        FHook.RetryIn(int(FInterval - elapsed));
        return;
    }
    // Moved only when an update is let through, so rounds held back do not postpone it further.
    FLastUpdate = now;
    FHook.CancelRetry();
    done = true;
}

const QString TOxAssnListObserver::FocusedCvRelshipTopic = QStringLiteral("FocusedCvRelship");
const QString TOxAssnListObserver::RepositoriesContentTopic = QStringLiteral("RepositoriesContent");

void TOxAssnListObserver::Subscribe()
{
    GetObsChangeCtlr()->Register(FocusedCvRelshipTopic, this, OxChangeKinds({ 2 }));
    GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 3, 4, 6 }));
}

TOxRQId TOxAssnListObserver::FocusedRelship() const
{
    return OnGetFocusedRelship ? OnGetFocusedRelship() : NullRQId;
}

void TOxAssnListObserver::LoadFocusedAssociations(const TOxRQId& relshipId)
{
    if (OnLoadAssociationList)
        OnLoadAssociationList(relshipId);
}

void TOxAssnListObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    TOxObsChangeCtlrObserver::ObjectChanged(topic, kind, change);
    if (OxMainIsExiting())
        return;
    // A pane that cannot follow a change must not stop the others from hearing of it.
    try {
        if (topic == FocusedCvRelshipTopic) {
            if (auto* focused = dynamic_cast<TOxObsChangeFocusedCvRelship*>(change))
                LoadFocusedAssociations(focused->RelshipId);
            return;
        }
        auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
        if (topic != RepositoriesContentTopic || content == nullptr || FAssnList.isNull())
            return;
        // The opening and closing calls get this same pointer, whatever happens to FAssnList in
        // between.
        QObject* list = FAssnList.data();
        if (OnListUpdate)
            OnListUpdate(list, true, true);
        try {
            // A list of items goes before a single item, and empty entries are skipped.
            if (content->ChangeItemList) {
                for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
                    if (TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                        HandleChangeItem(*item);
            } else if (content->ChangeItem) {
                HandleChangeItem(*content->ChangeItem);
            }
        } catch (...) {
            // Closes the update on failure too, so the list is not left in its updating state; the
            // outer handler then ends the exception.
            if (OnListUpdate)
                OnListUpdate(list, false, true);
            throw;
        }
        if (OnListUpdate)
            OnListUpdate(list, false, true);
    } catch (...) {
    }
}

void TOxAssnListObserver::HandleChangeItem(const TOxChangeItem& item)
{
    if (item.EntityKind != 1)
        return;
    const TOxRQId focused = FocusedRelship();
    // Items of this type reload the whole list of the focused relationship, or do nothing when
    // none is focused.
    if (item.TypeCode == 1) {
        if (!(focused == NullRQId))
            LoadFocusedAssociations(focused);
        return;
    }
    // Kind 6 matters only for the focused relationship while its page is shown. Kind 5 refreshes
    // the title whatever item it names.
    const bool captionOfFocused = item.ChangeKind == 6 && !(focused == NullRQId) && SameRQId(item.EntityId, focused)
        && OnIsAssnPageShown && OnIsAssnPageShown();
    if (item.ChangeKind == 5 || captionOfFocused)
        RefreshSplitViewTitle();
}

void TOxAssnListObserver::RefreshSplitViewTitle()
{
    const TOxRQId focused = FocusedRelship();
    QString caption;
    // With no focus or no caption found, the title stays as it was.
    if (focused == NullRQId || !OnFindRelshipCaption || !OnFindRelshipCaption(focused, caption))
        return;
    // A single ampersand would mark a shortcut key, so "R&D" is passed as "R&&D".
    if (OnSetSplitViewTitle)
        OnSetSplitViewTitle(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void TOxAssnListObserver::BeginUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::BeginUpdate(topic);
    // The last argument is false for these outer brackets and true for those around one change, so
    // the callback can tell them apart.
    if (!OxMainIsExiting() && !FAssnList.isNull() && OnListUpdate)
        OnListUpdate(FAssnList.data(), true, false);
}

void TOxAssnListObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    if (!OxMainIsExiting() && !FAssnList.isNull() && OnListUpdate)
        OnListUpdate(FAssnList.data(), false, false);
}
