/*
 * Adds the e-mail header values to the document item and derives a displayable body from the
 * stored message content. The header fields form a level of their own above the document level,
 * with their own loaded and modified flags and their own repository row. Getters and setters fetch
 * that row on first use, and a setter that changes something marks the level for the next Store.
 * The load, store, stream, copy and XML methods run the base class step before touching the header
 * fields. Body text is not a field: GetBodyText parses it out of the content on each call.
 */
#include "OxUCvEmailItem.h"

#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUExceptions.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"

namespace {

// Names the derived XML element as well as the item's tag. WriteXML and ReadXML must use the same
// text, or exported header values would not be found on import.
const QString EmailTagName = QStringLiteral("EmailItem");
const QString MsgExtension = QStringLiteral("msg");
const QString MimeExtension = QStringLiteral("eml");

// Turns a null service pointer into an exception, so that the two body readers can work with a
// reference and need no check of their own.
IOxCaptureServices& RequireCaptureServices()
{
    IOxCaptureServices* services = GetCaptureServices();
    if (!services) {
        throw EOxRepositoryException(QStringLiteral("Error: capture services are unassigned."), reSystemError);
    }
    return *services;
}

// The two-argument form of arg fills both places in one pass, so a "%1" or "%2" inside the name or
// the reason stays as it is.
[[noreturn]] void RaiseCannotOpenStorage(const QString& name, const QString& reason)
{
    throw EOxRepositoryException(
        QStringLiteral("Error opening compound storage file \"%1\".\r\n%2").arg(name, reason), reSystemError);
}

} // namespace

TOxCvEmailItem::TOxCvEmailItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvDocBaseItem(context, infoSvcs)
{
}

quint8 TOxCvEmailItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvEmailItem::GetXMLTagName() const
{
    return EmailTagName;
}

// ---- Flags, load and store ----

bool TOxCvEmailItem::IsLoaded() const
{
    // An item whose document row was read but whose e-mail row was not still counts as not loaded.
    return FEmailLoaded && TOxCvDocBaseItem::IsLoaded();
}

// Reads nothing. With true, the values now in memory count as the item's values; with false, the
// next getter fetches the e-mail row again.
void TOxCvEmailItem::SetLoaded(bool value)
{
    TOxCvDocBaseItem::SetLoaded(value);
    FEmailLoaded = value;
}

bool TOxCvEmailItem::IsModified() const
{
    return FEmailModified || TOxCvDocBaseItem::IsModified();
}

// Looks at this level's flag only, because the base class keeps track of its own row. The load may
// throw, and so may the getters and setters that call this.
void TOxCvEmailItem::LoadEmailIfNeeded()
{
    if (!FEmailLoaded) {
        Load(false);
    }
}

