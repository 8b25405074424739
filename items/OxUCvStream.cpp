/*
 * Writes and reads tagged values through a buffer on each side. Writes go through WriteRaw, which
 * flushes when the next piece would not fit; reads go through Ensure, which refills the buffer.
 * While either object lives, the stream position may differ from the logical one, so a writer must
 * be flushed or destroyed, and a reader finished or destroyed, before anything else uses the same
 * stream.
 */
#include "OxUCvStream.h"

#include <QtEndian>

#include <cstring>
#include <exception>

namespace {

[[noreturn]] void RaiseInvalidValue(quint8 tag)
{
    throw EReadError(QStringLiteral("Invalid stream value (tag %1)").arg(tag));
}

[[noreturn]] void RaiseReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

} // namespace

TOxCvStreamWriter::TOxCvStreamWriter(TOxStream& stream)
    : FStream(stream)
    , FUncaughtOnCreate(std::uncaught_exceptions())
{
    FBuffer.reserve(BufferSize);
}

// Comparing with the count taken at construction, not with zero, lets a writer created during
// unwinding still flush when it ends normally. Without noexcept(false) a write error here would
// end the program.
TOxCvStreamWriter::~TOxCvStreamWriter() noexcept(false)
{
    // Raising while another exception unwinds would end the program.
    if (std::uncaught_exceptions() > FUncaughtOnCreate) {
        return;
    }
    FlushBuffer();
}

void TOxCvStreamWriter::FlushBuffer()
{
    if (FBuffer.isEmpty()) {
        return;
    }
    // Emptied before the write, so if WriteBuffer raises, a later flush does not send the same
    // bytes again.
    const QByteArray pending = FBuffer;
    FBuffer.clear();
    FStream.WriteBuffer(pending);
}

void TOxCvStreamWriter::WriteRaw(const void* data, int count)
{
    // Flushing first keeps the bytes in order even when a piece larger than the buffer then goes
    // straight to the stream. With 1020 bytes held, a 4-byte piece still fits; a 5-byte one
    // flushes.
    if (FBuffer.size() + count > BufferSize) {
        FlushBuffer();
    }
    if (count > BufferSize) {
        FStream.WriteBuffer(data, count);
        return;
    }
    FBuffer.append(static_cast<const char*>(data), count);
}

void TOxCvStreamWriter::WriteTag(TOxCvStreamValueTag tag)
{
    const quint8 byte = tag;
    WriteRaw(&byte, 1);
}

void TOxCvStreamWriter::WriteInteger(qint32 value)
{
    // For example, 200 exceeds 127 and takes the 16-bit form: bytes 03 C8 00.
    if (value >= -128 && value <= 127) {
        WriteTag(svtInt8);
        const qint8 payload = qint8(value);
        WriteRaw(&payload, 1);
    } else if (value >= -32768 && value <= 32767) {
        WriteTag(svtInt16);
        const qint16 payload = qToLittleEndian(qint16(value));
        WriteRaw(&payload, 2);
    } else {
        WriteTag(svtInt32);
        const qint32 payload = qToLittleEndian(value);
        WriteRaw(&payload, 4);
    }
}

void TOxCvStreamWriter::WriteBoolean(bool value)
{
    WriteTag(value ? svtTrue : svtFalse);
}

void TOxCvStreamWriter::WriteString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 200 letters é make 400 bytes and take the long
    // form.
    if (bytes.size() <= 255) {
        WriteTag(svtString);
        const quint8 length = quint8(bytes.size());
        WriteRaw(&length, 1);
    } else {
        WriteTag(svtLString);
        const qint32 length = qToLittleEndian(qint32(bytes.size()));
        WriteRaw(&length, 4);
    }
    WriteRaw(bytes.constData(), int(bytes.size()));
}

void TOxCvStreamWriter::WriteDateTime(TOxDateTime value)
{
    WriteTag(svtDate);
    const double days = value.Value();
    quint64 bits;
    // Byte order is handled on an integer, so the double's bits are copied into one; memcpy does
    // this without breaking aliasing rules.
    std::memcpy(&bits, &days, sizeof bits);
    bits = qToLittleEndian(bits);
    WriteRaw(&bits, 8);
}

TOxCvStreamReader::TOxCvStreamReader(TOxStream& stream)
    : FStream(stream)
{
}

TOxCvStreamReader::~TOxCvStreamReader()
{
    try {
        FinishReading();
    } catch (const std::exception&) {
        // A stream that cannot seek back leaves the next reader at a wrong
        // place; it then meets an invalid value and raises there.
    }
}

