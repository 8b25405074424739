/*
 * Captures a small HTML message with one attachment into a test repository and shows it in the
 * e-mail view. A single long test follows that view through its life: header rows, body, link,
 * saving, opening the attachment and closing. The steps share one view and build on each other, so
 * their order matters. A local HTTP server acts as the outside source that the body refers to, and
 * callbacks and a shell hook catch what would otherwise leave the view.
 */
#include "OxFormEmail.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUCvEmailItem.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCreators.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FormEmailTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        InstallCaptureServices();
    }

    // Parses the message as an .eml file under the root of the default repository and commits it.
    // The view is given only the id of the returned relationship, so it works from the stored item
    // and not from these bytes.
    std::shared_ptr<IOxCvRelationship> Capture(const QByteArray& message)
    {
        TOxMemoryStream stream;
        stream.WriteBuffer(message);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(Root(DefaultId()), QStringLiteral("view.eml"), item, relationship, stream);
        Commit();
        return relationship;
    }

    // Builds a multipart message whose HTML part names windows-1251 both in its own header and in
    // the meta tag. The Russian text is encoded to match, because plain UTF-8 bytes would
    // contradict both. There is no Date and no Bcc header, which the test relies on.
    static QByteArray Message(const QString& imageUrl)
    {
        const QByteArray html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                "charset=windows-1251\"><title>t</title></head><body><p id=\"text\">"
            + EncodeCharset(QStringLiteral("Привет, мир"), QStringLiteral("windows-1251")) + "</p><img src=\""
            + imageUrl.toUtf8() + "\"><a id=\"link\" href=\"http://example.org/away\">away</a></body></html>";
        return "Subject: Viewed\r\nFrom: a@x.org\r\nTo: b@x.org\r\nImportance: normal\r\n"
               "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
               "Content-Type: text/html; charset=windows-1251\r\n\r\n"
            + html
            + "\r\n--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n"
              "attached\r\n--B--\r\n";
    }
};

TEST_F(FormEmailTest, ShowsHeaderRowsAndABodyThatLoadsNothingFromElsewhere)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    const QString image = server.Url(QStringLiteral("/files/body.png"));
    const auto relationship = Capture(Message(image));

    std::unique_ptr<TFormEmail> view(TFormOxBase::Create<TFormEmail>());
    QStringList requested;
    view->OnRequestNavigate = [&requested](const QUrl& url) { requested.append(url.toString()); };
    bool complete = false;
    // Set before ShowEmail, so that the completion cannot be missed.
    view->OnDocumentComplete = [&complete](TFormEmail*) { complete = true; };
    view->resize(800, 600);
    view->show();
    view->ShowEmail(relationship->GetRQId());
    const QUrl page = QUrl::fromLocalFile(view->BodyFile());
    // Both conditions are needed: the flag says only that some document finished, the address says
    // that it is the body file.
    ASSERT_TRUE(OxWaitUntil([&] { return complete && view->Browser()->LocationUrl() == page; }, 60000));

    EXPECT_TRUE(view->Row(ehrFrom)->isVisible());
    EXPECT_TRUE(view->Row(ehrSubject)->isVisible());
    EXPECT_FALSE(view->Row(ehrBCC)->isVisible());
    // The message does carry an Importance header, but with the value "normal", and that gets no
    // row.
    EXPECT_FALSE(view->Row(ehrImportance)->isVisible());
    EXPECT_TRUE(view->Row(ehrAttachments)->isVisible());
    // The row stays visible in text even though the message has no Date header to fill it.
    EXPECT_EQ(view->RowText(ehrSent), QStringLiteral("Unknown"));
    EXPECT_EQ(view->Attachments()->count(), 1);
    EXPECT_TRUE(view->Attachments()->item(0)->text().startsWith(QStringLiteral("a.txt (")));
    EXPECT_EQ(view->Row(ehrAttachments)->height(), 26);

    // The Windows-1251 body shows right.
    EXPECT_EQ(
        OxRunInAgentWorld(*view->Browser(), QStringLiteral("document.getElementById('text').textContent")).toString(),
        QStringLiteral("Привет, мир"));
    OxSaveScreenshot(view.get(), QStringLiteral("email-view"));
    // The picture the body names on the loopback server is never asked for.
    EXPECT_TRUE(server.Requests(0, 2000).filter(QStringLiteral("/files/body.png")).isEmpty());

    // A link leaves the view through the navigation request.
    view->Browser()->Navigate(QUrl(QStringLiteral("http://example.org/away")));
    ASSERT_TRUE(OxWaitUntil([&] { return !requested.isEmpty(); }, 30000));
    // Exactly one entry also shows that loading the body file itself was not reported as a
    // navigation request.
    EXPECT_EQ(requested, QStringList { QStringLiteral("http://example.org/away") });

    // Saving: by the extension, in any case.
    QTemporaryDir out;
    // Upper-case extensions on purpose: each must still choose its format, text here and HTML
    // below.
    view->SaveAs(out.filePath(QStringLiteral("X.TXT")));
    view->SaveAs(out.filePath(QStringLiteral("X.HTML")));
    QFile text(out.filePath(QStringLiteral("X.TXT")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(text.readAll());
    // The text form starts with the header rows, each a caption, a tab and the value, ended by CR
    // LF.
    EXPECT_TRUE(saved.startsWith(QStringLiteral("From\ta@x.org\r\n"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("Attachments\ta.txt"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("Привет, мир"))) << saved.toStdString();
    QFile html(out.filePath(QStringLiteral("X.HTML")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    // The body came in as windows-1251, so the saved page has to declare the new encoding instead
    // of the old one.
    EXPECT_TRUE(html.readAll().contains("charset=utf-8"));

    // The attachment opens with the desktop from a read-only copy; a failed
    // open says so.
    QStringList opened;
    bool shellAnswer = true;
    // Takes the place of the desktop's own opening. It holds references to opened and shellAnswer,
    // so changing shellAnswer later changes its answer, and it has to be removed before these
    // locals go out of scope.
    SetShellOpenHook([&](const QString& target) {
        opened.append(target);
        return shellAnswer;
    });
    QStringList shownErrors;
    view->OnShowError = [&shownErrors](const QString& text) { shownErrors.append(text); };
    // OpenAttachment works on the selected entry of the list.
    view->Attachments()->item(0)->setSelected(true);
    ASSERT_TRUE(view->OpenAttachment());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QFileInfo(opened.first()).fileName(), QStringLiteral("a.txt"));
    QFile attachment(opened.first());
    ASSERT_TRUE(attachment.open(QIODevice::ReadOnly));
    // The line break before the closing boundary belongs to the boundary in MIME, so the content
    // is the bare word.
    EXPECT_EQ(attachment.readAll(), "attached");
    // The mask covers both bits: the owner may neither write to the copy nor execute it.
    EXPECT_FALSE(attachment.permissions() & (QFile::WriteOwner | QFile::ExeOwner));
    shellAnswer = false;
    EXPECT_FALSE(view->OpenAttachment());
    EXPECT_EQ(shownErrors, QStringList { QStringLiteral("Could not find an application to open this file.") });
    SetShellOpenHook({});

    // Closing deletes the body file.
    const QString body = view->BodyFile();
    EXPECT_TRUE(QFile::exists(body));
    view->close();
    EXPECT_FALSE(QFile::exists(body));
}

} // namespace
