/*
 * Runs the attribute report command of TOxMainCmdH end to end against a test repository and checks
 * the finished report. A test with data makes attribute types, sets and items, commits them,
 * stores values on the items and commits again. Run then calls the command with a hook that hands
 * the report code a recording progress bar, while a second hook copies the finished report into
 * the fixture, where rows are looked up by item id. The arithmetic behind the bar is tested apart,
 * without a repository.
 */
#include "OxUCAttribReport.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainCmdH.h"
#include "OxUToolsText.h"
#include "support/OxCmdTestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Records the bar and cancels once asked to.
class TRecordingProgress : public IOxReportProgress {
public:
    void SetPosition(int position) override { Positions << position; }
    // The count has to exceed CancelAt, so 0 cancels once the first position is recorded and 1
    // once the second is; the default of -1 turns cancelling off.
    bool Cancelled() override { return CancelAt >= 0 && Positions.size() > CancelAt; }

    QList<int> Positions;
    qsizetype CancelAt = -1;
};

class ReportCmdTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        RegisterCvCAttribClasses();
        handler = std::make_unique<TOxMainCmdH>();
        // The report is copied because the tests read it after the command has returned. The
        // counter tells a run that showed nothing (0) from one that showed an old title or report
        // again.
        handler->OnShowCAttribReport = [this](QObject* form, const QString& title, TOxCAttribReport& report) {
            ++shown;
            shownTitle = title;
            this->report = report;
            return form;
        };
    }
    void TearDown() override
    {
        // The handler goes first, while what the base fixture set up is still there.
        handler.reset();
        CmdTest::TearDown();
    }

    TOxInfoSvcs* InfoSvcs() { return controller->FindInfoSvcs(DefaultId()); }

    QString AddType(const QString& name, quint8 valueType)
    {
        TOxCAttribTypesMgr types(Main(), InfoSvcs());
        return types.Add(name, valueType, false, QString())->GetId();
    }

    // The set's holding relationship entity id, as the report takes sets.
    QString AddSet(const QString& name, const QStringList& typeIds)
    {
        TOxCAttribSetTypesMgr sets(Main(), InfoSvcs());
        TOxCAttribTypeInfoList infos;
        for (const QString& id : typeIds) {
            auto* info = new TOxCAttribTypeInfo;
            info->Id = id;
            info->Name = QStringLiteral("member");
            infos.Add(info);
        }
        const IOxCvItemPtr set = sets.Add(name, infos);
        const auto place = GetItemHoldingRelship(set, false);
        return place->GetRQId().EntityId;
    }

    void SetValues(const IOxCvItemPtr& item, const QString& setRelshipId, const QList<QPair<QString, QVariant>>& values)
    {
        // Callers hold the id of the set's relationship, but values are filed under the id of the
        // set item itself, so the relationship is followed to its target first.
        const QString setId = FindRelship({ DefaultId(), setRelshipId })->GetToItemRQId().EntityId;
        TOxCvItemCAttribAllSetsValues all(Main(), InfoSvcs());
        all.SetItemId(item->GetId());
        all.Load();
        // Loading before this lookup lets it see sets stored by an earlier call, so a second set
        // on the same item joins the first. A new entry is made only when the item has none for
        // this set.
        if (all.IndexOfSetId(setId) < 0) {
            auto* set = new TOxCvItemCAttribSetValues(Main(), InfoSvcs());
            set->ItemId = item->GetId();
            set->SetId = setId;
            set->Load();
            all.AddSetValues(set);
        }
        // The index is looked up again because the set may have been added just above.
        for (const auto& value : values)
            all.GetSetValues(all.IndexOfSetId(setId))->SetValue(value.first, value.second);
        all.Store();
    }

    void Run(const QStringList& sets, TRecordingProgress& progress)
    {
        shown = 0;
        // The hook runs the work at once and returns false after a cancel, which the command must
        // take as a reason to show nothing. It holds the caller's progress by reference, so it is
        // set anew for each run.
        handler->OnRunWithProgress = [&](const QString& caption, const std::function<void(IOxReportProgress&)>& run) {
            EXPECT_EQ(caption, QStringLiteral("Generating Report"));
            run(progress);
            return !progress.Cancelled();
        };
        handler->RunCAttribReport(QStringLiteral("Projects"), DefaultId(), sets);
    }

    // Gives null when the item has no row. The pointer leads into the fixture's copy of the report
    // and is good until the next run replaces that copy.
    const TOxCAttribReport::TRow* RowOf(const IOxCvItemPtr& item) const
    {
        const int row = report.FindItemRow(item->GetId());
        return row < 0 ? nullptr : &report.Rows.at(row);
    }

    std::unique_ptr<TOxMainCmdH> handler;
    TOxCAttribReport report;
    QString shownTitle;
    int shown = 0;
};

