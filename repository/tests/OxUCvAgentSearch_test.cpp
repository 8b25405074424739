/*
 * Checks what an agent's search answers for field conditions, word queries, groups of criteria,
 * look-in folders, result limits and cancelled runs, and what its lookup by category answers.
 * Before each test the fixture stores the same small repository through the agent, so an expected
 * list can be worked out from that data alone. A test builds an expression from heap-made criteria
 * and groups, runs it through one helper, and compares the return code, the ids in their order
 * and, where it matters, the total. Only the words of the notes bypass the common interface and go
 * straight to the local agent.
 */
#include "OxUCvLocalSchema.h"
#include "OxUToolsIndexWords.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Keeps the order of the list, so a comparison with an expected list checks the sorting of the
// results as well as their content.
QStringList Ids(const TOxWordIndexList& list)
{
    QStringList ids;
    for (const TOxWordIndexRec* rec : list)
        ids << rec->TextId;
    return ids;
}

// A small repository stored through the agent: a folder holding a task, a
// second task, two notes, one of them below Deleted Items under the root.
class AgentSearchTest : public AgentSuiteTest {
protected:
    // Each item is reachable in a different way, and the look-in tests depend on it: Task1 is held
    // by Folder, Note2 by Deleted Items, Note1 is only referred to, and Task2 has no relationship
    // at all. A relationship added here can change the expected lists of several tests.
    void SetUp() override
    {
        OX_LOCAL_AGENT_ONLY("writes the words into the local index");
        MakeFolders();
        OpenAgent(0);
        AddItem(Folder, 0, QStringLiteral("Desc ABC"));
        AddItem(Task1, 3, QStringLiteral("task one"));
        AddItem(Task2, 3, QString());
        AddItem(Note1, 2, QStringLiteral("first note"));
        AddItem(Note2, 2, QStringLiteral("second note"));
        AddItem(OxRootItemId, 0, QString());
        AddItem(OxDeletedItemsFolderId, 0, QString());
        Relate(OxRootItemId, OxDeletedItemsFolderId, QStringLiteral("Deleted Items"));
        Relate(Guid(Folder), Guid(Task1), QStringLiteral("abc"));
        // A reference is no path: the note is not inside the folder.
        Relate(Guid(Folder), Guid(Note1), QStringLiteral("see also"), 2);
        Relate(OxDeletedItemsFolderId, Guid(Note2), QStringLiteral("gone"));
        // Task1 gets a start date and Task2 an empty one, which is what tells them apart in the
        // cases 12/4 (finds Task2) and 12/5 (finds Task1). Their percentages, 3 and 10, lie on
        // either side of the 5 used in the number cases.
        AddTask(Task1, 3, QStringLiteral("Alice Smith"), TOxDateTime::FromDate(QDate::currentDate(), QTime(9, 0)));
        AddTask(Task2, 10, QStringLiteral("bob"), TOxDateTime());
        // The categories are stored in different letter case, "Work" and "private", so that
        // lookups with "WORK" or "PRIVATE" show that case is ignored.
        agent->SetItemCategories(session, Guid(Note1), { QStringLiteral("Work") });
        agent->SetItemCategories(session, Guid(Note2), { QStringLiteral("private") });
        // The underscore matters: a search for "var" must find nothing, so "my_var" has to count
        // as a single word. "receipt" stands in both notes and "old" only in Note2, which gives
        // the NOT case one note to keep and one to drop.
        Words(Note1, 2, QStringLiteral("my_var holds the receipt"));
        Words(Note2, 2, QStringLiteral("receipt for the old car"));
    }

    void AddItem(const QString& id, quint8 type, const QString& descrip)
    {
        TOxCvItemRec rec;
        rec.Id = id;
        rec.ItemType = type;
        rec.Descrip = descrip;
        agent->WriteItemRec(session, rec);
    }
    void AddItem(int n, quint8 type, const QString& descrip) { AddItem(Guid(n), type, descrip); }

    void Relate(const QString& from, const QString& to, const QString& caption, quint8 nature = 0)
    {
        TOxCvRelshipRec rec;
        rec.RelationshipNature = nature;
        rec.FromItem = MakeRQId(reposId, from);
        rec.ToItem = MakeRQId(reposId, to);
        rec.Caption = caption;
        agent->WriteRelshipRec(session, rec);
    }

    void AddTask(int n, quint16 percent, const QString& owner, TOxDateTime start)
    {
        TOxCvTaskRec rec;
        rec.Id = Guid(n);
        rec.PercentCmpl = percent;
        rec.TaskOwnerName = owner;
        rec.StartDate = start;
        agent->WriteTaskRec(session, rec);
    }

