#pragma once

#include "OxDMGlobalSettings.h"
#include "OxFormMain.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"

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

    // The root item of the top tree.
    IOxCvItemPtr RootItem();
    // A committed child; its place comes back in place.
    IOxCvItemPtr AddChild(const IOxCvItemPtr& parent, quint8 type, const QString& caption,
        std::shared_ptr<IOxCvRelationship>* place = nullptr);
    // The node of the place once the tree (the top tree by default) shows it;
    // null when it does not come.
    TOxNavNode* WaitForNode(const TOxRQId& relshipId, QObject* view = nullptr);
    // Selects the node in the tree and gives the tree the focus.
    void SelectNode(TOxNavNode* node, QObject* view = nullptr);
    // Runs an action as the user does, after the idle-time update.
    void Trigger(const QString& name);

    TOxScopedUser user;
    TOxScriptedPrompter prompter;
    std::unique_ptr<TDMLocators> locators;
    std::unique_ptr<TFormMain> window;
};
