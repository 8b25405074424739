/*
 * Edits a list of site addresses and their parameter names in a two-level tree, with FEdit holding
 * the data and the tree showing it. Adding and deleting change FEdit first and then rebuild the
 * tree from it, while typing in a cell goes the other way, from the row into FEdit. Rows and data
 * are matched by position alone, so the tree must not be sorted. A rebuild deletes every item, so
 * rows are looked up again by index afterwards. The controller fills FEdit at the start and
 * receives the changes once OK passes validation.
 */
#include "OxFormManageDynSiteParams.h"

#include "OxLocalize.h"
#include "OxUPrompt.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// The tree stays empty and the buttons keep their initial state until SetController fills the
// form. Widgets are parented to the form or to a group box, so Qt deletes them with it.
TFormManageDynSiteParams::TFormManageDynSiteParams(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormManageDynSiteParams"));
    setWindowTitle(QStringLiteral("Manage Dynamic Website Parameters"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Manage Website Parameterized Query Strings"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(
        QStringLiteral("Certain websites which perform session management use query string parameters in the URL "
                       "to pass session Ids back to the web server (rather than the more usual method of sending "
                       "this in a \"cookie\"). The URL stored with the item may therefore contain a \"stale\" "
                       "session Id. The current session Id value must be used when opening such an item, rather "
                       "than the value used when the item was first created.\nUse this form to set up a list of "
                       "web addresses and parameter names whose parameter values are to be dynamically changed."),
        this);
    description->setObjectName(QStringLiteral("lblDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);

    FGrid = new QTreeWidget(this);
    FGrid->setObjectName(QStringLiteral("grdSites"));
    FGrid->setHeaderLabels({ QStringLiteral("Website URL / Parameter Name") });
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(FGrid, 1);

    auto* groups = new QHBoxLayout;
    auto* siteGroup = new QGroupBox(QStringLiteral(" Website URL "), this);
    siteGroup->setObjectName(QStringLiteral("grpSite"));
    auto* siteButtons = new QHBoxLayout(siteGroup);
    FAddSite = NewButton(siteGroup, "btnAddSite", QStringLiteral("Add"));
    FDeleteSite = NewButton(siteGroup, "btnDeleteSite", QStringLiteral("Delete"));
    siteButtons->addWidget(FAddSite);
    siteButtons->addWidget(FDeleteSite);
    auto* paramGroup = new QGroupBox(QStringLiteral(" Parameter Name "), this);
    paramGroup->setObjectName(QStringLiteral("grpParam"));
    auto* paramButtons = new QHBoxLayout(paramGroup);
    FAddParam = NewButton(paramGroup, "btnAddParam", QStringLiteral("Add"));
    FDeleteParam = NewButton(paramGroup, "btnDeleteParam", QStringLiteral("Delete"));
    paramButtons->addWidget(FAddParam);
    paramButtons->addWidget(FDeleteParam);
    groups->addWidget(siteGroup);
    groups->addWidget(paramGroup);
    layout->addLayout(groups);

    auto* buttons = new QHBoxLayout;
    FAddCurrentUrl = NewButton(this, "btnAddCurrentUrl", QStringLiteral("Add Current URL"));
    FAddCurrentUrl->setToolTip(QStringLiteral("Add Current URL Parameters"));
    buttons->addWidget(FAddCurrentUrl);
    buttons->addStretch(1);
    auto* ok = NewButton(this, "btnOk", QStringLiteral("&OK"));
    ok->setDefault(true);
    auto* cancel = NewButton(this, "btnCancel", QStringLiteral("&Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(FAddSite, &QPushButton::clicked, this, &TFormManageDynSiteParams::AddSite);
    connect(FDeleteSite, &QPushButton::clicked, this, &TFormManageDynSiteParams::DeleteSites);
    connect(FAddParam, &QPushButton::clicked, this, &TFormManageDynSiteParams::AddParam);
    connect(FDeleteParam, &QPushButton::clicked, this, &TFormManageDynSiteParams::DeleteParams);
    connect(FAddCurrentUrl, &QPushButton::clicked, this, &TFormManageDynSiteParams::AddCurrentUrl);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Accept())
            SetModalResult(mrOk);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(FGrid, &QTreeWidget::itemChanged, this, &TFormManageDynSiteParams::ItemChanged);
    // Both signals are needed: deleting depends on the selection and adding a parameter on the
    // current row, and with extended selection one can change without the other.
    connect(FGrid, &QTreeWidget::itemSelectionChanged, this, &TFormManageDynSiteParams::UpdateButtons);
    connect(FGrid, &QTreeWidget::currentItemChanged, this, &TFormManageDynSiteParams::UpdateButtons);
    resize(560, 460);
}

void TFormManageDynSiteParams::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1586, windowTitle()));
}

void TFormManageDynSiteParams::SetController(TOxDynSiteParamCtlr* ctlr)
{
    // The pointer is kept without ownership and used again in Accept, so the controller must
    // outlive the dialog. It is dereferenced at once here, so it may not be null.
    FCtlr = ctlr;
    FEdit.Initialize(*ctlr);
    Rebuild();
}

// Maps a row of either level to the index of its site. A parameter row answers for its parent, so
// any parameter under the second site gives 1. Null gives -1, which AddParam and DeleteParams take
// as nothing to do.
int TFormManageDynSiteParams::SiteRow(QTreeWidgetItem* item) const
{
    if (!item)
        return -1;
    QTreeWidgetItem* site = item->parent() ? item->parent() : item;
    return FGrid->indexOfTopLevelItem(site);
}

void TFormManageDynSiteParams::Rebuild()
{
    // Items created under FGrid belong to the tree at once, so setting their flags and data emits
    // itemChanged. The flag makes ItemChanged ignore that; otherwise rows would be written back to
    // FEdit while the loop below is walking it.
    FRebuilding = true;
    FGrid->clear();
    for (const TOxDynSiteParamsEdit::TSiteRow& site : FEdit.Sites()) {
        auto* siteItem = new QTreeWidgetItem(FGrid, { site.Url });
        siteItem->setFlags(siteItem->flags() | Qt::ItemIsEditable);
        for (const TOxDynSiteParamsEdit::TParamRow& param : site.Params) {
            auto* paramItem = new QTreeWidgetItem(siteItem, { param.Name });
            paramItem->setFlags(paramItem->flags() | Qt::ItemIsEditable);
            paramItem->setData(0, Qt::UserRole, param.Id);
        }
    }
    FRebuilding = false;
    // Called directly because a first fill changes no selection, so no signal would set the
    // buttons.
    UpdateButtons();
}

void TFormManageDynSiteParams::ItemChanged(QTreeWidgetItem* item, int)
{
    if (FRebuilding)
        return;
    const int site = SiteRow(item);
    if (item->parent())
        FEdit.SetParamName(site, item->parent()->indexOfChild(item), item->text(0));
    else
        FEdit.SetSiteUrl(site, item->text(0));
}

// The two Delete buttons look for a selected row of their own level. Adding a parameter needs only
// a current row, selected or not, because AddParam takes its site from there.
void TFormManageDynSiteParams::UpdateButtons()
{
    QTreeWidgetItem* current = FGrid->currentItem();
    bool siteSelected = false;
    bool paramSelected = false;
    for (QTreeWidgetItem* item : FGrid->selectedItems()) {
        siteSelected = siteSelected || !item->parent();
        paramSelected = paramSelected || item->parent();
    }
    FDeleteSite->setEnabled(siteSelected);
    FAddParam->setEnabled(current != nullptr);
    FDeleteParam->setEnabled(current != nullptr && paramSelected);
    FAddCurrentUrl->setEnabled(!CurrentUrl.isEmpty());
}

void TFormManageDynSiteParams::AddSite()
{
    const int site = FEdit.AddSite();
    Rebuild();
    // The index from FEdit finds the new row; an item pointer taken before Rebuild would be
    // dangling.
    QTreeWidgetItem* item = FGrid->topLevelItem(site);
    FGrid->setFocus();
    FGrid->setCurrentItem(item);
    FGrid->editItem(item, 0);
}

void TFormManageDynSiteParams::DeleteSites()
{
    // All indexes are gathered before anything is deleted, since removing one site shifts those
    // after it. Selected parameter rows are passed over. The list follows selectedItems(), so it
    // need not be ascending.
    QList<int> rows;
    for (QTreeWidgetItem* item : FGrid->selectedItems()) {
        if (!item->parent())
            rows << FGrid->indexOfTopLevelItem(item);
    }
    FEdit.DeleteSites(rows);
    Rebuild();
}

void TFormManageDynSiteParams::AddParam()
{
    const int site = SiteRow(FGrid->currentItem());
    if (site < 0)
        return;
    const int param = FEdit.AddParam(site);
    Rebuild();
    QTreeWidgetItem* siteItem = FGrid->topLevelItem(site);
    // Rebuilt sites come up collapsed, and the new child must be visible before it can be edited
    // in place.
    siteItem->setExpanded(true);
    QTreeWidgetItem* item = siteItem->child(param);
    FGrid->setFocus();
    FGrid->setCurrentItem(item);
    FGrid->editItem(item, 0);
}

// Deletes within one site, that of the current row, because the collected indexes mean something
// only under one parent. With parameters 0 and 2 selected there and 1 selected under another site,
// rows holds 0 and 2 and the other site is left alone.
void TFormManageDynSiteParams::DeleteParams()
{
    const int site = SiteRow(FGrid->currentItem());
    if (site < 0)
        return;
    QTreeWidgetItem* siteItem = FGrid->topLevelItem(site);
    QList<int> rows;
    for (QTreeWidgetItem* item : FGrid->selectedItems()) {
        if (item->parent() == siteItem)
            rows << siteItem->indexOfChild(item);
    }
    FEdit.DeleteParams(site, rows);
    Rebuild();
}

void TFormManageDynSiteParams::AddCurrentUrl()
{
    if (CurrentUrl.isEmpty())
        return;
    const int site = FEdit.AddCurrentUrl(CurrentUrl);
    Rebuild();
    QTreeWidgetItem* item = FGrid->topLevelItem(site);
    item->setExpanded(true);
    FGrid->setCurrentItem(item);
    FGrid->setFocus();
}

bool TFormManageDynSiteParams::Accept()
{
    int site = -1;
    int param = -1;
    // On failure Validate reports the place through the two indexes. A param still below zero
    // means the site row itself, otherwise the child at that index. The tree is rebuilt before the
    // lookup, so the indexes refer to rows that match FEdit, and the row is made current before
    // the message appears.
    if (!FEdit.Validate(site, param)) {
        Rebuild();
        QTreeWidgetItem* item = FGrid->topLevelItem(site);
        if (param >= 0) {
            item->setExpanded(true);
            item = item->child(param);
        }
        FGrid->setCurrentItem(item);
        FGrid->setFocus();
        OxMessageDlg(GetLocalizedText(1591, QStringLiteral("Value may not be blank")), mtError, mbOK);
        return false;
    }
    try {
        if (FCtlr)
            FEdit.Update(*FCtlr);
    } catch (const std::exception& error) {
        // What was done before the error stays; the dialog still closes.
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
    return true;
}

int OxShowManageDynSiteParams(QWidget* parent, TOxDynSiteParamCtlr& ctlr, const QString& currentUrl)
{
    std::unique_ptr<TFormManageDynSiteParams> form(TFormOxBase::Create<TFormManageDynSiteParams>(parent));
    // Must come before SetController, whose rebuild ends in UpdateButtons: that is where an empty
    // or filled CurrentUrl decides the Add Current URL button.
    form->CurrentUrl = currentUrl;
    try {
        form->SetController(&ctlr);
    } catch (const std::exception& error) {
        // A list that cannot be loaded is reported here, and the caller gets mrCancel without the
        // dialog having opened.
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        return mrCancel;
    }
    return form->ShowModal();
}
#include "moc_OxFormManageDynSiteParams.cpp"
