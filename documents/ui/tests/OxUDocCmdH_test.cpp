/*
 * Checks which file items the document handler opens, and that a captured page is shown from its
 * stored archive while working offline. The archive is built in memory, saved in a file item and
 * opened through its relationship, and the text read from the browser is compared with the text
 * put in. The second test covers refusals: an item with neither address nor content, and a second
 * handler next to a living one.
 */
#include "OxBrowserView.h"
#include "OxDocForms.h"
#include "OxFormBrowser.h"
#include "OxTestSupport.h"
#include "OxUCvFileItem.h"
#include "OxUDocCmdH.h"
#include "OxUWorkOffline.h"
#include "support/OxCmdTestSupport.h"

#include <QTest>

namespace {

// A page archive as the capture writes it: CR LF lines, the page and a
// picture whose address is out on the network.
QByteArray CapturedArchive()
{
    // The empty strings become the blank lines that end the message's and the part's headers, and
    // the last one ends the text with a line break. A delimiter line is the boundary with two
    // dashes in front, so "----=_Part_1" appears as "------=_Part_1", and the closing one has two
    // more dashes behind.
    const QStringList lines {
        QStringLiteral("From: <Saved by Corvelle>"),
        QStringLiteral("Subject: Offline Page"),
        QStringLiteral("MIME-Version: 1.0"),
        QStringLiteral("Content-Type: multipart/related; type=\"text/html\"; boundary=\"----=_Part_1\""),
        QString(),
        QStringLiteral("------=_Part_1"),
        QStringLiteral("Content-Type: text/html; charset=\"utf-8\""),
        QStringLiteral("Content-Transfer-Encoding: 8bit"),
        QStringLiteral("Content-Location: http://capture.invalid/page.html"),
        QString(),
        QStringLiteral("<html><head><title>Offline Page</title></head><body><p>Kept in the repository</p>"
                       "<img src=\"http://capture.invalid/remote.png\"></body></html>"),
        QStringLiteral("------=_Part_1--"),
        QString(),
    };
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

class DocCmdHTest : public CmdTest {
protected:
    void SetUp() override
    {
        // The engine refuses to start as root with its sandbox.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        CmdTest::SetUp();
        OxInstallDocForms();
    }
};

} // namespace

TEST_F(DocCmdHTest, ACapturedPageItemOpensOfflineInABrowserPage)
{
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Captured"), &place);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    // Names under .invalid are reserved and never resolve, so the page can't come from the
    // network.
    file->SetUrl(QStringLiteral("http://capture.invalid/page.html"));
    file->SetContentFromString(CapturedArchive());
    file->SetContentFileExtn(QStringLiteral("mht"));
    file->SetIsContentStored(true);
    Commit();

    TOxDocCmdH handler;
    auto stored = FindRelship(place->GetRQId(), true);
    ASSERT_TRUE(handler.CanOpenItem(stored, olocDefault, olmDefault, omodDefault));
    SetWorkingOffline(true);
    handler.OpenItem(stored, olocDefault, olmDefault, omodDefault);
    TFormBrowser* page = OxFormOf(handler.ActiveBrowserPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Relship(), place->GetRQId());
    QString text;
    const bool shown = OxWaitUntil(
        [&] {
            if (page->BrowserView()->IsLoading() || page->BrowserView()->Title() != QStringLiteral("Offline Page"))
                return false;
            // The text comes through a callback, so the inner wait gives it 2 seconds. If it is
            // still empty the outer wait asks again, for up to 60 seconds.
            page->BrowserView()->PageText([&text](const QString& shownText) { text = shownText; });
            return OxWaitUntil([&] { return !text.isEmpty(); }, 2000);
        },
        60000);
    // Switched back before the next assertion, which would leave the test at once if the page was
    // not shown.
    SetWorkingOffline(false);
    ASSERT_TRUE(shown) << page->BrowserView()->Title().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Kept in the repository"))) << text.toStdString();
    // Shown from a file, the page stands under its item's own address.
    EXPECT_TRUE(page->ShownUrl().startsWith(QStringLiteral("file://")));
    EXPECT_FALSE(page->PageUrl().startsWith(QStringLiteral("file://"))) << page->PageUrl().toStdString();
}

TEST_F(DocCmdHTest, AFileItemWithoutAddressOrContentDoesNotOpen)
{
    std::shared_ptr<IOxCvRelationship> place;
    NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Empty"), &place);
    NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Note"));
    Commit();
    TOxDocCmdH handler;
    EXPECT_FALSE(handler.CanOpenItem(FindRelship(place->GetRQId()), olocDefault, olmDefault, omodDefault));
    // The handler above is still alive, and making another beside it must fail with error code 3.
    EXPECT_EQ(ErrorCodeOf([] { TOxDocCmdH second; }), 3);
}
