#include "OxStreams.h"
#include "OxTestSupport.h"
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
sys.stdout.write(m.as_string().replace('\n', '\r\n'))
)");

class EmailCreatorsTest : public CmdTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ownTmp.IsValid());
        CmdTest::SetUp();
        OxSetMapiPresent(true);
    }
    void TearDown() override
    {
        OxSetMapiPresent(true);
        CmdTest::TearDown();
    }

    // The test lists the per-user temporary folder: one of its own.
    TOxOwnTmpDir ownTmp;

    static QByteArray Eml(const char* name)
    {
        const std::optional<QByteArray> bytes = OxRunPython(EmlScript, {}, { QLatin1String(name) });
        EXPECT_TRUE(bytes && !bytes->isEmpty());
        return bytes.value_or(QByteArray());
    }

    IOxCvEmailItemPtr FromEml(const QByteArray& bytes, const QString& path, QStringList* reports = nullptr)
    {
        TOxMemoryStream stream;
        stream.WriteBuffer(bytes);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(Root(DefaultId()), path, item, relationship, stream, [reports](const QString& text) {
            if (reports)
                reports->append(text);
        });
        EXPECT_NE(item, nullptr);
        return item;
    }

    IOxCvEmailItemPtr FromMsg(
        const QString& file, const QString& name, QStringList* reports, const QStringList& headerValues = {})
    {
        std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(file);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromStorage(Root(DefaultId()), name, item, relationship, headerValues, *storage,
            [reports](const QString& text) { reports->append(text); });
        EXPECT_NE(item, nullptr);
        return item;
    }

    // The item as a new process reads it.
    IOxCvEmailItemPtr Stored(const IOxCvEmailItemPtr& item)
    {
        const TOxRQId id = std::dynamic_pointer_cast<IOxCvItem>(item)->GetRQId();
        Commit();
        Reopen();
        return std::dynamic_pointer_cast<IOxCvEmailItem>(Item(id, true));
    }

    // By caption: the order of an item's relationships is not kept.
    QList<TChild> Embedded(const IOxCvEmailItemPtr& email)
    {
        QList<TChild> children;
        auto it = std::dynamic_pointer_cast<IOxCvItem>(email)->GetRelationshipsIterator(
            OxNaturesEmbedding, OxDirectionsFromItem);
        for (it->First(); !it->IsDone(); it->Next())
            children.append({ it->GetCurrent()->GetCaption(), Item(it->GetCurrent()->GetToItemRQId(), true) });
        std::sort(children.begin(), children.end(),
            [](const TChild& a, const TChild& b) { return a.Caption.compare(b.Caption, Qt::CaseInsensitive) < 0; });
        return children;
    }

    static QByteArray Content(const IOxCvItemPtr& item)
    {
        return std::dynamic_pointer_cast<IOxCvDocBaseItem>(item)->GetContentAsString();
    }
};

TEST_F(EmailCreatorsTest, MixedMessageKeepsHeadersAndEveryAttachmentsBytes)
{
    const QByteArray eml = Eml("mixed");
    QStringList reports;
    const IOxCvEmailItemPtr made = FromEml(eml, QStringLiteral("/drop/Greetings.eml"), &reports);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
    const IOxCvEmailItemPtr email = Stored(made);
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Greetings")));
    EXPECT_EQ(email->GetSubject(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(email->GetFromRaw(), QStringLiteral("Ann <ann@example.org>"));
    EXPECT_EQ(email->GetToRaw(), QStringLiteral("bo@example.org, Team: cy@example.org"));
    EXPECT_EQ(email->GetCCRaw(), QStringLiteral("dee@example.org"));
    EXPECT_EQ(email->GetMessageId(), QStringLiteral("<m1@example.org>"));
    EXPECT_EQ(email->GetImportance(), OxEmailImportanceHigh);
    EXPECT_EQ(email->GetSendTimeStamp().ToDateTime().toString(Qt::ISODate), QStringLiteral("2026-03-03T10:20:30Z"));
    EXPECT_EQ(email->GetRecvTimeStamp(), email->GetSendTimeStamp());
    EXPECT_EQ(email->GetContentFileExtn(), QStringLiteral("eml"));
    EXPECT_EQ(email->GetContentAsString(), eml);

    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    const QList<TChild> children = Embedded(email);
    ASSERT_EQ(children.size(), 4);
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
        const auto nested = std::dynamic_pointer_cast<IOxCvEmailItem>(children.last().Item);
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->GetSubject(), row.NestedSubject);
        EXPECT_EQ(nested->GetContentFileExtn(), QStringLiteral("eml"));
        TOxMimeDocument document;
        document.LoadFromBytes(nested->GetContentAsString());
        EXPECT_EQ(document.GetRoot()->Subject, row.NestedSubject);
    }
}

