/*
 * Keeps downloaded pages on disk: each body is a file with a random name, and an SQLite table maps
 * the address to that file, a header block and a group. CommitEntry checks and describes a body
 * and StoreOne writes it; FindEntry is the way back, following a redirect if needed, and
 * TOxWebCacheStream reads what it finds. File and row are written in a fixed order, so that an
 * interruption leaves at worst an unused file, which RemoveOrphans deletes when a cache is next
 * opened. The entry list at the top is separate: it holds the addresses to fetch, without
 * duplicates.
 */
#include "OxUWebCache.h"

#include "OxHTMLUtils.h"
#include "OxSqlite.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

constexpr qsizetype ContentTypeSearchLimit = 5000;
const char* const HeaderLineEnd = "\r\n";

// Four 32-bit random numbers, each padded to 8 hex digits, give 32 digits before the extension;
// 0x1a2b becomes "00001a2b".
QString GeneratedFileName(const QString& extension)
{
    QString name;
    for (int i = 0; i < 4; ++i)
        name += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    return name + extension;
}

} // namespace

// A linear search that ignores case in the whole address, so two addresses differing only in the
// case of their path count as one.
int TOxWebCacheEntryList::IndexOfUrl(const QString& url) const
{
    for (qsizetype i = 0; i < FEntries.size(); ++i)
        if (FEntries[i]->Url.compare(url, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Answers null when the address cannot be made canonical. For an address already listed the
// existing entry comes back unchanged: its level, data and resource kinds win over those passed
// here. The list owns the entry.
TOxWebCacheEntry* TOxWebCacheEntryList::AddEntry(const QString& url, quint8 level, void* data, quint8 resourceKinds)
{
    QString normalised = url;
    if (!CanonicalizeUrlInPlace(normalised))
        return nullptr;
    const int index = IndexOfUrl(normalised);
    if (index >= 0)
        return GetItem(index);
    auto entry = std::make_shared<TOxWebCacheEntry>();
    entry->Url = normalised;
    entry->Level = level;
    entry->Data = data;
    entry->ResourceKinds = resourceKinds;
    FEntries.append(entry);
    return entry.get();
}

TOxWebCacheEntry* TOxWebCacheEntryList::AddLink(const QString& url, const QString& title, quint8 level)
{
    TOxWebCacheEntry* entry = AddEntry(url, level, nullptr, 0);
    // Fills a missing title but does not replace one, so the first link that has a title names the
    // entry.
    if (entry && entry->Title.isEmpty())
        entry->Title = title;
    return entry;
}

TOxWebCacheEntry* TOxWebCacheEntryList::AddEntryCopy(const TOxWebCacheEntry& entry)
{
    return AddEntry(entry.Url, entry.Level, entry.Data, entry.ResourceKinds);
}

void TOxWebCacheEntryList::Delete(int index)
{
    // The index must be within the list. Pointers handed out earlier for this entry must not be
    // used afterwards unless someone else shares its ownership.
    FEntries.removeAt(index);
}

void TOxWebCacheEntryList::Clear()
{
    FEntries.clear();
}

void TOxWebCacheEntryList::AddEntries(const TOxWebCacheEntryList& other)
{
    for (const auto& entry : other.FEntries)
        AddEntryCopy(*entry);
}

void TOxWebCacheEntryList::Assign(const TOxWebCacheEntryList& other)
{
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (&other == this)
        return;
    Clear();
    AddEntries(other);
}

// The result looks like an HTTP response head: status line, the headers that are present, the
// level, an empty line. The two readers below depend on that form, one on the "Level: " text and
// the other on the closing empty line.
QByteArray BuildCacheHeaderBlock(const TOxWebHeaders& headers, int level)
{
    QByteArray block = QByteArray("HTTP/1.1 200 OK") + HeaderLineEnd;
    const auto line = [&](bool present, const char* name, const QString& value) {
        // An absent header gives no line at all, while one that is present but empty still gives
        // its name.
        if (present)
            block += QByteArray(name) + ": " + value.toLatin1() + HeaderLineEnd;
    };
    line(headers.HasContentBase, "Content-Base", headers.ContentBase);
    line(headers.HasContentType, "Content-Type", headers.ContentType);
    line(headers.HasContentLength, "Content-Length", QString::number(headers.ContentLength));
    line(headers.HasContentEncoding, "Content-Encoding", headers.ContentEncoding);
    line(headers.HasETag, "ETag", headers.ETag);
    line(headers.HasLastModified, "Last-Modified", headers.LastModified);
    line(headers.HasLocation, "Location", headers.Location);
    block += "Level: " + QByteArray::number(level) + HeaderLineEnd;
    block += HeaderLineEnd;
    return block;
}

int ReadCacheHeaderLevel(const QByteArray& headerInfo)
{
    // A block without a level counts as level 0, but one whose level is not a number raises
    // EConvertError.
    const qsizetype at = headerInfo.indexOf("Level: ");
    if (at < 0)
        return 0;
    qsizetype end = headerInfo.indexOf('\r', at);
    if (end < 0)
        end = headerInfo.size();
    // 7 is the length of "Level: ", so "Level: 2" followed by a line end gives "2".
    const QByteArray text = headerInfo.mid(at + 7, end - at - 7).trimmed();
    bool ok = false;
    const int level = text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(text)));
    return level;
}

// Answers false and leaves contentType as it was when there is no such header or when the empty
// line ending the head is not within the first 5000 bytes.
bool ReadCacheHeaderContentType(const QByteArray& headerInfo, QString& contentType)
{
    if (headerInfo.isEmpty())
        return false;
    const QByteArray head = headerInfo.left(ContentTypeSearchLimit);
    const qsizetype blank = head.indexOf("\r\n\r\n");
    if (blank < 0)
        return false;
    static const QRegularExpression line(QStringLiteral("^Content-Type:\\s(.+?)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    // Without the carriage returns only "\n" separates the lines, which is what ^ and $ of the
    // multiline pattern go by.
    const QString text = QString::fromLatin1(head.left(blank + 4)).remove(u'\r');
    const QRegularExpressionMatch match = line.match(text);
    if (!match.hasMatch())
        return false;
    contentType = match.captured(1).trimmed();
    return true;
}

TOxWebCache::TOxWebCache(const QString& folder)
    : FFolder(folder)
{
    QDir().mkpath(folder);
    // Only the owner gets access to the folder; on Unix the execute right is what allows entering
    // it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FDatabase = std::make_unique<TOxSqliteDatabase>(QDir(folder).filePath(QStringLiteral("cache.db")));
    // Several connections may use the same database, so a locked one is waited for instead of
    // failing at once.
    FDatabase->SetBusyTimeout(10000);
    FDatabase->EnableWal();
    FDatabase->Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS entries (url TEXT PRIMARY KEY, header BLOB NOT NULL, "
                                   "entry_type INTEGER NOT NULL, expires REAL NOT NULL, modified REAL NOT NULL, "
                                   "group_id INTEGER NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL)"));
    FDatabase->Exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS redirects (url TEXT PRIMARY KEY, target TEXT NOT NULL)"));
    // Has to follow the creation of the tables, because it reads the entries.
    RemoveOrphans();
}

TOxWebCache::~TOxWebCache() = default;

QString TOxWebCache::DefaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("WebCache"));
}