void TOxCvEmailItem::Load(bool force)
{
    // Runs even when the e-mail row is already loaded, so that the base class decides for itself
    // whether its level needs reading.
    TOxCvDocBaseItem::Load(force);
    if (!force && FEmailLoaded) {
        return;
    }
    if (!FInfoSvcs || !FInfoSvcs->GetRepository()) {
        throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
    }
    TOxCvEmailItemRec rec;
    // The record is filled first and copied afterwards, so a missing row leaves the e-mail fields
    // and flags unchanged. A forced load that succeeds replaces unsaved header values and clears
    // their modified flag.
    if (!FInfoSvcs->GetRepository()->ReadEmailRec(GetSessionId(), FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading email item from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    }
    FMessageId = rec.MessageId;
    FFromRaw = rec.FromRaw;
    FToRaw = rec.ToRaw;
    FCCRaw = rec.CCRaw;
    FBCCRaw = rec.BCCRaw;
    FSendTimeStamp = rec.SendTimeStamp;
    FRecvTimeStamp = rec.RecvTimeStamp;
    FImportance = quint8(rec.Importance);
    FSubject = rec.Subject;
    FEmailModified = false;
    FEmailLoaded = true;
}

void TOxCvEmailItem::Store(bool force)
{
    // Must be asked before the base Store, which can turn a new item into a stored one; the test
    // below would then skip the new item's e-mail row.
    const bool wasStored = IsStored();
    TOxCvDocBaseItem::Store(force);
    // A new item gets its e-mail row even when no e-mail value was set, so
    // that it loads again; a row never read is never written.
    if (!FEmailLoaded || (!force && !FEmailModified && wasStored)) {
        // Example: a loaded, unmodified item that was stored before is skipped unless force is
        // set, while the same item when new goes on and writes its row.
        return;
    }
    if (!FInfoSvcs || !FInfoSvcs->GetRepository()) {
        throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
    }
    TOxCvEmailItemRec rec;
    rec.Id = FId;
    rec.MessageId = FMessageId;
    rec.FromRaw = FFromRaw;
    rec.ToRaw = FToRaw;
    rec.CCRaw = FCCRaw;
    rec.BCCRaw = FBCCRaw;
    rec.SendTimeStamp = FSendTimeStamp;
    rec.RecvTimeStamp = FRecvTimeStamp;
    rec.Importance = FImportance;
    rec.Subject = FSubject;
    FInfoSvcs->GetRepository()->WriteEmailRec(GetSessionId(), rec);
    // Cleared only after the write has returned. If WriteEmailRec throws, the level stays modified
    // and a later Store writes it again.
    FEmailModified = false;
}

// ---- Values ----

template <class T> void TOxCvEmailItem::SetEmailValue(T& field, const T& value)
{
    // Loading first makes the comparison run against the stored value, and keeps a later load from
    // overwriting the new one.
    LoadEmailIfNeeded();
    // Setting an equal value, such as importance 1 on an item that has 1, leaves the modified flag
    // and the time stamp alone and notifies nobody.
    if (field == value) {
        return;
    }
    field = value;
    FEmailModified = true;
    SetLastModified(NowUtc());
    // Comes last, so that a listener asking back finds the new value and IsModified true.
    NotifyChanged(OxChangeKindModified, false);
}

QString TOxCvEmailItem::GetMessageId()
{
    LoadEmailIfNeeded();
    return FMessageId;
}

void TOxCvEmailItem::SetMessageId(const QString& value)
{
    SetEmailValue(FMessageId, value);
}

QString TOxCvEmailItem::GetFromRaw()
{
    LoadEmailIfNeeded();
    return FFromRaw;
}

void TOxCvEmailItem::SetFromRaw(const QString& value)
{
    SetEmailValue(FFromRaw, value);
}

QString TOxCvEmailItem::GetToRaw()
{
    LoadEmailIfNeeded();
    return FToRaw;
}

void TOxCvEmailItem::SetToRaw(const QString& value)
{
    SetEmailValue(FToRaw, value);
}

QString TOxCvEmailItem::GetCCRaw()
{
    LoadEmailIfNeeded();
    return FCCRaw;
}

void TOxCvEmailItem::SetCCRaw(const QString& value)
{
    SetEmailValue(FCCRaw, value);
}

QString TOxCvEmailItem::GetBCCRaw()
{
    LoadEmailIfNeeded();
    return FBCCRaw;
}

void TOxCvEmailItem::SetBCCRaw(const QString& value)
{
    SetEmailValue(FBCCRaw, value);
}

TOxDateTime TOxCvEmailItem::GetSendTimeStamp()
{
    LoadEmailIfNeeded();
    return FSendTimeStamp;
}

void TOxCvEmailItem::SetSendTimeStamp(TOxDateTime value)
{
    SetEmailValue(FSendTimeStamp, value);
}

TOxDateTime TOxCvEmailItem::GetRecvTimeStamp()
{
    LoadEmailIfNeeded();
    return FRecvTimeStamp;
}

void TOxCvEmailItem::SetRecvTimeStamp(TOxDateTime value)
{
    SetEmailValue(FRecvTimeStamp, value);
}

quint8 TOxCvEmailItem::GetImportance()
{
    LoadEmailIfNeeded();
    return FImportance;
}

void TOxCvEmailItem::SetImportance(quint8 value)
{
    // Accepts the full byte range and does not limit the value to the three named constants.
    SetEmailValue(FImportance, value);
}

QString TOxCvEmailItem::GetSubject()
{
    LoadEmailIfNeeded();
    return FSubject;
}

void TOxCvEmailItem::SetSubject(const QString& value)
{
    SetEmailValue(FSubject, value);
}

// ---- Body ----

void TOxCvEmailItem::GetBodyText(QString& contentType, QString& charset, QByteArray& body)
{
    // The defaults come first because they are the complete answer for content of another kind:
    // with the extension "pdf" the caller gets these two values and an empty body.
    contentType = QStringLiteral("text/plain");
    charset = QStringLiteral("iso-8859-1");
    body.clear();
    const QString extension = GetContentFileExtn();
    // Case does not matter, so "MSG" matches too; an extension with a leading dot would not match.
    if (extension.compare(MsgExtension, Qt::CaseInsensitive) == 0) {
        ReadMsgBody(body);
        // The body property is Unicode (or decoded 8-bit text); it is
        // answered as UTF-8 and labelled so.
        charset = QStringLiteral("utf-8");
    } else if (extension.compare(MimeExtension, Qt::CaseInsensitive) == 0) {
        // The type and charset go in holding the defaults and are replaced only where the chosen
        // part declares its own.
        ReadMimeBody(contentType, charset, body);
    }
}

void TOxCvEmailItem::ReadMsgBody(QByteArray& body)
{
    IOxCaptureServices& services = RequireCaptureServices();
    // Read from memory: a copy in the temporary folder would leave the
    // message readable there, and behind after a crash.
    const QString name = FId + QLatin1Char('.') + GetContentFileExtn();
    std::unique_ptr<IOxMsgStorage> storage;
    // Reading the content happens inside the try as well, so a failure there is also reported as a
    // storage that cannot be opened. Missing capture services were already reported under their
    // own message above.
    try {
        storage = services.OpenMsgStorageFromBytes(GetContentAsString());
    } catch (const Exception& error) {
        RaiseCannotOpenStorage(name, error.Message());
    } catch (const std::exception& error) {
        RaiseCannotOpenStorage(name, QString::fromLocal8Bit(error.what()));
    }
    // The service can also answer null without throwing; that is treated as the same failure.
    if (!storage) {
        RaiseCannotOpenStorage(name, QStringLiteral("The content is not a structured storage."));
    }
    QString text = TrimText(ReadMsgWideStringProp(*storage, MsgBodyPropTag));
    // The 8-bit property is the fallback when the Unicode one is missing or holds only white
    // space. If both are empty, the body is empty and no error is raised.
    if (text.isEmpty()) {
        text = TrimText(ReadMsgStringProp(*storage, MsgBodyPropTag));
    }
    body = text.toUtf8();
}

void TOxCvEmailItem::ReadMimeBody(QString& contentType, QString& charset, QByteArray& body)
{
    IOxCaptureServices& services = RequireCaptureServices();
    TOxMemoryStream message;
    SaveContentToStream(message);
    // Saving appended the content and left the position at the end; without going back to 0 the
    // parser would start behind the message.
    message.SetPosition(0);
    const std::unique_ptr<IOxMimePart> root = services.LoadMimeDocument(message);
    // The part is not owned here. It is used only while root is alive, so root must stay in scope
    // until the body has been taken.
    const IOxMimePart* part = FindMimeBodyPart(root.get(), true);
    // A message without a suitable part is no error: the caller keeps the default type and charset
    // and an empty body.
    if (!part) {
        return;
    }
    // Joins, for example, "text" and "html" into "text/html". A part without a type leaves
    // "text/plain" in place.
    if (!part->GetContentType().isEmpty()) {
        contentType = part->GetContentType() + QLatin1Char('/') + part->GetContentSubtype();
    }
    if (!part->GetCharset().isEmpty()) {
        charset = part->GetCharset();
    }
    body = part->GetBody();
    // Only HTML refers to other parts by content id, so only it is rewritten. The whole tree is
    // passed because the parts referred to lie outside the body part.
    if (part->GetContentType().compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
        && part->GetContentSubtype().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        body = InlineMimeContentIds(root.get(), body);
}

// ---- Stream form ----

void TOxCvEmailItem::WriteToStream(TOxStream& stream)
{
    // The base values come first in the stream. The order here and below is the format:
    // ReadFromStream must read the same values in the same sequence.
    TOxCvDocBaseItem::WriteToStream(stream);
    LoadEmailIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FMessageId);
    writer.WriteString(FFromRaw);
    writer.WriteString(FToRaw);
    writer.WriteString(FCCRaw);
    writer.WriteString(FBCCRaw);
    writer.WriteDateTime(FSendTimeStamp);
    writer.WriteDateTime(FRecvTimeStamp);
    writer.WriteInteger(FImportance);
    writer.WriteString(FSubject);
    // Hands over what the writer still buffers, so that whatever is written to the stream next
    // lands behind these values.
    writer.FlushBuffer();
}

void TOxCvEmailItem::ReadFromStream(TOxStream& stream)
{
    TOxCvDocBaseItem::ReadFromStream(stream);
    // Read everything before touching a field, so that a damaged stream
    // leaves this level as it was.
    TOxCvEmailItemRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.MessageId = reader.ReadString();
        rec.FromRaw = reader.ReadString();
        rec.ToRaw = reader.ReadString();
        rec.CCRaw = reader.ReadString();
        rec.BCCRaw = reader.ReadString();
        rec.SendTimeStamp = reader.ReadDateTime();
        rec.RecvTimeStamp = reader.ReadDateTime();
        rec.Importance = qint16(reader.ReadInteger());
        rec.Subject = reader.ReadString();
        reader.FinishReading();
    }
    // Marks the level as loaded without reading its row; otherwise the next getter would load the
    // stored row over the values from the stream.
    FEmailLoaded = true;
    FMessageId = rec.MessageId;
    FFromRaw = rec.FromRaw;
    FToRaw = rec.ToRaw;
    FCCRaw = rec.CCRaw;
    FBCCRaw = rec.BCCRaw;
    FSendTimeStamp = rec.SendTimeStamp;
    FRecvTimeStamp = rec.RecvTimeStamp;
    FImportance = quint8(rec.Importance);
    FSubject = rec.Subject;
    // The values came from the stream and not from the repository, so they count as unsaved and
    // the next Store writes them.
    FEmailModified = true;
}

