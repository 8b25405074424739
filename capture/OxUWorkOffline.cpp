#include "OxUWorkOffline.h"

#include <atomic>

namespace {

std::atomic<bool> gWorkingOffline { false };

} // namespace

bool IsWorkingOffline()
{
    return gWorkingOffline.load();
}

void SetWorkingOffline(bool offline)
{
    gWorkingOffline.store(offline);
}
