/*
 * Keeps a plain pointer to the installed services and hands out a shared do-nothing object while
 * it is null.
 */
#include "OxUShellServices.h"

namespace {

TOxShellServices* GShellServices = nullptr;

} // namespace

TOxShellServices::~TOxShellServices() = default;

TOxShellServices& ShellServices()
{
    static TOxShellServices none;
    return GShellServices ? *GShellServices : none;
}

void SetShellServices(TOxShellServices* services)
{
    GShellServices = services;
}
