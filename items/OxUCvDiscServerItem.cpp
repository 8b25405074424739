/*
 * Keeps the settings of a newsgroup server as one record, FRec, next to the data the base item
 * holds. The record is read from the repository the first time a getter or setter needs it, and
 * setters mark it modified only when a value really changes. Store writes it back; reading from a
 * stream, importing XML and copying fill it without a repository read and mark it modified
 * themselves. FOwnLoaded and FOwnModified track this record apart from the base part, so each
 * override calls its base version as well.
 */
#include "OxUCvDiscServerItem.h"

#include "OxUCryptService.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {
// WriteXML and ReadXML both pass this name for the derived element, so a changed name would no
// longer match files exported before.
const QString TagName = QStringLiteral("DiscServerItem");
} // namespace

TOxCvDiscServerItem::TOxCvDiscServerItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
    FDisplayImageIndex = DefaultDisplayImageIndex;
}

quint8 TOxCvDiscServerItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvDiscServerItem::GetXMLTagName() const
{
    return TagName;
}

bool TOxCvDiscServerItem::IsLoaded() const
{
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

// Passing false makes the next getter read the row again, and Load then replaces FRec together
// with changes not yet stored.
void TOxCvDiscServerItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    FOwnLoaded = value;
}

bool TOxCvDiscServerItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCvDiscServerItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

// The base part loads first on every call. With force the row is read again even when it is
// already held, which drops unsaved changes to FRec.
void TOxCvDiscServerItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    // Read into a local record, so a missing row or a failing read leaves FRec and both flags as
    // they were.
    TOxCvDiscServerRec rec;
    if (!repository->ReadDiscServerRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading discussion server item from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    }
    FRec = rec;
    FOwnModified = false;
    FOwnLoaded = true;
}

// The record is written when it is loaded and at least one of these holds: force is set, it was
// modified, or the item was not stored before. A loaded but unchanged new item therefore still
// gets its row.
void TOxCvDiscServerItem::Store(bool force)
{
    // Asked before the base part is stored, so that the test below sees the state from before this
    // call.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    // The key is taken from FId because FRec.Id cannot be relied on: ReadFromStream replaces FRec
    // with a record whose Id was never set, and ReadXML and CopyFields do not set it either.
    TOxCvDiscServerRec rec = FRec;
    rec.Id = FId;
    repository->WriteDiscServerRec(session, rec);
    // Cleared only after the write, so an exception from the repository leaves the record marked
    // for the next Store.
    FOwnModified = false;
}

