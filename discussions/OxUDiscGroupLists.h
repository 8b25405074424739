#pragma once

#include "OxCvInclude.h"
#include "OxDateTime.h"

#include <QList>
#include <QString>

#include <memory>

class IOxCvItem;
class TOxBaseCmdH;
class TOxNNTP;

// One group of a list: subscribed or not; a group subscribed when the lists
// were loaded keeps its holding relationship.
struct TOxDiscGroupEntry {
    QString Name;
    bool Subscribed = false;
    bool HasRelship = false;
    TOxRQId RelshipId;
};

enum TOxDiscGroupPage : quint8 { dgpAll, dgpSubscribed, dgpNew };

// The groups a server offers, its subscriptions and the groups new since the
// last visit, as the subscription dialog shows and changes them. Nothing
// reaches the repository before Save.
class TOxDiscGroupLists {
public:
    TOxRQId ServerRelshipRQId;
    // What the last Save made: new groups' holding relationships and the
    // trash relationships of the groups removed.
    TOxRQIdList AddedRelshipIds;
    TOxRQIdList TrashRelshipIds;
    // Why the last Load saw only part of the server's list (cut at a bound
    // or cancelled); empty when it saw all of it.
    QString Interruption;
    bool Cancelled = false;

    QList<TOxDiscGroupEntry>& List(TOxDiscGroupPage page) { return FLists[page]; }
    const QList<TOxDiscGroupEntry>& List(TOxDiscGroupPage page) const { return FLists[page]; }
    void Clear();

    // Raises "TFormEditDiscGroups Error: Discussion server not assigned",
    // or the command errors of a missing relationship or another item.
    std::shared_ptr<IOxCvItem> GetServerItem() const;
    // A server imported and not yet enabled is refused with its caption.
    void CheckServerEnabled() const;
    // Points the connection at the server, connects and reads LIST and
    // NEWGROUPS (since the last visit, in GMT). Raises what the connection
    // raises, except a LIST cut or cancelled part-way: its groups are kept,
    // Interruption says why, and NEWGROUPS is not asked. The visit counts only
    // once Save commits, and only after a whole list.
    void Load(TOxNNTP& connection);

    // Whether the rows of the page hold a group not subscribed / subscribed.
    bool CanSubscribe(TOxDiscGroupPage page, const QList<int>& rows) const;
    bool CanUnsubscribe(TOxDiscGroupPage page, const QList<int>& rows) const;
    void Subscribe(TOxDiscGroupPage page, const QList<int>& rows);
    void Unsubscribe(TOxDiscGroupPage page, const QList<int>& rows);

    // Creates and trashes the groups the All list says, skipping (and
    // telling of) those the user has no right to, stores the visit and
    // commits. A failure is reported and everything pending discarded.
    void Save(TOxBaseCmdH& handler);

    // The last entry of the list with the name, without regard to case; -1.
    static int FindListItem(const QList<TOxDiscGroupEntry>& list, const QString& name);

private:
    void SetSubscribed(const QString& name, bool subscribed);

    QList<TOxDiscGroupEntry> FLists[3];
    bool FLoaded = false;
    TOxDateTime FVisit;
};

// The host to connect to from a server's host text: lower case, without a
// leading "news://", cut at the first "/".
QString OxDiscServerHostName(const QString& text);
// The holding relationships of the server whose items are groups.
void OxDiscListServerGroups(IOxCvItem& server, TOxRQIdList& list);
