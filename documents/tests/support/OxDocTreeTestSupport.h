#pragma once

#include "OxUCvItem.h"
#include "OxUDocCmdH.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

// The document handler over fake forms under a main handler whose one
// registered tree (its root the default root) selects what the test says.
class DocTreeCmdTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        main = std::make_unique<TOxMainCmdH>();
        main->OnGetSelectedNodes
            = [this](QObject* target, QList<TOxRQId>& relships, QList<TOxRQId>& items, QList<quint8>&) {
                  if (target != tree)
                      return false;
                  relships = selectedRelships;
                  items = selectedItems;
                  return true;
              };
        auto* rec = new TOxNavTreeRec;
        rec->RootItemId = Root(DefaultId())->GetRQId();
        rec->TreeView = tree;
        dm->NavTreeList().Add(rec);
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
        host = std::make_unique<TOxDocCmdHTestHost>(dir.filePath(QStringLiteral("tmp")));
    }
    void TearDown() override
    {
        host.reset();
        main.reset();
        CmdTest::TearDown();
    }
    TOxDocCmdH& Handler() { return host->Handler(); }
    TOxFakeDocForms& Forms() { return host->Forms; }
    using CmdTest::Root;
    IOxCvItemPtr Root() { return CmdTest::Root(DefaultId()); }
    void Select(const std::shared_ptr<IOxCvRelationship>& place)
    {
        selectedRelships = { place->GetRQId() };
        selectedItems = { place->GetToItemRQId() };
    }
    // The handler's undoable command run on the tree; it must be enabled.
    TOxCmdHUndoData* RunCommand(const QString& name)
    {
        TOxOwnUndoableCommand command;
        EXPECT_TRUE(Handler().FindOwnUndoableCommand(name, command));
        EXPECT_TRUE(command.Can(tree));
        return command.Run(tree);
    }

    QTemporaryDir dir;
    // Owned by its tree record, which the data module deletes.
    QObject* tree = new QObject;
    QList<TOxRQId> selectedRelships;
    QList<TOxRQId> selectedItems;
    std::unique_ptr<TOxMainCmdH> main;
    std::unique_ptr<TOxDocCmdHTestHost> host;
};
