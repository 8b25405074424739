/*
 * Tests an email item's values and message body against a repository fixture. FullEmail sets a
 * known group of values, a test sends them through a commit, a stream, a clone or an XML element,
 * and ExpectSameEmailValues compares what comes back. Body tests give an item a file extension and
 * raw content and then call GetBodyText, whose result depends on that extension. Outlook messages
 * are built in memory with libgsf, and snapshots of two private temporary folders around the call
 * show whether reading them touched the disk. SetUp must run first, because it registers the item
 * class, installs the capture services and redirects both temporary folders.
 */
#include "OxCvInclude.h"
#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUCvEmailItem.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <gtest/gtest.h>

namespace {

using TEmailPtr = std::shared_ptr<TOxCvEmailItem>;

// Gives null for a null pointer and for an item of another class, so a test that reads an item
// back asserts the result before using it.
TEmailPtr AsEmail(const IOxCvItemPtr& item)
{
    return std::dynamic_pointer_cast<TOxCvEmailItem>(item);
}

// An Outlook message file as libgsf writes it: a compound file holding the
// given top-level property streams.
QByteArray MakeMsgFile(const QList<QPair<QByteArray, QByteArray>>& streams)
{
    // The table-driven tests build several files in one process, so the library is initialised on
    // the first call and not again.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* storage = gsf_outfile_msole_new(memory);
    for (const auto& [name, bytes] : streams) {
        // FALSE makes the child a stream; TRUE would make it a folder inside the compound file.
        // The name must be zero-terminated, which constData() of these arrays is.
        GsfOutput* stream = gsf_outfile_new_child(storage, name.constData(), FALSE);
        gsf_output_write(stream, gsize(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData()));
        // A child has to be closed before the storage is, and the reference that
        // gsf_outfile_new_child handed out is released here as well.
        gsf_output_close(stream);
        g_object_unref(stream);
    }
    // The compound file is complete only after this close, so the bytes must not be fetched from
    // the sink earlier.
    gsf_output_close(GSF_OUTPUT(storage));
    g_object_unref(storage);
    // This QByteArray constructor makes a deep copy. It has to happen before the last reference to
    // the sink goes, because the sink owns the buffer.
    const QByteArray file(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
        qsizetype(gsf_output_size(memory)));
    // Closing the storage closed the memory sink too.
    g_object_unref(memory);
    return file;
}

// Writes each UTF-16 unit low byte first, with no byte order mark and no terminator. For example
// "ü" (U+00FC) becomes FC 00 and "€" (U+20AC) becomes AC 20. A character above U+FFFF arrives as
// two QChars and so takes four bytes.
QByteArray Utf16Le(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// The tests fill this stream with the output of Utf16Le and the next one with single-byte text.
// The two names differ only in their last character, so mixing them up would have the bytes read
// in the wrong encoding.
const QByteArray UnicodeBodyStream = "__substg1.0_1000001F";
const QByteArray String8BodyStream = "__substg1.0_1000001E";

// Capture services that predate reading a message from memory.
class TFileOnlyCaptureServices : public IOxCaptureServices {
public:
    bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest&, qint64&, TOxDateTime&) override { return false; }
    QString UrlToTitle(const QString&) override { return {}; }
    std::unique_ptr<IOxMimePart> LoadMimeDocument(TOxStream&) override { return nullptr; }
    std::unique_ptr<IOxMsgStorage> OpenMsgStorage(const QString&) override
    {
        // Counted so that a test can prove this method was never reached. The null result alone
        // would not show whether somebody had called it.
        ++OpenedFiles;
        return nullptr;
    }
    int OpenedFiles = 0;
};

// The folder and everything below it, with sizes and modification times, so
// that a file written and removed again shows in its folder's time.
QStringList FolderSnapshot(const QString& folder)
{
    // The root gets an entry of its own because the iterator below yields only what lies inside
    // it. Without that entry, a file created and deleted directly in the root would leave no
    // trace.
    const QFileInfo root(folder);
    QStringList entries { QStringLiteral("%1 %2").arg(root.filePath()).arg(root.lastModified().toMSecsSinceEpoch()) };
    // Hidden and system entries are listed too, since a temporary file may well be one.
    // Subdirectories makes the iterator go down the whole tree.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // A folder is given the size -1, because the size reported for a folder depends on the
        // file system. Its modification time still shows changes among its direct entries.
        entries.append(QStringLiteral("%1 %2 %3")
                           .arg(info.filePath())
                           .arg(info.isDir() ? -1 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    // QDirIterator promises no order, so two snapshots of an unchanged folder are comparable only
    // once sorted.
    entries.sort();
    return entries;
}

// One call of the import's error callback, kept as plain values so that a test can check it after
// the import has returned.
struct TReportedError {
    qint32 Kind;
    QString NodeName;
    QString Text;
};

// Each test gets a new instance, hence its own repository, temporary folders and error list. What
// SetUp changes outside the instance, namely the capture services, the temporary directory
// variable and TMPDIR, is undone in TearDown.
class EmailItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvEmailItemClass();
        InstallCaptureServices();
        ASSERT_TRUE(FTempDir.isValid());
        ASSERT_TRUE(FSystemTempDir.isValid());
        // The old value is kept because gTempDirectory outlives the test, while the folder
        // assigned next is deleted together with the fixture.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
        // The system's temporary folder, private to the test, so that a copy
        // written there shows too.
        FSystemTemp = std::make_unique<TOxScopedEnvironment>("TMPDIR", FSystemTempDir.path());
    }

    void TearDown() override
    {
        // Ends the override of TMPDIR while the folder it names still exists.
        FSystemTemp.reset();
        gTempDirectory = FOldTempDirectory;
        RemoveCaptureServices();
    }

    // Needs the class registration from SetUp. The item is new and uncommitted, so a test that
    // wants to see its row has to call FRepo.Commit() first.
    TEmailPtr NewEmail() { return AsEmail(FRepo.NewItem(TOxCvEmailItem::ItemTypeCode)); }

    // Fetches the item through a new context with its own session, so the values come from the
    // repository and not from the object the test already holds. The item must have been committed
    // before.
    TEmailPtr ReadBack(const QString& id)
    {
        TOxAllRepositoriesContext& context = FRepo.NewContext();
        return AsEmail(FRepo.InfoSvcs->GetItem(context.GetSessionHandle(FRepo.InfoSvcs.get()), id));
    }

    // Sets the same nine values that ExpectSameEmailValues compares, with importance and time
    // stamps different from those of a new item, so a value lost on the way shows up as a
    // difference. A value added to one of the two methods belongs in the other too. The item is
    // returned uncommitted.
    TEmailPtr FullEmail()
    {
        TEmailPtr email = NewEmail();
        email->SetMessageId(QStringLiteral("<m1@example.org>"));
        email->SetFromRaw(QStringLiteral("Ann <ann@example.org>"));
        email->SetToRaw(QStringLiteral("Bob <bob@example.org>, Cy <cy@example.org>"));
        email->SetCCRaw(QStringLiteral("Dee <dee@example.org>"));
        email->SetBCCRaw(QStringLiteral("Eve <eve@example.org>"));
        email->SetSendTimeStamp(TOxDateTime::FromDate(QDate(2008, 3, 1), QTime(14, 30)));
        email->SetRecvTimeStamp(TOxDateTime::FromDate(QDate(2008, 3, 1), QTime(14, 31, 5)));
        email->SetImportance(OxEmailImportanceHigh);
        email->SetSubject(QStringLiteral("Grüße & <news>"));
        return email;
    }

    // Works through the interface's getters, which load an unloaded item on demand, so a freshly
    // read item can be passed as it is. The EXPECT checks let one run report each value that
    // differs.
    static void ExpectSameEmailValues(IOxCvEmailItem& expected, IOxCvEmailItem& actual)
    {
        EXPECT_EQ(actual.GetMessageId(), expected.GetMessageId());
        EXPECT_EQ(actual.GetFromRaw(), expected.GetFromRaw());
        EXPECT_EQ(actual.GetToRaw(), expected.GetToRaw());
        EXPECT_EQ(actual.GetCCRaw(), expected.GetCCRaw());
        EXPECT_EQ(actual.GetBCCRaw(), expected.GetBCCRaw());
        EXPECT_EQ(actual.GetSendTimeStamp(), expected.GetSendTimeStamp());
        EXPECT_EQ(actual.GetRecvTimeStamp(), expected.GetRecvTimeStamp());
        EXPECT_EQ(actual.GetImportance(), expected.GetImportance());
        EXPECT_EQ(actual.GetSubject(), expected.GetSubject());
    }

    // The item's element as an export writes it.
    QDomElement Export(IOxCvItem& item, QDomDocument& document)
    {
        // The control object wants to know where items are held and embedded; one root element
        // serves for all three roles here. The caller supplies the document, so the returned
        // element belongs to a tree that outlives this call.
        QDomElement root = document.createElement(QStringLiteral("Bundlet"));
        document.appendChild(root);
        QDomElement element = document.createElement(QStringLiteral("CvItem"));
        root.appendChild(element);
        TOxExportControlObject exportCtl;
        exportCtl.ItemsElement = root;
        exportCtl.HoldingElement = root;
        exportCtl.EmbeddingElement = root;
        QDomElement out;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(item.WriteXML(element, out, &exportCtl, false));
        return element;
    }

    // Assigns the new item before reading, so a test can look at what was taken over even when the
    // result is false. Errors are appended to FErrors, which is not cleared between two imports in
    // the same test.
    bool Import(QDomElement& element, TEmailPtr& email)
    {
        email = NewEmail();
        FImportCtl.ContentFolder = FTempDir.path();
        FImportCtl.OnError = [this](qint32 kind, const std::exception*, const QDomNode& node, const QString& text,
                                 qint32, TOxExpImpControlObject&) {
            FErrors.append({ kind, node.nodeName(), text });
            // Answers that the import should go on, so a false result comes from the reading
            // itself and not from a callback that stopped it.
            return OxExpImpAnswerGoOn;
        };
        QDomElement out;
        return email->ReadXML(element, out, &FImportCtl);
    }

    // Both temporary folders, as they stand.
    QStringList TempFolders() const { return FolderSnapshot(FTempDir.path()) + FolderSnapshot(FSystemTempDir.path()); }

    // Reads the body and expects that nothing was written to, or removed
    // from, either temporary folder, not even on failure.
    void GetBodyTextWritingNothing(TOxCvEmailItem& email, QString& contentType, QString& charset, QByteArray& body)
    {
        // The snapshot is taken right before the call, so files left by setting the content or by
        // a commit do not count as written by the reading.
        const QStringList before = TempFolders();
        // Shared by the normal and the failing path, so both are held to the same rule. The second
        // check is not covered by the first: a TempTopicFiles folder that existed before the call
        // would leave the snapshots equal and still fail here.
        const auto expectUntouched = [&] {
            EXPECT_EQ(TempFolders(), before);
            EXPECT_FALSE(QFileInfo::exists(FTempDir.filePath(QStringLiteral("TempTopicFiles"))));
        };
        try {
            email.GetBodyText(contentType, charset, body);
        } catch (...) {
            expectUntouched();
            // Passed on unchanged after the check, so callers can still examine the error code and
            // message.
            throw;
        }
        expectUntouched();
    }

    // Serves as gTempDirectory and also as the content folder of an import.
    QTemporaryDir FTempDir;
    QTemporaryDir FSystemTempDir;
    // Declared after FSystemTempDir, so it is destroyed before the folder even if TearDown has not
    // reset it.
    std::unique_ptr<TOxScopedEnvironment> FSystemTemp;
    QString FOldTempDirectory;
    TOxMemRepositoryFixture FRepo;
    TOxImportControlObject FImportCtl;
    QList<TReportedError> FErrors;
};

// ---- Values, load and store ----

TEST_F(EmailItemTest, NewItemHasNormalImportanceAndEmptyHeaders)
{
    TEmailPtr email = NewEmail();
    // Type code and tag name are compared as literals, so a change to either constant fails here.
    // Stored rows and exported files depend on both.
    EXPECT_EQ(email->GetItemType(), 10);
    EXPECT_EQ(email->GetXMLTagName(), QStringLiteral("EmailItem"));
    EXPECT_EQ(email->GetImportance(), OxEmailImportanceNormal);
    EXPECT_TRUE(email->GetSubject().isEmpty());
    EXPECT_TRUE(email->GetSendTimeStamp().IsNull());
}

TEST_F(EmailItemTest, StoredValuesLoadInAnotherSession)
{
    TEmailPtr email = FullEmail();
    FRepo.Commit();

    TEmailPtr loaded = ReadBack(email->GetId());
    ASSERT_TRUE(loaded);
    ExpectSameEmailValues(*email, *loaded);
    // Loading the row must not count as a change, although it fills the same values that the
    // setters do.
    EXPECT_FALSE(loaded->IsModified());
}

// No setter is called before the commit. If the item skipped writing its email row because nothing
// had changed, the getter below would raise the not-found error that the next test expects.
TEST_F(EmailItemTest, NewItemWithoutChangedValuesStillGetsItsRow)
{
    TEmailPtr email = NewEmail();
    FRepo.Commit();

    TEmailPtr loaded = ReadBack(email->GetId());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetImportance(), OxEmailImportanceNormal);
}

