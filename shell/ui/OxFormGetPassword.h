#pragma once

#include "OxFormBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password of an encrypted database.
class TFormGetPassword : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormGetPassword(QWidget* parent = nullptr);

    // The text with blanks and control characters removed at both ends.
    QString GetPassword() const;
    QLabel* PromptLabel() const { return FLabel; }
    QLineEdit* PasswordEdit() const { return FEdit; }

protected:
    void InitializeForm() override;
    void showEvent(QShowEvent* event) override;

private:
    void OkClicked();

    QLabel* FLabel;
    QLineEdit* FEdit;
    QPushButton* FOk;
    QPushButton* FCancel;
};
