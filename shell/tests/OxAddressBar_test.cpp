/*
 * Tests the address bar and the page tools around it: item addresses, typed addresses and
 * bookmarks, history menus, the status icon and the width of the address box. The first tests use
 * bars and lists without any repository and catch requests in a callback. The
 * AddressBarServicesTest cases add a repository and a data module, so that an item address can be
 * resolved to a stored item; items have to be committed before the bar looks for them.
 */
#include "OxAddressBar.h"
#include "OxDataModule.h"
#include "OxUClipFormats.h"
#include "OxUCvFileItem.h"
#include "OxUCvServices.h"
#include "OxUToolsText.h"
#include "OxXMLStore.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Both ids are kept in braces, the form a parsed id has to come back in. An address names the
// entity first and the repository second, while MakeRQId takes them the other way round.
const QString EntityId = QStringLiteral("{B0000000-0000-0000-0000-0000000000A1}");
const QString ReposId = QStringLiteral("{11111111-1111-1111-1111-111111111111}");

TEST(OxAddressBar, ItemReferenceUrlsParseBackToTheItemsRQId)
{
    struct Case {
        const char* Url;
        bool Parses;
    };
    // Scheme and hex digits may be in either case and each id may have its braces or not. Both ids
    // are required, and one extra character at the end makes the address invalid.
    const Case cases[] = {
        { "cv://B0000000-0000-0000-0000-0000000000A1.11111111-1111-1111-1111-111111111111", true },
        { "CV://b0000000-0000-0000-0000-0000000000a1.{11111111-1111-1111-1111-111111111111}", true },
        { "cv://{B0000000-0000-0000-0000-0000000000A1}.11111111-1111-1111-1111-111111111111", true },
        { "cv://B0000000-0000-0000-0000-0000000000A1", false },
        { "cv://B0000000-0000-0000-0000-0000000000A1.", false },
        { "cv://.11111111-1111-1111-1111-111111111111", false },
        { "cv://B0000000-0000-0000-0000-0000000000A1.11111111-1111-1111-1111-111111111111x", false },
        { "cv://item/1", false },
        { "http://B0000000-0000-0000-0000-0000000000A1.11111111-1111-1111-1111-111111111111", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        TOxRQId id;
        EXPECT_EQ(OxParseItemReferenceUrl(QString::fromLatin1(c.Url), id), c.Parses);
        // The id is compared only after a successful parse; nothing is asserted about what a
        // failed one leaves in it.
        if (c.Parses)
            EXPECT_EQ(id, MakeRQId(ReposId, EntityId));
    }
    // The reference URL the program writes reads back.
    TOxRQId id;
    ASSERT_TRUE(OxParseItemReferenceUrl(OxItemReferenceUrl(MakeRQId(ReposId, EntityId)), id));
    EXPECT_EQ(id, MakeRQId(ReposId, EntityId));
}

// Four entries give three requests, because the blank one is dropped without a call. The indexes
// below therefore stand for the web address, the malformed item address and the choice from the
// list.
TEST(OxAddressBar, GoHandsOnWebAddressesAndMalformedItemAddressesAsTheyAre)
{
    TOxAddressBar bar;
    QList<TOxNavRequest> requests;
    bar.OnNavigate = [&](const TOxNavRequest& request) { requests.append(request); };
    bar.Go(QStringLiteral("  example.org/page  "));
    bar.Go(QStringLiteral("   "));
    bar.Go(QStringLiteral("cv://nothing-here"));
    // A choice from the list is taken untrimmed.
    bar.AddressChosen(QStringLiteral(" http://a.example/ "));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).Url, QStringLiteral("example.org/page"));
    EXPECT_FALSE(requests.at(0).IsItemReference);
    // The cv scheme alone marks a request as an item reference. Whoever handles one has to allow
    // for a null id and no item.
    EXPECT_TRUE(requests.at(1).IsItemReference);
    EXPECT_EQ(requests.at(1).ItemRQId, NullRQId);
    EXPECT_EQ(requests.at(1).Item, nullptr);
    EXPECT_EQ(requests.at(2).Url, QStringLiteral(" http://a.example/ "));
    EXPECT_EQ(requests.at(2).Location, olocDefault);
    EXPECT_EQ(requests.at(2).Modifier, olmDefault);
    EXPECT_EQ(requests.at(2).Mode, omodDefault);
    // The chosen address is remembered with its blanks, as the newest entry.
    EXPECT_EQ(bar.TypedUrls().MostRecentFirst().first(), QStringLiteral(" http://a.example/ "));
}

