#include "OxUCvDiscGroupItem.h"

#include "OxUCvCommaText.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <limits>

// ---- Gap list ----

TOxMsgGap TOxMsgGapList::GetRange(int index) const
{
    if (index < 0 || index >= FRanges.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return FRanges.at(index);
}

bool TOxMsgGapList::FindMsg(qint32 n, int& index) const
{
    // Ranges before n end below it; the first that does not either holds n
    // or starts above it.
    int low = 0;
    int high = FRanges.size();
    while (low < high) {
        const int middle = (low + high) / 2;
        const TOxMsgGap& gap = FRanges.at(middle);
        if (gap.Low < n && gap.High < n)
            low = middle + 1;
        else
            high = middle;
    }
    index = low;
    return low < FRanges.size() && FRanges.at(low).Low <= n && FRanges.at(low).High >= n;
}

void TOxMsgGapList::AddSorted(const TOxMsgGap& gap)
{
    int index = 0;
    while (index < FRanges.size() && FRanges.at(index).Low < gap.Low && FRanges.at(index).High < gap.High)
        ++index;
    FRanges.insert(index, gap);
}

void TOxMsgGapList::AddRange(qint32 low, qint32 high)
{
    if (low > high)
        return;
    int iL = 0;
    int iH = 0;
    const bool fL = FindMsg(low, iL);
    const bool fH = FindMsg(high, iH);
    const TOxMsgGap merged { fL ? FRanges.at(iL).Low : low, fH ? FRanges.at(iH).High : high };
    const int last = fH ? iH : iH - 1;
    if (last >= iL)
        FRanges.remove(iL, last - iL + 1);
    FRanges.insert(iL, merged);
    for (int n = FRanges.size() - 2; n >= 0; --n) {
        if (qint64(FRanges.at(n + 1).Low) == qint64(FRanges.at(n).High) + 1) {
            FRanges[n].High = FRanges.at(n + 1).High;
            FRanges.removeAt(n + 1);
        }
    }
}

void TOxMsgGapList::RemoveRange(qint32 low, qint32 high)
{
    if (low > high)
        return;
    int iL = 0;
    int iH = 0;
    const bool fL = FindMsg(low, iL);
    const bool fH = FindMsg(high, iH);
    // In 64 bits: high + 1 of 2147483647 (and low - 1 of the lowest number)
    // lies outside 32 bits, and such a part is simply empty.
    const qint64 below = qint64(low) - 1;
    const qint64 above = qint64(high) + 1;
    const auto part = [](qint64 from, qint64 to) { return TOxMsgGap { qint32(from), qint32(to) }; };
    if (fL && fH && iL == iH) {
        const TOxMsgGap gap = FRanges.at(iL);
        FRanges.removeAt(iL);
        int at = iL;
        if (gap.Low <= below)
            FRanges.insert(at++, part(gap.Low, below));
        if (above <= gap.High)
            FRanges.insert(at, part(above, gap.High));
        return;
    }
    QList<TOxMsgGap> kept;
    for (int i = 0; i < FRanges.size(); ++i) {
        const TOxMsgGap gap = FRanges.at(i);
        if (fL && i == iL) {
            if (gap.Low <= below)
                kept << part(gap.Low, below);
        } else if (fH && i == iH) {
            if (above <= gap.High)
                kept << part(above, gap.High);
        } else if (i >= (fL ? iL + 1 : iL) && i <= iH - 1) {
            // Wholly between low and high.
        } else {
            kept << gap;
        }
    }
    FRanges = kept;
}

void TOxMsgGapList::LoadFromStrings(const QStringList& lines)
{
    FRanges.clear();
    for (const QString& line : lines) {
        int pos = 1;
        int first = 0;
        int second = 0;
        int digits = 0;
        bool ok = ScanInt(line, pos, first, digits, false);
        if (ok) {
            ++pos;
            ok = ScanInt(line, pos, second, digits, false);
        }
        if (!ok)
            throw Exception(QStringLiteral("TOxMsgGapList.LoadFromStrings Error loading gaps from ") + line);
        AddSorted({ first, second });
    }
}

QStringList TOxMsgGapList::SaveToStrings() const
{
    QStringList lines;
    for (const TOxMsgGap& gap : FRanges)
        lines << QStringLiteral("%1-%2").arg(gap.Low).arg(gap.High);
    return lines;
}

void TOxMsgGapList::LoadFromCommaText(const QString& text)
{
    LoadFromStrings(OxSplitCommaText(text));
}

QString TOxMsgGapList::SaveToCommaText() const
{
    return OxGetCommaText(SaveToStrings());
}

qint64 TOxMsgGapList::GetMsgCount() const
{
    qint64 count = 0;
    for (const TOxMsgGap& gap : FRanges)
        count += qint64(gap.High) - gap.Low + 1;
    return count;
}

void TOxMsgGapList::Assign(const TOxMsgGapList& other)
{
    FRanges.clear();
    for (const TOxMsgGap& gap : other.FRanges)
        AddSorted(gap);
}

// ---- Group item ----

namespace {
const QString TagName = QStringLiteral("DiscGroupItem");
} // namespace

TOxCvDiscGroupItem::TOxCvDiscGroupItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
    FDisplayImageIndex = DefaultDisplayImageIndex;
    FRec.MsgIndexLow = std::numeric_limits<qint32>::max();
}

