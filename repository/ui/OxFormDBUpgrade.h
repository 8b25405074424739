#pragma once

#include "OxDBUpgrader.h"
#include "OxFormBase.h"

#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// Shows the progress of a database upgrade, which runs on a worker thread
// once the dialog is visible. Close answers OK after a completed upgrade and
// Abort otherwise.
class TFormDBUpgrade : public TFormOxBase {
    Q_OBJECT

public:
    enum TState { stNotRun = 0, stCompleted = 2, stFailed = 3 };

    explicit TFormDBUpgrade(QWidget* parent = nullptr);
    ~TFormDBUpgrade() override;

    TOxDBUpgrader& Upgrader() { return FUpgrader; }
    TState State() const { return FState; }
    // The password that opened an encrypted database; empty for a plain one.
    const QString& Password() const { return FUpgrader.Password(); }
    bool IsRunning() const { return FRunning; }

    QLabel* InfoLabel() const { return FInfo; }
    QPushButton* CloseButton() const { return FClose; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartUpgrade();
    void Finished(bool result, int errorKind, const QString& message);
    void SetStatus(const QString& text, bool error);
    // Runs on the UI thread and waits there when called from the worker.
    void OnUiThread(const std::function<void()>& action, bool wait);

    TOxDBUpgrader FUpgrader;
    TState FState = stNotRun;
    bool FRunning = false;
    std::thread FWorker;

    QLabel* FVersionInfo;
    int FPasswordsAsked = 0;
    QLabel* FTableName;
    QProgressBar* FOverall;
    QProgressBar* FTables;
    QProgressBar* FTable;
    QLabel* FInfo;
    QPushButton* FClose;
};

// Before a local repository opens: checks its database and, after the user
// agreed, upgrades it. True when the repository may be opened; the password
// asked for during the upgrade (if any) is handed back.
bool CheckAndUpgradeDatabase(const QString& databaseFolder, QString& password, QWidget* parent = nullptr);

// The upgrade script that ships beside the program.
QString OxUserDBUpgradeFilePath();