TEST(OxUMainCmdHReportProgress, TheBarSharesOutTheSetsInWholePercents)
{
    struct Case {
        int Set, Sets, Item, Items, Percent;
    };
    // The expected values follow a whole-number share for each set: 100 / 3 gives 33, and 9 of 10
    // items make 29.7, cut to 29, where an exact 9 of 30 would be 30. Likewise 66 plus half of 33
    // gives 82. The first and last rows have no sets or no items to divide by.
    const Case cases[] = {
        { 0, 0, 0, 0, 0 },
        { 0, 3, 0, 10, 0 },
        { 0, 3, 9, 10, 29 },
        { 1, 3, 0, 10, 33 },
        { 2, 3, 0, 10, 66 },
        { 2, 3, 5, 10, 82 },
        { 1, 2, 0, 0, 50 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportProgressPercent(c.Set, c.Sets, c.Item, c.Items), c.Percent)
            << c.Set << "/" << c.Sets << ", " << c.Item << "/" << c.Items;
}

TEST_F(ReportCmdTest, TwoSetsSharingItemsGiveOneRowPerItemAndTheTrashIsLeftOut)
{
    const QString title = AddType(QStringLiteral("Title"), cavtText);
    const QString hours = AddType(QStringLiteral("Hours"), cavtInteger);
    const QString owner = AddType(QStringLiteral("Owner"), cavtText);
    const QString work = AddSet(QStringLiteral("Work"), { title, hours });
    const QString people = AddSet(QStringLiteral("People"), { owner });
    const IOxCvItemPtr folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Plans"));
    const IOxCvItemPtr both = NewChild(folder, OxItemTypeNote, QStringLiteral("Both"));
    const IOxCvItemPtr second = NewChild(folder, OxItemTypeNote, QStringLiteral("Second only"));
    const IOxCvItemPtr deleted
        = NewChild(Item({ DefaultId(), QString(OxDeletedItemsFolderId) }), OxItemTypeNote, QStringLiteral("Deleted"));
    Commit();
    // "Both" gets values from both sets, "Second only" from "People" alone and the deleted item
    // from "Work", so three items with values must give two rows.
    SetValues(both, work, { { title, QStringLiteral("Roof") }, { hours, 12 } });
    SetValues(both, people, { { owner, QStringLiteral("Ann") } });
    SetValues(second, people, { { owner, QStringLiteral("Bob") } });
    SetValues(deleted, work, { { title, QStringLiteral("Gone") } });
    Commit();

    TRecordingProgress progress;
    Run({ work, people }, progress);
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(shownTitle, QStringLiteral("Projects"));
    // The first set's two columns (in the order of its references), then the second's.
    const QStringList columns = report.Header.mid(TOxCAttribReport::FixedColumns);
    ASSERT_EQ(columns.size(), 3);
    // The two columns are compared as a set, which leaves their order within "Work" open. The
    // extra parentheses around the second argument keep its comma from splitting the macro's
    // arguments.
    EXPECT_EQ(QSet<QString>(columns.begin(), columns.begin() + 2),
        (QSet<QString> { QStringLiteral("Title"), QStringLiteral("Hours") }));
    EXPECT_EQ(columns.at(2), QStringLiteral("Owner"));
    // The fixed columns were cut off above, so an index found here fits Values and ValueTypes as
    // it stands. Texts is read by fixed position instead: 1 is the item type, 3 the caption and 4
    // the folder's caption.
    const auto column = [&](const char* name) { return int(columns.indexOf(QLatin1String(name))); };
    EXPECT_EQ(report.ValueTypes.value(column("Hours")), cavtInteger);
    EXPECT_EQ(report.ValueTypes.value(column("Title")), cavtText);
    EXPECT_EQ(report.SetNames, QStringLiteral("Work, People"));
    ASSERT_EQ(report.Rows.size(), 2);

    const TOxCAttribReport::TRow* bothRow = RowOf(both);
    ASSERT_NE(bothRow, nullptr);
    EXPECT_EQ(bothRow->Texts.at(1), QString::number(OxItemTypeNote));
    EXPECT_EQ(bothRow->Texts.at(3), QStringLiteral("Both"));
    EXPECT_EQ(bothRow->Texts.at(4), QStringLiteral("Plans"));
    ASSERT_EQ(bothRow->Values.size(), 3);
    EXPECT_EQ(bothRow->Values.at(column("Title")).toString(), QStringLiteral("Roof"));
    EXPECT_EQ(bothRow->Values.at(column("Hours")).toInt(), 12);
    EXPECT_EQ(bothRow->Values.at(column("Owner")).toString(), QStringLiteral("Ann"));

    const TOxCAttribReport::TRow* secondRow = RowOf(second);
    ASSERT_NE(secondRow, nullptr);
    ASSERT_EQ(secondRow->Values.size(), 3);
    EXPECT_TRUE(secondRow->Values.at(column("Title")).isNull()) << "the first set's cells stay empty";
    EXPECT_TRUE(secondRow->Values.at(column("Hours")).isNull());
    EXPECT_EQ(secondRow->Values.at(column("Owner")).toString(), QStringLiteral("Bob"));

    EXPECT_EQ(RowOf(deleted), nullptr) << "an item only under \"Deleted Items\" is left out";
    EXPECT_EQ(progress.Positions.last(), 100);
}

TEST_F(ReportCmdTest, ThreeSetsOfTenItemsMoveTheBarTo33And66)
{
    QStringList sets;
    QList<QPair<QString, QString>> setTypes;
    for (const char* name : { "A", "B", "C" }) {
        const QString type = AddType(QStringLiteral("Value ") + QLatin1String(name), cavtInteger);
        sets << AddSet(QLatin1String(name), { type });
        setTypes << qMakePair(sets.last(), type);
    }
    const IOxCvItemPtr folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Many"));
    QList<IOxCvItemPtr> items;
    for (int i = 0; i < 30; ++i)
        items << NewChild(folder, OxItemTypeNote, QStringLiteral("Item %1").arg(i));
    Commit();
    // Dividing by 10 gives items 0 to 9 to the first set, 10 to 19 to the second and 20 to 29 to
    // the third, so no item is shared and the rows add up to 30.
    for (int i = 0; i < 30; ++i)
        SetValues(items.at(i), setTypes.at(i / 10).first, { { setTypes.at(i / 10).second, i } });
    Commit();

    TRecordingProgress progress;
    Run(sets, progress);
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(report.Rows.size(), 30);
    // Reset, then one step per item, then the end.
    ASSERT_EQ(progress.Positions.size(), 32);
    // Index 0 is the reset, so item n stands at n + 1. Item 10 is the first after one of three
    // sets is done, hence 33.
    EXPECT_EQ(progress.Positions.at(1 + 10), 33) << "the second set's first item";
    EXPECT_EQ(progress.Positions.at(1 + 20), 66) << "the third set's first item";
    EXPECT_TRUE(std::is_sorted(progress.Positions.begin(), progress.Positions.end()));
}

TEST_F(ReportCmdTest, ACancelledRunShowsNothing)
{
    const QString type = AddType(QStringLiteral("Size"), cavtInteger);
    const QString set = AddSet(QStringLiteral("Sizes"), { type });
    const IOxCvItemPtr item = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Sized"));
    Commit();
    SetValues(item, set, { { type, 3 } });
    Commit();
    // With a single item, 0 cancels right after the reset and 1 after the item's own step, when
    // all the data has been gathered but the end is not yet reached.
    for (const qsizetype cancelAt : { 0, 1 }) {
        TRecordingProgress progress;
        progress.CancelAt = cancelAt;
        Run({ set }, progress);
        EXPECT_EQ(shown, 0) << "cancelled after " << cancelAt << " steps";
    }
}

TEST_F(ReportCmdTest, AMissingSetIsReportedAndNothingShown)
{
    // A fresh id matches no set in the repository. One answer is queued for the one message
    // expected.
    prompter.Answers = { mrOk };
    TRecordingProgress progress;
    Run({ NewGUIDString() }, progress);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(prompter.Messages.size(), 1);
}

} // namespace
