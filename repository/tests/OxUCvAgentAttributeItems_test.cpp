// Custom attribute types, sets and values stored through the local agent.
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvFolderItem.h"
#include "OxUToolsText.h"
#include "support/OxAgentItemTestSupport.h"

#include <QLocale>

namespace {

// Writes go through context and many checks through readers, a second session, so that what is
// compared has passed through a commit. The helpers build on each other: types first, then sets
// that name them by id, then values for an item that has the set.
class AttributeItemsTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        AgentItemTest::SetUp();
        RegisterCvFolderItemClass();
        RegisterCvCAttribClasses();
    }

    // Creates an unrestricted type and returns its id, which can be put into a set at once.
    // Nothing is committed here, so a test can gather several types and sets into one Commit.
    QString AddType(const QString& name, quint8 valueType)
    {
        TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
        return types.Add(name, valueType, false, QString())->GetId();
    }

    // Makes one member per id without checking that the type exists; the test with dangling
    // members relies on that to put an unknown id into a set. The caller commits.
    QString AddSet(const QString& name, const QStringList& typeIds)
    {
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        TOxCAttribTypeInfoList infos;
        for (const QString& id : typeIds) {
            auto* info = new TOxCAttribTypeInfo;
            info->Id = id;
            // The name ends up as the caption of the member's relationship; built from the id, it
            // tells a test which type a caption stands for.
            info->Name = QStringLiteral("name of ") + id;
            infos.Add(info);
        }
        return sets.Add(name, infos)->GetId();
    }

    // Gives the item the set and the values, and commits.
    void SetValues(const QString& itemId, const QString& setId, const QList<QPair<QString, QVariant>>& values)
    {
        TOxCvItemCAttribAllSetsValues all(context.get(), infoSvcs.get());
        all.SetItemId(itemId);
        all.Load();
        // A set the item inherits is given to the item itself.
        const int index = all.IndexOfSetId(setId);
        // Finding the set is not enough, since an ancestor may hold it. Suppose template A holds
        // the set and its child B does not: for B the index is 0 or more, but the entry's ItemId
        // is A's, so B gets an entry of its own. Without the second test the values would go into
        // A.
        if (index < 0 || all.GetSetValues(index)->ItemId != itemId) {
            auto* set = new TOxCvItemCAttribSetValues(context.get(), infoSvcs.get());
            set->ItemId = itemId;
            set->SetId = setId;
            // Load takes no arguments and works from the two ids, so they are filled in first. It
            // also brings in values the item still keeps from an earlier time with the set, which
            // is why adding a set with no values can show old ones.
            set->Load();
            all.AddSetValues(set);
        }
        // The position is looked up again, since index is -1 or points to the inherited entry when
        // a set has just been added.
        for (const auto& value : values)
            all.GetSetValues(all.IndexOfSetId(setId))->SetValue(value.first, value.second);
        // Store queues the changes in the session and Commit writes them; both are needed before
        // another session can see them.
        all.Store();
        Commit();
    }

    // The sets as a fresh session sees them: set id -> (item id, values).
    std::unique_ptr<TOxCvItemCAttribAllSetsValues> LoadFresh(const QString& itemId)
    {
        auto all = std::make_unique<TOxCvItemCAttribAllSetsValues>(readers.get(), infoSvcs.get());
        // Without this, an item that readers had loaded earlier could come from its cache with the
        // old sets and values.
        infoSvcs->ClearSessionCache(readers->GetSessionHandle(infoSvcs.get()));
        all->SetItemId(itemId);
        all->Load();
        return all;
    }
};

TEST_F(AttributeItemsTest, ATypeComesBackFromTheFileWithItsNameAndValues)
{
    TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
    const IOxCvItemPtr item = types.Add(QStringLiteral("Colour"), cavtText, true, QStringLiteral("red,\"dark blue\""));
    Commit();

    const IOxCvItemPtr loaded = Reload(item->GetId());
    auto* type = dynamic_cast<IOxCAttribTypeItem*>(loaded.get());
    ASSERT_TRUE(type);
    EXPECT_EQ(type->GetValueType(), cavtText);
    EXPECT_TRUE(type->GetRestrictValues());
    EXPECT_EQ(type->GetRestrictedValues(), QStringLiteral("red,\"dark blue\""));

    TOxCAttribTypesMgr fresh(readers.get(), infoSvcs.get());
    fresh.Load();
    ASSERT_EQ(fresh.GetCount(), 1);
    EXPECT_EQ(fresh.GetInfo(0)->Name, QStringLiteral("Colour"));
    EXPECT_EQ(fresh.GetInfo(0)->Id, item->GetId());
}

