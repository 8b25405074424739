/*
 * Follows the metadata pane from a focused relationship or a direct fill to the texts it displays.
 * The fixture records each display the pane hands to OnShow, and the visible flag decides whether
 * the pane may show at all. Focus changes and delivered change notices reach the pane while it is
 * visible, or leave a reload pending while it is hidden. Item changes have to be committed and
 * then delivered before the pane can react to them. The last test calls the formatting function
 * OxMetaDataDisplay directly, without a repository.
 */
#include "OxMetaData.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvFileItem.h"
#include "OxUToolsPath.h"
#include "support/OxDockedItemTestSupport.h"

#include <gtest/gtest.h>

namespace {

class MetaDataTest : public DockedItemTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up only returns from that function. The macro stops here
        // as well, so nothing below works on a repository that was not set up.
        ASSERT_NO_FATAL_FAILURE(DockedItemTest::SetUp());
        pane.CanShow = [this] { return visible; };
        // Keeps every display and counts it, so tests can check both the latest texts and how
        // often the pane was filled.
        pane.OnShow = [this](const TOxMetaDataDisplay& display) {
            shown << display;
            ++fills;
        };
        observer = std::make_unique<TOxPaneMetaDataObserver>(&pane);
        // The call also fills relship, through which the folder is later focused: the pane follows
        // relationships, not items.
        folder = NewFolder(Root(), QStringLiteral("R&D notes"), &relship);
        folder->GetCategories().Add(QStringLiteral("Work"));
        folder->GetCategories().Add(QStringLiteral("Lab"));
        folder->SetDescrip(QStringLiteral("  Results of the week  "));
        Commit();
        delivered.clear();
    }
    void TearDown() override
    {
        // The observer holds a pointer to the pane and goes before the base class takes down what
        // it set up.
        observer.reset();
        DockedItemTest::TearDown();
    }
    QString Title() const { return shown.isEmpty() ? QStringLiteral("<none>") : shown.last().Title; }

    TOxMetaData pane;
    std::unique_ptr<TOxPaneMetaDataObserver> observer;
    bool visible = true;
    QList<TOxMetaDataDisplay> shown;
    int fills = 0;
    IOxCvItemPtr folder;
    std::shared_ptr<IOxCvRelationship> relship;
};

} // namespace

TEST_F(MetaDataTest, FocusedFolderShowsTitleCategoriesAndDescription)
{
    Focus(relship->GetRQId());
    ASSERT_EQ(fills, 1);
    const TOxMetaDataDisplay& display = shown.last();
    // A single "&" in a label marks the next character as its accelerator, so it is doubled to be
    // shown as typed.
    EXPECT_EQ(display.Title, QStringLiteral("R&&D notes"));
    EXPECT_EQ(display.Categories, QStringLiteral("Work, Lab"));
    EXPECT_EQ(display.Description, QStringLiteral("Results of the week"));
    EXPECT_TRUE(display.Author.isEmpty());
    EXPECT_TRUE(display.Url.isEmpty());
    EXPECT_FALSE(display.FileTypeShown);
    // Without an address the row shrinks to 1; with one it is 20, as the tests further down show.
    EXPECT_EQ(display.UrlRowHeight, 1);
    EXPECT_EQ(pane.GetItemRQId(), folder->GetRQId());
    EXPECT_TRUE(pane.IsFocusedMode());

    // The same focus again reloads nothing.
    Focus(relship->GetRQId());
    EXPECT_EQ(fills, 1);
}

TEST_F(MetaDataTest, HiddenStripWaitsAndReloadsOnce)
{
    visible = false;
    Focus(relship->GetRQId());
    IOxCvItemPtr other = NewFolder(Root(), QStringLiteral("Other"));
    Commit();
    // The second focus replaces the first while the strip is hidden. Only this last one is loaded
    // later, which is why a single fill follows and its title is empty.
    Focus(MakeRQId(relship->GetRQId().ReposId, QStringLiteral("{unknown}")));
    EXPECT_EQ(fills, 0);
    EXPECT_TRUE(pane.IsReloadPending());
    visible = true;
    pane.ReloadIfPending();
    EXPECT_EQ(fills, 1);
    // The first call used up the pending reload, so this one does nothing.
    pane.ReloadIfPending();
    EXPECT_EQ(fills, 1);
    // A relationship that does not exist leaves the fields empty.
    EXPECT_EQ(Title(), QString());
}

TEST_F(MetaDataTest, DirectFillIsNotOverwrittenByAStaleReload)
{
    Focus(relship->GetRQId());
    // Hidden before the change, so that the delivered notice leaves a reload pending, which the
    // direct fill then has to cancel.
    visible = false;
    folder->SetDescrip(QStringLiteral("Changed"));
    folder->NotifyChanged(2, false);
    Commit();
    Deliver();
    EXPECT_TRUE(pane.IsReloadPending());

    TOxMetaDataTexts page;
    page.Title = QStringLiteral("A page & more");
    page.Url = QStringLiteral("http://example.com/");
    page.UrlLabel = QStringLiteral("URL:");
    pane.SetDisplayedInfo(page);
    EXPECT_FALSE(pane.IsFocusedMode());
    EXPECT_FALSE(pane.IsReloadPending());
    EXPECT_EQ(shown.last().Title, QStringLiteral("A page && more"));
    EXPECT_EQ(shown.last().UrlRowHeight, 20);

    // Showing again or the end of a batch keeps the direct fill.
    visible = true;
    // The pane is no longer in focused mode, so even an explicit request must not bring the
    // folder's texts back over the page.
    pane.MarkReloadPending();
    pane.ReloadIfPending();
    EXPECT_EQ(Title(), QStringLiteral("A page && more"));

    // A new focused relationship always reloads.
    IOxCvItemPtr other = NewFolder(Root(), QStringLiteral("Other"), &relship);
    Commit();
    Focus(relship->GetRQId());
    EXPECT_TRUE(pane.IsFocusedMode());
    EXPECT_EQ(Title(), QStringLiteral("Other"));
}

