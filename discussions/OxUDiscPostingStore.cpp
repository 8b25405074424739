/*
 * Keeps one group's postings and figures as repository items and queues every change in the
 * group's session until Commit. CreatePosting and SaveGroupState also note what they did in FMade,
 * FSaved and FStatePending; when there is such a note, Commit runs CheckBeforeWrites inside the
 * commit to compare it with what is stored by then. FBase is the starting point from which this
 * program's own changes to the figures are measured. LoadGroupState comes before a download, and
 * the importer and counters given to it are written again by later commits.
 */
#include "OxUDiscPostingStore.h"

#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUNewsPost.h"

#include <algorithm>
#include <limits>

void OxDiscFillPostingRecord(IOxCvItem& item, TOxQTDiscPostingRec& rec)
{
    // The cast throws for any other kind of item, so the caller must know it has a posting.
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(item);
    rec.Id = item.GetId();
    rec.MsgId = posting.GetMsgId();
    rec.MsgIndex = posting.GetMsgIndex();
    rec.FromName = posting.GetFromName();
    rec.FromEmail = posting.GetFromEmail();
    rec.Subject = posting.GetSubject();
    rec.PostDate = posting.GetPostDate();
    rec.MsgRefs = posting.GetMsgRefs();
    rec.Size = posting.GetSize();
    rec.NumLines = posting.GetNumLines();
    // The posting's bits go into Flags alone, where the tree row reads them together with its own
    // bit.
    rec.DiscPostFlags = 0;
    // The posting's flag bits are the row's; 2 is the row's own.
    rec.Flags = (posting.GetDiscPostFlags() & ~OxDiscRowHasReplies) | (item.GetHasChildren() ? OxDiscRowHasReplies : 0);
}

TOxDiscRepositoryPostingStore::TOxDiscRepositoryPostingStore(std::shared_ptr<IOxCvItem> group)
    : FGroup(std::move(group))
{
    // A null item also casts to null and raises the same error. FGroupData owns nothing; it stays
    // valid because FGroup holds the item.
    FGroupData = dynamic_cast<IOxCvDiscGroupItem*>(FGroup.get());
    if (!FGroupData)
        throw EOxCmdHException(QStringLiteral("OxPaneDiscTree: Error, Item is not a Discussion Group."), 301);
    // Gives a commit made before any LoadGroupState a base to join from.
    FBase = GroupStateOfItem();
}

std::shared_ptr<IOxCvItem> TOxDiscRepositoryPostingStore::Posting(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    auto item = FGroup->GetInfoSvcs()->GetItem(FGroup->GetSessionId(), id);
    // An id of some other kind of item answers null, which lets callers cast the result to a
    // posting.
    return item && item->GetItemType() == OxItemTypeDiscPosting ? item : nullptr;
}

std::shared_ptr<IOxCvItem> TOxDiscRepositoryPostingStore::ItemOrGroup(const QString& id) const
{
    // An empty id stands for the group itself, the parent of the thread roots.
    return id.isEmpty() ? FGroup : Posting(id);
}

namespace {

TOxQTDiscPostingRec FoundRecord(const TOxCvDiscPostingRec& found)
{
    TOxQTDiscPostingRec rec;
    // Assigns the inherited part only; the row's own fields are set after it.
    static_cast<TOxCvDiscPostingRec&>(rec) = found;
    // A search record does not tell whether the posting has children, so the replies bit is
    // cleared rather than taken from the stored flags.
    rec.Flags = found.DiscPostFlags & ~OxDiscRowHasReplies;
    rec.DiscPostFlags = 0;
    return rec;
}

} // namespace

bool TOxDiscRepositoryPostingStore::FindPostingByMsgId(const QString& msgId, TOxQTDiscPostingRec& rec)
{
    TOxCvDiscPostingRec found;
    if (!FGroup->GetInfoSvcs()->GetRepository()->FindDiscPostingByMsgId(FGroup->GetSessionId(), msgId, found))
        return false;
    rec = FoundRecord(found);
    return true;
}

