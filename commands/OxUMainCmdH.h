#pragma once

#include "OxInterfaceList.h"
#include "OxUBaseCmdH.h"
#include "OxUCvServices.h"
#include "OxUNavTreeList.h"
#include "OxUObjectPool.h"
#include "OxUShellServices.h"
#include "OxUSyncActionList.h"
#include "OxUiThread.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

class TOxCvRepositoriesController;
class TOxInactivityAlerter;
class TOxMessageWindow;
class TOxTimerTrigger;
class TOxPageControlInfoList;
struct TOxCAttribReport;
class IOxReportProgress;
class IOxDropItemCreators;
class TOxDataObject;
class TOxMCUndoableAction;
struct TOxRefOrContentChoice;
struct TOxDraggedNode;

// What the "New Association" dialog gives on OK.
struct TOxNewAssociationValues {
    TOxRQId ToItemId;
    qint32 Strength = 0;
    quint8 Direction = 3;
    QString Description;
    QString Caption;
};

constexpr int OxCmdErrRepositoryIdChanged = 600;

// What the main handler calls of the tasks handler (its reminders).
class IOxTasksCmdH {
public:
    virtual ~IOxTasksCmdH() = default;
    virtual void LoadRepositoryReminders(const QString& repositoryId) = 0;
    virtual void RemoveRepositoryReminders(const QString& repositoryId) = 0;
};

// What the main handler calls of the document handler.
class IOxDocCmdH {
public:
    virtual ~IOxDocCmdH() = default;
    // A browser page became active or changed its title.
    virtual void BrowserTitleChanged(QObject* browserForm) = 0;
    // Whether pop-up windows are allowed for the focused page.
    virtual bool PopupsAllowed() = 0;
};

// A page form that shows an address (the browser page).
class IOxBrowserPageForm {
public:
    virtual ~IOxBrowserPageForm() = default;
    virtual QString PageUrl() const = 0;
    virtual int ZoomPercent() const = 0;
    virtual bool PopupBlocked() const = 0;
};

// A pane or list that reloads when it becomes the active page, if it missed
// changes while hidden.
class IOxReloadOnActivate {
public:
    virtual ~IOxReloadOnActivate() = default;
    virtual bool ReloadPending() const = 0;
    virtual void Reload() = 0;
};

// ---- Views the main handler serves ----

// What a view of the window holds selected, as the handler reads it.
enum TOxSelectionViewKind : quint8 {
    svNone,
    svNavTree,
    svItemList,
    svLockedItems,
    svAssnList,
    svAssnGrid,
    // A control inside a page control (PageControl 0 main, 1 auxiliary) or
    // inside the hoist tabs.
    svPageArea,
    svHoistTabs,
};

struct TOxViewSelection {
    TOxSelectionViewKind Kind = svNone;
    QObject* View = nullptr;
    // Navigation trees and item lists: the selected places in selection order.
    QList<TOxRQId> RelshipIds;
    // Item lists: the focused row's place.
    TOxRQId FocusedRelshipId;
    // Association list and grid: the selected associations and whether each
    // goes out from the shown item; the grid's focused row.
    QList<TOxRQId> AssnIds;
    QList<bool> AssnOutgoing;
    bool HasFocusedRow = false;
    // Page areas: which control and the item of its active tab; hoist tabs:
    // the root item of the chosen hoist.
    int PageControl = -1;
    TOxRQId PageItemId;
};

// Where the handler reaches the window's views; the UI layer implements it
// over the main window, tests over the same window or a fake.
class IOxCmdHViews {
public:
    virtual ~IOxCmdHViews() = default;
    virtual bool GetViewSelection(QObject* target, TOxViewSelection& selection) = 0;
    // The window (form) that holds the control, null for none.
    virtual QObject* FormOf(QObject* control) = 0;
    // The form docked in the main page control's active page.
    virtual QObject* ActivePageForm() = 0;
    // Navigation trees, by their registered view.
    virtual QList<TOxNavNode*> SelectedNavNodes(QObject* view) = 0;
    virtual void SelectNavNode(QObject* view, TOxNavNode* node, bool focus) = 0;
    virtual void ClearNavSelection(QObject* view) = 0;
    virtual bool IsNavNodeExpanded(QObject* view, TOxNavNode* node) = 0;
    virtual void ExpandNavNode(QObject* view, TOxNavNode* node) = 0;
    virtual void CollapseNavNode(QObject* view, TOxNavNode* node) = 0;
    virtual TOxNavNode* TopNavNode(QObject* view) = 0;
    virtual void ScrollNavNodeToTop(QObject* view, TOxNavNode* node) = 0;
    virtual void EditNavNode(QObject* view, TOxNavNode* node) = 0;
    virtual void ShowAllFoldersPage() = 0;
    // Hoist tabs in tab order.
    virtual TOxNavTreeRec* AddHoist(const TOxRQId& relshipId) = 0;
    virtual QList<TOxNavTreeRec*> HoistTabs() = 0;
    virtual int ActiveHoistTab() = 0;
    virtual void SetActiveHoistTab(int index) = 0;
    virtual void CloseHoistTab(int index) = 0;
    virtual void ShowHoists(bool show) = 0;
    // The "Deleted Items" (0) or "Locked Items" (1) list pane in a tab of the
    // page control of the location (olocMainPgCtl or olocAuxPgCtl); false
    // when the window has no such pane.
    virtual bool ShowListPane(int pane, const TOxRQId& relshipId, const TOxRQId& itemId, TOxOpenLocation location) = 0;
};

// A form that names the handler kind owning it.
class IOxCmdHForm {
public:
    virtual ~IOxCmdHForm() = default;
    virtual TOxCmdHandlerKind OwningCmdHandler() const = 0;
};

// The program's command handlers by kind, as the main window starts them;
// null where none runs.
TOxBaseCmdH* CmdHandler(TOxCmdHandlerKind kind);
void SetCmdHandler(TOxCmdHandlerKind kind, TOxBaseCmdH* handler);

// The single main command handler: the navigation trees, the item lists and
// every command on items; it asks the other handlers before the window closes.
class TOxMainCmdH : public TOxBaseCmdH {
    Q_OBJECT

public:
    // Raises code 3 when one exists.
    explicit TOxMainCmdH(QObject* owner = nullptr);
    ~TOxMainCmdH() override;
    // The process's main handler, null while none exists.
    static TOxMainCmdH* Instance();

