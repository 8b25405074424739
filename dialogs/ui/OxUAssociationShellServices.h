#pragma once

#include "OxUCmdShellServices.h"

// Puts the new-association and association-properties dialogs behind the
// main handler once it starts; the rest goes to the services before.
class TOxAssociationShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
};

void InstallAssociationShellServices();
