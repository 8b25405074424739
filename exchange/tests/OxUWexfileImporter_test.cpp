/*
 * Feeds capture files through a queue folder into the importer and checks the items, the message
 * boxes and the files that remain. A capture is written first and then named in the list file;
 * Pass imports what is listed on a thread of its own, Messages empties the importer's list of
 * actions, and Imported reads today's folder back through a second repositories context. Other
 * tests run importers and the capture program as child processes and kill them, to see that each
 * capture is imported once and whole. The tests at the end use the queue classes alone, without a
 * repository.
 */
#include "OxTestSupport.h"
#include "OxTestVolumes.h"
#include "OxUAppFolders.h"
#include "OxUCommands.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvEmailItem.h"
#include "OxUCvFileItem.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUDocCmdH.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainWindow.h"
#include "OxUNoteContent.h"
#include "OxUNoteCreator.h"
#include "OxUSyncActionList.h"
#include "OxUWexfileImporter.h"
#include "OxUWexfileQueue.h"
#include "OxUWholeFile.h"
#include "support/OxChildProcessTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxFakeDocForms.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

// Sets the file's times back by the seconds.
void Age(const QString& path, qint64 seconds)
{
    const time_t then = time(nullptr) - time_t(seconds);
    // The access time and the modification time are both set. The ASSERT below ends this function
    // only, not the test that called it.
    const utimbuf times { then, then };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// The item-file layout written independently of our writer.
const char* const kPythonWriter = R"(
import struct, sys
a = sys.argv[1:]
out, kind, flags, aux = a[0], int(a[1]), int(a[2]), int(a[3])
app, ref, cap, ext = [s.encode() for s in a[4:8]]
content = bytes.fromhex(a[8])
length = int(a[9]) if a[9] != '' else len(content)
sig = int(a[10], 16) if a[10] != '' else 0x57827464
v1, v2 = (int(x) for x in a[11].split(',')) if a[11] != '' else (0, 1)
def s(b): return struct.pack('<i', len(b)) + b
data = struct.pack('<iHHBii', sig, v1, v2, kind, flags, aux) + s(app) + s(ref) + s(cap) + s(ext)
data += struct.pack('<q', length) + content
if len(a) > 12: data = data[:int(a[12])]
open(out, 'wb').write(data)
)";

// Describes one capture to be queued. The defaults give a reference to a page, which needs no more
// than a Ref, and each test changes just the fields it is about. Length, Signature, Versions and
// CutTo serve to build broken files and have an effect in QueuePython alone.
struct TOxCapture {
    // The tests use 1 for a file, 2 for a note, 3 for a task and 10 for an e-mail; 4 is used as a
    // kind the importer refuses.
    quint8 Kind = 1;
    // 1 means that the capture carries content; with 0 it is only a reference, given in Ref.
    qint32 Flags = 0;
    qint32 Aux = 0;
    QString App = QStringLiteral("Internet Explorer");
    QString Ref;
    QString Caption;
    QString Extn;
    QByteArray Content;
    // Text and not a number, so that empty can mean the real size. A larger number makes a capture
    // that promises more bytes than it holds.
    QString Length; // empty: the content's size
    QString Signature; // hex, empty: the right one
    QString Versions; // "a,b", empty: 0,1
    int CutTo = -1; // bytes kept
};

// Holds the queue folder, the importer and the second context. The importer is not started as a
// thread here: Pass calls its ImportQueue directly, so a test decides when a pass runs and finds
// it finished on return. Tests of the running thread make an importer of their own.
class WexfileImporterTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        data = temp.filePath(QStringLiteral("data"));
        queue = QDir(data).filePath(QStringLiteral("WexfileQueue"));
        QDir().mkpath(queue);
        QDir().mkpath(temp.filePath(QStringLiteral("tmp")));
        host = std::make_unique<TOxDocCmdHTestHost>(temp.filePath(QStringLiteral("tmp")));
        // The hook reads the member "data" at each call and not once here. A test may therefore
        // point "data" to another folder later, and this importer, or a thread that was given a
        // copy of the hook, follows it.
        importer.DataFolder = [this](QString& path) {
            path = data;
            return true;
        };
        // Takes away the importer's pauses, so that a pass over many entries costs no waiting.
        importer.Sleeper = [](int) {};
    }
    void TearDown() override
    {
        // The host and the sessions of the second context are given up before the base class takes
        // down what they rest on.
        host.reset();
        if (reader)
            reader->CloseAllSessions();
        reader.reset();
        CmdTest::TearDown();
    }

    // Writes the capture with the python writer under the name and queues it.
    void QueuePython(const QString& name, const TOxCapture& c)
    {
        // The order has to match the places the script reads: path, kind, flags, aux, four
        // strings, content, length, signature, versions. The content travels as hex because a
        // command-line argument cannot hold a NUL byte.
        QStringList args { QStringLiteral("-c"), QString::fromUtf8(kPythonWriter), QDir(queue).filePath(name),
            QString::number(c.Kind), QString::number(c.Flags), QString::number(c.Aux), c.App, c.Ref, c.Caption, c.Extn,
            QString::fromLatin1(c.Content.toHex()), c.Length, c.Signature, c.Versions };
        // The script looks at the number of its arguments, so the cut is left off entirely when
        // the whole file is wanted.
        if (c.CutTo >= 0)
            args << QString::number(c.CutTo);
        ASSERT_EQ(QProcess::execute(QStringLiteral("python3"), args), 0);
        // The name goes into the list after the file is complete, which is the order an importer
        // relies on: a listed name stands for a whole file.
        ASSERT_TRUE(TOxWexfileList(queue).AppendQueueEntry(name));
    }
    // Queues the same capture through WriteWexfile, the program's own writer. It takes the length
    // from the content and so cannot make the broken headers that QueuePython can.
    void QueueOurs(const QString& name, const TOxCapture& c)
    {
        TOxWexfileHeader header;
        header.ItemType = c.Kind;
        header.Flags = c.Flags;
        header.AuxParam = c.Aux;
        header.SrcApp = c.App;
        header.SrcRef = c.Ref;
        header.Caption = c.Caption;
        header.ContentFileExtn = c.Extn;
        WriteWexfile(QDir(queue).filePath(name), header, c.Content);
        ASSERT_TRUE(TOxWexfileList(queue).AppendQueueEntry(name));
    }
    // One pass on a thread of its own, in that thread's repositories context.
    void Pass()
    {
        // The context belongs to the thread that asks for it, so it is fetched, used and released
        // inside the new thread. The join makes the pass complete before the caller goes on, and
        // the checks need no lock.
        std::thread thread([this] {
            importer.ReposContext = controller->GetThreadContext();
            importer.ImportQueue();
            importer.ReposContext = nullptr;
            controller->ReleaseThreadContext();
        });
        thread.join();
    }
    QList<std::pair<qint32, QString>> Messages()
    {
        QList<std::pair<qint32, QString>> messages;
        // ExtractFirst hands the action over, so the pointer is taken into a unique_ptr at once.
        // The list is empty afterwards: a second call returns only what later passes have added.
        while (TOxSyncAction* taken = importer.Actions->ExtractFirst()) {
            std::unique_ptr<TOxSyncAction> action(taken);
            EXPECT_EQ(action->Kind, OxImporterActionMessage);
            messages << std::make_pair(action->Value, action->Text);
        }
        return messages;
    }
    // Today's folder as a second context reads it.
    TOxRQId Today()
    {
        TOxAllRepositoriesContext fresh;
        const auto folder = GetTodaysUnfiledFolder(&fresh);
        return folder ? folder->GetRQId() : TOxRQId();
    }
    // The items held by today's folder, fetched again from the file.
    QList<std::pair<QString, IOxCvItemPtr>> Imported()
    {
        QList<std::pair<QString, IOxCvItemPtr>> items;
        // The sessions of the earlier read are closed and a new context is made, so the items come
        // from the committed file and not from memory. The context stays in "reader" because the
        // returned items were fetched through it; the next call replaces it, so use the items
        // before calling again.
        if (reader)
            reader->CloseAllSessions();
        reader = std::make_unique<TOxAllRepositoriesContext>();
        TOxAllRepositoriesContext& fresh = *reader;
        const auto folder = GetTodaysUnfiledFolder(&fresh);
        auto children = folder->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsFromItem);
        // The caption is taken from the relationship and the item is fetched by its id, in the
        // order the folder lists them. Tests that compare captions sort them first.
        for (children->First(); !children->IsDone(); children->Next())
            items << std::make_pair(children->GetCurrent()->GetCaption(),
                folder->GetInfoSvcs()->GetItem(
                    fresh.GetSessionHandle(folder->GetInfoSvcs()), children->GetCurrent()->GetToItemRQId().EntityId));
        return items;
    }
    QStringList QueueFiles() const
    {
        // Hidden files are listed so that a temporary file beginning with a dot is noticed. The
        // pattern removes exactly the two lock files, which may stay behind; the list file itself
        // remains in the result, and the "Failed" folder is not shown because only files are asked
        // for.
        return QDir(queue)
            .entryList({ QStringLiteral("*") }, QDir::Files | QDir::Hidden, QDir::Name)
            .filter(QRegularExpression(QStringLiteral("^(?!wexList\\.wxl\\.lock$|wexImport\\.lock$)")));
    }

    QString data;
    QString queue;
    // The second context the items are read back in.
    std::unique_ptr<TOxAllRepositoriesContext> reader;
    std::unique_ptr<TOxDocCmdHTestHost> host;
    TOxWexfileImporterThread importer;
};

