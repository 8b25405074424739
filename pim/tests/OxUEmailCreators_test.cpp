/*
 * Tests how messages become e-mail items: from the bytes of an Internet message, from an Outlook
 * message file over either of its two readers, and from a worker thread. Source messages are built
 * on the spot, the former by a python3 script with one case per shape, the latter from lists of
 * named streams. A test passes the result to a creator, which makes the item, its attachments as
 * embedded children, and reports through a callback. Most checks then commit, reopen and read the
 * item back, so they see what was stored. Which reader handles a message file depends on a switch
 * that has to be set before the creator runs, and that the fixture puts back afterwards.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCreators.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMapiFileOps.h"
#include "OxUMimeParser.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxMsgTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

namespace {

// One embedded child of an e-mail: the caption belongs to the relationship, the item is what it
// leads to.
struct TChild {
    QString Caption;
    IOxCvItemPtr Item;
};

// A python3 script printing one message built with the email package.
const QString EmlScript = QStringLiteral(R"(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.header import Header
from email import encoders
from email.message import Message
case = sys.argv[1]
PNG = b'\x89PNG\r\n\x1a\n' + bytes(range(40))
# Bidirectional controls that make a name read as another one.
NAMES = ['invoice\u202efdp.exe', '\u202aa\u202bb\u202cc\u202dd.txt', '\u2066e\u2067f\u2068g\u2069.txt']
def part(maintype, subtype, payload, filename=None, disposition='attachment'):
    p = MIMEBase(maintype, subtype)
    p.set_payload(payload)
    encoders.encode_base64(p)
    if filename is None:
        p.add_header('Content-Disposition', disposition)
    else:
        p.add_header('Content-Disposition', disposition, filename=filename)
    return p
if case == 'mixed':
    m = MIMEMultipart('mixed')
    m['Subject'] = Header('Grüße aus Köln', 'utf-8')
    m['From'] = 'Ann <ann@example.org>'
    m['To'] = 'bo@example.org, Team: cy@example.org; ;'
    m['CC'] = 'dee@example.org'
    m['Date'] = 'Tue, 03 Mar 2026 10:20:30 +0000'
    m['Message-ID'] = '<m1@example.org>'
    m['Importance'] = 'HIGH'
    m.attach(MIMEText('the body', 'plain'))
    m.attach(part('text', 'plain', b'first file\n', 'a.txt'))
    m.attach(part('application', 'octet-stream', bytes(range(256)), 'b.bin'))
    m.attach(part('image', 'png', b'\x89PNG-not-really'))
    m.attach(part('text', 'plain', b'after the unnamed one', '../after.txt'))
elif case == 'nested':
    inner = MIMEText('inner body', 'plain')
    inner['Subject'] = 'Inner message'
    inner['From'] = 'in@example.org'
    m = MIMEMultipart('mixed')
    m['Subject'] = 'Outer'
    m['Importance'] = 'urgent'
    m.attach(MIMEText('outer body', 'plain'))
    n = MIMEMessage(inner)
    n.add_header('Content-Disposition', 'attachment')
    m.attach(n)
elif case == 'report':
    m = MIMEMultipart('report', report_type='delivery-status')
    m['Subject'] = 'Undelivered Mail'
    m['Importance'] = 'low'
    m.attach(MIMEText('could not deliver', 'plain'))
    block = Message()
    block['Reporting-MTA'] = 'dns; mx.example.org'
    status = MIMEBase('message', 'delivery-status')
    status.set_payload([block])
    m.attach(status)
    returned = MIMEText('lost body', 'plain')
    returned['Subject'] = 'Returned one'
    m.attach(MIMEMessage(returned))
elif case == 'plain':
    m = MIMEText('just text', 'plain')
    m['Subject'] = 'Same subject'
elif case == 'related':
    m = MIMEMultipart('alternative')
    m['Subject'] = 'Pictures'
    m.attach(MIMEText('plain version', 'plain'))
    related = MIMEMultipart('related')
    related.attach(MIMEText('<p>html version <img src="cid:pic1@x"></p>', 'html'))
    pic = part('image', 'png', PNG, 'pic.png', 'inline')
    pic.add_header('Content-ID', '<pic1@x>')
    related.attach(pic)
    m.attach(related)
elif case == 'signed':
    m = MIMEMultipart('signed', protocol='application/pgp-signature', micalg='pgp-sha256')
    m['Subject'] = 'Signed'
    inner = MIMEMultipart('mixed')
    inner.attach(MIMEText('signed body', 'plain'))
    inner.attach(part('application', 'pdf', b'%PDF-1.4 signed', 'report.pdf'))
    m.attach(inner)
    sig = MIMEBase('application', 'pgp-signature', name='signature.asc')
    sig.set_payload('-----BEGIN PGP SIGNATURE-----')
    m.attach(sig)
elif case == 'typename':
    m = MIMEMultipart('mixed')
    m['Subject'] = 'Named by type'
    m.attach(MIMEText('body', 'plain'))
    only = MIMEBase('application', 'pdf', name='only-type.pdf')
    only.set_payload(b'%PDF-1.4 typed')
    encoders.encode_base64(only)
    m.attach(only)
elif case == 'forwarded':
    inner = MIMEMultipart('mixed')
    inner['Subject'] = 'Inner with file'
    inner.attach(MIMEText('inner body', 'plain'))
    inner.attach(part('text', 'plain', b'inner file', 'inner.txt'))
    m = MIMEMultipart('mixed')
    m['Subject'] = 'Forward'
    m.attach(MIMEText('see below', 'plain'))
    m.attach(MIMEMessage(inner))
elif case == 'comma':
    m = MIMEText('body', 'plain')
    m['Subject'] = 'Names'
    m['From'] = '=?utf-8?q?Lee=2C_Kim?= <kim@example.org>'
    m['To'] = '=?utf-8?q?Lee=2C_Kim?= <kim@example.org>, =?utf-8?q?J=C3=B6rg?= <j@example.org>, "Doe, Jo" <jo@example.org>'
elif case == 'uuencoded':
    m = MIMEText('before the file\nbegin 644 u.bin\n#86)C\n`\nend\nafter the file\n', 'plain')
    m['Subject'] = 'Old style'
elif case == 'hostile':
    m = MIMEMultipart('mixed')
    m['Subject'] = 'Names'
    m.attach(MIMEText('body', 'plain'))
    for name in NAMES:
        m.attach(part('application', 'octet-stream', name.encode('utf-8'), name))
elif case == 'many':
    m = MIMEMultipart('mixed')
    m['Subject'] = 'Many'
    m.attach(MIMEText('body', 'plain'))
    for i in range(int(sys.argv[2])):
        m.attach(part('text', 'plain', b'x', 'f%d.txt' % i))
sys.stdout.write(m.as_string().replace('\n', '\r\n'))
)");

// Gives each test a repository, the capture services and a temporary folder of its own, with
// helpers that make an e-mail and read it back with its children.
class EmailCreatorsTest : public CmdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ownTmp.IsValid());
        CmdTest::SetUp();
        // Tests start with the message-file reader chosen; one that needs the storage reader
        // passes false itself.
        OxSetMapiPresent(true);
        InstallCaptureServices();
    }
    void TearDown() override
    {
        // Undone in the reverse of SetUp's order. The switch is set again because a test may have
        // left it at false, which would change the reader for the tests that follow.
        RemoveCaptureServices();
        OxSetMapiPresent(true);
        CmdTest::TearDown();
    }

    // The test lists the per-user temporary folder: one of its own.
    TOxOwnTmpDir ownTmp;

    // Runs the script for one named case and returns the message with CRLF line ends. The argument
    // is the number of attachments and is read by the case "many" alone.
    static QByteArray Eml(const char* name, const QString& argument = {})
    {
        QStringList arguments { QLatin1String(name) };
        if (!argument.isEmpty())
            arguments << argument;
        const std::optional<QByteArray> bytes = OxRunPython(EmlScript, {}, arguments);
        // An ASSERT cannot be used in a function that returns a value, so a failed script is
        // recorded here and the caller goes on with empty bytes.
        EXPECT_TRUE(bytes && !bytes->isEmpty());
        return bytes.value_or(QByteArray());
    }

    // Makes an e-mail from message bytes without committing it. The path serves as a name and need
    // not exist; when it is empty the caption comes from the subject. Either list may be null, and
    // reports of that sort are then dropped.
    IOxCvEmailItemPtr FromEml(const QByteArray& bytes, const QString& path, QStringList* reports = nullptr,
        QList<TOxEmailReportKind>* kinds = nullptr)
    {
        TOxMemoryStream stream;
        stream.WriteBuffer(bytes);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(Root(DefaultId()), path, item, relationship, stream,
            [reports, kinds](const QString& text, TOxEmailReportKind kind) {
                if (reports)
                    reports->append(text);
                if (kinds)
                    kinds->append(kind);
            });
        EXPECT_NE(item, nullptr);
        return item;
    }

    // Makes an e-mail from a message file, without committing it. Unlike in FromEml, the report
    // list must not be null, as the callback writes to it unchecked.
    IOxCvEmailItemPtr FromMsg(
        const QString& file, const QString& name, QStringList* reports, const QStringList& headerValues = {})
    {
        std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(file);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromStorage(Root(DefaultId()), name, item, relationship, headerValues, *storage,
            [reports](const QString& text, TOxEmailReportKind) { reports->append(text); });
        EXPECT_NE(item, nullptr);
        return item;
    }

    // The item as a new process reads it.
    IOxCvEmailItemPtr Stored(const IOxCvEmailItemPtr& item)
    {
        // The id is taken first, because it is what finds the item again once the repository has
        // been reopened. The commit has to come before the reopen, or there would be nothing
        // stored to read.
        const TOxRQId id = std::dynamic_pointer_cast<IOxCvItem>(item)->GetRQId();
        Commit();
        Reopen();
        return std::dynamic_pointer_cast<IOxCvEmailItem>(Item(id, true));
    }

    // By caption: the order of an item's relationships is not kept.
    QList<TChild> Embedded(const IOxCvEmailItemPtr& email)
    {
        QList<TChild> children;
        // Follows just the embedding relationships that start at the e-mail, so the link from its
        // parent folder is not among the children.
        auto it = std::dynamic_pointer_cast<IOxCvItem>(email)->GetRelationshipsIterator(
            OxNaturesEmbedding, OxDirectionsFromItem);
        for (it->First(); !it->IsDone(); it->Next())
            children.append({ it->GetCurrent()->GetCaption(), Item(it->GetCurrent()->GetToItemRQId(), true) });
        // Sorting without regard to case sets the order the expectations are written in: a.txt,
        // after.txt, Attachment_1.png, b.bin. A case-sensitive sort would put the capital A first.
        std::sort(children.begin(), children.end(),
            [](const TChild& a, const TChild& b) { return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0; });
        return children;
    }

    static QByteArray Content(const IOxCvItemPtr& item)
    {
        return std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->GetContentAsString();
    }
};

// Covers the headers and the attachments of one message at once, all read back after a reopen.
TEST_F(EmailCreatorsTest, MixedMessageKeepsHeadersAndEveryAttachmentsBytes)
{
    const QByteArray eml = Eml("mixed");
    QStringList reports;
    const IOxCvEmailItemPtr made = FromEml(eml, QStringLiteral("/drop/Greetings.eml"), &reports);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
    const IOxCvEmailItemPtr email = Stored(made);
    ASSERT_NE(email, nullptr);
    // The caption is the file name without folder and extension; the subject is kept apart from
    // it.
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Greetings")));
    EXPECT_EQ(email->GetSubject(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(email->GetFromRaw(), QStringLiteral("Ann <ann@example.org>"));
    // The script's header ends in "; ;", and just that tail is gone: the group name and the comma
    // stay.
    EXPECT_EQ(email->GetToRaw(), QStringLiteral("bo@example.org, Team: cy@example.org"));
    EXPECT_EQ(email->GetCCRaw(), QStringLiteral("dee@example.org"));
    EXPECT_EQ(email->GetMessageId(), QStringLiteral("<m1@example.org>"));
    // The header says HIGH, so the value is matched without regard to case.
    EXPECT_EQ(email->GetImportance(), OxEmailImportanceHigh);
    EXPECT_EQ(email->GetSendTimeStamp().ToDateTime().toString(Qt::ISODate), QStringLiteral("2026-03-03T10:20:30Z"));
    // The message carries no time of receipt, so the time it was sent stands in for it.
    EXPECT_EQ(email->GetRecvTimeStamp(), email->GetSendTimeStamp());
    EXPECT_EQ(email->GetContentFileExtn(), QStringLiteral("eml"));
    // The item's content is the whole message byte for byte, attachments included, although these
    // are stored as children as well.
    EXPECT_EQ(email->GetContentAsString(), eml);

    // The 256 byte values in order, the same as the script's b.bin. Zero, CR and LF are among
    // them, so a text conversion anywhere on the way would show.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    const QList<TChild> children = Embedded(email);
    ASSERT_EQ(children.size(), 4);
    // In the order Embedded returns. The image has no name in the message and gets a numbered one
    // with an extension from its type, and "../after.txt" loses its folder part.
    const QList<QPair<QString, QByteArray>> expected {
        { QStringLiteral("a.txt"), "first file\n" },
        { QStringLiteral("after.txt"), "after the unnamed one" },
        { QStringLiteral("Attachment_1.png"), "\x89PNG-not-really" },
        { QStringLiteral("b.bin"), binary },
    };
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected.at(i).first.toStdString());
        EXPECT_EQ(children.at(i).Caption, expected.at(i).first);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(children.at(i).Item);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->GetIsContentStored());
        EXPECT_EQ(Content(children.at(i).Item), expected.at(i).second);
        // The part after the last dot, so "a.txt" expects "txt".
        EXPECT_EQ(file->GetContentFileExtn(), expected.at(i).first.section(u'.', -1));
    }
}

TEST_F(EmailCreatorsTest, NestedAndReportMessagesBecomeEmbeddedEmailItems)
{
    struct TCase {
        const char* Name;
        quint8 Importance;
        QStringList Captions;
        QString NestedSubject;
    };
    // "urgent" is not one of the known importance words and falls back to normal, while "low" is
    // taken as it stands. In the report, the status block becomes a text file beside the returned
    // message.
    const QList<TCase> cases {
        { "nested", OxEmailImportanceNormal, { QStringLiteral("Inner message") }, QStringLiteral("Inner message") },
        { "report", OxEmailImportanceLow, { QStringLiteral("delivery-status.txt"), QStringLiteral("Returned one") },
            QStringLiteral("Returned one") },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const IOxCvEmailItemPtr email = Stored(FromEml(Eml(row.Name), QStringLiteral("x.eml")));
        EXPECT_EQ(email->GetImportance(), row.Importance);
        const QList<TChild> children = Embedded(email);
        QStringList captions;
        for (const TChild& child : children)
            captions.append(child.Caption);
        EXPECT_EQ(captions, row.Captions);
        // The nested message sorts last in both rows: it is the one child of the first, and
        // "Returned one" follows "delivery-status.txt" in the second.
        const auto nested = std::dynamic_pointer_cast<IOxCvEmailItem>(children.last().Item);
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->GetSubject(), row.NestedSubject);
        EXPECT_EQ(nested->GetContentFileExtn(), QStringLiteral("eml"));
        // Parses the child's own content again, to show that it is a complete message with its own
        // headers and not just a body.
        TOxMimeDocument document;
        document.LoadFromBytes(nested->GetContentAsString());
        EXPECT_EQ(document.GetRoot()->Subject, row.NestedSubject);
    }
}

// The captions in the order given, for comparing a whole list at once and for naming the children
// when a count is wrong.
QStringList Captions(const QList<TChild>& children)
{
    QStringList captions;
    for (const TChild& child : children)
        captions.append(child.Caption);
    return captions;
}

// Messages of the usual shapes, built by python3's email package: which
// body the view shows and which parts become attachments (names and bytes).
TEST_F(EmailCreatorsTest, BodyIsTheRichestAlternativeAndEveryNamedPartIsAnAttachment)
{
    // BodyHas is a fragment the body must contain, not the full body. The attachments are listed
    // by caption, in the order Embedded gives.
    struct TCase {
        const char* Name;
        QString BodyType;
        QByteArray BodyHas;
        QList<QPair<QString, QByteArray>> Attachments; // by caption
    };
    // Rebuilds the script's PNG: the eight signature bytes and then the values 0 to 39, 48 bytes
    // in all.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 40; ++i)
        png.append(char(i));
    // In "related" the HTML wins over the plain version; its cid reference is replaced by the
    // picture's data, and the picture is still an attachment. In "signed" the file inside the
    // signed part and the signature both count. "typename" has its name on the content type only.
    // In "uuencoded" the block is cut out of the body and its one data line gives the three bytes
    // "abc".
    const QList<TCase> cases {
        { "related", QStringLiteral("text/html"), "<img src=\"data:image/png;base64," + png.toBase64() + "\">",
            { { QStringLiteral("pic.png"), png } } },
        { "signed", QStringLiteral("text/plain"), "signed body",
            { { QStringLiteral("report.pdf"), "%PDF-1.4 signed" },
                { QStringLiteral("signature.asc"), "-----BEGIN PGP SIGNATURE-----" } } },
        { "typename", QStringLiteral("text/plain"), "body", { { QStringLiteral("only-type.pdf"), "%PDF-1.4 typed" } } },
        { "uuencoded", QStringLiteral("text/plain"), "before the file\r\nafter the file",
            { { QStringLiteral("u.bin"), "abc" } } },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        QStringList reports;
        const IOxCvEmailItemPtr email = Stored(FromEml(Eml(row.Name), QStringLiteral("x.eml"), &reports));
        ASSERT_NE(email, nullptr);
        EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
        QString contentType;
        QString charset;
        QByteArray body;
        email->GetBodyText(contentType, charset, body);
        EXPECT_EQ(contentType, row.BodyType);
        EXPECT_TRUE(body.contains(row.BodyHas)) << body.toStdString();
        const QList<TChild> children = Embedded(email);
        // Ends the test on a wrong count, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(children.size(), row.Attachments.size()) << Captions(children).join(u',').toStdString();
        for (int i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i].Caption, row.Attachments[i].first);
            EXPECT_EQ(Content(children[i].Item), row.Attachments[i].second) << i;
        }
    }
}

// The outer message has one child, the forwarded message, and inner.txt hangs below that one.
// Listing it under the outer message too would make the first caption check fail.
TEST_F(EmailCreatorsTest, AForwardedMessageKeepsItsOwnAttachments)
{
    const IOxCvEmailItemPtr email = Stored(FromEml(Eml("forwarded"), QStringLiteral("x.eml")));
    const QList<TChild> children = Embedded(email);
    ASSERT_EQ(Captions(children), QStringList { QStringLiteral("Inner with file") });
    const auto inner = std::dynamic_pointer_cast<IOxCvEmailItem>(children[0].Item);
    ASSERT_NE(inner, nullptr);
    // The same walk one level down, starting at the embedded e-mail.
    const QList<TChild> innerChildren = Embedded(inner);
    ASSERT_EQ(Captions(innerChildren), QStringList { QStringLiteral("inner.txt") });
    EXPECT_EQ(Content(innerChildren[0].Item), QByteArray("inner file"));
}

TEST_F(EmailCreatorsTest, DecodedDisplayNamesThatHoldACommaAreQuoted)
{
    const IOxCvEmailItemPtr email = Stored(FromEml(Eml("comma"), QStringLiteral("x.eml")));
    // The header holds the comma in encoded form, where it separates nothing. Once decoded it
    // would split the name into two list entries, so the name is put in quotes.
    EXPECT_EQ(email->GetFromRaw(), QStringLiteral("\"Lee, Kim\" <kim@example.org>"));
    // Quotes are added where they are needed: Jörg has no comma and stays bare, and "Doe, Jo",
    // quoted already in the header, is not quoted twice.
    EXPECT_EQ(email->GetToRaw(),
        QStringLiteral("\"Lee, Kim\" <kim@example.org>, Jörg <j@example.org>, \"Doe, Jo\" <jo@example.org>"));
    // python3's own address parser reads as many addresses back.
    const auto parsed = OxRunPython(QStringLiteral("import sys, email.utils\n"
                                                   "print(len(email.utils.getaddresses([sys.stdin.read()])))\n"),
        email->GetToRaw().toUtf8());
    ASSERT_TRUE(parsed.has_value());
    // Three addresses went in. Without the quotes, the commas inside the names would be read as
    // separators and the count would differ.
    EXPECT_EQ(parsed->trimmed(), QByteArray("3"));
}

// Names that would show as other names: the controls are gone from every
// caption and file the attachments become.
TEST_F(EmailCreatorsTest, BidirectionalControlsLeaveAttachmentNames)
{
    // The three names of the script with the controls taken out and the visible letters left in
    // their stored order. The list is sorted by caption, so the invoice comes last.
    const IOxCvEmailItemPtr email = Stored(FromEml(Eml("hostile"), QStringLiteral("x.eml")));
    EXPECT_EQ(Captions(Embedded(email)),
        QStringList({ QStringLiteral("abcd.txt"), QStringLiteral("efg.txt"), QStringLiteral("invoicefdp.exe") }));
    // The name function on its own. The third name consists of controls alone, so nothing is left
    // of it and the fallback passed as second argument is used.
    const QStringList hostile { QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("a\u2066b\u2069.msg"),
        QStringLiteral("\u202B\u202C\u202D"), QStringLiteral("x\u2067\u2068.pdf") };
    const QStringList safe { QStringLiteral("invoicefdp.exe"), QStringLiteral("ab.msg"), QStringLiteral("Attachment"),
        QStringLiteral("x.pdf") };
    for (int i = 0; i < hostile.size(); ++i)
        EXPECT_EQ(OxSafeAttachmentFileName(hostile[i], QStringLiteral("Attachment")), safe[i]) << i;
}

// A message of more attachment parts than the capture keeps: the first
// ones are saved, the report says how many were left out; a progress that
// answers false stops the capture there.
TEST_F(EmailCreatorsTest, AttachmentsBeyondTheLimitAreLeftOutAndReported)
{
    // Five parts above the limit, so the report has to speak of 5 left out whatever the constant
    // is.
    const QByteArray eml = Eml("many", QString::number(OxMaxEmailAttachments + 5));
    QStringList reports;
    QList<TOxEmailReportKind> kinds;
    const IOxCvEmailItemPtr email = Stored(FromEml(eml, QStringLiteral("many.eml"), &reports, &kinds));
    EXPECT_EQ(Embedded(email).size(), OxMaxEmailAttachments);
    // One report for the whole message, not one for each part left out.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(QStringLiteral(": 5 more were left out"))) << reports[0].toStdString();
    // Neither the limit nor a cancel is a failure.
    EXPECT_EQ(kinds, QList<TOxEmailReportKind> { TOxEmailReportKind::Limited });

    // The second half stops a capture of ten attachments through the progress callback.
    TOxMemoryStream stream;
    stream.WriteBuffer(Eml("many", QStringLiteral("10")));
    IOxCvEmailItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    QList<int> told;
    // The lists still hold the first half's report, which would otherwise be counted below.
    reports.clear();
    kinds.clear();
    NewEmailFromEml(
        Root(DefaultId()), QStringLiteral("stopped.eml"), item, relationship, stream,
        [&](const QString& text, TOxEmailReportKind kind) {
            reports << text;
            kinds << kind;
        },
        [&](int saving, int total) {
            // The progress is asked before an attachment is saved and gets its number, counted
            // from 1. Answering false at 4 therefore leaves 1 to 3 saved and 4 to 10 out, which
            // are the 3 and 7 of the report.
            told << saving;
            EXPECT_EQ(total, 10);
            return saving < 4;
        });
    // Nothing is asked after the refusal: number 5 is never offered.
    EXPECT_EQ(told, QList<int>({ 1, 2, 3, 4 }));
    // The message itself survives the cancel and can be stored with the children it has.
    EXPECT_EQ(Embedded(Stored(item)).size(), 3);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], QStringLiteral("Saving the attachments was cancelled after 3 of them: 7 were left out."));
    EXPECT_EQ(kinds, QList<TOxEmailReportKind> { TOxEmailReportKind::Cancelled });
}

TEST_F(EmailCreatorsTest, APasteTakesTheSubjectAsCaptionMadeUnique)
{
    const QByteArray eml = Eml("plain");
    // An empty path means there is no file name to take a caption from. The first item is still
    // uncommitted when the second is made, so the name check has to see it already in order to
    // give "Same subject (2)".
    const IOxCvEmailItemPtr first = FromEml(eml, {});
    const IOxCvEmailItemPtr second = FromEml(eml, {});
    Commit();
    const QStringList captions = ChildCaptions(Root(DefaultId())->GetRQId());
    EXPECT_TRUE(captions.contains(QStringLiteral("Same subject")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Same subject (2)")));
}

// Semicolons and blanks are cut from the end only. The semicolon that closes the group "Team:"
// goes as well, one between two addresses stays, and a lone semicolon leaves an empty text.
TEST_F(EmailCreatorsTest, AddressListsLoseTrailingSemicolonsOnly)
{
    const QList<QPair<QString, QString>> cases {
        { QStringLiteral("  a@x.org ; ; "), QStringLiteral("a@x.org") },
        { QStringLiteral("Team: a@x.org, b@x.org;"), QStringLiteral("Team: a@x.org, b@x.org") },
        { QStringLiteral("a@x.org; b@x.org"), QStringLiteral("a@x.org; b@x.org") },
        { QStringLiteral(";"), QString() },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CleanAddressList(text), expected) << text.toStdString();
}

// One message file for both readers: properties on the message, an
// attachment named by its display name only, one named twice, and an
// embedded message.
QList<TOxMsgTestEntry> DroppedMessage(bool transportHeaders)
{
    // The folder name of attachment n, with the number as eight hexadecimal digits: attach(2)
    // gives "__attach_version1.0_#00000002/". The trailing slash lets a stream name follow
    // directly.
    auto attach = [](int n) {
        return QStringLiteral("__attach_version1.0_#") + QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')) + u'/';
    };
    // Attachment 0 has a display name with a size in it and no file name, attachment 1 has a file
    // name, and attachment 2 is a folder holding a message of its own with the subject "Inner".
    // The captions expected of the two readers differ because of the first and the last.
    QList<TOxMsgTestEntry> entries {
        { OxMsgPropertiesStream,
            OxMsgPropsStream(32,
                { { OxPrHasAttach, 1 }, { 0x00480040, OxMsgFileTime(QStringLiteral("2026-02-01 08:00:00")) },
                    { 0x00170003, 2 } }) },
        { OxMsgSubstg(0x0037001F), OxMsgUnicode(QStringLiteral("Quarterly numbers")) },
        { OxMsgSubstg(0x0C1A001E), "bo@example.org" },
        { OxMsgSubstg(0x0C1F001E), "BO@example.org" },
        { OxMsgSubstg(0x0E04001E), "Ann Smith; Cy" },
        { OxMsgSubstg(0x0FFF0102), QByteArray("\x00\x00\x00\x00\xAB\x01", 6) },
        { OxMsgNameIdStorage + QStringLiteral("/__substg1.0_00020102"), QByteArray(16, 'N') },
        { attach(0) + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, 1 } }) },
        { attach(0) + OxMsgSubstg(0x3001001F), OxMsgUnicode(QStringLiteral("report.doc (12 KB)")) },
        { attach(0) + OxMsgSubstg(0x37010102), QByteArray(12 * 1024, 'd') },
        { attach(1) + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, 1 } }) },
        { attach(1) + OxMsgSubstg(0x3707001F), OxMsgUnicode(QStringLiteral("notes.txt")) },
        { attach(1) + OxMsgSubstg(0x37010102), "notes" },
        { attach(2) + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, 5 } }) },
        { attach(2) + QStringLiteral("__substg1.0_3701000D/") + OxMsgPropertiesStream, OxMsgPropsStream(24, {}) },
        { attach(2) + QStringLiteral("__substg1.0_3701000D/") + OxMsgSubstg(0x0037001F),
            OxMsgUnicode(QStringLiteral("Inner")) },
    };
    // Adds the original Internet headers as one more text. The message id and the low importance
    // stand nowhere else in the file, so an item that shows them has read this text.
    if (transportHeaders)
        entries.append({ OxMsgSubstg(0x007D001E),
            "Message-ID: <t1@example.org>\r\nImportance: low\r\nSubject: Quarterly numbers\r\n\r\n" });
    return entries;
}

// An Outlook message file's attachments go under the same progress: a cancel
// keeps the message with those saved so far and says how many were left.
TEST_F(EmailCreatorsTest, AMessageFilesAttachmentsStopAtACancel)
{
    // Chooses the storage reader; TearDown sets the switch back.
    OxSetMapiPresent(false);
    const QString file = temp.filePath(QStringLiteral("cancelled.msg"));
    QString error;
    ASSERT_TRUE(OxMakeMsgWithGsf(file, DroppedMessage(false), &error)) << error.toStdString();
    std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(file);
    IOxCvEmailItemPtr item;
    std::shared_ptr<IOxCvRelationship> relationship;
    QStringList reports;
    QList<QPair<int, int>> told;
    NewEmailFromStorage(
        Root(DefaultId()), QStringLiteral("cancelled.msg"), item, relationship, {}, *storage,
        [&](const QString& text, TOxEmailReportKind) { reports << text; },
        [&](int saving, int total) {
            // Of three attachments the first is accepted and the second refused, so the callback
            // hears (1, 3) and (2, 3) and no more.
            told << qMakePair(saving, total);
            return saving < 2;
        });
    EXPECT_EQ(told, (QList<QPair<int, int>> { { 1, 3 }, { 2, 3 } }));
    EXPECT_EQ(Embedded(Stored(item)).size(), 1);
    // The refused attachment counts among those left out: one saved, two left.
    EXPECT_EQ(reports, QStringList { QStringLiteral("Saving the attachments was cancelled after 1 of them: 2 were left out.") });
}

// Sends the same message through both readers. Subject, To, CC and the attachments' bytes must
// agree; sender, message id, importance, entry id and captions have expectations for each row.
TEST_F(EmailCreatorsTest, DroppedMessageFileGivesTheSameItemOverBothReaders)
{
    // Mapi picks the reader, Headers says whether the file carries the transport headers, and the
    // other fields are what the item must show.
    struct TCase {
        const char* Name;
        bool Mapi;
        bool Headers;
        QString From;
        QString MessageId;
        quint8 Importance;
        QStringList Captions;
        QString EntryId;
    };
    // The message-file reader takes the importance and the entry id from the message's properties
    // and keeps "(12 KB)" in the caption. The storage reader gives no entry id, joins both sender
    // texts, cuts the size off to "report.doc", and has an importance other than normal only when
    // the transport headers bring one.
    const QList<TCase> cases {
        { "message-file reader", true, false, QStringLiteral("bo@example.org"), QString(), OxEmailImportanceHigh,
            // The attachment itself has no subject: the message-file road does
            // not look into the embedded message for one.
            { QStringLiteral("Attached_Message.msg"), QStringLiteral("notes.txt"),
                QStringLiteral("report.doc (12 KB)") },
            QStringLiteral("00000000AB01") },
        { "storage reader", false, false, QStringLiteral("bo@example.org BO@example.org"), QString(),
            OxEmailImportanceNormal,
            { QStringLiteral("Inner.msg"), QStringLiteral("notes.txt"), QStringLiteral("report.doc") }, QString() },
        { "storage reader with transport headers", false, true, QStringLiteral("bo@example.org BO@example.org"),
            QStringLiteral("<t1@example.org>"), OxEmailImportanceLow,
            { QStringLiteral("Inner.msg"), QStringLiteral("notes.txt"), QStringLiteral("report.doc") }, QString() },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // Has to be set before the message is read, since it decides which reader the creator
        // uses.
        OxSetMapiPresent(row.Mapi);
        const QString file = temp.filePath(QStringLiteral("dropped.msg"));
        QString error;
        ASSERT_TRUE(OxMakeMsgWithGsf(file, DroppedMessage(row.Headers), &error)) << error.toStdString();
        QStringList reports;
        // The name is a Windows path although the test runs elsewhere. Of the two extra header
        // values, From gives way to the sender in the message, while CC is taken.
        const IOxCvEmailItemPtr made = FromMsg(file, QStringLiteral("C:\\Mail\\Numbers.msg"), &reports,
            { QStringLiteral("From=ignored"), QStringLiteral("CC=Dee") });
        EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
        const IOxCvEmailItemPtr email = Stored(made);
        ASSERT_NE(email, nullptr);
        EXPECT_EQ(email->GetSubject(), QStringLiteral("Quarterly numbers"));
        EXPECT_EQ(email->GetFromRaw(), row.From);
        EXPECT_EQ(email->GetToRaw(), QStringLiteral("Ann Smith; Cy"));
        EXPECT_EQ(email->GetCCRaw(), QStringLiteral("Dee"));
        EXPECT_EQ(email->GetMessageId(), row.MessageId);
        EXPECT_EQ(email->GetImportance(), row.Importance);
        EXPECT_EQ(email->GetNativeAppId(), 1);
        EXPECT_EQ(email->GetNativeAppItemId(), row.EntryId);
        EXPECT_EQ(email->GetContentFileExtn(), QStringLiteral("msg"));
        if (row.Mapi) {
            // No client submit time: the provider's; no receive time: the send time.
            EXPECT_EQ(
                email->GetSendTimeStamp().ToDateTime().toString(Qt::ISODate), QStringLiteral("2026-02-01T08:00:00Z"));
            EXPECT_EQ(email->GetRecvTimeStamp(), email->GetSendTimeStamp());
        }
        // The content is a message file of the mail-message class.
        const QString copy = temp.filePath(QStringLiteral("content.msg"));
        // Written out to a file so that olefile, a reader independent of the program, can list it;
        // the first line of the listing is the class id.
        email->SaveContentToFile(copy);
        const std::optional<QByteArray> listing = OxOlefileListing(copy);
        ASSERT_TRUE(listing);
        EXPECT_TRUE(listing->startsWith("00020D0B-0000-0000-C000-000000000046\n"));

        const QList<TChild> children = Embedded(email);
        QStringList captions;
        for (const TChild& child : children)
            captions.append(child.Caption);
        EXPECT_EQ(captions, row.Captions);
        // Ends the test on a wrong count before the children are addressed by index.
        ASSERT_EQ(children.size(), 3);
        // The sorted positions are the same in each row although the captions differ: 0 is the
        // embedded message, 1 the notes and 2 the report.
        EXPECT_EQ(Content(children.at(2).Item), QByteArray(12 * 1024, 'd'));
        EXPECT_EQ(Content(children.at(1).Item), "notes");
        // The embedded message's content must open as a message file in its own right, with its
        // own subject and class id.
        std::unique_ptr<TOxMsgStorage> inner = TOxMsgStorage::OpenBytes(Content(children.at(0).Item));
        EXPECT_EQ(inner->ReadStringProp(0x0037, OxPtUnicode), QStringLiteral("Inner"));
        EXPECT_EQ(inner->GetClassId(), OxClsidMailMessage);
        // The temporary message file is gone.
        EXPECT_TRUE(QDir(JoinPath(GetTmpDir(), QStringLiteral("TempTopicFiles"))).entryList(QDir::Files).isEmpty());
    }
}

// Runs a capture on a second thread, with that thread's own repository context, and lets one of
// two attachments fail.
TEST_F(EmailCreatorsTest, OnTheImportersThreadItemsCommitInItsContextAndReportsGoToItsEntries)
{
    QList<TOxMsgTestEntry> entries { { OxMsgPropertiesStream, OxMsgPropsStream(32, { { OxPrHasAttach, 1 } }) },
        { OxMsgSubstg(0x0037001F), OxMsgUnicode(QStringLiteral("Queued")) } };
    const QString first = QStringLiteral("__attach_version1.0_#00000000/");
    const QString last = QStringLiteral("__attach_version1.0_#00000001/");
    entries += { { first + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, 1 } }) },
        { first + OxMsgSubstg(0x3707001F), OxMsgUnicode(QStringLiteral("kept.txt")) },
        { first + OxMsgSubstg(0x37010102), "kept" },
        // By reference and without data: the last attachment fails.
        { last + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, 2 } }) },
        { last + OxMsgSubstg(0x370D001E), "/etc/passwd" } };
    const QString file = temp.filePath(QStringLiteral("queued.msg"));
    QString error;
    ASSERT_TRUE(OxMakeMsgWithGsf(file, entries, &error)) << error.toStdString();

    // Just the id crosses over to the worker, which looks the root up in its own context instead
    // of using this thread's object.
    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    TOxRQId emailId;
    QStringList reports;
    std::thread worker([&] {
        TOxAllRepositoriesContext* context = controller->GetThreadContext();
        // An exception that left the thread's function would end the whole process, so it is
        // turned into a test failure here.
        try {
            std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(file);
            IOxCvEmailItemPtr item;
            std::shared_ptr<IOxCvRelationship> relationship;
            // The parent comes from the worker's context, so the new item belongs there too, and
            // the commit below stores it through that same context.
            NewEmailFromStorage(FindItemInContext(context, rootId), QStringLiteral("queued.msg"), item, relationship,
                {}, *storage, [&reports](const QString& text, TOxEmailReportKind) { reports.append(text); });
            CommitContextUpdates(context);
            emailId = std::dynamic_pointer_cast<IOxCvItem>(item)->GetRQId();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << failure.what();
        }
        // Reached after a failure as well, as the catch does not rethrow. The sessions are closed
        // before the context is given back, and both happen on the thread that asked for it.
        context->CloseAllSessions();
        controller->ReleaseThreadContext();
    });
    // The worker writes the id and the reports without a lock; they may be read from here on
    // because it has ended.
    worker.join();
    // The failed attachment arrives as one report and not as an exception, so the message and the
    // attachment before it are still committed.
    EXPECT_EQ(reports, QStringList { QStringLiteral("Error saving attachments.") });
    // The item was committed through another context, so this thread reopens before looking it up.
    Reopen();
    const auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(Item(emailId, true));
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->GetSubject(), QStringLiteral("Queued"));
    const QList<TChild> children = Embedded(email);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().Caption, QStringLiteral("kept.txt"));
    EXPECT_EQ(Content(children.first().Item), "kept");
}

TEST_F(EmailCreatorsTest, EntryIdsAndFileTimesConvertAsTheMailProgramWritesThem)
{
    // Two capital hexadecimal digits for each byte. The length is passed because the first byte is
    // zero and would otherwise end the array at once.
    EXPECT_EQ(OxEntryIdText(QByteArray("\x00\x10\xFF", 3)), QStringLiteral("0010FF"));
    // A file time of zero means no time and gives a null date, not the first day of the scale.
    EXPECT_TRUE(OxFileTimeToDateTime(0).IsNull());
    EXPECT_EQ(
        OxFileTimeToDateTime(OxMsgFileTime(QStringLiteral("1999-12-31 23:59:59"))).ToDateTime().toString(Qt::ISODate),
        QStringLiteral("1999-12-31T23:59:59Z"));
    // A plain extension passes unchanged. One with a dot, a slash or a blank in it is dropped
    // whole instead of being repaired, so "tar.gz" gives an empty text and not "gz".
    for (const auto& [extension, expected] : QList<QPair<QString, QString>> {
             { QStringLiteral("pdf"), QStringLiteral("pdf") }, { QStringLiteral("tar.gz"), QString() },
             { QStringLiteral("x/../y"), QString() }, { QStringLiteral("ex e"), QString() } })
        EXPECT_EQ(OxSafeContentExtn(extension), expected);
}

} // namespace
