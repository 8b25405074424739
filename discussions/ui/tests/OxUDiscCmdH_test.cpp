/*
 * Checks the discussion handler inside a real main window: that the window starts it and that its
 * thread commands act on the selected rows of the shown tree. Enabled() refreshes an action before
 * reading its state, which has to be off while nothing is selected. The test then gives the
 * handler a tree with one unread row and a function that names the selection, triggers commands
 * and reads the result back from the tree. Both are taken back at the end, because the tree dies
 * with the test.
 */
#include "OxMainActions.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscTreeModel.h"
#include "OxUDiscussionsUi.h"
#include "OxUMainCmdH.h"
#include "support/OxMainWindowTest.h"

#include <QAction>

namespace {

class DiscCmdHWindow : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallDiscussionsUi();
    }

    bool Enabled(const QString& name)
    {
        QAction* action = window->Actions()->Action(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        if (!action)
            return false;
        window->Actions()->UpdateAction(action);
        return action->isEnabled();
    }
};

TEST_F(DiscCmdHWindow, TheMainWindowStartsTheHandlerAndItsThreadCommandsNeedSelectedRows)
{
    Start();
    TOxDiscCmdH* handler = DiscCmdH();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(CmdHandler(chkDiscussions), handler);
    EXPECT_EQ(handler->GetActionHandlerKind(), int(ahDiscCmdH));

    const QStringList threadActions = { "actDiscMarkMsgRead", "actDiscMarkMsgUnread", "actDiscMarkConvRead",
        "actDiscWatchConv", "actDiscIgnoreConv", "actDiscGetNewHeaders", "actDiscGetMissingHeaders", "actDiscNewPost",
        "actDiscReply" };
    for (const QString& name : threadActions)
        EXPECT_FALSE(Enabled(name)) << name.toStdString();

    TOxDiscTreeModel tree;
    TOxQTDiscPostingRecList top;
    auto rec = std::make_unique<TOxQTDiscPostingRec>();
    rec->Id = QStringLiteral("t1");
    // The row starts unread, so that marking it read has a flag to clear.
    rec->Flags = OxDiscRowUnread;
    top.push_back(std::move(rec));
    tree.SetTopRecords(std::move(top));
    handler->SetShownGroupTree(&tree);
    handler->SelectedPostingIds = [] { return QStringList { QStringLiteral("t1") }; };
    Trigger(QStringLiteral("actDiscMarkMsgRead"));
    EXPECT_EQ(tree.Record(tree.index(0, 0))->Flags & OxDiscRowUnread, 0);
    Trigger(QStringLiteral("actDiscMarkMsgUnread"));
    EXPECT_EQ(tree.Record(tree.index(0, 0))->Flags & OxDiscRowUnread, OxDiscRowUnread);
    const QModelIndex thread = tree.index(0, 0);
    const std::pair<const char*, TOxDiscThreadState> toggles[]
        = { { "actDiscWatchConv", dtsWatched }, { "actDiscIgnoreConv", dtsIgnored }, { "actDiscIgnoreConv", dtsNone },
              { "actDiscWatchConv", dtsWatched }, { "actDiscWatchConv", dtsNone } };
    // The steps build on each other: ignoring replaces watching, and the same command given twice
    // in a row ends with no state.
    for (const auto& [action, state] : toggles) {
        Trigger(QString::fromLatin1(action));
        EXPECT_EQ(tree.data(thread, TOxDiscTreeModel::ThreadStateRole).toInt(), int(state)) << action;
    }
    handler->SelectedPostingIds = nullptr;
    handler->SetShownGroupTree(nullptr);
}

} // namespace
