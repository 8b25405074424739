// Items dragged out of the trees and items made from dropped or pasted
// outside data.
#include "OxUMainCmdHDrops.h"

#include "OxDataModule.h"
#include "OxHTMLUtils.h"
#include "OxLocalize.h"
#include "OxUClipFormats.h"
#include "OxUCmdHooks.h"
#include "OxUCvAccessControlExtn.h"
#include "OxUCvAssociation.h"
#include "OxUCvEmailItem.h"
#include "OxUCvItem.h"
#include "OxUCvItemCollections.h"
#include "OxUCvRelationship.h"
#include "OxUCvRepository.h"
#include "OxUDataObject.h"
#include "OxUEmailFromMessage.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMSOutlook.h"
#include "OxUMainCmdH.h"
#include "OxUMainCmdHPaste.h"
#include "OxUNoteFromText.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"
#include "OxUToolsText.h"
#include "OxUWorkingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>
#include <QtEndian>

namespace {

// The three flag bits say which of a descriptor's times count; DescriptorTimes tests them one by
// one, and a time whose bit is clear keeps its default.
constexpr quint32 OxDescriptorCreateTime = 8;
constexpr quint32 OxDescriptorAccessTime = 16;
constexpr quint32 OxDescriptorWriteTime = 32;

quint16 Id(const QString& name)
{
    return GetClipboardFormatId(name);
}

// A foreign drag's "text/uri-list" of addresses (no local file first).
QString ForeignAddress(const QMimeData* data)
{
    // Our own data object is left out, so its formats are read by their clipboard ids instead.
    // Only the first address counts: if it is a local file or relative, the result is empty even
    // when web addresses follow it.
    if (!data || qobject_cast<const TOxDataObject*>(data) || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || urls.first().isLocalFile() || urls.first().isRelative())
        return {};
    return urls.first().toString();
}

// A text that is only a web address, as copied from a browser's address bar
// ("www." taken as http); empty for any other text.
QString BareWebAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QRegularExpression(QStringLiteral("\\s"))))
        return {};
    const QString address = trimmed.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
        ? QStringLiteral("http://") + trimmed
        : trimmed;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test refuses forms such as "http:" with nothing behind it, and the scheme list
    // keeps addresses like "mailto:" or "file:" from becoming web documents.
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")))
        return {};
    return address;
}

// The first picture type another program offers.
QString ForeignImageType(const QMimeData* data)
{
    if (!data || qobject_cast<const TOxDataObject*>(data))
        return {};
    for (const QString& type : data->formats())
        if (type.startsWith(QLatin1String("image/")))
            return type;
    return {};
}

// For CF_BITMAP the answer is also true when another program merely offers an "image/..." type. A
// true result therefore does not prove that ReadBytes can fetch CF_BITMAP; the picture branch of
// DoDropPasteData asks DataObjectHasFormat again before it chooses how to read.
bool HasFormat(const QMimeData* data, quint16 format)
{
    if (DataObjectHasFormat(data, format))
        return true;
    if (format == CF_BITMAP)
        return !ForeignImageType(data).isEmpty();
    return false;
}

// "[DoDropPasteData] <message>" for a format that could not be read.
void ReportReadError(const QString& prefix, HRESULT result)
{
    // The cast to quint32 makes a negative HRESULT print as its usual eight hex digits:
    // -2147467259 shows as 0x80004005, not as a signed number.
    OxMessageDlg(prefix + QLatin1Char(' ')
            + QStringLiteral("The data cannot be read (0x%1).").arg(quint32(result), 8, 16, QLatin1Char('0')),
        mtError, mbOK);
}

// Bytes of a format; false (reported) when it cannot be read.
bool ReadBytes(const QMimeData* data, quint16 format, bool cutAtZero, QByteArray& bytes, qint32 index = -1)
{
    // Either a memory block or a stream is accepted from the source. Callers pass cutAtZero for
    // single-byte text such as HTML, RTF and CF_TEXT; it must stay false for wide text and binary
    // data, where zero bytes are part of the content. Any result other than S_OK counts as failure
    // and has already been reported to the user when false comes back, so callers just leave.
    TOxFormatEtc request;
    request.Format = format;
    request.Index = index;
    request.Tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
    const HRESULT result = GetDataObjectData(data, request, cutAtZero, bytes);
    if (result == S_OK)
        return true;
    ReportReadError(QStringLiteral("DoDropPasteData"), result);
    return false;
}

// Our own data object: the source learns the files were taken as copies.
void SetPerformedCopy(const QMimeData* data)
{
    // Drop code receives the data as const, yet the outcome has to be written back into the object
    // the drag source still holds, hence the const_cast. For another program's data the cast gives
    // null and nothing is written.
    auto* own = const_cast<TOxDataObject*>(qobject_cast<const TOxDataObject*>(data));
    if (!own)
        return;
    SetDataObjectBuffer(own, Id(CFSTR_PERFORMEDDROPEFFECT), OxDwordBytes(DROPEFFECT_COPY));
    SetDataObjectBuffer(own, Id(CFSTR_PASTESUCCEEDED), OxDwordBytes(DROPEFFECT_COPY));
}

