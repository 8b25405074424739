/*
 * Installs itself as the prompter when built and puts the previous one back when destroyed; in
 * between, questions take their answers from two first-in, first-out queues, one for message boxes
 * and one for input boxes.
 */
#include "OxTestPrompter.h"

#include <gtest/gtest.h>

TOxScriptedPrompter::TOxScriptedPrompter()
    : FPrevious(Prompter())
{
    SetPrompter(this);
}

TOxScriptedPrompter::~TOxScriptedPrompter()
{
    SetPrompter(FPrevious);
}

void TOxScriptedPrompter::Answer(int modalResult, int checked)
{
    FAnswers.append({ modalResult, checked });
}

void TOxScriptedPrompter::AnswerInput(const QString& text, bool accepted)
{
    FInputs.append({ text, accepted });
}

int TOxScriptedPrompter::MessageDlg(TOxPromptRequest& request)
{
    // Copied before the answer is applied, so Asked keeps the check box as the caller set it.
    Asked.append(request);
    if (FAnswers.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << request.Text.toStdString();
        return mrCancel;
    }
    const TAnswer answer = FAnswers.takeFirst();
    // The default -1 leaves the check box alone; 0 clears it and 1 ticks it.
    if (answer.Checked >= 0)
        request.Checked = answer.Checked != 0;
    return answer.Result;
}

bool TOxScriptedPrompter::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    Q_UNUSED(caption);
    InputPrompts.append(prompt);
    InputOffered.append(value);
    if (FInputs.isEmpty()) {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return false;
    }
    const auto [text, accepted] = FInputs.takeFirst();
    if (accepted)
        value = text;
    return accepted;
}
