/*
 * Encodes and decodes capture files and keeps the queue's list, its import mark and the check of
 * its entry names. A header is built in memory by the Append helpers and read back in the same
 * field order by CheckWexfileHeader, so the two sides must change together. WriteWexfile puts a
 * capture on disk and AppendQueueEntry then names it in the list; the reverse order would let a
 * reader find a name without its file. The list methods go through WithLock, which may run its
 * action several times, so an action must be able to start over from the file's present state.
 */
#include "OxUWexfileQueue.h"

#include "OxUExceptions.h"
#include "OxUToolsText.h"
#include "OxUWholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kLockPauseMs = 10;

bool ReadExact(QIODevice& device, void* buffer, qint64 count)
{
    return device.read(static_cast<char*>(buffer), count) == count;
}

// Copies through raw, so value stays untouched when the device runs short.
template <typename T> bool ReadLe(QIODevice& device, T& value)
{
    T raw;
    if (!ReadExact(device, &raw, sizeof raw))
        return false;
    value = qFromLittleEndian(raw);
    return true;
}

bool ReadText(QIODevice& device, QString& text)
{
    // The length is checked against the bytes left before it is used, so a damaged count can
    // neither ask for a huge buffer nor swallow the fields behind it. With 10 bytes left, a length
    // of 11 or of -1 fails, while 0 gives an empty string.
    qint32 length = 0;
    if (!ReadLe(device, length) || length < 0 || length > device.size() - device.pos())
        return false;
    const QByteArray bytes = device.read(length);
    if (bytes.size() != length)
        return false;
    text = QString::fromLocal8Bit(bytes);
    return true;
}

template <typename T> void AppendLe(QByteArray& bytes, T value)
{
    const T raw = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&raw), sizeof raw);
}

void AppendText(QByteArray& bytes, const QString& text)
{
    const QByteArray encoded = text.toLocal8Bit();
    AppendLe<qint32>(bytes, qint32(encoded.size()));
    bytes.append(encoded);
}

// The fixed fields take 17 bytes, each string 4 plus its encoded bytes, the content length 8. Four
// empty strings make 41 bytes, and a SrcApp of "abc" makes 44. The length comes from
// contentLength; the header's own ContentLength and ContentOffset are ignored.
QByteArray HeaderBytes(const TOxWexfileHeader& header, qint64 contentLength)
{
    QByteArray bytes;
    AppendLe<qint32>(bytes, OxWexfileSignature);
    AppendLe<quint16>(bytes, 0);
    AppendLe<quint16>(bytes, 1);
    bytes.append(char(header.ItemType));
    AppendLe<qint32>(bytes, header.Flags);
    AppendLe<qint32>(bytes, header.AuxParam);
    AppendText(bytes, header.SrcApp);
    AppendText(bytes, header.SrcRef);
    AppendText(bytes, header.Caption);
    AppendText(bytes, header.ContentFileExtn);
    AppendLe<qint64>(bytes, contentLength);
    return bytes;
}

// The descriptor of the lock file, held while the object lives.
class TOxListLock {
public:
    explicit TOxListLock(const QString& path)
    {
        // Close-on-exec matters because a flock lasts until the last copy of its descriptor is
        // closed: a child program that inherited it would keep the list locked. LOCK_NB returns at
        // once when another holder has it, which leaves the waiting to WithLock.
        FHandle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FHandle >= 0 && ::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
            ::close(FHandle);
            FHandle = -1;
        }
    }
    ~TOxListLock()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    bool Held() const { return FHandle >= 0; }

private:
    int FHandle = -1;
};

} // namespace

bool ReadWexfileHeader(QIODevice& device, TOxWexfileHeader& header)
{
    return CheckWexfileHeader(device, header) == wfcGood;
}

