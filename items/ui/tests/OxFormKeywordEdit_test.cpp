#include "OxFormKeywordEdit.h"
#include "OxUCvKeywordExtn.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

TEST(FormKeywordEdit, EditsAndStoresThroughTheButtons)
{
    RegisterCvKeywordExtnClass();
    TOxMemRepositoryFixture repo;
    const IOxCvItemPtr item = repo.NewFolder(repo.Root(), QStringLiteral("Paper"));
    repo.Commit();
    OxStoreItemKeywordLines(*item, { QStringLiteral("Science"), QStringLiteral("\tPhysics"), QStringLiteral("Art") });

    std::unique_ptr<TFormKeywordEdit> form(TFormOxBase::Create<TFormKeywordEdit>());
    form->AutoStore = true;
    form->SetItem(repo.Context.get(), repo.InfoSvcs.get(), item->GetId(), QStringLiteral("Paper"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* list = form->findChild<QListView*>(QStringLiteral("LBKeywords"));
    auto* edit = form->findChild<QLineEdit*>(QStringLiteral("NewKeywordEdit"));
    auto* indent = form->findChild<QPushButton*>(QStringLiteral("BtnIndent"));
    ASSERT_TRUE(list && edit && indent);
    EXPECT_EQ(form->Model().Lines(),
        (QStringList { QStringLiteral("Art"), QStringLiteral("Science"), QStringLiteral("\tPhysics") }));

    // Enter in the edit box adds a top-level keyword and writes at once.
    QTest::keyClicks(edit, QStringLiteral("Music"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(OxLoadItemKeywordLines(&repo.NewContext(), repo.InfoSvcs.get(), item->GetId()),
        (QStringList { QStringLiteral("Art"), QStringLiteral("Music"), QStringLiteral("Science"),
            QStringLiteral("\tPhysics") }));

    // Selecting "Music" in the list enables Indent; the click makes it a
    // sub-keyword of "Science".
    list->selectionModel()->select(form->Model().index(3), QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(indent->isEnabled());
    QTest::mouseClick(indent, Qt::LeftButton);
    EXPECT_EQ(form->Model().Lines().at(3), QStringLiteral("\tMusic"));
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);

    // A duplicate is refused with a message.
    TOxScriptedPrompter prompter;
    prompter.Answer(1);
    QTest::keyClicks(edit, QStringLiteral("physics"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text, QStringLiteral("Ignoring attempt to add a duplicate keyword"));

    // Copy puts both forms on the clipboard.
    list->setFocus();
    list->selectionModel()->select(form->Model().index(2), QItemSelectionModel::ClearAndSelect);
    form->Copy();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), QStringLiteral("\"Science, Physics\""));
    OxSaveScreenshot(form.get(), QStringLiteral("FormKeywordEdit"));

    // A read-only item disables the edits.
    form->SetItem(repo.Context.get(), repo.InfoSvcs.get(), item->GetId(), QStringLiteral("Paper"), true);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Paper (Read-only)"));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(indent->isEnabled());
}
