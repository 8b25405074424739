/*
 * Checks the shared form classes by driving small sample forms with simulated clicks and keys. The
 * plain form covers creation, modal results, title reports and Escape; the dialog covers the order
 * of its initialize, validate, update and cancel events; the wizard covers moving between pages
 * and finishing. Forms are made through TFormOxBase::Create, which also runs InitializeForm. Event
 * handlers are set on the form's DlgConfig before it is shown, and the tests judge by what those
 * handlers recorded.
 */
#include "OxDlgConf.h"
#include "OxFormBase.h"
#include "OxFormDlgBase.h"
#include "OxFormWizardBase.h"
#include "OxUPrompt.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Counts its initialisations, showings and destructions, and can be told to fail its
// initialisation.
class TPlainForm : public TFormOxBase {
public:
    explicit TPlainForm(bool failInitialize = false)
        : FFailInitialize(failInitialize)
    {
    }
    int Initialized = 0;
    int Shown = 0;
    // Static, so that it can still be read once the form is gone. It adds up over the tests of a
    // run, so a test compares it with the value it started from.
    inline static int Destroyed = 0;
    ~TPlainForm() override { ++Destroyed; }

protected:
    void InitializeForm() override
    {
        ++Initialized;
        // Thrown after the count and out of a virtual call made during Create, so the object is
        // fully constructed by then.
        if (FFailInitialize)
            throw std::runtime_error("no texts");
    }
    void showEvent(QShowEvent* event) override
    {
        ++Shown;
        TFormOxBase::showEvent(event);
    }

private:
    bool FFailInitialize;
};

// A small dialog of the kind the program has many of: one name to edit, on
// two pages, with Apply.
class TNameDialog : public TFormOxDlgBase {
public:
    TNameDialog()
        : TFormOxDlgBase(nullptr, true, true)
    {
        setWindowTitle(QStringLiteral("Topic Properties"));
        auto* general = new QWidget;
        auto* layout = new QFormLayout(general);
        Name = new QLineEdit(general);
        Name->setObjectName(QStringLiteral("edtName"));
        layout->addRow(QStringLiteral("&Name:"), Name);
        Pages()->addTab(general, QStringLiteral("General"));
        Pages()->addTab(new QLabel(QStringLiteral("Nothing here yet")), QStringLiteral("Security"));
        resize(360, 200);
    }
    QLineEdit* Name;
};

