/*
 * Tests the simple search, the reindex command and the keyword lookup over two real repositories.
 * Captions are written into the word index directly, since no index service runs here, and the
 * search hands its captions and results to a sink that stores them in the fixture. Those lists
 * grow from one run to the next, so a test that searches twice has to clear what it checks again.
 * Index requests go to a recording receiver installed by the test that needs it.
 */
#include "OxUCvChangeNotices.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvLocalSchema.h"
#include "OxUIndexService.h"
#include "OxUKeywordIndexNode.h"
#include "OxUMCComProcsLookup.h"
#include "OxUSimpleSearch.h"
#include "OxUToolsIndexWords.h"
#include "support/OxCmdTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Keeps the index requests the repositories post, as the index service would get them.
class RecordingReceiver : public IOxIndexRequestReceiver {
public:
    void PostRequest(const TOxIndexServiceReq& request) override { Requests << request; }
    // Nothing takes requests off the list, so the pending number is all that came in since the
    // last clear.
    qint32 GetNumPendingRequests() override { return int(Requests.size()); }
    QList<TOxIndexServiceReq> Requests;
};

class SimpleSearchTest : public CmdTest {
protected:
    void TearDown() override
    {
        // The receiver is set outside the fixture and would outlive the test, so it is removed
        // before the base closes the repositories.
        SetIndexRequestReceiver(nullptr);
        CmdTest::TearDown();
    }

    // Committed notes under the repository's root, each with its caption in
    // the caption index the way the index service writes it.
    QStringList AddNotes(const QString& reposId, const QString& prefix, int count)
    {
        QList<IOxCvItemPtr> notes;
        QStringList captions;
        for (int i = 0; i < count; ++i) {
            // Captions are the prefix and a number from 0, such as "match 0" and "match 1", so a
            // search for the prefix finds all of them.
            captions << QStringLiteral("%1 %2").arg(prefix).arg(i);
            notes << NewChild(Root(reposId), OxItemTypeNote, captions.last());
        }
        // The notes are stored first; their index rows are then written straight to the local
        // repository in the main context's session.
        Commit();
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(reposId);
        const qint32 session = Main()->GetSessionHandle(infoSvcs);
        auto local = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(infoSvcs->GetRepository());
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            QString words;
            QString pairs;
            // The row holds the words and word pairs made from the caption, not the caption
            // itself.
            GetIndexWordsAndPairs(captions[i], words, pairs);
            local->WriteWordIndexRow(session, tnWordIndexCaptions, notes[i]->GetId(), OxItemTypeNote, words, pairs);
            ids << notes[i]->GetId();
        }
        return ids;
    }

    void SetEnabled(const QString& reposId, bool enabled)
    {
        // Switches the repository on the live services object, so the setting has to be made after
        // a Reopen, which creates new ones.
        dynamic_cast<TOxReposInfoSvcs*>(controller->FindInfoSvcs(reposId))->SetEnabled(enabled);
    }

    // Runs the search with a sink that records what the caller would show.
    TOxSimpleSearchOutcome Run(const QString& text, std::function<bool()> cancelled = {})
    {
        TOxSimpleSearchSink sink;
        // Called as each repository's turn is announced, so the number of captions also tells how
        // far the search has come.
        sink.OnRepository = [this](const QString& caption) { captions << caption; };
        sink.IsCancelled = std::move(cancelled);
        sink.OnResults = [this](const QString&, const QList<TOxRQId>& ids) { rows << ids; };
        // The total comes from the list that receives the rows, so the search reports what has
        // really arrived there.
        sink.ResultCount = [this] { return int(rows.size()); };
        return SimpleSearchExecute(text, sink);
    }

    QStringList captions;
    QList<TOxRQId> rows;
};

