/*
 * Checks how items that describe a local or a server repository keep their fields in memory, in
 * the stored rows, in a stream and in exported XML. The tests run on a repository fixture that is
 * built anew for each test, and reach storage in two ways: through an item's setters followed by
 * Commit, or by writing rows straight through the agent. Item fields are loaded lazily, so several
 * tests depend on whether a getter has already run. XML tests write an item into an element, read
 * that element into a new item and look at the errors gathered on the way.
 */
#include "OxPlatformRegistry.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCryptService.h"
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QDomDocument>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;

// Holds a letter outside ASCII and a space, so a lossy text conversion before encryption or after
// decryption would break the comparisons. Tests that look for leaked plain text search for its
// ASCII beginning, "s3cr".
const QString Password = QStringLiteral("s3cr\u00e9t pass");

// Runs the call and passes only if it throws EOxRepositoryException with exactly this code and
// message. An exception of another type is not caught here and fails the test through the test
// framework.
void ExpectRepositoryError(const std::function<void()>& call, int code, const QString& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message.toStdString();
    } catch (const EOxRepositoryException& e) {
        // Both checks are non-fatal, so a wrong code does not hide a wrong message.
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}

// Keeps the two parts of an import error that the tests compare; the handler in the fixture drops
// the rest.
struct TReportedError {
    qint32 Kind;
    QString Text;
};

// Gives each test its own repository, registry folder and export and import settings, so a flag or
// an error left by one test can't reach the next.
class OxUCvRepositoryItems : public testing::Test {
protected:
    OxUCvRepositoryItems()
    {
        // The folder class is registered beside the repository classes because some tests also
        // create items of type 0.
        RegisterCvFolderItemClass();
        RegisterCvRepositoryItemClasses();
        Repo = std::make_unique<TOxMemRepositoryFixture>();
        Export.ItemsElement = Document.createElement(QStringLiteral("Items"));
        Export.HoldingElement = Document.createElement(QStringLiteral("Holding"));
        Export.EmbeddingElement = Document.createElement(QStringLiteral("Embedding"));
        // Records the error and answers "go on", so that reading continues and a test can examine
        // both the report and the item that results. The lambda captures the fixture, whose Errors
        // list it appends to.
        Import.OnError = [this](qint32 kind, const std::exception*, const QDomNode&, const QString& text, qint32,
                             TOxExpImpControlObject&) {
            Errors.append({ kind, text });
            return OxExpImpAnswerGoOn;
        };
    }

    // Adds a local item below the root. The cast yields null if the repository made another class,
    // and callers use the result without testing it.
    std::shared_ptr<TOxCvLocalRepositoryItem> NewLocal()
    {
        return std::dynamic_pointer_cast<TOxCvLocalRepositoryItem>(
            Repo->NewChild(Repo->Root(), TOxCvLocalRepositoryItem::ItemTypeCode, QStringLiteral("Archive")));
    }

    std::shared_ptr<TOxCvServerRepositoryItem> NewServer(const QString& caption = QStringLiteral("Team"))
    {
        return std::dynamic_pointer_cast<TOxCvServerRepositoryItem>(
            Repo->NewChild(Repo->Root(), TOxCvServerRepositoryItem::ItemTypeCode, caption));
    }

    // Sets the connection fields to values that differ from the defaults, so a field lost on a
    // round trip shows up. Enabled is not set here and stays at its default, true, which the
    // import test relies on.
    std::shared_ptr<TOxCvServerRepositoryItem> FilledServer()
    {
        auto server = NewServer(QStringLiteral("Research"));
        server->SetHostName(QStringLiteral("repo.example.org"));
        server->SetPort(7345);
        server->SetUserName(QStringLiteral("alice"));
        server->SetPassword(Password);
        server->SetAuthenticationMethod(QStringLiteral("QuilmarAP"));
        server->SetDatabaseName(QStringLiteral("research"));
        server->SetEncryptTransmission(OxEncryptTransmission);
        server->SetConnectTimeout(15000);
        server->SetReadTimeout(60000);
        server->SetLocalWorkDirectory(QStringLiteral("/home/alice/work"));
        return server;
    }

    // The stored rows of a server repository item whose flags are given.
    QString StoreServerRows(qint32 flags)
    {
        // Writes the rows through the agent instead of an item, which allows flag values that
        // SetEncryptTransmission would not produce, such as 3. Both rows must carry the same id:
        // the item row makes the item known, the server row holds the fields that are loaded
        // later.
        TOxCvItemRec item;
        item.Id = NewGUIDString();
        item.ItemType = TOxCvServerRepositoryItem::ItemTypeCode;
        item.ImageIndex = -1;
        Repo->Agent->WriteItemRec(Repo->Session(), item);
        TOxCvServerRepositoryItemRec rec;
        rec.Id = item.Id;
        rec.SvrReposFlags = flags;
        rec.Enabled = true;
        Repo->Agent->WriteServerRepositoryRec(Repo->Session(), rec);
        return item.Id;
    }

