/*
 * Drives the document command handler through whole captures and checks what ends up in the
 * repository. Pages written to a temporary site directory are served by a local HTTP server, the
 * handler turns them into items, and the stored archives are parsed by Python's MIME reader, so
 * the handler's output is judged by a separate implementation. Scripted prompter answers stand in
 * for a user, and a fake citation builder records its requests. Several tests drop their item
 * pointers and reopen the repository before looking, so that they see what was stored and not what
 * was in memory.
 */
#include "OxHTMLUtils.h"
#include "OxUCvFileItem.h"
#include "OxUCvServices.h"
#include "OxUDocCmdH.h"
#include "OxUPrompt.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"
#include "support/OxHttpTestServer.h"
#include "support/OxPythonMimeReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

namespace {

// A citation that names what it was given.
class TFakeCitations : public IOxCitationBuilder {
public:
    // The answer carries both the marker id and the text "Cited:", so a test can find the
    // citation's position in the stored page and tie it to the request that caused it.
    QString BuildCitationHtml(const TOxCitationRequest& request) override
    {
        Requests << request;
        return QStringLiteral("<div id=\"%1\">Cited: %2</div>").arg(request.DivId, request.Title);
    }
    // Grows with each request during a test, so last() belongs to the latest clipping that asked
    // for a citation.
    QList<TOxCitationRequest> Requests;
};

// Owns the handler's host and the site directory. The base fixture is set up before the host and
// torn down after it.
class DocCmdHCaptureTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        host = std::make_unique<TOxDocCmdHTestHost>(tmp.filePath(QStringLiteral("tmp")));
        QDir().mkpath(tmp.filePath(QStringLiteral("tmp")));
        QDir().mkpath(Site(QString()));
        citations = std::make_shared<TFakeCitations>();
        // The fixture keeps its own share of the builder so that tests can read Requests while the
        // handler uses the same object.
        Handler().CitationBuilder = citations;
    }
    void TearDown() override
    {
        // The host goes before the base class cleans up, in the reverse order of SetUp.
        host.reset();
        CmdTest::TearDown();
    }

    TOxDocCmdH& Handler() { return host->Handler(); }
    TOxFakeDocForms& Forms() { return host->Forms; }
    // An empty name gives the site directory itself, which SetUp and StartServer rely on.
    QString Site(const QString& name) const { return tmp.filePath(QStringLiteral("site/") + name); }
    // A failed ASSERT leaves this helper alone, not the calling test, which would carry on without
    // the file. The file is closed, and its bytes flushed, when the local QFile goes out of scope.
    void WriteSite(const QString& name, const QByteArray& bytes)
    {
        QFile file(Site(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A page with a picture, a style sheet and an inline frame.
    void WritePage()
    {
        WriteSite(QStringLiteral("page.html"),
            "<html><head><title>Served</title><link rel=\"stylesheet\" href=\"style.css\"></head>"
            "<body><p>Served text</p><img src=\"pic.png\"><iframe src=\"inner.html\"></iframe></body></html>");
        WriteSite(QStringLiteral("style.css"), "p { color: red; }");
        // Just the opening bytes are those of a PNG. The capture has to fetch and store the
        // picture, so its content need not be drawable.
        WriteSite(QStringLiteral("pic.png"), QByteArray("\x89PNG\r\n\x1a\n fake picture"));
        WriteSite(QStringLiteral("inner.html"), "<html><body>Inner frame</body></html>");
    }
    // Arguments passed by the caller are put before the root directory. A server that does not
    // start is recorded as a failure, but the object is still returned, because ASSERT cannot be
    // used in a function that returns a value. The caller must hold the result for as long as
    // pages are to be served.
    std::unique_ptr<TOxHttpTestServer> StartServer(QStringList arguments = {})
    {
        arguments << QStringLiteral("--root") << Site(QString());
        auto server = std::make_unique<TOxHttpTestServer>(arguments);
        EXPECT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        return server;
    }
    // The item's stored archive as python reads it, from the file after a restart.
    TOxPythonMimeMessage StoredArchive(const TOxRQId& itemId)
    {
        // Looked up again by id, not taken from a pointer of the test. If the item is not a file
        // item, an empty message is returned, and so callers assert Read before they touch Parts.
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true));
        EXPECT_TRUE(file);
        if (!file)
            return {};
        EXPECT_TRUE(file->GetIsContentStored());
        EXPECT_EQ(file->GetContentFileExtn(), QStringLiteral("mht"));
        // A captured item holds its content itself; the address it came from belongs in the source
        // URL, and the plain URL must be empty.
        EXPECT_TRUE(file->GetUrl().isEmpty());
        return OxReadMimeWithPython(file->GetContentAsString());
    }

    // Declared before the host, so it is destroyed after it and the directory outlives its user.
    QTemporaryDir tmp;
    std::unique_ptr<TOxDocCmdHTestHost> host;
    std::shared_ptr<TFakeCitations> citations;
};

