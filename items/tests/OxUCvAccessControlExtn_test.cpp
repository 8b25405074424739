/*
 * Tests access control entries, the security descriptor that loads, normalizes, streams and erases
 * them, and the controller that turns them into a grant or a refusal. The fixture runs on an
 * in-memory repository that poses as a server, while a fake broker answers questions about users
 * and groups from one state object the test can change at any time. A test adds entries to an
 * item, commits them, and then looks at the outcome through a controller, a descriptor or the
 * agent. The broker and descriptor factories are set globally, so SetUp installs them and TearDown
 * takes them out again.
 */
#include "OxUCvAccessControlExtn.h"
#include "OxUCvItem.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// What the authentication server knows, shared by every broker the factory makes.
struct TBrokerState {
    // An id missing from this map is unknown to the server. A disabled user is still found by a
    // lookup, so the code under test has to look at the flag itself.
    QMap<QString, bool> Users; // id -> disabled
    QMap<QString, bool> Groups; // id -> disabled
    // IsGroupMember builds its key as group, one space, user, so an entry such as "staff bob" has
    // to be written in exactly that form to match.
    QSet<QString> Memberships; // "group user"
    // While set, user, group and membership lookups throw instead of answering.
    bool Fail = false;
    bool FailDisconnect = false;
    QString HostName;
    qint32 Port = 0;
    QString UserName;
    QString Password;
    // Counts attempts, including those that end in an exception.
    int Disconnects = 0;
};

// Keeps no data of its own: lookups read the shared state and the connection setters write to it,
// so a test can check what a broker received without holding the broker.
class TFakeBroker : public IOxQuilmarAPClientBroker {
public:
    explicit TFakeBroker(std::shared_ptr<TBrokerState> state)
        : FState(std::move(state))
    {
    }

    void SetCacheCapacity(TOxQuilmarAPClientBrokerCacheCapacity) override { }
    void SetCacheEnabled(bool) override { }
    void ClearCache() override { }
    void SetAuthServerHostName(const QString& hostName) override { FState->HostName = hostName; }
    void SetAuthServerPort(qint32 port) override { FState->Port = port; }
    void SetUserName(const QString& userName) override { FState->UserName = userName; }
    void SetPassword(const QString& password) override { FState->Password = password; }
    // Fails in two distinct ways: an exception means the server gave no answer, false means it
    // answered that the id is unknown. In the second case rec is left untouched.
    bool GetUserById(const QString& userId, TOxSSPQuilmarUserPublicRec& rec) override
    {
        CheckFail();
        if (!FState->Users.contains(userId))
            return false;
        rec.UserId = userId;
        rec.Disabled = FState->Users.value(userId);
        return true;
    }
    bool GetGroupById(const QString& groupId, TOxSSPQuilmarGroupRec& rec) override
    {
        CheckFail();
        if (!FState->Groups.contains(groupId))
            return false;
        rec.GroupId = groupId;
        rec.Disabled = FState->Groups.value(groupId);
        return true;
    }
    bool GetUserByName(const QString&, TOxSSPQuilmarUserPublicRec&) override { return false; }
    bool GetGroupByName(const QString&, TOxSSPQuilmarGroupRec&) override { return false; }
    // Administrators are simply members of the administrators group. The disabled flag plays no
    // part here, so "oldroot" counts as an administrator although the account is disabled.
    bool IsAdministrator(const QString& userId) override
    {
        return IsGroupMember(OxQuilmarAdministratorsGroupId, userId);
    }
    // Looks at the membership alone. Neither a disabled group nor a disabled user changes the
    // answer, which is why "eve" is reported as a member of the disabled group "old".
    bool IsGroupMember(const QString& groupId, const QString& userId) override
    {
        CheckFail();
        return FState->Memberships.contains(groupId + QLatin1Char(' ') + userId);
    }
    QString GetCurrentUserId() override { return {}; }
    void Disconnect() override
    {
        // Counted before the exception, so a failing disconnect still shows up in the state.
        ++FState->Disconnects;
        if (FState->FailDisconnect)
            throw EOxCvException(QStringLiteral("connection reset"), 9);
    }

private:
    // Has to run before the state is read, otherwise a broken connection would look like an
    // unknown id or a missing membership.
    void CheckFail()
    {
        if (FState->Fail)
            throw EOxCvException(QStringLiteral("Authentication server unreachable"), 9);
    }

