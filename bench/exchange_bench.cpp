// Bundlet benchmark: N file items (2000 unless given) holding M MB of
// content in all (200 unless given), made through the agent in one folder of
// a real repository, exported packed by the bundlet writer and imported anew
// into the second repository by the import run, several times (3 unless
// given). Beside each, its floor: for the export, zlib (the writer's level)
// over the base64 of the same bytes; for the import, the agent writing the
// same items into the same repository. The peak resident size each phase
// adds is printed beside the content's size.
//
//   exchange_bench [items] [MB] [runs]

#include "OxBenchMemory.h"
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUBundletLoader.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUExportWriter.h"
#include "OxUImportRun.h"
#include "OxUObjectPool.h"
#include "support/OxCmdTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <zlib.h>

namespace {

// Text-like content: words drawn from a small vocabulary, so it packs about
// as well as the pages and documents people collect.
QByteArray Content(int seed, qsizetype size)
{
    static const char* const words[] = { "harbour", "tide", "the", "of", "chart", "rope", "north", "anchor", "and",
        "wind", "sail", "keel", "mast", "a", "deck", "buoy", "current", "depth", "port", "starboard", "7", "1984",
        "<p>", "</p>", "\n" };
    QByteArray bytes;
    bytes.reserve(size + 16);
    quint32 state = quint32(seed) * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes += words[(state >> 16) % (sizeof(words) / sizeof(words[0]))];
        bytes += ' ';
    }
    bytes.truncate(size);
    return bytes;
}

double Ms(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e6;
}

struct TSpread {
    std::vector<double> Values;
    QString Text() const
    {
        std::vector<double> sorted = Values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("median %1 (min %2, max %3)")
            .arg(sorted[sorted.size() / 2], 0, 'f', 1)
            .arg(sorted.front(), 0, 'f', 1)
            .arg(sorted.back(), 0, 'f', 1);
    }
};

class TBench : public CmdTest {
public:
    void TestBody() override { }
    void Start() { SetUp(); }
    void Stop() { TearDown(); }

    // The items through the agent below a new folder of the parent, committed every 100.
    IOxCvItemPtr MakeItems(const IOxCvItemPtr& parent, const QString& caption, int count, qsizetype each,
        std::shared_ptr<IOxCvRelationship>* place = nullptr)
    {
        const IOxCvItemPtr folder = NewChild(parent, OxItemTypeFolder, caption, place);
        Commit();
        for (int i = 0; i < count; ++i) {
            const IOxCvItemPtr file = NewChild(folder, OxItemTypeFile, QStringLiteral("file %1").arg(i));
            auto document = std::dynamic_pointer_cast<IOxCvDocBaseItem>(file);
            document->SetContentFileExtn(QStringLiteral("txt"));
            document->SetContentFromString(Content(i, each));
            if (i % 100 == 99)
                Commit();
        }
        Commit();
        return folder;
    }

    QString Temp(const QString& name) const { return temp.filePath(name); }
    QString OtherId() const { return otherId; }
    IOxCvItemPtr RootOf(const QString& reposId) { return Root(reposId); }
    IOxCvItemPtr Child(const IOxCvItemPtr& parent, const QString& caption)
    {
        const IOxCvItemPtr folder = NewChild(parent, OxItemTypeFolder, caption);
        Commit();
        return folder;
    }
    QString Default() const { return DefaultId(); }
};

