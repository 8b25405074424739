#include "OxSqlite.h"

#include "OxSqliteBackground.h"
#include "OxUtf8.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <openssl/crypto.h>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

EOxSqliteError::EOxSqliteError(
    int extendedErrorCode, const QString& message, const QString& fileName, const QString& reason)
    : FExtendedErrorCode(extendedErrorCode)
    , FMessage(message)
    , FFileName(fileName)
    , FReason(reason)
    , FUtf8(message.toUtf8())
{
}

namespace {

int OpenFlagsFor(TOxSqliteOpenFlags flags, const QString& fileName)
{
    if (flags.testFlag(sofReadOnly) && (flags.testFlag(sofReadWrite) || flags.testFlag(sofCreate)))
        throw EOxSqliteError(SQLITE_MISUSE,
            QStringLiteral("Cannot open database \"%1\": read-only together with read-write or create").arg(fileName));
    // Extended codes tell a caller SQLITE_CONSTRAINT_UNIQUE from other constraint failures.
    int result = SQLITE_OPEN_EXRESCODE;
    if (flags.testFlag(sofReadOnly))
        result |= SQLITE_OPEN_READONLY;
    else
        result |= SQLITE_OPEN_READWRITE;
    if (flags.testFlag(sofCreate))
        result |= SQLITE_OPEN_CREATE;
    if (flags.testFlag(sofOneThreadAtATime))
        result |= SQLITE_OPEN_NOMUTEX;
    return result;
}

// Every page split asks for two blocks of about a page and gives them back at
// its end. In a process whose heap is full of small freed blocks (the objects
// of a big commit), each such request first sorts all of those, which made
// the heap a fifth of a bulk write. The blocks of that size come back here and
// serve the next request; all other sizes go straight to the heap.
class TOxSqliteBlockReuse {
public:
    static void Install()
    {
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &FHeap) != SQLITE_OK)
            return;
        static sqlite3_mem_methods methods = { Malloc, Free, Realloc, Size, Roundup, Init, Shutdown, nullptr };
        if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK)
            FHeap = {};
    }

private:
    static constexpr int MinSize = 1024;
    static constexpr int MaxSize = 72 * 1024;
    static constexpr int SlotCount = 16;

    struct TBlock {
        void* Memory;
        int Size;
    };

    static void* Malloc(int size)
    {
        if (size >= MinSize && size <= MaxSize) {
            std::lock_guard lock(FLock);
            // A block at most a quarter bigger than asked: a small request
            // does not keep a big block.
            for (int i = FCount - 1; i >= 0; --i)
                if (FBlocks[i].Size >= size && FBlocks[i].Size - size <= size / 4) {
                    void* memory = FBlocks[i].Memory;
                    std::copy(FBlocks + i + 1, FBlocks + FCount, FBlocks + i);
                    --FCount;
                    return memory;
                }
        }
        return FHeap.xMalloc(size);
    }

    static void Free(void* memory)
    {
        if (memory == nullptr)
            return;
        const int size = FHeap.xSize(memory);
        if (size < MinSize || size > MaxSize) {
            FHeap.xFree(memory);
            return;
        }
        void* oldest = nullptr;
        {
            std::lock_guard lock(FLock);
            // The blocks of a closing page cache must not crowd out those of
            // the splits to come: the oldest makes room.
            if (FCount == SlotCount) {
                oldest = FBlocks[0].Memory;
                std::copy(FBlocks + 1, FBlocks + SlotCount, FBlocks);
                --FCount;
            }
            FBlocks[FCount++] = { memory, size };
        }
        if (oldest != nullptr)
            FHeap.xFree(oldest);
    }

    static void* Realloc(void* memory, int size) { return FHeap.xRealloc(memory, size); }
    static int Size(void* memory) { return FHeap.xSize(memory); }
    static int Roundup(int size) { return FHeap.xRoundup(size); }
    static int Init(void* data) { return FHeap.xInit(data); }

    static void Shutdown(void* data)
    {
        {
            std::lock_guard lock(FLock);
            while (FCount > 0)
                FHeap.xFree(FBlocks[--FCount].Memory);
        }
        FHeap.xShutdown(data);
    }

    static inline sqlite3_mem_methods FHeap {};
    static inline std::mutex FLock;
    static inline TBlock FBlocks[SlotCount] {};
    static inline int FCount = 0;
};

// Set before SQLite first starts, later calls being refused: its count of
// allocated memory, which nothing here reads, takes a process-wide lock on
// every allocation.
void ConfigureSqliteOnce()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        TOxSqliteBlockReuse::Install();
        return true;
    }();
    Q_UNUSED(configured);
}

// Debian's SQLite reads names that begin with "file:" as URIs, whose query
// can change how the database opens; a plain path never means that.
QByteArray PlainPathName(const QString& fileName)
{
    if (fileName.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QFile::encodeName(QStringLiteral("./") + fileName);
    return QFile::encodeName(fileName);
}

// The extended code of the connection's last failure when it belongs to rc.
int ErrorCodeOf(sqlite3* handle, int resultCode)
{
    const int extended = handle != nullptr ? sqlite3_extended_errcode(handle) : resultCode;
    return (extended & 0xff) == (resultCode & 0xff) ? extended : resultCode;
}

QString ErrorText(sqlite3* handle, int resultCode)
{
    // The connection's message belongs to its last failure; for a code that
    // did not come from there (a bind or a misuse) the generic text is right.
    if (handle != nullptr && sqlite3_extended_errcode(handle) == resultCode)
        return QString::fromUtf8(sqlite3_errmsg(handle));
    return QString::fromUtf8(sqlite3_errstr(resultCode));
}

QByteArray ReadFirstPage(const QString& fileName, int size);

} // namespace

// SQLCipher's own, from the amalgamation: the key spec of a keyed connection
// (what ATTACH and sqlcipher_export hand on), and its wiping free.
extern "C" void sqlcipherCodecGetKey(sqlite3* db, int database, void** key, int* size);
extern "C" void sqlcipher_free(void* memory, sqlite3_uint64 size);

namespace {

// Derived keys of the files this process opened, so that a second connection
// with the same password skips the key derivation (about 0.3 s). An entry
// holds SQLCipher's raw key with the salt it was derived with, never the
// password: the password is known again only by a keyed digest under a secret
// made for the process. Everything is wiped when the process ends.
class TDerivedKeys {
public:
    ~TDerivedKeys()
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (TEntry& entry : FEntries)
            Wipe(entry.KeySpec);
        Wipe(FSecret);
    }

