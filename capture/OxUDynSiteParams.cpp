/*
 * Keeps the changing query parameters of known sites: values read from a visited address are later
 * put into other addresses of the same site. The controller holds a sorted list of sites, each
 * with a sorted list of parameters, and passes additions and deletions on to a store; Load fills
 * the list from there. CaptureParams and ApplyParams both cut an address with SplitUrl and find
 * its root and names by binary search, so the lists must stay in the order of CompareAsciiText.
 * The edit class works on rows of its own, which Update carries to the controller by record id.
 */
#include "OxUDynSiteParams.h"

#include "OxHTMLUtils.h"

#include <QSet>

#include <algorithm>

namespace {

// Compares with the case of ASCII letters folded, as the site and name keys do.
int CompareAsciiText(const QString& a, const QString& b)
{
    // Only A to Z are folded, other characters compare by UTF-16 code unit, and of two texts where
    // one begins the other the shorter comes first: "SID" equals "sid", and "sid" stands before
    // "sid2".
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A binary search that keeps the first of equal entries.
template <class TList, class TKey> bool FindFirst(const TList& items, const QString& key, TKey keyOf, int& index)
{
    // A match does not end the search but moves high below it, so low comes to rest on the first
    // equal entry, or on the place for a missing key. With a, c, c and key c: mid 1 matches, mid 0
    // is smaller, index is 1. Key b also gives 1, with found false. An empty list gives 0.
    int low = 0;
    int high = int(items.size()) - 1;
    bool found = false;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = CompareAsciiText(keyOf(items[size_t(mid)]), key);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    index = low;
    return found;
}

// Where the query ends: at the fragment, which is not part of any piece.
qsizetype QueryEnd(const QString& url, qsizetype queryStart)
{
    const qsizetype hash = url.indexOf(u'#', queryStart);
    return hash < 0 ? url.size() : hash;
}

} // namespace

QString OxQueryPieceName(const QString& piece)
{
    // A piece without "=" and a piece that starts with one both give an empty name, which the
    // callers skip.
    const qsizetype eq = piece.indexOf(u'=');
    return eq < 0 ? QString() : piece.left(eq);
}

bool TOxDynSiteParamList::FindParamName(const QString& name, int& index) const
{
    return FindFirst(
        FItems, name, [](const TOxDynSiteParam& p) { return p.Name; }, index);
}

void TOxDynSiteParamList::Insert(int index, TOxDynSiteParam param)
{
    FItems.insert(FItems.begin() + index, std::move(param));
}

void TOxDynSiteParamList::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

bool TOxDynSiteItemList::FindBaseURL(const QString& url, int& index) const
{
    return FindFirst(
        FItems, url, [](const TOxDynSiteItem& s) { return s.BaseURL; }, index);
}

bool TOxDynSiteItemList::FindParamById(const QString& id, int& siteIndex, int& paramIndex) const
{
    for (int s = Count() - 1; s >= 0; --s) {
        const TOxDynSiteParamList& params = FItems[size_t(s)].Params;
        for (int p = params.Count() - 1; p >= 0; --p) {
            if (params[p].Id == id) {
                siteIndex = s;
                paramIndex = p;
                return true;
            }
        }
    }
    return false;
}

void TOxDynSiteItemList::Insert(int index, TOxDynSiteItem site)
{
    FItems.insert(FItems.begin() + index, std::move(site));
}

void TOxDynSiteItemList::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

// The repository is held as a plain pointer and not released here, so it has to outlive the store.
TOxRepositoryDynSiteParamStore::TOxRepositoryDynSiteParamStore(IOxCvRepository* repository, qint32 session)
    : FRepository(repository)
    , FSession(session)
{
}

TOxDynSiteParamRecArray TOxRepositoryDynSiteParamStore::ReadAll()
{
    TOxDynSiteParamRecArray recs;
    FRepository->ReadDynSiteParamRecs(FSession, recs);
    return recs;
}

void TOxRepositoryDynSiteParamStore::Write(TOxDynSiteParamRec& rec)
{
    FRepository->WriteDynSiteParamRec(FSession, rec);
}

void TOxRepositoryDynSiteParamStore::Delete(const QString& id)
{
    FRepository->DeleteDynSiteParamRec(FSession, id);
}

TOxDynSiteParamCtlr::TOxDynSiteParamCtlr(std::shared_ptr<IOxDynSiteParamStore> store)
    : FStore(std::move(store))
{
}

TOxDynSiteItem& TOxDynSiteParamCtlr::SiteFor(const QString& baseUrl)
{
    // The reference returned points into the vector of sites and holds only until a site is
    // inserted or deleted.
    int index = 0;
    if (!FSites.FindBaseURL(baseUrl, index))
        FSites.Insert(index, TOxDynSiteItem { baseUrl, {} });
    return FSites[index];
}

void TOxDynSiteParamCtlr::Load()
{
    // Starting over also drops the values captured so far.
    FSites.Clear();
    const TOxDynSiteParamRecArray recs = FStore->ReadAll();
    for (const TOxDynSiteParamRec& rec : recs) {
        TOxDynSiteParamList& params = SiteFor(rec.BaseURL).Params;
        int index = 0;
        // Only the index is used: a name read twice is inserted ahead of its equal, each with its
        // own id.
        params.FindParamName(rec.ParamName, index);
        params.Insert(index, TOxDynSiteParam { rec.Id, rec.ParamName, {} });
    }
}

void TOxDynSiteParamCtlr::SplitUrl(const QString& url, QStringList& queryList, QString& siteRoot)
{
    siteRoot = ExtractUrlRoot(url);
    // An address without a path ends its root at the query or the fragment.
    for (qsizetype i = 0; i < siteRoot.size(); ++i) {
        if (siteRoot[i] == u'?' || siteRoot[i] == u'#') {
            siteRoot.truncate(i);
            break;
        }
    }
    const qsizetype question = url.indexOf(u'?');
    if (question < 0)
        return;
    // For "/p?a=1&b=2#f" question is 2 and the fragment starts at 10, so 10 - 2 - 1 = 7 characters
    // are taken: "a=1&b=2".
    const QString query = url.mid(question + 1, QueryEnd(url, question) - question - 1);
    queryList = query.split(u'&');
}

void TOxDynSiteParamCtlr::ApplyParams(QString& url) const
{
    const qsizetype question = url.indexOf(u'?');
    // Without a query there is nothing to replace: the address stays as it is.
    if (question < 0)
        return;
    QStringList pieces;
    QString root;
    SplitUrl(url, pieces, root);
    int siteIndex = 0;
    if (!FSites.FindBaseURL(root, siteIndex))
        return;
    const TOxDynSiteParamList& params = FSites[siteIndex].Params;
    bool changed = false;
    for (QString& piece : pieces) {
        const QString name = OxQueryPieceName(piece);
        int index = 0;
        // A parameter without a captured value is passed over; otherwise the address would lose
        // the value it has.
        if (name.isEmpty() || !params.FindParamName(name, index) || params[index].Value.isEmpty())
            continue;
        // The name comes from the piece, so the address keeps its own spelling, and unlisted
        // pieces go back as they were. With 9 captured for sid, "?x=1&SID=3#t" becomes
        // "?x=1&SID=9#t".
        const QString replaced = name + u'=' + params[index].Value;
        changed = changed || replaced != piece;
        piece = replaced;
    }
    if (!changed)
        return;
    const qsizetype end = QueryEnd(url, question);
    url = url.left(question + 1) + pieces.join(u'&') + url.mid(end);
}

void TOxDynSiteParamCtlr::CaptureParams(const QString& url)
{
    QStringList pieces;
    QString root;
    SplitUrl(url, pieces, root);
    int siteIndex = 0;
    if (pieces.isEmpty() || !FSites.FindBaseURL(root, siteIndex))
        return;
    TOxDynSiteParamList& params = FSites[siteIndex].Params;
    // The text after the first "=" is kept as written, undecoded: "sid=a=b" stores "a=b". When a
    // name is repeated in the query, the last piece wins.
    for (const QString& piece : std::as_const(pieces)) {
        const QString name = OxQueryPieceName(piece);
        int index = 0;
        if (!name.isEmpty() && params.FindParamName(name, index))
            params[index].Value = piece.mid(name.size() + 1);
    }
}

// On entry id is the one to store under, or empty to get a new one; on return it is the id the
// parameter has. A name the site already lists is not written again.
void TOxDynSiteParamCtlr::AddStep(const QString& baseUrl, const QString& paramName, QString& id)
{
    TOxDynSiteParamList& params = SiteFor(baseUrl).Params;
    int index = 0;
    if (params.FindParamName(paramName, index)) {
        id = params[index].Id;
        return;
    }
    params.Insert(index, TOxDynSiteParam { {}, paramName, {} });
    TOxDynSiteParamRec rec { id, baseUrl, paramName };
    // A failed write leaves the parameter in memory without an id.
    FStore->Write(rec);
    params[index].Id = rec.Id;
    id = rec.Id;
}

bool TOxDynSiteParamCtlr::AddParam(const QString& baseUrl, const QString& paramName, QString& id)
{
    // An id left over from the caller must not reach AddStep, which would store the new record
    // under it.
    id.clear();
    AddStep(baseUrl, paramName, id);
    return true;
}

void TOxDynSiteParamCtlr::DeleteParam(const QString& id)
{
    // An id that is not in memory does not get as far as the store. A site goes together with its
    // last parameter.
    int siteIndex = 0;
    int paramIndex = 0;
    if (!FSites.FindParamById(id, siteIndex, paramIndex))
        return;
    FSites[siteIndex].Params.Delete(paramIndex);
    if (FSites[siteIndex].Params.Count() == 0)
        FSites.Delete(siteIndex);
    FStore->Delete(id);
}

int TOxDynSiteParamCtlr::ReplaceParam(const QString& id, const QString& baseUrl, const QString& paramName)
{
    // Deleting first and adding under the same id lets the record keep its id while the entry
    // moves to its new sorted place; its captured value is lost. If the site already lists the new
    // name, that entry and its id stand instead.
    DeleteParam(id);
    QString keptId = id;
    AddStep(baseUrl, paramName, keptId);
    return 1;
}

void TOxDynSiteParamCtlr::CopySites(TOxDynSiteItemList& target) const
{
    target.Clear();
    for (int s = 0; s < FSites.Count(); ++s) {
        TOxDynSiteItem copy { FSites[s].BaseURL, {} };
        const TOxDynSiteParamList& params = FSites[s].Params;
        // The source is already sorted, so position p is right without a search.
        for (int p = 0; p < params.Count(); ++p)
            copy.Params.Insert(p, TOxDynSiteParam { params[p].Id, params[p].Name, {} });
        target.Insert(s, std::move(copy));
    }
}

void TOxDynSiteParamsEdit::Initialize(const TOxDynSiteParamCtlr& ctlr)
{
    // The snapshot stays as taken while the rows are edited; Update compares with it to find the
    // deleted parameters.
    ctlr.CopySites(FSnapshot);
    FSites.clear();
    FChangedIds.clear();
    for (int s = 0; s < FSnapshot.Count(); ++s) {
        TSiteRow row { FSnapshot[s].BaseURL, {} };
        const TOxDynSiteParamList& params = FSnapshot[s].Params;
        for (int p = 0; p < params.Count(); ++p)
            row.Params.append({ params[p].Id, params[p].Name });
        FSites.append(row);
    }
}

int TOxDynSiteParamsEdit::AddSite(const QString& url)
{
    FSites.append({ url, {} });
    return int(FSites.size()) - 1;
}

void TOxDynSiteParamsEdit::DeleteSites(QList<int> rows)
{
    // Highest row first, so that a removal does not shift the rows still to go: of 1 and 3, row 3
    // is removed before row 1. The rows must be in range and free of repeats.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : std::as_const(rows))
        FSites.removeAt(row);
}

int TOxDynSiteParamsEdit::AddParam(int site, const QString& name)
{
    // The empty id marks a row that has no record yet.
    FSites[site].Params.append({ {}, name });
    return int(FSites[site].Params.size()) - 1;
}

void TOxDynSiteParamsEdit::DeleteParams(int site, QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : std::as_const(rows))
        FSites[site].Params.removeAt(row);
}

