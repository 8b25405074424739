/*
 * Shows tasks in a sortable grid whose cells can be edited in place. Data runs from the task model
 * through a sort proxy to the grid, so a grid index has to be mapped to the source before a model
 * row is read. The delegate paints the cells, makes their editors and checks input before it
 * reaches the model; refused input opens the cell again through a timer. The pane passes the
 * focused task on to the rest of the program, reloads only while it is active, and keeps the
 * column layout in a settings file between Initialize and Finalize.
 */
#include "OxPaneTasks.h"

#include "OxGridPrint.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUAppServices.h"
#include "OxUCvAlarmItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMiscWidgets.h"
#include "OxUPrompt.h"
#include "OxUTasksCmdH.h"
#include "OxUWholeFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// In an INI file this key becomes the section [TasksGrid] with a line "HeaderState="; StoreLayout
// searches for that line, so both must change together.
const QString LayoutKey = QStringLiteral("TasksGrid/HeaderState");

bool Exiting()
{
    TOxAppServices* services = AppServices();
    return services && services->IsExiting();
}

// The position in this list is the stored priority: 0 is "Very low", 2 is "Normal", 4 is "Very
// High". The combo box editor relies on that order.
QStringList PriorityTexts()
{
    return { QStringLiteral("Very low"), QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"),
        QStringLiteral("Very High") };
}

// A heap copy of the new task's id, freed by the pane.
class TSelectTaskEvent : public QEvent {
public:
    // The pane's own number is added to QEvent::User, and TPaneTasks::event tests for the same sum
    // before it casts.
    explicit TSelectTaskEvent(const TOxRQId& taskId)
        : QEvent(QEvent::Type(QEvent::User + TPaneTasks::SelectTaskEvent))
        , TaskId(taskId)
    {
    }
    TOxRQId TaskId;
};

} // namespace

// The rules the list asks of the tasks handler.
class TPaneTasks::TRules : public IOxTaskPaneRules {
public:
    // The handler is looked up on each call instead of being kept, so the list also works while
    // there is none: the getters answer null and the actions do nothing.
    std::shared_ptr<IOxCvAlarmItem> GetTaskReminder(const TOxRQId& taskId) override
    {
        TOxTasksCmdH* handler = TOxTasksCmdH::Instance();
        return handler ? handler->GetTaskReminder(taskId) : nullptr;
    }
    std::shared_ptr<IOxCvExtension> GetTaskRecurrence(const TOxRQId& taskId) override
    {
        TOxTasksCmdH* handler = TOxTasksCmdH::Instance();
        return handler ? handler->GetTaskRecurrence(taskId) : nullptr;
    }
    void CompleteTask(const std::shared_ptr<IOxCvItem>& task) override
    {
        if (TOxTasksCmdH* handler = TOxTasksCmdH::Instance())
            handler->CompleteTask(task);
    }
    void ReopenTask(const std::shared_ptr<IOxCvItem>& task) override
    {
        if (TOxTasksCmdH* handler = TOxTasksCmdH::Instance())
            handler->ReopenTask(task);
    }
    void UpdateReminder(const std::shared_ptr<IOxCvItem>& task) override
    {
        if (TOxTasksCmdH* handler = TOxTasksCmdH::Instance())
            handler->UpdateReminder(task);
    }
};

// ---- Cells ----

TOxTaskCellDelegate::TOxTaskCellDelegate(TPaneTasks* pane)
    : QStyledItemDelegate(pane)
    , FPane(pane)
{
}