    std::shared_ptr<TBrokerState> FState;
};

// Joins the in-memory storage with the server interface, so the items live in memory while the
// controller still finds settings for an authentication server.
class TServerAgent : public TOxMemRepositoryAgent, public IOxCvRepositoryAgentServer {
public:
    // Cleared by the test for local repositories before it creates its controller.
    bool Server = true;

    bool IsServerRepository() override { return Server; }
    void SetConnectionParams(const QString&, qint32, const QString&, const QString&, const QString&, const QString&,
        qint32, qint32, qint32) override
    {
    }
    // Fixed values that the ConnectAuthServer test expects to find again in the broker state.
    void GetAuthServerInfo(qint32, QString& hostName, qint32& port) override
    {
        hostName = QStringLiteral("auth.example");
        port = 4711;
    }
    QString GetUserName() override { return QStringLiteral("svc"); }
    QString GetPassword() override { return QStringLiteral("secret"); }
    void Reconnect(qint32) override { }
};

using TEntryPtr = std::shared_ptr<TOxCvAccessControlExtn>;

// Each test gets a fresh repository, context and broker state. The context works with a raw
// pointer to FInfoSvcs, so the order of the members matters: FContext is declared later and
// therefore destroyed first.
class AccessControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMemTestItemClass(OxItemTypeFolder);
        RegisterCvAccessControlExtnClass();
        FAgent = std::make_shared<TServerAgent>();
        TOxReposInfoSvcs::SetSecurityDescriptorFactory(CreateCvSecurityDescriptor);
        TOxInfoSvcsTiming timing;
        // Without the cleaner, nothing but the test's own calls works on the repository services.
        timing.StartCleaner = false;
        FInfoSvcs = std::make_unique<TOxReposInfoSvcs>(FAgent, timing);
        FInfoSvcs->SetEnabled(true);
        FContext = std::make_unique<TOxAllRepositoriesContext>();
        FState = std::make_shared<TBrokerState>();
        // The lambda holds its own reference to the state. Brokers made at different times share
        // it, so a change to FState also reaches a controller that already has its broker.
        SetQuilmarAPClientBrokerFactory([state = FState] { return std::make_unique<TFakeBroker>(state); });

        // Besides the ordinary users there is one disabled user, "carl", and one disabled
        // administrator, "oldroot". An id such as "zed" is left out to stand for an unknown user.
        FState->Users = { { QStringLiteral("ann"), false }, { QStringLiteral("bob"), false },
            { QStringLiteral("carl"), true }, { QStringLiteral("root"), false }, { QStringLiteral("oldroot"), true },
            { QStringLiteral("eve"), false } };
        FState->Groups = { { QStringLiteral("staff"), false }, { QStringLiteral("old"), true },
            { QString(OxQuilmarAdministratorsGroupId), false } };
        // "eve" belongs only to the disabled group, so a grant to "old" would reach her if the
        // check ignored the group's flag.
        FState->Memberships = { QStringLiteral("staff bob"), QStringLiteral("old eve"),
            QString(OxQuilmarAdministratorsGroupId) + QStringLiteral(" root"),
            QString(OxQuilmarAdministratorsGroupId) + QStringLiteral(" oldroot") };
    }

    // Sessions are closed while FInfoSvcs still exists. Emptying both factories keeps this test's
    // state and descriptor factory from leaking into the next test.
    void TearDown() override
    {
        SetQuilmarAPClientBrokerFactory({});
        FContext->CloseAllSessions();
        TOxReposInfoSvcs::SetSecurityDescriptorFactory({});
    }

    // The session of FContext, used both for committing and for reading back, so the tests see the
    // updates made through that context.
    qint32 Session() { return FContext->GetSessionHandle(FInfoSvcs.get()); }

    // Builds a folder without reading it from the repository. The owner matters to the access
    // check, because an owner is treated differently from other users.
    IOxCvItemPtr NewItem(const QString& ownerId)
    {
        const IOxCvItemPtr item = FContext->CreateItem(FInfoSvcs.get(), OxItemTypeFolder);
        // The object has no stored row yet. Marking it as loaded keeps the accessors from trying
        // to fetch one.
        item->SetLoaded(true);
        item->SetId(NewGUIDString());
        item->NotifyChanged(OxChangeKindNew, true);
        item->SetOwnerId(ownerId);
        return item;
    }

    // Creates an entry and hangs it on the item. The sequence number decides the place in the
    // list, not the order of the calls, and nothing here checks it for duplicates.
    TEntryPtr AddEntry(const IOxCvItemPtr& item, quint8 mode, quint8 granteeType, const QString& grantee,
        quint32 permissions, qint32 seqNr)
    {
        auto entry = std::dynamic_pointer_cast<TOxCvAccessControlExtn>(
            FContext->CreateExtension(FInfoSvcs.get(), OxExtnTypeAccessControl));
        // Has to come before the setters for the same reason as in NewItem: an entry that is not
        // loaded looks for its row on first access, and there is none.
        entry->SetLoaded(true);
        entry->SetId(NewGUIDString());
        entry->SetCreatedTimestamp(NowUtc());
        entry->SetAccessMode(mode);
        entry->SetGranteeType(granteeType);
        entry->SetGranteeId(grantee);
        entry->SetPermissions(permissions);
        entry->SetSeqNr(seqNr);
        // The list shares the object with the caller, so later changes through the returned
        // pointer affect the item's entry too.
        item->GetExtensions().Add(entry);
        return entry;
    }

    // Entries reach the repository only with this call, so tests commit before they load a
    // descriptor or read rows.
    void Commit() { FInfoSvcs->CommitPendingUpdates(Session()); }

    std::shared_ptr<TServerAgent> FAgent;
    std::unique_ptr<TOxReposInfoSvcs> FInfoSvcs;
    std::unique_ptr<TOxAllRepositoriesContext> FContext;
    std::shared_ptr<TBrokerState> FState;
};

