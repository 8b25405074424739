/*
 * Runs the bulk replacement of an address prefix against a target held in memory. A search gathers
 * matching items and documents into one row per address, the test selects or edits rows, and
 * Modify writes them back. Item addresses are staged until they are committed or discarded, while
 * document addresses are written at once, so the tests look at both after a run that stops
 * halfway.
 */
#include "OxUBulkUrlModify.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// Items with pending changes and a highlight storage that writes at once.
class BulkTarget : public IOxBulkUrlTarget {
public:
    // The match is case-sensitive, so the caller has to pass a prefix that is already normalised.
    // On cancellation the matches are still appended and only the return value tells.
    bool FindItems(const QString& prefix, QList<TFoundItem>& items) override
    {
        for (auto it = Items.cbegin(); it != Items.cend(); ++it) {
            if (it.value().startsWith(prefix))
                items.append({ it.key(), Titles.value(it.key()), it.value() });
        }
        return !CancelSearch;
    }
    bool FindHighlightedDocuments(const QString& prefix, QList<TFoundDocument>& documents) override
    {
        for (auto it = Documents.cbegin(); it != Documents.cend(); ++it) {
            if (it.value().startsWith(prefix))
                documents.append({ it.key(), QStringLiteral("doc"), it.value() });
        }
        return true;
    }
    // An item in Gone is still found by the search, which imitates one deleted between the search
    // and the change.
    bool ItemExists(const QString& id) override { return Items.contains(id) && !Gone.contains(id); }
    bool CanWrite(const QString& id) override { return !ReadOnly.contains(id); }
    // Only stages the address; Items keeps the old one until CommitUpdates.
    void SetItemUrl(const QString& id, const QString& url) override { Pending[id] = url; }
    void CommitUpdates() override
    {
        for (auto it = Pending.cbegin(); it != Pending.cend(); ++it)
            Items[it.key()] = it.value();
        Pending.clear();
    }
    void DiscardUpdates() override { Pending.clear(); }
    // Takes effect immediately and DiscardUpdates cannot undo it, so a document written before an
    // abort would show up as changed.
    void SetDocumentUrl(qint64 id, const QString& url) override { Documents[id] = url; }
    TErrorChoice AskAboutError(const QString& message) override
    {
        Asked << message;
        // Without prepared answers every question is answered with cancel, so an unexpected error
        // aborts the run.
        return Choices.isEmpty() ? ecCancel : Choices.takeFirst();
    }
    // With CancelAfter at 1 the first poll makes Polls 1 and answers false, the second makes it 2
    // and answers true. A negative value never cancels and leaves Polls alone.
    bool Cancelled() override { return CancelAfter >= 0 && ++Polls > CancelAfter; }

    QMap<QString, QString> Items;
    QMap<QString, QString> Titles;
    QMap<qint64, QString> Documents;
    QMap<QString, QString> Pending;
    QStringList Gone;
    QStringList ReadOnly;
    QList<TErrorChoice> Choices;
    QStringList Asked;
    bool CancelSearch = false;
    int CancelAfter = -1;
    int Polls = 0;
};

TEST(OxBulkUrlModify, PrefixNormalisation)
{
    // Scheme and host become lower case while the path keeps its case; a local path and an empty
    // text come back unchanged.
    const QList<QPair<QString, QString>> cases {
        { "HTTP://WWW.Example.COM/Docs/Old", "http://www.example.com/Docs/Old" },
        { "HTTP://WWW.Example.COM", "http://www.example.com" },
        { "/Home/Ann/Papers", "/Home/Ann/Papers" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OxNormaliseUrlPrefix(c.first), c.second) << c.first.toStdString();
}

class OxBulkUrlModifyRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Item i1 and document 7 share an address and so must share a row. Item i2 has no
        // document, document 8 has no item, and i3 lies outside the searched prefix.
        target.Items = { { "i1", "http://old.example/a/x.html" }, { "i2", "http://old.example/a/y.html" },
            { "i3", "http://other.example/z.html" } };
        target.Titles = { { "i1", "X page" }, { "i2", "" } };
        target.Documents = { { 7, "http://old.example/a/x.html" }, { 8, "http://old.example/a/w.html" } };
    }
    // Declared before modify, whose initialiser needs it.
    BulkTarget target;
    TOxBulkUrlModify modify { target };
};