    int GetActionHandlerKind() const override { return ahMainCmdH; }
    QString GetCmdHName() const override { return QStringLiteral("MainCmdH"); }
    void SetDefaultSettings(TOxStringList& defaults) const override;
    void Initialize() override;
    // Runs every step even when one fails (each failure is logged) and always
    // saves the settings last.
    void Finalize() override;
    // Asks the document, e-mail, notes, tasks, discussions and highlights
    // handlers in this order; the first refusal ends the questioning.
    bool CloseQuery() override;
    bool IsClosingQuery() const { return FClosingQuery; }
    // Repository items hand their edited settings to the controller.
    void SaveItemUndoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item) override;

    // The settings as their readers compare them.
    bool SingleClickOpen() const;
    int MaxTabCaptionLength() const;
    bool MultipleTabRows() const;
    bool SetWinOfflineOnNWDisc() const;
    bool SaveTreeNodeExpandedStateServerRepos() const;
    bool ListOpenLocationAux() const;
    // Read by Initialize: the text zoom of new browser pages.
    int GetBrowserTextZoom() const { return FBrowserTextZoom; }

    // ---- Repository items ----
    // Opens the repository of an enabled repository item; false when it was
    // open already (a local one) or the item is no repository item.
    bool OpenRepositoryItem(const std::shared_ptr<IOxCvItem>& item);
    void LocalRepositoryItemEdited(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item);
    void ServerRepositoryItemEdited(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item);
    // The controller's repository-state event: states 0 closed, 1 open,
    // 2 connection lost, 3 closing.
    void RepositoriesChanged(
        TOxCvRepositoriesController* controller, const QString& repositoryId, quint8 state, bool server);
    // Publishes a change of the repository item under "RepositoriesContent".
    void NotifyRepositoryItemChanged(const TOxRQId& itemRQId, quint8 itemType, bool flag);
    [[noreturn]] static void RaiseRepositoryIdChanged();

    // ---- Pages ----
    // A page became active: the browser page updates the address bar, zoom
    // button and pop-up indicators; panes reload what they missed.
    void PageFormActivated(QObject* form);

    // ---- Selection and delegation ----
    // Set by the window; without views nothing is selected.
    void SetViews(std::unique_ptr<IOxCmdHViews> views);
    IOxCmdHViews* Views() const { return FViews.get(); }
    TOxBaseCmdH* GetCmdHForItemType(int itemType);
    TOxBaseCmdH* GetCmdHForControl(QObject* control);
    TOxBaseCmdH* GetCmdHForActivePage(QObject*& form);
    int GetSelectionCount(QObject* control);
    void GetSelectedRQIds(QObject* control, QList<TOxRQId>& list);
    // False for an empty list or differing types; a place or item not found raises.
    bool GetCommonItemType(const QList<TOxRQId>& relshipIds, int& itemType);
    int GetAssnSelectionCount(QObject* control);
    void GetSelectedAssnRQIds(QObject* control, QList<TOxRQId>& list);
    bool GetSingleSelection(QObject* control, std::shared_ptr<IOxCvRelationship>& relationship,
        std::shared_ptr<IOxCvItem>& item, TOxBaseCmdH*& handler);
    void HoistRelship(const TOxRQId& relshipId);
    // By index in the navigation-tree list.
    void RemoveHoist(int index);
    TOxNavNode* GetPredNavNode(TOxNavTreeModel& model, TOxNavNode* node);
    TOxNavNode* GetSuccNavNode(TOxNavTreeModel& model, TOxNavNode* node);
    bool IsSingleClickOpen() const { return SingleClickOpen(); }
    // Alt opens in the auxiliary area, Ctrl in a new tab.
    void OpenNavNode(TOxNavNode* node, Qt::KeyboardModifiers modifiers);

    // ---- The handler's window and timers ----
    static constexpr int MsgShowRelship = WM_USER + 101;
    static constexpr int MsgShowRelshipAndRename = WM_USER + 102;
    static constexpr int MsgCloseTabSheet = WM_USER + 103;
    static constexpr int MsgExpandCAttribForm = WM_USER + 104;
    static constexpr int MsgProcessDeferredTreeActions = WM_USER + 106;
    static constexpr int DeferredTreeBatch = 20;
    // Posts 101 or 102 with a heap copy of the relationship RQId (freed by
    // the receiver); only the UI thread posts.
    bool PostShowRelship(QObject* treeView, const TOxRQId& relshipId, bool rename);
    void PostCloseTabSheet(QObject* sheet);
    // Queues one decoration per node of the model and posts 106.
    void QueueNodeDecorations(TOxNavTreeModel* model, const QList<TOxNavNode*>& nodes);
    void ProcessDeferredTreeActions();
    int DeferredTreeActionCount() const { return int(FDeferredTreeActions.size()); }
    // The viewing time of a document item; the null RQId stops it.
    void SetViewedDocItem(const TOxRQId& itemId);
    TOxRQId ViewedDocItem() const { return FViewedDocItem; }
    void ViewInactive();
    void ViewActiveAgain();
    // Milliseconds without input after which viewing stops (300000).
    void SetViewIdleTime(unsigned idleTime);
    bool ClipboardHasText();
    bool IsWorkingOfflineCached();
    bool IsNetworkConnectedCached();
    // The clock of the cached answers (milliseconds), and what they ask.
    std::function<qint64()> TickCount;
    std::function<bool()> OnClipboardHasText;
    std::function<bool()> OnIsNetworkConnected;
    // The text of a node's hover hint.
    QString GetNavNodeHint(const TOxNavNode* node);
    // The mouse over a tree: a node kept under it for the hover time gets
    // its hint (state 0 none, 1 waiting, 2 shown).
    void NavTreeMouseMove(QObject* view, TOxNavNode* nodeUnderCursor);
    void NavTreeExit(QObject* view);
    void HoverTimerTimer();
    int HoverState() const { return FHoverState; }
    QTimer& HoverTimer() { return FHoverTimer; }
    // Shows the hint at the cursor; the empty text clears the tree's hint.
    std::function<void(QObject* view, const QString& hint)> OnShowNavNodeHint;
    // Set while the program itself starts a node's rename.
    bool RenameStartedByProgram = false;
    // What messages 103 and 104 ask of the window.
    std::function<void(QObject* tabSheet)> OnCloseTabSheet;
    std::function<void()> OnExpandCAttribValuesForm;
    // The error beep of a double click on a row that names nothing.
    std::function<void()> OnErrorBeep;
    // Page-area events.
    void PageControlPageChange(const TOxRQId& activeItemId, QObject* form);
    void AssnGridDblClick(const TOxRQId& assnId, bool outgoing);

    // ---- Navigation trees and hoists ----
    void SaveHoists();
    void LoadHoists();
    void CloseHoistTab(QObject* tabSheet);
    void RefreshNavTrees();
    TOxNavNode* ShowItemInNavTree(const TOxRQId& itemId);
    TOxNavNode* ShowRelshipInNavTree(const TOxRQId& relshipId);
    // "Select Item Occurrence" for an item the tree reaches by several paths
    // (relationship RQIds from the top tree's root): the index of the path
    // the user chose, -1 when cancelled. Unset, the first path is taken.
    std::function<int(const TOxRQId& itemId, const QList<QList<TOxRQId>>& paths)> OnSelectItemPath;
    // The tree events; view is a registered tree view.
    void NavTreeChange(QObject* view, TOxNavNode* node);
    void NavTreeClick(QObject* view, TOxNavNode* nodeUnderCursor, Qt::KeyboardModifiers modifiers);
    void NavTreeDblClick(QObject* view, TOxNavNode* nodeUnderCursor, Qt::KeyboardModifiers modifiers);
    bool NavTreeExpanding(QObject* view, TOxNavNode* node);
    bool NavTreeCollapsing(QObject* view, TOxNavNode* node);
    // Enter: true when consumed.
    bool NavTreeKeyPress(QObject* view, int key, Qt::KeyboardModifiers modifiers);
    // The relationship of the last node clicked (the tree's root relationship
    // for empty space).
    TOxRQId LastClickedRelship;
    // Set by the full-expand command while it runs.
    bool FullExpanding = false;

    // ---- Opening ----
    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenCvItem(const std::shared_ptr<IOxCvItem>& item, TOxOpenLocation location = olocDefault,
        TOxOpenLocationModifier modifier = olmDefault, TOxOpenMode mode = omodDefault);
    void OpenItemByRQId(const TOxRQId& itemId, TOxOpenLocation location = olocDefault,
        TOxOpenLocationModifier modifier = olmDefault, TOxOpenMode mode = omodDefault);
    // "cv://" + entity id + "." + repository id; both ids must be GUIDs,
    // anything else does nothing.
    void OpenItemReferenceUrl(const QString& url, TOxOpenLocation location = olocDefault,
        TOxOpenLocationModifier modifier = olmDefault, TOxOpenMode mode = omodDefault);
    // The item RQId of an item URL, false when it names none.
    static bool ParseItemReferenceUrl(const QString& url, TOxRQId& itemId);
    bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanOpenCheckedOutFileInExtApp(QObject* target);
    void OpenCheckedOutFileInExtApp(QObject* target);
    bool CanShowInNavTree(QObject* target);
    void ShowInNavTree(QObject* target);
    bool CanRefresh(QObject* target) override;
    void Refresh(QObject* target) override;
    // The dialogs of "Attributes", "Attribute Sets", "Folder Watches" and
    // "Reference Formats" by the folder's entity id; unset, nothing shows.
    std::function<void(const QString& folderId, const std::shared_ptr<IOxCvRelationship>& relationship)>
        OnShowSystemFolderDialog;
    // The advanced search form for a saved search's place.
    std::function<void(const TOxRQId& relshipId)> OnOpenSearchItem;
    // "Advanced Search...": the advanced search form; unset, the command stays disabled.
    std::function<void()> OnAdvancedSearch;
    // "Manage Custom Attribute Sets..." and "Manage Custom Attributes..." for
    // the repository of the selection (the default one without).
    std::function<void(const QString& reposId)> OnManCAttribSets;
    std::function<void(const QString& reposId)> OnManCAttribTypes;
    // The properties of a disabled repository item, undoable as the
    // properties command makes them.
    std::function<void(const TOxRQId& relshipId)> OnEditRepositoryItemProperties;
    // Whether a list view is the "Search Result" list.
    std::function<bool(QObject* view)> OnIsSearchResultList;

    // ---- Commands ----
    bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run) override;
    bool CanCopyCvItemRefsToClipboard(QObject* target);
    void CopyCvItemRefsToClipboard(QObject* target);

    // ---- Properties, associations, locks and working files ----
    bool CanShowProperties(QObject* target) override;
    TOxCmdHUndoData* ShowProperties(QObject* target) override;
    void UndoPropertiesCmd(TOxCmdHUndoData& undoData) override;
    void RedoPropertiesCmd(TOxCmdHUndoData& undoData) override;
    // One relationship with a handler for its item's type gives undo data
    // holding the item's state before the edit; several, or items of mixed
    // types, run the plain dialog and clear the undo history.
    TOxCmdHUndoData* EditRelshipItemProperties(const TOxRQIdList& relshipIds);
    void UndoEditItemProperties(TOxCmdHUndoData& undoData);
    void RedoEditItemProperties(TOxCmdHUndoData& undoData);
    bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData) override;
    void SaveItemRedoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item) override;
    // An item other than those the running Properties command was opened for
    // whose read-only flag its dialog changed (read-only to subitems), with
    // the flag before: the command's undo puts it back. Outside the command
    // nothing is noted.
    void NoteReadOnlyChanged(const TOxRQId& itemId, bool before);
    bool CanNewAssociation(QObject* target);
    // A null target relationship asks the "New Association" dialog.
    TOxCmdHUndoData* NewAssociation(QObject* target, const TOxRQId& targetRelshipId = NullRQId);
    void UndoNewAssociation(TOxCmdHUndoData& undoData);
    void RedoNewAssociation(TOxCmdHUndoData& undoData);

    // False when the user stopped the run; the caller commits or discards.
    bool LockRelshipItems(const TOxRQIdList& relshipIds, bool checkOut);
    bool UnlockRelshipItems(const TOxRQIdList& relshipIds, bool checkIn, bool undoCheckOut);
    // Lock extension RQIds, grouped by repository in input order; the list
    // is emptied.
    bool UnlockOrCheckIn(TOxRQIdList& lockIds, bool checkIn, bool undoCheckOut);
    void GetContentToFiles(const TOxRQIdList& relshipIds, bool refreshOlder);
    // Each part one file name; false with the index of the first that is not.
    static bool CheckPathParts(const QStringList& parts, int& badIndex);
    void WriteContentToFile(const std::shared_ptr<IOxCvItem>& item, const QString& path);
    bool CanLockItems(QObject* target);
    bool CanUnlockItems(QObject* target);
    void LockItems(QObject* target);
    void UnlockItems(QObject* target);
    void Checkin(QObject* target);
    void Checkout(QObject* target);
    void UndoCheckout(QObject* target);
    void GetContent(QObject* target);
    bool CanBrowseCheckedOutAndGottenFiles(QObject* target);
    void BrowseCheckedOutAndGottenFiles(QObject* target);
    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;

    // The dialogs of these commands; unset, they count as cancelled.
    // "Properties" for the relationships (the item type picks the editor).
    std::function<bool(const TOxRQIdList& relshipIds, quint8 itemType)> OnShowPropertiesDialog;
    std::function<bool(const TOxRQId& fromItemId, const QString& fromCaption, TOxNewAssociationValues& values)>
        OnShowNewAssociationDialog;
    std::function<bool(const TOxRQId& associationId)> OnShowModifyAssociationDialog;
    // The associations selected in the association area (target: the
    // focused control), and the relationship that area shows.
    std::function<QList<TOxRQId>(QObject* target)> OnGetSelectedAssociations;
    std::function<TOxRQId()> OnGetShownRelship;
    // The selected rows of the locked-items pane when the target lies in it.
    std::function<bool(QObject* target, TOxRQIdList& lockIds)> OnGetSelectedLockRQIds;
    // The rights of the current user on an item; unset, the repository's
    // access controller answers (CheckItemAccessRight). Stands in for the
    // authentication server where none answers.
    std::function<bool(const std::shared_ptr<IOxCvItem>& item, quint32 rights)> OnCheckItemAccess;
    bool ItemAccess(const std::shared_ptr<IOxCvItem>& item, quint32 rights);
    // Commands that cannot be undone empty the undo history.
    static void ClearUndoHistory();
    // Re-index requests for the relationships (the command with its questions
    // and busy animation lives with the screen).
    std::function<void(const TOxRQIdList& relshipIds)> OnReindexItems;
    bool CanReindexItems(QObject* target);
    void ReindexItems(QObject* target);
    // The item-properties action's relationships (enabled while there are
    // some; emptied by every run) and the new-association action's other end
    // (null: the dialog asks; reset by every run).
    TOxRQIdList ItemPropertiesRQIds;
    TOxRQId NewAssnTargetRelshipRQId;

    // ---- Deleting and tree edits ----
    // The progress dialog a permanent delete runs under, as the handler
    // drives it.
    class IOxDeleteProgress {
    public:
        virtual ~IOxDeleteProgress() = default;
        virtual void SetCaption(const QString& caption) = 0;
        virtual int Position() const = 0;
        virtual void SetProgress(int position, int max) = 0;
        // Lets pending events through first.
        virtual bool IsCancelled() = 0;
    };
    // Deletes the places' items with everything they hold: into "Deleted
    // Items" when undoable (the undo data, owned by the caller, holds the trash
    // places), else for good under the progress dialog. ask: confirm first.
    // The change is committed before the handlers hear of it; false when
    // refused, cancelled or declined.
    bool DeleteTreeItems(const TOxRQIdList& relshipIds, bool undoable, TOxCmdHUndoData*& undoData, bool ask);
    bool CanDeleteSelection(QObject* target, bool undoable);
    bool DeleteSelection(QObject* target, bool undoable, TOxCmdHUndoData*& undoData);
    bool CanDelete(QObject* target) override;
    TOxCmdHUndoData* Delete(QObject* target) override;
    void UndoDeleteCmd(TOxCmdHUndoData& undoData) override;
    void RedoDeleteCmd(TOxCmdHUndoData& undoData) override;
    bool CanDeleteNoUndo(QObject* target) override;
    void DeleteNoUndo(QObject* target) override;
    static bool ConfirmDeleteItems(const TOxRQIdList& relshipIds);
    static bool ConfirmPermanentDeleteItems(int count);
    static bool ConfirmDeleteAssns(int count);
    static bool ConfirmPermanentDeleteAssns(int count);
    // Undo data of kind 1 keeps the deleted associations; the caller commits.
    bool DeleteAssociations(const QList<TOxRQId>& assnIds, bool undoable, TOxCmdHUndoData*& undoData);
    void UndoDeleteAssns(TOxCmdHUndoData& undoData);
    bool RedoDeleteAssns(TOxCmdHUndoData& undoData);
    bool QueryDeleteAllHandlers(const TOxRQIdList& itemIds, bool permanently);
    void NotifyItemsDeleted(const TOxRQIdList& itemIds, bool permanently);
    // Erases the trash places under the progress dialog and commits; false
    // when cancelled. The undo history is cleared either way.
    bool PermanentDelete(const TOxRQIdList& trashIds);
    void PermanentDeleteExecute(IOxDeleteProgress& progress);
    void ProgressCancel(bool& allow);
    bool IsDeleteCancelled() const { return FDeleteCancelled; }
    bool CanTrashEmpty(QObject* target);
    void TrashEmpty();
    bool CanTrashRestore(QObject* target);
    TOxCmdHUndoData* TrashRestore(QObject* target);
    void UndoTrashRestore(TOxCmdHUndoData& undoData);
    void RedoTrashRestore(TOxCmdHUndoData& undoData);
    bool CanNewFolder(QObject* target);
    TOxCmdHUndoData* NewFolder(QObject* target);
    bool CanNewRepository(QObject* target, bool server);
    TOxCmdHUndoData* NewRepository(QObject* target, bool server);
    void UndoNewRepository(TOxCmdHUndoData& undoData);
    void RedoNewRepository(TOxCmdHUndoData& undoData);
    // A local repository in the folder and its item under the parent (a
    // repository item's root); the new place, not committed.
    TOxRQId CreateLocalRepositoryItem(const TOxRQId& parentId, const QString& caption, const QString& folder);
    bool CanNewItemFromTemplate(QObject* target, const TOxRQId& templateId);
    TOxCmdHUndoData* NewItemFromTemplate(QObject* target, const TOxRQId& templateId);
    // Set only while a new item from a template is made.
    TOxRQId TemplateItemId;
    bool CanEditNodeName(QObject* target);
    void EditNodeName(QObject* target);
    // Renames the selected node to RenameText; a refusal resets RenameText to
    // the node's caption.
    TOxCmdHUndoData* Rename(QObject* target);
    void UndoRename(TOxCmdHUndoData& undoData);
    // The trimmed text of the node's in-place editor.
    QString RenameText;
    // What the window does for these commands; unset, the step is skipped
    // (no progress dialog: the delete runs plainly, never cancelled).
    std::function<void(const QString& caption, const std::function<void(IOxDeleteProgress&)>& execute,
        const std::function<void(bool& allow)>& cancel)>
        OnExecuteWithProgress;
    // Delete in the focused edit box (OnFocusedEditBox) goes to it.
    std::function<void(QObject* editBox)> OnSendDeleteKey;
    // True when the target lies in the trash pane's grid: its selected trash
    // places (last selected first) and whether a row is focused.
    std::function<bool(QObject* target, TOxRQIdList& trashIds, bool& focusedRow)> OnGetTrashSelection;
    std::function<bool()> OnTrashPaneActive;
    std::function<void()> OnReloadTrashPane;
    // The new repository dialogs for the parent item; the new place on OK.
    std::function<bool(const TOxRQId& parentId, TOxRQId& relshipId)> OnNewLocalRepositoryDialog;
    std::function<bool(const TOxRQId& parentId, TOxRQId& relshipId)> OnNewServerRepositoryDialog;

    // The forms the main window hands over; dropped when they go.
    QPointer<QObject> TrashGridPopup;
    QPointer<QObject> LockedItemsGridPopup;
    QPointer<QObject> SearchResultsPopup;
    QPointer<QObject> KeywordResultsPopup;
    QPointer<QObject> TrashPane;
    QPointer<QObject> LockedItemsPane;
    QPointer<QObject> SearchResultsList;
    QPointer<QObject> KeywordResultsList;
    QPointer<QObject> AdvancedSearchForm;

    // True while the program itself set the work-offline state on a network loss.
    bool OfflineSetByProgram = false;
    int TabMenuIndex = -1;

    // What the window does for the handler; unset, the step does nothing.
    // Page areas: multiple tab rows now, and setting them.
    std::function<bool()> OnGetMultipleTabRows;
    std::function<void(bool multiple)> OnSetMultipleTabRows;
    // Closes and frees the panes and lists the handler made.
    std::function<void()> OnReleasePanes;
    // Empties the tabbed-item list of every page control.
    std::function<void()> OnClearTabbedItems;
    // Browser page activation: address bar text, zoom button text, the
    // pop-up images of the status bar (-1 none).
    std::function<void(const QString& url)> OnSetAddressText;
    std::function<void(const QString& text)> OnSetOpticalZoomText;
    std::function<void(int popupsImage, int blockedImage)> OnSetPopupIndicators;
    // The target's selected navigation nodes (relationship RQIds, item RQIds).
    std::function<bool(QObject* target, QList<TOxRQId>& relships, QList<TOxRQId>& items, QList<quint8>& types)>
        OnGetSelectedNodes;
    bool MasterPopupsBlocked = true;

    // ---- Pasting, moving, copying and linking; manual order; order edits of the tree ----
    // Puts the items of the source relationships under the node's item (the
    // tree's root item for none) in a paste mode (OxPasteKind...). cutNodes:
    // the relationships of nodes cut to the clipboard; a move takes its
    // sources' nodes off the tree and out of the list. False when refused.
    bool PasteItems(const TOxRQIdList& sources, QList<TOxRQId>* cutNodes, bool startRename, bool makeVisible,
        TOxRQId& destinationItemId, TOxInterfaceList<IOxCvRelationship>* erased, TOxRQIdList* newRelships, quint8 mode,
        QObject* treeView, TOxNavNode* node);
    // Items dropped or pasted on a node; on "Deleted Items" they are deleted.
    // Null when refused; the caller commits (CommitPasteUpdates) or discards.
    TOxCmdHUndoData* PasteToNavNode(QObject* treeView, TOxNavNode* node, quint8 mode, quint32 itemTypes,
        QList<TOxRQId>* cutNodes, QObject* sourceControl, const TOxRQIdList& sources);
    // sourceControl: the tree the items come from (then draggedNodes and
    // draggedRelships are given), a page control, or null for outside data.
    bool CanDropOnNavNode(QObject* treeView, TOxNavNode* node, QObject* sourceControl, quint32 itemTypes, quint8 mode,
        const QList<TOxNavNode*>* draggedNodes, const TOxRQIdList* draggedRelships);
    // True when no source clashes with a caption under the destination.
    bool CheckPasteCaptions(
        const std::shared_ptr<IOxCvItem>& destination, const TOxRQIdList& sources, bool quiet, quint8 mode);
    // The attribute sets of the source repository (sorted ids, each once) and
    // their attributes, made in the destination repository under their
    // entity ids where missing, each set holding each attribute once.
    void CopyCAttribDefinitions(TOxInfoSvcs* destination, const QString& sourceReposId, const QStringList& setIds,
        QStringList& attributeIdsDone, QStringList& setIdsDone, TOxRQIdList* newRelships);
    void InheritAccessForPastedItems();
    // Commits the repositories that receive items first, then the others: a
    // later failure leaves a duplicate, never a lost item, and says so.
    void CommitPasteUpdates(const QStringList& receivingReposIds, const TOxRepositoryProgressEvent& progress = {});
    // The node's item (a repository item standing for its root) must allow
    // the right; raises item-not-found when the node names none.
    bool CheckNavNodeAccess(QObject* treeView, TOxNavNode* node, quint32 right, bool showMessage);
    bool CanPaste(QObject* target) override;
    TOxCmdHUndoData* Paste(QObject* target) override;
    void UndoPasteCmd(TOxCmdHUndoData& undoData) override;
    void RedoPasteCmd(TOxCmdHUndoData& undoData) override;
    // The places cut last; emptied by the next cut and by a paste that
    // moved them.
    QList<TOxRQId> CutRelshipIds;
    // Relationships to select after a paste or its undo.
    TOxRQIdList PasteSelection;
    void ApplyPasteSelection(QObject* treeView);

    TOxCmdHUndoData* MoveInSequence(QObject* treeView, bool later);
    void MoveSelectedLater(std::shared_ptr<IOxCvItem> parent, const TOxRQIdList& relshipIds);
    void MoveSelectedEarlier(std::shared_ptr<IOxCvItem> parent, const TOxRQIdList& relshipIds);
    // The nodes' relationships numbered by their order, from 1.
    static void RenumberSiblings(const QList<TOxNavNode*>& siblings);
    static void GetChildRelshipsBySeqNr(
        const std::shared_ptr<IOxCvItem>& item, TOxInterfaceList<IOxCvRelationship>& list);
    static int CompareSeqNr(const std::shared_ptr<IOxCvRelationship>& a, const std::shared_ptr<IOxCvRelationship>& b);
    void FixSeqNrAfterDragMove(TOxCmdHUndoData& undoData, bool redo);
    bool CanSortChildItems(QObject* target);
    TOxCmdHUndoData* SortChildItems(QObject* target, bool ascending);
    void UndoSortChildItems(TOxCmdHUndoData& undoData);
    void RedoSortChildItems(TOxCmdHUndoData& undoData) { UndoSortChildItems(undoData); }
    bool CanSeqNrInc(QObject* target);
    bool CanSeqNrDec(QObject* target);
    TOxCmdHUndoData* SeqNrInc(QObject* target);
    TOxCmdHUndoData* SeqNrDec(QObject* target);
    void UndoSeqNrInc(TOxCmdHUndoData& undoData);
    void RedoSeqNrInc(TOxCmdHUndoData& undoData);
    void UndoSeqNrDec(TOxCmdHUndoData& undoData);
    void RedoSeqNrDec(TOxCmdHUndoData& undoData);
    // Moves the node under the parent (null: the top level) to the index
    // among its children.
    TOxCmdHUndoData* DragMoveDrop(QObject* treeView, TOxNavNode* node, TOxNavNode* parentNode, int index);
    void UndoDragMoveDrop(TOxCmdHUndoData& undoData) { FixSeqNrAfterDragMove(undoData, false); }
    void RedoDragMoveDrop(TOxCmdHUndoData& undoData) { FixSeqNrAfterDragMove(undoData, true); }

    // ---- The command table: forwarding, edit boxes, clipboard, work
    // offline, tabs and zoom (OxUMainCmdHTable.cpp, OxUMainCmdHClipboard.cpp) ----
    // F1: the handler owning the target's form when that is another handler,
    // else null. F2: as F1, else the handler of the form in the main page
    // control's active tab, which becomes the target. F3: as F2, else the
    // document handler.
    TOxBaseCmdH* ForwardF1(QObject* target);
    TOxBaseCmdH* ForwardF2(QObject*& target);
    TOxBaseCmdH* ForwardF3(QObject*& target);
    bool CanOpenFile(QObject* target) override;
    void OpenFile(QObject* target) override;
    bool CanCloseView(QObject* target) override;
    void CloseView(QObject* target) override;
    bool CanSave(QObject* target) override;
    void Save(QObject* target) override;
    bool CanSaveAs(QObject* target) override;
    void SaveAs(QObject* target) override;
    bool CanPageSetup(QObject* target) override;
    void PageSetup(QObject* target) override;
    bool CanPrint(QObject* target) override;
    void Print(QObject* target) override;
    bool CanPrintPreview(QObject* target) override;
    void PrintPreview(QObject* target) override;
    bool CanSaveAttachments(QObject* target) override;
    void SaveAttachments(QObject* target) override;
    bool CanFindOnPage(QObject* target) override;
    void FindOnPage(QObject* target) override;
    bool CanInsertFiles(QObject* target) override;
    TOxCmdHUndoData* InsertFiles(QObject* target) override;
    bool CanAddKeyword(QObject* target) override;
    TOxCmdHUndoData* AddKeyword(QObject* target) override;
    bool UpdateTextZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteTextZoom(TOxMCAction* action, QObject* target) override;
    bool UpdateOpticalZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteOpticalZoom(TOxMCAction* action, QObject* target) override;
    void ExecuteOpticalZoomCustom(QObject* sender, QObject* target) override;
    bool UpdateEncoding(TOxMCAction* action, QObject* target) override;
    void ExecuteEncoding(TOxMCAction* action, QObject* target) override;
    bool CanFindNext(QObject* target);
    void FindNext(QObject* target);
    bool CanReplace(QObject* target);
    void Replace(QObject* target);
    bool CanCloseAll(QObject* target);
    void CloseAll(QObject* target);
    bool CanCloseOtherTabs(QObject* target);
    void CloseOtherTabs(QObject* target);
    // Enables the action and keeps its check mark with the work-offline
    // state, switching offline when the network goes (and back when it
    // returns) while "SetWinOfflineOnNWDisc" allows.
    bool UpdateWorkOffline(TOxMCAction* action);
    void WorkOffline();
    void ItemsDeleted(const TOxRQIdList& itemIds, bool permanently) override;
    bool FindTableCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run);
    // A command among the handler's Can and Do members by name; a Can that
    // raises answers false.
    struct TMemberCommand {
        const char* Name;
        bool (TOxMainCmdH::*Can)(QObject*);
        void (TOxMainCmdH::*Run)(QObject*);
    };
    bool FindMemberCommand(const QList<TMemberCommand>& entries, const QString& command,
        std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run);

    // The page area that holds a control: 0 main, 1 auxiliary, 2 hoists,
    // -1 none; with its tab count and active tab.
    struct TTabArea {
        int Area = -1;
        int Count = 0;
        int Active = -1;
    };
    std::function<bool(QObject* target, TTabArea& area)> OnGetTabArea;
    // Closes a tab of the area, asking its form first; false when the form
    // refused (a fixed page counts as closed).
    std::function<bool(int area, int index)> OnCloseAreaTab;
    // The commands a form of the main handler runs itself ("SelectAll",
    // "Cut", "Copy", "Print", "PrintPreview", "PageSetup", "SaveAs"): whether
    // the target's form has it enabled, and running it; false when the
    // target's form is none of them.
    std::function<bool(QObject* target, const QString& command, bool run, bool& enabled)> OnOwnFormCommand;
    // The focused edit box (the inner edit of a combo box, the address bar,
    // the search box; for paste also a floating browser's address edit),
    // null for none.
    enum TEditBoxCommand { ebSelectAll, ebCut, ebCopy, ebPaste };
    std::function<QObject*(QObject* target, bool forPaste)> OnFocusedEditBox;
    std::function<bool(QObject* box)> OnEditBoxHasSelection;
    std::function<void(QObject* box, TEditBoxCommand command)> OnEditBoxCommand;
    // Edit boxes: whether the target is one and the command is enabled, and
    // running it; false when no edit box has the focus.
    bool CanEditBoxCommand(QObject* target, TEditBoxCommand command, bool& enabled);
    bool RunEditBoxCommand(QObject* target, TEditBoxCommand command);
    // Cut and copy of tree nodes: "Cv Items", the item URLs as text, "Cv
    // Item Types" and "Preferred DropEffect" (2 cut, 5 copy); a cut draws
    // its nodes as cut and the next cut draws them plainly again.
    bool CanCutCopyNodes(QObject* target);
    void CutCopyNodes(QObject* target, bool cut);
    void ClearCutNodes();
    bool CanSelectAll(QObject* target) override;
    void SelectAll(QObject* target) override;
    bool CanCut(QObject* target) override;
    void Cut(QObject* target) override;
    bool CanCopy(QObject* target) override;
    void Copy(QObject* target) override;
    // Paste Special lists the clipboard's formats under the program's names
    // for them ("Links to Cv Items (multiparenting)" after "Cv Items" when
    // the drop effect allows links) and pastes the chosen one.
    struct TPasteSpecialInfo {
        quint16 Format = 0;
        bool Links = false;
        QString Name;
    };
    static QList<TPasteSpecialInfo> PasteSpecialEntries(const QMimeData* data);
    bool CanPasteSpecial(QObject* target) override;
    TOxCmdHUndoData* PasteSpecial(QObject* target) override;
    void UndoPasteSpecialCmd(TOxCmdHUndoData& undoData) override;
    void RedoPasteSpecialCmd(TOxCmdHUndoData& undoData) override;
    // Pastes "Cv Items" under the node (null: the tree's root) in the mode.
    TOxCmdHUndoData* PasteSpecialCvItems(
        QObject* view, TOxNavNode* node, quint8 mode, quint32 typeMask, const QList<TOxRQId>& relshipIds);
    // The dialog: the entries' names in, the chosen index out; false when
    // cancelled.
    std::function<bool(const QStringList& names, int& chosen)> OnShowPasteSpecialDialog;
    // The item-template, drag-move-drop and new-association actions put
    // their input here while their command runs.
    TOxRQId NewItemTemplateRQId;
    TOxNavNode* DragMoveDropNode = nullptr;
    TOxNavNode* DragMoveDropParentNode = nullptr;
    int DragMoveDropIndex = 0;