// The rights are single bits that can be combined: read is 1, write is 2 and delete is 8. The
// normalize test relies on these numbers in its expected strings.
constexpr quint32 R = OxAccessRead;
constexpr quint32 W = OxAccessWrite;
constexpr quint32 Del = OxAccessDelete;

// Entries are judged in sequence, and the first one that matches the user decides about a right.
// If "bob" asks for read and write (3), a leading deny of read ends the check with nothing
// granted, while a leading allow of 3 wins over a later deny. Only requested rights are reported:
// asking for write against an entry of 3 yields 2.
TEST_F(AccessControlTest, TheAccessCheck)
{
    struct TEntry {
        quint8 Mode;
        quint8 Type;
        const char* Grantee;
        quint32 Permissions;
    };
    // All items belong to "ann", so rows with her as the user test the owner rule. It covers read
    // and write even against a deny, but with entries present a delete needs an entry that allows
    // it.
    struct {
        const char* Name;
        QList<TEntry> Entries;
        const char* User;
        quint32 Requested;
        bool Expected;
        quint32 Granted;
    } cases[] = {
        { "owner reads and writes despite a deny", { { OxAccessModeDeny, OxGranteeUser, "ann", R | W } }, "ann", R | W,
            true, R | W },
        { "owner on an empty list gets everything", {}, "ann", OxAccessAll, true, OxAccessAll },
        { "owner asking to delete is judged by the list", { { OxAccessModeDeny, OxGranteeUser, "ann", R } }, "ann", Del,
            false, 0 },
        { "deny before allow",
            { { OxAccessModeDeny, OxGranteeUser, "bob", R }, { OxAccessModeAllow, OxGranteeUser, "bob", R | W } },
            "bob", R | W, false, 0 },
        { "allow before deny",
            { { OxAccessModeAllow, OxGranteeUser, "bob", R | W }, { OxAccessModeDeny, OxGranteeUser, "bob", R } },
            "bob", R | W, true, R | W },
        { "a partial grant is false", { { OxAccessModeAllow, OxGranteeUser, "bob", R } }, "bob", R | W, false, R },
        { "a group entry", { { OxAccessModeAllow, OxGranteeGroup, "staff", R | W } }, "bob", W, true, W },
        { "a group of which the user is no member", { { OxAccessModeAllow, OxGranteeGroup, "staff", R } }, "eve", R,
            false, 0 },
        { "a disabled group never matches", { { OxAccessModeAllow, OxGranteeGroup, "old", R } }, "eve", R, false, 0 },
        { "entries of other users do not count", { { OxAccessModeAllow, OxGranteeUser, "ann", R } }, "bob", R, false,
            0 },
        { "a disabled user gets nothing", { { OxAccessModeAllow, OxGranteeUser, "carl", R } }, "carl", R, false, 0 },
        { "an unknown user gets nothing", { { OxAccessModeAllow, OxGranteeUser, "zed", R } }, "zed", R, false, 0 },
        { "an administrator gets everything", { { OxAccessModeDeny, OxGranteeUser, "root", OxAccessAll } }, "root",
            OxAccessAll, true, OxAccessAll },
        { "a disabled administrator is denied", {}, "oldroot", R, false, 0 },
    };
    // One controller serves all cases, so an answer for one item must not influence the next.
    TOxCvAccessController controller(FContext.get(), FInfoSvcs.get());
    for (const auto& test : cases) {
        // A new item for each case keeps the entries of earlier cases out of the list.
        const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
        qint32 seqNr = 0;
        for (const TEntry& entry : test.Entries)
            AddEntry(item, entry.Mode, entry.Type, QLatin1String(entry.Grantee), entry.Permissions, ++seqNr);
        Commit();
        // Starts with bits that no case expects, so the comparison below fails if CheckAccess
        // leaves the variable alone on a refusal.
        quint32 granted = 0xFF;
        EXPECT_EQ(
            controller.CheckAccess(item->GetId(), QLatin1String(test.User), test.Requested, granted), test.Expected)
            << test.Name;
        EXPECT_EQ(granted, test.Granted) << test.Name;
    }
}