TEST_F(EmailItemTest, MissingRowRaisesNotFound)
{
    TEmailPtr email = NewEmail();
    FRepo.Commit();
    // Removes the email's own row after the commit, so loading the email values has nothing to
    // find.
    FRepo.Agent->DeleteEmailRec(FRepo.Session(), email->GetId());

    // Creates a bare object and gives it the id by hand. Nothing is looked up until the first
    // getter asks for a value, so the exception is expected from GetSubject and not from here.
    TEmailPtr loaded = AsEmail(FRepo.Context->CreateItem(FRepo.InfoSvcs.get(), TOxCvEmailItem::ItemTypeCode));
    loaded->SetId(email->GetId());
    try {
        loaded->GetSubject();
        FAIL() << "no exception";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reNotFound);
        EXPECT_EQ(error.Message(),
            QStringLiteral("Error loading email item from repository. Not Found. Id=\"%1\"").arg(email->GetId()));
    }
}

TEST_F(EmailItemTest, SettingTheCurrentValueChangesNothing)
{
    TEmailPtr email = FullEmail();
    FRepo.Commit();
    TEmailPtr loaded = ReadBack(email->GetId());
    // Remembered because a setter that really changes something may also stamp a new time; both
    // the flag and the stamp have to stay as they were.
    const TOxDateTime lastModified = loaded->GetLastModified();

    loaded->SetSubject(email->GetSubject());
    // High is the value FullEmail stored, not the default of a new item, so this call repeats the
    // current value like its neighbours do.
    loaded->SetImportance(OxEmailImportanceHigh);
    loaded->SetSendTimeStamp(email->GetSendTimeStamp());
    EXPECT_FALSE(loaded->IsModified());
    EXPECT_EQ(loaded->GetLastModified(), lastModified);

    // Texts compare case-sensitively.
    loaded->SetSubject(email->GetSubject().toUpper());
    EXPECT_TRUE(loaded->IsModified());
}

