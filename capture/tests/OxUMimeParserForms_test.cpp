/*
 * Feeds hand-written and python-generated messages to the MIME parser and checks the part tree,
 * header fields, decoded bodies, file names and temporary files that come out. Short cases are
 * lists of lines that CrlfLines joins into one message; larger ones are built in a loop, written
 * by a python script or read from a saved archive. Where python writes or reads the same message,
 * Walk flattens our tree, or the root's children are taken in order, so that parts can be compared
 * by index. The remaining tests cover bounds on parts and line length, names for saved files,
 * composed headers and uuencoding.
 */
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUMimeHtmlDocument.h"
#include "OxUMimeParser.h"
#include "OxUToolsPath.h"
#include "support/OxPythonMimeReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The line break goes between lines and not after the last one, so a message ends exactly where
// its list ends. { "A: b", "", "x" } gives "A: b\r\n\r\nx"; a list that ends in two empty strings
// gives a header block, its blank line and an empty body.
QByteArray CrlfLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// Turns the exception for a part without a name into an empty string, which is what the python
// script writes for such a part (get_filename() or ""). The two sides can then be compared with
// one EXPECT_EQ.
QString FileNameOf(const TOxMimePart& part)
{
    try {
        return part.GetFileName();
    } catch (const EOxMimeParserFileNameNotIncluded&) {
        return QString();
    }
}

// Pre-order, as python's Message.walk() goes.
void Walk(const TOxMimePart* part, std::vector<const TOxMimePart*>& parts)
{
    // The part goes in before its children, so index 0 is the part the walk started from and a
    // multipart counts as an entry of its own. The pointers are borrowed from the document and
    // must not be used after it is gone.
    parts.push_back(part);
    for (int i = 0; i < part->GetPartCount(); ++i)
        Walk(part->GetChild(i), parts);
}

// Cuts the text into lines of the given width and ends each with CRLF, the last and shorter one
// too: 100 characters at width 76 become lines of 76 and 24. Empty text stays empty. The width
// must be above zero, or the loop would not advance.
QByteArray Wrapped(const QByteArray& text, int width)
{
    QByteArray result;
    for (qsizetype i = 0; i < text.size(); i += width)
        result += text.mid(i, width) + "\r\n";
    return result;
}

// One message and the check for it. An empty string in Lines is the blank line that ends a header
// block, and Check gets the document right after loading, while its parts are still alive.
struct TEdgeCase {
    const char* Name;
    QStringList Lines;
    std::function<void(const TOxMimeDocument&)> Check;
};

