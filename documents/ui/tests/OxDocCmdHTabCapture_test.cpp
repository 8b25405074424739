/*
 * Copies a web page from its browser tab into a folder as an item, then opens that item with the
 * server gone. The page and its picture are written to a temporary directory and served from
 * there; DropBrowserContent fills in the new item and its place, and OpenItem shows it in a new
 * tab. The title and the picture's width, read through the engine, prove that the stored archive
 * is complete.
 */
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMainCmdH.h"
#include "support/OxDocumentsWindowTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxMainWindowTest.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

#include <gtest/gtest.h>

namespace {

class DocCmdHTabCaptureTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
    }

    // The title can arrive before the load has ended, so both are required.
    static bool Shown(TFormBrowser* page, const QString& title)
    {
        return OxWaitUntil(
            [&] { return page->BrowserView()->Title() == title && !page->BrowserView()->IsLoading(); }, 30000);
    }
    // Asks the page for the picture's own width until it is above zero; -1 when that does not
    // happen in time.
    static int PictureWidth(TFormBrowser* page)
    {
        auto* engine = page->findChild<QWebEngineView*>();
        int width = -1;
        const bool loaded = OxWaitUntil(
            [&] {
                // The answer arrives later through the callback, so a try may see the result of an
                // earlier one. A broken picture is also "complete" but has a natural width of 0,
                // which keeps the wait going. The separate script world shares the page's elements
                // but not its variables.
                engine->page()->runJavaScript(QStringLiteral("(function(){var p=document.getElementById('pic');"
                                                             "return p && p.complete ? p.naturalWidth : -1;})()"),
                    QWebEngineScript::ApplicationWorld, [&](const QVariant& result) { width = result.toInt(); });
                return width > 0;
            },
            30000);
        return loaded ? width : -1;
    }
};

} // namespace

TEST_F(DocCmdHTabCaptureTest, AServedPageCopiedFromItsTabReopensOfflineFromItsItem)
{
    QTemporaryDir site;
    // The width of 40 is what the last check looks for in the reopened page.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(site.filePath(QStringLiteral("blue.png"))));
    QFile html(site.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<html><head><title>Blue page</title><meta name=\"author\" content=\"Ann\"></head>"
               "<body><p>A blue picture</p><img id=\"pic\" src=\"blue.png\"></body></html>");
    // Closing writes out buffered data, so the server finds the whole page.
    html.close();

    Start();
    auto* handler = qobject_cast<TOxDocCmdH*>(CmdHandler(chkDocument));
    ASSERT_TRUE(handler);
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Copies"), &folderPlace);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    {
        // The block limits the server's life: it is destroyed at the closing brace, after the copy
        // and before the item is opened.
        auto server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), site.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        TFormBrowser* tab = OxFormOf(handler->Navigate(server->Url(QStringLiteral("/files/page.html"))));
        ASSERT_TRUE(tab);
        ASSERT_TRUE(Shown(tab, QStringLiteral("Blue page")));
        // Item and place are passed empty and are filled by the call; they are declared outside
        // the block because the rest of the test works with them.
        handler->DropBrowserContent(folder, OxBrowserPageViewOf(tab), item, place, false, 1);
    }
    ASSERT_TRUE(item);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    EXPECT_TRUE(file->GetIsContentStored());
    EXPECT_EQ(file->GetContentFileExtn(), QStringLiteral("mht"));
    EXPECT_EQ(file->GetAuthor(), QStringLiteral("Ann"));
    // Only the start is compared; what follows "snapshot" is left open.
    EXPECT_TRUE(place->GetCaption().startsWith(QStringLiteral("Blue page snapshot ")));

    // The server is gone: the item's page comes from its archive alone.
    handler->OpenItem(place, olocMainPgCtl, olmNewTab, omodDefault);
    TFormBrowser* reopened = OxFormOf(handler->GetBrowserPage(0));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->Relship(), place->GetRQId());
    ASSERT_TRUE(Shown(reopened, QStringLiteral("Blue page")));
    // A page restored without its picture would still have the right title, so the picture is
    // checked by itself.
    EXPECT_EQ(PictureWidth(reopened), 40);
}