TEST_F(AttributeItemsTest, AStrayItemInTheAttributesFolderIsPassedOver)
{
    const QString first = AddType(QStringLiteral("Due"), cavtDate);
    // The folder goes between the two types, so a loader that stopped at the first item of another
    // class would miss Cost. Three added items must give two entries.
    NewChild(Get(QString(OxAttributesFolderId)), OxItemTypeFolder, QStringLiteral("Not a type"));
    const QString second = AddType(QStringLiteral("Cost"), cavtMoney);
    Commit();

    TOxCAttribTypesMgr types(readers.get(), infoSvcs.get());
    types.Load();
    ASSERT_EQ(types.GetCount(), 2);
    EXPECT_GE(types.IndexOfId(first), 0);
    EXPECT_GE(types.IndexOfId(second), 0);
}

TEST_F(AttributeItemsTest, SetMembershipCaptionsAndRemoval)
{
    const QString a = AddType(QStringLiteral("A"), cavtText);
    const QString b = AddType(QStringLiteral("B"), cavtInteger);
    const QString set = AddSet(QStringLiteral("Project"), { a, b });
    Commit();

    TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
    // The set already has this type, so a second reference to it arises. This path captions the
    // reference "membership", while Add used the names in the infos, so the two references to one
    // type can be told apart.
    sets.AddAttribType(set, a);
    Commit();
    const IOxCvItemPtr setItem = Reload(set);
    QStringList captions;
    const auto members = setItem->GetChildRelationships().GetIterator(OxNaturesReference);
    for (members->First(); !members->IsDone(); members->Next())
        captions << members->GetCurrent()->GetCaption();
    captions.sort();
    QStringList expected { QStringLiteral("membership"), QStringLiteral("name of ") + a,
        QStringLiteral("name of ") + b };
    expected.sort();
    EXPECT_EQ(captions, expected);

    // One call takes away one reference: a had two and keeps one, so the set still counts as using
    // a.
    sets.RemoveAttribType(set, a);
    Commit();
    TOxCAttribSetTypesMgr fresh(readers.get(), infoSvcs.get());
    infoSvcs->ClearSessionCache(readers->GetSessionHandle(infoSvcs.get()));
    QStringList ids;
    fresh.GetMemberIds(set, ids);
    EXPECT_EQ(ids.count(a), 1);
    EXPECT_EQ(ids.count(b), 1);
    QStringList using_;
    fresh.GetSetsUsingAttribType(a, using_);
    EXPECT_EQ(using_, QStringList { set });
    fresh.Load();
    // The set was added as Project and is found as PROJECT, so the lookup ignores case. The count
    // of 2 below is the remaining reference to a plus the one to b.
    ASSERT_EQ(fresh.IndexOfName(QStringLiteral("PROJECT")), 0);
    EXPECT_EQ(fresh.GetInfo(0)->AttribTypeCount, 2);
}

// Date, money and text are handed over as strings and the Boolean as a bool. After the way through
// the file the money text 12.50 must give the number 12.5, and the comma in the note must not
// split it.
TEST_F(AttributeItemsTest, TypedValuesComeBackFromTheFile)
{
    const QString due = AddType(QStringLiteral("Due"), cavtDate);
    const QString cost = AddType(QStringLiteral("Cost"), cavtMoney);
    const QString done = AddType(QStringLiteral("Done"), cavtBoolean);
    const QString note = AddType(QStringLiteral("Note"), cavtText);
    const QString set = AddSet(QStringLiteral("Tracking"), { due, cost, done, note });
    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Job"));
    Commit();

    // The form gives the grid's text for all but Booleans.
    SetValues(item->GetId(), set,
        { { due, QStringLiteral("2024-02-29") }, { cost, QStringLiteral("12.50") }, { done, true },
            { note, QStringLiteral("first, second") } });

    const auto all = LoadFresh(item->GetId());
    ASSERT_EQ(all->GetCount(), 1);
    const TOxCvItemCAttribSetValues& values = *all->GetSetValues(0);
    EXPECT_EQ(values.SetName, QStringLiteral("Tracking"));
    EXPECT_EQ(CAttribValueToText(cavtDate, values.GetValue(due)), QStringLiteral("2024-02-29"));
    EXPECT_DOUBLE_EQ(values.GetValue(cost).toDouble(), 12.5);
    EXPECT_EQ(values.GetValue(done).toBool(), true);
    EXPECT_EQ(values.GetValue(note).toString(), QStringLiteral("first, second"));
}

