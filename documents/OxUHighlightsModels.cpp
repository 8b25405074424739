/*
 * Feeds the highlights lists from the repository on demand, as a tree of pages with their
 * highlights and as a flat table of highlights. Counts and records are fetched when a view first
 * asks for them and kept until a reset; a failed query counts as no rows, so no repository error
 * reaches the views. Header clicks go through TOxHltSorter, which drops the cached records at once
 * and reloads after a pause. Resets needed while a view is reading are posted, because resetting a
 * model in the middle of a request would pull the data from under it. TOxHltPaneCore owns both
 * models and resets the hidden one only when it is shown again.
 */
#include "OxUHighlightsModels.h"

#include "IEHighlighter.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvServices.h"
#include "OxUIEHighlightStorageRepository.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The wait between an accepted header click and the reload; further clicks are ignored during it.
constexpr int SortQuietMs = 500;

bool IsOpenInfoSvcs(TOxInfoSvcs* infoSvcs)
{
    auto* repos = dynamic_cast<TOxReposInfoSvcs*>(infoSvcs);
    // Only TOxReposInfoSvcs has a state to check; services of another type count as open as long
    // as they exist.
    return infoSvcs && (!repos || repos->GetState() == TOxReposInfoSvcs::StateOpen);
}

QString HighlightHeader(int column)
{
    switch (column) {
    case HColDocUrl:
        return QStringLiteral("URL");
    case HColText:
        return QStringLiteral("Highlighted Text");
    case HColStyle:
        return QStringLiteral("Style");
    case HColAnnotation:
        return QStringLiteral("Annotation");
    case HColCreationDate:
        return QStringLiteral("Creation Date");
    default:
        return QString();
    }
}

// The text a view shows, as opposed to the raw value under OxHltValueRole. Columns not listed here
// show nothing. Without a caption function, the raw URL or the style number is shown.
QVariant HighlightDisplay(const TOxHighlightRec& rec, int column, const std::function<QString(int)>& styleCaption,
    const std::function<QString(const QString&)>& urlCaption)
{
    switch (column) {
    case HColDocUrl:
        return urlCaption ? urlCaption(rec.URL) : rec.URL;
    case HColText:
        return OxHltTextForDisplay(rec.HighlightedText);
    case HColStyle:
        return styleCaption ? styleCaption(rec.Style) : QString::number(rec.Style);
    case HColCreationDate:
        return OxHltDateText(rec.CreationDate);
    case HColImageUrl:
    case HColAnnotation:
        // Both columns are valid handles, so the exception that would name the owner can't arise.
        return OxHltHighlightValue(rec, column, "");
    default:
        return QVariant();
    }
}

// The order code of a header of the documents level; 0 for none.
int DocSortCode(int column)
{
    switch (column) {
    case DColUrl:
        return 4;
    case DColTitle:
        return 5;
    case DColLastAccessed:
        return 3;
    case DColLastModified:
        return 2;
    default:
        return 0;
    }
}

// These codes are separate from those of DocSortCode: 4 means the image URL here, but the page URL
// there. A column that returns 0, such as the annotation, can't be sorted by.
int HighlightSortCode(int column)
{
    switch (column) {
    case HColImageUrl:
        return 4;
    case HColDocUrl:
        return 3;
    case HColText:
        return 5;
    case HColStyle:
        return 2;
    case HColCreationDate:
        return 6;
    default:
        return 0;
    }
}

} // namespace

// Null when there is no controller, the id is empty, or the services are not found or not open, so
// callers need just one check.
TOxInfoSvcs* OxHltOpenInfoSvcs(const QString& repositoryId)
{
    auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (!controller || repositoryId.isEmpty())
        return nullptr;
    TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(repositoryId);
    return IsOpenInfoSvcs(infoSvcs) ? infoSvcs : nullptr;
}

TOxHltRepositoryAccess OxHltRepositoryAccessById(std::function<QString()> repositoryId)
{
    // The id is asked for at every call, so one access object follows the navigator when another
    // repository is chosen. On false the agent and session must not be used; the agent may already
    // be set by then.
    return [repositoryId = std::move(repositoryId)](std::shared_ptr<IOxCvRepository>& agent, qint32& session) {
        auto* controller = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
        TOxInfoSvcs* infoSvcs = repositoryId ? OxHltOpenInfoSvcs(repositoryId()) : nullptr;
        if (!controller || !infoSvcs)
            return false;
        agent = infoSvcs->GetRepository();
        session = controller->GetThreadContext()->GetSessionHandle(infoSvcs);
        return agent && session != 0;
    };
}

