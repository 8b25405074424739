/*
 * Builds the form for a remote repository's connection, logon and working-folder settings and
 * carries the values between its boxes and FProps. Fill copies FProps into the boxes; CheckAndSave
 * copies them back, lets FProps check them and then saves. Both set FInitializing while they write
 * to the boxes, so that Edited and PasswordEdited do not take those writes for the user's. A
 * changed password must be typed a second time before saving: FPasswordChanged marks one still to
 * be confirmed, and FVerificationFailed carries a refused confirmation over to the next OK.
 */
#include "OxFormRepositoryServerEdit.h"

#include "OxDlgConf.h"
#include "OxFormVerifyPassword.h"
#include "OxLocalize.h"
#include "OxUMainWindow.h"
#include "OxUCmdHooks.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMCComProcsItems.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Help topic passed on by OnHelp and with the errors this form reports.
constexpr int HelpContext = 42;

// Adds a captioned line edit to fields and returns it; owner becomes the parent of both widgets,
// so they live and move with it. label and box are object names, text is the visible caption. A
// maxLength of 0 leaves Qt's own limit in place, as for the port and the read timeout.
QLineEdit* AddBox(QWidget* owner, QFormLayout* fields, const char* label, const char* box, const QString& text,
    int maxLength)
{
    auto* edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(box));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    auto* caption = new QLabel(text, owner);
    caption->setObjectName(QString::fromLatin1(label));
    caption->setBuddy(edit);
    fields->addRow(caption, edit);
    return edit;
}

} // namespace

