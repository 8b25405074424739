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

// The database password prompt of the main window: the prompt (a database
// folder or a repository's caption) becomes the caption, shortened in the
// middle to two thirds of the dialog's width. False when not confirmed.
bool PromptDBPassword(const QString& prompt, QString& password, QWidget* parent = nullptr);
