/*
 * Implements items that describe further repositories, either a local database folder or a server,
 * on top of the common item class. An item has two parts: the common one, handled by TOxCvItem,
 * and the repository one, which has its own FReposLoaded and FReposModified flags. Getters load
 * the repository part on first use, setters compare with the loaded value before marking a change,
 * and Store() writes the part back. Load(), ReadFromStream() and CopyFields() fill a local record
 * before AssignReposRec() copies it into the fields, so a failed read leaves no mix of old and new
 * settings. XML goes through the shared class, which calls the subclasses for their own
 * attributes.
 */
#include "OxUCvRepositoryItems.h"

#include "OxUCryptService.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"

namespace {

// Covers bits 0 and 1 together. Both helpers below depend on it, one to isolate the mode and one
// to clear it.
constexpr qint32 EncryptionModeMask = 3;

// The result is never null, so callers use it without a check. A missing service object and a
// missing repository raise different codes, which lets a caller tell the two apart.
std::shared_ptr<IOxCvRepository> RequireRepository(TOxInfoSvcs* infoSvcs)
{
    if (infoSvcs == nullptr)
        throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
    std::shared_ptr<IOxCvRepository> repository = infoSvcs->GetRepository();
    if (!repository)
        throw EOxRepositoryException(QStringLiteral("Error: no repository agent."), reNoRepositoryAgent);
    return repository;
}

// Both bits set is no valid mode and reads as none. Flags 6 give 6 & 3 = 2, while flags 7 give 3
// and therefore 0.
qint32 EncryptionModeOfFlags(qint32 flags)
{
    const qint32 mode = flags & EncryptionModeMask;
    return mode == EncryptionModeMask ? OxEncryptTransmissionNone : mode;
}

// Clears both mode bits before setting one, otherwise going from mode 1 to mode 2 would leave 3,
// which reads back as none. Flags 5 with mode 2 become 4 and then 6; with an unknown mode they
// stay at 4.
qint32 FlagsWithEncryptionMode(qint32 flags, qint32 mode)
{
    flags &= ~EncryptionModeMask;
    if (mode == OxEncryptTransmission)
        flags |= 1;
    else if (mode == OxEncryptTransmissionMode2)
        flags |= 2;
    return flags;
}

// An empty password is kept as an empty text and not as an encrypted one, so an empty field means
// that no password is stored.
QString EncryptPassword(const QString& password)
{
    return password.isEmpty() ? QString() : EncryptFieldValue(password);
}

// Counterpart of EncryptPassword(): the empty text is answered without calling the decryption. An
// error from DecryptFieldValue() passes through to the caller.
QString DecryptPassword(const QString& encryptedPassword)
{
    return encryptedPassword.isEmpty() ? QString() : DecryptFieldValue(encryptedPassword);
}

// A stored text that no longer decrypts counts as different, so that the
// user can still replace it with a new password.
bool StoredPasswordEquals(const QString& encryptedPassword, const QString& password)
{
    if (encryptedPassword.isEmpty())
        return password.isEmpty();
    try {
        // Compares the plain texts, so the result does not depend on the encryption giving the
        // same text twice for one password.
        return DecryptFieldValue(encryptedPassword) == password;
    } catch (const EOxCryptServiceException&) {
        return false;
    }
}

} // namespace

// ---- TOxCvRepositoryItem ----

TOxCvRepositoryItem::TOxCvRepositoryItem(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs, qint32 displayImageIndex)
    : TOxCvItem(context, infoSvcs)
{
    // The field belongs to the base class, so it can only be assigned here and not in the
    // initializer list.
    FDisplayImageIndex = displayImageIndex;
}

// Load() is virtual, so this reads the row of the concrete class. When it throws, FReposLoaded is
// still false and the next getter tries again.
void TOxCvRepositoryItem::LoadReposIfNeeded()
{
    if (!FReposLoaded)
        Load(false);
}

void TOxCvRepositoryItem::ReposChanged()
{
    // Set before Changed(), so that code reached from there already sees IsModified() answer true.
    FReposModified = true;
    Changed();
}

bool TOxCvRepositoryItem::GetEnabled()
{
    LoadReposIfNeeded();
    return FEnabled;
}

void TOxCvRepositoryItem::SetEnabled(bool value)
{
    // Calling the getter for the third argument also loads the part before the comparison. Without
    // that, a stored false could not be set to true: the unloaded field starts as true, the values
    // would look equal and the change would be dropped.
    SetReposField(FEnabled, value, GetEnabled());
}

