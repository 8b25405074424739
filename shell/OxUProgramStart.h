#pragma once

#include "OxUGetOpts.h"

#include <QString>
#include <QStringList>

// Exit codes of the program.
constexpr int OxExitNormal = 0;
constexpr int OxExitGeneralFailure = 31;
constexpr int OxExitInvalidDirectory = 267;
constexpr int OxExitCancelled = 1223;

// The status the process ends with for an exit code: a process status keeps
// only its low byte (267 would be seen as 11), so the two codes above 255 end
// with statuses of their own: 74 (an input/output error: a needed folder, the
// settings or the default repository could not be had) and 75 (the user
// stopped the start, to try again later). Others are their own status.
int OxProcessExitStatus(int exitCode);

// The parameter help, in the form a message box shows.
QString OxProgramHelpText();

enum TOxStartKind { skShowHelp, skRun };

// The program's own command line and whether it parsed, kept for the whole
// run: the window serves it at start as it serves a second start's.
extern TOxParamStruc gParams;
extern bool gParamsValid;

// Parses the arguments (without the program name) into gParams. A help
// request or a command line that does not parse is answered with the help
// text before any running instance is looked for.
TOxStartKind OxDecideStart(const QStringList& arguments);
