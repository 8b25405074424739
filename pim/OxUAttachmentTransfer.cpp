/*
 * Turns the entries of an attachment list into files in the attachment folder and hands them to
 * the clipboard, a drag, the save dialog or the desktop. EntryFile is the common way to a file;
 * names of files written for item attachments collect in FTempFiles until CleanupTempFiles deletes
 * them. Data objects only announce formats, and RenderEntries produces the bytes when a target
 * asks. A cut also arms a watch: PasteDataChanged sees the paste report, and PasteCompleted runs
 * later from the event loop and tells the owner. The folder and the list must be set before
 * entries can be extracted.
 */
#include "OxUAttachmentTransfer.h"

#include "OxStreams.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvDocBaseItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWorkingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <cstring>

namespace {

// A local static is built on first use, so setting the dialog during start-up does not depend on
// the order in which globals are initialised.
std::function<bool(const QStringList&)>& SaveDialogHook()
{
    static std::function<bool(const QStringList&)> hook;
    return hook;
}

// Marks the size fields of a descriptor as filled in.
constexpr quint32 FD_FILESIZE = 0x40;
constexpr QFileDevice::Permissions OwnerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const QString GnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString KdeCutSelection = QStringLiteral("application/x-kde-cutselection");

// The clipboard's data object of a transfer: after a cut it also carries the
// desktop's cut marks, so a file manager moves the files it pastes.
class TOxAttClipObject : public TOxDataObject {
public:
    // Set only after the move effect was stored on the object; until then it offers the plain
    // formats.
    bool Cut = false;

    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }
    QStringList formats() const override
    {
        QStringList types = TOxDataObject::formats();
        if (Cut)
            types << GnomeCopiedFiles << KdeCutSelection;
        return types;
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (Cut && mimeType == KdeCutSelection)
            return QByteArray("1");
        if (Cut && mimeType == GnomeCopiedFiles) {
            QByteArray marks("cut");
            const QByteArray list = TOxDataObject::retrieveData(QStringLiteral("text/uri-list"), type).toByteArray();
            for (const QByteArray& line : list.split('\n'))
                if (!line.trimmed().isEmpty())
                    marks += '\n' + line.trimmed();
            return marks;
        }
        return TOxDataObject::retrieveData(mimeType, type);
    }
};

// Names are bytes in this folder: room for "." + extension and " (nnnn)".
QString CutToFileNameRoom(const QString& name, const QString& extension)
{
    // Counted in UTF-8 bytes, not characters. For "pdf" this leaves 255 - 3 - 1 - 8 = 243 bytes
    // for the name.
    const qsizetype room = 255 - extension.toUtf8().size() - 1 - 8;
    QString cut = name;
    while (!cut.isEmpty() && cut.toUtf8().size() > room)
        cut.chop(1);
    return TrimText(cut);
}

} // namespace

QString OxAttachmentBaseName(const QString& caption, const QString& contentExtension)
{
    QString name = caption;
    const QString extension = StripExtDot(contentExtension);
    // Only the item's own extension is taken off, in any case: with "pdf", "report.PDF" becomes
    // "report", while "report.v2" stays whole and is later written as "report.v2.pdf".
    if (!extension.isEmpty() && StripExtDot(ExtractFileExt(caption)).compare(extension, Qt::CaseInsensitive) == 0)
        name = RemoveFileExt(caption);
    name = CutToFileNameRoom(MakeValidFileName(name), extension);
    if (name.isEmpty())
        name = QStringLiteral("Attachment");
    return name;
}

QByteArray OxAttachmentDescriptorBlock(const QStringList& names, const QList<qint64>& sizes)
{
    QByteArray block = OxBuildFileGroupDescriptor(names, false, FD_FILESIZE);
    for (int i = 0; i < names.size(); ++i) {
        // The block starts with a 4-byte count, followed by descriptors of fixed size, so entry i
        // is found by its offset alone.
        char* descriptor = block.data() + 4 + i * OxFileDescriptorSizeA;
        const qint64 size = sizes.value(i, -1);
        // A sizes list shorter than the names counts as missing files. The zeroed descriptor keeps
        // its place, so later entries keep the index by which "FileContents" is asked.
        if (size < 0) {
            memset(descriptor, 0, OxFileDescriptorSizeA);
            continue;
        }
        // The size is stored as two 32-bit halves, high half first: 5 GiB gives 1 at 64 and
        // 0x40000000 at 68.
        qToLittleEndian<quint32>(quint32(quint64(size) >> 32), descriptor + 64);
        qToLittleEndian<quint32>(quint32(quint64(size) & 0xFFFFFFFFu), descriptor + 68);
    }
    return block;
}

