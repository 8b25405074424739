// The item's attribute-values model over the local agent.
#include "support/OxAgentItemTestSupport.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvFolderItem.h"
#include "OxUExceptions.h"
#include "OxUItemCAttribValuesModel.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QSignalSpy>

namespace {

// Type Shared is in both sets and Count only in the second, so a test can watch one value shown in
// two places. Edits go through a model, and the stored result is read back in another session,
// often by a second model.
class CAttribValuesModelTest : public AgentItemTest {
protected:
    void SetUp() override
    {
        AgentItemTest::SetUp();
        RegisterCvFolderItemClass();
        RegisterCvCAttribClasses();
        FShared = AddType(QStringLiteral("Shared"), cavtText);
        FCount = AddType(QStringLiteral("Count"), cavtInteger);
        FFirst = AddSet(QStringLiteral("First"), { FShared });
        FSecond = AddSet(QStringLiteral("Second"), { FShared, FCount });
        FItem = NewChild(Root(), OxItemTypeFolder, QStringLiteral("Item"));
        Commit();
    }

    // Also notes the name under the new id, because AddSet looks the member names up in FNames; a
    // type made another way would get an empty name there.
    QString AddType(const QString& name, quint8 valueType, bool restrict = false, const QString& values = {})
    {
        TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
        const QString id = types.Add(name, valueType, restrict, values)->GetId();
        FNames[id] = name;
        return id;
    }

    QString AddSet(const QString& name, const QStringList& typeIds)
    {
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        TOxCAttribTypeInfoList infos;
        for (const QString& id : typeIds) {
            auto* info = new TOxCAttribTypeInfo;
            info->Id = id;
            info->Name = FNames.value(id);
            infos.Add(info);
        }
        return sets.Add(name, infos)->GetId();
    }

    // Both managers are loaded anew on each call, so types and sets a test has just committed are
    // known. They are gone when the call returns, while the model lives on.
    void AddSets(TOxItemCAttribValuesModel& model, const QStringList& names)
    {
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        sets.Load();
        TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
        types.Load();
        model.AddSets(names, sets, types);
    }

    // The sets and values a fresh session reads, as "set: name=value".
    QStringList Fetched(const QString& itemId)
    {
        // The readers session can keep what it has loaded, so its cache is emptied before a new
        // model reads the item.
        infoSvcs->ClearSessionCache(readers->GetSessionHandle(infoSvcs.get()));
        TOxItemCAttribValuesModel model;
        model.Load(readers.get(), infoSvcs.get(), itemId);
        return Rows(model);
    }

    // Finds the value cell by the attribute name in column 0, since the order of the members is
    // not fixed. An unknown name gives an invalid index.
    static QModelIndex Value(const TOxItemCAttribValuesModel& model, int setRow, const QString& name)
    {
        const QModelIndex set = model.index(setRow, 0);
        for (int a = 0; a < model.rowCount(set); ++a)
            if (model.index(a, 0, set).data().toString() == name)
                return model.index(a, 1, set);
        return {};
    }

    static QStringList Rows(const TOxItemCAttribValuesModel& model)
    {
        QStringList rows;
        for (int s = 0; s < model.rowCount(); ++s) {
            const QModelIndex set = model.index(s, 0);
            // The order of a set's members is the item model's, not the form's.
            QStringList attribs;
            for (int a = 0; a < model.rowCount(set); ++a)
                attribs << model.index(a, 0, set).data().toString() + QStringLiteral("=")
                    + model.index(a, 1, set).data().toString();
            attribs.sort();
            // For example, the set Second with 42 for Count and green for Shared gives "Second:
            // Count=42 Shared=green". An attribute without a value leaves nothing after the equals
            // sign.
            rows << set.data().toString() + QStringLiteral(": ") + attribs.join(QLatin1Char(' '));
        }
        return rows;
    }

    QHash<QString, QString> FNames;
    QString FShared, FCount, FFirst, FSecond;
    IOxCvItemPtr FItem;
};

}