    static void Wipe(QByteArray& bytes)
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        bytes.clear();
    }

    // x'<64 hex digits of the key>[<64 of the HMAC key>]<32 of the salt>'
    static bool IsKeySpec(const QByteArray& spec)
    {
        return (spec.size() == 99 || spec.size() == 163) && spec.startsWith("x'") && spec.endsWith('\'');
    }

    // The key spec ("x'<key><salt>'") of the file for that password, or
    // empty; salt is the file's first 16 bytes.
    QByteArray Find(const QString& file, const QByteArray& salt, const QByteArray& password)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const QByteArray tag = Tag(password);
        for (const TEntry& entry : FEntries)
            if (entry.File == file && entry.Salt == salt && entry.Tag == tag)
                return entry.KeySpec;
        return {};
    }

    void Add(const QString& file, const QByteArray& password, QByteArray keySpec)
    {
        if (!IsKeySpec(keySpec)) {
            Wipe(keySpec);
            return;
        }
        const QByteArray salt = QByteArray::fromHex(keySpec.mid(keySpec.size() - 33, 32));
        std::lock_guard<std::mutex> guard(FLock);
        // An entry of an older file of that name (another salt) is of no use.
        for (qsizetype i = FEntries.size() - 1; i >= 0; --i) {
            if (FEntries[i].File == file && (FEntries[i].Salt != salt || FEntries[i].Tag == Tag(password))) {
                Wipe(FEntries[i].KeySpec);
                FEntries.removeAt(i);
            }
        }
        FEntries.append({ file, salt, Tag(password), keySpec });
        Wipe(keySpec);
    }

    void Remove(const QString& file, const QByteArray& password)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const QByteArray tag = Tag(password);
        for (qsizetype i = FEntries.size() - 1; i >= 0; --i) {
            if (FEntries[i].File == file && FEntries[i].Tag == tag) {
                Wipe(FEntries[i].KeySpec);
                FEntries.removeAt(i);
            }
        }
    }

private:
    struct TEntry {
        QString File;
        QByteArray Salt;
        QByteArray Tag;
        QByteArray KeySpec;
    };

    QByteArray Tag(const QByteArray& password)
    {
        if (FSecret.isEmpty()) {
            FSecret.resize(32);
            QRandomGenerator::system()->generate(
                reinterpret_cast<quint32*>(FSecret.data()), reinterpret_cast<quint32*>(FSecret.data() + 32));
        }
        return QMessageAuthenticationCode::hash(password, FSecret, QCryptographicHash::Sha256);
    }

    std::mutex FLock;
    QList<TEntry> FEntries;
    QByteArray FSecret;
};

TDerivedKeys& DerivedKeys()
{
    static TDerivedKeys keys;
    return keys;
}

} // namespace

struct TOxSqliteKey::TSpec {
    QByteArray Spec;
    ~TSpec() { TDerivedKeys::Wipe(Spec); }
};

