/*
 * Moves raw bytes through one stream contract with different stores behind it: a growable heap
 * block, a first-in-first-out queue, a wrapped byte-stream interface and a file descriptor. The
 * base class builds its buffer, byte-array and copy helpers on the virtual Read, Write and Seek.
 * The queue keeps its bytes in a memory stream it owns and marks the consumed front with
 * FReadOffset; Fill and Flush hand the queue to callbacks that append or drain, and Compact later
 * moves the unread bytes to the front. Pointers into that buffer must be fetched again after a
 * call that may resize or compact it.
 */
#include "OxStreams.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kCopyChunk = 65536;

QString SystemErrorText(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

// The mask works because MemoryDelta is a power of two: 8193 + 8191 = 16384 stays 16384, while
// 8192 + 8191 = 16383 drops back to 8192.
qint64 RoundUpToDelta(qint64 capacity)
{
    return (capacity + TOxMemoryStream::MemoryDelta - 1) & ~(TOxMemoryStream::MemoryDelta - 1);
}

} // namespace

TOxStream::~TOxStream() = default;

// Three seeks find the size: note the position, go to the end, return. A stream whose Seek cannot
// reach the end needs its own override.
qint64 TOxStream::GetSize()
{
    const qint64 position = Seek(0, soCurrent);
    const qint64 size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TOxStream::SetSize(qint64)
{
    throw EStreamError(QStringLiteral("Stream size cannot be changed"));
}

qint64 TOxStream::GetPosition()
{
    return Seek(0, soCurrent);
}

void TOxStream::SetPosition(qint64 position)
{
    Seek(position, soBeginning);
}

// A count of 0 never reaches Read, so buffer may be null then. On a short read the bytes that did
// arrive have already left the stream when the exception is raised.
void TOxStream::ReadBuffer(void* buffer, qint64 count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TOxStream::WriteBuffer(const void* buffer, qint64 count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

void TOxStream::WriteBuffer(const QByteArray& bytes)
{
    WriteBuffer(bytes.constData(), bytes.size());
}

QByteArray TOxStream::ReadBytes(qint64 count)
{
    QByteArray bytes;
    if (count <= 0)
        return bytes;
    bytes.resize(count);
    const qint64 read = Read(bytes.data(), count);
    // Read may answer -1 for a failure; that becomes an empty array here, so the caller cannot
    // tell it from the end of the data.
    bytes.resize(std::max<qint64>(read, 0));
    return bytes;
}

// Copies in chunks of at most 65536 bytes, so 150000 bytes go as 65536, 65536 and 18928. A source
// that ends early raises EReadError from ReadBuffer, and the chunks written before that stay in
// this stream. An empty source copied whole gives 0 without a write.
qint64 TOxStream::CopyFrom(TOxStream& source, qint64 count)
{
    if (count <= 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    const qint64 total = count;
    QByteArray chunk(std::min(count, kCopyChunk), Qt::Uninitialized);
    while (count > 0) {
        const qint64 n = std::min<qint64>(count, chunk.size());
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.constData(), n);
        count -= n;
    }
    return total;
}

qint64 FindBytes(const char* pattern, const char* buffer, qint64 patternLength, qint64 end, qint64 start)
{
    if (patternLength <= 0 || start < 0 || end - start < patternLength)
        return -1;
    const std::string_view window(buffer + start, size_t(end - start));
    const size_t found = window.find(std::string_view(pattern, size_t(patternLength)));
    // The search ran in a window that begins at start, so start is added back to answer an offset
    // into buffer. Looking for "bc" in "abcabc" from 2 to 6 finds it at 2 in "cabc" and answers 4.
    return found == std::string_view::npos ? -1 : start + qint64(found);
}

qint64 FindBytesBackward(const char* pattern, const char* buffer, qint64 patternLength, qint64 length)
{
    if (patternLength <= 0 || length < patternLength)
        return -1;
    const std::string_view window(buffer, size_t(length));
    const size_t found = window.rfind(std::string_view(pattern, size_t(patternLength)));
    return found == std::string_view::npos ? -1 : qint64(found);
}

qint64 TOxCustomMemoryStream::Read(void* buffer, qint64 count)
{
    if (FPosition < 0 || count < 0)
        return 0;
    // Negative or zero when the position is at or past the end, which Seek permits; the check
    // below turns that into a read of 0 bytes.
    const qint64 available = std::min(FSize - FPosition, count);
    if (available <= 0)
        return 0;
    std::memcpy(buffer, FMemory + FPosition, size_t(available));
    FPosition += available;
    return available;
}

qint64 TOxCustomMemoryStream::Seek(qint64 offset, TOxSeekOrigin origin)
{
    switch (origin) {
    case soBeginning:
        FPosition = offset;
        break;
    case soCurrent:
        FPosition += offset;
        break;
    case soEnd:
        FPosition = FSize + offset;
        break;
    }
    return FPosition;
}

QByteArray TOxCustomMemoryStream::Bytes() const
{
    return FSize > 0 ? QByteArray(FMemory, FSize) : QByteArray();
}

void TOxCustomMemoryStream::SetPointer(char* memory, qint64 size)
{
    FMemory = memory;
    FSize = size;
}

TOxMemoryStream::~TOxMemoryStream()
{
    std::free(FMemory);
}

// The capacity is passed by reference because the caller must record the rounded value, not the
// one it asked for. The destructor hands the block to std::free, so an override has to supply
// memory that std::free accepts.
char* TOxMemoryStream::Realloc(qint64& newCapacity)
{
    if (newCapacity > 0)
        newCapacity = RoundUpToDelta(newCapacity);
    if (newCapacity == 0) {
        std::free(FMemory);
        return nullptr;
    }
    // When realloc fails the old block is still valid. Raising before anything is assigned leaves
    // FMemory and FCapacity describing that old block.
    char* memory = static_cast<char*>(std::realloc(FMemory, size_t(newCapacity)));
    if (!memory)
        throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
    return memory;
}

void TOxMemoryStream::SetCapacity(qint64 newCapacity)
{
    if (newCapacity < 0)
        newCapacity = 0;
    // Realloc both answers the block and rounds newCapacity, so FCapacity may be set only after it
    // returns.
    FMemory = Realloc(newCapacity);
    FCapacity = newCapacity;
}

void TOxMemoryStream::Clear()
{
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

// Grows the block when needed but gives memory back only with shrink set, and even then keeps at
// least one 8192-byte unit for later writes. Bytes added by growing are not cleared; the caller is
// expected to fill them.
void TOxMemoryStream::SetSize2(qint64 newSize, bool shrink)
{
    if (newSize < 0)
        throw EStreamError(QStringLiteral("TOxMemoryStream.SetSize2: New size has an invalid value (%1)").arg(newSize));
    if (newSize > FCapacity)
        SetCapacity(newSize);
    else if (shrink && newSize < FCapacity)
        SetCapacity(std::max(newSize, MemoryDelta));
    FSize = newSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

// Unlike SetSize2, this fits the capacity to the new size each time, so a size of 0 frees the
// block altogether. The position is pulled back if it would lie past the new end.
void TOxMemoryStream::SetSize(qint64 newSize)
{
    if (newSize < 0)
        throw EStreamError(QStringLiteral("Invalid stream size (%1)").arg(newSize));
    SetCapacity(newSize);
    FSize = newSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

// Overwrites from the position and extends the size only when the write ends past it. With 2 bytes
// stored and the position at 5, writing 3 bytes clears offsets 2 to 4 and makes the size 8.
qint64 TOxMemoryStream::Write(const void* buffer, qint64 count)
{
    if (FPosition < 0 || count <= 0)
        return 0;
    const qint64 end = FPosition + count;
    if (end > FSize) {
        if (end > FCapacity)
            SetCapacity(end);
        // A write past the end leaves no stale heap bytes in the gap.
        if (FPosition > FSize)
            std::memset(FMemory + FSize, 0, size_t(FPosition - FSize));
        FSize = end;
    }
    std::memmove(FMemory + FPosition, buffer, size_t(count));
    FPosition = end;
    return count;
}

TOxDeviceStream::TOxDeviceStream()
    : FBuffer(std::make_unique<TOxMemoryStream>())
{
}

TOxDeviceStream::~TOxDeviceStream() = default;

qint64 TOxDeviceStream::UnreadCount() const
{
    return FBuffer->GetSize() - FReadOffset;
}

// FBuffer's own position counts from the start of the block, consumed bytes included; this
// converts it to a count from the first unread byte. It is held at 0 when consuming has overtaken
// it.
qint64 TOxDeviceStream::DevicePosition() const
{
    return std::max<qint64>(FBuffer->Position() - FReadOffset, 0);
}

void TOxDeviceStream::SetDevicePosition(qint64 position)
{
    FBuffer->SetPosition(FReadOffset + std::clamp<qint64>(position, 0, UnreadCount()));
}

// Takes bytes from the front by advancing FReadOffset; nothing is moved in memory until Compact.
// The caller must keep count within UnreadCount.
void TOxDeviceStream::Consume(void* dest, qint64 count)
{
    if (dest)
        std::memcpy(dest, FBuffer->Memory() + FReadOffset, size_t(count));
    const qint64 position = DevicePosition();
    FReadOffset += count;
    // The same byte now lies count places nearer the front. With position 10 and 4 bytes consumed
    // the new position is 6; a position inside the consumed part becomes 0.
    SetDevicePosition(position - count);
}

void TOxDeviceStream::ConsumeOnto(QByteArray& line, qint64 count)
{
    if (count <= 0)
        return;
    line.append(FBuffer->Memory() + FReadOffset, count);
    Consume(nullptr, count);
}

// Moving the unread bytes after each small read would be costly, so the consumed front is left to
// build up to the threshold, 32768 bytes by default.
void TOxDeviceStream::CompactWhenDue()
{
    if (FReadOffset >= FCompactThreshold)
        Compact();
}

void TOxDeviceStream::SetCompactThreshold(qint64 threshold)
{
    FCompactThreshold = threshold > 0 ? threshold : DefaultCompactThreshold;
}

// Slides the unread bytes to the start of the block and lets the buffer shrink. The position is
// read before FReadOffset is reset, since it is measured from that offset. The ranges may overlap,
// hence memmove.
void TOxDeviceStream::Compact()
{
    if (FReadOffset < 1)
        return;
    const qint64 position = DevicePosition();
    const qint64 unread = UnreadCount();
    if (unread > 0)
        std::memmove(FBuffer->Memory(), FBuffer->Memory() + FReadOffset, size_t(unread));
    FReadOffset = 0;
    FBuffer->SetSize2(unread, true);
    SetDevicePosition(position);
}

void TOxDeviceStream::ClearBuffer()
{
    FBuffer->Clear();
    FReadOffset = 0;
}

// Works like Read but consumes nothing, so a following Read returns the same bytes. Fill is asked
// once, and the answer may still be less than count.
qint64 TOxDeviceStream::Peek(void* buffer, qint64 count)
{
    if (count < 0)
        return count;
    if (UnreadCount() < count)
        Fill();
    const qint64 n = std::min(count, UnreadCount());
    if (n > 0)
        std::memcpy(buffer, GetReadPointer(), size_t(n));
    return n;
}

// With swap set the four bytes are taken as big-endian, otherwise as little-endian: 00 00 00 05
// gives 5 with swap and 83886080 without. Fewer than four available bytes raise EReadError.
qint32 TOxDeviceStream::ReadInteger(bool swap)
{
    uchar bytes[4];
    ReadBuffer(bytes, 4);
    return swap ? qFromBigEndian<qint32>(bytes) : qFromLittleEndian<qint32>(bytes);
}

// Expects the layout WriteString produces, a 32-bit length and then the bytes, with the same swap
// on both sides. A zero or negative length gives an empty text; data that ends early raises
// EReadError.
QByteArray TOxDeviceStream::ReadString(bool swap)
{
    const qint32 length = ReadInteger(swap);
    QByteArray text;
    // A length from outside data is not trusted to size an allocation: the
    // text grows only as far as bytes arrive.
    for (qint64 remaining = length; remaining > 0;) {
        const qint64 n = std::min(remaining, kCopyChunk);
        const qint64 at = text.size();
        text.resize(at + n);
        ReadBuffer(text.data() + at, n);
        remaining -= n;
    }
    return text;
}

// Gathers text up to LineTerminator, which is consumed but not put into line. Each pass searches
// the unread bytes, moves those that cannot belong to a terminator into line and asks Fill for
// more. Data ending without a terminator still yields its last line with true.
bool TOxDeviceStream::ReadLine(QByteArray& line)
{
    line.clear();
    if (LineTerminator.isEmpty())
        throw EInvalidOperation(QStringLiteral("TOxDeviceStream.ReadLine: LineTerminator is empty"));
    if (UnreadCount() == 0) {
        Fill();
        if (UnreadCount() == 0)
            return false;
    }
    const qint64 termLength = LineTerminator.size();
    for (;;) {
        const qint64 unread = UnreadCount();
        const char* data = GetReadPointer();
        const qint64 found = FindBytes(LineTerminator.constData(), data, termLength, unread, 0);
        if (found >= 0) {
            ConsumeOnto(line, found);
            Consume(nullptr, termLength);
            CompactWhenDue();
            return true;
        }
        // Finds the longest tail of the unread bytes that could begin a terminator. With "\r\n"
        // and "ab\r" unread, partial is 1: "ab" goes to line and "\r" waits for the next fill.
        qint64 partial = std::min(termLength - 1, unread);
        while (partial > 0 && std::memcmp(data + unread - partial, LineTerminator.constData(), size_t(partial)) != 0)
            --partial;
        // None of the bytes can begin a terminator, so they all go to line and need not be
        // searched again.
        if (partial == 0) {
            ConsumeOnto(line, unread);
            CompactWhenDue();
            Fill();
            if (UnreadCount() == 0)
                return true;
            continue;
        }
        // The terminator may be split between two fills: keep its beginning
        // unread and look again once more data came.
        ConsumeOnto(line, unread - partial);
        Compact();
        Fill();
        // Nothing new arrived, so the kept bytes were ordinary text at the end of the data and
        // belong to the line.
        if (UnreadCount() == partial) {
            ConsumeOnto(line, partial);
            return true;
        }
    }
}

// A negative count means the number of lines stands in the data, as WriteStrings stores it with
// withCount. Lines are appended to whatever list already holds.
void TOxDeviceStream::ReadStrings(QByteArrayList& list, qint32 count, bool swap)
{
    if (count < 0)
        count = ReadInteger(swap);
    // The count comes from the data: it never reads past the data's end.
    QByteArray line;
    for (qint32 i = 0; i < count; ++i) {
        if (!ReadLine(line))
            break;
        list.append(line);
    }
}

void TOxDeviceStream::WriteStream(TOxStream& stream)
{
    CopyFrom(stream, 0);
}

void TOxDeviceStream::WriteInteger(qint32 value, bool swap)
{
    uchar bytes[4];
    if (swap)
        qToBigEndian(value, bytes);
    else
        qToLittleEndian(value, bytes);
    WriteBuffer(bytes, 4);
}

// The length is written even for an empty text, since ReadString expects it. It is stored in 32
// bits, which bounds the size of text that can be represented.
void TOxDeviceStream::WriteString(const QByteArray& text, bool swap)
{
    WriteInteger(qint32(text.size()), swap);
    if (!text.isEmpty())
        WriteBuffer(text);
}

void TOxDeviceStream::WriteLine(const QByteArray& text)
{
    WriteBuffer(text + LineTerminator);
}

// Lines are separated only by LineTerminator, so a line that contains the terminator is read back
// as more than one.
void TOxDeviceStream::WriteStrings(const QByteArrayList& list, bool withCount, bool swap)
{
    if (withCount)
        WriteInteger(qint32(list.size()), swap);
    for (const QByteArray& line : list)
        WriteLine(line);
}

// Lets OnFlush see the queue from its first unread byte and then restores the position, also when
// the handler throws. What the handler consumed shortens the queue, and SetDevicePosition holds
// the old position within what is left. Without a handler the data simply stays queued.
void TOxDeviceStream::Flush()
{
    if (UnreadCount() <= 0 || !OnFlush)
        return;
    const qint64 position = DevicePosition();
    SetDevicePosition(0);
    try {
        OnFlush(*this);
    } catch (...) {
        SetDevicePosition(position);
        throw;
    }
    SetDevicePosition(position);
}

// Calls OnFill once with the position at the end of the unread bytes, then puts the position back.
// The handler may append less than is needed or nothing, so callers check UnreadCount again
// afterwards.
void TOxDeviceStream::Fill()
{
    if (!OnFill)
        return;
    const qint64 position = DevicePosition();
    SetDevicePosition(UnreadCount());
    try {
        OnFill(*this);
    } catch (...) {
        SetDevicePosition(position);
        throw;
    }
    SetDevicePosition(position);
}

// The reserved bytes count as unread at once, so EndFill must follow before anything reads.
// Reserving 4096 bytes and receiving 1000 calls for EndFill(3096).
char* TOxDeviceStream::BeginFill(qint64 count)
{
    if (count < 0)
        throw EStreamError(QStringLiteral("TOxDeviceStream.BeginFill: aCount has an invalid value (%1)").arg(count));
    const qint64 oldSize = FBuffer->GetSize();
    FBuffer->SetSize2(oldSize + count, false);
    return FBuffer->Memory() + oldSize;
}

void TOxDeviceStream::EndFill(qint64 unusedCount)
{
    if (unusedCount > 0) {
        // Unused room is cut from the end, so the caller must have filled the reserved bytes from
        // their start without gaps. The cut is limited to the unread bytes and leaves consumed
        // ones alone.
        const qint64 n = std::min(unusedCount, UnreadCount());
        FBuffer->SetSize2(FBuffer->GetSize() - n, false);
    }
    if (UnreadCount() > FlushThreshold)
        Flush();
}

char* TOxDeviceStream::GetReadPointer() const
{
    return FBuffer->Memory() + FReadOffset;
}

// Drops only bytes that are already unread; it does not ask Fill for more, so it may skip fewer
// than count.
void TOxDeviceStream::Skip(qint64 count)
{
    if (count <= 0)
        return;
    Consume(nullptr, std::min(count, UnreadCount()));
    CompactWhenDue();
}

void TOxDeviceStream::BeginUpdate()
{
    ++FUpdateDepth;
}

void TOxDeviceStream::EndUpdate()
{
    // Lowers the depth on leaving the function even if the flush throws. The depth does not go
    // below 0, so an EndUpdate without a BeginUpdate changes nothing.
    struct LeaveDepth {
        int& depth;
        ~LeaveDepth()
        {
            if (depth > 0)
                --depth;
        }
    } leave { FUpdateDepth };
    if (FUpdateDepth == 1)
        Flush();
}

// Takes bytes from the front of the queue whatever position Seek has set. Fill is asked only once,
// so the answer is short when the handler brings too little.
qint64 TOxDeviceStream::Read(void* buffer, qint64 count)
{
    if (count < 0)
        return count;
    if (UnreadCount() < count)
        Fill();
    const qint64 n = std::min(count, UnreadCount());
    if (n > 0) {
        Consume(buffer, n);
        CompactWhenDue();
    }
    return n;
}

qint64 TOxDeviceStream::Write(const void* buffer, qint64 count)
{
    // Writes go to the end regardless of the position, which keeps the queue in order. The flush
    // below can hand the new bytes to OnFlush before this call returns.
    FBuffer->Seek(0, soEnd);
    const qint64 written = FBuffer->Write(buffer, count);
    if (UnreadCount() >= FlushThreshold)
        Flush();
    return written;
}

qint64 TOxDeviceStream::Seek(qint64 offset, TOxSeekOrigin origin)
{
    const qint64 unread = UnreadCount();
    qint64 position = offset;
    if (origin == soCurrent)
        position = DevicePosition() + offset;
    else if (origin == soEnd)
        position = unread + offset;
    // The position must stay within the unread bytes, with the end itself allowed. With 10 unread,
    // -3 from soEnd gives 7, while 1 from soEnd raises.
    if (position < 0 || position > unread)
        throw EStreamError(QStringLiteral("Unable to seek to the specified position."));
    SetDevicePosition(position);
    return position;
}

void TOxDeviceStream::SetSize(qint64 newSize)
{
    if (newSize < 0)
        throw EStreamError(QStringLiteral("Invalid stream size (%1)").arg(newSize));
    // The size given counts unread bytes only, so the consumed front is added to get the size of
    // the underlying buffer.
    FBuffer->SetSize(newSize + FReadOffset);
}

QString OxByteStreamStatusText(TOxByteStreamStatus status)
{
    switch (status) {
    case bssOk:
        return QStringLiteral("The operation completed successfully.");
    case bssAccessDenied:
        return QStringLiteral("Access denied.");
    case bssInvalidPointer:
        return QStringLiteral("Invalid pointer error.");
    case bssReverted:
        return QStringLiteral("The object has been invalidated by a revert operation.");
    case bssWriteFault:
        return QStringLiteral("A disk error has occurred during a write operation.");
    case bssFailed:
        break;
    }
    return QStringLiteral("Unspecified error.");
}

TOxIStreamAdapter::TOxIStreamAdapter(std::shared_ptr<IOxByteStream> stream)
    : FStream(std::move(stream))
{
    if (!FStream)
        throw Exception(QStringLiteral("IStream is not assigned."));
}

// Any status other than bssOk becomes -1, even if some bytes were counted. ReadBuffer then sees a
// mismatch and raises EReadError.
qint64 TOxIStreamAdapter::Read(void* buffer, qint64 count)
{
    qint64 countRead = 0;
    if (FStream->Read(buffer, count, countRead) != bssOk)
        return -1;
    return countRead;
}

qint64 TOxIStreamAdapter::Write(const void* buffer, qint64 count)
{
    qint64 countWritten = 0;
    if (FStream->Write(buffer, count, countWritten) != bssOk)
        return -1;
    return countWritten;
}

qint64 TOxIStreamAdapter::Seek(qint64 offset, TOxSeekOrigin origin)
{
    qint64 newPosition = 0;
    const TOxByteStreamStatus status = FStream->Seek(offset, origin, newPosition);
    if (status != bssOk)
        throw EStreamError(QStringLiteral("Error seeking on IStream. %1").arg(OxByteStreamStatusText(status)));
    return newPosition;
}

void TOxIStreamAdapter::SetSize(qint64 newSize)
{
    const TOxByteStreamStatus status = FStream->SetSize(newSize);
    if (status != bssOk)
        throw EStreamError(QStringLiteral("Error setting size of IStream. %1").arg(OxByteStreamStatusText(status)));
}

TOxFileStream::TOxFileStream(const QString& fileName, quint32 mode)
    : TOxFileStream(fileName, 0, mode)
{
}

// Creating and opening take separate paths: fmCreate is compared as a whole value because its bits
// would otherwise read as access and sharing flags. The rights matter only when creating.
TOxFileStream::TOxFileStream(const QString& fileName, quint32 rights, quint32 mode)
    : FFileName(fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const QString expanded = QFileInfo(fileName).absoluteFilePath();
    if (mode == fmCreate) {
        const mode_t permissions = rights != 0 ? mode_t(rights) : mode_t(0666);
        FHandle = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
        if (FHandle < 0) {
            // errno is saved first because building the message makes further calls that may
            // change it.
            const int error = errno;
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(expanded, SystemErrorText(error)));
        }
        return;
    }
    int flags = O_RDONLY;
    if ((mode & 3) == fmOpenWrite)
        flags = O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags = O_RDWR;
    FHandle = ::open(path.constData(), flags | O_CLOEXEC);
    int lockKind = 0;
    // Bits 4 to 7 choose the lock. Mode 0x0020 with read access takes a shared lock, so several
    // such readers can coexist; 0x0022 with read-write access takes an exclusive one.
    switch (mode & 0xF0) {
    case fmShareExclusive:
    case fmShareDenyRead:
        lockKind = LOCK_EX;
        break;
    case fmShareDenyWrite:
        // A writer that denies other writers must exclude readers that deny
        // writing as well.
        lockKind = (mode & 3) == fmOpenRead ? LOCK_SH : LOCK_EX;
        break;
    default:
        break;
    }
    int error = FHandle < 0 ? errno : 0;
    // LOCK_NB makes a conflicting lock fail at once instead of waiting. The destructor does not
    // run for a constructor that throws, so the descriptor is closed here, after errno has been
    // saved.
    if (FHandle >= 0 && lockKind != 0 && ::flock(FHandle, lockKind | LOCK_NB) != 0) {
        error = errno;
        ::close(FHandle);
        FHandle = -1;
    }
    if (FHandle < 0)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(expanded, SystemErrorText(error)));
}

TOxFileStream::~TOxFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// Repeats the system call until count bytes or the end of the file are reached, since one call may
// return less. An interrupted call is retried. An error after some bytes answers the bytes read so
// far; -1 means that none were.
qint64 TOxFileStream::Read(void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    qint64 total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < count) {
        const ssize_t n = ::read(FHandle, out + total, size_t(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return total > 0 ? total : -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// Continues after partial writes in the same way as Read. A failure midway answers the smaller
// count, which WriteBuffer turns into EWriteError.
qint64 TOxFileStream::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    qint64 total = 0;
    const char* in = static_cast<const char*>(buffer);
    while (total < count) {
        const ssize_t n = ::write(FHandle, in + total, size_t(count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total > 0 ? total : -1;
        total += n;
    }
    return total;
}

qint64 TOxFileStream::Seek(qint64 offset, TOxSeekOrigin origin)
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(FHandle, off_t(offset), whence);
    if (position < 0) {
        const int error = errno;
        throw EStreamError(QStringLiteral("Cannot seek in file \"%1\". %2").arg(FFileName, SystemErrorText(error)));
    }
    return qint64(position);
}

void TOxFileStream::SetSize(qint64 newSize)
{
    // Leaves the position at the new end, and raises for a negative size before the file is
    // touched.
    Seek(newSize, soBeginning);
    if (::ftruncate(FHandle, off_t(newSize)) != 0) {
        const int error = errno;
        throw EOSError::FromErrno(QStringLiteral("Cannot set the size of \"%1\"").arg(FFileName), error);
    }
}
