// Every operation that reads or changes data, sent by a raw client that
// skips the program's own checks, against the rights of the sender on the
// item the data belongs to.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvProtocol.h"
#include "OxUQMTLSIOHandlerClient.h"
#include "OxUToolsDate.h"
#include "support/OxServersTestSupport.h"

#include <QDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Every call yields a fresh id in braces and upper case. The tests compare ids as plain strings,
// through contains, == and startsWith, so the ids they write have to keep one form. A fresh id
// also makes a write concern a record that did not exist before, unless a test reuses an id on
// purpose.
QString NewId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// What a principal's request came to: done (a read that shows the item's
// data), refused (access denied), hidden (a read that answered without the
// item's data), or another result.
constexpr qint32 Done = 0;
constexpr qint32 Refused = OxCvResultAccessDenied;
// This value is the tests' own verdict and not a result code read from the server. It differs from
// the -1 that Call gives when nothing came back, so a broken exchange cannot be counted as a read
// that hid its data.
constexpr qint32 Hidden = -2;

// One signed-in principal. The unique client makes it movable but not copyable, which is why SetUp
// moves it into the vector and the rest of the code passes it by reference. Session accompanies
// every request and tells the server who is asking.
struct TWho {
    const char* Name;
    std::unique_ptr<TOxRawQMTLClient> Client;
    QByteArray Session;
    QString UserId;
};

// Sends one operation through the raw client and returns the server's result code, or -1 when the
// exchange itself did not complete. The operation is a template argument, so the types of its
// request and answer are checked at compile time and a braced list at the call site can fill the
// request.
template <TOxCvOp Op>
qint32 Call(TWho& who, typename TOxCvShape<Op>::Request request, typename TOxCvShape<Op>::Answer* answer = nullptr)
{
    TOxMemoryStream out;
    OxCvWriteRequest<Op>(out, request);
    QByteArray body;
    if (who.Client->Send(qtcRequest, QByteArray(out.Memory(), out.GetSize()), who.Session, &body) != qtcDone)
        return -1;
    TOxMemoryStream in;
    in.WriteBuffer(body);
    // The reader has to start at the first byte of the body, because the result code stands there,
    // ahead of the answer's own fields.
    in.SetPosition(0);
    TOxCvFieldReader reader(in, QStringLiteral("server"));
    // The start value of -1 stands for no result, so it matches neither Done, Refused nor Hidden
    // if the field is not filled.
    qint32 result = -1;
    reader.Field(result);
    // The answer's fields follow the result code in the same stream and are read only after an Ok.
    // With any other result the caller's answer keeps what it held before, so callers look at the
    // result first.
    if (result == OxCvResultOk && answer)
        OxCvReadAnswer<Op>(in, QStringLiteral("server"), *answer);
    return result;
}

// A read: done when it answers and shows what it should, hidden when it
// answers without it.
template <TOxCvOp Op, class Shows> qint32 Read(TWho& who, typename TOxCvShape<Op>::Request request, Shows shows)
{
    typename TOxCvShape<Op>::Answer answer {};
    const qint32 result = Call<Op>(who, request, &answer);
    // Refusals and failures pass through unchanged, and the predicate sees only an answer that was
    // really read. Example: a listing that succeeds but lacks the id gives Hidden, while a listing
    // that is denied gives Refused.
    if (result != Done)
        return result;
    return shows(answer) ? Done : Hidden;
}

// Serves the operations whose request is a single id and whose answer carries a Found flag. A
// record reported as not found becomes Hidden, which is how a principal without the read right may
// be answered.
template <TOxCvOp Op> qint32 Found(TWho& who, const QString& id)
{
    return Read<Op>(who, { id }, [](const auto& answer) { return answer.Found; });
}

template <class List> bool Holds(const List& list, const QString& id)
{
    return list.Value.contains(id);
}

template <TOxCvOp Op> typename TOxCvShape<Op>::Request Chunk()
{
    auto request = OxCvChunkRequest(Op);
    // The limit has to exceed the rows a listing can hold when it is asked for. The big test
    // builds its data once and then again for 14 committing rows times 7 principals, so up to 99
    // pages exist by the time the listing rows run, well below 1000.
    request.Count = 1000;
    return request;
}

// Who may do it.
enum TNeeds { nAnyone, nRead, nWrite, nCreate, nDelete, nSecurity, nAdministrator };

// Starts a server and signs in seven principals, and offers helpers that let the administrator
// create data for them. A principal is known by its index in FWho: 0 administrator, 1 owner, 2
// reader, 3 writer, 4 creator, 5 deleter, 6 nobody. May, OwnedItem, the lists of allowed indexes
// and direct uses such as FWho[6] all rest on that order, so a new principal belongs at the end.
class QuilmarRSRightsTest : public ::testing::Test {
protected:
    // The position in this list is the index into FWho, and names in SetUp has to stay in step
    // with it, entry for entry.
    static QStringList Users() { return { "alice", "olga", "rita", "wade", "cora", "dale", "nora" }; }

    QuilmarRSRightsTest()
        : FRS(Users(), { QStringLiteral("alice") })
    {
    }

    // Each user signs in through a client of his own, then asks the server for his user id,
    // because owners and grantees are written as ids and not as names. Nothing is created here, so
    // each test starts from the repository as the server set it up.
    void SetUp() override
    {
        ASSERT_TRUE(FRS.IsRunning()) << FRS.ErrorText().toStdString();
        for (const QString& user : Users()) {
            // Name stays null until the loop at the end of SetUp, so the messages inside this loop
            // print the user's name instead.
            TWho who { nullptr, nullptr, {}, {} };
            who.Client = FRS.Client(user, who.Session);
            ASSERT_FALSE(who.Session.isEmpty()) << user.toStdString();
            TOxCvShape<TOxCvOp::UserId>::Answer id;
            ASSERT_EQ(Call<TOxCvOp::UserId>(who, {}, &id), 0);
            who.UserId = id.Value;
            FWho.push_back(std::move(who));
        }
        static const char* const names[]
            = { "administrator", "owner", "reader", "writer", "creator", "deleter", "nobody" };
        // Runs over FWho and indexes names with the same i, so names needs at least as many
        // entries as there are users: seven of each.
        for (size_t i = 0; i < FWho.size(); ++i)
            FWho[i].Name = names[i];
    }

    TWho& Admin() { return FWho[0]; }
    TWho& Owner() { return FWho[1]; }

    // Whether the principal (an index into FWho) may do what needs this.
    static bool May(TNeeds needs, size_t who)
    {
        // Every right stands alone: the writer may not read and the reader may not write. The
        // owner reads, writes and changes the access list without an entry of his own, but neither
        // creates under the item nor deletes it. For example, May(nDelete, 1) is false and
        // May(nDelete, 5) is true.
        switch (needs) {
        case nAnyone:
            return true;
        case nRead:
            return who == 0 || who == 1 || who == 2;
        case nWrite:
            return who == 0 || who == 1 || who == 3;
        case nCreate:
            return who == 0 || who == 4;
        case nDelete:
            return who == 0 || who == 5;
        case nSecurity:
            return who == 0 || who == 1;
        case nAdministrator:
            return who == 0;
        }
        // Reached only by a value outside the enumerators, which then permits nobody.
        return false;
    }

    // For setup steps that have to succeed. The assertion returns from this helper alone, so a
    // failed step is reported with its label and the calling test goes on to its next line.
    void Ok(qint32 result, const char* what) { ASSERT_EQ(result, 0) << what; }

    // An access entry of an item for a user.
    QString Allow(const QString& itemId, const QString& userId, quint32 rights, qint32 seqNr)
    {
        // An access entry is two records under one id: the extension, which ties the id to the
        // item, and the entry, which says who may do what. Both are written as the administrator,
        // so the rights under test play no part in the setup. EXPECT is used since a function that
        // returns a value cannot hold ASSERT.
        TOxCvExtensionRec extension;
        extension.Id = NewId();
        extension.ItemId = itemId;
        extension.ExtnType = OxExtnTypeAccessControl;
        TOxAccessControlExtnRec entry;
        entry.ExtnId = extension.Id;
        entry.AccessMode = OxAccessModeAllow;
        entry.GranteeType = 1;
        entry.GranteeId = userId;
        entry.Permissions = qint32(rights);
        entry.SeqNr = seqNr;
        EXPECT_EQ(Call<TOxCvOp::WriteExtensionRec>(Admin(), { extension }), 0);
        EXPECT_EQ(Call<TOxCvOp::WriteAccessControlExtnRec>(Admin(), { entry }), 0);
        return extension.Id;
    }

    QString Extension(const QString& itemId, quint8 kind)
    {
        // Writes only the general extension record. The record that belongs to the kind, such as a
        // lock or a recurrence, is written by the caller under the id returned here.
        TOxCvExtensionRec extension;
        extension.Id = NewId();
        extension.ItemId = itemId;
        extension.ExtnType = kind;
        EXPECT_EQ(Call<TOxCvOp::WriteExtensionRec>(Admin(), { extension }), 0);
        return extension.Id;
    }

