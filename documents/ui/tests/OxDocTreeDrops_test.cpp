// A page's text selection and a page's tab dragged onto the real main
// window's top tree.
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxPanePageCtrls.h"
#include "OxTestSupport.h"
#include "OxUClipFormats.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeList.h"
#include "support/OxDocumentsWindowTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Every test here gets a started main window, the document command handler and a page on disk.
// Folder() has to run before Places(), Children() or OnlyChild(), because those reach the folder
// through folderPlace, which Folder() sets.
class DocTreeDropsTest : public TOxDocumentsWindowTest {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the tests can use handler
    // without checking it again.
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
        Start();
        handler = qobject_cast<TOxDocCmdH*>(CmdHandler(chkDocument));
        ASSERT_TRUE(handler);
        QFile html(site.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(html.open(QIODevice::WriteOnly));
        // The literal is split after \x9f because the e that follows is a hexadecimal digit and
        // would otherwise be read as part of the escape. The file is flushed and closed when html
        // goes out of scope, before a test navigates to it.
        html.write("<html><head><meta charset=\"utf-8\"><title>Cologne</title></head><body>"
                   "<p id=\"intro\">Gr\xc3\xbc\xc3\x9f"
                   "e aus <b>K\xc3\xb6ln</b></p><p>Rest of the page</p>"
                   "</body></html>");
    }

    TOxNavTreeView* Tree() { return window->TopNavTree(); }
    TOxNavTreeModel* Model() { return qobject_cast<TOxNavTreeModel*>(Tree()->model()); }
    TOxNavNode* Folder(const QString& caption)
    {
        // AddChild() leaves the new relationship in folderPlace, and its id is then used to wait
        // for the tree node that shows the folder.
        auto folder = AddChild(RootItem(), OxItemTypeFolder, caption, &folderPlace);
        return WaitForNode(folderPlace->GetRQId());
    }
    QList<std::shared_ptr<IOxCvRelationship>> Places()
    {
        QList<std::shared_ptr<IOxCvRelationship>> places;
        // Goes from the folder's relationship id to the item it points to, so the result comes
        // from the item's child relationships and not from the nodes the tree happens to show.
        auto item = FindItem(FindRelship(folderPlace->GetRQId(), true)->GetToItemRQId(), true);
        auto children = item->GetChildRelationships().GetIterator(OxNaturesHolding);
        for (children->First(); !children->IsDone(); children->Next())
            places << children->GetCurrent();
        return places;
    }
    QStringList Children()
    {
        QStringList captions;
        for (const auto& place : Places())
            captions << place->GetCaption();
        return captions;
    }
    std::shared_ptr<IOxCvFileItem> OnlyChild()
    {
        // Null stands for an empty folder, for more than one child and for a child that is not a
        // file item, so one assertion on the result checks both the count and the type.
        const auto places = Places();
        return places.size() == 1
            ? std::dynamic_pointer_cast<IOxCvFileItem>(FindItem(places.first()->GetToItemRQId(), true))
            : nullptr;
    }
    TFormBrowser* ShowPage()
    {
        // Title and loading flag are both awaited: the title shows that this page has arrived, the
        // flag that it has finished. A page that misses the 30 seconds is returned as null.
        TFormBrowser* page = OxFormOf(handler->Navigate(QUrl::fromLocalFile(site.filePath("page.html")).toString()));
        const bool shown = page
            && OxWaitUntil(
                [&] {
                    return page->BrowserView()->Title() == QStringLiteral("Cologne")
                        && !page->BrowserView()->IsLoading();
                },
                30000);
        return shown ? page : nullptr;
    }
    static bool Select(TFormBrowser* page, const QString& script)
    {
        QWebEnginePage* engine = page->findChild<QWebEngineView*>()->page();
        // The script runs asynchronously, so its effect is polled. The expected state is taken
        // from the script text, case-sensitively: "selectAllChildren" contains "select" and waits
        // for a selection, while "getSelection().removeAllRanges()" has only "Selection" with a
        // capital S and waits for none.
        engine->runJavaScript(script, QWebEngineScript::ApplicationWorld);
        return OxWaitUntil([&] { return engine->hasSelection() == script.contains(QLatin1String("select")); }, 30000);
    }
    // A drag from the page control's tab as the desktop delivers it: enter,
    // move and drop on the node.
    bool DropTab(TOxNavNode* node, Qt::KeyboardModifiers keys)
    {
        QMimeData data;
        data.setData(TPanePageCtrls::TabMimeType, "0");
        // visualRect() is in viewport coordinates, which is why the events below go to the
        // viewport and not to the tree itself.
        const QPoint at = Tree()->visualRect(Model()->IndexOf(node)).center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QWidget* viewport = Tree()->viewport();
        // sendEvent() delivers synchronously, so whether an event was accepted can be read
        // straight after it is sent.
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        // A target that refuses the enter or the move gets no drop, and the caller sees false.
        if (!enter.isAccepted() || !move.isAccepted())
            return false;
        // Ctrl shows the copy cursor, a plain tab the link cursor.
        EXPECT_EQ(move.dropAction(), keys & Qt::ControlModifier ? Qt::CopyAction : Qt::LinkAction);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }

    TOxDocCmdH* handler = nullptr;
    QTemporaryDir site;
    // Set by Folder() and read by the helpers that list the folder's content; a second call of
    // Folder() would redirect them to the new folder.
    std::shared_ptr<IOxCvRelationship> folderPlace;
};

} // namespace

