/*
 * Turns repository values into binary fields and back, and describes the operations a client can
 * ask of a server. A field is a four-byte little-endian length followed by that many bytes; it
 * carries neither name nor type, so a read function must take its fields in exactly the order the
 * matching write function put them. The reader compares lengths and counts with the bytes still
 * left before using them, and raises an exception on a mismatch. Filters travel as JSON text
 * instead of fields. The operation table supplies the wire code, name, failure text and flags of
 * an operation, and the lookups and the failure message are built on it.
 */
#include "OxUCvProtocol.h"

#include "OxUCvCAttributes.h"
#include "OxUCvServices.h"
#include "OxUtf8.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

// ---- Codes ----

int OxCvServerResultToError(qint32 serverResult)
{
    // Success is settled here; the other codes are left to ServerResultToRepositoryError.
    return serverResult == OxCvResultOk ? reOk : ServerResultToRepositoryError(serverResult);
}

// The mapping loses detail: a repository error without a case of its own, such as
// reInvalidResponse, goes out as OxCvResultSystemError. An error that a client must be able to
// tell apart needs its own case.
qint32 OxCvErrorToServerResult(int repositoryError)
{
    switch (repositoryError) {
    case reOk:
        return OxCvResultOk;
    case reNotFound:
        return OxCvResultNotFound;
    case reInvalidParameter:
        return OxCvResultInvalidParameter;
    case reAccessDenied:
        return OxCvResultAccessDenied;
    case reInvalidConfiguration:
        return OxCvResultInvalidConfiguration;
    case reInvalidOperation:
        return OxCvResultInvalidOperation;
    default:
        return OxCvResultSystemError;
    }
}

// ---- Writer ----

namespace {

// A field's length as it goes on the wire.
void PutLength(unsigned char* to, qint32 length)
{
    // Shifted as unsigned, lowest byte first: a length of 261 (0x105) becomes the bytes 05 01 00
    // 00.
    const quint32 raw = quint32(length);
    to[0] = uchar(raw);
    to[1] = uchar(raw >> 8);
    to[2] = uchar(raw >> 16);
    to[3] = uchar(raw >> 24);
}

// Texts up to this many characters are written from the stack when they are
// ASCII, with their length in the same write.
constexpr qsizetype ShortText = 256;

} // namespace

// FBytes is set just for a stream that is exactly a TOxCvBytesStream. A class derived from it gets
// a null FBytes and is written through WriteBuffer, so its own way of writing is not bypassed.
TOxCvFieldWriter::TOxCvFieldWriter(TOxStream& stream)
    : FStream(stream)
    // The exact type, asked cheaply: a cast that walks the hierarchy cost
    // more than the appends save on a short request.
    , FBytes(typeid(stream) == typeid(TOxCvBytesStream) ? static_cast<TOxCvBytesStream*>(&stream) : nullptr)
{
}

// The raw bytes, fixed values and short texts below leave through here, either straight into the
// byte array or through the general stream.
inline void TOxCvFieldWriter::Put(const void* data, qint64 count)
{
    if (FBytes)
        FBytes->Append(data, count);
    else
        FStream.WriteBuffer(data, count);
}

// Writes the length and then the bytes. A length of 0 sends the four length bytes alone, which the
// reader takes as an empty field.
void TOxCvFieldWriter::Raw(const void* data, qint32 length)
{
    unsigned char bytes[4];
    PutLength(bytes, length);
    Put(bytes, 4);
    if (length > 0)
        Put(data, length);
}

