/*
 * Checks a repository folder through a worker job and shows the outcome in a modal window.
 * SetFolder creates the job, Start launches it with a password if one is needed, and the job's
 * callback queues Finished on the window's thread, which collects the result and shows it. The
 * job's state drives the controls, so UpdateControls has to follow each change of it.
 */
#include "OxFormDBCheck.h"

#include "OxFormGetPassword.h"
#include "OxUPrompt.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFormDBCheck::TFormDBCheck(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormDBCheck"));
    setWindowTitle(QStringLiteral("Database Check"));
    auto* layout = new QVBoxLayout(this);
    FFolderLabel = new QLabel(this);
    FFolderLabel->setObjectName(QStringLiteral("lblFolder"));
    FFolderLabel->setWordWrap(true);
    FFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FFolderLabel);

    FBusy = new QProgressBar(this);
    FBusy->setObjectName(QStringLiteral("pbBusy"));
    // The verifier cannot say how far it is: a busy bar while it reads.
    FBusy->setRange(0, 0);
    FBusy->setTextVisible(false);
    layout->addWidget(FBusy);
    FResultLabel = new QLabel(this);
    FResultLabel->setObjectName(QStringLiteral("lblResult"));
    FResultLabel->setWordWrap(true);
    QFont bold = FResultLabel->font();
    bold.setBold(true);
    FResultLabel->setFont(bold);
    layout->addWidget(FResultLabel);

    FReport = new QPlainTextEdit(this);
    FReport->setObjectName(QStringLiteral("memReport"));
    FReport->setReadOnly(true);
    FReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FReport->setMinimumSize(520, 220);
    layout->addWidget(FReport, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FCheck = new QPushButton(QStringLiteral("&Check"), this);
    FCheck->setObjectName(QStringLiteral("btnCheck"));
    FClose = new QPushButton(QStringLiteral("&Close"), this);
    FClose->setObjectName(QStringLiteral("btnClose"));
    // Enter closes the window unless another button has the focus.
    FClose->setDefault(true);
    buttons->addWidget(FCheck);
    buttons->addWidget(FClose);
    layout->addLayout(buttons);

    connect(FCheck, &QPushButton::clicked, this, &TFormDBCheck::Start);
    connect(FClose, &QPushButton::clicked, this, &TFormDBCheck::reject);
    // There is no job yet, so this hides the busy bar and disables Check until SetFolder provides
    // one.
    UpdateControls();
}

TFormDBCheck::~TFormDBCheck()
{
    // The worker posts to this window when it ends: it must end first.
    FJob.reset();
}

void TFormDBCheck::SetFolder(const QString& dbFolder)
{
    FResultLabel->clear();
    FReport->clear();
    // An empty name would be taken for the current folder and reported as a
    // damaged repository.
    if (dbFolder.isEmpty()) {
        // Without a job Start does nothing and Result stays at dvrNotChecked.
        FJob.reset();
        FFolderLabel->setText(QStringLiteral("No repository folder was given."));
        FResultLabel->setText(TOxDBCheckJob::ResultText(TOxDBVerifier::dvrNotChecked));
        UpdateControls();
        return;
    }
    // From the current folder /srv, "a/../data/" becomes "/srv/data", so the label and the job
    // name the same full path.
    const QString folder = QDir::cleanPath(QFileInfo(dbFolder).absoluteFilePath());
    FJob = std::make_unique<TOxDBCheckJob>(folder);
    FFolderLabel->setText(QStringLiteral("Repository folder: ") + QDir::toNativeSeparators(folder));
    UpdateControls();
}

bool TFormDBCheck::Running() const
{
    return FJob && FJob->State() == TOxDBCheckJob::jsRunning;
}

int TFormDBCheck::Result() const
{
    return FJob && FJob->State() == TOxDBCheckJob::jsFinished ? FJob->Result() : TOxDBVerifier::dvrNotChecked;
}

void TFormDBCheck::Start()
{
    // A second start would launch the job again while its worker still runs.
    if (!FJob || Running())
        return;
    QString password;
    // A refused password is not asked again: the verifier then reports
    // that the database could not be checked without it.
    if (FJob->NeedsPassword())
        PromptDBPassword(QDir::toNativeSeparators(FJob->DBDirectory()), password, this);
    FResultLabel->setText(QStringLiteral("Checking the repository..."));
    // Takes away the green or red of the check before.
    FResultLabel->setStyleSheet(QString());
    FReport->clear();
    // The callback comes from the worker, and widgets may be touched only on the window's own
    // thread; the queued call moves Finished there.
    FJob->Start(password, [this] { QMetaObject::invokeMethod(this, &TFormDBCheck::Finished, Qt::QueuedConnection); });
    UpdateControls();
}

void TFormDBCheck::Finished()
{
    // The result and the report are read only after Collect has succeeded; otherwise the call
    // changes nothing.
    if (!FJob || !FJob->Collect())
        return;
    const TOxDBVerifier::TResult result = FJob->Result();
    FReport->setPlainText(FJob->Report().join(QLatin1Char('\n')));
    FResultLabel->setText(TOxDBCheckJob::ResultText(result));
    // Red stands for every result but a sound one, so also for a repository that could not be
    // checked.
    FResultLabel->setStyleSheet(
        result == TOxDBVerifier::dvrSound ? QStringLiteral("color: darkgreen;") : QStringLiteral("color: red;"));
    UpdateControls();
}

void TFormDBCheck::UpdateControls()
{
    // Asked once, so that the bar and both buttons agree on the same state.
    const bool running = Running();
    FBusy->setVisible(running);
    FCheck->setEnabled(FJob && !running);
    FCheck->setText(
        FJob && FJob->State() == TOxDBCheckJob::jsFinished ? QStringLiteral("&Check Again") : QStringLiteral("&Check"));
    FClose->setEnabled(!running);
}

void TFormDBCheck::reject()
{
    // The check holds the database open; the window waits for its end.
    if (Running())
        return;
    // Only a finished check with a sound result gives mrOk; closing before any check gives
    // mrCancel.
    SetModalResult(Result() == TOxDBVerifier::dvrSound ? mrOk : mrCancel);
}
#include "moc_OxFormDBCheck.cpp"