TEST(SimpleSearchWords, AQuotedPhraseIsOneWordAndQuotesAreDropped)
{
    struct TCase {
        const char* Text;
        QStringList Words;
    };
    // Expected words are sorted, so "pie" comes before "red apple" though typed after it. Words
    // that differ only in case count once, in the spelling met first. A quote inside a word does
    // not end it, an unclosed quote runs to the end of the text, and an empty phrase gives no
    // word.
    const TCase cases[] = {
        { "\"red apple\" pie", { QStringLiteral("pie"), QStringLiteral("red apple") } },
        { " \tone\t two  ", { QStringLiteral("one"), QStringLiteral("two") } },
        { "Pie pie PIE", { QStringLiteral("Pie") } },
        { "half\"way there\"", { QStringLiteral("halfway there") } },
        { "\"open phrase", { QStringLiteral("open phrase") } },
        { "\"\" \t ", {} },
    };
    for (const TCase& row : cases)
        EXPECT_EQ(SplitSearchWords(QString::fromUtf8(row.Text)), row.Words) << row.Text;
}

TEST_F(SimpleSearchTest, AHundredResultsStayPerRepositoryAndTheRestIsReportedOnce)
{
    const QStringList ids = AddNotes(DefaultId(), QStringLiteral("match"), 150);
    // With the other repository left on there would be a second one searched, and the single
    // message below would not hold.
    SetEnabled(otherId, false);
    const TOxSimpleSearchOutcome outcome = Run(QStringLiteral("match"));
    EXPECT_EQ(outcome.Searched, 1);
    EXPECT_FALSE(outcome.Cancelled);
    ASSERT_EQ(rows.size(), OxSimpleSearchLimit);
    for (const TOxRQId& row : rows) {
        EXPECT_EQ(row.ReposId, DefaultId());
        EXPECT_TRUE(ids.contains(row.EntityId));
    }
    // With one repository searched its discard message is the only one.
    ASSERT_EQ(prompter.Messages.size(), 1) << prompter.Messages.join(u'|').toStdString();
    // 150 notes match and 100 are kept, which leaves 50 to report as discarded.
    EXPECT_TRUE(prompter.Messages[0].contains(QStringLiteral("(50)"))) << prompter.Messages[0].toStdString();
    EXPECT_TRUE(prompter.Messages[0].contains(GetRepositoryDisplayName(DefaultId())));
    EXPECT_EQ(captions, QStringList { QStringLiteral("Searching %1").arg(GetRepositoryDisplayName(DefaultId())) });
    // The searched text is also remembered among the data module's search terms.
    EXPECT_EQ(DM1()->SearchTerms(), QStringList { QStringLiteral("match") });
}

TEST_F(SimpleSearchTest, RepositoriesAreSearchedInTurnIntoOneListAndAClosedOneIsSkipped)
{
    AddNotes(DefaultId(), QStringLiteral("apple"), 2);
    AddNotes(otherId, QStringLiteral("apple"), 3);
    // The pear must not be counted: of six notes, 2 + 3 = 5 match.
    AddNotes(otherId, QStringLiteral("pear"), 1);
    Reopen();

    TOxSimpleSearchOutcome outcome = Run(QStringLiteral("apple"));
    EXPECT_EQ(outcome.Searched, 2);
    EXPECT_EQ(rows.size(), 5);
    EXPECT_EQ(captions.size(), 2);
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("Search complete. 5 item(s) were found.") });

    // Rows and messages of the first run would otherwise be counted again.
    rows.clear();
    prompter.Messages.clear();
    SetEnabled(otherId, false);
    outcome = Run(QStringLiteral("apple"));
    EXPECT_EQ(outcome.Searched, 1);
    EXPECT_EQ(rows.size(), 2);
    for (const TOxRQId& row : rows)
        EXPECT_EQ(row.ReposId, DefaultId());
}

