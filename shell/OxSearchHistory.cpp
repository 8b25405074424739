/*
 * Keeps a search box's text and history: focus clears the placeholder, PrepareSearch trims the
 * text in place, and Searched then files that trimmed text.
 */
#include "OxSearchHistory.h"

const QString TOxSearchBox::Placeholder = QStringLiteral("Search");

void TOxSearchBox::Focused()
{
    if (!FPlaceholder)
        return;
    FPlaceholder = false;
    FText.clear();
}

bool TOxSearchBox::PrepareSearch()
{
    if (FPlaceholder)
        return false;
    FText = FText.trimmed();
    return !FText.isEmpty();
}

void TOxSearchBox::Searched()
{
    if (!FPlaceholder && !FText.isEmpty())
        MoveToTop(FHistory, FText);
}

void TOxSearchBox::MoveToTop(QStringList& list, const QString& text, int maxEntries)
{
    // Removing first leaves one entry, in the newest spelling: "ABC" replaces "abc".
    list.removeIf([&text](const QString& entry) { return entry.compare(text, Qt::CaseInsensitive) == 0; });
    list.insert(0, text);
    while (list.size() > maxEntries)
        list.removeLast();
}
