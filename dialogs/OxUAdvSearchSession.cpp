/*
 * Holds the state behind an advanced search and carries it from loading through running to saving.
 * The scope is SelectedIds plus a look-in place, and SetLookIn keeps the two in step; the target
 * type and the criteria rows complete the search. Initialize fills this state from a saved search,
 * the last search or the defaults. PrepareFindNow settles pending input and resolves
 * LookUnderItem, which RunSearch then uses while reporting through the sink's callbacks, and
 * StoreAfterRun records what was searched. Loading marks changes made by the code itself, so that
 * they do not set Modified, the flag that decides whether WriteBackIfModified writes the saved
 * search.
 */
#include "OxUAdvSearchSession.h"

#include "OxDMGlobalSettings.h"
#include "OxDataModule.h"
#include "OxLocalize.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvSearchItem.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUPrompt.h"
#include "OxUSearchCriteria.h"

#include <algorithm>

namespace {

// Equals the highest type in AdvSearchItemTypes; ApplyLoadedSearch refuses anything above it.
constexpr int MaxItemType = 16;

QString LookInMissingText()
{
    return GetLocalizedText(
        1668, QStringLiteral("The branch of the knowledge tree to \"Look under\" may have been moved or deleted."));
}

QString CoreText()
{
    return GetLocalizedText(1105, QStringLiteral("Core"));
}

QString DoubledAmpersands(QString text)
{
    // Doubles each ampersand so that a caption put into a prompt keeps it: "R&D" becomes "R&&D".
    return text.replace(u'&', QStringLiteral("&&"));
}

QStringList SortedUnique(QStringList ids)
{
    // std::unique drops only neighbouring duplicates, so the sort has to come first: { b, a, b }
    // becomes { a, b }. As a result the ids are held, and later searched, in id order and not in
    // the order they were checked.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool IsRepositoryItemType(int type)
{
    return type == OxItemTypeLocalRepository || type == OxItemTypeServerRepository;
}

// A repository item stands for its repository's root.
TOxRQId LookUnderOf(const std::shared_ptr<IOxCvItem>& item)
{
    // The entity id of a repository item is itself a repository id, so the result points into that
    // other repository and not into the one holding the item.
    if (IsRepositoryItemType(item->GetItemType())) {
        const QString reposId = item->GetRQId().EntityId;
        return MakeRQId(reposId, GetReposRootItemId(reposId));
    }
    return item->GetRQId();
}

// The type a saved search may carry: a "Look for:" entry's or any type. A
// type without an entry would search every type and be stored as -1 after
// the run, so it is refused like a type out of range.
bool AcceptedTargetType(int type)
{
    return type < 0 || AdvSearchItemTypeIndex(type) >= 0;
}

// Fills "%d" and "%s" in their order of appearance.
QString PercentArgs(const QString& text, const QStringList& values)
{
    QString result;
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A placeholder is replaced only while values remain; later ones stay as written. Inserted
        // values are not scanned again, so a repository name that contains "%d" cannot use up the
        // next number. For example "%d in %s, capped at %d" with { 1200, Core, 1000 } gives "1200
        // in Core, capped at 1000".
        if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u'd' || text[i + 1] == u's')
            && next < values.size()) {
            result += values[next++];
            ++i;
        } else
            result += text[i];
    }
    return result;
}

} // namespace

const QList<TOxAdvSearchItemTypeEntry>& AdvSearchItemTypes()
{
    // Built once, on the first call. The position in this list is what ItemTypeIndex stores, and
    // "Any Item Type" must stay first because index 0 is used as the default and for negative
    // types.
    static const QList<TOxAdvSearchItemTypeEntry> entries = [] {
        const std::pair<const char*, int> rows[] = { { "Any Item Type", -1 }, { "File", 1 }, { "Note", 2 },
            { "Email", 10 }, { "Folder", 0 }, { "Task", 3 }, { "Discussion Server", 4 }, { "Discussion Group", 5 },
            { "Discussion Posting", 6 }, { "Search", 16 } };
        QList<TOxAdvSearchItemTypeEntry> list;
        for (const auto& [caption, type] : rows)
            list << TOxAdvSearchItemTypeEntry { QString::fromLatin1(caption), type };
        return list;
    }();
    return entries;
}

