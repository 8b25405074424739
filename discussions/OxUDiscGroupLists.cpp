/*
 * Builds the three group pages of a server and writes the user's changes back. Load fills them
 * from the server's replies, matched by name without regard to case against the stored
 * subscriptions. Subscribe and Unsubscribe change only the entries in memory, keeping the pages in
 * step. Save then compares the Subscribed and HasRelship flags of the All page to decide what to
 * create or trash, so HasRelship has to keep the state found by Load.
 */
#include "OxUDiscGroupLists.h"

#include "OxLocalize.h"
#include "OxNNTP.h"
#include "OxUBaseCmdH.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUToolsDate.h"

#include <algorithm>

namespace {

constexpr int CmdErrSetup = 300;
constexpr quint32 RightCreate = 4;
// Read, write and delete.
constexpr quint32 RightsRemove = 11;

void SortByName(QList<TOxDiscGroupEntry>& list)
{
    // Stable, so names that differ only in case keep the order they came in.
    std::stable_sort(list.begin(), list.end(), [](const TOxDiscGroupEntry& a, const TOxDiscGroupEntry& b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

QString OxDiscServerHostName(const QString& text)
{
    QString host;
    for (const QChar c : text)
        host += c.unicode() < 128 ? c.toLower() : c;
    if (host.startsWith(QLatin1String("news://")))
        host.remove(0, 7);
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0)
        host.truncate(slash);
    return host;
}

void OxDiscListServerGroups(IOxCvItem& server, TOxRQIdList& list)
{
    auto children = server.GetChildRelationships().GetIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next()) {
        auto relationship = children->GetCurrent();
        auto item = FindItem(relationship->GetToItemRQId());
        if (item && item->GetItemType() == OxItemTypeDiscGroup)
            list.Add(relationship->GetRQId());
    }
}

void TOxDiscGroupLists::Clear()
{
    for (auto& list : FLists)
        list.clear();
    AddedRelshipIds.Clear();
    TrashRelshipIds.Clear();
    Interruption.clear();
    Cancelled = false;
    FLoaded = false;
}

// The id names a relationship, not the server itself, so the lookup takes two steps: the
// relationship, then the item it points to, whose type must be a discussion server.
std::shared_ptr<IOxCvItem> TOxDiscGroupLists::GetServerItem() const
{
    if (ServerRelshipRQId.EntityId.isEmpty())
        throw EOxCmdHException(
            QStringLiteral("TFormEditDiscGroups Error: Discussion server not assigned"), CmdErrSetup);
    auto relationship = FindRelship(ServerRelshipRQId);
    if (!relationship)
        RaiseRelshipNotFound(ServerRelshipRQId);
    auto item = FindItem(relationship->GetToItemRQId());
    if (!item || item->GetItemType() != OxItemTypeDiscServer)
        RaiseItemNotFound(relationship->GetToItemRQId());
    return item;
}

void TOxDiscGroupLists::CheckServerEnabled() const
{
    auto item = GetServerItem();
    auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get());
    if (server && !server->GetEnabled())
        throw EOxCmdHException(QStringLiteral("The discussion server \"%1\" came from an imported file and is "
                                              "disabled.\r\nCheck its host and logon in its properties and save "
                                              "them to enable it.")
                                   .arg(FindRelship(ServerRelshipRQId)->GetCaption()),
            CmdErrSetup);
}

void TOxDiscGroupLists::Load(TOxNNTP& connection)
{
    // Clearing first means that a Load that raises, for instance while connecting, leaves empty
    // pages and FLoaded false, so a later Save neither changes groups nor stores a visit.
    Clear();
    auto item = GetServerItem();
    auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get());
    connection.Host = OxDiscServerHostName(server->GetHost());
    connection.Port = quint16(server->GetPort().toInt());
    connection.Username = server->GetRequiresLogon() ? server->GetUserName() : QString();
    connection.Password = server->GetRequiresLogon() ? server->GetPassword() : QString();
    connection.Connect(connection.ReadTimeout);
    QStringList groups;
    try {
        // Groups read before an interruption are already in the list, as the connection appends
        // them line by line. Other errors are not caught here and leave the pages empty.
        connection.ListGroups(groups);
    } catch (const EOxNNTPInterrupted& error) {
        // The groups that came are shown; the new ones are not asked for.
        Interruption = error.Message();
        Cancelled = dynamic_cast<const EOxNNTPCancelled*>(&error) != nullptr;
    }

