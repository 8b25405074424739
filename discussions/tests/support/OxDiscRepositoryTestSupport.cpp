#include "support/OxDiscRepositoryTestSupport.h"

#include "OxUCvDiscGroupItem.h"
#include "OxUDiscPostingStore.h"
#include "OxUNewsPost.h"

#include <QHash>

std::unique_ptr<TOxPost> OxMakeTestPost(const OxDiscTestHeader& header)
{
    auto post = std::make_unique<TOxPost>();
    post->ArticleNo = header.ArticleNo;
    post->MessageId = header.MsgId;
    post->References = header.References;
    post->Subject = header.Subject;
    post->From.Name = QStringLiteral("Ann");
    post->From.Address = QStringLiteral("ann@peer.test");
    return post;
}

TOxDiscStoredGroup OxReadStoredGroup(const IOxCvItemPtr& group)
{
    TOxDiscStoredGroup stored;
    TOxDiscRepositoryPostingStore store(group);
    // Message id -> the stored posting's id, and each posting's holder.
    QHash<QString, QString> idOf;
    QHash<QString, QString> holderOf;
    QHash<QString, QStringList> referencesOf;
    const std::function<void(const QString&)> walk = [&](const QString& parentId) {
        TOxQTDiscPostingRecList children;
        store.PostingChildren(parentId, children);
        for (const auto& child : children) {
            stored.MsgIds << child->MsgId;
            stored.Ids << child->Id;
            idOf.insert(child->MsgId, child->Id);
            holderOf.insert(child->Id, parentId);
            referencesOf.insert(child->Id, OxDiscRecordReferences(*child));
            walk(child->Id);
        }
    };
    walk({});
    for (auto it = referencesOf.cbegin(); it != referencesOf.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QString parentId = idOf.value(it.value().last());
        if (!parentId.isEmpty() && holderOf.value(it.key()) != parentId)
            stored.MisplacedReplies << QStringLiteral("%1 under %2").arg(it.key(), holderOf.value(it.key()));
    }
    IOxCvDiscGroupItem& figures = store.Group();
    stored.NumDownloaded = figures.GetNumDownloaded();
    stored.NumUnread = figures.GetNumUnread();
    stored.MsgIndexLow = figures.GetMsgIndexLow();
    stored.MsgIndexHigh = figures.GetMsgIndexHigh();
    stored.MsgGaps = figures.GetMsgGapList().SaveToCommaText();
    return stored;
}
