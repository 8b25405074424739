#include "OxSequence.h"

#include "OxStreams.h"
#include "OxUExceptions.h"
#include "OxUWholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 kMaxStoredBytes = 32;

QString SystemErrorText(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

QString Expanded(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// An exclusive advisory lock on a file beside the counter. The counter file
// itself cannot carry the lock because every write replaces it.
class TSequenceFileLock {
public:
    explicit TSequenceFileLock(const QString& counterPath)
    {
        const QString lockPath = counterPath + QStringLiteral(".lock");
        FHandle = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FHandle < 0) {
            const int error = errno;
            throw EFOpenError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(Expanded(lockPath), SystemErrorText(error)));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TOxSequence::LockTimeoutMs);
        while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                ::close(FHandle);
                throw EFOpenError(
                    QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(Expanded(counterPath),
                            error == EWOULDBLOCK ? QStringLiteral("The file is in use by another process.")
                                                 : SystemErrorText(error)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    ~TSequenceFileLock() { ::close(FHandle); }

    TSequenceFileLock(const TSequenceFileLock&) = delete;
    TSequenceFileLock& operator=(const TSequenceFileLock&) = delete;

private:
    int FHandle = -1;
};

qint64 ReadStoredNumber(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Expanded(path), file.errorString()));
    const QByteArray bytes = file.read(kMaxStoredBytes);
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
    TSequenceFileLock fileLock(FFilePath);
    const qint64 stored = ReadStoredNumber(FFilePath);
    if (stored > std::numeric_limits<qint64>::max() - count)
        throw EOverflow(QStringLiteral("TOxSequence.Reserve: the sequence in \"%1\" is exhausted").arg(FFilePath));
    WriteStoredNumber(FFilePath, stored + count);
    return stored + 1;
}
