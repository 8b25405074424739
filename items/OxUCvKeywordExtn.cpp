/*
 * Adds a keyword id to the base extension and keeps it in a repository row of its own.
 * FKeywordLoaded and FKeywordModified describe this layer alone: the id is read on first use, and
 * Store writes it after a change or when forced. Loading, storing and streaming run the base part
 * first and then handle the id. The tab-joined keyword path is a second cache with its own flag;
 * code that puts a different id in place drops it, and GetFullKeyword builds it again on demand.
 */
#include "OxUCvKeywordExtn.h"

#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {

const QString KeywordTagName = QStringLiteral("KeywordExtn");

} // namespace

TOxCvKeywordExtn::TOxCvKeywordExtn(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvExtension(context, infoSvcs)
{
}

quint8 TOxCvKeywordExtn::GetExtnType() const
{
    return ExtnTypeCode;
}

QString TOxCvKeywordExtn::GetXMLTagName() const
{
    return KeywordTagName;
}

bool TOxCvKeywordExtn::IsLoaded() const
{
    // Both layers must be loaded; a loaded base part alone is not enough while the keyword row is
    // unread.
    return FKeywordLoaded && TOxCvExtension::IsLoaded();
}

void TOxCvKeywordExtn::SetLoaded(bool value)
{
    TOxCvExtension::SetLoaded(value);
    FKeywordLoaded = value;
}

bool TOxCvKeywordExtn::IsModified() const
{
    return FKeywordModified || TOxCvExtension::IsModified();
}

void TOxCvKeywordExtn::LoadKeywordIfNeeded()
{
    if (!FKeywordLoaded)
        Load(false);
}

void TOxCvKeywordExtn::Load(bool force)
{
    TOxCvExtension::Load(force);
    // An unforced load keeps an id changed in memory; a forced one replaces it with the stored id
    // and clears the modified flag.
    if (!force && FKeywordLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxKeywordExtnRec rec;
    if (!repository->ReadKeywordExtnRec(session, FId, rec))
        throw EOxRepositoryException(
            QStringLiteral("Error loading keyword extension \"%1\": Not found.").arg(FId), reNotFound);
    // A reload that finds another id drops the path of the old one.
    if (FKeywordLoaded && rec.KwdId != FKwdId) {
        // On a first load FKeywordLoaded is still false, so a path given earlier through
        // SetFullKeyword survives.
        FFullKeyword.clear();
        FFullKeywordKnown = false;
    }
    FKwdId = rec.KwdId;
    FKeywordLoaded = true;
    FKeywordModified = false;
}

void TOxCvKeywordExtn::Store(bool force)
{
    TOxCvExtension::Store(force);
    // A row never read is never written, not even when forced: a retried
    // commit would overwrite it with the defaults.
    if (!FKeywordLoaded || (!force && !FKeywordModified))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxKeywordExtnRec rec;
    rec.ExtnId = FId;
    rec.KwdId = FKwdId;
    repository->WriteKeywordExtnRec(session, rec);
    // Cleared only after the write has returned, so a write that throws leaves the change pending
    // for the next Store.
    FKeywordModified = false;
}

void TOxCvKeywordExtn::WriteToStream(TOxStream& stream)
{
    TOxCvExtension::WriteToStream(stream);
    // Without this an unread extension would stream the default id 0 instead of the stored one.
    LoadKeywordIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FKwdId);
    writer.FlushBuffer();
}

void TOxCvKeywordExtn::ReadFromStream(TOxStream& stream)
{
    TOxCvExtension::ReadFromStream(stream);
    qint32 kwdId = 0;
    {
        TOxCvStreamReader reader(stream);
        // Read into a local, so the id and its flags change only once FinishReading has returned.
        kwdId = reader.ReadInteger();
        reader.FinishReading();
    }
    if (kwdId != FKwdId) {
        FFullKeyword.clear();
        FFullKeywordKnown = false;
    }
    FKwdId = kwdId;
    FKeywordLoaded = true;
    FKeywordModified = true;
}

void TOxCvKeywordExtn::CopyFields(IOxCvExtension& source, const QString& newId)
{
    auto* keyword = dynamic_cast<IOxCvKeywordExtn*>(&source);
    if (keyword == nullptr)
        throw EOxRepositoryException(
            QStringLiteral("Error copying from extension. Source is not a keyword extension."), reInvalidParameter);
    // Asked before the base part is copied: the getter may have to load the source, and if that
    // throws, this object is still unchanged.
    const qint32 kwdId = keyword->GetKwdId();
    TOxCvExtension::CopyFields(source, newId);
    FKeywordLoaded = true;
    FKwdId = kwdId;
    FFullKeyword.clear();
    FFullKeywordKnown = false;
    FKeywordModified = true;
}

bool TOxCvKeywordExtn::WriteXML(QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl)
{
    if (!TOxCvExtension::WriteXML(element, outElement, exportCtl))
        return false;
    QDomElement keyword = OxAddDerivedElement(element, KeywordTagName);
    outElement = keyword;
    LoadKeywordIfNeeded();
    keyword.setAttribute(QStringLiteral("kwdId"), QString::number(FKwdId));
    return true;
}

bool TOxCvKeywordExtn::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    if (!TOxCvExtension::ReadXML(element, outElement, importCtl))
        return false;
    const QDomElement keyword = OxFindDerivedElement(element, KeywordTagName);
    if (keyword.isNull()) {
        if (importCtl != nullptr)
            importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element);
        return false;
    }
    outElement = keyword;
    TOxXMLAttributeReader reader(keyword, importCtl);
    const qint32 kwdId = reader.ReadInteger(QStringLiteral("kwdId"));
    reader.ReportProblems();
    FKeywordLoaded = true;
    // With id 12 in memory, a kwdId of 12 keeps the cached path, while 15 drops it.
    if (kwdId != FKwdId) {
        FFullKeyword.clear();
        FFullKeywordKnown = false;
    }
    FKwdId = kwdId;
    FKeywordModified = true;
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

