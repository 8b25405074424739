/*
 * Keeps a folder watcher's settings (path, content parent, flags, file extensions) in a repository
 * row of their own beside the base item's data. Getters read that row on first use, setters change
 * the fields and mark them modified, and Store writes the row back. Stream, XML and copying fill
 * the same fields without reading the row, so they mark it loaded themselves. Two flags carry
 * this: FOwnLoaded says the fields are valid, FOwnModified that they differ from the row.
 */
#include "OxUCvDirWatcherItem.h"

#include "OxUCvCommaText.h"
#include "OxUCvRepository.h"
#include "OxUCvServices.h"
#include "OxUCvStoredObject.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {
// Both names are used for writing and for reading, so changing one makes XML written earlier
// unreadable here.
const QString TagName = QStringLiteral("DirWatcherItem");
const QString ParentTagName = QStringLiteral("DirContentParentItemRQId");
} // namespace

TOxCvDirWatcherItem::TOxCvDirWatcherItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
}

quint8 TOxCvDirWatcherItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvDirWatcherItem::GetXMLTagName() const
{
    return TagName;
}

bool TOxCvDirWatcherItem::IsLoaded() const
{
    return FOwnLoaded && TOxCvItem::IsLoaded();
}

// Passing false makes the next getter read the row again, which replaces own values not yet
// stored.
void TOxCvDirWatcherItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    FOwnLoaded = value;
}

bool TOxCvDirWatcherItem::IsModified() const
{
    return FOwnModified || TOxCvItem::IsModified();
}

void TOxCvDirWatcherItem::LoadOwnIfNeeded()
{
    if (!FOwnLoaded)
        Load(false);
}

// With force the row is read again even when loaded, and unsaved own changes are dropped. A
// missing row throws before any own field is touched, though the base part has been loaded by
// then.
void TOxCvDirWatcherItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FOwnLoaded)
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvDirWatcherItemRec rec;
    if (!repository->ReadDirWatcherRec(session, FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading folder watcher item from repository. Not Found. Id=\"%1\"").arg(FId),
            reNotFound);
    }
    FDirPath = rec.DirPath;
    FContentParent = rec.ContentParentItem;
    FFlags = rec.DirWatcherFlags;
    FFileExtensions = OxSplitCommaText(rec.FileExtensions);
    FOwnModified = false;
    FOwnLoaded = true;
}

void TOxCvDirWatcherItem::Store(bool force)
{
    // Asked before the base Store, which may itself turn a new item into a stored one; asked
    // later, a new item without own changes could miss its row.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A new item gets its row even when no watch value was set; a row
    // never read is never written, not even when forced.
    if (!FOwnLoaded || (!force && !FOwnModified && wasStored))
        return;
    const auto [session, repository] = RepositoryAccess();
    TOxCvDirWatcherItemRec rec;
    rec.Id = FId;
    rec.DirPath = FDirPath;
    rec.ContentParentItem = FContentParent;
    rec.DirWatcherFlags = FFlags;
    rec.FileExtensions = OxGetCommaText(FFileExtensions);
    repository->WriteDirWatcherRec(session, rec);
    // Cleared only after the write, so an exception from it leaves the change marked for a later
    // Store.
    FOwnModified = false;
}