QList<TOxQTDiscPostingRec> TOxDiscRepositoryPostingStore::FindPostingsByMsgIds(const QStringList& msgIds)
{
    QList<TOxQTDiscPostingRec> recs;
    for (const TOxCvDiscPostingRec& found :
        FGroup->GetInfoSvcs()->GetRepository()->FindDiscPostingsByMsgIds(FGroup->GetSessionId(), msgIds))
        recs << FoundRecord(found);
    return recs;
}

void TOxDiscRepositoryPostingStore::CreatePosting(
    const QString& parentId, const TOxPost& header, bool parentMissing, TOxQTDiscPostingRec& rec)
{
    // Unlike MovePosting, which passes over a missing parent in silence, this raises: the caller
    // would otherwise be left with a row that has no item.
    const std::shared_ptr<IOxCvItem> parent = ItemOrGroup(parentId);
    if (!parent)
        RaiseItemNotFound({ FGroup->GetRepositoryId(), parentId });
    QString caption = header.Subject.trimmed();
    if (caption.isEmpty())
        caption = QStringLiteral("(no subject)");
    // Only the relationship's caption is trimmed, defaulted and numbered. The Subject field set
    // below keeps the header's text unchanged.
    caption = UniqueChildCaption(*parent, caption);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItem(OxItemTypeDiscPosting, parent, caption, item, relationship);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    // Queued new and not stored yet: a report of each field's change would
    // only merge into that one, at a look-up each.
    TOxHeldChangeReports held(*item);
    posting.SetMsgId(header.MessageId);
    posting.SetMsgIndex(header.ArticleNo);
    posting.SetFromName(header.From.Name);
    posting.SetFromEmail(header.From.Address);
    posting.SetSubject(header.Subject);
    posting.SetPostDate(header.Date);
    posting.SetMsgRefs(GetPostReferences(header));
    posting.SetSize(header.ByteCount);
    posting.SetNumLines(header.LineCount);
    posting.SetMissingParent(parentMissing);
    posting.SetIsUnread(true);
    posting.GetPost()->Newsgroups = header.Newsgroups;
    // Must come after the last setter, so that none of the changes above is reported singly.
    held.ReleaseUnreported();
    // Remembered so that Commit can look for the same message id stored meanwhile by another
    // program.
    FMade << TMadePosting { item->GetId(), header.MessageId };
    // Emptied first, as the fill sets only the fields it names and the caller's record may hold an
    // earlier posting.
    rec = {};
    OxDiscFillPostingRecord(*item, rec);
}

QString TOxDiscRepositoryPostingStore::UniqueChildCaption(IOxCvItem& parent, const QString& caption)
{
    // The parent's own index of its children's captions, which each add and
    // commit keeps: walking the group's children again after every batch or
    // move made a download cost more the more the group held.
    TOxCvRelationships& children = parent.GetChildRelationships();
    // The callback answers true for a free caption, hence the negation.
    return MakeCaptionUnique(caption,
        [&children](const QString& candidate) { return !children.ChildCaptionTaken(candidate, OxNaturesHolding); });
}

void TOxDiscRepositoryPostingStore::MovePosting(
    const QString& postingId, const QString& fromParentId, const QString& newParentId)
{
    const std::shared_ptr<IOxCvItem> posting = Posting(postingId);
    const std::shared_ptr<IOxCvItem> from = ItemOrGroup(fromParentId);
    const std::shared_ptr<IOxCvItem> to = ItemOrGroup(newParentId);
    // An unknown posting or parent leaves everything as it was.
    if (!posting || !from || !to)
        return;
    // Found among the posting's parents (one, mostly), not the group's
    // thousands of children.
    std::shared_ptr<IOxCvRelationship> old;
    const QString fromId = from->GetId();
    const auto places = posting->GetParentRelationships().GetIterator(OxNaturesHolding);
    for (places->First(); !places->IsDone(); places->Next())
        if (places->GetCurrent()->GetFromItemRQId().EntityId == fromId) {
            old = places->GetCurrent();
            break;
        }
    // The posting is not held by the parent named, so there is no place to move it from and none
    // is added.
    if (!old)
        return;
    const QString subject = dynamic_cast<IOxCvDiscPostingItem&>(*posting).GetSubject();
    // Built again from the subject, since the old caption may carry a number that only made sense
    // among the old siblings. Without a subject the old caption is the starting point.
    const QString caption
        = UniqueChildCaption(*to, subject.trimmed().isEmpty() ? old->GetCaption() : subject.trimmed());
    // The new place is added before the old one is erased, so the posting is never without a
    // parent in between.
    to->GetChildRelationships().AddNew(posting->GetRQId(), OxNatureHolding, caption);
    old->Erase();
}