    // Writes the item into a new CvItem element and returns that element. The element for the
    // item's own class, which WriteXML hands back through its second argument, goes to
    // classElement if the caller wants it.
    QDomElement WriteElement(IOxCvItem& item, QDomElement* classElement = nullptr)
    {
        QDomElement element = Document.createElement(QStringLiteral("CvItem"));
        QDomElement out;
        // EXPECT is needed here because ASSERT returns without a value and would not compile in a
        // function that returns one.
        EXPECT_TRUE(item.WriteXML(element, out, &Export, false));
        if (classElement != nullptr)
            *classElement = out;
        return element;
    }

    // A new item of the element's class read from it, as the importer makes it.
    TItemPtr ReadElement(quint8 itemType, QDomElement element)
    {
        const TItemPtr item = Repo->Context->CreateItem(Repo->InfoSvcs.get(), itemType);
        // The id and the notice of a new item come before the read. The import test later commits
        // and finds the rows by this id.
        item->SetId(NewGUIDString());
        item->NotifyChanged(OxChangeKindNew, true);
        QDomElement out;
        EXPECT_TRUE(item->ReadXML(element, out, &Import));
        return item;
    }

    QDomElement ParseElement(const QString& xml)
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(xml));
        // The fixture keeps a handle on the document, so the tree of the returned element outlives
        // this function. The next call replaces it, so use an element before parsing another one.
        Parsed = document;
        return document.documentElement();
    }

    // Declaration order matters from here on. FRegistry takes its path from FFolder, and both
    // exist before the constructor body creates Repo. Destruction runs the other way: the
    // repository goes first, then the environment setting, then the folder.
    QTemporaryDir FFolder;
    TOxScopedEnvironment FRegistry { TRegistry::RootEnvironmentVariable, FFolder.filePath(QStringLiteral("registry")) };
    std::unique_ptr<TOxMemRepositoryFixture> Repo;
    QDomDocument Document;
    QDomDocument Parsed;
    TOxExportControlObject Export;
    TOxImportControlObject Import;
    // Grows with each reported import error. Tests that read several elements clear it before each
    // one.
    QList<TReportedError> Errors;
};

// Covers the defaults of items built without a repository: enabled, with empty texts and zero
// numbers.
TEST_F(OxUCvRepositoryItems, NewItemsAreEnabledAndEmpty)
{
    TOxCvLocalRepositoryItem local(nullptr, nullptr);
    EXPECT_FALSE(local.IsLoaded());
    EXPECT_FALSE(local.IsModified());
    // Getters load the fields on first use, and these items have no repository to load from.
    // Marking them as loaded first makes the getters answer from memory.
    local.SetLoaded(true);
    EXPECT_EQ(local.GetItemType(), 13);
    EXPECT_EQ(local.GetRepositoryKind(), OxRepositoryKindLocal);
    EXPECT_EQ(local.GetXMLTagName(), QStringLiteral("LocalRepositoryItem"));
    EXPECT_EQ(local.GetDisplayImageIndex(), 36);
    EXPECT_TRUE(local.GetEnabled());
    EXPECT_TRUE(local.GetDBDirectory().isEmpty());
    EXPECT_TRUE(local.GetTmpDirectory().isEmpty());
    EXPECT_TRUE(local.GetLocalWorkDirectory().isEmpty());

    TOxCvServerRepositoryItem server(nullptr, nullptr);
    server.SetLoaded(true);
    EXPECT_EQ(server.GetItemType(), 14);
    EXPECT_EQ(server.GetRepositoryKind(), OxRepositoryKindServer);
    EXPECT_EQ(server.GetXMLTagName(), QStringLiteral("ServerRepositoryItem"));
    EXPECT_EQ(server.GetDisplayImageIndex(), 37);
    EXPECT_TRUE(server.GetEnabled());
    EXPECT_EQ(server.GetPort(), 0);
    EXPECT_TRUE(server.GetPassword().isEmpty());
    EXPECT_EQ(server.GetEncryptTransmission(), 0);
}