namespace {

// The key spec of a keyed connection, as SQLCipher hands it on; before the
// key is derived that is the password itself, which is not answered.
QByteArray CodecKeySpec(sqlite3* handle, const QByteArray& password)
{
    void* derived = nullptr;
    int derivedSize = 0;
    sqlcipherCodecGetKey(handle, 0, &derived, &derivedSize);
    if (derived == nullptr)
        return {};
    QByteArray spec(static_cast<const char*>(derived), derivedSize);
    sqlcipher_free(derived, sqlite3_uint64(derivedSize));
    if (spec == password || !TDerivedKeys::IsKeySpec(spec))
        TDerivedKeys::Wipe(spec);
    return spec;
}

QString KeyFileName(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Keyed before anything reads the file; reading the schema then proves the
// key, because every page is authenticated: a wrong key fails on page 1
// before anything could be written.
int KeyAndReadSchema(sqlite3* handle, const QByteArray& key)
{
    int rc = sqlite3_key(handle, key.constData(), int(key.size()));
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    return rc;
}

// Every page read from the disk is authenticated and decrypted again, so a
// larger page cache saves more than with a plain file.
void FinishKeying(sqlite3* handle, const QString& fileName, int rc)
{
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw EOxSqliteError(
            rc, QStringLiteral("Cannot open database \"%1\": %2").arg(fileName, ErrorText(handle, rc)));
}

// Keys the connection with the password, through the derived key of an
// earlier connection where there is one (tried only when useKnownKey). Answers
// false when that known key did not open the file: the caller opens the file
// again and keys it from the password.
bool ApplyKey(sqlite3* handle, const QString& fileName, const QString& password, bool useKnownKey)
{
    QByteArray key = password.toUtf8();
    const QString file = KeyFileName(fileName);
    const QByteArray salt = useKnownKey ? ReadFirstPage(fileName, 16) : QByteArray();
    QByteArray keySpec = salt.size() == 16 ? DerivedKeys().Find(file, salt, key) : QByteArray();
    int rc = SQLITE_OK;
    if (!keySpec.isEmpty()) {
        rc = KeyAndReadSchema(handle, keySpec);
        TDerivedKeys::Wipe(keySpec);
        if (rc == SQLITE_NOTADB) {
            DerivedKeys().Remove(file, key);
            TDerivedKeys::Wipe(key);
            return false;
        }
    } else {
        rc = KeyAndReadSchema(handle, key);
        if (rc == SQLITE_OK) {
            QByteArray spec = CodecKeySpec(handle, key);
            if (!spec.isEmpty())
                DerivedKeys().Add(file, key, spec);
        }
    }
    TDerivedKeys::Wipe(key);
    FinishKeying(handle, fileName, rc);
    return true;
}

// Lock releases within the process. A connection that finds the database
// busy waits for the next one instead of SQLite's back-off, whose sleeps grow
// to 100 ms: a foreground commit behind a string of short index transactions
// would sleep through every gap between them. Locks of other processes are
// not signalled, so the wait is also cut short every BusyStepMsecs.
struct TLockReleases {
    std::mutex Lock;
    std::condition_variable Released;
    quint64 Count = 0;
};

TLockReleases& LockReleases()
{
    static TLockReleases releases;
    return releases;
}

constexpr int BusyStepMsecs = 2;

// When a connection of a foreground thread last waited for a lock, on the
// clock of LockWaitClockMsecs; -1 when none ever did.
std::atomic<qint64> LastForegroundLockWait { -1 };
thread_local bool BackgroundThread = false;

qint64 LockWaitClockMsecs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

void NoteLockWait()
{
    if (!BackgroundThread)
        LastForegroundLockWait.store(LockWaitClockMsecs(), std::memory_order_relaxed);
}
// SQLite's own: the log is checkpointed once it holds this many pages.
constexpr int AutoCheckpointPages = 1000;

void SignalLockReleased()
{
    TLockReleases& releases = LockReleases();
    {
        std::lock_guard<std::mutex> guard(releases.Lock);
        ++releases.Count;
    }
    releases.Released.notify_all();
}

// Called by SQLite once a commit has released the write lock. It stands in
// for the automatic checkpoint, which uses the same hook.
int WalCommitted(void*, sqlite3* handle, const char* database, int pages)
{
    SignalLockReleased();
    if (pages >= AutoCheckpointPages)
        sqlite3_wal_checkpoint(handle, database);
    return SQLITE_OK;
}

int ProgressCallback(void* context)
{
    const auto* handler = static_cast<const std::function<bool()>*>(context);
    return (*handler)() ? 1 : 0;
}

} // namespace

namespace {

// The first page of the file, read through a connection that reads nothing
// else: SQLite's file layer keeps a file descriptor open until the process
// holds no lock on the file, where a plain close() would drop them all.
QByteArray ReadFirstPage(const QString& fileName, int size)
{
    // Often the process's first use of SQLite: its settings go in before it starts.
    ConfigureSqliteOnce();
    sqlite3* handle = nullptr;
    QByteArray bytes;
    if (sqlite3_open_v2(PlainPathName(fileName).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_file* file = nullptr;
        sqlite3_int64 fileSize = 0;
        if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file != nullptr
            && file->pMethods != nullptr && file->pMethods->xFileSize(file, &fileSize) == SQLITE_OK) {
            bytes.resize(int(std::min<sqlite3_int64>(size, fileSize)));
            const int rc = file->pMethods->xRead(file, bytes.data(), int(bytes.size()), 0);
            if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
                bytes.clear();
        }
    }
    sqlite3_close_v2(handle);
    return bytes;
}

// An encrypted file is random from byte 16 on (its first 16 bytes are the
// salt). A plain one keeps the fixed fields of SQLite's header, or, when
// those are damaged too, its schema's text in the clear.
bool LooksPlain(const QByteArray& page)
{
    static const QByteArray magic("SQLite format 3", 16);
    if (page.startsWith(magic))
        return true;
    const auto byte = [&](int at) { return at < page.size() ? uchar(page.at(at)) : 0; };
    const bool versions = (byte(18) == 1 || byte(18) == 2) && (byte(19) == 1 || byte(19) == 2);
    if (versions && byte(21) == 64 && byte(22) == 32 && byte(23) == 32)
        return true;
    return page.contains("CREATE TABLE ");
}

} // namespace

bool OxSqliteFileIsEncrypted(const QString& fileName)
{
    const QByteArray page = ReadFirstPage(fileName, 4096);
    return !page.isEmpty() && !LooksPlain(page);
}

namespace {

constexpr quint32 WalMagic = 0x377f0682;
constexpr int WalHeaderSize = 32;
constexpr int WalFrameHeaderSize = 24;

struct TLogChecksum {
    quint32 S0 = 0;
    quint32 S1 = 0;
    bool operator==(const TLogChecksum&) const = default;
};

// SQLite's log checksum: pairs of 32-bit words in the byte order the log's
// magic number names, each sum running on from the other.
TLogChecksum LogChecksum(bool bigEndian, const uchar* data, int size, TLogChecksum sum)
{
    for (int i = 0; i + 8 <= size; i += 8) {
        const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        sum.S0 += x0 + sum.S1;
        sum.S1 += x1 + sum.S0;
    }
    return sum;
}

TLogChecksum StoredChecksum(const uchar* at)
{
    return { qFromBigEndian<quint32>(at), qFromBigEndian<quint32>(at + 4) };
}

bool ValidPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

struct TLogLayout {
    bool BigEndian = false;
    int PageSize = 0;
    QByteArray Salts;
    TLogChecksum Seed;
    bool HeaderValid = false;
};

// A frame is its writer's when its salts are the log's and its checksum
// runs on from the checksum before it.
bool FrameIsGenuine(const TLogLayout& layout, const uchar* frame, TLogChecksum before)
{
    if (qFromBigEndian<quint32>(frame) == 0
        || QByteArray::fromRawData(reinterpret_cast<const char*>(frame) + 8, 8) != layout.Salts)
        return false;
    TLogChecksum sum = LogChecksum(layout.BigEndian, frame, 8, before);
    sum = LogChecksum(layout.BigEndian, frame + WalFrameHeaderSize, layout.PageSize, sum);
    return sum == StoredChecksum(frame + 16);
}

// The layout of the log. With a damaged header, the one under which the
// first frames are genuine; none (page size 0) when nothing fits.
TLogLayout LogLayout(const QByteArray& start)
{
    TLogLayout layout;
    const auto* header = reinterpret_cast<const uchar*>(start.constData());
    const quint32 magic = qFromBigEndian<quint32>(header);
    const quint32 pageSize = qFromBigEndian<quint32>(header + 8);
    layout.Seed = StoredChecksum(header + 24);
    if ((magic & ~1u) == WalMagic && qFromBigEndian<quint32>(header + 4) == 3007000 && ValidPageSize(pageSize)
        && LogChecksum(magic & 1, header, 24, {}) == layout.Seed) {
        layout.BigEndian = magic & 1;
        layout.PageSize = int(pageSize);
        layout.Salts = start.mid(16, 8);
        layout.HeaderValid = true;
        return layout;
    }
    layout.Salts = start.mid(WalHeaderSize + 8, 8);
    for (const bool bigEndian : { true, false }) {
        for (quint32 size = 512; size <= 65536; size *= 2) {
            const qsizetype frameSize = WalFrameHeaderSize + size;
            if (start.size() < WalHeaderSize + 2 * frameSize)
                break;
            TLogLayout candidate = layout;
            candidate.BigEndian = bigEndian;
            candidate.PageSize = int(size);
            const uchar* first = header + WalHeaderSize;
            if (FrameIsGenuine(candidate, first + frameSize, StoredChecksum(first + 16)))
                return candidate;
        }
    }
    layout.PageSize = 0;
    return layout;
}

TOxSqliteLogCheck ReadLogOnce(const QString& logFileName)
{
    TOxSqliteLogCheck check;
    check.LogFileName = logFileName;
    QFile log(logFileName);
    if (!log.exists()) {
        check.Checked = true;
        return check;
    }
    if (!log.open(QIODevice::ReadOnly))
        return check;
    check.Checked = true;
    const QByteArray start = log.read(WalHeaderSize + 2 * (WalFrameHeaderSize + 65536));
    // A log cut inside its header holds no commit.
    if (start.size() < WalHeaderSize + WalFrameHeaderSize)
        return check;
    const TLogLayout layout = LogLayout(start);
    if (layout.PageSize == 0) {
        // Nothing in it can be read as a frame: recovery finds nothing either.
        check.FirstBadFrame = layout.HeaderValid ? -1 : 0;
        return check;
    }
    const qsizetype frameSize = WalFrameHeaderSize + layout.PageSize;
    log.seek(WalHeaderSize);
    QByteArray frame(frameSize, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const uchar*>(frame.constData());
    bool recovering = layout.HeaderValid;
    if (!recovering)
        check.FirstBadFrame = 0;
    bool badFrameCommits = false;
    TLogChecksum running = layout.Seed;
    TLogChecksum before = layout.Seed;
    while (log.read(frame.data(), frameSize) == frameSize) {
        ++check.Frames;
        const bool commit = qFromBigEndian<quint32>(bytes + 4) != 0;
        if (recovering) {
            if (FrameIsGenuine(layout, bytes, running)) {
                running = StoredChecksum(bytes + 16);
                if (commit)
                    ++check.KeptCommits;
            } else {
                recovering = false;
                check.FirstBadFrame = check.Frames;
                badFrameCommits = commit;
            }
        } else if (commit && FrameIsGenuine(layout, bytes, before)) {
            ++check.LostCommits;
        }
        before = StoredChecksum(bytes + 16);
    }
    // A failing commit frame with nothing genuine after it is a torn tail.
    if (check.LostCommits > 0 && badFrameCommits)
        ++check.LostCommits;
    return check;
}

} // namespace

QString TOxSqliteLogCheck::Text() const
{
    if (!Checked)
        return QStringLiteral("the write-ahead log \"%1\" was not checked").arg(LogFileName);
    if (!Damaged())
        return QStringLiteral("the write-ahead log holds %1 committed transactions").arg(KeptCommits);
    const QString where
        = FirstBadFrame == 0 ? QStringLiteral("its header") : QStringLiteral("frame %1").arg(FirstBadFrame);
    return QStringLiteral("the write-ahead log is damaged at %1: recovery would drop %2 committed transactions "
                          "written after it (and keep %3)")
        .arg(where)
        .arg(LostCommits)
        .arg(KeptCommits);
}

namespace {

// Reads the log, again where it looked damaged: another process may be
// appending, and a frame read while it was written fails once and is whole
// when read again. Damage stays where it is.
TOxSqliteLogCheck CheckLog(const QString& databaseFileName)
{
    const QString logFileName = databaseFileName + QStringLiteral("-wal");
    TOxSqliteLogCheck check = ReadLogOnce(logFileName);
    for (int attempt = 0; attempt < 5 && check.Damaged(); ++attempt) {
        QThread::msleep(50);
        const TOxSqliteLogCheck again = ReadLogOnce(logFileName);
        if (again.FirstBadFrame == check.FirstBadFrame && again.Damaged())
            return again;
        check = again;
    }
    return check;
}

// The files this process has connections to, by their path with the folder
// resolved, so that two spellings of one file count as one.
struct TProcessConnections {
    std::mutex Lock;
    QHash<QString, int> Count;
    std::function<void(const TOxSqliteDamagedLog&)> OnDamagedLog;
};

TProcessConnections& ProcessConnections()
{
    static TProcessConnections connections;
    return connections;
}

QString ConnectionKey(const QString& fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(":memory:"))
        return QString();
    const QFileInfo info(fileName);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// Whether another process has the database open: SQLite holds a shared
// lock on a byte of the shared-memory file for as long as a connection
// lives. Then its log is not recovered when this process connects.
bool OpenInAnotherProcess(const QString& databaseFileName)
{
    const int fd
        = ::open(QFile::encodeName(databaseFileName + QStringLiteral("-shm")).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Next to the log, named after the time, never over an earlier copy.
QString CopyLogAside(const QString& logFileName)
{
    const QString base = logFileName + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString copy = base;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QStringLiteral("-%1").arg(n);
    return QFile::copy(logFileName, copy) ? copy : QString();
}

// Counts the connection; the first of the process checks the log before
// SQLite's recovery could drop committed transactions after a damaged
// frame, and keeps a copy of such a log.
std::shared_ptr<void> MarkOpened(const QString& fileName, std::optional<TOxSqliteDamagedLog>& damaged)
{
    const QString key = ConnectionKey(fileName);
    if (key.isEmpty())
        return nullptr;
    TProcessConnections& connections = ProcessConnections();
    std::lock_guard<std::mutex> guard(connections.Lock);
    if (connections.Count[key]++ == 0 && QFileInfo(fileName + QStringLiteral("-wal")).size() > 0
        && !OpenInAnotherProcess(fileName)) {
        const TOxSqliteLogCheck check = CheckLog(fileName);
        if (check.Damaged())
            damaged = TOxSqliteDamagedLog { fileName, CopyLogAside(check.LogFileName), check };
    }
    return std::shared_ptr<void>(nullptr, [key](void*) {
        TProcessConnections& connections = ProcessConnections();
        std::lock_guard<std::mutex> guard(connections.Lock);
        if (--connections.Count[key] <= 0)
            connections.Count.remove(key);
    });
}

void ReportDamagedLog(const TOxSqliteDamagedLog& damaged)
{
    std::function<void(const TOxSqliteDamagedLog&)> handler;
    {
        TProcessConnections& connections = ProcessConnections();
        std::lock_guard<std::mutex> guard(connections.Lock);
        handler = connections.OnDamagedLog;
    }
    if (handler)
        handler(damaged);
    else
        std::fprintf(stderr, "%s\n", damaged.Text().toLocal8Bit().constData());
}

} // namespace

TOxSqliteLogCheck OxSqliteCheckLog(const QString& databaseFileName)
{
    ConfigureSqliteOnce();
    TProcessConnections& connections = ProcessConnections();
    std::lock_guard<std::mutex> guard(connections.Lock);
    if (connections.Count.value(ConnectionKey(databaseFileName)) > 0) {
        TOxSqliteLogCheck unchecked;
        unchecked.LogFileName = databaseFileName + QStringLiteral("-wal");
        return unchecked;
    }
    return CheckLog(databaseFileName);
}

bool OxSqliteLogAwaitsRecovery(const QString& databaseFileName)
{
    ConfigureSqliteOnce();
    TProcessConnections& connections = ProcessConnections();
    std::lock_guard<std::mutex> guard(connections.Lock);
    return QFileInfo(databaseFileName + QStringLiteral("-wal")).size() > 0
        && connections.Count.value(ConnectionKey(databaseFileName)) == 0 && !OpenInAnotherProcess(databaseFileName);
}

QString TOxSqliteDamagedLog::Text() const
{
    const QString kept = CopyFileName.isEmpty()
        ? QStringLiteral("No copy of the log could be made.")
        : QStringLiteral("A copy of the log was kept as \"%1\".").arg(CopyFileName);
    return QStringLiteral("Database \"%1\": %2. They are lost when the database opens now. %3")
        .arg(DatabaseFileName, Check.Text(), kept);
}

void OxSqliteSetDamagedLogHandler(const std::function<void(const TOxSqliteDamagedLog&)>& handler)
{
    TProcessConnections& connections = ProcessConnections();
    std::lock_guard<std::mutex> guard(connections.Lock);
    connections.OnDamagedLog = handler;
}

void TOxSqliteDatabase::SetProgressHandler(int steps, const std::function<bool()>& handler)
{
    FProgressHandler = handler;
    if (handler)
        sqlite3_progress_handler(FHandle, steps, ProgressCallback, &FProgressHandler);
    else
        sqlite3_progress_handler(FHandle, 0, nullptr, nullptr);
}

TOxSqliteDatabase::TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags)
    : TOxSqliteDatabase(fileName, flags, QString())
{
}

TOxSqliteDatabase::TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags, const QString& password)
    : TOxSqliteDatabase(fileName, flags, password, nullptr)
{
}

TOxSqliteDatabase::TOxSqliteDatabase(const QString& fileName, TOxSqliteOpenFlags flags, const TOxSqliteKey& key)
    : TOxSqliteDatabase(fileName, flags, QString(), &key)
{
}

TOxSqliteKey TOxSqliteDatabase::DerivedKey() const
{
    TOxSqliteKey key;
    QByteArray spec = CodecKeySpec(FHandle, QByteArray());
    if (!spec.isEmpty()) {
        auto owned = std::make_shared<TOxSqliteKey::TSpec>();
        owned->Spec = spec;
        TDerivedKeys::Wipe(spec);
        key.FSpec = std::move(owned);
    }
    return key;
}

QByteArray TOxSqliteKey::KeyedSecret(const QByteArray& label) const
{
    if (!FSpec)
        return {};
    return QMessageAuthenticationCode::hash(label, FSpec->Spec, QCryptographicHash::Sha256);
}

QByteArray TOxSqliteDatabase::KeyedSecret(const QByteArray& label) const
{
    QByteArray spec = CodecKeySpec(FHandle, QByteArray());
    if (spec.isEmpty())
        return {};
    const QByteArray secret = QMessageAuthenticationCode::hash(label, spec, QCryptographicHash::Sha256);
    TDerivedKeys::Wipe(spec);
    return secret;
}

TOxSqliteDatabase::TOxSqliteDatabase(
    const QString& fileName, TOxSqliteOpenFlags flags, const QString& password, const TOxSqliteKey* key)
    : FFileName(fileName)
{
    ConfigureSqliteOnce();
    const int openFlags = OpenFlagsFor(flags, fileName);
    std::optional<TOxSqliteDamagedLog> damaged;
    FProcessMark = MarkOpened(fileName, damaged);
    if (damaged)
        ReportDamagedLog(*damaged);
    // A second pass only when the key an earlier connection derived did not
    // open the file.
    for (bool useKnownKey : { true, false }) {
        const int rc = sqlite3_open_v2(PlainPathName(fileName).constData(), &FHandle, openFlags, nullptr);
        if (rc != SQLITE_OK) {
            const QString reason = ErrorText(FHandle, rc);
            const EOxSqliteError error(
                rc, QStringLiteral("Cannot open database \"%1\": %2").arg(fileName, reason), fileName, reason);
            sqlite3_close_v2(FHandle);
            FHandle = nullptr;
            throw error;
        }
        try {
            // Reading the schema for the key waits for a lock like any read.
            SetBusyTimeout(DefaultBusyTimeout);
            sqlite3_wal_hook(FHandle, WalCommitted, nullptr);
            if (key != nullptr) {
                if (!key->FSpec)
                    throw EOxSqliteError(
                        SQLITE_NOTADB, QStringLiteral("Cannot open database \"%1\": no key").arg(fileName));
                FinishKeying(FHandle, fileName, KeyAndReadSchema(FHandle, key->FSpec->Spec));
            } else if (!password.isEmpty() && !ApplyKey(FHandle, fileName, password, useKnownKey)) {
                sqlite3_close_v2(FHandle);
                FHandle = nullptr;
                continue;
            }
            if (flags.testFlag(sofWal))
                EnableWal();
            return;
        } catch (...) {
            sqlite3_close_v2(FHandle);
            FHandle = nullptr;
            throw;
        }
    }
}

TOxSqliteDatabase::~TOxSqliteDatabase()
{
    FAlive.reset();
    // close_v2 waits for statements still alive instead of failing, so the
    // order in which owners go away cannot leak the connection.
    sqlite3_close_v2(FHandle);
}

bool TOxSqliteDatabase::IsReadOnly() const
{
    return sqlite3_db_readonly(FHandle, "main") == 1;
}

void TOxSqliteDatabase::SetBusyTimeout(int msecs)
{
    const int rc = msecs > 0 ? sqlite3_busy_handler(FHandle, BusyCallback, this)
                             : sqlite3_busy_handler(FHandle, nullptr, nullptr);
    if (rc != SQLITE_OK)
        RaiseError(rc, QStringLiteral("Cannot set the busy timeout"));
    FBusyTimeout = msecs;
}

int TOxSqliteDatabase::BusyCallback(void* context, int count)
{
    auto* database = static_cast<TOxSqliteDatabase*>(context);
    const qint64 now = MonotonicMsecs();
    if (count == 0)
        database->FBusySinceMsecs = now;
    NoteLockWait();
    const qint64 left = database->FBusyTimeout - (now - database->FBusySinceMsecs);
    if (left <= 0)
        return 0;
    TLockReleases& releases = LockReleases();
    std::unique_lock<std::mutex> guard(releases.Lock);
    const quint64 seen = releases.Count;
    releases.Released.wait_for(guard, std::chrono::milliseconds(std::min<qint64>(left, BusyStepMsecs)),
        [&] { return releases.Count != seen; });
    return 1;
}

qint64 TOxSqliteDatabase::MonotonicMsecs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

void OxSqliteMarkThreadBackground()
{
    BackgroundThread = true;
}

qint64 OxSqliteMsecsSinceForegroundLockWait()
{
    const qint64 last = LastForegroundLockWait.load(std::memory_order_relaxed);
    return last < 0 ? std::numeric_limits<qint64>::max() : LockWaitClockMsecs() - last;
}

bool TOxSqliteDatabase::WaitAfterBusy(qint64 startedMsecs) const
{
    NoteLockWait();
    if (MonotonicMsecs() - startedMsecs >= FBusyTimeout)
        return false;
    QThread::msleep(5);
    return true;
}

qint64 TOxSqliteDatabase::MaxValueLength() const
{
    return sqlite3_limit(FHandle, SQLITE_LIMIT_LENGTH, -1);
}

void TOxSqliteDatabase::SetMaxValueLength(qint64 bytes)
{
    sqlite3_limit(FHandle, SQLITE_LIMIT_LENGTH, int(std::clamp<qint64>(bytes, 0, std::numeric_limits<int>::max())));
}

QString TOxSqliteDatabase::JournalMode()
{
    TOxSqliteStatement statement(*this, QStringLiteral("PRAGMA journal_mode"));
    return statement.Step() ? statement.ColumnText(0).toLower() : QString();
}

void TOxSqliteDatabase::EnableWal()
{
    // SQLite answers the mode it is in rather than failing: an in-memory or
    // read-only database stays in its old mode, which must not pass silently.
    QString answer;
    RetryWhileBusy([&] {
        TOxSqliteStatement statement(*this, QStringLiteral("PRAGMA journal_mode=WAL"));
        answer = statement.Step() ? statement.ColumnText(0).toLower() : QString();
    });
    if (answer != QLatin1String("wal"))
        throw EOxSqliteError(SQLITE_ERROR,
            QStringLiteral("Database \"%1\" refused the WAL journal: it answered \"%2\"").arg(FFileName, answer),
            FFileName, QStringLiteral("the database refused the WAL journal"));
    FWal = true;
}

void TOxSqliteDatabase::Exec(const QString& sql)
{
    ReleaseHeldRead();
    char* message = nullptr;
    const int rc = sqlite3_exec(FHandle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message != nullptr ? QString::fromUtf8(message) : ErrorText(FHandle, rc);
        sqlite3_free(message);
        throw EOxSqliteError(ErrorCodeOf(FHandle, rc),
            QStringLiteral("Cannot run SQL on \"%1\": %2").arg(FFileName, text), FFileName, text);
    }
}

qint64 TOxSqliteDatabase::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(FHandle);
}

qint64 TOxSqliteDatabase::Changes() const
{
    return sqlite3_changes64(FHandle);
}

qint64 TOxSqliteDatabase::TotalChanges() const
{
    return sqlite3_total_changes64(FHandle);
}

quint32 TOxSqliteDatabase::DataVersion() const
{
    unsigned int version = 0;
    const int rc = sqlite3_file_control(FHandle, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (rc != SQLITE_OK)
        RaiseError(rc, QStringLiteral("Cannot read the data version"));
    return version;
}

bool TOxSqliteDatabase::InTransaction() const
{
    return sqlite3_get_autocommit(FHandle) == 0 && !FHeldRead;
}

namespace {

// The first copy of the log index header (see the WAL format), which every
// commit rewrites last: its iChange counts the log's transactions, mxFrame
// its frames, and the salts change when the log starts over.
constexpr int LogIndexHeaderSize = 48;
constexpr int LogIndexFramesOffset = 16;
// nBackfill of the checkpoint information after the header's two copies:
// the frames already copied into the database.
constexpr int LogIndexCopiedOffset = 96;

// In words, as the header is aligned and written; a copy torn by a commit
// under way differs from the one kept, which is what matters.
void CopyLogIndexHeader(const volatile unsigned char* index, unsigned char* into)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    const auto* words = reinterpret_cast<const volatile quint64*>(index);
    for (int i = 0; i < LogIndexHeaderSize / 8; ++i) {
        const quint64 word = words[i];
        std::memcpy(into + 8 * i, &word, 8);
    }
}

} // namespace

void TOxSqliteDatabase::SetHoldsReads(bool holds)
{
    FHoldsReads = holds;
    if (!holds)
        ReleaseHeldRead();
}

void TOxSqliteDatabase::ReleaseHeldRead()
{
    if (!FHeldRead)
        return;
    FHeldRead = false;
    if (sqlite3_get_autocommit(FHandle) != 0)
        return;
    // A read that wrote nothing ends alike either way; COMMIT leaves a
    // statement still reading its rows as it is.
    if (sqlite3_exec(FHandle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TOxSqliteDatabase::HeldReadCurrent() const
{
    if (MonotonicMsecs() - FHeldSinceMsecs >= HeldReadLimitMsecs)
        return false;
    unsigned char now[LogIndexHeaderSize];
    CopyLogIndexHeader(FLogIndex, now);
    return std::memcmp(now, FHeldHeader, LogIndexHeaderSize) == 0;
}

void TOxSqliteDatabase::ManageHeldRead(bool query)
{
    if (FHeldRead) {
        if (query && HeldReadCurrent())
            return;
        ReleaseHeldRead();
    }
    if (query && FHoldsReads && FWal)
        HoldRead();
}

void TOxSqliteDatabase::HoldRead()
{
    // Not inside a transaction of the caller's, and not while a statement
    // still reads: its snapshot may be older than the header read now.
    if (sqlite3_get_autocommit(FHandle) == 0 || sqlite3_txn_state(FHandle, nullptr) != SQLITE_TXN_NONE)
        return;
    // The application's thread turns its event loop all its life (or, in a
    // test, whenever it waits); another thread only while it runs one.
    const QThread* thread = QThread::currentThread();
    const QCoreApplication* application = QCoreApplication::instance();
    if (thread == nullptr || QAbstractEventDispatcher::instance() == nullptr
        || (thread->loopLevel() == 0 && (application == nullptr || application->thread() != thread)))
        return;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(FHandle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr
        || file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
        return;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || region == nullptr)
        return;
    FLogIndex = static_cast<const volatile unsigned char*>(region);
    // Read before the snapshot is taken: a commit in between makes the
    // next query take a new one, never miss it.
    CopyLogIndexHeader(FLogIndex, FHeldHeader);
    // A big log is left to its checkpoint, which a held snapshot would stop
    // short of the frames committed after it: the log would never start
    // over. One wholly copied into the database can be: the snapshot then
    // reads the database alone and keeps neither from going on.
    quint32 frames = 0;
    std::memcpy(&frames, FHeldHeader + LogIndexFramesOffset, sizeof frames);
    if (frames >= quint32(AutoCheckpointPages)
        && *reinterpret_cast<const volatile quint32*>(FLogIndex + LogIndexCopiedOffset) != frames)
        return;
    if (sqlite3_exec(FHandle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    FHeldRead = true;
    FHeldSinceMsecs = MonotonicMsecs();
    PostHeldReadRelease();
}

void TOxSqliteDatabase::PostHeldReadRelease()
{
    if (FReleasePosted)
        return;
    if (!FAlive)
        FAlive = std::make_shared<TOxSqliteDatabase*>(this);
    FReleasePosted = true;
    // Runs on this thread, whose connection this is, once the work of the
    // current event is done.
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(),
        [alive = std::weak_ptr<TOxSqliteDatabase*>(FAlive)] {
            if (const std::shared_ptr<TOxSqliteDatabase*> database = alive.lock()) {
                (*database)->FReleasePosted = false;
                (*database)->ReleaseHeldRead();
            }
        },
        Qt::QueuedConnection);
}

void TOxSqliteDatabase::RaiseError(int resultCode, const QString& doing) const
{
    const QString reason = ErrorText(FHandle, resultCode);
    throw EOxSqliteError(resultCode, doing + QStringLiteral(": ") + reason, FFileName, reason);
}

TOxSqliteStatement::TOxSqliteStatement(TOxSqliteDatabase& database, const QString& sql)
    : FDatabase(&database)
    , FSql(sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(database.FHandle, utf8.constData(), int(utf8.size()), &FHandle, &tail);
    if (rc != SQLITE_OK)
        database.RaiseError(rc, QStringLiteral("Cannot prepare \"%1\"").arg(sql));
    if (FHandle == nullptr)
        throw EOxSqliteError(SQLITE_MISUSE, QStringLiteral("Cannot prepare \"%1\": it holds no statement").arg(sql));

    // Whatever follows the first statement must compile to nothing: only
    // blanks, comments and semicolons may stand there.
    const char* end = utf8.constData() + utf8.size();
    if (tail != nullptr && tail < end) {
        sqlite3_stmt* second = nullptr;
        rc = sqlite3_prepare_v2(database.FHandle, tail, int(end - tail), &second, nullptr);
        sqlite3_finalize(second);
        if (rc != SQLITE_OK || second != nullptr) {
            Finalize();
            throw EOxSqliteError(
                SQLITE_MISUSE, QStringLiteral("Cannot prepare \"%1\": it holds more than one statement").arg(sql));
        }
    }
    FBound.resize(std::size_t(sqlite3_bind_parameter_count(FHandle)));
    // BEGIN and COMMIT count as read-only too: only a plain query qualifies.
    if (sqlite3_stmt_readonly(FHandle)) {
        const QByteArray first = utf8.trimmed().left(6).toUpper();
        FQuery = first.startsWith("SELECT") || first.startsWith("WITH") || first.startsWith("VALUES");
    }
}

TOxSqliteStatement::~TOxSqliteStatement()
{
    Finalize();
}

TOxSqliteStatement::TOxSqliteStatement(TOxSqliteStatement&& other) noexcept
    : FDatabase(other.FDatabase)
    , FQuery(other.FQuery)
    , FHandle(std::exchange(other.FHandle, nullptr))
    , FSql(std::move(other.FSql))
    , FHasRow(std::exchange(other.FHasRow, false))
    , FRowColumns(std::exchange(other.FRowColumns, 0))
    , FStepped(std::exchange(other.FStepped, false))
    , FBound(std::move(other.FBound))
{
}

TOxSqliteStatement& TOxSqliteStatement::operator=(TOxSqliteStatement&& other) noexcept
{
    if (this != &other) {
        Finalize();
        FDatabase = other.FDatabase;
        FQuery = other.FQuery;
        FHandle = std::exchange(other.FHandle, nullptr);
        FSql = std::move(other.FSql);
        FHasRow = std::exchange(other.FHasRow, false);
        FRowColumns = std::exchange(other.FRowColumns, 0);
        FStepped = std::exchange(other.FStepped, false);
        FBound = std::move(other.FBound);
    }
    return *this;
}

void TOxSqliteStatement::Finalize() noexcept
{
    sqlite3_finalize(FHandle);
    FHandle = nullptr;
    FHasRow = false;
    FRowColumns = 0;
    FStepped = false;
}

int TOxSqliteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FHandle);
}

int TOxSqliteStatement::ParameterIndex(const QString& name) const
{
    const int index = sqlite3_bind_parameter_index(FHandle, name.toUtf8().constData());
    if (index == 0)
        throw EOxSqliteError(SQLITE_RANGE, QStringLiteral("\"%1\" has no parameter named \"%2\"").arg(FSql, name));
    return index;
}

void TOxSqliteStatement::CheckBind(int resultCode, int index) const
{
    if (resultCode == SQLITE_OK)
        return;
    if (resultCode == SQLITE_MISUSE)
        throw EOxSqliteError(resultCode,
            QStringLiteral("Cannot bind parameter %1 of \"%2\": the statement has run; Reset it first")
                .arg(index)
                .arg(FSql));
    FDatabase->RaiseError(resultCode, QStringLiteral("Cannot bind parameter %1 of \"%2\"").arg(index).arg(FSql));
}

void TOxSqliteStatement::Forget(int index)
{
    if (TOxBound* bound = Bound(index))
        bound->Kind = bkUnknown;
}

void TOxSqliteStatement::BindInt64(int index, qint64 value)
{
    // While the statement runs the bind goes through, to raise.
    TOxBound* bound = FStepped ? nullptr : Bound(index);
    if (bound != nullptr && bound->Kind == bkInt64 && bound->Int64 == value)
        return;
    const int rc = sqlite3_bind_int64(FHandle, index, value);
    if (bound != nullptr && rc == SQLITE_OK) {
        bound->Kind = bkInt64;
        bound->Int64 = value;
    } else
        Forget(index);
    CheckBind(rc, index);
}

void TOxSqliteStatement::BindDouble(int index, double value)
{
    Forget(index);
    CheckBind(sqlite3_bind_double(FHandle, index, value), index);
}

namespace {

// Values up to this size are bound from the parameter's buffer; longer ones
// are rare, and a buffer kept at their size would hold memory for nothing.
constexpr qsizetype OxBoundBufferLimit = 2048;

constexpr quint64 OxNonAsciiUnits = 0xFF80FF80FF80FF80ULL;

// The low bytes of four UTF-16 units below 0x100, in order.
inline quint32 NarrowFour(quint64 units)
{
    units = (units | (units >> 8)) & 0x0000FFFF0000FFFFULL;
    return quint32(units | (units >> 16));
}

// Narrows ASCII text into out, answering whether out held other bytes
// before; false in ascii when a unit is not ASCII (out is then partly
// written).
bool NarrowAscii(const char16_t* in, char* out, qsizetype size, bool& ascii)
{
    quint64 changed = 0;
    qsizetype i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    for (; i + 8 <= size; i += 8) {
        quint64 low;
        quint64 high;
        std::memcpy(&low, in + i, 8);
        std::memcpy(&high, in + i + 4, 8);
        if ((low | high) & OxNonAsciiUnits) {
            ascii = false;
            return true;
        }
        const quint64 narrow = quint64(NarrowFour(low)) | (quint64(NarrowFour(high)) << 32);
        quint64 before;
        std::memcpy(&before, out + i, 8);
        changed |= narrow ^ before;
        std::memcpy(out + i, &narrow, 8);
    }
#endif
    char16_t units = 0;
    for (; i < size; ++i) {
        units |= in[i];
        changed |= quint8(out[i]) ^ quint8(in[i]);
        out[i] = char(in[i]);
    }
    ascii = units < 0x80;
    return changed != 0;
}

} // namespace

void TOxSqliteStatement::BindText(int index, const QString& value)
{
    // Nearly all text is ASCII (ids, captions): narrowed into the buffer, it
    // costs neither the conversion's allocation nor the engine's copy, and
    // the same text as the last row's is not bound again.
    const qsizetype size = value.size();
    TOxBound* bound = FStepped || size > OxBoundBufferLimit ? nullptr : Bound(index);
    if (bound != nullptr) {
        QByteArray& buffer = bound->Buffer;
        bool same = bound->Kind == bkBufferText && buffer.size() == size;
        if (buffer.size() != size)
            buffer.resize(size);
        bool ascii = true;
        same = !NarrowAscii(reinterpret_cast<const char16_t*>(value.constData()), buffer.data(), size, ascii) && same;
        if (ascii) {
            if (same)
                return;
            bound->Kind = bkUnknown;
            // constData() is never null, so an empty text binds '' and not NULL.
            CheckBind(sqlite3_bind_text64(FHandle, index, buffer.constData(), sqlite3_uint64(buffer.size()),
                          SQLITE_STATIC, SQLITE_UTF8),
                index);
            bound->Kind = bkBufferText;
            return;
        }
        bound->Kind = bkUnknown;
    } else
        Forget(index);
    const QByteArray utf8 = value.toUtf8();
    CheckBind(sqlite3_bind_text64(
                  FHandle, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8),
        index);
}

void TOxSqliteStatement::BindBlob(int index, const QByteArray& value)
{
    TOxBound* bound = FStepped || value.size() > OxBoundBufferLimit ? nullptr : Bound(index);
    Forget(index);
    if (value.isEmpty())
        CheckBind(sqlite3_bind_zeroblob(FHandle, index, 0), index);
    else if (bound != nullptr) {
        QByteArray& buffer = bound->Buffer;
        buffer.resize(value.size());
        std::copy(value.constData(), value.constData() + value.size(), buffer.data());
        CheckBind(sqlite3_bind_blob64(FHandle, index, buffer.constData(), sqlite3_uint64(buffer.size()), SQLITE_STATIC),
            index);
    } else
        CheckBind(
            sqlite3_bind_blob64(FHandle, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT),
            index);
}

void TOxSqliteStatement::BindNull(int index)
{
    Forget(index);
    CheckBind(sqlite3_bind_null(FHandle, index), index);
}

void TOxSqliteStatement::BindZeroBlob(int index, qint64 size)
{
    Forget(index);
    CheckBind(sqlite3_bind_zeroblob64(FHandle, index, sqlite3_uint64(size)), index);
}

void TOxSqliteStatement::ClearBindings()
{
    sqlite3_clear_bindings(FHandle);
    for (TOxBound& bound : FBound)
        bound.Kind = bkUnknown;
}

bool TOxSqliteStatement::Step()
{
    if (!FStepped)
        FDatabase->BeforeStatement(FQuery);
    FStepped = true;
    const int rc = sqlite3_step(FHandle);
    if (rc == SQLITE_ROW) {
        FHasRow = true;
        // Asked every row: a statement prepared again after a schema change may have other columns.
        FRowColumns = sqlite3_column_count(FHandle);
        return true;
    }
    FHasRow = false;
    FRowColumns = 0;
    if (rc == SQLITE_DONE)
        return false;
    const QString reason = ErrorText(FDatabase->FHandle, rc);
    const EOxSqliteError error(
        rc, QStringLiteral("Cannot run \"%1\": %2").arg(FSql, reason), FDatabase->FFileName, reason);
    // A failed statement is reset so that it can run again after the caller
    // dealt with the failure (a busy database, a constraint).
    sqlite3_reset(FHandle);
    FStepped = false;
    // The next query starts from a snapshot of its own.
    FDatabase->ReleaseHeldRead();
    throw error;
}

void TOxSqliteStatement::Reset()
{
    // Not run since its last reset: nothing to end, and a statement is
    // fetched reset before every use as well as reset after it.
    if (!FStepped)
        return;
    FHasRow = false;
    FRowColumns = 0;
    FStepped = false;
    // Reset repeats the error of the last Step, which was raised already.
    sqlite3_reset(FHandle);
}

int TOxSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FHandle);
}

void TOxSqliteStatement::RaiseColumnUnreadable(int column) const
{
    if (!FHasRow)
        throw EOxSqliteError(SQLITE_MISUSE,
            QStringLiteral("Cannot read column %1 of \"%2\": there is no current row").arg(column).arg(FSql));
    throw EOxSqliteError(SQLITE_RANGE,
        QStringLiteral("Cannot read column %1 of \"%2\": it has %3 columns").arg(column).arg(FSql).arg(ColumnCount()));
}

QString TOxSqliteStatement::ColumnName(int column) const
{
    if (column < 0 || column >= ColumnCount())
        throw EOxSqliteError(SQLITE_RANGE, QStringLiteral("\"%1\" has no column %2").arg(FSql).arg(column));
    return QString::fromUtf8(sqlite3_column_name(FHandle, column));
}

TOxSqliteType TOxSqliteStatement::ColumnType(int column) const
{
    CheckColumn(column);
    return TOxSqliteType(sqlite3_column_type(FHandle, column));
}

qint64 TOxSqliteStatement::ColumnInt64(int column) const
{
    CheckColumn(column);
    return sqlite3_column_int64(FHandle, column);
}

int TOxSqliteStatement::ColumnInt(int column) const
{
    const qint64 value = ColumnInt64(column);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Column %1 of \"%2\" holds %3, which is not a 32-bit integer")
                .arg(column)
                .arg(FSql)
                .arg(value));
    return int(value);
}

