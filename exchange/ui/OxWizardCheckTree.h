#pragma once

#include <Qt>

class QTreeWidget;
class QTreeWidgetItem;

// The check-box trees of the export and import wizards. Each node holds a
// state (1 not chosen, 2 chosen with its subtree, 3 partly chosen, 4 chosen
// leaf) shown by its check box; a click on the box or the space bar toggles
// the node, passes a full choice or a clearing down to the listed children
// and brings each parent in line.
constexpr int OxNodeNotChosen = 1;
constexpr int OxNodeSubtree = 2;
constexpr int OxNodePartly = 3;
constexpr int OxNodeLeaf = 4;

int OxNodeState(const QTreeWidgetItem* node);
// Listed children, or marked as having some still to list.
bool OxNodeHasChildren(const QTreeWidgetItem* node);
// Sets and shows the state, nothing else.
void OxSetNodeState(QTreeWidgetItem* node, int state);
// The state of a node listed under the parent (null at the top).
int OxNewNodeState(const QTreeWidgetItem* parent, bool hasChildren);
void OxToggleNode(QTreeWidgetItem* node);
void OxSelectAllNodes(QTreeWidget* tree);
void OxClearAllNodes(QTreeWidget* tree);
// Whether some listed node is chosen (not in state 1).
bool OxAnyNodeChosen(QTreeWidget* tree);
// Makes the tree's check boxes follow the rules.
void OxInstallCheckRules(QTreeWidget* tree);
