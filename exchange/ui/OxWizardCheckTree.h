#pragma once

#include "OxCvInclude.h"

#include <QList>
#include <functional>
#include <QString>
#include <Qt>

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFormOxWizardBase;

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

// The nodes of both wizards keep the RQIds of their relationship and item.
constexpr int OxNodeRelshipRole = Qt::UserRole + 1;
constexpr int OxNodeItemRole = Qt::UserRole + 2;
void OxSetNodeRQId(QTreeWidgetItem* node, int role, const TOxRQId& id);
TOxRQId OxNodeRQId(const QTreeWidgetItem* node, int role);
QString OxNodeRQIdKey(const TOxRQId& id);

// A wizard page of a text above what the caller adds (before its stretch).
QWidget* OxAddWizardTextPage(TFormOxWizardBase* wizard, const QString& name, const QString& text);

// An option check box of a wizard: its name, the flag it sets, its caption,
// its default and whether the settings keep it.
struct TOxWizardOption {
    const char* Name;
    qint32 Flag;
    const char* Caption;
    bool Default;
    bool Kept;
};

// The selection page's tree below its text, with "Select All" and "Clear
// All" under it (the export wizard puts "Clear All" first); the rules are
// installed.
QTreeWidget* OxAddCheckTreePage(QWidget* page, const QString& treeName, bool clearFirst);
// The option boxes below the page's text, each with its default.
QList<QCheckBox*> OxAddOptionBoxes(QWidget* page, const TOxWizardOption* options, int count);

// Next stays off while the rule says the page is not done, whatever the
// wizard's own page moves switch on; OxRefreshNextButton asks the rule again
// (after a field changed).
void OxGuardNextButton(TFormOxWizardBase* wizard, std::function<bool()> pageDone);
void OxRefreshNextButton(TFormOxWizardBase* wizard);