QString OxHltDateText(const TOxDateTime& utc)
{
    // Values up to 1.0 stand for "no date" and give an empty text. A null value read as 0.0
    // therefore shows nothing too.
    if (utc.Value() <= 1.0)
        return QString();
    const QDateTime local = utc.ToDateTime(Qt::UTC).toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::LongFormat);
}

QString OxHltTextForDisplay(const QString& text)
{
    QString shown = text;
    // Only CR LF pairs become a space; a lone line feed stays.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return shown;
}

// Raw values by column, with the date as its number. An unknown handle raises EOxCmdHException,
// with owner as the class name in the message.
QVariant OxHltHighlightValue(const TOxHighlightRec& rec, int handle, const char* owner)
{
    switch (handle) {
    case HColHltId:
        return rec.HltId;
    case HColImageUrl:
        return rec.AnnotImageURL;
    case HColDocUrl:
        return rec.URL;
    case HColText:
        return rec.HighlightedText;
    case HColInstance:
        return rec.Instance;
    case HColStyle:
        return rec.Style;
    case HColFlags:
        return rec.HltFlags;
    case HColFirstPartText:
        return rec.FirstPartText;
    case HColFirstPartInstance:
        return rec.FirstPartInstance;
    case HColLastPartText:
        return rec.LastPartText;
    case HColLastPartInstance:
        return rec.LastPartInstance;
    case HColStartPoint:
        return rec.StartPoint;
    case HColEndPoint:
        return rec.EndPoint;
    case HColAnnotation:
        return rec.AnnotText;
    case HColCreationDate:
        return rec.CreationDate.Value();
    default:
        throw EOxCmdHException(
            QStringLiteral("%1.GetValue: Invalid Item Handle (%2).").arg(QLatin1String(owner)).arg(handle), 0);
    }
}

QString OxHltAnnotationImageFile(const QString& storedName)
{
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash lastIndexOf returns -1, so the whole name is kept.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    static const QRegularExpression form(
        QStringLiteral("^0[0-3][0-9]\\.gif$"), QRegularExpression::CaseInsensitiveOption);
    if (!form.match(name).hasMatch() || name.left(3).toInt() > 36)
        return QString();
    return name.toLower();
}

// Rebuilds the record from the model's raw values, so it works for a row of the flat table and for
// a child row of the tree alike. The row must be a highlight: on a page row the same column
// numbers mean other fields. Values that can't be read become empty or 0.
TOxHighlightInfo OxHltInfoOfRow(const QAbstractItemModel& model, const QModelIndex& row)
{
    // The row's own parent is passed on, or a child row would be looked up among the pages.
    const auto value = [&](int column) { return model.index(row.row(), column, row.parent()).data(OxHltValueRole); };
    TOxHighlightRec rec;
    rec.HltId = value(HColHltId).toString();
    rec.AnnotImageURL = value(HColImageUrl).toString();
    rec.URL = value(HColDocUrl).toString();
    rec.HighlightedText = value(HColText).toString();
    rec.Instance = value(HColInstance).toInt();
    rec.Style = value(HColStyle).toInt();
    rec.HltFlags = value(HColFlags).toInt();
    rec.FirstPartText = value(HColFirstPartText).toString();
    rec.FirstPartInstance = value(HColFirstPartInstance).toInt();
    rec.LastPartText = value(HColLastPartText).toString();
    rec.LastPartInstance = value(HColLastPartInstance).toInt();
    rec.StartPoint = value(HColStartPoint).toInt();
    rec.EndPoint = value(HColEndPoint).toInt();
    rec.AnnotText = value(HColAnnotation).toString();
    rec.CreationDate = TOxDateTime(value(HColCreationDate).toDouble());
    return OxHighlightRecToInfo(rec, 0);
}

// Merges any number of requests into one reset, run from the event loop. The queued call uses this
// object, so it must live as long as the receiver; Qt drops the call when the receiver is
// destroyed.
void TOxHltPostedReset::Post(QObject* receiver, std::function<void()> reset)
{
    if (FPosted)
        return;
    FPosted = true;
    QMetaObject::invokeMethod(
        receiver,
        [this, reset = std::move(reset)] {
            // The flag is cleared when a direct reset has overtaken this one; there is nothing
            // left to do then.
            if (!FPosted)
                return;
            // Cleared before the reset runs, so that a request made during it is posted again and
            // not lost.
            FPosted = false;
            reset();
        },
        Qt::QueuedConnection);
}