// The common end of the setters. Call it after the field is assigned, so that the notice goes out
// with the new value in place.
void TOxCvDirWatcherItem::OwnChanged()
{
    FOwnModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

QString TOxCvDirWatcherItem::GetDirPath()
{
    LoadOwnIfNeeded();
    return FDirPath;
}

void TOxCvDirWatcherItem::SetDirPath(const QString& value)
{
    // Comparing through the getter also loads the row. Without that, a later load would overwrite
    // the new value, and Store would skip a row never read.
    if (GetDirPath() == value)
        return;
    FDirPath = value;
    OwnChanged();
}

TOxRQId TOxCvDirWatcherItem::GetDirContentParentItemRQId()
{
    LoadOwnIfNeeded();
    return FContentParent;
}

void TOxCvDirWatcherItem::SetDirContentParentItemRQId(const TOxRQId& value)
{
    if (SameRQId(GetDirContentParentItemRQId(), value))
        return;
    FContentParent = value;
    OwnChanged();
}

QStringList TOxCvDirWatcherItem::GetFileExtensions()
{
    LoadOwnIfNeeded();
    return FFileExtensions;
}

void TOxCvDirWatcherItem::SetFileExtensions(const QStringList& value)
{
    // There is no comparison here, so setting an equal list still counts as a change; the load
    // must therefore be asked for explicitly.
    LoadOwnIfNeeded();
    FFileExtensions = value;
    OwnChanged();
}

qint32 TOxCvDirWatcherItem::GetDirWatcherFlags()
{
    LoadOwnIfNeeded();
    return FFlags;
}

bool TOxCvDirWatcherItem::GetBit(qint32 bit)
{
    LoadOwnIfNeeded();
    return (FFlags & bit) != 0;
}

// The bit is a mask, not a position, and the other bits are kept: with flags 5, clearing mask 4
// leaves 1 and setting mask 2 gives 7. An unchanged bit sends no notice.
void TOxCvDirWatcherItem::SetBit(qint32 bit, bool value)
{
    if (GetBit(bit) == value)
        return;
    FFlags = value ? (FFlags | bit) : (FFlags & ~bit);
    OwnChanged();
}

bool TOxCvDirWatcherItem::GetExtnAccept()
{
    return GetBit(OxDirWatcherFlagExtnAccept);
}

void TOxCvDirWatcherItem::SetExtnAccept(bool value)
{
    SetBit(OxDirWatcherFlagExtnAccept, value);
}

bool TOxCvDirWatcherItem::GetIncludeSubdirs()
{
    return GetBit(OxDirWatcherFlagIncludeSubdirs);
}

void TOxCvDirWatcherItem::SetIncludeSubdirs(bool value)
{
    SetBit(OxDirWatcherFlagIncludeSubdirs, value);
}

bool TOxCvDirWatcherItem::GetAllowDupTopics()
{
    return GetBit(OxDirWatcherFlagAllowDupTopics);
}

void TOxCvDirWatcherItem::SetAllowDupTopics(bool value)
{
    SetBit(OxDirWatcherFlagAllowDupTopics, value);
}

bool TOxCvDirWatcherItem::GetEnabled()
{
    return GetBit(OxDirWatcherFlagEnabled);
}

void TOxCvDirWatcherItem::SetEnabled(bool value)
{
    SetBit(OxDirWatcherFlagEnabled, value);
}

// The order of the values is the format: ReadFromStream must take them in the same order, after
// the base part.
void TOxCvDirWatcherItem::WriteToStream(TOxStream& stream)
{
    TOxCvItem::WriteToStream(stream);
    LoadOwnIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteString(FDirPath);
    writer.WriteString(FContentParent.ReposId);
    writer.WriteString(FContentParent.EntityId);
    writer.WriteInteger(FFlags);
    writer.WriteString(OxGetCommaText(FFileExtensions));
    writer.FlushBuffer();
}

void TOxCvDirWatcherItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // Read into a record first, so that an exception while reading leaves the own fields as they
    // were.
    TOxCvDirWatcherItemRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.DirPath = reader.ReadString();
        rec.ContentParentItem.ReposId = reader.ReadString();
        rec.ContentParentItem.EntityId = reader.ReadString();
        rec.DirWatcherFlags = reader.ReadInteger();
        rec.FileExtensions = reader.ReadString();
        reader.FinishReading();
    }
    FOwnLoaded = true;
    FDirPath = rec.DirPath;
    FContentParent = rec.ContentParentItem;
    FFlags = rec.DirWatcherFlags;
    FFileExtensions = OxSplitCommaText(rec.FileExtensions);
    // The values came from the stream, not from the row, so the next Store has to write them.
    FOwnModified = true;
}