    // Turns the text into words and pairs with the indexing function itself rather than by hand,
    // so the stored row follows the same splitting rules. The type is written into the row too and
    // should equal the type given to the item in SetUp.
    void Words(int n, qint16 type, const QString& text)
    {
        QString words;
        QString pairs;
        GetIndexWordsAndPairs(text, words, pairs);
        agent.Local()->WriteWordIndexRow(session, tnWordIndexContent, Guid(n), type, words, pairs);
    }

    // The criterium is made with new and never deleted here: the caller hands it to a group, and
    // the group goes to the expression. The custom attribute test sets CAField on it afterwards.
    static TOxCvReposSearchCriterium* Simple(quint8 field, quint8 condition, const QString& value)
    {
        auto* criterium = new TOxCvReposSearchCriterium;
        criterium->Simple = { field, QString(), condition, value };
        return criterium;
    }

    // One group per list of criteria.
    static void AddGroup(
        TOxCvReposSearchExpression& expression, std::initializer_list<TOxCvReposSearchCriterium*> items)
    {
        auto* group = new TOxCvReposSearchTermGroup;
        for (TOxCvReposSearchCriterium* item : items)
            group->Add(item);
        expression.Add(group);
    }

    // Runs one search with defaults that filter nothing: any type, no folder, deleted items kept,
    // and a limit of 100, far above the number of items stored. A test names only what it wants to
    // restrict.
    qint32 Search(const TOxCvReposSearchExpression& expression, QStringList& ids, bool anyType = true, quint8 type = 0,
        const QString& lookIn = {}, bool excludeDeleted = false, qint32* total = nullptr,
        const TOxReposProgressEvent& progress = {}, qint32 maxResults = 100)
    {
        TOxWordIndexList results;
        // Starts at -1, so a total of 0 seen by a test was written by the agent and is not a
        // leftover start value.
        qint32 hits = -1;
        const qint32 code = agent->SearchItems(
            session, anyType, type, lookIn, expression, results, 0, excludeDeleted, maxResults, progress, hits);
        // Replaces the caller's list instead of adding to it, so a test can reuse one list for
        // several searches.
        ids = Ids(results);
        if (total)
            *total = hits;
        return code;
    }

    // The numbers rise in the order in which the results are expected, and expected lists are
    // written in that order. The custom attribute test takes Guid(20) for its type item, clear of
    // these five.
    static constexpr int Folder = 1, Task1 = 2, Task2 = 3, Note1 = 4, Note2 = 5;
};

TEST_F(AgentSearchTest, FieldConditionsFindTheirItems)
{
    // Each row is a search with a single criterium. Code 1 goes with number text that does not
    // parse, such as "1 to 5" or "1 and", and code 2 with the unclosed bracket; failing rows must
    // also give no ids. For example, 15/10 with "1 and 5" finds Task1 at 3 percent and leaves out
    // Task2 at 10.
    struct {
        quint8 Field;
        quint8 Condition;
        const char* Value;
        int Type; // -1: any
        qint32 Code;
        QList<int> Expected;
    } const cases[] = {
        { 3, 0, "desc abc", -1, 0, { Folder } },
        { 1, 0, "ABC", -1, 0, { Task1 } },
        { 1, 1, "abc", 2, 0, { Note1, Note2 } },
        { 2, 0, "WORK", -1, 0, { Note1 } },
        { 15, 10, "1 and 5", -1, 0, { Task1 } },
        { 15, 10, "1 AND 5", -1, 0, { Task1 } },
        { 15, 10, "1 to 5", -1, 1, {} },
        { 15, 10, "1 and", -1, 1, {} },
        { 15, 6, "5", -1, 0, { Task1 } },
        { 15, 9, "5", 3, 0, { Task2 } },
        { 15, 0, "\"10\"", -1, 0, { Task2 } },
        // Injection attempts in number fields are refused, never run.
        { 15, 0, "3 OR 1=1", -1, 1, {} },
        { 15, 0, "3; DROP TABLE Items", -1, 1, {} },
        { 15, 10, "1 and 5) OR (1=1", -1, 1, {} },
        { 17, 6, "1", -1, 13, {} },
        { 32, 8, "1", -1, 13, {} },
        { 14, 2, "Smith", -1, 0, { Task1 } },
        { 14, 3, "smith", -1, 0, { Task2 } },
        { 14, 2, "100%", -1, 0, {} },
        { 12, 14, "", -1, 0, { Task1 } },
        { 12, 4, "", 3, 0, { Task2 } },
        { 12, 5, "", 3, 0, { Task1 } },
        { 12, 2, "x", -1, 13, {} },
        { 0, 2, "receipt", -1, 0, { Note1, Note2 } },
        { 0, 2, "receipt NOT old", -1, 0, { Note1 } },
        { 0, 2, "var", -1, 0, {} },
        { 0, 3, "old", 2, 0, { Note1 } },
        { 0, 0, "receipt", -1, 13, {} },
        { 0, 2, "(receipt", -1, 2, {} },
        // No keyword of that name: nothing, not an error.
        { 33, 0, "tax", -1, 0, {} },
        { 40, 0, "", -1, 13, {} },
        { 15, 28, "1", -1, 13, {} },
        { 18, 11, "", -1, 0, {} },
        { 4, 11, "", -1, 13, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Field) << "/" << int(c.Condition) << " " << c.Value);
        TOxCvReposSearchExpression expression;
        AddGroup(expression, { Simple(c.Field, c.Condition, QString::fromUtf8(c.Value)) });
        QStringList ids;
        // A type of -1 turns the type filter off; max keeps it from being cast to quint8 as 255.
        EXPECT_EQ(Search(expression, ids, c.Type < 0, quint8(std::max(c.Type, 0))), c.Code);
        QStringList expected;
        for (int n : c.Expected)
            expected << Guid(n);
        EXPECT_EQ(ids, expected);
    }
    // Read after all the rows have run, the one with DROP TABLE among them: the item must still be
    // there.
    TOxCvItemRec still;
    EXPECT_TRUE(agent->ReadItemRec(session, Guid(Task1), still));
}

