#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// What the progress and busy forms decide, apart from the widgets: when the
// form comes into view, how long it stays, how the bar moves, what cancelling
// does, and where the form goes. The clock is injected so the timing is tested
// without waiting.

// Milliseconds of a steady clock.
using TOxMsecClock = std::function<qint64()>;
qint64 OxSystemTick();

class TOxProgressState {
public:
    explicit TOxProgressState(TOxMsecClock clock = {});

    // Milliseconds from the start of the operation before the form comes into view.
    int ShowDelay = 0;
    // Milliseconds the form stays in view at least.
    int MinShowDuration = 0;

    // The operation starts: the execute start tick.
    void Start();
    bool IsShown() const { return FShown; }
    // True once, when the show delay has passed and the form is not in view
    // yet: the form must come into view now (the shown tick is taken).
    bool ShowWhenDue();

    bool IsCancelled() const { return FCancelled; }
    void ClearCancelled() { FCancelled = false; }
    // The user answered Yes to the cancel question: the cancel event may
    // refuse. Answers (and keeps) whether the operation is cancelled.
    bool Cancel(const std::function<void(bool& allow)>& onCancel);

    struct TEnd {
        int ModalResult;
        // Milliseconds the form must still stay in view before closing with the result.
        int WaitMs;
    };
    // The operation has ended (normally or by an exception).
    TEnd Finish() const;

    int GetPosition() const { return FPosition; }
    int GetMax() const { return FMax; }
    void Reset(int max);
    // Grows the position by n, never beyond the maximum.
    void StepBy(int n);
    void SetProgress(int position, int max);
    void Complete() { FPosition = FMax; }

private:
    TOxMsecClock FClock;
    qint64 FStartTick = 0;
    qint64 FShownTick = 0;
    bool FShown = false;
    bool FCancelled = false;
    int FPosition = 0;
    int FMax = 100;
};

// The top-left corner that centres a form of this size on the owner's frame,
// or on the work area when there is no owner. Halves are cut toward zero.
QPoint OxCentredPlacement(const QSize& form, const QRect& ownerOrWorkArea);
