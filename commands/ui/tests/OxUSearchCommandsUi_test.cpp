/*
 * Checks the search commands from a typed word to the docked result tab, mostly in a real main
 * window. Notes are committed and their caption words indexed; a click in the search box then
 * fills a list form, which the OnDock callback places in the window's page controls. Row count,
 * subtitle, tab position and closing message are compared. Keyword lists, web search, re-index
 * requests and the caption text are checked as well. An answer for the prompter has to be queued
 * before a search starts, because the search ends in a message.
 */
#include "OxAddressBarWidgets.h"
#include "OxDataModule.h"
#include "OxFormCvItemList.h"
#include "OxFormMain.h"
#include "OxMainActions.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUCvChangeNotices.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvLocalSchema.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUIndexService.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUSearchCommandsUi.h"
#include "OxUToolsIndexWords.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Holds the result lists as a member so that their callbacks and docked forms can be dropped at a
// fixed point, ahead of the window.
class SearchCommandsUiTest : public MainWindowTest {
protected:
    void TearDown() override
    {
        // The lists go first: their OnDock callback reaches into the window, which the base class
        // takes down next.
        lists.reset();
        MainWindowTest::TearDown();
    }

    // A committed note in the default repository whose caption the caption
    // index holds, as the index service writes it.
    QString AddIndexedNote(const QString& caption)
    {
        TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
        auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
        if (!root) {
            ADD_FAILURE() << "no root item";
            return {};
        }
        IOxCvItemPtr item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItem(OxItemTypeNote, root, caption, item, place);
        CommitMainUpdates();
        QString words;
        QString pairs;
        // Splits the caption into the words and word pairs an index row stores, so the test can
        // write the row itself and need not wait for the index service.
        GetIndexWordsAndPairs(caption, words, pairs);
        auto local = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(svcs->GetRepository());
        // The row is written straight to the local repository under the main context's session,
        // after the commit has stored the item it refers to.
        local->WriteWordIndexRow(DM1()->MainContext()->GetSessionHandle(svcs), tnWordIndexCaptions, item->GetId(),
            OxItemTypeNote, words, pairs);
        return item->GetId();
    }

    std::unique_ptr<TOxSearchResultLists> lists;
};

// A search that meets as many items as the list may hold, or more, counts
// in the tab's line the rows it shows, as the closing message does.
TEST_F(SearchCommandsUiTest, AFullListCountsItsRowsAsTheMessageDoes)
{
    Start();
    lists = std::make_unique<TOxSearchResultLists>();
    lists->OnDock
        = [&](TFormCvItemList* list, int, bool aux) { return OxDockResultList(*window->PanePageCtrls(), list, aux); };
    TOxSearchBoxWidget* box = window->findChild<TOxSearchBoxWidget*>();
    ASSERT_NE(box, nullptr);
    // Connects the window's search box to the lists made by this test. The last argument receives
    // web search addresses, which play no part here.
    OxBindSearchBox(*window->Actions(), *box, window.get(), *lists, *locators, [](const QString&) {});
    struct TCase {
        int Notes;
        const char* Message;
    };
    // The list holds 100 rows at most. With 100 notes nothing is dropped and the normal message
    // appears; with 120 notes 120 - 100 = 20 are discarded and the message says so.
    const TCase cases[] = {
        { 100, "Search complete. 100 item(s) were found." },
        { 120, "A number of search results (20) in repository Core have been discarded to stay within system limits." },
    };
    // Counts across both cases, so the second one adds notes 100 to 119 to the hundred already
    // there.
    int made = 0;
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Notes);
        for (; made < row.Notes; ++made)
            AddIndexedNote(QStringLiteral("Quince %1").arg(made));
        // The message is read with first(), so the messages of the previous case have to be
        // cleared out.
        prompter.Asked.clear();
        box->SearchBox()->setFocus();
        box->SearchBox()->setEditText(QStringLiteral("quince"));
        prompter.Answer(mrOk);
        QTest::mouseClick(box->SimpleSearchButton(), Qt::LeftButton);
        TFormCvItemList* list = lists->SearchResults();
        ASSERT_NE(list, nullptr);
        // Both cases expect 100, in the rows and in the subtitle: the subtitle counts what is
        // shown, not the 120 notes that match.
        EXPECT_EQ(list->GetItemCount(), 100);
        EXPECT_EQ(list->Subtitle(), QStringLiteral("Search results for \"quince\": 100 matches found"));
        ASSERT_FALSE(prompter.Asked.isEmpty());
        EXPECT_EQ(prompter.Asked.first().Text, QString::fromUtf8(row.Message));
    }
}