QString TOxCvRepositoryItem::GetLocalWorkDirectory()
{
    LoadReposIfNeeded();
    return FLocalWorkDirectory;
}

void TOxCvRepositoryItem::SetLocalWorkDirectory(const QString& value)
{
    SetReposField(FLocalWorkDirectory, value, GetLocalWorkDirectory());
}

// The common part can be loaded while the repository part is not, so both have to agree.
bool TOxCvRepositoryItem::IsLoaded() const
{
    return FReposLoaded && TOxCvItem::IsLoaded();
}

// Passing false makes the next getter read the row again over the current field values;
// FReposModified is not touched here.
void TOxCvRepositoryItem::SetLoaded(bool value)
{
    FReposLoaded = value;
    TOxCvItem::SetLoaded(value);
}

bool TOxCvRepositoryItem::IsModified() const
{
    return FReposModified || TOxCvItem::IsModified();
}

bool TOxCvRepositoryItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    // Returns before LoadReposIfNeeded(), so this form of export does not need the repository row.
    if (exportCtl != nullptr && exportCtl->HasFlag(OxExpImpFlagRepositoriesAsFolders)) {
        outElement = OxAddDerivedElement(element, QStringLiteral("FolderItem"));
        return true;
    }
    // WriteReposAttributes() reads the fields directly, so the part has to be loaded by now.
    LoadReposIfNeeded();
    outElement = OxAddDerivedElement(element, GetXMLTagName());
    // Called after outElement has been switched to the class element, so the attributes land there
    // and not on the base's element.
    WriteReposAttributes(outElement);
    return true;
}

bool TOxCvRepositoryItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    if (!TOxCvItem::ReadXML(element, outElement, importCtl))
        return false;
    const QDomElement classElement = OxReadDerivedElement(element, GetXMLTagName(), importCtl);
    // Without a class element, outElement keeps what the base gave it, and the reader below works
    // on a null element.
    if (!classElement.isNull())
        outElement = classElement;
    TOxXMLAttributeReader reader(classElement, importCtl);
    // Set before anything can call a getter. Otherwise the getter would call Load(false), which
    // looks for a stored row and would either fail or overwrite the imported values.
    FReposLoaded = true;
    ReadReposAttributes(reader);
    reader.ReportProblems();
    // Comes after ReadReposAttributes(), so nothing a subclass reads can leave the item enabled.
    // It also replaces the member's initial true.
    FEnabled = false;
    // Lets Store(false) write the imported part. The flag is set directly because ReposChanged()
    // would also stamp LastModified.
    FReposModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

// ---- TOxCvLocalRepositoryItem ----

TOxCvLocalRepositoryItem::TOxCvLocalRepositoryItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvRepositoryItem(context, infoSvcs, DefaultDisplayImageIndex)
{
}

quint8 TOxCvLocalRepositoryItem::GetItemType() const
{
    return ItemTypeCode;
}

quint8 TOxCvLocalRepositoryItem::GetRepositoryKind() const
{
    return OxRepositoryKindLocal;
}

// WriteXML() and ReadXML() both use this name, so changing it would keep files already exported
// from being recognized.
QString TOxCvLocalRepositoryItem::GetXMLTagName() const
{
    return QStringLiteral("LocalRepositoryItem");
}

QString TOxCvLocalRepositoryItem::GetDBDirectory()
{
    LoadReposIfNeeded();
    return FDBDirectory;
}

void TOxCvLocalRepositoryItem::SetDBDirectory(const QString& value)
{
    SetReposField(FDBDirectory, value, GetDBDirectory());
}

QString TOxCvLocalRepositoryItem::GetTmpDirectory()
{
    LoadReposIfNeeded();
    return FTmpDirectory;
}

void TOxCvLocalRepositoryItem::SetTmpDirectory(const QString& value)
{
    SetReposField(FTmpDirectory, value, GetTmpDirectory());
}

// Copies values only. The callers set the loaded and modified flags, since a row from the
// repository and data from elsewhere need different ones. The record's Id is ignored; FId is left
// alone.
void TOxCvLocalRepositoryItem::AssignReposRec(const TOxCvLocalRepositoryItemRec& rec)
{
    FDBDirectory = rec.DBDirectory;
    FTmpDirectory = rec.TmpDirectory;
    FLocalWorkDirectory = rec.LocalWorkDirectory;
    FEnabled = rec.Enabled;
}

