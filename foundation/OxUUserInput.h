#pragma once

#include <QObject>

// When the user last pressed a key or a button, turned the wheel or touched
// the screen in a window of the program, for work that yields to him (a
// pointer merely moved over a window is not work to make room for).
// The watch filters the application's events from the moment it is
// installed; the time is kept for every thread to read.
class TOxUserInputWatch : public QObject {
    Q_OBJECT

public:
    // Filters the application's events until destroyed.
    explicit TOxUserInputWatch(QObject* owner = nullptr);
    ~TOxUserInputWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Notes input now (the watch calls it; tests may too).
void OxNoteUserInput();
// Milliseconds since the last input; a large number when none was seen.
qint64 OxMsecsSinceUserInput();
