/*
 * Fixtures that put postings into a repository group and read back what was stored. Headers reach
 * the importer either from a test's own list, by way of OxMakeTestPost, or from a news server
 * through the reader's progress callback. In both cases the group state is loaded on construction,
 * and Commit saves the importer's state and counters before committing the store.
 * OxReadStoredGroup then walks the stored tree, so a test can compare it with what it sent.
 */
#include "support/OxDiscRepositoryTestSupport.h"

#include "OxUCvDiscGroupItem.h"
#include "OxUDiscPostingStore.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUCvServices.h"
#include "OxUNewsPost.h"

#include <QJsonArray>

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

// Works in two passes. The walk records each posting's id, holder and references; the check for
// misplaced replies runs afterwards, because a parent may be met later in the walk than its reply.
TOxDiscStoredGroup OxReadStoredGroup(const IOxCvItemPtr& group)
{
    TOxDiscStoredGroup stored;
    TOxDiscRepositoryPostingStore store(group);
    // Message id -> the stored posting's id, and each posting's holder.
    QHash<QString, QString> idOf;
    QHash<QString, QString> holderOf;
    QHash<QString, QStringList> referencesOf;
    // A std::function rather than a plain lambda, since the body has to call itself by name.
    // Adding a child before descending into it puts parents ahead of their replies.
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
    // QHash has no fixed order, so the order of MisplacedReplies can differ between runs when
    // there are several.
    for (auto it = referencesOf.cbegin(); it != referencesOf.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        // The last reference names the direct parent: with "a, b" the posting belongs under b. If
        // b is not stored the look-up gives an empty id and nothing is reported, even when a is
        // stored.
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

TOxDiscLoopbackDownload::TOxDiscLoopbackDownload(const IOxCvItemPtr& group, quint16 port)
    : Store(group)
    , Importer(Store, Model)
    , Download(Reader, Importer, Counters)
{
    Store.LoadGroupState(Importer, Counters);
    Reader.SetHost(QStringLiteral("127.0.0.1"));
    Reader.SetPort(port);
    Reader.SetActiveGroup(QStringLiteral("misc.test"));
    // The callback captures this, so the object must stay at its address for as long as the reader
    // can deliver headers.
    Reader.OnHeadersProgress = [this](TOxCustomNewsReader*, qint32, qint32, qint32, TOxPost* post, bool&) {
        Importer.AddPostingFromHeader(*post);
    };
}

void TOxDiscLoopbackDownload::Commit()
{
    Store.SaveGroupState(Importer, Counters);
    Store.Commit();
}

TOxDiscTestProgram::TOxDiscTestProgram(
    TOxInfoSvcs& infoSvcs, TOxAllRepositoriesContext& context, const QString& groupId, const QString& prefix)
    : Prefix(prefix)
    , Store(infoSvcs.GetItem(context.GetSessionHandle(&infoSvcs), groupId))
    , Importer(Store, Model)
{
    Store.LoadGroupState(Importer, Counters);
}

// Each header is taken by value, so the prefix does not change the caller's list. posts owns the
// objects while batch holds plain pointers to them, which stay valid when the vector grows.
void TOxDiscTestProgram::Download(const QList<OxDiscTestHeader>& headers)
{
    std::vector<std::unique_ptr<TOxPost>> posts;
    std::vector<TOxPost*> batch;
    for (OxDiscTestHeader header : headers) {
        header.MsgId.prepend(Prefix);
        for (QString& reference : header.References)
            reference.prepend(Prefix);
        posts.push_back(OxMakeTestPost(header));
        batch.push_back(posts.back().get());
    }
    // The whole batch is looked up before the first posting is added, and EndDownload is called
    // once after the last, its result going into the counters.
    Importer.LookUpHeaders(batch);
    for (TOxPost* post : batch)
        Importer.AddPostingFromHeader(*post);
    OxDiscUpdateCounters(Counters, Counters.SvrMsgCount, Importer.EndDownload(), 0);
}

void TOxDiscTestProgram::Commit()
{
    Store.SaveGroupState(Importer, Counters);
    Store.Commit();
}

// Searches only rows without a parent, so a reply nested under another posting is not found. The
// caller gets a copy, or a default record when nothing matches.
TOxQTDiscPostingRec TOxDiscTestProgram::Row(const QString& msgId) const
{
    for (int row = 0; row < Model.rowCount(); ++row)
        if (const TOxQTDiscPostingRec* rec = Model.Record(Model.index(row, 0)); rec && rec->MsgId == Prefix + msgId)
            return *rec;
    return {};
}

TOxDiscServerProgram::TOxDiscServerProgram(quint16 port, const QString& user)
{
    auto agent = std::make_shared<TOxCvRepositoryAgentServer>();
    agent->SetConnectionParams(QStringLiteral("127.0.0.1"), port, user, user + QStringLiteral("-pw"),
        QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
    InfoSvcs = std::make_unique<TOxReposInfoSvcs>(agent);
    InfoSvcs->SetEnabled(true);
    Context = std::make_unique<TOxAllRepositoriesContext>();
}

// Sessions are closed first, while the service they were opened on still exists; then the context
// goes, and the service last.
TOxDiscServerProgram::~TOxDiscServerProgram()
{
    Context->CloseAllSessions();
    Context.reset();
    InfoSvcs.reset();
}

IOxCvItemPtr TOxDiscServerProgram::NewChild(const IOxCvItemPtr& parent, quint8 type, const QString& caption)
{
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItem(type, parent, caption, item, place);
    return item;
}

QJsonObject OxDiscThreadedArticles(int round, int count)
{
    QJsonArray articles;
    const auto id = [round](int n) { return QStringLiteral("<%1.%2@peer.test>").arg(round).arg(n); };
    for (int n = 1; n <= count; ++n) {
        // Rounds n down to the first number of its group of three: 4, 5 and 6 all give 4. Article
        // 6 therefore refers to 4 and 5, oldest first, and article 4 has no references.
        const int topic = n - (n - 1) % 3;
        QString text = QStringLiteral("From: Bo <bo@peer.test>\nNewsgroups: misc.test\nSubject: %1Topic %2\n"
                                      "Date: Mon, 01 Jan 2024 11:00:00 +0000\nMessage-ID: %3\n")
                           .arg(n == topic ? QString() : QStringLiteral("Re: "))
                           .arg(topic)
                           .arg(id(n));
        QStringList references;
        for (int parent = topic; parent < n; ++parent)
            references << id(parent);
        if (!references.isEmpty())
            text += QStringLiteral("References: %1\n").arg(references.join(u' '));
        // The header text already ends in a line break, so the leading one here makes the blank
        // line that separates headers from body.
        articles.append(QJsonObject { { "number", n }, { "text", text + QStringLiteral("\nBody\n") } });
    }
    return QJsonObject { { "articles", articles } };
}
