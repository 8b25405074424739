// Apart from the list's own unit: the progress form's headers and the
// observer registry's declare two different tick sources of one name.
#include "OxFormSimpleProgress.h"

#include <functional>

std::function<bool()> OxItemListProgressStep(TFormSimpleProgress* progress)
{
    if (!progress)
        return {};
    return [progress] {
        progress->StepBy(1);
        return !progress->IsCancelled();
    };
}
