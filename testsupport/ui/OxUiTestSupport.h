#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

// Saves a picture of the widget as <name>.png in the folder that
// CORVELLE_SCREENSHOT_DIR names, for a person to look at; nothing when the
// variable is not set. Never compared by the tests.
void OxSaveScreenshot(QWidget* widget, const QString& name);

// Runs the action once the event loop of a modal run has started (the way a
// test answers a form that is shown with exec()).
void OxWhenModal(std::function<void()> action, int delayMs = 0);

// Opens the menu from the window's menu bar by a click on its title and
// clicks its entry (captions compared without "&"), as a user does; fails the
// test when the entry is missing or disabled.
void OxClickMenuEntry(QWidget* window, QMenu* menu, const QString& entry);

// Sends the widget (a view's viewport) a press at one point, then a move to
// the other with the buttons held, as a hand starting a drag does; the right
// button is pressed when held has it, else the left.
void OxPressAndMove(QWidget* target, QPoint press, QPoint move, Qt::MouseButtons held = Qt::LeftButton);
