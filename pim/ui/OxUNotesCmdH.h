#pragma once

#include "OxUAutoRcvyCtlr.h"
#include "OxUBaseCmdH.h"
#include "OxUNotesCmdHActions.h"

#include <QPointer>

#include <functional>
#include <memory>

class IOxCvItem;
class TFormNoteEditor;
class QTextCharFormat;
class TOxMessageWindow;
class TOxPageControlInfoList;
class TPaneNotes;

// The command handler of the notes area: opens notes in note editor tabs and
// note files from disk, makes new notes, asks before open notes are deleted
// and runs the note editor's commands. Owns the notes pane and the note
// auto-recovery controller.
class TOxNotesCmdH : public TOxBaseCmdH {
    Q_OBJECT

public:
    // Raises code 3 "There can only be one instance of TOxNotesCmdH".
    explicit TOxNotesCmdH(QObject* owner = nullptr);
    ~TOxNotesCmdH() override;

    static TOxNotesCmdH* Instance();

    int GetActionHandlerKind() const override;
    QString GetCmdHName() const override { return QStringLiteral("NotesCmdH"); }
    // Joins the handler list, points the checker at its dictionaries and the
    // recovery controller at "NoteRecovery" in the data folder.
    void Initialize() override;
    // Closes every note editor without asking.
    void Finalize() override;
    bool CloseQuery() override;
    // Reads the distance unit again and shows it on every editor's ruler.
    void MeasureUnitsChanged() override;
    // The "DistanceUnit" of the user's main settings (0 inch ... 5 point; 1 when unknown).
    static int DistanceUnit();
    static void SetDistanceUnit(int unit);
    static int ReadDistanceUnit();