template <class T> T* Find(QWidget* form, const char* name)
{
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    // The ASSERT macros need a function returning void, so a missing child is reported with EXPECT
    // and its name.
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(OxFormBase, AFormThatMayNotShowAnswersCancelWithoutShowing)
{
    std::unique_ptr<TPlainForm> form(TFormOxBase::Create<TPlainForm>());
    EXPECT_EQ(form->Initialized, 1);
    EXPECT_TRUE(form->AllowShow());
    form->SetAllowShow(false);
    // ShowModal returns at once here; no one has to close the form.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(form->Shown, 0);
    EXPECT_FALSE(form->isVisible());

    form->SetAllowShow(true);
    // Arranged before ShowModal, since that call does not return until a modal result is set.
    OxWhenModal([&] { form->SetModalResult(mrOk); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(form->Shown, 1);
}

TEST(OxFormBase, AFailingInitialisationFailsTheCreation)
{
    const int destroyedBefore = TPlainForm::Destroyed;
    EXPECT_THROW(TFormOxBase::Create<TPlainForm>(true), std::runtime_error);
    // The caller never gets a pointer to the failed form, so Create has to delete it; one more
    // destruction proves that it did.
    EXPECT_EQ(TPlainForm::Destroyed, destroyedBefore + 1);
}

TEST(OxFormBase, TitleChangesAreReportedUntilTheFormCloses)
{
    std::unique_ptr<TPlainForm> form(TFormOxBase::Create<TPlainForm>());
    QSignalSpy spy(form.get(), &TFormOxBase::TitleChanged);
    form->show();
    form->setWindowTitle(QStringLiteral("Keywords"));
    // One change of title gives one report, with the form itself as the argument.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<TFormOxBase*>(), form.get());
    // On a window of its own Escape closes the form with mrCancel, even when it was shown without
    // ShowModal.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrCancel);
    form->setWindowTitle(QStringLiteral("Closing"));
    // The count stays at 1: the change made after closing is not reported.
    EXPECT_EQ(spy.count(), 1);
}

TEST(OxFormBase, ADockedFormIgnoresEscape)
{
    QWidget host;
    TPlainForm* form = TFormOxBase::Create<TPlainForm>();
    // The host owns the form from here on and deletes it at the end of the test, so no smart
    // pointer holds it.
    form->setParent(&host);
    // As a plain child widget the form counts as docked. Changing the flags can hide a widget, so
    // it is shown afterwards.
    form->setWindowFlags(Qt::Widget);
    host.show();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->IsClosing());
}

// Gives each test a fresh dialog whose handlers write their names to the log and copy the name
// between the edit and stored, which stands for the edited data.
class OxFormDlgBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.reset(TFormOxBase::Create<TNameDialog>());
        config = dialog->DlgConfig();
        // Set only after Create has returned, yet the log still gets its entry: the dialog raises
        // this event later, by the time it is in view.
        config->OnInitialize = [this](QObject* sender) {
            log << QStringLiteral("initialize");
            EXPECT_EQ(sender, dialog.get());
            dialog->Name->setText(stored);
        };
        config->OnValidate = [this](QObject*, bool& allow) {
            log << QStringLiteral("validate");
            // A name of blanks alone counts as empty and is refused.
            allow = !dialog->Name->text().trimmed().isEmpty();
        };
        config->OnUpdate = [this](QObject*) {
            log << QStringLiteral("update");
            stored = dialog->Name->text();
        };
    }

    void Show()
    {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    std::unique_ptr<TNameDialog> dialog;
    TOxDlgConfig* config = nullptr;
    QString stored = QStringLiteral("Physics");
    QStringList log;
};

TEST_F(OxFormDlgBase, ARefusingValidatorKeepsTheDialogOpenAndSkipsTheUpdate)
{
    Show();
    EXPECT_EQ(dialog->Name->text(), QStringLiteral("Physics"));
    // The fixture sets no OnHelp, and the button shows only when there is one.
    EXPECT_FALSE(Find<QPushButton>(dialog.get(), "btnHelp")->isVisible()) << "nobody answers help";
    OxSaveScreenshot(dialog.get(), QStringLiteral("FormDlgBase"));

    dialog->Name->clear();
    QTest::mouseClick(Find<QPushButton>(dialog.get(), "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    // The refused OK stops after validate: nothing was stored and the dialog is still open.
    EXPECT_EQ(log, QStringList({ "initialize", "validate" }));

    QTest::keyClicks(dialog->Name, QStringLiteral("Chemistry"));
    QTest::mouseClick(Find<QPushButton>(dialog.get(), "btnOK"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), mrOk);
    EXPECT_EQ(stored, QStringLiteral("Chemistry"));
    // The second OK validates anew and only then updates; the initialisation is not repeated.
    EXPECT_EQ(log, QStringList({ "initialize", "validate", "validate", "update" }));
}

TEST_F(OxFormDlgBase, ApplyUpdatesAndStaysOpen)
{
    Show();
    QPushButton* apply = Find<QPushButton>(dialog.get(), "btnApply");
    EXPECT_FALSE(apply->isEnabled());
    dialog->Name->setText(QStringLiteral("Biology"));
    // Apply starts disabled, and the test enables it itself, as a dialog does once something has
    // changed.
    dialog->SetApplyEnabled(true);
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(stored, QStringLiteral("Biology"));
    // A successful Apply disables the button again until the next change.
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(OxFormDlgBase, CancellingAsksTheCancelEventOnceWhicheverWayTheUserCancels)
{
    bool allowCancel = false;
    int asked = 0;
    config->OnCancel = [&](QObject*, bool& allow) {
        ++asked;
        allow = allowCancel;
    };
    Show();
    // The button, Escape and closing the window all lead to the same cancel event. Each is
    // refused, so the dialog stays open for the next one, and three attempts make exactly three
    // questions.
    QTest::mouseClick(Find<QPushButton>(dialog.get(), "btnCancel"), Qt::LeftButton);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(asked, 3);

    allowCancel = true;
    QTest::mouseClick(Find<QPushButton>(dialog.get(), "btnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->IsCancelled());
    EXPECT_EQ(dialog->result(), mrCancel);
    // The agreed cancel asks once more, not a second time while the window closes.
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(log.contains("update"));
}

TEST_F(OxFormDlgBase, WithoutACancelEventEscapeClosesAtOnce)
{
    Show();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), mrCancel);
}

TEST_F(OxFormDlgBase, APageChangeCanBeRefusedAndHelpNamesThePage)
{
    QList<int> helped;
    config->OnHelp = [&](QObject*, int page) { helped << page; };
    // Refuses only the second page, and only while stored is empty. The index of the page being
    // left is not used.
    config->OnPageChanging
        = [&](QObject*, int, int newPage, bool& allow) { allow = newPage != 1 || !stored.isEmpty(); };
    Show();
    EXPECT_TRUE(Find<QPushButton>(dialog.get(), "btnHelp")->isVisible());
    // Emptied only after showing, because the initialize handler reads stored.
    stored.clear();
    dialog->Pages()->setCurrentIndex(1);
    // The refused change leaves the tab widget on the first page, even though it was made in code
    // and not by a click.
    EXPECT_EQ(dialog->Pages()->currentIndex(), 0);
    stored = QStringLiteral("x");
    dialog->Pages()->setCurrentIndex(1);
    EXPECT_EQ(dialog->Pages()->currentIndex(), 1);
    OxSaveScreenshot(dialog.get(), QStringLiteral("FormDlgBase_SecondPage"));
    QTest::mouseClick(Find<QPushButton>(dialog.get(), "btnHelp"), Qt::LeftButton);
    // Help is told the zero-based index of the page in view, here the second.
    EXPECT_EQ(helped, QList<int>({ 1 }));
}

} // namespace

namespace {

class TExportWizard : public TFormOxWizardBase {
public:
    TExportWizard()
    {
        setWindowTitle(QStringLiteral("Export Wizard"));
        for (const char* text : { "Choose the items to export.", "Choose the file.", "Options.", "Ready." }) {
            auto* page = new QLabel(QString::fromLatin1(text));
            // PageCount is read before the page is added, so the names run from page0 to page3.
            page->setObjectName(QStringLiteral("page%1").arg(PageCount()));
            page->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            AddPage(page);
        }
        resize(420, 220);
    }
};

TEST(OxFormWizardBase, FinishFollowsTheFirstOptionalPageAndTheFrameCountsThePages)
{
    std::unique_ptr<TExportWizard> wizard(TFormOxBase::Create<TExportWizard>());
    TOxDlgConfig* config = wizard->DlgConfig();
    // Zero-based: the third and fourth pages may be skipped, so Finish is enabled from index 2 on.
    config->FirstOptionalPage = 2;
    bool fileChosen = false;
    // Only leaving page 1 depends on the chosen file; moving on from page 0 is free.
    config->OnPageChanging = [&](QObject*, int oldPage, int, bool& allow) { allow = oldPage != 1 || fileChosen; };
    int updates = 0;
    config->OnUpdate = [&](QObject*) { ++updates; };
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));

    auto* next = Find<QPushButton>(wizard.get(), "btnNext");
    auto* finish = Find<QPushButton>(wizard.get(), "btnFinish");
    auto* frame = Find<QGroupBox>(wizard.get(), "gbFrame");
    EXPECT_EQ(frame->title(), QStringLiteral(" Page 1 of 4 "));
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(wizard.get(), "btnBack")->isEnabled());

    QTest::mouseClick(next, Qt::LeftButton);
    // The first click goes from page 0 to 1; this one is refused and leaves the wizard on 1.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard->CurrentPage(), 1) << "the file is not chosen yet";
    fileChosen = true;
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard->CurrentPage(), 2);
    EXPECT_TRUE(finish->isEnabled());
    // The title counts from one, so index 2 reads as page 3.
    EXPECT_EQ(frame->title(), QStringLiteral(" Page 3 of 4 "));
    OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizardBase"));

    // Finishes without ever visiting the last page; the update still runs, once.
    QTest::mouseClick(finish, Qt::LeftButton);
    EXPECT_EQ(wizard->result(), mrOk);
    EXPECT_EQ(updates, 1);
}

} // namespace
