/*
 * Reads and writes the sorted keyword files and puts a finished new file in place of an old one. A
 * reader opens a file, which checks its header count, then pulls records through a small buffer;
 * since records vary in length, a position is reached by walking from the first one. A writer
 * starts with a zero count, appends records, fills in the real count, syncs, and only then
 * renames. File objects take the folder and the cipher key from their owning set, so both must be
 * set before use. No lock is taken here, though the buffer, the open handle and the temporary name
 * are shared state, so callers must serialise their calls.
 */
#include "OxUKIQuickFiles.h"

#include "OxStreams.h"
#include "OxUCryptEngine.h"
#include "OxUDebugLog.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Must differ from the names QuickFileName gives ("Number", "Other" and single letters), or
// writing a new version would truncate a live file.
const QString TOxKIQuickFileSet::NewFileName = QStringLiteral("New");

namespace {

// Folding goes to upper case, and the stored order depends on it: "_" (0x5F) sorts after the
// folded letters, but would sort before them if they were folded to lower case. Bytes of
// multi-byte UTF-8 characters are never in a to z and pass unchanged.
inline char FoldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// What tells one version of a file from the next: a replaced file has a new
// inode, a rewritten header a new change time. Empty for a missing file.
QByteArray FileVersion(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(info.st_ino)) + ':' + QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(info.st_ctim.tv_nsec)) + ':' + QByteArray::number(qlonglong(info.st_size));
}

// These two sizes serve only the length check in WriteRecord and must match the 28 bytes that
// sealing adds to a path.
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

// The record's id and level, authenticated with its path: a path cannot be
// moved to another keyword's record unnoticed.
QByteArray AssociatedData(const QByteArray& head)
{
    // Bytes 2 to 7 of the head, as WriteRecord lays them out; the length in bytes 0 and 1 is not
    // covered. A change of this range makes existing encrypted records fail to open.
    return head.mid(2, 6);
}

// Nonce, cipher text, tag; empty when the cipher fails.
QByteArray SealPath(const QByteArray& key, const QByteArray& head, const QByteArray& text)
{
    return OxSealAes256Gcm(key, AssociatedData(head), text);
}

// False when the field is too short or fails its tag.
bool OpenPath(const QByteArray& key, const QByteArray& head, const QByteArray& sealed, QByteArray& text)
{
    return OxOpenAes256Gcm(key, AssociatedData(head), sealed, text);
}

} // namespace

int CompareQuickFileKeywords(const QByteArray& left, const QByteArray& right)
{
    const qsizetype count = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // The unsigned cast keeps bytes from 0x80 up after ASCII; where char is signed they would
        // otherwise compare as negative and sort first.
        const auto a = quint8(FoldAscii(left[i]));
        const auto b = quint8(FoldAscii(right[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // With equal leading bytes the shorter keyword comes first, so a parent precedes its own
    // descendants.
    return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
}

// Compares as UTF-8 because that is the order on disk; UTF-16 order differs for characters stored
// as surrogate pairs.
int CompareQuickFileKeywords(const QString& left, const QString& right)
{
    return CompareQuickFileKeywords(left.toUtf8(), right.toUtf8());
}

quint16 QuickFileKeywordLevel(const QString& fullKeyword)
{
    // A path of three parts joined by two tabs has level 2; a top keyword has level 0.
    return quint16(fullKeyword.count(QLatin1Char('\t')));
}

// ---- TOxKIQuickFile ----

TOxKIQuickFile::TOxKIQuickFile(TOxKIQuickFileSet& owner, const QString& fileName, int fileIndex)
    : FOwner(owner)
    , FFileName(fileName)
    , FFileIndex(fileIndex)
{
}

TOxKIQuickFile::~TOxKIQuickFile() = default;

QString TOxKIQuickFile::GetPath() const
{
    // Joined anew on each call, so DirPath may be set after the set has created its file objects.
    return JoinPath(FOwner.DirPath, FFileName);
}

qint32 TOxKIQuickFile::GetKeywordCount()
{
    // Taken before the header is read: if the file is replaced in between, the cached count
    // carries the older version and the next call reads again.
    const QByteArray version = FileVersion(GetPath());
    if (FKeywordCountKnown && version == FCountedVersion)
        return FKeywordCount;
    QFile file(GetPath());
    // A failed stat counts as 0 and is cached under the empty version, so a file that appears
    // later has a different version and is read.
    if (version.isEmpty()) {
        FKeywordCount = 0;
    } else {
        char bytes[4];
        if (!file.open(QIODevice::ReadOnly) || file.read(bytes, 4) != 4) {
            throw EOxKIQFCorruptFile(
                QStringLiteral("TOxKIQuickFile.GetKeywordCount Corrupt file %1, cannot read keyword count.")
                    .arg(GetPath()));
        }
        FKeywordCount = qFromLittleEndian<qint32>(bytes);
    }
    FKeywordCountKnown = true;
    FCountedVersion = version;
    return FKeywordCount;
}

void TOxKIQuickFile::SetKeywordCount(qint32 count)
{
    QFile file(GetPath());
    char bytes[4];
    qToLittleEndian<qint32>(count, bytes);
    // ReadWrite keeps the records behind the header; WriteOnly alone would truncate the file.
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes, 4) != 4)
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFile.SetKeywordCount Error writing %1").arg(GetPath()));
    SetCachedKeywordCount(count);
}

void TOxKIQuickFile::SetCachedKeywordCount(qint32 count)
{
    FKeywordCount = count;
    FKeywordCountKnown = true;
    FCountedVersion = FileVersion(GetPath());
}

bool TOxKIQuickFile::EnsureExists()
{
    if (QFile::exists(GetPath())) {
        // Dropping the cache forces a real read, so a file shorter than its 4-byte header raises
        // here.
        FKeywordCountKnown = false;
        GetKeywordCount();
        return false;
    }
    QFile file(GetPath());
    char bytes[4] = { 0, 0, 0, 0 };
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes, 4) != 4)
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFile.EnsureExists Error creating %1").arg(GetPath()));
    SetCachedKeywordCount(0);
    return true;
}

