/*
 * Checks single TOxDebugLog objects, which write to a temporary folder or only work out a file
 * name, and the process-wide log that CreateDebugLog and FreeDebugLog set up and drop. A fixed
 * clock stands in for the current time, so file names and time stamps can be compared exactly. The
 * tests of the process-wide log redirect XDG_STATE_HOME before creating it and free it before and
 * after, because it outlives a single test.
 */
#include "OxUDebugLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one test and puts the previous value back.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, const QByteArray& value)
        : FName(name)
    {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name))
            FOld = old;
        setenv(name, value.constData(), 1);
        // Makes the C library read TZ again; otherwise a zone set here might not take effect.
        tzset();
    }
    ~EnvironmentGuard()
    {
        // An unset variable is removed again and not set to an empty text, since programs can tell
        // the two apart.
        if (FOld)
            setenv(FName.c_str(), FOld->c_str(), 1);
        else
            unsetenv(FName.c_str());
        tzset();
    }

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// The log takes these times as UTC: 23:30 on 29 February is stamped 00:30 on 1 March when Berlin
// time is chosen.
TOxDateTime At(int year, int month, int day, int hour = 12, int minute = 0)
{
    return TOxDateTime::FromDate(QDate(year, month, day), QTime(hour, minute));
}

// Captures the time by value, so the clock stays valid after this function returns.
TOxLogClock FixedClock(TOxDateTime now)
{
    return [now] { return now; };
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps only the nine permission bits. A failed stat gives 0, which matches neither 0700 nor 0600,
// so a missing path fails the checks below.
unsigned ModeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
}

} // namespace

TEST(OxDebugLog, WritesOnlyMessagesNotAboveItsLevel)
{
    QTemporaryDir dir;
    TOxDebugLog log;
    EXPECT_EQ(log.GetDebugLevel(), 3);
    log.SetFilePath(dir.filePath(QStringLiteral("log.txt")));
    // Without time stamps the file content depends only on the messages.
    log.SetTimeStampSpecifier(lftsNone);
    log.Write(QStringLiteral("level 3"), 3);
    log.Write(QStringLiteral("level 4"), 4);
    log.Write(QStringLiteral("level 1"), 1);
    // The level is inclusive: 3 passes at level 3 and 4 does not. Lines end in CR LF.
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("log.txt"))), QByteArray("level 3\r\nlevel 1\r\n"));
}

TEST(OxDebugLog, FileNamesCarryTheDayWeekOrMonth)
{
    struct Case {
        TOxDateTime now;
        TOxDbgLogNewFilePeriod period;
        const char* name;
    };
    // The weekly name uses the year the ISO week belongs to, not the calendar year. 1 January 2010
    // is a Friday in a week that began in 2009, so the name says 2009W53. 3 and 4 January 2021 are
    // a Sunday and a Monday, so the week changes between them.
    const Case cases[] = {
        { At(2008, 3, 1), nfpNone, "log.txt" },
        { At(2008, 3, 1), nfpDaily, "log20080301.txt" },
        { At(2008, 3, 1), nfpWeekly, "log2008W09.txt" },
        { At(2008, 3, 1), nfpMonthly, "log200803.txt" },
        { At(2010, 1, 1), nfpWeekly, "log2009W53.txt" }, // ISO week 53 of the year before
        { At(2008, 12, 29), nfpWeekly, "log2009W01.txt" }, // ISO week 1 of the year after
        { At(2021, 1, 3), nfpWeekly, "log2020W53.txt" },
        { At(2021, 1, 4), nfpWeekly, "log2021W01.txt" },
        { At(2008, 12, 31, 23, 59), nfpDaily, "log20081231.txt" },
        { At(2008, 12, 31, 23, 59), nfpMonthly, "log200812.txt" },
        { At(2009, 1, 1, 0, 0), nfpMonthly, "log200901.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOxDebugLog log;
        // The folder need not exist, as only the name is computed and nothing is written.
        log.SetFilePath(QStringLiteral("/var/x/log.txt"));
        log.SetNewFilePeriod(c.period);
        log.SetClock(FixedClock(c.now));
        EXPECT_EQ(log.CurrentFilePath(), QStringLiteral("/var/x/") + QLatin1String(c.name));
    }
}

TEST(OxDebugLog, LocalStampsChooseTheFileByTheLocalDate)
{
    EnvironmentGuard zone("TZ", "Europe/Berlin");
    QTemporaryDir dir;
    TOxDebugLog log;
    log.SetFilePath(dir.filePath(QStringLiteral("log.txt")));
    log.SetNewFilePeriod(nfpDaily);
    log.SetClock(FixedClock(At(2008, 2, 29, 23, 30)));
    // Without local stamps the UTC date decides. Berlin is one hour ahead in February, so
    // switching to local time moves the same instant into the next day's file.
    EXPECT_EQ(log.CurrentFilePath(), dir.filePath(QStringLiteral("log20080229.txt")));
    log.SetTimeStampSpecifier(lftsLocal);
    EXPECT_EQ(log.CurrentFilePath(), dir.filePath(QStringLiteral("log20080301.txt")));
    log.Write(QStringLiteral("after midnight"), 1);
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("log20080301.txt"))),
        QByteArray("2008-03-01 00:30:00\tafter midnight\r\n"));
}

