#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class TOxBrowserHost;

struct TOxWordsHighlightResult {
    QStringList Terms;
    QList<int> Counts;
    // Code and message of each problem the highlighter reported.
    QList<std::pair<int, QString>> Errors;
};

// Marks the terms in every document of the page the host shows (the page
// agent reads the text and makes the marks, the highlighter decides); done
// runs once the page holds them.
void OxShowWordHighlights(TOxBrowserHost* host, const QStringList& words, bool showLegend, const QString& legendText,
    bool showOccurrenceCount, std::function<void(const TOxWordsHighlightResult& result)> done = {});
