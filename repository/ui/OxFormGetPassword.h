#pragma once

#include "OxFormBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password of an encrypted database. A password is taken as
// typed, blanks included, as the encryption tool takes it: trimming it here
// would lock the user out of a database encrypted with a blank at one end.
class TFormGetPassword : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormGetPassword(QWidget* parent = nullptr);

    // The text as typed; OK refuses an empty one.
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

// The database password prompt of the program: the prompt (a database
// folder or a repository's caption) becomes the caption, shortened in the
// middle to two thirds of the dialog's width; the label asks for the password
// (the main window's text when empty). False when not confirmed.
bool PromptDBPassword(
    const QString& prompt, QString& password, QWidget* parent = nullptr, const QString& label = QString());
