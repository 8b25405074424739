// A repository left by release 2.1 met at the program's start: the program
// warns, runs its upgrade, and the upgrade starts the real upgrade210
// program, whose wizard the user drives by keys on a real X server (Xvfb with
// a window manager; xdotool types). upgrade210 is killed while it converts;
// the program says the upgrade failed and ends. The next start asks whether
// to continue the unfinished upgrade, upgrade210 asks whether to continue
// the partly converted database, both are answered Yes, the conversion ends
// with its message, and the repository opens with every keyword of the old
// release on its item once.

#include "OxFormMain.h"
#include "OxSqlite.h"
#include "OxTestSupport.h"
#include "OxUAppFolders.h"
#include "OxUCvLocalSchema.h"
#include "OxUDBTools.h"
#include "OxUiTestSupport.h"
#include "support/OxJourney.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr quint32 V(int major, int minor)
{
    return (quint32(major) << 16) | quint32(minor);
}

constexpr int HarbourKeyword = 7001;
constexpr int TideKeyword = 7002;
// Connections to a keyword that is gone: converted to nothing, but read,
// counted and committed in batches like the others, so the conversion runs
// long enough to be killed half-way.
constexpr int FillerConnections = 1000000;

// An X server with a window manager for the upgrade program's windows, and
// the keys a user types into them.
class TUpgradeDesktop {
public:
    // Empty when every program the desktop needs is at hand.
    static QString Missing()
    {
        for (const char* tool : { "Xvfb", "openbox", "xdotool", "xprop" })
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QStringLiteral("%1 is needed (scripts/install-deps.sh installs it)").arg(QLatin1String(tool));
        return {};
    }

