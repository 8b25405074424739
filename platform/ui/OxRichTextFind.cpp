/*
 * Finds and replaces text in a QTextEdit through QTextDocument::find, with the editor's own cursor
 * as the state carried from call to call. OxRichTextFind selects a match; OxRichTextReplaceNext
 * tests that selection again, replaces it if it still matches and searches on.
 * OxRichTextReplaceAll ignores the selection and walks the document from position 0. An empty
 * search text ends each of the three before anything is changed.
 */
#include "OxRichTextFind.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

QTextDocument::FindFlags FlagsOf(const TOxFindOptions& options)
{
    QTextDocument::FindFlags flags;
    if (options.WholeWord)
        flags |= QTextDocument::FindWholeWords;
    if (options.MatchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (options.Backward)
        flags |= QTextDocument::FindBackward;
    return flags;
}

bool IsMatch(const QTextCursor& cursor, const QString& text, const TOxFindOptions& options)
{
    if (!cursor.hasSelection())
        return false;
    // The selection is a match when a search from its start finds exactly it.
    TOxFindOptions forward = options;
    // The test has to search forward: a backward search from the selection's start would look at
    // the text before it. With WholeWord set, a selected "cat" inside "catalog" is no match.
    forward.Backward = false;
    const QTextCursor found = cursor.document()->find(text, cursor.selectionStart(), FlagsOf(forward));
    return !found.isNull() && found.selectionStart() == cursor.selectionStart()
        && found.selectionEnd() == cursor.selectionEnd();
}

} // namespace

bool OxRichTextFind(QTextEdit& edit, const QString& text, const TOxFindOptions& options)
{
    if (text.isEmpty())
        return false;
    const QTextCursor from = edit.textCursor();
    QTextDocument* document = edit.document();
    const QTextDocument::FindFlags flags = FlagsOf(options);
    QTextCursor found = document->find(text, from, flags);
    if (found.isNull()) {
        QTextCursor wrap(document);
        // The second search covers the whole document, so a sole match that is already selected is
        // found again and counts as success.
        wrap.movePosition(options.Backward ? QTextCursor::End : QTextCursor::Start);
        found = document->find(text, wrap, flags);
    }
    if (found.isNull())
        return false;
    edit.setTextCursor(found);
    return true;
}

bool OxRichTextReplaceNext(
    QTextEdit& edit, const QString& text, const QString& replacement, const TOxFindOptions& options)
{
    if (text.isEmpty())
        return false;
    QTextCursor cursor = edit.textCursor();
    if (!edit.isReadOnly() && IsMatch(cursor, text, options)) {
        cursor.insertText(replacement);
        edit.setTextCursor(cursor);
    }
    return OxRichTextFind(edit, text, options);
}

int OxRichTextReplaceAll(
    QTextEdit& edit, const QString& text, const QString& replacement, const TOxFindOptions& options)
{
    if (text.isEmpty() || edit.isReadOnly())
        return 0;
    TOxFindOptions forward = options;
    forward.Backward = false;
    QTextDocument* document = edit.document();
    QTextCursor step(document);
    int count = 0;
    QTextCursor found = document->find(text, 0, FlagsOf(forward));
    while (!found.isNull()) {
        if (count == 0)
            step.beginEditBlock();
        // Inserting through the step's cursor keeps the whole walk one undo step.
        step.setPosition(found.selectionStart());
        // With the position at the end of the match, insertText takes the format of the match's
        // last character, not that of the text before it.
        step.setPosition(found.selectionEnd(), QTextCursor::KeepAnchor);
        step.insertText(replacement);
        ++count;
        // Going on behind the inserted text keeps a replacement that holds the search from being
        // found: "cat" at 0 replaced by "big cat" resumes at 7.
        found = document->find(text, step.position(), FlagsOf(forward));
    }
    if (count > 0) {
        step.endEditBlock();
        edit.setTextCursor(step);
    }
    return count;
}