std::unique_ptr<TOxCmdHUndoData> CreatedUndoData(const TOxRQId& destination, const TOxRQIdList& created)
{
    // Null stands for "nothing to undo". Callers pass it on, and DoDropPasteData also takes it as
    // the sign that no copy was performed.
    if (created.GetCount() == 0)
        return nullptr;
    auto undoData = std::make_unique<TOxCmdHUndoData>();
    undoData->RQId = destination;
    undoData->RQIds = std::make_unique<TOxRQIdList>();
    // The undo data gets a list of its own because the one passed in is a local of the caller and
    // ends with it.
    for (int i = 0; i < created.GetCount(); ++i)
        undoData->RQIds->Add(*created.GetItem(i));
    undoData->PasteKind = OxPasteKindFromOutside;
    undoData->Kind = 0;
    return undoData;
}

// A descriptor's flags and times (FILETIME: 100 ns since 1601, UTC).
TOxDroppedFileTimes DescriptorTimes(const QByteArray& block, bool wide, int index)
{
    TOxDroppedFileTimes times;
    const TOxDateTime now = NowUtc();
    // All three times start as the present moment, so a block too short for the record, or a
    // record with no time flags, still gives usable values.
    times.Created = times.LastAccessed = times.LastModified = now;
    const int size = wide ? OxFileDescriptorSizeW : OxFileDescriptorSizeA;
    // The block opens with a 4-byte count, followed by records of one fixed size, so record 2
    // starts at 4 + 2 * size. The wide and ANSI records differ in size, which is why the caller
    // must say which kind it read.
    const qsizetype at = 4 + qsizetype(index) * size;
    // The whole record must lie inside the block before any field is read; the lambdas below do no
    // checks of their own.
    if (at + size > block.size())
        return times;
    const auto dword = [&](qsizetype offset) { return qFromLittleEndian<quint32>(block.constData() + at + offset); };
    // The two 32-bit halves, low one first, form a count of 100 ns ticks, and 864000000000 of them
    // make a day. For 1970-01-01 that is 134774 days since 1601, and 134774 - 109205 gives 25569,
    // the day number counted from 1899-12-30.
    const auto fileTime = [&](qsizetype offset) {
        const quint64 ticks = quint64(dword(offset)) | (quint64(dword(offset + 4)) << 32);
        // Days from 1601-01-01 to 1899-12-30: 109205.
        return TOxDateTime(double(ticks) / 864000000000.0 - 109205.0);
    };
    const quint32 flags = dword(0);
    if (flags & OxDescriptorCreateTime)
        times.Created = fileTime(36);
    if (flags & OxDescriptorAccessTime)
        times.LastAccessed = fileTime(44);
    if (flags & OxDescriptorWriteTime)
        times.LastModified = fileTime(52);
    return times;
}

// A dropped message becomes the e-mail handler's item, with its header fields
// and attachments, when that handler makes them; else the least one.
TOxRQId NewEmailFromDroppedMessage(IOxDropItemCreators& creators, const std::shared_ptr<IOxCvItem>& parent,
    const QByteArray& message, const QString& fileName, const QStringList& fields)
{
    // The registered e-mail handler is used only if it also implements IOxEmailFromMessage;
    // otherwise the creators object makes the item from the raw bytes.
    auto* email = dynamic_cast<IOxEmailFromMessage*>(CmdHandler(chkEmail));
    if (!email)
        return creators.NewEmailFromMessage(parent, message, fileName, fields);
    static const QByteArray compoundFileMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The content decides the route, not the file name: bytes with the compound file signature go
    // to the message-file reader, anything else is read as EML text. The EML route does not take
    // the extra fields.
    if (!message.startsWith(compoundFileMagic))
        return email->NewEmailFromEmlBytes(parent, fileName, message);
    // The message-file reader reads files: the bytes go to a private
    // temporary file for the while.
    const QString path = CreateUniqueTempFile(GetTmpDir(), QStringLiteral("Drop"), QStringLiteral(".msg"));
    // The guard is set before the file is opened, so the temporary file also goes when writing
    // throws. As it is declared before the QFile, it runs after that object has been destroyed and
    // its handle closed.
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
    QFile file(path);
    // A short write counts as a failure, and the flush brings out errors that buffering would
    // hide, such as a full disk. Without these checks the reader could be handed a truncated
    // message.
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size() || !file.flush())
        throw Exception(QStringLiteral("Could not write the dropped message to \"%1\"").arg(path));
    // Closed before the handler opens the same file by its path.
    file.close();
    return email->NewEmailFromMsgFile(parent, fileName, path, fields);
}

} // namespace

// Splits a name given by the drag source into folders and a file name: "Mail\Inbox\Hi.msg" gives
// the folders Mail and Inbox and the leaf Hi.msg. Both outputs are cleared first, but folders may
// already be filled when a bad leaf makes the result false, so callers must use them only after
// true.
bool OxSplitVirtualFileName(const QString& name, QStringList& folders, QString& leaf)
{
    folders.clear();
    leaf.clear();
    if (name.trimmed().isEmpty())
        return false;
    for (const QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    // Names must be relative to the drop destination, so a leading separator or a drive such as
    // "C:" refuses the whole name.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return false;
    // One separator holds for the whole name, and a backslash wins. In "a/b\c" the parts are "a/b"
    // and "c", and the slash left in the first part is for MakeValidFileName to deal with.
    const QChar separator = name.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    const QStringList parts = name.split(separator);
    // Checked on the raw parts, before any cleaning, so that a step to the same or the parent
    // folder refuses the name instead of being turned into an odd folder.
    for (const QString& part : parts)
        if (part.trimmed() == QLatin1String(".") || part.trimmed() == QLatin1String(".."))
            return false;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        // Parts that come out empty are dropped, so a doubled separator does not lead to a
        // nameless folder.
        const QString folder = MakeValidFileName(parts.at(i)).trimmed();
        if (!folder.isEmpty())
            folders << folder;
    }
    leaf = MakeValidFileName(parts.last()).trimmed();
    return !leaf.isEmpty();
}

