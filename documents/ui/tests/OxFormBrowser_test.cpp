/*
 * Drives a live browser page against a loopback HTTP server, and checks both what the page object
 * reports and what ends up in the stored file items. A test usually writes its HTML with Served,
 * which returns the address, and wraps the call that starts the load in Show, which tells whether
 * the page came up. Tests about an item create it, set its fields, commit it and hand its relship
 * to the page before navigating, because the login, the Flash rule and the metadata all depend on
 * that link. Checks inside the document run as scripts in the agent world through the page's host.
 */
#include "OxBrowserHost.h"
#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxTestSupport.h"
#include "OxUCvFileItem.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUToolsPath.h"
#include "support/OxBrowserPageTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QWebEngineView>

namespace {

// A shown browser page over real items and the loopback server.
class FormBrowserTest : public BrowserPageTest { };

// The link is a 400 by 300 block in a body without margin, so the click at (100, 100) surely lands
// on it. The page must hand the address to OnNewPage and stay where it is, with the click not
// counted as a blocked popup.
TEST_F(FormBrowserTest, CtrlAndShiftClicksAskForNewPagesAndThePageStays)
{
    const QString target = Served(QStringLiteral("target.html"), "<html><body>target</body></html>");
    const QString start = Served(QStringLiteral("start.html"),
        "<html><body style='margin:0'><a href='target.html' style='display:block;width:400px;height:300px'>"
        "link</a></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(start); }));
    struct Case {
        Qt::KeyboardModifier Modifier;
        bool Background;
    };
    // Ctrl asks for a background page and Shift for one in front. Both rounds use the same loaded
    // page, which works because the first click must not navigate away.
    for (const Case& c : { Case { Qt::ControlModifier, true }, Case { Qt::ShiftModifier, false } }) {
        QList<std::pair<QUrl, bool>> asked;
        page->OnNewPage = [&asked](TFormBrowser*, const QUrl& url, bool background) {
            asked.append({ url, background });
        };
        QWidget* input = page->Host()->View()->focusProxy();
        // The engine takes input once its first frame is up.
        for (int clicks = 0; clicks < 6 && asked.isEmpty(); ++clicks) {
            // A click sent too early is lost without a sign, so it is repeated up to six times
            // with five seconds to answer each. A late answer can leave more than one entry in the
            // list, which is why only the first is checked.
            QTest::mouseClick(input, Qt::LeftButton, c.Modifier, QPoint(100, 100));
            OxWaitUntil([&] { return !asked.isEmpty(); }, 5000);
        }
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.first().first.toString(), target);
        EXPECT_EQ(asked.first().second, c.Background);
        EXPECT_EQ(page->PageUrl(), start);
        EXPECT_FALSE(page->PopupBlocked());
    }
}

TEST_F(FormBrowserTest, HistoryKeepsEight)
{
    // Loads P0 to P9 one after another. Each load must finish before the next begins, or a page
    // might never get into the history with its title.
    for (int i = 0; i < 10; ++i) {
        const QString url = Served(QStringLiteral("p%1.html").arg(i),
            QStringLiteral("<html><head><title>P%1</title></head><body>%1</body></html>").arg(i).toUtf8());
        ASSERT_TRUE(Show([&] { page->NavigateTo(url); })) << i;
    }
    // The current page P9 is not part of the back list. That leaves nine earlier pages, P0 to P8,
    // for eight places, so the size proves the limit, and P8 in front proves that the newest comes
    // first.
    const QStringList back = page->GetHistoryList(true);
    ASSERT_EQ(back.size(), 8);
    EXPECT_EQ(back.first(), QStringLiteral("P8"));
    EXPECT_EQ(page->History().size(), 8);
    EXPECT_TRUE(page->GetHistoryList(false).isEmpty());
    EXPECT_EQ(page->PageTitle(), QStringLiteral("P9"));
}

TEST_F(FormBrowserTest, ALoginGetsTheItemsCredentials)
{
    // The server that asks for a login has to be in place before Served is called, since the
    // address it returns must lead to this server's port.
    server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), site.path(), QStringLiteral("--auth"), QStringLiteral("ann:secret") });
    ASSERT_TRUE(server->IsRunning());
    const QString url = Served(QStringLiteral("private.html"), "<html><body>behind the login</body></html>");
    TOxRQId relship;
    auto file = NewFileItem(url, &relship);
    file->SetAuthRequired(true);
    file->SetAuthUserName(QStringLiteral("ann"));
    file->SetAuthPassword(QStringLiteral("secret"));
    // The item has to be committed before the page gets its relship, so that the login finds the
    // stored name and password.
    Commit();

    TOxNetCredentialsMgr credentials;
    QStringList offered;
    // Stands in for the login dialog. It notes the user name it was handed and confirms without
    // filling anything in, so the login can only succeed if the item's name and password were put
    // there beforehand.
    credentials.SetOnPromptForCredentials([&offered](TOxNetCredentialsMgr*, TOxNCAuthTargetType, const QString& asked,
                                              QString& userName, QString&, bool, bool&, QObject*, bool& confirmed) {
        offered << asked + QLatin1Char(' ') + userName;
        confirmed = true;
    });
    page->SetRelship(relship);
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    EXPECT_TRUE(Text().contains(QStringLiteral("behind the login"))) << Text().toStdString();
    ASSERT_FALSE(offered.isEmpty());
    // Each entry is the asked target, a space and the user name, so an item's name shows up as the
    // ending " ann".
    EXPECT_TRUE(offered.first().endsWith(QStringLiteral(" ann"))) << offered.first().toStdString();

    // The same item's page asking another port: its credentials stay home.
    TOxHttpTestServer other(
        QStringList { QStringLiteral("--root"), site.path(), QStringLiteral("--auth"), QStringLiteral("ann:secret") });
    // Both servers share the root folder and the login, so the port is the only difference between
    // the two requests.
    ASSERT_TRUE(other.IsRunning());
    offered.clear();
    // Given again before the second navigation, so that an empty user name cannot be explained by
    // a page that has no item.
    page->SetRelship(relship);
    ASSERT_TRUE(Show([&] { page->NavigateTo(other.Url(QStringLiteral("/files/private.html"))); }));
    ASSERT_FALSE(offered.isEmpty());
    // An entry ending in the bare space means that the prompt came with an empty user name: the
    // item's credentials were not offered to the other port.
    EXPECT_TRUE(offered.first().endsWith(QLatin1Char(' '))) << offered.first().toStdString();
}

