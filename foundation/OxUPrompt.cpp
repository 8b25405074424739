/*
 * Passes questions to the one installed prompter, held in an atomic pointer that any thread may
 * read. Each function loads the pointer once and uses that copy, so a change by SetPrompter
 * between test and call cannot turn it null. The prompter must outlive the calls in progress.
 */
#include "OxUPrompt.h"

#include <atomic>

namespace {

std::atomic<IOxPrompter*> gPrompter { nullptr };

} // namespace

void SetPrompter(IOxPrompter* prompter)
{
    gPrompter.store(prompter);
}

IOxPrompter* Prompter()
{
    return gPrompter.load();
}

int OxMessageDlg(const QString& text, TOxMsgDlgType type, TOxMsgDlgButtons buttons)
{
    IOxPrompter* prompter = Prompter();
    if (!prompter)
        return mrCancel;
    TOxPromptRequest request;
    request.Text = text;
    request.Type = type;
    request.Buttons = buttons;
    return prompter->MessageDlg(request);
}

int OxMessageDlgWithCheckBox(
    const QString& text, TOxMsgDlgType type, TOxMsgDlgButtons buttons, const QString& checkBoxCaption, bool& checked)
{
    IOxPrompter* prompter = Prompter();
    if (!prompter)
        return mrCancel;
    TOxPromptRequest request;
    request.Text = text;
    request.Type = type;
    request.Buttons = buttons;
    request.CheckBoxCaption = checkBoxCaption;
    request.Checked = checked;
    const int result = prompter->MessageDlg(request);
    // The prompter reports the box through the request, so it is copied back; without a prompter
    // checked keeps its value.
    checked = request.Checked;
    return result;
}

int OxPromptMessage(TOxPromptRequest& request)
{
    IOxPrompter* prompter = Prompter();
    return prompter ? prompter->MessageDlg(request) : mrCancel;
}

bool OxInputQuery(const QString& caption, const QString& prompt, QString& value)
{
    IOxPrompter* prompter = Prompter();
    // Without a prompter the call is skipped and value stays untouched.
    return prompter && prompter->InputQuery(caption, prompt, value);
}