// Wraps a fragment into a full document by adding just the tags it lacks. "Hi" becomes
// "<html><head></head><body>Hi</body></html>" before the character set is put in.
QString OxSelectionHtmlDocument(const QString& selection)
{
    QString html = selection;
    // The name must be followed by white space or ">", otherwise "<header>" would pass for
    // "<head>" and the head would never be added.
    const auto has = [&html](const char* tag) {
        return html.contains(QRegularExpression(
            QStringLiteral("<%1[\\s>]").arg(QLatin1String(tag)), QRegularExpression::CaseInsensitiveOption));
    };
    // The order matters: the body tags go on first so that the html tags added next enclose them,
    // and the head comes last because it is inserted after the html start tag, which exists by
    // then.
    if (!has("body"))
        html.prepend(QStringLiteral("<body>"));
    if (!has("/body"))
        html.append(QStringLiteral("</body>"));
    if (!has("html"))
        html.prepend(QStringLiteral("<html>"));
    if (!has("/html"))
        html.append(QStringLiteral("</html>"));
    if (!has("head")) {
        const qsizetype tag = html.indexOf(
            QRegularExpression(QStringLiteral("<html[\\s>]"), QRegularExpression::CaseInsensitiveOption));
        // The search for ">" begins at the html tag, so attributes are stepped over: the head goes
        // behind all of <html lang="en">.
        const qsizetype close = html.indexOf(QLatin1Char('>'), tag);
        if (close >= 0)
            html.insert(close + 1, QStringLiteral("<head></head>"));
    }
    return SetHtmlCharsetMeta(html, QStringLiteral("utf-8"));
}

QString OxTitleFromShortcutName(const QString& name)
{
    // Everything from the first ".url" on is cut, in upper or lower case: "News.URL" gives "News".
    // A name without it is used whole.
    const qsizetype at = name.indexOf(QLatin1String(".url"), 0, Qt::CaseInsensitive);
    return MakeValidFileName(at >= 0 ? name.left(at) : name);
}

// ---- Formats ----

bool TOxMainCmdH::IsAcceptedDropFormat(quint16 format)
{
    // Most of these ids are looked up by name at run time, so the list is built once, on the first
    // call. Zero is refused separately, so a format without an id cannot match by accident.
    static const QList<quint16> accepted = { Id(CFSTR_CVITEMS), Id(CFSTR_HTML), Id(CFSTR_INETURLW), Id(CFSTR_INETURL),
        CF_BITMAP, CF_HDROP, Id(CFSTR_FILEDESCRIPTOR), Id(CFSTR_FILEDESCRIPTORW), Id(CFSTR_RFC822), Id(CFSTR_RTF),
        CF_UNICODETEXT, CF_TEXT };
    return format != 0 && accepted.contains(format);
}

bool TOxMainCmdH::HasAcceptedDropFormat(const QMimeData* data)
{
    if (!data)
        return false;
    for (const quint16 format : OxMimeDataFormats(data))
        if (IsAcceptedDropFormat(format))
            return true;
    // Pictures from other programs may come only as an "image/..." type that has no clipboard id
    // in the list, so they are looked for separately.
    return !ForeignImageType(data).isEmpty();
}

quint8 TOxMainCmdH::DropEffectToPasteMode(quint32 effect)
{
    // The effect is compared as a single value, not as a bit mask: a combination such as copy and
    // move together falls to the default and becomes a copy.
    switch (effect) {
    case DROPEFFECT_MOVE:
        return OxPasteKindMove;
    case DROPEFFECT_LINK:
        return OxPasteKindLink;
    default:
        return OxPasteKindCopy;
    }
}

void TOxMainCmdH::FillDragDataObject(TOxDataObject* data, const QList<TOxNavNode*>& nodes)
{
    QList<TOxDraggedNode> dragged;
    for (const TOxNavNode* node : nodes) {
        TOxDraggedNode entry;
        entry.RelshipId = node->RelshipId;
        entry.ItemId = node->ItemId;
        entry.Caption = node->Caption;
        // Types outside 0 to 31 are stored as 0, so -1 or 32 does not reach the quint8 cast.
        entry.ItemType = node->ItemType >= 0 && node->ItemType < 32 ? quint8(node->ItemType) : 0;
        dragged << entry;
    }
    SetDataObjectNavNodes(data, dragged);
}

// ---- Creators ----

void TOxMainCmdH::SetDropCreators(std::shared_ptr<IOxDropItemCreators> creators)
{
    // A creators object set here takes precedence over the factory. Setting null makes
    // DropCreators choose again at its next call.
    FDropCreators = std::move(creators);
}

std::function<std::shared_ptr<IOxDropItemCreators>()>& OxDropCreatorsFactory()
{
    // A static inside the function is built on first use, so the factory can be assigned even
    // while other files' globals are being initialised.
    static std::function<std::shared_ptr<IOxDropItemCreators>()> factory;
    return factory;
}

