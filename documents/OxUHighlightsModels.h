#pragma once

#include "IEHighlighter.h"
#include "OxUCvRepository.h"
#include "OxUHighlightCache.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QTimer>

#include <functional>
#include <memory>

class TOxInfoSvcs;

// The agent of the repository the highlights lists show and the calling
// thread's session on it; false while none is open.
using TOxHltRepositoryAccess = std::function<bool(std::shared_ptr<IOxCvRepository>& agent, qint32& session)>;
// The access to a repository by id, looked up at every call in the calling
// thread's context of the installed controller: open, else false.
TOxHltRepositoryAccess OxHltRepositoryAccessById(std::function<QString()> repositoryId);
// The information services of the repository when it is open, else null.
TOxInfoSvcs* OxHltOpenInfoSvcs(const QString& repositoryId);

// The raw value of a column (its item handle) as the records hold it.
constexpr int OxHltValueRole = Qt::UserRole + 1;

// Columns of the documents level.
enum TOxHltDocColumn { DColId, DColUrl, DColTitle, DColLastAccessed, DColLastModified, DColContent, DColCount };
// Columns of both highlights levels.
enum TOxHltColumn {
    HColHltId,
    HColImageUrl,
    HColDocUrl,
    HColText,
    HColInstance,
    HColStyle,
    HColFlags,
    HColFirstPartText,
    HColFirstPartInstance,
    HColLastPartText,
    HColLastPartInstance,
    HColStartPoint,
    HColEndPoint,
    HColAnnotation,
    HColCreationDate,
    HColCount
};

// The shown form of a stored UTC date: local time in the short date and long
// time format; empty for 1 and below.
QString OxHltDateText(const TOxDateTime& utc);
// Line breaks of a highlighted text shown as blanks.
QString OxHltTextForDisplay(const QString& text);
// The value of a highlight column by item handle; raises EOxCmdHException
// with the message of the caller for any other handle.
QVariant OxHltHighlightValue(const TOxHighlightRec& rec, int handle, const char* owner);
// The program's annotation picture a stored image name stands for ("000.gif"
// to "036.gif", any folder before it); empty for any other name.
QString OxHltAnnotationImageFile(const QString& storedName);
TOxHighlightInfo OxHltInfoOfRow(const QAbstractItemModel& model, const QModelIndex& row);

// One reset after the current event, however often it is asked for before
// it runs; a reset made meanwhile takes its place. Lives in its receiver.
class TOxHltPostedReset {
public:
    void Post(QObject* receiver, std::function<void()> reset);
    void Cancel() { FPosted = false; }

private:
    bool FPosted = false;
};

// The ordering by a header click: the 500 ms of quiet and the released mouse
// button wait, so repeated clicks cause one fetch; Ctrl removes the order.
class TOxHltSorter : public QObject {
    Q_OBJECT

public:
    explicit TOxHltSorter(QObject* parent = nullptr);

    // False when ignored (a click while the timer runs).
    bool Click(int sortCode, bool ctrl);
    // One timer tick; public so tests need not wait.
    void Tick();
    bool IsWaiting() const { return FTimer.isActive(); }

    int SortCode = 0;
    bool Descending = false;
    // The screen's primary mouse button; none without a screen.
    std::function<bool()> IsMouseButtonDown;
    // Clears what was fetched in the old order.
    std::function<void()> OnOrderChanged;
    // The reload once the clicks are over.
    std::function<void()> OnReload;

private:
    QTimer FTimer;
};

