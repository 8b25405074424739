#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Every outside program starts here: a program and a list of arguments,
// never a command line for a shell, so a name with blanks or quotes arrives
// as one argument. The started program reads nothing (standard input is the
// null device) and inherits no open file of ours.

constexpr int OxInfinite = -1;

enum class TOxProcessPriority { Normal, Idle };

struct TOxProcessOptions {
    // Empty: the current folder.
    QString WorkingFolder;
    // How long a run waits; OxInfinite waits for the end.
    int TimeoutMs = OxInfinite;
    TOxProcessPriority Priority = TOxProcessPriority::Normal;
    // Keep standard output and error in the result; otherwise both are discarded.
    bool CaptureOutput = false;
    // A run that times out or is cancelled (asked every 100 ms) kills the
    // program instead of leaving it running; converters that fill a file use it.
    bool KillOnTimeout = false;
    std::function<bool()> Cancelled;
    // Standard output goes into this file (made anew) instead of being
    // discarded; CaptureOutput takes precedence.
    QString StandardOutputFile;
    // The largest file the program may write (0: no limit); a write beyond
    // it ends the program (SIGXFSZ).
    qint64 MaxFileSizeBytes = 0;
};

struct TOxProcessResult {
    bool Started = false;
    // Ended within the timeout.
    bool Finished = false;
    // Ended by a signal.
    bool Crashed = false;
    int ExitCode = -1;
    QByteArray StandardOutput;
    QByteArray StandardError;
    // Why it did not start, when it did not.
    QString ErrorText;

    bool Succeeded() const { return Finished && !Crashed && ExitCode == 0; }
};

// Starts the program and waits up to the timeout. A program still running at
// the timeout is left running; its end is collected in the background.
TOxProcessResult OxRunProcess(
    const QString& program, const QStringList& arguments, const TOxProcessOptions& options = {});
// Starts the program without waiting (the timeout and captured output do not
// apply); it keeps running after this process ends.
bool OxStartProcess(const QString& program, const QStringList& arguments, const TOxProcessOptions& options = {},
    qint64* processId = nullptr);

// Without waiting: whether the program started. Waiting: true only when it
// ended within the timeout with exit code 0.
bool ExecuteProcess(const QString& program, const QStringList& arguments, const QString& workingFolder,
    TOxProcessPriority priority, bool wait, int timeoutMs);
// Runs a converter as program, options..., input file, output file, in the
// program's folder. False unless the input file and the program exist.
// Without waiting: whether it started; waiting: true only when it ended
// within the timeout with exit code 0.
bool RunFileConverter(const QString& inputFile, const QString& outputFile, const QString& program,
    const QStringList& options, TOxProcessPriority priority, bool wait, int timeoutMs);

// How a converter that writes to standard output ended.
enum class TOxConverterOutcome { Done, Missing, NotStarted, Failed, TimedOut, OutputTooLarge, Cancelled };

// Runs a converter as program, options..., input file, in the program's
// folder, its standard output written into outputFile. It is killed at the
// timeout, when cancelled (asked every 100 ms) or as soon as the output
// passes maxOutputBytes (0: no limit), so it never fills the disk.
TOxConverterOutcome RunFileConverter(const QString& inputFile, const QString& outputFile, const QString& program,
    const QStringList& options, TOxProcessPriority priority, int timeoutMs, qint64 maxOutputBytes,
    const std::function<bool()>& cancelled = {});