// Without a server there are no users to ask about, so neither the deny entry for "carl" nor an
// unknown name has any effect. The granted rights equal the requested ones, here delete and write,
// 8 + 2 = 10.
TEST_F(AccessControlTest, ALocalRepositoryGrantsEverything)
{
    FAgent->Server = false;
    // With no factory there is no broker, so the grant cannot come from a lookup.
    SetQuilmarAPClientBrokerFactory({});
    TOxCvAccessController controller(FContext.get(), FInfoSvcs.get());
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    AddEntry(item, OxAccessModeDeny, OxGranteeUser, QStringLiteral("carl"), OxAccessAll, 1);
    Commit();
    for (const char* user : { "carl", "nobody", "" }) {
        quint32 granted = 0;
        EXPECT_TRUE(controller.CheckAccess(item->GetId(), QLatin1String(user), Del | W, granted)) << user;
        EXPECT_EQ(granted, Del | W) << user;
    }
}

// Covers both ways to get no answer: a broker that throws and no broker at all. Even an
// administrator and the owner are refused, because their accounts cannot be confirmed.
TEST_F(AccessControlTest, WithoutAnAnswerFromTheAuthenticationServerAccessIsDenied)
{
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    AddEntry(item, OxAccessModeAllow, OxGranteeGroup, QStringLiteral("staff"), OxAccessAll, 1);
    Commit();
    quint32 granted = 0;
    {
        TOxCvAccessController controller(FContext.get(), FInfoSvcs.get());
        // Set after the controller exists, so the failure hits the lookups. The exception has to
        // be turned into a refusal inside CheckAccess; if it escaped, the test would fail.
        FState->Fail = true;
        EXPECT_FALSE(controller.CheckAccess(item->GetId(), QStringLiteral("root"), R, granted));
        EXPECT_EQ(granted, 0u);
        EXPECT_FALSE(controller.CheckAccess(item->GetId(), QStringLiteral("ann"), R, granted));
        FState->Fail = false;
    }
    // The first controller is gone by now. The second one is built without a factory and therefore
    // has no broker.
    SetQuilmarAPClientBrokerFactory({});
    TOxCvAccessController controller(FContext.get(), FInfoSvcs.get());
    EXPECT_EQ(controller.GetBroker(), nullptr);
    EXPECT_FALSE(controller.CheckAccess(item->GetId(), QStringLiteral("root"), R, granted));
    EXPECT_EQ(granted, 0u);
}