// The first group matches both tasks by percentage, and "bob" narrows it to Task2. The second adds
// Note1. The third is empty because no item has the category "nothing"; were its criteria united,
// Task1 would show up in the result. The last can bring at most Task2 again, which must not be
// listed twice.
TEST_F(AgentSearchTest, GroupsIntersectWithinAndUniteAcross)
{
    TOxCvReposSearchExpression expression;
    AddGroup(expression, { Simple(15, 9, "0"), Simple(14, 2, "bob") });
    AddGroup(expression, { Simple(2, 0, "work") });
    AddGroup(expression, { Simple(2, 0, "nothing"), Simple(15, 9, "0") });
    AddGroup(expression, { Simple(15, 9, "10") });
    QStringList ids;
    ASSERT_EQ(Search(expression, ids), 0);
    EXPECT_EQ(ids, (QStringList { Guid(Task2), Guid(Note1) }));
}

TEST_F(AgentSearchTest, LookInDeletedItemsLimitAndTotal)
{
    TOxCvReposSearchExpression none;
    QStringList ids;
    qint32 total = 0;
    ASSERT_EQ(Search(none, ids, true, 0, {}, false, &total), 0);
    // The five numbered items plus the root and Deleted Items.
    EXPECT_EQ(total, 7);
    ASSERT_EQ(Search(none, ids, true, 0, {}, true, &total), 0);
    EXPECT_FALSE(ids.contains(Guid(Note2)));
    EXPECT_TRUE(ids.contains(Guid(Note1)));
    ASSERT_EQ(Search(none, ids, true, 0, Guid(Folder), false, &total), 0);
    // The folder itself counts as inside. Note1 stays out because the folder only refers to it.
    EXPECT_EQ(ids, (QStringList { Guid(Folder), Guid(Task1) }));
    ASSERT_EQ(Search(none, ids, true, 0, {}, false, &total, {}, 2), 0);
    // The limit shortens the list to its first two ids but leaves the total at all 7 hits.
    EXPECT_EQ(total, 7);
    EXPECT_EQ(ids, (QStringList { Guid(Folder), Guid(Task1) }));
    ASSERT_EQ(Search(none, ids, false, 3, {}, false, &total), 0);
    EXPECT_EQ(ids, (QStringList { Guid(Task1), Guid(Task2) }));
}

// Field 0 searches the word index and field 15 a number of the task, so the abort is checked on
// both kinds of search. A cancelled search still returns code 0; it shows only in the empty list,
// the total of 0 and the absence of a second report.
TEST_F(AgentSearchTest, CancelInTheFirstReportGivesNoIds)
{
    for (quint8 field : { quint8(0), quint8(15) }) {
        TOxCvReposSearchExpression expression;
        AddGroup(expression, { Simple(field, field == 0 ? 2 : 9, field == 0 ? "receipt" : "0") });
        QStringList ids;
        qint32 total = -1;
        int reports = 0;
        const qint32 code
            = Search(expression, ids, true, 0, {}, false, &total, [&](IOxCvRepository*, qint32, bool& abort) {
                  ++reports;
                  abort = true;
              });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(ids.isEmpty());
        EXPECT_EQ(total, 0);
        EXPECT_EQ(reports, 1);
    }
}