// Taking a set from an item ends the membership only: the item keeps its
// values, so giving the set back shows them again.
TEST_F(AttributeItemsTest, ARemovedSetKeepsItsValuesForWhenItIsAddedAgain)
{
    const QString shared = AddType(QStringLiteral("Shared"), cavtText);
    const QString first = AddType(QStringLiteral("First"), cavtText);
    const QString second = AddType(QStringLiteral("Second"), cavtInteger);
    const QString s1 = AddSet(QStringLiteral("S1"), { first, shared });
    const QString s2 = AddSet(QStringLiteral("S2"), { second, shared });
    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Job"));
    Commit();
    SetValues(item->GetId(), s1, { { first, QStringLiteral("one") }, { shared, QStringLiteral("both") } });
    // No value is given for Shared here; S2 finds the one stored with S1, because a value belongs
    // to the item and the type, not to one set.
    SetValues(item->GetId(), s2, { { second, 42 } });

    {
        TOxCvItemCAttribAllSetsValues all(context.get(), infoSvcs.get());
        all.SetItemId(item->GetId());
        all.Load();
        ASSERT_EQ(all.GetCount(), 2);
        all.DeleteSetValues(all.IndexOfSetId(s2));
        all.Store();
        Commit();
    }
    const auto without = LoadFresh(item->GetId());
    ASSERT_EQ(without->GetCount(), 1);
    EXPECT_EQ(without->GetSetValues(0)->SetId, s1);
    EXPECT_EQ(without->GetSetValues(0)->GetValue(first).toString(), QStringLiteral("one"));
    EXPECT_EQ(without->GetSetValues(0)->GetValue(shared).toString(), QStringLiteral("both"));

    Reopen();
    // The empty list adds the membership and no value, so the 42 and the text "both" seen below
    // can only be what the item had kept while the set was gone.
    SetValues(item->GetId(), s2, {});
    const auto back = LoadFresh(item->GetId());
    ASSERT_EQ(back->GetCount(), 2);
    const TOxCvItemCAttribSetValues& again = *back->GetSetValues(back->IndexOfSetId(s2));
    EXPECT_EQ(again.GetValue(second).toInt(), 42);
    EXPECT_EQ(again.GetValue(shared).toString(), QStringLiteral("both"));
    EXPECT_EQ(back->GetSetValues(back->IndexOfSetId(s1))->GetValue(first).toString(), QStringLiteral("one"));
}

// The folders form the chain Templates, A, B, Item. The item's own set is listed first, then those
// of its holders from the nearest upwards, and a set already met is not listed again.
TEST_F(AttributeItemsTest, TemplateAncestorsPassTheirSetsOnAndTheNearestHolderWins)
{
    const QString shared = AddType(QStringLiteral("Shared"), cavtText);
    const QString onlyA = AddType(QStringLiteral("OnlyA"), cavtText);
    const QString own = AddType(QStringLiteral("Own"), cavtText);
    const QString setShared = AddSet(QStringLiteral("Shared set"), { shared });
    const QString setA = AddSet(QStringLiteral("A set"), { onlyA });
    const QString setOwn = AddSet(QStringLiteral("Own set"), { own });
    const IOxCvItemPtr a = NewChild(Get(QString(OxTemplatesFolderId)), OxItemTypeFolder, QStringLiteral("A"));
    const IOxCvItemPtr b = NewChild(a, OxItemTypeFolder, QStringLiteral("B"));
    const IOxCvItemPtr item = NewChild(b, OxItemTypeFolder, QStringLiteral("Item"));
    Commit();
    SetValues(a->GetId(), setShared, { { shared, QStringLiteral("from A") } });
    SetValues(a->GetId(), setA, { { onlyA, QStringLiteral("only A") } });
    SetValues(b->GetId(), setShared, { { shared, QStringLiteral("from B") } });
    SetValues(item->GetId(), setOwn, { { own, QStringLiteral("own") } });

    const auto all = LoadFresh(item->GetId());
    // Four memberships give three entries: Own set from Item, Shared set from B, A set from A. The
    // Shared set on A is left out because B is nearer.
    ASSERT_EQ(all->GetCount(), 3);
    EXPECT_EQ(all->GetSetValues(0)->SetId, setOwn);
    EXPECT_EQ(all->GetSetValues(1)->SetId, setShared);
    EXPECT_EQ(all->GetSetValues(1)->ItemId, b->GetId());
    EXPECT_EQ(all->GetSetValues(1)->GetValue(shared).toString(), QStringLiteral("from B"));
    EXPECT_EQ(all->GetSetValues(2)->SetId, setA);
    EXPECT_EQ(all->GetSetValues(2)->ItemId, a->GetId());

    // A value set through the inherited set goes into its holder.
    all->SetValue(shared, QStringLiteral("changed in B"));
    all->Store();
    // The list was loaded through readers, so its changes wait in that session and are committed
    // with that session's handle instead of the fixture's Commit.
    infoSvcs->CommitPendingUpdates(readers->GetSessionHandle(infoSvcs.get()));
    const auto again = LoadFresh(b->GetId());
    EXPECT_EQ(again->GetSetValues(again->IndexOfSetId(setShared))->GetValue(shared).toString(),
        QStringLiteral("changed in B"));
}

