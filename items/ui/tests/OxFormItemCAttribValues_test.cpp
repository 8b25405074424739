/*
 * Drives the form that edits an item's attribute values through its real widgets, against a
 * repository held in memory. Types and sets are created through the attribute managers and
 * committed, the form loads them through SetItem, and the tests then click, type and answer
 * prompts as a user would. Results are read from the form's model, from a second context after
 * storing, and from the texts the scripted prompter recorded. A stub of the command services must
 * be in place while managers and form work, because it is reached through a global.
 */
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
    // Installs the stub as the global services for its lifetime. The destructor sets null and does
    // not restore a predecessor, so two instances must not overlap.
    TCmdServices() { SetCmdServices(this); }
    ~TCmdServices() override { SetCmdServices(nullptr); }
    std::shared_ptr<IOxCvItem> FindItem(const TOxRQId&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvRelationship> FindRelship(const TOxRQId&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvItem> FindItemInContext(TOxAllRepositoriesContext*, const TOxRQId&, bool) override
    {
        return nullptr;
    }
    // Gives the same answer for every item and access mask. Tests flip CanChange to provoke the
    // access refusal.
    bool CheckItemAccess(const std::shared_ptr<IOxCvItem>&, quint32) override { return CanChange; }
    void CreateChildItem(quint8 itemType, const std::shared_ptr<IOxCvItem>& parent, const QString& caption,
        std::shared_ptr<IOxCvItem>& item, std::shared_ptr<IOxCvRelationship>& relationship,
        const QString& entityId) override
    {
        // The item has its final id before the change notice and before it is linked under the
        // parent, so both work with that id. An empty entityId gets a new GUID.
        item = parent->GetAllReposContext()->CreateItem(parent->GetInfoSvcs(), itemType);
        item->SetLoaded(true);
        item->SetId(entityId.isEmpty() ? NewGUIDString() : entityId);
        item->NotifyChanged(OxChangeKindNew, true);
        relationship = parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption);
    }
    void CommitUpdates() override { }
    void DiscardUpdates() override { }
    bool CanChange = true;
};

// An item with two sets of one attribute each.
struct TwoSets {
    // Stores both sets through a model of its own, so the form later reads them from the
    // repository. The form is created without an item: each test calls SetItem itself and can
    // install hooks before that.
    TwoSets()
    {
        RegisterCvCAttribClasses();
        TOxCAttribTypesMgr types(repo.Context.get(), repo.InfoSvcs.get());
        for (const char* name : { "Width", "Colour" }) {
            TOxCAttribTypeInfoList members;
            auto* info = new TOxCAttribTypeInfo;
            info->Id = types.Add(QString::fromLatin1(name), cavtText, false, QString())->GetId();
            info->Name = QString::fromLatin1(name);
            members.Add(info);
            TOxCAttribSetTypesMgr sets(repo.Context.get(), repo.InfoSvcs.get());
            sets.Add(QStringLiteral("Set ") + QString::fromLatin1(name), members);
        }
        item = repo.NewFolder(repo.Root(), QStringLiteral("R&D box"));
        repo.Commit();
        TOxItemCAttribValuesModel model;
        model.Load(repo.Context.get(), repo.InfoSvcs.get(), item->GetId());
        // AddSets is given set names, so it needs managers that have loaded the sets and types
        // created above. The result is two top rows with one attribute row below each.
        TOxCAttribSetTypesMgr sets(repo.Context.get(), repo.InfoSvcs.get());
        sets.Load();
        TOxCAttribTypesMgr loaded(repo.Context.get(), repo.InfoSvcs.get());
        loaded.Load();
        model.AddSets({ QStringLiteral("Set Width"), QStringLiteral("Set Colour") }, sets, loaded);
        model.Store();
        form.reset(TFormOxBase::Create<TFormItemCAttribValues>());
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // form goes while the services and the repository context it works with still exist.
    TOxMemRepositoryFixture repo;
    TCmdServices cmdServices;
    IOxCvItemPtr item;
    std::unique_ptr<TFormItemCAttribValues> form;
};

} // namespace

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
    // The mouse clicks and the in-place editor below need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* add = form->findChild<QPushButton*>(QStringLiteral("btnAddSet"));
    auto* remove = form->findChild<QPushButton*>(QStringLiteral("btnDeleteSet"));
    auto* grid = form->findChild<QTreeView*>(QStringLiteral("gridICAVals"));
    ASSERT_TRUE(add && remove && grid);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    int afterChange = 0;
    QObject::connect(form.get(), &TFormItemCAttribValues::AfterContentChange, [&] { ++afterChange; });
    // Arranged before the click, because the click opens a modal dialog and does not return until
    // that closes. Selecting all names picks the one set, "Measures", which gives the single top
    // row checked afterwards.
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
    // Making the value cell current is enough to open its editor, which the view then returns as
    // the cell's index widget.
    grid->setCurrentIndex(value);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(value));
    ASSERT_TRUE(editor);
    // The text is written in the editor's locale, where -2.5 may read "-2,5". The model must give
    // "-2.5" in either case.
    editor->setText(editor->locale().toString(-2.5));
    ASSERT_TRUE(editor->hasAcceptableInput()) << editor->text().toStdString();
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the editor's value from a queued call.
    QApplication::processEvents();
    EXPECT_EQ(value.data().toString(), QStringLiteral("-2.5"));
    QApplication::processEvents();
    // Only a lower bound is checked, since adding the set and editing the value can each report a
    // change.
    EXPECT_GE(afterChange, 1);
    OxSaveScreenshot(form.get(), QStringLiteral("FormItemCAttribValues"));

    form->StoreAttributes();
    EXPECT_FALSE(form->IsModified());
    // Loads through a new context, so the value has to come from what StoreAttributes wrote and
    // not from objects the form's context still holds.
    TOxItemCAttribValuesModel fetched;
    fetched.Load(&repo.NewContext(), repo.InfoSvcs.get(), item->GetId());
    ASSERT_EQ(fetched.rowCount(), 1);
    EXPECT_EQ(fetched.index(0, 1, fetched.index(0, 0)).data().toString(), QStringLiteral("-2.5"));

    // Delete Set asks first.
    TOxScriptedPrompter prompter;
    // The answer is queued before the click because the question is asked while the click is being
    // handled.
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

