#include "OxFormBrowser.h"
#include "OxUCvChangeNotices.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUMainCmdH.h"
#include "support/OxBrowserPageTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The index service as the repositories see it: keeps what it is asked.
class TRecordingIndexReceiver : public IOxIndexRequestReceiver {
public:
    void PostRequest(const TOxIndexServiceReq& request) override { Requests << request; }
    qint32 GetNumPendingRequests() override { return qint32(Requests.size()); }
    QList<TOxIndexServiceReq> Requests;
};

// A browser page with the document and main command handlers of the
// program, over real items: the page finds its item by address, asks for
// its re-indexing and tells the main handler what is viewed.
class PageItemTest : public BrowserPageTest {
protected:
    void SetUp() override
    {
        BrowserPageTest::SetUp();
        docHost = std::make_unique<TOxDocCmdHTestHost>(handlerTemp.path());
        main = std::make_unique<TOxMainCmdH>();
        indexer = std::make_shared<TRecordingIndexReceiver>();
        SetIndexRequestReceiver(indexer);
        page->OnRelshipActivated = [this](TFormBrowser*, const TOxRQId& relship) { activated << relship; };
    }
    void TearDown() override
    {
        page.reset();
        SetIndexRequestReceiver(nullptr);
        main.reset();
        docHost.reset();
        BrowserPageTest::TearDown();
    }
    struct TPlaced {
        TOxRQId Relship;
        TOxRQId Item;
    };
    // A committed file item with the address in the repository.
    TPlaced ItemAt(const QString& reposId, const QString& url, const std::function<void(IOxCvFileItem&)>& set = {})
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = NewChild(Root(reposId), OxItemTypeFile, QStringLiteral("Item %1").arg(++items), &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetUrl(url);
        if (set)
            set(*file);
        const TPlaced placed { place->GetRQId(), item->GetRQId() };
        Commit();
        return placed;
    }
    // The content index requests made for the item.
    int ReindexRequests(const TOxRQId& itemId) const
    {
        int count = 0;
        for (const TOxIndexServiceReq& request : indexer->Requests)
            count += request.ReqType == 2 && request.Entity == itemId ? 1 : 0;
        return count;
    }

    QTemporaryDir handlerTemp;
    std::unique_ptr<TOxDocCmdHTestHost> docHost;
    std::unique_ptr<TOxMainCmdH> main;
    std::shared_ptr<TRecordingIndexReceiver> indexer;
    QList<TOxRQId> activated;
};

TEST_F(PageItemTest, AnItemsAddressShowsThatItemTheDefaultRepositoryFirst)
{
    const QString url = Served(QStringLiteral("kept.html"), "<html><body>kept</body></html>");
    ItemAt(otherId, url);
    const TPlaced placed = ItemAt(DefaultId(), url);
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    EXPECT_EQ(page->Relship(), placed.Relship);
    EXPECT_EQ(page->ItemId(), placed.Item);
    EXPECT_EQ(main->ViewedDocItem(), placed.Item) << "the viewed item";
    EXPECT_EQ(activated.value(activated.size() - 1), placed.Relship);
    // A reload is the same page, with its item.
    ASSERT_TRUE(Show([&] { page->Action(QStringLiteral("actRefresh"))->trigger(); }));
    EXPECT_EQ(page->ItemId(), placed.Item);

    // An address no item has leaves the item; nothing is viewed then.
    const QString other = Served(QStringLiteral("loose.html"), "<html><body>loose</body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(other); }));
    EXPECT_EQ(page->ItemId(), TOxRQId());
    EXPECT_EQ(main->ViewedDocItem(), TOxRQId());
    EXPECT_EQ(activated.value(activated.size() - 1), TOxRQId());
}

TEST_F(PageItemTest, AChangedPageNotIndexedSinceAsksForItsReindexing)
{
    const TOxDateTime now = TOxDateTime::FromDateTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    page->Clock = [now] { return now; };
    struct Case {
        const char* Name;
        bool DoNotIndex;
        double IndexedDaysAgo;
        int Requests;
    };
    const Case cases[] = {
        { "changed since its indexing", false, 1.0, 1 },
        { "indexed within the interval", false, 10.0 / 1440, 0 },
        { "not to be indexed", true, 1.0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString url = Served(QStringLiteral("indexed-%1.html").arg(items), "<html><body>indexed</body></html>");
        const TPlaced placed = ItemAt(DefaultId(), url, [&](IOxCvFileItem& file) {
            // Modified after it was last read.
            file.SetFileLastAccessed(TOxDateTime(now.Value() - 3));
            file.SetFileLastModified(TOxDateTime(now.Value() - 2));
        });
        {
            auto item = Item(placed.Item);
            item->SetLastIndexed(TOxDateTime(now.Value() - c.IndexedDaysAgo));
            item->SetDoNotIndexContent(c.DoNotIndex);
            Commit();
        }
        // Only what the page asks counts, not the item's own storing.
        indexer->Requests.clear();
        page->SetRelship(placed.Relship);
        ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
        EXPECT_EQ(ReindexRequests(placed.Item), c.Requests);
    }
}

} // namespace
