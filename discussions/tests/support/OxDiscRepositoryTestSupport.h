#pragma once

#include "OxDiscussionsLib.h"
#include "OxUCvItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUDiscDownload.h"
#include "OxUDiscPostingStore.h"

#include <QJsonObject>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TOxPost;

// A downloaded header as the tests write it: message ids without brackets.
struct OxDiscTestHeader {
    qint32 ArticleNo = 0;
    QString MsgId;
    QStringList References;
    QString Subject;
};
std::unique_ptr<TOxPost> OxMakeTestPost(const OxDiscTestHeader& header);

// A group's postings and figures as stored.
struct TOxDiscStoredGroup {
    // Every posting below the group, parents before their replies.
    QStringList MsgIds;
    QStringList Ids;
    // Replies not held by the posting of their last reference, while that
    // posting is stored: "<reply> under <holder>".
    QStringList MisplacedReplies;
    qint32 NumDownloaded = 0;
    qint32 NumUnread = 0;
    qint32 MsgIndexLow = 0;
    qint32 MsgIndexHigh = 0;
    QString MsgGaps;
};
TOxDiscStoredGroup OxReadStoredGroup(const IOxCvItemPtr& group);

// One program's view of a group: its store, rows, importer and figures over
// the context's session. Message ids get the prefix (a message id is found
// in any group of the repository).
struct TOxDiscTestProgram {
    TOxDiscTestProgram(
        TOxInfoSvcs& infoSvcs, TOxAllRepositoriesContext& context, const QString& groupId, const QString& prefix);
    // The headers made postings (the download's look-up first).
    void Download(const QList<OxDiscTestHeader>& headers);
    // The figures saved and committed, as the group's pane does.
    void Commit();
    // The top-level row of the message id.
    TOxQTDiscPostingRec Row(const QString& msgId) const;

    QString Prefix;
    TOxDiscRepositoryPostingStore Store;
    TOxDiscTreeModel Model;
    TOxDiscHeaderImporter Importer;
    TOxDiscGroupCounters Counters;
};

// One program of a user (password: the name and "-pw") on the repository
// server at 127.0.0.1:port.
struct TOxDiscServerProgram {
    TOxDiscServerProgram(quint16 port, const QString& user);
    ~TOxDiscServerProgram();
    qint32 Session() { return Context->GetSessionHandle(InfoSvcs.get()); }
    // A new item under the parent, through the command layer installed.
    IOxCvItemPtr NewChild(const IOxCvItemPtr& parent, quint8 type, const QString& caption);

    std::unique_ptr<TOxReposInfoSvcs> InfoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> Context;
};

// The news server's table (TOxNntpPythonPeer) of a group of threads of
// three: a topic, its reply and the reply's reply; the round makes the
// message ids its own.
QJsonObject OxDiscThreadedArticles(int round, int count);

// A group downloaded from a news server on loopback, wired as the group's
// pane wires it: the group's state loaded, each header made a posting.
struct TOxDiscLoopbackDownload {
    TOxDiscLoopbackDownload(const IOxCvItemPtr& group, quint16 port);
    // The figures saved and committed, as the group's pane does.
    void Commit();

    TOxDiscRepositoryPostingStore Store;
    TOxDiscTreeModel Model;
    TOxDiscHeaderImporter Importer;
    TOxDiscGroupCounters Counters;
    TOxNNTPNewsReader Reader;
    TOxDiscGroupDownload Download;
};
