/*
 * Tests the life of an extension, a record attached to an item: lazy loading, change tracking,
 * storing, streaming, cloning, deletion and XML. The fixture commits one item, and StoredExtension
 * attaches an extension to it and reads it back unmodified, so later changes stand out. Tests then
 * compare the object's flags with the repository's list of pending updates and with the row read
 * afresh. That list is shared through the fixture, so a test discards or commits earlier changes
 * before it counts new ones.
 */
#include "OxUCvExtension.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Lies within the range 0 to 5 for which the fixture registers classes.
constexpr quint8 TwoLevelExtnType = 5;

// An extension class with a level of its own, kept in memory only.
class TTwoLevelExtension : public TOxCvExtension {
public:
    using TOxCvExtension::TOxCvExtension;

    quint8 GetExtnType() const override { return TwoLevelExtnType; }
    void ReadFromStream(TOxStream& stream) override
    {
        // The base level is read first and the own value after it, in the same order as
        // WriteToStream writes them. The stream has no names for its values, so a different order
        // would hand the keyword's bytes to a base field.
        TOxCvExtension::ReadFromStream(stream);
        TOxCvStreamReader reader(stream);
        Keyword = reader.ReadString();
    }
    void WriteToStream(TOxStream& stream) override
    {
        TOxCvExtension::WriteToStream(stream);
        TOxCvStreamWriter writer(stream);
        writer.WriteString(Keyword);
    }

    QString Keyword;
};

class CvExtensionTest : public ::testing::Test {
protected:
    CvExtensionTest()
    {
        // Type codes 0 to 5 inclusive, so the tests can create an extension of each of these types
        // through the context.
        for (quint8 type = 0; type <= 5; ++type) {
            RegisterMemTestExtnClass(type);
        }
        Item = Repo.NewItem(0);
        // Without this commit the new item would sit in the pending list, and the exact
        // comparisons with Pending() would fail.
        Repo.Commit();
    }

    // In the entries the tests expect, the third value is 2 after a change and 3 after Erase; the
    // second is the extension's id.
    QList<TOxISPendingUpdateInfo> Pending() { return Repo.InfoSvcs->GetPendingUpdates(Repo.Session()); }

    // A committed extension of the item, read afresh: loaded, not modified.
    IOxCvExtensionPtr StoredExtension(
        quint8 type, TOxDateTime created = TOxDateTime(40000.25), TOxDateTime lastModified = TOxDateTime(40001.5))
    {
        IOxCvExtensionPtr extension = Repo.Context->CreateExtension(Repo.InfoSvcs.get(), type);
        extension->SetId(NewGUIDString());
        // There is no row for this id yet. Marking the extension as loaded keeps the setters below
        // from trying to load one, which would raise a not-found error.
        extension->SetLoaded(true);
        extension->SetCreatedTimestamp(created);
        Item->GetExtensions().Add(extension);
        // Has to come after the other changes, because they stamp the current time and would
        // replace the requested one.
        extension->SetLastModified(lastModified);
        Repo.Commit();
        IOxCvExtensionPtr clean = Repo.GetExtension(extension->GetId(), true);
        // EXPECT followed by a plain test for null, since an ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(clean);
        if (clean) {
            clean->Load(false);
            EXPECT_FALSE(clean->IsModified());
        }
        EXPECT_TRUE(Pending().isEmpty());
        return clean;
    }

    // Declared before Item, so that the item is released before the repository it belongs to.
    TOxMemRepositoryFixture Repo;
    std::shared_ptr<IOxCvItem> Item;
};

TEST_F(CvExtensionTest, LoadsLazilyAndRaisesNotFoundForAMissingRow)
{
    IOxCvExtensionPtr stored = StoredExtension(OxExtnTypeRecurrence);

    // Built directly and given nothing but an id. The repository-qualified id can be formed from
    // that alone, so GetRQId leaves the extension unloaded, and the first getter for a stored
    // value fetches the row.
    auto lazy = std::make_shared<TOxMemTestExtension>(Repo.Context.get(), Repo.InfoSvcs.get(), OxExtnTypeRecurrence);
    lazy->SetId(stored->GetId());
    EXPECT_EQ(lazy->GetRQId(), MakeRQId(Repo.RepositoryId(), stored->GetId()));
    EXPECT_FALSE(lazy->IsLoaded());
    EXPECT_EQ(lazy->GetItemId(), Item->GetId());
    EXPECT_TRUE(lazy->IsLoaded());
    EXPECT_EQ(lazy->GetCreatedTimestamp(), TOxDateTime(40000.25));
    EXPECT_EQ(lazy->GetLastModified(), TOxDateTime(40001.5));
    EXPECT_FALSE(lazy->IsModified());

    auto missing = std::make_shared<TOxMemTestExtension>(Repo.Context.get(), Repo.InfoSvcs.get(), 1);
    const QString id = NewGUIDString();
    missing->SetId(id);
    ExpectRepositoryError(
        [&] { missing->GetItemId(); }, 6, QStringLiteral("Error loading extension \"%1\": Not found.").arg(id));
}