bool OxCopyAttachmentFile(const QString& source, const QString& target, QString& error)
{
    // Canonical paths see through links and relative spellings. Without this test the removal
    // below would delete the source itself. A target that does not exist has an empty canonical
    // path and so differs from an existing source.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) {
        error = QStringLiteral("The source and the target are the same file.");
        return false;
    }
    // QFile::copy refuses an existing target, so the old file has to go first.
    if (EntryExists(target) && !QFile::remove(target)) {
        QFile file(target);
        error = file.errorString();
        return false;
    }
    QFile file(source);
    if (!file.copy(target)) {
        error = file.errorString();
        return false;
    }
    // A copy of a read-only attachment stays writable for its owner.
    QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
    return true;
}

int OxCopyAttachmentsToFolder(const QStringList& files, const QString& folder,
    const std::function<bool(const QString& existing, const QString& source)>& confirm,
    const std::function<void(const QString& file, const QString& reason)>& report)
{
    int copied = 0;
    for (const QString& source : files) {
        const QString target = JoinPath(folder, QFileInfo(source).fileName());
        // Two sources with the same file name meet here as well: the second one finds the copy of
        // the first and needs confirmation.
        if (EntryExists(target)) {
            // Without a confirm function nothing is replaced. A file skipped here is neither
            // reported nor counted.
            if (!confirm || !confirm(target, source))
                continue;
            // Removed through an object so that errorString() still holds the reason afterwards.
            QFile existing(target);
            if (!existing.remove()) {
                if (report)
                    report(target, existing.errorString());
                continue;
            }
        }
        QFile file(source);
        // Never over a file that appeared meanwhile: QFile::copy refuses an existing target.
        if (!file.copy(target)) {
            if (report)
                report(target, file.errorString());
            continue;
        }
        QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
        ++copied;
    }
    return copied;
}

void OxReportPasteSucceeded(const QMimeData* data, quint32 effect)
{
    // The cast gives null for another program's data and for null, which ends the call. The const
    // has to go because the report is written into the object.
    auto* own = const_cast<TOxDataObject*>(qobject_cast<const TOxDataObject*>(data));
    if (!own)
        return;
    TOxFormatEtc format;
    format.Format = GetClipboardFormatId(CFSTR_PASTESUCCEEDED);
    TOxStgMedium medium;
    medium.Tymed = TYMED_HGLOBAL;
    medium.Data = OxDwordBytes(effect);
    // This is the format PasteDataChanged waits for after a cut.
    own->SetData(format, medium, true);
}

void OxSetSaveAttachmentsDialog(std::function<bool(const QStringList& files)> dialog)
{
    // An empty function takes the default away; SaveAttachments then answers false unless
    // OnSaveDialog is set.
    SaveDialogHook() = std::move(dialog);
}

TOxAttDataXfer::TOxAttDataXfer(QObject* parent)
    : QObject(parent)
{
}

TOxAttDataXfer::~TOxAttDataXfer()
{
    // With a cut pending this calls the list to clear its cut marks, so the list must still exist
    // here or have been reset to null before.
    DropPasteWatch();
    TOxCmdUiHooks& hooks = CmdUiHooks();
    // The clipboard is emptied only while it still holds our object; otherwise content put there
    // later by someone else would be lost.
    if (FClipboardObject && hooks.GetClipboardData && hooks.GetClipboardData() == FClipboardObject.data()
        && hooks.SetClipboardData)
        hooks.SetClipboardData(nullptr);
    // An exception leaving a destructor would end the program.
    try {
        CleanupTempFiles();
    } catch (...) {
    }
}

