#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A widget needs the QApplication to exist before it, so the UI test programs
// make it here, first, on the offscreen platform unless told otherwise.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test processes run side by side; the program's temporary folder is
    // per user, and one process emptying it at exit must not take another's
    // files away, so each process gets a temporary folder of its own.
    QTemporaryDir ownTmp(QDir::tempPath() + QStringLiteral("/corvelle-uitest-XXXXXX"));
    if (ownTmp.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(ownTmp.path()));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // A browser case would spend most of its time starting the engine's
    // zygote and renderer processes; in one process the engine starts in a
    // fraction of that, and no test looks at the engine's processes.
    QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!engineFlags.contains("--single-process"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags.append(" --single-process").trimmed());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A window a test closed last waits for deleteLater; it must go before
    // the application object takes the browser profile down with it, since
    // a page that outlives its profile brings the engine down at exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
