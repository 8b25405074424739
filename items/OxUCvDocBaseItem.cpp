/*
 * Implements the document level of a repository item: a row of file facts, authorship, ratings and
 * viewing times, plus a stream of content. The row is read the first time a field is needed, and
 * setters change it in memory until Store writes it. New content first waits as pending bytes or a
 * pending temp file, and reads prefer it to the stored content. Store writes the row, then copies
 * the pending content to the repository, and the pending copy is dropped only after the commit.
 * XML, binary stream and item-to-item copying move the same fields, with the base class handling
 * its own part first. A stream from GetContentStream has to go back through ReleaseContentStream.
 */
#include "OxUCvDocBaseItem.h"

#include "OxUBlobPacking.h"
#include "OxUCvItemCollections.h"
#include "OxUCvPendingContent.h"
#include "OxUCvServices.h"
#include "OxUCvStream.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsDate.h"
#include "OxUToolsPath.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <limits>

namespace {

constexpr quint32 OxRightWrite = 2;
// These two element names are part of the XML form. WriteXML and ReadXML both rely on them, so a
// renamed element would no longer be found in documents exported before.
const QString DocBaseTagName = QStringLiteral("DocBaseItem");
const QString ContentTagName = QStringLiteral("Content");
// Room for " (n)" that makes a name unique, within the 255 bytes of a name.
constexpr qsizetype MaxImportNameBytes = 240;

[[noreturn]] void RaiseNoInfoSvcs()
{
    throw EOxRepositoryException(QStringLiteral("Error: InfoSvcs is unassigned."), reSystemError);
}

// Streams the item opens on its own (the pending file, or nothing stored
// yet) and frees itself; every other stream goes back to the repository.
class TPendingContentReadStream : public TOxPendingContentStream {
public:
    // The class adds no behaviour of its own. Its distinct type is the mark by which
    // IsOwnContentStream knows that the stream did not come from the repository.
    explicit TPendingContentReadStream(const QString& fileName)
        : TOxPendingContentStream(fileName, fmOpenRead | fmShareDenyNone)
    {
    }
};

// Nothing stored yet, or a copy of content held in memory.
class TOwnMemoryContentStream : public TOxMemoryStream {
public:
    TOwnMemoryContentStream() = default;
    explicit TOwnMemoryContentStream(const QByteArray& bytes)
    {
        // Writing leaves the position at the end, so it is set back to 0 for a reader to start at
        // the first byte.
        WriteBuffer(bytes);
        SetPosition(0);
    }
};

// Decides by dynamic type, not by a flag, who has to dispose of a stream. A new kind of stream
// that GetContentStream makes by itself has to be added here, or it would be handed to a
// repository that never opened it.
bool IsOwnContentStream(TOxStream* stream)
{
    return dynamic_cast<TPendingContentReadStream*>(stream) != nullptr
        || dynamic_cast<TOwnMemoryContentStream*>(stream) != nullptr;
}

// One viewing is timed at a time in the whole process (UI thread only).
quint32 gViewingStartTick = 0;
// Replaces the system tick count when set, for all items at once. An empty function brings the
// system clock back.
std::function<quint32()> gViewingTickSource;

quint32 ViewingTick()
{
    return gViewingTickSource ? gViewingTickSource() : GetTickCount32();
}

// Adds in 64 bits and clamps to the 32-bit range, so a duration that grows too large stays at the
// maximum instead of wrapping to a negative one. For example 2147483000 + 1000 gives 2147483647.
qint32 SaturatedAdd(qint64 a, qint64 b)
{
    const qint64 sum = a + b;
    if (sum > std::numeric_limits<qint32>::max()) {
        return std::numeric_limits<qint32>::max();
    }
    if (sum < std::numeric_limits<qint32>::min()) {
        return std::numeric_limits<qint32>::min();
    }
    return qint32(sum);
}

// A folder set in gTempDirectory takes precedence over the system's temp folder.
QString PendingContentFolder()
{
    return gTempDirectory.isEmpty() ? GetTmpDir() : gTempDirectory;
}

// An empty path means that no file was ever made, which lets callers clean up without checking
// first. The result of the removal is not reported.
void RemoveFile(const QString& path)
{
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

// The name of an imported content file: valid here, short enough to be
// numbered, "file" when nothing is left.
void ImportFileName(const QString& caption, const QString& extension, QString& baseName, QString& suffix)
{
    QString name = caption.trimmed().isEmpty() ? QStringLiteral("file") : caption;
    // The extension is added only when the caption has none: "Notes" with "pdf" becomes
    // "Notes.pdf", while "Notes.txt" stays as it is.
    if (!extension.isEmpty() && QFileInfo(name).suffix().isEmpty()) {
        name += QLatin1Char('.') + extension;
    }
    // The caption and the extension both come from the file being imported.
    name = MakeValidFileName(name);
    // Making the name valid can use up all its characters, so the fallback name is needed a second
    // time here.
    if (name.isEmpty()) {
        name = QStringLiteral("file");
    }
    const QFileInfo info(name);
    suffix = info.suffix();
    // Cuts off the suffix and its dot, so "archive.tar.gz" gives the base "archive.tar" and the
    // suffix "gz".
    baseName = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    // The limit counts UTF-8 bytes, not characters, as accented letters take more than one. With
    // the suffix "pdf" the base may keep 236 bytes, since 236 + 3 + 1 is 240.
    while (!baseName.isEmpty() && baseName.toUtf8().size() + suffix.toUtf8().size() + 1 > MaxImportNameBytes) {
        baseName.chop(1);
    }
    // A suffix of more than 120 bytes is no real file extension and is dropped. One that filled
    // the limit by itself has already emptied the base in the loop above, and the name then ends
    // up as plain "file".
    if (suffix.toUtf8().size() > MaxImportNameBytes / 2) {
        suffix.clear();
    }
    if (baseName.trimmed().isEmpty()) {
        baseName = QStringLiteral("file");
    }
}

} // namespace

// Values in the 32-bit range take the writer's ordinary integer form. Anything larger, such as
// 3000000000, becomes a tag byte followed by eight little-endian bytes. The stream has to be the
// one the writer was made for, since both write to it in turn.
void OxWriteStreamInt64(TOxCvStreamWriter& writer, TOxStream& stream, qint64 value)
{
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
        writer.WriteInteger(qint32(value));
        return;
    }
    // The writer knows no 64-bit form: empty its buffer so that the raw value
    // lands in order.
    writer.FlushBuffer();
    const quint8 tag = OxStreamTagInt64;
    stream.WriteBuffer(&tag, 1);
    const qint64 payload = qToLittleEndian(value);
    stream.WriteBuffer(&payload, 8);
}

