/*
 * Exercises a two-level keyword list held as plain text lines, first as an editable model in
 * memory and then as keywords stored on an item. The model tests load lines and a selection of
 * line indexes, run one edit or query, and compare lines, selection and result. The store tests
 * write lines to an item in an in-memory repository and read them back through a second context.
 * Both halves use the same line format, in which a leading TAB marks a sub-keyword.
 */
#include "OxUCvKeywordExtn.h"
#include "OxUExceptions.h"
#include "OxUKeywordEditModel.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A line with this prefix belongs to the nearest line above that has none, so the parent follows
// from position alone.
const QString T = QStringLiteral("\t");

// Lines are set before the selection because the selection holds indexes into them. Tester must
// stay declared after Model, whose address it takes; as a member it is running before the
// constructor body, so the first SetLines is watched too. In Fatal mode a broken model rule aborts
// the run.
struct TModel {
    explicit TModel(const QStringList& lines, QList<int> selection = {})
    {
        Model.SetLines(lines);
        Model.SetSelection(selection);
    }
    TOxKeywordEditModel Model;
    QAbstractItemModelTester Tester { &Model, QAbstractItemModelTester::FailureReportingMode::Fatal };
};

}

TEST(KeywordEditModel, EditsOfTheLines)
{
    const struct {
        const char* Name;
        QStringList Lines;
        QList<int> Selection;
        std::function<TOxKwdEditResult(TOxKeywordEditModel&)> Edit;
        TOxKwdEditResult Result;
        QStringList After;
        QList<int> SelectionAfter;
    } cases[] = {
        { "add top level", { "Alpha" }, {}, [](auto& m) { return m.Add("  Beta "); }, TOxKwdEditResult::Done,
            { "Alpha", "Beta" }, {} },
        { "add refuses another case of a top-level keyword", { "Alpha" }, {},
            [](auto& m) { return m.Add("alpha"); }, TOxKwdEditResult::Duplicate, { "Alpha" }, {} },
        { "top-level keyword beside a sub-keyword of the same text", { "Science", T + "Alpha" }, {},
            [](auto& m) { return m.Add("Alpha"); }, TOxKwdEditResult::Done, { "Science", T + "Alpha", "Alpha" }, {} },
        { "add under a selected sub-keyword goes behind its siblings", { "A", T + "B", T + "C", "D" }, { 1 },
            [](auto& m) { return m.Add("E"); }, TOxKwdEditResult::Done, { "A", T + "B", T + "C", T + "E", "D" },
            { 1 } },
        { "add refuses a duplicate sub-keyword", { "A", T + "B" }, { 0 }, [](auto& m) { return m.Add("b"); },
            TOxKwdEditResult::Duplicate, { "A", T + "B" }, { 0 } },
        { "add with two lines selected", { "A", "B" }, { 0, 1 }, [](auto& m) { return m.Add("C"); },
            TOxKwdEditResult::Nothing, { "A", "B" }, { 0, 1 } },
        { "blank text", { "A" }, {}, [](auto& m) { return m.Add("   "); }, TOxKwdEditResult::Nothing, { "A" }, {} },
        { "deleting a parent takes its children", { "A", T + "B", "C", T + "D", T + "E" }, { 0, 4 },
            [](auto& m) { return m.Delete(); }, TOxKwdEditResult::Done, { "C", T + "D" }, {} },
        { "indent under the nearest top-level line", { "A", T + "B", "C", T + "D" }, { 2 },
            [](auto& m) { return m.Indent(); }, TOxKwdEditResult::Done, { "A", T + "B", T + "C", T + "D" }, { 2 } },
        { "outdent takes the following siblings", { "A", T + "B", T + "C" }, { 1 },
            [](auto& m) { return m.Outdent(); }, TOxKwdEditResult::Done, { "A", "B", T + "C" }, { 1 } },
        { "move up to the nearest top-level line", { "A", "B", T + "B1", "C" }, { 3 },
            [](auto& m) { return m.MoveUp(); }, TOxKwdEditResult::Done, { "A", "C", "B", T + "B1" }, { 1 } },
        { "move down across a trailing group", { "A", "B", T + "B1", T + "B2" }, { 0 },
            [](auto& m) { return m.MoveDown(); }, TOxKwdEditResult::Done, { "B", T + "B1", T + "B2", "A" }, { 3 } },
        { "move down behind a plain line", { "A", "B", "C" }, { 0 }, [](auto& m) { return m.MoveDown(); },
            TOxKwdEditResult::Done, { "B", "A", "C" }, { 1 } },
        { "drop a sub-keyword on empty space", { "A", T + "B" }, {}, [](auto& m) { return m.Drop(1, -1); },
            TOxKwdEditResult::Done, { "A", "B" }, { 1 } },
        { "drop on empty space where the top level has the text", { "b", "A", T + "B" }, {},
            [](auto& m) { return m.Drop(2, -1); }, TOxKwdEditResult::Duplicate, { "b", "A", T + "B" }, {} },
        { "drop a top-level line on another one", { "A", "B", T + "C" }, {}, [](auto& m) { return m.Drop(0, 1); },
            TOxKwdEditResult::Done, { "B", T + "A", T + "C" }, { 1 } },
        { "drop a sub-keyword on an earlier line", { "A", "B", T + "C" }, {}, [](auto& m) { return m.Drop(2, 0); },
            TOxKwdEditResult::Done, { "A", T + "C", "B" }, { 1 } },
        { "drop on a group holding the text", { "A", T + "x", "X" }, {}, [](auto& m) { return m.Drop(2, 0); },
            TOxKwdEditResult::Duplicate, { "A", T + "x", "X" }, {} },
        { "a keyword with sub-keywords is not dragged", { "A", T + "B", "C" }, {},
            [](auto& m) { return m.Drop(0, 2); }, TOxKwdEditResult::HasSubKeywords, { "A", T + "B", "C" }, {} },
        { "no drop on a sub-keyword", { "A", T + "B", "C" }, {}, [](auto& m) { return m.Drop(2, 1); },
            TOxKwdEditResult::Nothing, { "A", T + "B", "C" }, {} },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        TModel model(test.Lines, test.Selection);
        // The spy is attached after the model is filled, so it counts just the signals of the edit
        // itself.
        QSignalSpy edited(&model.Model, &TOxKeywordEditModel::LinesEdited);
        EXPECT_EQ(test.Edit(model.Model), test.Result);
        EXPECT_EQ(model.Model.Lines(), test.After);
        EXPECT_EQ(model.Model.Selection(), test.SelectionAfter);
        // Done is the one result that marks the model modified and sends LinesEdited, exactly once
        // even when several lines change.
        EXPECT_EQ(model.Model.IsModified(), test.Result == TOxKwdEditResult::Done);
        EXPECT_EQ(edited.size(), test.Result == TOxKwdEditResult::Done ? 1 : 0);
    }
}