// Keeps the order of the parts, in which the captured page comes first and its resources follow.
QStringList Locations(const TOxPythonMimeMessage& message)
{
    QStringList locations;
    for (const TOxPythonMimePart& part : message.Parts)
        locations << part.Location;
    return locations;
}

} // namespace

TEST_F(DocCmdHCaptureTest, AServedPageBecomesASnapshotArchiveWithItsResourcesAfterARestart)
{
    WritePage();
    auto server = StartServer();
    const QString url = server->Url(QStringLiteral("/files/page.html"));
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    // The test supplies an address and no page content, so the text found in the archive later
    // must have been fetched from the server.
    Handler().CreateSnapshotItem(Root(DefaultId()), QStringLiteral("Served snapshot"), item, place, QString(),
        QString(), QByteArray(), QStringLiteral("An Author"), url);
    ASSERT_TRUE(item);
    // The id is taken before the pointers are dropped, since it is the one thing that leads back
    // to the item after reopening.
    const TOxRQId itemId = item->GetRQId();
    item.reset();
    place.reset();
    Reopen();

    const TOxPythonMimeMessage archive = StoredArchive(itemId);
    ASSERT_TRUE(archive.Read);
    EXPECT_TRUE(archive.From.contains(QStringLiteral("Saved by"))) << archive.From.toStdString();
    // Four is the page plus its picture, style sheet and inner frame. More parts would be
    // accepted.
    ASSERT_GE(archive.Parts.size(), 4) << Locations(archive).join(u' ').toStdString();
    // The page part does not keep the name page.html: its location ends in CvSnapshot within the
    // same directory. The resources below keep their full server addresses.
    EXPECT_TRUE(archive.Parts[0].Location.endsWith(QStringLiteral("/files/CvSnapshot")))
        << archive.Parts[0].Location.toStdString();
    const QStringList locations = Locations(archive);
    for (const char* resource : { "/files/pic.png", "/files/style.css", "/files/inner.html" })
        EXPECT_TRUE(locations.contains(server->Url(QLatin1String(resource)))) << resource;
    EXPECT_TRUE(archive.Parts[0].Payload.contains("Served text"));
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true));
    EXPECT_EQ(file->GetSourceUrl(), url);
    EXPECT_EQ(file->GetFileCreatedDate(), file->GetFileLastModified());
    // Counting, instead of asking whether the caption is there, also catches a snapshot that was
    // filed twice.
    EXPECT_EQ(ChildCaptions(Root(DefaultId())->GetRQId()).count(QStringLiteral("Served snapshot")), 1);
}

