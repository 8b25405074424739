/*
 * Edits one note at a time, either a database note with attachments or a file on disk, and turns
 * both into HTML for one rich text editor. OpenNote and OpenFile load it, SaveNote writes back to
 * wherever it came from, and closeEvent asks about changes before emptying everything.
 * FRelshipRQId and FItemRQId describe a database note and FFilePath a file; each way of opening
 * clears the other's fields. A failed load sets FLoadFailed, which blocks saving. Menu commands
 * pass through CanEditorAction and RunEditorAction, which choose between the text and the
 * attachment strip.
 */
#include "OxFormNoteEditor.h"

#include "OxDataModule.h"
#include "OxFormPasteSpecial.h"
#include "OxLocalize.h"
#include "OxNoteAttachments.h"
#include "OxNoteFindReplace.h"
#include "OxNotePrint.h"
#include "OxPaneNotes.h"
#include "OxRichTextEdit.h"
#include "OxRichTextFind.h"
#include "OxRichTextRuler.h"
#include "OxUAppServices.h"
#include "OxUAutoRcvyCtlr.h"
#include "OxUBaseCmdH.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvItem.h"
#include "OxUCvNoteItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDataObject.h"
#include "OxUDebugLog.h"
#include "OxUHttpFetch.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMiscWidgets.h"
#include "OxUNoteAttachments.h"
#include "OxUNoteContent.h"
#include "OxUNotesCmdH.h"
#include "OxUNotesCmdHActions.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"
#include "OxUndoRedo.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentWriter>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Names the last editing step for GetUndoCaption. rskNone and any kind without a case of its own
// come out as "Edit", so the result is never empty.
QString StepCaption(TOxRichTextStepKind kind)
{
    switch (kind) {
    case rskTyping:
        return QStringLiteral("Typing");
    case rskDelete:
        return QStringLiteral("Delete");
    case rskPaste:
        return QStringLiteral("Paste");
    case rskFormat:
        return QStringLiteral("Formatting");
    case rskInsert:
        return QStringLiteral("Insert");
    case rskNone:
        break;
    }
    return QStringLiteral("Edit");
}

// The first folder of an HTML save that is free: "<file>.files", or with a
// number after it when a file has that name.
QString MakeHtmlImagesFolder(const QString& htmlPath, bool& created)
{
    // Stays false when a folder of that name is already there, which is then shared.
    // SaveFileContent removes the folder again only when this is true, so a folder that existed
    // before the save is left alone.
    created = false;
    const QFileInfo info(htmlPath);
    // completeBaseName drops only the last suffix, so "plan.v2.html" gives "plan.v2.files".
    QString name = info.completeBaseName() + QStringLiteral(".files");
    const QDir folder = info.dir();
    if (!QFileInfo(folder.filePath(name)).isDir()) {
        if (QFileInfo::exists(folder.filePath(name))) {
            // Reached only when a plain file holds the name. The search starts at a random number
            // and counts up until a name is free: with 512 drawn and "plan.files512" taken, the
            // result is "plan.files513".
            quint32 n = QRandomGenerator::global()->bounded(0x3FFFFFFFu);
            while (QFileInfo::exists(folder.filePath(name + QString::number(n))))
                ++n;
            name += QString::number(n);
        }
        created = folder.mkdir(name);
    }
    return name;
}

} // namespace

