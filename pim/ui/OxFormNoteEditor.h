#pragma once

#include "OxCvInclude.h"
#include "OxFormBase.h"
#include "OxUMainCmdH.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class IOxCvNoteItem;
class QMimeData;
class TOxCmdHUndoData;
class TOxNoteAttachmentStrip;
class TFormNoteFindReplace;
class TOxNotePrinter;
class TOxRuler;
class TOxRichTextEdit;

// Edits one note: a note item of a repository or a note file on disk (RVF,
// RTF, text or HTML). Docked in a tab by the notes handler, which runs its
// commands. The rules it follows (stored form, text files, links) live in
// pim/OxUNoteContent.h; this form shows and forwards.
class TFormNoteEditor : public TFormOxBase, public IOxCmdHForm {
    Q_OBJECT

public:
    explicit TFormNoteEditor(QWidget* parent = nullptr);
    ~TFormNoteEditor() override;

    TOxCmdHandlerKind OwningCmdHandler() const override { return chkNotes; }

    TOxRichTextEdit* NoteEditor() const { return FEditor; }
    QTimer& AutoRecoveryTimer() { return FAutoRecoveryTimer; }

    // Opens a note item; raises code 101 without the temporary folder, the
    // not-found errors for a relationship or item that is gone.
    void OpenNote(const TOxRQId& relshipRQId);
    void LoadNoteContent(const std::shared_ptr<IOxCvNoteItem>& note, const QString& caption);
    // False when nothing was opened.
    bool OpenFile(const QString& path, quint8 loadType);
    bool SaveNote();
    // Asks whether to save changes; a Cancel clears goOn. False when saving failed.
    bool QuerySave(bool allowCancel, bool& goOn);
    std::shared_ptr<IOxCvNoteItem> GetNoteItem();
    bool CheckWritable(const std::shared_ptr<IOxCvNoteItem>& note, bool showMessage);
    void SetNoteCaption(const QString& caption);
    QString NoteCaption() const { return FCaption; }
    TOxRQId RelshipRQId() const { return FRelshipRQId; }
    TOxRQId ItemRQId() const { return FItemRQId; }
    QString FilePath() const { return FFilePath; }
    quint8 LoadType() const { return FLoadType; }
    bool IsModified() const;
    bool IsReadOnly() const;
    bool LoadFailed() const { return FLoadFailed; }
    // The number that ties the editor's undo steps to it; 0 for none.
    int UndoContext() const { return FUndoContext; }
    // The key of the note's recovery copy: the item's RQId text, or the file path.
    QString RecoveryKey() const;
    // Writes the recovery copy (the timer's tick).
    void SaveRecoveryCopy();
    void SetAutoRecovery(bool enabled, int intervalMs);

    // The caption of the editor's last step for the undo list.
    QString GetUndoCaption() const;
    int CountWords() const;
    // Imports HTML at the caret as one step; pictures are fetched through
    // the one fetcher (images only, size-limited); local pictures only from
    // within localFolder (the folder of an imported local HTML file).
    void ImportHtml(const QString& html, const QString& baseUrl, const QString& localFolder = {});
    // Turns the word before the caret into a link when it qualifies; true when it did.
    bool AutoLink();

    // ---- Attachments ----
    TOxNoteAttachmentStrip* AttachmentStrip() const { return FStrip; }
    // Attaches the files to the note (code 102 for a missing one ends the
    // walk); the relationships go to result. False when the note cannot take
    // them (no note item, read-only).
    bool AttachFiles(const QStringList& files, TOxRQIdList* result);
    // The editor's Insert Files: the open dialog, then AttachFiles.
    void InsertFiles();
    // Attaches the local files of the data (the clipboard's); true when it
    // offered a file list.
    bool PasteAttachments(const QMimeData* data);
    // Files dropped on the editor: never into the text.
    void NoteEditorDropFiles(const QStringList& files);
    bool OpenSelectedAttachment();
    // Deletes the strip's selected attachments when the control lies in the
    // strip: into "Deleted Items" with a result list, for good without.
    bool DeleteSelection(QObject* control, TOxRQIdList* result);
    // Deletes the attachments of the relationships: with undo (into "Deleted
    // Items"; the trash relationships to result, else an undo step of the
    // editor's own) or for good.
    bool DeleteAttachments(const QList<TOxRQId>& relshipIds, TOxRQIdList* result, bool undoable);
    bool ControlInAttachments(QObject* control) const;

