/*
 * Checks undo and redo of attribute and keyword edits made in docked forms, judged by what a fresh
 * context reads back from the repository. An edit has a fixed order: the Before call on
 * TOxDockedUndo puts an entry on the undo controller, then the change is stored. Undo() and Redo()
 * on the controller restore the item and move the entry between the two stacks. RefuseWrites()
 * makes the restoring store fail, to show that the error arrives through OnError and the entry
 * stays where it was.
 */
#include "OxDockedUndo.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvKeywordExtn.h"
#include "OxUItemCAttribValuesModel.h"
#include "OxUKeywordEditModel.h"
#include "support/OxDockedItemTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Adds to the docked item fixture an undo object, an attribute set "Measures" with the one text
// attribute "Size", and a committed folder that the tests edit.
class DockedUndoTest : public DockedItemTest {
protected:
    void SetUp() override
    {
        RegisterCvCAttribClasses();
        RegisterCvKeywordExtnClass();
        // A failed ASSERT in the base SetUp() only returns from that function; this wrapper also
        // stops the present one before it uses members that were not set up.
        ASSERT_NO_FATAL_FAILURE(DockedItemTest::SetUp());
        undo = std::make_unique<TOxDockedUndo>(context.get());
        undo->OnError = [this](const QString& message) { errors << message; };
        TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
        TOxCAttribTypeInfoList members;
        auto* info = new TOxCAttribTypeInfo;
        // A set refers to its members by type id, so the attribute type has to be added before the
        // set that contains it.
        info->Id = types.Add(QStringLiteral("Size"), cavtText, false, QString())->GetId();
        info->Name = QStringLiteral("Size");
        members.Add(info);
        TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
        sets.Add(QStringLiteral("Measures"), members);
        item = CommittedFolder(QStringLiteral("Box"));
        itemRQId = item->GetRQId();
    }
    void TearDown() override
    {
        // The undo object was given a plain pointer to the fixture's context, so it goes before
        // the base class tears that down.
        undo.reset();
        DockedItemTest::TearDown();
    }

    TOxUndoController& Ctlr() { return appServices->UndoCtlr(); }

    // An edit as the attribute form makes it: the entry first, then the store.
    void EditSize(const QString& value)
    {
        // The entry has to be made while the old value is still stored; after Store() there would
        // be nothing left to go back to.
        undo->BeforeAttributesChange(&form, itemRQId);
        TOxItemCAttribValuesModel model;
        model.Load(context.get(), infoSvcs.get(), item->GetId());
        // The first edit finds no set on the item and adds one; later edits find it stored and
        // only change the value. Undoing the first edit therefore has to take the whole set away.
        if (model.rowCount() == 0) {
            TOxCAttribSetTypesMgr sets(context.get(), infoSvcs.get());
            sets.Load();
            TOxCAttribTypesMgr types(context.get(), infoSvcs.get());
            types.Load();
            model.AddSets({ QStringLiteral("Measures") }, sets, types);
        }
        // The top row is the set, its first child the attribute, and column 1 of the child holds
        // the value.
        model.setData(model.index(0, 1, model.index(0, 0)), value);
        model.Store();
    }
    // The size as a fresh context reads it from the file; "-" without the set.
    QString StoredSize()
    {
        TOxItemCAttribValuesModel model;
        model.Load(&NewContext(), infoSvcs.get(), item->GetId());
        return model.rowCount() ? model.index(0, 1, model.index(0, 0)).data().toString() : QStringLiteral("-");
    }
    QStringList StoredKeywords() { return OxLoadItemKeywordLines(&NewContext(), infoSvcs.get(), item->GetId()); }

    std::unique_ptr<TOxDockedUndo> undo;
    QObject form;
    IOxCvItemPtr item;
    TOxRQId itemRQId;
    QStringList errors;
};

} // namespace