// Callers find out the kind of an item by casting to an interface, so each class must answer to
// the common interface and its own, and refuse that of the other kind.
TEST_F(OxUCvRepositoryItems, KindInterfacesAnswerForTheirKindOnly)
{
    const TItemPtr local = Repo->Context->CreateItem(Repo->InfoSvcs.get(), 13);
    const TItemPtr server = Repo->Context->CreateItem(Repo->InfoSvcs.get(), 14);
    ASSERT_TRUE(std::dynamic_pointer_cast<IOxCvRepositoryItem>(local));
    ASSERT_TRUE(std::dynamic_pointer_cast<IOxCvRepositoryItem>(server));
    // A dynamic_cast to void* gives the address of the complete object. Equal addresses show that
    // the interface belongs to the item itself and not to a separate helper object.
    EXPECT_EQ(dynamic_cast<void*>(std::dynamic_pointer_cast<IOxCvRepositoryItem>(server).get()),
        dynamic_cast<void*>(server.get()));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(local));
    EXPECT_FALSE(std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(local));
    EXPECT_TRUE(std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(server));
    EXPECT_FALSE(std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(server));
    // Type 0 is a folder, which must not pass as a repository item.
    EXPECT_FALSE(std::dynamic_pointer_cast<IOxCvRepositoryItem>(Repo->Context->CreateItem(Repo->InfoSvcs.get(), 0)));
}

// A setter given the current value must leave the modified flag, the time stamp and the list of
// pending updates alone; a differing value must touch all three.
TEST_F(OxUCvRepositoryItems, SettersChangeOnlyWhatDiffers)
{
    auto server = NewServer();
    Repo->Commit();
    // A fixed stamp gives the later checks something to compare with. The commit after it clears
    // the modified flag that the preparation may have set, and the ASSERT confirms this before the
    // real test starts.
    const TOxDateTime stamped(40000.0);
    server->SetLastModified(stamped);
    Repo->Commit();
    ASSERT_FALSE(server->IsModified());

    // These are the defaults of a new server item, with a null QString standing for an empty text.
    // They run one after another and are checked together afterwards.
    const std::vector<std::function<void()>> sameValues {
        [&] { server->SetHostName(QString()); },
        [&] { server->SetPort(0); },
        [&] { server->SetUserName(QString()); },
        [&] { server->SetPassword(QString()); },
        [&] { server->SetAuthenticationMethod(QString()); },
        [&] { server->SetDatabaseName(QString()); },
        [&] { server->SetEncryptTransmission(0); },
        [&] { server->SetConnectTimeout(0); },
        [&] { server->SetReadTimeout(0); },
        [&] { server->SetLocalWorkDirectory(QString()); },
        [&] { server->SetEnabled(true); },
    };
    for (const auto& set : sameValues)
        set();
    EXPECT_FALSE(server->IsModified());
    EXPECT_EQ(server->GetLastModified(), stamped);
    EXPECT_EQ(Repo->InfoSvcs->GetPendingUpdates(Repo->Session()).size(), 0);

    // The port goes from 0 to 7345. The item was committed before, so the single pending update
    // must be of the modified kind and not of the new kind.
    server->SetPort(7345);
    EXPECT_TRUE(server->IsModified());
    EXPECT_GT(server->GetLastModified().Value(), stamped.Value());
    const QList<TOxISPendingUpdateInfo> pending = Repo->InfoSvcs->GetPendingUpdates(Repo->Session());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].UpdateKind, OxChangeKindModified);
    Repo->Commit();
    TOxCvServerRepositoryItemRec rec;
    // Reads the row through the agent, so the check sees what was stored and not what the item
    // still holds in memory.
    ASSERT_TRUE(Repo->Agent->ReadServerRepositoryRec(Repo->Session(), server->GetId(), rec));
    EXPECT_EQ(rec.Port, 7345);
    EXPECT_FALSE(server->IsModified());
}

// The item holds and stores the encrypted text; GetPassword decrypts it on request.
TEST_F(OxUCvRepositoryItems, PasswordIsKeptOnlyEncrypted)
{
    auto server = NewServer();
    server->SetPassword(Password);
    const QString stored = server->GetEncryptedPassword();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cr")));
    EXPECT_EQ(DecryptFieldValue(stored), Password);
    EXPECT_EQ(server->GetPassword(), Password);

    // The same password again changes nothing, not even the stored text.
    const TOxDateTime before = server->GetLastModified();
    Repo->Commit();
    server->SetPassword(Password);
    // Encrypting the same password twice gives different texts, as the clone test shows. An
    // unchanged text therefore means that the setter compared the passwords themselves and did not
    // encrypt again.
    EXPECT_EQ(server->GetEncryptedPassword(), stored);
    EXPECT_EQ(server->GetLastModified(), before);
    EXPECT_FALSE(server->IsModified());

    Repo->Commit();
    TOxCvServerRepositoryItemRec rec;
    ASSERT_TRUE(Repo->Agent->ReadServerRepositoryRec(Repo->Session(), server->GetId(), rec));
    EXPECT_EQ(rec.EncryptedPassword, stored);

    // An empty password is kept as an empty text, not as the encrypted form of nothing, so "no
    // password" can be seen without decrypting.
    server->SetPassword(QString());
    EXPECT_TRUE(server->GetEncryptedPassword().isEmpty());
    EXPECT_TRUE(server->GetPassword().isEmpty());
}

