#pragma once

#include "OxUCmdShellServices.h"

// Makes the reference manager at start: the document handler builds its
// citations with it, and "Manage Reference/Citation Formats..." and the
// "Reference Formats" folder of the tree open its dialog. Tools > "Options..."
// shows the options dialog and puts its values into effect.
class TOxReferenceShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override;
    void CreateReferenceManager(TOxInfoSvcs* infoSvcs) override;
    bool ShowOptions() override;
};

void InstallReferenceShellServices();
