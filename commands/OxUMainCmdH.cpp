/*
 * Runs the application's main commands and links the other command handlers through a registry
 * kept by kind. Initialize registers this handler, fills empty settings with defaults, takes over
 * the repository state event, fills the top navigation tree and sets up the inactivity trigger;
 * Finalize winds things down in separately guarded steps. Settings are held as text and
 * interpreted by small readers with their own fallbacks. FindOwnCommand turns a command name into
 * two functions, one telling whether the command can run and one running it, which look up the
 * selection, where they need it, only when called.
 */
#include "OxUMainCmdH.h"

#include "OxDataModule.h"
#include "OxUCvItem.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepository.h"
#include "OxUDebugLog.h"
#include "OxUInactivityAlerter.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdHActions.h"
#include "OxPageCtrls.h"
#include "OxUWorkOffline.h"

#include <QScopeGuard>

#include <array>

namespace {

TOxMainCmdH* gMainCmdH = nullptr;
// One slot per kind, with chkHighlights taken as the highest. A QPointer turns null when its
// handler is deleted, so CmdHandler then returns null instead of a dangling pointer.
std::array<QPointer<TOxBaseCmdH>, chkHighlights + 1> gHandlers;

const QString KeySingleClickOpen = QStringLiteral("SingleClickOpen");
const QString KeyMaxTabCaptionLength = QStringLiteral("MaxTabCaptionLength");
const QString KeyMultipleTabRows = QStringLiteral("MultipleTabRows");
const QString KeySetWinOfflineOnNWDisc = QStringLiteral("SetWinOfflineOnNWDisc");
const QString KeyBrowserTextZoom = QStringLiteral("BrowserTextZoom");
const QString KeySaveExpandedServerRepos = QStringLiteral("SaveTreeNodeExpandedStateServerRepos");
const QString KeyListOpenLocation = QStringLiteral("ListOpenLocation");

constexpr int DefaultMaxTabCaptionLength = 38;
constexpr int DefaultBrowserTextZoom = 2;

// Blank text, malformed text and numbers outside the range of int all give the fallback, so a
// damaged setting acts like a missing one.
int IntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool EqualsNoCase(const QString& text, const char* word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

TOxBaseCmdH* CmdHandler(TOxCmdHandlerKind kind)
{
    return kind < gHandlers.size() ? gHandlers[kind].data() : nullptr;
}

// A kind past the last slot is ignored. Passing null empties the slot, and the registry does not
// own the handlers it holds.
void SetCmdHandler(TOxCmdHandlerKind kind, TOxBaseCmdH* handler)
{
    if (kind < gHandlers.size())
        gHandlers[kind] = handler;
}

TOxMainCmdH::TOxMainCmdH(QObject* owner)
    : TOxBaseCmdH(owner)
{
    ClaimSingleInstance(QStringLiteral("TOxMainCmdH"));
    gMainCmdH = this;
    // The setting is read again on each call, so a changed length needs no further notice. The
    // function holds this, which is why the destructor clears it.
    OxTabCaptionLength = [this] { return MaxTabCaptionLength(); };
    FHoverTimer.setInterval(500);
    FHoverTimer.setSingleShot(false);
    connect(&FHoverTimer, &QTimer::timeout, this, &TOxMainCmdH::HoverTimerTimer);
    // Messages reach WndProc through this, so the destructor resets the window while the members
    // are still there.
    FWindow = std::make_unique<TOxMessageWindow>(
        [this](int message, quintptr wParam, qintptr lParam) { return WndProc(message, wParam, lParam); });
    FClock.start();
}

TOxMainCmdH::~TOxMainCmdH()
{
    DebugLog(QStringLiteral("TOxMainCmdH.Destroy begin"), 4);
    if (gMainCmdH == this) {
        gMainCmdH = nullptr;
        OxTabCaptionLength = nullptr;
    }
    // Matters only when Finalize has not run, since Finalize sets FController to null.
    if (FController && FPreviousStateHandler)
        FController->OnRepositoryStateChanged = FPreviousStateHandler;
    FHoverTimer.stop();
    // Posted messages still waiting free their copies with the window.
    FWindow.reset();
    FInactivity.reset();
    DebugLog(QStringLiteral("TOxMainCmdH.Destroy end"), 4);
}

TOxMainCmdH* TOxMainCmdH::Instance()
{
    return gMainCmdH;
}

QString TOxMainCmdH::SettingValue(const QString& name) const
{
    return Settings.GetValue(name);
}

// Initialize applies these only when there are no settings at all. With even one present, a
// missing key depends on the fallback of its reader, such as 38 in MaxTabCaptionLength. The text
// zoom, the saved tree state and the open location are not written here and depend on their
// readers in the same way.
void TOxMainCmdH::SetDefaultSettings(TOxStringList& defaults) const
{
    defaults.SetValue(KeySingleClickOpen, QStringLiteral("False"));
    defaults.SetValue(KeyMaxTabCaptionLength, QString::number(DefaultMaxTabCaptionLength));
    const bool multiple = OnGetMultipleTabRows ? OnGetMultipleTabRows() : true;
    defaults.SetValue(KeyMultipleTabRows, multiple ? QStringLiteral("True") : QStringLiteral("False"));
    // Every system this runs on can tell a network loss.
    defaults.SetValue(KeySetWinOfflineOnNWDisc, QStringLiteral("True"));
}

bool TOxMainCmdH::SingleClickOpen() const
{
    // Off unless the text is "True", whereas MultipleTabRows and SetWinOfflineOnNWDisc are on
    // unless it is "False". An unreadable value thus falls to the built-in default of each.
    return EqualsNoCase(SettingValue(KeySingleClickOpen), "True");
}

int TOxMainCmdH::MaxTabCaptionLength() const
{
    return IntOr(SettingValue(KeyMaxTabCaptionLength), DefaultMaxTabCaptionLength);
}

bool TOxMainCmdH::MultipleTabRows() const
{
    return !EqualsNoCase(SettingValue(KeyMultipleTabRows), "False");
}

bool TOxMainCmdH::SetWinOfflineOnNWDisc() const
{
    return !EqualsNoCase(SettingValue(KeySetWinOfflineOnNWDisc), "False");
}

// The comparison is case sensitive, unlike that of the other switches, so "false" leaves the
// saving on.
bool TOxMainCmdH::SaveTreeNodeExpandedStateServerRepos() const
{
    // Edited in the settings store only; exactly "False" stops it.
    return SettingValue(KeySaveExpandedServerRepos) != QLatin1String("False");
}

bool TOxMainCmdH::ListOpenLocationAux() const
{
    return EqualsNoCase(SettingValue(KeyListOpenLocation), "aux");
}

void TOxMainCmdH::Initialize()
{
    OxSetCommandActionFactory(ahMainCmdH, &OxNewMainCmdHAction);
    TOxBaseCmdH::Initialize();
    // The first run has no settings yet: they start from the defaults.
    if (Settings.GetCount() == 0)
        SetDefaultSettings(Settings);
    SetCmdHandler(chkMain, this);
    // A controller of another class gives null here, and then both the event hook and the filling
    // of the tree are skipped.
    FController = dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    if (FController) {
        // The earlier handler is kept so that it can be put back when this one goes. Of agentKind
        // only whether it is nonzero is passed on.
        FPreviousStateHandler = FController->OnRepositoryStateChanged;
        FController->OnRepositoryStateChanged = [this](const QString& repositoryId, quint8 state, int agentKind) {
            RepositoriesChanged(FController, repositoryId, state, agentKind != 0);
        };
    }
    TDM1* dm = DM1();
    if (dm && FController && dm->NavTreeList().Count() > 0) {
        const TOxRQId rootId { FController->GetDefaultRepositoryId(), QString(OxRootItemId) };
        TOxNavTreeRec* top = dm->NavTreeList().GetItem(0);
        // The root item is looked up first, so the tree is filled only when the default
        // repository's root can be found.
        if (top && top->TreeModel && FindItem(rootId))
            top->TreeModel->PopulateNavTree(rootId);
    }
    FBrowserTextZoom = IntOr(SettingValue(KeyBrowserTextZoom), DefaultBrowserTextZoom);
    // The alerter must exist before SetViewIdleTime is called, which otherwise only stores the
    // time. An idle time set before Initialize takes effect here.
    FInactivity = std::make_unique<TOxInactivityAlerter>();
    SetViewIdleTime(FViewIdleTime);
    if (OnSetMultipleTabRows)
        OnSetMultipleTabRows(MultipleTabRows());
}

void TOxMainCmdH::SetViewIdleTime(unsigned idleTime)
{
    FViewIdleTime = idleTime;
    if (!FInactivity)
        return;
    // The old trigger is removed before its id is overwritten, or it would stay registered with no
    // id left to remove it by.
    FInactivity->RemoveTrigger(FViewTrigger);
    FViewTrigger = FInactivity->AddTrigger(
        this, 0, [this](int) { ViewInactive(); }, idleTime, [this](int) { ViewActiveAgain(); });
}

// Logs an exception and returns normally, which lets Finalize go on to its next step. The second
// catch takes what does not derive from std::exception and so has no message to log.
void TOxMainCmdH::RunFinalizeStep(const char* name, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TOxMainCmdH.Finalize: %1 failed: %2")
                     .arg(QLatin1String(name), QString::fromUtf8(error.what())),
            1);
    } catch (...) {
        DebugLog(QStringLiteral("TOxMainCmdH.Finalize: %1 failed").arg(QLatin1String(name)), 1);
    }
}

