/*
 * Holds two list dialogs built on the common dialog base, one for choosing a paste format and one
 * for picking strings from a sorted list. The first puts its rules into the hooks of DlgConfig: a
 * starting selection, and a refusal of OK while no row is selected. OxAskPasteSpecial runs it from
 * start to end and reads the index before the form is freed. The second is filled with SetStrings
 * and read through GetSelCount and GetSelection.
 */
#include "OxFormPasteSpecial.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUPrompt.h"
#include "OxUShellDialogRules.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The item data slot in which AddFormat keeps the caller's pointer and FormatObject finds it
// again.
constexpr int ObjectRole = Qt::UserRole + 1;

} // namespace

TFormPasteSpecial::TFormPasteSpecial(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormPasteSpecial"));
    auto* layout = new QVBoxLayout(Body());
    auto* label = new QLabel(QStringLiteral("Paste as:"), Body());
    label->setObjectName(QStringLiteral("lblPasteAs"));
    layout->addWidget(label);
    FList = new QListWidget(Body());
    FList->setObjectName(QStringLiteral("ListBox"));
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(FList);
    label->setBuddy(FList);
    DlgConfig()->OnInitialize = [this](QObject*) {
        setProperty("HelpContext", 0);
        // The rule gets the number of entries and the present row, -1 for none. A negative answer,
        // or the row already selected, leaves the list as it is.
        const int selection = PasteSpecialInitialSelection(FList->count(), GetSelectedIndex());
        if (selection >= 0 && selection != GetSelectedIndex())
            FList->setCurrentRow(selection, QItemSelectionModel::ClearAndSelect);
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        // Row 0 is a valid choice, so the test is against -1 and not against 0.
        allow = GetSelectedIndex() >= 0;
        if (!allow)
            OxMessageDlg(GetLocalizedText(1421,
                             QStringLiteral("Please make a selection from the list, or click \"Cancel\" to quit")),
                mtInformation, mbOK);
    };
    // Nothing is written back on OK, as callers read GetSelectedIndex once the dialog has ended.
    DlgConfig()->OnUpdate = [](QObject*) {};
    DlgConfig()->OnCancel = [](QObject*, bool&) {};
}

void TFormPasteSpecial::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1419, QStringLiteral("Paste Special")));
    findChild<QLabel*>(QStringLiteral("lblPasteAs"))->setText(GetLocalizedText(1420, QStringLiteral("Paste as:")));
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&Ok")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
}

// The list owns the new item but not the object: its address is stored as an integer, and the
// caller must keep the object alive for as long as it uses FormatObject's answer.
void TFormPasteSpecial::AddFormat(const QString& text, void* object)
{
    auto* item = new QListWidgetItem(text, FList);
    item->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// Answers null for an index outside the list, and also for an entry that was added with a null
// object.
void* TFormPasteSpecial::FormatObject(int index) const
{
    const QListWidgetItem* item = FList->item(index);
    return item ? reinterpret_cast<void*>(item->data(ObjectRole).value<quintptr>()) : nullptr;
}

int TFormPasteSpecial::FormatCount() const
{
    return FList->count();
}

// Goes by the selection and not by the current row, since a list can have a current row while
// nothing is selected.
int TFormPasteSpecial::GetSelectedIndex() const
{
    const QList<QListWidgetItem*> selected = FList->selectedItems();
    return selected.isEmpty() ? -1 : FList->row(selected.first());
}

bool OxAskPasteSpecial(QWidget* parent, const QStringList& names, int& chosen)
{
    // Set before the dialog runs, so a cancelled dialog leaves -1 with the caller.
    chosen = -1;
    std::unique_ptr<TFormPasteSpecial> form(TFormOxBase::Create<TFormPasteSpecial>(parent));
    // The list is not sorted, so a row number is also the index into names; no objects are needed.
    for (const QString& name : names)
        form->AddFormat(name, nullptr);
    if (form->ShowModal() != mrOk)
        return false;
    chosen = form->GetSelectedIndex();
    return chosen >= 0;
}

TFormStringSelection::TFormStringSelection(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormStringSelection"));
    setWindowTitle(QStringLiteral("Make a Selection"));
    auto* layout = new QVBoxLayout(Body());
    auto* title = new QLabel(QStringLiteral("Select from List"), Body());
    title->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(QStringLiteral("Select from the following list, and then click \"Ok\" to proceed, "
                                                  "otherwise click \"Cancel\" to close this dialog."),
        Body());
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);
    FList = new QListWidget(Body());
    FList->setObjectName(QStringLiteral("ListBox"));
    FList->setSortingEnabled(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(FList);
}

void TFormStringSelection::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&Ok")));
    FHelpButton->setText(GetLocalizedText(4, QStringLiteral("&Help")));
}

// Replaces the earlier entries and their selection. Rows follow the sorted order, so "b", "a" puts
// "a" in row 0, and row numbers cannot be used as indexes into strings.
void TFormStringSelection::SetStrings(const QStringList& strings)
{
    FList->clear();
    FList->addItems(strings);
    FList->sortItems();
}

void TFormStringSelection::SetMultiSelect(bool multiSelect)
{
    FList->setSelectionMode(multiSelect ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

int TFormStringSelection::GetSelCount() const
{
    return int(FList->selectedItems().size());
}

// Walks the rows from top to bottom to build two lists of equal length, text and selected flag, so
// the n-th hit is counted in the order the user sees and not in the order of clicking.
QString TFormStringSelection::GetSelection(int n) const
{
    QStringList entries;
    QList<bool> selected;
    for (int i = 0; i < FList->count(); ++i) {
        entries << FList->item(i)->text();
        selected << FList->item(i)->isSelected();
    }
    return SelectedString(entries, selected, n);
}
#include "moc_OxFormPasteSpecial.cpp"
