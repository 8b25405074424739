/*
 * Keeps uncommitted content encrypted in temporary files, or in memory when a copy is small
 * enough. A new file name comes from a function that first clears out leftovers of ended processes
 * and takes this process's lock in the folder. The stream then writes a random header and XORs
 * content with a key stream derived from that header and the content position, so reads, writes
 * and seeks work at any offset. One process-wide key serves the streams, and one atomic counter
 * bounds the bytes held in memory. Files can be read back only by the process that wrote them,
 * since the key is never stored.
 */
#include "OxUCvPendingContent.h"

#include "OxUCryptEngine.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {

// KeyStreamChunk has to stay a multiple of this, because Apply rounds its key stream up to whole
// blocks and resumes on a block boundary.
constexpr qint64 CipherBlock = 16;
// Key stream made per call of the cipher.
constexpr qint64 KeyStreamChunk = 64 * 1024;

// The patterns in OxRemoveStalePendingContent spell out both prefixes again, so a change here has
// to be made there too.
const QString PendingPrefix = QStringLiteral("uncomcnt");
const QString LockPrefix = QStringLiteral("uncomlck");

// The process's key: AES-256 whose blocks of counter values make the key
// stream. It exists only in this process's memory.
class TPendingContentCipher {
public:
    // Built at the first call. If the constructor throws, nothing is kept and the next call tries
    // again.
    static TPendingContentCipher& Instance()
    {
        static TPendingContentCipher cipher;
        return cipher;
    }

    void Random(void* buffer, quint32 count)
    {
        const std::lock_guard lock(FLock);
        if (!FEngine.GenRandom(buffer, count))
            throw EOxCryptEngineException(
                QStringLiteral("No random bytes for the pending content: ") + OxSysErrorMessage(OxGetLastError()));
    }

    // Encrypts whole blocks in place.
    void EncryptBlocks(char* data, quint32 count)
    {
        // The engine and key are shared by all streams of the process, so each use of them is
        // serialised here.
        const std::lock_guard lock(FLock);
        if (!FEngine.EncryptInPlace(data, count, count, *FKey, nullptr, false, 0))
            throw EOxCryptEngineException(
                QStringLiteral("The pending content cannot be encrypted: ") + OxSysErrorMessage(OxGetLastError()));
    }

private:
    TPendingContentCipher()
    {
        FKey = FEngine.GenerateKey(nullptr, CALG_AES_256, 0);
        // ECB encrypts each counter block independently of the others. A chained mode would make
        // the key stream depend on the blocks before it, and a read from the middle of a file
        // would no longer decrypt.
        const quint32 mode = CRYPT_MODE_ECB;
        if (!FKey || !FKey->SetParam(KP_MODE, &mode))
            throw EOxCryptEngineException(
                QStringLiteral("No key for the pending content: ") + OxSysErrorMessage(OxGetLastError()));
    }

    // Guards the engine and the key. FKey is declared after FEngine so that it is destroyed first.
    std::mutex FLock;
    TOxCryptEngine FEngine { true };
    std::unique_ptr<TOxCryptKey> FKey;
};

QString LockFileName(const QString& folder, qint64 pid)
{
    return JoinPath(folder, LockPrefix + QString::number(pid) + QStringLiteral(".lock"));
}

// The lock this process holds in each folder it wrote pending content to.
struct TProcessLock {
    // An entry counts only while this equals the current process id. A forked child inherits the
    // table but not the id, so it takes a lock of its own.
    pid_t Pid = 0;
    int Handle = -1;
};
std::mutex gProcessLocksLock;
QHash<QString, TProcessLock> gProcessLocks;

