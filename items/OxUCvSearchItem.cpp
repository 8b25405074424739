/*
 * Keeps a saved search as an item whose own values live in a record apart from the base item's.
 * Getters read that record on first use, setters mark a change through OwnChanged, and Store
 * writes the record after the base part. FOwnLoaded and FOwnModified track this record beside the
 * base class's own state. Reading from a stream or XML and copying fill the fields without the
 * record, so they set both flags themselves.
 */
#include "OxUCvSearchItem.h"

#include "OxSearchTermsXmlParser.h"
#include "OxUCvCommaText.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

#include <QTextStream>

namespace {
const QString TagName = QStringLiteral("SearchItem");
const QString LookInTagName = QStringLiteral("LookInRelshipRQId");

// Serialises the element with its subtree. The indent of -1 makes Qt add no white space, so the
// text of the terms stays as it was.
QString ElementText(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}
} // namespace

TOxCvSearchItem::TOxCvSearchItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
    FDisplayImageIndex = DefaultDisplayImageIndex;
}

quint8 TOxCvSearchItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvSearchItem::GetXMLTagName() const
{
    return TagName;
}

bool TOxCvSearchItem::IsLoaded() const
{
    // Both parts must be in memory; the base answer alone would let an item pass whose search
    // values are still the defaults.
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

void TOxCvSearchItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    // After SetLoaded(false) the next getter reads the record again, and unsaved search values are
    // replaced by it.
    FOwnLoaded = value;
}

bool TOxCvSearchItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCvSearchItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

void TOxCvSearchItem::Load(bool force)
{
    TOxCvItem::Load(force);
    // Without force, a record already in memory is kept with its unsaved changes. With force it is
    // read again and those changes are lost, as FOwnModified is cleared below.
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvSearchItemRec rec;
    // Read into a local record first, so a failure leaves the fields and flags alone. A new item
    // without a record must be marked loaded before its getters are used, or they end in this
    // exception.
    if (!repository->ReadSearchItemRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading search item from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    }
    FSearchFlags = rec.SearchFlags;
    FTargetItemType = rec.TargetItemType;
    FTargetReposIds = OxSplitCommaText(rec.TargetReposIds);
    FLookInRelship = rec.LookInRelship;
    FSearchTermsXml = rec.SearchTermsXmlString;
    FOwnLoaded = true;
    FOwnModified = false;
}

void TOxCvSearchItem::Store(bool force)
{
    // Asked before the base part is stored, so that it tells the state before this call: an item
    // not stored until now gets its record even when FOwnModified is false.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvSearchItemRec rec;
    rec.Id = FId;
    rec.SearchFlags = FSearchFlags;
    rec.TargetItemType = FTargetItemType;
    rec.TargetReposIds = OxGetCommaText(FTargetReposIds);
    rec.LookInRelship = FLookInRelship;
    rec.SearchTermsXmlString = FSearchTermsXml;
    repository->WriteSearchItemRec(session, rec);
    // Cleared only after the write, so that a write that throws leaves the item modified and a
    // later Store tries again.
    FOwnModified = false;
}