// The settings travel from the agent through the controller into the broker, whose setters leave
// them in the shared state.
TEST_F(AccessControlTest, ConnectAuthServerHandsTheServerSettingsToTheBroker)
{
    TOxCvAccessController controller(FContext.get(), FInfoSvcs.get());
    // An old connection that cannot be closed properly must not stop the new settings from being
    // handed over.
    FState->FailDisconnect = true;
    controller.ConnectAuthServer();
    EXPECT_EQ(FState->HostName, QStringLiteral("auth.example"));
    EXPECT_EQ(FState->Port, 4711);
    EXPECT_EQ(FState->UserName, QStringLiteral("svc"));
    EXPECT_EQ(FState->Password, QStringLiteral("secret"));
    // Proves that the disconnect was really attempted and its exception swallowed.
    EXPECT_EQ(FState->Disconnects, 1);
}

// The entries are added as 3, 1, 2 and have to come back as 1, 2, 3, so the list must follow the
// sequence numbers rather than the order of creation.
TEST_F(AccessControlTest, EntriesAreStoredAndLoadedInOrder)
{
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("u3"), R, 3);
    AddEntry(item, OxAccessModeDeny, OxGranteeGroup, QStringLiteral("g1"), W | Del, 1);
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("u2"), OxAccessAll, 2);
    Commit();
    // A second context did not create these entries, so the descriptor has to get them from the
    // repository.
    TOxAllRepositoriesContext other;
    TOxCvSecurityDescriptor descriptor(&other, FInfoSvcs.get());
    descriptor.SetItemId(item->GetId());
    descriptor.Load();
    TOxCvACL& list = descriptor.GetACL();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetEntry(0)->GetGranteeId(), QStringLiteral("g1"));
    EXPECT_EQ(list.GetEntry(0)->GetAccessMode(), OxAccessModeDeny);
    EXPECT_EQ(list.GetEntry(0)->GetPermissions(), W | Del);
    EXPECT_EQ(list.GetEntry(1)->GetGranteeId(), QStringLiteral("u2"));
    EXPECT_EQ(list.GetEntry(2)->GetSeqNr(), 3);
    // TearDown closes only the sessions of FContext, so this context has to close its own.
    other.CloseAllSessions();

    // Missing services raise an error on Load, not in the constructor.
    TOxCvSecurityDescriptor unassigned(FContext.get(), nullptr);
    ExpectRepositoryError(
        [&] { unassigned.Load(); }, reSystemError, QStringLiteral("TOxCvSecurityDescriptor: InfoSvcs is unassigned"));
    // An item id without entries, even one the repository does not know, gives an empty list and
    // no error.
    TOxCvSecurityDescriptor missing(FContext.get(), FInfoSvcs.get());
    missing.SetItemId(NewGUIDString());
    missing.Load();
    EXPECT_EQ(missing.GetACL().GetCount(), 0);
}

