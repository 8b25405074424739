#include "OxItemListModel.h"

#include "OxDataModule.h"
#include "OxItemIconNames.h"
#include "OxLocalize.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvTaskItem.h"
#include "OxUProgressState.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <utility>

static const QString RepositoriesContentTopic = QStringLiteral("RepositoriesContent");

// The most rows whose block a list keeps for its next replacement: a search
// lists at most a few hundred.
constexpr size_t KeptRowsBlock = 4096;

namespace {

// Today's local date, asked once for a whole fill. Each ask of the clock
// reads the time zone from disk (a few microseconds, more than filling a
// screenful's rows), so the date is kept until the local day may have ended,
// and at most a minute: a clock or zone changed meanwhile shows within one.
TOxDateTime ListToday()
{
    struct TToday {
        qint64 Until = std::numeric_limits<qint64>::min();
        TOxDateTime Date;
    };
    thread_local TToday today;
    const qint64 now = OxSystemTick();
    if (now >= today.Until) {
        const QDateTime current = QDateTime::currentDateTime();
        const qint64 toMidnight = current.msecsTo(QDateTime(current.date().addDays(1), QTime(0, 0)));
        constexpr qint64 LongestKeptMs = 60000;
        today.Date = TOxDateTime::FromDate(current.date());
        today.Until = now + std::clamp<qint64>(toMidnight, 0, LongestKeptMs);
    }
    return today.Date;
}

// The locale's short formats, read once: asked of the system locale at each
// cell they cost more than the formatting. A locale change event makes them
// read again; so does a new default locale.
struct TListDateFormats {
    QLocale Locale;
    QString Date;
    QString DateTime;
    // The date-time format shows no time zone, so the cell needs no look-up
    // of the local zone's rules.
    bool ZoneFree = false;
    int Generation = -1;
    // The texts made, by local date-time: a day's items share their date,
    // and a list filled again shows the same dates.
    QHash<double, QString> Texts;
};

std::atomic<int> LocaleGeneration { 0 };

// On the application, so it sees the event the application is sent.
class TLocaleChangeWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LocaleChange)
            ++LocaleGeneration;
        return QObject::eventFilter(watched, event);
    }
};

// Whether the format has a time zone field ("t") outside quoted text.
bool FormatShowsZone(const QString& format)
{
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('t'))
            return true;
    }
    return false;
}

TListDateFormats& ListDateFormats()
{
    // The application hears of a new system locale on its own thread.
    static bool watching = false;
    if (!watching) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            app->installEventFilter(new TLocaleChangeWatch(app));
            watching = true;
        }
    }
    thread_local TListDateFormats formats;
    const QLocale current;
    const int generation = LocaleGeneration.load(std::memory_order_relaxed);
    if (formats.Generation != generation || formats.Locale != current) {
        formats.Locale = current;
        formats.Date = current.dateFormat(QLocale::ShortFormat);
        formats.DateTime = current.dateTimeFormat(QLocale::ShortFormat);
        formats.ZoneFree = !FormatShowsZone(formats.DateTime);
        formats.Generation = generation;
        formats.Texts.clear();
    }
    return formats;
}

// The holding and embedding places of the items, and for each item its first
// place and the end of its places; none when the repository cannot be read.
void ReadPlacesOfItems(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, const QStringList& ids,
    TOxCvRelshipRecArray& places, std::vector<std::pair<qsizetype, qsizetype>>& ranges)
{
    std::shared_ptr<IOxCvRepository> agent = infoSvcs->GetRepository();
    const qint32 session = context ? context->GetSessionHandle(infoSvcs) : 0;
    if (!agent || session == 0)
        return;
    // The local agent looks each item up once however often it is named and
    // answers a repeat again in its place. Another agent reads every id it
    // is given: each item is asked for once, in the order first given, and a
    // repeat takes the places of its first. Sorted rather than hashed: the
    // ids are few. Any order that brings repeats together serves, so the ids
    // compare by length and raw code units, the first given first among
    // repeats.
    std::vector<qsizetype> firstOf;
    QStringList unique;
    if (agent->IsServerRepository()) {
        std::vector<qsizetype> order(size_t(ids.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const QString& left = ids.at(a);
            const QString& right = ids.at(b);
            if (left.size() != right.size())
                return left.size() < right.size();
            const int units = std::memcmp(left.constData(), right.constData(), size_t(left.size()) * sizeof(QChar));
            return units != 0 ? units < 0 : a < b;
        });
        firstOf.resize(size_t(ids.size()));
        for (size_t i = 0; i < order.size(); ++i)
            firstOf[size_t(order[i])]
                = i > 0 && ids.at(order[i]) == ids.at(order[i - 1]) ? firstOf[size_t(order[i - 1])] : order[i];
        unique.reserve(ids.size());
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (firstOf[size_t(i)] == i)
                unique << ids.at(i);
    }
    const QStringList& asked = firstOf.empty() ? ids : unique;
    agent->ReadItemsPlaces(session, asked, quint8((1u << OxNatureHolding) | (1u << OxNatureEmbedding)), places);
    // The places come item by item in the order asked, each item's in id
    // order: a repeat's own places start over at a lower or equal id.
    ranges.assign(size_t(ids.size()), { 0, 0 });
    qsizetype at = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!firstOf.empty() && firstOf[size_t(i)] != i) {
            ranges[size_t(i)] = ranges[size_t(firstOf[size_t(i)])];
            continue;
        }
        const qsizetype first = at;
        while (at < places.size() && SameStrExact(places.at(at).ToItem.EntityId, ids.at(i))
            && (at == first || places.at(at - 1).Id < places.at(at).Id))
            ++at;
        ranges[size_t(i)] = { first, at };
    }
}

} // namespace

QString OxListDateText(TOxDateTime localTime)
{
    TListDateFormats& formats = ListDateFormats();
    const auto known = formats.Texts.constFind(localTime.Value());
    if (known != formats.Texts.constEnd())
        return *known;
    const QDate date = localTime.Date();
    const QTime time = localTime.Time();
    // A date alone (a task's finish date) shows no midnight.
    const QString text = time == QTime(0, 0)
        ? formats.Locale.toString(date, formats.Date)
        : formats.Locale.toString(QDateTime(date, time, formats.ZoneFree ? Qt::UTC : Qt::LocalTime), formats.DateTime);
    constexpr qsizetype MaxTexts = 4096;
    if (formats.Texts.size() >= MaxTexts)
        formats.Texts.clear();
    formats.Texts.insert(localTime.Value(), text);
    return text;
}

QStringList OxItemRelshipIds(
    TOxInfoSvcs* infoSvcs, qint32 session, const QString& itemId, quint8 natures, quint8 directions)
{
    QStringList ids;
    std::shared_ptr<IOxCvRepository> agent = infoSvcs ? infoSvcs->GetRepository() : nullptr;
    if (agent && session != 0 && !itemId.isEmpty())
        agent->GetRelshipIds(session, itemId, natures, directions, ids);
    return ids;
}

