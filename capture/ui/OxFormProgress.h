#pragma once

#include "OxFormRunBase.h"

class QLabel;
class QProgressBar;
class TFormProgress;

using TOxProgressExecuteEvent = std::function<void(TFormProgress* form)>;

// The modal progress dialog of long operations on the UI thread: a section
// bar and an item bar under a title and a description. The work starts half
// a second after the run begins; each progress call lets pending events
// through (unless told not to) so Cancel stays usable, and brings the dialog
// into view once the show delay has passed.
class TFormProgress : public TFormOxRunBase {
    Q_OBJECT

public:
    explicit TFormProgress(QWidget* parent = nullptr, TOxMsecClock clock = {});

    TOxProgressExecuteEvent OnExecute;
    bool NoProcessMessages = false;
    bool ConfirmCancel = false;

    bool Cancelled() const { return IsCancelled(); }

    void SetTexts(const QString& title, const QString& description);
    void SetHideItemProgress(bool hide);

    void InitSections(int sectionCount);
    void StepItem(const QString& text, int step);
    void BeginSection(const QString& caption, int itemCount, int step);
    void SetItemProgress(const QString& text, int position, int maximum);
    void SetSectionProgress(const QString& caption, int position, int maximum, int itemCount);
    void Finish();

    QProgressBar* SectionBar() const { return FSectionBar; }
    QProgressBar* ItemBar() const { return FItemBar; }
    QLabel* SectionLabel() const { return FSectionLabel; }
    QLabel* ItemLabel() const { return FItemLabel; }
    const TOxProgressState& SectionState() const { return FSection; }

protected:
    void InitializeForm() override;
    void Execute() override;
    bool HasExecute() const override { return bool(OnExecute); }
    QString CancelQuestion() const override;

private:
    void CancelButtonClicked();
    void ShowBars();
    // The common tail of the progress calls.
    void Progressed(bool dueCheck);

    TOxProgressState FSection;
    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FSectionLabel;
    QLabel* FItemLabel;
    QLabel* FOverall;
    QProgressBar* FSectionBar;
    QProgressBar* FItemBar;
};

// Builds the dialog and runs the work in it; answers mrOk, or mrCancel when
// the user cancelled. The work's exception comes out here once the dialog
// has closed.
int ExecuteWithProgress(const QString& title, const QString& description, QWidget* owner,
    TOxProgressExecuteEvent onExecute, TOxCancelEvent onCancel, bool hideOwner, bool noProcessMessages,
    bool confirmCancel, bool hideItemProgress, int minShowDuration, int showDelay, TOxMsecClock clock = {});