    // With other tests' X servers starting and ending beside it, the window
    // manager has been seen to fail to open a display just started: such a
    // start is made again.
    bool Start(QString& why)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (StartOnce(why))
                return true;
            std::fprintf(stderr, "The desktop is started again: %s\n", why.toLocal8Bit().constData());
            Stop();
        }
        return false;
    }

    TUpgradeDesktop() { FOutput.open(); }
    ~TUpgradeDesktop() { Stop(); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), FDisplay);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }
    QString Display() const { return FDisplay; }

    // xdotool's output; runs on any thread.
    QString XDoTool(const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(20000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The shown window with the title, waited for; empty when none came.
    QString WaitForWindow(const QString& title, int patienceMs) const
    {
        QString id;
        Until(
            [&] {
                id = XDoTool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^%1$").arg(title) })
                         .section(QLatin1Char('\n'), 0, 0);
                return !id.isEmpty();
            },
            patienceMs);
        return id;
    }

    // The titles of every shown window, for messages.
    QString ShownNames() const
    {
        QStringList names;
        const QString ids = XDoTool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QStringLiteral(".*") });
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString name = XDoTool({ QStringLiteral("getwindowname"), id });
            if (!name.isEmpty())
                names << name;
        }
        return names.join(QStringLiteral(", "));
    }

    bool Shown(const QString& title) const
    {
        return !XDoTool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^%1$").arg(title) })
                    .isEmpty();
    }

    // Looks again every 50 ms; runs on any thread.
    static bool Until(const std::function<bool()>& condition, int patienceMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The keys typed into the window once it is the active one, as a user
    // types into the window in front; false (and why) when it never came
    // to the front, since the keys would then go nowhere.
    bool Keys(const QString& window, const QString& keys, QString& why) const
    {
        const bool active = Until(
            [&] {
                XDoTool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
                return XDoTool({ QStringLiteral("getactivewindow") }) == window;
            },
            20000);
        if (!active) {
            why = QStringLiteral("the window never came to the front for %1 (%2)").arg(keys, State());
            return false;
        }
        XDoTool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
        return true;
    }

    // The window manager, the shown windows and the active one, for messages.
    QString State() const
    {
        return QStringLiteral("%1; windows shown: %2; active: %3")
            .arg(ProcessesState(), ShownNames(),
                XDoTool({ QStringLiteral("getwindowname"), XDoTool({ QStringLiteral("getactivewindow") }) }));
    }

private:
    bool StartOnce(QString& why)
    {
        FServer.setStandardErrorFile(FOutput.fileName());
        FServer.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!FServer.waitForStarted(10000)) {
            why = QStringLiteral("Xvfb did not start");
            return false;
        }
        FServerId = FServer.processId();
        QByteArray number;
        OxWaitUntil(
            [&] {
                FServer.waitForReadyRead(50);
                number += FServer.readAllStandardOutput();
                return number.contains('\n');
            },
            20000);
        FDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        FManager.setProcessEnvironment(Environment());
        FManager.setStandardOutputFile(FOutput.fileName(), QIODevice::Append);
        FManager.setStandardErrorFile(FOutput.fileName(), QIODevice::Append);
        FManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        if (FDisplay.size() < 2 || !FManager.waitForStarted(10000)) {
            why = QStringLiteral("the X server or its window manager did not start: ") + ProcessesState();
            return false;
        }
        FManagerId = FManager.processId();
        // Until the manager has announced itself no window can be brought
        // to the front, and keys typed then reach no window.
        if (!Until([this] { return ManagerReady() || !Running(FManagerId); }, 20000) || !Running(FManagerId)) {
            why = QStringLiteral("the window manager did not come up: ") + ProcessesState();
            return false;
        }
        return true;
    }

    void Stop()
    {
        for (QProcess* process : { &FManager, &FServer }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
        FServerId = FManagerId = 0;
    }

    // Runs on any thread: the process is looked up, not asked.
    static bool Running(qint64 id)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        // The state is the first field after the name in parentheses.
        return id > 0 && stat.open(QIODevice::ReadOnly)
            && !stat.readAll().split(')').value(1).trimmed().startsWith('Z');
    }

    bool ManagerReady() const
    {
        QProcess probe;
        probe.setProcessEnvironment(Environment());
        probe.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
        probe.waitForFinished(10000);
        return probe.readAllStandardOutput().contains("window id # 0x");
    }
    // What the server and the manager are and said; runs on any thread.
    QString ProcessesState() const
    {
        QFile output(FOutput.fileName());
        output.open(QIODevice::ReadOnly);
        return QStringLiteral("X server %1, window manager %2, they said \"%3\"")
            .arg(Running(FServerId) ? QStringLiteral("running") : QStringLiteral("ended"),
                Running(FManagerId) ? QStringLiteral("running") : QStringLiteral("ended"),
                QString::fromLocal8Bit(output.readAll()).trimmed());
    }

    QProcess FServer;
    QProcess FManager;
    // Both programs' messages (the server's standard output is its display number).
    QTemporaryFile FOutput;
    qint64 FServerId = 0;
    qint64 FManagerId = 0;
    QString FDisplay;
};

// The upgrade210 process this process started (through the program's
// upgrade), by its id; 0 while there is none.
pid_t UpgradeProgramChild()
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (name == "upgrade210" && fields.size() > 1 && fields.at(1).toInt() == ::getpid() && fields.at(0) != "Z")
            return pid;
    }
    return 0;
}

// What the driving thread did, for the test's messages.
struct TDriveLog {
    std::mutex Lock;
    QStringList Steps;
    std::atomic<bool> Failed { false };
    void Add(const QString& step)
    {
        std::lock_guard<std::mutex> hold(Lock);
        Steps << step;
    }
    // A failed step also ends upgrade210, so that the program's upgrade
    // ends (as failed) instead of waiting for it for ever.
    void Fail(const QString& step)
    {
        Add(QStringLiteral("FAILED: ") + step);
        Failed = true;
        if (const pid_t child = UpgradeProgramChild())
            ::kill(child, SIGKILL);
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> hold(Lock);
        return Steps.join(QLatin1Char('\n')).toStdString();
    }
};