std::shared_ptr<IOxCvRelationship> OxFirstHoldingPlace(TOxAllRepositoriesContext* context, IOxCvItem& item)
{
    TOxInfoSvcs* infoSvcs = item.GetInfoSvcs();
    if (!infoSvcs || !context)
        return nullptr;
    const qint32 session = context->GetSessionHandle(infoSvcs);
    const QStringList ids
        = OxItemRelshipIds(infoSvcs, session, item.GetId(), quint8(1u << OxNatureHolding), OxDirectionsToItem);
    for (const QString& id : ids)
        if (std::shared_ptr<IOxCvRelationship> place = infoSvcs->GetRelationship(session, id))
            return place;
    return nullptr;
}

// ---- TOxItemInfoList ----

int TOxItemInfoList::IndexOfRelship(const TOxRQId& id) const
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (FRows[size_t(i)].RelshipId == id)
            return i;
    return -1;
}

int TOxItemInfoList::IndexOfItem(const TOxRQId& id) const
{
    for (int i = GetCount() - 1; i >= 0; --i)
        if (FRows[size_t(i)].ItemId == id)
            return i;
    return -1;
}

// ---- TOxCvItemListDataSource ----

TOxCvItemListDataSource::TOxCvItemListDataSource(TOxAllRepositoriesContext* context, QObject* parent)
    : QAbstractTableModel(parent)
    , FSource(context)
    , FContext(context)
{
}

TOxCvItemListDataSource::~TOxCvItemListDataSource() = default;

QModelIndex TOxCvItemListDataSource::index(int row, int column, const QModelIndex& parent) const
{
    // Asked for every cell a view draws: the bounds are checked without the
    // base's calls back into the model.
    if (parent.isValid() || row < 0 || column < 0 || row >= FRows.GetCount() || column >= colCount)
        return {};
    return createIndex(row, column);
}

int TOxCvItemListDataSource::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows.GetCount();
}

int TOxCvItemListDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QString TOxCvItemListDataSource::GetItemTypeAsText(int itemType)
{
    struct TName {
        quint16 Id;
        const char* Text;
    };
    static const TName names[]
        = { { 461, "Folder" }, { 463, "File" }, { 464, "Note" }, { 468, "Task" }, { 465, "Discussion Server" },
              { 466, "Discussion Group" }, { 467, "Discussion Posting" }, { 469, "Alarm" }, { 470, "Reference Format" },
              { 472, "Attachment" }, { 471, "Email" }, { 473, "Custom Attribute" }, { 474, "Custom Attribute Set" },
              { 475, "Local Repository" }, { 476, "Server Repository" }, { 477, "Folder Watch" }, { 478, "Search" } };
    if (itemType < 0 || itemType > 16)
        return {};
    const TName& name = names[itemType];
    return GetLocalizedText(name.Id, QString::fromLatin1(name.Text));
}

qint32 TOxCvItemListDataSource::GetItemImageIndex(IOxCvItem& item)
{
    const qint32 stored = item.GetImageIndex();
    return stored >= 0 ? stored : item.GetItemType();
}

void TOxCvItemListDataSource::NotifyFocusedRelship(QObject* sender, const TOxRQId& relshipId)
{
    TOxObsChangeFocusedCvRelship change(sender);
    change.RelshipId = relshipId;
    GetObsChangeCtlr()->Notify(QStringLiteral("FocusedCvRelship"), 2, &change);
}

const QString& TOxCvItemListDataSource::DisplayText(const TOxItemInfo& info, int column) const
{
    static const QString none;
    switch (column) {
    case colItemImageIndex: {
        if (FTypeTexts.isEmpty())
            for (int type = 0; type <= 16; ++type)
                FTypeTexts << GetItemTypeAsText(type);
        return info.ItemType < FTypeTexts.size() ? FTypeTexts.at(info.ItemType) : none;
    }
    case colCaption:
        return info.Caption;
    case colDate:
        return info.DateText;
    case colAuthorName:
        return info.Author;
    case colContainer:
        return info.Container;
    default:
        return none;
    }
}

QVariant TOxCvItemListDataSource::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    return CellData(index.row(), index.column(), role);
}

namespace {

// A styled delegate keeps one span for every cell it draws, the last cell's
// values in it: a role the list does not answer is cleared, and only where it
// holds a value, as clearing an empty one still costs a call. The type is read
// off the value itself: isValid asks the type out of line.
void ClearRole(QModelRoleData& roleData)
{
    if (roleData.data().data_ptr().typeInterface())
        roleData.clearData();
}

} // namespace

void TOxCvItemListDataSource::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    if (index.isValid() && index.model() == this) {
        CellRoles(index.row(), index.column(), roleDataSpan);
        return;
    }
    for (QModelRoleData& roleData : roleDataSpan)
        ClearRole(roleData);
}

namespace {

// A grid asks every cell for a dozen roles as it draws it; those the list
// never answers cost no look-up.
bool IsListRole(int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case TOxCvItemListDataSource::SortRole:
    case TOxCvItemListDataSource::ImageIndexRole:
    case TOxCvItemListDataSource::RelshipIdRole:
    case TOxCvItemListDataSource::ItemIdRole:
    case TOxCvItemListDataSource::ItemTypeRole:
    case TOxCvItemListDataSource::FlagsRole:
    case TOxCvItemListDataSource::IconNameRole:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariant TOxCvItemListDataSource::CellData(int row, int column, int role) const
{
    if (!IsListRole(role))
        return {};
    const TOxItemInfo* info = ShownRow(row, column);
    return info ? RoleValue(*info, column, role) : QVariant();
}

void TOxCvItemListDataSource::CellRoles(int row, int column, QModelRoleDataSpan roleDataSpan) const
{
    // The row is read at the first role the list answers, and only then.
    const TOxItemInfo* info = nullptr;
    bool read = false;
    for (QModelRoleData& roleData : roleDataSpan) {
        const int role = roleData.role();
        if (!IsListRole(role)) {
            ClearRole(roleData);
            continue;
        }
        if (!read) {
            info = ShownRow(row, column);
            read = true;
        }
        if (!info)
            ClearRole(roleData);
        else if (role == Qt::DisplayRole)
            // Over the last cell's text the span holds, the text is assigned
            // in place, with no value made and freed.
            roleData.setData(DisplayText(*info, column));
        else
            roleData.setData(RoleValue(*info, column, role));
    }
}

const TOxItemInfo* TOxCvItemListDataSource::ReadShownRow(int row, int column) const
{
    if (column < 0 || column >= colCount || !EnsureLoaded(row))
        return nullptr;
    TOxItemInfo& info = *FRows.GetItem(row);
    if (!info.TextsMade) {
        // Painting and sorting ask for every cell many times over.
        info.DateText = info.Date <= OxNullListDate ? QString() : OxListDateText(TOxDateTime(info.Date));
        info.IconName = OxItemIconName(info.ItemType, info.ItemId.EntityId);
        info.TextsMade = true;
    }
    return &info;
}

QVariant TOxCvItemListDataSource::RoleValue(const TOxItemInfo& info, int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return DisplayText(info, column);
    case SortRole:
        if (column == colDate)
            return info.Date;
        return DisplayText(info, column);
    case ImageIndexRole:
        return column == colItemImageIndex ? QVariant(info.ImageIndex) : QVariant(-1);
    case RelshipIdRole:
        return RQIdToStr(info.RelshipId);
    case ItemIdRole:
        return RQIdToStr(info.ItemId);
    case ItemTypeRole:
        return int(info.ItemType);
    case FlagsRole:
        return info.Flags;
    case IconNameRole:
        return column == colItemImageIndex ? QVariant(info.IconName) : QVariant();
    default:
        return {};
    }
}

QVariant TOxCvItemListDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colItemImageIndex:
        return GetLocalizedText(1396, QStringLiteral("Type"));
    case colCaption:
        return GetLocalizedText(1393, QStringLiteral("Title"));
    case colDate:
        return GetLocalizedText(1394, QStringLiteral("Date"));
    case colAuthorName:
        return GetLocalizedText(1395, QStringLiteral("Author"));
    case colContainer:
        return GetLocalizedText(1397, QStringLiteral("Contained in"));
    default:
        return {};
    }
}

