/*
 * Replaces a whole file by writing the new content beside it and renaming that over the old name.
 * Both OxWriteWholeFile forms run through WriteWith, which makes a TOxNewFile, lets a callback
 * fill its descriptor, and calls PutInPlace only when the callback answers 0. A failure on the way
 * is thrown as EFCreateError, and TOxNewFile's destructor then removes the new file. The writers
 * do not take a TOxFileLock; a caller that reads, changes and writes back holds one around the
 * whole sequence.
 */
#include "OxUWholeFile.h"

#include "OxStreams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString SystemErrorText(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

[[noreturn]] void Fail(const QString& fileName, const QString& reason)
{
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason));
}

// Zero when every byte went to the file, else the error of the write that fell short.
int WriteAll(int handle, const char* data, qint64 size)
{
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; each call
    // asks for at most 1 GiB. With 2.5 GiB and full writes that makes three calls: 1, 1 and 0.5
    // GiB.
    while (size > 0) {
        const ssize_t written = ::write(handle, data, size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}

// Unbuffered: a write answers only once its bytes are in the file, and the
// first failure sticks, so that a writer that ignores it still fails the file.
class TOxWholeFileDevice : public QIODevice {
public:
    explicit TOxWholeFileDevice(int handle)
        : FHandle(handle)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    int Error() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override
    {
        if (FError == 0)
            FError = WriteAll(FHandle, data, size);
        if (FError != 0) {
            setErrorString(SystemErrorText(FError));
            return -1;
        }
        return size;
    }

private:
    int FHandle;
    int FError = 0;
};

void SyncFolderOf(const QString& fileName)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int handle = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

// Names a new file ".<target>.new-<random>".
constexpr char NewFileMark[] = ".new-";

// The new file beside the target, removed again unless it was put in place.
class TOxNewFile {
public:
    TOxNewFile(const QString& target, TOxFileAccess access)
    {
        const QFileInfo info(target);
        // The new file's name must fit where the target's longest name does.
        QString name = info.fileName();
        // Counted in encoded bytes, not characters. With 200 bytes of name, the leading dot, the 5
        // of NewFileMark and at most 7 base-36 digits of a 32-bit number, the new name stays
        // within 213 bytes, under the usual limit of 255.
        while (QFile::encodeName(name).size() > 200)
            name.chop(1);
        FPrefix = info.absolutePath() + QStringLiteral("/.") + name + QLatin1String(NewFileMark);
        const mode_t mode = access == TOxFileAccess::Shared ? 0666 : 0600;
        // Unnamed until it is put in place, so that a process killed while
        // writing leaves nothing behind; named at once where the file system
        // has no unnamed files.
        FHandle = ::open(QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        // These three errors mean that unnamed files cannot be had here, and the loop below makes
        // a named one; any other, such as a missing folder, is final.
        if (FHandle < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            Fail(target, SystemErrorText(errno));
        for (int attempt = 0; FHandle < 0; ++attempt) {
            FPath = NewName();
            FHandle = ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (FHandle < 0 && (errno != EEXIST || attempt == 100)) {
                const int error = errno;
                FPath.clear();
                Fail(target, SystemErrorText(error));
            }
        }
        struct stat old;
        // The mode given to open is cut by the umask but the one given to fchmod is not: with
        // umask 022 a new Shared file gets 0644, while one replacing a 0664 file gets 0664 again.
        if (access != TOxFileAccess::OwnerOnly && ::stat(QFile::encodeName(target).constData(), &old) == 0
            && S_ISREG(old.st_mode)) {
            ::fchmod(FHandle, old.st_mode & 07777);
            // Kept where allowed; the mode still holds where it is not.
            if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid())
                && ::fchown(FHandle, old.st_uid, old.st_gid) != 0) { }
        }
    }

    ~TOxNewFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
        if (!FPath.isEmpty())
            ::unlink(QFile::encodeName(FPath).constData());
    }

    TOxNewFile(const TOxNewFile&) = delete;
    TOxNewFile& operator=(const TOxNewFile&) = delete;

    int Handle() const { return FHandle; }

    void PutInPlace(const QString& target)
    {
        // Synced before the rename, or a crash could leave the target's name on a file whose
        // content never reached the disk.
        if (::fsync(FHandle) != 0)
            Fail(target, SystemErrorText(errno));
        if (FPath.isEmpty())
            GiveName(target);
        // The handle is given up before the result is looked at, so that the destructor cannot
        // close it a second time; on Linux the descriptor is gone even after EINTR.
        const int closed = ::close(FHandle);
        FHandle = -1;
        if (closed != 0 && errno != EINTR)
            Fail(target, SystemErrorText(errno));
        // FPath is cleared only once the rename worked: if it throws, the destructor still unlinks
        // the new file.
        OxReplaceFile(FPath, target);
        FPath.clear();
    }

private:
    QString NewName() const { return FPrefix + QString::number(QRandomGenerator::global()->generate(), 36); }

    // The unnamed file gets a name beside the target, through its entry in
    // /proc (no privilege needed), else through its descriptor.
    void GiveName(const QString& target)
    {
        const QByteArray entry = "/proc/self/fd/" + QByteArray::number(FHandle);
        for (int attempt = 0;; ++attempt) {
            FPath = NewName();
            const QByteArray path = QFile::encodeName(FPath);
            // linkat refuses a name that exists, so it cannot replace the target itself; the file
            // gets a passing name here and the rename does the replacing. AT_SYMLINK_FOLLOW is
            // needed because the /proc entry is a symbolic link.
            if (::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0
                || (errno != EEXIST && ::linkat(FHandle, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0))
                return;
            if (errno != EEXIST || attempt == 100) {
                const int error = errno;
                FPath.clear();
                Fail(target, SystemErrorText(error));
            }
        }
    }

    QString FPrefix;
    QString FPath;
    int FHandle = -1;
};

// What a writer answers when it could not make its content.
constexpr int ContentNotMade = -1;

// A symbolic link keeps linking: what it names is replaced.
QString ReplacedPath(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.isSymLink() ? info.symLinkTarget() : fileName;
}

void WriteWith(const QString& fileName, TOxFileAccess access, const std::function<int(int handle)>& write)
{
    const QString target = ReplacedPath(fileName);
    TOxNewFile file(target, access);
    // errno values are positive, so ContentNotMade (-1) cannot be taken for one. Throwing here
    // skips PutInPlace and leaves the old file as it was.
    if (const int error = write(file.Handle()))
        Fail(fileName,
            error == ContentNotMade ? QStringLiteral("The content could not be made.") : SystemErrorText(error));
    file.PutInPlace(target);
}

template <typename Content>
bool TryWrite(const QString& fileName, const Content& content, TOxFileAccess access, QString* error)
{
    // Only EFCreateError becomes false; other exceptions from the writer pass through to the
    // caller.
    try {
        OxWriteWholeFile(fileName, content, access);
        return true;
    } catch (const EFCreateError& failure) {
        if (error)
            *error = failure.Message();
        return false;
    }
}

} // namespace

void OxWriteWholeFile(const QString& fileName, const QByteArray& bytes, TOxFileAccess access)
{
    WriteWith(fileName, access, [&](int handle) { return WriteAll(handle, bytes.constData(), bytes.size()); });
}

void OxWriteWholeFile(const QString& fileName, const TOxWholeFileWriter& writer, TOxFileAccess access)
{
    WriteWith(fileName, access, [&](int handle) {
        TOxWholeFileDevice device(handle);
        const bool made = writer(device);
        // Asked before the writer's answer, so that a full disk is reported with the system's
        // reason even when the writer answered false because of it.
        if (device.Error() != 0)
            return device.Error();
        return made ? 0 : ContentNotMade;
    });
}

bool OxTryWriteWholeFile(const QString& fileName, const QByteArray& bytes, TOxFileAccess access, QString* error)
{
    return TryWrite(fileName, bytes, access, error);
}

bool OxTryWriteWholeFile(
    const QString& fileName, const TOxWholeFileWriter& writer, TOxFileAccess access, QString* error)
{
    return TryWrite(fileName, writer, access, error);
}

void OxReplaceFile(const QString& writtenFile, const QString& fileName)
{
    if (std::rename(QFile::encodeName(writtenFile).constData(), QFile::encodeName(fileName).constData()) != 0)
        Fail(fileName, SystemErrorText(errno));
    // The rename itself is on the disk only once the folder is.
    SyncFolderOf(fileName);
}

void OxRemoveUnfinishedWrites(const QString& folder)
{
    // Matches ".data.txt.new-1x9k" but not "data.new-1", which lacks the leading dot. The digits
    // are the lower-case base 36 that NewName writes.
    static const QRegularExpression newFile(QStringLiteral("^\\..+")
        + QRegularExpression::escape(QLatin1String(NewFileMark)) + QStringLiteral("[0-9a-z]+$"));
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!entry.isSymLink() && newFile.match(entry.fileName()).hasMatch())
            ::unlink(QFile::encodeName(entry.filePath()).constData());
}

TOxFileLock::TOxFileLock(const QString& lockPath, const QString& lockedPath, int timeoutMs, int mode)
{
    const auto expanded = [](const QString& path) { return QFileInfo(path).absoluteFilePath(); };
    FHandle = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, mode_t(mode));
    if (FHandle < 0) {
        const int error = errno;
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(expanded(lockPath), SystemErrorText(error)));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polled without blocking, because flock has no timeout of its own: one try at least, then
    // another every 2 ms until the deadline. With timeoutMs 0 the first refusal already throws.
    while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close and the calls after it can change errno. The handle is closed by
        // hand before the throw, as a throwing constructor runs no destructor.
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(FHandle);
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                                  .arg(expanded(lockedPath),
                                      error == EWOULDBLOCK ? QStringLiteral("The file is in use by another process.")
                                                           : SystemErrorText(error)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Closing the descriptor drops the lock. The lock file stays, since removing it would let one
// process hold the old file while another locks a new one under the same name.
TOxFileLock::~TOxFileLock()
{
    ::close(FHandle);
}
