#pragma once

#include "OxDateTime.h"
#include "OxStreams.h"

#include <QByteArray>
#include <QString>

// The stream form of items, extensions and relationships (undo, redo and
// copies inside one process): a sequence of tagged values, each a tag byte
// and its little-endian payload. Each class level writes its values after its
// parent's with a writer of its own on the same stream, and reads them back
// with a reader of its own.
enum TOxCvStreamValueTag : quint8 {
    svtInt8 = 2,
    svtInt16 = 3,
    svtInt32 = 4,
    svtString = 6,
    svtFalse = 8,
    svtTrue = 9,
    svtLString = 12,
    svtDate = 17,
};

// Buffers up to BufferSize bytes before writing them to the stream. The
// destructor writes what is left; call FlushBuffer to meet write errors at a
// place of your choosing (the destructor raises them too, unless an exception
// is already on its way, in which case the rest is dropped).
class TOxCvStreamWriter {
public:
    static constexpr int BufferSize = 1024;

    explicit TOxCvStreamWriter(TOxStream& stream);
    ~TOxCvStreamWriter() noexcept(false);
    TOxCvStreamWriter(const TOxCvStreamWriter&) = delete;
    TOxCvStreamWriter& operator=(const TOxCvStreamWriter&) = delete;

    // The smallest of the three integer forms that holds the value.
    void WriteInteger(qint32 value);
    void WriteBoolean(bool value);
    // UTF-8; the short form for up to 255 bytes.
    void WriteString(const QString& text);
    void WriteDateTime(TOxDateTime value);

    void FlushBuffer();

private:
    void WriteTag(TOxCvStreamValueTag tag);
    void WriteRaw(const void* data, int count);

    TOxStream& FStream;
    QByteArray FBuffer;
    int FUncaughtOnCreate;
};

// Reads ahead up to BufferSize bytes. The destructor (or FinishReading)
// moves the stream back to just after the last value consumed, so that the
// next class level can go on with a reader of its own. A value of another
// kind than asked for, or a stream that ends inside a value, raises EReadError.
class TOxCvStreamReader {
public:
    static constexpr int BufferSize = 1024;

    explicit TOxCvStreamReader(TOxStream& stream);
    ~TOxCvStreamReader();
    TOxCvStreamReader(const TOxCvStreamReader&) = delete;
    TOxCvStreamReader& operator=(const TOxCvStreamReader&) = delete;

    // Any of the three integer tags.
    qint32 ReadInteger();
    // Tag 9 is true, tag 8 false.
    bool ReadBoolean();
    // Either text tag.
    QString ReadString();
    TOxDateTime ReadDateTime();
    // Skips one value of any kind, tag and whole payload.
    void SkipValue();
    // The tag of the next value without consuming it.
    TOxCvStreamValueTag NextValue();
    // True when no value follows.
    bool EndOfStream();

    // Moves the stream back to just after the last value consumed; the reader
    // may go on reading afterwards.
    void FinishReading();

private:
    quint8 ReadTag();
    void ReadRaw(void* data, int count);
    // At least count unread bytes in the buffer, or false at the stream's end.
    bool Ensure(int count);

    TOxStream& FStream;
    QByteArray FBuffer;
    int FBufPos = 0;
};
