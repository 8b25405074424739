#pragma once

#include "OxUCmdShellServices.h"

// The exchange area's part of the main window's start-up: opening the
// "Folder Watches" folder in the tree shows its dialog; everything else goes
// to the services installed before.
class TOxExchangeShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    // The import wizard, quiet when unattended.
    void ImportBundlet(const QString& fileName, bool unattended, const TOxRQId& target) override;
};