void TOxCvSearchItem::OwnChanged()
{
    // The flag and the time are set before the notification, so a listener that reacts at once
    // already sees the item as modified.
    FOwnModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

// There is no setter: the flags come from the record or a stream, while CopyFields and ReadXML set
// them to 0.
qint32 TOxCvSearchItem::GetSearchFlags()
{
    LoadOwnIfNeeded();
    return FSearchFlags;
}

qint32 TOxCvSearchItem::GetTargetItemType()
{
    LoadOwnIfNeeded();
    return FTargetItemType;
}

void TOxCvSearchItem::SetTargetItemType(qint32 value)
{
    // Comparing through the getter also loads the record. A value assigned before loading would be
    // overwritten by the next getter's Load.
    if (GetTargetItemType() == value)
        return;
    FTargetItemType = value;
    OwnChanged();
}

QStringList TOxCvSearchItem::GetTargetReposIds()
{
    LoadOwnIfNeeded();
    return FTargetReposIds;
}

void TOxCvSearchItem::SetTargetReposIds(const QStringList& value)
{
    // Needed although the old list is not looked at: without it Store would skip the record as
    // never read, and the next getter would load over the new list.
    LoadOwnIfNeeded();
    FTargetReposIds = value;
    OwnChanged();
}

TOxRQId TOxCvSearchItem::GetLookInRelshipRQId()
{
    LoadOwnIfNeeded();
    return FLookInRelship;
}

void TOxCvSearchItem::SetLookInRelshipRQId(const TOxRQId& value)
{
    if (SameRQId(GetLookInRelshipRQId(), value))
        return;
    FLookInRelship = value;
    OwnChanged();
}

QString TOxCvSearchItem::GetSearchTermsXml()
{
    LoadOwnIfNeeded();
    return FSearchTermsXml;
}

void TOxCvSearchItem::SetSearchTermsXml(const QString& value)
{
    // An equal text returns here, so it causes neither a new modified time nor a notification.
    if (GetSearchTermsXml() == value)
        return;
    // Stored as it stands, such a text could never be read back.
    OxCheckSearchTermsText(value, QStringLiteral("the search-terms XML"));
    FSearchTermsXml = value;
    OwnChanged();
}

// Parses the text anew at each call; what the caller then changes in the list reaches the item
// only through SetSearchTerms.
void TOxCvSearchItem::GetSearchTerms(TOxCvReposSearchExpression& list)
{
    TOxSearchTermsXmlParser parser;
    parser.LoadFromString(GetSearchTermsXml());
    parser.GetSearchTerms(list);
}

void TOxCvSearchItem::SetSearchTerms(const TOxCvReposSearchExpression& list)
{
    TOxSearchTermsXmlParser parser;
    parser.SetSearchTerms(list);
    QString text;
    parser.SaveToString(text);
    // Goes through the text setter, so an expression that serialises to the text already held does
    // not mark the item as changed.
    SetSearchTermsXml(text);
}

void TOxCvSearchItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    // The record must be in memory before the fields go out, or the defaults would be written. The
    // order of the writes is the format: ReadFromStream reads in the same order, and a change here
    // needs the same change there.
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FSearchFlags);
    writer.WriteInteger(FTargetItemType);
    writer.WriteString(OxGetCommaText(FTargetReposIds));
    writer.WriteString(FLookInRelship.ReposId);
    writer.WriteString(FLookInRelship.EntityId);
    writer.WriteString(FSearchTermsXml);
    writer.FlushBuffer();
}

void TOxCvSearchItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // Collected in a local record, so that a stream that breaks off half-way leaves the search
    // fields as they were, though the base part has been replaced by then.
    TOxCvSearchItemRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.SearchFlags = reader.ReadInteger();
        rec.TargetItemType = reader.ReadInteger();
        rec.TargetReposIds = reader.ReadString();
        rec.LookInRelship.ReposId = reader.ReadString();
        rec.LookInRelship.EntityId = reader.ReadString();
        rec.SearchTermsXmlString = reader.ReadString();
        reader.FinishReading();
    }
    FSearchFlags = rec.SearchFlags;
    FTargetItemType = rec.TargetItemType;
    FTargetReposIds = OxSplitCommaText(rec.TargetReposIds);
    FLookInRelship = rec.LookInRelship;
    FSearchTermsXml = rec.SearchTermsXmlString;
    // The values are not in the repository record yet. Modified makes Store write them; loaded
    // keeps a getter from reading the old record over them.
    FOwnModified = true;
    FOwnLoaded = true;
}

void TOxCvSearchItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Checked before the base copies anything, so that a source of another kind leaves this item
    // unchanged.
    auto* search = dynamic_cast<IOxCvSearchItem*>(&source);
    if (!search) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying from item. Source is not a search item."), reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    FSearchFlags = 0;
    // The source's getters load its record when needed, so the source need not be loaded
    // beforehand.
    FTargetItemType = search->GetTargetItemType();
    FTargetReposIds = search->GetTargetReposIds();
    FLookInRelship = search->GetLookInRelshipRQId();
    FSearchTermsXml = search->GetSearchTermsXml();
    FOwnModified = true;
    FOwnLoaded = true;
}