void TOxDiscRepositoryPostingStore::PostingChildren(const QString& parentId, TOxQTDiscPostingRecList& list)
{
    const std::shared_ptr<IOxCvItem> parent = ItemOrGroup(parentId);
    if (!parent)
        return;
    const auto children = parent->GetChildRelationships().GetRelatedItemsIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next()) {
        const std::shared_ptr<IOxCvItem> child = children->GetCurrent();
        // A holder may have children of other kinds, which the cast in the fill would throw on.
        if (!child || child->GetItemType() != OxItemTypeDiscPosting)
            continue;
        auto rec = std::make_unique<TOxQTDiscPostingRec>();
        OxDiscFillPostingRecord(*child, *rec);
        list.push_back(std::move(rec));
    }
}

bool TOxDiscRepositoryPostingStore::LoadPostingChildren(const QString& postingId, TOxQTDiscPostingRecList& list)
{
    // False means no such posting; true with an empty list means one without replies. An empty id
    // is refused here, though PostingChildren would read it as the group.
    if (!Posting(postingId))
        return false;
    PostingChildren(postingId, list);
    return true;
}

void TOxDiscRepositoryPostingStore::LoadGroupState(TOxDiscHeaderImporter& importer, TOxDiscGroupCounters& counters)
{
    // Kept as bare pointers that Commit writes through, so both objects must outlive the last
    // commit or be replaced by another load.
    FStateImporter = &importer;
    FStateCounters = &counters;
    // Taken together with the figures handed out, so that later differences from FBase are exactly
    // this program's changes.
    FBase = GroupStateOfItem();
    importer.Gaps.Assign(FGroupData->GetMsgGapList());
    importer.MsgIndexLow = FGroupData->GetMsgIndexLow();
    importer.MsgIndexHigh = FGroupData->GetMsgIndexHigh();
    counters.SvrMsgCount = FGroupData->GetSvrMsgCount();
    counters.NumUnread = FGroupData->GetNumUnread();
    counters.NumDownloaded = FGroupData->GetNumDownloaded();
}

void TOxDiscRepositoryPostingStore::SaveGroupState(
    const TOxDiscHeaderImporter& importer, const TOxDiscGroupCounters& counters)
{
    FGroupData->GetMsgGapList().Assign(importer.Gaps);
    FGroupData->SetMsgIndexLow(importer.MsgIndexLow);
    FGroupData->SetMsgIndexHigh(importer.MsgIndexHigh);
    FGroupData->SetSvrMsgCount(counters.SvrMsgCount);
    FGroupData->SetNumUnread(counters.NumUnread);
    FGroupData->SetNumDownloaded(counters.NumDownloaded);
    // The gap list changes without marking the group.
    FGroup->GetInfoSvcs()->AddPendingUpdate(FGroup->GetSessionId(), FGroup, 2, true);
    // Read back from the item, so the gaps have the same text form as in FBase. Several saves
    // before one commit are fine: the last one counts, and FBase does not move.
    FSaved = GroupStateOfItem();
    FStatePending = true;
}

TOxDiscRepositoryPostingStore::TGroupState TOxDiscRepositoryPostingStore::GroupStateOfItem() const
{
    // The gaps are held as text, which makes a state a plain value that can be copied and compared
    // with ==.
    return { FGroupData->GetMsgIndexLow(), FGroupData->GetMsgIndexHigh(), FGroupData->GetSvrMsgCount(),
        FGroupData->GetNumUnread(), FGroupData->GetNumDownloaded(), FGroupData->GetMsgGapList().SaveToCommaText() };
}

