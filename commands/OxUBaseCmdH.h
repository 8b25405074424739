#pragma once

#include "OxCvInclude.h"
#include "OxMainActionTable.h"
#include "OxStreams.h"
#include "OxStringList.h"
#include "OxUKeywordIndexNode.h"
#include "OxUndoRedo.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class IOxCvItem;
class IOxCvRelationship;
class TOxBaseCmdH;
class TOxMCAction;

// Paste modes in undo data.
constexpr quint8 OxPasteKindMove = 0;
constexpr quint8 OxPasteKindCopy = 1;
constexpr quint8 OxPasteKindFromOutside = 2;
constexpr quint8 OxPasteKindLink = 3;

// The undo data of one command; the undo entry owns it. A handler handed
// undo data that another handler made passes the undo or redo on to it.
class TOxCmdHUndoData : public TOxUndoData {
public:
    TOxCmdHUndoData() = default;
    ~TOxCmdHUndoData() override;

    // The one item, relationship or association the command changed.
    TOxRQId RQId;
    // The relationships made, moved or deleted; null where there are none
    // (a failed undo or redo leaves it null, so the entry does nothing again).
    std::unique_ptr<TOxRQIdList> RQIds;
    quint8 Kind = 0;
    quint8 ItemType = 0;
    qint32 SeqNr = 0;
    qint16 SortStyle = 0;
    // A second object of the command (a second RQId list, saved attribute values).
    std::shared_ptr<void> AuxObject;
    std::shared_ptr<QMimeData> DataObject;
    QString Caption;
    std::unique_ptr<TOxMemoryStream> StateStream;
    std::shared_ptr<void> CAttribValues;
    std::unique_ptr<TOxMemoryStream> ExtraStream;
    std::unique_ptr<TOxKeywordIndexNode> KeywordNode;
    quint8 PasteKind = OxPasteKindMove;
    qint32 UndoContext = 0;
    QPointer<TOxBaseCmdH> OwnerCmdH;
};

// An undoable command of a handler beyond the common ones.
struct TOxOwnUndoableCommand {
    std::function<bool(QObject* target)> Can;
    std::function<TOxCmdHUndoData*(QObject* target)> Run;
    std::function<void(TOxCmdHUndoData& undoData)> Undo;
    std::function<void(TOxCmdHUndoData& undoData)> Redo;
};

// The common base of the command handlers: a Can and a Do operation per
// command (the base offers none), the handler's settings in the user settings
// store, and the delete-to-trash and restore machinery every handler uses to
// delete items and to undo and redo creations and deletions. Handlers run on
// the UI thread and work in the main repositories context.
class TOxBaseCmdH : public QObject {
    Q_OBJECT

public:
    explicit TOxBaseCmdH(QObject* owner = nullptr);
    ~TOxBaseCmdH() override;

    // The main window's actions this handler answers (ahMainCmdH, ...); -1
    // for none. Initialize puts the handler behind them, Finalize takes it off.
    virtual int GetActionHandlerKind() const { return -1; }
    // The settings key of the class; each handler class answers its own.
    virtual QString GetCmdHName() const { return QStringLiteral("OverrideThis"); }
    // Joins the data module's list of handlers, then reads the settings.
    virtual void Initialize();
    // Leaves the list, then writes the settings.
    virtual void Finalize();
    virtual void InitializeViews() { }
    virtual void RefreshState() { }
    // Adds the class's name=value defaults.
    virtual void SetDefaultSettings(TOxStringList& defaults) const { Q_UNUSED(defaults); }
    virtual bool CloseQuery() { return true; }
    virtual void MeasureUnitsChanged() { }

