/*
 * Encrypts, decrypts or changes the password of a repository database from a window, with the work
 * done on a thread of its own. SetFolder prepares the run, Start checks the input and launches the
 * thread, and the thread sends Progress and Finished back as queued calls, so that widgets and
 * FState change only on the window's thread. In the other direction FCancel carries the wish to
 * stop, which the worker reads whenever it reports progress.
 */
#include "OxFormDBCrypt.h"

#include "OxSqlite.h"
#include "OxUDBCryptInput.h"
#include "OxUDBTools.h"
#include "OxUPrompt.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* PasswordEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(240);
    return edit;
}

} // namespace

TFormDBCrypt::TFormDBCrypt(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormDBCrypt"));
    setWindowTitle(QStringLiteral("Database Encryption"));
    auto* layout = new QVBoxLayout(this);
    FFolderLabel = new QLabel(this);
    FFolderLabel->setObjectName(QStringLiteral("lblFolder"));
    FFolderLabel->setWordWrap(true);
    FFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStateLabel = new QLabel(this);
    FStateLabel->setObjectName(QStringLiteral("lblState"));
    layout->addWidget(FFolderLabel);
    layout->addWidget(FStateLabel);

    auto* form = new QFormLayout;
    FOldPassword = PasswordEdit(this, "edtOldPassword");
    FNewPassword = PasswordEdit(this, "edtNewPassword");
    FNewPasswordAgain = PasswordEdit(this, "edtNewPasswordAgain");
    // Kept as a member because UpdateControls hides it together with its field when the database
    // is not encrypted.
    FOldLabel = new QLabel(QStringLiteral("Current password:"), this);
    form->addRow(FOldLabel, FOldPassword);
    form->addRow(QStringLiteral("New password:"), FNewPassword);
    form->addRow(QStringLiteral("New password again:"), FNewPasswordAgain);
    layout->addLayout(form);
    auto* hint = new QLabel(QStringLiteral("Leave the new password empty to store the database unencrypted."), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbProgress"));
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    layout->addWidget(FProgress);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("lblStatus"));
    FStatus->setWordWrap(true);
    layout->addWidget(FStatus);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FStart = new QPushButton(QStringLiteral("&Start"), this);
    FStart->setObjectName(QStringLiteral("btnStart"));
    FStart->setDefault(true);
    FClose = new QPushButton(QStringLiteral("&Close"), this);
    FClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(FStart);
    buttons->addWidget(FClose);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    connect(FStart, &QPushButton::clicked, this, &TFormDBCrypt::Start);
    connect(FClose, &QPushButton::clicked, this, &TFormDBCrypt::reject);
}

TFormDBCrypt::~TFormDBCrypt()
{
    // The flag comes before the join, so that the run can stop at its next progress report instead
    // of being waited for to its end. Destroying a thread that is still joinable would end the
    // program.
    FCancel = true;
    if (FWorker.joinable())
        FWorker.join();
}

void TFormDBCrypt::SetFolder(const QString& dbFolder)
{
    FFolder = QDir::cleanPath(QFileInfo(dbFolder).absoluteFilePath());
    FCrypt = std::make_unique<TOxDBCrypt>(FFolder);
    FFolderLabel->setText(QStringLiteral("Repository folder: ") + QDir::toNativeSeparators(FFolder));
    const bool exists = QFileInfo(FCrypt->FileName()).isFile();
    // A missing file counts as not encrypted and is not examined.
    FEncrypted = exists && OxSqliteFileIsEncrypted(FCrypt->FileName());
    FStateLabel->setText(!exists ? QStringLiteral("No repository database in this folder.")
            : FEncrypted         ? QStringLiteral("The database is encrypted.")
                                 : QStringLiteral("The database is not encrypted."));
    // stFailed still counts as editable in UpdateControls; for a missing database it is the file
    // test there that keeps the fields and Start disabled.
    FState = exists ? stNotRun : stFailed;
    UpdateControls();
}

void TFormDBCrypt::UpdateControls()
{
    // A failed run can be tried again, while a completed one stays locked until SetFolder sets a
    // new state.
    const bool editable = FState == stNotRun || FState == stFailed;
    const bool usable = FCrypt && QFileInfo(FCrypt->FileName()).isFile();
    FOldLabel->setVisible(FEncrypted);
    FOldPassword->setVisible(FEncrypted);
    for (QLineEdit* edit : { FOldPassword, FNewPassword, FNewPasswordAgain })
        edit->setEnabled(editable && usable);
    FStart->setEnabled(editable && usable);
    // The same button serves both purposes: reject tells them apart by FState.
    FClose->setText(FState == stRunning ? QStringLiteral("&Cancel") : QStringLiteral("&Close"));
}

