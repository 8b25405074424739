/*
 * Turns a compound file into an in-memory tree of streams and storages, writes such a tree back,
 * and decodes message properties from its nodes. Reading runs from a file or bytes through
 * OxReadMsgTree into the recursive ReadNode, which charges a single budget for the whole tree;
 * WriteNode walks the same shape on the way out. TOxMapiObject views one node, and its kind
 * decides where the entries of the property stream begin. OxStandaloneMessage uses the tree
 * operations to reshape an embedded message, so that the result can be written as a file and read
 * as a top level.
 */
#include "OxUMsgFile.h"

#include "OxUExceptions.h"
#include "OxUMSOutlook.h"
#include "OxUToolsEncoding.h"

#include <QFile>
#include <QStringDecoder>
#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

// ---- The tree ----

const TOxMsgElement* TOxMsgNode::Find(const QString& name) const
{
    // The first match wins. The pointer leads into Elements and is good until the list is changed.
    for (const TOxMsgElement& element : Elements)
        if (element.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &element;
    return nullptr;
}

const QByteArray* TOxMsgNode::FindStream(const QString& name) const
{
    // A storage of that name is passed over, so null means no such stream, while a pointer to an
    // empty array means a stream without bytes.
    for (const TOxMsgElement& element : Elements)
        if (!element.Storage && element.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &element.Bytes;
    return nullptr;
}

TOxMsgNodePtr TOxMsgNode::FindStorage(const QString& name) const
{
    for (const TOxMsgElement& element : Elements)
        if (element.Storage && element.Name.compare(name, Qt::CaseInsensitive) == 0)
            return element.Storage;
    return nullptr;
}

void TOxMsgNode::SetStream(const QString& name, const QByteArray& bytes)
{
    for (TOxMsgElement& element : Elements)
        if (element.Name.compare(name, Qt::CaseInsensitive) == 0) {
            // The whole element is replaced in its place, so a storage that had this name is
            // dropped, and no element ends up with both bytes and a storage.
            element = { name, bytes, nullptr };
            return;
        }
    Elements.append({ name, bytes, nullptr });
}

void TOxMsgNode::SetStorage(const QString& name, const TOxMsgNodePtr& storage)
{
    for (TOxMsgElement& element : Elements)
        if (element.Name.compare(name, Qt::CaseInsensitive) == 0) {
            element = { name, {}, storage };
            return;
        }
    Elements.append({ name, {}, storage });
}

TOxMsgNodePtr TOxMsgNode::DeepCopy() const
{
    auto copy = std::make_shared<TOxMsgNode>();
    copy->ClassId = ClassId;
    // Copying the storage pointers alone would leave both trees sharing their lower nodes; the
    // recursion gives the copy nodes of its own.
    for (const TOxMsgElement& element : Elements)
        copy->Elements.append({ element.Name, element.Bytes, element.Storage ? element.Storage->DeepCopy() : nullptr });
    return copy;
}

namespace {

// Running totals for one whole read, handed down by reference so that the limits hold for the file
// and not for each storage separately.
struct TReadBudget {
    int Elements = 0;
    qint64 Bytes = 0;
};

TOxMsgNodePtr ReadNode(TOxMsgStorage& storage, int depth, TReadBudget& budget)
{
    // The root has depth 0, so depth 16 is still read and 17 raises. This also bounds the
    // recursion.
    if (depth > OxMsgMaxDepth)
        throw EOSError(QStringLiteral("The storages are nested too deeply"), 0);
    auto node = std::make_shared<TOxMsgNode>();
    node->ClassId = storage.GetClassId();
    const int count = storage.GetElementCount();
    for (int i = 0; i < count; ++i) {
        // Streams and storages both count, before they are opened: element 20000 passes, the next
        // one raises.
        if (++budget.Elements > OxMsgMaxElements)
            throw EOSError(QStringLiteral("The file holds too many elements"), 0);
        const TOxStorageElement element = storage.GetElement(i);
        if (element.Type == stgtyStorage) {
            std::unique_ptr<TOxMsgStorage> child = storage.OpenElementStorage(i);
            node->Elements.append({ element.Name, {}, ReadNode(*child, depth + 1, budget) });
            continue;
        }
        // Checked against the size the directory states, before the stream is read, so an
        // oversized stream is refused without being loaded.
        if (budget.Bytes + element.Size > OxMsgMaxTotalBytes)
            throw EOSError(QStringLiteral("The file's streams are too large"), 0);
        QByteArray bytes = storage.ReadElementStream(i);
        budget.Bytes += bytes.size();
        node->Elements.append({ element.Name, std::move(bytes), nullptr });
    }
    return node;
}

// A compound file stores the first three fields of a class id little-endian and the last eight
// bytes in order. OxClsidMailMessage thus becomes 0B 0D 02 00, 00 00, 00 00, C0 00 00 00 00 00 00
// 46.
void ClassIdBytes(const QUuid& id, guint8 out[16])
{
    qToLittleEndian<quint32>(id.data1, out);
    qToLittleEndian<quint16>(id.data2, out + 4);
    qToLittleEndian<quint16>(id.data3, out + 6);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = id.data4[i];
}

bool WriteNode(GsfOutfile* out, const TOxMsgNode& node)
{
    bool ok = true;
    if (!node.ClassId.isNull() && GSF_IS_OUTFILE_MSOLE(out)) {
        guint8 id[16];
        ClassIdBytes(node.ClassId, id);
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out), id);
    }
    for (const TOxMsgElement& element : node.Elements) {
        const QByteArray name = element.Name.toUtf8();
        GsfOutput* child = gsf_outfile_new_child(out, name.constData(), element.Storage ? TRUE : FALSE);
        if (!child)
            return false;
        // The call stands left of "&& ok" so that it runs even after an earlier failure; the other
        // way round, the remaining siblings would be skipped. An empty stream needs no write,
        // since creating the child already makes its entry.
        if (element.Storage)
            ok = WriteNode(GSF_OUTFILE(child), *element.Storage) && ok;
        else if (!element.Bytes.isEmpty())
            ok = gsf_output_write(
                     child, size_t(element.Bytes.size()), reinterpret_cast<const guint8*>(element.Bytes.constData()))
                && ok;
        // A child is closed before its parent goes on, and its reference is released whether or
        // not the close succeeded.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    return ok;
}

} // namespace

TOxMsgNodePtr OxReadMsgTree(TOxMsgStorage& storage)
{
    TReadBudget budget;
    return ReadNode(storage, 0, budget);
}

TOxMsgNodePtr OxReadMsgFile(const QString& path)
{
    std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenFile(path);
    return OxReadMsgTree(*storage);
}

TOxMsgNodePtr OxReadMsgBytes(const QByteArray& bytes)
{
    std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenBytes(bytes);
    return OxReadMsgTree(*storage);
}

bool OxWriteMsgFile(const TOxMsgNode& root, const QString& path, QString* error)
{
    gsf_init();
    GError* gerror = nullptr;
    GsfOutput* output = gsf_output_stdio_new(QFile::encodeName(path).constData(), &gerror);
    if (!output) {
        if (error)
            *error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("The file cannot be created");
        if (gerror)
            g_error_free(gerror);
        return false;
    }
    GsfOutfile* out = gsf_outfile_msole_new(output);
    bool ok = WriteNode(out, root);
    // Closing the outfile writes the tables and directory of the compound file, so its result
    // counts like that of the streams. The output beneath must stay alive until then and is
    // released last.
    ok = gsf_output_close(GSF_OUTPUT(out)) && ok;
    g_object_unref(out);
    g_object_unref(output);
    if (!ok && error)
        *error = QStringLiteral("The file cannot be written");
    return ok;
}

// ---- Properties ----

QString TOxMapiValue::Text() const
{
    if (OxPropType(Tag) == OxPtUnicode) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        // UTF-16 units take two bytes, so an odd last byte is cut off: 7 bytes decode as 6.
        // Trailing terminators are then removed, while zeros inside the text stay.
        QString text = decoder(Bytes.left(Bytes.size() & ~qsizetype(1)));
        while (text.endsWith(QChar(0)))
            text.chop(1);
        return text;
    }
    if (OxPropType(Tag) == OxPtString8) {
        QByteArray bytes = Bytes;
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        return DecodeUtf8OrWindows1252(bytes);
    }
    return {};
}