// An empty path, zero flags and an empty extension list leave their attributes out; the parent
// element is written even when its ids are empty.
bool TOxCvDirWatcherItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    if (!TOxCvItem::WriteXML(element, outElement, exportCtl, recursive))
        return false;
    outElement = OxAddDerivedElement(element, TagName);
    LoadOwnIfNeeded();
    if (!FDirPath.isEmpty())
        outElement.setAttribute(QStringLiteral("dirPath"), FDirPath);
    QDomElement parent = OxAddChildElement(outElement, ParentTagName);
    parent.setAttribute(QStringLiteral("reposId"), FContentParent.ReposId);
    parent.setAttribute(QStringLiteral("entityId"), FContentParent.EntityId);
    if (FFlags != 0)
        outElement.setAttribute(QStringLiteral("dwFlags"), QString::number(FFlags));
    if (!FFileExtensions.isEmpty())
        outElement.setAttribute(QStringLiteral("fileExtensions"), OxGetCommaText(FFileExtensions));
    return true;
}

bool TOxCvDirWatcherItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement baseElement;
    if (!TOxCvItem::ReadXML(element, baseElement, importCtl)) {
        // The caller gets the base element, and the watcher's own fields stay untouched.
        outElement = baseElement;
        return false;
    }
    outElement = OxReadDerivedElement(element, TagName, importCtl);
    FOwnLoaded = true;
    TOxXMLAttributeReader reader(outElement, importCtl);
    FDirPath = reader.ReadString(QStringLiteral("dirPath"));
    const QDomElement parent = OxFindChildElement(outElement, ParentTagName);
    FContentParent.ReposId = parent.attribute(QStringLiteral("reposId"));
    FContentParent.EntityId = parent.attribute(QStringLiteral("entityId"));
    // An imported watcher arrives disabled whatever the XML says; the other flag bits are kept.
    FFlags = reader.ReadInteger(QStringLiteral("dwFlags")) & ~OxDirWatcherFlagEnabled;
    FFileExtensions = reader.Has(QStringLiteral("fileExtensions"))
        ? OxSplitCommaText(reader.ReadString(QStringLiteral("fileExtensions")))
        : QStringList();
    // Problems only affect the result: the values read stay in place and are marked for storing.
    const bool result = reader.ReportProblems();
    FOwnModified = true;
    // Notifies directly instead of through OwnChanged, which would also set the last modified date
    // to now.
    NotifyChanged(OxChangeKindModified, false);
    return result;
}

void TOxCvDirWatcherItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Checked before the base copy, so a source of another kind throws with nothing changed.
    auto* watch = dynamic_cast<IOxCvDirWatcherItem*>(&source);
    if (!watch) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying folder watcher item. Source is not a folder watcher item"),
            reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    // Must come before the flag setters: they look at the current bit first, which would otherwise
    // try to load a row that a new item need not have yet.
    FOwnLoaded = true;
    FDirPath = watch->GetDirPath();
    FContentParent = watch->GetDirContentParentItemRQId();
    SetExtnAccept(watch->GetExtnAccept());
    SetIncludeSubdirs(watch->GetIncludeSubdirs());
    SetAllowDupTopics(watch->GetAllowDupTopics());
    SetEnabled(watch->GetEnabled());
    FFileExtensions = watch->GetFileExtensions();
    // Set explicitly because the flag setters mark a change only where a flag differs, and the
    // other fields are assigned directly.
    FOwnModified = true;
}

void RegisterCvDirWatcherItemClass()
{
    // Registers under the same code that GetItemType returns, so the two cannot drift apart.
    RegisterCvItemClass<TOxCvDirWatcherItem>(TOxCvDirWatcherItem::ItemTypeCode);
}
