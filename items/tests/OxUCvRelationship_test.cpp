/*
 * Exercises TOxCvRelationship in two stages. The first runs on objects created with null context
 * and services: it covers defaults, setters, the stream and XML forms, cloning, the delete event
 * and the registry of type codes. There, marking an object loaded by hand is what lets its getters
 * answer without going to a repository. The second stage uses a fixture around an in-memory
 * repository, where a change made by a setter, a stream read or Erase waits in a pending list
 * until Commit, while Delete acts at once. The last tests walk the graph of holding relationships,
 * upwards as paths and downwards as subtrees, including a cycle.
 */
#include "OxStreams.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUCvStream.h"
#include "OxUToolsDate.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The two ids differ, so a form that mixed up the repository of the from end and that of the to
// end would fail the comparisons.
const QString ReposA = QStringLiteral("{A0000000-0000-0000-0000-000000000001}");
const QString ReposB = QStringLiteral("{B0000000-0000-0000-0000-000000000002}");

// A loaded relationship without information services: setters work on the
// fields and report nothing.
std::shared_ptr<TOxCvRelationship> LoadedRelationship()
{
    auto relationship = TOxCvRelationship::Create(nullptr, nullptr);
    // Without this mark the first getter of a stored value would try to load and raise, since
    // there are no services to load through.
    relationship->SetLoaded(true);
    return relationship;
}

// Gives the fields distinct, recognisable values, so that one lost or swapped on the way through a
// stream or XML shows up. The sequence number is negative and below the 16-bit range, which a
// narrower or unsigned encoding would not reproduce.
std::shared_ptr<TOxCvRelationship> SampleRelationship(const QString& id, const QString& caption)
{
    auto relationship = LoadedRelationship();
    relationship->SetId(id);
    relationship->SetCaption(caption);
    relationship->SetFromItemRQId(MakeRQId(ReposA, QStringLiteral("{F0000000-0000-0000-0000-00000000000F}")));
    relationship->SetToItemRQId(MakeRQId(ReposB, QStringLiteral("{70000000-0000-0000-0000-000000000007}")));
    relationship->SetRelationshipNature(OxNatureReference);
    relationship->SetSeqNr(-70000);
    relationship->SetCreatedTimestamp(TOxDateTime(45000.25));
    relationship->SetHidden(true);
    // Has to come last: setters such as SetCaption and SetHidden stamp the time of the change and
    // would overwrite the fixed value that the stream tests expect.
    relationship->SetLastModified(TOxDateTime(45001.5));
    return relationship;
}

// Leaves out the type code and the loaded and modified states, so objects in different states can
// be compared. The checks are non-fatal, so one run reports every field that differs.
void ExpectSameFields(IOxCvRelationship& a, IOxCvRelationship& b)
{
    EXPECT_EQ(a.GetId(), b.GetId());
    EXPECT_EQ(a.GetCaption(), b.GetCaption());
    EXPECT_EQ(a.GetFromItemRQId(), b.GetFromItemRQId());
    EXPECT_EQ(a.GetToItemRQId(), b.GetToItemRQId());
    EXPECT_EQ(a.GetRelationshipNature(), b.GetRelationshipNature());
    EXPECT_EQ(a.GetSeqNr(), b.GetSeqNr());
    EXPECT_EQ(a.GetCreatedTimestamp(), b.GetCreatedTimestamp());
    EXPECT_EQ(a.GetLastModified(), b.GetLastModified());
    EXPECT_EQ(a.GetHidden(), b.GetHidden());
}

// A class of its own, as associations and trash relationships are.
class TTestDerivedRelationship : public TOxCvRelationship {
public:
    using TOxCvRelationship::TOxCvRelationship;

    // Differs from the plain code, so a test can tell from the type code alone which class it got.
    quint8 GetRelationshipType() const override { return 7; }
    // Supplies a new object of this same class. The inherited version cannot know the derived
    // type, and the clone test expects to find this class behind the base interface.
    std::shared_ptr<TOxCvRelationship> CreateInstance(
        TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const override
    {
        return std::make_shared<TTestDerivedRelationship>(context, infoSvcs);
    }
};

} // namespace

// The object is never marked loaded here, so these getters must answer without a load; GetCaption
// on the same kind of object raises instead. With no context, the repository id is empty and the
// qualified id is the null one.
TEST(CvRelationship, StartsEmptyNotLoadedAndNotModified)
{
    auto relationship = TOxCvRelationship::Create(nullptr, nullptr);
    EXPECT_FALSE(relationship->IsLoaded());
    EXPECT_FALSE(relationship->IsModified());
    EXPECT_TRUE(relationship->GetId().isEmpty());
    EXPECT_EQ(relationship->GetRelationshipType(), OxRelshipTypePlain);
    EXPECT_EQ(relationship->GetXMLTagName(), QStringLiteral("Relationship"));
    EXPECT_TRUE(relationship->GetRepositoryId().isEmpty());
    EXPECT_EQ(relationship->GetRQId(), NullRQId);
}