TEST_F(EmailItemTest, StreamWithContentRestoresValuesAndContent)
{
    TEmailPtr email = FullEmail();
    email->SetContentFileExtn(QStringLiteral("eml"));
    email->SetContentFromString("Subject: x\r\n\r\nbody\r\n");

    TOxMemoryStream stream;
    email->WriteAllToStream(stream);
    // Writing leaves the position at the end of the stream; without the rewind the copy would find
    // nothing to read.
    stream.SetPosition(0);
    TEmailPtr copy = NewEmail();
    copy->ReadAllFromStream(stream);

    ExpectSameEmailValues(*email, *copy);
    EXPECT_EQ(copy->GetContentAsString(), QByteArray("Subject: x\r\n\r\nbody\r\n"));
    EXPECT_EQ(copy->GetContentFileExtn(), QStringLiteral("eml"));
    // Unlike loading a row, reading from a stream brings in values the repository does not have
    // yet, so the item has to count as modified.
    EXPECT_TRUE(copy->IsModified());
}

TEST_F(EmailItemTest, CloneCopiesEveryValueAndCopyFromAnotherKindIsRefused)
{
    TEmailPtr email = FullEmail();
    FRepo.Commit();
    TEmailPtr clone = AsEmail(email->Clone(QString()));
    ASSERT_TRUE(clone);
    ExpectSameEmailValues(*email, *clone);

    // Type 0 serves as an item kind that is not an email. Its class must be registered before
    // NewItem can create one.
    RegisterMemTestItemClass(0);
    const IOxCvItemPtr folder = FRepo.NewItem(0);
    try {
        NewEmail()->CopyFields(*folder, NewGUIDString());
        FAIL() << "no exception";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
        EXPECT_EQ(error.Message(), QStringLiteral("Error copying email item. Source is not an email item"));
    }
}

