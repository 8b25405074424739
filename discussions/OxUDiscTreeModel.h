#pragma once

#include "OxUCvDiscGroupItem.h"
#include "OxUQuickTable.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class TOxPost;

// Row flags of a posting record.
enum : qint32 {
    OxDiscRowUnread = 1,
    OxDiscRowHasReplies = 2,
    OxDiscRowParentMissing = 4,
    OxDiscRowWatched = 8,
    OxDiscRowIgnored = 16,
    OxDiscRowHasAttachments = 32,
    OxDiscRowHasUnreadReplies = 64,
};

enum TOxDiscThreadState { dtsNone, dtsWatched, dtsIgnored };
// How a row's text is coloured; the form maps these to its palette.
enum TOxDiscRowColour { drcWindowText, drcWatched, drcIgnored, drcNoRecord };

// none -> watched -> ignored -> none, as clicks on the symbol column go.
TOxDiscThreadState OxDiscNextThreadState(TOxDiscThreadState state);
// The thread state a root's flags hold, and the flags with another state.
TOxDiscThreadState OxDiscThreadStateOf(qint32 flags);
qint32 OxDiscFlagsWithThreadState(qint32 flags, TOxDiscThreadState state);
// Bold: unread, or collapsed with unread replies.
bool OxDiscRowBold(qint32 flags, bool expanded);
// The subject a reply without references answers: the text after a leading
// "Re: " (any case, the blank required), trimmed; false when there is none.
bool OxDiscReplySubject(const QString& subject, QString& answered);
// The message ids of a record's references, oldest first.
QStringList OxDiscRecordReferences(const TOxCvDiscPostingRec& rec);

// Where the children of a posting come from when its row is expanded.
class IOxDiscPostingChildren {
public:
    virtual ~IOxDiscPostingChildren() = default;
    // Appends a record of each posting child, in relationship order. False
    // when the posting no longer exists.
    virtual bool LoadPostingChildren(const QString& postingId, TOxQTDiscPostingRecList& list) = 0;
};

// The threads of one discussion group: top-level rows sorted by a column,
// child rows by article number, loaded when their parent is first expanded.
class TOxDiscTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { colSubject, colFrom, colSent, colSize, ColumnCount };
    enum Role {
        FlagsRole = Qt::UserRole + 1,
        EntityIdRole,
        BoldRole,
        // TOxDiscRowColour, from the thread root.
        ColourRole,
        HasAttachmentRole,
        // TOxDiscThreadState of the thread root.
        ThreadStateRole,
        // The article number, the post date (UTC) or the size, for sorting views.
        SortValueRole,
    };

    explicit TOxDiscTreeModel(QObject* parent = nullptr);
    ~TOxDiscTreeModel() override;

    // Not owned; none loads no children.
    void SetChildSource(IOxDiscPostingChildren* source) { FChildSource = source; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    // The view tells which rows are open: a collapsed row shows its unread replies in bold.
    void SetExpanded(const QModelIndex& index, bool expanded);

    void Clear();
    // Top-level rows from the records (a quick table or the group's children).
    void SetTopRecords(TOxQTDiscPostingRecList records);
    // Copies of the top-level records in row order, for the quick table.
    TOxQTDiscPostingRecList TopRecords() const;

    // Adds the row under the posting parentId (empty: the group). The parent
    // row learns it has replies; under a posting the row is added only when
    // the parent's children are loaded. No second row of an id under one
    // parent. Answers the new row, else an invalid index.
    QModelIndex AddPostingRow(std::unique_ptr<TOxQTDiscPostingRec> rec, const QString& parentId);
    // The first row of the id at any level; false when there is none.
    bool DeletePostingRow(const QString& id);
    // Refills every row of the record's id.
    void UpdatePostingRow(const TOxQTDiscPostingRec& rec);
    // Every row of the id shows the record (another posting) from now on;
    // its replies stay under it.
    void ReplacePostingRow(const QString& id, const TOxQTDiscPostingRec& rec);
    // Moves the row of id under the row of newParentId when that one's
    // children are loaded, else deletes it (it comes back on expansion).
    void MovePostingRow(const QString& id, const QString& newParentId);

    // The first row of the id at any level.
    QModelIndex FindRow(const QString& id) const;
    const TOxQTDiscPostingRec* Record(const QModelIndex& index) const;
    QModelIndex ThreadRoot(const QModelIndex& index) const;
    bool ChildrenLoaded(const QModelIndex& index) const;
    // Sets the thread root's flags 8 and 16 and repaints the thread.
    void SetThreadState(const QModelIndex& index, TOxDiscThreadState state);
    // Sets or clears the unread flag of every row of the ids; the parent rows'
    // has-unread-replies flag follows their children. Answers the postings
    // whose state changed (each id once).
    int SetPostingsUnread(const QStringList& ids, bool unread);
    // The ids of the thread roots of the ids' rows and of every row below them.
    QStringList ConversationIds(const QStringList& ids) const;
    // The first top-level row, in the current order, whose subject equals
    // the answered subject of a "Re: " reply (any case).
    QModelIndex FindReplySubjectRow(const QString& subject) const;
    // The ids of the rows directly under parentId (empty: the top level)
    // that reference the message id.
    QStringList WaitingReplies(const QString& parentId, const QString& msgId) const;

Q_SIGNALS:
    // Expanding found the posting gone.
    void ChildrenLoadFailed(const QString& postingId);

private:
    struct Node;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(Node* node, int column = 0) const;
    int RowOf(Node* node) const;
    Node* FindNode(Node* from, const QString& id) const;
    // The rows of the id, one of them when it has several.
    Node* FindNode(const QString& id) const;
    // Every row (and its references, once they are indexed) enters and
    // leaves the indexes with its subtree.
    void IndexSubtree(Node* node);
    void UnindexSubtree(Node* node);
    void IndexReferences(Node* node);
    void UnindexReferences(Node* node);
    void EnsureReferenceIndex() const;
    int InsertPosition(Node* parent, const TOxQTDiscPostingRec* rec) const;
    bool Less(Node* parent, const TOxQTDiscPostingRec* a, const TOxQTDiscPostingRec* b) const;
    void EmitThreadChanged(Node* root);
    void RefreshUnreadReplies(Node* node);

    std::unique_ptr<Node> FRoot;
    // The rows by posting id, and by the message ids their records
    // reference: a download looks up each header's parent and the replies
    // waiting for it without walking the rows.
    QMultiHash<QString, Node*> FById;
    mutable QMultiHash<QString, Node*> FByReference;
    mutable bool FReferencesIndexed = false;
    IOxDiscPostingChildren* FChildSource = nullptr;
    int FSortColumn = colSent;
    Qt::SortOrder FSortOrder = Qt::DescendingOrder;
};

