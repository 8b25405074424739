#pragma once

#include "OxFormDlgBase.h"

class QLineEdit;

// "Password Verification": the user types a new password a second time.
// The expected password is kept only while the dialog runs.
class TFormVerifyPassword : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormVerifyPassword(QWidget* parent = nullptr);
    // mrOk when the confirmation equals the password exactly, else mrCancel.
    int VerifyPassword(const QString& password);

protected:
    void InitializeForm() override;

private:
    QLineEdit* FPassword;
    QString FExpected;
};
