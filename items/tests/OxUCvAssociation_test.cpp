/*
 * Tests associations between two folders against an in-memory repository: defaults, storing, error
 * reports, iteration, XML, streaming and copying. SetUp commits the two folders, Associate queues
 * a new association between them, and FRepo.Commit writes it. Load then fetches an id through a
 * fresh context, so a test compares what was stored and not the object that set it. Some tests
 * alter rows directly through FRepo.Agent between the commit and the load, and that order is what
 * makes the damaged rows visible.
 */
#include "OxUCvAssociation.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using TAssociationPtr = std::shared_ptr<TOxCvAssociation>;

class AssociationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvAssociationClass();
        FFrom = FRepo.NewFolder(FRepo.Root(), QStringLiteral("From"));
        FTo = FRepo.NewFolder(FRepo.Root(), QStringLiteral("To"));
        // The folders are stored here, so that a later commit in a test has only the test's own
        // changes to write.
        FRepo.Commit();
    }

    // An association from FFrom to FTo, queued as new.
    TAssociationPtr Associate(const QString& caption)
    {
        TAssociationPtr association = TOxCvAssociation::Create(FRepo.Context.get(), FRepo.InfoSvcs.get());
        // A getter on an association that is not loaded looks for its row. This one has no row
        // yet, so it is marked as loaded before any value is set.
        association->SetLoaded(true);
        association->SetId(NewGUIDString());
        association->SetCaption(caption);
        // Only the target end is set by hand. The source end comes from the folder whose child
        // relationships take the association below.
        association->SetToItemRQId(FTo->GetRQId());
        association->SetCreatedTimestamp(NowUtc());
        FFrom->GetChildRelationships().AddRelationship(association);
        return association;
    }

    TAssociationPtr Load(const QString& id)
    {
        // A new context has a session of its own, so the association is read anew instead of
        // coming from the session that made it. The cast gives null for another class as well as
        // for no result.
        TOxAllRepositoriesContext& context = FRepo.NewContext();
        return std::dynamic_pointer_cast<TOxCvAssociation>(
            FRepo.InfoSvcs->GetRelationship(context.GetSessionHandle(FRepo.InfoSvcs.get()), id));
    }

    QStringList Captions(IOxCvItem& item, bool outgoing)
    {
        QStringList captions;
        // With outgoing true the iterator walks the associations that start at the item, with
        // false those that point to it.
        TOxCvAssociationIterator iterator(item, outgoing);
        for (iterator.First(); !iterator.IsDone(); iterator.Next())
            captions << iterator.GetCurrent()->GetCaption();
        // Sorting keeps the tests independent of the order in which the iterator delivers.
        captions.sort();
        return captions;
    }

    // Declared first and therefore destroyed last, after the two folder pointers have been
    // released.
    TOxMemRepositoryFixture FRepo;
    IOxCvItemPtr FFrom;
    IOxCvItemPtr FTo;
};

TEST_F(AssociationTest, ANewAssociationIsAReferenceWithArrowsAtBothEnds)
{
    const TAssociationPtr association = TOxCvAssociation::Create(FRepo.Context.get(), FRepo.InfoSvcs.get());
    association->SetLoaded(true);
    EXPECT_EQ(association->GetRelationshipType(), OxRelshipTypeAssociation);
    EXPECT_EQ(association->GetRelationshipNature(), OxNatureReference);
    EXPECT_EQ(association->GetDirection(), OxAssnDirectionBoth);
    EXPECT_EQ(association->GetStrength(), OxAssnStrengthNotRated);
    // The 0 in the message is the value of OxNatureHolding. The refused call must leave the old
    // nature in place, which the next check proves.
    ExpectRepositoryError([&] { association->SetRelationshipNature(OxNatureHolding); }, reInvalidParameter,
        QStringLiteral("SetRelationshipNature: Invalid value (0)"));
    EXPECT_EQ(association->GetRelationshipNature(), OxNatureReference);
    // Setting the one accepted value again must pass quietly; an exception here would fail the
    // test.
    association->SetRelationshipNature(OxNatureReference);
}

TEST_F(AssociationTest, StoredAndLoadedWithItsValues)
{
    const TAssociationPtr association = Associate(QStringLiteral("see also"));
    association->SetStrength(4);
    association->SetDirection(OxAssnDirectionToItem);
    association->SetLineType(7);
    association->SetDescription(QStringLiteral("Both describe the ÜBER project"));
    FRepo.Commit();

    const TAssociationPtr loaded = Load(association->GetId());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetStrength(), 4);
    EXPECT_EQ(loaded->GetDirection(), OxAssnDirectionToItem);
    EXPECT_EQ(loaded->GetLineType(), 7);
    EXPECT_EQ(loaded->GetDescription(), QStringLiteral("Both describe the ÜBER project"));
    EXPECT_EQ(loaded->GetRelationshipNature(), OxNatureReference);
    EXPECT_TRUE(loaded->IsLoaded());

    TOxCvAssociationRec row;
    ASSERT_TRUE(FRepo.Agent->ReadAssociationRec(FRepo.Session(), association->GetId(), row));
    // None of the setters used above touches the flags, so the stored row holds zero.
    EXPECT_EQ(row.AssnFlags, 0);

    // A description that differs only in case is a change.
    loaded->SetDescription(QStringLiteral("both describe the über project"));
    EXPECT_TRUE(loaded->IsModified());

    ASSERT_TRUE(loaded->Delete({}));
    // The row is gone as soon as Delete returns; no commit lies in between.
    EXPECT_FALSE(FRepo.Agent->ReadAssociationRec(FRepo.Session(), association->GetId(), row));
}

