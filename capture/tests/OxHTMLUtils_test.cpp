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

#include "OxTestSupport.h"

#include <QStringList>

namespace {

TEST(HtmlUtilsEdges, TableOfCases)
{
    // Each row is one routine's answer for one input; the comment says why it matters.
    const struct {
        const char* What;
        QString Got;
        QString Expected;
    } cases[] = {
        { "decimal reference", HtmlDecodeToWide(QStringLiteral("&#65;")), QStringLiteral("A") },
        { "hex reference, lower-case x", HtmlDecodeToWide(QStringLiteral("&#x42;")), QStringLiteral("B") },
        { "upper-case X is no reference", HtmlDecodeToWide(QStringLiteral("&#X43;")), QStringLiteral("&#X43;") },
        { "named references", HtmlDecodeToWide(QStringLiteral("a &amp; b &lt; c&nbsp;")),
            QStringLiteral("a & b < c") + QChar(0xA0) },
        { "unknown name copied", HtmlDecodeToWide(QStringLiteral("&bogus;")), QStringLiteral("&bogus;") },
        { "names compare exactly", HtmlDecodeToWide(QStringLiteral("&AMP;")), QStringLiteral("&AMP;") },
        { "a code point above U+FFFF stays whole", HtmlDecodeToWide(QStringLiteral("&#x1F600;&#128512;")),
            QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80") },
        { "no ';' within 50 characters", HtmlDecodeToWide(QStringLiteral("&") + QString(50, u'a') + u';'),
            QStringLiteral("&") + QString(50, u'a') + u';' },
        { "';' just within 50 characters", HtmlDecodeToWide(QStringLiteral("&#") + QString(47, u'0') + "65;"),
            QStringLiteral("&#") + QString(47, u'0') + "65;" },
        { "surrogate code is malformed", HtmlDecodeToWide(QStringLiteral("&#xD800;")), QStringLiteral("&#xD800;") },
        { "beyond Unicode is malformed", HtmlDecodeToWide(QStringLiteral("&#x110000;")), QStringLiteral("&#x110000;") },
        { "title without head: unchanged", SetHtmlTitle(QStringLiteral("<html><body>x</body></html>"), "T"),
            QStringLiteral("<html><body>x</body></html>") },
        { "title inserted after head, encoded", SetHtmlTitle(QStringLiteral("<html><head></head></html>"), "a<b"),
            QStringLiteral("<html><head><title>a&lt;b</title></head></html>") },
        { "existing title replaced as given",
            SetHtmlTitle(QStringLiteral("<!-- <title>no</title> --><TITLE>old</TITLE>"), "n&w"),
            QStringLiteral("<!-- <title>no</title> --><TITLE>n&w</TITLE>") },
        { "mixed-case <TiTle> not read", GetHtmlTitle(QStringLiteral("<TiTle>x</TiTle>")), QString() },
        { "<Title> read", GetHtmlTitle(QStringLiteral("<Title> x </Title>")), QStringLiteral("x") },
        { "charset of meta",
            GetHtmlCharset(QStringLiteral("<meta http-equiv=\"content-type\" "
                                          "content=\"text/html; charset = koi8-r\">")),
            QStringLiteral("koi8-r") },
        { "charset in a comment skipped",
            GetHtmlCharset(QStringLiteral("<!-- <meta http-equiv=Content-Type content='text/html; charset=x'> -->")),
            QString() },
        { "text to html: blanks and tabs", TextToHtml(QStringLiteral("a  b\n\tc"), false, false, false, 4, {}, {}),
            QStringLiteral("a &nbsp;b<br/>&nbsp;&nbsp;&nbsp;&nbsp;c<br/>") },
        { "tab at column 1", TextToHtml(QStringLiteral("x\ty"), false, false, false, 4, {}, {}),
            QStringLiteral("x&nbsp;&nbsp;&nbsp;y<br/>") },
        { "linkify a web address", LinkifyText(QStringLiteral("see http://example.com/a_b. now"), true),
            QStringLiteral("see <A href=\"http://example.com/a_b\" target=\"_blank\">http://example.com/a_b</A>. "
                           "now") },
        { "bare http:// and other schemes left", LinkifyText(QStringLiteral("http:// ftp://x.org/"), false),
            QStringLiteral("http:// ftp://x.org/") },
        { "linkify a mail address", LinkifyText(QStringLiteral("to ann@example.com."), false),
            QStringLiteral("to <A href=\"mailto:ann@example.com\">ann@example.com</A>.") },
        { "extension not from a folder", ExtractUrlExtension(QStringLiteral("http://h/a.b/c?x=1.2")), QString() },
        { "extension", ExtractUrlExtension(QStringLiteral("http://h/a/c.HTML?x")), QStringLiteral(".HTML") },
        { "host", ExtractUrlHost(QStringLiteral("https://www.example.com:8080/a?b")),
            QStringLiteral("www.example.com") },
        { "domain of four labels", ExtractUrlDomain(QStringLiteral("http://a.b.example.com/")),
            QStringLiteral("example.com") },
        { "root", ExtractUrlRoot(QStringLiteral("http://h:81/a/b")), QStringLiteral("http://h:81") },
        { "path", ExtractUrlPath(QStringLiteral("http://h/a/b?q")), QStringLiteral("/a/b?q") },
        { "folder", ExtractUrlFolder(QStringLiteral("http://h/a/b.html?q=/x")), QStringLiteral("http://h/a/") },
        { "urls made absolute",
            MakeHtmlUrlsAbsolute(QStringLiteral("<img src=\"i.png\"><a href=/x>y</a><div style=\"background:"
                                                "url(b.gif)\"><!-- <img src=c.png> -->"),
                QStringLiteral("http://h/d/p.html")),
            QStringLiteral("<img src=\"http://h/d/i.png\"><a href=http://h/x>y</a><div style=\"background:"
                           "url(http://h/d/b.gif)\"><!-- <img src=c.png> -->") },
        { "css url", MakeCssUrlsAbsolute(QStringLiteral("a{b:url( 'x.png' )}"), QStringLiteral("http://h/c/")),
            QStringLiteral("a{b:url( 'http://h/c/x.png' )}") },
        { "html to text", HtmlToText(QStringLiteral("<head>t</head><body><script>s</script>a&amp;<b>b</b></body>")),
            QStringLiteral("a&b") },
        { "fragment text takes img alt",
            HtmlFragmentToText(QStringLiteral("<p>x</p><img src=a alt=\"Logo\"><img alt='Two'>")),
            QStringLiteral("Logo Two") },
        { "charset meta in head", SetHtmlCharsetMeta(QStringLiteral("<html><head></head></html>"), "utf-8"),
            QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                           "</head></html>") },
        { "charset meta makes a head", SetHtmlCharsetMeta(QStringLiteral("<html><body>"), "utf-8"),
            QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                           "</head><body>") },
        { "charset declarations renamed",
            ReplaceHtmlCharsetMeta(
                QStringLiteral("<html><head><!-- <meta charset=koi8-r> --><meta charset=\"windows-1251\">"
                               "<META HTTP-EQUIV=content-type CONTENT='text/html; charset=cp1251'>"
                               "<meta name=x content=charset></head><body>\u0416</body></html>"),
                "utf-8"),
            QStringLiteral("<html><head><!-- <meta charset=koi8-r> -->"
                           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                           "<meta name=x content=charset></head><body>\u0416</body></html>") },
        { "charset declaration put in", ReplaceHtmlCharsetMeta(QStringLiteral("<html><head></head></html>"), "utf-8"),
            QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                           "</head></html>") },
        { "colour", ColorToHtml(0x00336699u), QStringLiteral("#996633") },
        { "javascript extension",
            [] {
                QString extension;
                ExtensionFromContentType(QStringLiteral("Application/X-JavaScript"), extension);
                return extension;
            }(),
            QStringLiteral(".js") },
        { "type of html by extension", ContentTypeFromUrl(QStringLiteral("http://h/a.htm")),
            QStringLiteral("text/html") },
        { "type of png", ContentTypeFromUrl(QStringLiteral("http://h/a.png?x")), QStringLiteral("image/png") },
        { "no extension: text/html", ContentTypeFromUrl(QStringLiteral("http://h/a")), QStringLiteral("text/html") },
        { "element word",
            [] {
                int pos = 4;
                QString text;
                GetHtmlElementWord(QStringLiteral("<h1 class=x> -Top!- </h1>"), QStringLiteral("<h1 "), text, pos);
                return text;
            }(),
            QStringLiteral("Top") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Got.toStdString(), c.Expected.toStdString()) << c.What;
}

