/*
 * Hands out blocks of consecutive numbers by reading the last one from a file, adding the count
 * and replacing the file. The mutex covers threads that share one object, the lock file covers
 * other objects and processes, and both are held from the read to the write.
 */
#include "OxSequence.h"

#include "OxStreams.h"
#include "OxUExceptions.h"
#include "OxUWholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

constexpr qint64 kMaxStoredBytes = 32;

QString Expanded(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

qint64 ReadStoredNumber(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Expanded(path), file.errorString()));
    const QByteArray bytes = file.read(kMaxStoredBytes);
    // An empty file counts as 0, but one with only blanks fails the conversion below.
    if (bytes.isEmpty())
        return 0;
    const QString text = QString::fromLatin1(bytes).trimmed();
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return number;
}

void WriteStoredNumber(const QString& path, qint64 number)
{
    OxWriteWholeFile(Expanded(path), QByteArray::number(number));
}

} // namespace

qint64 TOxSequence::Next()
{
    return Reserve(1);
}

qint64 TOxSequence::Reserve(qint64 count)
{
    if (count < 1)
        throw EInvalidOperation(QStringLiteral("TOxSequence.Reserve: aCount has an invalid value (%1)").arg(count));
    if (FFilePath.isEmpty())
        throw EInvalidOperation(QStringLiteral("TOxSequence.Reserve: FilePath must be specified"));
    std::lock_guard guard(FLock);
    // The counter file itself cannot carry the lock: every write replaces it.
    const TOxFileLock fileLock(FFilePath + QStringLiteral(".lock"), FFilePath, LockTimeoutMs, 0666);
    const qint64 stored = ReadStoredNumber(FFilePath);
    // Compared by subtraction because stored + count could itself overflow.
    if (stored > std::numeric_limits<qint64>::max() - count)
        throw EOverflow(QStringLiteral("TOxSequence.Reserve: the sequence in \"%1\" is exhausted").arg(FFilePath));
    // Written before the block is answered, so a failed write hands out nothing. With 41 stored
    // and a count of 5, the file gets 46 and the caller owns 42 to 46.
    WriteStoredNumber(FFilePath, stored + count);
    return stored + 1;
}
