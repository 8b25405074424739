#pragma once

// The synthetic corpus and the queries of the search benchmarks, one source
// for search_bench and advsearch_bench.
#include "OxUCvLocalSchema.h"
#include "OxUCvRepositoryAgent.h"
#include "OxUToolsIndexWords.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace OxBenchSearch {

inline QString IdOf(int n)
{
    return QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(n, 8, 16, QLatin1Char('0')).toUpper();
}

inline QString TextOf(int i)
{
    QStringList words;
    words << QStringLiteral("item%1").arg(i) << QStringLiteral("prefix%1").arg(i % 100);
    if (i % 2 == 0)
        words << QStringLiteral("common");
    if (i % 20 == 0)
        words << QStringLiteral("middle");
    if (i % 2000 == 7)
        words << QStringLiteral("rarity");
    if (i % 50 == 0)
        words << QStringLiteral("quick brown fox");
    else if (i % 51 == 0)
        words << QStringLiteral("fox brown quick");
    words << QStringLiteral("filler text of note %1").arg(i % 7);
    return words.join(QLatin1Char(' '));
}

struct TQuery {
    const char* Name;
    quint8 Field;
    quint8 Condition;
    const char* Value;
    bool AnyType;
    bool LookIn;
    // The raw FTS5 floor; empty: none.
    const char* Raw;
};

inline double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The items below the root (the repository's own root with every row the
// program loads the items from, or a bare one written here when rootId is
// empty), every tenth in the look-in folder.
inline void Fill(TOxCvRepositoryAgentLocal& agent, qint32 session, int count, const QString& lookIn,
    const QString& rootId = QString())
{
    const QString reposId = agent.GetReposId();
    const QString root = rootId.isEmpty() ? QString(OxRootItemId) : rootId;
    agent.StartTransaction(session);
    if (rootId.isEmpty()) {
        TOxCvItemRec rootRec;
        rootRec.Id = OxRootItemId;
        agent.WriteItemRec(session, rootRec);
    }
    TOxCvItemRec box;
    box.Id = lookIn;
    agent.WriteItemRec(session, box);
    for (int i = 0; i < count; ++i) {
        TOxCvItemRec rec;
        rec.Id = IdOf(i);
        rec.ItemType = i % 3 == 0 ? 3 : 2;
        agent.WriteItemRec(session, rec);
        if (!rootId.isEmpty()) {
            // The rows the program loads a note or a task from.
            TOxCvDocBaseItemRec doc;
            doc.Id = rec.Id;
            agent.WriteDocBaseItemRec(session, doc);
            if (rec.ItemType == 2) {
                TOxCvNoteItemRec note;
                note.Id = rec.Id;
                agent.WriteNoteRec(session, note);
            }
        }
        TOxCvRelshipRec rel;
        rel.FromItem = MakeRQId(reposId, i % 10 == 0 ? lookIn : root);
        rel.ToItem = MakeRQId(reposId, rec.Id);
        rel.Caption = QStringLiteral("note %1").arg(i);
        agent.WriteRelshipRec(session, rel);
        if (rec.ItemType == 3) {
            TOxCvTaskRec task;
            task.Id = rec.Id;
            task.PercentCmpl = quint16(i % 101);
            agent.WriteTaskRec(session, task);
        }
        // As the index service writes them: the words alone, no pairs.
        QString words;
        QString pairs;
        GetIndexWordsAndPairs(TextOf(i), words, pairs);
        agent.WriteWordIndexRow(session, tnWordIndexContent, rec.Id, rec.ItemType, words, QString());
        if (i % 2000 == 1999) {
            agent.CommitTransaction(session);
            agent.StartTransaction(session);
        }
    }
    agent.CommitTransaction(session);
}

// The queries, with the raw FTS5 floor of each. Every one lists rows: the
// "middle" items are all "common" too, so NOT takes the larger set.
inline std::vector<TQuery> Queries()
{
    return {
        { "rare word", 0, 2, "rarity", true, false, "TextContent : \"rarity\"" },
        { "mid word", 0, 2, "middle", true, false, "TextContent : \"middle\"" },
        { "common word", 0, 2, "common", true, false, "TextContent : \"common\"" },
        { "AND", 0, 2, "middle common", true, false, "(TextContent : \"middle\" AND TextContent : \"common\")" },
        { "OR", 0, 2, "rarity OR middle", true, false, "(TextContent : \"rarity\" OR TextContent : \"middle\")" },
        { "NOT", 0, 2, "common NOT middle", true, false, "(TextContent : \"common\" NOT TextContent : \"middle\")" },
        { "2-word phrase", 0, 2, "\"brown fox\"", true, false, "TextContent : \"brown fox\"" },
        { "3-word phrase", 0, 2, "\"quick brown fox\"", true, false, "TextContent : \"quick brown fox\"" },
        { "prefix", 0, 2, "prefix1*", true, false, "TextContent : \"prefix1\" *" },
        { "word, type filter", 0, 2, "middle", false, false, "TextContent : \"middle\"" },
        { "word, look-in", 0, 2, "middle", true, true, "TextContent : \"middle\"" },
        { "field: percent between", 15, 10, "10 and 12", true, false, nullptr },
    };
}

} // namespace OxBenchSearch