IOxDropItemCreators& TOxMainCmdH::DropCreators()
{
    // The choice is made once and kept: first an object that was set, then the factory's, then the
    // least creators if there is no factory or it returned null. A factory assigned after the
    // first call has no effect until SetDropCreators clears the kept object.
    if (!FDropCreators && OxDropCreatorsFactory())
        FDropCreators = OxDropCreatorsFactory()();
    if (!FDropCreators)
        FDropCreators = std::make_shared<TOxLeastDropCreators>();
    return *FDropCreators;
}

std::shared_ptr<IOxCvItem> TOxMainCmdH::DropDestination(QObject* treeView, TOxNavNode* node)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    // Without a node the drop lands on the root item of the tree shown in the view. A view with no
    // tree record gives the null id and so no destination.
    const TOxRQId id = node ? node->ItemId : rec ? rec->RootItemId : NullRQId;
    if (id.EntityId.isEmpty())
        return nullptr;
    auto item = FindItem(id);
    return item ? RootIfRepositoryItem(item) : nullptr;
}

TOxRQId TOxMainCmdH::RunDropCreator(
    QObject* treeView, TOxNavNode* node, const std::function<TOxRQId(const std::shared_ptr<IOxCvItem>& parent)>& create)
{
    // The destination is looked up afresh for each creator. If there is none, create is not called
    // and NullRQId comes back, which callers treat as "nothing made".
    auto parent = DropDestination(treeView, node);
    return parent ? create(parent) : NullRQId;
}

// New items made outside the paste routine show under the node as a paste
// shows its items (a collapsed node that never showed its children gets
// only its expand button).
void TOxMainCmdH::ShowCreatedInTree(
    QObject* treeView, TOxNavNode* node, const TOxRQId& destinationId, const TOxRQIdList& created)
{
    TOxNavTreeRec* rec = NavTreeRecOfView(treeView);
    if (!rec || !rec->TreeModel)
        return;
    for (int i = 0; i < created.GetCount(); ++i) {
        // The ids in created are looked up as relationships, not items. Entries that do not start
        // at the destination item are skipped, because the path built below is right only for
        // direct children of the node.
        auto relationship = FindRelship(*created.GetItem(i));
        if (!relationship || !(relationship->GetFromItemRQId() == destinationId))
            continue;
        QList<TOxRQId> path = OxNavNodePath(node);
        path << relationship->GetRQId();
        rec->TreeModel->EnsureNavNodePath(path, false);
    }
}

TOxCmdHUndoData* TOxMainCmdH::ImportDroppedFiles(QObject* treeView, TOxNavNode* node, const QStringList& given)
{
    auto parent = DropDestination(treeView, node);
    if (!parent || given.isEmpty())
        return nullptr;
    // Message files become e-mail items, as their dragged bytes do; the rest
    // are imported as files.
    TOxRQIdList created;
    QStringList files;
    auto* email = dynamic_cast<IOxEmailFromMessage*>(CmdHandler(chkEmail));
    for (const QString& path : given) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        // Without a capable e-mail handler, .eml and .msg files are imported as plain files like
        // the rest.
        if (!email || (suffix != QLatin1String("eml") && suffix != QLatin1String("msg"))) {
            files << path;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Could not read the dropped message \"%1\"").arg(path));
        const QByteArray message = file.readAll();
        file.close();
        const TOxRQId made = NewEmailFromDroppedMessage(DropCreators(), parent, message, path, {});
        if (made.EntityId.isEmpty())
            continue;
        created.Add(made);
        // A saved message's file name is often a number: the message is
        // known by its subject.
        if (auto relationship = FindRelship(made)) {
            const std::shared_ptr<IOxCvItem> item = FindItem(relationship->GetToItemRQId());
            auto* email = dynamic_cast<IOxCvEmailItem*>(item.get());
            const QString subject = email ? MakeValidFileName(email->GetSubject()).trimmed() : QString();
            if (!subject.isEmpty())
                relationship->SetCaption(MakeChildCaptionUnique(*parent, subject, OxNatureHolding, item.get()));
        }
    }
    if (files.isEmpty()) {
        // Only messages were dropped, so the question about reference or content is not asked and
        // the method finishes here.
        CommitMainUpdates();
        ShowCreatedInTree(treeView, node, parent->GetRQId(), created);
        return CreatedUndoData(parent->GetRQId(), created).release();
    }
    TOxRefOrContentChoice choice;
    if (OnShowRefOrContentDialog ? !OnShowRefOrContentDialog(choice) : !DropCreators().AskRefOrContent(parent, choice))
        return nullptr;
    // A template chosen in the dialog holds while the import runs.
    TemplateItemId = choice.TemplateItemRQId;
    // The guard clears the template on every way out, including an exception from the import, so
    // it cannot leak into items created later.
    const auto clearTemplate = qScopeGuard([this] { TemplateItemId = NullRQId; });
    // The import receives the same list that already holds the messages' relationships, so one
    // undo entry covers both kinds.
    DropCreators().ImportFiles(parent, files, choice.Mode == 1, created);
    ShowCreatedInTree(treeView, node, parent->GetRQId(), created);
    return CreatedUndoData(parent->GetRQId(), created).release();
}

// ---- The drop itself ----