TEST_F(EmailCreatorsTest, APasteTakesTheSubjectAsCaptionMadeUnique)
{
    const QByteArray eml = Eml("plain");
    const IOxCvEmailItemPtr first = FromEml(eml, {});
    const IOxCvEmailItemPtr second = FromEml(eml, {});
    Commit();
    const QStringList captions = ChildCaptions(Root(DefaultId())->GetRQId());
    EXPECT_TRUE(captions.contains(QStringLiteral("Same subject")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Same subject (2)")));
}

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
    auto attach = [](int n) {
        return QStringLiteral("__attach_version1.0_#") + QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')) + u'/';
    };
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
    if (transportHeaders)
        entries.append({ OxMsgSubstg(0x007D001E),
            "Message-ID: <t1@example.org>\r\nImportance: low\r\nSubject: Quarterly numbers\r\n\r\n" });
    return entries;
}

TEST_F(EmailCreatorsTest, DroppedMessageFileGivesTheSameItemOverBothReaders)
{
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
        OxSetMapiPresent(row.Mapi);
        const QString file = temp.filePath(QStringLiteral("dropped.msg"));
        QString error;
        ASSERT_TRUE(OxMakeMsgWithGsf(file, DroppedMessage(row.Headers), &error)) << error.toStdString();
        QStringList reports;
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
        email->SaveContentToFile(copy);
        const std::optional<QByteArray> listing = OxOlefileListing(copy);
        ASSERT_TRUE(listing);
        EXPECT_TRUE(listing->startsWith("00020D0B-0000-0000-C000-000000000046\n"));

        const QList<TChild> children = Embedded(email);
        QStringList captions;
        for (const TChild& child : children)
            captions.append(child.Caption);
        EXPECT_EQ(captions, row.Captions);
        ASSERT_EQ(children.size(), 3);
        EXPECT_EQ(Content(children.at(2).Item), QByteArray(12 * 1024, 'd'));
        EXPECT_EQ(Content(children.at(1).Item), "notes");
        std::unique_ptr<TOxMsgStorage> inner = TOxMsgStorage::OpenBytes(Content(children.at(0).Item));
        EXPECT_EQ(inner->ReadStringProp(0x0037, OxPtUnicode), QStringLiteral("Inner"));
        EXPECT_EQ(inner->GetClassId(), OxClsidMailMessage);
        // The temporary message file is gone.
        EXPECT_TRUE(QDir(JoinPath(GetTmpDir(), QStringLiteral("TempTopicFiles"))).entryList(QDir::Files).isEmpty());
    }
}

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

    const TOxRQId rootId = Root(DefaultId())->GetRQId();
    TOxRQId emailId;
    QStringList reports;
    std::thread worker([&] {
        TOxAllRepositoriesContext* context = controller->GetThreadContext();
        try {
            std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(file);
            IOxCvEmailItemPtr item;
            std::shared_ptr<IOxCvRelationship> relationship;
            NewEmailFromStorage(FindItemInContext(context, rootId), QStringLiteral("queued.msg"), item, relationship,
                {}, *storage, [&reports](const QString& text) { reports.append(text); });
            CommitContextUpdates(context);
            emailId = std::dynamic_pointer_cast<IOxCvItem>(item)->GetRQId();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << failure.what();
        }
        context->CloseAllSessions();
        controller->ReleaseThreadContext();
    });
    worker.join();
    EXPECT_EQ(reports, QStringList { QStringLiteral("Error saving attachments.") });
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
    EXPECT_EQ(OxEntryIdText(QByteArray("\x00\x10\xFF", 3)), QStringLiteral("0010FF"));
    EXPECT_TRUE(OxFileTimeToDateTime(0).IsNull());
    EXPECT_EQ(
        OxFileTimeToDateTime(OxMsgFileTime(QStringLiteral("1999-12-31 23:59:59"))).ToDateTime().toString(Qt::ISODate),
        QStringLiteral("1999-12-31T23:59:59Z"));
    for (const auto& [extension, expected] : QList<QPair<QString, QString>> {
             { QStringLiteral("pdf"), QStringLiteral("pdf") }, { QStringLiteral("tar.gz"), QString() },
             { QStringLiteral("x/../y"), QString() }, { QStringLiteral("ex e"), QString() } })
        EXPECT_EQ(OxSafeContentExtn(extension), expected);
}

} // namespace
