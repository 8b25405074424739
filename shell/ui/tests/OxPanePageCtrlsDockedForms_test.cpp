/*
 * Tests the attribute and keyword forms docked in the auxiliary pages of a TPanePageCtrls, which
 * follow the focused relationship. The fixture commits two folders, stores the attribute value "1"
 * on one of them and builds the forms over the same context. A test picks a page, focuses a
 * relationship and edits through the form. Results are read back through a new context, so the
 * checks see the repository and not the form's own state. After an undo the repository is checked
 * at once, the form after Deliver and Settle.
 */
#include "OxFormItemCAttribValues.h"
#include "OxFormKeywordEdit.h"
#include "OxPanePageCtrls.h"
#include "OxPanePageCtrlsDockedForms.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvKeywordExtn.h"
#include "OxUItemCAttribValuesModel.h"
#include "OxUKeywordEditModel.h"
#include "support/OxDockedItemTestSupport.h"
#include "support/OxTestPrompter.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class DockedFormsTest : public DockedItemTest {
protected:
    void SetUp() override
    {
        RegisterCvCAttribClasses();
        RegisterCvKeywordExtnClass();
        // A fatal assertion returns only from the function it is in, so without this wrapper a
        // failed base setup would let the lines below run on an unset context.
        ASSERT_NO_FATAL_FAILURE(DockedItemTest::SetUp());
        TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
        TOxCAttribTypeInfoList members;
        auto* info = new TOxCAttribTypeInfo;
        info->Id = types.Add(QStringLiteral("Size"), cavtText, false, QString())->GetId();
        info->Name = QStringLiteral("Size");
        members.Add(info);
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        sets.Add(QStringLiteral("Measures"), members);
        box = CommittedFolder(QStringLiteral("Box & lid"), &boxRelship);
        other = CommittedFolder(QStringLiteral("Other"), &otherRelship);
        TOxItemCAttribValuesModel model;
        model.Load(context.get(), infoSvcs.get(), box->GetId());
        // Both managers are loaded anew after the type and the set have been added, and AddSets
        // works from these instead of the ones used for adding.
        TOxCAttribTypesMgr loadedTypes(context.get(), infoSvcs.get());
        loadedTypes.Load();
        TOxCAttribSetTypesMgr loadedSets(context.get(), infoSvcs.get());
        loadedSets.Load();
        model.AddSets({ QStringLiteral("Measures") }, loadedSets, loadedTypes);
        // Row 0 at the top level is the Measures set, and its child row 0 is Size with the value
        // in column 1. The tests rely on this starting value of "1".
        model.setData(model.index(0, 1, model.index(0, 0)), QStringLiteral("1"));
        model.Store();
        // Forgets what was recorded during setup, so that a test starts from an empty list.
        delivered.clear();

        pages.reset(TFormOxBase::Create<TPanePageCtrls>());
        pages->resize(640, 480);
        docked = std::make_unique<TOxDockedItemForms>(pages.get(), context.get());
        docked->SetSplitTitle = [this](const QString& title) { titles << title; };
        pages->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pages.get()));
    }
    // The docked forms were built on the pages and the context, so they go first, then the pages,
    // and the base fixture last.
    void TearDown() override
    {
        docked.reset();
        pages.reset();
        DockedItemTest::TearDown();
    }
    void ShowPage(const char* name)
    {
        pages->PgCtlAux()->setCurrentWidget(pages->FixedPage(QString::fromLatin1(name)));
        QApplication::processEvents();
    }
    // Lets the forms' timers and posted calls run.
    void Settle() { QTest::qWait(400); }
    // Loads the item through a new context, so edits still held by the form do not show. Returns
    // "-" when the item has no attribute set, which keeps a missing set apart from an empty value.
    QString StoredSize()
    {
        TOxItemCAttribValuesModel model;
        model.Load(&NewContext(), infoSvcs.get(), box->GetId());
        return model.rowCount() ? model.index(0, 1, model.index(0, 0)).data().toString() : QStringLiteral("-");
    }

    IOxCvItemPtr box, other;
    std::shared_ptr<IOxCvRelationship> boxRelship, otherRelship;
    std::unique_ptr<TPanePageCtrls> pages;
    std::unique_ptr<TOxDockedItemForms> docked;
    QStringList titles;
    TOxScriptedPrompter prompter;
};

} // namespace

