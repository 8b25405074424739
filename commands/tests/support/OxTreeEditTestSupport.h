#pragma once

#include "OxUCvRelationship.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxTreeCmdTestSupport.h"

#include <QObject>

#include <memory>

// The main handler over CmdTest's repositories with views a test sets by
// hand: one registered navigation tree (its root the default root) whose
// selection is a list of nodes the test builds, and the selection of any
// other target (association views, item lists).
class TreeEditCmdTest : public CmdTest {
protected:
    class TViews : public TOxQuietViews {
    public:
        explicit TViews(TreeEditCmdTest& test)
            : FTest(test)
        {
        }
        bool GetViewSelection(QObject* target, TOxViewSelection& selection) override
        {
            if (target == &FTest.tree) {
                selection.Kind = svNavTree;
                selection.View = target;
                for (const TOxNavNode* node : FTest.selected)
                    selection.RelshipIds << node->RelshipId;
                return true;
            }
            if (target == &FTest.other) {
                selection = FTest.otherSelection;
                return true;
            }
            return false;
        }
        QList<TOxNavNode*> SelectedNavNodes(QObject* view) override
        {
            return view == &FTest.tree ? FTest.selected : QList<TOxNavNode*>();
        }
        void EditNavNode(QObject*, TOxNavNode* node) override { FTest.edited << node->Caption; }

    private:
        TreeEditCmdTest& FTest;
    };

    void SetUp() override
    {
        CmdTest::SetUp();
        if (HasFatalFailure())
            return;
        handler = std::make_unique<TOxMainCmdH>();
        handler->SetViews(std::make_unique<TViews>(*this));
        auto* rec = new TOxNavTreeRec;
        rec->RootItemId = Root(DefaultId())->GetRQId();
        rec->TreeView = &tree;
        dm->NavTreeList().Add(rec);
    }
    void TearDown() override
    {
        handler.reset();
        qDeleteAll(nodes);
        CmdTest::TearDown();
    }

    // A node of the place, selected in the tree (under the parent node, or
    // at the top level).
    TOxNavNode* Select(const std::shared_ptr<IOxCvRelationship>& place, TOxNavNode* parent = nullptr)
    {
        auto* node = new TOxNavNode;
        node->RelshipId = place->GetRQId();
        node->ItemId = place->GetToItemRQId();
        node->Caption = place->GetCaption();
        node->Parent = parent;
        nodes << node;
        selected << node;
        return node;
    }
    std::shared_ptr<IOxCvRelationship> Place(const IOxCvItemPtr& parent, quint8 type, const QString& caption)
    {
        std::shared_ptr<IOxCvRelationship> place;
        NewChild(parent, type, caption, &place);
        return place;
    }
    TOxRQId DeletedItemsId() const { return { DefaultId(), OxDeletedItemsFolderId }; }
    // Captions of every relationship leading from the item, read from the file.
    QStringList AllChildCaptions(const TOxRQId& parentId) { return ChildCaptions(parentId, OxNaturesAll); }
    // Whether the relationship is stored, read from the file.
    bool Stored(const TOxRQId& relshipId)
    {
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(relshipId.ReposId);
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        const bool stored = infoSvcs->GetRelationship(session, relshipId.EntityId) != nullptr;
        fresh.CloseAllSessions();
        return stored;
    }

    std::unique_ptr<TOxMainCmdH> handler;
    // Owned by the tree's record in the data module's list, which frees it.
    QObject& tree = *new QObject;
    QObject other;
    TOxViewSelection otherSelection;
    QList<TOxNavNode*> selected;
    QList<TOxNavNode*> nodes;
    QStringList edited;
};