TEST(HtmlUtilsEdges, TagsAndAttributesOutsideCommentsAndScripts)
{
    const QString html = QStringLiteral("<!-- <img src=a.png> --><script>x='<img src=b.png>'</script>"
                                        "<IMG alt=x SRC = 'c d.png' srcset=e.png><meta name=author content='A&amp;B'>");
    int pos = 1;
    QString tagText;
    ASSERT_TRUE(FindHtmlTag(html, QStringLiteral("<img "), pos, tagText));
    QString value;
    EXPECT_TRUE(GetTagAttribute(tagText, QStringLiteral("src"), value));
    EXPECT_EQ(value, QStringLiteral("c d.png"));
    EXPECT_FALSE(FindHtmlTag(html, QStringLiteral("<img "), pos, tagText));
    EXPECT_EQ(FindHtmlTagPos(html, QStringLiteral("img"), 1), html.indexOf(QLatin1String("<IMG")) + 1);
    pos = 1;
    QString url;
    EXPECT_TRUE(FindTagUrlAttribute(
        html, QStringLiteral("http://h/p/"), QStringLiteral("<img "), pos, url, QStringLiteral("src")));
    EXPECT_EQ(url, QStringLiteral("http://h/p/c%20d.png"));
    QString author, description;
    QStringList keywords;
    GetHtmlMetaInfo(html + QStringLiteral("<meta name=keywords content='b; a;a'>"), author, description, keywords);
    EXPECT_EQ(author, QStringLiteral("A&B"));
    EXPECT_EQ(keywords, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
}

TEST(HtmlUtilsEdges, Iso2022BracketsProtectedOnlyInDoubleByteRuns)
{
    QByteArray text("<a>\x1B$B<>\x1B(B<b>");
    ProtectIso2022Brackets(text);
    EXPECT_EQ(text, QByteArray("<a>\x1B$B\x02\x03\x1B(B<b>"));
    UnprotectIso2022Brackets(text);
    EXPECT_EQ(text, QByteArray("<a>\x1B$B<>\x1B(B<b>"));
}

TEST(HtmlUtilsEdges, PageBytesDecodedByTheirCharset)
{
    const QByteArray page = QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                       "charset=windows-1251\"><title>\xCF\xF0\xE8\xE2\xE5\xF2</title>");
    EXPECT_EQ(GetHtmlTitle(DecodeHtmlBytes(page)), QString::fromUtf8("Привет"));
    // Unknown charset: UTF-8 when it is valid.
    EXPECT_EQ(GetHtmlTitle(DecodeHtmlBytes(QByteArray("<meta charset=\"x-nonsense\"><title>\xC3\xA9</title>"))),
        QString::fromUtf8("é"));
}

