// Downloaded headers become posting items of a real repository.
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUDiscPostingStore.h"
#include "OxUDiscTreeModel.h"
#include "OxUNewsPost.h"
#include "support/OxCmdTestSupport.h"

namespace {

std::unique_ptr<TOxPost> Header(int number, const QString& subject, const QString& refs = {})
{
    auto post = std::make_unique<TOxPost>();
    post->MessageId = QStringLiteral("%1@peer.test").arg(number);
    post->ArticleNo = number;
    post->Subject = subject;
    post->From.Name = QStringLiteral("Bo");
    post->From.Address = QStringLiteral("bo@peer.test");
    post->Date = TOxDateTime(45000.5);
    post->SetReferences(refs);
    post->ByteCount = 100 + number;
    post->LineCount = 3;
    return post;
}

class DiscPostingStoreTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        server = NewChild(Root(DefaultId()), OxItemTypeDiscServer, QStringLiteral("News"));
        group = NewChild(server, OxItemTypeDiscGroup, QStringLiteral("misc.test"));
        Commit();
    }

    // The captions of the posting children of the item, read again.
    QStringList Children(const IOxCvItemPtr& item) { return ChildCaptions(item->GetRQId()); }

    IOxCvItemPtr server;
    IOxCvItemPtr group;
};

TEST_F(DiscPostingStoreTest, HeadersBecomePostingsUnderTheirThreadAndComeBackAfterARestart)
{
    // The id is kept to look the group up again after Reopen(). The block below destroys the
    // store, model and importer before that.
    const TOxRQId groupId = group->GetRQId();
    {
        TOxDiscRepositoryPostingStore store(group);
        TOxDiscTreeModel model;
        model.SetChildSource(&store);
        TOxDiscHeaderImporter importer(store, model);
        TOxDiscGroupCounters counters;
        store.LoadGroupState(importer, counters);
        // The reply comes before its parent, then moves under it.
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(3, QStringLiteral("Re: Hello"), QStringLiteral("1@peer.test"))));
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(1, QStringLiteral("Hello"))));
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(2, QStringLiteral("Hello"))));
        // Refused because article 1 is already there: the message id decides, not the subject.
        EXPECT_FALSE(importer.AddPostingFromHeader(*Header(1, QStringLiteral("Hello again"))));
        OxDiscUpdateCounters(counters, 10, importer.EndDownload(), 0);
        importer.Gaps.AddRange(20, 30);
        // The gaps and counters have to be saved before the commit, or the restart would not find
        // them.
        store.SaveGroupState(importer, counters);
        store.Commit();
        // Two rows for three articles: number 3 now sits under number 1.
        EXPECT_EQ(model.rowCount(), 2);
    }

    Reopen();
    const IOxCvItemPtr reread = Item(groupId, true);
    ASSERT_TRUE(reread);
    // A second subject of the same text is numbered among its siblings.
    EXPECT_EQ(Children(reread), (QStringList { "Hello", "Hello (2)" }));
    TOxDiscRepositoryPostingStore store(reread);
    TOxQTDiscPostingRec first;
    ASSERT_TRUE(store.FindPostingByMsgId(QStringLiteral("1@peer.test"), first));
    EXPECT_EQ(first.MsgIndex, 1);
    EXPECT_TRUE(first.Flags & OxDiscRowUnread);
    // The record holds just the entity part of the id; the group's repository id completes it.
    const IOxCvItemPtr top = Item({ groupId.ReposId, first.Id }, true);
    EXPECT_EQ(Children(top), QStringList { "Re: Hello" });

    TOxQTDiscPostingRecList rows;
    // An empty parent id asks for the top-level postings.
    store.PostingChildren({}, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->Subject, QStringLiteral("Hello"));
    EXPECT_EQ(rows[0]->FromEmail, QStringLiteral("bo@peer.test"));
    // A size of 100 + 1 tells article 1 from the other posting of the same subject.
    EXPECT_EQ(rows[0]->Size, 101);
    EXPECT_TRUE(rows[0]->Flags & OxDiscRowHasReplies);
    EXPECT_FALSE(rows[1]->Flags & OxDiscRowHasReplies);

    TOxDiscTreeModel model;
    TOxDiscHeaderImporter importer(store, model);
    TOxDiscGroupCounters counters;
    store.LoadGroupState(importer, counters);
    EXPECT_EQ(importer.Gaps.SaveToCommaText(), QStringLiteral("20-30"));
    // The articles arrived as 3, 1, 2, so the bounds are the highest and lowest number seen, not
    // the last and the first.
    EXPECT_EQ(importer.MsgIndexHigh, 3);
    EXPECT_EQ(importer.MsgIndexLow, 1);
    // The refused duplicate is not counted.
    EXPECT_EQ(counters.NumDownloaded, 3);
    EXPECT_EQ(counters.NumUnread, 3);
}