TEST_F(DockedUndoTest, AttributeUndoAndRedoRoundTrip)
{
    EditSize(QStringLiteral("1"));
    EditSize(QStringLiteral("2"));
    ASSERT_EQ(StoredSize(), QStringLiteral("2"));
    ASSERT_EQ(Ctlr().GetUndoCount(), 2);
    EXPECT_EQ(Ctlr().GetUndoCaption(), QStringLiteral("Attributes change"));

    // With 1 and then 2 stored, the undo brings back 1 and moves the newer entry to the redo
    // stack; the redo brings back 2, and both entries are on the undo stack again.
    Ctlr().Undo();
    EXPECT_EQ(StoredSize(), QStringLiteral("1"));
    EXPECT_EQ(Ctlr().GetRedoCaption(), QStringLiteral("Attributes change"));
    Ctlr().Redo();
    EXPECT_EQ(StoredSize(), QStringLiteral("2"));
    EXPECT_EQ(Ctlr().GetUndoCount(), 2);
    EXPECT_EQ(Ctlr().GetUndoCaption(), QStringLiteral("Attributes change"));

    // Back to before the first edit: the set goes, alternating still works.
    Ctlr().Undo();
    Ctlr().Undo();
    EXPECT_EQ(StoredSize(), QStringLiteral("-"));
    // This redo has to create the set anew, since the item has none at this point, and not merely
    // change a value.
    Ctlr().Redo();
    EXPECT_EQ(StoredSize(), QStringLiteral("1"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(DockedUndoTest, FailedUndoKeepsTheEntryAndItsSnapshot)
{
    EditSize(QStringLiteral("1"));
    EditSize(QStringLiteral("2"));

    RefuseWrites();
    // The refused write does not come out of Undo() as an exception; it is reported through
    // OnError.
    Ctlr().Undo();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("write refused"))) << errors.first().toStdString();
    // The entry is where it was and the item unchanged.
    EXPECT_EQ(Ctlr().GetUndoCount(), 2);
    EXPECT_EQ(Ctlr().GetRedoCount(), 0);
    // No update may be left waiting in the session, or a later commit would write a part of the
    // failed undo.
    EXPECT_EQ(PendingCount(), 0);
    AllowWrites();
    EXPECT_EQ(StoredSize(), QStringLiteral("2"));

    // The snapshot survived: the retry restores the value before the edit.
    Ctlr().Undo();
    EXPECT_EQ(StoredSize(), QStringLiteral("1"));
    EXPECT_EQ(Ctlr().GetRedoCount(), 1);

    // A failed redo stays on the redo stack likewise.
    RefuseWrites();
    Ctlr().Redo();
    EXPECT_EQ(errors.size(), 2);
    // One entry was undone and one was not, so the stacks stand at one each, and a failed redo
    // must leave them so.
    EXPECT_EQ(Ctlr().GetRedoCount(), 1);
    EXPECT_EQ(Ctlr().GetUndoCount(), 1);
    AllowWrites();
    Ctlr().Redo();
    EXPECT_EQ(StoredSize(), QStringLiteral("2"));
}

TEST_F(DockedUndoTest, KeywordUndoAndRedo)
{
    // This store has no undo entry, so only the change to "Travel" can be undone. The leading tab
    // is part of the line and has to survive the round trip.
    OxStoreItemKeywordLines(*item, { QStringLiteral("Fruit"), QStringLiteral("\tApples") });
    undo->BeforeKeywordsChange(&form, itemRQId);
    OxStoreItemKeywordLines(*item, { QStringLiteral("Travel") });
    EXPECT_EQ(Ctlr().GetUndoCaption(), QStringLiteral("Keywords change"));

    Ctlr().Undo();
    EXPECT_EQ(StoredKeywords(), (QStringList { "Fruit", "\tApples" }));
    Ctlr().Redo();
    EXPECT_EQ(StoredKeywords(), (QStringList { "Travel" }));

    // A store that the engine refuses leaves the keywords and the entry.
    RefuseWrites();
    Ctlr().Undo();
    AllowWrites();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(StoredKeywords(), (QStringList { "Travel" }));
    EXPECT_EQ(Ctlr().GetUndoCount(), 1);
    Ctlr().Undo();
    EXPECT_EQ(StoredKeywords(), (QStringList { "Fruit", "\tApples" }));
}

TEST_F(DockedUndoTest, KeywordUndoOfADeletedItemReportsItemNotFound)
{
    undo->BeforeKeywordsChange(&form, itemRQId);
    OxStoreItemKeywordLines(*item, { QStringLiteral("Travel") });
    // Deleted in another context.
    TOxAllRepositoriesContext& other = NewContext();
    IOxCvItemPtr gone = infoSvcs->GetItem(OtherSession(other), item->GetId());
    QList<std::shared_ptr<IOxCvRelationship>> holders;
    const auto parents = gone->GetParentRelationships().GetIterator(OxNaturesAll);
    // The relationships are collected first and erased afterwards, so that the iterator does not
    // walk a collection that is changing.
    for (parents->First(); !parents->IsDone(); parents->Next())
        holders << parents->GetCurrent();
    // With its last parent relationship gone the item itself leaves the store, which the ASSERT
    // below confirms before the undo is tried.
    for (const auto& holder : holders)
        holder->Erase();
    infoSvcs->CommitPendingUpdates(OtherSession(other));
    ASSERT_FALSE(IsStored(item->GetId()));

    Ctlr().Undo();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("could not be found"))) << errors.first().toStdString();
    // The entry stays on the stack, as it does after a refused write.
    EXPECT_EQ(Ctlr().GetUndoCount(), 1);
}

TEST_F(DockedUndoTest, NothingOutsideTheRunningStateOrWithoutAnItem)
{
    // Neither of these calls may add an entry: the first names no item, and the second comes while
    // the application is exiting.
    undo->BeforeAttributesChange(&form, NullRQId);
    appServices->SetAppState(apsExiting);
    undo->BeforeKeywordsChange(&form, itemRQId);
    EXPECT_EQ(Ctlr().GetUndoCount(), 0);
    appServices->SetAppState(apsRunning);
    // An item of a repository that is not open has no snapshot.
    EXPECT_THROW(undo->BeforeKeywordsChange(&form, MakeRQId(QStringLiteral("{X}"), item->GetId())), Exception);
    // The call that threw must not have left an entry without a snapshot behind.
    EXPECT_EQ(Ctlr().GetUndoCount(), 0);
}