TEST(HtmlUtilsEdges, MinimizeUrlFitsTheMeasure)
{
    const auto width = [](const QString& text) { return int(text.size()); };
    const QString url = QStringLiteral("http://www.example.com/one/two/three/page.html?q=1");
    EXPECT_EQ(MinimizeUrl(url, width, 200, false), url);
    EXPECT_EQ(MinimizeUrl(url, width, 40, true), QStringLiteral("http://../one/two/three/page.html"));
    EXPECT_EQ(MinimizeUrl(url, width, 26, false), QStringLiteral("http://../three/page.html?q=1"));
    EXPECT_EQ(MinimizeUrl(url, width, 12, true), QStringLiteral("../page.html"));
    const QString shortened = MinimizeUrl(url, width, 8, true);
    EXPECT_LE(shortened.size(), 8);
    EXPECT_TRUE(shortened.endsWith(QLatin1String("..."))) << shortened.toStdString();
}

// Against a web address, references resolve as RFC 3986 says: python's
// urljoin is the second opinion, case by case.
TEST(MakeUrlAbsolute, AgreesWithUrljoin)
{
    const QString rfc = QStringLiteral("http://a/b/c/d;p?q");
    const QString port = QStringLiteral("http://127.0.0.1:8080/dir/page.html?x=1#top");
    const struct {
        QString Base;
        QString Url;
    } cases[] = {
        { rfc, QStringLiteral("g") },
        { rfc, QStringLiteral("./g") },
        { rfc, QStringLiteral("g/") },
        { rfc, QStringLiteral("/g") },
        { rfc, QStringLiteral("//g") },
        { rfc, QStringLiteral("?y") },
        { rfc, QStringLiteral("g?y") },
        { rfc, QStringLiteral("#s") },
        { rfc, QStringLiteral("g#s") },
        { rfc, QStringLiteral("g?y#s") },
        { rfc, QStringLiteral(";x") },
        { rfc, QStringLiteral("g;x?y#s") },
        { rfc, QStringLiteral(".") },
        { rfc, QStringLiteral("./") },
        { rfc, QStringLiteral("..") },
        { rfc, QStringLiteral("../") },
        { rfc, QStringLiteral("../g") },
        { rfc, QStringLiteral("../..") },
        { rfc, QStringLiteral("../../") },
        { rfc, QStringLiteral("../../g") },
        { rfc, QStringLiteral("../../../g") },
        { rfc, QStringLiteral("/./g") },
        { rfc, QStringLiteral("/../g") },
        { rfc, QStringLiteral("g.") },
        { rfc, QStringLiteral("..g") },
        { rfc, QStringLiteral("./../g") },
        { rfc, QStringLiteral("./g/.") },
        { rfc, QStringLiteral("g/./h") },
        { rfc, QStringLiteral("g/../h") },
        { rfc, QStringLiteral("http:g") },
        { rfc, QStringLiteral("mailto:x@y") },
        { rfc, QStringLiteral("https://other/x") },
        { port, QStringLiteral("//localhost:8081/files/a.png") },
        { port, QStringLiteral("/files/a.png?v=2") },
        { port, QStringLiteral("?page=2") },
        { port, QStringLiteral("#part") },
        { port, QStringLiteral("img/../pic.png") },
        { QStringLiteral("http://h"), QStringLiteral("a.png") },
        { QStringLiteral("http://h/base/"), QStringLiteral("sub/a.png") },
        { QStringLiteral("file:///home/u/page.html"), QStringLiteral("../x/a.png") },
    };
    QByteArray input;
    for (const auto& c : cases)
        input += c.Base.toUtf8() + ' ' + c.Url.toUtf8() + '\n';
    const auto output = OxRunPython(QStringLiteral("import sys, urllib.parse\n"
                                                   "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                                   "    base, url = line.split(' ', 1)\n"
                                                   "    print(urllib.parse.urljoin(base, url))\n"),
        input);
    ASSERT_TRUE(output.has_value());
    const QStringList joined = QString::fromUtf8(*output).split(u'\n');
    ASSERT_GE(joined.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        QString url = cases[i].Url;
        MakeUrlAbsolute(cases[i].Base, url);
        EXPECT_EQ(url, joined[qsizetype(i)]) << cases[i].Base.toStdString() << " + " << cases[i].Url.toStdString();
    }
    // Backslashes are slashes, as browsers read them in web addresses.
    QString url = QStringLiteral("..\\x.html");
    MakeUrlAbsolute(QStringLiteral("http://h/a/b/c.html"), url);
    EXPECT_EQ(url, QStringLiteral("http://h/a/x.html"));
}

