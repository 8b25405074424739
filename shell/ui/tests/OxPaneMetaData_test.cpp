/*
 * Tests the pane that shows title, categories, description and address of an item. The fixture
 * embeds the pane in a plain holder widget whose height the tests can change. Texts reach the pane
 * in two ways: by focusing a committed folder through its relationship, or directly through
 * SetDisplayedInfo. Clicks come out again through the data module's navigate hook and the pane's
 * close hook.
 */
#include "OxDataModule.h"
#include "OxPaneMetaData.h"
#include "support/OxDockedItemTestSupport.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class PaneMetaDataTest : public DockedItemTest {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in the base SetUp returns only from there; this wrapper stops the
        // derived SetUp as well.
        ASSERT_NO_FATAL_FAILURE(DockedItemTest::SetUp());
        dm = std::make_unique<TDM1>();
        holder = std::make_unique<QWidget>();
        holder->resize(700, 100);
        pane = TFormOxBase::Create<TPaneMetaData>(holder.get());
        // Makes the form an ordinary child instead of a window of its own, so that it can sit in
        // the holder's layout. Changing the flags hides a widget, so this comes before the holder
        // is shown.
        pane->setWindowFlags(Qt::Widget);
        (new QVBoxLayout(holder.get()))->addWidget(pane);
        holder->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
    }
    void TearDown() override
    {
        // Deletes the pane too, as the holder is its parent, while the data module still exists.
        holder.reset();
        dm.reset();
        DockedItemTest::TearDown();
    }
    QString Text(const char* name) { return pane->findChild<QLabel*>(QLatin1String(name))->text(); }

    std::unique_ptr<TDM1> dm;
    std::unique_ptr<QWidget> holder;
    TPaneMetaData* pane = nullptr;
};

} // namespace

TEST_F(PaneMetaDataTest, FollowsTheFocusAndShowsTextsLiterally)
{
    std::shared_ptr<IOxCvRelationship> relship;
    IOxCvItemPtr folder = NewFolder(Root(), QStringLiteral("R&D notes"), &relship);
    folder->GetCategories().Add(QStringLiteral("Work"));
    folder->SetDescrip(QStringLiteral("Results of the week"));
    Commit();
    // The focus goes to the relationship's id, not to the folder's own.
    Focus(relship->GetRQId());
    EXPECT_EQ(Text("PnlTitle"), QStringLiteral("R&D notes"));
    EXPECT_EQ(Text("PnlCategories"), QStringLiteral("Work"));
    EXPECT_EQ(Text("PnlDescription"), QStringLiteral("Results of the week"));
    // Without an address the row shrinks to a line of 1 pixel; the page with an address below gets
    // 20.
    EXPECT_EQ(pane->findChild<QWidget*>(QStringLiteral("PnlURLDiv"))->height(), 1);
    OxSaveScreenshot(holder.get(), QStringLiteral("PaneMetaDataFolder"));

    // The header collapsed to nothing: a new focus waits until it shows.
    IOxCvItemPtr other = CommittedFolder(QStringLiteral("Other"), &relship);
    holder->setFixedHeight(0);
    // Lets the pane notice its new height before the focus moves.
    QApplication::processEvents();
    Focus(relship->GetRQId());
    EXPECT_EQ(Text("PnlTitle"), QStringLiteral("R&D notes"));
    holder->setFixedHeight(100);
    QApplication::processEvents();
    // Makes up for the reload that was held back while the pane had no height.
    pane->ReloadIfPending();
    EXPECT_EQ(Text("PnlTitle"), QStringLiteral("Other"));
}

TEST_F(PaneMetaDataTest, LongUrlIsShortenedAndAClickOpensTheWholeOne)
{
    QStringList opened;
    dm->OnNavigateReq
        = [&](const QString& url, TOxOpenLocation, TOxOpenLocationModifier, TOxOpenMode) { opened << url; };
    TOxMetaDataTexts page;
    page.Title = QStringLiteral("A captured page");
    page.UrlLabel = QStringLiteral("Source URL:");
    // 19 + 300 + 9 = 328 characters, too long for a label in a holder 700 pixels wide.
    page.Url = QStringLiteral("http://example.com/") + QString(300, QLatin1Char('x')) + QStringLiteral("/end.html");
    page.FileType = QStringLiteral("HTML document");
    pane->SetDisplayedInfo(page);
    auto* url = pane->findChild<QLabel*>(QStringLiteral("PnlURL"));
    EXPECT_LT(url->text().size(), page.Url.size());
    EXPECT_EQ(url->toolTip(), page.Url);
    EXPECT_EQ(Text("PnlLblURL"), QStringLiteral("Source URL:"));
    EXPECT_TRUE(pane->findChild<QLabel*>(QStringLiteral("PnlFileType"))->isVisible());
    EXPECT_EQ(pane->findChild<QWidget*>(QStringLiteral("PnlURLDiv"))->height(), 20);
    OxSaveScreenshot(holder.get(), QStringLiteral("PaneMetaDataPage"));
    QTest::mouseClick(url, Qt::LeftButton);
    // The click must deliver the full address, not the shortened label text, and exactly once.
    EXPECT_EQ(opened, QStringList { page.Url });

    int closes = 0;
    pane->OnCloseRequest = [&](TPaneMetaData*) { ++closes; };
    QTest::mouseClick(pane->findChild<QToolButton*>(QStringLiteral("BtnClose")), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}
