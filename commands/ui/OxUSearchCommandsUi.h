#pragma once

#include "OxCvInclude.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QObject;
class QPoint;
class QWidget;
class TFormCvItemList;
class TFormSimpleProgress;
class TDMLocators;
class TOxMainActions;
class TOxSearchBoxWidget;
class TPanePageCtrls;

// The "Search Result" and "Keyword Results" lists of the main handler: made
// on first use and owned here; the host docks them (main or auxiliary page
// control, by the "ListOpenLocation" setting) and shows the split view.
class TOxSearchResultLists {
public:
    TOxSearchResultLists();
    ~TOxSearchResultLists();
    TOxSearchResultLists(const TOxSearchResultLists&) = delete;
    TOxSearchResultLists& operator=(const TOxSearchResultLists&) = delete;

    // The value of "ListOpenLocation"; "aux" (any case) opens the lists in
    // the auxiliary page control.
    std::function<QString()> ListOpenLocation;
    // Makes the list's tab active, docking it in a new tab with the image
    // first when it is in none; answers whether it ended in the auxiliary
    // page control.
    std::function<bool(TFormCvItemList* list, int imageIndex, bool aux)> OnDock;
    std::function<void()> OnShowSplitView;
    // The data folder the layouts are kept in; empty when it cannot be had.
    std::function<QString()> DataFolder;
    // The grid menus of the two lists (the handler's "SearchResultsPopup" and
    // "KeywordResultsPopup"), given to each list when it is made.
    std::function<void(QObject* sender, const QPoint& position, bool& handled)> OnSearchResultsPopup;
    std::function<void(QObject* sender, const QPoint& position, bool& handled)> OnKeywordResultsPopup;

    TFormCvItemList* SearchResults() const { return FSearchResults; }
    TFormCvItemList* KeywordResults() const { return FKeywordResults; }

    void ClearSearchResults();
    // A search's rows: the rows ShowSearchResults adds from BeginSearchResults
    // on are held back, and EndSearchResults puts them in place of the list's
    // rows (none when nothing was found) and sets its subtitle; the list is
    // never emptied and laid out again in between.
    void BeginSearchResults();
    void EndSearchResults();
    // Adds the items to the "Search Result" list (rows accumulate over
    // repositories) and sets its subtitle; false when the progress was cancelled.
    bool ShowSearchResults(const QList<TOxRQId>& itemIds, TFormSimpleProgress* progress);
    void UpdateSearchResultsCaption();
    // The items of the repository carrying every keyword, in place of the list's rows.
    void ShowKeywordResults(const QString& reposId, const QList<qint32>& keywordIds, const QString& keywordText);

private:
    TFormCvItemList* Ensure(QPointer<TFormCvItemList>& list, int captionId, const QString& caption,
        const QString& layoutFile, int imageIndex);

    QPointer<TFormCvItemList> FSearchResults;
    QPointer<TFormCvItemList> FKeywordResults;
    bool FSearchOpen = false;
};

// The docking of a result list into the work area of the main window: its
// tab activated when it has one, else a new active tab in the main or the
// auxiliary page control, with the tab image (3 search results, 4 keyword
// results; -1 none). Answers whether the list is in the auxiliary one.
bool OxDockResultList(TPanePageCtrls& pane, TFormCvItemList* list, bool aux, int imageIndex = -1);
// The picture of a result list's tab image.
QIcon OxResultTabIcon(int imageIndex);

// The subtitle of the search results: the terms (comma text) and the row count,
// every "&" doubled.
QString SearchResultsCaption(const QStringList& terms, int rows);

// The search box's "Search Cv" (btnSimpleSearchClick): the simple search of
// the trimmed text under the "Searching..." progress, owned by the window,
// into the lists' "Search Result" list.
void OxSimpleSearchCommand(const QString& text, QWidget* owner, TOxSearchResultLists& lists);

// actReindexItems: re-index requests for the selected relationships. When an
// item of the selection has children, askChildren is asked (false: the
// command ends; include set to the answer); the requests are queued under the
// "Generating reindex requests" animation, cancellable.
void OxReindexItemsCommand(const TOxRQIdList& selection, QWidget* owner,
    const std::function<bool(bool severalItems, bool& includeChildren)>& askChildren);

// Puts the commands behind the search box: its buttons and the window's
// "btnSimpleSearchClick" and "btnWebSearchClick" run the simple search into
// the lists and the web search, whose address goes to navigate; the web
// button's hint names the chosen engine.
void OxBindSearchBox(TOxMainActions& actions, TOxSearchBoxWidget& box, QWidget* window, TOxSearchResultLists& lists,
    TDMLocators& locators, const std::function<void(const QString& url)>& navigate);
