// Discussion servers, groups and postings, and folder watches, stored
// through the local agent.
#include "support/OxAgentItemTestSupport.h"
#include "OxUAppServices.h"
#include "OxUCvDirWatcherItem.h"
#include "OxUCvDiscGroupItem.h"
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxStreams.h"

namespace {

// Registers the four item classes and has a cast helper for each. The casts are on references, so
// an item of the wrong class throws std::bad_cast and the test fails at that point.
class DiscussionItemsTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        AgentItemTest::SetUp();
        RegisterCvDiscServerItemClass();
        RegisterCvDiscGroupItemClass();
        RegisterCvDiscPostingItemClass();
        RegisterCvDirWatcherItemClass();
    }

    static IOxCvDiscServerItem& Server(const IOxCvItemPtr& item) { return dynamic_cast<IOxCvDiscServerItem&>(*item); }
    static IOxCvDiscGroupItem& Group(const IOxCvItemPtr& item) { return dynamic_cast<IOxCvDiscGroupItem&>(*item); }
    static IOxCvDiscPostingItem& Posting(const IOxCvItemPtr& item)
    {
        return dynamic_cast<IOxCvDiscPostingItem&>(*item);
    }
    static IOxCvDirWatcherItem& Watch(const IOxCvItemPtr& item) { return dynamic_cast<IOxCvDirWatcherItem&>(*item); }
};

TEST_F(DiscussionItemsTest, ServerCredentialsAreStoredOnlyEncryptedAndNeverExported)
{
    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeDiscServer, QStringLiteral("News"));
    Server(item).SetHost(QStringLiteral("news.example.org"));
    Server(item).SetPort(QStringLiteral("119"));
    Server(item).SetUserName(QStringLiteral("reader"));
    Server(item).SetPassword(QStringLiteral("s3cret"));
    Server(item).SetRequiresLogon(true);
    Server(item).SetFullName(QStringLiteral("Exporting User"));
    Commit();

    // The record is read straight from the agent, because the item hands out the readable texts.
    TOxCvDiscServerRec rec;
    ASSERT_TRUE(agent->ReadDiscServerRec(session, item->GetId(), rec));
    // Checked first, as an empty field would also contain no plain password and let the next check
    // pass.
    EXPECT_FALSE(rec.EncryptedPassword.isEmpty());
    EXPECT_FALSE(rec.EncryptedPassword.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(rec.EncryptedUserName.contains(QStringLiteral("reader")));
    const IOxCvItemPtr loaded = Reload(item->GetId());
    EXPECT_EQ(Server(loaded).GetUserName(), QStringLiteral("reader"));
    EXPECT_EQ(Server(loaded).GetPassword(), QStringLiteral("s3cret"));
    // Never set in this test, so a new server starts enabled; the imported one at the end does
    // not.
    EXPECT_TRUE(Server(loaded).GetEnabled());

    QDomElement element = Export(*loaded);
    QString text;
    QTextStream stream(&text);
    // The whole element is turned into text, so the search covers its tags and attributes alike,
    // for the plain password, its encrypted form and the user name.
    element.save(stream, -1);
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(text.contains(rec.EncryptedPassword));
    EXPECT_FALSE(text.contains(QStringLiteral("reader")));

    // The name and address of the importing user take the place of those in the file, so Exporting
    // User must not survive the import.
    importCtl.FullName = QStringLiteral("Importing User");
    importCtl.EmailAddr = QStringLiteral("me@example.org");
    const IOxCvItemPtr imported = Import(element, OxItemTypeDiscServer);
    EXPECT_EQ(Server(imported).GetHost(), QStringLiteral("news.example.org"));
    EXPECT_EQ(Server(imported).GetFullName(), QStringLiteral("Importing User"));
    EXPECT_EQ(Server(imported).GetEmailAddr(), QStringLiteral("me@example.org"));
    EXPECT_TRUE(Server(imported).GetUserName().isEmpty());
    EXPECT_TRUE(Server(imported).GetPassword().isEmpty());
    EXPECT_TRUE(Server(imported).GetRequiresLogon());
    EXPECT_FALSE(Server(imported).GetEnabled()) << "an imported server waits for the user";
}

