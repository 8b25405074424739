/*
 * Exercises TOxCvFileItem from its setters through storage, undo streams and XML, and through the
 * lookup of size and date on disk or over HTTP. FileItemTest gives each test a memory repository,
 * a temporary directory and one export and one import control object. A test typically changes an
 * item, commits, and reads it back through another session, so that the check concerns the stored
 * values and not the object just changed. Web replies come from a local HTTP server or from a
 * scripted service. The import control object and the list of reported errors live as long as the
 * test, so in tests with several imports the later blocks depend on what the earlier ones left
 * behind.
 */
#include "OxCvInclude.h"
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUCaptureServices.h"
#include "OxUCryptService.h"
#include "OxUCvFileItem.h"
#include "OxUCvFolderItem.h"
#include "OxUCvStream.h"
#include "OxUDebugLog.h"
#include "OxUExpImpInclude.h"
#include "OxUNetCredentialsMgr.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

using TFilePtr = std::shared_ptr<TOxCvFileItem>;

// Yields null for an item of another kind, and the result shares ownership with the argument.
TFilePtr AsFile(const IOxCvItemPtr& item)
{
    return std::dynamic_pointer_cast<TOxCvFileItem>(item);
}

// Replaces an existing file. The QFile closes when it goes out of scope, so a test can read or
// export the file as soon as this returns.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so callers compare with content
// that is not empty.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One call of the import's OnError, kept as copies so it can be examined after the import has
// ended. ErrorText stays empty when no exception came along or when it is not derived from
// Exception.
struct TReportedError {
    qint32 Kind;
    QString NodeName;
    QString Text;
    QString ErrorText;
};

// Capture services that answer what a test tells them.
class TScriptedCaptureServices : public IOxCaptureServices {
public:
    // Hands the request and both output references on to Answer, so whatever Answer throws reaches
    // the item under test. Answer must be set first: calling an empty std::function throws
    // std::bad_function_call.
    bool HttpGetSizeAndDate(TOxHttpSizeAndDateRequest& request, qint64& size, TOxDateTime& lastModified) override
    {
        return Answer(request, size, lastModified);
    }
    QString UrlToTitle(const QString& url) override { return url; }
    std::unique_ptr<IOxMimePart> LoadMimeDocument(TOxStream&) override { return nullptr; }
    std::unique_ptr<IOxMsgStorage> OpenMsgStorage(const QString&) override { return nullptr; }

    std::function<bool(TOxHttpSizeAndDateRequest&, qint64&, TOxDateTime&)> Answer;
};

// Fixture shared by the tests below. Its control objects are not reset between two Export or
// Import calls of one test, so addresses, files and errors add up until a test clears them.
class FileItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both item classes are registered before a test body creates file items and folders by
        // their type codes.
        RegisterCvFileItemClass();
        RegisterCvFolderItemClass();
        InstallCaptureServices();
        ASSERT_TRUE(FTempDir.isValid());
        // gTempDirectory is global. The old value is kept for TearDown, as the directory set here
        // is deleted together with the fixture.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
    }

    void TearDown() override
    {
        // Runs before the members are destroyed, so the global no longer names FTempDir when
        // QTemporaryDir removes it.
        gTempDirectory = FOldTempDirectory;
        RemoveCaptureServices();
    }

    TFilePtr NewFile() { return AsFile(FRepo.NewItem(TOxCvFileItem::ItemTypeCode)); }

    // Fetches the item through the session of a new context, so the result shows what the
    // repository holds. Changes have to be committed, or written through the agent, before this is
    // called.
    TFilePtr ReadBack(const QString& id)
    {
        TOxAllRepositoriesContext& context = FRepo.NewContext();
        return AsFile(FRepo.InfoSvcs->GetItem(context.GetSessionHandle(FRepo.InfoSvcs.get()), id));
    }

    QString TempPath(const QString& name) const { return FTempDir.filePath(name); }

    // Writes the item below a fresh Bundlet root and returns its CvItem element. The one root
    // serves as items, holding and embedding element alike. With flags 0 neither file content nor
    // compression is asked for. The document must be empty on entry, since a DOM document takes a
    // single root element.
    QDomElement Export(IOxCvItem& item, QDomDocument& document, qint32 flags = 0)
    {
        QDomElement root = document.createElement(QStringLiteral("Bundlet"));
        document.appendChild(root);
        QDomElement element = document.createElement(QStringLiteral("CvItem"));
        root.appendChild(element);
        FExportCtl.Flags = flags;
        FExportCtl.ItemsElement = root;
        FExportCtl.HoldingElement = root;
        FExportCtl.EmbeddingElement = root;
        QDomElement out;
        EXPECT_TRUE(item.WriteXML(element, out, &FExportCtl, false));
        return element;
    }

    // Class data is nested by inheritance: the element of CvItem leads to that of DocBaseItem, and
    // that one to FileItem, where the attributes of this class stand.
    static QDomElement FileElement(const QDomElement& itemElement)
    {
        return OxFindDerivedElement(
            OxFindDerivedElement(itemElement, QStringLiteral("DocBaseItem")), QStringLiteral("FileItem"));
    }

    // Reads the element into a new item, which the caller receives even when the result is false,
    // so a test can see how far reading came. Errors are appended to FErrors; a test that imports
    // more than once clears the list itself.
    bool Import(QDomElement& element, TFilePtr& item, qint32 flags = 0)
    {
        item = NewFile();
        FImportCtl.Flags = flags;
        // The folder is made on the first import and kept, so the files of later imports gather
        // beside the earlier ones.
        if (FImportCtl.ContentFolder.isEmpty()) {
            FImportCtl.ContentFolder = TempPath(QStringLiteral("ImportedFiles"));
            QDir().mkpath(FImportCtl.ContentFolder);
        }
        FImportCtl.OnError = [this](qint32 kind, const std::exception* error, const QDomNode& node, const QString& text,
                                 qint32, TOxExpImpControlObject&) {
            // The cast gives null both for a null pointer and for exceptions of other classes,
            // hence the test of ownError before its message is used.
            const auto* ownError = dynamic_cast<const Exception*>(error);
            FErrors.append({ kind, node.nodeName(), text, ownError ? ownError->Message() : QString() });
            // Going on after an error lets one import report several, for example a specific kind
            // followed by OxExpImpErrorUnreadable.
            return OxExpImpAnswerGoOn;
        };
        QDomElement out;
        return item->ReadXML(element, out, &FImportCtl);
    }

    // Gives the kinds in the order of reporting, so that a comparison checks order and number as
    // well.
    QList<qint32> ErrorKinds() const
    {
        QList<qint32> kinds;
        for (const TReportedError& error : FErrors) {
            kinds.append(error.Kind);
        }
        return kinds;
    }

    // A file item of a web address with stored credentials.
    TFilePtr WebItem(const QString& url, bool authRequired)
    {
        // Name and password are stored whatever authRequired says. Two items that differ in this
        // switch alone therefore show whether it decides about sending them.
        TFilePtr item = NewFile();
        item->SetUrl(url);
        item->SetAuthUserName(QStringLiteral("ann"));
        item->SetAuthPassword(QStringLiteral("s3cret!"));
        item->SetAuthRequired(authRequired);
        return item;
    }

    // Must stay ahead of FRegistryRoot, whose initialiser asks it for a path. Members are built in
    // this order, so the environment variable is also set before FRepo is constructed.
    QTemporaryDir FTempDir;
    // The field encryption reads its settings; none are there.
    TOxScopedEnvironment FRegistryRoot { "CORVELLE_REGISTRY_ROOT", FTempDir.filePath(QStringLiteral("registry")) };
    QString FOldTempDirectory;
    TOxMemRepositoryFixture FRepo;
    TOxExportControlObject FExportCtl;
    TOxImportControlObject FImportCtl;
    QList<TReportedError> FErrors;
};

