/*
 * Tests the packing of data into a tag followed by a zlib stream, and the text encodings that
 * carry such data: Base64 in one piece or in lines, quoted-printable, UU and encoded words in mail
 * headers. Most tests push bytes through memory streams filled by FillStream and compare the
 * result exactly, either with literal bytes or with what was put in. Where Python is installed,
 * its own modules supply an independent answer, so that an error shared by encoder and decoder
 * cannot hide. SampleBytes supplies the same data on each run, and a shorter sample is the
 * beginning of a longer one.
 */
#include "OxTestSupport.h"
#include "OxUBlobPacking.h"
#include "OxUToolsEncoding.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Takes the length explicitly, so the array holds exactly the tag's characters and no terminator.
QByteArray Tag()
{
    return QByteArray(OxPackedBlobTag, OxPackedBlobTagLength);
}

// Deterministic bytes that compress a little, like real content.
QByteArray SampleBytes(qsizetype size)
{
    QByteArray result(size, Qt::Uninitialized);
    // The fixed start value makes failures repeatable. It also makes SampleBytes(45) the first 45
    // bytes of SampleBytes(46), which the line tests rely on.
    quint32 state = 987654321;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // One value in eight, where the top three bits are zero, gives an arbitrary byte; the
        // others pick one of the 15 characters of the phrase. The arithmetic is unsigned, so its
        // overflow simply wraps.
        result[i] = (state >> 29) == 0 ? char(state >> 16) : "corvelle notes "[(state >> 20) % 15];
    }
    return result;
}

TOxMemoryStream* FillStream(TOxMemoryStream& stream, const QByteArray& bytes)
{
    stream.Clear();
    stream.WriteBuffer(bytes);
    // Writing leaves the position at the end; rewinding lets the code under test read from the
    // first byte.
    stream.SetPosition(0);
    return &stream;
}

QByteArray Pack(const QByteArray& bytes, TOxCompressionLevel level = clDefault)
{
    TOxMemoryStream source;
    TOxMemoryStream target;
    FillStream(source, bytes);
    CompressStream(source, target, level);
    return target.Bytes();
}

