/*
 * Writes through TOxLogFile into temporary folders and compares the resulting bytes. Fixed clocks
 * make the stamps predictable, and TimeZoneGuard does the same for local time. The tests cover the
 * layout of a line, appending, a folder that comes and goes, errors that reach the caller, and
 * several threads sharing one log.
 */
#include "OxStreams.h"
#include "OxULogFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sets TZ for one test and puts the previous value back.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone)
    {
        // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
        // FOld means TZ was not set, which differs from being set to an empty text.
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        setenv("TZ", zone, 1);
        // Makes the C library take over the changed variable; the destructor needs the same call
        // after restoring it.
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> FOld;
};

TOxDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute, second));
}

TOxLogClock FixedClock(TOxDateTime now)
{
    // The time is captured by value, so the clock stays valid after this function returns and
    // gives the same answer at each call.
    return [now] { return now; };
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing with a non-empty text also proves
    // that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(OxLogFile, WritesStampTabTextAndLineEnd)
{
    TimeZoneGuard zone("Europe/Berlin");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    struct Case {
        TOxLogFileTimestampSpecifier specifier;
        QByteArray expected;
    };
    // The clock's time is taken as UTC. Berlin is one hour ahead on 1 March, so 14:05:09 becomes
    // 15:05:09 in the local stamp.
    const Case cases[] = {
        { lftsUTC, "2008-03-01 14:05:09\tmessage\r\n" },
        { lftsLocal, "2008-03-01 15:05:09\tmessage\r\n" },
        { lftsNone, "message\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.specifier));
        // The log appends, so the previous case's line would otherwise still be in front of this
        // one.
        QFile::remove(path);
        TOxLogFile log;
        log.SetFilePath(path);
        log.SetClock(FixedClock(At(2008, 3, 1, 14, 5, 9)));
        log.SetTimeStampSpecifier(c.specifier);
        log.WriteLine(QStringLiteral("message"));
        EXPECT_EQ(ReadFile(path), c.expected);
    }
}

TEST(OxLogFile, AppendsAndKeepsWhatWasThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    TOxLogFile log;
    log.SetFilePath(path);
    log.SetClock(FixedClock(At(2008, 3, 1, 0, 0, 0)));
    log.SetTimeStampSpecifier(lftsNone);
    log.WriteLine(QStringLiteral("one"));
    // Write adds no line end, so the stamp of the next WriteLine lands in the middle of this line.
    // The settings changed in between apply from the next call on.
    log.Write(QStringLiteral("two "));
    log.SetLineEnd(QStringLiteral("\n"));
    log.SetFieldSeparator(QStringLiteral(" | "));
    log.SetTimeStampSpecifier(lftsUTC);
    log.WriteLine(QStringLiteral("äöü"));
    // The text is written as UTF-8, two bytes for each of the three umlauts.
    EXPECT_EQ(ReadFile(path), QByteArray("one\r\ntwo 2008-03-01 00:00:00 | \xC3\xA4\xC3\xB6\xC3\xBC\n"));

    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask keeps the permission bits: the owner may read and write, nobody else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(OxLogFile, AnotherFormatIsAQtPattern)
{
    TOxLogFile log;
    log.SetClock(FixedClock(At(2008, 3, 1, 14, 5, 9)));
    log.SetTimeStampFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    EXPECT_EQ(log.FormatTimeStamp(At(2008, 3, 1, 14, 5, 9)), QStringLiteral("01.03.2008 14:05"));
}

TEST(OxLogFile, WritesNothingWhileTheFolderIsMissing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("debug"));
    const QString path = folder + QStringLiteral("/log.txt");
    TOxLogFile log;
    log.SetFilePath(path);
    log.SetTimeStampSpecifier(lftsNone);

    // A missing folder raises no error and the line is dropped, not kept for later: the file made
    // below holds just the second text.
    log.WriteLine(QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(QDir().mkdir(folder));
    log.WriteLine(QStringLiteral("kept"));
    EXPECT_EQ(ReadFile(path), QByteArray("kept\r\n"));

    // Removed after the log has written there. A handle kept open would go on writing to the
    // deleted file, and the resumed line would not appear under the path.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_NO_THROW(log.WriteLine(QStringLiteral("lost again")));
    ASSERT_TRUE(QDir().mkdir(folder));
    log.WriteLine(QStringLiteral("resumed"));
    EXPECT_EQ(ReadFile(path), QByteArray("resumed\r\n"));
}

TEST(OxLogFile, ErrorsReachTheCaller)
{
    TOxLogFile log;
    try {
        // A missing path is an error, while a missing folder is passed over silently.
        log.WriteLine(QStringLiteral("x"));
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Filepath for log file must be specified"));
    }

    QTemporaryDir dir;
    log.SetFilePath(dir.path()); // a folder cannot be opened as the file
    EXPECT_THROW(log.WriteLine(QStringLiteral("x")), EFOpenError);
}

TEST(OxLogFile, LinesOfManyThreadsNeverInterleave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    TOxLogFile log;
    log.SetFilePath(path);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // One letter per thread, repeated 300 times: a torn or mixed line has a wrong length
            // or two letters and fails the pattern below.
            const QString text = QString(QLatin1Char(char('a' + t))).repeated(300);
            for (int i = 0; i < kLines; ++i)
                log.WriteLine(text);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const QList<QByteArray> lines = ReadFile(path).split('\n');
    // 4 threads with 200 lines give 800 line ends, and splitting at them gives 801 pieces, the
    // last one empty. The carriage return stays on each piece.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression whole(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t(a{300}|b{300}|c{300}|d{300})\\r$"));
    for (int i = 0; i + 1 < lines.size(); ++i)
        ASSERT_TRUE(whole.match(QString::fromLatin1(lines[i])).hasMatch()) << "line " << i;
}
