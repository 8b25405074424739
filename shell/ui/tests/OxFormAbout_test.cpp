/*
 * Opens the about form with made-up build data and reads back its labels, its memo and its link
 * clicks. The form gets its input through public fields and callbacks, so the tests fill these
 * before show() and record calls to OpenUrl and OnDebugRequest. To see changed data they hide the
 * form, set the field and show it again.
 */
#include "OxFormAbout.h"

#include "OxUExceptions.h"
#include "support/OxTestPrompter.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

QString Text(QWidget* form, const char* name)
{
    return form->findChild<QLabel*>(QLatin1String(name))->text();
}

TEST(OxFormAbout, ShowsTheBuildTextsTheCountAndAnswersTheHiddenWord)
{
    TfrmAbout about;
    about.VersionInfo = { { "FileVersion", "2.2.0.14" }, { "EMail", "support@corvelle.test" },
        { "Team", "\"Ann Lee=Lead|Design\",Bo" }, { "Comments", "Built for testing." } };
    // 131077 is 2 * 65536 + 5: the high word 2 and the low word 5 appear as "2.05", the low part
    // padded to two digits.
    about.DataVersion = [] { return quint32(131077); };
    // The third counter throws, yet the memo must end in 10 + 5 = 15: a failing counter is left
    // out of the sum and does not stop the form from showing.
    about.ContentCounters = [] {
        return QList<std::function<qint64()>> { [] { return qint64(10); }, [] { return qint64(5); },
            []() -> qint64 { throw EOxException(QStringLiteral("no session")); } };
    };
    QStringList opened;
    about.OpenUrl = [&](const QString& url) { opened << url; };
    int debugRequests = 0;
    about.OnDebugRequest = [&](QObject* sender) {
        EXPECT_EQ(sender, &about);
        ++debugRequests;
    };
    about.show();
    EXPECT_EQ(Text(&about, "lbVersion"), "Version: 2.2.0.14");
    EXPECT_EQ(Text(&about, "lbVersionShadow"), "Version: 2.2.0.14");
    EXPECT_EQ(Text(&about, "lbBuild"), "Database: 2.05");
    // No date from the build: no line, rather than "Created" alone.
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("lbCreated"))->isHidden());
    EXPECT_EQ(Text(&about, "lbTeamTitle"), "Management Team");
    auto* memo = about.findChild<QPlainTextEdit*>(QStringLiteral("PLMemo"));
    EXPECT_TRUE(memo->toPlainText().endsWith(" 15"));
    OxSaveScreenshot(&about, QStringLiteral("FormAbout"));

    // The leading x spoils the word although the right seven letters follow it. After Escape those
    // seven letters alone raise one request.
    QTest::keyClicks(memo, QStringLiteral("xvodudiv"));
    EXPECT_EQ(debugRequests, 0);
    QTest::keyClick(memo, Qt::Key_Escape);
    QTest::keyClicks(memo, QStringLiteral("vodudiv"));
    EXPECT_EQ(debugRequests, 1);
    EXPECT_TRUE(memo->toPlainText().endsWith(" 15")); // read-only: typing changes nothing

    QTest::mouseClick(about.findChild<QLabel*>(QStringLiteral("lbProductHyperlink")), Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty()); // no product address
    // The address is set while the form is visible and works on the next click, so it is read at
    // click time.
    about.ProductUrl = QStringLiteral("https://www.corvelle.test/");
    QTest::mouseClick(about.findChild<QLabel*>(QStringLiteral("lbProductHyperlink")), Qt::LeftButton);
    QTest::mouseClick(about.findChild<QLabel*>(QStringLiteral("lbEMail")), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({ "https://www.corvelle.test/", "mailto:support@corvelle.test" }));
}

TEST(OxFormAbout, NoTeamAndNoRepositoryKeepTheEarlierTexts)
{
    TOxScriptedPrompter prompter;
    // The answer is queued before show(), because a form without DataVersion prompts while it is
    // being shown.
    prompter.Answer(mrOk);
    TfrmAbout about;
    about.VersionInfo = { { "FileVersion", "2.2" } };
    about.show();
    ASSERT_EQ(prompter.Asked.size(), 1); // no default repository: the common report
    EXPECT_EQ(Text(&about, "lbVersion"), "Version: 2.2");
    EXPECT_EQ(Text(&about, "lbBuild"), "");
    // A show() on a visible widget does nothing in Qt, so the form is hidden first to make the
    // next one count.
    about.hide();
    about.DataVersion = [] { return quint32(131077); };
    about.show();
    EXPECT_EQ(Text(&about, "lbTeam"), "\r\n");
    EXPECT_EQ(Text(&about, "lbTeamTitle"), "");
    about.hide();
    about.VersionInfo.insert(QStringLiteral("CreationDate"), QStringLiteral("16 December 2026"));
    about.show();
    EXPECT_EQ(Text(&about, "lbCreated"), "Created 16 December 2026");
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("lbCreated"))->isVisible());
}

} // namespace
