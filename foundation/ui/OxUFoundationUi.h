#pragma once

#include "OxUPrompt.h"

// Asks with message boxes and input boxes on the UI thread.
class TOxWidgetPrompter : public IOxPrompter {
public:
    int MessageDlg(TOxPromptRequest& request) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
};

// What the program's UI installs at start-up into the core: the prompter of
// message boxes and the desktop's opener (QDesktopServices) behind ShellOpen.
void InstallFoundationUi();
void UninstallFoundationUi();
