#pragma once

#include "OxFormDlgBase.h"
#include "OxRecurrenceEditRules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// Edits how a task or alarm repeats. The caller hands over the fields of the
// recurrence (SetFields), shows the dialog and, on OK, finds them filled;
// storing them, or removing the recurrence after "No repeat", is its business.
class TFormRecurrenceEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormRecurrenceEdit(QWidget* parent = nullptr);

    static constexpr int HelpContext = 188;

    // Raises EOxCmdHException code 300 on showing when none was handed over.
    void SetFields(TOxRecurrenceFields* fields) { FFields = fields; }
    TOxRecurrenceFields* Fields() const { return FFields; }
    // The controls' state now.
    TOxRecurrenceEditState State() const;

protected:
    void InitializeForm() override;

private:
    TOxRecurrenceFields& GetFields() const;
    void ShowState(const TOxRecurrenceEditState& state);
    void UpdateEnabling();
    void FrequencyChanged(int frequency);
    void Validate(bool& allow);
    void Update();
    // Runs a rule over the state of the controls and shows the result.
    template <class TRule> void Apply(TRule rule)
    {
        if (FShowing)
            return;
        TOxRecurrenceEditState state = State();
        rule(state);
        ShowState(state);
    }

    TOxRecurrenceFields* FFields = nullptr;
    bool FShowing = false;

    QButtonGroup* FRType;
    QStackedWidget* FHolder;
    QRadioButton* FRBNumDays;
    QRadioButton* FRBWeekdays;
    QSpinBox* FNumDays;
    QSpinBox* FNumWeeks;
    QCheckBox* FDays[7];
    QRadioButton* FRBDateInMonth;
    QSpinBox* FDateInMonth;
    QSpinBox* FNumMonths;
    QRadioButton* FRBWeekday;
    QComboBox* FWeekInMonth;
    QComboBox* FWeekday;
    QSpinBox* FNumMonths2;
    QSpinBox* FYrPeriod;
    QRadioButton* FRBDateInMonthYr;
    QComboBox* FMonth1;
    QSpinBox* FMonthDate;
    QRadioButton* FRBWeekInMonth;
    QComboBox* FWeekInMonthYr;
    QComboBox* FWeekdayYr;
    QComboBox* FMonth2;
    QDateEdit* FStartDate;
    QButtonGroup* FFinish;
    QSpinBox* FOccurrences;
    QDateEdit* FFinishDate;
    QWidget* FFinishGroup;
};