Qt::ItemFlags TOxCvItemListDataSource::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    return CellFlags(index.row(), index.column());
}

Qt::ItemFlags TOxCvItemListDataSource::CellFlags(int row, int column) const
{
    // Asked for every cell a view draws: the base's check of the index asks
    // the model for its size again.
    if (row < 0 || row >= FRows.GetCount() || column < 0 || column >= colCount)
        return {};
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
}

bool TOxCvItemListDataSource::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !FPendingFolders.empty();
}

void TOxCvItemListDataSource::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || FPendingFolders.empty())
        return;
    const TOxRQId folderId = FPendingFolders.front();
    const int pageSize = std::max(1, FetchBatchSize);
    TOxInfoSvcs* infoSvcs = GetRepositoriesCtlr() ? GetRepositoriesCtlr()->FindInfoSvcs(folderId.ReposId) : nullptr;
    std::shared_ptr<IOxCvRepository> agent = infoSvcs ? infoSvcs->GetRepository() : nullptr;
    QStringList ids;
    try {
        const qint32 session = agent ? FContext->GetSessionHandle(infoSvcs) : 0;
        if (session != 0)
            agent->GetRelshipIdsPage(session, folderId.EntityId,
                quint8((1u << OxNatureHolding) | (1u << OxNatureEmbedding)), OxDirectionsFromItem, FLastChildRelshipId,
                pageSize, ids);
    } catch (const std::exception&) {
        // The rest of the folder is passed over like places that vanished;
        // asking again would fail again.
        ids.clear();
    }
    // The page leaves the queue before the views hear of it, since they may
    // ask for the next one.
    if (ids.size() < pageSize) {
        FPendingFolders.pop_front();
        FLastChildRelshipId.clear();
    } else {
        FLastChildRelshipId = ids.last();
    }
    if (ids.isEmpty())
        return;
    // A row holds only its place until a view shows its values.
    const int count = int(ids.size());
    beginInsertRows({}, FRows.GetCount(), FRows.GetCount() + count - 1);
    FRows.FRows.reserve(FRows.FRows.size() + size_t(count));
    for (const QString& id : ids)
        FRows.FRows.emplace_back().RelshipId = { folderId.ReposId, id };
    endInsertRows();
}

void TOxCvItemListDataSource::AppendRows(std::vector<TOxItemInfo>& rows, size_t first)
{
    if (first < rows.size()) {
        const int added = int(rows.size() - first);
        beginInsertRows({}, FRows.GetCount(), FRows.GetCount() + added - 1);
        FRows.FRows.insert(FRows.FRows.end(), std::make_move_iterator(rows.begin() + qsizetype(first)),
            std::make_move_iterator(rows.end()));
        endInsertRows();
    }
    rows.clear();
}

void TOxCvItemListDataSource::RemoveRow(int row)
{
    beginRemoveRows({}, row, row);
    FRows.FRows.erase(FRows.FRows.begin() + row);
    endRemoveRows();
    // The changed rows after it move up; the range may grow by a row, never
    // miss one.
    if (FChangedFirst > row)
        --FChangedFirst;
    if (FChangedLast >= row)
        --FChangedLast;
}

void TOxCvItemListDataSource::NoteChangedRow(int row)
{
    FChangedFirst = std::min(FChangedFirst, row);
    FChangedLast = std::max(FChangedLast, row);
}

