/*
 * Covers two special situations of the desktop registration: a run that took the bundlet type over
 * and never gave it back, and a program path with characters that desktop entries treat specially.
 * In the first, two TOxDesktopRegistration objects with the same locators and path play two runs
 * in a row.
 */
#include "OxDMGlobalSettings.h"
#include "OxUFileClasses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

const QString BundletType = QStringLiteral("application/x-corvelle-bundlet");

TEST(OxUFileClassesRecovery, AfterACrashTheNextOrderlyExitGivesTheBundletBack)
{
    TOxScopedUser user;
    TDMLocators locators;
    // This is the handler that has to come back in the end.
    TOxDesktopRegistration::WriteDefault(BundletType, QStringLiteral("other.desktop"));
    const QString program = QStringLiteral("/usr/bin/corvelle");
    // The first run takes the class over and ends without its exit routine.
    EXPECT_EQ(TOxDesktopRegistration(locators, program).RegisterFileClasses(),
        QStringList({ QStringLiteral("CorvelleBundlet") }));
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(BundletType), QStringLiteral("corvelle-bundlet.desktop"));

    // The next run finds itself the handler, yet owes the class back.
    TOxDesktopRegistration next(locators, program);
    // RestoreFileClasses works from this list. If the class were left out because the program is
    // already its handler, other.desktop would never return.
    const QStringList replaced = next.RegisterFileClasses();
    EXPECT_EQ(replaced, QStringList({ QStringLiteral("CorvelleBundlet") }));
    next.RestoreFileClasses(replaced);
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(BundletType), QStringLiteral("other.desktop"));
}

TEST(OxUFileClassesRecovery, AProgramPathWithPercentAndBlanksMakesValidDesktopEntries)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is needed (desktop-file-utils, scripts/install-deps.sh)";
    TOxScopedUser user;
    TDMLocators locators;
    TOxDesktopRegistration(locators, QStringLiteral("/opt/100% Corvelle/corvelle")).RegisterFileClasses();
    const QString applications = TOxDesktopRegistration::ApplicationsFolder() + QLatin1Char('/');
    for (const TOxFileClass& fileClass : CvClasses()) {
        const QString path = applications + fileClass.DesktopFile;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // In an Exec line a percent sign starts a field code, so a literal one is doubled, and the
        // blank calls for quotes around the path: "100% Corvelle" becomes "100%% Corvelle".
        EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/100%% Corvelle/corvelle\" "));
        QProcess check;
        check.start(validator, { path });
        ASSERT_TRUE(check.waitForFinished(20000));
        // The validator's own messages are printed on failure, as the exit code alone does not
        // name the faulty key.
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData()
                                       << check.readAllStandardError().constData();
    }
}

} // namespace
