/*
 * Feeds hand-written, damaged and deeply nested messages to the MIME parser and checks the tree of
 * parts that comes out. Messages are built as lists of lines and usually parsed through a helper
 * that hands back only the root, so the checks run on a tree that has left its document. The body
 * search runs on the same trees, with a flag that prefers HTML or plain text. The rule behind the
 * bad-input cases is that a root part still comes back, falling to text/plain or to an unsplit
 * body instead of an error.
 */
#include "OxUCaptureServices.h"
#include "OxUMimeParser.h"

#include <QStringList>

#include <random>

#include <gtest/gtest.h>

namespace {

// Puts CRLF between the lines and none after the last, so a list needs a final empty string to end
// in a line break: "a", "b" gives a\r\nb, while "a", "b", "" gives a\r\nb\r\n. The exact body
// comparisons depend on this.
QByteArray Crlf(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// mixed { alternative { plain (quoted-printable), html (base64) }, image (base64) }
QByteArray NestedMessage()
{
    // The outer boundary has a semicolon inside its quotes and stands on a folded line, so cutting
    // the header at every semicolon or reading it line by line would lose it. The second base64
    // line ends in spaces that decoding has to skip.
    return Crlf({
        "From: Ann <ann@example.com>",
        "Subject: Nested",
        "MIME-Version: 1.0",
        "Content-Type: multipart/mixed;",
        "\tboundary=\"outer;b\"",
        "",
        "This is the preamble.",
        "--outer;b",
        "Content-Type: multipart/alternative; boundary=inner",
        "",
        "--inner",
        "Content-Type: text/plain; charset=ISO-8859-1",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "Gr=FC=DFe, a long line that is=",
        " continued.",
        "--inner",
        "Content-Type: text/html; charset=\"utf-8\"",
        "Content-Transfer-Encoding: BASE64",
        "",
        "PGI+R3LDvMOfZTwv",
        "Yj4=  ",
        "--inner--",
        "",
        "--outer;b",
        "Content-Type: image/png; name=\"dot.png\"",
        "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment; filename=\"dot.png\"",
        "",
        "iVBORw0KGgo=",
        "--outer;b--",
        "The epilogue.",
        "",
    });
}

// The root is moved out before the local document is destroyed, so the caller owns the tree and
// can use it for as long as the returned pointer lives.
std::unique_ptr<TOxMimePart> Parse(const QByteArray& message)
{
    TOxMimeDocument document;
    document.LoadFromBytes(message);
    return document.TakeRoot();
}

// Accepts null so that a search result can be passed straight in: a search that finds nothing then
// fails the comparison with "(none)" instead of dereferencing null.
std::string Describe(const IOxMimePart* part)
{
    if (!part)
        return "(none)";
    return (part->GetContentType() + u'/' + part->GetContentSubtype()).toStdString();
}

TEST(MimeDocument, ReadsANestedMultipartMessage)
{
    TOxMimeDocument document;
    document.LoadFromBytes(NestedMessage());
    const TOxMimePart* root = document.GetRoot();
    EXPECT_EQ(root->GetContentType(), QStringLiteral("multipart"));
    EXPECT_EQ(root->GetContentSubtype(), QStringLiteral("mixed"));
    EXPECT_EQ(root->GetBoundary(), QStringLiteral("outer;b"));
    EXPECT_EQ(root->GetHeader(QStringLiteral("subject")), QStringLiteral("Nested"));
    // A multipart that was split has no body of its own; the preamble and epilogue do not turn up
    // here.
    EXPECT_TRUE(root->GetBody().isEmpty());
    ASSERT_EQ(root->GetPartCount(), 2);

    const TOxMimePart* alternative = root->GetChild(0);
    EXPECT_EQ(Describe(alternative), "multipart/alternative");
    ASSERT_EQ(alternative->GetPartCount(), 2);

    // The literal for this part's body is split after \xDF because a hex escape takes in every hex
    // digit that follows, and the next letter, e, is one.
    const TOxMimePart* plain = alternative->GetChild(0);
    EXPECT_EQ(Describe(plain), "text/plain");
    // The header says ISO-8859-1, so the charset is reported in lower case. The body is not
    // converted from it: =FC=DF becomes the two bytes FC DF.
    EXPECT_EQ(plain->GetCharset(), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(plain->GetContentTransferEncoding(), QStringLiteral("quoted-printable"));
    // The line break before a boundary belongs to the boundary.
    EXPECT_EQ(plain->GetBody(),
        QByteArray("Gr\xFC\xDF"
                   "e, a long line that is continued."));

    const TOxMimePart* html = alternative->GetChild(1);
    EXPECT_EQ(Describe(html), "text/html");
    EXPECT_EQ(html->GetCharset(), QStringLiteral("utf-8"));
    EXPECT_EQ(QString::fromUtf8(html->GetBody()), QStringLiteral("<b>Grüße</b>"));

    const TOxMimePart* image = root->GetChild(1);
    EXPECT_EQ(Describe(image), "image/png");
    EXPECT_EQ(image->GetBody(), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(image->GetPartCount(), 0);
    // An index past the end or below zero gives null, through both GetChild and GetPart.
    EXPECT_EQ(image->GetChild(5), nullptr);
    EXPECT_EQ(image->GetPart(-1), nullptr);

    // The search goes down through the nested alternative, and the flag decides which of its two
    // texts wins.
    EXPECT_EQ(FindMimeBodyPart(root, true), html);
    EXPECT_EQ(FindMimeBodyPart(root, false), plain);
}

TEST(MimeDocument, ReadsSinglePartsWithEitherLineEnd)
{
    const QByteArray crlf = Crlf({
        "Subject: One part",
        "Content-Type: text/plain;",
        "  charset=UTF-8;",
        "  format=flowed",
        "Content-Transfer-Encoding: base64",
        "",
        "SGVsbG8s",
        "IHdvcmxk",
        "IQ==",
        "",
    });
    // Changing the copy leaves the CRLF message as it was, so both variants must pass the same
    // checks.
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    for (const QByteArray& message : { crlf, lf }) {
        const auto document = Parse(message);
        const TOxMimePart* root = document.get();
        EXPECT_EQ(Describe(root), "text/plain");
        EXPECT_EQ(root->GetCharset(), QStringLiteral("utf-8"));
        EXPECT_EQ(root->GetBody(), QByteArray("Hello, world!"));
        // The flag is a preference and not a filter: with HTML asked for and only plain text
        // present, the plain part is returned, here the root itself.
        EXPECT_EQ(FindMimeBodyPart(root, true), root);
    }

    // Without an encoding the body is kept byte for byte, its last line break included.
    const auto plain = Parse(Crlf({ "Subject: x", "", "line one", "line two", "" }));
    EXPECT_EQ(Describe(plain.get()), "text/plain");
    EXPECT_TRUE(plain->GetCharset().isEmpty());
    EXPECT_EQ(plain->GetBody(), QByteArray("line one\r\nline two\r\n"));
}

// A type without a subtype, a subtype without a type, a space inside the type and an empty value
// all fall back to text/plain, and the body is still read.
TEST(MimeDocument, UnusableContentTypesGiveTextPlain)
{
    const QStringList contentTypes {
        "text",
        "/html",
        "text/",
        "te xt/html",
        "",
    };
    for (const QString& contentType : contentTypes) {
        const auto document = Parse(Crlf({ "Content-Type: " + contentType, "", "body" }));
        EXPECT_EQ(Describe(document.get()), "text/plain") << contentType.toStdString();
        EXPECT_EQ(document->GetBody(), QByteArray("body")) << contentType.toStdString();
    }
}

// =E9 is decoded, =ZZ is no hex pair and stays as written, and the lone = at the end of the data
// counts as a soft line break and disappears. The line breaks between the lines survive.
TEST(MimeDocument, ABrokenEscapeCostsOnlyItsOwnLine)
{
    const auto document = Parse(Crlf({
        "Content-Type: text/plain",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "caf=E9",
        "100=ZZ sure",
        "tail=",
    }));
    EXPECT_EQ(document->GetBody(), QByteArray("caf\xE9\r\n100=ZZ sure\r\ntail"));
}

// Whatever is wrong with the boundary, the part keeps its multipart/mixed type, so callers must
// expect a multipart with no children and a raw body.
TEST(MimeDocument, BadBoundariesLeaveTheMultipartWithoutChildren)
{
    const struct {
        const char* Name;
        QString ContentType;
    } cases[] = {
        { "no boundary", QStringLiteral("multipart/mixed") },
        { "empty boundary", QStringLiteral("multipart/mixed; boundary=\"\"") },
        { "boundary never occurs", QStringLiteral("multipart/mixed; boundary=elsewhere") },
        { "overlong boundary", QStringLiteral("multipart/mixed; boundary=") + QString(300, u'x') },
        { "boundary with a control character", QStringLiteral("multipart/mixed; boundary=\"a\tb\"") },
    };
    for (const auto& c : cases) {
        const QByteArray message = Crlf({ "Content-Type: " + c.ContentType, "", "--b", "", "text", "--b--" });
        const auto document = Parse(message);
        const TOxMimePart* root = document.get();
        EXPECT_EQ(Describe(root), "multipart/mixed") << c.Name;
        EXPECT_EQ(root->GetPartCount(), 0) << c.Name;
        // Nothing is lost: the undecoded body stays with the part.
        EXPECT_EQ(root->GetBody(), QByteArray("--b\r\n\r\ntext\r\n--b--")) << c.Name;
        // The raw body of an unsplit multipart is not offered as text, so callers of the search
        // have to handle null.
        EXPECT_EQ(FindMimeBodyPart(root, true), nullptr) << c.Name;
    }
}

// The inner multipart has no --in-- line, so --out must end both it and its open part; otherwise
// "second" would be swallowed by "first". The outer one is not closed either and ends with the
// data.
TEST(MimeDocument, AMissingClosingBoundaryEndsAtTheEnclosingPart)
{
    const auto document = Parse(Crlf({
        "Content-Type: multipart/mixed; boundary=out",
        "",
        "--out",
        "Content-Type: multipart/alternative; boundary=in",
        "",
        "--in",
        "",
        "first",
        "--out",
        "",
        "second",
    }));
    const TOxMimePart* root = document.get();
    ASSERT_EQ(root->GetPartCount(), 2);
    ASSERT_EQ(root->GetChild(0)->GetPartCount(), 1);
    EXPECT_EQ(root->GetChild(0)->GetChild(0)->GetBody(), QByteArray("first"));
    EXPECT_EQ(root->GetChild(1)->GetBody(), QByteArray("second"));
    EXPECT_EQ(Describe(FindMimeBodyPart(root, false)), "text/plain");
}

TEST(MimeDocument, DeepNestingIsCutOffWithoutHarm)
{
    QStringList lines;
    // Must stay greater than MaxDepth, or the parser would reach the innermost text and both
    // checks at the end would fail.
    const int levels = 5000;
    for (int i = 0; i < levels; ++i)
        lines << QStringLiteral("Content-Type: multipart/mixed; boundary=b%1").arg(i) << QString()
              << QStringLiteral("--b%1").arg(i);
    lines << QStringLiteral("Content-Type: text/plain") << QString() << QStringLiteral("deep");
    const auto document = Parse(Crlf(lines));
    int depth = 0;
    const IOxMimePart* part = document.get();
    // The root counts as depth 0 and each step down adds one, so the deepest part that was created
    // sits exactly at MaxDepth. It is still a multipart but has no children, which is why the
    // search finds no text.
    while (part->GetPartCount() > 0) {
        part = part->GetPart(0);
        ++depth;
    }
    EXPECT_EQ(depth, TOxMimeDocument::MaxDepth);
    EXPECT_EQ(FindMimeBodyPart(document.get(), true), nullptr);
}

TEST(MimeDocument, DamagedMessagesNeverCrash)
{
    const QByteArray message = NestedMessage();
    // Every truncation, then random damage to the bytes.
    for (qsizetype length = 0; length <= message.size(); ++length) {
        // The results are dropped on purpose, as getting through the parse and the search is the
        // whole check. Length 0 and the full length are both included.
        const auto document = Parse(message.left(length));
        FindMimeBodyPart(document.get(), true);
    }
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated. The
    // alphabet holds characters that matter to headers, boundaries and encodings, which reaches
    // more parser branches than arbitrary bytes would.
    std::mt19937 random(20240501);
    const QByteArray alphabet("-\r\n:;=\"\t ab");
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = message;
        for (int change = 0; change < 8; ++change)
            damaged[qsizetype(random() % quint32(damaged.size()))] = alphabet[qsizetype(random() % alphabet.size())];
        const auto document = Parse(damaged);
        FindMimeBodyPart(document.get(), false);
    }
    // Even empty input gives a root that can be dereferenced.
    const auto empty = Parse(QByteArray());
    EXPECT_EQ(Describe(empty.get()), "text/plain");
    EXPECT_TRUE(empty->GetBody().isEmpty());
}

TEST(MimeDocument, LoadsFromTheStreamPosition)
{
    TOxMemoryStream stream;
    stream.WriteBuffer(QByteArray("ignored prefix"));
    // Writing leaves the position behind the prefix, so this is the offset at which the message
    // begins. Loading has to start there and not at the beginning of the stream.
    const qint64 start = stream.GetPosition();
    stream.WriteBuffer(NestedMessage());
    stream.SetPosition(start);

    TOxCaptureServices services;
    const std::unique_ptr<IOxMimePart> root = services.LoadMimeDocument(stream);
    ASSERT_TRUE(root);
    EXPECT_EQ(Describe(root.get()), "multipart/mixed");
    EXPECT_EQ(QString::fromUtf8(FindMimeBodyPart(root.get(), true)->GetBody()), QStringLiteral("<b>Grüße</b>"));

    TOxMimeDocument document;
    document.LoadFromBytes(NestedMessage());
    // Taking the root moves the tree out but leaves the document usable: GetRoot still returns a
    // part, now without children.
    const std::unique_ptr<TOxMimePart> taken = document.TakeRoot();
    EXPECT_EQ(taken->GetPartCount(), 2);
    EXPECT_EQ(document.GetRoot()->GetPartCount(), 0);
}

} // namespace
