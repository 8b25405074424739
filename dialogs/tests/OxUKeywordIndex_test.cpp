/*
 * Checks that a list model can show a long keyword index while holding only a window of its rows.
 * The model is handed a source made of callbacks for the count, a page around a position and a
 * search; an in-memory source cuts the pages and counts the reads, so the tests can tell when the
 * window moved. A failing read must leave the rows in place and report later, through the event
 * loop. Text helpers for rows, captions and searches are checked by value, and the last test runs
 * the model over a repository's own index.
 */
#include "OxUItemKeyword.h"
#include "OxUKeywordIndex.h"
#include "support/OxCmdTestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A keyword index of the given size in the quick files' order; pages as the
// agent cuts them, each read counted.
struct TCountingSource {
    explicit TCountingSource(int count)
    {
        // The zero padding makes text order equal number order (k00009 before k00010), which the
        // binary search in Find relies on.
        for (int i = 0; i < count; ++i)
            Keywords << QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'));
    }
    TOxKwdIndexSource Source()
    {
        // The callbacks keep a pointer to this object, so it must outlive a model loaded from
        // them; Fail takes effect even after the source was handed out.
        TOxKwdIndexSource source;
        source.Count = [this] { return int(Keywords.size()); };
        source.Page = [this](int position, int& first, QStringList& page) {
            ++Reads;
            if (Fail)
                return false;
            // A page is at most 4096 rows with up to 2048 before the position. Of 10000, position
            // 5000 gives first 2952; position 9000 has 1000 rows left, so back grows to 3096 and
            // the page is 5904 to the end.
            const int total = int(Keywords.size());
            int back = std::min(position, 2048);
            if (total - position <= 2048)
                back = std::min(position, 4096 - (total - position));
            first = position - back;
            page = Keywords.mid(first, std::min(4096, total - first));
            return true;
        };
        source.Find = [this](const QString& text, int& position) {
            position = int(std::lower_bound(Keywords.cbegin(), Keywords.cend(), text) - Keywords.cbegin());
            return true;
        };
        return source;
    }
    QStringList Keywords;
    int Reads = 0;
    bool Fail = false;
};

TEST(KwdIndexModel, ScrollingReadsAWindowOnlyOutsideTheOneHeld)
{
    OxEnsureCoreApplication();
    TCountingSource fake(10000);
    TOxKwdIndexModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(model.EverLoaded());
    model.Reload(fake.Source());
    ASSERT_EQ(model.rowCount(), 10000);
    // The tester read rows when it was attached: that window stays.
    fake.Reads = 0;
    // Counts how often the window moves, to compare with the reads. From a window at row 0, misses
    // at rows 4096, 6144 and 8192 would be enough.
    int windows = 0;
    int lastFirst = model.WindowFirst();
    for (int row = 0; row < 10000; ++row) {
        ASSERT_EQ(model.index(row).data(Qt::DisplayRole).toString(), fake.Keywords[row]);
        if (model.WindowFirst() != lastFirst) {
            lastFirst = model.WindowFirst();
            ++windows;
        }
    }
    // Top to bottom: each read covers the rows up to its end.
    EXPECT_EQ(fake.Reads, windows);
    EXPECT_LE(fake.Reads, 4);
    const int before = fake.Reads;
    // Both rows lie in the last window, 5904 to 9999, so going back this far costs no read.
    model.index(9990).data();
    model.index(8000).data();
    EXPECT_EQ(fake.Reads, before);
    EXPECT_EQ(model.FindRow(QStringLiteral("k05000")), 5000);
    // Find answers 10000 for a text after every keyword; the model holds that to its last row.
    EXPECT_EQ(model.FindRow(QStringLiteral("zzz")), 9999);
}

TEST(KwdIndexModel, AFailedReadIsPostedOnceAndKeepsTheCount)
{
    OxEnsureCoreApplication();
    TCountingSource fake(100);
    fake.Fail = true;
    TOxKwdIndexModel model;
    QSignalSpy failed(&model, &TOxKwdIndexModel::FetchFailed);
    model.Reload(fake.Source());
    EXPECT_TRUE(model.index(3).data().toString().isEmpty());
    EXPECT_TRUE(model.index(50).data().toString().isEmpty());
    EXPECT_EQ(model.rowCount(), 100);
    // The failure is not signalled from inside data(); it arrives once events are processed, a
    // single time for both rows.
    EXPECT_EQ(failed.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toString(), QStringLiteral("Error retrieving keyword index"));
    EXPECT_EQ(fake.Reads, 1);
}

TEST(KwdIndexTexts, RowsNamesSearchTextAndRecentSearches)
{
    // Each parent level leaves only its tab, so the row shows the last name indented.
    EXPECT_EQ(KwdIndexRowText(QStringLiteral("Fruit\tStone\tPlum")), QStringLiteral("\t\tPlum"));
    EXPECT_EQ(KwdDisplayName(QStringLiteral("Fruit\tStone\tPlum")), QStringLiteral("Fruit, Stone, Plum"));
    EXPECT_EQ(NormalizeKwdLookFor(QStringLiteral("parent,child")), QStringLiteral("parent, child"));
    EXPECT_EQ(NormalizeKwdLookFor(QStringLiteral("parent,   child ")), QStringLiteral("parent, child"));
    EXPECT_EQ(NormalizeKwdLookFor(QStringLiteral("par")), QStringLiteral("par"));

    TOxSelectedKeywordList selected;
    selected.Add(7, QStringLiteral("pear"));
    selected.Add(3, QStringLiteral("Apple & co"));
    selected.Add(7, QStringLiteral("pear"));
    EXPECT_EQ(selected.Ids(), (QList<qint32> { 3, 7 }));
    EXPECT_EQ(selected.Caption(), QStringLiteral("Apple & co & pear"));

    QStringList recent;
    // Sixteen searches push s0 out of the fifteen kept. Repeating s5 moves it to the front, which
    // leaves s1 last.
    for (int i = 0; i < 16; ++i)
        AddRecentKwdSearch(recent, QStringLiteral("s%1").arg(i));
    AddRecentKwdSearch(recent, QStringLiteral("s5"));
    ASSERT_EQ(recent.size(), 15);
    EXPECT_EQ(recent.first(), QStringLiteral("s5"));
    EXPECT_EQ(recent.last(), QStringLiteral("s1"));
    EXPECT_EQ(recent.count(QStringLiteral("s5")), 1);
}

using KwdIndexReposTest = CmdTest;

TEST_F(KwdIndexReposTest, AnOpenRepositorysKeywordsAreListedAndAClosedOneIsEmpty)
{
    auto note = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Tagged"));
    Commit();
    // Added against the alphabet, so the row order below proves the sorting.
    OxAddItemKeyword(note->GetRQId(), QStringLiteral("Orchard"));
    OxAddItemKeyword(note->GetRQId(), QStringLiteral("Apple"));
    TOxKwdIndexModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const TOxKwdIndexSource source = KwdIndexSourceOf(DefaultId());
    // The quick files follow the rows on their own turn.
    ASSERT_TRUE(OxWaitUntil([&] { return source.Count() == 2; }, 20000));
    model.Reload(source);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Apple"));
    EXPECT_EQ(model.FindRow(QStringLiteral("orch")), 1);
    qint32 id = 0;
    EXPECT_TRUE(source.FindId(QStringLiteral("Orchard"), id));
    EXPECT_GT(id, 0);
    model.Reload(KwdIndexSourceOf(QStringLiteral("{00000000-0000-0000-0000-000000000001}")));
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
