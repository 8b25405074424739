/*
 * Tests the recurrence dialog, first on extensions without a repository and then on ones stored by
 * the local agent. The dialog gets its recurrence before show(), either as an object through
 * SetExtension() or by context and id, and show() loads it into the controls. A confirmed OK
 * writes the controls back through the extension's setters; for a stored extension these queue the
 * change until Commit(). The agent tests then reload the task, so they compare what was stored and
 * not what the dialog held.
 */
#include "OxFormRecurrenceEdit.h"
#include "OxUPrompt.h"

#include "OxUCvRecurrenceExtn.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"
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

// Reports a missing child by its name before returning, since the callers use the pointer at once.
template <class T> T* Child(QWidget* form, const char* name)
{
    T* child = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A recurrence extension of no repository, as a caller hands over a new one.
std::shared_ptr<TOxCvRecurrenceExtn> NewRecurrence()
{
    auto extension = std::make_shared<TOxCvRecurrenceExtn>(nullptr, nullptr);
    // There is no repository to load from, so the extension is marked as loaded by hand.
    extension->SetLoaded(true);
    return extension;
}

TEST(OxFormRecurrenceEdit, EditsAWeeklyRecurrenceIntoAYearlyOne)
{
    TOxScriptedPrompter prompter;
    const auto fields = NewRecurrence();
    fields->SetRecurrenceType(OxRecurrenceWeekly);
    fields->SetInterval(3);
    // The days are a bit mask in which bit 1 is Monday, so 1 << 1 = 2 checks CBMonday alone.
    fields->SetDaysOfWeek(1 << 1);
    fields->SetStartDate(TOxDateTime::FromDate(QDate(2026, 1, 5)));
    fields->SetFinishType(OxRecurrenceFinishAfter);
    fields->SetNumOccurrences(10);
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    form->SetExtension(fields);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    EXPECT_EQ(Child<QStackedWidget>(form.get(), "PnlRTypeHolder")->currentWidget()->objectName(), "PnlWeekly");
    EXPECT_EQ(Child<QSpinBox>(form.get(), "NumWeeksEdit")->value(), 3);
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "CBMonday")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(form.get(), "FinNumOccurEdit")->value(), 10);
    // Finishing after a number of occurrences enables the count and leaves the finish date
    // disabled.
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
    EXPECT_EQ(fields->GetDaysOfWeek(), 1 << 1); // nothing written before validation passes

    // Yearly: "Every" is checked with the first month; February lowers day 31 to 29.
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG4"), Qt::LeftButton);
    EXPECT_EQ(Child<QStackedWidget>(form.get(), "PnlRTypeHolder")->currentWidget()->objectName(), "PnlYearly");
    EXPECT_TRUE(Child<QRadioButton>(form.get(), "RBDateInMonthYr")->isChecked());
    EXPECT_EQ(Child<QComboBox>(form.get(), "CBMonth1")->currentIndex(), 0);
    Child<QSpinBox>(form.get(), "MonthDateEdit")->setValue(31);
    auto* month = Child<QComboBox>(form.get(), "CBMonth1");
    month->setCurrentIndex(1);
    // Setting the index in code does not emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is sent by hand. Index 1 is February, and the day goes from 31 down to
    // 29, the most that month can have.
    Q_EMIT month->activated(1);
    EXPECT_EQ(Child<QSpinBox>(form.get(), "MonthDateEdit")->value(), 29);
    OxSaveScreenshot(form.get(), QStringLiteral("FormRecurrenceEdit_Yearly"));

    // The weekly page still has no day checked, but OK passes now, because the weekly rule does
    // not apply to a yearly recurrence.
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_EQ(fields->GetRecurrenceType(), OxRecurrenceYearly);
    EXPECT_EQ(fields->GetRecurrenceSubtype(), OxRecurrenceSubtypeDayOfMonth);
    // The combo box counts from 0 and the extension from 1, so index 1 is stored as month 2.
    EXPECT_EQ(fields->GetMonth(), 2);
    EXPECT_EQ(fields->GetDayOfMonth(), 29);
}