    // An item of the owner's under a parent, with the reader, writer,
    // creator and deleter each holding one right on it.
    QString OwnedItem(const QString& parent, quint8 type, QString& relship)
    {
        // Writes the item first, then the relationship that holds it under the parent, then its
        // access entries. The administrator does the writing although the item names the owner, so
        // the caller needs no rights of the owner for it. Callers run this inside a transaction,
        // so that the item appears with its entries and not before them.
        TOxCvItemRec item;
        item.Id = NewId();
        item.ItemType = type;
        item.OwnerId = Owner().UserId;
        item.Descrip = QStringLiteral("olga's private page");
        item.Category = QStringLiteral("Confidential");
        EXPECT_EQ(Call<TOxCvOp::WriteItemRec>(Admin(), { item }), 0);
        TOxCvRelshipRec held;
        // The relationship's id goes back through the reference parameter, since the return value
        // is taken by the item's id. Tests need both: one names the item, the other its place
        // under the parent.
        held.Id = relship = NewId();
        held.FromItem.EntityId = parent;
        held.ToItem.EntityId = item.Id;
        held.Caption = QStringLiteral("private");
        EXPECT_EQ(Call<TOxCvOp::WriteRelshipRec>(Admin(), { held }), 0);
        // The rights line up with FWho[2] to FWho[5]: i = 0 gives the reader OxAccessRead with
        // sequence number 1, and i = 3 gives the deleter OxAccessDelete with number 4. The
        // administrator, the owner and nobody get no entry. FAcl is overwritten each time round,
        // so after a call it names the deleter's entry on the item just made, until the next call.
        const quint32 rights[] = { OxAccessRead, OxAccessWrite, OxAccessCreate, OxAccessDelete };
        for (int i = 0; i < 4; ++i)
            FAcl = Allow(item.Id, FWho[size_t(2 + i)].UserId, rights[i], i + 1);
        return item.Id;
    }

    // A folder under the root that every principal may read.
    QString SharedFolder()
    {
        // The folder belongs to the administrator, and each of the seven principals gets a read
        // entry, numbered 1 to 7. Listing it is therefore open to them all, and whatever is absent
        // from an answer was left out because of the child's rights and not the folder's.
        TOxCvItemRec item;
        item.Id = NewId();
        item.ItemType = OxItemTypeFolder;
        item.OwnerId = Admin().UserId;
        item.Descrip = QStringLiteral("shared");
        EXPECT_EQ(Call<TOxCvOp::WriteItemRec>(Admin(), { item }), 0);
        TOxCvRelshipRec held;
        held.Id = NewId();
        held.FromItem.EntityId = QString(OxRootItemId);
        held.ToItem.EntityId = item.Id;
        held.Caption = QStringLiteral("shared");
        EXPECT_EQ(Call<TOxCvOp::WriteRelshipRec>(Admin(), { held }), 0);
        qint32 seqNr = 0;
        for (const TWho& who : FWho)
            Allow(item.Id, who.UserId, OxAccessRead, ++seqNr);
        return item.Id;
    }

    // What each principal's counts come to before the private item exists.
    struct TCounts {
        // A set of counts as one principal sees them. The rows that test counts pick a member
        // through a pointer to member, so one comparison serves all five.
        qint32 Items = 0, Documents = 0, Tasks = 0, Highlights = 0, Pages = 0;
    };
    TCounts Counts(TWho& who)
    {
        TCounts counts;
        TOxCvValue<qint32> value;
        // All five calls fill the same value. The Call is the argument of count, so it has
        // finished before the body reads value. A call that does not succeed gives -1 instead of
        // the number left there by the call before it.
        const auto count = [&](qint32 result) { return result == 0 ? value.Value : -1; };
        counts.Items = count(Call<TOxCvOp::GetItemCount>(who, { false }, &value));
        counts.Documents = count(Call<TOxCvOp::GetItemCount>(who, { true }, &value));
        counts.Tasks = count(Call<TOxCvOp::GetTaskCount>(who, {}, &value));
        counts.Highlights = count(Call<TOxCvOp::GetHighlightCount>(who, {}, &value));
        counts.Pages = count(Call<TOxCvOp::GetHighlightedDocCount>(who, {}, &value));
        return counts;
    }

    // Declared before FWho, so it is destroyed after it: members go in reverse order, and the
    // clients are gone before the fixture that runs their server is taken down.
    TOxRSFixture FRS;
    std::vector<TWho> FWho;
    QString FAcl;
};

// Runs the same table of operations twice, on a fixture of its own each time. The parameter
// becomes the server's AlwaysHoldWrites and appears in the test's name as Held or AsTheyCome.
class QuilmarRSRightsHeldTest : public QuilmarRSRightsTest, public ::testing::WithParamInterface<bool> { };

