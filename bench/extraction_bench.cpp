// extraction_bench [GiB]: the text of a large sparse file of each kind that
// is read in blocks (4 GiB unless given): the time to read it whole, the
// peak memory that took, and how soon a stop ends the reading.

#include "OxBenchMemory.h"
#include "OxUIndexContent.h"
#include "OxUObjectPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    OxPrepareHeap();
    QCoreApplication app(argc, argv);
    const qint64 gib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 4;
    QTemporaryDir dir;
    for (const char* extension : { "bin", "doc", "rvf" }) {
        const QString path = dir.filePath(QStringLiteral("huge.") + QLatin1String(extension));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("LEADWORDS ") != 10 || !file.resize(gib << 30)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
        file.close();

        TOxIndexTextLimits limits;
        ResetPeak();
        const qint64 before = StatusKiB("VmRSS:");
        QElapsedTimer whole;
        whole.start();
        ExtractFileText(path, QString(), QLatin1String(extension), limits);
        const double wholeSeconds = whole.nsecsElapsed() / 1e9;
        const qint64 peak = StatusKiB("VmHWM:");

        std::atomic<bool> stop { false };
        limits.Terminated = [&] { return stop.load(); };
        QElapsedTimer sinceStop;
        std::thread reader([&] { ExtractFileText(path, QString(), QLatin1String(extension), limits); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sinceStop.start();
        stop = true;
        reader.join();
        std::printf("%s, %lld GiB: read whole in %.2f s, peak memory %.1f MiB above the start; stopped %.1f ms after "
                    "the stop\n",
            extension, static_cast<long long>(gib), wholeSeconds, (peak - before) / 1024.0,
            sinceStop.nsecsElapsed() / 1e6);
        QFile::remove(path);
    }
    return 0;
}
