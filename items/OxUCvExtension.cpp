/*
 * Keeps an extension record in memory and moves it between the repository row, a binary stream and
 * an XML element. Reading a stored value loads the row first when the loaded flag is down, and a
 * changed value raises the modified flag, which Store later uses to decide whether to write.
 * Changes are reported through NotifyChanged, which hands the information services a shared
 * reference to the object, so an extension with services must be held by a shared pointer before
 * it is changed. A registry guarded by a mutex maps type codes to factories, and Clone uses it to
 * make a copy of the same type.
 */
#include "OxUCvExtension.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUToolsDate.h"

#include <map>
#include <mutex>

namespace {

// The map is touched only while Lock is held; the four registry functions at the end each take it
// for their whole body.
struct TExtnClassRegistry {
    std::mutex Lock;
    std::map<quint8, TOxCvExtnClass> Classes;
};

// A static inside the function is built on first use, under the language's own guard, so a class
// may register from another unit's static initialiser whatever the order of initialisation.
TExtnClassRegistry& ExtnClassRegistry()
{
    static TExtnClassRegistry registry;
    return registry;
}

} // namespace

TOxCvExtension::TOxCvExtension(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : FAllReposContext(context)
    , FInfoSvcs(infoSvcs)
{
}

TOxCvExtension::~TOxCvExtension() = default;

QString TOxCvExtension::GetRepositoryId()
{
    return OxStoredRepositoryId(FInfoSvcs);
}

qint32 TOxCvExtension::GetSessionId()
{
    return OxStoredSessionId(FAllReposContext, FInfoSvcs);
}

TOxRQId TOxCvExtension::GetRQId()
{
    return MakeRQId(GetRepositoryId(), FId);
}

void TOxCvExtension::LoadIfNeeded()
{
    // Each class level checks its own flag; Load is virtual and loads them all.
    if (!FLoaded) {
        Load(false);
    }
}

TOxStoredRepositoryAccess TOxCvExtension::RepositoryAccess()
{
    return OxStoredRepositoryAccess(FAllReposContext, FInfoSvcs, QStringLiteral("Error: no repository agent."));
}

// Uses weak_from_this because shared_from_this would throw std::bad_weak_ptr, which does not name
// the extension. The lock also comes back empty inside a constructor or destructor, so no change
// may be reported from there when services are present.
std::shared_ptr<IOxCvExtension> TOxCvExtension::SelfPtr()
{
    std::shared_ptr<TOxCvExtension> self = weak_from_this().lock();
    if (!self) {
        throw EOxRepositoryException(
            QStringLiteral("TOxCvExtension: the extension %1 is not held by a shared reference.").arg(FId),
            reSystemError);
    }
    return self;
}

QString TOxCvExtension::GetItemId()
{
    LoadIfNeeded();
    return FItemId;
}

// The setters load first: a value set on an extension that is not loaded
// would be overwritten by its next load.
template <class T> void TOxCvExtension::SetStampedValue(T& field, const T& value)
{
    // The field is a reference to a member, so the load must come before the comparison: it may
    // replace the very value that is compared.
    LoadIfNeeded();
    // An equal value ends here: no new stamp, no modified flag, no report.
    if (field == value) {
        return;
    }
    field = value;
    FModified = true;
    FLastModified = NowUtc();
    NotifyChanged(OxChangeKindModified, false);
}

void TOxCvExtension::SetItemId(const QString& itemId)
{
    SetStampedValue(FItemId, itemId);
}

TOxDateTime TOxCvExtension::GetCreatedTimestamp()
{
    LoadIfNeeded();
    return FCreatedTimestamp;
}

void TOxCvExtension::SetCreatedTimestamp(TOxDateTime value)
{
    SetStampedValue(FCreatedTimestamp, value);
}

TOxDateTime TOxCvExtension::GetLastModified()
{
    LoadIfNeeded();
    return FLastModified;
}

// Does not go through SetStampedValue, which would put the current time over the value just set.
// There is no comparison either, so the same value set twice marks and reports the extension
// twice.
void TOxCvExtension::SetLastModified(TOxDateTime value)
{
    LoadIfNeeded();
    FLastModified = value;
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

// A forced load reads the row again and drops changes that were not stored, because AssignFromRec
// overwrites the fields and the modified flag is then cleared.
void TOxCvExtension::Load(bool force)
{
    if (!force && FLoaded) {
        return;
    }
    const auto [session, repository] = RepositoryAccess();
    TOxCvExtensionRec rec;
    if (!repository->ReadExtensionRec(session, FId, rec)) {
        throw EOxRepositoryException(QStringLiteral("Error loading extension \"%1\": Not found.").arg(FId), reNotFound);
    }
    AssignFromRec(rec);
    // Cleared here and not in AssignFromRec, so a caller that assigns a record directly keeps the
    // modified flag as it was.
    FModified = false;
}

void TOxCvExtension::AssignFromRec(const TOxCvExtensionRec& rec)
{
    FLoaded = true;
    FId = rec.Id;
    FItemId = rec.ItemId;
    FCreatedTimestamp = rec.CreatedTimestamp;
    FLastModified = rec.LastModified;
}

void TOxCvExtension::ReadFromStream(TOxStream& stream)
{
    // Read everything before touching a field, so that a damaged stream
    // leaves the extension as it was.
    QString id;
    QString itemId;
    TOxDateTime created;
    TOxDateTime lastModified;
    {
        TOxCvStreamReader reader(stream);
        id = reader.ReadString();
        itemId = reader.ReadString();
        // The third value is the type code written by WriteToStream. It is passed over because the
        // class of this object already fixes its type.
        reader.SkipValue();
        created = reader.ReadDateTime();
        lastModified = reader.ReadDateTime();
        reader.FinishReading();
    }
    FLoaded = true;
    FId = id;
    FItemId = itemId;
    FCreatedTimestamp = created;
    FLastModified = lastModified;
    // The values came from a stream and not from the row, so an unforced Store has to write them.
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

void TOxCvExtension::ReadAllFromStream(TOxStream& stream)
{
    ReadFromStream(stream);
}

void TOxCvExtension::WriteToStream(TOxStream& stream)
{
    if (!IsLoaded()) {
        Load(false);
    }
    // The order is a contract with ReadFromStream: id, item id, type code, created, last modified.
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FId);
    writer.WriteString(FItemId);
    writer.WriteInteger(GetExtnType());
    writer.WriteDateTime(FCreatedTimestamp);
    writer.WriteDateTime(FLastModified);
    writer.FlushBuffer();
}

void TOxCvExtension::WriteAllToStream(TOxStream& stream)
{
    WriteToStream(stream);
}

void TOxCvExtension::Store(bool force)
{
    if (!FLoaded) {
        throw EOxRepositoryException(QStringLiteral("TOxCvExtension.Store: Data not loaded"), reSystemError);
    }
    if (!force && !FModified) {
        return;
    }
    const auto [session, repository] = RepositoryAccess();
    TOxCvExtensionRec rec;
    rec.Id = FId;
    rec.ItemId = FItemId;
    rec.ExtnType = GetExtnType();
    rec.CreatedTimestamp = FCreatedTimestamp;
    rec.LastModified = FLastModified;
    repository->WriteExtensionRec(session, rec);
    // The id is taken back from the record, so an id filled in during the write reaches this
    // object.
    FId = rec.Id;
    FModified = false;
}

void TOxCvExtension::NotifyChanged(quint8 changeKind, bool force)
{
    // Without services the method ends before SelfPtr is asked, so such an object can be changed
    // even when no shared pointer holds it.
    if (!FInfoSvcs) {
        return;
    }
    FInfoSvcs->AddPendingUpdate(GetSessionId(), SelfPtr(), changeKind, force);
}

void TOxCvExtension::CopyFields(IOxCvExtension& source, const QString& newId)
{
    FLoaded = true;
    FId = newId;
    FItemId = source.GetItemId();
    FCreatedTimestamp = source.GetCreatedTimestamp();
    // The source's stamp is kept, so a copy does not look newer than its original; the modified
    // flag still makes an unforced Store write it.
    FLastModified = source.GetLastModified();
    FModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

std::shared_ptr<IOxCvExtension> TOxCvExtension::Clone(const QString& newId)
{
    // The factory is looked up by type code, so a type without a registered class throws here.
    // CopyFields is virtual and runs on the new object, which lets a subclass add its own fields.
    const IOxCvExtensionPtr extension = CvExtnClassFromExtnType(GetExtnType())(FAllReposContext, FInfoSvcs);
    extension->CopyFields(*this, newId);
    return extension;
}

void TOxCvExtension::Erase()
{
    NotifyChanged(OxChangeKindErase, false);
}

// The event is asked before anything is deleted, and a refusal returns false with the row
// untouched. Without services there is no row to delete and the result is still true.
bool TOxCvExtension::Delete(const TOxCvExtnDeleteEvent& progress)
{
    if (progress) {
        bool doContinue = true;
        progress(*this, doContinue);
        if (!doContinue) {
            return false;
        }
    }
    if (FInfoSvcs) {
        const auto [session, repository] = RepositoryAccess();
        repository->DeleteExtensionRec(session, FId);
    }
    return true;
}

QString TOxCvExtension::GetXMLTagName() const
{
    return QStringLiteral("Extension");
}

bool TOxCvExtension::WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* /*exportCtl*/)
{
    // Copies of a QDomElement share one node, so attributes set on element below also show in
    // outElement.
    outElement = element;
    if (!IsLoaded()) {
        Load(false);
    }
    element.setAttribute(QStringLiteral("reposId"), GetRepositoryId());
    element.setAttribute(QStringLiteral("id"), FId);
    element.setAttribute(QStringLiteral("extnType"), QString::number(GetExtnType()));
    if (!FCreatedTimestamp.IsNull()) {
        element.setAttribute(QStringLiteral("createdTimestamp"), DateTimeToIsoStr(FCreatedTimestamp));
    }
    if (!FLastModified.IsNull()) {
        element.setAttribute(QStringLiteral("lastModified"), DateTimeToIsoStr(FLastModified));
    }
    return true;
}

bool TOxCvExtension::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* /*importCtl*/)
{
    outElement = element;
    FLoaded = true;
    return true;
}

void RegisterCvExtnClass(quint8 extnType, TOxCvExtnClass extnClass)
{
    TExtnClassRegistry& registry = ExtnClassRegistry();
    const std::lock_guard lock(registry.Lock);
    // Registering a code again replaces its former class.
    registry.Classes[extnType] = std::move(extnClass);
}

void UnregisterCvExtnClass(quint8 extnType)
{
    TExtnClassRegistry& registry = ExtnClassRegistry();
    const std::lock_guard lock(registry.Lock);
    registry.Classes.erase(extnType);
}

bool IsCvExtnClassRegistered(quint8 extnType)
{
    TExtnClassRegistry& registry = ExtnClassRegistry();
    const std::lock_guard lock(registry.Lock);
    return registry.Classes.count(extnType) != 0;
}

TOxCvExtnClass CvExtnClassFromExtnType(quint8 extnType)
{
    TExtnClassRegistry& registry = ExtnClassRegistry();
    const std::lock_guard lock(registry.Lock);
    const auto found = registry.Classes.find(extnType);
    if (found == registry.Classes.end() || !found->second) {
        throw EOxCvException(
            QStringLiteral("CvExtnClassFromExtnType: Unexpected extension type %1").arg(extnType), reInvalidParameter);
    }
    // Returns a copy of the factory, so the lock is released before the caller runs it; a factory
    // may then use the registry itself without a deadlock. An empty function counts as
    // unregistered above.
    return found->second;
}