TEST_F(AssociationTest, AMissingRowAndAForeignNatureAreReported)
{
    const TAssociationPtr association = Associate(QStringLiteral("link"));
    FRepo.Commit();
    // Only the association's own row goes. The relationship row stays, so Load still returns an
    // object, and the gap shows when a getter first needs the missing values.
    FRepo.Agent->DeleteAssociationRec(FRepo.Session(), association->GetId());
    const TAssociationPtr orphan = Load(association->GetId());
    ExpectRepositoryError([&] { orphan->GetStrength(); }, reNotFound,
        QStringLiteral("Error loading association from repository: Not found. Id=\"%1\"").arg(association->GetId()));

    TOxCvRelshipRec row;
    ASSERT_TRUE(FRepo.Agent->ReadRelshipRec(FRepo.Session(), association->GetId(), row));
    // The nature lives in the relationship row, which is still there. The embedding value, 1 in
    // the message below, is reported when the getter is called and not by Load.
    row.RelationshipNature = OxNatureEmbedding;
    FRepo.Agent->WriteRelshipRec(FRepo.Session(), row);
    const TAssociationPtr embedded = Load(association->GetId());
    ExpectRepositoryError([&] { embedded->GetRelationshipNature(); }, reSystemError,
        QStringLiteral("GetRelationshipNature: Association relationship nature has unexpected value (1)"));
}

TEST_F(AssociationTest, TheIteratorPassesOverPlainReferences)
{
    // This relationship has the same nature as an association, so the iterator cannot tell the two
    // apart by nature.
    FFrom->GetChildRelationships().AddItem(FTo, OxNatureReference, QStringLiteral("plain"));
    FRepo.Commit();
    EXPECT_TRUE(Captions(*FFrom, true).isEmpty());
    EXPECT_TRUE(Captions(*FTo, false).isEmpty());

    Associate(QStringLiteral("first"));
    Associate(QStringLiteral("second"));
    FRepo.Commit();
    EXPECT_EQ(Captions(*FFrom, true), (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    EXPECT_EQ(Captions(*FTo, false), (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    // FTo is only ever a target here, so it has no outgoing associations.
    EXPECT_TRUE(Captions(*FTo, true).isEmpty());
}

TEST_F(AssociationTest, XmlWritesOnlyValuesThatAreSet)
{
    // Attributes is the number of XML attributes expected. Zeros and an empty description write
    // none, so "both arrows" gives 1 for its direction alone and "everything" gives 4.
    struct {
        const char* Name;
        qint32 Strength;
        quint8 Direction;
        quint8 LineType;
        QString Description;
        int Attributes;
    } cases[] = {
        { "all zero", 0, 0, 0, {}, 0 },
        { "both arrows", 0, 3, 0, {}, 1 },
        { "everything", 5, 2, 9, QStringLiteral("why"), 4 },
    };
    for (const auto& test : cases) {
        const TAssociationPtr association = Associate(QString::fromLatin1(test.Name));
        association->SetStrength(test.Strength);
        // A new association starts with arrows at both ends, so the zero of the first case must be
        // set, or its direction would be written.
        association->SetDirection(test.Direction);
        association->SetLineType(test.LineType);
        association->SetDescription(test.Description);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Relationship"));
        document.appendChild(element);
        QDomElement out;
        ASSERT_TRUE(association->WriteXML(element, out, nullptr));
        ASSERT_EQ(out.tagName(), QStringLiteral("Association")) << test.Name;
        EXPECT_EQ(out.attributes().count(), test.Attributes) << test.Name;

        TOxImportControlObject import;
        // The import translates item ids through this map. Mapping each folder to itself makes the
        // imported association point to the folders that already exist.
        TOxImpItemRQIdList items;
        items.SetNewRQId(FFrom->GetRQId(), FFrom->GetRQId());
        items.SetNewRQId(FTo->GetRQId(), FTo->GetRQId());
        import.Items = &items;
        const TAssociationPtr imported = TOxCvAssociation::Create(FRepo.Context.get(), FRepo.InfoSvcs.get());
        imported->SetId(NewGUIDString());
        ASSERT_TRUE(imported->ReadXML(element, out, &import)) << test.Name;
        EXPECT_EQ(imported->GetStrength(), test.Strength) << test.Name;
        EXPECT_EQ(imported->GetDirection(), test.Direction) << test.Name;
        EXPECT_EQ(imported->GetLineType(), test.LineType) << test.Name;
        EXPECT_EQ(imported->GetDescription(), test.Description) << test.Name;
    }
}

TEST_F(AssociationTest, StreamAndCopy)
{
    const TAssociationPtr association = Associate(QStringLiteral("source"));
    association->SetStrength(2);
    association->SetDescription(QStringLiteral("text"));
    TOxMemoryStream stream;
    association->WriteAllToStream(stream);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    stream.SetPosition(0);
    const TAssociationPtr restored = TOxCvAssociation::Create(FRepo.Context.get(), FRepo.InfoSvcs.get());
    restored->ReadAllFromStream(stream);
    EXPECT_EQ(restored->GetStrength(), 2);
    EXPECT_EQ(restored->GetDescription(), QStringLiteral("text"));
    EXPECT_EQ(restored->GetCaption(), QStringLiteral("source"));

    const auto clone = std::dynamic_pointer_cast<IOxCvAssociation>(association->Clone(NewGUIDString()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetStrength(), 2);

    // A plain reference has the right nature but the wrong class, which is what CopyFields must
    // refuse.
    const std::shared_ptr<IOxCvRelationship> plain
        = FFrom->GetChildRelationships().AddItem(FTo, OxNatureReference, QStringLiteral("plain"));
    ExpectRepositoryError([&] { restored->CopyFields(*plain, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying association. Source is not an association"));
    // The source is checked before any field is copied, so the strength read from the stream is
    // still there.
    EXPECT_EQ(restored->GetStrength(), 2);
}

} // namespace