// Sends a number as its length and its bytes in a single block of 4 + sizeof(T) bytes. A qint16 of
// 0x0102 goes out as 02 00 00 00 02 01. The static_assert keeps T within the eight bytes of raw.
template <class T> void TOxCvFieldWriter::Fixed(T value)
{
    static_assert(sizeof(T) <= 8);
    // The length and the value, little-endian, in one write.
    unsigned char bytes[4 + sizeof(T)];
    PutLength(bytes, qint32(sizeof(T)));
    quint64 raw = 0;
    // Copies the bits instead of converting the number, so a double travels as its exact bit
    // pattern and loses nothing by rounding.
    std::memcpy(&raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[4 + i] = uchar(raw >> (8 * i));
    Put(bytes, qint64(sizeof bytes));
}

void TOxCvFieldWriter::Field(const bool& value)
{
    // Sent as one byte of 0 or 1, so the format does not depend on how the compiler stores a bool.
    Fixed(quint8(value ? 1 : 0));
}

void TOxCvFieldWriter::Field(const quint8& value)
{
    Fixed(value);
}

void TOxCvFieldWriter::Field(const qint16& value)
{
    Fixed(value);
}

void TOxCvFieldWriter::Field(const quint16& value)
{
    Fixed(value);
}

void TOxCvFieldWriter::Field(const qint32& value)
{
    Fixed(value);
}

void TOxCvFieldWriter::Field(const quint32& value)
{
    Fixed(value);
}

void TOxCvFieldWriter::Field(const qint64& value)
{
    Fixed(value);
}

void TOxCvFieldWriter::Field(const TOxDateTime& value)
{
    // Goes out as the bare number behind the date-time; the reader takes eight bytes into a double
    // and builds the TOxDateTime again from it.
    Fixed(value.Value());
}

void TOxCvFieldWriter::Field(const double& value)
{
    Fixed(value);
}

// The length in front counts UTF-8 bytes, not characters. A short ASCII text is copied to a stack
// buffer and sent with its length in one write; a longer text or one with other characters is
// encoded first. Thus "abc" gives 3 and its three bytes, while a single "é" gives 2 and two bytes.
void TOxCvFieldWriter::Field(const QString& value)
{
    const qsizetype size = value.size();
    if (size <= ShortText) {
        // ASCII is its own UTF-8: no encoded copy on the heap.
        unsigned char bytes[4 + ShortText];
        // Not utf16(): on a literal it reallocates the caller's string to
        // end it with a zero, a write into a const string that another
        // thread may be reading.
        const QChar* chars = value.constData();
        qsizetype i = 0;
        // Stops at the first character outside ASCII. The buffer filled so far is then dropped and
        // the whole text is encoded below, so nothing has been written twice.
        for (; i < size && chars[i].unicode() < 0x80; ++i)
            bytes[4 + i] = uchar(chars[i].unicode());
        // True for an empty text as well, which goes out as four zero bytes.
        if (i == size) {
            PutLength(bytes, qint32(size));
            Put(bytes, 4 + size);
            return;
        }
    }
    const QByteArray bytes = value.toUtf8();
    Raw(bytes.constData(), qint32(bytes.size()));
}

void TOxCvFieldWriter::Field(const QByteArray& value)
{
    Raw(value.constData(), qint32(value.size()));
}

// The number of entries is a field of its own, followed by one field per entry. A list holding
// just "a" takes 8 bytes for the count and 5 for the text, 13 together.
void TOxCvFieldWriter::Field(const QStringList& value)
{
    Field(qint32(value.size()));
    for (const QString& text : value)
        Field(text);
}

// ---- Byte array stream ----

TOxCvBytesStream::TOxCvBytesStream(const QByteArray& bytes)
    : FBytes(bytes)
{
    // constData: a shared array is not copied until something is written.
    SetPointer(const_cast<char*>(FBytes.constData()), FBytes.size());
}

// Starts an empty stream that writes into a block used before, to save an allocation. The caller
// has to move the array in: a copy still shared with the caller is not detached, and the first
// write then gets memory of its own. From here on FBytes.size() is the room available, while FSize
// is what has been written.
void TOxCvBytesStream::WriteInto(QByteArray block)
{
    FBytes = std::move(block);
    FOwn = FBytes.isDetached() && FBytes.capacity() > 0;
    // Stretches the array to its full capacity, so that later writes fit without another resize.
    // The bytes gained hold no meaning, and the logical size is set to 0 next.
    if (FOwn)
        FBytes.resize(FBytes.capacity());
    SetPointer(FOwn ? FBytes.data() : nullptr, 0);
    FPosition = 0;
}

// Makes sure FBytes belongs to this stream and has room for the given size. The first call on a
// block that is not its own takes just what is needed; after that the room at least doubles, so
// many small appends stay cheap. With 100 bytes of room, a need of 101 gives 200 and a need of 500
// gives 500.
void TOxCvBytesStream::Grow(qint64 size)
{
    if (!FOwn || size > FBytes.size()) {
        FBytes.resize(qMax<qint64>(qMax<qint64>(size, FBytes.size()), FOwn ? 2 * FBytes.size() : 0));
        FOwn = true;
        // The resize may have moved the block, and data() makes a private copy of an array that is
        // still shared, so the pointer is fetched anew. FSize stays as it was, because more room
        // is not more content.
        SetPointer(FBytes.data(), FSize);
    }
}

// Writes at the position, which may lie inside the content, at its end or beyond it, and returns
// the number of bytes written. A negative position or a count of zero or less writes nothing and
// returns 0.
qint64 TOxCvBytesStream::Write(const void* buffer, qint64 count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    // With 4 bytes of content and the position at 10, a write of 2 ends at 12: there must be room
    // for 12, bytes 4 to 9 are set to zero, and the new size is 12.
    const qint64 end = FPosition + count;
    Grow(end);
    // A write past the end leaves no stale heap bytes in the gap.
    if (FPosition > FSize)
        std::memset(FMemory + FSize, 0, size_t(FPosition - FSize));
    std::memmove(FMemory + FPosition, buffer, size_t(count));
    FPosition = end;
    // Overwriting inside the content leaves the size alone; it grows just when the write passes
    // the old end.
    if (end > FSize)
        FSize = end;
    return count;
}

// Growing fills the new part with zeros, since the block may still hold bytes from earlier use.
// Shrinking keeps the block and lowers the size. The position is pulled back when it would lie
// past the new end.
void TOxCvBytesStream::SetSize(qint64 newSize)
{
    if (newSize < 0)
        throw EStreamError(QStringLiteral("Invalid stream size (%1)").arg(newSize));
    Grow(newSize);
    if (newSize > FSize)
        std::memset(FMemory + FSize, 0, size_t(newSize - FSize));
    FSize = newSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

// Hands the written bytes to the caller and leaves the stream empty but usable: the next write
// allocates a block of its own.
QByteArray TOxCvBytesStream::Take()
{
    QByteArray bytes = std::move(FBytes);
    // Cuts off the spare room. With 200 bytes of room and 120 written, the caller gets 120.
    bytes.resize(FSize);
    FBytes = QByteArray();
    FOwn = false;
    // The bytes now belong to the caller, so the stream must not keep a pointer into them.
    SetPointer(nullptr, 0);
    FPosition = 0;
    return bytes;
}

// ---- Reader ----

qint64 TOxCvFieldReader::Remaining()
{
    // Negative when the position lies past the end, which the callers' comparisons treat as too
    // few bytes.
    return FStream.GetSize() - FStream.GetPosition();
}

void TOxCvFieldReader::RaiseInvalid()
{
    // Throws whatever the state, so the code after a failed check can rely on the checked value.
    // The message names the server that sent the data.
    throw EOxRepositoryException(
        QString::fromLatin1(OxCvAgentPrefix) + QStringLiteral("Invalid message received from server %1.").arg(FPeer),
        reInvalidResponse);
}

// Reads a field's length and leaves the position on the first byte of its data. The returned value
// is between 0 and maxLength and does not exceed the bytes still there, so callers can read or
// allocate that much without checking again.
qint32 TOxCvFieldReader::ReadLength(qint32 maxLength)
{
    unsigned char bytes[4];
    qint64 remaining;
    // With a memory stream at a valid position the bytes are taken directly; otherwise the general
    // stream calls do the same work.
    if (FMemory && FMemory->Position() >= 0) {
        // In memory the bytes are read where they are, without a call
        // through the stream for each.
        const qint64 position = FMemory->Position();
        remaining = FMemory->GetSize() - position;
        if (remaining < 4)
            RaiseInvalid();
        std::memcpy(bytes, FMemory->Memory() + position, 4);
        FMemory->Seek(4, soCurrent);
        remaining -= 4;
    } else {
        if (Remaining() < 4)
            RaiseInvalid();
        FStream.ReadBuffer(bytes, 4);
        remaining = Remaining();
    }
    // Put together from unsigned bytes: 05 01 00 00 gives 261. A last byte of 0x80 or more makes
    // the number negative, which the next check refuses.
    const qint32 length
        = qint32(quint32(bytes[0]) | (quint32(bytes[1]) << 8) | (quint32(bytes[2]) << 16) | (quint32(bytes[3]) << 24));
    // Has to come before the skip below, which must not move past the end of the data.
    if (length < 0 || length > remaining)
        RaiseInvalid();
    // The field is whole but bigger than the receiver takes, for instance 8 bytes for a 4-byte
    // number.
    if (length > maxLength) {
        // Skipped, so that whoever goes on reading finds the next field.
        FStream.Seek(length, soCurrent);
        RaiseInvalid();
    }
    return length;
}

// Reads a number of at most 8 bytes and accepts a field shorter than size. The bytes received
// replace the low ones and the rest keep what the caller had there, so the value must be set
// beforehand. With 0 in a qint32, the two bytes 34 12 give 0x1234; with 0x7F000000 they give
// 0x7F001234. An empty field leaves the value unchanged.
void TOxCvFieldReader::ReadFixed(void* value, qint32 size)
{
    if (FMemory) {
        // A record's fixed fields read in place, the length and the value
        // checked together: the common case, field after field of every
        // record an answer carries.
        const qint64 position = FMemory->Position();
        const qint64 remaining = FMemory->GetSize() - position;
        if (position >= 0 && remaining >= 4) {
            const char* at = FMemory->Memory() + position;
            const qint32 length = qFromLittleEndian<qint32>(at);
            // When one of these checks fails, nothing has been consumed yet. The general path
            // below starts again at the same place, and ReadLength raises the error.
            if (length >= 0 && length <= size && length <= remaining - 4) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                // The received bytes replace the value's lowest bytes.
                std::memcpy(value, at + 4, size_t(length));
                // Steps over the length and the data together.
                FMemory->Seek(4 + length, soCurrent);
                return;
#endif
            }
        }
    }
    const qint32 length = ReadLength(size);
    // Eight bytes are enough, as the callers here ask for a size of 1, 2, 4 or 8.
    unsigned char bytes[8] = {};
    if (FMemory && FMemory->Position() >= 0) {
        std::memcpy(bytes, FMemory->Memory() + FMemory->Position(), size_t(length));
        FMemory->Seek(length, soCurrent);
    } else {
        FStream.ReadBuffer(bytes, length);
    }
    // The received bytes replace the value's lowest bytes.
    quint64 raw = 0;
    // Starts from the present value, so that bytes not received survive.
    std::memcpy(&raw, value, size_t(size));
    for (qint32 i = 0; i < length; ++i) {
        // Clears byte i before setting it; combining alone would mix the old bits with the new
        // ones.
        raw &= ~(quint64(0xFF) << (8 * i));
        raw |= quint64(bytes[i]) << (8 * i);
    }
    std::memcpy(value, &raw, size_t(size));
}

void TOxCvFieldReader::Field(bool& value)
{
    // Read through a byte because storing something other than 0 or 1 directly in a bool is
    // undefined behaviour. A value other than 0 counts as true.
    quint8 byte = value ? 1 : 0;
    ReadFixed(&byte, 1);
    value = byte != 0;
}

void TOxCvFieldReader::Field(quint8& value)
{
    ReadFixed(&value, 1);
}

void TOxCvFieldReader::Field(qint16& value)
{
    ReadFixed(&value, 2);
}

void TOxCvFieldReader::Field(quint16& value)
{
    ReadFixed(&value, 2);
}

void TOxCvFieldReader::Field(qint32& value)
{
    ReadFixed(&value, 4);
}

void TOxCvFieldReader::Field(quint32& value)
{
    ReadFixed(&value, 4);
}

void TOxCvFieldReader::Field(qint64& value)
{
    ReadFixed(&value, 8);
}

void TOxCvFieldReader::Field(TOxDateTime& value)
{
    // Begins with the present value, because a short field replaces just its low bytes.
    double days = value.Value();
    ReadFixed(&days, 8);
    value = TOxDateTime(days);
}

void TOxCvFieldReader::Field(double& value)
{
    ReadFixed(&value, 8);
}

// A text longer than OxCvMaxTextField is skipped and then refused, unlike a byte array, which may
// fill the rest of the data.
void TOxCvFieldReader::Field(QString& value)
{
    const qint32 length = ReadLength(OxCvMaxTextField);
    if (FMemory) {
        // Decoded where the packet holds it, without a copy of its bytes
        // made first for every text of every record.
        // A text read again into the same record takes no new block.
        OxUtf8IntoText(FMemory->Memory() + FMemory->Position(), length, value);
        FMemory->Seek(length, soCurrent);
        return;
    }
    // Without a memory stream the bytes are first read into an array of their own and decoded from
    // there.
    value = QString::fromUtf8(FStream.ReadBytes(length));
}

void TOxCvFieldReader::Field(QByteArray& value)
{
    // No limit of its own, but ReadLength still refuses a length greater than what is left.
    const qint32 length = ReadLength(std::numeric_limits<qint32>::max());
    value = FStream.ReadBytes(length);
}

// Adds to the list without clearing it, so a caller that wants just the received entries passes an
// empty one.
void TOxCvFieldReader::Field(QStringList& value)
{
    const qint32 count = ReadCount();
    for (qint32 i = 0; i < count; ++i) {
        QString text;
        Field(text);
        value.append(text);
    }
}

// Reads the number of entries that follow and refuses one that the remaining data cannot hold.
// With 40 bytes left, 10 entries pass and 11 are refused, since 11 * 4 is 44. This stops a false
// count before a loop starts to build entries. The product is taken in 64 bits, where it cannot
// overflow.
qint32 TOxCvFieldReader::ReadCount()
{
    qint32 count = 0;
    Field(count);
    // Every entry takes at least one field's length.
    if (count < 0 || qint64(count) * 4 > Remaining())
        RaiseInvalid();
    return count;
}

// ---- Custom-attribute values ----

namespace {

// An empty text counts as no value. It is therefore sent without a value and comes back as an
// invalid QVariant, not as an empty string.
bool IsAbsent(const QVariant& value)
{
    return !value.isValid() || value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

// The value itself as a date-time; a text goes through the fixed text form
// of the item model, never a locale's parser.
TOxDateTime DateTimeOf(quint8 valueType, const QVariant& given)
{
    const QVariant value = CAttribTypedValue(valueType, given);
    // A value already in the wire's own type is passed on untouched; the Qt types below are
    // converted first.
    if (value.metaType() == QMetaType::fromType<TOxDateTime>())
        return value.value<TOxDateTime>();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return TOxDateTime::FromDateTime(value.toDateTime());
    case QMetaType::QDate:
        return TOxDateTime::FromDate(value.toDate());
    case QMetaType::QTime:
        // A time without a date is stored as the milliseconds since midnight.
        return TOxDateTime::FromMSecs(value.toTime().msecsSinceStartOfDay());
    default:
        // Whatever remains is taken as the number that TOxDateTime itself holds.
        return TOxDateTime(value.toDouble());
    }
}

} // namespace

// Writes the two ids, the type, a flag for the presence of a value and, when the flag is set, the
// value in the form its type calls for. The checks stand before the first field, so a refused
// record leaves nothing half written in the stream.
void OxCvWriteCAttribValue(TOxCvFieldWriter& f, const TOxItemCAttribValueExtnRec& r)
{
    const bool hasValue = !IsAbsent(r.Value);
    // The type is checked just when there is a value, as the reader also ignores the type without
    // one. The range check makes the casts to quint8 below exact.
    if (hasValue && (r.ValueType < 0 || r.ValueType > cavtMoney)) {
        throw EOxRepositoryException(
            QStringLiteral("StoreItemCAttribValueExtn: Invalid custom attribute value seen (%1)").arg(r.ValueType),
            reInvalidParameter);
    }
    // The conversion to the declared type happens once, and both the text check and the switch
    // work on its result.
    const QVariant value = hasValue ? CAttribTypedValue(quint8(r.ValueType), r.Value) : QVariant();
    // A text that is no value of its type would go out as 0: refused before
    // anything is sent, as the local agent refuses it.
    if (value.typeId() == QMetaType::QString && r.ValueType != cavtText && r.ValueType != cavtBoolean) {
        throw EOxRepositoryException(QStringLiteral("StoreItemCAttribValueExtn: \"%1\" is no value of type %2")
                                         .arg(value.toString())
                                         .arg(r.ValueType),
            reInvalidParameter);
    }
    f.Field(r.ExtnId);
    f.Field(r.TypeId);
    f.Field(r.ValueType);
    f.Field(hasValue);
    // The flag is the last field of a record without a value; the reader stops at the same point.
    if (!hasValue)
        return;
    switch (r.ValueType) {
    case cavtBoolean:
        // The value may still be a text here; Qt takes "0" and "false" as false and other
        // non-empty texts as true.
        f.Field(value.toBool());
        break;
    case cavtInteger:
        f.Field(qint32(value.toLongLong()));
        break;
    case cavtText:
        f.Field(value.toString());
        break;
    // The three types share one wire form, and the type field sent before tells the reader which
    // was meant.
    case cavtDateTime:
    case cavtDate:
    case cavtTime:
        f.Field(DateTimeOf(quint8(r.ValueType), value));
        break;
    case cavtFloat:
        f.Field(value.toDouble());
        break;
    default:
        // Money travels as a whole number of ten-thousandths, so 12.34 is sent as 123400. It is
        // rounded rather than cut, because the product in floating point can fall just below the
        // whole number.
        f.Currency(qint64(std::llround(value.toDouble() * 10000.0)));
        break;
    }
}

// The counterpart of OxCvWriteCAttribValue, reading the same fields in the same order. The value
// goes through a local variable that starts at zero, so a short field does not mix with what the
// record held before.
void OxCvReadCAttribValue(TOxCvFieldReader& f, TOxItemCAttribValueExtnRec& r)
{
    // The record may have been used before, so the old ids are removed first.
    r.ExtnId.clear();
    r.TypeId.clear();
    f.Field(r.ExtnId);
    f.Field(r.TypeId);
    f.Field(r.ValueType);
    bool hasValue = false;
    f.Field(hasValue);
    if (!hasValue) {
        // Removes the value of an earlier read. The type is not checked in this case.
        r.Value = QVariant();
        return;
    }
    switch (r.ValueType) {
    case cavtBoolean: {
        bool value = false;
        f.Field(value);
        r.Value = value;
        break;
    }
    case cavtInteger: {
        qint32 value = 0;
        f.Field(value);
        r.Value = value;
        break;
    }
    case cavtText: {
        QString value;
        f.Field(value);
        r.Value = value;
        break;
    }
    case cavtDateTime:
    case cavtDate:
    case cavtTime: {
        TOxDateTime value;
        f.Field(value);
        // Kept as a TOxDateTime inside the variant, a form that DateTimeOf passes through
        // unchanged when the record is written back.
        r.Value = QVariant::fromValue(value);
        break;
    }
    case cavtFloat: {
        double value = 0;
        f.Field(value);
        r.Value = value;
        break;
    }
    case cavtMoney: {
        qint64 scaled = 0;
        f.Currency(scaled);
        // Undoes the writer's scaling: 123400 becomes 12.34.
        r.Value = double(scaled) / 10000.0;
        break;
    }
    // The form of the value is unknown, so reading cannot go on. The writer's range check refuses
    // types above cavtMoney in the same way.
    default:
        throw EOxRepositoryException(
            QStringLiteral("Invalid Invalid custom attribute value (%1) received from server repository %2.")
                .arg(r.ValueType)
                .arg(f.Peer()),
            reInvalidResponse);
    }
}

// ---- Criteria ----

void OxCvWriteCriteria(TOxCvFieldWriter& f, const TOxCvReposSearchExpression& criteria)
{
    // The layout is the number of groups, then per group the number of factors, then per factor a
    // kind byte and the four simple fields. A nested factor is followed by a whole expression in
    // this same layout.
    f.Field(qint32(criteria.GetCount()));
    for (int g = 0; g < criteria.GetCount(); ++g) {
        const TOxCvReposSearchTermGroup& group = *criteria.GetItem(g);
        f.Field(qint32(group.GetCount()));
        for (int i = 0; i < group.GetCount(); ++i) {
            const TOxCvReposSearchCriterium& factor = *group.GetItem(i);
            const quint8 kind = factor.IsNested ? 1 : 0;
            f.Field(kind);
            // Written for nested factors too, so the reader finds the same five fields at the
            // start of a factor whichever kind it is.
            f.Field(factor.Simple.Field);
            f.Field(factor.Simple.CAField);
            f.Field(factor.Simple.Condition);
            f.Field(factor.Simple.Value);
            if (factor.IsNested)
                OxCvWriteCriteria(f, factor.Nested);
        }
    }
}

namespace {

// Nesting deeper than this is refused rather than followed.
constexpr int MaxCriteriaDepth = 64;

// Rebuilds an expression by calling itself for nested factors. The depth starts at 0, so level 64
// is still read and level 65 is refused. Without that limit, the data received would decide how
// far the call stack grows.
void ReadCriteria(TOxCvFieldReader& f, TOxCvReposSearchExpression& criteria, int depth)
{
    if (depth > MaxCriteriaDepth)
        f.RaiseInvalid();
    const qint32 groups = f.ReadCount();
    for (qint32 g = 0; g < groups; ++g) {
        // The group stays with its unique_ptr until it is complete, so an exception from a bad
        // field frees it together with the factors already added. Groups finished earlier remain
        // in criteria.
        auto group = std::make_unique<TOxCvReposSearchTermGroup>();
        const qint32 factors = f.ReadCount();
        for (qint32 i = 0; i < factors; ++i) {
            auto factor = std::make_unique<TOxCvReposSearchCriterium>();
            quint8 kind = 0;
            f.Field(kind);
            f.Field(factor->Simple.Field);
            f.Field(factor->Simple.CAField);
            f.Field(factor->Simple.Condition);
            f.Field(factor->Simple.Value);
            // A kind other than 1 is read as a simple factor, with no nested expression expected
            // after it.
            factor->IsNested = kind == 1;
            if (factor->IsNested)
                ReadCriteria(f, factor->Nested, depth + 1);
            // Gives the factor to its group; this has to come after the nested read, which can
            // still throw.
            group->Add(factor.release());
        }
        criteria.Add(group.release());
    }
}

} // namespace

void OxCvReadCriteria(TOxCvFieldReader& f, TOxCvReposSearchExpression& criteria)
{
    ReadCriteria(f, criteria, 0);
}

// ---- Change events ----

void OxCvWriteChange(TOxCvFieldWriter& f, const TOxCvReposChangeDescriptor& change, bool ownChange)
{
    // The kind comes first, then the number of items, the items themselves and the flag ownChange
    // at the end. OxCvReadChange depends on this order.
    f.Field(change.ChangeKind);
    f.Field(qint32(change.Items.GetCount()));
    for (int i = 0; i < change.Items.GetCount(); ++i)
        f.Field(*change.Items.GetItem(i));
    f.Field(ownChange);
}

// Adds the items to the descriptor without clearing it, so the caller passes a fresh one. When a
// field is invalid, the items read before it stay in the descriptor.
void OxCvReadChange(TOxCvFieldReader& f, TOxCvReposChangeDescriptor& change, bool& ownChange)
{
    f.Field(change.ChangeKind);
    const qint32 count = f.ReadCount();
    for (qint32 i = 0; i < count; ++i) {
        // Held by the unique_ptr until the item is fully read, so a failed read does not leak it.
        auto item = std::make_unique<TOxChangeItem>();
        f.Field(*item);
        change.Items.Add(item.release());
    }
    f.Field(ownChange);
}

// ---- Filter text ----

namespace {

// Writes one condition as an object with the field name in "f", the operator's number in "o", a
// type tag in "t" and the value in "v". A condition on a field Size with operator 2 and the
// integer 42 becomes {"f":"Size","o":2,"t":"i","v":"42"}. The tag is needed because JSON itself
// cannot tell a date or a 64-bit integer from a text.
QJsonObject ConditionToJson(const TOxFilterCondition& condition)
{
    QJsonObject object;
    object.insert(QStringLiteral("f"), condition.Field);
    object.insert(QStringLiteral("o"), int(condition.Operator));
    const QVariant& value = condition.Value;
    QString type;
    QJsonValue json;
    if (!value.isValid() || value.isNull()) {
        type = QStringLiteral("n");
    } else {
        switch (value.typeId()) {
        case QMetaType::QString:
            type = QStringLiteral("s");
            json = value.toString();
            break;
        case QMetaType::Bool:
            type = QStringLiteral("b");
            json = value.toBool();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            type = QStringLiteral("d");
            json = value.toDouble();
            break;
        case QMetaType::QDateTime:
            type = QStringLiteral("dt");
            // The form with milliseconds is used so that they are not lost on the way;
            // ConditionFromJson parses with the same format.
            json = value.toDateTime().toString(Qt::ISODateWithMs);
            break;
        case QMetaType::QDate:
            type = QStringLiteral("da");
            json = value.toDate().toString(Qt::ISODate);
            break;
        case QMetaType::QTime:
            type = QStringLiteral("ti");
            json = value.toTime().toString(Qt::ISODateWithMs);
            break;
        // Types without a case above end here and are sent as whole numbers.
        default:
            // Integers as text, so that 64-bit values stay exact.
            type = QStringLiteral("i");
            json = QString::number(value.toLongLong());
            break;
        }
    }
    object.insert(QStringLiteral("t"), type);
    // A default QJsonValue is null, not undefined, so a condition without a value still gets
    // "v":null. The reader returns at the tag "n" before it looks at "v".
    if (!json.isUndefined())
        object.insert(QStringLiteral("v"), json);
    return object;
}

// One message for the different faults a filter text can have. Being noreturn, it can end a branch
// of ConditionFromJson that has no condition to return.
[[noreturn]] void RaiseFilterText()
{
    throw EOxRepositoryException(QStringLiteral("Invalid filter text"), reInvalidParameter);
}

// Rebuilds a condition and accepts a value just when its JSON kind matches the tag: an "i" must
// come as text, so a plain JSON number under that tag is refused. A missing key reads as undefined
// and fails the same checks.
TOxFilterCondition ConditionFromJson(const QJsonValue& entry)
{
    if (!entry.isObject())
        RaiseFilterText();
    const QJsonObject object = entry.toObject();
    const QJsonValue field = object.value(QStringLiteral("f"));
    const QJsonValue op = object.value(QStringLiteral("o"));
    const QString type = object.value(QStringLiteral("t")).toString();
    const QJsonValue value = object.value(QStringLiteral("v"));
    // toInt(-1) yields -1 for a number that is not whole, so an operator of 2.5 is refused like a
    // negative one. The upper bound keeps the cast to TOxFilterOperator below within the known
    // operators.
    if (!field.isString() || !op.isDouble() || op.toInt(-1) < 0 || op.toInt(-1) > fopEndsWith)
        RaiseFilterText();
    TOxFilterCondition condition;
    condition.Field = field.toString();
    condition.Operator = TOxFilterOperator(op.toInt());
    if (type == QLatin1String("n")) {
        // The value stays an invalid QVariant, the state ConditionToJson writes as "n".
        return condition;
    } else if (type == QLatin1String("s") && value.isString()) {
        condition.Value = value.toString();
    } else if (type == QLatin1String("b") && value.isBool()) {
        condition.Value = value.toBool();
    } else if (type == QLatin1String("d") && value.isDouble()) {
        condition.Value = value.toDouble();
    } else if (type == QLatin1String("i") && value.isString()) {
        bool ok = false;
        const qlonglong number = value.toString().toLongLong(&ok);
        // Catches text that is no number as well as a number too large for 64 bits.
        if (!ok)
            RaiseFilterText();
        condition.Value = number;
    } else if (type == QLatin1String("dt") && value.isString()) {
        const QDateTime dateTime = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!dateTime.isValid())
            RaiseFilterText();
        condition.Value = dateTime;
    } else if (type == QLatin1String("da") && value.isString()) {
        const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
        // A date that does not exist, such as 2023-02-30, parses to an invalid QDate and is
        // refused.
        if (!date.isValid())
            RaiseFilterText();
        condition.Value = date;
    } else if (type == QLatin1String("ti") && value.isString()) {
        const QTime time = QTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!time.isValid())
            RaiseFilterText();
        condition.Value = time;
    } else {
        RaiseFilterText();
    }
    return condition;
}

} // namespace

