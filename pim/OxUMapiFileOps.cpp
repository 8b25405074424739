/*
 * Saves messages and their attachments from an in-memory message tree to files, and loads a
 * message file into such a tree. OxMapiStoreAttachmentsToFiles wraps each attachment row and
 * passes it to OxMapiStoreAttachmentToFile, which picks one of three writers by the attach method.
 * Each writer derives a clean name, asks CreateUniqueFile for a path in the folder, writes there,
 * and removes the file and clears the path when the write returns a failure. Results travel as
 * HRESULT-style codes, so callers test both the code and the path.
 */
#include "OxUMapiFileOps.h"

#include "OxHTMLUtilsErrors.h"
#include "OxUExceptions.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

// Atomic, so that one thread may switch the flag while another reads it. The load and store
// routines below do not consult it.
std::atomic<bool> GMapiPresent { true };

// The answer serves as the success test: callers keep the path or the file name when it is true.
bool Report(qint32 hr, const QString& text)
{
    return CheckHResult(hr, text, 1);
}

bool IsExistingFolder(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// Writes the bytes into a new unique file of the folder; answers its path.
qint32 WriteUniqueFile(
    const QString& folder, const QString& base, const QString& extension, const QByteArray& bytes, QString& path)
{
    path = CreateUniqueFile(folder, base, extension);
    if (!OxTryWriteWholeFile(path, bytes)) {
        // A failed write may leave a partial file behind; it is removed and the path emptied, so
        // that the caller never sees a path without its content.
        QFile::remove(path);
        path.clear();
        return OxStgEWriteFault;
    }
    return OxSOk;
}

} // namespace

bool OxMapiPresent()
{
    return GMapiPresent;
}

void OxSetMapiPresent(bool present)
{
    GMapiPresent = present;
}

// Works on a copy and replaces one character by one, so the length stays the same: "a/b:c" becomes
// "a_b_c".
QString ReplaceInvalidFileNameChars(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        if (QStringView(u"<>?*:\"/\\|").contains(c))
            c = u'_';
    return result;
}

QString OxSafeAttachmentFileName(const QString& name, const QString& fallback)
{
    // Separators go first, so that the name can no longer contain a folder part when the leading
    // dot is looked at.
    QString safe = MakeValidFileName(ReplaceInvalidFileNameChars(name));
    // A name of dots and blanks only, or one that starts with a dot, would
    // hide or climb.
    while (safe.startsWith(u'.'))
        safe[0] = u'_';
    // Trimming serves the test alone: a name of blanks gives the fallback, while another name is
    // returned with its outer blanks. The fallback is returned as passed, so callers must give a
    // valid file name.
    return safe.trimmed().isEmpty() ? fallback : safe;
}

void OxSplitFileName(const QString& name, QString& base, QString& extension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0): ".profile" stays whole as the base, while
    // "a.tar.gz" gives "a.tar" and "gz".
    if (dot <= 0) {
        base = name;
        extension.clear();
        return;
    }
    base = name.left(dot);
    extension = name.mid(dot + 1);
}

qint32 OxMapiLoadMsgFromFile(const QString& path, std::shared_ptr<TOxMapiMessage>& message)
{
    // Cleared before the checks, so a failure leaves the caller with null and not with an earlier
    // message.
    message.reset();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return OxEInvalidArg;
    TOxMsgNodePtr root;
    try {
        root = OxReadMsgFile(path);
    } catch (const std::exception&) {
        Report(OxStgEInvalidHeader, QStringLiteral("OxMapiLoadMsgFromFile StgOpenStorage"));
        return OxStgEInvalidHeader;
    }
    // The root is passed twice, as the message's own node and as its holder, because a top-level
    // message keeps the named-property map itself.
    message = std::make_shared<TOxMapiMessage>(root, TOxMapiObject::okMessage, root);
    return OxSOk;
}

qint32 OxMapiStoreMsgToFile(const TOxMapiMessage* message, const QString& path)
{
    if (!message || !message->Node() || path.isEmpty())
        return OxEInvalidArg;
    TOxMsgNodePtr file;
    // Both branches work on a copy, so setting the class or rebuilding the header does not touch
    // the caller's tree. An embedded message also needs the longer property header of a top level,
    // which OxStandaloneMessage supplies.
    if (message->Kind() == TOxMapiObject::okMessage) {
        file = message->Node()->DeepCopy();
        file->ClassId = OxClsidMailMessage;
    } else {
        file = OxStandaloneMessage(*message->Node(), message->Holder.get());
    }
    if (!OxWriteMsgFile(*file, path)) {
        Report(OxStgEWriteFault, QStringLiteral("OxMapiStoreMsgToFile StgCreateDocfile"));
        return OxStgEWriteFault;
    }
    return OxSOk;
}

// Finding no name is still a success with an empty text, so callers must bring their own fallback.
qint32 GetAttachmentFileName(const TOxMapiAttach* attachment, QString& name)
{
    name.clear();
    if (!attachment)
        return OxEInvalidArg;
    for (quint16 id : { OxPidAttachLongFilename, OxPidAttachFilename, OxPidAttachLongPathname, OxPidAttachPathname,
             OxPidDisplayName }) {
        name = attachment->GetText(id);
        if (!name.isEmpty())
            break;
    }
    // A path name is kept whole with its separators replaced: "C:\dir\a.txt" becomes
    // "C__dir_a.txt".
    name = ReplaceInvalidFileNameChars(name);
    return OxSOk;
}

