#pragma once

#include "OxFormBase.h"
#include "OxUDBCrypt.h"

#include <atomic>
#include <memory>
#include <thread>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The window of the database encryption tool: encrypts, decrypts or changes
// the password of a repository folder's database. The run works on a worker
// thread and keeps the old file until the new one is complete and verified.
class TFormDBCrypt : public TFormOxBase {
    Q_OBJECT

public:
    enum TState { stNotRun, stRunning, stCompleted, stFailed };

    explicit TFormDBCrypt(QWidget* parent = nullptr);
    ~TFormDBCrypt() override;

    // Reads whether the folder's database is encrypted and shows the fields it needs.
    void SetFolder(const QString& dbFolder);
    TState State() const { return FState; }

    // Starts the run when the input passes its checks.
    void Start();

    void reject() override;

private:
    void Progress(int percent, const QString& phase);
    void Finished(bool ok, const QString& message);
    void SetStatus(const QString& text, bool error);
    void UpdateControls();

    QString FFolder;
    bool FEncrypted = false;
    TState FState = stNotRun;
    std::unique_ptr<TOxDBCrypt> FCrypt;
    std::atomic<bool> FCancel { false };
    std::thread FWorker;

    QLabel* FFolderLabel;
    QLabel* FStateLabel;
    QLabel* FOldLabel;
    QLineEdit* FOldPassword;
    QLineEdit* FNewPassword;
    QLineEdit* FNewPasswordAgain;
    QProgressBar* FProgress;
    QLabel* FStatus;
    QPushButton* FStart;
    QPushButton* FClose;
};
