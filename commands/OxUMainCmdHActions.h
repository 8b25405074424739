#pragma once

#include "OxCvInclude.h"
#include "OxUCmdHActionHandler.h"
#include "OxUMCActions.h"

#include <QPointer>
#include <QString>

class TOxMainCmdH;
struct TOxMainActionDef;
struct TOxNavNode;

// The main handler's plain commands, in their order.
enum TOxMainCmdHActionType : quint8 {
    mcaOpen,
    mcaOpenMainDisplay,
    mcaOpenAuxDisplay,
    mcaOpenMainNewTab,
    mcaOpenFloatingWin,
    mcaOpenExternal,
    mcaOpenEditMain,
    mcaOpenEditAux,
    mcaOpenEditFloating,
    mcaOpenCheckedOutFileInExtApp,
    mcaOpenFile,
    mcaSave,
    mcaSaveAs,
    mcaClose,
    mcaCloseAll,
    mcaCloseOtherTabs,
    mcaTrashEmpty,
    mcaCut,
    mcaCopy,
    mcaDeleteNoUndo,
    mcaSaveAttachments,
    mcaSelectAll,
    mcaPageSetup,
    mcaPrint,
    mcaPrintPreview,
    mcaEditNodeName,
    mcaShowInNavTree,
    mcaRefresh,
    mcaFindOnPage,
    mcaFindNext,
    mcaReplace,
    mcaTextZoom,
    mcaOpticalZoom,
    mcaEncoding,
    mcaHoist,
    mcaFullCollapse,
    mcaFullExpand,
    mcaPredItem,
    mcaSuccItem,
    mcaManCAttribSets,
    mcaManCAttribTypes,
    mcaLockItems,
    mcaUnlockItems,
    mcaCheckin,
    mcaCheckout,
    mcaUndoCheckout,
    mcaGetContent,
    mcaBrowseCheckedOutAndGottenFiles,
    mcaWorkOffline,
    mcaCopyCvItemRefsToClipboard,
    mcaReindexItems,
    mcaAdvSearch,
    mcaReportItemsByCAttribSet,
};
constexpr int OxMainCmdHActionTypeCount = mcaReportItemsByCAttribSet + 1;

// The main handler's undoable commands, in their order.
enum TOxMainCmdHUndoableActionType : quint8 {
    mcuaNewFolder,
    mcuaNewNote,
    mcuaNewTask,
    mcuaProperties,
    mcuaPaste,
    mcuaPasteSpecial,
    mcuaDelete,
    mcuaInsertFiles,
    mcuaTrashRestore,
    mcuaRename,
    mcuaSortChildItemsByCaptionAsc,
    mcuaSortChildItemsByCaptionDesc,
    mcuaSeqNrInc,
    mcuaSeqNrDec,
    mcuaNewLocalRepository,
    mcuaNewServerRepository,
    mcuaAddKeyword,
};
constexpr int OxMainCmdHUndoableActionTypeCount = mcuaAddKeyword + 1;

// The names of the values ("mcaCut"), as the action table names them.
QString OxMainCmdHActionTypeName(TOxMainCmdHActionType type);
QString OxMainCmdHUndoableActionTypeName(TOxMainCmdHUndoableActionType type);

// The main handler's actions: each asks the one main handler (disabled while
// there is none), takes its caption id from its command, and on a failed
// command discards the pending updates and reports; a failed update only
// disables.
class TOxMainCmdHBaseAction : public TOxMCAction {
    Q_OBJECT

public:
    // Null: the process's main handler.
    explicit TOxMainCmdHBaseAction(QObject* owner = nullptr, TOxMainCmdH* handler = nullptr);
    // Null once the handler is gone.
    TOxMainCmdH* Handler() const { return FHandler.data(); }

private:
    QPointer<TOxMainCmdH> FHandler;
};