TEST_F(AttributeItemsTest, ValueTextFormsDoNotDependOnTheLocale)
{
    const QLocale saved;
    // German writes a comma as the decimal sign, so a conversion that used the default locale
    // would not give 1234.5. The default holds for the whole process, hence the copy taken above,
    // which the last line sets back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        quint8 Type;
        QVariant Value;
        QString Text;
    };
    // The texts pin down the fixed forms: money has four decimals, so 0.1 gives 0.1000; a time is
    // counted from midnight, so 3600000 milliseconds, one hour, give 01:00:00.
    const QList<Case> cases {
        { cavtBoolean, true, QStringLiteral("True") },
        { cavtInteger, -42, QStringLiteral("-42") },
        { cavtFloat, 1234.5, QStringLiteral("1234.5") },
        { cavtMoney, 0.1, QStringLiteral("0.1000") },
        { cavtDateTime, QVariant::fromValue(TOxDateTime::FromDate(QDate(2023, 12, 31), QTime(23, 59, 58))),
            QStringLiteral("2023-12-31 23:59:58") },
        { cavtTime, QVariant::fromValue(TOxDateTime::FromMSecs(3600000)), QStringLiteral("01:00:00") },
        { cavtText, QStringLiteral("1,5"), QStringLiteral("1,5") },
    };
    for (const Case& c : cases) {
        // The type is cast to int for the failure message, since a quint8 would be streamed as a
        // character.
        EXPECT_EQ(CAttribValueToText(c.Type, c.Value), c.Text) << int(c.Type);
        QVariant back;
        ASSERT_TRUE(CAttribValueFromText(c.Type, c.Text, back)) << int(c.Type);
        EXPECT_EQ(CAttribValueToText(c.Type, back), c.Text) << int(c.Type);
    }
    QVariant bad;
    // Under the German default this would be a valid number, so only a parser with a fixed form
    // refuses it; the same text passed above as cavtText.
    EXPECT_FALSE(CAttribValueFromText(cavtFloat, QStringLiteral("1,5"), bad));
    QLocale::setDefault(saved);
}

TEST_F(AttributeItemsTest, ImportedExtensionsTakeTheIdsTheImportGave)
{
    const QString note = AddType(QStringLiteral("Note"), cavtDateTime);
    const QString set = AddSet(QStringLiteral("Notes"), { note });
    const IOxCvItemPtr item = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Job"));
    Commit();
    SetValues(item->GetId(), set, { { note, QStringLiteral("2020-01-02 03:04:05") } });

    exportCtl.Flags = OxExpImpFlagCustomAttributes;
    QDomElement element = Export(*Reload(item->GetId()));
    // If an element is missing, QDom hands back null nodes along the chain and the attribute is
    // empty, so the check below fails without a crash.
    const QDomElement value = element.firstChildElement(QStringLiteral("Extensions"))
                                  .elementsByTagName(QStringLiteral("ItemCAttribValueExtn"))
                                  .at(0)
                                  .toElement();
    EXPECT_EQ(value.attribute(QStringLiteral("value")), QStringLiteral("2020-01-02 03:04:05"));

    // The import mapped the set to a new id, the type not at all.
    TOxImpItemRQIdList items;
    items.SetNewRQId(MakeRQId(reposId, set), MakeRQId(reposId, QStringLiteral("{NEW-SET}")));
    importCtl.Items = &items;
    importCtl.Flags = OxExpImpFlagCustomAttributes;
    const IOxCvItemPtr imported = Import(element, OxItemTypeFolder);
    // The start text tells an extension that was never met from one with an empty id. The type id
    // is expected to be empty, so an empty start would let that check pass even with no value
    // extension.
    QString setId = QStringLiteral("unset");
    QString typeId = QStringLiteral("unset");
    QVariant importedValue;
    const auto extensions = imported->GetExtensionsIterator(3);
    for (extensions->First(); !extensions->IsDone(); extensions->Next()) {
        if (auto* setExtn = dynamic_cast<IOxCvItemCAttribSetTypeExtn*>(extensions->GetCurrent().get()))
            setId = setExtn->GetCAttribSetTypeId();
        if (auto* valueExtn = dynamic_cast<IOxCvItemCAttribValueExtn*>(extensions->GetCurrent().get())) {
            typeId = valueExtn->GetCAttribTypeId();
            importedValue = valueExtn->GetValue();
        }
    }
    EXPECT_EQ(setId, QStringLiteral("{NEW-SET}"));
    // The type has no entry in items, so its id comes out empty instead of keeping the exported
    // one; the value itself is still carried over.
    EXPECT_EQ(typeId, QString());
    EXPECT_EQ(CAttribValueToText(cavtDateTime, importedValue), QStringLiteral("2020-01-02 03:04:05"));
}

