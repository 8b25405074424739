/*
 * Tests the choice of custom attribute sets, first in the list model filled from two real
 * repositories, then in the command that reports the chosen sets. AddSet makes and commits a set
 * and answers the entity id of the relationship that holds it; the model turns such ids into rows
 * and rows back into ids. The command test replaces both the dialog and the progress run by
 * lambdas, so it checks only whether a report is started.
 */
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesMgrs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainCmdH.h"
#include "OxUSelectCAttribSet.h"
#include "support/OxCmdTestSupport.h"

#include <gtest/gtest.h>

namespace {

class SelectCAttribSetTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        RegisterCvCAttribClasses();
    }

    // A set of as many new attribute types in the repository; answers its
    // holding place's entity id.
    QString AddSet(const QString& reposId, const QString& name, int types)
    {
        // Types and set are made through the services of the named repository, so the same helper
        // serves the default and the other one.
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(reposId);
        TOxCAttribTypesMgr typesMgr(Main(), infoSvcs);
        TOxCAttribTypeInfoList infos;
        for (int i = 0; i < types; ++i) {
            auto* info = new TOxCAttribTypeInfo;
            info->Name = name + QString::number(i);
            // The type has to exist before the set, because the set's info carries the id that Add
            // gives it. Names are numbered from 0: "zeta" with one type makes "zeta0".
            info->Id = typesMgr.Add(info->Name, cavtText, false, QString())->GetId();
            infos.Add(info);
        }
        TOxCAttribSetTypesMgr sets(Main(), infoSvcs);
        const IOxCvItemPtr set = sets.Add(name, infos);
        // Without the commit the set would be lost at a Reopen, which drops the main context.
        Commit();
        return GetItemHoldingRelship(set, false)->GetRQId().EntityId;
    }
    // Folds each row into name and count, so one list comparison checks order, names and counts
    // together; "Alpha" with two types reads "Alpha/2".
    static QStringList Names(const TOxSelectCAttribSetModel& model)
    {
        QStringList names;
        for (const auto& set : model.Sets())
            names << set.Name + QLatin1Char('/') + QString::number(set.AttribTypeCount);
        return names;
    }
};

TEST_F(SelectCAttribSetTest, RepositoriesAreCoreThenTheOpenOnesByTheirItemsCaptions)
{
    TOxSelectCAttribSetModel model;
    model.FillDefaultRepository();
    ASSERT_EQ(model.Repositories().size(), 1);
    EXPECT_EQ(model.Repositories().first().Caption, QStringLiteral("Core"));
    EXPECT_EQ(model.Repositories().first().Id, DefaultId());

    // Filling all repositories after the default one ends with two rows, not three, so the default
    // entry is not doubled.
    model.FillRepositories();
    ASSERT_EQ(model.Repositories().size(), 2);
    EXPECT_EQ(model.Repositories().at(1).Id, otherId);
    EXPECT_EQ(model.Repositories().at(1).Caption, QStringLiteral("Other"));
    EXPECT_EQ(model.IndexOfRepository(otherId), 1);
    EXPECT_EQ(model.IndexOfRepository(QStringLiteral("nowhere")), -1);
}

TEST_F(SelectCAttribSetTest, SetsAreListedByNameWithTheirCountsAndLeadBackToTheirPlaces)
{
    // Created against the order of their names, so that the expected list cannot come from the
    // order of creation.
    const QString zeta = AddSet(DefaultId(), QStringLiteral("zeta"), 1);
    const QString alpha = AddSet(DefaultId(), QStringLiteral("Alpha"), 2);
    const QString elsewhere = AddSet(otherId, QStringLiteral("Beta"), 3);
    Reopen();

    TOxSelectCAttribSetModel model;
    model.FillSets(DefaultId());
    EXPECT_EQ(Names(model), (QStringList { QStringLiteral("Alpha/2"), QStringLiteral("zeta/1") }));

    // Preselection by place; a place of another repository or none selects nothing.
    EXPECT_EQ(model.RowsOfSetRelships({ zeta, QStringLiteral("missing"), elsewhere }), QList<int> { 1 });
    // Ids come back in the order of the rows asked for, not in list order: rows 1 and 0 give zeta,
    // then Alpha.
    EXPECT_EQ(model.SetRelshipIdsOfRows({ 1, 0 }), (QStringList { zeta, alpha }));

    model.FillSets(otherId);
    EXPECT_EQ(Names(model), QStringList { QStringLiteral("Beta/3") });
    EXPECT_EQ(model.SetRelshipIdsOfRows({ 0 }), QStringList { elsewhere });

    // Neither an empty id nor an unknown one may leave the "Beta" row of the previous fill
    // standing.
    for (const QString& none : { QString(), QStringLiteral("closed") }) {
        model.FillSets(none);
        EXPECT_TRUE(model.Sets().isEmpty()) << none.toStdString();
        EXPECT_TRUE(model.RowsOfSetRelships({ zeta }).isEmpty());
    }
}

TEST_F(SelectCAttribSetTest, OkNeedsARepositoryAndASet)
{
    const QString warning = QStringLiteral("Please select a custom attribute set, or click on \"Cancel\" to quit.");
    // Either half missing gives the same warning; an empty answer means that the choice is
    // accepted.
    EXPECT_EQ(TOxSelectCAttribSetModel::CheckChoice(false, 1), warning);
    EXPECT_EQ(TOxSelectCAttribSetModel::CheckChoice(true, 0), warning);
    EXPECT_TRUE(TOxSelectCAttribSetModel::CheckChoice(true, 2).isEmpty());
}

TEST_F(SelectCAttribSetTest, TheCommandReportsTheChosenSetsOnlyAfterOk)
{
    const QString set = AddSet(DefaultId(), QStringLiteral("Costs"), 1);
    TOxMainCmdH handler;
    int reports = 0;
    // Counts the reports started and never runs the work handed over.
    handler.OnRunWithProgress = [&](const QString&, const std::function<void(IOxReportProgress&)>&) {
        ++reports;
        return true;
    };
    struct Case {
        const char* Name;
        bool Ok;
        QStringList Sets;
        int Reports;
    };
    // The cancelled case still names a set, so only the dialog's answer can hold the report back.
    const Case cases[] = {
        { "cancelled", false, { set }, 0 },
        { "ok without a set", true, {}, 0 },
        { "ok with a set", true, { set }, 1 },
    };
    for (const Case& c : cases) {
        reports = 0;
        // Set anew in each turn because it answers from the current case. It fills in the choice
        // even when it answers false.
        handler.OnSelectCAttribSets = [&](QString& reposId, QStringList& sets) {
            EXPECT_TRUE(reposId.isEmpty() && sets.isEmpty()) << "the dialog starts without a choice";
            reposId = DefaultId();
            sets = c.Sets;
            return c.Ok;
        };
        EXPECT_TRUE(handler.CanReportItemsByCAttribSet(nullptr));
        handler.ReportItemsByCAttribSet(nullptr);
        EXPECT_EQ(reports, c.Reports) << c.Name;
    }
}

} // namespace
