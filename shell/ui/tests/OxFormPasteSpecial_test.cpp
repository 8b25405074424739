/*
 * Runs two selection dialogs modally. ShowModal() blocks until the dialog closes, so the clicks
 * are handed to OxWhenModal() beforehand and run inside that call. The format dialog insists on a
 * choice, while the string dialog also accepts an empty one.
 */
#include "OxFormPasteSpecial.h"

#include "OxUExceptions.h"
#include "support/OxTestPrompter.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

QPushButton* Button(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QLatin1String(name));
}

TEST(OxFormPasteSpecial, ALoneEntryIsPreselectedAndTwoNeedAChoice)
{
    TOxScriptedPrompter prompter;
    // Only the addresses matter: FormatObject() must return the very pointer that was given to
    // AddFormat().
    int html = 1;
    int text = 2;
    {
        std::unique_ptr<TFormPasteSpecial> form(TFormOxBase::Create<TFormPasteSpecial>());
        form->AddFormat(QStringLiteral("HTML Format"), &html);
        OxWhenModal([&] {
            EXPECT_FALSE(Button(form.get(), "btnHelp")->isVisible());
            QTest::mouseClick(Button(form.get(), "btnOK"), Qt::LeftButton);
        });
        EXPECT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(form->GetSelectedIndex(), 0);
        EXPECT_EQ(form->FormatObject(0), &html);
    }
    std::unique_ptr<TFormPasteSpecial> form(TFormOxBase::Create<TFormPasteSpecial>());
    form->AddFormat(QStringLiteral("HTML Format"), &html);
    form->AddFormat(QStringLiteral("Unicode Text"), &text);
    // Answers the message that the first click on OK brings up while nothing is selected. The
    // dialog then stays open for the second try.
    prompter.Answer(mrOk);
    OxWhenModal([&] {
        EXPECT_EQ(form->GetSelectedIndex(), -1);
        OxSaveScreenshot(form.get(), QStringLiteral("FormPasteSpecial"));
        QTest::mouseClick(Button(form.get(), "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(form->isVisible());
        form->ListBox()->setCurrentRow(1);
        QTest::mouseClick(Button(form.get(), "btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    // The one prompt comes from the two-entry dialog, so the lone entry was accepted without a
    // question.
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Type, mtInformation);
    EXPECT_EQ(form->FormatObject(form->GetSelectedIndex()), &text);

    OxWhenModal([&] { QTest::keyClick(form.get(), Qt::Key_Escape); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
}

TEST(OxFormStringSelection, SortsAndCountsSelectedEntriesInListOrder)
{
    std::unique_ptr<TFormStringSelection> form(TFormOxBase::Create<TFormStringSelection>());
    form->SetMultiSelect(true);
    form->SetStrings({ "Projects", "Contacts", "Invoices" });
    OxWhenModal([&] {
        QTest::mouseClick(Button(form.get(), "btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(form->GetSelCount(), 0);

    ASSERT_EQ(form->ListBox()->count(), 3);
    EXPECT_EQ(form->ListBox()->item(0)->text(), "Contacts");
    // Sorted, the rows are Contacts, Invoices, Projects. Row 2 is selected before row 0, yet
    // GetSelection(0) gives Contacts: its index counts the selected rows from the top, and 2 is
    // past the end.
    form->ListBox()->item(2)->setSelected(true);
    form->ListBox()->item(0)->setSelected(true);
    OxWhenModal([&] {
        OxSaveScreenshot(form.get(), QStringLiteral("FormStringSelection"));
        QTest::mouseClick(Button(form.get(), "btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(form->GetSelCount(), 2);
    EXPECT_EQ(form->GetSelection(0), "Contacts");
    EXPECT_EQ(form->GetSelection(1), "Projects");
    EXPECT_THROW(form->GetSelection(2), EListError);
}

} // namespace