void TOxDynSiteParamsEdit::SetSiteUrl(int site, const QString& url)
{
    FSites[site].Url = url;
    // Each record stores its site's address, so a new address changes the record of every saved
    // parameter here. Rows without an id need no mark: Update reads their address when it runs.
    for (const TParamRow& param : std::as_const(FSites[site].Params)) {
        if (!param.Id.isEmpty())
            FChangedIds.append(param.Id);
    }
}

void TOxDynSiteParamsEdit::SetParamName(int site, int param, const QString& name)
{
    TParamRow& row = FSites[site].Params[param];
    row.Name = name;
    if (!row.Id.isEmpty())
        FChangedIds.append(row.Id);
}

int TOxDynSiteParamsEdit::AddCurrentUrl(const QString& url)
{
    QStringList pieces;
    QString root;
    TOxDynSiteParamCtlr::SplitUrl(url, pieces, root);
    int site = -1;
    // Rows are appended, not kept sorted, so the root is looked for one by one.
    for (int s = 0; s < FSites.size() && site < 0; ++s) {
        if (FSites[s].Url.compare(root, Qt::CaseInsensitive) == 0)
            site = s;
    }
    if (site < 0)
        site = AddSite(root);
    for (const QString& piece : std::as_const(pieces)) {
        const QString name = OxQueryPieceName(piece);
        if (name.isEmpty())
            continue;
        // Looked up anew for each piece, so rows just added count too: "a=1&A=2&b" adds the single
        // row a, as b has no "=".
        const bool known = std::any_of(FSites[site].Params.cbegin(), FSites[site].Params.cend(),
            [&](const TParamRow& row) { return row.Name.compare(name, Qt::CaseInsensitive) == 0; });
        if (!known)
            AddParam(site, name);
    }
    return site;
}