quint8 TOxCvDiscGroupItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvDiscGroupItem::GetXMLTagName() const
{
    return TagName;
}

bool TOxCvDiscGroupItem::IsLoaded() const
{
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

void TOxCvDiscGroupItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    FOwnLoaded = value;
}

bool TOxCvDiscGroupItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCvDiscGroupItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

void TOxCvDiscGroupItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvDiscGroupRec rec;
    if (!repository->ReadDiscGroupRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading discussion group item from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    }
    FRec = rec;
    FGaps.LoadFromCommaText(rec.MsgGaps);
    FOwnModified = false;
    FOwnLoaded = true;
}

void TOxCvDiscGroupItem::Store(bool force)
{
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvDiscGroupRec rec = FRec;
    rec.Id = FId;
    rec.MsgGaps = FGaps.SaveToCommaText();
    repository->WriteDiscGroupRec(session, rec);
    FOwnModified = false;
}

void TOxCvDiscGroupItem::OwnChanged()
{
    SetLastModified(NowUtc());
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

template <class T> void TOxCvDiscGroupItem::SetOwnValue(T& field, const T& value)
{
    LoadOwnIfNeeded();
    if (field == value)
        return;
    field = value;
    OwnChanged();
}

#define OX_GROUP_NUMBER(Name)                                                                                          \
    qint32 TOxCvDiscGroupItem::Get##Name()                                                                             \
    {                                                                                                                  \
        LoadOwnIfNeeded();                                                                                             \
        return FRec.Name;                                                                                              \
    }                                                                                                                  \
    void TOxCvDiscGroupItem::Set##Name(qint32 value)                                                                   \
    {                                                                                                                  \
        SetOwnValue(FRec.Name, value);                                                                                 \
    }

OX_GROUP_NUMBER(MsgIndexLow)
OX_GROUP_NUMBER(MsgIndexHigh)
OX_GROUP_NUMBER(NumUnread)
OX_GROUP_NUMBER(NumDownloaded)
OX_GROUP_NUMBER(SvrMsgLow)
OX_GROUP_NUMBER(SvrMsgHigh)
OX_GROUP_NUMBER(SvrMsgCount)

#undef OX_GROUP_NUMBER

TOxDateTime TOxCvDiscGroupItem::GetGroupLastAccessed()
{
    LoadOwnIfNeeded();
    return FRec.GroupLastAccessed;
}

void TOxCvDiscGroupItem::SetGroupLastAccessed(TOxDateTime value)
{
    SetOwnValue(FRec.GroupLastAccessed, value);
}

TOxMsgGapList& TOxCvDiscGroupItem::GetMsgGapList()
{
    LoadOwnIfNeeded();
    return FGaps;
}

qint32 TOxCvDiscGroupItem::GetDiscGroupFlags()
{
    LoadOwnIfNeeded();
    return FRec.DiscGroupFlags;
}

bool TOxCvDiscGroupItem::GetFlag(qint32 bit)
{
    return (GetDiscGroupFlags() & bit) != 0;
}

void TOxCvDiscGroupItem::SetFlag(qint32 bit, bool value)
{
    if (GetFlag(bit) == value)
        return;
    FRec.DiscGroupFlags = value ? (FRec.DiscGroupFlags | bit) : (FRec.DiscGroupFlags & ~bit);
    OwnChanged();
}

bool TOxCvDiscGroupItem::GetHasUnread()
{
    return GetFlag(OxDiscGroupFlagHasUnread);
}

void TOxCvDiscGroupItem::SetHasUnread(bool value)
{
    SetFlag(OxDiscGroupFlagHasUnread, value);
}

bool TOxCvDiscGroupItem::GetHasWatchedUnread()
{
    return GetFlag(OxDiscGroupFlagHasWatchedUnread);
}

void TOxCvDiscGroupItem::SetHasWatchedUnread(bool value)
{
    SetFlag(OxDiscGroupFlagHasWatchedUnread, value);
}

bool TOxCvDiscGroupItem::GetGroupFlag3()
{
    return GetFlag(OxDiscGroupFlag3);
}

void TOxCvDiscGroupItem::SetGroupFlag3(bool value)
{
    SetFlag(OxDiscGroupFlag3, value);
}

void TOxCvDiscGroupItem::UpdateHasUnread()
{
    bool answer = false;
    const auto children = GetChildRelationships().GetRelatedItemsIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone() && !answer; children->Next()) {
        const IOxCvItemPtr child = children->GetCurrent();
        auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(child.get());
        if (posting && child->GetItemType() == OxItemTypeDiscPosting)
            answer = posting->GetIsUnread() || posting->GetHasUnreadReplies();
    }
    SetHasUnread(answer);
}

