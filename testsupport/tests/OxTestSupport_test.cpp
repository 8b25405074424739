#include "OxTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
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

TEST(RunUnprivileged, AProgramInAClosedFolderCannotBeStartedByTheUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can lend its files to another user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program.sh"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(OxUnprivilegedUserCanRun(program));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));
    EXPECT_TRUE(OxUnprivilegedUserCanRun(program));
}

TEST(WaitUntil, WakesForEventsAndForOtherThreadsAndGivesUpAtTheEnd)
{
    OxEnsureCoreApplication();
    std::atomic<bool> byEvent { false };
    QTimer::singleShot(10, [&] { byEvent = true; });
    EXPECT_TRUE(OxWaitUntil([&] { return byEvent.load(); }, 60000));

    // A thread that posts nothing, once the wait has looked and gone to
    // sleep: a wait that slept until the next event would never see it.
    std::atomic<bool> asked { false };
    std::atomic<bool> byThread { false };
    std::thread setter([&] {
        while (!asked)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        byThread = true;
    });
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            asked = true;
            return byThread.load();
        },
        60000));
    setter.join();

    // A thread without an event loop waits as well.
    std::atomic<bool> released { false };
    bool seen = false;
    std::thread waiter([&] { seen = OxWaitUntil([&] { return released.load(); }, 60000); });
    released = true;
    waiter.join();
    EXPECT_TRUE(seen);

    EXPECT_FALSE(OxWaitUntil([] { return false; }, 50));

    // What the test itself hands to deleteLater goes while it waits, as it
    // would in the program's event loop.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    EXPECT_TRUE(OxWaitUntil([&] { return doomed.isNull(); }, 60000));
}
