/*
 * Manages the attribute sets held by a TOxCAttribSetsList, which is loaded when the dialog
 * initializes and written by its Apply on OK. Each list item carries a pointer to its row object,
 * so the button handlers go from the selection to the rows, let the sets list do the work, and
 * then redraw the items concerned. A change of selection runs UpdateActions, which decides which
 * buttons are usable. Editing a set hands its content to TFormCAttribSetContentEdit, and reporting
 * is left to the OnReportValues callback. InfoSvcs must be assigned before the dialog is shown.
 */
#include "OxFormCAttribSetsEdit.h"

#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxFormCAttribSetContentEdit.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxLocalize.h"
#include "OxUCAttribSetsEdit.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data slot that holds the address of the item's row object, kept in column 0.
constexpr int RowRole = Qt::UserRole + 1;

// Turns the stored integer back into the row pointer. The item does not own the row, so the result
// is good only while FSets keeps that row. An item that has not been through ShowRow yet gives
// null.
TOxCAttribSetRow* RowOf(const QTreeWidgetItem* item)
{
    return reinterpret_cast<TOxCAttribSetRow*>(item->data(0, RowRole).value<quintptr>());
}

} // namespace

TFormCAttribSetsEdit::TFormCAttribSetsEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormCAttribSetsEdit"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeading(Body(), layout, FTitle, FDescription);
    auto* row = new QHBoxLayout;
    FList = new QTreeWidget(Body());
    FList->setObjectName(QStringLiteral("lvSets"));
    FList->setRootIsDecorated(false);
    FList->setColumnCount(2);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With sorting on, an item's position says nothing about its index in FSets. That is why rows
    // are found through RowOf and not by position.
    FList->setSortingEnabled(true);
    FList->sortByColumn(0, Qt::AscendingOrder);
    row->addWidget(FList, 1);
    auto* side = new QVBoxLayout;
    FNew = new QPushButton(Body());
    FNew->setObjectName(QStringLiteral("btnNew"));
    FEdit = new QPushButton(Body());
    FEdit->setObjectName(QStringLiteral("btnEdit"));
    FRename = new QPushButton(Body());
    FRename->setObjectName(QStringLiteral("btnRename"));
    FDelete = new QPushButton(Body());
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    FReport = new QPushButton(Body());
    FReport->setObjectName(QStringLiteral("btnReportValues"));
    for (QPushButton* button : { FNew, FEdit, FRename, FDelete, FReport }) {
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row, 1);

    connect(FList, &QTreeWidget::itemSelectionChanged, this, &TFormCAttribSetsEdit::UpdateActions);
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
        // Refreshes the button states first, so that the test of FEdit below reflects the current
        // selection. Double-clicking with several sets selected therefore opens nothing.
        UpdateActions();
        if (FEdit->isEnabled())
            EditClicked();
    });
    connect(FNew, &QPushButton::clicked, this, &TFormCAttribSetsEdit::NewClicked);
    connect(FEdit, &QPushButton::clicked, this, &TFormCAttribSetsEdit::EditClicked);
    connect(FRename, &QPushButton::clicked, this, &TFormCAttribSetsEdit::RenameClicked);
    connect(FDelete, &QPushButton::clicked, this, &TFormCAttribSetsEdit::DeleteClicked);
    connect(FReport, &QPushButton::clicked, this, &TFormCAttribSetsEdit::ReportClicked);

    // Creates the sets list late because InfoSvcs is assigned after construction. The context is
    // null when there is no data module.
    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            FSets = std::make_unique<TOxCAttribSetsList>(DM1() ? DM1()->MainContext() : nullptr, InfoSvcs);
            FSets->Load();
            FList->clear();
            for (int i = 0; i < FSets->Count(); ++i)
                ShowRow(new QTreeWidgetItem(FList), FSets->Row(i));
            UpdateActions();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 49);
            // Rejecting directly would close the dialog while it is still initializing, so the
            // call is queued for the event loop.
            QMetaObject::invokeMethod(this, &TFormCAttribSetsEdit::reject, Qt::QueuedConnection);
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) {
        // FSets is empty when its construction failed, and then there is nothing to apply.
        if (!FSets)
            return;
        try {
            FSets->Apply();
        } catch (const std::exception& error) {
            OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        }
    };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(49); };
}

// Has to stand in this file, where TOxCAttribSetsList is complete, because the unique_ptr member
// deletes it.
TFormCAttribSetsEdit::~TFormCAttribSetsEdit() = default;

void TFormCAttribSetsEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1529, QStringLiteral("Edit Custom Attribute Sets")));
    FTitle->setText(GetLocalizedText(1530, QStringLiteral("Custom Attribute Sets")));
    FDescription->setText(GetLocalizedText(1531,
        QStringLiteral("Use this form to define new attribute sets, and to delete unwanted sets. Edit a set to define "
                       "what attributes belong to it. You can also run a report to see the values which all items "
                       "using a selected set have assigned (for comparisons).")));
    FList->setHeaderLabels(
        { GetLocalizedText(1532, QStringLiteral("Name")), GetLocalizedText(1533, QStringLiteral("Num. Attributes")) });
    FNew->setText(GetLocalizedText(11, QStringLiteral("&New")));
    FEdit->setText(GetLocalizedText(17, QStringLiteral("&Edit")));
    FRename->setText(GetLocalizedText(18, QStringLiteral("&Rename")));
    FDelete->setText(GetLocalizedText(7, QStringLiteral("&Delete")));
    FReport->setText(QStringLiteral("Re&port Values"));
    FReport->setToolTip(
        QStringLiteral("Generate a report tabulating the values for the attributes in this set by item"));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
    resize(480, 360);
    UpdateActions();
}