qint32 OxMapiStoreAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path)
{
    path.clear();
    if (!attachment || !IsExistingFolder(folder))
        return OxEInvalidArg;
    const std::optional<TOxMapiValue> method = attachment->GetProp(OxPrAttachMethod);
    if (!method)
        return OxMapiENotFound;
    switch (method->Fixed) {
    case OxAttachByValue:
    case OxAttachByReference:
    case OxAttachByRefResolve:
    case OxAttachByRefOnly:
        return OxMapiStoreFileAttachmentToFile(attachment, folder, path);
    case OxAttachEmbeddedMsg:
        return OxMapiStoreEmbeddedMsgAttachmentToFile(attachment, folder, path);
    case OxAttachOle:
        return OxMapiStoreOleAttachmentToFile(attachment, folder, path);
    default:
        // An unlisted method, such as 0, counts as success but yields no file; the empty path is
        // the caller's sign of that.
        return OxSOk;
    }
}

qint32 OxMapiStoreFileAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path)
{
    path.clear();
    if (!attachment || !IsExistingFolder(folder))
        return OxEInvalidArg;
    const std::optional<TOxMapiValue> data = attachment->GetProp(OxPropTag(OxPidAttachData, OxPtBinary));
    // A path property is never followed: it would copy whatever local file
    // the sender named into the item.
    if (!data)
        return OxMapiENotFound;
    QString name;
    // The result can be ignored: the attachment was checked above, and a null one is the sole
    // failure of this call.
    GetAttachmentFileName(attachment, name);
    QString base;
    QString extension;
    OxSplitFileName(OxSafeAttachmentFileName(name, QStringLiteral("Attachment")), base, extension);
    return WriteUniqueFile(folder, base, extension, data->Bytes, path);
}

qint32 OxMapiStoreEmbeddedMsgAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path)
{
    path.clear();
    if (!attachment || !IsExistingFolder(folder))
        return OxEInvalidArg;
    const TOxMsgNodePtr embedded = attachment->GetObjectStorage(OxPidAttachData);
    if (!embedded) {
        Report(OxMapiENotFound, QStringLiteral("OxMapiStoreEmbeddedMsgAttachmentToFile OpenProperty"));
        return OxMapiENotFound;
    }
    QString name = ReplaceInvalidFileNameChars(attachment->GetText(OxPidSubject));
    if (name.isEmpty())
        GetAttachmentFileName(attachment, name);
    // The name is not split at its last dot, because a subject such as "Plan v1.2" has no
    // extension; all of it becomes the base and "msg" the extension.
    name = OxSafeAttachmentFileName(name, QStringLiteral("Attached_Message"));
    path = CreateUniqueFile(folder, name, QStringLiteral("msg"));
    // The embedded kind makes OxMapiStoreMsgToFile convert the header from 24 to 32 bytes and take
    // the named-property map from the holder.
    const TOxMapiMessage message(embedded, TOxMapiObject::okEmbeddedMessage, attachment->Holder);
    const qint32 hr = OxMapiStoreMsgToFile(&message, path);
    if (!Report(hr, QStringLiteral("OxMapiStoreEmbeddedMsgAttachmentToFile OxMapiStoreMsgToFile"))) {
        QFile::remove(path);
        path.clear();
    }
    return hr;
}

qint32 OxMapiStoreOleAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path)
{
    path.clear();
    if (!attachment || !IsExistingFolder(folder))
        return OxEInvalidArg;
    QString name;
    GetAttachmentFileName(attachment, name);
    QString base;
    QString extension;
    OxSplitFileName(OxSafeAttachmentFileName(name, QStringLiteral("Attached_Message")), base, extension);
    // The object's data may be stored as a stream or as a storage under the same property. A
    // stream is written byte for byte; a storage has to be wrapped into a compound file of its
    // own.
    if (const std::optional<QByteArray> stream = attachment->GetObjectStream(OxPidAttachData))
        return WriteUniqueFile(folder, base, extension, *stream, path);
    const TOxMsgNodePtr storage = attachment->GetObjectStorage(OxPidAttachData);
    if (!storage) {
        Report(OxMapiENotFound, QStringLiteral("OxMapiStoreOleAttachmentToFile OpenProperty"));
        return OxMapiENotFound;
    }
    path = CreateUniqueFile(folder, base, extension);
    if (!OxWriteMsgFile(*storage, path)) {
        Report(OxStgEWriteFault, QStringLiteral("OxMapiStoreOleAttachmentToFile IStorage.Commit"));
        QFile::remove(path);
        path.clear();
        return OxStgEWriteFault;
    }
    return OxSOk;
}

qint32 OxMapiStoreAttachmentsToFiles(const TOxMapiMessage* message, const QString& folder, QStringList& names)
{
    if (!message || !message->Node() || !IsExistingFolder(folder))
        return OxEInvalidArg;
    const std::optional<TOxMapiValue> hasAttach = message->GetProp(OxPrHasAttach);
    // A missing or false flag ends the work with success, before the tree is searched for
    // attachments. The list is appended to and not cleared, so earlier names stay in it.
    if (!hasAttach || hasAttach->Fixed == 0)
        return OxSOk;
    qint32 hr = OxSOk;
    const QList<TOxMsgAttachmentRef> rows = OxMsgAttachments(*message->Node());
    for (int i = 0; i < rows.size(); ++i) {
        const TOxMapiAttach attachment(rows.at(i).Node, message->Holder);
        QString path;
        try {
            hr = OxMapiStoreAttachmentToFile(&attachment, folder, path);
        } catch (const std::exception&) {
            // A file that cannot be created stops this attachment only.
            hr = OxStgEWriteFault;
        }
        // The path is tested as well, because an unlisted attach method reports success without a
        // file. The number in the text is the position in the list, not the number in the
        // storage's name.
        if (Report(hr, QStringLiteral("OxMapiStoreAttachmentsToFiles OxMapiStoreAttachmentToFile(%1)").arg(i))
            && !path.isEmpty())
            names.append(QFileInfo(path).fileName());
    }
    return hr;
}
