#include "OxUiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

void OxSaveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    // Whatever is still posted (layouts, polish) must run before the grab.
    QApplication::processEvents();
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void OxWhenModal(std::function<void()> action, int delayMs)
{
    QTimer::singleShot(delayMs, std::move(action));
}
