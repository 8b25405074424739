/*
 * Exercises the store behind offline pages: the header block kept with each entry, the list of
 * pages to fetch, and TOxWebCache with its read-only streams. CommitEntry writes a body file and
 * then a row that refers to it, and FindEntry and the streams need both. For that reason several
 * tests close and reopen the cache, delete a body, or kill a process between the two steps.
 */
#include "OxUExceptions.h"
#include "OxUWebCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The Has flags decide which lines get into the header block, so a value counts only with its flag
// set.
TOxWebHeaders Headers(const QString& type)
{
    TOxWebHeaders headers;
    headers.HasContentType = true;
    headers.ContentType = type;
    return headers;
}

// Files whose names begin with "cache.db" belong to the database, and the rest are stored bodies.
QStringList BodyFiles(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.removeIf([](const QString& name) { return name.startsWith(QLatin1String("cache.db")); });
    return files;
}

TEST(WebCacheHeaders, BlockByteForByteAndLevelsReadBack)
{
    TOxWebHeaders headers = Headers(QStringLiteral("text/html"));
    headers.HasContentLength = true;
    headers.ContentLength = 120;
    headers.HasETag = true;
    headers.ETag = QStringLiteral("\"abc\"");
    headers.HasLastModified = true;
    headers.LastModified = QStringLiteral("Tue, 15 Nov 1994 08:12:31 GMT");
    const QByteArray block = BuildCacheHeaderBlock(headers, 3);
    EXPECT_EQ(block,
        QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 120\r\nETag: \"abc\"\r\n"
                   "Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\nLevel: 3\r\n\r\n"));
    EXPECT_EQ(ReadCacheHeaderLevel(block), 3);
    // A block without a level reads as 0, but a level that is not a number throws.
    EXPECT_EQ(ReadCacheHeaderLevel("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"), 0);
    EXPECT_THROW(ReadCacheHeaderLevel("Level: x\r\n\r\n"), EConvertError);
    QString type;
    EXPECT_TRUE(ReadCacheHeaderContentType(block, type));
    EXPECT_EQ(type, QStringLiteral("text/html"));
    // Without the blank line at the end the block is incomplete and gives no type, and neither
    // does one where the type comes after a first line of 6000 bytes.
    EXPECT_FALSE(ReadCacheHeaderContentType("Content-Type: text/html\r\n", type));
    EXPECT_FALSE(ReadCacheHeaderContentType(QByteArray(6000, 'x') + "\r\nContent-Type: a\r\n\r\n", type));
}

TEST(WebCacheEntryList, OneEntryPerUrlIgnoringCase)
{
    TOxWebCacheEntryList list;
    TOxWebCacheEntry* first = list.AddLink(QStringLiteral("http://example.com/Page.html"), QStringLiteral("T"), 2);
    ASSERT_NE(first, nullptr);
    // Adding a known address returns the existing entry and leaves it as it was: the level stays 2
    // although 0 is passed.
    EXPECT_EQ(list.AddEntry(QStringLiteral("HTTP://EXAMPLE.COM/page.HTML"), 0, nullptr, 1), first);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(first->Level, 2);
    EXPECT_EQ(list.AddEntry(QString(), 0, nullptr, 0), nullptr);
    TOxWebCacheEntryList copy;
    copy.Assign(list);
    ASSERT_EQ(copy.GetCount(), 1);
    // Assign takes over the entries without their titles.
    EXPECT_TRUE(copy.GetItem(0)->Title.isEmpty());
    list.Delete(0);
    EXPECT_EQ(list.GetCount(), 0);
}

class WebCacheTest : public ::testing::Test {
protected:
    QTemporaryDir FRoot;
    // Names a folder that does not exist yet, so the cache has to create it itself.
    QString Folder() const { return FRoot.filePath(QStringLiteral("cache")); }
};