// Only builds and connects the widgets and sets the DlgConfig callbacks; the values arrive later,
// when OnInitialize runs Fill.
TFormRepositoryServerEdit::TFormRepositoryServerEdit(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FTitle(new QLabel(this))
{
    setObjectName(QStringLiteral("FormRepositoryServerEdit"));
    FTitle->setObjectName(QStringLiteral("dlgTitle"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    auto* description = new QLabel(GetLocalizedText(888,
                                       QStringLiteral("This dialog is used to edit the properties of a repository "
                                                      "located on a remote server.")),
        this);
    description->setObjectName(QStringLiteral("dlgDescription"));
    description->setWordWrap(true);

    // The name gets a widget of its own outside FSettings, because SettingsPanel hands out
    // FSettings without it.
    FNameRow = new QWidget(this);
    auto* nameFields = new QFormLayout(FNameRow);
    nameFields->setContentsMargins(0, 0, 0, 0);
    FName = AddBox(FNameRow, nameFields, "lblRepName", "edRepName",
        GetLocalizedText(889, QStringLiteral("Repository Name:")), 250);

    FSettings = new QWidget(this);
    FSettings->setObjectName(QStringLiteral("pnlSettings"));
    auto* settings = new QVBoxLayout(FSettings);
    settings->setContentsMargins(0, 0, 0, 0);
    auto* server = new QFormLayout;
    FHost = AddBox(FSettings, server, "lblHostName", "edHostName",
        GetLocalizedText(890, QStringLiteral("Server Hostname/Address:")), 250);
    FPort = AddBox(FSettings, server, "lblPort", "edPort", GetLocalizedText(891, QStringLiteral("Server Port:")), 0);
    FReadTimeout
        = AddBox(FSettings, server, "lblReadTimeout", "edReadTimeout", QStringLiteral("Read Timeout (ms):"), 0);
    // The validator lets in digits but sets no upper bound, so 99999999999 can be typed; whether a
    // number is acceptable is left to the later checks.
    for (QLineEdit* digits : { FPort, FReadTimeout })
        digits->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d+")), digits));
    settings->addLayout(server);
    FEncrypt = new QCheckBox(GetLocalizedText(893, QStringLiteral("Encrypt Transmission")), FSettings);
    FEncrypt->setObjectName(QStringLiteral("chkEncryptTransmission"));
    settings->addWidget(FEncrypt);

    auto* authentication = new QGroupBox(
        QLatin1Char(' ') + GetLocalizedText(302, QStringLiteral("Authentication")) + QLatin1Char(' '), FSettings);
    authentication->setObjectName(QStringLiteral("gbAuthentication"));
    auto* logon = new QFormLayout(authentication);
    FUser = AddBox(authentication, logon, "lblUserName", "edUserName", GetLocalizedText(303, QStringLiteral("Username:")),
        32);
    FPassword = AddBox(
        authentication, logon, "lblPassword", "edPassword", GetLocalizedText(304, QStringLiteral("Password:")), 32);
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 183"));
    auto* changePassword = new QPushButton(QStringLiteral("Change Quilmar Password"), authentication);
    changePassword->setObjectName(QStringLiteral("btnChangePswd"));
    changePassword->hide();
    auto* test = new QPushButton(QStringLiteral("Test Connection"), authentication);
    test->setObjectName(QStringLiteral("btnTestConnection"));
    test->hide();
    logon->addRow(changePassword, test);
    settings->addWidget(authentication);

    auto* folder = new QFormLayout;
    auto* folderRow = new QHBoxLayout;
    FWorkDir = new QLineEdit(FSettings);
    FWorkDir->setObjectName(QStringLiteral("edLclWorkDir"));
    FWorkDir->setMaxLength(512);
    FBrowse = new QPushButton(GetLocalizedText(14, QStringLiteral("&Browse...")), FSettings);
    FBrowse->setObjectName(QStringLiteral("btnBrowseLclWorkDir"));
    folderRow->addWidget(FWorkDir, 1);
    folderRow->addWidget(FBrowse);
    auto* folderLabel = new QLabel(GetLocalizedText(877, QStringLiteral("Local Working Folder:")), FSettings);
    folderLabel->setObjectName(QStringLiteral("lblLclWorkDir"));
    folderLabel->setBuddy(FWorkDir);
    folder->addRow(folderLabel, folderRow);
    settings->addLayout(folder);
    FEnabled = new QCheckBox(QStringLiteral("Enabled"), FSettings);
    FEnabled->setObjectName(QStringLiteral("chkEnabled"));
    FEnabled->setChecked(true);
    settings->addWidget(FEnabled);

    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(FTitle);
    layout->addWidget(description);
    layout->addWidget(FNameRow);
    layout->addWidget(FSettings);
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));

    // textEdited comes only from the user's typing, so the setText calls in Fill raise no edit
    // here.
    for (QLineEdit* edit : { FName, FHost, FPort, FReadTimeout, FUser, FWorkDir })
        connect(edit, &QLineEdit::textEdited, this, &TFormRepositoryServerEdit::Edited);
    // toggled also fires when code calls setChecked, which is why Edited has to test
    // FInitializing.
    for (QCheckBox* box : { FEncrypt, FEnabled })
        connect(box, &QCheckBox::toggled, this, &TFormRepositoryServerEdit::Edited);
    // textChanged fires for setText too, so code that writes the password box must set
    // FInitializing first, or the text would count as a new password to be confirmed.
    connect(FPassword, &QLineEdit::textChanged, this, &TFormRepositoryServerEdit::PasswordEdited);
    connect(FWorkDir, &QLineEdit::textChanged, FWorkDir, [this](const QString& text) { FWorkDir->setToolTip(text); });
    // A read timeout entered is checked as it is entered.
    connect(FReadTimeout, &QLineEdit::editingFinished, this, [this] {
        // isModified is Qt's own flag, set by typing and reset by setText. It is cleared before
        // the check, so a further editingFinished for the same text, for instance when the focus
        // moves again, returns here.
        if (FInitializing || !FReadTimeout->isModified())
            return;
        FReadTimeout->setModified(false);
        if (!OxCheckReadTimeout(FReadTimeout->text())) {
            FReadTimeout->setFocus();
            FReadTimeout->selectAll();
        }
    });
    connect(FBrowse, &QPushButton::clicked, this, &TFormRepositoryServerEdit::Browse);
    connect(test, &QPushButton::clicked, this, &TFormRepositoryServerEdit::TestConnection);
    // Leaving the password box confirms a new password, unless towards Cancel.
    // (The Cancel button is this dialog's, or the properties dialog's when
    // the page is lent to it.)
    const auto towardsCancel = [](QWidget* now) {
        return now && now->objectName() == QStringLiteral("btnCancel");
    };
    // The signal reports focus changes of the whole application, so the first test picks out those
    // that leave this password box.
    connect(qApp, &QApplication::focusChanged, this, [this, towardsCancel](QWidget* old, QWidget* now) {
        if (old != FPassword || towardsCancel(now) || !FPasswordChanged)
            return;
        // The question waits for the event loop, so its modal dialog does not open in the middle
        // of a focus change. Both conditions are tested again, because by then CheckAndSave may
        // have asked already or the focus may have reached Cancel.
        QTimer::singleShot(0, this, [this, towardsCancel] {
            if (FPasswordChanged && !towardsCancel(QApplication::focusWidget()))
                VerifyPassword();
        });
    });

    DlgConfig()->OnInitialize = [this](QObject*) {
        // After a failed Fill the dialog closes from the event loop, not from inside the
        // initialize callback.
        if (!Fill())
            QTimer::singleShot(0, this, [this] { done(mrCancel); });
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) { allow = CheckAndSave(); };
    DlgConfig()->OnHelp = [](QObject*, int) { OxShowHelp(HelpContext); };
    // After Cancel, Modified() answers false even though the boxes may still hold edits.
    DlgConfig()->OnCancel = [this](QObject*, bool& allow) {
        allow = true;
        FModified = false;
    };
}

// The window title is not set here, since it depends on the item: Fill takes it from
// FProps.Caption.
void TFormRepositoryServerEdit::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
}

