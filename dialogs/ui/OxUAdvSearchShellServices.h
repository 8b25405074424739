#pragma once

#include "OxUCmdShellServices.h"

#include <QPointer>

class TFormAdvSearchInput;
class TPaneKwdIndexLookup;

// The advanced search's part of the main window's start-up: the main
// handler's "Advanced Search..." and the opening of saved searches show the
// one advanced search dialog of the process; the rest goes to the services
// installed before.
class TOxAdvSearchShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override;

    // The keyword index pane, made the first time its page is shown.
    TPaneKwdIndexLookup* KeywordPane() const { return FKeywordPane.data(); }

private:
    void WireKeywordPage();
    void WireResultListMenus();

    QPointer<TPaneKwdIndexLookup> FKeywordPane;
};

// Shows the dialog, made on first use and kept by the main handler; with a
// saved search's place, the dialog shows that search (hidden first when shown,
// so a modified search it shows is written back).
TFormAdvSearchInput* OxShowAdvancedSearch(const TOxRQId& savedSearchRelship = {});

// Installs the services above once per process.
void InstallAdvSearchUi();