// ---- Sorting ----

TOxHltSorter::TOxHltSorter(QObject* parent)
    : QObject(parent)
{
    FTimer.setInterval(SortQuietMs);
    connect(&FTimer, &QTimer::timeout, this, &TOxHltSorter::Tick);
}

// Returns whether the click was taken. The direction flips with each plain click, also when the
// column changes; Ctrl goes back to order 0, ascending.
bool TOxHltSorter::Click(int sortCode, bool ctrl)
{
    if (FTimer.isActive())
        return false;
    // The cached records are dropped before the order changes, so rows of the old order can't mix
    // with rows fetched in the new one.
    if (OnOrderChanged)
        OnOrderChanged();
    if (ctrl) {
        SortCode = 0;
        Descending = false;
    } else {
        SortCode = sortCode;
        Descending = !Descending;
    }
    FTimer.start();
    return true;
}

void TOxHltSorter::Tick()
{
    // The timer keeps running while a button is held, so the reload is tried again at the next
    // tick and doesn't disturb a drag.
    if (IsMouseButtonDown && IsMouseButtonDown())
        return;
    FTimer.stop();
    if (OnReload)
        OnReload();
}

// ---- Documents with their highlights ----

TOxHltDocsModel::TOxHltDocsModel(TOxHltRepositoryAccess access, QObject* parent)
    : QAbstractItemModel(parent)
    , FAccess(std::move(access))
{
    // FCount is kept, since another order doesn't change the number of pages. The children go
    // because they are stored by page row, and a row may now be another page.
    FSorter.OnOrderChanged = [this] {
        FWindow = {};
        FChildren.clear();
    };
    FSorter.OnReload = [this] { PostReset(); };
}

QModelIndex TOxHltDocsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    // A child carries its page's row + 1; a page carries 0.
    return createIndex(row, column, parent.isValid() ? quintptr(parent.row() + 1) : quintptr(0));
}

QModelIndex TOxHltDocsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // Undoes the + 1 of index(): an id of 3 belongs to the page in row 2. Parents are in column 0,
    // the only column that has children.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TOxHltDocsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        if (FCount < 0) {
            // -1 means not counted yet. Setting 0 before the query means that a failed or refused
            // access is not tried again at each call, but only after a reset.
            FCount = 0;
            std::shared_ptr<IOxCvRepository> agent;
            qint32 session = 0;
            try {
                if (FAccess && FAccess(agent, session))
                    FCount = agent->CountHighlightedDocs(session, FFilter);
            } catch (const std::exception&) {
                FCount = 0;
            }
        }
        return FCount;
    }
    // Highlights have no children, and a page has them under its first column only.
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    // This reference stays good during the calls below because DocRecord at most posts a reset and
    // doesn't clear FChildren itself.
    TDocChildren& children = Children(parent.row());
    if (children.Count < 0) {
        children.Count = 0;
        const TOxHighlightedDocRec* doc = DocRecord(parent.row());
        std::shared_ptr<IOxCvRepository> agent;
        qint32 session = 0;
        try {
            if (doc && FAccess && FAccess(agent, session))
                children.Count = agent->CountHighlightsOfUrl(session, doc->URL);
        } catch (const std::exception&) {
            children.Count = 0;
        }
    }
    return children.Count;
}

int TOxHltDocsModel::columnCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return DColCount;
    return parent.internalId() == 0 ? HColCount : 0;
}

bool TOxHltDocsModel::hasChildren(const QModelIndex& parent) const
{
    // Views ask this to draw the expand mark, so the first display of a page may cost a count
    // query.
    return rowCount(parent) > 0;
}

TOxHltDocsModel::TDocChildren& TOxHltDocsModel::Children(int docRow) const
{
    // Creates the entry on first use.
    return FChildren[docRow];
}