void TOxWebCache::RemoveOrphans()
{
    // The set holds each file name a row refers to; whatever else lies in the folder was left by
    // an interrupted or failed store.
    QSet<QString> known;
    TOxSqliteStatement files(*FDatabase, QStringLiteral("SELECT file FROM entries"));
    while (files.Step())
        known.insert(files.ColumnText(0));
    const QDir folder(FFolder);
    for (const QString& name : folder.entryList(QDir::Files)) {
        // Also spares the files SQLite keeps beside the database in WAL mode, "cache.db-wal" and
        // "cache.db-shm". A generated name cannot match, as "h" is no hex digit.
        if (name.startsWith(QLatin1String("cache.db")))
            continue;
        if (!known.contains(name))
            QFile::remove(folder.filePath(name));
    }
}

// Replaces the entry of one address. The body is written under a new name first, then the row is
// switched to it, and only then the old file goes, so a committed row does not point to a
// half-written body.
bool TOxWebCache::StoreOne(const QString& url, const QByteArray& headerBlock, int entryType, const QByteArray& body,
    const QString& extension, qint64 groupId)
{
    const QString name = GeneratedFileName(extension);
    if (!OxTryWriteWholeFile(QDir(FFolder).filePath(name), body))
        return false;
    if (OnBodyWritten)
        OnBodyWritten();
    QString oldFile;
    {
        // An immediate transaction takes the write lock before the old name is read, so no other
        // writer can replace the row between the SELECT and the INSERT.
        TOxSqliteTransaction transaction(*FDatabase, stkImmediate);
        TOxSqliteStatement old(*FDatabase, QStringLiteral("SELECT file FROM entries WHERE url = ?"));
        old.BindText(1, url);
        if (old.Step())
            oldFile = old.ColumnText(0);
        TOxSqliteStatement insert(*FDatabase,
            QStringLiteral("INSERT OR REPLACE INTO entries (url, header, entry_type, expires, modified, group_id, "
                           "file, size) VALUES (?, ?, ?, 0, julianday('now'), ?, ?, ?)"));
        insert.BindText(1, url);
        insert.BindBlob(2, headerBlock);
        insert.BindInt64(3, entryType);
        insert.BindInt64(4, groupId);
        insert.BindText(5, name);
        insert.BindInt64(6, body.size());
        insert.Step();
        transaction.Commit();
    }
    // Done after the commit: had the transaction failed, the old row would still need this file.
    if (!oldFile.isEmpty() && oldFile != name)
        QFile::remove(QDir(FFolder).filePath(oldFile));
    return true;
}