// Adjusts a filled style option and draws it directly. The base class's paint would fill the
// option again from the model and lose the changes made here.
void TOxTaskCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    if (index.column() == tcHasRecurrence) {
        cell.text.clear();
        if (index.data(Qt::EditRole).toBool())
            cell.text = QStringLiteral("\u21BB");
    }
    // The number is replaced by a sign: nothing for 2 (normal), "!" for 3 and 4, a down arrow for
    // 0 and 1.
    if (index.column() == tcPriority) {
        const int priority = index.data(Qt::EditRole).toInt();
        cell.text = priority == 2 ? QString() : priority > 2 ? QStringLiteral("!") : QStringLiteral("\u2193");
    }
    switch (index.data(OxTaskRowStateRole).toInt()) {
    case trsClosed:
        // Closed tasks are struck out and grey. The highlighted text colour is set too, so a
        // selected row keeps the look.
        cell.font.setStrikeOut(true);
        cell.palette.setColor(QPalette::Text, cell.palette.color(QPalette::Disabled, QPalette::Text));
        cell.palette.setColor(QPalette::HighlightedText, cell.palette.color(QPalette::Disabled, QPalette::Text));
        break;
    case trsOverdue: {
        // Overdue tasks are red, except in a selected cell without the focus, where the style's
        // own text colour stays.
        const bool selectedNotFocused
            = (option.state & QStyle::State_Selected) && !(option.state & QStyle::State_HasFocus);
        if (!selectedNotFocused) {
            cell.palette.setColor(QPalette::Text, Qt::red);
            cell.palette.setColor(QPalette::HighlightedText, Qt::red);
        }
        break;
    }
    default:
        break;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

// The kind of widget made here decides how setEditorData and setModelData move the value, since
// both go by the widget's class and not by the column. A new kind of editor needs a branch in
// each.
QWidget* TOxTaskCellDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    switch (index.column()) {
    case tcPriority: {
        auto* combo = new QComboBox(parent);
        combo->addItems(PriorityTexts());
        return combo;
    }
    case tcStatus: {
        auto* combo = new QComboBox(parent);
        // The index chosen in this list is stored as the status, so the order of the texts carries
        // meaning.
        combo->addItems(FPane->Model().StatusTexts());
        return combo;
    }
    case tcPercentCmpl: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 100);
        // The arrows move in steps of 20; values in between can still be typed.
        spin->setSingleStep(20);
        return spin;
    }
    case tcStartDate:
    case tcFinishDate: {
        auto* edit = new QDateEdit(parent);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumDate(QDate(1900, 1, 1));
        return edit;
    }
    case tcTitle:
    case tcOwner: {
        auto* edit = new QLineEdit(parent);
        if (index.column() == tcTitle)
            edit->setMaxLength(250);
        return edit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void TOxTaskCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setCurrentIndex(value.toInt());
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(value.toInt());
    else if (auto* date = qobject_cast<QDateEdit*>(editor))
        date->setDate(value.toDate().isValid() ? value.toDate() : QDate::currentDate());
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(value.toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

// Collects the input twice: value goes to the model, text goes to the validation. Choosing "High"
// gives the value 3 and the text "3".
void TOxTaskCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QVariant value;
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        value = combo->currentIndex();
        text = QString::number(combo->currentIndex());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        value = spin->value();
        text = spin->cleanText();
    } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
        value = date->date();
        text = date->date().toString(Qt::ISODate);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        text = line->text().trimmed();
        value = text;
    }
    const QModelIndex source = FPane->Proxy().mapToSource(index);
    // The row may have left the list while its editor was open; the input is dropped then.
    if (!source.isValid())
        return;
    QString message;
    // Refused input never reaches the model. The message is left out while the program is exiting,
    // when a dialog would be in the way.
    if (!TOxTasksPaneModel::ValidateCell(index.column(), text, FPane->Model().Row(source.row()), QString(), message)) {
        if (!message.isEmpty() && !Exiting())
            OxMessageDlg(message, mtError, mbOK);
        // The grid is still busy closing this editor, so a new one can't open here and is put off
        // to the timer.
        FPane->ReopenEditorLater(index.column());
        return;
    }
    model->setData(index, value, Qt::EditRole);
}

// ---- The pane ----