// Returns the page record, fetching a window that starts at the asked row if the current one
// doesn't hold it. The pointer goes into FWindow, so it is good only until the next refill or
// reset: copy what has to last longer.
const TOxHighlightedDocRec* TOxHltDocsModel::DocRecord(int row) const
{
    if (!FWindow.Holds(row)) {
        FWindow = {};
        std::shared_ptr<IOxCvRepository> agent;
        qint32 session = 0;
        try {
            if (FAccess && FAccess(agent, session)) {
                ++FFetchCount;
                agent->ListHighlightedDocs(session, row, HighlightsPageSize, false, FSorter.SortCode, FFilter,
                    FSorter.Descending, FWindow.Records);
                FWindow.First = row;
            }
        } catch (const std::exception&) {
            FWindow = {};
        }
    }
    // A short or empty answer leaves the row outside the window, hence the second check. With
    // First at 40, row 42 is record 2.
    if (FWindow.Holds(row))
        return &FWindow.Records.at(row - FWindow.First);
    // Rows went away meanwhile: the views reload after this request.
    const_cast<TOxHltDocsModel*>(this)->PostReset();
    return nullptr;
}

// Works like DocRecord, with a window for each page. The pointer is good until that window is
// refilled or the children are cleared.
const TOxHighlightRec* TOxHltDocsModel::ChildRecord(int docRow, int row) const
{
    TDocChildren& children = Children(docRow);
    if (!children.Window.Holds(row)) {
        children.Window = {};
        const TOxHighlightedDocRec* doc = DocRecord(docRow);
        std::shared_ptr<IOxCvRepository> agent;
        qint32 session = 0;
        try {
            if (doc && FAccess && FAccess(agent, session)) {
                ++FFetchCount;
                // The highlights of a page are listed in order 0 and without FFilter. The count in
                // rowCount leaves the filter out too; the two must agree, or rows would have no
                // record.
                agent->ListHighlightsOfUrl(
                    session, doc->URL, row, HighlightsPageSize, 0, {}, false, children.Window.Records);
                children.Window.First = row;
            }
        } catch (const std::exception&) {
            children.Window = {};
        }
    }
    return children.Window.Holds(row) ? &children.Window.Records.at(row - children.Window.First) : nullptr;
}

QVariant TOxHltDocsModel::DocValue(int row, int handle) const
{
    const TOxHighlightedDocRec* rec = DocRecord(row);
    // A row that has gone gives a null value, which callers turn into an empty text; an unknown
    // handle on an existing row raises an exception.
    if (!rec)
        return QVariant();
    switch (handle) {
    case DColId:
        return rec->DocId;
    case DColUrl:
        return rec->URL;
    case DColTitle:
        return rec->PageTitle;
    case DColLastAccessed:
        return rec->LastAccessed.Value();
    case DColLastModified:
        return rec->LastModified.Value();
    case DColContent:
        return rec->PageContent;
    default:
        throw EOxCmdHException(
            QStringLiteral("TOxHltDocsDataSource.GetValue: Invalid Item Handle (%1).").arg(handle), 0);
    }
}

QVariant TOxHltDocsModel::HighlightValue(int docRow, int row, int handle) const
{
    // Called only for its exception: a wrong handle is reported before any query, even if the row
    // has no record.
    if (handle < 0 || handle >= HColCount)
        OxHltHighlightValue({}, handle, "TOxHltDocHighlightsDataSource");
    const TOxHighlightRec* rec = ChildRecord(docRow, row);
    return rec ? OxHltHighlightValue(*rec, handle, "TOxHltDocHighlightsDataSource") : QVariant();
}

QVariant TOxHltDocsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != OxHltValueRole && role != Qt::ToolTipRole))
        return QVariant();
    // A nonzero id marks a highlight row, whose columns are the HCol ones; a page row uses the
    // DCol ones.
    const bool child = index.internalId() != 0;
    if (role == OxHltValueRole)
        return child ? HighlightValue(int(index.internalId() - 1), index.row(), index.column())
                     : DocValue(index.row(), index.column());
    if (child) {
        const TOxHighlightRec* rec = ChildRecord(int(index.internalId() - 1), index.row());
        return rec ? HighlightDisplay(*rec, index.column(), StyleCaption, UrlCaption) : QVariant();
    }
    // The id and the page content have no display text and are reached through OxHltValueRole
    // alone.
    switch (index.column()) {
    case DColUrl: {
        const QString url = DocValue(index.row(), index.column()).toString();
        return UrlCaption ? UrlCaption(url) : url;
    }
    case DColTitle:
        return DocValue(index.row(), index.column());
    case DColLastAccessed:
    case DColLastModified:
        return OxHltDateText(TOxDateTime(DocValue(index.row(), index.column()).toDouble()));
    default:
        return QVariant();
    }
}

