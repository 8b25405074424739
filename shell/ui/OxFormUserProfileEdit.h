#pragma once

#include "OxFormDlgBase.h"
#include "OxUUserProfile.h"

class QLabel;
class QLineEdit;

// Edits the user's name and e-mail address.
class TFormUserProfileEdit : public TFormOxDlgBase {
    Q_OBJECT

public:
    explicit TFormUserProfileEdit(QWidget* parent = nullptr);

    void SetProfile(const TOxUserProfile& profile);
    // The trimmed texts after validation.
    TOxUserProfile Profile() const;
    QString FullName() const;
    QLabel* DescriptionLabel() const { return FDescription; }

protected:
    void InitializeForm() override;

private:
    void Initialize();
    void Validate(bool& allow);

    QLabel* FTitle;
    QLabel* FDescription;
    QLabel* FFirstLabel;
    QLabel* FLastLabel;
    QLabel* FEmailLabel;
    QLineEdit* FFirstName;
    QLineEdit* FLastName;
    QLineEdit* FEmail;
};

// Shows the dialog with the stored profile; on OK stores it and saves the
// settings. False when the user did not confirm.
bool EditUserProfile(TOxMainSettings& settings, QWidget* parent = nullptr);