// Counterpart of OxWriteStreamInt64. It looks at the next tag without consuming it, so an ordinary
// integer can still be read through the reader. The stream has to be the one the reader was made
// for.
qint64 OxReadStreamInt64(TOxCvStreamReader& reader, TOxStream& stream)
{
    if (quint8(reader.NextValue()) != OxStreamTagInt64) {
        return reader.ReadInteger();
    }
    // Hand the stream back to just before the tag, read the value directly;
    // the reader reads ahead anew afterwards.
    reader.FinishReading();
    quint8 tag = 0;
    stream.ReadBuffer(&tag, 1);
    qint64 payload = 0;
    stream.ReadBuffer(&payload, 8);
    return qFromLittleEndian(payload);
}

TOxCvDocBaseItem::TOxCvDocBaseItem(TOxAllRepositoriesContext* context, TOxInfoSvcs* infoSvcs)
    : TOxCvItem(context, infoSvcs)
{
}

// Allocates the fields on first use, with the extension preset, so an item whose document part is
// never touched carries no struct. Loading fills this same struct in place, which is why a
// reference taken before a load stays valid after it.
TOxCvDocBaseItem::TDocFields& TOxCvDocBaseItem::Doc()
{
    if (!FDoc) {
        FDoc = std::make_unique<TDocFields>();
        FDoc->ContentFileExtn = DefaultContentFileExtn();
    }
    return *FDoc;
}

TOxCvDocBaseItem::~TOxCvDocBaseItem()
{
    // Content that was never stored is discarded with the object.
    DeletePendingContentFile();
}

void TOxCvDocBaseItem::SetViewingTickSource(std::function<quint32()> tickSource)
{
    gViewingTickSource = std::move(tickSource);
}

// ---- Flags, load and store ----

bool TOxCvDocBaseItem::IsLoaded() const
{
    return FDocLoaded && TOxCvItem::IsLoaded();
}

// Keeps the document level's flag in step with the base. With FDocLoaded cleared, the next field
// access reads the row again.
void TOxCvDocBaseItem::SetLoaded(bool value)
{
    TOxCvItem::SetLoaded(value);
    FDocLoaded = value;
}

bool TOxCvDocBaseItem::IsModified() const
{
    return FDocModified || TOxCvItem::IsModified();
}

// Tells two failures apart by error code: no services attached gives reSystemError, services
// without a repository give reNoRepositoryAgent. Callers can use the result without a null check.
std::shared_ptr<IOxCvRepository> TOxCvDocBaseItem::RequireRepository()
{
    if (!FInfoSvcs) {
        RaiseNoInfoSvcs();
    }
    std::shared_ptr<IOxCvRepository> repository = FInfoSvcs->GetRepository();
    if (!repository) {
        throw EOxRepositoryException(QStringLiteral("Error: no repository agent."), reNoRepositoryAgent);
    }
    return repository;
}

// Loads the base part, then the document row. Without force a row already read is kept, together
// with its unsaved changes; with force it is read again and those changes are lost. A row that is
// not found raises an error before any document field is touched.
void TOxCvDocBaseItem::Load(bool force)
{
    TOxCvItem::Load(force);
    if (!force && FDocLoaded) {
        return;
    }
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository();
    TOxCvDocBaseItemRec rec;
    if (!repository->ReadDocBaseItemRec(GetSessionId(), FId, rec)) {
        throw EOxRepositoryException(
            QStringLiteral("Error loading DocBaseItem from repository. Not Found. Id=\"%1\"").arg(FId), reNotFound);
    }
    AssignFromDocBaseRec(rec);
    FDocModified = false;
}

// Fills all fields from a record, for both Load and ReadFromStream. It leaves FDocModified alone
// because the two differ there: values from the repository are unmodified, values from a stream
// still have to be stored.
void TOxCvDocBaseItem::AssignFromDocBaseRec(const TOxCvDocBaseItemRec& rec)
{
    TDocFields& doc = Doc();
    FDocLoaded = true;
    doc.FileSize = rec.FileSize;
    doc.FileCreatedDate = rec.FileCreatedDate;
    doc.FileLastModified = rec.FileLastModified;
    doc.FileLastAccessed = rec.FileLastAccessed;
    doc.Author = rec.Author;
    doc.AuthorEmail = rec.AuthorEmail;
    doc.SelfRating = rec.SelfRating;
    doc.LastViewDurn = rec.LastViewDurn;
    doc.CumViewDurn = rec.CumViewDurn;
    doc.NativeAppId = rec.NativeAppId;
    doc.NativeAppItemId = rec.NativeAppItemId;
    doc.ContentFileExtn = rec.ContentFileExtn;
    doc.ContentSize = rec.ContentSize;
}

void TOxCvDocBaseItem::Store(bool force)
{
    // Has to be asked before the base class stores its part, since the test below needs to know
    // whether the item existed before this call.
    const bool wasStored = IsStored();
    TOxCvItem::Store(force);
    // A new item gets its document row even when no document value was set;
    // a row never read is never written, not even when forced, since its
    // fields hold nothing but their defaults.
    if (!FDocLoaded || (!force && !FDocModified && wasStored)) {
        return;
    }
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository();
    const TDocFields& doc = Doc();
    TOxCvDocBaseItemRec rec;
    rec.Id = FId;
    rec.FileSize = doc.FileSize;
    rec.FileCreatedDate = doc.FileCreatedDate;
    rec.FileLastModified = doc.FileLastModified;
    rec.FileLastAccessed = doc.FileLastAccessed;
    rec.Author = doc.Author;
    rec.AuthorEmail = doc.AuthorEmail;
    rec.SelfRating = doc.SelfRating;
    rec.LastViewDurn = doc.LastViewDurn;
    rec.CumViewDurn = doc.CumViewDurn;
    rec.NativeAppId = doc.NativeAppId;
    rec.NativeAppItemId = doc.NativeAppItemId;
    rec.ContentFileExtn = doc.ContentFileExtn;
    rec.ContentSize = doc.ContentSize;
    repository->WriteDocBaseItemRec(GetSessionId(), rec);
    // Runs after the row is written and before the modified flag is cleared. If the copy throws,
    // the item still counts as modified and the next Store tries again.
    CommitPendingContentFile();
    FDocModified = false;
}