qint32 TOxCvKeywordExtn::GetKwdId()
{
    LoadKeywordIfNeeded();
    return FKwdId;
}

void TOxCvKeywordExtn::SetKwdId(qint32 value)
{
    // The getter loads the row first. Compared with the unread default, SetKwdId(0) would return
    // here and leave the stored id in place.
    if (GetKwdId() == value)
        return;
    FKwdId = value;
    // The cached path named the old keyword.
    FFullKeyword.clear();
    FFullKeywordKnown = false;
    FKeywordModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

void TOxCvKeywordExtn::FetchFullKeyword()
{
    // Dropped before the lookup, so a failed fetch leaves no path marked as known.
    FFullKeyword.clear();
    FFullKeywordKnown = false;
    const auto [session, repository] = RepositoryAccess();
    QList<TOxKeywordIndexRec> path;
    if (!repository->GetKeywordPath(session, FKwdId, path) || path.isEmpty())
        throw EOxRepositoryException(
            QStringLiteral("Error fetching full keywords from repository. Not Found. KwdId=\"%1\"").arg(FKwdId),
            reNotFound);
    QString text;
    for (const TOxKeywordIndexRec& rec : path) {
        // Levels " Plants", "Trees " and "Oak" give "Plants", "Trees" and "Oak" joined by tabs.
        // Trimming the text so far also removes the tab left by an empty middle level, so "A", ""
        // and "C" give A, one tab, C.
        if (text.isEmpty())
            text = rec.Keyword.trimmed();
        else
            text = text.trimmed() + QLatin1Char('\t') + rec.Keyword.trimmed();
    }
    FFullKeyword = text;
    FFullKeywordKnown = true;
}

QString TOxCvKeywordExtn::GetFullKeyword()
{
    // The flag decides, not the text, so an empty string passed to SetFullKeyword counts as known
    // too.
    if (FFullKeywordKnown)
        return FFullKeyword;
    // FetchFullKeyword uses FKwdId as it stands, so the id has to be loaded before the call.
    LoadKeywordIfNeeded();
    FetchFullKeyword();
    return FFullKeyword;
}

void TOxCvKeywordExtn::SetFullKeyword(const QString& value)
{
    FFullKeyword = value;
    FFullKeywordKnown = true;
}

void RegisterCvKeywordExtnClass()
{
    RegisterCvExtnClass<TOxCvKeywordExtn>(TOxCvKeywordExtn::ExtnTypeCode);
}