// ---- XML ----

TEST_F(EmailItemTest, ExportWritesTheDerivedChainAndTheAttributesThatHoldValues)
{
    TEmailPtr email = FullEmail();
    QDomDocument document;
    const QDomElement element = Export(*email, document);

    // The element is nested by class level: CvItem holds DocBaseItem, which in turn holds
    // EmailItem. The inner call finds the middle level and the outer call the email's own one.
    const QDomElement own = OxFindDerivedElement(
        OxFindDerivedElement(element, QStringLiteral("DocBaseItem")), QStringLiteral("EmailItem"));
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own.attribute(QStringLiteral("messageId")), QStringLiteral("<m1@example.org>"));
    EXPECT_EQ(own.attribute(QStringLiteral("cCRaw")), QStringLiteral("Dee <dee@example.org>"));
    EXPECT_EQ(own.attribute(QStringLiteral("bCCRaw")), QStringLiteral("Eve <eve@example.org>"));
    EXPECT_EQ(own.attribute(QStringLiteral("sendTimeStamp")), QStringLiteral("2008-03-01 14:30:00"));
    // Importance is written as a number, here "2" for OxEmailImportanceHigh.
    EXPECT_EQ(own.attribute(QStringLiteral("importance")), QStringLiteral("2"));

    TEmailPtr plain = NewEmail();
    QDomDocument plainDocument;
    const QDomElement plainOwn
        = OxFindDerivedElement(OxFindDerivedElement(Export(*plain, plainDocument), QStringLiteral("DocBaseItem")),
            QStringLiteral("EmailItem"));
    ASSERT_FALSE(plainOwn.isNull());
    // Even the normal importance is left out, so an untouched item writes no attribute at its own
    // level. The import therefore has to turn an absent attribute into the default.
    EXPECT_EQ(plainOwn.attributes().count(), 0);
}

