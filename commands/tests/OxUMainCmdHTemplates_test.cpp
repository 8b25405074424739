/*
 * Checks that the command for a new item from a template hands the work to the handler registered
 * for the template's kind of item. A small area handler is registered as the document, notes and
 * tasks handler in turn; it makes an item of its type under the default repository's root and
 * notes the template the main handler holds meanwhile. The test sets the template first, then goes
 * through refusal, run, undo and redo for each kind.
 */
#include "OxUCmdHActionHandler.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "support/OxTreeEditTestSupport.h"

#include <gtest/gtest.h>

namespace {

// An area handler that makes items of one type under the root, as the
// document, notes and tasks handlers do, and records the template it saw.
class TTemplateAreaCmdH : public TOxBaseCmdH {
public:
    TTemplateAreaCmdH(const char* command, quint8 itemType)
        : FCommand(QLatin1String(command))
        , FItemType(itemType)
    {
    }
    // Fills in Can and Run only; undo and redo go through the command found on the main handler.
    // Both lambdas capture this, so the found command must not be used after this handler is gone.
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override
    {
        if (command != FCommand)
            return false;
        found.Can = [this](QObject*) { return Allowed; };
        found.Run = [this](QObject*) -> TOxCmdHUndoData* {
            TOxMainCmdH* main = TOxMainCmdH::Instance();
            // The template has to be read during the run, because the main handler's
            // TemplateItemId is expected to be empty once the command returns.
            SeenTemplate = main ? main->TemplateItemId : NullRQId;
            IOxCvItemPtr item;
            std::shared_ptr<IOxCvRelationship> place;
            const QString reposId = GetRepositoriesCtlr()->GetDefaultRepositoryId();
            CreateChildItemOfType(FItemType, FindItem({ reposId, GetReposRootItemId(reposId) }),
                QStringLiteral("Made by ") + FCommand, item, place, OxNatureHolding);
            CommitMainUpdates();
            auto undoData = std::make_unique<TOxCmdHUndoData>();
            undoData->RQIds = std::make_unique<TOxRQIdList>();
            // Undo data identifies the relationship that places the item under the root, not the
            // item itself.
            undoData->RQIds->Add(place->GetRQId());
            return undoData.release();
        };
        return true;
    }

    bool Allowed = true;
    TOxRQId SeenTemplate;

private:
    QString FCommand;
    quint8 FItemType;
};

class NewItemFromTemplateTest : public TreeEditCmdTest {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test before its own reset, with the kind still bound to a
        // handler from the ended stack frame, so all three are cleared before the base teardown.
        for (TOxCmdHandlerKind kind : { chkDocument, chkNotes, chkTasks })
            SetCmdHandler(kind, nullptr);
        TreeEditCmdTest::TearDown();
    }
};

TEST_F(NewItemFromTemplateTest, TopicsNotesAndTasksAreMadeByTheirHandlersWithTheTemplateAndUndoneToTheTrash)
{
    struct Case {
        const char* Command;
        TOxCmdHandlerKind Kind;
        quint8 Type;
    };
    const Case cases[] = {
        { "NewTopic", chkDocument, OxItemTypeFile },
        { "NewNote", chkNotes, OxItemTypeNote },
        { "NewTask", chkTasks, OxItemTypeTask },
    };
    TOxOwnUndoableCommand command;
    ASSERT_TRUE(handler->FindOwnUndoableCommand(QStringLiteral("TOxMainCmdHNewItemFromTemplateAction"), command));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        auto templatePlace
            = Place(Root(DefaultId()), c.Type, QStringLiteral("Template of ") + QLatin1String(c.Command));
        Commit();
        handler->NewItemTemplateRQId = templatePlace->GetToItemRQId();
        // The selected folder is only the command's context: the area handler ignores it and puts
        // the item under the root, where the captions are checked.
        Select(Place(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Target of ") + QLatin1String(c.Command)));
        Commit();

        EXPECT_FALSE(command.Can(&tree)) << "without its handler";
        TTemplateAreaCmdH area(c.Command, c.Type);
        SetCmdHandler(c.Kind, &area);
        area.Allowed = false;
        EXPECT_FALSE(command.Can(&tree)) << "the handler refuses";
        EXPECT_EQ(command.Run(&tree), nullptr);
        area.Allowed = true;
        ASSERT_TRUE(command.Can(&tree));

        std::unique_ptr<TOxCmdHUndoData> undoData(command.Run(&tree));
        ASSERT_TRUE(undoData);
        EXPECT_EQ(area.SeenTemplate, templatePlace->GetToItemRQId()) << "the handler read the template";
        EXPECT_TRUE(handler->TemplateItemId.EntityId.isEmpty()) << "cleared after the command";
        const QString made = QStringLiteral("Made by ") + QLatin1String(c.Command);
        EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(made));
        command.Undo(*undoData);
        EXPECT_TRUE(AllChildCaptions(DeletedItemsId()).contains(made));
        command.Redo(*undoData);
        EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(made));
        SetCmdHandler(c.Kind, nullptr);
        selected.clear();
    }
}

} // namespace