// Reads from where the device stands, which must be its start, because ContentOffset is taken from
// the position after the last field. After a failure the header may be partly filled.
TOxWexfileCheck CheckWexfileHeader(QIODevice& device, TOxWexfileHeader& header)
{
    header = TOxWexfileHeader();
    if (device.size() <= 8)
        return wfcInvalid;
    qint32 signature = 0;
    quint16 major = 0;
    quint16 minor = 0;
    if (!ReadLe(device, signature) || signature != OxWexfileSignature || !ReadLe(device, major) || major != 0
        || !ReadLe(device, minor) || minor != 1)
        return wfcInvalid;
    if (!ReadLe(device, header.ItemType) || !ReadLe(device, header.Flags) || !ReadLe(device, header.AuxParam))
        return wfcInvalid;
    if (!ReadText(device, header.SrcApp) || !ReadText(device, header.SrcRef) || !ReadText(device, header.Caption)
        || !ReadText(device, header.ContentFileExtn) || !ReadLe(device, header.ContentLength))
        return wfcInvalid;
    header.ContentOffset = device.pos();
    // A length beyond the end would fail only at the copy, after an item was
    // committed.
    if (header.ContentLength < 0)
        return wfcInvalid;
    // The end is checked just for headers that carry the content flag. Subtracting the offset from
    // the size, rather than adding the length to the offset, keeps a huge length from overflowing.
    if (header.HasContent() && header.ContentLength > device.size() - header.ContentOffset)
        return wfcContentBeyondEnd;
    return wfcGood;
}

QByteArray WexfileBytes(const TOxWexfileHeader& header, const QByteArray& content)
{
    return HeaderBytes(header, content.size()) + content;
}

namespace {

constexpr qint64 kCopyBlock = 1 << 16;

// Reads the item file back: its header must name the source's size, and its
// content must be the source's bytes.
void VerifyCopy(const QString& path, QFile& source, qint64 size)
{
    const auto differs = [&](const QString& why) {
        return Exception(QStringLiteral("The queued copy \"%1\" of \"%2\" %3.").arg(path, source.fileName(), why));
    };
    QFile copy(path);
    if (!copy.open(QIODevice::ReadOnly))
        throw differs(QStringLiteral("cannot be read back: %1").arg(copy.errorString()));
    // The sizes must match exactly, so surplus bytes after the content fail as well as missing
    // ones.
    TOxWexfileHeader written;
    if (CheckWexfileHeader(copy, written) != wfcGood || written.ContentLength != size
        || copy.size() != written.ContentOffset + size)
        throw differs(QStringLiteral("is not whole (%1 bytes)").arg(copy.size()));
    copy.seek(written.ContentOffset);
    // The copying has left the source at its end, so it is rewound before the comparison.
    if (!source.seek(0))
        throw differs(QStringLiteral("cannot be compared"));
    for (qint64 left = size; left > 0;) {
        const QByteArray mine = copy.read(qMin(left, kCopyBlock));
        const QByteArray theirs = source.read(mine.size());
        // The empty check also ends the loop: two failed reads would compare equal and left would
        // never shrink.
        if (mine.isEmpty() || mine != theirs)
            throw differs(QStringLiteral("differs from it"));
        left -= mine.size();
    }
}

} // namespace

void WriteWexfile(
    const QString& path, const TOxWexfileHeader& header, const QByteArray& content, const QString& contentPath)
{
    if (contentPath.isEmpty()) {
        OxWriteWholeFile(path, WexfileBytes(header, content));
        return;
    }
    QFile source(contentPath);
    if (!source.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(contentPath, source.errorString()));
    // The size is fixed here because the header with the length goes out before the content. A
    // source that grows meanwhile is copied up to this size; one that shrinks gives an empty block
    // and fails the write.
    const qint64 size = source.size();
    OxWriteWholeFile(path, [&](QIODevice& out) {
        if (out.write(HeaderBytes(header, size)) < 0)
            return false;
        qint64 copied = 0;
        // A source of 150000 bytes goes out as blocks of 65536, 65536 and 18928.
        while (copied < size) {
            const QByteArray block = source.read(qMin(size - copied, kCopyBlock));
            if (block.isEmpty() || out.write(block) != block.size())
                return false;
            copied += block.size();
        }
        return true;
    });
    try {
        VerifyCopy(path, source, size);
    } catch (...) {
        // A copy that failed the comparison must not stay where it could be queued; the caller
        // gets the original exception.
        QFile::remove(path);
        throw;
    }
}