TEST(CvRelationship, MissingServicesRaiseCodeTwo)
{
    auto relationship = TOxCvRelationship::Create(nullptr, nullptr);
    const QString noInfoSvcs = QStringLiteral("Error: InfoSvcs is unassigned.");
    // A getter of a stored value loads first.
    ExpectRepositoryError([&] { relationship->GetCaption(); }, reSystemError, noInfoSvcs);
    ExpectRepositoryError([&] { relationship->Load(true); }, reSystemError, noInfoSvcs);
    ExpectRepositoryError([&] { relationship->GetSessionId(); }, reSystemError, noInfoSvcs);
    ExpectRepositoryError(
        [&] { relationship->Store(true); }, reSystemError, QStringLiteral("TOxCvRelationship.Store: Data not loaded"));
    // The same Store(true) call now fails differently: Store checks the loaded state first and
    // looks for the services only after that.
    relationship->SetLoaded(true);
    ExpectRepositoryError([&] { relationship->Store(true); }, reSystemError, noInfoSvcs);
    // Nothing to queue or erase without services: these do nothing.
    relationship->NotifyChanged(OxChangeKindModified, false);
    relationship->Erase();
    // An empty event means there is nobody to ask, so the deletion counts as accepted and the
    // result is true.
    EXPECT_TRUE(relationship->Delete({}));
}

TEST(CvRelationship, StoreOfAnUnmodifiedObjectWritesNothing)
{
    // Without services a write would raise: a clean object must not get there.
    auto relationship = LoadedRelationship();
    // The argument decides: Store(true) on a loaded object without services raises, as the test
    // above shows, so true forces the write even when nothing is modified.
    EXPECT_NO_THROW(relationship->Store(false));
}

// Each case applies one setter to a fresh object whose caption is "Report" and whose last-modified
// time is 40000.0. "report" counts as a change, so captions are compared with case. The created
// timestamp marks the object modified but leaves the last-modified time alone.
TEST(CvRelationship, SettersCompareStampAndMarkModified)
{
    struct SetterCase {
        const char* name;
        std::function<void(IOxCvRelationship&)> set;
        bool stampsLastModified;
    };
    const TOxDateTime earlier(40000.0);
    const SetterCase cases[] = {
        { "caption", [](IOxCvRelationship& r) { r.SetCaption(QStringLiteral("Other")); }, true },
        { "caption in other case", [](IOxCvRelationship& r) { r.SetCaption(QStringLiteral("report")); }, true },
        { "from item", [](IOxCvRelationship& r) { r.SetFromItemRQId(MakeRQId(ReposA, QStringLiteral("{1}"))); }, true },
        { "to item", [](IOxCvRelationship& r) { r.SetToItemRQId(MakeRQId(ReposB, QStringLiteral("{2}"))); }, true },
        { "nature", [](IOxCvRelationship& r) { r.SetRelationshipNature(OxNatureEmbedding); }, true },
        { "sequence number", [](IOxCvRelationship& r) { r.SetSeqNr(3); }, true },
        { "hidden", [](IOxCvRelationship& r) { r.SetHidden(true); }, true },
        { "created", [](IOxCvRelationship& r) { r.SetCreatedTimestamp(TOxDateTime(41000.0)); }, false },
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = LoadedRelationship();
        // Filling from a record sets the fields without marking the object modified, which the
        // setters could not do. The lambda is called on the spot and only serves to build the
        // record inside the expression.
        fresh->AssignFromRec([&] {
            TOxCvRelshipRec record;
            record.Caption = QStringLiteral("Report");
            record.LastModified = earlier;
            return record;
        }());
        ASSERT_FALSE(fresh->IsModified());
        // Taken before the setter runs, so the stamp can be equal to it but not earlier, even when
        // the clock does not advance between the two.
        const TOxDateTime before = NowUtc();
        c.set(*fresh);
        EXPECT_TRUE(fresh->IsModified());
        if (c.stampsLastModified)
            EXPECT_GE(fresh->GetLastModified(), before);
        else
            EXPECT_EQ(fresh->GetLastModified(), earlier);
    }
}

