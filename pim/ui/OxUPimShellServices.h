#pragma once

#include "OxUCmdShellServices.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailViews.h"
#include "OxUNotesCmdH.h"
#include "OxUSpellCheckSettings.h"

#include <memory>

// The notes area's part of the main window's start-up and shut-down: the
// notes handler, the spell-check settings and the thesaurus file; the rest
// goes to the services installed before.
class TOxPimShellServices : public TOxForwardingShellServices {
public:
    using TOxForwardingShellServices::TOxForwardingShellServices;
    ~TOxPimShellServices() override;

    TOxNotesCmdH* NotesCmdH() const { return FNotesCmdH.data(); }
    // E-mail: the handler and its views.
    TOxEmailCmdH* EmailCmdH() const { return FEmailCmdH.data(); }
    TOxEmailViews* EmailViews() const { return FEmailViews.get(); }

    void InitializeCmdHandler(TOxCmdHandlerKind kind) override;
    void FinalizeCmdHandler(TOxCmdHandlerKind kind) override;
    void InitializeCmdHandlerViews(TOxCmdHandlerKind kind) override;
    void CreateSpellCheckSettings() override;
    void FreeSpellCheckSettings() override;
    QString ThesaurusFilePath() const override;
    void SetThesaurusFilePath(const QString& path) override;

private:
    QPointer<TOxNotesCmdH> FNotesCmdH;
    std::unique_ptr<TOxSpellCheckSettings> FSpellSettings;
    QString FThesaurusFilePath;
    // E-mail.
    QPointer<TOxEmailCmdH> FEmailCmdH;
    std::unique_ptr<TOxEmailViews> FEmailViews;
};
