#include "OxFormItemCAttribValues.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvRelationship.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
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

// The command layer's item creation, as the attribute managers use it.
class TCmdServices : public IOxCmdServices {
public:
    TCmdServices() { SetCmdServices(this); }
    ~TCmdServices() override { SetCmdServices(nullptr); }
    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvItem> FindItemInContext(TOxAllRepositoriesContext*, const TOxRQId&, bool) override
    {
        return nullptr;
    }
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>&, quint32) override { return true; }
    void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId) override
    {
        item = parent->GetAllReposContext()->CreateItem(parent->GetInfoSvcs(), itemType);
        item->SetLoaded(true);
        item->SetId(entityId.isEmpty() ? NewGUIDString() : entityId);
        item->NotifyChanged(OxChangeKindNew, true);
        relationship = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
    }
    void CommitUpdates() override { }
    void DiscardUpdates() override { }
};

}

TEST(FormItemCAttribValues, AddEditDeleteAndStore)
{
    RegisterCvCAttribClasses();
    TOxMemRepositoryFixture repo;
    TCmdServices cmdServices;
    TOxCAttribTypesMgr types(repo.Context.get(), repo.InfoSvcs.get());
    const QString size = types.Add(QStringLiteral("Size"), cavtFloat, false, QString())->GetId();
    TOxCAttribSetTypesMgr sets(repo.Context.get(), repo.InfoSvcs.get());
    TOxCAttribTypeInfoList members;
    auto* info = new TOxCAttribTypeInfo;
    info->Id = size;
    info->Name = QStringLiteral("Size");
    members.Add(info);
    sets.Add(QStringLiteral("Measures"), members);
    const IOxCvItemPtr item = repo.NewFolder(repo.Root(), QStringLiteral("Box"));
    repo.Commit();

    std::unique_ptr<TFormItemCAttribValues> form(TFormOxBase::Create<TFormItemCAttribValues>());
    form->SetItem(repo.Context.get(), repo.InfoSvcs.get(), item->GetId(), QStringLiteral("Box"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* add = form->findChild<QPushButton*>(QStringLiteral("btnAddSet"));
    auto* remove = form->findChild<QPushButton*>(QStringLiteral("btnDeleteSet"));
    auto* grid = form->findChild<QTreeView*>(QStringLiteral("gridICAVals"));
    ASSERT_TRUE(add && remove && grid);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    int afterChange = 0;
    QObject::connect(form.get(), &TFormItemCAttribValues::AfterContentChange, [&] { ++afterChange; });
    OxWhenModal([] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QListWidget*>(QStringLiteral("lbNames"))->selectAll();
        dialog->accept();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(form->Model().rowCount(), 1);

    // A negative number typed in the user's locale goes through the editor.
    const QModelIndex value = form->Model().index(0, 1, form->Model().index(0, 0));
    grid->setCurrentIndex(value);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(value));
    ASSERT_TRUE(editor);
    editor->setText(editor->locale().toString(-2.5));
    ASSERT_TRUE(editor->hasAcceptableInput()) << editor->text().toStdString();
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the editor's value from a queued call.
    QApplication::processEvents();
    EXPECT_EQ(value.data().toString(), QStringLiteral("-2.5"));
    QApplication::processEvents();
    EXPECT_GE(afterChange, 1);
    OxSaveScreenshot(form.get(), QStringLiteral("FormItemCAttribValues"));

    form->StoreAttributes();
    EXPECT_FALSE(form->IsModified());
    TOxItemCAttribValuesModel fetched;
    fetched.Load(&repo.NewContext(), repo.InfoSvcs.get(), item->GetId());
    ASSERT_EQ(fetched.rowCount(), 1);
    EXPECT_EQ(fetched.index(0, 1, fetched.index(0, 0)).data().toString(), QStringLiteral("-2.5"));

    // Delete Set asks first.
    TOxScriptedPrompter prompter;
    prompter.Answer(mrYes);
    grid->setCurrentIndex(form->Model().index(0, 0));
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text,
        QStringLiteral("Are you sure you want to delete all attributes from the set \"Measures\" from this item?"));
    EXPECT_EQ(form->Model().rowCount(), 0);

    // A read-only item: both actions off, no cell editable.
    form->SetItem(repo.Context.get(), repo.InfoSvcs.get(), item->GetId(), QStringLiteral("Box"), true);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Box (Read-only)"));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
}
