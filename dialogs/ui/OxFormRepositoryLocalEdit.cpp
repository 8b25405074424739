/*
 * Edits one local repository through FProps, which does the loading, checking and saving, while
 * the form moves values between it and the fields. Fill loads the fields when the dialog
 * initializes, and CheckAndSave runs as the validation step, so the dialog closes on OK only after
 * a successful save. FInitializing marks changes made by the code, which Edited then ignores. Two
 * functions stand beside the form: one runs it to create a repository under a parent item, the
 * other closes the main window for a restart.
 */
#include "OxFormRepositoryLocalEdit.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUMainWindow.h"
#include "OxUAppFolders.h"
#include "OxUCmdHooks.h"
#include "OxUExitAction.h"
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
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Used for the Help button and for the error messages alike.
constexpr int HelpContext = 42;

} // namespace

TFormRepositoryLocalEdit::TFormRepositoryLocalEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FTitle(new QLabel(this))
    , FName(new QLineEdit(this))
    , FSettings(new QWidget(this))
    , FDBDir(new QLineEdit(FSettings))
    , FWorkDir(new QLineEdit(FSettings))
    , FEnabled(new QCheckBox(QStringLiteral("Enabled"), FSettings))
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
    FSettings->setObjectName(QStringLiteral("pnlSettings"));
    auto* browse = new QPushButton(GetLocalizedText(14, QStringLiteral("&Browse...")), FSettings);
    browse->setObjectName(QStringLiteral("btnBrowse"));

    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(FTitle);
    layout->addWidget(description);
    auto* nameFields = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Repository Name:"), this);
    nameLabel->setObjectName(QStringLiteral("lblRepName"));
    nameLabel->setBuddy(FName);
    nameFields->addRow(nameLabel, FName);
    layout->addLayout(nameFields);
    auto* settings = new QVBoxLayout(FSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QFormLayout;
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FDBDir, 1);
    folderRow->addWidget(browse);
    auto* folderLabel = new QLabel(GetLocalizedText(876, QStringLiteral("Database Folder:")), FSettings);
    folderLabel->setObjectName(QStringLiteral("lblDBDir"));
    folderLabel->setBuddy(FDBDir);
    fields->addRow(folderLabel, folderRow);
    // Derived from the database folder by the check; kept for the item.
    FWorkDir->hide();
    settings->addLayout(fields);
    settings->addWidget(FEnabled);
    layout->addWidget(FSettings);
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));

    // textEdited fires for typing but not for setText, so loading the fields does not count as an
    // edit.
    for (QLineEdit* edit : { FName, FDBDir })
        connect(edit, &QLineEdit::textEdited, this, &TFormRepositoryLocalEdit::Edited);
    connect(FEnabled, &QCheckBox::toggled, this, &TFormRepositoryLocalEdit::Edited);
    // textChanged fires for setText too, so the tooltip follows loaded, typed and browsed folders,
    // and a path longer than the field can still be read.
    connect(FDBDir, &QLineEdit::textChanged, FDBDir, [this](const QString& text) { FDBDir->setToolTip(text); });
    connect(browse, &QPushButton::clicked, this, &TFormRepositoryLocalEdit::Browse);

    // When loading fails, the cancel is queued to run from the event loop instead of closing the
    // dialog in the middle of its initialization.
    DlgConfig()->OnInitialize = [this](QObject*) {
        if (!Fill())
            QTimer::singleShot(0, this, [this] { done(mrCancel); });
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { allow = CheckAndSave(); };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(HelpContext); };
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) {
        allow = true;
        FModified = false;
    };
}