// A setter on an extension that is not loaded yet loads it first; otherwise
// the next getter would load the stored row over the new value.
TEST_F(CvExtensionTest, SettersOfAnUnloadedExtensionKeepTheirValueAndReachTheRow)
{
    IOxCvExtensionPtr stored = StoredExtension(OxExtnTypeRecurrence);
    const QString otherItemId = NewGUIDString();
    // Each row pairs a setter with a check of the same value. The check is used twice, on the
    // object itself and on the row read back after Store.
    const struct {
        const char* Name;
        std::function<void(IOxCvExtension&)> Set;
        std::function<bool(IOxCvExtension&)> Holds;
    } setters[] = {
        { "ItemId", [&](IOxCvExtension& e) { e.SetItemId(otherItemId); },
            [&](IOxCvExtension& e) { return e.GetItemId() == otherItemId; } },
        { "CreatedTimestamp", [](IOxCvExtension& e) { e.SetCreatedTimestamp(TOxDateTime(39000.5)); },
            [](IOxCvExtension& e) { return e.GetCreatedTimestamp() == TOxDateTime(39000.5); } },
        { "LastModified", [](IOxCvExtension& e) { e.SetLastModified(TOxDateTime(41000.75)); },
            [](IOxCvExtension& e) { return e.GetLastModified() == TOxDateTime(41000.75); } },
    };
    for (const auto& c : setters) {
        SCOPED_TRACE(c.Name);
        auto lazy
            = std::make_shared<TOxMemTestExtension>(Repo.Context.get(), Repo.InfoSvcs.get(), OxExtnTypeRecurrence);
        lazy->SetId(stored->GetId());
        // No getter is called before this, so the load has to come from the setter itself.
        c.Set(*lazy);
        EXPECT_TRUE(lazy->IsLoaded());
        EXPECT_TRUE(lazy->IsModified());
        EXPECT_TRUE(c.Holds(*lazy));
        lazy->Store(false);
        IOxCvExtensionPtr reread = Repo.GetExtension(stored->GetId(), true);
        ASSERT_TRUE(reread);
        EXPECT_TRUE(c.Holds(*reread));
        // Drops updates still pending from this case before the next one starts.
        Repo.Discard();
    }
}

TEST_F(CvExtensionTest, MissingServicesRaiseCode2)
{
    auto noServices = std::make_shared<TOxMemTestExtension>(Repo.Context.get(), nullptr, 1);
    ExpectRepositoryError([&] { noServices->Load(true); }, 2, QStringLiteral("Error: InfoSvcs is unassigned."));
    ExpectRepositoryError([&] { noServices->GetSessionId(); }, 2, QStringLiteral("Error: InfoSvcs is unassigned."));
    auto noContext = std::make_shared<TOxMemTestExtension>(nullptr, Repo.InfoSvcs.get(), 1);
    ExpectRepositoryError([&] { noContext->GetSessionId(); }, 2, QStringLiteral("Error: AllRepCtxt is unassigned."));
    // Storing is refused while nothing is loaded, even when forced, as it would overwrite the row
    // with empty values.
    ExpectRepositoryError([&] { noContext->Store(true); }, 2, QStringLiteral("TOxCvExtension.Store: Data not loaded"));
    // Without services nothing is queued and nothing deleted.
    noServices->SetLoaded(true);
    noServices->SetItemId(QStringLiteral("{item}"));
    EXPECT_TRUE(noServices->IsModified());
    EXPECT_TRUE(noServices->Delete({}));
}

TEST_F(CvExtensionTest, SettersCompareStampAndNotify)
{
    IOxCvExtensionPtr extension = StoredExtension(OxExtnTypeKeyword);
    const TOxDateTime old = extension->GetLastModified();

    // Both calls repeat the current value, so neither the modified flag nor the pending list may
    // react.
    extension->SetItemId(Item->GetId());
    extension->SetCreatedTimestamp(extension->GetCreatedTimestamp());
    EXPECT_FALSE(extension->IsModified());
    EXPECT_TRUE(Pending().isEmpty());

    // The given time is kept even though it is older than the stored 40001.5; this setter does not
    // replace it with the current time.
    extension->SetLastModified(TOxDateTime(39000.0));
    EXPECT_TRUE(extension->IsModified());
    EXPECT_EQ(extension->GetLastModified(), TOxDateTime(39000.0));
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 2, extension->GetId(), 2, false } }));
    Repo.Discard();

    extension = Repo.GetExtension(extension->GetId(), true);
    // Taken before the change, so the automatic stamp must be equal or later. An exact comparison
    // would depend on the clock.
    const TOxDateTime before = NowUtc();
    extension->SetCreatedTimestamp(TOxDateTime(38000.0));
    EXPECT_GE(extension->GetLastModified(), before);
    EXPECT_TRUE(extension->IsModified());
    EXPECT_NE(extension->GetLastModified(), old);
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 2, extension->GetId(), 2, false } }));
}

