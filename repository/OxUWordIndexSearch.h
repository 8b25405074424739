#pragma once

#include "OxUCvRepository.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

class TOxDBDataSet;
class TOxSqliteDatabase;

// Result codes of a word search.
enum : qint32 {
    wsrOk = 0,
    // A parse error of code 1, or an operator without its two operands.
    wsrInvalidPattern = 1,
    wsrMissingClose = 2,
    wsrIncomplete = 3,
    wsrUnexpectedClose = 4,
    // Parentheses nest deeper than OxMaxSearchNesting operator levels.
    wsrTooDeep = 5,
    // Nothing to search for: no words left once prepared.
    wsrNothingToSearch = 11,
};

// The most operator levels an expression may nest once runs of one operator
// are merged ("a AND (b AND c)" is one level). Text without parentheses is at
// most three levels deep; the engine's query parser takes about thirty.
constexpr int OxMaxSearchNesting = 20;

// Adds an id to a sorted result list: a new id with count 1, a known one has
// its count raised by one.
void AddResultId(TOxWordIndexList& list, const QString& textId);
// The same for an id met count times.
void AddResultIds(TOxWordIndexList& list, const QString& textId, qint32 count);
// The same for every id of a batch gathered in any order (sorted here, and
// used up).
void AddResultIds(TOxWordIndexList& list, std::vector<QString>& textIds);
// The ids of a batch gathered in any order, sorted, each once with the times
// it was met: what AddResultIds adds, for a caller that keeps hits apart from
// a list.
std::vector<TOxWordIndexRec> SortedResultHits(std::vector<QString>&& textIds);

// Answers one search expression against one word-index table. The whole
// expression becomes one FTS5 query: every user word and phrase goes in as a
// quoted FTS5 string, so FTS5's own syntax in a user's text is inert; only a
// trailing "*" makes a prefix. The words are prepared by the index words'
// own routine, so the searched side splits and normalises as the stored side.
class TOxWordIndexSearch {
public:
    // minimum, position, maximum; the handler clears proceed to cancel.
    using TProgressEvent = std::function<void(qint32 minimum, qint32 position, qint32 maximum, bool& proceed)>;

    // tableNumber: one of the four word-index tables.
    TOxWordIndexSearch(TOxSqliteDatabase& database, int tableNumber);
    // The same with the search statement kept in a session's data set, so a
    // session that searches again does not prepare it anew.
    TOxWordIndexSearch(TOxDBDataSet& keptStatements, int tableNumber);

    // At most this many ids are answered.
    qint32 MaxResultSetSize = 1000;
    TProgressEvent OnSearchProgress;

    // textTypes restricts the rows to those item types; empty: all. Fills
    // result (sorted by id, count 1) and answers a code above; a cancel
    // answers 0 with what was found so far (nothing when cancelled first).
    qint32 Search(const QString& text, const QList<int>& textTypes, TOxWordIndexList& result);
    // The same with the ids as the engine answers them (unsorted, each once
    // per matching row), added to ids.
    qint32 SearchIds(const QString& text, const QList<int>& textTypes, std::vector<QString>& ids);

    // The statement of a search of the table: the match in ?1, then the
    // typeCount item types.
    static QString SearchSql(int tableNumber, int typeCount);

    // The FTS5 query of a prepared expression, or an empty text with the code.
    static QString BuildMatchQuery(const QString& preparedText, qint32& code, qint32* operandCount = nullptr);

    bool Cancelled() const { return FCancelled; }
    // The last search stopped at MaxResultSetSize with more rows left.
    bool Truncated() const { return FTruncated; }

private:
    TOxSqliteDatabase& FDatabase;
    TOxDBDataSet* FKeptStatements = nullptr;
    int FTableNumber;
    bool FCancelled = false;
    bool FTruncated = false;
};
