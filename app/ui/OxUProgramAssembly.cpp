#include "OxUProgramAssembly.h"

#include "OxAnnotationImages.h"
#include "OxFormDBUpgrade.h"
#include "OxFormMain.h"
#include "OxOfflineCache.h"
#include "OxUCaptureServices.h"
#include "OxUCommandsUi.h"
#include "OxUCvRepositoryAgentServer.h"
#include "OxUDialogsUi.h"
#include "OxUDiscussionsUi.h"
#include "OxUDocumentsUi.h"
#include "OxUExchangeUi.h"
#include "OxUFoundationUi.h"
#include "OxUPimUi.h"
#include "OxUQuilmarAPClientBroker.h"
#include "OxUSSPI.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

namespace {

// The browser engine refuses to start as root with its sandbox and ends the
// process at the first page; as root (a container, CI) it runs without it,
// and the program says so.
void LetTheEngineRunAsRoot()
{
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QTextStream(stderr) << "Corvelle: warning: running as root, so the browser engine runs without its sandbox."
                        << Qt::endl;
}

} // namespace

void PrepareProgramStart()
{
    LetTheEngineRunAsRoot();
    // The browser pages need it before the application object.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine learns its schemes before it starts.
    static bool schemesRegistered = false;
    if (!schemesRegistered) {
        schemesRegistered = true;
        OxRegisterOfflineSchemes();
        OxRegisterAnnotationImageScheme();
    }
}

void InstallProgramServices()
{
    InstallFoundationUi();
    InstallCaptureServices();
    InstallCommandsUi();
    InstallDocumentsUi();
    InstallPimUi();
    InstallDialogsUi();
    InstallExchangeUi();
    InstallDiscussionsUi();
    // Access checks on server repositories ask the authentication server through it.
    InstallQuilmarAPClientBrokerFactory();
    // Server repositories open through the server agent.
    InstallServerRepositoryAgentFactory();
    // The transport logs on with "QuilmarAP" where the package is installed.
    RegisterQuilmarAPAuthentication();
}

void WireProgramWindow(TFormMain& window)
{
    window.OnCheckDBBeforeOpen = [&window](const QString& folder, QString& password) {
        return CheckAndUpgradeDatabase(folder, password, &window);
    };
}