TEST(OxFormRecurrenceEdit, NoRepeatDisablesStartAndFinish)
{
    TOxScriptedPrompter prompter;
    const auto fields = NewRecurrence();
    fields->SetRecurrenceType(OxRecurrenceDaily);
    fields->SetInterval(2);
    fields->SetStartDate(TOxDateTime::FromDate(QDate(2026, 2, 1)));
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    form->SetExtension(fields);
    form->show();
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG0"), Qt::LeftButton);
    EXPECT_FALSE(Child<QDateEdit>(form.get(), "StartDateEdit")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(form.get(), "FinishRG")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    EXPECT_EQ(fields->GetRecurrenceType(), OxRecurrenceNone);
    // Choosing no repeat changes the type, but the start date set before is still there.
    EXPECT_EQ(fields->GetStartDate(), TOxDateTime::FromDate(QDate(2026, 2, 1)));
}

TEST(OxFormRecurrenceEdit, WithoutARecurrenceTheShowFails)
{
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    // EXPECT_THROW would check only the exception's type. The catch also reads the code, which is
    // 300 when neither an extension nor an id was set before show().
    try {
        form->show();
        FAIL() << "no exception";
    } catch (const EOxCmdHException& error) {
        EXPECT_EQ(error.ErrorCode(), 300);
    }
}

// The dialog over recurrences stored by the local agent: the main context is
// the fixture's, and the repositories controller knows its one repository.
class RecurrenceDialogOverAgent : public AgentItemTest {
protected:
    // Knows just the fixture's repository and gives null for other ids, which is how the dialog
    // meets a repository that is not open.
    class Controller : public TOxCvRepositoriesCtlr {
    public:
        explicit Controller(RecurrenceDialogOverAgent& test)
            : FTest(test)
        {
        }
        TOxInfoSvcs* FindInfoSvcs(const QString& id) override
        {
            // The pointer is read from the fixture at each call and not kept, so it stays right if
            // Reopen() replaces the services. The fixture remains the owner.
            return id == FTest.reposId ? FTest.infoSvcs.get() : nullptr;
        }
        QString GetDefaultRepositoryId() override { return FTest.reposId; }

    private:
        RecurrenceDialogOverAgent& FTest;
    };

    // Both classes are registered before the base fixture sets up its repository, so they are
    // known before items are made or read. The controller comes last, when the services it hands
    // out exist.
    void SetUp() override
    {
        RegisterCvTaskItemClass();
        RegisterCvRecurrenceExtnClass();
        AgentItemTest::SetUp();
        SetRepositoriesCtlr(&controller);
    }
    void TearDown() override
    {
        // The global pointer is cleared before the base fixture goes down, so that nobody reaches
        // the services through the controller while they are being taken apart.
        SetRepositoriesCtlr(nullptr);
        AgentItemTest::TearDown();
    }

    // Returns null if the item has no recurrence. The result is a plain pointer without ownership,
    // so callers keep the item in a local variable while they use it.
    static IOxCvRecurrenceExtn* RecurrenceOf(IOxCvItem& item)
    {
        // The argument is a mask of extension types, one bit for each; with the recurrence bit
        // alone set, the first entry is already the one wanted.
        const auto extensions = item.GetExtensionsIterator(1u << OxExtnTypeRecurrence);
        extensions->First();
        return extensions->IsDone() ? nullptr : dynamic_cast<IOxCvRecurrenceExtn*>(extensions->GetCurrent().get());
    }

    // A task repeating every 2 weeks on Monday and Wednesday, five times,
    // stored; then a restart, so the dialog reads it from the file.
    void StoreWeeklyTask()
    {
        const auto task = NewItem(OxItemTypeTask);
        const auto extension = NewExtension(OxExtnTypeRecurrence);
        task->GetExtensions().Add(extension);
        auto* recurrence = dynamic_cast<IOxCvRecurrenceExtn*>(extension.get());
        recurrence->SetRecurrenceType(OxRecurrenceWeekly);
        recurrence->SetInterval(2);
        // Bits 1 and 3, 2 + 8 = 10, are Monday and Wednesday.
        recurrence->SetDaysOfWeek((1 << 1) | (1 << 3));
        recurrence->SetStartDate(TOxDateTime::FromDate(QDate(2026, 3, 2)));
        recurrence->SetFinishType(OxRecurrenceFinishAfter);
        recurrence->SetNumOccurrences(5);
        Commit();
        // The ids are taken before the restart; afterwards the task and its extension are reached
        // through them and no longer through these objects.
        taskId = task->GetId();
        extnId = extension->GetId();
        Reopen();
    }

    // The context and the id must both be set before show(), which does the look-up and throws if
    // it finds no recurrence.
    std::unique_ptr<TFormRecurrenceEdit> ShowForStored()
    {
        std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
        form->SetContext(context.get());
        form->SetExtnRQId(MakeRQId(reposId, extnId));
        form->show();
        return form;
    }

    // Gets a reference to a fixture that is still under construction, which is fine because the
    // constructor only stores it.
    Controller controller { *this };
    TOxScriptedPrompter prompter;
    QString taskId;
    QString extnId;
};

TEST_F(RecurrenceDialogOverAgent, AStoredRecurrenceIsEditedInPlaceAndReadBackFromTheFile)
{
    StoreWeeklyTask();
    auto form = ShowForStored();
    EXPECT_EQ(Child<QStackedWidget>(form.get(), "PnlRTypeHolder")->currentWidget()->objectName(), "PnlWeekly");
    EXPECT_EQ(Child<QSpinBox>(form.get(), "NumWeeksEdit")->value(), 2);
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "CBMonday")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form.get(), "CBTuesday")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form.get(), "CBWednesday")->isChecked());
    EXPECT_EQ(Child<QDateEdit>(form.get(), "StartDateEdit")->date(), QDate(2026, 3, 2));
    EXPECT_EQ(Child<QSpinBox>(form.get(), "FinNumOccurEdit")->value(), 5);

    // The last weekend day of every second month.
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG3"), Qt::LeftButton);
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RBWeekday"), Qt::LeftButton);
    // Both indexes are positions in the lists: 4 comes back as OxRecurrenceLastWeek and 8 as
    // OxRecurrenceAnyWeekendDay. An entry inserted ahead of them would shift the meaning of these
    // numbers.
    Child<QComboBox>(form.get(), "CBWeekInMonth")->setCurrentIndex(4);
    Child<QComboBox>(form.get(), "CBWeekday")->setCurrentIndex(8);
    Child<QSpinBox>(form.get(), "NumMonthsEdit2")->setValue(2);
    OxSaveScreenshot(form.get(), QStringLiteral("FormRecurrenceEdit_MonthlyStored"));
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    ASSERT_EQ(form->ModalResult(), mrOk);
    EXPECT_EQ(PendingCount(), 1) << "the setters queue the extension in the main context's session";
    Commit();

    const auto task = Reload(taskId);
    ASSERT_NE(task, nullptr);
    IOxCvRecurrenceExtn* stored = RecurrenceOf(*task);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetRecurrenceType(), OxRecurrenceMonthly);
    EXPECT_EQ(stored->GetRecurrenceSubtype(), OxRecurrenceSubtypeNthWeekday);
    EXPECT_EQ(stored->GetWeekOfMonth(), OxRecurrenceLastWeek);
    EXPECT_EQ(stored->GetDayOfWeek(), OxRecurrenceAnyWeekendDay);
    EXPECT_EQ(stored->GetInterval(), 2);
    // The start date and the finish rule were not touched in the dialog, so they must survive the
    // change from weekly to monthly.
    EXPECT_EQ(stored->GetStartDate(), TOxDateTime::FromDate(QDate(2026, 3, 2)));
    EXPECT_EQ(stored->GetFinishType(), OxRecurrenceFinishAfter);
    EXPECT_EQ(stored->GetNumOccurrences(), 5);
}