TEST(CvRelationship, SettingTheCurrentValueChangesNothing)
{
    TOxCvRelshipRec record;
    record.Id = QStringLiteral("{R}");
    record.Caption = QStringLiteral("Report");
    record.FromItem = MakeRQId(ReposA, QStringLiteral("{1}"));
    record.ToItem = MakeRQId(ReposA, QStringLiteral("{2}"));
    record.RelationshipNature = OxNatureEmbedding;
    record.SeqNr = 4;
    record.CreatedTimestamp = TOxDateTime(40000.0);
    record.LastModified = TOxDateTime(40001.0);
    // Bit 0 is set, so the object is already hidden and SetHidden(true) below is a repeat like the
    // other calls.
    record.RelationshipFlags = 1;
    auto relationship = LoadedRelationship();
    relationship->AssignFromRec(record);
    relationship->SetCaption(record.Caption);
    relationship->SetFromItemRQId(record.FromItem);
    relationship->SetToItemRQId(record.ToItem);
    relationship->SetRelationshipNature(record.RelationshipNature);
    relationship->SetSeqNr(record.SeqNr);
    relationship->SetCreatedTimestamp(record.CreatedTimestamp);
    relationship->SetLastModified(record.LastModified);
    relationship->SetHidden(true);
    EXPECT_FALSE(relationship->IsModified());
    // The time is still 40001.0, so none of the repeated setters stamped it; comparing values has
    // to come before stamping.
    EXPECT_EQ(relationship->GetLastModified(), record.LastModified);
}

TEST(CvRelationship, HiddenIsBitZeroOfTheFlags)
{
    TOxCvRelshipRec record;
    // 6 is binary 110: bit 0 is clear, so the object is not hidden although the flags are not
    // zero. SetHidden(true) then gives 111, which is 7.
    record.RelationshipFlags = 6;
    auto relationship = LoadedRelationship();
    relationship->AssignFromRec(record);
    EXPECT_FALSE(relationship->GetHidden());
    relationship->SetHidden(true);
    EXPECT_TRUE(relationship->GetHidden());

    // The other bits are kept: the flags are the stream form's last value.
    TOxMemoryStream stream;
    relationship->WriteToStream(stream);
    stream.SetPosition(0);
    TOxCvStreamReader reader(stream);
    // The stream form has twelve values; skipping eleven leaves the reader at the flags.
    for (int i = 0; i < 11; ++i)
        reader.SkipValue();
    EXPECT_EQ(reader.ReadInteger(), 7);
}

// The caption has letters outside ASCII, so the text encoding is covered as well as the order of
// the values.
TEST(CvRelationship, StreamRoundTripReproducesEveryField)
{
    auto original
        = SampleRelationship(QStringLiteral("{5E000000-0000-0000-0000-000000000001}"), QStringLiteral("Grüße"));
    TOxMemoryStream stream;
    original->WriteToStream(stream);
    stream.SetPosition(0);

    auto copy = TOxCvRelationship::Create(nullptr, nullptr);
    copy->ReadFromStream(stream);
    EXPECT_TRUE(copy->IsLoaded());
    // The values read have not been stored yet, so the object must count as modified or a later
    // Store(false) would skip it.
    EXPECT_TRUE(copy->IsModified());
    ExpectSameFields(*original, *copy);
    // The position must end exactly behind the last value, with nothing left over and no bytes
    // that were read ahead still counted as used.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

// Fixes the order of the values by reading them one at a time. Each end takes two strings, the
// repository id and then the item id. Writer and reader must change together, and a new order
// would make streams written earlier unreadable.
TEST(CvRelationship, StreamFormIsTheDocumentedSequenceOfValues)
{
    auto original = SampleRelationship(QStringLiteral("{ID}"), QStringLiteral("Caption"));
    TOxMemoryStream stream;
    original->WriteToStream(stream);
    stream.SetPosition(0);

    TOxCvStreamReader reader(stream);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("{ID}"));
    EXPECT_EQ(reader.ReadInteger(), OxRelshipTypePlain);
    EXPECT_EQ(reader.ReadInteger(), OxNatureReference);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("Caption"));
    EXPECT_EQ(reader.ReadString(), ReposA);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("{F0000000-0000-0000-0000-00000000000F}"));
    EXPECT_EQ(reader.ReadString(), ReposB);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("{70000000-0000-0000-0000-000000000007}"));
    EXPECT_EQ(reader.ReadInteger(), -70000);
    EXPECT_EQ(reader.ReadDateTime(), TOxDateTime(45000.25));
    EXPECT_EQ(reader.ReadDateTime(), TOxDateTime(45001.5));
    EXPECT_EQ(reader.ReadInteger(), 1);
    EXPECT_TRUE(reader.EndOfStream());
}

