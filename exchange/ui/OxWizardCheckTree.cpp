/*
 * Keeps a tree of check boxes consistent and builds the wizard pages around it. Each node's real
 * state sits in its item data, and the box only displays it. A user's click is noticed as a
 * mismatch between the two; OxToggleNode then sets the node, carries the choice down to its
 * children and adjusts its ancestors. The page helpers rely on the layout made by
 * OxAddWizardTextPage, and the Next guard keeps the button off while the page's rule is not met.
 */
#include "OxWizardCheckTree.h"

#include <QEvent>
#include <QStackedWidget>

#include "OxFormWizardBase.h"
#include "OxLocalize.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int StateRole = Qt::UserRole + 40;

// A chosen leaf and a chosen subtree look the same, so the box alone cannot give the state back.
Qt::CheckState Shown(int state)
{
    if (state == OxNodeNotChosen)
        return Qt::Unchecked;
    return state == OxNodePartly ? Qt::PartiallyChecked : Qt::Checked;
}

int Chosen(const QTreeWidgetItem* node)
{
    return OxNodeHasChildren(node) ? OxNodeSubtree : OxNodeLeaf;
}

// Only a clear-cut state is passed on: below a partly chosen node the children differ and keep
// their own states.
void PassDown(QTreeWidgetItem* node)
{
    const int state = OxNodeState(node);
    if (state != OxNodeNotChosen && state != OxNodeSubtree)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        OxSetNodeState(child, state == OxNodeSubtree ? Chosen(child) : OxNodeNotChosen);
        PassDown(child);
    }
}

// Walks to the root, recomputing each parent from its children. With leaves A and B below a parent
// in state OxNodeSubtree, clearing A makes the parent OxNodePartly, clearing B as well makes it
// OxNodeNotChosen. If A is chosen again while B still is, the parent returns to OxNodeSubtree. A
// parent that is not chosen stays so when a child is chosen.
void PassUp(QTreeWidgetItem* node)
{
    for (QTreeWidgetItem* parent = node->parent(); parent; node = parent, parent = parent->parent()) {
        const int state = OxNodeState(node);
        const int before = OxNodeState(parent);
        bool othersNone = true;
        bool othersChosen = true;
        for (int i = 0; i < parent->childCount(); ++i) {
            const int other = OxNodeState(parent->child(i));
            othersNone = othersNone && other == OxNodeNotChosen;
            othersChosen = othersChosen && (other == OxNodeSubtree || other == OxNodeLeaf);
        }
        int after = before;
        if (state == OxNodeNotChosen && before != OxNodeNotChosen)
            after = othersNone ? OxNodeNotChosen : OxNodePartly;
        else if ((state == OxNodeSubtree || state == OxNodeLeaf) && before == OxNodePartly)
            after = othersChosen ? OxNodeSubtree : OxNodePartly;
        else if (state == OxNodePartly && before == OxNodeSubtree)
            after = OxNodePartly;
        OxSetNodeState(parent, after);
    }
}

} // namespace

int OxNodeState(const QTreeWidgetItem* node)
{
    const int state = node->data(0, StateRole).toInt();
    // A node whose state was never set reads as 0 and counts as not chosen.
    return state == 0 ? OxNodeNotChosen : state;
}

bool OxNodeHasChildren(const QTreeWidgetItem* node)
{
    // A node that shows the expand indicator counts as having children even before they are added.
    return node->childCount() > 0 || node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void OxSetNodeState(QTreeWidgetItem* node, int state)
{
    // Changed by the rules, not by the user: the tree does not hear of it.
    const QSignalBlocker quiet(node->treeWidget());
    // With signals on, this write alone would reach the rule handler while the box still shows the
    // old state, and be taken for a click.
    node->setData(0, StateRole, state);
    node->setCheckState(0, Shown(state));
}

// Gives the state for a node added later: below a fully chosen parent it comes in chosen, while
// below a partly chosen one, or at the top level, it starts not chosen.
int OxNewNodeState(const QTreeWidgetItem* parent, bool hasChildren)
{
    if (parent && OxNodeState(parent) == OxNodeSubtree)
        return hasChildren ? OxNodeSubtree : OxNodeLeaf;
    return OxNodeNotChosen;
}

void OxToggleNode(QTreeWidgetItem* node)
{
    // A partly chosen node is cleared, not completed; a second toggle then chooses all of it. The
    // node's own state must be set before the two passes, which read it.
    OxSetNodeState(node, OxNodeState(node) == OxNodeNotChosen ? Chosen(node) : OxNodeNotChosen);
    PassDown(node);
    PassUp(node);
}

void OxSelectAllNodes(QTreeWidget* tree)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        OxSetNodeState(node, Chosen(node));
        // Starting from the top level, there are no ancestors to adjust, so passing down is
        // enough.
        PassDown(node);
    }
}

void OxClearAllNodes(QTreeWidget* tree)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        OxSetNodeState(node, OxNodeNotChosen);
        PassDown(node);
    }
}