TEST_F(SimpleSearchTest, CancellingDuringTheSecondRepositoryKeepsTheFirstOnesRows)
{
    AddNotes(DefaultId(), QStringLiteral("plum"), 2);
    AddNotes(otherId, QStringLiteral("plum"), 2);
    // Two captions mean that the second repository has been announced, by which time the first has
    // delivered its two rows. The interrupted repository still counts as searched.
    const TOxSimpleSearchOutcome outcome = Run(QStringLiteral("plum"), [this] { return captions.size() >= 2; });
    EXPECT_TRUE(outcome.Cancelled);
    EXPECT_EQ(outcome.Searched, 2);
    ASSERT_EQ(rows.size(), 2);
    // Compared with each other and not with a given id, so the test does not depend on which
    // repository comes first.
    EXPECT_EQ(rows[0].ReposId, rows[1].ReposId);
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(u'|').toStdString();
}

TEST_F(SimpleSearchTest, ASearchErrorIsShownOnceAndEndsTheSearch)
{
    // A note that matches the innermost word, so that the empty result comes from the refusal and
    // not from a lack of matches.
    AddNotes(DefaultId(), QStringLiteral("deep"), 1);
    // Deeper than the word search takes: refused before any SQL runs.
    QString text = QStringLiteral("deep");
    // Each turn wraps the text in one more pair of brackets: "w0 OR (deep)", then "w1 AND (w0 OR
    // (deep))", up to 30 levels.
    for (int level = 0; level < 30; ++level)
        text = QStringLiteral("w%1 %2 (%3)")
                   .arg(level)
                   .arg(level % 2 ? QStringLiteral("AND") : QStringLiteral("OR"), text);
    const TOxSimpleSearchOutcome outcome = Run(text);
    EXPECT_NE(outcome.ErrorCode, 0);
    // Both repositories are enabled, so a count of 1 shows that the second was not tried after the
    // error.
    EXPECT_EQ(outcome.Searched, 1);
    EXPECT_TRUE(rows.isEmpty());
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_TRUE(prompter.Messages[0].contains(QString::number(outcome.ErrorCode)))
        << prompter.Messages[0].toStdString();
}

TEST_F(SimpleSearchTest, ReindexQueuesOneRequestForEachItemBelowTheSelectionUntilCancelled)
{
    std::shared_ptr<IOxCvRelationship> folderPlace;
    // The tree is Folder with A and B below it, and A1 below A; Lone stands beside Folder.
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Folder"), &folderPlace);
    auto a = NewChild(folder, OxItemTypeFolder, QStringLiteral("A"));
    NewChild(a, OxItemTypeNote, QStringLiteral("A1"));
    NewChild(folder, OxItemTypeNote, QStringLiteral("B"));
    std::shared_ptr<IOxCvRelationship> lonePlace;
    NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Lone"), &lonePlace);
    Commit();
    TOxRQIdList selection;
    // Only ids are kept for the selection, because the Reopen below drops the context that these
    // items belong to.
    selection.Add(folderPlace->GetRQId());
    TOxRQIdList lone;
    lone.Add(lonePlace->GetRQId());
    Reopen();
    auto receiver = std::make_shared<RecordingReceiver>();
    // Installed after the notes are committed and the repositories reopened, so requests from
    // building the tree cannot mix with those under test.
    SetIndexRequestReceiver(receiver);

    // Finds the caption through the first relationship that holds the item; an item held nowhere
    // gives an empty text.
    auto HeldAs = [&](const QString& itemId) {
        auto places = Item({ DefaultId(), itemId })->GetRelationshipsIterator(OxNaturesHolding, OxDirectionsToItem);
        places->First();
        return places->IsDone() ? QString() : places->GetCurrent()->GetCaption();
    };
    // Each request names an item by the caption of its place; anything but
    // a whole-item request shows as "?".
    auto objects = [&] {
        QStringList seen;
        for (const TOxIndexServiceReq& request : receiver->Requests) {
            const bool wholeItem = request.EntityType == 0 && request.ReqType == isrReindex
                && request.TextContent.isEmpty();
            seen << (wholeItem ? HeldAs(request.Entity.EntityId) : QStringLiteral("?"));
        }
        return seen;
    };
    ReindexRelships(selection, true, {});
    QStringList all = objects();
    // A parent comes before its children.
    ASSERT_EQ(all.size(), 4) << all.join(u' ').toStdString();
    EXPECT_EQ(all.first(), QStringLiteral("Folder"));
    EXPECT_LT(all.indexOf(QStringLiteral("A")), all.indexOf(QStringLiteral("A1")));
    // The order of the siblings A and B is left open, so the full list is compared sorted.
    all.sort();
    EXPECT_EQ(all, (QStringList { "A", "A1", "B", "Folder" }));

    receiver->Requests.clear();
    // Without the children only the selected item itself is queued.
    ReindexRelships(selection, false, {});
    EXPECT_EQ(objects(), (QStringList { "Folder" }));

    // The animation reports a cancel at its third turn.
    receiver->Requests.clear();
    int turns = 0;
    // The expected list depends on how often the walk asks: two calls answer false, and by the
    // third only Folder has been queued. Asking more or less often for each item would change it.
    ReindexRelships(selection, true, [&] { return ++turns >= 3; });
    EXPECT_EQ(objects(), (QStringList { "Folder" }));

    EXPECT_TRUE(AnyRelshipHasChildren(selection));
    EXPECT_FALSE(AnyRelshipHasChildren(lone));
}

