#pragma once

#include "OxUDBVerify.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <thread>

// One check of a repository folder on a worker thread, so a window stays
// responsive while a large database is read page by page. The owner starts
// it, hears from the worker that it ended, and collects it on its own thread.
class TOxDBCheckJob {
public:
    enum TState { jsNotRun, jsRunning, jsFinished };

    explicit TOxDBCheckJob(const QString& dbDirectory);
    // Waits for a running check: the worker reads the folder until its end.
    ~TOxDBCheckJob();
    TOxDBCheckJob(const TOxDBCheckJob&) = delete;
    TOxDBCheckJob& operator=(const TOxDBCheckJob&) = delete;

    const QString& DBDirectory() const { return FDBDirectory; }
    // Whether the folder's database is encrypted, so a password is needed.
    bool NeedsPassword() const;
    TState State() const { return FState; }

    // Starts a check with the password (empty for a plain database); false
    // while one runs. onFinished is called on the worker thread once the
    // result is in; the owner then calls Collect on its own thread.
    bool Start(const QString& password, std::function<void()> onFinished);
    // Waits for the worker and makes the result readable; true when a check
    // had ended and was not collected yet.
    bool Collect();

    // Valid once collected.
    TOxDBVerifier::TResult Result() const { return FResult; }
    const QStringList& Report() const { return FReport; }

    // The closing line of a report: "The repository is sound." and so on.
    static QString ResultText(TOxDBVerifier::TResult result);

private:
    QString FDBDirectory;
    TState FState = jsNotRun;
    std::thread FWorker;
    // Written by the worker, read only after it was joined.
    TOxDBVerifier::TResult FWorkerResult = TOxDBVerifier::dvrNotChecked;
    QStringList FWorkerReport;
    TOxDBVerifier::TResult FResult = TOxDBVerifier::dvrNotChecked;
    QStringList FReport;
};
