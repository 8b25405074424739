#include "OxFormRecurrenceEdit.h"
#include "OxUPrompt.h"

#include "OxUCvServices.h"
#include "support/OxTestPrompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

template <class T> T* Child(QWidget* form, const char* name)
{
    T* child = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(OxFormRecurrenceEdit, EditsAWeeklyRecurrenceIntoAYearlyOne)
{
    TOxScriptedPrompter prompter;
    TOxRecurrenceFields fields;
    fields.RecurrenceType = 2;
    fields.Interval = 3;
    fields.DaysOfWeek = 1 << 1;
    fields.StartDate = TOxDateTime::FromDate(QDate(2026, 1, 5));
    fields.FinishType = 1;
    fields.NumOccurrences = 10;
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    form->SetFields(&fields);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    EXPECT_EQ(Child<QStackedWidget>(form.get(), "PnlRTypeHolder")->currentWidget()->objectName(), "PnlWeekly");
    EXPECT_EQ(Child<QSpinBox>(form.get(), "NumWeeksEdit")->value(), 3);
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "CBMonday")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(form.get(), "FinNumOccurEdit")->value(), 10);
    EXPECT_TRUE(Child<QSpinBox>(form.get(), "FinNumOccurEdit")->isEnabled());
    EXPECT_FALSE(Child<QDateEdit>(form.get(), "FinishDateEdit")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(form.get(), "btnHelp")->isVisible());
    OxSaveScreenshot(form.get(), QStringLiteral("FormRecurrenceEdit_Weekly"));

    // Unchecking the only day cannot be confirmed.
    QTest::mouseClick(Child<QCheckBox>(form.get(), "CBMonday"), Qt::LeftButton);
    prompter.Answer(mrOk);
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Text, "At least one day of the week must be checked.");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(fields.DaysOfWeek, 1 << 1); // nothing written before validation passes

    // Yearly: "Every" is checked with the first month; February lowers day 31 to 29.
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG4"), Qt::LeftButton);
    EXPECT_EQ(Child<QStackedWidget>(form.get(), "PnlRTypeHolder")->currentWidget()->objectName(), "PnlYearly");
    EXPECT_TRUE(Child<QRadioButton>(form.get(), "RBDateInMonthYr")->isChecked());
    EXPECT_EQ(Child<QComboBox>(form.get(), "CBMonth1")->currentIndex(), 0);
    Child<QSpinBox>(form.get(), "MonthDateEdit")->setValue(31);
    auto* month = Child<QComboBox>(form.get(), "CBMonth1");
    month->setCurrentIndex(1);
    Q_EMIT month->activated(1);
    EXPECT_EQ(Child<QSpinBox>(form.get(), "MonthDateEdit")->value(), 29);
    OxSaveScreenshot(form.get(), QStringLiteral("FormRecurrenceEdit_Yearly"));

    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_EQ(fields.RecurrenceType, 4);
    EXPECT_EQ(fields.Subtype, 2);
    EXPECT_EQ(fields.Month, 2);
    EXPECT_EQ(fields.DayOfMonth, 29);
}

TEST(OxFormRecurrenceEdit, NoRepeatDisablesStartAndFinish)
{
    TOxScriptedPrompter prompter;
    TOxRecurrenceFields fields;
    fields.RecurrenceType = 1;
    fields.Interval = 2;
    fields.StartDate = TOxDateTime::FromDate(QDate(2026, 2, 1));
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    form->SetFields(&fields);
    form->show();
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG0"), Qt::LeftButton);
    EXPECT_FALSE(Child<QDateEdit>(form.get(), "StartDateEdit")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(form.get(), "FinishRG")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    EXPECT_EQ(fields.RecurrenceType, 0);
    EXPECT_EQ(fields.StartDate, TOxDateTime::FromDate(QDate(2026, 2, 1)));
}

TEST(OxFormRecurrenceEdit, WithoutARecurrenceTheShowFails)
{
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    try {
        form->show();
        FAIL() << "no exception";
    } catch (const EOxCmdHException& error) {
        EXPECT_EQ(error.ErrorCode(), 300);
    }
}

} // namespace