TEST(OxAddressBar, ShowingAnAddressEnablesTheSiteIconUnlessBlank)
{
    struct Case {
        const char* Address;
        bool Enabled;
    };
    const Case cases[] = { { "http://a.example/", true }, { "", false }, { "About:Blank", false } };
    TOxAddressBar bar;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        bar.ShowPageAddress(QString::fromLatin1(c.Address), 4, QStringLiteral("Title"), NullRQId);
        EXPECT_EQ(bar.IsSiteIconEnabled(), c.Enabled);
        // The image is taken over even when the icon is disabled.
        EXPECT_EQ(bar.SiteIconImage(), 4);
    }
    bar.ShowPageAddress(QStringLiteral("http://a.example/"), 4, QStringLiteral("Title"), NullRQId);
    // Once edited, the text no longer belongs to the page shown, so the icon is disabled and its
    // image 4 gives way to the one for edited text.
    bar.AddressEdited(QStringLiteral("http://b"));
    EXPECT_FALSE(bar.IsSiteIconEnabled());
    EXPECT_EQ(bar.SiteIconImage(), TOxAddressBar::EditedIconImage);
}

TEST(OxAddressBar, TypedAddressesKeepTheLatest20AndSurviveTheStore)
{
    QTemporaryDir dir;
    // Points the registry root into the temporary folder, so the test's settings stay apart from
    // those of the user running it.
    TOxScopedEnvironment registryRoot { "CORVELLE_REGISTRY_ROOT",
        QFile::encodeName(dir.filePath(QStringLiteral("registry"))) };
    TOxTypedUrls urls;
    // The numbers are padded to two digits so that text order equals number order. After 22
    // additions the oldest two are gone and 03 to 22 remain.
    for (int i = 1; i <= 22; ++i)
        urls.Add(QStringLiteral("http://site%1.example/").arg(i, 2, 10, QLatin1Char('0')));
    // Differs from site10 only in case, so it replaces that entry and moves to the front. Counted
    // as a new address it would have pushed out site03, which the check of the ascending list
    // would show.
    urls.Add(QStringLiteral("HTTP://SITE10.example/"));
    ASSERT_EQ(urls.MostRecentFirst().size(), 20);
    EXPECT_EQ(urls.MostRecentFirst().first(), QStringLiteral("HTTP://SITE10.example/"));
    EXPECT_FALSE(urls.MostRecentFirst().contains(QStringLiteral("http://site02.example/")));
    EXPECT_EQ(urls.Ascending().first(), QStringLiteral("http://site03.example/"));

    TOxBookmarks bookmarks;
    // A bookmark needs an address but no title: blanks are refused here, while the next one is
    // accepted and later reads back with its address as title.
    EXPECT_FALSE(bookmarks.Add(QStringLiteral("Nothing"), QStringLiteral("  ")));
    EXPECT_TRUE(bookmarks.Add(QString(), QStringLiteral("http://untitled.example/")));
    // A title of 65 characters, long enough for the menu caption to be shortened.
    EXPECT_TRUE(bookmarks.Add(QStringLiteral("R&D: ") + QString(60, QLatin1Char('x')), QStringLiteral("http://rd/")));

    const QString file = dir.filePath(QStringLiteral("Corvelle.xto"));
    // Writing and reading have to open the store with the same scope, id and file, so both go
    // through this one function.
    auto open = [&file](TOxXMLStore& store) {
        store.Scope = ssCurrentUser;
        store.SetID(QStringLiteral("{6F0D8A2E-3B7C-4E59-A1D4-8C2B5E7F9A31}"));
        store.AppName = QStringLiteral("Corvelle");
        return store.OpenAt(file);
    };
    {
        // The first store is closed and destroyed before the second opens the same file, so what
        // is read below comes from the file and not from memory.
        TOxXMLStore store;
        ASSERT_TRUE(open(store));
        urls.Write(store.RootKey()->OpenKey(QStringLiteral("Browser\\TypedURLs"), true));
        bookmarks.Write(store.RootKey()->OpenKey(QStringLiteral("Browser\\Favorites"), true));
        store.Close(true);
    }
    TOxXMLStore store;
    ASSERT_TRUE(open(store));
    TOxTypedUrls read;
    read.Read(store.RootKey()->OpenKey(QStringLiteral("Browser\\TypedURLs"), false));
    // Compares the order too, not just which addresses came back.
    EXPECT_EQ(read.MostRecentFirst(), urls.MostRecentFirst());
    TOxBookmarks readMarks;
    readMarks.Read(store.RootKey()->OpenKey(QStringLiteral("Browser\\Favorites"), false));
    ASSERT_EQ(readMarks.Items().size(), 2);
    EXPECT_EQ(readMarks.Items().at(0).Title, QStringLiteral("http://untitled.example/"));
    EXPECT_EQ(readMarks.Items().at(1).Url, QStringLiteral("http://rd/"));
    const QString caption = TOxBookmarks::MenuCaption(readMarks.Items().at(1));
    // The ampersand is doubled for the menu, and the dots at the end show that the long title was
    // cut.
    EXPECT_TRUE(caption.startsWith(QStringLiteral("R&&D: xxx")));
    EXPECT_TRUE(caption.endsWith(QStringLiteral("...")));

    // Fewer addresses later leave no old ones behind.
    TOxTypedUrls fewer;
    fewer.Add(QStringLiteral("http://only.example/"));
    fewer.Write(store.RootKey()->OpenKey(QStringLiteral("Browser\\TypedURLs"), true));
    // The object still holds the 20 addresses read before, so Read has to replace its contents and
    // not add to them.
    read.Read(store.RootKey()->OpenKey(QStringLiteral("Browser\\TypedURLs"), false));
    EXPECT_EQ(read.MostRecentFirst(), QStringList({ "http://only.example/" }));
}

