/*
 * Starts the registration script as an unprivileged user and checks that it fails with a message
 * naming root and sudo. A temporary folder takes the place of the system configuration through the
 * XDG variables, and the test ends by checking that no Corvelle entry appeared in it.
 */
#include "OxPlatformRegistry.h"
#include "OxTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Run by a user who may not write the machine's listing, the registration
// script fails and says that it needs root.
TEST(QuilmarAPRegisterScript, AUserWhoMayNotWriteTheMachinesListingIsToldItNeedsRoot)
{
    const QString programFolder = QFileInfo(QStringLiteral(QUILMARAP_LIBRARY)).path();
    // The script is handed this folder as its argument, so the program beside the library is
    // checked along with the script itself.
    for (const QString& program : { QStringLiteral(REGISTER_SCRIPT), programFolder + QStringLiteral("/QuilmarAPRegister") })
        if (!OxUnprivilegedUserCanRun(program))
            GTEST_SKIP() << "an unprivileged user cannot start " << program.toStdString()
                         << ": the checkout lies in a folder closed to others";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TOxScopedEnvironment noRoot(TRegistry::RootEnvironmentVariable, QByteArray());
    // An empty value would still count as set, so the variable is removed altogether before the
    // script starts.
    qunsetenv(TRegistry::RootEnvironmentVariable);
    const QString system = dir.filePath(QStringLiteral("system"));
    ASSERT_TRUE(QDir().mkpath(system));
    TOxScopedEnvironment home("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    TOxScopedEnvironment dirs("XDG_CONFIG_DIRS", QFile::encodeName(system));
    OxGiveToUnprivilegedUser(dir.path());
    // The owner's write bit is left out too, because the folder has just been handed to the user
    // the script runs as.
    ASSERT_TRUE(QFile::setPermissions(system, QFileDevice::ReadOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    OxRunUnprivileged([&] {
        QProcess script;
        script.start(QStringLiteral(REGISTER_SCRIPT), { programFolder });
        ASSERT_TRUE(script.waitForFinished(30000));
        EXPECT_EQ(script.exitCode(), 1);
        const QByteArray errors = script.readAllStandardError();
        EXPECT_TRUE(errors.contains("needs root")) << errors.toStdString();
        EXPECT_TRUE(errors.contains("sudo")) << errors.toStdString();
    });
    EXPECT_FALSE(QFileInfo::exists(system + QStringLiteral("/Corvelle")));
}

} // namespace
