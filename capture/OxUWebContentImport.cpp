#include "OxUWebContentImport.h"

#include "OxHTMLUtils.h"
#include "OxXMLStore.h"

namespace {

QString ShortUrl(const QString& url, int width)
{
    return MinimizeUrl(
        url, [](const QString& text) { return int(text.size()); }, width, false);
}

} // namespace

TOxWebContentImport::TOxWebContentImport(
    TOxWebCacheManager& crawler, IOxWebImportTarget& target, IOxWebImportProgress& progress)
    : FCrawler(crawler)
    , FTarget(target)
    , FProgress(progress)
{
}

TOxImpRefObject* TOxWebContentImport::NewRef(const QString& itemRQId)
{
    FRefs.push_back(std::make_unique<TOxImpRefObject>(TOxImpRefObject { itemRQId }));
    return FRefs.back().get();
}

void TOxWebContentImport::Run(
    const QString& url, int levels, const QString& parentItemRQId, const QString& userName, const QString& password)
{
    FRefs.clear();
    FCrawler.OnInitializeEntry = [this](TOxWebCacheManager*, TOxWebCacheEntry* entry, int docIndex, int docCount,
                                     QStringList& avoid) { InitializeEntry(entry, docIndex, docCount, &avoid); };
    FCrawler.OnProcessEntryLinks = [this](TOxWebCacheManager*, TOxWebCacheEntry* entry, TOxWebCacheEntryList& links,
                                       int) { ProcessLinks(entry, links); };
    FCrawler.OnCacheFinalizing = [this](TOxWebCacheManager*) { FProgress.Finish(); };
    FCrawler.Crawl(url, levels, NewRef(parentItemRQId), userName, password);
}

void TOxWebContentImport::InitializeEntry(TOxWebCacheEntry* entry, int docIndex, int docCount, QStringList* avoidList)
{
    if (FProgress.Cancelled()) {
        FCrawler.Cancelled = true;
        return;
    }
    const QString prefix = QStringLiteral("Processing links from: ");
    FProgress.SetSectionProgress(
        prefix + ShortUrl(entry->Url, std::max(10, LabelWidth - int(prefix.size()))), docIndex, docCount, 0);
    const auto* ref = static_cast<const TOxImpRefObject*>(entry->Data);
    if (!avoidList || !ref)
        return;
    // Links back to the page's ancestors are not imported again.
    for (const QString& address : FTarget.AncestorAddresses(ref->ItemRQId))
        avoidList->append(address.toLower());
}

void TOxWebContentImport::ProcessLinks(TOxWebCacheEntry* entry, TOxWebCacheEntryList& links)
{
    if (FProgress.Cancelled()) {
        FCrawler.Cancelled = true;
        return;
    }
    // A page whose item was not kept (an error the user went past) has no
    // place for its links; the rest of the import goes on.
    const auto* ref = static_cast<const TOxImpRefObject*>(entry->Data);
    if (!ref)
        return;
    FProgress.SetItemProgress(QString(), 0, links.GetCount());
    if (links.GetCount() == 0)
        return;
    const QString parent = ref->ItemRQId;
    const QString pageUrl = entry->Url;
    QList<IOxWebImportTarget::TChild> children;
    try {
        children = FTarget.Children(parent);
        bool stopped = false;
        for (int i = 0; i < links.GetCount(); ++i) {
            if (FProgress.Cancelled()) {
                stopped = true;
                break;
            }
            TOxWebCacheEntry* link = links.GetItem(i);
            FProgress.StepItem(QStringLiteral("Adding topic: ") + ShortUrl(link->Url, LabelWidth), 1);
            const int sequence = i + 1;
            qsizetype same = -1;
            for (qsizetype c = 0; c < children.size() && same < 0; ++c) {
                if (children[c].Title.compare(link->Title, Qt::CaseInsensitive) == 0)
                    same = c;
            }
            QString itemRQId;
            if (same >= 0 && FCrawler.Duplicates == cdIgnore)
                continue;
            if (same >= 0 && FCrawler.Duplicates == cdReplace) {
                itemRQId = children[same].ItemRQId;
                FTarget.SetItemAddress(itemRQId, link->Url, sequence);
            } else {
                itemRQId = FTarget.CreateWebPageItem(parent, link->Url, link->Title, sequence);
                children.append({ itemRQId, link->Title });
            }
            link->Data = NewRef(itemRQId);
        }
        if (stopped)
            FCrawler.Cancelled = true;
        else
            FTarget.CommitUpdates();
    } catch (const std::exception&) {
        FTarget.DiscardUpdates();
        // A link whose item was not kept has no place for its own links.
        for (int i = 0; i < links.GetCount(); ++i)
            links.GetItem(i)->Data = nullptr;
        const QString question = QStringLiteral("There was an error processing links from: \"%1\".\n"
                                                "Do you want to continue anyway?")
                                     .arg(pageUrl);
        if (!FTarget.AskContinueAfterError(question))
            FCrawler.Cancelled = true;
    }
}

namespace {

struct TOxImportFlag {
    const char* Name;
    bool TOxImportWebContentOptions::*Field;
};

const TOxImportFlag ImportFlags[] = {
    { "chkDontFollowExternal", &TOxImportWebContentOptions::DontFollowExternal },
    { "chkSkipDuplicates", &TOxImportWebContentOptions::SkipDuplicates },
    { "chkWebContentOnly", &TOxImportWebContentOptions::WebContentOnly },
    { "chkRunScripts", &TOxImportWebContentOptions::RunScripts },
    { "chkSortLinks", &TOxImportWebContentOptions::SortLinks },
    { "chkIgnoreEmptyTitles", &TOxImportWebContentOptions::IgnoreEmptyTitles },
};

const char* const DuplicateNames[] = { "rdIgnoreDups", "rdReplaceDups", "rdDuplicateDups" };

} // namespace

TOxCrawlerOptions TOxImportWebContentOptions::CrawlerOptions() const
{
    TOxCrawlerOptions options = 0;
    options |= DontFollowExternal ? coLocalLinksOnly : 0;
    options |= SkipDuplicates ? coAvoidRepeated : 0;
    options |= WebContentOnly ? coWebContentOnly : 0;
    options |= RunScripts ? coExecuteScripts : 0;
    options |= SortLinks ? coSortLinks : 0;
    options |= IgnoreEmptyTitles ? coIgnoreEmptyTitles : 0;
    return options;
}

void TOxImportWebContentOptions::ApplyTo(TOxWebCacheManager& crawler) const
{
    crawler.CrawlerOptions = CrawlerOptions();
    crawler.Duplicates = Duplicates;
}

void TOxImportWebContentOptions::Read(const TOxXMLKey& key)
{
    for (const TOxImportFlag& flag : ImportFlags) {
        if (key.ValueExists(QLatin1String(flag.Name)))
            this->*flag.Field = key.ReadBool(QLatin1String(flag.Name));
    }
    for (int i = 0; i < 3; ++i) {
        const QString name = QLatin1String(DuplicateNames[i]);
        if (key.ValueExists(name) && key.ReadBool(name))
            Duplicates = TOxCrawlerDuplicates(i);
    }
}

void TOxImportWebContentOptions::Write(TOxXMLKey& key) const
{
    for (const TOxImportFlag& flag : ImportFlags)
        key.WriteBool(QLatin1String(flag.Name), this->*flag.Field);
    for (int i = 0; i < 3; ++i)
        key.WriteBool(QLatin1String(DuplicateNames[i]), int(Duplicates) == i);
}