TEST(CvRelationship, SeveralRelationshipsFollowOneAnotherInOneStream)
{
    // Long captions make the reader read ahead past a relationship's end.
    std::vector<std::shared_ptr<TOxCvRelationship>> originals;
    // The captions are 300, 500, 700, 900 and 1100 characters long, each of one letter from a to
    // e, so a read that starts at the wrong place cannot give the expected caption by chance.
    for (int i = 0; i < 5; ++i)
        originals.push_back(SampleRelationship(QStringLiteral("{%1}").arg(i), QString(300 + i * 200, QChar(u'a' + i))));
    TOxMemoryStream stream;
    for (const auto& relationship : originals)
        relationship->WriteToStream(stream);
    stream.SetPosition(0);
    for (const auto& original : originals) {
        auto copy = TOxCvRelationship::Create(nullptr, nullptr);
        // Each read has to leave the stream right after its own relationship, because the next one
        // starts from that position.
        copy->ReadFromStream(stream);
        ExpectSameFields(*original, *copy);
    }
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

// The derived object writes type code 7, yet a plain object reads the stream and stays plain. The
// class is settled by whoever creates the object, so a caller that needs the right class must
// choose it before reading.
TEST(CvRelationship, TheTypeCodeInTheStreamIsNotCompared)
{
    auto derived = std::make_shared<TTestDerivedRelationship>(nullptr, nullptr);
    derived->SetLoaded(true);
    derived->SetCaption(QStringLiteral("Derived"));
    TOxMemoryStream stream;
    derived->WriteToStream(stream);
    stream.SetPosition(0);
    auto plain = TOxCvRelationship::Create(nullptr, nullptr);
    plain->ReadFromStream(stream);
    EXPECT_EQ(plain->GetCaption(), QStringLiteral("Derived"));
    EXPECT_EQ(plain->GetRelationshipType(), OxRelshipTypePlain);
}

// A read has to be all or nothing: the fields may change only after the last value has arrived.
TEST(CvRelationship, AShortStreamRaisesAndLeavesTheObjectAsItWas)
{
    auto original = SampleRelationship(QStringLiteral("{ID}"), QStringLiteral("Caption"));
    TOxMemoryStream full;
    original->WriteToStream(full);
    TOxMemoryStream cut;
    full.SetPosition(0);
    // Cuts at the end, so the id and the caption are still read in full before the failure. A
    // reader that assigned each field as it came would already have replaced "Before" and the
    // empty id.
    cut.CopyFrom(full, full.GetSize() - 3);
    cut.SetPosition(0);

    auto target = LoadedRelationship();
    target->SetCaption(QStringLiteral("Before"));
    // SetCaption above marked the object modified; filling it from a record clears that, so the
    // last check can show that the failed read did not set the mark.
    target->AssignFromRec([&] {
        TOxCvRelshipRec record;
        record.Caption = QStringLiteral("Before");
        return record;
    }());
    EXPECT_THROW(target->ReadFromStream(cut), EReadError);
    EXPECT_EQ(target->GetCaption(), QStringLiteral("Before"));
    EXPECT_TRUE(target->GetId().isEmpty());
    EXPECT_FALSE(target->IsModified());
}

// The two ends become child elements with their own reposId and entityId, while the simple fields
// are attributes of the element passed in. That same element is handed back through the second
// argument.
TEST(CvRelationship, WriteXMLSetsTheAttributesAndBothEnds)
{
    auto relationship = SampleRelationship(QStringLiteral("{ID}"), QStringLiteral("A \"quoted\" <caption>"));
    QDomDocument document;
    QDomElement element = document.createElement(relationship->GetXMLTagName());
    document.appendChild(element);
    QDomElement out;
    EXPECT_TRUE(relationship->WriteXML(element, out, nullptr));
    EXPECT_EQ(out, element);
    // There is no context to give a repository id. QDomElement also returns an empty string for an
    // attribute that is absent, so either form passes.
    EXPECT_EQ(element.attribute(QStringLiteral("reposId")), QString());
    EXPECT_EQ(element.attribute(QStringLiteral("id")), QStringLiteral("{ID}"));
    EXPECT_EQ(element.attribute(QStringLiteral("relationshipType")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("caption")), QStringLiteral("A \"quoted\" <caption>"));
    EXPECT_EQ(element.attribute(QStringLiteral("seqNr")), QStringLiteral("-70000"));
    EXPECT_EQ(element.attribute(QStringLiteral("hidden")), QStringLiteral("True"));
    // The nature is left out of the XML, though the stream form carries it.
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("nature")));
    const QDomElement from = element.firstChildElement(QStringLiteral("FromItemRQId"));
    const QDomElement to = element.firstChildElement(QStringLiteral("ToItemRQId"));
    EXPECT_EQ(from.attribute(QStringLiteral("reposId")), ReposA);
    EXPECT_EQ(from.attribute(QStringLiteral("entityId")), QStringLiteral("{F0000000-0000-0000-0000-00000000000F}"));
    EXPECT_EQ(to.attribute(QStringLiteral("reposId")), ReposB);
    EXPECT_EQ(to.attribute(QStringLiteral("entityId")), QStringLiteral("{70000000-0000-0000-0000-000000000007}"));

    // Survives a round trip through the text form.
    QDomDocument reread;
    // The quotes and angle brackets must be escaped in the text, or parsing would fail here or
    // return another caption.
    ASSERT_TRUE(reread.setContent(document.toString()));
    EXPECT_EQ(reread.documentElement().attribute(QStringLiteral("caption")), QStringLiteral("A \"quoted\" <caption>"));
}