// Four pages back and two forward, enough to tell the directions apart; Travel only notes the
// steps asked for.
class FakeHistory : public IOxPageHistory {
public:
    QStringList BackTitles() override { return { "B1", "B2", "B3", "B4" }; }
    QStringList ForwardTitles() override { return { "F1", "F2" }; }
    void Travel(int steps) override { Steps.append(steps); }
    QList<int> Steps;
};

TEST(OxAddressBar, HistoryEntryITravelsIPlusOneSteps)
{
    FakeHistory page;
    TOxHistoryDropDown dropDown;
    dropDown.Open(false, &page);
    EXPECT_EQ(dropDown.Tag(), 0);
    EXPECT_EQ(dropDown.Titles().size(), 4);
    // Entry 2 of the back list is three pages away and gives -3, entry 0 gives -1. Entry 4 is past
    // the four titles and travels nowhere. In the forward list entry 1 gives +2.
    dropDown.Choose(2); // the third entry
    dropDown.Choose(0);
    dropDown.Choose(4); // past the list
    dropDown.Open(true, &page);
    EXPECT_EQ(dropDown.Tag(), 1);
    dropDown.Choose(1);
    EXPECT_EQ(page.Steps, QList<int>({ -3, -1, 2 }));
    dropDown.Close();
    EXPECT_TRUE(dropDown.Titles().isEmpty());
    dropDown.Open(false, nullptr);
    EXPECT_TRUE(dropDown.Titles().isEmpty());
    // Without a page there is neither a title nor anything to travel in, so the count of steps
    // stays at 3.
    dropDown.Choose(0);
    EXPECT_EQ(page.Steps.size(), 3);
}