bool TOxCvSearchItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    outElement = OxAddDerivedElement(element, TagName);
    LoadOwnIfNeeded();
    // The search flags are not exported; ReadXML sets them to 0.
    outElement.setAttribute(QStringLiteral("TargetItemType"), QString::number(FTargetItemType));
    outElement.setAttribute(QStringLiteral("TargetReposIds"), OxGetCommaText(FTargetReposIds));
    QDomElement lookIn = OxAddChildElement(outElement, LookInTagName);
    lookIn.setAttribute(QStringLiteral("reposId"), FLookInRelship.ReposId);
    lookIn.setAttribute(QStringLiteral("entityId"), FLookInRelship.EntityId);
    TOxSearchTermsXmlParser parser;
    try {
        parser.LoadFromString(FSearchTermsXml);
    } catch (const std::exception& error) {
        // A stored expression that does not parse is left out; the item is written.
        if (exportCtl)
            exportCtl->ReportError(OxExpImpErrorUnreadable, &error, outElement, QStringLiteral("SearchTerms"));
        return true;
    }
    const QDomElement root = parser.GetDocument()->documentElement();
    // The root belongs to the parser's document, and a DOM node must be imported before another
    // document can take it; true copies the whole subtree. A null root adds nothing.
    if (!root.isNull())
        outElement.appendChild(outElement.ownerDocument().importNode(root, true));
    return true;
}

bool TOxCvSearchItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    if (!TOxCvItem::ReadXML(element, baseElement, importCtl)) {
        outElement = baseElement;
        return false;
    }
    outElement = OxFindDerivedElement(element, TagName);
    if (outElement.isNull()) {
        if (importCtl)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, TagName);
        return false;
    }
    // Set before the values are filled in, so that no getter reads the record over them.
    FOwnLoaded = true;
    FSearchFlags = 0;
    TOxXMLAttributeReader reader(outElement, importCtl);
    FTargetItemType = reader.ReadInteger(QStringLiteral("TargetItemType"));
    const bool hasRepos = reader.Has(QStringLiteral("TargetReposIds"));
    FTargetReposIds = hasRepos ? OxSplitCommaText(reader.ReadString(QStringLiteral("TargetReposIds"))) : QStringList();
    bool result = reader.ReportProblems();
    const QString ownReposId = GetRepositoryId();
    // With source id A and own id B, the list A, C becomes B, C. The list A, B stays as it is,
    // since the change would name B twice.
    if (hasRepos && importCtl && !importCtl->SourceReposId().isEmpty() && importCtl->SourceReposId() != ownReposId
        && !FTargetReposIds.contains(ownReposId)) {
        const int index = FTargetReposIds.indexOf(importCtl->SourceReposId());
        if (index >= 0)
            FTargetReposIds[index] = ownReposId;
    }
    const QDomElement lookIn = OxFindChildElement(outElement, LookInTagName);
    FLookInRelship = lookIn.isNull()
        ? NullRQId
        : TOxRQId { lookIn.attribute(QStringLiteral("reposId")), lookIn.attribute(QStringLiteral("entityId")) };
    // Emptied first, so that terms missing or refused leave no old expression behind.
    FSearchTermsXml.clear();
    const QDomElement terms = OxFindChildElement(outElement, QStringLiteral("SearchTerms"));
    if (!terms.isNull()) {
        const QString text = ElementText(terms);
        // Checked before it is kept: a saved search from a file must hold
        // codes this program knows.
        try {
            // Loading and extracting must both succeed. The expression serves only as the test;
            // the text is what is kept.
            TOxSearchTermsXmlParser parser;
            parser.LoadFromString(text);
            TOxCvReposSearchExpression expression;
            parser.GetSearchTerms(expression);
            FSearchTermsXml = text;
        } catch (const std::exception& error) {
            if (importCtl)
                importCtl->ReportError(OxExpImpErrorUnreadable, &error, terms, QStringLiteral("SearchTerms"));
            result = false;
        }
    }
    // Reached also when the result is false: what could be read stays in the item and is stored.
    // Unlike OwnChanged, this sets no modified time.
    FOwnModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return result;
}

void RegisterCvSearchItemClass()
{
    // Must have run before TOxAllRepositoriesContext::CreateItem is asked for this type code.
    RegisterCvItemClass<TOxCvSearchItem>(TOxCvSearchItem::ItemTypeCode);
}
