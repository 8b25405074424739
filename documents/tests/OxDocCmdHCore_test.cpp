/*
 * Drives the document command handler against fake forms and checks where an address opens, when a
 * background page is docked, which start page is chosen and how settings steer the rest. A test
 * acts through Handler() and then reads the outcome from Forms(), whose Pages and Views record
 * what the handler did. Settings are written before the call that reads them. Tests that need
 * browser areas call UseAreas before the first page is made, and those that call Initialize end
 * with Finalize.
 */
#include "OxUCvFileItem.h"
#include "OxUDocCmdH.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QTemporaryDir>

namespace {

// The handler exists only between the base fixture's SetUp and TearDown: the host that owns it is
// made after the first and dropped before the second.
class DocCmdHCoreTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        host = std::make_unique<TOxDocCmdHTestHost>(tmp.path());
        // Counts requests that really show the split view. A read-only query or a request to hide
        // it leaves splitShown alone, so a test can expect exactly 0 while work stays in the first
        // area.
        dm->OnSplitPanelVisCtrl = [this](QObject*, QObject*, bool value, bool readOnly) {
            if (!readOnly && value)
                ++splitShown;
            return true;
        };
    }
    void TearDown() override
    {
        // Reset by hand because members are destroyed only after TearDown has returned; without it
        // the handler would outlive what CmdTest takes down.
        host.reset();
        CmdTest::TearDown();
    }

    TOxDocCmdH& Handler() { return host->Handler(); }
    TOxFakeDocForms& Forms() { return host->Forms; }

    QTemporaryDir tmp;
    std::unique_ptr<TOxDocCmdHTestHost> host;
    int splitShown = 0;
};

} // namespace

TEST_F(DocCmdHCoreTest, ASecondHandlerFailsWithCode3AndTheFirstStaysTheInstance)
{
    // The host's handler is alive here, so the second constructor has to throw. The failed attempt
    // must not replace or clear the registered instance either.
    EXPECT_EQ(ErrorCodeOf([] { TOxDocCmdH second; }), 3);
    EXPECT_EQ(TOxDocCmdH::Instance(), &Handler());
}

TEST_F(DocCmdHCoreTest, NavigateWithNeitherPageNorAddressMakesNothing)
{
    Forms().UseAreas();
    // A null page and an empty address leave nothing to show, so the call must return before it
    // creates a page or a tab in the first area.
    Handler().Navigate(nullptr, QString(), olmDefault, olocMainPgCtl);
    EXPECT_TRUE(Forms().Pages.isEmpty());
    EXPECT_EQ(Forms().Views.Areas->GetItem(0).Tabs.GetCount(), 0);
}

TEST_F(DocCmdHCoreTest, ANewTabIsNeverTheActiveOneAndTheSecondAreaShowsTheSplitView)
{
    Forms().UseAreas();
    Handler().Navigate(nullptr, QStringLiteral("http://a.invalid/"), olmDefault, olocMainPgCtl);
    // The default mode loads into the active tab, so the second address is added to the Visited
    // list of the same page and no second page appears.
    Handler().Navigate(nullptr, QStringLiteral("http://b.invalid/"), olmDefault, olocMainPgCtl);
    ASSERT_EQ(Forms().Pages.size(), 1) << "the active tab is reused";
    EXPECT_EQ(Forms().Pages[0]->Visited,
        QStringList({ QStringLiteral("http://a.invalid/"), QStringLiteral("http://b.invalid/") }));

    // A new tab leaves the first page untouched: the address goes to a second page in the same
    // area, and the split view is still not asked for.
    Handler().Navigate(nullptr, QStringLiteral("http://c.invalid/"), olmNewTab, olocMainPgCtl);
    ASSERT_EQ(Forms().Pages.size(), 2);
    EXPECT_EQ(Forms().Pages[1]->Visited, QStringList { QStringLiteral("http://c.invalid/") });
    EXPECT_EQ(Forms().Views.Areas->GetItem(0).Tabs.GetCount(), 2);
    EXPECT_EQ(splitShown, 0);

    Handler().Navigate(nullptr, QStringLiteral("http://d.invalid/"), olmDefault, olocAuxPgCtl);
    // At least once, because how often the handler repeats the request does not matter, only that
    // using the second area shows it.
    EXPECT_GE(splitShown, 1);
    EXPECT_EQ(Forms().Views.Areas->GetItem(1).Tabs.GetCount(), 1);
    EXPECT_EQ(Handler().GetBrowserPage(1)->Location(), QStringLiteral("http://d.invalid/"));
}