// Builds the strip, the ruler and the text from top to bottom and connects their callbacks. The
// callbacks capture this, so they rely on the form outliving its child widgets' use of them.
TFormNoteEditor::TFormNoteEditor(QWidget* parent)
    : TFormOxBase(parent)
{
    setObjectName(QStringLiteral("FormNoteEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FStrip = new TOxNoteAttachmentStrip(this);
    layout->addWidget(FStrip);
    FStrip->OnOpen = [this] { OpenSelectedAttachment(); };
    FStrip->OnContextMenu = [this](QMenu* menu) {
        struct TEntry {
            const char* Action;
            const char* Caption;
        };
        static const TEntry entries[] = { { "actOpen", "&Open" }, { "actSaveAttachments", "Save Attachments..." },
            { "actSelectAll", "Select &All" }, { "actCopy", "&Copy" }, { "actCut", "Cu&t" }, { "actPaste", "&Paste" },
            { "actDelete", "&Delete" }, { "actInsertFiles", "Insert Files" } };
        menu->setObjectName(QStringLiteral("popAttachments"));
        // The strip's list is passed as the control for both the enabled state and the action
        // itself, so these entries act on attachments even when the keyboard focus is in the text.
        QWidget* list = FStrip->ListAttachments();
        for (const TEntry& entry : entries) {
            const QString name = QString::fromLatin1(entry.Action);
            QAction* action = menu->addAction(QString::fromLatin1(entry.Caption));
            action->setObjectName(name);
            action->setEnabled(CanEditorAction(name, list));
            connect(action, &QAction::triggered, this, [this, name, list] { RunEditorAction(name, list); });
        }
    };
    // Second half of a cut and paste: once the paste is reported as a move, the cut relationships
    // are deleted here. Passing no result list with undoable set makes DeleteAttachments push an
    // undo entry of its own. A copy effect deletes nothing.
    FStrip->AttDataXfer().OnPasteCompleted = [this](TOxAttDataXfer*, quint32 effect, const QList<TOxRQId>& cut) {
        // What was cut goes, whatever is selected now.
        if (effect == DROPEFFECT_MOVE && !cut.isEmpty())
            DeleteAttachments(cut, nullptr, true);
    };
    FRuler = new TOxRuler(this);
    FRuler->setObjectName(QStringLiteral("RVRuler"));
    layout->addWidget(FRuler);
    FEditor = new TOxRichTextEdit(this);
    FEditor->setObjectName(QStringLiteral("NoteEditor"));
    FEditor->setFrameShape(QFrame::NoFrame);
    // Without a frame the text needs room of its own from the tab's edge.
    FEditor->SetTextInset(8);
    // Text wraps at a fixed 784 pixels, whatever the window's width. The ruler gets the same
    // number below; change both together or its marks no longer match the lines.
    FEditor->setLineWrapMode(QTextEdit::FixedPixelWidth);
    FEditor->setLineWrapColumnOrWidth(784);
    FEditor->installEventFilter(this);
    FEditor->viewport()->installEventFilter(this);
    FEditor->setMouseTracking(true);
    layout->addWidget(FEditor);
    FRuler->Attach(FEditor);
    FRuler->SetTextWidth(784);
    // Indents and tabs moved on the ruler count as formatting, so the undo caption reads
    // "Formatting" for them.
    FRuler->OnChanging = [this] { FEditor->SetLastStepKind(rskFormat); };
    FEditor->OnLinkActivated = [this](const QString& link) { FollowLink(link); };
    // Takes over what is pasted into the text. The order matters: files first, then RTF, then
    // HTML, because one source often offers several of these at once. True means the data was
    // dealt with here, which includes dropping it when the text is read-only; false leaves the
    // rest, such as plain text, to the editor.
    FEditor->OnInsertMimeData = [this](const QMimeData* source) {
        if (FEditor->isReadOnly())
            return true;
        // Files never go into the text: they become attachments.
        if (source->hasUrls())
            return PasteAttachments(source) || true;
        // RTF from another program goes through the one RTF reader.
        for (const QString& format : { QStringLiteral("text/rtf"), QStringLiteral("application/rtf") }) {
            // RTF that cannot be read does not end the paste: the loop tries the other RTF name
            // and then falls through to the HTML.
            QString html;
            if (source->hasFormat(format) && OxNoteHtmlFromRtf(source->data(format), html)) {
                // With no base address and no local folder, pictures named by a relative or file
                // path are not loaded from disk; see FetchPicture.
                ImportHtml(html, QString());
                FEditor->SetLastStepKind(rskPaste);
                return true;
            }
        }
        if (source->hasHtml()) {
            ImportHtml(source->html(), QString());
            FEditor->SetLastStepKind(rskPaste);
            return true;
        }
        return false;
    };
    FAutoRecoveryTimer.setObjectName(QStringLiteral("tmrAutoRecovery"));
    // Ten minutes in milliseconds, valid until SetAutoRecovery sets the interval from the
    // settings. The timer is not started here.
    FAutoRecoveryTimer.setInterval(10 * 60000);
    connect(&FAutoRecoveryTimer, &QTimer::timeout, this, [this] { SaveRecoveryCopy(); });
    FEditor->OnContextMenu = [this](QMenu* menu) {
        const QList<QAction*> actions = PopupActions ? PopupActions() : QList<QAction*>();
        if (actions.isEmpty() || FClosed)
            return;
        menu->addSeparator();
        for (QAction* action : actions)
            menu->addAction(action);
    };
}

TFormNoteEditor::~TFormNoteEditor()
{
    // While the application exits the undo context is left alone. In other cases it is purged,
    // also when the form is destroyed without having been closed.
    TDM1* dm = DM1();
    if (!dm || !dm->IsExiting())
        RenewUndoContext(false);
}

// Drops the undo context in use and, with renew, takes a new one; 0 stands for none. The
// attachment commands stamp their undo data with FUndoContext, so a new context for each load
// keeps one note's entries apart from the next note's.
void TFormNoteEditor::RenewUndoContext(bool renew)
{
    TOxAppServices* services = AppServices();
    // Without the services nothing changes, and FUndoContext keeps its value.
    if (!services)
        return;
    if (FUndoContext != 0)
        services->UndoCtlr().PurgeContext(FUndoContext);
    FUndoContext = renew ? services->UndoCtlr().NewContext() : 0;
}

void TFormNoteEditor::InitializeForm()
{
    setWindowTitle(QStringLiteral("Note"));
}

void TFormNoteEditor::StatusText(const QString& text)
{
    if (OnStatusText)
        OnStatusText(this, text);
}

bool TFormNoteEditor::IsModified() const
{
    return FEditor->document()->isModified();
}

bool TFormNoteEditor::IsReadOnly() const
{
    return FEditor->isReadOnly();
}

// Key under which the recovery copy is written and deleted. A database note uses its item id, a
// file its path, and the key is empty when neither is set. It follows the current fields, so take
// it before they change.
QString TFormNoteEditor::RecoveryKey() const
{
    if (FItemRQId != NullRQId)
        return RQIdToStr(FItemRQId);
    return FFilePath;
}

void TFormNoteEditor::SetNoteCaption(const QString& caption)
{
    FCaption = caption;
    setWindowTitle(caption);
}

// Replaces the whole document as a freshly loaded state: unmodified, with no undo steps back to
// the earlier content and no last step to name. ImportHtml, in contrast, inserts as an editing
// step.
void TFormNoteEditor::ApplyHtml(const QString& html)
{
    FEditor->RichDocument()->setHtml(html);
    FEditor->document()->setModified(false);
    FEditor->document()->clearUndoRedoStacks();
    FEditor->SetLastStepKind(rskNone);
}

// Opens the note that the relationship points to. Failures before the content is read are thrown
// to the caller, while a note whose content cannot be read is reported by LoadNoteContent and
// shown empty and read-only.
void TFormNoteEditor::OpenNote(const TOxRQId& relshipRQId)
{
    const QString temp = GetTmpDir();
    if (temp.isEmpty())
        throw EOxCmdHException(QStringLiteral("OxFormNoteEditor: Error, gTempDirectory is not specified."), 101);
    // Asking for the note already shown keeps the text as it is, with unsaved changes, instead of
    // loading the stored version over it.
    if (FRelshipRQId != NullRQId && FRelshipRQId == relshipRQId)
        return;
    // The item id stays null until the relationship is found and the attachment folder exists, so
    // a failure in between does not leave the previous note's id beside the new relationship.
    FItemRQId = {};
    FRelshipRQId = relshipRQId;
    FFilePath.clear();
    auto relationship = FindRelship(relshipRQId);
    if (!relationship)
        RaiseRelshipNotFound(relshipRQId);
    const TOxRQId itemId = relationship->GetToItemRQId();
    // Each note has its own folder, <temp>/TempAttFiles/<EntityId>, so attachments of the same
    // name in two notes do not collide.
    const QString attachments = JoinPaths(temp, { QStringLiteral("TempAttFiles"), itemId.EntityId });
    if (!ForceDirectories(attachments, true))
        throw EOxCmdHException(
            QStringLiteral("OxFormNoteEditor: Error creating directory \"%1\"").arg(attachments), 10001);
    FItemRQId = itemId;
    auto note = std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(itemId));
    if (!note)
        RaiseItemNotFound(itemId);
    // The clean-up comes before the change of folder, while the transfer object still has the
    // previous note's directory.
    FStrip->AttDataXfer().CleanupTempFiles();
    FStrip->AttDataXfer().SetAttDirectory(attachments);
    LoadNoteContent(note, relationship->GetCaption());
    FStrip->LoadAttachmentsList(std::dynamic_pointer_cast<IOxCvItem>(note));
}

// Fills the editor from the stored content and sets the title, the read-only state and the timer
// to match. The old text is cleared first, so a note that fails to load shows nothing rather than
// its predecessor's text.
void TFormNoteEditor::LoadNoteContent(const std::shared_ptr<IOxCvNoteItem>& note, const QString& caption)
{
    auto item = std::dynamic_pointer_cast<IOxCvItem>(note);
    if (!item || FClosed)
        return;
    const bool readOnly = item->GetReadOnly();
    SetNoteCaption(readOnly
            ? caption + QStringLiteral(" (") + GetLocalizedText(94, QStringLiteral("Read-only")) + QLatin1Char(')')
            : caption);
    FEditor->clear();
    ApplyMeasureUnits(TOxNotesCmdH::DistanceUnit());
    RenewUndoContext(true);
    TOxNoteContentHtml content;
    // An exception from reading or converting is logged and then handled like content that reports
    // itself as not Ok, so both take the same path below.
    try {
        content = OxNoteContentToHtml(note->GetContentAsString(), note->GetNoteFormat());
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TFormNoteEditor.LoadNoteContent: ") + QString::fromUtf8(error.what()), 2);
        content.Ok = false;
    }
    // Set on success too, so that opening a good note after a bad one allows saving again.
    FLoadFailed = !content.Ok;
    if (!content.Ok) {
        // A save now would replace the stored text with nothing.
        FEditor->setReadOnly(true);
        FAutoRecoveryTimer.stop();
        OxMessageDlg(GetLocalizedText(1539, QStringLiteral("Error opening note file")), mtError, mbOK);
        return;
    }
    ApplyHtml(content.Html);
    // Must come before SetAutoRecovery, which looks at the editor's read-only state and would
    // otherwise judge by the previous note's.
    FEditor->setReadOnly(readOnly);
    if (FEditor->isVisible())
        FEditor->setFocus();
    SetAutoRecovery(!readOnly && OxAutoRecoverySettings().Enabled, OxAutoRecoverySettings().IntervalMs);
}

// The timer runs only for text that can be edited, even when the caller asks for it. start() on a
// running timer begins a new full interval.
void TFormNoteEditor::SetAutoRecovery(bool enabled, int intervalMs)
{
    FAutoRecoveryTimer.setInterval(intervalMs);
    if (enabled && !FEditor->isReadOnly())
        FAutoRecoveryTimer.start();
    else
        FAutoRecoveryTimer.stop();
}

// Looks the note up afresh through the relationship and refreshes FItemRQId on the way. Null means
// a file note, a relationship that is gone or an item that is not a note; callers use that to tell
// database notes from the rest.
std::shared_ptr<IOxCvNoteItem> TFormNoteEditor::GetNoteItem()
{
    if (FRelshipRQId == NullRQId)
        return nullptr;
    auto relationship = FindRelship(FRelshipRQId);
    if (!relationship)
        return nullptr;
    FItemRQId = relationship->GetToItemRQId();
    return std::dynamic_pointer_cast<IOxCvNoteItem>(FindItem(FItemRQId));
}

// A null note counts as writable, since a note opened from a file has no item that could forbid
// changes. Callers that need a database note must test for null themselves, as AttachFiles does.
bool TFormNoteEditor::CheckWritable(const std::shared_ptr<IOxCvNoteItem>& note, bool showMessage)
{
    auto item = std::dynamic_pointer_cast<IOxCvItem>(note);
    if (!item || !item->GetReadOnly())
        return true;
    if (showMessage)
        OxMessageDlg(
            GetLocalizedText(1544, QStringLiteral("This operation is not valid because the note is marked read only.")),
            mtError, mbOK);
    return false;
}

// Opens a file in place of the current note. It returns false when the user cancels, a save fails,
// the path is no file or the content cannot be read; only in the last case has the previous note
// already been replaced.
bool TFormNoteEditor::OpenFile(const QString& path, quint8 loadType)
{
    if (FClosed)
        return false;
    ApplyMeasureUnits(TOxNotesCmdH::DistanceUnit());
    bool goOn = true;
    // The question comes before any field is changed, because SaveNote uses the old relationship
    // or path to decide where the changes go. QuerySave reports a failed save by its result and
    // Cancel through goOn, so both are tested.
    if (!QuerySave(true, goOn) || !goOn || !QFileInfo(path).isFile())
        return false;
    // Clearing the relationship makes GetNoteItem return null, which sends SaveNote to FFilePath.
    FRelshipRQId = {};
    FItemRQId = {};
    FStrip->Clear();
    SetNoteCaption(QFileInfo(path).completeBaseName());
    RenewUndoContext(true);
    FEditor->clear();
    FFilePath = path;
    try {
        LoadFileContent(path, loadType);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TFormNoteEditor.OpenFile: ") + QString::fromUtf8(error.what()), 2);
        FLoadFailed = true;
        // The path is already set, so the empty editor is locked and FLoadFailed makes SaveNote
        // refuse; a save would otherwise overwrite the unreadable file with nothing.
        FEditor->setReadOnly(true);
        OxMessageDlg(GetLocalizedText(1539, QStringLiteral("Error opening note file")), mtError, mbOK);
        return false;
    }
    FLoadFailed = false;
    // Loading HTML or plain text goes through normal editor calls, which may mark the document as
    // modified. Without this reset QuerySave would ask about a file nobody has touched.
    FEditor->document()->setModified(false);
    // A file without write permission is read-only also for root, who could write it.
    const QFileInfo info(path);
    FEditor->setReadOnly(!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner));
    return true;
}