bool TOxKIQuickFile::Open(TOxOpenMode mode)
{
    if (FFile) {
        DebugLog(QStringLiteral("TOxKIQuickFile.Open File %1 is already open").arg(GetPath()), 3);
        return false;
    }
    auto file = std::make_unique<QFile>(GetPath());
    if (mode == omWrite) {
        // Placeholder that FinishWrite overwrites once the number of records is known.
        char bytes[4] = { 0, 0, 0, 0 };
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) || file->write(bytes, 4) != 4)
            throw EOxKIQFException(QStringLiteral("TOxKIQuickFile.Open Error writing initial Keyword Count"));
    } else {
        char bytes[4];
        if (!file->open(QIODevice::ReadOnly) || file->read(bytes, 4) != 4)
            throw EOxKIQFCorruptFile(QStringLiteral("TOxKIQuickFile.Open File has no Keyword Count"));
        SetCachedKeywordCount(qFromLittleEndian<qint32>(bytes));
    }
    // In both modes the file now stands just behind the count, so the first ReadRecord or
    // WriteRecord needs no seek.
    FFile = std::move(file);
    FBuffer.resize(BufferSize);
    FBufferFill = 0;
    FBufferPos = 0;
    return true;
}

bool TOxKIQuickFile::Close()
{
    if (!FFile)
        return false;
    FFile.reset();
    FBuffer.clear();
    FBufferFill = 0;
    FBufferPos = 0;
    return true;
}

bool TOxKIQuickFile::FillBuffer()
{
    const qint64 read = FFile->read(FBuffer.data(), BufferSize);
    // A read error (-1) and the end of the file (0) both leave the buffer empty and look the same
    // to callers.
    FBufferFill = read > 0 ? int(read) : 0;
    FBufferPos = 0;
    return FBufferFill > 0;
}

bool TOxKIQuickFile::ReadBytes(char* target, int count)
{
    while (count > 0) {
        if (FBufferPos >= FBufferFill && !FillBuffer())
            return false;
        // A request may span buffers: with 3 bytes left and 8 wanted, this copies 3, refills and
        // copies the other 5.
        const int take = std::min(count, FBufferFill - FBufferPos);
        std::memcpy(target, FBuffer.constData() + FBufferPos, size_t(take));
        FBufferPos += take;
        target += take;
        count -= take;
    }
    return true;
}

