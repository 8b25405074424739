/*
 * Reads Outlook messages as structured storages through libgsf. A storage object opened from a
 * file or from bytes lists its elements, reads streams whole and opens sub-storages as further
 * objects of the same kind. On top of it an iterator filters elements by type and name pattern,
 * and the free functions use that iterator to find a property by the tag in its stream name.
 * Methods of the storage raise EOSError when an element cannot be read, whereas the pattern
 * functions answer null or an empty value. Every libgsf object carries a reference count, so each
 * child that is fetched must be released once or handed to an owner.
 */
#include "OxUMSOutlook.h"

#include "OxStreams.h"
#include "OxUExceptions.h"

#include <QFile>
#include <QStringDecoder>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <mutex>

namespace {

// Both opening functions call this before any other libgsf call; call_once makes threads that
// arrive together wait until the initialisation is done.
void EnsureGsfInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Takes over the error; a missing error gets the fallback text.
[[noreturn]] void RaiseGsfError(GError* error, const QString& fallback)
{
    QString message = fallback;
    int code = 0;
    if (error) {
        // The text is copied before g_error_free releases it.
        message = QString::fromUtf8(error->message);
        code = error->code;
        g_error_free(error);
    }
    throw EOSError(message, code);
}

QString DecodeUnicode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf16LE);
    // Clearing the lowest bit drops an odd last byte: 7 bytes are decoded as 6, that is three
    // UTF-16 units. Only zeros at the end are removed; one inside the text stays.
    QString text = decoder(bytes.left(bytes.size() & ~qsizetype(1)));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Outlook writes 8-bit properties in the message's Windows code page; UTF-8
// that decodes cleanly is taken as such.
QString Decode8Bit(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. Text ending in a lone E9 therefore fails here and is decoded as windows-1252,
    // where that byte is an accented e.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder windows1252("windows-1252");
    // Whether Qt knows windows-1252 depends on how it was built. Latin-1 differs from it only in
    // the bytes 80 to 9F.
    return windows1252.isValid() ? QString(windows1252(bytes)) : QString::fromLatin1(bytes);
}

} // namespace

// Owns one reference to each storage it points to.
struct TOxMsgStorage::TImpl {
    // Holds the memory a memory input reads from.
    QByteArray Message;
    GsfInfile* Storage = nullptr;
    // A sub-storage keeps the storage it lies in.
    GsfInfile* Parent = nullptr;

    // The body runs before the members are destroyed, so the storages are released while Message
    // still holds the memory they may read from. Storage is still null when opening failed with an
    // exception.
    ~TImpl()
    {
        if (Storage)
            g_object_unref(Storage);
        if (Parent)
            g_object_unref(Parent);
    }
};

TOxMsgStorage::TOxMsgStorage(std::unique_ptr<TImpl> impl)
    : F(std::move(impl))
{
}

TOxMsgStorage::~TOxMsgStorage() = default;

namespace {

// Takes over the caller's reference to the input and releases it whether or not opening succeeds;
// the new storage keeps what it needs of it. Callers must not touch the input afterwards.
GsfInfile* OpenStorage(GsfInput* input)
{
    GError* error = nullptr;
    GsfInfile* storage = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    if (!storage)
        RaiseGsfError(error, QStringLiteral("The data is not a structured storage"));
    if (error)
        g_error_free(error);
    return storage;
}

} // namespace

std::unique_ptr<TOxMsgStorage> TOxMsgStorage::OpenFile(const QString& path)
{
    EnsureGsfInitialised();
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!input)
        RaiseGsfError(error, QStringLiteral("The file cannot be opened"));
    auto impl = std::make_unique<TImpl>();
    impl->Storage = OpenStorage(input);
    return std::unique_ptr<TOxMsgStorage>(new TOxMsgStorage(std::move(impl)));
}

std::unique_ptr<TOxMsgStorage> TOxMsgStorage::OpenBytes(const QByteArray& message)
{
    EnsureGsfInitialised();
    auto impl = std::make_unique<TImpl>();
    // Kept in the impl first, because the input made next points straight into these bytes: FALSE
    // tells libgsf neither to copy nor to free them. Message must not be changed while the storage
    // lives.
    impl->Message = message;
    GsfInput* input
        = gsf_input_memory_new(reinterpret_cast<const guint8*>(impl->Message.constData()), impl->Message.size(), FALSE);
    if (!input)
        throw EOSError(QStringLiteral("The data is not a structured storage"), 0);
    impl->Storage = OpenStorage(input);
    return std::unique_ptr<TOxMsgStorage>(new TOxMsgStorage(std::move(impl)));
}