class TOxMainCmdHBaseUndoableAction : public TOxMCUndoableAction {
    Q_OBJECT

public:
    // Null: the process's main handler.
    explicit TOxMainCmdHBaseUndoableAction(QObject* owner = nullptr, TOxMainCmdH* handler = nullptr);
    TOxMainCmdH* Handler() const { return FHandler.data(); }

protected:
    // The command of the handler by its name in the table; false without one.
    bool FindCommand(const QString& name, TOxMainCmdH*& handler, TOxHandlerCommand& command) const;
    // Runs the command and turns its undo data into an undo entry; a failure
    // drops the data and is reported.
    void RunUndoable(const QString& name, QObject* target);
    void Replay(const QString& name, TOxBasicUndoAction* entry, bool undo);
    void UpdateFromCommand(const QString& name, QObject* target);

private:
    QPointer<TOxMainCmdH> FHandler;
};

class TOxMainCmdHAction : public TOxMainCmdHBaseAction {
    Q_OBJECT

public:
    TOxMainCmdHAction(TOxMainCmdHActionType type, QObject* owner = nullptr, TOxMainCmdH* handler = nullptr);
    TOxMainCmdHActionType ActionType;
    int GetCaptionId() const override;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
};

class TOxMainCmdHUndoableAction : public TOxMainCmdHBaseUndoableAction {
    Q_OBJECT

public:
    TOxMainCmdHUndoableAction(
        TOxMainCmdHUndoableActionType type, QObject* owner = nullptr, TOxMainCmdH* handler = nullptr);
    TOxMainCmdHUndoableActionType ActionType;
    int GetCaptionId() const override;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
};

// The commands that need more than a target. Their callers set the fields
// right before the action updates or runs; the handler reads them from its
// own fields of the same meaning while the command runs.
class TOxMainCmdHNewItemFromTemplateAction : public TOxMainCmdHBaseUndoableAction, public IOxItemCarryingAction {
    Q_OBJECT

public:
    using TOxMainCmdHBaseUndoableAction::TOxMainCmdHBaseUndoableAction;
    TOxRQId TemplateRQId;
    void SetActionItemId(const TOxRQId& itemId) override { TemplateRQId = itemId; }
    int GetCaptionId() const override;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
};

class TOxMainCmdHDragMoveDropAction : public TOxMainCmdHBaseUndoableAction {
    Q_OBJECT

public:
    using TOxMainCmdHBaseUndoableAction::TOxMainCmdHBaseUndoableAction;
    QPointer<QObject> TreeView;
    TOxNavNode* Node = nullptr;
    int Index = 0;
    TOxNavNode* ParentNode = nullptr;
    int GetCaptionId() const override;

protected:
    // Enabled exactly while a tree is set.
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
};

class TOxMainCmdHNewAssnAction : public TOxMainCmdHBaseUndoableAction {
    Q_OBJECT

public:
    using TOxMainCmdHBaseUndoableAction::TOxMainCmdHBaseUndoableAction;
    // Null: the user picks the other end in the dialog.
    TOxRQId TargetRelshipRQId;
    int GetCaptionId() const override;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
};

// Also the target of the undo entries of property edits made outside it
// (dialogs and panes), which the data module finds under
// OxItemPropertiesActionName.
class TOxMainCmdHItemPropertiesAction : public TOxMainCmdHBaseUndoableAction {
    Q_OBJECT

public:
    explicit TOxMainCmdHItemPropertiesAction(QObject* owner = nullptr, TOxMainCmdH* handler = nullptr);
    // The relationships whose items are edited; emptied by every run, also
    // a failed one.
    TOxRQIdList RQIds;
    int GetCaptionId() const override;

protected:
    void DoUpdate(QObject* target) override;
    void DoExecute(QObject* target) override;
    void DoUndo(TOxBasicUndoAction* entry) override;
    void DoRedo(TOxBasicUndoAction* entry) override;
};

// The data module's control name of the main window's item-properties action.
inline const QString OxItemPropertiesActionName = QStringLiteral("ItemPropertiesAction");

// The command action of a main handler's row of the action table; null for
// a row of another class or a handler that is no main handler.
TOxMCAction* OxNewMainCmdHAction(const TOxMainActionDef& action, QObject* owner, TOxBaseCmdH* handler);