// Requests as a browser makes them: the path in UTF-8, the query in the
// page's charset, escapes kept, the fragment never sent.
TEST(EncodeRequestUrl, PathUtf8QueryInThePagesCharset)
{
    const struct {
        const char* Url;
        const char* Charset;
        const char* Expected;
    } cases[] = {
        { "http://h/q.png?\xD0\xB8\xD0\xBC\xD1\x8F=\xD0\xBA\xD0\xBE\xD1\x82", "windows-1251",
            "http://h/q.png?%E8%EC%FF=%EA%EE%F2" },
        { "http://h/\xD0\xBA\xD0\xBE\xD1\x82.png?\xD0\xBA", "windows-1251", "http://h/%D0%BA%D0%BE%D1%82.png?%EA" },
        { "http://h/q.png?\xD0\xBA", "utf-8", "http://h/q.png?%D0%BA" },
        // A character the charset lacks: its character reference, escaped;
        // the rest stays in the charset.
        { "http://h/q.png?q=\xD0\xBA\xE4\xB8\xAD&n=1", "windows-1251", "http://h/q.png?q=%EA%26%2320013%3B&n=1" },
        { "http://h/q.png?\xF0\x9F\x98\x80", "windows-1251", "http://h/q.png?%26%23128512%3B" },
        // A charset nobody knows: UTF-8.
        { "http://h/q.png?\xD0\xBA", "x-unknown-charset", "http://h/q.png?%D0%BA" },
        { "http://h/a%20b.png?x=%41 y", "utf-8", "http://h/a%20b.png?x=%41%20y" },
        { "http://h/x.png#frag", "utf-8", "http://h/x.png" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeRequestUrl(QString::fromUtf8(c.Url), QLatin1String(c.Charset)), QLatin1String(c.Expected))
            << c.Url;
    }
}