// A stored text that can't be decrypted makes the getter throw, yet the user must still be able to
// enter a new password.
TEST_F(OxUCvRepositoryItems, UndecryptablePasswordFailsButCanBeReplaced)
{
    TOxCvItemRec item;
    item.Id = StoreServerRows(0);
    TOxCvServerRepositoryItemRec rec;
    ASSERT_TRUE(Repo->Agent->ReadServerRepositoryRec(Repo->Session(), item.Id, rec));
    // The row is changed before the item is fetched, so its first load already finds the text that
    // fails to decrypt.
    rec.EncryptedPassword = QStringLiteral("c2hvcnQ=");
    Repo->Agent->WriteServerRepositoryRec(Repo->Session(), rec);

    const auto server = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(Repo->GetItem(item.Id));
    ASSERT_TRUE(server);
    EXPECT_THROW(server->GetPassword(), EOxCryptServiceException);
    // The setter has to cope with the old text that the getter has just failed on; an exception
    // let through here would leave the item stuck with it.
    server->SetPassword(Password);
    EXPECT_EQ(server->GetPassword(), Password);
}

// The mode sits in the two low bits of the flags, and the value 3 there reads as mode 0. Setting a
// mode replaces those two bits and leaves higher ones such as 0x100 as they are.
TEST_F(OxUCvRepositoryItems, EncryptionModeUsesTheTwoLowBitsAndKeepsTheOthers)
{
    struct TCase {
        qint32 Flags;
        qint32 Mode;
        qint32 NewMode;
        qint32 NewFlags;
    };
    // With 0x103 the low bits are 3, so the mode reads 0: setting 1 gives 0x101, while setting 0
    // matches the mode already read and leaves 0x103 untouched. With 0x102, the unknown mode 7 is
    // taken as 0 and not cut down to 3, which gives 0x100.
    const TCase cases[] = {
        { 0, 0, 1, 1 },
        { 1, 1, 2, 2 },
        { 2, 2, 0, 0 },
        { 3, 0, 1, 1 },
        { 0x103, 0, 1, 0x101 },
        { 0x103, 0, 0, 0x103 },
        { 0x102, 2, 7, 0x100 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Flags);
        auto server = std::dynamic_pointer_cast<TOxCvServerRepositoryItem>(Repo->GetItem(StoreServerRows(c.Flags)));
        ASSERT_TRUE(server);
        EXPECT_EQ(server->GetEncryptTransmission(), c.Mode);
        server->SetEncryptTransmission(c.NewMode);
        EXPECT_EQ(server->GetSvrReposFlags(), c.NewFlags);
        // The item counts as modified exactly when the flags differ, so rewriting the mode that is
        // already read must not mark it.
        EXPECT_EQ(server->IsModified(), c.NewFlags != c.Flags);
    }
}

