// mime_read_bench [MB] [large MB]: a page archive of about MB megabytes (50
// unless given) read back by the MIME parser, in MB/s beside
// QByteArray::fromBase64 of the same base64 text; then the parser's peak
// memory above its start on an archive of large MB (500 unless given). The
// archives are written into a temporary folder and removed.

#include "OxBenchMemory.h"
#include "OxUMimeParser.h"
#include "OxUObjectPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 ResourceBytes = 1 << 20;

// One resource's base64 text in lines of 76 characters, as archives carry it.
QByteArray ResourceText(int seed)
{
    QByteArray bytes(ResourceBytes, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    const QByteArray encoded = bytes.toBase64();
    QByteArray text;
    text.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        text += encoded.mid(i, 76) + "\r\n";
    return text;
}

// Writes the archive without holding it; answers its size and the base64
// text of one resource (every resource has the same size).
qint64 WriteArchive(const QString& path, qint64 megabytes, QByteArray& sample)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(
        "From: <bench>\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"----=_NextPart_bench\"\r\n\r\n"
        "------=_NextPart_bench\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\nContent-Location: http://example.org/\r\n\r\n"
        "<html><body>bench</body></html>\r\n\r\n");
    sample = ResourceText(0);
    const qint64 count = megabytes * (1 << 20) / sample.size();
    for (qint64 i = 0; i < count; ++i) {
        file.write("------=_NextPart_bench\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n"
                   "Content-Location: http://example.org/image"
            + QByteArray::number(i) + ".jpg\r\n\r\n");
        file.write(i == 0 ? sample : ResourceText(int(i % 7)));
        file.write("\r\n");
    }
    file.write("------=_NextPart_bench--\r\n");
    return file.size();
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    const qint64 largeMegabytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : 500;
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit()); // the spill files too

    QByteArray sample;
    const QString path = dir.filePath(QStringLiteral("read.mht"));
    const qint64 size = WriteArchive(path, megabytes, sample);
    if (size < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    double parserSeconds = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        TOxMimeDocument document;
        document.LoadFromFile(path);
        parserSeconds = qMin(parserSeconds, timer.nsecsElapsed() / 1e9);
    }
    // fromBase64 of as much base64 text as the archive holds.
    const qint64 rounds = qMax<qint64>(1, size / sample.size());
    QElapsedTimer timer;
    timer.start();
    qint64 decoded = 0;
    for (qint64 i = 0; i < rounds; ++i)
        decoded += QByteArray::fromBase64(sample).size();
    const double base64Seconds = timer.nsecsElapsed() / 1e9;
    const double mb = double(size) / (1 << 20);
    std::printf("read back %.1f MB archive: parser %.1f MB/s, fromBase64 %.1f MB/s, ratio %.2f (%lld bytes decoded)\n",
        mb, mb / parserSeconds, mb / base64Seconds, parserSeconds / base64Seconds, qlonglong(decoded));
    QFile::remove(path);

    const QString largePath = dir.filePath(QStringLiteral("large.mht"));
    const qint64 largeSize = WriteArchive(largePath, largeMegabytes, sample);
    sample.clear();
    sample.squeeze();
    ResetPeak();
    const qint64 before = StatusKiB("VmRSS:");
    QElapsedTimer largeTimer;
    largeTimer.start();
    {
        TOxMimeDocument document;
        document.LoadFromFile(largePath);
        std::printf("large archive: %d parts\n", document.GetRoot()->GetPartCount());
    }
    const double largeSeconds = largeTimer.nsecsElapsed() / 1e9;
    const qint64 peak = StatusKiB("VmHWM:");
    std::printf("%.1f MB archive: %.1f s, peak memory %.1f MB above start (%.1f MB at start)\n",
        double(largeSize) / (1 << 20), largeSeconds, (peak - before) / 1024.0, before / 1024.0);
    return 0;
}
