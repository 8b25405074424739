#pragma once

#include "OxUCvItem.h"
#include "OxUCvRepository.h"

#include <QList>
#include <QStringList>

// An inclusive range of article numbers not yet fetched.
struct TOxMsgGap {
    qint32 Low = 0;
    qint32 High = 0;

    friend bool operator==(const TOxMsgGap&, const TOxMsgGap&) = default;
};

// The article-number gaps of a group: sorted ascending, no two ranges
// overlapping or touching once AddRange and RemoveRange have run (the load
// routines add what they read as it stands). Bounds near the ends of the
// 32-bit range are computed in 64 bits, so that no range wraps around.
class TOxMsgGapList {
public:
    int GetCount() const { return FRanges.size(); }
    // Raises EListError for an index outside the list.
    TOxMsgGap GetRange(int index) const;
    void Clear() { FRanges.clear(); }
    // True and the index of the (leftmost) range that holds n, or false and
    // the index at which a range starting above n would go.
    bool FindMsg(qint32 n, int& index) const;
    void AddRange(qint32 low, qint32 high);
    void RemoveRange(qint32 low, qint32 high);
    // Each line: a number, one separator character of any kind, a number.
    // Raises "TOxMsgGapList.LoadFromStrings Error loading gaps from <line>"
    // for a line without both numbers; the ranges before it stay.
    void LoadFromStrings(const QStringList& lines);
    QStringList SaveToStrings() const;
    void LoadFromCommaText(const QString& text);
    // "1-5,8-8,10-20".
    QString SaveToCommaText() const;
    qint64 GetMsgCount() const;
    void Assign(const TOxMsgGapList& other);

private:
    // The sorted add of the list: before the ranges it compares equal to.
    void AddSorted(const TOxMsgGap& gap);

    QList<TOxMsgGap> FRanges;
};

// Bits of DiscGroupFlags.
constexpr qint32 OxDiscGroupFlagHasUnread = 0x2;
constexpr qint32 OxDiscGroupFlagHasWatchedUnread = 0x4;
constexpr qint32 OxDiscGroupFlag3 = 0x8;

// One newsgroup subscribed on a server: local and server article numbers,
// counters, summary flags of the postings it holds and the article gaps.
class IOxCvDiscGroupItem {
public:
    virtual ~IOxCvDiscGroupItem() = default;

    virtual qint32 GetMsgIndexLow() = 0;
    virtual void SetMsgIndexLow(qint32 value) = 0;
    virtual qint32 GetMsgIndexHigh() = 0;
    virtual void SetMsgIndexHigh(qint32 value) = 0;
    virtual qint32 GetNumUnread() = 0;
    virtual void SetNumUnread(qint32 value) = 0;
    virtual qint32 GetNumDownloaded() = 0;
    virtual void SetNumDownloaded(qint32 value) = 0;
    virtual qint32 GetSvrMsgLow() = 0;
    virtual void SetSvrMsgLow(qint32 value) = 0;
    virtual qint32 GetSvrMsgHigh() = 0;
    virtual void SetSvrMsgHigh(qint32 value) = 0;
    virtual qint32 GetSvrMsgCount() = 0;
    virtual void SetSvrMsgCount(qint32 value) = 0;
    virtual TOxDateTime GetGroupLastAccessed() = 0;
    virtual void SetGroupLastAccessed(TOxDateTime value) = 0;
    // The item's own list; changing it does not mark the item modified.
    virtual TOxMsgGapList& GetMsgGapList() = 0;
    virtual bool GetHasUnread() = 0;
    virtual void SetHasUnread(bool value) = 0;
    virtual bool GetHasWatchedUnread() = 0;
    virtual void SetHasWatchedUnread(bool value) = 0;
    virtual bool GetGroupFlag3() = 0;
    virtual void SetGroupFlag3(bool value) = 0;
    virtual qint32 GetDiscGroupFlags() = 0;
    // From the postings the group holds directly.
    virtual void UpdateHasUnread() = 0;
    virtual void UpdateHasWatchedUnread() = 0;
};

class TOxCvDiscGroupItem : public TOxCvItem, public IOxCvDiscGroupItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeDiscGroup;
    static constexpr qint32 DefaultDisplayImageIndex = 29;

    TOxCvDiscGroupItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    QString GetXMLTagName() const override;
    bool WriteXML(
        QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive) override;
    // An imported group starts as a new one: its numbers belong to the
    // server and the postings of the other installation.
    bool ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl) override;
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    qint32 GetMsgIndexLow() override;
    void SetMsgIndexLow(qint32 value) override;
    qint32 GetMsgIndexHigh() override;
    void SetMsgIndexHigh(qint32 value) override;
    qint32 GetNumUnread() override;
    void SetNumUnread(qint32 value) override;
    qint32 GetNumDownloaded() override;
    void SetNumDownloaded(qint32 value) override;
    qint32 GetSvrMsgLow() override;
    void SetSvrMsgLow(qint32 value) override;
    qint32 GetSvrMsgHigh() override;
    void SetSvrMsgHigh(qint32 value) override;
    qint32 GetSvrMsgCount() override;
    void SetSvrMsgCount(qint32 value) override;
    TOxDateTime GetGroupLastAccessed() override;
    void SetGroupLastAccessed(TOxDateTime value) override;
    TOxMsgGapList& GetMsgGapList() override;
    bool GetHasUnread() override;
    void SetHasUnread(bool value) override;
    bool GetHasWatchedUnread() override;
    void SetHasWatchedUnread(bool value) override;
    bool GetGroupFlag3() override;
    void SetGroupFlag3(bool value) override;
    qint32 GetDiscGroupFlags() override;
    void UpdateHasUnread() override;
    void UpdateHasWatchedUnread() override;

private:
    void LoadOwnIfNeeded();
    void OwnChanged();
    template <class T> void SetOwnValue(T& field, const T& value);
    bool GetFlag(qint32 bit);
    void SetFlag(qint32 bit, bool value);

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    TOxCvDiscGroupRec FRec;
    TOxMsgGapList FGaps;
};

void RegisterCvDiscGroupItemClass();