// A filter without conditions becomes an empty text, not "[]", and OxRecordFilterFromText takes
// that as no conditions. The options are not part of the text and have to be sent beside it.
QString OxRecordFilterToText(const TOxRecordFilter& filter)
{
    if (filter.Conditions.isEmpty())
        return {};
    QJsonArray conditions;
    for (const TOxFilterCondition& condition : filter.Conditions)
        conditions.append(ConditionToJson(condition));
    return QString::fromUtf8(QJsonDocument(conditions).toJson(QJsonDocument::Compact));
}

// Joins the conditions in the text with the options the caller received separately. An empty text
// or "[]" gives a filter without conditions.
TOxRecordFilter OxRecordFilterFromText(const QString& text, quint8 options)
{
    TOxRecordFilter filter;
    filter.Options = options;
    if (text.isEmpty())
        return filter;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // The outermost value must be an array; a single condition object without the brackets is
    // refused.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        RaiseFilterText();
    // The conditions keep their order, and one bad entry refuses the whole filter instead of
    // dropping out of it, which would let more records match.
    for (const QJsonValue& entry : document.array())
        filter.Conditions.append(ConditionFromJson(entry));
    return filter;
}

// ---- The operation table ----

namespace {

using Op = TOxCvOp;
constexpr quint8 NF = cofAcceptsNotFound;

// In the order of TOxCvOp.
const QList<TOxCvOpInfo>& Table()
{
    // A row holds the operation, its wire code, its name, the failure text, the arguments for that
    // text and the flags. OxCvOpInfo uses the enum value as the index, so a new operation goes to
    // the same place here as in TOxCvOp. The codes follow no such order: WriteExtensionRec has 171
    // but stands after 174. The argument kind must list the values in the order of the
    // placeholders, so "from %s; MidIndex = %d." needs cfaHostInt. The list is built once and then
    // stays put, so references and pointers to its rows remain valid.
    static const QList<TOxCvOpInfo> table = {
        { Op::ServiceInfo, 1, "GetServiceInfo", "Error getting server repository service information from %s.", cfaHost,
            0 },
        { Op::UserId, 2, "GetUserId", "Error getting UserId from %s.", cfaHost, 0 },
        { Op::AuthServerInfo, 20, "GetAuthServerInfo",
            "Error getting authentication server info from repository server %s.", cfaHost, 0 },
        { Op::StartTransaction, 100, "StartTransaction", "Error starting transaction on %s.", cfaHost, 0 },
        { Op::CommitTransaction, 101, "CommitTransaction", "Error committing transaction on %s.", cfaHost,
            cofPollAfter },
        { Op::RollbackTransaction, 102, "RollbackTransaction", "Error rolling back transaction on %s.", cfaHost,
            cofPollAfter },
        { Op::RefreshDatasets, 103, "RefreshDatasets", "Error refreshing datasets on %s.", cfaHost, 0 },
        { Op::SessionCtl, 104, "SessionCtl", "Error invoking SessionCtl on %s.", cfaHost, 0 },
        { Op::PostIndexServiceReq, 105, "PostIndexServiceReq", "Error invoking PostIndexServiceReq on %s.", cfaHost,
            0 },
        { Op::GetNumPendingIndexServiceReqs, 106, "GetNumPendingIndexServiceReqs",
            "Error invoking GetNumPendingIndexServiceReqs on %s.", cfaHost, 0 },
        { Op::GetItemCount, 107, "GetItemCount", "Error invoking GetItemCount on %s.", cfaHost, 0 },
        { Op::GetRootItemId, 109, "GetRootItemId", "Error fetching root item Id from %s.", cfaHost, 0 },
        { Op::ReadItemRec, 110, "ReadItemRec", "Error fetching item Id = \"%s\" from %s.", cfaTextHost, cofPollIfDue },
        { Op::WriteItemRec, 111, "WriteItemRec", "Error storing item on %s.", cfaHost, 0 },
        { Op::DeleteItemRec, 112, "DeleteItemRec", "Error erasing Item on %s.", cfaHost, 0 },
        { Op::GetItemIdsByType, 113, "GetItemIdsByType", "Error fetching items of type %d from %s.", cfaIntHost, 0 },
        { Op::ReadDocBaseItemRec, 120, "ReadDocBaseItemRec", "Error fetching doc base item Id = \"%s\" from %s.",
            cfaTextHost, 0 },
        { Op::WriteDocBaseItemRec, 121, "WriteDocBaseItemRec", "Error storing doc base item on %s.", cfaHost, 0 },
        { Op::DeleteDocBaseItemRec, 122, "DeleteDocBaseItemRec", "Error erasing doc base item on %s.", cfaHost, 0 },
        { Op::OpenContentReadStream, 123, "OpenContentReadStream", "Error reading doc base content from %s.", cfaHost,
            0 },
        { Op::CloseContentWriteStream, 124, "CloseContentWriteStream",
            "Error writing base doc content for item id = \"%s\" on %s.", cfaTextHost, 0 },
        { Op::ReadFileItemRec, 130, "ReadFileItemRec", "Error fetching file item Id = \"%s\" from %s.", cfaTextHost,
            0 },
        { Op::WriteFileItemRec, 131, "WriteFileItemRec", "Error storing file item on %s.", cfaHost, 0 },
        { Op::DeleteFileItemRec, 132, "DeleteFileItemRec", "Error erasing file item on %s.", cfaHost, 0 },
        { Op::FindFileItemsByUrlHash, 133, "FindFileItemsByUrlHash", "Error fetching file items by hashed URL on %s.",
            cfaHost, NF },
        { Op::FindFileItemsByUrl, 134, "FindFileItemsByUrl", "Error fetching file items by URL on %s.", cfaHost, NF },
        { Op::FindFileItemsByUrlPrefix, 135, "FindFileItemsByUrlPrefix",
            "Error fetching file items by URL prefix from %s.", cfaHost, NF | cofProgress },
        { Op::ReadRelshipRec, 140, "ReadRelshipRec", "Error fetching relationship Id=\"%s\" from %s.", cfaTextHost,
            cofPollIfDue },
        { Op::WriteRelshipRec, 141, "WriteRelshipRec", "Error storing relationship on %s.", cfaHost, 0 },
        { Op::DeleteRelshipRec, 142, "DeleteRelshipRec", "Error erasing relationship on %s.", cfaHost, 0 },
        { Op::GetRelshipIds, 143, "GetRelshipIds", "Error fetching item relationship Ids for item Id = \"%s\" from %s.",
            cfaTextHost, NF },
        { Op::ReadRelshipRecs, 144, "ReadRelshipRecs",
            "Error fetching item relationships for item Id = \"%s\" from %s.", cfaTextHost, NF },
        { Op::HasChildRelships, 145, "HasChildRelships",
            "Error determining if item with Id = \"%s\" has child items, from repository server %s.", cfaTextHost, 0 },
        { Op::ReadAssociationRec, 150, "ReadAssociationRec", "Error fetching association Id = \"%s\" from %s.",
            cfaTextHost, 0 },
        { Op::WriteAssociationRec, 151, "WriteAssociationRec", "Error storing association on %s.", cfaHost, 0 },
        { Op::DeleteAssociationRec, 152, "DeleteAssociationRec", "Error erasing association on %s.", cfaHost, 0 },
        { Op::ReadTrashRelshipRec, 160, "ReadTrashRelshipRec", "Error fetching trash relationship Id = \"%s\" from %s.",
            cfaTextHost, 0 },
        { Op::WriteTrashRelshipRec, 161, "WriteTrashRelshipRec", "Error storing trash relationship on %s.", cfaHost,
            0 },
        { Op::DeleteTrashRelshipRec, 162, "DeleteTrashRelshipRec", "Error erasing trash relationship on %s.", cfaHost,
            0 },
        { Op::ReadExtensionRec, 170, "ReadExtensionRec", "Error fetching extension Id = \"%s\" from %s.", cfaTextHost,
            0 },
        { Op::GetExtensionIds, 173, "GetExtensionIds",
            "Error fetching item extension Ids for item Id = \"%s\" from %s.", cfaTextHost, NF },
        { Op::ReadExtensionRecs, 174, "ReadExtensionRecs",
            "Error fetching item extensions for item Id = \"%s\" from %s.", cfaTextHost, NF },
        { Op::WriteExtensionRec, 171, "WriteExtensionRec", "Error storing extension on %s.", cfaHost, 0 },
        { Op::DeleteExtensionRec, 172, "DeleteExtensionRec", "Error erasing extension on %s.", cfaHost, 0 },
        { Op::GetCategories, 180, "GetCategories", "Error fetching categories from %s.", cfaHost, 0 },
        { Op::SetCategories, 181, "SetCategories", "Error storing categories on %s.", cfaHost, 0 },
        { Op::GetItemCategories, 190, "GetItemCategories", "Error fetching item categories from %s.", cfaHost, NF },
        { Op::SetItemCategories, 191, "SetItemCategories", "Error storing item categories on %s.", cfaHost, 0 },
        { Op::DeleteItemCategories, 192, "DeleteItemCategories", "Error erasing item categories on %s.", cfaHost, 0 },
        { Op::GetItemsByCategories, 193, "GetItemsByCategories", "Error fetching items by category from %s.", cfaHost,
            NF | cofProgress },
        { Op::SearchItems, 194, "SearchItems", "Error searching for items on %s.", cfaHost, cofProgress },
        { Op::GetAssnCaptions, 300, "GetAssnCaptions", "Error fetching association captions from %s.", cfaHost, 0 },
        { Op::SetAssnCaptions, 301, "SetAssnCaptions", "Error storing association captions on %s.", cfaHost, 0 },
        { Op::AddAssnCaption, 302, "AddAssnCaption", "Error inserting association caption on %s.", cfaHost, 0 },
        { Op::DeleteAssnCaption, 303, "DeleteAssnCaption", "Error erasing association caption on %s.", cfaHost, 0 },
        { Op::ReadCAttribSetTypeExtnRec, 200, "ReadCAttribSetTypeExtnRec",
            "Error fetching custom attribute set type extension ExtnId = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteCAttribSetTypeExtnRec, 201, "WriteCAttribSetTypeExtnRec",
            "Error storing custom attribute set type extension on %s.", cfaHost, 0 },
        { Op::DeleteCAttribSetTypeExtnRec, 202, "DeleteCAttribSetTypeExtnRec",
            "Error erasing item custom attribute set type extension on %s.", cfaHost, 0 },
        { Op::GetItemsWithCAttribSet, 203, "GetItemsWithCAttribSet",
            "Error fetching Ids of all items using custom attribute set from %s.", cfaHost, 0 },
        { Op::ReadCAttribTypeRec, 210, "ReadCAttribTypeRec",
            "Error fetching custom attribute type Id = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteCAttribTypeRec, 211, "WriteCAttribTypeRec", "Error storing custom attribute type on %s.", cfaHost,
            0 },
        { Op::DeleteCAttribTypeRec, 212, "DeleteCAttribTypeRec", "Error erasing custom attribute type on %s.", cfaHost,
            0 },
        { Op::ReadCAttribValueExtnRec, 220, "ReadCAttribValueExtnRec",
            "Error fetching item custom attribute value ExtnId=\"%s\" from %s.", cfaTextHost, 0 },
        { Op::StoreItemCAttribValueExtn, 221, "StoreItemCAttribValueExtn",
            "Error storing item custom attribute value on %s.", cfaHost, 0 },
        { Op::DeleteCAttribValueExtnRec, 222, "DeleteCAttribValueExtnRec",
            "Error erasing item custom attribute value on %s.", cfaHost, 0 },
        { Op::ReadLocalRepositoryRec, 230, "ReadLocalRepositoryRec",
            "Error fetching local repository item Id = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteLocalRepositoryRec, 231, "WriteLocalRepositoryRec", "Error storing local repository item on %s.",
            cfaHost, 0 },
        { Op::DeleteLocalRepositoryRec, 232, "DeleteLocalRepositoryRec", "Error erasing local repository item on %s.",
            cfaHost, 0 },
        { Op::ReadServerRepositoryRec, 240, "ReadServerRepositoryRec",
            "Error fetching server repository item Id = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteServerRepositoryRec, 241, "WriteServerRepositoryRec", "Error storing server repository item on %s.",
            cfaHost, 0 },
        { Op::DeleteServerRepositoryRec, 242, "DeleteServerRepositoryRec",
            "Error erasing server repository item on %s.", cfaHost, 0 },
        { Op::ReadEmailRec, 280, "ReadEmailRec", "Error fetching email item Id = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteEmailRec, 281, "WriteEmailRec", "Error storing email item on %s.", cfaHost, 0 },
        { Op::DeleteEmailRec, 282, "DeleteEmailRec", "Error erasing email item on %s.", cfaHost, 0 },
        { Op::ReadNoteRec, 290, "ReadNoteRec", "Error fetching note item Id = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteNoteRec, 291, "WriteNoteRec", "Error storing note item on %s.", cfaHost, 0 },
        { Op::DeleteNoteRec, 292, "DeleteNoteRec", "Error erasing note item on %s.", cfaHost, 0 },
        { Op::ReadAccessControlExtnRec, 260, "ReadAccessControlExtnRec",
            "Error fetching access control extension ExtnId = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::WriteAccessControlExtnRec, 261, "WriteAccessControlExtnRec",
            "Error storing access control extension on %s.", cfaHost, 0 },
        { Op::DeleteAccessControlExtnRec, 262, "DeleteAccessControlExtnRec",
            "Error erasing access control extension. ExtnId = \"%s\" on %s.", cfaTextHost, 0 },
        { Op::ReadItemAccessControlRecs, 263, "ReadItemAccessControlRecs",
            "Error fetching access control extensions for item Id = \"%s\" from %s.", cfaTextHost, NF },
        { Op::ReadLockExtnRec, 270, "ReadLockExtnRec", "Error fetching lock extension ExtnId = \"%s\" from %s.",
            cfaTextHost, 0 },
        { Op::WriteLockExtnRec, 271, "WriteLockExtnRec", "Error storing lock extension on %s.", cfaHost, 0 },
        { Op::DeleteLockExtnRec, 272, "DeleteLockExtnRec", "Error erasing lock extension. ExtnId = \"%s\" on %s.",
            cfaTextHost, 0 },
        { Op::GetLockExtnIds, 273, "GetLockExtnIds", "Error fetching lock extension identifiers on %s.", cfaHost, 0 },
        { Op::ReadDynSiteParamRec, 310, "ReadDynSiteParamRec",
            "Error fetching dynamic site parameter, Id = \"%s\" from %s.", cfaTextHost, 0 },
        { Op::ReadDynSiteParamRecs, 311, "ReadDynSiteParamRecs", "Error fetching all dynamic site parameters from %s.",
            cfaHost, 0 },
        { Op::WriteDynSiteParamRec, 312, "WriteDynSiteParamRec", "Error storing dynamic site parameter on %s.", cfaHost,
            0 },
        { Op::DeleteDynSiteParamRec, 313, "DeleteDynSiteParamRec",
            "Error erasing dynamic site parameter. Id = \"%s\" on %s.", cfaTextHost, 0 },
        { Op::ReadDirWatcherRec, 320, "ReadDirWatcherRec", "Error fetching folder watcher item Id = \"%s\" from %s.",
            cfaTextHost, 0 },
        { Op::WriteDirWatcherRec, 321, "WriteDirWatcherRec", "Error storing folder watcher item on %s.", cfaHost, 0 },
        { Op::DeleteDirWatcherRec, 322, "DeleteDirWatcherRec", "Error erasing folder watcher item on %s.", cfaHost, 0 },
        { Op::GetQuickFileKeywordCount, 330, "GetQuickFileKeywordCount", "Error getting keyword count from %s.",
            cfaHost, 0 },
        { Op::GetQuickFileKeywords, 331, "GetQuickFileKeywords", "Error fetching keyword chunk from %s; MidIndex = %d.",
            cfaHostInt, 0 },
        { Op::FindQuickFileKeyword, 332, "FindQuickFileKeyword", "Error getting full keyword from %s.", cfaHost, 0 },
        { Op::FindQuickFileKeywordId, 337, "FindQuickFileKeywordId", "Error getting full keyword Id from %s.", cfaHost,
            0 },
        { Op::ReadKeywordIndexRec, 333, "ReadKeywordIndexRec", "Error getting keyword index record from %s.", cfaHost,
            0 },
        { Op::FindKeywordIndexRec, 334, "FindKeywordIndexRec",
            "Error getting keyword index record from %s. ParentId = %d, Keyword = %s", cfaHostIntText, 0 },
        { Op::WriteKeywordIndexRec, 335, "WriteKeywordIndexRec", "Error storing keyword index on %s.", cfaHost, 0 },
        { Op::DeleteKeywordIndexRec, 336, "DeleteKeywordIndexRec", "Error erasing keyword index on %s.", cfaHost, 0 },
        { Op::GetKeywordPath, 343, "GetKeywordPath", "Error getting full keyword from %s. Keyword Id = %d.", cfaHostInt,
            0 },
        { Op::ReadKeywordExtnRec, 344, "ReadKeywordExtnRec",
            "Error getting keyword extension from %s. KeywordExtn Id = %s.", cfaHostText, 0 },
        { Op::WriteKeywordExtnRec, 345, "WriteKeywordExtnRec", "Error storing keyword extension on %s.", cfaHost, 0 },
        { Op::DeleteKeywordExtnRec, 346, "DeleteKeywordExtnRec", "Error erasing keyword extension on %s.", cfaHost, 0 },
        { Op::GetItemKeywordCnxns, 340, "GetItemKeywordCnxns",
            "Error fetching connections for keyword from repository %s, Keyword Id = %d.", cfaHostInt, 0 },
        { Op::ReadHighlightRec, 360, "ReadHighlightRec", "Error fetching highlight (Id = %s) from repository on %s.",
            cfaTextHost, 0 },
        { Op::GetHighlightsOfUrl, 361, "GetHighlightsOfUrl",
            "Error fetching highlights from repository %s for document with URL %s.", cfaHostText, 0 },
        { Op::WriteHighlightRec, 362, "WriteHighlightRec", "Error storing highlight on %s.", cfaHost, 0 },
        { Op::DeleteHighlightRec, 363, "DeleteHighlightRec", "Error erasing highlight on %s.", cfaHost, 0 },
        { Op::FindHighlightedDoc, 364, "FindHighlightedDoc",
            "Error fetching highlighted document (URL = %s) from repository on %s.", cfaTextHost, 0 },
        { Op::WriteHighlightedDocRec, 365, "WriteHighlightedDocRec", "Error storing highlighted document on %s.",
            cfaHost, 0 },
        { Op::DeleteHighlightedDocRec, 366, "DeleteHighlightedDocRec", "Error erasing highlighted document on %s.",
            cfaHost, 0 },
        { Op::FindHighlightedDocsByUrlPrefix, 367, "FindHighlightedDocsByUrlPrefix",
            "Error fetching highlighted documents by URL prefix from %s.", cfaHost, cofProgress },
        { Op::ChangeHighlightedDocUrl, 368, "ChangeHighlightedDocUrl",
            "Error updating URL of highlighted document on %s.", cfaHost, 0 },
        { Op::GetHighlightedDocCount, 370, "GetHighlightedDocCount",
            "Error getting number of highlighted documents from %s.", cfaHost, 0 },
        { Op::ListHighlightedDocs, 371, "ListHighlightedDocs",
            "Error fetching a chunk of highlighted documents from %s.", cfaHost, 0 },
        { Op::CountHighlightsOfUrl, 372, "CountHighlightsOfUrl",
            "Error getting number of highlights in a document from %s.", cfaHost, 0 },
        { Op::ListHighlightsOfUrl, 373, "ListHighlightsOfUrl",
            "Error fetching a chunk of a document's highlights from %s.", cfaHost, 0 },
        { Op::GetHighlightCount, 374, "GetHighlightCount", "Error getting number of highlights from %s.", cfaHost, 0 },
        { Op::ListHighlights, 375, "ListHighlights", "Error fetching a chunk of a highlights from %s.", cfaHost, 0 },
        { Op::ReadReferenceFormatFieldRec, 380, "ReadReferenceFormatFieldRec",
            "Error fetching reference format field (FieldId = %d) from %s.", cfaIntHost, 0 },
        { Op::GetReferenceFormatFields, 381, "GetReferenceFormatFields",
            "Error fetching reference format fields from %s.", cfaHost, 0 },
        { Op::WriteReferenceFormatFieldRec, 382, "WriteReferenceFormatFieldRec",
            "Error storing reference format field on %s.", cfaHost, 0 },
        { Op::DeleteReferenceFormatFieldRec, 383, "DeleteReferenceFormatFieldRec",
            "Error erasing reference format field (FieldId = %d) on %s.", cfaIntHost, 0 },
        { Op::ReadAlarmRec, 390, "ReadAlarmRec", "Error fetching alarm (Id = %s) from %s.", cfaTextHost, 0 },
        { Op::WriteAlarmRec, 391, "WriteAlarmRec", "Error storing alarm item on %s.", cfaHost, 0 },
        { Op::DeleteAlarmRec, 392, "DeleteAlarmRec", "Error erasing alarm item on %s.", cfaHost, 0 },
        { Op::ReadTaskRec, 400, "ReadTaskRec", "Error fetching task (Id = %s) from %s.", cfaTextHost, 0 },
        { Op::WriteTaskRec, 401, "WriteTaskRec", "Error storing task item on %s.", cfaHost, 0 },
        { Op::DeleteTaskRec, 402, "DeleteTaskRec", "Error erasing task item on %s.", cfaHost, 0 },
        { Op::GetTaskCount, 403, "GetTaskCount", "Error getting number of tasks from %s.", cfaHost, 0 },
        { Op::CreateTaskIterator, 404, "CreateTaskIterator", "Error initializing the task record iteration on %s.",
            cfaHost, 0 },
        { Op::ReadRecurrenceExtnRec, 410, "ReadRecurrenceExtnRec",
            "Error fetching recurrence extension (Id = %s) from %s.", cfaTextHost, 0 },
        { Op::WriteRecurrenceExtnRec, 411, "WriteRecurrenceExtnRec", "Error storing recurrence extension on %s.",
            cfaHost, 0 },
        { Op::DeleteRecurrenceExtnRec, 412, "DeleteRecurrenceExtnRec", "Error erasing recurrence extension on %s.",
            cfaHost, 0 },
        { Op::ReadDiscServerRec, 420, "ReadDiscServerRec", "Error fetching discussion server (Id = %s) from %s.",
            cfaTextHost, 0 },
        { Op::WriteDiscServerRec, 421, "WriteDiscServerRec", "Error storing discussion server on %s.", cfaHost, 0 },
        { Op::DeleteDiscServerRec, 422, "DeleteDiscServerRec", "Error erasing discussion server on %s.", cfaHost, 0 },
        { Op::ReadDiscGroupRec, 430, "ReadDiscGroupRec", "Error fetching discussion group (Id = %s) from %s.",
            cfaTextHost, 0 },
        { Op::WriteDiscGroupRec, 431, "WriteDiscGroupRec", "Error storing discussion group on %s.", cfaHost, 0 },
        { Op::DeleteDiscGroupRec, 432, "DeleteDiscGroupRec", "Error erasing discussion group on %s.", cfaHost, 0 },
        { Op::ReadDiscPostingRec, 440, "ReadDiscPostingRec", "Error fetching discussion posting (Id = %s) from %s.",
            cfaTextHost, 0 },
        { Op::FindDiscPostingByMsgId, 441, "FindDiscPostingByMsgId",
            "Error fetching discussion posting (MsgId = %s) from %s.", cfaTextHost, 0 },
        { Op::WriteDiscPostingRec, 442, "WriteDiscPostingRec", "Error storing discussion posting on %s.", cfaHost, 0 },
        { Op::DeleteDiscPostingRec, 443, "DeleteDiscPostingRec", "Error erasing discussion posting on %s.", cfaHost,
            0 },
        { Op::ReadSearchItemRec, 450, "ReadSearchItemRec", "Error fetching search item (Id = %s) from %s.", cfaTextHost,
            0 },
        { Op::WriteSearchItemRec, 451, "WriteSearchItemRec", "Error storing search item on %s.", cfaHost, 0 },
        { Op::DeleteSearchItemRec, 452, "DeleteSearchItemRec", "Error erasing search item on %s.", cfaHost, 0 },
        { Op::PollChanges, 250, "PollChanges", "Error fetching change events from %s.", cfaHost, 0 },
        { Op::TaskIterFree, 405, "TaskIteratorFree", "Error finalizing the task record iteration on %s.", cfaHost, 0 },
        { Op::TaskIterFirst, 406, "TaskIteratorFirst", "Error positioning task record iterator to first record on %s.",
            cfaHost, 0 },
        { Op::TaskIterNext, 407, "TaskIteratorFetchNext", "Error fetching next task record(s) with iterator on %s.",
            cfaHost, 0 },
    };
    return table;
}

} // namespace

const QList<TOxCvOpInfo>& OxCvOps()
{
    return Table();
}

const TOxCvOpInfo& OxCvOpInfo(TOxCvOp op)
{
    // Indexes by the position of the enumerator, not by the wire code; the two differ, as
    // ServiceInfo stands at the front of the table with code 1.
    return Table().at(int(op));
}

// Finds the row for a code received from the other side, or returns null when no row has it, which
// callers must be ready for. The index is built on the first call and reused afterwards.
const TOxCvOpInfo* OxCvOpByCode(qint32 code)
{
    // Every request names its operation by code: found by index, not by a
    // walk of the table.
    static const std::vector<const TOxCvOpInfo*> byCode = [] {
        std::vector<const TOxCvOpInfo*> index;
        for (const TOxCvOpInfo& info : Table()) {
            // Grows to the highest code seen so far plus one; with 452 as the highest code in the
            // table, 453 slots result. Codes that no row uses stay null.
            if (info.Code >= qint32(index.size()))
                index.resize(size_t(info.Code) + 1, nullptr);
            // Should two rows carry the same code, the earlier one is kept.
            if (!index[size_t(info.Code)])
                index[size_t(info.Code)] = &info;
        }
        return index;
    }();
    // A negative code, one past the end and one in a gap, such as 108, all give null.
    return code >= 0 && code < qint32(byCode.size()) ? byCode[size_t(code)] : nullptr;
}

// Fills the operation's failure text with the host and the arguments of the failed call. FailArgs
// decides which arguments are used and in what order; those the text does not need are ignored.
QString OxCvFailureMessage(
    const TOxCvOpInfo& info, const QString& host, const QString& textArg, qint64 intArg, const QString& secondText)
{
    QStringList values;
    switch (info.FailArgs) {
    case cfaHost:
        values = { host };
        break;
    case cfaTextHost:
        values = { textArg, host };
        break;
    case cfaIntHost:
        values = { QString::number(intArg), host };
        break;
    case cfaHostInt:
        values = { host, QString::number(intArg) };
        break;
    case cfaHostText:
        values = { host, textArg };
        break;
    case cfaHostIntText:
        // The text at the end is secondText when there is one, otherwise textArg, so a caller with
        // a single text can pass it as the first.
        values = { host, QString::number(intArg), secondText.isEmpty() ? textArg : secondText };
        break;
    }
    // Placeholders are filled in their order; a value never becomes a placeholder.
    const QString text = QString::fromLatin1(info.FailureText);
    QString result;
    int next = 0;
    for (int i = 0; i < text.size(); ++i) {
        // The scan runs over the table's text and not over the result, so an id of "A%s1" is
        // copied as it is and the host still lands in its own place. Both %s and %d take the next
        // value, since numbers were turned into text above.
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()
            && (text[i + 1] == QLatin1Char('s') || text[i + 1] == QLatin1Char('d'))) {
            // A placeholder without a value left becomes an empty text instead of reading past the
            // list.
            result += next < values.size() ? values[next] : QString();
            ++next;
            // Steps over the letter after the percent sign; the loop's own increment then moves on
            // to the next character.
            ++i;
        } else {
            result += text[i];
        }
    }
    return QString::fromLatin1(OxCvAgentPrefix) + result;
}

// Tells which optional fields the chunk request of an operation has. ListHighlightsOfUrl has the
// URL, ListHighlightedDocs has the with-content flag, and other operations have neither. A client
// and a server that both ask here agree on the layout.
TOxCvChunkRequest OxCvChunkRequest(TOxCvOp op)
{
    TOxCvChunkRequest request;
    request.HasUrl = op == TOxCvOp::ListHighlightsOfUrl;
    request.HasWithContent = op == TOxCvOp::ListHighlightedDocs;
    return request;
}