TEST_F(DocCmdHCaptureTest, ClippingsCarryTheirCitationAboveBelowOrNotAtAllAndEachItsOwnMarker)
{
    auto server = StartServer();
    // No article.html is written to the site. The address serves as the source that the clipboard
    // data names and that the citation request must repeat.
    const QString source = server->Url(QStringLiteral("/files/article.html"));
    struct TCase {
        QString Setting;
        bool Citation;
        bool Above;
    };
    // The setting decides both whether a citation is made and where it goes; an empty value means
    // none. The two words are given in different capitalisation and both must be understood.
    const QList<TCase> cases {
        { QStringLiteral("Above"), true, true },
        { QStringLiteral("below"), true, false },
        { QString(), false, false },
    };
    QStringList markers;
    for (const TCase& test : cases) {
        Handler().Settings.SetValue(QStringLiteral("AddCitationToNewlyClippedTopic"), test.Setting);
        const QByteArray fragment = "<p>Clipped words</p><span id=\"oxHighlight12\">marked</span>";
        const QByteArray html = "<html><body><!--StartFragment-->" + fragment + "<!--EndFragment--></body></html>";
        // Offsets count bytes within the html: 12 for the two opening tags and 20 for the start
        // comment put the fragment at 32, and its 58 bytes end it at 90.
        const int start = int(html.indexOf(fragment));
        const QByteArray cf = BuildCfHtml(html, source, start, start + int(fragment.size()));
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        Handler().NewClippingFromHtml(Root(DefaultId()), cf, item, place);
        ASSERT_TRUE(item) << test.Setting.toStdString();
        const TOxPythonMimeMessage archive = StoredArchive(item->GetRQId());
        ASSERT_TRUE(archive.Read);
        ASSERT_FALSE(archive.Parts.isEmpty());
        EXPECT_TRUE(archive.Parts[0].Location.endsWith(QStringLiteral("/files/CvClipping")));
        const QByteArray page = archive.Parts[0].Payload;
        EXPECT_TRUE(page.contains("id=\"COXHIGHLIGHT12\"")) << "highlight ids made inert";
        // indexOf gives -1 for text that is absent, so a value of 0 or more means the citation is
        // present. The clipped words are asserted first, because comparing positions makes sense
        // only once both are known to exist.
        const qsizetype cited = page.indexOf("Cited:");
        const qsizetype words = page.indexOf("Clipped words");
        ASSERT_GE(words, 0);
        EXPECT_EQ(cited >= 0, test.Citation) << test.Setting.toStdString();
        if (test.Citation) {
            EXPECT_EQ(cited < words, test.Above) << page.toStdString();
            // Reached in the two cases with a citation, which is why two markers are expected
            // after the loop.
            markers << citations->Requests.last().DivId;
            EXPECT_TRUE(page.contains(markers.last().toUtf8()));
            EXPECT_EQ(citations->Requests.last().Url, source);
        }
    }
    ASSERT_EQ(markers.size(), 2);
    // Two clippings in one repository must not share a marker, or a reference could not be told to
    // belong to one of them.
    EXPECT_NE(markers[0], markers[1]);
    for (const QString& marker : markers)
        EXPECT_TRUE(marker.startsWith(QStringLiteral("OXREFERENCEID::{"))) << marker.toStdString();
}

TEST_F(DocCmdHCaptureTest, AClippingHoldsOnlyTheDroppedHtmlNeverTheClipboardHeader)
{
    Handler().Settings.SetValue(QStringLiteral("AddCitationToNewlyClippedTopic"), QString());
    const QString source = QStringLiteral("http://127.0.0.1:9/tides/march.html");
    const QByteArray words = "<p>High water at noon.</p>";
    const QByteArray page = "<html><body>" + words + "</body></html>";
    // The words begin at byte 12, after the two opening tags, and end at 38. These offsets go into
    // the second case alone; the first passes the words without a surrounding page.
    const int start = int(page.indexOf(words));
    struct TCase {
        const char* Name;
        QByteArray CfHtml;
    };
    const QList<TCase> cases {
        // What a drop from Firefox or Chromium on this desktop becomes: a header without fragment lines.
        { "plain html from a browser", MakeCfHtml(words, source) },
        { "header with fragment lines", BuildCfHtml(page, source, start, start + int(words.size())) },
    };
    for (const TCase& test : cases) {
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        Handler().NewClippingFromHtml(Root(DefaultId()), test.CfHtml, item, place);
        ASSERT_TRUE(item) << test.Name;
        const TOxPythonMimeMessage archive = StoredArchive(item->GetRQId());
        ASSERT_TRUE(archive.Read) << test.Name;
        ASSERT_FALSE(archive.Parts.isEmpty()) << test.Name;
        const QByteArray stored = archive.Parts[0].Payload;
        // The three strings are header fields of the clipboard format. Finding one in the stored
        // page would mean that header text had been taken for content.
        EXPECT_FALSE(stored.contains("Version:1.0")) << test.Name << ": " << stored.toStdString();
        EXPECT_FALSE(stored.contains("StartHTML:")) << test.Name << ": " << stored.toStdString();
        EXPECT_FALSE(stored.contains("SourceURL:")) << test.Name << ": " << stored.toStdString();
        EXPECT_TRUE(stored.contains("High water at noon.")) << test.Name;
    }
}

