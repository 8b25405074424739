#pragma once

#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"

#include <memory>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

// The real main window of a new user whose default repository lies in the
// user's folder, with the command layer's screen hooks installed; questions
// are answered by the prompter. Start shows it and runs the start-up.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Start();

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TFormMain> window;
};