    TOxRQIdList subscriptions;
    OxDiscListServerGroups(*item, subscriptions);
    QList<QPair<QString, TOxRQId>> subscribed;
    // Subscriptions whose relationship can no longer be found are left out.
    for (int i = 0; i < subscriptions.GetCount(); ++i)
        if (auto relationship = FindRelship(*subscriptions.GetItem(i)))
            subscribed.append({ relationship->GetCaption(), relationship->GetRQId() });
    const auto entryFor = [&](const QString& name) {
        TOxDiscGroupEntry entry;
        entry.Name = name;
        // The last subscription of that name wins.
        for (const auto& [caption, id] : subscribed)
            if (caption.compare(name, Qt::CaseInsensitive) == 0) {
                entry.Subscribed = entry.HasRelship = true;
                entry.RelshipId = id;
            }
        return entry;
    };
    for (const QString& line : groups) {
        // The name is the part before the first space: "misc.test 120 1 y" gives "misc.test".
        const QString name = line.section(u' ', 0, 0);
        if (name.isEmpty())
            continue;
        // Entries come from the server's lines, not from the subscriptions. A subscribed group
        // missing from the reply, as after a cut, appears on neither the All nor the Subscribed
        // page, and Save therefore leaves its relationship alone.
        const TOxDiscGroupEntry entry = entryFor(name);
        FLists[dgpAll].append(entry);
        if (entry.Subscribed)
            FLists[dgpSubscribed].append(entry);
    }
    QStringList fresh;
    if (Interruption.isEmpty())
        connection.ListNewGroups(true, QString(), fresh, server->GetSvrLastAccessed());
    for (const QString& line : fresh) {
        const QString name = line.section(u' ', 0, 0);
        if (!name.isEmpty())
            FLists[dgpNew].append(entryFor(name));
    }
    for (auto& list : FLists)
        SortByName(list);
    FVisit = NowUtc();
    // A visit that did not see the whole list does not count: the groups new
    // since the last one are asked for again next time.
    FLoaded = Interruption.isEmpty();
}

