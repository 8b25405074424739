/*
 * Runs small RTF texts through the reader and compares the plain text and HTML made from the
 * resulting document. One table covers formatting, character decoding, fields, pictures and broken
 * input, and separate tests cover nesting depth and refused input. The converter class is tested
 * on top of this: it turns the reader's exception into a false result, writes pictures to a folder
 * and works on streams. A local HTTP server and a temporary file serve as bait, to show that
 * addresses named in the RTF are not followed.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxURTFReader.h"
#include "OxURTFUtils.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// One row of the snippet table. Text must match the whole plain text, while the two lists hold
// fragments that are merely searched for in the HTML; an empty list checks nothing.
struct TRtfCase {
    const char* Name;
    QByteArray Rtf;
    QString Text;
    // Pieces the HTML must hold, and must not.
    QStringList HtmlHas;
    QStringList HtmlLacks;
};

// The bytes of a PNG signature stand for a contained picture.
const QByteArray PngHex = "89504e470d0a1a0a";
// Built from PngHex, which therefore has to be defined above it: globals in one source file are
// initialised from top to bottom.
const QString PngData = "data:image/png;base64," + QByteArray::fromHex(PngHex).toBase64();

// Each snippet is read once, and both outputs are made from that same document, so a row fails on
// its own if text and HTML disagree.
TEST(OxURTFReader, SnippetsGiveTheirTextAndHtml)
{
    const TRtfCase cases[] = {
        { "paragraphs", "{\\rtf1\\ansi Hello\\par World\\par}", "Hello\nWorld\n",
            { "<p style=\"white-space:pre-wrap\">Hello</p>", ">World</p>" }, { "<br></p>" } },
        { "character formats", "{\\rtf1 a{\\b bold}\\i it\\i0 {\\ul u}{\\strike s}{\\super 2}{\\sub 3}\\b0 z}",
            "abolditus23z", { "<b>bold</b>", "<i>it</i>", "<u>u</u>", "<s>s</s>", "<sup>2</sup>", "<sub>3</sub>" },
            {} },
        { "plain ends the formats", "{\\rtf1\\b\\i x\\plain y}", "xy", { "<b><i>x</i></b>y" }, {} },
        { "size and colour",
            "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1\\fs32 red\\cf0 auto}", "redauto",
            { "<span style=\"font-size:16pt;color:#ff0000\">red</span>", "<span style=\"font-size:16pt\">auto" }, {} },
        { "alignment", "{\\rtf1\\qc mid\\par\\pard right?\\qr\\par}", "mid\nright?\n",
            { "text-align:center\">mid</p>", "text-align:right\">right?</p>" }, {} },
        { "unicode with its replacement skipped", "{\\rtf1\\uc1 caf\\u233?\\uc2 x\\u8364 EUy}",
            QString::fromUtf8("caf\xc3\xa9x\xe2\x82\xacy"), {}, {} },
        { "a replacement given as a hex escape", "{\\rtf1 a\\u233\\'e9 b}", QString::fromUtf8("a\xc3\xa9 b"), {}, {} },
        { "a group ends the replacement", "{\\rtf1\\uc3 {\\u233}xyz}", QString::fromUtf8("\xc3\xa9xyz"), {}, {} },
        { "surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", QString::fromUtf8("\xf0\x9f\x98\x80"), {}, {} },
        { "hex escapes in the document code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}",
            QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8"), {}, {} },
        { "a font's character set",
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Cyr;}}caf\\'e9 {\\f1 \\'cf}}",
            QString::fromUtf8("caf\xc3\xa9 \xd0\x9f"), {}, {} },
        { "double-byte code page", "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b}",
            QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"), {}, {} },
        { "destinations skipped",
            "{\\rtf1{\\info{\\title InfoTitle}}{\\*\\unknown zzz}{\\stylesheet{\\s1 Heading;}}{\\*\\bkmkstart "
            "m}visible}",
            "visible", {}, { "zzz", "Heading", "InfoTitle" } },
        { "escaped characters", "{\\rtf1 \\{a\\}\\\\ <b>&}", "{a}\\ <b>&", { "{a}\\ &lt;b&gt;&amp;" }, {} },
        { "breaks and special characters", "{\\rtf1 a\\line b\\tab c\\emdash\\~d\\-e}",
            QString::fromUtf8("a\nb\tc\xe2\x80\x94\xc2\xa0"
                              "de"),
            { "a<br>b" }, {} },
        { "field hyperlink",
            "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"http://example.com/a?b=1&c\"}}{\\fldrslt{\\ul link}}} after}",
            "link after", { "<a href=\"http://example.com/a?b=1&amp;c\"><u>link</u></a> after" }, {} },
        { "hyperlink to a place", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \\\\l \"part2\"}{\\fldrslt go}}}", "go",
            { "<a href=\"#part2\">go</a>" }, {} },
        { "a script address links nowhere",
            "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"javascript:alert(1)\"}{\\fldrslt click}}}", "click", {},
            { "<a", "javascript" } },
        { "contained picture", "{\\rtf1 x{\\pict\\pngblip\\picw10\\pich5\\picwgoal1500\\pichgoal750 " + PngHex + "}y}",
            "xy", { "<img src=\"" + PngData + "\" width=\"100\" height=\"50\"" }, {} },
        { "binary picture data", "{\\rtf1{\\pict\\jpegblip\\bin4 \xff\xd8\xff\xe0}}", "",
            { "data:image/jpeg;base64,/9j/4A==" }, {} },
        { "picture kinds a page cannot show", "{\\rtf1{\\pict\\wmetafile8 0102}{\\nonshppict{\\pict\\pngblip 00}}z}",
            "z", {}, { "<img" } },
        { "picture inside a shape group", "{\\rtf1{\\*\\shppict{\\pict\\pngblip " + PngHex + "}}}", "",
            { "<img src=\"" + PngData + "\"" }, {} },
        { "extra closing braces end the document", "{\\rtf1 a}}} b", "a", {}, { " b" } },
        { "missing closing braces", "{\\rtf1 {\\b open", "open", { "<b>open</b>" }, {} },
        { "a broken hex escape", "{\\rtf1 a\\'", "a", {}, {} },
    };
    // The trace adds the row's name to any failure, which the shared check lines could not tell
    // apart.
    for (const TRtfCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const TOxRtfDocument document = OxReadRtf(test.Rtf);
        EXPECT_EQ(OxRtfToPlainText(document), test.Text);
        // The callback supplies the address for each picture. Returning a data address keeps the
        // page in memory, so these rows need no images folder.
        const QString html = QString::fromUtf8(OxRtfToHtml(document, "T", [](const TOxRtfRun& run) {
            return "data:image/" + run.PictureType + ";base64," + run.Picture.toBase64();
        }));
        for (const QString& piece : test.HtmlHas)
            EXPECT_NE(html.indexOf(piece), -1) << piece.toStdString() << " in " << html.toStdString();
        for (const QString& piece : test.HtmlLacks)
            EXPECT_EQ(html.indexOf(piece), -1) << piece.toStdString() << " in " << html.toStdString();
    }
}

// Groups beyond the limit lose their text, but their braces must still be counted: " after" shows
// only if the reader finds its way back to the outer group. The great depth would also exhaust the
// stack of a reader that recursed once per brace.
TEST(OxURTFReader, DeepNestingNeitherCrashesNorShowsWhatLiesTooDeep)
{
    const int depth = 200000;
    const QByteArray rtf = "{\\rtf1 top" + QByteArray(depth, '{') + "deep" + QByteArray(depth, '}') + " after}";
    EXPECT_EQ(OxRtfToPlainText(OxReadRtf(rtf)), "top after");
    // Just within the limit the text shows.
    const int allowed = OxRtfMaxDepth - 2;
    // Together with the outer group, the text lies OxRtfMaxDepth - 1 groups deep.
    const QByteArray shallow = "{\\rtf1 " + QByteArray(allowed, '{') + "in" + QByteArray(allowed, '}') + "}";
    EXPECT_EQ(OxRtfToPlainText(OxReadRtf(shallow)), "in");
}

// Empty input, plain text and a wrong signature are refused alike. The reader throws, while the
// converter reports the same failure by returning false.
TEST(OxURTFReader, TextThatIsNoRtfIsRefused)
{
    for (const QByteArray& text : { QByteArray(), QByteArray("plain text"), QByteArray("{\\rtx1 a}") }) {
        EXPECT_THROW(OxReadRtf(text), EOxRtfError) << text.constData();
        QString out;
        EXPECT_FALSE(TOxRTFConverter().RtfToText(text, out));
    }
    // Blanks and line breaks before the opening brace do not count as a wrong signature.
    EXPECT_EQ(OxRtfToPlainText(OxReadRtf("  \r\n{\\rtf1 lead}")), "lead");
}

// Pictures and texts that a field or a linked picture names stay where they
// are: only what the RTF holds is used.
TEST(OxURTFReader, NamedPicturesAndFilesAreNeverRead)
{
    TOxHttpTestServer server;
    // Without a running server the final check for no requests would pass while proving nothing,
    // so the test stops here.
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString secret = folder.filePath("secret.txt");
    {
        // The inner scope closes the file and so flushes it, which makes the words really readable
        // on disk before the conversion starts.
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SECRETWORDS");
    }
    const QByteArray address = server.Url("/picture.png").toUtf8();
    const QByteArray fileUrl = QUrl::fromLocalFile(secret).toEncoded();
    // Four ways of naming outside content: a picture field with a web address, one with a file
    // address, a text field with a path, and a picture carrying its source in \picurl. The fields
    // also hold a stored result, and that is what must be shown.
    const QByteArray rtf = "{\\rtf1"
                           "{\\field{\\*\\fldinst INCLUDEPICTURE \""
        + address + "\" \\\\d}{\\fldrslt{\\pict\\pngblip " + PngHex
        + "}}}"
          "{\\field{\\*\\fldinst INCLUDEPICTURE \""
        + fileUrl
        + "\"}{\\fldrslt old picture}}"
          "{\\field{\\*\\fldinst INCLUDETEXT \""
        + secret.toUtf8()
        + "\"}{\\fldrslt old text}}"
          "{\\pict\\pngblip\\picprop{\\*\\blipuid 0}{\\*\\picurl "
        + address + "}" + PngHex + "}}";
    TOxRTFConverter converter;
    // The folder does not exist yet; the converter has to create it when it stores the first
    // picture.
    converter.SetImagesFolder(folder.filePath("images"));
    QByteArray html;
    ASSERT_TRUE(converter.RtfToHtml(rtf, "t", html));
    EXPECT_EQ(html.indexOf("SECRETWORDS"), -1);
    EXPECT_NE(html.indexOf("old picture"), -1);
    EXPECT_NE(html.indexOf("old text"), -1);
    // The two contained pictures, and nothing else, became files.
    EXPECT_EQ(QDir(folder.filePath("images")).entryList(QDir::Files), QStringList({ "img1.png", "img2.png" }));
    QFile picture(folder.filePath("images/img1.png"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), QByteArray::fromHex(PngHex));
    // The page refers to the stored picture by its encoded file address, so the folder and the
    // HTML belong together.
    EXPECT_NE(html.indexOf(QUrl::fromLocalFile(folder.filePath("images/img1.png")).toEncoded()), -1);
    // Has to come after the conversion, as it looks at the requests the server has received by
    // then.
    EXPECT_EQ(server.Requests(0, 300), QStringList());
}

TEST(OxURTFReader, ConverterFormsAndFolders)
{
    TOxRTFConverter converter;
    // A slash is added only where it is missing, so that file names can be appended directly. An
    // empty folder stays empty, since adding a slash would turn it into the root directory.
    converter.SetImagesFolder("/tmp/x");
    EXPECT_EQ(converter.ImagesFolder(), "/tmp/x/");
    converter.SetImagesFolder("/tmp/x/");
    EXPECT_EQ(converter.ImagesFolder(), "/tmp/x/");
    converter.SetImagesFolder(QString());
    EXPECT_EQ(converter.ImagesFolder(), QString());

    TOxMemoryStream input;
    input.WriteBuffer(QByteArray("skipped{\\rtf1 caf\\'e9\\par x}"));
    // "skipped" is seven bytes long, so reading starts at the opening brace. Reading from the
    // start of the stream would meet plain text and be refused.
    input.SetPosition(7);
    TOxMemoryStream output;
    ASSERT_TRUE(converter.RtfToText(input, output));
    // The text is written as UTF-8: the single byte E9 from the RTF comes out as C3 A9, and \par
    // as one line feed.
    EXPECT_EQ(output.Bytes(), QByteArray("caf\xc3\xa9\nx"));

    // A title is text, not markup.
    QByteArray html;
    ASSERT_TRUE(converter.RtfToHtml("{\\rtf1 a}", "<b>T&</b>", html));
    EXPECT_NE(html.indexOf("<title>&lt;b&gt;T&amp;&lt;/b&gt;</title>"), -1);
    // html still holds the page from the successful call above, so the empty result shows that a
    // failed conversion clears its output.
    EXPECT_FALSE(converter.RtfToHtml("no rtf", "t", html));
    EXPECT_TRUE(html.isEmpty());
}

} // namespace
