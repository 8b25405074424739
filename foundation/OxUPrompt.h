#pragma once

#include <QString>

// Every question the program puts to the user (message boxes, confirmations,
// input boxes) goes through the one installed prompter. The UI library
// installs the one that shows dialogs; tests install one that answers from a
// script, so logic that asks runs without a screen.

enum TOxMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combined as a bit mask.
enum TOxMsgDlgBtn {
    mbYes = 0x001,
    mbNo = 0x002,
    mbOK = 0x004,
    mbCancel = 0x008,
    mbAbort = 0x010,
    mbRetry = 0x020,
    mbIgnore = 0x040,
    mbAll = 0x080,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
    mbHelp = 0x400,
};
using TOxMsgDlgButtons = int;

// Modal results of forms and message boxes.
enum TOxModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

struct TOxPromptRequest {
    QString Caption;
    QString Text;
    TOxMsgDlgType Type = mtInformation;
    TOxMsgDlgButtons Buttons = mbOK;
    // A check box under the text when not empty; its state comes back in Checked.
    QString CheckBoxCaption;
    bool Checked = false;
    // What only a support person reads (a class name, an error code): shown
    // under the text when the user asks for the details.
    QString Details;
};

class IOxPrompter {
public:
    virtual ~IOxPrompter() = default;
    // Answers the modal result of the button taken; a request with a check
    // box leaves its final state in request.Checked.
    virtual int MessageDlg(TOxPromptRequest& request) = 0;
    // False when the user cancelled; value holds the start text and the answer.
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
};

// The prompter in use, or null; the caller keeps ownership.
void SetPrompter(IOxPrompter* prompter);
IOxPrompter* Prompter();

// Without a prompter nobody can answer: the question counts as cancelled
// (mrCancel, InputQuery false).
int OxMessageDlg(const QString& text, TOxMsgDlgType type, TOxMsgDlgButtons buttons);
int OxMessageDlgWithCheckBox(
    const QString& text, TOxMsgDlgType type, TOxMsgDlgButtons buttons, const QString& checkBoxCaption, bool& checked);
// A box of the request's own making (a caption, details).
int OxPromptMessage(TOxPromptRequest& request);
bool OxInputQuery(const QString& caption, const QString& prompt, QString& value);