double TOxSqliteStatement::ColumnDouble(int column) const
{
    CheckColumn(column);
    return sqlite3_column_double(FHandle, column);
}

QString TOxSqliteStatement::ColumnText(int column) const
{
    QString text;
    ColumnTextInto(column, text);
    return text;
}

namespace {

// Bytes equal to the known text read as Latin-1 are that text in UTF-8 only
// when all are ASCII: a multi-byte sequence decodes to fewer characters.
// Both comparisons run over whole words.
bool HoldsKnownAscii(const char* text, int size, const QString& known)
{
    if (known.isEmpty() || size != known.size())
        return false;
    const QLatin1StringView bytes(text, size);
    return known == bytes && QtPrivate::isAscii(bytes);
}

} // namespace

QString TOxSqliteStatement::ColumnText(int column, const QString& known) const
{
    QString text;
    ColumnTextInto(column, text, &known);
    return text;
}

void TOxSqliteStatement::ColumnTextInto(int column, QString& into, const QString* known) const
{
    CheckColumn(column);
    // The row's value asked once for its text and its size, rather than a
    // column call for each that looks the column up again. The value is only
    // read, on the connection's one thread.
    sqlite3_value* value = sqlite3_column_value(FHandle, column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (text == nullptr) {
        if (sqlite3_value_type(value) != SQLITE_NULL) {
            // The column call leaves the failed allocation on the connection, for the message.
            sqlite3_column_text(FHandle, column);
            FDatabase->RaiseError(
                SQLITE_NOMEM, QStringLiteral("Cannot read column %1 of \"%2\"").arg(column).arg(FSql));
        }
        into = QString();
        return;
    }
    const int size = sqlite3_value_bytes(value);
    if (known && HoldsKnownAscii(text, size, *known)) {
        into = *known;
        return;
    }
    OxUtf8IntoText(text, size, into);
}

QByteArray TOxSqliteStatement::ColumnBlob(int column) const
{
    CheckColumn(column);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(FHandle, column));
    const int size = sqlite3_column_bytes(FHandle, column);
    if (data == nullptr) {
        // SQLite gives no pointer for a zero-length value; only NULL reads back as a null array.
        if (sqlite3_column_type(FHandle, column) == SQLITE_NULL)
            return QByteArray();
        if (size == 0)
            return QByteArray("", 0);
        FDatabase->RaiseError(SQLITE_NOMEM, QStringLiteral("Cannot read column %1 of \"%2\"").arg(column).arg(FSql));
    }
    return QByteArray(data, size);
}