// ---- Copying ----

void TOxCvEmailItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Checked before the base class copies anything, so that a source of the wrong kind leaves
    // this item untouched.
    auto* email = dynamic_cast<IOxCvEmailItem*>(&source);
    if (!email) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying email item. Source is not an email item"), reInvalidParameter);
    }
    TOxCvDocBaseItem::CopyFields(source, newId);
    FEmailLoaded = true;
    // Goes through the source's getters, not its fields, so that a source whose e-mail row was not
    // read yet loads it now.
    FMessageId = email->GetMessageId();
    FFromRaw = email->GetFromRaw();
    FToRaw = email->GetToRaw();
    FCCRaw = email->GetCCRaw();
    FBCCRaw = email->GetBCCRaw();
    FSendTimeStamp = email->GetSendTimeStamp();
    FRecvTimeStamp = email->GetRecvTimeStamp();
    FImportance = email->GetImportance();
    FSubject = email->GetSubject();
    FEmailModified = true;
}

// ---- XML form ----

bool TOxCvEmailItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    QDomElement docElement;
    if (!TOxCvDocBaseItem::WriteXML(element, docElement, exportCtl, recursive)) {
        outElement = docElement;
        return false;
    }
    // The header values go on a derived element below the document's element, not on the item's
    // element itself.
    outElement = OxAddDerivedElement(docElement, EmailTagName);
    LoadEmailIfNeeded();
    // Empty texts are left out, so in the XML an empty value and a missing one look the same.
    const auto writeText = [&](const QString& name, const QString& value) {
        if (!value.isEmpty()) {
            outElement.setAttribute(name, value);
        }
    };
    const auto writeDate = [&](const QString& name, TOxDateTime value) {
        if (!value.IsNull()) {
            outElement.setAttribute(name, OxXMLDateTimeText(value));
        }
    };
    writeText(QStringLiteral("messageId"), FMessageId);
    writeText(QStringLiteral("fromRaw"), FFromRaw);
    writeText(QStringLiteral("toRaw"), FToRaw);
    writeText(QStringLiteral("cCRaw"), FCCRaw);
    writeText(QStringLiteral("bCCRaw"), FBCCRaw);
    writeDate(QStringLiteral("sendTimeStamp"), FSendTimeStamp);
    writeDate(QStringLiteral("recvTimeStamp"), FRecvTimeStamp);
    // Normal is left out because ReadXML assumes it for a missing attribute: importance 2 is
    // written as "2", importance 1 is omitted and comes back as 1.
    if (FImportance != OxEmailImportanceNormal) {
        outElement.setAttribute(QStringLiteral("importance"), int(FImportance));
    }
    writeText(QStringLiteral("subject"), FSubject);
    return true;
}

