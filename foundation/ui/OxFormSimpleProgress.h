#pragma once

#include "OxFormRunBase.h"

class QProgressBar;
class TFormSimpleProgress;

using TOxSimpleProgressExecuteEvent = std::function<void(TFormSimpleProgress* form)>;

// A progress bar and a Cancel button over an operation that runs on the UI
// thread. The operation advances the bar; each advance lets pending events
// through and brings the form into view when it is due.
class TFormSimpleProgress : public TFormOxRunBase {
    Q_OBJECT

public:
    explicit TFormSimpleProgress(QWidget* parent = nullptr, TOxMsecClock clock = {});

    TOxSimpleProgressExecuteEvent OnExecute;

    int GetPosition() const { return State().GetPosition(); }
    int GetMax() const { return State().GetMax(); }
    void Reset(int max);
    void StepBy(int n);
    void SetProgress(int position, int max);
    void Complete();

    // Made with the other controls when first asked for.
    QProgressBar* ProgressBar();
    // The controls are made when the form is about to show: an operation
    // done before the show delay never pays for them.
    void setVisible(bool visible) override;

protected:
    void InitializeForm() override;
    void Execute() override;
    bool HasExecute() const override { return bool(OnExecute); }
    void Arrange() override;
    QString CancelQuestion() const override;

private:
    void MakeControls();
    void ShowBar();

    QProgressBar* FBar = nullptr;
    TOxMsecClock FClock;
    // When ShowBar last asked the bar to paint.
    qint64 FLastBarPaint = 0;
};

// Builds the progress form and runs the operation in it; answers mrOk, or
// mrCancel when the user cancelled. The operation's exception comes out here
// once the form has closed.
int ExecuteWithSimpleProgress(const QString& caption, QWidget* owner, bool hideOwner,
    TOxSimpleProgressExecuteEvent execute, bool showCancelButton, TOxCancelEvent cancelEvent, int minShowDuration,
    int showDelay, TOxMsecClock clock = {});