TOxSqliteBlob::TOxSqliteBlob(
    TOxSqliteDatabase& database, const QString& table, const QString& column, qint64 rowId, bool writable)
    : FDatabase(database)
    , FName(QStringLiteral("%1.%2 of row %3").arg(table, column).arg(rowId))
{
    // The handle keeps a snapshot of its own, as long as it stays open.
    database.ReleaseHeldRead();
    const int rc = sqlite3_blob_open(database.FHandle, "main", table.toUtf8().constData(), column.toUtf8().constData(),
        rowId, writable ? 1 : 0, &FHandle);
    if (rc != SQLITE_OK) {
        sqlite3_blob_close(FHandle);
        FHandle = nullptr;
        database.RaiseError(rc, QStringLiteral("Cannot open the value %1").arg(FName));
    }
}

TOxSqliteBlob::~TOxSqliteBlob()
{
    sqlite3_blob_close(FHandle);
}

qint64 TOxSqliteBlob::Size() const
{
    return sqlite3_blob_bytes(FHandle);
}

void TOxSqliteBlob::Check(int resultCode, const char* doing) const
{
    if (resultCode != SQLITE_OK)
        FDatabase.RaiseError(resultCode, QStringLiteral("Cannot %1 the value %2").arg(QLatin1String(doing), FName));
}