bool TOxWebCache::CommitEntry(
    const QString& url, const TOxWebHeaders& headers, int level, const QByteArray& body, qint64 groupId)
{
    // A body of exactly the maximum size is still accepted.
    if (body.size() > FMaxEntryBytes)
        return false;
    QString extension;
    if (!ExtensionFromContentType(headers.ContentType, extension))
        return false;
    const QByteArray block = BuildCacheHeaderBlock(headers, level);
    const bool html = headers.ContentType.contains(QLatin1String("text/html"));
    const int entryType = html ? OxCacheEntryHtml : OxCacheEntrySticky;
    if (!url.endsWith(u'/'))
        return StoreOne(url, block, entryType, body, extension, groupId);
    // An address ending in a slash is stored without it, and HTML under both forms: a page "docs/"
    // gives rows for "docs/" and "docs", each with a body file of its own, while an image gives
    // just "docs".
    const QString withoutSlash = url.left(url.size() - 1);
    if (html && !StoreOne(url, block, entryType, body, extension, groupId))
        return false;
    return StoreOne(withoutSlash, block, entryType, body, extension, groupId);
}

void TOxWebCache::AddRedirect(const QString& from, const QString& to)
{
    // An address has one target; a later redirect replaces the earlier one.
    TOxSqliteStatement insert(
        *FDatabase, QStringLiteral("INSERT OR REPLACE INTO redirects (url, target) VALUES (?, ?)"));
    insert.BindText(1, from);
    insert.BindText(2, to);
    insert.Step();
}