QVariant TOxHltDocsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    // The header names the columns of the pages only, not those of the highlights below them.
    switch (section) {
    case DColUrl:
        return QStringLiteral("URL");
    case DColTitle:
        return QStringLiteral("Page Title");
    case DColLastAccessed:
        return QStringLiteral("Last Accessed");
    case DColLastModified:
        return QStringLiteral("Last Modified");
    default:
        return QString();
    }
}

void TOxHltDocsModel::SetFilter(const TOxRecordFilter& filter)
{
    FFilter = filter;
    Reset();
}

bool TOxHltDocsModel::HeaderClicked(int column, bool ctrl)
{
    const int code = DocSortCode(column);
    // Columns without an order code are refused before the sorter sees the click, so they don't
    // start its pause.
    return code != 0 && FSorter.Click(code, ctrl);
}

void TOxHltDocsModel::Reset()
{
    // A reset already posted would only repeat this one and lose the rows fetched in between.
    FPostedReset.Cancel();
    ResetNow();
}

void TOxHltDocsModel::PostReset()
{
    // For requests from inside data() or rowCount(), where the view is still using its indexes.
    FPostedReset.Post(this, [this] { ResetNow(); });
}

void TOxHltDocsModel::ResetNow()
{
    beginResetModel();
    // The count and both caches are dropped together, as rows of the old state must not be matched
    // with a new count. Nothing is fetched here; the views ask again after endResetModel.
    FCount = -1;
    FWindow = {};
    FChildren.clear();
    endResetModel();
}

// ---- All highlights ----

TOxHltHighlightsModel::TOxHltHighlightsModel(TOxHltRepositoryAccess access, QObject* parent)
    : QAbstractTableModel(parent)
    , FAccess(std::move(access))
{
    // As in the pages model, the count survives a change of order.
    FSorter.OnOrderChanged = [this] { FCaches.Clear(); };
    FSorter.OnReload = [this] { PostReset(); };
}

int TOxHltHighlightsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (FCount < 0) {
        FCount = 0;
        std::shared_ptr<IOxCvRepository> agent;
        qint32 session = 0;
        try {
            if (FAccess && FAccess(agent, session))
                FCount = agent->CountHighlights(session, FFilter);
        } catch (const std::exception&) {
            FCount = 0;
        }
    }
    return FCount;
}

int TOxHltHighlightsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : HColCount;
}

// Finds the record through FCaches, which is given two ways to fill a page: by position (fetch)
// and by neighbourhood to a known record (nextTo).
const TOxHighlightRec* TOxHltHighlightsModel::Record(int row) const
{
    const auto fetch = [this](int first, int count, QList<TOxHighlightRec>& records) {
        std::shared_ptr<IOxCvRepository> agent;
        qint32 session = 0;
        try {
            if (FAccess && FAccess(agent, session)) {
                ++FFetchCount;
                // A page in the latter half is counted from the end, in the
                // reversed order, so no page skips more than half the rows.
                const int end = std::min(first + count, FCount);
                // With 100 rows, first 70 and count 20, end is 90: the agent skips 10 rows of the
                // reversed order instead of 70 and returns rows 89 down to 70. The cut at FCount
                // keeps a last, shorter page from giving a negative position.
                if (end > first && FCount - end < first) {
                    QList<TOxHighlightRec> reversed;
                    agent->ListHighlights(
                        session, FCount - end, end - first, FSorter.SortCode, FFilter, !FSorter.Descending, reversed);
                    // Back into the order of the view, since the cache expects the record for
                    // first at the front.
                    std::reverse(reversed.begin(), reversed.end());
                    records << reversed;
                } else {
                    agent->ListHighlights(
                        session, first, count, FSorter.SortCode, FFilter, FSorter.Descending, records);
                }
            }
        } catch (const std::exception&) {
            // A partly filled page is thrown away, so that it isn't taken for a complete one.
            records.clear();
        }
    };
    const auto nextTo = [this, row](const TOxHighlightRec& anchor, bool backwards, int count,
                            QList<TOxHighlightRec>& records) {
        std::shared_ptr<IOxCvRepository> agent;
        qint32 session = 0;
        try {
            if (FAccess && FAccess(agent, session)) {
                ++FFetchCount;
                // The page's first position, for an agent that lists by position.
                const int first = std::max(0, row - HighlightsPageSize / 2);
                // The page lies around the asked row. Were its size 100, row 250 would give 200 as
                // its first position; for 30 missing rows the start is 200 going backwards and 270
                // going forwards, where they are the page's last 30.
                const int start = backwards ? first : first + HighlightsPageSize - count;
                agent->ListHighlightsNextTo(session, anchor.HltId, backwards, start, count, FSorter.SortCode,
                    FFilter, FSorter.Descending, records);
            }
        } catch (const std::exception&) {
            records.clear();
        }
    };
    const TOxHighlightRec* rec = FCaches.Find(row, fetch, FLog, nextTo);
    // The row was counted but can't be read, so the count may be out of date. The reset is posted
    // because a view is usually waiting for this answer.
    if (!rec)
        const_cast<TOxHltHighlightsModel*>(this)->PostReset();
    return rec;
}