TEST_F(SimpleSearchTest, KeywordResultsHoldTheItemsThatCarryEveryKeyword)
{
    auto one = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("One"));
    auto two = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Two"));
    auto three = NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Three"));
    Commit();
    auto tree = TOxKeywordIndexNode::CreateRoot(Main(), one->GetInfoSvcs());
    for (const char* keyword : { "Red", "Round", "Sweet" })
        tree->AddKeywordPath(QLatin1String(keyword), QStringLiteral("\t"));
    // Stored before the keyword ids are read below, as the connections and the lookups both work
    // with these ids.
    tree->StoreSubtree();
    QList<qint32> kwd;
    for (int i = 0; i < 3; ++i)
        kwd << tree->GetChild(i)->KwdId;
    // one carries all three, two carries Red and Round, three only Red.
    for (int i = 0; i < 3; ++i)
        tree->GetChild(i)->StoreTextKeywordCnxns(one->GetId(), OxItemTypeNote);
    for (int i = 0; i < 2; ++i)
        tree->GetChild(i)->StoreTextKeywordCnxns(two->GetId(), OxItemTypeNote);
    tree->GetChild(0)->StoreTextKeywordCnxns(three->GetId(), OxItemTypeNote);
    Commit();
    // The ids are copied out and the tree released before the Reopen, since both items and tree
    // hang on the context that it closes.
    const QString idOne = one->GetId();
    const QString idTwo = two->GetId();
    const QString idThree = three->GetId();
    tree.reset();
    Reopen();

    auto ids = [](const QList<TOxRQId>& items) {
        QStringList list;
        for (const TOxRQId& id : items)
            list << id.EntityId;
        return list;
    };
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // Only the expected side is sorted, so the lookup itself must answer in the order of the
    // entity ids. Each further keyword narrows the result: one gives three items, two give two,
    // three give one.
    EXPECT_EQ(ids(CollectKeywordItems(DefaultId(), kwd)), QStringList { idOne });
    EXPECT_EQ(ids(CollectKeywordItems(DefaultId(), { kwd[0], kwd[1] })), sorted({ idOne, idTwo }));
    EXPECT_EQ(ids(CollectKeywordItems(DefaultId(), { kwd[0] })), sorted({ idOne, idTwo, idThree }));
    // A keyword id means nothing outside its own repository, and a repository that is not open
    // gives an empty list, not an error.
    EXPECT_TRUE(CollectKeywordItems(otherId, { kwd[0] }).isEmpty());
    EXPECT_TRUE(CollectKeywordItems(QStringLiteral("{not-open}"), { kwd[0] }).isEmpty());
}

} // namespace
