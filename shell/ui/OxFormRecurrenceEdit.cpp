/*
 * Edits a recurrence: how often it repeats, when it starts and how it ends. The controls hold the
 * values being edited; State gathers them into one record and ShowState writes such a record back.
 * The decisions on that record are left to TOxRecurrenceEditRules, which the handlers reach
 * directly or through Apply. At the start the dialog loads the record from the object Recurrence
 * finds, OK checks it with Validate, and Update saves it into that same object. FShowing is set
 * while ShowState fills the controls, so that change signals are not taken for the user's input.
 */
#include "OxFormRecurrenceEdit.h"

#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxUCvRecurrenceExtn.h"
#include "OxLocalize.h"
#include "OxUCvServices.h"
#include "OxUPrompt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The range starts at 1, so a count of 0 cannot be entered, and a new spin box already shows 1.
QSpinBox* Spin(QWidget* parent, const char* name, int maximum)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(1, maximum);
    return spin;
}

QLabel* Label(QWidget* parent, const char* name, int id, const char* text)
{
    auto* label = new QLabel(GetLocalizedText(quint16(id), QString::fromUtf8(text)), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QRadioButton* Radio(QWidget* parent, const char* name, int id, const char* text)
{
    auto* radio = new QRadioButton(GetLocalizedText(quint16(id), QString::fromUtf8(text)), parent);
    radio->setObjectName(QLatin1String(name));
    return radio;
}

// Starts without a choice; State passes that on as -1 until a row is set or picked.
QComboBox* List(QWidget* parent, const char* name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    return combo;
}

// The defaults take consecutive text ids in their order: five texts from 1221 use 1221 to 1225.
// Adding one in the middle shifts the ids of those after it.
QStringList Texts(int firstId, std::initializer_list<const char*> defaults)
{
    QStringList texts;
    int id = firstId;
    for (const char* text : defaults)
        texts << GetLocalizedText(quint16(id++), QString::fromUtf8(text));
    return texts;
}

// Rows 0 to 6 are Monday to Sunday, row 7 is "Weekday" and row 8 "Weekend day". The record stores
// these row numbers, so the order must stay.
QStringList Weekdays()
{
    return Texts(1240, { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" })
        + Texts(1247, { "Weekday", "Weekend day" });
}

// Row 4 means the last week of the month, not the fifth.
QStringList Weeks()
{
    return Texts(1253, { "First", "Second", "Third", "Fourth", "Last" });
}

// Rows count from 0, so January is 0 here while QDate calls it 1.
QStringList Months()
{
    return Texts(1258, { "January", "February", "March", "April", "May", "June", "July", "August", "September",
                           "October", "November", "December" });
}

// Qt moves a date before 1900-01-01 up to that minimum.
QDateEdit* DateEdit(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setMinimumDate(QDate(1900, 1, 1));
    return edit;
}

} // namespace

TFormRecurrenceEdit::TFormRecurrenceEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormRecurrenceEdit"));
    setWindowTitle(QStringLiteral("Recurrence Editor"));
    auto* body = new QHBoxLayout(Body());

    auto* rTypeRG = new QGroupBox(Body());
    rTypeRG->setObjectName(QStringLiteral("RTypeRG"));
    auto* rTypeLayout = new QVBoxLayout(rTypeRG);
    FRType = new QButtonGroup(this);
    const QStringList frequencies = Texts(1221, { "No repeat", "Daily", "Weekly", "Monthly", "Yearly" });
    // The button id is the frequency in the record, 0 for "No repeat" to 4 for "Yearly", and also
    // the page index in FHolder, so the pages below must be added in this same order.
    for (int i = 0; i < frequencies.size(); ++i) {
        auto* radio = new QRadioButton(frequencies[i], rTypeRG);
        radio->setObjectName(QStringLiteral("RTypeRG%1").arg(i));
        FRType->addButton(radio, i);
        rTypeLayout->addWidget(radio);
    }
    rTypeLayout->addStretch();
    body->addWidget(rTypeRG);

    auto* right = new QVBoxLayout;
    body->addLayout(right, 1);
    FHolder = new QStackedWidget(Body());
    FHolder->setObjectName(QStringLiteral("PnlRTypeHolder"));
    FHolder->addWidget(new QWidget(FHolder)); // no repeat: nothing to show
    right->addWidget(FHolder);

    // Daily
    auto* daily = new QWidget(FHolder);
    daily->setObjectName(QStringLiteral("PnlDaily"));
    auto* dailyLayout = new QGridLayout(daily);
    // The two radio buttons of this page need no button group: Qt makes radio buttons with the
    // same parent exclude each other. The monthly and yearly pages rely on this too, so each pair
    // must stay on its own page widget.
    FRBNumDays = Radio(daily, "RBNumDays", 1236, "Every");
    FNumDays = Spin(daily, "NumDaysEdit", 255);
    FRBWeekdays = Radio(daily, "RBWeekdays", 1238, "Every weekday");
    dailyLayout->addWidget(FRBNumDays, 0, 0);
    dailyLayout->addWidget(FNumDays, 0, 1);
    dailyLayout->addWidget(Label(daily, "lblDays", 1237, "days"), 0, 2);
    dailyLayout->addWidget(FRBWeekdays, 1, 0, 1, 3);
    dailyLayout->setColumnStretch(3, 1);
    FHolder->addWidget(daily);

    // Weekly
    auto* weekly = new QWidget(FHolder);
    weekly->setObjectName(QStringLiteral("PnlWeekly"));
    auto* weeklyLayout = new QGridLayout(weekly);
    FNumWeeks = Spin(weekly, "NumWeeksEdit", 255);
    weeklyLayout->addWidget(Label(weekly, "lblEveryWk", 1236, "Every"), 0, 0);
    weeklyLayout->addWidget(FNumWeeks, 0, 1);
    weeklyLayout->addWidget(Label(weekly, "lblWeeks", 1239, "weeks on"), 0, 2, 1, 2);
    const char* dayNames[] = { "CBMonday", "CBTuesday", "CBWednesday", "CBThursday", "CBFriday", "CBSaturday", "CBSunday" };
    // Has nine texts, of which the check boxes use the first seven.
    const QStringList days = Weekdays();
    for (int i = 0; i < 7; ++i) {
        FDays[i] = new QCheckBox(days[i], weekly);
        FDays[i]->setObjectName(QLatin1String(dayNames[i]));
        // Four boxes to a row below the heading: Thursday (i = 3) lands in row 1, column 3, and
        // Friday (i = 4) in row 2, column 0.
        weeklyLayout->addWidget(FDays[i], 1 + i / 4, i % 4);
    }
    FHolder->addWidget(weekly);

    // Monthly
    auto* monthly = new QWidget(FHolder);
    monthly->setObjectName(QStringLiteral("PnlMonthly"));
    auto* monthlyLayout = new QGridLayout(monthly);
    FRBDateInMonth = Radio(monthly, "RBDateInMonth", 1249, "Day");
    FDateInMonth = Spin(monthly, "DateInMonthEdit", 31);
    FNumMonths = Spin(monthly, "NumMonthsEdit", 255);
    monthlyLayout->addWidget(FRBDateInMonth, 0, 0);
    monthlyLayout->addWidget(FDateInMonth, 0, 1);
    monthlyLayout->addWidget(Label(monthly, "lblOfEvery", 1250, "of every"), 0, 3);
    monthlyLayout->addWidget(FNumMonths, 0, 4);
    monthlyLayout->addWidget(Label(monthly, "lblMonths", 1251, "months"), 0, 5);
    FRBWeekday = Radio(monthly, "RBWeekday", 1252, "The");
    FWeekInMonth = List(monthly, "CBWeekInMonth", Weeks());
    FWeekday = List(monthly, "CBWeekday", Weekdays());
    // Each monthly variant has its own month count, so changing one does not alter the other.
    FNumMonths2 = Spin(monthly, "NumMonthsEdit2", 255);
    monthlyLayout->addWidget(FRBWeekday, 1, 0);
    monthlyLayout->addWidget(FWeekInMonth, 1, 1);
    monthlyLayout->addWidget(FWeekday, 1, 2);
    auto* ofEvery2 = new QLabel(QStringLiteral("of every"), monthly);
    ofEvery2->setObjectName(QStringLiteral("lblOfEvery2"));
    monthlyLayout->addWidget(ofEvery2, 1, 3);
    monthlyLayout->addWidget(FNumMonths2, 1, 4);
    auto* months2 = new QLabel(QStringLiteral("months"), monthly);
    months2->setObjectName(QStringLiteral("lblMonths2"));
    monthlyLayout->addWidget(months2, 1, 5);
    FHolder->addWidget(monthly);

    // Yearly
    auto* yearly = new QWidget(FHolder);
    yearly->setObjectName(QStringLiteral("PnlYearly"));
    auto* yearlyLayout = new QGridLayout(yearly);
    // The period stands above both yearly variants and belongs to neither, so it selects no radio
    // button when changed.
    FYrPeriod = Spin(yearly, "YrPeriodEdit", 255);
    yearlyLayout->addWidget(Label(yearly, "lblYrPeriod", 1236, "Every"), 0, 0);
    yearlyLayout->addWidget(FYrPeriod, 0, 1);
    yearlyLayout->addWidget(Label(yearly, "lblYears", 1270, "years"), 0, 2);
    FRBDateInMonthYr = Radio(yearly, "RBDateInMonthYr", 1236, "Every");
    FMonth1 = List(yearly, "CBMonth1", Months());
    // 31 is just the starting limit; ShowState replaces it with the record's MonthDateMax.
    FMonthDate = Spin(yearly, "MonthDateEdit", 31);
    yearlyLayout->addWidget(FRBDateInMonthYr, 1, 0);
    yearlyLayout->addWidget(FMonth1, 1, 1);
    yearlyLayout->addWidget(FMonthDate, 1, 2);
    FRBWeekInMonth = Radio(yearly, "RBWeekInMonth", 1252, "The");
    FWeekInMonthYr = List(yearly, "CBWeekInMonthYr", Weeks());
    FWeekdayYr = List(yearly, "CBWeekdayYr", Weekdays());
    FMonth2 = List(yearly, "CBMonth2", Months());
    yearlyLayout->addWidget(FRBWeekInMonth, 2, 0);
    yearlyLayout->addWidget(FWeekInMonthYr, 2, 1);
    yearlyLayout->addWidget(FWeekdayYr, 2, 2);
    auto* of = new QLabel(QStringLiteral("of"), yearly);
    of->setObjectName(QStringLiteral("lblOf"));
    yearlyLayout->addWidget(of, 2, 3);
    yearlyLayout->addWidget(FMonth2, 2, 4);
    FHolder->addWidget(yearly);

    // Start and finish
    auto* startRG = new QGroupBox(Body());
    startRG->setObjectName(QStringLiteral("StartRG"));
    auto* startLayout = new QHBoxLayout(startRG);
    FStartDate = DateEdit(startRG, "StartDateEdit");
    startLayout->addWidget(Label(startRG, "lblStartDate", 1235, "Start date:"));
    startLayout->addWidget(FStartDate);
    startLayout->addStretch();
    right->addWidget(startRG);

    auto* finishRG = new QGroupBox(Body());
    finishRG->setObjectName(QStringLiteral("FinishRG"));
    // Kept so that UpdateEnabling can switch the whole finish box at once.
    FFinishGroup = finishRG;
    auto* finishLayout = new QGridLayout(finishRG);
    FFinish = new QButtonGroup(this);
    const QStringList finishes = Texts(1228, { "Never ending", "Finish after", "Finish by" });
    // The ids 0, 1 and 2 are the Finish values of the record and the grid rows as well: the
    // occurrences go into row 1 and the finish date into row 2, and the handlers below address
    // button(1) and button(2).
    for (int i = 0; i < finishes.size(); ++i) {
        auto* radio = new QRadioButton(finishes[i], finishRG);
        radio->setObjectName(QStringLiteral("FinishRG%1").arg(i));
        FFinish->addButton(radio, i);
        finishLayout->addWidget(radio, i, 0);
    }
    FOccurrences = Spin(finishRG, "FinNumOccurEdit", 255);
    finishLayout->addWidget(FOccurrences, 1, 1);
    finishLayout->addWidget(Label(finishRG, "lblOccurrences", 1234, "occurrences"), 1, 2);
    FFinishDate = DateEdit(finishRG, "FinishDateEdit");
    finishLayout->addWidget(FFinishDate, 2, 1, 1, 2);
    right->addWidget(finishRG);
    right->addStretch();

    // The texts carry blanks around them, which a group box title does not need.
    rTypeRG->setTitle(GetLocalizedText(1220, QStringLiteral(" Frequency ")).trimmed());
    startRG->setTitle(GetLocalizedText(1226, QStringLiteral(" Start ")).trimmed());
    finishRG->setTitle(GetLocalizedText(1227, QStringLiteral(" Finish ")).trimmed());

    // Reactions while editing: each control selects its own variant.
    connect(FRType, &QButtonGroup::idClicked, this, &TFormRecurrenceEdit::FrequencyChanged);
    // Fires for clicks but not for setChecked, so code that checks a finish button must call
    // UpdateEnabling itself.
    connect(FFinish, &QButtonGroup::idClicked, this, [this] { UpdateEnabling(); });
    // valueChanged also fires when ShowState sets a value. Without the FShowing test, showing "Day
    // 5 of every 2 months" would end with the "The" variant checked, because NumMonths2 is filled
    // in after the radio button has been set.
    auto spinSelects = [this](QSpinBox* spin, QRadioButton* radio) {
        connect(spin, &QSpinBox::valueChanged, this, [this, radio] {
            if (!FShowing)
                radio->setChecked(true);
        });
    };
    spinSelects(FNumDays, FRBNumDays);
    spinSelects(FDateInMonth, FRBDateInMonth);
    spinSelects(FNumMonths, FRBDateInMonth);
    spinSelects(FNumMonths2, FRBWeekday);
    spinSelects(FMonthDate, FRBDateInMonthYr);
    connect(FRBNumDays, &QRadioButton::clicked, this, [this] { Apply(&TOxRecurrenceEditRules::CheckDailyEveryNDays); });
    connect(FRBWeekday, &QRadioButton::clicked, this, [this] { Apply(&TOxRecurrenceEditRules::CheckMonthlyWeekday); });
    connect(FRBDateInMonthYr, &QRadioButton::clicked, this,
        [this] { Apply(&TOxRecurrenceEditRules::CheckYearlyDateInMonth); });
    connect(FRBWeekInMonth, &QRadioButton::clicked, this,
        [this] { Apply(&TOxRecurrenceEditRules::CheckYearlyWeekInMonth); });
    // activated comes from a choice by the user and not from setCurrentIndex, so these handlers
    // need no FShowing test.
    for (QComboBox* list : { FWeekInMonth, FWeekday })
        connect(list, &QComboBox::activated, this, [this] { Apply(&TOxRecurrenceEditRules::CheckMonthlyWeekday); });
    for (QComboBox* list : { FWeekInMonthYr, FWeekdayYr, FMonth2 })
        connect(list, &QComboBox::activated, this, [this] { Apply(&TOxRecurrenceEditRules::CheckYearlyWeekInMonth); });
    // Hands the chosen row to the rule, counted from 0, so March arrives as 2.
    connect(FMonth1, &QComboBox::activated, this,
        [this](int index) { Apply([index](auto& state) { TOxRecurrenceEditRules::ChooseYearlyMonth(state, index); }); });
    connect(FOccurrences, &QSpinBox::valueChanged, this, [this] {
        // A disabled finish box also disables its buttons, so a change of the count cannot pick
        // "Finish after" while the box is off.
        if (!FShowing && FFinish->button(1)->isEnabled()) {
            FFinish->button(1)->setChecked(true);
            UpdateEnabling();
        }
    });
    connect(FFinishDate, &QDateEdit::dateChanged, this, [this] {
        if (!FShowing) {
            FFinish->button(2)->setChecked(true);
            UpdateEnabling();
        }
    });
    // Waits until the field is left or Enter is pressed, so a half-typed date is not reported. It
    // gives a message and changes nothing; Validate checks the record again on OK.
    connect(FStartDate, &QDateEdit::editingFinished, this, [this] {
        const auto error = TOxRecurrenceEditRules::CheckDates(State());
        if (error != TOxRecurrenceEditRules::TError::None)
            OxMessageDlg(TOxRecurrenceEditRules::ErrorText(error), mtError, mbOK);
    });

    DlgConfig()->OnInitialize = [this](QObject*) {
        // Forgets the object of an earlier run, so that Recurrence looks it up anew for this one.
        FEdited.reset();
        ShowState(TOxRecurrenceEditRules::Load(Recurrence()));
        setProperty("HelpContext", HelpContext);
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { Validate(allow); };
    DlgConfig()->OnUpdate = [this](QObject*) { Update(); };
}

void TFormRecurrenceEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
}

// Finds the recurrence in one of two ways: by id when FExtnRQId is set, else the object held in
// FExtension. With neither there is nothing to edit, and it throws.
std::shared_ptr<IOxCvExtension> TFormRecurrenceEdit::GetExtension()
{
    if (FExtnRQId == NullRQId) {
        if (!FExtension)
            throw EOxCmdHException(QStringLiteral("TFormRecurrenceEdit: Recurrence not specified."), 300);
        return FExtension;
    }
    // A context set on the form comes first; otherwise the data module's main context is used, if
    // there is a data module.
    TOxAllRepositoriesContext* context = FContext;
    if (!context && DM1())
        context = DM1()->MainContext();
    return FindRecurrenceExtn(context, FExtnRQId);
}

// Looked up once: saving writes into the object that was shown.
IOxCvRecurrenceExtn& TFormRecurrenceEdit::Recurrence()
{
    if (!FEdited)
        FEdited = GetExtension();
    // The cast gives null both for a missing object and for one of another kind, so the two cases
    // end in the same exception.
    auto* recurrence = dynamic_cast<IOxCvRecurrenceExtn*>(FEdited.get());
    if (!recurrence)
        throw EOxCmdHException(QStringLiteral("TFormRecurrenceEdit: Recurrence not specified."), 300);
    return *recurrence;
}

// Reads the values of all pages, not just the visible one, so what was entered for one frequency
// is still there after switching to another and back.
TOxRecurrenceEditState TFormRecurrenceEdit::State() const
{
    TOxRecurrenceEditState state;
    // checkedId is -1 when no button is checked; that counts as 0, "No repeat". Finish below is
    // treated alike and becomes "Never ending".
    state.Frequency = std::max(FRType->checkedId(), 0);
    // Asks the other button of the pair, so with neither checked the record still holds a definite
    // variant, here every so many days. The monthly and yearly pairs do the same.
    state.DailyEveryNDays = !FRBWeekdays->isChecked();
    state.NumDays = FNumDays->value();
    state.NumWeeks = FNumWeeks->value();
    for (int i = 0; i < 7; ++i)
        state.WeekDays[i] = FDays[i]->isChecked();
    state.MonthlyDayInMonth = !FRBWeekday->isChecked();
    state.DateInMonth = FDateInMonth->value();
    state.NumMonths = FNumMonths->value();
    state.WeekInMonth = FWeekInMonth->currentIndex();
    state.Weekday = FWeekday->currentIndex();
    state.NumMonths2 = FNumMonths2->value();
    state.YearPeriod = FYrPeriod->value();
    state.YearlyDateInMonth = !FRBWeekInMonth->isChecked();
    state.Month1 = FMonth1->currentIndex();
    state.MonthDate = FMonthDate->value();
    // The limit travels with the record, so a State and ShowState round trip keeps it.
    state.MonthDateMax = FMonthDate->maximum();
    state.WeekInMonthYr = FWeekInMonthYr->currentIndex();
    state.WeekdayYr = FWeekdayYr->currentIndex();
    state.Month2 = FMonth2->currentIndex();
    state.StartDate = FStartDate->date();
    state.Finish = std::max(FFinish->checkedId(), 0);
    state.NumOccurrences = FOccurrences->value();
    state.FinishDate = FFinishDate->date();
    return state;
}

// The record must have a Frequency from 0 to 4 and a Finish from 0 to 2, as the buttons looked up
// by these ids are used without a null test. Spin boxes pull other numbers into their range, so a
// NumDays of 0 shows as 1.
void TFormRecurrenceEdit::ShowState(const TOxRecurrenceEditState& state)
{
    FShowing = true;
    FRType->button(state.Frequency)->setChecked(true);
    FHolder->setCurrentIndex(state.Frequency);
    FHolder->setEnabled(state.Frequency != 0);
    (state.DailyEveryNDays ? FRBNumDays : FRBWeekdays)->setChecked(true);
    FNumDays->setValue(state.NumDays);
    FNumWeeks->setValue(state.NumWeeks);
    for (int i = 0; i < 7; ++i)
        FDays[i]->setChecked(state.WeekDays[i]);
    (state.MonthlyDayInMonth ? FRBDateInMonth : FRBWeekday)->setChecked(true);
    FDateInMonth->setValue(state.DateInMonth);
    FNumMonths->setValue(state.NumMonths);
    FWeekInMonth->setCurrentIndex(state.WeekInMonth);
    FWeekday->setCurrentIndex(state.Weekday);
    FNumMonths2->setValue(state.NumMonths2);
    FYrPeriod->setValue(state.YearPeriod);
    (state.YearlyDateInMonth ? FRBDateInMonthYr : FRBWeekInMonth)->setChecked(true);
    FMonth1->setCurrentIndex(state.Month1);
    // The limit goes first: with 28 left over from February, setting 31 for a month of 31 days
    // would be cut down to 28.
    FMonthDate->setMaximum(state.MonthDateMax);
    FMonthDate->setValue(state.MonthDate);
    FWeekInMonthYr->setCurrentIndex(state.WeekInMonthYr);
    FWeekdayYr->setCurrentIndex(state.WeekdayYr);
    FMonth2->setCurrentIndex(state.Month2);
    // An invalid start date shows as today. This comes before the finish date, which falls back on
    // the date shown here.
    FStartDate->setDate(state.StartDate.isValid() ? state.StartDate : QDate::currentDate());
    FFinish->button(state.Finish)->setChecked(true);
    FOccurrences->setValue(state.NumOccurrences);
    FFinishDate->setDate(state.FinishDate.isValid() ? state.FinishDate : FStartDate->date());
    // From here on changes count as the user's again. UpdateEnabling emits no value changes, so it
    // can follow safely after the flag is cleared.
    FShowing = false;
    UpdateEnabling();
}

// Works from what the controls show at this moment, so it must run after a change has been made,
// not before.
void TFormRecurrenceEdit::UpdateEnabling()
{
    const TOxRecurrenceEditState state = State();
    FStartDate->setEnabled(TOxRecurrenceEditRules::StartEnabled(state));
    // Follows the same rule as the start date. A disabled box also disables the fields in it,
    // whatever the next two lines set for them.
    FFinishGroup->setEnabled(TOxRecurrenceEditRules::StartEnabled(state));
    FOccurrences->setEnabled(TOxRecurrenceEditRules::OccurrencesEnabled(state));
    FFinishDate->setEnabled(TOxRecurrenceEditRules::FinishDateEnabled(state));
}

// Called by a click on a frequency button, whose id is the frequency itself.
void TFormRecurrenceEdit::FrequencyChanged(int frequency)
{
    Apply([frequency](auto& state) { TOxRecurrenceEditRules::SetFrequency(state, frequency); });
}

// Leaves allow untouched when the record is in order, so a refusal made before stays in force.
void TFormRecurrenceEdit::Validate(bool& allow)
{
    const auto error = TOxRecurrenceEditRules::Validate(State());
    if (error == TOxRecurrenceEditRules::TError::None)
        return;
    allow = false;
    OxMessageDlg(TOxRecurrenceEditRules::ErrorText(error), mtError, mbOK);
    // A missing weekday takes the user to the Monday box, if it can take the focus; it is disabled
    // together with FHolder when there is no repeat.
    if (error == TOxRecurrenceEditRules::TError::NoWeekday && FDays[0]->isEnabled())
        FDays[0]->setFocus();
}

// Recurrence answers the object kept since the dialog was initialised, so the values go back to
// where they were loaded from, even if the id would now find another one.
void TFormRecurrenceEdit::Update()
{
    TOxRecurrenceEditRules::Save(State(), Recurrence());
}
#include "moc_OxFormRecurrenceEdit.cpp"