TEST_F(WexfileImporterTest, FilesThatAreNoCaptureLeaveTheQueueSilently)
{
    TOxCapture good;
    good.Ref = QStringLiteral("https://example.org/");
    TOxCapture eight = good;
    // The first 8 bytes are the signature (4) and the two version numbers (2 each), so the file
    // ends before the kind.
    eight.CutTo = 8;
    TOxCapture signature = good;
    // One more than the signature the Python writer uses by default.
    signature.Signature = QStringLiteral("57827465");
    TOxCapture versions = good;
    versions.Versions = QStringLiteral("1,0");
    TOxCapture kind = good;
    kind.Kind = 4;
    TOxCapture cutHeader = good;
    // The fixed part takes 17 bytes and the length of the application name 4, so 30 bytes end
    // after the ninth of the 17 letters of "Internet Explorer".
    cutHeader.CutTo = 30;
    TOxCapture badAux;
    badAux.Kind = 2;
    badAux.Flags = 1;
    badAux.Aux = 2;
    badAux.Content = "text";
    const QList<std::pair<QString, TOxCapture>> cases { { QStringLiteral("eight"), eight },
        { QStringLiteral("signature"), signature }, { QStringLiteral("versions"), versions },
        { QStringLiteral("kind4"), kind }, { QStringLiteral("cut"), cutHeader }, { QStringLiteral("aux2"), badAux } };
    for (const auto& [name, capture] : cases)
        QueuePython(name, capture);
    // An entry without a file counts as well: its line has to leave the list like the six others.
    ASSERT_TRUE(TOxWexfileList(queue).AppendQueueEntry(QStringLiteral("missing")));
    Pass();
    // None of the entries is told to the user and none makes an item. This is what sets a file
    // that is no capture apart from a capture that fails, which is kept and told.
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(Imported().isEmpty());
    EXPECT_EQ(QueueFiles(), QStringList { QStringLiteral("wexList.wxl") });
    EXPECT_TRUE(TOxWexfileList(queue).Lines().isEmpty());
}

TEST_F(WexfileImporterTest, EachKindBecomesItsItemWithItsReport)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/a?b=c");
    page.Caption = QStringLiteral("Example & Co");
    QueuePython(QStringLiteral("page"), page);
    TOxCapture file;
    file.Flags = 1;
    file.App = QStringLiteral("Firefox");
    file.Extn = QStringLiteral(".mht");
    // The size is given because the text has a NUL inside: 4 letters, the NUL and 7 letters make
    // 12 bytes. Without it the array would end after "MIME".
    file.Content = QByteArray("MIME\0archive", 12);
    QueueOurs(QStringLiteral("file"), file);
    TOxCapture note;
    note.Kind = 2;
    note.Flags = 1;
    note.App = QStringLiteral("Editor");
    note.Content = "a plain note";
    QueuePython(QStringLiteral("note"), note);
    TOxCapture mail;
    mail.Kind = 10;
    mail.Flags = 1;
    mail.App = QStringLiteral("Thunderbird");
    mail.Extn = QStringLiteral("eml");
    mail.Caption = QStringLiteral("Hello");
    mail.Content = "From: a@example.org\r\nTo: b@example.org\r\nSubject: Hello\r\n\r\nBody\r\n";
    QueuePython(QStringLiteral("mail"), mail);
    // A capture that says it has content and has none. It still becomes an item, and since it has
    // no caption it asks for the same default name as the file queued before it, hence "Untitled
    // File (2)" below.
    TOxCapture empty;
    empty.Flags = 1;
    QueueOurs(QStringLiteral("empty"), empty);

    Pass();
    const auto messages = Messages();
    // The five reports are gathered in one box instead of one box for each item.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].first, OxImporterDialogInformation);
    const QString box = messages[0].second;
    EXPECT_TRUE(box.startsWith(QStringLiteral("5 items have been imported from other applications")));
    EXPECT_TRUE(box.contains(QStringLiteral("File reference (https://example.org/a?b=c) from Internet Explorer "
                                            "imported as item named \"Example & Co\".\r\n")));
    EXPECT_TRUE(box.contains(QStringLiteral("File content from Firefox imported as item named \"Untitled File\".")));
    EXPECT_TRUE(box.contains(QStringLiteral("Note content from Editor imported as item named \"Untitled Note\".")));
    EXPECT_TRUE(box.contains(QStringLiteral("Email content from Thunderbird imported as item named \"Hello\".")));
    EXPECT_TRUE(box.contains(QStringLiteral("imported as item named \"Untitled File (2)\".")));

    // A map by caption, because a later item with the same caption would replace an earlier one.
    // The size of 5 therefore also shows that the five captions differ.
    QMap<QString, IOxCvItemPtr> byCaption;
    for (const auto& [caption, item] : Imported())
        byCaption.insert(caption, item);
    ASSERT_EQ(byCaption.size(), 5) << byCaption.keys().join(u',').toStdString();
    auto reference = std::dynamic_pointer_cast<IOxCvFileItem>(byCaption.value(QStringLiteral("Example & Co")));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->GetUrl(), QStringLiteral("https://example.org/a?b=c"));
    EXPECT_EQ(reference->GetNativeAppId(), 0);
    auto content = std::dynamic_pointer_cast<IOxCvFileItem>(byCaption.value(QStringLiteral("Untitled File")));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->GetContentAsString(), QByteArray("MIME\0archive", 12));
    // The capture gave the extension as ".mht"; it is stored without the dot.
    EXPECT_EQ(content->GetContentFileExtn(), QStringLiteral("mht"));
    EXPECT_TRUE(content->GetUrl().isEmpty());
    auto none = std::dynamic_pointer_cast<IOxCvFileItem>(byCaption.value(QStringLiteral("Untitled File (2)")));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetContentSize(), 0);
    EXPECT_EQ(byCaption.value(QStringLiteral("Untitled Note"))->GetItemType(), OxItemTypeNote);
    auto email = std::dynamic_pointer_cast<IOxCvEmailItem>(byCaption.value(QStringLiteral("Hello")));
    ASSERT_TRUE(email);
    EXPECT_EQ(email->GetSubject(), QStringLiteral("Hello"));
    EXPECT_EQ(QueueFiles(), QStringList { QStringLiteral("wexList.wxl") });
}

TEST_F(WexfileImporterTest, TakenCaptionsAreNumbered)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/");
    page.Caption = QStringLiteral("Same");
    // The three captures ask for the same caption. The first gets it as given and the later ones
    // get a number, counted from 2.
    for (int i = 0; i < 3; ++i)
        QueueOurs(QStringLiteral("p%1").arg(i), page);
    Pass();
    QStringList captions;
    for (const auto& imported : Imported())
        captions << imported.first;
    captions.sort();
    EXPECT_EQ(
        captions, (QStringList { QStringLiteral("Same"), QStringLiteral("Same (2)"), QStringLiteral("Same (3)") }));
}

TEST_F(WexfileImporterTest, TwelveImportsGiveBoxesForTenAndTwoAndOneGivesTheSingular)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/");
    for (int i = 0; i < 12; ++i)
        QueueOurs(QStringLiteral("p%1").arg(i), page);
    Pass();
    auto messages = Messages();
    // A box takes at most ten reports, so twelve items give one box with 10 and a second with the
    // other 2. The heading of each counts the items of its own box, not of the whole pass.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].second.startsWith(QStringLiteral("10 items have been imported")));
    EXPECT_EQ(messages[0].second.count(QStringLiteral("File reference (")), 10);
    EXPECT_TRUE(messages[1].second.startsWith(QStringLiteral("2 items have been imported")));
    EXPECT_EQ(messages[1].second.count(QStringLiteral("File reference (")), 2);

    // A second pass starts its count again: one new item gives the heading in the singular,
    // whatever was imported before.
    QueueOurs(QStringLiteral("one"), page);
    Pass();
    messages = Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].second.startsWith(QStringLiteral(
        "An item has been imported from another application and has been placed in a subfolder of \"Unfiled "
        "Items\".\r\nYou can move such imported items to another location in your Knowledge Tree.\r\n\r\n")));
}

