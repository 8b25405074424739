/*
 * Turns an exit action into a started program, using paths derived from where the running program
 * lies. RunExitAction picks the executable and arguments by action and hands them to
 * OxStartProcess. The two globals only carry the choice and the database folder; RunExitAction
 * doesn't read them, so its caller passes the values in.
 */
#include "OxUExitAction.h"

#include "OxMainCommands.h"
#include "OxUProcess.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QFileInfo>

quint8 gExitAction = eaNone;
QString gExitActionDBFolder;

const QString OxEncryptionToolName = QStringLiteral("Sorvane");
const QString OxVerificationToolName = QStringLiteral("Brennick");

QString VerificationToolPath(const QString& programFolder)
{
    return JoinPath(programFolder, OxVerificationToolName);
}

QStringList VerificationToolArguments(const QString& dbFolder)
{
    // "--" ends the options: a folder whose name starts with "-" stays a folder.
    return { QStringLiteral("--window"), QStringLiteral("--"), dbFolder };
}

void RunExitAction(quint8 action, const QString& programPath, const QString& dbFolder, qint64* processId)
{
    // The tools are looked up in the program's own folder, which also becomes the working folder
    // of whatever is started.
    const QString folder = QFileInfo(programPath).absolutePath();
    TOxProcessOptions options;
    options.WorkingFolder = folder;
    switch (action) {
    case eaRestart:
        OxStartProcess(programPath, {}, options, processId);
        break;
    case eaEncryptDatabase:
        OxStartProcess(TOxMainCommands::EncryptionToolPath(folder), TOxMainCommands::EncryptionToolArguments(dbFolder),
            options, processId);
        break;
    case eaVerifyDatabase: {
        const QString tool = VerificationToolPath(folder);
        if (QFileInfo(tool).isFile())
            OxStartProcess(tool, VerificationToolArguments(dbFolder), options, processId);
        else
            OxMessageDlg(QStringLiteral("Program not found: ") + tool, mtError, mbOK);
        break;
    }
    // eaNone and unknown numbers start nothing and leave processId untouched.
    default:
        break;
    }
}