QString OxForeignWebAddress(const QMimeData* data)
{
    // The address list is tried first; text is the fallback, and it counts only if it is nothing
    // but an address.
    if (const QString address = ForeignAddress(data); !address.isEmpty())
        return address;
    return data && data->hasText() ? BareWebAddress(data->text()) : QString();
}

// Turns dropped or pasted data into items under node. A source often offers one thing in several
// formats, so the tests run from the most specific to the plainest, and the first branch that
// matches decides and returns, even if it creates nothing. Moving a branch changes what a drop
// becomes. The returned undo data belongs to the caller; null means that nothing can be undone: no
// access, no usable format, a read error or no item made.
TOxCmdHUndoData* TOxMainCmdH::DoDropPasteData(QObject* treeView, TOxNavNode* node, quint8 mode,
    const QList<TOxNavNode*>* draggedNodes, QObject* sourceTree, const QMimeData* data)
{
    if (!CheckNavNodeAccess(treeView, node, OxAccessCreate, true))
        return nullptr;
    TOxWorkBusyCursor busy;
    if (!data)
        return nullptr;
    auto parent = DropDestination(treeView, node);
    const TOxRQId destinationId = parent ? parent->GetRQId() : NullRQId;
    TOxRQIdList created;
    // Collects an id unless it is NullRQId and tells whether something was made. Of the branches
    // below only the one for a message with a descriptor uses the answer, to decide on its
    // fallback.
    const auto made = [&](const TOxRQId& id) {
        if (!(id == NullRQId))
            created.Add(id);
        return !(id == NullRQId);
    };
    const auto result = [&]() {
        ShowCreatedInTree(treeView, node, destinationId, created);
        return CreatedUndoData(destinationId, created).release();
    };
    const quint16 rfc822 = Id(CFSTR_RFC822);
    IOxDropItemCreators& creators = DropCreators();

    if (HasFormat(data, Id(CFSTR_CVITEMS))) {
        QByteArray bytes;
        if (!ReadBytes(data, Id(CFSTR_CVITEMS), true, bytes))
            return nullptr;
        const QList<TOxRQId> ids = OxParseCvItemsText(bytes);
        QByteArray typeBytes;
        quint32 itemTypes = 0;
        TOxFormatEtc types;
        types.Format = Id(CFSTR_CVITEMTYPES);
        // The item types travel in a second format beside the ids. Without them the paste cannot
        // be told what it is handling, so the drop ends silently.
        if (ids.isEmpty() || GetDataObjectData(data, types, false, typeBytes) != S_OK
            || !OxDwordFromBytes(typeBytes, itemTypes))
            return nullptr;
        TOxRQIdList sources;
        for (const TOxRQId& id : ids)
            sources.Add(id);
        Q_UNUSED(draggedNodes);
        // Our own items go through the ordinary paste routine, which also returns the undo data;
        // the created list and the result lambda play no part here.
        return PasteToNavNode(treeView, node, mode, itemTypes, nullptr, sourceTree, sources);
    }
    // HTML is passed over when a message is offered too, so that a dragged mail becomes an e-mail
    // item and not a clipping of its text.
    if (HasFormat(data, Id(CFSTR_HTML)) && !HasFormat(data, rfc822)) {
        QByteArray bytes;
        if (!ReadBytes(data, Id(CFSTR_HTML), true, bytes))
            return nullptr;
        if (!bytes.isEmpty()) {
            // A browser names the page beside the HTML: the clipping's source.
            const QByteArray cfHtml = MakeCfHtml(bytes, OxMimeSourceUrl(data));
            made(
                RunDropCreator(treeView, node, [&](const auto& p) { return creators.NewClippingFromHtml(p, cfHtml); }));
        }
        return result();
    }
    const bool wideUrl = HasFormat(data, Id(CFSTR_INETURLW));
    const QString foreignAddress = ForeignAddress(data);
    // This stands before the file descriptor branch because a dragged link can also carry a
    // virtual ".url" file. Here that file merely supplies the title; further down it would become
    // a file item.
    if (wideUrl || HasFormat(data, Id(CFSTR_INETURL)) || !foreignAddress.isEmpty()) {
        QString url = foreignAddress;
        // A clipboard URL format replaces the address from the uri-list, and the wide form is
        // preferred over the ANSI one.
        if (wideUrl || HasFormat(data, Id(CFSTR_INETURL))) {
            QByteArray bytes;
            if (!ReadBytes(data, Id(wideUrl ? CFSTR_INETURLW : CFSTR_INETURL), false, bytes))
                return nullptr;
            url = wideUrl ? OxWideTextFromBytes(bytes) : OxAnsiTextFromBytes(bytes);
        }
        if (!url.isEmpty()) {
            QStringList names;
            GetFileGroupDescriptorNamesW(data, names);
            const QString title = names.isEmpty() ? QString() : OxTitleFromShortcutName(names.first());
            made(RunDropCreator(treeView, node, [&](const auto& p) { return creators.NewWebDocument(p, title, url); }));
        }
        return result();
    }
    if (HasFormat(data, CF_BITMAP)) {
        QByteArray bytes;
        QString extension = QStringLiteral("bmp");
        const QString foreign = ForeignImageType(data);
        // A real CF_BITMAP wins and keeps the extension bmp; the foreign type is used only in its
        // absence.
        if (!foreign.isEmpty() && !DataObjectHasFormat(data, CF_BITMAP)) {
            bytes = data->data(foreign);
            // The extension is taken from the type name: mid(6) skips "image/", then anything from
            // ";" or "+" on is cut. "image/svg+xml" gives svg, and "image/jpeg" gives jpeg, which
            // becomes jpg below.
            extension = foreign.mid(6).section(QLatin1Char(';'), 0, 0).section(QLatin1Char('+'), 0, 0);
            if (extension == QLatin1String("jpeg"))
                extension = QStringLiteral("jpg");
        } else if (!ReadBytes(data, CF_BITMAP, false, bytes)) {
            return nullptr;
        }
        if (!bytes.isEmpty())
            made(RunDropCreator(
                treeView, node, [&](const auto& p) { return creators.NewItemFromImage(p, bytes, extension); }));
        return result();
    }
    if (HasFormat(data, CF_HDROP)) {
        QStringList files;
        if (const HRESULT read = GetDataObjectFileList(data, files); read != S_OK) {
            ReportReadError(QStringLiteral("DoDropPasteData"), read);
            return nullptr;
        }
        TOxCmdHUndoData* undoData = ImportDroppedFiles(treeView, node, files);
        // The source is told of a copy only when something was really created.
        if (undoData)
            SetPerformedCopy(data);
        return undoData;
    }
    // If both descriptor forms are offered, the ANSI one is read. The wide flag must follow this
    // choice everywhere, since record size and name encoding depend on it.
    const bool descriptorA = HasFormat(data, Id(CFSTR_FILEDESCRIPTOR));
    if (descriptorA || HasFormat(data, Id(CFSTR_FILEDESCRIPTORW))) {
        QByteArray descriptor;
        if (!ReadBytes(data, Id(descriptorA ? CFSTR_FILEDESCRIPTOR : CFSTR_FILEDESCRIPTORW), false, descriptor))
            return nullptr;
        QStringList names;
        if (!OxParseFileGroupDescriptor(descriptor, !descriptorA, names) || names.isEmpty())
            return nullptr;
        std::unique_ptr<TOxCmdHUndoData> undoData;
        if (HasFormat(data, rfc822)) {
            QByteArray message;
            if (!ReadBytes(data, rfc822, false, message))
                return nullptr;
            // A message offered whole is created under the first descriptor name. Success fills
            // undoData and so skips the file contents below, which would create the same message
            // twice; if no item came out, the contents are tried instead.
            if (made(RunDropCreator(treeView, node, [&](const auto& p) {
                    return NewEmailFromDroppedMessage(creators, p, message, names.first(), {});
                })))
                undoData.reset(result());
        }
        if (!undoData && HasFormat(data, Id(CFSTR_FILECONTENTS)))
            undoData.reset(CreateItemsFromFileContents(treeView, node, data, !descriptorA, descriptor, names));
        if (undoData)
            SetPerformedCopy(data);
        return undoData.release();
    }
    // Reached only when there is no file descriptor, so the message has no file name to pass on.
    if (HasFormat(data, rfc822)) {
        QByteArray message;
        if (!ReadBytes(data, rfc822, false, message))
            return nullptr;
        if (!message.isEmpty())
            made(RunDropCreator(treeView, node,
                [&](const auto& p) { return NewEmailFromDroppedMessage(creators, p, message, QString(), {}); }));
        return result();
    }
    QString text;
    // RTF goes before plain text because it keeps the formatting. This branch returns by itself;
    // only the two plain text formats go on to the address test below.
    if (HasFormat(data, Id(CFSTR_RTF))) {
        QByteArray rtf;
        if (!ReadBytes(data, Id(CFSTR_RTF), true, rtf))
            return nullptr;
        if (!rtf.isEmpty())
            made(RunDropCreator(treeView, node, [&](const auto& p) { return creators.NewNoteFromRtf(p, rtf); }));
        return result();
    } else if (HasFormat(data, CF_UNICODETEXT)) {
        QByteArray bytes;
        // Not cut at zero: in UTF-16 the letter A is the bytes 41 00, so a cut would end the text
        // after its first byte.
        if (!ReadBytes(data, CF_UNICODETEXT, false, bytes))
            return nullptr;
        text = OxWideTextFromBytes(bytes);
    } else if (HasFormat(data, CF_TEXT)) {
        QByteArray bytes;
        if (!ReadBytes(data, CF_TEXT, true, bytes))
            return nullptr;
        text = OxAnsiTextFromBytes(bytes);
    } else {
        return nullptr;
    }
    if (const QString address = BareWebAddress(text); !address.isEmpty()) {
        // An address alone is a link to its page, not a note holding it.
        made(RunDropCreator(
            treeView, node, [&](const auto& p) { return creators.NewWebDocument(p, QString(), address); }));
    } else if (!text.isEmpty()) {
        // The notes handler's own note when it makes them, else the least one.
        auto* notes = dynamic_cast<IOxNoteFromText*>(CmdHandler(chkNotes));
        made(RunDropCreator(treeView, node, [&](const auto& p) {
            // The handler takes the destination's id, the fallback creator the item itself.
            return notes ? notes->NewNoteFromUnicodeText(p->GetRQId(), text) : creators.NewNoteFromText(p, text);
        }));
    }
    return result();
}