TEST_F(WexfileImporterTest, ListLinesAreTrimmedAndAnEmptyFirstLineEndsThePass)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/");
    QueueOurs(QStringLiteral("a"), page);
    QueueOurs(QStringLiteral("b"), page);
    QFile list(QDir(queue).filePath(QStringLiteral("wexList.wxl")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Replaces the list with three lines that end in LF, CRLF and a lone CR. The first is trimmed
    // to "a" and imported. The second is only blanks and trims to nothing, which reads like an
    // empty list, so the pass ends there and "b" keeps waiting.
    list.write("  a \t\n   \r\nb\r");
    list.close();
    Pass();
    EXPECT_EQ(Imported().size(), 1);
    // Lines returns the text as it stands in the file: the blank line keeps its three blanks.
    EXPECT_EQ(TOxWexfileList(queue).Lines(), (QStringList { QStringLiteral("   "), QStringLiteral("b") }));
    EXPECT_TRUE(QFileInfo::exists(QDir(queue).filePath(QStringLiteral("b"))));
}

TEST_F(WexfileImporterTest, EntriesOutsideTheQueueAreRefusedAndNothingOutsideIsTouched)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/");
    const QString outside = QDir(data).filePath(QStringLiteral("outside"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file outside is a complete capture with a valid header, so its place is the only reason
    // for not importing it. The same bytes are copied to the temporary name in the queue below.
    file.write(WexfileBytes(TOxWexfileHeader { 1, 0, 0, QStringLiteral("x"), QStringLiteral("https://e.org/") }, {}));
    file.close();
    // The queue's own files, a whole-file write's temporary file and paths
    // that leave the folder: none is a capture.
    QFile::copy(outside, QDir(queue).filePath(QStringLiteral(".a.wex.new-k3x")));
    // The list takes these names without complaint, so refusing them falls to the importer. "
    // WEXLIST.WXL " shows that blanks and upper case do not get the list file past the check.
    for (const QString& entry :
        { QStringLiteral("../outside"), outside, QStringLiteral(".."), QStringLiteral("a\\..\\b"),
            QStringLiteral("wexList.wxl"), QStringLiteral(" WEXLIST.WXL "), QStringLiteral("wexList.wxl.lock"),
            QStringLiteral("wexImport.wxj"), QStringLiteral("wexImport.lock"), QStringLiteral(".a.wex.new-k3x") })
        ASSERT_TRUE(TOxWexfileList(queue).AppendQueueEntry(entry));
    // Queued last, so its import shows that a refused entry is skipped and does not end the pass.
    QueueOurs(QStringLiteral("good"), page);
    Pass();
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(Imported().size(), 1);
    EXPECT_TRUE(TOxWexfileList(queue).Lines().isEmpty());
    for (const char* own : { "wexList.wxl", "wexList.wxl.lock", ".a.wex.new-k3x" })
        EXPECT_TRUE(QFileInfo::exists(QDir(queue).filePath(QString::fromLatin1(own)))) << own;
    // The one box is that of the good capture; refused entries are dropped without a word.
    EXPECT_EQ(Messages().size(), 1);
}

TEST_F(WexfileImporterTest, FailedCapturesAreKeptAndTold)
{
    // More content named than the file holds.
    TOxCapture cut;
    // The header is sound but names 1000 bytes of content where 10 follow. It is therefore a
    // capture that failed and not a file that is no capture, and it is kept.
    cut.Flags = 1;
    cut.Content = "0123456789";
    cut.Length = QStringLiteral("1000");
    cut.Caption = QStringLiteral("Cut");
    QueuePython(QStringLiteral("cut"), cut);
    // Outlook is not on this system.
    TOxCapture outlook;
    outlook.App = QStringLiteral("Outlook");
    outlook.Ref = QStringLiteral("00000000ABCDEF");
    outlook.Caption = QStringLiteral("Contact");
    QueuePython(QStringLiteral("outlook"), outlook);
    // A reference that is no absolute address.
    TOxCapture relative;
    relative.Ref = QStringLiteral("../etc/passwd");
    QueuePython(QStringLiteral("relative"), relative);
    Pass();
    EXPECT_TRUE(Imported().isEmpty());
    // Every capture kept in "Failed" is told, with where it is.
    const auto messages = Messages();
    // One box for each failure, in the order of the queue; errors are not gathered as successful
    // imports are.
    ASSERT_EQ(messages.size(), 3);
    for (const auto& message : messages)
        EXPECT_EQ(message.first, OxImporterDialogError);
    EXPECT_EQ(messages[0].second,
        QStringLiteral("Error importing item named \"Cut\" from Internet Explorer.\r\nEReadError The capture is "
                       "incomplete: it names 1000 bytes of content and holds 10.\r\nThe capture was kept in \"%1\".")
            .arg(QDir(queue).filePath(QStringLiteral("Failed/cut"))));
    EXPECT_TRUE(
        messages[1].second.startsWith(QStringLiteral("Error importing item named \"Contact\" from Outlook.\r\n")))
        << messages[1].second.toStdString();
    EXPECT_TRUE(messages[1].second.contains(QDir(queue).filePath(QStringLiteral("Failed/outlook"))));
    EXPECT_TRUE(
        messages[2].second.startsWith(QStringLiteral("Error importing item named \"\" from Internet Explorer.")));
    // The kept files have the names they had in the queue, which is also where the boxes say they
    // are.
    const QStringList kept = QDir(QDir(queue).filePath(QStringLiteral("Failed"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList { QStringLiteral("cut"), QStringLiteral("outlook"), QStringLiteral("relative") }));
    EXPECT_TRUE(TOxWexfileList(queue).Lines().isEmpty());
}

TEST_F(WexfileImporterTest, OutlookCapturesWithContentStillImportTheirContent)
{
    TOxCapture note;
    note.Kind = 2;
    note.Flags = 1;
    note.App = QStringLiteral("Outlook");
    note.Ref = QStringLiteral("00AB");
    note.Content = QByteArray("x").repeated(5);
    QueueOurs(QStringLiteral("note"), note);
    Pass();
    const auto messages = Messages();
    // The failed look-up is told first and the summary of the imported note follows. Since the
    // content was imported, nothing is kept in "Failed".
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].first, OxImporterDialogError);
    EXPECT_EQ(messages[1].first, OxImporterDialogInformation);
    EXPECT_EQ(Imported().size(), 1);
    EXPECT_TRUE(QDir(QDir(queue).filePath(QStringLiteral("Failed"))).entryList(QDir::Files).isEmpty());
}

// Every kind that names an Outlook item: the look-up fails as Outlook is
// missing, which is told with the entry's error; content is still imported,
// a reference alone makes nothing.
TEST_F(WexfileImporterTest, OutlookReferencesTellTheMissingOutlookOfEachKind)
{
    int tasksMade = 0;
    // Makes a plain note where the importer asks for a task, so no real message file is needed.
    // The count shows how often the importer got as far as making a task.
    importer.TaskFromMsg = [&](const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString&,
                               const QStringList&, std::shared_ptr<IOxCvItem>& item,
                               std::shared_ptr<IOxCvRelationship>& relationship) {
        ++tasksMade;
        std::shared_ptr<IOxCvNoteItem> note;
        NewNoteFromText(parent, caption, note, relationship, false, QStringLiteral("task"));
        item = std::dynamic_pointer_cast<IOxCvItem>(note);
    };
    // Told says whether a box about Outlook is expected, Made whether an item is. A file with
    // content is the one row that is not told, since its content is enough and no look-up is
    // needed.
    const struct {
        quint8 Kind;
        qint32 Flags;
        const char* Extn;
        QByteArray Content;
        bool Told;
        bool Made;
    } cases[] = {
        { 1, 0, "", {}, true, false },
        { 1, 1, "html", "<p>page</p>", false, true },
        { 2, 0, "", {}, true, false },
        { 2, 1, "", "note text", true, true },
        { 3, 0, "", {}, true, false },
        { 3, 1, "msg", "task message", true, true },
        { 10, 0, "", {}, true, false },
        // No message file: nothing is made, silently.
        { 10, 1, "", "no storage", true, false },
    };
    for (const auto& c : cases) {
        const std::string name = "kind " + std::to_string(c.Kind) + " flags " + std::to_string(c.Flags);
        TOxCapture capture;
        capture.Kind = c.Kind;
        capture.Flags = c.Flags;
        capture.App = QStringLiteral("Outlook");
        capture.Ref = QStringLiteral("00000000A1B2C3D4");
        capture.Caption = QString::fromStdString(name);
        capture.Extn = QString::fromLatin1(c.Extn);
        capture.Content = c.Content;
        // Items of earlier rows stay in today's folder, so each row compares the number before and
        // after its own pass.
        const int before = Imported().size();
        QueueOurs(QStringLiteral("o"), capture);
        Pass();
        const auto messages = Messages();
        // The error has to be the first box, because the look-up is tried before the summary is
        // written. The caption is part of the text, so a box of another row would not match.
        const bool told = !messages.isEmpty() && messages[0].first == OxImporterDialogError
            && messages[0].second.startsWith(
                QStringLiteral("Error importing item named \"%1\" from Outlook.\r\n").arg(capture.Caption))
            && messages[0].second.contains(QStringLiteral("Microsoft Outlook is not installed"));
        EXPECT_EQ(told, c.Told) << name;
        EXPECT_EQ(Imported().size() - before, c.Made ? 1 : 0) << name;
        // The error and the summary count separately: a note with content gives 1 + 1 = 2 boxes, a
        // reference alone gives 1.
        EXPECT_EQ(messages.size(), (c.Told ? 1 : 0) + (c.Made ? 1 : 0)) << name;
        EXPECT_TRUE(TOxWexfileList(queue).Lines().isEmpty()) << name;
    }
    // Only the task with content reached the hook; the task that was a mere reference ended at the
    // look-up.
    EXPECT_EQ(tasksMade, 1);
}

// Stopping during a pass: the entry in hand is finished and summed up, the
// rest wait in the list for the next start.
TEST_F(WexfileImporterTest, AStopDuringAPassEndsAfterTheCurrentEntryWithItsSummary)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/");
    for (const char* name : { "a", "b", "c" })
        QueueOurs(QString::fromLatin1(name), page);
    TOxWexfileImporterThread thread;
    thread.Interval = 0;
    thread.DataFolder = importer.DataFolder;
    std::atomic<int> pauses { 0 };
    // The thread calls this from its own side. The first pause of 100 ms is taken as the moment
    // after an entry, and Stop is called right there, which makes the stopping point the same in
    // each run. If the importer's pause gets another length, this number has to follow, or the
    // thread is never stopped and the wait below runs out.
    thread.Sleeper = [&](int ms) {
        if (ms == 100 && pauses++ == 0)
            thread.Stop();
    };
    thread.start();
    ASSERT_TRUE(thread.wait(60000));
    std::vector<QString> texts;
    while (TOxSyncAction* taken = thread.Actions->ExtractFirst()) {
        std::unique_ptr<TOxSyncAction> action(taken);
        texts.push_back(action->Text);
    }
    // One summary for the one entry that was finished: stopping does not lose the report of work
    // already done.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("An item has been imported")));
    EXPECT_EQ(Imported().size(), 1);
    EXPECT_EQ(TOxWexfileList(queue).Lines(), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
}

// Captions reach the tree, the box and the error messages as the mail road
// cleans a subject: control characters become "_", bidirectional controls
// go, and a caption ends at 255 bytes.
TEST_F(WexfileImporterTest, CaptionsAreCleanedAsTheMailRoadCleansThem)
{
    // Each character is handled by itself: the CR and LF in "Line one" give two underscores, while
    // the bidirectional control in "report" vanishes without a mark. The long caption goes from
    // 100000 letters to 255 and then to 250.
    const struct {
        QString Given;
        QString Shown;
    } cases[] = {
        { QStringLiteral("Tides") + QChar(0) + QStringLiteral(" of Brest"), QStringLiteral("Tides_ of Brest") },
        { QStringLiteral("Red\x1b[31m alert"), QStringLiteral("Red_[31m alert") },
        { QStringLiteral("Line one\r\nLine two"), QStringLiteral("Line one__Line two") },
        { QStringLiteral("report") + QChar(0x202E) + QStringLiteral("fdp.exe"), QStringLiteral("reportfdp.exe") },
        // What only a file name may not hold stays in a caption.
        { QStringLiteral("Tide \"tables\": Brest/Quimper?"), QStringLiteral("Tide \"tables\": Brest/Quimper?") },
        // Cut to 255 bytes, and then to the 250 characters a caption holds.
        { QString(100000, u'w'), QString(250, u'w') },
    };
    int n = 0;
    for (const auto& c : cases) {
        TOxCapture note;
        note.Kind = 2;
        note.Flags = 1;
        note.App = QStringLiteral("Editor");
        note.Caption = c.Given;
        note.Content = "text";
        QueueOurs(QStringLiteral("n%1").arg(n++), note);
    }
    // This capture fails because its reference is no address, so its caption reaches the user
    // through the error box. That way the error text is covered as well as the tree and the
    // summary.
    TOxCapture bad;
    bad.Ref = QStringLiteral("not an address");
    bad.Caption = QStringLiteral("Bad") + QChar(0) + QStringLiteral("name\x1bx");
    QueueOurs(QStringLiteral("bad"), bad);
    Pass();
    QStringList captions;
    for (const auto& imported : Imported())
        captions << imported.first;
    QStringList expected;
    for (const auto& c : cases)
        expected << c.Shown;
    // Both lists are sorted because the order of the items in the folder is not part of this
    // check.
    captions.sort();
    expected.sort();
    EXPECT_EQ(captions, expected);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].second.startsWith(
        QStringLiteral("Error importing item named \"Bad_name_x\" from Internet Explorer.\r\n")))
        << messages[0].second.toStdString();
    EXPECT_TRUE(messages[1].second.startsWith(QStringLiteral("6 items have been imported")));
    for (const auto& message : messages) {
        // The box puts its own CR and LF between the reports, so these two are allowed; other
        // control characters could only come from a caption.
        for (const QChar c : message.second)
            EXPECT_TRUE((c.unicode() >= 32 && c.unicode() != 0x202E) || c == u'\r' || c == u'\n') << int(c.unicode());
        // The bound shows that the caption of 100000 letters was cut before it was put into the
        // text.
        EXPECT_LT(message.second.size(), 2000);
    }
}