TEST_F(AttributeItemsTest, TypeXmlWritesOnlyWhatIsSetAndRefusesAMissingElement)
{
    TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
    const IOxCvItemPtr item = types.Add(QStringLiteral("Plain"), cavtInteger, false, QString());
    Commit();
    QDomElement element = Export(*item);
    const QDomElement own = OxFindDerivedElement(element, QStringLiteral("CAttribTypeItem"));
    // Neither the flag nor the list is set, so only valueType is written; it carries cavtInteger
    // as the number 1.
    EXPECT_EQ(own.attributes().count(), 1);
    EXPECT_EQ(own.attribute(QStringLiteral("valueType")), QStringLiteral("1"));

    element.removeChild(element.firstChildElement(QStringLiteral("Derived")));
    bool result = true;
    Import(element, OxItemTypeCAttribType, &result);
    EXPECT_FALSE(result);
    EXPECT_TRUE(errorKinds.contains(OxExpImpErrorUnreadable));
}

} // namespace

namespace {

TEST_F(AttributeItemsTest, ManagersRenameModifyAndDeleteThroughTheSession)
{
    const QString a = AddType(QStringLiteral("A"), cavtText);
    const QString b = AddType(QStringLiteral("B"), cavtText);
    Commit();
    TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
    types.Load();
    types.Rename(a, QStringLiteral("Renamed"));
    types.Modify(a, true, QStringLiteral("x,y"));
    // Not listed: nothing happens, not even to the item.
    types.Modify(QStringLiteral("{UNLISTED}"), true, QStringLiteral("z"));
    types.Delete(b);
    // Two types were loaded and one deleted, so the list is down to 1 although nothing is
    // committed yet.
    EXPECT_EQ(types.GetCount(), 1);
    QString message;
    // Unlike Modify, Rename raises an error for an id it can't find.
    EXPECT_EQ(RepositoryErrorOf([&] { types.Rename(QStringLiteral("{NONE}"), QStringLiteral("x")); }, &message), 6);
    EXPECT_EQ(message, QStringLiteral("Error renaming attribute. Not found."));

    Discard();
    TOxCAttribTypesMgr unchanged(readers.get(), infoSvcs.get());
    unchanged.Load();
    EXPECT_EQ(unchanged.GetCount(), 2) << "a discarded change leaves the types as they were";

    // The manager's list still shows the discarded changes, so it is loaded again before the
    // second round; b would otherwise be missing from it.
    types.Load();
    types.Rename(a, QStringLiteral("Renamed"));
    types.Modify(a, true, QStringLiteral("x,y"));
    types.Delete(b);
    Commit();
    TOxCAttribTypesMgr fresh(readers.get(), infoSvcs.get());
    infoSvcs->ClearSessionCache(readers->GetSessionHandle(infoSvcs.get()));
    fresh.Load();
    ASSERT_EQ(fresh.GetCount(), 1);
    EXPECT_EQ(fresh.GetInfo(0)->Name, QStringLiteral("Renamed"));
    EXPECT_TRUE(fresh.GetInfo(0)->RestrictValues);
    EXPECT_EQ(fresh.GetInfo(0)->RestrictedValues, QStringLiteral("x,y"));
}

TEST_F(AttributeItemsTest, DanglingMembersCountUntilTheyAreDeleted)
{
    const QString a = AddType(QStringLiteral("A"), cavtText);
    const QString set = AddSet(QStringLiteral("S"), { a, QStringLiteral("{GONE}") });
    Commit();
    TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
    EXPECT_EQ(sets.GetAttribTypeCount(set), 2);
    TOxCAttribTypeInfoList infos;
    sets.GetAttribTypes(set, infos);
    // GetAttribTypeCount counts references and gave 2, whereas this list holds only members whose
    // type can be found, which leaves a.
    EXPECT_EQ(infos.GetCount(), 1);
    sets.DeleteDanglingAttribTypeRefs(set);
    Commit();
    TOxCAttribSetTypesMgr fresh(readers.get(), infoSvcs.get());
    infoSvcs->ClearSessionCache(readers->GetSessionHandle(infoSvcs.get()));
    EXPECT_EQ(fresh.GetAttribTypeCount(set), 1);
}

TEST_F(AttributeItemsTest, ACopiedTypeCarriesOnlyTheRestrictFlag)
{
    TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
    const IOxCvItemPtr item = types.Add(QStringLiteral("T"), cavtFloat, true, QStringLiteral("1.5"));
    Commit();
    TOxCAttribTypeItemRec rec;
    ASSERT_TRUE(agent->ReadCAttribTypeRec(session, item->GetId(), rec));
    // Bits beyond the restrict flag are put in past the item's own setters, so that the copy has
    // something to drop. The write goes straight to the agent, so no Commit follows.
    rec.CAFlags = 0x71;
    agent->WriteCAttribTypeRec(session, rec);
    const IOxCvItemPtr copy = Reload(item->GetId())->Clone(NewGUIDString());
    auto& type = dynamic_cast<IOxCAttribTypeItem&>(*copy);
    EXPECT_EQ(type.GetCAFlags(), cafRestrictValues);
    EXPECT_EQ(type.GetValueType(), cavtFloat);
    // Root is not an attribute type, so it is refused as a source of the fields.
    EXPECT_THROW(copy->CopyFields(*Root(), NewGUIDString()), EOxRepositoryException);
}

} // namespace

