/*
 * Shows the files of an import in a grid with one checkbox per file and lets the user decide which
 * to accept. The constructor fills the grid from the list once, and the check states then hold the
 * whole decision: the two buttons write them through SetAll, and the OK check and the caller read
 * them through IsAccepted. Nothing is moved or deleted here, so the caller has to act on the rows
 * after the dialog closes.
 */
#include "OxFormImportFileAccept.h"

#include "OxDialogHeader.h"
#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUCvItem.h"
#include "OxUExpImpInclude.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsTexts.h"
#include "OxUPrompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFormImportFileAccept::TFormImportFileAccept(
    const TOxImpFileInfoList& files, const QString& folder, bool accept, QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormImportFileAccept"));
    auto* layout = new QVBoxLayout(Body());
    OxAddDialogHeader(Body(), layout);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(GetLocalizedText(1093, QStringLiteral("Temporary Directory:")), Body()));
    auto* folderEdit = new QLineEdit(folder, Body());
    folderEdit->setObjectName(QStringLiteral("edTempDir"));
    folderEdit->setReadOnly(true);
    folderRow->addWidget(folderEdit, 1);
    layout->addLayout(folderRow);

    FGrid = new QTableWidget(files.GetCount(), 4, Body());
    FGrid->setObjectName(QStringLiteral("grdFiles"));
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setHorizontalHeaderLabels({ GetLocalizedText(1089, QStringLiteral("Accept")),
        GetLocalizedText(1090, QStringLiteral("Type")), GetLocalizedText(1091, QStringLiteral("Expected Location")),
        GetLocalizedText(1092, QStringLiteral("Temporary File Name")) });
    FGrid->verticalHeader()->hide();
    FGrid->horizontalHeader()->setStretchLastSection(true);
    FGrid->setTextElideMode(Qt::ElideMiddle);
    // Row n is item n of the list, so the caller can pass a list index straight to IsAccepted.
    // Keep that order if the filling changes.
    for (int row = 0; row < files.GetCount(); ++row) {
        const TOxImpFileInfo* info = files.GetItem(row);
        auto* check = new QTableWidgetItem;
        // Setting the flags outright leaves out ItemIsEditable, while ItemIsUserCheckable lets the
        // box be clicked although the grid has no edit triggers.
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        check->setCheckState(accept ? Qt::Checked : Qt::Unchecked);
        FGrid->setItem(row, 0, check);
        QString type;
        if (info->ItemType == 9) { // attachments have no item class
            type = GetLocalizedText(1094, QStringLiteral("Attachment"));
        } else {
            // Empty when the item cannot be found, also in a repository gone since.
            try {
                // The id is tested first so that no lookup is made for an empty one. A lookup that
                // throws costs the row its type text and not the whole dialog.
                if (!info->ItemRQId.EntityId.isEmpty() && FindItem(info->ItemRQId))
                    type = GetItemTypeAsText(info->ItemType);
            } catch (const std::exception&) {
            }
        }
        FGrid->setItem(row, 1, new QTableWidgetItem(type));
        auto* location = new QTableWidgetItem(info->ExpectedLocation);
        location->setToolTip(info->ExpectedLocation);
        FGrid->setItem(row, 2, location);
        FGrid->setItem(row, 3, new QTableWidgetItem(info->FileName));
    }
    FGrid->resizeColumnsToContents();
    layout->addWidget(FGrid, 1);

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(GetLocalizedText(21, QStringLiteral("Select &All")), Body());
    all->setObjectName(QStringLiteral("btnSelectAll"));
    auto* none = new QPushButton(GetLocalizedText(22, QStringLiteral("C&lear All")), Body());
    none->setObjectName(QStringLiteral("btnClearAll"));
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(all, &QPushButton::clicked, this, [this] { SetAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { SetAll(false); });

    // One accepted row is enough to return with allow as it came in. With none accepted, which
    // includes an empty list, the user has to confirm, and Cancel sets allow to false so the
    // dialog stays open.
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        for (int row = 0; row < FGrid->rowCount(); ++row)
            if (IsAccepted(row))
                return;
        allow = OxMessageDlg(GetLocalizedText(1095,
                                 QStringLiteral("You have not accepted any of the files.\r\nPlease confirm that you "
                                                "want to proceed on this basis.")),
                    mtWarning, mbOK | mbCancel)
            == mrOk;
    };
    resize(640, 420);
}

void TFormImportFileAccept::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(1086, QStringLiteral("Imported Files")));
    // The replacement runs on the localized result, so a translation may use the same bare \r
    // breaks as the built-in text. Each \r\r becomes an empty line between paragraphs.
    OxSetDialogHeader(this, GetLocalizedText(1087, QStringLiteral("Imported File Acceptance")),
        GetLocalizedText(1088,
            QStringLiteral("The following files have been imported. They are not yet in their final destination, but "
                           "are in a temporary directory pending your acceptance. Importing files from sources which "
                           "are untrusted, virus infected or malicious may result in harm to your computer system.\r\r"
                           "If you have configured a virus scanner to check imported files (via the Tools->Options "
                           "menu item), it will scan these files now, and you should let it complete before "
                           "continuing.\r\rPlease select the files you wish to accept."))
            .replace(QStringLiteral("\r"), QStringLiteral("\n")));
}

// A row without a checkbox item, or an index outside the grid, counts as refused, because item()
// returns null for both.
bool TFormImportFileAccept::IsAccepted(int row) const
{
    const QTableWidgetItem* check = FGrid->item(row, 0);
    return check && check->checkState() == Qt::Checked;
}

// Sets every row, whatever the grid selection is. It relies on the constructor having put an item
// in column 0 of each row.
void TFormImportFileAccept::SetAll(bool accept)
{
    for (int row = 0; row < FGrid->rowCount(); ++row)
        FGrid->item(row, 0)->setCheckState(accept ? Qt::Checked : Qt::Unchecked);
}