// An e-mail is named by the capture's caption, else by its subject, else by
// the kind's own default, as every other kind is.
TEST_F(WexfileImporterTest, MailsAreNamedByCaptionThenSubjectThenUntitledEmail)
{
    // No subject and a subject of blanks both lead to the default name, so the second one gets
    // "(2)". In the encoded subject "=C3=A9" is the é in UTF-8 and "_" a blank. The colon and the
    // question mark of the last subject become "_", although a note's caption keeps them.
    const struct {
        const char* Caption;
        const char* Subject; // null: no subject line
        const char* Named;
    } cases[] = {
        { "", nullptr, "Untitled Email" },
        { "", "   ", "Untitled Email (2)" },
        { "", "=?utf-8?q?caf=C3=A9_cr=C3=A8me?=", "café crème" },
        { "Given", "Other", "Given" },
        // A message's caption becomes a file name when it is opened.
        { "", "Re: tides?", "Re_ tides_" },
    };
    int n = 0;
    for (const auto& c : cases) {
        TOxCapture mail;
        mail.Kind = 10;
        mail.Flags = 1;
        mail.App = QStringLiteral("Thunderbird");
        mail.Extn = QStringLiteral("eml");
        mail.Caption = QString::fromUtf8(c.Caption);
        // The subject line is left out entirely for null, which is a different message from one
        // whose subject is blank.
        mail.Content = QByteArray("From: a@example.org\r\n")
            + (c.Subject ? QByteArray("Subject: ") + c.Subject + "\r\n" : QByteArray()) + "\r\nBody\r\n";
        QueueOurs(QStringLiteral("m%1").arg(n++), mail);
    }
    Pass();
    QStringList captions;
    for (const auto& imported : Imported())
        captions << imported.first;
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1);
    for (const auto& c : cases) {
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c.Named))) << c.Named;
        EXPECT_TRUE(
            messages[0].second.contains(QStringLiteral("Email content from Thunderbird imported as item named \"%1\".")
                                            .arg(QString::fromUtf8(c.Named))))
            << c.Named;
    }
    EXPECT_EQ(captions.size(), 5);
}

// A mail bomb made by python's email package: the box tells how many
// attachments were left out, counted as python counts them, though the
// parser keeps only its bound of parts.
TEST_F(WexfileImporterTest, AMailBombTellsHowManyAttachmentsWereLeftOut)
{
    const char* const script = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.application import MIMEApplication
from email.mime.text import MIMEText
m = MIMEMultipart()
m['From'] = 'a@example.org'
m['Subject'] = 'bomb'
m.attach(MIMEText('body'))
for i in range(12000):
    a = MIMEApplication(b'x')
    a.add_header('Content-Disposition', 'attachment', filename='a%d.bin' % i)
    m.attach(a)
raw = m.as_bytes()
open(sys.argv[1], 'wb').write(raw)
from email import message_from_bytes
print(sum(1 for p in message_from_bytes(raw).walk() if p.get_filename()))
)PY";
    const QString path = temp.filePath(QStringLiteral("bomb.eml"));
    const std::optional<QByteArray> output = OxRunPython(QString::fromUtf8(script), QByteArray(), { path });
    ASSERT_TRUE(output.has_value()) << "python3 is not installed";
    // The number comes from Python reading the finished message back, not from the loop that built
    // it, so the importer's count is compared with that of a second parser.
    const int attachments = output->trimmed().toInt();
    ASSERT_EQ(attachments, 12000);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TOxCapture mail;
    mail.Kind = 10;
    mail.Flags = 1;
    mail.App = QStringLiteral("Thunderbird");
    mail.Extn = QStringLiteral("eml");
    mail.Content = file.readAll();
    QueueOurs(QStringLiteral("bomb"), mail);
    Pass();
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1);
    // The text depends on the bound of 1000: of 12000 attachments 11000 are told as left out. The
    // sentence follows the report of the item in the same box.
    EXPECT_TRUE(messages[0].second.contains(
        QStringLiteral("Email content from Thunderbird imported as item named \"bomb\".\r\nThe message has more "
                       "attachments than the 1000 that were saved: %1 more were left out.")
            .arg(attachments - 1000)))
        << messages[0].second.left(600).toStdString();
    const auto imported = Imported();
    ASSERT_EQ(imported.size(), 1);
    int saved = 0;
    // The saved attachments hang below the e-mail by embedding relationships, so counting these
    // gives what was really stored.
    auto children = imported[0].second->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
    for (children->First(); !children->IsDone(); children->Next())
        ++saved;
    EXPECT_EQ(saved, 1000);
}