// Reads the whole file and converts it by type. It throws for a file that cannot be opened,
// content that does not fit the type and an unknown type; OpenFile turns each into the same
// message.
void TFormNoteEditor::LoadFileContent(const QString& path, quint8 loadType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(file.errorString());
    const QByteArray bytes = file.readAll();
    quint8 type = loadType;
    // Auto detection looks at the bytes and settles on one of the two text types. The settled type
    // is what FLoadType keeps, so a Unicode text file is written back as Unicode.
    if (type == OxNoteLoadAutoText)
        type = OxIsUnicodeTextFile(bytes) ? OxNoteLoadUnicodeText : OxNoteLoadAnsiText;
    switch (type) {
    case OxNoteLoadRVF: {
        const TOxNoteContentHtml content = OxNoteContentToHtml(bytes, 1);
        if (!content.Ok)
            throw Exception(QStringLiteral("Not a note file"));
        ApplyHtml(content.Html);
        break;
    }
    case OxNoteLoadRTF: {
        QString html;
        if (!OxNoteHtmlFromRtf(bytes, html))
            throw Exception(QStringLiteral("Not an RTF file"));
        ApplyHtml(html);
        break;
    }
    case OxNoteLoadAnsiText:
    case OxNoteLoadUnicodeText:
        FEditor->setPlainText(OxDecodeNoteText(bytes, type));
        break;
    case OxNoteLoadHTML:
        // ImportHtml inserts into whatever is there, so the document is emptied first. The file's
        // own address resolves relative pictures, and its folder limits which local ones may be
        // read.
        ApplyHtml(QString());
        ImportHtml(QString::fromUtf8(bytes), QUrl::fromLocalFile(path).toString(), QFileInfo(path).absolutePath());
        break;
    default:
        QApplication::beep();
        throw Exception(QStringLiteral("Unknown note file type"));
    }
    // Set only after a successful load. SaveNote writes the file back in this type.
    FLoadType = type;
    // The HTML arrives as an inserted step; clearing the stacks keeps Undo from taking it out and
    // leaving an empty note.
    FEditor->document()->clearUndoRedoStacks();
}