bool TOxKIQuickFile::ReadRecord(TOxKIQFKwdRec& rec)
{
    if (!FFile)
        return false;
    char head[HeadSize];
    if (!ReadBytes(head, HeadSize))
        return false;
    const quint16 length = qFromLittleEndian<quint16>(head);
    // A length below 8 would make the text size negative.
    if (length < HeadSize)
        return false;
    QByteArray text(length - HeadSize, Qt::Uninitialized);
    if (!ReadBytes(text.data(), int(text.size())))
        return false;
    const QByteArray& key = FOwner.CipherKey();
    if (!key.isEmpty()) {
        QByteArray plain;
        if (!OpenPath(key, QByteArray(head, HeadSize), text, plain))
            return false;
        text = plain;
    }
    // The record is filled in only after every check has passed, so a failed read leaves the
    // caller's values as they were.
    rec.Length = quint16(HeadSize + text.size());
    rec.KwdId = qFromLittleEndian<qint32>(head + 2);
    rec.Level = qFromLittleEndian<quint16>(head + 6);
    rec.FullKeyword = QString::fromUtf8(text);
    return true;
}

bool TOxKIQuickFile::WriteRecord(TOxKIQFKwdRec& rec)
{
    if (!FFile)
        return false;
    const QByteArray text = rec.FullKeyword.toUtf8();
    const QByteArray& key = FOwner.CipherKey();
    const qsizetype stored = key.isEmpty() ? text.size() : NonceSize + text.size() + TagSize;
    // Checked before the casts to 16 bits, which would wrap. The longest path is 65527 bytes
    // plain, or 65499 encrypted. A 5-byte path has Length 13 in memory and takes 13 bytes on disk
    // plain, 41 encrypted.
    if (stored > 0xFFFF - HeadSize)
        return false;
    // The length in memory is the plain record's; on disk, the field's.
    rec.Length = quint16(HeadSize + text.size());
    QByteArray bytes(HeadSize, Qt::Uninitialized);
    qToLittleEndian<quint16>(quint16(HeadSize + stored), bytes.data());
    qToLittleEndian<qint32>(rec.KwdId, bytes.data() + 2);
    qToLittleEndian<quint16>(rec.Level, bytes.data() + 6);
    if (key.isEmpty()) {
        bytes += text;
    } else {
        const QByteArray sealed = SealPath(key, bytes, text);
        if (sealed.isEmpty())
            return false;
        bytes += sealed;
    }
    return FFile->write(bytes) == bytes.size();
}

qint32 TOxKIQuickFile::SeekToIndex(qint32 index)
{
    if (!FFile || index < 0 || index >= GetKeywordCount())
        return -1;
    if (!FFile->seek(4))
        return -1;
    // The buffer still holds bytes from the old position and must be dropped after the seek.
    FBufferFill = 0;
    FBufferPos = 0;
    TOxKIQFKwdRec rec;
    // Reading the records before the index leaves the file at the wanted one, so the cost grows
    // with the index, and encrypted records are decrypted on the way.
    for (qint32 i = 0; i < index; ++i) {
        if (!ReadRecord(rec))
            return -1;
    }
    return index;
}

// Appends to the lists without clearing them, and keeps what was read before a failure: 10
// keywords from index 95 of 100 append 5 and return false. Also false when the file is already
// open.
bool TOxKIQuickFile::ReadRange(qint32 startIndex, qint32 number, QStringList& keywords, QList<TOxKIIdObj>* objects)
{
    if (number == 0)
        return true;
    if (!Open(omRead))
        return false;
    bool all = SeekToIndex(startIndex) == startIndex;
    TOxKIQFKwdRec rec;
    for (qint32 i = 0; all && i < number; ++i) {
        all = ReadRecord(rec);
        if (all) {
            keywords << rec.FullKeyword;
            if (objects)
                *objects << TOxKIIdObj { rec.KwdId, rec.Level };
        }
    }
    Close();
    return all;
}

bool TOxKIQuickFile::Flush()
{
    // QFile's flush only hands its buffer to the system; fsync is what forces the data to the
    // disk.
    return FFile && FFile->flush() && ::fsync(FFile->handle()) == 0;
}

bool TOxKIQuickFile::FinishWrite(qint32 count)
{
    if (!FFile)
        return false;
    char bytes[4];
    qToLittleEndian<qint32>(count, bytes);
    const qint64 end = FFile->pos();
    if (!FFile->flush() || !FFile->seek(0) || FFile->write(bytes, 4) != 4 || !FFile->seek(end))
        return false;
    return Flush();
}