class Release21UpgradeJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        FOldDisplay = qgetenv("DISPLAY");
        FOldPlatform = qgetenv("QT_QPA_PLATFORM");
        if (const QString missing = TUpgradeDesktop::Missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QString why;
        ASSERT_TRUE(FDesktop.Start(why)) << why.toStdString();
        // The program's folder as installed: the upgrade script and
        // upgrade210 beside the program.
        SetInstallFolderForTesting(QFileInfo(QStringLiteral(CORVELLE_PROGRAM)).absolutePath());
        // Only the processes this one starts show on the X server; this
        // process stays on its own platform.
        qputenv("DISPLAY", FDesktop.Display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    void TearDown() override
    {
        if (FDriver.joinable())
            FDriver.join();
        if (const pid_t child = UpgradeProgramChild())
            ::kill(child, SIGKILL);
        qputenv("DISPLAY", FOldDisplay);
        qputenv("QT_QPA_PLATFORM", FOldPlatform);
        SetInstallFolderForTesting(QString());
        JourneyTest::TearDown();
    }

    QString DatabaseFile() const { return QDir(DbFolder).filePath(OxRepositoryDatabaseFileName); }

    // The repository the program made, turned back into what release 2.1
    // left: keywords as connections of items (the first and the last row a
    // real keyword of a real item, filler rows between), no KeywordExtns, no
    // quick files, Items at 2.1.
    void LowerToRelease21()
    {
        TOxSqliteDatabase db(DatabaseFile(), sofReadWrite);
        auto itemOf = [&db](const QString& caption) {
            TOxSqliteStatement find(db, QStringLiteral("SELECT ToItemId FROM Relationships WHERE Caption = ?1"));
            find.BindText(1, caption);
            return find.Step() ? find.ColumnText(0) : QString();
        };
        const QString tide = itemOf(QStringLiteral("Tide tables"));
        const QString charts = itemOf(QStringLiteral("Harbour charts"));
        ASSERT_FALSE(tide.isEmpty());
        ASSERT_FALSE(charts.isEmpty());
        db.Exec(QStringLiteral("BEGIN"));
        db.Exec(QStringLiteral("DROP TABLE IF EXISTS KeywordExtns"));
        db.Exec(QStringLiteral("DELETE FROM TableVersions WHERE TableName = 'KeywordExtns'"));
        db.Exec(QStringLiteral("DELETE FROM Extensions WHERE ExtnType = 5"));
        db.Exec(QStringLiteral("INSERT INTO KeywordIndex (Id, Keyword, ParentId, TotalRefCount) VALUES "
                               "(%1, 'harbour', -1, 1), (%2, 'tide', -1, 1)")
                    .arg(HarbourKeyword)
                    .arg(TideKeyword));
        db.Exec(QStringLiteral("CREATE TABLE ItemKeywordCnxns (ItemId VARCHAR(38), KwdId INTEGER)"));
        TOxSqliteStatement add(db, QStringLiteral("INSERT INTO ItemKeywordCnxns VALUES (?1, ?2)"));
        auto connect = [&add](const QString& item, int keyword) {
            add.Reset();
            add.BindText(1, item);
            add.BindInt64(2, keyword);
            add.Step();
        };
        connect(tide, HarbourKeyword);
        for (int i = 0; i < FillerConnections; ++i)
            connect(i % 2 ? tide : charts, 990000 + i % 50);
        connect(charts, TideKeyword);
        WriteTableVersion(db, QStringLiteral("Items"), V(2, 1));
        db.Exec(QStringLiteral("COMMIT"));
        // Release 2.1 kept no keyword quick files; the program makes them
        // from the keyword rows it finds.
        QDir(QDir(DbFolder).filePath(QStringLiteral("KIQuickFiles0"))).removeRecursively();
    }

    // Keyword extensions of the keyword, and the version of Items; read once
    // no connection of the program is open.
    int ExtensionsOf(int keyword)
    {
        TOxSqliteDatabase db(DatabaseFile(), sofReadOnly);
        if (!TableExists(db, QStringLiteral("KeywordExtns")))
            return 0;
        TOxSqliteStatement count(db,
            QStringLiteral("SELECT COUNT(*) FROM KeywordExtns k JOIN Extensions e ON e.Id = k.ExtnId "
                           "WHERE k.KwdId = ?1 AND e.ExtnType = 5"));
        count.BindInt64(1, keyword);
        return count.Step() ? int(count.ColumnInt64(0)) : -1;
    }
    // What upgrade210 has committed so far, read beside it (any thread).
    qint64 CommittedKeywordExtensions()
    {
        try {
            TOxSqliteDatabase db(DatabaseFile(), sofReadOnly);
            if (!TableExists(db, QStringLiteral("KeywordExtns")))
                return 0;
            TOxSqliteStatement count(db, QStringLiteral("SELECT COUNT(*) FROM KeywordExtns"));
            return count.Step() ? count.ColumnInt64(0) : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }
    quint32 ItemsVersion()
    {
        TOxSqliteDatabase db(DatabaseFile(), sofReadOnly);
        quint32 version = 0;
        ReadTableVersion(db, QStringLiteral("Items"), version);
        return version;
    }

    // The upgrade dialog is closed by its Close button once the upgrade has
    // ended (it is disabled while the upgrade runs, and the journey's
    // answerer leaves a progress form alone); its last status is kept.
    void CloseUpgradeDialogWhenDone()
    {
        FCloser = std::make_unique<QTimer>();
        FCloser->setInterval(50);
        QObject::connect(FCloser.get(), &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QLatin1String("FormDBUpgrade")
                || dialog->property("journeyClosed").toBool())
                return;
            auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("BtnClose"));
            if (!close || !close->isEnabled())
                return;
            dialog->setProperty("journeyClosed", true);
            if (auto* info = dialog->findChild<QLabel*>(QStringLiteral("LblInfo")))
                FUpgradeStatus = info->text();
            OxSaveScreenshot(dialog, QStringLiteral("Release21UpgradeJourney-upgrade-%1").arg(++FUpgradeShots));
            QTest::mouseClick(close, Qt::LeftButton);
        });
        FCloser->start();
    }

    // The driving thread's failure, told with what the user would see and
    // where upgrade210 stood (its threads' stacks, where gdb is at hand).
    void Fail(const QString& step)
    {
        QString stacks;
        const pid_t child = UpgradeProgramChild();
        if (child && !QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()) {
            QProcess gdb;
            gdb.start(QStringLiteral("gdb"),
                { QStringLiteral("-p"), QString::number(child), QStringLiteral("-batch"), QStringLiteral("-ex"),
                    QStringLiteral("thread apply all bt") });
            gdb.waitForFinished(60000);
            stacks = QStringLiteral("\nupgrade210's threads:\n") + QString::fromLocal8Bit(gdb.readAllStandardOutput());
        }
        FLog.Fail(step + QStringLiteral(" (") + FDesktop.State() + QLatin1Char(')') + stacks);
    }

    // The keys into the window in front; a refusal (an error box in front
    // of the wizard) or a window that never came to the front fails.
    bool Press(const QString& window, const QString& keys)
    {
        QString why;
        if (FDesktop.Keys(window, keys, why))
            return true;
        Fail(FDesktop.Shown(QStringLiteral("Error")) ? QStringLiteral("upgrade210 showed an error") : why);
        return false;
    }

    // After Finish the wizard goes away while upgrade210 converts; true once
    // the user sees that (or the result, or the first committed batch).
    bool FinishTaken()
    {
        const bool taken = TUpgradeDesktop::Until(
            [this] {
                return !FDesktop.Shown(QStringLiteral("Database Upgrade")) || FDesktop.Shown(QStringLiteral("Error"))
                    || FDesktop.Shown(QStringLiteral("Information")) || CommittedKeywordExtensions() > 0;
            },
            60000);
        if (!taken)
            Fail(QStringLiteral("the wizard stayed after Finish"));
        else if (FDesktop.Shown(QStringLiteral("Error")))
            Fail(QStringLiteral("upgrade210 showed an error after Finish"));
        else
            return true;
        return false;
    }

    TUpgradeDesktop FDesktop;
    std::unique_ptr<QTimer> FCloser;
    int FUpgradeShots = 0;
    std::thread FDriver;
    TDriveLog FLog;
    QString FUpgradeStatus;
    QByteArray FOldDisplay;
    QByteArray FOldPlatform;
};