TEST(MimeParserForms, EdgeCases)
{
    // The length is passed because the data starts with a zero byte, at which a plain C string
    // would end. The 52 bytes taken three times make 156, a multiple of three, so the base64 text
    // is 208 characters without padding.
    const QByteArray data
        = QByteArray("\x00\x01\xFE\xFF binary payload that is long enough to span lines", 52).repeated(3);
    const QString base64 = QString::fromLatin1(data.toBase64());
    const TEdgeCase cases[] = {
        { "folded header over three lines", { "Subject: one", "\ttwo", "\t  three", "", "body" },
            [](const TOxMimeDocument& d) { EXPECT_EQ(d.GetRoot()->Subject, QStringLiteral("one two three")); } },
        { "multipart/related type and boundary parameters",
            { "Content-Type: multipart/related; type=\"text/html\"; boundary=\"b1\"", "", "--b1", "", "x", "--b1--" },
            [](const TOxMimeDocument& d) {
                const TOxContentType& type = d.GetRoot()->ContentType;
                EXPECT_EQ(type.MediaType, QStringLiteral("multipart"));
                EXPECT_EQ(type.SubType, QStringLiteral("related"));
                // The quoted type parameter is split at its slash into two fields, apart from the
                // part's own multipart/related.
                EXPECT_EQ(type.TypeMediaType, QStringLiteral("text"));
                EXPECT_EQ(type.TypeSubType, QStringLiteral("html"));
                EXPECT_EQ(type.Boundary, QStringLiteral("b1"));
                // The closing "--b1--" ends the one part and does not open a second.
                EXPECT_EQ(d.GetRoot()->GetPartCount(), 1);
            } },
        { "disposition with a further parameter, then the encoding",
            { "Content-Disposition: attachment; filename=\"a.pdf\"; size=123", "Content-Transfer-Encoding: base64", "",
                "YWJj" },
            [](const TOxMimeDocument& d) {
                // The size parameter after the file name must not leak into the name, and the
                // header on the next line must still be read: the body "YWJj" comes out as "abc"
                // only if the base64 encoding was noticed.
                EXPECT_EQ(d.GetRoot()->ContentDisposition.DispositionType, QStringLiteral("attachment"));
                EXPECT_EQ(d.GetRoot()->ContentDisposition.FileName, QStringLiteral("a.pdf"));
                EXPECT_EQ(d.GetRoot()->GetContentTransferEncoding(), QStringLiteral("base64"));
                EXPECT_EQ(d.GetRoot()->GetBody(), QByteArray("abc"));
            } },
        { "content type without a slash", { "Content-Type: html", "", "body" },
            [](const TOxMimeDocument& d) {
                // A value without a slash is dropped as a whole and the default text/plain
                // applies; "html" is kept neither as type nor as subtype.
                EXPECT_EQ(d.GetRoot()->GetContentType(), QStringLiteral("text"));
                EXPECT_EQ(d.GetRoot()->GetContentSubtype(), QStringLiteral("plain"));
            } },
        { "header line without a colon", { "Just some words", "Subject: s", "", "body" },
            [](const TOxMimeDocument& d) {
                // A line without a colon is filed under the empty header name with its whole text
                // as the value, and the headers after it are read as usual.
                EXPECT_EQ(d.GetRoot()->GetHeader(QString()), QStringLiteral("Just some words"));
                EXPECT_EQ(d.GetRoot()->Subject, QStringLiteral("s"));
            } },
        { "a repeated header keeps the later value once", { "Received: first", "received: second", "", "" },
            [](const TOxMimeDocument& d) {
                // Header names match whatever their case: "Received", "received" and the lookup
                // "RECEIVED" all mean one entry. The second value replaces the first, hence the
                // size of 1.
                EXPECT_EQ(d.GetRoot()->GetHeader(QStringLiteral("RECEIVED")), QStringLiteral("second"));
                EXPECT_EQ(d.GetRoot()->GetHeaders().size(), 1);
            } },
        { "priority and line count with comments", { "X-Priority: 3 (Normal)", "Lines: (about) 12", "", "" },
            [](const TOxMimeDocument& d) {
                // The comment in parentheses may stand after the number, as in "3 (Normal)", or
                // before it, as in "(about) 12".
                EXPECT_EQ(d.GetRoot()->XPriority, 3);
                EXPECT_EQ(d.GetRoot()->Lines, 12);
            } },
        // Mended: a value that is no number is ignored and the load goes on.
        { "priority and line count that are words",
            { "X-Priority: urgent", "Lines: many", "Subject: still read", "", "body" },
            [](const TOxMimeDocument& d) {
                // -1 stands for no priority and 0 for no line count. The subject and body are
                // checked as well, because they show that loading went on past the two unusable
                // values.
                EXPECT_EQ(d.GetRoot()->XPriority, -1);
                EXPECT_EQ(d.GetRoot()->Lines, 0);
                EXPECT_EQ(d.GetRoot()->Subject, QStringLiteral("still read"));
                EXPECT_EQ(d.GetRoot()->GetBody(), QByteArray("body"));
            } },
        // Mended: lines of any length are decoded across line breaks.
        { "base64 lines whose lengths are no multiple of four",
            { "Content-Transfer-Encoding: base64", "", base64.left(75), base64.mid(75, 2), base64.mid(77) },
            [data](const TOxMimeDocument& d) { EXPECT_EQ(d.GetRoot()->GetBody(), data); } },
        // Mended: the text after a block is kept.
        { "uuencoded block in a plain text",
            { "Content-Type: text/plain", "", "hello", "begin 644 a.zip", "#86)C", "`", "end", "after the block" },
            [](const TOxMimeDocument& d) {
                // The block line "#86)C" decodes by hand: "#" is 35 - 32 = 3 bytes, and the four
                // characters carry 24, 22, 9 and 35, six bits each, which join to 97, 98, 99 or
                // "abc". The line with the backquote has length zero and ends the data.
                const TOxMimePart* root = d.GetRoot();
                // The lines from "begin" to "end" leave the body, and the text on both sides joins
                // with a single line break.
                EXPECT_EQ(root->GetBody(), QByteArray("hello\r\nafter the block"));
                ASSERT_EQ(root->GetPartCount(), 1);
                const TOxMimePart* block = root->GetChild(0);
                EXPECT_TRUE(block->IsUuencoded);
                // A uuencoded block is reached through its root's GetChild but has no Parent, so
                // code that climbs from a part to the root must expect null here.
                EXPECT_EQ(block->Parent, nullptr);
                EXPECT_EQ(block->AttachedFileName, QStringLiteral("a.zip"));
                EXPECT_EQ(block->GetFileName(), QStringLiteral("a.zip"));
                EXPECT_EQ(block->GetBody(), QByteArray("abc"));
            } },
        { "epilogue after the root's closing boundary",
            { "Content-Type: multipart/mixed; boundary=b", "", "preamble", "--b", "", "one", "--b--", "epilogue" },
            [](const TOxMimeDocument& d) {
                // Reading stops at the root's closing boundary, so the epilogue does not appear
                // among the kept lines.
                EXPECT_EQ(d.GetLines().last(), QByteArray("--b--"));
                // The preamble keeps its line break, whereas the body "one" below loses its own:
                // the break before a boundary belongs to the boundary.
                EXPECT_EQ(d.GetRoot()->Preamble, QByteArray("preamble\r\n"));
                EXPECT_EQ(d.GetRoot()->GetChild(0)->GetBody(), QByteArray("one"));
            } },
        { "quoted display name before the address", { "From: \"Ann Smith\" <ann@example.com>", "", "" },
            [](const TOxMimeDocument& d) {
                EXPECT_EQ(d.GetRoot()->From.Name, QStringLiteral("Ann Smith"));
                EXPECT_EQ(d.GetRoot()->From.Address, QStringLiteral("ann@example.com"));
            } },
        { "display name without a blank before the address", { "From: \"Ann Smith\"<ann@example.com>", "", "" },
            [](const TOxMimeDocument& d) {
                EXPECT_EQ(d.GetRoot()->From.Name, QStringLiteral("Ann Smith"));
                EXPECT_EQ(d.GetRoot()->From.Address, QStringLiteral("ann@example.com"));
            } },
        { "message ids", { "Message-ID: <m1@x>", "References: <a@x> <b@x>,<c@x>", "Content-ID: <cid1>", "", "" },
            [](const TOxMimeDocument& d) {
                // The angle brackets are stripped from ids. References may be parted by a blank or
                // by a comma, and both forms occur in this one header.
                EXPECT_EQ(d.GetRoot()->MessageId, QStringLiteral("m1@x"));
                EXPECT_EQ(d.GetRoot()->References, (QStringList { "a@x", "b@x", "c@x" }));
                EXPECT_EQ(d.GetRoot()->ReferenceCount, 3u);
                EXPECT_EQ(d.GetRoot()->ContentId, QStringLiteral("cid1"));
            } },
        // Mended: ";" inside quotes belongs to the value.
        { "semicolons inside quoted parameters",
            { "Content-Type: text/plain; name=\"a;b.txt\"; charset=UTF-8", "", "" },
            [](const TOxMimeDocument& d) {
                // A split at every ";" would end the name at "a. The charset after it shows that
                // parsing resumes at the right place, and it is returned in lower case.
                EXPECT_EQ(d.GetRoot()->ContentType.Name, QStringLiteral("a;b.txt"));
                EXPECT_EQ(d.GetRoot()->GetCharset(), QStringLiteral("utf-8"));
            } },
        // Mended: RFC 2231 values, split ones and their charsets.
        { "split extended file name",
            { "Content-Disposition: attachment; filename*0*=utf-8''%E2%82%AC; filename*1=\" list.txt\"", "", "" },
            [](const TOxMimeDocument& d) {
                // The pieces join in the order of their numbers. "filename*0*" ends in a star, so
                // it names a charset and is percent-decoded: E2 82 AC is the euro sign in UTF-8.
                // "filename*1" has no final star and is taken as it stands, leading blank
                // included.
                EXPECT_EQ(d.GetRoot()->ContentDisposition.FileName, QStringLiteral("€ list.txt"));
            } },
        { "extended file name in Latin-1 wins over the plain one",
            { "Content-Disposition: attachment; filename=\"old.txt\"; filename*=iso-8859-1'en'caf%E9.txt", "", "" },
            [](const TOxMimeDocument& d) {
                // The value is charset, language and text parted by single quotes; E9 is "é" in
                // iso-8859-1 but would be broken UTF-8. The extended form wins although the plain
                // one comes first.
                EXPECT_EQ(d.GetRoot()->ContentDisposition.FileName, QStringLiteral("café.txt"));
            } },
        { "encoded words in a name parameter and the subject",
            { "Subject: Re: =?utf-8?q?caf=C3=A9?= =?iso-8859-1?q?=E9t=E9?= ok",
                "Content-Type: application/pdf; name=\"=?utf-8?b?w5xiZXIucGRm?=\"", "", "" },
            [](const TOxMimeDocument& d) {
                // White space between two neighbouring encoded words is dropped, so "café" and
                // "été" run together, while the blank before the ordinary word "ok" stays.
                EXPECT_EQ(d.GetRoot()->Subject, QStringLiteral("Re: caféété ok"));
                EXPECT_EQ(d.GetRoot()->ContentType.Name, QStringLiteral("Über.pdf"));
            } },
        { "message ends inside its header block", { "Content-Type: text/html", "Subject: cut" },
            [](const TOxMimeDocument& d) {
                // Neither a blank line nor a last line break follows the headers here, so the
                // header still being gathered must be taken over when the input ends.
                EXPECT_EQ(d.GetRoot()->GetContentSubtype(), QStringLiteral("html"));
                EXPECT_EQ(d.GetRoot()->Subject, QStringLiteral("cut"));
            } },
        { "part without headers right before a boundary",
            { "Content-Type: multipart/mixed; boundary=b", "", "--b", "--b", "Content-Type: text/html", "", "x",
                "--b--" },
            [](const TOxMimeDocument& d) {
                // Two boundaries in a row still make a part: the first child is empty and gets the
                // default type text, and the second keeps its own headers.
                ASSERT_EQ(d.GetRoot()->GetPartCount(), 2);
                EXPECT_EQ(d.GetRoot()->GetChild(0)->GetContentType(), QStringLiteral("text"));
                EXPECT_EQ(d.GetRoot()->GetChild(1)->GetContentSubtype(), QStringLiteral("html"));
            } },
    };
    // Each case gets a fresh document, so nothing carries over from the one before, and the trace
    // puts the case's name into a failure message.
    for (const TEdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxMimeDocument document;
        document.LoadFromBytes(CrlfLines(c.Lines));
        c.Check(document);
    }
    // Raw 8-bit header text that is no UTF-8.
    TOxMimeDocument latin;
    latin.LoadFromBytes("Subject: caf\xE9 cr\xE8me\r\n\r\n");
    // E9 and E8 are "é" and "è" in Latin-1. Neither forms a valid UTF-8 sequence with the ASCII
    // characters after it, so the text must be read as single bytes.
    EXPECT_EQ(latin.GetRoot()->Subject, QStringLiteral("café crème"));
}

