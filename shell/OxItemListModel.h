#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"
#include "OxUNavTreeList.h"
#include "OxUObserverChangeCtlr.h"

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class IOxCvItem;
class IOxCvRelationship;
class TOxAllRepositoriesContext;
class TOxInfoSvcs;

// The date of a row that has none: the grid's null date, shown empty.
constexpr double OxNullListDate = -700000.0;

// A list's date cell: the short local date, with the time unless it is midnight.
QString OxListDateText(TOxDateTime localTime);

// The ids of an item's relationships of the natures (bit n for nature n)
// and directions, asked of the agent by the end they lead to: a folder's
// thousands of children are neither read nor cached to find its one parent.
QStringList OxItemRelshipIds(
    TOxInfoSvcs* infoSvcs, qint32 session, const QString& itemId, quint8 natures, quint8 directions);
// The item's first holding place (its caption is the item's caption), or null.
std::shared_ptr<IOxCvRelationship> OxFirstHoldingPlace(TOxAllRepositoriesContext* context, IOxCvItem& item);

// One row of an item list: one place of an item in the tree.
struct TOxItemInfo {
    static constexpr quint32 FlagDone = 1;
    static constexpr quint32 FlagOverdue = 2;

    TOxRQId RelshipId;
    TOxRQId ItemId;
    quint8 ItemType = 0;
    qint32 ImageIndex = -1;
    QString Caption;
    quint32 Flags = 0;
    double Date = OxNullListDate;
    QString Author;
    QString Container;
    // The item the place is in, whose caption Container shows.
    TOxRQId ContainerId;
    // The texts the views ask for again and again, made at the first ask
    // after the row was filled.
    QString DateText;
    QString IconName;
    bool TextsMade = false;
    // The row holds the item's current values; otherwise it is refilled on
    // its next read.
    bool Loaded = false;
    // The relationship or its item is gone: the next reload drops the row.
    bool Vanished = false;
    // Caption, ItemId and ContainerId hold the place as the rows were read
    // with it: a fill reads only the item.
    bool PlaceRead = false;
};

// The rows, one block: a list filled again reuses the block of the rows it
// showed, with no block of its own for each row. A row's address holds until
// rows are added or removed.
class TOxItemInfoList {
public:
    int GetCount() const { return int(FRows.size()); }
    TOxItemInfo* GetItem(int index) const { return &FRows[size_t(index)]; }
    TOxItemInfo* operator[](int index) const { return GetItem(index); }
    // Both look-ups search from the last row back.
    int IndexOfRelship(const TOxRQId& id) const;
    int IndexOfItem(const TOxRQId& id) const;

private:
    friend class TOxCvItemListDataSource;
    mutable std::vector<TOxItemInfo> FRows;
};