TEST(CfHtml, HeaderLengthAndOffsets)
{
    const QByteArray text = BuildCfHtml("<b>x</b>");
    EXPECT_TRUE(text.startsWith("Version:1.0\r\nStartHTML:0000000055\r\nEndHTML:0000000063\r\n<b>x</b>"))
        << text.constData();
    TOxCfHtmlHeader header;
    ASSERT_TRUE(ParseCfHtml(text, header));
    EXPECT_TRUE(header.HasHeader);
    EXPECT_EQ(header.StartHtml, 55);
    EXPECT_EQ(header.EndHtml, 63);
    // No fragment lines: both -1, and the fragment is the whole HTML.
    EXPECT_EQ(header.StartFragment, -1);
    EXPECT_EQ(header.EndFragment, -1);
    EXPECT_EQ(CfHtmlFragment(text, header), QByteArray("<b>x</b>"));
    EXPECT_EQ(MakeCfHtml(text), text);
}

TEST(CfHtml, ParseCases)
{
    TOxCfHtmlHeader header;
    EXPECT_FALSE(ParseCfHtml(QByteArray(), header));
    EXPECT_FALSE(ParseCfHtml("Version:1.0\r\nEndHTML:0000000010\r\n", header));
    // Plain HTML as desktop programs offer it: the whole text is the fragment.
    ASSERT_TRUE(ParseCfHtml("<p>plain</p>", header));
    EXPECT_FALSE(header.HasHeader);
    EXPECT_TRUE(header.SourceUrl.isEmpty());
    EXPECT_EQ(CfHtmlFragment("<p>plain</p>", header), QByteArray("<p>plain</p>"));
    // Offsets beyond the text are held to it.
    EXPECT_FALSE(ParseCfHtml("StartHTML:9999999999\r\nEndHTML:0000000099\r\n", header));
    const QByteArray outside = "StartHTML:0000000100\r\nEndHTML:0000000099\r\nStartFragment:0000000090\r\n"
                               "EndFragment:0000000080\r\n";
    ASSERT_TRUE(ParseCfHtml(outside, header));
    EXPECT_EQ(header.StartFragment, 90);
    EXPECT_EQ(header.EndFragment, 80);
    EXPECT_TRUE(CfHtmlFragment(outside, header).isEmpty());
}

