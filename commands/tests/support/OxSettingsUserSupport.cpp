/*
 * Points the home, data, configuration and registry variables at temporary folders before any
 * locators exist, and releases old locators before creating new ones on the same folders.
 */
#include "OxSettingsUserSupport.h"

#include <QDir>

TOxSettingsUser::TOxSettingsUser()
{
    OxEnsureCoreApplication();
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "CORVELLE_REGISTRY_ROOT" }) {
        const QString folder = Root.filePath(QLatin1String(name));
        QDir().mkpath(folder);
        FEnvironment.push_back(std::make_unique<TOxScopedEnvironment>(name, folder));
    }
    Restart();
}

void TOxSettingsUser::Restart()
{
    Locators.reset();
    Locators = std::make_unique<TDMLocators>();
}