void TFormDBCrypt::SetStatus(const QString& text, bool error)
{
    FStatus->setText(text);
    FStatus->setStyleSheet(error ? QStringLiteral("color: red;") : QString());
}

void TFormDBCrypt::Start()
{
    if (!FCrypt || FState == stRunning || FState == stCompleted)
        return;
    TOxDBCryptInput input;
    input.Encrypted = FEncrypted;
    input.OldPassword = FOldPassword->text();
    input.NewPassword = FNewPassword->text();
    // The window always shows the second field, so the repetition is part of the input to check.
    input.AskedTwice = true;
    input.NewPasswordAgain = FNewPasswordAgain->text();
    const QString refusal = input.Check();
    if (!refusal.isEmpty()) {
        SetStatus(refusal, true);
        return;
    }
    // Assigning to a thread that is still joinable would end the program.
    if (FWorker.joinable())
        FWorker.join();
    // Both are set before the thread exists. A flag left over from a cancelled run would otherwise
    // stop the new one at its first progress report.
    FState = stRunning;
    FCancel = false;
    FProgress->setValue(0);
    SetStatus(QStringLiteral("Working; the old database is kept until the new one is complete and verified."), false);
    UpdateControls();
    // Runs on the worker: the text is made here and captured by value, and the widgets wait for
    // the queued call. Answering false asks the run to stop.
    FCrypt->OnProgress = [this](TOxDBCrypt::TPhase phase, int percent) {
        const QString text = TOxDBCrypt::PhaseText(phase);
        QMetaObject::invokeMethod(
            this, [this, percent, text] { Progress(percent, text); }, Qt::QueuedConnection);
        return !FCancel.load();
    };
    // Taken now and copied into the thread, because input is gone once Start returns.
    const QString done = input.DoneText();
    // The passwords go to the worker by value and leave the fields.
    FWorker = std::thread([this, oldPassword = input.OldPassword, newPassword = input.NewPassword, done] {
        bool ok = true;
        QString message = done;
        // An exception that left the thread function would end the program, so it is turned into
        // the message for Finished.
        try {
            FCrypt->Run(oldPassword, newPassword);
        } catch (const std::exception& error) {
            ok = false;
            message = QString::fromUtf8(error.what()) + QStringLiteral("\nThe database is unchanged.");
        }
        // Posted last, so it arrives after the progress calls that the run has queued before it.
        QMetaObject::invokeMethod(
            this, [this, ok, message] { Finished(ok, message); }, Qt::QueuedConnection);
    });
}

void TFormDBCrypt::Progress(int percent, const QString& phase)
{
    // A report that arrives outside a run must not change the bar.
    if (FState != stRunning)
        return;
    FProgress->setValue(percent);
    // The bar replaces %p with its percentage, so at 40 the phase text is followed by "40%".
    FProgress->setFormat(phase + QStringLiteral(" %p%"));
}

void TFormDBCrypt::Finished(bool ok, const QString& message)
{
    // The worker posted this call as its last step, so the join has next to nothing to wait for.
    if (FWorker.joinable())
        FWorker.join();
    FState = ok ? stCompleted : stFailed;
    // After a failure this is skipped: the bar stays where it stopped and the passwords remain in
    // the fields for another try.
    if (ok) {
        FProgress->setValue(100);
        FOldPassword->clear();
        FNewPassword->clear();
        FNewPasswordAgain->clear();
        // Read from the file itself, so that the label and the old password field follow what is
        // now stored.
        FEncrypted = OxSqliteFileIsEncrypted(FCrypt->FileName());
        FStateLabel->setText(FEncrypted ? QStringLiteral("The database is encrypted.")
                                        : QStringLiteral("The database is not encrypted."));
    }
    SetStatus(message, !ok);
    UpdateControls();
}

void TFormDBCrypt::reject()
{
    // Never closed half-way: a close asks the run to stop at its next step.
    if (FState == stRunning) {
        // The window stays open; once Finished has changed the state, another close goes through.
        FCancel = true;
        return;
    }
    // Only a completed run gives mrOk; closing unused or after a failure gives mrCancel.
    SetModalResult(FState == stCompleted ? mrOk : mrCancel);
}
#include "moc_OxFormDBCrypt.cpp"