bool TOxCvItemListDataSource::AddItems(const QList<TOxRQId>& itemIds, const std::function<bool()>& progress)
{
    // The rows are gathered and inserted at once: a view told of each row
    // on its own lays out and paints the list again at every progress step.
    // Changes heard while gathering reach the gathered rows too.
    std::vector<TOxItemInfo> gathered;
    std::vector<TOxItemInfo>* const outer = std::exchange(FGathering, &gathered);
    bool completed = true;
    bool intoReplacement = false;
    std::exception_ptr failure;
    // The ids are taken first, then the places of each repository's items
    // read at once. A row holds only its place until a view asks for it.
    // A repository is known by its id alone while the ids are taken: the
    // progress calls run the event loop, which may close it and free its
    // services.
    struct TRepository {
        QString ReposId;
        QStringList Ids;
        // By item asked for (its place in Ids): the item's first place in
        // Places and the end of its places.
        std::vector<std::pair<qsizetype, qsizetype>> Ranges;
        TOxCvRelshipRecArray Places;
    };
    std::vector<TRepository> repositories;
    // Each item asked for: its repository and its place in the repository's ids.
    std::vector<std::pair<size_t, qsizetype>> asked;
    asked.reserve(size_t(itemIds.size()));
    try {
        for (const TOxRQId& itemId : itemIds) {
            if (progress && !progress()) {
                completed = false;
                break;
            }
            // Ids made from one repository's id share its text, which is then
            // not compared.
            size_t at = 0;
            while (at < repositories.size() && !SameStrExact(repositories[at].ReposId, itemId.ReposId))
                ++at;
            if (at == repositories.size()) {
                // One closed since its first item is left to the reading below.
                TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
                if (!controller || !controller->FindInfoSvcs(itemId.ReposId))
                    throw EOxCmdHException(
                        QStringLiteral("Repository does not exist, Id=\"%1\"").arg(itemId.ReposId), 103);
                if (itemId.ReposId.isEmpty() || itemId.EntityId.isEmpty())
                    continue;
                repositories.push_back({ itemId.ReposId, {}, {}, {} });
                // Most lists hold the items of one repository.
                repositories.back().Ids.reserve(itemIds.size());
            } else if (itemId.EntityId.isEmpty()) {
                continue;
            }
            asked.emplace_back(at, repositories[at].Ids.size());
            repositories[at].Ids << itemId.EntityId;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        // Looked up again after the last progress call: the rows of a
        // repository closed meanwhile are not added, as its rows shown
        // already vanish.
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        for (TRepository& repository : repositories)
            if (TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(repository.ReposId) : nullptr)
                ReadPlacesOfItems(FContext, infoSvcs, repository.Ids, repository.Places, repository.Ranges);
        qsizetype places = 0;
        for (const TRepository& repository : repositories)
            places += repository.Places.size();
        // Rows held back for a replacement are made in its block, kept from
        // the last one; no event loop runs from here on, so the replacement
        // cannot end meanwhile.
        if (FReplacing) {
            std::swap(gathered, FReplacement);
            intoReplacement = true;
        }
        gathered.reserve(gathered.size() + size_t(places));
        // Each item's places in order; an item given twice is listed twice.
        for (const auto& [at, item] : asked) {
            const TRepository& repository = repositories[at];
            if (repository.Ranges.empty())
                continue;
            const QString& reposId = repository.ReposId;
            const auto [first, end] = repository.Ranges[size_t(item)];
            for (qsizetype i = first; i < end; ++i) {
                const TOxCvRelshipRec& rec = repository.Places.at(i);
                if (QStringView(rec.FromItem.EntityId) == OxDeletedItemsFolderId)
                    continue;
                TOxItemInfo& info = gathered.emplace_back();
                info.RelshipId = { reposId, rec.Id };
                info.ItemId = { reposId, rec.ToItem.EntityId };
                // What the place says is the row's until the place changes.
                info.Caption = rec.Caption;
                info.ContainerId = { reposId, rec.FromItem.EntityId };
                info.PlaceRead = true;
            }
        }
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    FGathering = outer;
    // New rows need no refresh: the views hear of them as they come, and
    // their values are read when first shown.
    if (intoReplacement)
        std::swap(gathered, FReplacement);
    else if (FReplacing)
        FReplacement.insert(
            FReplacement.end(), std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    else
        AppendRows(gathered);
    if (failure)
        std::rethrow_exception(failure);
    return completed;
}

void TOxCvItemListDataSource::AddFolderChildren(const TOxRQId& folderId)
{
    TOxInfoSvcs* infoSvcs = GetRepositoriesCtlr() ? GetRepositoriesCtlr()->FindInfoSvcs(folderId.ReposId) : nullptr;
    if (!infoSvcs || folderId.EntityId.isEmpty())
        return;
    FPendingFolders.push_back(folderId);
}

void TOxCvItemListDataSource::Clear()
{
    if (FGathering)
        FGathering->clear();
    FReplacement.clear();
    FPendingFolders.clear();
    FLastChildRelshipId.clear();
    // Removed rather than reset: a reset makes the views measure their
    // headers and lay out again from nothing.
    if (FRows.GetCount() > 0) {
        beginRemoveRows({}, 0, FRows.GetCount() - 1);
        FRows.FRows = {};
        endRemoveRows();
    }
    FChangedFirst = std::numeric_limits<int>::max();
    FChangedLast = -1;
    // Nothing is left to refresh.
    FReloadPending = false;
}

void TOxCvItemListDataSource::BeginReplace()
{
    FReplacement.clear();
    FReplacing = true;
}

void TOxCvItemListDataSource::EndReplace()
{
    if (!FReplacing)
        return;
    FReplacing = false;
    // Taken out first: a view told of the exchange may begin another.
    std::vector<TOxItemInfo> rows = std::exchange(FReplacement, {});
    std::vector<TOxItemInfo>& shownRows = FRows.FRows;
    const int shown = FRows.GetCount();
    const int count = int(rows.size());
    // Emptied first, the views would measure their headers and lay out
    // again from nothing: the rows both lists have are changed in place.
    if (count < shown) {
        beginRemoveRows({}, count, shown - 1);
        shownRows.erase(shownRows.begin() + count, shownRows.end());
        endRemoveRows();
    }
    const int kept = std::min(count, shown);
    // Exchanged: the values shown before leave with the held rows' block,
    // whole when the lists are as long (a long list's block is then not
    // held for a short one).
    if (kept == count)
        shownRows.swap(rows);
    else
        for (int row = 0; row < kept; ++row)
            std::swap(shownRows[size_t(row)], rows[size_t(row)]);
    // Changes noted for the rows before are of no use now.
    FChangedFirst = std::numeric_limits<int>::max();
    FChangedLast = -1;
    if (kept > 0)
        Q_EMIT dataChanged(index(0, 0), index(kept - 1, colCount - 1));
    AppendRows(rows, size_t(kept));
    // The block serves the next replacement, unless one began meanwhile.
    if (FReplacement.capacity() == 0 && rows.capacity() <= KeptRowsBlock)
        FReplacement.swap(rows);
}

void TOxCvItemListDataSource::ForRowsNotShown(const std::function<void(std::vector<TOxItemInfo>&)>& change)
{
    if (FGathering)
        change(*FGathering);
    change(FReplacement);
}

void TOxCvItemListDataSource::FillItemInfo(TOxItemInfo& info, IOxCvRelationship* relship, IOxCvItem& item,
    TOxDateTime today, const TOxItemInfo* previous) const
{
    if (relship) {
        info.RelshipId = relship->GetRQId();
        info.Caption = relship->GetCaption();
        info.ContainerId = relship->GetFromItemRQId();
        info.ItemId = item.GetRQId();
    }
    info.ItemType = item.GetItemType();
    info.ImageIndex = GetItemImageIndex(item);
    info.Flags = 0;
    info.Date = OxNullListDate;
    info.Author.clear();
    info.Container = previous && SameStrExact(previous->ContainerId.EntityId, info.ContainerId.EntityId)
            && SameStrExact(previous->ContainerId.ReposId, info.ContainerId.ReposId)
        ? previous->Container
        : ContainerCaption(info.ContainerId);
    // The type code tells which interface the item has: one cast a row, and
    // none for the kinds without a date or an author.
    IOxCvDocBaseItem* doc = nullptr;
    IOxCvEmailItem* mail = nullptr;
    IOxCvTaskItem* task = nullptr;
    switch (info.ItemType) {
    case OxItemTypeFile:
    case OxItemTypeNote:
        doc = item.AsDocBaseItem();
        break;
    case OxItemTypeTask:
        doc = task = item.AsTaskItem();
        break;
    case OxItemTypeEmail:
        doc = mail = dynamic_cast<IOxCvEmailItem*>(&item);
        break;
    case OxItemTypeDiscPosting:
        if (auto* post = dynamic_cast<IOxCvDiscPostingItem*>(&item)) {
            info.Date = post->GetPostDate().Value();
            info.Author = post->GetFromName();
        }
        break;
    default:
        break;
    }
    if (doc) {
        const TOxDateTime modified = doc->GetFileLastModified();
        if (!modified.IsNull())
            info.Date = UtcToLocal(modified).Value();
        info.Author = doc->GetAuthor();
    }
    if (mail) {
        const TOxDateTime received = mail->GetRecvTimeStamp();
        const TOxDateTime sent = mail->GetSendTimeStamp();
        if (!received.IsNull())
            info.Date = UtcToLocal(received).Value();
        else if (!sent.IsNull())
            info.Date = UtcToLocal(sent).Value();
        info.Author = mail->GetFromRaw();
    }
    if (task) {
        const TOxDateTime finish = task->GetFinishDate();
        info.Date = finish.Value();
        info.Author = task->GetTaskOwnerName();
        const quint8 status = task->GetStatus();
        if (status == 4 || status == 5)
            info.Flags |= TOxItemInfo::FlagDone;
        else if (finish < today)
            info.Flags |= TOxItemInfo::FlagOverdue;
    }
    info.TextsMade = false;
    info.Loaded = true;
}

QString TOxCvItemListDataSource::ContainerCaption(const TOxRQId& containerId) const
{
    // Rows of one folder share their container, whose own place may lie
    // behind thousands of children: it is looked up once until a place
    // changes.
    const auto repository = FContainerCaptions.constFind(containerId.ReposId);
    if (repository != FContainerCaptions.constEnd()) {
        const auto known = repository->constFind(containerId.EntityId);
        if (known != repository->constEnd())
            return *known;
    }
    QString caption;
    if (std::shared_ptr<IOxCvItem> container = FSource.FindItem(containerId))
        if (std::shared_ptr<IOxCvRelationship> place = OxFirstHoldingPlace(FContext, *container))
            caption = place->GetCaption();
    FContainerCaptions[containerId.ReposId].insert(containerId.EntityId, caption);
    return caption;
}

void TOxCvItemListDataSource::ReadContainerCaptions(const QList<TOxRQId>& containerIds) const
{
    // By repository: the ids of the containers not known yet, each once.
    QHash<QString, QStringList> asked;
    const TOxRQId* previous = nullptr;
    for (const TOxRQId& id : containerIds) {
        // Rows of one folder follow each other: a run of them asks once.
        if (id.EntityId.isEmpty() || (previous && *previous == id))
            continue;
        previous = &id;
        const auto repository = FContainerCaptions.constFind(id.ReposId);
        if (repository != FContainerCaptions.constEnd() && repository->contains(id.EntityId))
            continue;
        QStringList& ids = asked[id.ReposId];
        if (!ids.contains(id.EntityId))
            ids << id.EntityId;
    }
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    for (auto repository = asked.cbegin(); repository != asked.cend(); ++repository) {
        TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(repository.key()) : nullptr;
        std::shared_ptr<IOxCvRepository> agent = infoSvcs ? infoSvcs->GetRepository() : nullptr;
        const qint32 session = infoSvcs && FContext ? FContext->GetSessionHandle(infoSvcs) : 0;
        if (!agent || session == 0)
            continue;
        TOxCvRelshipRecArray places;
        agent->ReadItemsPlaces(session, repository.value(), quint8(1u << OxNatureHolding), places);
        // A container's caption is that of its first holding place in id
        // order, as when it is looked up alone; the rest have no place, as
        // the root has none.
        QHash<QString, QString>& known = FContainerCaptions[repository.key()];
        for (const TOxCvRelshipRec& place : places)
            if (!known.contains(place.ToItem.EntityId))
                known.insert(place.ToItem.EntityId, place.Caption);
        for (const QString& id : repository.value())
            if (!known.contains(id))
                known.insert(id, QString());
    }
}

void TOxCvItemListDataSource::LoadRows(int firstRow) const
{
    // Taken out while in use: a load that runs inside this one (a view asked
    // from a change heard meanwhile) gathers into blocks of its own.
    TLoadScratch scratch = std::exchange(FLoadScratch, {});
    std::vector<TLoadPending>& pending = scratch.Pending;
    std::vector<TLoadRepository>& repositories = scratch.Repositories;
    QList<TOxRQId>& containers = scratch.Containers;
    size_t used = 0;
    const int batch = std::max(1, std::min(LoadBatchSize, FRows.GetCount() - firstRow));
    pending.reserve(size_t(batch));
    containers.reserve(batch);
    for (int row = firstRow; row < FRows.GetCount() && int(pending.size()) < batch; ++row) {
        TOxItemInfo* info = FRows.GetItem(row);
        if (info->Loaded || info->Vanished)
            continue;
        std::shared_ptr<IOxCvRelationship> relship;
        try {
            if (!info->PlaceRead && !info->RelshipId.EntityId.isEmpty())
                relship = FSource.FindRelship(info->RelshipId);
        } catch (const std::exception&) {
        }
        if (relship || info->PlaceRead) {
            const TOxRQId itemId = relship ? relship->GetToItemRQId() : info->ItemId;
            const auto inUse = repositories.begin() + qsizetype(used);
            auto repository = std::find_if(repositories.begin(), inUse,
                [&](const TLoadRepository& known) { return known.Id == itemId.ReposId; });
            if (repository == inUse) {
                if (used == repositories.size())
                    repositories.emplace_back();
                repository = repositories.begin() + qsizetype(used++);
                repository->Id = itemId.ReposId;
                repository->ItemIds.reserve(batch);
                repository->Rows.reserve(size_t(batch));
            }
            repository->ItemIds << itemId.EntityId;
            repository->Rows.push_back(pending.size());
            containers << (relship ? relship->GetFromItemRQId() : info->ContainerId);
        }
        pending.push_back({ info, std::move(relship), nullptr });
    }
    // The items of each repository at once.
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    for (size_t at = 0; at < used; ++at) {
        const TLoadRepository& repository = repositories[at];
        try {
            TOxInfoSvcs* infoSvcs
                = controller && !repository.Id.isEmpty() ? controller->FindInfoSvcs(repository.Id) : nullptr;
            if (!infoSvcs || !FContext)
                continue;
            const QList<std::shared_ptr<IOxCvItem>> read
                = infoSvcs->GetItems(FContext->GetSessionHandle(infoSvcs), repository.ItemIds);
            for (size_t i = 0; i < repository.Rows.size() && qsizetype(i) < read.size(); ++i)
                pending[repository.Rows[i]].Item = read.at(qsizetype(i));
        } catch (const std::exception&) {
            // Those items count as gone, as when read one by one.
        }
    }
    try {
        ReadContainerCaptions(containers);
    } catch (const std::exception&) {
        // Each caption is then looked up alone.
    }
    const TOxDateTime today = ListToday();
    bool vanished = false;
    const TOxItemInfo* filled = nullptr;
    for (const TLoadPending& entry : pending) {
        try {
            if (entry.Item) {
                FillItemInfo(*entry.Info, entry.Relship.get(), *entry.Item, today, filled);
                filled = entry.Info;
                continue;
            }
        } catch (const std::exception&) {
        }
        // Views must not lose rows while they read them: the row goes with
        // the posted reload.
        entry.Info->Vanished = true;
        vanished = true;
    }
    // The items and places leave with the load; the blocks stay.
    pending.clear();
    for (size_t at = 0; at < used; ++at) {
        repositories[at].ItemIds.clear();
        repositories[at].Rows.clear();
    }
    containers.clear();
    FLoadScratch = std::move(scratch);
    if (vanished)
        const_cast<TOxCvItemListDataSource*>(this)->PostReload();
}

bool TOxCvItemListDataSource::EnsureLoaded(int row) const
{
    if (row < 0 || row >= FRows.GetCount())
        return false;
    TOxItemInfo& info = *FRows.GetItem(row);
    if (info.Vanished)
        return false;
    if (info.Loaded)
        return true;
    // A view asks for the rows it shows one by one: the rows after this one
    // are read with it.
    LoadRows(row);
    return info.Loaded && !info.Vanished;
}

bool TOxCvItemListDataSource::IsSystemItemRow(int row) const
{
    // A row not read yet knows only its place.
    return EnsureLoaded(row) && IsSystemItemId(FRows.GetItem(row)->ItemId.EntityId);
}

void TOxCvItemListDataSource::RemoveRelship(const TOxRQId& relshipId)
{
    // The place may have been a container's: its caption is read again.
    FContainerCaptions.clear();
    // Every row of the place goes: the same item given twice lists it twice.
    bool removed = false;
    ForRowsNotShown(
        [&](auto& rows) { std::erase_if(rows, [&](const TOxItemInfo& info) { return info.RelshipId == relshipId; }); });
    for (int row = FRows.IndexOfRelship(relshipId); row >= 0; row = FRows.IndexOfRelship(relshipId)) {
        RemoveRow(row);
        removed = true;
    }
    if (removed)
        RequestRefresh();
}

void TOxCvItemListDataSource::InvalidateRelship(const TOxRQId& relshipId)
{
    FContainerCaptions.clear();
    ForRowsNotShown([&](auto& rows) {
        for (TOxItemInfo& info : rows)
            if (info.RelshipId == relshipId)
                info.Loaded = info.PlaceRead = false;
    });
    // A renamed place of a container renames it in the rows it holds.
    TOxRQId placed;
    try {
        if (std::shared_ptr<IOxCvRelationship> place = FSource.FindRelship(relshipId))
            placed = place->GetToItemRQId();
    } catch (const std::exception&) {
        // A place that cannot be read changes no container's caption here.
    }
    bool changed = false;
    for (int row = 0; row < FRows.GetCount(); ++row) {
        TOxItemInfo* info = FRows.GetItem(row);
        const bool inRenamed = !placed.EntityId.isEmpty() && info->ContainerId == placed;
        // The place itself is read again with the row.
        if (info->RelshipId == relshipId)
            info->PlaceRead = false;
        if ((info->RelshipId == relshipId || inRenamed) && info->Loaded) {
            info->Loaded = false;
            NoteChangedRow(row);
            changed = true;
        }
    }
    if (changed)
        RequestRefresh();
}

void TOxCvItemListDataSource::InvalidateItem(const TOxRQId& itemId)
{
    // Every place of the item shows its values, so every one of its rows is
    // stale, not only the last.
    ForRowsNotShown([&](auto& rows) {
        for (TOxItemInfo& info : rows)
            if (info.ItemId == itemId)
                info.Loaded = false;
    });
    bool changed = false;
    for (int row = 0; row < FRows.GetCount(); ++row) {
        TOxItemInfo* info = FRows.GetItem(row);
        if (info->ItemId == itemId && info->Loaded) {
            info->Loaded = false;
            NoteChangedRow(row);
            changed = true;
        }
    }
    if (changed)
        RequestRefresh();
}

void TOxCvItemListDataSource::BeginUpdate()
{
    ++FUpdateCount;
}

void TOxCvItemListDataSource::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount > 0)
        return;
    if (FRefreshPending) {
        FRefreshPending = false;
        RequestRefresh();
    } else if (FReloadPending && (!CanTakeFocus || CanTakeFocus())) {
        PostReload();
    }
}

void TOxCvItemListDataSource::RequestRefresh()
{
    if (FUpdateCount > 0) {
        FRefreshPending = true;
        return;
    }
    if (!CanTakeFocus || CanTakeFocus())
        PostReload();
    else
        FReloadPending = true;
}

void TOxCvItemListDataSource::PostReload()
{
    if (FReloadPosted)
        return;
    FReloadPosted = true;
    QMetaObject::invokeMethod(this, &TOxCvItemListDataSource::Reload, Qt::QueuedConnection);
}

void TOxCvItemListDataSource::Reload()
{
    FReloadPosted = false;
    FTypeTexts.clear();
    for (int row = FRows.GetCount() - 1; row >= 0; --row) {
        if (FRows.GetItem(row)->Vanished)
            RemoveRow(row);
        else
            FRows.GetItem(row)->TextsMade = false;
    }
    // Only the rows whose values changed: a sorted view reads again the key
    // of every row it is told of.
    const int first = std::max(FChangedFirst, 0);
    const int last = std::min(FChangedLast, FRows.GetCount() - 1);
    FChangedFirst = std::numeric_limits<int>::max();
    FChangedLast = -1;
    if (first <= last)
        Q_EMIT dataChanged(index(first, 0), index(last, colCount - 1));
    FReloadPending = false;
    ++FReloadCount;
    Q_EMIT Reloaded();
}

// ---- TOxFormCvItemListObserver ----

TOxFormCvItemListObserver::TOxFormCvItemListObserver(TOxCvItemListDataSource* list)
    : FList(list)
{
    GetObsChangeCtlr()->Register(RepositoriesContentTopic, this, OxChangeKinds({ 4, 6 }));
}

TOxFormCvItemListObserver::~TOxFormCvItemListObserver()
{
    if (TOxObsChangeCtlr* registry = ExistingObsChangeCtlr())
        registry->Unregister(this);
}

void TOxFormCvItemListObserver::BeginUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::BeginUpdate(topic);
    if (FList)
        FList->BeginUpdate();
}