private:
    bool FindOrderCommand(const QString& command, TOxOwnUndoableCommand& found);
    TOxCmdHUndoData* SequenceCommand(QObject* target, bool later);
    void ReplaySequence(TOxCmdHUndoData& undoData, bool later, bool undo);
    void ReplayPaste(TOxCmdHUndoData& undoData, bool undo);
    // Puts the erased places back and erases the new ones, then commits.
    void ReversePasteMove(TOxCmdHUndoData& undoData);
    TOxCmdHUndoData* DeleteOnDrop(QList<TOxRQId>* cutNodes, const TOxRQIdList& sources, quint8 mode);
    TOxNavNode* SingleOrNoSelectedNode(QObject* target, bool& usable);
    TOxCmdHUndoData* PasteOutsideData(QObject* target, TOxNavNode* node, const QMimeData* data);
    // Items copied into a server repository whose access is rebuilt after the paste.
    TOxRQIdList FPendingAccessInheritance;

    // The record of a registered tree view, null for any other object.
    static TOxNavTreeRec* NavTreeRecOfView(QObject* view);
    qintptr WndProc(int message, quintptr wParam, qintptr lParam);
    void ShowRelshipMessage(QObject* treeView, TOxRQId* relshipId, bool rename);
    // A node waiting for its decoration, found again by its relationship
    // under its parent's place, so that a node freed meanwhile is never touched.
    struct TNavDecoration {
        TOxNavTreeModel* Model = nullptr;
        // Used as it stands while the model has freed no node since.
        TOxNavNode* Node = nullptr;
        quint64 NodesFreed = 0;
        TOxRQId Relship;
        TOxRQId ParentRelship;
        bool TopLevel = false;
    };
    void RefreshNavNodeState(const TNavDecoration& decoration);
    void StopViewing(const TOxRQId& itemId, bool report);
    void StartViewing(const TOxRQId& itemId);
    bool Cached(bool& value, qint64& stamp, qint64 period, const std::function<bool()>& ask);
    TOxNavTreeRec* TopTree() const;
    TOxNavNode* ShowPathInTopTree(const QList<QList<TOxRQId>>& paths, const TOxRQId& itemId);
    void RefreshNavTree(int index);
    void OpenListPane(int pane, const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location);
    void OpenRepositoryNode(
        const std::shared_ptr<IOxCvRelationship>& relationship, const std::shared_ptr<IOxCvItem>& item);
    void ShowFolderInNavTree(const TOxRQId& relshipId);
    bool SelectionItem(QObject* target, TOxRQId& itemId, TOxRQId& relshipId);
    std::shared_ptr<IOxCvItem> CheckedOutFileItem(QObject* target, QString& path);
    QString SettingValue(const QString& name) const;
    void RunFinalizeStep(const char* name, const std::function<void()>& step);
    void RepositoryItemEdited(const std::shared_ptr<IOxCvItem>& item, bool server);
    // Working parts of the lock and content commands.
    struct TLockRun;
    bool LockOrCheckOutItem(TLockRun& run, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item, bool recursive);
    bool CollectUserLocks(TLockRun& run, const std::shared_ptr<IOxCvItem>& item, bool recursive, TOxRQIdList& locks);
    bool UnlockGroup(
        const QString& reposId, const QStringList& lockIds, bool checkIn, bool undoCheckOut, quint8& flags);
    bool GetContentToFile(const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item, bool recursive, bool refreshOlder, quint8& flags);
    void SwapItemProperties(TOxCmdHUndoData& undoData, bool undo);
    // Null while no Properties command runs.
    std::shared_ptr<QList<std::pair<TOxRQId, bool>>> FReadOnlyNotes;
    bool SelectedRelships(QObject* target, TOxRQIdList& relshipIds);
    bool SelectionWithoutSystemItems(QObject* target);
    bool FindLockCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run);

    bool FindTreeEditCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run);
    bool FindTreeEditUndoableCommand(const QString& command, TOxOwnUndoableCommand& found);
    // The destination of the creating commands: the only selected node's item
    // or the tree's root item; null when none or several are selected.
    std::shared_ptr<IOxCvItem> NewItemDestination(QObject* target, TOxNavTreeRec*& rec);
    bool FDeleteCancelled = false;
    bool FDeleteFailed = false;
    IOxDeleteProgress* FActiveProgress = nullptr;
    std::unique_ptr<TOxRQIdList> FPermanentDeleteList;
    QTimer FHoverTimer;
    int FHoverState = 0;
    QPointer<QObject> FHoveredView;
    TOxRQId FHoveredRelship;
    std::unique_ptr<IOxCmdHViews> FViews;
    std::unique_ptr<TOxMessageWindow> FWindow;
    // Taken from the front a batch at a time: a queue, since a big folder
    // queues tens of thousands, in blocks from the pool.
    std::deque<TNavDecoration, TOxPoolAllocator<TNavDecoration>> FDeferredTreeActions;
    TOxRQId FViewedDocItem;
    std::unique_ptr<TOxInactivityAlerter> FInactivity;
    TOxTimerTrigger* FViewTrigger = nullptr;
    unsigned FViewIdleTime = 300000;
    QElapsedTimer FClock;
    bool FClipboardText = false;
    qint64 FClipboardStamp = -1;
    bool FOffline = false;
    qint64 FOfflineStamp = -1;
    bool FNetwork = false;
    qint64 FNetworkStamp = -1;
    bool FClosingQuery = false;
    int FBrowserTextZoom = 2;
    TOxCvRepositoriesController* FController = nullptr;
    std::function<void(const QString&, quint8, int)> FPreviousStateHandler;

    // ---- Drag and drop: items dragged out, outside data dropped or pasted,
    // drops on the trees (OxUMainCmdHDrops*.cpp) ----
