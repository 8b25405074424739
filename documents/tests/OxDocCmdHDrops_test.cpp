/*
 * Checks how content dropped or handed to the document handler becomes items: web pages, bitmaps,
 * named files and new files under a tree node. A prepared fake page plays the drop source, and
 * DropBrowserContent turns it into a reference, a stored copy or a second parent for the item it
 * already shows. The mode comes from the caller, a setting or the fake dialog, whose answers are
 * set in Forms() before the drop. The clock is fixed because captions of copies carry the date.
 * Refusals leave the item null and are reported through the prompter.
 */
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUDocCmdH.h"
#include "OxUPrompt.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

class DocCmdHDropsTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        host = std::make_unique<TOxDocCmdHTestHost>(tmp.path());
        page.CurrentLocation = QStringLiteral("http://news.invalid/today.html");
        page.Title = QStringLiteral("News");
        page.Author = QStringLiteral("Page Author");
        // A page counts as ready for copying with state 4; a later test sets 3 and gets a refusal.
        page.Document.HasHtmlDocument = true;
        page.Document.ReadyState = 4;
        page.Document.Charset = QStringLiteral("utf-8");
        // The meta tags are the data the drops pick up: the description becomes the item's
        // description and the keywords become keyword extensions.
        page.Document.OuterHtml
            = QStringLiteral("<html><head><title>News</title><meta name=\"keywords\" content=\"alpha, beta\">"
                             "<meta name=\"author\" content=\"Page Author\">"
                             "<meta name=\"description\" content=\"Today's news\"></head><body>Headline</body></html>");
        // The capture's own clock: 2009-03-05 at noon.
        Handler().Now = [] { return QDateTime(QDate(2009, 3, 5), QTime(12, 0), Qt::UTC); };
    }
    void TearDown() override
    {
        host.reset();
        CmdTest::TearDown();
    }

    TOxDocCmdH& Handler() { return host->Handler(); }
    TOxFakeDocForms& Forms() { return host->Forms; }
    IOxCvItemPtr Folder(const QString& caption)
    {
        // Committed at once, so that each drop starts with a parent that is already in the
        // repository.
        auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, caption);
        Commit();
        return folder;
    }

    QTemporaryDir tmp;
    std::unique_ptr<TOxDocCmdHTestHost> host;
    TOxFakeBrowserPage page;
};

} // namespace

TEST_F(DocCmdHDropsTest, TheModeComesFromTheRequestTheSettingOrTheDialog)
{
    // Requested and DialogMode share their numbers: 0 refers to the page and 1 stores a copy. A
    // request of 2 leaves the choice to the setting or the dialog. Shown is how often the dialog
    // is expected.
    struct TCase {
        int Requested;
        bool Optional;
        QString Setting;
        int DialogMode;
        int Shown;
        bool Copy;
    };
    // The setting skips the dialog only if the caller calls it optional: request 2 with "True"
    // gives a reference unasked in the third case, but in the fourth the dialog still appears and
    // its mode 1 makes a copy.
    const QList<TCase> cases {
        { 0, true, QString(), 1, 0, false },
        { 1, false, QString(), 0, 0, true },
        { 2, true, QStringLiteral("True"), 1, 0, false },
        { 2, false, QStringLiteral("True"), 1, 1, true },
        { 2, true, QString(), 1, 1, true },
        { 2, true, QString(), 0, 1, false },
    };
    int n = 0;
    for (const TCase& test : cases) {
        auto folder = Folder(QStringLiteral("Drop %1").arg(++n));
        Handler().Settings.SetValue(QStringLiteral("OptionalDialogDisabledRefOrContentOnDragDrop"), test.Setting);
        Forms().RefOrContentShown = 0;
        Forms().RefOrContentMode = test.DialogMode;
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        Handler().DropBrowserContent(folder, &page, item, place, test.Optional, test.Requested);
        ASSERT_TRUE(item) << n;
        EXPECT_EQ(Forms().RefOrContentShown, test.Shown) << n;
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(item->GetRQId(), true));
        EXPECT_EQ(file->GetIsContentStored(), test.Copy) << n;
        EXPECT_EQ(file->GetAuthor(), QStringLiteral("Page Author"));
        EXPECT_EQ(Item(item->GetRQId(), true)->GetDescrip(), QStringLiteral("Today's news"));
        // A copy keeps the page's address as its source and gets a dated caption from the fixed
        // clock. A reference has it as its own address, and the page is then tied to the new item.
        if (test.Copy) {
            EXPECT_EQ(place->GetCaption(), QStringLiteral("News snapshot 2009-03-05"));
            EXPECT_EQ(file->GetSourceUrl(), page.CurrentLocation);
        } else {
            EXPECT_EQ(file->GetUrl(), page.CurrentLocation);
            EXPECT_EQ(page.Relship, place->GetRQId()) << "the page shows the new item";
            EXPECT_TRUE(page.FirstDone);
        }
        // A reference leaves the page showing its item. Unless that is undone, the next case would
        // start from a page with an item, for which the dialog also offers a second parent.
        page.Relship = NullRQId;
        page.Item = NullRQId;
    }
}

