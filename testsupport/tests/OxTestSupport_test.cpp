#include "OxTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(RunUnprivileged, TheProbeHasNoRightsBeyondAFileMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString locked = dir.filePath(QStringLiteral("locked.txt"));
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    OxGiveToUnprivilegedUser(dir.path());

    OxRunUnprivileged([&] {
        EXPECT_NE(::geteuid(), 0u);
        QFile reading(locked);
        EXPECT_FALSE(reading.open(QIODevice::ReadOnly)) << "a file of mode 0000 was read";
        // What the parent gave away the probe may change.
        EXPECT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_TRUE(reading.open(QIODevice::ReadOnly));
        EXPECT_EQ(reading.readAll(), QByteArray("secret"));
    });
    // The child's change of the mode reached the file.
    const auto ownerBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    EXPECT_EQ(QFile::permissions(locked) & ownerBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(RunUnprivileged, FailuresAndExceptionsOfTheProbeFailTheTest)
{
    EXPECT_NONFATAL_FAILURE(OxRunUnprivileged([] { ADD_FAILURE() << "seen in the probe"; }), "seen in the probe");
    EXPECT_NONFATAL_FAILURE(
        OxRunUnprivileged([] { throw std::runtime_error("raised in the probe"); }), "raised in the probe");
    // A fatal failure ends the probe, not the program.
    EXPECT_NONFATAL_FAILURE(OxRunUnprivileged([] {
        ASSERT_TRUE(false) << "stopped the probe";
        ADD_FAILURE() << "never reached";
    }),
        "stopped the probe");
}