TPaneTasks::TPaneTasks(QWidget* parent)
    : TFormOxBase(parent)
    , FRules(std::make_unique<TRules>())
    , FModel(new TOxTasksPaneModel(FRules.get(), this))
    , FProxy(new TOxTasksSortProxy(this))
    , FTitle(new QLabel(QStringLiteral("Tasks"), this))
    , FGrid(new QTableView(this))
    , FShowEditorTimer(new QTimer(this))
    , FPrinter(std::make_unique<TOxGridPrinter>())
{
    setObjectName(QStringLiteral("PaneTasks"));
    setWindowTitle(QStringLiteral("Tasks"));
    FTitle->setObjectName(QStringLiteral("PnlTasksTitle"));
    FModel->setObjectName(QStringLiteral("tblTasks"));
    FProxy->setSourceModel(FModel);
    FGrid->setObjectName(QStringLiteral("TasksGrid"));
    FGrid->setModel(FProxy);
    FGrid->setItemDelegate(new TOxTaskCellDelegate(this));
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Double click is not among the edit triggers because it opens the task.
    FGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    FGrid->setTabKeyNavigation(true);
    FGrid->setSortingEnabled(true);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGrid->verticalHeader()->hide();
    FGrid->setColumnHidden(tcReposId, true);
    FGrid->setColumnHidden(tcTaskId, true);
    QHeaderView* header = FGrid->horizontalHeader();
    header->setSectionsMovable(true);
    header->setStretchLastSection(true);
    // The first two columns are the hidden keys, so their widths are 0 and the loop starts behind
    // them. Each other width gets 24 pixels more: 200 becomes 224.
    const int widths[tcColumnCount] = { 0, 0, 20, 20, 40, 200, 64, 64, 72, 100 };
    for (int column = tcPriority; column < tcColumnCount; ++column)
        FGrid->setColumnWidth(column, widths[column] + 24);
    FGrid->sortByColumn(tcFinishDate, Qt::AscendingOrder);
    OxAddEmptyListLine(FGrid,
        QStringLiteral("No tasks to show. Choose File > New > Task to add one, or change the filters on the left."));

    FShowEditorTimer->setObjectName(QStringLiteral("tmrShowEditor"));
    FShowEditorTimer->setInterval(100);
    // Single shot, so each refused input opens the editor once.
    FShowEditorTimer->setSingleShot(true);
    connect(FShowEditorTimer, &QTimer::timeout, this, &TPaneTasks::ShowEditorAgain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FTitle);
    layout->addWidget(FGrid);

    FModel->IsPaneActive = [this] { return IsPaneActive(); };
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { PublishFocusedRelship(current); });
    // A click on the row that is already current changes no row and sends no currentRowChanged, so
    // clicks are published as well.
    connect(FGrid, &QTableView::clicked, this, [this](const QModelIndex& index) { PublishFocusedRelship(index); });
    connect(FGrid, &QTableView::doubleClicked, this, [this] {
        // Qt doesn't support exceptions that leave a slot, so they end here as a message.
        try {
            OpenFocusedTask();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (GridPopupMenu)
            GridPopupMenu->popup(FGrid->viewport()->mapToGlobal(position));
    });
    QString dataFolder = GetDataFolder();
    // Without a data folder the name stays empty, and the layout is neither read nor written.
    if (!dataFolder.isEmpty())
        LayoutFileName = QDir(dataFolder).filePath(QStringLiteral("TasksListSettings.ini"));
}

TPaneTasks::~TPaneTasks()
{
    // Runs first because saving the layout reads the grid's header, which is deleted next.
    Finalize();
    // An editor still open commits as the focus leaves: the grid and the
    // list go while the rules they call are still here.
    delete FGrid;
    // The proxy goes before the model it reads from. Left to the base class, these children would
    // be deleted only after the member FRules was gone.
    delete FProxy;
    delete FModel;
}

void TPaneTasks::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1197, QStringLiteral("Tasks")));
    FTitle->setText(GetLocalizedText(1197, QStringLiteral("Tasks")));
    FModel->SetColumnCaptions({ QString(), QString(), QStringLiteral("!"), QStringLiteral("Recur"),
        GetLocalizedText(1201, QStringLiteral("% Cmpl")), GetLocalizedText(1202, QStringLiteral("Title")),
        GetLocalizedText(1203, QStringLiteral("Start Date")), GetLocalizedText(1204, QStringLiteral("Finish Date")),
        GetLocalizedText(1205, QStringLiteral("Status")), QStringLiteral("Owner") });
    QStringList statuses;
    TOxTasksCmdH::GetStatusTexts(statuses);
    FModel->SetStatusTexts(statuses);
}

void TPaneTasks::Initialize()
{
    FModel->Initialize();
    // Applied after the constructor's default widths and sort order, so a stored layout wins over
    // them.
    RestoreLayout();
}

void TPaneTasks::Finalize()
{
    FModel->Finalize();
    // The destructor calls Finalize again; the flag keeps a second call from writing the layout
    // twice.
    if (!FLayoutSaved) {
        FLayoutSaved = true;
        StoreLayout();
    }
}

