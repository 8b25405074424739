/*
 * Checks what the user is told when something fails. The first test raises exceptions of several
 * origins and hands them to ShowExceptionMessage, and the second sends one through
 * ReportCommandFailure after a change left uncommitted. Both read the prompter, which records the
 * text of the box in Messages and its details in Details.
 */
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxCmdTestSupport.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using ReportTest = CmdTest;

// Raise has to throw, and a row whose Raise returns is reported as a failure. Says and Details are
// matched against the beginning of the recorded texts.
struct TReportCase {
    const char* Name;
    std::function<void()> Raise;
    // What the box says, from its start; the details in full.
    QString Says;
    QString Details;
};

// A failure is told in words; what names the program's parts (the exception's
// class, its code) waits under the box's details.
TEST_F(ReportTest, AFailureIsToldInWordsWithItsTypeAndCodeInTheDetails)
{
    const TOxRQId missing { DefaultId(), QStringLiteral("{00000000-0000-0000-0000-0000000000AB}") };
    // The code appears in the details twice, in decimal and as eight hexadecimal digits: 105 is
    // 0x69, written 0x00000069.
    const std::vector<TReportCase> cases = {
        { "MissingPlace", [&] { RaiseRelshipNotFound(missing); },
            QStringLiteral("An item required to complete this operation could not be found"),
            QStringLiteral("Type = EOxCmdHException, ErrorCode = 105 (0x00000069)") },
        { "UnknownKind",
            [this] {
                IOxCvItemPtr item;
                std::shared_ptr<IOxCvRelationship> place;
                CreateChildItemOfType(200, Root(DefaultId()), QStringLiteral("x"), item, place, 0);
            },
            QStringLiteral("CvItemClassFromItemType: Unexpected item type 200"),
            QStringLiteral("Type = EOxCmdHException, ErrorCode = %1 (0x%2)")
                .arg(OxCmdErrUnexpectedType)
                .arg(OxCmdErrUnexpectedType, 8, 16, QLatin1Char('0')) },
        { "Library", [] { (void)std::vector<int>().at(1); }, QStringLiteral("vector::_M_range_check"),
            QStringLiteral("Error: Type = std::out_of_range, Description = ") },
    };
    for (const TReportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The prompter keeps collecting from row to row. Emptying both lists makes entry 0 and the
        // count of 1 belong to this row.
        prompter.Messages.clear();
        prompter.Details.clear();
        try {
            c.Raise();
            ADD_FAILURE() << "nothing raised";
            // Without an exception no box was shown, so the checks below would have no entry to
            // read.
            continue;
        } catch (const std::exception& error) {
            ShowExceptionMessage(error);
        }
        ASSERT_EQ(prompter.Messages.size(), 1);
        EXPECT_TRUE(prompter.Messages[0].startsWith(c.Says)) << prompter.Messages[0].toStdString();
        EXPECT_FALSE(prompter.Messages[0].contains(QStringLiteral("Type ="))) << prompter.Messages[0].toStdString();
        // The library's row gives its details only up to "Description = ", so a comparison of the
        // full text would fail there.
        EXPECT_TRUE(prompter.Details[0].startsWith(c.Details)) << prompter.Details[0].toStdString();
    }
}

// A command that fails drops what it changed before the box tells why.
TEST_F(ReportTest, AFailedCommandIsDiscardedAndToldOnce)
{
    // Left uncommitted on purpose, so that the failure below finds a change to discard.
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Half made"));
    try {
        RaiseRelshipNotFound({ DefaultId(), QStringLiteral("{00000000-0000-0000-0000-0000000000CD}") });
    } catch (const std::exception& error) {
        ReportCommandFailure(error);
    }
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_FALSE(prompter.Messages[0].contains(QStringLiteral("ErrorCode")));
    EXPECT_TRUE(prompter.Details[0].contains(QStringLiteral("ErrorCode = 105")));
    Reopen();
    EXPECT_FALSE(ChildCaptions(Root(DefaultId())->GetRQId()).contains(QStringLiteral("Half made")));
}

} // namespace