TEST_F(CvExtensionTest, StoreWritesOnlyWhenForcedOrModified)
{
    IOxCvExtensionPtr extension = StoredExtension(OxExtnTypeCAttribValue);
    const QString writeRow = QStringLiteral("WriteExtensionRec %1").arg(extension->GetId());
    // StoredExtension has already written this row, and its entry would make the first check fail.
    Repo.Agent->ClearWriteLog();
    extension->Store(false);
    EXPECT_FALSE(Repo.Agent->GetWriteLog().contains(writeRow));
    extension->Store(true);
    EXPECT_TRUE(Repo.Agent->GetWriteLog().contains(writeRow));

    // An empty id is replaced by a new one.
    auto fresh = std::make_shared<TOxMemTestExtension>(Repo.Context.get(), Repo.InfoSvcs.get(), 1);
    fresh->SetLoaded(true);
    fresh->SetItemId(Item->GetId());
    // Clears updates queued while the id was still empty; Store assigns the id afterwards.
    Repo.Discard();
    fresh->Store(false);
    EXPECT_TRUE(IsGUIDString(fresh->GetId()));
    EXPECT_FALSE(fresh->IsModified());
    ASSERT_TRUE(Repo.GetExtension(fresh->GetId(), true));
    EXPECT_EQ(Repo.GetExtension(fresh->GetId())->GetItemId(), Item->GetId());
}

TEST_F(CvExtensionTest, StreamRoundTripWithALevelOfItsOwn)
{
    auto source = std::make_shared<TTwoLevelExtension>(Repo.Context.get(), Repo.InfoSvcs.get());
    source->SetLoaded(true);
    source->SetId(NewGUIDString());
    source->SetItemId(Item->GetId());
    source->SetCreatedTimestamp(TOxDateTime(40000.125));
    source->SetLastModified(TOxDateTime(40002.0));
    // Two thousand characters, more than a one-byte length (at most 255) could count.
    source->Keyword = QString(2000, QLatin1Char('k'));
    // Leaves the pending list empty, so the single entry expected at the end comes from the copy,
    // which takes over the source's id.
    Repo.Discard();

    TOxMemoryStream stream;
    source->WriteAllToStream(stream);
    {
        // A marker right behind the extension. Reading 77 at the end shows that the copy consumed
        // exactly its own bytes, neither too few nor too many.
        TOxCvStreamWriter trailer(stream);
        trailer.WriteInteger(77);
    }
    stream.SetPosition(0);
    auto copy = std::make_shared<TTwoLevelExtension>(Repo.Context.get(), Repo.InfoSvcs.get());
    copy->ReadAllFromStream(stream);
    EXPECT_EQ(copy->GetId(), source->GetId());
    EXPECT_EQ(copy->GetItemId(), Item->GetId());
    EXPECT_EQ(copy->GetCreatedTimestamp(), TOxDateTime(40000.125));
    EXPECT_EQ(copy->GetLastModified(), TOxDateTime(40002.0));
    EXPECT_EQ(copy->Keyword, source->Keyword);
    EXPECT_TRUE(copy->IsLoaded());
    EXPECT_TRUE(copy->IsModified());
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 2, source->GetId(), 2, false } }));
    TOxCvStreamReader trailer(stream);
    EXPECT_EQ(trailer.ReadInteger(), 77);
}

TEST_F(CvExtensionTest, DamagedStreamLeavesTheExtensionAsItWas)
{
    IOxCvExtensionPtr extension = StoredExtension(OxExtnTypeLock);
    TOxMemoryStream stream;
    {
        // Another id and one number, after which the stream ends too early. Since the old id must
        // survive, values may be taken over only once the whole record has been read.
        TOxCvStreamWriter writer(stream);
        writer.WriteString(QStringLiteral("{other}"));
        writer.WriteInteger(5);
    }
    stream.SetPosition(0);
    const QString id = extension->GetId();
    EXPECT_THROW(extension->ReadFromStream(stream), EReadError);
    EXPECT_EQ(extension->GetId(), id);
    EXPECT_FALSE(extension->IsModified());
}