TEST_F(DocCmdHCaptureTest, AUtf16DownloadBecomesAnArchiveAndALocalHtmlFileStaysByteForByte)
{
    const QString text = QStringLiteral("<HTML><head><title>Wide</title></head><body>Wide \u00e9t\u00e9</body></HTML>");
    // The length is given explicitly for the two-byte order mark. The text follows as raw 16-bit
    // units, and size() counts units, hence the factor of two for bytes.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteSite(QStringLiteral("wide.bin"), utf16);
    // A lone 0xE9 is é in Latin-1 but not valid UTF-8, so decoding and encoding the file again on
    // its way in would change the bytes and fail the comparison below.
    const QByteArray latin = "<html><body>caf\xe9</body></html>";
    WriteSite(QStringLiteral("local.html"), latin);
    auto server = StartServer();

    struct TCase {
        QString Location;
        bool AllowLocal;
        QString Extension;
    };
    // The served file becomes an mht archive although its name ends in .bin. The local file keeps
    // its html extension and is stored without being turned into an archive.
    const QList<TCase> cases {
        { server->Url(QStringLiteral("/files/wide.bin")), false, QStringLiteral("mht") },
        { Site(QStringLiteral("local.html")), true, QStringLiteral("html") },
    };
    for (const TCase& test : cases) {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QFileInfo(test.Location).fileName(), &place);
        Commit();
        ASSERT_TRUE(Handler().LoadItemContent(item, test.Location, 2, QByteArray(), test.AllowLocal));
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(item->GetRQId(), true));
        EXPECT_EQ(file->GetContentFileExtn(), test.Extension) << test.Location.toStdString();
        EXPECT_EQ(file->GetSourceUrl(), test.Location);
        if (test.Extension == QLatin1String("mht")) {
            const TOxPythonMimeMessage archive = OxReadMimeWithPython(file->GetContentAsString());
            ASSERT_TRUE(archive.Read);
            ASSERT_FALSE(archive.Parts.isEmpty());
            // The page was served as UTF-16 but must read correctly as UTF-8 here, so the accented
            // letters show whether it was converted properly.
            EXPECT_TRUE(QString::fromUtf8(archive.Parts[0].Payload).contains(QStringLiteral("Wide \u00e9t\u00e9")));
        } else {
            EXPECT_EQ(file->GetContentAsString(), latin);
        }
    }
}

// Neither call with a local address passes the argument that permits local files, and its default
// must refuse them.
TEST_F(DocCmdHCaptureTest, ALocalPathIsReadOnlyWhenTheCallerChoseIt)
{
    WriteSite(QStringLiteral("secret.txt"), "private");
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Named"), &place);
    Commit();
    for (const QString& location :
        { Site(QStringLiteral("secret.txt")), QStringLiteral("file://") + Site(QStringLiteral("secret.txt")) })
        EXPECT_EQ(ErrorCodeOf([&] { Handler().LoadItemContent(item, location, 0, QByteArray()); }), 102);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(item->GetRQId(), true));
    // Both refusals must come before anything is written to the item.
    EXPECT_FALSE(file->GetIsContentStored());
    // A web address is permitted but nothing is expected to answer on that port, so the code is
    // 400. The two codes tell a refused location from a failed load.
    EXPECT_EQ(ErrorCodeOf(
                  [&] { Handler().LoadItemContent(item, QStringLiteral("http://127.0.0.1:1/none"), 0, QByteArray()); }),
        400);
}

TEST_F(DocCmdHCaptureTest, AbortAtAMissingPictureLeavesNoNewItemAndAnOldReferenceItsAddress)
{
    WriteSite(QStringLiteral("broken.html"),
        "<html><head><title>Broken</title></head><body><img src=\"missing.png\"><p>text</p></body></html>");
    auto server = StartServer();
    const QString url = server->Url(QStringLiteral("/files/broken.html"));

    // One answer for the one missing picture. Abort must give up the whole capture, not just that
    // picture.
    prompter.Answers = { mrAbort };
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    Handler().CreateSnapshotItem(
        Root(DefaultId()), QStringLiteral("Broken snapshot"), item, place, QString(), QString(), QByteArray(), {}, url);
    EXPECT_FALSE(item);
    EXPECT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages.value(0).contains(server->Url(QStringLiteral("/files/missing.png"))));
    // Committing after the abort shows that no half-made item was left pending to be saved.
    Commit();
    EXPECT_FALSE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Broken snapshot")));

    std::shared_ptr<IOxCvRelationship> refPlace;
    auto reference = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Reference"), &refPlace);
    // This item is a plain reference: it has an address and no stored content. An aborted capture
    // must leave it in that state.
    std::dynamic_pointer_cast<IOxCvFileItem>(reference)->SetUrl(url);
    Commit();
    prompter.Answers = { mrAbort };
    // The question from the first half is cleared away before the second load.
    prompter.Messages.clear();
    // An abort by the user is reported as false and not raised as an error.
    EXPECT_FALSE(Handler().LoadItemContent(reference, url, 2, QByteArray()));
    const TOxRQId referenceId = reference->GetRQId();
    reference.reset();
    Reopen();
    auto kept = std::dynamic_pointer_cast<IOxCvFileItem>(Item(referenceId, true));
    EXPECT_EQ(kept->GetUrl(), url);
    EXPECT_FALSE(kept->GetIsContentStored());
    EXPECT_TRUE(kept->GetContentAsString().isEmpty());
}