// The drag counts as browser text only with a selection in the page and the page's view as its
// source. The checks before the drop take away one of the two at a time, then supply both.
TEST_F(DocTreeDropsTest, APageSelectionDroppedOnANodeIsFiledAsTheSelectedHtmlWithItsAddress)
{
    TOxNavNode* folder = Folder(QStringLiteral("Clippings"));
    ASSERT_TRUE(folder);
    TFormBrowser* page = ShowPage();
    ASSERT_TRUE(page);
    QWebEngineView* view = page->findChild<QWebEngineView*>();
    // What the engine's drag offers is not what is filed: the page's own
    // selection is read back.
    QMimeData dragged;
    dragged.setHtml(QStringLiteral("<p>as the engine offers it</p>"));

    ASSERT_TRUE(Select(page, QStringLiteral("getSelection().removeAllRanges()")));
    EXPECT_FALSE(TOxMainCmdH::Instance()->IsBrowserTextDrag(&dragged, view)) << "nothing selected";
    ASSERT_TRUE(Select(page, QStringLiteral("getSelection().selectAllChildren(document.getElementById('intro'))")));
    EXPECT_FALSE(TOxMainCmdH::Instance()->IsBrowserTextDrag(&dragged, Tree())) << "not from the page";
    EXPECT_FALSE(TOxMainCmdH::Instance()->IsBrowserTextDrag(&dragged, nullptr)) << "from another program";
    ASSERT_TRUE(TOxMainCmdH::Instance()->IsBrowserTextDrag(&dragged, view));

    // The inner call files the clipping first, and its result is then handed on as the undo entry.
    TOxMainCmdH::Instance()->AddDropUndoEntry(
        TOxMainCmdH::Instance()->TopTreeDropTargetDrop(Tree(), folder, DROPEFFECT_COPY, &dragged, view));
    auto clipping = OnlyChild();
    ASSERT_TRUE(clipping);
    // This is the same string that ShowPage() navigated to, so the clipping must carry the address
    // of the page and not one of its own.
    EXPECT_EQ(clipping->GetSourceUrl(), QUrl::fromLocalFile(site.filePath("page.html")).toString());
    // The clipping keeps the fragment as a UTF-8 page in its archive.
    const QString content = QString::fromUtf8(clipping->GetContentAsString());
    // The archive is quoted-printable: each UTF-8 byte above 127 is written as = and two hex
    // digits, so ü (C3 BC) becomes =C3=BC and ß (C3 9F) becomes =C3=9F. The equals sign itself
    // becomes =3D, hence "charset=3Dutf-8" below.
    EXPECT_TRUE(content.contains(QStringLiteral("Gr=C3=BC=C3=9Fe aus"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("<b>K=C3=B6ln</b>")));
    EXPECT_TRUE(content.contains(QStringLiteral("charset=3Dutf-8")));
    EXPECT_FALSE(content.contains(QStringLiteral("Rest of the page")));
    EXPECT_FALSE(content.contains(QStringLiteral("as the engine offers it")));
}

// Three drops go onto one folder: the first leaves one child, the second two, and the refused
// third must leave it at two.
TEST_F(DocTreeDropsTest, APageTabDroppedOnANodeFilesThePageByTheKeys)
{
    TOxNavNode* folder = Folder(QStringLiteral("Pages"));
    ASSERT_TRUE(folder);
    TFormBrowser* page = ShowPage();
    ASSERT_TRUE(page);

    // Ctrl: a copy of the page's content, without a question.
    ASSERT_TRUE(DropTab(folder, Qt::ControlModifier));
    ASSERT_EQ(Children().size(), 1);
    // Only the start of the caption is fixed. The same prefix later picks out the copy, since the
    // plain reference is called just "Cologne".
    EXPECT_TRUE(Children().first().startsWith(QStringLiteral("Cologne snapshot "))) << Children().first().toStdString();
    auto copy = OnlyChild();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->GetIsContentStored());
    EXPECT_TRUE(copy->GetContentAsString().contains("K=C3=B6ln"));
    EXPECT_TRUE(prompter.Asked.isEmpty());

    // No key, with the question turned off: a reference to the page.
    handler->Settings.SetValue(QStringLiteral("OptionalDialogDisabledRefOrContentOnDragDrop"), QStringLiteral("True"));
    ASSERT_TRUE(DropTab(folder, Qt::NoModifier));
    QStringList captions = Children();
    ASSERT_EQ(captions.size(), 2);
    // The test relies on no order among the children, so the captions are searched and not
    // indexed.
    EXPECT_TRUE(captions.contains(QStringLiteral("Cologne")));
    EXPECT_EQ(TOxMainCmdH::Instance()->DroppedTabControl, -1);

    // The copy shown in its own tab already holds the page: it is refused.
    std::shared_ptr<IOxCvRelationship> copyPlace;
    for (const auto& place : Places())
        if (place->GetCaption().startsWith(QStringLiteral("Cologne snapshot ")))
            copyPlace = place;
    ASSERT_TRUE(copyPlace);
    handler->OpenItem(copyPlace, olocMainPgCtl, olmNewTab, omodDefault);
    // The page is recognised by its relationship id, which tells the copy from the original page
    // even though both show the same content.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            TFormBrowser* front = OxFormOf(handler->GetBrowserPage(0));
            return front && front->Relship() == copyPlace->GetRQId() && !front->BrowserView()->IsLoading();
        },
        30000));
    // Earlier questions are cleared so that the count of one below belongs to this drop alone. The
    // answer has to be queued first because the message comes up while DropTab() is still running.
    prompter.Asked.clear();
    prompter.Answer(mrOk);
    // The return value is left unused: the refusal is judged by the unchanged number of children
    // and by the message.
    DropTab(folder, Qt::ControlModifier);
    EXPECT_EQ(Children().size(), 2);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.first().Text,
        QStringLiteral("The page content is embedded in an existing topic (%1).").arg(copyPlace->GetCaption()));
}
