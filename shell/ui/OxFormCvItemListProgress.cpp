// Apart from the list's own unit: the progress form's headers and the
// observer registry's declare two different tick sources of one name.
#include "OxFormSimpleProgress.h"

#include <functional>
#include <memory>

std::function<bool()> OxItemListProgressStep(TFormSimpleProgress* progress, TOxMsecClock clock)
{
    if (!progress)
        return {};
    // The event loop ran at every item and repainted the window each time
    // (a few milliseconds for a hundred rows): the bar moves, and a Cancel is
    // heard, at most every 50 ms.
    auto last = std::make_shared<qint64>(clock());
    return [progress, last, clock] {
        progress->State().StepBy(1);
        const qint64 now = clock();
        if (now - *last >= 50) {
            *last = now;
            progress->StepBy(0);
        }
        return !progress->IsCancelled();
    };
}

std::function<bool()> OxItemListProgressStep(TFormSimpleProgress* progress)
{
    return OxItemListProgressStep(progress, OxSystemTick);
}