// ---- TOxKIQuickFileSet ----

TOxKIQuickFileSet::TOxKIQuickFileSet()
{
    // Each file object holds a reference to this set, so the set must not move while they live.
    for (int i = 0; i < FileCount; ++i)
        FFiles[size_t(i)] = std::make_unique<TOxKIQuickFile>(*this, QuickFileName(i), i);
}

QString TOxKIQuickFileSet::QuickFileName(int index)
{
    if (index == 0)
        return QStringLiteral("Number");
    if (index == 1)
        return QStringLiteral("Other");
    // Index 2 gives character 65, "A", and index 27 gives 90, "Z"; GetQFIndex must keep the same
    // numbering.
    return QString(QChar(index + 63));
}

bool TOxKIQuickFileSet::Initialize()
{
    if (DirPath.isEmpty())
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFileSet.Initialize DirPath not set."));
    if (!DirectoryExists(DirPath) && !ForceDirectories(DirPath))
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFileSet.Initialize Error creating directory ") + DirPath);
    bool made = false;
    // EnsureExists stands first in the condition so that it runs for every file; with made first,
    // the files after the first new one would be skipped.
    for (const std::unique_ptr<TOxKIQuickFile>& file : FFiles)
        made = file->EnsureExists() || made;
    return made;
}

bool TOxKIQuickFileSet::FirstRecordsReadable()
{
    for (const std::unique_ptr<TOxKIQuickFile>& file : FFiles) {
        // An empty file says nothing about the key, so a set of empty files passes.
        if (file->GetKeywordCount() == 0)
            continue;
        if (!file->Open(TOxKIQuickFile::omRead))
            return false;
        TOxKIQFKwdRec rec;
        const bool read = file->ReadRecord(rec);
        file->Close();
        if (!read)
            return false;
    }
    return true;
}

qint32 TOxKIQuickFileSet::GetTotalKeywordCount()
{
    qint32 total = 0;
    for (const std::unique_ptr<TOxKIQuickFile>& file : FFiles)
        total += file->GetKeywordCount();
    return total;
}

void TOxKIQuickFileSet::ReplaceFile(int index, const QList<TOxKIQFKwdRec>& records)
{
    TOxKIQuickFile target(*this, NewFileName, index);
    target.Open(TOxKIQuickFile::omWrite);
    // A copy, because WriteRecord sets the record's Length. A failure here or in FinishWrite comes
    // before the rename, so the old file stays as it was.
    for (TOxKIQFKwdRec rec : records) {
        if (!target.WriteRecord(rec)) {
            target.Close();
            throw EOxKIQFException(QStringLiteral("TOxKIQuickFileSet: Error writing ") + target.GetPath());
        }
    }
    if (!target.FinishWrite(qint32(records.size()))) {
        target.Close();
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFileSet: Error writing ") + target.GetPath());
    }
    target.Close();
    RenameNewOver(index);
    // Done after the rename, so the version stored with the count is that of the new file.
    GetQuickFile(index).SetCachedKeywordCount(qint32(records.size()));
}

void TOxKIQuickFileSet::RenameNewOver(int index)
{
    const QString newPath = JoinPath(DirPath, NewFileName);
    const QString path = GetQuickFile(index).GetPath();
    try {
        OxReplaceFile(newPath, path);
    } catch (const EFCreateError&) {
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFileSet: Error replacing ") + path);
    }
}

TOxKIQuickFile& TOxKIQuickFileSet::GetQuickFile(int index)
{
    if (index < 0 || index >= FileCount) {
        throw EOxKIQFException(QStringLiteral("TOxKIQuickFileSet.GetQuickFile Index out of range (%1)").arg(index));
    }
    return *FFiles[size_t(index)];
}

// Letters fold as in the comparison, so keywords that differ only in ASCII case share a file:
// "zebra" and "Zebra" both give 27. Only the first character counts, and an accented letter or a
// tab goes to 1.
int TOxKIQuickFileSet::GetQFIndex(const QString& fullKeyword)
{
    if (fullKeyword.isEmpty()) {
        throw EOxKIQFEmptyKeyword(QStringLiteral("TOxKIQuickFileSet.GetQFIndex Cannot process Empty String parameter"));
    }
    const char16_t c = fullKeyword.at(0).unicode();
    if (c >= u'0' && c <= u'9')
        return 0;
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 2;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 2;
    return 1;
}