TEST(OxAddressBar, SmallRulesOfThePageTools)
{
    EXPECT_EQ(OxWebSearchHint(QStringLiteral("Search Engine")), QStringLiteral("Seach the web using Search Engine"));
    // Sizes run from 0 to 4; outside them no entry is checked, which is -1.
    for (int size : { -1, 5, 9 })
        EXPECT_EQ(OxTextSizeCheckedIndex(size), -1);
    EXPECT_EQ(OxTextSizeCheckedIndex(0), 0);
    EXPECT_EQ(OxTextSizeCheckedIndex(4), 4);

    struct Case {
        int Icon;
        TOxStatusIconCtl Control;
        // Before and After are the icon's visibility around the call, and Answer is what the call
        // returns. For the secure icon the answer equals the new visibility, and Value counts only
        // with sicSet. Another icon is answered with false and leaves the visibility alone.
        bool Value, Before, Answer, After;
    };
    const Case cases[] = {
        { OxSecureStatusIcon, sicOff, false, true, false, false },
        { OxSecureStatusIcon, sicOn, false, false, true, true },
        { OxSecureStatusIcon, sicToggle, false, true, false, false },
        { OxSecureStatusIcon, sicGet, false, true, true, true },
        { OxSecureStatusIcon, sicSet, true, false, true, true },
        { OxSecureStatusIcon, sicSet, false, true, false, false },
        { 1, sicOn, false, true, false, true },
    };
    for (const Case& c : cases) {
        bool visible = c.Before;
        EXPECT_EQ(OxControlStatusIcon(c.Icon, c.Control, c.Value, visible), c.Answer);
        EXPECT_EQ(visible, c.After);
    }
}

TEST(OxAddressBar, TheAddressBoxTakesWhatTheOtherLinksLeave)
{
    TOxBarLinkInfo address;
    address.IsAddressContainer = true;
    // This width appears in no expected result: the box is given what remains, whatever it had
    // before.
    address.Width = 400;
    TOxBarLinkInfo sized;
    sized.Width = 30;
    TOxBarLinkInfo captioned;
    captioned.ShowsCaption = true;
    captioned.CaptionTextWidth = 40;
    TOxBarLinkInfo arrowed;
    arrowed.HasDropDownArrow = true;
    TOxBarLinkInfo grouped;
    grouped.BeginsGroup = true;
    TOxBarLinkInfo hidden;
    hidden.Visible = false;
    hidden.Width = 500;

    // Each case takes its links from a bar 1000 wide, less 22 for the frame or 33 with the
    // customise button. A caption 40 wide costs 67, so 27 come on top of the text. The hidden
    // link's 500 are not subtracted.
    struct Case {
        const char* Name;
        QList<TOxBarLinkInfo> Links;
        bool QuickCustomize;
        int Expected;
    };
    const Case cases[] = {
        { "the frame only", { address }, false, 1000 - 22 },
        { "the quick-customise button", { address }, true, 1000 - 33 },
        { "a link with its own width", { sized, address }, false, 1000 - 22 - 30 },
        { "a captioned button", { captioned, address }, false, 1000 - 22 - 67 },
        { "a drop-down arrow", { arrowed, address }, false, 1000 - 22 - 33 },
        { "a group", { grouped, address }, false, 1000 - 22 - 28 },
        { "hidden links count nothing", { hidden, address }, false, 1000 - 22 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(OxFitAddressBoxWidth(1000, 2, c.QuickCustomize, c.Links), c.Expected);
    }
}

// Adds a repositories controller and a data module to the services of the base fixture. The order
// matters both ways, as each part is built on the one before.
class AddressBarServicesTest : public InfoSvcsTest {
protected:
    void SetUp() override
    {
        RegisterCvFileItemClass();
        InfoSvcsTest::SetUp();
        // Needs the services that the base SetUp has just created, and has to be registered before
        // the data module is made.
        controller = std::make_unique<TOxOneRepositoryCtlr>(infoSvcs.get());
        SetRepositoriesCtlr(controller.get());
        dm = std::make_unique<TDM1>();
    }
    void TearDown() override
    {
        // The data module goes first, while the controller is still registered. The registered
        // pointer is cleared next, before the base takes the services down.
        dm.reset();
        SetRepositoriesCtlr(nullptr);
        FreeObsChangeCtlr();
        InfoSvcsTest::TearDown();
    }

    std::unique_ptr<TOxOneRepositoryCtlr> controller;
    std::unique_ptr<TDM1> dm;
};

TEST_F(AddressBarServicesTest, ATypedItemAddressOpensTheItem)
{
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("Reading list"));
    // The data module reads through a context of its own, so an uncommitted folder would not be
    // found.
    Commit();
    // The request goes through the data module as the main window wires it.
    QList<TOxNavRequest> requests;
    QStringList navigated;
    dm->OnNavigateReq
        = [&](const QString& url, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) { navigated.append(url); };
    TOxAddressBar bar(&dm->NavTreeSource());
    bar.OnNavigate = [&](const TOxNavRequest& request) {
        requests.append(request);
        DM1()->RequestNavigate(request.Url, request.Location, request.Modifier, request.Mode);
    };

    const QString url = OxItemReferenceUrl(folder->GetRQId());
    // The blank and the tab around the address have to be gone when the request arrives.
    bar.Go(QStringLiteral(" ") + url + QStringLiteral("\t"));
    ASSERT_EQ(requests.size(), 1);
    // A reference into the list: the next Go appends to it and may move its elements, so it must
    // not be used after that.
    const TOxNavRequest& request = requests.first();
    EXPECT_TRUE(request.IsItemReference);
    EXPECT_EQ(request.ItemRQId, folder->GetRQId());
    ASSERT_NE(request.Item, nullptr);
    // Read through the data module's own context, not the test's object.
    EXPECT_NE(request.Item.get(), folder.get());
    EXPECT_EQ(request.Item->GetRQId(), folder->GetRQId());
    EXPECT_EQ(navigated, QStringList({ url }));

    // An address of an item that does not exist carries no item.
    bar.Go(OxItemReferenceUrl(MakeRQId(infoSvcs->GetRepositoryId(), NewGUIDString())));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.at(1).IsItemReference);
    EXPECT_EQ(requests.at(1).Item, nullptr);
}

