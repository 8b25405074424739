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
#include <QCheckBox>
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
    // Answers the next properties dialog by checking Read-only and its
    // "to subitems" box, then OK.
    void ReadOnlyToSubitemsInNextDialog()
    {
        answer.disconnect();
        QObject::connect(&answer, &QTimer::timeout, [this] {
            auto* form = qobject_cast<TFormEditItemProperties*>(QApplication::activeModalWidget());
            if (!form)
                return;
            answer.stop();
            auto* readOnly = form->findChild<QCheckBox*>(QStringLiteral("chkReadOnly"));
            auto* toSubitems = form->findChild<QCheckBox*>(QStringLiteral("chkApplyROToSubitems"));
            ASSERT_TRUE(readOnly && toSubitems);
            QTest::mouseClick(readOnly, Qt::LeftButton, {}, QPoint(6, readOnly->height() / 2));
            QTest::mouseClick(toSubitems, Qt::LeftButton, {}, QPoint(6, toSubitems->height() / 2));
            EXPECT_TRUE(readOnly->isChecked() && toSubitems->isChecked());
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

// Read-only set on a folder and every subitem is one command: undo clears
// the flag on each subitem it set, not only on the folder, and leaves the
// subitem that was read-only before as it was; redo sets them again.
TEST_F(ItemPropsWindowTest, UndoingReadOnlyToSubitemsRestoresEverySubitem)
{
    Start();
    std::shared_ptr<IOxCvRelationship> place;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Plans"), &place);
    auto inner = AddChild(folder, OxItemTypeFolder, QStringLiteral("Inner"));
    auto note = AddChild(inner, OxItemTypeNote, QStringLiteral("Deep note"));
    auto locked = AddChild(folder, OxItemTypeNote, QStringLiteral("Already read-only"));
    locked->SetReadOnly(true);
    CommitMainUpdates();
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);
    const auto stored = [](const std::shared_ptr<IOxCvItem>& item) {
        auto read = FindItem(item->GetRQId(), true);
        return read && read->GetReadOnly();
    };
    const QList<std::shared_ptr<IOxCvItem>> changed { folder, inner, note };

    ReadOnlyToSubitemsInNextDialog();
    Trigger(QStringLiteral("actProperties"));
    for (const auto& item : changed)
        EXPECT_TRUE(stored(item)) << item->GetDescrip().toStdString();
    Trigger(QStringLiteral("actUndo"));
    EXPECT_FALSE(stored(folder));
    EXPECT_FALSE(stored(inner)) << "undo left the subfolder read-only";
    EXPECT_FALSE(stored(note)) << "undo left the held note read-only";
    EXPECT_TRUE(stored(locked)) << "undo cleared a flag the command did not set";
    Trigger(QStringLiteral("actRedo"));
    for (const auto& item : changed)
        EXPECT_TRUE(stored(item));
    EXPECT_TRUE(stored(locked));
}

} // namespace