TEST_F(DocCmdHDropsTest, TheDialogsChoicesTicksAndCancelAreKept)
{
    auto folder = Folder(QStringLiteral("Asked"));
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    // Cancelling must leave the folder empty and the item null, although the dialog was shown.
    Forms().RefOrContentOk = false;
    Handler().DropBrowserContent(folder, &page, item, place, true, 2);
    EXPECT_FALSE(item);
    EXPECT_FALSE(Forms().RefOrContentAsked.MultiparentVisible) << "the page shows no item";
    EXPECT_TRUE(Forms().RefOrContentAsked.CheckBoxVisible);
    EXPECT_TRUE(ChildCaptions(folder->GetRQId()).isEmpty());

    Forms().RefOrContentOk = true;
    // The tick is stored as "True", the value that makes later optional drops skip the dialog.
    Forms().RefOrContentCheck = true;
    Handler().DropBrowserContent(folder, &page, item, place, true, 2);
    EXPECT_TRUE(item);
    EXPECT_EQ(Handler().Settings.GetValue(QStringLiteral("OptionalDialogDisabledRefOrContentOnDragDrop")),
        QStringLiteral("True"));
    EXPECT_FALSE(Handler().TemplateItem) << "no template after the drop";
}

TEST_F(DocCmdHDropsTest, APageNotReadyIsNotCopied)
{
    auto folder = Folder(QStringLiteral("Busy"));
    // One short of the loaded state. A copy needs the whole document, so the request is refused
    // with a message and no item is made.
    page.Document.ReadyState = 3;
    prompter.Answers = { mrOk };
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    Handler().DropBrowserContent(folder, &page, item, place, false, 1);
    EXPECT_FALSE(item);
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The browser is not ready.") });
}

TEST_F(DocCmdHDropsTest, ASecondParentIsRefusedUnderTheItemsOwnChild)
{
    std::shared_ptr<IOxCvRelationship> shownPlace;
    auto shown = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Shown"), &shownPlace);
    // Shown becomes the parent of the first drop target. Accepting that drop would place Shown
    // below its own child and close a loop in the tree.
    auto child = NewChild(shown, OxItemTypeFolder, QStringLiteral("Its child"));
    auto elsewhere = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Elsewhere"));
    Commit();
    page.SetRelationship(shownPlace->GetRQId());
    // Mode 2 from the dialog connects the item already shown to a further parent instead of making
    // a new one.
    Forms().RefOrContentMode = 2;
    prompter.Answers = { mrOk };

    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    Handler().DropBrowserContent(child, &page, item, place, false, 2);
    EXPECT_FALSE(item);
    EXPECT_TRUE(Forms().RefOrContentAsked.MultiparentVisible);
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("subitem"))) << prompter.Messages[0].toStdString();
    EXPECT_TRUE(ChildCaptions(child->GetRQId()).isEmpty());

    // This folder is not below the item, so the drop succeeds. The new place takes its caption
    // from the page title, News, while the item itself is the one called Shown.
    Handler().DropBrowserContent(elsewhere, &page, item, place, false, 2);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetId(), shown->GetId()) << "the same item under a second parent";
    EXPECT_EQ(ChildCaptions(elsewhere->GetRQId()), QStringList { QStringLiteral("News") });
}

