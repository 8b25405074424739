// A user outside the administrators group works on a server repository the
// way the program does: through the server agent, the information services
// and the item objects, each change committed as the program commits it.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxRawCvCall.h"
#include "support/OxServersTestSupport.h"

#include <gtest/gtest.h>

namespace {

// One user's program: the agent logged on as the user, the services and a
// context over it.
struct TUserServices {
    TUserServices(TOxRSFixture& rs, const QString& user)
    {
        auto server = std::make_shared<TOxCvRepositoryAgentServer>();
        server->SetConnectionParams(QStringLiteral("127.0.0.1"), rs.Server().Port(), user, user + QStringLiteral("-pw"),
            QStringLiteral("QuilmarAP"), QString(), 1, 10000, 30000);
        Agent = server;
        InfoSvcs = std::make_unique<TOxReposInfoSvcs>(Agent);
        InfoSvcs->SetEnabled(true);
        Context = std::make_unique<TOxAllRepositoriesContext>();
        TOxQuilmarUserStore store(rs.AuthData());
        TOxSSPQuilmarUserPublicRec rec;
        EXPECT_TRUE(store.UserByName(user, rec));
        UserId = rec.UserId;
    }
    ~TUserServices()
    {
        Context->CloseAllSessions();
        Context.reset();
        InfoSvcs.reset();
    }
    qint32 Session() { return Context->GetSessionHandle(InfoSvcs.get()); }
    IOxCvItemPtr Item(const QString& id) { return InfoSvcs->GetItem(Session(), id); }
    IOxCvItemPtr Root() { return Item(QString(OxRootItemId)); }

    std::shared_ptr<IOxCvRepository> Agent;
    std::unique_ptr<TOxReposInfoSvcs> InfoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> Context;
    QString UserId;
};

std::shared_ptr<IOxCvExtension> AccessEntry(
    const IOxCvItemPtr& item, quint8 granteeType, const QString& granteeId, quint32 rights, quint8 mode)
{
    auto extension = item->GetAllReposContext()->CreateExtension(item->GetInfoSvcs(), OxExtnTypeAccessControl);
    extension->SetLoaded(true);
    extension->SetId(NewGUIDString());
    extension->SetItemId(item->GetId());
    extension->SetCreatedTimestamp(NowUtc());
    auto entry = std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension);
    entry->SetAccessMode(mode);
    entry->SetGranteeType(granteeType);
    entry->SetGranteeId(granteeId);
    entry->SetPermissions(rights);
    return extension;
}

// A new item as the program's "New" commands make it: owned by its maker,
// who holds every right, with the parent's entries copied (unless kept
// private), held by the parent.
IOxCvItemPtr NewChild(
    TUserServices& user, const IOxCvItemPtr& parent, quint8 type, const QString& caption, bool inherit = true)
{
    IOxCvItemPtr item = user.Context->CreateItem(user.InfoSvcs.get(), type);
    item->SetId(NewGUIDString());
    item->SetLoaded(true);
    item->NotifyChanged(OxChangeKindNew, true);
    item->SetCreatedTimestamp(NowUtc());
    item->SetOwnerId(user.UserId);
    EXPECT_TRUE(parent->GetChildRelationships().AddItem(item, OxNatureHolding, caption));
    auto descriptor = user.InfoSvcs->GetSecurityDescriptor(user.Session(), item->GetId());
    TOxCvACL& acl = descriptor->GetACL();
    const auto add = [&](const std::shared_ptr<IOxCvExtension>& extension) {
        acl.Add(std::dynamic_pointer_cast<IOxCvAccessControlExtn>(extension));
        extension->NotifyChanged(OxChangeKindNew, false);
    };
    add(AccessEntry(item, OxGranteeUser, user.UserId, OxAccessAll, OxAccessModeAllow));
    if (inherit) {
        const TOxCvACL& from = user.InfoSvcs->GetSecurityDescriptor(user.Session(), parent->GetId())->GetACL();
        for (int i = 0; i < from.GetCount(); ++i) {
            const auto entry = from.GetEntry(i);
            add(AccessEntry(
                item, entry->GetGranteeType(), entry->GetGranteeId(), entry->GetPermissions(), entry->GetAccessMode()));
        }
    }
    descriptor->Normalize();
    return item;
}

