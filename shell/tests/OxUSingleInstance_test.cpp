/*
 * Checks how one running program is found by later starts and takes over their parameters. An
 * instance becomes the first with TryBecomeFirst and receives handovers through OnHandover; a
 * later start decides on its arguments with OxDecideStart and then calls ActivateRunningInstance.
 * Since the running side needs its events served while the other side waits, the tests play the
 * second start in another thread or process. The message format, the help decision and the refusal
 * of another user are checked as well.
 */
#include "OxDMGlobalSettings.h"
#include "OxUProgramStart.h"
#include "OxUSingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <support/OxShellTestSupport.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct THandover {
    int Count = 0;
    quint8 Kind = 255;
    quint32 Flags = 0;
    QString Value;
};

// A second start in its own thread, while this thread serves as the running one.
bool HandOverFromAnotherThread(TDMLocators& locators, const QStringList& arguments, THandover& seen)
{
    // EXPECT rather than ASSERT, because a fatal check returns without a value and so does not
    // compile in a function returning bool.
    EXPECT_EQ(OxDecideStart(arguments), skRun);
    // OxDecideStart leaves its result in the global gParams. The copy is taken before the thread
    // starts, so that the thread does not read the global.
    const TOxParamStruc params = gParams;
    std::atomic<int> result { -1 };
    std::thread second([&] {
        TDMLocators secondLocators;
        result = TOxSingleInstance::ActivateRunningInstance(secondLocators, params, true) ? 1 : 0;
    });
    const int before = seen.Count;
    // Waits for both sides, the answer in the second thread and the handler here, as either may
    // come first. A result of -1 means that the second start has not answered yet.
    OxWaitUntil([&] { return result >= 0 && seen.Count > before; }, 10000);
    // The thread uses result and params by reference, so it must end before they do; destroying a
    // thread that was not joined would also terminate the program.
    second.join();
    return result == 1;
}

TEST(OxUSingleInstance, ASecondStartHandsItsParametersToTheRunningOne)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxSingleInstance first(locators);
    ASSERT_TRUE(first.TryBecomeFirst());
    TOxSingleInstance second(locators);
    EXPECT_FALSE(second.TryBecomeFirst());

    THandover seen;
    first.OnHandover = [&seen](quint8 kind, quint32 flags, const QString& value) {
        ++seen.Count;
        seen.Kind = kind;
        seen.Flags = flags;
        seen.Value = value;
    };
    struct Case {
        QStringList Arguments;
        quint8 Kind;
        quint32 Flags;
        QString Value;
    };
    // A start without arguments is handed over too, with an empty value. The other two cover both
    // spellings: a slash with the value after "=", where the blank in the value survives, and a
    // dash with the value as the next argument.
    const QList<Case> cases = {
        { {}, paNone, 0, QString() },
        { { QStringLiteral("/min"), QStringLiteral("/url=http://example.org/a b") }, paOpenUrl, pfMinimized,
            QStringLiteral("http://example.org/a b") },
        { { QStringLiteral("-url"), QStringLiteral("cv://item/1"), QStringLiteral("-newtab") }, paOpenUrl, pfNewTab,
            QStringLiteral("cv://item/1") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(HandOverFromAnotherThread(locators, c.Arguments, seen));
        EXPECT_EQ(seen.Kind, c.Kind);
        EXPECT_EQ(seen.Flags, c.Flags);
        EXPECT_EQ(seen.Value, c.Value);
        // The value waits in the settings store, as a running program of an
        // older build reads it.
        EXPECT_EQ(ReadExeParam(locators), c.Value);
    }
    // The helper waits for at least one call per start; a start delivered twice would show up
    // here.
    EXPECT_EQ(seen.Count, 3);

    // Once the running one lets go, the next start becomes the running one.
    first.Release();
    EXPECT_TRUE(second.TryBecomeFirst());
}