TEST_F(DockedFormsTest, AttributeEditIsStoredAndUndoneThroughTheController)
{
    ShowPage("SPPageAttributes");
    Focus(boxRelship->GetRQId());
    Settle();
    TFormItemCAttribValues* form = docked->AttribForm();
    EXPECT_EQ(form->ItemId(), box->GetId());
    // The split title has its ampersand doubled, since Qt takes a single one in a tab text as a
    // mnemonic mark.
    EXPECT_EQ(titles.last(), QStringLiteral("Box && lid"));
    auto* grid = form->findChild<QTreeView*>(QStringLiteral("gridICAVals"));
    ASSERT_EQ(form->Model().rowCount(), 1);
    EXPECT_TRUE(grid->isExpanded(form->Model().index(0, 0)));
    EXPECT_TRUE(grid->isHeaderHidden());

    // An edit as the value editor makes it: an entry first, the store after.
    const QModelIndex value = form->Model().index(0, 1, form->Model().index(0, 0));
    form->Model().setData(value, QStringLiteral("2"));
    Settle();
    // No store is called here: the form has stored the entry by itself while Settle ran.
    EXPECT_FALSE(form->IsModified());
    EXPECT_EQ(StoredSize(), QStringLiteral("2"));
    TOxUndoController& undo = appServices->UndoCtlr();
    // Exactly one entry also shows that the value stored in SetUp did not become an undo step.
    ASSERT_EQ(undo.GetUndoCount(), 1);
    EXPECT_EQ(undo.GetUndoCaption(), QStringLiteral("Attributes change"));
    OxSaveScreenshot(pages.get(), QStringLiteral("DockedAttributes"));

    undo.Undo();
    EXPECT_EQ(StoredSize(), QStringLiteral("1"));
    // The stored change reaches the form through its observer.
    Deliver();
    Settle();
    // The index is built again instead of reusing the earlier one, because a QModelIndex must not
    // be kept across a model reset.
    EXPECT_EQ(form->Model().index(0, 1, form->Model().index(0, 0)).data().toString(), QStringLiteral("1"));
    undo.Redo();
    EXPECT_EQ(StoredSize(), QStringLiteral("2"));
    EXPECT_TRUE(prompter.Asked.isEmpty());
}

TEST_F(DockedFormsTest, KeywordFormWaitsForItsPageAndEditsAreUndoable)
{
    ShowPage("SPPageAssnList");
    Focus(otherRelship->GetRQId());
    // Two focus changes while another page is current leave one pending refresh. Showing the
    // keyword page carries it out, and the title is then that of the item focused last.
    Focus(boxRelship->GetRQId());
    TFormKeywordEdit* form = docked->KeywordForm();
    EXPECT_TRUE(docked->KeywordObserver().IsRefreshPending());
    ShowPage("SPPageKeywords");
    EXPECT_FALSE(docked->KeywordObserver().IsRefreshPending());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Box & lid"));

    auto* edit = form->findChild<QLineEdit*>(QStringLiteral("NewKeywordEdit"));
    QTest::keyClicks(edit, QStringLiteral("Cardboard"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BtnAdd")), Qt::LeftButton);
    // There is no Settle after the click, so the added keyword has to be in the repository by the
    // time the click returns.
    EXPECT_EQ(OxLoadItemKeywordLines(&NewContext(), infoSvcs.get(), box->GetId()), QStringList { "Cardboard" });
    TOxUndoController& undo = appServices->UndoCtlr();
    ASSERT_EQ(undo.GetUndoCaption(), QStringLiteral("Keywords change"));
    Deliver();
    Settle();
    OxSaveScreenshot(pages.get(), QStringLiteral("DockedKeywords"));

    undo.Undo();
    EXPECT_TRUE(OxLoadItemKeywordLines(&NewContext(), infoSvcs.get(), box->GetId()).isEmpty());
    Deliver();
    Settle();
    EXPECT_TRUE(form->Model().Lines().isEmpty());
    EXPECT_TRUE(prompter.Asked.isEmpty());
}

// A set deleted from the item keeps its values in the repository; added back
// through the form, it shows them again and its store keeps them.
TEST_F(DockedFormsTest, ASetAddedBackShowsAndKeepsItsStoredValues)
{
    ShowPage("SPPageAttributes");
    Focus(boxRelship->GetRQId());
    Settle();
    TFormItemCAttribValues* form = docked->AttribForm();
    auto* grid = form->findChild<QTreeView*>(QStringLiteral("gridICAVals"));
    auto* add = form->findChild<QPushButton*>(QStringLiteral("btnAddSet"));
    auto* remove = form->findChild<QPushButton*>(QStringLiteral("btnDeleteSet"));
    ASSERT_TRUE(grid && add && remove);
    ASSERT_EQ(form->Model().rowCount(), 1);

    // The answer is queued before the click, as the deletion asks for confirmation while the click
    // is still being handled.
    prompter.Answer(mrYes);
    grid->setCurrentIndex(form->Model().index(0, 0));
    QTest::mouseClick(remove, Qt::LeftButton);
    Settle();
    ASSERT_EQ(StoredSize(), QStringLiteral("-"));

    // The item is fetched again, as after another selection.
    Focus(otherRelship->GetRQId());
    Settle();
    Focus(boxRelship->GetRQId());
    Settle();
    ASSERT_EQ(form->Model().rowCount(), 0);
    // Set up before the click on Add, because that click opens a modal dialog and returns only
    // after the dialog has closed. The handler then runs inside the dialog's event loop and picks
    // the one set offered.
    OxWhenModal([] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* names = dialog->findChild<QListWidget*>(QStringLiteral("lbNames"));
        ASSERT_EQ(names->count(), 1);
        names->item(0)->setSelected(true);
        dialog->accept();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(form->Model().rowCount(), 1);
    // The old value "1" is back in the form before the form has had time to store. The check after
    // Settle makes sure that the store did not replace it with an empty value.
    EXPECT_EQ(form->Model().index(0, 1, form->Model().index(0, 0)).data().toString(), QStringLiteral("1"));
    Settle();
    EXPECT_EQ(StoredSize(), QStringLiteral("1"));
}
