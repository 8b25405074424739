/*
 * Checks the tree model of a discussion group and the importer that fills it from article headers.
 * A store in memory stands behind both: the importer asks it for known message ids, has it create
 * or move postings and passes the rows on to the model, while the model loads replies from it on
 * demand. Header tests therefore compare the store with the rows, and the model tests build rows
 * directly and then sort, move, mark or delete them. Many of them attach Qt's model tester, which
 * checks the model's signals and indexes along the way.
 */
#include "OxUDiscTreeModel.h"
#include "OxUNewsPost.h"

#include <QAbstractItemModelTester>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// Postings of one group and of "elsewhere" (another group) in memory.
class TMemPostingStore : public IOxDiscPostingStore, public IOxDiscPostingChildren {
public:
    // An empty Parent means a top-level posting. OtherGroup entries can be found by message id but
    // are left out of the children.
    struct Entry {
        TOxQTDiscPostingRec Rec;
        QString Parent;
        bool OtherGroup = false;
    };
    // Keyed by posting id and so walked in id order, which makes the order of search results and
    // children predictable.
    QMap<QString, Entry> Postings;
    int Created = 0;

    // Searches all groups, so an article already stored elsewhere is recognised too. When nothing
    // matches, rec is left as it was.
    bool FindPostingByMsgId(const QString& msgId, TOxQTDiscPostingRec& rec) override
    {
        for (const Entry& e : Postings)
            if (e.Rec.MsgId == msgId) {
                rec = e.Rec;
                return true;
            }
        return false;
    }
    void CreatePosting(
        const QString& parentId, const TOxPost& header, bool parentMissing, TOxQTDiscPostingRec& rec) override
    {
        rec = {};
        // The counter is raised first and padded to three digits, so the first posting is p001.
        // Tests rely on these ids to find rows by order of creation.
        rec.Id = QStringLiteral("p%1").arg(++Created, 3, 10, QLatin1Char('0'));
        rec.MsgId = header.MessageId;
        rec.MsgIndex = header.ArticleNo;
        rec.Subject = header.Subject;
        // The references are kept with the posting so that a reply stored early can be recognised
        // when its parent arrives.
        rec.MsgRefs = GetPostReferences(header);
        rec.Flags = OxDiscRowUnread | (parentMissing ? OxDiscRowParentMissing : 0);
        Postings[rec.Id] = { rec, parentId };
        // Without this test, operator[] would add a blank entry under the empty id for every
        // top-level posting.
        if (!parentId.isEmpty())
            Postings[parentId].Rec.Flags |= OxDiscRowHasReplies;
    }
    // Both ids must already be stored, because operator[] would create a blank entry for an
    // unknown one.
    void MovePosting(const QString& postingId, const QString&, const QString& newParentId) override
    {
        Postings[postingId].Parent = newParentId;
        Postings[newParentId].Rec.Flags |= OxDiscRowHasReplies;
    }
    void PostingChildren(const QString& parentId, TOxQTDiscPostingRecList& list) override
    {
        // Hands out copies owned by the list, so changes the model makes to its records do not
        // reach the store. They come in id order, not by article number.
        for (const Entry& e : Postings)
            if (!e.OtherGroup && e.Parent == parentId)
                list.push_back(std::make_unique<TOxQTDiscPostingRec>(e.Rec));
    }
    bool LoadPostingChildren(const QString& postingId, TOxQTDiscPostingRecList& list) override
    {
        // An unknown id is a failure, whereas a known posting without replies succeeds with an
        // empty list. The model has to tell the two apart.
        if (!Postings.contains(postingId))
            return false;
        PostingChildren(postingId, list);
        return true;
    }
    // Uses value(), which returns an empty record for an unknown id and adds nothing to the map.
    QString SubjectOf(const QString& parentId) const { return Postings.value(parentId).Rec.Subject; }
    QString ParentSubject(const QString& msgId) const
    {
        for (const Entry& e : Postings)
            if (e.Rec.MsgId == msgId)
                return e.Parent.isEmpty() ? QStringLiteral("<group>") : SubjectOf(e.Parent);
        return QStringLiteral("<none>");
    }
};

// Refs lists message ids separated by blanks, oldest first, so the direct parent is the last one.
struct THeader {
    int No;
    const char* MsgId;
    const char* Subject;
    const char* Refs;
};