TEST(CvRelationship, CloneKeepsTheClassAndCopiesTheFields)
{
    auto derived = std::make_shared<TTestDerivedRelationship>(nullptr, nullptr);
    derived->SetLoaded(true);
    derived->SetCaption(QStringLiteral("Linked"));
    derived->SetSeqNr(9);
    derived->SetHidden(true);
    // Set after the other fields, since their setters would replace this old time with the current
    // one.
    derived->SetLastModified(TOxDateTime(44000.0));

    std::shared_ptr<IOxCvRelationship> clone = derived->Clone(QStringLiteral("{NEW}"));
    ASSERT_TRUE(clone);
    // The pointer has the interface type, so only the cast shows that the clone was built as the
    // derived class and not as a plain relationship.
    EXPECT_NE(dynamic_cast<TTestDerivedRelationship*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetRelationshipType(), 7);
    EXPECT_EQ(clone->GetId(), QStringLiteral("{NEW}"));
    EXPECT_EQ(clone->GetCaption(), QStringLiteral("Linked"));
    EXPECT_EQ(clone->GetSeqNr(), 9);
    EXPECT_TRUE(clone->GetHidden());
    EXPECT_TRUE(clone->IsLoaded());
    // The clone has a new id and has not been stored, so it must count as modified to be written.
    EXPECT_TRUE(clone->IsModified());
    // Setting the hidden flag stamps the copy anew.
    EXPECT_GT(clone->GetLastModified(), TOxDateTime(44000.0));
}

TEST(CvRelationship, DeleteAsksTheEventFirst)
{
    auto relationship = SampleRelationship(QStringLiteral("{ID}"), QStringLiteral("Asked"));
    QString askedCaption;
    IOxCvRelationship* askedSender = nullptr;
    // The event gets proceed as true and refuses by setting it to false, which makes Delete return
    // false. An event that leaves proceed alone, like the empty one at the end of this test, lets
    // the deletion go on.
    EXPECT_FALSE(
        relationship->Delete([&](IOxCvRelationship* sender, int zero, bool& proceed, const QString& caption, int, int) {
            askedSender = sender;
            askedCaption = caption;
            EXPECT_EQ(zero, 0);
            EXPECT_TRUE(proceed);
            proceed = false;
        }));
    EXPECT_EQ(askedSender, relationship.get());
    EXPECT_EQ(askedCaption, QStringLiteral("Asked"));
    EXPECT_TRUE(relationship->Delete([](IOxCvRelationship*, int, bool&, const QString&, int, int) {}));
}

TEST(CvRelationship, TypeCodeRegistry)
{
    auto plain = CreateCvRelationship(OxRelshipTypePlain, nullptr, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetRelationshipType(), OxRelshipTypePlain);

    // A code without a registered class raises and names the code, so the caller does not get a
    // null pointer for it.
    ExpectRepositoryError([] { CreateCvRelationship(200, nullptr, nullptr); }, reInvalidParameter,
        QStringLiteral("Error creating relationship, unknown relationship type code (200)"));

    RegisterCvRelationshipClass(201, [](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
        return std::make_shared<TTestDerivedRelationship>(context, infoSvcs);
    });
    // The registered code only selects the function that creates the object. The type code comes
    // from the class itself, so 201 yields an object that reports 7.
    EXPECT_EQ(CreateCvRelationship(201, nullptr, nullptr)->GetRelationshipType(), 7);
}

