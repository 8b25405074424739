#include "OxFormRepositoryLocalEdit.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUAppFolders.h"
#include "OxUCmdHooks.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int HelpContext = 42;

} // namespace

TFormRepositoryLocalEdit::TFormRepositoryLocalEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FTitle(new QLabel(this))
    , FName(new QLineEdit(this))
    , FDBDir(new QLineEdit(this))
    , FWorkDir(new QLineEdit(this))
    , FEnabled(new QCheckBox(QStringLiteral("Enabled"), this))
{
    setObjectName(QStringLiteral("FormRepositoryLocalEdit"));
    FTitle->setObjectName(QStringLiteral("dlgTitle"));
    FTitle->setText(QStringLiteral("Local Repository Settings"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    auto* description
        = new QLabel(QStringLiteral("This dialog is used to set the properties of a repository stored locally."), this);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);
    FName->setObjectName(QStringLiteral("edRepName"));
    FDBDir->setObjectName(QStringLiteral("edDBDir"));
    FWorkDir->setObjectName(QStringLiteral("edLclWorkDir"));
    FEnabled->setObjectName(QStringLiteral("chkEnabled"));
    auto* browse = new QPushButton(GetLocalizedText(14, QStringLiteral("&Browse...")), this);
    browse->setObjectName(QStringLiteral("btnBrowse"));

    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(FTitle);
    layout->addWidget(description);
    auto* fields = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Repository Name:"), this);
    nameLabel->setObjectName(QStringLiteral("lblRepName"));
    nameLabel->setBuddy(FName);
    fields->addRow(nameLabel, FName);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FDBDir, 1);
    folderRow->addWidget(browse);
    auto* folderLabel = new QLabel(GetLocalizedText(876, QStringLiteral("Database Folder:")), this);
    folderLabel->setObjectName(QStringLiteral("lblDBDir"));
    folderLabel->setBuddy(FDBDir);
    fields->addRow(folderLabel, folderRow);
    // Derived from the database folder by the check; kept for the item.
    FWorkDir->hide();
    layout->addLayout(fields);
    layout->addWidget(FEnabled);
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&Ok")));

    for (QLineEdit* edit : { FName, FDBDir })
        connect(edit, &QLineEdit::textEdited, this, &TFormRepositoryLocalEdit::Edited);
    connect(FEnabled, &QCheckBox::toggled, this, &TFormRepositoryLocalEdit::Edited);
    connect(FDBDir, &QLineEdit::textChanged, FDBDir, [this](const QString& text) { FDBDir->setToolTip(text); });
    connect(browse, &QPushButton::clicked, this, &TFormRepositoryLocalEdit::Browse);

    DlgConfig()->OnInitialize = [this](QObject*) {
        try {
            Fill();
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, HelpContext);
            QTimer::singleShot(0, this, [this] { done(mrCancel); });
        }
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        allow = false;
        FProps.Name = FName->text();
        FProps.DBDirectory = FDBDir->text();
        FProps.LocalWorkDirectory = FWorkDir->text();
        FProps.Enabled = FEnabled->isChecked();
        try {
            TOxLocalReposField focus = lrfNone;
            const bool checked = FProps.Check(focus);
            FName->setText(FProps.Name);
            FDBDir->setText(FProps.DBDirectory);
            FWorkDir->setText(FProps.LocalWorkDirectory);
            if (!checked) {
                (focus == lrfName ? FName : FDBDir)->setFocus();
                return;
            }
            // Saved here so that a refusal keeps the dialog open.
            FProps.Save();
            allow = true;
        } catch (const std::exception& error) {
            DiscardMainUpdates();
            if (FProps.IsNew())
                FProps.RelshipRQId = {};
            ShowExceptionMessage(error, HelpContext);
        }
    };
    FProps.OnRequestClose = [] {
        if (QWidget* main = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr))
            QTimer::singleShot(0, main, [main] { main->close(); });
    };
}

void TFormRepositoryLocalEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FName->setMaxLength(250);
    FDBDir->setMaxLength(512);
    FWorkDir->setMaxLength(512);
}

void TFormRepositoryLocalEdit::Fill()
{
    FInitializing = true;
    FProps.Initialize();
    setWindowTitle(FProps.Caption);
    FTitle->setText(FProps.Title);
    FName->setText(FProps.Name);
    FDBDir->setText(FProps.DBDirectory);
    FWorkDir->setText(FProps.LocalWorkDirectory);
    FEnabled->setChecked(FProps.Enabled);
    FModified = false;
    FInitializing = false;
}

void TFormRepositoryLocalEdit::Browse()
{
    QString start = FDBDir->text().trimmed();
    if (start.isEmpty())
        GetSpecialFolder(sfkPersonal, start);
    const QString chosen
        = QFileDialog::getExistingDirectory(this, GetLocalizedText(876, QStringLiteral("Database Folder:")), start);
    if (chosen.isEmpty())
        return;
    const QString refusal = OxDocumentsFolderRefusal(chosen);
    if (!refusal.isEmpty()) {
        OxMessageDlg(refusal, mtError, mbOK);
        return;
    }
    FDBDir->setText(chosen);
    Edited();
}

void TFormRepositoryLocalEdit::Edited()
{
    if (!FInitializing)
        FModified = true;
}

bool OxNewLocalRepositoryDialog(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId)
{
    std::unique_ptr<TFormRepositoryLocalEdit> dialog(TFormOxBase::Create<TFormRepositoryLocalEdit>(owner));
    dialog->Props().ParentItemRQId = parentId;
    if (dialog->ShowModal() != mrOk)
        return false;
    relshipId = dialog->Props().RelshipRQId;
    return !relshipId.EntityId.isEmpty();
}

#include "moc_OxFormRepositoryLocalEdit.cpp"