void TOxMainCmdH::Finalize()
{
    // Each step on its own: one that fails must not keep the others, least
    // of all the saving of the settings, from running.
    RunFinalizeStep("viewed item", [this] { SetViewedDocItem(NullRQId); });
    RunFinalizeStep("navigation trees", [] {
        TDM1* dm = DM1();
        if (!dm)
            return;
        TOxNavTreeList& trees = dm->NavTreeList();
        // Counts down because deleting an entry moves those behind it. The nodes are cleared while
        // the record that leads to them still exists.
        for (int i = trees.Count() - 1; i >= 0; --i) {
            if (TOxNavTreeRec* rec = trees.GetItem(i); rec && rec->TreeModel)
                rec->TreeModel->ClearNodes();
            trees.Delete(i);
        }
    });
    RunFinalizeStep("panes", [this] {
        if (OnReleasePanes)
            OnReleasePanes();
    });
    RunFinalizeStep("tabbed items", [this] {
        if (OnClearTabbedItems)
            OnClearTabbedItems();
    });
    // Goes back online only when the program itself went offline, so the user's own choice stays.
    // The flag is lowered first and does not stay set if the call raises.
    RunFinalizeStep("work offline", [this] {
        if (OfflineSetByProgram) {
            OfflineSetByProgram = false;
            SetWorkingOffline(false);
        }
    });
    RunFinalizeStep("hover timer", [this] { FHoverTimer.stop(); });
    // Puts the earlier handler back even when it was empty, which drops the lambda that holds
    // this. With FController null the destructor does not restore it a second time.
    RunFinalizeStep("repository events", [this] {
        if (FController)
            FController->OnRepositoryStateChanged = FPreviousStateHandler;
        FController = nullptr;
        FPreviousStateHandler = nullptr;
    });
    // If another handler has been registered for this kind in the meantime, it stays.
    if (CmdHandler(chkMain) == this)
        SetCmdHandler(chkMain, nullptr);
    // Runs last and outside RunFinalizeStep, so an exception from the base class reaches the
    // caller.
    TOxBaseCmdH::Finalize();
}