TEST(CvRelationship, AnObjectNotHeldBySharedPointerRefusesToHandItselfOut)
{
    // A path holds its relationships by shared pointer and ends with the one that was asked. An
    // object on the stack has no shared owner to hand out, so the call must raise.
    TOxCvRelationship onStack(nullptr, nullptr);
    onStack.SetLoaded(true);
    TOxCvRelshipPathList paths;
    EXPECT_THROW(onStack.GetRelshipPaths(paths), EOxRepositoryException);
}

// ---- Over the in-memory repository ----

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;
using TRelshipPtr = std::shared_ptr<IOxCvRelationship>;

// The captions along each path, joined with "/", sorted.
QStringList PathCaptions(IOxCvRelshipPathList& paths)
{
    QStringList result;
    for (int i = 0; i < paths.GetCount(); ++i) {
        const std::shared_ptr<TOxCvRelshipPath> path = paths.GetPath(i);
        QStringList captions;
        for (int j = 0; j < path->GetCount(); ++j)
            captions << path->GetItem(j)->GetCaption();
        result << captions.join(QLatin1Char('/'));
    }
    // Sorting frees the comparisons from the order in which the paths are found.
    result.sort();
    return result;
}

class CvRelationshipStorageTest : public ::testing::Test {
protected:
    // Adds a further holding relationship to an item that already exists, which is how the tests
    // give one item several parents. It does not commit; the caller does that.
    TRelshipPtr NewHeld(const TItemPtr& parent, const TItemPtr& child, const QString& caption)
    {
        TRelshipPtr relationship = parent->GetChildRelationships().AddItem(child, OxNatureHolding, caption);
        // EXPECT is needed here because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(relationship);
        return relationship;
    }

    TOxMemRepositoryFixture Repo;
    // Must stay below Repo: members are initialised in the order they are declared, and this one
    // is taken from the fixture.
    TItemPtr Root = Repo.Root();
};

} // namespace

TEST_F(CvRelationshipStorageTest, LoadOfAMissingRowRaisesCodeSix)
{
    auto relationship = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
    relationship->SetId(QStringLiteral("{MISSING}"));
    ExpectRepositoryError([&] { relationship->Load(false); }, reNotFound,
        QStringLiteral("Error loading relationship \"{MISSING}\": not found."));
    // A failed load must not leave the object marked as loaded, or later getters would return
    // empty values as if they had been stored.
    EXPECT_FALSE(relationship->IsLoaded());
}

TEST_F(CvRelationshipStorageTest, StoreAndLoadThroughTheRepository)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    TItemPtr child = Repo.NewFolder(Root, QStringLiteral("Child"), &relationship);
    relationship->SetSeqNr(5);
    relationship->SetHidden(true);
    Repo.Commit();
    EXPECT_FALSE(relationship->IsModified());

    auto loaded = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
    loaded->SetId(relationship->GetId());
    // Only the id has been set, so this getter is what brings in the row; the checks after it rely
    // on that load.
    EXPECT_EQ(loaded->GetCaption(), QStringLiteral("Child"));
    EXPECT_TRUE(loaded->IsLoaded());
    EXPECT_FALSE(loaded->IsModified());
    ExpectSameFields(*relationship, *loaded);
    EXPECT_EQ(loaded->GetRQId(), MakeRQId(Repo.RepositoryId(), relationship->GetId()));

    // A caption change is queued as kind 1, others as kind 2.
    loaded->SetCaption(QStringLiteral("Renamed"));
    QList<TOxISPendingUpdateInfo> pending = Repo.InfoSvcs->GetPendingUpdates(Repo.Session());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0], (TOxISPendingUpdateInfo { OxEntityKindRelationship, loaded->GetId(), 1, false }));
    Repo.Commit();
    EXPECT_EQ(Repo.GetRelationship(relationship->GetId(), true)->GetCaption(), QStringLiteral("Renamed"));
}

TEST_F(CvRelationshipStorageTest, ReadFromStreamQueuesTheReaderAsModified)
{
    std::shared_ptr<IOxCvRelationship> relationship;
    Repo.NewFolder(Root, QStringLiteral("Child"), &relationship);
    Repo.Commit();
    TOxMemoryStream stream;
    // Saved before the rename, so the stream keeps "Child" while the repository goes on to
    // "Changed".
    relationship->WriteToStream(stream);
    relationship->SetCaption(QStringLiteral("Changed"));
    Repo.Commit();

    // Undo: a fresh object read from the saved state is stored at the next commit.
    stream.SetPosition(0);
    auto restored = TOxCvRelationship::Create(Repo.Context.get(), Repo.InfoSvcs.get());
    // The id comes out of the stream too, so no SetId is needed, and the commit writes over the
    // existing row instead of adding one.
    restored->ReadFromStream(stream);
    const QList<TOxISPendingUpdateInfo> pending = Repo.InfoSvcs->GetPendingUpdates(Repo.Session());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0], (TOxISPendingUpdateInfo { OxEntityKindRelationship, relationship->GetId(), 2, false }));
    Repo.Commit();
    EXPECT_EQ(Repo.GetRelationship(relationship->GetId(), true)->GetCaption(), QStringLiteral("Child"));
}

