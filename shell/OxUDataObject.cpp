/*
 * Keeps clipboard and drag data as a list of formats, each with a medium that is filled at once or
 * rendered when asked for, and offers helpers that read any QMimeData or fill one of these
 * objects. SetData adds entries; GetData finds one, calls the render handler when its medium is
 * empty and keeps the result. Qt reads through retrieveData, which uses the same GetData. The
 * reading helpers ask a TOxDataObject by format id and other objects by MIME type. The functions
 * that install a render handler keep the previous one to fall back on.
 */
#include "OxUDataObject.h"

#include "OxUClipFormats.h"
#include "OxUToolsPath.h"
#include "OxUWholeFile.h"

#include <QDir>
#include <QFile>
#include <QUrl>

TOxDataObject::TOxDataObject() = default;

TOxDataObject::~TOxDataObject()
{
    ClearFormats();
}

// Only TempFileName, a copy written by SetData itself, is deleted; a file named in the medium
// stays. The entry is freed too, so it must be out of the list by then, as takeLast in
// ClearFormats ensures.
void TOxDataObject::ReleaseEntry(TOxFormatInfo* info)
{
    if (info->Owned && !info->TempFileName.isEmpty())
        QFile::remove(info->TempFileName);
    delete info;
}

void TOxDataObject::ClearFormats()
{
    while (!FFormats.isEmpty())
        ReleaseEntry(FFormats.takeLast());
}

// Hands the entries over without copying them. Clearing the list here keeps two objects from
// freeing the same entries, and the handler goes along because unrendered entries depend on it; it
// replaces the target's own.
void TOxDataObject::MoveFormatsTo(TOxDataObject& target)
{
    target.FFormats.append(FFormats);
    FFormats.clear();
    target.FOnRenderFormat = FOnRenderFormat;
}

// Medium types are bits, and one in common is enough. The index is not compared, since GetData
// deals with it. When several entries match, the one added first is found.
static TOxFormatInfo* FindEntry(const QList<TOxFormatInfo*>& formats, const TOxFormatEtc& format)
{
    for (TOxFormatInfo* info : formats)
        if (info->FormatEtc.Format == format.Format && info->FormatEtc.Aspect == format.Aspect
            && (info->FormatEtc.Tymed & format.Tymed) != 0)
            return info;
    return nullptr;
}

HRESULT TOxDataObject::QueryGetData(const TOxFormatEtc& format) const
{
    return FindEntry(FFormats, format) ? S_OK : DV_E_FORMATETC;
}

HRESULT TOxDataObject::GetData(const TOxFormatEtc& format, TOxStgMedium& medium)
{
    try {
        TOxFormatInfo* info = FindEntry(FFormats, format);
        if (!info)
            return DV_E_FORMATETC;
        // A kept medium serves one index. A negative index accepts whatever is there, while asking
        // for index 2 after index 1 was rendered calls the handler again.
        const bool otherIndex = format.Index >= 0 && format.Index != info->FormatEtc.Index;
        if (info->Medium.Tymed == TYMED_NULL || otherIndex) {
            if (!FOnRenderFormat)
                return DV_E_STGMEDIUM;
            if (!info->TempFileName.isEmpty())
                QFile::remove(info->TempFileName);
            info->TempFileName.clear();
            // The old medium is dropped before rendering, so after a failed attempt the entry is
            // empty and the next request tries again.
            info->Medium = TOxStgMedium();
            TOxFormatEtc request = info->FormatEtc;
            request.Index = format.Index;
            // The handler is asked only for medium types that both the entry and the caller
            // accept; FindEntry has made sure there is at least one.
            request.Tymed = info->FormatEtc.Tymed & format.Tymed;
            TOxStgMedium rendered;
            bool release = true;
            const HRESULT result = FOnRenderFormat(this, request, rendered, release);
            if (result != S_OK)
                return result;
            // A handler may report success with a medium of another type; it is refused before the
            // entry keeps it.
            if ((rendered.Tymed & request.Tymed) == 0)
                return DV_E_STGMEDIUM;
            info->Medium = rendered;
            // Records which index the kept medium belongs to, for the otherIndex test of the next
            // call.
            info->FormatEtc.Index = format.Index;
        }
        medium = TOxStgMedium();
        medium.Tymed = info->Medium.Tymed;
        switch (info->Medium.Tymed) {
        case TYMED_HGLOBAL:
        case TYMED_ISTREAM:
            medium.Data = info->Medium.Data;
            // A detached copy: the reader may change its block freely.
            medium.Data.detach();
            break;
        case TYMED_FILE:
            medium.FileName = info->Medium.FileName;
            break;
        default:
            return E_NOTIMPL;
        }
        return S_OK;
    } catch (...) {
        // Exceptions, including those thrown by the handler, end here as an error code.
        return E_UNEXPECTED;
    }
}