// Messages written by python's email package, read by it and by our parser.
const char* const PythonFixtures = R"PY(
import base64, binascii, json, sys
from email import policy
from email.message import EmailMessage, MIMEPart
from email.parser import BytesParser

def odd_base64(data, width):
    text = base64.b64encode(data).decode()
    return "\r\n".join(text[i:i + width] for i in range(0, len(text), width)) + "\r\n"

def uuencoded(data, name):
    lines = ["begin 644 " + name]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]).decode().rstrip("\n"))
    lines += ["`", "end"]
    return "\r\n".join(lines) + "\r\n"

blob = bytes(range(256)) * 40 + b"tail"

alternative = EmailMessage()
alternative["From"] = '"Zoë Example" <zoe@example.org>'
alternative["Subject"] = "Grüße aus Köln – naïve café, a subject long enough to fold across lines"
alternative.set_content("Plain text with ümlauts and a very long line " + "x" * 120 + "\n= sign and blanks   \n",
                        cte="quoted-printable")
alternative.add_alternative("<html><body><p>HTML ünïcode</p></body></html>\n", subtype="html", cte="base64")

mixed = EmailMessage()
mixed["From"] = alternative["From"]
mixed["Subject"] = alternative["Subject"]
mixed.make_mixed()
inner = MIMEPart()
inner.set_content("alt-plain\n")
inner.add_alternative("<b>alt-html</b>\n", subtype="html")
mixed.attach(inner)
related = MIMEPart()
related.add_related("<html><img src=\"cid:img1\"></html>\n", subtype="html")
image = MIMEPart()
image["Content-Type"] = "image/png"
image["Content-Transfer-Encoding"] = "base64"
image["Content-ID"] = "<img1>"
image.set_payload(odd_base64(blob[:5000], 75))
related.attach(image)
mixed.attach(related)
uu = MIMEPart()
uu["Content-Type"] = "application/octet-stream"
uu["Content-Transfer-Encoding"] = "x-uuencode"
uu["Content-Disposition"] = 'attachment; filename="data.bin"'
uu.set_payload(uuencoded(blob[:1000], "data.bin"))
mixed.attach(uu)
pdf = MIMEPart()
pdf.set_content(blob, maintype="application", subtype="pdf",
                filename="Übersicht für das Jahr zweitausendvierundzwanzig mit einem sehr langen Namen.pdf")