// Answers the list position, not the type: type 10 gives 3 and type 0 gives 4. A type without an
// entry, such as 7, gives -1.
int AdvSearchItemTypeIndex(int itemType)
{
    const QList<TOxAdvSearchItemTypeEntry>& entries = AdvSearchItemTypes();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].ItemType == itemType)
            return i;
    return -1;
}

TOxAdvSearchSession::TOxAdvSearchSession()
    : Caption(GetLocalizedText(1663, QStringLiteral("Advanced Search")))
{
}

QString TOxAdvSearchSession::DefaultRepositoryId() const
{
    TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
    return controller ? controller->GetDefaultRepositoryId() : QString();
}

// Rebuilds the choice of repositories with the default one first, under the "Core" caption,
// followed by the other open ones. The selection is emptied too, so callers have to set a scope
// afterwards.
void TOxAdvSearchSession::FillRepositories()
{
    Repositories.clear();
    SelectedIds.clear();
    const QString defaultId = DefaultRepositoryId();
    Repositories << TOxAdvSearchRepository { defaultId, CoreText() };
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        const QString id = infoSvcs->GetRepositoryId();
        if (id == defaultId)
            continue;
        QString name;
        // A repository whose name cannot be read, or is empty, is left out of the list instead of
        // stopping the fill. ApplyLoadedSearch then also drops it from a loaded selection.
        try {
            name = GetRepositoryDisplayName(id);
        } catch (const std::exception&) {
        }
        if (!name.isEmpty())
            Repositories << TOxAdvSearchRepository { id, name };
    }
}

void TOxAdvSearchSession::SetSelected(const QStringList& ids)
{
    SelectedIds = SortedUnique(ids);
}

// Handles a change of the checked repositories. The earlier look-in place no longer fits, so it is
// cleared before the new ids are stored. With exactly one repository left, SetLookIn derives the
// place from it; with none or several there is no place.
void TOxAdvSearchSession::ChecksChanged(const QStringList& checkedIds)
{
    // Changes that arrive while the session is setting its own state are ignored, since they would
    // wipe the scope being loaded.
    if (Loading)
        return;
    LookInCaption.clear();
    LookInItemType = -1;
    LookInRelship = NullRQId;
    LookUnderItem = NullRQId;
    SetSelected(checkedIds);
    if (SelectedIds.size() == 1)
        SetLookIn(NullRQId);
    Modified = true;
}

int TOxAdvSearchSession::TargetItemType() const
{
    const QList<TOxAdvSearchItemTypeEntry>& entries = AdvSearchItemTypes();
    // An index outside the list, including the -1 that SetTargetItemType stores for a type without
    // an entry, reads as any type.
    return ItemTypeIndex >= 0 && ItemTypeIndex < entries.size() ? entries[ItemTypeIndex].ItemType : -1;
}

void TOxAdvSearchSession::SetTargetItemType(int itemType)
{
    ItemTypeIndex = itemType < 0 ? 0 : AdvSearchItemTypeIndex(itemType);
}

void TOxAdvSearchSession::ShowLookInMissing()
{
    OxMessageDlg(LookInMissingText(), mtError, mbOK);
}