bool TOxCvEmailItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement docElement;
    if (!TOxCvDocBaseItem::ReadXML(element, docElement, importCtl)) {
        outElement = docElement;
        return false;
    }
    // A missing element is reported there; the values then take their defaults.
    outElement = OxReadDerivedElement(docElement, EmailTagName, importCtl);
    FEmailLoaded = true;
    TOxXMLAttributeReader reader(outElement, importCtl);
    FMessageId = reader.ReadString(QStringLiteral("messageId"));
    FFromRaw = reader.ReadString(QStringLiteral("fromRaw"));
    FToRaw = reader.ReadString(QStringLiteral("toRaw"));
    FCCRaw = reader.ReadString(QStringLiteral("cCRaw"));
    FBCCRaw = reader.ReadString(QStringLiteral("bCCRaw"));
    // Both time stamps are held in locals until the check below, so that one unreadable date
    // leaves both fields as they were.
    const TOxDateTime sendTimeStamp = reader.ReadDateTime(QStringLiteral("sendTimeStamp"));
    const TOxDateTime recvTimeStamp = reader.ReadDateTime(QStringLiteral("recvTimeStamp"));
    if (reader.HasProblems()) {
        // A time stamp that is there but unreadable means a damaged element:
        // the texts read so far stay, the rest is not trusted.
        if (importCtl) {
            importCtl->ReportError(
                OxExpImpErrorUnreadable, nullptr, element, reader.Problems().join(QStringLiteral(", ")));
        }
        return false;
    }
    FSendTimeStamp = sendTimeStamp;
    FRecvTimeStamp = recvTimeStamp;
    const qint32 importance = reader.ReadInteger(QStringLiteral("importance"), OxEmailImportanceNormal);
    // The range is checked before narrowing, since a plain cast would wrap: 300 would become 44,
    // but here it becomes normal, as does -1. 255 is kept.
    FImportance = importance >= 0 && importance <= 255 ? quint8(importance) : OxEmailImportanceNormal;
    FSubject = reader.ReadString(QStringLiteral("subject"));
    FEmailModified = true;
    // The fields were assigned directly and not through the setters, so one notification stands
    // for the whole element.
    NotifyChanged(OxChangeKindModified, false);
    // Covers problems that came up after the check above, while reading the importance or the
    // subject; the result decides whether the element counts as read.
    return reader.ReportProblems();
}

void RegisterCvEmailItemClass()
{
    // Uses the same constant that GetItemType answers, so an item created for this code also
    // reports it.
    RegisterCvItemClass<TOxCvEmailItem>(TOxCvEmailItem::ItemTypeCode);
}