void TOxCvDiscServerItem::OwnChanged()
{
    SetLastModified(NowUtc());
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

// Loading comes first, since a load after the assignment would overwrite the new value. The field
// refers into FRec, which Load assigns in place, so the reference stays good. An equal value
// leaves the modified time alone and notifies nobody.
template <class T> void TOxCvDiscServerItem::SetOwnValue(T& field, const T& value)
{
    LoadOwnIfNeeded();
    if (field == value)
        return;
    field = value;
    OwnChanged();
}

QString TOxCvDiscServerItem::DecryptedValue(const QString& encrypted)
{
    return encrypted.isEmpty() ? QString() : DecryptFieldValue(encrypted);
}

// The comparison is made on the decrypted text, so setting the same name or password again keeps
// the held encrypted text and does not mark the item modified. An empty value is held as an empty
// string, not as encrypted emptiness, which is what DecryptedValue tests for.
void TOxCvDiscServerItem::SetEncryptedValue(QString& field, const QString& value)
{
    LoadOwnIfNeeded();
    if (DecryptedValue(field) == value)
        return;
    // Encrypted before the field changes: a failure leaves the held value.
    field = value.isEmpty() ? QString() : EncryptFieldValue(value);
    OwnChanged();
}

// The argument serves both as the method suffix and as the record field, so the two must be
// spelled alike: Host gives GetHost and SetHost working on FRec.Host.
#define OX_SERVER_TEXT(Name)                                                                                           \
    QString TOxCvDiscServerItem::Get##Name()                                                                           \
    {                                                                                                                  \
        LoadOwnIfNeeded();                                                                                             \
        return FRec.Name;                                                                                              \
    }                                                                                                                  \
    void TOxCvDiscServerItem::Set##Name(const QString& value)                                                          \
    {                                                                                                                  \
        SetOwnValue(FRec.Name, value);                                                                                 \
    }

OX_SERVER_TEXT(Host)
OX_SERVER_TEXT(Port)
OX_SERVER_TEXT(FullName)
OX_SERVER_TEXT(Organization)
OX_SERVER_TEXT(EmailAddr)
OX_SERVER_TEXT(ReplyAddr)

#undef OX_SERVER_TEXT

qint32 TOxCvDiscServerItem::GetDiscServerTimeout()
{
    LoadOwnIfNeeded();
    return FRec.DiscServerTimeout;
}

void TOxCvDiscServerItem::SetDiscServerTimeout(qint32 value)
{
    SetOwnValue(FRec.DiscServerTimeout, value);
}

QString TOxCvDiscServerItem::GetUserName()
{
    LoadOwnIfNeeded();
    return DecryptedValue(FRec.EncryptedUserName);
}

void TOxCvDiscServerItem::SetUserName(const QString& value)
{
    SetEncryptedValue(FRec.EncryptedUserName, value);
}

QString TOxCvDiscServerItem::GetPassword()
{
    LoadOwnIfNeeded();
    return DecryptedValue(FRec.EncryptedPassword);
}

void TOxCvDiscServerItem::SetPassword(const QString& value)
{
    SetEncryptedValue(FRec.EncryptedPassword, value);
}

QString TOxCvDiscServerItem::GetEncryptedUserName()
{
    LoadOwnIfNeeded();
    return FRec.EncryptedUserName;
}

QString TOxCvDiscServerItem::GetEncryptedPassword()
{
    LoadOwnIfNeeded();
    return FRec.EncryptedPassword;
}

TOxDateTime TOxCvDiscServerItem::GetSvrLastAccessed()
{
    LoadOwnIfNeeded();
    return FRec.SvrLastAccessed;
}

void TOxCvDiscServerItem::SetSvrLastAccessed(TOxDateTime value)
{
    SetOwnValue(FRec.SvrLastAccessed, value);
}

qint32 TOxCvDiscServerItem::GetDiscServerFlags()
{
    LoadOwnIfNeeded();
    return FRec.DiscServerFlags;
}

bool TOxCvDiscServerItem::GetRequiresLogon()
{
    return (GetDiscServerFlags() & OxDiscServerFlagRequiresLogon) != 0;
}

// The getter loads the record before FRec is touched, and the other bits are kept: with flags 3,
// clearing bit 2 gives 3 & ~2 = 1. A bit that already has the wanted state changes nothing.
void TOxCvDiscServerItem::SetFlag(qint32 bit, bool value)
{
    const qint32 flags = GetDiscServerFlags();
    const qint32 changed = value ? (flags | bit) : (flags & ~bit);
    if (changed == flags)
        return;
    FRec.DiscServerFlags = changed;
    OwnChanged();
}

void TOxCvDiscServerItem::SetRequiresLogon(bool value)
{
    SetFlag(OxDiscServerFlagRequiresLogon, value);
}

// The stored bit means disabled, so flags of 0 read as enabled, and SetEnabled inverts its
// argument.
bool TOxCvDiscServerItem::GetEnabled()
{
    return (GetDiscServerFlags() & OxDiscServerFlagDisabled) == 0;
}

void TOxCvDiscServerItem::SetEnabled(bool value)
{
    SetFlag(OxDiscServerFlagDisabled, !value);
}

// The fields carry no names or markers, so their order and types must match ReadFromStream
// exactly; a field added here must be added there at the same place.
void TOxCvDiscServerItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FRec.Host);
    writer.WriteString(FRec.Port);
    writer.WriteInteger(FRec.DiscServerFlags);
    writer.WriteInteger(FRec.DiscServerTimeout);
    writer.WriteString(FRec.EncryptedUserName);
    writer.WriteString(FRec.EncryptedPassword);
    writer.WriteString(FRec.FullName);
    writer.WriteString(FRec.Organization);
    writer.WriteString(FRec.EmailAddr);
    writer.WriteString(FRec.ReplyAddr);
    writer.WriteDateTime(FRec.SvrLastAccessed);
    writer.FlushBuffer();
}

void TOxCvDiscServerItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // Filled completely before FRec is replaced, so an exception halfway through leaves the held
    // record whole.
    TOxCvDiscServerRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.Host = reader.ReadString();
        rec.Port = reader.ReadString();
        rec.DiscServerFlags = reader.ReadInteger();
        rec.DiscServerTimeout = reader.ReadInteger();
        rec.EncryptedUserName = reader.ReadString();
        rec.EncryptedPassword = reader.ReadString();
        rec.FullName = reader.ReadString();
        rec.Organization = reader.ReadString();
        rec.EmailAddr = reader.ReadString();
        rec.ReplyAddr = reader.ReadString();
        rec.SvrLastAccessed = reader.ReadDateTime();
        reader.FinishReading();
    }
    FOwnLoaded = true;
    FRec = rec;
    // The values came from the stream and not from the row, so the next Store has to write them
    // even for an item already stored.
    FOwnModified = true;
}