bool TOxWebCache::FindEntry(const QString& url, TOxWebCacheEntryInfo& info)
{
    QString wanted = url;
    // Two rounds mean the address itself and one redirect. With A leading to B and B to C, a
    // search for A can find an entry of B but not one of C, and an address redirected to itself
    // ends the loop too.
    for (int hop = 0; hop < 2; ++hop) {
        TOxSqliteStatement select(
            *FDatabase, QStringLiteral("SELECT header, entry_type, group_id, file, size FROM entries WHERE url = ?"));
        select.BindText(1, wanted);
        if (select.Step()) {
            const QString path = QDir(FFolder).filePath(select.ColumnText(3));
            // A row whose file is gone counts as not found, and info stays untouched.
            if (!QFileInfo::exists(path))
                return false;
            // After a redirect this is the target's address, not the one asked for.
            info.Url = wanted;
            info.HeaderInfo = select.ColumnBlob(0);
            info.EntryType = select.ColumnInt(1);
            info.GroupId = select.ColumnInt64(2);
            info.FilePath = path;
            info.Size = select.ColumnInt64(4);
            return true;
        }
        TOxSqliteStatement redirect(*FDatabase, QStringLiteral("SELECT target FROM redirects WHERE url = ?"));
        redirect.BindText(1, wanted);
        if (!redirect.Step())
            return false;
        wanted = redirect.ColumnText(0);
    }
    return false;
}

bool TOxWebCache::IsUrlInCache(const QString& url)
{
    TOxWebCacheEntryInfo info;
    return FindEntry(url, info);
}

void TOxWebCache::AddToGroup(const QString& url, qint64 groupId)
{
    // Matches the exact address without following redirects; an address with no entry changes
    // nothing.
    TOxSqliteStatement update(*FDatabase, QStringLiteral("UPDATE entries SET group_id = ? WHERE url = ?"));
    update.BindInt64(1, groupId);
    update.BindText(2, url);
    update.Step();
}

TOxWebCacheStream::TOxWebCacheStream(TOxWebCache& cache, const QString& url)
{
    // The address is tried as given before its canonical form, so entries stored under either
    // spelling are found.
    if (!cache.FindEntry(url, FInfo)) {
        QString canonical = url;
        CanonicalizeUrlInPlace(canonical);
        if (!cache.FindEntry(canonical, FInfo))
            throw EFCreateError(
                QStringLiteral("The URL %1 is not available in the web cache. %2")
                    .arg(HttpUrlForLog(url), QStringLiteral("The system cannot find the file specified.")));
    }
    FFile.setFileName(FInfo.FilePath);
    if (!FFile.open(QIODevice::ReadOnly))
        throw EStreamError(QStringLiteral("Error creating web cache stream. %1").arg(FFile.errorString()));
}

qint64 TOxWebCacheStream::Read(void* buffer, qint64 count)
{
    // Seek changes only FPosition, so the file is moved there before each read.
    if (!FFile.seek(FPosition))
        return -1;
    const qint64 read = FFile.read(static_cast<char*>(buffer), count);
    // Advances by what was really read: asking for 100 bytes with 40 left moves the position by
    // 40. At the end, or on an error, it stays.
    if (read > 0)
        FPosition += read;
    return read;
}

qint64 TOxWebCacheStream::Write(const void*, qint64)
{
    throw EStreamError(QStringLiteral("The Web Cache Stream does not support a Write operation"));
}

qint64 TOxWebCacheStream::Seek(qint64 offset, TOxSeekOrigin origin)
{
    // The new position is not checked against the file size. From the end the offset is normally
    // negative: -10 in a file of 100 bytes gives 90.
    switch (origin) {
    case soBeginning:
        FPosition = offset;
        break;
    case soCurrent:
        FPosition += offset;
        break;
    case soEnd:
        FPosition = FFile.size() + offset;
        break;
    }
    return FPosition;
}

void TOxWebCacheStream::SetSize(qint64)
{
}

bool TOxWebCacheStream::GetContentType(QString& contentType) const
{
    // Taken from the header block stored with the entry, so neither the body nor the read position
    // is touched.
    return ReadCacheHeaderContentType(FInfo.HeaderInfo, contentType);
}