INSTANTIATE_TEST_SUITE_P(WritesAsTheyComeOrHeld, QuilmarRSRightsHeldTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Held" : "AsTheyCome"; });

// Sets up data with known rights, lists the operations as rows that state which right they need,
// then runs every row as every principal in a transaction. The outcome is compared with May. A new
// operation needs only a new row, and perhaps a record in build() for it to act on.
TEST_P(QuilmarRSRightsHeldTest, EveryOperationAsEachPrincipal)
{
    // A folder everyone reads, holding one private item: its listings name
    // the item only to those who may read it.
    QString heldP;
    // The folder and its private note are committed before the counts are taken, so they already
    // belong to the base figures. A later rise in a count then comes from what build() adds.
    Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
    const QString shared = SharedFolder();
    OwnedItem(shared, OxItemTypeNote, heldP);
    Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");

    // Filled in the order of FWho, because the count rows find a principal's base figures by his
    // index there.
    std::vector<TCounts> before;
    for (TWho& who : FWho)
        before.push_back(Counts(who));

    // The owner's page T under the root, its child C (the same entries, as
    // the program copies them), every record an item can have, each kind of
    // extension, and the page's highlights.
    // Rebuilt for a row whose changes are committed, so that every
    // principal meets the same data.
    QString url, heldT, heldC, t, c, tAcl, setId, setExtn, valueExtn, lockExtn, keywordExtn, recurrenceExtn;
    // These variables stand outside build() because the rows capture them by reference. Each build
    // assigns new ids to the same variables, and a row run afterwards acts on the latest data
    // without being made again. They have to outlive the rows.
    TOxCvFileItemRec file;
    TOxCvDocBaseItemRec doc;
    TOxCvDiscPostingRec posting;
    TOxItemCAttribValueExtnRec value;
    TOxLockExtnRec lock;
    TOxCvRecurrenceExtnRec recurrence;
    TOxCvValue<qint32> keyword, pageId, fieldId;
    TOxCvRelshipRec link, relshipChange;
    TOxCvAssociationRec association;
    TOxCvTrashRelshipRec trash;
    TOxHighlightRec highlight;
    TOxDynSiteParamRec siteParam;
    TOxHighlightedDocRec page;
    TOxReferenceFormatFieldRec field;
    TOxCvItemRec itemChange;
    TOxCvExtensionRec keywordExtnChange, aclExtnChange, lockExtnChange;
    int built = 0;
    const auto build = [&] {
        // The number goes into the address, the message id, the keyword and the site parameter's
        // address, which are looked up by their text. The second build makes page2, so a search
        // for its address cannot be satisfied by the page of the first.
        ++built;
        url = QStringLiteral("http://private.example/page%1").arg(built);
        // The whole set is written by the administrator in one transaction, so the items, their
        // records and their entries become visible to the other principals together.
        Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
        t = OwnedItem(QString(OxRootItemId), OxItemTypeFile, heldT);
        c = OwnedItem(t, OxItemTypeNote, heldC);
        tAcl = FAcl;
        // Like the records below, this variable still holds the values of the previous build, so
        // it is emptied before it is filled.
        file = {};
        file.Id = t;
        file.Url = url;
        Ok(Call<TOxCvOp::WriteFileItemRec>(Admin(), { file }), "file");
        Ok(Call<TOxCvOp::SetItemCategories>(Admin(), { t, { "Confidential" } }), "categories");
        doc = {};
        doc.Id = t;
        Ok(Call<TOxCvOp::WriteDocBaseItemRec>(Admin(), { doc }), "doc");
        // Stamps the page's id on a default record and returns it. The one item thus carries a
        // record of each kind regardless of its own type, so every kind of record can be tested
        // against a single set of access entries.
        const auto withId = [&](auto rec) {
            rec.Id = t;
            return rec;
        };
        Ok(Call<TOxCvOp::WriteNoteRec>(Admin(), { withId(TOxCvNoteItemRec {}) }), "note");
        Ok(Call<TOxCvOp::WriteEmailRec>(Admin(), { withId(TOxCvEmailItemRec {}) }), "email");
        Ok(Call<TOxCvOp::WriteTaskRec>(Admin(), { withId(TOxCvTaskRec {}) }), "task");
        Ok(Call<TOxCvOp::WriteAlarmRec>(Admin(), { withId(TOxCvAlarmRec {}) }), "alarm");
        Ok(Call<TOxCvOp::WriteDiscServerRec>(Admin(), { withId(TOxCvDiscServerRec {}) }), "server");
        Ok(Call<TOxCvOp::WriteDiscGroupRec>(Admin(), { withId(TOxCvDiscGroupRec {}) }), "group");
        posting = {};
        posting.Id = t;
        posting.MsgId = QStringLiteral("<private%1@example>").arg(built);
        Ok(Call<TOxCvOp::WriteDiscPostingRec>(Admin(), { posting }), "posting");
        Ok(Call<TOxCvOp::WriteSearchItemRec>(Admin(), { withId(TOxCvSearchItemRec {}) }), "search");
        Ok(Call<TOxCvOp::WriteDirWatcherRec>(Admin(), { withId(TOxCvDirWatcherItemRec {}) }), "watcher");
        Ok(Call<TOxCvOp::WriteLocalRepositoryRec>(Admin(), { withId(TOxCvLocalRepositoryItemRec {}) }), "local");
        Ok(Call<TOxCvOp::WriteServerRepositoryRec>(Admin(), { withId(TOxCvServerRepositoryItemRec {}) }), "server");
        Ok(Call<TOxCvOp::WriteCAttribTypeRec>(Admin(), { withId(TOxCAttribTypeItemRec {}) }), "attribute type");
        // A made-up id with no item behind it. The row that looks for items with a set finds the
        // page through this id, so it has to be new in each build.
        setId = NewId();
        setExtn = Extension(t, OxExtnTypeCAttribSetType);
        Ok(Call<TOxCvOp::WriteCAttribSetTypeExtnRec>(Admin(), { { setExtn, setId } }), "set");
        valueExtn = Extension(t, OxExtnTypeCAttribValue);
        value = {};
        value.ExtnId = valueExtn;
        // The page serves as its own attribute type, since the record of that kind was written for
        // it just above.
        value.TypeId = t;
        Ok(Call<TOxCvOp::StoreItemCAttribValueExtn>(Admin(), { value }), "value");
        lockExtn = Extension(t, OxExtnTypeLock);
        lock = {};
        lock.ExtnId = lockExtn;
        // The lock belongs to the owner and not to the administrator who writes it. The lock rows
        // depend on that: the writer has the write right on the page but is not the holder.
        lock.UserId = Owner().UserId;
        lock.UserName = QStringLiteral("olga");
        Ok(Call<TOxCvOp::WriteLockExtnRec>(Admin(), { lock }), "lock");
        keyword = {};
        // The record goes in with id 0, and the id that the server gave it comes back in keyword,
        // for the rows that read, rename or delete it and for the keyword extension below.
        Ok(Call<TOxCvOp::WriteKeywordIndexRec>(
               Admin(), { TOxKeywordIndexRec { 0, QStringLiteral("privateword%1").arg(built) } }, &keyword),
            "keyword");
        siteParam = { NewId(), QStringLiteral("http://site%1.example/").arg(built), QStringLiteral("id") };
        Ok(Call<TOxCvOp::WriteDynSiteParamRec>(Admin(), { siteParam }), "site parameter");
        keywordExtn = Extension(t, OxExtnTypeKeyword);
        Ok(Call<TOxCvOp::WriteKeywordExtnRec>(Admin(), { { keywordExtn, keyword.Value } }), "keyword extension");
        recurrenceExtn = Extension(t, OxExtnTypeRecurrence);
        recurrence = {};
        recurrence.ExtnId = recurrenceExtn;
        Ok(Call<TOxCvOp::WriteRecurrenceExtnRec>(Admin(), { recurrence }), "recurrence");
        // A second relationship from the page to its child, besides heldC, which holds the child
        // in place. The association and the trash record are written under this id, so they can be
        // changed while heldC stays as it is.
        link = {};
        link.Id = NewId();
        link.RelationshipType = 1;
        link.RelationshipNature = 2;
        link.FromItem.EntityId = t;
        link.ToItem.EntityId = c;
        Ok(Call<TOxCvOp::WriteRelshipRec>(Admin(), { link }), "association relationship");
        association = {};
        association.Id = link.Id;
        Ok(Call<TOxCvOp::WriteAssociationRec>(Admin(), { association }), "association");
        trash = {};
        trash.Id = link.Id;
        Ok(Call<TOxCvOp::WriteTrashRelshipRec>(Admin(), { trash }), "trash");
        highlight = {};
        highlight.HltId = NewId();
        // The highlight carries no item id. The shared address is what connects it, and the stored
        // page below, to the file record of the page, so the three addresses have to agree.
        highlight.URL = url;
        highlight.AnnotText = QStringLiteral("olga's note");
        Ok(Call<TOxCvOp::WriteHighlightRec>(Admin(), { highlight }), "highlight");
        page = {};
        page.URL = url;
        page.PageContent = QStringLiteral("olga's page content");
        // The server chooses the page's number and answers with it here, while the record in page
        // keeps its default number. A row that changes the stored page therefore sets DocId from
        // this value first.
        pageId = {};
        Ok(Call<TOxCvOp::WriteHighlightedDocRec>(Admin(), { page }, &pageId), "page");
        field = {};
        field.FormatId = t;
        fieldId = {};
        Ok(Call<TOxCvOp::WriteReferenceFormatFieldRec>(Admin(), { field }, &fieldId), "field");
        Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");

        {
            // The changes start from what the server stores and alter one field each. Above all
            // the owner stays the same: a write that changes the owner needs more than the write
            // right, as the row that gives the item away shows.
            TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
            Ok(Call<TOxCvOp::ReadItemRec>(Admin(), { t }, &read), "item");
            itemChange = read.Rec;
            itemChange.Descrip = QStringLiteral("changed");
            TOxCvShape<TOxCvOp::ReadRelshipRec>::Answer held;
            Ok(Call<TOxCvOp::ReadRelshipRec>(Admin(), { heldC }, &held), "held");
            relshipChange = held.Rec;
            relshipChange.Caption = QStringLiteral("renamed");
        }
        keywordExtnChange = { keywordExtn, t, OxExtnTypeKeyword, {}, NowUtc() };
        aclExtnChange = { tAcl, t, OxExtnTypeAccessControl, {}, NowUtc() };
        lockExtnChange = { lockExtn, t, OxExtnTypeLock, {}, NowUtc() };
    };
    // The first data have to exist before the loop, because a row that does not commit builds
    // nothing itself and uses what the last build left.
    build();

    // Makes a predicate that is true when the answer exceeds the base count. With a base of 3, an
    // answer of 5 gives Done and an answer of 3 gives Hidden. The counts are copied into the
    // predicate, so it does not depend on the argument's lifetime.
    const auto after = [](const TCounts& counts, qint32 TCounts::*which) {
        return [=](const TOxCvValue<qint32>& answer) { return answer.Value > counts.*which; };
    };
    // Does for the rows what withId does inside build(). It reads t when the row runs, so the
    // record is stamped with the id of the latest build.
    const auto changed = [&](auto rec) {
        rec.Id = t;
        return rec;
    };
    // A row that commits what passed meets fresh data for each principal:
    // taking an item's parts under the delete right alone passes until the
    // commit, which refuses it unless the item goes too.
    struct TRow {
        // What labels the failure messages, Needs is the argument for May, and Run performs the
        // operation as the principal it is given and returns Done, Refused, Hidden or another
        // result.
        const char* What;
        TNeeds Needs;
        std::function<qint32(TWho&)> Run;
        // When false, the loop rolls the row back even if it passed, so the next principal and the
        // next row meet unchanged data. When true, the verdict includes the commit, at the price
        // of a build for each principal.
        bool Commits = false;
    };
    // The lambdas capture by reference and run only in the loop below, so ids, numbers and
    // addresses are read at that time. The order of the rows matters little, since each is rolled
    // back or given its own data, but committing rows leave more items behind for those after
    // them.
    const std::vector<TRow> rows {
        // Nothing of the item.
        { "service information", nAnyone, [&](TWho& w) { return Call<TOxCvOp::ServiceInfo>(w, {}); } },
        { "root id", nAnyone, [&](TWho& w) { return Call<TOxCvOp::GetRootItemId>(w, {}); } },
        { "refresh", nAnyone, [&](TWho& w) { return Call<TOxCvOp::RefreshDatasets>(w, {}); } },
        { "pending index requests", nAnyone,
            [&](TWho& w) { return Call<TOxCvOp::GetNumPendingIndexServiceReqs>(w, {}); } },
        { "categories", nAnyone, [&](TWho& w) { return Call<TOxCvOp::GetCategories>(w, {}); } },
        { "association captions", nAnyone, [&](TWho& w) { return Call<TOxCvOp::GetAssnCaptions>(w, {}); } },
        { "site parameters", nAnyone, [&](TWho& w) { return Call<TOxCvOp::ReadDynSiteParamRecs>(w, {}); } },
        { "keyword count", nAnyone, [&](TWho& w) { return Call<TOxCvOp::GetQuickFileKeywordCount>(w, {}); } },
        { "keyword chunk", nAnyone, [&](TWho& w) { return Call<TOxCvOp::GetQuickFileKeywords>(w, { 0 }); } },
        { "keyword record", nAnyone,
            [&](TWho& w) { return Call<TOxCvOp::ReadKeywordIndexRec>(w, { keyword.Value }); } },
        { "keyword path", nAnyone, [&](TWho& w) { return Call<TOxCvOp::GetKeywordPath>(w, { keyword.Value }); } },
        { "site parameter", nAnyone,
            [&](TWho& w) {
                return Read<TOxCvOp::ReadDynSiteParamRec>(w, { siteParam.Id }, [](const auto& a) { return a.Found; });
            } },
        // Shared lists.
        { "new keyword", nAdministrator,
            [&](TWho& w) {
                // Id 0 asks for a new keyword, whereas the next row passes the id of an existing
                // one and so renames it. Keywords belong to no item, and hence no right on an item
                // is enough for either.
                return Call<TOxCvOp::WriteKeywordIndexRec>(w, { TOxKeywordIndexRec { 0, "mine" } });
            } },
        { "rename keyword", nAdministrator,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteKeywordIndexRec>(w, { TOxKeywordIndexRec { keyword.Value, "renamed" } });
            } },
        { "delete keyword", nAdministrator,
            [&](TWho& w) { return Call<TOxCvOp::DeleteKeywordIndexRec>(w, { keyword.Value }); }, true },
        { "new site parameter", nAdministrator,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteDynSiteParamRec>(
                    w, { TOxDynSiteParamRec { NewId(), "http://site.example/", "q" } });
            } },
        { "change site parameter", nAdministrator,
            [&](TWho& w) {
                TOxDynSiteParamRec changed = siteParam;
                changed.ParamName = QStringLiteral("changed");
                return Call<TOxCvOp::WriteDynSiteParamRec>(w, { changed });
            } },
        { "delete site parameter", nAdministrator,
            [&](TWho& w) { return Call<TOxCvOp::DeleteDynSiteParamRec>(w, { siteParam.Id }); }, true },
        { "replace categories", nAdministrator, [&](TWho& w) { return Call<TOxCvOp::SetCategories>(w, { { "x" } }); } },
        { "replace captions", nAdministrator, [&](TWho& w) { return Call<TOxCvOp::SetAssnCaptions>(w, { { "x" } }); } },
        { "add caption", nAdministrator, [&](TWho& w) { return Call<TOxCvOp::AddAssnCaption>(w, { "y" }); } },
        { "remove caption", nAdministrator, [&](TWho& w) { return Call<TOxCvOp::DeleteAssnCaption>(w, { "x" }); } },
        // Counts, against each principal's count before the item existed.
        { "item count", nRead,
            [&](TWho& w) {
                // The distance from the first element gives the principal's index in FWho, and
                // with it his base counts. It holds only because the loop passes references to the
                // vector's own elements; a copy of the principal would give a meaningless index.
                return Read<TOxCvOp::GetItemCount>(w, { false }, after(before[size_t(&w - &FWho[0])], &TCounts::Items));
            } },
        { "document count", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetItemCount>(
                    w, { true }, after(before[size_t(&w - &FWho[0])], &TCounts::Documents));
            } },
        { "task count", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetTaskCount>(w, {}, after(before[size_t(&w - &FWho[0])], &TCounts::Tasks));
            } },
        { "highlight count", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetHighlightCount>(
                    w, {}, after(before[size_t(&w - &FWho[0])], &TCounts::Highlights));
            } },
        { "highlighted page count", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetHighlightedDocCount>(
                    w, {}, after(before[size_t(&w - &FWho[0])], &TCounts::Pages));
            } },
        // The item and the records of its kinds.
        { "read item", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadItemRec>(w, t); } },
        { "write item", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteItemRec>(w, { itemChange }); } },
        { "give the item away", nSecurity,
            [&](TWho& w) {
                // The same write as the row above but for the owner. The writer passes that row
                // and has to be refused here, so the right needed depends on which field changes
                // and not only on the operation.
                TOxCvItemRec rec = itemChange;
                rec.OwnerId = FWho[6].UserId;
                return Call<TOxCvOp::WriteItemRec>(w, { rec });
            } },
        { "delete item", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteItemRec>(w, { t }); }, true },
        { "delete the item with its parts", nDelete,
            [&](TWho& w) {
                // The steps run in order until one fails: extensions, then relationships, and the
                // item last. The first result that is not 0 becomes the row's result, and the
                // later steps are left out. Only when all have passed does the loop commit, and
                // the commit judges the deletions together.
                qint32 result = 0;
                for (const QString& id : { tAcl, keywordExtn, lockExtn, recurrenceExtn, setExtn, valueExtn })
                    if (result == 0)
                        result = Call<TOxCvOp::DeleteExtensionRec>(w, { id });
                for (const QString& id : { heldC, link.Id, heldT })
                    if (result == 0)
                        result = Call<TOxCvOp::DeleteRelshipRec>(w, { id });
                return result == 0 ? Call<TOxCvOp::DeleteItemRec>(w, { t }) : result;
            },
            true },
        { "items by type", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetItemIdsByType>(
                    w, { OxItemTypeFile }, [&](const auto& a) { return Holds(a, t); });
            } },
        { "read document", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadDocBaseItemRec>(w, t); } },
        { "write document", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteDocBaseItemRec>(w, { doc }); } },
        { "delete document", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteDocBaseItemRec>(w, { t }); } },
        { "read file", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadFileItemRec>(w, t); } },
        { "write file", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteFileItemRec>(w, { file }); } },
        { "delete file", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteFileItemRec>(w, { t }); } },
        { "files by address", nRead,
            [&](TWho& w) {
                const qint32 result
                    = Read<TOxCvOp::FindFileItemsByUrl>(w, { url }, [&](const auto& a) { return Holds(a, t); });
                // An address without a visible file may be answered by a result code of its own
                // instead of an empty list. It counts as Hidden, which satisfies the check for
                // those who may not read and still fails it for those who may.
                return result == OxCvResultNotFound ? Hidden : result;
            } },
        { "files by prefix", nRead,
            [&](TWho& w) {
                // The prefix fits the pages of every build, so a list that is not empty would
                // prove nothing. The row looks for the page of the latest build.
                return Read<TOxCvOp::FindFileItemsByUrlPrefix>(
                    w, { "http://private.example/", false }, [&](const auto& a) { return Holds(a, t); });
            } },
        { "read note", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadNoteRec>(w, t); } },
        { "write note", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteNoteRec>(w, { changed(TOxCvNoteItemRec {}) }); } },
        { "delete note", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteNoteRec>(w, { t }); } },
        { "read e-mail", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadEmailRec>(w, t); } },
        { "write e-mail", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteEmailRec>(w, { changed(TOxCvEmailItemRec {}) }); } },
        { "delete e-mail", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteEmailRec>(w, { t }); } },
        { "read task", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadTaskRec>(w, t); } },
        { "write task", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteTaskRec>(w, { changed(TOxCvTaskRec {}) }); } },
        { "delete task", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteTaskRec>(w, { t }); } },
        { "task iteration", nRead,
            [&](TWho& w) {
                // The iterator lives on the server: it is created, set to the start, read once and
                // freed. A batch of 100 is enough, as at most 29 builds with one task each have
                // been made by this row.
                TOxCvValue<qint32> iterator;
                qint32 result = Call<TOxCvOp::CreateTaskIterator>(w, {}, &iterator);
                if (result != 0)
                    return result;
                result = Call<TOxCvOp::TaskIterFirst>(w, { iterator.Value });
                TOxCvTaskIterNextAnswer tasks;
                if (result == 0)
                    result = Call<TOxCvOp::TaskIterNext>(w, { iterator.Value, 100 }, &tasks);
                // Freed before the result is looked at, so a principal who was refused halfway
                // does not leave an iterator open. The outcome of this call does not affect the
                // verdict.
                Call<TOxCvOp::TaskIterFree>(w, { iterator.Value });
                if (result != 0)
                    return result;
                return std::any_of(tasks.Tasks.begin(), tasks.Tasks.end(),
                           [&](const TOxCvTaskRec& task) { return task.Id == t; })
                    ? Done
                    : Hidden;
            } },
        { "read alarm", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadAlarmRec>(w, t); } },
        { "write alarm", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteAlarmRec>(w, { changed(TOxCvAlarmRec {}) }); } },
        { "delete alarm", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteAlarmRec>(w, { t }); } },
        { "read discussion server", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadDiscServerRec>(w, t); } },
        { "write discussion server", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteDiscServerRec>(w, { changed(TOxCvDiscServerRec {}) }); } },
        { "delete discussion server", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteDiscServerRec>(w, { t }); } },
        { "read discussion group", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadDiscGroupRec>(w, t); } },
        { "write discussion group", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteDiscGroupRec>(w, { changed(TOxCvDiscGroupRec {}) }); } },
        { "delete discussion group", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteDiscGroupRec>(w, { t }); } },
        { "read posting", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadDiscPostingRec>(w, t); } },
        { "posting by message id", nRead,
            [&](TWho& w) { return Found<TOxCvOp::FindDiscPostingByMsgId>(w, posting.MsgId); } },
        { "write posting", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteDiscPostingRec>(w, { posting }); } },
        { "delete posting", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteDiscPostingRec>(w, { t }); } },
        { "read search", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadSearchItemRec>(w, t); } },
        { "write search", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteSearchItemRec>(w, { changed(TOxCvSearchItemRec {}) }); } },
        { "delete search", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteSearchItemRec>(w, { t }); } },
        { "read folder watcher", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadDirWatcherRec>(w, t); } },
        { "write folder watcher", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteDirWatcherRec>(w, { changed(TOxCvDirWatcherItemRec {}) }); } },
        { "delete folder watcher", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteDirWatcherRec>(w, { t }); } },
        { "read local repository", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadLocalRepositoryRec>(w, t); } },
        { "write local repository", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteLocalRepositoryRec>(w, { changed(TOxCvLocalRepositoryItemRec {}) });
            } },
        { "delete local repository", nDelete,
            [&](TWho& w) { return Call<TOxCvOp::DeleteLocalRepositoryRec>(w, { t }); } },
        { "read server repository", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadServerRepositoryRec>(w, t); } },
        { "write server repository", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteServerRepositoryRec>(w, { changed(TOxCvServerRepositoryItemRec {}) });
            } },
        { "delete server repository", nDelete,
            [&](TWho& w) { return Call<TOxCvOp::DeleteServerRepositoryRec>(w, { t }); } },
        { "read attribute type", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadCAttribTypeRec>(w, t); } },
        { "write attribute type", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteCAttribTypeRec>(w, { changed(TOxCAttribTypeItemRec {}) }); } },
        { "delete attribute type", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteCAttribTypeRec>(w, { t }); } },
        { "index request", nWrite,
            [&](TWho& w) {
                TOxCvIndexReqRequest request;
                request.EntityId = t;
                return Call<TOxCvOp::PostIndexServiceReq>(w, request);
            } },
        // Categories of the item.
        { "item categories", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetItemCategories>(
                    w, { t }, [](const auto& a) { return a.Value.contains("Confidential"); });
            } },
        { "set item categories", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::SetItemCategories>(w, { t, { "x" } });
            } },
        { "erase item categories", nWrite, [&](TWho& w) { return Call<TOxCvOp::DeleteItemCategories>(w, { t }); },
            true },
        { "items by category", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetItemsByCategories>(
                    w, { QString(OxRootItemId), "Confidential", false }, [&](const auto& a) { return Holds(a, t); });
            } },
        { "search", nRead,
            [&](TWho& w) {
                // No words are set; the search takes in all types and returns at most 100 results.
                // A hit belongs to the page when its text id begins with the page's id. Each
                // committing row placed above this one adds seven more builds, whose items may
                // compete for those places.
                TOxCvSearchRequest request;
                request.AllTypes = true;
                request.MaxResults = 100;
                return Read<TOxCvOp::SearchItems>(w, request, [&](const auto& a) {
                    return std::any_of(a.Results.begin(), a.Results.end(),
                        [&](const TOxWordIndexRec& hit) { return hit.TextId.startsWith(t); });
                });
            } },
        // Relationships: the children of the item, a child added, renamed,
        // taken away; an association and a trash record of it.
        { "children", nRead,
            [&](TWho& w) {
                // The page has two relationships to its child, so the row looks for heldC by its
                // id instead of being content with any entry.
                return Read<TOxCvOp::GetRelshipIds>(w, { t, 0xFF, 2 }, [&](const auto& a) { return Holds(a, heldC); });
            } },
        { "child records", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::ReadRelshipRecs>(
                    w, { t, 0xFF, 2 }, [](const auto& a) { return !a.Value.isEmpty(); });
            } },
        { "has children", nRead,
            [&](TWho& w) { return Read<TOxCvOp::HasChildRelships>(w, { t }, [](const auto& a) { return a.Value; }); } },
        { "read child relationship", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadRelshipRec>(w, heldC); } },
        { "a shared folder's children", nRead,
            [&](TWho& w) {
                // Everyone may list this folder, so no refusal is expected here: a principal who
                // may not read the private note gets an answer in which the note's relationship
                // does not occur.
                return Read<TOxCvOp::GetRelshipIds>(
                    w, { shared, 0xFF, 3 }, [&](const auto& a) { return Holds(a, heldP); });
            } },
        { "a shared folder's child records", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::ReadRelshipRecs>(w, { shared, 0xFF, 3 }, [&](const auto& a) {
                    return std::any_of(a.Value.begin(), a.Value.end(), [&](const auto& r) { return r.Id == heldP; });
                });
            } },
        { "whether a shared folder has children", nRead,
            [&](TWho& w) {
                // The private note is all the folder holds. For those who may not read it the
                // answer has to be no, since a yes would tell them that something is there.
                return Read<TOxCvOp::HasChildRelships>(w, { shared }, [](const auto& a) { return a.Value; });
            } },
        { "a shared folder's relationship to its child", nRead,
            [&](TWho& w) { return Found<TOxCvOp::ReadRelshipRec>(w, heldP); } },
        { "rename child", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteRelshipRec>(w, { relshipChange }); } },
        { "add child", nCreate,
            [&](TWho& w) {
                // The child's id names no item. What counts is the right on the page in FromItem,
                // so the creator passes, while the owner and the writer do not.
                TOxCvRelshipRec rec;
                rec.Id = NewId();
                rec.FromItem.EntityId = t;
                rec.ToItem.EntityId = NewId();
                return Call<TOxCvOp::WriteRelshipRec>(w, { rec });
            } },
        { "take child away", nDelete, [&](TWho& w) { return Call<TOxCvOp::DeleteRelshipRec>(w, { heldC }); } },
        { "move child to Deleted Items", nDelete,
            [&](TWho& w) {
                // Written with the same operation as the renaming row, but the relationship now
                // starts at another folder. For the page that means losing a child, so the delete
                // right on it decides and the write right is not enough.
                TOxCvRelshipRec rec = relshipChange;
                rec.FromItem.EntityId = OxDeletedItemsFolderId;
                return Call<TOxCvOp::WriteRelshipRec>(w, { rec });
            } },
        { "read association", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadAssociationRec>(w, link.Id); } },
        { "write association", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteAssociationRec>(w, { association }); } },
        { "delete association", nWrite, [&](TWho& w) { return Call<TOxCvOp::DeleteAssociationRec>(w, { link.Id }); } },
        { "read trash record", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadTrashRelshipRec>(w, link.Id); } },
        { "write trash record", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteTrashRelshipRec>(w, { trash }); } },
        { "delete trash record", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteTrashRelshipRec>(w, { link.Id }); } },
        // Extensions of every kind.
        { "read extension", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadExtensionRec>(w, keywordExtn); } },
        { "extension ids", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetExtensionIds>(
                    w, { t, 0x3F }, [&](const auto& a) { return Holds(a, keywordExtn); });
            } },
        { "extension records", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::ReadExtensionRecs>(
                    w, { t, 0x3F }, [](const auto& a) { return !a.Value.isEmpty(); });
            } },
        { "write extension", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteExtensionRec>(w, { keywordExtnChange }); } },
        { "delete extension", nWrite, [&](TWho& w) { return Call<TOxCvOp::DeleteExtensionRec>(w, { keywordExtn }); },
            true },
        { "new extension", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteExtensionRec>(w, { { NewId(), t, OxExtnTypeKeyword, {}, NowUtc() } });
            } },
        { "read set extension", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadCAttribSetTypeExtnRec>(w, setExtn); } },
        { "write set extension", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteCAttribSetTypeExtnRec>(w, { { setExtn, setId } });
            } },
        { "delete set extension", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteCAttribSetTypeExtnRec>(w, { setExtn }); }, true },
        { "items with a set", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetItemsWithCAttribSet>(w, { setId }, [&](const auto& a) { return Holds(a, t); });
            } },
        { "read attribute value", nRead,
            [&](TWho& w) { return Found<TOxCvOp::ReadCAttribValueExtnRec>(w, valueExtn); } },
        { "write attribute value", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::StoreItemCAttribValueExtn>(w, { value }); } },
        { "delete attribute value", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteCAttribValueExtnRec>(w, { valueExtn }); }, true },
        { "read keyword extension", nRead,
            [&](TWho& w) { return Found<TOxCvOp::ReadKeywordExtnRec>(w, keywordExtn); } },
        { "write keyword extension", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::WriteKeywordExtnRec>(w, { { keywordExtn, keyword.Value } });
            } },
        { "delete keyword extension", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteKeywordExtnRec>(w, { keywordExtn }); }, true },
        { "keyword connections", nRead,
            [&](TWho& w) {
                // Anyone may read the keyword itself, but its connections name the items that use
                // it. The answer is therefore searched for the page.
                return Read<TOxCvOp::GetItemKeywordCnxns>(w, { keyword.Value }, [&](const auto& a) {
                    return std::any_of(
                        a.Value.begin(), a.Value.end(), [&](const auto& cnxn) { return cnxn.ItemId == t; });
                });
            } },
        { "read recurrence", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadRecurrenceExtnRec>(w, recurrenceExtn); } },
        { "write recurrence", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::WriteRecurrenceExtnRec>(w, { recurrence }); } },
        { "delete recurrence", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteRecurrenceExtnRec>(w, { recurrenceExtn }); }, true },
        // The access list: read with the item, changed by its owner or an
        // administrator, whatever the write right says.
        { "read access entry", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadAccessControlExtnRec>(w, tAcl); } },
        { "access list", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::ReadItemAccessControlRecs>(
                    w, { t }, [](const auto& a) { return !a.Value.isEmpty(); });
            } },
        { "grant oneself everything", nSecurity,
            [&](TWho& w) {
                // Writes over an existing entry with the sender as grantee. If this passed for
                // someone with the write right alone, he could give himself all the others.
                TOxAccessControlExtnRec entry { tAcl, OxAccessModeAllow, 1, w.UserId, 15, 1 };
                return Call<TOxCvOp::WriteAccessControlExtnRec>(w, { entry });
            } },
        { "remove an access entry", nSecurity,
            [&](TWho& w) { return Call<TOxCvOp::DeleteAccessControlExtnRec>(w, { tAcl }); }, true },
        { "add an access entry", nSecurity,
            [&](TWho& w) {
                // The entry is written before the extension that ties its id to the page, so at
                // the first write nothing yet says which item it concerns. A refusal may come from
                // either write, and the first one that is not 0 is the row's result.
                const QString id = NewId();
                TOxAccessControlExtnRec entry { id, OxAccessModeAllow, 1, w.UserId, 15, 9 };
                const qint32 result = Call<TOxCvOp::WriteAccessControlExtnRec>(w, { entry });
                return result != 0
                    ? result
                    : Call<TOxCvOp::WriteExtensionRec>(w, { { id, t, OxExtnTypeAccessControl, NowUtc(), NowUtc() } });
            } },
        { "change an access entry's extension", nSecurity,
            [&](TWho& w) { return Call<TOxCvOp::WriteExtensionRec>(w, { aclExtnChange }); } },
        { "delete an access entry's extension", nSecurity,
            [&](TWho& w) { return Call<TOxCvOp::DeleteExtensionRec>(w, { tAcl }); }, true },
        // Locks: anyone who may write takes one of his own; only its holder
        // (with the write right) or an administrator changes or removes it.
        { "read lock", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadLockExtnRec>(w, lockExtn); } },
        { "lock ids", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetLockExtnIds>(w, {}, [&](const auto& a) { return Holds(a, lockExtn); });
            } },
        { "take a lock", nWrite,
            [&](TWho& w) {
                // The lock names the sender as its holder, which the write right allows. As with
                // the access entry above, the lock record comes first and its extension follows,
                // and either may refuse.
                TOxLockExtnRec mine;
                mine.ExtnId = NewId();
                mine.UserId = w.UserId;
                const qint32 result = Call<TOxCvOp::WriteLockExtnRec>(w, { mine });
                return result != 0
                    ? result
                    : Call<TOxCvOp::WriteExtensionRec>(w, { { mine.ExtnId, t, OxExtnTypeLock, NowUtc(), NowUtc() } });
            } },
        { "take over the owner's lock", nSecurity,
            [&](TWho& w) {
                // Keeps the lock's id and changes only its holder. For the owner the record is the
                // same as before, since he already holds the lock. For the writer it would take
                // the lock from someone else, and it has to be refused.
                TOxLockExtnRec taken = lock;
                taken.UserId = w.UserId;
                return Call<TOxCvOp::WriteLockExtnRec>(w, { taken });
            } },
        { "remove the owner's lock", nSecurity,
            [&](TWho& w) { return Call<TOxCvOp::DeleteLockExtnRec>(w, { lockExtn }); }, true },
        { "remove the owner's lock's extension", nSecurity,
            [&](TWho& w) { return Call<TOxCvOp::DeleteExtensionRec>(w, { lockExtn }); }, true },
        { "change the owner's lock's extension", nSecurity,
            [&](TWho& w) { return Call<TOxCvOp::WriteExtensionRec>(w, { lockExtnChange }); } },
        // The page's highlights and stored page follow the item that holds
        // the page.
        { "read highlight", nRead, [&](TWho& w) { return Found<TOxCvOp::ReadHighlightRec>(w, highlight.HltId); } },
        { "page's highlights", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetHighlightsOfUrl>(w, { url }, [](const auto& a) { return !a.Value.isEmpty(); });
            } },
        { "write highlight", nWrite, [&](TWho& w) { return Call<TOxCvOp::WriteHighlightRec>(w, { highlight }); } },
        { "delete highlight", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteHighlightRec>(w, { highlight.HltId }); } },
        { "highlighted page", nRead,
            [&](TWho& w) {
                // A page that is found with empty content does not count as shown, because the
                // content is part of what the read right protects.
                return Read<TOxCvOp::FindHighlightedDoc>(
                    w, { url, true }, [](const auto& a) { return a.Found && !a.Rec.PageContent.isEmpty(); });
            } },
        { "write highlighted page", nWrite,
            [&](TWho& w) {
                // The row works on a copy and puts in the number that the server assigned, so that
                // the write concerns the stored page and the shared record stays unchanged for the
                // next principal.
                TOxHighlightedDocRec rec = page;
                rec.DocId = pageId.Value;
                return Call<TOxCvOp::WriteHighlightedDocRec>(w, { rec });
            } },
        { "delete highlighted page", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteHighlightedDocRec>(w, { pageId.Value }); } },
        { "move highlighted page", nWrite,
            [&](TWho& w) {
                return Call<TOxCvOp::ChangeHighlightedDocUrl>(w, { pageId.Value, "http://elsewhere.example/" });
            } },
        { "pages by prefix", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::FindHighlightedDocsByUrlPrefix>(
                    w, { "http://private.example/", false }, [&](const auto& a) {
                        return std::any_of(a.Value.begin(), a.Value.end(), [&](const auto& d) { return d.URL == url; });
                    });
            } },
        { "pages listed", nRead,
            [&](TWho& w) {
                // Asks for the content as well, so the row covers the listing in its fullest form.
                // The page is then found by its address, because pages of earlier builds can be in
                // the list too.
                auto request = Chunk<TOxCvOp::ListHighlightedDocs>();
                request.WithContent = true;
                return Read<TOxCvOp::ListHighlightedDocs>(w, request, [&](const auto& a) {
                    return std::any_of(a.Value.begin(), a.Value.end(), [&](const auto& d) { return d.URL == url; });
                });
            } },
        { "page's highlight count", nRead,
            [&](TWho& w) {
                // Every build writes one highlight at its own address, so a reader gets at least
                // 1, while 0 tells the others nothing about the page.
                return Read<TOxCvOp::CountHighlightsOfUrl>(w, { url }, [](const auto& a) { return a.Value > 0; });
            } },
        { "page's highlights listed", nRead,
            [&](TWho& w) {
                auto request = Chunk<TOxCvOp::ListHighlightsOfUrl>();
                request.Url = url;
                return Read<TOxCvOp::ListHighlightsOfUrl>(w, request, [](const auto& a) { return !a.Value.isEmpty(); });
            } },
        { "highlights listed", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::ListHighlights>(w, Chunk<TOxCvOp::ListHighlights>(), [&](const auto& a) {
                    return std::any_of(a.Value.begin(), a.Value.end(), [&](const auto& h) { return h.URL == url; });
                });
            } },
        // A reference format's fields follow the format item.
        { "read format field", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::ReadReferenceFormatFieldRec>(
                    w, { fieldId.Value }, [](const auto& a) { return a.Found; });
            } },
        { "format fields", nRead,
            [&](TWho& w) {
                return Read<TOxCvOp::GetReferenceFormatFields>(
                    w, { t }, [](const auto& a) { return !a.Value.isEmpty(); });
            } },
        { "write format field", nWrite,
            [&](TWho& w) {
                // The stored field is known by the number the server returned in fieldId. The
                // record from build() does not carry it, so it is filled in on a copy.
                TOxReferenceFormatFieldRec rec = field;
                rec.FieldId = fieldId.Value;
                return Call<TOxCvOp::WriteReferenceFormatFieldRec>(w, { rec });
            } },
        { "delete format field", nWrite,
            [&](TWho& w) { return Call<TOxCvOp::DeleteReferenceFormatFieldRec>(w, { fieldId.Value }); } },
    };

    // Writes run in the transaction as they come, or are held back to its
    // commit (as while another writer is in) and checked twice.
    const bool held = GetParam();
    // Set after the first build, which therefore runs under the server's own setting. The builds
    // for committing rows run under the one chosen here.
    FRS.Server().AlwaysHoldWrites = held;
    const char* const how = held ? " (writes held)" : "";
    for (const TRow& row : rows) {
        for (size_t i = 0; i < FWho.size(); ++i) {
            TWho& who = FWho[i];
            if (row.Commits)
                build();
            // Opened as the principal and after build(), whose own transaction belongs to the
            // administrator and is closed by then.
            ASSERT_EQ(Call<TOxCvOp::StartTransaction>(who, {}), 0) << row.What << " as " << who.Name << how;
            qint32 result = row.Run(who);
            // A commit's result replaces that of the row, since a refusal may come only there.
            // Example: the deleter removes one extension and gets Done, but the commit returns
            // Refused because the item stays, and that is what the table expects of him. Whatever
            // is not committed is rolled back, so that the principal's next transaction can start.
            if (row.Commits && result == Done)
                result = Call<TOxCvOp::CommitTransaction>(who, {});
            else
                ASSERT_EQ(Call<TOxCvOp::RollbackTransaction>(who, {}), 0) << row.What << " as " << who.Name << how;
            // The right has to lead to exactly Done. Without it both Refused and Hidden are
            // accepted, and nothing else: a -1 from a failed exchange or an unexpected code fails
            // the row on either side.
            if (May(row.Needs, i))
                EXPECT_EQ(result, Done) << row.What << " as " << who.Name << how;
            else
                EXPECT_TRUE(result == Refused || result == Hidden)
                    << row.What << " as " << who.Name << how << ": " << result;
        }
    }
}

} // namespace