public:
    static bool IsAcceptedDropFormat(quint16 format);
    static bool HasAcceptedDropFormat(const QMimeData* data);
    // Copy 1 gives copy, move 2 move, link 4 link, anything else copy.
    static quint8 DropEffectToPasteMode(quint32 effect);
    // The drag-out data of the nodes: references, URLs as text and one
    // shortcut file per node, rendered when asked.
    void FillDragDataObject(TOxDataObject* data, const QList<TOxNavNode*>& nodes);
    // Items from the data under the node (null: the tree's root), trying its
    // formats in the program's order; the caller commits or discards.
    TOxCmdHUndoData* DoDropPasteData(QObject* treeView, TOxNavNode* node, quint8 mode,
        const QList<TOxNavNode*>* draggedNodes, QObject* sourceTree, const QMimeData* data);
    TOxCmdHUndoData* CreateItemsFromFileContents(QObject* treeView, TOxNavNode* node, const QMimeData* data, bool wide,
        const QByteArray& descriptor, const QStringList& names);
    bool DoDropPasteDataToAssnList(const QMimeData* data, TOxCmdHUndoData*& undoData);
    bool CreateAssociations(const TOxRQId& sourceRelshipId, const TOxRQIdList& targets, TOxCmdHUndoData* holder,
        const QString& description, quint8 lineType, quint8 direction, qint32 strength, const QString& caption);
    // The creators of items from outside data; the least ones until set.
    void SetDropCreators(std::shared_ptr<IOxDropItemCreators> creators);
    IOxDropItemCreators& DropCreators();
    // The "Reference or Content" dialog for dropped files; unset, a reference.
    std::function<bool(TOxRefOrContentChoice& choice)> OnShowRefOrContentDialog;
    // The active browser page's selected HTML and its address; false when
    // there is no page or nothing is selected.
    std::function<bool(QString& html, QString& url)> OnGetBrowserSelection;
    // Whether a drag comes from the active browser page's text selection.
    std::function<bool(const QMimeData* data, QObject* source)> OnIsBrowserTextDrag;
    bool IsBrowserTextDrag(const QMimeData* data, QObject* source);
    // Files the active browser page under the parent item in a filing mode
    // (0 reference, 1 copy, 2 ask); the new holding relationship.
    std::function<TOxRQId(const std::shared_ptr<IOxCvItem>& parent, int mode)> OnDropBrowserContent;

    // The drops on a tree: the data dropped (the drop's own paste mode and
    // source), and a browser tab dropped (ctrlAtDragOver: the copy cursor
    // showed). Each commits or discards and answers the undo data.
    TOxCmdHUndoData* TopTreeDropTargetDrop(
        QObject* treeView, TOxNavNode* node, quint32 effect, const QMimeData* data, QObject* dragSource);
    TOxCmdHUndoData* NavTreeDragDrop(
        QObject* treeView, TOxNavNode* node, bool ctrlAtDragOver, Qt::KeyboardModifiers modifiers);
    // The running tree drag: set while a node drag of this program runs.
    QPointer<QObject> DragSourceTree;
    QList<TOxNavNode*> DraggedNodes;
    TOxRQIdList DraggedRelships;
    quint32 DraggedItemTypes = 0;
    // The page control (0 main, 1 auxiliary) whose tab is being dropped on
    // a tree; -1 when none.
    int DroppedTabControl = -1;
    // Starts a drag of the tree's selection (not with a system item); the
    // window's drag runs the data object and answers the effect.
    bool CanStartNavTreeDrag(QObject* treeView);
    std::function<quint32(QObject* treeView, TOxDataObject* data)> OnRunDrag;
    bool NavTreeStartDrag(QObject* treeView);
    void ClearDragState();
    // A drop's undo data becomes an entry of the paste command, captioned
    // "Copy" for anything but a move.
    void AddDropUndoEntry(TOxCmdHUndoData* undoData);
    // A node dragged to a position runs the drag-move-drop command, undoable.
    bool RunDragMoveDrop(QObject* treeView, TOxNavNode* node, TOxNavNode* parentNode, int index);