HRESULT TOxDataObject::SetData(const TOxFormatEtc& format, const TOxStgMedium& medium, bool release)
{
    try {
        // Frees the entry on an early return or an exception, until the list takes it over.
        auto info = std::make_unique<TOxFormatInfo>();
        info->FormatEtc = format;
        info->Medium = medium;
        if (!release && medium.Tymed == TYMED_ISTREAM) {
            // A stream the caller keeps is copied into a file of our own, so
            // the entry outlives the caller's stream.
            const QString fileName = CreateTempFileName(GetTmpDir(), QStringLiteral("DOS"));
            if (!OxTryWriteWholeFile(fileName, medium.Data, TOxFileAccess::OwnerOnly)) {
                QFile::remove(fileName);
                return STG_E_INSUFFICIENTMEMORY;
            }
            info->TempFileName = fileName;
        } else if (!release && medium.Tymed != TYMED_NULL && medium.Tymed != TYMED_HGLOBAL
            && medium.Tymed != TYMED_FILE) {
            // Null, memory and file media were taken over by the assignment above; any other type
            // that the caller keeps is refused.
            return STG_E_INVALIDPARAMETER;
        }
        info->Medium.Data.detach();
        info->Owned = true;
        FFormats.append(info.release());
        // Called once the entry is in the list, so the listener can already read it.
        if (OnDataChanged)
            OnDataChanged(this, format.Format);
        return S_OK;
    } catch (...) {
        return STG_E_INVALIDPARAMETER;
    }
}

bool TOxDataObject::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

// Entries that share a MIME type are listed once, in the order they were set. An entry whose
// format has no MIME type is missing here, though GetData still finds it.
QStringList TOxDataObject::formats() const
{
    QStringList types;
    for (const TOxFormatInfo* info : FFormats) {
        const QString type = ClipboardFormatToMimeType(info->FormatEtc.Format);
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    }
    return types;
}

QVariant TOxDataObject::retrieveData(const QString& mimeType, QMetaType type) const
{
    Q_UNUSED(type);
    const quint16 id = MimeTypeToClipboardFormat(mimeType);
    if (id == 0)
        return {};
    TOxFormatEtc format;
    format.Format = id;
    // File media are not asked for, because the answer is taken from the medium's bytes.
    format.Tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
    TOxStgMedium medium;
    // GetData may render and store a medium, so it cannot be const, while this Qt override must
    // be.
    if (const_cast<TOxDataObject*>(this)->GetData(format, medium) != S_OK)
        return {};
    QByteArray bytes = medium.Data;
    // Other programs take text without the terminating zero.
    if (mimeType.startsWith(QLatin1String("text/")) && id != CF_UNICODETEXT) {
        // UTF-16 is kept out of this cut because it has zero bytes inside its characters: "A" is
        // 41 00 and would lose its second half.
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
    }
    return bytes;
}

// FPosition is the index of the entry last returned, and -1 stands before the first. With three
// entries, three calls succeed and the fourth gives S_FALSE. Entries are handed out singly, so any
// count but 1 is refused.
HRESULT TOxEnumFormat::Next(int count, TOxFormatEtc& format, int* fetched)
{
    if (fetched)
        *fetched = 0;
    if (!FDataObject || count != 1 || FPosition >= FDataObject->FormatCount() - 1)
        return S_FALSE;
    ++FPosition;
    format = FDataObject->FormatAt(FPosition);
    if (fetched)
        *fetched = 1;
    return S_OK;
}

// The move is relative and may go backwards. From -1 with three entries, Skip(2) lands on 1, and
// Next then returns entry 2. A target outside -1 to the last entry leaves the position as it was.
HRESULT TOxEnumFormat::Skip(int count)
{
    const int position = FPosition + count;
    if (!FDataObject || position >= FDataObject->FormatCount() || position < -1)
        return S_FALSE;
    FPosition = position;
    return S_OK;
}

HRESULT TOxEnumFormat::Reset()
{
    FPosition = -1;
    return S_OK;
}

bool DataObjectHasFormat(const QMimeData* data, quint16 format)
{
    if (!data)
        return false;
    // Own objects are searched by id, which also finds formats that have no MIME type. Nothing is
    // rendered by this search.
    if (const auto* own = qobject_cast<const TOxDataObject*>(data)) {
        TOxEnumFormat enumerator(own);
        TOxFormatEtc entry;
        while (enumerator.Next(1, entry) == S_OK)
            if (entry.Format == format)
                return true;
        return false;
    }
    const QString type = ClipboardFormatToMimeType(format);
    return !type.isEmpty() && data->hasFormat(type);
}