bool TOxMainCmdH::CloseQuery()
{
    FClosingQuery = true;
    // Lowers the flag on each way out: after a refusal, after the full round and when a handler
    // raises.
    struct TClear {
        bool& Flag;
        ~TClear() { Flag = false; }
    } clear { FClosingQuery };
    // The first refusal ends the round, so the handlers after it are not asked, and a kind without
    // a handler counts as agreeing. chkMain is left out because its handler is this object, which
    // would then ask itself without end.
    for (TOxCmdHandlerKind kind : { chkDocument, chkEmail, chkNotes, chkTasks, chkDiscussions, chkHighlights })
        if (TOxBaseCmdH* handler = CmdHandler(kind); handler && !handler->CloseQuery())
            return false;
    return true;
}

void TOxMainCmdH::PageFormActivated(QObject* form)
{
    if (!form)
        return;
    // This branch returns, so a page form does not reach the reload at the end even if it also
    // supports that interface.
    if (auto* page = dynamic_cast<IOxBrowserPageForm*>(form)) {
        auto* doc = dynamic_cast<IOxDocCmdH*>(CmdHandler(chkDocument));
        if (doc)
            doc->BrowserTitleChanged(form);
        if (OnSetAddressText)
            OnSetAddressText(page->PageUrl());
        if (OnSetOpticalZoomText)
            OnSetOpticalZoomText(QString::number(page->ZoomPercent()) + QLatin1Char('%'));
        if (OnSetPopupIndicators) {
            const bool allowed = doc && doc->PopupsAllowed();
            // Gives 4 when popups are not allowed, which includes having no document handler, 2
            // when they are allowed but MasterPopupsBlocked is set, and -1 otherwise.
            const int popups = !allowed ? 4 : MasterPopupsBlocked ? 2 : -1;
            OnSetPopupIndicators(popups, page->PopupBlocked() ? 3 : -1);
        }
        return;
    }
    if (auto* pane = dynamic_cast<IOxReloadOnActivate*>(form); pane && pane->ReloadPending())
        pane->Reload();
}

