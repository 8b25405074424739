/*
 * Packs a stream into a tag plus zlib data and unpacks it again, and turns bytes into and out of
 * base64, quoted-printable, uuencoded and mail header text. The stream functions rewind their
 * source themselves, so where a caller left it does not matter. Compression and decompression
 * write the target from position 0, while the base64 line functions append to it. The text
 * functions chain these steps through memory streams. The header functions at the end split a
 * header into pieces, decode the words among them with the same decoders, and then join the
 * pieces.
 */
#include "OxUBlobPacking.h"

#include "OxUToolsEncoding.h"
#include "OxUToolsText.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>
#include <zlib.h>

namespace {

constexpr qint64 ChunkSize = 8192;
// 45 source bytes make one 60-character line; whole lines per block.
constexpr qint64 LineBytes = 45;
// 65520 bytes, which is divisible by 3 as well as by 45, so a full block encodes without "="
// padding and padding can appear in the last block alone.
constexpr qint64 LineBlockSize = LineBytes * 1456;

const char HexDigits[] = "0123456789ABCDEF";

// Reads until count bytes are in or the source ends; answers the count read.
qint64 ReadFully(TOxStream& source, char* buffer, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const qint64 n = source.Read(buffer + done, count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Rounds up: 8193 bytes are 2 chunks, 8192 are 1 and an empty stream has 0.
qint64 ChunkCount(qint64 size)
{
    return (size + ChunkSize - 1) / ChunkSize;
}

// A stream written at position 0 keeps nothing of its old content behind the new one.
void CutOffBehindPosition(TOxStream& target)
{
    const qint64 position = target.GetPosition();
    if (target.GetSize() > position)
        target.SetSize(position);
}

bool IsTag(const QByteArray& bytes)
{
    // The size is tested first because fewer bytes than the tag may have come in.
    return bytes.size() >= OxPackedBlobTagLength
        && qstrnicmp(bytes.constData(), OxPackedBlobTag, OxPackedBlobTagLength) == 0;
}

QString ZlibMessage(const z_stream& z, int result)
{
    // zlib leaves msg null for some errors, so the number stands in for the text.
    return z.msg ? QString::fromLatin1(z.msg) : QStringLiteral("zlib error %1").arg(result);
}

int ZlibLevel(TOxCompressionLevel level)
{
    switch (level) {
    case clNone:
        return Z_NO_COMPRESSION;
    case clFastest:
        return Z_BEST_SPEED;
    case clMax:
        return Z_BEST_COMPRESSION;
    case clDefault:
        break;
    }
    return Z_DEFAULT_COMPRESSION;
}

// Feeds zlib and writes what comes out straight to the target. Call Write as often as needed, then
// Finish once; the destructor just frees zlib's state, so without Finish the stream lacks its end.
// The target is held by reference and must outlive this object.
class TDeflater {
public:
    TDeflater(TOxStream& target, TOxCompressionLevel level)
        : FTarget(target)
        , FOut(64 * 1024, Qt::Uninitialized)
    {
        const int result = deflateInit(&FZ, ZlibLevel(level));
        if (result != Z_OK)
            throw ECompressionError(QStringLiteral("Error starting compression: %1").arg(ZlibMessage(FZ, result)));
    }
    ~TDeflater() { deflateEnd(&FZ); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Consumes the whole input before it returns, so the caller may reuse its buffer at once. The
    // count must fit into zlib's 32-bit avail_in. zlib may hold back output until a later call.
    void Write(const char* data, qint64 count)
    {
        FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        FZ.avail_in = uInt(count);
        while (FZ.avail_in > 0)
            Run(Z_NO_FLUSH);
    }

    void Finish()
    {
        // The rest may be larger than the 64 KB output buffer, so the call is repeated, with an
        // emptied buffer, until zlib reports the end.
        while (Run(Z_FINISH) != Z_STREAM_END) { }
    }

private:
    int Run(int flush)
    {
        FZ.next_out = reinterpret_cast<Bytef*>(FOut.data());
        FZ.avail_out = uInt(FOut.size());
        const int result = deflate(&FZ, flush);
        // Z_BUF_ERROR is let through, as it means just that no progress was possible in this call.
        if (result == Z_STREAM_ERROR)
            throw ECompressionError(QStringLiteral("Error compressing data: %1").arg(ZlibMessage(FZ, result)));
        // avail_out is the space left over: with 65000 of 65536 bytes free, 536 bytes are written.
        FTarget.WriteBuffer(FOut.constData(), FOut.size() - FZ.avail_out);
        return result;
    }

    TOxStream& FTarget;
    QByteArray FOut;
    // The zeroed structure matters: null zalloc and zfree make zlib use its own allocator, and
    // they must be set before deflateInit.
    z_stream FZ {};
};

// Pulls packed bytes from the source's current position as they are needed. Unused input stays in
// FIn between calls, so the source may stand further on than the data inflated so far.
class TInflater {
public:
    explicit TInflater(TOxStream& source)
        : FSource(source)
        , FIn(ChunkSize, Qt::Uninitialized)
    {
        const int result = inflateInit(&FZ);
        if (result != Z_OK)
            throw EDecompressionError(QStringLiteral("Error starting decompression: %1").arg(ZlibMessage(FZ, result)));
    }
    ~TInflater() { inflateEnd(&FZ); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Can still be false when the last byte of content is out, because zlib may not have read the
    // end of its stream yet. A further Read then answers 0 and sets it.
    bool Finished() const { return FFinished; }

    // Answers up to count inflated bytes; fewer only at the end of the zlib stream.
    qint64 Read(char* buffer, qint64 count)
    {
        qint64 produced = 0;
        while (produced < count && !FFinished) {
            if (FZ.avail_in == 0) {
                const qint64 n = ReadFully(FSource, FIn.data(), FIn.size());
                // The source ended before zlib saw the end of its stream, so the data was cut
                // short.
                if (n == 0)
                    throw EDecompressionError(QStringLiteral("Error decompressing data: the data is incomplete."));
                FZ.next_in = reinterpret_cast<Bytef*>(FIn.data());
                FZ.avail_in = uInt(n);
            }
            FZ.next_out = reinterpret_cast<Bytef*>(buffer + produced);
            FZ.avail_out = uInt(count - produced);
            const int result = inflate(&FZ, Z_NO_FLUSH);
            // avail_out was set to the space still free, so this is the total for the call, not
            // the gain of this round. With count 8192 and 192 bytes left free, produced is 8000.
            produced = count - FZ.avail_out;
            if (result == Z_STREAM_END)
                FFinished = true;
            else if (result != Z_OK && !(result == Z_BUF_ERROR && FZ.avail_in == 0))
                throw EDecompressionError(QStringLiteral("Error decompressing data: %1").arg(ZlibMessage(FZ, result)));
        }
        return produced;
    }

private:
    TOxStream& FSource;
    QByteArray FIn;
    z_stream FZ {};
    bool FFinished = false;
};

// Appends the bytes of one group of two to four base64 characters; false
// when its first or second character is outside the alphabet.
bool AppendLineGroup(QByteArray& target, const char* group, int length)
{
    static const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (length < 2 || value(group[0]) < 0 || value(group[1]) < 0)
        return false;
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 6) | quint32(i < length ? qMax(0, value(group[i])) : 0);
    target.append(char(bits >> 16));
    if (length > 2)
        target.append(char((bits >> 8) & 0xFF));
    if (length > 3)
        target.append(char(bits & 0xFF));
    return true;
}

// Decodes the runs between line breaks and "=" one character at a time, so
// that a run may span the blocks the source is read in.
class TLineRunDecoder {
public:
    explicit TLineRunDecoder(TOxStream& target)
        : FTarget(target)
    {
    }

    // "=" ends a run just as a line break does. In "TQ==" the first "=" completes the short group
    // and the second ends an empty run, which writes nothing and is no error.
    void Add(char c)
    {
        if (c == '\r' || c == '\n' || c == '=') {
            EndRun();
            return;
        }
        // After a bad group the rest of the run is skipped up to the next break.
        if (FBad)
            return;
        FGroup[FGroupLength++] = c;
        if (FGroupLength == 4) {
            FBad = !AppendLineGroup(FRunBytes, FGroup, 4);
            FGroupLength = 0;
        }
    }

    // Writes the run whole or not at all: one bad group drops the good groups before it too. FBad
    // is reset for the next run, while FAllDecoded stays false from then on. It must also be
    // called after the last character, or a run without a break behind it is lost.
    void EndRun()
    {
        if (!FBad && FGroupLength > 0)
            FBad = !AppendLineGroup(FRunBytes, FGroup, FGroupLength);
        if (FBad)
            FAllDecoded = false;
        else
            FTarget.WriteBuffer(FRunBytes);
        FRunBytes.clear();
        FGroupLength = 0;
        FBad = false;
    }

    bool AllDecoded() const { return FAllDecoded; }

private:
    TOxStream& FTarget;
    QByteArray FRunBytes;
    char FGroup[4] = {};
    int FGroupLength = 0;
    bool FBad = false;
    bool FAllDecoded = true;
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// With the "=" of the soft break a line has at most 74 characters, within the 76 that RFC 2045
// allows.
constexpr qsizetype QuotedPrintableMaxColumn = 73;

// Cuts one encoded line into parts of at most 73 characters, after the last
// blank or TAB where there is one, and never inside an "=XX" escape.
void AppendWrappedLine(QByteArray& target, QByteArrayView line)
{
    while (line.size() > QuotedPrintableMaxColumn) {
        qsizetype cut = QuotedPrintableMaxColumn;
        for (qsizetype j = QuotedPrintableMaxColumn - 1; j >= 0; --j) {
            if (line[j] == ' ' || line[j] == '\t') {
                cut = j + 1;
                break;
            }
        }
        // An escape has three characters. If its "=" is the last character before the cut, the cut
        // moves back by 1; if it is the last but one, by 2. From 73 that gives 72 or 71, so each
        // round still makes progress.
        if (line[cut - 1] == '=')
            cut -= 1;
        else if (cut >= 2 && line[cut - 2] == '=')
            cut -= 2;
        target.append(line.first(cut));
        target.append("=\r\n");
        line = line.sliced(cut);
    }
    target.append(line);
}

// Takes 0 to 63. Zero becomes a backquote instead of a blank, so no line ends in blanks that could
// get lost.
char UUChar(int value)
{
    return value == 0 ? '`' : char(32 + value);
}

int UUValue(char c)
{
    // The mask maps the backquote (96 - 32 = 64) to 0, the same value as a blank.
    return (quint8(c) - 32) & 63;
}

} // namespace

void CompressStream(
    TOxStream& source, TOxStream& target, TOxCompressionLevel level, const TOxPackProgressEvent& progress)
{
    source.SetPosition(0);
    target.SetPosition(0);
    target.WriteBuffer(OxPackedBlobTag, OxPackedBlobTagLength);
    TDeflater deflater(target, level);
    bool continueWork = true;
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    const qint64 total = progress ? ChunkCount(source.GetSize()) : 0;
    if (progress)
        progress(0, total, continueWork);
    // Reads one chunk ahead, so that after the loop count tells whether unpacked input remains.
    qint64 count = ReadFully(source, chunk.data(), ChunkSize);
    qint64 done = 0;
    while (continueWork && count > 0) {
        deflater.Write(chunk.constData(), count);
        count = ReadFully(source, chunk.data(), ChunkSize);
        ++done;
        if (progress)
            progress(done, total, continueWork);
    }
    // Also runs after a stop, so the target then holds a properly ended zlib stream of the first
    // part of the source.
    deflater.Finish();
    CutOffBehindPosition(target);
    // A stop requested in the callback for the last chunk loses nothing and does not raise.
    if (count > 0)
        throw EPackCancelled(QStringLiteral("Packing was cancelled; the packed data is incomplete."));
}

bool DecompressStream(TOxStream& source, TOxStream& target, const TOxPackProgressEvent& progress, qint64 maxOutput)
{
    source.SetPosition(0);
    // The tag is checked before the target is touched, so a source without it leaves the target as
    // it was.
    if (!IsTag(source.ReadBytes(OxPackedBlobTagLength)))
        return false;
    target.SetPosition(0);
    TInflater inflater(source);
    bool continueWork = true;
    const qint64 total = progress ? ChunkCount(source.GetSize()) : 0;
    if (progress)
        progress(0, total, continueWork);
    QByteArray block(ChunkSize, Qt::Uninitialized);
    qint64 written = 0;
    qint64 done = 0;
    while (continueWork) {
        const qint64 count = inflater.Read(block.data(), ChunkSize);
        if (count == 0)
            break;
        // Checked before writing, so the target never receives more than the limit. Blocks written
        // earlier stay there: with a limit of 10000, the first 8192 bytes are in the target when
        // the second block raises. A limit of 0 admits empty content alone.
        if (maxOutput >= 0 && written + count > maxOutput)
            throw EDecompressionLimitError(
                QStringLiteral("The unpacked data is larger than the limit of %1 bytes.").arg(maxOutput));
        target.WriteBuffer(block.constData(), count);
        written += count;
        ++done;
        if (progress)
            progress(done, total, continueWork);
    }
    CutOffBehindPosition(target);
    if (!continueWork && !inflater.Finished()) {
        // Stopped right at the end of the data is no loss.
        char probe = 0;
        // Content of exactly 8192 bytes can fill the block before zlib has read its end mark.
        // Asking for one more byte settles it: a byte means that data was lost, none means that
        // the output is complete. The probe byte is not written, and damaged data can raise here
        // as well.
        if (inflater.Read(&probe, 1) > 0 || !inflater.Finished())
            throw EPackCancelled(QStringLiteral("Unpacking was cancelled; the unpacked data is incomplete."));
    }
    return true;
}

bool IsCompressedFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    TOxFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return IsTag(file.ReadBytes(OxPackedBlobTagLength));
}

bool DecompressFileToStream(
    const QString& fileName, TOxStream& target, const TOxPackProgressEvent& progress, qint64 maxOutput)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    TOxFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return DecompressStream(file, target, progress, maxOutput);
}

QString EncodeStreamToText(TOxStream& stream, bool compress)
{
    TOxMemoryStream encoded;
    if (compress) {
        CompressStream(stream, encoded, clDefault);
        return Base64EncodeString(encoded.Bytes());
    }
    Base64EncodeStreamLines(stream, encoded);
    return QString::fromLatin1(encoded.Bytes());
}

// The two forms treat the target differently: with compress it is written from position 0 and cut
// off behind the data, without it the decoded bytes are appended.
bool DecodeTextToStream(const QString& text, bool compress, TOxStream& target, qint64 maxOutput)
{
    if (compress) {
        QString clean = text;
        // Carriage returns go before the trim and line feeds after it, which leaves one unbroken
        // base64 string for the decoder.
        clean.remove(u'\r');
        clean = TrimText(clean);
        clean.remove(u'\n');
        TOxMemoryStream packed;
        packed.WriteBuffer(Base64DecodeString(clean));
        return DecompressStream(packed, target, nullptr, maxOutput);
    }
    TOxMemoryStream source;
    source.WriteBuffer(text.toLatin1());
    return Base64DecodeStreamLines(source, target);
}

QString CompressToBase64(const QByteArray& bytes, int lineLength)
{
    TOxMemoryStream source;
    source.WriteBuffer(bytes);
    TOxMemoryStream packed;
    CompressStream(source, packed, clDefault);
    return Base64EncodeBuffer(packed.Bytes(), lineLength, QStringLiteral("\r\n"));
}

bool DecompressFromBase64(const QString& text, QByteArray& output, qint64 maxOutput)
{
    output.clear();
    TOxMemoryStream unpacked;
    if (!DecodeTextToStream(text, true, unpacked, maxOutput))
        return false;
    // Set after everything has succeeded, so the output stays empty on false and also when
    // unpacking raises.
    output = unpacked.Bytes();
    return true;
}

// For 100 bytes the encoding has 136 characters: two lines of 60 with CR LF, then 16 characters
// that end in "==", then the final "=". An empty source gives just "=".
void Base64EncodeStreamLines(TOxStream& source, TOxStream& target)
{
    source.SetPosition(0);
    target.Seek(0, soEnd);
    QByteArray block(LineBlockSize, Qt::Uninitialized);
    QByteArray lines;
    for (;;) {
        const qint64 count = ReadFully(source, block.data(), LineBlockSize);
        if (count == 0)
            break;
        // The raw view borrows the block without a copy, which holds because the encoding is
        // finished before the block is filled again.
        const QByteArray encoded = QByteArray::fromRawData(block.constData(), count).toBase64();
        lines.clear();
        // Only a line of a full LineBytes ends with CR LF: a padded last line
        // of 43 or 44 bytes is 60 characters long as well.
        const qsizetype fullLines = count / LineBytes;
        qsizetype start = 0;
        for (qsizetype line = 0; line < fullLines; ++line, start += 60) {
            lines.append(QByteArrayView(encoded).sliced(start, 60));
            lines.append("\r\n");
        }
        lines.append(QByteArrayView(encoded).sliced(start));
        target.WriteBuffer(lines);
        // A short block is the last one. If the source ends exactly on a block, the next read
        // answers 0 and ends the loop above.
        if (count < LineBlockSize)
            break;
    }
    target.WriteBuffer("=", 1);
}

bool Base64DecodeStreamLines(TOxStream& source, TOxStream& target)
{
    source.SetPosition(0);
    target.Seek(0, soEnd);
    TLineRunDecoder decoder(target);
    QByteArray block(65534, Qt::Uninitialized);
    for (;;) {
        // A short read does no harm here, since the decoder keeps an unfinished group from one
        // block to the next.
        const qint64 count = source.Read(block.data(), block.size());
        if (count <= 0)
            break;
        for (qint64 i = 0; i < count; ++i)
            decoder.Add(block[i]);
    }
    // Flushes a last run that no line break or "=" has closed.
    decoder.EndRun();
    return decoder.AllDecoded();
}

// CR LF pairs stay real line breaks, while a lone CR or LF is data and is escaped. Wrapping
// happens per line in endLine, so the limit on the line length is not checked while the characters
// are collected.
QByteArray QuotedPrintableEncode(const QByteArray& bytes)
{
    QByteArray result;
    result.reserve(bytes.size() + bytes.size() / 8 + 16);
    // One pass: each line is encoded into a small buffer that stays in the
    // cache, then wrapped into the result when its line break comes.
    QByteArray line(512, Qt::Uninitialized);
    qsizetype used = 0;
    const auto endLine = [&](bool lineBreak) {
        AppendWrappedLine(result, QByteArrayView(line.constData(), used));
        if (lineBreak)
            result.append("\r\n", 2);
        used = 0;
    };
    const char* in = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        // An escape and a soft line break at most.
        if (used + 8 > line.size())
            line.resize(line.size() * 2);
        // Taken anew for each byte, after the possible resize, because growing the buffer can move
        // it.
        char* out = line.data();
        const auto b = quint8(in[i]);
        if (b == '\r' && i + 1 < size && in[i + 1] == '\n') {
            // A blank or TAB at the end of a line would be lost in transport.
            if (i > 0 && (in[i - 1] == ' ' || in[i - 1] == '\t')) {
                // Takes back the blank that the previous round stored and writes it as an escape:
                // "a " before CR LF becomes "a=20".
                --used;
                out[used++] = '=';
                out[used++] = HexDigits[quint8(in[i - 1]) >> 4];
                out[used++] = HexDigits[quint8(in[i - 1]) & 0x0F];
            }
            endLine(true);
            // Skips the LF of the pair, which endLine has already written.
            ++i;
        } else if ((b < 32 && b != '\t') || b == '=' || b > 126) {
            out[used++] = '=';
            out[used++] = HexDigits[b >> 4];
            out[used++] = HexDigits[b & 0x0F];
            // A lone LF becomes "=0A=" and CR LF. The escape carries the byte, and the soft break
            // after it just starts a new output line, so decoding gives back a single LF.
            if (b == '\n') {
                out[used++] = '=';
                endLine(true);
            }
        } else {
            out[used++] = char(b);
        }
    }
    endLine(false);
    return result;
}

QString QuotedPrintableEncode(const QString& text)
{
    // The encoded bytes are pure ASCII, so reading them as Latin-1 loses nothing.
    return QString::fromLatin1(QuotedPrintableEncode(text.toUtf8()));
}

QByteArray QuotedPrintableDecode(const QByteArray& text)
{
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            result.append(text[i]);
            continue;
        }
        // A soft line break: "=", blanks or TABs a transport may have added,
        // then the line break, or the end of the text. Only the break goes:
        // a TAB or an escape at the start of the next line is data.
        qsizetype next = i + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
            ++next;
        // A "=" with nothing but blanks up to the end of the text is dropped together with them.
        if (next >= text.size())
            break;
        if (text[next] == '\r' || text[next] == '\n') {
            if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n')
                ++next;
            // Stands on the last character of the break; the loop's increment then moves to the
            // next line.
            i = next;
            continue;
        }
        if (i + 2 >= text.size())
            throw EConvertError(
                QStringLiteral("\"%1\" is not a valid quoted-printable escape").arg(QString::fromLatin1(text.mid(i))));
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            throw EConvertError(QStringLiteral("\"%1\" is not a valid quoted-printable escape")
                                    .arg(QString::fromLatin1(text.mid(i, 3))));
        // "=3D" gives 3 * 16 + 13 = 61, which is "=" itself.
        result.append(char(high * 16 + low));
        i += 2;
    }
    return result;
}