TEST_F(SearchCommandsUiTest, AWordTypedInTheSearchBoxListsItsItemsInASearchResultTab)
{
    Start();
    AddIndexedNote(QStringLiteral("Quince & pear tart"));
    const QString pieItemId = AddIndexedNote(QStringLiteral("Apple pie"));

    lists = std::make_unique<TOxSearchResultLists>();
    lists->OnDock
        = [&](TFormCvItemList* list, int, bool aux) { return OxDockResultList(*window->PanePageCtrls(), list, aux); };
    int searchPopups = 0;
    // Setting handled tells the list that the popup has been dealt with; the counter shows which
    // callback was reached.
    lists->OnSearchResultsPopup = [&](QObject*, const QPoint&, bool& handled) {
        ++searchPopups;
        handled = true;
    };
    QStringList navigated;
    TOxSearchBoxWidget* box = window->findChild<TOxSearchBoxWidget*>();
    ASSERT_NE(box, nullptr);
    OxBindSearchBox(
        *window->Actions(), *box, window.get(), *lists, *locators, [&](const QString& url) { navigated << url; });

    box->SearchBox()->setFocus();
    box->SearchBox()->setEditText(QStringLiteral("quince"));
    // Queued ahead of the click, since the search runs and shows its closing message inside the
    // mouse event.
    prompter.Answer(mrOk);
    QTest::mouseClick(box->SimpleSearchButton(), Qt::LeftButton);

    TFormCvItemList* list = lists->SearchResults();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Search Result"));
    EXPECT_EQ(list->Subtitle(), QStringLiteral("Search results for \"quince\": 1 match found"));
    int control = -1;
    int tab = -1;
    ASSERT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(list, control, tab));
    // Control 0 is the main page control, where lists open when no other location is asked for.
    EXPECT_EQ(control, 0);
    ASSERT_FALSE(prompter.Asked.isEmpty());
    EXPECT_EQ(prompter.Asked.last().Text, QStringLiteral("Search complete. 1 item(s) were found."));
    OxSaveScreenshot(window.get(), QStringLiteral("SearchResultTab"));
    bool handled = false;
    ASSERT_TRUE(list->OnContextPopup);
    // Calls the form's own hook directly, without a mouse event, to show that it was wired to the
    // lists' OnSearchResultsPopup.
    list->OnContextPopup(list, QPoint(), handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(searchPopups, 1);

    // A second search empties the list first and reuses its tab.
    prompter.Answer(mrOk);
    box->SearchBox()->setEditText(QStringLiteral("pie"));
    QTest::mouseClick(box->SimpleSearchButton(), Qt::LeftButton);
    // The messages have not been cleared since the first search, so two in all means one for each
    // search.
    EXPECT_EQ(prompter.Asked.size(), 2);
    // The same form with a single row proves the reuse: had the "quince" row stayed, there would
    // be two.
    EXPECT_EQ(lists->SearchResults(), list);
    EXPECT_EQ(list->GetItemCount(), 1);
    int againControl = -1;
    int againTab = -1;
    ASSERT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(list, againControl, againTab));
    EXPECT_EQ(againTab, tab);

    // Keyword results: their own list and tab, the rows of the items carrying the keyword.
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto keywords = TOxKeywordIndexNode::CreateRoot(DM1()->MainContext(), svcs);
    keywords->AddKeywordPath(QStringLiteral("Fruit & Nut"), QStringLiteral("\t"));
    // The keyword is stored before the connection below links the pie note to it.
    keywords->StoreSubtree();
    keywords->GetChild(0)->StoreTextKeywordCnxns(pieItemId, OxItemTypeNote);
    CommitMainUpdates();
    lists->ShowKeywordResults(svcs->GetRepositoryId(), { keywords->GetChild(0)->KwdId }, QStringLiteral("Fruit & Nut"));
    TFormCvItemList* keywordList = lists->KeywordResults();
    ASSERT_NE(keywordList, nullptr);
    EXPECT_NE(keywordList, list);
    EXPECT_EQ(keywordList->windowTitle(), QStringLiteral("Keyword Results"));
    EXPECT_EQ(keywordList->GetItemCount(), 1);
    // The ampersand is doubled, as Qt texts need it to show one literally and not take it for a
    // shortcut mark.
    EXPECT_EQ(keywordList->Subtitle(), QStringLiteral("Items with keywords: \"Fruit && Nut\""));
    int keywordControl = -1;
    int keywordTab = -1;
    ASSERT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(keywordList, keywordControl, keywordTab));
    EXPECT_NE(keywordTab, tab);

    box->SearchBox()->setEditText(QStringLiteral("red apple"));
    QTest::mouseClick(box->WebSearchButton(), Qt::LeftButton);
    // Exactly one address arrives, and the blank in the typed text is encoded as %20.
    ASSERT_EQ(navigated.size(), 1);
    EXPECT_TRUE(navigated[0].startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(navigated[0].endsWith(QStringLiteral("red%20apple")));
}

