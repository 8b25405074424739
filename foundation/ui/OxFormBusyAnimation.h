#pragma once

#include "OxFormRunBase.h"

class QFrame;
class QLabel;
class TFormBusyAnimation;
class TOxBusyAnimation;

using TOxFormBusyAnimationExecuteEvent = std::function<void(TFormBusyAnimation* form)>;
using TOxFormBusyAnimationCancelEvent = TOxCancelEvent;

// A spinning wheel and a line of text over an operation that runs on the UI
// thread; the operation calls ProcessBusyAnimation now and then.
class TFormBusyAnimation : public TFormOxRunBase {
    Q_OBJECT

public:
    explicit TFormBusyAnimation(QWidget* parent = nullptr, TOxMsecClock clock = {});

    TOxFormBusyAnimationExecuteEvent OnExecute;
    bool ShowText = true;

    void SetText(const QString& text);
    TOxBusyAnimation* Animation() const { return FAnimation; }

protected:
    void InitializeForm() override;
    void Execute() override;
    bool HasExecute() const override { return bool(OnExecute); }
    void CameIntoView() override;
    void Arrange() override;
    QString CancelQuestion() const override;

private:
    QFrame* FImagePanel;
    QFrame* FTextPanel;
    QLabel* FTextLabel;
    TOxBusyAnimation* FAnimation;
};

// Brings the form into view when due (starting the wheel) and lets pending events through.
void ProcessBusyAnimation(TFormBusyAnimation* form);

// The text goes into the caption and the text line. Answers mrOk or mrCancel;
// the operation's exception comes out here once the form has closed.
int ExecuteWithBusyAnimation(const QString& text, QWidget* owner, bool hideOwner,
    TOxFormBusyAnimationExecuteEvent execute, bool showCancelButton, bool showText,
    TOxFormBusyAnimationCancelEvent cancelEvent, int minShowDuration, int showDelay, TOxMsecClock clock = {});