TEST_F(WebCacheTest, EntriesStreamsAndTheTrailingSlash)
{
    {
        TOxWebCache cache(Folder());
        // The word struct is needed because a function has the same name.
        struct stat folder { };
        ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &folder), 0);
        // The mask drops the file type bits; only the owner may enter the folder.
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        ASSERT_TRUE(cache.CommitEntry(
            QStringLiteral("http://h/dir/"), Headers(QStringLiteral("text/html")), 3, "<html>page</html>"));
        ASSERT_TRUE(cache.CommitEntry(QStringLiteral("http://h/img/"), Headers(QStringLiteral("image/png")), 0, "png"));
        // A type without an extension is not stored.
        EXPECT_FALSE(cache.CommitEntry(QStringLiteral("http://h/x"), Headers(QStringLiteral("x-no/such")), 0, "x"));
        cache.AddRedirect(QStringLiteral("http://h/old"), QStringLiteral("http://h/dir/"));
    }
    // Read after a restart.
    TOxWebCache cache(Folder());
    TOxWebCacheEntryInfo info;
    ASSERT_TRUE(cache.FindEntry(QStringLiteral("http://h/dir/"), info));
    EXPECT_EQ(info.EntryType, OxCacheEntryHtml);
    EXPECT_EQ(ReadCacheHeaderLevel(info.HeaderInfo), 3);
    EXPECT_TRUE(info.FilePath.endsWith(QLatin1String(".html")));
    // The HTML page is found with and without its trailing slash. The image is kept under the
    // address without the slash only, so the form it was committed with is not found.
    EXPECT_TRUE(cache.IsUrlInCache(QStringLiteral("http://h/dir")));
    EXPECT_TRUE(cache.IsUrlInCache(QStringLiteral("http://h/img")));
    EXPECT_FALSE(cache.IsUrlInCache(QStringLiteral("http://h/img/")));
    ASSERT_TRUE(cache.FindEntry(QStringLiteral("http://h/img"), info));
    EXPECT_EQ(info.EntryType, OxCacheEntrySticky);
    // Three bodies, names of our own.
    EXPECT_EQ(BodyFiles(Folder()).size(), 3);

    // The stream follows the redirect from "old" to "dir/". The body has 6 + 4 + 7 = 17 bytes, so
    // "page" starts at offset 6.
    TOxWebCacheStream stream(cache, QStringLiteral("http://h/old"));
    EXPECT_EQ(stream.Seek(0, soEnd), 17);
    stream.Seek(6, soBeginning);
    char buffer[4] = {};
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("page"));
    EXPECT_THROW(stream.Write("x", 1), EStreamError);
    // Even a write of zero bytes is refused.
    EXPECT_THROW(stream.Write("", 0), EStreamError);
    QString type;
    EXPECT_TRUE(stream.GetContentType(type));
    EXPECT_EQ(type, QStringLiteral("text/html"));
    EXPECT_THROW(TOxWebCacheStream(cache, QStringLiteral("http://h/none")), EFCreateError);
}

TEST_F(WebCacheTest, SizeLimitAndAMissingBody)
{
    TOxWebCache cache(Folder());
    // The limit is inclusive of nothing above it: 11 bytes are refused with a limit of 10, and the
    // 5 bytes of "small" go in.
    cache.SetMaxEntryBytes(10);
    EXPECT_FALSE(cache.CommitEntry(
        QStringLiteral("http://h/big.txt"), Headers(QStringLiteral("text/plain")), 0, QByteArray(11, 'x')));
    ASSERT_TRUE(cache.CommitEntry(QStringLiteral("http://h/a.txt"), Headers(QStringLiteral("text/plain")), 0, "small"));
    TOxWebCacheEntryInfo info;
    ASSERT_TRUE(cache.FindEntry(QStringLiteral("http://h/a.txt"), info));
    // The row is still there without its body, and such an entry must count as missing for the
    // lookup and for a stream.
    ASSERT_TRUE(QFile::remove(info.FilePath));
    EXPECT_FALSE(cache.FindEntry(QStringLiteral("http://h/a.txt"), info));
    EXPECT_THROW(TOxWebCacheStream(cache, QStringLiteral("http://h/a.txt")), EFCreateError);
}

TEST_F(WebCacheTest, AKillBetweenBodyAndRowLeavesNoHalfEntry)
{
    {
        // Closed again before the fork, so the child opens the cache for itself and inherits no
        // open one.
        TOxWebCache cache(Folder());
        ASSERT_TRUE(
            cache.CommitEntry(QStringLiteral("http://h/kept.txt"), Headers(QStringLiteral("text/plain")), 0, "kept"));
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so the child runs no destructor and no clean-up, much like a
    // crash. The _exit is reached only if the hook did not fire; it keeps the child out of the
    // rest of the test program, and the check for a signal then fails.
    if (child == 0) {
        TOxWebCache cache(Folder());
        cache.OnBodyWritten = [] { ::kill(::getpid(), SIGKILL); };
        cache.CommitEntry(QStringLiteral("http://h/lost.txt"), Headers(QStringLiteral("text/plain")), 0, "lost");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The bodies of kept.txt and lost.txt are both on disk. This has to be counted before the
    // cache is opened again, because opening removes the orphan.
    EXPECT_EQ(BodyFiles(Folder()).size(), 2);

    TOxWebCache cache(Folder());
    EXPECT_FALSE(cache.IsUrlInCache(QStringLiteral("http://h/lost.txt")));
    EXPECT_TRUE(cache.IsUrlInCache(QStringLiteral("http://h/kept.txt")));
    // The orphaned body is gone at the next open.
    EXPECT_EQ(BodyFiles(Folder()).size(), 1);
}

} // namespace