// zlib at the writer's "Normal" level over the base64 of each item's bytes,
// streamed as the writer streams its document.
qint64 ZlibOfBase64(int count, qsizetype each)
{
    z_stream stream {};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    std::vector<unsigned char> out(1 << 16);
    qint64 written = 0;
    auto feed = [&](const QByteArray& bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        stream.avail_in = uInt(bytes.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            written += qint64(out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (int i = 0; i < count; ++i)
        feed(Content(i, each).toBase64(), Z_NO_FLUSH);
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const qint64 megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const qsizetype each = qsizetype(megabytes * 1024 * 1024 / items);
    const double contentMiB = double(each) * items / (1024.0 * 1024.0);

    TBench bench;
    bench.Start();
    std::shared_ptr<IOxCvRelationship> place;
    const double made = Ms([&] {
        bench.MakeItems(bench.RootOf(bench.Default()), QStringLiteral("Bench"), items, each, &place);
    });
    std::printf("exchange_bench: %d items, %.1f MiB of content, %d runs (items made in %.0f ms)\n", items,
        contentMiB, runs, made);

    TSpread exportMs, zlibMs, importMs, agentMs, exportPeak, importPeak;
    qint64 packedSize = 0;
    qint64 floorSize = 0;
    for (int run = 0; run < runs; ++run) {
        const QString path = bench.Temp(QStringLiteral("bench%1.xpk").arg(run));
        qint64 base = StatusKiB("VmRSS:");
        ResetPeak();
        exportMs.Values.push_back(Ms([&] {
            TOxBundletWriter writer;
            writer.DestinationPath = path;
            TOxExportSelNode node;
            node.Text = QStringLiteral("Bench");
            node.State = OxExportSelSubtree;
            node.Relship = place;
            writer.Selection.push_back(node);
            if (writer.ExportBundlet() != 0)
                std::printf("export failed: %d\n", writer.ResultCode);
        }));
        exportPeak.Values.push_back((StatusKiB("VmHWM:") - base) / 1024.0);
        packedSize = QFile(path).size();
        zlibMs.Values.push_back(Ms([&] { floorSize = ZlibOfBase64(items, each); }));

        const IOxCvItemPtr target = bench.Child(bench.RootOf(bench.OtherId()), QStringLiteral("Import %1").arg(run));
        base = StatusKiB("VmRSS:");
        ResetPeak();
        importMs.Values.push_back(Ms([&] {
            TOxBundletLoader loader;
            loader.LoadFile(path);
            TOxImportRun import(loader, target);
            import.ContentFolder = bench.Temp(QStringLiteral("held"));
            import.OnError = [](qint32 code, const QString& text) {
                std::printf("import error %d: %s\n", code, qPrintable(text));
                return OxExpImpAnswerGoOn;
            };
            if (!import.Run())
                std::printf("import stopped\n");
        }));
        importPeak.Values.push_back((StatusKiB("VmHWM:") - base) / 1024.0);
        agentMs.Values.push_back(Ms([&] {
            bench.MakeItems(bench.RootOf(bench.OtherId()), QStringLiteral("Agent %1").arg(run), items, each);
        }));
        QFile::remove(path);
        std::printf("run %d: export %.0f ms (zlib+base64 %.0f ms), import %.0f ms (agent %.0f ms), peaks %.0f / %.0f MiB\n",
            run + 1, exportMs.Values.back(), zlibMs.Values.back(), importMs.Values.back(), agentMs.Values.back(),
            exportPeak.Values.back(), importPeak.Values.back());
    }
    std::vector<double> exportRatio;
    std::vector<double> importRatio;
    for (int run = 0; run < runs; ++run) {
        exportRatio.push_back(exportMs.Values[size_t(run)] / zlibMs.Values[size_t(run)]);
        importRatio.push_back(importMs.Values[size_t(run)] / agentMs.Values[size_t(run)]);
    }
    std::printf("export ms:            %s\n", qPrintable(exportMs.Text()));
    std::printf("zlib+base64 ms:       %s\n", qPrintable(zlibMs.Text()));
    std::printf("export / floor:       %s (target 3)\n", qPrintable(TSpread { exportRatio }.Text()));
    std::printf("import ms:            %s\n", qPrintable(importMs.Text()));
    std::printf("agent ms:             %s\n", qPrintable(agentMs.Text()));
    std::printf("import / floor:       %s (target 3)\n", qPrintable(TSpread { importRatio }.Text()));
    std::printf("export peak MiB:      %s (content %.1f, target under %.1f)\n", qPrintable(exportPeak.Text()),
        contentMiB, 4 * contentMiB);
    std::printf("import peak MiB:      %s\n", qPrintable(importPeak.Text()));
    std::printf("packed file %.1f MiB, floor stream %.1f MiB\n", packedSize / 1048576.0, floorSize / 1048576.0);

    // A hostile file: about 1 MB packed that would unpack to 1 GiB of blanks
    // inside a valid document; the load is refused, its peak bounded by the
    // file's size (the unpacking limit), not by what the file claims.
    const QString bombPath = bench.Temp(QStringLiteral("bomb.xpk"));
    {
        TOxMemoryStream plain;
        plain.WriteBuffer(QByteArray("<?xml version=\"1.0\"?><CvExportDocument version=\"2.1\">"));
        const QByteArray blanks(1 << 20, ' ');
        for (int i = 0; i < 1024; ++i)
            plain.WriteBuffer(blanks);
        plain.WriteBuffer(QByteArray("</CvExportDocument>"));
        plain.SetPosition(0);
        TOxMemoryStream packed;
        CompressStream(plain, packed, clDefault);
        QFile file(bombPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(packed.Bytes());
    }
    TSpread bombMs, bombPeak;
    for (int run = 0; run < runs; ++run) {
        const qint64 base = StatusKiB("VmRSS:");
        ResetPeak();
        bombMs.Values.push_back(Ms([&] {
            TOxBundletLoader loader;
            try {
                loader.LoadFile(bombPath);
                std::printf("the hostile file was loaded\n");
            } catch (const EOxBundletTooLarge&) {
            }
        }));
        bombPeak.Values.push_back((StatusKiB("VmHWM:") - base) / 1024.0);
    }
    std::printf("hostile file %.1f MiB (unpacks to 1024 MiB), limit %.0f MiB: refused in %s ms, peak MiB %s\n",
        QFile(bombPath).size() / 1048576.0,
        OxBundletUnpackLimit(QFile(bombPath).size(), TOxBundletLoader().MaxUnpackedSize) / 1048576.0,
        qPrintable(bombMs.Text()), qPrintable(bombPeak.Text()));
    bench.Stop();
    return 0;
}