QString QuotedPrintableDecode(const QString& text)
{
    // A character outside ASCII may stand in the text unescaped: it is taken
    // as its UTF-8 bytes like the escapes, never cut to Latin-1.
    return DecodeUtf8OrWindows1252(QuotedPrintableDecode(text.toUtf8()));
}

// The line length comes first, then four characters for every three bytes. One byte "A" (65) gives
// "!00" and two backquotes: "!" stands for length 1, and 65 splits into 16 and 16, both written as
// "0".
QByteArray UUEncodeStream(TOxStream& stream)
{
    stream.SetPosition(0);
    QByteArray result;
    // Two bytes more than a line, so that the last group can read b1 and b2 past a short count.
    char line[LineBytes + 2];
    qint64 count = 0;
    do {
        count = ReadFully(stream, line, LineBytes);
        if (count == 0)
            break;
        // Needed in every round, as a short last line would otherwise pick up bytes of the line
        // before it.
        line[count] = 0;
        line[count + 1] = 0;
        result.append(UUChar(int(count)));
        for (qint64 i = 0; i < count; i += 3) {
            const auto b0 = quint8(line[i]);
            const auto b1 = quint8(line[i + 1]);
            const auto b2 = quint8(line[i + 2]);
            result.append(UUChar(b0 >> 2));
            result.append(UUChar(((b0 & 3) << 4) | (b1 >> 4)));
            result.append(UUChar(((b1 & 15) << 2) | (b2 >> 6)));
            result.append(UUChar(b2 & 63));
        }
        result.append("\r\n");
    } while (count == LineBytes);
    // Reached with 0 when the source is empty or its size is a multiple of 45. In other cases the
    // short last line already marks the end.
    if (count == 0)
        result.append("`\r\n");
    return result;
}