// Serves both new items and refreshes. The pointer is stored before the texts, and a changed text
// can move the item because the list is sorted.
void TFormCAttribSetsEdit::ShowRow(QTreeWidgetItem* item, const TOxCAttribSetRow* row)
{
    item->setData(0, RowRole, QVariant::fromValue(quintptr(row)));
    item->setText(0, row->Name);
    item->setText(1, QString::number(row->AttribCount));
}

// Walks the items from top to bottom, so the rows come back in displayed order whatever order they
// were selected in.
QList<TOxCAttribSetRow*> TFormCAttribSetsEdit::SelectedRows() const
{
    QList<TOxCAttribSetRow*> rows;
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        if (FList->topLevelItem(i)->isSelected())
            rows << RowOf(FList->topLevelItem(i));
    return rows;
}

void TFormCAttribSetsEdit::UpdateActions()
{
    const QList<TOxCAttribSetRow*> rows = SelectedRows();
    // New needs only a sets list, whereas the other buttons depend on the selection. With two sets
    // selected, Edit and Rename are off and Delete is on.
    FNew->setEnabled(bool(FSets));
    FEdit->setEnabled(rows.size() == 1);
    FRename->setEnabled(rows.size() == 1);
    FDelete->setEnabled(!rows.isEmpty());
    // A report needs at least one selected set that AnyStored accepts. The call is static, so it
    // also works while FSets is still empty.
    FReport->setEnabled(TOxCAttribSetsList::AnyStored(rows));
}

void TFormCAttribSetsEdit::NewClicked()
{
    if (!FSets)
        return;
    const TOxCAttribSetRow* row = FSets->AddNew();
    // RenameClicked acts on exactly one selected row, so the old selection must go before the new
    // item is selected.
    FList->clearSelection();
    auto* item = new QTreeWidgetItem(FList);
    ShowRow(item, row);
    item->setSelected(true);
    FList->setCurrentItem(item);
    FList->scrollToItem(item);
    // Offers the name for editing at once. Cancelling that prompt does not undo AddNew: the set
    // stays in the list under the name it was given there.
    RenameClicked();
}

void TFormCAttribSetsEdit::RenameClicked()
{
    const QList<TOxCAttribSetRow*> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    try {
        QString name = rows.first()->Name;
        if (!OxInputQuery(GetLocalizedText(1516, QStringLiteral("Rename")),
                GetLocalizedText(1517, QStringLiteral("Name:")), name))
            return;
        // Exactly one item is selected at this point, so the first selected item is the one that
        // shows rows.first(). It is redrawn only if Rename reports success.
        if (FSets->Rename(rows.first(), name))
            ShowRow(FList->selectedItems().first(), rows.first());
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormCAttribSetsEdit::EditClicked()
{
    const QList<TOxCAttribSetRow*> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    TOxCAttribSetRow* row = rows.first();
    try {
        std::unique_ptr<TFormCAttribSetContentEdit> dialog(TFormOxBase::Create<TFormCAttribSetContentEdit>(this));
        dialog->InfoSvcs = InfoSvcs;
        dialog->setWindowTitle(row->Name);
        // The content dialog works on the list returned for this row, and its OK changes that
        // list. ContentEdited is therefore called only after mrOk, to let FSets take note of the
        // change.
        dialog->Attributes = FSets->ContentOf(row);
        if (dialog->ShowModal() != mrOk)
            return;
        FSets->ContentEdited(row);
        // Redraws the other items as well as the edited one, each from its own row pointer.
        for (int i = 0; i < FList->topLevelItemCount(); ++i)
            ShowRow(FList->topLevelItem(i), RowOf(FList->topLevelItem(i)));
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormCAttribSetsEdit::DeleteClicked()
{
    try {
        // The rows are gathered before the question is asked, and the items stay in the list
        // unless the removal goes through.
        if (!FSets->ConfirmAndRemove(SelectedRows()))
            return;
        // selectedItems() returns a separate list, so the loop can go on while deleting an item
        // takes it out of the tree.
        for (QTreeWidgetItem* item : FList->selectedItems())
            delete item;
        UpdateActions();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormCAttribSetsEdit::ReportClicked()
{
    try {
        const QStringList ids = FSets->ReportRelshipIds(SelectedRows());
        // Nothing runs when the selection yields no relationship ids or the owner has set no
        // callback.
        if (ids.isEmpty() || !OnReportValues)
            return;
        OnReportValues(FSets->RepositoryId(), ids);
        // The callback may have brought another window forward, so this dialog is raised again
        // with the focus on OK.
        raise();
        activateWindow();
        FOkButton->setFocus();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}
#include "moc_OxFormCAttribSetsEdit.cpp"