QVariant TOxHltHighlightsModel::Value(int row, int handle) const
{
    // Checked before the fetch for the same reason as in the pages model.
    if (handle < 0 || handle >= HColCount)
        OxHltHighlightValue({}, handle, "TOxHltHighlightsOnlyDataSource");
    const TOxHighlightRec* rec = Record(row);
    return rec ? OxHltHighlightValue(*rec, handle, "TOxHltHighlightsOnlyDataSource") : QVariant();
}

QVariant TOxHltHighlightsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == OxHltValueRole)
        return Value(index.row(), index.column());
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const TOxHighlightRec* rec = Record(index.row());
    return rec ? HighlightDisplay(*rec, index.column(), StyleCaption, UrlCaption) : QVariant();
}

QVariant TOxHltHighlightsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return HighlightHeader(section);
}

void TOxHltHighlightsModel::SetFilter(const TOxRecordFilter& filter)
{
    FFilter = filter;
    Reset();
}

bool TOxHltHighlightsModel::HeaderClicked(int column, bool ctrl)
{
    const int code = HighlightSortCode(column);
    // As with the pages, true means that the order was changed and a reload is on its way.
    return code != 0 && FSorter.Click(code, ctrl);
}

void TOxHltHighlightsModel::Reset()
{
    FPostedReset.Cancel();
    ResetNow();
}

void TOxHltHighlightsModel::PostReset()
{
    FPostedReset.Post(this, [this] { ResetNow(); });
}

void TOxHltHighlightsModel::ResetNow()
{
    beginResetModel();
    FCount = -1;
    FCaches.Clear();
    endResetModel();
}

// ---- The pane ----

TOxHltPaneCore::TOxHltPaneCore(TOxHltRepositoryAccess access, QObject* parent)
    : QObject(parent)
    , FDocs(access)
    , FHighlights(access)
    , FDocsSelection(&FDocs)
    , FHighlightsSelection(&FHighlights)
{
}

// Switches the level and makes up for a refresh the list missed while it was hidden. Calling it
// with the current level also does this, which matters after a refresh on an invisible page.
void TOxHltPaneCore::SetView(TOxHltLevel level)
{
    FLevel = level;
    if (level == hlDocuments && DocumentsStale) {
        FDocs.Reset();
        DocumentsStale = false;
    } else if (level == hlHighlights && HighlightsStale) {
        FHighlights.Reset();
        HighlightsStale = false;
    }
}

void TOxHltPaneCore::RefreshList()
{
    // Without a function to ask, the page counts as visible.
    const bool visible = !IsVisiblePage || IsVisiblePage();
    if (FLevel == hlDocuments) {
        if (visible)
            FDocs.Reset();
        // The list of the current level is reset now if it can be seen and marked stale otherwise.
        // The other list is always just marked, so one refresh queries for one list at most.
        DocumentsStale = !visible;
        HighlightsStale = true;
    } else {
        if (visible)
            FHighlights.Reset();
        HighlightsStale = !visible;
        DocumentsStale = true;
    }
}

QModelIndex TOxHltPaneCore::FocusedRow() const
{
    // The index is invalid when nothing is focused, which a reset also brings about.
    return FLevel == hlDocuments ? FDocsSelection.currentIndex() : FHighlightsSelection.currentIndex();
}

QString TOxHltPaneCore::GetSelectedUrl() const
{
    const QModelIndex row = FocusedRow();
    if (!row.isValid())
        return QString();
    // At the documents level the focused row may be a page or a highlight below it, and the two
    // keep the URL in different columns.
    const bool highlightRow = FLevel == hlHighlights || row.parent().isValid();
    const int column = highlightRow ? HColDocUrl : DColUrl;
    // Reads the raw value: the displayed URL may have been changed by UrlCaption and would not
    // match the stored one.
    return row.model()->index(row.row(), column, row.parent()).data(OxHltValueRole).toString();
}
#include "moc_OxUHighlightsModels.cpp"