TEST_F(FormBrowserTest, ALoadFailingRightAfterALoginIsTriedOnceMore)
{
    server = std::make_unique<TOxHttpTestServer>(
        QStringList { QStringLiteral("--root"), site.path(), QStringLiteral("--auth"), QStringLiteral("ann:secret") });
    ASSERT_TRUE(server->IsRunning());
    Served(QStringLiteral("private.html"), "<html><body>behind the login</body></html>");
    // The first answer past the login fails, the next one serves the page.
    const QString flaky = server->Url(QStringLiteral("/once/503/files/private.html"));
    TOxRQId relship;
    auto file = NewFileItem(flaky, &relship);
    // The stored password is wrong on purpose. The prompt then has to supply the right one, which
    // makes it possible to see whether the new password is written back to the item.
    file->SetAuthUserName(QStringLiteral("ann"));
    file->SetAuthPassword(QStringLiteral("outdated"));
    Commit();
    const TOxRQId itemId = std::dynamic_pointer_cast<IOxCvItem>(file)->GetRQId();

    TOxNetCredentialsMgr credentials;
    int prompts = 0;
    credentials.SetOnPromptForCredentials(
        [&prompts](TOxNetCredentialsMgr*, TOxNCAuthTargetType, const QString&, QString& userName, QString& password,
            bool, bool&, QObject*, bool& confirmed) {
            ++prompts;
            userName = QStringLiteral("ann");
            password = QStringLiteral("secret");
            confirmed = true;
        });
    // Counts the logged requests for a path that carried a valid login. Requests turned down for
    // want of one are left out, so the number is that of real tries at the page.
    const auto loggedIn = [](TOxHttpTestServer& at, const QString& path) {
        return at.Requests().filter(path + QStringLiteral(" auth=ok")).size();
    };
    page->SetRelship(relship);
    // The first answer after the login is an error, so the wait is for the text of the page and
    // not for the first load to end.
    page->NavigateTo(flaky);
    ASSERT_TRUE(OxWaitUntil([&] { return Text().contains(QStringLiteral("behind the login")); }, 60000))
        << server->Requests().join(u'\n').toStdString();
    // One request got the 503 and the second got the page. A single prompt for both shows that the
    // repeated load uses the login already given.
    EXPECT_EQ(loggedIn(*server, QStringLiteral("/once/503/files/private.html")), 2);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(page->ItemId(), itemId) << "the page again, with its item";
    // The changed password went into the item.
    EXPECT_EQ(
        std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true))->GetAuthPassword(), QStringLiteral("secret"));

    // A page that keeps failing is tried once, then its error shows (a
    // server of its own, whose login the engine does not know yet).
    TOxHttpTestServer other(
        QStringList { QStringLiteral("--root"), site.path(), QStringLiteral("--auth"), QStringLiteral("ann:secret") });
    ASSERT_TRUE(other.IsRunning());
    // No item this time, so the retry is shown not to depend on one.
    page->SetRelship({});
    page->NavigateTo(other.Url(QStringLiteral("/status/503")));
    ASSERT_TRUE(OxWaitUntil([&] { return loggedIn(other, QStringLiteral("/status/503")) >= 2; }, 60000))
        << other.Requests().join(u'\n').toStdString();
    // The wait above ends as soon as the second request is logged. The extra time gives a wrong
    // third try the chance to arrive before the exact count is checked.
    QTest::qWait(1500);
    EXPECT_EQ(loggedIn(other, QStringLiteral("/status/503")), 2);
    // The counter runs on from the first half: one prompt for the first server and one for this
    // one make two.
    EXPECT_EQ(prompts, 2);
}

