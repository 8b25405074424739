/*
 * Lets the user add, edit, delete and activate reference formats in a grid, without touching the
 * manager before OK. FillGrid loads the rows; NewFormat and EditFormat keep private copies in FNew
 * and FEdited, DeleteFormats collects ids in FDeleted, and Apply replays the three lists on the
 * manager. The hidden id column ties a row to its pending entry. FFilling marks cell changes made
 * by the code, so that just the user's clicks in the Active column reach ActiveClicked, after
 * which a short timer sets the ticks right.
 */
#include "OxFormManageReferenceFormats.h"

#include "OxDlgConf.h"
#include "OxFormEditReferenceFormat.h"
#include "OxLocalize.h"
#include "OxUAppServices.h"
#include "OxUCvItem.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Timestamps are kept in UTC and turned into local time for display only; a null one gives an
// empty cell.
QString LocalTimeText(TOxDateTime utc)
{
    if (utc.IsNull())
        return {};
    return QLocale().toString(UtcToLocal(utc).ToDateTime(), QLocale::ShortFormat);
}

} // namespace

TFormManageReferenceFormats::TFormManageReferenceFormats(TOxReferenceManager& manager, QWidget* parent)
    : TFormOxDlgBase(parent)
    , FManager(manager)
    , FTimer(new QTimer(this))
    , FGrid(new QTableWidget(0, ColumnCount, this))
    , FNewButton(new QPushButton(GetLocalizedText(816, QStringLiteral("&New")), this))
    , FEditButton(new QPushButton(GetLocalizedText(817, QStringLiteral("&Edit")), this))
    , FDeleteButton(new QPushButton(GetLocalizedText(818, QStringLiteral("&Delete")), this))
{
    setObjectName(QStringLiteral("FormManageReferenceFormats"));
    FGrid->setObjectName(QStringLiteral("tvRefMan"));
    FTimer->setObjectName(QStringLiteral("tmrAction"));
    FNewButton->setObjectName(QStringLiteral("btnNew"));
    FEditButton->setObjectName(QStringLiteral("btnEdit"));
    FDeleteButton->setObjectName(QStringLiteral("btnDelete"));
    // The timer repeats by its settings, but its handler stops it on the first timeout, so each
    // start leads to one settling of the ticks.
    FTimer->setInterval(100);
    FTimer->setSingleShot(false);

    auto* title = new QLabel(GetLocalizedText(814, QStringLiteral("Manage Reference/Citation Formats")), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    auto* description = new QLabel(
        GetLocalizedText(815, QStringLiteral("Use this form to add, delete or modify a reference/citation format.")),
        this);
    description->setWordWrap(true);
    FGrid->setHorizontalHeaderLabels({ QStringLiteral("ReposId"), QStringLiteral("FormatId"),
        GetLocalizedText(819, QStringLiteral("Active")), GetLocalizedText(820, QStringLiteral("Name")),
        GetLocalizedText(821, QStringLiteral("Created")), GetLocalizedText(822, QStringLiteral("Last Modified")) });
    // The two hidden columns identify the format behind a row: EditFormat looks a stored one up by
    // both, and DeleteFormats uses the id.
    FGrid->setColumnHidden(ColReposId, true);
    FGrid->setColumnHidden(ColId, true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->verticalHeader()->hide();
    FGrid->horizontalHeader()->setSectionResizeMode(ColFormatName, QHeaderView::Stretch);
    FGrid->horizontalHeader()->setSectionResizeMode(ColActive, QHeaderView::ResizeToContents);
    FGrid->horizontalHeader()->setSectionResizeMode(ColCreatedDate, QHeaderView::ResizeToContents);
    FGrid->horizontalHeader()->setSectionResizeMode(ColLastModified, QHeaderView::ResizeToContents);
    FGrid->setWordWrap(false);

    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(title);
    layout->addWidget(description);
    auto* row = new QHBoxLayout;
    row->addWidget(FGrid, 1);
    auto* side = new QVBoxLayout;
    for (QPushButton* button : { FNewButton, FEditButton, FDeleteButton })
        side->addWidget(button);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);
    FOkButton->setText(QStringLiteral("&OK"));
    resize(760, 420);

    RunDesigner = [](TFormEditReferenceFormat& designer) { return designer.ShowModal() == mrOk; };
    connect(FNewButton, &QPushButton::clicked, this, &TFormManageReferenceFormats::NewFormat);
    connect(FEditButton, &QPushButton::clicked, this, &TFormManageReferenceFormats::EditFormat);
    connect(FDeleteButton, &QPushButton::clicked, this, &TFormManageReferenceFormats::DeleteFormats);
    connect(FGrid, &QTableWidget::itemSelectionChanged, this, &TFormManageReferenceFormats::UpdateButtons);
    connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (SelectedRows().size() == 1)
            EditFormat();
    });
    // The signal comes for every changed cell, also those written by the code. Without the
    // FFilling test, filling the grid or moving the tick would count as a click and change the
    // active name.
    connect(FGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        if (!FFilling && cell && cell->column() == ColActive)
            ActiveClicked(cell->row());
    });
    connect(FTimer, &QTimer::timeout, this, [this] {
        FTimer->stop();
        TickOnly(FActiveName);
    });

    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            FillGrid();
        } catch (const std::exception& error) {
            // A list that cannot be loaded ends the dialog as cancelled, so that OK is never given
            // over a half-filled grid.
            ShowExceptionMessage(error);
            SetModalResult(mrCancel);
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) { Apply(); };
    // Nothing has reached the manager yet, so emptying the lists is all that cancelling takes.
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) {
        allow = true;
        ClearPending();
        FTimer->stop();
    };
}

