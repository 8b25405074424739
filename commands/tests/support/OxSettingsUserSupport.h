#pragma once

#include "OxDMGlobalSettings.h"
#include "OxTestSupport.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

// A user of their own (home, data, configuration and registry folders in a
// temporary folder) with the program's settings locators, so that the real
// user settings store is opened and closed around each use.
class TOxSettingsUser {
public:
    TOxSettingsUser();
    // New locators, as after a restart.
    void Restart();

    QTemporaryDir Root;
    std::unique_ptr<TDMLocators> Locators;

private:
    std::vector<std::unique_ptr<TOxScopedEnvironment>> FEnvironment;
};
