/*
 * Registers one command services object and the security descriptor factory with the item model.
 */
#include "OxUCommands.h"

#include "OxUCvAccessControlExtn.h"
#include "OxUCvInfoSvcs.h"
#include "OxUMCComProcsLookup.h"

void InstallCommandServices()
{
    // Static, because its address is handed out.
    static TOxCmdServices services;
    SetCmdServices(&services);
    TOxReposInfoSvcs::SetSecurityDescriptorFactory(CreateCvSecurityDescriptor);
}
