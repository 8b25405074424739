#include "OxFormSimpleProgress.h"

#include "OxLocalize.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

TFormSimpleProgress::TFormSimpleProgress(QWidget* parent, TOxMsecClock clock)
    : TFormOxRunBase(parent, clock)
    , FClock(clock ? std::move(clock) : TOxMsecClock(OxSystemTick))
{
    setObjectName(QStringLiteral("FormSimpleProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    // A dialog border without border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(368, 45);
}

void TFormSimpleProgress::MakeControls()
{
    if (FBar)
        return;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    FBar = new QProgressBar(this);
    FBar->setObjectName(QStringLiteral("ProgressBar"));
    FBar->setTextVisible(false);
    layout->addWidget(FBar, 1);
    FCancelButton = new QPushButton(GetLocalizedText(3, QStringLiteral("&Cancel")), this);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    FCancelButton->setToolTip(QStringLiteral("Cancel"));
    layout->addWidget(FCancelButton);
    connect(FCancelButton, &QPushButton::clicked, this, &TFormSimpleProgress::CancelClicked);
    Arrange();
    // The bar shows where the operation has got to.
    FBar->setRange(0, std::max(0, State().GetMax()));
    FBar->setValue(State().GetPosition());
}

QProgressBar* TFormSimpleProgress::ProgressBar()
{
    MakeControls();
    return FBar;
}

void TFormSimpleProgress::setVisible(bool visible)
{
    if (visible)
        MakeControls();
    TFormOxRunBase::setVisible(visible);
}

void TFormSimpleProgress::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1107, windowTitle()));
    if (FCancelButton)
        FCancelButton->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
}

void TFormSimpleProgress::Arrange()
{
    // Without the button the bar takes the width the layout leaves it.
    if (FCancelButton)
        FCancelButton->setVisible(ShowCancelButton);
}

QString TFormSimpleProgress::CancelQuestion() const
{
    return GetLocalizedText(1106, QStringLiteral("Are you sure you want to cancel this operation?"));
}

void TFormSimpleProgress::Execute()
{
    OnExecute(this);
}

void TFormSimpleProgress::ShowBar()
{
    // Not made yet: it takes the position when it is.
    if (!FBar)
        return;
    const int max = std::max(0, State().GetMax());
    const bool moved = FBar->maximum() != max || FBar->value() != State().GetPosition();
    FBar->setRange(0, max);
    FBar->setValue(State().GetPosition());
    // The bar paints itself only once its fill has grown by a chunk's width,
    // several pixels: over many thousand steps it would stand still for
    // seconds while the work moves on. It shows its true length at least
    // this often.
    constexpr qint64 BarPaintIntervalMs = 100;
    const qint64 now = FClock();
    if (moved && now - FLastBarPaint >= BarPaintIntervalMs) {
        FBar->update();
        FLastBarPaint = now;
    }
}

void TFormSimpleProgress::Reset(int max)
{
    State().Reset(max);
    ShowBar();
}

void TFormSimpleProgress::StepBy(int n)
{
    State().StepBy(n);
    ShowBar();
    ShowWhenDue();
    QApplication::processEvents();
}

void TFormSimpleProgress::SetProgress(int position, int max)
{
    State().SetProgress(position, max);
    ShowBar();
    ShowWhenDue();
    QApplication::processEvents();
}

void TFormSimpleProgress::Complete()
{
    State().Complete();
    ShowBar();
    QApplication::processEvents();
}

int ExecuteWithSimpleProgress(const QString& caption, QWidget* owner, bool hideOwner,
    TOxSimpleProgressExecuteEvent execute, bool showCancelButton, TOxCancelEvent cancelEvent, int minShowDuration,
    int showDelay, TOxMsecClock clock)
{
    std::unique_ptr<TFormSimpleProgress> form(TFormOxBase::Create<TFormSimpleProgress>(owner, std::move(clock)));
    form->setWindowTitle(caption);
    form->OnExecute = std::move(execute);
    form->OnCancel = std::move(cancelEvent);
    form->ShowCancelButton = showCancelButton;
    form->SetMinShowDuration(minShowDuration);
    form->SetShowDelay(showDelay);
    return form->Run(owner, hideOwner);
}
#include "moc_OxFormSimpleProgress.cpp"
