// The repository server's operations: each request read and each answer
// written through the protocol's table, the work done by the local agent in
// the client's session, and the item model's access check wherever an item
// is read or changed.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvProtocol.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUQuilmarRSServer.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <set>

namespace {

// Carries one request through its rights checks and the agent's work. The three Serve functions
// below receive it, Run reads the request from it and leaves the answer in it, and the operation
// bodies ask it about rights before they change anything or let an answer out. The Check methods
// throw when a right is missing, while Holds, Sees, ReadsStored and HoldsUrl answer with a bool,
// so that lists can be filtered. It refers to objects the caller owns and must not outlive the
// call.
class TOxRSCall {
public:
    TOxRSCall(TOxQuilmarRSServer& server, TOxQuilmarRSSession& session, TOxQMTLServerCall& call, TOxStream& in,
        IOxCvRepository& agent)
        : Server(server)
        , Session(session)
        , Call(call)
        , In(in)
        , A(agent)
        , S(session.AgentSession)
    {
    }

    TOxQuilmarRSServer& Server;
    TOxQuilmarRSSession& Session;
    TOxQMTLServerCall& Call;
    TOxStream& In;
    IOxCvRepository& A;
    // Copied from the session once, at construction. The free functions below that take a session
    // read its AgentSession themselves, so the two agree only while that number stays the same
    // during the call.
    qint32 S;