TEST_F(CvRelationshipStorageTest, EraseIsQueuedDeleteIsAtOnce)
{
    std::shared_ptr<IOxCvRelationship> first, second;
    Repo.NewFolder(Root, QStringLiteral("First"), &first);
    Repo.NewFolder(Root, QStringLiteral("Second"), &second);
    Repo.Commit();
    // The fixture may hold relationships of its own, so the checks compare with this count instead
    // of fixed totals.
    const qint32 before = Repo.Agent->GetRelationshipCount();

    first->Erase();
    EXPECT_EQ(Repo.InfoSvcs->GetPendingUpdates(Repo.Session()).last(),
        (TOxISPendingUpdateInfo { OxEntityKindRelationship, first->GetId(), 3, false }));
    EXPECT_EQ(Repo.Agent->GetRelationshipCount(), before);
    Repo.Commit();
    EXPECT_EQ(Repo.Agent->GetRelationshipCount(), before - 1);

    // A refusal must come before anything is removed: the count stays the same and the object can
    // still be deleted below.
    EXPECT_FALSE(
        second->Delete([](IOxCvRelationship*, int, bool& proceed, const QString&, int, int) { proceed = false; }));
    EXPECT_EQ(Repo.Agent->GetRelationshipCount(), before - 1);
    EXPECT_TRUE(second->Delete({}));
    // The count drops without a Commit in between, unlike after Erase.
    EXPECT_EQ(Repo.Agent->GetRelationshipCount(), before - 2);
}

TEST_F(CvRelationshipStorageTest, PathsFromTheTopDown)
{
    // Root holds A and B; A holds C; C and B both hold Item.
    TRelshipPtr toA, toB, toC, fromC;
    TItemPtr a = Repo.NewFolder(Root, QStringLiteral("A"), &toA);
    TItemPtr b = Repo.NewFolder(Root, QStringLiteral("B"), &toB);
    TItemPtr c = Repo.NewFolder(a, QStringLiteral("C"), &toC);
    TItemPtr item = Repo.NewFolder(c, QStringLiteral("Item"), &fromC);
    TRelshipPtr fromB = NewHeld(b, item, QStringLiteral("Item via B"));
    // A reference into the chain does not make a path.
    ASSERT_TRUE(b->GetChildRelationships().AddItem(c, OxNatureReference, QStringLiteral("See C")));
    Repo.Commit();

    // The same list serves every call below, and each result shows only its own paths, so a call
    // replaces what the list held before.
    TOxCvRelshipPathList paths;
    toA->GetRelshipPaths(paths);
    // The path starts with the relationship that leads out of the root; the root adds no caption
    // of its own.
    EXPECT_EQ(PathCaptions(paths), QStringList { "A" });

    fromC->GetRelshipPaths(paths);
    EXPECT_EQ(PathCaptions(paths), (QStringList { "A/C/Item" }));
    // The same item is reached by two relationships, but a path ends in the very relationship that
    // was asked, so the route through A and C does not appear here.
    fromB->GetRelshipPaths(paths);
    EXPECT_EQ(PathCaptions(paths), (QStringList { "B/Item via B" }));

    // An item held twice further up: one path per route.
    NewHeld(b, a, QStringLiteral("A via B"));
    Repo.Commit();
    // A now has two holders, the root and B. Going up from Item through C to A, the walk splits
    // there and gives "A/C/Item" and "B/A via B/C/Item".
    fromC->GetRelshipPaths(paths);
    EXPECT_EQ(PathCaptions(paths), (QStringList { "A/C/Item", "B/A via B/C/Item" }));
    for (int i = 0; i < paths.GetCount(); ++i)
        EXPECT_EQ(paths.GetPath(i)->Last(), fromC);

    // Keeps only the paths that run through the given item, still whole from the top. One of the
    // two goes through B and both go through C. Item itself is only the end of the paths, not a
    // parent on them, so its result is empty.
    fromC->GetRelshipPathsFromItem(paths, b->GetId());
    EXPECT_EQ(PathCaptions(paths), (QStringList { "B/A via B/C/Item" }));
    fromC->GetRelshipPathsFromItem(paths, c->GetId());
    EXPECT_EQ(PathCaptions(paths).size(), 2);
    fromC->GetRelshipPathsFromItem(paths, item->GetId());
    EXPECT_EQ(paths.GetCount(), 0);
}

