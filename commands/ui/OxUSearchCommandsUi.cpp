/*
 * Runs the search box's simple and web searches, fills the search and keyword result lists, and
 * starts re-indexing. A simple search runs under a progress dialog and passes each batch of hits
 * to the result lists, which create, dock and show their window on demand. Cancelling travels both
 * ways: the dialog stops the search, and a list that did not take all its rows stops it too. A
 * search opened with BeginSearchResults holds its rows and caption back until EndSearchResults.
 */
#include "OxUSearchCommandsUi.h"

#include "OxAddressBarWidgets.h"
#include "OxDataModule.h"
#include "OxFormBusyAnimation.h"
#include "OxFormCvItemList.h"
#include "OxFormSimpleProgress.h"
#include "OxLocalize.h"
#include "OxMainActions.h"
#include "OxPanePageCtrls.h"
#include "OxUCvCommaText.h"
#include "OxUMCComProcsLookup.h"
#include "OxUShellServices.h"
#include "OxUSimpleSearch.h"
#include "OxUWebSearch.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QStyle>
#include <QTabWidget>

namespace {

constexpr int SearchResultImage = 3;
constexpr int KeywordResultImage = 4;
constexpr int ShowDelay = 2000;
constexpr int MinShowDuration = 2000;

// Qt reads a single ampersand in a tab's text as the mark of a shortcut key. "R&D" becomes "R&&D"
// and is then shown as typed.
QString DoubledAmpersands(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

// The dialogs' cancel: noted in the flag and allowed.
TOxCancelEvent NoteCancel(bool& cancelled)
{
    // The flag is captured by reference, so it must outlive the dialog. The callers keep it as a
    // local variable around the call that runs the dialog.
    return [&cancelled](QObject*, bool& allow) {
        cancelled = true;
        allow = true;
    };
}

} // namespace

TOxSearchResultLists::TOxSearchResultLists() = default;

TOxSearchResultLists::~TOxSearchResultLists()
{
    // The pointers are guarded: a list already destroyed with its window reads as null, and
    // deleting null does nothing.
    delete FSearchResults.data();
    delete FKeywordResults.data();
}

// Returns the list, creating it on first use and again after its window has been destroyed. An
// existing list keeps its rows, but is docked and shown again on each call.
TFormCvItemList* TOxSearchResultLists::Ensure(
    QPointer<TFormCvItemList>& list, int captionId, const QString& caption, const QString& layoutFile, int imageIndex)
{
    if (!list) {
        list = TFormOxBase::Create<TFormCvItemList>(DM1() ? DM1()->MainContext() : nullptr);
        // The list is told apart by the address of the member passed in, not by its content, which
        // is new in either case.
        list->OnContextPopup = &list == &FSearchResults ? OnSearchResultsPopup : OnKeywordResultsPopup;
        // A double click or Enter on a row opens its item as File > Open does.
        list->OnOpenItemById = [](const TOxRQId& relshipId, TOxOpenLocation location,
                                   TOxOpenLocationModifier modifier, TOxOpenMode mode) {
            ShellServices().OpenRelationship(relshipId, location, modifier, mode);
        };
        list->setWindowTitle(GetLocalizedText(quint16(captionId), caption));
        const QString folder = DataFolder ? DataFolder() : QString();
        // Without a data folder the layout path is left unset.
        if (!folder.isEmpty())
            list->LayoutFilePath = QDir(folder).filePath(layoutFile);
    }
    // Asked on each call, so a changed setting counts from the next result on. Letter case does
    // not matter.
    const bool aux = ListOpenLocation && ListOpenLocation().compare(QLatin1String("aux"), Qt::CaseInsensitive) == 0;
    // The docking reports where the list really is, which may differ from the wish when it was
    // docked before. The split view is opened by that answer.
    const bool inAux = OnDock ? OnDock(list, imageIndex, aux) : false;
    list->show();
    if (inAux && OnShowSplitView)
        OnShowSplitView();
    return list;
}

void TOxSearchResultLists::ClearSearchResults()
{
    if (FSearchResults)
        FSearchResults->Clear();
}

void TOxSearchResultLists::BeginSearchResults()
{
    // Noted even when there is no list yet: ShowSearchResults then starts the replacement on the
    // list it creates.
    FSearchOpen = true;
    if (FSearchResults)
        FSearchResults->BeginReplace();
}

void TOxSearchResultLists::EndSearchResults()
{
    FSearchOpen = false;
    if (!FSearchResults)
        return;
    // The held rows are put in place before the caption is made, because the caption counts the
    // list's rows.
    FSearchResults->EndReplace();
    UpdateSearchResultsCaption();
}

bool TOxSearchResultLists::ShowSearchResults(const QList<TOxRQId>& itemIds, TFormSimpleProgress* progress)
{
    TFormCvItemList* list = Ensure(
        FSearchResults, 1388, QStringLiteral("Search Result"), QStringLiteral("SRTableView.ini"), SearchResultImage);
    list->OpenedFromSearch = true;
    // A list made during a search holds its rows back as one made before it.
    if (FSearchOpen && !list->DataSource()->IsReplacing())
        list->BeginReplace();
    // False means that not all items were added; the search command takes this as a cancel.
    const bool completed = list->AddItems(itemIds, progress);
    // During an open search the caption waits for EndSearchResults. Otherwise it is brought up to
    // date after each batch.
    if (!FSearchOpen)
        UpdateSearchResultsCaption();
    return completed;
}

QIcon OxResultTabIcon(int imageIndex)
{
    // The theme's pictures where it has them, else the style's.
    const QStyle::StandardPixmap fallback
        = imageIndex == KeywordResultImage ? QStyle::SP_FileDialogDetailedView : QStyle::SP_FileDialogContentsView;
    const QString name = imageIndex == KeywordResultImage ? QStringLiteral("tag") : QStringLiteral("system-search");
    return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

// Returns whether the list is in the second page control. One that already has a tab is only
// brought to the front where it is, whatever aux says, so a list the user moved stays put.
bool OxDockResultList(TPanePageCtrls& pane, TFormCvItemList* list, bool aux, int imageIndex)
{
    TOxPageControlInfoList& controls = pane.PageControlInfoList();
    int controlIndex = 0;
    int tabIndex = 0;
    if (controls.FindTabByForm(list, controlIndex, tabIndex)) {
        TOxPageControlInfo& info = controls.GetItem(controlIndex);
        info.PageControl->SetActivePageIndex(info.PageControl->IndexOfPage(info.Tabs[tabIndex]->Sheet));
        return controlIndex == 1;
    }
    controlIndex = aux ? 1 : 0;
    QObject* sheet = controls.GetItem(controlIndex).DockFormInNewTab(list, NullRQId, true, true, NullRQId);
    // The page control need not be a tab widget; if it is not, or the image number is negative,
    // the tab gets no icon.
    auto* tabs = dynamic_cast<QTabWidget*>(controls.GetItem(controlIndex).PageControl);
    if (tabs && sheet && imageIndex >= 0)
        tabs->setTabIcon(tabs->indexOf(qobject_cast<QWidget*>(sheet)), OxResultTabIcon(imageIndex));
    return controlIndex == 1;
}

QString SearchResultsCaption(const QStringList& terms, int rows)
{
    QString caption;
    if (!terms.isEmpty()) {
        const QString joined = OxGetCommaText(terms);
        // The number goes in before the terms: the other way round, a "%d" typed as part of a
        // search term would be replaced by the count. The term tax with 3 rows gives: Search
        // results for "tax": 3 matches found.
        caption = rows == 1 ? GetLocalizedText(1389, QStringLiteral("Search results for \"%s\": 1 match found"))
                                  .replace(QStringLiteral("%s"), joined)
                            : GetLocalizedText(1390, QStringLiteral("Search results for \"%s\": %d matches found"))
                                  .replace(QStringLiteral("%d"), QString::number(rows))
                                  .replace(QStringLiteral("%s"), joined);
    } else {
        caption = rows == 1 ? GetLocalizedText(1391, QStringLiteral("Search results: 1 match found"))
                            : GetLocalizedText(1392, QStringLiteral("Search results: %d matches found"))
                                  .replace(QStringLiteral("%d"), QString::number(rows));
    }
    // Doubled last, so ampersands from the terms and from the localized text are both covered.
    return DoubledAmpersands(caption);
}

void TOxSearchResultLists::UpdateSearchResultsCaption()
{
    if (!FSearchResults)
        return;
    const QStringList terms = DM1() ? DM1()->SearchTerms() : QStringList();
    FSearchResults->SetSubtitle(SearchResultsCaption(terms, FSearchResults->GetItemCount()));
}

void TOxSearchResultLists::ShowKeywordResults(
    const QString& reposId, const QList<qint32>& keywordIds, const QString& keywordText)
{
    TFormCvItemList* list = Ensure(
        FKeywordResults, 1101, QStringLiteral("Keyword Results"), QStringLiteral("KIRView.ini"), KeywordResultImage);
    // Collected before the replacement begins, so if this throws, the rows of the previous
    // keywords stay.
    const QList<TOxRQId> items = CollectKeywordItems(reposId, keywordIds);
    // Put in place of the rows before, as a search's rows are; the rows read
    // before a failure too.
    list->BeginReplace();
    // Ends the replacement on every way out, as a list left in it would go on holding its rows
    // back.
    const auto replace = qScopeGuard([list] { list->EndReplace(); });
    list->AddItems(items);
    list->SetSubtitle(DoubledAmpersands(GetLocalizedText(1103, QStringLiteral("Items with keywords: \"%s\""))
                                            .replace(QStringLiteral("%s"), keywordText)));
}

// Blank text is ignored. Anything else is searched for without the surrounding spaces, with
// failures shown as a message rather than passed to the caller.
void OxSimpleSearchCommand(const QString& text, QWidget* owner, TOxSearchResultLists& lists)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Set by the dialog's cancel and by a result list that stopped early. The search polls it
    // together with the form's own state.
    bool cancelled = false;
    try {
        ExecuteWithSimpleProgress(
            GetLocalizedText(1664, QStringLiteral("Searching...")), owner, false,
            [&](TFormSimpleProgress* form) {
                lists.ClearSearchResults();
                TOxSimpleSearchSink sink;
                sink.OnRepository = [form](const QString& caption) {
                    form->setWindowTitle(caption);
                    form->Reset(100);
                };
                sink.OnPosition = [form](int percent) { form->SetProgress(percent, 100); };
                sink.IsCancelled = [&, form] { return cancelled || form->IsCancelled(); };
                sink.OnResults = [&, form](const QString&, const QList<TOxRQId>& ids) {
                    if (!lists.ShowSearchResults(ids, form))
                        cancelled = true;
                };
                // Without a result list the count is -1, which keeps that case apart from an empty
                // list.
                sink.ResultCount = [&] { return lists.SearchResults() ? lists.SearchResults()->GetItemCount() : -1; };
                // Moved far above the screen instead of hidden: the form stays open and can still
                // be asked whether it was cancelled.
                sink.OnHideProgress = [form] { form->move(form->x(), -10000); };
                SimpleSearchExecute(trimmed, sink);
            },
            true, NoteCancel(cancelled), MinShowDuration, ShowDelay);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// Does nothing for an empty selection. The work runs under a busy animation, and failures end in a
// message.
void OxReindexItemsCommand(const TOxRQIdList& selection, QWidget* owner,
    const std::function<bool(bool severalItems, bool& includeChildren)>& askChildren)
{
    if (selection.GetCount() == 0)
        return;
    bool includeChildren = false;
    try {
        // The question comes only when some selected item has children. Without a question, or
        // with none to ask it, only the selection itself is re-indexed; a false answer ends the
        // command.
        if (AnyRelshipHasChildren(selection) && askChildren && !askChildren(selection.GetCount() > 1, includeChildren))
            return;
        bool cancelled = false;
        ExecuteWithBusyAnimation(
            QStringLiteral("Generating reindex requests"), owner, false,
            [&](TFormBusyAnimation* form) {
                // The callback does two jobs each time it is called: it keeps the animation going
                // and reports whether to stop.
                ReindexRelships(selection, includeChildren, [&, form] {
                    ProcessBusyAnimation(form);
                    return cancelled || form->IsCancelled();
                });
            },
            true, true, NoteCancel(cancelled), MinShowDuration, ShowDelay);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
}

// The box's callbacks hold the lists and the locators by reference, so both must outlive the box.
// The navigate function is copied and may be a temporary.
void OxBindSearchBox(TOxMainActions& actions, TOxSearchBoxWidget& box, QWidget* window, TOxSearchResultLists& lists,
    TDMLocators& locators, const std::function<void(const QString& url)>& navigate)
{
    box.OnSimpleSearch = [window, &lists](const QString& text) { OxSimpleSearchCommand(text, window, lists); };
    box.OnWebSearch = [&locators, navigate](const QString& text) { WebSearch(locators, text, navigate); };
    box.WebSearchProviderName = [&locators] { return GetWebSearchProviderName(locators); };
    // The actions may outlive the box, so their handlers hold a guarded pointer and do nothing
    // once it is gone.
    QPointer<TOxSearchBoxWidget> target(&box);
    actions.SetItemHandler(QStringLiteral("btnSimpleSearchClick"), [target] {
        if (target)
            target->SimpleSearch();
    });
    actions.SetItemHandler(QStringLiteral("btnWebSearchClick"), [target] {
        if (target)
            target->WebSearch();
    });
}
