/*
 * Checks how a dialog's configuration object turns button presses, page changes and close requests
 * into calls of optional events, and how the events' answers decide whether the dialog may go on.
 * TRecordingConfig supplies events with preset answers and logs the calls, so a test can check
 * their order as well as the result. The remaining tests cover the rules for the Finish button and
 * the page caption.
 */
#include "OxDlgConf.h"
#include "OxUPrompt.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A dialog's events, each writing what it was called with into one log.
struct TRecordingConfig {
    TOxDlgConfig config;
    QStringList log;
    QObject dialog;

    // The events capture this, so they must not outlive the object. The QObject member rules out
    // copying it, which keeps that pointer right.
    TRecordingConfig(bool validateAllows, bool cancelAllows)
    {
        config.OnValidate = [this, validateAllows](QObject* sender, bool& allow) {
            log << QStringLiteral("validate");
            EXPECT_EQ(sender, &dialog);
            allow = validateAllows;
        };
        config.OnUpdate = [this](QObject*) { log << QStringLiteral("update"); };
        config.OnCancel = [this, cancelAllows](QObject*, bool& allow) {
            log << QStringLiteral("cancel");
            allow = cancelAllows;
        };
    }
};

TEST(OxDlgConf, OkValidatesThenUpdatesAndARefusalKeepsTheDialogOpenWithoutUpdating)
{
    TRecordingConfig allowing(true, true);
    EXPECT_TRUE(allowing.config.Accept(&allowing.dialog));
    EXPECT_EQ(allowing.log, QStringList({ "validate", "update" }));

    TRecordingConfig refusing(false, true);
    EXPECT_FALSE(refusing.config.Accept(&refusing.dialog));
    EXPECT_FALSE(refusing.config.Apply(&refusing.dialog));
    // One "validate" comes from Accept and one from Apply; neither refusal got as far as "update".
    EXPECT_EQ(refusing.log, QStringList({ "validate", "validate" }));
}

// A missing event counts as consent, while help is offered only once it has a handler.
TEST(OxDlgConf, ADialogWithoutEventsClosesAtOnce)
{
    TOxDlgConfig config;
    QObject dialog;
    EXPECT_TRUE(config.Accept(&dialog));
    EXPECT_TRUE(config.ConfirmCancel(&dialog));
    EXPECT_TRUE(config.CloseQuery(&dialog, mrCancel, false));
    EXPECT_TRUE(config.PageChanging(&dialog, 0, 1));
    EXPECT_FALSE(config.HelpVisible());
}

TEST(OxDlgConf, TheCloseQueryAsksTheCancelEventOnlyForAnUnconfirmedCancel)
{
    struct TCase {
        int ModalResult;
        bool Cancelled;
        bool Asked;
    };
    // The cancel event refuses in each case, so the dialog can close exactly when the event was
    // not asked. An already confirmed cancel must not ask a second time, and OK does not ask at
    // all.
    for (const TCase& test :
        { TCase { mrCancel, false, true }, TCase { mrCancel, true, false }, TCase { mrOk, false, false } }) {
        TRecordingConfig refusing(true, false);
        const bool canClose = refusing.config.CloseQuery(&refusing.dialog, test.ModalResult, test.Cancelled);
        EXPECT_EQ(canClose, !test.Asked) << test.ModalResult << " " << test.Cancelled;
        EXPECT_EQ(refusing.log.contains("cancel"), test.Asked);
    }
    TRecordingConfig refusing(true, false);
    EXPECT_FALSE(refusing.config.ConfirmCancel(&refusing.dialog));
}

TEST(OxDlgConf, PageChangesAndHelpReachTheirEvents)
{
    TOxDlgConfig config;
    QObject dialog;
    QList<int> pages;
    config.OnPageChanging = [&](QObject*, int oldPage, int newPage, bool& allow) {
        pages << oldPage << newPage;
        allow = newPage != 2;
    };
    config.OnHelp = [&](QObject*, int page) { pages << page; };
    EXPECT_TRUE(config.PageChanging(&dialog, 0, 1));
    EXPECT_FALSE(config.PageChanging(&dialog, 1, 2));
    EXPECT_TRUE(config.HelpVisible());
    config.Help(&dialog, -1);
    // The pairs 0, 1 and 1, 2 come from the two page changes, the second of them refused. The -1
    // shows that Help passes its page on unchanged.
    EXPECT_EQ(pages, QList<int>({ 0, 1, 1, 2, -1 }));
}

// Pages count from zero, so with five pages the last is 4. A FirstOptionalPage of -1 leaves only
// that page enabled; 2 enables pages 2 to 4, and 0 enables Finish from the start.
TEST(OxDlgConf, FinishIsEnabledFromTheFirstOptionalPageOrOnTheLast)
{
    struct TCase {
        int FirstOptional;
        int Page;
        bool Enabled;
    };
    TOxDlgConfig config;
    for (const TCase& test : { TCase { -1, 0, false }, TCase { -1, 3, false }, TCase { -1, 4, true },
             TCase { 2, 1, false }, TCase { 2, 2, true }, TCase { 2, 4, true }, TCase { 0, 0, true } }) {
        config.FirstOptionalPage = test.FirstOptional;
        EXPECT_EQ(config.FinishEnabled(test.Page, 5), test.Enabled) << test.FirstOptional << " " << test.Page;
    }
}

TEST(OxDlgConf, ThePageCaptionCountsFromOne)
{
    TOxDlgConfig config;
    EXPECT_EQ(config.PageCaption(1, 5), QStringLiteral(" Page 2 of 5 "));
    // With the index off the caption is completely empty, without the blanks that otherwise
    // surround it.
    config.ShowPageIndex = false;
    EXPECT_EQ(config.PageCaption(1, 5), QString());
}

} // namespace