TEST(KeywordEditModel, EnablingRules)
{
    // Plain top-level lines can move across a neighbouring group, but a line with sub-keywords and
    // a sub-keyword itself cannot move. Indenting B in A, B, TAB b is refused because B and b
    // would both end up under A. With two lines selected, deleting is the only one of these five
    // edits left.
    const struct {
        const char* Name;
        QStringList Lines;
        QList<int> Selection;
        bool Indent, Outdent, MoveUp, MoveDown, Delete;
    } cases[] = {
        { "first line", { "A", "B" }, { 0 }, false, false, false, true, true },
        { "second top-level line", { "A", "B" }, { 1 }, true, false, true, false, true },
        { "indent would meet an equal sibling", { "A", T + "b", "B" }, { 2 }, false, false, true, false, true },
        { "indent would meet its own equal sub-keyword", { "A", "B", T + "b" }, { 1 }, false, false, false, false,
            true },
        { "sub-keyword", { "A", T + "B" }, { 1 }, false, true, false, false, true },
        { "outdent would meet an equal top-level line", { "A", T + "b", "B" }, { 1 }, false, false, false, false,
            true },
        { "two lines selected", { "A", "B", "C" }, { 1, 2 }, false, false, false, false, true },
        { "nothing selected", { "A", "B" }, {}, false, false, false, false, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        TModel model(test.Lines, test.Selection);
        EXPECT_EQ(model.Model.CanIndent(), test.Indent);
        EXPECT_EQ(model.Model.CanOutdent(), test.Outdent);
        EXPECT_EQ(model.Model.CanMoveUp(), test.MoveUp);
        EXPECT_EQ(model.Model.CanMoveDown(), test.MoveDown);
        EXPECT_EQ(model.Model.CanDelete(), test.Delete);
        // A read-only item keeps only the moves, whose order is never stored.
        model.Model.SetCanEdit(false);
        EXPECT_FALSE(model.Model.CanIndent());
        EXPECT_FALSE(model.Model.CanOutdent());
        EXPECT_FALSE(model.Model.CanDelete());
        EXPECT_FALSE(model.Model.CanAdd(QStringLiteral("x")));
        // Add is called here without asking CanAdd first, which shows that the edit itself refuses
        // on a read-only item.
        EXPECT_EQ(model.Model.Add(QStringLiteral("x")), TOxKwdEditResult::Nothing);
    }
}

TEST(KeywordEditModel, CopyGivesKeywordPathsAndPlainText)
{
    TModel model({ "A", T + "B", "C" }, { 0, 1 });
    const std::unique_ptr<QMimeData> mime = model.Model.CopySelection();
    ASSERT_TRUE(mime);
    EXPECT_EQ(QString::fromUtf8(mime->data(TOxKeywordEditModel::KeywordsMimeType)), QStringLiteral("A,\"A\tB\""));
    EXPECT_EQ(mime->text(), QStringLiteral("A,\"A, B\""));

    model.Model.SetSelection({});
    // An empty selection gives a null pointer, so callers must test the result before using it.
    EXPECT_FALSE(model.Model.CopySelection());
}

TEST(KeywordEditModel, PasteAddsPathsFindingExistingLevels)
{
    TModel source({ "Science", T + "Physics", T + "Biology", "Art" }, { 1, 3 });
    const std::unique_ptr<QMimeData> copied = source.Model.CopySelection();

    TModel target({ "science", T + "Chemistry", "Music" });
    // The path Science, Physics finds the existing "science" despite its case, keeps that spelling
    // and puts Physics behind Chemistry. Art has no match and goes to the end as a new top-level
    // line.
    EXPECT_EQ(target.Model.Paste(copied.get()), TOxKwdEditResult::Done);
    EXPECT_EQ(target.Model.Lines(), (QStringList { "science", T + "Chemistry", T + "Physics", "Music", "Art" }));

    // Another program's text: one path, levels split at TABs, blanks skipped.
    QMimeData text;
    text.setText(QStringLiteral("  Music\t \tJazz\n"));
    EXPECT_EQ(target.Model.Paste(&text), TOxKwdEditResult::Done);
    EXPECT_EQ(target.Model.Lines(),
        (QStringList { "science", T + "Chemistry", T + "Physics", "Music", T + "Jazz", "Art" }));

    // The keyword format as zero-terminated bytes.
    QMimeData zeroEnded;
    // The explicit length of 25 bytes carries the zero and the junk behind it into the array;
    // without it QByteArray would stop at the zero and the case would test nothing.
    zeroEnded.setData(TOxKeywordEditModel::KeywordsMimeType, QByteArray("Poetry,\"Art\tDrawing\"\0junk", 25));
    // Poetry is added after Art, then Drawing goes in under the existing Art, which places it
    // before Poetry. The junk must not show up in any line.
    target.Model.Paste(&zeroEnded);
    EXPECT_EQ(target.Model.Lines(),
        (QStringList { "science", T + "Chemistry", T + "Physics", "Music", T + "Jazz", "Art", T + "Drawing",
            "Poetry" }));

    QMimeData empty;
    empty.setText(QStringLiteral("   "));
    EXPECT_EQ(target.Model.Paste(&empty), TOxKwdEditResult::Nothing);
    // The keywords in this data are all present by now, yet pasting stays enabled: CanPaste does
    // not look for duplicates.
    EXPECT_TRUE(target.Model.CanPaste(&zeroEnded));
    target.Model.SetCanEdit(false);
    EXPECT_FALSE(target.Model.CanPaste(&zeroEnded));
}

TEST(KeywordEditModel, ReloadKeepsTheSelectionByText)
{
    TModel model({ "A", T + "B", "C" }, { 1 });
    model.Model.SetLines({ "0", "a", T + "b", "C" });
    EXPECT_EQ(model.Model.Selection(), QList<int> { 2 });
    EXPECT_FALSE(model.Model.IsModified());
}

namespace {

// Gives each test a fresh repository with one committed folder to hold keywords. FItem is declared
// after FRepo so that it is released before the repository it came from.
class KeywordStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvKeywordExtnClass();
        FItem = FRepo.NewFolder(FRepo.Root(), QStringLiteral("Paper"));
        // Without this commit the folder would not be there for the second context that Fetched
        // opens.
        FRepo.Commit();
    }

    QStringList Fetched()
    {
        // A new context makes the lines come from the repository rather than from objects FItem's
        // context already holds.
        TOxAllRepositoriesContext& other = FRepo.NewContext();
        return OxLoadItemKeywordLines(&other, FRepo.InfoSvcs.get(), FItem->GetId());
    }

    TOxMemRepositoryFixture FRepo;
    IOxCvItemPtr FItem;
};

}

