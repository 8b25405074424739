/*
 * Checks that counting highlights or highlighted pages by a filter agrees with listing them by it.
 * Each highlight case goes through the listing, the agent's own count and the base class's count,
 * which must give the same number. The stored rows come in pairs that differ where a pattern
 * character stands, so a value taken as a pattern shows up as a count that is too high.
 */
#include "OxUCvRepositoryAgent.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The counts the highlights lists show take the filter their listings take.
class AgentHighlightCounts : public LocalAgentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders());
        OpenAgent(0);
        const struct {
            const char* Url;
            int Style;
            const char* Text;
        } rows[] = { { "http://a.example/mail_x", 1, "Under_score" }, { "http://a.example/mailbx", 1, "under score" },
            { "http://b.example/100%", 2, "Per 100% cent" }, { "http://b.example/100", 2, "Per 100 cent" } };
        // Taken as a pattern, "_x" would match mailbx as well as mail_x, and "0%" would match the
        // address ending in 100 as well as 100%. Taken literally, each finds one row.
        for (const auto& row : rows) {
            TOxHighlightedDocRec page;
            page.URL = QLatin1String(row.Url);
            page.PageTitle = QLatin1String(row.Text);
            agent->WriteHighlightedDocRec(session, page);
            TOxHighlightRec highlight;
            highlight.URL = QLatin1String(row.Url);
            highlight.Style = row.Style;
            highlight.HighlightedText = QLatin1String(row.Text);
            agent->WriteHighlightRec(session, highlight);
        }
    }
};

TEST_F(AgentHighlightCounts, CountsSelectWhatTheListingsSelectLiterally)
{
    const struct {
        const char* Field;
        TOxFilterOperator Operator;
        QVariant Value;
        int Count;
    } cases[] = {
        { "URL", fopContains, QStringLiteral("_x"), 1 },
        { "URL", fopEndsWith, QStringLiteral("0%"), 1 },
        { "HighlightedText", fopContains, QStringLiteral("UNDER"), 2 },
        { "Style", fopEqual, 2, 2 },
    };
    for (const auto& c : cases) {
        TOxRecordFilter filter;
        filter.Options = foCaseInsensitive;
        filter.Add(QLatin1String(c.Field), c.Operator, c.Value);
        QList<TOxHighlightRec> listed;
        agent->ListHighlights(session, 0, 100, 0, filter, false, listed);
        EXPECT_EQ(listed.size(), c.Count) << c.Field;
        EXPECT_EQ(agent->CountHighlights(session, filter), c.Count) << c.Field;
        // The form every other agent has: counted through its listing.
        EXPECT_EQ(agent->IOxCvRepository::CountHighlights(session, filter), c.Count) << c.Field;
    }
    EXPECT_EQ(agent->CountHighlights(session, {}), 4);
}

TEST_F(AgentHighlightCounts, PageCountsTakeTheirOwnFilter)
{
    TOxRecordFilter filter;
    filter.Options = foCaseInsensitive;
    filter.Add(QStringLiteral("PageTitle"), fopBeginsWith, QStringLiteral("per 100"));
    EXPECT_EQ(agent->CountHighlightedDocs(session, filter), 2);
    EXPECT_EQ(agent->IOxCvRepository::CountHighlightedDocs(session, filter), 2);
    // A second condition narrows the first: two titles begin with "per 100", but one address
    // equals this one when case is ignored.
    filter.Add(QStringLiteral("URL"), fopEqual, QStringLiteral("HTTP://B.EXAMPLE/100"));
    EXPECT_EQ(agent->CountHighlightedDocs(session, filter), 1);
    TOxRecordFilter wrong;
    wrong.Add(QStringLiteral("NoSuchField"), fopEqual, 1);
    // An unknown field must raise an error; leaving the condition out would count too many rows.
    EXPECT_THROW(agent->CountHighlightedDocs(session, wrong), EOxRepositoryException);
}

} // namespace
