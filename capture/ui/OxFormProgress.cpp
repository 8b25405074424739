/*
 * Runs a long operation from inside a dialog and shows how far it has come on two bars.
 * ExecuteWithProgress sets the callbacks and options and starts the base class's Run; Execute then
 * hands the form to the work, which reports back through calls such as BeginSection and StepItem.
 * The inherited State() holds the item position and FSection the section position. The reporting
 * calls change these and end in Progressed, which redraws the bars and may process events, so a
 * cancel can happen inside any such call.
 */
#include "OxFormProgress.h"

#include "OxLocalize.h"
#include "OxUPrompt.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QProgressBar* NewBar(QWidget* parent, const char* name)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TFormProgress::TFormProgress(QWidget* parent, TOxMsecClock clock)
    : TFormOxRunBase(parent, std::move(clock))
{
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked back, so
    // the window has no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    StartTimer()->setInterval(500);

    auto* layout = new QVBoxLayout(this);
    FTitle = NewLabel(this, "lblTitle", QStringLiteral("[Dialog Title]"));
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    layout->addWidget(FTitle);
    FDescription = NewLabel(this, "lblDescription", QStringLiteral("[Dialog Description]"));
    FDescription->setWordWrap(true);
    layout->addWidget(FDescription);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("grpProgress"));
    auto* groupLayout = new QVBoxLayout(group);
    FOverall = NewLabel(group, "lblOverall", QStringLiteral("Overall Progress"));
    groupLayout->addWidget(FOverall);
    FSectionLabel = NewLabel(group, "lblSection", QString());
    groupLayout->addWidget(FSectionLabel);
    FSectionBar = NewBar(group, "pbSection");
    groupLayout->addWidget(FSectionBar);
    FItemLabel = NewLabel(group, "lblItem", QStringLiteral("Initializing..."));
    groupLayout->addWidget(FItemLabel);
    FItemBar = NewBar(group, "pbItem");
    groupLayout->addWidget(FItemBar);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FCancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(FCancelButton);
    layout->addLayout(buttons);
    connect(FCancelButton, &QPushButton::clicked, this, &TFormProgress::CancelButtonClicked);
    resize(420, sizeHint().height());
}

void TFormProgress::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1107, windowTitle()));
    FCancelButton->setText(GetLocalizedText(3, FCancelButton->text()));
}

QString TFormProgress::CancelQuestion() const
{
    return GetLocalizedText(1106, QStringLiteral("Are you sure you want to cancel this operation?"));
}

// With ConfirmCancel set, the base class's CancelClicked handles the click. Otherwise OnCancel may
// refuse through its allow argument, and a false answer from Cancel leaves the run going.
void TFormProgress::CancelButtonClicked()
{
    if (ConfirmCancel) {
        CancelClicked();
        return;
    }
    if (!State().Cancel([this](bool& allow) {
            if (OnCancel)
                OnCancel(this, allow);
        }))
        return;
    // Both timers stop before the dialog gets its result, so neither fires for a run that has been
    // cancelled.
    StartTimer()->stop();
    MinShowDurnTimer()->stop();
    SetModalResult(mrCancel);
}

void TFormProgress::SetTexts(const QString& title, const QString& description)
{
    FTitle->setText(title);
    FDescription->setText(description);
}

void TFormProgress::SetHideItemProgress(bool hide)
{
    FItemBar->setVisible(!hide);
    FItemLabel->setVisible(!hide);
}

void TFormProgress::Execute()
{
    // An empty std::function would throw here, so this relies on HasExecute having been true.
    OnExecute(this);
}

void TFormProgress::ShowBars()
{
    // The range has to be set first, because QProgressBar ignores a value outside its range: going
    // from 10 of 10 to 30 of 50, a value set first would be lost. A negative maximum is raised to
    // 0, and Qt draws the range 0 to 0 as a busy bar.
    FItemBar->setRange(0, std::max(0, State().GetMax()));
    FItemBar->setValue(State().GetPosition());
    FSectionBar->setRange(0, std::max(0, FSection.GetMax()));
    FSectionBar->setValue(FSection.GetPosition());
}

// The bars are updated before the dialog may be shown, so it appears with current figures. Slots
// can run inside processEvents, so the state may be cancelled by the time this returns. Finish
// passes false for dueCheck, so completing the bars does not itself bring up a dialog still
// hidden.
void TFormProgress::Progressed(bool dueCheck)
{
    ShowBars();
    if (dueCheck)
        ShowWhenDue();
    if (!NoProcessMessages)
        QApplication::processEvents();
}

void TFormProgress::InitSections(int sectionCount)
{
    State().Reset(100);
    FSection.Reset(sectionCount);
    ShowBars();
}

void TFormProgress::StepItem(const QString& text, int step)
{
    FItemLabel->setText(text);
    if (step != 0)
        State().StepBy(step);
    Progressed(true);
}

void TFormProgress::BeginSection(const QString& caption, int itemCount, int step)
{
    FItemLabel->clear();
    FSectionLabel->setText(caption);
    // A count of 0 or less falls back to a scale of 100, while 25 gives a scale of 25. The step
    // below moves the section bar, not the item bar; 0 leaves it in place, as suits a first
    // section.
    State().Reset(itemCount <= 0 ? 100 : itemCount);
    if (step != 0)
        FSection.StepBy(step);
    Progressed(true);
}

void TFormProgress::SetItemProgress(const QString& text, int position, int maximum)
{
    FItemLabel->setText(text);
    State().SetProgress(position, maximum);
    Progressed(true);
}

// Unlike BeginSection, this puts the section bar at an absolute position with its own maximum, and
// still restarts the item scale.
void TFormProgress::SetSectionProgress(const QString& caption, int position, int maximum, int itemCount)
{
    FItemLabel->clear();
    FSectionLabel->setText(caption);
    State().Reset(itemCount < 1 ? 100 : itemCount);
    FSection.SetProgress(position, maximum);
    Progressed(true);
}

void TFormProgress::Finish()
{
    State().Complete();
    FSection.Complete();
    Progressed(false);
}

int ExecuteWithProgress(const QString& title, const QString& description, QWidget* owner,
    TOxProgressExecuteEvent onExecute, TOxCancelEvent onCancel, bool hideOwner, bool noProcessMessages,
    bool confirmCancel, bool hideItemProgress, int minShowDuration, int showDelay, TOxMsecClock clock)
{
    // The options must all be set before Run. The unique_ptr deletes the form on return and also
    // when Run throws, so the work must not keep the form pointer it was given.
    std::unique_ptr<TFormProgress> form(TFormOxBase::Create<TFormProgress>(owner, std::move(clock)));
    form->OnExecute = std::move(onExecute);
    form->OnCancel = std::move(onCancel);
    form->NoProcessMessages = noProcessMessages;
    form->ConfirmCancel = confirmCancel;
    form->SetTexts(title, description);
    form->SetHideItemProgress(hideItemProgress);
    form->SetMinShowDuration(minShowDuration);
    form->SetShowDelay(showDelay);
    return form->Run(owner, hideOwner);
}
#include "moc_OxFormProgress.cpp"