// The store keeps the captions it has seen between commits: they must follow
// the items, case and moves included, over several downloads of one store.
TEST_F(DiscPostingStoreTest, CaptionsStayUniqueOverDownloadsAndMoves)
{
    const TOxRQId groupId = group->GetRQId();
    {
        // Another program's posting, there before the store is made.
        auto earlier = NewChild(group, OxItemTypeDiscPosting, QStringLiteral("topic"));
        Commit();
        TOxDiscRepositoryPostingStore store(group);
        TOxDiscTreeModel model;
        TOxDiscHeaderImporter importer(store, model);
        // Captions that differ in case alone count as equal. With "topic" there already, "Topic"
        // is stored as "Topic (2)" and the next one as "TOPIC (3)".
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(1, QStringLiteral("Topic"))));
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(2, QStringLiteral("TOPIC"))));
        importer.EndDownload();
        store.Commit();
        // A reply whose parent is missing, then the parent: the reply moves
        // under it and leaves its caption free in the group.
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(4, QStringLiteral("Re: Topic"), QStringLiteral("3@peer.test"))));
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(3, QStringLiteral("Other"))));
        // Its parent, article 9, is not there, so it stays in the group. It gets "Re: Topic"
        // without a number because article 4 has given that caption up.
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(5, QStringLiteral("Re: Topic"), QStringLiteral("9@peer.test"))));
        // "Topic (2)" and "TOPIC (3)" are taken, so this subject ends as "Topic (4)" and not as
        // "Topic (2) (2)".
        EXPECT_TRUE(importer.AddPostingFromHeader(*Header(6, QStringLiteral("Topic (2)"))));
        importer.EndDownload();
        store.Commit();
    }
    Reopen();
    QStringList captions = Children(Item(groupId, true));
    // Sorted without regard to case, so the check does not depend on the order of the children.
    captions.sort(Qt::CaseInsensitive);
    EXPECT_EQ(captions,
        (QStringList { "Other", "Re: Topic", "topic", "Topic (2)", "TOPIC (3)", "Topic (4)" }));
}

TEST_F(DiscPostingStoreTest, ReadStateAndThreadStateAreKeptOnThePostings)
{
    TOxDiscRepositoryPostingStore store(group);
    TOxDiscTreeModel model;
    TOxDiscHeaderImporter importer(store, model);
    importer.AddPostingFromHeader(*Header(1, QStringLiteral("One")));
    importer.AddPostingFromHeader(*Header(2, QStringLiteral("Two")));
    store.Commit();
    TOxQTDiscPostingRec one;
    TOxQTDiscPostingRec two;
    ASSERT_TRUE(store.FindPostingByMsgId(QStringLiteral("1@peer.test"), one));
    ASSERT_TRUE(store.FindPostingByMsgId(QStringLiteral("2@peer.test"), two));

    // Each step works on what the one before left, and the count is of postings that really
    // change. Both start unread. Step three turns one back and finds the other unread already,
    // hence 1; step four changes both and passes over the unknown id.
    const struct {
        QStringList Ids;
        bool Unread;
        int Changed;
    } steps[] = {
        { { one.Id }, false, 1 },
        { { one.Id }, false, 0 }, // already read
        { { one.Id, two.Id }, true, 1 },
        { { one.Id, two.Id, QStringLiteral("no-such-id") }, false, 2 },
    };
    for (const auto& step : steps)
        EXPECT_EQ(store.SetPostingsUnread(step.Ids, step.Unread), step.Changed) << step.Ids.join(',').toStdString();
    // The thread state is kept apart from the unread flag: setting it must not undo step four.
    store.SetThreadState(one.Id, dtsWatched);
    store.Commit();

    const TOxRQId groupId = group->GetRQId();
    Reopen();
    TOxDiscRepositoryPostingStore again(Item(groupId, true));
    TOxQTDiscPostingRecList rows;
    again.PostingChildren({}, rows);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows)
        EXPECT_FALSE(row->Flags & OxDiscRowUnread) << row->Subject.toStdString();
    EXPECT_EQ(OxDiscThreadStateOf(rows[0]->Flags), dtsWatched);
    EXPECT_EQ(OxDiscThreadStateOf(rows[1]->Flags), dtsNone);
}

TEST_F(DiscPostingStoreTest, OnlyAGroupMakesAStore)
{
    // The server from SetUp() is a real item of the wrong type, so the constructor has to throw,
    // and ErrorCodeOf() hands back the code.
    EXPECT_EQ(ErrorCodeOf([&] { TOxDiscRepositoryPostingStore store(server); }), 301);
}

} // namespace