TEST_F(DiscussionItemsTest, AGroupComesBackWithItsGaps)
{
    const IOxCvItemPtr server = NewChild(Root(), OxItemTypeDiscServer, QStringLiteral("News"));
    const IOxCvItemPtr item = NewChild(server, OxItemTypeDiscGroup, QStringLiteral("comp.lang"));
    // Exported before a value is set, to show a new group's defaults: the low index begins at
    // 2147483647, the largest signed 32-bit number, and an empty gap list is not written.
    QDomElement fresh = Export(*item);
    const QDomElement own = OxFindDerivedElement(fresh, QStringLiteral("DiscGroupItem"));
    EXPECT_EQ(own.attribute(QStringLiteral("msgIndexLow")), QStringLiteral("2147483647"));
    EXPECT_FALSE(own.hasAttribute(QStringLiteral("msgGapList")));

    // Ranges include both ends, and a single message is a range with equal ends. 6 and 7 lie
    // between the two, so they stay apart and are saved as 1-5,8-8.
    Group(item).GetMsgGapList().AddRange(1, 5);
    Group(item).GetMsgGapList().AddRange(8, 8);
    Group(item).SetSvrMsgHigh(2147483647);
    Commit();
    const IOxCvItemPtr loaded = Reload(item->GetId());
    EXPECT_EQ(Group(loaded).GetMsgGapList().SaveToCommaText(), QStringLiteral("1-5,8-8"));
    EXPECT_EQ(Group(loaded).GetSvrMsgHigh(), 2147483647);

    // An imported group starts as a new one and can be stored.
    QDomElement element = Export(*loaded);
    const IOxCvItemPtr imported = Import(element, OxItemTypeDiscGroup);
    EXPECT_EQ(Group(imported).GetMsgIndexLow(), 2147483647);
    EXPECT_EQ(Group(imported).GetMsgGapList().GetCount(), 0);
}

// Builds the chain group, top, reply, replyToReply, in which each item after the first is held by
// the one before. The items are kept as members, so a test can see a flag move from one to another
// without a reload.
class PostingThreadTest : public DiscussionItemsTest {
protected:
    void SetUp() override
    {
        DiscussionItemsTest::SetUp();
        // The services exist before the first posting is made, since one of the tests steers the
        // spread of the unread flag through their state. TearDown goes in the opposite order and
        // removes them before the base cleans up.
        appServices = std::make_unique<TOxAppServices>();
        group = NewChild(Root(), OxItemTypeDiscGroup, QStringLiteral("comp.lang"));
        top = NewChild(group, OxItemTypeDiscPosting, QStringLiteral("Question"));
        reply = NewChild(top, OxItemTypeDiscPosting, QStringLiteral("Answer"));
        replyToReply = NewChild(reply, OxItemTypeDiscPosting, QStringLiteral("Thanks"));
        Commit();
    }
    void TearDown() override
    {
        appServices.reset();
        DiscussionItemsTest::TearDown();
    }

    std::unique_ptr<TOxAppServices> appServices;
    IOxCvItemPtr group;
    IOxCvItemPtr top;
    IOxCvItemPtr reply;
    IOxCvItemPtr replyToReply;
};

TEST_F(PostingThreadTest, UnreadFlowsUpTheThreadAndBack)
{
    // One unread posting at the bottom marks reply and top as having unread replies and the group
    // as having unread. Reloading after the Commit shows that the marks are stored too.
    Posting(replyToReply).SetIsUnread(true);
    Commit();
    EXPECT_TRUE(Posting(Reload(reply->GetId())).GetHasUnreadReplies());
    EXPECT_TRUE(Posting(Reload(top->GetId())).GetHasUnreadReplies());
    EXPECT_TRUE(Group(Reload(group->GetId())).GetHasUnread());

    // Another unread posting below the top keeps it marked.
    Posting(reply).SetIsUnread(true);
    // Reply has nothing unread below it any more and loses its mark, although it is unread itself:
    // the mark speaks only of what lies below. Top keeps its mark because of reply.
    Posting(replyToReply).SetIsUnread(false);
    EXPECT_FALSE(Posting(reply).GetHasUnreadReplies());
    EXPECT_TRUE(Posting(top).GetHasUnreadReplies());
    EXPECT_TRUE(Group(group).GetHasUnread());

    // The last unread posting is now read, so the marks go all the way up to the group.
    Posting(reply).SetIsUnread(false);
    Commit();
    EXPECT_FALSE(Posting(Reload(top->GetId())).GetHasUnreadReplies());
    EXPECT_FALSE(Group(Reload(group->GetId())).GetHasUnread());
}