void TOxSqliteBlob::Read(void* buffer, qint64 count, qint64 offset)
{
    if (count < 0 || offset < 0 || offset + count > Size())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Cannot read %1 bytes at %2 of the value %3: it holds %4")
                .arg(count)
                .arg(offset)
                .arg(FName)
                .arg(Size()));
    Check(sqlite3_blob_read(FHandle, buffer, int(count), int(offset)), "read");
}

void TOxSqliteBlob::Write(const void* buffer, qint64 count, qint64 offset)
{
    if (count < 0 || offset < 0 || offset + count > Size())
        throw EOxSqliteError(SQLITE_RANGE,
            QStringLiteral("Cannot write %1 bytes at %2 of the value %3: it holds %4")
                .arg(count)
                .arg(offset)
                .arg(FName)
                .arg(Size()));
    Check(sqlite3_blob_write(FHandle, buffer, int(count), int(offset)), "write");
}

TOxSqliteTransaction::TOxSqliteTransaction(TOxSqliteDatabase& database, TOxSqliteTransactionKind kind)
    : FDatabase(database)
{
    switch (kind) {
    case stkDeferred:
        FDatabase.Exec(QStringLiteral("BEGIN DEFERRED"));
        break;
    case stkImmediate:
        FDatabase.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case stkExclusive:
        FDatabase.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
    FActive = true;
}

TOxSqliteTransaction::~TOxSqliteTransaction()
{
    if (FActive && FDatabase.InTransaction()) {
        try {
            FDatabase.Exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // A destructor cannot report; SQLite rolls back a transaction that
            // is still open when the connection closes.
        }
    }
}

void TOxSqliteTransaction::Commit()
{
    if (!FActive)
        throw EOxSqliteError(SQLITE_MISUSE,
            QStringLiteral("Cannot commit on \"%1\": the transaction has ended").arg(FDatabase.FileName()));
    try {
        FDatabase.Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Some failures (a full disk, an I/O error) make SQLite roll back by itself.
        FActive = FDatabase.InTransaction();
        throw;
    }
    FActive = false;
}

void TOxSqliteTransaction::Rollback()
{
    if (!FActive)
        return;
    if (FDatabase.InTransaction())
        FDatabase.Exec(QStringLiteral("ROLLBACK"));
    FActive = false;
}

QString OxSqliteEscapeLike(const QString& text, QChar escape)
{
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == escape)
            result.append(escape);
        result.append(ch);
    }
    return result;
}
