#pragma once

#include "OxUDiscTreeModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>

class IOxCvItem;
class IOxCvDiscGroupItem;

// The row record of a posting item: its posting fields, its flags, and 2
// when it holds children.
void OxDiscFillPostingRecord(IOxCvItem& posting, TOxQTDiscPostingRec& rec);

// The postings of one group as items of its repository, in the context the
// group item was read in: a downloaded header becomes a posting item held by
// its parent posting or the group, replies move by new holding
// relationships. Nothing is committed but by Commit.
class TOxDiscRepositoryPostingStore : public IOxDiscPostingStore, public IOxDiscPostingChildren {
public:
    // Raises code 301 when the item is no discussion group.
    explicit TOxDiscRepositoryPostingStore(std::shared_ptr<IOxCvItem> group);

    const std::shared_ptr<IOxCvItem>& GroupItem() const { return FGroup; }
    IOxCvDiscGroupItem& Group() const { return *FGroupData; }
    // A posting of the group's repository by entity id, or null.
    std::shared_ptr<IOxCvItem> Posting(const QString& id) const;

    bool FindPostingByMsgId(const QString& msgId, TOxQTDiscPostingRec& rec) override;
    QList<TOxQTDiscPostingRec> FindPostingsByMsgIds(const QStringList& msgIds) override;
    void CreatePosting(
        const QString& parentId, const TOxPost& header, bool parentMissing, TOxQTDiscPostingRec& rec) override;
    void MovePosting(const QString& postingId, const QString& fromParentId, const QString& newParentId) override;
    void PostingChildren(const QString& parentId, TOxQTDiscPostingRecList& list) override;
    bool LoadPostingChildren(const QString& postingId, TOxQTDiscPostingRecList& list) override;

    // The group's numbers and gaps into the importer and the counters, and back
    // (queued for the next commit). Both stay in step with the commits: one
    // that finds the group changed by another program since, or postings of
    // the download stored by it already, puts the joined figures into them
    // and the stored postings into the importer's rows.
    void LoadGroupState(TOxDiscHeaderImporter& importer, TOxDiscGroupCounters& counters);
    void SaveGroupState(const TOxDiscHeaderImporter& importer, const TOxDiscGroupCounters& counters);

    // Sets or clears the unread flag of the postings of the ids; answers the
    // postings whose state changed. Ids of no posting are passed over.
    int SetPostingsUnread(const QStringList& ids, bool unread);
    void SetThreadState(const QString& rootId, TOxDiscThreadState state);

    // Two programs downloading one group at once each make postings the
    // other cannot see until it commits: inside the commit, with the
    // repository's write lock held, a posting made here whose message id is
    // stored by now is dropped, its replies going under the stored one, and
    // the group's figures are joined with the stored ones.
    void Commit();
    void Discard();

    // The group's figures as the repository keeps them.
    struct TGroupState {
        qint32 MsgIndexLow = 0;
        qint32 MsgIndexHigh = 0;
        qint32 SvrMsgCount = 0;
        qint32 NumUnread = 0;
        qint32 NumDownloaded = 0;
        QString MsgGaps;

        friend bool operator==(const TGroupState&, const TGroupState&) = default;
    };
    // What this program changed since base, applied to what is stored now:
    // the counts moved by the same amounts, the article range widened, the
    // server's count as last asked, and an article not downloaded only
    // where neither program has it (above the articles one program knew
    // of, the other's gaps stand).
    static TGroupState JoinGroupState(const TGroupState& base, const TGroupState& mine, const TGroupState& stored);

private:
    struct TMadePosting {
        QString Id;
        QString MsgId;
    };
    // Run inside the commit: drops the postings stored meanwhile and joins
    // the group's figures; answers the dropped postings' stored ones.
    QHash<QString, TOxQTDiscPostingRec> CheckBeforeWrites();
    TGroupState GroupStateOfItem() const;
    void SetGroupState(const TGroupState& state);
    std::shared_ptr<IOxCvItem> ItemOrGroup(const QString& id) const;
    // The caption, numbered when one of the parent's holding children has it.
    QString UniqueChildCaption(IOxCvItem& parent, const QString& caption);

    // Postings made since the last commit or discard.
    QList<TMadePosting> FMade;
    // The group's figures as last read or committed, and whether new ones
    // wait for the commit.
    TGroupState FBase;
    bool FStatePending = false;
    // The figures the last SaveGroupState gave, and what the postings
    // dropped since take off them.
    TGroupState FSaved;
    qint32 FDropped = 0;
    qint32 FDroppedUnread = 0;
    TOxDiscHeaderImporter* FStateImporter = nullptr;
    TOxDiscGroupCounters* FStateCounters = nullptr;

    std::shared_ptr<IOxCvItem> FGroup;
    IOxCvDiscGroupItem* FGroupData = nullptr;
};