TEST_F(DocCmdHCaptureTest, IgnoreSkipsOnePictureAndAllTheRest)
{
    WriteSite(QStringLiteral("two.html"),
        "<html><body><img src=\"gone1.png\"><img src=\"gone2.png\"><img src=\"gone3.png\"></body></html>");
    auto server = StartServer();
    // The first answer covers gone1.png alone. The second, given for gone2.png, covers it and what
    // follows, so gone3.png is skipped without a third question.
    prompter.Answers = { mrIgnore, mrAll };
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> place;
    Handler().CreateSnapshotItem(Root(DefaultId()), QStringLiteral("Gaps"), item, place, QString(), QString(),
        QByteArray(), {}, server->Url(QStringLiteral("/files/two.html")));
    EXPECT_TRUE(item);
    EXPECT_EQ(prompter.Messages.size(), 2) << "All asks no more";
}

TEST_F(DocCmdHCaptureTest, CredentialsGoOnlyAfterTheChallengeAndNeverToARedirectsHost)
{
    WriteSite(QStringLiteral("doc.txt"), "protected");
    auto server = StartServer({ QStringLiteral("--auth"), QStringLiteral("user:secret") });
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Protected"), &place);
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
    // The credentials are stored on the item. The handler takes them from there, as
    // LoadItemContent is given none.
    file->SetAuthUserName(QStringLiteral("user"));
    file->SetAuthPassword(QStringLiteral("secret"));
    Commit();
    ASSERT_TRUE(Handler().LoadItemContent(item, server->Url(QStringLiteral("/files/doc.txt")), 0, QByteArray()));
    EXPECT_EQ(file->GetContentAsString(), QByteArray("protected"));
    QStringList requests = server->Requests(2);
    ASSERT_GE(requests.size(), 2);
    // One load makes two requests: the first goes out without credentials, and they are sent once
    // the server has asked for them.
    EXPECT_TRUE(requests[0].contains(QStringLiteral("auth=none"))) << requests[0].toStdString();
    EXPECT_TRUE(requests[1].contains(QStringLiteral("auth=ok"))) << requests[1].toStdString();

    // The redirect leads to the same file under the host name localhost. The credentials were
    // meant for the first host, so the protected file cannot be read there and the load ends with
    // 400.
    EXPECT_EQ(ErrorCodeOf([&] {
        Handler().LoadItemContent(item, server->Url(QStringLiteral("/redirect/files/doc.txt")), 0, QByteArray());
    }),
        400);
    // Log lines that name localhost are the ones made after the redirect; those must show no
    // credentials even though the item has them.
    for (const QString& line : server->Requests())
        if (line.contains(QStringLiteral(" localhost:")))
            EXPECT_TRUE(line.contains(QStringLiteral("auth=none"))) << line.toStdString();
}

