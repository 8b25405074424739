#include "OxUiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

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

void OxClickMenuEntry(QWidget* window, QMenu* menu, const QString& entry)
{
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_TRUE(bar && menu);
    QApplication::setActiveWindow(window);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000)) << menu->title().toStdString();
    for (QAction* action : menu->actions())
        if (action->text().remove(u'&') == entry) {
            ASSERT_TRUE(action->isEnabled()) << entry.toStdString();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            return;
        }
    FAIL() << "no entry " << entry.toStdString();
}

void OxPressAndMove(QWidget* target, QPoint press, QPoint move, Qt::MouseButtons held)
{
    const Qt::MouseButton button = held & Qt::RightButton ? Qt::RightButton : Qt::LeftButton;
    QMouseEvent down(QEvent::MouseButtonPress, press, target->mapToGlobal(press), button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QMouseEvent moved(QEvent::MouseMove, move, target->mapToGlobal(move), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &moved);
}