// Returns true with both functions filled when the name is known. Names are compared case
// sensitively. The functions are meant to be called later, so they capture this and copies of what
// they need, not references to locals.
bool TOxMainCmdH::FindOwnCommand(
    const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
{
    if (command == QLatin1String("AdvSearch")) {
        can = [this](QObject*) { return bool(OnAdvancedSearch); };
        run = [this](QObject*) {
            // Tested again because the hook may have been cleared since can was asked.
            if (OnAdvancedSearch)
                OnAdvancedSearch();
        };
        return true;
    }
    if (command == QLatin1String("ManCAttribSets") || command == QLatin1String("ManCAttribTypes")) {
        const bool sets = command == QLatin1String("ManCAttribSets");
        can = [](QObject*) { return true; };
        // The copied flag lets one function serve both names, and the hook is picked only when the
        // command runs.
        run = [this, sets](QObject* target) {
            const auto& show = sets ? OnManCAttribSets : OnManCAttribTypes;
            if (!show)
                return;
            QList<TOxRQId> selected;
            GetSelectedRQIds(target, selected);
            TOxCvRepositoriesCtlr* controller = GetRepositoriesCtlr();
            // The first selected item decides the repository. With nothing selected it is the
            // default one, and without a controller the id is empty.
            show(!selected.isEmpty() ? selected.first().ReposId
                                     : (controller ? controller->GetDefaultRepositoryId() : QString()));
        };
        return true;
    }
    if (command == QLatin1String("CopyCvItemRefsToClipboard")) {
        can = [this](QObject* target) { return CanCopyCvItemRefsToClipboard(target); };
        run = [this](QObject* target) { CopyCvItemRefsToClipboard(target); };
        return true;
    }
    // The open commands by where and how they open.
    struct TOpenCommand {
        const char* Name;
        TOxOpenLocation Location;
        TOxOpenLocationModifier Modifier;
        TOxOpenMode Mode;
    };
    // An open command is just a row here: "OpenEditAux", for example, passes olocAuxPgCtl,
    // olmDefault and omodReadWrite to CanOpenSelection and OpenSelection.
    static constexpr TOpenCommand OpenCommands[] = {
        { "Open", olocDefault, olmDefault, omodDefault },
        { "OpenMainDisplay", olocMainPgCtl, olmDefault, omodDefault },
        { "OpenAuxDisplay", olocAuxPgCtl, olmDefault, omodDefault },
        { "OpenMainNewTab", olocMainPgCtl, olmNewTab, omodDefault },
        { "OpenFloatingWin", olocFloatingWin, olmDefault, omodDefault },
        { "OpenExternal", olocExternalApp, olmDefault, omodDefault },
        { "OpenEditMain", olocMainPgCtl, olmDefault, omodReadWrite },
        { "OpenEditAux", olocAuxPgCtl, olmDefault, omodReadWrite },
        { "OpenEditFloating", olocFloatingWin, olmDefault, omodReadWrite },
    };
    for (const TOpenCommand& entry : OpenCommands)
        if (command == QLatin1String(entry.Name)) {
            // Each function gets its own copy of the row, not a reference to the loop variable.
            can = [this, entry](
                      QObject* target) { return CanOpenSelection(target, entry.Location, entry.Modifier, entry.Mode); };
            run = [this, entry](QObject* target) { OpenSelection(target, entry.Location, entry.Modifier, entry.Mode); };
            return true;
        }
    if (command == QLatin1String("OpenCheckedOutFileInExtApp")) {
        can = [this](QObject* target) { return CanOpenCheckedOutFileInExtApp(target); };
        run = [this](QObject* target) { OpenCheckedOutFileInExtApp(target); };
        return true;
    }
    if (command == QLatin1String("ShowInNavTree")) {
        can = [this](QObject* target) { return CanShowInNavTree(target); };
        run = [this](QObject* target) { ShowInNavTree(target); };
        return true;
    }
    if (command == QLatin1String("Hoist")) {
        // Needs exactly one relationship selected in a navigation tree. The run function checks
        // this again, as the selection can change in between.
        can = [this](QObject* target) {
            TOxViewSelection selection;
            return FViews && target && FViews->GetViewSelection(target, selection) && selection.Kind == svNavTree
                && selection.RelshipIds.size() == 1;
        };
        run = [this](QObject* target) {
            TOxViewSelection selection;
            if (FViews && FViews->GetViewSelection(target, selection) && selection.Kind == svNavTree
                && selection.RelshipIds.size() == 1)
                HoistRelship(selection.RelshipIds.first());
        };
        return true;
    }
    if (command == QLatin1String("PredItem") || command == QLatin1String("SuccItem")) {
        const bool pred = command == QLatin1String("PredItem");
        // The node before or after the selected one in the tree that has the
        // focus, else the top tree.
        auto step = [this, pred](QObject* target, bool select) {
            // Serves both functions: with select false it stops before looking for a neighbour.
            // One selected node is therefore enough for can, and where there is no neighbour the
            // command is offered but moves nothing.
            TDM1* dm = DM1();
            if (!dm || !FViews || dm->NavTreeList().Count() == 0)
                return false;
            int index = target ? dm->NavTreeList().IndexOfTreeView(target) : -1;
            TOxNavTreeRec* rec = dm->NavTreeList().GetItem(std::max(index, 0));
            const QList<TOxNavNode*> selected = FViews->SelectedNavNodes(rec->TreeView);
            if (!rec->TreeModel || selected.size() != 1)
                return false;
            if (!select)
                return true;
            TOxNavNode* next = pred ? GetPredNavNode(*rec->TreeModel, selected.first())
                                    : GetSuccNavNode(*rec->TreeModel, selected.first());
            // The old selection is cleared only once a neighbour is found, so at the end of the
            // tree it stays.
            if (next) {
                FViews->ClearNavSelection(rec->TreeView);
                FViews->SelectNavNode(rec->TreeView, next, true);
            }
            return next != nullptr;
        };
        can = [step](QObject* target) { return step(target, false); };
        run = [step](QObject* target) { step(target, true); };
        return true;
    }
    if (command == QLatin1String("FullExpand") || command == QLatin1String("FullCollapse")) {
        const bool expand = command == QLatin1String("FullExpand");
        auto selectedNode = [this](QObject* target, TOxNavTreeRec*& rec) -> TOxNavNode* {
            // Also fills rec for the caller. A node is returned only when rec and FViews are both
            // set, which is why the walk below uses them without testing.
            rec = NavTreeRecOfView(target);
            const QList<TOxNavNode*> selected
                = rec && FViews ? FViews->SelectedNavNodes(rec->TreeView) : QList<TOxNavNode*>();
            return selected.size() == 1 ? selected.first() : nullptr;
        };
        can = [selectedNode](QObject* target) {
            TOxNavTreeRec* rec = nullptr;
            TOxNavNode* node = selectedNode(target, rec);
            return node && node->HasChildren;
        };
        run = [this, expand, selectedNode](QObject* target) {
            TOxNavTreeRec* rec = nullptr;
            TOxNavNode* node = selectedNode(target, rec);
            if (!node)
                return;
            FullExpanding = expand;
            // Lowers the flag when the function ends, also when a step of the walk raises.
            const auto cleared = qScopeGuard([this] { FullExpanding = false; });
            // Expands a node before reading its children, so children added by the expansion are
            // walked too, and collapses the children before their parent. It is a std::function
            // because the lambda has to call itself.
            std::function<void(TOxNavNode*)> walk = [&](TOxNavNode* at) {
                if (expand && at->HasChildren && !FViews->IsNavNodeExpanded(rec->TreeView, at))
                    FViews->ExpandNavNode(rec->TreeView, at);
                for (TOxNavNode* child : at->Children)
                    walk(child);
                if (!expand && FViews->IsNavNodeExpanded(rec->TreeView, at))
                    FViews->CollapseNavNode(rec->TreeView, at);
            };
            walk(node);
        };
        return true;
    }
    // The finders are tried in this order, and the first that knows the name ends the search.
    return FindTreeEditCommand(command, can, run) || FindLockCommand(command, can, run)
        || FindTableCommand(command, can, run);
}
#include "moc_OxUMainCmdH.cpp"