// Expects data lines alone: any other non-empty line would be decoded as data too. CR LF yields an
// empty line between its two characters, which is skipped.
QByteArray UUDecodeText(const QByteArray& text)
{
    QByteArray result;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end > start) {
            const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
            const int count = UUValue(line[0]);
            QByteArray bytes;
            for (qsizetype i = 1; i + 1 < line.size() && bytes.size() < count; i += 4) {
                const int v0 = UUValue(line[i]);
                const int v1 = UUValue(line[i + 1]);
                // Characters missing at the end of a line, such as trailing blanks that were
                // stripped, count as 0.
                const int v2 = i + 2 < line.size() ? UUValue(line[i + 2]) : 0;
                const int v3 = i + 3 < line.size() ? UUValue(line[i + 3]) : 0;
                bytes.append(char((v0 << 2) | (v1 >> 4)));
                bytes.append(char(((v1 & 15) << 4) | (v2 >> 2)));
                bytes.append(char(((v2 & 3) << 6) | v3));
            }
            // Groups yield three bytes at a time, so the padding beyond the stated length is cut
            // off here.
            result.append(bytes.left(count));
        }
        start = end + 1;
    }
    return result;
}

namespace {

constexpr qsizetype MaxEncodedWordText = 4096;

// For a word, Bytes are decoded but still in Charset; for plain text they are the header's own
// bytes and Charset is empty.
struct TEncodedPiece {
    bool IsWord = false;
    QString Charset;
    QByteArray Bytes;
};

// The decoded bytes of one word's text; false for an unknown letter or a bad escape.
bool DecodeWordText(char encoding, QByteArray encoded, QByteArray& decoded)
{
    try {
        switch (char(QChar::toLower(uint(quint8(encoding))))) {
        case 'b':
            decoded = Base64DecodeString(QString::fromLatin1(encoded));
            return true;
        case 'q':
            // The underscores are replaced before the escapes are decoded, so an underscore
            // written as "=5F" survives.
            decoded = QuotedPrintableDecode(encoded.replace('_', ' '));
            return true;
        case 'u':
            decoded = UUDecodeText(encoded);
            return true;
        default:
            return false;
        }
    } catch (const EConvertError&) {
        // Header text comes from outside; a bad escape means no encoded word, not a failure of the reader.
        return false;
    }
}

// The header cut into plain text and decoded words. Blanks between two words
// go, as RFC 2047 wants; a malformed word stays text.
std::vector<TEncodedPiece> SplitEncodedWords(const QByteArray& header)
{
    std::vector<TEncodedPiece> pieces;
    // Joins neighbouring text, so two text pieces never stand next to each other.
    auto addText = [&pieces](const QByteArray& text) {
        if (text.isEmpty())
            return;
        if (!pieces.empty() && !pieces.back().IsWord)
            pieces.back().Bytes += text;
        else
            pieces.push_back({ false, QString(), text });
    };
    qsizetype position = 0;
    qsizetype search = 0;
    while (search < header.size()) {
        const qsizetype open = header.indexOf("=?", search);
        if (open < 0)
            break;
        const qsizetype charsetEnd = header.indexOf('?', open + 2);
        if (charsetEnd < 0)
            break;
        // The encoding is exactly one character, so the next "?" must stand two places behind the
        // one that ends the charset.
        if (charsetEnd + 2 >= header.size() || header[charsetEnd + 2] != '?') {
            search = open + 2;
            continue;
        }
        const qsizetype textStart = charsetEnd + 3;
        // A word holds no blank, and one longer than any mailer writes is
        // none either, so that a hostile header costs linear time.
        qsizetype limit = textStart;
        // The 2 leaves room for the closing "?=" behind a text of the greatest length.
        const qsizetype maxLimit = qMin(header.size(), textStart + MaxEncodedWordText + 2);
        while (limit < maxLimit && header[limit] != ' ' && header[limit] != '\t')
            ++limit;
        const qsizetype textEnd = QByteArrayView(header).first(limit).indexOf("?=", textStart);
        if (textEnd < 0) {
            search = open + 2;
            continue;
        }
        QByteArray charset = header.mid(open + 2, charsetEnd - open - 2);
        QByteArray decoded;
        if (charset.isEmpty() || charset.contains(' ')
            || !DecodeWordText(header[charsetEnd + 1], header.mid(textStart, textEnd - textStart), decoded)) {
            search = open + 2;
            continue;
        }
        // RFC 2231 lets a language follow the charset: "utf-8*en".
        if (const qsizetype star = charset.indexOf('*'); star >= 0)
            charset.truncate(star);
        const QByteArray between = header.mid(position, open - position);
        // Blanks are dropped just between two words. Those before the first word, or beside other
        // text, are kept.
        if (!(pieces.size() > 0 && pieces.back().IsWord && between.trimmed().isEmpty() && position > 0))
            addText(between);
        pieces.push_back({ true, QString::fromLatin1(charset), decoded });
        position = textEnd + 2;
        search = position;
    }
    addText(header.mid(position));
    return pieces;
}

} // namespace