// Puts figures into the item and queues it, but leaves FSaved and FStatePending alone: it is the
// commit's own writer, not a new save.
void TOxDiscRepositoryPostingStore::SetGroupState(const TGroupState& state)
{
    FGroupData->GetMsgGapList().LoadFromCommaText(state.MsgGaps);
    FGroupData->SetMsgIndexLow(state.MsgIndexLow);
    FGroupData->SetMsgIndexHigh(state.MsgIndexHigh);
    FGroupData->SetSvrMsgCount(state.SvrMsgCount);
    FGroupData->SetNumUnread(state.NumUnread);
    FGroupData->SetNumDownloaded(state.NumDownloaded);
    FGroup->GetInfoSvcs()->AddPendingUpdate(FGroup->GetSessionId(), FGroup, 2, true);
}

TOxDiscRepositoryPostingStore::TGroupState TOxDiscRepositoryPostingStore::JoinGroupState(
    const TGroupState& base, const TGroupState& mine, const TGroupState& stored)
{
    TGroupState joined;
    // Moves the stored count by this program's change: base 100, mine 120 and stored 110 give 130.
    // The floor of 0 covers decreases made by both.
    joined.NumDownloaded = std::max(0, stored.NumDownloaded + mine.NumDownloaded - base.NumDownloaded);
    joined.NumUnread = std::max(0, stored.NumUnread + mine.NumUnread - base.NumUnread);
    // The server's count as whichever program asked it last.
    joined.SvrMsgCount = mine.SvrMsgCount != base.SvrMsgCount ? mine.SvrMsgCount : stored.SvrMsgCount;
    joined.MsgIndexLow = std::min(stored.MsgIndexLow, mine.MsgIndexLow);
    joined.MsgIndexHigh = std::max(stored.MsgIndexHigh, mine.MsgIndexHigh);
    TOxMsgGapList theirs;
    theirs.LoadFromCommaText(stored.MsgGaps);
    TOxMsgGapList gaps;
    gaps.LoadFromCommaText(mine.MsgGaps);
    // What lies between the stored gaps the other program has.
    qint64 from = std::numeric_limits<qint32>::min();
    // Cuts from my gaps all that lies outside theirs. With their gaps 10-20 and 30-40 and mine
    // 5-35, it removes everything up to 9, 21-29 and 41 upwards, leaving 10-20 and 30-35. The
    // 64-bit position keeps High + 1 from overflowing.
    for (int i = 0; i < theirs.GetCount(); ++i) {
        const TOxMsgGap gap = theirs.GetRange(i);
        if (gap.Low > from)
            gaps.RemoveRange(qint32(from), gap.Low - 1);
        from = std::max<qint64>(from, qint64(gap.High) + 1);
    }
    // Skipped when their last gap reaches the largest number, as the position is then past the
    // range and the cast would wrap.
    if (from <= std::numeric_limits<qint32>::max())
        gaps.RemoveRange(qint32(from), std::numeric_limits<qint32>::max());
    // Above what one program knew of the server, the other's word stands.
    TOxMsgGapList own;
    // Loaded afresh, because the list above has already been cut.
    own.LoadFromCommaText(mine.MsgGaps);
    // The highest article a program knew of: its high index, or the end of its last gap when that
    // is higher.
    const auto top = [](const TOxMsgGapList& list, qint32 high) {
        return list.GetCount() == 0 ? high : std::max(high, list.GetRange(list.GetCount() - 1).High);
    };
    const qint32 theirTop = top(theirs, stored.MsgIndexHigh);
    const qint32 ownTop = top(own, mine.MsgIndexHigh);
    // Gives back what the cut took above the other's top. If my gap is 30-50 and their top is 40,
    // 41-50 is added again, since they had not downloaded those articles but merely not heard of
    // them.
    for (const auto& [list, otherTop] : { std::pair { &own, theirTop }, std::pair { &theirs, ownTop } })
        for (int i = 0; i < list->GetCount(); ++i) {
            const TOxMsgGap gap = list->GetRange(i);
            if (gap.High > otherTop)
                gaps.AddRange(std::max(gap.Low, otherTop + 1), gap.High);
        }
    joined.MsgGaps = gaps.SaveToCommaText();
    return joined;
}