TEST_F(OxUCvRepositoryItems, StoredItemsLoadInAnotherSession)
{
    auto local = NewLocal();
    local->SetDBDirectory(QStringLiteral("/data/archive"));
    local->SetTmpDirectory(QStringLiteral("/tmp/archive"));
    local->SetLocalWorkDirectory(QStringLiteral("/home/alice/archive"));
    // The default is true, so only false can show that the value was really stored and loaded.
    local->SetEnabled(false);
    auto server = FilledServer();
    Repo->Commit();

    // A second context has a session of its own, so its items come from the stored rows and not
    // from the objects changed above.
    TOxAllRepositoriesContext& context = Repo->NewContext();
    const qint32 session = context.GetSessionHandle(Repo->InfoSvcs.get());
    const auto readLocal
        = std::dynamic_pointer_cast<TOxCvLocalRepositoryItem>(Repo->InfoSvcs->GetItem(session, local->GetId()));
    ASSERT_TRUE(readLocal);
    // Fetching an item does not load its repository fields. The first getter does, and that load
    // must not count as a modification.
    EXPECT_FALSE(readLocal->IsLoaded());
    EXPECT_EQ(readLocal->GetDBDirectory(), QStringLiteral("/data/archive"));
    EXPECT_TRUE(readLocal->IsLoaded());
    EXPECT_FALSE(readLocal->IsModified());
    EXPECT_EQ(readLocal->GetTmpDirectory(), QStringLiteral("/tmp/archive"));
    EXPECT_EQ(readLocal->GetLocalWorkDirectory(), QStringLiteral("/home/alice/archive"));
    EXPECT_FALSE(readLocal->GetEnabled());

    const auto readServer
        = std::dynamic_pointer_cast<TOxCvServerRepositoryItem>(Repo->InfoSvcs->GetItem(session, server->GetId()));
    ASSERT_TRUE(readServer);
    EXPECT_EQ(readServer->GetHostName(), QStringLiteral("repo.example.org"));
    EXPECT_EQ(readServer->GetPort(), 7345);
    EXPECT_EQ(readServer->GetUserName(), QStringLiteral("alice"));
    // The encrypted text must come back letter for letter; encrypting again on the way would
    // change it.
    EXPECT_EQ(readServer->GetEncryptedPassword(), server->GetEncryptedPassword());
    EXPECT_EQ(readServer->GetPassword(), Password);
    EXPECT_EQ(readServer->GetAuthenticationMethod(), QStringLiteral("QuilmarAP"));
    EXPECT_EQ(readServer->GetDatabaseName(), QStringLiteral("research"));
    EXPECT_EQ(readServer->GetEncryptTransmission(), OxEncryptTransmission);
    EXPECT_EQ(readServer->GetConnectTimeout(), 15000);
    EXPECT_EQ(readServer->GetReadTimeout(), 60000);
    EXPECT_EQ(readServer->GetLocalWorkDirectory(), QStringLiteral("/home/alice/work"));
    EXPECT_TRUE(readServer->GetEnabled());
}

// Only the general item row is written here, without the row of the kind. GetItem therefore
// succeeds, and the error comes from the first getter, with the id in place of %1.
TEST_F(OxUCvRepositoryItems, MissingRowsAreNotFound)
{
    struct TCase {
        quint8 ItemType;
        QString Message;
    };
    const TCase cases[] = {
        { 13, QStringLiteral("Error loading local repository item from repository. Not Found. Id=\"%1\"") },
        { 14, QStringLiteral("Error loading server repository item from repository. Not Found. Id=\"%1\"") },
    };
    for (const TCase& c : cases) {
        TOxCvItemRec item;
        item.Id = NewGUIDString();
        item.ItemType = c.ItemType;
        Repo->Agent->WriteItemRec(Repo->Session(), item);
        const auto read = std::dynamic_pointer_cast<IOxCvRepositoryItem>(Repo->GetItem(item.Id));
        ASSERT_TRUE(read);
        ExpectRepositoryError([&] { read->GetEnabled(); }, reNotFound, c.Message.arg(item.Id));
        // A failed load must not leave the item marked as loaded, or its defaults would pass for
        // stored values.
        EXPECT_FALSE(std::dynamic_pointer_cast<IOxCvItem>(read)->IsLoaded());
    }
}

// A part never read must not be written over the stored one.
TEST_F(OxUCvRepositoryItems, ForcedStoreKeepsARepositoryPartItNeverRead)
{
    auto server = FilledServer();
    Repo->Commit();
    TOxAllRepositoriesContext& context = Repo->NewContext();
    const TItemPtr read = Repo->InfoSvcs->GetItem(context.GetSessionHandle(Repo->InfoSvcs.get()), server->GetId());
    // No getter has run on this item, so its server fields still hold defaults. A forced store
    // that wrote them would replace the host name and password in the row with empty texts.
    read->Store(true);
    TOxCvServerRepositoryItemRec rec;
    ASSERT_TRUE(Repo->Agent->ReadServerRepositoryRec(Repo->Session(), server->GetId(), rec));
    EXPECT_EQ(rec.HostName, QStringLiteral("repo.example.org"));
    EXPECT_EQ(rec.EncryptedPassword, server->GetEncryptedPassword());
}

