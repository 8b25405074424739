#pragma once

#include "OxUCmdShellServices.h"

class TOxInfoSvcs;

// Puts the attribute type and set dialogs behind the main handler's Tools
// commands and the "Attributes" and "Attribute Sets" folders, the question
// form behind the apply-to-children question, and the file writers behind
// the report's Save as; the rest goes to the services before.
class TOxCAttribShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
};

// The dialogs as the commands open them; OK clears the undo history, since
// these changes cannot be undone.
void OxShowCAttribTypesDialog(const QString& reposId);
void OxShowCAttribSetsDialog(const QString& reposId);

void InstallCAttribShellServices();
