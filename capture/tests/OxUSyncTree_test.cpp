/*
 * Checks how the checkboxes in a tree of items decide which web pages are stored for offline use,
 * and how a synchronisation run reports its outcome. The first tests use the tree alone: AddNode
 * builds nodes, Toggle changes their states, and Collect walks the tree, loads what no one
 * expanded and turns selected pages into cache entries. The later ones hand such a tree to
 * OxRunOfflineSync with a cache manager, a local HTTP server and a fake environment that records
 * what the run reports back.
 */
#include "OxHTMLUtilsErrors.h"
#include "OxUSyncTree.h"
#include "OxUWebCache.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// An item tree: what each item holds, loaded only when a node expands.
struct SyncItems {
    // Keyed by item id. An id without an entry gives an empty list, so a node may claim children
    // and still turn out to have none.
    QMap<QString, QList<TOxSyncNodeSource>> Below;
    // Grows with each call of the loader, so an empty list proves that nothing was loaded yet.
    QStringList Loaded;

    // The returned function holds a pointer to this object, so the object must stay where it is
    // and outlive the tree that uses it.
    TOxSyncTree::TLoader Loader()
    {
        return [this](const QString& id) {
            Loaded << id;
            return Below.value(id);
        };
    }
};

// With the defaults a page is marked for offline use and not excluded, and as a root it starts
// checked. The id is also the last part of the URL, so EntryUrls gives the ids back.
TOxSyncNodeSource Page(const QString& id, bool hasChildren = false, bool offline = true, bool excluded = false)
{
    TOxSyncNodeSource source;
    source.Caption = id;
    source.ItemRQId = id;
    source.HasChildren = hasChildren;
    source.IsPage = true;
    source.AvailableOffline = offline;
    source.Page.Url = QStringLiteral("http://example.org/") + id;
    source.Page.Excluded = excluded;
    return source;
}

// IsPage keeps its default, so the node takes folder states and adds no entry of its own.
TOxSyncNodeSource Folder(const QString& id)
{
    TOxSyncNodeSource source;
    source.Caption = id;
    source.ItemRQId = id;
    source.HasChildren = true;
    return source;
}

// Keeps the order of the list, which lets a test check the order of collecting as well as the
// selection.
QStringList EntryUrls(const TOxWebCacheEntryList& entries)
{
    QStringList urls;
    for (int i = 0; i < entries.GetCount(); ++i)
        urls << entries.GetItem(i)->Url.section(u'/', -1);
    return urls;
}

TEST(OxSyncTree, ASelectedPageIsHandedOverWithItsDepthAndKinds)
{
    SyncItems items;
    TOxSyncTree tree(items.Loader());
    TOxSyncNodeSource page = Page(QStringLiteral("news"));
    page.Page.LinksDepth = 2;
    page.Page.Images = true;
    TOxSyncNode* node = tree.AddNode(page, nullptr);
    EXPECT_EQ(node->State, scsPageOn);
    TOxWebCacheEntryList entries;
    tree.Collect(entries);
    ASSERT_EQ(entries.GetCount(), 1);
    EXPECT_EQ(entries.GetItem(0)->Level, 2);
    // Only images are switched on, which gives 8 + 1 = 9.
    EXPECT_EQ(entries.GetItem(0)->ResourceKinds, 9);
    // Data leads from a cache entry back to the node it was made from.
    EXPECT_EQ(entries.GetItem(0)->Data, node);

    // The kinds are a sum of bits: 8 is there in each case, images add 1, scripts 2 and ActiveX 4.
    // All three together give 15, ActiveX alone 8 + 4 = 12.
    struct TCase {
        bool Images, ActiveX, Scripts;
        int Kinds;
    };
    for (const TCase& c : { TCase { false, false, false, 8 }, TCase { true, true, true, 15 },
             TCase { false, true, false, 12 }, TCase { false, false, true, 10 } }) {
        TOxSyncPageSettings settings;
        settings.Images = c.Images;
        settings.ActiveX = c.ActiveX;
        settings.Scripts = c.Scripts;
        EXPECT_EQ(OxSyncResourceKinds(settings), c.Kinds);
    }
}

