#include "OxDMGlobalSettings.h"
#include "OxTestSupport.h"
#include "OxUFileClasses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const QString HttpType = QStringLiteral("x-scheme-handler/http");
const QString HttpsType = QStringLiteral("x-scheme-handler/https");
const QString HtmlType = QStringLiteral("text/html");

void WriteFile(const QString& path, const QByteArray& text, bool executable = false)
{
    // A failed ASSERT returns from this helper only, which is why it must return void; the calling
    // test runs on with the failure recorded.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    // Closed before it is made executable and used, because Linux refuses to start a program that
    // is still open for writing.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// A missing file reads as empty, so a check on its content fails instead of stopping the test.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stand-ins for xdg-utils that keep the defaults in "mimeapps.list" as the
// generic desktop does and log each call, one argument a field.
const QByteArray FakeXdgMime = R"sh(#!/bin/sh
printf '%s|' "$(basename "$0")" "$@" >> "$HOME/tools.log"; echo >> "$HOME/tools.log"
list="$XDG_CONFIG_HOME/mimeapps.list"
if [ "$1" = query ] && [ "$2" = default ]; then
    grep "^$3=" "$list" 2>/dev/null | head -n 1 | cut -d= -f2 | cut -d';' -f1
elif [ "$1" = default ]; then
    [ -f "$list" ] || echo '[Default Applications]' > "$list"
    grep -v "^$3=" "$list" > "$list.new"; echo "$3=$2;" >> "$list.new"; mv "$list.new" "$list"
else
    exit 1
fi
)sh";
// Takes the http handler for the default browser. From a line
// "x-scheme-handler/http=firefox.desktop;" the two cuts leave "firefox.desktop"; any other request
// fails with exit code 1.
const QByteArray FakeXdgSettings = R"sh(#!/bin/sh
printf '%s|' "$(basename "$0")" "$@" >> "$HOME/tools.log"; echo >> "$HOME/tools.log"
[ "$1 $2" = "get default-web-browser" ] || exit 1
grep '^x-scheme-handler/http=' "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null | head -n 1 | cut -d= -f2 | cut -d';' -f1
)sh";

enum class TRoute { NoTools, FakeTools, XdgUtils };

