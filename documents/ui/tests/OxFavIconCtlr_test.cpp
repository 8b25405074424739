/*
 * Runs the icon controller against a local HTTP server that hands out files from a temporary
 * folder. A request goes out with a registered callback, the download thread or the cache supplies
 * the result, and the callback records it as an Answer. The tests compare these answers with the
 * server's log, which shows what was really fetched and what came from the cache. Answers arrive
 * through the event loop, so a test waits for their number before it reads them.
 */
#include "OxFavIconCtlr.h"
#include "OxTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// One call of the callback, kept in order of arrival; RequestId ties it to the id that the request
// returned.
struct Answer {
    int RequestId = 0;
    int UserValue = 0;
    int ErrorCode = -1;
    int ImageIndex = -2;
};

// The icons the server hands out: two valid pictures, a text posing as a
// picture, and one over the size limit.
void WriteIcons(const QString& root)
{
    QDir(root).mkpath(QStringLiteral("icons/sub"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    ASSERT_TRUE(image.save(root + QStringLiteral("/icons/site.png")));
    image.fill(QColor(30, 30, 200));
    ASSERT_TRUE(image.save(root + QStringLiteral("/icons/sub/based.jpg")));
    QFile broken(root + QStringLiteral("/icons/broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no picture");
    broken.close();
    QFile huge(root + QStringLiteral("/icons/huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(QByteArray(int(OxFavIconMaxBytes) + 4096, 'x'));
}

class FavIconCtlrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        WriteIcons(root.path());
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), root.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        MakeCtlr(TOxFavIconCtlr::NewThread());
    }

    // Replaces the controller and with it its cache, and registers the callback anew, since the id
    // belongs to the controller that gave it. Answers and images are kept, so a test that calls
    // this in a loop clears the answers itself.
    void MakeCtlr(std::unique_ptr<TOxHttpGetFileThread> thread)
    {
        ctlr = std::make_unique<TOxFavIconCtlr>(nullptr, std::move(thread));
        ctlr->SetImageList(&images);
        // The image list starts empty and the tests load only a few pictures, so 7 can be told
        // apart from the index of a loaded one.
        ctlr->DefaultImageIndex = 7;
        callbackId = ctlr->RegisterCallback(
            [this](TOxFavIconCtlr*, int requestId, int userValue, int errorCode, int imageIndex) {
                answers << Answer { requestId, userValue, errorCode, imageIndex };
                // Stays true once set, so a single answer given too early is not covered up by
                // later ones.
                answeredDuringCall = answeredDuringCall || insideCall;
            });
    }

    // Marks the time during which the call runs. An answer in that span would reach the callback
    // before the caller knows the request's id, and answeredDuringCall records it.
    int Request(const std::function<int()>& call)
    {
        insideCall = true;
        const int id = call();
        insideCall = false;
        return id;
    }

    // The count is the total since the answers were last cleared, not the number still to come.
    bool WaitForAnswers(int count)
    {
        return OxWaitUntil([&] { return answers.size() >= count; }, 30000);
    }

    // The paths the server was asked for.
    QStringList AskedPaths()
    {
        QStringList paths;
        // Sections count from 0, so this is the fourth blank-separated field of a log line.
        for (const QString& line : server->Requests(0, 0))
            paths << line.section(u' ', 3, 3);
        return paths;
    }

    QTemporaryDir root;
    std::unique_ptr<TOxHttpTestServer> server;
    // Declared before the controller, which is given a pointer to it, and so destroyed after it.
    TOxIconImageList images;
    std::unique_ptr<TOxFavIconCtlr> ctlr;
    int callbackId = 0;
    QList<Answer> answers;
    bool insideCall = false;
    bool answeredDuringCall = false;
};

// Head is placed in the page's head, and AskedPath is the one path the server may then be asked
// for. Where Picture is false, the answer still reports success but carries the default image.
struct LinkCase {
    const char* Name;
    const char* Head;
    const char* AskedPath;
    bool Picture;
};

TEST_F(FavIconCtlrTest, PageLinksDecideTheIconAddress)
{
    // Rows without a usable link fall back to /favicon.ico at the server's root. "based.jpg" has
    // to follow the base to /files/icons/sub/based.jpg and not the page's own folder /pages/. In
    // the last row broken.png must not even be fetched.
    const LinkCase cases[] = {
        { "shortcut icon in capitals, root-relative, image type",
            R"(<link rel="SHORTCUT ICON" href="/files/icons/site.png" type="image/x-icon">)", "/files/icons/site.png",
            true },
        { "stylesheet ignored", R"(<link rel="stylesheet" href="/files/icons/site.png" type="image/x-icon">)",
            "/favicon.ico", false },
        { "text type ignored", R"(<link rel="icon" href="/files/icons/site.png" type="text/css">)", "/favicon.ico",
            false },
        { "no type accepted", R"(<link rel="icon" href="/files/icons/site.png">)", "/files/icons/site.png", true },
        { "relative to the base", R"(<base href="/files/icons/sub/"><link rel="icon" href="based.jpg">)",
            "/files/icons/sub/based.jpg", true },
        { "the last link wins",
            R"(<link rel="icon" href="/files/icons/broken.png"><link rel="icon" href="/files/icons/site.png">)",
            "/files/icons/site.png", true },
    };
    for (const LinkCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // A new controller each time: the cache would answer the same address.
        answers.clear();
        MakeCtlr(TOxFavIconCtlr::NewThread());
        const QString html
            = QStringLiteral("<html><head>%1</head><body>page</body></html>").arg(QLatin1String(row.Head));
        // The server's log runs on through all rows; its length is noted so that only the requests
        // of this row are compared. Comparing the whole remainder also rules out extra fetches.
        const int before = int(server->Requests(0, 0).size());
        const int id = Request([&] {
            return ctlr->RequestIcon(callbackId, server->Url(QStringLiteral("/pages/a.html")), html, {}, {}, 5);
        });
        ASSERT_TRUE(WaitForAnswers(1));
        EXPECT_EQ(answers.at(0).RequestId, id);
        EXPECT_EQ(answers.at(0).UserValue, 5);
        EXPECT_EQ(answers.at(0).ErrorCode, OxFavIconOk);
        if (row.Picture)
            EXPECT_FALSE(images.Icon(answers.at(0).ImageIndex).isNull());
        else
            EXPECT_EQ(answers.at(0).ImageIndex, 7);
        EXPECT_EQ(AskedPaths().mid(before), QStringList { QString::fromLatin1(row.AskedPath) });
    }
}

TEST_F(FavIconCtlrTest, SecondRequestIsAnsweredFromTheCacheAfterTheCallReturned)
{
    const QString url = server->Url(QStringLiteral("/files/icons/site.png"));
    Request([&] { return ctlr->RequestIconUrl(callbackId, url, {}, {}, 1); });
    ASSERT_TRUE(WaitForAnswers(1));
    const int asked = int(AskedPaths().size());
    const int second = Request([&] { return ctlr->RequestIconUrl(callbackId, url, {}, {}, 2); });
    // Even with the result at hand, the second answer may not have come by the time the call
    // returns.
    EXPECT_EQ(answers.size(), 1) << "answered inside the call";
    ASSERT_TRUE(WaitForAnswers(2));
    EXPECT_FALSE(answeredDuringCall);
    EXPECT_EQ(answers.at(1).RequestId, second);
    EXPECT_EQ(answers.at(1).ImageIndex, answers.at(0).ImageIndex);
    // An unchanged number of requests shows that the cache gave the answer.
    EXPECT_EQ(AskedPaths().size(), asked);
    EXPECT_EQ(ctlr->PendingRequests(), 0);
}

// All rows use one controller but different addresses, so the first request of each is really
// fetched and the second must come from the cache, failures included.
TEST_F(FavIconCtlrTest, FailuresAreAnsweredAndCached)
{
    struct FailCase {
        const char* Name;
        const char* Path;
        bool Failed;
    };
    const FailCase cases[] = {
        { "not a picture: only the default image", "/files/icons/broken.png", false },
        { "missing", "/files/icons/none.png", true },
        { "over the size limit", "/files/icons/huge.png", true },
    };
    for (const FailCase& row : cases) {
        SCOPED_TRACE(row.Name);
        answers.clear();
        const QString url = server->Url(QString::fromLatin1(row.Path));
        Request([&] { return ctlr->RequestIconUrl(callbackId, url, {}, {}, 0); });
        ASSERT_TRUE(WaitForAnswers(1));
        // The text file downloads well and only fails to decode, so it counts as success with the
        // default image; the missing and the oversized file report an error.
        EXPECT_EQ(answers.at(0).ErrorCode != OxFavIconOk, row.Failed) << answers.at(0).ErrorCode;
        EXPECT_EQ(answers.at(0).ImageIndex, 7);
        const int asked = int(AskedPaths().size());
        Request([&] { return ctlr->RequestIconUrl(callbackId, url, {}, {}, 0); });
        ASSERT_TRUE(WaitForAnswers(2));
        EXPECT_EQ(answers.at(1).ImageIndex, 7);
        EXPECT_EQ(AskedPaths().size(), asked) << "fetched again";
    }
    // The default index was only passed on: none of the failures added an image to the list.
    EXPECT_EQ(images.Count(), 0);
}

TEST_F(FavIconCtlrTest, FailedHttpsIconIsTriedOnceOverHttpWithoutCredentials)
{
    // The server asks for credentials and speaks only plain http, so the
    // https attempt fails and the retry is challenged.
    TOxHttpTestServer guarded(
        { QStringLiteral("--root"), root.path(), QStringLiteral("--auth"), QStringLiteral("user:secret") });
    ASSERT_TRUE(guarded.IsRunning());
    QString url = guarded.Url(QStringLiteral("/files/icons/site.png"));
    url.replace(0, 7, QStringLiteral("https://"));
    const int id = Request(
        [&] { return ctlr->RequestIconUrl(callbackId, url, QStringLiteral("user"), QStringLiteral("secret"), 3); });
    ASSERT_TRUE(WaitForAnswers(1));
    // Leaves time for a second answer to turn up: the two attempts together must give only one.
    QTest::qWait(200);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).RequestId, id);
    EXPECT_EQ(answers.at(0).UserValue, 3);
    EXPECT_NE(answers.at(0).ErrorCode, OxFavIconOk);
    EXPECT_EQ(answers.at(0).ImageIndex, 7);
    const QStringList requests = guarded.Requests(1);
    ASSERT_FALSE(requests.isEmpty());
    // The log shows plain requests only, so these lines belong to the retry. None may carry the
    // credentials, which were given for the https address and would otherwise travel unencrypted.
    for (const QString& line : requests) {
        EXPECT_TRUE(line.contains(QLatin1String("/files/icons/site.png"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String("auth=none"))) << line.toStdString();
    }
    EXPECT_EQ(ctlr->PendingRequests(), 0);
}

// The https attempt fails as above, but this server asks for no credentials, so the retry brings
// the picture and the caller sees plain success.
TEST_F(FavIconCtlrTest, HttpsFailureTakesTheHttpOutcome)
{
    QString url = server->Url(QStringLiteral("/files/icons/site.png"));
    url.replace(0, 7, QStringLiteral("https://"));
    Request([&] { return ctlr->RequestIconUrl(callbackId, url, {}, {}, 0); });
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_EQ(answers.at(0).ErrorCode, OxFavIconOk);
    EXPECT_FALSE(images.Icon(answers.at(0).ImageIndex).isNull());
    // Both addresses are cached with it.
    const int asked = int(AskedPaths().size());
    Request([&] { return ctlr->RequestIconUrl(callbackId, url, {}, {}, 0); });
    ASSERT_TRUE(WaitForAnswers(2));
    EXPECT_EQ(answers.at(1).ImageIndex, answers.at(0).ImageIndex);
    EXPECT_EQ(AskedPaths().size(), asked);
}

TEST_F(FavIconCtlrTest, UnregisteredCallbackGetsNothing)
{
    Request([&] {
        return ctlr->RequestIconUrl(callbackId, server->Url(QStringLiteral("/files/icons/site.png")), {}, {}, 0);
    });
    ctlr->UnregisterCallback(callbackId);
    // No answer will come to wait for, so the end of the request is seen from the pending count;
    // the short wait after it lets a callback still in the queue show itself.
    ASSERT_TRUE(OxWaitUntil([&] { return ctlr->PendingRequests() == 0; }, 30000));
    QTest::qWait(50);
    EXPECT_TRUE(answers.isEmpty());
}

// A download that raises, as a fault in the transfer would.
class RaisingThread : public TOxHttpGetFileThread {
public:
    // The thread is stopped here, while this class still exists; in the base destructor the
    // override of Download() would already be gone.
    ~RaisingThread() override { Stop(); }

protected:
    int Download(const TOxHttpGetFileRequest&) override { throw std::runtime_error("transfer broke"); }
};

// The exception must neither end the program nor leave the request open: it becomes an error
// answer, and the pending count returns to 0.
TEST_F(FavIconCtlrTest, DownloadThatRaisesIsStillAnswered)
{
    MakeCtlr(std::make_unique<RaisingThread>());
    Request([&] {
        return ctlr->RequestIconUrl(callbackId, server->Url(QStringLiteral("/files/icons/site.png")), {}, {}, 0);
    });
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_EQ(answers.at(0).ErrorCode, OxFavIconDownloadFailed);
    EXPECT_EQ(answers.at(0).ImageIndex, 7);
    EXPECT_EQ(ctlr->PendingRequests(), 0);
}

TEST_F(FavIconCtlrTest, TemporaryFileThatCannotBeMadeIsAnswered)
{
    // The temporary folder's place is a file: no folder can be made there.
    const QString blocked = root.path() + QStringLiteral("/not-a-folder");
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both guards last until the end of the test, so the download as well as its answer run with
    // these settings.
    TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    TOxScopedEnvironment temp("TMPDIR", blocked);
    Request([&] {
        return ctlr->RequestIconUrl(callbackId, server->Url(QStringLiteral("/files/icons/site.png")), {}, {}, 4);
    });
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_NE(answers.at(0).ErrorCode, OxFavIconOk);
    EXPECT_EQ(answers.at(0).UserValue, 4);
    EXPECT_EQ(answers.at(0).ImageIndex, 7);
    EXPECT_FALSE(answeredDuringCall);
    EXPECT_EQ(ctlr->PendingRequests(), 0);
}

// Without a thread a web address is refused, though still through the callback and after the call
// has returned. Local files need no download and work all the same.
TEST_F(FavIconCtlrTest, WithoutThreadOrForLocalFiles)
{
    MakeCtlr(nullptr);
    Request([&] {
        return ctlr->RequestIconUrl(callbackId, server->Url(QStringLiteral("/files/icons/site.png")), {}, {}, 0);
    });
    ASSERT_TRUE(WaitForAnswers(1));
    EXPECT_EQ(answers.at(0).ErrorCode, OxFavIconNoThread);
    EXPECT_EQ(answers.at(0).ImageIndex, 7);

    // A local file gets the desktop's icon for its type, once per type.
    const QString local = root.path() + QStringLiteral("/icons/site.png");
    Request([&] { return ctlr->RequestIconUrl(callbackId, local, {}, {}, 0); });
    // The same file once as a path and once as a file URL: both have to lead to the same type and
    // so to the same image index.
    Request([&] { return ctlr->RequestIconUrl(callbackId, QUrl::fromLocalFile(local).toString(), {}, {}, 0); });
    // The refused web request holds place 0, so the two local answers are at 1 and 2.
    ASSERT_TRUE(WaitForAnswers(3));
    EXPECT_FALSE(answeredDuringCall);
    EXPECT_EQ(answers.at(1).ErrorCode, OxFavIconOk);
    EXPECT_GE(answers.at(1).ImageIndex, 0);
    EXPECT_EQ(answers.at(2).ImageIndex, answers.at(1).ImageIndex);
}

} // namespace