TEST(CfHtml, MakeCfHtmlByteOrderMarks)
{
    const QByteArray html = QString::fromUtf8("<p>é</p>").toUtf8();
    EXPECT_EQ(MakeCfHtml("\xEF\xBB\xBF" + html), BuildCfHtml(html));
    QByteArray utf16le("\xFF\xFE", 2);
    for (const QChar c : QString::fromUtf8("<p>é</p>"))
        utf16le += char(c.unicode() & 0xFF), utf16le += char(c.unicode() >> 8);
    EXPECT_EQ(MakeCfHtml(utf16le + 'x'), BuildCfHtml(html));
    const QByteArray utf32("\xFF\xFE\x00\x00<\x00\x00\x00", 8);
    EXPECT_EQ(MakeCfHtml(utf32), utf32);
}

// A separate reader recomputes every offset of the texts built here.
TEST(CfHtml, OffsetsCheckedByPython)
{
    struct TCase {
        QByteArray Html;
        QString Source;
        int Start, End, SelStart, SelEnd;
    };
    const QByteArray page
        = QString::fromUtf8("<html><body>Grüße <!--StartFragment-->😀 x<!--EndFragment--></body></html>").toUtf8();
    const int fragment = int(page.indexOf("<!--StartFragment-->") + 20);
    const int fragmentEnd = int(page.indexOf("<!--EndFragment-->"));
    const TCase cases[] = {
        { "<b>x</b>", {}, -1, -1, -1, -1 },
        { page, QStringLiteral("http://example.com/ä?q=1"), fragment, fragmentEnd, -1, -1 },
        { page, {}, fragment, fragmentEnd, fragment, fragment + 4 },
        { QByteArray(), QStringLiteral("file:///x"), 0, 0, 0, 0 },
    };
    QByteArray input;
    for (const TCase& c : cases) {
        const QByteArray text = BuildCfHtml(c.Html, c.Source, c.Start, c.End, c.SelStart, c.SelEnd);
        const QByteArray expected = c.Start >= 0 ? c.Html.mid(c.Start, c.End - c.Start) : c.Html;
        input += text.toBase64() + ' ' + c.Html.toBase64() + ' ' + expected.toBase64() + ' '
            + c.Source.toUtf8().toBase64() + '\n';
    }
    const auto output = OxRunPython(QStringLiteral(R"(import base64, re, sys
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    parts = [base64.b64decode(p) for p in line.split(' ')]
    text, html, fragment, source = parts
    fields = dict((k.decode(), v) for k, v in re.findall(rb'([A-Za-z]+):([^\r\n]*)\r\n', text[:text.index(html) if html else len(text)]))
    start, end = int(fields['StartHTML']), int(fields['EndHTML'])
    assert text[start:end] == html and end == len(text), 'html offsets'
    assert text[:start].endswith(b'\r\n'), 'header end'
    if 'StartFragment' in fields:
        assert text[int(fields['StartFragment']):int(fields['EndFragment'])] == fragment, 'fragment'
    if 'StartSelection' in fields:
        assert int(fields['StartSelection']) >= start and int(fields['EndSelection']) <= end, 'selection'
    assert fields.get('SourceURL', b'') == source, 'source'
    for key in ('StartHTML', 'EndHTML', 'StartFragment', 'EndFragment'):
        if key in fields:
            assert len(fields[key]) == 10, key
    print('ok')
)"),
        input);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->count("ok"), qsizetype(std::size(cases))) << output->constData();
}

} // namespace