// The Last-Modified and the size of the test server's fixture.
TOxDateTime FixtureLastModified()
{
    return TOxDateTime::FromDate(QDate(1994, 11, 15), QTime(8, 12, 31));
}
constexpr qint64 FixtureSize = 27;

// ---- Addresses and flags ----

TEST_F(FileItemTest, SetUrlCanonicalisesAndRecomputesTheLocalFileFlag)
{
    // The file really exists on disk when its path is set as the address.
    const QString path = TempPath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(WriteFile(path, "pdf"));
    TFilePtr item = NewFile();
    // A value other than -1, so that the reset done by SetUrl can be seen.
    item->SetDisplayImageIndex(7);

    item->SetUrl(path);
    EXPECT_EQ(item->GetUrl(), path);
    EXPECT_TRUE(item->GetIsLocalFile());
    EXPECT_EQ(item->GetDisplayImageIndex(), -1);

    item->SetUrl(QStringLiteral("www.example.org/page"));
    EXPECT_EQ(item->GetUrl(), QStringLiteral("http://www.example.org/page"));
    EXPECT_FALSE(item->GetIsLocalFile());

    // Committing clears the modified state. Setting the canonical form the item already holds must
    // then count as no change and leave both that state and the date alone.
    FRepo.Commit();
    const TOxDateTime lastModified = item->GetLastModified();
    item->SetUrl(QStringLiteral("http://www.example.org/page"));
    EXPECT_FALSE(item->IsModified());
    EXPECT_EQ(item->GetLastModified(), lastModified);
}