TEST_F(CvExtensionTest, CloneKeepsTheItemIdAndReportsAChange)
{
    IOxCvExtensionPtr extension = StoredExtension(OxExtnTypeCAttribSetType);
    const QString cloneId = NewGUIDString();
    // The clone gets its own id but stays attached to the same item. It has no row yet, so it
    // counts as loaded and modified and is queued under the new id.
    IOxCvExtensionPtr clone = extension->Clone(cloneId);
    EXPECT_EQ(clone->GetExtnType(), OxExtnTypeCAttribSetType);
    EXPECT_EQ(clone->GetId(), cloneId);
    EXPECT_EQ(clone->GetItemId(), Item->GetId());
    EXPECT_EQ(clone->GetCreatedTimestamp(), extension->GetCreatedTimestamp());
    EXPECT_TRUE(clone->IsLoaded());
    EXPECT_TRUE(clone->IsModified());
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 2, cloneId, 2, false } }));
}

TEST_F(CvExtensionTest, EraseQueuesAndDeleteActsAtOnce)
{
    IOxCvExtensionPtr erased = StoredExtension(OxExtnTypeKeyword);
    erased->Erase();
    EXPECT_EQ(Pending(), (QList<TOxISPendingUpdateInfo> { { 2, erased->GetId(), 3, false } }));
    // Erase only queues the removal: the row can still be read here and is gone after the commit.
    EXPECT_TRUE(Repo.GetExtension(erased->GetId(), true));
    Repo.Commit();
    EXPECT_FALSE(Repo.GetExtension(erased->GetId(), true));

    IOxCvExtensionPtr kept = StoredExtension(OxExtnTypeKeyword);
    int asked = 0;
    // The callback is asked once, with the flag already true. Setting it to false cancels the
    // deletion, and Delete returns false.
    EXPECT_FALSE(kept->Delete([&](IOxCvExtension& sender, bool& doContinue) {
        ++asked;
        EXPECT_EQ(&sender, kept.get());
        EXPECT_TRUE(doContinue);
        doContinue = false;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Repo.GetExtension(kept->GetId(), true));

    // A callback that leaves the flag alone agrees to the deletion. The row disappears without a
    // commit, and nothing is queued.
    EXPECT_TRUE(kept->Delete([](IOxCvExtension&, bool&) {}));
    EXPECT_FALSE(Repo.GetExtension(kept->GetId(), true));
    EXPECT_TRUE(Pending().isEmpty());
}

TEST_F(CvExtensionTest, XmlHasTheCommonAttributes)
{
    // Created with an empty time stamp, to show that the attribute is then left out and not
    // written as an empty string.
    IOxCvExtensionPtr extension = StoredExtension(OxExtnTypeRecurrence, TOxDateTime(), TOxDateTime(40001.5));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Extension"));
    QDomElement out;
    EXPECT_TRUE(extension->WriteXML(element, out, nullptr));
    // QDom compares nodes by identity, so this means that the very element passed in comes back as
    // the place for further content.
    EXPECT_EQ(out, element);
    EXPECT_EQ(element.attribute(QStringLiteral("reposId")), Repo.RepositoryId());
    EXPECT_EQ(element.attribute(QStringLiteral("id")), extension->GetId());
    EXPECT_EQ(element.attribute(QStringLiteral("extnType")), QStringLiteral("4"));
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("createdTimestamp")));
    EXPECT_EQ(element.attribute(QStringLiteral("lastModified")), DateTimeToIsoStr(TOxDateTime(40001.5)));
    EXPECT_EQ(extension->GetXMLTagName(), QStringLiteral("Extension"));

    auto read = std::make_shared<TOxMemTestExtension>(Repo.Context.get(), Repo.InfoSvcs.get(), 4);
    QDomElement readOut;
    EXPECT_TRUE(read->ReadXML(element, readOut, nullptr));
    EXPECT_TRUE(read->IsLoaded());
    EXPECT_EQ(readOut, element);
}

TEST(CvExtnClassRegistry, LooksUpClassesByTypeCode)
{
    // The registry is not part of a fixture, so the test clears its code first and removes it
    // again at the end to leave other tests unaffected.
    UnregisterCvExtnClass(200);
    try {
        CvExtnClassFromExtnType(200);
        ADD_FAILURE() << "no exception";
    } catch (const EOxCvException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("CvExtnClassFromExtnType: Unexpected extension type 200"));
    }
    // The class itself reports type 5 but is registered under 200, so the lookup goes by the code
    // given at registration.
    RegisterCvExtnClass<TTwoLevelExtension>(200);
    EXPECT_TRUE(IsCvExtnClassRegistered(200));
    // The lookup returns a factory. Creating an extension needs neither a context nor services;
    // those matter only once it loads or stores.
    IOxCvExtensionPtr extension = CvExtnClassFromExtnType(200)(nullptr, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<TTwoLevelExtension>(extension) != nullptr);
    UnregisterCvExtnClass(200);
    EXPECT_FALSE(IsCvExtnClassRegistered(200));
}

} // namespace