void TOxCvLocalRepositoryItem::Load(bool force)
{
    TOxCvItem::Load(force);
    // A forced load goes on even when the part is loaded, and thereby discards changes not yet
    // stored.
    if (!force && FReposLoaded)
        return;
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository(FInfoSvcs);
    TOxCvLocalRepositoryItemRec rec;
    // Reads into the local record, so a missing row leaves the repository fields and flags
    // untouched, although the common part has already been through its own load.
    if (!repository->ReadLocalRepositoryRec(GetSessionId(), FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading local repository item from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    AssignReposRec(rec);
    FReposLoaded = true;
    // The fields now equal the stored row, so there is nothing for Store(false) to write.
    FReposModified = false;
}

void TOxCvLocalRepositoryItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    TOxCvLocalRepositoryItemRec rec;
    {
        // The reader lives only in this block and fills only the record. A read that throws leaves
        // the repository fields as they were.
        TOxCvStreamReader reader(stream);
        // The stream calls carry no field names, so the order and types here must match
        // WriteToStream() exactly. A change on one side needs the same change on the other.
        rec.DBDirectory = reader.ReadString();
        rec.TmpDirectory = reader.ReadString();
        rec.LocalWorkDirectory = reader.ReadString();
        rec.Enabled = reader.ReadBoolean();
    }
    FReposLoaded = true;
    AssignReposRec(rec);
    // The values came from a stream and not from the row, so the next Store(false) has to write
    // them.
    FReposModified = true;
}

void TOxCvLocalRepositoryItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    // The fields are written directly below, without getters, so an unloaded part would go out
    // with its initial values.
    LoadReposIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FDBDirectory);
    writer.WriteString(FTmpDirectory);
    writer.WriteString(FLocalWorkDirectory);
    writer.WriteBoolean(FEnabled);
    writer.FlushBuffer();
}

void TOxCvLocalRepositoryItem::Store(bool force)
{
    TOxCvItem::Store(force);
    // A part never read is not written: a forced store would replace the
    // stored folders with empty ones.
    if (!FReposLoaded || (!force && !FReposModified))
        return;
    TOxCvLocalRepositoryItemRec rec;
    // Names the row to write; the other values come from the fields.
    rec.Id = FId;
    rec.DBDirectory = FDBDirectory;
    rec.TmpDirectory = FTmpDirectory;
    rec.LocalWorkDirectory = FLocalWorkDirectory;
    rec.Enabled = FEnabled;
    RequireRepository(FInfoSvcs)->WriteLocalRepositoryRec(GetSessionId(), rec);
    // Cleared only after the write has returned. If it throws, the part stays modified and a later
    // Store(false) tries again.
    FReposModified = false;
}

void TOxCvLocalRepositoryItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Casts sideways from the common interface to the local one, which yields null for an item of
    // another kind.
    auto* local = dynamic_cast<IOxCvLocalRepositoryItem*>(&source);
    if (local == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying Item Local Repository. Source is invalid."), reNotFound);
    TOxCvLocalRepositoryItemRec rec;
    // These getters may load the source and throw, so they run before the base copies anything
    // into this item.
    rec.DBDirectory = local->GetDBDirectory();
    rec.TmpDirectory = local->GetTmpDirectory();
    rec.LocalWorkDirectory = local->GetLocalWorkDirectory();
    rec.Enabled = local->GetEnabled();
    TOxCvItem::CopyFields(source, newId);
    // Marks the part as loaded so that no later getter replaces the copied values with a stored
    // row.
    FReposLoaded = true;
    AssignReposRec(rec);
    FReposModified = true;
}

void TOxCvLocalRepositoryItem::WriteReposAttributes(QDomElement& classElement)
{
    // Empty values are left out, so a missing attribute stands for an empty folder.
    if (!FDBDirectory.isEmpty())
        classElement.setAttribute(QStringLiteral("dBDirectory"), FDBDirectory);
    if (!FTmpDirectory.isEmpty())
        classElement.setAttribute(QStringLiteral("tmpDirectory"), FTmpDirectory);
    if (!FLocalWorkDirectory.isEmpty())
        classElement.setAttribute(QStringLiteral("localWorkDirectory"), FLocalWorkDirectory);
    if (FEnabled)
        classElement.setAttribute(QStringLiteral("enabled"), OxXMLBoolText(true));
}