QHash<QString, TOxQTDiscPostingRec> TOxDiscRepositoryPostingStore::CheckBeforeWrites()
{
    TOxInfoSvcs* infoSvcs = FGroup->GetInfoSvcs();
    const qint32 session = FGroup->GetSessionId();
    IOxCvRepository& repository = *infoSvcs->GetRepository();
    QHash<QString, TOxQTDiscPostingRec> kept;
    if (!FMade.isEmpty()) {
        // Nothing of this commit is written yet: a posting found is another's.
        QStringList msgIds;
        for (const TMadePosting& made : std::as_const(FMade))
            msgIds << made.MsgId;
        QHash<QString, QString> storedIds;
        for (const TOxCvDiscPostingRec& rec : repository.FindDiscPostingsByMsgIds(session, msgIds))
            storedIds.insert(rec.MsgId, rec.Id);
        QHash<QString, QString> keptIdOf;
        for (const TMadePosting& made : std::as_const(FMade)) {
            const QString storedId = storedIds.value(made.MsgId);
            // An empty id means the message is not stored yet. The others map the id made here to
            // the stored one.
            if (!storedId.isEmpty() && storedId != made.Id)
                keptIdOf.insert(made.Id, storedId);
        }
        for (auto it = keptIdOf.cbegin(); it != keptIdOf.cend(); ++it) {
            const std::shared_ptr<IOxCvItem> dropped = Posting(it.key());
            const std::shared_ptr<IOxCvItem> keeper = infoSvcs->GetItem(session, it.value(), true);
            // A pair with either side missing is left out of the result, so that posting is not
            // dropped.
            if (!dropped || !keeper)
                continue;
            auto& keeperPosting = dynamic_cast<IOxCvDiscPostingItem&>(*keeper);
            // Replies dropped too go under their own stored postings.
            const auto places = dropped->GetChildRelationships().GetIterator(OxNaturesHolding);
            for (places->First(); !places->IsDone(); places->Next()) {
                const std::shared_ptr<IOxCvRelationship> place = places->GetCurrent();
                const TOxRQId replyId = place->GetToItemRQId();
                // This reply is being dropped as well, and its own turn in the outer loop moves
                // its replies.
                if (keptIdOf.contains(replyId.EntityId))
                    continue;
                const QString caption = MakeChildCaptionUnique(*keeper, place->GetCaption(), OxNaturesHolding, nullptr);
                keeper->GetChildRelationships().AddNew(replyId, OxNatureHolding, caption);
                const auto reply = std::dynamic_pointer_cast<IOxCvDiscPostingItem>(Posting(replyId.EntityId));
                // The stored posting gains a reply that is unread or has unread ones below it, so
                // its own mark must follow. It is only ever set here, not cleared.
                if (reply && (reply->GetIsUnread() || reply->GetHasUnreadReplies()))
                    keeperPosting.SetHasUnreadReplies(true);
            }
            // The saved figures counted this posting, and the program that stored it counted it
            // too, so it is taken off ours below.
            ++FDropped;
            if (dynamic_cast<IOxCvDiscPostingItem&>(*dropped).GetIsUnread())
                ++FDroppedUnread;
            TOxQTDiscPostingRec rec;
            OxDiscFillPostingRecord(*keeper, rec);
            // Keyed by the id made here, which the importer's rows still carry, with the stored
            // posting's record as the replacement.
            kept.insert(it.key(), rec);
        }
        // Comes after the loop, as the replies must be under their stored parents before the
        // dropped postings go.
        infoSvcs->DropPendingNewItems(session, kept.keys());
    }
    // The figures: this program's changes applied to what is stored now.
    TOxCvDiscGroupRec rec;
    // Neither saved figures nor dropped postings: the group's figures need no joining.
    if (!FStatePending && FDropped == 0)
        return kept;
    if (!repository.ReadDiscGroupRec(session, FGroup->GetId(), rec))
        return kept;
    const TGroupState stored { rec.MsgIndexLow, rec.MsgIndexHigh, rec.SvrMsgCount, rec.NumUnread, rec.NumDownloaded,
        rec.MsgGaps };
    // While a save is pending its figures come from FSaved, not the item, which SetGroupState
    // overwrites: a repeated run would otherwise take the dropped postings off twice.
    TGroupState mine = FStatePending ? FSaved : GroupStateOfItem();
    // With 120 saved and 3 dropped, 117 goes into the join.
    mine.NumDownloaded = std::max(0, mine.NumDownloaded - FDropped);
    mine.NumUnread = std::max(0, mine.NumUnread - FDroppedUnread);
    // When nobody else changed the group, our figures go in unjoined. The join only widens the
    // article range: with a base low of 1 and ours raised to 50, it would bring back 1.
    SetGroupState(stored == FBase ? mine : JoinGroupState(FBase, mine, stored));
    return kept;
}