// The importer of a second program on the parent test's repository and
// queue, importing pass after pass until it is killed.
TEST(WexfileImporterChild, ImportsUntilKilled)
{
    // In a normal run of the test program this test has no role and skips. It does its work only
    // when another test starts the program again as a child with the role "importer".
    if (OxTestChildRole() != QLatin1String("importer"))
        GTEST_SKIP() << "runs as the child of AnImporterKilledAtAnyMomentImportsEachCaptureOnceAndWhole";
    const QString root = OxTestChildArg(QStringLiteral("root"));
    // The child is a new process without the fixture, so it sets up by itself what the importer
    // needs: the program's classes, a prompter, the repositories controller, the data module and
    // the command services.
    OxEnsureCoreApplication();
    RegisterProgramClasses();
    TestPrompter prompter;
    SetPrompter(&prompter);
    auto controller = std::make_unique<TOxCvRepositoriesController>();
    controller->IsRunning = [] { return true; };
    SetRepositoriesCtlr(controller.get());
    auto dm = std::make_unique<TDM1>();
    dm->SetAppState(apsRunning);
    controller->SetMainContext(dm->MainContext());
    InstallCommandServices();
    // These folders have to be those of the parent's repository below the root it passed, because
    // both programs are meant to work on the same files.
    TOxRepositoryValues values;
    values.DBDirectory = root + QStringLiteral("/db1");
    values.TmpDirectory = root + QStringLiteral("/p1");
    values.LocalWorkDirectory = root + QStringLiteral("/w1");
    controller->OpenDefaultRepository(values);
    QDir().mkpath(root + QStringLiteral("/child-tmp"));
    TOxDocCmdHTestHost host(root + QStringLiteral("/child-tmp"));
    TOxWexfileImporterThread thread;
    thread.Interval = 0;
    const QString data = OxTestChildArg(QStringLiteral("data"));
    thread.DataFolder = [data](QString& path) {
        path = data;
        return true;
    };
    thread.Sleeper = [](int) {};
    thread.start();
    // Told after the thread has started, so a parent that waits for this line and then kills the
    // child does so while the import is under way.
    OxTellParent("importing");
    // Keeps the process alive while the thread imports. The child does not return from here: it
    // ends when the parent kills it, so nothing is closed in an orderly way, which is the
    // situation under test.
    for (;;)
        QThread::sleep(1);
}

// Runs the kill test once for each kind of capture, with the kind as its parameter.
class WexfileImporterKillTest : public WexfileImporterTest, public ::testing::WithParamInterface<int> {
protected:
    // The n-th capture of the kind, its caption "c<n>".
    static TOxCapture Capture(int kind, int n)
    {
        TOxCapture capture;
        capture.Kind = quint8(kind);
        capture.Flags = 1;
        capture.Caption = QStringLiteral("c%1").arg(n);
        // The number of the capture is repeated through the whole content, so a part that is lost
        // or belongs to another capture shows in a comparison. For n = 7 the mark is "capture 7 ",
        // 10 bytes, and the file content is 20000 times that, 200000 bytes.
        const QByteArray mark = "capture " + QByteArray::number(n) + " ";
        switch (kind) {
        case 1:
            capture.App = QStringLiteral("Firefox");
            capture.Extn = QStringLiteral("mht");
            capture.Content = mark.repeated(20000);
            break;
        case 2:
            capture.App = QStringLiteral("Editor");
            capture.Content = mark.repeated(2000);
            break;
        // Kind 10, and any other: a multipart message with a text part and three attachments, each
        // in base64. The check after the kills counts these three, so the two numbers belong
        // together.
        default: {
            capture.App = QStringLiteral("Thunderbird");
            capture.Extn = QStringLiteral("eml");
            QByteArray mail = "From: a@example.org\r\nSubject: " + mark
                + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                  "Content-Type: text/plain\r\n\r\n"
                + mark + "\r\n";
            for (int a = 0; a < 3; ++a)
                mail += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                        "Content-Disposition: attachment; filename=\"a"
                    + QByteArray::number(a) + ".bin\"\r\n\r\n" + mark.repeated(3000).toBase64() + "\r\n";
            capture.Content = mail + "--b--\r\n";
        }
        }
        return capture;
    }
};

// A second program's importer killed at random moments while it imports:
// after the next start every capture is one item with all its content (a
// note with its text, an e-mail with its content and its attachments),
// and the queue is empty.
TEST_P(WexfileImporterKillTest, AnImporterKilledAtAnyMomentImportsEachCaptureOnceAndWhole)
{
    const int kind = GetParam();
    // A new seed for each run varies the moments of the kills. It is put into the trace, so a
    // failure names the seed that gave its delays.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    // 15 rounds of 3 make 45 captures of the kind. What a killed child leaves waits in the list,
    // and the next child begins with it.
    constexpr int kRounds = 15;
    constexpr int kPerRound = 3;
    QMap<QString, QByteArray> contents;
    int n = 0;
    for (int round = 0; round < kRounds; ++round) {
        // n runs on over the rounds, so the captions "c0" to "c44" are unique and can serve as
        // keys.
        for (int i = 0; i < kPerRound; ++i, ++n) {
            const TOxCapture capture = Capture(kind, n);
            QueueOurs(QStringLiteral("e%1.wex").arg(n), capture);
            contents.insert(capture.Caption, capture.Content);
        }
        std::unique_ptr<QProcess> child = OxStartTestChild(QStringLiteral("WexfileImporterChild.ImportsUntilKilled"),
            QStringLiteral("importer"), { { QStringLiteral("root"), temp.path() }, { QStringLiteral("data"), data } });
        ASSERT_TRUE(OxWaitForChildLine(*child, "importing", 60000)) << child->readAllStandardError().toStdString();
        // From 0 to 299 ms: some children are killed before they have imported anything, others in
        // the middle of an entry or after several.
        QThread::msleep(random.bounded(0, 300));
        ::kill(pid_t(child->processId()), SIGKILL);
        // Waits until the process is really gone, so that two children do not work on the
        // repository at once in this test.
        child->waitForFinished(30000);
    }
    // The next start imports what is left.
    Pass();
    // Empties the action list without a check, since the number of items left for this last pass
    // depends on when the kills fell.
    Messages();
    QMap<QString, int> seen;
    for (const auto& [caption, item] : Imported()) {
        ++seen[caption];
        // A caption that was never queued, such as a numbered double, gives an empty array here
        // and so fails the comparison with the stored content.
        const QByteArray expected = contents.value(caption);
        auto stored = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
        ASSERT_TRUE(stored) << caption.toStdString();
        const QByteArray content = stored->GetContentAsString();
        // A note is stored in the note format and not as the text that came in, so it is turned
        // into HTML and the marks are counted: 2000 were written. mid(1) takes the "c" off the
        // caption and leaves the number.
        if (kind == 2) {
            const TOxNoteContentHtml html = OxNoteContentToHtml(content, 1);
            EXPECT_TRUE(html.Ok && html.Html.count(QStringLiteral("capture %1").arg(caption.mid(1))) >= 2000)
                << caption.toStdString() << " holds " << content.size() << " bytes";
        } else {
            EXPECT_EQ(content, expected) << caption.toStdString();
        }
        if (kind == 10) {
            int attachments = 0;
            auto children = item->GetRelationshipsIterator(OxNaturesEmbedding, OxDirectionsFromItem);
            for (children->First(); !children->IsDone(); children->Next())
                ++attachments;
            EXPECT_EQ(attachments, 3) << caption.toStdString();
        }
    }
    // Both maps keep their keys sorted, so the lists can be compared directly. The loop after it
    // finds captures that were imported more than once under the same caption.
    EXPECT_EQ(seen.keys(), contents.keys());
    for (auto it = seen.begin(); it != seen.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_TRUE(TOxWexfileList(queue).Lines().isEmpty());
    EXPECT_EQ(QueueFiles(), QStringList { QStringLiteral("wexList.wxl") });
}

// Two programs on one repository and one queue, both importing: each
// capture becomes one item.
TEST_F(WexfileImporterTest, TwoProgramsImportingOneQueueMakeOneItemACapture)
{
    constexpr int kCaptures = 30;
    for (int n = 0; n < kCaptures; ++n) {
        TOxCapture note;
        note.Kind = 2;
        note.Flags = 1;
        note.App = QStringLiteral("Editor");
        note.Caption = QStringLiteral("c%1").arg(n);
        note.Content = "text " + QByteArray::number(n);
        QueueOurs(QStringLiteral("e%1.wex").arg(n), note);
    }
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 2; ++i)
        children.push_back(OxStartTestChild(QStringLiteral("WexfileImporterChild.ImportsUntilKilled"),
            QStringLiteral("importer"), { { QStringLiteral("root"), temp.path() }, { QStringLiteral("data"), data } }));
    for (const auto& child : children)
        ASSERT_TRUE(OxWaitForChildLine(*child, "importing", 60000)) << child->readAllStandardError().toStdString();
    const QString listPath = QDir(queue).filePath(QStringLiteral("wexList.wxl"));
    // The size of the list file is watched because it can be read without the list's lock, which
    // two importers are competing for. Zero bytes mean that no entry is left.
    EXPECT_TRUE(OxWaitUntil([&] { return QFileInfo(listPath).size() == 0; }, 120000));
    for (const auto& child : children) {
        ::kill(pid_t(child->processId()), SIGKILL);
        child->waitForFinished(30000);
    }
    QStringList captions;
    for (const auto& imported : Imported())
        captions << imported.first;
    // The comparison also finds an item made twice: the second would be there as an extra caption
    // with a number, as taken captions are numbered.
    captions.sort();
    QStringList expected;
    for (int n = 0; n < kCaptures; ++n)
        expected << QStringLiteral("c%1").arg(n);
    expected.sort();
    EXPECT_EQ(captions, expected);
}