TEST_F(DocCmdHDropsTest, BitmapsAndNamedFilesBecomeStoredItems)
{
    auto folder = Folder(QStringLiteral("Pictures"));
    // Run twice because the caption is fixed: the second item has to be numbered to stay unique in
    // the folder.
    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        Handler().NewItemFromBitmap(folder, QByteArray("BM fake"), item, place);
        ASSERT_TRUE(item);
    }
    EXPECT_EQ(
        ChildCaptions(folder->GetRQId()), QStringList({ QStringLiteral("Bitmap"), QStringLiteral("Bitmap (2)") }));

    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    // One moment serves for all three dates of the file; the last-modified date is the one
    // compared after the commit.
    const TOxDateTime when = TOxDateTime::FromDateTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC));
    Handler().NewFileItemNamed(folder, QStringLiteral("notes.TXT"), item, place, when, when, when, "some text");
    ASSERT_TRUE(item);
    Commit();
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(item->GetRQId(), true));
    EXPECT_EQ(file->GetContentAsString(), QByteArray("some text"));
    // The extension is taken from the name without its dot and keeps its capitals.
    EXPECT_EQ(file->GetContentFileExtn(), QStringLiteral("TXT"));
    EXPECT_EQ(file->GetFileLastModified(), when);

    prompter.Answers = { mrOk };
    // Differs from the existing caption Bitmap only in case. Here the name is not numbered: the
    // user gets a message, and item, still set from the call before, is emptied.
    Handler().NewFileItemNamed(folder, QStringLiteral("BITMAP"), item, place, when, when, when, "x");
    EXPECT_FALSE(item);
    EXPECT_EQ(prompter.Messages.size(), 1);
}

TEST_F(DocCmdHDropsTest, ItemsByAddressLeaveOutThoseOnlyInDeletedItems)
{
    const QString url = QStringLiteral("http://found.invalid/page.html");
    std::shared_ptr<IOxCvRelationship> keptPlace;
    auto kept = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Kept"), &keptPlace);
    std::dynamic_pointer_cast<IOxCvFileItem>(kept)->SetUrl(url);
    std::shared_ptr<IOxCvRelationship> gonePlace;
    auto gone = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Gone"), &gonePlace);
    std::dynamic_pointer_cast<IOxCvFileItem>(gone)->SetUrl(url);
    Commit();
    TOxRQIdList trash;
    TOxRQIdList trashed;
    // The list names places, not items: it is the relationship to the parent that moves to the
    // deleted items.
    trash.Add(gonePlace->GetRQId());
    Handler().MoveItemsToTrash(trash, &trashed);
    Commit();

    TOxRQIdList found;
    ASSERT_TRUE(Handler().FindItemsByUrl(url, found));
    ASSERT_EQ(found.GetCount(), 1);
    // The search returns item ids, hence the comparison with kept and not with keptPlace.
    EXPECT_EQ(*found.GetItem(0), kept->GetRQId());
    TOxRQIdList none;
    EXPECT_FALSE(Handler().FindItemsByUrl(QStringLiteral("http://nowhere.invalid/"), none));
}

TEST_F(DocCmdHDropsTest, ANewFileUnderANodeNeedsItsItemAndTakesARepositorysRoot)
{
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    TOxRQId parentId;
    // Without a node there is nothing to put the file under, and the call fails with code 108
    // before it makes an item.
    EXPECT_EQ(ErrorCodeOf([&] { Handler().NewFileItemUnderNode(NullRQId, QString(), item, place, parentId); }), 108);

    // The repository item "Other" stands for its repository's root.
    IOxCvItemPtr reposItem;
    for (int i = 0; i < Root(DefaultId())->GetChildCount() && !reposItem; ++i)
        if (Root(DefaultId())->GetChildItem(i)->GetItemType() == OxItemTypeLocalRepository)
            reposItem = Root(DefaultId())->GetChildItem(i);
    ASSERT_TRUE(reposItem);
    // The new file is created in the other repository, below its root, yet parentId still names
    // the repository item in the tree that was asked for.
    Handler().NewFileItemUnderNode(reposItem->GetRQId(), QStringLiteral("Other"), item, place, parentId);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetRepositoryId(), otherId);
    EXPECT_EQ(parentId, reposItem->GetRQId());
    Commit();
    EXPECT_TRUE(ChildCaptions(Root(otherId)->GetRQId()).contains(QStringLiteral("New File")));
}

TEST_F(DocCmdHDropsTest, MetaKeywordsAreCollectedUnlessSwitchedOff)
{
    // The two spellings differ in case as well as meaning; the second has to switch the collection
    // off.
    for (const QString& setting : { QStringLiteral("True"), QStringLiteral("false") }) {
        Handler().Settings.SetValue(QStringLiteral("AutoCollectKeywords"), setting);
        auto folder = Folder(QStringLiteral("Keywords ") + setting);
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        // Request 0 makes a mere reference, so keywords are gathered even when the page is not
        // copied.
        Handler().DropBrowserContent(folder, &page, item, place, false, 0);
        ASSERT_TRUE(item);
        int keywords = 0;
        // The argument is a bit mask of extension types, so the iterator passes over the other
        // kinds.
        auto extensions = Item(item->GetRQId(), true)->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            ++keywords;
        EXPECT_EQ(keywords > 0, setting == QLatin1String("True")) << setting.toStdString() << " " << keywords;
    }
}