// The item list's rows as a table model. Rows come either from items (each
// place of each item, filled at once) or from a folder's children, whose
// relationships are read in batches as the view scrolls to them and whose
// values are read when a cell is first shown.
//
// Structure changes (rows added or removed) are announced at once; value
// refreshes are posted and held by an update bracket, so a batch of changes
// costs one refresh, and a list that cannot be seen only notes it.
class TOxCvItemListDataSource : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { colItemImageIndex, colCaption, colDate, colAuthorName, colContainer, colCount };
    // Raw values beside the display texts. The image role is the list
    // renderer's, so printing draws the type icons.
    static constexpr int ImageIndexRole = Qt::UserRole + 0x4F01;
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int RelshipIdRole = Qt::UserRole + 2;
    static constexpr int ItemIdRole = Qt::UserRole + 3;
    static constexpr int ItemTypeRole = Qt::UserRole + 4;
    static constexpr int FlagsRole = Qt::UserRole + 5;
    // The freedesktop name of the row's icon (system folders have their own).
    static constexpr int IconNameRole = Qt::UserRole + 6;

    explicit TOxCvItemListDataSource(TOxAllRepositoriesContext* context, QObject* parent = nullptr);
    ~TOxCvItemListDataSource() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The roles a delegate asks of a cell at once, the row read once for all.
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    // The cell's value in the role, as data gives it, and the cell's roles
    // as multiData gives them, for a proxy that knows the row without making
    // an index of this model.
    QVariant CellData(int row, int column, int role) const;
    void CellRoles(int row, int column, QModelRoleDataSpan roleDataSpan) const;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows are dragged as item references.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::ItemFlags CellFlags(int row, int column) const;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Appends a row for every holding or embedding place of each item, in
    // order, leaving out places in "Deleted Items"; items without a place
    // are skipped. The rows are inserted together once the places of all
    // the items are read; a row's values are read when a view first asks for
    // it (a row whose item is gone then leaves with the next reload). Each
    // item first calls progress (when set), which answers false when the
    // user cancelled: the rows of the items taken so far are added. Answers
    // false when cancelled. An item of a repository that is not open raises
    // code 103; the rows of the items before it are added.
    bool AddItems(const QList<TOxRQId>& itemIds, const std::function<bool()>& progress = {});
    // Lists the folder's holding and embedding children in id order, read
    // as the view asks for them.
    void AddFolderChildren(const TOxRQId& folderId);
    void Clear();
    // From BeginReplace on, the rows AddItems adds are held back, and
    // EndReplace puts them in place of the rows shown: the views keep their
    // rows until then and are told of the exchange at once, rows both hold
    // changed in place, so a list is never emptied between two fills of it.
    // Changes heard meanwhile reach the held rows too.
    void BeginReplace();
    void EndReplace();
    bool IsReplacing() const { return FReplacing; }
    int FetchBatchSize = 200;
    int LoadBatchSize = 64;

    // Change reactions; each requests a refresh.
    void RemoveRelship(const TOxRQId& relshipId);
    void InvalidateRelship(const TOxRQId& relshipId);
    void InvalidateItem(const TOxRQId& itemId);

    void BeginUpdate();
    void EndUpdate();
    int GetUpdateCount() const { return FUpdateCount; }
    void RequestRefresh();
    // Drops vanished rows and tells the views of the rows whose values
    // changed; the posted refresh and the page's activation run it.
    void Reload();
    void PostReload();

    // Whether the list can be seen; without the hook it always can.
    std::function<bool()> CanTakeFocus;
    bool IsReloadPending() const { return FReloadPending; }
    void SetReloadPending(bool pending) { FReloadPending = pending; }
    int ReloadCount() const { return FReloadCount; }

    const TOxItemInfoList& Rows() const { return FRows; }
    // Fills the row when it is not loaded; false when its relationship or
    // item has vanished (the row is marked and a reload posted).
    bool EnsureLoaded(int row) const;
    bool IsSystemItemRow(int row) const;

    // "" for types outside 0 to 16.
    static QString GetItemTypeAsText(int itemType);
    static qint32 GetItemImageIndex(IOxCvItem& item);
    // Publishes the focused relationship under "FocusedCvRelship".
    static void NotifyFocusedRelship(QObject* sender, const TOxRQId& relshipId);

    TOxNavTreeSource& Source() { return FSource; }

Q_SIGNALS:
    // A reload ran (for the page that shows the list).
    void Reloaded();

private:
    // Moves the rows from first on to the end of the list; rows keeps its block.
    void AppendRows(std::vector<TOxItemInfo>& rows, size_t first = 0);
    // Calls change for the rows gathered or held back, not yet shown.
    void ForRowsNotShown(const std::function<void(std::vector<TOxItemInfo>&)>& change);
    void RemoveRow(int row);
    // The row's values are read again: the next reload tells the views.
    void NoteChangedRow(int row);
    // today: the local date a task's finish date is overdue before. Without
    // the relationship the row's place is the one it was read with. A row
    // in the container of the row filled before it (previous) takes its
    // caption from it: rows of one folder follow each other.
    void FillItemInfo(TOxItemInfo& info, IOxCvRelationship* relship, IOxCvItem& item, TOxDateTime today,
        const TOxItemInfo* previous) const;
    // Fills the rows not read yet from the row on, up to LoadBatchSize of
    // them: their items read together, one read a repository.
    void LoadRows(int firstRow) const;
    // The cell's text, shared with the row: valid until the row is refilled.
    const QString& DisplayText(const TOxItemInfo& info, int column) const;
    // The row with its values and texts made; null when it cannot be shown.
    // A row read already is answered here: a grid asks for every cell it
    // draws several times.
    const TOxItemInfo* ShownRow(int row, int column) const
    {
        if (row >= 0 && row < FRows.GetCount() && column >= 0 && column < colCount) {
            const TOxItemInfo* info = FRows.GetItem(row);
            if (info->Loaded && info->TextsMade && !info->Vanished)
                return info;
        }
        return ReadShownRow(row, column);
    }
    const TOxItemInfo* ReadShownRow(int row, int column) const;
    // The value of a role the list answers.
    QVariant RoleValue(const TOxItemInfo& info, int column, int role) const;
    QString ContainerCaption(const TOxRQId& containerId) const;
    // The captions of the containers not known yet, read together: one read
    // of their places per repository.
    void ReadContainerCaptions(const QList<TOxRQId>& containerIds) const;

    mutable TOxNavTreeSource FSource;
    TOxAllRepositoriesContext* FContext;
    mutable TOxItemInfoList FRows;
    // By repository, then by container.
    mutable QHash<QString, QHash<QString, QString>> FContainerCaptions;
    // The type column's texts by item type, localised once.
    mutable QList<QString> FTypeTexts;
    // What a load gathers, its blocks kept for the next load: a screenful's
    // rows read at once need blocks of a few kilobytes, which the allocator
    // answers only after sorting out the small blocks freed since (a search
    // frees thousands).
    struct TLoadPending {
        TOxItemInfo* Info;
        std::shared_ptr<IOxCvRelationship> Relship;
        std::shared_ptr<IOxCvItem> Item;
    };
    struct TLoadRepository {
        QString Id;
        QStringList ItemIds;
        // By their place in Pending.
        std::vector<size_t> Rows;
    };
    struct TLoadScratch {
        std::vector<TLoadPending> Pending;
        // The first ones are in use; the rest keep their blocks.
        std::vector<TLoadRepository> Repositories;
        QList<TOxRQId> Containers;
    };
    mutable TLoadScratch FLoadScratch;
    // The rows an AddItems still gathers, not yet shown.
    std::vector<TOxItemInfo>* FGathering = nullptr;
    // The rows a replacement holds back until its end. Its block is kept
    // for the next replacement, which thus makes no block for its rows.
    std::vector<TOxItemInfo> FReplacement;
    bool FReplacing = false;
    // Folders whose children are still to be read, the first one page by
    // page after the last place read, so only the rows seen are held.
    std::deque<TOxRQId> FPendingFolders;
    QString FLastChildRelshipId;
    // The rows changed since the last reload.
    int FChangedFirst = std::numeric_limits<int>::max();
    int FChangedLast = -1;
    int FUpdateCount = 0;
    bool FRefreshPending = false;
    bool FReloadPending = false;
    mutable bool FReloadPosted = false;
    int FReloadCount = 0;
};

