/*
 * Runs the handler's commands the way menus and the tree do, and checks their effect on items,
 * pages and editors. Commands that change items return undo data owned by the caller, and the
 * tests pass the same data through undo and redo to see that each step reverses the one before.
 * View commands are given a target object, and the handler decides whether a page or an editor
 * behind it should act. The fakes list what reached them in Ran, so an empty list proves that a
 * command was held back.
 */
#include "OxUCvExtension.h"
#include "OxUCvFileItem.h"
#include "OxUCvKeywordExtn.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCActions.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxDocTreeTestSupport.h"

namespace {

class DocCmdHExecutorsTest : public DocTreeCmdTest {
protected:
    // The keyword ids the item's keyword extensions name, read from the file.
    QList<qint32> KeywordIds(const TOxRQId& itemId)
    {
        // Ids are gathered with repeats, so a keyword connected twice would show up as a second
        // entry.
        QList<qint32> ids;
        const auto item = Item(itemId, true);
        const auto extensions = item->GetExtensionsIterator(1u << OxExtnTypeKeyword);
        for (extensions->First(); !extensions->IsDone(); extensions->Next())
            if (auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(extensions->GetCurrent().get()))
                ids << keyword->GetKwdId();
        return ids;
    }
    qint32 KeywordId(const QString& keyword)
    {
        auto root = TOxKeywordIndexNode::CreateRoot(Main(), controller->FindInfoSvcs(DefaultId()));
        // Finds the keyword's node below a fresh root or adds one; its id is read after Load.
        TOxKeywordIndexNode* node = root->FindOrAddChild(keyword);
        node->Load();
        return node->KwdId;
    }
    // A page in the main area showing the item, with a selection.
    TOxFakeBrowserPage* PageOf(const std::shared_ptr<IOxCvRelationship>& place, const QString& selection)
    {
        Forms().UseAreas();
        // The cast holds because the fake forms make the pages here. The page is opened in the
        // foreground with its item and place, which is what lets AddKeyword find the item to tag.
        auto* page = static_cast<TOxFakeBrowserPage*>(Handler().NewBrowserPage(
            QStringLiteral("https://example.invalid/"), QString(), 0, true, Item(place->GetToItemRQId()), place));
        page->Selection = selection;
        return page;
    }
};

} // namespace

TEST_F(DocCmdHExecutorsTest, AKeywordFromAPageSelectionIsUndoneAndRedone)
{
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(Root(), OxItemTypeFile, QStringLiteral("Page"), &place);
    Commit();
    TOxFakeBrowserPage* page = PageOf(place, QStringLiteral("  Astronomy "));
    ASSERT_TRUE(Handler().CanAddKeyword(page));
    std::unique_ptr<TOxCmdHUndoData> undoData(Handler().AddKeyword(page));
    ASSERT_TRUE(undoData);
    const qint32 id = KeywordId(QStringLiteral("Astronomy"));
    EXPECT_EQ(KeywordIds(place->GetToItemRQId()), QList<qint32> { id }) << "trimmed and committed";

    Handler().UndoAddKeywordCmd(*undoData);
    EXPECT_TRUE(KeywordIds(place->GetToItemRQId()).isEmpty());
    // Redo connects the keyword anew, and the undo after it must remove that new connection, so
    // the undo data has to follow what redo made and not keep pointing to the first one.
    Handler().RedoAddKeywordCmd(*undoData);
    ASSERT_EQ(KeywordIds(place->GetToItemRQId()).size(), 1);
    Handler().UndoAddKeywordCmd(*undoData);
    EXPECT_TRUE(KeywordIds(place->GetToItemRQId()).isEmpty()) << "each undo takes what its redo made";

    page->Selection.clear();
    EXPECT_FALSE(Handler().CanAddKeyword(page)) << "nothing selected";
}