    bool CanOpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenItem(const std::shared_ptr<IOxCvRelationship>& relationship, TOxOpenLocation location,
        TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanOpenFile(QObject* target) override;
    void OpenFile(QObject* target) override;
    // Opens a file into the target's editor (a new one when there is none).
    TFormNoteEditor* OpenNoteFile(QObject* target, const QString& path, quint8 loadType);
    bool CanSave(QObject* target) override;
    void Save(QObject* target) override;
    bool QueryDeleteItems(const TOxRQIdList& itemIds, bool permanently) override;

    bool FindOwnUndoableCommand(const QString& command, TOxOwnUndoableCommand& found) override;
    bool FindOwnCommand(
        const QString& command, std::function<bool(QObject*)>& can, std::function<void(QObject*)>& run) override;

    // ---- The note editors' commands ----
    bool CanOpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    void OpenSelection(
        QObject* target, TOxOpenLocation location, TOxOpenLocationModifier modifier, TOxOpenMode mode) override;
    bool CanCloseView(QObject* target) override;
    void CloseView(QObject* target) override;
    bool CanSelectAll(QObject* target) override;
    void SelectAll(QObject* target) override;
    bool CanCut(QObject* target) override;
    void Cut(QObject* target) override;
    bool CanCopy(QObject* target) override;
    void Copy(QObject* target) override;
    bool CanPaste(QObject* target) override;
    TOxCmdHUndoData* Paste(QObject* target) override;
    void UndoPasteCmd(TOxCmdHUndoData& undoData) override;
    void RedoPasteCmd(TOxCmdHUndoData& undoData) override;
    bool CanDelete(QObject* target) override;
    TOxCmdHUndoData* Delete(QObject* target) override;
    void UndoDeleteCmd(TOxCmdHUndoData& undoData) override;
    void RedoDeleteCmd(TOxCmdHUndoData& undoData) override;
    bool CanDeleteNoUndo(QObject* target) override;
    void DeleteNoUndo(QObject* target) override;
    bool CanInsertFiles(QObject* target) override;
    TOxCmdHUndoData* InsertFiles(QObject* target) override;
    void UndoInsertFilesCmd(TOxCmdHUndoData& undoData) override;
    void RedoInsertFilesCmd(TOxCmdHUndoData& undoData) override;
    bool CanSaveAs(QObject* target) override;
    void SaveAs(QObject* target) override;
    bool CanPageSetup(QObject* target) override;
    void PageSetup(QObject* target) override;
    bool CanPrint(QObject* target) override;
    void Print(QObject* target) override;
    bool CanPrintPreview(QObject* target) override;
    void PrintPreview(QObject* target) override;
    bool CanPasteSpecial(QObject* target) override;
    // Commits what the editor pasted; no undo data (the editor's own step).
    TOxCmdHUndoData* PasteSpecial(QObject* target) override;
    bool CanFindOnPage(QObject* target) override;
    void FindOnPage(QObject* target) override;
    // Find Next and Replace come through FindOwnCommand ("FindNext", "Replace").
    bool CanFindNext(QObject* target);
    void FindNext(QObject* target);
    bool CanReplace(QObject* target);
    void Replace(QObject* target);
    // The selected text of a note item's editor becomes a keyword connected
    // to the note; undo takes only a connection the command made.
    bool CanAddKeyword(QObject* target) override;
    TOxCmdHUndoData* AddKeyword(QObject* target) override;
    TOxCmdHUndoData* AddKeywordToNote(const TOxRQId& itemRQId, const QString& text);
    void UndoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    void RedoAddKeywordCmd(TOxCmdHUndoData& undoData) override;
    bool CanSaveAttachments(QObject* target) override;
    void SaveAttachments(QObject* target) override;
    bool CanDropFiles(QObject* target) { return CanInsertFiles(target); }
    // Attaches the files of the running drop to the target's editor.
    TOxCmdHUndoData* DropFiles(QObject* target);
    void UndoDropFiles(TOxCmdHUndoData& undoData);
    void RedoDropFiles(TOxCmdHUndoData& undoData);
    void UndoNewNote(TOxCmdHUndoData& undoData);
    void RedoNewNote(TOxCmdHUndoData& undoData);
    void UndoEditorChange(TOxCmdHUndoData& undoData);
    void RedoEditorChange(TOxCmdHUndoData& undoData);
    TFormNoteEditor* FindNoteEditorByUndoContext(int context) const;
    // The actions an editor's context menu appends: Attach Files and the
    // main window's Add Keyword (when there is a main window), then the pane's.
    QList<QAction*> PopupActionsFor(TFormNoteEditor* editor);
    // The pane's undoable actions, by type.
    TOxNotesCmdHUndoableAction* UndoableAction(TOxNotesCmdHUndoableActionType type) const;
    // Pushes a step whose undo and redo come back to the action of the type.
    void PushUndoStep(
        TOxNotesCmdHUndoableActionType type, const QString& caption, std::unique_ptr<TOxCmdHUndoData> data);
    // The files of the drop that runs (DropFiles reads them).
    QStringList DropList;

    // The properties dialog with the "Note" page of the notes' plug-in.
    bool EditItemProperties(const TOxRQIdList& itemIds, quint8 itemType, TOxCmdHUndoData*& undoData) override;

    bool CanNewNote(QObject* target);
    TOxCmdHUndoData* NewNote(QObject* target);

    TFormNoteEditor* GetActiveNoteEditor() const;
    void SetActiveNoteEditor(TFormNoteEditor* editor);
    TFormNoteEditor* GetOpenNoteEditor(const TOxRQId& itemRQId) const;
    TFormNoteEditor* GetNoteEditorOf(QObject* control) const;
    // The editor a command works on: the target's, else the active one.
    TFormNoteEditor* TargetEditor(QObject* target) const;
    QList<TFormNoteEditor*> NoteEditors() const;
    void ConnectNoteEditor(TFormNoteEditor* editor);
    // Closes the editor's tab; with query the editor asks first. False when it stayed.
    bool CloseNoteEditor(TFormNoteEditor* editor, bool query);

    // Offer a recovery copy before a note item or file opens; false when the user cancelled.
    bool CheckItemRecovery(const QString& caption, const TOxRQId& itemRQId);
    bool CheckFileRecovery(const QString& caption, const QString& path, quint8 loadType);

    TOxAutoRcvyCtlr& RecoveryCtlr() { return FRecoveryCtlr; }
    // The hidden window: WM_USER+2 closes the innermost open undo group.
    static constexpr int MsgEndUndoGroup = 0x0400 + 2;
    TOxMessageWindow& MessageWindow() { return *FWindow; }
    TPaneNotes* PaneNotes() const { return FPane; }

    // The template of a new-item-from-template command while it runs.
    std::shared_ptr<IOxCvItem> TemplateItem;
    // The open-file dialog: the chosen path and filter index (1-based); false on cancel.
    std::function<bool(QString& path, int& filterIndex)> OnChooseFile;
    // Where editors go when no main window holds page controls (tests).
    std::function<void(TFormNoteEditor* editor)> OnShowEditor;

private:
    TOxPageControlInfoList* PageControls() const;
    TFormNoteEditor* NewEditor(
        TOxOpenLocation location, const TOxRQId& relshipRQId, const TOxRQId& itemRQId, const QString& caption);
    void ApplyFont(QObject* target, const std::function<void(QTextCharFormat& format)>& change);
    bool EditorCan(QObject* target, const QString& action);
    void EditorRun(QObject* target, const QString& action);
    // Runs the editor action with a result list of the handler's; undo data
    // for what it made or trashed, none for nothing.
    TOxCmdHUndoData* RunWithResultList(QObject* target, const QString& action, bool owner, quint8 pasteKind);
    void EditorUndoRedo(TOxCmdHUndoData& undoData, bool undo);
    void EditorChanged(TFormNoteEditor* editor);
    // The undo data's items into "Deleted Items" again, or back from there; committed.
    void TrashAgain(TOxCmdHUndoData& undoData);
    void RestoreAgain(TOxCmdHUndoData& undoData);

    TPaneNotes* FPane = nullptr;
    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxAutoRcvyCtlr FRecoveryCtlr;
    QList<QPointer<TFormNoteEditor>> FEditors;
    QPointer<TFormNoteEditor> FActiveEditor;
    // The editor whose context menu showed last: its actions act on it.
    QPointer<TFormNoteEditor> FPopupEditor;
    QString FLastFolder;
    QList<TOxNotesCmdHUndoableAction*> FUndoableActions;
    bool FUndoRedoFlag = false;
    int FLastFilterIndex = 2;
};
