#include "OxHTMLUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlEncode, EncodesTheFiveCharactersAmpersandFirst)
{
    const struct {
        QString Text;
        QString Encoded;
    } cases[] = {
        { QStringLiteral("Tom & Jerry"), QStringLiteral("Tom &amp; Jerry") },
        { QStringLiteral("<a href=\"x\">it's</a>"), QStringLiteral("&lt;a href=&quot;x&quot;&gt;it&#39;s&lt;/a&gt;") },
        // Written together, none is encoded twice.
        { QStringLiteral("&<>\"'"), QStringLiteral("&amp;&lt;&gt;&quot;&#39;") },
        { QStringLiteral("&amp;"), QStringLiteral("&amp;amp;") },
        { QStringLiteral("Grüße"), QStringLiteral("Grüße") },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlEncode(c.Text), c.Encoded) << c.Text.toStdString();
}

TEST(UrlToTitle, TakesTheLastSegmentOfAddressesAndPaths)
{
    const struct {
        QString Url;
        QString Title;
    } cases[] = {
        { QStringLiteral("http://www.example.com/docs/report.pdf"), QStringLiteral("report.pdf") },
        { QStringLiteral("http://www.example.com/docs/"), QStringLiteral("docs") },
        { QStringLiteral("http://www.example.com/docs//"), QStringLiteral("docs") },
        { QStringLiteral("https://www.example.com/page.php?id=7&x=/y"), QStringLiteral("page.php") },
        { QStringLiteral("https://www.example.com/a/?id=7"), QStringLiteral("a") },
        { QStringLiteral("https://www.example.com/a/b.html#part/two"), QStringLiteral("b.html") },
        { QStringLiteral("http://www.example.com/my%20file%2B1.txt"), QStringLiteral("my file+1.txt") },
        { QStringLiteral("http://www.example.com/a+b.txt"), QStringLiteral("a+b.txt") },
        { QStringLiteral("http://www.example.com"), QStringLiteral("www.example.com") },
        { QStringLiteral("http://www.example.com/"), QStringLiteral("www.example.com") },
        // User information may hold a password: never a title.
        { QStringLiteral("http://user:secret@www.example.com"), QStringLiteral("www.example.com") },
        { QStringLiteral("http://user:secret@www.example.com/"), QStringLiteral("www.example.com") },
        { QStringLiteral("file:///home/ann/notes%20old.txt"), QStringLiteral("notes old.txt") },
        { QStringLiteral("/home/ann/100%25 sure?.txt"), QStringLiteral("100%25 sure?.txt") },
        { QStringLiteral("/home/ann/folder/"), QStringLiteral("folder") },
        { QStringLiteral("C:\\Users\\ann\\report.doc"), QStringLiteral("report.doc") },
        { QStringLiteral("report.doc"), QStringLiteral("report.doc") },
        { QStringLiteral("http://"), QStringLiteral("Untitled") },
        { QStringLiteral("http://?q=1"), QStringLiteral("Untitled") },
        { QStringLiteral("/"), QStringLiteral("Untitled") },
        { QString(), QStringLiteral("Untitled") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlToTitle(c.Url), c.Title) << c.Url.toStdString();
}

} // namespace