bool TOxCvDiscServerItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    // From here on outElement is the derived element, no longer the one the base part returned.
    outElement = OxAddDerivedElement(element, TagName);
    LoadOwnIfNeeded();
    // Leaves out empty texts, as zero numbers and a null date are left out below; the port alone
    // is written even when empty.
    const auto text = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            outElement.setAttribute(QLatin1String(name), value);
    };
    text("host", FRec.Host);
    outElement.setAttribute(QStringLiteral("port"), FRec.Port);
    if (FRec.DiscServerFlags != 0)
        outElement.setAttribute(QStringLiteral("discServerFlags"), QString::number(FRec.DiscServerFlags));
    if (FRec.DiscServerTimeout != 0)
        outElement.setAttribute(QStringLiteral("discServerTimeout"), QString::number(FRec.DiscServerTimeout));
    text("fullName", FRec.FullName);
    text("organization", FRec.Organization);
    text("emailAddr", FRec.EmailAddr);
    text("replyAddr", FRec.ReplyAddr);
    if (!FRec.SvrLastAccessed.IsNull())
        outElement.setAttribute(QStringLiteral("svrLastAccessed"), DateTimeToIsoStr(FRec.SvrLastAccessed));
    return true;
}

bool TOxCvDiscServerItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    if (!TOxCvItem::ReadXML(element, baseElement, importCtl)) {
        outElement = baseElement;
        return false;
    }
    outElement = OxReadDerivedElement(element, TagName, importCtl);
    FOwnLoaded = true;
    TOxXMLAttributeReader reader(outElement, importCtl);
    FRec.Host = reader.ReadString(QStringLiteral("host"));
    FRec.Port = reader.ReadString(QStringLiteral("port"));
    // The disabled bit is added whatever the file says, and the other bits are kept: 1 becomes 3,
    // so the need to log on survives the import. SetEnabled(true) later brings it back to 1.
    FRec.DiscServerFlags = reader.ReadInteger(QStringLiteral("discServerFlags")) | OxDiscServerFlagDisabled;
    FRec.DiscServerTimeout = reader.ReadInteger(QStringLiteral("discServerTimeout"));
    // Without a control object these four fields keep what FRec held; the file's own values are
    // not used.
    if (importCtl) {
        FRec.FullName = importCtl->FullName;
        FRec.Organization = importCtl->Organization;
        FRec.EmailAddr = importCtl->EmailAddr;
        FRec.ReplyAddr = importCtl->ReplyAddr;
    }
    bool result = true;
    FRec.SvrLastAccessed = TOxDateTime();
    const QString lastAccessed = outElement.attribute(QStringLiteral("svrLastAccessed"));
    // A missing attribute is no error and leaves the date null, but one that is present and cannot
    // be parsed, even an empty one, fails the import.
    if (outElement.hasAttribute(QStringLiteral("svrLastAccessed"))) {
        TOxDateTime parsed;
        result = TryIsoStrToDateTime(lastAccessed, parsed);
        FRec.SvrLastAccessed = result ? parsed : TOxDateTime();
    }
    // ReportProblems stands first so that it still runs when the date has already failed; the
    // other way round, && would skip it.
    result = reader.ReportProblems() && result;
    if (!result) {
        if (importCtl)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, outElement, QStringLiteral("svrLastAccessed"));
        return false;
    }
    FOwnModified = true;
    // The fields were set directly, so this one notification covers them all. OwnChanged is not
    // used, as it would also stamp the current time as last modified.
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

void TOxCvDiscServerItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Checked before anything is copied, so a source of the wrong kind leaves this item unchanged.
    auto* server = dynamic_cast<IOxCvDiscServerItem*>(&source);
    if (!server) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying from item. Source is not a discussion server item"), reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    // Must come before SetUserName and SetPassword: they call LoadOwnIfNeeded, which would
    // otherwise read the row over the values just copied, or throw when the new id has none.
    FOwnLoaded = true;
    FRec.Host = server->GetHost();
    FRec.Port = server->GetPort();
    // Built from the two known bits only, so others are dropped: source flags of 7 arrive as 3.
    FRec.DiscServerFlags = (server->GetRequiresLogon() ? OxDiscServerFlagRequiresLogon : 0)
        | (server->GetEnabled() ? 0 : OxDiscServerFlagDisabled);
    FRec.DiscServerTimeout = server->GetDiscServerTimeout();
    // The source interface offers only the decrypted forms, so both credentials are encrypted anew
    // here through the setters.
    SetUserName(server->GetUserName());
    SetPassword(server->GetPassword());
    FRec.FullName = server->GetFullName();
    FRec.Organization = server->GetOrganization();
    FRec.EmailAddr = server->GetEmailAddr();
    FRec.ReplyAddr = server->GetReplyAddr();
    FRec.SvrLastAccessed = server->GetSvrLastAccessed();
    // Needed although the setters above mark changes too: they do so only when a credential
    // differs, so a copy with equal or empty ones would otherwise stay unmarked.
    FOwnModified = true;
}

void RegisterCvDiscServerItemClass()
{
    RegisterCvItemClass<TOxCvDiscServerItem>(TOxCvDiscServerItem::ItemTypeCode);
}
