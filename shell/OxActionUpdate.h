#pragma once

#include "OxUTickSource.h"
#include "OxCvInclude.h"
#include "OxUObserverChangeCtlr.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

// The application's idle handler: done answers whether the platform may run
// the action update pass and then wait for the next message.
using TOxIdleHandler = std::function<void(QObject* sender, bool& done)>;

// The idle round of the UI thread: whenever the event loop is about to wait,
// the idle handler runs; when it answers done, the action update pass runs.
// A handler that answers not done is asked again after the retry delay
// instead of spinning, also when no message arrives meanwhile.
class TOxAppIdleHook : public QObject {
public:
    explicit TOxAppIdleHook(QObject* parent = nullptr);

    // Watches the calling thread's event loop; without it only RunIdle runs a round.
    void Attach();

    TOxIdleHandler OnIdle;
    std::function<void()> OnUpdateActions;

    // Asks for another idle round within the delay.
    void RetryIn(int milliseconds);
    void CancelRetry() { FRetry.stop(); }
    bool RetryPending() const { return FRetry.isActive(); }
    int RetryRemainingTime() const { return FRetry.remainingTime(); }
    void RunIdle();

private:
    QTimer FRetry;
    bool FInRound = false;
};

// Throttles the idle-time update of all actions to one pass per interval,
// however many idle rounds the message traffic causes.
class TOxActionUpdateController {
public:
    static constexpr quint32 DefaultInterval = 500;

    // Keeps the hook's idle handler and installs its own in its place.
    explicit TOxActionUpdateController(TOxAppIdleHook& hook, TOxTickSource ticks = {});
    // Puts the kept idle handler back.
    ~TOxActionUpdateController();
    TOxActionUpdateController(const TOxActionUpdateController&) = delete;
    TOxActionUpdateController& operator=(const TOxActionUpdateController&) = delete;

    void AppIdle(QObject* sender, bool& done);

    quint32 Interval() const { return FInterval; }
    void SetInterval(quint32 interval) { FInterval = interval; }
    quint32 LastUpdate() const { return FLastUpdate; }

    static quint32 MonotonicTicks();

private:
    TOxAppIdleHook& FHook;
    TOxIdleHandler FOldIdle;
    TOxTickSource FTicks;
    quint32 FLastUpdate = 0;
    quint32 FInterval = DefaultInterval;
};

// Keeps the associated-items list in step with the focused relationship and
// with stored changes of associations, and the split-view title with the
// focused relationship's caption. The list and the grid belong to the main
// window; it hands them over through the callbacks.
class TOxAssnListObserver : public TOxObsChangeCtlrObserver {
public:
    static const QString FocusedCvRelshipTopic;
    static const QString RepositoriesContentTopic;

    TOxAssnListObserver() = default;

    // Subscribes to the focused relationship (kind 2) and to stored changes (3, 4, 6).
    void Subscribe();

    // The associated-items list; a destroyed list leaves null.
    void SetAssnList(QObject* list) { FAssnList = list; }
    QObject* AssnList() const { return FAssnList.data(); }

    // Fills the list and the grid with the associations of the relationship's
    // item; the null id clears them.
    std::function<void(const TOxRQId& relshipId)> OnLoadAssociationList;
    // The main command handler's focused relationship.
    std::function<TOxRQId()> OnGetFocusedRelship;
    // Begin (true) or end (false) an update of the list and, with withGrid,
    // of the pages pane's association grid.
    std::function<void(QObject* list, bool begin, bool withGrid)> OnListUpdate;
    // Whether a split-view title panel exists and the auxiliary page control
    // shows its associations page.
    std::function<bool()> OnIsAssnPageShown;
    // The caption of a relationship, false when it cannot be found.
    std::function<bool(const TOxRQId& relshipId, QString& caption)> OnFindRelshipCaption;
    std::function<void(const QString& title)> OnSetSplitViewTitle;

    void LoadFocusedAssociations(const TOxRQId& relshipId);

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void BeginUpdate(const QString& topic) override;
    void EndUpdate(const QString& topic) override;

private:
    void HandleChangeItem(const TOxChangeItem& item);
    TOxRQId FocusedRelship() const;
    void RefreshSplitViewTitle();

    QPointer<QObject> FAssnList;
};