TEST_F(DocCmdHCoreTest, ABackgroundPageIsDockedAtItsFirstCompleteLoadNotBefore)
{
    Forms().UseAreas();
    // The closing false asks for a page in the background. Its tab exists at once, but the page is
    // put on the tab's sheet only when loading completes, and DockingPending marks the wait.
    IOxBrowserPageView* page = Handler().NewBrowserPage(QStringLiteral("http://a.invalid/"), QString(), 0, false);
    ASSERT_TRUE(page);
    TOxTabbedItemInfo* tab = Forms().Views.Areas->GetItem(0).Tabs.GetItem(0);
    EXPECT_TRUE(tab->DockingPending);
    EXPECT_TRUE(Forms().Views.Docked.isEmpty());

    Forms().Pages[0]->FinishLoading();
    EXPECT_FALSE(tab->DockingPending);
    EXPECT_EQ(Forms().Views.Docked.value(tab->Sheet.data()), page->PageObject());
    // Emptied so that a second docking would leave a visible entry. The first load has cleared
    // DockingPending, so the next one must not dock again.
    Forms().Views.Docked.clear();
    Forms().Pages[0]->FinishLoading();
    EXPECT_TRUE(Forms().Views.Docked.isEmpty()) << "docked once";
}

TEST_F(DocCmdHCoreTest, TheStartPageFallsBackFromTheItemToTheAddressToTheWelcomeLink)
{
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Kept"), &place);
    std::dynamic_pointer_cast<IOxCvFileItem>(item)->SetUrl(QStringLiteral("http://kept.invalid/page.html"));
    Commit();
    // Puts the requested target behind a fixed address, so the expected ".../Welcome" also proves
    // that the handler asked for the target named Welcome.
    Handler().OnWebLink = [](const QString& target) { return QStringLiteral("http://welcome.invalid/") + target; };

    struct TCase {
        QString TopicRQId;
        QString Url;
        QString Expected;
    };
    // In order: an id that resolves wins over the stored address; a text that is no id, a
    // well-formed id that names no item and an empty id each fall back to the address; with both
    // empty the welcome link is used.
    const QList<TCase> cases {
        { RQIdToStr(place->GetRQId()), QStringLiteral("http://last.invalid/"),
            QStringLiteral("http://kept.invalid/page.html") },
        { QStringLiteral("not an id"), QStringLiteral("http://last.invalid/"), QStringLiteral("http://last.invalid/") },
        { RQIdToStr(MakeRQId(DefaultId(), QStringLiteral("{00000000-0000-0000-0000-000000000001}"))),
            QStringLiteral("http://last.invalid/"), QStringLiteral("http://last.invalid/") },
        { QString(), QStringLiteral("http://last.invalid/"), QStringLiteral("http://last.invalid/") },
        { QString(), QString(), QStringLiteral("http://welcome.invalid/Welcome") },
    };
    for (const TCase& test : cases) {
        // Removes the pages of the previous round so that last() can only be a page of this one.
        // The list holds QPointers, so a page already gone gives null, which delete accepts.
        for (const QPointer<TOxFakeBrowserPage>& page : std::as_const(Forms().Pages))
            delete page.data();
        Forms().Pages.clear();
        Handler().Settings.SetValue(QStringLiteral("LastViewedTopicRQId"), test.TopicRQId);
        Handler().Settings.SetValue(QStringLiteral("LastViewedURL"), test.Url);
        Handler().Initialize();
        ASSERT_FALSE(Forms().Pages.isEmpty()) << test.TopicRQId.toStdString();
        // The page starts on the blank page and moves on to its target, so the first and the last
        // visited address are checked separately.
        EXPECT_EQ(Forms().Pages.last()->Visited.value(0), QStringLiteral("about:blank"));
        EXPECT_EQ(Forms().Pages.last()->Visited.last(), test.Expected) << test.TopicRQId.toStdString();
        Handler().Finalize();
    }
}

