#pragma once

#include <QString>

#include <functional>

class QWidget;

// Saves a picture of the widget as <name>.png in the folder that
// CORVELLE_SCREENSHOT_DIR names, for a person to look at; nothing when the
// variable is not set. Never compared by the tests.
void OxSaveScreenshot(QWidget* widget, const QString& name);

// Runs the action once the event loop of a modal run has started (the way a
// test answers a form that is shown with exec()).
void OxWhenModal(std::function<void()> action, int delayMs = 0);