TEST_F(FormBrowserTest, APageThatTellsNoSizeKeepsTheItems)
{
    const QString url = Served(QStringLiteral("meta.html"),
        "<html><head><meta name='author' content='Ann Author'></head><body>sized elsewhere</body></html>");
    TOxRQId relship;
    auto file = NewFileItem(url, &relship);
    // The size and date are set to values the served page could not yield by chance, so finding
    // them again later means that they were left alone.
    file->SetFileSize(1234);
    file->SetFileLastModified(TOxDateTime(45000.5));
    Commit();
    const TOxRQId itemId = std::dynamic_pointer_cast<IOxCvItem>(file)->GetRQId();
    page->SetRelship(relship);
    ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
    // The author comes from the page; size and date are not told by it.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The item is fetched afresh on each poll. Once the author has arrived, the page's
            // data has been written to the item, and only then does it mean something that size
            // and date are unchanged.
            return std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true))->GetAuthor()
                == QStringLiteral("Ann Author");
        },
        20000));
    auto stored = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true));
    EXPECT_EQ(stored->GetFileSize(), 1234);
    EXPECT_EQ(stored->GetFileLastModified(), TOxDateTime(45000.5));
    EXPECT_EQ(page->MetaAuthor(), QStringLiteral("Ann Author"));
}