TEST_F(DocCmdHCaptureTest, NeutralisedHighlightIdsTakeTheFirstFormFoundAhead)
{
    // A match is rewritten to a lower-case "span id=" and an upper-case id with a C in front;
    // number and quote style are kept. In the third case the search goes straight to the unquoted
    // span and continues behind it, so the earlier quoted one stays as it was.
    const QList<std::pair<QString, QString>> cases {
        { QStringLiteral("<SPAN ID=\"oxhighlight7\">"), QStringLiteral("<span id=\"COXHIGHLIGHT7\">") },
        { QStringLiteral("<span id=OXHIGHLIGHT1><span id='OXHIGHLIGHT2'>"),
            QStringLiteral("<span id=COXHIGHLIGHT1><span id='COXHIGHLIGHT2'>") },
        // The unquoted form is sought first, even when a quoted one comes earlier.
        { QStringLiteral("<span id=\"OXHIGHLIGHT1\"><span id=OXHIGHLIGHT2>"),
            QStringLiteral("<span id=\"OXHIGHLIGHT1\"><span id=COXHIGHLIGHT2>") },
        { QStringLiteral("<span id=\"other\">"), QStringLiteral("<span id=\"other\">") },
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(TOxDocCmdH::NeutraliseHighlightIds(html), expected) << html.toStdString();
}

TEST_F(DocCmdHCaptureTest, NewItemsTakeTheBrowsingFlagsOfAFileParent)
{
    std::shared_ptr<IOxCvRelationship> place;
    auto parent = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Parent page"), &place);
    auto parentFile = std::dynamic_pointer_cast<IOxCvFileItem>(parent);
    // The four values are the opposite of those expected under the root in the second case, so an
    // inherited flag cannot be mistaken for a default.
    parentFile->SetPopupsEnabled(true);
    parentFile->SetPopupsApplyLinks(true);
    parentFile->SetFlashAnimEnabled(false);
    parentFile->SetOpenInNewTab(true);
    Commit();
    struct TCase {
        IOxCvItemPtr Parent;
        bool Popups, Links, Flash, NewTab;
    };
    for (const TCase& test :
        { TCase { parent, true, true, false, true }, TCase { Root(DefaultId()), false, false, true, false } }) {
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> made;
        // Names under .invalid are reserved and do not resolve, so the test does not depend on any
        // outside host.
        Handler().CreateFileItem(
            test.Parent, QStringLiteral("Child"), item, made, 0, QStringLiteral("http://a.invalid/"));
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        EXPECT_EQ(file->GetPopupsEnabled(), test.Popups);
        EXPECT_EQ(file->GetPopupsApplyLinks(), test.Links);
        EXPECT_EQ(file->GetFlashAnimEnabled(), test.Flash);
        EXPECT_EQ(file->GetOpenInNewTab(), test.NewTab);
        EXPECT_EQ(file->GetResolvedUrl(), file->GetUrl());
    }
}

TEST_F(DocCmdHCaptureTest, AWorkerThreadCapturesInItsOwnContextWithoutAQuestion)
{
    WriteSite(QStringLiteral("queued.html"),
        "<html><head><title>Queued</title></head><body><img src=\"absent.png\"><p>Queued text</p></body></html>");
    auto server = StartServer();
    std::shared_ptr<IOxCvRelationship> place;
    auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Queued"), &place);
    Commit();
    // The id is what crosses to the worker, not the item: the thread must find its own instance in
    // its own context.
    const TOxRQId itemId = item->GetRQId();
    const QString url = server->Url(QStringLiteral("/files/queued.html"));
    bool stored = false;
    // Capturing by reference is sound because the thread is joined before any of the locals go out
    // of scope.
    std::thread worker([&] {
        TOxAllRepositoriesContext* context = controller->GetThreadContext();
        auto own = FindItemInContext(context, itemId);
        // If the item is not found or belongs to another context, nothing is loaded and stored
        // stays false, which fails the check after the join.
        if (own && own->GetAllReposContext() == context)
            stored = Handler().LoadItemContent(own, url, 2, QByteArray());
        // The item belongs to the thread's context, so it is let go before that context is
        // released.
        own.reset();
        controller->ReleaseThreadContext();
    });
    // Joining first makes the worker's write to stored visible here and ends its work on the
    // repository before the archive is read.
    worker.join();
    EXPECT_TRUE(stored);
    // absent.png is missing, which on the main thread would bring up a question. The worker must
    // skip it silently, show no progress form and still store the page.
    EXPECT_TRUE(prompter.Messages.isEmpty()) << "no question off the UI thread";
    EXPECT_EQ(Forms().ProgressRuns, 0);
    const TOxPythonMimeMessage archive = StoredArchive(itemId);
    ASSERT_TRUE(archive.Read);
    ASSERT_FALSE(archive.Parts.isEmpty());
    EXPECT_TRUE(archive.Parts[0].Payload.contains("Queued text"));
}