// The web browser's classes over each route the desktop offers: its own
// tools (stand-ins that log, and the real xdg-utils where installed) and,
// without them, the user's "mimeapps.list".
TEST(OxClassAssnWeb, TheBrowserClassesAreTakenOnlyAsTheUserAgreesOverEachRoute)
{
    // Looked up before a run changes PATH. Both tools are needed, since the browser is queried
    // through one and the types are set through the other.
    const bool haveXdgUtils = !QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdg-settings")).isEmpty();
    const QByteArray systemPath = qgetenv("PATH");
    // The machine's own desktop files and defaults stay out of it: the
    // system's share is the test's, with or without a browser installed
    // there that takes every web type.
    struct TRun {
        TRoute Route;
        bool SystemBrowser;
    };
    for (const TRun run :
        { TRun { TRoute::NoTools, false }, TRun { TRoute::FakeTools, false }, TRun { TRoute::XdgUtils, false },
            TRun { TRoute::NoTools, true }, TRun { TRoute::FakeTools, true }, TRun { TRoute::XdgUtils, true } }) {
        const TRoute route = run.Route;
        const bool systemBrowser = run.SystemBrowser;
        SCOPED_TRACE(static_cast<int>(route));
        SCOPED_TRACE(systemBrowser ? "a browser installed for the system" : "no browser installed");
        if (route == TRoute::XdgUtils && !haveXdgUtils) {
            std::cout << "xdg-utils is not installed: its route is not tried\n";
            // Goes on to the next run; skipping here in the GoogleTest way would leave the whole
            // test and lose the remaining routes.
            continue;
        }
        // Made anew in each run, so that neither defaults nor the tool log carry over from the one
        // before.
        TOxScopedUser user;
        TOxScopedEnvironment systemData("XDG_DATA_DIRS", user.Path(QStringLiteral("system/share")).toUtf8());
        TOxScopedEnvironment systemConfig("XDG_CONFIG_DIRS", user.Path(QStringLiteral("system/etc")).toUtf8());
        QDir().mkpath(user.Path(QStringLiteral("system/etc")));
        if (systemBrowser) {
            const QString shared = user.Path(QStringLiteral("system/share/applications/"));
            WriteFile(shared + QStringLiteral("chromium.desktop"),
                "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/bin/true %U\n"
                "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
            // This cache is the index from type to desktop file that lookups use. It is written by
            // hand so that the test needs no tool to build it.
            WriteFile(shared + QStringLiteral("mimeinfo.cache"),
                "[MIME Cache]\ntext/html=chromium.desktop;\nx-scheme-handler/http=chromium.desktop;\n"
                "x-scheme-handler/https=chromium.desktop;\n");
        }
        // Both variables steer xdg-utils, so the values of the session that runs the tests must
        // not leak in.
        TOxScopedEnvironment noDesktop("XDG_CURRENT_DESKTOP", QByteArray());
        TOxScopedEnvironment noBrowser("BROWSER", QByteArray());
        const QString tools = user.Path(QStringLiteral("tools"));
        QDir().mkpath(tools);
        if (route == TRoute::FakeTools) {
            WriteFile(tools + QStringLiteral("/xdg-mime"), FakeXdgMime, true);
            WriteFile(tools + QStringLiteral("/xdg-settings"), FakeXdgSettings, true);
        }
        TOxScopedEnvironment path("PATH",
            route == TRoute::NoTools ? tools.toUtf8()
            : route == TRoute::FakeTools ? tools.toUtf8() + ':' + systemPath
                                         : systemPath);
        // The desktop names only handlers it can start.
        const QString applications = user.DataHome() + QStringLiteral("/applications/");
        WriteFile(applications + QStringLiteral("firefox.desktop"),
            "[Desktop Entry]\nType=Application\nName=Firefox\nExec=/bin/true %u\n"
            "MimeType=text/html;x-scheme-handler/http;\n");
        // Written only now, with the environment in place, so that the defaults land in this run's
        // own configuration. No default is written for https, which gives the restore below a
        // class without an earlier handler.
        TOxDesktopRegistration::WriteDefault(HttpType, QStringLiteral("firefox.desktop"));
        TOxDesktopRegistration::WriteDefault(HtmlType, QStringLiteral("firefox.desktop"));
        TDMLocators locators;
        // One manager serves all three cases, and what a case takes stays taken for the next.
        TOxClassAssnManager manager(locators.ClassAssnLocator, QCoreApplication::applicationFilePath());

        // Answers holds one pair for each expected question, Asked the class names in order, and
        // Replaced the classes that CheckClasses should report as taken.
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
                    // Once the answers run out, the reply is no and stop. A question too many then
                    // shows up in Asked instead of taking from an empty list.
                    const auto answer = answers.isEmpty() ? qMakePair(false, true) : answers.takeFirst();
                    setAsDefault = answer.first;
                    stopAsking = answer.second;
                });
            EXPECT_EQ(asked, c.Asked);
            EXPECT_EQ(now, c.Replaced);
            // Adds up to https, http and htmlfile, the full list that the restore at the end
            // needs.
            replaced += now;
        }
        // After the third case each class has been agreed to once, so all of them must now answer
        // with the program's own desktop files.
        for (const TOxRootClass& webClass : WebBrowserClasses())
            EXPECT_EQ(TOxClassAssnManager::DesktopDefault(webClass), webClass.DesktopFile)
                << webClass.Name.toStdString();
        // The search goes through this run's PATH, so the route without tools finds no validator
        // and passes over this check.
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validate.isEmpty()) {
            for (const char* name : { "corvelle-http.desktop", "corvelle-https.desktop", "corvelle-html.desktop" }) {
                QProcess check;
                check.start(validate, { applications + QLatin1String(name) });
                ASSERT_TRUE(check.waitForFinished(30000));
                EXPECT_EQ(check.exitCode(), 0) << name << check.readAllStandardOutput().toStdString();
            }
        }
        // The address is one argument after the option; nothing else comes from it.
        EXPECT_TRUE(ReadFile(applications + QStringLiteral("corvelle-http.desktop"))
                        .contains("Exec=" + QCoreApplication::applicationFilePath().toUtf8() + " -url %u\n"));

        // At exit every class goes back: those that had a handler to it, https
        // (which had none) is removed.
        manager.RestoreFileClasses(replaced);
        EXPECT_EQ(TOxDesktopRegistration::ReadDefault(HttpType), QStringLiteral("firefox.desktop"));
        EXPECT_EQ(TOxDesktopRegistration::ReadDefault(HtmlType), QStringLiteral("firefox.desktop"));
        // This holds with Chromium installed too: the system's choice must not be copied into the
        // user's list, where it would stay even if the system's choice changed.
        EXPECT_TRUE(TOxDesktopRegistration::ReadDefault(HttpsType).isEmpty())
            << "the user's list pins " << TOxDesktopRegistration::ReadDefault(HttpsType).toStdString();
        EXPECT_FALSE(QFile::exists(applications + QStringLiteral("corvelle-https.desktop")));
        // The desktop answers again what the system chose.
        if (route == TRoute::XdgUtils)
            for (const TOxRootClass& webClass : WebBrowserClasses())
                if (webClass.MimeType == HttpsType)
                    EXPECT_EQ(TOxClassAssnManager::DesktopDefault(webClass),
                        systemBrowser ? QStringLiteral("chromium.desktop") : QString());
        for (const TOxRootClass& webClass : WebBrowserClasses())
            EXPECT_NE(TOxClassAssnManager::DesktopDefault(webClass), webClass.DesktopFile)
                << webClass.Name.toStdString();

        if (route == TRoute::FakeTools) {
            // The browser is asked of the desktop as a browser, every type is
            // set through its tool as a list of arguments.
            const QList<QByteArray> calls = ReadFile(user.Path(QStringLiteral("home/tools.log"))).split('\n');
            EXPECT_TRUE(calls.contains("xdg-settings|get|default-web-browser|"));
            EXPECT_TRUE(calls.contains("xdg-mime|query|default|text/html|"));
            // For http the desktop is asked for its default browser instead of the handler of the
            // type.
            EXPECT_FALSE(calls.contains("xdg-mime|query|default|x-scheme-handler/http|"));
            for (const char* set : { "xdg-mime|default|corvelle-http.desktop|x-scheme-handler/http|",
                     "xdg-mime|default|corvelle-https.desktop|x-scheme-handler/https|",
                     "xdg-mime|default|corvelle-html.desktop|text/html|", "xdg-mime|default|firefox.desktop|text/html|",
                     "xdg-mime|default|firefox.desktop|x-scheme-handler/http|" })
                EXPECT_TRUE(calls.contains(set)) << set;
        }
    }
}

} // namespace
