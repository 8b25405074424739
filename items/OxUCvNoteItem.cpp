/*
 * Adds flags and a text format to the document base item and keeps them in a note row of their
 * own. FNoteLoaded and FNoteModified track this layer separately from the base: values are read on
 * first use, and Store writes them when they changed, when forced, or when the note is new.
 * Changing the format through SetNoteFormat also changes the content file extension, so the two
 * stay in step there. In XML the note's element is nested inside the one the document layer hands
 * back.
 */
#include "OxUCvNoteItem.h"

#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"

namespace {

const QString NoteTagName = QStringLiteral("NoteItem");

} // namespace

QString NoteFormatToContentFileExtn(quint8 noteFormat)
{
    // A format other than these two gives an empty extension, not an error.
    switch (noteFormat) {
    case OxNoteFormatRTF:
        return QStringLiteral("rtf");
    case OxNoteFormatRVF:
        return QStringLiteral("rvf");
    default:
        return QString();
    }
}

TOxCvNoteItem::TOxCvNoteItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvDocBaseItem(context, infoSvcs)
{
    FDisplayImageIndex = DefaultDisplayImageIndex;
    FChildrenSortStyle = 1;
}

QString TOxCvNoteItem::DefaultContentFileExtn() const
{
    return NoteFormatToContentFileExtn(OxNoteFormatRVF);
}

quint8 TOxCvNoteItem::GetItemType() const
{
    return ItemTypeCode;
}

QString TOxCvNoteItem::GetXMLTagName() const
{
    return NoteTagName;
}

bool TOxCvNoteItem::IsLoaded() const
{
    // True only when the note row and the base part are both loaded.
    return FNoteLoaded && TOxCvDocBaseItem::IsLoaded();
}

void TOxCvNoteItem::SetLoaded(bool value)
{
    TOxCvDocBaseItem::SetLoaded(value);
    FNoteLoaded = value;
}

bool TOxCvNoteItem::IsModified() const
{
    return FNoteModified || TOxCvDocBaseItem::IsModified();
}

void TOxCvNoteItem::LoadNoteIfNeeded()
{
    if (!FNoteLoaded) {
        Load(false);
    }
}

void TOxCvNoteItem::Load(bool force)
{
    TOxCvDocBaseItem::Load(force);
    // The base has already had its turn; this test concerns the note row alone and protects
    // unsaved values from an unforced load.
    if (!force && FNoteLoaded) {
        return;
    }
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository();
    TOxCvNoteItemRec rec;
    if (!repository->ReadNoteRec(GetSessionId(), FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading note item from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    }
    FNoteFlags = rec.NoteFlags;
    FNoteFormat = rec.NoteFormat;
    FNoteModified = false;
    FNoteLoaded = true;
}

void TOxCvNoteItem::Store(bool force)
{
    // Taken before the base Store runs, so the test below sees the state the note had on entry.
    // Unforced and unmodified, a note already stored is skipped, while a new one with FNoteLoaded
    // set is written.
    const bool wasStored = IsStored();
    TOxCvDocBaseItem::Store(force);
    // A new note gets its row even when its values were never set; a row
    // never read is never written.
    if (!FNoteLoaded || (!force && !FNoteModified && wasStored)) {
        return;
    }
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository();
    TOxCvNoteItemRec rec;
    rec.Id = FId;
    rec.NoteFlags = FNoteFlags;
    rec.NoteFormat = FNoteFormat;
    repository->WriteNoteRec(GetSessionId(), rec);
    FNoteModified = false;
}

void TOxCvNoteItem::WriteToStream(TOxStream& stream)
{
    TOxCvDocBaseItem::WriteToStream(stream);
    // Loads the row if needed, so that the stream does not carry the defaults of an unread note.
    LoadNoteIfNeeded();
    TOxCvStreamWriter writer(stream);
    writer.WriteInteger(FNoteFlags);
    writer.WriteInteger(FNoteFormat);
    writer.FlushBuffer();
}

void TOxCvNoteItem::ReadFromStream(TOxStream& stream)
{
    TOxCvDocBaseItem::ReadFromStream(stream);
    qint32 noteFlags = 0;
    qint32 noteFormat = 0;
    {
        TOxCvStreamReader reader(stream);
        // Same order as in WriteToStream: flags first, then format. Swapping one side alone would
        // exchange the two values without any type error.
        noteFlags = reader.ReadInteger();
        noteFormat = reader.ReadInteger();
        reader.FinishReading();
    }
    FNoteLoaded = true;
    FNoteFlags = noteFlags;
    // The stream holds a wider integer, and the cast keeps its low 8 bits: 258 would become 2.
    FNoteFormat = quint8(noteFormat);
    FNoteModified = true;
}

void TOxCvNoteItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // Checked before the base copy, so a source of the wrong kind throws with this note untouched.
    auto* note = dynamic_cast<IOxCvNoteItem*>(&source);
    if (!note) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying note item. Source is not a note item"), reInvalidParameter);
    }
    TOxCvDocBaseItem::CopyFields(source, newId);
    // Marked as loaded so that a later getter uses the copied format instead of reading a row over
    // it, and so that Store does not skip the note.
    FNoteLoaded = true;
    FNoteFormat = note->GetNoteFormat();
    FNoteModified = true;
}

