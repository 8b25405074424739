// Associations, locks and access-control entries stored through the local
// agent and read back after the agent is opened again; associations also
// through item XML.
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvLockExtn.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

// Gives each test two committed folders under the root, FFrom and FTo, as the ends of associations
// or as owners of extensions. Tests write through the object layer, commit, reopen, and then read
// by id, so that results come from storage and not from objects still in memory.
class AgentAssociations : public AgentItemTest {
protected:
    void SetUp() override
    {
        // The three classes are registered before the base SetUp runs, while everything that uses
        // infoSvcs or the session has to come after it.
        RegisterCvAssociationClass();
        RegisterCvLockExtnClass();
        RegisterCvAccessControlExtnClass();
        AgentItemTest::SetUp();
        const IOxCvItemPtr root = infoSvcs->GetItem(Session(), OxRootItemId);
        FFrom = NewItem(OxItemTypeFolder);
        root->GetChildRelationships().AddItem(FFrom, OxNatureHolding, QStringLiteral("From"));
        FTo = NewItem(OxItemTypeFolder);
        root->GetChildRelationships().AddItem(FTo, OxNatureHolding, QStringLiteral("To"));
        Commit();
    }

    // Adds an association from FFrom to FTo without committing it. The far end is set by id, and
    // the near end follows from adding it to FFrom's children. Strength and direction keep their
    // defaults, which the tests read back as 0 and 3.
    std::shared_ptr<TOxCvAssociation> Associate(const QString& caption)
    {
        auto association = TOxCvAssociation::Create(context.get(), infoSvcs.get());
        association->SetLoaded(true);
        association->SetId(NewGUIDString());
        association->SetCaption(caption);
        association->SetToItemRQId(FTo->GetRQId());
        association->SetCreatedTimestamp(NowUtc());
        FFrom->GetChildRelationships().AddRelationship(association);
        return association;
    }

    // Turns each association at one end of an item into "caption strength direction description";
    // outgoing selects which end the item is. An empty description leaves a trailing space, as in
    // "default 0 3 ". Sorting makes the result independent of the order in which storage returns
    // them.
    QStringList Associations(const QString& itemId, bool outgoing)
    {
        QStringList captions;
        TOxCvAssociationIterator iterator(*infoSvcs->GetItem(Session(), itemId), outgoing);
        for (iterator.First(); !iterator.IsDone(); iterator.Next()) {
            auto* association = dynamic_cast<IOxCvAssociation*>(iterator.GetCurrent().get());
            captions << QStringLiteral("%1 %2 %3 %4")
                            .arg(iterator.GetCurrent()->GetCaption())
                            .arg(association->GetStrength())
                            .arg(association->GetDirection())
                            .arg(association->GetDescription());
        }
        captions.sort();
        return captions;
    }

    IOxCvItemPtr FFrom;
    IOxCvItemPtr FTo;
};

TEST_F(AgentAssociations, AssociationsSurviveARestartAndPlainReferencesStayHidden)
{
    const auto strong = Associate(QStringLiteral("cites"));
    strong->SetStrength(OxAssnStrengthVeryStrong);
    strong->SetDescription(QStringLiteral("see chapter 2"));
    const auto plain = Associate(QStringLiteral("default"));
    // A plain reference between the same two items. It must not turn up in the lists below, which
    // name just the two associations.
    FFrom->GetChildRelationships().AddItem(FTo, OxNatureReference, QStringLiteral("shortcut"));
    Commit();
    // The ids are taken before Reopen so that the items can be looked up afresh afterwards.
    const QString fromId = FFrom->GetId();
    const QString toId = FTo->GetId();
    Reopen();

    const QStringList expected { QStringLiteral("cites 5 3 see chapter 2"), QStringLiteral("default 0 3 ") };
    EXPECT_EQ(Associations(fromId, true), expected);
    // The same two associations must be found from the other end as incoming, while FTo has none
    // of its own going out.
    EXPECT_EQ(Associations(toId, false), expected);
    EXPECT_TRUE(Associations(toId, true).isEmpty());

    const auto loaded
        = std::dynamic_pointer_cast<TOxCvAssociation>(infoSvcs->GetRelationship(Session(), plain->GetId()));
    ASSERT_TRUE(loaded);
    // Changes the direction of a loaded association and nothing else; after the next reopen its
    // third value goes from 3 to 0 and the rest must be unchanged.
    loaded->SetDirection(OxAssnDirectionNone);
    Commit();
    Reopen();
    EXPECT_EQ(Associations(fromId, true),
        (QStringList { QStringLiteral("cites 5 3 see chapter 2"), QStringLiteral("default 0 0 ") }));

    infoSvcs->GetRelationship(Session(), plain->GetId())->Erase();
    Commit();
    TOxCvAssociationRec row;
    // Asks the agent for the stored rows directly: the erased association's row must be gone and
    // the other one's must remain.
    EXPECT_FALSE(agent->ReadAssociationRec(session, plain->GetId(), row));
    EXPECT_TRUE(agent->ReadAssociationRec(session, strong->GetId(), row));
}