TEST_F(RecurrenceDialogOverAgent, CancelLeavesTheStoredRecurrenceAsItWas)
{
    StoreWeeklyTask();
    auto form = ShowForStored();
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG1"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnCancel"), Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrCancel);
    // Nothing pending and an unmodified extension show that the click on another type changed only
    // the dialog's controls.
    EXPECT_EQ(PendingCount(), 0);
    const auto extension = infoSvcs->GetExtension(Session(), extnId);
    EXPECT_FALSE(extension->IsModified());
    EXPECT_EQ(dynamic_cast<IOxCvRecurrenceExtn&>(*extension).GetRecurrenceType(), OxRecurrenceWeekly);
}

TEST_F(RecurrenceDialogOverAgent, ANewRecurrenceIsFilledForTheCallerToAttach)
{
    const auto task = NewItem(OxItemTypeTask);
    // The task is stored without a recurrence first, so whatever is reloaded later came with the
    // second commit.
    Commit();
    const auto extension = NewExtension(OxExtnTypeRecurrence);
    std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
    form->SetExtension(extension);
    form->show();
    // A new extension has no type yet, so the dialog opens on the choice for no repeat.
    EXPECT_TRUE(Child<QRadioButton>(form.get(), "RTypeRG0")->isChecked());
    QTest::mouseClick(Child<QRadioButton>(form.get(), "RTypeRG1"), Qt::LeftButton);
    Child<QSpinBox>(form.get(), "NumDaysEdit")->setValue(3);
    Child<QDateEdit>(form.get(), "StartDateEdit")->setDate(QDate(2026, 4, 1));
    QTest::mouseClick(Child<QPushButton>(form.get(), "btnOK"), Qt::LeftButton);
    ASSERT_EQ(form->ModalResult(), mrOk);
    // The dialog only fills the extension. Attaching it to the task is left to the caller and
    // happens after OK, so a cancelled dialog would leave the task untouched.
    task->GetExtensions().Add(extension);
    Commit();

    const auto reloaded = Reload(task->GetId());
    IOxCvRecurrenceExtn* stored = RecurrenceOf(*reloaded);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetRecurrenceType(), OxRecurrenceDaily);
    // The test never picked a subtype: counting every N days is what the daily page starts with,
    // and the 3 in NumDaysEdit becomes the interval.
    EXPECT_EQ(stored->GetRecurrenceSubtype(), OxRecurrenceSubtypeEveryNDays);
    EXPECT_EQ(stored->GetInterval(), 3);
    EXPECT_EQ(stored->GetStartDate(), TOxDateTime::FromDate(QDate(2026, 4, 1)));
}

