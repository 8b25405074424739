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
    // (queued for the next commit).
    void LoadGroupState(TOxDiscHeaderImporter& importer, TOxDiscGroupCounters& counters) const;
    void SaveGroupState(const TOxDiscHeaderImporter& importer, const TOxDiscGroupCounters& counters);

    // Sets or clears the unread flag of the postings of the ids; answers the
    // postings whose state changed. Ids of no posting are passed over.
    int SetPostingsUnread(const QStringList& ids, bool unread);
    void SetThreadState(const QString& rootId, TOxDiscThreadState state);

    void Commit();
    void Discard();

private:
    std::shared_ptr<IOxCvItem> ItemOrGroup(const QString& id) const;
    // The parent's holding captions folded for case, read once per parent
    // until the next commit or discard: a download of n headers into one
    // group would otherwise compare every new caption with all the others.
    QString UniqueChildCaption(const QString& parentId, IOxCvItem& parent, const QString& caption);

    QHash<QString, QSet<QString>> FChildCaptions;

    std::shared_ptr<IOxCvItem> FGroup;
    IOxCvDiscGroupItem* FGroupData = nullptr;
};
