#pragma once

#include "OxFormBase.h"
#include "OxUProgressState.h"

#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

class QEventLoop;
class QPushButton;

using TOxCancelEvent = std::function<void(QObject* sender, bool& allow)>;

// What the progress and busy forms share: the operation runs inside the
// form's modal run, 100 ms after it starts; the form stays hidden until the
// show delay has passed (a short operation is never seen) and then stays in
// view at least the minimum time. Linux window managers decide where a window
// goes, so "off screen" is "not shown yet". The clock is injectable.
class TFormOxRunBase : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormOxRunBase(QWidget* parent = nullptr, TOxMsecClock clock = {});
    ~TFormOxRunBase() override;

    // From the modal run's start to the operation's.
    static constexpr int StartDelayMs = 100;

    TOxCancelEvent OnCancel;
    bool ShowCancelButton = true;

    TOxProgressState& State() { return FState; }
    const TOxProgressState& State() const { return FState; }
    void SetShowDelay(int ms) { FState.ShowDelay = ms; }
    void SetMinShowDuration(int ms) { FState.MinShowDuration = ms; }
    bool IsCancelled() const { return FState.IsCancelled(); }
    QPoint TargetPosition() const { return FTargetPosition; }

    // Places the form on the owner (or the work area), hides the owner when
    // asked, and runs the form modally: the operation's exception reaches the
    // caller once the form has closed. Answers mrOk or mrCancel.
    int Run(QWidget* owner, bool hideOwner);
    // Brings the form into view when the show delay has passed.
    void ShowWhenDue();

    QTimer* StartTimer() { return &FStartTimer; }
    QTimer* MinShowDurnTimer();

protected:
    // Runs the operation; the form is the sender.
    virtual void Execute() = 0;
    virtual bool HasExecute() const = 0;
    // The form has come into view.
    virtual void CameIntoView() { }
    // Arranges the controls for the cancel button and text flags, before the run.
    virtual void Arrange() { }
    virtual QString CancelQuestion() const = 0;

    void CancelClicked();
    QPushButton* FCancelButton = nullptr;

private:
    void StartTimerFired();
    // Runs the operation (when there is one) and answers how the run ends.
    TOxProgressState::TEnd RunOperation();

    TOxProgressState FState;
    QTimer FStartTimer;
    std::unique_ptr<QTimer> FMinShowDurnTimer;
    // The loop waiting out the start delay, while it runs.
    QEventLoop* FStartLoop = nullptr;
    QPoint FTargetPosition;
    std::exception_ptr FError;
};