// Makes a relationship the place to look under and reduces the selection to the repository it
// leads to. A null id means "derive it from the selection": the default repository gives its root,
// another one gives the place that holds its repository item. When the place or its item cannot be
// found, the user is told and the scope falls back to the default repository's root.
void TOxAdvSearchSession::SetLookIn(const TOxRQId& relship)
{
    const bool wasLoading = Loading;
    // Only a call from outside a load counts as the user's change. The guard below puts Loading
    // back on each way out, the early returns included.
    if (!wasLoading)
        Modified = true;
    Loading = true;
    const auto restore = qScopeGuard([&] { Loading = wasLoading; });
    const QString defaultId = DefaultRepositoryId();
    auto defaultScope = [&] {
        SelectedIds = { defaultId };
        LookInRelship = NullRQId;
        LookInCaption = CoreText();
        LookInItemType = OxItemTypeFolder;
        LookUnderItem = MakeRQId(defaultId, GetReposRootItemId(defaultId));
    };
    if (relship.EntityId.isEmpty()) {
        if (SelectedIds.isEmpty() || SelectedIds.first() == defaultId) {
            defaultScope();
            return;
        }
        std::shared_ptr<IOxCvRelationship> place;
        // Repository items are looked up in the default repository, with the id of the repository
        // they stand for as their entity id.
        if (auto reposItem = FindItem(MakeRQId(defaultId, SelectedIds.first())))
            place = GetItemHoldingRelship(reposItem, true);
        if (!place) {
            ShowLookInMissing();
            defaultScope();
            return;
        }
        Loading = wasLoading;
        // The second pass has a real relationship id, so it takes the path below and gets the same
        // checks as a place picked directly.
        SetLookIn(place->GetRQId());
        return;
    }
    std::shared_ptr<IOxCvRelationship> place = FindRelship(relship);
    std::shared_ptr<IOxCvItem> item = place ? FindItem(place->GetToItemRQId()) : nullptr;
    if (!item) {
        ShowLookInMissing();
        defaultScope();
        return;
    }
    LookInRelship = relship;
    LookInCaption = place->GetCaption();
    LookInItemType = item->GetItemType();
    // A disabled repository clears the look-in place but leaves SelectedIds as it was, unlike a
    // missing place, which switches to the default scope.
    if (IsRepositoryItemType(item->GetItemType()) && !IsRepositoryEnabled(item->GetRQId().EntityId)) {
        OxMessageDlg(GetLocalizedText(1680, QStringLiteral("The repository is disabled.")), mtError, mbOK);
        LookInRelship = NullRQId;
        LookUnderItem = NullRQId;
        LookInCaption.clear();
        LookInItemType = -1;
        return;
    }
    LookUnderItem = LookUnderOf(item);
    // For a repository item, LookUnderItem lies in the repository it stands for, so that one is
    // selected and not the one where the item is kept.
    SelectedIds = { LookUnderItem.ReposId };
}

bool TOxAdvSearchSession::CurrentLocationInDefault() const
{
    const TOxRQId location = CurrentLocation ? CurrentLocation() : NullRQId;
    return !location.EntityId.isEmpty() && location.ReposId == DefaultRepositoryId();
}

void TOxAdvSearchSession::LookInCurrentLocation()
{
    if (CurrentLocation)
        SetLookIn(CurrentLocation());
}

void TOxAdvSearchSession::DefaultScope()
{
    // The selection has to be empty here: SetLookIn would otherwise derive the place from the
    // first selected repository.
    SelectedIds.clear();
    SetLookIn(NullRQId);
    Rows.Clear();
}

// Tries the saved search, then the last search, then the default scope, stopping at the first that
// loads. The repositories are filled first because loading keeps only ids found in that list.
void TOxAdvSearchSession::Initialize()
{
    Loading = true;
    // Runs after an error as well, so the session always starts out unmodified and open to the
    // user's changes.
    const auto restore = qScopeGuard([&] {
        Loading = false;
        Modified = false;
    });
    try {
        FillRepositories();
        ItemTypeIndex = 0;
        bool loaded = false;
        if (!SavedSearchRelship.EntityId.isEmpty())
            loaded = LoadSavedSearch();
        if (!loaded)
            loaded = LoadLastSearch();
        if (!loaded)
            DefaultScope();
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 10);
    }
}

// Puts repositories, type, scope and rows back to their defaults. Loading is held on so that
// SetLookIn leaves Modified alone; a caller that wants it cleared, as NewSearch does, has to do so
// itself.
void TOxAdvSearchSession::ResetSearch()
{
    const bool wasLoading = Loading;
    Loading = true;
    FillRepositories();
    ItemTypeIndex = 0;
    DefaultScope();
    Loading = wasLoading;
}

void TOxAdvSearchSession::NewSearch()
{
    // Dropping the link to the saved search keeps later write-backs from overwriting it with the
    // emptied criteria.
    SavedSearchRelship = NullRQId;
    Caption = GetLocalizedText(1663, QStringLiteral("Advanced Search"));
    ResetSearch();
    Modified = false;
}