void TOxFormCvItemListObserver::EndUpdate(const QString& topic)
{
    TOxObsChangeCtlrObserver::EndUpdate(topic);
    if (FList)
        FList->EndUpdate();
}

void TOxFormCvItemListObserver::ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change)
{
    Q_UNUSED(topic);
    Q_UNUSED(kind);
    if (!DM1() || DM1()->IsExiting() || !FList)
        return;
    auto* content = dynamic_cast<TOxObsChangeRepositoryContent*>(change);
    if (!content)
        return;
    FList->BeginUpdate();
    struct TEnd {
        TOxCvItemListDataSource* List;
        ~TEnd() { List->EndUpdate(); }
    } end { FList };
    if (content->ChangeItemList) {
        for (int i = 0; i < content->ChangeItemList->GetCount(); ++i)
            if (TOxChangeItem* item = content->ChangeItemList->GetItem(i))
                Apply(*item);
    } else if (content->ChangeItem) {
        Apply(*content->ChangeItem);
    }
}

void TOxFormCvItemListObserver::Apply(const TOxChangeItem& change)
{
    const bool place = change.EntityKind == 1 && change.Nature <= OxNatureEmbedding;
    if (change.ChangeKind == 4 && place)
        FList->RemoveRelship(change.EntityId);
    else if (change.ChangeKind == 6 && place)
        FList->InvalidateRelship(change.EntityId);
    else if (change.ChangeKind == 6 && change.EntityKind == 0)
        FList->InvalidateItem(change.EntityId);
}