// Runs each setter on a new item whose flag words are zero. Comparing the whole word with Bit then
// proves that the right bit was set and that no other bit moved with it.
TEST_F(FileItemTest, FlagSettersChangeOnlyTheirBit)
{
    struct TCase {
        const char* Name;
        std::function<void(IOxCvFileItem&, bool)> Set;
        std::function<bool(IOxCvFileItem&)> Get;
        std::function<qint32(IOxCvFileItem&)> Word;
        // Written in the table as a number and not as the named constant. These words are stored
        // and exported as numbers, so renumbering a constant would change the meaning of existing
        // data, and it fails here.
        qint32 Bit;
    };
    using I = IOxCvFileItem;
    // Three words are involved, and the same bit means different things in them: 4 is IsLocalFile,
    // PopupsApplyLinks or SupportOffline, depending on the word.
    const auto files = [](I& i) { return i.GetFileItemFlags(); };
    const auto popups = [](I& i) { return i.GetPopupFlags(); };
    const auto browser = [](I& i) { return i.GetBrowserFlags(); };
    const TCase cases[] = {
        { "IsLocalFile", &I::SetIsLocalFile, &I::GetIsLocalFile, files, 4 },
        { "IsOfflineSyncExcluded", &I::SetIsOfflineSyncExcluded, &I::GetIsOfflineSyncExcluded, files, 8 },
        { "IsContentStored", &I::SetIsContentStored, &I::GetIsContentStored, files, 32 },
        { "PopupsEnabled", &I::SetPopupsEnabled, &I::GetPopupsEnabled, popups, 2 },
        { "PopupsApplyLinks", &I::SetPopupsApplyLinks, &I::GetPopupsApplyLinks, popups, 4 },
        { "FlashAnimEnabled", &I::SetFlashAnimEnabled, &I::GetFlashAnimEnabled, popups, 8 },
        { "OpenInNewTab", &I::SetOpenInNewTab, &I::GetOpenInNewTab, browser, 1 },
        { "AuthRequired", &I::SetAuthRequired, &I::GetAuthRequired, browser, 2 },
        { "SupportOffline", &I::SetSupportOffline, &I::GetSupportOffline, browser, 4 },
        { "OnlyHTML", &I::SetOnlyHTML, &I::GetOnlyHTML, browser, 8 },
        { "FollowExternal", &I::SetFollowExternal, &I::GetFollowExternal, browser, 16 },
        { "DownloadImages", &I::SetDownloadImages, &I::GetDownloadImages, browser, 32 },
        { "DownloadObjects", &I::SetDownloadObjects, &I::GetDownloadObjects, browser, 64 },
        { "DownloadExtras", &I::SetDownloadExtras, &I::GetDownloadExtras, browser, 128 },
        { "DownloadScripts", &I::SetDownloadScripts, &I::GetDownloadScripts, browser, 256 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFilePtr item = NewFile();
        // Without this commit the new item could not be expected to report itself unmodified after
        // the next step.
        FRepo.Commit();
        // Clearing a bit that is already clear must not mark the item as modified.
        c.Set(*item, false);
        EXPECT_FALSE(item->IsModified());
        c.Set(*item, true);
        EXPECT_TRUE(c.Get(*item));
        EXPECT_EQ(c.Word(*item), c.Bit);
        EXPECT_TRUE(item->IsModified());
        FRepo.Commit();
        // The bit has to survive the way through the store too, not just in the object.
        EXPECT_EQ(c.Word(*ReadBack(item->GetId())), c.Bit);
        c.Set(*item, false);
        EXPECT_EQ(c.Word(*item), 0);
    }
}

TEST_F(FileItemTest, CopyCarriesOnlyTheNamedFlagBits)
{
    // Stored words may hold bits that have no name here. Loading keeps them, while copying drops
    // them.
    TFilePtr item = NewFile();
    FRepo.Commit();
    TOxCvFileItemRec rec;
    ASSERT_TRUE(FRepo.Agent->ReadFileItemRec(FRepo.Session(), item->GetId(), rec));
    // As a 32-bit number -1 has all bits set, both the named ones and the rest.
    rec.FileItemFlags = -1;
    rec.PopupFlags = -1;
    rec.BrowserFlags = -1;
    rec.Url = QStringLiteral("www.example.org");
    FRepo.Agent->WriteFileItemRec(FRepo.Session(), rec);

    TFilePtr loaded = ReadBack(item->GetId());
    EXPECT_EQ(loaded->GetFileItemFlags(), -1);
    TFilePtr copy = AsFile(loaded->Clone(QString()));
    ASSERT_TRUE(copy);
    // Of the 32 bits just the named ones arrive: 4 + 8 + 32 = 44 here, 2 + 4 + 8 = 14 for the
    // popups, and 0x1FF = 511 for the nine browser bits from 1 to 256.
    EXPECT_EQ(copy->GetFileItemFlags(), 4 | 8 | 32);
    EXPECT_EQ(copy->GetPopupFlags(), 2 | 4 | 8);
    EXPECT_EQ(copy->GetBrowserFlags(), 0x1FF);
    // Addresses are copied as they are, without canonicalising.
    EXPECT_EQ(copy->GetUrl(), QStringLiteral("www.example.org"));
}

TEST_F(FileItemTest, AllValuesSurviveStoreAndStream)
{
    TFilePtr item = NewFile();
    item->SetUrl(QStringLiteral("http://example.org/a"));
    item->SetResolvedUrl(QStringLiteral("http://example.org/b"));
    item->SetSourceUrl(QStringLiteral("http://example.org/c"));
    item->SetOpenInNewTab(true);
    item->SetPopupsEnabled(true);
    item->SetIsOfflineSyncExcluded(true);
    item->SetAuthUserName(QStringLiteral("ann"));
    item->SetAuthPassword(QStringLiteral("s3cret!"));
    item->SetOfflineLinksDepth(3);
    // Needs more than 32 bits; if any step on the way cut the number to qint32, 0 would come out.
    item->SetOfflineWebCacheId(qint64(1) << 40);
    FRepo.Commit();

    TFilePtr loaded = ReadBack(item->GetId());
    TOxMemoryStream stream;
    loaded->WriteAllToStream(stream);
    // Writing leaves the position at the end, so reading has to start by going back.
    stream.SetPosition(0);
    TFilePtr copy = NewFile();
    copy->ReadAllFromStream(stream);

    // The first item went through the store, the second through the store and then the stream. A
    // failure for copy alone therefore points to the stream code.
    for (const TFilePtr& other : { loaded, copy }) {
        EXPECT_EQ(other->GetUrl(), QStringLiteral("http://example.org/a"));
        EXPECT_EQ(other->GetResolvedUrl(), QStringLiteral("http://example.org/b"));
        EXPECT_EQ(other->GetSourceUrl(), QStringLiteral("http://example.org/c"));
        // Compares whole words, so a bit that strays in from another flag would be noticed as
        // well.
        EXPECT_EQ(other->GetBrowserFlags(), OxBrowserFlagOpenInNewTab);
        EXPECT_EQ(other->GetPopupFlags(), OxPopupFlagPopupsEnabled);
        EXPECT_EQ(other->GetFileItemFlags(), OxFileItemFlagIsOfflineSyncExcluded);
        EXPECT_EQ(other->GetAuthUserName(), QStringLiteral("ann"));
        EXPECT_EQ(other->GetAuthPassword(), QStringLiteral("s3cret!"));
        EXPECT_EQ(other->GetOfflineLinksDepth(), 3);
        EXPECT_EQ(other->GetOfflineWebCacheId(), qint64(1) << 40);
    }
    EXPECT_TRUE(copy->IsModified());
}

TEST_F(FileItemTest, MissingRowAndCopyFromAnotherKindRaise)
{
    TFilePtr item = NewFile();
    FRepo.Commit();
    // Removes just the record of the file item's own fields; the id is then used for an item whose
    // record is gone.
    FRepo.Agent->DeleteFileItemRec(FRepo.Session(), item->GetId());
    TFilePtr loaded = AsFile(FRepo.Context->CreateItem(FRepo.InfoSvcs.get(), TOxCvFileItem::ItemTypeCode));
    // Loading is put off until a value is needed: neither creating the item nor setting its id
    // raises, the first getter does.
    loaded->SetId(item->GetId());
    EXPECT_EQ(OxMessageOf<EOxRepositoryException>([&] { loaded->GetUrl(); }),
        QStringLiteral("Error loading FileItem from repository. Not Found. Id=\"%1\"").arg(item->GetId()));

    const IOxCvItemPtr folder = FRepo.NewItem(TOxCvFolderItem::ItemTypeCode);
    // Caught by hand because the error code is checked along with the message.
    try {
        NewFile()->CopyFields(*folder, NewGUIDString());
        FAIL() << "no exception";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
        EXPECT_EQ(error.Message(), QStringLiteral("Error copying FileItem. Source is not a FileItem"));
    }
}

// ---- Credentials ----

TEST_F(FileItemTest, CredentialsAreHeldOnlyEncrypted)
{
    TFilePtr item = NewFile();
    item->SetAuthUserName(QStringLiteral("ann"));
    item->SetAuthPassword(QStringLiteral("s3cret!"));
    const QString encryptedName = item->GetEncryptedUserName();
    const QString encryptedPassword = item->GetEncryptedPassword();
    EXPECT_FALSE(encryptedPassword.isEmpty());
    // The search text leaves out the final "!", so it would also find the password if it stood
    // there without its last character.
    EXPECT_FALSE(encryptedPassword.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(DecryptFieldValue(encryptedPassword), QStringLiteral("s3cret!"));
    EXPECT_EQ(item->GetAuthPassword(), QStringLiteral("s3cret!"));
    FRepo.Commit();

    TOxCvFileItemRec rec;
    ASSERT_TRUE(FRepo.Agent->ReadFileItemRec(FRepo.Session(), item->GetId(), rec));
    // The record holds exactly the text the item holds, so storing does not encrypt a second time.
    EXPECT_EQ(rec.EncryptedUserName, encryptedName);
    EXPECT_EQ(rec.EncryptedPassword, encryptedPassword);

    // The undo stream carries them encrypted, the XML not at all.
    TOxMemoryStream stream;
    item->WriteToStream(stream);
    QByteArray streamBytes(int(stream.GetSize()), '\0');
    stream.SetPosition(0);
    stream.Read(streamBytes.data(), streamBytes.size());
    // The encrypted text is looked for as UTF-8, the form in which the stream carries it. Finding
    // it also shows that the check on the next line looked through a stream that does contain the
    // credentials.
    EXPECT_TRUE(streamBytes.contains(encryptedPassword.toUtf8()));
    EXPECT_FALSE(streamBytes.contains("s3cret"));
    QDomDocument document;
    Export(*item, document);
    const QString xml = document.toString();
    EXPECT_FALSE(xml.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(xml.contains(encryptedPassword));
    EXPECT_FALSE(xml.contains(encryptedName));

    // Setting the same value keeps the stored form; an empty value is stored empty.
    item->SetAuthPassword(QStringLiteral("s3cret!"));
    EXPECT_EQ(item->GetEncryptedPassword(), encryptedPassword);
    EXPECT_FALSE(item->IsModified());
    item->SetAuthUserName(QString());
    EXPECT_TRUE(item->GetEncryptedUserName().isEmpty());
    EXPECT_TRUE(item->GetAuthUserName().isEmpty());
}

TEST_F(FileItemTest, StoredCredentialThatDoesNotDecryptRaisesButCanBeReplacedAndCloned)
{
    // A stored value that the getters cannot decrypt. It goes in through the record, since the
    // setters would encrypt it and so make it readable.
    const QString damaged = QStringLiteral("bm90IGVuY3J5cHRlZA==");
    TFilePtr item = NewFile();
    FRepo.Commit();
    TOxCvFileItemRec rec;
    ASSERT_TRUE(FRepo.Agent->ReadFileItemRec(FRepo.Session(), item->GetId(), rec));
    rec.EncryptedUserName = damaged;
    rec.EncryptedPassword = damaged;
    FRepo.Agent->WriteFileItemRec(FRepo.Session(), rec);

    TFilePtr loaded = ReadBack(item->GetId());
    // Loading and cloning the item do not raise; the failure shows when the plain value is asked
    // for.
    EXPECT_THROW(loaded->GetAuthUserName(), EOxCryptServiceException);
    EXPECT_THROW(loaded->GetAuthPassword(), EOxCryptServiceException);

    // A clone keeps the stored form, which the user can replace there too.
    std::shared_ptr<IOxCvItem> copy = loaded->Clone(NewGUIDString());
    auto clone = std::dynamic_pointer_cast<TOxCvFileItem>(copy);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetEncryptedPassword(), damaged);

    // A setter must store the new value even though the old one cannot be decrypted. If it let
    // that failure through, the user could never get rid of the damaged value.
    for (const TFilePtr& target : { loaded, TFilePtr(clone) }) {
        target->SetAuthUserName(QStringLiteral("ann"));
        target->SetAuthPassword(QStringLiteral("new pass"));
        EXPECT_EQ(target->GetAuthUserName(), QStringLiteral("ann"));
        EXPECT_EQ(target->GetAuthPassword(), QStringLiteral("new pass"));
    }
    // The item belongs to the session that ReadBack opened, so that session is the one to commit
    // before the password can be read back from the store.
    FRepo.InfoSvcs->CommitPendingUpdates(loaded->GetSessionId());
    EXPECT_EQ(ReadBack(item->GetId())->GetAuthPassword(), QStringLiteral("new pass"));
}

// ---- Discovered file information ----

TEST_F(FileItemTest, DiscoverFileInfoOfLocalFiles)
{
    // The space in the name has to be escaped in a URL, so the two addresses of the loop differ in
    // more than the scheme.
    const QString path = TempPath(QStringLiteral("data file.bin"));
    ASSERT_TRUE(WriteFile(path, QByteArray(1234, 'x')));
    QString fileUrl;
    ASSERT_TRUE(FilePathToUrl(path, fileUrl));
    // One minute back, as 60000 ms, leaves room for file systems that keep coarser times than the
    // clock.
    const TOxDateTime before = TOxDateTime::FromMSecs(NowUtc().ToMSecs() - 60000);

    for (const QString& url : { path, fileUrl }) {
        SCOPED_TRACE(url.toStdString());
        TFilePtr item = NewFile();
        item->SetUrl(url);
        // The first argument keeps discovery from asking the user for credentials, the second
        // keeps it from asking the web. A local file needs neither.
        item->DiscoverFileInfo(true, true);
        EXPECT_EQ(item->GetFileSize(), 1234);
        EXPECT_GT(item->GetFileLastModified().Value(), before.Value());
        EXPECT_FALSE(item->GetFileCreatedDate().IsNull());
    }

    TFilePtr vanished = NewFile();
    vanished->SetUrl(path);
    // A stale size. When the file is gone, discovery must replace it by -1 and clear both dates
    // instead of leaving the old values in place.
    vanished->SetFileSize(99);
    ASSERT_TRUE(QFile::remove(path));
    vanished->DiscoverFileInfo(true, false);
    EXPECT_EQ(vanished->GetFileSize(), -1);
    EXPECT_TRUE(vanished->GetFileLastModified().IsNull());
    EXPECT_TRUE(vanished->GetFileCreatedDate().IsNull());
}

TEST_F(FileItemTest, DiscoverFileInfoLeavesStoredContentAlone)
{
    // No server is started for this address, so a query would fail and set the size to -1.
    TFilePtr item = NewFile();
    item->SetUrl(QStringLiteral("http://127.0.0.1:9/page"));
    item->SetIsContentStored(true);
    item->SetContentFromString("stored page");
    const TOxDateTime lastModified = item->GetFileLastModified();
    item->DiscoverFileInfo(true, false);
    // The length of "stored page" in bytes: 6 + 1 + 4 = 11. With stored content the size describes
    // that content and not what the address points to.
    EXPECT_EQ(item->GetFileSize(), 11);
    EXPECT_EQ(item->GetFileLastModified(), lastModified);
}

TEST_F(FileItemTest, DiscoverFileInfoAsksTheWebServer)
{
    TOxHttpTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    struct TCase {
        const char* Name;
        QString Url;
        bool NoWebQuery;
        qint64 Size;
        TOxDateTime LastModified;
        // The number of requests this one case should cause; 0 means that discovery must end
        // without contacting the server.
        int Requests;
    };
    const TCase cases[] = {
        { "size and date", server.Url(QStringLiteral("/page.html")), false, FixtureSize, FixtureLastModified(), 1 },
        { "no date", server.Url(QStringLiteral("/nodate/page.html")), false, FixtureSize, TOxDateTime(), 1 },
        { "not found", server.Url(QStringLiteral("/status/404")), false, -1, TOxDateTime(), 1 },
        { "no web query", server.Url(QStringLiteral("/page.html")), true, -1, TOxDateTime(), 0 },
        { "not an address", QStringLiteral("plain words"), false, -1, TOxDateTime(), 0 },
    };
    int requestCount = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFilePtr item = NewFile();
        item->SetUrl(c.Url);
        // Size and creation date are filled beforehand, so a case shows that old values are
        // overwritten even when nothing could be found out.
        item->SetFileSize(5);
        item->SetFileCreatedDate(NowUtc());
        item->DiscoverFileInfo(true, c.NoWebQuery);
        EXPECT_EQ(item->GetFileSize(), c.Size);
        EXPECT_EQ(item->GetFileLastModified(), c.LastModified);
        // Holds for the successful cases as well: an HTTP reply supplies a size and perhaps a
        // modification date, but no creation date.
        EXPECT_TRUE(item->GetFileCreatedDate().IsNull());
        // The server's list grows over all cases, so the expected total runs 1, 2, 3, 3, 3. A
        // request sent by one of the last two cases would raise it.
        requestCount += c.Requests;
        EXPECT_EQ(server.Requests(requestCount, c.Requests ? 5000 : 200).size(), requestCount);
    }
}

TEST_F(FileItemTest, StoredCredentialsGoOnlyWhereAuthenticationIsRequired)
{
    TOxHttpTestServer server({ QStringLiteral("--auth"), QStringLiteral("ann:s3cret!") });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    // This item has the right name and password, but its switch is off. The server must see no
    // credentials and the size stays unknown.
    TFilePtr notRequired = WebItem(server.Url(QStringLiteral("/page.html")), false);
    notRequired->DiscoverFileInfo(true, false);
    EXPECT_EQ(notRequired->GetFileSize(), -1);
    const QStringList refused = server.Requests(1);
    ASSERT_FALSE(refused.isEmpty());
    // Looks at every request and not just the first, because a client may try again after being
    // refused.
    for (const QString& request : refused) {
        EXPECT_TRUE(request.contains(QStringLiteral("auth=none"))) << request.toStdString();
    }

    TFilePtr required = WebItem(server.Url(QStringLiteral("/page.html")), true);
    required->DiscoverFileInfo(true, false);
    EXPECT_EQ(required->GetFileSize(), FixtureSize);
    EXPECT_EQ(required->GetFileLastModified(), FixtureLastModified());
    // The list still holds the refused requests, so at least one more than before is awaited.
    const QStringList requests = server.Requests(refused.size() + 1);
    ASSERT_GT(requests.size(), refused.size());
    // Just the last request is examined, as a client may ask without credentials first and send
    // them when challenged. The second part shows that they were not offered as proxy credentials
    // too.
    EXPECT_TRUE(requests.last().endsWith(QStringLiteral("auth=ok proxy-auth=none"))) << requests.last().toStdString();
}

TEST_F(FileItemTest, StoredCredentialsDoNotFollowARedirectToAnotherHost)
{
    // The same server answers as "localhost" too and asks there again.
    TOxHttpTestServer server({ QStringLiteral("--auth"), QStringLiteral("ann:s3cret!"),
        QStringLiteral("--redirect-host"), QStringLiteral("localhost") });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();

    // The item may send its credentials, but to the host of its own address, 127.0.0.1. The
    // redirect leads to localhost, which is another host by name although the same server answers.
    TFilePtr item = WebItem(server.Url(QStringLiteral("/redirect/page.html")), true);
    item->DiscoverFileInfo(true, false);
    const QStringList requests = server.Requests(3);
    int redirected = 0;
    for (const QString& request : requests) {
        // Requests to the original host may carry the credentials and are passed over; the others
        // must carry none.
        if (request.contains(QStringLiteral(" 127.0.0.1:"))) {
            continue;
        }
        ++redirected;
        EXPECT_TRUE(request.contains(QStringLiteral(" localhost:"))) << request.toStdString();
        EXPECT_TRUE(request.contains(QStringLiteral("auth=none"))) << request.toStdString();
    }
    // Without a redirected request the loop would have checked nothing and the test would pass for
    // the wrong reason.
    EXPECT_GT(redirected, 0) << requests.join(u'\n').toStdString();
    EXPECT_TRUE(requests.first().contains(QStringLiteral(" 127.0.0.1:")));
    // The second host asks for credentials and gets none, so no size is found.
    EXPECT_EQ(item->GetFileSize(), -1);
}

TEST_F(FileItemTest, CredentialsTheUserEntersAreKeptForThePage)
{
    OxEnsureCoreApplication();
    TOxHttpTestServer server({ QStringLiteral("--auth"), QStringLiteral("bob:pa55") });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // The manager is not handed to the items; discovery finds it by itself. It therefore has to
    // exist before the calls below and to outlive them.
    TOxNetCredentialsMgr credentials;
    int prompts = 0;
    credentials.SetOnPromptForCredentials(
        [&](TOxNetCredentialsMgr*, TOxNCAuthTargetType target, const QString&, QString& userName, QString& password,
            bool, bool&, QObject*, bool& continueFlag) {
            ++prompts;
            EXPECT_EQ(target, ncattServer);
            userName = QStringLiteral("bob");
            password = QStringLiteral("pa55");
            continueFlag = true;
        });

    TFilePtr quiet = NewFile();
    quiet->SetUrl(server.Url(QStringLiteral("/page.html")));
    // True as the first argument means no prompting, so the server's refusal is final and the size
    // is -1.
    quiet->DiscoverFileInfo(true, false);
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(quiet->GetFileSize(), -1);

    TFilePtr asking = NewFile();
    asking->SetUrl(server.Url(QStringLiteral("/page.html")));
    // With prompting allowed the callback supplies the credentials, the request succeeds, and they
    // are stored in the item together with the AuthRequired switch.
    asking->DiscoverFileInfo(false, false);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(asking->GetFileSize(), FixtureSize);
    EXPECT_EQ(asking->GetAuthUserName(), QStringLiteral("bob"));
    EXPECT_EQ(asking->GetAuthPassword(), QStringLiteral("pa55"));
    EXPECT_TRUE(asking->GetAuthRequired());

    // Next time the stored credentials answer without a prompt.
    asking->DiscoverFileInfo(false, false);
    // Still 1. Had the item lost the credentials or the switch, the server's challenge would have
    // led to a second prompt.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(asking->GetFileSize(), FixtureSize);
}

TEST_F(FileItemTest, DiscoverFileInfoLogsFailuresWithoutSecrets)
{
    // Sends the debug log below the temporary directory and must come before the log is created.
    // The folder read further down then holds this test's log alone.
    TOxScopedEnvironment stateHome("XDG_STATE_HOME", TempPath(QStringLiteral("state")));
    CreateDebugLog(3);
    TScriptedCaptureServices services;
    services.Answer = [](TOxHttpSizeAndDateRequest&, qint64&, TOxDateTime&) -> bool {
        throw Exception(QStringLiteral("connection reset"));
    };
    // Takes the place of the services installed by SetUp. The pointer leads to a local object, so
    // it is reset below before that object goes out of scope.
    SetCaptureServices(&services);

    TFilePtr item = WebItem(QStringLiteral("http://example.org/page"), true);
    // The exception is written to the log and goes no further; for the item it counts as nothing
    // found, hence the size of -1.
    EXPECT_NO_THROW(item->DiscoverFileInfo(true, false));
    SetCaptureServices(nullptr);
    // The log is closed before its files are read.
    FreeDebugLog();
    EXPECT_EQ(item->GetFileSize(), -1);

    QByteArray log;
    const QDir folder(DebugLogFolder());
    for (const QString& name : folder.entryList(QDir::Files)) {
        log += ReadFile(folder.filePath(name));
    }
    EXPECT_TRUE(log.contains("TOxCvFileItem.DiscoverFileInfo exception: connection reset")) << log.toStdString();
    EXPECT_FALSE(log.contains("s3cret"));
}

// ---- Held file items ----

TEST_F(FileItemTest, ApplySettingsReachesEveryHeldFileItemAndOnlyTheAskedGroups)
{
    // Builds Site with two file items below it: Child directly, Deep inside the folder Sub. The
    // folder is no file item itself, so Deep is reached only if the walk goes on through other
    // kinds of item.
    const IOxCvItemPtr root = FRepo.Root();
    TFilePtr parent = AsFile(FRepo.NewChild(root, TOxCvFileItem::ItemTypeCode, QStringLiteral("Site")));
    const IOxCvItemPtr folder = FRepo.NewFolder(parent, QStringLiteral("Sub"));
    TFilePtr child = AsFile(FRepo.NewChild(parent, TOxCvFileItem::ItemTypeCode, QStringLiteral("Child")));
    TFilePtr grandChild = AsFile(FRepo.NewChild(folder, TOxCvFileItem::ItemTypeCode, QStringLiteral("Deep")));
    parent->SetPopupsEnabled(true);
    parent->SetFlashAnimEnabled(true);
    parent->SetAuthRequired(true);
    parent->SetAuthUserName(QStringLiteral("ann"));
    parent->SetAuthPassword(QStringLiteral("s3cret!"));
    parent->SetSupportOffline(true);
    parent->SetDownloadImages(true);
    parent->SetOfflineLinksDepth(2);
    FRepo.Commit();

    // The first argument asks for the popup group; the other two stand for the authentication and
    // the offline group, which must stay untouched here.
    parent->ApplySettingsToChildFileItems(true, false, false);
    for (const TFilePtr& item : { child, grandChild }) {
        // Popups and flash together give 2 + 8 = 10, the parent's whole popup word.
        EXPECT_EQ(item->GetPopupFlags(), OxPopupFlagPopupsEnabled | OxPopupFlagFlashAnimEnabled);
        EXPECT_FALSE(item->GetAuthRequired());
        EXPECT_FALSE(item->GetSupportOffline());
        EXPECT_TRUE(item->IsModified());
    }

    parent->ApplySettingsToChildFileItems(false, true, true);
    for (const TFilePtr& item : { child, grandChild }) {
        EXPECT_TRUE(item->GetAuthRequired());
        EXPECT_EQ(item->GetAuthPassword(), QStringLiteral("s3cret!"));
        EXPECT_TRUE(item->GetSupportOffline());
        EXPECT_TRUE(item->GetDownloadImages());
        EXPECT_EQ(item->GetOfflineLinksDepth(), 2);
    }

    // Without the group switched on here, only the switch itself is copied.
    parent->SetAuthRequired(false);
    parent->SetSupportOffline(false);
    // A name that differs from the parent's "ann". With authentication switched off in the parent,
    // the child's switch is cleared but this name must stay.
    child->SetAuthUserName(QStringLiteral("other"));
    parent->ApplySettingsToChildFileItems(false, true, true);
    EXPECT_FALSE(child->GetAuthRequired());
    EXPECT_EQ(child->GetAuthUserName(), QStringLiteral("other"));
    EXPECT_FALSE(child->GetSupportOffline());
    EXPECT_TRUE(child->GetDownloadImages());
}

// ---- XML ----

TEST_F(FileItemTest, ExportAndImportOfTheFileElement)
{
    TFilePtr item = NewFile();
    item->SetUrl(QStringLiteral("http://example.org/a"));
    item->SetSourceUrl(QStringLiteral("http://example.org/src"));
    item->SetSupportOffline(true);
    // 5 times 2 to the 33rd is 42949672960, which does not fit in 32 bits, so neither writing nor
    // reading may pass through a 32-bit number.
    item->SetOfflineWebCacheId(qint64(5) << 33);
    QDomDocument document;
    QDomElement element = Export(*item, document);

    const QDomElement own = FileElement(element);
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own.attribute(QStringLiteral("url")), QStringLiteral("http://example.org/a"));
    // Empty texts and zero flag words are left out on export, and the import takes an absent
    // attribute as empty or 0.
    EXPECT_FALSE(own.hasAttribute(QStringLiteral("resolvedUrl")));
    EXPECT_FALSE(own.hasAttribute(QStringLiteral("popupFlags")));
    EXPECT_EQ(own.attribute(QStringLiteral("browserFlags")), QStringLiteral("4"));
    EXPECT_EQ(own.attribute(QStringLiteral("offlineWebCacheId")), QString::number(qint64(5) << 33));
    // Export also collects the address in the control object, and the import below does the same
    // in its own.
    EXPECT_TRUE(FExportCtl.Urls.ToStringList().contains(QStringLiteral("http://example.org/a")));

    TFilePtr imported;
    ASSERT_TRUE(Import(element, imported));
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_EQ(imported->GetUrl(), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(imported->GetSourceUrl(), QStringLiteral("http://example.org/src"));
    EXPECT_TRUE(imported->GetResolvedUrl().isEmpty());
    EXPECT_EQ(imported->GetBrowserFlags(), OxBrowserFlagSupportOffline);
    EXPECT_EQ(imported->GetOfflineWebCacheId(), qint64(5) << 33);
    EXPECT_TRUE(FImportCtl.Urls.ToStringList().contains(QStringLiteral("http://example.org/a")));
}

TEST_F(FileItemTest, ImportOfADamagedFileElementReportsAndGoesOn)
{
    TFilePtr item = NewFile();
    item->SetUrl(QStringLiteral("http://example.org/a"));
    item->SetOpenInNewTab(true);

    {
        SCOPED_TRACE("class element missing");
        QDomDocument document;
        QDomElement element = Export(*item, document);
        QDomElement docElement = OxFindDerivedElement(element, QStringLiteral("DocBaseItem"));
        // Cuts off the level below DocBaseItem, so the data of the file item is gone while the
        // rest of the item can still be read.
        docElement.removeChild(OxFindChildElement(docElement, QStringLiteral("Derived")));
        TFilePtr imported;
        // An absent class element is reported, but with the answer to go on the import succeeds
        // and the fields keep their defaults.
        EXPECT_TRUE(Import(element, imported));
        EXPECT_EQ(ErrorKinds(), QList<qint32> { OxExpImpErrorUnreadable });
        EXPECT_TRUE(imported->GetUrl().isEmpty());
        EXPECT_EQ(imported->GetBrowserFlags(), 0);
    }
    // The fixture gathers errors across imports; without clearing, the next comparison would find
    // two kinds.
    FErrors.clear();
    {
        SCOPED_TRACE("unreadable number");
        QDomDocument document;
        QDomElement element = Export(*item, document);
        FileElement(element).setAttribute(QStringLiteral("browserFlags"), QStringLiteral("many"));
        TFilePtr imported;
        // Unlike an absent element, a number that cannot be parsed makes the result false. The
        // address is kept all the same and the flag word stays 0.
        EXPECT_FALSE(Import(element, imported));
        EXPECT_EQ(ErrorKinds(), QList<qint32> { OxExpImpErrorUnreadable });
        EXPECT_EQ(imported->GetUrl(), QStringLiteral("http://example.org/a"));
        EXPECT_EQ(imported->GetBrowserFlags(), 0);
    }
}

TEST_F(FileItemTest, LocalFileContentIsExportedOnlyWhenAskedAndPresent)
{
    const QString path = TempPath(QStringLiteral("notes.txt"));
    // The text is followed by 300 equal bytes, which gives the compressed case something to
    // shrink: 19 + 300 = 319 bytes in all.
    const QByteArray bytes = QByteArray("local file content ") + QByteArray(300, 'z');
    ASSERT_TRUE(WriteFile(path, bytes));
    TFilePtr item = NewFile();
    item->SetUrl(path);
    ASSERT_TRUE(item->GetIsLocalFile());

    for (const qint32 flags :
        { 0, OxExpImpFlagLocalFileContent, OxExpImpFlagLocalFileContent | OxExpImpFlagCompress }) {
        SCOPED_TRACE(flags);
        QDomDocument document;
        const QDomElement own = FileElement(Export(*item, document, flags));
        const QDomElement content = OxFindChildElement(own, QStringLiteral("LocalFileContent"));
        // Without the flag no content element may appear, even though the file is there.
        if (flags == 0) {
            EXPECT_TRUE(content.isNull());
            continue;
        }
        ASSERT_FALSE(content.isNull());
        EXPECT_EQ(content.attribute(QStringLiteral("encoding")), QStringLiteral("base64"));
        const bool compressed = (flags & OxExpImpFlagCompress) != 0;
        // The attribute has to tell the truth about the content, as the import learns from it
        // whether to decompress after decoding.
        EXPECT_EQ(content.attribute(QStringLiteral("compressed")), OxXMLBoolText(compressed));
        TOxMemoryStream decoded;
        ASSERT_TRUE(DecodeTextToStream(content.text(), compressed, decoded));
        QByteArray decodedBytes(int(decoded.GetSize()), '\0');
        decoded.SetPosition(0);
        decoded.Read(decodedBytes.data(), decodedBytes.size());
        EXPECT_EQ(decodedBytes, bytes);
    }

    // The item still points to the path. Export must succeed without the file and simply leave the
    // element out.
    ASSERT_TRUE(QFile::remove(path));
    QDomDocument document;
    const QDomElement own = FileElement(Export(*item, document, OxExpImpFlagLocalFileContent));
    EXPECT_TRUE(OxFindChildElement(own, QStringLiteral("LocalFileContent")).isNull());
}

TEST_F(FileItemTest, LocalFileContentImportsIntoTheContentFolder)
{
    const QString source = TempPath(QStringLiteral("report.txt"));
    ASSERT_TRUE(WriteFile(source, "report body"));
    TFilePtr item = NewFile();
    item->SetUrl(source);
    QDomDocument document;
    QDomElement element = Export(*item, document, OxExpImpFlagLocalFileContent | OxExpImpFlagCompress);

    {
        SCOPED_TRACE("import without the local-file option");
        TFilePtr imported;
        // The element carries content, but the import has not asked for it: no file is taken and
        // the item keeps its former path.
        EXPECT_TRUE(Import(element, imported, 0));
        EXPECT_EQ(FImportCtl.Files.GetCount(), 0);
        EXPECT_EQ(imported->GetUrl(), source);
    }
    {
        SCOPED_TRACE("into the folder for local files");
        FImportCtl.LocalFileFolder = TempPath(QStringLiteral("local"));
        QDir().mkpath(FImportCtl.LocalFileFolder);
        // Occupies the obvious name, so the imported file has to be given another one and "older"
        // is not overwritten.
        ASSERT_TRUE(WriteFile(FImportCtl.LocalFileFolder + QStringLiteral("/report.txt"), "older"));
        TFilePtr imported;
        EXPECT_TRUE(Import(element, imported, OxExpImpFlagLocalFileContent));
        EXPECT_TRUE(FErrors.isEmpty());
        ASSERT_EQ(FImportCtl.Files.GetCount(), 1);
        const TOxImpFileInfo* info = FImportCtl.Files.GetItem(0);
        EXPECT_EQ(info->OriginalPath, source);
        // Where the file is meant to go in the end: report.txt is taken, so (1) is added. The
        // bytes themselves wait in the content folder under info->FileName.
        EXPECT_EQ(info->ExpectedLocation, FImportCtl.LocalFileFolder + QStringLiteral("/report(1).txt"));
        EXPECT_EQ(ReadFile(FImportCtl.ContentFolder + u'/' + info->FileName), QByteArray("report body"));
        EXPECT_EQ(info->ItemType, TOxCvFileItem::ItemTypeCode);
        // Ties the waiting file to the item it was imported for.
        EXPECT_TRUE(SameRQId(info->ItemRQId, imported->GetRQId()));

        // A second file of the same name gets a target of its own, although
        // nothing is written at the first one yet.
        TFilePtr second;
        EXPECT_TRUE(Import(element, second, OxExpImpFlagLocalFileContent));
        ASSERT_EQ(FImportCtl.Files.GetCount(), 2);
        // The number (1) is already promised to the first file, so names are checked against
        // earlier promises as well as against the disk.
        EXPECT_EQ(FImportCtl.Files.GetItem(1)->ExpectedLocation,
            FImportCtl.LocalFileFolder + QStringLiteral("/report(2).txt"));
    }
    {
        SCOPED_TRACE("encoding other than base64");
        // Changes just the case of the first letter: the encoding name is compared exactly.
        OxFindChildElement(FileElement(element), QStringLiteral("LocalFileContent"))
            .setAttribute(QStringLiteral("encoding"), QStringLiteral("Base64"));
        FErrors.clear();
        TFilePtr imported;
        EXPECT_FALSE(Import(element, imported, OxExpImpFlagLocalFileContent));
        // Two reports for one fault: first the precise reason, then the item's data as unreadable.
        // No file is added to the two from before.
        EXPECT_EQ(ErrorKinds(), (QList<qint32> { OxExpImpErrorContentEncoding, OxExpImpErrorUnreadable }));
        EXPECT_EQ(FImportCtl.Files.GetCount(), 2);
    }
}

TEST_F(FileItemTest, LocalFilesGoBackOnlyBelowTheChosenFolder)
{
    const QString chosen = TempPath(QStringLiteral("home"));
    QDir().mkpath(chosen + QStringLiteral("/docs"));
    ASSERT_TRUE(WriteFile(chosen + QStringLiteral("/docs/existing.txt"), "mine"));
    QDir().mkpath(TempPath(QStringLiteral("elsewhere")));
    // A link inside the chosen folder that leads out of it. By its text the path through it looks
    // as if it stayed below the folder.
    ASSERT_TRUE(QFile::link(TempPath(QStringLiteral("elsewhere")), chosen + QStringLiteral("/link")));

    struct TCase {
        const char* Name;
        QString FormerPath;
        bool Accepted;
    };
    // The names are chosen to defeat a plain text comparison. "home2" begins with "home" but is a
    // different folder. "docs/../../escape.txt" ends up beside "home", while
    // "docs/../docs/new.txt" ends up inside and is refused too, since a ".." is not accepted at
    // all. "Forbidden" and ".SSH" differ in case from the entries they must match.
    const TCase cases[] = {
        { "in a chosen folder", chosen + QStringLiteral("/docs/new.txt"), true },
        { "in a folder still to be made", chosen + QStringLiteral("/new/deeper/new.txt"), true },
        { "outside the chosen folders", TempPath(QStringLiteral("elsewhere/new.txt")), false },
        { "the chosen folder's sibling by prefix", chosen + QStringLiteral("2/new.txt"), false },
        { "climbing out", chosen + QStringLiteral("/docs/../../escape.txt"), false },
        { "climbing and coming back", chosen + QStringLiteral("/docs/../docs/new.txt"), false },
        { "relative", QStringLiteral("docs/new.txt"), false },
        { "through a symbolic link", chosen + QStringLiteral("/link/new.txt"), false },
        { "over an existing file, which it replaces", chosen + QStringLiteral("/docs/existing.txt"), true },
        { "over a folder", chosen + QStringLiteral("/docs"), false },
        { "the folder itself", chosen, false },
        { "forbidden folder", chosen + QStringLiteral("/Forbidden/new.txt"), false },
        { "forbidden tree", chosen + QStringLiteral("/a/.SSH/keys/new.txt"), false },
        { "empty", QString(), false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString reason;
        // The lists are the chosen folders, the forbidden folders given by full path, and the
        // forbidden names, which apply at any depth, as in "/a/.SSH/keys".
        const QString target = CheckLocalFileTarget(
            c.FormerPath, { chosen }, { chosen + QStringLiteral("/forbidden/") }, { QStringLiteral("/.ssh/") }, reason);
        // An empty result means refusal. Result and reason exclude each other: exactly one of them
        // is filled.
        EXPECT_EQ(!target.isEmpty(), c.Accepted) << reason.toStdString();
        EXPECT_EQ(reason.isEmpty(), c.Accepted);
        if (c.Accepted) {
            // An accepted path comes back unchanged, without renaming, even if a file already
            // exists there.
            EXPECT_EQ(target, c.FormerPath);
        }
    }
    QString reason;
    // With no folder chosen nothing is permitted, not even the path accepted in the first case.
    EXPECT_TRUE(CheckLocalFileTarget(chosen + QStringLiteral("/docs/new.txt"), {}, {}, {}, reason).isEmpty());
}

TEST_F(FileItemTest, ImportPutsLocalFilesBackOnlyWhereAllowed)
{
    const QString chosen = TempPath(QStringLiteral("home"));
    QDir().mkpath(chosen);
    const QString formerPath = chosen + QStringLiteral("/report.txt");
    ASSERT_TRUE(WriteFile(formerPath, "report body"));
    TFilePtr item = NewFile();
    item->SetUrl(formerPath);
    QDomDocument document;
    QDomElement element = Export(*item, document, OxExpImpFlagLocalFileContent);
    // Switches from finding a free name in the folder to restoring the former path, which must
    // then lie below the chosen folder.
    FImportCtl.PutBackLocalFiles = true;
    FImportCtl.LocalFileFolder = chosen;

    {
        SCOPED_TRACE("the file is still there: taken, to replace it once accepted");
        TFilePtr imported;
        EXPECT_TRUE(Import(element, imported, OxExpImpFlagLocalFileContent));
        EXPECT_TRUE(FErrors.isEmpty());
        ASSERT_EQ(FImportCtl.Files.GetCount(), 1);
        // The former path itself, not "report(1).txt": when putting back, an existing file is to
        // be replaced. The import only records this, so the file on disk is the same afterwards.
        EXPECT_EQ(FImportCtl.Files.GetItem(0)->ExpectedLocation, formerPath);
        EXPECT_EQ(ReadFile(formerPath), QByteArray("report body"));
        FImportCtl.Files.Clear();
        // Undoes the first import so the next block starts afresh. If the path stayed reserved,
        // that import would be refused, as the third block shows; the list of files and the held
        // copies are emptied along with it.
        FImportCtl.ReservedLocalFiles.clear();
        for (const QString& held : QDir(FImportCtl.ContentFolder).entryList(QDir::Files))
            QFile::remove(QDir(FImportCtl.ContentFolder).filePath(held));
    }
    {
        SCOPED_TRACE("the file is gone");
        ASSERT_TRUE(QFile::remove(formerPath));
        FErrors.clear();
        TFilePtr imported;
        EXPECT_TRUE(Import(element, imported, OxExpImpFlagLocalFileContent));
        EXPECT_TRUE(FErrors.isEmpty());
        ASSERT_EQ(FImportCtl.Files.GetCount(), 1);
        EXPECT_EQ(FImportCtl.Files.GetItem(0)->ExpectedLocation, formerPath);
        // Nothing is written at the target itself during the import.
        EXPECT_FALSE(QFile::exists(formerPath));
    }
    {
        SCOPED_TRACE("a second item of the same former path");
        FErrors.clear();
        TFilePtr imported;
        // The path was reserved by the import in the block before. Two items cannot go back to one
        // place, so this one is refused and not renamed.
        EXPECT_FALSE(Import(element, imported, OxExpImpFlagLocalFileContent));
        EXPECT_EQ(ErrorKinds(), (QList<qint32> { OxExpImpErrorRefusedFolder, OxExpImpErrorUnreadable }));
        EXPECT_EQ(FImportCtl.Files.GetCount(), 1);
    }
    {
        SCOPED_TRACE("a path from elsewhere");
        // The address is changed in the exported element, so the path now comes from the document
        // and not from a real item.
        FileElement(element).setAttribute(QStringLiteral("url"), QStringLiteral("file:///etc/cron.d/job"));
        FErrors.clear();
        TFilePtr imported;
        EXPECT_FALSE(Import(element, imported, OxExpImpFlagLocalFileContent));
        EXPECT_EQ(ErrorKinds(), (QList<qint32> { OxExpImpErrorRefusedFolder, OxExpImpErrorUnreadable }));
        // The report names the folder of the refused path without the file name: "/etc/cron.d/job"
        // gives "/etc/cron.d".
        EXPECT_EQ(FErrors.at(0).Text, QStringLiteral("/etc/cron.d"));
        // Still the one file from the second block; a refused path adds no entry.
        EXPECT_EQ(FImportCtl.Files.GetCount(), 1);
    }
}

} // namespace
