#include "OxHTMLUtilsErrors.h"
#include "OxUExceptions.h"

#include <cerrno>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

class ErrorReportTest : public ::testing::Test {
protected:
    void TearDown() override { SetFatalEndHook(nullptr); }
    TOxScriptedPrompter prompter;
};

TEST_F(ErrorReportTest, MessagesByModeAndCode)
{
    const struct {
        bool Success;
        qint32 Code;
        QString Text;
        quint8 Mode;
        QString Shown; // empty: nothing shown
        TOxMsgDlgType Type;
    } cases[] = {
        { true, 5, QStringLiteral("x"), ermError, {}, mtError },
        { true, 5, QStringLiteral("x"), ermRaise, {}, mtError },
        { false, 5, QStringLiteral("x"), ermNone, {}, mtError },
        { false, 5, QStringLiteral("x"), ermNone1, {}, mtError },
        { false, 5, QStringLiteral("Copy failed."), ermWarning,
            QStringLiteral("Copy failed. Error Code = 5 (0x00000005)"), mtWarning },
        { false, 5, QString(), ermError, QStringLiteral("Error Code = 5 (0x00000005)"), mtError },
        { false, OxEAccessDenied, QStringLiteral("No."), ermError,
            QStringLiteral("No. Error Code = -2147024891 (0x80070005)"), mtError },
    };
    for (const auto& c : cases) {
        prompter.Asked.clear();
        if (!c.Shown.isEmpty())
            prompter.Answer(mrOk);
        EXPECT_EQ(ReportErrorCode(c.Success, c.Code, c.Text, c.Mode), c.Success);
        if (c.Shown.isEmpty()) {
            EXPECT_TRUE(prompter.Asked.isEmpty()) << c.Text.toStdString();
        } else {
            ASSERT_EQ(prompter.Asked.size(), 1);
            EXPECT_EQ(prompter.Asked[0].Text, c.Shown);
            EXPECT_EQ(prompter.Asked[0].Type, c.Type);
        }
    }
}

TEST_F(ErrorReportTest, SystemTextsAndChecks)
{
    EXPECT_EQ(GetWinInetErrorText(12002), QStringLiteral("Timeout"));
    EXPECT_EQ(GetWinInetErrorText(12171), QStringLiteral("Failed due to security check"));
    EXPECT_TRUE(GetWinInetErrorText(12034).isEmpty());
    EXPECT_EQ(OxErrorCodeText(OxEAccessDenied), QStringLiteral("Access is denied."));
    // A HRESULT wrapping a network code gives that code's text.
    EXPECT_EQ(OxErrorCodeText(qint32(0x80070000u | 12029)), QStringLiteral("Cannot connect"));
    EXPECT_EQ(OxErrorCodeText(ENOENT), QString::fromLocal8Bit(strerror(ENOENT)));

    prompter.Answer(mrOk);
    qint32 result = 0;
    EXPECT_FALSE(CheckHResult(OxEFail, QStringLiteral("Data object:"), ermError, &result));
    EXPECT_EQ(result, OxEFail);
    EXPECT_EQ(prompter.Asked.last().Text,
        QStringLiteral("Data object: Unspecified error Error Code = -2147467259 (0x80004005)"));
    EXPECT_TRUE(CheckHResult(1, QStringLiteral("S_FALSE is no failure"), ermError, &result));
    EXPECT_EQ(result, 1);

    prompter.Answer(mrOk);
    errno = ENOSPC;
    EXPECT_FALSE(CheckWin32Result(false, QStringLiteral("Writing:"), ermError));
    EXPECT_EQ(prompter.Asked.last().Text,
        QStringLiteral("Writing: %1 Error Code = %2 (0x%3)")
            .arg(QString::fromLocal8Bit(strerror(ENOSPC)))
            .arg(ENOSPC)
            .arg(QString::number(ENOSPC, 16).rightJustified(8, u'0').toUpper()));

    TOxErrorInfo info;
    info.Code = ENOENT;
    info.AddSystemMessage = true;
    prompter.Answer(mrOk);
    EXPECT_FALSE(ReportErrorInfo(false, info, ermError));
    EXPECT_TRUE(prompter.Asked.last().Text.startsWith(QString::fromLocal8Bit(strerror(ENOENT))));
    ClearErrorInfo(info);
    EXPECT_EQ(info.Code, 0);
    EXPECT_FALSE(info.AddSystemMessage);
}

TEST_F(ErrorReportTest, RaiseAndFatalEnd)
{
    prompter.Answer(mrOk);
    EXPECT_THROW(ReportErrorCode(false, 2, QStringLiteral("Folder missing."), ermRaise), Exception);

    // Without a hook a fatal report raises rather than end with unsaved data.
    prompter.Answer(mrOk);
    EXPECT_THROW(ReportErrorCode(false, 2, QStringLiteral("Fatal."), ermFatal), Exception);

    QString ended;
    SetFatalEndHook([&](const QString& message) { ended = message; });
    prompter.Answer(mrOk);
    EXPECT_FALSE(ReportErrorCode(false, 2, QStringLiteral("Fatal."), ermFatal));
    EXPECT_EQ(ended, QStringLiteral("Fatal. Error Code = 2 (0x00000002)"));
    EXPECT_EQ(prompter.Asked.size(), 3);
}

} // namespace
