/*
 * Asks for the password of an encrypted database in a small modal form. PromptDBPassword creates
 * the form, sets its caption and label, shows it and copies the typed text out once the user
 * confirms. OkClicked keeps the form open while the field is empty, so a confirmed password has at
 * least one character.
 */
#include "OxFormGetPassword.h"

#include "OxFormPersistence.h"
#include "OxLocalize.h"
#include "OxUPrompt.h"
#include "OxUToolsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <memory>

TFormGetPassword::TFormGetPassword(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormGetPassword"));
    auto* layout = new QVBoxLayout(this);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("lblEnterPswd"));
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("edPassword"));
    FEdit->setEchoMode(QLineEdit::Password);
    // Qt reads the number as a Unicode code point: 183 is U+00B7, the middle dot, drawn in place
    // of each typed character.
    FEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 183;"));
    layout->addWidget(FLabel);
    layout->addWidget(FEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FOk = new QPushButton(this);
    FOk->setObjectName(QStringLiteral("btnOK"));
    // Lets Enter in the password field confirm the form.
    FOk->setDefault(true);
    FCancel = new QPushButton(this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    layout->addLayout(buttons);
    connect(FOk, &QPushButton::clicked, this, &TFormGetPassword::OkClicked);
    connect(FCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    setMinimumWidth(320);
}

void TFormGetPassword::InitializeForm()
{
    setWindowTitle(GetLocalizedText(531, QStringLiteral("Enter Password")));
    FLabel->setText(GetLocalizedText(532, QStringLiteral("Enter your password:")));
    FOk->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    FCancel->setText(GetLocalizedText(3, QStringLiteral("&Cancel")));
}

void TFormGetPassword::showEvent(QShowEvent* event)
{
    TFormOxBase::showEvent(event);
    // Centres only when the program shows the form, so a window the user has moved stays put when
    // the system restores it. The field below is cleared on both kinds of show.
    if (!event->spontaneous())
        OxCentreOnOwner(this, parentWidget());
    FEdit->clear();
    FEdit->setFocus();
}

QString TFormGetPassword::GetPassword() const
{
    return FEdit->text();
}

void TFormGetPassword::OkClicked()
{
    // Only the empty text is refused; blanks count as a password.
    if (!GetPassword().isEmpty()) {
        SetModalResult(mrOk);
        return;
    }
    OxMessageDlg(GetLocalizedText(533, QStringLiteral("Please enter a valid password")), mtError, mbOK);
    FEdit->clear();
    FEdit->setFocus();
}

bool PromptDBPassword(const QString& prompt, QString& password, QWidget* parent, const QString& label)
{
    // Cleared first, so a cancelled or failed prompt hands back an empty password instead of the
    // caller's old one.
    password.clear();
    try {
        std::unique_ptr<TFormGetPassword> form(TFormOxBase::Create<TFormGetPassword>(parent));
        if (!prompt.isEmpty()) {
            // Measures with the form's own font, in pixels. The limit is integer arithmetic: a
            // form 500 wide leaves 333 for the caption.
            const QFontMetrics metrics(form->font());
            form->setWindowTitle(EllipsizeText(
                prompt, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); },
                form->width() * 2 / 3));
        }
        form->PromptLabel()->setText(!label.isEmpty()
                ? label
                : GetLocalizedText(668, QStringLiteral("Enter password to access encrypted database")));
        if (form->ShowModal() != mrOk)
            return false;
        password = form->GetPassword();
        return true;
    } catch (const std::exception&) {
        // A prompt that could not be shown counts as not confirmed.
        return false;
    }
}
#include "moc_OxFormGetPassword.cpp"
