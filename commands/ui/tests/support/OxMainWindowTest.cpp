#include "OxMainWindowTest.h"

#include "OxUCommandsUi.h"
#include "OxUCvServices.h"
#include "OxUMainSettings.h"

#include <QDir>
#include <QTest>

void MainWindowTest::SetUp()
{
    InstallCommandsUi();
    locators = std::make_unique<TDMLocators>();
    user.PlaceDefaultRepositories(*locators);
    window = std::make_unique<TFormMain>(*locators);
    window->OnEndProcess = [](int) {};
}

void MainWindowTest::TearDown()
{
    window.reset();
    locators.reset();
    SetCmdServices(nullptr);
}

void MainWindowTest::Start()
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->PostStartTimer().start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->PostStartTimer().isActive(); }, 5000));
}
