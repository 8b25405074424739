#pragma once

#include "OxDateTime.h"

#include <QString>

#include <functional>
#include <mutex>

enum TOxLogFileTimestampSpecifier { lftsNone = 0, lftsUTC = 1, lftsLocal = 2 };

// The current UTC time; tests put a fixed clock in its place.
using TOxLogClock = std::function<TOxDateTime()>;

// Appends lines to a text file from any thread, each optionally after a time
// stamp and a field separator. Nothing is written while the file's folder
// does not exist. Whatever is logged must never carry a secret.
class TOxLogFile {
public:
    // The time-stamp format whose text is DateTimeToIsoStr's. Any other format
    // is taken as a QDateTime::toString pattern.
    static const QString DefaultTimeStampFormat;

    TOxLogFile();
    TOxLogFile(const TOxLogFile&) = delete;
    TOxLogFile& operator=(const TOxLogFile&) = delete;

    QString GetFilePath() const;
    void SetFilePath(const QString& filePath);
    QString GetFieldSeparator() const;
    void SetFieldSeparator(const QString& separator);
    QString GetLineEnd() const;
    void SetLineEnd(const QString& lineEnd);
    TOxLogFileTimestampSpecifier GetTimeStampSpecifier() const;
    void SetTimeStampSpecifier(TOxLogFileTimestampSpecifier specifier);
    QString GetTimeStampFormat() const;
    void SetTimeStampFormat(const QString& format);
    TOxLogClock GetClock() const;
    void SetClock(TOxLogClock clock);

    // Appends the text (after the time stamp) as UTF-8. Raises Exception
    // "Filepath for log file must be specified" for an empty path and
    // EFOpenError when the file cannot be opened or written.
    void Write(const QString& text);
    void WriteLine(const QString& text);
    // The same with the current time given, so that a caller that chose the
    // file by the time stamps the line with that same time.
    void Write(const QString& text, TOxDateTime utcNow);
    void WriteLine(const QString& text, TOxDateTime utcNow);

    // The time stamp of a UTC time by the specifier and format (empty for
    // lftsNone).
    QString FormatTimeStamp(TOxDateTime utcNow) const;

private:
    QString FormatTimeStampLocked(TOxDateTime utcNow) const;

    mutable std::mutex FLock;
    QString FFilePath;
    QString FFieldSeparator = QStringLiteral("\t");
    QString FLineEnd = QStringLiteral("\r\n");
    TOxLogFileTimestampSpecifier FTimeStampSpecifier = lftsUTC;
    QString FTimeStampFormat = DefaultTimeStampFormat;
    TOxLogClock FClock;
};