// Takes over a stored search, whether it comes from a search item or from the last run. It answers
// false for a refused type, after a message, and for any standard exception, without one; the
// caller then goes on to its next source.
bool TOxAdvSearchSession::ApplyLoadedSearch(
    int targetType, const QStringList& reposIds, const TOxRQId& lookIn, const TOxCvReposSearchExpression& criteria)
{
    try {
        Rows.Clear();
        if (targetType > MaxItemType || !AcceptedTargetType(targetType)) {
            OxMessageDlg(GetLocalizedText(1667, QStringLiteral("Error loading the saved search")) + QStringLiteral(": ")
                    + GetLocalizedText(1671, QStringLiteral("The item type to search for is invalid.")),
                mtError, mbOK);
            return false;
        }
        SetTargetItemType(targetType);
        QStringList kept;
        // Keeps only the ids present in Repositories, so a search stored with a repository that is
        // not open now loads with the rest of its selection.
        for (auto it = reposIds.crbegin(); it != reposIds.crend(); ++it)
            if (std::any_of(Repositories.cbegin(), Repositories.cend(),
                    [&](const TOxAdvSearchRepository& repository) { return repository.Id == *it; }))
                kept << *it;
        SetSelected(kept);
        // A look-in place applies to a single repository. SetLookIn may still change the
        // selection, since it selects the repository the place leads to, or the default one when
        // the place is gone.
        if (SelectedIds.size() == 1)
            SetLookIn(lookIn);
        Rows.InsertCriteria(Rows.Count(), criteria);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Loads the search item that SavedSearchRelship points to. Each failure, a refused type included,
// ends below the handlers, where the link and the caption are reset so that the session is not
// tied to an item it could not load.
bool TOxAdvSearchSession::LoadSavedSearch()
{
    try {
        std::shared_ptr<IOxCvRelationship> place = FindRelship(SavedSearchRelship);
        if (!place)
            RaiseRelshipNotFound(SavedSearchRelship);
        auto search = std::dynamic_pointer_cast<IOxCvSearchItem>(FindItem(place->GetToItemRQId()));
        if (!search)
            RaiseItemNotFound(place->GetToItemRQId());
        Caption = place->GetCaption();
        TOxCvReposSearchExpression criteria;
        search->GetSearchTerms(criteria);
        const QStringList reposIds = search->GetTargetReposIds();
        const TOxRQId lookIn = search->GetLookInRelshipRQId();
        const int targetType = search->GetTargetItemType();
        if (ApplyLoadedSearch(targetType, reposIds, lookIn, criteria))
            return true;
    } catch (const EOxCmdHException&) {
        OxMessageDlg(GetLocalizedText(1669,
                         QStringLiteral("The search item cannot be found or may be in an inaccessible repository.")),
            mtError, mbOK);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error, 10);
    }
    SavedSearchRelship = NullRQId;
    Caption = GetLocalizedText(1663, QStringLiteral("Advanced Search"));
    return false;
}

bool TOxAdvSearchSession::LoadLastSearch()
{
    Caption = GetLocalizedText(1663, QStringLiteral("Advanced Search"));
    TDMLocators* locators = TDMLocators::Instance();
    TOxAdvancedSearch last;
    if (!locators || !LoadAdvancedSearch(*locators, last))
        return false;
    // The last search may have come from a saved one. That item is tried first, as it may have
    // changed since; if it fails to load, the terms stored with the last search are used without
    // the link.
    if (!last.SavedSearchRelship.EntityId.isEmpty()) {
        SavedSearchRelship = last.SavedSearchRelship;
        if (LoadSavedSearch())
            return true;
    }
    SavedSearchRelship = NullRQId;
    return ApplyLoadedSearch(last.TargetItemType, last.ReposIds, last.LookInRelship, last.Terms);
}

// Writes the type, scope and criteria into the search item behind the relationship. A missing
// relationship raises to the caller, while a failure during the write is rolled back and shown
// here, leaving Modified as it was.
void TOxAdvSearchSession::SaveToSearchItem(const TOxRQId& relship)
{
    std::shared_ptr<IOxCvRelationship> place = FindRelship(relship);
    if (!place)
        RaiseRelshipNotFound(relship);
    // Asked before the criteria are built below, so that a criterium inserted on "Yes" is part of
    // what is saved. On "No" the save goes on without it.
    if (BuilderPending && BuilderPending()) {
        const QString question = GetLocalizedText(1755,
            QStringLiteral("Do you want to add the search criterium which is being edited to the list prior to "
                           "saving the search item %s?"))
                                     .replace(QStringLiteral("%s"), DoubledAmpersands(place->GetCaption()));
        if (OxMessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes && InsertFromBuilder)
            InsertFromBuilder();
    }
    try {
        auto search = std::dynamic_pointer_cast<IOxCvSearchItem>(FindItem(place->GetToItemRQId()));
        if (!search)
            RaiseItemNotFound(place->GetToItemRQId());
        search->SetTargetItemType(TargetItemType());
        search->SetTargetReposIds(SelectedIds);
        search->SetLookInRelshipRQId(LookInRelship);
        TOxCvReposSearchExpression criteria;
        Rows.BuildCriteriaList(criteria);
        search->SetSearchTerms(criteria);
        CommitMainUpdates();
        // Runs only after the commit succeeded, as does clearing Modified.
        TOxMainCmdH::ClearUndoHistory();
        Modified = false;
    } catch (const std::exception& error) {
        DiscardMainUpdates();
        ShowExceptionMessage(error, 10);
    }
}

// Asks for a title, creates a search item in the default repository's searches folder and writes
// the current search into it. It answers false when no title is given or an error is caught.
bool TOxAdvSearchSession::SaveSearchAs()
{
    try {
        const QString defaultId = DefaultRepositoryId();
        const TOxRQId searchesId = MakeRQId(defaultId, QString(OxSearchesFolderId));
        QString title;
        if (!QueryNewItemTitle(searchesId, QString(), title))
            return false;
        std::shared_ptr<IOxCvItem> searches = FindItem(searchesId);
        if (!searches)
            RaiseItemNotFound(searchesId);
        std::shared_ptr<IOxCvItem> item;
        std::shared_ptr<IOxCvRelationship> place;
        CreateChildItemOfType(OxItemTypeSearch, searches, title, item, place, OxNatureHolding);
        // From here on the session is linked to the new item, so later write-backs go there.
        SavedSearchRelship = place->GetRQId();
        SaveToSearchItem(SavedSearchRelship);
        if (Modified) {
            // The write failed and was rolled back: nothing was saved.
            SavedSearchRelship = NullRQId;
            return false;
        }
        Caption = place->GetCaption();
        return true;
    } catch (const std::exception& error) {
        DiscardMainUpdates();
        ShowExceptionMessage(error, 10);
        return false;
    }
}

void TOxAdvSearchSession::WriteBackIfModified()
{
    if (Modified && !SavedSearchRelship.EntityId.isEmpty()) {
        try {
            SaveToSearchItem(SavedSearchRelship);
        } catch (const std::exception& error) {
            ShowExceptionMessage(error, 10);
        }
    }
}

// Checks and completes the search before a run; false means do not run. It raises when the look-in
// place or its item has gone, so the caller has to expect exceptions.
bool TOxAdvSearchSession::PrepareFindNow()
{
    // Highlighting from the previous run is dropped first, both here and in the data module, so it
    // is gone even when the run is then called off.
    HighlightTerms.clear();
    if (TDM1* dm = DM1())
        dm->SetSearchTerms({});
    if (BuilderPending && BuilderPending()) {
        const int answer = OxMessageDlg(GetLocalizedText(1754,
                                            QStringLiteral("Do you want to add the search criterium which is being "
                                                           "edited to the list?")),
            mtConfirmation, mbYes | mbNo | mbCancel);
        if (answer == mrCancel)
            return false;
        // "Yes" followed by a refused criterium stops the run, since the search would otherwise go
        // ahead without something the user asked to include.
        if (answer == mrYes && (!InsertFromBuilder || !InsertFromBuilder()))
            return false;
    }
    if (SelectedIds.isEmpty()) {
        OxMessageDlg(GetLocalizedText(1758, QStringLiteral("You must select a repository to search.")), mtError, mbOK);
        return false;
    }
    // One place cannot limit several repositories, so each is searched without it.
    if (SelectedIds.size() > 1) {
        LookInRelship = NullRQId;
        LookUnderItem = NullRQId;
        return true;
    }
    if (LookInRelship.EntityId.isEmpty()) {
        const QString defaultId = DefaultRepositoryId();
        LookUnderItem = MakeRQId(defaultId, GetReposRootItemId(defaultId));
        return true;
    }
    // Resolved again from the relationship, so that LookUnderItem matches the item the place leads
    // to at the time of the run.
    std::shared_ptr<IOxCvRelationship> place = FindRelship(LookInRelship);
    if (!place)
        RaiseRelshipNotFound(LookInRelship);
    std::shared_ptr<IOxCvItem> item = FindItem(place->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(place->GetToItemRQId());
    LookUnderItem = LookUnderOf(item);
    return true;
}

// Searches the selected repositories one after another and hands each result list to the sink.
// Completed is set only when the loop reaches its end; a cancel or an engine error returns early
// with what was delivered so far. An unknown repository raises. The sink's callbacks are optional,
// and OnBeginResults is paired with one OnEndResults on each way out after it returns.
TOxAdvSearchOutcome TOxAdvSearchSession::RunSearch(const TOxAdvSearchSink& sink)
{
    TOxAdvSearchOutcome outcome;
    auto cancelled = [&] { return sink.IsCancelled && sink.IsCancelled(); };
    if (sink.OnBeginResults)
        sink.OnBeginResults();
    bool resultsEnded = false;
    const auto endResults = [&] {
        if (resultsEnded)
            return;
        // Set before the callback, so a callback that raises is not called a second time by the
        // guard below.
        resultsEnded = true;
        if (sink.OnEndResults)
            sink.OnEndResults();
    };
    // A run that stops or raises keeps the rows of the repositories before.
    const auto endAnyway = qScopeGuard([&] {
        try {
            endResults();
        } catch (const std::exception&) {
            // Raised while another error leaves: that one is reported.
        }
    });
    const int itemType = TargetItemType();
    TOxCvReposSearchExpression criteria;
    Rows.BuildCriteriaList(criteria);
    HighlightTerms = Rows.CollectHighlightTerms();
    if (TDM1* dm = DM1())
        dm->SetSearchTerms(HighlightTerms);
    const TOxMsecClock clock = Clock ? Clock : TOxMsecClock(OxSystemTick);
    qint64 lastMove = clock();
    // Position reports are spaced at least PositionIntervalMs apart, and the timer runs on across
    // repositories. The cancel check is not throttled: each progress call passes it on through
    // abort.
    const TOxReposProgressEvent progress = [&](IOxCvRepository*, qint32 percent, bool& abort) {
        if (sink.OnPosition) {
            const qint64 now = clock();
            if (now - lastMove >= PositionIntervalMs) {
                lastMove = now;
                sink.OnPosition(percent);
            }
        }
        abort = cancelled();
    };
    int lastCount = 0;
    bool capped = false;
    for (qsizetype at = 0; at < SelectedIds.size(); ++at) {
        const QString reposId = SelectedIds.at(at);
        const QString name = GetRepositoryDisplayName(reposId);
        if (sink.OnRepository)
            sink.OnRepository(
                GetLocalizedText(1759, QStringLiteral("Searching %s")).replace(QStringLiteral("%s"), name));
        TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
        TOxInfoSvcs* infoSvcs = controller ? controller->FindInfoSvcs(reposId) : nullptr;
        if (!infoSvcs)
            throw EOxCmdHException(QStringLiteral("Error: Repository not found (%1)").arg(reposId), 1);
        TOxWordIndexList results;
        qint32 found = 0;
        const qint32 session = MainCmdContext()->GetSessionHandle(infoSvcs);
        // A negative type becomes the any-type flag plus a 0, because the type argument is
        // unsigned. The look-under id is passed only to the repository it belongs to; the others
        // get an empty string.
        const qint32 code = infoSvcs->GetRepository()->SearchItems(session, itemType < 0, quint8(std::max(itemType, 0)),
            LookUnderItem.ReposId == reposId ? LookUnderItem.EntityId : QString(), criteria, results, 0, true,
            OxAdvSearchLimit, progress, found);
        ++outcome.Searched;
        // Checked before the code, so a cancelled run ends without an error message whatever the
        // engine answered.
        if (cancelled()) {
            outcome.Cancelled = true;
            return outcome;
        }
        if (code != 0) {
            outcome.ErrorCode = code;
            endResults();
            OxMessageDlg(GetSearchErrorText(code), mtError, mbOK);
            return outcome;
        }
        QList<TOxRQId> ids;
        ids.reserve(results.GetCount());
        for (const TOxWordIndexRec* rec : results)
            ids << MakeRQId(reposId, rec->TextId);
        lastCount = int(ids.size());
        if (sink.OnResults && !sink.OnResults(reposId, ids)) {
            outcome.Cancelled = true;
            return outcome;
        }
        // The list is complete before any closing message shows over it.
        if (at == SelectedIds.size() - 1)
            endResults();
        if (cancelled()) {
            outcome.Cancelled = true;
            return outcome;
        }
        // The engine reports the full number found next to a list cut at the limit. If found is
        // 1200 and the list holds 1000 ids, the user is told both numbers.
        capped = found > int(ids.size());
        if (capped)
            OxMessageDlg(
                PercentArgs(GetLocalizedText(1757,
                                QStringLiteral("The number of results found (%d) in %s exceeds the maximum limit for "
                                               "display purposes,\r\nand so these results have been capped at %d.")),
                    { QString::number(found), name, QString::number(ids.size()) }),
                mtInformation, mbOK);
    }
    // Does nothing when the last repository already ended the results; it covers an empty
    // selection, where the loop never runs.
    endResults();
    // For a single capped repository the capping message has already given the totals, so neither
    // the closing message nor OnHideProgress follows. With several repositories the closing
    // message is shown even if the last one was capped.
    if (!(outcome.Searched == 1 && capped)) {
        if (sink.OnHideProgress)
            sink.OnHideProgress();
        // The sink's own count is preferred because it can cover all repositories; lastCount holds
        // only the ids of the last one searched.
        const int rows = sink.ResultCount ? sink.ResultCount() : -1;
        OxMessageDlg(GetLocalizedText(1681, QStringLiteral("Search complete. %d item(s) were found."))
                         .replace(QStringLiteral("%d"), QString::number(rows >= 0 ? rows : lastCount)),
            mtInformation, mbOK);
    }
    outcome.Completed = true;
    return outcome;
}

// Stores the search as the last one, together with its saved-search link and a full copy of its
// terms; LoadLastSearch needs that copy when the linked item no longer loads. A linked search item
// is then written as well, whether or not Modified is set.
void TOxAdvSearchSession::StoreAfterRun()
{
    TOxAdvancedSearch last;
    last.SavedSearchRelship = SavedSearchRelship;
    last.TargetItemType = TargetItemType();
    last.ReposIds = SelectedIds;
    last.LookInRelship = LookInRelship;
    Rows.BuildCriteriaList(last.Terms);
    if (TDMLocators* locators = TDMLocators::Instance())
        SaveAdvancedSearch(*locators, last);
    if (!SavedSearchRelship.EntityId.isEmpty())
        SaveToSearchItem(SavedSearchRelship);
}

// Adds up the pending index requests of the open repositories. Local repositories count once,
// through the first one met, while each server repository adds its own number: 5 from the first
// local one, a second local one and 3 from a server give 8.
int TOxAdvSearchSession::PendingIndexRequests() const
{
    int total = 0;
    bool localCounted = false;
    for (TOxInfoSvcs* infoSvcs : OpenReposInfoSvcsList()) {
        const std::shared_ptr<IOxCvRepository> repository = infoSvcs->GetRepository();
        if (!repository)
            continue;
        const bool server = repository->IsServerRepository();
        if (!server && localCounted)
            continue;
        localCounted = localCounted || !server;
        total += repository->GetNumPendingIndexServiceReqs(MainCmdContext()->GetSessionHandle(infoSvcs));
    }
    return total;
}
