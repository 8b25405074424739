#pragma once

#include "OxUBaseCmdH.h"
#include "OxUShellServices.h"

#include <QPointer>
#include <QTimer>

#include <functional>

class TOxCvRepositoriesController;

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

private:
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
    bool SelectedRelships(QObject* target, TOxRQIdList& relshipIds);
    bool SelectionWithoutSystemItems(QObject* target);
    bool FindLockCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run);

    QTimer FHoverTimer;
    bool FClosingQuery = false;
    int FBrowserTextZoom = 2;
    TOxCvRepositoriesController* FController = nullptr;
    std::function<void(const QString&, quint8, int)> FPreviousStateHandler;
};
