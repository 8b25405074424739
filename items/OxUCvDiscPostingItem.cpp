#include "OxUCvDiscPostingItem.h"

#include "OxUAppServices.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUToolsDate.h"

#include <QSet>

namespace {

// The postings whose unread state is being passed up on this thread: a
// holding cycle brings the walk back to one of them, and there it ends.
thread_local QSet<const void*> PropagatingItems;

class TPropagationGuard {
public:
    explicit TPropagationGuard(const void* item)
        : FItem(item)
        , FEntered(!PropagatingItems.contains(item))
    {
        if (FEntered)
            PropagatingItems.insert(item);
    }
    ~TPropagationGuard()
    {
        if (FEntered)
            PropagatingItems.remove(FItem);
    }
    TPropagationGuard(const TPropagationGuard&) = delete;
    TPropagationGuard& operator=(const TPropagationGuard&) = delete;

    bool Entered() const { return FEntered; }

private:
    const void* FItem;
    bool FEntered;
};

} // namespace

TOxCvDiscPostingItem::TOxCvDiscPostingItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
    , FPost(std::make_unique<TOxPost>(nullptr))
{
}

quint8 TOxCvDiscPostingItem::GetItemType() const
{
    return ItemTypeCode;
}

bool TOxCvDiscPostingItem::IsLoaded() const
{
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

void TOxCvDiscPostingItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    FOwnLoaded = value;
}

bool TOxCvDiscPostingItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCvDiscPostingItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

void TOxCvDiscPostingItem::AssignPostingRec(const TOxCvDiscPostingRec& rec, bool modified)
{
    FOwnLoaded = true;
    FPost->MessageId = rec.MsgId;
    FPost->ArticleNo = rec.MsgIndex;
    FPost->From.Name = rec.FromName;
    FPost->From.Address = rec.FromEmail;
    FPost->Subject = rec.Subject;
    FPost->Date = rec.PostDate;
    FPost->SetReferences(rec.MsgRefs);
    FPost->ByteCount = rec.Size;
    FPost->LineCount = rec.NumLines;
    FFlags = rec.DiscPostFlags;
    SyncPostFlags();
    FOwnModified = modified;
}

TOxCvDiscPostingRec TOxCvDiscPostingItem::MakeRec()
{
    TOxCvDiscPostingRec rec;
    rec.Id = FId;
    rec.MsgId = FPost->MessageId;
    rec.MsgIndex = FPost->ArticleNo;
    rec.FromName = FPost->From.Name;
    rec.FromEmail = FPost->From.Address;
    rec.Subject = FPost->Subject;
    rec.PostDate = FPost->Date;
    rec.MsgRefs = GetPostReferences(*FPost);
    rec.Size = FPost->ByteCount;
    rec.NumLines = FPost->LineCount;
    rec.DiscPostFlags = FFlags;
    return rec;
}

void TOxCvDiscPostingItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvDiscPostingRec rec;
    if (!repository->ReadDiscPostingRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading discussion posting item from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    }
    AssignPostingRec(rec, false);
}

void TOxCvDiscPostingItem::Store(bool force)
{
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvDiscPostingRec rec = MakeRec();
    repository->WriteDiscPostingRec(session, rec);
    FOwnModified = false;
}

void TOxCvDiscPostingItem::SyncPostFlags()
{
    FPost->IsUnread = (FFlags & OxDiscPostFlagIsUnread) != 0;
    FPost->MissingParent = (FFlags & OxDiscPostFlagMissingParent) != 0;
    FPost->Watched = (FFlags & OxDiscPostFlagWatched) != 0;
    FPost->Ignored = (FFlags & OxDiscPostFlagIgnored) != 0;
    FPost->HasAttachments = (FFlags & OxDiscPostFlagHasAttachments) != 0;
    FPost->HasUnreadReplies = (FFlags & OxDiscPostFlagHasUnreadReplies) != 0;
}