// The five entries shrink to four: the two allow entries for "a" become one with 1 | 2 = 3. Deny
// entries move ahead of allow entries so that a grant cannot hide a refusal, and within each kind
// the entry with the higher number comes first here, "d" (5) before "b" (2).
TEST_F(AccessControlTest, NormalizeMergesAndPutsDenyEntriesFirst)
{
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("a"), R, 1);
    AddEntry(item, OxAccessModeDeny, OxGranteeUser, QStringLiteral("b"), W, 2);
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("a"), W, 3);
    const TEntryPtr merged = AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("c"), R, 4);
    AddEntry(item, OxAccessModeDeny, OxGranteeGroup, QStringLiteral("d"), Del, 5);
    Commit();
    TOxCvSecurityDescriptor descriptor(FContext.get(), FInfoSvcs.get());
    descriptor.SetItemId(item->GetId());
    descriptor.Load();
    descriptor.Normalize();
    TOxCvACL& list = descriptor.GetACL();
    ASSERT_EQ(list.GetCount(), 4);
    QStringList order;
    for (int i = 0; i < list.GetCount(); ++i) {
        // Makes one short string per entry from the mode, the grantee and the rights, for example
        // "-d:8" for a deny of delete to "d".
        order << QStringLiteral("%1%2:%3").arg(list.GetEntry(i)->GetAccessMode() == OxAccessModeDeny ? "-" : "+",
            list.GetEntry(i)->GetGranteeId(), QString::number(list.GetEntry(i)->GetPermissions()));
        // The numbers are given out anew without gaps, starting at 1.
        EXPECT_EQ(list.GetEntry(i)->GetSeqNr(), i + 1);
    }
    EXPECT_EQ(order,
        (QStringList {
            QStringLiteral("-d:8"), QStringLiteral("-b:2"), QStringLiteral("+c:1"), QStringLiteral("+a:3") }));
    Commit();
    QStringList ids;
    // Reads the ids from the services rather than the list, which shows that the entry merged away
    // is erased from the item as well.
    FInfoSvcs->GetItemExtnIds(Session(), item->GetId(), ids, true);
    EXPECT_EQ(ids.size(), 4);
    Q_UNUSED(merged);

    // Two allow entries of one user make one entry with both rights.
    const IOxCvItemPtr second = NewItem(QStringLiteral("ann"));
    AddEntry(second, OxAccessModeAllow, OxGranteeUser, QStringLiteral("a"), R, 1);
    AddEntry(second, OxAccessModeAllow, OxGranteeUser, QStringLiteral("a"), W, 2);
    Commit();
    TOxCvSecurityDescriptor pair(FContext.get(), FInfoSvcs.get());
    pair.SetItemId(second->GetId());
    pair.Load();
    pair.Normalize();
    ASSERT_EQ(pair.GetACL().GetCount(), 1);
    EXPECT_EQ(pair.GetACL().GetEntry(0)->GetPermissions(), R | W);
    EXPECT_EQ(pair.GetACL().GetEntry(0)->GetSeqNr(), 1);
}

// The stream is a snapshot of the whole list. Reading it has to undo changed values, remove
// entries added since and carry both through to the repository.
TEST_F(AccessControlTest, RestoringFromAStreamPutsTheEntriesBack)
{
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("a"), R, 1);
    AddEntry(item, OxAccessModeDeny, OxGranteeUser, QStringLiteral("b"), W, 2);
    const IOxCvItemPtr bare = NewItem(QStringLiteral("ann"));
    Commit();

    TOxCvSecurityDescriptor descriptor(FContext.get(), FInfoSvcs.get());
    descriptor.SetItemId(item->GetId());
    descriptor.Load();
    TOxMemoryStream before;
    descriptor.WriteToStream(before);

    descriptor.GetACL().GetEntry(0)->SetPermissions(OxAccessAll);
    // The new entry goes into the item's extensions and into the descriptor's list, since the
    // descriptor was loaded before it existed.
    descriptor.GetACL().Add(AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("c"), R, 3));
    Commit();

    // Writing leaves the position at the end, so it has to go back to the start before reading.
    before.SetPosition(0);
    descriptor.ReadFromStream(before);
    Commit();
    QStringList ids;
    FInfoSvcs->GetItemExtnIds(Session(), item->GetId(), ids, true);
    EXPECT_EQ(ids.size(), 2);
    ASSERT_EQ(descriptor.GetACL().GetCount(), 2);
    EXPECT_EQ(descriptor.GetACL().GetEntry(0)->GetPermissions(), R);
    // The raw row shows that the old rights were written back to storage and not just to the
    // object in memory.
    TOxAccessControlExtnRec row;
    ASSERT_TRUE(FAgent->ReadAccessControlExtnRec(
        Session(), OxAccessControlExtension(*descriptor.GetACL().GetEntry(0)).GetId(), row));
    EXPECT_EQ(row.Permissions, qint32(R));

    // A stream taken while the item had no entries erases them all.
    TOxCvSecurityDescriptor empty(FContext.get(), FInfoSvcs.get());
    empty.SetItemId(bare->GetId());
    empty.Load();
    TOxMemoryStream none;
    empty.WriteToStream(none);
    none.SetPosition(0);
    descriptor.ReadFromStream(none);
    Commit();
    EXPECT_EQ(descriptor.GetACL().GetCount(), 0);
    // The stream also carries the item id, so the descriptor now belongs to the other item. The
    // erased entries are nevertheless those of the item it held before.
    EXPECT_EQ(descriptor.GetItemId(), bare->GetId());
    // The list still holds the ids from the check above, which must not be mistaken for a new
    // result.
    ids.clear();
    FInfoSvcs->GetItemExtnIds(Session(), item->GetId(), ids, true);
    EXPECT_TRUE(ids.isEmpty());
}

