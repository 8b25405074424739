/*
 * Shows the folder watches in a table and edits them in FEdit, a working set loaded from the
 * controller. Table row n stands for FEdit.Rows[n], so additions and deletions have to be made in
 * both, at the same index. Check boxes write straight into FEdit through CellChanged, while the
 * other values go through TFormDirWatcherEdit and an overlap check. Changes enable the Apply
 * button and reach the controller only in Apply. FFilling marks changes the code itself makes to
 * the table, so that they are not taken for the user's. The controller must be set before the form
 * initializes.
 */
#include "OxFormDirWatchers.h"

#include "OxDialogHeader.h"
#include "OxDlgConf.h"
#include "OxFormDirWatcherEdit.h"
#include "OxLocalize.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

QString FilterModeText(int mode)
{
    switch (mode) {
    case OxDWFilterAccept:
        return QStringLiteral("Accept");
    case OxDWFilterDeny:
        return QStringLiteral("Deny");
    // Any mode other than accept and deny reads as "All".
    default:
        return QStringLiteral("All");
    }
}

} // namespace

TFormDirWatchers::TFormDirWatchers(QWidget* parent)
    : TFormOxDlgBase(parent, false, true)
{
    setObjectName(QStringLiteral("FormDirWatchers"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeader(Body(), layout);
    FGrid = new QTableWidget(0, colCount, Body());
    FGrid->setObjectName(QStringLiteral("grdWatchers"));
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This stops typing into cells but not the check boxes, which follow the ItemIsUserCheckable
    // flag given in FillRow.
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->verticalHeader()->hide();
    FGrid->horizontalHeader()->setStretchLastSection(true);
    // Labels are assigned by position, so their order has to match the col constants used in
    // FillRow and CellChanged.
    FGrid->setHorizontalHeaderLabels({ GetLocalizedText(1622, QStringLiteral("Folder Path")),
        GetLocalizedText(1623, QStringLiteral("Parent Item Path")), GetLocalizedText(1624, QStringLiteral("Enabled")),
        GetLocalizedText(1625, QStringLiteral("Subfolders")),
        GetLocalizedText(1626, QStringLiteral("Allow Duplicates")),
        GetLocalizedText(1627, QStringLiteral("Filter Mode")), GetLocalizedText(1628, QStringLiteral("File Extns")) });
    FGrid->setColumnWidth(colFolder, 240);
    FGrid->setColumnWidth(colParent, 160);
    for (const int column : { colEnabled, colSubfolders, colDuplicates, colFilter })
        FGrid->setColumnWidth(column, 95);
    layout->addWidget(FGrid, 1);
    auto* row = new QHBoxLayout;
    FNew = new QPushButton(GetLocalizedText(1632, QStringLiteral("&New")), Body());
    FNew->setObjectName(QStringLiteral("btnNew"));
    FEditButton = new QPushButton(GetLocalizedText(1633, QStringLiteral("&Edit")), Body());
    FEditButton->setObjectName(QStringLiteral("btnEdit"));
    FDelete = new QPushButton(GetLocalizedText(1634, QStringLiteral("&Delete")), Body());
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    FRun = new QPushButton(GetLocalizedText(1635, QStringLiteral("&Run all watches now")), Body());
    FRun->setObjectName(QStringLiteral("btnRunAll"));
    for (QPushButton* button : { FNew, FEditButton, FDelete, FRun })
        row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
    connect(FNew, &QPushButton::clicked, this, &TFormDirWatchers::NewWatch);
    connect(FEditButton, &QPushButton::clicked, this, &TFormDirWatchers::EditWatch);
    connect(FDelete, &QPushButton::clicked, this, &TFormDirWatchers::DeleteWatches);
    connect(FRun, &QPushButton::clicked, this, &TFormDirWatchers::RunAll);
    connect(FGrid, &QTableWidget::cellChanged, this, &TFormDirWatchers::CellChanged);
    connect(FGrid, &QTableWidget::itemSelectionChanged, this, &TFormDirWatchers::UpdateButtons);
    // EditWatch itself insists on exactly one selected row, so a double click with several rows
    // selected opens nothing.
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (!SelectedRows().isEmpty())
            EditWatch();
    });
    // The Run button depends on whether Apply is enabled, so the buttons are worked out again
    // after a click on Apply. The base may leave FApplyButton null, hence the test.
    if (FApplyButton)
        connect(FApplyButton, &QPushButton::clicked, this, [this] { UpdateButtons(); });
    DlgConfig()->OnInitialize = [this](QObject*) { Initialize(); };
    DlgConfig()->OnUpdate = [this](QObject*) { Apply(); };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(120); };
    resize(900, 440);
}