void TOxAttDataXfer::SetAttDirectory(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    // Spellings of the same folder, such as "/a/b" and "/a/b/", change nothing. FTempFiles holds
    // bare names that are joined to the current folder, so call CleanupTempFiles before moving to
    // a different one.
    if (QDir::cleanPath(trimmed) == QDir::cleanPath(FAttDirectory))
        return;
    FAttDirectory = trimmed;
}

void TOxAttDataXfer::CheckAttDirectory() const
{
    if (FAttDirectory.isEmpty() || !DirectoryExists(FAttDirectory))
        throw Exception(QStringLiteral("OxUAttAataXfer: AttDirectory is empty or the directory does not exist."));
}

QString TOxAttDataXfer::ExtractItemAttachment(const TOxRQId& relshipId, bool readOnly)
{
    CheckAttDirectory();
    auto relationship = FindRelship(relshipId);
    // The raising helpers must not return: the pointers are used right after the tests.
    if (!relationship)
        RaiseRelshipNotFound(relshipId);
    auto item = FindItem(relationship->GetToItemRQId());
    // An item that is gone and an item that is no document both give null here and end in the same
    // error.
    auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(item);
    if (!document)
        RaiseItemNotFound(relationship->GetToItemRQId());
    const QString extension = StripExtDot(document->GetContentFileExtn());
    const QString path
        = CreateUniqueFile(FAttDirectory, OxAttachmentBaseName(relationship->GetCaption(), extension), extension);
    // The file must lie directly in the folder, not in a subfolder, because only its bare name is
    // remembered for the clean-up.
    if (!IsPathInDir(FAttDirectory, path) || QFileInfo(path).dir() != QDir(FAttDirectory)) {
        QFile::remove(path);
        throw Exception(QStringLiteral("OxUAttAataXfer: \"%1\" is outside the attachment folder.").arg(path));
    }
    // Remembered before the content is written, so a file left by a failing SaveContentToFile is
    // still deleted later.
    FTempFiles << QFileInfo(path).fileName();
    // The file is closed to other users before any content arrives. The final mode has to wait
    // until after the write, since a read-only file could not be filled.
    QFile(path).setPermissions(OwnerReadWrite);
    document->SaveContentToFile(path);
    QFile(path).setPermissions(readOnly ? QFileDevice::ReadOwner : OwnerReadWrite);
    return path;
}

// An item attachment is written out anew under a unique name on each call, so callers should ask
// once per use. A file attachment is only looked up, readOnly has no effect on it, and an empty
// answer means that its file is not there.
QString TOxAttDataXfer::EntryFile(const TOxAttachmentEntry& entry, bool readOnly)
{
    if (entry.IsItem())
        return ExtractItemAttachment(entry.RelshipId, readOnly);
    const QString name = ExtractFileName(entry.Caption);
    // A caption counts only by its file name part; "." and ".." would name folders rather than a
    // file.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString path = JoinPath(FAttDirectory, name);
    return FileExists(path) ? path : QString();
}