TEST(OxDebugLog, KeepsFolderBaseNameAndExtensionApart)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* baseName;
        const char* extension;
        const char* daily;
    };
    // Only the last dot of the file name starts the extension: cv.old.log splits into cv.old and
    // log, while the dot in the folder x.d does not count. The date goes between base name and
    // extension.
    const Case cases[] = {
        { "/tmp/x/cv.txt", "/tmp/x", "cv", "txt", "/tmp/x/cv20080301.txt" },
        { "/tmp/x/cv", "/tmp/x", "cv", "", "/tmp/x/cv20080301" },
        { "/tmp/x.d/cv", "/tmp/x.d", "cv", "", "/tmp/x.d/cv20080301" },
        { "/tmp/x/cv.old.log", "/tmp/x", "cv.old", "log", "/tmp/x/cv.old20080301.log" },
        { "cv.txt", "", "cv", "txt", "cv20080301.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TOxDebugLog log;
        log.SetFilePath(QString::fromLatin1(c.path));
        EXPECT_EQ(log.GetFolder(), QLatin1String(c.folder));
        EXPECT_EQ(log.GetBaseName(), QLatin1String(c.baseName));
        EXPECT_EQ(log.GetExtension(), QLatin1String(c.extension));
        EXPECT_EQ(log.GetFilePath(), QLatin1String(c.path));
        // Setting the same path again must give the same parts, not add to those already stored.
        log.SetFilePath(QString::fromLatin1(c.path));
        EXPECT_EQ(log.GetBaseName(), QLatin1String(c.baseName));
        log.SetNewFilePeriod(nfpDaily);
        log.SetClock(FixedClock(At(2008, 3, 1)));
        EXPECT_EQ(log.CurrentFilePath(), QLatin1String(c.daily));
    }
}

TEST(OxDebugLog, WritesAFileWithoutDotWhenThereIsNoExtension)
{
    QTemporaryDir dir;
    TOxDebugLog log;
    log.SetFilePath(dir.filePath(QStringLiteral("trace")));
    log.SetNewFilePeriod(nfpMonthly);
    log.SetClock(FixedClock(At(2008, 3, 1)));
    log.Write(QStringLiteral("x"), 0);
    // Listing the whole folder would also reveal a name with a trailing dot or a second file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("trace200803") });
}

class ProcessDebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FStateHome.isValid());
        // Built here and not as a plain member, because it needs the path of the folder checked
        // just above. Being declared after that folder, it restores the variable before the folder
        // is removed.
        FGuard.emplace("XDG_STATE_HOME", QFile::encodeName(FStateHome.path()));
        // Drops a log left by an earlier test, which could still point to that test's folder.
        FreeDebugLog();
    }
    void TearDown() override { FreeDebugLog(); }

    QString Folder() const { return FStateHome.path() + QStringLiteral("/Corvelle/debug"); }

    QTemporaryDir FStateHome;
    std::optional<EnvironmentGuard> FGuard;
};

TEST_F(ProcessDebugLogTest, IsOffWithoutALevelAndMakesNoFolder)
{
    EXPECT_EQ(DebugLogFolder(), Folder());
    // Level 0 switches the log off entirely, so even a message of level 0 is not written.
    CreateDebugLog(0);
    EXPECT_EQ(ProcessDebugLog(), nullptr);
    DebugLog(QStringLiteral("nobody listens"), 0);
    // Checks the parent folder, so neither asking for the folder name nor logging may have created
    // any part of the path.
    EXPECT_FALSE(QFile::exists(FStateHome.path() + QStringLiteral("/Corvelle")));
}

TEST_F(ProcessDebugLogTest, WritesDailyFilesInAPrivateFolderUpToTheSetLevel)
{
    CreateDebugLog(2);
    const std::shared_ptr<TOxDebugLog> log = ProcessDebugLog();
    ASSERT_NE(log, nullptr);
    // Both folders created on the way must be private, not just the innermost one.
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(ModeOf(FStateHome.path() + QStringLiteral("/Corvelle")), 0700u);
    // Acts on the shared object, so the DebugLog calls below use this time as well.
    log->SetClock(FixedClock(At(2008, 3, 1, 14, 5)));

    DebugLog(QStringLiteral("kept"), 2);
    DebugLog(QStringLiteral("dropped"), 3);
    const QString file = Folder() + QStringLiteral("/cv20080301.txt");
    EXPECT_EQ(ReadFile(file), QByteArray("2008-03-01 14:05:00\tkept\r\n"));
    EXPECT_EQ(ModeOf(file), 0600u);

    CreateDebugLog(0); // the setting switched off again
    // The local pointer still keeps the old object alive, so this shows that the process has let
    // go of it.
    EXPECT_EQ(ProcessDebugLog(), nullptr);
    DebugLog(QStringLiteral("after"), 1);
    EXPECT_EQ(ReadFile(file), QByteArray("2008-03-01 14:05:00\tkept\r\n"));
}

TEST_F(ProcessDebugLogTest, TightensAFolderLeftOpenToOthers)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    // Sets mode 0705, which lets others list and enter the folder. Creating the log must correct
    // an existing folder too.
    ASSERT_TRUE(QFile::setPermissions(Folder(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    CreateDebugLog(3);
    EXPECT_EQ(ModeOf(Folder()), 0700u);
}

TEST_F(ProcessDebugLogTest, DebugLogNeverRaises)
{
    CreateDebugLog(3);
    ProcessDebugLog()->SetClock(FixedClock(At(2008, 3, 1)));
    // The day's file is a folder: the write fails inside, quietly.
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("/cv20080301.txt")));
    // A folder in place of the file makes opening fail whatever rights the user has, whereas
    // permission bits would not stop root.
    EXPECT_NO_THROW(DebugLog(QStringLiteral("x"), 1));
}
