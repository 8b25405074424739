#pragma once

#include "OxUPrompt.h"

#include <QList>
#include <QString>

// Answers the questions of the code under test from a script, and keeps what
// was asked. Installed for its lifetime; a question beyond the script fails
// the test and counts as cancelled.
class TOxScriptedPrompter : public IOxPrompter {
public:
    TOxScriptedPrompter();
    ~TOxScriptedPrompter() override;
    TOxScriptedPrompter(const TOxScriptedPrompter&) = delete;
    TOxScriptedPrompter& operator=(const TOxScriptedPrompter&) = delete;

    // The next message box answers this; with checked set, its check box ends so.
    void Answer(int modalResult, int checked = -1);
    // The next input box answers this text, or cancels when accepted is false.
    void AnswerInput(const QString& text, bool accepted = true);

    int MessageDlg(TOxPromptRequest& request) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;

    QList<TOxPromptRequest> Asked;
    QStringList InputPrompts;
    // The text each input box offered before it was answered.
    QStringList InputOffered;

private:
    struct TAnswer {
        int Result;
        int Checked;
    };
    QList<TAnswer> FAnswers;
    QList<QPair<QString, bool>> FInputs;
    IOxPrompter* FPrevious;
};
