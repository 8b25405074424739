#pragma once

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUNewsPost.h"

#include <memory>

// Bits of DiscPostFlags.
constexpr qint32 OxDiscPostFlagIsUnread = 0x1;
constexpr qint32 OxDiscPostFlagMissingParent = 0x4;
constexpr qint32 OxDiscPostFlagWatched = 0x8;
constexpr qint32 OxDiscPostFlagIgnored = 0x10;
constexpr qint32 OxDiscPostFlagHasAttachments = 0x20;
constexpr qint32 OxDiscPostFlagHasUnreadReplies = 0x40;

// One downloaded article: held by its group or, as a reply, by the posting it
// answers, so that the item tree is the thread tree. The unread state flows
// up the thread to the group (while the application services exist and the
// program is not exiting); a holding cycle in the tree ends the walk.
class IOxCvDiscPostingItem {
public:
    virtual ~IOxCvDiscPostingItem() = default;

    virtual QString GetMsgId() = 0;
    virtual void SetMsgId(const QString& value) = 0;
    virtual qint32 GetMsgIndex() = 0;
    virtual void SetMsgIndex(qint32 value) = 0;
    virtual QString GetFromName() = 0;
    virtual void SetFromName(const QString& value) = 0;
    virtual QString GetFromEmail() = 0;
    virtual void SetFromEmail(const QString& value) = 0;
    virtual QString GetSubject() = 0;
    virtual void SetSubject(const QString& value) = 0;
    virtual TOxDateTime GetPostDate() = 0;
    virtual void SetPostDate(TOxDateTime value) = 0;
    // The ids joined by ",".
    virtual QString GetMsgRefs() = 0;
    // Compared with GetMsgRefs as text; commas or blanks separate the ids.
    virtual void SetMsgRefs(const QString& value) = 0;
    virtual qint32 GetSize() = 0;
    virtual void SetSize(qint32 value) = 0;
    virtual qint32 GetNumLines() = 0;
    virtual void SetNumLines(qint32 value) = 0;
    virtual bool GetIsUnread() = 0;
    virtual void SetIsUnread(bool value) = 0;
    virtual bool GetHasUnreadReplies() = 0;
    virtual void SetHasUnreadReplies(bool value) = 0;
    virtual bool GetWatched() = 0;
    virtual void SetWatched(bool value) = 0;
    virtual bool GetIgnored() = 0;
    virtual void SetIgnored(bool value) = 0;
    virtual bool GetMissingParent() = 0;
    virtual void SetMissingParent(bool value) = 0;
    virtual bool GetHasAttachments() = 0;
    virtual void SetHasAttachments(bool value) = 0;
    virtual qint32 GetDiscPostFlags() = 0;
    // The held post object itself, without loading; the item keeps it.
    virtual TOxPost* GetPost() = 0;
    // Takes ownership; the held object is freed unless it is the same one.
    virtual void SetPost(TOxPost* post) = 0;
    // From the postings this one holds directly.
    virtual void UpdateHasUnreadReplies() = 0;
    virtual void WatchedChanged() = 0;
};

class TOxCvDiscPostingItem : public TOxCvItem, public IOxCvDiscPostingItem {
public:
    static constexpr quint8 ItemTypeCode = OxItemTypeDiscPosting;

    TOxCvDiscPostingItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs);

    quint8 GetItemType() const override;
    bool IsLoaded() const override;
    void SetLoaded(bool value) override;
    bool IsModified() const override;
    void Load(bool force) override;
    void ReadFromStream(TOxStream& stream) override;
    void WriteToStream(TOxStream& stream) override;
    void Store(bool force) override;
    // Only bits 0 and 2 to 6 are carried.
    void CopyFields(IOxCvItem& source, const QString& newId) override;

    QString GetMsgId() override;
    void SetMsgId(const QString& value) override;
    qint32 GetMsgIndex() override;
    void SetMsgIndex(qint32 value) override;
    QString GetFromName() override;
    void SetFromName(const QString& value) override;
    QString GetFromEmail() override;
    void SetFromEmail(const QString& value) override;
    QString GetSubject() override;
    void SetSubject(const QString& value) override;
    TOxDateTime GetPostDate() override;
    void SetPostDate(TOxDateTime value) override;
    QString GetMsgRefs() override;
    void SetMsgRefs(const QString& value) override;
    qint32 GetSize() override;
    void SetSize(qint32 value) override;
    qint32 GetNumLines() override;
    void SetNumLines(qint32 value) override;
    bool GetIsUnread() override;
    void SetIsUnread(bool value) override;
    bool GetHasUnreadReplies() override;
    void SetHasUnreadReplies(bool value) override;
    bool GetWatched() override;
    void SetWatched(bool value) override;
    bool GetIgnored() override;
    void SetIgnored(bool value) override;
    bool GetMissingParent() override;
    void SetMissingParent(bool value) override;
    bool GetHasAttachments() override;
    void SetHasAttachments(bool value) override;
    qint32 GetDiscPostFlags() override;
    TOxPost* GetPost() override;
    void SetPost(TOxPost* post) override;
    void UpdateHasUnreadReplies() override;
    void WatchedChanged() override;

private:
    void LoadOwnIfNeeded();
    void OwnChanged();
    template <class T> void SetPostValue(T& field, const T& value);
    bool GetFlag(qint32 bit);
    // True when the bit changed.
    bool SetFlag(qint32 bit, bool value);
    void SyncPostFlags();
    void AssignPostingRec(const TOxCvDiscPostingRec& rec, bool modified);
    TOxCvDiscPostingRec MakeRec();
    void PropagateUnread();

    bool FOwnLoaded = false;
    bool FOwnModified = false;
    qint32 FFlags = 0;
    std::unique_ptr<TOxPost> FPost;
};

void RegisterCvDiscPostingItemClass();