namespace {

QStringList OwnFileNames()
{
    return { OxWexfileListName, OxWexfileListName + QStringLiteral(".lock"), OxWexfileImportMarkName,
        OxWexfileImportLockName };
}

} // namespace

bool IsSafeQueueEntry(const QString& entry)
{
    if (entry.isEmpty() || entry.startsWith(u'.'))
        return false;
    // Control characters include CR and LF, which would split the entry into two lines of the list
    // or shift the lines of the import mark.
    for (const QChar c : entry)
        if (c == u'/' || c == u'\\' || c.unicode() < 32)
            return false;
    return !OwnFileNames().contains(entry, Qt::CaseInsensitive);
}

bool ReadImportMark(const QString& queueFolder, TOxWexfileImportMark& mark)
{
    mark = {};
    QFile file(QDir(queueFolder).filePath(OxWexfileImportMarkName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(u'\n');
    // A whole mark splits into four parts, the last one empty after the closing line feed. A file
    // ending after the second line has an empty third part and is refused. The repository id alone
    // may be empty.
    if (lines.size() < 3 || lines[0].isEmpty() || lines[2].isEmpty())
        return false;
    mark.Entry = lines[0];
    mark.ReposId = lines[1];
    mark.EntityId = lines[2];
    return true;
}

void WriteImportMark(const QString& queueFolder, const TOxWexfileImportMark& mark)
{
    OxWriteWholeFile(QDir(queueFolder).filePath(OxWexfileImportMarkName),
        (mark.Entry + u'\n' + mark.ReposId + u'\n' + mark.EntityId + u'\n').toUtf8());
}

void RemoveImportMark(const QString& queueFolder)
{
    QFile::remove(QDir(queueFolder).filePath(OxWexfileImportMarkName));
}

// One leading dot is dropped, then the rest must pass as a queue entry without further dots:
// ".html" gives "html", while "tar.gz" and ".." give an empty string. More than 32 characters are
// refused too.
QString SafeContentExtn(const QString& extension)
{
    QString plain = extension.startsWith(u'.') ? extension.mid(1) : extension;
    if (plain.isEmpty() || plain.size() > 32 || !IsSafeQueueEntry(plain) || plain.contains(u'.'))
        return {};
    for (const QChar c : plain)
        if (c.isSpace())
            return {};
    return plain;
}

// Empty lines are kept: "a\r\nb\n\nc" gives "a", "b", "" and "c". The CR LF pair is stepped over
// as one end, or it would add an empty line after "a".
QStringList SplitQueueLines(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines << QString::fromLocal8Bit(bytes.mid(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines << QString::fromLocal8Bit(bytes.mid(start));
    return lines;
}

TOxWexfileList::TOxWexfileList(const QString& queueFolder)
    : FFolder(queueFolder)
{
}

QString TOxWexfileList::ListPath() const
{
    return QDir(FFolder).filePath(OxWexfileListName);
}

// Runs the action under the lock until it returns true. A false result or an exception counts as a
// failed try just like a busy lock, so an action returns true for a final outcome, even a bad one,
// and false to be run again.
bool TOxWexfileList::WithLock(const std::function<bool()>& action) const
{
    const QString lockPath = ListPath() + QStringLiteral(".lock");
    // The inner block releases the lock before the pause, so that another process can take it
    // meanwhile. Fifty failed tries pause for about half a second in all.
    for (int attempt = 0; attempt < Tries; ++attempt) {
        {
            TOxListLock lock(lockPath);
            if (lock.Held()) {
                try {
                    if (action())
                        return true;
                } catch (...) {
                }
            }
        }
        if (Sleeper)
            Sleeper(kLockPauseMs);
        else
            QThread::msleep(kLockPauseMs);
    }
    return false;
}

QStringList TOxWexfileList::Lines() const
{
    QStringList lines;
    WithLock([&] {
        QFile file(ListPath());
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        lines = SplitQueueLines(file.readAll());
        return true;
    });
    return lines;
}

QString TOxWexfileList::PeekQueueEntry() const
{
    // Checked before locking, since taking the lock would create the lock file, or fail through
    // all the tries when the folder is missing. The list may still vanish before the lock is held,
    // hence the second check inside.
    if (!QFileInfo::exists(FFolder) || !QFileInfo::exists(ListPath()))
        return {};
    QString entry;
    WithLock([&] {
        QFile file(ListPath());
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QStringList lines = SplitQueueLines(file.readAll());
        // A read error is tried again rather than taken for an empty list.
        if (file.error() != QFileDevice::NoError)
            return false;
        entry = lines.isEmpty() ? QString() : TrimText(lines.first());
        return true;
    });
    return entry;
}

bool TOxWexfileList::RemoveQueueEntry(const QString& entry) const
{
    if (!QFileInfo::exists(FFolder) || !QFileInfo::exists(ListPath()))
        return false;
    const QString wanted = TrimText(entry);
    return WithLock([&] {
        QFile file(ListPath());
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QStringList lines = SplitQueueLines(file.readAll());
        file.close();
        const auto found = std::find_if(lines.begin(), lines.end(),
            [&](const QString& line) { return TrimText(line).compare(wanted, Qt::CaseInsensitive) == 0; });
        // An entry that is already gone counts as removed, and the list is not rewritten. Of
        // several equal lines just the first goes.
        if (found == lines.end())
            return true;
        lines.erase(found);
        QByteArray bytes;
        // The rewrite ends each line with CR LF, whatever ended it before.
        for (const QString& line : lines)
            bytes += line.toLocal8Bit() + "\r\n";
        return OxTryWriteWholeFile(ListPath(), bytes);
    });
}

bool TOxWexfileList::RemoveStaleFiles(qint64 maxAgeSecs) const
{
    if (!QFileInfo(FFolder).isDir())
        return true;
    // Holding the lock from reading the names to the last removal keeps a writer from listing a
    // file that is about to be deleted here.
    return WithLock([&] {
        QFile file(ListPath());
        if (file.exists() && !file.open(QIODevice::ReadOnly))
            return false;
        QSet<QString> listed;
        for (const QString& own : OwnFileNames())
            listed.insert(own.toLower());
        for (const QString& line : SplitQueueLines(file.isOpen() ? file.readAll() : QByteArray()))
            listed.insert(TrimText(line).toLower());
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSecs);
        // Hidden files are included because the temporary files start with a dot. Folders are not
        // listed, so what lies in subfolders stays.
        const QFileInfoList files = QDir(FFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& info : files)
            if (info.isFile() && !info.isSymLink() && !listed.contains(info.fileName().toLower())
                && info.lastModified().toUTC() < before)
                QFile::remove(info.filePath());
        return true;
    });
}

bool TOxWexfileList::AppendQueueEntry(const QString& entry) const
{
    // A list that cannot take the line is told at once: only a busy list is
    // tried again.
    bool written = false;
    const bool held = WithLock([&] {
        QFile file(ListPath());
        // Opening for reading and writing creates a missing list. True ends the tries; written is
        // still false and carries the failure to the caller.
        if (!file.open(QIODevice::ReadWrite))
            return true;
        const qint64 before = file.size();
        // With a list of "a\r\nb", adding "c" writes "\r\nc\r\n", so "b" is not joined to it.
        QByteArray line = entry.toLocal8Bit() + "\r\n";
        // A line cut short by a killed writer stays a line of its own.
        if (before > 0 && file.seek(before - 1)) {
            const QByteArray last = file.read(1);
            if (last != "\n" && last != "\r")
                line.prepend("\r\n");
        }
        // The order counts: flush hands Qt's buffer to the system, and only then can fsync bring
        // the line to the disk.
        written = file.seek(before) && file.write(line) == line.size() && file.flush() && ::fsync(file.handle()) == 0;
        // A full disk: no half line is left for the next writer to join.
        if (!written)
            file.resize(before);
        return true;
    });
    return held && written;
}