// The names become Kind1, Kind2 and Kind10. GoogleTest wants a unique name of letters, digits and
// underscores for each parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, WexfileImporterKillTest, ::testing::Values(1, 2, 10),
    [](const ::testing::TestParamInfo<int>& info) { return "Kind" + std::to_string(info.param); });

#ifdef IESAVETOCV_PROGRAM
// Capture programs queue 200 pages, eight at a time, while the thread
// imports: each becomes one item, none is lost or made twice.
TEST_F(WexfileImporterTest, CapturesQueuedWhileTheThreadImportsAreEachImportedOnce)
{
    // Set before the folder is asked for and before a process is started: this test and the
    // capture programs, which inherit the environment, then arrive at the same data folder. "data"
    // and "queue" are moved there, and the importer's hook follows "data".
    TOxScopedEnvironment xdg("XDG_DATA_HOME", temp.filePath(QStringLiteral("xdg")));
    QString folder;
    ASSERT_TRUE(GetAppFolder(afkDataFolder, folder, true));
    data = folder;
    queue = QDir(data).filePath(QStringLiteral("WexfileQueue"));
    TOxWexfileImporterThread thread;
    thread.Interval = 0;
    // A copy of the fixture's hook, which still reads the fixture's "data" and so returns the
    // folder set above.
    thread.DataFolder = importer.DataFolder;
    thread.Sleeper = [](int) {};
    thread.start();
    constexpr int kCaptures = 200;
    int next = 0;
    QList<QProcess*> running;
    while (next < kCaptures || !running.isEmpty()) {
        // Fills up to eight running programs. The loop then waits for the oldest and starts the
        // next, so about eight writers compete for the list with the importing thread until the
        // last captures are out.
        while (next < kCaptures && running.size() < 8) {
            auto* process = new QProcess;
            process->start(QStringLiteral(IESAVETOCV_PROGRAM),
                { QStringLiteral("-ItemType=1"), QStringLiteral("-SrcApp=\"Internet Explorer\""),
                    QStringLiteral("-SrcRef=https://example.org/%1").arg(next),
                    QStringLiteral("-Caption=\"c%1\"").arg(next) });
            running << process;
            ++next;
        }
        QProcess* first = running.takeFirst();
        EXPECT_TRUE(first->waitForFinished(30000));
        EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
        delete first;
    }
    // The list's size, not its lines: reading them answers nothing while
    // the list stays busy.
    const QString listPath = QDir(queue).filePath(QStringLiteral("wexList.wxl"));
    ASSERT_TRUE(OxWaitUntil([&] { return QFileInfo(listPath).size() == 0; }, 120000));
    // An entry leaves the list only after its item was committed.
    thread.Stop();
    // The thread has to be over before its items are counted and before the objects it uses go out
    // of scope.
    thread.wait();
    QStringList captions;
    for (const auto& imported : Imported())
        captions << imported.first;
    captions.sort();
    QStringList expected;
    for (int i = 0; i < kCaptures; ++i)
        expected << QStringLiteral("c%1").arg(i);
    expected.sort();
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(QueueFiles(), QStringList { QStringLiteral("wexList.wxl") });
}

// The capture program killed at any moment: the list names only whole item
// files, and the importer makes an item of each of them and no error.
TEST_F(WexfileImporterTest, ACaptureProgramKilledAtAnyMomentLeavesNoHalfEntry)
{
    TOxScopedEnvironment xdg("XDG_DATA_HOME", temp.filePath(QStringLiteral("xdg")));
    QString folder;
    ASSERT_TRUE(GetAppFolder(afkDataFolder, folder, true));
    data = folder;
    queue = QDir(data).filePath(QStringLiteral("WexfileQueue"));
    const QString content = temp.filePath(QStringLiteral("page.mht"));
    {
        QFile file(content);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8 MiB take long enough to copy that a kill within the first 60 ms can fall in the middle
        // of the writing.
        file.write(QByteArray(8 * 1024 * 1024, 'x'));
    }
    // The seed is fixed, so the delays are the same in each run; where in the program's work a
    // kill falls still depends on the machine.
    QRandomGenerator random(88);
    int finished = 0;
    for (int run = 0; run < 12; ++run) {
        QProcess process;
        process.start(QStringLiteral(IESAVETOCV_PROGRAM),
            { QStringLiteral("-ItemType=1"), QStringLiteral("-Flags=1"), QStringLiteral("-SrcApp=\"Firefox\""),
                QStringLiteral("-ContentFileExtn=mht"), QStringLiteral("-Caption=\"k%1\"").arg(run),
                QStringLiteral("-ContentFilePath=%1").arg(content) });
        ASSERT_TRUE(process.waitForStarted());
        QThread::usleep(random.bounded(60000));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        // A normal exit means that the program was done before the kill reached it. Such a run has
        // to have queued its capture.
        if (process.exitStatus() == QProcess::NormalExit)
            ++finished;
    }
    const QStringList lines = TOxWexfileList(queue).Lines();
    for (const QString& line : lines) {
        QFile file(QDir(queue).filePath(line));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << line.toStdString();
        TOxWexfileHeader header;
        // The check also compares the length in the header with the file, so a listed file whose
        // content was cut would not be good.
        EXPECT_EQ(CheckWexfileHeader(file, header), wfcGood) << line.toStdString();
    }
    // At least, not equal: a program may be killed after it added its line but before it ended,
    // and then its entry counts without being in "finished".
    EXPECT_GE(lines.size(), finished);
    // What the killed programs left is found again once it is old enough.
    for (const QString& name : QDir(queue).entryList(QDir::Files | QDir::Hidden))
        Age(QDir(queue).filePath(name), OxWexfileStaleSecs + 60);
    Pass();
    EXPECT_EQ(Imported().size(), lines.size());
    // The number of boxes depends on how many programs got through, so only their kind is checked.
    for (const auto& message : Messages())
        EXPECT_NE(message.first, OxImporterDialogError) << message.second.toStdString();
    QStringList left = QueueFiles();
    left.removeAll(QStringLiteral("wexList.wxl"));
    EXPECT_EQ(left, QStringList());
}