// The error code a commit ends with (0 when it passed); a refused one's
// changes are discarded, as the program does.
qint32 Commit(TUserServices& user)
{
    try {
        user.InfoSvcs->CommitPendingUpdates(user.Session());
        return 0;
    } catch (const EOxCvException& error) {
        user.InfoSvcs->DiscardPendingUpdates(user.Session());
        return error.ErrorCode();
    }
}

QList<std::shared_ptr<IOxCvRelationship>> Children(const IOxCvItemPtr& item)
{
    QList<std::shared_ptr<IOxCvRelationship>> children;
    const auto it = item->GetChildRelationships().GetIterator(7);
    for (it->First(); !it->IsDone(); it->Next())
        children << it->GetCurrent();
    return children;
}

// Whether a fresh program of the user (nothing cached) finds the item; the
// code of its refusal otherwise.
qint32 Finds(TOxRSFixture& rs, const QString& user, const QString& id)
{
    TUserServices fresh(rs, user);
    try {
        return fresh.Item(id) ? 0 : reNotFound;
    } catch (const EOxCvException& error) {
        return error.ErrorCode();
    }
}

TEST(QuilmarRSNonAdministrator, ADayThroughTheServerAgent)
{
    TOxRSFixture rs({ QStringLiteral("alice"), QStringLiteral("bob") }, { QStringLiteral("alice") });
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    const QString authProgram = QStringLiteral(QUILMAR_AUTH_PROGRAM);
    const QStringList auth { QStringLiteral("--data"), rs.AuthData() };
    ASSERT_EQ(OxRunProgram(authProgram, auth + QStringList { "group", "add", "team" }).ExitCode, 0);
    ASSERT_EQ(OxRunProgram(authProgram, auth + QStringList { "member", "add", "team", "bob" }).ExitCode, 0);

    // Before anything is granted the repository is the administrators': the
    // root, his way in, shows him nothing.
    {
        TUserServices before(rs, QStringLiteral("bob"));
        EXPECT_TRUE(Children(before.Root()).isEmpty());
    }
    rs.Server().GrantGroup(QStringLiteral("team"), OxAccessRead | OxAccessCreate);

    // Alice keeps a folder to herself.
    QString privateId;
    {
        TUserServices alice(rs, QStringLiteral("alice"));
        privateId = NewChild(alice, alice.Root(), OxItemTypeFolder, QStringLiteral("Alice's"), false)->GetId();
        ASSERT_EQ(Commit(alice), 0);
    }

    TUserServices bob(rs, QStringLiteral("bob"));
    // Open: the root and the captions of what he may read under it; Alice's
    // folder is neither named nor read.
    const IOxCvItemPtr root = bob.Root();
    ASSERT_TRUE(root);
    QStringList captions;
    for (const auto& relationship : Children(root))
        captions << relationship->GetCaption();
    EXPECT_FALSE(captions.contains(QStringLiteral("Alice's"))) << captions.join(u',').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Deleted Items"))) << captions.join(u',').toStdString();
    EXPECT_EQ(Finds(rs, QStringLiteral("bob"), privateId), reAccessDenied);

    // Create a folder and a note in it, edit, delete: all granted.
    const IOxCvItemPtr folder = NewChild(bob, root, OxItemTypeFolder, QStringLiteral("Bob's"));
    ASSERT_EQ(Commit(bob), 0);
    const QString folderId = folder->GetId();
    folder->SetDescrip(QStringLiteral("Bob's work"));
    ASSERT_EQ(Commit(bob), 0);
    const IOxCvItemPtr note = NewChild(bob, folder, OxItemTypeNote, QStringLiteral("A note"));
    ASSERT_EQ(Commit(bob), 0);
    const QString noteId = note->GetId();
    EXPECT_EQ(Finds(rs, QStringLiteral("bob"), noteId), 0);
    EXPECT_EQ(Finds(rs, QStringLiteral("alice"), noteId), 0);
    ASSERT_EQ(Children(folder).size(), 1);
    Children(folder).first()->Erase();
    ASSERT_EQ(Commit(bob), 0);
    EXPECT_EQ(Finds(rs, QStringLiteral("alice"), noteId), reNotFound);
    {
        TUserServices fresh(rs, QStringLiteral("bob"));
        const IOxCvItemPtr again = fresh.Item(folderId);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetDescrip(), QStringLiteral("Bob's work"));
        EXPECT_EQ(again->GetOwnerId(), bob.UserId);
    }

    // Refused: changing the root he may only read and add to, and giving
    // himself more on it.
    root->SetDescrip(QStringLiteral("Bob's repository"));
    EXPECT_EQ(Commit(bob), reAccessDenied);
    {
        auto descriptor = bob.InfoSvcs->GetSecurityDescriptor(bob.Session(), root->GetId());
        auto entry = AccessEntry(bob.Root(), OxGranteeUser, bob.UserId, OxAccessAll, OxAccessModeAllow);
        descriptor->GetACL().Add(std::dynamic_pointer_cast<IOxCvAccessControlExtn>(entry));
        entry->NotifyChanged(OxChangeKindNew, false);
        EXPECT_EQ(Commit(bob), reAccessDenied);
    }
    EXPECT_EQ(Finds(rs, QStringLiteral("alice"), privateId), 0);
    TUserServices alice(rs, QStringLiteral("alice"));
    EXPECT_NE(alice.Root()->GetDescrip(), QStringLiteral("Bob's repository"));
}