TEST_F(CAttribValuesModelTest, AddedSetsShareValuesAndAreStored)
{
    TOxItemCAttribValuesModel model;
    // Checks the model's signals and indexes as it changes and aborts the test at the first
    // breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    // Attached after the Load, so only later changes are counted.
    QSignalSpy changed(&model, &TOxItemCAttribValuesModel::ContentChanged);
    {
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        sets.Load();
        EXPECT_EQ(model.AvailableSetNames(sets), (QStringList { "First", "Second" }));
    }
    AddSets(model, { QStringLiteral("First") });
    const QModelIndex first = model.index(0, 0);
    ASSERT_TRUE(model.setData(model.index(0, 1, first), QStringLiteral("blue")));

    // The new set takes the value the shown set holds for the shared type.
    AddSets(model, { QStringLiteral("Second") });
    EXPECT_EQ(Rows(model), (QStringList { "First: Shared=blue", "Second: Count= Shared=blue" }));

    // Editing one copy edits every copy.
    ASSERT_TRUE(model.setData(Value(model, 1, QStringLiteral("Shared")), QStringLiteral("green")));
    ASSERT_TRUE(model.setData(Value(model, 1, QStringLiteral("Count")), QStringLiteral("42")));
    EXPECT_EQ(Rows(model), (QStringList { "First: Shared=green", "Second: Count=42 Shared=green" }));
    // Two calls of AddSets and three edits make five signals; carrying an edit over into the other
    // set adds none.
    EXPECT_EQ(changed.size(), 5);
    EXPECT_TRUE(model.IsModified());

    // The test makes no Commit of its own, yet Fetched sees the values from another session, so
    // Store commits too.
    model.Store();
    EXPECT_FALSE(model.IsModified());
    const QStringList fetched = Fetched(FItem->GetId());
    EXPECT_EQ(fetched.size(), 2);
    EXPECT_TRUE(fetched.contains(QStringLiteral("First: Shared=green")));
    EXPECT_TRUE(fetched.contains(QStringLiteral("Second: Count=42 Shared=green")));
}

TEST_F(CAttribValuesModelTest, ADeletedSetIsGoneAfterTheStore)
{
    TOxItemCAttribValuesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    AddSets(model, { QStringLiteral("Second") });
    model.setData(Value(model, 0, QStringLiteral("Count")), QStringLiteral("7"));
    model.Store();
    ASSERT_EQ(Fetched(FItem->GetId()), (QStringList { "Second: Count=7 Shared=" }));

    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    ASSERT_TRUE(model.CanDeleteSet(model.index(0, 0)));
    // A row below a set is an attribute and can't be deleted by itself.
    EXPECT_FALSE(model.CanDeleteSet(model.index(0, 0, model.index(0, 0))));
    EXPECT_EQ(model.SetName(model.index(0, 0)), QStringLiteral("Second"));
    model.DeleteSet(model.index(0, 0));
    model.Store();
    EXPECT_EQ(Fetched(FItem->GetId()), QStringList());

}

TEST_F(CAttribValuesModelTest, AnInheritedSetStoresIntoItsAncestor)
{
    const IOxCvItemPtr templ = NewChild(Get(QString(OxTemplatesFolderId)), OxItemTypeFolder, QStringLiteral("T"));
    const IOxCvItemPtr item = NewChild(templ, OxItemTypeFolder, QStringLiteral("From template"));
    Commit();
    TOxItemCAttribValuesModel model;
    model.Load(context.get(), infoSvcs.get(), templ->GetId());
    AddSets(model, { QStringLiteral("First") });
    model.Store();

    // The same model now shows the child item, which was given no set of its own; its one row
    // comes from the template.
    model.Load(context.get(), infoSvcs.get(), item->GetId());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.index(0, 0).data(TOxItemCAttribValuesModel::InheritedRole).toBool());
    model.setData(model.index(0, 1, model.index(0, 0)), QStringLiteral("inherited"));
    model.Store();
    // Looks at the template, not the item: the edit made on the child is written where the set is
    // held.
    EXPECT_EQ(Fetched(templ->GetId()), (QStringList { "First: Shared=inherited" }));
}

TEST_F(CAttribValuesModelTest, RestrictedBooleansShowAndStoreTheirDropDownTexts)
{
    // The list has an empty entry between its two commas, which is left out, so two texts come of
    // it. They are the display forms of the Booleans, not the bare words in the list.
    const QString flag
        = AddType(QStringLiteral("Flag"), cavtBoolean, true, QStringLiteral("True,,False"));
    const QString empty = AddType(QStringLiteral("Empty"), cavtText, true, QString());
    AddSet(QStringLiteral("Flags"), { flag, empty });
    Commit();
    TOxItemCAttribValuesModel model;
    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    AddSets(model, { QStringLiteral("Flags") });
    const QModelIndex flagValue = Value(model, 0, QStringLiteral("Flag"));
    const QModelIndex emptyValue = Value(model, 0, QStringLiteral("Empty"));
    EXPECT_EQ(flagValue.data(TOxItemCAttribValuesModel::RestrictedListRole).toStringList(),
        (QStringList { "Yes (True)", "No (False)" }));
    // Restricted with no allowed values is still restricted: the role says so and the list is
    // merely empty.
    EXPECT_TRUE(emptyValue.data(TOxItemCAttribValuesModel::RestrictRole).toBool());
    EXPECT_EQ(emptyValue.data(TOxItemCAttribValuesModel::RestrictedListRole).toStringList(), QStringList());
    // The text is matched to the entry "No (False)" without regard to case, and what is stored is
    // the Boolean false.
    model.setData(flagValue, QStringLiteral("no (false)"));
    model.Store();

    TOxCvItemCAttribAllSetsValues values(readers.get(), infoSvcs.get());
    values.SetItemId(FItem->GetId());
    values.Load();
    ASSERT_EQ(values.GetCount(), 1);
    EXPECT_EQ(values.GetSetValues(0)->GetValue(flag), QVariant(false));
    EXPECT_EQ(Fetched(FItem->GetId()), (QStringList { "Flags: Empty= Flag=No (False)" }));
}