// Keeps the index requests the repositories post.
class RecordingIndexReceiver : public IOxIndexRequestReceiver {
public:
    // Requests are collected and never worked off, so their number stays as posted until a test
    // clears the list.
    void PostRequest(const TOxIndexServiceReq& request) override { Requests << request; }
    qint32 GetNumPendingRequests() override { return int(Requests.size()); }
    QList<TOxIndexServiceReq> Requests;
};

TEST_F(SearchCommandsUiTest, ListsOpenInTheAuxiliaryControlWhenAskedAndReindexAsksOnlyAboutChildren)
{
    Start();
    AddIndexedNote(QStringLiteral("Medlar jelly"));
    lists = std::make_unique<TOxSearchResultLists>();
    int splitViews = 0;
    // "AUX" sends the list to the second page control, which is why control 1 is expected below
    // and the split view callback has to fire once.
    lists->ListOpenLocation = [] { return QStringLiteral("AUX"); };
    lists->OnShowSplitView = [&] { ++splitViews; };
    lists->OnDock
        = [&](TFormCvItemList* list, int, bool aux) { return OxDockResultList(*window->PanePageCtrls(), list, aux); };
    prompter.Answer(mrOk);
    // Runs the command without the search box. The blanks around the word must not keep it from
    // matching.
    OxSimpleSearchCommand(QStringLiteral("  medlar "), window.get(), *lists);
    ASSERT_NE(lists->SearchResults(), nullptr);
    EXPECT_EQ(lists->SearchResults()->GetItemCount(), 1);
    int control = -1;
    int tab = -1;
    ASSERT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(lists->SearchResults(), control, tab));
    EXPECT_EQ(control, 1);
    EXPECT_EQ(splitViews, 1);

    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
    IOxCvItemPtr folder;
    IOxCvItemPtr child;
    IOxCvItemPtr lone;
    std::shared_ptr<IOxCvRelationship> folderPlace;
    std::shared_ptr<IOxCvRelationship> childPlace;
    std::shared_ptr<IOxCvRelationship> lonePlace;
    CreateChildItem(OxItemTypeFolder, root, QStringLiteral("Shelf"), folder, folderPlace);
    CreateChildItem(OxItemTypeNote, folder, QStringLiteral("Jar"), child, childPlace);
    CreateChildItem(OxItemTypeNote, root, QStringLiteral("Loose"), lone, lonePlace);
    CommitMainUpdates();
    auto receiver = std::make_shared<RecordingIndexReceiver>();
    // Installed after the commit, so that creating the three items does not add to the counts.
    SetIndexRequestReceiver(receiver);
    struct TCase {
        const char* Name;
        std::shared_ptr<IOxCvRelationship> Place;
        bool Answer;
        bool Include;
        int Asked;
        int Requests;
    };
    // "Shelf" holds "Jar", so including children posts two requests and leaving them out posts
    // one. "Loose" has no children and goes through without a question. A cancelled question posts
    // nothing, even with include set.
    const TCase cases[] = {
        // One request an item.
        { "no children: nothing asked", lonePlace, true, true, 0, 1 },
        { "children included", folderPlace, true, true, 1, 2 },
        { "children left out", folderPlace, true, false, 1, 1 },
        { "question cancelled", folderPlace, false, true, 1, 0 },
    };
    for (const TCase& row : cases) {
        receiver->Requests.clear();
        TOxRQIdList selection;
        selection.Add(row.Place->GetRQId());
        int asked = 0;
        // The callback stands in for the question dialog: its return value says whether to go on,
        // and include is handed back through the reference. With one item selected, several has to
        // be false.
        OxReindexItemsCommand(selection, window.get(), [&](bool several, bool& include) {
            ++asked;
            EXPECT_FALSE(several);
            include = row.Include;
            return row.Answer;
        });
        EXPECT_EQ(asked, row.Asked) << row.Name;
        EXPECT_EQ(receiver->Requests.size(), row.Requests) << row.Name;
    }
    // The receiver is set through a free function and would outlast the test. There is no ASSERT
    // after it is installed, because a failing one would return before this reset.
    SetIndexRequestReceiver(nullptr);
}