// A capture program killed while writing leaves a temporary file or an item
// file it never listed: a pass removes them once they are stale, and nothing
// a line names, nothing younger, nothing outside and no kept failure.
TEST_F(WexfileImporterTest, APassRemovesStaleFilesThatNoEntryNames)
{
    TOxCapture page;
    page.Ref = QStringLiteral("https://example.org/");
    page.Caption = QStringLiteral("listed");
    QueueOurs(QStringLiteral("Listed.wex"), page);
    // Creates the folder as well, which is needed for the file in "Failed".
    const auto write = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const QString outside = temp.filePath(QStringLiteral("outside.wex"));
    write(outside);
    // The names cover what a killed program may leave: temporary files of a capture, of a
    // whole-file write and of the list, and an item file that was never listed. The one that is
    // 600 seconds short of the limit stays. The import lock and the kept failure stay even at 48
    // times the limit, because their age does not matter.
    const struct {
        const char* Name;
        qint64 Age;
        bool Kept;
    } cases[] = {
        { "1765-a.wex.Ab12Cd", OxWexfileStaleSecs + 60, false },
        { ".1765-d.wex.new-1x2y3z", OxWexfileStaleSecs + 60, false },
        { "wexImport.lock", OxWexfileStaleSecs * 48, true },
        { "1765-b.wex", OxWexfileStaleSecs + 60, false },
        { "wexList.wxl.Zq81Lm", OxWexfileStaleSecs + 60, false },
        { "1765-c.wex.Ef34Gh", OxWexfileStaleSecs - 600, true },
        { "Failed/old.wex", OxWexfileStaleSecs * 48, true },
    };
    // The age is set after the writing, as writing would set the time back to now.
    for (const auto& c : cases) {
        write(QDir(queue).filePath(QString::fromLatin1(c.Name)));
        Age(QDir(queue).filePath(QString::fromLatin1(c.Name)), c.Age);
    }
    // The listed capture and the list are older than the limit too. The capture has to be imported
    // and not cleared away as stale, and the list has to survive.
    Age(QDir(queue).filePath(QStringLiteral("Listed.wex")), OxWexfileStaleSecs * 2);
    Age(QDir(queue).filePath(QStringLiteral("wexList.wxl")), OxWexfileStaleSecs * 2);
    Age(outside, OxWexfileStaleSecs * 2);
    // A link in the queue to an old file outside. The pass may do as it likes with the link, but
    // the file it points to has to stay.
    QFile::link(outside, QDir(queue).filePath(QStringLiteral("link.wex")));
    Pass();
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(QDir(queue).filePath(QString::fromLatin1(c.Name))), c.Kept) << c.Name;
    ASSERT_EQ(Imported().size(), 1);
    EXPECT_EQ(Imported()[0].first, QStringLiteral("listed"));
    EXPECT_TRUE(QFileInfo::exists(QDir(queue).filePath(QStringLiteral("wexList.wxl"))));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// What the capture program refuses, and which content files it deletes: only
// regular files of the per-user temporary folder.
TEST_F(WexfileImporterTest, TheCaptureProgramChecksItsOptionsAndDeletesOnlyTemporaryFiles)
{
    // The user's own folder in the system temporary folder the child is given.
    const QString system = temp.filePath(QStringLiteral("t"));
    // The folder of the current user is named by the user id, and below its permissions are set to
    // the owner alone. A content file has to lie here for the capture program to delete it.
    const QString tmp = QDir(system).filePath(QStringLiteral("corvelle-%1").arg(::getuid()));
    const QString other = temp.filePath(QStringLiteral("other"));
    QDir().mkpath(tmp);
    QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(other);
    const auto write = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("From: a@example.org\r\nSubject: s\r\n\r\nb\r\n");
        return path;
    };
    const QString inTemp = write(QDir(tmp).filePath(QStringLiteral("m1.eml")));
    const QString outside = write(QDir(other).filePath(QStringLiteral("m2.eml")));
    // The link lies in the temporary folder but its target does not, so the place of the name
    // alone must not decide about deleting.
    QFile::link(outside, QDir(tmp).filePath(QStringLiteral("link.eml")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child is pointed to the test's own folders for temporary files and for data, so it
    // neither reads nor deletes anything of the user who runs the tests.
    environment.insert(QStringLiteral("TMPDIR"), system);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), temp.filePath(QStringLiteral("xdg")));
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(IESAVETOCV_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitCode();
    };
    const QStringList mail { QStringLiteral("-ItemType=10"), QStringLiteral("-Flags=1"),
        QStringLiteral("-SrcApp=\"Thunderbird\""), QStringLiteral("-ContentFileExtn=eml"),
        QStringLiteral("-DeleteContentFile") };
    // Path is the file looked at after the run, and Deleted tells whether it should be gone by
    // then; an empty Path means there is none to look at.
    struct Case {
        QStringList Arguments;
        int Code;
        QString Path;
        bool Deleted;
    };
    // The program answers 1 for options it does not accept, 3 when the content file cannot be
    // read, and 0 when the capture was queued. The last three cases differ only in where the file
    // lies, and just the first of them loses it.
    const Case cases[] = {
        { { QStringLiteral("-ItemType=x") }, 1, {}, false },
        { { QStringLiteral("-Bogus") }, 1, {}, false },
        { mail + QStringList { QStringLiteral("-ContentFilePath=") + QDir(tmp).filePath(QStringLiteral("none")) }, 3,
            {}, false },
        { mail + QStringList { QStringLiteral("-ContentFilePath=\"") + inTemp + u'"' }, 0, inTemp, true },
        { mail + QStringList { QStringLiteral("-ContentFilePath=") + outside }, 0, outside, false },
        { mail + QStringList { QStringLiteral("-ContentFilePath=") + QDir(tmp).filePath(QStringLiteral("link.eml")) },
            0, outside, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.Arguments), c.Code) << c.Arguments.join(u' ').toStdString();
        if (!c.Path.isEmpty())
            EXPECT_EQ(QFileInfo::exists(c.Path), !c.Deleted) << c.Path.toStdString();
    }
    const QString queued = temp.filePath(QStringLiteral("xdg/HLV/Corvelle/WexfileQueue"));
    // The three runs that answered 0 each left an entry: a content file that may not be deleted is
    // still queued.
    EXPECT_EQ(TOxWexfileList(queued).Lines().size(), 3);
}

// A disk that fills while a message is copied into the queue: the capture
// program queues nothing, says why and keeps the message; with room again
// the same start queues it whole, deletes the message, and it is imported
// byte for byte.
TEST_F(WexfileImporterTest, TheCaptureProgramDeletesNothingItHasNotQueuedWhole)
{
    TOxSmallVolume volume(1024 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    const QString system = temp.filePath(QStringLiteral("t"));
    const QString tmp = QDir(system).filePath(QStringLiteral("corvelle-%1").arg(::getuid()));
    QDir().mkpath(tmp);
    QFile::setPermissions(tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray message = "From: a@example.org\r\nSubject: Full disk\r\n\r\n";
    // The message is filled past the wanted size and then cut, which makes it exactly 228091 bytes
    // whatever the length of a line.
    while (message.size() < 228091)
        message += "A line of the message body that takes the disk to its end.\r\n";
    message.truncate(228091);
    const QString messagePath = QDir(tmp).filePath(QStringLiteral("m.eml"));
    {
        QFile file(messagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(message);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), system);
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), volume.Path());
    // The data folder is on the small volume, so the copy into the queue meets the full disk,
    // while the message itself lies on the normal one.
    data = volume.FilePath(QStringLiteral("HLV/Corvelle"));
    queue = QDir(data).filePath(QStringLiteral("WexfileQueue"));
    ASSERT_TRUE(QDir().mkpath(queue));
    const auto run = [&](QString& error) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(IESAVETOCV_PROGRAM),
            { QStringLiteral("-ItemType=10"), QStringLiteral("-Flags=1"), QStringLiteral("-AuxParam=0"),
                QStringLiteral("-SrcApp=\"Thunderbird\""), QStringLiteral("-ContentFileExtn=eml"),
                QStringLiteral("-Caption=\"Full disk\""), QStringLiteral("-ContentFilePath=\"") + messagePath + u'"',
                QStringLiteral("-DeleteContentFile") });
        EXPECT_TRUE(process.waitForFinished(60000));
        error = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitCode();
    };
    // Room for 212,992 bytes of the copy.
    struct statvfs room { };
    ASSERT_EQ(::statvfs(QFile::encodeName(volume.Path()).constData(), &room), 0);
    // f_bavail counts the blocks an ordinary user may take, in units of f_frsize, so the product
    // is what the program can really write.
    const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
    // Leaves room for a filler of more than 64 KiB. It also means that the message of 228091 bytes
    // fits once the filler is gone, since more than 278528 bytes are free then.
    ASSERT_GT(free, 212992 + 65536);
    {
        QFile filler(volume.FilePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Takes everything but 212992 bytes. The message needs 15099 bytes more than that, so the
        // copy begins and fails on the way.
        ASSERT_EQ(filler.write(QByteArray(free - 212992, 'f')), free - 212992);
    }
    QString error;
    EXPECT_EQ(run(error), 3);
    EXPECT_TRUE(error.contains(QStringLiteral("The capture was not queued."))
        && error.contains(QStringLiteral("\"m.eml\" was kept.")))
        << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(messagePath));
    EXPECT_TRUE(TOxWexfileList(queue).Lines().isEmpty());
    // Nothing but the list and its lock may be left, so the part that was already copied has to be
    // removed again.
    QStringList left = QDir(queue).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("wexList.wxl"));
    left.removeAll(QStringLiteral("wexList.wxl.lock"));
    EXPECT_EQ(left, QStringList());

    QFile::remove(volume.FilePath(QStringLiteral("filler")));
    // The same command as before; only the room on the disk has changed. Now the message may be
    // deleted, since the queue holds all of it.
    EXPECT_EQ(run(error), 0) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(messagePath));
    Pass();
    const auto imported = Imported();
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported[0].first, QStringLiteral("Full disk"));
    auto email = std::dynamic_pointer_cast<IOxCvDocBaseItem>(imported[0].second);
    ASSERT_TRUE(email);
    EXPECT_EQ(email->GetContentAsString(), message);
}
#endif

