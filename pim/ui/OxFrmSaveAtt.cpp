/*
 * Lets the user pick from a list of attachment files and copies the picked ones to disk. Execute
 * fills the list and runs the dialog modally, and both save buttons end in SaveSelected, which
 * branches on the number of chosen files: one goes through a file dialog, several through a folder
 * dialog. The folder picked last lives in one static string shared by all instances, so the next
 * dialog starts there. The two static hooks, when set, take the place of the Qt dialogs.
 */
#include "OxFrmSaveAtt.h"

#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUAttachmentTransfer.h"
#include "OxUMCComProcsItems.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Hands out a reference, so callers read and assign the same string; it starts empty, which
// Execute takes as "not chosen yet".
QString& SharedLastFolder()
{
    static QString folder;
    return folder;
}

// Also passed as the failure callback of the folder copy. The two-argument arg fills both places
// in one pass, so a file name containing "%2" is not expanded again.
void ReportCopyFailure(const QString& file, const QString& reason)
{
    OxMessageDlg(QStringLiteral("Error copying \"%1\": %2").arg(file, reason), mtError, mbOK);
}

} // namespace

std::function<bool(const QString&, const QString&, const QString&, QString&)> TfrmSaveAtt::OnChooseFile;
std::function<bool(const QString&, QString&)> TfrmSaveAtt::OnChooseFolder;

// The buttons and the label get no text here; InitializeForm supplies it. Save starts disabled
// because nothing is selected yet.
TfrmSaveAtt::TfrmSaveAtt(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("frmSaveAtt"));
    auto* layout = new QVBoxLayout(this);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("lblSelect"));
    layout->addWidget(FLabel);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lvAttachments"));
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(FList, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    FSave = new QPushButton(this);
    FSave->setObjectName(QStringLiteral("btnSave"));
    FSave->setEnabled(false);
    FSaveAll = new QPushButton(this);
    FSaveAll->setObjectName(QStringLiteral("btnSaveAll"));
    FCancel = new QPushButton(this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(FSave);
    buttons->addWidget(FSaveAll);
    buttons->addWidget(FCancel);
    layout->addLayout(buttons);
    connect(FList, &QListWidget::itemSelectionChanged, this,
        [this] { FSave->setEnabled(!FList->selectedItems().isEmpty()); });
    connect(FSave, &QPushButton::clicked, this, [this] { SaveSelected(); });
    // SaveSelected reads the selection, so everything must be selected first. With a single file
    // in the list this still leads to the file dialog, not the folder dialog.
    connect(FSaveAll, &QPushButton::clicked, this, [this] {
        FList->selectAll();
        SaveSelected();
    });
    connect(FCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    resize(420, 300);
}

void TfrmSaveAtt::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1385, QStringLiteral("Save Attachments")));
    FLabel->setText(GetLocalizedText(1386, QStringLiteral("Select attachments to be saved:")));
    FSave->setText(GetLocalizedText(19, QStringLiteral("&Save")));
    FSaveAll->setText(GetLocalizedText(20, QStringLiteral("Save &All")));
    FCancel->setText(GetLocalizedText(3, QStringLiteral("Cancel")));
}

QString TfrmSaveAtt::LastFolder()
{
    return SharedLastFolder();
}

void TfrmSaveAtt::SetLastFolder(const QString& folder)
{
    SharedLastFolder() = folder;
}

bool TfrmSaveAtt::Execute(const QStringList* files)
{
    if (!files)
        throw Exception(QStringLiteral("TfrmSaveAtt.Execute ERROR: File list parameter may not be Nil."));
    // Filled only while empty, so a folder chosen earlier in the run or set through SetLastFolder
    // is kept.
    if (SharedLastFolder().isEmpty())
        GetAppFolder(0, SharedLastFolder(), false);
    FFiles = *files;
    FList->clear();
    QFileIconProvider icons;
    for (int i = 0; i < FFiles.size(); ++i) {
        auto* entry = new QListWidgetItem(icons.icon(QFileInfo(FFiles.at(i))), QFileInfo(FFiles.at(i)).fileName());
        // The row remembers the index into FFiles, since the shown text is the bare file name and
        // two files from different folders may share it.
        entry->setData(Qt::UserRole, i);
        FList->addItem(entry);
    }
    return ShowModal() == mrOk;
}

void TfrmSaveAtt::SaveSelected()
{
    QStringList chosen;
    // Walking the rows keeps the chosen files in list order, whatever order the user clicked them
    // in.
    for (int row = 0; row < FList->count(); ++row)
        if (FList->item(row)->isSelected())
            chosen << FFiles.value(FList->item(row)->data(Qt::UserRole).toInt());
    if (chosen.isEmpty())
        return;
    if (chosen.size() == 1) {
        const QFileInfo info(chosen.first());
        QString path;
        // Without a hook, the assignment inside the condition stores the dialog's answer, and an
        // empty path counts as cancel. The hook gets folder, name and suffix separately: for
        // "plan.pdf" the suffix is "pdf".
        const bool ok = OnChooseFile
            ? OnChooseFile(SharedLastFolder(), info.fileName(), info.suffix(), path)
            : !(path = QFileDialog::getSaveFileName(this, QString(), JoinPath(SharedLastFolder(), info.fileName())))
                   .isEmpty();
        // Cancelling the inner dialog sets no modal result, so this form stays open with its
        // selection.
        if (!ok || path.isEmpty())
            return;
        // Remembered before the copy, so the folder is kept even when the copy fails.
        SharedLastFolder() = QFileInfo(path).absolutePath();
        QString error;
        if (!OxCopyAttachmentFile(chosen.first(), path, error))
            ReportCopyFailure(path, error);
    } else {
        QString folder;
        const bool ok = OnChooseFolder
            ? OnChooseFolder(SharedLastFolder(), folder)
            : !(folder = QFileDialog::getExistingDirectory(this, QString(), SharedLastFolder())).isEmpty();
        if (!ok || folder.isEmpty())
            return;
        SharedLastFolder() = folder;
        OxCopyAttachmentsToFolder(chosen, folder, ConfirmFileReplacement, ReportCopyFailure);
    }
    // OK means that a target was chosen; a copy that failed has been reported by then and does not
    // change the result.
    SetModalResult(mrOk);
}

// The unique_ptr owns the form and deletes it on return, also when Execute throws.
bool OxRunSaveAttachmentsDialog(const QStringList& files)
{
    std::unique_ptr<TfrmSaveAtt> form(TFormOxBase::Create<TfrmSaveAtt>());
    return form->Execute(&files);
}
#include "moc_OxFrmSaveAtt.cpp"