bool TFormRepositoryServerEdit::Fill()
{
    // Stays on until all boxes are written; otherwise the check boxes and the password box would
    // report the loaded values as edits.
    FInitializing = true;
    try {
        FProps.Initialize();
    } catch (const std::exception& error) {
        // The flag must go off on this path too, or Edited would ignore whatever the user does
        // afterwards.
        FInitializing = false;
        ShowExceptionMessage(error, HelpContext);
        return false;
    }
    setWindowTitle(FProps.Caption);
    FTitle->setText(FProps.Title);
    FName->setText(FProps.Name);
    FHost->setText(FProps.HostName);
    FPort->setText(FProps.Port);
    FReadTimeout->setText(FProps.ReadTimeout);
    FEncrypt->setChecked(FProps.Encrypt);
    FUser->setText(FProps.UserName);
    FPassword->setText(FProps.Password);
    FWorkDir->setText(FProps.LocalWorkDirectory);
    FEnabled->setChecked(FProps.Enabled);
    FPasswordChanged = false;
    FVerificationFailed = false;
    FModified = false;
    FInitializing = false;
    return true;
}

// Works in a fixed order: password confirmation, boxes into FProps, check, save. A refusal at one
// step returns false before the next one starts, so an unconfirmed password never reaches FProps.
bool TFormRepositoryServerEdit::CheckAndSave()
{
    if (FVerificationFailed) {
        // The OK that left the password box unconfirmed does nothing.
        FVerificationFailed = false;
        return false;
    }
    // Reached with the flag still on when OK comes without the focus having left the password box,
    // as when Enter is pressed in it.
    if (FPasswordChanged) {
        VerifyPassword();
        if (FVerificationFailed) {
            // This call already refuses the OK, so the flag is used up here; left on, it would
            // make the next OK do nothing as well.
            FVerificationFailed = false;
            return false;
        }
    }
    FProps.Name = FName->text();
    FProps.HostName = FHost->text();
    FProps.Port = FPort->text();
    FProps.ReadTimeout = FReadTimeout->text();
    FProps.Encrypt = FEncrypt->isChecked();
    FProps.UserName = FUser->text();
    FProps.Password = FPassword->text();
    FProps.LocalWorkDirectory = FWorkDir->text();
    FProps.Enabled = FEnabled->isChecked();
    // Read before Save, because the failure path below must know whether the item was new when OK
    // was pressed.
    const bool isNew = FProps.IsNew();
    try {
        TOxServerReposField focus = srfNone;
        const bool checked = FProps.Check(focus);
        // Check works on FProps and may change the texts, so they are shown again, also when it
        // refuses. The guard keeps the password box from asking for another confirmation.
        FInitializing = true;
        FName->setText(FProps.Name);
        FHost->setText(FProps.HostName);
        FUser->setText(FProps.UserName);
        FPassword->setText(FProps.Password);
        FWorkDir->setText(FProps.LocalWorkDirectory);
        FInitializing = false;
        if (!checked) {
            // Turns the field named by Check into the widget to focus; a value not listed here,
            // srfNone included, ends at the working folder. The casts give the branches the common
            // type QWidget*, which a line edit and a button do not have by themselves.
            QWidget* target = focus == srfName ? static_cast<QWidget*>(FName)
                : focus == srfHostName         ? FHost
                : focus == srfPort             ? FPort
                : focus == srfReadTimeout      ? FReadTimeout
                : focus == srfBrowse           ? static_cast<QWidget*>(FBrowse)
                                               : FWorkDir;
            target->setFocus();
            // The Browse button can be the target too, and it has no text to select.
            if (auto* edit = qobject_cast<QLineEdit*>(target))
                edit->selectAll();
            return false;
        }
        FProps.Save(FModified);
        return true;
    } catch (const std::exception& error) {
        // Check or Save may have thrown with the flag still on or already off; clearing it covers
        // both cases.
        FInitializing = false;
        DiscardMainUpdates();
        // Without this a new item would keep the id from the failed attempt, and the next OK would
        // treat it as an existing one.
        if (isNew)
            FProps.RelshipRQId = {};
        ShowExceptionMessage(error, HelpContext);
        return false;
    }
}