TEST(WexfileQueue, HeaderReaderRefusesWhatIsNoCaptureAndReadsWhatOurWriterWrote)
{
    TOxWexfileHeader header;
    header.ItemType = 10;
    header.Flags = 1;
    header.SrcApp = QStringLiteral("Thunderbird");
    header.Caption = QStringLiteral("Grüße");
    header.ContentFileExtn = QStringLiteral("eml");
    const QByteArray bytes = WexfileBytes(header, "body");
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TOxWexfileHeader read;
    // A capture of the program's own writer is read back first, so the cases below start from
    // bytes that are known to be good.
    ASSERT_EQ(CheckWexfileHeader(buffer, read), wfcGood);
    EXPECT_EQ(read.Caption, header.Caption);
    EXPECT_EQ(read.ContentLength, 4);
    EXPECT_EQ(bytes.mid(read.ContentOffset), QByteArray("body"));

    struct Case {
        const char* name;
        QByteArray bytes;
        TOxWexfileCheck expected;
    };
    // The fixed part of the header is 17 bytes long, so bytes 17 to 20 are the length of the
    // application name, lowest byte first. With 0xff in the first and the last of them the signed
    // number is negative.
    QByteArray negativeString = bytes;
    negativeString[17] = char(0xff);
    negativeString[20] = char(0xff);
    QByteArray hugeString = bytes;
    // Changes the length from 11 to 0x7f00000b, which is 2130706443: positive, but far beyond the
    // end of the file. A reader has to compare it with what is left before it takes memory for it.
    hugeString[20] = char(0x7f);
    // The last 12 bytes are the content length (8) and "body" (4), so "header cut" ends just
    // before the length. "content cut" loses a single byte of content: its header is whole, and it
    // gets an answer of its own, because such a capture is kept as failed and not dropped.
    const Case cases[] = {
        { "empty", {}, wfcInvalid },
        { "eight bytes", bytes.left(8), wfcInvalid },
        { "header cut", bytes.left(bytes.size() - 12), wfcInvalid },
        { "negative string", negativeString, wfcInvalid },
        { "string past the end", hugeString, wfcInvalid },
        { "content cut", bytes.left(bytes.size() - 1), wfcContentBeyondEnd },
    };
    for (const Case& c : cases) {
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        EXPECT_EQ(CheckWexfileHeader(b, read), c.expected) << c.name;
    }
}

TEST(WexfileQueue, EntryNamesAndExtensions)
{
    // An entry has to be a plain file name: neither kind of slash, no line break, which would
    // split the line in the list, and not one of the two folder names made of dots.
    for (const char* bad : { "", ".", "..", "a/b", "/abs", "a\\b", "a\nb" })
        EXPECT_FALSE(IsSafeQueueEntry(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(IsSafeQueueEntry(QStringLiteral("cap 1.wex")));
    // One dot in front is taken off; an extension with a slash, a blank or only dots comes back
    // empty and is not repaired.
    const std::pair<const char*, const char*> extensions[]
        = { { ".html", "html" }, { "eml", "eml" }, { "../x", "" }, { "a/b", "" }, { "a b", "" }, { "..", "" }, { "", "" } };
    for (const auto& [given, expected] : extensions)
        EXPECT_EQ(SafeContentExtn(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
}

TEST(WexfileQueue, ListReadsEveryLineEndAndWaitsForItsLock)
{
    // CRLF counts as one line end and not as two, so no empty line appears between "a" and "b".
    EXPECT_EQ(SplitQueueLines("a\r\nb\rc\nd"),
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") }));
    QTemporaryDir dir;
    TOxWexfileList list(dir.path());
    // The folder has no list file yet; that reads as an empty queue and not as an error.
    EXPECT_TRUE(list.PeekQueueEntry().isEmpty());
    ASSERT_TRUE(list.AppendQueueEntry(QStringLiteral("one")));
    ASSERT_TRUE(list.AppendQueueEntry(QStringLiteral("Two")));
    EXPECT_EQ(list.PeekQueueEntry(), QStringLiteral("one"));
    // An entry is found without regard to blanks around it and to case: " two " removes "Two".
    EXPECT_TRUE(list.RemoveQueueEntry(QStringLiteral(" two ")));
    EXPECT_EQ(list.Lines(), QStringList { QStringLiteral("one") });

    // Another process holding the lock: every try waits, then the answer is
    // empty and the list unchanged.
    QProcess holder;
    // With -o the lock is not passed on to the sleep command, so flock itself is its only holder.
    // Killing the holder then frees the lock at once, even if the sleep goes on.
    holder.start(QStringLiteral("flock"),
        { QStringLiteral("-o"), QDir(dir.path()).filePath(QStringLiteral("wexList.wxl.lock")), QStringLiteral("sleep"),
            QStringLiteral("30") });
    ASSERT_TRUE(holder.waitForStarted());
    int pauses = 0;
    list.Sleeper = [&](int ms) {
        EXPECT_EQ(ms, 10);
        ++pauses;
    };
    // A started process has not necessarily taken the lock yet. The list is asked again until it
    // had to pause, for up to 500 tries 10 ms apart, so that the count below begins with the lock
    // surely held.
    for (int i = 0; i < 500 && pauses == 0; ++i) {
        pauses = 0;
        list.PeekQueueEntry();
        if (pauses == 0)
            QThread::msleep(10);
    }
    pauses = 0;
    EXPECT_TRUE(list.PeekQueueEntry().isEmpty());
    // 50 tries with 10 ms between them: the list waits about half a second before it gives up. The
    // Sleeper counts the pauses instead of waiting, so the test does not take that time.
    EXPECT_EQ(pauses, 50);
    // Removing has to report the failure, as the entry is still in the list; the last check finds
    // it there once the lock is free.
    EXPECT_FALSE(list.RemoveQueueEntry(QStringLiteral("one")));
    holder.kill();
    holder.waitForFinished();
    list.Sleeper = {};
    EXPECT_EQ(list.PeekQueueEntry(), QStringLiteral("one"));
}

// A full disk: the list keeps every line when one cannot be taken out (so no
// capture it names passes for stale), and a capture file is refused with
// the disk's reason, an earlier file of that name left whole.
TEST(WexfileQueue, AFullDiskKeepsTheListAndRefusesTheCaptureFile)
{
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    TOxWexfileList list(volume.Path());
    QStringList names;
    for (int i = 1; i <= 8; ++i) {
        names << QStringLiteral("capture-%1.wex").arg(i);
        ASSERT_TRUE(list.AppendQueueEntry(names.last()));
        // Each listed name gets a real file, so that the clearing at the end has something it
        // could wrongly take away.
        OxWriteWholeFile(volume.FilePath(names.last()), QByteArray("listed"));
    }
    TOxWexfileHeader header;
    header.Caption = QStringLiteral("page");
    header.ContentFileExtn = QStringLiteral("html");
    const QString item = volume.FilePath(QStringLiteral("item.wex"));
    // 7 bytes, the size the checks after each failed write look for: the earlier file has to be
    // replaced as a whole or not at all.
    OxWriteWholeFile(item, QByteArray("earlier"));
    QTemporaryDir outside;
    const QString contentPath = outside.filePath(QStringLiteral("page.html"));
    OxWriteWholeFile(contentPath, QByteArray(20000, 'p'));
    // Filled after everything the test needs is in place. The content file lies outside the
    // volume, so reading it works and only writing can fail.
    volume.Fill();

    // Taking a line out means writing the list anew, for which there is no room; the list has to
    // stay as it was and the caller has to be told.
    EXPECT_FALSE(list.RemoveQueueEntry(names.first()));
    EXPECT_EQ(list.Lines(), names);

    // The three ways a capture file is written: content from memory over an existing file, content
    // copied from another file, and a name that does not exist yet. None may leave a part of a
    // file behind.
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        { "content given", [&] { WriteWexfile(item, header, QByteArray(20000, 'c')); } },
        { "content from a file", [&] { WriteWexfile(item, header, {}, contentPath); } },
        { "a new file", [&] { WriteWexfile(volume.FilePath(QStringLiteral("new.wex")), header, "c"); } },
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        try {
            w.write();
            // Reached only when the write did not throw, which on a full disk is the failure.
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_TRUE(error.Message().contains(QStringLiteral("No space left on device")))
                << error.Message().toStdString();
        }
        EXPECT_EQ(QFile(item).size(), 7);
        EXPECT_FALSE(QFileInfo::exists(volume.FilePath(QStringLiteral("new.wex"))));
    }

    // Last, as it takes the filler away too.
    EXPECT_TRUE(list.RemoveStaleFiles(0));
    // With a limit of 0 seconds age protects no file, so these eight are still there only because
    // the list names them. Had the failed removal damaged the list, their files would be gone now.
    for (const QString& name : names)
        EXPECT_TRUE(QFileInfo::exists(volume.FilePath(name))) << name.toStdString();
}

} // namespace