    bool Admin()
    {
        // Asked once per call and then kept, because filtering a list asks it again for each id.
        // OxQuilmarRSIsAdministrator turns a failing group look-up into false, so after such a
        // failure the user counts as an ordinary one until the call ends.
        if (!FAdmin)
            FAdmin = OxQuilmarRSIsAdministrator(Session);
        return *FAdmin;
    }
    // An item first written in the open transaction may have no parent yet, so its rights are not
    // looked up. It passes here, and OxQuilmarRSBeforeCommit later refuses the whole transaction
    // if the item was given no parent.
    bool MadeHere(const QString& itemId) const { return Session.ItemsMadeInTransaction.count(itemId) != 0; }
    // Whether the user holds the rights on a stored item.
    bool Holds(const QString& itemId, quint32 rights)
    {
        // The two cheap answers come first and spare the access check. Holds does not ask whether
        // the item is stored, so callers that must tell a missing item from a forbidden one read
        // its record themselves, as Sees and ReadsStored do.
        if (MadeHere(itemId) || Admin())
            return true;
        quint32 granted = 0;
        return Session.Access->CheckAccess(itemId, Session.UserId, rights, granted);
    }
    // Throws where Holds would answer false, and differs from it in two ways: an item that is not
    // stored passes, and there is no shortcut for administrators here, whose answer comes from
    // CheckAccess like anyone else's.
    void Check(const QString& itemId, quint32 rights) { OxQuilmarRSCheckItem(Session, A, itemId, rights); }
    // Whether the write itself runs now: not while a held write's checks
    // run. A write whose answer the engine makes (a new record's id) cannot
    // be held back.
    bool Writes(const QString& key) const
    {
        // Outside a checking run each write goes ahead. In a checking run a relationship with an
        // id gives false, so the body skips the agent and echoes the id in its answer; one with an
        // empty id throws, since the client would be waiting for an id that only the real write
        // can produce. Bodies call this after their rights checks, so a held write is still
        // refused at once when a right is missing.
        if (!Session.CheckingOnly)
            return true;
        if (key.isEmpty())
            throw EOxRepositoryException(QStringLiteral("The write needs its transaction."), reInvalidParameter);
        return false;
    }
    [[noreturn]] static void Deny() { throw EOxRepositoryException(QStringLiteral("Access denied."), reAccessDenied); }
    // Drops the ids of items the user may not read.
    void KeepReadable(QStringList& ids)
    {
        // Administrators keep the list as it is, which saves one access check per id. For others
        // the order of the remaining ids does not change.
        if (!Admin())
            ids.removeIf([&](const QString& id) { return !Holds(id, OxAccessRead); });
    }
    // Changing an owner or an access list: the write right and ownership,
    // or the administrators group, as the program asks before it offers it.
    void CheckSecurity(const QString& itemId)
    {
        // Both conditions are needed: an owner without the write right is refused, and so is a
        // writer who is not the owner. An item that is not stored has no owner to compare with and
        // passes. The record is read last, after the tests that need no agent call.
        TOxCvItemRec item;
        if (itemId.isEmpty() || MadeHere(itemId) || Admin() || !A.ReadItemRec(S, itemId, item))
            return;
        if (item.OwnerId != Session.UserId || !Holds(itemId, OxAccessWrite))
            Deny();
    }
    // An item record written: a stored one needs the write right, and a new
    // owner the right to change security; a new one is the writer's own.
    void CheckItemWrite(const QString& itemId, const QString* newOwner)
    {
        // There are three outcomes. A stored item needs the write right, and CheckSecurity as well
        // if the owner changes. An item not yet stored passes without further ado when newOwner is
        // null, which is the case for records of an item's kind. An item record for a new item
        // must name the user as owner and be written inside a transaction, unless he is an
        // administrator.
        TOxCvItemRec stored;
        if (itemId.isEmpty() || MadeHere(itemId))
            return;
        if (A.ReadItemRec(S, itemId, stored)) {
            // The write right is asked first, even when the owner changes too: CheckSecurity comes
            // on top of it and does not replace it.
            Check(itemId, OxAccessWrite);
            if (newOwner && *newOwner != stored.OwnerId)
                CheckSecurity(itemId);
            return;
        }
        if (!newOwner)
            return;
        // What nothing holds yet is checked at the commit, which a write
        // outside a transaction would skip.
        if (!Admin() && (*newOwner != Session.UserId || !Session.RightsInTransaction))
            Deny();
        // From here on MadeHere lets the rest of the new item's records through in the same
        // transaction. An administrator writing outside a transaction registers nothing, as no
        // commit check would follow to clear the id again.
        if (Session.RightsInTransaction)
            Session.ItemsMadeInTransaction.insert(itemId);
    }
    // A lock is taken and changed by its holder with the write right, and
    // removed by its holder or an administrator.
    void CheckLock(const QString& extnId, const QString* newUserId, const QString& itemId)
    {
        if (Admin())
            return;
        // Both the holder on record and the holder being written must be the user. If A holds the
        // lock and B writes a record naming B, the stored holder A differs from B and the write is
        // refused, so a lock cannot be taken over. A removal passes a null newUserId, and then
        // just the stored holder counts.
        TOxLockExtnRec stored;
        const bool exists = A.ReadLockExtnRec(S, extnId, stored);
        if ((exists && stored.UserId != Session.UserId) || (newUserId && *newUserId != Session.UserId))
            Deny();
        // The item is empty when a lock record arrives before its extension is stored. There is no
        // item to ask about at that point, and the write right is tested when the extension itself
        // is checked.
        if (!itemId.isEmpty())
            Check(itemId, OxAccessWrite);
    }
    // A change of an extension of an item, by its kind.
    void CheckExtensionChange(const QString& extnId, bool removal, const TOxCvExtensionRec* replacement = nullptr,
        const QString* newLockUser = nullptr, bool isLockRecord = false, bool isAclRecord = false)
    {
        // Checks what is stored first and then what replaces it. Rewriting a lock extension on
        // item A as an access control one on item B goes through CheckLock for A and then
        // CheckSecurity for B, so both ends of the change need their own right.
        TOxCvExtensionRec stored;
        const bool exists = A.ReadExtensionRec(S, extnId, stored);
        // The stored kind and the type of the record being changed are both considered, and either
        // is enough to ask for the stricter check. Access control is tested first, so an access
        // list record written to an extension stored as some other kind still needs CheckSecurity.
        const auto checkOne = [&](quint8 kind, const QString& itemId) {
            if (kind == OxExtnTypeAccessControl || isAclRecord)
                CheckSecurity(itemId);
            else if (kind == OxExtnTypeLock || isLockRecord)
                CheckLock(extnId, newLockUser, itemId);
            else
                Check(itemId, OxAccessWrite);
        };
        // A removal may fall back on the delete right of the item, a change may not. An extension
        // that is not stored has nothing to protect, except that a lock record must still name the
        // user as its holder.
        if (exists && removal)
            CheckPartRemoval(stored.ItemId, [&] { checkOne(stored.ExtnType, stored.ItemId); });
        else if (exists)
            checkOne(stored.ExtnType, stored.ItemId);
        else if (isLockRecord)
            CheckLock(extnId, newLockUser, {});
        // The general extension record carries the item and the kind, so it alone can move an
        // extension or change its kind. When neither differs from what is stored, the check above
        // has already covered it.
        if (replacement
            && (!exists || replacement->ItemId != stored.ItemId || replacement->ExtnType != stored.ExtnType))
            checkOne(replacement->ExtnType, replacement->ItemId);
    }
    // Deleting an item takes its extensions with it: one who may delete
    // the item may take them, provided the item goes in the same commit.
    template <class Check> void CheckPartRemoval(const QString& itemId, Check check)
    {
        // The ordinary check runs first, and only its refusal leads to the fallback. Other errors,
        // a refusal outside a transaction and a user without the delete right rethrow the original
        // exception unchanged.
        try {
            check();
        } catch (const EOxRepositoryException& error) {
            if (error.ErrorCode() != reAccessDenied || !Session.RightsInTransaction || !Holds(itemId, OxAccessDelete))
                throw;
            // The removal is let through on credit. OxQuilmarRSBeforeCommit looks for the item
            // again and rolls everything back if it is still stored, so the delete right cannot be
            // used just to strip an item of its lock or access list.
            Session.ItemsToGoInTransaction.insert(itemId);
        }
    }
    void CheckExtension(const QString& extnId, quint32 rights)
    {
        // An extension that is not stored passes, and the read that follows reports it as not
        // found.
        TOxCvExtensionRec rec;
        if (A.ReadExtensionRec(S, extnId, rec))
            Check(rec.ItemId, rights);
    }
    void CheckRelship(const QString& relshipId, quint32 rights)
    {
        TOxCvRelshipRec rec;
        // With no relationship stored there is no item to check, and the agent's call that follows
        // deals with the missing id.
        if (!A.ReadRelshipRec(S, relshipId, rec))
            return;
        Check(rec.FromItem.EntityId, rights);
        // A relationship names the item it leads to, and its caption is
        // that item's: read only by those who may read the item too.
        if ((rights & OxAccessRead) != 0 && !Sees(rec.ToItem.EntityId))
            Deny();
    }
    static bool IsRoot(const QString& itemId) { return itemId == OxRootItemId; }
    // Whether the user may learn of an item: one he may read, the root (his
    // way to what he may read), or one this repository does not hold
    // (nothing stored, nothing to hide).
    bool Sees(const QString& itemId)
    {
        // Answers true for an id that is not stored, where ReadsStored answers false. The
        // difference matters: a relationship leading to an item kept elsewhere stays visible in a
        // listing, but such an item is not counted as a readable holder or as a way down from the
        // root.
        if (itemId.isEmpty() || IsRoot(itemId) || MadeHere(itemId) || Admin())
            return true;
        TOxCvItemRec rec;
        if (!A.ReadItemRec(S, itemId, rec))
            return true;
        return Holds(itemId, OxAccessRead);
    }
    // Whether the item is stored and the user may read it.
    bool ReadsStored(const QString& itemId)
    {
        // The root gets no exception here, unlike in Sees: it counts as readable just when the
        // user holds the read right on it. HasReadableHolder therefore tests for the root
        // separately.
        TOxCvItemRec rec;
        return A.ReadItemRec(S, itemId, rec) && (MadeHere(itemId) || Admin() || Holds(itemId, OxAccessRead));
    }
    // The relationships of a folder are listed to whoever may read it, and
    // the root's to every user.
    void CheckListing(const QString& itemId)
    {
        if (!IsRoot(itemId))
            Check(itemId, OxAccessRead);
    }
    // A relationship as the user is shown it, false when hidden: both ends
    // must be items he may learn of, except that an item he may read held
    // by a folder he may not is shown held by the root, the way there.
    bool Present(TOxCvRelshipRec& rec)
    {
        // May change the record as well as judge it, so the caller must send the record it passed
        // in. The target is judged first: if the user may not learn of it, no change of holder
        // could make the relationship fit to show.
        if (Admin())
            return true;
        if (!Sees(rec.ToItem.EntityId))
            return false;
        if (Sees(rec.FromItem.EntityId))
            return true;
        if (!ShownUnderRoot(rec))
            return false;
        // Only the holder's id is replaced; the relationship keeps its own id. A client asking for
        // the parents of an item in a hidden folder gets the root as the parent, which agrees with
        // the root's listing, where KnownWaysFromRoot adds that same item.
        rec.FromItem.EntityId = QString(OxRootItemId);
        return true;
    }
    static bool ShownUnderRoot(const TOxCvRelshipRec& rec)
    {
        // Links and other relationships that do not hold the item, and items in "Deleted Items",
        // are left hidden instead of being moved to the root, where a deleted item would otherwise
        // appear as a live one.
        return rec.RelationshipType == OxRelshipTypePlain && rec.RelationshipNature == OxNatureHolding
            && rec.FromItem.EntityId != OxDeletedItemsFolderId;
    }
    // The relationships of an item as the user is shown them; the root's
    // children take in the items he reaches only that way.
    void Present(const QString& itemId, quint8 natures, quint8 directions, TOxCvRelshipRecArray& recs)
    {
        // Expects CheckListing to have passed for itemId. Relationships leaving itemId then need a
        // look at their target only, while those arriving from elsewhere go through the single
        // record form, which may show the root in place of a hidden folder.
        if (Admin())
            return;
        TOxCvRelshipRecArray shown;
        shown.reserve(recs.size());
        for (TOxCvRelshipRec& rec : recs)
            if (rec.FromItem.EntityId == itemId ? Sees(rec.ToItem.EntityId) : Present(rec))
                shown.append(std::move(rec));
        recs = std::move(shown);
        // A natures value of 0 is taken to include holdings, just like a mask with the holding
        // bits set. The extra children are added only when the root's outgoing holdings are
        // wanted, so asking for the root's links or its parents does not bring them in.
        const bool holdings = natures == 0 || (natures & OxNaturesHolding) != 0;
        if (IsRoot(itemId) && holdings && (directions & OxDirectionsFromItem) != 0)
            recs << KnownWaysFromRoot();
    }
    // The walk's answer kept for the session's next listings of the root,
    // as far as it still holds: not inside a transaction of the session's
    // own, whose writes no other session hears of before the commit.
    TOxCvRelshipRecArray KnownWaysFromRoot()
    {
        using TClock = std::chrono::steady_clock;
        // Any of these signs means that the session may see data of its own that the server's
        // change count does not reflect yet. The kept answer is then dropped, not just bypassed,
        // so the first listing after the transaction walks again.
        const bool ownWrites = Session.TransactionOpen || Session.TransactionPending || Session.RightsInTransaction
            || !Session.HeldWrites.empty() || !Session.ItemsMadeInTransaction.empty();
        // The age limit comes from this kind of broker. With another kind, or with none, there is
        // no limit to go by and each listing of the root walks anew.
        const auto* broker = dynamic_cast<const TOxQuilmarAPClientBroker*>(Session.Access->GetBroker());
        if (ownWrites || !broker) {
            Session.RootWays.reset();
            return WaysFromRoot();
        }
        const quint64 changes = Server.ChangeCount();
        const TClock::time_point now = TClock::now();
        const auto& known = Session.RootWays;
        // Both tests must pass: no change counted since the walk, and an age below the broker's
        // cache age in milliseconds. The steady clock is used because it does not jump when the
        // system time is set.
        if (known && known->ChangeCount == changes
            && now - known->Found < std::chrono::milliseconds(broker->GetCacheMaxAge()))
            return known->Ways;
        // Counted before the walk: a change met during it makes the next
        // listing walk again.
        auto found = std::make_unique<TOxQuilmarRSSession::TRootWays>();
        // For example, if the count is 7 here and a change during the walk raises it to 8, the
        // answer is stored under 7. The next listing compares 7 with 8 and does not use it.
        found->ChangeCount = changes;
        found->Found = now;
        found->Ways = WaysFromRoot();
        Session.RootWays = std::move(found);
        return Session.RootWays->Ways;
    }
    // The holdings of the items the user may read whose every holder he may
    // not read, as held by the root: found from the root down through what
    // he may not read (never into "Deleted Items").
    TOxCvRelshipRecArray WaysFromRoot()
    {
        // A breadth-first walk that goes down only through items the user may not read. Take a
        // root holding hidden folder A and readable folder E, with A holding readable items B and
        // D, and E holding D as well. A is queued, B is returned as held by the root, and D is
        // left out because E already shows it.
        TOxCvRelshipRecArray ways;
        // Ids go in when first met, so an item held in several places is handled once and a circle
        // of folders cannot keep the walk going. Starting with "Deleted Items" in the set is what
        // keeps the walk out of it.
        std::set<QString> met { QString(OxRootItemId), QString(OxDeletedItemsFolderId) };
        std::deque<QString> hidden { QString(OxRootItemId) };
        while (!hidden.empty()) {
            const QString parent = hidden.front();
            hidden.pop_front();
            TOxCvRelshipRecArray children;
            A.ReadRelshipRecs(S, parent, OxNaturesHolding, OxDirectionsFromItem, children);
            for (TOxCvRelshipRec& rec : children) {
                const QString child = rec.ToItem.EntityId;
                // A relationship of another type is skipped before its child is put into met, so
                // the same child can still be found later through a plain one.
                if (rec.RelationshipType != OxRelshipTypePlain || !met.insert(child).second)
                    continue;
                TOxCvItemRec item;
                // An item that is not stored must be dropped here. ReadsStored would answer false
                // for it below, and the walk would take it for a hidden folder and queue it.
                if (!A.ReadItemRec(S, child, item))
                    continue;
                // A readable item ends the walk on its branch: whatever it holds has a readable
                // holder and is reached by opening it.
                if (!ReadsStored(child)) {
                    hidden.push_back(child);
                    continue;
                }
                // Held by the root itself, or by a folder the user reads:
                // reached the usual way.
                if (IsRoot(parent) || HasReadableHolder(child))
                    continue;
                rec.FromItem.EntityId = QString(OxRootItemId);
                ways << rec;
            }
        }
        return ways;
    }
    bool HasReadableHolder(const QString& itemId)
    {
        // The root counts as readable for every user. "Deleted Items" does not count even if the
        // user may read it, so an item held there and in a hidden folder is still offered under
        // the root.
        TOxCvRelshipRecArray holders;
        A.ReadRelshipRecs(S, itemId, OxNaturesHolding, OxDirectionsToItem, holders);
        return std::any_of(holders.begin(), holders.end(), [&](const TOxCvRelshipRec& rec) {
            return rec.RelationshipType == OxRelshipTypePlain
                && (IsRoot(rec.FromItem.EntityId)
                    || (rec.FromItem.EntityId != OxDeletedItemsFolderId && ReadsStored(rec.FromItem.EntityId)));
        });
    }
    // A page's highlights follow the items that hold the page: reading them
    // needs one the user may read, changing them one the user may change. A
    // page no item holds has nothing to guard it by.
    bool HoldsUrl(const QString& url, quint32 rights)
    {
        if (Admin())
            return true;
        // One suitable item is enough. If a page is held by item X, which the user may read, and
        // by item Y, which he may not, its highlights are readable, and changing them needs the
        // write right on X or on Y.
        QStringList ids;
        if (!A.FindFileItemsByUrl(S, url, ids) || ids.isEmpty())
            return true;
        return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return Holds(id, rights); });
    }
    void CheckUrl(const QString& url, quint32 rights)
    {
        if (!HoldsUrl(url, rights))
            Deny();
    }
    void CheckHighlight(const QString& hltId, quint32 rights)
    {
        // Looks at the page on record, not the one in the request. Callers that write a highlight
        // check the request's page as well, so a highlight cannot be pulled off a page the user
        // may not change by sending it with another address.
        TOxHighlightRec stored;
        if (!hltId.isEmpty() && A.ReadHighlightRec(S, hltId, stored))
            CheckUrl(stored.URL, rights);
    }
    void CheckHighlightedDoc(qint32 docId, quint32 rights)
    {
        // An id of 0 marks a document not stored yet. There is no old page to check then, and the
        // caller's own CheckUrl covers the new one.
        if (docId == 0 || Admin())
            return;
        // The stored page is found by listing with a filter on DocId and a limit of one row,
        // without content, since nothing but the address is needed. If no document matches,
        // nothing is refused here.
        TOxRecordFilter filter;
        filter.Add(QStringLiteral("DocId"), fopEqual, docId);
        QList<TOxHighlightedDocRec> docs;
        A.ListHighlightedDocs(S, 0, 1, false, 0, filter, false, docs);
        if (!docs.isEmpty())
            CheckUrl(docs.first().URL, rights);
    }
    // A reference format's fields follow the format item.
    void CheckRefFormatField(qint32 fieldId, quint32 rights)
    {
        // Uses the format on record, so a field cannot be moved out of a format the user may not
        // change. A field id of 0 is a new field, and the caller checks the format it is written
        // to.
        TOxReferenceFormatFieldRec stored;
        if (fieldId != 0 && A.ReadReferenceFormatFieldRec(S, fieldId, stored))
            Check(stored.FormatId, rights);
    }
    // Lists and captions every user sees are the administrators' to change.
    void CheckShared()
    {
        if (!Admin())
            Deny();
    }

