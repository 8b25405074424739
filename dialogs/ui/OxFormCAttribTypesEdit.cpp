/*
 * Lists the custom attribute types, either to manage them or, in selection mode, to let another
 * dialog pick some. A TOxCAttribTypesList is loaded when the dialog initializes; the handlers
 * change it and redraw the items that point at its rows. On OK its Apply receives the selected
 * rows, and the ids it returns are left in SelectedIds for the caller. InfoSvcs and ExcludedIds
 * must be set before the dialog is shown. The heading helper used by the neighbouring attribute
 * dialogs is defined here too.
 */
#include "OxFormCAttribTypesEdit.h"

#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxFormCAttribNewType.h"
#include "OxFormCAttribTypeEdit.h"
#include "OxLocalize.h"
#include "OxUCAttribTypesEdit.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data slot in column 0 for the address of the type row the item shows.
constexpr int RowRole = Qt::UserRole + 1;

// Reads back what ShowRow stored. The row belongs to FTypes and not to the item, so the pointer
// must not be used once FTypes has dropped the row.
TOxCAttribTypeRow* RowOf(const QTreeWidgetItem* item)
{
    return reinterpret_cast<TOxCAttribTypeRow*>(item->data(0, RowRole).value<quintptr>());
}

} // namespace

// Creates the bold title and the wrapped description, adds them to the layout in that order and
// hands them back through the two reference parameters. Both are children of body, which deletes
// them. They start without text, so each dialog fills them in its InitializeForm.
void OxAddDialogHeading(QWidget* body, QVBoxLayout* layout, QLabel*& title, QLabel*& description)
{
    title = new QLabel(body);
    title->setObjectName(QStringLiteral("dlgTitle"));
    // font() gives no way to change the label's font in place, so a copy is altered and set back.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    description = new QLabel(body);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(description);
}

TFormCAttribTypesEdit::TFormCAttribTypesEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormCAttribTypesEdit"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeading(Body(), layout, FTitle, FDescription);
    auto* row = new QHBoxLayout;
    FList = new QTreeWidget(Body());
    FList->setObjectName(QStringLiteral("lvAttribs"));
    FList->setRootIsDecorated(false);
    FList->setColumnCount(4);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting moves items around freely, which is why the code reaches a row through the item's
    // stored pointer and not through its position.
    FList->setSortingEnabled(true);
    FList->sortByColumn(0, Qt::AscendingOrder);
    row->addWidget(FList, 1);
    auto* side = new QVBoxLayout;
    FNew = new QPushButton(Body());
    FNew->setObjectName(QStringLiteral("btnNew"));
    FRename = new QPushButton(Body());
    FRename->setObjectName(QStringLiteral("btnRename"));
    FEdit = new QPushButton(Body());
    FEdit->setObjectName(QStringLiteral("btnEdit"));
    FDelete = new QPushButton(Body());
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    for (QPushButton* button : { FNew, FRename, FEdit, FDelete }) {
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row, 1);

    connect(FList, &QTreeWidget::itemSelectionChanged, this, &TFormCAttribTypesEdit::UpdateActions);
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
        // In selection mode a double click does nothing more than select; it neither edits nor
        // confirms.
        if (!FSelectionMode && FEdit->isEnabled())
            EditClicked();
    });
    connect(FNew, &QPushButton::clicked, this, &TFormCAttribTypesEdit::NewClicked);
    connect(FRename, &QPushButton::clicked, this, &TFormCAttribTypesEdit::RenameClicked);
    connect(FEdit, &QPushButton::clicked, this, &TFormCAttribTypesEdit::EditClicked);
    connect(FDelete, &QPushButton::clicked, this, &TFormCAttribTypesEdit::DeleteClicked);

    // Runs after the caller has set InfoSvcs and ExcludedIds, which the constructor could not have
    // seen.
    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            FTypes = std::make_unique<TOxCAttribTypesList>(DM1() ? DM1()->MainContext() : nullptr, InfoSvcs);
            // Must come before Load, so that the excluded types are known when the rows are read.
            FTypes->ExcludedIds = ExcludedIds;
            FTypes->Load();
            Fill();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 48);
            // Queued, so the rejection takes effect only after initialization has returned.
            QMetaObject::invokeMethod(this, &TFormCAttribTypesEdit::reject, Qt::QueuedConnection);
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) {
        if (!FTypes)
            return;
        try {
            // When Apply throws, the assignment does not happen and SelectedIds keeps its earlier
            // value.
            SelectedIds = FTypes->Apply(SelectedRows());
        } catch (const std::exception& error) {
            OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        }
    };
    DlgConfig()->OnHelp = [this](QObject*, int) { OxShowHelp(48); };
}

