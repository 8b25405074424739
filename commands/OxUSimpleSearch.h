#pragma once

#include "OxCvInclude.h"
#include "OxUCvRepository.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TOxInfoSvcs;

// Each repository keeps at most this many results of a simple search.
constexpr qint32 OxSimpleSearchLimit = 100;

// The highlight words of a search text: words end at a blank or tab outside
// double quotes; a quote is no part of a word, so a quoted phrase is one word.
QStringList SplitSearchWords(const QString& text);

// Appends one term holding one factor: the field "contains" the text.
void AddSearchCriterion(TOxCvReposSearchExpression& criteria, quint8 field, const QString& text);

// What the simple search drives while it runs (the progress dialog and the
// result list of the caller).
struct TOxSimpleSearchSink {
    // A new repository is searched: the dialog's caption, the bar back to 0.
    std::function<void(const QString& caption)> OnRepository;
    std::function<void(int percent)> OnPosition;
    // Whether the user cancelled; asked at every progress step and between repositories.
    std::function<bool()> IsCancelled;
    // The items found in one repository, added to the result list.
    std::function<void(const QString& reposId, const QList<TOxRQId>& itemIds)> OnResults;
    // The rows of the result list; negative when there is none.
    std::function<int()> ResultCount;
    // Moves the dialog out of sight before the closing message.
    std::function<void()> OnHideProgress;
};

struct TOxSimpleSearchOutcome {
    int Searched = 0;
    bool Cancelled = false;
    // The repository search's code that ended the search; 0 when none did.
    qint32 ErrorCode = 0;
};

// Searches one repository in the main context for the text in Body, Title
// and Description; at most OxSimpleSearchLimit results stay, the rest is
// counted in discarded. Answers the repository search's code.
qint32 SearchRepository(TOxInfoSvcs* infoSvcs, const QString& text, TOxWordIndexList& results, qint32& discarded,
    const TOxReposProgressEvent& progress = {});

// The simple search over every open and enabled repository in the
// controller's order: the highlight words go to the data module, results to
// the sink repository after repository, with the messages about discarded
// and found results. Exceptions are reported, not raised.
TOxSimpleSearchOutcome SimpleSearchExecute(const QString& text, const TOxSimpleSearchSink& sink);

// Queues index requests for the relationship and its to-item (the
// relationship's caption, the item without text) through the item's
// repository; with children, for every holding child below, in order.
// turn gives the caller's animation a turn and answers whether it was
// cancelled; nothing more is queued once it was.
void ReindexRelship(
    const std::shared_ptr<class IOxCvRelationship>& relship, bool includeChildren, const std::function<bool()>& turn);
// Each relationship of the list that is found, until cancelled.
void ReindexRelships(const TOxRQIdList& relshipIds, bool includeChildren, const std::function<bool()>& turn);
// Whether the to-item of any of the relationships has child items (the
// re-index command asks about children only then).
bool AnyRelshipHasChildren(const TOxRQIdList& relshipIds);

// The items of an open repository that carry every one of the keywords, in
// entity id order; empty for a repository that is not open.
QList<TOxRQId> CollectKeywordItems(const QString& reposId, const QList<qint32>& keywordIds);