TFormManageReferenceFormats::~TFormManageReferenceFormats()
{
    FTimer->stop();
}

void TFormManageReferenceFormats::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(813, QStringLiteral("Manage Reference Formats")));
}

// Appends an unticked row and answers its index. The grid is sorted once by FillGrid and not kept
// sorted, so a row added later stays at the bottom and the index holds until rows are removed.
int TFormManageReferenceFormats::AddRow(
    const QString& reposId, const QString& id, const QString& name, TOxDateTime created, TOxDateTime modified)
{
    // The former value is restored at the end, not simply cleared, because FillGrid calls this in
    // a loop with the flag already set and still needs it afterwards.
    const bool filling = FFilling;
    FFilling = true;
    const int row = FGrid->rowCount();
    FGrid->insertRow(row);
    FGrid->setItem(row, ColReposId, new QTableWidgetItem(reposId));
    FGrid->setItem(row, ColId, new QTableWidgetItem(id));
    auto* active = new QTableWidgetItem;
    active->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    active->setCheckState(Qt::Unchecked);
    FGrid->setItem(row, ColActive, active);
    FGrid->setItem(row, ColFormatName, new QTableWidgetItem(name));
    FGrid->setItem(row, ColCreatedDate, new QTableWidgetItem(LocalTimeText(created)));
    FGrid->setItem(row, ColLastModified, new QTableWidgetItem(LocalTimeText(modified)));
    FFilling = filling;
    return row;
}

// Reloads the grid from the manager. The rows have to be in place before TickOnly can find the
// active one, and the pending lists are emptied because the grid then shows just what the manager
// holds.
void TFormManageReferenceFormats::FillGrid()
{
    FFilling = true;
    FGrid->setRowCount(0);
    for (const TOxRefFmtInfo& info : FManager.GetFormatIterator().All()) {
        AddRow(info.Format->GetRepositoryId(), info.Format->GetId(), info.Name, info.Format->GetCreatedTimestamp(),
            info.Format->GetLastModified());
    }
    FGrid->sortItems(ColFormatName);
    FFilling = false;
    FActiveName = FManager.GetActiveFormatName();
    TickOnly(FActiveName);
    ClearPending();
    UpdateButtons();
}