TEST_F(DocCmdHExecutorsTest, AKeywordTheItemHadBeforeStaysAfterUndoAndBlanksDoNothing)
{
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(Root(), OxItemTypeFile, QStringLiteral("Tagged"), &place);
    Commit();
    std::unique_ptr<TOxCmdHUndoData> first(Handler().AddKeywordToItem(place->GetToItemRQId(), QStringLiteral("Mine")));
    ASSERT_TRUE(first);
    // Matches the existing keyword despite the case. Undo data is still returned, but it must
    // record that nothing was connected, or the undo below would take away a keyword the item had
    // before.
    std::unique_ptr<TOxCmdHUndoData> again(Handler().AddKeywordToItem(place->GetToItemRQId(), QStringLiteral("mine")));
    ASSERT_TRUE(again);
    EXPECT_EQ(KeywordIds(place->GetToItemRQId()).size(), 1) << "not connected twice";
    Handler().UndoAddKeywordCmd(*again);
    EXPECT_EQ(KeywordIds(place->GetToItemRQId()), QList<qint32> { KeywordId(QStringLiteral("Mine")) })
        << "the user's keyword stays";
    Handler().RedoAddKeywordCmd(*again);
    EXPECT_EQ(KeywordIds(place->GetToItemRQId()).size(), 1);

    // Spaces and tabs trim to nothing, so there is no keyword to add and no undo data.
    EXPECT_FALSE(Handler().AddKeywordToItem(place->GetToItemRQId(), QStringLiteral(" \t ")));
}