HRESULT GetDataObjectData(const QMimeData* data, const TOxFormatEtc& format, bool cutAtZero, QByteArray& bytes)
{
    if (!data)
        return STG_E_INVALIDPARAMETER;
    TOxFormatEtc request = format;
    // No medium type means either of the two that are held as bytes. A request for TYMED_FILE
    // alone has nothing left after the mask and is refused.
    if (request.Tymed == 0)
        request.Tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
    request.Tymed &= TYMED_HGLOBAL | TYMED_ISTREAM;
    if (request.Tymed == 0)
        return DV_E_TYMED;
    if (const auto* own = qobject_cast<const TOxDataObject*>(data)) {
        TOxStgMedium medium;
        const HRESULT result = const_cast<TOxDataObject*>(own)->GetData(request, medium);
        if (result != S_OK)
            return result;
        bytes = medium.Data;
    } else {
        // Another program's data knows only MIME types, so the aspect, index and medium type of
        // the request play no part here.
        const QString type = ClipboardFormatToMimeType(format.Format);
        if (type.isEmpty() || !data->hasFormat(type))
            return DV_E_FORMATETC;
        bytes = data->data(type);
    }
    // This looks for a single zero byte and so does not suit UTF-16; GetDataObjectWideText passes
    // false and cuts by whole units itself.
    if (cutAtZero && !bytes.isEmpty()) {
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
    }
    return S_OK;
}

HRESULT GetDataObjectWideText(const QMimeData* data, const TOxFormatEtc& format, bool cutAtZero, QString& text)
{
    QByteArray bytes;
    const HRESULT result = GetDataObjectData(data, format, false, bytes);
    if (result != S_OK)
        return result;
    text.clear();
    for (int i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to quint8 prevent sign extension where char is signed: bytes E4 00 must give
        // 00E4, not FFE4.
        const QChar unit(quint16(quint8(bytes.at(i)) | (quint8(bytes.at(i + 1)) << 8)));
        if (cutAtZero && unit.unicode() == 0)
            break;
        text.append(unit);
    }
    return S_OK;
}

HRESULT GetDataObjectFileList(const QMimeData* data, QStringList& files)
{
    if (!data)
        return STG_E_INVALIDPARAMETER;
    if (!data->hasUrls())
        return DV_E_FORMATETC;
    // Addresses that are not local files are passed over, so S_OK can come with nothing added to
    // the list.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return S_OK;
}

static HRESULT ReadDescriptorNames(const QMimeData* data, bool wide, QStringList& names)
{
    TOxFormatEtc format;
    format.Format = GetClipboardFormatId(wide ? CFSTR_FILEDESCRIPTORW : CFSTR_FILEDESCRIPTOR);
    QByteArray block;
    const HRESULT result = GetDataObjectData(data, format, false, block);
    if (result != S_OK)
        return result;
    // A block that is present but too short is a bad medium, which tells it apart from a format
    // that is not offered.
    return OxParseFileGroupDescriptor(block, wide, names) ? S_OK : DV_E_STGMEDIUM;
}

// Differs from the W variant only in which form is read first. A failed first attempt adds no
// names, so the second one starts from the same list; its result is the one returned.
HRESULT GetFileGroupDescriptorNames(const QMimeData* data, QStringList& names)
{
    const HRESULT result = ReadDescriptorNames(data, false, names);
    return result == S_OK ? result : ReadDescriptorNames(data, true, names);
}

HRESULT GetFileGroupDescriptorNamesW(const QMimeData* data, QStringList& names)
{
    const HRESULT result = ReadDescriptorNames(data, true, names);
    return result == S_OK ? result : ReadDescriptorNames(data, false, names);
}

HRESULT GetPreferredDropEffect(const QMimeData* data, quint32& value)
{
    TOxFormatEtc format;
    format.Format = GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT);
    QByteArray bytes;
    const HRESULT result = GetDataObjectData(data, format, false, bytes);
    if (result != S_OK)
        return result;
    return OxDwordFromBytes(bytes, value) ? S_OK : DV_E_STGMEDIUM;
}