    // ---- Printing, export, paste special, find and replace ----
    // The shared printer and find dialog of the notes pane (the editor's own
    // without a notes handler).
    TOxNotePrinter& NotePrinter();
    TFormNoteFindReplace* FindDialog();
    // Writes the document to a file of the chosen type (RVF, RTF, text,
    // Unicode text, HTML); the editor keeps what it has open.
    bool ExportNote();
    // Pastes the clipboard in the format the user picks.
    bool PasteSpecial();
    // The export dialog: the path and the type chosen; false on cancel.
    std::function<bool(QString& path, quint8& loadType)> OnChooseExportFile;
    // The paste special choice among the captions offered; false on cancel.
    std::function<bool(const QStringList& formats, int& index)> OnChoosePasteFormat;

    // ---- The ruler ----
    TOxRuler* Ruler() const { return FRuler; }
    // The ruler shows the distance unit (0 inch, 1 cm, 2 mm, 3 pica, 4 pixel, 5 point).
    void ApplyMeasureUnits(int distanceUnit);

    // The editor's actions by name ("actOpen", "actPaste", "actDelete", ...):
    // whether it may run for the control, and running it.
    bool CanEditorAction(const QString& action, QObject* control);
    void RunEditorAction(const QString& action, QObject* control);

    // Set by the handler while it runs a command: the control it runs on and
    // the list that takes the relationships made or trashed (the editor then
    // pushes no undo step of its own).
    QObject* HandlerTarget = nullptr;
    TOxRQIdList* HandlerResultList = nullptr;
    // An undo step the editor made itself: the undoing action's type, the
    // step's caption and its data.
    std::function<void(
        TFormNoteEditor* editor, int actionType, const QString& caption, std::unique_ptr<TOxCmdHUndoData> data)>
        OnPushUndo;
    // A drop of files: the handler attaches them inside one undo group.
    std::function<void(TFormNoteEditor* editor, const QStringList& files)> OnDropFiles;
    // The Insert File dialog: the chosen files; false on cancel.
    std::function<bool(QStringList& files)> OnChooseInsertFiles;

    // The save question may offer Cancel (false while a deletion closes the editor).
    bool AllowCancelSave = true;

    std::function<void(TFormNoteEditor* editor)> OnClosed;
    std::function<void(TFormNoteEditor* editor, const QString& text)> OnStatusText;
    std::function<void(TFormNoteEditor* editor)> OnActivated;
    // The actions appended to the context menu after a separator.
    std::function<QList<QAction*>()> PopupActions;
    // Where a followed link goes; the navigation request by default.
    std::function<void(const QString& target)> OnNavigate;

    // The largest picture imported from an address or a file.
    static constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;

protected:
    void InitializeForm() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadFileContent(const QString& path, quint8 loadType);
    bool SaveFileContent(const QString& path, quint8 loadType);
    void ApplyHtml(const QString& html);
    QString ImportPictures(const QString& html, const QString& baseUrl, const QString& localFolder);
    QByteArray FetchPicture(const QString& location, const QString& baseUrl, const QString& localFolder);
    void StatusText(const QString& text);
    // Purges the old undo context; a new one when renew is set.
    void RenewUndoContext(bool renew);
    void FollowLink(const QString& target);

    TOxRichTextEdit* FEditor = nullptr;
    TOxNoteAttachmentStrip* FStrip = nullptr;
    TOxRuler* FRuler = nullptr;
    std::unique_ptr<TOxNotePrinter> FOwnPrinter;
    QPointer<TFormNoteFindReplace> FOwnFindDialog;
    QTimer FAutoRecoveryTimer;
    QString FCaption;
    TOxRQId FRelshipRQId;
    TOxRQId FItemRQId;
    QString FFilePath;
    quint8 FLoadType = 0;
    bool FClosed = false;
    int FUndoContext = 0;
    // The content did not load: the editor shows nothing of it and never saves.
    bool FLoadFailed = false;
};