void TFormDirWatchers::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    setWindowTitle(GetLocalizedText(1619, QStringLiteral("Folder Watches")));
    OxSetDialogHeader(this, GetLocalizedText(1620, QStringLiteral("Manage Folder Watches")),
        GetLocalizedText(1621,
            QStringLiteral("Configure folder watches to watch specified folders, and to automatically create file "
                           "items to represent any new files that are found (provided they meet your specified "
                           "criteria).")));
}

void TFormDirWatchers::SetController(IOxDirWatcherController* controller)
{
    // The cast gives null for a null pointer or for another implementation of the interface.
    // Initialize then reports the missing controller and cancels the form, while RunAll and Apply
    // do nothing.
    FController = dynamic_cast<TOxDirWatcherController*>(controller);
}

void TFormDirWatchers::Initialize()
{
    try {
        if (!FController)
            throw EOxCmdHException(QStringLiteral("TFormDirWatchers: DirWatcherCtlr is not assigned"), 300);
        FEdit.Load(*FController);
        // The rows must exist before FillRow runs, because setItem can only place an item in an
        // existing row. FillRow raises and clears FFilling itself, so the flag is not held across
        // the loop.
        FFilling = true;
        FGrid->setRowCount(int(FEdit.Rows.size()));
        FFilling = false;
        for (int row = 0; row < FEdit.Rows.size(); ++row)
            FillRow(row);
        // Apply is switched off before UpdateButtons, which reads its state: in the other order
        // Run could stay disabled after a fresh load.
        SetApplyEnabled(false);
        UpdateButtons();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        // The cancel waits for the event loop, so the form is not closed from within its
        // initialization handler.
        QTimer::singleShot(0, this, [this] { SetModalResult(mrCancel); });
    }
}

// Builds new items for the whole row, and the table takes ownership of them and deletes the ones
// they replace. It therefore serves both the first fill and the refresh after an edit. The row
// must exist in FEdit.Rows and in the table.
void TFormDirWatchers::FillRow(int row)
{
    const TOxDirWatcher& watch = FEdit.Rows[row];
    // Placing an item, and changing its colour or data afterwards, makes the table emit
    // cellChanged. Without the flag CellChanged would mark the row as edited while it is only
    // being drawn.
    FFilling = true;
    auto text = [&](int column, const QString& value) {
        auto* item = new QTableWidgetItem(value);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        FGrid->setItem(row, column, item);
        return item;
    };
    auto check = [&](int column, bool value) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
        FGrid->setItem(row, column, item);
    };
    QTableWidgetItem* folder = text(colFolder, watch.FolderPath);
    // A folder that is not there is drawn greyed.
    if (!QFileInfo(watch.FolderPath).isDir())
        folder->setForeground(QApplication::palette().brush(QPalette::Disabled, QPalette::Text));
    text(colParent, OxDirWatcherParentText(watch.ParentRQId));
    check(colEnabled, watch.Enabled);
    check(colSubfolders, watch.IncludeSubfolders);
    check(colDuplicates, watch.AllowDuplicates);
    const int mode = OxDirWatcherFilterMode(watch);
    // The numeric mode is kept beside the text, so it can be read from the cell without parsing
    // the caption.
    text(colFilter, FilterModeText(mode))->setData(Qt::UserRole, mode);
    text(colExtensions, watch.Extensions().join(QLatin1Char(',')));
    FFilling = false;
}

// Takes over a check box the user has clicked. The row is tested against FEdit.Rows because it is
// used as an index there.
void TFormDirWatchers::CellChanged(int row, int column)
{
    if (FFilling || row < 0 || row >= FEdit.Rows.size())
        return;
    const QTableWidgetItem* item = FGrid->item(row, column);
    if (!item)
        return;
    // Text cells get this far too, but their column matches none of the three below and the method
    // returns before anything is marked as edited.
    const bool checked = item->checkState() == Qt::Checked;
    TOxDirWatcher& watch = FEdit.Rows[row];
    if (column == colEnabled)
        watch.Enabled = checked;
    else if (column == colSubfolders)
        watch.IncludeSubfolders = checked;
    else if (column == colDuplicates)
        watch.AllowDuplicates = checked;
    else
        return;
    FEdit.MarkEdited(row);
    SetApplyEnabled(true);
    UpdateButtons();
}

