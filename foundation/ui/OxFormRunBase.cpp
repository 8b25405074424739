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
    FMinShowDurnTimer.setObjectName(QStringLiteral("MinShowDurnTimer"));
    FMinShowDurnTimer.setSingleShot(true);
    FMinShowDurnTimer.setInterval(2000);
    connect(&FMinShowDurnTimer, &QTimer::timeout, this, [this] { SetModalResult(mrOk); });
}

int TFormOxRunBase::Run(QWidget* owner, bool hideOwner)
{
    if (!AllowShow())
        return mrCancel;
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

    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    FStartTimer.start();
    loop.exec(QEventLoop::DialogExec);
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
    return result();
}

void TFormOxRunBase::ShowWhenDue()
{
    if (!FState.ShowWhenDue())
        return;
    move(FTargetPosition);
    show();
    QApplication::restoreOverrideCursor();
    CameIntoView();
}

void TFormOxRunBase::StartTimerFired()
{
    FStartTimer.stop();
    if (HasExecute()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FState.Start();
        try {
            Execute();
        } catch (...) {
            FError = std::current_exception();
        }
        // Coming into view gave the cursor back already.
        if (!FState.IsShown())
            QApplication::restoreOverrideCursor();
    }
    const TOxProgressState::TEnd end = FState.Finish();
    if (end.WaitMs > 0) {
        FMinShowDurnTimer.start(end.WaitMs);
        return;
    }
    SetModalResult(end.ModalResult);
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
    FStartTimer.stop();
    FMinShowDurnTimer.stop();
    SetModalResult(mrCancel);
}
#include "moc_OxFormRunBase.cpp"