TEST(OxSyncTree, AnUncheckedPageIsRememberedAsExcluded)
{
    SyncItems items;
    TOxSyncTree tree(items.Loader());
    TOxSyncNode* node = tree.AddNode(Page(QStringLiteral("a")), nullptr);
    tree.Toggle(node);
    EXPECT_EQ(node->State, scsPageOff);
    TOxWebCacheEntryList entries;
    // Collect returns the nodes whose Excluded mark it changed, not the pages it selected: here
    // one node comes back although there are no entries.
    EXPECT_EQ(tree.Collect(entries), QList<TOxSyncNode*> { node });
    EXPECT_EQ(entries.GetCount(), 0);
    EXPECT_TRUE(node->Page.Excluded);

    // Next time it shows unchecked; checking it clears the mark at the run.
    TOxSyncTree again(items.Loader());
    // The last argument is the stored mark, which makes a root page start unchecked.
    TOxSyncNode* shown = again.AddNode(Page(QStringLiteral("a"), false, true, true), nullptr);
    EXPECT_EQ(shown->State, scsPageOff);
    again.Toggle(shown);
    TOxWebCacheEntryList next;
    EXPECT_EQ(again.Collect(next).size(), 1);
    EXPECT_FALSE(shown->Page.Excluded);
    EXPECT_EQ(EntryUrls(next), QStringList { "a" });
}

TEST(OxSyncTree, ACheckedFolderCollectsPagesNeverExpanded)
{
    SyncItems items;
    items.Below[QStringLiteral("top")] = { Page(QStringLiteral("p1")), Folder(QStringLiteral("sub")) };
    // p3 carries the excluded mark and is still collected below, because the selection of a
    // checked parent outranks a child's stored mark.
    items.Below[QStringLiteral("sub")]
        = { Page(QStringLiteral("p2"), true), Page(QStringLiteral("p3"), false, true, true) };
    // Below a checked page, a page not marked for offline use is a container.
    items.Below[QStringLiteral("p2")] = { Page(QStringLiteral("p4"), true, false), Page(QStringLiteral("p5")) };
    items.Below[QStringLiteral("p4")] = { Page(QStringLiteral("p6")) };
    TOxSyncTree tree(items.Loader());
    TOxSyncNode* top = tree.AddNode(Folder(QStringLiteral("top")), nullptr);
    EXPECT_EQ(top->State, scsFolderNone);
    tree.Toggle(top);
    EXPECT_EQ(top->State, scsFolderAll);
    // A click sets the state without loading anything; the levels below are fetched when Collect
    // needs them.
    EXPECT_TRUE(items.Loaded.isEmpty());

    TOxWebCacheEntryList entries;
    tree.Collect(entries);
    // The walk goes depth first with a page ahead of its children: p1, then p2 inside sub, then
    // p4, which adds no entry itself but leads to p6, then p5 and at last p3.
    EXPECT_EQ(EntryUrls(entries), (QStringList { "p1", "p2", "p6", "p5", "p3" }));
    // The path is top, sub, p2, p4. These nodes exist only because Collect loaded them, so the
    // lookup has to come after it.
    TOxSyncNode* p4 = top->Children[1]->Children[0]->Children[0].get();
    EXPECT_EQ(p4->Caption, QStringLiteral("p4"));
    EXPECT_EQ(p4->State, scsFolderAll);
}

