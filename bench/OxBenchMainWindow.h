#pragma once

#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxUCommandsUi.h"
#include "OxUMainCmdH.h"
#include "OxUNavTreeView.h"
#include "OxUNewVersionAlerter.h"

#include <QTest>

#include <cstdio>
#include <memory>
#include <support/OxShellTestSupport.h>

// The real main window of the user the environment names, shown offscreen
// with the command layer and started, on the repositories its settings
// already name (as the program starts again); null (and said on standard
// error) when its main handler or top tree did not come.
inline std::unique_ptr<TFormMain> OxStartBenchWindowAgain(TDMLocators& locators)
{
    InstallCommandsUi();
    auto window = std::make_unique<TFormMain>(locators);
    window->OnEndProcess = [](int) {};
    window->show();
    QTest::qWaitForWindowExposed(window.get());
    window->PostStartTimer().start(0);
    QTest::qWaitFor([&] { return !window->PostStartTimer().isActive(); }, 30000);
    if (!TOxMainCmdH::Instance() || !window->TopNavTree()) {
        std::fprintf(stderr, "the window did not start\n");
        return nullptr;
    }
    // Its first look for a new version comes two minutes in and loads the
    // HTTP library: it would land in whichever phase runs then.
    for (TOxNewVersionAlerter* alerter : window->findChildren<TOxNewVersionAlerter*>())
        alerter->Stop();
    return window;
}

// The real main window of a new user, started as above; the default
// repositories' folder goes to dbFolder.
inline std::unique_ptr<TFormMain> OxStartBenchWindow(
    TOxScopedUser& user, TDMLocators& locators, QString* dbFolder = nullptr)
{
    const QString placed = user.PlaceDefaultRepositories(locators);
    if (dbFolder)
        *dbFolder = placed;
    return OxStartBenchWindowAgain(locators);
}