// The unique_ptr member needs the complete TOxCAttribTypesList here to delete it.
TFormCAttribTypesEdit::~TFormCAttribTypesEdit() = default;

// Writes the captions for managing types whatever the mode, so SetSelectionMode has to be called
// after this has run or its own captions are lost.
void TFormCAttribTypesEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1504, QStringLiteral("Custom Attributes")));
    FTitle->setText(GetLocalizedText(1506, QStringLiteral("Manage Custom Attributes")));
    FDescription->setText(GetLocalizedText(1508,
        QStringLiteral("This dialog is used to create new custom attributes, to rename an attribute, or to delete "
                       "unwanted attributes.")));
    FList->setHeaderLabels({ GetLocalizedText(1510, QStringLiteral("Name")),
        GetLocalizedText(1511, QStringLiteral("Value Type")), GetLocalizedText(1512, QStringLiteral("Set Count")),
        GetLocalizedText(1513, QStringLiteral("Used in Sets")) });
    FNew->setText(GetLocalizedText(11, QStringLiteral("&New")));
    FRename->setText(GetLocalizedText(18, QStringLiteral("&Rename")));
    FEdit->setText(QStringLiteral("&Edit"));
    FDelete->setText(GetLocalizedText(7, QStringLiteral("&Delete")));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
    resize(560, 380);
    UpdateActions();
}

// Switches the captions and hides or shows the four editing buttons. Asking for the mode already
// in force changes nothing, so the captions set by InitializeForm then remain.
void TFormCAttribTypesEdit::SetSelectionMode(bool on)
{
    if (on == FSelectionMode)
        return;
    FSelectionMode = on;
    if (on) {
        setWindowTitle(GetLocalizedText(1505, QStringLiteral("Attribute Selection")));
        FTitle->setText(GetLocalizedText(1507, QStringLiteral("Select Custom Attributes")));
        FDescription->setText(GetLocalizedText(1509,
            QStringLiteral("This dialog is used to select from among the available custom attributes. Make your "
                           "selection with the mouse, and click \"OK\".")));
    } else {
        setWindowTitle(GetLocalizedText(1504, QStringLiteral("Custom Attributes")));
        FTitle->setText(GetLocalizedText(1506, QStringLiteral("Manage Custom Attributes")));
        FDescription->setText(GetLocalizedText(1508,
            QStringLiteral("This dialog is used to create new custom attributes, to edit an attribute, or to delete "
                           "unwanted attributes.")));
    }
    // Hiding the buttons is backed up twice: UpdateActions disables them, and each handler returns
    // early in selection mode.
    for (QPushButton* button : { FNew, FRename, FEdit, FDelete })
        button->setVisible(!on);
    UpdateActions();
}