mixed.attach(pdf)
quoted = MIMEPart()
quoted["Content-Type"] = 'text/plain; name="semi;colon.txt"; charset="utf-8"'
quoted["Content-Disposition"] = 'attachment; filename="semi;colon.txt"; size=12'
quoted.set_payload("semicolons\r\n")
mixed.attach(quoted)
odd = MIMEPart()
odd["Content-Type"] = "application/octet-stream"
odd["Content-Transfer-Encoding"] = "base64"
odd["Content-Disposition"] = "attachment; filename*=utf-8''%E2%82%AC%20price%20list.txt"
odd.set_payload(odd_base64(b"euro list", 3))
mixed.attach(odd)

out = {}
for key, message in {"alternative": alternative, "mixed": mixed}.items():
    raw = message.as_bytes(policy=policy.SMTP)
    parsed = BytesParser(policy=policy.default).parsebytes(raw)
    parts = []
    for part in parsed.walk():
        entry = {"type": part.get_content_type(), "filename": part.get_filename() or ""}
        if not part.is_multipart():
            entry["payload"] = base64.b64encode(part.get_payload(decode=True) or b"").decode()
        parts.append(entry)
    out[key] = {"message": base64.b64encode(raw).decode(), "subject": str(parsed["subject"]),
                "from": parsed["from"].addresses[0].display_name, "parts": parts}