    virtual bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode);
    virtual void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode);
    // Looks the relationship up in the main context; nothing when it is gone.
    virtual void OpenItemById(
        const TOxRQId& relshipId, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode);
    virtual bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData);
    virtual void SaveItemUndoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item);
    virtual void SaveItemRedoState(TOxCmdHUndoData& undoData, const std::shared_ptr<IOxCvRelationship>& relationship,
        const std::shared_ptr<IOxCvItem>& item);
    // False refuses the deletion.
    virtual bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently);
    virtual void ItemsDeleted(const TOxRQIdList& itemIds, bool permanently);

    virtual bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode);
    virtual void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode);
    virtual bool CanOpenFile(QObject* target);
    virtual void OpenFile(QObject* target);
    virtual bool CanCloseView(QObject* target);
    virtual void CloseView(QObject* target);
    virtual bool CanSave(QObject* target);
    virtual void Save(QObject* target);
    virtual bool CanSaveAs(QObject* target);
    virtual void SaveAs(QObject* target);
    virtual bool CanPageSetup(QObject* target);
    virtual void PageSetup(QObject* target);
    virtual bool CanPrint(QObject* target);
    virtual void Print(QObject* target);
    virtual bool CanPrintPreview(QObject* target);
    virtual void PrintPreview(QObject* target);
    virtual bool CanShowProperties(QObject* target);
    virtual TOxCmdHUndoData* ShowProperties(QObject* target);
    virtual void UndoPropertiesCmd(TOxCmdHUndoData& undoData);
    virtual void RedoPropertiesCmd(TOxCmdHUndoData& undoData);
    virtual bool CanSelectAll(QObject* target);
    virtual void SelectAll(QObject* target);
    virtual bool CanCut(QObject* target);
    virtual void Cut(QObject* target);
    virtual bool CanCopy(QObject* target);
    virtual void Copy(QObject* target);
    virtual bool CanPaste(QObject* target);
    virtual TOxCmdHUndoData* Paste(QObject* target);
    virtual void UndoPasteCmd(TOxCmdHUndoData& undoData);
    virtual void RedoPasteCmd(TOxCmdHUndoData& undoData);
    virtual bool CanPasteSpecial(QObject* target);
    virtual TOxCmdHUndoData* PasteSpecial(QObject* target);
    virtual void UndoPasteSpecialCmd(TOxCmdHUndoData& undoData);
    virtual void RedoPasteSpecialCmd(TOxCmdHUndoData& undoData);
    virtual bool CanDelete(QObject* target);
    virtual TOxCmdHUndoData* Delete(QObject* target);
    virtual void UndoDeleteCmd(TOxCmdHUndoData& undoData);
    virtual void RedoDeleteCmd(TOxCmdHUndoData& undoData);
    virtual bool CanDeleteNoUndo(QObject* target);
    virtual void DeleteNoUndo(QObject* target);
    virtual bool CanInsertFiles(QObject* target);
    virtual TOxCmdHUndoData* InsertFiles(QObject* target);
    virtual void UndoInsertFilesCmd(TOxCmdHUndoData& undoData);
    virtual void RedoInsertFilesCmd(TOxCmdHUndoData& undoData);
    virtual bool CanSaveAttachments(QObject* target);
    virtual void SaveAttachments(QObject* target);
    virtual bool CanRefresh(QObject* target);
    virtual void Refresh(QObject* target);
    virtual bool CanFindOnPage(QObject* target);
    virtual void FindOnPage(QObject* target);
    virtual bool CanAddKeyword(QObject* target);
    virtual TOxCmdHUndoData* AddKeyword(QObject* target);
    virtual void UndoAddKeywordCmd(TOxCmdHUndoData& undoData);
    virtual void RedoAddKeywordCmd(TOxCmdHUndoData& undoData);
    // The zoom and encoding updates disable the action they are given and
    // answer its state.
    virtual bool UpdateTextZoom(TOxMCAction* action, QObject* target);
    virtual void ExecuteTextZoom(TOxMCAction* action, QObject* target);
    virtual bool UpdateOpticalZoom(TOxMCAction* action, QObject* target);
    virtual void ExecuteOpticalZoom(TOxMCAction* action, QObject* target);
    virtual void ExecuteOpticalZoomCustom(QObject* sender, QObject* target);
    virtual bool UpdateEncoding(TOxMCAction* action, QObject* target);
    virtual void ExecuteEncoding(TOxMCAction* action, QObject* target);

    // A command of the handler beyond the common ones, by its name in the
    // action table ("mcaCopyCvItemRefsToClipboard" names
    // "CopyCvItemRefsToClipboard"): its Can and Do pair; false for none.
    virtual bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run)
    {
        Q_UNUSED(command);
        Q_UNUSED(can);
        Q_UNUSED(run);
        return false;
    }
    // Whether such a command shows checked for the target (a toggle showing
    // its state); unchecked unless the handler says otherwise.
    virtual bool IsOwnCommandChecked(const QString& command, QObject* target)
    {
        Q_UNUSED(command);
        Q_UNUSED(target);
        return false;
    }

    // The same for an undoable command; an action without an operation code
    // is named by its class ("TOxMainCmdHNewAssnAction").
    virtual bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found)
    {
        Q_UNUSED(command);
        Q_UNUSED(found);
        return false;
    }

    void SaveSettings();
    // The control itself when it is a window, else the window that holds it.
    static QObject* GetOwnerForm(QObject* control);
    static void ShowItemNotFoundMessage();

    // Puts a trash relationship under "Deleted Items" in place of each
    // relationship (skipping those not found); items of other repositories are
    // first copied into the default one under their entity ids. The trash
    // relationships' RQIds go to output. Nothing is committed. Code 107 when
    // "Deleted Items" cannot be found.
    void MoveItemsToTrash(const TOxRQIdList& relshipIds, TOxRQIdList* output);
    // Puts each trashed item back under its former parent with its former
    // relationship id. An item whose parent is gone stays in "Deleted Items";
    // their captions go to notRestored (the user is told when it is null).
    void RestoreItemsFromTrash(const TOxRQIdList& trashIds, TOxRQIdList* output, QStringList* notRestored = nullptr);
    // The undo-data forms: each replaces RQIds with what the next step needs.
    void RedoDelete(TOxCmdHUndoData& undoData);
    void UndoDelete(TOxCmdHUndoData& undoData);
    // Copies the source's custom attributes, categories and keywords onto the
    // destination (a template's onto a new item); keywords go by their paths.
    void CopyItemCAttribs(const std::shared_ptr<IOxCvItem>& destination, const std::shared_ptr<IOxCvItem>& source);

    TOxStringList Settings;

protected:
    // Each concrete handler exists once per process: its constructor claims
    // its class name, raising code 3 "There can only be one instance of
    // <class>" when another instance holds it. Released when it is destroyed.
    void ClaimSingleInstance(const QString& className);

private:
    void LoadSettings();

    QString FClaimedInstance;
    std::unique_ptr<IOxActionHandler> FActionHandler;
    int FActionHandlerKind = -1;
    void ReleaseActions();
};

// The data module's handlers, asked together: the first refusal stops a deletion.
bool CmdHandlersQueryDeleteItems(const TOxRQIdList& itemIds, bool permanently);
void CmdHandlersItemsDeleted(const TOxRQIdList& itemIds, bool permanently);
// Only while the program runs.
void CmdHandlersRefreshState();
void CmdHandlersMeasureUnitsChanged();
// The first run writes each handler class's defaults under its name.
void WriteCmdHandlerDefaults(const TOxBaseCmdH& handler);
