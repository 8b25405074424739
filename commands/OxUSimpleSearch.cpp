/*
 * Runs a text search over the open repositories, and also re-indexes trees of items and finds the
 * items that share keywords. The search takes one repository at a time: the progress callback
 * passes the percentage out to the sink and brings its cancel answer back in. Results go to the
 * sink as soon as a repository is done, so those delivered before a cancel or an error stay with
 * the caller. Re-indexing walks down the holding relationships and asks its turn callback on the
 * way whether to stop.
 */
#include "OxUSimpleSearch.h"

#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace {

// The fields the simple search looks in.
constexpr quint8 FieldBody = 0;
constexpr quint8 FieldTitle = 1;
constexpr quint8 FieldDescription = 3;
constexpr quint8 ConditionContains = 2;

// Index request kinds and objects of the repository interface.
constexpr quint8 IndexReqReindex = 5;
constexpr quint8 IndexEntityItem = 0;

bool IsEnabled(TOxInfoSvcs* infoSvcs)
{
    // Only the repository's own services know whether it is closed.
    auto* repos = dynamic_cast<TOxReposInfoSvcs*>(infoSvcs);
    // Services of another type have no such state and count as enabled; null does not.
    return infoSvcs && (!repos || repos->GetEnabled());
}

QString SearchErrorText(qint32 code)
{
    return QStringLiteral("The search could not be completed (error %1).").arg(code);
}

} // namespace

