#pragma once

#include <QTemporaryDir>

class TDMLocators;

#include <OxTestSupport.h>
#include <memory>
#include <vector>

// A user of our own for one test: home, data, configuration, runtime,
// registry and temporary folders all in a fresh temporary folder.
class TOxScopedUser {
public:
    TOxScopedUser();
    QString Path(const QString& relative) const { return FRoot.filePath(relative); }
    QString DataHome() const { return Path(QStringLiteral("data")); }
    QString ConfigHome() const { return Path(QStringLiteral("config")); }
    // The folder the program keeps its data in.
    QString AppDataFolder() const { return DataHome() + QStringLiteral("/HLV/Corvelle/"); }
    // Makes the user's "db" folder the one new repositories go to (the
    // "DefaultReposDBDir" setting) and answers it.
    QString PlaceDefaultRepositories(TDMLocators& locators) const;

private:
    QTemporaryDir FRoot;
    std::vector<std::unique_ptr<TOxScopedEnvironment>> FEnvironment;
};