// ---- Virtual files ----

TOxCmdHUndoData* TOxMainCmdH::CreateItemsFromFileContents(QObject* treeView, TOxNavNode* node, const QMimeData* data,
    bool wide, const QByteArray& descriptor, const QStringList& names)
{
    // The flag is a member and may still be set from an earlier cancelled run, which would stop
    // this one at its first file.
    FDeleteCancelled = false;
    std::unique_ptr<TOxCmdHUndoData> undoData;
    // Without a dialog (progress null) the import runs plainly.
    const auto execute = [&](IOxDeleteProgress* progress) {
        auto destination = DropDestination(treeView, node);
        if (progress)
            progress->SetProgress(0, int(names.size()));
        if (!destination)
            return;
        // A mail program offers a table of the dragged messages as text.
        QStringList columns;
        QStringList rows;
        TOxFormatEtc textFormat;
        textFormat.Format = CF_TEXT;
        QByteArray table;
        // The table is optional, so a failed read is not reported and the items simply get no
        // fields. Row 0 holds the column names and row i + 1 belongs to file i.
        if (GetDataObjectData(data, textFormat, true, table) == S_OK) {
            rows = OxAnsiTextFromBytes(table).split(QRegularExpression(QStringLiteral("\r?\n")));
            columns = rows.value(0).split(QLatin1Char('\t'));
        }
        TOxRQIdList created;
        // Holds the item ids of folders created in this run, so that later names can tell them
        // from folders that were there before.
        QSet<QString> madeFolders;
        IOxDropItemCreators& creators = DropCreators();
        try {
            for (int i = 0; i < names.size(); ++i) {
                if (progress) {
                    progress->SetCaption(names.at(i));
                    progress->SetProgress(i + 1, int(names.size()));
                }
                if (FDeleteCancelled || (progress && progress->IsCancelled())) {
                    FDeleteCancelled = true;
                    return;
                }
                QStringList folders;
                QString leaf;
                // An unusable name is skipped, but i still counts it: the same index picks the
                // table row, the file contents and the descriptor record, so names must not be
                // removed from the list beforehand.
                if (!OxSplitVirtualFileName(names.at(i), folders, leaf))
                    continue;
                auto parent = destination;
                // A folder made for an earlier name holds this one: undoing
                // that folder takes it along, so it is not listed twice.
                bool folderMade = false;
                for (const QString& folder : std::as_const(folders)) {
                    // An existing child of that caption is reused, so files sharing a path end up
                    // in one folder.
                    if (auto existing = FindChildRelshipByCaption(parent, OxNaturesHolding, folder, false)) {
                        auto child = FindItem(existing->GetToItemRQId());
                        if (!child)
                            RaiseItemNotFound(existing->GetToItemRQId());
                        // Once true it stays true for the rest of the path. With "A\x.txt" and
                        // "A\y.txt", the first name creates A and lists it; the second finds A in
                        // madeFolders, so y.txt is not listed either.
                        folderMade = folderMade || madeFolders.contains(child->GetId());
                        parent = child;
                        continue;
                    }
                    std::shared_ptr<IOxCvItem> child;
                    std::shared_ptr<IOxCvRelationship> relationship;
                    CreateChildItemOfType(OxItemTypeFolder, parent, folder, child, relationship, OxNatureHolding);
                    // Only the topmost new folder is listed: for a new "A\B\x.txt" that is A,
                    // since B and the file lie inside it.
                    if (!folderMade)
                        created.Add(relationship->GetRQId());
                    folderMade = true;
                    madeFolders.insert(child->GetId());
                    parent = child;
                }
                QStringList fields;
                const QStringList values = rows.value(i + 1).split(QLatin1Char('\t'));
                // With the header "Size, Subject" and the row "12, Hi", split at tabs, the fields
                // are "Size=12" and "Subject=Hi". The test on rows.size() matters because a
                // missing row still splits into one empty value, which would give a false field.
                for (int c = 0; c < values.size() && rows.size() > i + 1; ++c)
                    fields << columns.value(c) + QLatin1Char('=') + values.at(c);
                // When header and row both end in a tab, the last pair is empty on both sides and
                // leaves a bare "=", removed here.
                if (!fields.isEmpty() && fields.last() == QLatin1String("="))
                    fields.removeLast();
                QByteArray content;
                TOxFormatEtc request;
                request.Format = Id(CFSTR_FILECONTENTS);
                // All virtual files share one format; the index says which file's contents are
                // wanted.
                request.Index = i;
                request.Tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
                // A file whose contents cannot be read is left out without a message, and the loop
                // goes on with the next name.
                if (GetDataObjectData(data, request, false, content) != S_OK)
                    continue;
                TOxRQId item;
                if (leaf.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive)) {
                    QString messageClass;
                    try {
                        // The extension alone is not trusted: the message class read from the
                        // content decides whether this becomes an e-mail or a task.
                        if (auto storage = TOxMsgStorage::OpenBytes(content))
                            messageClass = GetBaseMessageClass(ReadMsgMessageClass(*storage));
                    } catch (const std::exception&) {
                        // Not a message file: kept as a file item below.
                    }
                    if (messageClass.compare(QLatin1String("IPM.Note"), Qt::CaseInsensitive) == 0)
                        item = NewEmailFromDroppedMessage(creators, parent, content, leaf, fields);
                    else if (messageClass.compare(QLatin1String("IPM.Task"), Qt::CaseInsensitive) == 0)
                        item = creators.NewTaskFromMessage(parent, content, leaf, fields);
                }
                // Takes everything not turned into a message or task: other extensions, other
                // message classes, unreadable .msg files, and those for which the creator returned
                // NullRQId.
                if (item == NullRQId)
                    item = creators.NewFileItemNamed(parent, leaf, content, DescriptorTimes(descriptor, wide, i));
                if (!(item == NullRQId) && !folderMade)
                    created.Add(item);
            }
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
            return;
        }
        ShowCreatedInTree(treeView, node, destination->GetRQId(), created);
        undoData = CreatedUndoData(destination->GetRQId(), created);
    };
    if (OnExecuteWithProgress)
        OnExecuteWithProgress(
            GetLocalizedText(125, QStringLiteral("Creating Items")),
            [&execute](IOxDeleteProgress& progress) { execute(&progress); },
            [this](bool& allow) { ProgressCancel(allow); });
    else
        execute(nullptr);
    if (FDeleteCancelled)
        return nullptr;
    return undoData.release();
}