// ---- TOxItemListSortProxy ----

namespace {

// The end of the run of digits or of other characters that starts at the position.
qsizetype RunEnd(QStringView text, qsizetype from)
{
    const bool digits = text.at(from).isDigit();
    qsizetype end = from;
    while (end < text.size() && text.at(end).isDigit() == digits)
        ++end;
    return end;
}

// Two runs of digits by their value, however long.
int CompareNumbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Case folding maps each character alone and keeps digits digits, so the
// runs of the folded texts are the folded runs.
int CompareFoldedTexts(QStringView foldedA, QStringView foldedB, const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < foldedA.size() && j < foldedB.size()) {
        const qsizetype endA = RunEnd(foldedA, i);
        const qsizetype endB = RunEnd(foldedB, j);
        const QStringView runA = foldedA.mid(i, endA - i);
        const QStringView runB = foldedB.mid(j, endB - j);
        const int result = runA.front().isDigit() && runB.front().isDigit() ? CompareNumbers(runA, runB)
                                                                            : QString::localeAwareCompare(runA, runB);
        if (result != 0)
            return result;
        i = endA;
        j = endB;
    }
    if (i < foldedA.size() || j < foldedB.size())
        return i < foldedA.size() ? 1 : -1;
    // Equal but for case or leading zeros: the plain text decides, so the
    // order does not depend on where the rows came from.
    return QString::compare(a, b);
}

} // namespace