// The "enabled" attribute is deliberately not read here, because ReadXML() sets the flag to false
// afterwards.
void TOxCvLocalRepositoryItem::ReadReposAttributes(TOxXMLAttributeReader& reader)
{
    FDBDirectory = reader.ReadString(QStringLiteral("dBDirectory"));
    FTmpDirectory = reader.ReadString(QStringLiteral("tmpDirectory"));
    FLocalWorkDirectory = reader.ReadString(QStringLiteral("localWorkDirectory"));
}

// ---- TOxCvServerRepositoryItem ----

TOxCvServerRepositoryItem::TOxCvServerRepositoryItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvRepositoryItem(context, infoSvcs, DefaultDisplayImageIndex)
{
}

quint8 TOxCvServerRepositoryItem::GetItemType() const
{
    return ItemTypeCode;
}

quint8 TOxCvServerRepositoryItem::GetRepositoryKind() const
{
    return OxRepositoryKindServer;
}

QString TOxCvServerRepositoryItem::GetXMLTagName() const
{
    return QStringLiteral("ServerRepositoryItem");
}

QString TOxCvServerRepositoryItem::GetHostName()
{
    LoadReposIfNeeded();
    return FHostName;
}

void TOxCvServerRepositoryItem::SetHostName(const QString& value)
{
    SetReposField(FHostName, value, GetHostName());
}

qint32 TOxCvServerRepositoryItem::GetPort()
{
    LoadReposIfNeeded();
    return FPort;
}

void TOxCvServerRepositoryItem::SetPort(qint32 value)
{
    SetReposField(FPort, value, GetPort());
}

QString TOxCvServerRepositoryItem::GetUserName()
{
    LoadReposIfNeeded();
    return FUserName;
}

void TOxCvServerRepositoryItem::SetUserName(const QString& value)
{
    SetReposField(FUserName, value, GetUserName());
}

// Decrypts on each call; the plain text is not kept in a field.
QString TOxCvServerRepositoryItem::GetPassword()
{
    LoadReposIfNeeded();
    return DecryptPassword(FEncryptedPassword);
}

void TOxCvServerRepositoryItem::SetPassword(const QString& value)
{
    // SetReposField() does not fit here because the comparison needs the decrypted text, so the
    // load it normally gets through a getter is done by hand.
    LoadReposIfNeeded();
    // Setting the same password again keeps the stored text and does not mark the item modified.
    if (StoredPasswordEquals(FEncryptedPassword, value))
        return;
    // Encrypt before touching the field: a failure leaves the stored text as it was.
    FEncryptedPassword = EncryptPassword(value);
    ReposChanged();
}

QString TOxCvServerRepositoryItem::GetAuthenticationMethod()
{
    LoadReposIfNeeded();
    return FAuthenticationMethod;
}

void TOxCvServerRepositoryItem::SetAuthenticationMethod(const QString& value)
{
    SetReposField(FAuthenticationMethod, value, GetAuthenticationMethod());
}

QString TOxCvServerRepositoryItem::GetDatabaseName()
{
    LoadReposIfNeeded();
    return FDatabaseName;
}

void TOxCvServerRepositoryItem::SetDatabaseName(const QString& value)
{
    SetReposField(FDatabaseName, value, GetDatabaseName());
}

qint32 TOxCvServerRepositoryItem::GetEncryptTransmission()
{
    LoadReposIfNeeded();
    return EncryptionModeOfFlags(FSvrReposFlags);
}

void TOxCvServerRepositoryItem::SetEncryptTransmission(qint32 mode)
{
    // Compares effective modes and not raw bits: flags 3 read as mode 0, so setting mode 0 leaves
    // them at 3. The getter also loads the part, which the direct use of FSvrReposFlags below
    // relies on.
    if (mode == GetEncryptTransmission())
        return;
    // Flags 4 with mode 1 become 5 and count as a change. Flags 4 with an unknown mode such as 7
    // stay 4, so SetReposField() returns without marking anything.
    SetReposField(FSvrReposFlags, FlagsWithEncryptionMode(FSvrReposFlags, mode), FSvrReposFlags);
}

qint32 TOxCvServerRepositoryItem::GetConnectTimeout()
{
    LoadReposIfNeeded();
    return FConnectTimeout;
}

void TOxCvServerRepositoryItem::SetConnectTimeout(qint32 value)
{
    SetReposField(FConnectTimeout, value, GetConnectTimeout());
}

qint32 TOxCvServerRepositoryItem::GetReadTimeout()
{
    LoadReposIfNeeded();
    return FReadTimeout;
}

