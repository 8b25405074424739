#include "OxUDiscPostingStore.h"

#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUNewsPost.h"

void OxDiscFillPostingRecord(IOxCvItem& item, TOxQTDiscPostingRec& rec)
{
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
    rec.DiscPostFlags = 0;
    // The posting's flag bits are the row's; 2 is the row's own.
    rec.Flags = (posting.GetDiscPostFlags() & ~OxDiscRowHasReplies) | (item.GetHasChildren() ? OxDiscRowHasReplies : 0);
}

TOxDiscRepositoryPostingStore::TOxDiscRepositoryPostingStore(std::shared_ptr<IOxCvItem> group)
    : FGroup(std::move(group))
{
    FGroupData = dynamic_cast<IOxCvDiscGroupItem*>(FGroup.get());
    if (!FGroupData)
        throw EOxCmdHException(QStringLiteral("OxPaneDiscTree: Error, Item is not a Discussion Group."), 301);
}

std::shared_ptr<IOxCvItem> TOxDiscRepositoryPostingStore::Posting(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    auto item = FGroup->GetInfoSvcs()->GetItem(FGroup->GetSessionId(), id);
    return item && item->GetItemType() == OxItemTypeDiscPosting ? item : nullptr;
}

std::shared_ptr<IOxCvItem> TOxDiscRepositoryPostingStore::ItemOrGroup(const QString& id) const
{
    return id.isEmpty() ? FGroup : Posting(id);
}

namespace {

TOxQTDiscPostingRec FoundRecord(const TOxCvDiscPostingRec& found)
{
    TOxQTDiscPostingRec rec;
    static_cast<TOxCvDiscPostingRec&>(rec) = found;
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
    const std::shared_ptr<IOxCvItem> parent = ItemOrGroup(parentId);
    if (!parent)
        RaiseItemNotFound({ FGroup->GetRepositoryId(), parentId });
    QString caption = header.Subject.trimmed();
    if (caption.isEmpty())
        caption = QStringLiteral("(no subject)");
    caption = UniqueChildCaption(parentId, *parent, caption);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    CreateChildItem(OxItemTypeDiscPosting, parent, caption, item, relationship);
    auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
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
    rec = {};
    OxDiscFillPostingRecord(*item, rec);
}

QString TOxDiscRepositoryPostingStore::UniqueChildCaption(
    const QString& parentId, IOxCvItem& parent, const QString& caption)
{
    auto known = FChildCaptions.find(parentId);
    if (known == FChildCaptions.end()) {
        QSet<QString> captions;
        const auto places = parent.GetChildRelationships().GetIterator(OxNaturesHolding);
        for (places->First(); !places->IsDone(); places->Next())
            captions.insert(places->GetCurrent()->GetCaption().toCaseFolded());
        known = FChildCaptions.insert(parentId, captions);
    }
    const QString unique
        = MakeCaptionUnique(caption, [&](const QString& candidate) { return !known->contains(candidate.toCaseFolded()); });
    known->insert(unique.toCaseFolded());
    return unique;
}

void TOxDiscRepositoryPostingStore::MovePosting(
    const QString& postingId, const QString& fromParentId, const QString& newParentId)
{
    const std::shared_ptr<IOxCvItem> posting = Posting(postingId);
    const std::shared_ptr<IOxCvItem> from = ItemOrGroup(fromParentId);
    const std::shared_ptr<IOxCvItem> to = ItemOrGroup(newParentId);
    if (!posting || !from || !to)
        return;
    std::shared_ptr<IOxCvRelationship> old;
    const auto places = from->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (places->First(); !places->IsDone(); places->Next())
        if (places->GetCurrent()->GetToItemRQId().EntityId == postingId) {
            old = places->GetCurrent();
            break;
        }
    if (!old)
        return;
    const QString subject = dynamic_cast<IOxCvDiscPostingItem&>(*posting).GetSubject();
    const QString caption
        = MakeChildCaptionUnique(*to, subject.trimmed().isEmpty() ? old->GetCaption() : subject.trimmed(),
            OxNaturesHolding, nullptr);
    to->GetChildRelationships().AddNew(posting->GetRQId(), OxNatureHolding, caption);
    old->Erase();
    FChildCaptions.remove(fromParentId);
    FChildCaptions.remove(newParentId);
}

void TOxDiscRepositoryPostingStore::PostingChildren(const QString& parentId, TOxQTDiscPostingRecList& list)
{
    const std::shared_ptr<IOxCvItem> parent = ItemOrGroup(parentId);
    if (!parent)
        return;
    const auto children = parent->GetChildRelationships().GetRelatedItemsIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next()) {
        const std::shared_ptr<IOxCvItem> child = children->GetCurrent();
        if (!child || child->GetItemType() != OxItemTypeDiscPosting)
            continue;
        auto rec = std::make_unique<TOxQTDiscPostingRec>();
        OxDiscFillPostingRecord(*child, *rec);
        list.push_back(std::move(rec));
    }
}

bool TOxDiscRepositoryPostingStore::LoadPostingChildren(const QString& postingId, TOxQTDiscPostingRecList& list)
{
    if (!Posting(postingId))
        return false;
    PostingChildren(postingId, list);
    return true;
}

void TOxDiscRepositoryPostingStore::LoadGroupState(
    TOxDiscHeaderImporter& importer, TOxDiscGroupCounters& counters) const
{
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
}

int TOxDiscRepositoryPostingStore::SetPostingsUnread(const QStringList& ids, bool unread)
{
    int changed = 0;
    for (const QString& id : ids) {
        const std::shared_ptr<IOxCvItem> item = Posting(id);
        if (!item)
            continue;
        auto& posting = dynamic_cast<IOxCvDiscPostingItem&>(*item);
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
    posting.SetWatched(state == dtsWatched);
    posting.SetIgnored(state == dtsIgnored);
}

void TOxDiscRepositoryPostingStore::Commit()
{
    FChildCaptions.clear();
    FGroup->GetInfoSvcs()->CommitPendingUpdates(FGroup->GetSessionId());
}

void TOxDiscRepositoryPostingStore::Discard()
{
    FChildCaptions.clear();
    FGroup->GetInfoSvcs()->DiscardPendingUpdates(FGroup->GetSessionId());
}
