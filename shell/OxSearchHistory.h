#pragma once

#include <QString>
#include <QStringList>

// A search box of the main window ("Search Cv", "Web Search"): the grey
// placeholder until it first takes the focus, and the list of past searches,
// the latest first, at most 20.
class TOxSearchBox {
public:
    static constexpr int MaxEntries = 20;
    static const QString Placeholder;

    bool ShowsPlaceholder() const { return FPlaceholder; }
    QString Text() const { return FText; }
    void SetText(const QString& text) { FText = text; }
    const QStringList& History() const { return FHistory; }

    // The box takes the focus: the placeholder gives way.
    void Focused();
    // "Search": the text trimmed and written back; answers whether there is
    // something to search (never while the placeholder shows).
    bool PrepareSearch();
    // After the search ran: the text moves to the top of the list.
    void Searched();

    // Removes an entry equal to the text ignoring case, puts the text first
    // and drops what lies beyond the limit.
    static void MoveToTop(QStringList& list, const QString& text, int maxEntries = MaxEntries);

private:
    bool FPlaceholder = true;
    QString FText = Placeholder;
    QStringList FHistory;
};