namespace {

// The stream whole; the caller names it in errors.
QByteArray ReadWholeInput(GsfInput* child, const QString& name)
{
    const gsf_off_t size = gsf_input_size(child);
    // Tested before the allocation, so a damaged size field cannot demand an arbitrary amount of
    // memory.
    if (size < 0 || size > TOxMsgStorage::MaxStreamSize)
        throw EOSError(QStringLiteral("The stream \"%1\" has an impossible size").arg(name), 0);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // An empty stream skips the read and comes back as an empty array. Otherwise the read fills
    // the whole uninitialised buffer or an exception discards it.
    if (size > 0 && gsf_input_read(child, size_t(size), reinterpret_cast<guint8*>(bytes.data())) == nullptr)
        throw EOSError(QStringLiteral("The stream \"%1\" cannot be read").arg(name), 0);
    return bytes;
}

// The type alone does not decide it, since libgsf may present a stream as an infile too; its child
// count is then negative. An empty storage counts 0 and is still a storage.
bool IsStorage(GsfInput* child)
{
    return GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
}

} // namespace

int TOxMsgStorage::GetElementCount() const
{
    // libgsf answers -1 for something that cannot have children, which becomes 0 here.
    return qMax(gsf_infile_num_children(F->Storage), 0);
}

TOxStorageElement TOxMsgStorage::GetElement(int index) const
{
    TOxStorageElement element;
    const char* name = gsf_infile_name_by_index(F->Storage, index);
    element.Name = QString::fromUtf8(name ? name : "");
    // Type and size are known only from the opened child, so it is opened and released again at
    // once. When that fails, the element keeps its name and the initial type and size.
    GsfInput* child = gsf_infile_child_by_index(F->Storage, index);
    if (child) {
        element.Type = IsStorage(child) ? stgtyStorage : stgtyStream;
        element.Size = element.Type == stgtyStream ? qint64(gsf_input_size(child)) : 0;
        g_object_unref(child);
    }
    return element;
}

QByteArray TOxMsgStorage::ReadElementStream(int index)
{
    const QString name = GetElement(index).Name;
    GsfInput* child = gsf_infile_child_by_index(F->Storage, index);
    if (!child)
        throw EOSError(QStringLiteral("The element \"%1\" cannot be opened").arg(name), 0);
    // Releases the child on the normal return and on both exceptions below.
    struct TUnref {
        GsfInput* Input;
        ~TUnref() { g_object_unref(Input); }
    } unref { child };
    if (IsStorage(child))
        throw EOSError(QStringLiteral("The element \"%1\" is no stream").arg(name), 0);
    return ReadWholeInput(child, name);
}

std::unique_ptr<TOxMsgStorage> TOxMsgStorage::OpenElementStorage(int index)
{
    GsfInput* child = gsf_infile_child_by_index(F->Storage, index);
    if (!child || !IsStorage(child)) {
        if (child)
            g_object_unref(child);
        throw EOSError(QStringLiteral("The element \"%1\" is no storage").arg(GetElement(index).Name), 0);
    }
    auto impl = std::make_unique<TImpl>();
    // The array is shared, not duplicated, and keeps the memory alive for the sub-storage even
    // after the object it was opened from is gone.
    impl->Message = F->Message;
    // The reference fetched above passes to the new object, so there is no release on this path.
    impl->Storage = GSF_INFILE(child);
    impl->Parent = GSF_INFILE(g_object_ref(F->Storage));
    return std::unique_ptr<TOxMsgStorage>(new TOxMsgStorage(std::move(impl)));
}

QUuid TOxMsgStorage::GetClassId() const
{
    // Gives a null id when the storage is of another kind or its class id cannot be read. The
    // first field is put together from the lowest byte up: 0B 0D 02 00 becomes 0x00020D0B. The
    // last eight bytes are taken in stored order.
    guint8 id[16] = {};
    if (!GSF_IS_INFILE_MSOLE(F->Storage) || !gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(F->Storage), id))
        return {};
    // A class id is stored with its first three fields little-endian.
    return QUuid(quint32(id[0]) | quint32(id[1]) << 8 | quint32(id[2]) << 16 | quint32(id[3]) << 24,
        quint16(id[4] | id[5] << 8), quint16(id[6] | id[7] << 8), id[8], id[9], id[10], id[11], id[12], id[13], id[14],
        id[15]);
}

// Compares whole names without regard to case and takes the first stream that fits. True with
// empty bytes means an empty stream, false means there is none; a stream that exists but cannot be
// read raises, with bytes left empty.
bool TOxMsgStorage::ReadStream(const QString& name, QByteArray& bytes)
{
    bytes.clear();
    GsfInfile* storage = F->Storage;
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        const char* childName = gsf_infile_name_by_index(storage, i);
        if (!childName || QString::fromUtf8(childName).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        GsfInput* child = gsf_infile_child_by_index(storage, i);
        if (!child)
            continue;
        // A storage of that name is no property stream.
        if (IsStorage(child)) {
            g_object_unref(child);
            continue;
        }
        try {
            bytes = ReadWholeInput(child, name);
        } catch (...) {
            g_object_unref(child);
            bytes.clear();
            throw;
        }
        g_object_unref(child);
        return true;
    }
    return false;
}

