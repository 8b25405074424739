#include "OxItemListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Titles sort as a file manager sorts them: without case, numbers by value.
TEST(ItemListSort, TextsCompareInNaturalOrder)
{
    struct TCase {
        const char* Less;
        const char* More;
    };
    const TCase cases[] = {
        { "Note 2", "Note 10" },
        { "Note 2699", "Note 26899" },
        { "Item 00062", "Item 00100" },
        { "alder", "Birch" },
        { "Birch", "cedar" },
        { "", "a" },
        { "Note", "Note 1" },
        { "Note 9 b", "Note 10 a" },
        { "x99999999999999999999", "x100000000000000000000" },
        // Equal but for case: a fixed order all the same.
        { "Note", "note" },
    };
    for (const TCase& c : cases) {
        const QString less = QString::fromUtf8(c.Less);
        const QString more = QString::fromUtf8(c.More);
        EXPECT_LT(TOxItemListSortProxy::CompareTexts(less, more), 0) << c.Less << " < " << c.More;
        EXPECT_GT(TOxItemListSortProxy::CompareTexts(more, less), 0) << c.More << " > " << c.Less;
    }
    EXPECT_EQ(TOxItemListSortProxy::CompareTexts(QStringLiteral("Note 7"), QStringLiteral("Note 7")), 0);
}

// A list's rows as the sort sees them: a title and a date (0: none, which
// answers no value, as a vanished row does), counting the sort keys read.
class TitlesModel : public QAbstractTableModel {
public:
    static constexpr int SortRole = Qt::UserRole + 1;
    struct TRow {
        QString Title;
        double Date = 0;
    };

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const TRow& row = Rows[index.row()];
        if (role == SortRole)
            ++KeyReads;
        if (role != SortRole && role != Qt::DisplayRole)
            return {};
        if (index.column() == 0)
            return row.Title;
        if (row.Date == 0)
            return {};
        return role == SortRole ? QVariant(row.Date) : QVariant(QString::number(row.Date));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return section == 0 ? QStringLiteral("Title") : QStringLiteral("Date");
        return {};
    }

    void Append(const QList<TRow>& rows)
    {
        beginInsertRows({}, int(Rows.size()), int(Rows.size() + rows.size()) - 1);
        Rows.append(rows);
        endInsertRows();
    }
    void Remove(int first, int last)
    {
        beginRemoveRows({}, first, last);
        Rows.remove(first, last - first + 1);
        endRemoveRows();
    }
    void Rename(int row, const QString& title)
    {
        Rows[row].Title = title;
        Q_EMIT dataChanged(index(row, 0), index(row, 1));
    }
    void Reset(const QList<TRow>& rows)
    {
        beginResetModel();
        Rows = rows;
        endResetModel();
    }

    QList<TRow> Rows;
    mutable int KeyReads = 0;
};

QList<TitlesModel::TRow> Titled(const QStringList& titles)
{
    QList<TitlesModel::TRow> rows;
    for (const QString& title : titles)
        rows.append({ title, 0 });
    return rows;
}

class ItemListSortProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        proxy.setSourceModel(&source);
        proxy.setSortRole(TitlesModel::SortRole);
        tester
            = std::make_unique<QAbstractItemModelTester>(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    QStringList Shown() const
    {
        QStringList titles;
        for (int row = 0; row < proxy.rowCount(); ++row)
            titles.append(proxy.index(row, 0).data().toString());
        return titles;
    }

    TitlesModel source;
    TOxItemListSortProxy proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ItemListSortProxy, UnsortedRowsKeepTheOrderTheyWereAddedInAndReadNoKeys)
{
    source.Append(Titled({ "Note 10", "alpha", "Note 2" }));
    source.Append(Titled({ "Beta" }));
    EXPECT_EQ(Shown(), QStringList({ "Note 10", "alpha", "Note 2", "Beta" }));
    source.Remove(1, 2);
    EXPECT_EQ(Shown(), QStringList({ "Note 10", "Beta" }));
    EXPECT_EQ(proxy.mapToSource(proxy.index(1, 1)), source.index(1, 1));
    EXPECT_EQ(proxy.mapFromSource(source.index(1, 0)), proxy.index(1, 0));
    EXPECT_EQ(source.KeyReads, 0);
}

