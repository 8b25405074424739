/*
 * Appends text to a log file, opening and closing the file for each write. The Write and WriteLine
 * overloads all end in Write with a given time, which builds stamp, separator and text and sends
 * them out in one piece. FLock guards every setting and is held throughout that final write, so
 * settings cannot change halfway and lines of different threads do not mix.
 */
#include "OxULogFile.h"

#include "OxStreams.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QFile>

// Serves as a marker that FormatTimeStampLocked compares with, not as a Qt pattern: in
// QDateTime::toString "mm" means minutes and "nn" means nothing.
const QString TOxLogFile::DefaultTimeStampFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");

TOxLogFile::TOxLogFile()
    : FClock(NowUtc)
{
}

QString TOxLogFile::GetFilePath() const
{
    std::lock_guard guard(FLock);
    return FFilePath;
}

void TOxLogFile::SetFilePath(const QString& filePath)
{
    std::lock_guard guard(FLock);
    FFilePath = filePath;
}

QString TOxLogFile::GetFieldSeparator() const
{
    std::lock_guard guard(FLock);
    return FFieldSeparator;
}

void TOxLogFile::SetFieldSeparator(const QString& separator)
{
    std::lock_guard guard(FLock);
    FFieldSeparator = separator;
}

QString TOxLogFile::GetLineEnd() const
{
    std::lock_guard guard(FLock);
    return FLineEnd;
}

void TOxLogFile::SetLineEnd(const QString& lineEnd)
{
    std::lock_guard guard(FLock);
    FLineEnd = lineEnd;
}

TOxLogFileTimestampSpecifier TOxLogFile::GetTimeStampSpecifier() const
{
    std::lock_guard guard(FLock);
    return FTimeStampSpecifier;
}

void TOxLogFile::SetTimeStampSpecifier(TOxLogFileTimestampSpecifier specifier)
{
    std::lock_guard guard(FLock);
    FTimeStampSpecifier = specifier;
}

QString TOxLogFile::GetTimeStampFormat() const
{
    std::lock_guard guard(FLock);
    return FTimeStampFormat;
}

void TOxLogFile::SetTimeStampFormat(const QString& format)
{
    std::lock_guard guard(FLock);
    FTimeStampFormat = format;
}

TOxLogClock TOxLogFile::GetClock() const
{
    std::lock_guard guard(FLock);
    return FClock;
}

void TOxLogFile::SetClock(TOxLogClock clock)
{
    std::lock_guard guard(FLock);
    // An empty function falls back to NowUtc, so Write and WriteLine can call the clock without
    // checking it.
    FClock = clock ? std::move(clock) : TOxLogClock(NowUtc);
}

void TOxLogFile::Write(const QString& text)
{
    // GetClock returns a copy and releases FLock, so the clock itself runs outside the lock.
    Write(text, GetClock()());
}

void TOxLogFile::WriteLine(const QString& text)
{
    WriteLine(text, GetClock()());
}

void TOxLogFile::WriteLine(const QString& text, TOxDateTime utcNow)
{
    // The line end is joined to the text beforehand so that both go out in the same write.
    Write(text + GetLineEnd(), utcNow);
}

QString TOxLogFile::FormatTimeStamp(TOxDateTime utcNow) const
{
    std::lock_guard guard(FLock);
    return FormatTimeStampLocked(utcNow);
}

// The caller must hold FLock. Write already holds it and cannot use FormatTimeStamp, because a
// std::mutex must not be locked twice by one thread.
QString TOxLogFile::FormatTimeStampLocked(TOxDateTime utcNow) const
{
    if (FTimeStampSpecifier == lftsNone)
        return {};
    const TOxDateTime stamp = FTimeStampSpecifier == lftsLocal ? UtcToLocal(utcNow) : utcNow;
    if (FTimeStampFormat == DefaultTimeStampFormat)
        return DateTimeToIsoStr(stamp);
    // The stamp has already been shifted to local time if that was asked for; naming it UTC keeps
    // Qt from applying a zone again.
    return stamp.ToDateTime(Qt::UTC).toString(FTimeStampFormat);
}

void TOxLogFile::Write(const QString& text, TOxDateTime utcNow)
{
    std::lock_guard guard(FLock);
    if (FFilePath.isEmpty())
        throw Exception(QStringLiteral("Filepath for log file must be specified"));
    // A bare file name has no folder part and is checked against the current directory.
    const QString folder = ExtractFileDir(FFilePath);
    // Logging stops while the folder is gone and resumes when it is back.
    if (!DirectoryExists(folder.isEmpty() ? QStringLiteral(".") : folder))
        return;
    QString line;
    // Without a time stamp the separator is left out too, so the line starts with the text.
    if (FTimeStampSpecifier != lftsNone)
        line = FormatTimeStampLocked(utcNow) + FFieldSeparator;
    line += text;
    QFile file(FFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(ExpandLongFileName(FFilePath), file.errorString()));
    const QByteArray bytes = line.toUtf8();
    // One write per line: with O_APPEND the line lands whole at the end even
    // when another process appends to the same file.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EWriteError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(ExpandLongFileName(FFilePath), file.errorString()));
}