json.dump(out, sys.stdout)
)PY";

// The script composes two messages, parses its own bytes again and prints what python found as
// JSON. Message and payloads travel as base64, because JSON text cannot carry arbitrary bytes. Our
// parser then loads the same bytes and must reach the same subject, sender name and list of parts.
// Without python3 the test fails; it is not skipped.
TEST(MimeParserForms, AgreesWithPythonEmailPartByPart)
{
    const std::optional<QByteArray> output = OxRunPython(QString::fromUtf8(PythonFixtures), QByteArray());
    ASSERT_TRUE(output.has_value()) << "python3 is not installed";
    const QJsonObject fixtures = QJsonDocument::fromJson(*output).object();
    // Output that is not valid JSON gives an empty object, and the loop below would then pass
    // without having compared anything.
    ASSERT_EQ(fixtures.size(), 2);
    for (auto it = fixtures.begin(); it != fixtures.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QJsonObject fixture = it.value().toObject();
        TOxMimeDocument document;
        // Set before loading so that it holds while the parts are read. The 5000-byte image and
        // the 10244-byte pdf are above it, so the GetBody comparison below covers content kept in
        // a file as well as in memory.
        document.SetSpillThreshold(1024); // the larger parts go through their files
        document.LoadFromBytes(QByteArray::fromBase64(fixture[QStringLiteral("message")].toString().toLatin1()));
        EXPECT_EQ(document.GetRoot()->Subject, fixture[QStringLiteral("subject")].toString());
        EXPECT_EQ(document.GetRoot()->From.Name, fixture[QStringLiteral("from")].toString());

        std::vector<const TOxMimePart*> parts;
        Walk(document.GetRoot(), parts);
        const QJsonArray expected = fixture[QStringLiteral("parts")].toArray();
        // Must stop the test on a mismatch, since the loop uses one index for both lists. The
        // order agrees because Walk and python's walk() both visit a multipart before its
        // children.
        ASSERT_EQ(qsizetype(parts.size()), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const QJsonObject want = expected[i].toObject();
            const TOxMimePart& part = *parts[size_t(i)];
            EXPECT_EQ(part.GetContentType() + u'/' + part.GetContentSubtype(), want[QStringLiteral("type")].toString());
            EXPECT_EQ(FileNameOf(part), want[QStringLiteral("filename")].toString());
            // The script writes no payload for a multipart, so for such an entry only type and
            // file name are compared.
            if (want.contains(QStringLiteral("payload")))
                EXPECT_EQ(
                    part.GetBody(), QByteArray::fromBase64(want[QStringLiteral("payload")].toString().toLatin1()));
        }
    }
}

// The stream holds one part large enough for a temporary file and one small one, read with the
// default threshold. The path of the file is noted while the document lives and looked up again
// after it is destroyed.
TEST(MimeParserForms, LargeContentLivesInAFileThatGoesWithTheDocument)
{
    QByteArray data;
    // The values repeat every 251 bytes, so a lost or swapped block of a usual buffer size such as
    // 4096 would show up in the comparison.
    for (int i = 0; i < 30000; ++i)
        data += char(i * 7 % 251);
    const QByteArray message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                               "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + Wrapped(data.toBase64(), 76) + "--b\r\nContent-Type: text/plain\r\n\r\nsmall\r\n--b--\r\n";
    TOxMemoryStream stream;
    stream.WriteBuffer(message);
    // Loading has to start at the first byte, so the position goes back to the beginning after the
    // write.
    stream.SetPosition(0);

    // Declared outside the inner block because the path is needed after the document's destructor
    // has run.
    QString spillFile;
    {
        TOxMimeHtmlDocument document;
        document.LoadFromStream(stream);
        const TOxMimePart* large = document.GetRoot()->GetChild(0);
        const TOxMimePart* small = document.GetRoot()->GetChild(1);
        ASSERT_NE(large, nullptr);
        ASSERT_NE(small, nullptr);
        spillFile = large->TempFileName;
        EXPECT_TRUE(QFileInfo(spillFile).fileName().startsWith(QStringLiteral("mpart"))) << spillFile.toStdString();
        EXPECT_EQ(QFileInfo(spillFile).absolutePath(), QFileInfo(GetTmpDir()).absoluteFilePath());
        // The file holds the decoded bytes: 30000, not the roughly 40000 characters of the base64
        // text.
        EXPECT_EQ(QFileInfo(spillFile).size(), data.size());
        EXPECT_EQ(large->GetContentSize(), data.size());
        EXPECT_EQ(large->GetBody(), data);
        // An empty TempFileName marks a part whose content stayed in memory.
        EXPECT_TRUE(small->TempFileName.isEmpty());
        EXPECT_EQ(small->GetBody(), QByteArray("small"));
        EXPECT_EQ(small->SpillThreshold, TOxMimePart::DefaultSpillThreshold);
    }
    // The document owns its temporary files and removes them when it goes, so a path taken from
    // TempFileName must not be used any longer than the document.
    EXPECT_FALSE(QFileInfo::exists(spillFile));
}

