/*
 * Builds a small frameless window with a wheel, a cancel button and a text line, and runs one
 * blocking operation behind it. ExecuteWithBusyAnimation creates the form, fills in its settings
 * and hands over to the base's Run, which calls back Arrange, then Execute, and CameIntoView if
 * the form gets shown. The operation holds the UI thread, so the form appears, repaints and hears
 * a click on Cancel only when the operation calls ProcessBusyAnimation.
 */
#include "OxFormBusyAnimation.h"

#include "OxUBusyAnimation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString PleaseWait = QStringLiteral("Please wait");
const QString CancelCaption = QStringLiteral("&Cancel");
const QString CancelQuestionText = QStringLiteral("Are you sure you want to cancel this operation?");

} // namespace

TFormBusyAnimation::TFormBusyAnimation(QWidget* parent, TOxMsecClock clock)
    : TFormOxRunBase(parent, std::move(clock))
{
    setObjectName(QStringLiteral("FormBusyAnimation"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* outer = new QFrame(this);
    outer->setObjectName(QStringLiteral("pnlOuter"));
    // A rounded border and a soft gradient stand for the gradient panel.
    outer->setStyleSheet(QStringLiteral("#pnlOuter { border: 1px solid palette(mid); border-radius: 8px;"
                                        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                        " stop:0 palette(base), stop:1 palette(window)); }"));
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(outer);

    auto* panels = new QHBoxLayout(outer);
    panels->setContentsMargins(4, 4, 4, 4);
    FImagePanel = new QFrame(outer);
    FImagePanel->setObjectName(QStringLiteral("pnlImage"));
    auto* imageLayout = new QVBoxLayout(FImagePanel);
    imageLayout->setContentsMargins(4, 4, 4, 4);
    FAnimation = new TOxBusyAnimation(FImagePanel);
    FAnimation->setObjectName(QStringLiteral("BA"));
    FAnimation->setFixedSize(64, 64);
    FAnimation->Wheel().SetCellWidth(9);
    imageLayout->addWidget(FAnimation, 0, Qt::AlignHCenter);
    // This is the base's pointer, null until a derived form makes the button; Run sets the
    // button's visibility through it.
    FCancelButton = new QPushButton(CancelCaption, FImagePanel);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    imageLayout->addWidget(FCancelButton);
    imageLayout->addStretch(1);
    panels->addWidget(FImagePanel);

    FTextPanel = new QFrame(outer);
    FTextPanel->setObjectName(QStringLiteral("pnlText"));
    auto* textLayout = new QVBoxLayout(FTextPanel);
    textLayout->setContentsMargins(16, 16, 16, 16);
    FTextLabel = new QLabel(FTextPanel);
    FTextLabel->setObjectName(QStringLiteral("lblItemText"));
    FTextLabel->setWordWrap(true);
    // Plain text shows characters such as < as they are; by default a label may take such text for
    // rich text.
    FTextLabel->setTextFormat(Qt::PlainText);
    textLayout->addWidget(FTextLabel);
    panels->addWidget(FTextPanel, 1);

    connect(FCancelButton, &QPushButton::clicked, this, &TFormBusyAnimation::CancelClicked);
    resize(392, 112);
}

// Create runs this before ExecuteWithBusyAnimation calls SetText, so the operation's text replaces
// this caption.
void TFormBusyAnimation::InitializeForm()
{
    // The busy form keeps its texts in the program, not in the localisation tables.
    setWindowTitle(PleaseWait);
    FCancelButton->setText(CancelCaption);
}

void TFormBusyAnimation::SetText(const QString& text)
{
    setWindowTitle(text);
    FTextLabel->setText(text);
}

QString TFormBusyAnimation::CancelQuestion() const
{
    return CancelQuestionText;
}

// Run calls this before it measures the form for centring, so the final size must be set here.
void TFormBusyAnimation::Arrange()
{
    FCancelButton->setVisible(ShowCancelButton);
    FTextPanel->setVisible(ShowText);
    if (!ShowCancelButton || !ShowText) {
        // Shrunk to what is left: the wheel alone, or the wheel and the text.
        setMinimumSize(0, 0);
        // 8 matches the two 4-pixel margins of the panel row, and 72 the 64-pixel wheel with its
        // own two 4-pixel margins: 392 by 80 with text, 80 by 80 without.
        resize(ShowText ? 392 : 8 + 72, 8 + 72);
    } else {
        resize(392, 112);
    }
}

void TFormBusyAnimation::Execute()
{
    // The base calls this only when HasExecute is true; an empty std::function would throw here.
    OnExecute(this);
}

void TFormBusyAnimation::CameIntoView()
{
    FAnimation->SetActive(true);
}

void ProcessBusyAnimation(TFormBusyAnimation* form)
{
    // Shown first, so that the events let through next can already paint the form.
    form->ShowWhenDue();
    QApplication::processEvents();
}

int ExecuteWithBusyAnimation(const QString& text, QWidget* owner, bool hideOwner,
    TOxFormBusyAnimationExecuteEvent execute, bool showCancelButton, bool showText,
    TOxFormBusyAnimationCancelEvent cancelEvent, int minShowDuration, int showDelay, TOxMsecClock clock)
{
    // The unique_ptr destroys the form on return and also when Run rethrows the operation's
    // exception. Everything below must be set before Run, which reads the flags and the operation.
    std::unique_ptr<TFormBusyAnimation> form(TFormOxBase::Create<TFormBusyAnimation>(owner, std::move(clock)));
    form->SetText(text);
    form->OnExecute = std::move(execute);
    form->OnCancel = std::move(cancelEvent);
    form->ShowCancelButton = showCancelButton;
    form->ShowText = showText;
    form->SetMinShowDuration(minShowDuration);
    form->SetShowDelay(showDelay);
    return form->Run(owner, hideOwner);
}
#include "moc_OxFormBusyAnimation.cpp"