// ---- The association list ----

bool TOxMainCmdH::DoDropPasteDataToAssnList(const QMimeData* data, TOxCmdHUndoData*& undoData)
{
    // Cleared first, so it is null on every false return. After true the caller owns the object.
    undoData = nullptr;
    if (FCurAssnItem == NullRQId)
        return false;
    auto item = FindItem(FCurAssnItem);
    if (!item)
        RaiseItemNotFound(FCurAssnItem);
    // The association is added to the current item's own relationships, so write access to that
    // item is needed; the targets are not checked here.
    if (!ItemAccess(item, OxAccessWrite)) {
        QString caption;
        GetItemCaption(item, caption);
        ShowAccessDenied(caption);
        return false;
    }
    TOxWorkBusyCursor busy;
    if (!DataObjectHasFormat(data, Id(CFSTR_CVITEMS)))
        return false;
    TOxFormatEtc request;
    request.Format = Id(CFSTR_CVITEMS);
    QByteArray bytes;
    if (const HRESULT read = GetDataObjectData(data, request, true, bytes); read != S_OK) {
        ReportReadError(QStringLiteral("DoDropPasteDataToAssnList"), read);
        return false;
    }
    TOxRQIdList targets;
    for (const TOxRQId& id : OxParseCvItemsText(bytes))
        targets.Add(id);
    if (targets.GetCount() == 0)
        return false;
    auto holder = std::make_unique<TOxCmdHUndoData>();
    // On false the holder is freed by its unique_ptr and nothing reaches the caller.
    if (!CreateAssociations(FCurAssnRelship, targets, holder.get(), QString(), 0, OxAssnDirectionBoth, 0,
            GetLocalizedText(115, QStringLiteral("is related to"))))
        return false;
    undoData = holder.release();
    return true;
}