bool OxAnyNodeChosen(QTreeWidget* tree)
{
    // Partly chosen nodes count too.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (OxNodeState(*it) != OxNodeNotChosen)
            return true;
    return false;
}

void OxInstallCheckRules(QTreeWidget* tree)
{
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [](QTreeWidgetItem* node, int column) {
        // Only the user's click or key changes the box without the rules.
        if (column == 0 && node->checkState(0) != Shown(OxNodeState(node)))
            OxToggleNode(node);
    });
}

void OxSetNodeRQId(QTreeWidgetItem* node, int role, const TOxRQId& id)
{
    node->setData(0, role, OxNodeRQIdKey(id));
}

TOxRQId OxNodeRQId(const QTreeWidgetItem* node, int role)
{
    const QStringList parts = node->data(0, role).toString().split(u'|');
    // Missing data splits into one part and gives NullRQId. An id containing the separator would
    // give more than two parts and be lost the same way.
    return parts.size() == 2 ? MakeRQId(parts[0], parts[1]) : NullRQId;
}

QString OxNodeRQIdKey(const TOxRQId& id)
{
    return id.ReposId + u'|' + id.EntityId;
}

QWidget* OxAddWizardTextPage(TFormOxWizardBase* wizard, const QString& name, const QString& text)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    // The stretch stays last in the layout; the option boxes are inserted just before it.
    layout->addStretch(1);
    wizard->AddPage(page);
    return page;
}

QTreeWidget* OxAddCheckTreePage(QWidget* page, const QString& treeName, bool clearFirst)
{
    auto* tree = new QTreeWidget(page);
    tree->setObjectName(treeName);
    tree->setHeaderHidden(true);
    OxInstallCheckRules(tree);
    auto* buttons = new QHBoxLayout;
    auto* selectAll = new QPushButton(GetLocalizedText(21, QStringLiteral("Select &All")), page);
    selectAll->setObjectName(QStringLiteral("btnSelectAll"));
    auto* clearAll = new QPushButton(GetLocalizedText(22, QStringLiteral("C&lear All")), page);
    clearAll->setObjectName(QStringLiteral("btnClearAll"));
    buttons->addWidget(clearFirst ? clearAll : selectAll);
    buttons->addWidget(clearFirst ? selectAll : clearAll);
    buttons->addStretch(1);
    // The cast is unchecked: the page must have a QVBoxLayout with its label at index 0, as
    // OxAddWizardTextPage makes it.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->insertWidget(1, tree, 1);
    layout->insertLayout(2, buttons);
    QObject::connect(selectAll, &QPushButton::clicked, tree, [tree] { OxSelectAllNodes(tree); });
    QObject::connect(clearAll, &QPushButton::clicked, tree, [tree] { OxClearAllNodes(tree); });
    return tree;
}

QList<QCheckBox*> OxAddOptionBoxes(QWidget* page, const TOxWizardOption* options, int count)
{
    QList<QCheckBox*> boxes;
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    for (int i = 0; i < count; ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(options[i].Caption), page);
        box->setObjectName(QString::fromLatin1(options[i].Name));
        box->setChecked(options[i].Default);
        // Inserting before the trailing stretch keeps the array's order: with a label and a
        // stretch the first box goes to index 1, the next to index 2.
        layout->insertWidget(layout->count() - 1, box);
        boxes << box;
    }
    return boxes;
}

namespace {

class TNextGuard : public QObject {
public:
    TNextGuard(QObject* parent, std::function<bool()> pageDone)
        : QObject(parent)
        , FPageDone(std::move(pageDone))
    {
    }

protected:
    // Lets other code switch Next on freely and switches it off again when the page's rule fails.
    // Switching off raises the same event once more, but the button is then disabled, so it ends
    // there.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            auto* button = static_cast<QWidget*>(watched);
            if (button->isEnabled() && !FPageDone())
                button->setEnabled(false);
        }
        return false;
    }

private:
    std::function<bool()> FPageDone;
};

} // namespace

void OxGuardNextButton(TFormOxWizardBase* wizard, std::function<bool()> pageDone)
{
    if (auto* next = wizard->findChild<QWidget*>(QStringLiteral("btnNext")))
        next->installEventFilter(new TNextGuard(wizard, std::move(pageDone)));
    // The new page's rule is asked before the wizard switches Next on.
    if (auto* pages = wizard->findChild<QStackedWidget*>(QStringLiteral("pcWizard")))
        QObject::connect(pages, &QStackedWidget::currentChanged, wizard, [wizard] { OxRefreshNextButton(wizard); });
}

// Call this whenever an input that the page's rule depends on changes. Enabling a button that is
// already on raises no event, and the guard would not be asked.
void OxRefreshNextButton(TFormOxWizardBase* wizard)
{
    if (auto* next = wizard->findChild<QWidget*>(QStringLiteral("btnNext"))) {
        // Off first, so switching on passes the rule.
        next->setEnabled(false);
        // On the last page Next stays off whatever the rule says.
        next->setEnabled(wizard->CurrentPage() < wizard->PageCount() - 1);
    }
}
