// The item-properties dialog reached from the real main window with the
// dialogs layer installed as the program installs it at start: Properties on
// the selected node, the item-properties action on handed relationships and a
// disabled repository's Open, each edit one undo entry.
#include "OxFormEditItemProperties.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUCvRepositoryItems.h"
#include "OxUItemPropsShellServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ItemPropsWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallItemPropsShellServices();
    }

    // Answers the next properties dialog, whenever it comes, with a new name
    // and OK.
    void RenameInNextDialog(const QString& name, bool* seen = nullptr)
    {
        answer.disconnect();
        QObject::connect(&answer, &QTimer::timeout, [this, name, seen] {
            auto* form = qobject_cast<TFormEditItemProperties*>(QApplication::activeModalWidget());
            if (!form)
                return;
            answer.stop();
            if (seen)
                *seen = true;
            auto* edit = form->findChild<QLineEdit*>(QStringLiteral("edName"));
            ASSERT_NE(edit, nullptr);
            edit->selectAll();
            QTest::keyClicks(edit, name);
            QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        answer.start(20);
    }
    QString StoredCaption(const TOxRQId& relshipId) { return FindRelship(relshipId, true)->GetCaption(); }
    TOxMainCmdH* Handler() { return TOxMainCmdH::Instance(); }
    QTimer answer;
};

TEST_F(ItemPropsWindowTest, PropertiesRenamesTheSelectedNodeWithUndoAndRedo)
{
    Start();
    std::shared_ptr<IOxCvRelationship> place;
    AddChild(RootItem(), OxItemTypeNote, QStringLiteral("Draft"), &place);
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);

    RenameInNextDialog(QStringLiteral("Final"));
    Trigger(QStringLiteral("actProperties"));
    EXPECT_EQ(StoredCaption(place->GetRQId()), QStringLiteral("Final"));
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(StoredCaption(place->GetRQId()), QStringLiteral("Draft"));
    Trigger(QStringLiteral("actRedo"));
    EXPECT_EQ(StoredCaption(place->GetRQId()), QStringLiteral("Final"));

    // The item-properties action works on the relationships handed to it.
    Handler()->ItemPropertiesRQIds.Add(place->GetRQId());
    RenameInNextDialog(QStringLiteral("Handed over"));
    Trigger(QStringLiteral("actItemProperties"));
    EXPECT_EQ(StoredCaption(place->GetRQId()), QStringLiteral("Handed over"));
    EXPECT_EQ(Handler()->ItemPropertiesRQIds.GetCount(), 0);
    Trigger(QStringLiteral("actUndo"));
    EXPECT_EQ(StoredCaption(place->GetRQId()), QStringLiteral("Final"));
}

TEST_F(ItemPropsWindowTest, ADisabledRepositoryOpensItsPropertiesUndoably)
{
    Start();
    std::shared_ptr<IOxCvRelationship> place;
    auto repository = AddChild(RootItem(), OxItemTypeLocalRepository, QStringLiteral("Archive"), &place);
    auto* reposItem = dynamic_cast<IOxCvRepositoryItem*>(repository.get());
    ASSERT_NE(reposItem, nullptr);
    reposItem->SetEnabled(false);
    CommitMainUpdates();
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);

    // The dialog comes once the open command is through.
    bool seen = false;
    RenameInNextDialog(QStringLiteral("Old archive"), &seen);
    Trigger(QStringLiteral("actOpen"));
    EXPECT_TRUE(OxWaitUntil([&] { return seen; }, 5000));
    EXPECT_TRUE(OxWaitUntil([&] { return StoredCaption(place->GetRQId()) == QStringLiteral("Old archive"); }, 5000));
    EXPECT_EQ(AppServices()->UndoCtlr().GetUndoCount(), 1) << "the edit has its undo entry";
}

} // namespace