TOxCvDocBaseItem::TPendingContent& TOxCvDocBaseItem::Pending()
{
    if (!FPending)
        FPending = std::make_unique<TPendingContent>();
    return *FPending;
}

// Copies pending content into the repository and arranges for the pending copy to be dropped after
// the commit. Bytes in memory win over a file, as in GetContentStream. Without pending content it
// does nothing, so the stored content stays as it is.
void TOxCvDocBaseItem::CommitPendingContentFile()
{
    if (!FPending) {
        return;
    }
    if (!FPending->Bytes.IsSet()) {
        if (FPending->File.isEmpty()) {
            return;
        }
        // A pending file that has disappeared is forgotten instead of being stored as empty
        // content, so what the repository holds is left alone.
        if (!QFileInfo::exists(FPending->File)) {
            FPending->File.clear();
            return;
        }
    }
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository();
    const qint32 session = GetSessionId();
    {
        // The inner block ends the life of both streams, so this method no longer holds the
        // pending file open when it comes to be deleted further down.
        std::unique_ptr<TOxStream> source;
        if (FPending->Bytes.IsSet()) {
            source = std::make_unique<TOwnMemoryContentStream>(FPending->Bytes.Bytes());
        } else {
            source = std::make_unique<TOxPendingContentStream>(FPending->File, fmOpenRead | fmShareDenyNone);
        }
        std::unique_ptr<TOxStream> target = repository->OpenContentWriteStream(session, FId);
        // A failed copy drops the write stream unclosed, which stores nothing:
        // the stored content stays whole and the pending content stays for
        // the next attempt.
        target->CopyFrom(*source, 0);
        repository->CloseContentWriteStream(session, std::move(target));
    }
    // The copy is only stored once the commit goes through: until then the
    // pending content stays, so that a rolled-back commit can store it again.
    // Content written meanwhile is newer and stays for its own store; an item
    // gone meanwhile has deleted its file already.
    const std::weak_ptr<TOxCvItem> weakSelf = weak_from_this();
    // An item not owned by a shared_ptr gives an expired weak pointer. The callback could never
    // find such an item again, so its pending content is dropped at once.
    if (weakSelf.expired()) {
        DeletePendingContentFile();
        return;
    }
    // Remembers which content was stored. If the counter is 5 here and new content arrives before
    // the commit, it moves on to 6, the callback sees the difference and leaves the newer content
    // alone.
    const quint64 generation = FContentGeneration;
    FInfoSvcs->RunAfterCommit(session, [weakSelf, generation] {
        const std::shared_ptr<TOxCvItem> self = weakSelf.lock();
        // The weak pointer was made from this class, so the cast needs no check at run time. When
        // the item is gone the pointer is null and stays null through the cast.
        auto* item = static_cast<TOxCvDocBaseItem*>(self.get());
        if (item != nullptr && item->FContentGeneration == generation) {
            item->DeletePendingContentFile();
        }
    });
}

// Drops pending bytes as well as the file. From then on GetContentStream reads what the repository
// holds.
void TOxCvDocBaseItem::DeletePendingContentFile()
{
    if (!FPending) {
        return;
    }
    RemoveFile(FPending->File);
    FPending.reset();
}

QString TOxCvDocBaseItem::GetXMLTagName() const
{
    return QStringLiteral("DocBaseItem");
}

// ---- XML form ----

bool TOxCvDocBaseItem::WriteXML(
    QDomElement& element, QDomElement& outElement, TOxExportControlObject* exportCtl, bool recursive)
{
    // This reference is taken before the row is loaded. LoadDocIfNeeded fills the same struct, so
    // the values read through it below are the loaded ones.
    TDocFields& doc = Doc();
    const bool result = TOxCvItem::WriteXML(element, outElement, exportCtl, recursive);
    if (!result) {
        return result;
    }
    // Always the document level's own element, whatever the item's class.
    QDomElement docElement = OxAddDerivedElement(element, DocBaseTagName);
    outElement = docElement;
    LoadDocIfNeeded();
    // Ratings, viewing times and compression are each opted into by a flag. Without an export
    // control object all three are off.
    const bool withRatings = exportCtl && exportCtl->HasFlag(OxExpImpFlagRatings);
    const bool withDurations = exportCtl && exportCtl->HasFlag(OxExpImpFlagViewingDurations);
    const bool compress = exportCtl && exportCtl->HasFlag(OxExpImpFlagCompress);
    auto setText = [&](const QString& name, const QString& value) {
        if (!value.isEmpty()) {
            docElement.setAttribute(name, value);
        }
    };
    // Zero is not written at all, just as empty texts and zero dates are left out. The wanted
    // argument lets the flags above suppress a value in the same way.
    auto setNumber = [&](const QString& name, qint64 value, bool wanted = true) {
        if (wanted && value != 0) {
            docElement.setAttribute(name, qlonglong(value));
        }
    };
    auto setDate = [&](const QString& name, TOxDateTime value) {
        if (value.Value() != 0) {
            docElement.setAttribute(name, OxXMLDateTimeText(value));
        }
    };
    setNumber(QStringLiteral("fileSize"), doc.FileSize);
    setDate(QStringLiteral("fileCreatedDate"), doc.FileCreatedDate);
    setDate(QStringLiteral("fileLastModified"), doc.FileLastModified);
    setDate(QStringLiteral("fileLastAccessed"), doc.FileLastAccessed);
    setText(QStringLiteral("author"), doc.Author);
    setText(QStringLiteral("authorEmail"), doc.AuthorEmail);
    setNumber(QStringLiteral("selfRating"), doc.SelfRating, withRatings);
    setNumber(QStringLiteral("lastViewDurn"), doc.LastViewDurn, withDurations);
    setNumber(QStringLiteral("cumViewDurn"), doc.CumViewDurn, withDurations);
    setNumber(QStringLiteral("nativeAppId"), doc.NativeAppId);
    setText(QStringLiteral("nativeAppItemId"), doc.NativeAppItemId);
    setText(QStringLiteral("contentFileExtn"), doc.ContentFileExtn);
    setNumber(QStringLiteral("contentSize"), doc.ContentSize);

    // The recorded size alone decides whether a Content element is written, so it has to be kept
    // in step with the content, as BookContentWrite does.
    if (doc.ContentSize != 0) {
        QDomElement contentElement = OxAddChildElement(docElement, ContentTagName);
        contentElement.setAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
        contentElement.setAttribute(QStringLiteral("compressed"), OxXMLBoolText(compress));
        std::unique_ptr<TOxStream> content = GetContentStream();
        QString text;
        // The stream has to be handed back on failure too, since it may belong to the repository.
        // The same pattern recurs wherever content is read.
        try {
            text = EncodeStreamToText(*content, compress);
        } catch (...) {
            ReleaseContentStream(std::move(content));
            throw;
        }
        ReleaseContentStream(std::move(content));
        contentElement.appendChild(contentElement.ownerDocument().createTextNode(text));
    }
    return result;
}