HRESULT SetDataObjectData(TOxDataObject* data, const TOxFormatEtc& format, const QByteArray& buffer)
{
    if (!data)
        return STG_E_INVALIDPARAMETER;
    // An unset medium type is taken as memory, and a format that rules memory out is refused. The
    // entry is then narrowed to memory so that it matches the medium stored with it.
    if (format.Tymed != 0 && (format.Tymed & TYMED_HGLOBAL) == 0)
        return DV_E_TYMED;
    TOxFormatEtc entry = format;
    entry.Tymed = TYMED_HGLOBAL;
    TOxStgMedium medium;
    medium.Tymed = TYMED_HGLOBAL;
    medium.Data = buffer;
    return data->SetData(entry, medium, true);
}

void SetDataObjectBuffer(TOxDataObject* data, quint16 format, const QByteArray& buffer)
{
    TOxFormatEtc entry;
    entry.Format = format;
    SetDataObjectData(data, entry, buffer);
}

void SetDataObjectItemRefs(TOxDataObject* data, const QList<TOxRQId>& relshipIds, quint16 relshipFormat,
    const QList<TOxRQId>& itemIds, const QList<quint16>& urlFormats)
{
    // The relationship ids and the item addresses do not depend on each other; either list may be
    // empty.
    if (!relshipIds.isEmpty() && relshipFormat != 0)
        SetDataObjectBuffer(data, relshipFormat, OxBuildCvItemsText(relshipIds));
    if (itemIds.isEmpty())
        return;
    QStringList urls;
    for (const TOxRQId& id : itemIds)
        urls.append(OxItemReferenceUrl(id));
    const QString text = urls.join(QLatin1Char(','));
    for (const quint16 format : urlFormats) {
        const bool wide = format == CF_UNICODETEXT || format == GetClipboardFormatId(CFSTR_INETURLW);
        SetDataObjectBuffer(data, format, wide ? OxWideTextBytes(text) : OxAnsiTextBytes(text));
    }
}

void SetDataObjectItemTypes(TOxDataObject* data, quint32 itemTypeSet)
{
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_CVITEMTYPES), OxDwordBytes(itemTypeSet));
}

QStringList OxWriteVirtualFiles(const QStringList& names, const QList<QByteArray>& contents)
{
    const QString folder = CreateTempFileName(GetTmpDir(), QStringLiteral("drag"));
    // The unique name becomes a folder, so the files keep their own names.
    QFile::remove(folder);
    QDir().mkpath(folder);
    // Set before the first file is written, so the contents are closed to other users from the
    // start.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QStringList paths;
    // Names and contents are matched by index; a name without contents gets an empty file, as
    // value gives an empty array past the end.
    for (int i = 0; i < names.size(); ++i) {
        QString name = MakeValidFileName(names.at(i));
        QString path = folder + QLatin1Char('/') + name;
        // Equal names are told apart by a number in front: three files "a.url" become "a.url",
        // "2_a.url" and "3_a.url".
        for (int n = 2; QFile::exists(path); ++n)
            path = folder + QLatin1Char('/') + QString::number(n) + QLatin1Char('_') + name;
        // A file that could not be written whole is not offered.
        if (!OxTryWriteWholeFile(path, contents.value(i)))
            continue;
        paths.append(path);
    }
    return paths;
}

void SetDataObjectUrlShortcut(TOxDataObject* data, const QString& url, const QString& title)
{
    const QString name = OxShortcutFileName(title);
    SetDataObjectBuffer(
        data, GetClipboardFormatId(CFSTR_FILEDESCRIPTORW), OxBuildFileGroupDescriptor({ name }, true, 0x08008000));
    SetDataObjectBuffer(
        data, GetClipboardFormatId(CFSTR_FILEDESCRIPTOR), OxBuildFileGroupDescriptor({ name }, false, 0x00008000));
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_FILECONTENTS), OxInternetShortcutBytes(url));
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_INETURLW), OxWideTextBytes(url));
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_INETURL), OxAnsiTextBytes(url));
    SetDataObjectBuffer(data, CF_UNICODETEXT, OxWideTextBytes(url));
    SetDataObjectBuffer(data, CF_TEXT, OxAnsiTextBytes(url));
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT), OxDwordBytes(DROPEFFECT_LINK));
    // The file itself only when a reader asks for the file list.
    TOxFormatEtc files;
    files.Format = CF_HDROP;
    data->SetData(files, TOxStgMedium(), true);
    // Entries added earlier with an empty medium still need their own handler, so it is kept
    // inside the new one.
    const auto previous = data->GetOnRenderFormat();
    // Captures by value, because the handler runs when a reader asks, long after this function has
    // returned.
    data->SetOnRenderFormat([previous, name, url](TOxDataObject* sender, const TOxFormatEtc& format,
                                TOxStgMedium& medium, bool& release) -> HRESULT {
        if (format.Format != CF_HDROP)
            return previous ? previous(sender, format, medium, release) : DV_E_FORMATETC;
        const QStringList paths = OxWriteVirtualFiles({ name }, { OxInternetShortcutBytes(url) });
        QByteArray list;
        // CF_HDROP travels as "text/uri-list", so the list is one encoded file address per line,
        // each ended by CRLF.
        for (const QString& path : paths)
            list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        medium.Tymed = TYMED_HGLOBAL;
        medium.Data = list;
        return S_OK;
    });
}