private:
    // Unset until Admin is first called, which keeps "not asked yet" apart from "no".
    std::optional<bool> FAdmin;
};

constexpr qint32 AllRows = std::numeric_limits<qint32>::max();

// A listing read whole, kept to what the user may read, then cut to the
// requested window.
template <class Rec, class Key> void KeepWindow(TOxRSCall& c, QList<Rec>& recs, qint32 start, qint32 count, Key url)
{
    // The rows must be dropped before the cut. With 10 rows, 3 of them hidden, start 5 and count
    // 5, there are 7 rows left and the window gives the last 2; cutting first would return short
    // pages with gaps wherever hidden rows stood.
    recs.removeIf([&](const Rec& rec) { return !c.HoldsUrl(url(rec), OxAccessRead); });
    // A count of 0 or less gives an empty list on purpose, because mid would take a negative
    // length as "all the rest". A negative start is treated as 0, and a start past the end gives
    // no rows.
    recs = count <= 0 ? QList<Rec>() : recs.mid(qMax(0, start), count);
}

// The block of the last id a request by id was read into on this thread:
// the next one is read into it (a copy the work kept makes it take a new one).
QString& KeptRequestId()
{
    static thread_local QString kept;
    return kept;
}

// The item record of the last answer by id on this thread, emptied with its
// texts' blocks kept: the agent's read decodes the texts into them, so the
// next item read allocates none.
TOxCvItemRec& KeptItemRec()
{
    static thread_local TOxCvItemRec kept;
    return kept;
}

// Empties every field that goes out, as in a new record; a text keeps its
// block unless it is shared or large.
class TOxRSRecordEmptier {
public:
    template <class T> void Field(T& value) { value = T(); }
    void Field(QString& value)
    {
        if (value.capacity() > 4096)
            value = QString();
        else
            TOxCvTextClearer().Field(value);
    }
    void Currency(qint64& value) { value = 0; }
    static constexpr bool Reading = true;
};

// The frame each operation runs in: make the request, read it from the stream, let body fill the
// answer, then write the answer. Nothing of the answer is written until body has returned, so a
// body may read a record first and throw afterwards without the record reaching the client.
template <TOxCvOp Op, class Body> void Run(TOxRSCall& c, Body body)
{
    using TRequest = typename TOxCvShape<Op>::Request;
    TRequest request {};
    if constexpr (std::is_same_v<TRequest, TOxCvChunkRequest>)
        request = OxCvChunkRequest(Op);
    // Swaps the thread's kept string into the request before it is read and back again on the way
    // out, also when reading or body throws. For requests of another type both swaps compile to
    // nothing.
    struct TKeepId {
        TRequest& Request;
        TKeepId(TRequest& request)
            : Request(request)
        {
            if constexpr (std::is_same_v<TRequest, TOxCvIdRequest>)
                std::swap(Request.Value, KeptRequestId());
        }
        ~TKeepId()
        {
            if constexpr (std::is_same_v<TRequest, TOxCvIdRequest>)
                std::swap(Request.Value, KeptRequestId());
        }
    } keepId(request);
    OxCvReadRequest<Op>(c.In, c.Session.PeerAddress, request);
    typename TOxCvShape<Op>::Answer answer {};
    // Declared after the request and the answer, so it is destroyed before them; if it came before
    // the answer, its destructor would swap with an object already gone. It applies to ReadItemRec
    // only.
    struct TKeepRec {
        typename TOxCvShape<Op>::Answer& Answer;
        TKeepRec(typename TOxCvShape<Op>::Answer& answer)
            : Answer(answer)
        {
            if constexpr (Op == TOxCvOp::ReadItemRec)
                std::swap(Answer.Rec, KeptItemRec());
        }
        // Kept empty: no item's values stay behind between requests.
        ~TKeepRec()
        {
            if constexpr (Op == TOxCvOp::ReadItemRec) {
                // Runs when the function is left, after the answer has been written out, so
                // emptying the record here does not affect what is sent. It is emptied before the
                // swap, so that the kept record is clear when the next request takes it.
                TOxRSRecordEmptier emptier;
                OxCvFields(emptier, Answer.Rec);
                std::swap(Answer.Rec, KeptItemRec());
            }
        }
    } keepRec(answer);
    body(request, answer);
    // Written into the array the answer goes out in, a record's size held
    // from the start.
    TOxCvBytesStream out;
    out.WriteInto(std::move(c.Call.Answer));
    out.Reserve(512);
    OxCvWriteAnswer<Op>(out, OxCvResultOk, answer);
    c.Call.Answer = out.Take();
}

// A look-up whose answer has no found flag of its own answers "not found"
// (an empty answer to the client) when nothing was found.
void FoundOrNotFound(bool found)
{
    // Turns the result into an exception because the answers of the two URL look-ups that use it
    // carry nothing but a list of ids.
    if (!found)
        throw EOxRepositoryException(QStringLiteral("Not found."), reNotFound);
}

// The owner an item record carries; the records of an item's kind carry
// none.
template <class Rec> const QString* OwnerOf(const Rec& rec)
{
    // The null pointer is what tells CheckItemWrite that the record is no item record: it then
    // neither compares owners nor registers a new item. The pointer leads into the request's
    // record and is valid as long as that record is.
    if constexpr (std::is_same_v<Rec, TOxCvItemRec>)
        return &rec.OwnerId;
    else
        return nullptr;
}

// The holder a lock record names; other records name none.
template <class Rec> const QString* LockHolderOf(const Rec& rec)
{
    // The null pointer makes CheckLock skip the test of the new holder, as there is none to
    // compare.
    if constexpr (std::is_same_v<Rec, TOxLockExtnRec>)
        return &rec.UserId;
    else
        return nullptr;
}