// Whichever report the user stops at (in the words, the look-in folder or
// the Deleted Items step, whether a filter drops hits or not), the search
// answers nothing; the reports never go back.
TEST_F(AgentSearchTest, ACancelInAnyReportGivesNoIds)
{
    struct {
        const char* Name;
        const char* Words;
        QString LookIn;
    } const cases[] = {
        { "Deleted Items drops a hit", "receipt", QString() },
        { "Deleted Items drops none", "holds", QString() },
        { "the root keeps every hit", "receipt", OxRootItemId },
        { "the folder drops every hit", "receipt", Guid(Folder) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxCvReposSearchExpression expression;
        AddGroup(expression, { Simple(0, 2, QString::fromLatin1(c.Words)) });
        QList<qint32> percents;
        QStringList ids;
        // A first run without a stop records the reports; their count sets how many times the
        // search is repeated below.
        ASSERT_EQ(Search(expression, ids, true, 0, c.LookIn, true, nullptr,
                      [&](IOxCvRepository*, qint32 percent, bool&) { percents << percent; }),
            0);
        ASSERT_FALSE(percents.isEmpty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        for (int stop = 1; stop <= percents.size(); ++stop) {
            SCOPED_TRACE(testing::Message() << "stopped at report " << stop);
            int reports = 0;
            qint32 total = -1;
            // The callback sets abort to true only at the chosen report. That the count then
            // equals stop proves both that this report was reached again and that none followed
            // it.
            EXPECT_EQ(Search(expression, ids, true, 0, c.LookIn, true, &total,
                          [&](IOxCvRepository*, qint32, bool& abort) { abort = ++reports == stop; }),
                0);
            EXPECT_TRUE(ids.isEmpty());
            EXPECT_EQ(total, 0);
            EXPECT_EQ(reports, stop);
        }
    }
}

// The attribute is searched by the caption "Pages", which is stored on the relationship from the
// root to the type item, not in the type record. Task1 holds 5 and Note1 holds 12, so "1 and 20"
// finds both and 8 with "10" only Note1. Condition 4 finds nothing, although other items have no
// pages value, and an unknown caption gives an empty answer with code 0.
TEST_F(AgentSearchTest, CustomAttributeValuesByCaption)
{
    const QString type = Guid(20);
    AddItem(type, 11, QString());
    Relate(OxRootItemId, type, QStringLiteral("Pages"));
    TOxCAttribTypeItemRec typeRec { type, 1, 0, QString() };
    agent->WriteCAttribTypeRec(session, typeRec);
    for (const auto& [item, pages] : { std::pair { Task1, 5 }, std::pair { Note1, 12 } }) {
        TOxCvExtensionRec extension;
        extension.ItemId = Guid(item);
        extension.ExtnType = 1;
        agent->WriteExtensionRec(session, extension);
        // The value refers to its item only through extension.Id, so each item needs its own
        // extension record, written before the value.
        TOxItemCAttribValueExtnRec value { extension.Id, type, 1, QVariant(pages) };
        agent->StoreItemCAttribValueExtn(session, value);
    }
    struct {
        const char* Caption;
        quint8 Condition;
        const char* Value;
        qint32 Code;
        QList<int> Expected;
    } const cases[] = {
        { "Pages", 8, "10", 0, { Note1 } },
        { "Pages", 0, "5", 0, { Task1 } },
        { "Pages", 10, "1 and 20", 0, { Task1, Note1 } },
        { "Pages", 5, "", 0, { Task1, Note1 } },
        { "Pages", 4, "", 0, {} },
        { "Pages", 0, "5 OR 1=1", 1, {} },
        { "Pages", 2, "5", 13, {} },
        { "Other", 0, "5", 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Caption << " " << int(c.Condition) << " " << c.Value);
        TOxCvReposSearchExpression expression;
        TOxCvReposSearchCriterium* criterium = Simple(19, c.Condition, QString::fromUtf8(c.Value));
        criterium->Simple.CAField = QString::fromUtf8(c.Caption);
        AddGroup(expression, { criterium });
        QStringList ids;
        EXPECT_EQ(Search(expression, ids), c.Code);
        QStringList expected;
        for (int n : c.Expected)
            expected << Guid(n);
        EXPECT_EQ(ids, expected);
    }
}

// Names may be split by a comma with or without a space and may be quoted. Both notes match one of
// the two names in each of the first calls, so it is the start item that decides: Note1 finds just
// itself, Deleted Items the note it holds. With an empty start item nothing is found, even for an
// existing category.
TEST_F(AgentSearchTest, ItemsByCategoriesIgnoreLetterCase)
{
    QStringList ids;
    agent->GetItemsByCategories(session, Guid(Note1), QStringLiteral("work, Private"), {}, ids);
    EXPECT_EQ(ids, QStringList { Guid(Note1) });
    ids.clear();
    agent->GetItemsByCategories(session, OxDeletedItemsFolderId, QStringLiteral("\"WORK\",PRIVATE"), {}, ids);
    EXPECT_EQ(ids, QStringList { Guid(Note2) });
    ids.clear();
    agent->GetItemsByCategories(session, QString(), QStringLiteral("Work"), {}, ids);
    EXPECT_TRUE(ids.isEmpty());
}

} // namespace
