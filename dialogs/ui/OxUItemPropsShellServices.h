#pragma once

#include "OxUCmdShellServices.h"

// Puts the item-properties dialog behind the main handler's Properties
// command once the handler starts; the rest goes to the services before.
class TOxItemPropsShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
};

void InstallItemPropsShellServices();