void TPaneTasks::RestoreLayout()
{
    // On a first run there is no file, and the constructor's layout stays.
    if (LayoutFileName.isEmpty() || !QFile::exists(LayoutFileName))
        return;
    QSettings settings(LayoutFileName, QSettings::IniFormat);
    const QByteArray state = settings.value(LayoutKey).toByteArray();
    if (!state.isEmpty())
        FGrid->horizontalHeader()->restoreState(state);
    // The keys never show, whatever the file says.
    FGrid->setColumnHidden(tcReposId, true);
    FGrid->setColumnHidden(tcTaskId, true);
}

void TPaneTasks::StoreLayout()
{
    // A folder that has gone is not made again just to keep the layout.
    if (LayoutFileName.isEmpty() || !QFileInfo(LayoutFileName).absoluteDir().exists())
        return;
    // The settings' text is made in a scratch file beside, whose writer may
    // come up short without saying so: only a whole text replaces the file,
    // through the one whole-file writer, so a failed write keeps the old one.
    const QString scratch = LayoutFileName + QStringLiteral(".new");
    // QSettings reads a file that exists and merges into it, so a leftover scratch file would
    // bring old entries along.
    QFile::remove(scratch);
    bool made = false;
    {
        // The inner block ends the settings object before the scratch file is read back and
        // removed.
        QSettings settings(scratch, QSettings::IniFormat);
        settings.setValue(LayoutKey, FGrid->horizontalHeader()->saveState());
        // Forces the write now, so that the status tested next covers it.
        settings.sync();
        made = settings.status() == QSettings::NoError;
    }
    QFile file(scratch);
    const QByteArray text = made && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QFile::remove(scratch);
    // A whole text has the key at the start of a line and ends with a line break. The empty text
    // of a failed step passes neither test, and the old layout stays.
    if (text.contains("\nHeaderState=") && text.endsWith('\n'))
        OxTryWriteWholeFile(LayoutFileName, text);
}

void TPaneTasks::SetFilters(const QStringList& reposIds, const TOxTaskViewFilter& filter,
    const QStringList& keywordPaths, const QStringList& categories)
{
    FModel->SetFilters(reposIds, filter, keywordPaths, categories);
}

void TPaneTasks::RefreshList()
{
    if (IsPaneActive()) {
        // The reset closes a running cell edit.
        FModel->ReloadTable();
    } else {
        // An inactive pane only notes that a reload is due, which saves loading a list nobody
        // sees.
        FModel->SetReloadPending(true);
    }
}

// Climbs to the nearest tab widget and lets it alone decide: the pane is active when it is the
// current page or lies inside it. Outside a tab widget, being visible counts.
bool TPaneTasks::IsPaneActive() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            return tabs->currentWidget()
                && (tabs->currentWidget() == this || tabs->currentWidget()->isAncestorOf(this));
    return isVisible();
}

// Turns the selected grid rows into model rows. The result is in the model's order, not the one on
// screen: grid rows that map to 5 and 2 come back as 2, 5.
QList<int> TPaneTasks::SelectedSourceRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : FGrid->selectionModel()->selectedRows())
        if (const QModelIndex source = FProxy->mapToSource(index); source.isValid())
            rows << source.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool TPaneTasks::GetFocusedTaskId(TOxRQId& taskId) const
{
    // Goes by the current cell, which can exist without a selection; HasSelectedTasks and the id
    // lists go by the selection.
    const QModelIndex source = FProxy->mapToSource(FGrid->currentIndex());
    if (!source.isValid())
        return false;
    taskId = FModel->RowRQId(source.row());
    return true;
}

bool TPaneTasks::HasSelectedTasks() const
{
    return !SelectedSourceRows().isEmpty();
}

void TPaneTasks::GetSelectedTaskIds(TOxRQIdList& ids) const
{
    for (const int row : SelectedSourceRows())
        ids.Add(FModel->RowRQId(row));
}

void TPaneTasks::GetSelectedRelshipIds(TOxRQIdList& ids) const
{
    for (const int row : SelectedSourceRows()) {
        // The try stands inside the loop, so one failing task doesn't cost the ids of the others.
        // A task without a holding relationship adds nothing.
        try {
            if (auto task = FindItem(FModel->RowRQId(row)))
                if (auto holding = GetItemHoldingRelship(task, false))
                    ids.Add(holding->GetRQId());
        } catch (const std::exception&) {
            // A task that went meanwhile is left out.
        }
    }
}

