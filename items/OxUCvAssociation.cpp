/*
 * Adds strength, direction, line type and description to the base relationship, kept in a second
 * repository row under the same id, with loaded and modified flags of their own. The getters and
 * setters of these values read the row at first use, and Store writes it back once a value has
 * changed. The nature is fixed to reference, and both its getter and its setter throw on anything
 * else. The iterator at the end walks an item's reference relationships in one direction and stops
 * only at those that are associations.
 */
#include "OxUCvAssociation.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {

const QString AssociationTagName = QStringLiteral("Association");

} // namespace

TOxCvAssociation::TOxCvAssociation(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvRelationship(context, infoSvcs)
{
    // The getter throws for any other nature, so the field has to be right from construction on.
    FNature = OxNatureReference;
}

std::shared_ptr<TOxCvAssociation> TOxCvAssociation::Create(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
{
    return std::make_shared<TOxCvAssociation>(context, infoSvcs);
}

// Lets code that holds only a base relationship make a new object of the association class. None
// of this object's values are copied into it.
std::shared_ptr<TOxCvRelationship> TOxCvAssociation::CreateInstance(
    TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) const
{
    return Create(context, infoSvcs);
}

quint8 TOxCvAssociation::GetRelationshipType() const
{
    return OxRelshipTypeAssociation;
}

quint8 TOxCvAssociation::GetRelationshipNature()
{
    const quint8 nature = TOxCvRelationship::GetRelationshipNature();
    // A wrong value here did not come through the setter below, which refuses it; hence a system
    // error and not an invalid parameter.
    if (nature != OxNatureReference)
        throw EOxRepositoryException(
            QStringLiteral("GetRelationshipNature: Association relationship nature has unexpected value (%1)")
                .arg(nature),
            reSystemError);
    return nature;
}

void TOxCvAssociation::SetRelationshipNature(quint8 nature)
{
    // Refused before the base class is called, so the current nature stays.
    if (nature != OxNatureReference)
        throw EOxRepositoryException(
            QStringLiteral("SetRelationshipNature: Invalid value (%1)").arg(nature), reInvalidParameter);
    TOxCvRelationship::SetRelationshipNature(nature);
}

bool TOxCvAssociation::IsLoaded() const
{
    return FAssociationLoaded && TOxCvRelationship::IsLoaded();
}

void TOxCvAssociation::SetLoaded(bool loaded)
{
    // Sets both levels together. After false, the next getter reads the association row again and
    // drops changes not yet stored.
    TOxCvRelationship::SetLoaded(loaded);
    FAssociationLoaded = loaded;
}

bool TOxCvAssociation::IsModified() const
{
    return FAssociationModified || TOxCvRelationship::IsModified();
}

void TOxCvAssociation::LoadAssociationIfNeeded()
{
    if (!FAssociationLoaded)
        Load(false);
}

void TOxCvAssociation::Load(bool force)
{
    // The base class gets the call even when the association values are loaded, since it keeps a
    // loaded state of its own.
    TOxCvRelationship::Load(force);
    if (!force && FAssociationLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvAssociationRec rec;
    // Fields and flags are assigned only after the row was found; a missing row leaves them
    // untouched.
    if (!repository->ReadAssociationRec(session, FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading association from repository: Not found. Id=\"%1\"").arg(FId), reNotFound);
    FStrength = rec.Strength;
    FDirection = quint8(rec.Direction);
    FLineType = quint8(rec.LineType);
    FDescription = rec.DescriptionText;
    FAssociationLoaded = true;
    FAssociationModified = false;
}

void TOxCvAssociation::Store(bool force)
{
    TOxCvRelationship::Store(force);
    // Values never read cannot be written: a forced store would overwrite
    // the stored ones with the defaults.
    if (!FAssociationLoaded || (!force && !FAssociationModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvAssociationRec rec;
    rec.Id = GetId();
    rec.Strength = FStrength;
    rec.Direction = FDirection;
    rec.LineType = FLineType;
    // Load takes no flags from the row, so there is no value to write back and each store puts 0.
    rec.AssnFlags = 0;
    rec.DescriptionText = FDescription;
    repository->WriteAssociationRec(session, rec);
    // Reached only when the write did not throw; otherwise the values stay due for the next store.
    FAssociationModified = false;
}

bool TOxCvAssociation::Delete(const TOxCvRelshipDeleteEvent& event)
{
    // The base class decides first: when it answers false, the association row stays too.
    if (!TOxCvRelationship::Delete(event))
        return false;
    // Without information services or context there is no repository to reach; the row deletion is
    // skipped and the answer is still true.
    if (FInfoSvcs != nullptr && FContext != nullptr) {
        const auto [session, repository] = RepositoryAccess();
        repository->DeleteAssociationRec(session, FId);
    }
    return true;
}

void TOxCvAssociation::WriteToStream(TOxStream& stream)
{
    TOxCvRelationship::WriteToStream(stream);
    // Loads first, or the defaults would go into the stream as if they were the stored values.
    // ReadFromStream takes the four values in this same order.
    LoadAssociationIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FStrength);
    writer.WriteInteger(FDirection);
    writer.WriteInteger(FLineType);
    writer.WriteString(FDescription);
    writer.FlushBuffer();
}

void TOxCvAssociation::ReadFromStream(TOxStream& stream)
{
    TOxCvRelationship::ReadFromStream(stream);
    // Locals take the values until the whole part has been read, so a failing stream does not
    // leave a mix of old and new ones in the fields.
    qint32 strength = 0;
    qint32 direction = 0;
    qint32 lineType = 0;
    QString description;
    {
        TOxCvStreamReader reader(stream);
        strength = reader.ReadInteger();
        direction = reader.ReadInteger();
        lineType = reader.ReadInteger();
        description = reader.ReadString();
        reader.FinishReading();
    }
    // Marked loaded so that the next getter does not replace the restored values with the row, and
    // modified below so that Store writes them.
    FAssociationLoaded = true;
    FStrength = strength;
    FDirection = quint8(direction);
    FLineType = quint8(lineType);
    FDescription = description;
    FAssociationModified = true;
}

QString TOxCvAssociation::GetXMLTagName() const
{
    return AssociationTagName;
}

bool TOxCvAssociation::WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl)
{
    if (!TOxCvRelationship::WriteXML(element, outElement, exportCtl))
        return false;
    QDomElement association = OxAddDerivedElement(element, AssociationTagName);
    outElement = association;
    LoadAssociationIfNeeded();
    // Values of 0 and an empty description are left out. An association with strength 3 and
    // nothing else set gets the strength attribute alone.
    if (FStrength != 0)
        association.setAttribute(QStringLiteral("strength"), QString::number(FStrength));
    if (FDirection != 0)
        association.setAttribute(QStringLiteral("direction"), QString::number(FDirection));
    if (FLineType != 0)
        association.setAttribute(QStringLiteral("lineType"), QString::number(FLineType));
    if (!FDescription.isEmpty())
        association.setAttribute(QStringLiteral("description"), FDescription);
    return true;
}

bool TOxCvAssociation::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    if (!TOxCvRelationship::ReadXML(element, outElement, importCtl))
        return false;
    const QDomElement association = OxReadDerivedElement(element, AssociationTagName, importCtl);
    outElement = association;
    TOxXMLAttributeReader reader(association, importCtl);
    // No load is needed before this, as all four values are replaced, whether or not the element
    // carries them.
    FStrength = reader.ReadInteger(QStringLiteral("strength"));
    // Direction and line type keep only the low 8 bits: 257 would become 1. Strength keeps its
    // full range.
    FDirection = quint8(reader.ReadInteger(QStringLiteral("direction")));
    FLineType = quint8(reader.ReadInteger(QStringLiteral("lineType")));
    FDescription = reader.ReadString(QStringLiteral("description"));
    // Problems with single attributes are reported but do not fail the import; the method still
    // answers true.
    reader.ReportProblems();
    FAssociationLoaded = true;
    FAssociationModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

void TOxCvAssociation::CopyFields(IOxCvRelationship& source, const QString& newId)
{
    // The source is judged by its interface, before anything of this object changes.
    auto* association = dynamic_cast<IOxCvAssociation*>(&source);
    if (association == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying association. Source is not an association"), reInvalidParameter);
    // The source's values first: a source that cannot load them changes nothing here.
    const qint32 strength = association->GetStrength();
    const quint8 direction = association->GetDirection();
    const quint8 lineType = association->GetLineType();
    const QString description = association->GetDescription();
    TOxCvRelationship::CopyFields(source, newId);
    // Set so that the getters return the copied values and do not look for a row.
    FAssociationLoaded = true;
    FStrength = strength;
    FDirection = direction;
    FLineType = lineType;
    FDescription = description;
    FAssociationModified = true;
}

template <class T> void TOxCvAssociation::SetAssociationValue(T& field, const T& value)
{
    // Loading fills the member that the field parameter refers to, so the comparison sees the
    // stored value. Setting the value already held leaves the modification time alone and sends no
    // notification.
    LoadAssociationIfNeeded();
    if (field == value)
        return;
    field = value;
    FAssociationModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

qint32 TOxCvAssociation::GetStrength()
{
    LoadAssociationIfNeeded();
    return FStrength;
}

void TOxCvAssociation::SetStrength(qint32 value)
{
    SetAssociationValue(FStrength, value);
}

quint8 TOxCvAssociation::GetDirection()
{
    LoadAssociationIfNeeded();
    return FDirection;
}

void TOxCvAssociation::SetDirection(quint8 value)
{
    SetAssociationValue(FDirection, value);
}

quint8 TOxCvAssociation::GetLineType()
{
    LoadAssociationIfNeeded();
    return FLineType;
}

void TOxCvAssociation::SetLineType(quint8 value)
{
    SetAssociationValue(FLineType, value);
}

QString TOxCvAssociation::GetDescription()
{
    LoadAssociationIfNeeded();
    return FDescription;
}

void TOxCvAssociation::SetDescription(const QString& value)
{
    SetAssociationValue(FDescription, value);
}

// Outgoing walks the item's child relationships, otherwise its parent relationships. Call First
// before using the iterator: nothing is skipped here, so the current relationship could still be a
// plain reference.
TOxCvAssociationIterator::TOxCvAssociationIterator(IOxCvItem& item, bool outgoing)
{
    TOxCvRelationships& relationships = outgoing ? item.GetChildRelationships() : item.GetParentRelationships();
    FInner = relationships.GetIterator(OxNaturesReference);
}

void TOxCvAssociationIterator::SkipPlainReferences()
{
    // The inner iterator filters by nature only, and a relationship of that nature need not be an
    // association, hence the cast. IsDone is tested first so that no current one is asked for past
    // the end. With a plain reference, an association and a plain reference, First stops at the
    // second, and Next then passes the third and is done.
    while (!FInner->IsDone() && !std::dynamic_pointer_cast<IOxCvAssociation>(FInner->GetCurrent()))
        FInner->Next();
}

void TOxCvAssociationIterator::First()
{
    FInner->First();
    SkipPlainReferences();
}

void TOxCvAssociationIterator::Next()
{
    FInner->Next();
    SkipPlainReferences();
}

std::shared_ptr<IOxCvRelationship> TOxCvAssociationIterator::GetCurrent() const
{
    // Relies on First or Next having moved to an association; callers can cast the result to
    // IOxCvAssociation.
    return FInner->GetCurrent();
}

bool TOxCvAssociationIterator::IsDone() const
{
    return FInner->IsDone();
}

void RegisterCvAssociationClass()
{
    RegisterCvRelationshipClass(
        OxRelshipTypeAssociation, [](TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs) {
            // The cast makes the lambda return a pointer to the relationship interface, not one to
            // the association class.
            return std::static_pointer_cast<IOxCvRelationship>(TOxCvAssociation::Create(context, infoSvcs));
        });
}