void TOxCvDiscGroupItem::UpdateHasWatchedUnread()
{
    bool answer = false;
    const auto children = GetChildRelationships().GetRelatedItemsIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone() && !answer; children->Next()) {
        const IOxCvItemPtr child = children->GetCurrent();
        auto* posting = dynamic_cast<IOxCvDiscPostingItem*>(child.get());
        if (posting && child->GetItemType() == OxItemTypeDiscPosting)
            answer = posting->GetWatched() && (posting->GetIsUnread() || posting->GetHasUnreadReplies());
    }
    SetHasWatchedUnread(answer);
}

void TOxCvDiscGroupItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FRec.MsgIndexLow);
    writer.WriteInteger(FRec.MsgIndexHigh);
    writer.WriteInteger(FRec.NumUnread);
    writer.WriteInteger(FRec.NumDownloaded);
    writer.WriteInteger(FRec.SvrMsgLow);
    writer.WriteInteger(FRec.SvrMsgHigh);
    writer.WriteInteger(FRec.SvrMsgCount);
    writer.WriteInteger(FRec.DiscGroupFlags);
    writer.WriteDateTime(FRec.GroupLastAccessed);
    writer.WriteString(FGaps.SaveToCommaText());
    writer.FlushBuffer();
}

void TOxCvDiscGroupItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    TOxCvDiscGroupRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.MsgIndexLow = reader.ReadInteger();
        rec.MsgIndexHigh = reader.ReadInteger();
        rec.NumUnread = reader.ReadInteger();
        rec.NumDownloaded = reader.ReadInteger();
        rec.SvrMsgLow = reader.ReadInteger();
        rec.SvrMsgHigh = reader.ReadInteger();
        rec.SvrMsgCount = reader.ReadInteger();
        rec.DiscGroupFlags = reader.ReadInteger();
        rec.GroupLastAccessed = reader.ReadDateTime();
        rec.MsgGaps = reader.ReadString();
        reader.FinishReading();
    }
    FOwnLoaded = true;
    FRec = rec;
    FGaps.LoadFromCommaText(rec.MsgGaps);
    FOwnModified = true;
}

bool TOxCvDiscGroupItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    outElement = OxAddDerivedElement(element, TagName);
    LoadOwnIfNeeded();
    const auto number = [&](const char* name, qint32 value) {
        outElement.setAttribute(QLatin1String(name), QString::number(value));
    };
    number("msgIndexLow", FRec.MsgIndexLow);
    number("msgIndexHigh", FRec.MsgIndexHigh);
    number("numUnread", FRec.NumUnread);
    number("numDownloaded", FRec.NumDownloaded);
    number("svrMsgLow", FRec.SvrMsgLow);
    number("svrMsgHigh", FRec.SvrMsgHigh);
    number("svrMsgCount", FRec.SvrMsgCount);
    if (FRec.DiscGroupFlags != 0)
        number("discGroupFlags", FRec.DiscGroupFlags);
    if (!FRec.GroupLastAccessed.IsNull())
        outElement.setAttribute(QStringLiteral("groupLastAccessed"), DateTimeToIsoStr(FRec.GroupLastAccessed));
    if (FGaps.GetCount() > 0)
        outElement.setAttribute(QStringLiteral("msgGapList"), FGaps.SaveToCommaText());
    return true;
}

bool TOxCvDiscGroupItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    if (!TOxCvItem::ReadXML(element, baseElement, importCtl)) {
        outElement = baseElement;
        return false;
    }
    outElement = OxFindDerivedElement(element, TagName);
    // A new group keeps the values of a new group, and its getters must not
    // look for a row that is not there yet.
    FOwnLoaded = true;
    return true;
}

void TOxCvDiscGroupItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    auto* group = dynamic_cast<IOxCvDiscGroupItem*>(&source);
    if (!group) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying from item. Source is not a discussion group item"), reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    FOwnLoaded = true;
    FRec.MsgIndexLow = group->GetMsgIndexLow();
    FRec.MsgIndexHigh = group->GetMsgIndexHigh();
    FRec.NumUnread = group->GetNumUnread();
    FRec.NumDownloaded = group->GetNumDownloaded();
    FRec.SvrMsgLow = group->GetSvrMsgLow();
    FRec.SvrMsgHigh = group->GetSvrMsgHigh();
    FRec.SvrMsgCount = group->GetSvrMsgCount();
    FRec.DiscGroupFlags = (group->GetHasUnread() ? OxDiscGroupFlagHasUnread : 0)
        | (group->GetHasWatchedUnread() ? OxDiscGroupFlagHasWatchedUnread : 0)
        | (group->GetGroupFlag3() ? OxDiscGroupFlag3 : 0);
    FRec.GroupLastAccessed = group->GetGroupLastAccessed();
    FGaps.Assign(group->GetMsgGapList());
    FOwnModified = true;
}

void RegisterCvDiscGroupItemClass()
{
    RegisterCvItemClass<TOxCvDiscGroupItem>(TOxCvDiscGroupItem::ItemTypeCode);
}
