/*
 * Follows the program as it becomes the handler of its bundlet type and URL scheme, and as it
 * hands the type back. RegisterFileClasses writes the desktop entries and the MIME package, makes
 * them the default, and returns the names of the classes to be given back. That list goes to
 * RestoreFileClasses, which reinstates the earlier default or, if there was none, removes the
 * entry. The backup of the earlier default outlives a single registration object, so a later run
 * can still settle what an earlier one left.
 */
#include "OxDMGlobalSettings.h"
#include "OxUFileClasses.h"

#include <QDir>
#include <QFile>

#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A missing file reads as empty text, so the contains checks below also fail when a file was not
// written.
QString ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The parent folders are made first because QFile does not create them. The function returns void,
// as ASSERT requires.
void WriteAll(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// An unknown name throws, since a reference cannot stand for "not found"; gtest reports the
// exception as a failed test.
const TOxFileClass& ClassNamed(const QString& name)
{
    for (const TOxFileClass& fileClass : CvClasses()) {
        if (fileClass.Name == name)
            return fileClass;
    }
    throw std::runtime_error("no such class");
}

TEST(OxUFileClasses, TheProgramTakesOverBothClassesAndGivesTheBundletBackAtExit)
{
    TOxScopedUser user;
    TDMLocators locators;
    // Another program owns ".xpk" and was the default for our type before.
    const QString otherPackage = user.DataHome() + QStringLiteral("/mime/packages/other.xml");
    WriteAll(otherPackage, QStringLiteral("<mime-info/>"));
    // Besides the default to be replaced, the list holds an unrelated default and another group,
    // so that a rewrite which loses lines is noticed.
    WriteAll(user.ConfigHome() + QStringLiteral("/mimeapps.list"),
        QStringLiteral(
            "[Default Applications]\ntext/html=browser.desktop;\n"
            "application/x-corvelle-bundlet=other.desktop;\n\n[Added Associations]\ntext/plain=ed.desktop;\n"));
    // The blank in the path shows whether the Exec line quotes the program.
    const QString program = QStringLiteral("/opt/Corvelle dir/corvelle");
    TOxDesktopRegistration registration(locators, program);

    const QStringList replaced = registration.RegisterFileClasses();
    // The URL scheme is taken over too but is not listed, because it is not given back at exit.
    EXPECT_EQ(replaced, QStringList({ QStringLiteral("CorvelleBundlet") }));
    const QString applications = user.DataHome() + QStringLiteral("/applications/");
    const QString urlEntry = ReadAll(applications + QStringLiteral("corvelle-url.desktop"));
    // The quotes end before the arguments: %u has to stand outside them to be replaced by the
    // link.
    EXPECT_TRUE(urlEntry.contains(QStringLiteral("Exec=\"/opt/Corvelle dir/corvelle\" -url %u\n")));
    EXPECT_TRUE(urlEntry.contains(QStringLiteral("MimeType=x-scheme-handler/cv;\n")));
    EXPECT_TRUE(ReadAll(applications + QStringLiteral("corvelle-bundlet.desktop"))
                    .contains(QStringLiteral("MimeType=application/x-corvelle-bundlet;\n")));
    const QString package = TOxDesktopRegistration::MimePackagePath(ClassNamed(QStringLiteral("CorvelleBundlet")));
    EXPECT_TRUE(ReadAll(package).contains(QStringLiteral("<glob pattern=\"*.xpk\"")));
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("x-scheme-handler/cv")),
        QStringLiteral("corvelle-url.desktop"));
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("application/x-corvelle-bundlet")),
        QStringLiteral("corvelle-bundlet.desktop"));
    // The rest of the user's list is left as it was.
    const QString list = ReadAll(user.ConfigHome() + QStringLiteral("/mimeapps.list"));
    EXPECT_TRUE(list.contains(QStringLiteral("text/html=browser.desktop;")));
    // The heading and its entry are matched as one string, which shows that the entry still stands
    // in its own group.
    EXPECT_TRUE(list.contains(QStringLiteral("[Added Associations]\ntext/plain=ed.desktop;")));

    // A start while it is the handler writes nothing new, but still owes
    // back the class whose backup is kept.
    const QString entry = ReadAll(applications + QStringLiteral("corvelle-bundlet.desktop"));
    TOxDesktopRegistration again(locators, program);
    EXPECT_EQ(again.RegisterFileClasses(), replaced);
    // With the same program path the entry's text stays as it was, while the returned list still
    // names the bundlet.
    EXPECT_EQ(ReadAll(applications + QStringLiteral("corvelle-bundlet.desktop")), entry);

    registration.RestoreFileClasses(replaced);
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("application/x-corvelle-bundlet")),
        QStringLiteral("other.desktop"));
    // The package and the desktop entry of the bundlet go together, while the other program's
    // package in the same folder stays.
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_FALSE(QFile::exists(applications + QStringLiteral("corvelle-bundlet.desktop")));
    EXPECT_TRUE(QFile::exists(otherPackage));
    // The URL scheme stays with the program.
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("x-scheme-handler/cv")),
        QStringLiteral("corvelle-url.desktop"));
    EXPECT_TRUE(QFile::exists(applications + QStringLiteral("corvelle-url.desktop")));
}

TEST(OxUFileClasses, ARunThatNeverRestoredKeepsTheFirstBackup)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxDesktopRegistration::WriteDefault(
        QStringLiteral("application/x-corvelle-bundlet"), QStringLiteral("old.desktop"));
    TOxDesktopRegistration crashed(locators, QStringLiteral("/usr/bin/corvelle"));
    // The returned list is dropped and nothing is restored, as after a crash.
    crashed.RegisterFileClasses();
    // The next run is a different build at another path: it takes over again.
    TOxDesktopRegistration next(locators, QStringLiteral("/opt/corvelle/corvelle"));
    // At this second takeover the current default is the program's own entry. Were it saved over
    // the backup, the restore below would bring back corvelle-bundlet.desktop and old.desktop
    // would be lost.
    const QStringList replaced = next.RegisterFileClasses();
    EXPECT_EQ(replaced, QStringList({ QStringLiteral("CorvelleBundlet") }));
    next.RestoreFileClasses(replaced);
    EXPECT_EQ(TOxDesktopRegistration::ReadDefault(QStringLiteral("application/x-corvelle-bundlet")),
        QStringLiteral("old.desktop"));
}

TEST(OxUFileClasses, WithoutAPreviousDefaultTheEntryIsRemoved)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxDesktopRegistration registration(locators, QStringLiteral("/usr/bin/corvelle"));
    const QStringList replaced = registration.RegisterFileClasses();
    registration.RestoreFileClasses(replaced);
    EXPECT_TRUE(TOxDesktopRegistration::ReadDefault(QStringLiteral("application/x-corvelle-bundlet")).isEmpty());
    // The key itself has to be gone from the list; one left with an empty value would also read as
    // no default.
    EXPECT_FALSE(ReadAll(user.ConfigHome() + QStringLiteral("/mimeapps.list")).contains(QStringLiteral("bundlet")));
}

} // namespace
