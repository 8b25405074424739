// Inputs the fuzz targets of fuzz/ found, each reduced to the fault it shows.
#include "OxUCvLocalSchema.h"
#include "OxUToolsIndexWords.h"
#include "OxUWordIndexSearch.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

class FuzzRegressions : public LocalAgentTest {
protected:
    void SetUp() override
    {
        MakeFolders();
        OpenAgent(KeepQuickFileRows);
    }

    void Store(int n, const QString& text)
    {
        QString words;
        QString pairs;
        GetIndexWordsAndPairs(text, words, pairs);
        agent->WriteWordIndexRow(session, tnWordIndexContent, Guid(n), 2, words, pairs);
    }

    // Content "contains" the text, through the agent's item search.
    qint32 Search(const QString& text, QStringList& ids)
    {
        TOxCvReposSearchExpression expression;
        auto* group = new TOxCvReposSearchTermGroup;
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { 0, QString(), 2, text };
        group->Add(criterium);
        expression.Add(group);
        TOxWordIndexList results;
        qint32 hits = 0;
        const qint32 code
            = agent->SearchItems(session, true, 0, QString(), expression, results, 0, false, 100, {}, hits);
        for (const TOxWordIndexRec* rec : results)
            ids << rec->TextId;
        return code;
    }
};

} // namespace

// About a hundred words (here with NULs among them, which separate words) were
// sent as one parenthesis per word and overflowed FTS5's parser stack: the
// search raised "fts5: parser stack overflow" (found through the word-index
// search).
TEST_F(FuzzRegressions, AHundredWordsReachTheEngineAsOneFlatQuery)
{
    static const char input[]
        = "abc x_1 7 ab ab 7 77 ab 7 xc 77 zz 7 x_1 abc ba 7 abc ab ba 77 x_1 ba ab 77 ba zz 1 z\x00\x00\x00\x00"
          "c "
          "zz x_1 7 zz abc ba 7 x_1 x_1 b ac 7 77 ba 7 x_1 77 7 zz zz x_1 7 x_1 x_1 x_1 b zz x_1 7 x_1 "
          "77 77 x_1 7 zz abc ba 7 x_1 x_1 b ab ab abc 7 77 ba 7 x_1 77 7 zz zz x_1 7 x_1 x_1 x_1 b zz "
          "x_1 7 x_1 77 77";
    Store(1, QStringLiteral("abc x_1 7 ab 77 xc zz ba 1 z c b ac"));
    Store(2, QStringLiteral("abc x_1 7 ab 77 zz ba 1 z c b ac"));
    QStringList ids;
    EXPECT_EQ(Search(QString::fromUtf8(QByteArray(input, sizeof(input) - 1)), ids), wsrOk);
    EXPECT_EQ(ids, QStringList { Guid(1) });
}