// Moves the tick to the row with this name, ignoring case: with rows Alpha and Beta, "beta" ticks
// the second and unticks the first. An empty name unticks all rows, while an unknown one leaves
// the ticks as they are. FFilling is false afterwards whatever it was before, so this must not be
// called in the middle of a fill.
void TFormManageReferenceFormats::TickOnly(const QString& name)
{
    FFilling = true;
    int ticked = -1;
    for (int row = FGrid->rowCount() - 1; row >= 0 && !name.isEmpty(); --row) {
        if (FGrid->item(row, ColFormatName)->text().compare(name, Qt::CaseInsensitive) == 0) {
            ticked = row;
            break;
        }
    }
    if (ticked >= 0 || name.isEmpty()) {
        for (int row = 0; row < FGrid->rowCount(); ++row)
            FGrid->item(row, ColActive)->setCheckState(row == ticked ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
}

void TFormManageReferenceFormats::ActiveClicked(int row)
{
    // The focused row becomes the active one; the tick settles once the
    // click is over, so that unticking the ticked row ticks it again.
    FActiveName = FGrid->item(row, ColFormatName)->text();
    // Starting a running timer restarts it, so after several quick clicks the ticks settle once,
    // 100 ms after the last one.
    FTimer->start();
}

// Ascending row numbers, whatever order the rows were selected in; DeleteFormats depends on this
// order.
QList<int> TFormManageReferenceFormats::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFormManageReferenceFormats::UpdateButtons()
{
    const int selected = int(SelectedRows().size());
    FEditButton->setEnabled(selected == 1);
    FDeleteButton->setEnabled(selected > 0);
}

// Checks the names in the grid, which include pending ones the manager does not know yet. With
// "Style" and "Style (2)" present, "style" becomes "style (3)", since case is ignored. exceptRow
// leaves out the row being renamed; -1 leaves out none.
QString TFormManageReferenceFormats::MakeNameUnique(const QString& name, int exceptRow) const
{
    const auto taken = [this, exceptRow](const QString& candidate) {
        for (int row = 0; row < FGrid->rowCount(); ++row) {
            if (row != exceptRow
                && FGrid->item(row, ColFormatName)->text().compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (!taken(name))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

// The pointer leads into the vector, so it is good only until an entry is added or erased.
TOxRefFmtInfo* TFormManageReferenceFormats::FindPending(std::vector<TOxRefFmtInfo>& list, const QString& id)
{
    for (TOxRefFmtInfo& info : list) {
        if (info.Format->GetId() == id)
            return &info;
    }
    return nullptr;
}

void TFormManageReferenceFormats::NewFormat()
{
    try {
        TFormEditReferenceFormat designer(FManager, this);
        if (!RunDesigner(designer))
            return;
        // The pending entry gets a format of its own with its own id, so that it does not depend
        // on the designer, which is gone when this method returns.
        std::shared_ptr<IOxCvItem> copy = TOxReferenceManager::NewPrivateFormat();
        copy->CopyFields(*designer.Format(), copy->GetId());
        const TOxDateTime now = NowUtc();
        copy->SetCreatedTimestamp(now);
        copy->SetLastModified(now);
        const QString name = MakeNameUnique(designer.GetFormatName(), -1);
        FNew.push_back(TOxRefFmtInfo { name, copy });
        FFilling = true;
        // The repository id stays empty because the format is not stored yet. EditFormat finds
        // such a row in FNew by its id and never looks it up in a repository.
        const int row = AddRow(QString(), copy->GetId(), name, now, now);
        FFilling = false;
        if (designer.GetActive()) {
            FActiveName = FGrid->item(row, ColFormatName)->text();
            TickOnly(FActiveName);
        }
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormManageReferenceFormats::EditFormat()
{
    const QList<int> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    const int row = rows.first();
    try {
        const QString id = FGrid->item(row, ColId)->text();
        // A pending version goes before the stored one, so a second edit builds on the first. An
        // id is in one of the two lists at most, because a format found in FNew is changed there
        // and not added to FEdited.
        TOxRefFmtInfo* pending = FindPending(FEdited, id);
        if (!pending)
            pending = FindPending(FNew, id);
        std::shared_ptr<IOxCvItem> source;
        QString name;
        if (pending) {
            source = pending->Format;
            name = pending->Name;
        } else {
            // Only a row without a pending entry is looked up. If the item is gone or is not a
            // reference format, the edit ends without a message.
            source = FindItem(MakeRQId(FGrid->item(row, ColReposId)->text(), id));
            if (!source || source->GetItemType() != OxItemTypeReferenceFormat)
                return;
            GetItemCaption(source, name);
        }
        TFormEditReferenceFormat designer(FManager, this);
        // The designer works on a copy that carries the source's id, so leaving it without OK
        // changes neither the pending entry nor the stored item.
        designer.Format()->CopyFields(*source, source->GetId());
        designer.Format()->SetId(source->GetId());
        designer.SetFormatName(name);
        designer.SetActive(FGrid->item(row, ColActive)->checkState() == Qt::Checked);
        if (!RunDesigner(designer))
            return;
        // Changing the entry in place keeps a new format new, so that Apply creates it once, with
        // the latest fields.
        if (pending) {
            pending->Format->CopyFields(*designer.Format(), pending->Format->GetId());
            pending->Name = designer.GetFormatName();
        } else {
            std::shared_ptr<IOxCvItem> copy = TOxReferenceManager::NewPrivateFormat();
            copy->SetId(id);
            copy->CopyFields(*designer.Format(), id);
            FEdited.push_back(TOxRefFmtInfo { designer.GetFormatName(), copy });
            // Taken after push_back, which may move the entries to other memory.
            pending = &FEdited.back();
        }
        // The row itself is left out of the check; otherwise a format that keeps its name "Style"
        // would clash with itself and become "Style (2)".
        pending->Name = MakeNameUnique(pending->Name, row);
        FFilling = true;
        FGrid->item(row, ColFormatName)->setText(pending->Name);
        FGrid->item(row, ColActive)->setCheckState(Qt::Unchecked);
        FGrid->item(row, ColLastModified)->setText(LocalTimeText(pending->Format->GetLastModified()));
        FFilling = false;
        if (designer.GetActive()) {
            FActiveName = pending->Name;
            TickOnly(FActiveName);
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TFormManageReferenceFormats::DeleteFormats()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (OxMessageDlg(GetLocalizedText(824, QStringLiteral("Are you you want to delete the selected format(s)?")),
            mtConfirmation, mbYes | mbNo)
        != mrYes)
        return;
    // Goes from the highest row down, because removing a row shifts those below it. With rows 1
    // and 3 selected, removing 1 first would turn 3 into 2 and the wrong row would go.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QString id = FGrid->item(*it, ColId)->text();
        const auto isId = [&id](const TOxRefFmtInfo& info) { return info.Format->GetId() == id; };
        const auto added = std::find_if(FNew.begin(), FNew.end(), isId);
        if (added != FNew.end()) {
            // The manager has never seen this format, so dropping the pending entry is enough.
            FNew.erase(added);
        } else {
            // A pending edit goes too, as Apply runs the deletions before the edits and would
            // otherwise change a format it had just deleted.
            FEdited.erase(std::remove_if(FEdited.begin(), FEdited.end(), isId), FEdited.end());
            FDeleted << id;
        }
        FGrid->removeRow(*it);
    }
    UpdateButtons();
}

void TFormManageReferenceFormats::ClearPending()
{
    FNew.clear();
    FEdited.clear();
    FDeleted.clear();
}

void TFormManageReferenceFormats::Apply()
{
    // A click just before OK may have left the timer running, and the grid is emptied below.
    FTimer->stop();
    const bool sameActive = FActiveName.compare(FManager.GetActiveFormatName(), Qt::CaseInsensitive) == 0;
    // With nothing to do, no empty undo group is opened.
    if (FNew.empty() && FEdited.empty() && FDeleted.isEmpty() && sameActive)
        return;
    TOxAppServices* services = AppServices();
    // Without application services the changes are still made, only not as a group. An opened
    // group is closed on both paths, by EndUndoGroup or by CancelUndoGroup.
    TOxUndoController* undo = services ? &services->UndoCtlr() : nullptr;
    if (undo)
        undo->BeginUndoGroup(GetLocalizedText(813, QStringLiteral("Manage Reference Formats")));
    try {
        if (!FActiveName.isEmpty() && !sameActive)
            FManager.SetActiveFormatName(FActiveName);
        // Deletions come before additions and edits because MakeNameUnique looks only at the rows
        // left in the grid: a new or renamed format may carry the name of a deleted one.
        for (const QString& id : std::as_const(FDeleted))
            FManager.DoDeleteFormat(id);
        FDeleted.clear();
        for (const TOxRefFmtInfo& info : FNew)
            FManager.DoNewFormat(*info.Format, info.Name);
        FNew.clear();
        for (const TOxRefFmtInfo& info : FEdited)
            FManager.DoFormatProperties(info.Format->GetId(), *info.Format, info.Name);
        FEdited.clear();
        FGrid->setRowCount(0);
        if (undo)
            undo->EndUndoGroup();
    } catch (const std::exception& error) {
        if (undo)
            undo->CancelUndoGroup();
        DiscardMainUpdates();
        OxMessageDlg(GetLocalizedText(823, QStringLiteral("Error executing format modifications")) + QLatin1Char(' ')
                + QString::fromUtf8(error.what()),
            mtError, mbOK);
        // The failed changes are dropped, not kept for another try. The exception ends here and
        // the caller sees a normal return.
        ClearPending();
        FGrid->setRowCount(0);
    }
}

void OxShowManageReferenceFormats(QWidget* owner, TOxReferenceManager& manager)
{
    TFormManageReferenceFormats dialog(manager, owner);
    dialog.Localize();
    dialog.ShowModal();
}

#include "moc_OxFormManageReferenceFormats.cpp"