TEST(OxSyncTree, ClicksRunDownToTheChildrenAndUpToTheParents)
{
    SyncItems items;
    TOxSyncTree tree(items.Loader());
    TOxSyncNode* folder = tree.AddNode(Folder(QStringLiteral("f")), nullptr);
    // Checked while it is still empty, so that the nodes added below start out selected.
    tree.Toggle(folder);
    TOxSyncNode* page = tree.AddNode(Page(QStringLiteral("p"), true), folder);
    TOxSyncNode* leafA = tree.AddNode(Page(QStringLiteral("a")), page);
    TOxSyncNode* leafB = tree.AddNode(Page(QStringLiteral("b")), page);
    TOxSyncNode* other = tree.AddNode(Page(QStringLiteral("o")), folder);
    // Children of selected nodes start selected.
    EXPECT_EQ(page->State, scsPageAll);
    EXPECT_EQ(leafA->State, scsPageOn);

    // The states carry over from one step to the next, so the rows depend on their order.
    struct TStep {
        TOxSyncNode* Click;
        int Folder, Page, A, B, Other;
    };
    // Switching off leafA leaves the page itself selected but partial, and the folder partial too.
    // Switching off the page clears both leaves, yet the folder stays partial because of the other
    // page. The last row shows that a click on a partly checked folder clears it instead of
    // filling it.
    const TStep steps[] = {
        { leafA, scsFolderSome, scsPageSome, scsPageOff, scsPageOn, scsPageOn },
        { leafA, scsFolderAll, scsPageAll, scsPageOn, scsPageOn, scsPageOn },
        { page, scsFolderSome, scsPageOff, scsPageOff, scsPageOff, scsPageOn },
        { other, scsFolderNone, scsPageOff, scsPageOff, scsPageOff, scsPageOff },
        { folder, scsFolderAll, scsPageAll, scsPageOn, scsPageOn, scsPageOn },
        { leafB, scsFolderSome, scsPageSome, scsPageOn, scsPageOff, scsPageOn },
        { folder, scsFolderNone, scsPageOff, scsPageOff, scsPageOff, scsPageOff },
    };
    int n = 0;
    for (const TStep& s : steps) {
        // Puts the number of the step, counted from 1, into a failure message.
        SCOPED_TRACE(++n);
        tree.Toggle(s.Click);
        EXPECT_EQ(folder->State, s.Folder);
        EXPECT_EQ(page->State, s.Page);
        EXPECT_EQ(leafA->State, s.A);
        EXPECT_EQ(leafB->State, s.B);
        EXPECT_EQ(other->State, s.Other);
    }

    TOxSyncNodeSource disabled = Folder(QStringLiteral("repo"));
    disabled.Disabled = true;
    TOxSyncNode* repo = tree.AddNode(disabled, nullptr);
    // A disabled node has no checkbox state, and a click must not give it one.
    tree.Toggle(repo);
    EXPECT_EQ(repo->State, scsNone);
}

} // namespace

#include "OxUWebCacheManager.h"
#include "support/OxHttpTestServer.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Stands in for the application around a run. The flags are set by the test before the run, and
// the map and the counter are read after it.
struct SyncEnvironment : IOxSyncEnvironment {
    bool Connected = true;
    bool Offline = false;
    // Holds the last value reported per item id; an id that is missing was not reported at all.
    QMap<QString, bool> Excluded;
    int Commits = 0;

    bool IsNetworkConnected() override { return Connected; }
    bool IsWorkingOffline() override { return Offline; }
    void SetExcluded(const QString& id, bool excluded) override { Excluded[id] = excluded; }
    void CommitUpdates() override { ++Commits; }
};

class OxOfflineSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile page(site.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        // One image exists and the other does not, so a single page gives both a stored resource
        // and a failure.
        page.write("<html><body><img src=\"pic.png\"><img src=\"gone.png\"></body></html>");
        page.close();
        QFile picture(site.filePath(QStringLiteral("pic.png")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("\x89PNG\r\n\x1a\n0123456789");
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        manager.SetCache(&cache);
        TOxSyncNodeSource source = Page(QStringLiteral("page.html"));
        source.Page.Url = server.Url(QStringLiteral("/files/page.html"));
        source.Page.Images = true;
        tree.AddNode(source, nullptr);
        // Added as checked and then switched off, so the run finds a changed mark to report for
        // it.
        TOxSyncNodeSource off = Page(QStringLiteral("off"), false, true, false);
        tree.Toggle(tree.AddNode(off, nullptr));
    }

    // Members are built from top to bottom and destroyed in reverse. The server needs the site
    // folder, the cache its own folder and the tree its items, and the manager must go before the
    // cache it points to.
    QTemporaryDir site;
    TOxHttpTestServer server { { QStringLiteral("--root"), site.path() } };
    QTemporaryDir cacheDir;
    TOxWebCache cache { cacheDir.path() };
    TOxWebCacheManager manager;
    SyncItems items;
    TOxSyncTree tree { items.Loader() };
    SyncEnvironment environment;
};

TEST_F(OxOfflineSync, TheRunStoresTheSelectedPagesAndListsTheFailures)
{
    const TOxSyncSummary summary = OxRunOfflineSync(tree, manager, environment);
    // A missing image does not spoil the result; it only shows up in the error list.
    EXPECT_EQ(summary.Result, TOxSyncSummary::srCompleted);
    EXPECT_EQ(summary.Pages, 1);
    // The page, pic.png and the missing gone.png make three.
    EXPECT_EQ(summary.Files, 3);
    EXPECT_GT(summary.Bytes, 0);
    EXPECT_TRUE(cache.IsUrlInCache(server.Url(QStringLiteral("/files/pic.png"))));
    ASSERT_EQ(summary.Errors.size(), 1);
    EXPECT_TRUE(summary.Errors[0].Url.endsWith(QLatin1String("gone.png")));
    EXPECT_TRUE(summary.ShowsErrors());
    // Only "off" is listed, because the mark of page.html did not change.
    EXPECT_EQ(environment.Excluded, (QMap<QString, bool> { { "off", true } }));
    EXPECT_EQ(summary.ResultText(), QStringLiteral("Synchronization completed successfully."));
    EXPECT_TRUE(summary.SummaryText().startsWith(QLatin1String("1 web pages containing 3 files")));
}

TEST_F(OxOfflineSync, NothingGoesOutOfflineOrWithoutANetwork)
{
    environment.Offline = true;
    TOxSyncSummary summary = OxRunOfflineSync(tree, manager, environment);
    EXPECT_EQ(summary.Result, TOxSyncSummary::srWorkingOffline);
    EXPECT_EQ(summary.ResultText(),
        QStringLiteral("Item synchronization cannot be performed when offline working is selected.\n"
                       "You can turn off offline working from the \"File\" menu."));
    EXPECT_TRUE(summary.ShowsOfflineHint() == false);
    // Offline is still true here, so this also fixes the order of the checks: a missing network is
    // reported ahead of offline working.
    environment.Connected = false;
    summary = OxRunOfflineSync(tree, manager, environment);
    EXPECT_EQ(summary.Result, TOxSyncSummary::srNotConnected);
    EXPECT_FALSE(summary.ShowsErrors());
    EXPECT_TRUE(server.Requests(0, 200).isEmpty());
    EXPECT_EQ(environment.Commits, 0);
}

TEST(OxSyncErrorRec, TheShownTextOfAFailure)
{
    // The server's own text wins over the code, the code's text fills in when that is empty, and
    // code 0 without a text gives the general message.
    EXPECT_EQ((TOxSyncErrorRec { "u", "Not Found", 12028 }).DisplayText(), QStringLiteral("Not Found"));
    EXPECT_EQ((TOxSyncErrorRec { "u", "", 12002 }).DisplayText(), GetWinInetErrorText(12002));
    // Without this check the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(GetWinInetErrorText(12002).isEmpty());
    EXPECT_EQ((TOxSyncErrorRec { "u", "", 0 }).DisplayText(), QStringLiteral("Unspecified error"));
}

} // namespace
