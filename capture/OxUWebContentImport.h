#pragma once

#include "OxUWebCacheManager.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// The item below which the links of one crawled page are created.
struct TOxImpRefObject {
    QString ItemRQId;
};

// What the import needs of the item model; the form's host gives it.
class IOxWebImportTarget {
public:
    struct TChild {
        QString ItemRQId;
        QString Title;
    };
    virtual ~IOxWebImportTarget() = default;
    // A web page item for the address below the parent, as a pending change;
    // answers the new item's id. The sequence is 1 for a page's first link.
    virtual QString CreateWebPageItem(const QString& parentRQId, const QString& url, const QString& title, int sequence)
        = 0;
    // The items below the parent with their titles.
    virtual QList<TChild> Children(const QString& parentRQId) = 0;
    // Points an existing web page item at another address, as a pending change.
    virtual void SetItemAddress(const QString& itemRQId, const QString& url, int sequence) = 0;
    // The addresses of the file items on every path from a root to the item.
    virtual QStringList AncestorAddresses(const QString& itemRQId) = 0;
    virtual void CommitUpdates() = 0;
    virtual void DiscardUpdates() = 0;
    // Answers whether the user wants to go on after the error (Yes).
    virtual bool AskContinueAfterError(const QString& question) = 0;
};

// Where the import shows how far it is; the progress dialog in the program.
class IOxWebImportProgress {
public:
    virtual ~IOxWebImportProgress() = default;
    virtual bool Cancelled() const = 0;
    virtual void SetSectionProgress(const QString& caption, int position, int maximum, int itemCount) = 0;
    virtual void SetItemProgress(const QString& text, int position, int maximum) = 0;
    virtual void StepItem(const QString& text, int step) = 0;
    virtual void Finish() = 0;
};

// Turns the links of a page, followed up to three levels, into web page
// items: each page's links below the item of that page. A link whose title a
// child of the same parent already has is skipped, replaces that child's
// address, or is created again, as Duplicates says.
class TOxWebContentImport {
public:
    TOxWebContentImport(TOxWebCacheManager& crawler, IOxWebImportTarget& target, IOxWebImportProgress& progress);

    // How wide the section label is in characters, for shortening addresses.
    int LabelWidth = 60;

    void Run(const QString& url, int levels, const QString& parentItemRQId, const QString& userName,
        const QString& password);

private:
    void InitializeEntry(TOxWebCacheEntry* entry, int docIndex, int docCount, QStringList* avoidList);
    void ProcessLinks(TOxWebCacheEntry* entry, TOxWebCacheEntryList& links);
    TOxImpRefObject* NewRef(const QString& itemRQId);

    TOxWebCacheManager& FCrawler;
    IOxWebImportTarget& FTarget;
    IOxWebImportProgress& FProgress;
    std::vector<std::unique_ptr<TOxImpRefObject>> FRefs;
};

class TOxXMLKey;

// The choices of the import dialog, kept under "Import Web Topics" by the
// names of the dialog's controls.
struct TOxImportWebContentOptions {
    int Levels = 1;
    bool DontFollowExternal = true;
    bool SkipDuplicates = true;
    bool WebContentOnly = true;
    bool RunScripts = false;
    bool SortLinks = true;
    bool IgnoreEmptyTitles = true;
    TOxCrawlerDuplicates Duplicates = cdIgnore;

    TOxCrawlerOptions CrawlerOptions() const;
    void ApplyTo(TOxWebCacheManager& crawler) const;
    // Each value the key holds; the others stay.
    void Read(const TOxXMLKey& key);
    void Write(TOxXMLKey& key) const;
};