TEST_F(AgentAssociations, AnAssociationTravelsThroughItemXml)
{
    const auto association = Associate(QStringLiteral("depends on"));
    association->SetStrength(2);
    association->SetLineType(4);
    // Holds characters that XML must escape, so a missing escape or a double one would change the
    // text that comes back.
    association->SetDescription(QStringLiteral("<why & how>"));
    Commit();

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Relationship"));
    document.appendChild(element);
    QDomElement out;
    ASSERT_TRUE(association->WriteXML(element, out, nullptr));
    QDomDocument parsed;
    // Going through text and a second parse puts the escaping to work; handing over the first
    // element directly would bypass it.
    ASSERT_TRUE(parsed.setContent(document.toString()));
    QDomElement parsedElement = parsed.documentElement();

    // Imported between two new items.
    const IOxCvItemPtr root = infoSvcs->GetItem(Session(), OxRootItemId);
    const IOxCvItemPtr newFrom = NewItem(OxItemTypeFolder);
    root->GetChildRelationships().AddItem(newFrom, OxNatureHolding, QStringLiteral("New from"));
    const IOxCvItemPtr newTo = NewItem(OxItemTypeFolder);
    root->GetChildRelationships().AddItem(newTo, OxNatureHolding, QStringLiteral("New to"));
    TOxImportControlObject importCtl;
    TOxImpItemRQIdList items;
    // Maps both old ends to the new items. The XML was written from an association between FFrom
    // and FTo, so this table is what leads the imported one to the new pair.
    items.SetNewRQId(FFrom->GetRQId(), newFrom->GetRQId());
    items.SetNewRQId(FTo->GetRQId(), newTo->GetRQId());
    importCtl.Items = &items;
    auto imported = TOxCvAssociation::Create(context.get(), infoSvcs.get());
    // The exported association still exists in this repository, so the imported one needs an id of
    // its own.
    imported->SetId(NewGUIDString());
    ASSERT_TRUE(imported->ReadXML(parsedElement, out, &importCtl));
    // The imported association is not added to any item's children here, so it is announced as new
    // by hand before Commit.
    imported->NotifyChanged(OxChangeKindNew, true);
    Commit();
    const QString newFromId = newFrom->GetId();
    Reopen();
    EXPECT_EQ(Associations(newFromId, true), QStringList { QStringLiteral("depends on 2 3 <why & how>") });
}