bool TOxCvDocBaseItem::ReadXML(QDomElement& element, QDomElement& outElement, TOxImportControlObject* importCtl)
{
    TDocFields& doc = Doc();
    if (!TOxCvItem::ReadXML(element, outElement, importCtl)) {
        return false;
    }
    const QDomElement docElement = OxReadDerivedElement(element, DocBaseTagName, importCtl);
    outElement = docElement;
    // Set before any setter runs. ClearContent below books a size through the setters, and with
    // the flag unset they would try to load a row from the repository over the imported values.
    FDocLoaded = true;
    bool result = true;
    TOxXMLAttributeReader reader(docElement, importCtl);
    const qint64 fileSize = reader.ReadInt64(QStringLiteral("fileSize"));
    const TOxDateTime fileCreatedDate = reader.ReadDateTime(QStringLiteral("fileCreatedDate"));
    const TOxDateTime fileLastModified = reader.ReadDateTime(QStringLiteral("fileLastModified"));
    const TOxDateTime fileLastAccessed = reader.ReadDateTime(QStringLiteral("fileLastAccessed"));
    // The four values read so far are still in locals, so a damaged element leaves the document
    // fields as they were.
    if (reader.HasProblems()) {
        // A value that is there but unreadable means a damaged element: the
        // rest of it is not trusted either.
        result = false;
    } else {
        doc.FileSize = fileSize;
        doc.FileCreatedDate = fileCreatedDate;
        doc.FileLastModified = fileLastModified;
        doc.FileLastAccessed = fileLastAccessed;
        doc.Author = reader.ReadString(QStringLiteral("author"));
        doc.AuthorEmail = reader.ReadString(QStringLiteral("authorEmail"));
        // Without the matching flag the rating and the durations keep their present values, even
        // when the element carries them.
        if (importCtl && importCtl->HasFlag(OxExpImpFlagRatings)) {
            doc.SelfRating = quint16(reader.ReadInteger(QStringLiteral("selfRating")));
        }
        if (importCtl && importCtl->HasFlag(OxExpImpFlagViewingDurations)) {
            doc.LastViewDurn = reader.ReadInteger(QStringLiteral("lastViewDurn"));
            doc.CumViewDurn = reader.ReadInteger(QStringLiteral("cumViewDurn"));
        }
        doc.NativeAppId = reader.ReadInteger(QStringLiteral("nativeAppId"));
        doc.NativeAppItemId = reader.ReadString(QStringLiteral("nativeAppItemId"));
        doc.ContentFileExtn = reader.ReadString(QStringLiteral("contentFileExtn"));
        // Kept in a local and not put into ContentSize, which describes the content the item
        // really holds. It only serves as a bound when the content is unpacked.
        const qint64 declaredSize = reader.ReadInt64(QStringLiteral("contentSize"));
        reader.ReportProblems();
        // Empty until the importer loads the content file.
        ClearContent();
        const QDomElement contentElement = OxFindChildElement(docElement, ContentTagName);
        if (!contentElement.isNull() && importCtl) {
            result = ReadContentElement(contentElement, declaredSize, *importCtl);
        }
    }
    if (result) {
        FDocModified = true;
        NotifyChanged(OxChangeKindModified, false);
    } else if (importCtl) {
        importCtl->ReportError(OxExpImpErrorUnreadable, nullptr, element, reader.Problems().join(QStringLiteral(", ")));
    }
    return result;
}

// Decodes the embedded content into a new file in the import folder and lists that file with the
// import control; the item's own content is not set here. A failure is reported, the file is
// removed and false is returned, so no exception from the decoding reaches ReadXML.
bool TOxCvDocBaseItem::ReadContentElement(
    const QDomElement& contentElement, qint64 declaredSize, TOxImportControlObject& importCtl)
{
    if (!contentElement.hasAttribute(QStringLiteral("encoding"))
        || contentElement.attribute(QStringLiteral("encoding")) != QLatin1String("base64")) {
        importCtl.ReportError(OxExpImpErrorContentEncoding, nullptr, contentElement);
        return false;
    }
    bool compressed = false;
    OxTryXMLTextToBool(contentElement.attribute(QStringLiteral("compressed")), compressed);
    const QString folder = importCtl.ContentFolder;
    // Uses the last entry of the caption path as the file name. An empty path gives an empty
    // caption, which ImportFileName turns into "file".
    const QString caption = importCtl.CaptionPath.GetCount() > 0
        ? importCtl.CaptionPath.Get(importCtl.CaptionPath.GetCount() - 1)
        : QString();
    // Declared outside the try block so that the handler knows which file to remove. It is still
    // empty when the failure comes before the file is made, and RemoveFile ignores that.
    QString path;
    try {
        if (folder.isEmpty()) {
            throw Exception(QStringLiteral("The import has no folder for content files."));
        }
        QString baseName;
        QString suffix;
        ImportFileName(caption, Doc().ContentFileExtn, baseName, suffix);
        // Made exclusively: nothing already there, not even a link, is written through.
        path = CreateUniqueFile(folder, baseName, suffix);
        if (!IsPathInDir(folder, path)) {
            throw Exception(QStringLiteral("The content file \"%1\" lies outside the import folder.").arg(path));
        }
        // A packed content cannot grow past what its element announced.
        TOxFileStream target(path, fmOpenReadWrite | fmShareExclusive);
        // A declared size of zero or less is passed on as -1, so that it does not act as a limit
        // of nothing. The general maximum is passed in either case.
        importCtl.DecodeContent(
            contentElement.text(), compressed, target, OxMaxImportedContentSize, declaredSize > 0 ? declaredSize : -1);
    } catch (const std::exception& error) {
        // The target stream has been closed by the time the handler runs, because leaving the try
        // block destroys it. The half-written file is therefore no longer held open here.
        RemoveFile(path);
        importCtl.ReportError(OxExpImpErrorContentFile, &error, contentElement, path);
        return false;
    }
    auto info = std::make_unique<TOxImpFileInfo>();
    info->OriginalPath = importCtl.GetCaptionPathText();
    info->ExpectedLocation = info->OriginalPath;
    info->FileName = QFileInfo(path).fileName();
    info->ItemRQId = GetRQId();
    info->ItemType = GetItemType();
    // The pointer is released only after Add has returned. In the other order, an exception from
    // Add would leave the object without an owner.
    importCtl.Files.Add(info.get());
    info.release();
    return true;
}