// Rights given on a folder only: the session opens without the system
// folders, the folder is his to work in, reached from the root, which he
// reads as his way there and cannot change.
TEST(QuilmarRSNonAdministrator, RightsBelowTheRootOpenTheRepository)
{
    TOxRSFixture rs(
        { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol") }, { QStringLiteral("alice") });
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    QString teamId;
    QStringList rootChildren;
    {
        TUserServices alice(rs, QStringLiteral("alice"));
        const IOxCvItemPtr team = NewChild(alice, alice.Root(), OxItemTypeFolder, QStringLiteral("Team"), false);
        auto descriptor = alice.InfoSvcs->GetSecurityDescriptor(alice.Session(), team->GetId());
        TUserServices bobAccount(rs, QStringLiteral("bob"));
        auto entry = AccessEntry(team, OxGranteeUser, bobAccount.UserId,
            OxAccessRead | OxAccessWrite | OxAccessCreate | OxAccessDelete, OxAccessModeAllow);
        descriptor->GetACL().Add(std::dynamic_pointer_cast<IOxCvAccessControlExtn>(entry));
        entry->NotifyChanged(OxChangeKindNew, false);
        ASSERT_EQ(Commit(alice), 0);
        teamId = team->GetId();
        for (const auto& relationship : Children(alice.Root()))
            rootChildren << relationship->GetToItemRQId().EntityId;
    }

    TUserServices bob(rs, QStringLiteral("bob"));
    qint32 session = 0;
    ASSERT_NO_THROW(session = bob.Session());
    EXPECT_NE(session, 0);
    const IOxCvItemPtr team = bob.Item(teamId);
    ASSERT_TRUE(team);
    NewChild(bob, team, OxItemTypeNote, QStringLiteral("Minutes"));
    ASSERT_EQ(Commit(bob), 0);
    ASSERT_EQ(Children(bob.Item(teamId)).size(), 1);

    // What the server refuses stays refused; nobody's session made a
    // second set of system folders.
    const struct {
        QString User;
        QString Id;
        qint32 Refusal;
    } reads[] = {
        { "bob", QString(OxRootItemId), 0 },
        { "bob", QString(OxAdministrationFolderId), reAccessDenied },
        { "carol", QString(OxRootItemId), 0 },
        { "carol", teamId, reAccessDenied },
        { "alice", QString(OxRootItemId), 0 },
    };
    for (const auto& read : reads)
        EXPECT_EQ(Finds(rs, read.User, read.Id), read.Refusal)
            << read.User.toStdString() << ' ' << read.Id.toStdString();
    const auto shown = [&](const QString& user) {
        TUserServices program(rs, user);
        QStringList ids;
        for (const auto& relationship : Children(program.Root()))
            ids << relationship->GetToItemRQId().EntityId;
        return ids;
    };
    EXPECT_EQ(shown(QStringLiteral("bob")), QStringList { teamId });
    EXPECT_EQ(shown(QStringLiteral("carol")), QStringList {});
    {
        TUserServices program(rs, QStringLiteral("bob"));
        program.Root()->SetDescrip(QStringLiteral("Bob's"));
        EXPECT_EQ(Commit(program), reAccessDenied);
    }
    EXPECT_EQ(shown(QStringLiteral("alice")), rootChildren);
}

// A user in no group, granted Read on one folder below a folder he may not
// read: the folder is shown under the root, its way there, with its
// captions and children; the folder above stays unnamed, his search finds
// what the folder holds, and its holder is hidden from its parents.
TEST(QuilmarRSNonAdministrator, AGrantBelowAPrivateFolderIsReachedFromTheRoot)
{
    TOxRSFixture rs({ QStringLiteral("alice"), QStringLiteral("dora") }, { QStringLiteral("alice") });
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    QString deepId, noteId, privateId;
    {
        TUserServices alice(rs, QStringLiteral("alice"));
        TUserServices doraAccount(rs, QStringLiteral("dora"));
        const IOxCvItemPtr hidden = NewChild(alice, alice.Root(), OxItemTypeFolder, QStringLiteral("Board"), false);
        const IOxCvItemPtr deep = NewChild(alice, hidden, OxItemTypeFolder, QStringLiteral("Minutes"), false);
        auto descriptor = alice.InfoSvcs->GetSecurityDescriptor(alice.Session(), deep->GetId());
        auto entry = AccessEntry(deep, OxGranteeUser, doraAccount.UserId, OxAccessRead, OxAccessModeAllow);
        descriptor->GetACL().Add(std::dynamic_pointer_cast<IOxCvAccessControlExtn>(entry));
        entry->NotifyChanged(OxChangeKindNew, false);
        const IOxCvItemPtr note = NewChild(alice, deep, OxItemTypeNote, QStringLiteral("Quarterly figures"));
        note->SetDescrip(QStringLiteral("quarterly figures"));
        ASSERT_EQ(Commit(alice), 0);
        privateId = hidden->GetId();
        deepId = deep->GetId();
        noteId = note->GetId();
    }

    TUserServices dora(rs, QStringLiteral("dora"));
    QStringList captions;
    QStringList ids;
    for (const auto& relationship : Children(dora.Root())) {
        captions << relationship->GetCaption();
        ids << relationship->GetToItemRQId().EntityId;
    }
    EXPECT_EQ(ids, QStringList { deepId }) << captions.join(u',').toStdString();
    EXPECT_EQ(captions, QStringList { QStringLiteral("Minutes") });
    const IOxCvItemPtr deep = dora.Item(deepId);
    ASSERT_TRUE(deep);
    const auto inside = Children(deep);
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside.first()->GetToItemRQId().EntityId, noteId);
    EXPECT_EQ(Finds(rs, QStringLiteral("dora"), privateId), reAccessDenied);
    EXPECT_EQ(Finds(rs, QStringLiteral("dora"), noteId), 0);

    // What the server indexes in the background is searched once it is in.
    // As the program's search asks: the word in the body, the title or the
    // description.
    TOxCvReposSearchExpression criteria;
    for (const quint8 field : { 0, 1, 3 }) {
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { field, QString(), 2, QStringLiteral("quarterly") };
        auto* term = new TOxCvReposSearchTermGroup;
        term->Add(criterium);
        criteria.Add(term);
    }
    QStringList found;
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            TOxWordIndexList results;
            qint32 total = 0;
            found.clear();
            if (dora.Agent->SearchItems(dora.Session(), true, 0, QString(), criteria, results, 0, false, 100, {}, total)
                != 0)
                return false;
            for (const TOxWordIndexRec* rec : results)
                found << rec->TextId.left(38);
            return found.contains(noteId);
        },
        30000))
        << found.join(u',').toStdString();
    EXPECT_FALSE(found.contains(privateId));
}

