/*
 * Writes lines to a file whose name is worked out again for each write, and keeps one process-wide
 * log behind a shared pointer. DebugLog fetches that pointer through ProcessDebugLog and calls
 * Write, which filters by level, sets the path for the current time and hands the line to the
 * TOxLogFile. FLock guards a log's level, period and path parts, while gProcessLogLock guards just
 * the global pointer, so the log can be replaced or freed while another thread still writes to the
 * old one.
 */
#include "OxUDebugLog.h"

#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>

namespace {

std::mutex gProcessLogLock;
std::shared_ptr<TOxDebugLog> gProcessLog;

QString PeriodSuffix(TOxDbgLogNewFilePeriod period, QDate date)
{
    switch (period) {
    case nfpNone:
        break;
    case nfpDaily:
        return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
    case nfpWeekly: {
        // The year belongs to the ISO week, not to the date: 29 December 2008 lies in week 1 of
        // 2009 and gives "2009W01". The calendar year would give "2008W01", the file of the
        // previous January.
        int isoYear = 0;
        const int week = date.weekNumber(&isoYear);
        return QString::asprintf("%04dW%02d", isoYear, week);
    }
    case nfpMonthly:
        return QString::asprintf("%04d%02d", date.year(), date.month());
    }
    return {};
}

QString JoinLogPath(const QString& folder, const QString& baseName, const QString& extension)
{
    const QString name = extension.isEmpty() ? baseName : baseName + u'.' + extension;
    return folder.isEmpty() ? name : JoinPath(folder, name);
}

} // namespace

TOxDebugLog::TOxDebugLog() = default;

int TOxDebugLog::GetDebugLevel() const
{
    std::lock_guard guard(FLock);
    return FDebugLevel;
}

void TOxDebugLog::SetDebugLevel(int level)
{
    std::lock_guard guard(FLock);
    FDebugLevel = level;
}

TOxDbgLogNewFilePeriod TOxDebugLog::GetNewFilePeriod() const
{
    std::lock_guard guard(FLock);
    return FNewFilePeriod;
}

void TOxDebugLog::SetNewFilePeriod(TOxDbgLogNewFilePeriod period)
{
    std::lock_guard guard(FLock);
    FNewFilePeriod = period;
}

QString TOxDebugLog::GetFolder() const
{
    std::lock_guard guard(FLock);
    return FFolder;
}

QString TOxDebugLog::GetBaseName() const
{
    std::lock_guard guard(FLock);
    return FBaseName;
}

QString TOxDebugLog::GetExtension() const
{
    std::lock_guard guard(FLock);
    return FExtension;
}

QString TOxDebugLog::GetFilePath() const
{
    std::lock_guard guard(FLock);
    return JoinLogPath(FFolder, FBaseName, FExtension);
}

void TOxDebugLog::SetFilePath(const QString& filePath)
{
    std::lock_guard guard(FLock);
    if (filePath == JoinLogPath(FFolder, FBaseName, FExtension))
        return;
    // The path is kept in three parts because FilePathAt puts the period suffix between the base
    // name and the extension.
    const QString name = ExtractFileName(filePath);
    FFolder = ExtractFileDir(filePath);
    FBaseName = RemoveFileExt(name);
    FExtension = StripExtDot(ExtractFileExt(name));
}

// Takes no lock itself. CurrentFilePath and Write call it with FLock held, and since that mutex is
// not recursive, locking here would deadlock.
QString TOxDebugLog::FilePathAt(TOxDateTime utcNow) const
{
    QString baseName = FBaseName;
    if (FNewFilePeriod != nfpNone) {
        // With local stamps two hours ahead of UTC, a line written at 23:30 UTC on 1 March goes to
        // the file of 2 March.
        const TOxDateTime now = FLogFile.GetTimeStampSpecifier() == lftsLocal ? UtcToLocal(utcNow) : utcNow;
        baseName += PeriodSuffix(FNewFilePeriod, now.Date());
    }
    return JoinLogPath(FFolder, baseName, FExtension);
}

QString TOxDebugLog::CurrentFilePath() const
{
    const TOxDateTime now = FLogFile.GetClock()();
    std::lock_guard guard(FLock);
    return FilePathAt(now);
}

void TOxDebugLog::Write(const QString& text, int level)
{
    // Choosing the file and writing happen under one lock and with one
    // reading of the clock, so that a line written at midnight goes to the
    // file of its own time stamp.
    const TOxDateTime now = FLogFile.GetClock()();
    std::lock_guard guard(FLock);
    // Higher numbers mean more detail: at the default level 3 a line of level 3 is written and one
    // of level 4 is dropped.
    if (level > FDebugLevel)
        return;
    // Setting the path before each line is what moves the log to a new file when the day, week or
    // month changes; no timer is involved.
    FLogFile.SetFilePath(FilePathAt(now));
    FLogFile.WriteLine(text, now);
}

QString DebugLogFolder()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules ignore a relative value.
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = JoinPath(QDir::homePath(), QStringLiteral(".local/state"));
    return JoinPaths(stateHome, { QStringLiteral("Corvelle"), QStringLiteral("debug") });
}

void CreateDebugLog(int debugLevel)
{
    if (debugLevel <= 0) {
        FreeDebugLog();
        return;
    }
    const QString folder = DebugLogFolder();
    if (ForceDirectories(folder, true))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto log = std::make_shared<TOxDebugLog>();
    log->SetFilePath(JoinPath(folder, QStringLiteral("cv.txt")));
    log->SetDebugLevel(debugLevel);
    log->SetNewFilePeriod(nfpDaily);
    log->SetTimeStampFormat(TOxLogFile::DefaultTimeStampFormat);
    log->SetTimeStampSpecifier(lftsUTC);
    // The log is published after it is fully set up, so other threads see either the previous log
    // or a complete new one.
    std::lock_guard guard(gProcessLogLock);
    gProcessLog = std::move(log);
}

void FreeDebugLog()
{
    // Declared before the guard and therefore destroyed after it: if this was the last reference,
    // the log is torn down with gProcessLogLock already released.
    std::shared_ptr<TOxDebugLog> old;
    std::lock_guard guard(gProcessLogLock);
    old.swap(gProcessLog);
}

std::shared_ptr<TOxDebugLog> ProcessDebugLog()
{
    std::lock_guard guard(gProcessLogLock);
    return gProcessLog;
}

void DebugLog(const QString& text, int level)
{
    try {
        // The local copy of the pointer keeps the log alive during the write, even if FreeDebugLog
        // runs meanwhile, and the global lock is not held while the file is written.
        if (const std::shared_ptr<TOxDebugLog> log = ProcessDebugLog())
            log->Write(text, level);
    } catch (...) {
        // Diagnostics must never break the code that reports them.
    }
}