void Import(TOxDiscHeaderImporter& importer, const THeader& h)
{
    TOxPost post;
    post.ArticleNo = h.No;
    post.MessageId = QString::fromLatin1(h.MsgId);
    post.Subject = QString::fromLatin1(h.Subject);
    post.SetReferences(QString::fromLatin1(h.Refs));
    importer.AddPostingFromHeader(post);
}

// Makes a record whose other fields follow from id and no: t7 gets the message id t7@x, and number
// 3 gets size 30 and a date 3 seconds after the base time. Number, size and date therefore sort
// the same way.
std::unique_ptr<TOxQTDiscPostingRec> Rec(const QString& id, const QString& subject, qint32 no, qint32 flags = 0)
{
    auto rec = std::make_unique<TOxQTDiscPostingRec>();
    rec->Id = id;
    rec->MsgId = id + QStringLiteral("@x");
    rec->Subject = subject;
    rec->MsgIndex = no;
    rec->Size = no * 10;
    rec->PostDate = TOxDateTime::FromDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(no));
    rec->Flags = flags;
    return rec;
}

struct TPlacement {
    const char* Name;
    std::vector<THeader> Headers;
    // Message id of the last header -> subject of its parent posting.
    const char* ExpectedParent;
    bool ParentMissing;
};

TEST(OxDiscHeaderImporter, EachHeaderFindsItsParent)
{
    // References are tried from the last to the first. With "a b" and both stored, c goes under b.
    // With only a stored it goes under a, but is still marked as missing its parent because b is
    // absent. Without references, a subject starting with "Re: " in any case is matched to a
    // thread after trimming, so "re:   HELLO  " joins "Hello". "RE:Hello" has no blank and starts
    // its own thread.
    const std::vector<TPlacement> cases = {
        { "nearest reference",
            { { 1, "a", "Hello", "" }, { 2, "b", "Re: Hello", "a" }, { 3, "c", "Re: Hello", "a b" } }, "Re: Hello",
            false },
        { "older reference when nearest missing", { { 1, "a", "Hello", "" }, { 3, "c", "Re: Hello", "a b" } }, "Hello",
            true },
        { "no reference stored", { { 3, "c", "Re: Hello", "a b" } }, "<group>", true },
        { "Re: joins any case", { { 1, "a", "hello", "" }, { 2, "b", "Re: Hello", "" } }, "hello", false },
        { "RE: without the blank stays alone", { { 1, "a", "hello", "" }, { 2, "b", "RE:Hello", "" } }, "<group>",
            false },
        { "re: trimmed", { { 1, "a", "Hello", "" }, { 2, "b", "re:   HELLO  ", "" } }, "Hello", false },
        { "Re: without a thread", { { 1, "a", "Other", "" }, { 2, "b", "Re: Hello", "" } }, "<group>", false },
    };
    for (const TPlacement& c : cases) {
        SCOPED_TRACE(c.Name);
        // Store, model and importer are new for each case, so an earlier thread cannot attract a
        // later header and Made starts from zero.
        TMemPostingStore store;
        TOxDiscTreeModel model;
        model.SetChildSource(&store);
        TOxDiscHeaderImporter importer(store, model);
        for (const THeader& h : c.Headers)
            Import(importer, h);
        const QString last = QString::fromLatin1(c.Headers.back().MsgId);
        EXPECT_EQ(store.ParentSubject(last), QString::fromLatin1(c.ExpectedParent));
        TOxQTDiscPostingRec rec;
        ASSERT_TRUE(store.FindPostingByMsgId(last, rec));
        // The flag is one bit of a mask, so it is turned into a bool before it is compared.
        EXPECT_EQ(bool(rec.Flags & OxDiscRowParentMissing), c.ParentMissing);
        EXPECT_EQ(importer.Made(), int(c.Headers.size()));
    }
}