TEST(MimeParserForms, AttachmentNamesBecomeSafeFileNames)
{
    // Folders are cut off for both kinds of slash, leading dots and dashes go, and ".." inside a
    // name shrinks to one dot. Control characters vanish, but the printable "[31m" behind the
    // escape character stays. "?" becomes "_", and a bare ".." yields "__" so that the name is
    // never empty here.
    const struct {
        QString Name;
        QString Expected;
    } cases[] = {
        { QStringLiteral("report.pdf"), QStringLiteral("report.pdf") },
        { QStringLiteral("../../etc/passwd"), QStringLiteral("passwd") },
        { QStringLiteral("..\\..\\boot.ini"), QStringLiteral("boot.ini") },
        { QStringLiteral(".bashrc"), QStringLiteral("bashrc") },
        { QStringLiteral("--rf.txt"), QStringLiteral("rf.txt") },
        { QStringLiteral("a..b.txt"), QStringLiteral("a.b.txt") },
        { QStringLiteral("bell\a\x1b[31mred.txt"), QStringLiteral("bell[31mred.txt") },
        { QStringLiteral("what?.txt"), QStringLiteral("what_.txt") },
        { QStringLiteral(".."), QStringLiteral("__") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSafeAttachmentName(c.Name), c.Expected) << c.Name.toStdString();

    // The name a message gives is made safe as it is read.
    TOxMimeDocument document;
    document.LoadFromBytes(
        CrlfLines({ "Content-Disposition: attachment; filename=\"../../.ssh/authorized_keys\"", "", "payload" }));
    const TOxMimePart* part = document.GetRoot();
    EXPECT_EQ(part->GetFileName(), QStringLiteral("authorized_keys"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // SaveToTmp treats the name it is given the same way, so "../escape.txt" lands inside the
    // folder as "escape.txt". The second call then asks for a name already taken and must get a
    // different one, not overwrite the first file.
    const QString first = part->SaveToTmp(folder.path(), QStringLiteral("../escape.txt"));
    const QString second = part->SaveToTmp(folder.path(), QStringLiteral("escape.txt"));
    const QString unnamed = part->SaveToTmp(folder.path(), QStringLiteral(".."));
    for (const QString& path : { first, second, unnamed }) {
        EXPECT_TRUE(IsPathInDir(folder.path(), path)) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("payload"));
    }
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("escape.txt"));
    EXPECT_NE(first, second);
    // Three calls, three files: this confirms that no call replaced the result of another.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 3);

    // SaveToTmp does not create the folder; it raises an error that names the path.
    const QString missing = folder.filePath(QStringLiteral("missing"));
    try {
        part->SaveToTmp(missing, QStringLiteral("x.txt"));
        ADD_FAILURE() << "a missing folder was accepted";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(),
            QStringLiteral("TOxMimePart.SaveToTmp: ERROR directory ") + missing + QStringLiteral(" does not exist."));
    }

    TOxMimeDocument unnamedDocument;
    unnamedDocument.LoadFromBytes(CrlfLines({ "Content-Type: application/pdf", "", "x" }));
    // A part without a name raises here and does not return an empty string, which is why
    // FileNameOf above needs its catch.
    EXPECT_THROW(unnamedDocument.GetRoot()->GetFileName(), EOxMimeParserFileNameNotIncluded);
}