void TFormRepositoryServerEdit::Edited()
{
    if (FInitializing)
        return;
    // Set before the call, so a handler of OnModified that asks Modified() gets true.
    FModified = true;
    if (OnModified)
        OnModified();
}

void TFormRepositoryServerEdit::PasswordEdited()
{
    if (FInitializing)
        return;
    // New typing also withdraws an earlier refusal; otherwise the next OK would return at once
    // without asking about the new text.
    FPasswordChanged = true;
    FVerificationFailed = false;
    Edited();
}

// Asks for the password in the box a second time and leaves the outcome in FVerificationFailed.
// After a refusal the box goes back to the stored password, so the unconfirmed text is gone.
void TFormRepositoryServerEdit::VerifyPassword()
{
    // Cleared before the dialog opens, because opening it takes the focus from the password box,
    // and the focus handler would otherwise queue a second question.
    FPasswordChanged = false;
    std::unique_ptr<TFormVerifyPassword> verify(TFormOxBase::Create<TFormVerifyPassword>(this));
    const bool confirmed = verify->VerifyPassword(FPassword->text()) == mrOk;
    FVerificationFailed = !confirmed;
    if (confirmed)
        return;
    // The guard makes the restored text count as unchanged, so it needs no confirmation.
    FInitializing = true;
    try {
        FPassword->setText(FProps.StoredPassword());
    } catch (const std::exception&) {
        // If the stored password cannot be read, the box is left empty, which still removes the
        // unconfirmed text.
        FPassword->clear();
    }
    FInitializing = false;
    FPassword->setFocus();
    FPassword->selectAll();
}

void TFormRepositoryServerEdit::TestConnection()
{
    // A separate object takes the box texts, so trying them out leaves FProps as it was.
    TOxServerRepositoryProps probe;
    probe.HostName = FHost->text();
    probe.Port = FPort->text();
    probe.UserName = FUser->text();
    probe.Password = FPassword->text();
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            probe.TestConnection();
        } catch (...) {
            // The override cursor is taken back before the exception travels on, so the message
            // box below does not appear under a wait cursor.
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        OxMessageDlg(GetLocalizedText(315, QStringLiteral("Connection is OK")), mtInformation, mbOK);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, HelpContext);
    }
}

void TFormRepositoryServerEdit::Browse()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, GetLocalizedText(877, QStringLiteral("Local Working Folder:")), FWorkDir->text().trimmed());
    // The folder dialog returns an empty string when it is cancelled; the old folder then stays.
    if (chosen.isEmpty())
        return;
    // setText does not emit textEdited, so the change has to be reported by hand. The tooltip
    // follows by itself through textChanged.
    FWorkDir->setText(chosen);
    Edited();
}

TOxServerRepositoryEditorPlugIn::TOxServerRepositoryEditorPlugIn()
    : TOxRepositoryEditorPlugIn(QStringLiteral("tsServerRepository"), GetLocalizedText(885, QStringLiteral("Server Repository")))
{
}

// Returns true only when OK was given and the saved item has an entity id; on Cancel relshipId
// keeps its old value. The parent is put into Props before the dialog is shown, since Fill and
// Save work from them.
bool OxNewServerRepositoryDialog(QWidget* owner, const TOxRQId& parentId, TOxRQId& relshipId)
{
    std::unique_ptr<TFormRepositoryServerEdit> dialog(TFormOxBase::Create<TFormRepositoryServerEdit>(owner));
    dialog->Props().ParentItemRQId = parentId;
    if (dialog->ShowModal() != mrOk)
        return false;
    relshipId = dialog->Props().RelshipRQId;
    return !relshipId.EntityId.isEmpty();
}

#include "moc_OxFormRepositoryServerEdit.cpp"
