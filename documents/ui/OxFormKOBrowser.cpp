/*
 * Lets the user pick one node of a navigation tree in a dialog. The tree's model and the rules for
 * an acceptable node sit in FCore; the form shows that model, turns the view's selection into a
 * node and passes it on. Initialize fills the tree and applies a preselection, SelectionChanged
 * keeps the OK button in step with FCore, and the validate and update handlers hand FCore the node
 * selected at that moment.
 */
#include "OxFormKOBrowser.h"

#include "OxDialogHeader.h"
#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxPaneNav.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

TFormKOBrowser::TFormKOBrowser(TOxAllRepositoriesContext* context, QWidget* parent)
    : TFormOxDlgBase(parent)
    , FCore(context)
{
    setObjectName(QStringLiteral("FormKOBrowser"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeader(Body(), layout);
    FTree = new QTreeView(Body());
    FTree->setObjectName(QStringLiteral("tvNav"));
    FTree->setHeaderHidden(true);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setModel(&FCore.Model());
    FDelegate = new TOxNavNodeDelegate(FCore.Source(), FTree);
    FTree->setItemDelegate(FDelegate);
    layout->addWidget(FTree, 1);
    resize(420, 480);
    FOkButton->setDefault(true);
    FOkButton->setEnabled(false);
    // The view has its selection model only once setModel has run, and another setModel would
    // replace it and leave this connection on the old one.
    connect(FTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });

    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    // FCore refuses a node by throwing, so the exception is turned into a message and a refusal
    // here.
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        try {
            FCore.Validate(SelectedNode());
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
            allow = false;
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) { FCore.Update(SelectedNode()); };
}

// Members are destroyed before the base class deletes the child widgets, so without the explicit
// delete the view would outlive FCore.
TFormKOBrowser::~TFormKOBrowser()
{
    // The view goes before the model it shows.
    delete FTree;
}

void TFormKOBrowser::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(36, QStringLiteral("Select an Item")));
    OxSetDialogHeader(this, GetLocalizedText(37, QStringLiteral("Knowledge Tree Browser")),
        GetLocalizedText(38,
            QStringLiteral("Use the navigation tree on this form to select an item, then click on the 'Ok' button. "
                           "Click 'Cancel' to quit this operation.")));
}

// The root counts as no selection, so FCore has to accept null in its checks.
TOxNavNode* TFormKOBrowser::SelectedNode() const
{
    const QModelIndexList selected = FTree->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return nullptr;
    // The cast holds because the constructor gives the view FCore's own model, with no proxy in
    // between.
    auto* model = static_cast<TOxNavTreeModel*>(FTree->model());
    TOxNavNode* node = model->NodeOf(selected.first());
    return node == model->Root() ? nullptr : node;
}

void TFormKOBrowser::Initialize()
{
    try {
        FCore.Initialize();
        if (TOxNavNode* node = FCore.PreselectedNode()) {
            const QModelIndex index = FCore.Model().IndexOf(node);
            for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
                FTree->expand(parent);
            FTree->setCurrentIndex(index);
            FTree->scrollTo(index);
            FTree->setFocus();
        }
        // Without a preselection no selection signal need come, so the OK button is set here as
        // well.
        SelectionChanged();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        // Closes as cancelled once the show has finished.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
    }
}

void TFormKOBrowser::SelectionChanged()
{
    FOkButton->setEnabled(FCore.IsAcceptable(SelectedNode()));
}
#include "moc_OxFormKOBrowser.cpp"