// Each row's key is read once for a sort, not once per comparison; a row
// added to a sorted list costs its own key only.
TEST_F(ItemListSortProxy, SortsByKeysReadOncePerRowAndPutsAddedRowsInPlace)
{
    QStringList titles;
    for (int i = 40; i >= 1; --i)
        titles << QStringLiteral("Note %1").arg(i);
    source.Append(Titled(titles));
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(source.KeyReads, 40);
    EXPECT_EQ(Shown().first(), QStringLiteral("Note 1"));
    EXPECT_EQ(Shown().last(), QStringLiteral("Note 40"));

    source.KeyReads = 0;
    source.Append(Titled({ "Note 25b", "a first" }));
    EXPECT_EQ(source.KeyReads, 2);
    EXPECT_EQ(Shown().first(), QStringLiteral("a first"));
    EXPECT_EQ(Shown().indexOf(QStringLiteral("Note 25b")), Shown().indexOf(QStringLiteral("Note 25")) + 1);

    proxy.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(Shown().first(), QStringLiteral("Note 40"));
    EXPECT_EQ(Shown().last(), QStringLiteral("a first"));
}

TEST_F(ItemListSortProxy, ChangesRemovalsAndResetsKeepTheSortedOrder)
{
    source.Append(Titled({ "delta", "Bravo", "echo", "alpha", "Charlie" }));
    proxy.sort(0);
    ASSERT_EQ(Shown(), QStringList({ "alpha", "Bravo", "Charlie", "delta", "echo" }));

    // A renamed row moves to its new place and the views hear of the value.
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    source.Rename(2, QStringLiteral("Able"));
    EXPECT_EQ(Shown(), QStringList({ "Able", "alpha", "Bravo", "Charlie", "delta" }));
    EXPECT_EQ(changed.count(), 1);

    // Source rows 1 to 3 (Bravo, Able, alpha) are apart in the sorted order.
    source.Remove(1, 3);
    EXPECT_EQ(Shown(), QStringList({ "Charlie", "delta" }));
    source.Append(Titled({ "beta" }));
    EXPECT_EQ(Shown(), QStringList({ "beta", "Charlie", "delta" }));

    source.Reset(Titled({ "zulu", "yankee" }));
    EXPECT_EQ(Shown(), QStringList({ "yankee", "zulu" }));
    source.Reset({});
    EXPECT_EQ(proxy.rowCount(), 0);
    source.Append(Titled({ "b", "a" }));
    EXPECT_EQ(Shown(), QStringList({ "a", "b" }));
}

TEST_F(ItemListSortProxy, SelectedRowsFollowASortAndItsUndoing)
{
    source.Append(Titled({ "c", "a", "b" }));
    const QPersistentModelIndex selected = proxy.index(0, 0);
    ASSERT_EQ(selected.data().toString(), QStringLiteral("c"));
    proxy.sort(0);
    EXPECT_EQ(selected.row(), 2);
    EXPECT_EQ(selected.data().toString(), QStringLiteral("c"));
    proxy.sort(-1);
    EXPECT_EQ(Shown(), QStringList({ "c", "a", "b" }));
    EXPECT_EQ(selected.row(), 0);
    EXPECT_EQ(selected.data().toString(), QStringLiteral("c"));
}

// A row without a value (a vanished one) sorts above every value, as the
// grid's sort always put it; dates compare as numbers.
TEST_F(ItemListSortProxy, DatesSortByValueWithRowsWithoutOneLast)
{
    source.Append({ { "none", 0 }, { "late", 45000.5 }, { "early", 900 }, { "mid", 45000.25 } });
    proxy.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), QStringList({ "early", "mid", "late", "none" }));
    proxy.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(Shown(), QStringList({ "none", "late", "mid", "early" }));
}

// The headers are the source's whatever the rows: the first row coming in
// does not tell the views to measure the column headers again.
TEST_F(ItemListSortProxy, ColumnHeadersAreTheSourcesAndAFirstRowLeavesThemAlone)
{
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Date"));
    QSignalSpy headers(&proxy, &QAbstractItemModel::headerDataChanged);
    source.Append(Titled({ "a" }));
    source.Remove(0, 0);
    EXPECT_EQ(headers.count(), 0);
}

} // namespace