TEST_F(FormBrowserTest, AnArchiveWithBareLineFeedsShows)
{
    QByteArray archive = OxTestArchive(
        { { QStringLiteral("http://capture.invalid/lf.html"), QStringLiteral("text/html; charset=utf-8"),
            "<html><head><title>LF page</title></head><body><p>bare line feeds</p></body></html>" } });
    // Turns every CRLF of the archive into a lone LF, in the headers and around the part
    // boundaries as well as in the HTML.
    archive.replace("\r\n", "\n");
    const QString path = QDir(GetTmpDir()).filePath(QStringLiteral("lf.mht"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
    file.close();
    ASSERT_TRUE(Show([&] { page->ShowArchive(path); }));
    EXPECT_TRUE(Text().contains(QStringLiteral("bare line feeds"))) << Text().toStdString();
    if (const QString shots = qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR"); !shots.isEmpty())
        page->grab().save(QDir(shots).filePath(QStringLiteral("browser-page.png")));
}

TEST_F(FormBrowserTest, ClosingKeepsAWorkingFileAndTakesBackATemporaryOne)
{
    const QByteArray first = OxTestArchive({ { QStringLiteral("http://capture.invalid/a.html"),
        QStringLiteral("text/html"), "<html><body>first</body></html>" } });
    const QByteArray changed = OxTestArchive({ { QStringLiteral("http://capture.invalid/a.html"),
        QStringLiteral("text/html"), "<html><body>changed outside</body></html>" } });
    struct Case {
        const char* Name;
        bool Temporary;
        bool Change;
        bool FileStays;
        QByteArray ItemHolds;
    };
    // Covers who owns the file. A working file outlives the page and its outside change stays out
    // of the item; a temporary file is removed at closing, and its content goes into the item only
    // if it was changed in the meantime.
    const QList<Case> cases {
        { "working file", false, true, true, first },
        { "temporary, unchanged", true, false, false, first },
        { "temporary, changed", true, true, false, changed },
    };
    for (const Case& c : cases) {
        TOxRQId relship;
        auto file = NewFileItem(QString(), &relship);
        file->SetContentFromString(first);
        file->SetContentFileExtn(QStringLiteral("mht"));
        file->SetIsContentStored(true);
        Commit();
        const TOxRQId itemId = std::dynamic_pointer_cast<IOxCvItem>(file)->GetRQId();
        const QString path = QDir(GetTmpDir()).filePath(QStringLiteral("shown %1.mht").arg(items));
        file->SaveContentToFile(path);
        page->SetRelship(relship);
        ASSERT_TRUE(Show([&] { page->ShowArchive(path, c.Temporary); })) << c.Name;
        // The file is rewritten while the page shows it, as another program would do.
        if (c.Change) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(changed);
            out.close();
            // Opened again for reading and writing, which keeps the new content, because the file
            // time can only be set on an open file. A minute in the future makes the change
            // visible even where file times are coarse.
            ASSERT_TRUE(out.open(QIODevice::ReadWrite));
            out.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
        }
        page->ClosePage();
        // The state is read after ClosePage has returned, so both the removal of the file and the
        // write to the item must be done by then.
        EXPECT_EQ(QFile::exists(path), c.FileStays) << c.Name;
        EXPECT_EQ(std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true))->GetContentAsString(), c.ItemHolds)
            << c.Name;
        // Clears away the working file that closing rightly leaves behind.
        QFile::remove(path);
    }
}

} // namespace

