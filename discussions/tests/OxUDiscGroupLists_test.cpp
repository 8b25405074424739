// The subscription lists' rules without a server: the host a server's text
// names, and what Subscribe and Unsubscribe leave for saving.
#include "OxUDiscGroupLists.h"

#include <gtest/gtest.h>

namespace {

TOxDiscGroupEntry Entry(const char* name, bool subscribed, const char* relship = nullptr)
{
    TOxDiscGroupEntry entry;
    entry.Name = QString::fromUtf8(name);
    entry.Subscribed = subscribed;
    if (relship) {
        entry.HasRelship = true;
        entry.RelshipId = { QStringLiteral("repos"), QString::fromUtf8(relship) };
    }
    return entry;
}

// All: a (subscribed, stored), b, c; Subscribed: a; New: b.
void Fill(TOxDiscGroupLists& lists)
{
    lists.List(dgpAll) = { Entry("a.group", true, "r1"), Entry("b.group", false), Entry("c.group", false) };
    lists.List(dgpSubscribed) = { Entry("a.group", true, "r1") };
    lists.List(dgpNew) = { Entry("B.Group", false) };
}

} // namespace

TEST(DiscGroupLists, TheHostOfAServersText)
{
    const QList<QPair<QString, QString>> cases = {
        { "news.example.org", "news.example.org" },
        { "News://NEWS.Example.ORG/", "news.example.org" },
        { "news://host/path/more", "host" },
        { "/news.example.org", "" },
        { "snews://host", "snews:" },
        { "Bücher.example", "bücher.example" },
    };
    for (const auto& [text, host] : cases)
        EXPECT_EQ(OxDiscServerHostName(text), host) << text.toStdString();
}

// A group subscribed from one page is subscribed on every page; taken back
// before saving it is as before; a stored one unsubscribed and subscribed
// again keeps its relationship, so saving leaves its item alone.
TEST(DiscGroupLists, SubscribeAndUnsubscribeChangeOnlyTheLists)
{
    TOxDiscGroupLists lists;
    Fill(lists);
    EXPECT_TRUE(lists.CanSubscribe(dgpNew, { 0 }));
    EXPECT_FALSE(lists.CanUnsubscribe(dgpNew, { 0 }));
    lists.Subscribe(dgpNew, { 0 });
    EXPECT_TRUE(lists.List(dgpAll)[1].Subscribed) << "found without regard to case";
    EXPECT_TRUE(lists.List(dgpNew)[0].Subscribed);
    ASSERT_EQ(lists.List(dgpSubscribed).size(), 2);
    EXPECT_FALSE(lists.List(dgpSubscribed)[1].HasRelship);
    lists.Unsubscribe(dgpSubscribed, { 1 });
    EXPECT_FALSE(lists.List(dgpAll)[1].Subscribed);
    EXPECT_EQ(lists.List(dgpSubscribed).size(), 1);

    lists.Unsubscribe(dgpAll, { 0, 2 });
    EXPECT_TRUE(lists.List(dgpSubscribed).isEmpty());
    EXPECT_FALSE(lists.List(dgpAll)[0].Subscribed);
    EXPECT_TRUE(lists.List(dgpAll)[0].HasRelship) << "the stored subscription is trashed on save";
    EXPECT_FALSE(lists.List(dgpAll)[2].Subscribed);
    lists.Subscribe(dgpAll, { 0 });
    EXPECT_TRUE(lists.List(dgpAll)[0].Subscribed);
    EXPECT_TRUE(lists.List(dgpAll)[0].HasRelship);
    EXPECT_EQ(lists.List(dgpAll)[0].RelshipId.EntityId, QStringLiteral("r1"));
}

TEST(DiscGroupLists, FindListItemTakesTheLastWithoutRegardToCase)
{
    const QList<TOxDiscGroupEntry> list = { Entry("x", false), Entry("X", true), Entry("y", false) };
    EXPECT_EQ(TOxDiscGroupLists::FindListItem(list, QStringLiteral("x")), 1);
    EXPECT_EQ(TOxDiscGroupLists::FindListItem(list, QStringLiteral("z")), -1);
}
