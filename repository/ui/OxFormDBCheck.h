#pragma once

#include "OxFormBase.h"
#include "OxUDBCheckJob.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The window of the database verification tool: checks a repository folder
// on a worker thread and shows the report with its result. The password of
// an encrypted database is asked in the password dialog.
class TFormDBCheck : public TFormOxBase {
    Q_OBJECT

public:
    explicit TFormDBCheck(QWidget* parent = nullptr);
    ~TFormDBCheck() override;

    void SetFolder(const QString& dbFolder);
    // Starts a check; nothing while one runs.
    void Start();
    bool Running() const;
    // The verifier's result of the last check; not checked before the first.
    int Result() const;

    void reject() override;

private:
    void Finished();
    void UpdateControls();

    std::unique_ptr<TOxDBCheckJob> FJob;
    QLabel* FFolderLabel;
    QProgressBar* FBusy;
    QLabel* FResultLabel;
    QPlainTextEdit* FReport;
    QPushButton* FCheck;
    QPushButton* FClose;
};
