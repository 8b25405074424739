/*
 * Feeds a list view from a repository's keyword index without holding it whole, along with row
 * texts, selected keywords, recent searches and a change observer. KwdIndexSourceOf wraps the
 * repository calls in a TOxKwdIndexSource; Reload takes that source and its count, and data() then
 * pulls in one window of keywords at a time through EnsureRow. FindRow asks the source directly
 * and leaves the window alone. The observer is separate from the model: it turns repository
 * changes into a timer start or a pending mark and leaves the reload itself to its callbacks.
 */
#include "OxUKeywordIndex.h"

#include "OxUCvInfoSvcs.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"

#include <QMetaObject>

#include <algorithm>

namespace {

constexpr int MaxRecentSearches = 15;

} // namespace

TOxKwdIndexModel::TOxKwdIndexModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void TOxKwdIndexModel::Reload(const TOxKwdIndexSource& source)
{
    // The reset brackets the whole change, so a view never sees the new count with the old window.
    // Clearing FFailed lets pages be requested again after an earlier failure.
    beginResetModel();
    FSource = source;
    FFirst = -1;
    FWindow.clear();
    FFailed = false;
    FCount = 0;
    try {
        // A source without Count, a negative count or an exception gives an empty list.
        FCount = FSource.Count ? std::max(0, FSource.Count()) : 0;
    } catch (const std::exception&) {
        FCount = 0;
    }
    FLoaded = true;
    endResetModel();
}

void TOxKwdIndexModel::Clear()
{
    beginResetModel();
    FSource = {};
    FCount = 0;
    FFirst = -1;
    FWindow.clear();
    endResetModel();
}

int TOxKwdIndexModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : FCount;
}

// The window never changes the count: a row it cannot read shows empty.
bool TOxKwdIndexModel::EnsureRow(int row) const
{
    if (row < 0 || row >= FCount)
        return false;
    // With FFirst 100 and 50 keywords held, rows 100 to 149 are answered here without a call to
    // the source.
    if (FFirst >= 0 && row >= FFirst && row < FFirst + FWindow.size())
        return true;
    // After one failed page nothing more is requested until Reload; otherwise a repaint would
    // repeat the failing call for every visible row.
    if (!FSource.Page || FFailed)
        return false;
    int first = -1;
    QStringList keywords;
    bool read = false;
    try {
        read = FSource.Page(row, first, keywords);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read || first < 0) {
        FFailed = true;
        // Posted, because this runs inside data() while a view may be painting. With the model as
        // context object, the call is dropped if the model is destroyed first.
        QMetaObject::invokeMethod(
            const_cast<TOxKwdIndexModel*>(this),
            [model = const_cast<TOxKwdIndexModel*>(this)] {
                Q_EMIT model->FetchFailed(QStringLiteral("Error retrieving keyword index"));
            },
            Qt::QueuedConnection);
        return false;
    }
    FFirst = first;
    FWindow = keywords;
    // The page replaces the window entirely, and it may still miss the row, so the range is tested
    // again before FullKeyword indexes into it.
    return row >= FFirst && row < FFirst + FWindow.size();
}

QString TOxKwdIndexModel::FullKeyword(int row) const
{
    return EnsureRow(row) ? FWindow.at(row - FFirst) : QString();
}

QVariant TOxKwdIndexModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Each level indents by four blanks.
        return KwdIndexRowText(FullKeyword(index.row())).replace(u'\t', QStringLiteral("    "));
    case FullKeywordRole:
        return FullKeyword(index.row());
    case LevelRole:
        // The level is the number of tabs: "a\tb\tc" is at level 2, a top keyword at 0.
        return int(FullKeyword(index.row()).count(u'\t'));
    default:
        return {};
    }
}

int TOxKwdIndexModel::FindRow(const QString& text) const
{
    if (!FSource.Find || FCount == 0)
        return -1;
    int position = -1;
    try {
        if (!FSource.Find(text, position))
            return -1;
    } catch (const std::exception&) {
        return -1;
    }
    // A position past the end, such as 10 in a list of 10, becomes the last row, 9.
    return std::min(position, FCount - 1);
}

QString KwdIndexRowText(const QString& fullKeyword)
{
    const qsizetype levels = fullKeyword.count(u'\t');
    const qsizetype last = fullKeyword.lastIndexOf(u'\t');
    // "a\tb\tc" gives two tabs and "c". Without a tab, last is -1 and mid(0) keeps the whole
    // keyword.
    return QString(levels, u'\t') + fullKeyword.mid(last + 1);
}

QString KwdDisplayName(const QString& fullKeyword)
{
    return QString(fullKeyword).replace(u'\t', QStringLiteral(", "));
}

QString NormalizeKwdLookFor(const QString& text)
{
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return text;
    // Only the first comma counts, and the part before it stays as typed: "a,b,c" becomes "a,
    // b,c".
    return text.left(comma + 1) + u' ' + text.mid(comma + 1).trimmed();
}

void TOxSelectedKeywordList::Add(qint32 id, const QString& displayName)
{
    // The binary search relies on FRecs being sorted by id, and inserting at the found place keeps
    // it so. An id already present keeps its first display name.
    auto at = std::lower_bound(
        FRecs.begin(), FRecs.end(), id, [](const TOxSelectedKeywordRec& rec, qint32 key) { return rec.KwdId < key; });
    if (at != FRecs.end() && at->KwdId == id)
        return;
    FRecs.insert(at, { id, displayName });
}