// Links the item behind sourceRelshipId to the item behind each target; all ids given are
// relationship ids. A relationship or item that cannot be found raises an error, while linking an
// item to itself shows a message and returns false. holder may be null when no undo is wanted.
bool TOxMainCmdH::CreateAssociations(const TOxRQId& sourceRelshipId, const TOxRQIdList& targets,
    TOxCmdHUndoData* holder, const QString& description, quint8 lineType, quint8 direction, qint32 strength,
    const QString& caption)
{
    auto source = FindRelship(sourceRelshipId);
    if (!source)
        RaiseRelshipNotFound(sourceRelshipId);
    auto item = FindItem(source->GetToItemRQId());
    if (!item)
        RaiseItemNotFound(source->GetToItemRQId());
    const auto refuse = [] {
        OxMessageDlg(
            GetLocalizedText(49, QStringLiteral("You may not create an association between an item and itself")),
            mtError, mbOK);
        return false;
    };
    // Catches the same relationship before anything is created.
    if (targets.IndexOf(sourceRelshipId) >= 0)
        return refuse();
    auto list = std::make_unique<TOxRQIdList>();
    try {
        for (int i = 0; i < targets.GetCount(); ++i) {
            auto target = FindRelship(*targets.GetItem(i));
            if (!target)
                RaiseRelshipNotFound(*targets.GetItem(i));
            // One item can be reached through several relationships, so equal items must be looked
            // for even when the relationship ids differ.
            if (target->GetToItemRQId() == item->GetRQId())
                return refuse();
            auto association = TOxCvAssociation::Create(item->GetAllReposContext(), item->GetInfoSvcs());
            association->SetLoaded(true);
            association->SetId(NewGUIDString());
            association->SetCaption(caption);
            item->GetChildRelationships().AddRelationship(association);
            association->SetCreatedTimestamp(NowUtc());
            association->SetStrength(strength);
            association->SetDirection(direction);
            association->SetLineType(lineType);
            association->SetDescription(description);
            // The association points at the target's item, not at the relationship through which
            // it was chosen.
            association->SetToItemRQId(target->GetToItemRQId());
            list->Add({ item->GetRepositoryId(), association->GetId() });
        }
    } catch (...) {
        // The caller's holder must not offer ids for undo after a failure, so its list is dropped
        // before the error goes on.
        if (holder)
            holder->RQIds.reset();
        throw;
    }
    if (holder) {
        holder->PasteKind = OxPasteKindFromOutside;
        // Kind is 1 for associations, whereas CreatedUndoData sets 0 for created items; RQId is
        // the source item that now holds the listed associations.
        holder->Kind = 1;
        holder->RQId = item->GetRQId();
        holder->RQIds = std::move(list);
    }
    return true;
}