namespace {

// A local picture path goes through NavigateTo like an address, and the page wraps it in a
// document of its own. The name holds markup and an upper-case extension, so it tests both the
// escaping and the recognition of picture files.
TEST_F(FormBrowserTest, APictureFileIsShownFittedWithItsNameAsText)
{
    const QString path = QDir(site.path()).filePath(QStringLiteral("<b>wide.JPG"));
    QImage picture(1600, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << out.errorString().toStdString();
    ASSERT_TRUE(picture.save(&out, "JPEG"));
    out.close();
    page->NavigateTo(path);
    // The wrapping document holds exactly one image, so its presence tells that the picture page
    // is up.
    auto shown
        = [&] { return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.images.length")).toInt() == 1; };
    ASSERT_TRUE(OxWaitUntil(shown, 60000));
    EXPECT_EQ(page->PictureWidth(), 1600);
    EXPECT_EQ(page->PictureHeight(), 400);
    // Bound by its width: fitted to the view's width.
    EXPECT_EQ(
        page->PictureZoom(), OxBestFitPercent(1600, 400, page->BrowserView()->width(), page->BrowserView()->height()));
    EXPECT_EQ(
        OxRunInAgentWorld(*page->Host(), QStringLiteral("document.title")).toString(), QStringLiteral("<b>wide.JPG"));
    // A name put into the document unescaped would have created a bold element here.
    EXPECT_EQ(OxRunInAgentWorld(*page->Host(), QStringLiteral("document.querySelectorAll('b').length")).toInt(), 0);
    // A width in percent ties the picture to the view, whereas a pixel width would stay fixed when
    // the view is resized.
    EXPECT_TRUE(OxRunInAgentWorld(*page->Host(), QStringLiteral("document.images[0].getAttribute('width')"))
                    .toString()
                    .endsWith(QLatin1Char('%')));
    // The location stays the path that was asked for, although the document shown is the wrapper.
    EXPECT_EQ(page->Location(), path);
}

} // namespace

namespace {

TEST_F(FormBrowserTest, TheContextOfALinkAndAPicture)
{
    // Two link blocks of 100 pixels each are followed by a paragraph that starts a little below
    // 200 because of its own margin. The heights 20, 150 and 250 therefore hit the picture link,
    // the text link and the plain text. The picture file is missing, yet its element still counts
    // as an image.
    const QString start = Served(QStringLiteral("context.html"),
        "<html><body style='margin:0'>"
        "<a href='doc/report.pdf' style='display:block;width:200px;height:100px'><img alt=' Annual ' "
        "src='missing.png' width=150 height=80></a>"
        "<a href='x.html' title=' Titled ' style='display:block;width:200px;height:100px'>text</a>"
        "<p style='height:100px'>plain</p></body></html>");
    ASSERT_TRUE(Show([&] { page->NavigateTo(start); }));
    struct Case {
        QPoint Point;
        bool Link;
        QString Text;
        bool Image;
    };
    // The link text comes from the picture's alt text or from the link's title, which goes before
    // the visible "text". Both are trimmed: " Annual " becomes "Annual".
    const QList<Case> cases {
        { { 20, 20 }, true, QStringLiteral("Annual"), true },
        { { 20, 150 }, true, QStringLiteral("Titled"), false },
        { { 20, 250 }, false, QString(), false },
    };
    for (const Case& c : cases) {
        bool done = false;
        TFormBrowser::TContextState state;
        // The answer arrives through a callback, so the state may be read only after done is set.
        // Both variables are new in each round, which keeps an earlier answer from passing for
        // this one.
        page->QueryContext(c.Point, [&](const TFormBrowser::TContextState& answer) {
            state = answer;
            done = true;
        });
        ASSERT_TRUE(OxWaitUntil([&] { return done; }, 30000));
        EXPECT_EQ(state.IsLinkContext, c.Link) << c.Point.y();
        EXPECT_EQ(state.ContextLinkText, c.Text) << c.Point.y();
        EXPECT_EQ(state.IsImageContext, c.Image) << c.Point.y();
        EXPECT_FALSE(state.HasContextHighlight);
    }
}

} // namespace

namespace {

TEST_F(FormBrowserTest, FlashIsHiddenUnlessTheItemAllowsIt)
{
    // The upper-case SWF extension checks that case does not matter, and the sound file is the
    // control: it is an embed too, but must never be hidden.
    const QString url = Served(QStringLiteral("flash.html"),
        "<html><body><embed id='movie' src='movie.SWF' width=300 height=200>"
        "<embed id='other' src='sound.wav' width=30 height=20></body></html>");
    for (bool allowed : { false, true }) {
        TOxRQId relship;
        auto file = NewFileItem(url, &relship);
        file->SetFlashAnimEnabled(allowed);
        Commit();
        page->SetRelship(relship);
        ASSERT_TRUE(Show([&] { page->NavigateTo(url); }));
        // Reads the inline style and not the computed one, so an empty string means that nobody
        // has set a visibility on the element.
        auto visibility = [&](const char* id) {
            return OxRunInAgentWorld(
                *page->Host(), QStringLiteral("document.getElementById('%1').style.visibility").arg(QLatin1String(id)))
                .toString();
        };
        // Hiding may come a moment after the load, hence the wait.
        if (!allowed)
            EXPECT_TRUE(OxWaitUntil([&] { return visibility("movie") == QStringLiteral("hidden"); }, 20000));
        else
            EXPECT_EQ(visibility("movie"), QString());
        EXPECT_EQ(visibility("other"), QString()) << allowed;
    }
}

} // namespace
