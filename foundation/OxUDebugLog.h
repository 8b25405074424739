#pragma once

#include "OxULogFile.h"

#include <QString>

#include <memory>
#include <mutex>

enum TOxDbgLogNewFilePeriod { nfpNone = 0, nfpDaily = 1, nfpWeekly = 2, nfpMonthly = 3 };

// A log file with a level filter whose file name can carry the day, the ISO
// week or the month: "log.txt" is written as "log20080301.txt" (daily),
// "log2008W09.txt" (weekly) or "log200803.txt" (monthly), by the UTC date, or
// the local date when the time stamps are local.
class TOxDebugLog {
public:
    static constexpr int DefaultDebugLevel = 3;

    TOxDebugLog();
    TOxDebugLog(const TOxDebugLog&) = delete;
    TOxDebugLog& operator=(const TOxDebugLog&) = delete;

    int GetDebugLevel() const;
    void SetDebugLevel(int level);
    TOxDbgLogNewFilePeriod GetNewFilePeriod() const;
    void SetNewFilePeriod(TOxDbgLogNewFilePeriod period);

    // The folder joined with base name "." extension (no dot without an
    // extension). Setting the same path again changes nothing.
    QString GetFilePath() const;
    void SetFilePath(const QString& filePath);
    QString GetFolder() const;
    QString GetBaseName() const;
    QString GetExtension() const;

    TOxLogFileTimestampSpecifier GetTimeStampSpecifier() const { return FLogFile.GetTimeStampSpecifier(); }
    void SetTimeStampSpecifier(TOxLogFileTimestampSpecifier specifier) { FLogFile.SetTimeStampSpecifier(specifier); }
    QString GetTimeStampFormat() const { return FLogFile.GetTimeStampFormat(); }
    void SetTimeStampFormat(const QString& format) { FLogFile.SetTimeStampFormat(format); }
    void SetClock(TOxLogClock clock) { FLogFile.SetClock(std::move(clock)); }

    // The file the next line goes to, by the period and the current time.
    QString CurrentFilePath() const;
    // Writes the line when level is not above the debug level.
    void Write(const QString& text, int level);

    TOxLogFile& LogFile() { return FLogFile; }

private:
    QString FilePathAt(TOxDateTime utcNow) const;

    mutable std::mutex FLock;
    TOxLogFile FLogFile;
    int FDebugLevel = DefaultDebugLevel;
    QString FFolder;
    QString FBaseName;
    QString FExtension;
    TOxDbgLogNewFilePeriod FNewFilePeriod = nfpNone;
};

// The process-wide debug log. It lives in the user's own state folder
// ($XDG_STATE_HOME, else ~/.local/state, then "Corvelle/debug", mode 0700) as
// "cv.txt" with a new file daily and UTC stamps. It exists only while the
// user's "DebugLevel" setting is above 0: the shell calls CreateDebugLog with
// that setting at start-up (0 or no setting frees it) and FreeDebugLog at
// the end.
QString DebugLogFolder();
void CreateDebugLog(int debugLevel);
void FreeDebugLog();
std::shared_ptr<TOxDebugLog> ProcessDebugLog();

// Writes to the process-wide debug log when it exists and its level reaches
// the given one. Never raises. Never pass a secret.
void DebugLog(const QString& text, int level);