// Converts the document to the given type and writes it in one go. It changes neither the path,
// the type nor the modified flag of the open note, so ExportNote can use it as well as SaveNote.
bool TFormNoteEditor::SaveFileContent(const QString& path, quint8 loadType)
{
    QByteArray bytes;
    switch (loadType) {
    case OxNoteLoadRVF:
        bytes = OxNoteContentFromHtml(OxRichTextToHtml(*FEditor->document()));
        break;
    case OxNoteLoadRTF:
        bytes = OxRichTextToRtf(*FEditor->document());
        break;
    case OxNoteLoadAnsiText:
    case OxNoteLoadUnicodeText:
        bytes = OxEncodeNoteText(FEditor->toPlainText(), loadType);
        break;
    case OxNoteLoadHTML: {
        bool created = false;
        const QString folderName = MakeHtmlImagesFolder(path, created);
        const QString folder = QFileInfo(path).dir().filePath(folderName);
        // Pictures sit in the document's HTML as data addresses. Each one that decodes becomes a
        // file in the folder, and its src is changed to a path relative to the saved HTML, such as
        // "plan.files/img1.png".
        QString html = OxRichTextToHtml(*FEditor->document());
        // Pictures go into the pictures folder as "img<n>.png".
        static const QRegularExpression dataImage(QStringLiteral("src=\"(data:image/[^\"]+)\""));
        int n = 0;
        QString out;
        // End of the last match already copied. The text between matches is taken from here, and
        // the tail after the loop, so everything other than the replaced src attributes passes
        // through as it was.
        qsizetype last = 0;
        auto it = dataImage.globalMatch(html);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString url = match.captured(1);
            const QByteArray data = QByteArray::fromBase64(url.mid(url.indexOf(QLatin1Char(',')) + 1).toLatin1());
            const QImage image = QImage::fromData(data);
            out += html.mid(last, match.capturedStart() - last);
            last = match.capturedEnd();
            // A picture that does not decode keeps its data address and uses up no number: with
            // three pictures of which the second fails, the files are img1.png and img2.png.
            if (image.isNull()) {
                out += match.captured();
                continue;
            }
            const QString name = QStringLiteral("img%1.png").arg(++n);
            image.save(QDir(folder).filePath(name), "PNG");
            out += QStringLiteral("src=\"") + folderName + QLatin1Char('/') + name + QLatin1Char('"');
        }
        out += html.mid(last);
        bytes = out.toUtf8();
        // A folder made for this save goes again when no picture was put into it.
        if (created && QDir(folder).isEmpty())
            QDir().rmdir(folder);
        break;
    }
    default:
        QApplication::beep();
        return false;
    }
    return OxTryWriteWholeFile(path, bytes);
}

// Writes a database note through its item or a file note back to its path, and returns true only
// when that worked. Only then are the modified flag cleared and the recovery copy deleted, so
// after a failure the changes still count as unsaved.
bool TFormNoteEditor::SaveNote()
{
    QString key;
    bool saved = false;
    if (FLoadFailed) {
        OxMessageDlg(GetLocalizedText(1538, QStringLiteral("Error saving note file")), mtError, mbOK);
        return false;
    }
    try {
        if (auto note = GetNoteItem()) {
            if (CheckWritable(note, true)) {
                // The content is written as RVF whatever format it was loaded from, so the format
                // mark has to change together with it.
                note->SetNoteFormat(OxNoteFormatRVF);
                note->SetContentFromString(OxNoteContentFromHtml(OxRichTextToHtml(*FEditor->document())));
                // Taken after GetNoteItem, which may have refreshed the item id that the key is
                // made from.
                key = RecoveryKey();
                CommitMainUpdates();
                // Reached only after the commit: if that throws, saved stays false and the catch
                // below discards the pending updates.
                saved = true;
            }
        } else if (!FFilePath.isEmpty() && QFileInfo::exists(FFilePath)) {
            saved = SaveFileContent(FFilePath, FLoadType);
            key = FFilePath;
        } else {
            QApplication::beep();
        }
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
        // A failure while discarding is swallowed, because the user has already seen the first
        // error and the caller still needs a plain false.
        try {
            DiscardMainUpdates();
        } catch (const std::exception&) {
        }
        return false;
    }
    if (!saved) {
        OxMessageDlg(GetLocalizedText(1538, QStringLiteral("Error saving note file")), mtError, mbOK);
        return false;
    }
    FEditor->document()->setModified(false);
    StatusText(QString());
    if (OxNoteRecoveryCtlr())
        OxNoteRecoveryCtlr()->DeleteRecoveryContent(key);
    return true;
}

// Two answers in one: the result is false only when a wanted save failed, and goOn turns false
// only on Cancel. Yes gives the result of SaveNote, No gives true with the changes left unsaved.
// goOn is never set to true here, so callers start it as true.
bool TFormNoteEditor::QuerySave(bool allowCancel, bool& goOn)
{
    if (!IsModified())
        return true;
    const int answer
        = OxMessageDlg(GetLocalizedText(1537, QStringLiteral("Do you want to save your changes to note \"%s\"?"))
                           .replace(QStringLiteral("%s"), FCaption),
            mtWarning, mbYes | mbNo | (allowCancel ? int(mbCancel) : 0));
    if (answer == mrYes)
        return SaveNote();
    if (answer == mrNo)
        return true;
    // A closed question counts as Cancel where Cancel is offered, else as No.
    if (allowCancel)
        goOn = false;
    return true;
}

void TFormNoteEditor::closeEvent(QCloseEvent* event)
{
    // A second close is accepted at once, so the clean-up and OnClosed run a single time.
    if (FClosed) {
        event->accept();
        return;
    }
    bool goOn = true;
    if (!IsReadOnly()) {
        const bool saved = QuerySave(AllowCancelSave, goOn);
        // Withholding Cancel holds for one question only; after a failed save the next attempt to
        // close offers it again.
        AllowCancelSave = true;
        if (!saved || !goOn) {
            // The copy stays: the note is still open with its changes.
            event->ignore();
            return;
        }
    }
    // Closing: the changes were saved or given up, the copy goes.
    if (OxNoteRecoveryCtlr())
        OxNoteRecoveryCtlr()->DeleteRecoveryContent(RecoveryKey());
    // The text is about to be cleared; without this flag reset, a later question would take the
    // emptied document for unsaved changes.
    FEditor->document()->setModified(false);
    FClosed = true;
    FAutoRecoveryTimer.stop();
    FEditor->SetLiveSpelling({});
    FEditor->clear();
    FStrip->Clear();
    FStrip->AttDataXfer().CleanupTempFiles();
    FCaption.clear();
    RenewUndoContext(false);
    event->accept();
    TFormOxBase::closeEvent(event);
    // The owner hears of the close last, when the text, the strip, the temporary files and the
    // undo context have been dealt with.
    if (OnClosed)
        OnClosed(this);
}

// Runs on the timer and writes the current text under RecoveryKey. Read-only text is skipped,
// which also covers a failed load, so an empty editor does not replace an earlier copy. Errors go
// to the log only, since no message should interrupt typing.
void TFormNoteEditor::SaveRecoveryCopy()
{
    if (!OxNoteRecoveryCtlr() || IsReadOnly() || FClosed)
        return;
    if (TDM1* dm = DM1(); dm && dm->IsExiting())
        return;
    const QString key = RecoveryKey();
    if (key.isEmpty())
        return;
    // The base name comes from the item id, or for a file from the caption. A caption may hold
    // characters not allowed in file names, so it is converted first.
    const QString base = (FItemRQId == NullRQId) ? MakeValidFileName(FCaption) : FItemRQId.EntityId;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusText(GetLocalizedText(1564, QStringLiteral("Saving note auto-recovery information...")));
    try {
        OxNoteRecoveryCtlr()->WriteRecoveryCopy(
            key, base, QStringLiteral("rvf"), OxNoteContentFromHtml(OxRichTextToHtml(*FEditor->document())));
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TFormNoteEditor.SaveRecoveryCopy: ") + QString::fromUtf8(error.what()), 2);
    }
    // Status text and wait cursor are restored after the catch, so a failed write resets them too.
    // Each setOverrideCursor needs its restore, as Qt keeps them on a stack.
    StatusText(QString());
    QApplication::restoreOverrideCursor();
}

QString TFormNoteEditor::GetUndoCaption() const
{
    return StepCaption(FEditor->LastStepKind());
}

