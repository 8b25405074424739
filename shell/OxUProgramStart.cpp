#include "OxUProgramStart.h"

TOxParamStruc gParams;
bool gParamsValid = false;

QString OxProgramHelpText()
{
    return QStringLiteral(
        "Available parameters:\r\n\r\n   /?\t\t\t: Help. Shows this dialog.\r\n\r\n   /min\t\t\t: Run "
        "in a minimized state\r\n\r\n   /url=%1\t\t: Navigate to specified URL\r\n\r\n   /newtab\t\t: "
        "Open URL in a new tab (MODIFIER)\r\n\r\n   /bundlet=%1\t\t: Import bundlet.");
}

TOxStartKind OxDecideStart(const QStringList& arguments)
{
    gParams = TOxParamStruc();
    gParamsValid = ParseCommandLine(arguments, gParams);
    return !gParamsValid || gParams.Action == paShowHelp ? skShowHelp : skRun;
}

int OxProcessExitStatus(int exitCode)
{
    switch (exitCode) {
    case OxExitInvalidDirectory:
        return 74;
    case OxExitCancelled:
        return 75;
    default:
        return exitCode >= 0 && exitCode <= 255 ? exitCode : OxExitGeneralFailure;
    }
}