TEST_F(AddressBarServicesTest, TheSiteIconDragsAStoredFilesItemAddress)
{
    std::shared_ptr<IOxCvRelationship> storedLink;
    std::shared_ptr<IOxCvRelationship> linkedLink;
    IOxCvItemPtr stored = NewItem(OxItemTypeFile, Root(), QStringLiteral("Stored page"), &storedLink);
    // The cast to a reference throws if the new item is no file item, which ends the test here
    // instead of failing later in an unclear way.
    dynamic_cast<IOxCvFileItem&>(*stored).SetUrl(QStringLiteral("http://stored.example/"));
    dynamic_cast<IOxCvFileItem&>(*stored).SetIsContentStored(true);
    IOxCvItemPtr linked = NewItem(OxItemTypeFile, Root(), QStringLiteral("Linked page"), &linkedLink);
    dynamic_cast<IOxCvFileItem&>(*linked).SetUrl(QStringLiteral("http://linked.example/"));
    Commit();

    TOxAddressBar bar(&dm->NavTreeSource());
    struct Case {
        const char* Name;
        QString Address, Title;
        // The bar is given the relationship through which the page is shown, not the item itself,
        // and has to find the item from it.
        TOxRQId Relship;
        QString Link;
    };
    // Only an item whose content is stored is dragged by its item address. A linked page and a
    // page without an item give the web address, trimmed. An empty title gives no link even for
    // the stored item, yet the icon stays enabled.
    const Case cases[] = {
        { "a stored page", " http://stored.example/ ", "Stored", storedLink->GetRQId(),
            OxItemReferenceUrl(stored->GetRQId()) },
        { "a page kept as a link", "http://linked.example/", "Linked", linkedLink->GetRQId(),
            "http://linked.example/" },
        { "no item", " http://web.example/ ", "Web", NullRQId, "http://web.example/" },
        { "no title", "http://web.example/", "", storedLink->GetRQId(), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bar.ShowPageAddress(c.Address, 1, c.Title, c.Relship);
        EXPECT_EQ(bar.SiteIconLink(), c.Link);
        EXPECT_TRUE(bar.IsSiteIconEnabled());
    }
}

} // namespace