// The sorted view of a list of items. Unsorted, it passes the rows through
// in the order they were added, with no mapping to keep. A sort reads each
// row's key once and orders the rows by the keys; rows added to a sorted
// list are put in place the same way. A sort covers the whole list: rows the
// source still holds back (a folder read in batches) are fetched first, so
// the first and last rows are those of the whole folder. Texts compare as a
// file manager sorts them: without case, numbers by their value ("Note 2699"
// before "Note 26899"); a row without a value sorts above every value.
class TOxItemListSortProxy : public QAbstractProxyModel {
    Q_OBJECT

public:
    explicit TOxItemListSortProxy(QObject* parent = nullptr);
    ~TOxItemListSortProxy() override;

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

    // A column below 0 gives back the order the rows were added in.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return FSortColumn; }
    Qt::SortOrder sortOrder() const { return FSortOrder; }
    int sortRole() const { return FSortRole; }
    void setSortRole(int role);
    // While sorted, asking for more fetches all that is left.
    void fetchMore(const QModelIndex& parent) override;
    // Fetches every row the source holds back.
    void FetchAll();
    static int CompareTexts(const QString& a, const QString& b);

private:
    struct TKey {
        QVariant Value;
        // The text case folded once, not at every comparison.
        QString Folded;
        bool Read = false;
    };
    bool IsSorted() const { return FSortColumn >= 0; }
    // The source row shown in the row; -1 when there is none.
    int SourceRowOf(int proxyRow) const
    {
        if (!IsSorted())
            return proxyRow;
        return proxyRow >= 0 && size_t(proxyRow) < FProxyToSource.size() ? FProxyToSource[size_t(proxyRow)] : -1;
    }
    const TKey& Key(int sourceRow) const;
    bool KeyLess(int leftRow, int rightRow) const;
    // Orders the rows by the column's keys (column below 0: as added) and
    // tells the views of the new layout.
    void Resort(int column, Qt::SortOrder order);
    void SortRows();
    void RebuildSourceToProxy();

    void SourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void SourceRowsInserted(const QModelIndex& parent, int first, int last);
    void SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void SourceRowsRemoved(const QModelIndex& parent, int first, int last);
    void SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void SourceAboutToBeReset();
    void SourceReset();

    // Sorted only: proxy row to source row and back.
    std::vector<int> FProxyToSource;
    std::vector<int> FSourceToProxy;
    // By source row.
    mutable std::vector<TKey> FKeys;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    int FSortRole = Qt::DisplayRole;
    QList<QMetaObject::Connection> FConnections;
    // The source as set, and as a list of items when it is one: a view asks
    // for every cell a dozen times as it draws, and the base's look-up of
    // its source costs more than the cell's value.
    QAbstractItemModel* FSource = nullptr;
    const TOxCvItemListDataSource* FList = nullptr;
};

// Keeps an item list current: deleted and changed places and changed items
// (kinds 4 and 6 of "RepositoriesContent").
class TOxFormCvItemListObserver : public TOxObsChangeCtlrObserver {
public:
    explicit TOxFormCvItemListObserver(TOxCvItemListDataSource* list);
    ~TOxFormCvItemListObserver() override;

    void ObjectChanged(const QString& topic, int kind, TOxObsChangeObject* change) override;
    void BeginUpdate(const QString& topic) override;
    void EndUpdate(const QString& topic) override;

private:
    void Apply(const TOxChangeItem& change);

    QPointer<TOxCvItemListDataSource> FList;
};
