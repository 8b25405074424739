// The attribute type and set dialogs and the apply-to-children question,
// driven offscreen by their object names over the real main window's
// repositories.
#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxFormCARestrictedValuesEdit.h"
#include "OxFormCAttribSetsEdit.h"
#include "OxFormCAttribTypeEdit.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxFormQueryApplyToChildItems.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvServices.h"
#include "OxUDialogsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Drives the attribute and apply-to-children dialogs offscreen and checks what they hand back. A
// form is built, given its settings and services, and set up through DlgConfig()->Initialize; the
// test then works its child widgets and reads the outcome from the form or after Accept. Replies
// to prompts are queued in the prompter before the click or key that raises them, since that call
// returns only after the prompt is answered. Dialogs that run modally get their steps through
// OxWhenModal, registered before the blocking call. The tests share the default repository and the
// main context, so types committed by one block are seen by the next.
class CAttribFormsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // Both installers run ahead of the base SetUp and Start, so the command and dialog
        // registrations are already in place while those two run.
        InstallCommandsUi();
        InstallDialogsUi();
        MainWindowTest::SetUp();
        Start();
    }

    TOxInfoSvcs* Svcs() { return GetRepositoriesCtlr()->FindInfoSvcs(GetRepositoriesCtlr()->GetDefaultRepositoryId()); }

    // Stores an attribute type through a short-lived manager on the main context and commits it,
    // so that a dialog opened later can list it. The id is read before the commit, which relies on
    // Add assigning it straight away.
    QString AddType(const QString& name, quint8 valueType)
    {
        TOxCAttribTypesMgr types(DM1()->MainContext(), Svcs());
        const QString id = types.Add(name, valueType, false, QString())->GetId();
        CommitMainUpdates();
        return id;
    }

    // Reads column 0 from top to bottom, so comparing the result with a list checks the order of
    // the rows as well as their names.
    static QStringList Names(QTreeWidget* list)
    {
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        return names;
    }

    static void Select(QTreeWidget* list, const QString& name)
    {
        // Without the clearing, a list in multi-select mode would keep earlier rows selected next
        // to the new one. A name that matches no row leaves the selection empty.
        list->clearSelection();
        for (QTreeWidgetItem* item : list->findItems(name, Qt::MatchExactly))
            item->setSelected(true);
    }
};

TEST_F(CAttribFormsTest, ListEditorTakesOneOfEachValueFromItsEditor)
{
    // Booleans: Add is ready at once; a third value is one of the two.
    {
        std::unique_ptr<TFormCARestrictedValuesEdit> form(
            TFormOxBase::Create<TFormCARestrictedValuesEdit>(nullptr, quint8(cavtBoolean)));
        // The form is not run modally here, so its dialog configuration is initialised by hand
        // before the widgets are used.
        form->DlgConfig()->Initialize(form.get());
        auto* add = form->findChild<QPushButton*>(QStringLiteral("btnAdd"));
        auto* box = qobject_cast<QCheckBox*>(form->ValueEditor());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(add->isEnabled() && add->isDefault());
        add->click();
        box->click();
        add->click();
        // Two clicks return the box to the state just added. Whatever state x it began in, the
        // adds offer x, not x and not x again, so the third is a duplicate.
        box->click();
        box->click();
        add->click();
        EXPECT_EQ(form->GetValues(), QStringLiteral("0,1"));
        // With 0 and 1 both listed no further Boolean exists, so Add has nothing left to offer.
        EXPECT_FALSE(add->isEnabled());
    }
    // Dates: Enter adds and is swallowed; the empty date adds nothing; an
    // equal date is not added twice.
    {
        std::unique_ptr<TFormCARestrictedValuesEdit> form(
            TFormOxBase::Create<TFormCARestrictedValuesEdit>(nullptr, quint8(cavtDate)));
        form->DlgConfig()->Initialize(form.get());
        auto* edit = qobject_cast<QDateTimeEdit*>(form->ValueEditor());
        ASSERT_NE(edit, nullptr);
        // isVisible() is false for a form that was never shown, so the check that Enter leaves the
        // dialog open needs this call.
        form->show();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(form->List()->count(), 0) << "the empty date";
        EXPECT_TRUE(form->isVisible()) << "Enter did not close the dialog";
        // The later date goes in first and is repeated at the end. Three entries must give two
        // values, and the 2023 date must come out ahead of the 2024 one, so the values are ordered
        // by date and not by entry.
        for (const QDate& date : { QDate(2024, 3, 5), QDate(2023, 1, 2), QDate(2024, 3, 5) }) {
            edit->setDate(date);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        EXPECT_EQ(form->GetValues(), QStringLiteral("2023-01-02,2024-03-05"));
        OxSaveScreenshot(form.get(), QStringLiteral("FormCARestrictedValuesEdit"));
        // Row 0 is the earlier date, so deleting it leaves 2024-03-05 as the one remaining value.
        form->List()->item(0)->setSelected(true);
        form->findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
        EXPECT_EQ(form->GetValues(), QStringLiteral("2024-03-05"));
        form->hide();
    }
    // An integer the spin box cannot take is refused with 986 and cleared.
    {
        std::unique_ptr<TFormCARestrictedValuesEdit> form(
            TFormOxBase::Create<TFormCARestrictedValuesEdit>(nullptr, quint8(cavtInteger)));
        form->DlgConfig()->Initialize(form.get());
        auto* spin = qobject_cast<QSpinBox*>(form->ValueEditor());
        ASSERT_NE(spin, nullptr);
        form->show();
        // setValue can pass nothing but a number, so the lone minus sign is put straight into the
        // spin box's inner line edit.
        spin->findChild<QLineEdit*>()->setText(QStringLiteral("-"));
        prompter.Answer(mrOk);
        QTest::keyClick(spin, Qt::Key_Return);
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("The value entered (-) is not valid."));
        EXPECT_EQ(form->List()->count(), 0);
        // The same form goes on to take a valid number. The result is "12" alone, so the refused
        // entry left nothing in the list.
        spin->setValue(12);
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_EQ(form->GetValues(), QStringLiteral("12"));
        form->hide();
    }
}

