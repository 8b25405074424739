/*
 * Runs a TOxDBVerifier on a worker thread and passes its outcome to the owner in two steps. The
 * worker fills FWorkerResult and FWorkerReport, then calls onFinished; Collect joins it and copies
 * both into the fields the owner reads. The worker never touches FState, so it stays jsRunning
 * after the check has ended, and Start refuses a new one until Collect has run.
 */
#include "OxUDBCheckJob.h"

#include "OxUDBTools.h"

#include <QDir>
#include <QFileInfo>

TOxDBCheckJob::TOxDBCheckJob(const QString& dbDirectory)
    : FDBDirectory(dbDirectory)
{
}

TOxDBCheckJob::~TOxDBCheckJob()
{
    if (FWorker.joinable())
        FWorker.join();
}

bool TOxDBCheckJob::NeedsPassword() const
{
    const QString fileName = QDir(FDBDirectory).filePath(OxRepositoryDatabaseFileName);
    return QFileInfo(fileName).isFile() && OxSqliteFileIsEncrypted(fileName);
}

bool TOxDBCheckJob::Start(const QString& password, std::function<void()> onFinished)
{
    if (FState == jsRunning)
        return false;
    // Assigning to a std::thread that is still joinable would end the program.
    if (FWorker.joinable())
        FWorker.join();
    FState = jsRunning;
    FWorker = std::thread([this, password, onFinished = std::move(onFinished)] {
        TOxDBVerifier verifier(FDBDirectory);
        verifier.Password = password;
        try {
            FWorkerResult = verifier.Run();
            FWorkerReport = verifier.Report();
        } catch (const std::exception& error) {
            // Whatever the verifier did not expect still ends the check with a report.
            FWorkerResult = TOxDBVerifier::dvrNotChecked;
            FWorkerReport = verifier.Report();
            FWorkerReport << QStringLiteral("ERROR: ") + QString::fromUtf8(error.what());
        }
        // Still on the worker: calling Collect from here would make the thread join itself.
        if (onFinished)
            onFinished();
    });
    return true;
}

bool TOxDBCheckJob::Collect()
{
    if (FState != jsRunning)
        return false;
    // The join orders the worker's writes before the reads below, so no lock is needed.
    FWorker.join();
    FResult = FWorkerResult;
    FReport = FWorkerReport;
    FState = jsFinished;
    return true;
}

QString TOxDBCheckJob::ResultText(TOxDBVerifier::TResult result)
{
    switch (result) {
    case TOxDBVerifier::dvrSound:
        return QStringLiteral("The repository is sound.");
    case TOxDBVerifier::dvrDamaged:
        return QStringLiteral("The repository is damaged.");
    case TOxDBVerifier::dvrBusy:
        return QStringLiteral("The repository is in use and could not be checked now; try again later.");
    case TOxDBVerifier::dvrNotChecked:
        break;
    }
    return QStringLiteral("The repository could not be checked.");
}
