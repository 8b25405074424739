/*
 * Builds and runs a modal error dialog: a summary that is in view from the start and a read-only
 * memo for the details that opens on request. ShowErrorDialog fills in both texts before
 * ShowModal, and showEvent then decides from the memo's text whether the details button is
 * offered. ToggleDetails flips FDetailsShown, and LayoutForm derives the memo's height and the
 * window's size from that flag. The memo itself holds the details, so there is no second copy to
 * keep in step.
 */
#include "OxFormExceptionInfo.h"

#include "OxLocalize.h"
#include "OxUPrompt.h"
#include "OxUShellDialogRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

TFormExceptionInfo::TFormExceptionInfo(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormExceptionInfo"));
    auto* layout = new QVBoxLayout(this);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("pnlBackground"));
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    FAbstractPanel = new QWidget(background);
    FAbstractPanel->setObjectName(QStringLiteral("pnlAbstract"));
    auto* abstractLayout = new QHBoxLayout(FAbstractPanel);
    FImage = new QLabel(FAbstractPanel);
    FImage->setObjectName(QStringLiteral("img"));
    FAbstract = new QLabel(FAbstractPanel);
    FAbstract->setObjectName(QStringLiteral("lblAbstract"));
    FAbstract->setWordWrap(true);
    // A word-wrapped label has no natural width, so this minimum keeps a long summary from folding
    // into a narrow column when adjustSize picks the size.
    FAbstract->setMinimumWidth(320);
    abstractLayout->addWidget(FImage, 0, Qt::AlignTop);
    abstractLayout->addWidget(FAbstract, 1);
    backgroundLayout->addWidget(FAbstractPanel);
    FMemo = new QPlainTextEdit(background);
    FMemo->setObjectName(QStringLiteral("memo"));
    FMemo->setReadOnly(true);
    FMemo->setFrameShape(QFrame::NoFrame);
    // Hidden to match FDetailsShown, which starts false; ToggleDetails changes both together.
    FMemo->setVisible(false);
    backgroundLayout->addWidget(FMemo);
    layout->addWidget(background);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FDetailsButton = new QPushButton(this);
    FDetailsButton->setObjectName(QStringLiteral("btnDetails"));
    auto* ok = new QPushButton(this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    buttons->addWidget(FDetailsButton);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(FDetailsButton, &QPushButton::clicked, this, &TFormExceptionInfo::ToggleDetails);
}

void TFormExceptionInfo::InitializeForm()
{
    setWindowTitle(GetLocalizedText(1142, QStringLiteral("Error")));
    // The OK button has no field of its own and is found by its object name, which must stay the
    // one given in the constructor.
    findChild<QPushButton*>(QStringLiteral("btnOk"))->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FDetailsButton->setText(GetLocalizedText(1144, QStringLiteral("&Show Details...")));
}

void TFormExceptionInfo::SetAbstract(const QString& text)
{
    FAbstract->setText(text);
    LayoutForm();
}

QString TFormExceptionInfo::GetDetails() const
{
    return FMemo->toPlainText();
}

void TFormExceptionInfo::SetDetails(const QString& details)
{
    // No layout is run here: the details button is shown or hidden in showEvent, so the details
    // have to be set before the dialog opens.
    FMemo->setPlainText(details);
}

void TFormExceptionInfo::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    FDetailsButton->setVisible(!GetDetails().isEmpty());
    LayoutForm();
}

void TFormExceptionInfo::ToggleDetails()
{
    FDetailsShown = !FDetailsShown;
    FMemo->setVisible(FDetailsShown);
    // The caption names what the next click will do, not the present state.
    FDetailsButton->setText(FDetailsShown ? GetLocalizedText(1143, QStringLiteral("&Hide Details"))
                                          : GetLocalizedText(1144, QStringLiteral("&Show Details...")));
    LayoutForm();
}

void TFormExceptionInfo::LayoutForm()
{
    if (FDetailsShown) {
        bool scrolls = false;
        // Each paragraph of the text is one block, so "a", "b" and "c" on separate lines give 3.
        const int lines = std::max(1, int(FMemo->document()->blockCount()));
        const int height = TOxExceptionInfoLayout::DetailsHeight(FMemo->fontMetrics().height(), lines, &scrolls);
        FMemo->setFixedHeight(height);
        // DetailsHeight has already decided whether the text fits, so the scroll bar is forced on
        // or off to agree with the height just set.
        FMemo->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    adjustSize();
}

void ShowErrorDialog(const QString& summary, const QString& details)
{
    std::unique_ptr<TFormExceptionInfo> form(TFormOxBase::Create<TFormExceptionInfo>());
    form->SetAbstract(summary);
    form->SetDetails(details);
    form->ShowModal();
}
#include "moc_OxFormExceptionInfo.cpp"