QString TOxMsgStorage::ReadStringProp(quint16 propTag, quint16 propType)
{
    if (propType != OxMsgPropTypeUnicode && propType != OxMsgPropTypeString8)
        return {};
    // Both numbers are padded to four hex digits: tag 0x0037 with type 0x001F gives
    // "__substg1.0_0037001f". The digits come out in lower case, which is harmless because
    // ReadStream ignores case. An absent property and an empty one both end as an empty string.
    const QString name = QStringLiteral("__substg1.0_%1%2")
                             .arg(propTag, 4, 16, QLatin1Char('0'))
                             .arg(propType, 4, 16, QLatin1Char('0'));
    QByteArray bytes;
    if (!ReadStream(name, bytes))
        return {};
    return propType == OxMsgPropTypeUnicode ? DecodeUnicode(bytes) : Decode8Bit(bytes);
}

// ---- Iterating over a storage ----

TOxIStorageItemIterator::TOxIStorageItemIterator(TOxMsgStorage& storage)
    : FStorage(storage)
{
    // Only sets the filter. First must be called before the iterator stands on an element.
    SetNameMask(QStringLiteral(".*"));
}

void TOxIStorageItemIterator::SetNameMask(const QString& mask)
{
    // Spares compiling the same pattern again. A new mask takes effect with the next First or Next
    // and does not move the current position. It is a regular expression that may match anywhere
    // in the name.
    if (mask == FNameMask)
        return;
    FNameMask = mask;
    FNameExpression.setPattern(mask);
}

void TOxIStorageItemIterator::First()
{
    // Next increments before it looks, so -1 makes it begin with element 0.
    FIndex = -1;
    FEndReached = false;
    Next();
}

void TOxIStorageItemIterator::Next()
{
    // Cleared first, so no stale element remains once the end is reached.
    FCurrent = TOxStorageElement();
    const int count = FStorage.GetElementCount();
    while (++FIndex < count) {
        const TOxStorageElement element = FStorage.GetElement(FIndex);
        // ElementTypes holds one bit per type, at the position of the type's value. The range is
        // tested first so that the shift only ever sees a known type.
        if (element.Type < stgtyStorage || element.Type > stgtyProperty || !(ElementTypes & (1u << element.Type)))
            continue;
        // An invalid pattern matches nothing: the iteration runs to its end instead of raising.
        if (!FNameExpression.isValid() || !FNameExpression.match(element.Name).hasMatch())
            continue;
        FCurrent = element;
        return;
    }
    // Pins the index to the count, so further calls of Next stay at the end.
    FIndex = count;
    FEndReached = true;
}

// ---- Outlook message properties ----

QString FormatPropTag(quint16 propId, quint16 propType)
{
    // The id fills the upper 16 bits and the type the lower: 0x001A and 0x001E give "001A001E".
    return QStringLiteral("%1").arg((quint32(propId) << 16) | propType, 8, 16, QLatin1Char('0')).toUpper();
}

// Reverses FormatPropTag on the last eight characters: "__substg1.0_0037001F" gives id 0x0037 and
// type 0x001F. What stands before them is not checked. Both values are 0 when the result is false.
bool ParsePropTag(const QString& elementName, quint16& propId, quint16& propType)
{
    propId = 0;
    propType = 0;
    if (elementName.size() < 8)
        return false;
    const QString digits = elementName.right(8);
    for (const QChar c : digits) {
        // The cast to char keeps only the low byte, so U+0131 would pass as the digit 1; the
        // second test refuses it. Checking each character also keeps out signs and blanks, so the
        // conversion below cannot fail.
        if (!QByteArrayView("0123456789abcdefABCDEF").contains(char(c.unicode())) || c.unicode() > 0x7F)
            return false;
    }
    const quint32 tag = digits.toUInt(nullptr, 16);
    propId = quint16(tag >> 16);
    propType = quint16(tag & 0xFFFF);
    return true;
}

namespace {

// The index of the first element of the types whose name the pattern
// matches, its name in elementName; -1 when none.
int FirstMatchingElement(TOxMsgStorage& storage, const QString& namePattern, quint32 elementTypes, QString& elementName)
{
    elementName.clear();
    TOxIStorageItemIterator iterator(storage);
    iterator.ElementTypes = elementTypes;
    iterator.SetNameMask(namePattern);
    // Types and mask have to be set by now, since First already searches for the first match.
    iterator.First();
    if (iterator.Eof())
        return -1;
    elementName = iterator.GetName();
    // This is the position in the storage itself, not among the matches, so it can go straight to
    // ReadElementStream or OpenElementStorage.
    return iterator.CurrentIndex();
}

} // namespace