QStringList SplitSearchWords(const QString& text)
{
    QStringList words;
    QString word;
    bool quoted = false;
    auto flush = [&] {
        // Repeated words are dropped regardless of case and the first spelling stays: red "blue
        // sky" Red gives "blue sky" and "red" after sorting.
        if (!word.isEmpty() && !words.contains(word, Qt::CaseInsensitive))
            words << word;
        word.clear();
    };
    for (const QChar c : text) {
        // A quote just switches the state and does not end a word, so ab"c d"e becomes the one
        // word "abc de". Without a closing quote the rest of the text, blanks included, belongs to
        // the word.
        if (c == u'"')
            quoted = !quoted;
        else if ((c == u' ' || c == u'\t') && !quoted)
            flush();
        else
            word += c;
    }
    // The last word has no blank after it to end it.
    flush();
    std::sort(words.begin(), words.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return words;
}

// The new objects are handed over with Add, the criterium to its term and the term to the
// expression, so nothing is deleted here.
void AddSearchCriterion(TOxCvReposSearchExpression& criteria, quint8 field, const QString& text)
{
    auto* criterium = new TOxCvReposSearchCriterium;
    criterium->Simple = { field, QString(), ConditionContains, text };
    auto* term = new TOxCvReposSearchTermGroup;
    term->Add(criterium);
    criteria.Add(term);
}

qint32 SearchRepository(TOxInfoSvcs* infoSvcs, const QString& text, TOxWordIndexList& results, qint32& discarded,
    const TOxReposProgressEvent& progress)
{
    discarded = 0;
    TOxCvReposSearchExpression criteria;
    for (const quint8 field : { FieldBody, FieldTitle, FieldDescription })
        AddSearchCriterion(criteria, field, text);
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    qint32 found = 0;
    const qint32 code = infoSvcs->GetRepository()->SearchItems(
        session, true, 0, QString(), criteria, results, 0, false, OxSimpleSearchLimit, progress, found);
    // The count found can exceed the results kept: 130 found with the limit of 100 gives 30
    // discarded. After an error code the number stays 0.
    if (code == 0 && found > OxSimpleSearchLimit)
        discarded = found - OxSimpleSearchLimit;
    return code;
}

TOxSimpleSearchOutcome SimpleSearchExecute(const QString& text, const TOxSimpleSearchSink& sink)
{
    TOxSimpleSearchOutcome outcome;
    auto cancelled = [&] { return sink.IsCancelled && sink.IsCancelled(); };
    try {
        if (TDM1* dm = DM1())
            dm->SetSearchTerms(SplitSearchWords(text));
        const TOxReposProgressEvent progress = [&](IOxCvRepository*, qint32 percent, bool& abort) {
            if (sink.OnPosition)
                sink.OnPosition(percent);
            // The repository reads this answer through the reference, which is how a cancel
            // reaches a search that is still running.
            abort = cancelled();
        };
        bool discardShown = false;
        for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
            if (!IsEnabled(infoSvcs))
                continue;
            const QString reposId = infoSvcs->GetRepositoryId();
            const QString name = GetRepositoryDisplayName(reposId);
            if (sink.OnRepository)
                sink.OnRepository(
                    GetLocalizedText(1759, QStringLiteral("Searching %s")).replace(QStringLiteral("%s"), name));
            TOxWordIndexList results;
            qint32 discarded = 0;
            const qint32 code = SearchRepository(infoSvcs, text, results, discarded, progress);
            // Counted before the checks below, so a repository whose search was cancelled or
            // failed is included.
            ++outcome.Searched;
            // Tested before the code, so that a search the user broke off is not reported as an
            // error.
            if (cancelled()) {
                outcome.Cancelled = true;
                return outcome;
            }
            if (code != 0) {
                outcome.ErrorCode = code;
                OxMessageDlg(SearchErrorText(code), mtError, mbOK);
                return outcome;
            }
            QList<TOxRQId> ids;
            for (const TOxWordIndexRec* rec : results)
                ids << MakeRQId(reposId, rec->TextId);
            if (sink.OnResults)
                sink.OnResults(reposId, ids);
            // Asked again because the user may have cancelled while the sink was taking over the
            // results.
            if (cancelled()) {
                outcome.Cancelled = true;
                return outcome;
            }
            if (discarded > 0) {
                // The number is filled in before the name, so a "%d" within a repository's name is
                // left alone.
                OxMessageDlg(GetLocalizedText(118,
                                 QStringLiteral("A number of search results (%d) in repository %s have been "
                                                "discarded to stay within system limits."))
                                 .replace(QStringLiteral("%d"), QString::number(discarded))
                                 .replace(QStringLiteral("%s"), name),
                    mtInformation, mbOK);
                discardShown = true;
            }
        }
        // Without the callback the count is -1, which suppresses the closing message; 0 rows are
        // still announced.
        const int rows = sink.ResultCount ? sink.ResultCount() : -1;
        // With a single repository the message about discarded results has already closed the
        // search. With two or more, the total is shown even if results were discarded.
        if (!(outcome.Searched == 1 && discardShown) && rows >= 0) {
            if (sink.OnHideProgress)
                sink.OnHideProgress();
            OxMessageDlg(GetLocalizedText(1681, QStringLiteral("Search complete. %d item(s) were found."))
                             .replace(QStringLiteral("%d"), QString::number(rows)),
                mtInformation, mbOK);
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    return outcome;
}

// Posts the item before its children and calls itself for each child, so a parent is queued ahead
// of what it holds. A null relationship or an item that is not found ends its branch without an
// error.
void ReindexRelship(
    const std::shared_ptr<IOxCvRelationship>& relship, bool includeChildren, const std::function<bool()>& turn)
{
    if (!relship || (turn && turn()))
        return;
    const std::shared_ptr<IOxCvItem> item = FindItem(relship->GetToItemRQId(), false);
    if (!item)
        return;
    const std::shared_ptr<IOxCvRepository> repository = item->GetInfoSvcs()->GetRepository();
    const qint32 session = item->GetSessionId();
    // One request does the item whole: the captions of all its places with
    // its description and content, which took a request each.
    repository->PostIndexServiceReq(
        session, IndexReqReindex, item->GetRQId().EntityId, IndexEntityItem, item->GetItemType(), QString());
    if (!includeChildren)
        return;
    auto children = item->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (children->First(); !children->IsDone(); children->Next()) {
        // The call below asks turn again on entry, so turn can run twice for one child and must
        // not be used to count items.
        if (turn && turn())
            return;
        ReindexRelship(children->GetCurrent(), true, turn);
    }
}

void ReindexRelships(const TOxRQIdList& relshipIds, bool includeChildren, const std::function<bool()>& turn)
{
    // One handler covers the whole list: an exception from one relationship is shown and the
    // remaining ones are not queued.
    try {
        for (const TOxRQId* id : relshipIds) {
            if (turn && turn())
                return;
            if (auto relship = FindRelship(*id, false))
                ReindexRelship(relship, includeChildren, turn);
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

bool AnyRelshipHasChildren(const TOxRQIdList& relshipIds)
{
    // Stops at the first item with children; relationships or items that are not found count as
    // having none.
    for (const TOxRQId* id : relshipIds) {
        const auto relship = FindRelship(*id, false);
        const auto item = relship ? FindItem(relship->GetToItemRQId(), false) : nullptr;
        if (item && item->GetChildCount() > 0)
            return true;
    }
    return false;
}

QList<TOxRQId> CollectKeywordItems(const QString& reposId, const QList<qint32>& keywordIds)
{
    QList<TOxRQId> items;
    TOxInfoSvcs* infoSvcs = GetRepositoriesCtlr() ? GetRepositoriesCtlr()->FindInfoSvcs(reposId) : nullptr;
    if (!infoSvcs || !IsEnabled(infoSvcs) || keywordIds.isEmpty())
        return items;
    const std::shared_ptr<IOxCvRepository> repository = infoSvcs->GetRepository();
    const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
    auto itemsOf = [&](qint32 keywordId) {
        QList<TOxItemKeywordCnxnRec> cnxns;
        repository->GetItemKeywordCnxns(session, keywordId, cnxns);
        // The set removes repeated ids and keeps them sorted, which set_intersection requires of
        // both its inputs.
        std::set<QString> ids;
        for (const TOxItemKeywordCnxnRec& cnxn : cnxns)
            ids.insert(cnxn.ItemId);
        return ids;
    };
    std::set<QString> ids = itemsOf(keywordIds.first());
    // Each further keyword narrows the result: items A, B, C for the first and B, C, D for the
    // second leave B and C. Once nothing is left, the remaining keywords are not requested.
    for (int i = 1; i < keywordIds.size() && !ids.empty(); ++i) {
        const std::set<QString> next = itemsOf(keywordIds[i]);
        std::set<QString> both;
        std::set_intersection(ids.begin(), ids.end(), next.begin(), next.end(), std::inserter(both, both.end()));
        ids.swap(both);
    }
    for (const QString& id : ids)
        items << MakeRQId(reposId, id);
    return items;
}