// The highlighted pages of the chosen repository with the highlights of each
// page as its children, read in windows of HighlightsPageSize when a view
// asks. Top rows have the DCol columns; child rows the HCol columns.
class TOxHltDocsModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit TOxHltDocsModel(TOxHltRepositoryAccess access, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A value by item handle: raises for an invalid one.
    QVariant DocValue(int row, int handle) const;
    QVariant HighlightValue(int docRow, int row, int handle) const;

    void SetFilter(const TOxRecordFilter& filter);
    const TOxRecordFilter& Filter() const { return FFilter; }
    // The header of the column clicked; false when it does not sort.
    bool HeaderClicked(int column, bool ctrl);
    TOxHltSorter& Sorter() { return FSorter; }
    // Forgets every window and count and tells the views, now.
    void Reset();
    // The same after the current event (a view never loses rows inside a
    // request it makes).
    void PostReset();
    int FetchCount() const { return FFetchCount; }
    // The style caption for the Style column; the number without it.
    std::function<QString(int style)> StyleCaption;
    // What the URL column shows for a stored address; the address itself
    // without it.
    std::function<QString(const QString& url)> UrlCaption;

private:
    template <typename TRec> struct TWindow {
        int First = 0;
        QList<TRec> Records;
        bool Holds(int index) const { return index >= First && index < First + int(Records.size()); }
    };
    struct TDocChildren {
        int Count = -1;
        TWindow<TOxHighlightRec> Window;
    };

    const TOxHighlightedDocRec* DocRecord(int row) const;
    const TOxHighlightRec* ChildRecord(int docRow, int row) const;
    TDocChildren& Children(int docRow) const;
    void ResetNow();

    TOxHltRepositoryAccess FAccess;
    TOxRecordFilter FFilter;
    TOxHltSorter FSorter;
    mutable int FCount = -1;
    mutable TWindow<TOxHighlightedDocRec> FWindow;
    mutable QHash<int, TDocChildren> FChildren;
    mutable int FFetchCount = 0;
    TOxHltPostedReset FPostedReset;
};

// Every highlight of the chosen repository in one list, read through the
// two-window cache set, each request logged.
class TOxHltHighlightsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TOxHltHighlightsModel(TOxHltRepositoryAccess access, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QVariant Value(int row, int handle) const;
    void SetFilter(const TOxRecordFilter& filter);
    const TOxRecordFilter& Filter() const { return FFilter; }
    bool HeaderClicked(int column, bool ctrl);
    TOxHltSorter& Sorter() { return FSorter; }
    void Reset();
    void PostReset();
    int FetchCount() const { return FFetchCount; }
    TOxHighlightCacheSet& Caches() { return FCaches; }
    TOxCacheHitLogger& HitLog() { return FLog; }
    std::function<QString(int style)> StyleCaption;
    std::function<QString(const QString& url)> UrlCaption;

private:
    const TOxHighlightRec* Record(int row) const;
    void ResetNow();

    TOxHltRepositoryAccess FAccess;
    TOxRecordFilter FFilter;
    TOxHltSorter FSorter;
    mutable int FCount = -1;
    mutable TOxHighlightCacheSet FCaches;
    mutable TOxCacheHitLogger FLog;
    mutable int FFetchCount = 0;
    TOxHltPostedReset FPostedReset;
};

// The levels of the pane.
enum TOxHltLevel { hlDocuments, hlHighlights };

// What the highlights pane shows, apart from its widgets: both models with
// their selections, the active level and whether a level must be reloaded
// when it is shown next.
class TOxHltPaneCore : public QObject {
    Q_OBJECT

public:
    explicit TOxHltPaneCore(TOxHltRepositoryAccess access, QObject* parent = nullptr);

    TOxHltDocsModel& Docs() { return FDocs; }
    TOxHltHighlightsModel& Highlights() { return FHighlights; }
    QItemSelectionModel& DocsSelection() { return FDocsSelection; }
    QItemSelectionModel& HighlightsSelection() { return FHighlightsSelection; }

    TOxHltLevel Level() const { return FLevel; }
    // Makes the level active; a stale level is reloaded.
    void SetView(TOxHltLevel level);
    bool NeedsRefresh() const { return FLevel == hlDocuments ? DocumentsStale : HighlightsStale; }
    // Reloads the active level when the pane is the shown page, else marks it
    // stale; the other level is always marked stale.
    void RefreshList();
    // The URL of the focused row of the active level; empty when none.
    QString GetSelectedUrl() const;
    // The current index of the active level's selection.
    QModelIndex FocusedRow() const;

    bool DocumentsStale = true;
    bool HighlightsStale = true;
    // Whether the pane is the active page of its page area.
    std::function<bool()> IsVisiblePage;

private:
    TOxHltDocsModel FDocs;
    TOxHltHighlightsModel FHighlights;
    QItemSelectionModel FDocsSelection;
    QItemSelectionModel FHighlightsSelection;
    TOxHltLevel FLevel = hlDocuments;
};