private:
    TOxRQId RunDropCreator(QObject* treeView, TOxNavNode* node,
        const std::function<TOxRQId(const std::shared_ptr<IOxCvItem>& parent)>& create);
    TOxCmdHUndoData* ImportDroppedFiles(QObject* treeView, TOxNavNode* node, const QStringList& files);
    TOxCmdHUndoData* FinishDrop(const std::function<TOxCmdHUndoData*()>& drop);
    void ShowCreatedInTree(
        QObject* treeView, TOxNavNode* node, const TOxRQId& destinationId, const TOxRQIdList& created);
    std::shared_ptr<IOxCvItem> DropDestination(QObject* treeView, TOxNavNode* node);
    std::shared_ptr<IOxDropItemCreators> FDropCreators;
    QPointer<TOxMCUndoableAction> FDropUndoAction;
    QPointer<TOxMCUndoableAction> FDragMoveDropAction;

    // ---- Association views, tab sheets and the custom-attribute report ----
public:
    // One association of the shown item as the association list and grid
    // show it; the other item is the association's to-item when outgoing.
    struct TAssnViewRow {
        TOxRQId AssnRQId;
        TOxRQId ItemRQId;
        bool Outgoing = false;
        int DirectionImage = 0;
        QString ItemCaption;
        quint8 ItemType = 0;
        qint32 ItemImageIndex = -1;
        qint32 Strength = 0;
        QString Caption;
        // Null when the other item has none.
        QDateTime Date;
        QString Author;
        QString Container;
    };
    // The associated items of the relationship's item in the association
    // list and grid; the null RQId or a missing relationship empties them.
    void LoadAssociationList(const TOxRQId& relshipId);
    TOxRQId CurAssnRelship() const { return FCurAssnRelship; }
    TOxRQId CurAssnItem() const { return FCurAssnItem; }
    // The associations of one direction; an entry that fails is skipped.
    QList<TAssnViewRow> FillAssociationViews(IOxCvItem& item, bool outgoing);
    // The arrow image of an association's direction as seen from the shown item.
    static int AssnDirectionImage(quint8 direction, bool outgoing);
    // A click opens only with "SingleClickOpen" and none of Alt, Ctrl and
    // Shift; both open in the auxiliary area (Ctrl: a new tab). Errors are
    // shown, nothing opens.
    void AssnListClick(const TOxRQId& assnId, bool outgoing, Qt::KeyboardModifiers modifiers);
    void AssnListDblClick(const TOxRQId& assnId, bool outgoing, Qt::KeyboardModifiers modifiers);

    // Closes the page of a tab. closed comes in true and goes out false when
    // the docked form refused; with ask false the form is not asked. Never
    // raises; a close asked for while one runs does nothing.
    void CloseTabSheet(QObject* sheet, bool ask, bool& closed);
    // Closes the tabs of a page control (0 main, 1 auxiliary) from the last
    // to the first, keep excepted, asking each form; false at the first
    // refusal, the tabs before it staying open.
    bool CloseTabSheets(int control, QObject* keep = nullptr);
    // Every tab caption again by "MaxTabCaptionLength".
    void RefreshTabCaptions();
    // The tabs that show the item (or the place) take its new caption.
    void RetitleTabsOf(const TOxRQId& relshipId, const TOxRQId& itemId, const QString& caption);
    bool IsClosingTabSheet() const { return FClosingTabSheet; }

    // Builds the report of the sets (relationship entity ids in the
    // repository) under the "Generating Report" progress and shows it in the
    // given report form, else in a new one.
    void RunCAttribReport(
        const QString& title, const QString& reposId, const QStringList& setRelshipIds, QObject* reportForm = nullptr);
    // The progress callback of the report run.
    void CAttribReportExecute(IOxReportProgress& progress);
    // "Report Custom Attribute Values": the sets chosen in the "Select
    // Custom Attribute Set" dialog, then their report.
    bool CanReportItemsByCAttribSet(QObject* target);
    void ReportItemsByCAttribSet(QObject* target);

    // What the window does for these; unset, the step does nothing.
    std::function<void(const QString& caption, const QList<TAssnViewRow>& rows)> OnShowAssociations;
    // Whether the split view's title shows the association page, and setting it.
    std::function<bool()> OnIsAssnPageShown;
    std::function<void(const QString& title)> OnSetSplitViewTitle;
    std::function<TOxPageControlInfoList*()> OnGetPageControls;
    // The form's own close question, and closing it.
    std::function<bool(QObject* form)> OnFormCloseQuery;
    std::function<void(QObject* form)> OnCloseForm;
    std::function<void()> OnRequestToolbarUpdate;
    // Runs the callback under a progress form; false when it was cancelled.
    std::function<bool(const QString& caption, const std::function<void(IOxReportProgress&)>& execute)>
        OnRunWithProgress;
    // Shows the built report in the form (null: a new one, docked by
    // "ListOpenLocation"); answers the form.
    std::function<QObject*(QObject* reportForm, const QString& title, TOxCAttribReport& report)> OnShowCAttribReport;
    // The "Select Custom Attribute Set" dialog: the repository and the sets'
    // places in (to preselect) and out; false when cancelled.
    std::function<bool(QString& reposId, QStringList& setRelshipIds)> OnSelectCAttribSets;

private:
    TOxRQId FCurAssnRelship;
    TOxRQId FCurAssnItem;
    bool FClosingTabSheet = false;
    QString FReportTitle;
    QString FReportReposId;
    QStringList FReportSets;
    QPointer<QObject> FReportForm;
};
