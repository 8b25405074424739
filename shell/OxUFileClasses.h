#pragma once

#include "OxDMGlobalSettings.h"
#include "OxUClassAssn.h"

// The shell's classes are the capture engine's: one registration, its
// backups under the locators' class association key.
using TOxFileClass = TOxRootClass;

class TOxDesktopRegistration : public TOxClassAssnManager {
public:
    TOxDesktopRegistration(TDMLocators& locators, const QString& programPath)
        : TOxClassAssnManager(locators.ClassAssnLocator, programPath)
    {
    }
};