QStringList TOxAttDataXfer::GetAttachmentFiles(bool readOnly)
{
    QStringList files;
    if (!FList)
        return files;
    // Missing files are left out, so positions here need not match the list. An extraction that
    // raises ends the whole call; files written up to then stay in FTempFiles.
    for (const TOxAttachmentEntry& entry : FList->AttachmentEntries()) {
        const QString path = EntryFile(entry, readOnly);
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

QList<TOxAttachmentEntry> TOxAttDataXfer::SelectedEntries() const
{
    QList<TOxAttachmentEntry> selected;
    if (FList)
        for (const TOxAttachmentEntry& entry : FList->AttachmentEntries())
            if (entry.Selected)
                selected << entry;
    return selected;
}

void TOxAttDataXfer::SetDataFormats(TOxDataObject* data)
{
    if (!data)
        return;
    struct TOffer {
        quint16 Format;
        quint32 Tymed;
    };
    // Each format is registered with an empty medium: the offer is visible at once, the bytes come
    // from the render handler below.
    for (const TOffer& offer : { TOffer { GetClipboardFormatId(CFSTR_FILEDESCRIPTOR), TYMED_HGLOBAL },
             TOffer { GetClipboardFormatId(CFSTR_FILECONTENTS), TYMED_ISTREAM }, TOffer { CF_HDROP, TYMED_HGLOBAL } }) {
        TOxFormatEtc format;
        format.Format = offer.Format;
        format.Tymed = offer.Tymed;
        data->SetData(format, TOxStgMedium(), true);
    }
    // The data object can outlive this component, so the handler holds a guarded pointer and its
    // own copy of the selection.
    QPointer<TOxAttDataXfer> self = this;
    const QList<TOxAttachmentEntry> offered = SelectedEntries();
    data->SetOnRenderFormat(
        [self, offered](TOxDataObject*, const TOxFormatEtc& format, TOxStgMedium& medium, bool& release) -> HRESULT {
            release = false;
            if (!self)
                return E_UNEXPECTED;
            // The caller here is whoever asks for the data, so a failure is reported and turned
            // into a result code instead of passing through it.
            try {
                return self->RenderEntries(format, medium, offered);
            } catch (const std::exception& error) {
                if (self->OnRenderError)
                    self->OnRenderError(error);
                else
                    ShowExceptionMessage(error);
                return E_UNEXPECTED;
            }
        });
}

HRESULT TOxAttDataXfer::RenderFormat(const TOxFormatEtc& format, TOxStgMedium& medium)
{
    return RenderEntries(format, medium, SelectedEntries());
}

HRESULT TOxAttDataXfer::RenderEntries(
    const TOxFormatEtc& format, TOxStgMedium& medium, const QList<TOxAttachmentEntry>& selected)
{
    const quint16 descriptor = GetClipboardFormatId(CFSTR_FILEDESCRIPTOR);
    const quint16 contents = GetClipboardFormatId(CFSTR_FILECONTENTS);
    if (format.Format == descriptor || format.Format == CF_HDROP) {
        // Tymed is a set of flags; the request is met when the wanted medium is among them.
        if ((format.Tymed & TYMED_HGLOBAL) == 0)
            return DV_E_TYMED;
        medium = TOxStgMedium();
        QByteArray bytes;
        if (format.Format == descriptor) {
            QStringList names;
            QList<qint64> sizes;
            for (const TOxAttachmentEntry& entry : selected) {
                // Names and sizes of items come from the document itself, so asking for
                // descriptors writes no item files.
                if (entry.IsItem()) {
                    auto relationship = FindRelship(entry.RelshipId);
                    auto document = relationship
                        ? std::dynamic_pointer_cast<IOxCvDocBaseItem>(FindItem(relationship->GetToItemRQId()))
                        : nullptr;
                    // A placeholder keeps names, sizes and the selection in step; the descriptor
                    // block zeroes this entry because of the negative size.
                    if (!document) {
                        names << QString();
                        sizes << -1;
                        continue;
                    }
                    const QString extension = StripExtDot(document->GetContentFileExtn());
                    names << OxAttachmentBaseName(relationship->GetCaption(), extension)
                            + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
                    sizes << document->GetFileSize();
                } else {
                    const QString path = EntryFile(entry, true);
                    names << ExtractFileName(entry.Caption);
                    sizes << (path.isEmpty() ? -1 : QFileInfo(path).size());
                }
            }
            if (!names.isEmpty())
                bytes = OxAttachmentDescriptorBlock(names, sizes);
        } else {
            // Here items are written out, because the target gets paths. The payload is a list of
            // encoded URLs, one per line, so a space in a name becomes "%20". Missing files can be
            // skipped, as nobody refers to this list by position.
            for (const TOxAttachmentEntry& entry : selected) {
                const QString path = EntryFile(entry, false);
                if (!path.isEmpty())
                    bytes += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
            }
        }
        // Reached with an empty selection, or for the file list when none of the files exists.
        if (bytes.isEmpty())
            return E_UNEXPECTED;
        medium.Tymed = TYMED_HGLOBAL;
        medium.Data = bytes;
        return S_OK;
    }
    if (format.Format == contents) {
        if (!FList)
            return E_UNEXPECTED;
        // A negative index, meaning no particular entry, is served with the first one.
        const int index = qMax(format.Index, 0);
        if ((format.Tymed & TYMED_ISTREAM) == 0)
            return DV_E_TYMED;
        if (index >= selected.size())
            return DV_E_LINDEX;
        medium = TOxStgMedium();
        const QString path = EntryFile(selected.at(index), false);
        if (path.isEmpty())
            return E_UNEXPECTED;
        QFile file(path);
        // Raises rather than returning a code: the handler set in SetDataFormats catches it, while
        // a direct caller of RenderFormat has to do so itself.
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
        medium.Tymed = TYMED_ISTREAM;
        medium.Data = file.readAll();
        return S_OK;
    }
    return DV_E_FORMATETC;
}

QByteArray TOxAttDataXfer::GetSelectedStream(int index)
{
    const QList<TOxAttachmentEntry> selected = SelectedEntries();
    if (index < 0 || index >= selected.size())
        throw EOxCmdHException(QStringLiteral("Invalid selection index (%1)").arg(index), 0);
    const QString path = EntryFile(selected.at(index), false);
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as a file without content; only
    // a bad index raises.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TOxAttDataXfer::DropPasteWatch()
{
    // The callback is taken off only if a cut put it there. FClipboardObject itself is kept, so
    // the object can still be recognised as ours.
    if (FClipboardObject && FWatchingPaste)
        FClipboardObject->OnDataChanged = nullptr;
    FWatchingPaste = false;
    // The list is told only when relationships were remembered, and before they are cleared.
    if (FList && !FCutRelshipIds.isEmpty())
        FList->ShowCutEntries({});
    FCutRelshipIds.clear();
}

HRESULT TOxAttDataXfer::PutOnClipboard(bool cut)
{
    if (!FList || SelectedEntries().isEmpty())
        return 2;
    // An earlier cut ends here even if the steps below fail. Files written for earlier offers are
    // deleted as well; the new object writes its own when a target asks.
    DropPasteWatch();
    CleanupTempFiles();
    // The clipboard owns what it holds; each copy gets an object of its own.
    auto data = std::make_unique<TOxAttClipObject>();
    SetDataFormats(data.get());
    QList<TOxRQId> cutIds;
    if (cut) {
        TOxFormatEtc format;
        format.Format = GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT);
        TOxStgMedium medium;
        medium.Tymed = TYMED_HGLOBAL;
        medium.Data = OxDwordBytes(DROPEFFECT_MOVE);
        // Stored before OnDataChanged is attached, so the watch does not see our own set-up.
        const HRESULT result = data->SetData(format, medium, true);
        if (result != S_OK)
            return result;
        data->Cut = true;
        // File attachments have no relationship, so a cut made up only of them leaves this list
        // empty.
        for (const TOxAttachmentEntry& entry : SelectedEntries())
            if (entry.IsItem())
                cutIds << entry.RelshipId;
    }
    QPointer<TOxAttDataXfer> self = this;
    if (cut)
        data->OnDataChanged = [self](TOxDataObject* sender, quint16 format) {
            if (self)
                self->PasteDataChanged(sender, format);
        };
    TOxCmdUiHooks& hooks = CmdUiHooks();
    if (!hooks.SetClipboardData)
        return E_UNEXPECTED;
    // release() gives up the object before the hook's answer is known, so the raw pointer is kept
    // only when the hook succeeded. The cut state is also set after that point; a refused
    // clipboard leaves no entries shown as cut.
    TOxDataObject* raw = data.get();
    if (!hooks.SetClipboardData(data.release()))
        return E_UNEXPECTED;
    FClipboardObject = raw;
    if (cut) {
        FWatchingPaste = true;
        FCutRelshipIds = cutIds;
        FList->ShowCutEntries(cutIds);
    }
    return S_OK;
}

HRESULT TOxAttDataXfer::CopyToClipboard()
{
    return PutOnClipboard(false);
}

HRESULT TOxAttDataXfer::CutToClipboard()
{
    return PutOnClipboard(true);
}

void TOxAttDataXfer::PasteDataChanged(TOxDataObject* data, quint16 format)
{
    // Reports on other formats, or from an object that is no longer our latest one, do not count.
    if (format != GetClipboardFormatId(CFSTR_PASTESUCCEEDED) || data != FClipboardObject)
        return;
    TOxFormatEtc request;
    request.Format = format;
    TOxStgMedium medium;
    quint32 effect = 0;
    // The effect is a 4-byte little-endian value whose low byte is enough: 02 00 00 00 gives 2, a
    // move. Anything shorter leaves 0, and PasteCompleted then reads it again.
    if (data->GetData(request, medium) == S_OK && medium.Tymed == TYMED_HGLOBAL && medium.Data.size() > 3)
        effect = quint8(medium.Data.at(0)) & 0x7F;
    // The paste finishes first: the completion runs after it returned.
    QPointer<TOxAttDataXfer> self = this;
    QTimer::singleShot(0, this, [self, effect] {
        if (self)
            self->PasteCompleted(effect);
    });
}

void TOxAttDataXfer::PasteCompleted(quint32 effect)
{
    // Zero means the notification brought no usable effect, so the object is asked once more. If
    // it is still zero nothing is reported and a cut stays pending.
    if (effect == 0 && FClipboardObject) {
        TOxFormatEtc request;
        request.Format = GetClipboardFormatId(CFSTR_PASTESUCCEEDED);
        TOxStgMedium medium;
        if (FClipboardObject->GetData(request, medium) == S_OK && medium.Data.size() > 3)
            effect = quint8(medium.Data.at(0));
    }
    if (effect == 0)
        return;
    // A cut completes once: what it took is what goes.
    const QList<TOxRQId> cut = effect == DROPEFFECT_MOVE ? FCutRelshipIds : QList<TOxRQId>();
    if (effect == DROPEFFECT_MOVE)
        DropPasteWatch();
    // Called last, when the cut state is settled, so the handler may start a new copy or cut.
    if (OnPasteCompleted)
        OnPasteCompleted(this, effect, cut);
}

bool TOxAttDataXfer::SaveAttachments()
{
    // Clears files of earlier operations first, then extracts every entry, selected or not.
    CleanupTempFiles();
    const QStringList files = GetAttachmentFiles(false);
    const auto& dialog = OnSaveDialog ? OnSaveDialog : SaveDialogHook();
    const bool ok = dialog && dialog(files);
    // The files are gone once the dialog function returns, so it must have finished copying by
    // then.
    CleanupTempFiles();
    return ok;
}

bool TOxAttDataXfer::OpenSelected(bool readOnly)
{
    const QList<TOxAttachmentEntry> selected = SelectedEntries();
    if (selected.isEmpty())
        return false;
    const QString path = EntryFile(selected.first(), readOnly);
    if (path.isEmpty() || !FileExists(path))
        return false;
    // An attachment is data: it never becomes a program by being opened.
    // The "user" flags say what this process may do, not the file's mode:
    // set back, they would make a read-only copy writable.
    QFile file(path);
    // Done before the check below, so that the desktop is judged on a file without execute rights.
    // For a file attachment this changes the file itself, not a copy.
    file.setPermissions(file.permissions()
        & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ExeOwner
            | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    if (OxDesktopWouldRun(path)) {
        const QString question = QStringLiteral("\"%1\" is a file the desktop would run as a program rather than "
                                                "open.\r\nDo you want to run it?")
                                     .arg(QFileInfo(path).fileName());
        // Declining is no failure: false is kept for a missing file or a desktop that could not
        // open it.
        if (OxMessageDlg(question, mtWarning, mbYes | mbNo) != mrYes)
            return true;
    }
    return ShellOpen(path);
}

void TOxAttDataXfer::CleanupTempFiles()
{
    if (!FAttDirectory.isEmpty() && DirectoryExists(FAttDirectory))
        for (auto it = FTempFiles.crbegin(); it != FTempFiles.crend(); ++it) {
            const QString path = JoinPath(FAttDirectory, *it);
            // Copies extracted as read-only are made writable first, since some platforms refuse
            // to delete a read-only file.
            QFile(path).setPermissions(OwnerReadWrite);
            QFile::remove(path);
        }
    // Cleared even when the folder is gone or a file could not be deleted, so a leftover is not
    // tried again.
    FTempFiles.clear();
}
#include "moc_OxUAttachmentTransfer.cpp"
