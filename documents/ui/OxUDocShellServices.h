#pragma once

#include "OxUCmdShellServices.h"
#include "OxUDocCmdH.h"
#include "OxUHighlightsCmdH.h"

// The document area's part of the main window's start-up and shut-down; the
// rest goes to the services installed before.
class TOxDocShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;
    ~TOxDocShellServices() override;

    TOxDocCmdH* DocCmdH() const { return FDocCmdH.data(); }

    // The document handler (chkDocument): made, started and stopped here.
    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override;
    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override;
    void SetDocFixedStartPage(bool fixed) override;
    void Navigate(const QString& url, TOxOpenLocationModifier modifier, TOxOpenLocation location) override;
    void SetHighlightsRepositoryId(const QString& repositoryId) override;
    void SuppressIEScriptErrors() override;
    void RestoreIEScriptErrors() override;

private:
    QPointer<TOxDocCmdH> FDocCmdH;
    bool FFixedStartPage = false;

    // The highlights area.
public:
    TOxHighlightsCmdH* HighlightsCmdH() const { return FHighlightsCmdH.data(); }

private:
    void InitializeHighlightsCmdH();
    void FinalizeHighlightsCmdH();
    QPointer<TOxHighlightsCmdH> FHighlightsCmdH;
};