int TOxDiscRepositoryPostingStore::SetPostingsUnread(const QStringList& ids, bool unread)
{
    int changed = 0;
    for (const QString& id : ids) {
        const std::shared_ptr<IOxCvItem> item = Posting(id);
        if (!item)
            continue;
        auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
        // Passed over so that no needless change is made; an id given twice is therefore counted
        // once.
        if (posting.GetIsUnread() == unread)
            continue;
        posting.SetIsUnread(unread);
        ++changed;
    }
    return changed;
}

void TOxDiscRepositoryPostingStore::SetThreadState(const QString& rootId, TOxDiscThreadState state)
{
    const std::shared_ptr<IOxCvItem> item = Posting(rootId);
    if (!item)
        return;
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
    // Both flags are written each time, so watched and ignored exclude each other and any other
    // state clears both.
    posting.SetWatched(state == dtsWatched);
    posting.SetIgnored(state == dtsIgnored);
}

void TOxDiscRepositoryPostingStore::Commit()
{
    TOxInfoSvcs* infoSvcs = FGroup->GetInfoSvcs();
    const qint32 session = FGroup->GetSessionId();
    // Other commits leave the server's writers' turn untaken until the commit.
    if (FMade.isEmpty() && !FStatePending) {
        infoSvcs->CommitPendingUpdates(session);
        return;
    }
    QHash<QString, TOxQTDiscPostingRec> kept;
    // The check runs within the commit, before its writes, so what it changes is part of the same
    // commit.
    infoSvcs->CommitPendingUpdatesChecked(session, [&] { kept.insert(CheckBeforeWrites()); });
    // Reached only when the commit did not throw. After a failure the notes remain, and the next
    // Commit checks the same postings again.
    FMade.clear();
    FStatePending = false;
    FDropped = 0;
    FDroppedUnread = 0;
    // Read from the item, since the check may have put joined figures there in place of those
    // saved.
    FBase = GroupStateOfItem();
    // Null until LoadGroupState has been called.
    if (FStateCounters) {
        FStateCounters->SvrMsgCount = FBase.SvrMsgCount;
        FStateCounters->NumUnread = FBase.NumUnread;
        FStateCounters->NumDownloaded = FBase.NumDownloaded;
    }
    if (FStateImporter) {
        FStateImporter->Gaps.Assign(FGroupData->GetMsgGapList());
        FStateImporter->MsgIndexLow = FBase.MsgIndexLow;
        FStateImporter->MsgIndexHigh = FBase.MsgIndexHigh;
        // Comes last, so the importer already has the joined gaps and range when it replaces its
        // rows.
        if (!kept.isEmpty())
            FStateImporter->PostingsMerged(kept);
    }
}

void TOxDiscRepositoryPostingStore::Discard()
{
    // The notes go with the queued changes, else a later Commit would check postings that were
    // given up. FBase stays, as nothing was committed to move it.
    FMade.clear();
    FStatePending = false;
    FDropped = 0;
    FDroppedUnread = 0;
    FGroup->GetInfoSvcs()->DiscardPendingUpdates(FGroup->GetSessionId());
}