HRESULT CreateDataObjectForBuffer(
    quint16 format, quint32 aspect, const QByteArray& buffer, quint32 tymed, TOxDataObject*& data)
{
    data = nullptr;
    // Exactly one of the two types must be given; both bits together are refused as well.
    if (tymed != TYMED_HGLOBAL && tymed != TYMED_ISTREAM)
        return STG_E_INVALIDPARAMETER;
    auto object = std::make_unique<TOxDataObject>();
    TOxFormatEtc entry;
    entry.Format = format;
    entry.Aspect = aspect;
    entry.Tymed = tymed;
    TOxStgMedium medium;
    medium.Tymed = tymed;
    medium.Data = buffer;
    const HRESULT result = object->SetData(entry, medium, true);
    // The caller owns the object on success; otherwise it is deleted here and data stays null.
    if (result == S_OK)
        data = object.release();
    return result;
}

void SetDataObjectNavNodes(TOxDataObject* data, const QList<TOxDraggedNode>& nodes)
{
    if (!data || nodes.isEmpty())
        return;
    QList<TOxRQId> relships;
    QList<TOxRQId> items;
    QList<quint8> types;
    QStringList names;
    QList<QByteArray> contents;
    // The lists are filled in step, so index i means the same node in names and contents. That is
    // how a reader matches file contents to the name in descriptor i.
    for (const TOxDraggedNode& node : nodes) {
        relships.append(node.RelshipId);
        items.append(node.ItemId);
        types.append(node.ItemType);
        names.append(OxShortcutFileName(node.Caption));
        contents.append(OxInternetShortcutBytes(OxItemReferenceUrl(node.ItemId)));
    }
    SetDataObjectItemRefs(data, relships, GetClipboardFormatId(CFSTR_CVITEMS), items,
        { CF_TEXT, CF_UNICODETEXT, GetClipboardFormatId(CFSTR_INETURL), GetClipboardFormatId(CFSTR_INETURLW) });
    SetDataObjectItemTypes(data, OxItemTypeSet(types));
    const quint16 descriptorA = GetClipboardFormatId(CFSTR_FILEDESCRIPTOR);
    const quint16 descriptorW = GetClipboardFormatId(CFSTR_FILEDESCRIPTORW);
    const quint16 fileContents = GetClipboardFormatId(CFSTR_FILECONTENTS);
    // These entries get an empty medium, which makes GetData call the handler below; the blocks
    // and files are built only when somebody reads them.
    for (const quint16 format : { descriptorA, descriptorW, fileContents, CF_HDROP }) {
        TOxFormatEtc entry;
        entry.Format = format;
        data->SetData(entry, TOxStgMedium(), true);
    }
    const auto previous = data->GetOnRenderFormat();
    data->SetOnRenderFormat([=](TOxDataObject* sender, const TOxFormatEtc& format, TOxStgMedium& medium,
                                bool& release) -> HRESULT {
        // The answers built here are memory blocks, so a request that does not accept memory is
        // turned down before anything is built.
        if ((format.Tymed & TYMED_HGLOBAL) == 0)
            return DV_E_FORMATETC;
        medium.Tymed = TYMED_HGLOBAL;
        if (format.Format == descriptorA || format.Format == descriptorW) {
            medium.Data = OxBuildFileGroupDescriptor(names, format.Format == descriptorW);
        } else if (format.Format == fileContents) {
            // A negative index, meaning no particular file, gives the first one. With three nodes,
            // indexes 0 to 2 are served and 3 gives DV_E_LINDEX.
            const int index = qMax(format.Index, 0);
            if (index >= contents.size())
                return DV_E_LINDEX;
            medium.Data = contents.at(index);
        } else if (format.Format == CF_HDROP) {
            QByteArray list;
            // Each rendering writes a fresh set of files into a folder of its own and lists only
            // those that could be written.
            for (const QString& path : OxWriteVirtualFiles(names, contents))
                list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
            medium.Data = list;
        } else {
            return previous ? previous(sender, format, medium, release) : DV_E_FORMATETC;
        }
        return S_OK;
    });
}
#include "moc_OxUDataObject.cpp"