TEST_F(KeywordStoreTest, StoringReplacesTheKeywordsOfTheItem)
{
    OxStoreItemKeywordLines(*FItem, { "Science", T + "Physics", "Reading" });
    // The order of top-level lines is not kept: Science was stored before Reading but comes back
    // after it, with Physics still under its parent.
    EXPECT_EQ(Fetched(), (QStringList { "Reading", "Science", T + "Physics" }));

    const IOxCvItemPtr fetched = FRepo.GetItem(FItem->GetId(), true);
    // The second store goes through a separately fetched item. Physics and Reading must vanish, so
    // storing replaces the old set instead of merging into it.
    OxStoreItemKeywordLines(*fetched, { "Science", T + "Chemistry" });
    EXPECT_EQ(Fetched(), (QStringList { "Science", T + "Chemistry" }));
    EXPECT_FALSE(FRepo.Agent->InTransaction(FRepo.Session()));

    // An unknown item id raises an exception, so it cannot be mistaken for an item without
    // keywords.
    EXPECT_THROW(OxLoadItemKeywordLines(FRepo.Context.get(), FRepo.InfoSvcs.get(), NewGUIDString()), EOxCmdHException);
}

TEST_F(KeywordStoreTest, AFailedStoreLeavesTheOldKeywords)
{
    OxStoreItemKeywordLines(*FItem, { "Science", T + "Physics" });
    // Fails any write whose operation name contains "Extension". It is set after the first store,
    // which has to succeed to leave old keywords behind.
    FRepo.Agent->SetWriteFault([](const QString& operation, const QString&) {
        return operation.contains(QStringLiteral("Extension"), Qt::CaseInsensitive);
    });
    EXPECT_THROW(OxStoreItemKeywordLines(*FItem, { "Art" }), EOxRepositoryException);
    // The fault has to be lifted before the commit below, or that commit could fail by itself and
    // hide leftovers of the failed store.
    FRepo.Agent->SetWriteFault({});
    EXPECT_FALSE(FRepo.Agent->InTransaction(FRepo.Session()));
    // Nothing of the failed store is left queued for the next commit.
    FRepo.Commit();
    EXPECT_EQ(Fetched(), (QStringList { "Science", T + "Physics" }));
    TOxKeywordIndexRec rec;
    // The new keyword must be missing from the keyword index as well, not just from the item.
    EXPECT_FALSE(FRepo.Agent->FindKeywordIndexRec(FRepo.Session(), -1, QStringLiteral("Art"), false, rec));
}