// Two items of different kinds share one stream, so each must read back exactly as much as it
// wrote.
TEST_F(OxUCvRepositoryItems, StreamFormKeepsTheEncryptedPasswordText)
{
    auto server = FilledServer();
    auto local = NewLocal();
    local->SetDBDirectory(QStringLiteral("/data/archive"));
    local->SetEnabled(false);

    TOxMemoryStream stream;
    server->WriteToStream(stream);
    local->WriteToStream(stream);
    stream.SetPosition(0);
    TOxCvServerRepositoryItem serverCopy(nullptr, nullptr);
    // The reading order must match the writing order: server first, then local. If the first read
    // took too much or too little, the second would start at the wrong place.
    serverCopy.ReadFromStream(stream);
    TOxCvLocalRepositoryItem localCopy(nullptr, nullptr);
    localCopy.ReadFromStream(stream);
    // Position equal to size means that nothing was left over.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    EXPECT_TRUE(serverCopy.IsLoaded());
    // Data from a stream is not yet in a repository, so the copies are loaded and modified at
    // once.
    EXPECT_TRUE(serverCopy.IsModified());
    EXPECT_EQ(serverCopy.GetId(), server->GetId());
    EXPECT_EQ(serverCopy.GetEncryptedPassword(), server->GetEncryptedPassword());
    EXPECT_EQ(serverCopy.GetHostName(), server->GetHostName());
    EXPECT_EQ(serverCopy.GetPort(), 7345);
    EXPECT_EQ(serverCopy.GetUserName(), QStringLiteral("alice"));
    EXPECT_EQ(serverCopy.GetSvrReposFlags(), 1);
    EXPECT_EQ(serverCopy.GetReadTimeout(), 60000);
    EXPECT_EQ(serverCopy.GetLocalWorkDirectory(), QStringLiteral("/home/alice/work"));
    EXPECT_TRUE(serverCopy.GetEnabled());
    EXPECT_EQ(localCopy.GetDBDirectory(), QStringLiteral("/data/archive"));
    EXPECT_FALSE(localCopy.GetEnabled());
    EXPECT_TRUE(localCopy.IsModified());
}

TEST_F(OxUCvRepositoryItems, CloneEncryptsThePasswordAnewAndCopiesOnlyTheMode)
{
    // 0x204 lies outside the two mode bits. The clone must carry the mode alone, so these bits
    // have to be gone from its flags.
    const QString id = StoreServerRows(0x204 | OxEncryptTransmissionMode2);
    const auto source = std::dynamic_pointer_cast<TOxCvServerRepositoryItem>(Repo->GetItem(id));
    source->SetPassword(Password);
    source->SetHostName(QStringLiteral("repo.example.org"));

    const auto clone = std::dynamic_pointer_cast<TOxCvServerRepositoryItem>(source->Clone(QString()));
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetId(), id);
    EXPECT_TRUE(clone->IsModified());
    EXPECT_EQ(clone->GetPassword(), Password);
    // The passwords are equal but the encrypted texts differ, so the clone encrypted the password
    // itself and did not take over the source's text.
    EXPECT_NE(clone->GetEncryptedPassword(), source->GetEncryptedPassword());
    EXPECT_EQ(clone->GetSvrReposFlags(), OxEncryptTransmissionMode2);
    EXPECT_EQ(clone->GetHostName(), QStringLiteral("repo.example.org"));
    EXPECT_TRUE(clone->GetEnabled());
    Repo->Commit();
    TOxCvServerRepositoryItemRec rec;
    ASSERT_TRUE(Repo->Agent->ReadServerRepositoryRec(Repo->Session(), clone->GetId(), rec));
    EXPECT_EQ(rec.EncryptedPassword, clone->GetEncryptedPassword());
}

// Copying needs a source of the same kind. Both directions must throw and leave the target's
// fields as they were.
TEST_F(OxUCvRepositoryItems, CopyFromTheOtherKindIsRefused)
{
    auto local = NewLocal();
    local->SetDBDirectory(QStringLiteral("/data/archive"));
    auto server = FilledServer();
    ExpectRepositoryError([&] { local->CopyFields(*server, NewGUIDString()); }, reNotFound,
        QStringLiteral("Error copying Item Local Repository. Source is invalid."));
    ExpectRepositoryError([&] { server->CopyFields(*local, NewGUIDString()); }, reNotFound,
        QStringLiteral("Error copying Item Server Repository. Source is invalid."));
    EXPECT_EQ(local->GetDBDirectory(), QStringLiteral("/data/archive"));
    EXPECT_EQ(server->GetHostName(), QStringLiteral("repo.example.org"));
}

// Empty texts are left out of the XML, so a new item has a single attribute. The class element
// sits inside a Derived element below CvItem.
TEST_F(OxUCvRepositoryItems, NewLocalItemWritesOnlyEnabled)
{
    auto local = NewLocal();
    QDomElement classElement;
    const QDomElement element = WriteElement(*local, &classElement);
    EXPECT_EQ(element.attribute(QStringLiteral("itemType")), QStringLiteral("13"));
    EXPECT_EQ(classElement.tagName(), QStringLiteral("LocalRepositoryItem"));
    EXPECT_EQ(classElement.parentNode().toElement().tagName(), QStringLiteral("Derived"));
    EXPECT_EQ(classElement.attributes().count(), 1);
    EXPECT_EQ(classElement.attribute(QStringLiteral("enabled")), QStringLiteral("True"));

    local->SetDBDirectory(QStringLiteral("/data/archive"));
    local->SetTmpDirectory(QStringLiteral("/tmp/archive"));
    local->SetLocalWorkDirectory(QStringLiteral("/home/alice/archive"));
    local->SetEnabled(false);
    WriteElement(*local, &classElement);
    EXPECT_EQ(classElement.attribute(QStringLiteral("dBDirectory")), QStringLiteral("/data/archive"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("tmpDirectory")), QStringLiteral("/tmp/archive"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("localWorkDirectory")), QStringLiteral("/home/alice/archive"));
    // False is written by leaving the attribute out, so a missing "enabled" stands for a disabled
    // item.
    EXPECT_FALSE(classElement.hasAttribute(QStringLiteral("enabled")));
}

