/*
 * Captures a small page with an image from a loopback server into an archive, stores the archive
 * in a file item and opens that item by a double click in the navigation tree. The server lives in
 * an inner block and is gone before the item is opened, so it can't supply the page or the image
 * any more. The image width, asked of the loaded page by script, then shows that the picture came
 * out of the archive.
 */
#include "OxBrowserView.h"
#include "OxDataModule.h"
#include "OxFormBrowser.h"
#include "OxFormMain.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDocumentsUi.h"
#include "OxUHttpFetch.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUMimeHtmlGenerator.h"
#include "OxUNavTreeView.h"
#include "support/OxDocumentsWindowTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The real main window with the command and document layers, as the
// program starts it.
class OpenCapturedPageTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        TOxDocumentsWindowTest::SetUp();
    }
};

} // namespace

TEST_F(OpenCapturedPageTest, ACapturedPageOpensOfflineFromItsNodeWithItsImages)
{
    // A page with an image on the loopback server, captured with its image.
    QTemporaryDir site;
    // The width of 40 is the number the page must report at the end; an image that failed to load
    // would report 0.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(site.filePath(QStringLiteral("green.png"))));
    const QByteArray html = "<html><head><title>Green page</title></head>"
                            "<body><p>A green picture</p><img id=\"pic\" src=\"green.png\"></body></html>";
    QFile page(site.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(html);
    // Closing writes out the buffered bytes, so the server finds the whole page in the file.
    page.close();
    QByteArray archive;
    QString pageUrl;
    {
        TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
        ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        pageUrl = server.Url(QStringLiteral("/files/page.html"));
        TOxHttpGetParams params;
        params.Url = pageUrl;
        TOxMemoryStream body;
        QString contentType;
        ASSERT_TRUE(HttpGet(params, contentType, body));
        TOxMimeHtmlGenerator2 generator;
        // The image source "green.png" is relative, so the generator needs the page's address to
        // find it, and it has to run while the server is still up.
        generator.Url = pageUrl;
        TOxMemoryStream written;
        generator.Generate(written, body.Bytes());
        archive = written.Bytes();
    }
    ASSERT_TRUE(archive.contains("green.png"));

    Start();
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Captured"), &folderPlace);
    IOxCvItemPtr item;
    std::shared_ptr<IOxCvRelationship> place;
    CreateChildItem(OxItemTypeFile, folder, QStringLiteral("Green page"), item, place);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    file->SetUrl(pageUrl);
    // The item keeps the page's address next to its content, but nothing answers at that address
    // now, so only the stored archive can fill the page.
    file->SetContentFromString(archive);
    file->SetContentFileExtn(QStringLiteral("mht"));
    file->SetIsContentStored(true);
    CommitMainUpdates();

    // The server is gone; the folder expanded, the page's node double clicked.
    TOxNavTreeView* tree = window->TopNavTree();
    auto* model = qobject_cast<TOxNavTreeModel*>(tree->model());
    // Nodes are looked up by the id of the relationship that places the item under its parent, not
    // by the id of the item itself.
    TOxNavNode* folderNode = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(folderNode, nullptr);
    // The folder may learn of its child later than the commit, so the test waits for that before
    // expanding it. The child's node is awaited only after the expansion.
    ASSERT_TRUE(OxWaitUntil([&] { return folderNode->HasChildren; }, 5000));
    tree->expand(model->IndexOf(folderNode));
    TOxNavNode* node = WaitForNode(place->GetRQId());
    ASSERT_NE(node, nullptr);
    const QModelIndex index = model->IndexOf(node);
    // Scrolling comes first because visualRect depends on the current scroll position. The
    // rectangle is in viewport coordinates, which is why the mouse events go to the viewport and
    // not to the tree.
    tree->scrollTo(index);
    const QPoint pos = tree->visualRect(index).center();
    QWidget* viewport = tree->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, pos);
    // A single click goes ahead, as with a real mouse, and the double click is then sent as an
    // event of its own. sendEvent delivers it before returning, though the browser form may still
    // appear later.
    QMouseEvent dblClick(
        QEvent::MouseButtonDblClick, pos, viewport->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dblClick);

    TFormBrowser* browser = nullptr;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // Looks through the forms anew on each poll. The title tells the captured page from
            // other pages, and the loading check keeps the script below from running in a
            // half-loaded page.
            for (TFormBrowser* form : window->findChildren<TFormBrowser*>())
                if (form->BrowserView() && form->BrowserView()->Title() == QStringLiteral("Green page")
                    && !form->BrowserView()->IsLoading())
                    browser = form;
            return browser != nullptr;
        },
        30000));
    auto* engine = browser->findChild<QWebEngineView*>();
    ASSERT_NE(engine, nullptr);
    int width = -1;
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The script's answer arrives through a callback after the call has returned, so a
            // poll may see the result of an earlier one. A missing or unfinished image gives -1
            // and a failed one 0; both keep the wait going, and only a positive width ends it.
            engine->page()->runJavaScript(QStringLiteral("(function(){var p=document.getElementById('pic');"
                                                         "return p && p.complete ? p.naturalWidth : -1;})()"),
                QWebEngineScript::ApplicationWorld, [&](const QVariant& result) { width = result.toInt(); });
            return width > 0;
        },
        30000));
    EXPECT_EQ(width, 40) << "the image came from the archive";
}