void TOxCvDiscPostingItem::OwnChanged()
{
    SetLastModified(NowUtc());
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

template <class T> void TOxCvDiscPostingItem::SetPostValue(T& field, const T& value)
{
    LoadOwnIfNeeded();
    if (field == value)
        return;
    field = value;
    OwnChanged();
}

QString TOxCvDiscPostingItem::GetMsgId()
{
    LoadOwnIfNeeded();
    return FPost->MessageId;
}

void TOxCvDiscPostingItem::SetMsgId(const QString& value)
{
    SetPostValue(FPost->MessageId, value);
}

qint32 TOxCvDiscPostingItem::GetMsgIndex()
{
    LoadOwnIfNeeded();
    return FPost->ArticleNo;
}

void TOxCvDiscPostingItem::SetMsgIndex(qint32 value)
{
    SetPostValue(FPost->ArticleNo, value);
}

QString TOxCvDiscPostingItem::GetFromName()
{
    LoadOwnIfNeeded();
    return FPost->From.Name;
}

void TOxCvDiscPostingItem::SetFromName(const QString& value)
{
    SetPostValue(FPost->From.Name, value);
}

QString TOxCvDiscPostingItem::GetFromEmail()
{
    LoadOwnIfNeeded();
    return FPost->From.Address;
}

void TOxCvDiscPostingItem::SetFromEmail(const QString& value)
{
    SetPostValue(FPost->From.Address, value);
}

QString TOxCvDiscPostingItem::GetSubject()
{
    LoadOwnIfNeeded();
    return FPost->Subject;
}

void TOxCvDiscPostingItem::SetSubject(const QString& value)
{
    SetPostValue(FPost->Subject, value);
}

TOxDateTime TOxCvDiscPostingItem::GetPostDate()
{
    LoadOwnIfNeeded();
    return FPost->Date;
}

void TOxCvDiscPostingItem::SetPostDate(TOxDateTime value)
{
    SetPostValue(FPost->Date, value);
}

QString TOxCvDiscPostingItem::GetMsgRefs()
{
    LoadOwnIfNeeded();
    return GetPostReferences(*FPost);
}

void TOxCvDiscPostingItem::SetMsgRefs(const QString& value)
{
    if (GetMsgRefs() == value)
        return;
    FPost->SetReferences(value);
    OwnChanged();
}

qint32 TOxCvDiscPostingItem::GetSize()
{
    LoadOwnIfNeeded();
    return FPost->ByteCount;
}

void TOxCvDiscPostingItem::SetSize(qint32 value)
{
    SetPostValue(FPost->ByteCount, value);
}

qint32 TOxCvDiscPostingItem::GetNumLines()
{
    LoadOwnIfNeeded();
    return FPost->LineCount;
}

void TOxCvDiscPostingItem::SetNumLines(qint32 value)
{
    SetPostValue(FPost->LineCount, value);
}

qint32 TOxCvDiscPostingItem::GetDiscPostFlags()
{
    LoadOwnIfNeeded();
    return FFlags;
}

bool TOxCvDiscPostingItem::GetFlag(qint32 bit)
{
    return (GetDiscPostFlags() & bit) != 0;
}

bool TOxCvDiscPostingItem::SetFlag(qint32 bit, bool value)
{
    if (GetFlag(bit) == value)
        return false;
    FFlags = value ? (FFlags | bit) : (FFlags & ~bit);
    OwnChanged();
    SyncPostFlags();
    return true;
}

bool TOxCvDiscPostingItem::GetIsUnread()
{
    return GetFlag(OxDiscPostFlagIsUnread);
}

void TOxCvDiscPostingItem::SetIsUnread(bool value)
{
    if (SetFlag(OxDiscPostFlagIsUnread, value))
        PropagateUnread();
}

bool TOxCvDiscPostingItem::GetHasUnreadReplies()
{
    return GetFlag(OxDiscPostFlagHasUnreadReplies);
}

void TOxCvDiscPostingItem::SetHasUnreadReplies(bool value)
{
    if (SetFlag(OxDiscPostFlagHasUnreadReplies, value))
        PropagateUnread();
}

bool TOxCvDiscPostingItem::GetWatched()
{
    return GetFlag(OxDiscPostFlagWatched);
}

void TOxCvDiscPostingItem::SetWatched(bool value)
{
    if (SetFlag(OxDiscPostFlagWatched, value))
        WatchedChanged();
}

bool TOxCvDiscPostingItem::GetIgnored()
{
    return GetFlag(OxDiscPostFlagIgnored);
}

void TOxCvDiscPostingItem::SetIgnored(bool value)
{
    SetFlag(OxDiscPostFlagIgnored, value);
}

bool TOxCvDiscPostingItem::GetMissingParent()
{
    return GetFlag(OxDiscPostFlagMissingParent);
}

void TOxCvDiscPostingItem::SetMissingParent(bool value)
{
    SetFlag(OxDiscPostFlagMissingParent, value);
}

bool TOxCvDiscPostingItem::GetHasAttachments()
{
    return GetFlag(OxDiscPostFlagHasAttachments);
}

void TOxCvDiscPostingItem::SetHasAttachments(bool value)
{
    SetFlag(OxDiscPostFlagHasAttachments, value);
}

TOxPost* TOxCvDiscPostingItem::GetPost()
{
    return FPost.get();
}

void TOxCvDiscPostingItem::SetPost(TOxPost* post)
{
    if (post == FPost.get() || !post)
        return;
    FPost.reset(post);
}

void TOxCvDiscPostingItem::WatchedChanged() { }

void TOxCvDiscPostingItem::PropagateUnread()
{
    TOxAppServices* services = AppServices();
    if (!services || services->IsExiting())
        return;
    const TPropagationGuard guard(this);
    if (!guard.Entered())
        return;
    const IOxCvItemPtr parent = GetParentItem(0);
    if (!parent)
        return;
    // One unread child settles the parent's state; only a child turning read
    // needs the walk over its siblings (a download adds thousands unread).
    const bool unread = GetIsUnread() || GetHasUnreadReplies();
    if (auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(parent.get())) {
        if (unread)
            posting->SetHasUnreadReplies(true);
        else
            posting->UpdateHasUnreadReplies();
    } else if (auto* group = dynamic_cast<IOxCvDiscGroupItem*>(parent.get())) {
        if (unread)
            group->SetHasUnread(true);
        else
            group->UpdateHasUnread();
    }
}

void TOxCvDiscPostingItem::UpdateHasUnreadReplies()
{
    bool answer = false;
    const auto children = GetChildRelationships().GetRelatedItemsIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone() && !answer; children->Next()) {
        const IOxCvItemPtr child = children->GetCurrent();
        if (auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(child.get()))
            answer = posting->GetIsUnread() || posting->GetHasUnreadReplies();
    }
    SetHasUnreadReplies(answer);
}

void TOxCvDiscPostingItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    LoadOwnIfNeeded();
    const TOxCvDiscPostingRec rec = MakeRec();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(rec.MsgId);
    writer.WriteInteger(rec.MsgIndex);
    writer.WriteString(rec.FromName);
    writer.WriteString(rec.FromEmail);
    writer.WriteString(rec.Subject);
    writer.WriteDateTime(rec.PostDate);
    writer.WriteString(rec.MsgRefs);
    writer.WriteInteger(rec.Size);
    writer.WriteInteger(rec.NumLines);
    writer.WriteInteger(rec.DiscPostFlags);
    writer.FlushBuffer();
}

void TOxCvDiscPostingItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    TOxCvDiscPostingRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.MsgId = reader.ReadString();
        rec.MsgIndex = reader.ReadInteger();
        rec.FromName = reader.ReadString();
        rec.FromEmail = reader.ReadString();
        rec.Subject = reader.ReadString();
        rec.PostDate = reader.ReadDateTime();
        rec.MsgRefs = reader.ReadString();
        rec.Size = reader.ReadInteger();
        rec.NumLines = reader.ReadInteger();
        rec.DiscPostFlags = reader.ReadInteger();
        reader.FinishReading();
    }
    AssignPostingRec(rec, true);
}

void TOxCvDiscPostingItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(&source);
    if (!posting) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying from item. Source is not a discussion posting item"), reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    FOwnLoaded = true;
    FPost->MessageId = posting->GetMsgId();
    FPost->ArticleNo = posting->GetMsgIndex();
    FPost->From.Name = posting->GetFromName();
    FPost->From.Address = posting->GetFromEmail();
    FPost->Subject = posting->GetSubject();
    FPost->Date = posting->GetPostDate();
    FPost->SetReferences(posting->GetMsgRefs());
    FPost->ByteCount = posting->GetSize();
    FPost->LineCount = posting->GetNumLines();
    FFlags = (posting->GetIsUnread() ? OxDiscPostFlagIsUnread : 0)
        | (posting->GetHasUnreadReplies() ? OxDiscPostFlagHasUnreadReplies : 0)
        | (posting->GetWatched() ? OxDiscPostFlagWatched : 0) | (posting->GetIgnored() ? OxDiscPostFlagIgnored : 0)
        | (posting->GetMissingParent() ? OxDiscPostFlagMissingParent : 0)
        | (posting->GetHasAttachments() ? OxDiscPostFlagHasAttachments : 0);
    SyncPostFlags();
    FOwnModified = true;
}

void RegisterCvDiscPostingItemClass()
{
    RegisterCvItemClass<TOxCvDiscPostingItem>(TOxCvDiscPostingItem::ItemTypeCode);
}
