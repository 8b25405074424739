// The program's page highlighter shows each annotation's picture on the
// page, a web page over http and a stored page's file alike.
#include "OxAnnotationImages.h"
#include "OxHighlightBrowser.h"
#include "OxPageAgent.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxFakeHighlightPage.h"
#include "support/OxHttpTestServer.h"

#include <QUrl>
#include <QUuid>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Before the application object, as the program's start does.
const bool SchemeRegistered = [] {
    OxRegisterAnnotationImageScheme();
    return true;
}();

class AnnotationImagesTest : public TOxBrowserHostTest {
protected:
    void SetUp() override
    {
        (void)SchemeRegistered;
        TOxBrowserHostTest::SetUp();
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), folder.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        // The highlighter as the program puts it on a page; the highlights
        // come from memory instead of the repository.
        browser = OxAttachPageHighlighter(host);
        browser->Highlighter().Store = &store;
        browser->OnTakenUp = [this](const QString&, const QString&) { ++takenUp; };
    }

    bool Show(const QUrl& url)
    {
        const int before = takenUp;
        host->Navigate(url);
        return OxWaitUntil([&] { return takenUp > before; }, 60000);
    }

    // The natural width of the page's annotation picture; 0 while it has
    // none or the picture did not load.
    int PictureWidth()
    {
        return OxRunInAgentWorld(*host,
            QStringLiteral("(function () { var i = document.querySelector('img[id^=\"OXHIGHLIGHT::\"]');"
                           " return i && i.complete ? i.naturalWidth : 0; })()"))
            .toInt();
    }

    std::unique_ptr<TOxHttpTestServer> server;
    TOxHighlightBrowser* browser = nullptr;
    TOxMemHighlightStorage store;
    int takenUp = 0;
};

TEST_F(AnnotationImagesTest, EachKindOfPageShowsTheAnnotationsPicture)
{
    const QByteArray html = "<html><body><p>Plain words first.</p><p>Noted words here.</p></body></html>";
    const QUrl file = File(QStringLiteral("stored.html"), html);
    File(QStringLiteral("served.html"), html);
    const QUrl served(server->Url(QStringLiteral("/files/served.html")));
    for (const QUrl& url : { served, file }) {
        SCOPED_TRACE(url.toString().toStdString());
        TOxHighlightInfo info;
        info.Id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        info.Text = QStringLiteral("Noted words");
        info.Instance = 1;
        info.AnnotationText = QStringLiteral("Remember this");
        info.AnnotationImage = QStringLiteral("007.gif");
        store.AddHighlight(url.toString(), info);
        ASSERT_TRUE(Show(url));
        ASSERT_TRUE(OxWaitUntil([&] { return browser->Highlighter().GetHighlightCount() == 1; }, 30000))
            << "the highlight was not painted";
        EXPECT_TRUE(OxWaitUntil([&] { return PictureWidth() == 16; }, 30000)) << "the picture did not show";
    }
    OxSaveScreenshot(form.get(), QStringLiteral("AnnotationImages"));
}

} // namespace