// The first word decides the charset, even when plain text stands before it. That text is added
// byte for byte and is not converted.
bool DecodeEncodedWord(const QByteArray& header, QString& charset, QByteArray& decoded)
{
    charset.clear();
    decoded.clear();
    const std::vector<TEncodedPiece> pieces = SplitEncodedWords(header);
    const auto first = std::find_if(pieces.begin(), pieces.end(), [](const TEncodedPiece& p) { return p.IsWord; });
    if (first == pieces.end())
        return false;
    charset = first->Charset;
    for (const TEncodedPiece& piece : pieces) {
        if (piece.IsWord && piece.Charset.compare(charset, Qt::CaseInsensitive) != 0) {
            // One charset for the whole answer: a word in another is recoded.
            bool ok = false;
            const QString text = DecodeCharset(piece.Bytes, piece.Charset, &ok);
            // If either conversion fails, the word's own bytes are added, so no content is
            // dropped.
            const QByteArray recoded = ok ? EncodeCharset(text, charset, &ok) : QByteArray();
            decoded += ok ? recoded : piece.Bytes;
        } else {
            decoded += piece.Bytes;
        }
    }
    return true;
}

QString DecodeEncodedWords(const QByteArray& header)
{
    QString result;
    for (const TEncodedPiece& piece : SplitEncodedWords(header)) {
        bool ok = false;
        const QString text = piece.IsWord ? DecodeCharset(piece.Bytes, piece.Charset, &ok) : QString();
        // A word in a charset that cannot be converted is read like plain text. An empty word adds
        // the conversion's text whether or not it succeeded.
        result += ok || (piece.IsWord && piece.Bytes.isEmpty()) ? text : DecodeUtf8OrWindows1252(piece.Bytes);
    }
    return result;
}