TEST_F(RecurrenceDialogOverAgent, AnRQIdThatFindsNoRecurrenceFailsTheShow)
{
    StoreWeeklyTask();
    const auto folder = NewItem(0);
    Commit();
    struct TCase {
        const char* Name;
        TOxRQId RQId;
        int Code;
    };
    // The codes tell two failures apart: 103 when the controller has no services for the
    // repository, 106 when the services are there but the id is not that of a recurrence. The id
    // of an existing folder counts as the second kind.
    const TCase cases[] = {
        { "repository not open", MakeRQId(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), extnId), 103 },
        { "no such extension", MakeRQId(reposId, NewGUIDString()), 106 },
        { "an item's id", MakeRQId(reposId, folder->GetId()), 106 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a dialog of its own, so a failed show() cannot affect the next one.
        std::unique_ptr<TFormRecurrenceEdit> form(TFormOxBase::Create<TFormRecurrenceEdit>());
        form->SetContext(context.get());
        form->SetExtnRQId(c.RQId);
        try {
            form->show();
            // ADD_FAILURE() records the miss and lets the loop go on, whereas FAIL() would leave
            // the test and skip the remaining cases.
            ADD_FAILURE() << "no exception";
        } catch (const EOxCmdHException& error) {
            EXPECT_EQ(error.ErrorCode(), c.Code);
        }
    }
}

} // namespace
