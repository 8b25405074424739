/*
 * Runs outside programs through QProcess, waited for or detached, and builds the file converters
 * on top. PrepareProcess turns the options into QProcess settings for both kinds of start. A
 * waited run that started ends in one of three ways: the program ended, it was killed at a timeout
 * or cancellation, or it was handed to gKeepers, the shared list of threads that outwait programs
 * left running. The converter functions make paths absolute, fill in the options and translate the
 * result.
 */
#include "OxUProcess.h"

#include "OxUToolsPath.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

void PrepareProcess(
    QProcess& process, const QString& program, const QStringList& arguments, const TOxProcessOptions& options)
{
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.WorkingFolder.isEmpty())
        process.setWorkingDirectory(options.WorkingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    // With capture on, neither stream is redirected: both stay on pipes for OxRunProcess to read.
    if (!options.CaptureOutput) {
        process.setStandardOutputFile(
            options.StandardOutputFile.isEmpty() ? QProcess::nullDevice() : options.StandardOutputFile);
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    const bool idle = options.Priority == TOxProcessPriority::Idle;
    const qint64 maxFileSize = options.MaxFileSizeBytes;
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([idle, maxFileSize] {
        // Descriptors that other code opened without close-on-exec stay here.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (idle)
            ::setpriority(PRIO_PROCESS, 0, 19);
        if (maxFileSize > 0) {
            // Soft and hard limit are equal, so an unprivileged program cannot raise its limit
            // again.
            const rlimit limit { rlim_t(maxFileSize), rlim_t(maxFileSize) };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
}

// Programs left running at a timeout are waited for by a thread of their
// own, so that none remains a zombie; threads that are done are freed at the
// next hand-over and at exit. A thread still waiting at exit is left alone:
// its program runs on.
class TOxProcessKeepers {
public:
    ~TOxProcessKeepers() { FreeFinished(); }

    void Add(QThread* keeper)
    {
        const std::lock_guard lock(FMutex);
        // FMutex is not recursive and is already held here, hence the Locked variant and not
        // FreeFinished.
        FreeFinishedLocked();
        FKeepers.push_back(keeper);
    }

    void FreeFinished()
    {
        const std::lock_guard lock(FMutex);
        FreeFinishedLocked();
    }

private:
    void FreeFinishedLocked()
    {
        std::erase_if(FKeepers, [](QThread* keeper) {
            if (!keeper->isFinished())
                return false;
            // isFinished can turn true shortly before the thread is really gone; wait closes that
            // gap, since a QThread must not be deleted while it runs.
            keeper->wait();
            delete keeper;
            return true;
        });
    }

    std::mutex FMutex;
    std::vector<QThread*> FKeepers;
};

TOxProcessKeepers gKeepers;

// Takes ownership of a process that outlasted its timeout. Letting the unique_ptr delete it would
// kill the program, as the QProcess destructor does; the object moves to the keeper thread and is
// deleted there after an unlimited wait.
void KeepUntilFinished(std::unique_ptr<QProcess> process)
{
    QProcess* running = process.release();
    QThread* keeper = QThread::create([running] {
        running->waitForFinished(-1);
        delete running;
    });
    // Done here and not inside the keeper: a QObject can only be pushed to another thread by the
    // thread it lives in.
    running->moveToThread(keeper);
    gKeepers.Add(keeper);
    keeper->start();
}

} // namespace

TOxProcessResult OxRunProcess(const QString& program, const QStringList& arguments, const TOxProcessOptions& options)
{
    TOxProcessResult result;
    auto process = std::make_unique<QProcess>();
    PrepareProcess(*process, program, arguments, options);
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted(-1)) {
        result.ErrorText = process->errorString();
        return result;
    }
    result.Started = true;
    // A Cancelled callback alone also selects this loop, so such a run is killed at its timeout
    // even without KillOnTimeout.
    if (options.Cancelled || options.KillOnTimeout) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // waitForFinished also answers false for a process that has already ended, so the
            // state is asked too. The end is tested before cancellation and timeout: a program
            // that ended within the last slice still counts as finished.
            if (process->waitForFinished(100) || process->state() == QProcess::NotRunning) {
                result.Finished = true;
                break;
            }
            if ((options.Cancelled && options.Cancelled())
                || (options.TimeoutMs >= 0 && timer.elapsed() >= options.TimeoutMs)) {
                process->kill();
                // The program is gone before the caller looks at its output file. Finished stays
                // false and captured output is not read.
                process->waitForFinished(-1);
                return result;
            }
        }
    } else {
        result.Finished = process->waitForFinished(options.TimeoutMs < 0 ? -1 : options.TimeoutMs)
            || process->state() == QProcess::NotRunning;
    }
    if (!result.Finished) {
        KeepUntilFinished(std::move(process));
        return result;
    }
    result.Crashed = process->exitStatus() == QProcess::CrashExit;
    result.ExitCode = result.Crashed ? -1 : process->exitCode();
    if (options.CaptureOutput) {
        result.StandardOutput = process->readAllStandardOutput();
        result.StandardError = process->readAllStandardError();
    }
    return result;
}

