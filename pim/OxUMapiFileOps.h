#pragma once

#include "OxUMsgFile.h"

#include <QString>
#include <QStringList>

#include <memory>

// Routines over Outlook message files with the results of the messaging
// interface they once called: 0 for success, E_INVALIDARG for a missing
// object, path or folder, else the code of the failed step. Failures are
// passed to CheckHResult with error mode 1 (a box only in diagnostic mode).
// The message files are read and written by our own reader and writer.

constexpr qint32 OxSOk = 0;
constexpr qint32 OxMapiWErrorsReturned = 0x00040380;
constexpr qint32 OxMapiENotFound = qint32(0x8004010F);
constexpr qint32 OxMapiENoSupport = qint32(0x80040102);
constexpr qint32 OxStgEFileNotFound = qint32(0x80030002);
constexpr qint32 OxStgEWriteFault = qint32(0x8003001D);
constexpr qint32 OxStgEInvalidHeader = qint32(0x800300FB);

constexpr quint32 OxPrHasAttach = 0x0E1B000B;
constexpr quint32 OxPrAttachNum = 0x0E210003;
constexpr quint32 OxPrAttachMethod = 0x37050003;
constexpr quint16 OxPidAttachData = 0x3701;
constexpr quint16 OxPidAttachLongFilename = 0x3707;
constexpr quint16 OxPidAttachFilename = 0x3704;
constexpr quint16 OxPidAttachLongPathname = 0x370D;
constexpr quint16 OxPidAttachPathname = 0x3708;
constexpr quint16 OxPidDisplayName = 0x3001;
constexpr quint16 OxPidSubject = 0x0037;

// Attach methods.
constexpr quint32 OxAttachByValue = 1;
constexpr quint32 OxAttachByReference = 2;
constexpr quint32 OxAttachByRefResolve = 3;
constexpr quint32 OxAttachByRefOnly = 4;
constexpr quint32 OxAttachEmbeddedMsg = 5;
constexpr quint32 OxAttachOle = 6;

// A message of a message file, or a message embedded in one; Holder is the
// file's top level (it keeps the named-property map).
class TOxMapiMessage : public TOxMapiObject {
public:
    TOxMapiMessage(TOxMsgNodePtr node, TKind kind, TOxMsgNodePtr holder)
        : TOxMapiObject(std::move(node), kind)
        , Holder(std::move(holder))
    {
    }
    TOxMsgNodePtr Holder;
};

class TOxMapiAttach : public TOxMapiObject {
public:
    TOxMapiAttach(TOxMsgNodePtr node, TOxMsgNodePtr holder)
        : TOxMapiObject(std::move(node), okAttachment)
        , Holder(std::move(holder))
    {
    }
    TOxMsgNodePtr Holder;
};

// The messaging library counts as present: the routines here stand in for
// it. Tests switch it off to drive the storage readers of e-mail capture.
bool OxMapiPresent();
void OxSetMapiPresent(bool present);

qint32 OxMapiLoadMsgFromFile(const QString& path, std::shared_ptr<TOxMapiMessage>& message);
// A new message file of class CLSID_MailMessage holding the message (an
// embedded one with its holder's named-property map).
qint32 OxMapiStoreMsgToFile(const TOxMapiMessage* message, const QString& path);
// Every attachment into a file of the folder, its name (without folder)
// added to the list; a failed attachment does not stop the others. Answers
// the code of the last attachment.
qint32 OxMapiStoreAttachmentsToFiles(const TOxMapiMessage* message, const QString& folder, QStringList& names);
qint32 OxMapiStoreAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path);
// Only the attachment's own data is written: an attachment by reference
// never reads the file it names, and one without data yields no file
// (MAPI_E_NOT_FOUND).
qint32 OxMapiStoreFileAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path);
qint32 OxMapiStoreEmbeddedMsgAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path);
qint32 OxMapiStoreOleAttachmentToFile(const TOxMapiAttach* attachment, const QString& folder, QString& path);
// The first non-empty of the long file name, file name, long path name,
// path name and display name (8-bit before Unicode each), through
// ReplaceInvalidFileNameChars.
qint32 GetAttachmentFileName(const TOxMapiAttach* attachment, QString& name);
// Each of < > ? * : " / \ | replaced by "_".
QString ReplaceInvalidFileNameChars(const QString& text);
// A name from a message made a file name of the folder: invalid characters,
// control characters and names of dots replaced; the fallback when nothing
// is left.
QString OxSafeAttachmentFileName(const QString& name, const QString& fallback);
// The name split at its last "." (none: no extension).
void OxSplitFileName(const QString& name, QString& base, QString& extension);