TEST_F(CvRelationshipStorageTest, SubtreeDepthFirstOnceForEachRoute)
{
    TRelshipPtr toA, toB, toC;
    TItemPtr a = Repo.NewFolder(Root, QStringLiteral("A"), &toA);
    TItemPtr b = Repo.NewFolder(a, QStringLiteral("B"), &toB);
    TItemPtr c = Repo.NewFolder(a, QStringLiteral("C"), &toC);
    TRelshipPtr bToC = NewHeld(b, c, QStringLiteral("C under B"));
    TItemPtr leaf = Repo.NewFolder(c, QStringLiteral("Leaf"));
    // Embedded and referenced items are not part of the subtree.
    ASSERT_TRUE(c->GetChildRelationships().AddItem(Repo.NewItem(0), OxNatureEmbedding, QStringLiteral("Embedded")));
    ASSERT_TRUE(c->GetChildRelationships().AddItem(Root, OxNatureReference, QStringLiteral("Root again")));
    Repo.Commit();

    TOxInterfaceList<IOxCvRelationship> relationships;
    // C is held by both A and B and is walked once for each, so the list holds A, B, C under B,
    // Leaf, C and Leaf again, six in all. Dropping duplicates would give fewer.
    toA->AddSubtreeRelships(relationships);
    QStringList captions;
    for (const TRelshipPtr& relationship : relationships)
        captions << relationship->GetCaption();
    // Children come in the iterator's order; check the shape, not that order.
    ASSERT_EQ(captions.size(), 6);
    EXPECT_EQ(captions.first(), QStringLiteral("A"));
    EXPECT_EQ(captions.count(QStringLiteral("Leaf")), 2);
    // B holds only C, and C holds only Leaf, so depth-first order puts these three next to each
    // other whichever child of A comes first.
    const int viaB = captions.indexOf(QStringLiteral("C under B"));
    ASSERT_GE(viaB, 0);
    EXPECT_EQ(captions[viaB - 1], QStringLiteral("B"));
    EXPECT_EQ(captions[viaB + 1], QStringLiteral("Leaf"));

    TOxRQIdList rqIds;
    toA->AddSubtreeRQIds(rqIds);
    ASSERT_EQ(rqIds.GetCount(), 6);
    // Both walks must visit in the same order, since the entries are compared index by index.
    for (int i = 0; i < rqIds.GetCount(); ++i)
        EXPECT_EQ(*rqIds.GetItem(i), relationships.GetItem(i)->GetRQId());
}

TEST_F(CvRelationshipStorageTest, AHoldingCycleTerminates)
{
    // A damaged database: A holds B, B holds C, C holds A again.
    TRelshipPtr toA, aToB, bToC;
    TItemPtr a = Repo.NewFolder(Root, QStringLiteral("A"), &toA);
    TItemPtr b = Repo.NewFolder(a, QStringLiteral("B"), &aToB);
    TItemPtr c = Repo.NewFolder(b, QStringLiteral("C"), &bToC);
    TRelshipPtr cToA = NewHeld(c, a, QStringLiteral("A again"));
    Repo.Commit();

    TOxRQIdList rqIds;
    toA->AddSubtreeRQIds(rqIds);
    // The walk gives A, B, C and "A again". Below that it would come to B, which is already on the
    // route, so it stops there.
    EXPECT_EQ(rqIds.GetCount(), 4);
    TOxInterfaceList<IOxCvRelationship> relationships;
    cToA->AddSubtreeRelships(relationships);
    // Starting inside the cycle gives "A again", B and C; the next step would be the starting
    // relationship itself. The link from the root to A lies outside the cycle and is not reached.
    EXPECT_EQ(relationships.GetCount(), 3);

    // Every path ends where it would come back to a relationship on it.
    TOxCvRelshipPathList paths;
    aToB->GetRelshipPaths(paths);
    // Going up from B, A is held by the root, which gives "A/B", and by C. The second route
    // continues to C, whose parent B is held only by the starting relationship, so the path ends
    // there as "C/A again/B".
    EXPECT_EQ(PathCaptions(paths), (QStringList { "A/B", "C/A again/B" }));
    cToA->GetRelshipPaths(paths);
    // Here the walk goes up through C and B to A. Of A's two holders, "A again" is already on the
    // path and is skipped, while the link from the root completes the single result.
    EXPECT_EQ(PathCaptions(paths), (QStringList { "A/B/C/A again" }));
}