// Any exception gives 0, so a caller that only displays the count needs no handling of its own.
int TFormNoteEditor::CountWords() const
{
    try {
        return OxCountWords(*FEditor->document());
    } catch (...) {
        return 0;
    }
}

// Turns the word just before the caret into a link and returns true if it did. It runs from
// eventFilter before the space or Enter is inserted, so the caret still touches the end of the
// word. A selection, read-only text or a caret inside a link leaves the text alone.
bool TFormNoteEditor::AutoLink()
{
    QTextCursor cursor = FEditor->textCursor();
    if (cursor.hasSelection() || FEditor->isReadOnly())
        return false;
    const QTextBlock block = cursor.block();
    const int caret = cursor.positionInBlock();
    if (cursor.charFormat().isAnchor())
        return false;
    const QString word = AutoLinkWord(block.text(), caret);
    if (word.isEmpty())
        return false;
    const QTextCharFormat previous = cursor.charFormat();
    QTextCursor link = cursor;
    // Selects backwards over the word: with the caret at 20 and a word of 12 characters, the range
    // is 8 to 20. AutoLinkWord looks within one paragraph, so the range stays in that block.
    link.setPosition(cursor.position() - int(word.size()), QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(word);
    format.setForeground(QColor(Qt::blue));
    format.setFontUnderline(true);
    FEditor->SetLastStepKind(rskFormat);
    // Merging adds only the link, colour and underline; font and size of the word stay as they
    // were.
    link.mergeCharFormat(format);
    // Typing goes on in the style before the link.
    cursor.setPosition(cursor.position());
    QTextCharFormat plain = previous;
    plain.setAnchor(false);
    plain.setAnchorHref(QString());
    cursor.setCharFormat(plain);
    FEditor->setTextCursor(cursor);
    FEditor->setCurrentCharFormat(plain);
    return true;
}

// Sends a link to OnNavigate when that is set, else to the data module. Targets that
// OxIsFollowableLink turns down are ignored without a message.
void TFormNoteEditor::FollowLink(const QString& target)
{
    if (!OxIsFollowableLink(target))
        return;
    if (OnNavigate) {
        OnNavigate(target);
        return;
    }
    if (TDM1* dm = DM1())
        dm->RequestNavigate(target, olocFloatingWin, olmDefault, omodDefault);
}

// Watches both the editor and its viewport, because Qt sends keys and focus to the editor but
// drag, drop and mouse events to the viewport. Returning true ends the event here; everything else
// goes on to the base class.
bool TFormNoteEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FEditor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The key is not consumed: after the link is made the event goes on, and the space or line
        // break is typed as usual.
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            AutoLink();
    } else if (watched == FEditor && event->type() == QEvent::FocusIn) {
        if (OnActivated)
            OnActivated(this);
    } else if (watched == FEditor->viewport()
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            TDM1* dm = DM1();
            // Drags that started in this form's own strip are refused, as dropping them would
            // attach the note's own files to it again.
            const bool refused = (dm && dm->IsExiting()) || FClosed || FStrip->Dragging();
            if (refused)
                drag->ignore();
            else
                drag->acceptProposedAction();
            // File drags stop here so that the text edit does not apply its own rules to them.
            // Drags without addresses, such as moved text, fall through to it.
            return true;
        }
    } else if (watched == FEditor->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            QStringList files;
            // An address that is not local stays in the list as text. NoteEditorDropFiles then
            // finds no such file and names it in its message, rather than leaving it out silently.
            for (const QUrl& url : drop->mimeData()->urls())
                files << (url.isLocalFile() ? url.toLocalFile() : url.toString());
            drop->acceptProposedAction();
            NoteEditorDropFiles(files);
            return true;
        }
    } else if (watched == FEditor->viewport() && event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        FEditor->viewport()->setToolTip(FEditor->LinkAt(mouse->position().toPoint()));
    }
    return TFormOxBase::eventFilter(watched, event);
}

