#pragma once

#include "OxUMainCmdH.h"

#include <QObject>
#include <QPointer>

class TFormMain;
class TOxNavTreeView;

// The main handler's views over the real main window: its trees, hoist
// tabs, lists, association list and page areas.
class TOxMainCmdHViews : public IOxCmdHViews {
public:
    explicit TOxMainCmdHViews(TFormMain* window);

    bool GetViewSelection(QObject* target, TOxViewSelection& selection) override;
    QObject* FormOf(QObject* control) override;
    QObject* ActivePageForm() override;
    QList<TOxNavNode*> SelectedNavNodes(QObject* view) override;
    void SelectNavNode(QObject* view, TOxNavNode* node, bool focus) override;
    void ClearNavSelection(QObject* view) override;
    bool IsNavNodeExpanded(QObject* view, TOxNavNode* node) override;
    void ExpandNavNode(QObject* view, TOxNavNode* node) override;
    void CollapseNavNode(QObject* view, TOxNavNode* node) override;
    TOxNavNode* TopNavNode(QObject* view) override;
    void ScrollNavNodeToTop(QObject* view, TOxNavNode* node) override;
    void EditNavNode(QObject* view, TOxNavNode* node) override;
    void ShowAllFoldersPage() override;
    TOxNavTreeRec* AddHoist(const TOxRQId& relshipId) override;
    QList<TOxNavTreeRec*> HoistTabs() override;
    int ActiveHoistTab() override;
    void SetActiveHoistTab(int index) override;
    void CloseHoistTab(int index) override;
    void ShowHoists(bool show) override;
    bool ShowListPane(int pane, const TOxRQId& relshipId, const TOxRQId& itemId, TOxOpenLocation location) override;

private:
    QPointer<TFormMain> FWindow;
};

// Hands a navigation tree view's clicks, keys and expansions to the main
// handler.
void OxWireNavTreeView(TOxMainCmdH& handler, TOxNavTreeView* view);