TEST(OxDiscHeaderImporter, ReplyBeforeItsParentMovesUnderIt)
{
    TMemPostingStore store;
    TOxDiscTreeModel model;
    // Attached while the model is still empty, so the later inserts and the move are all checked.
    // In Fatal mode the first broken rule ends the program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetChildSource(&store);
    TOxDiscHeaderImporter importer(store, model);
    // Article 5 names p, which is not stored yet, so it becomes the top-level posting p001 with
    // the missing-parent flag. The unrelated article 6 becomes p002.
    Import(importer, { 5, "r", "Re: Hi", "p" });
    Import(importer, { 6, "s", "Other", "" });
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.Record(model.FindRow(QStringLiteral("p001")))->Flags & OxDiscRowParentMissing);

    // The parent is p003. It adds a top-level row and takes p001 away from that level, so the
    // count stays at 2.
    Import(importer, { 4, "p", "Hi", "" });
    EXPECT_EQ(store.ParentSubject(QStringLiteral("r")), QStringLiteral("Hi"));
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex parent = model.FindRow(QStringLiteral("p003"));
    ASSERT_TRUE(parent.isValid());
    EXPECT_FALSE(parent.parent().isValid());
    const QModelIndex child = model.FindRow(QStringLiteral("p001"));
    ASSERT_TRUE(child.isValid());
    // Store and model have to agree: the move was checked above in the store and here in the rows.
    EXPECT_EQ(child.parent(), parent);
    EXPECT_TRUE(model.Record(parent)->Flags & OxDiscRowHasReplies);
}

TEST(OxDiscHeaderImporter, StoredMessageIdMakesNoPostingAndNoCount)
{
    TMemPostingStore store;
    TOxQTDiscPostingRec elsewhere;
    elsewhere.Id = QStringLiteral("x1");
    elsewhere.MsgId = QStringLiteral("cross");
    // Stored under another group, so message id "cross" is known although this model has no row
    // for it.
    store.Postings[elsewhere.Id] = { elsewhere, QStringLiteral("othergroup"), true };
    TOxDiscTreeModel model;
    TOxDiscHeaderImporter importer(store, model);
    // Only this header makes a posting. The second is known from the other group and the third
    // repeats the first one's message id.
    Import(importer, { 1, "a", "One", "" });
    Import(importer, { 2, "cross", "Cross-posted", "" });
    Import(importer, { 3, "a", "One again", "" });
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(store.Created, 1);

    TOxDiscGroupCounters counters;
    // Returns the number of postings made and sets it back to zero, so the value has to be kept
    // for the counters.
    const int made = importer.EndDownload();
    // The server holds 3 articles but 1 posting was made, so the downloaded and unread counts rise
    // by 1 while the server count becomes 3.
    OxDiscUpdateCounters(counters, 3, made, 0);
    EXPECT_EQ(counters.NumDownloaded, 1);
    EXPECT_EQ(counters.NumUnread, 1);
    EXPECT_EQ(counters.SvrMsgCount, 3);
    EXPECT_EQ(importer.Made(), 0);
    // Articles 2 and 3 made no posting and so do not widen the range, which stays at 1 to 1.
    EXPECT_EQ(importer.MsgIndexHigh, 1);
    EXPECT_EQ(importer.MsgIndexLow, 1);
}

TEST(OxDiscHeaderImporter, FirstOpenOfAThousandArticlesLeavesTheOlderGap)
{
    TMemPostingStore store;
    TOxDiscTreeModel model;
    TOxDiscHeaderImporter importer(store, model);
    qint32 high = 0;
    // With nothing seen so far, high being 0, the whole range 1 to 1000 becomes a single gap.
    OxDiscApplyGroupRange(importer.Gaps, high, 1, 1000);
    ASSERT_EQ(importer.Gaps.GetCount(), 1);
    EXPECT_EQ(importer.Gaps.GetRange(0), (TOxMsgGap { 1, 1000 }));
    for (int n = 701; n <= 1000; ++n) {
        // Needs a name of its own, because the header keeps only a pointer into these bytes and
        // they must live until Import returns.
        const QByteArray id = "m" + QByteArray::number(n);
        Import(importer, { n, id.constData(), "Subject", "" });
    }
    // Each imported article is taken out of the gap. After 701 to 1000 the part 1 to 700 is left,
    // which is 700 articles.
    EXPECT_EQ(importer.Gaps.SaveToCommaText(), QStringLiteral("1-700"));
    EXPECT_EQ(importer.Gaps.GetMsgCount(), 700);
    EXPECT_EQ(importer.MsgIndexLow, 701);
    EXPECT_EQ(importer.MsgIndexHigh, 1000);

    // Later the server has expired 1..99 and holds up to 1010.
    high = importer.MsgIndexHigh;
    // The gap is cut at the new lower end, so 1-700 becomes 100-700. The numbers above the old
    // high of 1000 form a second gap, 1001-1010.
    OxDiscApplyGroupRange(importer.Gaps, high, 100, 1010);
    EXPECT_EQ(importer.Gaps.SaveToCommaText(), QStringLiteral("100-700,1001-1010"));
}

