/*
 * Tests a counter that is kept as decimal text in a file, with one object, with several threads
 * and with separate processes. A test gives a TOxSequence a path in a fresh temporary folder,
 * takes numbers through Next or Reserve, and compares the returned number and the text left in the
 * file. For the cross-process test this same executable is started again with an environment
 * variable set. A static initializer sees the variable, reserves numbers from the named file,
 * prints them and ends the process, and the parent parses that output.
 */
#include "OxSequence.h"
#include "OxStreams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr const char* kChildFileVariable = "OX_SEQUENCE_TEST_CHILD_FILE";
// Parent and child both use this value: the child makes this many reservations, and the parent
// expects as many lines. The counts cycle through 1, 2 and 3, so 150 rounds take 50 * 6 = 300
// numbers per child.
constexpr int kChildRounds = 150;

// Run as a child of the cross-process test: reserve numbers in a loop and
// print each first number and count, then end before any test runs.
bool RunAsChildWhenAsked()
{
    const char* path = std::getenv(kChildFileVariable);
    if (!path)
        return false;
    TOxSequence sequence;
    sequence.SetFilePath(QString::fromLocal8Bit(path));
    for (int round = 0; round < kChildRounds; ++round) {
        // Rounds 0, 1, 2 reserve 1, 2 and 3 numbers, then the cycle repeats, so single numbers and
        // blocks are mixed.
        const qint64 count = round % 3 + 1;
        std::printf("%lld %lld\n", static_cast<long long>(sequence.Reserve(count)), static_cast<long long>(count));
    }
    // _Exit does not flush stdio buffers, and output into a pipe is buffered, so without this call
    // the parent would miss lines.
    std::fflush(stdout);
    // Skips static destructors and exit handlers as well, which matters because static
    // initialization is still under way here.
    std::_Exit(0);
}

// Initialized ahead of main, which is what lets the child branch run before gtest starts. With the
// variable unset this is simply false.
const bool gIsChild = RunAsChildWhenAsked();

// A failed ASSERT returns from this helper alone, so the calling test is marked as failed but goes
// on. Leaving the function closes the file, so the sequence then reads the complete content.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The marker text lets a comparison tell a file that cannot be opened from an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(OxSequence, HandsOutTheNumbersAfterTheStoredOne)
{
    struct Case {
        const char* name;
        QByteArray initial; // empty: no file
        qint64 count;
        qint64 expected;
        QByteArray stored;
    };
    const Case cases[] = {
        { "number between blanks", " 41 \r\n", 1, 42, "42" },
        { "missing file", {}, 1, 1, "1" },
        { "reserve ten", "5", 10, 6, "15" },
        { "missing file, reserve three", {}, 3, 1, "3" },
        { "zero", "0", 1, 1, "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("seq.txt"));
        // A QByteArray made from {} is null, while one made from a literal is not, so the {} rows
        // start without a file.
        if (!c.initial.isNull())
            WriteFile(path, c.initial);
        TOxSequence sequence;
        sequence.SetFilePath(path);
        // Both calls return the first number handed out, while the file keeps the last one: with 5
        // stored, Reserve(10) returns 6 and leaves 15.
        EXPECT_EQ(c.count == 1 ? sequence.Next() : sequence.Reserve(c.count), c.expected);
        EXPECT_EQ(ReadFile(path), c.stored);
    }
}

TEST(OxSequence, RefusesTextThatIsNoNumberAndKeepsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seq.txt"));
    WriteFile(path, "12a");
    TOxSequence sequence;
    sequence.SetFilePath(path);
    try {
        sequence.Next();
        FAIL() << "no exception";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("'12a' is not a valid integer value"));
    }
    EXPECT_EQ(ReadFile(path), QByteArray("12a"));
}

