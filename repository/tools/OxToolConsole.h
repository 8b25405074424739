#pragma once

#include <QString>

// Reads one line from standard input: a password from a pipe as it stands,
// or, at a terminal, typed after the prompt without being shown. Never logged.
// Answers false at the end of the input.
bool ReadPasswordLine(const QString& prompt, QString& password);

// Writes a line to standard error (progress, prompts, errors).
void ToolMessage(const QString& text);

// The command line both tools take: "[--window [--]] <repository folder>".
// Answers false when it is anything else; a folder named like an option
// needs "--window --" before it.
bool ParseToolArguments(int argc, char* argv[], QString& folder, bool& window);
