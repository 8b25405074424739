#pragma once

#include "OxCmdTestSupport.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"

#include <QObject>

#include <memory>

// Views that answer nothing and show nothing; fakes override what they need.
class TOxQuietViews : public IOxCmdHViews {
public:
    bool GetViewSelection(QObject*, TOxViewSelection&) override { return false; }
    QObject* FormOf(QObject*) override { return nullptr; }
    QObject* ActivePageForm() override { return nullptr; }
    QList<TOxNavNode*> SelectedNavNodes(QObject*) override { return {}; }
    void SelectNavNode(QObject*, TOxNavNode*, bool) override { }
    void ClearNavSelection(QObject*) override { }
    bool IsNavNodeExpanded(QObject*, TOxNavNode*) override { return false; }
    void ExpandNavNode(QObject*, TOxNavNode*) override { }
    void CollapseNavNode(QObject*, TOxNavNode*) override { }
    TOxNavNode* TopNavNode(QObject*) override { return nullptr; }
    void ScrollNavNodeToTop(QObject*, TOxNavNode*) override { }
    void EditNavNode(QObject*, TOxNavNode*) override { }
    void ShowAllFoldersPage() override { }
    TOxNavTreeRec* AddHoist(const TOxRQId&) override { return nullptr; }
    QList<TOxNavTreeRec*> HoistTabs() override { return {}; }
    int ActiveHoistTab() override { return -1; }
    void SetActiveHoistTab(int) override { }
    void CloseHoistTab(int) override { }
    void ShowHoists(bool) override { }
    bool ShowListPane(int, const TOxRQId&, const TOxRQId&, TOxOpenLocation) override { return false; }
};

// The views of a window with one navigation tree: what the test selects is
// what the handler reads; everything else answers nothing.
class TOxTreeOnlyViews : public TOxQuietViews {
public:
    bool GetViewSelection(QObject* target, TOxViewSelection& selection) override
    {
        if (target != Tree)
            return false;
        selection.Kind = svNavTree;
        selection.View = Tree;
        for (TOxNavNode* node : Selected)
            selection.RelshipIds << node->RelshipId;
        return true;
    }
    QList<TOxNavNode*> SelectedNavNodes(QObject* view) override
    {
        return view == Tree ? Selected : QList<TOxNavNode*>();
    }
    void SelectNavNode(QObject*, TOxNavNode* node, bool) override { Selected << node; }
    void ClearNavSelection(QObject*) override { Selected.clear(); }
    void EditNavNode(QObject*, TOxNavNode* node) override { Edited = node; }

    QObject* Tree = nullptr;
    QList<TOxNavNode*> Selected;
    TOxNavNode* Edited = nullptr;
};

// The main handler over CmdTest's two repositories with the data module's
// top tree (a real tree model filled from the default root, its view a
// plain object) and views that answer the test's selection.
class TreeCmdTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        handler = std::make_unique<TOxMainCmdH>();
        // The tree list owns its records' views.
        tree = new QObject;
        auto views = std::make_unique<TOxTreeOnlyViews>();
        views->Tree = tree;
        this->views = views.get();
        handler->SetViews(std::move(views));
        AddTopTree();
    }
    // The data module's top tree: a real model filled from the default root,
    // shown by the plain object tree.
    void AddTopTree()
    {
        auto* rec = new TOxNavTreeRec;
        rec->RootItemId = RootId();
        rec->TreeModel = std::make_unique<TOxNavTreeModel>();
        rec->TreeModel->SetSource(&dm->NavTreeSource());
        rec->TreeView = tree;
        dm->NavTreeList().Add(rec);
    }
    void TearDown() override
    {
        handler.reset();
        CmdTest::TearDown();
    }

    TOxNavTreeModel* Model() { return dm->NavTreeList().GetItem(0)->TreeModel.get(); }
    TOxRQId RootId() { return Root(DefaultId())->GetRQId(); }
    // The top level filled afresh, as the tree shows it after a refresh.
    void Populate() { Model()->PopulateNavTree(RootId()); }
    // The node of the relationship, its parents filled on the way.
    TOxNavNode* Node(const TOxRQId& relshipId)
    {
        if (TOxNavNode* node = Model()->FindNavNodeByRelshipRQId(relshipId))
            return node;
        auto relationship = FindRelship(relshipId);
        for (const QList<TOxRQId>& path :
            dm->NavTreeSource().RelshipPathsToItem(RootId(), relationship->GetFromItemRQId())) {
            QList<TOxRQId> full = path;
            full << relshipId;
            if (TOxNavNode* node = Model()->EnsureNavNodePath(full, true))
                return node;
        }
        return nullptr;
    }
    void Select(const QList<TOxRQId>& relshipIds)
    {
        views->Selected.clear();
        for (const TOxRQId& id : relshipIds)
            views->Selected << Node(id);
    }
    // A committed child of the parent; its relationship comes back.
    TOxRQId Add(const IOxCvItemPtr& parent, const QString& caption, quint8 type = OxItemTypeFolder)
    {
        std::shared_ptr<IOxCvRelationship> place;
        NewChild(parent, type, caption, &place);
        Commit();
        return place->GetRQId();
    }
    IOxCvItemPtr ItemAt(const TOxRQId& relshipId) { return Item(FindRelship(relshipId)->GetToItemRQId()); }
    TOxNavNode* OtherReposNode()
    {
        for (TOxNavNode* node : Model()->Root()->Children)
            if (node->Caption == QLatin1String("Other"))
                return node;
        return nullptr;
    }

    QObject* tree = nullptr;
    TOxTreeOnlyViews* views = nullptr;
    std::unique_ptr<TOxMainCmdH> handler;
};