QByteArray Unpack(const QByteArray& blob, qint64 maxOutput = OxNoOutputLimit)
{
    TOxMemoryStream source;
    TOxMemoryStream target;
    FillStream(source, blob);
    // The result tells whether the tag was recognised. Damaged data is reported by an exception
    // instead, which ends the calling test.
    EXPECT_TRUE(DecompressStream(source, target, nullptr, maxOutput));
    return target.Bytes();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The file is closed and its bytes written out when the helper returns, so the test can read
    // it straight away.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(OxUBlobPackingPack, EmptyStreamPacksToTagAndEmptyZlibStream)
{
    const QByteArray blob = Pack(QByteArray());
    // No input still gives a complete zlib stream; its last four bytes, 00000001, are the Adler-32
    // checksum of no data.
    EXPECT_EQ(blob, Tag() + QByteArray::fromHex("789c030000000001"));
    EXPECT_EQ(Unpack(blob), QByteArray());
}

TEST(OxUBlobPackingPack, MatchesPythonZlibModule)
{
    // The sizes 8191, 8192 and 8193 lie around the chunk size of 8192 bytes, where an error at a
    // chunk border would show.
    const QList<int> sizes { 0, 1, 100, 8191, 8192, 8193, 100000 };
    const struct {
        TOxCompressionLevel level;
        int zlibLevel;
    } levels[] = { { clFastest, 1 }, { clDefault, -1 }, { clMax, 9 } };
    // One sample is enough for the whole table, since both sides cut the first n bytes from it.
    const QByteArray data = SampleBytes(100000);
    QStringList args;
    for (const int size : sizes)
        args << QString::number(size);
    // The script prints one row per size with three columns for levels 1, -1 and 9. That order
    // must stay the same as in the levels array, because the same index is used for both. Base64
    // makes the packed bytes fit into JSON.
    const QString script = QStringLiteral(
        "import base64, json, sys, zlib\n"
        "data = sys.stdin.buffer.read()\n"
        "tag = b'9D7617C3-B6C9-4C1A-B4BD-83FFEC80A6FA'\n"
        "out = []\n"
        "for n in map(int, sys.argv[1:]):\n"
        "    out.append([base64.b64encode(tag + zlib.compress(data[:n], level)).decode() for level in (1, -1, 9)])\n"
        "print(json.dumps(out))\n");
    // The sample goes in through standard input and the sizes as arguments. Without Python there
    // is no answer and the test is skipped, not failed.
    const auto output = OxRunPython(script, data, args);
    if (!output)
        GTEST_SKIP() << "python3 is not installed";
    const QJsonArray results = QJsonDocument::fromJson(*output).array();
    ASSERT_EQ(results.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray input = data.left(sizes[i]);
        for (int l = 0; l < 3; ++l) {
            const QString expected = results[i].toArray()[l].toString();
            // The comparison is byte for byte, so both sides must compress alike; merely being
            // able to unpack the result would not be enough.
            EXPECT_EQ(Base64EncodeString(Pack(input, levels[l].level)), expected)
                << "size " << sizes[i] << " zlib level " << levels[l].zlibLevel;
            // CompressToBase64 has no level parameter here, so its output is compared with the
            // default level's column.
            if (levels[l].level == clDefault) {
                EXPECT_EQ(CompressToBase64(input), expected) << sizes[i];
            }
        }
    }
}

TEST(OxUBlobPackingPack, UnpacksWhatPythonPackedInPieces)
{
    // Flush points and a second stream behind the first, as other writers may leave them.
    const QByteArray data = SampleBytes(50000);
    // The 50000 bytes go in as seven pieces of 7000 and one of 1000, each followed by a flush
    // point that must not be taken for the end. The tag is in lower case, and the second stream
    // holding "trailing" must not reach the output.
    const QString script = QStringLiteral("import sys, zlib\n"
                                          "data = sys.stdin.buffer.read()\n"
                                          "c = zlib.compressobj(6)\n"
                                          "out = b'9d7617c3-b6c9-4c1a-b4bd-83ffec80a6fa'\n"
                                          "for i in range(0, len(data), 7000):\n"
                                          "    out += c.compress(data[i:i + 7000]) + c.flush(zlib.Z_SYNC_FLUSH)\n"
                                          "out += c.flush() + zlib.compress(b'trailing')\n"
                                          "sys.stdout.buffer.write(out)\n");
    const auto output = OxRunPython(script, data);
    if (!output)
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(Unpack(*output), data);
}

TEST(OxUBlobPackingPack, EveryLevelRoundTrips)
{
    const QByteArray data = SampleBytes(70000);
    // clNone is included because even uncompressed content must carry the tag and unpack in the
    // same way.
    for (const auto level : { clNone, clFastest, clDefault, clMax }) {
        const QByteArray blob = Pack(data, level);
        EXPECT_TRUE(blob.startsWith(Tag()));
        EXPECT_EQ(Unpack(blob), data) << level;
    }
}

TEST(OxUBlobPackingUnpack, RecognisesTheTagInAnyCaseAndOnlyTheTag)
{
    const QByteArray data = SampleBytes(1000);
    const QByteArray zlibPart = Pack(data).mid(OxPackedBlobTagLength);
    EXPECT_EQ(Unpack(Tag().toLower() + zlibPart), data);

    TOxMemoryStream source;
    TOxMemoryStream target;
    // The target holds something beforehand to show that a blob without the tag leaves it alone.
    target.WriteBuffer(QByteArray("keep"));
    QByteArray notTag = Tag();
    // Changes just the last of the tag's 36 characters, so a comparison that stops one character
    // early would be caught.
    notTag[35] = 'B';
    for (const QByteArray& blob : { notTag + zlibPart, zlibPart, QByteArray("short") }) {
        FillStream(source, blob);
        EXPECT_FALSE(DecompressStream(source, target));
        EXPECT_EQ(target.Bytes(), QByteArray("keep"));
    }
}

TEST(OxUBlobPackingUnpack, DamagedOrIncompleteDataRaises)
{
    const QByteArray blob = Pack(SampleBytes(20000));
    QByteArray damaged = blob;
    // Inverting a byte 100 places into the zlib part damages the compressed data itself; the next
    // change touches just the final checksum.
    damaged[OxPackedBlobTagLength + 100] = char(~damaged[OxPackedBlobTagLength + 100]);
    QByteArray badChecksum = blob;
    badChecksum[badChecksum.size() - 1] = char(~badChecksum[badChecksum.size() - 1]);
    // Besides the two damaged blobs there is a tag with nothing behind it, a stream without its
    // four checksum bytes, a stream cut off in the middle, and text that is no zlib stream. The
    // tag is right in each, so the answer must be an exception and not false.
    const QByteArray cases[] = {
        Tag(),
        blob.left(blob.size() - 4),
        blob.left(OxPackedBlobTagLength + 200),
        damaged,
        badChecksum,
        Tag() + "not zlib at all",
    };
    for (const QByteArray& bytes : cases) {
        TOxMemoryStream source;
        TOxMemoryStream target;
        FillStream(source, bytes);
        EXPECT_THROW(DecompressStream(source, target), EDecompressionError) << bytes.size();
    }
}

TEST(OxUBlobPackingUnpack, IgnoresWhatFollowsTheZlibStreamAndCutsOffOldTargetContent)
{
    const QByteArray data = SampleBytes(3000);
    TOxMemoryStream source;
    TOxMemoryStream target;
    FillStream(source, Pack(data) + "garbage behind the stream");
    // The target starts with 10000 bytes and the result has 3000, so the output must begin at the
    // start and the remaining 7000 bytes must be cut off.
    target.WriteBuffer(QByteArray(10000, 'x'));
    EXPECT_TRUE(DecompressStream(source, target));
    EXPECT_EQ(target.Bytes(), data);

    FillStream(source, data);
    // The same for packing: the packed form of 3000 bytes is far shorter than the old content.
    target.WriteBuffer(QByteArray(10000, 'x'));
    CompressStream(source, target, clDefault);
    EXPECT_EQ(target.Bytes(), Pack(data));
}

TEST(OxUBlobPackingUnpack, OutputLimitStopsADecompressionBomb)
{
    // 20 MB of zeros pack into about 20 KB.
    const QByteArray bomb = Pack(QByteArray(20 * 1024 * 1024, '\0'), clMax);
    // Makes sure that the input is small, so that the limit below is reached by the output alone.
    ASSERT_LT(bomb.size(), 64 * 1024);
    TOxMemoryStream source;
    TOxMemoryStream target;
    FillStream(source, bomb);
    EXPECT_THROW(DecompressStream(source, target, nullptr, 1024 * 1024), EDecompressionLimitError);
    // Output written before the exception may remain in the target, but never more than the limit
    // allows.
    EXPECT_LE(target.GetSize(), 1024 * 1024);

    const QByteArray data = SampleBytes(5000);
    // A limit equal to the size of the data is not yet exceeded; with one byte less, as below, the
    // same data raises.
    EXPECT_EQ(Unpack(Pack(data), data.size()), data);
    QByteArray output;
    EXPECT_THROW(DecompressFromBase64(CompressToBase64(data), output, data.size() - 1), EDecompressionLimitError);
}

TEST(OxUBlobPackingProgress, CountsChunksAndReportsCancellation)
{
    // This is 81915 bytes: nine full chunks of 8192 and a last one of 8187, which still counts as
    // the tenth.
    const QByteArray data = SampleBytes(10 * 8192 - 5);
    TOxMemoryStream source;
    TOxMemoryStream target;

    QList<qint64> positions;
    qint64 reportedTotal = 0;
    FillStream(source, data);
    // The callback is called once before the first chunk and once after each one, so ten chunks
    // give eleven calls with positions 0 to 10. Position and total count chunks, not bytes.
    CompressStream(source, target, clDefault, [&](qint64 position, qint64 total, bool&) {
        positions << position;
        reportedTotal = total;
    });
    EXPECT_EQ(reportedTotal, 10);
    EXPECT_EQ(positions, (QList<qint64> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    const QByteArray whole = target.Bytes();

    // Builds a callback that asks for a stop at the given chunk. The inner lambda copies the
    // number, since the outer parameter is gone by the time the callback runs.
    const auto stopAt = [](qint64 stop) {
        return [stop](qint64 position, qint64, bool& continueWork) {
            if (position == stop)
                continueWork = false;
        };
    };

    // Stopped before the end: the caller learns that the result is short.
    EXPECT_THROW(CompressStream(source, target, clDefault, stopAt(2)), EPackCancelled);
    // The stopped run still closes its zlib stream, so the two finished chunks, 16384 bytes, can
    // be unpacked. The source was not refilled before that run, so packing has to start at the
    // beginning of the source whatever its position.
    EXPECT_EQ(Unpack(target.Bytes()), data.left(2 * 8192));
    FillStream(source, whole);
    EXPECT_THROW(DecompressStream(source, target, stopAt(3)), EPackCancelled);
    // When unpacking, the chunks are counted in output bytes, so a stop at 3 leaves exactly 3 *
    // 8192 = 24576 bytes.
    EXPECT_EQ(target.Bytes(), data.left(3 * 8192));
    // A stop at position 0 comes before any output is made, and is reported as a cancellation too.
    EXPECT_THROW(DecompressStream(source, target, stopAt(0)), EPackCancelled);

    // Stopped after the last chunk: nothing is lost, so nothing is reported.
    FillStream(source, data);
    EXPECT_NO_THROW(CompressStream(source, target, clDefault, stopAt(10)));
    EXPECT_EQ(target.Bytes(), whole);
    FillStream(source, whole);
    EXPECT_NO_THROW(DecompressStream(source, target, stopAt(10)));
    EXPECT_EQ(target.Bytes(), data);
}

TEST(OxUBlobPackingFiles, RecognisesAndUnpacksFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray data = SampleBytes(30000);
    const QString packed = dir.filePath(QStringLiteral("packed.xpk"));
    const QString lowerTag = dir.filePath(QStringLiteral("lower.xpk"));
    const QString tagOnly = dir.filePath(QStringLiteral("tag-only.xpk"));
    const QString plain = dir.filePath(QStringLiteral("plain.xml"));
    const QString missing = dir.filePath(QStringLiteral("missing.xpk"));
    WriteFile(packed, Pack(data));
    // The part behind the tag is the same as in the first file, so just the case of the tag
    // differs.
    WriteFile(lowerTag, Tag().toLower() + Pack(data).mid(OxPackedBlobTagLength));
    WriteFile(tagOnly, Tag());
    WriteFile(plain, "<?xml version=\"1.0\"?><a/>");

    EXPECT_TRUE(IsCompressedFile(packed));
    EXPECT_TRUE(IsCompressedFile(lowerTag));
    // The check looks at the tag alone. A file with nothing behind it counts as compressed, and
    // the damage is noticed when it is unpacked further down.
    EXPECT_TRUE(IsCompressedFile(tagOnly));
    EXPECT_FALSE(IsCompressedFile(plain));
    EXPECT_FALSE(IsCompressedFile(missing));
    // A folder, like a missing file, gives false and no exception.
    EXPECT_FALSE(IsCompressedFile(dir.path()));

    TOxMemoryStream target;
    EXPECT_TRUE(DecompressFileToStream(packed, target));
    EXPECT_EQ(target.Bytes(), data);
    // The target still holds the output of the call before; equal content afterwards shows that it
    // was replaced and not extended.
    EXPECT_TRUE(DecompressFileToStream(lowerTag, target));
    EXPECT_EQ(target.Bytes(), data);

    TOxMemoryStream untouched;
    // A file that is not there gives false, while one that is recognised but incomplete raises.
    // Both leave the empty target empty.
    EXPECT_FALSE(DecompressFileToStream(missing, untouched));
    EXPECT_THROW(DecompressFileToStream(tagOnly, untouched), EDecompressionError);
    EXPECT_EQ(untouched.GetSize(), 0);
    EXPECT_THROW(DecompressFileToStream(packed, untouched, nullptr, 100), EDecompressionLimitError);
}

TEST(OxUBlobPackingText, PackedBase64FormsRoundTrip)
{
    const QByteArray data = SampleBytes(4000);
    const QString oneLine = CompressToBase64(data);
    EXPECT_FALSE(oneLine.contains(u'\n'));
    const QString lines = CompressToBase64(data, 64);
    // The breaks are the only difference between the two forms; once they are removed, the texts
    // are the same.
    EXPECT_EQ(QString(lines).remove(QStringLiteral("\r\n")), oneLine);
    EXPECT_TRUE(lines.split(QStringLiteral("\r\n")).first().size() == 64);

    // Blanks and line breaks around and inside the text must be skipped, as text copied from
    // elsewhere often brings them along.
    for (const QString& text : { oneLine, lines, QStringLiteral("  ") + lines + QStringLiteral("\r\n") }) {
        QByteArray output;
        EXPECT_TRUE(DecompressFromBase64(text, output));
        EXPECT_EQ(output, data);
    }

    // Old output must not survive a refusal. Here the Base64 is fine but the decoded bytes lack
    // the tag; "!!" below is not Base64 at all.
    QByteArray output = "old";
    EXPECT_FALSE(DecompressFromBase64(Base64EncodeString("plain bytes without the tag"), output));
    EXPECT_TRUE(output.isEmpty());
    EXPECT_FALSE(DecompressFromBase64(QStringLiteral("!!"), output));
    // Empty data is a success with empty output, so callers have to look at the result and not at
    // the size.
    EXPECT_TRUE(DecompressFromBase64(CompressToBase64(QByteArray()), output));
    EXPECT_TRUE(output.isEmpty());
}

TEST(OxUBlobPackingText, StreamToTextRoundTrips)
{
    TOxMemoryStream source;
    TOxMemoryStream target;
    for (const bool compress : { false, true }) {
        // 45 bytes fill one line of 60 characters exactly and 46 start a second one; 200000 bytes
        // need more than one pass over the source.
        for (const int size : { 0, 3, 45, 46, 1000, 200000 }) {
            const QByteArray data = SampleBytes(size);
            FillStream(source, data);
            const QString text = EncodeStreamToText(source, compress);
            target.Clear();
            EXPECT_TRUE(DecodeTextToStream(text, compress, target)) << size;
            EXPECT_EQ(target.Bytes(), data) << "size " << size << " compress " << compress;
        }
    }

    FillStream(source, "abc");
    // "abc" is three bytes and needs no padding, so the equals sign here is the mark that ends the
    // text. The decoder accepts the text with or without it.
    EXPECT_EQ(EncodeStreamToText(source, false), QStringLiteral("YWJj="));
    for (const QString& text : { QStringLiteral("YWJj="), QStringLiteral("YWJj") }) {
        target.Clear();
        EXPECT_TRUE(DecodeTextToStream(text, false, target));
        EXPECT_EQ(target.Bytes(), QByteArray("abc"));
    }
}

TEST(OxUBlobPackingLines, EncodesSixtyColumnLinesWithAFinalEquals)
{
    TOxMemoryStream source;
    TOxMemoryStream target;
    const auto encode = [&](const QByteArray& data) {
        FillStream(source, data);
        // The encoder appends to its target, as the end of this test shows, so the shared target
        // must be emptied before each call.
        target.Clear();
        Base64EncodeStreamLines(source, target);
        return target.Bytes();
    };
    const QByteArray d45 = SampleBytes(45);
    const QByteArray d46 = SampleBytes(46);
    EXPECT_EQ(encode(QByteArray()), QByteArray("="));
    EXPECT_EQ(encode("abc"), QByteArray("YWJj="));
    // 45 bytes give 15 groups of four characters, one full line of 60. It gets its line break, and
    // the final equals sign stands alone on the next line.
    EXPECT_EQ(encode(d45), d45.toBase64() + "\r\n=");
    // The 46th byte becomes two characters and "==", then the final mark follows, so the text ends
    // in three equals signs.
    EXPECT_EQ(encode(d46), d45.toBase64() + "\r\n" + d46.mid(45).toBase64() + "=");
    EXPECT_TRUE(d46.mid(45).toBase64().endsWith("=="));
    // A padded last line is 60 characters long too, but no full line.
    for (const int size : { 43, 44, 88, 89 }) {
        const QByteArray data = SampleBytes(size);
        // Integer division gives the bytes in full lines: for 89 it is 89 / 45 * 45 = 45, which
        // leaves 44. Those 44 make 14 whole groups and one padded group, again 60 characters, and
        // must not get a line break.
        const QByteArray full = data.left(size / 45 * 45);
        const QByteArray expected
            = (full.isEmpty() ? QByteArray() : full.toBase64() + "\r\n") + data.mid(full.size()).toBase64() + "=";
        EXPECT_EQ(encode(data), expected) << size;
    }

    // Larger than the block the source is read in: joined lines are the one-line form.
    const QByteArray big = SampleBytes(200000);
    const QByteArray lines = encode(big);
    const QList<QByteArray> parts = lines.split('\n');
    // Splitting at "\n" leaves the "\r" on each part, so a line of 60 characters measures 61. The
    // last part is left out because it has no break and may be shorter.
    for (int i = 0; i + 1 < parts.size(); ++i)
        ASSERT_EQ(parts[i].size(), 61) << i;
    QByteArray joined = lines;
    // 45 is a multiple of 3, so no line but the last has padding and the lines join without a
    // seam. The byte removed next is the final mark, not padding.
    joined.replace("\r\n", "");
    joined.chop(1);
    EXPECT_EQ(joined, big.toBase64());

    // Appends to what the target holds.
    FillStream(source, "abc");
    target.Clear();
    target.WriteBuffer(QByteArray("head:"));
    Base64EncodeStreamLines(source, target);
    EXPECT_EQ(target.Bytes(), QByteArray("head:YWJj="));
}

TEST(OxUBlobPackingLines, DecodesRunsAndDropsBadOnes)
{
    // A run without padding, or with more than it needs, still decodes, and a padded group in the
    // middle does not end the text. A bad character drops its whole run: in "YWJjZ!Vm" even the
    // good first group is lost, while the next line still gives "def". A lone "Y" holds six bits,
    // too few for a byte, so it is refused.
    const struct {
        QByteArray text;
        QByteArray expected;
        bool ok;
    } cases[] = {
        { "YWJj=", "abc", true },
        { "YWJj", "abc", true },
        { "YQ===", "a", true },
        { "YWI", "ab", true },
        { "YWJj\r\nZGVm\r\n=", "abcdef", true },
        { "YQ==YWJj", "aabc", true },
        { "YWJj\r\n!!!!\r\nZGVm", "abcdef", false },
        { "YWJjZ!Vm\nZGVm", "def", false },
        { "Y", "", false },
        { "", "", true },
    };
    for (const auto& c : cases) {
        TOxMemoryStream source;
        TOxMemoryStream target;
        FillStream(source, c.text);
        EXPECT_EQ(Base64DecodeStreamLines(source, target), c.ok) << c.text.toStdString();
        EXPECT_EQ(target.Bytes(), c.expected) << c.text.toStdString();
    }

    // One run longer than the block the text is read in.
    const QByteArray big = SampleBytes(100000);
    TOxMemoryStream source;
    TOxMemoryStream target;
    // Qt writes the text without breaks: 100000 bytes become one run of 133336 characters. Groups
    // of four that lie across a block border must be put together properly.
    FillStream(source, big.toBase64());
    EXPECT_TRUE(Base64DecodeStreamLines(source, target));
    EXPECT_EQ(target.Bytes(), big);
}

TEST(OxUBlobPackingQuotedPrintable, Encodes)
{
    const QByteArray hundred(100, 'a');
    // A pair "\r\n" stays a real line break, but a lone "\n" or "\r" is data and gets escaped;
    // after an escaped "\n" a soft break follows so that the text stays readable. A blank or tab
    // is escaped just before a line end, where it could get lost on the way. Long lines keep up to
    // 73 characters plus the "=" of the soft break, and counting starts again after a real break.
    // With 70 letters the escape takes columns 71 to 73 and just fits.
    const struct {
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        { "line one\r\nline two", "line one\r\nline two" },
        { "a=b", "a=3Db" },
        { "\xC3\xA9", "=C3=A9" },
        { "tab\there", "tab\there" },
        { "a \r\nb\t\r\n", "a=20\r\nb=09\r\n" },
        { "a\nb", "a=0A=\r\nb" },
        { "a\rb", "a=0Db" },
        { "~\x7F", "~=7F" },
        { hundred, QByteArray(73, 'a') + "=\r\n" + QByteArray(27, 'a') },
        { QByteArray(80, 'a') + "\r\n" + QByteArray(10, 'b'),
            QByteArray(73, 'a') + "=\r\n" + QByteArray(7, 'a') + "\r\n" + QByteArray(10, 'b') },
        // Cut after the last blank at or before column 73.
        { QByteArray(70, 'a') + " bbbbbbbbbb", QByteArray(70, 'a') + " =\r\nbbbbbbbbbb" },
        // Never inside an escape: column 73 falls on the "A" of "=A9".
        { QByteArray(71, 'a') + "\xA9" + "bbbbbbb", QByteArray(71, 'a') + "=\r\n=A9bbbbbbb" },
        { QByteArray(72, 'a') + "\xA9" + "bbbbbbb", QByteArray(72, 'a') + "=\r\n=A9bbbbbbb" },
        { QByteArray(70, 'a') + "\xA9" + "bbbbbbb", QByteArray(70, 'a') + "=A9=\r\nbbbbbbb" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedPrintableEncode(c.input), c.expected) << c.input.toStdString();

    // The text form encodes the UTF-8 bytes of the string, so one accented letter becomes two
    // escapes.
    EXPECT_EQ(QuotedPrintableEncode(QString::fromUtf8("caf\xC3\xA9")), QStringLiteral("caf=C3=A9"));
}

TEST(OxUBlobPackingQuotedPrintable, DecodesAndRejectsBadEscapes)
{
    // A soft break may end in "\r\n", "\n" or "\r", may have blanks or tabs before the line end,
    // and may stand at the very end of the input. It vanishes together with those blanks, but a
    // tab at the start of the next line is content and stays. Hex digits are accepted in either
    // case.
    const struct {
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        { "a=3Db", "a=b" },
        { "a=3db", "a=b" },
        { "ab=\r\ncd", "abcd" },
        { "ab=\ncd", "abcd" },
        { "ab=\r\n", "ab" },
        { "ab=", "ab" },
        { "ab= \t\r\ncd", "abcd" },
        { "ab=\r\n\tcd", "ab\tcd" },
        { "ab=\rcd", "abcd" },
        // An escape right behind a soft line break is decoded too.
        { "ab=\r\n=3Dcd", "ab=cd" },
        { "=C3=A9", "\xC3\xA9" },
        { "plain\r\ntext", "plain\r\ntext" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedPrintableDecode(c.input), c.expected) << c.input.toStdString();
    // Two hex digits are required, so "=4" at the end fails. A blank behind "=" is allowed just
    // when a line end follows, which "x" is not.
    for (const QByteArray& bad : { QByteArray("=ZZ"), QByteArray("a=4"), QByteArray("=4g"), QByteArray("= x") })
        EXPECT_THROW(QuotedPrintableDecode(bad), EConvertError) << bad.toStdString();
    EXPECT_EQ(QuotedPrintableDecode(QStringLiteral("caf=C3=A9")), QString::fromUtf8("caf\xC3\xA9"));
}

TEST(OxUBlobPackingQuotedPrintable, PythonDecodesWhatWeEncode)
{
    // The inputs cover mixed bytes, text of nothing but escapes, long lines with blanks and tabs
    // to break at, blanks before a line end, and lone line feeds.
    QList<QByteArray> inputs {
        SampleBytes(3000),
        QString::fromUtf8("\xC3\xA9\xE2\x82\xAC").repeated(40).toUtf8(),
        QByteArray("word ").repeated(40) + "\r\n" + QByteArray("x\t").repeated(50) + "\r\nend \r\n",
        QByteArray(200, '='),
        QByteArray("a\n\tb\n=c\n"),
    };
    QByteArray input;
    QStringList args;
    for (const QByteArray& bytes : inputs) {
        const QByteArray encoded = QuotedPrintableEncode(bytes);
        // The longest line has 73 characters and the "=" of the soft break; the "\r" left over
        // from splitting at "\n" makes it 75.
        for (const QByteArray& line : encoded.split('\n'))
            EXPECT_LE(line.size(), 75) << line.toStdString();
        EXPECT_EQ(QuotedPrintableDecode(encoded), bytes);
        // The encoded texts are sent in one piece; the sizes passed as arguments tell the script
        // where to cut, since the texts contain line breaks themselves.
        input += encoded;
        args << QString::number(encoded.size());
    }
    // The script answers with one line of hex digits per text, so decoded line breaks cannot be
    // mistaken for the ends of answers.
    const QString script = QStringLiteral("import binascii, sys\n"
                                          "data = sys.stdin.buffer.read()\n"
                                          "pos = 0\n"
                                          "for n in map(int, sys.argv[1:]):\n"
                                          "    sys.stdout.write(binascii.a2b_qp(data[pos:pos + n]).hex() + '\\n')\n"
                                          "    pos += n\n");
    const auto output = OxRunPython(script, input, args);
    if (!output)
        GTEST_SKIP() << "python3 is not installed";
    const QList<QByteArray> decoded = output->trimmed().split('\n');
    ASSERT_EQ(decoded.size(), inputs.size());
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(QByteArray::fromHex(decoded[i]), inputs[i]) << i;
}

TEST(OxUBlobPackingUU, MatchesPythonBinascii)
{
    // The sizes 0, 45 and 90 are whole multiples of the 45 bytes a line holds, the neighbours make
    // short last lines, and 1000 leaves 10 bytes over.
    const QList<int> sizes { 0, 1, 2, 3, 44, 45, 46, 90, 1000 };
    const QByteArray data = SampleBytes(1000);
    QStringList args;
    for (const int size : sizes)
        args << QString::number(size);
    // The script also states when the closing line with a single backtick is expected: just when
    // the size is a multiple of 45, including 0. Otherwise the short last line ends the text.
    // Python ends lines with "\n", so they are changed to the expected "\r\n" before the
    // comparison.
    const QString script
        = QStringLiteral("import binascii, sys\n"
                         "data = sys.stdin.buffer.read()\n"
                         "for n in map(int, sys.argv[1:]):\n"
                         "    d = data[:n]\n"
                         "    out = b''.join(binascii.b2a_uu(d[i:i + 45], backtick=True) for i in range(0, n, 45))\n"
                         "    if n % 45 == 0:\n"
                         "        out += b'`\\n'\n"
                         "    sys.stdout.write(out.replace(b'\\n', b'\\r\\n').hex() + '\\n')\n");
    const auto output = OxRunPython(script, data, args);
    if (!output)
        GTEST_SKIP() << "python3 is not installed";
    const QList<QByteArray> expected = output->trimmed().split('\n');
    ASSERT_EQ(expected.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        TOxMemoryStream stream;
        FillStream(stream, data.left(sizes[i]));
        const QByteArray encoded = UUEncodeStream(stream);
        EXPECT_EQ(encoded, QByteArray::fromHex(expected[i])) << sizes[i];
        EXPECT_EQ(UUDecodeText(encoded), data.left(sizes[i])) << sizes[i];
    }
}

TEST(OxUBlobPackingUU, DecodesLinesByTheirCount)
{
    // The first character of a line gives its byte count plus 32: "#" is 35 and stands for 3
    // bytes, and the backtick line has no bytes at all.
    EXPECT_EQ(UUDecodeText("#86)C\r\n`\r\n"), QByteArray("abc"));
    // The quote character is 34, so the count is 2: the group would decode to three bytes, but
    // just "ab" is kept.
    EXPECT_EQ(UUDecodeText("\"86)C"), QByteArray("ab"));
    EXPECT_EQ(UUDecodeText("#86)C\n#86)C"), QByteArray("abcabc"));
    EXPECT_EQ(UUDecodeText(""), QByteArray());
}

TEST(OxUBlobPackingEncodedWord, DecodesEveryWordAndKeepsTheTextBetween)
{
    // The charset reported is that of the first word decoded, without a language suffix such as
    // "*en", and later words are converted to it: the byte E9 becomes C3 A9 in UTF-8. In the q
    // form an underscore stands for a blank. A byte that does not fit the stated charset is passed
    // on as it is. When no word can be decoded, both outputs end up empty.
    const struct {
        QByteArray header;
        bool found;
        QString charset;
        QByteArray decoded;
    } cases[] = {
        { "=?iso-8859-1?q?a_b=3D?=", true, "iso-8859-1", "a b=" },
        { "Subject: =?UTF-8?B?Y2Fmw6k=?= and =?UTF-8?B?eA==?=", true, "UTF-8", "Subject: caf\xC3\xA9 and x" },
        // Blanks between two words go; a word in another charset is recoded.
        { "=?UTF-8?Q?a?= \t =?UTF-8?Q?b?=", true, "UTF-8", "ab" },
        { "=?UTF-8?Q?caf=C3=A9?= =?iso-8859-1?Q?=E9?=", true, "UTF-8", "caf\xC3\xA9\xC3\xA9" },
        // A malformed word stays text and the next one is still found.
        { "=?x?z?bad?= then =?utf-8*en?q?ok?=", true, "utf-8", "=?x?z?bad?= then ok" },
        { "=?us-ascii?Q?caf=E9?=", true, "us-ascii", "caf\xE9" },
        { "=?x?U?#86)C?=", true, "x", "abc" },
        { "=?iso-8859-1?x?abc?=", false, "", "" },
        { "=?iso-8859-1?q?abc", false, "", "" },
        { "=?iso-8859-1?q?a b?=", false, "", "" }, // a word holds no blank
        { "=?iso-8859-1?q?a=ZZ?=", false, "", "" },
        { "=?iso-8859-1", false, "", "" },
        { "no encoded word", false, "", "" },
    };
    for (const auto& c : cases) {
        // Both outputs start with old content, so the cases without a valid word show that it is
        // cleared and not left for the caller to misread.
        QString charset = QStringLiteral("old");
        QByteArray decoded = "old";
        EXPECT_EQ(DecodeEncodedWord(c.header, charset, decoded), c.found) << c.header.toStdString();
        EXPECT_EQ(charset, c.charset) << c.header.toStdString();
        EXPECT_EQ(decoded, c.decoded) << c.header.toStdString();
    }
}

TEST(OxUBlobPackingEncodedWord, DecodesEachWordFromItsOwnCharset)
{
    // Two charsets meet in one header, so neither could hold both words; decoding each to Unicode
    // avoids that. The blank between the two words goes, while the UTF-8 text outside them is read
    // as it stands.
    EXPECT_EQ(DecodeEncodedWords("Re: =?iso-8859-1?q?Gr=FC=DFe?= =?koi8-r?b?8NLJ18XU?= from M\xC3\xBCller"),
        QStringLiteral("Re: GrüßeПривет from Müller"));
    // Unlike DecodeEncodedWord, which gives empty output when there is no word, this returns the
    // header's text.
    EXPECT_EQ(DecodeEncodedWords("plain"), QStringLiteral("plain"));
    // A charset that is not known does not lose the word; plain ASCII characters still come
    // through.
    EXPECT_EQ(DecodeEncodedWords("=?nonesuch?q?abc?="), QStringLiteral("abc"));
}
