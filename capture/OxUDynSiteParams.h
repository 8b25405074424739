#pragma once

#include "OxUCvRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Sites that keep a session id in a query parameter: per site (scheme and
// host), the names of the parameters whose values change. The value seen
// last on a visit to the site replaces the stale one in an item's address
// when that address is opened. Values live in memory only.

struct TOxDynSiteParam {
    QString Id;
    QString Name;
    QString Value;
};

// Sorted by name, ignoring the case of ASCII letters; names are unique.
class TOxDynSiteParamList {
public:
    int Count() const { return int(FItems.size()); }
    TOxDynSiteParam& operator[](int index) { return FItems[size_t(index)]; }
    const TOxDynSiteParam& operator[](int index) const { return FItems[size_t(index)]; }
    // The first entry of that name, or the place where it would go.
    bool FindParamName(const QString& name, int& index) const;
    void Insert(int index, TOxDynSiteParam param);
    void Delete(int index);

private:
    std::vector<TOxDynSiteParam> FItems;
};

struct TOxDynSiteItem {
    QString BaseURL;
    TOxDynSiteParamList Params;
};

// Sorted by base address, ignoring the case of ASCII letters.
class TOxDynSiteItemList {
public:
    int Count() const { return int(FItems.size()); }
    TOxDynSiteItem& operator[](int index) { return FItems[size_t(index)]; }
    const TOxDynSiteItem& operator[](int index) const { return FItems[size_t(index)]; }
    bool FindBaseURL(const QString& url, int& index) const;
    // Last site to first, last parameter to first; ids compare exactly.
    bool FindParamById(const QString& id, int& siteIndex, int& paramIndex) const;
    void Insert(int index, TOxDynSiteItem site);
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    std::vector<TOxDynSiteItem> FItems;
};

// Where the records live: the default repository, or a test's stand-in.
class IOxDynSiteParamStore {
public:
    virtual ~IOxDynSiteParamStore() = default;
    virtual TOxDynSiteParamRecArray ReadAll() = 0;
    // Gives a record without an id a new one.
    virtual void Write(TOxDynSiteParamRec& rec) = 0;
    virtual void Delete(const QString& id) = 0;
};

// The records of a repository agent's session.
class TOxRepositoryDynSiteParamStore : public IOxDynSiteParamStore {
public:
    TOxRepositoryDynSiteParamStore(IOxCvRepository* repository, qint32 session);
    TOxDynSiteParamRecArray ReadAll() override;
    void Write(TOxDynSiteParamRec& rec) override;
    void Delete(const QString& id) override;

private:
    IOxCvRepository* FRepository;
    qint32 FSession;
};

class TOxDynSiteParamCtlr {
public:
    explicit TOxDynSiteParamCtlr(std::shared_ptr<IOxDynSiteParamStore> store);

    const TOxDynSiteItemList& Sites() const { return FSites; }

    void Load();
    // The site root (scheme and host, with the port when given); the query's
    // pieces when the address has a query, queryList untouched otherwise.
    static void SplitUrl(const QString& url, QStringList& queryList, QString& siteRoot);
    // The listed parameters of a known site take the values captured on the
    // last visit. An address without a query, of an unknown site, or whose
    // pieces keep their values, stays as it was; a fragment is kept.
    void ApplyParams(QString& url) const;
    // Remembers the values of the listed parameters in a visited address.
    void CaptureParams(const QString& url);
    bool AddParam(const QString& baseUrl, const QString& paramName, QString& id);
    void DeleteParam(const QString& id);
    int ReplaceParam(const QString& id, const QString& baseUrl, const QString& paramName);
    // Sites, ids and names; no values.
    void CopySites(TOxDynSiteItemList& target) const;

private:
    TOxDynSiteItem& SiteFor(const QString& baseUrl);
    void AddStep(const QString& baseUrl, const QString& paramName, QString& id);

    std::shared_ptr<IOxDynSiteParamStore> FStore;
    TOxDynSiteItemList FSites;
};

// The text before the first "=" of a query piece.
QString OxQueryPieceName(const QString& piece);

// What the manage dialog edits: one row per site with its parameter rows,
// starting from a copy of the controller's list. Edits are remembered by id
// so that the update replaces, adds and deletes only what changed.
class TOxDynSiteParamsEdit {
public:
    struct TParamRow {
        QString Id;
        QString Name;
    };
    struct TSiteRow {
        QString Url;
        QList<TParamRow> Params;
    };

    void Initialize(const TOxDynSiteParamCtlr& ctlr);
    const QList<TSiteRow>& Sites() const { return FSites; }
    const TOxDynSiteItemList& Snapshot() const { return FSnapshot; }
    const QStringList& ChangedIds() const { return FChangedIds; }

    int AddSite(const QString& url = {});
    void DeleteSites(QList<int> rows);
    int AddParam(int site, const QString& name = {});
    void DeleteParams(int site, QList<int> rows);
    void SetSiteUrl(int site, const QString& url);
    void SetParamName(int site, int param, const QString& name);
    // The site row of the address's root (added when missing) with a row
    // for each query name it does not have yet; answers the site row.
    int AddCurrentUrl(const QString& url);

    // Trims every text; false at the first empty one, whose rows are given
    // (param -1 for a site's address).
    bool Validate(int& site, int& param);
    // Replaces the changed rows, adds the new ones, deletes what is gone.
    void Update(TOxDynSiteParamCtlr& ctlr) const;

private:
    QList<TSiteRow> FSites;
    TOxDynSiteItemList FSnapshot;
    QStringList FChangedIds;
};