TEST_F(EmailItemTest, ExportedElementImportsBackEqual)
{
    TEmailPtr email = FullEmail();
    QDomDocument document;
    // The element goes straight from writer to reader as a DOM tree. No XML text is produced or
    // parsed in between.
    QDomElement element = Export(*email, document);

    TEmailPtr imported;
    ASSERT_TRUE(Import(element, imported));
    ExpectSameEmailValues(*email, *imported);
    EXPECT_TRUE(imported->IsModified());
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(EmailItemTest, ImportOfAbsentOptionalAttributesTakesTheDefaults)
{
    TEmailPtr email = FullEmail();
    QDomDocument document;
    QDomElement element = Export(*email, document);
    QDomElement own = OxFindDerivedElement(
        OxFindDerivedElement(element, QStringLiteral("DocBaseItem")), QStringLiteral("EmailItem"));
    // Removes one number and one time stamp, the two kinds of value whose absence needs a default.
    // The receive time stays in place to show that the neighbouring values are still read.
    own.removeAttribute(QStringLiteral("importance"));
    own.removeAttribute(QStringLiteral("sendTimeStamp"));

    TEmailPtr imported;
    ASSERT_TRUE(Import(element, imported));
    EXPECT_EQ(imported->GetImportance(), OxEmailImportanceNormal);
    EXPECT_TRUE(imported->GetSendTimeStamp().IsNull());
    EXPECT_EQ(imported->GetRecvTimeStamp(), email->GetRecvTimeStamp());
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(EmailItemTest, ImportOfAnUnreadableTimeStampFailsAndReports)
{
    TEmailPtr email = FullEmail();
    QDomDocument document;
    QDomElement element = Export(*email, document);
    // QDomElement refers to a shared node, so setting the attribute on this temporary changes the
    // element that is imported below. The value has day, month and year in another order and form
    // than the exported "2008-03-01 14:31:05".
    OxFindDerivedElement(OxFindDerivedElement(element, QStringLiteral("DocBaseItem")), QStringLiteral("EmailItem"))
        .setAttribute(QStringLiteral("recvTimeStamp"), QStringLiteral("1.3.2008"));

    TEmailPtr imported;
    EXPECT_FALSE(Import(element, imported));
    // Must be an ASSERT, since the next lines index into the list and an empty one would abort the
    // run.
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_EQ(FErrors.at(0).Kind, OxExpImpErrorUnreadable);
    // The error names the element that was passed to ReadXML, not the nested EmailItem element
    // that carries the damaged attribute.
    EXPECT_EQ(FErrors.at(0).NodeName, QStringLiteral("CvItem"));
    // The texts read before the damaged value stay.
    EXPECT_EQ(imported->GetFromRaw(), email->GetFromRaw());
}

TEST_F(EmailItemTest, ImportOfAnElementWithoutItsClassElementReportsAndTakesDefaults)
{
    TEmailPtr email = FullEmail();
    QDomDocument document;
    QDomElement element = Export(*email, document);
    QDomElement docElement = OxFindDerivedElement(element, QStringLiteral("DocBaseItem"));
    // Cuts the chain below DocBaseItem, so the email level is missing as a whole.
    docElement.removeChild(OxFindChildElement(docElement, QStringLiteral("Derived")));

    TEmailPtr imported;
    // A missing level is reported but the import still succeeds, while the unreadable value in the
    // test before makes it fail.
    EXPECT_TRUE(Import(element, imported));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_EQ(FErrors.at(0).Kind, OxExpImpErrorUnreadable);
    EXPECT_EQ(imported->GetImportance(), OxEmailImportanceNormal);
    EXPECT_TRUE(imported->GetSubject().isEmpty());
}

// ---- Body ----

TEST_F(EmailItemTest, BodyOfOtherContentIsEmptyPlainText)
{
    TEmailPtr email = NewEmail();
    email->SetContentFileExtn(QStringLiteral("txt"));
    email->SetContentFromString("just text");

    QString contentType;
    QString charset;
    // Filled beforehand, so the empty result proves that the call clears the caller's buffer and
    // does not merely leave it alone.
    QByteArray body = "x";
    email->GetBodyText(contentType, charset, body);
    EXPECT_EQ(contentType, QStringLiteral("text/plain"));
    EXPECT_EQ(charset, QStringLiteral("iso-8859-1"));
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(EmailItemTest, BodyOfAMimeMessage)
{
    // The outer multipart/mixed holds a multipart/alternative and an attachment. The alternative
    // offers plain text first and HTML second, so a reader that simply took the first text part
    // would return "plain body".
    const QByteArray alternative = "From: ann@example.org\r\n"
                                   "Subject: test\r\n"
                                   "MIME-Version: 1.0\r\n"
                                   "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
                                   "\r\n"
                                   "--outer\r\n"
                                   "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
                                   "\r\n"
                                   "--inner\r\n"
                                   "Content-Type: text/plain; charset=utf-8\r\n"
                                   "\r\n"
                                   "plain body\r\n"
                                   "--inner\r\n"
                                   "Content-Type: text/html; charset=windows-1252\r\n"
                                   "Content-Transfer-Encoding: quoted-printable\r\n"
                                   "\r\n"
                                   "<p>Gr=FC=DFe</p>\r\n"
                                   "--inner--\r\n"
                                   "--outer\r\n"
                                   "Content-Type: application/octet-stream\r\n"
                                   "\r\n"
                                   "attachment\r\n"
                                   "--outer--\r\n";
    // Well-formed, but with an image as its single part. The expected answer is the same as for
    // content that is no message at all: empty plain text in iso-8859-1.
    const QByteArray noText = "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
                              "\r\n"
                              "--b\r\n"
                              "Content-Type: image/png\r\n"
                              "\r\n"
                              "png\r\n"
                              "--b--\r\n";
    struct TCase {
        const char* Name;
        QString Extension;
        QByteArray Message;
        QString ContentType;
        QString Charset;
        QByteArray Body;
    };
    // The transfer encoding is undone but the charset is not converted: "=FC=DF" turns into the
    // bytes FC DF, still in windows-1252, and the charset is returned beside them. The expected
    // literal is split before "e" because that letter is a hexadecimal digit and would otherwise
    // be read as part of the \xDF escape.
    const TCase cases[] = {
        { "alternative takes the HTML part as it came", QStringLiteral("eml"), alternative, QStringLiteral("text/html"),
            QStringLiteral("windows-1252"),
            QByteArray("<p>Gr\xFC\xDF"
                       "e</p>") },
        { "extension in another case", QStringLiteral("EML"), alternative, QStringLiteral("text/html"),
            QStringLiteral("windows-1252"),
            QByteArray("<p>Gr\xFC\xDF"
                       "e</p>") },
        { "single part without charset", QStringLiteral("eml"), "Content-Type: text/plain\r\n\r\nhello\r\n",
            QStringLiteral("text/plain"), QStringLiteral("iso-8859-1"), QByteArray("hello") },
        { "no text part", QStringLiteral("eml"), noText, QStringLiteral("text/plain"), QStringLiteral("iso-8859-1"),
            QByteArray() },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEmailPtr email = NewEmail();
        email->SetContentFileExtn(c.Extension);
        email->SetContentFromString(c.Message);
        QString contentType;
        QString charset;
        QByteArray body;
        email->GetBodyText(contentType, charset, body);
        EXPECT_EQ(contentType, c.ContentType);
        EXPECT_EQ(charset, c.Charset);
        // Trimmed because line breaks around the body are not what these cases are about.
        EXPECT_EQ(body.trimmed(), c.Body);
    }
}

TEST_F(EmailItemTest, BodyOfAnOutlookMessageIsReadWithoutWritingAFile)
{
    // Blanks in front and a line break behind show that the text is trimmed. The umlauts, the dash
    // and the euro sign give wrong characters if the bytes are read in the wrong order or as 8-bit
    // text.
    const QString unicodeBody = QStringLiteral("  Grüße aus Köln – €\r\n");
    struct TCase {
        const char* Name;
        QString Extension;
        QList<QPair<QByteArray, QByteArray>> Streams;
        QString Expected;
    };
    // The first case has both streams, and the Unicode one wins. A Unicode body of " \r\n " has
    // nothing left after trimming, so the 8-bit stream is used instead. The last case has a stream
    // that is not a body, which gives an empty text and no exception.
    const TCase cases[] = {
        { "Unicode body", QStringLiteral("msg"),
            { { UnicodeBodyStream, Utf16Le(unicodeBody) }, { String8BodyStream, "8-bit body" } },
            QStringLiteral("Grüße aus Köln – €") },
        { "extension in capitals", QStringLiteral("MSG"), { { UnicodeBodyStream, Utf16Le(unicodeBody) } },
            QStringLiteral("Grüße aus Köln – €") },
        { "blank Unicode body falls back to the 8-bit one", QStringLiteral("msg"),
            { { UnicodeBodyStream, Utf16Le(QStringLiteral(" \r\n ")) }, { String8BodyStream, "  8-bit body\r\n" } },
            QStringLiteral("8-bit body") },
        { "only an 8-bit body", QStringLiteral("msg"), { { String8BodyStream, "8-bit body" } },
            QStringLiteral("8-bit body") },
        { "no body", QStringLiteral("msg"), { { "__substg1.0_0037001F", Utf16Le(QStringLiteral("Subject")) } },
            QString() },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEmailPtr email = NewEmail();
        email->SetContentFileExtn(c.Extension);
        email->SetContentFromString(MakeMsgFile(c.Streams));
        // Makes the content part of the committed data; the next test reads it while it is still
        // pending. The commit comes before the snapshot, so its own writes are not counted.
        FRepo.Commit();
        QString contentType;
        QString charset;
        QByteArray body;
        GetBodyTextWritingNothing(*email, contentType, charset, body);
        EXPECT_EQ(contentType, QStringLiteral("text/plain"));
        EXPECT_EQ(charset, QStringLiteral("utf-8"));
        // The body arrives as UTF-8 whichever stream it came from. In the case without a body both
        // sides are empty, and Qt treats a null and an empty QString as equal.
        EXPECT_EQ(QString::fromUtf8(body), c.Expected);
    }
}

TEST_F(EmailItemTest, BodyOfAnUncommittedOutlookMessageIsReadWithoutWritingAFile)
{
    TEmailPtr email = NewEmail();
    email->SetContentFileExtn(QStringLiteral("msg"));
    // There is no commit after this line, so the body has to come from content that the item has
    // not stored yet.
    email->SetContentFromString(MakeMsgFile({ { String8BodyStream, "pending body" } }));

    QString contentType;
    QString charset;
    QByteArray body;
    GetBodyTextWritingNothing(*email, contentType, charset, body);
    EXPECT_EQ(body, QByteArray("pending body"));
}

TEST_F(EmailItemTest, DamagedOutlookMessageRaisesWithoutWritingAFile)
{
    TEmailPtr email = NewEmail();
    email->SetContentFileExtn(QStringLiteral("msg"));
    email->SetContentFromString("this is no compound file");
    FRepo.Commit();

    QString contentType;
    QString charset;
    QByteArray body;
    try {
        // The helper checks the folders first and then rethrows, so one call covers both the
        // missing file and the exception.
        GetBodyTextWritingNothing(*email, contentType, charset, body);
        FAIL() << "no exception";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reSystemError);
        // The message names a file made of the item's id and extension, although no such file is
        // written.
        const QString prefix
            = QStringLiteral("Error opening compound storage file \"%1.msg\".\r\n").arg(email->GetId());
        EXPECT_TRUE(error.Message().startsWith(prefix)) << error.Message().toStdString();
        // The reason follows.
        EXPECT_GT(error.Message().size(), prefix.size()) << error.Message().toStdString();
    }
}

TEST_F(EmailItemTest, ServicesThatCannotReadFromMemoryRaiseAndNeverGetAFile)
{
    TFileOnlyCaptureServices services;
    // Takes the place of the services that SetUp installed.
    SetCaptureServices(&services);
    TEmailPtr email = NewEmail();
    email->SetContentFileExtn(QStringLiteral("msg"));
    email->SetContentFromString(MakeMsgFile({ { String8BodyStream, "8-bit body" } }));
    FRepo.Commit();

    QString contentType;
    QString charset;
    QByteArray body;
    try {
        GetBodyTextWritingNothing(*email, contentType, charset, body);
        FAIL() << "no exception";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reSystemError);
        EXPECT_EQ(error.Message(),
            QStringLiteral("Error opening compound storage file \"%1.msg\".\r\n"
                           "Error: the capture services cannot open a message held in memory.")
                .arg(email->GetId()));
    }
    // Proves that the item did not fall back to OpenMsgStorage, which takes a file name and would
    // have required a file on disk.
    EXPECT_EQ(services.OpenedFiles, 0);
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(EmailItemTest, BodyWithoutCaptureServicesRaises)
{
    // Takes away what SetUp installed. TearDown calls the same function again, so it has to bear
    // being called twice.
    RemoveCaptureServices();
    TEmailPtr email = NewEmail();
    email->SetContentFileExtn(QStringLiteral("eml"));
    email->SetContentFromString("Content-Type: text/plain\r\n\r\nhello\r\n");
    QString contentType;
    QString charset;
    QByteArray body;
    // The message is one that another test reads without trouble, which leaves the missing
    // services as the cause of the exception.
    EXPECT_THROW(email->GetBodyText(contentType, charset, body), EOxRepositoryException);
}

} // namespace