// Null means either no match or a stream that could not be read; elementName tells them apart,
// being empty only when nothing matched or the match has no name.
std::unique_ptr<TOxStream> OpenStorageStream(
    TOxMsgStorage& storage, const QString& namePattern, QString& elementName, quint32 elementTypes)
{
    const int index = FirstMatchingElement(storage, namePattern, elementTypes, elementName);
    if (index < 0)
        return nullptr;
    try {
        auto stream = std::make_unique<TOxMemoryStream>();
        stream->WriteBuffer(storage.ReadElementStream(index));
        // Rewinds, so that the caller reads from the first byte.
        stream->SetPosition(0);
        return stream;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The result holds its own references and stays usable after the given storage object is
// destroyed. Null and elementName are to be read as for OpenStorageStream.
std::unique_ptr<TOxMsgStorage> OpenSubStorage(TOxMsgStorage& storage, const QString& namePattern, QString& elementName)
{
    const int index = FirstMatchingElement(storage, namePattern, 1u << stgtyStorage, elementName);
    if (index < 0)
        return nullptr;
    try {
        return storage.OpenElementStorage(index);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void ReadMsgStringProp(
    TOxMsgStorage& storage, quint16 propId, quint16 propType, QByteArray& value, QString& elementName)
{
    // Stays empty when the property is missing or unreadable. Otherwise the raw bytes are
    // returned, any closing zeros included.
    value.clear();
    const std::unique_ptr<TOxStream> stream
        = OpenStorageStream(storage, QStringLiteral(".*") + FormatPropTag(propId, propType), elementName);
    if (stream)
        value = stream->ReadBytes(stream->GetSize());
}

void ReadMsgWideStringProp(
    TOxMsgStorage& storage, quint16 propId, quint16 propType, QString& value, QString& elementName)
{
    QByteArray bytes;
    ReadMsgStringProp(storage, propId, propType, bytes, elementName);
    // An odd last byte is dropped: 5 bytes give 2 characters. Each pair is read low byte first, so
    // 41 00 becomes U+0041. Closing zeros are kept, which is why ReadMsgMessageClass strips them
    // itself.
    value.resize(bytes.size() / 2);
    for (qsizetype i = 0; i < value.size(); ++i)
        value[i] = QChar(quint16(quint8(bytes.at(2 * i)) | (quint8(bytes.at(2 * i + 1)) << 8)));
}

QString ReadMsgMessageClass(TOxMsgStorage& storage)
{
    QString elementName;
    QByteArray bytes;
    ReadMsgStringProp(storage, OxMsgPropMessageClass, OxMsgPropTypeString8, bytes, elementName);
    // The presence of the 8-bit element decides, not its content: if it is there but empty, the
    // Unicode form is not tried.
    if (!elementName.isEmpty())
        return Decode8Bit(bytes);
    QString text;
    ReadMsgWideStringProp(storage, OxMsgPropMessageClass, OxMsgPropTypeUnicode, text, elementName);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Keeps what stands before the second dot: in "IPM.Note.SMIME" the dots are at 3 and 8, so the
// first 8 characters remain, "IPM.Note". A class with fewer than two dots is returned unchanged.
QString GetBaseMessageClass(const QString& messageClass)
{
    const qsizetype first = messageClass.indexOf(QLatin1Char('.'));
    const qsizetype second = first < 0 ? -1 : messageClass.indexOf(QLatin1Char('.'), first + 1);
    return second < 0 ? messageClass : messageClass.left(second);
}

TOxOutlookVersion ParseOutlookVersion(const QString& text)
{
    TOxOutlookVersion version;
    quint16* numbers[] = { &version.Major, &version.Minor, &version.Build, &version.Revision };
    const QStringList parts = text.split(QLatin1Char('.'));
    // Parts after the fourth are ignored, and numbers without a part keep their initial value. A
    // part that is no number or exceeds 65535 becomes 0, so "12.3.70000" gives 12, 3 and 0 and
    // leaves Revision alone.
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const uint value = parts.at(i).trimmed().toUInt(&ok);
        *numbers[i] = ok && value <= 0xFFFF ? quint16(value) : 0;
    }
    return version;
}

// Raises on every call, so callers must be ready to catch EOxOutlookNotInstalled.
TOxOutlookVersion GetOutlookVersion()
{
    throw EOxOutlookNotInstalled(QStringLiteral("Microsoft Outlook is not installed"));
}