QByteArray TFormNoteEditor::FetchPicture(const QString& location, const QString& baseUrl, const QString& localFolder)
{
    QUrl url(location.trimmed());
    if (url.isRelative() && !baseUrl.isEmpty())
        url = QUrl(baseUrl).resolved(url);
    const QString scheme = url.scheme().toLower();
    // ImportPictures passes image data addresses through itself, so what arrives here with this
    // scheme is some other kind of data.
    if (scheme == QLatin1String("data"))
        return {};
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        TOxHttpGetParams params;
        params.Url = url.toString();
        params.MaxBodyBytes = MaxPictureBytes;
        QString contentType;
        QByteArray body;
        if (!HttpGetToString(params, contentType, body)) {
            const QString reason = HttpGetLastErrorText();
            OxMessageDlg(GetLocalizedText(1545, QStringLiteral("Error loading content from \"%s\""))
                             .replace(QStringLiteral("%s"), url.toString())
                    + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason),
                mtError, mbOK);
            return {};
        }
        if (!contentType.trimmed().startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
            return {};
        return body;
    }
    // Local pictures only where the imported file itself lies.
    if (localFolder.isEmpty())
        return {};
    const QString path = scheme == QLatin1String("file") ? url.toLocalFile()
        : url.isRelative()                               ? QDir(localFolder).filePath(location)
                                                         : QString();
    if (path.isEmpty())
        return {};
    // Canonical paths have symbolic links and ".." resolved, so the comparison is made on the real
    // location; a missing file gives an empty path. The added slash makes it a folder test:
    // "/docs/a2/x.png" begins with "/docs/a" but not with "/docs/a/".
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString folder = QFileInfo(localFolder).canonicalFilePath();
    if (canonical.isEmpty() || folder.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/')))
        return {};
    QFile file(canonical);
    // The size is tested before reading, so a file over the limit is not loaded into memory.
    if (file.size() > MaxPictureBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Rewrites each quoted img src so that the picture is held in the HTML itself. Image data
// addresses are kept, and others are fetched and encoded. One that fails gets an empty src, so the
// document keeps no reference to something outside it.
QString TFormNoteEditor::ImportPictures(const QString& html, const QString& baseUrl, const QString& localFolder)
{
    // Group 1 is the tag up to the equals sign, group 2 the quote and group 3 the location. The
    // back reference ends the location at the same kind of quote it began with, so src='a"b.png'
    // is read whole.
    static const QRegularExpression image(QStringLiteral("(<img\\b[^>]*?\\bsrc\\s*=\\s*)([\"'])(.*?)\\2"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype last = 0;
    auto it = image.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += html.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        // Only &amp; is decoded, and only where the text holds characters that HTML would escape:
        // "a.png?x=1&amp;y=2" is fetched as "a.png?x=1&y=2".
        const QString location = match.captured(3).toHtmlEscaped() == match.captured(3)
            ? match.captured(3)
            : QString(match.captured(3)).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QString source;
        if (location.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
            source = location;
        else {
            // An exception costs one picture, not the import: it is logged, the source stays empty
            // and the loop goes on.
            try {
                const QImage picture = QImage::fromData(FetchPicture(location, baseUrl, localFolder));
                if (!picture.isNull())
                    source = OxImageDataUrl(picture);
            } catch (const std::exception& error) {
                DebugLog(QStringLiteral("TFormNoteEditor.ImportPicture: ") + QString::fromUtf8(error.what()), 2);
            }
        }
        out += match.captured(1) + QLatin1Char('"') + source + QLatin1Char('"');
    }
    out += html.mid(last);
    return out;
}

void TFormNoteEditor::ImportHtml(const QString& html, const QString& baseUrl, const QString& localFolder)
{
    FEditor->InsertHtmlStep(ImportPictures(html, baseUrl, localFolder));
}

// ---- Attachments ----

namespace {

const char* const InsertFilesFilter
    = "All Files (*);;html files (*.htm *.html);;word files (*.doc *.rtf);;spreadsheet files (*.xls);;powerpoint "
      "files (*.ppt);;text files (*.txt);;pdf files (*.pdf);;jpeg files (*.jpg *.jpeg);;gif files (*.gif);;bitmap "
      "files (*.bmp)";

} // namespace

// Walks up the parents, because the focus may be on the strip itself or on a widget inside it such
// as its list. A null control gives false.
bool TFormNoteEditor::ControlInAttachments(QObject* control) const
{
    for (QObject* object = control; object; object = object->parent())
        if (object == FStrip)
            return true;
    return false;
}

// Attaches files to the database note and shows them in the strip; result, if given, receives the
// ids for undo. It does not commit, so every caller follows it with CommitMainUpdates. False means
// that nothing was attempted, because the note is not in the database or is read-only.
bool TFormNoteEditor::AttachFiles(const QStringList& files, TOxRQIdList* result)
{
    auto note = GetNoteItem();
    if (!note) {
        OxMessageDlg(GetLocalizedText(1543,
                         QStringLiteral("This operation can only be performed on notes which exist in your database")),
            mtError, mbOK);
        return false;
    }
    if (!CheckWritable(note, true))
        return false;
    auto item = std::dynamic_pointer_cast<IOxCvItem>(note);
    // Refreshes the panel on leaving, also when attaching throws halfway, so that the attachments
    // already added are shown properly.
    const auto update = qScopeGuard([this] { FStrip->UpdateAttachmentsPanel(); });
    OxAttachNoteFiles(item, files, result, [this](const TOxNoteAttachment& made) {
        // The strip may already show the new relationship by the time this runs; the check keeps
        // it from being listed twice.
        if (FStrip->IndexOfRelship(made.Relationship->GetRQId()) < 0)
            FStrip->AddAttachmentListItem(made);
    });
    return true;
}

void TFormNoteEditor::InsertFiles()
{
    QStringList files;
    const bool chosen = OnChooseInsertFiles
        ? OnChooseInsertFiles(files)
        : !(files = QFileDialog::getOpenFileNames(this, GetLocalizedText(1562, QStringLiteral("Insert File")),
                QString(), QString::fromLatin1(InsertFilesFilter)))
               .isEmpty();
    if (!chosen || files.isEmpty())
        return;
    auto own = std::make_unique<TOxRQIdList>();
    // With HandlerResultList set, the new ids go to that caller and no undo entry is pushed here.
    // Otherwise they are collected in own, which later moves into the undo data.
    TOxRQIdList* list = HandlerResultList ? HandlerResultList : own.get();
    try {
        if (!AttachFiles(files, list) || list->GetCount() == 0)
            return;
        // Commits before the undo entry is pushed, so a failed commit leaves no entry for files
        // that were not attached.
        CommitMainUpdates();
        if (!HandlerResultList && OnPushUndo) {
            auto data = std::make_unique<TOxCmdHUndoData>();
            data->RQIds = std::move(own);
            data->UndoContext = FUndoContext;
            OnPushUndo(this, ntuaDropFiles, QStringLiteral("Insert Files"), std::move(data));
        }
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

// Attaches files from the clipboard or a paste into the text. True means the data held files and
// is used up, even if attaching failed; false means it held none and the caller may paste it
// another way.
bool TFormNoteEditor::PasteAttachments(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    QStringList files;
    if (GetDataObjectFileList(data, files) != S_OK) {
        OxMessageDlg(QStringLiteral("Error getting HDrop files from clipboard"), mtError, mbOK);
        return true;
    }
    files = OxAttachableFiles(files);
    if (files.isEmpty())
        return true;
    auto own = std::make_unique<TOxRQIdList>();
    TOxRQIdList* list = HandlerResultList ? HandlerResultList : own.get();
    try {
        if (!AttachFiles(files, list))
            return true;
        CommitMainUpdates();
        // A paste of our own cut reports back, so the cut ones go.
        quint32 effect = DROPEFFECT_COPY;
        quint32 preferred = 0;
        if (GetPreferredDropEffect(data, preferred) == S_OK && (preferred & DROPEFFECT_MOVE))
            effect = DROPEFFECT_MOVE;
        // Reported only after the commit. For a cut from a strip this leads to OnPasteCompleted
        // and the deletion of the originals, so they must not go before the new attachments are
        // stored.
        OxReportPasteSucceeded(data, effect);
        if (!HandlerResultList && list->GetCount() > 0 && OnPushUndo) {
            auto undo = std::make_unique<TOxCmdHUndoData>();
            undo->RQIds = std::move(own);
            undo->UndoContext = FUndoContext;
            undo->PasteKind = 1;
            OnPushUndo(this, ntuaDropFiles, QStringLiteral("Paste"), std::move(undo));
        }
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
    return true;
}

void TFormNoteEditor::NoteEditorDropFiles(const QStringList& files)
{
    TDM1* dm = DM1();
    if ((dm && dm->IsExiting()) || FClosed || FStrip->Dragging())
        return;
    // The whole list is checked before anything is attached: one folder among three files refuses
    // the entire drop, not just the folder.
    for (const QString& file : files)
        if (!QFileInfo(file).isFile()) {
            OxMessageDlg(
                GetLocalizedText(1541, QStringLiteral("Cannot complete the drop action because \"%s\" is not a file"))
                    .replace(QStringLiteral("%s"), file),
                mtError, mbOK);
            return;
        }
    if (OnActivated)
        OnActivated(this);
    // A handler takes over completely, including the commit. Without one the files are attached
    // below with no id list, so no undo entry is made.
    if (OnDropFiles) {
        OnDropFiles(this, files);
        return;
    }
    try {
        AttachFiles(files, nullptr);
        CommitMainUpdates();
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
}

bool TFormNoteEditor::OpenSelectedAttachment()
{
    if (FStrip->SelectedRelshipIds().isEmpty())
        return false;
    try {
        if (FStrip->AttDataXfer().OpenSelected(true))
            return true;
        OxMessageDlg(
            GetLocalizedText(1540, QStringLiteral("Could not find event handler for this file")), mtError, mbOK);
    } catch (const std::exception& error) {
        ShowExceptionMessage(error);
    }
    return false;
}

// Removes the given attachments from the strip and the database and commits. When undoable, the
// deleted ids go into result if the caller gave one; otherwise they are collected here and pushed
// as an undo entry. An empty list, a read-only note or an error gives false.
bool TFormNoteEditor::DeleteAttachments(const QList<TOxRQId>& relshipIds, TOxRQIdList* result, bool undoable)
{
    if (relshipIds.isEmpty())
        return false;
    try {
        if (!CheckWritable(GetNoteItem(), true))
            return false;
        auto own = std::make_unique<TOxRQIdList>();
        // Three cases: not undoable collects nothing, a given result is filled for the caller, and
        // otherwise own is filled and handed to the undo data below.
        TOxRQIdList* list = !undoable ? nullptr : result ? result : own.get();
        for (const TOxRQId& id : relshipIds)
            FStrip->RemoveRelship(id);
        TOxBaseCmdH* handler = TOxNotesCmdH::Instance();
        // Deletes through the notes command handler, or through the main one while no notes
        // handler exists.
        OxDeleteNoteAttachments(handler ? handler : TOxMainCmdH::Instance(), relshipIds, list);
        CommitMainUpdates();
        FStrip->UpdateAttachmentsPanel();
        if (!result && list && list->GetCount() > 0 && OnPushUndo) {
            auto undo = std::make_unique<TOxCmdHUndoData>();
            undo->RQIds = std::move(own);
            undo->UndoContext = FUndoContext;
            OnPushUndo(this, ntuaDelete, QStringLiteral("Delete"), std::move(undo));
        }
        return true;
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
        return false;
    }
}

// Returns false without doing anything when the control lies outside the strip, so a delete meant
// for the text does not remove attachments.
bool TFormNoteEditor::DeleteSelection(QObject* control, TOxRQIdList* result)
{
    if (!ControlInAttachments(control))
        return false;
    return DeleteAttachments(FStrip->SelectedRelshipIds(), result, true);
}

// ---- Printing, export, paste special, find and replace ----

namespace {

struct TExportType {
    const char* Filter;
    quint8 LoadType;
};

// The order counts: ExportNote uses the position of the chosen filter as the index here, and the
// first entry is the preselected one. It should stay RTF to match the suggested ".rtf" name.
const TExportType ExportTypes[] = {
    { "RTF Files (*.rtf)", OxNoteLoadRTF },
    { "HTML Files (*.htm *.html)", OxNoteLoadHTML },
    { "Text Files (*.txt)", OxNoteLoadAnsiText },
    { "Unicode Text Files (*.txt)", OxNoteLoadUnicodeText },
    { "RichView Files (*.rvf)", OxNoteLoadRVF },
};

// A hook set in CmdUiHooks takes the place of the system clipboard. The result can be null, which
// PasteFormats accepts.
const QMimeData* ClipboardData()
{
    if (CmdUiHooks().GetClipboardData)
        return CmdUiHooks().GetClipboardData();
    return QGuiApplication::clipboard()->mimeData();
}

// What paste special offers for the data, in the order offered.
enum TPasteFormat { pfRtf, pfHtml, pfText, pfPicture };

// Lists what the data can be pasted as, in the fixed order of the enum. PasteSpecial calls it
// twice and compares the results, so equal data must give an equal list.
QList<QPair<TPasteFormat, QString>> PasteFormats(const QMimeData* data)
{
    QList<QPair<TPasteFormat, QString>> formats;
    if (!data)
        return formats;
    if (data->hasFormat(QStringLiteral("text/rtf")) || data->hasFormat(QStringLiteral("application/rtf")))
        formats.append({ pfRtf, QStringLiteral("Rich Text Format") });
    if (data->hasHtml())
        formats.append({ pfHtml, QStringLiteral("HTML Format") });
    if (data->hasText())
        formats.append({ pfText, QStringLiteral("Unformatted Unicode Text") });
    if (data->hasImage())
        formats.append({ pfPicture, QStringLiteral("Picture") });
    return formats;
}

} // namespace

// Uses the notes pane's printer when there is a pane, so page setup is shared by the editors that
// use it. Otherwise the form makes its own on first use and keeps it.
TOxNotePrinter& TFormNoteEditor::NotePrinter()
{
    if (TOxNotesCmdH* handler = TOxNotesCmdH::Instance(); handler && handler->PaneNotes())
        return handler->PaneNotes()->NotePrinter();
    if (!FOwnPrinter)
        FOwnPrinter = std::make_unique<TOxNotePrinter>();
    return *FOwnPrinter;
}

// Same choice as for the printer: the pane's dialog when there is a pane, else one of the form's
// own, made on first use.
TFormNoteFindReplace* TFormNoteEditor::FindDialog()
{
    if (TOxNotesCmdH* handler = TOxNotesCmdH::Instance(); handler && handler->PaneNotes())
        return handler->PaneNotes()->FindDialog(window());
    if (!FOwnFindDialog)
        FOwnFindDialog = TFormOxBase::Create<TFormNoteFindReplace>(this);
    return FOwnFindDialog;
}

void TFormNoteEditor::ApplyMeasureUnits(int distanceUnit)
{
    FRuler->SetUnit(distanceUnit);
    // Page setup shows its margins in inches for inches, else in millimetres;
    // picas, pixels and points leave them as they are.
    if (distanceUnit == ruPica || distanceUnit == ruPixel || distanceUnit == ruPoint)
        return;
    NotePrinter().SetMarginUnits(distanceUnit == ruInch ? QPageLayout::Inch : QPageLayout::Millimeter);
}

// Writes a copy in another format. The note keeps its own path, type and modified flag, so
// exporting does not count as saving.
bool TFormNoteEditor::ExportNote()
{
    QString path;
    quint8 type = OxNoteLoadRTF;
    if (OnChooseExportFile) {
        if (!OnChooseExportFile(path, type))
            return false;
    } else {
        QStringList filters;
        for (const TExportType& entry : ExportTypes)
            filters << QString::fromLatin1(entry.Filter);
        QString selected = filters.first();
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Export"),
            MakeValidFileName(FCaption) + QStringLiteral(".rtf"), filters.join(QStringLiteral(";;")), &selected);
        if (path.isEmpty())
            return false;
        // Both text types share the ending *.txt, so the type is taken from the filter and not
        // from the file name. "Text Files (*.txt)" is at position 2 and gives OxNoteLoadAnsiText.
        // A filter that is not found gives -1, which qMax turns into the first entry, RTF.
        type = ExportTypes[qMax(0, int(filters.indexOf(selected)))].LoadType;
    }
    bool saved = false;
    try {
        saved = SaveFileContent(path, type);
    } catch (const std::exception& error) {
        DebugLog(QStringLiteral("TFormNoteEditor.ExportNote: ") + QString::fromUtf8(error.what()), 2);
    }
    if (!saved)
        OxMessageDlg(GetLocalizedText(1538, QStringLiteral("Error saving note file")), mtError, mbOK);
    return saved;
}

// Lets the user choose the form in which the clipboard is pasted. It returns true only when
// something was inserted. A note from a file passes the writable check, as it has no item.
bool TFormNoteEditor::PasteSpecial()
{
    if (IsReadOnly() || FLoadFailed || !CheckWritable(GetNoteItem(), true))
        return false;
    const QMimeData* data = ClipboardData();
    const QList<QPair<TPasteFormat, QString>> formats = PasteFormats(data);
    if (formats.isEmpty())
        return false;
    QStringList captions;
    for (const auto& format : formats)
        captions << format.second;
    int index = -1;
    if (OnChoosePasteFormat ? !OnChoosePasteFormat(captions, index) : !OxAskPasteSpecial(window(), captions, index))
        return false;
    if (index < 0 || index >= formats.size())
        return false;
    // The dialog ran an event loop: the clipboard may have changed meanwhile.
    data = ClipboardData();
    // The index belongs to the list that was shown. If that was HTML and text, index 1 means text;
    // had RTF been added since, index 1 would mean HTML. Any difference therefore ends the paste.
    if (PasteFormats(data) != formats)
        return false;
    switch (formats.at(index).first) {
    case pfRtf: {
        const QByteArray rtf = data->hasFormat(QStringLiteral("text/rtf"))
            ? data->data(QStringLiteral("text/rtf"))
            : data->data(QStringLiteral("application/rtf"));
        QString html;
        if (!OxNoteHtmlFromRtf(rtf, html))
            return false;
        ImportHtml(html, QString());
        break;
    }
    case pfHtml:
        ImportHtml(data->html(), QString());
        break;
    case pfText:
        FEditor->SetLastStepKind(rskPaste);
        FEditor->insertPlainText(data->text());
        return true;
    case pfPicture: {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return false;
        FEditor->InsertHtmlStep(QStringLiteral("<img src=\"%1\">").arg(OxImageDataUrl(image)));
        break;
    }
    }
    FEditor->SetLastStepKind(rskPaste);
    return true;
}

// Tells whether a command can run now. Commands that do not depend on the focus are answered
// first; the rest refer to the attachments when the control lies in the strip, else to the text.
// Unknown names give false.
bool TFormNoteEditor::CanEditorAction(const QString& action, QObject* control)
{
    QObject* target = control ? control : GetActiveControl();
    const bool inList = ControlInAttachments(target);
    const int selected = int(FStrip->SelectedRelshipIds().size());
    // A failed load also counts as not writable. Print and export test FLoadFailed on its own,
    // since a read-only note may be printed but an empty failed one should not be.
    const bool writable = !IsReadOnly() && !FLoadFailed;
    if (action == QLatin1String("rvActPageSetup") || action == QLatin1String("rvActFind")
        || action == QLatin1String("rvActFindNext"))
        return true;
    if (action == QLatin1String("rvActPrint") || action == QLatin1String("rvActPrintPreview")
        || action == QLatin1String("rvActExport"))
        return !FLoadFailed;
    if (action == QLatin1String("rvActReplace"))
        return writable;
    if (action == QLatin1String("rvActPasteSpecial"))
        return writable && !PasteFormats(ClipboardData()).isEmpty();
    if (action == QLatin1String("actOpen"))
        return inList && selected == 1;
    if (action == QLatin1String("actSaveAttachments"))
        return FStrip->ListAttachments()->count() > 0;
    // Needs a note in the database, because attachments are stored as relationships of its item; a
    // note from a file has none.
    if (action == QLatin1String("actInsertFiles"))
        return FItemRQId != NullRQId && writable;
    if (inList) {
        if (action == QLatin1String("actSelectAll"))
            return FStrip->ListAttachments()->count() > 0;
        if (action == QLatin1String("actCopy"))
            return selected > 0;
        if (action == QLatin1String("actCut") || action == QLatin1String("actDelete")
            || action == QLatin1String("actDeleteNoUndo"))
            return selected > 0 && writable;
        if (action == QLatin1String("actPaste"))
            return writable && FItemRQId != NullRQId;
        return false;
    }
    if (action == QLatin1String("actSelectAll"))
        return !FEditor->document()->isEmpty();
    if (action == QLatin1String("actCopy"))
        return FEditor->textCursor().hasSelection();
    if (action == QLatin1String("actCut") || action == QLatin1String("actDelete")
        || action == QLatin1String("actDeleteNoUndo"))
        return writable && FEditor->textCursor().hasSelection();
    if (action == QLatin1String("actPaste"))
        return writable && FEditor->canPaste();
    return false;
}

// Runs a command on the attachments or the text, choosing the target in the same way as
// CanEditorAction. It does not ask that method first, so callers check there before they call.
void TFormNoteEditor::RunEditorAction(const QString& action, QObject* control)
{
    QObject* target = control ? control : GetActiveControl();
    const bool inList = ControlInAttachments(target);
    TOxAttDataXfer& xfer = FStrip->AttDataXfer();
    const auto clipboardFailure = [](HRESULT result, const QString& what) {
        // The cast makes the code unsigned for the hex output: -2147467259 is shown as 0x80004005.
        if (result != S_OK)
            OxMessageDlg(what + QStringLiteral(": error 0x") + QString::number(quint32(result), 16), mtError, mbOK);
    };
    if (action == QLatin1String("actOpen"))
        OpenSelectedAttachment();
    else if (action == QLatin1String("rvActPageSetup"))
        NotePrinter().PageSetup(this);
    else if (action == QLatin1String("rvActPrint"))
        NotePrinter().Print(this, *FEditor->document());
    else if (action == QLatin1String("rvActPrintPreview"))
        NotePrinter().PrintPreview(this, *FEditor->document());
    else if (action == QLatin1String("rvActExport"))
        ExportNote();
    else if (action == QLatin1String("rvActPasteSpecial"))
        PasteSpecial();
    else if (action == QLatin1String("rvActFind") || action == QLatin1String("rvActReplace"))
        FindDialog()->Open(FEditor, action == QLatin1String("rvActReplace"));
    else if (action == QLatin1String("rvActFindNext")) {
        // Without a search text there is nothing to repeat, so the dialog opens instead. The
        // pane's dialog may last have served another editor, so it is pointed at this one before
        // searching.
        TFormNoteFindReplace* dialog = FindDialog();
        if (dialog->SearchText().isEmpty())
            dialog->Open(FEditor, false);
        else {
            dialog->SetEditor(FEditor);
            dialog->FindNext();
        }
    } else if (action == QLatin1String("actSaveAttachments"))
        xfer.SaveAttachments();
    else if (action == QLatin1String("actInsertFiles"))
        InsertFiles();
    else if (action == QLatin1String("actSelectAll"))
        inList ? FStrip->ListAttachments()->selectAll() : FEditor->selectAll();
    else if (action == QLatin1String("actCopy"))
        inList ? clipboardFailure(xfer.CopyToClipboard(), QStringLiteral("Copy attachment to clipboard"))
               : FEditor->copy();
    else if (action == QLatin1String("actCut")) {
        if (!inList) {
            FEditor->SetLastStepKind(rskDelete);
            FEditor->cut();
        } else if (CheckWritable(GetNoteItem(), true))
            clipboardFailure(xfer.CutToClipboard(), QStringLiteral("Cut attachment to clipboard"));
    } else if (action == QLatin1String("actPaste")) {
        // Here only the hook is asked. Without it data is null, and a paste into the text goes
        // through the editor's own paste.
        const QMimeData* data = CmdUiHooks().GetClipboardData ? CmdUiHooks().GetClipboardData() : nullptr;
        if (data && data->hasUrls())
            PasteAttachments(data);
        else if (!inList) {
            FEditor->SetLastStepKind(rskPaste);
            FEditor->paste();
        }
    } else if (action == QLatin1String("actDelete")) {
        if (inList)
            DeleteSelection(target, HandlerResultList);
        else {
            FEditor->SetLastStepKind(rskDelete);
            // textCursor() returns a copy, but removing through it still edits the document.
            // Unlike cut(), this leaves the clipboard as it was.
            FEditor->textCursor().removeSelectedText();
        }
    } else if (action == QLatin1String("actDeleteNoUndo")) {
        if (inList)
            DeleteAttachments(FStrip->SelectedRelshipIds(), nullptr, false);
    }
}
#include "moc_OxFormNoteEditor.cpp"