namespace {

TEST_F(AttributeItemsTest, AHoldingCycleAmongTemplatesEndsTheWalk)
{
    const QString note = AddType(QStringLiteral("Note"), cavtText);
    const QString set = AddSet(QStringLiteral("Notes"), { note });
    const IOxCvItemPtr a = NewChild(Get(QString(OxTemplatesFolderId)), OxItemTypeFolder, QStringLiteral("A"));
    const IOxCvItemPtr b = NewChild(a, OxItemTypeFolder, QStringLiteral("B"));
    // A holds B and B now holds A, so going up from the item gives B, A, B, A and so on. The walk
    // must end at an item it has seen, and the set of A must be listed once.
    b->GetChildRelationships().AddItem(a, OxNatureHolding, QStringLiteral("Back to A"));
    const IOxCvItemPtr item = NewChild(b, OxItemTypeFolder, QStringLiteral("Item"));
    Commit();
    SetValues(a->GetId(), set, { { note, QStringLiteral("from A") } });

    const auto all = LoadFresh(item->GetId());
    ASSERT_EQ(all->GetCount(), 1);
    EXPECT_EQ(all->GetSetValues(0)->GetValue(note).toString(), QStringLiteral("from A"));
}

TEST_F(AttributeItemsTest, SettingTheSameValueChangesNothing)
{
    TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
    const IOxCvItemPtr item = types.Add(QStringLiteral("T"), cavtText, false, QStringLiteral("a,b"));
    Commit();
    const IOxCvItemPtr loaded = Get(item->GetId());
    auto& type = dynamic_cast<IOxCAttribTypeItem&>(*loaded);
    const TOxDateTime stamp = loaded->GetLastModified();
    type.SetValueType(cavtText);
    type.SetRestrictValues(false);
    type.SetRestrictedValues(QStringLiteral("a,b"));
    // The setters must compare with the present value first: an equal one neither marks the item,
    // nor queues an update, nor moves its time.
    EXPECT_FALSE(loaded->IsModified());
    EXPECT_EQ(PendingCount(), 0);
    EXPECT_EQ(loaded->GetLastModified(), stamp);
    // Differs only in the case of one letter, which counts as a change and queues one update.
    type.SetRestrictedValues(QStringLiteral("A,b"));
    EXPECT_TRUE(loaded->IsModified());
    EXPECT_EQ(PendingCount(), 1);
}

} // namespace