// Messages with more parts than the bound, shaped as a mail bomb is: the
// parts kept and the parts only counted add up to what python's email
// package finds, also far past the bound.
TEST(MimeParserForms, PartsPastTheBoundAreCountedAsPythonFindsThem)
{
    const char* const script = R"PY(
import json, sys
from email import message_from_bytes
def flat(n, nested_first):
    head = b'From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b"\r\n\r\n'
    body = []
    if nested_first:
        body.append(b'--b\r\nContent-Type: multipart/alternative; boundary="alt"\r\n\r\n'
                    b'--alt\r\nContent-Type: text/plain\r\n\r\nplain\r\n'
                    b'--alt\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--alt--\r\n')
    for i in range(n):
        body.append(b'--b\r\nContent-Type: application/octet-stream\r\n'
                    b'Content-Disposition: attachment; filename="a%d.bin"\r\n\r\nx\r\n' % i)
    return head + b''.join(body) + b'--b--\r\n'
out = []
for n, nested in ((9990, False), (10050, True), (100000, False)):
    raw = flat(n, nested)
    out.append({'raw': raw.decode(), 'parts': sum(1 for _ in message_from_bytes(raw).walk())})
json.dump(out, sys.stdout)
)PY";
    // The script sends the messages as plain JSON strings, which works because they are pure
    // ASCII, so toUtf8 below gives back the same bytes.
    const std::optional<QByteArray> output = OxRunPython(QString::fromUtf8(script), QByteArray());
    ASSERT_TRUE(output.has_value()) << "python3 is not installed";
    const QJsonArray shapes = QJsonDocument::fromJson(*output).array();
    ASSERT_EQ(shapes.size(), 3);
    for (const QJsonValue& shape : shapes) {
        // The root counts as a part, so the totals are 1 + 9990 = 9991, then 1 + 3 + 10050 = 10054
        // with the nested alternative and its two texts, and 100001.
        const int expected = shape.toObject().value(QStringLiteral("parts")).toInt();
        SCOPED_TRACE(expected);
        TOxMimeDocument document;
        document.LoadFromBytes(shape.toObject().value(QStringLiteral("raw")).toString().toUtf8());
        std::vector<const TOxMimePart*> kept;
        Walk(document.GetRoot(), kept);
        EXPECT_LE(int(kept.size()), TOxMimeDocument::MaxParts);
        // Nothing may be lost or counted twice: for a message within the bound GetPartsLeftOut has
        // to be zero, and beyond it the two numbers must complement each other.
        EXPECT_EQ(int(kept.size()) + document.GetPartsLeftOut(), expected);
    }
}

TEST(MimeParserForms, BoundsHoldOnHostileInput)
{
    // More parts than the bound: the rest stays content of the last part.
    QByteArray many = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < TOxMimeDocument::MaxParts + 50; ++i)
        many += "--b\r\n\r\np\r\n";
    many += "--b--\r\n";
    TOxMimeDocument manyDocument;
    manyDocument.LoadFromBytes(many);
    // The root takes one place of MaxParts, so it can have one child fewer than the bound.
    EXPECT_EQ(manyDocument.GetRoot()->GetPartCount(), TOxMimeDocument::MaxParts - 1);

    // A line longer than the bound is read in pieces that join up again, and
    // the boundary after it is still found.
    const QByteArray longLine(TOxMimeDocument::MaxLineLength * 5 + 123, 'x');
    TOxMemoryStream stream;
    stream.WriteBuffer(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\n" + longLine + "\r\n--b\r\n\r\nnext\r\n--b--\r\n");
    stream.SetPosition(0);
    TOxMimeDocument longDocument;
    longDocument.LoadFromStream(stream);
    ASSERT_EQ(longDocument.GetRoot()->GetPartCount(), 2);
    // Compares the whole line, so a line break slipped in where two pieces meet would fail here.
    EXPECT_EQ(longDocument.GetRoot()->GetChild(0)->GetBody(), longLine);
    EXPECT_EQ(longDocument.GetRoot()->GetChild(1)->GetBody(), QByteArray("next"));
    // The kept lines stop at their bound; the parts do not.
    EXPECT_FALSE(longDocument.GetLinesComplete());
    EXPECT_TRUE(manyDocument.GetLinesComplete());
}