namespace {

class FakeElement : public IOxHtmlElement {
public:
    const IOxHtmlElement* Parent = nullptr;
    bool Anchor = false;
    bool Raises = false;
    const IOxHtmlElement* ParentElement() const override
    {
        if (Raises)
            throw std::runtime_error("document gone");
        return Parent;
    }
    bool IsAnchor() const override { return Anchor; }
    QString Href() const override { return QStringLiteral("http://h/a"); }
    QString Target() const override { return QStringLiteral("_blank"); }
};

class FakeDocument : public IOxHtmlDocument {
public:
    QString Base;
    QString Url() const override { return QStringLiteral("http://h/dir/page.html?q"); }
    QString FirstBaseHref() const override { return Base; }
};

TEST(HtmlDocument, EnclosingAnchorAndBaseUrl)
{
    FakeElement anchor;
    anchor.Anchor = true;
    FakeElement span;
    span.Parent = &anchor;
    QString href, target;
    EXPECT_TRUE(GetEnclosingAnchor(&span, href, target));
    EXPECT_EQ(href, QStringLiteral("http://h/a"));
    EXPECT_EQ(target, QStringLiteral("_blank"));
    FakeElement broken;
    broken.Raises = true;
    EXPECT_FALSE(GetEnclosingAnchor(&broken, href, target));
    EXPECT_FALSE(GetEnclosingAnchor(nullptr, href, target));

    FakeDocument document;
    QString base;
    EXPECT_TRUE(GetDocumentBaseUrl(document, QString(), base));
    EXPECT_EQ(base, QStringLiteral("http://h/dir/"));
    document.Base = QStringLiteral("http://other/b/");
    EXPECT_TRUE(GetDocumentBaseUrl(document, QString(), base));
    EXPECT_EQ(base, QStringLiteral("http://other/b/"));
}

} // namespace

// The archive writer rewrites a page's bytes as Latin-1: every page, 8-bit
// bytes, comments, scripts and styles included, comes out as the text form
// makes it, byte for byte.
TEST(HtmlUtilsEdges, ByteFormRewritesAsTheTextForm)
{
    const QList<QByteArray> pieces { "<img src=\"a.png\">", "<a href=../b.html>x</a>", "<!-- <img src=c.png> -->",
        "<script>var s='<img src=d.png>';</script>", "<SCRIPT src=e.js></SCRIPT>",
        "<style>p{background:url(f.gif)}</style>", "<div style=\"background-image: url('g.png')\">", "<head>",
        "<HEAD >", "<html>", "</head>", "<td background=h.gif>", "\xE9\xE8\xFF text \x80", "<p class=c>", "<!--", "-->",
        "<", ">", "<a href='?q=\xE4'>", "<base href=/x/>", "\r\n", " " };
    quint32 state = 7;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const QString base = QStringLiteral("http://h.example/d/p.html");
    for (int round = 0; round < 400; ++round) {
        QByteArray page;
        const int count = int(next() % 40);
        for (int i = 0; i < count; ++i)
            page += pieces[int(next() % pieces.size())];
        const QString text = QString::fromLatin1(page);
        ASSERT_EQ(MakeHtmlUrlsAbsoluteLatin1(page, base), MakeHtmlUrlsAbsolute(text, base).toLatin1())
            << page.toStdString();
        ASSERT_EQ(SetHtmlCharsetMetaLatin1(page, QStringLiteral("windows-1252")),
            SetHtmlCharsetMeta(text, QStringLiteral("windows-1252")).toLatin1())
            << page.toStdString();
    }
}