// Records of items, keyed by the item's id.
#define OX_RS_ITEM_RECORD(Name, Read, Write, Delete)                                                                   \
    case TOxCvOp::Read:                                                                                                \
        Run<TOxCvOp::Read>(c, [&](auto& rq, auto& an) {                                                                \
            an.Found = c.A.Read(c.S, rq.Value, an.Rec);                                                                \
            /* The root is every user's way to what he may read. */                                                    \
            if (an.Found && !(TOxCvOp::Read == TOxCvOp::ReadItemRec && c.IsRoot(rq.Value)))                            \
                OxQuilmarRSCheckStoredItem(c.Session, rq.Value, OxAccessRead);                                         \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Write:                                                                                               \
        Run<TOxCvOp::Write>(c, [&](auto& rq, auto& an) {                                                               \
            c.CheckItemWrite(rq.Rec.Name, OwnerOf(rq.Rec));                                                            \
            if (c.Writes(rq.Rec.Name))                                                                                 \
                c.A.Write(c.S, rq.Rec);                                                                                \
            an.Value = rq.Rec.Name;                                                                                    \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Delete:                                                                                              \
        Run<TOxCvOp::Delete>(c, [&](auto& rq, auto&) {                                                                 \
            c.Check(rq.Value, OxAccessDelete);                                                                         \
            if (c.Writes(rq.Value))                                                                                    \
                c.A.Delete(c.S, rq.Value);                                                                             \
        });                                                                                                            \
        return true;

// Records of an item's extensions, keyed by the extension's id: reading them
// reads the item, changing them changes it.
#define OX_RS_EXTN_RECORD(Read, Write, Delete)                                                                         \
    case TOxCvOp::Read:                                                                                                \
        Run<TOxCvOp::Read>(c, [&](auto& rq, auto& an) {                                                                \
            c.CheckExtension(rq.Value, OxAccessRead);                                                                  \
            an.Found = c.A.Read(c.S, rq.Value, an.Rec);                                                                \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Write:                                                                                               \
        Run<TOxCvOp::Write>(c, [&](auto& rq, auto& an) {                                                               \
            using TRec = std::decay_t<decltype(rq.Rec)>;                                                               \
            c.CheckExtensionChange(rq.Rec.ExtnId, false, nullptr, LockHolderOf(rq.Rec),                                \
                std::is_same_v<TRec, TOxLockExtnRec>, std::is_same_v<TRec, TOxAccessControlExtnRec>);                  \
            if (c.Writes(rq.Rec.ExtnId))                                                                               \
                c.A.Write(c.S, rq.Rec);                                                                                \
            an.Value = rq.Rec.ExtnId;                                                                                  \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Delete:                                                                                              \
        Run<TOxCvOp::Delete>(c, [&](auto& rq, auto&) {                                                                 \
            using TRec = std::decay_t<decltype(TOxCvShape<TOxCvOp::Write>::Request::Rec)>;                             \
            c.CheckExtensionChange(rq.Value, true, nullptr, nullptr, std::is_same_v<TRec, TOxLockExtnRec>,             \
                std::is_same_v<TRec, TOxAccessControlExtnRec>);                                                        \
            if (c.Writes(rq.Value))                                                                                    \
                c.A.Delete(c.S, rq.Value);                                                                             \
        });                                                                                                            \
        return true;

// Records that belong to no item: shared lists (the keyword hierarchy, the
// site parameters) that every user reads and administrators keep.
#define OX_RS_PLAIN_RECORD(Name, Read, Write, Delete)                                                                  \
    case TOxCvOp::Read:                                                                                                \
        Run<TOxCvOp::Read>(c, [&](auto& rq, auto& an) { an.Found = c.A.Read(c.S, rq.Value, an.Rec); });                \
        return true;                                                                                                   \
    case TOxCvOp::Write:                                                                                               \
        Run<TOxCvOp::Write>(c, [&](auto& rq, auto& an) {                                                               \
            c.CheckShared();                                                                                           \
            c.A.Write(c.S, rq.Rec);                                                                                    \
            an.Value = rq.Rec.Name;                                                                                    \
        });                                                                                                            \
        return true;                                                                                                   \
    case TOxCvOp::Delete:                                                                                              \
        Run<TOxCvOp::Delete>(c, [&](auto& rq, auto&) {                                                                 \
            c.CheckShared();                                                                                           \
            c.A.Delete(c.S, rq.Value);                                                                                 \
        });                                                                                                            \
        return true;

// The records of items and of their extensions.
#define OX_RS_ITEM_RECORDS(X)                                                                                          \
    X(Id, ReadItemRec, WriteItemRec, DeleteItemRec)                                                                    \
    X(Id, ReadDocBaseItemRec, WriteDocBaseItemRec, DeleteDocBaseItemRec)                                               \
    X(Id, ReadFileItemRec, WriteFileItemRec, DeleteFileItemRec)                                                        \
    X(Id, ReadCAttribTypeRec, WriteCAttribTypeRec, DeleteCAttribTypeRec)                                               \
    X(Id, ReadLocalRepositoryRec, WriteLocalRepositoryRec, DeleteLocalRepositoryRec)                                   \
    X(Id, ReadServerRepositoryRec, WriteServerRepositoryRec, DeleteServerRepositoryRec)                                \
    X(Id, ReadEmailRec, WriteEmailRec, DeleteEmailRec)                                                                 \
    X(Id, ReadNoteRec, WriteNoteRec, DeleteNoteRec)                                                                    \
    X(Id, ReadDirWatcherRec, WriteDirWatcherRec, DeleteDirWatcherRec)                                                  \
    X(Id, ReadAlarmRec, WriteAlarmRec, DeleteAlarmRec)                                                                 \
    X(Id, ReadTaskRec, WriteTaskRec, DeleteTaskRec)                                                                    \
    X(Id, ReadDiscServerRec, WriteDiscServerRec, DeleteDiscServerRec)                                                  \
    X(Id, ReadDiscGroupRec, WriteDiscGroupRec, DeleteDiscGroupRec)                                                     \
    X(Id, ReadDiscPostingRec, WriteDiscPostingRec, DeleteDiscPostingRec)                                               \
    X(Id, ReadSearchItemRec, WriteSearchItemRec, DeleteSearchItemRec)
// The names serve twice: the macros paste each one as the operation and as the agent's method, so
// both must be spelled the same. That is why StoreItemCAttribValueExtn stands in the write column
// here. OxQuilmarRSCanHoldWrite builds its cases from these lists too, so a row added here also
// becomes a write that can be held.
#define OX_RS_EXTN_RECORDS(X)                                                                                          \
    X(ReadCAttribSetTypeExtnRec, WriteCAttribSetTypeExtnRec, DeleteCAttribSetTypeExtnRec)                              \
    X(ReadCAttribValueExtnRec, StoreItemCAttribValueExtn, DeleteCAttribValueExtnRec)                                   \
    X(ReadAccessControlExtnRec, WriteAccessControlExtnRec, DeleteAccessControlExtnRec)                                 \
    X(ReadLockExtnRec, WriteLockExtnRec, DeleteLockExtnRec)                                                            \
    X(ReadKeywordExtnRec, WriteKeywordExtnRec, DeleteKeywordExtnRec)                                                   \
    X(ReadRecurrenceExtnRec, WriteRecurrenceExtnRec, DeleteRecurrenceExtnRec)

bool ServeRecords(TOxRSCall& c, TOxCvOp op)
{
    // Returns false for an operation it does not know without touching the input stream, which
    // lets the next Serve function read the request from its beginning.
    switch (op) {
        // An item's record is read first and checked after, so the check can skip reading the item
        // again, and only ReadItemRec makes an exception for the root. Extension records are
        // checked first, through the item they belong to. In a checking run, deleting an item
        // tests the delete right, gets false from Writes and answers as if done. The plain records
        // are not guarded by Writes, as they cannot be held.
        OX_RS_ITEM_RECORDS(OX_RS_ITEM_RECORD)
        OX_RS_EXTN_RECORDS(OX_RS_EXTN_RECORD)
        OX_RS_PLAIN_RECORD(Id, ReadDynSiteParamRec, WriteDynSiteParamRec, DeleteDynSiteParamRec)
        OX_RS_PLAIN_RECORD(Id, ReadKeywordIndexRec, WriteKeywordIndexRec, DeleteKeywordIndexRec)
    case TOxCvOp::ReadHighlightRec:
        Run<TOxCvOp::ReadHighlightRec>(c, [&](auto& rq, auto& an) {
            // The page is known only from the record, so the record is read before the check. A
            // refusal throws, and the record filled in by then is not sent.
            an.Found = c.A.ReadHighlightRec(c.S, rq.Value, an.Rec);
            if (an.Found)
                c.CheckUrl(an.Rec.URL, OxAccessRead);
        });
        return true;
    case TOxCvOp::WriteHighlightRec:
        Run<TOxCvOp::WriteHighlightRec>(c, [&](auto& rq, auto& an) {
            // Both pages need the write right: the one the highlight is stored under and the one
            // it is written to. For a new highlight the first check finds nothing and the second
            // decides.
            c.CheckHighlight(rq.Rec.HltId, OxAccessWrite);
            c.CheckUrl(rq.Rec.URL, OxAccessWrite);
            c.A.WriteHighlightRec(c.S, rq.Rec);
            an.Value = rq.Rec.HltId;
        });
        return true;
    case TOxCvOp::DeleteHighlightRec:
        Run<TOxCvOp::DeleteHighlightRec>(c, [&](auto& rq, auto&) {
            c.CheckHighlight(rq.Value, OxAccessWrite);
            c.A.DeleteHighlightRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ReadReferenceFormatFieldRec:
        Run<TOxCvOp::ReadReferenceFormatFieldRec>(c, [&](auto& rq, auto& an) {
            // Like a highlight, the field must be read before it is known which format item guards
            // it.
            an.Found = c.A.ReadReferenceFormatFieldRec(c.S, rq.Value, an.Rec);
            if (an.Found)
                c.Check(an.Rec.FormatId, OxAccessRead);
        });
        return true;
    case TOxCvOp::WriteReferenceFormatFieldRec:
        Run<TOxCvOp::WriteReferenceFormatFieldRec>(c, [&](auto& rq, auto& an) {
            // The format the field is stored in and the format named in the request are checked
            // separately, so moving a field needs the write right on both.
            c.CheckRefFormatField(rq.Rec.FieldId, OxAccessWrite);
            c.Check(rq.Rec.FormatId, OxAccessWrite);
            c.A.WriteReferenceFormatFieldRec(c.S, rq.Rec);
            an.Value = rq.Rec.FieldId;
        });
        return true;
    case TOxCvOp::DeleteReferenceFormatFieldRec:
        Run<TOxCvOp::DeleteReferenceFormatFieldRec>(c, [&](auto& rq, auto&) {
            c.CheckRefFormatField(rq.Value, OxAccessWrite);
            c.A.DeleteReferenceFormatFieldRec(c.S, rq.Value);
        });
        return true;
    default:
        return false;
    }
}

#undef OX_RS_ITEM_RECORD
#undef OX_RS_EXTN_RECORD
#undef OX_RS_PLAIN_RECORD

// Taking an item out of where it stands deletes it there: the delete right
// on the item, as the program asks; a link or an embedding that is not the
// item's holding may also go with the write right on the item it leaves.
void CheckRelshipRemoval(TOxRSCall& c, const TOxCvRelshipRec& stored)
{
    // The delete right on the target settles it for any kind of relationship. Without it, a link
    // can still be removed by someone who may change the item it leaves, whereas a holding cannot,
    // since removing that would take the item away from its place.
    if (c.Holds(stored.ToItem.EntityId, OxAccessDelete))
        return;
    if (stored.RelationshipNature != 0 && c.Holds(stored.FromItem.EntityId, OxAccessWrite))
        return;
    TOxCvItemRec item;
    // A relationship whose target is no longer stored may be removed by anyone who gets here,
    // because there is no item left whose delete right could be asked for.
    if (!c.A.ReadItemRec(c.S, stored.ToItem.EntityId, item))
        return;
    c.Deny();
}

// A new relationship adds a child: the create right on the parent, except
// in "Deleted Items", where it is a deletion of the child. Changing one
// needs the write right on its parent, and moving it a removal and an
// addition.
void CheckRelshipWrite(TOxRSCall& c, const TOxCvRelshipRec& rec)
{
    // Adding needs a right on one end only, and which end depends on the parent. Putting an item
    // into folder B asks for the create right on B; putting it into "Deleted Items" asks for the
    // delete right on the item itself.
    const auto checkAdd = [&] {
        if (rec.FromItem.EntityId == OxDeletedItemsFolderId)
            c.Check(rec.ToItem.EntityId, OxAccessDelete);
        else
            c.Check(rec.FromItem.EntityId, OxAccessCreate);
    };
    TOxCvRelshipRec stored;
    // A relationship that is not stored is an addition, whatever id it carries. For an item made
    // in the same transaction, this check on the parent is the one that OxQuilmarRSBeforeCommit
    // relies on when it merely asks whether a parent exists.
    if (!c.A.ReadRelshipRec(c.S, rec.Id, stored)) {
        checkAdd();
        return;
    }
    // A change of either end counts as a move. Taking an item held by A to B needs the delete
    // right on the item and the create right on B; the write right on A is not enough. Other
    // changes, with both ends as before, need the write right on the stored parent.
    if (stored.FromItem.EntityId != rec.FromItem.EntityId || stored.ToItem.EntityId != rec.ToItem.EntityId) {
        CheckRelshipRemoval(c, stored);
        checkAdd();
    } else {
        c.Check(stored.FromItem.EntityId, OxAccessWrite);
    }
}

// A relationship changes the item it leaves from: the parent of a child.
bool ServeRelationships(TOxRSCall& c, TOxCvOp op)
{
    switch (op) {
    case TOxCvOp::ReadRelshipRec:
        Run<TOxCvOp::ReadRelshipRec>(c, [&](auto& rq, auto& an) {
            // Present may put the root in place of a holder the user may not read, so the record
            // sent can differ from the one stored. A hidden relationship is refused with an
            // exception, while in a listing it is left out silently.
            an.Found = c.A.ReadRelshipRec(c.S, rq.Value, an.Rec);
            if (an.Found && !c.Present(an.Rec))
                c.Deny();
        });
        return true;
    case TOxCvOp::WriteRelshipRec:
        Run<TOxCvOp::WriteRelshipRec>(c, [&](auto& rq, auto& an) {
            CheckRelshipWrite(c, rq.Rec);
            if (c.Writes(rq.Rec.Id))
                c.A.WriteRelshipRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteRelshipRec:
        Run<TOxCvOp::DeleteRelshipRec>(c, [&](auto& rq, auto&) {
            // If nothing is stored under the id there is nothing to check, and the deletion is
            // passed to the agent as it is.
            TOxCvRelshipRec stored;
            if (c.A.ReadRelshipRec(c.S, rq.Value, stored))
                CheckRelshipRemoval(c, stored);
            if (c.Writes(rq.Value))
                c.A.DeleteRelshipRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::GetRelshipIds:
        Run<TOxCvOp::GetRelshipIds>(c, [&](auto& rq, auto& an) {
            c.CheckListing(rq.First);
            // Administrators get the ids straight from the agent. For others the full records are
            // read, because an id alone does not tell which items the relationship joins, and the
            // same filtering as in ReadRelshipRecs keeps the two operations in agreement.
            if (c.Admin()) {
                c.A.GetRelshipIds(c.S, rq.First, rq.Second, rq.Third, an.Value);
                return;
            }
            TOxCvRelshipRecArray recs;
            c.A.ReadRelshipRecs(c.S, rq.First, rq.Second, rq.Third, recs);
            c.Present(rq.First, rq.Second, rq.Third, recs);
            for (const TOxCvRelshipRec& rec : recs)
                an.Value.append(rec.Id);
        });
        return true;
    case TOxCvOp::ReadRelshipRecs:
        Run<TOxCvOp::ReadRelshipRecs>(c, [&](auto& rq, auto& an) {
            c.CheckListing(rq.First);
            c.A.ReadRelshipRecs(c.S, rq.First, rq.Second, rq.Third, an.Value);
            c.Present(rq.First, rq.Second, rq.Third, an.Value);
        });
        return true;
    case TOxCvOp::HasChildRelships:
        Run<TOxCvOp::HasChildRelships>(c, [&](auto& rq, auto& an) {
            c.CheckListing(rq.Value);
            if (c.Admin()) {
                an.Value = c.A.HasChildRelships(c.S, rq.Value);
                return;
            }
            // Answered from the filtered records and not from the agent's own yes or no, so a
            // folder whose children are all hidden appears empty, just as its listing does. The
            // root can answer yes thanks to items found below hidden folders.
            TOxCvRelshipRecArray recs;
            c.A.ReadRelshipRecs(c.S, rq.Value, OxNaturesAll, OxDirectionsFromItem, recs);
            recs.removeIf([](const TOxCvRelshipRec& rec) { return rec.RelationshipType != OxRelshipTypePlain; });
            c.Present(rq.Value, OxNaturesAll, OxDirectionsFromItem, recs);
            an.Value = !recs.isEmpty();
        });
        return true;
    case TOxCvOp::ReadAssociationRec:
        Run<TOxCvOp::ReadAssociationRec>(c, [&](auto& rq, auto& an) {
            // Association and trash records share the id of their relationship and are guarded
            // through it. Reading needs the read right on the item it leaves and sight of the item
            // it leads to; changing needs the write right on the item it leaves.
            c.CheckRelship(rq.Value, OxAccessRead);
            an.Found = c.A.ReadAssociationRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteAssociationRec:
        Run<TOxCvOp::WriteAssociationRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Rec.Id, OxAccessWrite);
            c.A.WriteAssociationRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteAssociationRec:
        Run<TOxCvOp::DeleteAssociationRec>(c, [&](auto& rq, auto&) {
            c.CheckRelship(rq.Value, OxAccessWrite);
            c.A.DeleteAssociationRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ReadTrashRelshipRec:
        Run<TOxCvOp::ReadTrashRelshipRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Value, OxAccessRead);
            an.Found = c.A.ReadTrashRelshipRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteTrashRelshipRec:
        Run<TOxCvOp::WriteTrashRelshipRec>(c, [&](auto& rq, auto& an) {
            c.CheckRelship(rq.Rec.Id, OxAccessWrite);
            c.A.WriteTrashRelshipRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteTrashRelshipRec:
        Run<TOxCvOp::DeleteTrashRelshipRec>(c, [&](auto& rq, auto&) {
            c.CheckRelship(rq.Value, OxAccessWrite);
            c.A.DeleteTrashRelshipRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ReadExtensionRec:
        Run<TOxCvOp::ReadExtensionRec>(c, [&](auto& rq, auto& an) {
            c.CheckExtension(rq.Value, OxAccessRead);
            an.Found = c.A.ReadExtensionRec(c.S, rq.Value, an.Rec);
        });
        return true;
    case TOxCvOp::WriteExtensionRec:
        Run<TOxCvOp::WriteExtensionRec>(c, [&](auto& rq, auto& an) {
            // Passes the whole record as the replacement, since this operation can move an
            // extension to another item or change its kind, and the new place has to be checked as
            // well as the old.
            c.CheckExtensionChange(rq.Rec.Id, false, &rq.Rec);
            c.A.WriteExtensionRec(c.S, rq.Rec);
            an.Value = rq.Rec.Id;
        });
        return true;
    case TOxCvOp::DeleteExtensionRec:
        Run<TOxCvOp::DeleteExtensionRec>(c, [&](auto& rq, auto&) {
            c.CheckExtensionChange(rq.Value, true);
            c.A.DeleteExtensionRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::GetExtensionIds:
        Run<TOxCvOp::GetExtensionIds>(c, [&](auto& rq, auto& an) {
            c.Check(rq.First, OxAccessRead);
            c.A.GetExtensionIds(c.S, rq.First, rq.Second, an.Value);
        });
        return true;
    case TOxCvOp::ReadExtensionRecs:
        Run<TOxCvOp::ReadExtensionRecs>(c, [&](auto& rq, auto& an) {
            c.Check(rq.First, OxAccessRead);
            c.A.ReadExtensionRecs(c.S, rq.First, rq.Second, an.Value);
        });
        return true;
    case TOxCvOp::ReadItemAccessControlRecs:
        Run<TOxCvOp::ReadItemAccessControlRecs>(c, [&](auto& rq, auto& an) {
            c.Check(rq.Value, OxAccessRead);
            c.A.ReadItemAccessControlRecs(c.S, rq.Value, an.Value);
        });
        return true;
    case TOxCvOp::GetItemCategories:
        Run<TOxCvOp::GetItemCategories>(c, [&](auto& rq, auto& an) {
            c.Check(rq.Value, OxAccessRead);
            c.A.GetItemCategories(c.S, rq.Value, an.Value);
        });
        return true;
    case TOxCvOp::SetItemCategories:
        Run<TOxCvOp::SetItemCategories>(c, [&](auto& rq, auto&) {
            c.Check(rq.First, OxAccessWrite);
            c.A.SetItemCategories(c.S, rq.First, rq.Second);
        });
        return true;
    case TOxCvOp::DeleteItemCategories:
        Run<TOxCvOp::DeleteItemCategories>(c, [&](auto& rq, auto&) {
            // Categories are treated as a part of the item. Someone with the delete right but not
            // the write right may clear them inside a transaction, provided the item itself is
            // gone by the commit.
            c.CheckPartRemoval(rq.Value, [&] { c.Check(rq.Value, OxAccessWrite); });
            c.A.DeleteItemCategories(c.S, rq.Value);
        });
        return true;
    default:
        return false;
    }
}

// A look-up's found flag once the ids the user may not read are dropped.
bool Readable(TOxRSCall& c, bool found, QStringList& ids)
{
    // The ids are passed by reference and filled by the agent's search, which runs as an argument
    // before this body starts. A search whose hits are all hidden answers false, so the user gets
    // the same "not found" as for a page that no item holds.
    c.KeepReadable(ids);
    return found && !ids.isEmpty();
}

// The number of items, or of documents, the user may read.
qint32 ReadableItemCount(TOxRSCall& c, bool documentsOnly)
{
    // The agent's own count would include hidden items, so for other users the ids are gathered
    // type by type and filtered. With documentsOnly, the types outside the list are skipped before
    // the agent is asked.
    if (c.Admin())
        return c.A.GetItemCount(c.S, documentsOnly);
    static const QList<quint8> documentTypes = { OxItemTypeFile, OxItemTypeNote, OxItemTypeTask, OxItemTypeDiscServer,
        OxItemTypeDiscGroup, OxItemTypeEmail, OxItemTypeLocalRepository, OxItemTypeServerRepository };
    qint32 count = 0;
    // The loop runs up to and including OxItemTypeSearch, so an item type numbered above it would
    // be left out of the count until this bound is raised.
    for (int type = 0; type <= OxItemTypeSearch; ++type) {
        if (documentsOnly && !documentTypes.contains(quint8(type)))
            continue;
        QStringList ids;
        c.A.GetItemIdsByType(c.S, quint8(type), ids);
        c.KeepReadable(ids);
        count += qint32(ids.size());
    }
    return count;
}

TOxReposProgressEvent Progress(TOxRSCall& c, bool hasProgress)
{
    // An empty event is returned when the client did not ask for reports, so the agent has nothing
    // to call.
    if (!hasProgress)
        return {};
    // Each report asks the client whether to go on.
    return [&c](IOxCvRepository*, qint32 percent, bool& abort) {
        OxQuilmarRSCallback(
            c.Call, c.Session.PeerAddress,
            [percent](TOxCvFieldWriter& writer) {
                writer.Field(OxCvCallbackProgress);
                writer.Field(qint16(percent));
            },
            [&abort](TOxCvFieldReader& reader) { reader.Field(abort); });
    };
}

bool ServeLookups(TOxRSCall& c, TOxCvOp op)
{
    // Three patterns recur below. Lists of ids or rows are read from the agent and then filtered,
    // shared lists are read freely but changed only after CheckShared, and operations on a single
    // page or item are checked once before the agent is called.
    switch (op) {
    case TOxCvOp::GetItemCount:
        Run<TOxCvOp::GetItemCount>(c, [&](auto& rq, auto& an) { an.Value = ReadableItemCount(c, rq.Value); });
        return true;
    case TOxCvOp::GetRootItemId:
        Run<TOxCvOp::GetRootItemId>(c, [&](auto&, auto& an) { an.Value = c.A.GetRootItemId(c.S); });
        return true;
    case TOxCvOp::GetItemIdsByType:
        Run<TOxCvOp::GetItemIdsByType>(c, [&](auto& rq, auto& an) {
            c.A.GetItemIdsByType(c.S, rq.Value, an.Value);
            c.KeepReadable(an.Value);
        });
        return true;
    case TOxCvOp::FindFileItemsByUrlHash:
        Run<TOxCvOp::FindFileItemsByUrlHash>(c, [&](auto& rq, auto& an) {
            FoundOrNotFound(Readable(c, c.A.FindFileItemsByUrlHash(c.S, rq.Value, an.Value), an.Value));
        });
        return true;
    case TOxCvOp::FindFileItemsByUrl:
        Run<TOxCvOp::FindFileItemsByUrl>(c, [&](auto& rq, auto& an) {
            FoundOrNotFound(Readable(c, c.A.FindFileItemsByUrl(c.S, rq.Value, an.Value), an.Value));
        });
        return true;
    case TOxCvOp::FindFileItemsByUrlPrefix:
        Run<TOxCvOp::FindFileItemsByUrlPrefix>(c, [&](auto& rq, auto& an) {
            c.A.FindFileItemsByUrlPrefix(c.S, rq.First, an.Value, Progress(c, rq.Second));
            c.KeepReadable(an.Value);
        });
        return true;
    case TOxCvOp::GetCategories:
        Run<TOxCvOp::GetCategories>(c, [&](auto&, auto& an) { c.A.GetCategories(c.S, an.Value); });
        return true;
    case TOxCvOp::SetCategories:
        Run<TOxCvOp::SetCategories>(c, [&](auto& rq, auto&) {
            c.CheckShared();
            c.A.SetCategories(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::GetItemsByCategories:
        Run<TOxCvOp::GetItemsByCategories>(c, [&](auto& rq, auto& an) {
            c.A.GetItemsByCategories(c.S, rq.LookInItemId, rq.Categories, Progress(c, rq.HasProgress), an.Value);
            c.KeepReadable(an.Value);
        });
        return true;
    case TOxCvOp::SearchItems:
        Run<TOxCvOp::SearchItems>(c, [&](auto& rq, auto& an) {
            TOxWordIndexList results;
            // Hits the user may not read are dropped before the limit is
            // applied, and the total counts only those kept.
            const bool filtered = !c.Admin();
            // Suppose the limit is 10, the agent finds 30 hits and the user may read 12 of them:
            // the total becomes 12 and 10 are sent. Had the agent applied the limit, hidden hits
            // could have used up the places of readable ones.
            an.SearchResult = c.A.SearchItems(c.S, rq.AllTypes, rq.ItemType, rq.LookInItemId, *rq.Criteria, results,
                rq.Option, rq.ExcludeDeleted, filtered ? std::numeric_limits<qint32>::max() : rq.MaxResults,
                Progress(c, rq.HasProgress), an.TotalCount);
            for (int i = 0; i < results.GetCount(); ++i)
                if (!filtered || c.Holds(results.GetItem(i)->TextId.left(38), OxAccessRead))
                    an.Results.append(*results.GetItem(i));
            if (filtered) {
                an.TotalCount = qint32(an.Results.size());
                // A negative limit means no cut, so all the readable hits are sent.
                if (rq.MaxResults >= 0 && an.Results.size() > rq.MaxResults)
                    an.Results.resize(rq.MaxResults);
            }
        });
        return true;
    case TOxCvOp::GetAssnCaptions:
        Run<TOxCvOp::GetAssnCaptions>(c, [&](auto&, auto& an) { c.A.GetAssnCaptions(c.S, an.Value); });
        return true;
    case TOxCvOp::SetAssnCaptions:
        Run<TOxCvOp::SetAssnCaptions>(c, [&](auto& rq, auto&) {
            c.CheckShared();
            c.A.SetAssnCaptions(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::AddAssnCaption:
        Run<TOxCvOp::AddAssnCaption>(c, [&](auto& rq, auto&) {
            c.CheckShared();
            c.A.AddAssnCaption(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::DeleteAssnCaption:
        Run<TOxCvOp::DeleteAssnCaption>(c, [&](auto& rq, auto&) {
            c.CheckShared();
            c.A.DeleteAssnCaption(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::GetItemsWithCAttribSet:
        Run<TOxCvOp::GetItemsWithCAttribSet>(c, [&](auto& rq, auto& an) {
            c.A.GetItemsWithCAttribSet(c.S, rq.Value, an.Value);
            c.KeepReadable(an.Value);
        });
        return true;
    case TOxCvOp::GetLockExtnIds:
        Run<TOxCvOp::GetLockExtnIds>(c, [&](auto&, auto& an) {
            c.A.GetLockExtnIds(c.S, an.Value);
            // A lock's id says nothing about its item, so the extension is read to find it. An id
            // whose extension cannot be read is dropped too, as there is no item to check it by.
            if (!c.Admin())
                an.Value.removeIf([&](const QString& id) {
                    TOxCvExtensionRec extension;
                    return !c.A.ReadExtensionRec(c.S, id, extension) || !c.Holds(extension.ItemId, OxAccessRead);
                });
        });
        return true;
    case TOxCvOp::ReadDynSiteParamRecs:
        Run<TOxCvOp::ReadDynSiteParamRecs>(c, [&](auto&, auto& an) { c.A.ReadDynSiteParamRecs(c.S, an.Value); });
        return true;
    case TOxCvOp::GetQuickFileKeywordCount:
        Run<TOxCvOp::GetQuickFileKeywordCount>(
            c, [&](auto&, auto& an) { an.Value = c.A.GetQuickFileKeywordCount(c.S); });
        return true;
    case TOxCvOp::GetQuickFileKeywords:
        Run<TOxCvOp::GetQuickFileKeywords>(c, [&](auto& rq, auto& an) {
            an.Found = c.A.GetQuickFileKeywords(c.S, rq.Value, an.FirstIndex, an.Keywords);
        });
        return true;
    case TOxCvOp::FindQuickFileKeyword:
        Run<TOxCvOp::FindQuickFileKeyword>(
            c, [&](auto& rq, auto& an) { an.First = c.A.FindQuickFileKeyword(c.S, rq.Value, an.Second); });
        return true;
    case TOxCvOp::FindQuickFileKeywordId:
        Run<TOxCvOp::FindQuickFileKeywordId>(
            c, [&](auto& rq, auto& an) { an.Found = c.A.FindQuickFileKeywordId(c.S, rq.Value, an.Rec); });
        return true;
    case TOxCvOp::FindKeywordIndexRec:
        Run<TOxCvOp::FindKeywordIndexRec>(c, [&](auto& rq, auto& an) {
            an.Found = c.A.FindKeywordIndexRec(c.S, rq.First, rq.Second, rq.Third, an.Rec);
        });
        return true;
    case TOxCvOp::GetKeywordPath:
        Run<TOxCvOp::GetKeywordPath>(
            c, [&](auto& rq, auto& an) { an.First = c.A.GetKeywordPath(c.S, rq.Value, an.Second); });
        return true;
    case TOxCvOp::GetItemKeywordCnxns:
        Run<TOxCvOp::GetItemKeywordCnxns>(c, [&](auto& rq, auto& an) {
            c.A.GetItemKeywordCnxns(c.S, rq.Value, an.Value);
            // Each row names an item that carries the keyword, so rows of hidden items are dropped
            // even though the keyword itself is shared.
            if (!c.Admin())
                an.Value.removeIf([&](const TOxItemKeywordCnxnRec& rec) { return !c.Holds(rec.ItemId, OxAccessRead); });
        });
        return true;
    case TOxCvOp::GetHighlightsOfUrl:
        Run<TOxCvOp::GetHighlightsOfUrl>(c, [&](auto& rq, auto& an) {
            c.CheckUrl(rq.Value, OxAccessRead);
            c.A.GetHighlightsOfUrl(c.S, rq.Value, an.Value);
        });
        return true;
    case TOxCvOp::FindHighlightedDoc:
        Run<TOxCvOp::FindHighlightedDoc>(c, [&](auto& rq, auto& an) {
            c.CheckUrl(rq.First, OxAccessRead);
            an.Found = c.A.FindHighlightedDoc(c.S, rq.First, rq.Second, an.Rec);
        });
        return true;
    case TOxCvOp::WriteHighlightedDocRec:
        Run<TOxCvOp::WriteHighlightedDocRec>(c, [&](auto& rq, auto& an) {
            // As with a highlight, the page the document is stored under and the page it is
            // written to both need the write right.
            c.CheckHighlightedDoc(rq.Rec.DocId, OxAccessWrite);
            c.CheckUrl(rq.Rec.URL, OxAccessWrite);
            c.A.WriteHighlightedDocRec(c.S, rq.Rec);
            an.Value = rq.Rec.DocId;
        });
        return true;
    case TOxCvOp::DeleteHighlightedDocRec:
        Run<TOxCvOp::DeleteHighlightedDocRec>(c, [&](auto& rq, auto&) {
            c.CheckHighlightedDoc(rq.Value, OxAccessWrite);
            c.A.DeleteHighlightedDocRec(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::FindHighlightedDocsByUrlPrefix:
        Run<TOxCvOp::FindHighlightedDocsByUrlPrefix>(c, [&](auto& rq, auto& an) {
            c.A.FindHighlightedDocsByUrlPrefix(c.S, rq.First, an.Value, Progress(c, rq.Second));
            an.Value.removeIf([&](const TOxHighlightedDocSmryRec& rec) { return !c.HoldsUrl(rec.URL, OxAccessRead); });
        });
        return true;
    case TOxCvOp::ChangeHighlightedDocUrl:
        Run<TOxCvOp::ChangeHighlightedDocUrl>(c, [&](auto& rq, auto& an) {
            // Moving a document's highlights to another address changes two pages, the old one
            // found by the document's id and the new one named in the request, and the user needs
            // the write right on both.
            c.CheckHighlightedDoc(rq.First, OxAccessWrite);
            c.CheckUrl(rq.Second, OxAccessWrite);
            an.Value = c.A.ChangeHighlightedDocUrl(c.S, rq.First, rq.Second);
        });
        return true;
    case TOxCvOp::GetHighlightedDocCount:
        Run<TOxCvOp::GetHighlightedDocCount>(c, [&](auto&, auto& an) {
            if (c.Admin()) {
                an.Value = c.A.GetHighlightedDocCount(c.S);
                return;
            }
            // Other users' count comes from the full list, without content, after the hidden pages
            // are dropped. The window of 0 to AllRows cuts nothing, so this matches what
            // ListHighlightedDocs would show them in total.
            QList<TOxHighlightedDocRec> docs;
            c.A.ListHighlightedDocs(c.S, 0, AllRows, false, 0, {}, false, docs);
            KeepWindow(c, docs, 0, AllRows, [](const TOxHighlightedDocRec& rec) { return rec.URL; });
            an.Value = qint32(docs.size());
        });
        return true;
    case TOxCvOp::ListHighlightedDocs:
        Run<TOxCvOp::ListHighlightedDocs>(c, [&](auto& rq, auto& an) {
            const TOxRecordFilter filter = OxRecordFilterFromText(rq.FilterText, rq.FilterOptions);
            if (c.Admin()) {
                c.A.ListHighlightedDocs(
                    c.S, rq.Start, rq.Count, rq.WithContent, rq.SortOrder, filter, rq.Descending, an.Value);
                return;
            }
            // Start and count refer to the rows the user sees, so they cannot be given to the
            // agent, which counts hidden rows too. The agent still filters and sorts, and
            // KeepWindow keeps that order.
            c.A.ListHighlightedDocs(c.S, 0, AllRows, rq.WithContent, rq.SortOrder, filter, rq.Descending, an.Value);
            KeepWindow(c, an.Value, rq.Start, rq.Count, [](const TOxHighlightedDocRec& rec) { return rec.URL; });
        });
        return true;
    case TOxCvOp::CountHighlightsOfUrl:
        Run<TOxCvOp::CountHighlightsOfUrl>(c, [&](auto& rq, auto& an) {
            c.CheckUrl(rq.Value, OxAccessRead);
            an.Value = c.A.CountHighlightsOfUrl(c.S, rq.Value);
        });
        return true;
    case TOxCvOp::ListHighlightsOfUrl:
        Run<TOxCvOp::ListHighlightsOfUrl>(c, [&](auto& rq, auto& an) {
            // The listed rows share one page, so a single check covers them and the agent can
            // apply the window itself, unlike in ListHighlights.
            c.CheckUrl(rq.Url, OxAccessRead);
            c.A.ListHighlightsOfUrl(c.S, rq.Url, rq.Start, rq.Count, rq.SortOrder,
                OxRecordFilterFromText(rq.FilterText, rq.FilterOptions), rq.Descending, an.Value);
        });
        return true;
    case TOxCvOp::GetHighlightCount:
        Run<TOxCvOp::GetHighlightCount>(c, [&](auto&, auto& an) {
            if (c.Admin()) {
                an.Value = c.A.GetHighlightCount(c.S);
                return;
            }
            QList<TOxHighlightRec> highlights;
            c.A.ListHighlights(c.S, 0, AllRows, 0, {}, false, highlights);
            KeepWindow(c, highlights, 0, AllRows, [](const TOxHighlightRec& rec) { return rec.URL; });
            an.Value = qint32(highlights.size());
        });
        return true;
    case TOxCvOp::ListHighlights:
        Run<TOxCvOp::ListHighlights>(c, [&](auto& rq, auto& an) {
            const TOxRecordFilter filter = OxRecordFilterFromText(rq.FilterText, rq.FilterOptions);
            if (c.Admin()) {
                c.A.ListHighlights(c.S, rq.Start, rq.Count, rq.SortOrder, filter, rq.Descending, an.Value);
                return;
            }
            c.A.ListHighlights(c.S, 0, AllRows, rq.SortOrder, filter, rq.Descending, an.Value);
            KeepWindow(c, an.Value, rq.Start, rq.Count, [](const TOxHighlightRec& rec) { return rec.URL; });
        });
        return true;
    case TOxCvOp::GetReferenceFormatFields:
        Run<TOxCvOp::GetReferenceFormatFields>(c, [&](auto& rq, auto& an) {
            c.Check(rq.Value, OxAccessRead);
            c.A.GetReferenceFormatFields(c.S, rq.Value, an.Value);
        });
        return true;
    case TOxCvOp::FindDiscPostingByMsgId:
        Run<TOxCvOp::FindDiscPostingByMsgId>(c, [&](auto& rq, auto& an) {
            // The message id does not tell whether the user may read the posting, so it is looked
            // up first. A posting that exists but is hidden gives "access denied" here, not "not
            // found".
            an.Found = c.A.FindDiscPostingByMsgId(c.S, rq.Value, an.Rec);
            if (an.Found)
                c.Check(an.Rec.Id, OxAccessRead);
        });
        return true;
    case TOxCvOp::GetTaskCount:
        Run<TOxCvOp::GetTaskCount>(c, [&](auto&, auto& an) {
            if (c.Admin()) {
                an.Value = c.A.GetTaskCount(c.S);
                return;
            }
            const auto tasks = OxQuilmarRSReadableTasks(c.Session, c.A.CreateTaskIterator(c.S, 0, false, {}));
            tasks->Start();
            an.Value = 0;
            // Counts in batches of 1000 with a null list, so no rows are copied out. With 2300
            // readable tasks the batches are 1000, 1000 and 300, and the short one ends the loop;
            // with exactly 2000, a third batch of 0 ends it. This relies on the filtering iterator
            // filling its batches.
            for (qint32 passed = 1000; passed == 1000;) {
                passed = tasks->NextBatch(1000, nullptr);
                an.Value += passed;
            }
        });
        return true;
    default:
        return false;
    }
}

} // namespace

// Turns each row of the item list into bare case labels for its write and its delete, leaving out
// the read. The labels fall through to the shared "return true" in the function below.
#define OX_RS_HELD_ITEM_RECORD(Name, Read, Write, Delete)                                                              \
    case TOxCvOp::Write:                                                                                               \
    case TOxCvOp::Delete:
#define OX_RS_HELD_EXTN_RECORD(Read, Write, Delete)                                                                    \
    case TOxCvOp::Write:                                                                                               \
    case TOxCvOp::Delete:

// An operation may be listed here only if its body asks Writes before calling the agent.
// OxQuilmarRSServeTable lets the listed ones run while checking, so a body without that test would
// make the change during a run meant to check it.
bool OxQuilmarRSCanHoldWrite(TOxCvOp op)
{
    switch (op) {
        OX_RS_ITEM_RECORDS(OX_RS_HELD_ITEM_RECORD)
        OX_RS_EXTN_RECORDS(OX_RS_HELD_EXTN_RECORD)
    case TOxCvOp::WriteRelshipRec:
    case TOxCvOp::DeleteRelshipRec:
        return true;
    default:
        return false;
    }
}

#undef OX_RS_HELD_ITEM_RECORD
#undef OX_RS_HELD_EXTN_RECORD
#undef OX_RS_ITEM_RECORDS
#undef OX_RS_EXTN_RECORDS

bool OxQuilmarRSServeTable(TOxQuilmarRSServer& server, TOxQuilmarRSSession& session, TOxQMTLServerCall& call,
    TOxStream& in, IOxCvRepository& agent, TOxCvOp op)
{
    // Only the operations that leave their write out while checking.
    if (session.CheckingOnly && !OxQuilmarRSCanHoldWrite(op))
        throw EOxRepositoryException(QStringLiteral("The write needs its transaction."), reInvalidParameter);
    // Lives for this one request, so the administrator answer it keeps is worked out anew for the
    // next. The Serve functions are tried in turn until one knows the operation, and the result is
    // false when none does.
    TOxRSCall c(server, session, call, in, agent);
    return ServeRecords(c, op) || ServeRelationships(c, op) || ServeLookups(c, op);
}

void OxQuilmarRSCheckItem(TOxQuilmarRSSession& session, IOxCvRepository& agent, const QString& itemId, quint32 rights)
{
    // Nothing stored, nothing to guard: the operation answers not found or
    // makes the item.
    TOxCvItemRec rec;
    // The order spares work: an empty id and an item made in this transaction are settled without
    // asking the agent. The record is read just to see whether the item exists, and its contents
    // are not used.
    if (itemId.isEmpty() || session.ItemsMadeInTransaction.count(itemId) != 0
        || !agent.ReadItemRec(session.AgentSession, itemId, rec))
        return;
    OxQuilmarRSCheckStoredItem(session, itemId, rights);
}

void OxQuilmarRSCheckStoredItem(TOxQuilmarRSSession& session, const QString& itemId, quint32 rights)
{
    // For callers that already know the item is stored, such as the item reads, which have its
    // record in hand. It takes the session and not the call, so it can also be used where no
    // TOxRSCall exists.
    quint32 granted = 0;
    if (session.ItemsMadeInTransaction.count(itemId) == 0
        && !session.Access->CheckAccess(itemId, session.UserId, rights, granted))
        throw EOxRepositoryException(QStringLiteral("Access denied."), reAccessDenied);
}

bool OxQuilmarRSIsAdministrator(TOxQuilmarRSSession& session)
{
    // Each doubtful case answers no: no broker, a disabled user, or a broker that throws. A broker
    // out of reach thus takes away an administrator's extra rights for the moment but gives nobody
    // any.
    IOxQuilmarAPClientBroker* broker = session.Access->GetBroker();
    if (!broker || session.Access->IsUserDisabled(session.UserId))
        return false;
    try {
        return broker->IsGroupMember(OxQuilmarAdministratorsGroupId, session.UserId);
    } catch (const std::exception&) {
        return false;
    }
}

void OxQuilmarRSTransactionStarted(TOxQuilmarRSSession& session)
{
    // Until this is set, a user who is no administrator cannot write a new item, and
    // CheckPartRemoval does not accept the delete right in place of the ordinary one, since both
    // depend on the check before the commit.
    session.RightsInTransaction = true;
}

void OxQuilmarRSBeforeCommit(TOxQuilmarRSSession& session, IOxCvRepository& agent)
{
    // Returns early when the transaction neither made an item nor took parts away under the delete
    // right. Administrators skip the test, although their new items are registered like anyone
    // else's.
    if ((session.ItemsMadeInTransaction.empty() && session.ItemsToGoInTransaction.empty())
        || OxQuilmarRSIsAdministrator(session))
        return;
    const qint32 s = session.AgentSession;
    // Each new item must stand somewhere, where its relationship was let in
    // by the create right on its parent; each item whose parts went under
    // the delete right must be gone.
    const bool orphan = std::any_of(
        session.ItemsMadeInTransaction.begin(), session.ItemsMadeInTransaction.end(), [&](const QString& itemId) {
            QStringList parents;
            agent.GetRelshipIds(s, itemId, 0xFF, 1, parents);
            return parents.isEmpty();
        });
    const bool kept = std::any_of(
        session.ItemsToGoInTransaction.begin(), session.ItemsToGoInTransaction.end(), [&](const QString& itemId) {
            TOxCvItemRec rec;
            return agent.ReadItemRec(s, itemId, rec);
        });
    if (!orphan && !kept)
        return;
    // One item at fault undoes the whole transaction, including the writes that were in order. The
    // rollback and the clearing come before the exception, so the session is ready for a new
    // transaction when the caller receives it.
    agent.RollbackTransaction(s);
    OxQuilmarRSTransactionEnded(session);
    throw EOxRepositoryException(QStringLiteral("Access denied."), reAccessDenied);
}

void OxQuilmarRSTransactionEnded(TOxQuilmarRSSession& session)
{
    // Has to run after a commit as well as after a rollback. An id left in ItemsMadeInTransaction
    // would go on passing the rights checks in later requests, and one left in
    // ItemsToGoInTransaction would be held against the next commit.
    session.RightsInTransaction = false;
    session.ItemsMadeInTransaction.clear();
    session.ItemsToGoInTransaction.clear();
}

std::shared_ptr<TOxCvReposChangeDescriptor> OxQuilmarRSHearableChange(
    TOxQuilmarRSSession& session, IOxCvRepository& agent, const std::shared_ptr<TOxCvReposChangeDescriptor>& change)
{
    // Gives one of three results: the change itself when the user may hear all of it, a new
    // descriptor with the readable part, or null when nothing is left to tell. The original is not
    // altered, so it can be shared among sessions.
    if (OxQuilmarRSIsAdministrator(session))
        return change;
    const qint32 s = session.AgentSession;
    const auto readable = [&](const QString& itemId) {
        TOxCvItemRec rec;
        // The root is every user's way to what he may read.
        if (itemId.isEmpty() || itemId == OxRootItemId || !agent.ReadItemRec(s, itemId, rec))
            return true;
        quint32 granted = 0;
        return session.Access->CheckAccess(itemId, session.UserId, OxAccessRead, granted);
    };
    auto kept = std::make_shared<TOxCvReposChangeDescriptor>(change->ChangeKind);
    for (int i = 0; i < change->Items.GetCount(); ++i) {
        const TOxChangeItem& item = *change->Items.GetItem(i);
        // Kind 0 is an item and is judged by its own id; for the others the item they leave from
        // decides. Kind 1, a relationship, also needs its target to be readable, or the news would
        // reveal the id of a hidden item.
        const QString& holder = item.EntityKind == 0 ? item.EntityId.EntityId : item.FromId.EntityId;
        // A relationship names both its ends.
        if (readable(holder) && (item.EntityKind != 1 || readable(item.ToId.EntityId)))
            kept->AddItem(item.EntityKind, item.EntityId, item.TypeCode, item.ChangeKind, item.FromId, item.ToId,
                item.Nature, item.Flag);
    }
    if (kept->Items.GetCount() == 0)
        return nullptr;
    // If 3 entries came in and 1 was hidden, the new descriptor with 2 is returned. With none
    // hidden, the shared original goes out and the copy is dropped.
    return kept->Items.GetCount() == change->Items.GetCount() ? change : kept;
}

namespace {

// Hands out the rows of an iterator that the user may read, in batches as
// full as the iterator's own, so that a short batch still means the end.
class TOxRSReadableTasks : public IOxTaskRecordIterator {
public:
    TOxRSReadableTasks(TOxQuilmarRSSession& session, std::shared_ptr<IOxTaskRecordIterator> tasks)
        : FSession(session)
        , FTasks(std::move(tasks))
    {
    }
    void Start() override
    {
        // Clears the rows left over from an earlier run along with restarting the source, since
        // otherwise the first batch would begin with old rows.
        FTasks->Start();
        FKept.clear();
        FEnded = false;
    }
    qint32 NextBatch(qint32 maxCount, QList<TOxCvTaskRec>* list) override
    {
        // Suppose 3 rows are wanted from a source of 5 whose second and third are hidden. The
        // first fetch of 3 keeps one row, the next returns 2, which is short and sets FEnded, and
        // the batch goes out with 3 rows. Returning after the first fetch would have given 1 row,
        // and the caller would have taken that for the end.
        while (qint32(FKept.size()) < maxCount && !FEnded) {
            QList<TOxCvTaskRec> batch;
            const qint32 wanted = qMax(maxCount, 1);
            FEnded = FTasks->NextBatch(wanted, &batch) < wanted;
            for (const TOxCvTaskRec& task : batch) {
                quint32 granted = 0;
                if (FSession.Access->CheckAccess(task.Id, FSession.UserId, OxAccessRead, granted))
                    FKept.push_back(task);
            }
        }
        qint32 count = 0;
        // A fetch can yield more readable rows than are still wanted. The surplus stays in the
        // queue for the next call, which serves it before asking the source again. With a null
        // list the rows are counted and dropped.
        while (count < maxCount && !FKept.empty()) {
            if (list)
                list->append(FKept.front());
            FKept.pop_front();
            ++count;
        }
        return count;
    }

private:
    // Kept by reference, so the session must outlive the iterator.
    TOxQuilmarRSSession& FSession;
    std::shared_ptr<IOxTaskRecordIterator> FTasks;
    std::deque<TOxCvTaskRec> FKept;
    bool FEnded = false;
};

} // namespace

std::shared_ptr<IOxTaskRecordIterator> OxQuilmarRSReadableTasks(
    TOxQuilmarRSSession& session, std::shared_ptr<IOxTaskRecordIterator> tasks)
{
    // An administrator gets the source iterator itself, which spares him a check per task and the
    // extra queue.
    if (OxQuilmarRSIsAdministrator(session))
        return tasks;
    return std::make_shared<TOxRSReadableTasks>(session, std::move(tasks));
}

namespace {

const QList<QLatin1String>& SystemItemIds()
{
    // The fixed items that claiming and granting both work through. Each caller reads an item
    // before using it, so an id that is not stored in a repository is passed over.
    static const QList<QLatin1String> ids = { OxRootItemId, OxAdministrationFolderId, OxAttributesFolderId,
        OxAttributeSetsFolderId, OxTemplatesFolderId, OxLockedItemsFolderId, OxSearchesFolderId, OxDeletedItemsFolderId,
        OxReferenceFormatsFolderId, OxFolderWatchesFolderId, OxUnfiledItemsFolderId };
    return ids;
}

} // namespace

void OxQuilmarRSClaimSystemItems(IOxCvRepository& agent, qint32 session)
{
    // Owned by a group, the items give no user an owner's rights: what the
    // administrators grant on them is what others hold.
    agent.StartTransaction(session);
    try {
        for (const QLatin1String& id : SystemItemIds()) {
            TOxCvItemRec item;
            // Only an item without an owner is claimed. Running this again changes nothing, and an
            // owner set later is not overwritten.
            if (agent.ReadItemRec(session, id, item) && item.OwnerId.isEmpty()) {
                item.OwnerId = OxQuilmarAdministratorsGroupId;
                agent.WriteItemRec(session, item);
            }
        }
        agent.CommitTransaction(session);
    } catch (...) {
        // One failure undoes the claims already made, so the system items are changed together or
        // not at all. The exception then goes on to the caller.
        agent.RollbackTransaction(session);
        throw;
    }
}

void OxQuilmarRSGrant(IOxCvRepository& agent, qint32 session, const QString& groupId, quint32 rights)
{
    // Sets the group's allowance on the system items to exactly these rights: an existing entry is
    // overwritten, not added to, and rights of 0 take it away. All items are changed in one
    // transaction, so a failure leaves no folder with the new rights while others keep the old.
    agent.StartTransaction(session);
    try {
        for (const QLatin1String& itemId : SystemItemIds()) {
            TOxCvItemRec item;
            if (!agent.ReadItemRec(session, itemId, item))
                continue;
            QList<TOxAccessControlExtnRec> entries;
            agent.ReadItemAccessControlRecs(session, itemId, entries);
            qint32 last = 0;
            bool replaced = false;
            for (TOxAccessControlExtnRec& entry : entries) {
                // The highest number is taken over all entries, also those of other grantees,
                // before any is skipped. With entries numbered 1, 2 and 5 a new one gets 6, and on
                // an item without entries it gets 1.
                last = qMax(last, entry.SeqNr);
                // Entries for users, for other groups, and those of another mode than allow are
                // left alone, so a refusal for the same group stays in force beside the new
                // rights.
                if (entry.GranteeType != OxGranteeGroup || entry.GranteeId != groupId
                    || entry.AccessMode != OxAccessModeAllow)
                    continue;
                // An entry consists of two records under one id, its own and the general
                // extension. Both are deleted, the entry first, so neither is left without the
                // other.
                if (rights == 0) {
                    agent.DeleteAccessControlExtnRec(session, entry.ExtnId);
                    agent.DeleteExtensionRec(session, entry.ExtnId);
                } else {
                    entry.Permissions = qint32(rights);
                    agent.WriteAccessControlExtnRec(session, entry);
                }
                // The loop goes on after a match, so if the group has several allow entries on an
                // item, each gets the same treatment.
                replaced = true;
            }
            // With rights of 0 there is nothing to add, even if no entry was found. Without this
            // test an entry granting nothing would be created.
            if (replaced || rights == 0)
                continue;
            TOxCvExtensionRec extension;
            extension.Id = NewGUIDString();
            extension.ItemId = itemId;
            extension.ExtnType = OxExtnTypeAccessControl;
            extension.CreatedTimestamp = NowUtc();
            extension.LastModified = extension.CreatedTimestamp;
            // The extension record ties the new id to the item and is written first; the entry
            // that follows carries the same id and holds the group and the rights.
            agent.WriteExtensionRec(session, extension);
            TOxAccessControlExtnRec entry;
            entry.ExtnId = extension.Id;
            entry.AccessMode = OxAccessModeAllow;
            entry.GranteeType = OxGranteeGroup;
            entry.GranteeId = groupId;
            entry.Permissions = qint32(rights);
            entry.SeqNr = last + 1;
            agent.WriteAccessControlExtnRec(session, entry);
        }
        agent.CommitTransaction(session);
    } catch (...) {
        agent.RollbackTransaction(session);
        throw;
    }
}