void TOxCvStreamReader::FinishReading()
{
    const qint64 unread = FBuffer.size() - FBufPos;
    if (unread > 0) {
        // After reading ahead 1024 bytes and consuming 10, this seeks back 1014.
        FStream.Seek(-unread, soCurrent);
    }
    FBuffer.clear();
    FBufPos = 0;
}

bool TOxCvStreamReader::Ensure(int count)
{
    if (FBuffer.size() - FBufPos >= count) {
        return true;
    }
    // Drops consumed bytes and moves the unread ones to the front. With 3 left and 8 needed, 1021
    // more are requested; if too few arrive, the leftovers stay unread and FinishReading still
    // seeks back over them.
    FBuffer.remove(0, FBufPos);
    FBufPos = 0;
    // Read ahead no further than the buffer size, unless one value needs more.
    const int wanted = qMax(count, BufferSize) - int(FBuffer.size());
    if (wanted > 0) {
        const QByteArray more = FStream.ReadBytes(wanted);
        FBuffer.append(more);
    }
    return FBuffer.size() >= count;
}

void TOxCvStreamReader::ReadRaw(void* data, int count)
{
    if (count == 0) {
        return;
    }
    if (!Ensure(count)) {
        RaiseReadError();
    }
    std::memcpy(data, FBuffer.constData() + FBufPos, size_t(count));
    FBufPos += count;
}

quint8 TOxCvStreamReader::ReadTag()
{
    quint8 tag;
    ReadRaw(&tag, 1);
    return tag;
}

TOxCvStreamValueTag TOxCvStreamReader::NextValue()
{
    if (!Ensure(1)) {
        RaiseReadError();
    }
    return TOxCvStreamValueTag(quint8(FBuffer.at(FBufPos)));
}

bool TOxCvStreamReader::EndOfStream()
{
    return !Ensure(1);
}

qint32 TOxCvStreamReader::ReadInteger()
{
    const quint8 tag = ReadTag();
    switch (tag) {
    case svtInt8: {
        qint8 value;
        ReadRaw(&value, 1);
        return value;
    }
    case svtInt16: {
        qint16 value;
        ReadRaw(&value, 2);
        return qFromLittleEndian(value);
    }
    case svtInt32: {
        qint32 value;
        ReadRaw(&value, 4);
        return qFromLittleEndian(value);
    }
    default:
        RaiseInvalidValue(tag);
    }
}

bool TOxCvStreamReader::ReadBoolean()
{
    const quint8 tag = ReadTag();
    // Any other tag would leave its payload to be misread as the next value.
    if (tag != svtTrue && tag != svtFalse) {
        RaiseInvalidValue(tag);
    }
    return tag == svtTrue;
}

QString TOxCvStreamReader::ReadString()
{
    const quint8 tag = ReadTag();
    qint64 length;
    if (tag == svtString) {
        quint8 shortLength;
        ReadRaw(&shortLength, 1);
        length = shortLength;
    } else if (tag == svtLString) {
        qint32 longLength;
        ReadRaw(&longLength, 4);
        length = qFromLittleEndian(longLength);
        // A damaged length must not make us allocate gigabytes first.
        const qint64 available = FBuffer.size() - FBufPos + FStream.GetSize() - FStream.GetPosition();
        // Bytes already read ahead count as available, since the stream position has moved past
        // them. The short form needs no such test: it allocates at most 255 bytes, and ReadRaw
        // raises if they are missing.
        if (length < 0 || length > available) {
            RaiseReadError();
        }
    } else {
        RaiseInvalidValue(tag);
    }
    QByteArray bytes(length, Qt::Uninitialized);
    ReadRaw(bytes.data(), int(length));
    return QString::fromUtf8(bytes);
}

TOxDateTime TOxCvStreamReader::ReadDateTime()
{
    const quint8 tag = ReadTag();
    if (tag != svtDate) {
        RaiseInvalidValue(tag);
    }
    quint64 bits;
    ReadRaw(&bits, 8);
    bits = qFromLittleEndian(bits);
    double days;
    std::memcpy(&days, &bits, sizeof days);
    return TOxDateTime(days);
}

void TOxCvStreamReader::SkipValue()
{
    // NextValue only peeks, so the typed reader called below still finds the tag and consumes the
    // whole value.
    switch (NextValue()) {
    case svtInt8:
    case svtInt16:
    case svtInt32:
        ReadInteger();
        break;
    case svtFalse:
    case svtTrue:
        ReadBoolean();
        break;
    case svtString:
    case svtLString:
        ReadString();
        break;
    case svtDate:
        ReadDateTime();
        break;
    default:
        RaiseInvalidValue(ReadTag());
    }
}
