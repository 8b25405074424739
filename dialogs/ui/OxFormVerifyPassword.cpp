/*
 * Asks for a password once more in a masked box and accepts OK only when it equals the text given
 * to VerifyPassword. That method stores the text, runs the dialog and clears both copies
 * afterwards; OnValidate does the comparing in between.
 */
#include "OxFormVerifyPassword.h"

#include "OxDlgConf.h"
#include "OxLocalize.h"
#include "OxUPrompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormVerifyPassword::TFormVerifyPassword(QWidget* parent)
    : TFormOxDlgBase(parent)
    , FPassword(new QLineEdit(this))
{
    setObjectName(QStringLiteral("FormVerifyPassword"));
    FPassword->setObjectName(QStringLiteral("edPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(
        new QLabel(GetLocalizedText(529, QStringLiteral("Please confirm your new password by reentering it")), this));
    layout->addWidget(FPassword);
    FOkButton->setText(GetLocalizedText(2, QStringLiteral("&OK")));
    DlgConfig()->OnInitialize = [this](QObject*) {
        FPassword->clear();
        FPassword->setFocus();
    };
    DlgConfig()->OnValidate = [this](QObject*, bool& allow) {
        // Case and blanks count, so "Secret1" does not match "secret1". After a mismatch the box
        // is emptied and allow stays false, so the user can try again or cancel.
        allow = FPassword->text() == FExpected;
        if (allow)
            return;
        OxMessageDlg(
            GetLocalizedText(530, QStringLiteral("The passwords do not match, please try again.")), mtError, mbOK);
        FPassword->clear();
        FPassword->setFocus();
    };
}

void TFormVerifyPassword::InitializeForm()
{
    TFormOxDlgBase::InitializeForm();
    setWindowTitle(GetLocalizedText(528, QStringLiteral("Password Verification")));
}

int TFormVerifyPassword::VerifyPassword(const QString& password)
{
    FExpected = password;
    // Every result other than mrOk becomes mrCancel, so a caller has just two outcomes to handle.
    const int result = ShowModal() == mrOk ? mrOk : mrCancel;
    // The password goes with the dialog's run.
    FExpected.clear();
    FPassword->clear();
    return result;
}

#include "moc_OxFormVerifyPassword.cpp"