TEST(OxUSingleInstance, NothingRunningMeansNothingHandedOver)
{
    TOxScopedUser user;
    TDMLocators locators;
    TOxParamStruc params;
    params.Action = paOpenUrl;
    params.Param = QStringLiteral("http://example.org");
    EXPECT_FALSE(TOxSingleInstance::ActivateRunningInstance(locators, params, true));
    // Invalid parameters are never handed over.
    TOxSingleInstance first(locators);
    // Now an instance is running, so the refusal below can come just from the last argument, not
    // from a missing partner.
    ASSERT_TRUE(first.TryBecomeFirst());
    EXPECT_FALSE(TOxSingleInstance::ActivateRunningInstance(locators, params, false));
}

TEST(OxUSingleInstance, OnlyWellFormedMessagesAreServed)
{
    quint8 kind = 0;
    quint32 flags = 0;
    EXPECT_TRUE(TOxSingleInstance::ParseHandoverMessage(TOxSingleInstance::HandoverMessage(5, 5), kind, flags));
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(flags, 5u);
    // After the empty one, each message departs from a good one in a single place, so no other
    // fault can hide a missing check. Kind 6 is the first above the 5 accepted before, and flag 8
    // is a bit that the accepted 5 = 4 + 1 does not use.
    const QList<QByteArray> refused = {
        QByteArray(),
        "CVHANDOVER\t2\t0", // no line end
        "CVHANDOVER\t1\t0\n", // help is never handed over
        "CVHANDOVER\t6\t0\n",
        "CVHANDOVER\t2\t8\n", // unknown flag
        "CVHANDOVER\t2\t0\textra\n",
        "HELLO\t2\t0\n",
        "CVHANDOVER\t-1\t0\n",
        "CVHANDOVER\t2\t" + QByteArray(300, '1') + "\n",
    };
    for (const QByteArray& message : refused) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_FALSE(TOxSingleInstance::ParseHandoverMessage(message, kind, flags));
    }
}

TEST(OxUSingleInstance, HelpIsDecidedBeforeAnyRunningInstanceIsAsked)
{
    EXPECT_EQ(OxDecideStart({ QStringLiteral("/?") }), skShowHelp);
    // An option that needs a value but has none makes the parameters invalid, and that leads to
    // the help as well.
    EXPECT_EQ(OxDecideStart({ QStringLiteral("/url") }), skShowHelp);
    EXPECT_FALSE(gParamsValid);
    EXPECT_EQ(OxDecideStart({ QStringLiteral("/min") }), skRun);
    EXPECT_EQ(gParams.Flags, pfMinimized);
    EXPECT_TRUE(OxProgramHelpText().startsWith(QStringLiteral("Available parameters:\r\n\r\n   /?\t\t\t: Help.")));
}

} // namespace

namespace {

// Another user's process cannot even reach the socket, so it can hand over nothing.
TEST(OxUSingleInstance, AnotherUserCannotHandOver)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), { QStringLiteral("/usr/bin") });
    if (setpriv.isEmpty() || python.isEmpty())
        GTEST_SKIP() << "setpriv or /usr/bin/python3 missing";
    TOxScopedUser user;
    TDMLocators locators;
    TOxSingleInstance first(locators);
    ASSERT_TRUE(first.TryBecomeFirst());
    int served = 0;
    first.OnHandover = [&served](quint8, quint32, const QString&) { ++served; };
    // The script prints "refused" just when connecting or sending raises an error. A message that
    // got through but was ignored would print "sent" and fail the test.
    const QString script
        = QStringLiteral("import socket,sys\n"
                         "s=socket.socket(socket.AF_UNIX)\n"
                         "try:\n s.connect(sys.argv[1]); s.sendall(b'CVHANDOVER\\t0\\t0\\n'); print('sent')\n"
                         "except OSError as e:\n print('refused', e.errno)\n");
    QProcess other;
    other.start(setpriv,
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), python,
            QStringLiteral("-c"), script, TOxSingleInstance::SocketPath() });
    ASSERT_TRUE(other.waitForStarted(5000));
    // Waits with events running instead of blocking on the process, so that a connection that did
    // get in would be served and counted.
    OxWaitUntil([&other] { return other.state() == QProcess::NotRunning; }, 10000);
    const QByteArray output = other.readAllStandardOutput();
    EXPECT_TRUE(output.startsWith("refused")) << output.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(served, 0);
}

} // namespace