// The running figures of a group that a download changes.
struct TOxDiscGroupCounters {
    qint32 SvrMsgCount = 0;
    qint32 NumUnread = 0;
    qint32 NumDownloaded = 0;
};

// After a download: made = postings the download created (a header whose
// message id was stored already makes none and counts for nothing).
void OxDiscUpdateCounters(TOxDiscGroupCounters& counters, qint32 serverMsgCount, int made, int missing);
// The status line of a group: "300 messages, 300 unread." and, with gaps,
// " 700 messages not downloaded.".
QString OxDiscGroupStatusText(qint32 downloaded, qint32 unread, qint64 notDownloaded);
// Unread postings counted up or down; never below 0.
void OxDiscAddUnread(TOxDiscGroupCounters& counters, int delta);
// After connecting: the server holds low..high. Expired numbers leave the
// gaps; numbers above the highest received become a gap.
void OxDiscApplyGroupRange(TOxMsgGapList& gaps, qint32& msgIndexHigh, qint32 low, qint32 high);

// The postings of the group as the importer needs them.
class IOxDiscPostingStore {
public:
    virtual ~IOxDiscPostingStore() = default;
    // The stored posting of the message id (any group).
    virtual bool FindPostingByMsgId(const QString& msgId, TOxQTDiscPostingRec& rec) = 0;
    // The stored postings of several message ids, one an id that has one.
    virtual QList<TOxQTDiscPostingRec> FindPostingsByMsgIds(const QStringList& msgIds)
    {
        QList<TOxQTDiscPostingRec> found;
        for (const QString& msgId : msgIds) {
            TOxQTDiscPostingRec rec;
            if (FindPostingByMsgId(msgId, rec))
                found << rec;
        }
        return found;
    }
    // Creates the posting under parentId (empty: the group) from the header,
    // unread, with the parent-missing flag; fills rec from the new item.
    virtual void CreatePosting(
        const QString& parentId, const TOxPost& header, bool parentMissing, TOxQTDiscPostingRec& rec)
        = 0;
    // Replaces the posting's holding relationship by one from newParentId.
    virtual void MovePosting(const QString& postingId, const QString& fromParentId, const QString& newParentId) = 0;
    // Records of the posting children of parentId (empty: the group).
    virtual void PostingChildren(const QString& parentId, TOxQTDiscPostingRecList& list) = 0;
};

// Turns downloaded headers into postings and rows: one posting per message
// id, placed under the nearest referenced posting that exists, else under
// the thread a "Re: " subject answers; replies that arrived first move
// under it. The cache of message ids lives until EndDownload.
class TOxDiscHeaderImporter {
public:
    TOxDiscHeaderImporter(IOxDiscPostingStore& store, TOxDiscTreeModel& model);

    TOxMsgGapList Gaps;
    qint32 MsgIndexLow = std::numeric_limits<qint32>::max();
    qint32 MsgIndexHigh = 0;
    // Set while older articles are fetched into a gap: a header then takes only
    // its own number out of the gaps, once its posting is made or found, so that
    // a download stopped part-way leaves the rest of its range to be fetched
    // again. The fetch takes the whole range out once it has read it to the end.
    bool GapMode = false;

    // Looks up the message ids and references of headers about to be added
    // at once; until the next call, an id not found then is not asked again.
    void LookUpHeaders(const std::vector<TOxPost*>& headers);
    // False when the message id was stored already (nothing made).
    bool AddPostingFromHeader(const TOxPost& header);
    // Postings made since the last EndDownload.
    int Made() const { return FMade; }
    // Empties the cache; answers Made and resets it.
    int EndDownload();
    // A commit found postings made here stored already by another program
    // (the key: the dropped one's id): their rows show the stored ones.
    void PostingsMerged(const QHash<QString, TOxQTDiscPostingRec>& kept);

private:
    // The posting id of the message id, from the cache or the store.
    bool Lookup(const QString& msgId, QString& postingId);
    bool MakePosting(const TOxPost& header);

    IOxDiscPostingStore& FStore;
    TOxDiscTreeModel& FModel;
    // Posting ids by message id.
    QHash<QString, QString> FCache;
    QSet<QString> FAbsent;
    int FMade = 0;
};