// Copies the fields into FProps, checks them and saves; false keeps the dialog open with the
// user's input.
bool TFormRepositoryLocalEdit::CheckAndSave()
{
    FProps.Name = FName->text();
    FProps.DBDirectory = FDBDir->text();
    FProps.LocalWorkDirectory = FWorkDir->text();
    FProps.Enabled = FEnabled->isChecked();
    // Taken before the check and save, so that the failure path knows the state the attempt
    // started from.
    const bool isNew = FProps.IsNew();
    try {
        TOxLocalReposField focus = lrfNone;
        const bool checked = FProps.Check(focus);
        // The check may change the values, such as the derived work folder, so they are shown
        // again even when it refuses.
        FInitializing = true;
        FName->setText(FProps.Name);
        FDBDir->setText(FProps.DBDirectory);
        FWorkDir->setText(FProps.LocalWorkDirectory);
        FInitializing = false;
        // Only lrfName leads to the name field; any other result puts the focus on the database
        // folder.
        if (!checked) {
            (focus == lrfName ? FName : FDBDir)->setFocus();
            return false;
        }
        // Saved inside the check, so that a refusal keeps the dialog open.
        FProps.Save();
        return true;
    } catch (const std::exception& error) {
        // The exception may have skipped the reset above, and with the flag left on Edited would
        // ignore the user's next changes.
        FInitializing = false;
        DiscardMainUpdates();
        // A repository that was new gives up any id the failed attempt gave it, so a retry starts
        // without one. An existing repository keeps its id.
        if (isNew)
            FProps.RelshipRQId = {};
        FProps.RestartRequested = false;
        ShowExceptionMessage(error, HelpContext);
        return false;
    }
}

// The limits also apply to text set by code: a folder of 600 characters is cut to 512.
void TFormRepositoryLocalEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    FName->setMaxLength(250);
    FDBDir->setMaxLength(512);
    FWorkDir->setMaxLength(512);
}

// Returns false after showing the error when the properties cannot be loaded, and the caller then
// cancels the dialog.
bool TFormRepositoryLocalEdit::Fill()
{
    FInitializing = true;
    try {
        FProps.Initialize();
    } catch (const std::exception& error) {
        FInitializing = false;
        ShowExceptionMessage(error, HelpContext);
        return false;
    }
    setWindowTitle(FProps.Caption);
    FTitle->setText(FProps.Title);
    FName->setText(FProps.Name);
    FDBDir->setText(FProps.DBDirectory);
    FWorkDir->setText(FProps.LocalWorkDirectory);
    // setChecked fires toggled when the state changes, which is why FInitializing is still on
    // here.
    FEnabled->setChecked(FProps.Enabled);
    FModified = false;
    FInitializing = false;
    return true;
}

void TFormRepositoryLocalEdit::Browse()
{
    QString start = FDBDir->text().trimmed();
    // With no folder entered yet, browsing starts in the personal folder.
    if (start.isEmpty())
        GetSpecialFolder(sfkPersonal, start);
    const QString chosen
        = QFileDialog::getExistingDirectory(this, GetLocalizedText(876, QStringLiteral("Database Folder:")), start);
    if (chosen.isEmpty())
        return;
    // An empty text means the folder is accepted; otherwise it is the message to show, and the
    // field keeps its old value.
    const QString refusal = OxDocumentsFolderRefusal(chosen);
    if (!refusal.isEmpty()) {
        OxMessageDlg(refusal, mtError, mbOK);
        return;
    }
    FDBDir->setText(chosen);
    // setText does not fire textEdited, so the edit has to be reported by hand.
    Edited();
}

void TFormRepositoryLocalEdit::Edited()
{
    if (FInitializing)
        return;
    FModified = true;
    if (OnModified)
        OnModified();
}

TOxLocalRepositoryEditorPlugIn::TOxLocalRepositoryEditorPlugIn()
    : TOxRepositoryEditorPlugIn(QStringLiteral("tsLocalRepository"), GetLocalizedText(873, QStringLiteral("Local Repository")))
{
}

void OxRestartIfRequested(bool requested)
{
    if (!requested)
        return;
    // Set before the close is queued, so that the exit action is in place when the window closes.
    // Without a main window only the action is set.
    gExitAction = eaRestart;
    // Queued so that the calling code can finish first; with the window as context, the call is
    // dropped if the window is destroyed before then.
    if (QWidget* main = qobject_cast<QWidget*>(CmdUiHooks().MainWindow ? CmdUiHooks().MainWindow() : nullptr))
        QTimer::singleShot(0, main, [main] { main->close(); });
}

// Cancelling leaves relshipId alone. After OK it is overwritten, and the result is true only if
// the saved repository has an entity id.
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
