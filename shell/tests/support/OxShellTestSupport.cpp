/*
 * Gives one test a user of its own: a throwaway folder tree, with the home, XDG, registry and
 * temporary-folder variables pointed into it and, on request, a database folder stored in the
 * settings.
 */
#include "OxShellTestSupport.h"

#include "OxUMainSettings.h"

#include <QDir>
#include <QFile>

TOxScopedUser::TOxScopedUser()
{
    OxEnsureCoreApplication();
    for (const char* folder : { "home", "data", "config", "runtime", "registry", "state", "cache", "tmp" })
        QDir().mkpath(FRoot.filePath(QLatin1String(folder)));
    // The XDG rules want the runtime folder open to its owner alone, mode 0700.
    QFile::setPermissions(
        FRoot.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // FEnvironment is declared after FRoot, so its entries are destroyed before the folder they
    // name is removed.
    const auto set = [this](const char* name, const char* folder) {
        FEnvironment.push_back(std::make_unique<TOxScopedEnvironment>(name, FRoot.filePath(QLatin1String(folder))));
    };
    set("HOME", "home");
    set("XDG_DATA_HOME", "data");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_RUNTIME_DIR", "runtime");
    set("XDG_STATE_HOME", "state");
    set("XDG_CACHE_HOME", "cache");
    set("CORVELLE_REGISTRY_ROOT", "registry");
    // The program empties its temporary folder at exit; never the one other tests use.
    set("TMPDIR", "tmp");
}

QString TOxScopedUser::PlaceDefaultRepositories(TDMLocators& locators) const
{
    const QString dbDir = Path(QStringLiteral("db"));
    QDir().mkpath(dbDir);
    TOxMainSettings settings(locators);
    settings.LoadSettings();
    settings.SetValue(QStringLiteral("DefaultReposDBDir"), dbDir);
    settings.SaveSettings();
    return dbDir;
}