int TOxDiscGroupLists::FindListItem(const QList<TOxDiscGroupEntry>& list, const QString& name)
{
    for (int i = int(list.size()) - 1; i >= 0; --i)
        if (list[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TOxDiscGroupLists::CanSubscribe(TOxDiscGroupPage page, const QList<int>& rows) const
{
    return std::any_of(rows.begin(), rows.end(), [&](int row) {
        return row >= 0 && row < FLists[page].size() && !FLists[page][row].Subscribed;
    });
}

bool TOxDiscGroupLists::CanUnsubscribe(TOxDiscGroupPage page, const QList<int>& rows) const
{
    return std::any_of(rows.begin(), rows.end(), [&](int row) {
        return row >= 0 && row < FLists[page].size() && FLists[page][row].Subscribed;
    });
}

// Marks the name on the All and New pages, which both may hold it; the callers add to or remove
// from the Subscribed page themselves. HasRelship stays as it was, since Save needs the difference
// between the two flags.
void TOxDiscGroupLists::SetSubscribed(const QString& name, bool subscribed)
{
    for (TOxDiscGroupPage page : { dgpAll, dgpNew })
        for (TOxDiscGroupEntry& entry : FLists[page])
            if (entry.Name.compare(name, Qt::CaseInsensitive) == 0)
                entry.Subscribed = subscribed;
}

void TOxDiscGroupLists::Subscribe(TOxDiscGroupPage page, const QList<int>& rows)
{
    // Names are gathered before anything changes, because the row numbers refer to the page as it
    // stands now and the steps below may add entries and sort.
    QStringList names;
    for (int row : rows)
        if (row >= 0 && row < FLists[page].size() && !FLists[page][row].Subscribed)
            names.append(FLists[page][row].Name);
    for (const QString& name : names) {
        SetSubscribed(name, true);
        // This entry carries no relationship even when the group had one at Load. That does not
        // matter to Save, which reads the All page, where the relationship is still known.
        TOxDiscGroupEntry entry;
        entry.Name = name;
        entry.Subscribed = true;
        FLists[dgpSubscribed].append(entry);
    }
    SortByName(FLists[dgpSubscribed]);
}

void TOxDiscGroupLists::Unsubscribe(TOxDiscGroupPage page, const QList<int>& rows)
{
    // Gathered first here too: when the page is the Subscribed one, each removal below shifts the
    // rows after it.
    QStringList names;
    for (int row : rows)
        if (row >= 0 && row < FLists[page].size())
            names.append(FLists[page][row].Name);
    for (const QString& name : names) {
        SetSubscribed(name, false);
        const int at = FindListItem(FLists[dgpSubscribed], name);
        if (at >= 0)
            FLists[dgpSubscribed].removeAt(at);
    }
}

void TOxDiscGroupLists::Save(TOxBaseCmdH& handler)
{
    AddedRelshipIds.Clear();
    TrashRelshipIds.Clear();
    try {
        auto item = GetServerItem();
        auto serverRelship = FindRelship(ServerRelshipRQId);
        // Only a difference between the flags calls for work. Subscribed without a relationship
        // creates a group, a relationship without Subscribed trashes one, and equal flags do
        // nothing. A group unsubscribed and subscribed again before Save therefore ends with both
        // flags set and keeps its old relationship.
        for (const TOxDiscGroupEntry& entry : FLists[dgpAll]) {
            if (!entry.Subscribed && entry.HasRelship) {
                auto relationship = FindRelship(entry.RelshipId);
                if (!relationship)
                    RaiseRelshipNotFound(entry.RelshipId);
                auto group = FindItem(relationship->GetToItemRQId());
                if (!group)
                    RaiseItemNotFound(relationship->GetToItemRQId());
                // The right is checked on the group itself, whereas creating one below needs the
                // right on the server item. A refusal skips that group alone and the others still
                // go through.
                if (!CheckItemAccess(group, RightsRemove)) {
                    ShowAccessDenied(relationship->GetCaption());
                    continue;
                }
                // One group per call, so that the trash relationship returned belongs to this
                // entry.
                TOxRQIdList one, trash;
                one.Add(entry.RelshipId);
                handler.MoveItemsToTrash(one, &trash);
                if (trash.GetCount() > 0)
                    TrashRelshipIds.Add(*trash.GetItem(0));
            } else if (entry.Subscribed && !entry.HasRelship) {
                if (!CheckItemAccess(item, RightCreate)) {
                    ShowAccessDenied(serverRelship ? serverRelship->GetCaption() : QString());
                    continue;
                }
                std::shared_ptr<IOxCvItem> group;
                std::shared_ptr<IOxCvRelationship> relationship;
                CreateChildItem(OxItemTypeDiscGroup, item,
                    MakeChildCaptionUnique(*item, entry.Name, OxNaturesHolding, nullptr), group, relationship);
                AddedRelshipIds.Add(relationship->GetRQId());
            }
        }
        // The visit counts once the user has taken what it showed.
        if (FLoaded)
            if (auto* server = dynamic_cast<IOxCvDiscServerItem*>(item.get()))
                server->SetSvrLastAccessed(FVisit);
        // The new visit time is set before this, so it is committed together with the group
        // changes or discarded with them.
        CommitUpdates();
    } catch (const std::exception& error) {
        // The ids gathered so far name changes that are about to be discarded, so callers must not
        // see them.
        AddedRelshipIds.Clear();
        TrashRelshipIds.Clear();
        DiscardUpdates();
        ShowExceptionMessage(error);
    }
}
