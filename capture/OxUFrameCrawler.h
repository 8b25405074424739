#pragma once

#include "OxPointerList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class TOxWebCache;

// One page the crawler collected.
struct TOxFrameContentRec {
    // The file was made by the crawler and goes with the record.
    bool IsTempFile = false;
    // The URL or local path that was crawled.
    QString Url;
    // Lower case.
    QString ContentType;
    // The local file that holds the content.
    QString FileName;
};

// Records sorted by Url (case-sensitive), owned: deleting one deletes the
// file the crawler made for it.
class TOxFrameContentList : public TOxPointerList<TOxFrameContentRec> {
public:
    TOxFrameContentList();
    ~TOxFrameContentList() override;

    using TOxPointerList<TOxFrameContentRec>::Find;
    // On a hit the index of the entry, else the insertion point.
    bool Find(const QString& url, int& index) const;
    // Raises Exception "TOxFrameContentList duplicate URL seen" when the URL is present.
    int Add(TOxFrameContentRec* record) override;

protected:
    void ReleaseEntry(TOxFrameContentRec* record) override;
};

// Fetches a page and, recursively, the pages of its frame elements (not
// inline frames) into local files, so that the index service can index the
// text of a framed page. Fetched pages go to new files "fcrwl..." in the
// temporary folder, removed with the crawler.
class TOxFrameCrawler {
public:
    TOxFrameCrawler() = default;
    TOxFrameCrawler(const TOxFrameCrawler&) = delete;
    TOxFrameCrawler& operator=(const TOxFrameCrawler&) = delete;

    // The page at the address (a URL or a local path) and its frame pages.
    // Never raises.
    void Crawl(const QString& url);

    // The whole file; false on any error (a short read keeps what was read).
    static bool ReadFileText(const QString& path, QByteArray& text);
    // The frame sources of a page in order: the src of every frame tag
    // (frameset and iframe tags do not count), decoded from character references.
    static QStringList ExtractFrameSources(const QString& html);

    TOxFrameContentList Items;
    // Asked after each page; a false proceed ends the crawl.
    std::function<void(bool& proceed)> OnContinue;
    // Sent only to the crawled address's own scheme, host and port.
    QString UserName;
    QString Password;
    // Consulted before a download when set.
    TOxWebCache* Cache = nullptr;
    // The folder of the crawler's files; empty: the temporary folder.
    QString TempFolder;

private:
    // localFolder: the folder a frame of a local page may read from; empty
    // when the parent was fetched (no local file then) or for the first page.
    void CrawlUrl(const QString& url, bool& proceed, const QString& localFolder, bool first);
    bool FetchInto(const QString& url, TOxFrameContentRec& record);

    QString FOrigin;
};
