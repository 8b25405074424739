#pragma once

#include "OxUExceptions.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>
#include <memory>

// Stream errors. Reads and writes that come up short raise EReadError or
// EWriteError; opening or creating a file that fails raises EFOpenError or
// EFCreateError; every other misuse of a stream raises EStreamError.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum TOxSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The byte stream every stream class derives from: a position, a size and
// reads and writes of raw bytes. Read and Write answer the count moved (which
// may be short); ReadBuffer and WriteBuffer raise when it is.
class TOxStream {
public:
    TOxStream() = default;
    TOxStream(const TOxStream&) = delete;
    TOxStream& operator=(const TOxStream&) = delete;
    virtual ~TOxStream();

    virtual qint64 Read(void* buffer, qint64 count) = 0;
    virtual qint64 Write(const void* buffer, qint64 count) = 0;
    // Answers the new position.
    virtual qint64 Seek(qint64 offset, TOxSeekOrigin origin) = 0;

    // By default measured by seeking to the end and back.
    virtual qint64 GetSize();
    // By default a stream of fixed size: raises EStreamError.
    virtual void SetSize(qint64 newSize);

    qint64 GetPosition();
    void SetPosition(qint64 position);

    // Raise EReadError "Stream read error" / EWriteError "Stream write error"
    // when fewer than count bytes move.
    void ReadBuffer(void* buffer, qint64 count);
    void WriteBuffer(const void* buffer, qint64 count);
    void WriteBuffer(const QByteArray& bytes);

    // Reads up to count bytes from the position (fewer at the end).
    QByteArray ReadBytes(qint64 count);

    // Copies count bytes from the source's position; count 0 or less copies
    // the whole source from its start. Answers the count copied.
    qint64 CopyFrom(TOxStream& source, qint64 count);
};

// Plain byte-pattern searches. FindBytes answers the offset of the first
// occurrence lying wholly within buffer offsets start to end - 1;
// FindBytesBackward the offset of the last occurrence within the first length
// bytes. Both answer -1 when there is none.
qint64 FindBytes(const char* pattern, const char* buffer, qint64 patternLength, qint64 end, qint64 start);
qint64 FindBytesBackward(const char* pattern, const char* buffer, qint64 patternLength, qint64 length);

// A stream over a memory block that someone else sizes.
class TOxCustomMemoryStream : public TOxStream {
public:
    qint64 Read(void* buffer, qint64 count) override;
    // The position is not checked: a position past the end reads nothing and
    // a write there fills the gap with zeros.
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;
    qint64 GetSize() override { return FSize; }

    char* Memory() const { return FMemory; }
    qint64 Position() const { return FPosition; }
    // A copy of the whole content.
    QByteArray Bytes() const;

protected:
    void SetPointer(char* memory, qint64 size);

    char* FMemory = nullptr;
    qint64 FSize = 0;
    qint64 FPosition = 0;
};

// A growable memory stream whose capacity is always a multiple of 8192 bytes
// and shrinks only when asked (SetSize2 with shrink, or SetSize, or Clear).
class TOxMemoryStream : public TOxCustomMemoryStream {
public:
    static constexpr qint64 MemoryDelta = 8192;

    TOxMemoryStream() = default;
    ~TOxMemoryStream() override;

    // Answers the new block for the capacity, rounding a positive capacity up
    // to a multiple of 8192; 0 frees the block.
    virtual char* Realloc(qint64& newCapacity);
    virtual void Clear();
    virtual void SetSize2(qint64 newSize, bool shrink);

    qint64 Write(const void* buffer, qint64 count) override;
    void SetSize(qint64 newSize) override;

    qint64 GetCapacity() const { return FCapacity; }

protected:
    void SetCapacity(qint64 newCapacity);

private:
    qint64 FCapacity = 0;
};

// A first-in-first-out stream: writers append at the end, readers consume
// from the front. Its positions, sizes and seeks count from the first unread
// byte, so its size is the unread count. When a read needs more than is
// unread it asks OnFill to append more; when enough is unread, writing asks
// OnFlush to take it away.
class TOxDeviceStream : public TOxStream {
public:
    using TOxDeviceStreamEvent = std::function<void(TOxDeviceStream& stream)>;

    static constexpr qint64 DefaultFlushThreshold = 65536;
    static constexpr qint64 DefaultCompactThreshold = 32768;

    TOxDeviceStream();
    ~TOxDeviceStream() override;