// Needs no window, as the caption is built from the terms and the row count alone.
TEST(SearchResultsCaptionTest, CountsTermsAndDoublesAmpersands)
{
    struct TCase {
        QStringList Terms;
        int Rows;
        const char* Caption;
    };
    // A term with a blank gets its own quotes inside the outer pair, and terms are joined by a
    // comma. Without terms the "for" part is left out. One row reads "match"; zero and three read
    // "matches".
    const TCase cases[] = {
        { { QStringLiteral("a&b") }, 1, "Search results for \"a&&b\": 1 match found" },
        { { QStringLiteral("pie"), QStringLiteral("red apple") }, 3,
            "Search results for \"pie,\"red apple\"\": 3 matches found" },
        { {}, 1, "Search results: 1 match found" },
        { {}, 0, "Search results: 0 matches found" },
    };
    for (const TCase& row : cases)
        EXPECT_EQ(SearchResultsCaption(row.Terms, row.Rows), QString::fromUtf8(row.Caption)) << row.Caption;
}

} // namespace

// Nothing is bound here: the search box, the lists and the docking are those the window set up for
// itself, so the test covers the wiring the other tests replace.
TEST_F(SearchCommandsUiTest, TheWindowsOwnSearchBoxSearchesThroughTheMainHandler)
{
    Start();
    // Indexed by the window's own index service, as the program indexes it.
    TOxInfoSvcs* svcs = window->Core().DefaultInfoSvcs();
    auto root = FindItem({ svcs->GetRepositoryId(), window->Core().TopNavTree()->RootItemId.EntityId });
    ASSERT_NE(root, nullptr);
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItem(OxItemTypeNote, root, QStringLiteral("Quince & pear tart"), item, place);
    CommitMainUpdates();
    TOxIndexService* index = window->Core().IndexService();
    ASSERT_NE(index, nullptr);
    // An empty queue is not enough, since the last request may still be in work; the service has
    // to be idle too before the word can be searched for.
    ASSERT_TRUE(OxWaitUntil([&] { return index->GetNumPendingRequests() == 0 && index->IsIdle(); }, 60000));
    TOxSearchBoxWidget* box = window->findChild<TOxSearchBoxWidget*>();
    ASSERT_NE(box, nullptr);

    box->SearchBox()->setFocus();
    box->SearchBox()->setEditText(QStringLiteral("quince"));
    prompter.Answer(mrOk);
    QTest::mouseClick(box->SimpleSearchButton(), Qt::LeftButton);

    TFormCvItemList* found = nullptr;
    // The test has no lists object to ask, so the form is looked up by its title among the
    // window's children.
    for (TFormCvItemList* list : window->findChildren<TFormCvItemList*>())
        if (list->windowTitle() == QStringLiteral("Search Result"))
            found = list;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetItemCount(), 1);
    int control = -1;
    int tab = -1;
    EXPECT_TRUE(window->PanePageCtrls()->PageControlInfoList().FindTabByForm(found, control, tab));
}