bool TOxSelectedKeywordList::Contains(qint32 id) const
{
    return std::any_of(
        FRecs.cbegin(), FRecs.cend(), [id](const TOxSelectedKeywordRec& rec) { return rec.KwdId == id; });
}

QList<qint32> TOxSelectedKeywordList::Ids() const
{
    QList<qint32> ids;
    for (const TOxSelectedKeywordRec& rec : FRecs)
        ids << rec.KwdId;
    return ids;
}

QString TOxSelectedKeywordList::Caption() const
{
    QStringList names;
    for (const TOxSelectedKeywordRec& rec : FRecs)
        names << rec.DisplayName;
    // Sorts a copy of the names; the records themselves must stay in id order for Add.
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names.join(QStringLiteral(" & "));
}

void AddRecentKwdSearch(QStringList& recent, const QString& text)
{
    // Removing the text first moves a repeated search to the front instead of listing it twice.
    // The comparison is case-sensitive.
    recent.removeAll(text);
    recent.prepend(text);
    while (recent.size() > MaxRecentSearches)
        recent.removeLast();
}

TOxPaneKwdObserver::TOxPaneKwdObserver(QObject* parent)
    : QObject(parent)
{
    // Fires once, ten seconds after the last start; starting a running timer begins the wait anew.
    FTimer.setSingleShot(true);
    FTimer.setInterval(10000);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer();
    });
}

TOxPaneKwdObserver::~TOxPaneKwdObserver()
{
    // The controller was given this object's pointer, so it has to be unregistered before the
    // object goes.
    Detach();
}

void TOxPaneKwdObserver::Attach()
{
    if (FAttached)
        return;
    GetObsChangeCtlr()->Register(QStringLiteral("RepositoriesContent"), this, OxChangeKinds({ 3, 4 }));
    FAttached = true;
}

void TOxPaneKwdObserver::Detach()
{
    if (!FAttached)
        return;
    FAttached = false;
    GetObsChangeCtlr()->Unregister(this);
}

bool TOxPaneKwdObserver::Concerns(const TOxChangeItem* item, const QString& reposId) const
{
    // Entity kind 3: a keyword index entry.
    return item && item->EntityKind == 3 && (item->ChangeKind == 3 || item->ChangeKind == 4)
        && item->EntityId.ReposId == reposId;
}

void TOxPaneKwdObserver::ObjectChanged(const QString&, int, TOxObsChangeObject* change)
{
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content)
        return;
    const QString reposId = ShownRepositoryId ? ShownRepositoryId() : QString();
    // A change may carry a single item, a list or both; one matching entry is enough, and the loop
    // stops there.
    bool concerns = Concerns(content->ChangeItem, reposId);
    if (content->ChangeItemList)
        for (int i = 0; i < content->ChangeItemList->GetCount() && !concerns; ++i)
            concerns = Concerns(content->ChangeItemList->GetItem(i), reposId);
    if (!concerns)
        return;
    if (GetUpdateDepth() > 0) {
        if (OnPending)
            OnPending();
    } else
        FTimer.start();
}

void TOxPaneKwdObserver::EndUpdate(const QString& topic)
{
    // The base class goes first, so the depth is read after it has handled this end; the timer
    // starts only at depth 0 with a reload pending.
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    if (GetUpdateDepth() == 0 && IsPending && IsPending())
        FTimer.start();
}

TOxKwdIndexSource KwdIndexSourceOf(const QString& reposId)
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(reposId) : nullptr;
    if (!infoSvcs)
        return {};
    // Looked up again at each call: the repository may close meanwhile.
    auto agent = [reposId]() -> std::pair<std::shared_ptr<IOxCvRepository>, qint32> {
        TOxCvRepositoriesCtlr* current = GetRepositoriesCtlr();
        TOxInfoSvcs* svcs = current ? current->FindInfoSvcs(reposId) : nullptr;
        if (!svcs)
            return { nullptr, 0 };
        return { svcs->GetRepository(), MainCmdContext()->GetSessionHandle(svcs) };
    };
    TOxKwdIndexSource source;
    source.Count = [agent] {
        auto [repository, session] = agent();
        return repository ? int(repository->GetQuickFileKeywordCount(session)) : 0;
    };
    source.Page = [agent](int position, int& first, QStringList& keywords) {
        auto [repository, session] = agent();
        // The caller's first is set only on success; a failed read leaves it as it was.
        qint32 firstIndex = -1;
        if (!repository || !repository->GetQuickFileKeywords(session, position, firstIndex, keywords))
            return false;
        first = firstIndex;
        return true;
    };
    source.Find = [agent](const QString& text, int& position) {
        auto [repository, session] = agent();
        if (!repository)
            return false;
        // A text that is no keyword gets the position the quick files give it.
        qint32 found = -1;
        repository->FindQuickFileKeyword(session, text, found);
        position = found;
        return found >= 0;
    };
    source.FindId = [agent](const QString& fullKeyword, qint32& id) {
        auto [repository, session] = agent();
        return repository && repository->FindQuickFileKeywordId(session, fullKeyword, id);
    };
    return source;
}

#include "moc_OxUKeywordIndex.cpp"