bool TPaneTasks::SelectTask(const TOxRQId& taskId)
{
    const int row = FModel->FindRow(taskId.ReposId, taskId.EntityId);
    // A task that isn't in the loaded list leaves the selection as it was.
    if (row < 0)
        return false;
    // The title column is used because the id columns are hidden, and a hidden cell can't be
    // scrolled to.
    const QModelIndex index = FProxy->mapFromSource(FModel->index(row, tcTitle));
    FGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FGrid->scrollTo(index);
    return true;
}

void TPaneTasks::SelectAll()
{
    FGrid->selectAll();
}

void TPaneTasks::OpenFocusedTask()
{
    TOxRQId taskId;
    TOxTasksCmdH* handler = TOxTasksCmdH::Instance();
    if (!handler || !GetFocusedTaskId(taskId))
        return;
    auto task = FindItem(taskId);
    if (!task)
        return;
    // The handler opens the relationship that holds the task, not the task itself; without one
    // nothing opens.
    if (auto holding = GetItemHoldingRelship(task, false))
        handler->OpenItem(holding, olocDefault, olmDefault, omodDefault);
}

// Returns at once; the selection happens when the event loop delivers the event. Qt owns a posted
// event and deletes it after delivery, so it must be on the heap and not be touched here again.
void TPaneTasks::PostSelectTask(const TOxRQId& taskId)
{
    QCoreApplication::postEvent(this, new TSelectTaskEvent(taskId));
}

bool TPaneTasks::event(QEvent* event)
{
    if (event->type() == QEvent::User + SelectTaskEvent) {
        // The cast holds because the type number was matched first. A task not found is passed
        // over quietly.
        SelectTask(static_cast<TSelectTaskEvent*>(event)->TaskId);
        return true;
    }
    return TFormOxBase::event(event);
}

void TPaneTasks::PublishFocusedRelship(const QModelIndex& proxyIndex)
{
    // While the model loads, the current row moves without the user, and an inactive pane must not
    // speak for the focus.
    if (FModel->Loading() || !IsPaneActive())
        return;
    TOxRQId relshipId;
    try {
        const QModelIndex source = FProxy->mapToSource(proxyIndex);
        if (source.isValid())
            if (auto task = FindItem(FModel->RowRQId(source.row())))
                if (auto holding = GetItemHoldingRelship(task, false))
                    relshipId = holding->GetRQId();
        // Sent even when no row, task or relationship was found; the id is then still in its
        // initial state, so listeners don't stay with the previous task.
        NotifyFocusedRelship(this, relshipId);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

void TPaneTasks::ReopenEditorLater(int column)
{
    FEditorColumn = column;
    // Starting a running timer starts its interval again, so after several refusals in a row the
    // last column counts.
    FShowEditorTimer->start();
}

void TPaneTasks::ShowEditorAgain()
{
    FShowEditorTimer->stop();
    const QModelIndex current = FGrid->currentIndex();
    // Nothing to open when the list has no current row or no column was asked for.
    if (!current.isValid() || FEditorColumn < 0)
        return;
    const QModelIndex cell = FProxy->index(current.row(), FEditorColumn);
    FGrid->setCurrentIndex(cell);
    FGrid->setFocus();
    FGrid->edit(cell);
}

QString TPaneTasks::PrintPage()
{
    QList<int> columns;
    QHeaderView* header = FGrid->horizontalHeader();
    // Goes by the position on screen, so the printout follows columns the user has moved; a title
    // dragged to the front prints first. Hidden columns, the keys among them, are left out.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns << logical;
    }
    // The proxy is handed over in place of the model, so the rows come in the order the grid is
    // sorted by.
    return TOxGridPrinter::PassThroughTempFile(OxTasksListHtml(*FProxy, columns, windowTitle()), windowTitle());
}

void TPaneTasks::Print()
{
    // The page is passed as a function, so its text is built when the printer object asks for it.
    // PrintPreview differs only in the last argument.
    FPrinter->Print(
        this, [this] { return PrintPage(); }, false);
}

void TPaneTasks::PrintPreview()
{
    FPrinter->Print(
        this, [this] { return PrintPage(); }, true);
}

void TPaneTasks::PageSetup()
{
    FPrinter->PageSetup(this);
}
#include "moc_OxPaneTasks.cpp"