// Takes the folder's lock once per process, keyed by the folder without its trailing delimiter so
// both spellings share an entry. When the lock cannot be had nothing is recorded, and the next
// call tries again.
void TakeProcessLock(const QString& folder)
{
    const std::lock_guard lock(gProcessLocksLock);
    const QString key = ExcludeTrailingPathDelimiter(folder);
    const pid_t pid = ::getpid();
    const auto found = gProcessLocks.constFind(key);
    if (found != gProcessLocks.constEnd() && found->Pid == pid)
        return;
    // Runs while gProcessLocksLock is held, so the clean-up must not take that mutex itself.
    OxRemoveStalePendingContent(folder);
    // Held until the process ends: its end, however it comes, frees it.
    const int handle
        = ::open(QFile::encodeName(LockFileName(folder, pid)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle >= 0 && ::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        ::close(handle);
        return;
    }
    if (handle >= 0)
        gProcessLocks.insert(key, { pid, handle });
}

// Whether the process that wrote with this id still runs: it holds its lock.
bool ProcessRuns(const QString& folder, qint64 pid)
{
    // Opened without O_CREAT, so that asking about a process never makes a lock file for it. No
    // file means no running process.
    const int handle = ::open(QFile::encodeName(LockFileName(folder, pid)).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    // The owner holds an exclusive lock, so a shared request is refused with EWOULDBLOCK while it
    // lives. Shared requests do not refuse each other, so two processes probing at once do not
    // mistake one another for the owner. The close below drops a lock gained by the probe.
    const bool held = ::flock(handle, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(handle);
    return held;
}

} // namespace

// The header goes through the base class's Read and Write because it is stored as it is. In both
// branches the file ends up just behind the header, at content position 0.
TOxPendingContentStream::TOxPendingContentStream(const QString& fileName, quint32 mode)
    : TOxFileStream(fileName, mode == fmCreate ? 0600 : 0, mode)
{
    if (mode == fmCreate) {
        TPendingContentCipher::Instance().Random(FNonce, HeaderSize);
        if (TOxFileStream::Write(FNonce, HeaderSize) != HeaderSize)
            throw EWriteError(QStringLiteral("Cannot write the pending content file \"%1\".").arg(fileName));
        return;
    }
    if (TOxFileStream::Seek(0, soBeginning) != 0 || TOxFileStream::Read(FNonce, HeaderSize) != HeaderSize)
        throw EReadError(QStringLiteral("\"%1\" holds no pending content.").arg(fileName));
}

// XOR is its own inverse, so the same call encrypts and decrypts. For position 20 and count 10,
// firstBlock is 1, skip is 4 and blocks is (4 + 10 + 15) / 16 = 1, so data[0] meets byte 4 of the
// second key stream block.
void TOxPendingContentStream::Apply(char* data, qint64 count, qint64 position) const
{
    QByteArray keyStream;
    qint64 done = 0;
    while (done < count) {
        const qint64 at = position + done;
        const qint64 firstBlock = at / CipherBlock;
        const qint64 skip = at % CipherBlock;
        // Counting skip against the chunk keeps the key stream at 64 KB or less. When more rounds
        // follow, they start on a block boundary with skip 0.
        const qint64 take = qMin(count - done, KeyStreamChunk - skip);
        const qint64 blocks = (skip + take + CipherBlock - 1) / CipherBlock;
        keyStream.resize(blocks * CipherBlock);
        // The header's first 8 bytes stay fixed in each block, and the last 8 are a big-endian
        // start value to which the block number is added, wrapping as unsigned arithmetic does.
        const quint64 counter = qFromBigEndian<quint64>(FNonce + 8);
        for (qint64 b = 0; b < blocks; ++b) {
            char* block = keyStream.data() + b * CipherBlock;
            std::memcpy(block, FNonce, 8);
            qToBigEndian<quint64>(counter + quint64(firstBlock + b), block + 8);
        }
        TPendingContentCipher::Instance().EncryptBlocks(keyStream.data(), quint32(keyStream.size()));
        for (qint64 k = 0; k < take; ++k)
            data[done + k] ^= keyStream[skip + k];
        done += take;
    }
}

qint64 TOxPendingContentStream::Read(void* buffer, qint64 count)
{
    // Taken before the read moves the position, since the key stream depends on where the bytes
    // begin.
    const qint64 position = Seek(0, soCurrent);
    const qint64 read = TOxFileStream::Read(buffer, count);
    if (read > 0)
        Apply(static_cast<char*>(buffer), read, position);
    return read;
}

qint64 TOxPendingContentStream::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return TOxFileStream::Write(buffer, count);
    const qint64 position = Seek(0, soCurrent);
    // The caller's buffer is const and must stay readable, so a copy is encrypted.
    QByteArray sealed(static_cast<const char*>(buffer), count);
    Apply(sealed.data(), count, position);
    return TOxFileStream::Write(sealed.constData(), count);
}

// Callers see positions without the header: content offset 0 is file offset 16. Only an offset
// from the beginning is shifted on the way in, as the other origins are relative already, but the
// result is always shifted back.
qint64 TOxPendingContentStream::Seek(qint64 offset, TOxSeekOrigin origin)
{
    const qint64 target = TOxFileStream::Seek(origin == soBeginning ? offset + HeaderSize : offset, origin);
    return target - HeaderSize;
}

void TOxPendingContentStream::SetSize(qint64 newSize)
{
    TOxFileStream::SetSize(newSize + HeaderSize);
}

namespace {

// The sum of the sizes of all set TOxPendingContentBytes, plus reservations for reads still under
// way.
std::atomic<qint64> gPendingBytesHeld { 0 };

} // namespace

// The share of the budget moves along with the bytes, so the counter stays as it is. The source
// becomes unset and its destructor gives nothing back.
TOxPendingContentBytes::TOxPendingContentBytes(TOxPendingContentBytes&& other) noexcept
    : FBytes(std::move(other.FBytes))
    , FSet(std::exchange(other.FSet, false))
{
    other.FBytes.clear();
}

TOxPendingContentBytes& TOxPendingContentBytes::operator=(TOxPendingContentBytes&& other) noexcept
{
    // Without this test, assigning an object to itself would clear its bytes.
    if (this != &other) {
        Clear();
        FBytes = std::move(other.FBytes);
        FSet = std::exchange(other.FSet, false);
        other.FBytes.clear();
    }
    return *this;
}

bool TOxPendingContentBytes::TryRead(TOxStream& source, qint64 count)
{
    if (count < 0 || count > ItemLimit)
        return false;
    // The bytes are reserved before they are read, so parallel readers cannot pass the limit
    // together. A failed exchange reloads held and the limit is tested again: with 67,000,000
    // held, 200,000 more would exceed 67,108,864 and is turned down.
    qint64 held = gPendingBytesHeld.load();
    do {
        if (held + count > ProcessLimit)
            return false;
    } while (!gPendingBytesHeld.compare_exchange_weak(held, held + count));
    // Read into a local array so that a failure leaves the earlier content alone; only the
    // reservation is given back.
    QByteArray bytes;
    try {
        bytes.resize(count);
        if (count > 0)
            source.ReadBuffer(bytes.data(), count);
    } catch (...) {
        gPendingBytesHeld -= count;
        throw;
    }
    // Gives back the share of the earlier content; the new share was reserved above. A count of 0
    // still ends as set, with empty bytes.
    Clear();
    FBytes = std::move(bytes);
    FSet = true;
    return true;
}

void TOxPendingContentBytes::Clear()
{
    if (!FSet)
        return;
    gPendingBytesHeld -= FBytes.size();
    FBytes.clear();
    FSet = false;
}

qint64 TOxPendingContentBytes::HeldInProcess()
{
    return gPendingBytesHeld.load();
}

QString OxNewPendingContentFile(const QString& folder)
{
    // The lock comes before the file, because a file whose process holds no lock counts as left
    // behind.
    TakeProcessLock(folder);
    return CreateTempFileName(folder, PendingPrefix + QString::number(::getpid()) + QLatin1Char('-'));
}

void OxRemoveStalePendingContent(const QString& folder)
{
    try {
        static const QRegularExpression ownedName(QStringLiteral("^uncomcnt(\\d+)-"));
        const QDir dir(folder);
        const qint64 ownPid = ::getpid();
        QHash<qint64, bool> running;
        const auto runs = [&](qint64 pid) {
            // Answered without a probe, because TakeProcessLock calls this before its own lock
            // exists.
            if (pid == ownPid)
                return true;
            const auto known = running.constFind(pid);
            // Each process is probed once and the answer kept, so its content files and its lock
            // file are judged alike.
            return known != running.constEnd() ? *known : *running.insert(pid, ProcessRuns(folder, pid));
        };
        for (const QString& name :
            dir.entryList({ PendingPrefix + QStringLiteral("*.tmp") }, QDir::Files | QDir::System)) {
            const QRegularExpressionMatch match = ownedName.match(name);
            // A name without a process is of the older kind, held in clear.
            if (!match.hasMatch() || !runs(match.captured(1).toLongLong()))
                QFile::remove(dir.filePath(name));
        }
        static const QRegularExpression lockName(QStringLiteral("^uncomlck(\\d+)\\.lock$"));
        for (const QString& name : dir.entryList({ LockPrefix + QStringLiteral("*.lock") }, QDir::Files)) {
            const QRegularExpressionMatch match = lockName.match(name);
            if (match.hasMatch() && !runs(match.captured(1).toLongLong()))
                QFile::remove(dir.filePath(name));
        }
    } catch (...) {
        // Tidying up never stops the work it comes before.
    }
}