TEST_F(PostingThreadTest, AHoldingCycleEndsThePropagation)
{
    // The top posting is also held by the last reply.
    replyToReply->GetChildRelationships().AddItem(top, OxNatureHolding, QStringLiteral("Loop"));
    Commit();
    // Going up from replyToReply leads to reply, top and, through the added link, replyToReply
    // again. Both setting and clearing must end there instead of going round for ever.
    Posting(replyToReply).SetIsUnread(true);
    EXPECT_TRUE(Posting(reply).GetHasUnreadReplies());
    Posting(replyToReply).SetIsUnread(false);
    EXPECT_FALSE(Posting(replyToReply).GetIsUnread());
}

TEST_F(PostingThreadTest, NothingFlowsUpWhileTheProgramExits)
{
    // In this state a posting takes its own flag but leaves its holders alone, so reply stays
    // unmarked.
    appServices->SetAppState(apsExiting);
    Posting(replyToReply).SetIsUnread(true);
    EXPECT_TRUE(Posting(replyToReply).GetIsUnread());
    EXPECT_FALSE(Posting(reply).GetHasUnreadReplies());
}

TEST_F(PostingThreadTest, APostingComesBackWithItsHeadersAndFlags)
{
    Posting(reply).SetMsgId(QStringLiteral("<b@example.org>"));
    Posting(reply).SetMsgRefs(QStringLiteral("<a@example.org> <z@example.org>"));
    Posting(reply).SetWatched(true);
    Commit();
    const IOxCvItemPtr loaded = Reload(reply->GetId());
    // Given with a space between them, the references come back with a comma, so a caller can't
    // expect the very text it set.
    EXPECT_EQ(Posting(loaded).GetMsgRefs(), QStringLiteral("<a@example.org>,<z@example.org>"));
    EXPECT_TRUE(Posting(loaded).GetWatched());
    EXPECT_TRUE(Posting(loaded).GetPost()->Watched);
    TOxCvDiscPostingRec rec;
    ASSERT_TRUE(agent->FindDiscPostingByMsgId(session, QStringLiteral("<b@example.org>"), rec));
    EXPECT_EQ(rec.Id, reply->GetId());
}

TEST_F(DiscussionItemsTest, AFolderWatchRoundTripsAndArrivesDisabledOnImport)
{
    const IOxCvItemPtr item
        = NewChild(Get(QString(OxFolderWatchesFolderId)), OxItemTypeDirWatcher, QStringLiteral("Inbox"));
    Watch(item).SetDirPath(QStringLiteral("/home/user/Inbox"));
    Watch(item).SetFileExtensions({ QStringLiteral("pdf"), QStringLiteral("doc") });
    Watch(item).SetEnabled(true);
    Watch(item).SetIncludeSubdirs(true);
    Watch(item).SetDirContentParentItemRQId(Root()->GetRQId());
    Commit();

    const IOxCvItemPtr loaded = Reload(item->GetId());
    EXPECT_EQ(Watch(loaded).GetFileExtensions(), (QStringList { QStringLiteral("pdf"), QStringLiteral("doc") }));
    EXPECT_TRUE(Watch(loaded).GetEnabled());

    TOxMemoryStream stream;
    loaded->WriteToStream(stream);
    // Writing leaves the position at the end, so it goes back to the start before another item
    // reads the same bytes.
    stream.SetPosition(0);
    const IOxCvItemPtr streamed = NewItem(OxItemTypeDirWatcher);
    streamed->ReadFromStream(stream);
    EXPECT_EQ(Watch(streamed).GetDirPath(), QStringLiteral("/home/user/Inbox"));
    EXPECT_EQ(Watch(streamed).GetFileExtensions().join(QLatin1Char(',')), QStringLiteral("pdf,doc"));

    QDomElement element = Export(*loaded);
    // The extensions go out as one attribute, joined with commas in the order given.
    EXPECT_EQ(OxFindDerivedElement(element, QStringLiteral("DirWatcherItem")).attribute(QStringLiteral("fileExtensions")),
        QStringLiteral("pdf,doc"));
    const IOxCvItemPtr imported = Import(element, OxItemTypeDirWatcher);
    EXPECT_EQ(Watch(imported).GetDirPath(), QStringLiteral("/home/user/Inbox"));
    EXPECT_TRUE(Watch(imported).GetIncludeSubdirs());
    EXPECT_FALSE(Watch(imported).GetEnabled()) << "a file from elsewhere must not start a scan";
}

} // namespace
