#include "OxUExitAction.h"

#include "OxUProcess.h"
#include "OxUPrompt.h"
#include "OxUToolsPath.h"

#include <QFileInfo>

quint8 gExitAction = eaNone;
QString gExitActionDBFolder;

const QString OxEncryptionToolName = QStringLiteral("Sorvane");
const QString OxVerificationToolName = QStringLiteral("Brennick");

void RunExitAction(quint8 action, const QString& programPath, const QString& dbFolder)
{
    const QString folder = QFileInfo(programPath).absolutePath();
    TOxProcessOptions options;
    options.WorkingFolder = folder;
    switch (action) {
    case eaRestart:
        OxStartProcess(programPath, {}, options);
        break;
    case eaEncryptDatabase:
        // The folder is one argument, whatever characters it holds.
        OxStartProcess(JoinPath(folder, OxEncryptionToolName), { dbFolder }, options);
        break;
    case eaVerifyDatabase: {
        const QString tool = JoinPath(folder, OxVerificationToolName);
        if (QFileInfo(tool).isFile())
            OxStartProcess(tool, {}, options);
        else
            OxMessageDlg(QStringLiteral("Program not found: ") + tool, mtError, mbOK);
        break;
    }
    default:
        break;
    }
}