TOxItemListSortProxy::TOxItemListSortProxy(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

TOxItemListSortProxy::~TOxItemListSortProxy() = default;

int TOxItemListSortProxy::CompareTexts(const QString& a, const QString& b)
{
    return CompareFoldedTexts(a.toCaseFolded(), b.toCaseFolded(), a, b);
}

void TOxItemListSortProxy::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(FConnections))
        disconnect(connection);
    FConnections.clear();
    QAbstractProxyModel::setSourceModel(source);
    // The base tells the views that every column's header changed when
    // the first row comes or the last goes, since it reads headers through
    // the first row; here they are the source's own, and a header told so
    // measures its sections again at each fill.
    if (source)
        for (const char* signal :
            { SIGNAL(rowsAboutToBeInserted(QModelIndex, int, int)), SIGNAL(rowsInserted(QModelIndex, int, int)),
                SIGNAL(rowsRemoved(QModelIndex, int, int)), SIGNAL(columnsAboutToBeInserted(QModelIndex, int, int)),
                SIGNAL(columnsInserted(QModelIndex, int, int)), SIGNAL(columnsRemoved(QModelIndex, int, int)) })
            disconnect(source, signal, this, nullptr);
    FKeys.clear();
    FProxyToSource.clear();
    FSourceToProxy.clear();
    FSource = source;
    FList = qobject_cast<const TOxCvItemListDataSource*>(source);
    if (source) {
        using M = QAbstractItemModel;
        using P = TOxItemListSortProxy;
        FConnections = {
            connect(source, &QObject::destroyed, this,
                [this] {
                    FSource = nullptr;
                    FList = nullptr;
                }),
            connect(source, &M::rowsAboutToBeInserted, this, &P::SourceRowsAboutToBeInserted),
            connect(source, &M::rowsInserted, this, &P::SourceRowsInserted),
            connect(source, &M::rowsAboutToBeRemoved, this, &P::SourceRowsAboutToBeRemoved),
            connect(source, &M::rowsRemoved, this, &P::SourceRowsRemoved),
            connect(source, &M::dataChanged, this, &P::SourceDataChanged),
            connect(source, &M::modelAboutToBeReset, this, &P::SourceAboutToBeReset),
            connect(source, &M::modelReset, this, &P::SourceReset),
            connect(source, &M::headerDataChanged, this, &P::headerDataChanged),
            // The lists never move rows nor change their columns; should a
            // source do so, the views start again.
            connect(source, &M::layoutAboutToBeChanged, this, &P::SourceAboutToBeReset),
            connect(source, &M::layoutChanged, this, &P::SourceReset),
            connect(source, &M::rowsAboutToBeMoved, this, &P::SourceAboutToBeReset),
            connect(source, &M::rowsMoved, this, &P::SourceReset),
            connect(source, &M::columnsAboutToBeInserted, this, &P::SourceAboutToBeReset),
            connect(source, &M::columnsInserted, this, &P::SourceReset),
            connect(source, &M::columnsAboutToBeRemoved, this, &P::SourceAboutToBeReset),
            connect(source, &M::columnsRemoved, this, &P::SourceReset),
        };
        if (IsSorted())
            SortRows();
    }
    endResetModel();
}

QModelIndex TOxItemListSortProxy::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !FSource || proxyIndex.model() != this)
        return {};
    const int row = SourceRowOf(proxyIndex.row());
    return row < 0 ? QModelIndex() : FSource->index(row, proxyIndex.column());
}

QVariant TOxItemListSortProxy::data(const QModelIndex& index, int role) const
{
    if (!FList)
        return QAbstractProxyModel::data(index, role);
    if (!index.isValid() || index.model() != this)
        return {};
    const int row = SourceRowOf(index.row());
    return row < 0 ? QVariant() : FList->CellData(row, index.column(), role);
}

void TOxItemListSortProxy::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    // The base asks data for each role, the row mapped and read again at each.
    if (!FList) {
        QAbstractProxyModel::multiData(index, roleDataSpan);
        return;
    }
    const int row = index.isValid() && index.model() == this ? SourceRowOf(index.row()) : -1;
    if (row >= 0) {
        FList->CellRoles(row, index.column(), roleDataSpan);
        return;
    }
    for (QModelRoleData& roleData : roleDataSpan)
        ClearRole(roleData);
}

Qt::ItemFlags TOxItemListSortProxy::flags(const QModelIndex& index) const
{
    if (!FList)
        return QAbstractProxyModel::flags(index);
    if (!index.isValid() || index.model() != this)
        return {};
    const int row = SourceRowOf(index.row());
    return row < 0 ? Qt::ItemFlags() : FList->CellFlags(row, index.column());
}

QModelIndex TOxItemListSortProxy::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel() || sourceIndex.parent().isValid())
        return {};
    int row = sourceIndex.row();
    if (IsSorted()) {
        if (row >= int(FSourceToProxy.size()) || FSourceToProxy[size_t(row)] < 0)
            return {};
        row = FSourceToProxy[size_t(row)];
    }
    return createIndex(row, sourceIndex.column());
}

QModelIndex TOxItemListSortProxy::index(int row, int column, const QModelIndex& parent) const
{
    // Asked for every cell a view draws: a list's size is read off it, not
    // asked through two virtual calls each.
    const int rows = !FList ? rowCount() : IsSorted() ? int(FProxyToSource.size()) : FList->Rows().GetCount();
    const int columns = FList ? int(TOxCvItemListDataSource::colCount) : columnCount();
    if (parent.isValid() || row < 0 || column < 0 || row >= rows || column >= columns)
        return {};
    return createIndex(row, column);
}

QVariant TOxItemListSortProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Vertical && IsSorted()) {
        if (section < 0 || size_t(section) >= FProxyToSource.size())
            return {};
        section = FProxyToSource[size_t(section)];
    }
    return sourceModel()->headerData(section, orientation, role);
}

QModelIndex TOxItemListSortProxy::parent(const QModelIndex&) const
{
    return {};
}

QModelIndex TOxItemListSortProxy::sibling(int row, int column, const QModelIndex&) const
{
    return index(row, column);
}

int TOxItemListSortProxy::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !FSource)
        return 0;
    return IsSorted() ? int(FProxyToSource.size()) : FSource->rowCount();
}

int TOxItemListSortProxy::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !FSource ? 0 : FSource->columnCount();
}

bool TOxItemListSortProxy::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

void TOxItemListSortProxy::setSortRole(int role)
{
    if (role == FSortRole)
        return;
    FSortRole = role;
    FKeys.clear();
    if (IsSorted())
        Resort(FSortColumn, FSortOrder);
}

const TOxItemListSortProxy::TKey& TOxItemListSortProxy::Key(int sourceRow) const
{
    TKey& key = FKeys[size_t(sourceRow)];
    if (!key.Read) {
        key.Value = sourceModel()->index(sourceRow, FSortColumn).data(FSortRole);
        key.Folded = key.Value.typeId() == QMetaType::QString ? key.Value.toString().toCaseFolded() : QString();
        key.Read = true;
    }
    return key;
}