TEST(OxDiscTreeModel, PassesTheModelTesterThroughLoadsExpansionsAndEdits)
{
    TMemPostingStore store;
    // Rec returns an owning pointer to a temporary, so the record is copied out before that
    // pointer is destroyed.
    TOxQTDiscPostingRec child = *Rec(QStringLiteral("c1"), QStringLiteral("Re: b"), 7);
    store.Postings[QStringLiteral("t2")]
        = { *Rec(QStringLiteral("t2"), QStringLiteral("b"), 2, OxDiscRowHasReplies), {} };
    store.Postings[child.Id] = { child, QStringLiteral("t2") };
    store.Postings[QStringLiteral("c0")]
        = { *Rec(QStringLiteral("c0"), QStringLiteral("Re: b"), 3), QStringLiteral("t2") };

    TOxDiscTreeModel model;
    // Set by the signal when a load fails; it is read at the end, after a row without a stored
    // posting has been opened.
    bool failed = false;
    QObject::connect(&model, &TOxDiscTreeModel::ChildrenLoadFailed, [&] { failed = true; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TOxQTDiscPostingRecList top;
    top.push_back(Rec(QStringLiteral("t1"), QStringLiteral("a"), 1));
    top.push_back(Rec(QStringLiteral("t2"), QStringLiteral("b"), 2, OxDiscRowHasReplies));
    top.push_back(Rec(QStringLiteral("t3"), QStringLiteral("C"), 3));
    model.SetTopRecords(std::move(top));
    // Sent descending at start.
    EXPECT_EQ(model.Record(model.index(0, 0))->Id, QStringLiteral("t3"));
    // The tester opens every row it can; the children come only from here on.
    model.SetChildSource(&store);

    const QModelIndex t2 = model.FindRow(QStringLiteral("t2"));
    EXPECT_TRUE(model.hasChildren(t2));
    // The rows may have been loaded already, and canFetchMore then answers false, so fetching is
    // conditional.
    if (model.canFetchMore(t2))
        model.fetchMore(t2);
    ASSERT_EQ(model.rowCount(t2), 2);
    // Children by article number whatever the top order.
    EXPECT_EQ(model.Record(model.index(0, 0, t2))->Id, QStringLiteral("c0"));

    model.sort(TOxDiscTreeModel::colSubject, Qt::AscendingOrder);
    QStringList order;
    for (int r = 0; r < model.rowCount(); ++r)
        order << model.Record(model.index(r, 0))->Subject;
    // Subjects are compared without regard to case. By character code the capital C would come
    // first.
    EXPECT_EQ(order, (QStringList { "a", "b", "C" }));
    // Sizes are ten times the article number, so t3 with 30 leads in descending order.
    model.sort(TOxDiscTreeModel::colSize, Qt::DescendingOrder);
    EXPECT_EQ(model.Record(model.index(0, 0))->Id, QStringLiteral("t3"));

    EXPECT_TRUE(
        model.AddPostingRow(Rec(QStringLiteral("c5"), QStringLiteral("Re: a"), 5), QStringLiteral("t1")).isValid());
    // The record of t1 was made without the replies flag; adding a row below it is enough for the
    // model to report children.
    EXPECT_TRUE(model.hasChildren(model.FindRow(QStringLiteral("t1"))));
    // The same id again is refused with an invalid index, so a posting cannot appear in two rows.
    EXPECT_FALSE(
        model.AddPostingRow(Rec(QStringLiteral("c5"), QStringLiteral("Re: a"), 5), QStringLiteral("t1")).isValid());
    // Takes the row out from under t1 and puts it below t2, whose replies are already loaded.
    model.MovePostingRow(QStringLiteral("c5"), QStringLiteral("t2"));
    EXPECT_EQ(model.FindRow(QStringLiteral("c5")).parent(), model.FindRow(QStringLiteral("t2")));
    EXPECT_TRUE(model.DeletePostingRow(QStringLiteral("c0")));
    EXPECT_FALSE(model.FindRow(QStringLiteral("c0")).isValid());
    // Adding, moving and deleting replies must not change the number of top-level rows.
    EXPECT_EQ(model.TopRecords().size(), 3u);

    // A posting gone before its row is opened loads nothing.
    TOxQTDiscPostingRecList gone;
    // The record claims replies but zz is not in the store, so LoadPostingChildren returns false
    // and the model emits ChildrenLoadFailed.
    gone.push_back(Rec(QStringLiteral("zz"), QStringLiteral("gone"), 9, OxDiscRowHasReplies));
    model.SetTopRecords(std::move(gone));
    const QModelIndex zz = model.index(0, 0);
    if (model.canFetchMore(zz))
        model.fetchMore(zz);
    EXPECT_TRUE(failed);
    EXPECT_EQ(model.rowCount(zz), 0);
}

TEST(OxDiscTreeModel, SymbolClicksCycleTheThreadStateAndItsColour)
{
    TOxDiscTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TOxQTDiscPostingRecList top;
    top.push_back(Rec(QStringLiteral("t1"), QStringLiteral("a"), 1));
    model.SetTopRecords(std::move(top));
    // A reply is used on purpose: setting the state on it has to change the root of the thread,
    // and reading it from the reply has to give the root's state.
    const QModelIndex reply
        = model.AddPostingRow(Rec(QStringLiteral("c1"), QStringLiteral("Re: a"), 2), QStringLiteral("t1"));
    ASSERT_TRUE(reply.isValid());
    // Starting with no state, one click watches, the next ignores and the third clears again.
    const std::vector<std::pair<TOxDiscThreadState, TOxDiscRowColour>> cycle
        = { { dtsWatched, drcWatched }, { dtsIgnored, drcIgnored }, { dtsNone, drcWindowText } };
    for (const auto& [state, colour] : cycle) {
        // The current state is read from the model on every pass, so each click continues from
        // what the last one left.
        const auto now = TOxDiscThreadState(model.data(reply, TOxDiscTreeModel::ThreadStateRole).toInt());
        model.SetThreadState(reply, OxDiscNextThreadState(now));
        EXPECT_EQ(model.data(reply, TOxDiscTreeModel::ThreadStateRole).toInt(), int(state));
        EXPECT_EQ(model.data(reply, TOxDiscTreeModel::ColourRole).toInt(), int(colour));
        const qint32 rootFlags = model.Record(model.index(0, 0))->Flags;
        // Watched and ignored exclude each other, so setting one has to clear the other in the
        // root's flags.
        EXPECT_FALSE((rootFlags & OxDiscRowWatched) && (rootFlags & OxDiscRowIgnored));
        // The reply's own record keeps no thread state.
        EXPECT_EQ(model.Record(reply)->Flags & (OxDiscRowWatched | OxDiscRowIgnored), 0);
    }
}

TEST(OxDiscTreeModel, BoldShowsUnreadAndCollapsedUnreadReplies)
{
    // An unread posting is bold in either state. Unread replies make the row bold only while it is
    // collapsed, since expanding it brings the replies themselves into view.
    struct {
        qint32 Flags;
        bool Expanded;
        bool Bold;
    } const cases[] = {
        { OxDiscRowUnread, false, true },
        { OxDiscRowUnread, true, true },
        { OxDiscRowHasUnreadReplies, false, true },
        { OxDiscRowHasUnreadReplies, true, false },
        { 0, false, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OxDiscRowBold(c.Flags, c.Expanded), c.Bold) << c.Flags << " " << c.Expanded;

    TOxDiscTreeModel model;
    TOxQTDiscPostingRecList top;
    // The row is itself read, so its bold text comes only from the replies flag and has to go when
    // the row is expanded.
    top.push_back(Rec(QStringLiteral("t1"), QStringLiteral("a"), 1, OxDiscRowHasUnreadReplies));
    model.SetTopRecords(std::move(top));
    const QModelIndex row = model.index(0, 0);
    EXPECT_TRUE(model.data(row, TOxDiscTreeModel::BoldRole).toBool());
    model.SetExpanded(row, true);
    EXPECT_FALSE(model.data(row, TOxDiscTreeModel::BoldRole).toBool());
}

TEST(OxDiscTreeModel, ReadAndUnreadCountOnlyTheRowsThatChange)
{
    // t1 (unread) with replies c1 (unread) and c2 (read); t2 read.
    struct TCase {
        const char* Name;
        QStringList Ids;
        bool Conversation;
        bool Unread;
        // The group's counter is set independently of the rows, so the start value need not equal
        // the number of unread rows here.
        int StartUnread;
        int Changed;
        int EndUnread;
        bool ThreadBold;
    } const cases[] = {
        { "read one unread reply", { "c1" }, false, false, 5, 1, 4, true },
        { "read a read posting", { "c2" }, false, false, 5, 0, 5, true },
        { "two read postings unread", { "c2", "t2" }, false, true, 5, 2, 7, true },
        { "same id twice", { "c1", "c1" }, false, false, 5, 1, 4, true },
        { "conversation read from a reply", { "c2" }, true, false, 1, 2, 0, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxDiscTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        TOxQTDiscPostingRecList top;
        top.push_back(Rec(QStringLiteral("t1"), QStringLiteral("a"), 1, OxDiscRowUnread));
        top.push_back(Rec(QStringLiteral("t2"), QStringLiteral("b"), 2));
        model.SetTopRecords(std::move(top));
        model.AddPostingRow(
            Rec(QStringLiteral("c1"), QStringLiteral("Re: a"), 3, OxDiscRowUnread), QStringLiteral("t1"));
        model.AddPostingRow(Rec(QStringLiteral("c2"), QStringLiteral("Re: a"), 4), QStringLiteral("t1"));
        const QModelIndex t1 = model.FindRow(QStringLiteral("t1"));
        // Adding the unread c1 must have set this flag on the thread, or the bold checks below
        // would prove nothing about replies.
        ASSERT_TRUE(model.Record(t1)->Flags & OxDiscRowHasUnreadReplies);

        // ConversationIds widens the given ids to all postings of their threads.
        const QStringList ids = c.Conversation ? model.ConversationIds(c.Ids) : c.Ids;
        const int changed = model.SetPostingsUnread(ids, c.Unread);
        EXPECT_EQ(changed, c.Changed);
        TOxDiscGroupCounters counters;
        counters.NumUnread = c.StartUnread;
        // SetPostingsUnread returns a plain count of changed rows, so the sign is chosen here: up
        // for marking unread, down for marking read.
        OxDiscAddUnread(counters, c.Unread ? changed : -changed);
        EXPECT_EQ(counters.NumUnread, c.EndUnread);
        // Collapsed, the thread is bold while it or a reply is unread.
        EXPECT_EQ(model.data(t1, TOxDiscTreeModel::BoldRole).toBool(), c.ThreadBold);
    }
}

} // namespace

// The rows are looked up through indexes by id, by referenced message id and
// by sort position; after every kind of change each look-up answers what a
// walk over the rows answers.
TEST(OxDiscTreeModel, LookUpsFollowEveryChangeOfTheRows)
{
    TMemPostingStore store;
    TOxDiscTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetChildSource(&store);
    // Takes over the record, sets its references and passes ownership back, so that it fits inside
    // a call.
    const auto withRefs = [](std::unique_ptr<TOxQTDiscPostingRec> rec, const QString& refs) {
        rec->MsgRefs = refs;
        return rec;
    };
    // Several rows share a date, so that a row is found among equals.
    TOxQTDiscPostingRecList top;
    // Dividing by 4 gives ten groups of four rows with equal number, size and date. Every fifth
    // row, from t0 to t35, refers to gone@x.
    for (int i = 0; i < 40; ++i)
        top.push_back(withRefs(Rec(QStringLiteral("t%1").arg(i), QStringLiteral("T %1").arg(i), i / 4),
            i % 5 == 0 ? QStringLiteral("gone@x") : QString()));
    model.SetTopRecords(std::move(top));
    store.Postings[QStringLiteral("k1")]
        = { *Rec(QStringLiteral("k1"), QStringLiteral("kid"), 50), QStringLiteral("t7") };

    // Looks for the id depth first without using the model's own look-up. It sees only loaded
    // rows, since rowCount fetches nothing, and returns an invalid index if the id is not there.
    const auto walk = [&](const QString& id) {
        // A std::function, because the lambda calls itself for the rows below and needs a name to
        // capture.
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int r = 0; r < model.rowCount(parent); ++r) {
                const QModelIndex row = model.index(r, 0, parent);
                if (model.Record(row)->Id == id)
                    return row;
                if (const QModelIndex below = find(row); below.isValid())
                    return below;
            }
            return {};
        };
        return find({});
    };
    // Looks only at the direct children of parent and keeps their order, so WaitingReplies has to
    // match in order as well as in content.
    const auto waitingByWalk = [&](const QModelIndex& parent, const QString& msgId) {
        QStringList ids;
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const TOxQTDiscPostingRec* rec = model.Record(model.index(r, 0, parent));
            if (OxDiscRecordReferences(*rec).contains(msgId))
                ids << rec->Id;
        }
        return ids;
    };
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        // Some of these ids are absent at a given step, so the look-up must also answer correctly
        // for rows not yet added or already removed.
        for (const QString& id : { "t0", "t3", "t7", "t20", "t39", "k1", "n1", "n2", "m1", "gone" }) {
            const QModelIndex found = model.FindRow(id);
            EXPECT_EQ(found, walk(id)) << id.toStdString();
            if (found.isValid()) {
                // Building the index again from row and parent checks that the position the
                // look-up found is the current one, not one from before a change.
                EXPECT_EQ(model.index(found.row(), 0, found.parent()), found) << id.toStdString();
            }
        }
        EXPECT_EQ(model.WaitingReplies({}, QStringLiteral("gone@x")), waitingByWalk({}, QStringLiteral("gone@x")));
        // Once t7 is deleted this index is invalid and the walk covers the top level instead. By
        // then n2 has moved below t7 and gone with it, so no top-level row refers to t7@x and both
        // sides are empty.
        const QModelIndex t7 = model.FindRow(QStringLiteral("t7"));
        EXPECT_EQ(model.WaitingReplies(QStringLiteral("t7"), QStringLiteral("t7@x")),
            waitingByWalk(t7, QStringLiteral("t7@x")));
    };
    check("loaded");
    // Of 40 rows every fifth refers to gone@x, which makes 8. This fixed number shows that the
    // comparison above is not between two empty lists.
    EXPECT_EQ(model.WaitingReplies({}, QStringLiteral("gone@x")).size(), 8);

    // Number 3 is shared with t12 to t15, so the new rows have to be placed among equals.
    model.AddPostingRow(withRefs(Rec(QStringLiteral("n1"), QStringLiteral("new"), 3), QStringLiteral("gone@x")), {});
    // It refers to t7@x but stands at the top level, so it must not yet be listed as waiting under
    // t7.
    model.AddPostingRow(withRefs(Rec(QStringLiteral("n2"), QStringLiteral("new"), 3), QStringLiteral("t7@x")), {});
    check("added at the top level");
    model.fetchMore(model.FindRow(QStringLiteral("t7")));
    model.AddPostingRow(
        withRefs(Rec(QStringLiteral("m1"), QStringLiteral("reply"), 60), QStringLiteral("t7@x")), QStringLiteral("t7"));
    check("added under a row");
    // From here on n2 counts among the replies under t7 that refer to t7@x, next to m1.
    model.MovePostingRow(QStringLiteral("n2"), QStringLiteral("t7"));
    check("moved");
    // Sorting changes nearly every row's position and the key it is found by, while ids and
    // references stay the same.
    model.sort(TOxDiscTreeModel::colSubject, Qt::AscendingOrder);
    check("sorted");
    // Another posting takes the row's place: its id and references with it.
    TOxQTDiscPostingRec other = *withRefs(Rec(QStringLiteral("gone"), QStringLiteral("T 3"), 0), QString());
    // The id t0 has to disappear from the look-ups, "gone" has to be found in its place, and the
    // replies waiting for gone@x lose one entry.
    model.ReplacePostingRow(QStringLiteral("t0"), other);
    check("replaced");
    EXPECT_FALSE(model.FindRow(QStringLiteral("t0")).isValid());
    // Deleting a row takes the rows below it along, so their ids must leave the look-ups too.
    EXPECT_TRUE(model.DeletePostingRow(QStringLiteral("t7")));
    check("deleted with its replies");
    EXPECT_FALSE(model.FindRow(QStringLiteral("m1")).isValid());
    EXPECT_FALSE(model.FindRow(QStringLiteral("k1")).isValid());
    // With no rows left, each look-up has to come back empty instead of pointing to a removed row.
    model.Clear();
    check("cleared");
}