// The port is written even when it is 0, because the import reports an element without one. Other
// fields appear only when they are set.
TEST_F(OxUCvRepositoryItems, ServerItemWritesPortAlwaysAndNeverItsCredentials)
{
    auto server = NewServer();
    QDomElement classElement;
    WriteElement(*server, &classElement);
    EXPECT_EQ(classElement.tagName(), QStringLiteral("ServerRepositoryItem"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("port")), QStringLiteral("0"));
    for (const char* name :
        { "hostName", "databaseName", "svrReposFlags", "connectTimeout", "readTimeout", "localWorkDirectory" })
        EXPECT_FALSE(classElement.hasAttribute(QLatin1String(name))) << name;

    server = FilledServer();
    const QDomElement element = WriteElement(*server, &classElement);
    EXPECT_EQ(classElement.attribute(QStringLiteral("hostName")), QStringLiteral("repo.example.org"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("port")), QStringLiteral("7345"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("databaseName")), QStringLiteral("research"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("svrReposFlags")), QStringLiteral("1"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("connectTimeout")), QStringLiteral("15000"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("readTimeout")), QStringLiteral("60000"));
    EXPECT_EQ(classElement.attribute(QStringLiteral("enabled")), QStringLiteral("True"));
    QString text;
    QTextStream out(&text);
    // The whole element is turned into text, so a credential would be found in whatever attribute
    // or child it was written.
    element.save(out, 0);
    // The closing quote matters: the work directory /home/alice/work rightly contains the name,
    // while an attribute holding just the user name would end in alice".
    EXPECT_FALSE(text.contains(QStringLiteral("alice\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr")));
    EXPECT_FALSE(text.contains(server->GetEncryptedPassword()));
    EXPECT_FALSE(text.contains(QStringLiteral("QuilmarAP")));
}

// An imported file must not make the program open a folder or reach a host
// at its next start, nor keep credentials for a host the file chose.
TEST_F(OxUCvRepositoryItems, ImportedItemsArriveDisabledWithoutCredentials)
{
    auto server = FilledServer();
    auto local = NewLocal();
    local->SetDBDirectory(QStringLiteral("/data/archive"));
    // Both items are enabled, so their elements say enabled="True". The new items must come out
    // disabled in spite of that.
    const QDomElement serverElement = WriteElement(*server);
    const QDomElement localElement = WriteElement(*local);

    const auto importedServer = std::dynamic_pointer_cast<TOxCvServerRepositoryItem>(ReadElement(14, serverElement));
    ASSERT_TRUE(importedServer);
    EXPECT_TRUE(importedServer->IsLoaded());
    EXPECT_TRUE(importedServer->IsModified());
    EXPECT_FALSE(importedServer->GetEnabled());
    EXPECT_EQ(importedServer->GetHostName(), QStringLiteral("repo.example.org"));
    EXPECT_EQ(importedServer->GetPort(), 7345);
    EXPECT_EQ(importedServer->GetDatabaseName(), QStringLiteral("research"));
    EXPECT_EQ(importedServer->GetSvrReposFlags(), 1);
    EXPECT_EQ(importedServer->GetConnectTimeout(), 15000);
    EXPECT_EQ(importedServer->GetReadTimeout(), 60000);
    EXPECT_EQ(importedServer->GetLocalWorkDirectory(), QStringLiteral("/home/alice/work"));
    EXPECT_TRUE(importedServer->GetUserName().isEmpty());
    EXPECT_TRUE(importedServer->GetEncryptedPassword().isEmpty());
    EXPECT_TRUE(importedServer->GetAuthenticationMethod().isEmpty());

    const auto importedLocal = std::dynamic_pointer_cast<TOxCvLocalRepositoryItem>(ReadElement(13, localElement));
    ASSERT_TRUE(importedLocal);
    EXPECT_FALSE(importedLocal->GetEnabled());
    EXPECT_EQ(importedLocal->GetDBDirectory(), QStringLiteral("/data/archive"));
    EXPECT_TRUE(Errors.isEmpty());

    // Checks the stored rows as well, since it is these that a later session loads.
    Repo->Commit();
    TOxCvServerRepositoryItemRec serverRow;
    ASSERT_TRUE(Repo->Agent->ReadServerRepositoryRec(Repo->Session(), importedServer->GetId(), serverRow));
    EXPECT_FALSE(serverRow.Enabled);
    TOxCvLocalRepositoryItemRec localRow;
    ASSERT_TRUE(Repo->Agent->ReadLocalRepositoryRec(Repo->Session(), importedLocal->GetId(), localRow));
    EXPECT_FALSE(localRow.Enabled);
}

