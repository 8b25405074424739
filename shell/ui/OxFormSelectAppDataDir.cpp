/*
 * Shows the folder held in FFolder in a framed label and lets the user swap it through a folder
 * dialog. SetFolder only stores the path; the OnInitialize handler trims and displays it, and
 * Browse replaces it. The label merely mirrors FFolder, so a change to the path inside this class
 * needs a ShowFolder after it.
 */
#include "OxFormSelectAppDataDir.h"

#include "OxDlgConf.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Leaves chosen untouched and returns false on cancel or an empty selection, so the caller keeps
// its old folder.
bool OxSelectDirectory(QWidget* parent, const QString& title, const QString& start, QString& chosen)
{
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Adds hidden folders to the listing; combining with the present filter keeps its other flags.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    chosen = dialog.selectedFiles().constFirst();
    return true;
}

TFormSelectAppDataDir::TFormSelectAppDataDir(QWidget* parent)
    : TFormOxDlgBase(parent)
{
    setObjectName(QStringLiteral("FormSelectAppDataDir"));
    auto* layout = new QVBoxLayout(Body());
    auto* title = new QLabel(QStringLiteral("Select Folder for Application Settings"), Body());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(
        QStringLiteral("Select a folder to use for holding application settings and user options."), Body()));
    auto* hint = new QLabel(QStringLiteral("Click OK to use the specified folder, otherwise click the Browse button to "
                                           "select an alternative folder. "),
        Body());
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* row = new QHBoxLayout;
    FPanel = new QLabel(Body());
    FPanel->setObjectName(QStringLiteral("pnlSelectDir"));
    FPanel->setFrameShape(QFrame::StyledPanel);
    FPanel->setMinimumWidth(320);
    FBrowse = new QPushButton(QStringLiteral("Browse..."), Body());
    FBrowse->setObjectName(QStringLiteral("btnBrowse"));
    row->addWidget(FPanel, 1);
    row->addWidget(FBrowse);
    layout->addLayout(row);
    // The title is read at the click, so the dialog carries the text InitializeForm has set.
    SelectFolder = [this](const QString& start, QString& chosen) {
        return OxSelectDirectory(this, windowTitle(), start, chosen);
    };
    connect(FBrowse, &QPushButton::clicked, this, &TFormSelectAppDataDir::Browse);
    // SetFolder must come before this runs, as the setter alone does not refresh the label.
    DlgConfig()->OnInitialize = [this](QObject*) {
        FFolder = FFolder.trimmed();
        ShowFolder();
    };
}

void TFormSelectAppDataDir::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(QStringLiteral("Application Settings Folder"));
}

void TFormSelectAppDataDir::ShowFolder()
{
    FPanel->setText(FFolder);
    FPanel->setToolTip(FFolder);
}

// A pick is stored at once, before OK, so Folder() returns it even if the dialog is then
// cancelled.
void TFormSelectAppDataDir::Browse()
{
    QString chosen;
    if (SelectFolder && SelectFolder(FFolder, chosen)) {
        FFolder = chosen;
        ShowFolder();
    }
}
#include "moc_OxFormSelectAppDataDir.cpp"