void TOxCvServerRepositoryItem::SetReadTimeout(qint32 value)
{
    SetReposField(FReadTimeout, value, GetReadTimeout());
}

QString TOxCvServerRepositoryItem::GetEncryptedPassword()
{
    LoadReposIfNeeded();
    return FEncryptedPassword;
}

qint32 TOxCvServerRepositoryItem::GetSvrReposFlags()
{
    LoadReposIfNeeded();
    return FSvrReposFlags;
}

// Takes the password in its encrypted form and the flags with all their bits. As in the local
// class, the loaded and modified flags are left to the caller.
void TOxCvServerRepositoryItem::AssignReposRec(const TOxCvServerRepositoryItemRec& rec)
{
    FHostName = rec.HostName;
    FPort = rec.Port;
    FUserName = rec.UserName;
    FEncryptedPassword = rec.EncryptedPassword;
    FAuthenticationMethod = rec.AuthenticationMethod;
    FDatabaseName = rec.DatabaseName;
    FSvrReposFlags = rec.SvrReposFlags;
    FConnectTimeout = rec.ConnectTimeout;
    FReadTimeout = rec.ReadTimeout;
    FLocalWorkDirectory = rec.LocalWorkDirectory;
    FEnabled = rec.Enabled;
}

void TOxCvServerRepositoryItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FReposLoaded)
        return;
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository(FInfoSvcs);
    TOxCvServerRepositoryItemRec rec;
    // On a missing row only the local record has been used, so the current connection settings
    // survive the error.
    if (!repository->ReadServerRepositoryRec(GetSessionId(), FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading server repository item from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    AssignReposRec(rec);
    FReposLoaded = true;
    FReposModified = false;
}

void TOxCvServerRepositoryItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    TOxCvServerRepositoryItemRec rec;
    {
        TOxCvStreamReader reader(stream);
        // Same sequence as in WriteToStream(). Swapping two neighbouring strings would raise no
        // type error, only put values into the wrong fields.
        rec.HostName = reader.ReadString();
        rec.Port = reader.ReadInteger();
        rec.UserName = reader.ReadString();
        // Carries the encrypted text unchanged; nothing is decrypted on the way in or out of a
        // stream.
        rec.EncryptedPassword = reader.ReadString();
        rec.AuthenticationMethod = reader.ReadString();
        rec.DatabaseName = reader.ReadString();
        rec.SvrReposFlags = reader.ReadInteger();
        rec.ConnectTimeout = reader.ReadInteger();
        rec.ReadTimeout = reader.ReadInteger();
        rec.LocalWorkDirectory = reader.ReadString();
        rec.Enabled = reader.ReadBoolean();
    }
    FReposLoaded = true;
    AssignReposRec(rec);
    FReposModified = true;
}

void TOxCvServerRepositoryItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    // Needed before the direct field access below, as in the local class.
    LoadReposIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FHostName);
    writer.WriteInteger(FPort);
    writer.WriteString(FUserName);
    writer.WriteString(FEncryptedPassword);
    writer.WriteString(FAuthenticationMethod);
    writer.WriteString(FDatabaseName);
    writer.WriteInteger(FSvrReposFlags);
    writer.WriteInteger(FConnectTimeout);
    writer.WriteInteger(FReadTimeout);
    writer.WriteString(FLocalWorkDirectory);
    writer.WriteBoolean(FEnabled);
    writer.FlushBuffer();
}

void TOxCvServerRepositoryItem::Store(bool force)
{
    TOxCvItem::Store(force);
    // A part never read is not written: a forced store would replace the
    // stored connection settings with empty ones.
    if (!FReposLoaded || (!force && !FReposModified))
        return;
    TOxCvServerRepositoryItemRec rec;
    rec.Id = FId;
    rec.HostName = FHostName;
    rec.Port = FPort;
    rec.UserName = FUserName;
    rec.EncryptedPassword = FEncryptedPassword;
    rec.AuthenticationMethod = FAuthenticationMethod;
    rec.DatabaseName = FDatabaseName;
    rec.SvrReposFlags = FSvrReposFlags;
    rec.ConnectTimeout = FConnectTimeout;
    rec.ReadTimeout = FReadTimeout;
    rec.LocalWorkDirectory = FLocalWorkDirectory;
    rec.Enabled = FEnabled;
    RequireRepository(FInfoSvcs)->WriteServerRepositoryRec(GetSessionId(), rec);
    // Stays true when the write throws, so the settings are offered again on the next
    // Store(false).
    FReposModified = false;
}

void TOxCvServerRepositoryItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    auto* server = dynamic_cast<IOxCvServerRepositoryItem*>(&source);
    if (server == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying Item Server Repository. Source is invalid."), reNotFound);
    // Everything from the source first (the password decrypted and encrypted
    // anew for this item): a failure leaves this item as it was.
    TOxCvServerRepositoryItemRec rec;
    rec.HostName = server->GetHostName();
    rec.Port = server->GetPort();
    rec.UserName = server->GetUserName();
    // GetPassword() throws when the source's text cannot be decrypted, which ends the copy before
    // this item has changed.
    rec.EncryptedPassword = EncryptPassword(server->GetPassword());
    rec.AuthenticationMethod = server->GetAuthenticationMethod();
    rec.DatabaseName = server->GetDatabaseName();
    // The interface offers only the mode and not the raw flags, so the mode is merged into this
    // item's own flags further down. With own flags 4 and source mode 2 the result is 6.
    const qint32 mode = server->GetEncryptTransmission();
    rec.ConnectTimeout = server->GetConnectTimeout();
    rec.ReadTimeout = server->GetReadTimeout();
    rec.LocalWorkDirectory = server->GetLocalWorkDirectory();
    rec.Enabled = server->GetEnabled();
    TOxCvItem::CopyFields(source, newId);
    // Only the encryption mode passes; this item's other flag bits stay.
    rec.SvrReposFlags = FlagsWithEncryptionMode(FSvrReposFlags, mode);
    FReposLoaded = true;
    AssignReposRec(rec);
    FReposModified = true;
}

void TOxCvServerRepositoryItem::WriteReposAttributes(QDomElement& classElement)
{
    if (!FHostName.isEmpty())
        classElement.setAttribute(QStringLiteral("hostName"), FHostName);
    // Written even when it is 0, because ReadReposAttributes() asks for it as a required
    // attribute.
    classElement.setAttribute(QStringLiteral("port"), QString::number(FPort));
    if (!FDatabaseName.isEmpty())
        classElement.setAttribute(QStringLiteral("databaseName"), FDatabaseName);
    // Writes the whole flag value in decimal, including bits outside the encryption mode: flags 5
    // are written as "5".
    if (FSvrReposFlags != 0)
        classElement.setAttribute(QStringLiteral("svrReposFlags"), QString::number(FSvrReposFlags));
    if (FConnectTimeout != 0)
        classElement.setAttribute(QStringLiteral("connectTimeout"), QString::number(FConnectTimeout));
    if (FReadTimeout != 0)
        classElement.setAttribute(QStringLiteral("readTimeout"), QString::number(FReadTimeout));
    if (!FLocalWorkDirectory.isEmpty())
        classElement.setAttribute(QStringLiteral("localWorkDirectory"), FLocalWorkDirectory);
    if (FEnabled)
        classElement.setAttribute(QStringLiteral("enabled"), OxXMLBoolText(true));
}

void TOxCvServerRepositoryItem::ReadReposAttributes(TOxXMLAttributeReader& reader)
{
    FHostName = reader.ReadString(QStringLiteral("hostName"));
    // Every element the program writes carries "port".
    FPort = reader.ReadInteger(QStringLiteral("port"), 0, true);
    FDatabaseName = reader.ReadString(QStringLiteral("databaseName"));
    FSvrReposFlags = reader.ReadInteger(QStringLiteral("svrReposFlags"));
    FConnectTimeout = reader.ReadInteger(QStringLiteral("connectTimeout"));
    FReadTimeout = reader.ReadInteger(QStringLiteral("readTimeout"));
    FLocalWorkDirectory = reader.ReadString(QStringLiteral("localWorkDirectory"));
    // Never part of the file: an imported item must not keep credentials
    // that would go to a host the file chose.
    FUserName.clear();
    // Clearing is needed even though the file has no such attributes, because the item may already
    // hold values from before the import.
    FEncryptedPassword.clear();
    FAuthenticationMethod.clear();
}

// The codes registered here are the ones GetItemType() returns. They must stay equal, so that a
// type code taken from an item leads back to its class.
void RegisterCvRepositoryItemClasses()
{
    RegisterCvItemClass<TOxCvLocalRepositoryItem>(TOxCvLocalRepositoryItem::ItemTypeCode);
    RegisterCvItemClass<TOxCvServerRepositoryItem>(TOxCvServerRepositoryItem::ItemTypeCode);
}