TEST(MimeParserForms, ComposedPostingHeadersAndUuencodedFiles)
{
    // Shared by the cases below, which change only Kind; boundary and type stay set even for kinds
    // whose text does not use them.
    TOxContentType type;
    type.Boundary = QStringLiteral("B");
    type.TypeMediaType = QStringLiteral("text");
    type.TypeSubType = QStringLiteral("html");
    // Kinds 2 and 4 give the same header, 3 adds the type parameter, and 1 gives empty text
    // without raising. 0 and 5 lie just outside the accepted range and raise.
    const struct {
        quint8 Kind;
        const char* Expected; // null: raises
    } cases[] = {
        { 0, nullptr },
        { 1, "" },
        { 2, "Content-Type: multipart/alternative;\r\n\tboundary=\"B\"\r\n" },
        { 3, "Content-Type: multipart/related;\r\n\tboundary=\"B\"\r\n\ttype=\"text/html\"\r\n" },
        { 4, "Content-Type: multipart/alternative;\r\n\tboundary=\"B\"\r\n" },
        { 5, nullptr },
    };
    for (const auto& c : cases) {
        type.Kind = c.Kind;
        if (c.Expected)
            EXPECT_EQ(type.GetHeaderText(), QString::fromLatin1(c.Expected)) << int(c.Kind);
        else
            EXPECT_THROW(type.GetHeaderText(), Exception) << int(c.Kind);
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("a.bin"));
    QByteArray bytes;
    // Runs through all byte values, zero included. 1000 is no multiple of three, so the last
    // uuencoded group is a partial one and the decoder must return the exact length.
    for (int i = 0; i < 1000; ++i)
        bytes += char(i % 256);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closed before encoding so that the buffered bytes are on disk when UuencodeFile reads the
    // path.
    file.close();
    TOxMimePart root;
    TOxMimePart* attachment = root.Parts.Add(path);
    EXPECT_EQ(UUDecodeText(attachment->UuencodeFile().toLatin1()), bytes);
    // Adding a path does not need the file to exist; the error comes only when UuencodeFile wants
    // its content.
    TOxMimePart* gone = root.Parts.Add(folder.filePath(QStringLiteral("gone.bin")));
    try {
        gone->UuencodeFile();
        ADD_FAILURE() << "a missing file was encoded";
    } catch (const Exception& error) {
        // The message is compared word for word, so a change to its wording has to be made in both
        // places.
        EXPECT_EQ(error.Message(),
            QStringLiteral("ERROR: The attached file \"") + gone->AttachedFileName
                + QStringLiteral("\" does not exists."));
    }
}

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// something. A file that does not open is reported as a failure, and the caller goes on with empty
// bytes.
QByteArray ReadFixture(const QString& name)
{
    QFile file(QStringLiteral(CORVELLE_SOURCE_DIR "/capture/tests/data/engine-saved/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// An archive the browser engine saved itself (see data/engine-saved).
TEST(MimeParserForms, ReadsAnArchiveTheBrowserEngineSaved)
{
    TOxMimeHtmlDocument document;
    document.LoadFromFile(QStringLiteral(CORVELLE_SOURCE_DIR "/capture/tests/data/engine-saved/page.mht"));
    const TOxMimePart* root = document.GetRoot();
    EXPECT_EQ(root->Subject, QStringLiteral("Saved by the engine – Grüße"));
    EXPECT_EQ(root->ContentType.SubType, QStringLiteral("related"));
    EXPECT_EQ(root->ContentType.TypeMediaType + u'/' + root->ContentType.TypeSubType, QStringLiteral("text/html"));
    // The address the pages had when the archive was saved. It is only compared as text; the test
    // reads nothing from that folder.
    const QString site = QStringLiteral("file:///tmp/mimegen/site/");
    // Listed in the order of the archive's parts. The checks further down rely on it: child 2 is
    // back.png, 3 is dot.png and 4 is the frame.
    const struct {
        const char* Location;
        const char* Type;
    } expected[] = {
        { "page.html", "text/html" },
        { "style.css", "text/css" },
        { "back.png", "image/png" },
        { "dot.png", "image/png" },
        { "frame.html", "text/html" },
    };
    ASSERT_EQ(root->GetPartCount(), int(std::size(expected)));
    for (int i = 0; i < root->GetPartCount(); ++i) {
        const TOxMimePart* part = root->GetChild(i);
        EXPECT_EQ(part->ContentLocation, site + QLatin1String(expected[i].Location));
        EXPECT_EQ(part->GetContentType() + u'/' + part->GetContentSubtype(), QLatin1String(expected[i].Type));
    }
    const QString page = QString::fromUtf8(root->GetChild(0)->GetBody());
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>Grüße aus Köln</h1>"))) << page.toStdString();
    // The page names its frame by the frame part's Content-ID.
    EXPECT_TRUE(page.contains(QStringLiteral("cid:") + root->GetChild(4)->ContentId)) << page.toStdString();
    // The line break before the next boundary must not be left at the end of the page.
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>")));
    // The images are compared with the files stored beside the archive, byte for byte, which
    // checks the decoding without a second parser.
    EXPECT_EQ(root->GetChild(2)->GetBody(), ReadFixture(QStringLiteral("back.png")));
    EXPECT_EQ(root->GetChild(3)->GetBody(), ReadFixture(QStringLiteral("dot.png")));

    // Every part as python's email reads it.
    const TOxPythonMimeMessage python = OxReadMimeWithPython(ReadFixture(QStringLiteral("page.mht")));
    ASSERT_TRUE(python.Read);
    EXPECT_EQ(python.Subject, root->Subject);
    // Python's list holds the parts below the root and not the root itself, so it lines up with
    // GetChild by index. A different count must stop the test before the loop.
    ASSERT_EQ(python.Parts.size(), root->GetPartCount());
    for (int i = 0; i < root->GetPartCount(); ++i) {
        EXPECT_EQ(python.Parts[i].Location, root->GetChild(i)->ContentLocation);
        EXPECT_EQ(python.Parts[i].Payload, root->GetChild(i)->GetBody()) << python.Parts[i].Location.toStdString();
    }
}

} // namespace