TEST_F(Release21UpgradeJourney, AnUpgradeKilledHalfWayIsContinuedAtTheNextStartAndTheRepositoryOpens)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Tide tables")));
    ASSERT_NO_FATAL_FAILURE(NewItemNamed(QStringLiteral("Note"), QStringLiteral("Harbour charts")));
    ASSERT_TRUE(TreeRow(QStringLiteral("Harbour charts")).isValid());
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Exit")));
    ASSERT_TRUE(OxWaitUntil([&] { return Window().HasExited(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(LowerToRelease21());

    // The first start: Next and Finish in upgrade210, then it is killed once
    // its conversion has committed some batches.
    FDriver = std::thread([this] {
        const QString wizard = FDesktop.WaitForWindow(QStringLiteral("Database Upgrade"), 60000);
        if (wizard.isEmpty())
            return Fail(QStringLiteral("upgrade210's wizard never showed"));
        FLog.Add(QStringLiteral("wizard shown"));
        // Enter clicks Next, the default button, at once; its Alt key would
        // press it on a timer, and a Finish typed before the page turned
        // would go into the folder box as an "f".
        if (!Press(wizard, QStringLiteral("Return")) || !Press(wizard, QStringLiteral("alt+f")) || !FinishTaken())
            return;
        FLog.Add(QStringLiteral("Next, Finish"));
        // Killed a moment after the first batch (the first row's keyword)
        // is committed; the run goes on for seconds after it.
        if (!TUpgradeDesktop::Until([this] { return CommittedKeywordExtensions() > 0; }, 60000))
            return Fail(QStringLiteral("upgrade210 committed nothing"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const pid_t child = UpgradeProgramChild();
        if (!child)
            return Fail(QStringLiteral("upgrade210 ended before it could be killed"));
        ::kill(child, SIGKILL);
        FLog.Add(QStringLiteral("killed with %1 keyword extensions committed").arg(CommittedKeywordExtensions()));
    });
    AnswerNextDialog(QStringLiteral("needs to be upgraded"), QStringLiteral("OK"));
    CloseUpgradeDialogWhenDone();
    AnswerNextDialog(QStringLiteral("Error running executable file upgrade210"), QStringLiteral("OK"));
    // The repository is not added, which ends the start.
    AnswerNextDialog(QStringLiteral("Unable to add local repository"), QStringLiteral("OK"));
    EXPECT_TRUE(StartProgramEnding()) << "the program opened a repository whose upgrade failed";
    FCloser.reset();
    FDriver.join();
    ASSERT_FALSE(FLog.Failed) << FLog.Text() << "\n" << MessagesShown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(DialogsAnswered()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FUpgradeStatus.contains(QStringLiteral("did not complete successfully")))
        << FUpgradeStatus.toStdString();
    // The batches committed before the kill are there, the rest is not.
    EXPECT_EQ(ExtensionsOf(HarbourKeyword), 1) << FLog.Text();
    EXPECT_EQ(ExtensionsOf(TideKeyword), 0) << FLog.Text();
    EXPECT_EQ(ItemsVersion(), V(2, 1));
    EXPECT_TRUE(QFileInfo::exists(QDir(DbFolder).filePath(QStringLiteral("DBUpgradeLock.txt"))));

    // The next start: both questions answered Yes, the conversion finished.
    FDriver = std::thread([this] {
        const QString wizard = FDesktop.WaitForWindow(QStringLiteral("Database Upgrade"), 60000);
        if (wizard.isEmpty())
            return Fail(QStringLiteral("upgrade210's wizard never showed again (upgrade210 %1)")
                            .arg(UpgradeProgramChild() ? QStringLiteral("running") : QStringLiteral("not running")));
        if (!Press(wizard, QStringLiteral("Return")))
            return;
        const QString question = FDesktop.WaitForWindow(QStringLiteral("Error"), 60000);
        if (question.isEmpty())
            return Fail(QStringLiteral("upgrade210 did not ask whether to continue the partly upgraded database"));
        FLog.Add(QStringLiteral("asked to continue"));
        QString why;
        if (!FDesktop.Keys(question, QStringLiteral("alt+y"), why))
            return Fail(why);
        if (!TUpgradeDesktop::Until([this] { return !FDesktop.Shown(QStringLiteral("Error")); }, 30000))
            return Fail(QStringLiteral("the question stayed after Yes"));
        if (!Press(wizard, QStringLiteral("alt+f")) || !FinishTaken())
            return;
        // The rest of the conversion at its own pace (seconds; the bound
        // leaves the failure's message inside the test's time limit); an
        // error or an end without a result fails at once.
        TUpgradeDesktop::Until(
            [this] {
                return FDesktop.Shown(QStringLiteral("Information")) || FDesktop.Shown(QStringLiteral("Error"))
                    || !UpgradeProgramChild();
            },
            150000);
        const QString result = FDesktop.WaitForWindow(QStringLiteral("Information"), 0);
        if (result.isEmpty())
            return Fail(QStringLiteral("upgrade210 told no result"));
        FLog.Add(QStringLiteral("told its result"));
        if (!FDesktop.Keys(result, QStringLiteral("Return"), why))
            return Fail(why);
        if (!TUpgradeDesktop::Until([] { return UpgradeProgramChild() == 0; }, 30000))
            Fail(QStringLiteral("upgrade210 stayed alive after its result"));
    });
    AnswerNextDialog(QStringLiteral("needs to be upgraded"), QStringLiteral("OK"));
    AnswerNextDialog(QStringLiteral("was not completed successfully"), QStringLiteral("Yes"));
    CloseUpgradeDialogWhenDone();
    ASSERT_NO_FATAL_FAILURE(Restart());
    FCloser.reset();
    FDriver.join();
    ASSERT_FALSE(FLog.Failed) << FLog.Text() << "\n" << MessagesShown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(DialogsAnswered()) << MessagesShown().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FUpgradeStatus.contains(QStringLiteral("completed successfully"))) << FUpgradeStatus.toStdString();
    EXPECT_TRUE(TreeRow(QStringLiteral("Tide tables")).isValid());
    EXPECT_TRUE(TreeRow(QStringLiteral("Harbour charts")).isValid());
    Shot(QStringLiteral("opened"));
    EXPECT_EQ(OxKeywordResults(&Window(), QStringLiteral("harbour")).size(), 1);

    // A start after that asks nothing: the repository is at the program's version.
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_TRUE(TreeRow(QStringLiteral("Harbour charts")).isValid());
    // The keyword of the last row, converted by the continued run.
    EXPECT_EQ(OxKeywordResults(&Window(), QStringLiteral("tide")).size(), 1);
    ASSERT_NO_FATAL_FAILURE(Menu(QStringLiteral("File > Exit")));
    ASSERT_TRUE(OxWaitUntil([&] { return Window().HasExited(); }, 10000));
    EXPECT_EQ(ExtensionsOf(HarbourKeyword), 1);
    EXPECT_EQ(ExtensionsOf(TideKeyword), 1);
    EXPECT_EQ(ItemsVersion(), V(2, 5));
    EXPECT_FALSE(QFileInfo::exists(QDir(DbFolder).filePath(QStringLiteral("DBUpgradeLock.txt"))));
}

} // namespace