// ---- Stream form ----

void TOxCvDocBaseItem::WriteToStream(TOxStream& stream)
{
    // Writes the base part, then the document fields. The stream carries no field names, so the
    // order and types here have to match ReadFromStream exactly, and a field added to one has to
    // be added to the other.
    TDocFields& doc = Doc();
    TOxCvItem::WriteToStream(stream);
    LoadDocIfNeeded();
    TOxCvStreamWriter writer(stream);
    OxWriteStreamInt64(writer, stream, doc.FileSize);
    writer.WriteDateTime(doc.FileCreatedDate);
    writer.WriteDateTime(doc.FileLastModified);
    writer.WriteDateTime(doc.FileLastAccessed);
    writer.WriteString(doc.Author);
    writer.WriteString(doc.AuthorEmail);
    writer.WriteInteger(doc.SelfRating);
    writer.WriteInteger(doc.LastViewDurn);
    writer.WriteInteger(doc.CumViewDurn);
    writer.WriteInteger(doc.NativeAppId);
    writer.WriteString(doc.NativeAppItemId);
    writer.WriteString(doc.ContentFileExtn);
    OxWriteStreamInt64(writer, stream, doc.ContentSize);
    // The writer buffers, so this pushes out what is left. WriteAllToStream writes straight to the
    // stream afterwards and depends on it.
    writer.FlushBuffer();
}

void TOxCvDocBaseItem::ReadFromStream(TOxStream& stream)
{
    TOxCvItem::ReadFromStream(stream);
    // Read everything before touching a field, so that a damaged stream
    // leaves this level as it was.
    TOxCvDocBaseItemRec rec;
    {
        TOxCvStreamReader reader(stream);
        rec.FileSize = OxReadStreamInt64(reader, stream);
        rec.FileCreatedDate = reader.ReadDateTime();
        rec.FileLastModified = reader.ReadDateTime();
        rec.FileLastAccessed = reader.ReadDateTime();
        rec.Author = reader.ReadString();
        rec.AuthorEmail = reader.ReadString();
        rec.SelfRating = quint16(reader.ReadInteger());
        rec.LastViewDurn = reader.ReadInteger();
        rec.CumViewDurn = reader.ReadInteger();
        rec.NativeAppId = reader.ReadInteger();
        rec.NativeAppItemId = reader.ReadString();
        rec.ContentFileExtn = reader.ReadString();
        rec.ContentSize = OxReadStreamInt64(reader, stream);
        // The reader reads ahead. This gives back the bytes it has not used, so that
        // ReadAllFromStream finds the content size directly behind the fields.
        reader.FinishReading();
    }
    AssignFromDocBaseRec(rec);
    // The values came from a stream and not from the item's row, so Store has to write them.
    FDocModified = true;
}

// Writes the item's fields, then the content size as a tag and eight bytes, then the raw content.
// Empty content is thus nine bytes with size 0 and nothing after them.
void TOxCvDocBaseItem::WriteAllToStream(TOxStream& stream)
{
    WriteToStream(stream);
    std::unique_ptr<TOxStream> content = GetContentStream();
    try {
        const qint64 size = content->GetSize();
        const quint8 tag = OxStreamTagInt64;
        stream.WriteBuffer(&tag, 1);
        const qint64 payload = qToLittleEndian(size);
        stream.WriteBuffer(&payload, 8);
        // A count of 0 asks CopyFrom for the whole stream, so empty content is skipped here
        // instead of being passed on as 0.
        if (size > 0) {
            content->SetPosition(0);
            stream.CopyFrom(*content, size);
        }
    } catch (...) {
        ReleaseContentStream(std::move(content));
        throw;
    }
    ReleaseContentStream(std::move(content));
}

void TOxCvDocBaseItem::ReadAllFromStream(TOxStream& stream)
{
    TDocFields& doc = Doc();
    // Remembered before ReadFromStream overwrites the fields, so the handler below can put the
    // values back if the content fails to arrive.
    const qint64 oldContentSize = doc.ContentSize;
    const qint64 oldFileSize = doc.FileSize;
    const TOxDateTime oldFileLastModified = doc.FileLastModified;
    ReadFromStream(stream);
    try {
        quint8 tag = 0;
        stream.ReadBuffer(&tag, 1);
        qint64 size = 0;
        // WriteAllToStream uses only the 64-bit form, but the shorter integer forms are accepted
        // as well. Any other tag means that the stream is not at a content size and ends the
        // reading.
        switch (tag) {
        case svtInt8: {
            quint8 value = 0;
            stream.ReadBuffer(&value, 1);
            size = value;
            break;
        }
        case svtInt16: {
            qint16 value = 0;
            stream.ReadBuffer(&value, 2);
            size = qFromLittleEndian(value);
            break;
        }
        case svtInt32: {
            qint32 value = 0;
            stream.ReadBuffer(&value, 4);
            size = qFromLittleEndian(value);
            break;
        }
        case OxStreamTagInt64: {
            qint64 value = 0;
            stream.ReadBuffer(&value, 8);
            size = qFromLittleEndian(value);
            break;
        }
        default:
            throw Exception(QStringLiteral("Error, unexpected value type seen in stream (%1)").arg(tag));
        }
        // A negative count means "no given length" to ReplaceContent. Without this check a damaged
        // size would be taken as a request to read on through the rest of the stream.
        if (size < 0) {
            throw EReadError(QStringLiteral("Error, negative content size seen in stream (%1)").arg(size));
        }
        ReplaceContent(stream, size);
    } catch (...) {
        // The sizes read belong to content that did not arrive.
        doc.ContentSize = oldContentSize;
        doc.FileSize = oldFileSize;
        doc.FileLastModified = oldFileLastModified;
        throw;
    }
}

