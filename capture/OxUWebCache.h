#pragma once

#include "OxStreams.h"
#include "OxUHttpFetch.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TOxSqliteDatabase;

// One page to be crawled or cached.
class TOxWebCacheEntry {
public:
    QString Url;
    QString Title;
    QString Text;
    quint8 Level = 0;
    // Bit 0 images and backgrounds, 1 scripts of the same site, 2 embedded objects, 3 style sheets.
    quint8 ResourceKinds = 0;
    // The caller's; not owned.
    void* Data = nullptr;
};

// An owning list of entries keyed by URL; URLs compare ignoring case.
class TOxWebCacheEntryList {
public:
    int GetCount() const { return int(FEntries.size()); }
    TOxWebCacheEntry* GetItem(int index) const { return FEntries.at(index).get(); }
    int IndexOfUrl(const QString& url) const;
    // The existing entry of that URL unchanged, a new one, or null when the
    // URL cannot be normalised.
    TOxWebCacheEntry* AddEntry(const QString& url, quint8 level, void* data, quint8 resourceKinds);
    TOxWebCacheEntry* AddLink(const QString& url, const QString& title, quint8 level);
    TOxWebCacheEntry* AddEntryCopy(const TOxWebCacheEntry& entry);
    void Delete(int index);
    void Clear();
    void AddEntries(const TOxWebCacheEntryList& other);
    void Assign(const TOxWebCacheEntryList& other);

private:
    QList<std::shared_ptr<TOxWebCacheEntry>> FEntries;
};

// One connection to a web host with the server credentials last set on it.
class TOxCacheConnection {
public:
    TOxHttpFetch Handle;
    QString UserName;
    QString Password;
};

// Entry types of the entries the program writes.
constexpr int OxCacheEntryHtml = 69;
constexpr int OxCacheEntrySticky = 4;

// The header block stored with every entry, byte for byte.
QByteArray BuildCacheHeaderBlock(const TOxWebHeaders& headers, int level);
// The level after "Level: " (0 without one); raises EConvertError for a text that is no number.
int ReadCacheHeaderLevel(const QByteArray& headerInfo);
// The Content-Type line within the first 5000 bytes up to the blank line.
bool ReadCacheHeaderContentType(const QByteArray& headerInfo, QString& contentType);

struct TOxWebCacheEntryInfo {
    QString Url;
    QByteArray HeaderInfo;
    int EntryType = 0;
    qint64 GroupId = 0;
    QString FilePath;
    qint64 Size = 0;
};

// The program's own URL cache: one SQLite table of entries and a body file
// per entry with a generated name, in a folder of the user's own (0700).
// A body is written and renamed before its row, so a crash leaves at most a
// file without a row, which the next open removes.
class TOxWebCache {
public:
    static constexpr qint64 DefaultMaxEntryBytes = 64 * 1024 * 1024;

    explicit TOxWebCache(const QString& folder);
    ~TOxWebCache();
    TOxWebCache(const TOxWebCache&) = delete;
    TOxWebCache& operator=(const TOxWebCache&) = delete;

    // The cache of the user's data folder.
    static QString DefaultFolder();

    void SetMaxEntryBytes(qint64 maxBytes) { FMaxEntryBytes = maxBytes; }
    // Stores a response body with its header block; an HTML page whose URL
    // ends in "/" is stored under both forms, any other such resource once
    // without the "/". False (nothing stored) for a body over the limit or a
    // type without a known extension.
    bool CommitEntry(
        const QString& url, const TOxWebHeaders& headers, int level, const QByteArray& body, qint64 groupId = 0);
    // An address a redirect led from: looking it up finds the target's entry.
    void AddRedirect(const QString& from, const QString& to);
    // False when there is no entry or its body file is gone.
    bool FindEntry(const QString& url, TOxWebCacheEntryInfo& info);
    bool IsUrlInCache(const QString& url);
    void AddToGroup(const QString& url, qint64 groupId);

    // Called after a body file is in place and before its row is written.
    std::function<void()> OnBodyWritten;

private:
    bool StoreOne(const QString& url, const QByteArray& headerBlock, int entryType, const QByteArray& body,
        const QString& extension, qint64 groupId);
    void RemoveOrphans();

    QString FFolder;
    std::unique_ptr<TOxSqliteDatabase> FDatabase;
    qint64 FMaxEntryBytes = DefaultMaxEntryBytes;
};

// A read-only stream over a cached URL's body.
class TOxWebCacheStream : public TOxStream {
public:
    // Raises EFCreateError when the URL is not in the cache.
    TOxWebCacheStream(TOxWebCache& cache, const QString& url);

    qint64 Read(void* buffer, qint64 count) override;
    // Always raises EStreamError.
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;
    void SetSize(qint64 newSize) override;
    bool GetContentType(QString& contentType) const;

private:
    TOxWebCacheEntryInfo FInfo;
    QFile FFile;
    qint64 FPosition = 0;
};