TEST(OxSequence, RefusesCountsThatWouldHandOutNothingOrOverflow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seq.txt"));
    TOxSequence sequence;
    sequence.SetFilePath(path);
    EXPECT_THROW(sequence.Reserve(0), EInvalidOperation);
    EXPECT_THROW(sequence.Reserve(-2), EInvalidOperation);
    // A refused count must not even create the counter file.
    EXPECT_FALSE(QFile::exists(path));

    // The largest qint64 ends in 807. Adding 8 to this number would end in 808, one too many,
    // while adding 7 just fits. The second call also shows that the refused one left the stored
    // number alone.
    WriteFile(path, "9223372036854775800");
    EXPECT_THROW(sequence.Reserve(8), EOverflow);
    EXPECT_EQ(sequence.Reserve(7), 9223372036854775801LL);
}

TEST(OxSequence, ReplacesTheFileInsteadOfTruncatingIt)
{
    // A second link to the old file still shows the old number afterwards:
    // the file was never emptied in place, so a crash mid-write cannot
    // leave an empty counter behind.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seq.txt"));
    const QString oldLink = dir.filePath(QStringLiteral("old.txt"));
    WriteFile(path, "41");
    // A hard link names the same file content, so a rewrite in place would show up under old.txt
    // too.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldLink).constData()), 0);

    TOxSequence sequence;
    sequence.SetFilePath(path);
    EXPECT_EQ(sequence.Next(), 42);
    EXPECT_EQ(ReadFile(path), QByteArray("42"));
    EXPECT_EQ(ReadFile(oldLink), QByteArray("41"));
    // Nothing but the counter and its lock file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { QStringLiteral("old.txt"), QStringLiteral("seq.txt"), QStringLiteral("seq.txt.lock") }));
}

TEST(OxSequence, ThreadsWithTheirOwnObjectsNeverShareANumber)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seq.txt"));
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    // Sized before the threads start: each thread appends to its own inner vector, so the results
    // need no lock.
    std::vector<std::vector<qint64>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // sequence objects are local to the threads and have just the file in common.
        threads.emplace_back([&, t] {
            TOxSequence sequence;
            sequence.SetFilePath(path);
            for (int i = 0; i < kRounds; ++i)
                results[t].push_back(sequence.Next());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<qint64> all;
    for (const auto& numbers : results)
        all.insert(numbers.begin(), numbers.end());
    // The set drops duplicates, so 200 entries mean that all 4 * 50 numbers differ. A largest
    // number of 200 then leaves no room for a gap.
    EXPECT_EQ(all.size(), size_t(kThreads * kRounds));
    EXPECT_EQ(*all.rbegin(), kThreads * kRounds);
}

TEST(OxSequence, TwoProcessesNeverGetTheSameNumber)
{
    // QCoreApplication keeps referring to argc and argv, so they are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "OxSequence_test";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seq.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFileVariable), path);

    QProcess children[2];
    for (QProcess& child : children) {
        child.setProcessEnvironment(environment);
        // The link is resolved in the new process before it loads a program, when it still names
        // this test binary. Both children are started before either is awaited, so that they can
        // compete for the file.
        child.start(QStringLiteral("/proc/self/exe"), {});
    }
    std::set<qint64> handedOut;
    qint64 total = 0;
    for (QProcess& child : children) {
        ASSERT_TRUE(child.waitForFinished(60000)) << "child did not finish in time";
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        int reservations = 0;
        for (const QByteArray& line : lines) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(' ');
            ASSERT_EQ(fields.size(), 2);
            const qint64 first = fields[0].toLongLong();
            const qint64 count = fields[1].toLongLong();
            // A line "4 3" stands for the block 4, 5, 6. insert reports false for a number that is
            // already in the set.
            for (qint64 n = first; n < first + count; ++n)
                EXPECT_TRUE(handedOut.insert(n).second) << "number " << n << " handed out twice";
            total += count;
            ++reservations;
        }
        EXPECT_EQ(reservations, kChildRounds);
    }
    // Every number from 1 to the total was handed out exactly once.
    EXPECT_EQ(qint64(handedOut.size()), total);
    EXPECT_EQ(*handedOut.begin(), 1);
    EXPECT_EQ(*handedOut.rbegin(), total);
    // The file holds the end of the last block, which is 2 * 300 = 600 after both children.
    EXPECT_EQ(ReadFile(path), QByteArray::number(total));
}