TOxMapiObject::TOxMapiObject(TOxMsgNodePtr node, TKind kind)
    : FNode(std::move(node))
    , FKind(kind)
{
}

// The offset of the first property entry. A wrong kind misplaces the walk in GetProp: 32 instead
// of 24 would start eight bytes into an entry.
int TOxMapiObject::HeaderSize() const
{
    switch (FKind) {
    case okMessage:
        return 32;
    case okEmbeddedMessage:
        return 24;
    default:
        return 8;
    }
}

// The tag is written as eight upper-case hexadecimal digits with leading zeros: 0x0037001F gives
// "__substg1.0_0037001F".
QString TOxMapiObject::StreamName(quint32 tag)
{
    return QStringLiteral("__substg1.0_") + QStringLiteral("%1").arg(tag, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<TOxMapiValue> TOxMapiObject::GetProp(quint32 tag) const
{
    if (!FNode)
        return std::nullopt;
    const quint16 type = OxPropType(tag);
    if (type == OxPtString8 || type == OxPtUnicode || type == OxPtBinary) {
        const QByteArray* bytes = FNode->FindStream(StreamName(tag));
        if (!bytes)
            return std::nullopt;
        return TOxMapiValue { tag, 0, *bytes };
    }
    // For an object property the value only says that the element exists; its content comes from
    // GetObjectStorage or GetObjectStream.
    if (type == OxPtObject)
        return FNode->Find(StreamName(tag)) ? std::optional(TOxMapiValue { tag, 0, {} }) : std::nullopt;
    const QByteArray* props = FNode->FindStream(OxMsgPropertiesStream);
    if (!props)
        return std::nullopt;
    // Entries are 16 bytes, with the tag at 0 and the value at 8. A cut-off last entry is ignored.
    // An attachment stream of 40 bytes is read at 8 and 24, then the loop ends.
    for (qsizetype at = HeaderSize(); at + 16 <= props->size(); at += 16) {
        const auto* entry = reinterpret_cast<const uchar*>(props->constData() + at);
        if (qFromLittleEndian<quint32>(entry) != tag)
            continue;
        // The value field is eight bytes wide for all types. Shorter types are masked so that
        // leftover bytes above them cannot spoil a comparison such as Fixed == 0; the remaining
        // types keep all 64 bits.
        quint64 value = qFromLittleEndian<quint64>(entry + 8);
        if (type == OxPtShort || type == OxPtBoolean)
            value &= 0xFFFF;
        else if (type == OxPtLong)
            value &= 0xFFFFFFFF;
        return TOxMapiValue { tag, value, {} };
    }
    return std::nullopt;
}

bool TOxMapiObject::GetProps(const QList<quint32>& tags, QList<TOxMapiValue>& values) const
{
    values.clear();
    bool all = true;
    for (quint32 tag : tags) {
        std::optional<TOxMapiValue> value = GetProp(tag);
        if (!value) {
            all = false;
            // A placeholder keeps values in step with tags, index by index. For 0x0037001E the tag
            // becomes 0x0037000A, with the not-found code as its value.
            value = TOxMapiValue { OxPropTag(OxPropId(tag), OxPtError), 0x8004010F, {} };
        }
        values.append(*value);
    }
    return all;
}

QString TOxMapiObject::GetText(quint16 propId, bool unicodeFirst) const
{
    const quint16 order[2] = { unicodeFirst ? OxPtUnicode : OxPtString8, unicodeFirst ? OxPtString8 : OxPtUnicode };
    for (quint16 type : order)
        if (std::optional<TOxMapiValue> value = GetProp(OxPropTag(propId, type))) {
            // A property that is present but empty does not end the search; the other string type
            // still gets its turn.
            const QString text = value->Text();
            if (!text.isEmpty())
                return text;
        }
    return {};
}

TOxMsgNodePtr TOxMapiObject::GetObjectStorage(quint16 propId) const
{
    return FNode ? FNode->FindStorage(StreamName(OxPropTag(propId, OxPtObject))) : nullptr;
}

std::optional<QByteArray> TOxMapiObject::GetObjectStream(quint16 propId) const
{
    // The same name as in GetObjectStorage, "__substg1.0_3701000D" for attachment data; the kind
    // of element found there decides which of the two answers.
    const QByteArray* bytes = FNode ? FNode->FindStream(StreamName(OxPropTag(propId, OxPtObject))) : nullptr;
    return bytes ? std::optional(*bytes) : std::nullopt;
}

QList<TOxMsgAttachmentRef> OxMsgAttachments(const TOxMsgNode& message)
{
    static const QString prefix = QStringLiteral("__attach_version1.0_#");
    QList<TOxMsgAttachmentRef> list;
    for (const TOxMsgElement& element : message.Elements) {
        if (!element.Storage || !element.Name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        // The tail is hexadecimal, so "0000000A" is 10. A storage whose tail is no number is left
        // out, and the list is not sorted by number.
        const quint32 number = element.Name.mid(prefix.size()).toUInt(&ok, 16);
        if (ok)
            list.append({ number, element.Storage });
    }
    return list;
}

TOxMsgNodePtr OxStandaloneMessage(const TOxMsgNode& embedded, const TOxMsgNode* holder)
{
    TOxMsgNodePtr message = embedded.DeepCopy();
    message->ClassId = OxClsidMailMessage;
    // The first 24 bytes stay, eight zeros follow, and the entries move to offset 32: a stream of
    // 56 bytes with two entries becomes 64. A stream shorter than its header is left alone. The
    // new array is complete before SetStream replaces the bytes that props points to.
    if (const QByteArray* props = message->FindStream(OxMsgPropertiesStream); props && props->size() >= 24) {
        // A top level has eight reserved bytes more after the counters.
        QByteArray top = props->left(24) + QByteArray(8, '\0') + props->mid(24);
        message->SetStream(OxMsgPropertiesStream, top);
    }
    // A map the message already has wins. The holder's map is deep-copied so that the two trees
    // share no nodes.
    if (holder && !message->FindStorage(OxMsgNameIdStorage))
        if (TOxMsgNodePtr names = holder->FindStorage(OxMsgNameIdStorage))
            message->SetStorage(OxMsgNameIdStorage, names->DeepCopy());
    return message;
}
