/*
 * Edits which attribute types belong to one set, working on a TOxCAttribSetContent made from the
 * caller's list when the dialog initializes. Add opens the types dialog to pick further types and
 * Delete removes the selected ones; both then refill the list from that content object, and OK
 * calls its Apply. InfoSvcs and Attributes have to be set after creation and before the dialog is
 * shown, as TFormCAttribSetsEdit does.
 */
#include "OxFormCAttribSetContentEdit.h"

#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxFormCAttribTypesEdit.h"
#include "OxLocalize.h"
#include "OxUCAttribSetsEdit.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUMainWindow.h"
#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFormCAttribSetContentEdit::TFormCAttribSetContentEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormCAttribSetContentEdit"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeading(Body(), layout, FTitle, FDescription);
    auto* row = new QHBoxLayout;
    FList = new QTreeWidget(Body());
    FList->setObjectName(QStringLiteral("lvAttribs"));
    FList->setRootIsDecorated(false);
    FList->setColumnCount(2);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    row->addWidget(FList, 1);
    auto* side = new QVBoxLayout;
    FAdd = new QPushButton(QStringLiteral("&Add"), Body());
    FAdd->setObjectName(QStringLiteral("btnAdd"));
    FDelete = new QPushButton(QStringLiteral("&Delete"), Body());
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    for (QPushButton* button : { FAdd, FDelete }) {
        // Otherwise a focused side button would take the Enter key from the dialog's default
        // button.
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row, 1);
    connect(FList, &QTreeWidget::itemSelectionChanged, this,
        [this] { FDelete->setEnabled(!FList->selectedItems().isEmpty()); });
    connect(FAdd, &QPushButton::clicked, this, &TFormCAttribSetContentEdit::AddClicked);
    connect(FDelete, &QPushButton::clicked, this, &TFormCAttribSetContentEdit::DeleteClicked);

    // The content is built here and not in the constructor because the caller assigns InfoSvcs and
    // Attributes only after creating the dialog.
    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            FContent = std::make_unique<TOxCAttribSetContent>(InfoSvcs, Attributes);
            Fill();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 49);
            // Queued so that the dialog closes from the event loop, after this hook has returned.
            QMetaObject::invokeMethod(this, &TFormCAttribSetContentEdit::reject, Qt::QueuedConnection);
        }
    };
    DlgConfig()->OnUpdate = [this](QObject*) {
        try {
            if (FContent)
                FContent->Apply();
        } catch (const std::exception& error) {
            OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
        }
    };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(49); };
}

// Defined where TOxCAttribSetContent is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
TFormCAttribSetContentEdit::~TFormCAttribSetContentEdit() = default;

void TFormCAttribSetContentEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FTitle->setText(GetLocalizedText(1525, QStringLiteral("Manage Attributes in Set")));
    FDescription->setText(GetLocalizedText(1526,
        QStringLiteral("Use this dialog to control which custom attributes belong to this set. Any attribute can "
                       "appear at most once in the set.")));
    FList->setHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Value Type") });
    FOkButton->setText(QStringLiteral("&OK"));
    FCancelButton->setText(QStringLiteral("&Cancel"));
    FHelpButton->setText(QStringLiteral("&Help"));
    FDelete->setEnabled(false);
    resize(440, 340);
}

// Item positions equal positions in Rows(), because this list is not sorted. AddClicked and
// DeleteClicked rely on that, so turning on sorting here would make them hit the wrong rows.
void TFormCAttribSetContentEdit::Fill()
{
    FList->clear();
    for (const TOxCAttribSetContent::TShownRow& row : FContent->Rows())
        new QTreeWidgetItem(FList, { row.Name, GetCAttribValueTypeText(row.ValueType) });
}

void TFormCAttribSetContentEdit::AddClicked()
{
    if (!FContent)
        return;
    try {
        std::unique_ptr<TFormCAttribTypesEdit> types(TFormOxBase::Create<TFormCAttribTypesEdit>(this));
        types->InfoSvcs = InfoSvcs;
        types->SetMultiSelect(true);
        types->SetSelectionMode(true);
        // Types already shown are left out of the choice. This has to be set before ShowModal,
        // since the types dialog passes the ids on when it loads.
        types->ExcludedIds = FContent->ShownIds();
        if (types->ShowModal() != mrOk)
            return;
        const QList<int> added = FContent->AddTypes(types->SelectedIds, DM1() ? DM1()->MainContext() : nullptr);
        // The indexes in added are looked up in the refilled list, so Fill must run before the
        // loop below.
        Fill();
        FList->clearSelection();
        for (const int row : added) {
            QTreeWidgetItem* item = FList->topLevelItem(row);
            item->setSelected(true);
            FList->scrollToItem(item);
        }
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}

void TFormCAttribSetContentEdit::DeleteClicked()
{
    // Collects positions from top to bottom: with the second and fourth items selected, rows is
    // {1, 3}.
    QList<int> rows;
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        if (FList->topLevelItem(i)->isSelected())
            rows << i;
    try {
        if (FContent && FContent->ConfirmAndRemove(rows))
            Fill();
    } catch (const std::exception& error) {
        OxMessageDlg(QString::fromUtf8(error.what()), mtError, mbOK);
    }
}
#include "moc_OxFormCAttribSetContentEdit.cpp"
