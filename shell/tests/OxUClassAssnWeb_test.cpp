#include "OxDMGlobalSettings.h"
#include "OxUFileClasses.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

TEST(OxClassAssnWeb, TheBrowserClassesAreTakenOnlyAsTheUserAgrees)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxDesktopRegistration::WriteDefault(QStringLiteral("x-scheme-handler/http"), QStringLiteral("firefox.desktop"));
    TOxDesktopRegistration::WriteDefault(QStringLiteral("text/html"), QStringLiteral("firefox.desktop"));
    TOxClassAssnManager manager(locators.ClassAssnLocator, QStringLiteral("/usr/bin/corvelle"));

    struct TCase {
        const char* Name;
        QList<QPair<bool, bool>> Answers; // set as default, stop asking
        QStringList Asked;
        QStringList Replaced;
    };
    const QList<TCase> cases {
        { "a stop on the first question asks no more", { { false, true } }, { "http" }, {} },
        { "agreeing to the second only", { { false, false }, { true, false }, { false, false } },
            { "http", "https", "htmlfile" }, { "https" } },
        // https is the program's now: not asked again.
        { "agreeing to all that are left", { { true, false }, { true, false } }, { "http", "htmlfile" },
            { "http", "htmlfile" } },
    };
    QStringList replaced;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList asked;
        QList<QPair<bool, bool>> answers = c.Answers;
        const QStringList now = manager.CheckClasses(
            WebBrowserClasses(), [&](const TOxRootClass& rootClass, bool& setAsDefault, bool& stopAsking) {
                asked << rootClass.Name;
                const auto answer = answers.isEmpty() ? qMakePair(false, true) : answers.takeFirst();
                setAsDefault = answer.first;
                stopAsking = answer.second;
            });
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(now, c.Replaced);
        replaced += now;
    }
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("x-scheme-handler/http")),
        QStringLiteral("corvelle-http.desktop"));
    const QString applications = user.DataHome() + QStringLiteral("/applications/");
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validate.isEmpty()) {
        for (const char* name : { "corvelle-http.desktop", "corvelle-https.desktop", "corvelle-html.desktop" }) {
            QProcess check;
            check.start(validate, { applications + QLatin1String(name) });
            ASSERT_TRUE(check.waitForFinished(30000));
            EXPECT_EQ(check.exitCode(), 0) << name << check.readAllStandardOutput().toStdString();
        }
    }
    QFile entry(applications + QStringLiteral("corvelle-http.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The address is one argument after the option; nothing else comes from it.
    EXPECT_TRUE(entry.readAll().contains("Exec=/usr/bin/corvelle -url %u\n"));

    // At exit every class goes back: those that had a handler to it, https
    // (which had none) is removed.
    manager.RestoreFileClasses(replaced);
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("x-scheme-handler/http")),
        QStringLiteral("firefox.desktop"));
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("text/html")), QStringLiteral("firefox.desktop"));
    EXPECT_TRUE(TOxDesktopRegistration::ReadDefault(QStringLiteral("x-scheme-handler/https")).isEmpty());
    EXPECT_FALSE(QFile::exists(applications + QStringLiteral("corvelle-https.desktop")));
}

} // namespace