// ---- Copying ----

void TOxCvDocBaseItem::CopyFields(IOxCvItem& source, const QString& newId)
{
    // The type is checked before the base copies anything, so a source of the wrong kind leaves
    // this item unchanged.
    auto* other = dynamic_cast<IOxCvDocBaseItem*>(&source);
    if (!other) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying DocBaseItem. Source is not a DocBaseItem"), reInvalidParameter);
    }
    TOxCvItem::CopyFields(source, newId);
    // Marks the row as present, so that no later access loads the stored row over the copied
    // values.
    FDocLoaded = true;
    TDocFields& doc = Doc();
    doc.FileSize = other->GetFileSize();
    doc.FileCreatedDate = other->GetFileCreatedDate();
    doc.FileLastModified = other->GetFileLastModified();
    doc.FileLastAccessed = other->GetFileLastAccessed();
    doc.Author = other->GetAuthor();
    doc.AuthorEmail = other->GetAuthorEmail();
    doc.SelfRating = other->GetSelfRating();
    doc.LastViewDurn = other->GetLastViewDurn();
    doc.CumViewDurn = other->GetCumViewDurn();
    doc.NativeAppId = other->GetNativeAppId();
    doc.NativeAppItemId = other->GetNativeAppItemId();
    doc.ContentFileExtn = other->GetContentFileExtn();
    // Only the number is copied here. CopyContent brings the bytes themselves and books the size
    // again.
    doc.ContentSize = other->GetContentSize();
    FDocModified = true;
}

void TOxCvDocBaseItem::CopyContent(IOxCvItem& source)
{
    // Needs a destination that already has its id. A source with the same id as this item is left
    // alone below, as there is nothing to copy.
    if (FId.isEmpty()) {
        throw EOxRepositoryException(QStringLiteral("Error copying DocBaseItem. Destination has no Id"), reSystemError);
    }
    if (SameRQId(source.GetRQId(), GetRQId())) {
        return;
    }
    auto* doc = dynamic_cast<IOxCvDocBaseItem*>(&source);
    if (!doc) {
        throw EOxRepositoryException(
            QStringLiteral("Error copying DocBaseItem content. Source is not a DocBaseItem"), reInvalidParameter);
    }
    TOxCvItem::CopyContent(source);
    // Every content write books its size, pending content included: a source
    // of size 0 has nothing to read, and the copy takes the empty content a
    // read would have given.
    if (doc->GetContentSize() == 0) {
        TOxMemoryStream empty;
        // The stream is empty, so the size works out as 0 and the content of this item is replaced
        // by nothing, without a read from the source's repository.
        ReplaceContent(empty, -1, true);
        return;
    }
    std::unique_ptr<TOxStream> content = doc->GetContentStream();
    try {
        // Asks for the copy to be kept in memory. ReplaceContent falls back to a temp file when
        // the bytes cannot be held that way.
        ReplaceContent(*content, -1, true);
    } catch (...) {
        doc->ReleaseContentStream(std::move(content));
        throw;
    }
    // The stream goes back to the source item, not to this one, since the source opened it and may
    // use a different repository or session.
    doc->ReleaseContentStream(std::move(content));
}

// ---- Attributes ----

void TOxCvDocBaseItem::DocChanged()
{
    FDocModified = true;
    SetLastModified(NowUtc());
    NotifyChanged(OxChangeKindModified, false);
}

void TOxCvDocBaseItem::LoadDocIfNeeded()
{
    if (!FDocLoaded) {
        Load(false);
    }
}

// Common path of the field setters. The row is loaded first; otherwise the comparison would run
// against defaults and a later load would overwrite the new value. Setting an equal value changes
// nothing: no modified flag, no new date, no notice.
template <class T> void TOxCvDocBaseItem::SetDocValue(T& field, const T& value)
{
    LoadDocIfNeeded();
    if (field == value) {
        return;
    }
    field = value;
    DocChanged();
}

// Like the plain getters that follow, it may read the row on first use, so even a simple read can
// throw when the row or the repository is missing.
qint64 TOxCvDocBaseItem::GetFileSize()
{
    LoadDocIfNeeded();
    return Doc().FileSize;
}

void TOxCvDocBaseItem::SetFileSize(qint64 value)
{
    SetDocValue<qint64>(Doc().FileSize, value);
}

TOxDateTime TOxCvDocBaseItem::GetFileCreatedDate()
{
    LoadDocIfNeeded();
    return Doc().FileCreatedDate;
}

void TOxCvDocBaseItem::SetFileCreatedDate(TOxDateTime value)
{
    SetDocValue<TOxDateTime>(Doc().FileCreatedDate, value);
}

TOxDateTime TOxCvDocBaseItem::GetFileLastModified()
{
    LoadDocIfNeeded();
    return Doc().FileLastModified;
}

void TOxCvDocBaseItem::SetFileLastModified(TOxDateTime value)
{
    SetDocValue<TOxDateTime>(Doc().FileLastModified, value);
}

TOxDateTime TOxCvDocBaseItem::GetFileLastAccessed()
{
    LoadDocIfNeeded();
    return Doc().FileLastAccessed;
}

void TOxCvDocBaseItem::SetFileLastAccessed(TOxDateTime value)
{
    SetDocValue<TOxDateTime>(Doc().FileLastAccessed, value);
}

QString TOxCvDocBaseItem::GetAuthor()
{
    LoadDocIfNeeded();
    return Doc().Author;
}

void TOxCvDocBaseItem::SetAuthor(const QString& value)
{
    SetDocValue<QString>(Doc().Author, value);
}

QString TOxCvDocBaseItem::GetAuthorEmail()
{
    LoadDocIfNeeded();
    return Doc().AuthorEmail;
}

void TOxCvDocBaseItem::SetAuthorEmail(const QString& value)
{
    SetDocValue<QString>(Doc().AuthorEmail, value);
}

quint16 TOxCvDocBaseItem::GetSelfRating()
{
    LoadDocIfNeeded();
    return Doc().SelfRating;
}

void TOxCvDocBaseItem::SetSelfRating(quint16 value)
{
    SetDocValue<quint16>(Doc().SelfRating, value);
}

qint32 TOxCvDocBaseItem::GetLastViewDurn()
{
    LoadDocIfNeeded();
    return Doc().LastViewDurn;
}

