#pragma once

#include "OxFormDlgBase.h"
#include "OxRecurrenceEditRules.h"

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// Edits how a task or alarm repeats. The caller names a stored recurrence
// extension by its RQId or hands over one not stored yet, shows the dialog
// and, on OK, finds the extension filled through its field setters (which
// queue it in its session); committing it, or removing it after "No repeat",
// is the caller's business. Cancel writes nothing.
class TFormRecurrenceEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormRecurrenceEdit(QWidget* parent = nullptr);

    static constexpr int HelpContext = 188;

    // A stored extension, looked up in the context (the main context of the
    // data module unless set) when the dialog initialises.
    void SetExtnRQId(const TOxRQId& extnRQId) { FExtnRQId = extnRQId; }
    void SetContext(TOxAllRepositoriesContext* context) { FContext = context; }
    // An extension not stored yet; used while the RQId is null.
    void SetExtension(const std::shared_ptr<IOxCvExtension>& extension) { FExtension = extension; }
    // The extension edited. Raises EOxCmdHException code 300 when neither an
    // RQId nor an object was handed over, 103 or 106 when the RQId finds none.
    std::shared_ptr<IOxCvExtension> GetExtension();
    // The controls' state now.
    TOxRecurrenceEditState State() const;

protected:
    void InitializeForm() override;

private:
    IOxCvRecurrenceExtn& Recurrence();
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

    TOxRQId FExtnRQId;
    TOxAllRepositoriesContext* FContext = nullptr;
    std::shared_ptr<IOxCvExtension> FExtension;
    // The extension found at initialisation, written on OK.
    std::shared_ptr<IOxCvExtension> FEdited;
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