    virtual void SetCompactThreshold(qint64 threshold);
    virtual void Compact();
    virtual void ClearBuffer();
    virtual qint64 Peek(void* buffer, qint64 count);
    virtual qint32 ReadInteger(bool swap);
    virtual QByteArray ReadString(bool swap);
    // Answers false when the data ended before anything (not even a line
    // terminator) was read; the line is then empty.
    virtual bool ReadLine(QByteArray& line);
    virtual void ReadStrings(QByteArrayList& list, qint32 count, bool swap);
    virtual void WriteStream(TOxStream& stream);
    virtual void WriteInteger(qint32 value, bool swap);
    virtual void WriteString(const QByteArray& text, bool swap);
    virtual void WriteLine(const QByteArray& text);
    virtual void WriteStrings(const QByteArrayList& list, bool withCount, bool swap);
    virtual void Flush();
    virtual void Fill();
    // Reserves count bytes at the end for the caller to fill directly; the
    // address stays valid until the next write, fill or compaction.
    virtual char* BeginFill(qint64 count);
    // Gives back the unused part of the room BeginFill reserved.
    virtual void EndFill(qint64 unusedCount);
    virtual char* GetReadPointer() const;
    virtual void Skip(qint64 count);
    virtual void BeginUpdate();
    virtual void EndUpdate();

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;
    qint64 GetSize() override { return UnreadCount(); }
    void SetSize(qint64 newSize) override;

    TOxDeviceStreamEvent OnFill;
    TOxDeviceStreamEvent OnFlush;
    qint64 FlushThreshold = DefaultFlushThreshold;
    QByteArray LineTerminator = QByteArrayLiteral("\r\n");
    void* UserData = nullptr;

    qint64 GetCompactThreshold() const { return FCompactThreshold; }
    qint64 GetReadOffset() const { return FReadOffset; }
    qint64 UnreadCount() const;
    const TOxMemoryStream& Buffer() const { return *FBuffer; }

private:
    // Moves unread bytes into dest (or drops them when dest is null).
    void Consume(void* dest, qint64 count);
    void ConsumeOnto(QByteArray& line, qint64 count);
    void CompactWhenDue();
    qint64 DevicePosition() const;
    void SetDevicePosition(qint64 position);

    std::unique_ptr<TOxMemoryStream> FBuffer;
    qint64 FReadOffset = 0;
    qint64 FCompactThreshold = DefaultCompactThreshold;
    int FUpdateDepth = 0;
};

// The system's own small byte-stream interface, implemented by sources such
// as structured-storage readers. Each call answers a status; the counts and
// positions come back through the out arguments.
enum TOxByteStreamStatus {
    bssOk = 0,
    bssAccessDenied,
    bssInvalidPointer,
    bssReverted,
    bssWriteFault,
    bssFailed,
};

QString OxByteStreamStatusText(TOxByteStreamStatus status);

class IOxByteStream {
public:
    virtual ~IOxByteStream() = default;
    virtual TOxByteStreamStatus Read(void* buffer, qint64 count, qint64& countRead) = 0;
    virtual TOxByteStreamStatus Write(const void* buffer, qint64 count, qint64& countWritten) = 0;
    virtual TOxByteStreamStatus Seek(qint64 offset, TOxSeekOrigin origin, qint64& newPosition) = 0;
    virtual TOxByteStreamStatus SetSize(qint64 newSize) = 0;
};

// A stream over an IOxByteStream. Failed reads and writes answer -1; failed
// seeks and size changes raise.
class TOxIStreamAdapter : public TOxStream {
public:
    explicit TOxIStreamAdapter(std::shared_ptr<IOxByteStream> stream);

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;
    void SetSize(qint64 newSize) override;

    const std::shared_ptr<IOxByteStream>& Stream() const { return FStream; }

private:
    std::shared_ptr<IOxByteStream> FStream;
};

// Open modes of TOxFileStream: access in the low bits, sharing in the next
// ones. Sharing is kept with advisory locks (flock), so it holds between
// programs that ask for it, as ours do.
constexpr quint32 fmCreate = 0xFFFF;
constexpr quint32 fmOpenRead = 0x0000;
constexpr quint32 fmOpenWrite = 0x0001;
constexpr quint32 fmOpenReadWrite = 0x0002;
constexpr quint32 fmShareCompat = 0x0000;
constexpr quint32 fmShareExclusive = 0x0010;
constexpr quint32 fmShareDenyWrite = 0x0020;
constexpr quint32 fmShareDenyRead = 0x0030;
constexpr quint32 fmShareDenyNone = 0x0040;

// A stream over a file descriptor. fmCreate creates the file, replacing an
// existing one, with the given permission bits (0 meaning 0666 less the
// umask); any other mode opens an existing file.
class TOxFileStream : public TOxStream {
public:
    TOxFileStream(const QString& fileName, quint32 mode);
    TOxFileStream(const QString& fileName, quint32 rights, quint32 mode);
    ~TOxFileStream() override;

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TOxSeekOrigin origin) override;
    void SetSize(qint64 newSize) override;

    int Handle() const { return FHandle; }
    const QString& FileName() const { return FFileName; }

private:
    int FHandle = -1;
    QString FFileName;
};