QList<int> TFormDirWatchers::SelectedRows() const
{
    QList<int> rows;
    // The selection model promises no row order, so the list is sorted; DeleteWatches depends on
    // ascending rows.
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormDirWatchers::UpdateButtons()
{
    const QList<int> rows = SelectedRows();
    FEditButton->setEnabled(rows.size() == 1);
    FDelete->setEnabled(!rows.isEmpty());
    // Run works on the controller's watches, not on FEdit, so it is offered only when no change is
    // waiting for Apply. Without an Apply button, the row count alone decides.
    FRun->setEnabled(FGrid->rowCount() > 0 && !(FApplyButton && FApplyButton->isEnabled()));
}

// Returns true when the folder may be used, which is when OverlapRefusal gives an empty text;
// otherwise that text is shown as the error. skipRow names the row being edited, or is -1 for a
// new watch.
bool TFormDirWatchers::CheckFolderOverlap(const QString& folder, int skipRow, bool includeSubfolders)
{
    const QString refusal = FEdit.OverlapRefusal(folder, skipRow, includeSubfolders);
    if (refusal.isEmpty())
        return true;
    OxMessageDlg(refusal, mtError, mbOK);
    return false;
}

bool TFormDirWatchers::RunEditForm(TOxDirWatcher& watch)
{
    std::unique_ptr<TFormDirWatcherEdit> form(TFormOxBase::Create<TFormDirWatcherEdit>(this));
    // The form works on a copy, and watch is overwritten only after OK, so cancelling leaves the
    // caller's value untouched. OnEditFormCreated runs after the copy is in place and before the
    // form is shown, so a handler sees the filled watch.
    form->Watch() = watch;
    if (OnEditFormCreated)
        OnEditFormCreated(*form);
    if (form->ShowModal() != mrOk)
        return false;
    watch = form->Watch();
    return true;
}

void TFormDirWatchers::NewWatch()
{
    TOxDirWatcher watch;
    watch.Enabled = true;
    // The overlap check needs the folder chosen in the form, so it comes second. Cancel or a
    // refusal returns before FEdit or the table has changed.
    if (!RunEditForm(watch) || !CheckFolderOverlap(watch.FolderPath, -1, watch.IncludeSubfolders))
        return;
    const int row = FEdit.AddRow(watch);
    FFilling = true;
    // The table grows to fit the index AddRow returned, which has to be the last one: with three
    // rows, the new watch gets row 3 and the table four rows.
    FGrid->setRowCount(row + 1);
    FFilling = false;
    FillRow(row);
    SetApplyEnabled(true);
    UpdateButtons();
}

void TFormDirWatchers::EditWatch()
{
    const QList<int> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    const int row = rows.first();
    // A copy is edited, not the stored row, so a refused overlap leaves FEdit as it was. The
    // watch's own row is passed as the one to skip, since its old folder would otherwise stand
    // against its new one.
    TOxDirWatcher watch = FEdit.Rows[row];
    if (!RunEditForm(watch) || !CheckFolderOverlap(watch.FolderPath, row, watch.IncludeSubfolders))
        return;
    FEdit.ReplaceRow(row, watch);
    FillRow(row);
    SetApplyEnabled(true);
    UpdateButtons();
}

void TFormDirWatchers::DeleteWatches()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (OxMessageDlg(
            GetLocalizedText(1638, QStringLiteral("Are you you want to delete the selected folder watch(es)?")),
            mtConfirmation, mbYes | mbNo)
        != mrYes)
        return;
    // DeleteRows receives row numbers as they stand before the deletion, the same numbers the loop
    // below uses for the table.
    FEdit.DeleteRows(rows);
    FFilling = true;
    // Rows go from the highest down, because removing one shifts those below it up. With rows 1
    // and 3 selected, 3 goes first and 1 is still valid; starting with 1 would turn old row 3 into
    // row 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        FGrid->removeRow(*it);
    FFilling = false;
    SetApplyEnabled(true);
    UpdateButtons();
}

void TFormDirWatchers::RunAll()
{
    if (!FController)
        return;
    // The message says the watches run in the background, so it tells the user that they were
    // started, not that they have finished.
    FController->RunAllNow();
    OxMessageDlg(GetLocalizedText(
                     1642, QStringLiteral("The watches have been manually started and are running in the background")),
        mtInformation, mbOK);
}

void TFormDirWatchers::Apply()
{
    if (!FController)
        return;
    try {
        FEdit.Apply(*FController);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    // Apply's state is set first because UpdateButtons reads it to decide on Run.
    SetApplyEnabled(false);
    UpdateButtons();
}

void OxShowDirWatchersDialog(IOxDirWatcherController& controller)
{
    std::unique_ptr<TFormDirWatchers> form(TFormOxBase::Create<TFormDirWatchers>(QApplication::activeWindow()));
    // The controller has to be set before ShowModal, since Initialize loads from it. The form
    // keeps only its address, so the controller must outlive this call; the form itself is deleted
    // on return.
    form->SetController(&controller);
    form->ShowModal();
}
#include "moc_OxFormDirWatchers.cpp"