TEST_F(AgentAssociations, LocksAreListedAndLoaded)
{
    const auto lock = std::dynamic_pointer_cast<TOxCvLockExtn>(NewExtension(OxExtnTypeLock));
    lock->SetUserId(QStringLiteral("u1"));
    lock->SetUserName(QStringLiteral("Ann"));
    lock->SetContentFilePath(QStringLiteral("/home/ann/work/Report.odt"));
    // Long enough to show that a comment of 5000 characters is stored and read back whole.
    lock->SetComment(QString(5000, QLatin1Char('c')));
    FFrom->GetExtensions().Add(lock);
    Commit();
    Reopen();

    QStringList ids;
    // The agent lists locks for the entire repository by id, without being told which item carries
    // them.
    agent->GetLockExtnIds(session, ids);
    ASSERT_EQ(ids, QStringList { lock->GetId() });
    const auto loaded = std::dynamic_pointer_cast<IOxCvLockExtn>(infoSvcs->GetExtension(Session(), ids[0]));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetUserName(), QStringLiteral("Ann"));
    EXPECT_EQ(loaded->GetContentFilePath(), QStringLiteral("/home/ann/work/Report.odt"));
    EXPECT_EQ(loaded->GetComment().size(), 5000);

    std::dynamic_pointer_cast<IOxCvExtension>(loaded)->Erase();
    Commit();
    // Emptied first, so that the check below sees what the second call delivers and not the id
    // from the first.
    ids.clear();
    agent->GetLockExtnIds(session, ids);
    EXPECT_TRUE(ids.isEmpty());
}

// Stores three entries, lets Normalize tidy them, and checks the rows that result. The two entries
// for u1 become one with their rights joined, and the deny for u2 moves to the front.
TEST_F(AgentAssociations, AccessControlEntriesMakeTheSecurityDescriptor)
{
    const struct {
        quint8 Mode;
        const char* Grantee;
        quint32 Permissions;
    } entries[] = {
        { OxAccessModeAllow, "u1", OxAccessRead },
        { OxAccessModeDeny, "u2", OxAccessWrite },
        { OxAccessModeAllow, "u1", OxAccessWrite | OxAccessDelete },
    };
    qint32 seqNr = 0;
    for (const auto& entry : entries) {
        const auto extension = std::dynamic_pointer_cast<TOxCvAccessControlExtn>(NewExtension(OxExtnTypeAccessControl));
        extension->SetAccessMode(entry.Mode);
        extension->SetGranteeType(OxGranteeUser);
        extension->SetGranteeId(QLatin1String(entry.Grantee));
        extension->SetPermissions(entry.Permissions);
        // Numbers the entries 1, 2 and 3 in the order of the table above, with the deny in second
        // place before normalizing.
        extension->SetSeqNr(++seqNr);
        FFrom->GetExtensions().Add(extension);
    }
    Commit();
    const QString itemId = FFrom->GetId();
    Reopen();

    TOxCvSecurityDescriptor descriptor(context.get(), infoSvcs.get());
    descriptor.SetItemId(itemId);
    descriptor.Load();
    ASSERT_EQ(descriptor.GetACL().GetCount(), 3);
    descriptor.Normalize();
    // Normalize works on the loaded descriptor; committing and reopening shows that the merged and
    // renumbered entries reached storage.
    Commit();
    Reopen();

    TOxAccessControlExtnRecArray rows;
    agent->ReadItemAccessControlRecs(session, itemId, rows);
    // Sorted here so that the checks by index do not depend on the order in which the agent
    // returns the rows.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.SeqNr < b.SeqNr; });
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].GranteeId, QStringLiteral("u2"));
    EXPECT_EQ(rows[0].AccessMode, OxAccessModeDeny);
    EXPECT_EQ(rows[0].SeqNr, 1);
    EXPECT_EQ(rows[1].GranteeId, QStringLiteral("u1"));
    // Read from the first u1 entry joined with write and delete from the third, so no right was
    // lost in the merge.
    EXPECT_EQ(rows[1].Permissions, qint32(OxAccessRead | OxAccessWrite | OxAccessDelete));
    EXPECT_EQ(rows[1].SeqNr, 2);

    // The local repository grants every right, whatever the entries say.
    TOxCvAccessController controller(context.get(), infoSvcs.get());
    quint32 granted = 0;
    // Asks for u2, whose stored entry denies writing, and still expects the full set of rights to
    // be granted.
    EXPECT_TRUE(controller.CheckAccess(itemId, QStringLiteral("u2"), OxAccessAll, granted));
    EXPECT_EQ(granted, OxAccessAll);
}

} // namespace