bool TOxDynSiteParamsEdit::Validate(int& site, int& param)
{
    for (int s = 0; s < FSites.size(); ++s) {
        // The check stops at the first empty text, so the rows after it stay untrimmed until a
        // later call gets past it. A site without parameters passes.
        FSites[s].Url = FSites[s].Url.trimmed();
        if (FSites[s].Url.isEmpty()) {
            site = s;
            param = -1;
            return false;
        }
        for (int p = 0; p < FSites[s].Params.size(); ++p) {
            TParamRow& row = FSites[s].Params[p];
            row.Name = row.Name.trimmed();
            if (row.Name.isEmpty()) {
                site = s;
                param = p;
                return false;
            }
        }
    }
    return true;
}

void TOxDynSiteParamsEdit::Update(TOxDynSiteParamCtlr& ctlr) const
{
    QSet<QString> kept;
    for (const TSiteRow& site : FSites) {
        for (const TParamRow& row : site.Params) {
            // A row skipped here does not get into kept, so the saved parameter behind it is
            // deleted below. Running Validate to success first keeps blank texts out.
            if (site.Url.isEmpty() || row.Name.isEmpty())
                continue;
            if (row.Id.isEmpty()) {
                QString id;
                ctlr.AddParam(site.Url, row.Name, id);
                continue;
            }
            kept.insert(row.Id);
            if (FChangedIds.contains(row.Id))
                ctlr.ReplaceParam(row.Id, site.Url, row.Name);
        }
    }
    // Deleting rows leaves no mark in the edit; what was deleted shows as an id that the snapshot
    // has and kept lacks.
    for (int s = 0; s < FSnapshot.Count(); ++s) {
        const TOxDynSiteParamList& params = FSnapshot[s].Params;
        for (int p = 0; p < params.Count(); ++p) {
            if (!kept.contains(params[p].Id))
                ctlr.DeleteParam(params[p].Id);
        }
    }
}
