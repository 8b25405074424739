#include "OxUExitAction.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <OxTestSupport.h>
#include <csignal>
#include <support/OxShellTestSupport.h>
#include <support/OxTestPrompter.h>
#include <sys/types.h>

#include <gtest/gtest.h>

namespace {

QByteArray ProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The arguments the started program got, as it got them.
QStringList Arguments(qint64 pid)
{
    QStringList args;
    for (const QByteArray& arg : ProcFile(pid, "cmdline").split('\0'))
        args << QString::fromLocal8Bit(arg);
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args.mid(1);
}

bool Alive(qint64 pid)
{
    const QByteArray status = ProcFile(pid, "status");
    return !status.isEmpty() && !status.contains("State:\tZ");
}

// The real tools, started from the folder they are built in, as the program
// starts them after its window has gone.
TEST(OxUExitAction, ToolsOpenTheirWindowsOnAnyFolderGivenAsOneArgument)
{
    TOxScopedUser user;
    // The tools show windows; there is no screen here.
    TOxScopedEnvironment platform("QT_QPA_PLATFORM", QByteArray("offscreen"));
    const QString programFolder = QFileInfo(QStringLiteral(BRENNICK_PROGRAM)).absolutePath();
    ASSERT_EQ(programFolder, QFileInfo(QStringLiteral(SORVANE_PROGRAM)).absolutePath());
    const QString program = JoinPath(programFolder, QStringLiteral("corvelle"));

    struct Case {
        TOxExitAction Action;
        QString Tool;
        QString Folder;
    };
    const Case cases[] = {
        { eaEncryptDatabase, QStringLiteral(SORVANE_PROGRAM), user.Path(QStringLiteral("-rf")) },
        { eaVerifyDatabase, QStringLiteral(BRENNICK_PROGRAM), user.Path(QStringLiteral("-rf")) },
        { eaEncryptDatabase, QStringLiteral(SORVANE_PROGRAM), user.Path(QStringLiteral("my db; $(id) \"x\"")) },
        { eaVerifyDatabase, QStringLiteral(BRENNICK_PROGRAM), user.Path(QStringLiteral("my db; $(id) \"x\"")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tool.toStdString() + " " + c.Folder.toStdString());
        QDir().mkpath(c.Folder);
        TOxScriptedPrompter prompter;
        qint64 pid = 0;
        RunExitAction(c.Action, program, c.Folder, &pid);
        ASSERT_GT(pid, 0);
        const QString tool = QFileInfo(c.Tool).canonicalFilePath();
        // Until the tool's image is loaded the process is still the starter's copy.
        ASSERT_TRUE(OxWaitUntil(
            [&] { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == tool; }, 10000));
        EXPECT_EQ(Arguments(pid), (QStringList { QStringLiteral("--window"), QStringLiteral("--"), c.Folder }));
        // A tool that refused its arguments would have ended with its usage text.
        QTest::qWait(1000);
        EXPECT_TRUE(Alive(pid));
        ::kill(pid_t(pid), SIGTERM);
        EXPECT_TRUE(OxWaitUntil([&] { return !Alive(pid); }, 10000));
        EXPECT_TRUE(prompter.Asked.isEmpty());
    }
}

TEST(OxUExitAction, AMissingVerificationToolIsReportedWithItsPath)
{
    TOxScopedUser user;
    const QString folder = user.Path(QStringLiteral("bin"));
    QDir().mkpath(folder);
    const QString program = JoinPath(folder, QStringLiteral("corvelle"));
    {
        TOxScriptedPrompter prompter;
        prompter.Answer(mrOk);
        RunExitAction(eaVerifyDatabase, program, user.Path(QStringLiteral("db")));
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Program not found: ") + folder + QStringLiteral("/Brennick"));
    }
    // A missing encryption tool is not looked for and not reported.
    TOxScriptedPrompter prompter;
    qint64 pid = 0;
    RunExitAction(eaEncryptDatabase, program, user.Path(QStringLiteral("db")), &pid);
    EXPECT_LE(pid, 0);
    EXPECT_TRUE(prompter.Asked.isEmpty());
}

} // namespace