void TOxCvDocBaseItem::SetLastViewDurn(qint32 value)
{
    SetDocValue<qint32>(Doc().LastViewDurn, value);
}

qint32 TOxCvDocBaseItem::GetCumViewDurn()
{
    LoadDocIfNeeded();
    return Doc().CumViewDurn;
}

void TOxCvDocBaseItem::SetCumViewDurn(qint32 value)
{
    SetDocValue<qint32>(Doc().CumViewDurn, value);
}

qint32 TOxCvDocBaseItem::GetNativeAppId()
{
    LoadDocIfNeeded();
    return Doc().NativeAppId;
}

void TOxCvDocBaseItem::SetNativeAppId(qint32 value)
{
    SetDocValue<qint32>(Doc().NativeAppId, value);
}

QString TOxCvDocBaseItem::GetNativeAppItemId()
{
    LoadDocIfNeeded();
    return Doc().NativeAppItemId;
}

void TOxCvDocBaseItem::SetNativeAppItemId(const QString& value)
{
    SetDocValue<QString>(Doc().NativeAppItemId, value);
}

QString TOxCvDocBaseItem::GetContentFileExtn()
{
    LoadDocIfNeeded();
    return Doc().ContentFileExtn;
}

void TOxCvDocBaseItem::SetContentFileExtn(const QString& value)
{
    SetDocValue<QString>(Doc().ContentFileExtn, value);
}

qint64 TOxCvDocBaseItem::GetContentSize()
{
    LoadDocIfNeeded();
    return Doc().ContentSize;
}

// Records the number only; the content is neither cut nor extended. WriteXML and CopyContent take
// 0 to mean that there is no content.
void TOxCvDocBaseItem::SetContentSize(qint64 value)
{
    SetDocValue<qint64>(Doc().ContentSize, value);
}

// Averages the ratings found in the subtree and rounds to the nearest whole number. A rating of 0
// means unrated and is left out: for 3, 4 and 0 the sum is 7 and the count 2, so (7 + 1) / 2 gives
// 4. Without any rating the result is 0.
quint32 TOxCvDocBaseItem::GetRating()
{
    TOxCvItemList items;
    AddSubtreeItems(items);
    quint32 sum = 0;
    quint32 count = 0;
    for (int i = 0; i < items.GetCount(); ++i) {
        auto* doc = dynamic_cast<IOxCvDocBaseItem*>(items.GetItem(i).get());
        if (!doc) {
            continue;
        }
        const quint16 rating = doc->GetSelfRating();
        if (rating != 0) {
            sum += rating;
            ++count;
        }
    }
    return count == 0 ? 0 : (sum + count / 2) / count;
}

qint32 TOxCvDocBaseItem::GetTotalViewDurn()
{
    TOxCvItemList items;
    AddSubtreeItems(items);
    qint32 total = 0;
    for (int i = 0; i < items.GetCount(); ++i) {
        if (auto* doc = dynamic_cast<IOxCvDocBaseItem*>(items.GetItem(i).get())) {
            // Adds with clamping, so the total of a very large subtree stops at the 32-bit maximum
            // and does not turn negative.
            total = SaturatedAdd(total, doc->GetCumViewDurn());
        }
    }
    return total;
}

// ---- Viewing clock ----

bool TOxCvDocBaseItem::HasWriteAccess()
{
    // An item not attached to services or a repositories context has nothing that could refuse the
    // write, so access is granted.
    if (!FInfoSvcs || !FAllReposContext) {
        return true;
    }
    if (GetCmdServices()) {
        return CheckItemAccess(SelfPtr(), OxRightWrite);
    }
    // Without the command layer only a repository that enforces no access
    // can answer.
    return FInfoSvcs->GetAccessController(GetSessionId()) == nullptr;
}

void TOxCvDocBaseItem::StartViewing()
{
    if (!HasWriteAccess()) {
        return;
    }
    // Loaded before the clock is read, so the time spent loading does not count as viewing and a
    // failed load starts no clock. It also keeps a later load from overwriting the access date set
    // below.
    LoadDocIfNeeded();
    const quint32 tick = ViewingTick();
    // 0 means "no viewing under way".
    gViewingStartTick = tick == 0 ? 1 : tick;
    // A view state, not an edit: no modified flag, no notice.
    Doc().FileLastAccessed = NowUtc();
}

void TOxCvDocBaseItem::StopViewing()
{
    // Without a viewing under way there is nothing to book, so a second stop after the first has
    // no effect.
    if (gViewingStartTick == 0 || !HasWriteAccess()) {
        return;
    }
    // Unsigned subtraction stays right when the tick count wraps past 32 bits. A start at
    // 4294967000 and a stop at 704 give 1000 milliseconds.
    const quint32 elapsed = ViewingTick() - gViewingStartTick;
    // Cleared before the setters run, so that an exception from one of them does not leave the
    // viewing open to be booked again.
    gViewingStartTick = 0;
    // Durations are whole seconds with the rest dropped, so 1999 milliseconds count as 1. Unlike
    // the access date in StartViewing, both values go through setters and mark the item as
    // modified.
    SetLastViewDurn(qint32(elapsed / 1000));
    SetCumViewDurn(SaturatedAdd(GetCumViewDurn(), GetLastViewDurn()));
}

// ---- Content ----

std::unique_ptr<TOxStream> TOxCvDocBaseItem::GetContentStream()
{
    // Looks for content from newest to oldest: pending bytes, then the pending file, then the
    // repository. Bytes are served through a stream made for this call, so readers do not share a
    // position.
    if (FPending && FPending->Bytes.IsSet()) {
        return std::make_unique<TOwnMemoryContentStream>(FPending->Bytes.Bytes());
    }
    // If the file has disappeared, the search goes on to the stored content, which matches how
    // CommitPendingContentFile treats a missing file.
    if (FPending && !FPending->File.isEmpty() && QFileInfo::exists(FPending->File)) {
        return std::make_unique<TPendingContentReadStream>(FPending->File);
    }
    if (!FInfoSvcs) {
        RaiseNoInfoSvcs();
    }
    const std::shared_ptr<IOxCvRepository> repository = RequireRepository();
    try {
        return repository->OpenContentReadStream(GetSessionId(), FId);
    } catch (const EOxRepositoryException& error) {
        // A new item, never stored, has no content yet: it is empty, not missing.
        if (error.ErrorCode() == reNotFound && !IsStored()) {
            return std::make_unique<TOwnMemoryContentStream>();
        }
        throw;
    }
}