// The import of a damaged element goes on with the defaults and says what it missed.
TEST_F(OxUCvRepositoryItems, DamagedElementsAreReportedAndReadWithDefaults)
{
    // Missing is the attribute name that the error text must mention; the last two cases name
    // none. ReadTimeout shows whether the intact attributes were still read.
    struct TCase {
        quint8 ItemType;
        QString Xml;
        QString Missing;
        qint32 ReadTimeout;
    };
    // The first case lacks the port but still delivers its read timeout of 5. In the second,
    // "many" is not a number, so the port falls back to 0. The third has no Derived element, and
    // the fourth has an empty one. Each must give exactly one error.
    const TCase cases[] = {
        { 14,
            QStringLiteral("<CvItem itemType=\"14\" imageIndex=\"-1\"><Derived><ServerRepositoryItem "
                           "hostName=\"h.example.org\" readTimeout=\"5\" enabled=\"True\"/></Derived></CvItem>"),
            QStringLiteral("port"), 5 },
        { 14,
            QStringLiteral("<CvItem itemType=\"14\" imageIndex=\"-1\"><Derived><ServerRepositoryItem "
                           "hostName=\"h.example.org\" port=\"many\"/></Derived></CvItem>"),
            QStringLiteral("port"), 0 },
        { 14, QStringLiteral("<CvItem itemType=\"14\" imageIndex=\"-1\"/>"), QString(), 0 },
        { 13, QStringLiteral("<CvItem itemType=\"13\" imageIndex=\"-1\"><Derived/></CvItem>"), QString(), 0 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Xml.toStdString());
        // The handler only appends, so without this the count would include errors of the cases
        // before.
        Errors.clear();
        const TItemPtr item = ReadElement(c.ItemType, ParseElement(c.Xml));
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_EQ(Errors[0].Kind, OxExpImpErrorUnreadable);
        EXPECT_TRUE(Errors[0].Text.contains(c.Missing)) << Errors[0].Text.toStdString();
        const auto repositoryItem = std::dynamic_pointer_cast<IOxCvRepositoryItem>(item);
        EXPECT_FALSE(repositoryItem->GetEnabled());
        EXPECT_TRUE(repositoryItem->GetLocalWorkDirectory().isEmpty());
        // The cast is null for the local case, which has no port or read timeout to check.
        if (const auto server = std::dynamic_pointer_cast<IOxCvServerRepositoryItem>(item)) {
            EXPECT_EQ(server->GetPort(), 0);
            EXPECT_EQ(server->GetReadTimeout(), c.ReadTimeout);
        }
    }
}

// With this flag both kinds are written as plain folders, so nothing of the repository, not even
// "enabled", may remain in the class element.
TEST_F(OxUCvRepositoryItems, ExportedAsFoldersTheyImportAsFolders)
{
    Export.Flags = OxExpImpFlagRepositoriesAsFolders;
    const TItemPtr items[] = { NewLocal(), FilledServer() };
    for (const TItemPtr& item : items) {
        QDomElement classElement;
        const QDomElement element = WriteElement(*item, &classElement);
        EXPECT_EQ(element.attribute(QStringLiteral("itemType")), QStringLiteral("0"));
        EXPECT_EQ(classElement.tagName(), QStringLiteral("FolderItem"));
        EXPECT_EQ(classElement.attributes().count(), 0);
        EXPECT_EQ(classElement.parentNode().toElement().tagName(), QStringLiteral("Derived"));

        Errors.clear();
        // Takes the type from the element, not from the exported item, because the written 0 is
        // what decides the class that gets created.
        const quint8 itemType = quint8(element.attribute(QStringLiteral("itemType")).toInt());
        const TItemPtr imported = ReadElement(itemType, element);
        EXPECT_TRUE(std::dynamic_pointer_cast<IOxCvFolderItem>(imported));
        EXPECT_TRUE(Errors.isEmpty());
    }
}

} // namespace
