// Drains each list kind of the foundation with ExtractFirst, the way the agent
// empties its queues of index requests and quick-file changes, at two sizes.
// A linear drain costs the same per entry at both sizes; a drain that moves the
// rest of the list each time costs ten times more per entry at ten times the size.
//
//   list_drain_bench [entries, default 10000] [runs, default 5] [kind: all, pointer,
//                    interface, integer or string]

#include "OxIntegerList.h"
#include "OxInterfaceList.h"
#include "OxPointerList.h"
#include "OxStringList.h"
#include "OxUObjectPool.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

double ProcessorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Fills a list with count entries (not timed), then drains it (timed); answers ns per entry.
using TDrain = std::function<double(int count)>;

template <class Fill, class Drain> double Timed(int count, Fill fill, Drain drain)
{
    fill();
    QElapsedTimer timer;
    timer.start();
    const int drained = drain();
    const double ns = double(timer.nsecsElapsed());
    if (drained != count) {
        std::fprintf(stderr, "drained %d of %d\n", drained, count);
        std::exit(1);
    }
    return ns / count;
}

double DrainPointers(int count)
{
    std::vector<int> values(count);
    TOxPointerList<int> list;
    return Timed(
        count,
        [&] {
            for (int& value : values)
                list.Add(&value);
        },
        [&] {
            int drained = 0;
            while (list.ExtractFirst())
                ++drained;
            return drained;
        });
}

double DrainInterfaces(int count)
{
    TOxInterfaceList<int> list;
    return Timed(
        count,
        [&] {
            for (int i = 0; i < count; ++i)
                list.Add(std::make_shared<int>(i));
        },
        [&] {
            int drained = 0;
            while (list.GetCount() > 0 && list.ExtractFirst())
                ++drained;
            return drained;
        });
}

double DrainIntegers(int count)
{
    TOxIntegerList list;
    return Timed(
        count,
        [&] {
            for (int i = 0; i < count; ++i)
                list.Add(i);
        },
        [&] {
            int drained = 0;
            long long sum = 0;
            while (list.GetCount() > 0) {
                sum += list.ExtractFirst();
                ++drained;
            }
            return sum >= 0 ? drained : -1;
        });
}

double DrainStrings(int count)
{
    TOxStringList list;
    return Timed(
        count,
        [&] {
            for (int i = 0; i < count; ++i)
                list.Add(QStringLiteral("line %1").arg(i));
        },
        [&] {
            int drained = 0;
            while (list.GetCount() > 0 && !list.ExtractFirst().isEmpty())
                ++drained;
            return drained;
        });
}

void Report(const char* name, const TDrain& drain, int count, int runs)
{
    for (const int size : { count, count * 10 }) {
        std::vector<double> figures;
        const double cpuBefore = ProcessorSeconds();
        for (int run = 0; run < runs; ++run)
            figures.push_back(drain(size));
        const double cpu = (ProcessorSeconds() - cpuBefore) / runs;
        std::sort(figures.begin(), figures.end());
        std::printf("%-10s %8d entries: %8.1f ns an entry (min %.1f, max %.1f over %d runs), "
                    "processor %.3f s a run with its fill\n",
            name, size, figures[figures.size() / 2], figures.front(), figures.back(), runs, cpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    OxPrepareHeap();
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* kind = argc > 3 ? argv[3] : "all";
    const auto wanted = [&](const char* name) { return !std::strcmp(kind, "all") || !std::strcmp(kind, name); };
    if (wanted("pointer"))
        Report("pointer", DrainPointers, count, runs);
    if (wanted("interface"))
        Report("interface", DrainInterfaces, count, runs);
    if (wanted("integer"))
        Report("integer", DrainIntegers, count, runs);
    if (wanted("string"))
        Report("string", DrainStrings, count, runs);
    return 0;
}