// Assign copies the entries as separate objects with the same ids, while EraseAll removes them
// from the list and, after a commit, from the item.
TEST_F(AccessControlTest, EraseAllAndAssign)
{
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("a"), R, 1);
    AddEntry(item, OxAccessModeAllow, OxGranteeUser, QStringLiteral("b"), W, 2);
    Commit();
    TOxCvSecurityDescriptor descriptor(FContext.get(), FInfoSvcs.get());
    descriptor.SetItemId(item->GetId());
    descriptor.Load();

    // The target has neither a context nor services of its own, and Assign still has to fill it.
    TOxCvSecurityDescriptor copy(nullptr, nullptr);
    copy.Assign(descriptor);
    EXPECT_EQ(copy.GetItemId(), item->GetId());
    ASSERT_EQ(copy.GetACL().GetCount(), 2);
    // Different objects, so a change to the copy's entry does not alter the original's.
    EXPECT_NE(copy.GetACL().GetEntry(0).get(), descriptor.GetACL().GetEntry(0).get());
    EXPECT_EQ(OxAccessControlExtension(*copy.GetACL().GetEntry(1)).GetId(),
        OxAccessControlExtension(*descriptor.GetACL().GetEntry(1)).GetId());

    descriptor.EraseAll();
    EXPECT_EQ(descriptor.GetACL().GetCount(), 0);
    Commit();
    QStringList ids;
    FInfoSvcs->GetItemExtnIds(Session(), item->GetId(), ids, true);
    EXPECT_TRUE(ids.isEmpty());
}

// Checks a single entry without a descriptor: its stream, the refusal to copy from another kind of
// extension, and a row that has vanished.
TEST_F(AccessControlTest, EntryStreamCopyAndMissingRow)
{
    const IOxCvItemPtr item = NewItem(QStringLiteral("ann"));
    // The highest bit is set on purpose. Taken as a signed 32-bit number this is -16, so the test
    // notices if the rights do not come back as the same unsigned value.
    const TEntryPtr entry = AddEntry(item, OxAccessModeAllow, OxGranteeGroup, QStringLiteral("g"), 0xFFFFFFF0u, 7);
    Commit();
    TOxMemoryStream stream;
    entry->WriteAllToStream(stream);
    stream.SetPosition(0);
    // Gets neither an id nor a loaded mark, so its values can come only from the stream.
    auto restored = std::make_shared<TOxCvAccessControlExtn>(FContext.get(), FInfoSvcs.get());
    restored->ReadAllFromStream(stream);
    EXPECT_EQ(restored->GetPermissions(), 0xFFFFFFF0u);
    EXPECT_EQ(restored->GetSeqNr(), 7);
    EXPECT_EQ(restored->GetGranteeType(), OxGranteeGroup);

    // A lock is an extension too, but has no access control fields to copy.
    RegisterMemTestExtnClass(OxExtnTypeLock);
    const IOxCvExtensionPtr lock = FContext->CreateExtension(FInfoSvcs.get(), OxExtnTypeLock);
    lock->SetLoaded(true);
    ExpectRepositoryError([&] { restored->CopyFields(*lock, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying Access Control Extension. Source is invalid."));

    // Removes the row behind the back of the services, while the id stays known to the test.
    FAgent->DeleteAccessControlExtnRec(Session(), entry->GetId());
    auto orphan = std::make_shared<TOxCvAccessControlExtn>(FContext.get(), FInfoSvcs.get());
    // Setting the id does not touch the repository. The row is looked up by the first getter, and
    // that is where the error appears.
    orphan->SetId(entry->GetId());
    ExpectRepositoryError([&] { orphan->GetGranteeId(); }, reNotFound,
        QStringLiteral("Error loading Access Control Extension \"%1\": Not found.").arg(entry->GetId()));
}

} // namespace