TEST_F(CAttribValuesModelTest, AReadOnlyItemRefusesEveryChange)
{
    TOxItemCAttribValuesModel model;
    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    AddSets(model, { QStringLiteral("First") });
    model.SetReadOnly(true);
    // The index is taken once and used again after the flag is lifted, so changing the flag must
    // leave the rows in place.
    const QModelIndex value = model.index(0, 1, model.index(0, 0));
    EXPECT_FALSE(model.flags(value) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(value, QStringLiteral("x")));
    EXPECT_FALSE(model.CanAddSet());
    EXPECT_FALSE(model.CanDeleteSet(model.index(0, 0)));
    model.SetReadOnly(false);
    EXPECT_TRUE(model.flags(value) & Qt::ItemIsEditable);
}

TEST_F(CAttribValuesModelTest, AFailedStoreLeavesNothingQueued)
{
    TOxItemCAttribValuesModel model;
    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    AddSets(model, { QStringLiteral("First") });
    model.setData(model.index(0, 1, model.index(0, 0)), QStringLiteral("lost"));
    // The item goes away in another session before the store.
    agent->DeleteItemRec(readers->GetSessionHandle(infoSvcs.get()), FItem->GetId());
    // The model's session may still hold the item, so its cache is cleared to make the store
    // notice the deletion.
    infoSvcs->ClearSessionCache(Session());
    EXPECT_THROW(model.Store(), EOxRepositoryException);
    // The edits stay marked as unsaved, so the failed store isn't taken for a good one.
    EXPECT_TRUE(model.IsModified());
    // Would try to write the leftovers if the failed Store had kept some in the session's queue.
    Commit();
}

TEST_F(CAttribValuesModelTest, RestrictedValuesShowTheirDropDownTextsAndStoreTheFixedForm)
{
    // Display texts follow the default locale, so it is fixed to US English for the group and
    // decimal signs expected below and set back in the last line.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The allowed values are written in the fixed form, with a point and no grouping; "1234.5,2"
    // is two entries, and they show as 1,234.50 and 2.00.
    const QString price = AddType(QStringLiteral("Price"), cavtMoney, true, QStringLiteral("1234.5,2"));
    const QString day = AddType(QStringLiteral("Day"), cavtDate, true, QStringLiteral("2024-02-29"));
    AddSet(QStringLiteral("Sale"), { price, day });
    Commit();
    TOxItemCAttribValuesModel model;
    model.Load(context.get(), infoSvcs.get(), FItem->GetId());
    AddSets(model, { QStringLiteral("Sale") });
    const QModelIndex priceValue = Value(model, 0, QStringLiteral("Price"));
    const QModelIndex dayValue = Value(model, 0, QStringLiteral("Day"));
    const QStringList prices = priceValue.data(TOxItemCAttribValuesModel::RestrictedListRole).toStringList();
    EXPECT_EQ(prices, (QStringList { "1,234.50", "2.00" }));
    const QString dayText = dayValue.data(TOxItemCAttribValuesModel::RestrictedListRole).toStringList().value(0);
    // The short date is asked of QLocale instead of written out, as its form depends on the locale
    // data Qt uses.
    EXPECT_EQ(dayText, QLocale().toString(QDate(2024, 2, 29), QLocale::ShortFormat));

    // A pick from the drop-down is a value of the type, not its display text.
    model.setData(priceValue, prices.first());
    model.setData(dayValue, dayText);
    EXPECT_EQ(priceValue.data().toString(), QStringLiteral("1,234.50"));
    model.Store();
    TOxCvItemCAttribAllSetsValues values(readers.get(), infoSvcs.get());
    values.SetItemId(FItem->GetId());
    values.Load();
    ASSERT_EQ(values.GetCount(), 1);
    // The picked text 1,234.50 has become the number 1234.5, so neither the grouping comma nor the
    // padding zero is part of the value.
    EXPECT_EQ(values.GetSetValues(0)->GetValue(price).toDouble(), 1234.5);
    EXPECT_EQ(Fetched(FItem->GetId()), (QStringList { "Sale: Day=" + dayText + " Price=1,234.50" }));
    QLocale::setDefault(previous);
}