bool OxStartProcess(
    const QString& program, const QStringList& arguments, const TOxProcessOptions& options, qint64* processId)
{
    QProcess process;
    TOxProcessOptions detached = options;
    // Nothing reads the pipes of a detached program, so its output goes to StandardOutputFile or
    // the null device.
    detached.CaptureOutput = false;
    PrepareProcess(process, program, arguments, detached);
    return process.startDetached(processId);
}

bool ExecuteProcess(const QString& program, const QStringList& arguments, const QString& workingFolder,
    TOxProcessPriority priority, bool wait, int timeoutMs)
{
    TOxProcessOptions options;
    options.WorkingFolder = workingFolder;
    options.Priority = priority;
    options.TimeoutMs = timeoutMs;
    if (!wait)
        return OxStartProcess(program, arguments, options);
    return OxRunProcess(program, arguments, options).Succeeded();
}

bool RunFileConverter(const QString& inputFile, const QString& outputFile, const QString& program,
    const QStringList& options, TOxProcessPriority priority, bool wait, int timeoutMs)
{
    if (!FileExists(inputFile) || !FileExists(program))
        return false;
    // The converter runs in its own folder, and a name such as "-x.pdf" must
    // not read as an option: every path goes as an absolute one.
    const QString absoluteProgram = ExpandLongFileName(program);
    QStringList arguments = options;
    arguments << ExpandLongFileName(inputFile) << ExpandLongFileName(outputFile);
    return ExecuteProcess(absoluteProgram, arguments, ExtractFileDir(absoluteProgram), priority, wait, timeoutMs);
}

TOxConverterOutcome RunFileConverter(const QString& inputFile, const QString& outputFile, const QString& program,
    const QStringList& options, TOxProcessPriority priority, int timeoutMs, qint64 maxOutputBytes,
    const std::function<bool()>& cancelled)
{
    if (!FileExists(inputFile) || !FileExists(program))
        return TOxConverterOutcome::Missing;
    const QString absoluteProgram = ExpandLongFileName(program);
    const QString absoluteOutput = ExpandLongFileName(outputFile);
    TOxProcessOptions run;
    run.WorkingFolder = ExtractFileDir(absoluteProgram);
    run.TimeoutMs = timeoutMs;
    run.Priority = priority;
    run.KillOnTimeout = true;
    run.StandardOutputFile = absoluteOutput;
    // The system stops the writer one byte past the limit, so a fast one
    // cannot fill the disk between two looks at the file.
    run.MaxFileSizeBytes = maxOutputBytes > 0 ? maxOutputBytes + 1 : 0;
    // With maxOutputBytes 1000 the file can grow to 1001 bytes, and 1001 > 1000 marks it as too
    // large; a system limit of exactly 1000 would leave a cut-off file that seems to fit.
    bool tooLarge = false;
    bool stopped = false;
    run.Cancelled = [&] {
        stopped = cancelled && cancelled();
        // A new QFileInfo for each look, because an existing one may answer with a cached size.
        tooLarge = maxOutputBytes > 0 && QFileInfo(absoluteOutput).size() > maxOutputBytes;
        return stopped || tooLarge;
    };
    const TOxProcessResult result
        = OxRunProcess(absoluteProgram, QStringList(options) << ExpandLongFileName(inputFile), run);
    if (!result.Started)
        return TOxConverterOutcome::NotStarted;
    // The output may pass the limit in the last moments of a run.
    if (tooLarge || (maxOutputBytes > 0 && QFileInfo(absoluteOutput).size() > maxOutputBytes))
        return TOxConverterOutcome::OutputTooLarge;
    // Asked before Finished, because a cancelled run was killed and would otherwise read as timed
    // out.
    if (stopped)
        return TOxConverterOutcome::Cancelled;
    if (!result.Finished)
        return TOxConverterOutcome::TimedOut;
    return result.Succeeded() ? TOxConverterOutcome::Done : TOxConverterOutcome::Failed;
}