TEST_F(DocCmdHCoreTest, ASuppressedStartPageShowsOnlyTheBlankPage)
{
    // An address is stored on purpose: without the suppression it would be opened after the blank
    // page, as the cases of the previous test show.
    Handler().Settings.SetValue(QStringLiteral("LastViewedURL"), QStringLiteral("http://last.invalid/"));
    Handler().SuppressStartPage = true;
    Handler().Initialize();
    ASSERT_EQ(Forms().Pages.size(), 1);
    EXPECT_EQ(Forms().Pages[0]->Visited, QStringList { QStringLiteral("about:blank") });
    Handler().Finalize();
}

TEST_F(DocCmdHCoreTest, FontSizeNumbersOfTheSizeCombo)
{
    // The results fit dropping each closed parenthesis and reading the digits left over: "1 (8 pt)
    // 7 (36 pt)" leaves 1 and 7, hence 17. Without a closed pair, as in "12" or "(4", the number
    // is 3, as it is for an empty entry.
    const QList<std::pair<QString, int>> cases {
        { QStringLiteral("5 (18 pt)"), 5 },
        { QStringLiteral("4 (14 pt)"), 4 },
        { QStringLiteral("(4"), 3 },
        { QStringLiteral("12"), 3 },
        { QStringLiteral("2 (10 pt) x"), 2 },
        { QStringLiteral("1 (8 pt) 7 (36 pt)"), 17 },
        { QString(), 3 },
    };
    for (const auto& [entry, number] : cases)
        EXPECT_EQ(OxFontSizeNumber(entry), number) << entry.toStdString();
}

TEST_F(DocCmdHCoreTest, TheEditorsFontSizeSelectsTheLastEntryOfThatSize)
{
    // Size 5 occurs at indexes 1 and 2, so the expected index 2 tells the last match from the
    // first.
    Forms().Views.FontSizes
        = { QStringLiteral("1 (8 pt)"), QStringLiteral("5 (18 pt)"), QStringLiteral("5 (18 pt) again") };
    // The smallest editor the handler can hook. It owns the event table that EditorEvents hands
    // out by reference, and its fixed zoom of 150 is what the zoom text is checked against.
    struct TEditor : IOxHtmlEditorView {
        QObject* PageObject() override { return nullptr; }
        TOxHtmlEditorEvents& EditorEvents() override { return Events; }
        TOxRQId ItemId() const override { return {}; }
        bool IsClosing() const override { return false; }
        int ZoomPercent() const override { return 150; }
        void FocusEditor() override { }
        TOxHtmlEditorEvents Events;
    } editor;
    // Has to come first: it fills editor.Events with the callbacks that the calls below go
    // through.
    Handler().HookHtmlEditor(&editor);
    editor.Events.OnSetFontSize(&editor, 5);
    EXPECT_EQ(Forms().Views.FontSizeIndex, 2);
    EXPECT_EQ(editor.Events.OnGetFontSize(&editor), 5);
    editor.Events.OnSetFontSize(&editor, 6);
    EXPECT_EQ(Forms().Views.FontSizeIndex, 2) << "no entry of that size: nothing changes";
    editor.Events.OnZoomChanged(&editor);
    EXPECT_EQ(Forms().Views.ZoomText, QStringLiteral("150%"));
}

