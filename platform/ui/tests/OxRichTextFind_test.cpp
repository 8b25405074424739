// Finding and replacing in the rich-text layer: the options, wrapping round,
// Replace moving on, and Replace All as one undo step that keeps formatting
// around the matches.
#include "OxRichTextFind.h"

#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// One search in a fresh editor. Options are given in the order WholeWord, MatchCase, Backward.
struct TFindCase {
    const char* Name;
    const char* Text;
    const char* Search;
    TOxFindOptions Options;
    // The caret's position in characters, set without a selection before the search.
    int CaretAt;
    // The found selection's start, -1 for none.
    int Found;
};

TEST(RichTextFind, OptionsAndWrapRound)
{
    // In "cat catalog Cat" the words start at 0, 4 and 12. From caret 1 a plain search finds 4,
    // the start of "catalog"; whole words skip that and find 12, since case is ignored there.
    const TFindCase cases[] = {
        { "plain, from the start", "cat catalog Cat", "cat", {}, 0, 0 },
        { "after the caret", "cat catalog Cat", "cat", {}, 1, 4 },
        { "whole word skips catalog", "cat catalog Cat", "cat", { true, false, false }, 1, 12 },
        { "case skips Cat and wraps", "cat catalog Cat", "Cat", { false, true, false }, 13, 12 },
        { "whole word and case", "Cat catalog cat", "cat", { true, true, false }, 0, 12 },
        { "wraps round to the start", "dog cat", "dog", {}, 5, 0 },
        { "backward from the end", "cat cat cat", "cat", { false, false, true }, 11, 8 },
        { "backward wraps to the end", "cat dog", "dog", { false, false, true }, 0, 4 },
        { "nothing", "cat", "dog", {}, 0, -1 },
        { "empty search", "cat", "", {}, 0, -1 },
    };
    for (const TFindCase& c : cases) {
        // A new editor for each case keeps the selection left by one search from becoming the
        // start of the next.
        QTextEdit edit;
        edit.setPlainText(QString::fromUtf8(c.Text));
        QTextCursor caret = edit.textCursor();
        caret.setPosition(c.CaretAt);
        edit.setTextCursor(caret);
        const bool found = OxRichTextFind(edit, QString::fromUtf8(c.Search), c.Options);
        EXPECT_EQ(found, c.Found >= 0) << c.Name;
        if (found) {
            EXPECT_EQ(edit.textCursor().selectionStart(), c.Found) << c.Name;
            // The byte count equals the character count because the search texts are plain ASCII.
            EXPECT_EQ(edit.textCursor().selectedText().size(), qsizetype(qstrlen(c.Search))) << c.Name;
        }
    }
}

TEST(RichTextFind, ReplaceChangesOnlyASelectedMatchThenMovesOn)
{
    QTextEdit edit;
    edit.setPlainText(QStringLiteral("one two one"));
    // The caret is no match: the first Replace only finds.
    EXPECT_TRUE(OxRichTextReplaceNext(edit, QStringLiteral("one"), QStringLiteral("1"), {}));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("one two one"));
    EXPECT_TRUE(OxRichTextReplaceNext(edit, QStringLiteral("one"), QStringLiteral("1"), {}));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("1 two one"));
    // "1 two " is six characters long, so the remaining "one" starts at 6.
    EXPECT_EQ(edit.textCursor().selectionStart(), 6);
    // The last match is replaced, yet the answer is false, as it tells whether another match was
    // found afterwards.
    EXPECT_FALSE(OxRichTextReplaceNext(edit, QStringLiteral("one"), QStringLiteral("1"), {}));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("1 two 1"));

    edit.setReadOnly(true);
    // Read-only stops the user's editing but not setPlainText, so the text can still be set up
    // here. With the match selected, the read-only state alone keeps it from being replaced.
    edit.setPlainText(QStringLiteral("one"));
    edit.selectAll();
    OxRichTextReplaceNext(edit, QStringLiteral("one"), QStringLiteral("1"), {});
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("one")) << "a read-only editor keeps its text";
    EXPECT_EQ(OxRichTextReplaceAll(edit, QStringLiteral("one"), QStringLiteral("1"), {}), 0);
}

TEST(RichTextFind, ReplaceAllIsOneUndoStepAndKeepsTheFormatAround)
{
    QTextEdit edit;
    edit.setHtml(QStringLiteral("<p><b>Cat</b> sat; the cat, a CAT; catalog</p><p>cat</p>"));
    // Case is ignored, so "Cat", "cat", "CAT" and the "cat" of the second paragraph make four
    // matches, while "catalog" is no whole word.
    TOxFindOptions wholeWords;
    wholeWords.WholeWord = true;
    // A replacement holding the search must not be found again.
    EXPECT_EQ(OxRichTextReplaceAll(edit, QStringLiteral("cat"), QStringLiteral("big cat"), wholeWords), 4);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("big cat sat; the big cat, a big cat; catalog\nbig cat"));
    QTextCursor first(edit.document());
    // charFormat describes the character before the position: here the first letter of the
    // replacement, and at position 9 below the "s" of "sat".
    first.setPosition(1);
    EXPECT_TRUE(first.charFormat().fontWeight() >= QFont::Bold) << "the bold match stays bold";
    QTextCursor after(edit.document());
    after.setPosition(9);
    EXPECT_FALSE(after.charFormat().fontWeight() >= QFont::Bold);

    edit.document()->undo();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Cat sat; the cat, a CAT; catalog\ncat")) << "one step undoes all";
    // setHtml cleared the undo history, so the replacement was the sole step and nothing is left
    // to undo.
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    edit.document()->redo();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("big cat sat; the big cat, a big cat; catalog\nbig cat"));

    TOxFindOptions matchCase;
    matchCase.MatchCase = true;
    edit.setPlainText(QStringLiteral("Cat cat"));
    // An empty replacement deletes the match; the space before it stays, and "Cat" is kept because
    // its case differs.
    EXPECT_EQ(OxRichTextReplaceAll(edit, QStringLiteral("cat"), QString(), matchCase), 1);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Cat "));
}

} // namespace