TEST(FormItemCAttribValues, ReadOnlyQueryAndAccessRefusals)
{
    TwoSets fixture;
    TFormItemCAttribValues& form = *fixture.form;
    bool hostSaysReadOnly = true;
    // The hook can only add a reason for read-only: it keeps a true value it is handed. It is set
    // before SetItem so that the form is already read-only when it first shows the item.
    form.OnQueryReadOnly = [&](TFormItemCAttribValues* sender, bool& readOnly) {
        EXPECT_EQ(sender, &form);
        readOnly = readOnly || hostSaysReadOnly;
    };
    form.SetItem(
        fixture.repo.Context.get(), fixture.repo.InfoSvcs.get(), fixture.item->GetId(), QStringLiteral("R&D box"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.IsReadOnly());
    EXPECT_FALSE(form.findChild<QPushButton*>(QStringLiteral("btnAddSet"))->isEnabled());
    EXPECT_FALSE(form.Model().flags(form.Model().index(0, 1, form.Model().index(0, 0))) & Qt::ItemIsEditable);

    // The two refusals are provoked one at a time. First the host says read-only while access is
    // granted, then the host gives way and access is denied. The second message differs without
    // another SetItem, so CanModify asks the hook afresh. Each refusal shows one message and uses
    // up one queued answer.
    TOxScriptedPrompter prompter;
    prompter.Answer(mrOk);
    EXPECT_FALSE(form.CanModify());
    hostSaysReadOnly = false;
    fixture.cmdServices.CanChange = false;
    prompter.Answer(mrOk);
    EXPECT_FALSE(form.CanModify());
    ASSERT_EQ(prompter.Asked.size(), 2);
    // The read-only refusal quotes the caption as it is, the access refusal doubles "&".
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("\"R&D box\" is marked read-only."));
    EXPECT_EQ(
        prompter.Asked[1].Text, QStringLiteral("You do not have the required access permission for \"R&&D box\""));
    fixture.cmdServices.CanChange = true;
    EXPECT_TRUE(form.CanModify());
}

TEST(FormItemCAttribValues, ExpansionIsRememberedAcrossRefreshes)
{
    TwoSets fixture;
    TFormItemCAttribValues& form = *fixture.form;
    form.SetItem(fixture.repo.Context.get(), fixture.repo.InfoSvcs.get(), fixture.item->GetId(), QStringLiteral("Box"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* grid = form.findChild<QTreeView*>(QStringLiteral("gridICAVals"));
    // Builds its indexes anew on each call, because a refresh may replace the model's rows and
    // leave older indexes invalid.
    const auto expanded = [&] {
        QList<bool> states;
        for (int row = 0; row < form.Model().rowCount(); ++row)
            states << grid->isExpanded(form.Model().index(row, 0));
        return states;
    };
    // A new item opens with every set expanded.
    QTRY_COMPARE_WITH_TIMEOUT(expanded(), (QList<bool> { true, true }), 2000);
    grid->collapse(form.Model().index(0, 0));
    form.ScheduleRefresh();
    // A fixed wait instead of polling: the list is already { false, true } before the refresh
    // runs, so a poll would succeed at once and prove nothing.
    QTest::qWait(500);
    EXPECT_EQ(expanded(), (QList<bool> { false, true }));
    // Expanding all overrides the collapsed state that the refresh has just preserved.
    form.ScheduleExpandAll();
    QTRY_COMPARE_WITH_TIMEOUT(expanded(), (QList<bool> { true, true }), 2000);
    OxSaveScreenshot(&form, QStringLiteral("FormItemCAttribValuesTwoSets"));
}

TEST(FormItemCAttribValues, HeaderLinesOfTheTwoLevels)
{
    TwoSets fixture;
    TFormItemCAttribValues& form = *fixture.form;
    auto* grid = form.findChild<QTreeView*>(QStringLiteral("gridICAVals"));
    // The header line shows when either level wants it, but the "Value" caption follows the
    // attribute level alone. With sets only, { true, false }, the line is visible and its second
    // column is blank. "Name" stays in the model even while the line is hidden.
    const struct {
        bool Sets;
        bool Attribs;
        bool HeaderShown;
        QString ValueCaption;
    } cases[] = {
        { true, true, true, "Value" },
        { true, false, true, "" },
        { false, true, true, "Value" },
        { false, false, false, "" },
    };
    // Both switches are set in every round, so no case depends on the one before. No item is
    // loaded, as the headers depend on the switches alone.
    for (const auto& test : cases) {
        form.SetShowSetHeaders(test.Sets);
        form.SetShowAttribHeaders(test.Attribs);
        EXPECT_EQ(!grid->isHeaderHidden(), test.HeaderShown) << test.Sets << test.Attribs;
        EXPECT_EQ(form.Model().headerData(1, Qt::Horizontal).toString(), test.ValueCaption);
        EXPECT_EQ(form.Model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    }
}