// One session of the user lists the root again and again while an
// administrator changes his rights and the tree: each listing follows the
// repository as it is then, and a group he joins shows once the server's
// checks ask again of his groups.
TEST(QuilmarRSNonAdministrator, TheRootListedAgainFollowsRightsTreeAndGroups)
{
    TOxRSFixture rs({ QStringLiteral("alice"), QStringLiteral("dora") }, { QStringLiteral("alice") });
    ASSERT_TRUE(rs.IsRunning()) << rs.ErrorText().toStdString();
    rs.RestartServer(rs.RSData(), {}, [](TOxQuilmarRSServer& server) { server.AuthCacheLifetimeMs = 300; });
    const QString authProgram = QStringLiteral(QUILMAR_AUTH_PROGRAM);
    const QStringList auth { QStringLiteral("--data"), rs.AuthData() };
    ASSERT_EQ(OxRunProgram(authProgram, auth + QStringList { "group", "add", "board" }).ExitCode, 0);
    TUserServices alice(rs, QStringLiteral("alice"));
    TUserServices doraAccount(rs, QStringLiteral("dora"));
    const IOxCvItemPtr board = NewChild(alice, alice.Root(), OxItemTypeFolder, QStringLiteral("Board"), false);
    const IOxCvItemPtr minutes = NewChild(alice, board, OxItemTypeFolder, QStringLiteral("Minutes"), false);
    const auto grant = [&](const IOxCvItemPtr& item, quint8 granteeType, const QString& granteeId) {
        auto entry = AccessEntry(item, granteeType, granteeId, OxAccessRead, OxAccessModeAllow);
        alice.InfoSvcs->GetSecurityDescriptor(alice.Session(), item->GetId())
            ->GetACL()
            .Add(std::dynamic_pointer_cast<IOxCvAccessControlExtn>(entry));
        entry->NotifyChanged(OxChangeKindNew, false);
        return entry;
    };
    const auto minutesEntry = grant(minutes, OxGranteeUser, doraAccount.UserId);
    ASSERT_EQ(Commit(alice), 0);

    QByteArray session;
    const auto dora = rs.Client(QStringLiteral("dora"), session);
    ASSERT_FALSE(session.isEmpty());
    const auto rootChildren = [&] {
        TOxCvShape<TOxCvOp::ReadRelshipRecs>::Answer answer;
        QStringList captions;
        const qint32 result = OxRawCvCall<TOxCvOp::ReadRelshipRecs>(
            *dora, session, { QString(OxRootItemId), OxNaturesHolding, OxDirectionsFromItem }, &answer);
        if (result != 0)
            return QStringList { QStringLiteral("failed %1").arg(result) };
        for (const TOxCvRelshipRec& rec : answer.Value)
            captions << rec.Caption;
        captions.sort();
        return captions;
    };
    EXPECT_EQ(rootChildren(), QStringList { QStringLiteral("Minutes") });

    const auto boardEntry = grant(board, OxGranteeUser, doraAccount.UserId);
    ASSERT_EQ(Commit(alice), 0);
    EXPECT_EQ(rootChildren(), QStringList { QStringLiteral("Board") });
    boardEntry->Erase();
    ASSERT_EQ(Commit(alice), 0);
    EXPECT_EQ(rootChildren(), QStringList { QStringLiteral("Minutes") });
    minutesEntry->Erase();
    ASSERT_EQ(Commit(alice), 0);
    EXPECT_EQ(rootChildren(), QStringList());

    // Read on the folder for a group, and the user joins it afterwards: no
    // change of the repository tells of that.
    TOxQuilmarUserStore store(rs.AuthData());
    TOxSSPQuilmarGroupRec group;
    ASSERT_TRUE(store.GroupByName(QStringLiteral("board"), group));
    grant(minutes, OxGranteeGroup, group.GroupId);
    ASSERT_EQ(Commit(alice), 0);
    EXPECT_EQ(rootChildren(), QStringList());
    ASSERT_EQ(OxRunProgram(authProgram, auth + QStringList { "member", "add", "board", "dora" }).ExitCode, 0);
    QStringList shown;
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            shown = rootChildren();
            return shown == QStringList { QStringLiteral("Minutes") };
        },
        10000))
        << shown.join(u',').toStdString();
}

} // namespace
