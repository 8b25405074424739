#pragma once

#include <QString>

class QTextEdit;

// Finding and replacing in a rich-text editor. A search starts at the
// selection (after it forward, before it backward) and wraps round once.
struct TOxFindOptions {
    bool WholeWord = false;
    bool MatchCase = false;
    bool Backward = false;
};

// Selects the next match; false when there is none in the whole text.
bool OxRichTextFind(QTextEdit& edit, const QString& text, const TOxFindOptions& options);
// Replaces the selection when it is a match, then selects the next one;
// false when no match is left.
bool OxRichTextReplaceNext(
    QTextEdit& edit, const QString& text, const QString& replacement, const TOxFindOptions& options);
// Replaces every match in the document as one undo step; the number replaced.
int OxRichTextReplaceAll(
    QTextEdit& edit, const QString& text, const QString& replacement, const TOxFindOptions& options);