TEST_F(MetaDataTest, ChangesReloadOncePerBatchAndADeletedRelationshipEmpties)
{
    Focus(relship->GetRQId());
    folder->SetDescrip(QStringLiteral("First"));
    folder->NotifyChanged(2, false);
    Commit();
    folder->SetDescrip(QStringLiteral("Second"));
    folder->NotifyChanged(2, false);
    Commit();
    // Taken after both commits but before delivery: the two changes together may add just one
    // fill, and it must show the later text.
    const int before = fills;
    Deliver();
    EXPECT_EQ(fills, before + 1);
    EXPECT_EQ(shown.last().Description, QStringLiteral("Second"));

    // A change of an unrelated item is not ours.
    IOxCvItemPtr other = NewFolder(Root(), QStringLiteral("Other"));
    Commit();
    other->SetDescrip(QStringLiteral("x"));
    other->NotifyChanged(2, false);
    Commit();
    Deliver();
    EXPECT_EQ(fills, before + 1);

    // Deleted in another context.
    TOxAllRepositoriesContext& elsewhere = NewContext();
    // Erased through another context's session, so the pane can learn of it only from the
    // delivered notice. It then drops its relationship id as well as the texts.
    infoSvcs->GetRelationship(OtherSession(elsewhere), relship->GetId())->Erase();
    infoSvcs->CommitPendingUpdates(OtherSession(elsewhere));
    Deliver();
    EXPECT_EQ(pane.GetRelshipRQId(), NullRQId);
    EXPECT_EQ(Title(), QString());
    EXPECT_TRUE(shown.last().Categories.isEmpty());
}

TEST_F(MetaDataTest, CapturedPagesShowTheirSourceAndLinkedFilesTheirAddress)
{
    RegisterCvFileItemClass();
    std::shared_ptr<IOxCvRelationship> capturedRelship, linkedRelship;
    IOxCvItemPtr captured = NewItem(OxItemTypeFile, Root(), QStringLiteral("Captured"), &capturedRelship);
    auto page = std::dynamic_pointer_cast<IOxCvFileItem>(captured);
    page->SetSourceUrl(QStringLiteral("http://example.com/article"));
    // Stored content makes this a captured page: its address is labelled as the source and its
    // file type comes from the stored extension. The linked file below has only a URL, which
    // supplies both the address and the type.
    page->SetIsContentStored(true);
    page->SetContentFileExtn(QStringLiteral("html"));
    page->SetAuthor(QStringLiteral("Ann Author"));
    IOxCvItemPtr linked = NewItem(OxItemTypeFile, Root(), QStringLiteral("Linked"), &linkedRelship);
    std::dynamic_pointer_cast<IOxCvFileItem>(linked)->SetUrl(QStringLiteral("http://example.com/report.pdf"));
    Commit();

    const struct {
        std::shared_ptr<IOxCvRelationship> Relship;
        QString Label;
        QString Url;
        QString FileType;
        QString Author;
    } cases[] = {
        { capturedRelship, "Source URL:", "http://example.com/article", GetFileTypeName(".html"), "Ann Author" },
        { linkedRelship, "URL:", "http://example.com/report.pdf", GetFileTypeName("http://example.com/report.pdf"),
            "" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Label.toStdString());
        Focus(test.Relship->GetRQId());
        const TOxMetaDataDisplay& display = shown.last();
        EXPECT_EQ(display.UrlLabel, test.Label);
        EXPECT_EQ(display.Url, test.Url);
        EXPECT_EQ(display.FileType, test.FileType);
        EXPECT_EQ(display.FileTypeShown, !test.FileType.isEmpty());
        EXPECT_EQ(display.Author, test.Author);
        EXPECT_EQ(display.UrlRowHeight, 20);
    }
}

TEST(MetaDataDisplay, HintsWrapAndAmpersandsShowLiterally)
{
    TOxMetaDataTexts texts;
    // 60 + 2 + 70 = 132 characters, long enough that the hint has to be broken into lines.
    texts.Categories = QString(60, QLatin1Char('a')) + QStringLiteral(", ") + QString(70, QLatin1Char('b'));
    texts.Description = QStringLiteral("Tom & Jerry");
    texts.UrlLabel = QStringLiteral("Source URL:");
    texts.Url = QStringLiteral("http://example.com/?a=1&b=2");
    texts.FileType = QStringLiteral("HTML document");
    const TOxMetaDataDisplay display = OxMetaDataDisplay(texts);
    EXPECT_TRUE(display.CategoriesHint.contains(QStringLiteral("\r\n")));
    EXPECT_EQ(display.Description, QStringLiteral("Tom && Jerry"));
    // The address keeps its single "&", unlike the description above, where it is doubled.
    EXPECT_EQ(display.Url, texts.Url) << "the hint keeps the full address";
    EXPECT_EQ(display.UrlLabel, texts.UrlLabel);
    EXPECT_TRUE(display.FileTypeShown);
    EXPECT_EQ(display.UrlRowHeight, 20);
}
