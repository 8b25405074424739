/*
 * Shows a list of names in a dialog where the user adds and deletes entries, and changes the
 * caller's list only on OK. While the dialog is open, edits touch the list box and are noted in
 * FAdded and FRemoved; OnUpdate then applies them to Items. LoadItems and StoreItems are hooks
 * around this: the first runs before Items is read, the second after it has been updated. The
 * master category list uses them to read its names into a member of its own and to write them
 * back.
 */
#include "OxFormStringListEdit.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUCategoryList.h"
#include "OxUMCComProcsLookup.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The list sorts its names without regard to case.
class TOxListName : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    // Case decides only between names that are otherwise equal, which keeps the order definite:
    // "apple" comes before "Banana", and "Apple" before "apple" because A has the lower character
    // code.
    bool operator<(const QListWidgetItem& other) const override
    {
        const int order = text().compare(other.text(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : text() < other.text();
    }
};

} // namespace

// Sets up the widgets and the three callbacks for the dialog's run; OnInitialize resets the
// session, so the same dialog object can be shown again.
TFormStringListEdit::TFormStringListEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FNewLabel(new QLabel(QStringLiteral("New Item:"), this))
    , FTitle(new QLabel(QStringLiteral("Edit the List"), this))
    , FDescription(
          new QLabel(QStringLiteral("Use this form to add new items to, or remove items from the list."), this))
    , FNewItem(new QLineEdit(this))
    , FAdd(new QPushButton(QStringLiteral("&Add"), this))
    , FDelete(new QPushButton(QStringLiteral("&Delete"), this))
    , FList(new QListWidget(this))
{
    setObjectName(QStringLiteral("FormStringListEdit"));
    FNewItem->setObjectName(QStringLiteral("NewItemEdit"));
    FAdd->setObjectName(QStringLiteral("BtnAdd"));
    FDelete->setObjectName(QStringLiteral("BtnDelete"));
    FList->setObjectName(QStringLiteral("ListBox"));
    FList->setSortingEnabled(true);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTitle->setStyleSheet(QStringLiteral("font-weight: bold"));
    FDescription->setWordWrap(true);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(FTitle);
    layout->addWidget(FDescription);
    auto* row = new QHBoxLayout;
    row->addWidget(FNewLabel);
    row->addWidget(FNewItem, 1);
    row->addWidget(FAdd);
    layout->addLayout(row);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(FList, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(FDelete);
    side->addStretch();
    listRow->addLayout(side);
    layout->addLayout(listRow);
    FOkButton->setText(QStringLiteral("&OK"));
    FNewItem->installEventFilter(this);
    // While the box holds text, Add is the default button; once it is empty, OK is again.
    connect(FNewItem, &QLineEdit::textEdited, this, [this](const QString& text) { SetAddDefault(!text.isEmpty()); });
    connect(FAdd, &QPushButton::clicked, this, &TFormStringListEdit::AddClicked);
    connect(FDelete, &QPushButton::clicked, this, &TFormStringListEdit::DeleteClicked);
    connect(FList, &QListWidget::itemSelectionChanged, this,
        [this] { FDelete->setEnabled(!FList->selectedItems().isEmpty()); });
    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            // Has to come before Items is read, because an override may set Items here, as the
            // master category list does.
            LoadItems();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 0);
            SetModalResult(mrCancel);
            return;
        }
        FList->clear();
        // Items may be null; the list then starts empty and OnUpdate has nothing to change.
        if (Items)
            for (const QString& name : *Items)
                FList->addItem(new TOxListName(name));
        FAdded.clear();
        FRemoved.clear();
        FModified = false;
        FNewItem->clear();
        SetAddDefault(false);
        FDelete->setEnabled(false);
        // Typing goes into the box at once; Enter there adds the name.
        FNewItem->setFocus();
    };
    DlgConfig()->OnUpdate = [this](QObject*) {
        if (FModified && Items) {
            // Removals go first. If "Work" is deleted and then added again, both lists hold it:
            // removing first and appending second leaves one "Work", while the other order would
            // lose it.
            for (const QString& name : FRemoved)
                Items->removeAll(name);
            *Items << FAdded;
        }
        try {
            // Called after each OK, also when nothing changed, so an override has to test
            // IsModified itself.
            StoreItems();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 0);
        }
    };
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) {
        allow = true;
        // Items was not touched during the run, so dropping the two notes is enough to undo the
        // session.
        FAdded.clear();
        FRemoved.clear();
    };
}

void TFormStringListEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(981, QStringLiteral("List Editor")));
}

void TFormStringListEdit::SetTitle(const QString& title)
{
    FTitle->setText(title);
}

void TFormStringListEdit::SetDescription(const QString& description)
{
    FDescription->setText(description);
}

void TFormStringListEdit::LoadItems()
{
}

void TFormStringListEdit::StoreItems()
{
}

// Keeps a single default button: exactly one of Add and OK has that role after each call.
void TFormStringListEdit::SetAddDefault(bool add)
{
    FAdd->setEnabled(add);
    FAdd->setDefault(add);
    FOkButton->setDefault(!add);
}

bool TFormStringListEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FNewItem && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is used up here, even with an empty box, so it never reaches the dialog's default
        // button and cannot close the dialog by way of OK.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddClicked();
            return true;
        }
    }
    return TFormOxDlgBase::eventFilter(watched, event);
}

// Used by the Add button and by Enter in the box. The box is emptied in all cases, also when the
// name is blank or already listed.
void TFormStringListEdit::AddClicked()
{
    QString text = FNewItem->text();
    // Strips blanks and control characters, codes up to 32, from both ends; "  Work\t" becomes
    // "Work", while blanks inside a name stay.
    while (!text.isEmpty() && text.front().unicode() <= 32)
        text.remove(0, 1);
    while (!text.isEmpty() && text.back().unicode() <= 32)
        text.chop(1);
    FNewItem->clear();
    SetAddDefault(false);
    if (text.isEmpty())
        return;
    // Compares without case, so "work" is dropped when "Work" is listed.
    for (int i = 0; i < FList->count(); ++i)
        if (FList->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return;
    FList->addItem(new TOxListName(text));
    FAdded << text;
    FModified = true;
}

void TFormStringListEdit::DeleteClicked()
{
    FDelete->setEnabled(false);
    // The list is a copy of pointers, so it stays usable while the items are deleted in the loop.
    const QList<QListWidgetItem*> selected = FList->selectedItems();
    for (QListWidgetItem* item : selected) {
        FRemoved << item->text();
        // A name added in this session must leave FAdded too, or OnUpdate would append it after
        // removing it.
        FAdded.removeAll(item->text());
        // Deleting a QListWidgetItem also takes its row out of the list box; the text therefore
        // has to be read before this.
        delete item;
    }
    if (!selected.isEmpty())
        FModified = true;
}

TFormMasterCategoryList::TFormMasterCategoryList(QWidget* parent)
    : TFormStringListEdit(parent)
{
    setObjectName(QStringLiteral("FormMasterCategoryList"));
    SetTitle(GetLocalizedText(992, QStringLiteral("Edit the Master List")));
    SetDescription(GetLocalizedText(993,
        QStringLiteral(
            "Use this form to add new categories to, or to delete unwanted categories from the master list.")));
    FNewLabel->setText(GetLocalizedText(994, QStringLiteral("New Category::")));
}

void TFormMasterCategoryList::InitializeForm()
{
    TFormStringListEdit::InitializeForm();
    setWindowTitle(GetLocalizedText(991, QStringLiteral("Master Category List")));
}

void TFormMasterCategoryList::LoadItems()
{
    // Items points at the member FMaster, which lives as long as the dialog, so OnUpdate edits
    // this copy and StoreItems can write it.
    FMaster = OxReadMasterCategories();
    FMaster.sort(Qt::CaseInsensitive);
    Items = &FMaster;
}

void TFormMasterCategoryList::StoreItems()
{
    // Without a change nothing is written, so a plain OK leaves the stored list alone.
    if (IsModified())
        OxWriteMasterCategories(FMaster);
}

#include "moc_OxFormStringListEdit.cpp"
