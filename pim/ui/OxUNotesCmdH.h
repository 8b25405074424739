#pragma once

#include "OxUAutoRcvyCtlr.h"
#include "OxUBaseCmdH.h"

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
    void MeasureUnitsChanged() override;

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

    TPaneNotes* FPane = nullptr;
    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxAutoRcvyCtlr FRecoveryCtlr;
    QList<QPointer<TFormNoteEditor>> FEditors;
    QPointer<TFormNoteEditor> FActiveEditor;
    QString FLastFolder;
    int FLastFilterIndex = 2;
};