// Independent of selection mode. The constructor already allows several selected items, so this
// matters mainly for a caller that wants just one.
void TFormCAttribTypesEdit::SetMultiSelect(bool on)
{
    FList->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// Needs a loaded FTypes. The old items are discarded, and with them the selection, so the buttons
// are brought up to date at the end.
void TFormCAttribTypesEdit::Fill()
{
    FList->clear();
    for (int i = 0; i < FTypes->Count(); ++i)
        ShowRow(new QTreeWidgetItem(FList), FTypes->Row(i));
    UpdateActions();
}

// Used for new items and for refreshing changed ones. In a sorted list a new name can move the
// item, but the pointer stored on it keeps the link to its row.
void TFormCAttribTypesEdit::ShowRow(QTreeWidgetItem* item, const TOxCAttribTypeRow* row)
{
    item->setData(0, RowRole, QVariant::fromValue(quintptr(row)));
    item->setText(0, row->Name);
    item->setText(1, GetCAttribValueTypeText(row->Rec.ValueType));
    item->setText(2, QString::number(row->SetCount));
    item->setText(3, row->UsedInSets);
}

// Goes through the items in displayed order, so the rows handed to Apply and ConfirmAndRemove do
// not depend on the order of clicking.
QList<TOxCAttribTypeRow*> TFormCAttribTypesEdit::SelectedRows() const
{
    QList<TOxCAttribTypeRow*> rows;
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        if (FList->topLevelItem(i)->isSelected())
            rows << RowOf(FList->topLevelItem(i));
    return rows;
}

// Outside selection mode, one selected item enables all four buttons; with three selected, Rename
// and Edit go off while New and Delete stay on.
void TFormCAttribTypesEdit::UpdateActions()
{
    const int selected = int(FList->selectedItems().size());
    FNew->setEnabled(!FSelectionMode);
    FRename->setEnabled(!FSelectionMode && selected == 1);
    FEdit->setEnabled(!FSelectionMode && selected == 1);
    FDelete->setEnabled(!FSelectionMode && selected >= 1);
}

void TFormCAttribTypesEdit::NewClicked()
{
    if (FSelectionMode || !FTypes)
        return;
    try {
        std::unique_ptr<TFormCAttribNewType> dialog(TFormOxBase::Create<TFormCAttribNewType>(this));
        // Lets the dialog refuse a duplicate itself, so the name passed to AddNew has already been
        // compared with the current ones.
        dialog->ExistingNames = FTypes->Names();
        if (dialog->ShowModal() != mrOk)
            return;
        const TOxCAttribTypeRow* row = FTypes->AddNew(dialog->GetAttribName(), dialog->GetValueType());
        // Leaves the new type as the sole selection, ready for Rename or Edit.
        FList->clearSelection();
        auto* item = new QTreeWidgetItem(FList);
        ShowRow(item, row);
        item->setSelected(true);
        FList->setCurrentItem(item);
        // Comes last because ShowRow may have moved the item to its sorted place.
        FList->scrollToItem(item);
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormCAttribTypesEdit::RenameClicked()
{
    const QList<TOxCAttribTypeRow*> rows = SelectedRows();
    if (FSelectionMode || rows.size() != 1)
        return;
    // The prompt starts from the current name. Cancelling it, or a Rename that returns false,
    // leaves the item as it was.
    try {
        QString name = rows.first()->Name;
        if (!OxInputQuery(GetLocalizedText(1516, QStringLiteral("Rename")),
                GetLocalizedText(1517, QStringLiteral("Name:")), name))
            return;
        // With exactly one row selected, the first selected item is the one showing it.
        if (FTypes->Rename(rows.first(), name))
            ShowRow(FList->selectedItems().first(), rows.first());
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormCAttribTypesEdit::EditClicked()
{
    const QList<TOxCAttribTypeRow*> rows = SelectedRows();
    if (FSelectionMode || rows.size() != 1)
        return;
    TOxCAttribTypeRow* row = rows.first();
    try {
        std::unique_ptr<TFormCAttribTypeEdit> dialog(TFormOxBase::Create<TFormCAttribTypeEdit>(this));
        dialog->SetAttribName(row->Name);
        // Has to precede SetRestrictedValues, which reads the values according to this type.
        dialog->SetValueType(row->Rec.ValueType);
        dialog->SetRestrictValues(row->Rec.RestrictValues != 0);
        dialog->SetRestrictedValues(row->Rec.RestrictedValues);
        // Passes the edited row along with the name, so the check knows which type is asking.
        // Capturing the pointer is enough, because the dialog is destroyed before this method
        // ends.
        dialog->OnCheckName = [this, row](QObject*, const QString& name) { return FTypes->NameIsFree(name, row); };
        if (dialog->ShowModal() != mrOk)
            return;
        // Hands over all three settings together, including those the user did not touch. Until
        // this call the row is unchanged, so Cancel needs no undoing.
        FTypes->Edit(row, dialog->GetAttribName(), dialog->GetRestrictValues(), dialog->GetRestrictedValues());
        ShowRow(FList->selectedItems().first(), row);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 48);
    }
}

void TFormCAttribTypesEdit::DeleteClicked()
{
    if (FSelectionMode)
        return;
    try {
        // Takes the rows from the items before anything is removed; the items themselves go only
        // once the removal is confirmed.
        const QList<TOxCAttribTypeRow*> rows = SelectedRows();
        if (!FTypes->ConfirmAndRemove(rows))
            return;
        // Deleting an item also detaches it from the tree, and the loop runs over a separate list
        // of pointers, so it is not disturbed.
        for (QTreeWidgetItem* item : FList->selectedItems())
            delete item;
        UpdateActions();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}
#include "moc_OxFormCAttribTypesEdit.cpp"
