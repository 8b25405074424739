#include "OxDMGlobalSettings.h"
#include "OxUMainSettings.h"
#include "OxUToolsPath.h"
#include "OxXMLStore.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>

#include <memory>
#include <support/OxShellTestSupport.h>

#include <gtest/gtest.h>

namespace {

// The real program on a real X server with a window manager (Xvfb and
// openbox), under a user of its own past the first start.
class ProgramDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "Xvfb and openbox are needed (scripts/install-deps.sh installs them)";
        TDMLocators locators;
        TOxMainSettings settings(locators);
        settings.LoadSettings();
        const QString db = FUser.Path(QStringLiteral("db"));
        QDir().mkpath(db);
        settings.SetValue(QStringLiteral("DefaultReposDBDir"), db);
        settings.SaveSettings();

        // The server tells its display number on the descriptor given.
        FServer.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        ASSERT_TRUE(FServer.waitForStarted(10000));
        QByteArray number;
        ASSERT_TRUE(OxWaitUntil(
            [&] {
                FServer.waitForReadyRead(50);
                number += FServer.readAllStandardOutput();
                return number.contains('\n');
            },
            20000));
        FDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        FManager.setProcessEnvironment(Environment());
        FManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(FManager.waitForStarted(10000));
        // A window mapped before the manager runs is placed without a frame,
        // and the next start would then find another place: wait until the
        // manager has announced itself on the root window.
        EXPECT_TRUE(WaitForRootProperty("_NET_SUPPORTING_WM_CHECK")) << "the window manager did not come up";
    }

    // Waits until the root window's property names a window (the manager
    // sets them); true at once where xprop is missing.
    bool WaitForRootProperty(const char* property)
    {
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (xprop.isEmpty())
            return true;
        return OxWaitUntil(
            [&] {
                QProcess probe;
                probe.setProcessEnvironment(Environment());
                probe.start(xprop, { QStringLiteral("-root"), QLatin1String(property) });
                probe.waitForFinished(5000);
                return probe.readAllStandardOutput().contains("window id # 0x");
            },
            20000);
    }

    void TearDown() override
    {
        for (QProcess* process : { &FManager, &FServer }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), FDisplay);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // CI runs as root, where the page engine starts only without its sandbox.
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        return environment;
    }

    // Starts the program, waits until it runs, ends it the way a desktop
    // session does and answers the window's geometry it kept.
    QByteArray RunOnce()
    {
        QProcess program;
        program.setProcessEnvironment(Environment());
        program.start(QStringLiteral(CORVELLE_PROGRAM), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        QByteArray errors;
        const bool running = OxWaitUntil(
            [&] {
                program.waitForReadyRead(50);
                errors += program.readAllStandardError();
                return errors.contains("Hand-over: kind 0");
            },
            30000);
        EXPECT_TRUE(running) << errors.constData();
        // Ended before the manager framed its window, the program would keep
        // a place without the frame.
        EXPECT_TRUE(WaitForRootProperty("_NET_CLIENT_LIST")) << "the window was never managed";
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0) << errors.constData() << program.readAllStandardError().constData();
        return StoredGeometry();
    }

    QByteArray StoredGeometry()
    {
        TDMLocators locators;
        TOxXMLStore* store = locators.AppSettingsXmlStore;
        if (!store->OpenAt(FUser.AppDataFolder() + QStringLiteral("CvAppSettings.xto")))
            return {};
        QString path = JoinPath(locators.LayoutsLocator->GetFullPath(), QStringLiteral("Main Form"));
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        TOxXMLKey* key = store->RootKey()->OpenKey(path, false);
        QString geometry;
        if (!key || !key->TryReadString(QStringLiteral("Geometry"), geometry))
            return {};
        return QByteArray::fromBase64(geometry.toLatin1());
    }

    // The frame rectangle a geometry of QWidget::saveGeometry holds.
    static QRect FrameOf(const QByteArray& geometry)
    {
        QDataStream stream(geometry);
        stream.setVersion(QDataStream::Qt_4_0);
        quint32 magic = 0;
        quint16 major = 0;
        quint16 minor = 0;
        QRect frame;
        stream >> magic >> major >> minor >> frame;
        return frame;
    }

    TOxScopedUser FUser;
    QProcess FServer;
    QProcess FManager;
    QString FDisplay;
};

TEST_F(ProgramDesktopTest, TheWindowKeepsItsPlaceAcrossRestarts)
{
    const QByteArray first = RunOnce();
    ASSERT_FALSE(first.isEmpty()) << "the exit kept no geometry";
    const QRect placed = FrameOf(first);
    // A first start takes most of the screen, not a small corner.
    EXPECT_GE(placed.width(), 1280 / 2);
    EXPECT_GE(placed.height(), 1024 / 2);
    EXPECT_GE(placed.top(), 0);
    for (int restart = 0; restart < 2; ++restart) {
        const QByteArray again = RunOnce();
        EXPECT_EQ(FrameOf(again), placed) << "restart " << restart;
    }
}

} // namespace