TEST_F(OxBulkUrlModifyRun, OneRowPerAddressWithTheReplacedPrefix)
{
    // The blanks and capitals must be gone before the target is asked, since its comparison would
    // otherwise find nothing.
    ASSERT_TRUE(modify.Search(QStringLiteral("  HTTP://OLD.example/a/ "), QStringLiteral("https://new.example/b/")));
    QStringList rows;
    for (const auto& row : modify.Rows())
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(row.ItemId)
                    .arg(row.DocumentId)
                    .arg(row.Title, row.Url, row.ModifiedUrl);
    // Rows come in address order: w, x, y. An empty item id or a document id of 0 marks the side
    // that is absent, and i2, whose title is empty, shows its address instead.
    EXPECT_EQ(rows,
        (QStringList { "|8|doc|http://old.example/a/w.html|https://new.example/b/w.html",
            "i1|7|X page|http://old.example/a/x.html|https://new.example/b/x.html",
            "i2|0|http://old.example/a/y.html|http://old.example/a/y.html|https://new.example/b/y.html" }));

    // An empty replacement removes the prefix.
    ASSERT_TRUE(modify.Search(QStringLiteral("http://old.example/a/"), QString()));
    EXPECT_EQ(modify.Rows()[1].ModifiedUrl, QStringLiteral("x.html"));

    // The target still appends its matches here, so the empty row list shows that a cancelled
    // search drops them along with the rows of the search before.
    target.CancelSearch = true;
    EXPECT_FALSE(modify.Search(QStringLiteral("http://old.example/"), QString()));
    EXPECT_TRUE(modify.Rows().isEmpty());
}

TEST_F(OxBulkUrlModifyRun, FinishingChangesTheSelectedRowsWithEditedAddresses)
{
    ASSERT_TRUE(modify.Search(QStringLiteral("http://old.example/a/"), QStringLiteral("http://new.example/")));
    // Rows were found but none is selected, so there is nothing to finish with yet.
    EXPECT_FALSE(modify.CanFinish());
    modify.Rows()[1].Selected = true;
    modify.Rows()[1].ModifiedUrl = QStringLiteral("http://edited.example/x.html");
    EXPECT_TRUE(modify.CanFinish());
    EXPECT_EQ(modify.Modify(), TOxBulkUrlModify::brCompleted);
    EXPECT_EQ(target.Items["i1"], QStringLiteral("http://edited.example/x.html"));
    // Row 1 carries both i1 and document 7, so the edited address reaches both.
    EXPECT_EQ(target.Documents[7], QStringLiteral("http://edited.example/x.html"));
    EXPECT_EQ(target.Items["i2"], QStringLiteral("http://old.example/a/y.html"));
    EXPECT_EQ(target.Documents[8], QStringLiteral("http://old.example/a/w.html"));

    ASSERT_TRUE(modify.Search(QStringLiteral("http://nothing.example/"), QString()));
    // With no rows at all finishing is allowed, and Modify then reports that there was nothing to
    // do.
    EXPECT_TRUE(modify.CanFinish());
    EXPECT_EQ(modify.Modify(), TOxBulkUrlModify::brNothing);
}

TEST_F(OxBulkUrlModifyRun, AnAbortedRunLeavesItemsAndDocumentsAsTheyWere)
{
    struct TCase {
        const char* Name;
        std::function<void(BulkTarget&)> Arrange;
        TOxBulkUrlModify::TResult Result;
        int Questions;
        bool Changed;
    };
    // In the first case no answer is prepared, so the question about i2 is answered with cancel.
    // In the second the first poll passes and the second cancels without a question.
    const QList<TCase> cases {
        { "cancelled in the error box", [](BulkTarget& t) { t.Gone << "i2"; }, TOxBulkUrlModify::brAborted, 1, false },
        { "cancelled in the progress dialog", [](BulkTarget& t) { t.CancelAfter = 1; }, TOxBulkUrlModify::brAborted, 0,
            false },
        { "skipping every error",
            [](BulkTarget& t) {
                t.Gone << "i2";
                // Two items fail, but skipping all at the first question suppresses the second,
                // hence one question.
                t.ReadOnly << "i1";
                t.Choices = { IOxBulkUrlTarget::ecSkipAll };
            },
            TOxBulkUrlModify::brCompleted, 1, true },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Restores items, titles and documents, which an earlier case may have changed; the
        // switches SetUp does not touch are reset below, before Arrange sets its own.
        SetUp();
        target.Gone.clear();
        target.ReadOnly.clear();
        target.Asked.clear();
        target.CancelAfter = -1;
        target.Polls = 0;
        c.Arrange(target);
        ASSERT_TRUE(modify.Search(QStringLiteral("http://old.example/a/"), QStringLiteral("http://new.example/")));
        modify.SelectAll(true);
        EXPECT_EQ(modify.Modify(), c.Result);
        EXPECT_EQ(target.Asked.size(), c.Questions);
        // Documents change with the items or not at all.
        EXPECT_EQ(target.Documents[7].startsWith(QLatin1String("http://new.example/")), c.Changed);
        EXPECT_EQ(target.Documents[8].startsWith(QLatin1String("http://new.example/")), c.Changed);
        // Holds in every case: the aborted runs discard the staged address, and in the last one i1
        // is read-only.
        EXPECT_TRUE(target.Items["i1"].startsWith(QLatin1String("http://old.example/")));
    }
    // The last case: the read-only item is asked about by its title, then all errors are skipped.
    EXPECT_TRUE(
        target.Asked[0].startsWith(QLatin1String("You do not have the required access permission for X page\n")));
}

} // namespace
