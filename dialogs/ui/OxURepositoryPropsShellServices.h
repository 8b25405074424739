#pragma once

#include "OxUCmdShellServices.h"

// Puts the repository dialogs behind the main handler's New > Local
// Repository once the handler starts; the rest goes to the services before.
class TOxRepositoryPropsShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
};

void InstallRepositoryPropsShellServices();