namespace {

// Making an item the way the program does (the item, its holding
// relationship and the parent's access entries copied onto it, in one
// commit) needs the create right on the parent; an item that nothing
// holds, one made for someone else and one written outside a transaction
// are refused.
TEST_F(QuilmarRSRightsTest, MakingItemsNeedsTheCreateRightOnTheParent)
{
    // The parent belongs to the owner, and only the creator holds the create right on it. Besides
    // the administrator he is thus the one principal who can pass, and only in the first case.
    QString held;
    Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
    const QString parent = OwnedItem(QString(OxRootItemId), OxItemTypeFolder, held);
    Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");

    // Allowed holds indexes into FWho. Each case after the first changes one condition of the
    // first, so a different outcome can be traced to that condition.
    struct TCase {
        const char* What;
        bool InTransaction;
        bool Held;
        bool OwnedByOther;
        std::vector<size_t> Allowed;
    };
    const std::vector<TCase> cases {
        { "as the program does", true, true, false, { 0, 4 } },
        { "held by nothing", true, false, false, { 0 } },
        { "for someone else", true, true, true, { 0 } },
        { "outside a transaction", false, true, false, { 0 } },
    };
    // As the writes come, and held back to the commit.
    for (const TCase& c : cases) {
        // This flag says whether the server holds the writes back to the commit. It is unrelated
        // to the case's Held, which says whether a relationship places the new item under the
        // parent.
        for (const bool held : { false, true }) {
            FRS.Server().AlwaysHoldWrites = held;
            for (size_t i = 0; i < FWho.size(); ++i) {
                TWho& who = FWho[i];
                TOxCvItemRec item;
                // A new id for every attempt, so the check at the end cannot find an item that an
                // earlier principal made.
                item.Id = NewId();
                item.OwnerId = c.OwnedByOther ? Owner().UserId : who.UserId;
                // For the owner himself the other person has to be someone else, so nobody becomes
                // the item's owner in that one attempt.
                if (&who == &Owner() && c.OwnedByOther)
                    item.OwnerId = FWho[6].UserId;
                if (c.InTransaction)
                    ASSERT_EQ(Call<TOxCvOp::StartTransaction>(who, {}), 0);
                qint32 result = Call<TOxCvOp::WriteItemRec>(who, { item });
                if (result == 0 && c.Held) {
                    TOxCvRelshipRec relship;
                    relship.Id = NewId();
                    relship.FromItem.EntityId = parent;
                    relship.ToItem.EntityId = item.Id;
                    result = Call<TOxCvOp::WriteRelshipRec>(who, { relship });
                }
                // Gives the new item two access entries, for FWho[1] with number 1 and FWho[2]
                // with number 2. Each extension is written before its entry, and the loop ends at
                // the first result that is not 0, which then decides the attempt.
                for (qint32 seqNr = 1; result == 0 && seqNr <= 2; ++seqNr) {
                    const QString id = NewId();
                    result = Call<TOxCvOp::WriteExtensionRec>(
                        who, { { id, item.Id, OxExtnTypeAccessControl, NowUtc(), NowUtc() } });
                    if (result == 0)
                        result = Call<TOxCvOp::WriteAccessControlExtnRec>(
                            who, { { id, OxAccessModeAllow, 1, FWho[size_t(seqNr)].UserId, 15, seqNr } });
                }
                if (c.InTransaction) {
                    // After a refusal the transaction is rolled back and the refusal kept as the
                    // result. Otherwise the commit's result counts, which is where an item held by
                    // nothing can be told from one whose relationship was still to come.
                    if (result == 0)
                        result = Call<TOxCvOp::CommitTransaction>(who, {});
                    else
                        Call<TOxCvOp::RollbackTransaction>(who, {});
                }
                const bool allowed = std::find(c.Allowed.begin(), c.Allowed.end(), i) != c.Allowed.end();
                EXPECT_EQ(result, allowed ? Done : Refused) << c.What << " as " << who.Name << (held ? " (held)" : "");
                // A refused commit leaves nothing behind.
                TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
                // Read as the administrator, who may read everything, so Found tells whether the
                // item is stored and not whether it was hidden from the reader. A missing item
                // still answers with result 0.
                ASSERT_EQ(Call<TOxCvOp::ReadItemRec>(Admin(), { item.Id }, &read), 0);
                EXPECT_EQ(read.Found, allowed) << c.What << " as " << who.Name << (held ? " (held)" : "");
            }
        }
    }
}

// While another writer is in, a transaction's writes wait for its commit
// without the write lock, and are checked again there: what another made of
// the same item in between decides, and a refused commit stores nothing of
// the transaction.
TEST_F(QuilmarRSRightsTest, WritesHeldForTheCommitAreCheckedAgainThere)
{
    QString held;
    Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
    const QString parent = OwnedItem(QString(OxRootItemId), OxItemTypeFolder, held);
    Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");
    // The creator holds only the create right on the parent. He can change the new item while it
    // is his own, and has no right on it once it belongs to the owner.
    TWho& creator = FWho[4];

    struct TCase {
        const char* What;
        // The administrator makes the creator's new item the owner's first.
        bool TakenMeanwhile;
        qint32 Commit;
    };
    // Both rounds do the same steps in the same order and differ only in the administrator's
    // write, so that write alone accounts for the different commit result.
    for (const TCase& c : { TCase { "nothing in between", false, Done }, TCase { "taken meanwhile", true, Refused } }) {
        TOxCvItemRec item;
        item.Id = NewId();
        item.OwnerId = creator.UserId;
        item.Descrip = QStringLiteral("the creator's");
        TOxCvRelshipRec relship;
        relship.Id = NewId();
        relship.FromItem.EntityId = parent;
        relship.ToItem.EntityId = item.Id;
        // The administrator's transaction holds the write lock from its read.
        Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
        TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
        Ok(Call<TOxCvOp::ReadItemRec>(Admin(), { parent }, &read), "read");
        // Answered at once, not after the lock's wait.
        ASSERT_EQ(Call<TOxCvOp::StartTransaction>(creator, {}), 0) << c.What;
        // Both writes pass on the state seen at this moment, in which the item does not exist yet.
        // Done here is only provisional and does not say that the commit will succeed.
        ASSERT_EQ(Call<TOxCvOp::WriteItemRec>(creator, { item }), Done) << c.What;
        ASSERT_EQ(Call<TOxCvOp::WriteRelshipRec>(creator, { relship }), Done) << c.What;
        // The same id with another owner and another description. The owner is what the commit's
        // check turns on, and the description shows afterwards whose version was stored.
        TOxCvItemRec taken = item;
        taken.OwnerId = Owner().UserId;
        taken.Descrip = QStringLiteral("the owner's");
        if (c.TakenMeanwhile)
            Ok(Call<TOxCvOp::WriteItemRec>(Admin(), { taken }), "taken");
        // Has to come before the creator's commit: it ends the transaction that has the write
        // lock, and it makes the administrator's version the one the creator's writes are checked
        // against.
        Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");

        EXPECT_EQ(Call<TOxCvOp::CommitTransaction>(creator, {}), c.Commit) << c.What;
        Ok(Call<TOxCvOp::ReadItemRec>(Admin(), { item.Id }, &read), "read item");
        EXPECT_EQ(read.Rec.Descrip, c.TakenMeanwhile ? taken.Descrip : item.Descrip) << c.What;
        TOxCvShape<TOxCvOp::ReadRelshipRec>::Answer relshipRead;
        Ok(Call<TOxCvOp::ReadRelshipRec>(Admin(), { relship.Id }, &relshipRead), "read relationship");
        // The relationship was not touched by anyone else, yet it must be gone as well when the
        // item's write is refused, since the transaction is stored as a whole or not at all.
        EXPECT_EQ(relshipRead.Found, !c.TakenMeanwhile) << c.What;
    }
}

// A change poll hands each session the changes of others only as far as
// its user may read what they touched; its own changes always.
TEST_F(QuilmarRSRightsTest, PollsHandOutOnlyReadableChanges)
{
    QString held;
    Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
    const QString shared = SharedFolder();
    const QString item = OwnedItem(shared, OxItemTypeFolder, held);
    Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");
    QString added;
    // Polls once as the given principal and tells whether any change handed out names one of the
    // two watched items. The answer is read by hand, since its changes follow the count one after
    // another in the stream, and each is decoded with a flag for the session's own changes.
    const auto heard = [&](TWho& who) {
        TOxMemoryStream out;
        TOxCvValue<quint8> flag { 1 };
        OxCvWriteRequest<TOxCvOp::PollChanges>(out, flag);
        QByteArray body;
        EXPECT_EQ(who.Client->Send(qtcRequest, QByteArray(out.Memory(), out.GetSize()), who.Session, &body), qtcDone);
        TOxMemoryStream in;
        in.WriteBuffer(body);
        in.SetPosition(0);
        TOxCvFieldReader reader(in, QStringLiteral("server"));
        // A count of 0 as the start value means that nothing is taken as heard if the answer ends
        // early.
        qint32 result = -1, count = 0;
        reader.Field(result);
        reader.Field(count);
        bool seen = false;
        for (qint32 i = 0; i < count; ++i) {
            TOxCvReposChangeDescriptor change;
            bool own = false;
            OxCvReadChange(reader, change, own);
            for (int j = 0; j < change.Items.GetCount(); ++j) {
                const TOxChangeItem& changed = *change.Items.GetItem(j);
                // All three ids of a change are compared. A relationship names the private item
                // only as one of its ends, so checking the changed entity alone would overlook an
                // item given away by the relationship that holds it.
                for (const QString& id : { item, added })
                    seen = seen || changed.EntityId.EntityId == id || changed.FromId.EntityId == id
                        || changed.ToId.EntityId == id;
            }
        }
        return seen;
    };
    // The first poll takes in the changes of the setup, and its result is ignored. Otherwise the
    // creation of the first item could be reported in the next round and be mistaken for news of
    // the second.
    for (TWho& who : FWho)
        heard(who);
    // In the folder everyone reads: a new private item.
    QString addedHeld;
    Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
    // The id is stored in the variable that heard captured by reference, so the polls below watch
    // for this item as well.
    added = OwnedItem(shared, OxItemTypeNote, addedHeld);
    Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");
    for (size_t i = 0; i < FWho.size(); ++i)
        EXPECT_EQ(heard(FWho[i]), May(nRead, i)) << FWho[i].Name << " (new item)";
    // The item changes, gets a keyword and a child.
    Ok(Call<TOxCvOp::StartTransaction>(Admin(), {}), "start");
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer read;
    Ok(Call<TOxCvOp::ReadItemRec>(Admin(), { item }, &read), "read");
    read.Rec.Descrip = QStringLiteral("renamed");
    Ok(Call<TOxCvOp::WriteItemRec>(Admin(), { read.Rec }), "write");
    Extension(item, OxExtnTypeKeyword);
    TOxCvRelshipRec child;
    // The child's item is made up, so the relationship concerns the watched item only through its
    // starting end. The keyword extension above likewise has no record of its own kind; the polls
    // only need a change on the item.
    child.Id = NewId();
    child.FromItem.EntityId = item;
    child.ToItem.EntityId = NewId();
    Ok(Call<TOxCvOp::WriteRelshipRec>(Admin(), { child }), "child");
    Ok(Call<TOxCvOp::CommitTransaction>(Admin(), {}), "commit");
    for (size_t i = 0; i < FWho.size(); ++i)
        EXPECT_EQ(heard(FWho[i]), May(nRead, i)) << FWho[i].Name;
}

// A new repository's root and system folders belong to the administrators
// group; the server program grants a group of the authentication server
// rights on them, which its members then hold, and takes them back.
TEST_F(QuilmarRSRightsTest, TheRootIsTheAdministratorsUntilAGroupIsGranted)
{
    // Read as the administrator to see the owner of the root. The rest of the test looks at the
    // repository through a user who has no rights at first and gains them through a group.
    TOxCvShape<TOxCvOp::ReadItemRec>::Answer root;
    ASSERT_EQ(Call<TOxCvOp::ReadItemRec>(Admin(), { QString(OxRootItemId) }, &root), 0);
    EXPECT_EQ(root.Rec.OwnerId, QString(OxQuilmarAdministratorsGroupId));

    // The root is listed to every user, with what he may read under it.
    const auto children = [&](const QString& folder) {
        // A new client and session on each call, because the server is stopped and started again
        // between the calls and a connection made before that would no longer serve.
        TWho member { "member", nullptr, {}, {} };
        member.Client = FRS.Client(QStringLiteral("nora"), member.Session);
        // The two kinds of folder answer differently. The root's listing succeeds for everyone and
        // may be empty, so it needs the look at its content, while another folder refuses a user
        // without rights, so its plain result is enough.
        if (folder != OxRootItemId)
            return Call<TOxCvOp::GetRelshipIds>(member, { folder, 0xFF, 2 });
        return Read<TOxCvOp::GetRelshipIds>(
            member, { folder, 0xFF, 2 }, [](const auto& a) { return !a.Value.isEmpty(); });
    };
    EXPECT_EQ(children(QString(OxRootItemId)), Hidden);

    const QString authProgram = QStringLiteral(QUILMAR_AUTH_PROGRAM);
    const QStringList auth { QStringLiteral("--data"), FRS.AuthData() };
    ASSERT_EQ(OxRunProgram(authProgram, auth + QStringList { "group", "add", "team" }).ExitCode, 0);
    ASSERT_EQ(OxRunProgram(authProgram, auth + QStringList { "member", "add", "team", "nora" }).ExitCode, 0);

    // The program works on the repository while its server is stopped.
    const auto grant = [&](const QStringList& words) {
        // The order matters: stop the server, run the program on its data, start the server again
        // on the same data. The run is returned only after the restart, so the caller can check
        // both the program's outcome and the rights that now apply.
        FRS.StopServer();
        const TOxProgramRun run = OxRunProgram(QStringLiteral(QUILMAR_RS_PROGRAM),
            QStringList { "--data", FRS.RSData(), "--auth", QStringLiteral("127.0.0.1:%1").arg(FRS.AuthPort()),
                "--relay-secret", QDir(FRS.AuthData()).filePath(OxRelaySecretFileName) }
                + words);
        FRS.RestartServer(FRS.RSData());
        return run;
    };
    // What one call of the program should lead to: its exit code, what the member then gets for
    // the root, and what he gets for a system folder below it.
    struct TCase {
        const char* Rights;
        int ExitCode;
        qint32 RootListing;
        qint32 Listing;
    };
    // The cases build on each other. The first grants rights, the second takes them back, and the
    // third names an unknown right next to a valid one. Since the third leaves the results at
    // Hidden and Refused, the valid part of a rejected list was not applied either.
    const TCase cases[]
        = { { "read,create", 0, Done, Done }, { "none", 0, Hidden, Refused }, { "read,fly", 2, Hidden, Refused } };
    for (const TCase& c : cases) {
        const TOxProgramRun run = grant({ "grant", "team", c.Rights });
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Rights << run.Errors.toStdString();
        EXPECT_EQ(children(QString(OxRootItemId)), c.RootListing) << c.Rights;
        EXPECT_EQ(children(QString(OxDeletedItemsFolderId)), c.Listing) << c.Rights;
    }
    const TOxProgramRun unknown = grant({ "grant", "strangers", "read" });
    // A group that does not exist ends with exit code 1, whereas an unknown right ends with 2, and
    // the message has to name the group.
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_TRUE(unknown.Errors.contains("strangers")) << unknown.Errors.toStdString();
}

} // namespace