quint8 TOxCvNoteItem::GetNoteFormat()
{
    LoadNoteIfNeeded();
    return FNoteFormat;
}

void TOxCvNoteItem::SetNoteFormat(quint8 value)
{
    // The getter loads the row first, so the new value is compared with the stored format and not
    // with a default.
    if (GetNoteFormat() == value) {
        return;
    }
    FNoteFormat = value;
    // Keeps the file extension in line with the format; OxNoteFormatRTF, for example, sets "rtf".
    SetContentFileExtn(NoteFormatToContentFileExtn(value));
    FNoteModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

bool TOxCvNoteItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    QDomElement docElement;
    if (!TOxCvDocBaseItem::WriteXML(element, docElement, exportCtl, recursive)) {
        // The caller still receives whatever element the document layer produced, even when the
        // answer is false.
        outElement = docElement;
        return false;
    }
    QDomElement noteElement = OxAddDerivedElement(docElement, NoteTagName);
    outElement = noteElement;
    LoadNoteIfNeeded();
    // Flags of 0 are left out of the XML, and ReadXML gets 0 back for the missing attribute.
    if (FNoteFlags != 0) {
        noteElement.setAttribute(QStringLiteral("noteFlags"), FNoteFlags);
    }
    noteElement.setAttribute(QStringLiteral("noteFormat"), FNoteFormat);
    return true;
}

bool TOxCvNoteItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    QDomElement docElement;
    if (!TOxCvDocBaseItem::ReadXML(element, docElement, importCtl)) {
        outElement = docElement;
        return false;
    }
    // Without the document element (reported already) the note's element is
    // missing too: one report is enough.
    const QDomElement noteElement
        = docElement.isNull() ? QDomElement() : OxReadDerivedElement(docElement, NoteTagName, importCtl);
    outElement = noteElement;
    FNoteLoaded = true;
    TOxXMLAttributeReader reader(noteElement, importCtl);
    FNoteFlags = reader.ReadInteger(QStringLiteral("noteFlags"));
    FNoteFormat = quint8(reader.ReadInteger(QStringLiteral("noteFormat")));
    reader.ReportProblems();
    FNoteModified = true;
    // Sent once the flags, the format and the modified mark are all set, so a listener finds the
    // imported values.
    NotifyChanged(OxChangeKindModified, false);
    return true;
}

void RegisterCvNoteItemClass()
{
    RegisterCvItemClass<TOxCvNoteItem>(TOxCvNoteItem::ItemTypeCode);
}