void TOxCvDocBaseItem::ReleaseContentStream(std::unique_ptr<TOxStream> stream)
{
    // Streams made by this class are simply destroyed when the parameter goes out of scope. Only
    // those opened by the repository are handed back to it.
    if (!stream || IsOwnContentStream(stream.get())) {
        return;
    }
    if (!FInfoSvcs) {
        RaiseNoInfoSvcs();
    }
    RequireRepository()->ReleaseContentStream(GetSessionId(), std::move(stream));
}

std::unique_ptr<TOxFileStream> TOxCvDocBaseItem::GetContentWriteStream()
{
    // Counted as soon as writing starts, not only at its end. A commit of earlier content that
    // completes meanwhile would otherwise delete the file being written.
    ++FContentGeneration;
    TPendingContent& pending = Pending();
    // Pending bytes take precedence over the pending file when content is read, so old bytes left
    // here would hide what is about to be written.
    pending.Bytes.Clear();
    if (pending.File.isEmpty()) {
        pending.File = OxNewPendingContentFile(PendingContentFolder());
    }
    // An existing pending file is reused under its name and emptied by fmCreate. The caller has to
    // finish with EndContentWrite, or the new size is never booked.
    return std::make_unique<TOxPendingContentStream>(pending.File, fmCreate);
}

void TOxCvDocBaseItem::EndContentWrite(std::unique_ptr<TOxFileStream> stream)
{
    if (!stream) {
        return;
    }
    // The size has to be read while the stream is open. The stream is then closed before the
    // change is announced, so a listener that opens the content finds the file complete.
    const qint64 size = stream->GetSize();
    stream.reset();
    BookContentWrite(size);
}

// Last step of each content change: it moves the generation on, records the size and date and
// marks the item as modified.
void TOxCvDocBaseItem::BookContentWrite(qint64 size)
{
    ++FContentGeneration;
    SetContentSize(size);
    SetFileSize(size);
    SetFileLastModified(NowUtc());
    // Set directly because the setters do nothing when a value stays the same, as when new content
    // has the old size. Without the flag Store would skip the row and the pending content with it.
    FDocModified = true;
    NotifyChanged(OxChangeKindModified, false);
}

// Replaces the pending content with data from the source. A negative count means no given length,
// 0 means no bytes at all. With inMemory the bytes are kept in memory if possible, otherwise they
// go to a temp file. The previous pending content is dropped only once the new data is complete.
void TOxCvDocBaseItem::ReplaceContent(TOxStream& source, qint64 count, bool inMemory)
{
    if (inMemory) {
        // Without a given count, what lies between the position and the end is taken: a source of
        // 500 bytes standing at 120 gives 380.
        const qint64 size = count < 0 ? source.GetSize() - source.GetPosition() : count;
        TOxPendingContentBytes bytes;
        // When the bytes are not taken into memory, nothing has been changed yet and the file
        // route below does the work.
        if (bytes.TryRead(source, size)) {
            TPendingContent& pending = Pending();
            RemoveFile(pending.File);
            pending.File.clear();
            // A row never stored starts with no content, which reads as
            // empty: writing empty content to it would only cost a write.
            if (bytes.Bytes().isEmpty() && !IsStored()) {
                pending.Bytes.Clear();
            } else {
                pending.Bytes = std::move(bytes);
            }
            BookContentWrite(size);
            return;
        }
    }
    // Writes to a new file and not over the current pending one. A failed copy thus leaves the old
    // content whole, and the source may even be a stream over that old file.
    const QString newFile = OxNewPendingContentFile(PendingContentFolder());
    qint64 size = 0;
    try {
        TOxPendingContentStream target(newFile, fmCreate);
        if (count < 0) {
            target.CopyFrom(source, 0);
        } else if (count > 0) {
            // Reached only for a count above 0. CopyFrom takes 0 as the whole stream, so for a
            // count of 0 nothing is called and the new file stays empty.
            target.CopyFrom(source, count);
        }
        size = target.GetSize();
    } catch (...) {
        RemoveFile(newFile);
        throw;
    }
    TPendingContent& pending = Pending();
    // The new file is complete and closed at this point, so the old one can go.
    RemoveFile(pending.File);
    pending.File = newFile;
    pending.Bytes.Clear();
    BookContentWrite(size);
}

void TOxCvDocBaseItem::ClearContent()
{
    // Clearing does not delete anything in the repository at once. It sets empty content as
    // pending, and the next Store replaces the stored content with it.
    SetContentFromString(QByteArray());
}

void TOxCvDocBaseItem::SetContentFromStream(TOxStream& source, qint64 count)
{
    // Callers of this method pass 0 for "everything", whereas ReplaceContent takes 0 literally, so
    // it is turned into -1.
    ReplaceContent(source, count == 0 ? -1 : count);
}

void TOxCvDocBaseItem::SaveContentToStream(TOxStream& target)
{
    std::unique_ptr<TOxStream> content = GetContentStream();
    try {
        target.CopyFrom(*content, 0);
    } catch (...) {
        ReleaseContentStream(std::move(content));
        throw;
    }
    ReleaseContentStream(std::move(content));
}

void TOxCvDocBaseItem::SetContentFromString(const QByteArray& bytes)
{
    TOxMemoryStream source;
    source.WriteBuffer(bytes);
    ReplaceContent(source, -1);
}

QByteArray TOxCvDocBaseItem::GetContentAsString()
{
    TOxMemoryStream target;
    SaveContentToStream(target);
    return target.Bytes();
}

void TOxCvDocBaseItem::SetContentFromFile(const QString& path)
{
    // Other programs may read the file during the copy but not write to it, so the content cannot
    // change halfway. The item keeps its own copy, and the content extension is not adjusted to
    // the path.
    TOxFileStream source(path, fmOpenRead | fmShareDenyWrite);
    ReplaceContent(source, -1);
}

void TOxCvDocBaseItem::SaveContentToFile(const QString& path)
{
    // Opening with fmCreate empties a file that already exists at this path before any content is
    // read.
    TOxFileStream target(path, fmCreate);
    try {
        SaveContentToStream(target);
    } catch (...) {
        // A cut-off copy must not pass for the document.
        RemoveFile(path);
        throw;
    }
}
