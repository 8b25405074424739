/*
 * Runs an operation on the UI thread behind a form that appears only if the operation lasts long
 * enough. Run waits out the start delay in one event loop, calls the operation directly, and
 * enters a second loop only if a shown form still has time to stay. A result of mrNone means the
 * run has not ended, so each stage checks it before going on. FState keeps the timing and the
 * cancel flag, and FError carries an exception until the form has closed.
 */
#include "OxFormRunBase.h"

#include "OxUPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>

TFormOxRunBase::TFormOxRunBase(QWidget* parent, TOxMsecClock clock)
    : TFormOxBase(parent)
    , FState(std::move(clock))
{
    FStartTimer.setObjectName(QStringLiteral("StartTimer"));
    FStartTimer.setSingleShot(true);
    FStartTimer.setInterval(StartDelayMs);
    connect(&FStartTimer, &QTimer::timeout, this, &TFormOxRunBase::StartTimerFired);
}

TFormOxRunBase::~TFormOxRunBase() = default;

QTimer* TFormOxRunBase::MinShowDurnTimer()
{
    // Made when first needed: an operation that ends before the form shows
    // never waits.
    if (!FMinShowDurnTimer) {
        FMinShowDurnTimer = std::make_unique<QTimer>();
        FMinShowDurnTimer->setObjectName(QStringLiteral("MinShowDurnTimer"));
        FMinShowDurnTimer->setSingleShot(true);
        // Only a default: Run starts the timer with the remaining wait instead.
        FMinShowDurnTimer->setInterval(2000);
        connect(FMinShowDurnTimer.get(), &QTimer::timeout, this, [this] { SetModalResult(mrOk); });
    }
    return FMinShowDurnTimer.get();
}

int TFormOxRunBase::Run(QWidget* owner, bool hideOwner)
{
    if (!AllowShow())
        return mrCancel;
    // Arrange may resize the form, so it comes before the centring; the owner's geometry is
    // likewise read before the owner is hidden.
    Arrange();
    QRect area;
    if (owner) {
        area = owner->frameGeometry();
    } else {
        const QScreen* screen = QApplication::primaryScreen();
        area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    FTargetPosition = OxCentredPlacement(frameGeometry().size(), area);
    if (owner && hideOwner)
        owner->hide();
    if (FCancelButton)
        FCancelButton->setVisible(ShowCancelButton);
    FState.ClearCancelled();
    FError = nullptr;
    setWindowModality(Qt::ApplicationModal);
    setResult(mrNone);

    // The start delay is waited out in an event loop; the operation then runs
    // outside it, so one that ends before the form shows leaves no loop to
    // stop. A loop runs again only while a shown form waits out its time.
    {
        QEventLoop loop;
        // A form that ends during the delay also quits the loop, and the operation is then never
        // started.
        const QMetaObject::Connection quit = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        FStartLoop = &loop;
        FStartTimer.start();
        loop.exec(QEventLoop::DialogExec);
        // The loop is about to be destroyed, and StartTimerFired must not reach it afterwards.
        FStartLoop = nullptr;
        disconnect(quit);
    }
    if (result() == mrNone) {
        const TOxProgressState::TEnd end = RunOperation();
        // With a WaitMs of 1500, the form stays 1500 ms longer and the timer ends it with mrOk.
        // With 0 it ends at once with the state's own result. After a cancel the result is already
        // set and neither branch runs.
        if (end.WaitMs > 0 && result() == mrNone) {
            QEventLoop loop;
            connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
            MinShowDurnTimer()->start(end.WaitMs);
            loop.exec(QEventLoop::DialogExec);
        } else if (result() == mrNone) {
            SetModalResult(end.ModalResult);
        }
    }
    // The exchange empties FError before the throw, so the form does not keep the exception.
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
    return result();
}

void TFormOxRunBase::ShowWhenDue()
{
    if (!FState.ShowWhenDue())
        return;
    // Moved while still hidden, so the form does not appear elsewhere first.
    move(FTargetPosition);
    show();
    // Undoes the wait cursor set by RunOperation, which skips its own restore once the form is
    // shown: one restore for one override.
    QApplication::restoreOverrideCursor();
    CameIntoView();
}

void TFormOxRunBase::StartTimerFired()
{
    FStartTimer.stop();
    if (FStartLoop)
        FStartLoop->quit();
}

TOxProgressState::TEnd TFormOxRunBase::RunOperation()
{
    if (HasExecute()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FState.Start();
        // Whatever is thrown is kept, so that the cursor is restored and Finish still runs.
        try {
            Execute();
        } catch (...) {
            FError = std::current_exception();
        }
        // Coming into view gave the cursor back already.
        if (!FState.IsShown())
            QApplication::restoreOverrideCursor();
    }
    return FState.Finish();
}

void TFormOxRunBase::CancelClicked()
{
    if (OxMessageDlg(CancelQuestion(), mtWarning, mbYes | mbNo) != mrYes)
        return;
    if (!FState.Cancel([this](bool& allow) {
            if (OnCancel)
                OnCancel(this, allow);
        }))
        return;
    // A timer left running could end the form with mrOk after the cancel.
    FStartTimer.stop();
    if (FMinShowDurnTimer)
        FMinShowDurnTimer->stop();
    // Closes the form but does not interrupt the operation: Run returns only after Execute does,
    // so a long operation has to look at IsCancelled.
    SetModalResult(mrCancel);
}
#include "moc_OxFormRunBase.cpp"