TEST_F(CAttribFormsTest, TypesDialogManagesAndSelects)
{
    // This id is kept because the selection block below excludes the type by id. Size is found by
    // its name, so its id is dropped.
    const QString colour = AddType(QStringLiteral("Colour"), cavtText);
    AddType(QStringLiteral("Size"), cavtInteger);

    // Manage mode: Rename through the input box, refused for a taken name.
    {
        std::unique_ptr<TFormCAttribTypesEdit> form(TFormOxBase::Create<TFormCAttribTypesEdit>(window.get()));
        // The services must be set before Initialize, because that call fills the list from them.
        form->InfoSvcs = Svcs();
        form->DlgConfig()->Initialize(form.get());
        QTreeWidget* list = form->List();
        EXPECT_EQ(Names(list), (QStringList { QStringLiteral("Colour"), QStringLiteral("Size") }));
        auto* rename = form->findChild<QPushButton*>(QStringLiteral("btnRename"));
        EXPECT_FALSE(rename->isEnabled());
        Select(list, QStringLiteral("Size"));
        EXPECT_TRUE(rename->isEnabled());
        // Two replies are queued for one click: the name for the input box, then mrOk for the
        // refusal that follows. COLOUR clashes with Colour, so names are compared without regard
        // to case.
        prompter.AnswerInput(QStringLiteral("COLOUR"));
        prompter.Answer(mrOk);
        rename->click();
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("The name must be unique and not blank"));
        // The spaces around the name are trimmed: " Width " is stored as "Width", and no further
        // message appears.
        prompter.AnswerInput(QStringLiteral(" Width "));
        rename->click();
        EXPECT_EQ(Names(list), (QStringList { QStringLiteral("Colour"), QStringLiteral("Width") }));
        OxSaveScreenshot(form.get(), QStringLiteral("FormCAttribTypesEdit"));
        // The edit dialog checks the name only once it is edited.
        Select(list, QStringLiteral("Colour"));
        // Answers the message that the taken name will raise inside the edit dialog. The steps
        // below are registered now because the click on btnEdit blocks until that dialog closes.
        prompter.Answer(mrOk);
        OxWhenModal([] {
            auto* edit = qobject_cast<TFormCAttribTypeEdit*>(QApplication::activeModalWidget());
            ASSERT_NE(edit, nullptr);
            OxSaveScreenshot(edit, QStringLiteral("FormCAttribTypeEdit"));
            auto* restrict = edit->findChild<QCheckBox*>(QStringLiteral("cbRestrictValues"));
            EXPECT_FALSE(edit->findChild<QPushButton*>(QStringLiteral("btnEditList"))->isEnabled());
            restrict->click();
            EXPECT_TRUE(edit->findChild<QPushButton*>(QStringLiteral("btnEditList"))->isEnabled());
            auto* name = edit->findChild<QLineEdit*>(QStringLiteral("edName"));
            name->selectAll();
            // "width" differs from the existing Width by case alone and is refused. Typing the
            // type's own name again afterwards is accepted, so a type does not clash with itself.
            QTest::keyClicks(name, QStringLiteral("width"));
            edit->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            EXPECT_TRUE(edit->isVisible()) << "a taken name keeps the dialog open";
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Colour"));
            edit->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        form->findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
        // One message came from renaming to COLOUR and one from typing "width"; the accepted names
        // added none.
        EXPECT_EQ(prompter.Asked.size(), 2);
        ASSERT_TRUE(form->DlgConfig()->Accept(form.get()));
    }
    // Selection mode hides the managing buttons and the excluded rows.
    {
        std::unique_ptr<TFormCAttribTypesEdit> form(TFormOxBase::Create<TFormCAttribTypesEdit>(window.get()));
        form->InfoSvcs = Svcs();
        // The modes and the excluded id are set before Initialize, which is the step that builds
        // the list.
        form->SetMultiSelect(true);
        form->SetSelectionMode(true);
        form->ExcludedIds << colour;
        form->DlgConfig()->Initialize(form.get());
        // Children of an unshown form report isVisible() as false, so without this call the checks
        // for hidden buttons would pass even if no button had been hidden.
        form->show();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Attribute Selection"));
        for (const char* name : { "btnNew", "btnRename", "btnEdit", "btnDelete" })
            EXPECT_FALSE(form->findChild<QPushButton*>(QLatin1String(name))->isVisible()) << name;
        EXPECT_EQ(Names(form->List()), QStringList { QStringLiteral("Width") });
        OxSaveScreenshot(form.get(), QStringLiteral("FormCAttribTypesEdit-selection"));
        Select(form->List(), QStringLiteral("Width"));
        ASSERT_TRUE(form->DlgConfig()->Accept(form.get()));
        // Accepting fills SelectedIds. The id of Width was not kept, so the single entry is
        // checked by being different from the excluded one.
        EXPECT_EQ(form->SelectedIds.size(), 1);
        EXPECT_NE(form->SelectedIds.value(0), colour);
        form->hide();
    }
}

TEST_F(CAttribFormsTest, SetsDialogNamesNewSetsAndReportsOnlyStoredOnes)
{
    std::unique_ptr<TFormCAttribSetsEdit> form(TFormOxBase::Create<TFormCAttribSetsEdit>(window.get()));
    form->InfoSvcs = Svcs();
    form->DlgConfig()->Initialize(form.get());
    auto* report = form->findChild<QPushButton*>(QStringLiteral("btnReportValues"));
    // The replies are taken in the order they are queued, one for each of the two clicks on New.
    prompter.AnswerInput(QStringLiteral("New Set"), false);
    prompter.AnswerInput(QStringLiteral("New Set (1)"), false);
    form->findChild<QPushButton*>(QStringLiteral("btnNew"))->click();
    form->findChild<QPushButton*>(QStringLiteral("btnNew"))->click();
    EXPECT_EQ(Names(form->List()), (QStringList { QStringLiteral("New Set"), QStringLiteral("New Set (1)") }));
    EXPECT_FALSE(report->isEnabled()) << "a new set has nothing stored to report";
    OxSaveScreenshot(form.get(), QStringLiteral("FormCAttribSetsEdit"));
    ASSERT_TRUE(form->DlgConfig()->Accept(form.get()));
    // A separate manager loads the sets again, so the count of 2 comes from what Accept stored and
    // not from the rows of the dialog.
    TOxCAttribSetTypesMgr sets(DM1()->MainContext(), Svcs());
    sets.Load();
    EXPECT_EQ(sets.GetCount(), 2);

    // A second form lists the same set as a stored one, and selecting it now enables the report
    // that was disabled while the set was new.
    std::unique_ptr<TFormCAttribSetsEdit> again(TFormOxBase::Create<TFormCAttribSetsEdit>(window.get()));
    again->InfoSvcs = Svcs();
    again->DlgConfig()->Initialize(again.get());
    Select(again->List(), QStringLiteral("New Set"));
    EXPECT_TRUE(again->findChild<QPushButton*>(QStringLiteral("btnReportValues"))->isEnabled());
}

TEST_F(CAttribFormsTest, QuestionWaitsForAChoiceInItsNumber)
{
    const struct {
        bool Plural;
        QString Only;
        QString Including;
    } cases[] = {
        { false, QStringLiteral("Apply operation to this item only"),
            QStringLiteral("Apply operation to this item and all subfolders and items") },
        { true, QStringLiteral("Apply operation to these items only"),
            QStringLiteral("Apply operation to these items and all subfolders and items") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Plural ? "plural" : "singular");
        std::unique_ptr<TFormQueryApplyToChildItems> form(TFormOxBase::Create<TFormQueryApplyToChildItems>());
        form->SetPlural(c.Plural);
        // The ampersand must come back unchanged from both the title and the label, neither
        // doubled nor dropped as a shortcut mark.
        form->SetOperationText(QStringLiteral("Find & Replace"));
        auto* ok = form->findChild<QPushButton*>(QStringLiteral("btnOk"));
        auto* only = form->findChild<QRadioButton*>(QStringLiteral("rbSelectionOnly"));
        auto* including = form->findChild<QRadioButton*>(QStringLiteral("rbIncludeSubitems"));
        EXPECT_EQ(only->text(), c.Only);
        EXPECT_EQ(including->text(), c.Including);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Find & Replace"));
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblOperation"))->text(), QStringLiteral("Find & Replace"));
        // Registered before ShowModal, which blocks until OK is clicked. Neither choice is made in
        // advance, so OK starts disabled and the click on a radio button is what enables it. The
        // captured widgets stay alive because the form outlives the modal run.
        OxWhenModal([&] {
            EXPECT_FALSE(ok->isEnabled());
            OxSaveScreenshot(form.get(), QStringLiteral("FormQueryApplyToChildItems"));
            including->click();
            EXPECT_TRUE(ok->isEnabled());
            ok->click();
        });
        EXPECT_EQ(form->ShowModal(), mrOk);
        // The choice is still readable from the form after it has closed.
        EXPECT_TRUE(form->GetIncludeSubitems());
    }
}

} // namespace