bool TOxItemListSortProxy::KeyLess(int leftRow, int rightRow) const
{
    // Grown before either key is taken: growing moves the keys.
    const size_t needed = size_t(std::max(leftRow, rightRow)) + 1;
    if (FKeys.size() < needed)
        FKeys.resize(std::max(needed, size_t(sourceModel()->rowCount())));
    const TKey& left = Key(leftRow);
    const TKey& right = Key(rightRow);
    // A row without a value (a vanished one) sorts above every value.
    if (!left.Value.isValid() || !right.Value.isValid())
        return left.Value.isValid() && !right.Value.isValid();
    if (left.Value.typeId() == QMetaType::QString && right.Value.typeId() == QMetaType::QString)
        return CompareFoldedTexts(left.Folded, right.Folded, left.Value.toString(), right.Value.toString()) < 0;
    if (left.Value.typeId() == QMetaType::Double && right.Value.typeId() == QMetaType::Double)
        return left.Value.toDouble() < right.Value.toDouble();
    return QVariant::compare(left.Value, right.Value) == QPartialOrdering::Less;
}

void TOxItemListSortProxy::RebuildSourceToProxy()
{
    // Source rows being removed have no place.
    FSourceToProxy.assign(size_t(sourceModel() ? sourceModel()->rowCount() : 0), -1);
    for (size_t proxyRow = 0; proxyRow < FProxyToSource.size(); ++proxyRow) {
        const size_t sourceRow = size_t(FProxyToSource[proxyRow]);
        if (sourceRow < FSourceToProxy.size())
            FSourceToProxy[sourceRow] = int(proxyRow);
    }
}

void TOxItemListSortProxy::Resort(int column, Qt::SortOrder order)
{
    if (!sourceModel()) {
        FSortColumn = column;
        FSortOrder = order;
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The views' rows and selections follow their source rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList sources;
    sources.reserve(before.size());
    for (const QModelIndex& index : before)
        sources.append(mapToSource(index));
    if (column != FSortColumn)
        FKeys.clear();
    FSortColumn = column;
    FSortOrder = order;
    if (IsSorted()) {
        SortRows();
    } else {
        FProxyToSource.clear();
        FSourceToProxy.clear();
        FKeys.clear();
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& source : std::as_const(sources))
        after.append(mapFromSource(source));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TOxItemListSortProxy::SortRows()
{
    // A row left out of the mapping (a new sort) starts the order anew;
    // otherwise rows of equal keys keep their order.
    const size_t count = size_t(sourceModel()->rowCount());
    if (FProxyToSource.size() != count) {
        FProxyToSource.resize(count);
        std::iota(FProxyToSource.begin(), FProxyToSource.end(), 0);
    }
    if (FSortOrder == Qt::AscendingOrder)
        std::stable_sort(FProxyToSource.begin(), FProxyToSource.end(), [this](int a, int b) { return KeyLess(a, b); });
    else
        std::stable_sort(FProxyToSource.begin(), FProxyToSource.end(), [this](int a, int b) { return KeyLess(b, a); });
    RebuildSourceToProxy();
}

void TOxItemListSortProxy::sort(int column, Qt::SortOrder order)
{
    column = std::max(column, -1);
    if (column >= 0)
        FetchAll();
    // Unsorted rows are in the order they were added already.
    if (column < 0 && !IsSorted()) {
        FSortOrder = order;
        return;
    }
    Resort(column, order);
}

void TOxItemListSortProxy::FetchAll()
{
    QAbstractItemModel* source = sourceModel();
    while (source && source->canFetchMore({}))
        source->fetchMore({});
}

void TOxItemListSortProxy::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid() && IsSorted())
        FetchAll();
    else
        QAbstractProxyModel::fetchMore(parent);
}

void TOxItemListSortProxy::SourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    if (!parent.isValid() && !IsSorted())
        beginInsertRows({}, first, last);
}

void TOxItemListSortProxy::SourceRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!IsSorted()) {
        endInsertRows();
        return;
    }
    const int count = last - first + 1;
    // The new rows come last at first, then the one sort puts them in place.
    const int at = int(FProxyToSource.size());
    beginInsertRows({}, at, at + count - 1);
    for (int& row : FProxyToSource)
        if (row >= first)
            row += count;
    for (int row = first; row <= last; ++row)
        FProxyToSource.push_back(row);
    if (size_t(first) <= FKeys.size())
        FKeys.insert(FKeys.begin() + first, size_t(count), TKey {});
    RebuildSourceToProxy();
    endInsertRows();
    Resort(FSortColumn, FSortOrder);
}

void TOxItemListSortProxy::SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!IsSorted()) {
        beginRemoveRows({}, first, last);
        return;
    }
    // The rows' places in the sorted order, last first, each run of
    // neighbours removed at once.
    std::vector<int> proxyRows;
    for (int row = first; row <= last && size_t(row) < FSourceToProxy.size(); ++row)
        if (FSourceToProxy[size_t(row)] >= 0)
            proxyRows.push_back(FSourceToProxy[size_t(row)]);
    std::sort(proxyRows.begin(), proxyRows.end(), std::greater<int>());
    size_t i = 0;
    while (i < proxyRows.size()) {
        size_t j = i;
        while (j + 1 < proxyRows.size() && proxyRows[j + 1] == proxyRows[j] - 1)
            ++j;
        const int from = proxyRows[j];
        const int to = proxyRows[i];
        beginRemoveRows({}, from, to);
        FProxyToSource.erase(FProxyToSource.begin() + from, FProxyToSource.begin() + to + 1);
        RebuildSourceToProxy();
        endRemoveRows();
        i = j + 1;
    }
}

void TOxItemListSortProxy::SourceRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (!IsSorted()) {
        endRemoveRows();
        return;
    }
    const int count = last - first + 1;
    for (int& row : FProxyToSource)
        if (row > last)
            row -= count;
    if (size_t(first) < FKeys.size())
        FKeys.erase(FKeys.begin() + first, FKeys.begin() + std::min(FKeys.size(), size_t(last) + 1));
    RebuildSourceToProxy();
}

void TOxItemListSortProxy::SourceDataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    if (!IsSorted()) {
        Q_EMIT dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
        return;
    }
    const bool keysChanged = topLeft.column() <= FSortColumn && FSortColumn <= bottomRight.column()
        && (roles.isEmpty() || roles.contains(FSortRole));
    int firstProxy = rowCount();
    int lastProxy = -1;
    for (int row = topLeft.row(); row <= bottomRight.row() && size_t(row) < FSourceToProxy.size(); ++row) {
        if (keysChanged && size_t(row) < FKeys.size())
            FKeys[size_t(row)] = {};
        firstProxy = std::min(firstProxy, FSourceToProxy[size_t(row)]);
        lastProxy = std::max(lastProxy, FSourceToProxy[size_t(row)]);
    }
    if (lastProxy >= 0)
        Q_EMIT dataChanged(index(firstProxy, topLeft.column()), index(lastProxy, bottomRight.column()), roles);
    if (keysChanged)
        Resort(FSortColumn, FSortOrder);
}

void TOxItemListSortProxy::SourceAboutToBeReset()
{
    beginResetModel();
}

void TOxItemListSortProxy::SourceReset()
{
    FKeys.clear();
    FProxyToSource.clear();
    FSourceToProxy.clear();
    if (IsSorted() && sourceModel())
        SortRows();
    endResetModel();
}
#include "moc_OxItemListModel.cpp"
