#pragma once

#include "OxCvInclude.h"
#include "OxUDataObject.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <functional>

// One entry of an attachment list: an item attachment (the relationship to a
// document item, its file made on demand) or a file attachment (no
// relationship; the caption names a file in the attachment folder).
struct TOxAttachmentEntry {
    TOxRQId RelshipId;
    QString Caption;
    bool Selected = false;

    bool IsItem() const { return RelshipId != NullRQId; }
};

// The list a transfer serves, whatever view shows it (a note's strip, an
// e-mail's attachments).
class IOxAttachmentList {
public:
    virtual ~IOxAttachmentList() = default;
    // Every entry in list order with its selection.
    virtual QList<TOxAttachmentEntry> AttachmentEntries() const = 0;
    // Shows the entries of the relationships as cut (none: no entry is).
    virtual void ShowCutEntries(const QList<TOxRQId>& relshipIds) { Q_UNUSED(relshipIds); }
};

// The name an item attachment is written under, without its extension: the
// caption without an extension equal to the item's, made a valid file name
// ("Attachment" when nothing is left), short enough for the extension and a
// " (n)" to follow.
QString OxAttachmentBaseName(const QString& caption, const QString& contentExtension);
// The shell's file-group descriptor of the named files (ANSI form): flags
// FD_FILESIZE, the sizes at 64 and 68, the name at 72; a size below 0 marks a
// file that is missing, whose descriptor stays zero-filled.
QByteArray OxAttachmentDescriptorBlock(const QStringList& names, const QList<qint64>& sizes);

// Copies one file over whatever has its name (the single-file save).
// False with the system's reason.
bool OxCopyAttachmentFile(const QString& source, const QString& target, QString& error);
// Copies each file into the folder under its own name. An existing file is
// replaced only when confirm agrees; each failure is reported through report
// (file, reason) and the rest are copied. Answers how many were copied.
int OxCopyAttachmentsToFolder(const QStringList& files, const QString& folder,
    const std::function<bool(const QString& existing, const QString& source)>& confirm,
    const std::function<void(const QString& file, const QString& reason)>& report);

// Our own paste reports back to a data object of this process: "Paste
// Succeeded" with the effect. Another program's data object is left alone.
void OxReportPasteSucceeded(const QMimeData* data, quint32 effect);

// Writes attachments out as files, offers them to other programs (clipboard
// and drag: "FileGroupDescriptor", "FileContents" and a "text/uri-list" of
// the written files), opens one with the desktop and runs the save dialog.
// UI thread only.
class TOxAttDataXfer : public QObject {
    Q_OBJECT

public:
    explicit TOxAttDataXfer(QObject* parent = nullptr);
    ~TOxAttDataXfer() override;

    IOxAttachmentList* ListAttachments() const { return FList; }
    void SetListAttachments(IOxAttachmentList* list) { FList = list; }
    QString AttDirectory() const { return FAttDirectory; }
    void SetAttDirectory(const QString& folder);

    // Writes the item attachment into the attachment folder (0600, 0400 when
    // read-only) and answers its path. Raises without the folder and for a
    // relationship or item that is gone.
    QString ExtractItemAttachment(const TOxRQId& relshipId, bool readOnly);
    // Full paths of every entry: item attachments written out, file
    // attachments when their file exists.
    QStringList GetAttachmentFiles(bool readOnly);
    // Offers the descriptor, "FileContents" and the file list on the data
    // object, each rendered when asked; a rendering that fails (a file that
    // cannot be written or read) answers E_UNEXPECTED after going to
    // OnRenderError.
    void SetDataFormats(TOxDataObject* data);
    HRESULT RenderFormat(const TOxFormatEtc& format, TOxStgMedium& medium);
    // The bytes of the selected entry with that index; raises "Invalid
    // selection index (%d)" outside the selection.
    QByteArray GetSelectedStream(int index);

    // 2 without a list or a selection.
    HRESULT CopyToClipboard();
    // As copy, with the move effect and the desktop's cut marks; the entries
    // are shown as cut and remembered until a paste completes.
    HRESULT CutToClipboard();
    // The relationships of the last cut, until its paste completed.
    QList<TOxRQId> CutRelshipIds() const { return FCutRelshipIds; }
    // The data object this component last put on the clipboard (null once
    // the clipboard let it go).
    TOxDataObject* ClipboardObject() const { return FClipboardObject.data(); }

    bool SaveAttachments();
    // Opens the first selected entry's file with the desktop; false when
    // there is none or the desktop failed. A file the desktop would run
    // opens only when the user agrees.
    bool OpenSelected(bool readOnly);
    // Deletes the files this component wrote.
    void CleanupTempFiles();
    QStringList TempFiles() const { return FTempFiles; }

    // A paste of our data object completed (effect: copy 1, move 2); cut
    // holds the relationships of the cut it completed (empty for a copy).
    std::function<void(TOxAttDataXfer* sender, quint32 effect, const QList<TOxRQId>& cut)> OnPasteCompleted;
    // The save dialog: the files; true when it ended with OK. The
    // process-wide default when unset (OxSetSaveAttachmentsDialog).
    std::function<bool(const QStringList& files)> OnSaveDialog;
    // Where a rendering's failure goes: a drop or a paste asks for the files
    // after the command that offered them returned, so the view tells its
    // user there. Unset, ShowExceptionMessage shows it.
    std::function<void(const std::exception& error)> OnRenderError;

private:
    QList<TOxAttachmentEntry> SelectedEntries() const;
    // Renders for the entries offered (those selected when the data object
    // was made: a paste later takes what was cut, not what is selected then).
    HRESULT RenderEntries(const TOxFormatEtc& format, TOxStgMedium& medium, const QList<TOxAttachmentEntry>& selected);
    // The file of an entry: extracted, or the file attachment's own.
    QString EntryFile(const TOxAttachmentEntry& entry, bool readOnly);
    void CheckAttDirectory() const;
    HRESULT PutOnClipboard(bool cut);
    void DropPasteWatch();
    void PasteDataChanged(TOxDataObject* data, quint16 format);
    void PasteCompleted(quint32 effect);

    IOxAttachmentList* FList = nullptr;
    QString FAttDirectory;
    QStringList FTempFiles;
    QPointer<TOxDataObject> FClipboardObject;
    QList<TOxRQId> FCutRelshipIds;
    bool FWatchingPaste = false;
};

void OxSetSaveAttachmentsDialog(std::function<bool(const QStringList& files)> dialog);