TEST_F(DocCmdHCoreTest, BrowserFileTypes)
{
    struct TCase {
        QString Setting;
        QString Extension;
        bool Expected;
    };
    const QString defaults = QStringLiteral("gif,jpeg,jpg,bmp,png,txt");
    // The extension is compared without regard to case or a leading dot. PHP and MHT are accepted
    // although the setting does not list them, while txt depends on it. A quoted entry may contain
    // a space, and a space separates entries just as a comma does.
    const QList<TCase> cases {
        { defaults, QStringLiteral(".PHP"), true },
        { defaults, QStringLiteral("MHT"), true },
        { defaults, QString(), false },
        { defaults, QStringLiteral("."), false },
        { defaults, QStringLiteral("txt"), true },
        { QStringLiteral("gif"), QStringLiteral("txt"), false },
        { QStringLiteral("gif \"tx t\",pdf"), QStringLiteral("pdf"), true },
        { QStringLiteral("gif \"tx t\",pdf"), QStringLiteral("tx t"), true },
        { defaults, QStringLiteral("pdf"), false },
    };
    for (const TCase& test : cases) {
        Handler().Settings.SetValue(QStringLiteral("FileTypesInBrowser"), test.Setting);
        EXPECT_EQ(Handler().IsBrowserFileType(test.Extension), test.Expected)
            << test.Setting.toStdString() << " / " << test.Extension.toStdString();
    }
}

TEST_F(DocCmdHCoreTest, TheLastViewedPlaceKeepsItemsAndAddressesButNotTheBlankPage)
{
    const TOxRQId place = MakeRQId(DefaultId(), QStringLiteral("{00000000-0000-0000-0000-0000000000AA}"));
    // With an item's place given, the address is not kept, so the two settings do not compete at
    // the next start.
    Handler().SetLastViewed({}, place, QStringLiteral("http://x.invalid/"));
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("LastViewedTopicRQId")), RQIdToStr(place));
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("LastViewedURL")), QString());
    // The blank page is recognised in any case and leaves the stored place as it was; a real
    // address without a place then replaces it and empties the id.
    Handler().SetLastViewed({}, NullRQId, QStringLiteral("ABOUT:Blank"));
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("LastViewedTopicRQId")), RQIdToStr(place));
    Handler().SetLastViewed({}, NullRQId, QStringLiteral("http://x.invalid/"));
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("LastViewedTopicRQId")), QString());
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("LastViewedURL")), QStringLiteral("http://x.invalid/"));
}

TEST_F(DocCmdHCoreTest, PopupIconFollowsTheMasterSettingAndThePagesItem)
{
    Forms().UseAreas();
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Pop"), &place);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    file->SetPopupsEnabled(true);
    file->SetFlashAnimEnabled(false);
    Commit();
    Handler().Navigate(nullptr, QStringLiteral("http://a.invalid/"), olmDefault, olocMainPgCtl);
    Handler().UpdateBrowserStatusIcons();
    EXPECT_EQ(Forms().Views.PanelImages.value(3), -1);
    // Refreshes the icons by itself: the panel is checked without another
    // UpdateBrowserStatusIcons, which the test does call after giving the page an item.
    Handler().SetMasterPopupsBlocked(true);
    EXPECT_EQ(Forms().Views.PanelImages.value(3), 4) << "blocked for the page without an item";
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("MasterPopupsBlocked")), QStringLiteral("True"));
    Forms().Pages[0]->SetRelationship(place->GetRQId());
    Handler().UpdateBrowserStatusIcons();
    EXPECT_EQ(Forms().Views.PanelImages.value(3), 2) << "the item allows them";
    EXPECT_EQ(Forms().Views.PanelImages.value(4), 5) << "the item blocks Flash";
}

TEST_F(DocCmdHCoreTest, TheFolderWatchIntervalComesFromItsSettingInMinutes)
{
    // The setting counts minutes and the watcher milliseconds: "5" gives 300000, and a text that
    // is no number gives 15 minutes, 900000.
    const QList<std::pair<QString, qint64>> cases {
        { QStringLiteral("5"), 5 * 60000 }, { QStringLiteral("often"), 15 * 60000 },
        { QString(), 15 * 60000 }, // left as it was
    };
    for (const auto& [setting, expected] : cases) {
        Handler().Settings.SetValue(QStringLiteral("DirWatcherScanIntervalMins"), setting);
        // Keeps Initialize from opening a start page, which this test has no use for.
        Handler().SuppressStartPage = true;
        Handler().Initialize();
        EXPECT_EQ(Handler().DirWatcher->ScanIntervalMs(), expected) << setting.toStdString();
        Handler().Finalize();
    }
}