TEST_F(DocCmdHExecutorsTest, ABlankDocumentIsAStoredPageByTheUserExceptUnderDeletedItems)
{
    // The author is put together from these two names with a space between, "Ada Lovelace", and
    // the address is stored beside it.
    dm->UserFirstName = QStringLiteral("Ada");
    dm->UserLastName = QStringLiteral("Lovelace");
    dm->UserEMail = QStringLiteral("ada@example.org");
    std::unique_ptr<TOxCmdHUndoData> undoData(RunCommand(QStringLiteral("NewBlankDocument")));
    ASSERT_TRUE(undoData);
    // The first id in the undo data is the place of the new document, which leads on to its item.
    const auto place = FindRelshipInContext(Main(), *undoData->RQIds->GetItem(0));
    EXPECT_EQ(place->GetCaption(), QStringLiteral("New File"));
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(place->GetToItemRQId(), true));
    EXPECT_TRUE(file->GetIsContentStored());
    EXPECT_EQ(file->GetContentFileExtn(), QStringLiteral("mht"));
    EXPECT_EQ(file->GetAuthor(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(file->GetAuthorEmail(), QStringLiteral("ada@example.org"));

    TOxOwnUndoableCommand command;
    ASSERT_TRUE(Handler().FindOwnUndoableCommand(QStringLiteral("NewBlankDocument"), command));
    command.Undo(*undoData);
    EXPECT_FALSE(ChildCaptions(Root()->GetRQId()).contains(QStringLiteral("New File")));

    // Selects the deleted items folder itself, with an empty relationship id. New documents may
    // not be made there, so Can has to refuse.
    selectedItems = { MakeRQId(DefaultId(), OxDeletedItemsFolderId) };
    selectedRelships = { TOxRQId() };
    EXPECT_FALSE(command.Can(tree));
}

TEST_F(DocCmdHExecutorsTest, TheWindowsCommandsReachThePageOrEditorOnlyWhereTheyApply)
{
    Forms().UseAreas();
    auto* page = static_cast<TOxFakeBrowserPage*>(Handler().NewBrowserPage(QStringLiteral("about:blank"), {}, 0, true));
    EXPECT_TRUE(Handler().CanOpenFile(page));
    EXPECT_TRUE(Handler().CanCloseView(page));
    EXPECT_FALSE(Handler().CanSave(page)) << "a browser page saves nothing";
    // The tree is neither a page nor an editor, so the command has no target there.
    EXPECT_FALSE(Handler().CanOpenFile(tree)) << "not a page";
    Handler().CloseView(page);
    EXPECT_EQ(Forms().Views.Areas->GetItem(0).Tabs.GetCount(), 0);
    EXPECT_EQ(TOxDocCmdH::OpenFileNameFilters().value(1), QStringLiteral("html files (*.htm *.html)"));
}

TEST_F(DocCmdHExecutorsTest, ZoomAndEncodingGoToThePageOfTheTargetElseTheOneInUseNeverAcrossAnEditor)
{
    Forms().UseAreas();
    auto* page = static_cast<TOxFakeBrowserPage*>(Handler().NewBrowserPage(QStringLiteral("about:blank"), {}, 0, true));
    TOxFakeHtmlEditor editor;
    // The action's Tag carries the size to set. It equals the page's CheckedTag, so updating the
    // action also checks it.
    TOxMCStdAction large;
    large.Tag = 3;
    page->CheckedTag = 3;
    EXPECT_TRUE(Handler().UpdateTextZoom(&large, page));
    EXPECT_TRUE(large.GetChecked());
    Handler().ExecuteTextZoom(&large, page);
    EXPECT_EQ(page->Ran, QStringList { QStringLiteral("actTextZoom:3") });
    page->Ran.clear();

    // An editor has no text size and no encoding, but its own zoom.
    EXPECT_FALSE(Handler().UpdateTextZoom(&large, &editor));
    EXPECT_FALSE(large.GetEnabled());
    // Executing is tried even though the update refused: the command must stop at the editor and
    // not fall through to the page behind it.
    Handler().ExecuteTextZoom(&large, &editor);
    TOxMCStdAction zoom;
    zoom.Tag = 200;
    EXPECT_TRUE(Handler().UpdateOpticalZoom(&zoom, &editor));
    Handler().ExecuteOpticalZoom(&zoom, &editor);
    EXPECT_EQ(editor.Ran, QStringList { QStringLiteral("actOpticalZoom:200") });
    TOxMCStdAction encoding;
    // The encoding command takes its charset from the action and not from Tag, so it has to be
    // attached before the command runs.
    TOxDocCmdH::SetActionCharset(&encoding, QStringLiteral("iso-8859-1"));
    EXPECT_FALSE(Handler().UpdateEncoding(&encoding, &editor));
    Handler().ExecuteEncoding(&encoding, &editor);
    EXPECT_TRUE(page->Ran.isEmpty()) << "nothing reached the page behind the editor";

    // A target in no page: the page in use.
    Handler().ExecuteOpticalZoom(&zoom, tree);
    // Exactly one entry: the zoom sent to the tree arrived, and nothing meant for the editor came
    // before it.
    EXPECT_EQ(page->Ran, QStringList { QStringLiteral("actOpticalZoom:200") });
    page->Ran.clear();
    // The charset goes only to a loaded page, and only when there is one.
    page->Ready = false;
    EXPECT_FALSE(Handler().UpdateEncoding(&encoding, tree));
    Handler().ExecuteEncoding(&encoding, tree);
    page->Ready = true;
    // Has no charset attached. The page is ready again, so it is this lack alone that keeps the
    // command from reaching it.
    TOxMCStdAction noCharset;
    Handler().ExecuteEncoding(&noCharset, tree);
    EXPECT_TRUE(page->Ran.isEmpty());
    EXPECT_TRUE(Handler().UpdateEncoding(&encoding, tree));
    Handler().ExecuteEncoding(&encoding, tree);
    EXPECT_EQ(page->Ran, QStringList { QStringLiteral("charset:iso-8859-1") });
}

TEST_F(DocCmdHExecutorsTest, ABackgroundTabGivesTheFocusBackToItsFloatingWindowOnceLoaded)
{
    Forms().UseAreas();
    // Has to be set before the background page is made, as it names the floating window that gets
    // the focus back.
    Handler().RefocusIndex = 1;
    auto* page = static_cast<TOxFakeBrowserPage*>(
        Handler().NewBrowserPage(QStringLiteral("https://example.invalid/link"), {}, 0, false));
    EXPECT_TRUE(Forms().Refocused.isEmpty()) << "not before it has loaded";
    page->FinishLoading();
    EXPECT_EQ(Forms().Refocused, QList<int> { 1 });
    // Back to -1 once used, so the request is spent by this load.
    EXPECT_EQ(Handler().RefocusIndex, -1);
}
